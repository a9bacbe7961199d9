#include "boxes/selectcategorybox.h"

#include "core/logs.h"
#include "gui/art_pictures.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "xmpp/xmppmanager.h"

#include "pexichat.pb.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>

SelectCategoryInner::SelectCategoryInner(SelectCategoryBox *box)
: _box(box)
, _rowHeight(int(st::overviewTypeInnerHeight)) {
	if (const auto manager = Xmpp::xmppManager()) {
		// Any reply to a category query fills an open chooser.
		connect(manager, &Xmpp::XmppManager::queryPexiCloudCategoryResult, this,
			[this](bool flag, QVector<Xmpp::SharedRecord<protobuf::SelvaDirectory>> dirs, QString info, int, QString) {
				onQueryAllCategory(flag, dirs, info);
			});
		manager->queryPexiCloudCategory();
	}
}

SelectCategoryInner::SelectCategoryInner(SelectCategoryBox *box, const QVector<Row> &categories)
: _box(box)
, _rowHeight(int(st::overviewTypeInnerHeight)) {
	for (const auto &row : categories) {
		addRow(row);
	}
	resizeToRows();
}

void SelectCategoryInner::onQueryAllCategory(bool flag, QVector<Xmpp::SharedRecord<protobuf::SelvaDirectory>> dirs,
		QString info) {
	if (!flag) {
		const auto text = QStringLiteral("onQueryAllCategory falied:%1").arg(info);
		qDebug().noquote() << text;
		PEXI_LOG_ERROR(text);
		return;
	}
	for (const auto &dir : dirs) {
		if (!dir) {
			continue;
		}
		Row row;
		// Ids beyond the signed range cannot be chosen: they never reach the caller.
		row.id = qint64(dir->directoryid());
		row.name = QString::fromUtf8(dir->name().data(), int(dir->name().size()));
		row.count = dir->count();
		addRow(row);
	}
	resizeToRows();
}

void SelectCategoryInner::addRow(const Row &row) {
	const auto i = std::lower_bound(_rows.begin(), _rows.end(), row.id,
		[](const Row &a, qint64 id) { return quint64(a.id) < quint64(id); });
	if (i != _rows.end() && i->id == row.id) {
		i->name = row.name;
		return;
	}
	_rows.insert(i, row);
}

void SelectCategoryInner::resizeToRows() {
	resize(width(), _rows.size() * _rowHeight);
	update();
}

int SelectCategoryInner::rowAt(int y) const {
	const auto index = (y >= 0 && _rowHeight > 0) ? (y / _rowHeight) : -1;
	return (index >= 0 && index < _rows.size()) ? index : -1;
}

void SelectCategoryInner::repaintRow(qint64 id) {
	for (auto i = 0; i != _rows.size(); ++i) {
		if (_rows[i].id == id) {
			update(0, i * _rowHeight, width(), _rowHeight);
			return;
		}
	}
}

void SelectCategoryInner::hoverAt(const QPoint &point) {
	if (_hovered >= 0) {
		repaintRow(_hovered);
	}
	_hovered = -1;
	const auto index = rowAt(point.y());
	if (index >= 0) {
		_hovered = _rows[index].id;
		repaintRow(_hovered);
	}
}

void SelectCategoryInner::selectAt(const QPoint &point) {
	if (_selected >= 0) {
		repaintRow(_selected);
		_box->setSelectedName(QString());
	}
	_selected = -1;
	const auto index = rowAt(point.y());
	if (index >= 0) {
		_selected = _rows[index].id;
		repaintRow(_selected);
		_box->setSelectedName(_rows[index].name);
	}
}

void SelectCategoryInner::mousePressEvent(QMouseEvent *e) {
	if (e->button() != Qt::LeftButton) {
		return;
	}
	selectAt(e->pos());
	update();
}

void SelectCategoryInner::mouseMoveEvent(QMouseEvent *e) {
	hoverAt(e->pos());
}

void SelectCategoryInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void SelectCategoryInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	if (_hovered >= 0) {
		repaintRow(_hovered);
	}
	_hovered = -1;
	TWidget::leaveEvent(e);
}

void SelectCategoryInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = e->rect();
	p.setClipRect(r);
	p.fillRect(r, st::white->brush);
	const auto from = qMax(0, rowAt(r.top()));
	const auto last = rowAt(r.bottom());
	const auto to = (last < 0) ? (_rows.size() - 1) : last;
	const auto left = int(st::overviewTypeInnerMarginLeft);
	const auto right = int(st::overviewTypeInnerMarginRight);
	const auto &font = st::normalFont;
	p.setFont(font->qfont);
	for (auto i = from; i <= to; ++i) {
		const auto &row = _rows[i];
		const QRect area(0, i * _rowHeight, width(), _rowHeight);
		if (row.id == _selected) {
			p.fillRect(area, st::dlgActBG->brush);
		} else if (row.id == _hovered) {
			p.fillRect(area, st::dlgHoverBG->brush);
		}
		// The default category, the favourites, then the user's own.
		const auto &icon = artPicture((row.id == 0) ? "overview_default" : (row.id == 1) ? "overview_favor"
			: "overview_customer");
		const auto ratio = qMax(icon.devicePixelRatio(), 1.);
		const auto iconWidth = int(icon.width() / ratio);
		if (!icon.isNull()) {
			p.drawPixmap(left, area.y() + int(_rowHeight - icon.height() / ratio) / 2, icon);
		}
		const auto count = (row.count == 0) ? QString()
			: QStringLiteral("(%1)").arg(qMin(row.count, quint64(9999999)));
		const auto countWidth = count.isEmpty() ? 0 : font->width(count);
		const auto nameLeft = left + iconWidth + right;
		const auto room = qMax(width() - nameLeft - right - countWidth - (count.isEmpty() ? 0 : font->spaceWidth), 0);
		const auto name = font->elided(row.name, room);
		p.setPen(st::linksDateColor->pen);
		p.drawText(QRect(nameLeft, area.y(), room, _rowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
		if (!count.isEmpty()) {
			p.drawText(QRect(nameLeft + font->width(name) + font->spaceWidth, area.y(), countWidth, _rowHeight),
				Qt::AlignLeft | Qt::AlignVCenter, count);
		}
	}
}

SelectCategoryBox::SelectCategoryBox(std::function<void(quint64)> onChosen)
: SelectCategoryBox(static_cast<SelectCategoryInner*>(nullptr), std::move(onChosen)) {
}

SelectCategoryBox::SelectCategoryBox(const QVector<SelectCategoryInner::Row> &categories,
	std::function<void(quint64)> onChosen)
: SelectCategoryBox(new SelectCategoryInner(nullptr, categories), std::move(onChosen)) {
}

SelectCategoryBox::SelectCategoryBox(SelectCategoryInner *inner, std::function<void(quint64)> onChosen)
: ItemListBox(st::contactsScroll, int(st::boxWideWidth))
, _inner(inner ? inner : new SelectCategoryInner(this))
, _submit(this, lang(lng_box_ok), st::defaultBoxButton)
, _cancel(this, lang(lng_cancel), st::defaultBoxButton)
, _shadow(new ScrollableBoxShadow(this))
, _selection(new QLabel(this))
, _onChosen(std::move(onChosen)) {
	_inner->setBox(this);
	init(_inner, int(st::boxButtonPadding.top() + _submit.height() + st::boxButtonPadding.bottom()),
		int(st::boxTitleHeight));
	_selection->setGeometry(0, 0, width() - 3 * st::boxButtonPadding.left() - _cancel.width() - _submit.width()
		- st::boxButtonPadding.right(), _submit.height());
	_selection->setFont(st::normalFont->qfont);
	connect(&_cancel, &Button::clicked, this, &AbstractBox::onClose);
	connect(&_submit, &Button::clicked, this, &SelectCategoryBox::onSubmit);
	prepareLayout();
}

void SelectCategoryBox::setSelectedName(const QString &text) {
	_selection->setText(text);
	_selection->setToolTip(text);
}

QString SelectCategoryBox::selectedName() const {
	return _selection->text();
}

void SelectCategoryBox::onSubmit() {
	const auto id = _inner->selectedCategoryId();
	if (id >= 0 && _onChosen) {
		_onChosen(quint64(id));
	}
	onClose();
}

void SelectCategoryBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_overview_type_box_title));
}

void SelectCategoryBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	_inner->resize(width(), _inner->height());
	_inner->resizeToRows();
	_submit.move(width() - st::boxButtonPadding.right() - _submit.width(),
		height() - st::boxButtonPadding.bottom() - _submit.height());
	_cancel.move(_submit.x() - st::boxButtonPadding.left() - _cancel.width(), _submit.y());
	_shadow->setGeometry(0, int(height() - st::boxButtonPadding.bottom() - _submit.height()
		- st::boxButtonPadding.top() - st::lineWidth), width(), int(st::lineWidth));
}

void SelectCategoryBox::hideChildren() {
	ItemListBox::hideChildren();
	_submit.hide();
	_cancel.hide();
	_shadow->hide();
	_selection->hide();
}

void SelectCategoryBox::showChildren() {
	ItemListBox::showChildren();
	_submit.show();
	_cancel.show();
	_shadow->show();
}
