#pragma once

// The topic side bar: slides in over the chat screen and lists the messages of one topic or of
// one member of a chat.

#include "core/session_identity.h"
#include "gui/twidget.h"

class SideBarWidget : public TWidget {
	Q_OBJECT

public:
	explicit SideBarWidget(QWidget *parent);

	// The peer whose messages are listed, empty when closed.
	PeerName peer() const { return _peer; }
	QString topic() const { return _topic; }
	void clear();
	// Lays out again only when the area or the layout changed.
	void setAreaGeometry(const QRect &area, bool wide);
	void slideIn();
	// Lists one member's messages of a chat, or one topic's.
	void showMember(const PeerName &peer, const PeerName &user);
	void showTopic(const PeerName &peer, const QString &topic);
	// A listed message is gone.
	void itemRemoved(const QString &uid);

private:
	PeerName _peer;
	QString _topic;
	PeerName _member;
	QRect _area;
	bool _wide = false;
};
