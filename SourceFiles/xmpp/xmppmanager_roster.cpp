// Roster, presence, disconnection and the bot sync that ends the start-of-session synchronisation;
// property setters and contact presence; the service requests this layer needs itself.

#include "xmppmanager.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/syncpayloads.h"
#include "smkeysstore.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppdeployment.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppservices.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Xmpp {
namespace {

constexpr auto kJoinAllAttempts = 3;

QString text(const char *key) {
	return uiText(QLatin1String(key));
}

class JoinGroupPresence final : public XcPresence {
public:
	JoinGroupPresence(const QString &roomJid, const QString &nick, const QString &since)
	: XcPresence(XcPresence::Available) {
		setTo(roomJid + QLatin1Char('/') + nick);
		XcElement history;
		history.setTagName(QStringLiteral("history"));
		history.setAttribute(QStringLiteral("since"), since);
		XcElement x;
		x.setTagName(QStringLiteral("x"));
		x.setAttribute(QStringLiteral("xmlns"), standardNamespace(QStringLiteral("/protocol/muc")));
		x.appendChild(history);
		setExtensions({ x });
	}
};

} // namespace

// Roster and presence.

void XmppManager::onRosterReceived() {
	if (client.rosterManager().isRosterReceived()) {
		PEXI_LOG_INFO(QStringLiteral("roster received"));
		allSyncWithVersion();
	}
}

void XmppManager::onRosterRemoved(const QString &bareJid) {
	PEXI_LOG_INFO(QStringLiteral("contact removed."));
	const auto id = userFromJid(bareJid);
	if (id.isEmpty()) {
		return;
	}
	messageData()->removeMessages(id, QStringList());
	peerData()->removeContact(id, false);
}

void XmppManager::onPresenceChanged(const QString &bareJid, const QString &) {
	const auto id = userFromJid(bareJid);
	if (bareJid.isEmpty() || id.isEmpty()) {
		return;
	}
	const auto user = peerData()->user(id);
	if (!user || id == self()) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("contact status update"));
	emit peersUserUpdated(user);
}

void XmppManager::onXmppDisconnected() {
	PEXI_LOG_INFO(QStringLiteral("xmpp disconnected"));
	messageManager.pauseTracking();
	iqManager.pauseTracking();
	presenceManager.pauseTracking();
	if (!_accessToken.isNull()) {
		setAccessToken(QString());
	}
	emit connectionChanged();
}

// The bot sync and the steps after the whole synchronisation.

void XmppManager::onAllSyncFetched() {
	protobuf::AllBotsInfoSyncRequest request;
	if (!isSyncVersionsOutdated(self() + QLatin1Char('@') + server()->xmppDomain)) {
		for (const auto &bot : peerData()->subscribedBotVersions()) {
			auto entry = request.add_mybot();
			entry->set_versioncode(bot->versioncode);
			entry->set_inner_id(protobuf::utf8(bot->botId));
		}
	}
	const auto iq = new SyncAllBotsInfo();
	iq->setEleName(SyncAllBotsInfo::eleName());
	iq->setXlns(SyncAllBotsInfo::xlns());
	iq->setReq(QString::fromLatin1(protobuf::serializeToBase64(request)));
	_fetchAllBotsId = iq->id();
	_fetchAllBotsPending = true;
	iqManager.iqRequest(iq, ownedHandler(this, &XmppManager::onFetchAllBotInfo), 30, 3);
}

