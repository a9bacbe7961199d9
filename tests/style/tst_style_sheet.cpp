// A window on a real X server that paints every button and input style of the tables with plain
// QPainter calls, at rest and under the pointer, from the fonts and sprite sheet in the
// resources. The screenshots are kept as style_sheet_*.png beside the test for a look.

#include "style/style.h"
#include "style/style_start.h"

#include "core/resident_pages.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResource>
#include <QRasterWindow>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {

// Paints sample cells for the records of the style tables on two white pages and checks what the X
// server shows. Sheet picks records out of internal::kRecordRefs by type name, casts them to their
// structs and places the cells in rows; SheetWindow runs a new Sheet in each paint event and notes
// how far down it reached. StyleSheetTest shows the window, saves a grab and searches it for a
// colour. A separate test compares glyph outlines before and after the font's pages are released.
// The fonts and st:: records must be set up first, which initTestCase does.
const int kSheetWidth = 1260;
const int kSheetHeight = 1020;

// Draws one page and is then used up: the layout position starts at the top left in a new object
// and paint() does not reset it. The painter and the sprite pixmap are held by reference and must
// outlive it.
class Sheet {
public:
	Sheet(QPainter &p, const QPixmap &sprites) : _p(p), _sprites(sprites) {
		_labelFont = style::font(11, 0, 0);
	}

	void paint(int page) {
		_p.fillRect(0, 0, kSheetWidth, kSheetHeight, Qt::white);
		if (page == 0) {
			paintButtons();
		} else {
			paintInputs();
		}
	}

	// Lower edge of the last row, labels included. It is meaningful only after paint(), and the
	// test compares it with the sheet height to notice rows that fell off the page.
	int bottom() const {
		return _rowTop + _rowHeight;
	}

private:
	void paintButtons() {
		section("Box buttons and links");
		// The type string and the struct in the cast must name the same type, since the record
		// arrives as a void pointer and the compiler cannot check the pair. A string that matches
		// no record draws nothing and raises no error.
		each("BoxButton", [&](const char *name, const void *v) { boxButton(name, *static_cast<const style::BoxButton *>(v)); });
		each("linkButton", [&](const char *name, const void *v) { linkButton(name, *static_cast<const style::linkButton *>(v)); });
		section("Flat buttons");
		each("flatButton", [&](const char *name, const void *v) { flatButton(name, *static_cast<const style::flatButton *>(v)); });
		section("Icon buttons, system buttons, check boxes and radio buttons");
		each("iconedButton", [&](const char *name, const void *v) { iconedButton(name, *static_cast<const style::iconedButton *>(v)); });
		each("sysButton", [&](const char *name, const void *v) { sysButton(name, *static_cast<const style::sysButton *>(v)); });
		each("flatCheckbox", [&](const char *name, const void *v) { flatCheckbox(name, *static_cast<const style::flatCheckbox *>(v)); });
		each("Radiobutton", [&](const char *name, const void *v) { radiobutton(name, *static_cast<const style::Radiobutton *>(v)); });
		each("botKeyboardButton", [&](const char *name, const void *v) { botKeyboardButton(name, *static_cast<const style::botKeyboardButton *>(v)); });
	}

	void paintInputs() {
		section("Inputs");
		each("flatInput", [&](const char *name, const void *v) { flatInput(name, *static_cast<const style::flatInput *>(v)); });
		each("InputField", [&](const char *name, const void *v) { inputField(name, *static_cast<const style::InputField *>(v)); });
		each("InputArea", [&](const char *name, const void *v) { inputArea(name, *static_cast<const style::InputArea *>(v)); });
		each("flatTextarea", [&](const char *name, const void *v) { flatTextarea(name, *static_cast<const style::flatTextarea *>(v)); });
		each("countryInput", [&](const char *name, const void *v) { countryInput(name, *static_cast<const style::countryInput *>(v)); });
		section("Menus, panels and scroll bars");
		each("PopupMenu", [&](const char *name, const void *v) { popupMenu(name, *static_cast<const style::PopupMenu *>(v)); });
		each("dropdown", [&](const char *name, const void *v) { dropdown(name, *static_cast<const style::dropdown *>(v)); });
		each("flatScroll", [&](const char *name, const void *v) { flatScroll(name, *static_cast<const style::flatScroll *>(v)); });
		each("switcher", [&](const char *name, const void *v) { switcher(name, *static_cast<const style::switcher *>(v)); });
	}

