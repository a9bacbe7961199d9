/*
 * Shows the profile of one peer in a scroll area and slides that page in or back. The constructor
 * picks the inner page by the kind of peer; without a peer _inner stays null, so the other methods
 * test it before use. During a slide the live widgets are hidden, and paintEvent and drawTopBar
 * paint from stored pictures and the shared _slide, which animStep_show advances until it shows
 * the widgets again and drops the pictures. Scrolling and resizing both tell the inner page how
 * much content still lies below the view.
 */
#include "profile/profilewidget.h"

#include "core/navigation.h"
#include "profile/profilechannelinner.h"
#include "profile/profilegroupinner.h"
#include "profile/profilehost.h"
#include "profile/profileinnerbase.h"
#include "profile/profileuserinner.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/slidepaint.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmpppeer.h"

#include <QDragEnterEvent>
#include <QPainter>

#include <cmath>

ProfileWidget::ProfileWidget(QWidget *parent, Xmpp::Peer *peer, bool subscriptionRequest)
: TWidget(parent)
, _peerName(peer ? peer->name() : QString())
, _scroll(new ScrollArea(this, st::setScroll, true))
, _showAnimation(makeAnimationFunc(this, &ProfileWidget::animStep_show))
, _sideShadow(new PlainShadow(this, st::shadowColor))
, _topShadow(new PlainShadow(this, st::shadowColor)) {
	// Kept for the top bar and the back stack, which know the page only as a widget.
	setProperty("peer", _peerName);
	if (peer && (peer->isUser() || peer->isCustomerService())) {
		_inner = new ProfileUserInner(this, _scroll, peer, subscriptionRequest);
	} else if (peer && peer->isGroup()) {
		const auto group = new ProfileGroupInner(this, _scroll, peer);
		// Qt calls slots in the order of connection, so on a scroll the group updates its
		// selection before onScroll runs.
		connect(_scroll, &ScrollArea::scrolled, group, &ProfileGroupInner::updateSelected);
		_inner = group;
	} else if (peer) {
		// Channels and bots share this page, as does a peer of no kind tested above.
		_inner = new ProfileChannelInner(this, _scroll, peer);
	}
	if (_inner) {
		_scroll->setWidget(_inner);
	}
	_scroll->move(0, 0);
	_scroll->show();
	_sideShadow->setVisible(cWideMode());
	connect(_scroll, &ScrollArea::scrolled, this, &ProfileWidget::onScroll);
}

ProfileWidget::~ProfileWidget() {
	if (_inner) {
		// If the page is destroyed earlier as a child widget, Qt drops the pending deletion, so it
		// is not deleted twice.
		_inner->deleteLater();
		_inner = nullptr;
	}
}

void ProfileWidget::startShowAnimation(const QPixmap &contentCache, const QPixmap &topBarCache, bool back,
		int lastScrollTop) {
	if (back) {
		_overCache = contentCache;
		_overTopBarCache = topBarCache;
	} else {
		_underCache = contentCache;
		_underTopBarCache = topBarCache;
	}
	// The scroll comes before the grab, so that the picture shows the page at its restored
	// position.
	if (lastScrollTop >= 0) {
		_scroll->scrollToY(lastScrollTop, -1);
	}
	(back ? _underCache : _overCache) = grabWidget(this);
	auto &host = profileHost();
	host.topBarStopAnim();
	// The bar is grabbed before _showAnimation starts; once it runs, drawTopBar would paint the
	// slide into the picture instead of the title.
	if (const auto bar = qobject_cast<TWidget*>(host.topBar())) {
		(back ? _underTopBarCache : _overTopBarCache) = grabWidget(bar);
	}
	host.topBarStartAnim();
	// Child widgets paint above their parent and would hide the pictures that paintEvent draws, so
	// they stay hidden until the last step.
	_scroll->hide();
	_topShadow->hide();
	_slide.start(back, width());
	_showAnimation.start();
	show();
	host.topBarUpdate();
	if (_inner) {
		_inner->setFocus();
	}
}

bool ProfileWidget::animStep_show(double ms) {
	// The share of the slide that has passed: half of slideDuration gives 0.5, and 1 or more ends
	// it.
	const auto dt = ms / double(st::slideDuration);
	auto result = true;
	if (dt >= 1) {
		_showAnimation.stop();
		_sideShadow->setVisible(cWideMode());
		_topShadow->show();
		_slide.finish();
		_underCache = _overCache = _underTopBarCache = _overTopBarCache = QPixmap();
		profileHost().topBarStopAnim();
		_scroll->show();
		if (_inner) {
			_inner->showFinished();
		}
		// This must follow the show of the scroll area, because activate gives the focus to the
		// inner page only when that area is not hidden.
		activate();
		result = false;
	} else {
		_slide.update(dt);
	}
	update();
	profileHost().topBarUpdate();
	return result;
}

void ProfileWidget::paintEvent(QPaintEvent *e) {
	if (profileHost().isContentCovered(this, e->rect())) {
		return;
	}
	QPainter p(this);
	if (_showAnimation.isRunning()) {
		paintSlidePages(p, _underCache, _overCache, _slide, height());
		return;
	}
	p.fillRect(e->rect(), st::white->brush);
}