void XmppManager::onFetchAllBotInfo(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<SyncAllBotsInfo*>(stanza);
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("fetch all bot info failed! resultIq null"));
		return;
	}
	const auto id = iq->id();
	if (result == XmppResultFailed) {
		PEXI_LOG_WARN(QStringLiteral("%1 fetch all bot failed(%2)").arg(id).arg(int(result)));
		emit fetchAllBotInfoResult(id, -1, text("lng_pexi_error_server_error"));
		return;
	}
	if (result == XmppResultTimeout) {
		PEXI_LOG_WARN(QStringLiteral("%1 fetch all bot failed timeout(%2)").arg(id).arg(int(result)));
		emit fetchAllBotInfoResult(id, -2, text("lng_pexi_error_server_tiemout"));
		return;
	}
	protobuf::AllBotsInfoSyncResponse response;
	protobuf::parsePayloadText(iq->result().toLatin1(), response);
	if (!response.has_result()) {
		PEXI_LOG_ERROR(QStringLiteral(" fetch all bot failed !res.has_result()"));
		emit fetchAllBotInfoResult(id, -1, text("lng_pexi_error_server_error"));
		return;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_ERROR(QStringLiteral(" fetch all bot failed."));
		emit fetchAllBotInfoResult(id, int(response.result().return_code()),
			QString::fromStdString(response.result().description()));
		return;
	}
	const auto store = [&](const protobuf::BotInfo &info) {
		Bot bot(QString::fromStdString(info.inner_id()));
		bot.setSaving(false);
		bot.parse(info);
		peerData()->addOrUpdateBot(&bot, true);
		return bot.name();
	};
	for (const auto &info : response.addbots()) {
		const auto botId = store(info);
		peerData()->addSubscribedBot(botId, true);
		emit peersSubscribedBotsAdded(botId);
	}
	for (const auto &info : response.updatebots()) {
		store(info);
	}
	for (const auto &botId : response.deletebots()) {
		const auto name = QString::fromStdString(botId);
		peerData()->removeSubscribedBot(name, true);
		emit peersSubscribedBotsRemoved(name);
	}
	emit fetchAllBotInfoResult(id, 0, QString());
}

void XmppManager::onAllBotInfoFetched(QString requestId, int, QString) {
	if (!_fetchAllBotsPending || requestId != _fetchAllBotsId) {
		return;
	}
	SMKeysStore::instance().clearPendingQueries();
	emit peersContactsFetched();
	emit peersGroupsFetched();
	onlineTime = QDateTime::currentDateTime();
	queryPexiCloudCapacity();
	fetchChangedSession();
	const auto record = server();
	if (record->functionInfo.videoMcuOpenMcu && !record->mcuHost.isEmpty()) {
		sessionServices().initSipUserAgent(self(), record->mcuHost, record->mcuPort);
	}
	if (record->functionInfo.videoMcuThree) {
		sessionServices().initConferenceEngine();
	}
	_fetchAllBotsId = QString();
	_fetchAllBotsPending = false;
}

// Online and contact presence.

bool XmppManager::online() {
	client.sendPacket(XcPresence(XcPresence::Available));
	PEXI_LOG_INFO(QStringLiteral("online."));
	setPexiConnectState(PexiStateOnline);
	emit xmppOnline();
	return true;
}

bool XmppManager::isContactOnline(const QString &user) {
	if (!peerData()->isContact(user)) {
		return false;
	}
	const auto presences = client.rosterManager().allPresences(user + QLatin1Char('@') + server()->xmppDomain);
	for (const auto &presence : presences) {
		if (presence.type() == XcPresence::Available) {
			return true;
		}
	}
	return false;
}