	// Scans the whole table for one type and hands over the matches in table order, so a new
	// record of a listed type appears on the sheet without a change here.
	void each(const char *type, const std::function<void(const char *, const void *)> &paint) {
		for (int i = 0; i != style::internal::kRecordRefCount; ++i) {
			const auto &ref = style::internal::kRecordRefs[i];
			if (!qstrcmp(ref.type, type)) {
				paint(ref.name, ref.value);
			}
		}
	}

	void section(const QString &title) {
		newRow();
		_p.setFont(st::semiboldFont->qfont);
		_p.setPen(st::black->pen);
		_p.drawText(kMargin, _rowTop + st::semiboldFont->ascent, title);
		// Moves the row start below the title while _rowHeight stays 0, so the next cell begins
		// right under the heading.
		_rowTop += st::semiboldFont->height + 4;
	}

	void newRow() {
		// An empty row adds the margin, a filled one its height and the gap: the first row starts
		// at 10, and a row at 10 with height 30 is followed by one at 48.
		_rowTop += _rowHeight + (_rowHeight ? kGap : kMargin);
		_rowHeight = 0;
		_left = kMargin;
	}

	// Places a cell of the given size with the record's name under it; returns its top left.
	QPoint place(const char *name, QSize size) {
		const int labelWidth = _labelFont->width(QString::fromLatin1(name));
		// A label can be wider than its cell, so the wider of the two is reserved to keep
		// neighbouring names apart.
		const int width = std::max(size.width(), labelWidth);
		// The right limit is 1250, so a cell 60 wide at 1200 wraps. A cell already at the left
		// edge does not, because a new row would give it no more room.
		if (_left + width > kSheetWidth - kMargin && _left > kMargin) {
			newRow();
		}
		const QPoint at(_left, _rowTop);
		_p.setFont(_labelFont->qfont);
		_p.setPen(QColor(150, 150, 150));
		_p.drawText(at.x(), at.y() + size.height() + 2 + _labelFont->ascent, QString::fromLatin1(name));
		_left += width + kGap;
		// The row grows to its tallest cell with the label, and newRow() uses that height to step
		// down.
		_rowHeight = std::max(_rowHeight, size.height() + 2 + _labelFont->height);
		return at;
	}

	void sprite(int x, int y, const QRect &rect, double opacity = 1.) {
		// An empty rectangle means the record has no icon. QPainter takes a source size of zero as
		// the rest of the pixmap, so without this return a large part of the sprite sheet would be
		// drawn.
		if (rect.isEmpty()) {
			return;
		}
		_p.setOpacity(opacity);
		_p.drawPixmap(QPoint(x, y), _sprites, rect);
		_p.setOpacity(1.);
	}

	void text(int x, int top, const style::font &f, const style::color &c, const QString &s) {
		_p.setFont(f->qfont);
		_p.setPen(c->pen);
		// drawText takes the baseline, while the records give the top of the line, hence the
		// ascent.
		_p.drawText(x, top + f->ascent, s);
	}

	// White captions over a transparent background are made for the green title bar.
	void backdrop(int x, int y, int w, int h, const style::color &caption) {
		if (caption->color == Qt::white) {
			_p.fillRect(x, y, w, h, st::titleBG->brush);
		}
	}

	// Turns a record's width into pixels. A negative width is padding around the text: -40 with
	// text 60 wide gives 100. Zero makes the side padding match the vertical one: text 60, height
	// 34 and font height 18 give 76. A positive width is used as it is.
	static int autoWidth(double width, int textWidth, double height, const style::font &f) {
		if (width < 0) {
			return textWidth - int(width);
		}
		if (width == 0) {
			return textWidth + int(height) - f->height;
		}
		return int(width);
	}

