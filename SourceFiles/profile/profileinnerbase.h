#pragma once

// The base of the four inner profile pages: the host and its scroll area, the five operations the
// host calls, and what the pages share: the column, the cover photo with its hover fade, section
// headers, Escape, mouse tracking and the common actions (send a message, share the card, call,
// search, clear the history, the notification switch). Every action looks the peer up again by
// its id and does nothing when the store no longer has it.

#include "gui/animation.h"
#include "gui/twidget.h"

#include <QPointer>

class ProfileWidget;
class ScrollArea;
class QPainter;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class ProfileInnerBase : public TWidget, public Animated {
	Q_OBJECT

public:
	ProfileInnerBase(ProfileWidget *profile, ScrollArea *scroll, const QString &peerName);

	ProfileWidget *profile() const;
	ScrollArea *scrollArea() const { return _scroll; }
	QString peerName() const { return _peerName; }

	// The page's peer as the store holds it now; null when it has none.
	virtual Xmpp::Peer *peer() const = 0;
	virtual void showFinished() {}
	virtual int countHeight() const = 0;
	virtual void scrolledTo(int scrollTop) {}
	// Takes back part of the extra bottom height as the page is scrolled towards its end.
	virtual void decreaseExtraHeight(int distanceToBottom);

	int columnLeft() const { return _left; }
	int columnWidth() const { return _width; }
	// The photo square of the cover, in page coordinates.
	QRect photoRect() const;

	bool animStep(double ms) override;

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

	// Recomputes the column for the current width.
	void updateColumn();
	// Lays out the controls (the page's own resize) and resizes to the natural height.
	virtual void relayout() = 0;
	void resizeToContent();
	bool paintCovered(const QRect &rect) const;
	// The header of a section whose top is sectionTop.
	void paintHeader(QPainter &p, int sectionTop, const QString &text) const;
	// The photo (the avatar cut to a circle, else the placeholder with its hover fade).
	void paintPhoto(QPainter &p, bool hasPhoto);
	// Starts the placeholder's hover fade when the pointer entered or left the photo.
	void setPhotoHovered(bool hovered, bool animate);
	bool photoHovered() const { return _photoHovered; }

	// The shared actions, for the peer looked up again.
	void openChat();
	void shareCard();
	void startVideoCall();
	void searchInChat();
	void confirmClearHistory(bool group);
	void clearHistorySure();
	void togglePushState(bool switchDisabled);

	int _extraHeight = 0;
	int _left = 0;
	int _width = 0;

private:
	QPointer<ProfileWidget> _profile;
	ScrollArea *_scroll = nullptr;
	QString _peerName;
	anim::FloatValue _photoOver;
	bool _photoHovered = false;
};

// A row of count buttons of equal width across the column: the left edge of button index and the
// width, as the pages place them.
int profileButtonWidth(int columnWidth, int count);
