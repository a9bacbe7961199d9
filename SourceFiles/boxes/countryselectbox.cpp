#include "boxes/countryselectbox.h"

#include "boxes/filterrow.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"

#include <QKeyEvent>

#include <cmath>

CountrySelectInner::CountrySelectInner() : _rowHeight(int(st::countryRowHeight)) {
	setAttribute(Qt::WA_OpaquePaintEvent);
	_list.applyFilter(QString());
	relayout();
}

int CountrySelectInner::rowCount() const {
	return _list.shown().size();
}

void CountrySelectInner::applyFilter(const QString &text) {
	if (!_list.applyFilter(text)) {
		return;
	}
	relayout();
	_selected = rowCount() ? 0 : -1;
	update();
}

void CountrySelectInner::relayout() {
	const auto rows = rowCount();
	resize(width(), rows ? int(rows * _rowHeight + st::countriesSkip) : int(st::noContactsHeight));
}

void CountrySelectInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = e->rect();
	p.setClipRect(r);
	const auto rows = rowCount();
	if (!rows) {
		p.fillRect(r, st::white->brush);
		p.setFont(st::noContactsFont->qfont);
		p.setPen(st::noContactsColor->pen);
		p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), lang(lng_country_none),
			QTextOption(Qt::AlignCenter));
		return;
	}
	const auto skip = int(st::countriesSkip);
	p.fillRect(r.intersected(QRect(0, 0, width(), skip)), st::white->brush);
	const auto from = qBound(0, int(std::floor(double(r.y() - skip) / _rowHeight)), rows);
	const auto till = qBound(0, int(std::ceil(double(r.y() + r.height() - skip) / _rowHeight)), rows);
	const auto &padding = st::countryRowPadding;
	const auto &shown = _list.shown();
	for (auto i = from; i < till; ++i) {
		const auto y = skip + i * _rowHeight;
		const auto selected = (i == _selected);
		p.fillRect(0, y, width(), _rowHeight, (selected ? st::countryRowBgOver : st::white)->brush);
		const auto code = QStringLiteral("+") + QString::fromLatin1(shown[i]->code);
		const auto codeWidth = st::countryRowCodeFont->width(code);
		auto name = countryName(*shown[i]);
		auto nameWidth = st::countryRowNameFont->width(name);
		const auto available = width() - padding.left() - padding.right() - codeWidth - int(st::contactsScroll.width);
		if (nameWidth > available) {
			name = st::countryRowNameFont->elided(name, available);
			nameWidth = st::countryRowNameFont->width(name);
		}
		p.setFont(st::countryRowNameFont->qfont);
		p.setPen(st::black->pen);
		p.drawText(padding.left(), y + padding.top() + st::countryRowNameFont->ascent, name);
		p.setFont(st::countryRowCodeFont->qfont);
		p.setPen((selected ? st::countryRowCodeFgOver : st::countryRowCodeFg)->pen);
		p.drawText(padding.left() + nameWidth + padding.right(), y + padding.top() + st::countryRowCodeFont->ascent, code);
	}
}

void CountrySelectInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void CountrySelectInner::leaveEvent(QEvent *e) {
	_mouseSelection = false;
	setMouseTracking(false);
	if (_selected >= 0) {
		repaintSelectedRow();
		_selected = -1;
	}
}

void CountrySelectInner::mouseMoveEvent(QMouseEvent *e) {
	_mouseSelection = true;
	_lastMousePos = e->globalPos();
	updateSel();
}

void CountrySelectInner::mousePressEvent(QMouseEvent *e) {
	_mouseSelection = true;
	_lastMousePos = e->globalPos();
	updateSel();
	if (e->button() == Qt::LeftButton) {
		chooseSelected();
	}
}

