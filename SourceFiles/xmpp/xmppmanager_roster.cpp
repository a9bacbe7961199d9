// Roster, presence, disconnection and the bot sync that ends the start-of-session synchronisation;
// property setters and contact presence; the service requests this layer needs itself.

#include "xmppmanager.h"

#include "core/logs.h"
#include "storage/localdb.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/syncpayloads.h"
#include "smkeysstore.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppbot.h"
#include "xmppdeployment.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppslices.h"
#include "xmppserver.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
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

// The bot sync's answer, a slice at a time: the records of the added and updated bots, each slice
// in one write; then the added bots listed as subscribed, a slice at a time, and the dropped ones
// taken off, the list written once (sealed on a worker: a hundred thousand ids held the window a
// tenth of a second); then each told, and the end of the sync. Bot by bot, the whole list was
// rebuilt, serialised and written for every bot added: a hundred thousand held the window for minutes.
class BotSyncApply {
public:
	// Made on a worker thread: nothing of the session is read here.
	BotSyncApply(QPointer<XmppManager> manager, QString id, protobuf::AllBotsInfoSyncResponse response)
	: _manager(std::move(manager))
	, _id(std::move(id))
	, _response(std::move(response)) {
	}

	bool apply(const Slice &slice) {
		if (!_manager) {
			return true;
		}
		if (!_started) {
			_started = true;
			_self = self();
			if (!_response.has_result()) {
				PEXI_LOG_ERROR(QStringLiteral(" fetch all bot failed !res.has_result()"));
				emit _manager->fetchAllBotInfoResult(_id, -1, text("lng_pexi_error_server_error"));
				return true;
			}
			if (_response.result().return_code() != 0) {
				PEXI_LOG_ERROR(QStringLiteral(" fetch all bot failed."));
				emit _manager->fetchAllBotInfoResult(_id, int(_response.result().return_code()),
					QString::fromStdString(_response.result().description()));
				return true;
			}
		} else if (self() != _self) {
			return true; // signed out meanwhile: nothing of it belongs to who is signed in now
		}
		const auto peers = peerData();
		const auto added = _response.addbots_size();
		const auto records = added + _response.updatebots_size();
		if (_index < records) {
			Local::DB::Batch batch;
			do {
				const auto &info = (_index < added) ? _response.addbots(_index) : _response.updatebots(_index - added);
				Bot bot(QString::fromStdString(info.inner_id()));
				bot.setSaving(false);
				bot.parse(info);
				peers->addOrUpdateBot(&bot, true);
				++_index;
			} while (_index < records && !slice.over());
			if (!batch.commit()) {
				PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: storing the synced bots failed"));
			}
			if (_index < records || slice.over()) {
				return false;
			}
		}
		if (_listing < added) {
			// Listed a slice at a time, in memory; the list is written once, below.
			QStringList subscribed;
			do {
				subscribed.append(QString::fromStdString(_response.addbots(_listing).inner_id()));
				++_listing;
			} while (_listing < added && !slice.over());
			_subscribed.append(peers->listSubscribedBots(subscribed));
			if (_listing < added) {
				return false;
			}
		}
		if (!_listed) {
			_listed = true;
			QStringList dropped;
			dropped.reserve(_response.deletebots_size());
			for (const auto &id : _response.deletebots()) {
				dropped.append(QString::fromStdString(id));
			}
			const auto removed = peers->unlistSubscribedBots(dropped);
			if (!_subscribed.isEmpty() || !removed.isEmpty()) {
				peers->saveSubscribedBots(true);
			}
			_dropped = dropped;
			if (slice.over()) {
				return false;
			}
		}
		while (_told < _subscribed.size() + _dropped.size()) {
			if (_told < _subscribed.size()) {
				emit _manager->peersSubscribedBotsAdded(_subscribed.at(_told));
			} else {
				emit _manager->peersSubscribedBotsRemoved(_dropped.at(_told - _subscribed.size()));
			}
			++_told;
			if (_told < _subscribed.size() + _dropped.size() && slice.over()) {
				return false;
			}
		}
		emit _manager->fetchAllBotInfoResult(_id, 0, QString());
		return true;
	}

private:
	QPointer<XmppManager> _manager;
	const QString _id;
	const protobuf::AllBotsInfoSyncResponse _response;
	bool _started = false;
	QString _self;
	int _index = 0; // of the records stored
	int _listing = 0; // of the added bots listed
	bool _listed = false;
	QStringList _subscribed;
	QStringList _dropped;
	int _told = 0;
};

} // namespace

