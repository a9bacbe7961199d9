#pragma once

// What the user does to a group's members from its boxes and profile page: invite, remove,
// managers, a new owner, join applications. Each is one request of the session; after most the
// group's chat opens, where the outcome shows.

#include "core/session_identity.h"

#include <QString>
#include <QStringList>

#include <functional>

class BoxLayerHost;

namespace Xmpp {
class Peer;
class XmppManager;
} // namespace Xmpp

class GroupMembers final {
public:
	// boxes: the window's, whose box goes once the request is sent (none without); openChat: opens a chat.
	GroupMembers(BoxLayerHost *boxes, std::function<void(const PeerName &peer)> openChat);

	void invite(Xmpp::Peer *group, const QStringList &users);
	void kick(Xmpp::Peer *group, const QString &member);
	void setManagers(Xmpp::Peer *group, const QStringList &managers);
	void transferOwner(Xmpp::Peer *group, const QString &newOwner);
	void acceptJoin(Xmpp::Peer *group, const QString &applicant);
	void rejectJoin(Xmpp::Peer *group, const QString &applicant);

private:
	// Nothing without a group or a session.
	void request(Xmpp::Peer *group, bool openChat,
		const std::function<void(Xmpp::XmppManager *session, const PeerName &group)> &send);

	BoxLayerHost *_boxes = nullptr;
	std::function<void(const PeerName &peer)> _openChat;
};