void CountrySelectInner::updateSel() {
	if (!_mouseSelection) {
		return;
	}
	const auto parent = parentWidget();
	const auto inside = parent && parent->rect().contains(parent->mapFromGlobal(_lastMousePos));
	const auto y = mapFromGlobal(_lastMousePos).y();
	const auto skip = int(st::countriesSkip);
	const auto row = (inside && y >= skip && y < skip + rowCount() * _rowHeight) ? ((y - skip) / _rowHeight) : -1;
	if (row != _selected) {
		repaintSelectedRow();
		_selected = row;
		repaintSelectedRow();
	}
}

void CountrySelectInner::moveSelection(int direction) {
	_mouseSelection = false;
	const auto rows = rowCount();
	const auto cur = (_selected >= 0 ? _selected : -1) + direction;
	if (cur <= 0) {
		_selected = rows ? 0 : -1;
	} else if (cur >= rows) {
		_selected = -1;
	} else {
		_selected = cur;
	}
	if (_selected >= 0) {
		const auto skip = int(st::countriesSkip);
		emit mustScrollTo(skip + _selected * _rowHeight, skip + (_selected + 1) * _rowHeight);
	}
	update();
}

void CountrySelectInner::moveSelectionByPage(int pixels, int direction) {
	const auto rows = pixels / _rowHeight;
	if (rows != 0) {
		moveSelection(rows * direction);
	}
}

void CountrySelectInner::chooseSelected() {
	emit countryChosen(_list.isoAt(_selected));
}

void CountrySelectInner::repaintSelectedRow() {
	if (_selected >= 0) {
		update(0, int(st::countriesSkip) + _selected * _rowHeight, width(), _rowHeight);
	}
}

CountrySelectBox::CountrySelectBox()
: ItemListBox(st::countriesScroll, int(st::boxWidth))
, _inner(new CountrySelectInner())
, _filter(new InputField(this, st::boxSearchField, lang(lng_country_ph)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _topShadow(new ScrollableBoxShadow(this)) {
	init(_inner, int(st::boxScrollSkip), int(st::boxTitleHeight) + _filter->height());

	connect(scrollArea(), &ScrollArea::scrolled, _inner, &CountrySelectInner::updateSel);
	FilterRow::connect(this, _filter, _filterCancel);
	connect(_filter, &BoxTextInput::submitted, this, &CountrySelectBox::onSubmit);
	connect(_inner, &CountrySelectInner::mustScrollTo, scrollArea(), &ScrollArea::scrollToY);
	connect(_inner, &CountrySelectInner::countryChosen, this, &CountrySelectBox::countryChosen);

	prepareLayout();
}

void CountrySelectBox::onFilterUpdate() {
	scrollArea()->scrollToY(0);
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	_inner->applyFilter(_filter->lastText());
}

void CountrySelectBox::onFilterCancel() {
	_filter->setText(QString());
}

void CountrySelectBox::onSubmit() {
	_inner->chooseSelected();
}

void CountrySelectBox::keyPressEvent(QKeyEvent *e) {
	switch (e->key()) {
	case Qt::Key_Down: _inner->moveSelection(1); break;
	case Qt::Key_Up: _inner->moveSelection(-1); break;
	case Qt::Key_PageDown: _inner->moveSelectionByPage(scrollArea()->height(), 1); break;
	case Qt::Key_PageUp: _inner->moveSelectionByPage(scrollArea()->height(), -1); break;
	default: ItemListBox::keyPressEvent(e); break;
	}
}

void CountrySelectBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_country_select));
}

void CountrySelectBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	FilterRow::place(_filter, _filterCancel, _topShadow, width());
	_inner->resize(width(), _inner->height());
}

void CountrySelectBox::hideChildren() {
	_filter->hide();
	_filterCancel->hide();
	_topShadow->hide();
	ItemListBox::hideChildren();
}

void CountrySelectBox::showChildren() {
	_filter->show();
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	_topShadow->show();
	ItemListBox::showChildren();
}

void CountrySelectBox::focusInner() {
	_filter->setFocus();
}

void CountrySelectBox::onShown() {
	_filter->setFocus();
}
