#include "xmppmanager.h"

#include "core/logs.h"
#include "core/settings.h"
#include "smkeysstore.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmppkeybundlewrites.h"
#include "xmppkeypasscodechecker.h"
#include "xmppmessagefactory.h"
#include "xmppmessagestore.h"
#include "xmppcore/XcRosterManager.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmpphost.h"
#include "xmppslices.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace Xmpp {
namespace {

// The push device token of a Ketrova token login.
struct DeviceToken {
	QMutex mutex;
	QString value;
};

DeviceToken &deviceToken() {
	static DeviceToken *value = new DeviceToken();
	return *value;
}

// The stores announce their changes and wants on their own objects; the session repeats the peer
// store's and the server record's signals as its own (the views connect here) and answers the
// message store.
void connectStores(XmppManager *manager) {
	const auto peers = peerData();
	const auto direct = Qt::DirectConnection;
	QObject::connect(peers, &Peers::peersLoaded, manager, &XmppManager::peersLoaded, direct);
	QObject::connect(peers, &Peers::peersUserUpdated, manager, &XmppManager::peersUserUpdated, direct);
	QObject::connect(peers, &Peers::peersUserAdded, manager, &XmppManager::peersUserAdded, direct);
	QObject::connect(peers, &Peers::peersGroupUpdated, manager, &XmppManager::peersGroupUpdated, direct);
	QObject::connect(peers, &Peers::peersGroupAdded, manager, &XmppManager::peersGroupAdded, direct);
	QObject::connect(peers, &Peers::peersPeerRemoved, manager, &XmppManager::peersPeerRemoved, direct);
	QObject::connect(peers, &Peers::peersGroupMembersRemoved, manager, &XmppManager::peersGroupMembersRemoved, direct);
	QObject::connect(peers, &Peers::peersContactsUpdated, manager, &XmppManager::peersContactsUpdated, direct);
	QObject::connect(peers, &Peers::peersGroupsUpdated, manager, &XmppManager::peersGroupsUpdated, direct);
	QObject::connect(peers, &Peers::peersSubscribedChannelsUpdated, manager,
		&XmppManager::peersSubscribedChannelsUpdated, direct);
	QObject::connect(peers, &Peers::peersChannelsUpdated, manager, &XmppManager::peersChannelsUpdated, direct);
	QObject::connect(peers, &Peers::peersChannelsAdded, manager, &XmppManager::peersChannelsAdded, direct);
	QObject::connect(peers, &Peers::peersChannelsRemoved, manager, &XmppManager::peersChannelsRemoved, direct);
	QObject::connect(peers, &Peers::peersSubscribedBotsUpdated, manager, &XmppManager::peersSubscribedBotsUpdated,
		direct);
	QObject::connect(peers, &Peers::peersBotsUpdated, manager, &XmppManager::peersBotsUpdated, direct);
	QObject::connect(peers, &Peers::peersBotsAdded, manager, &XmppManager::peersBotsAdded, direct);
	QObject::connect(peers, &Peers::peersBotsRemoved, manager, &XmppManager::peersBotsRemoved, direct);

	const auto messages = messageData();
	QObject::connect(messages, &Messages::sessionMessagesMissing, manager, &XmppManager::fetchSessionMessages, direct);
	QObject::connect(messages, &Messages::changedSessionsWanted, manager, &XmppManager::startFetch, direct);

	const auto record = server();
	QObject::connect(record, &Server::discoveryStarted, manager, &XmppManager::departmentsReset, direct);
	QObject::connect(record, &Server::connectStateChanged, manager, &XmppManager::setPexiConnectState, direct);
	QObject::connect(record, &Server::discoveryDone, manager, &XmppManager::serverDiscoverSucceed, direct);
	QObject::connect(record, &Server::discoveryFailed, manager, &XmppManager::serverDiscoverFailed, direct);
}

} // namespace

QString ketrovaDeviceToken() {
	QMutexLocker lock(&deviceToken().mutex);
	return deviceToken().value;
}

void setKetrovaDeviceToken(const QString &token) {
	QMutexLocker lock(&deviceToken().mutex);
	deviceToken().value = token;
}

QString mucroomJid(const QString &room, const QString &domain) {
	return room + QStringLiteral("@conference.") + domain;
}

