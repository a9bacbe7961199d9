#pragma once

// The profile page that the main widget shows in place of a chat: a scroll area holding one inner
// page chosen by the kind of peer (user, group, channel or bot), the slide that brings it in or
// back, and the top bar's title while it is shown. What every inner page shares (geometry, cover,
// section headers, the common actions) lives in ProfileInnerBase.

#include "profile/profileinnerbase.h"

#include "gui/animation.h"
#include "gui/slidepaint.h"
#include "gui/twidget.h"

#include <QPixmap>
#include <QPointer>

class ScrollArea;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class ProfileWidget : public TWidget {
	Q_OBJECT

public:
	// subscriptionRequest: opened from the user's pending contact request (the user page only).
	ProfileWidget(QWidget *parent, Xmpp::Peer *peer, bool subscriptionRequest);
	~ProfileWidget() override;

	// contentCache and topBarCache: pictures of the content and top bar that slide under (forward)
	// or over (back). lastScrollTop below 0 keeps the page at its top.
	void startShowAnimation(const QPixmap &contentCache, const QPixmap &topBarCache, bool back, int lastScrollTop);
	bool animStep_show(double ms);
	bool isSliding() const { return _showAnimation.isRunning(); }

	// Paints the top bar while the profile is shown; over is the bar's hover value 0..1.
	void drawTopBar(QPainter &p, double over, int decreaseWidth);
	void topBarClick();

	Xmpp::Peer *peer() const;
	QString peerName() const { return _peerName; }
	int scrollPosition() const;
	void applyWideMode();
	void beforeRemove();
	ProfileInnerBase *inner() const { return _inner; }
	ScrollArea *scrollArea() const { return _scroll; }

	void prepareForGrab() override;
	void finishGrab() override;

public slots:
	void activate();
	void onScroll();
	// A double click on a stranger in the address book while the server adds contacts itself.
	void onSendMessageRequested();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void dragEnterEvent(QDragEnterEvent *e) override;
	void dropEvent(QDropEvent *e) override;

private:
	void placeShadows();

	QString _peerName;
	ScrollArea *_scroll = nullptr;
	QPointer<ProfileInnerBase> _inner;
	Animation _showAnimation;
	QPixmap _underCache, _overCache, _underTopBarCache, _overTopBarCache;
	SlideValues _slide;
	PlainShadow *_sideShadow = nullptr;
	PlainShadow *_topShadow = nullptr;
	bool _grabbing = false;
};