	void boxButton(const char *name, const style::BoxButton &st) {
		const QString caption = QStringLiteral("SAVE");
		// Here zero has no meaning of its own as it has in autoWidth: it gives the bare width of
		// the text, and a negative width adds padding.
		const int w = st.width <= 0 ? st.font->width(caption) - int(st.width) : int(st.width);
		const int h = int(st.height);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int over = 0; over != 2; ++over) {
			const int x = at.x() + over * (w + kGap);
			_p.fillRect(x, at.y(), w, h, st.textBg->brush);
			if (over) {
				// Painted over the resting background, so a translucent hover colour blends with
				// it.
				_p.fillRect(x, at.y(), w, h, st.textBgOver->brush);
			}
			const int tw = st.font->width(caption);
			text(x + (w - tw) / 2, at.y() + int(st.textTop), st.font, over ? st.textFgOver : st.textFg, caption);
		}
	}

	void linkButton(const char *name, const style::linkButton &st) {
		const QString caption = QStringLiteral("Open link");
		// The hover font may be wider, so the larger width spaces all three samples: at rest,
		// under the pointer and pressed.
		const int w = std::max(st.font->width(caption), st.overFont->width(caption));
		const QPoint at = place(name, QSize(3 * w + 2 * kGap, st.font->height));
		text(at.x(), at.y(), st.font, st.color, caption);
		text(at.x() + w + kGap, at.y(), st.overFont, st.overColor, caption);
		text(at.x() + 2 * (w + kGap), at.y(), st.overFont, st.downColor, caption);
	}

	void flatButton(const char *name, const style::flatButton &st) {
		const QString caption = QStringLiteral("Continue");
		const int w = autoWidth(st.width, st.font->width(caption), st.height, st.font);
		const int h = int(st.height);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int over = 0; over != 2; ++over) {
			const int x = at.x() + over * (w + kGap);
			backdrop(x, at.y(), w, h, st.color);
			_p.fillRect(x, at.y(), w, h, (over ? st.overBgColor : st.bgColor)->brush);
			const style::font &f = over ? st.overFont : st.font;
			// Measured again for each state, because the hover font can differ and the caption is
			// centred by its own width.
			const int tw = f->width(caption);
			text(x + (w - tw) / 2, at.y() + int(over ? st.overTextTop : st.textTop), f, over ? st.overColor : st.color, caption);
		}
	}

	void iconedButton(const char *name, const style::iconedButton &st) {
		// A text position at or left of zero marks an icon-only button, which gets no caption.
		const QString caption = st.textPos.x() > 0 ? QStringLiteral("Send file") : QString();
		const int w = autoWidth(st.width, st.font->width(caption), st.height, st.font);
		const int h = int(st.height);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int over = 0; over != 2; ++over) {
			const int x = at.x() + over * (w + kGap);
			_p.fillRect(x, at.y(), w, h, (over ? st.overBgColor : st.bgColor)->brush);
			_p.setOpacity(over ? st.overOpacity : st.opacity);
			sprite(x + st.iconPos.x(), at.y() + st.iconPos.y(), st.icon, over ? st.overOpacity : st.opacity);
			if (!caption.isEmpty()) {
				text(x + st.textPos.x(), at.y() + st.textPos.y(), st.font, st.color, caption);
			}
			_p.setOpacity(1.);
		}
	}

	void sysButton(const char *name, const style::sysButton &st) {
		const QSize size = st.size;
		const QPoint at = place(name, QSize(2 * size.width() + kGap, size.height()));
		for (int over = 0; over != 2; ++over) {
			const int x = at.x() + over * (size.width() + kGap);
			// Before "::" the compiler looks only for namespaces and types, so st::titleBG is the
			// shared colour even though the parameter is also called st.
			_p.fillRect(x, at.y(), size.width(), size.height(), st::titleBG->brush);
			const QRect icon(x + (size.width() - st.img.width()) / 2, at.y() + (size.height() - st.img.height()) / 2,
				st.img.width(), st.img.height());
			// The sprite goes on top of this fill, so the state colour shows through wherever the
			// sprite is transparent.
			_p.fillRect(icon, (over ? st.overColor : st.color)->brush);
			sprite(icon.x(), icon.y(), st.img);
		}
	}

	void flatCheckbox(const char *name, const style::flatCheckbox &st) {
		const QString caption = st.textLeft > 0 ? QStringLiteral("Remember me") : QString();
		// Without a width of its own the box takes the text offset, the caption and 2 pixels: 30 +
		// 90 + 2 = 122.
		const int w = st.width < 1 ? int(st.textLeft) + st.font->width(caption) + 2 : int(st.width);
		// A missing height comes from the taller of the font and the unchecked image.
		const int h = st.height < 1 ? std::max(int(st.font->height), st.image.height()) : int(st.height);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int checked = 0; checked != 2; ++checked) {
			const int x = at.x() + checked * (w + kGap);
			if (st.bgColor != st::transparent) {
				_p.fillRect(x, at.y(), w, h, st.bgColor->brush);
			}
			sprite(x + st.imagePos.x(), at.y() + st.imagePos.y(), checked ? st.checkedImage : st.image);
			if (!caption.isEmpty()) {
				text(x + int(st.textLeft), at.y() + int(st.textTop), st.font, st.textColor, caption);
			}
		}
	}

	void radiobutton(const char *name, const style::Radiobutton &st) {
		// The caption mixes two scripts, so it relies on font fallback where the record's font has
		// no Chinese glyphs.
		const QString caption = QString::fromUtf8("中文 Chinese");
		const int w = st.width <= 0 ? st.font->width(caption) - int(st.width) : int(st.width);
		const int h = int(st.height);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int checked = 0; checked != 2; ++checked) {
			const int x = at.x() + checked * (w + kGap);
			_p.fillRect(x, at.y(), w, h, st.textBg->brush);
			const double half = st.thickness / 2.;
			// The pen is centred on the outline, so the circle is inset by half its thickness.
			// With diameter 22 and thickness 2 it starts at 1 and is 20 wide, and the ink fills
			// exactly 22 pixels.
			const QRectF circle(x + half, at.y() + half, st.diameter - st.thickness, st.diameter - st.thickness);
			_p.setRenderHint(QPainter::Antialiasing);
			_p.setPen(QPen((checked ? st.checkFgActive : st.checkFg)->color, st.thickness));
			_p.setBrush(st.textBg->brush);
			_p.drawEllipse(circle);
			if (checked) {
				// Despite its name the field is used as an inset, in tenths of a pixel: 60 leaves
				// 6 pixels on each side, which makes the dot of a 22 pixel circle 10 wide.
				const double inset = st.checkedDotRadius / 10.;
				_p.setPen(Qt::NoPen);
				_p.setBrush(st.checkFgActive->brush);
				_p.drawEllipse(QRectF(x + inset, at.y() + inset, st.diameter - 2 * inset, st.diameter - 2 * inset));
			}
			// The painter is shared by all cells, so smoothing and brush are put back for those
			// that follow.
			_p.setRenderHint(QPainter::Antialiasing, false);
			_p.setBrush(Qt::NoBrush);
			text(x + st.textPosition.x(), at.y() + st.textPosition.y(), st.font, st.textFg, caption);
		}
	}

	void botKeyboardButton(const char *name, const style::botKeyboardButton &st) {
		const QString caption = QStringLiteral("/start");
		// The record gives only padding, height and text position here; the font and colours come
		// from shared st:: records.
		const int w = st::botKbFont->width(caption) + 2 * int(st.padding);
		const QPoint at = place(name, QSize(w, int(st.height)));
		_p.fillRect(at.x(), at.y(), w, int(st.height), st::botKbBg->brush);
		text(at.x() + int(st.padding), at.y() + int(st.textTop), st::botKbFont, st::botKbColor, caption);
	}

	void field(int x, int y, int w, int h, const style::color &bg, const style::color &border, double borderWidth) {
		_p.fillRect(x, y, w, h, bg->brush);
		if (borderWidth > 0) {
			// The edges lie inside the rectangle, so a border does not enlarge the cell. The width
			// is cut to whole pixels, and one below 1 draws nothing.
			const int b = int(borderWidth);
			_p.fillRect(x, y, w, b, border->brush);
			_p.fillRect(x, y + h - b, w, b, border->brush);
			_p.fillRect(x, y, b, h, border->brush);
			_p.fillRect(x + w - b, y, b, h, border->brush);
		}
	}

	void flatInput(const char *name, const style::flatInput &st) {
		const int w = int(st.width), h = int(st.height);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int focused = 0; focused != 2; ++focused) {
			const int x = at.x() + focused * (w + kGap);
			field(x, at.y(), w, h, focused ? st.bgActive : st.bgColor, focused ? st.borderActive : st.borderColor, st.borderWidth);
			sprite(x + st.iconPos.x(), at.y() + st.iconPos.y(), st.icon);
			const QRect inner = QRect(x, at.y(), w, h).marginsRemoved(st.textMargins);
			const int top = inner.y() + (inner.height() - st.font->height) / 2;
			if (focused) {
				// Fields narrower than 100 pixels get just the country code, which a full number
				// would overrun.
				const QString number = w < 100 ? QStringLiteral("+86") : QStringLiteral("+86 138 0013");
				text(inner.x(), top, st.font, st.textColor, number);
			} else {
				text(inner.x() + st.phPos.x(), top + st.phPos.y(), st.font, st.phColor, QStringLiteral("Phone"));
			}
		}
	}

	void inputField(const char *name, const style::InputField &st) {
		// Records without a fixed width are shown at 240 pixels, and the height is the smallest
		// the field allows.
		const int w = st.width > 0 ? int(st.width) : 240, h = int(st.heightMin);
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int focused = 0; focused != 2; ++focused) {
			const int x = at.x() + focused * (w + kGap);
			sprite(x + st.iconPosition.x(), at.y() + st.iconPosition.y(), st.icon);
			const int border = int(focused ? st.borderActive : st.border);
			// Only the bottom edge is drawn, and it grows upwards, so a thicker active border
			// stays inside the field.
			_p.fillRect(x, at.y() + h - border, w, border, (focused ? st.borderFgActive : st.borderFg)->brush);
			const QRect inner = QRect(x, at.y(), w, h).marginsRemoved(st.textMargins);
			if (focused) {
				text(inner.x(), inner.y(), st.font, st.textFg, QStringLiteral("Group name"));
			} else {
				// The placeholder margins are taken off in addition to the text margins.
				const QRect ph = inner.marginsRemoved(st.placeholderMargins);
				text(ph.x(), ph.y(), st.font, st.placeholderFg, QStringLiteral("Search"));
			}
		}
	}

	void inputArea(const char *name, const style::InputArea &st) {
		// Twice the minimum height, so that the area can be told from a single-line field.
		const int w = st.width > 0 ? int(st.width) : 240, h = int(st.heightMin) * 2;
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int focused = 0; focused != 2; ++focused) {
			const int x = at.x() + focused * (w + kGap);
			const int border = int(focused ? st.borderActive : st.border);
			_p.fillRect(x, at.y() + h - border, w, border, (focused ? st.borderFgActive : st.borderFg)->brush);
			const QRect inner = QRect(x, at.y(), w, h).marginsRemoved(st.textMargins);
			text(inner.x(), inner.y(), st.font, focused ? st.textFg : st.placeholderFg,
				focused ? QStringLiteral("A description") : QStringLiteral("Description"));
		}
	}

	void flatTextarea(const char *name, const style::flatTextarea &st) {
		const int w = st.width > 0 ? int(st.width) : 240, h = st.font->height + st.textMargins.top() + st.textMargins.bottom();
		const QPoint at = place(name, QSize(2 * w + kGap, h));
		for (int focused = 0; focused != 2; ++focused) {
			const int x = at.x() + focused * (w + kGap);
			field(x, at.y(), w, h, st.bgColor, st::btnHoverBg, 1);
			const QRect inner = QRect(x, at.y(), w, h).marginsRemoved(st.textMargins);
			text(inner.x() + st.phPos.x(), inner.y() + st.phPos.y(), st.font, focused ? st.phFocusColor : st.phColor,
				QStringLiteral("Write a message..."));
		}
	}

	void countryInput(const char *name, const style::countryInput &st) {
		const int w = int(st.width), h = int(st.height);
		// The pointer hangs below the field, so its height is reserved too; otherwise the label
		// would be drawn across it.
		const QPoint at = place(name, QSize(w, h + st.ptrSize.height()));
		_p.fillRect(at.x(), at.y(), w, h, st.bgColor->brush);
		QPolygon ptr;
		const int px = at.x() + (w - st.ptrSize.width()) / 2;
		ptr << QPoint(px, at.y() + h) << QPoint(px + st.ptrSize.width(), at.y() + h)
			<< QPoint(px + st.ptrSize.width() / 2, at.y() + h + st.ptrSize.height());
		// place() leaves the grey label pen set, and it would outline the triangle.
		_p.setPen(Qt::NoPen);
		_p.setBrush(st.bgColor->brush);
		_p.drawPolygon(ptr);
		_p.setBrush(Qt::NoBrush);
		const QRect inner = QRect(at.x(), at.y(), w, h).marginsRemoved(st.textMargins);
		text(inner.x(), at.y() + (h - st.font->height) / 2, st.font, st::black, QStringLiteral("China"));
	}

	void popupMenu(const char *name, const style::PopupMenu &st) {
		const QString items[] = { QStringLiteral("Copy"), QStringLiteral("Forward"), QString(), QStringLiteral("More") };
		const int itemHeight = st.itemPadding.top() + st.itemFont->height + st.itemPadding.bottom();
		const int separator = st.separatorPadding.top() + int(st.separatorWidth) + st.separatorPadding.bottom();
		const int w = int(st.widthMin) + 40;
		// Has to agree with the steps of y in the loop below: skip 5, items of 30 and a separator
		// of 11 give 10 + 90 + 11 = 111.
		const int h = int(st.skip) * 2 + 3 * itemHeight + separator;
		const QPoint at = place(name, QSize(w, h));
		_p.fillRect(at.x(), at.y(), w, h, st.itemBg->brush);
		int y = at.y() + int(st.skip);
		for (int i = 0; i != 4; ++i) {
			// The entry without text is drawn as the separator and advances by the separator's
			// height, not by an item's.
			if (items[i].isEmpty()) {
				_p.fillRect(at.x() + st.separatorPadding.left(), y + st.separatorPadding.top(),
					w - st.separatorPadding.left() - st.separatorPadding.right(), int(st.separatorWidth), st.separatorFg->brush);
				y += separator;
				continue;
			}
			// The second item is shown under the pointer; the last one is shown disabled and
			// carries the submenu arrow.
			const bool selected = (i == 1);
			if (selected) {
				_p.fillRect(at.x(), y, w, itemHeight, st.itemBgOver->brush);
			}
			text(at.x() + st.itemPadding.left(), y + st.itemPadding.top(), st.itemFont,
				selected ? st.itemFgOver : (i == 3 ? st.itemFgDisabled : st.itemFg), items[i]);
			if (i == 3) {
				sprite(at.x() + w - st.itemPadding.right() - st.arrow.width(), y + (itemHeight - st.arrow.height()) / 2, st.arrow);
			}
			y += itemHeight;
		}
	}

	void dropdown(const char *name, const style::dropdown &st) {
		const int w = st.width > 0 ? int(st.width) : 172, rowHeight = 30;
		// Three rows with a line after the first and the second, the same two that the loop draws.
		const int h = st.padding.top() + 3 * rowHeight + 2 * int(st.border) + st.padding.bottom();
		const QPoint at = place(name, QSize(w, h));
		_p.fillRect(at.x(), at.y(), w, h, st::white->brush);
		int y = at.y() + st.padding.top();
		for (int i = 0; i != 3; ++i) {
			text(at.x() + st.padding.left(), y + (rowHeight - st::normalFont->height) / 2, st::normalFont, st::black,
				QStringLiteral("Item %1").arg(i + 1));
			y += rowHeight;
			if (i != 2 && st.border > 0) {
				_p.fillRect(at.x() + st.padding.left(), y, w - st.padding.left() - st.padding.right(), int(st.border), st.borderColor->brush);
				y += int(st.border);
			}
		}
	}

	void flatScroll(const char *name, const style::flatScroll &st) {
		const int h = 80, w = std::max(20, int(st.width) * 2 + kGap);
		const QPoint at = place(name, QSize(w, h));
		for (int over = 0; over != 2; ++over) {
			const int x = at.x() + over * (int(st.width) + kGap);
			const QRect track(x + int(st.deltaX), at.y() + int(st.topSkip), int(st.width) - 2 * int(st.deltaX),
				h - int(st.topSkip) - int(st.bottomSkip));
			// The side insets can use up the whole width, as with width 4 and deltaX 2, and then
			// there is no track to paint.
			if (track.width() <= 0) {
				continue;
			}
			_p.fillRect(track, (over ? st.bgOverColor : st.bgColor)->brush);
			// A sample bar placed 10 pixels down the track, at least 30 long even where the
			// record's minimum is less.
			_p.fillRect(QRect(track.x(), track.y() + 10, track.width(), std::max(int(st.minHeight), 30)),
				(over ? st.barOverColor : st.barColor)->brush);
		}
	}

	// First button current, second under the pointer.
	void switcher(const char *name, const style::switcher &st) {
		const QString labels[] = { QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month") };
		const int w = 240, h = int(st.height), b = int(st.border);
		const QPoint at = place(name, QSize(w, h));
		_p.fillRect(at.x(), at.y(), w, h, st.bgColor->brush);
		for (int i = 0; i != 3; ++i) {
			// Each width is the difference of two rounded edges, so neighbours meet without a gap
			// or overlap. The 240 used here gives 80 each; 100 would give 33, 34 and 33.
			const QRect button(at.x() + qRound(i * w / 3.), at.y(), qRound((i + 1) * w / 3.) - qRound(i * w / 3.), h);
			if (i < 2) {
				_p.fillRect(button, (i ? st.bgOver : st.activeFill)->brush);
			}
			_p.setFont(st.font->qfont);
			_p.setPen((i ? st.textColor : st.activeFg)->pen);
			_p.drawText(button, Qt::AlignCenter, labels[i]);
		}
		// Drawn last, since the button fills would cover the frame, and with a transparent
		// background so that it leaves them visible.
		field(at.x(), at.y(), w, h, st::transparent, st.borderColor, b);
	}

	static constexpr int kMargin = 10;
	static constexpr int kGap = 8;

	QPainter &_p;
	const QPixmap &_sprites;
	style::font _labelFont;
	// Layout state: the top of the current row, its height so far and the x of the next cell.
	// place() and newRow() move it, and section() also shifts the row top.
	int _rowTop = 0;
	int _rowHeight = 0;
	int _left = kMargin;
};

