/*
 * Edits a list of labels that belongs to the caller: the box and its inner widget share one
 * QStringList pointer, so the list must outlive them and an open editor. The inner widget keeps
 * hover and selection as row numbers and reports to the box, which runs the editor and the
 * deletion. Both take the same path: copy the list, change the copy, send it whole, and store it
 * only when sending succeeded. Row numbers lose their meaning when rows are removed, so the
 * selection is cleared then.
 */
#include "boxes/labelchosenbox.h"

#include "boxes/layerwidget.h"
#include "boxes/usernamebox.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "xmpp/xmppmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int kLabelLimit = 20;
constexpr int kErrorShownMs = 3000;
constexpr int kSeparatorInset = 10;

int rowHeight() {
	return int(st::labelChosenBoxRowHeight);
}

// False without a manager as well as on a failed send; the callers then leave the local list
// alone.
bool sendLabels(const QStringList &labels) {
	const auto manager = Xmpp::xmppManager();
	return manager && manager->setSelfLabel(QString::fromUtf8(labelsToWire(labels)));
}

} // namespace

QByteArray labelsToWire(const QStringList &labels) {
	return QJsonDocument(QJsonArray::fromStringList(labels)).toJson(QJsonDocument::Compact);
}

LabelChosenInner::LabelChosenInner(LabelChosenBox *box, QStringList *labels)
: _box(box)
, _edit(new LinkButton(this, lang(lng_set_label_edit_exist), st::btnDefLink))
, _labels(labels) {
	setAttribute(Qt::WA_OpaquePaintEvent);
	_edit->hide();
	connect(_edit, &Button::clicked, this, &LabelChosenInner::onEdit);
}

// Writes through the shared pointer, so the caller's list changes too. Selection and hover aren't
// adjusted here; the box clears the selection when rows have moved.
void LabelChosenInner::setLabels(const QStringList &labels) {
	*_labels = labels;
	update();
}

void LabelChosenInner::clearSelection() {
	_selected.clear();
	update();
}

// The sign of y is tested on its own because integer division rounds toward zero: with rows 40
// high, y = -5 would otherwise land in row 0.
int LabelChosenInner::rowAt(int y) const {
	const auto row = y / rowHeight();
	return (y >= 0 && row < _labels->size()) ? row : -1;
}

void LabelChosenInner::setHovered(int row) {
	if (row == _hovered) {
		return;
	}
	if (_hovered >= 0) {
		update(0, _hovered * rowHeight(), width(), rowHeight());
	}
	_hovered = row;
	if (_hovered >= 0) {
		update(0, _hovered * rowHeight(), width(), rowHeight());
	}
}

void LabelChosenInner::toggleRow(int row) {
	if (row < 0) {
		clearSelection();
		return;
	}
	if (row >= _labels->size()) {
		return;
	}
	if (_selected.contains(row)) {
		_selected.removeAll(row);
	} else {
		_selected.push_back(row);
	}
	update(0, row * rowHeight(), width(), rowHeight());
}

void LabelChosenInner::onEdit() {
	if (_hovered >= 0) {
		_box->openLabelEditor(_hovered);
	}
}

void LabelChosenInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void LabelChosenInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	setHovered(-1);
	_edit->hide();
	TWidget::leaveEvent(e);
}

void LabelChosenInner::mouseMoveEvent(QMouseEvent *e) {
	setHovered(rowAt(e->pos().y()));
	// Without a hovered row the link moves out of sight above the widget: rows 40 high and a link
	// 20 high give y = -40 + 10 = -30.
	_edit->move(width() - _edit->width() - int(st::contactPhoneSkip),
		_hovered * rowHeight() + (rowHeight() - _edit->height()) / 2);
	if (_edit->isHidden()) {
		_edit->show();
	}
}

void LabelChosenInner::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	if (e->button() == Qt::LeftButton) {
		const auto row = rowAt(e->pos().y());
		// A press below the rows keeps the selection; passing -1 on to toggleRow would clear it.
		if (row >= 0) {
			toggleRow(row);
		}
		_box->setDeleteDisabled(_selected.isEmpty());
	}
}

