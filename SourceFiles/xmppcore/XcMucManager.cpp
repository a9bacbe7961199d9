/*
 * Tracks chat rooms by JID and turns client traffic into their state and signals. The manager
 * takes administration and owner IQs and routes results to the room they came from, while messages
 * and presences reach a room directly through the client's signals. A room counts as joined once
 * its own occupant JID is among the participants, so join() only sends a presence and the server's
 * echo completes it. Permissions are edited in a fixed order: requestPermissions(),
 * permissionsReceived(), then setPermissions(), which compares with the fetched list.
 */
#include "XcMucManager.h"

#include "XcClient.h"
#include "XcConstants.h"
#include "XcDiscoveryIq.h"
#include "XcDiscoveryManager.h"
#include "XcMucIq.h"
#include "XcUtils.h"

#include <QMap>
#include <QSet>

class XcMucManagerPrivate {
public:
	QMap<QString, XcMucRoom*> rooms;
};

XcMucManager::XcMucManager() : d(std::make_unique<XcMucManagerPrivate>()) {
}

XcMucManager::~XcMucManager() = default;

XcMucRoom *XcMucManager::addRoom(const QString &roomJid) {
	// Asking twice for one JID gives the same room, without a second roomAdded().
	if (const auto room = d->rooms.value(roomJid)) {
		return room;
	}
	// The room's constructor calls into the client at once, so the manager must have been given
	// one before. The manager is the parent and deletes the rooms that are left.
	const auto room = new XcMucRoom(client(), roomJid, this);
	d->rooms.insert(roomJid, room);
	connect(room, &QObject::destroyed, this, &XcMucManager::_q_roomDestroyed);
	emit roomAdded(room);
	return room;
}

QList<XcMucRoom*> XcMucManager::rooms() const {
	return d->rooms.values();
}

QStringList XcMucManager::discoveryFeatures() const {
	return { ns_muc, ns_muc_admin, ns_muc_owner, ns_muc_user, ns_conference };
}

void XcMucManager::setClient(XcClient *client) {
	XcClientExtension::setClient(client);
	const auto check = connect(client, &XcClient::messageReceived, this, &XcMucManager::_q_messageReceived);
	Q_ASSERT(check);
	Q_UNUSED(check);
}

// Refused without a DOM tree; taken ones are read from it.
bool XcMucManager::handleStanza(const XcNode &element) {
	// The kind is checked on the node first, because domElement() builds a DOM tree of the whole
	// element.
	if (element.tagName() != QLatin1String("iq")
			|| (!XcMucAdminIq::isMucAdminIq(element) && !XcMucOwnerIq::isMucOwnerIq(element))) {
		return false;
	}
	return handleStanza(element.domElement());
}

bool XcMucManager::handleStanza(const QDomElement &element) {
	if (element.tagName() != QLatin1String("iq")) {
		return false;
	}
	if (XcMucAdminIq::isMucAdminIq(element)) {
		XcMucAdminIq iq;
		iq.parse(element);
		const auto room = d->rooms.value(iq.from());
		// Only a Result reaches the room, but the stanza is reported as handled either way.
		if (room && iq.type() == XcIq::Result) {
			room->takePermissionsReply(iq.id(), iq.items());
		}
		return true;
	} else if (XcMucOwnerIq::isMucOwnerIq(element)) {
		XcMucOwnerIq iq;
		iq.parse(element);
		const auto room = d->rooms.value(iq.from());
		if (room && iq.type() == XcIq::Result && !iq.form().isNull()) {
			emit room->configurationReceived(iq.form());
		}
		return true;
	}
	return false;
}

void XcMucManager::_q_messageReceived(const XcMessage &message) {
	if (message.type() != XcMessage::Normal || message.mucInvitationJid().isEmpty()) {
		return;
	}
	const auto room = d->rooms.value(message.mucInvitationJid());
	// A room that was added but not joined still announces the invitation; only a joined one keeps
	// it quiet.
	if (!room || !room->isJoined()) {
		emit invitationReceived(message.mucInvitationJid(), message.from(), message.mucInvitationReason());
	}
}

void XcMucManager::_q_roomDestroyed(QObject *object) {
	for (auto i = d->rooms.begin(); i != d->rooms.end(); ++i) {
		// By the time destroyed() is emitted the XcMucRoom part is gone, so the pointer is only
		// compared, never used. The erase invalidates the iterator, hence the break.
		if (i.value() == object) {
			d->rooms.erase(i);
			break;
		}
	}
}

