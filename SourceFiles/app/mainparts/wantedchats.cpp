#include "app/mainparts/wantedchats.h"

#include "model/shellhost.h"
#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "model/history.h"
#include "model/appregistry.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "xmpp/xmppmanager.h"

#include <QDateTime>
#include <QDebug>

namespace {

PeerName wantedContact() {
	return cToPhoneNumber().isEmpty() ? PeerName() : QStringLiteral("u") + cToPhoneNumber();
}

} // namespace

WantedChats::WantedChats(BoxLayerHost *boxes, Open open, Xmpp::XmppSessionEvents *events)
: _boxes(boxes)
, _open(std::move(open)) {
	if (events) {
		using E = Xmpp::XmppSessionEvents;
		QObject::connect(events, &E::newPeerAdded, &_lifetime, [this](const QString &id) { peerAdded(id); });
		QObject::connect(events, &E::peersGroupAdded, &_lifetime, [this](Xmpp::Group *group) { groupChanged(group); });
		QObject::connect(events, &E::peersGroupUpdated, &_lifetime, [this](Xmpp::Group *group) { groupChanged(group); });
	}
}

void WantedChats::online() {
	const auto peers = Xmpp::peerData();
	if (const auto wanted = wantedContact(); !wanted.isEmpty()) {
		if (peers->isContact(wanted)) {
			cSetToPhoneNumber(QString());
			open(wanted);
		} else if (_boxes) {
			// A friend request in the user's name goes only when the user agrees.
			_boxes->showBox(new ConfirmBox(lang(lng_public_add_friend) + QStringLiteral(": ") + cToPhoneNumber() + '?',
				[wanted](const QString &) {
					if (const auto session = Xmpp::xmppManager()) {
						session->autoSubscribeUser(wanted);
					}
				}, ConfirmBoxCallback()));
		}
	}
	if (const auto group = cToGroupName(); !group.isEmpty()) {
		if (peers->groups().contains(group)) {
			// Opened once: kept, every later change of the group would open it again.
			cSetToGroupName(QString());
			open(group);
		} else if (_boxes) {
			_boxes->showBox(new ConfirmBox(lang(lng_join_group_title) + QStringLiteral(": ") + group + '?',
				[group](const QString &) {
					if (const auto session = Xmpp::xmppManager()) {
						session->sendGroupJoinApplication(group, QString(), Xmpp::XmppResultHandlerPtr());
					}
				}, ConfirmBoxCallback(), lang(lng_join_group_submit_application)));
		}
	}
}

void WantedChats::peerAdded(const PeerName &name) {
	if (!name.isEmpty() && name == wantedContact()) {
		cSetToPhoneNumber(QString());
		open(name);
	}
}

bool WantedChats::groupUpdated(const PeerName &id) {
	if (cToGroupName().isEmpty()) {
		return false;
	}
	if (cToGroupName() == id) {
		cSetToGroupName(QString());
		open(id);
	}
	return true;
}

void WantedChats::groupChanged(Xmpp::Group *group) {
	if (!group) {
		return;
	}
	// The chat list, the top bar and the chat screen follow the change themselves.
	const auto id = group->name();
	qDebug().noquote() << QStringLiteral("group %1 updated, update ui").arg(id);
	if (!groupUpdated(id) && Xmpp::peerData()->isRecentlyCreatedGroup(id) && _open) {
		_open(id);
	}
}

void WantedChats::open(const PeerName &peer) {
	// At the top of the chat list, where the user looks for what the link opened.
	App::historyForPeer(peer)->setChatListOrder(QDateTime::currentDateTime());
	if (_open) {
		_open(peer);
	}
}