XmppManager::XmppManager(QObject *parent) : QObject(parent) {
	qRegisterMetaType<Xmpp::Peer*>();
	qRegisterMetaType<Xmpp::User*>();
	qRegisterMetaType<Xmpp::Group*>();
	qRegisterMetaType<Xmpp::Message*>();
	qRegisterMetaType<Xmpp::XmppResult>();
	qRegisterMetaType<Xmpp::XmppAuthFailCode>();
	qRegisterMetaType<Xmpp::XmppStreamError>();
	qRegisterMetaType<QList<quint64>>();
	qRegisterMetaType<Xmpp::PeerRefs>();
	qRegisterMetaType<Xmpp::UserRefs>();
	qRegisterMetaType<Xmpp::MessageRefs>();
	qRegisterMetaType<QVector<Xmpp::SeqNo>>("QVector<Xmpp::SeqNo>");

	PEXI_LOG_INFO(QStringLiteral("xmpp working thread %1").arg(quintptr(QThread::currentThreadId())));
	_pexiConnectState = 0;
	_replySlices = new SliceQueue(this);

	const auto now = QDateTime::currentDateTime();
	const auto logger = new XcLogger(&client);
	logger->setLoggingType(XcLogger::FileLogging);
	logger->setMessageTypes(XcLogger::AnyMessage);
	logger->setLogFilePath(cWorkingDir() + QStringLiteral("DebugLogs/xmpp_%1_%2_%3_%4.txt")
		.arg(now.date().year()).arg(now.date().month()).arg(now.date().day()).arg(now.time().hour()));
	client.setLogger(logger);
	client.configuration().setStreamSecurityMode(XcConfiguration::TLSRequired);

	client.addExtension(&iqManager);
	client.addExtension(&presenceManager);
	client.addExtension(&messageManager);
	client.addExtension(&infoSyncManager);

	connect(&client, &XcClient::connected, this, &XmppManager::onXmppConnected);
	connect(&client, &XcClient::disconnected, this, &XmppManager::onXmppDisconnected);
	connect(&client, &XcClient::presenceReceived, this, &XmppManager::onXmppPresenceReceived);
	connect(&client, &XcClient::iqReceived, this, &XmppManager::onXmppIqReceived);
	connect(&client, &XcClient::error, this, &XmppManager::onXmppError);
	connect(&client, &XcClient::saslError, this, &XmppManager::onSaslError);
	connect(&client, &XcClient::sslErrors, this, &XmppManager::onSslErrors);
	auto &roster = client.rosterManager();
	connect(&roster, &XcRosterManager::presenceChanged, &_presence, &XmppContactPresence::onPresenceChanged);
	connect(&roster, &XcRosterManager::rosterReceived, this, &XmppManager::onRosterReceived);
	connect(&roster, &XcRosterManager::rosterFailed, this, &XmppManager::onRosterFailed);
	connect(&roster, &XcRosterManager::itemAdded, this, &XmppManager::onRosterAdded);
	connect(&roster, &XcRosterManager::itemChanged, this, &XmppManager::onRosterAdded);
	connect(&roster, &XcRosterManager::itemRemoved, &_presence, &XmppContactPresence::onRosterRemoved);
	connect(&messageManager, &XmppMessageManager::messageReceived, &_receiver, &XmppReceiver::onXmppMessageReceived);
	connect(this, &XmppManager::fetchAllBotInfoResult, this, &XmppManager::onAllBotInfoFetched);
	connect(this, &XmppManager::allSyncFetched, this, &XmppManager::onAllSyncFetched);
	connect(this, &XmppManager::friendBundleQueried, this, &XmppManager::onFriendKeysQueried);
	connect(this, &XmppManager::mucroomBundleQueried, this, &XmppManager::onMucroomKeysQueried);
	connect(this, &XmppManager::peerBundleKeyQueried, this, &XmppManager::onPeerBundleKeysQueried);
	connect(&_keys, &XmppKeyBundles::ownKeysReady, this, &XmppManager::afterQueryMyKeyBundleOnLogin);
	// Without its own keys the sign-in cannot go on (the account database is opened with them).
	connect(&_keys, &XmppKeyBundles::ownKeysUnavailable, this, [this] {
		if (signingIn()) {
			abandonLogin("lng_login_keys_failed");
		}
	});
	connect(this, &XmppManager::groupAttentionMsgsSetByPresence, this, &XmppManager::onGroupAttentionMsgsSet);
	connect(this, &XmppManager::groupTopMsgsConfrimByPresence, this, &XmppManager::onGroupTopMsgsConfrim);

	messageManager.setOwner(this);
	iqManager.setOwner(this);
	presenceManager.setOwner(this);
	infoSyncManager.setup(this, &client);

	connectStores(this);
}

XmppManager::~XmppManager() = default;

int XmppManager::xmppConnectState() const {
	switch (client.state()) {
	case XcClient::DisconnectedState: return 0;
	case XcClient::ConnectingState: return 1;
	default: return 2;
	}
}

int XmppManager::pexiConnectState() const {
	return _pexiConnectState;
}

void XmppManager::setPexiConnectState(int state) {
	_pexiConnectState = state;
	emit pexiConnectStateChanged();
}

QString XmppManager::accessToken() const {
	return _accessToken;
}

void XmppManager::setAccessToken(const QString &token) {
	_accessToken = token;
}

QString XmppManager::user() const {
	return const_cast<XcClient&>(client).configuration().user();
}