class XcMucRoomPrivate {
public:
	XcClient *client = nullptr;
	XcDiscoveryManager *discoveryManager = nullptr;
	XcMucRoom::Actions allowedActions = XcMucRoom::NoAction;
	QString jid;
	QString name;
	// Keyed by occupant JID, room/nick. The presence stored is the latest one received.
	QMap<QString, XcPresence> participants;
	QString password;
	// The affiliations fetched by requestPermissions(), keyed by user JID; setPermissions() uses
	// them as its baseline.
	QMap<QString, XcMucItem> permissions;
	// Ids of the list requests that are still unanswered.
	QSet<QString> permissionsQueue;
	QString nickName;
	QString subject;
};

XcMucRoom::XcMucRoom(XcClient *client, const QString &jid, QObject *parent)
: QObject(parent)
, d(std::make_unique<XcMucRoomPrivate>()) {
	d->client = client;
	d->jid = jid;
	d->discoveryManager = client->findExtension<XcDiscoveryManager>();
	bool check = true;
	check &= bool(connect(client, &XcClient::disconnected, this, &XcMucRoom::_q_disconnected));
	check &= bool(connect(client, &XcClient::messageReceived, this, &XcMucRoom::_q_messageReceived));
	check &= bool(connect(client, &XcClient::presenceReceived, this, &XcMucRoom::_q_presenceReceived));
	if (d->discoveryManager) {
		check &= bool(connect(d->discoveryManager, &XcDiscoveryManager::infoReceived, this, &XcMucRoom::_q_discoveryInfoReceived));
	}
	// Emitting joined() or left() thus also notifies the isJoined property; no other code needs
	// to.
	check &= bool(connect(this, &XcMucRoom::joined, this, &XcMucRoom::isJoinedChanged));
	check &= bool(connect(this, &XcMucRoom::left, this, &XcMucRoom::isJoinedChanged));
	Q_ASSERT(check);
	Q_UNUSED(check);
}

XcMucRoom::~XcMucRoom() = default;

QString XcMucRoom::ownJid() const {
	// With room "a@b" and nickname "x" this is "a@b/x", the key under which the user's own
	// presence is filed.
	return d->jid + QLatin1Char('/') + d->nickName;
}

XcMucRoom::Actions XcMucRoom::allowedActions() const { return d->allowedActions; }
bool XcMucRoom::isJoined() const { return d->participants.contains(ownJid()); }
QString XcMucRoom::jid() const { return d->jid; }
QString XcMucRoom::name() const { return d->name; }
QString XcMucRoom::nickName() const { return d->nickName; }
QStringList XcMucRoom::participants() const { return d->participants.keys(); }
QString XcMucRoom::password() const { return d->password; }
void XcMucRoom::setPassword(const QString &password) { d->password = password; }
QString XcMucRoom::subject() const { return d->subject; }

QString XcMucRoom::participantFullJid(const QString &jid) const {
	const auto i = d->participants.constFind(jid);
	return (i == d->participants.cend()) ? QString() : i->mucItem().jid();
}

XcPresence XcMucRoom::participantPresence(const QString &jid) const {
	const auto i = d->participants.constFind(jid);
	if (i != d->participants.cend()) {
		return *i;
	}
	XcPresence presence(XcPresence::Unavailable);
	presence.setFrom(jid);
	return presence;
}

void XcMucRoom::setNickName(const QString &nickName) {
	if (nickName == d->nickName) {
		return;
	}
	// While joined, the new nickname is only requested. Storing it here would change ownJid()
	// before the server agrees, and isJoined() would turn false; _q_presenceReceived() stores it
	// once confirmed.
	if (isJoined()) {
		auto presence = d->client->clientPresence();
		presence.setTo(d->jid + QLatin1Char('/') + nickName);
		presence.setType(XcPresence::Available);
		d->client->sendPacket(presence);
	} else {
		d->nickName = nickName;
		emit nickNameChanged(nickName);
	}
}

void XcMucRoom::setSubject(const QString &subject) {
	// The stored subject is left alone: it changes when the room sends a message with a subject.
	XcMessage message;
	message.setTo(d->jid);
	message.setType(XcMessage::GroupChat);
	message.setSubject(subject);
	d->client->sendPacket(message);
}

bool XcMucRoom::join() {
	// Without a nickname there is no occupant JID to address. A true result means only that the
	// presence was sent; joined() tells of success.
	if (isJoined() || d->nickName.isEmpty()) {
		return false;
	}
	auto presence = d->client->clientPresence();
	presence.setTo(ownJid());
	presence.setType(XcPresence::Available);
	presence.setMucPassword(d->password);
	presence.setMucSupported(true);
	return d->client->sendPacket(presence);
}

bool XcMucRoom::leave(const QString &message) {
	XcPresence presence(XcPresence::Unavailable);
	// The participants stay until the room's unavailable presence for this JID arrives, and left()
	// is emitted then.
	presence.setTo(ownJid());
	presence.setStatus(message);
	return d->client->sendPacket(presence);
}