void ProfileWidget::drawTopBar(QPainter &p, double over, int decreaseWidth) {
	Q_UNUSED(decreaseWidth);
	if (_showAnimation.isRunning()) {
		paintSlideTopBar(p, _underTopBarCache, _overTopBarCache, _slide, int(st::topBarHeight));
		return;
	}
	// Fades from topBarBackAlpha at rest to 1 under the mouse: an alpha of 0.6 with over at 0.5
	// would give 0.6 + 0.4 * 0.5 = 0.8.
	p.setOpacity(double(st::topBarBackAlpha) + (1. - double(st::topBarBackAlpha)) * over);
	const auto &back = st::topBarBackImg;
	p.drawPixmap(QPoint(st::topBarBackPadding.left(), (int(st::topBarHeight) - back.height()) / 2), spriteSheet(),
		back);
	p.setFont(st::topBarBackFont->qfont);
	p.setPen(st::topBarBackColor->pen);
	QString title;
	if (const auto record = peer()) {
		if (record->isUser() || record->isCustomerService()) {
			title = lang(lng_profile_user_info);
		} else if (record->isGroup()) {
			title = lang(lng_profile_group_info);
		} else if (record->isChannel()) {
			title = lang(lng_profile_channel_info);
		} else if (record->isBot()) {
			title = lang(lng_profile_bot_info);
		}
	}
	const auto left = st::topBarBackPadding.left() + back.width() + st::topBarBackPadding.right();
	// drawText takes the baseline, so the ascent is added to the top of the vertically centred
	// line.
	p.drawText(left, (int(st::topBarHeight) - st::topBarBackFont->height) / 2 + st::topBarBackFont->ascent, title);
	p.setOpacity(1);
}

void ProfileWidget::topBarClick() {
	navigation().goBack();
}

Xmpp::Peer *ProfileWidget::peer() const {
	return _inner ? _inner->peer() : nullptr;
}

int ProfileWidget::scrollPosition() const {
	return _scroll->scrollPosition();
}

void ProfileWidget::applyWideMode() {
	_sideShadow->setVisible(cWideMode());
	placeShadows();
}

void ProfileWidget::beforeRemove() {
}

void ProfileWidget::activate() {
	if (_scroll->isHidden() || !_inner) {
		setFocus();
	} else {
		_inner->setFocus();
	}
}

void ProfileWidget::onScroll() {
	if (!_inner) {
		return;
	}
	_inner->scrolledTo(_scroll->scrollPosition());
	// The difference is the height still below the view: a maximum of 500 at position 420 passes
	// 80. At the very bottom nothing is passed.
	if (!_scroll->isHidden() && _scroll->scrollPosition() < _scroll->maxScrollPosition()) {
		_inner->decreaseExtraHeight(_scroll->maxScrollPosition() - _scroll->scrollPosition());
	}
}

void ProfileWidget::onSendMessageRequested() {
	if (const auto user = qobject_cast<ProfileUserInner*>(_inner.data())) {
		user->onSendMessage();
	}
}

// The empty override keeps the press here; QWidget's own handler would ignore it and let it go on
// to the parent.
void ProfileWidget::mousePressEvent(QMouseEvent *e) {
}

void ProfileWidget::resizeEvent(QResizeEvent *e) {
	const auto addToScroll = profileHost().scrollAddAfterResize();
	// Read before the resize, which can change the scroll range, so that addToScroll counts from
	// the old place: 300 with 40 to add scrolls to 340.
	const auto position = _scroll->scrollPosition();
	_scroll->resize(size());
	if (_inner) {
		_inner->resize(width(), _inner->height());
	}
	if (!_scroll->isHidden() && _inner) {
		if (addToScroll) {
			_scroll->scrollToY(position + addToScroll);
		}
		if (_scroll->scrollPosition() < _scroll->maxScrollPosition()) {
			_inner->decreaseExtraHeight(_scroll->maxScrollPosition() - _scroll->scrollPosition());
		}
	}
	placeShadows();
}

void ProfileWidget::placeShadows() {
	// In wide mode the top shadow starts after the side shadow: with a line of 1 and a width of
	// 800 it gets x 1 and width 799.
	const auto w = (cWideMode() && !_grabbing) ? int(st::lineWidth) : 0;
	_topShadow->resize(width() - w, int(st::lineWidth));
	_topShadow->move(w, 0);
	_sideShadow->resize(int(st::lineWidth), height());
	_sideShadow->move(0, 0);
}

void ProfileWidget::dragEnterEvent(QDragEnterEvent *e) {
	e->ignore();
}

void ProfileWidget::dropEvent(QDropEvent *e) {
}

void ProfileWidget::prepareForGrab() {
	_sideShadow->hide();
	// Set before the layout below, since placeShadows reads it. The null event is allowed because
	// resizeEvent never reads its argument; keep it so.
	_grabbing = true;
	resizeEvent(nullptr);
}

void ProfileWidget::finishGrab() {
	_sideShadow->setVisible(cWideMode());
	_grabbing = false;
	resizeEvent(nullptr);
}
