#include "boxes/abstractbox.h"

#include "gui/scrollarea.h"

#include <QKeyEvent>

void LayeredWidget::mousePressEvent(QMouseEvent *e) {
	e->accept();
}

AbstractBox::AbstractBox(QWidget *parent) : LayeredWidget(parent) {
	setAttribute(Qt::WA_DeleteOnClose);
}

void AbstractBox::onClose() {
	onCloseClicked();
	emit closed();
	close();
}

bool AbstractBox::paint(Painter &p) {
	if (!_cache.isNull() && !_shownOnce) {
		p.drawPixmap(0, 0, _cache);
		return true;
	}
	p.fillRect(rect(), st::boxBg->brush);
	return false;
}

void AbstractBox::paintTitle(Painter &p, const QString &title, const QString &additional) {
	p.setFont(st::boxTitleFont->qfont);
	p.setPen(st::boxTitleFg->pen);
	const auto left = st::boxTitlePosition.x();
	const auto top = st::boxTitlePosition.y();
	p.drawText(left, top + st::boxTitleFont->ascent, title);
	if (!additional.isEmpty()) {
		p.drawText(left + st::boxTitleFont->width(title) + st::boxTitleFont->spaceWidth,
			top + st::boxTitleFont->ascent, additional);
	}
}

void AbstractBox::prepareLayout() {
	showChildren();
	_cache = grabWidget(this);
	hideChildren();
}

void AbstractBox::hideChildren() {
	for (const auto child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
		child->hide();
	}
}

void AbstractBox::showChildren() {
	for (const auto child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
		child->show();
	}
}

void AbstractBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paint(p);
}

void AbstractBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		onClose();
	} else {
		QWidget::keyPressEvent(e);
	}
}

void AbstractBox::showEvent(QShowEvent *e) {
	LayeredWidget::showEvent(e);
	if (!_shownOnce) {
		// The layer has no show animation yet: the box is ready as soon as it is on screen.
		_shownOnce = true;
		_cache = QPixmap();
		showChildren();
		focusInner();
		onShown();
	}
}

ScrollableBox::ScrollableBox(const style::flatScroll &scroll, int width)
: _scroll(new ScrollArea(this, scroll)) {
	resize(width, height());
}

ScrollableBox::~ScrollableBox() {
	// The scroll area gives its content back instead of deleting it: the box owns both.
	const auto inner = _scroll->takeWidget();
	delete _scroll;
	delete inner;
}

void ScrollableBox::init(QWidget *inner, int bottomSkip, int topSkip) {
	_bottomSkip = bottomSkip;
	_topSkip = topSkip;
	_scroll->setWidget(inner);
	_scroll->setFocusPolicy(Qt::NoFocus);
	resizeEvent(nullptr);
	innerReady(inner);
}

void ScrollableBox::resizeEvent(QResizeEvent *e) {
	_scroll->setGeometry(0, _topSkip, width(), height() - _topSkip - _bottomSkip);
}

void ScrollableBox::hideChildren() {
	_scroll->hide();
}

void ScrollableBox::showChildren() {
	_scroll->show();
}

ItemListBox::ItemListBox(const style::flatScroll &scroll, int width) : ScrollableBox(scroll, width) {
}

void ItemListBox::innerReady(QWidget *inner) {
	inner->installEventFilter(this);
	fitToList(inner);
}

void ItemListBox::fitToList(QWidget *inner) {
	const auto skips = height() - scrollArea()->height();
	resize(width(), qMin(skips + inner->height(), int(st::boxMaxListHeight)));
}

bool ItemListBox::eventFilter(QObject *watched, QEvent *e) {
	if (e->type() == QEvent::Resize && watched == scrollArea()->widget()) {
		fitToList(static_cast<QWidget *>(watched));
	}
	return ScrollableBox::eventFilter(watched, e);
}

ScrollableBoxShadow::ScrollableBoxShadow(QWidget *parent) : PlainShadow(parent, st::boxScrollShadowBg) {
}
