// Contact presence: told to the screens once a turn per contact, and read for one contact; a contact
// the roster removed.

#include "xmppcontactpresence.h"

#include "core/logs.h"
#include "storage/localdb.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/syncpayloads.h"
#include "smkeysstore.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppbot.h"
#include "xmppdeployment.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppslices.h"
#include "xmppserver.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmpprequestframe.h"
#include "xmppslices.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmpphost.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <memory>

#include <utility>

namespace Xmpp {
namespace {

QString text(const char *key) {
	return uiText(QLatin1String(key));
}

} // namespace

// Forgets a contact the roster dropped: its messages first, then its record. An address that
// yields no user changes nothing.
void XmppContactPresence::onRosterRemoved(const QString &bareJid) {
	PEXI_LOG_INFO(QStringLiteral("contact removed."));
	const auto id = userFromJid(bareJid);
	if (id.isEmpty()) {
		return;
	}
	messageData()->removeMessages(id, QStringList());
	peerData()->removeContact(id, false);
}

// Only collects the contact; tellPresencesChanged tells the screens in a later turn. The set
// mirrors the list so that a repeated presence is found without walking the list.
void XmppContactPresence::onPresenceChanged(const QString &bareJid, const QString &) {
	const auto id = userFromJid(bareJid);
	if (bareJid.isEmpty() || id.isEmpty() || id == self() || _presencesChangedSet.contains(id)) {
		return;
	}
	if (!peerData()->user(id)) {
		return;
	}
	_presencesChangedSet.insert(id);
	_presencesChanged.append(id);
	// Just the append that makes the list non-empty queues a call. With three contacts in one
	// turn, the first queues it and the other two ride along; while a rest is waiting, the call
	// queued for that rest covers newcomers.
	if (_presencesChanged.size() == 1) {
		QMetaObject::invokeMethod(this, [this] { tellPresencesChanged(); }, Qt::QueuedConnection);
	}
}

void XmppContactPresence::tellPresencesChanged() {
	if (_presencesChanged.isEmpty()) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("contact status updates: %1").arg(_presencesChanged.size()));
	// Told a slice a turn: presences of many contacts (each screen looks its row up and repaints).
	const Slice slice;
	auto told = 0;
	while (told < _presencesChanged.size()) {
		const auto id = _presencesChanged.at(told++);
		// Taken out of the set before the signal, so that a change arriving while the screens
		// react is appended again and not lost as a duplicate.
		_presencesChangedSet.remove(id);
		// Looked up again, since the record may have gone between queueing and telling.
		if (const auto user = peerData()->user(id)) {
			emit events().peersUserUpdated(user);
		}
		// Tested after a contact was told, so each turn makes progress even when the slice is
		// already used up.
		if (slice.over()) {
			break;
		}
	}
	// Drops only the told front: with five waiting and two told, three stay and another turn is
	// queued for them.
	_presencesChanged.erase(_presencesChanged.begin(), _presencesChanged.begin() + told);
	if (!_presencesChanged.isEmpty()) {
		QMetaObject::invokeMethod(this, [this] { tellPresencesChanged(); }, Qt::QueuedConnection);
	}
}

bool XmppContactPresence::isContactOnline(const QString &user) {
	if (!peerData()->isContact(user)) {
		return false;
	}
	const auto presences = frame().client().rosterManager().allPresences(user + QLatin1Char('@') + server()->xmppDomain);
	for (const auto &presence : presences) {
		if (presence.type() == XcPresence::Available) {
			return true;
		}
	}
	return false;
}

// The number is 1 for online and 0 for not. An available presence whose key contains "desktop"
// decides at once; another available one is only remembered, as a desktop may still follow in the
// map.
QPair<int, QString> XmppContactPresence::contactOnlineState(const QString &user) {
	const auto unavailable = qMakePair(0, text("lng_user_online_unavailable"));
	if (!peerData()->isContact(user)) {
		return unavailable;
	}
	auto result = unavailable;
	const auto presences = frame().client().rosterManager().allPresences(user + QLatin1Char('@') + server()->xmppDomain);
	for (auto it = presences.cbegin(); it != presences.cend(); ++it) {
		if (it.value().type() != XcPresence::Available) {
			continue;
		}
		if (it.key().contains(QLatin1String("desktop"))) {
			return qMakePair(1, text("lng_user_online_available"));
		}
		result = qMakePair(1, text("lng_user_online_mobile_available"));
	}
	return result;
}

XmppContactPresence::XmppContactPresence(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