void LabelChosenInner::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto r = e->rect();
	p.setClipRect(r);
	// The widget is marked opaque, so Qt doesn't clear it first, and the area below the last row
	// has to be filled here too.
	p.fillRect(r, st::white->brush);
	p.setFont(st::linkFont->qfont);
	const auto from = std::max(r.top() / rowHeight(), 0);
	// QRect::bottom() is the last pixel inside, hence the + 1: for rows 40 high and a rectangle
	// covering y 50 to 89, rows 1 and 2 are drawn.
	for (auto row = from; row < _labels->size() && row * rowHeight() < r.bottom() + 1; ++row) {
		const auto top = row * rowHeight();
		const auto selected = _selected.contains(row);
		const auto &bg = selected ? st::labelChosenBoxSelectBG : (row == _hovered) ? st::labelChosenBoxHoverBG : st::white;
		// One pixel less than the row, left for the separator line.
		p.fillRect(0, top, width(), rowHeight() - 1, bg->brush);
		// Labels are the user's own texts, shown plain.
		Text text(int(st::wndMinWidth - st::profilePadding.left() - st::profilePadding.right()));
		text.setText(st::linkFont, stripInlineCommands(_labels->at(row)), _textPlainOptions);
		p.setPen(st::black->pen);
		const auto outer = (row == _hovered) ? (width() - _edit->width() - int(st::contactPhoneSkip)) : width();
		text.paintElidedLeft(p, st::contactsPadding.left(), top + (rowHeight() - st::linkFont->height) / 2,
			width() - st::contactsPadding.left() - st::contactsPadding.right(), outer);
		p.setPen((selected ? st::white : st::boxScrollShadowBg)->pen);
		p.drawLine(kSeparatorInset, top + rowHeight() - 1, width() - kSeparatorInset, top + rowHeight() - 1);
	}
}

LabelChosenBox::LabelChosenBox(QStringList *labels)
: ItemListBox(st::noScroll, int(st::boxWideWidth))
, _inner(new LabelChosenInner(this, labels))
, _shadow(new ScrollableBoxShadow(this))
, _delete(this, lang(lng_set_label_delete_exist), st::disabledBoxButton)
, _add(new LinkButton(this, lang(lng_set_label_add_new), st::labelChosenTitleLink))
, _error(new QLabel(this)) {
	init(_inner, int(st::boxScrollSkip + st::organizationContactFootHeight), int(st::boxTitleHeight + 1));
	scrollArea()->disableScroll(true);
	// Runs resizeEvent, which moves the shadow, the add link and the error label, so these have to
	// exist by now.
	setDeleteDisabled(true);
	prepareLayout();
	auto palette = _error->palette();
	palette.setColor(QPalette::WindowText, Qt::red);
	_error->setPalette(palette);
	_error->setTextFormat(Qt::PlainText);
	_error->setFixedWidth(int(st::reviewStyleCreateErrorWidth));
	_error->hide();
	_hideTimer.setSingleShot(true);
	_hideTimer.setInterval(kErrorShownMs);
	connect(&_delete, &Button::clicked, this, &LabelChosenBox::onDelete);
	connect(_add, &Button::clicked, this, &LabelChosenBox::onAdd);
	connect(&_hideTimer, &QTimer::timeout, this, &LabelChosenBox::hideError);
}

void LabelChosenBox::setDeleteDisabled(bool disabled) {
	_delete.setStyle(disabled ? st::disabledBoxButton : st::blueBoxButton);
	_delete.setDisabled(disabled);
	// The new style may have another width, and the button is aligned to the right edge.
	resizeEvent(nullptr);
	_delete.update();
}

void LabelChosenBox::showError(const QString &text) {
	_error->setText(text);
	_error->adjustSize();
	_error->setFixedWidth(int(st::reviewStyleCreateErrorWidth));
	const auto below = _shadow->y() + _shadow->height();
	_error->move(st::boxButtonPadding.left(), below + (height() - below - _error->height()) / 2);
	if (_error->isHidden()) {
		_error->show();
	}
	// Starting a running timer restarts it, so a second message gets its full three seconds.
	_hideTimer.start();
}

void LabelChosenBox::hideError() {
	_error->hide();
}