// Roster and presence.

void XmppManager::onRosterReceived() {
	if (client.rosterManager().isRosterReceived()) {
		PEXI_LOG_INFO(QStringLiteral("roster received"));
		allSyncWithVersion();
	}
}

// Only the fetch asks for the roster: without one it would wait for it for good.
void XmppManager::onRosterFailed() {
	PEXI_LOG_ERROR(QStringLiteral("the roster request was answered without a roster"));
	if (!_fetchRunning) {
		return;
	}
	if (fetchFailureEndsSignIn()) {
		abandonLogin("lng_login_sync_failed");
	} else {
		fetchFailedWhileChatsShown(QStringLiteral("roster"));
	}
	endFetch(false);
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
	if (bareJid.isEmpty() || id.isEmpty() || id == self() || _presencesChangedSet.contains(id)) {
		return;
	}
	if (!peerData()->user(id)) {
		return;
	}
	_presencesChangedSet.insert(id);
	_presencesChanged.append(id);
	if (_presencesChanged.size() == 1) {
		QMetaObject::invokeMethod(this, [this] { tellPresencesChanged(); }, Qt::QueuedConnection);
	}
}

void XmppManager::tellPresencesChanged() {
	if (_presencesChanged.isEmpty()) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("contact status updates: %1").arg(_presencesChanged.size()));
	// Told a slice a turn: presences of many contacts (each screen looks its row up and repaints).
	const Slice slice;
	auto told = 0;
	while (told < _presencesChanged.size()) {
		const auto id = _presencesChanged.at(told++);
		_presencesChangedSet.remove(id);
		if (const auto user = peerData()->user(id)) {
			emit peersUserUpdated(user);
		}
		if (slice.over()) {
			break;
		}
	}
	_presencesChanged.erase(_presencesChanged.begin(), _presencesChanged.begin() + told);
	if (!_presencesChanged.isEmpty()) {
		QMetaObject::invokeMethod(this, [this] { tellPresencesChanged(); }, Qt::QueuedConnection);
	}
}

void XmppManager::onXmppDisconnected() {
	PEXI_LOG_INFO(QStringLiteral("xmpp disconnected"));
	messageManager.pauseTracking();
	iqManager.pauseTracking();
	presenceManager.pauseTracking();
	// The chain of this connection is cut: the next connection fetches afresh, and the changed-chat
	// request whose answer went with the connection is not sent again on it, where it would fetch
	// and apply the whole list a second time.
	if (_fetchRunning && !_fetchSessionsId.isEmpty()) {
		iqManager.clearIqTask(_fetchSessionsId);
	}
	forgetFetch();
	// Nothing is pulled again against a dead connection: the next one's sign-in pulls every stretch.
	forgetOpenPullRetries();
	// The loaded messages stay in memory: the views hold them across a reconnection, and an
	// emptied table would leave those dangling or loaded a second time.
	if (!_accessToken.isNull()) {
		setAccessToken(QString());
	}
	emit connectionChanged();
}

// The bot sync and the steps after the whole synchronisation.

void XmppManager::onAllSyncFetched() {
	protobuf::AllBotsInfoSyncRequest request;
	// After a repair that lost records, every bot comes again as to a new store.
	const auto again = std::exchange(_botsAgain, false);
	if (!again && !isSyncVersionsOutdated(self() + QLatin1Char('@') + server()->xmppDomain)) {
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
	// Parsed on a worker thread and applied a slice at a time: a hundred thousand bots are megabytes.
	const QPointer<XmppManager> manager(this);
	const auto payload = iq->result();
	_replySlices->addRead<std::shared_ptr<BotSyncApply>>([manager, id, payload] {
		protobuf::AllBotsInfoSyncResponse response;
		protobuf::parsePayloadText(payload.toLatin1(), response);
		return std::make_shared<BotSyncApply>(manager, id, std::move(response));
	}, [](std::shared_ptr<BotSyncApply> &job, const Slice &slice) {
		return job->apply(slice);
	});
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
		emit sipServerKnown(self(), record->mcuHost, record->mcuPort);
	}
	if (record->functionInfo.videoMcuThree) {
		emit conferenceServerKnown();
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

} // namespace Xmpp