QPair<int, QString> XmppManager::contactOnlineState(const QString &user) {
	const auto unavailable = qMakePair(0, text("lng_user_online_unavailable"));
	if (!peerData()->isContact(user)) {
		return unavailable;
	}
	auto result = unavailable;
	const auto presences = client.rosterManager().allPresences(user + QLatin1Char('@') + server()->xmppDomain);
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

// Property setters.

bool XmppManager::setGroupRemoteDestroyAllowed(const PeerName &group, bool on) {
	return sendIq(new GroupRemoteDestroyIq(group, on), XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setGroupPublic(const PeerName &group, bool on) {
	return sendIq(new GroupPublicSwitchIq(group, on), XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setGroupPexiIdSearchable(const PeerName &group, bool on) {
	return sendIq(new GroupPexiIdSearchableIq(group, on), XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setPeerPushState(const PeerName &peer, bool on) {
	const auto domain = server()->xmppDomain;
	const auto address = isUserId(peer) ? peer + QLatin1Char('@') + domain : mucroomJid(peer, domain);
	const auto iq = new SetPushState(address, on);
	iq->setType(XcIq::Set);
	return sendIq(iq, XmppResultHandlerPtr(), 10, 3);
}

bool XmppManager::setScreenshotPunish(const PeerName &peer, bool on) {
	if (isUserId(peer)) {
		if (peer != self()) {
			return false;
		}
		const auto iq = new SetUserPublic();
		iq->setEleName(SetUserPublic::eleName());
		iq->setXlns(SetUserPublic::xlns());
		iq->setType(XcIq::Set);
		iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestScreenshotPunish(on)));
		return sendIq(iq, XmppResultHandlerPtr(), 10, 3);
	}
	const auto iq = new GroupPropertySetMessage(peer, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestScreenshotPunish(peer, on)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setGroupVoiceOnlyMode(const PeerName &group, bool on) {
	const auto iq = new GroupPropertySetMessage(group, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestOnlyAudio(group, on)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setGroupMembersMutedMode(const PeerName &group, bool on) {
	const auto iq = new GroupPropertySetMessage(group, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestOnlyOwnerVoice(group, on)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setGroupName(const PeerName &group, const QString &name) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("setGroupName failed! xmpp disconnect"));
		return false;
	}
	const auto iq = new GroupPropertySetMessage(group);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestSubject(group, name)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppManager::setPexiID(const PeerName &peer, const QString &id) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("setPexiID failed! xmpp disconnect"));
		return false;
	}
	if (isUserId(peer)) {
		if (peer != self()) {
			return false;
		}
		const auto iq = new PexiIDSetMessage();
		iq->setEleName(PexiIDSetMessage::eleName());
		iq->setXlns(PexiIDSetMessage::xlns());
		iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestPexiId(id)));
		return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
	}
	const auto iq = new GroupPexiIDSetMessage(peer);
	iq->setEleName(GroupPexiIDSetMessage::eleName());
	iq->setXlns(GroupPexiIDSetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestPexiId(peer, id)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

// Service requests this layer needs. Their full forms, with result handling where the views need
// it, belong to the service requests of the session manager.

void XmppManager::updateMsgStatusFromServer(int status, Message *message) {
	if (!message) {
		return;
	}
	message->setLocalUpdateTime(quint64(QDateTime::currentMSecsSinceEpoch()));
	switch (status) {
	case protobuf::Sended:
		message->setState(Message::Success);
		if (message->dir() == Message::Send) {
			message->setReadState(Message::Sent);
		}
		break;
	case protobuf::Received:
		message->setState(Message::Success);
		if (message->dir() == Message::Send && message->passedReadState(Message::peerReceived)) {
			message->setReadState(Message::peerReceived);
		}
		break;
	case protobuf::Readed:
	case protobuf::AllReaded:
		message->setState(Message::Success);
		if (message->dir() == Message::Send) {
			const auto state = message->chatType() == Message::GroupChat ? Message::groupAllRead : Message::peerRead;
			if (message->passedReadState(state)) {
				message->setReadState(state);
			}
		} else {
			message->setReadState(Message::Read);
		}
		break;
	case protobuf::SomeReaded:
		if (message->dir() == Message::Send && message->passedReadState(Message::groupSomeoneRead)) {
			message->setReadState(Message::groupSomeoneRead);
		}
		break;
	case protobuf::Destroyed:
	case protobuf::AllDestroyed:
		if (message->dir() == Message::Send) {
			const auto state = message->chatType() == Message::GroupChat ? Message::groupAllBurnt : Message::peerDestroyed;
			if (message->passedReadState(state)) {
				message->setReadState(state);
			}
		}
		break;
	case protobuf::SomeDestroyed:
		if (message->dir() == Message::Send && message->passedReadState(Message::groupSomeoneBurnt)) {
			message->setReadState(Message::groupSomeoneBurnt);
		}
		break;
	case protobuf::Confirmed:
		message->setState(Message::Success);
		break;
	default:
		break;
	}
}

void XmppManager::clearPeerMsgsBeforeSeqno(const PeerName &peerName, SeqNo seqNo) {
	const auto peer = peerData()->peer(peerName);
	if (!peer) {
		PEXI_LOG_ERROR(QStringLiteral("no any valid peer named, src messages to be removed"));
		return;
	}
	const auto anchor = messageData()->messageBySeqNo(peerName, seqNo);
	if (!anchor) {
		return;
	}
	QStringList ids;
	QSet<QString> seen;
	auto id = anchor->prev();
	while (!id.isEmpty() && !seen.contains(id)) {
		seen.insert(id);
		ids.append(id);
		id = messageData()->storedPrev(id);
	}
	if (!ids.isEmpty()) {
		emit deleteLocalMsgReceived(peerName, ids);
		messageData()->removeMessages(peerName, ids);
	}
}

bool XmppManager::joinGroupRoom(const QString &group, const QDateTime &since) {
	const auto presence = new JoinGroupPresence(mucroomJid(group, server()->xmppDomain), self(),
		since.isValid() ? since.toUTC().toString(Qt::ISODate) : QString());
	presenceManager.sendPresence(presence, XmppResultHandlerPtr(), 10, 6);
	return true;
}

bool XmppManager::joinAllGroups() {
	_joinAllAttempts = 0;
	return iqManager.iqRequest(new joinAllGroupIq(), ownedHandler(this, &XmppManager::onAllGroupsJoined), 60, 3);
}

void XmppManager::onAllGroupsJoined(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<joinAllGroupIq*>(stanza);
	if (iq && iq->joined()) {
		return;
	}
	// Asked again while no reply says the rooms were joined, a bounded number of times.
	if (++_joinAllAttempts >= kJoinAllAttempts) {
		PEXI_LOG_WARN(QStringLiteral("join all groups failed(%1)").arg(int(result)));
		return;
	}
	iqManager.iqRequest(new joinAllGroupIq(), ownedHandler(this, &XmppManager::onAllGroupsJoined), 60, 3);
}

QString XmppManager::fetchGroupApplicationRecords() {
	return QString();
}

QString XmppManager::queryPexiCloudCapacity() {
	return QString();
}

QString XmppManager::searchUsers(const QString &) {
	return QString();
}

QString XmppManager::registerPush() {
	return QString();
}

QString XmppManager::unregisterPush() {
	return QString();
}

bool XmppManager::acceptSubscription(const QString &user, const QString &reason, bool subscribeBack) {
	const auto jid = user + QLatin1Char('@') + server()->xmppDomain;
	auto &roster = client.rosterManager();
	if (!roster.acceptSubscription(jid, reason)) {
		return false;
	}
	removePendingSubscription(user, true);
	if (subscribeBack) {
		roster.subscribe(jid, reason);
	}
	return true;
}

void XmppManager::addPendingSubscription(const QString &user, const QString &text) {
	pendingSubscriptions.insert(user, text);
	emit userAndGroupInform();
}

void XmppManager::removePendingSubscription(const QString &user, bool inform) {
	pendingSubscriptions.remove(user);
	if (inform) {
		emit userAndGroupInform();
	}
}

void XmppManager::removeGroupApplication(const QVariantMap &applications) {
	for (auto it = applications.cbegin(); it != applications.cend(); ++it) {
		auto found = pendingGroupApplications.find(it.key());
		if (found == pendingGroupApplications.end()) {
			continue;
		}
		found->remove(it.value().toString());
		if (found->isEmpty()) {
			pendingGroupApplications.erase(found);
		}
		emit userAndGroupInform();
	}
}

void XmppManager::dropGroupApplications(const QString &group) {
	pendingGroupApplications.remove(group);
}

void XmppManager::onGroupAttentionMsgsSet(QString, QList<quint64>, bool) {
}

void XmppManager::onGroupTopMsgsConfrim(QString, QList<quint64>) {
}

} // namespace Xmpp