void LabelChosenBox::onAdd() {
	if (_inner->labels()->size() < TAG_MAX_NUM) {
		openLabelEditor(-1);
	} else {
		showError(lang(lng_set_label_too_many));
	}
}

// An index of -1 adds a label. An index inside the list edits that label, and saving it empty
// removes it.
void LabelChosenBox::openLabelEditor(int index) {
	const auto labels = _inner->labels();
	const auto value = (index >= 0 && index < labels->size()) ? labels->at(index) : QString();
	QPointer<LabelChosenBox> box(this);
	const auto editor = new PropertySetBox(lang(lng_set_label_title), lang(lng_set_label_ph), value,
		[box, index, labels](const QString &text, PropertySetBox *editor) {
			// size() counts UTF-16 units: 20 pass, 21 don't, and an emoji outside the basic plane
			// takes two.
			if (text.size() > kLabelLimit) {
				editor->showError(lang(lng_set_label_too_long));
				return false;
			}
			// The list is read when the editor saves, not when it was opened, so the index is
			// checked against it again.
			auto copy = *labels;
			if (index >= 0 && index < copy.size()) {
				if (text.isEmpty()) {
					copy.removeAt(index);
				} else {
					copy[index] = text;
				}
			} else if (index < 0 && !text.isEmpty()) {
				copy.push_back(text);
			}
			if (!sendLabels(copy)) {
				editor->showError(lang(lng_pexi_error_server_tiemout));
				return false;
			}
			// The QPointer is null if the box was deleted while the editor was open; the new list
			// then goes straight into the caller's.
			if (box) {
				// Compared before setLabels, which overwrites the list that labels points to.
				const auto shortened = (copy.size() != labels->size());
				box->inner()->setLabels(copy);
				// Rows moved up: the selection would name other labels.
				if (shortened) {
					box->inner()->clearSelection();
					box->setDeleteDisabled(true);
				}
				emit box->labelsChanged();
			} else {
				*labels = copy;
			}
			return true;
		});
	replaceBoxInMainWindow(editor);
}

void LabelChosenBox::onDelete() {
	if (_inner->selectedRows().isEmpty()) {
		return;
	}
	auto copy = *_inner->labels();
	// Blanking first keeps the row numbers valid in whatever order they were clicked: rows 2 and 0
	// of a, b, c, d leave b and d. The second loop runs from the end, so a removal doesn't shift
	// the entries still to be checked.
	for (const auto row : _inner->selectedRows()) {
		if (row >= 0 && row < copy.size()) {
			copy[row] = QString();
		}
	}
	for (auto i = copy.size(); i > 0; --i) {
		if (copy[i - 1].isEmpty()) {
			copy.removeAt(i - 1);
		}
	}
	// On failure the list and the selection stay, so Delete can be pressed again.
	if (!sendLabels(copy)) {
		showError(lang(lng_set_label_error));
		return;
	}
	_inner->setLabels(copy);
	_inner->clearSelection();
	setDeleteDisabled(true);
	emit labelsChanged();
}

void LabelChosenBox::keyPressEvent(QKeyEvent *e) {
	ItemListBox::keyPressEvent(e);
}

void LabelChosenBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_set_label_title));
}

void LabelChosenBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	const auto foot = int(st::organizationContactFootHeight);
	_inner->resize(width(), height() - foot);
	const auto b = height() - foot;
	_shadow->setGeometry(0, b, width(), int(st::lineWidth));
	_delete.move(width() - st::boxButtonPadding.right() - _delete.width(), b + (foot - _delete.height()) / 2);
	_add->move(width() - 2 * st::boxButtonPadding.right() - _add->width(), (int(st::boxTitleHeight) - _add->height()) / 2);
	const auto below = _shadow->y() + _shadow->height();
	_error->move(st::boxButtonPadding.left(), below + (height() - below - _error->height()) / 2);
}

void LabelChosenBox::hideChildren() {
	ItemListBox::hideChildren();
	_shadow->hide();
	_delete.hide();
	_add->hide();
}

// The error label is left out: showError brings it up together with its text and timer, and an
// expired message must not return here.
void LabelChosenBox::showChildren() {
	ItemListBox::showChildren();
	_shadow->show();
	_delete.show();
	_add->show();
}