// Window for one page. The test reads the two public members after the event loop has delivered a
// paint event.
class SheetWindow : public QRasterWindow {
public:
	explicit SheetWindow(int page) : _page(page) {
	}

	int painted = 0;
	int contentBottom = 0;

protected:
	void paintEvent(QPaintEvent *) override {
		QPainter p(this);
		const QPixmap sprites(st::spriteFile);
		// A new Sheet for each event restarts the layout, so repeated painting gives the same
		// picture and the same contentBottom.
		Sheet sheet(p, sprites);
		sheet.paint(_page);
		contentBottom = sheet.bottom();
		++painted;
	}

private:
	int _page = 0;
};

} // namespace

class StyleSheetTest : public QObject {
	Q_OBJECT

private slots:
	// QtTest runs this after all tests and initTestCase before them, whatever the order of the
	// declarations.
	void cleanupTestCase();
	void initTestCase();
	void paintsEveryButtonAndInput_data();
	void paintsEveryButtonAndInput();
	void fontPagesGoBackAndReadTheSame_data();
	void fontPagesGoBackAndReadTheSame();
};

void StyleSheetTest::initTestCase() {
	// The built-in copies, whose pages fontPagesGoBackAndReadTheSame gives back.
	style::setInstalledFontsFolder(QString());
	// Fonts come before the styles, because font records take their metrics from the families
	// available when they are made.
	QVERIFY(style::registerFonts());
	style::internal::fillStyles(1, false);
	// QFontInfo reports the family actually found, so a silent substitute fails here and not as a
	// strange picture later.
	QVERIFY(QFontInfo(st::normalFont->qfont).family() == QStringLiteral("Open Sans"));
	QVERIFY(QFontInfo(st::semiboldFont->qfont).family().startsWith(QStringLiteral("Open Sans")));
}

