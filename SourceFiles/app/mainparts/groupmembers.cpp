/*
 * Sends changes to a group's members as session requests and then tidies the window. All but
 * invite go through request, which finds the session, runs the caller's lambda and hides the box.
 * The outcome of the call is not looked at, so these steps follow even if the server later
 * refuses.
 */
#include "app/mainparts/groupmembers.h"

#include "model/shellhost.h"

#include "records/xmpppeer.h"
#include "xmpp/xmppmanager.h"

#include <utility>

GroupMembers::GroupMembers(BoxLayerHost *boxes, std::function<void(const PeerName &peer)> openChat)
: _boxes(boxes)
, _openChat(std::move(openChat)) {
}

// Runs send before returning, so callers' lambdas may capture their arguments by reference. The
// group must stay valid past hideBox, as its name is read again for openChat.
void GroupMembers::request(Xmpp::Peer *group, bool openChat,
		const std::function<void(Xmpp::XmppManager *session, const PeerName &group)> &send) {
	const auto session = Xmpp::xmppManager();
	if (!group || !session) {
		return;
	}
	send(session, group->name());
	if (_boxes) {
		_boxes->hideBox();
	}
	if (openChat && _openChat) {
		_openChat(group->name());
	}
}

// Bypasses request: an invite leaves the box and the open chat as they are, and a peer that is not
// a group is ignored.
void GroupMembers::invite(Xmpp::Peer *group, const QStringList &users) {
	const auto session = Xmpp::xmppManager();
	if (group && group->isGroup() && session) {
		session->inviteGroupMembers(group->name(), users);
	}
}

void GroupMembers::kick(Xmpp::Peer *group, const QString &member) {
	request(group, true, [&](Xmpp::XmppManager *session, const PeerName &id) {
		session->kickGroupMembers(id, { member }, nullptr);
	});
}

void GroupMembers::setManagers(Xmpp::Peer *group, const QStringList &managers) {
	request(group, true, [&](Xmpp::XmppManager *session, const PeerName &id) {
		session->setGroupManagers(id, managers);
	});
}

// Passes false, so the box is hidden but the group's chat is not opened.
void GroupMembers::transferOwner(Xmpp::Peer *group, const QString &newOwner) {
	request(group, false, [&](Xmpp::XmppManager *session, const PeerName &id) {
		session->transferGroupOwner(id, newOwner, nullptr);
	});
}

void GroupMembers::acceptJoin(Xmpp::Peer *group, const QString &applicant) {
	request(group, true, [&](Xmpp::XmppManager *session, const PeerName &id) {
		// The session takes a list of group and applicant pairs; one applicant makes a list of
		// one.
		session->acceptGroupJoin({ { id, applicant } }, nullptr);
	});
}

void GroupMembers::rejectJoin(Xmpp::Peer *group, const QString &applicant) {
	request(group, true, [&](Xmpp::XmppManager *session, const PeerName &id) {
		session->rejectGroupJoin({ { id, applicant } }, nullptr);
	});
}