bool XcMucRoom::sendMessage(const QString &text) {
	XcMessage message;
	message.setTo(d->jid);
	message.setType(XcMessage::GroupChat);
	message.setBody(text);
	return d->client->sendPacket(message);
}

bool XcMucRoom::sendInvitation(const QString &jid, const QString &reason) {
	XcMessage message;
	message.setTo(jid);
	message.setType(XcMessage::Normal);
	message.setMucInvitationJid(d->jid);
	message.setMucInvitationReason(reason);
	return d->client->sendPacket(message);
}

bool XcMucRoom::ban(const QString &jid, const QString &reason) {
	// A ban sets an affiliation, which belongs to the user's account and not to one connection, so
	// a JID with a resource is refused.
	if (!resourceOfJid(jid).isEmpty()) {
		qWarning("XcMucRoom::ban expects a bare JID");
		return false;
	}
	XcMucItem item;
	item.setAffiliation(XcMucItem::OutcastAffiliation);
	item.setJid(jid);
	item.setReason(reason);
	XcMucAdminIq iq;
	iq.setType(XcIq::Set);
	iq.setTo(d->jid);
	iq.setItems({ item });
	return d->client->sendPacket(iq);
}

bool XcMucRoom::kick(const QString &jid, const QString &reason) {
	XcMucItem item;
	// Takes an occupant JID, unlike ban(): for "a@b/x" the nick is "x". Taking the role away
	// removes the occupant but leaves the affiliation.
	item.setNick(resourceOfJid(jid));
	item.setRole(XcMucItem::NoRole);
	item.setReason(reason);
	XcMucAdminIq iq;
	iq.setType(XcIq::Set);
	iq.setTo(d->jid);
	iq.setItems({ item });
	return d->client->sendPacket(iq);
}

bool XcMucRoom::requestConfiguration() {
	XcMucOwnerIq iq;
	iq.setTo(d->jid);
	return d->client->sendPacket(iq);
}

bool XcMucRoom::setConfiguration(const XcDataForm &form) {
	XcMucOwnerIq iq;
	iq.setType(XcIq::Set);
	iq.setTo(d->jid);
	iq.setForm(form);
	return d->client->sendPacket(iq);
}

bool XcMucRoom::requestPermissions() {
	d->permissions.clear();
	// Late replies to an earlier request no longer match an id and are ignored.
	d->permissionsQueue.clear();
	// One IQ is sent for each affiliation, so a full list needs four replies.
	const XcMucItem::Affiliation affiliations[] = {
		XcMucItem::OwnerAffiliation,
		XcMucItem::AdminAffiliation,
		XcMucItem::MemberAffiliation,
		XcMucItem::OutcastAffiliation,
	};
	for (const auto affiliation : affiliations) {
		XcMucItem item;
		item.setAffiliation(affiliation);
		XcMucAdminIq iq;
		iq.setTo(d->jid);
		iq.setItems({ item });
		if (!d->client->sendPacket(iq)) {
			return false;
		}
		d->permissionsQueue.insert(iq.id());
	}
	return true;
}

bool XcMucRoom::takePermissionsReply(const QString &id, const QList<XcMucItem> &items) {
	if (!d->permissionsQueue.remove(id)) {
		return false;
	}
	for (const auto &item : items) {
		// The first entry for a JID wins if it turns up in several lists.
		if (!d->permissions.contains(item.jid())) {
			d->permissions.insert(item.jid(), item);
		}
	}
	// The lists are reported together: with four requests out, the first three replies only add to
	// the map and the fourth emits.
	if (d->permissionsQueue.isEmpty()) {
		emit permissionsReceived(d->permissions.values());
	}
	return true;
}

bool XcMucRoom::setPermissions(const QList<XcMucItem> &permissions) {
	QList<XcMucItem> items;
	for (const auto &wanted : permissions) {
		// An unknown JID gives a default item, whose affiliation is unspecified, and so counts as
		// changed. With A owner and B member stored, and A owner and C admin wanted, A is skipped,
		// C is sent as admin, and B remains for the loop below.
		const auto stored = d->permissions.value(wanted.jid());
		if (stored.affiliation() != wanted.affiliation()) {
			items.append(wanted);
		}
		d->permissions.remove(wanted.jid());
	}
	// Whoever was fetched but is not in the wanted list loses the affiliation.
	for (auto i = d->permissions.cbegin(); i != d->permissions.cend(); ++i) {
		XcMucItem item;
		item.setAffiliation(XcMucItem::NoAffiliation);
		item.setJid(i.key());
		items.append(item);
	}
	// The baseline is used up, so the next edit needs a new requestPermissions(); without it,
	// removed users would go unnoticed.
	d->permissions.clear();
	// False also means that nothing differed and no packet was sent.
	if (items.isEmpty()) {
		return false;
	}
	XcMucAdminIq iq;
	iq.setType(XcIq::Set);
	iq.setTo(d->jid);
	iq.setItems(items);
	return d->client->sendPacket(iq);
}