void StyleSheetTest::paintsEveryButtonAndInput_data() {
	QTest::addColumn<int>("page");
	QTest::addColumn<QString>("file");
	// A colour that only the page's records paint: the title bar behind the system buttons, the
	// selected row of the popup menu.
	QTest::addColumn<QString>("colour");
	QTest::newRow("buttons") << 0 << "style_sheet_buttons.png" << "titleBG";
	QTest::newRow("inputs") << 1 << "style_sheet_inputs.png" << "rowBgOver";
}

void StyleSheetTest::paintsEveryButtonAndInput() {
	QFETCH(int, page);
	QFETCH(QString, file);
	QFETCH(QString, colour);
	// rgb() carries full alpha, as do the pixels of the opaque grab, so the two can be compared
	// directly.
	const QRgb expected = (colour == "titleBG" ? st::titleBG : st::rowBgOver)->color.rgb();
	SheetWindow window(page);
	window.resize(kSheetWidth, kSheetHeight);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	// Being exposed does not prove that the paint event has run, so this waits for the counter as
	// well.
	QTRY_VERIFY(window.painted > 0);
	const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
	// The grab is measured in device pixels, so this holds only at a scale of one with the window
	// at its full size.
	QCOMPARE(shot.size(), QSize(kSheetWidth, kSheetHeight));
	QVERIFY(shot.save(file));
	// Content below the window is clipped and would go unnoticed in the picture; the message gives
	// the height needed.
	QVERIFY2(window.contentBottom <= kSheetHeight, qPrintable(QString::number(window.contentBottom)));

	// Something beyond the white page was painted in the button area and in the input area.
	int coloured = 0;
	// Every third pixel each way makes 420 * 340 = 142800 samples, of which more than 2000 must
	// differ from white.
	for (int y = 0; y < shot.height(); y += 3) {
		for (int x = 0; x < shot.width(); x += 3) {
			if (shot.pixel(x, y) != qRgb(255, 255, 255)) {
				++coloured;
			}
		}
	}
	QVERIFY(coloured > 2000);
	bool found = false;
	// The exact colour may cover only a small area, so this search visits each pixel and stops at
	// the first match.
	for (int y = 0; y < shot.height() && !found; ++y) {
		for (int x = 0; x < shot.width() && !found; ++x) {
			found = (shot.pixel(x, y) == expected);
		}
	}
	QVERIFY2(found, qPrintable(colour));
}