void XmppManager::onXmppPresenceReceived(const XcPresence &) {
}

void XmppManager::onXmppIqReceived(const XcIq &) {
}

void XmppManager::onFriendKeysQueried(bool result, QString friendName) {
	if (!result) {
		PEXI_LOG_INFO(QStringLiteral("XmppManager::onFriendKeysQueried failed"));
	}
	emit peerBundleKeyQueried(result, friendName);
}

void XmppManager::onMucroomKeysQueried(bool result, QString mucroomName) {
	if (!result) {
		PEXI_LOG_INFO(QStringLiteral("XmppManager::onMucroomKeysQueried failed"));
	}
	emit peerBundleKeyQueried(result, mucroomName);
}

void XmppManager::onPeerBundleKeysQueried(bool result, QString peer) {
	const auto requests = takeDeferredRequests(peer);
	for (const auto request : requests) {
		if (!request) {
			continue;
		}
		if (request->kind == DeferredRequest::History) {
			if (result) {
				sendHistoryMsgRequest(request->sessionId, request->first, int(request->second));
			} else {
				// The page is not asked for: the chat may ask again, which queries the keys again.
				endHistoryPull(peerNameFromSessionId(request->sessionId));
			}
		} else if (result && request->kind == DeferredRequest::ChatMessages) {
			sendChatMsgRequest(request->sessionId, request->first, request->second);
		}
	}
	qDeleteAll(requests);
}

// Process-wide functions.

XmppManager *xmppManager() {
	static XmppManager *manager = [] {
		auto result = new XmppManager();
		if (const auto app = QCoreApplication::instance(); app && result->thread() != app->thread()) {
			result->moveToThread(app->thread());
		}
		result->pushManager().connectPeerSignals();
		return result;
	}();
	return manager;
}

void createXmppManager() {
	const auto manager = xmppManager();
	server();
	manager->fetchServerConfig();
}

void reset() {
	xmppManager()->clearPendingRequests();
	KeyBundleWrites::drop();
	peerData()->clear();
	messageData()->clear();
	setSelf(QString());
	SMKeysStore::instance().reset();
	PEXI_LOG_INFO(QStringLiteral("reset data done."));
}

void invalidLoginToken() {
	PEXI_LOG_INFO(QStringLiteral("login token invalid."));
}

void addCloudWelcomeMessage() {
	const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Text));
	if (!factory) {
		return;
	}
	factory->setContent(uiText(QStringLiteral("lng_welcome_pexi_cloud")));
	factory->setWith(self());
	const auto message = factory->create();
	if (!message) {
		return;
	}
	message->setReadState(Message::Read);
	message->setDir(Message::Recv);
	message->setState(Message::Success);
	message->setSecurity(true);
	message->setBurnType(Message::BurnNever);
	const auto peer = message->with();
	messageData()->cacheMessage(peer, message);
	messageData()->addMessage(peer, message);
	emit xmppManager()->newMessageReceived(message);
}

QString channelJid(const QString &channel, const QString &domain) {
	return channel + QStringLiteral("@channel.") + domain;
}

QString botJid(const QString &bot, const QString &domain) {
	return bot + QStringLiteral("@bot.") + domain;
}

QString componentJid(const QString &name, const QString &domain) {
	return name + QLatin1Char('.') + domain;
}

QString requestErrorText(int code) {
	switch (code) {
	case -2: return uiText(QStringLiteral("lng_pexi_error_server_tiemout"));
	case -1: return uiText(QStringLiteral("lng_pexi_error_server_error"));
	default: return uiText(QStringLiteral("lng_pexi_error_server_unknow"));
	}
}

// The frame.

QString XmppManager::handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	const auto id = iq->id();
	// A first send that failed is still recorded and resent: the caller gets its id all the same.
	if (iqManager.iqRequest(iq, handler, timeout, tries) || iqManager.isPending(id)) {
		return id;
	}
	return QString();
}

QString XmppManager::handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	const auto id = handOver(iq, handler, timeout, tries);
	if (id.isEmpty()) {
		delete iq;
	}
	return id;
}

bool XmppManager::sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries) {
	return iqManager.iqRequest(iq, handler, timeout, retries);
}

QString XmppManager::sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries) {
	const auto id = iq->id().isEmpty() ? generateUuid() : iq->id();
	iq->setId(id);
	return iqManager.iqRequest(iq, handler, timeout, retries) ? id : QString();
}

// Every family is refused at once while offline, also those that could wait in the request
// manager: such a request is answered only after all its tries (a minute and more), and a switch
// or setter sent without a handler would never tell the view whose change was lost.
bool XmppManager::connectedFor(const char *failureText) const {
	if (xmppConnectState() == 2) {
		return true;
	}
	if (failureText) {
		PEXI_LOG_WARN(QString::fromUtf8(failureText));
	}
	return false;
}

} // namespace Xmpp