void XcMucRoom::setAllowedActions(Actions actions) {
	if (actions != d->allowedActions) {
		d->allowedActions = actions;
		emit allowedActionsChanged(actions);
	}
}

void XcMucRoom::removeAllParticipants() {
	// The loop runs over a copy of the keys, since entries are removed on the way. Each signal
	// comes before its removal, so a handler can still look up the participant.
	const auto jids = d->participants.keys();
	for (const auto &jid : jids) {
		emit participantRemoved(jid);
		d->participants.remove(jid);
	}
	emit participantsChanged();
}

void XcMucRoom::_q_disconnected() {
	// Must be read before the participants are cleared, because isJoined() looks in that map.
	const auto wasJoined = isJoined();
	removeAllParticipants();
	setAllowedActions(NoAction);
	if (wasJoined) {
		emit left();
	}
}

void XcMucRoom::_q_discoveryInfoReceived(const XcDiscoveryIq &iq) {
	if (iq.from() != d->jid) {
		return;
	}
	QString name;
	for (const auto &identity : iq.identities()) {
		if (identity.category() == QLatin1String("conference")) {
			name = identity.name();
			break;
		}
	}
	if (name != d->name) {
		d->name = name;
		emit nameChanged(name);
	}
}

void XcMucRoom::_q_messageReceived(const XcMessage &message) {
	if (bareJidOf(message.from()) != d->jid) {
		return;
	}
	if (!message.subject().isEmpty()) {
		d->subject = message.subject();
		emit subjectChanged(d->subject);
	}
	emit messageReceived(message);
}

void XcMucRoom::_q_presenceReceived(const XcPresence &presence) {
	const auto from = presence.from();
	// When this connection's own presence comes in, the current one is passed on to the room,
	// which keeps the occupant's status there in step.
	if (isJoined() && from == d->client->configuration().jid()) {
		auto own = d->client->clientPresence();
		own.setTo(ownJid());
		d->client->sendPacket(own);
	}
	if (bareJidOf(from) != d->jid) {
		return;
	}
	switch (presence.type()) {
	case XcPresence::Available: {
		// Has to be determined before the insert, which would make every sender look known.
		const auto added = !d->participants.contains(from);
		d->participants.insert(from, presence);
		if (from == ownJid()) {
			// Built anew from each own presence, so rights that were taken away disappear. An
			// admin without the moderator role gets 4 | 1 = 5; an owner who is a moderator gets 2
			// | 4 | 1 | 8 = 15.
			Actions actions = NoAction;
			const auto item = presence.mucItem();
			if (item.role() == XcMucItem::ModeratorRole) {
				actions |= (KickAction | SubjectAction);
			}
			if (item.affiliation() == XcMucItem::OwnerAffiliation) {
				actions |= (ConfigurationAction | PermissionsAction | SubjectAction);
			} else if (item.affiliation() == XcMucItem::AdminAffiliation) {
				actions |= (PermissionsAction | SubjectAction);
			}
			setAllowedActions(actions);
		}
		if (added) {
			emit participantAdded(from);
			emit participantsChanged();
			if (from == ownJid()) {
				if (d->discoveryManager) {
					d->discoveryManager->requestInfo(d->jid);
				}
				emit joined();
			}
		} else {
			emit participantChanged(from);
		}
	} break;
	case XcPresence::Unavailable:
		if (d->participants.contains(from)) {
			// Stored for a moment so that handlers of participantRemoved() find the unavailable
			// presence with its status, not the last available one.
			d->participants.insert(from, presence);
			emit participantRemoved(from);
			d->participants.remove(from);
			emit participantsChanged();
			if (from == ownJid()) {
				const auto item = presence.mucItem();
				// An unavailable presence naming a different nick is a rename, not a departure:
				// the other participants and the allowed actions stay, and left() is not emitted.
				if (!item.nick().isEmpty() && item.nick() != d->nickName) {
					d->nickName = item.nick();
					emit nickNameChanged(d->nickName);
					break;
				}
				// Status code 307 marks a kick. The signal goes out before the cleanup, so
				// handlers still see the other participants.
				if (presence.mucStatusCodes().contains(307)) {
					emit kicked(item.actor(), item.reason());
				}
				removeAllParticipants();
				setAllowedActions(NoAction);
				emit left();
			}
		}
		break;
	case XcPresence::Error:
		if (presence.isMucSupported()) {
			emit error(presence.error());
			emit left();
		}
		break;
	default:
		break;
	}
}