void StyleSheetTest::fontPagesGoBackAndReadTheSame_data() {
	QTest::addColumn<QString>("file");
	QTest::addColumn<QString>("family");
	QTest::addColumn<QString>("text");
	QTest::newRow("latin") << ":/gui/art/fonts/OpenSans-Regular.ttf" << "Open Sans" << "Sign in, quickly";
	QTest::newRow("cjk") << ":/gui/art/fonts/wqy-microhei.ttc" << "WenQuanYi Micro Hei"
		<< QString::fromUtf8("\xe7\x99\xbb\xe5\xbd\x95\xe5\xaf\x86\xe7\xa0\x81\xe9\xbe\x98\xe9\xbd\x89");
}

// The pages of a built-in font that drawing mapped are given back; its glyphs read afterwards
// (outlines are loaded from the font each time) are the same.
void StyleSheetTest::fontPagesGoBackAndReadTheSame() {
	QFETCH(QString, file);
	QFETCH(QString, family);
	QFETCH(QString, text);
	const QResource resource(file);
	QVERIFY(resource.isValid() && resource.data());
	const auto size = std::size_t(resource.size());
	QFont font(family);
	font.setPixelSize(19);
	// With a substituted family the drawing would touch another font's data and the page counts
	// below would mean nothing.
	QCOMPARE(QFontInfo(font).family(), family);
	QPainterPath before;
	// Adding text to a path loads the outlines, which brings the font's pages into memory.
	before.addText(0, 20, font, text);
	// Something must be resident first, or the zero after the release would prove nothing.
	QVERIFY(ResidentPages::residentBytes(resource.data(), size) > 0);

	QVERIFY(style::releaseArtPages() > 0);
	QCOMPARE(ResidentPages::residentBytes(resource.data(), size), std::size_t(0));
	QPainterPath after;
	after.addText(0, 20, font, text);
	// Two empty paths compare equal, so the second drawing must have produced outlines.
	QVERIFY(!after.isEmpty());
	QCOMPARE(after, before);
	// Pages are resident again, which shows that the second drawing read the built-in data and not
	// a copy kept elsewhere.
	QVERIFY(ResidentPages::residentBytes(resource.data(), size) > 0);
}

// The shared records go with the application object, as in the program.
void StyleSheetTest::cleanupTestCase() {
	// The application still stands at this point, so the records stay until it is destroyed.
	style::stopManager();
}

// Creates the application before the test object runs and destroys it afterwards, so the window
// and the fonts have one throughout.
QTEST_MAIN(StyleSheetTest)
#include "tst_style_sheet.moc"
