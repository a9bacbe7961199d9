// The session: its construction, connection state and request frame, then login, stream and
// authentication failures and the completion of a login.
#include "xmppmanager.h"

#include "handler/xmppinfosyncmanager.h"
#include "xmppchannels.h"
#include "xmppcloudcategories.h"
#include "xmppcloudstorage.h"
#include "xmppconfigsync.h"
#include "xmppcontactpresence.h"
#include "xmppfetch.h"
#include "xmppgroupattention.h"
#include "xmppgrouppolls.h"
#include "xmppgroups.h"
#include "xmppiqmanager.h"
#include "xmppkeybundles.h"
#include "xmppmessagemanager.h"
#include "xmppmessagestatus.h"
#include "xmppmessaging.h"
#include "xmpppeersearch.h"
#include "xmpppresencemanager.h"
#include "xmppprofile.h"
#include "xmppreceiver.h"

#include "xmppcore/XcNetworkWatch.h"

#include "http/pexinetwork.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "smkeysstore.h"
#include "storage/dbupgrade.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmppaccounts.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmppiqgroupsearch.h"
#include "xmppiqsession.h"
#include "xmpphost.h"
#include "xmppkeybundlewrites.h"
#include "xmppiqvorin.h"
#include "xmppkeypasscodechecker.h"
#include "xmpprequestframe.h"
#include "xmppmessagefactory.h"
#include "xmppmessagestore.h"
#include "xmpppushtoken.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppservicesettings.h"
#include "xmppslices.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <utility>

namespace Xmpp {
namespace {

// How long a keep-alive may go unanswered before the connection counts as lost.
constexpr int kKeepAliveTimeoutSecs = 5;

// The stores announce their changes and wants on their own objects; the session repeats the peer
// store's and the server record's signals as its own (the views connect here) and answers the
// message store.
void connectStores(XmppManager *manager) {
	const auto peers = peerData();
	// A direct connection runs the receiver inside the emit, on the emitting thread. The session's
	// own signal has therefore gone out, and its direct receivers have finished, by the time the
	// store's call returns. A queued connection would let the store change again before the views
	// hear of the first change.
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
	// The receiver is the fetch part itself, so it must exist before this function runs; the
	// constructor calls connectStores as its last step.
	QObject::connect(messages, &Messages::sessionMessagesMissing, &manager->fetch(), &XmppFetch::fetchSessionMessages,
		direct);
	QObject::connect(messages, &Messages::changedSessionsWanted, manager, &XmppManager::startFetch, direct);

	const auto record = server();
	QObject::connect(record, &Server::discoveryStarted, manager, &XmppManager::departmentsReset, direct);
	// Server discovery moves the same connection state that login and catch-up move, through the
	// setter that also announces it.
	QObject::connect(record, &Server::connectStateChanged, manager, &XmppManager::setPexiConnectState, direct);
	QObject::connect(record, &Server::discoveryDone, manager, &XmppManager::serverDiscoverSucceed, direct);
	QObject::connect(record, &Server::discoveryFailed, manager, &XmppManager::serverDiscoverFailed, direct);
}

} // namespace

// The parts are handed references to one another: the frame to the IQ manager, the fetch to the
// keys, message status and cloud storage, the receiver to the fetch and sync. C++ initialises
// members in the order the class declares them, whatever the order of this list, so a member's
// declaration must stay below those of the parts it dereferences here. Moved above them, it would
// dereference a unique_ptr not yet constructed.
XmppManager::XmppManager(QObject *parent)
: XmppSessionEvents(parent)
, iqManager(std::make_unique<XmppIqManager>())
, messageManager(std::make_unique<XmppMessageManager>())
, presenceManager(std::make_unique<XmppPresenceManager>())
, _frame(std::make_unique<RequestFrame>(client, *iqManager))
, _polls(std::make_unique<XmppGroupPolls>(*this, *_frame))
, _attention(std::make_unique<XmppGroupAttention>(*this, *_frame))
, _categories(std::make_unique<XmppCloudCategories>(*this, *_frame))
, _channels(std::make_unique<XmppChannels>(*this, *_frame))
, _cloudStorage(std::make_unique<XmppCloudStorage>(*this, *_frame))
, _search(std::make_unique<XmppPeerSearch>(*this, *_frame))
, _profile(std::make_unique<XmppProfile>(*this, *_frame))
, _messageStatus(std::make_unique<XmppMessageStatus>(*this, *_frame))
, _groups(std::make_unique<XmppGroups>(*this, *_frame, *presenceManager, *_search))
, _keys(std::make_unique<XmppKeyBundles>(*this, *_frame))
, _messaging(std::make_unique<XmppMessaging>(*this, *_frame, *messageManager))
, _presence(std::make_unique<XmppContactPresence>(*this, *_frame))
, _fetch(std::make_unique<XmppFetch>(*this, *_frame, *this, *_keys, *_messageStatus, *_cloudStorage))
, _sync(std::make_unique<XmppConfigSync>(*this, *_frame, *_fetch, *_keys))
, _receiver(std::make_unique<XmppReceiver>(*this, *_frame, *_fetch, *_sync, *_keys, *_messageStatus, *_messaging))
, infoSyncManager(std::make_unique<XmppInfoSyncManager>(*this, *_groups, *_search, *_sync, *_fetch)) {
	// Queued connections copy their arguments through Qt's type system, so the types that signals
	// carry are registered before a signal can be emitted.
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
	// One queue is shared: the frame receives it here, and logout clears it so that no slice of an
	// old reply runs after the sign-out. Being a child of the manager, it is deleted with it.
	_replySlices = new SliceQueue(this);
	_frame->setReplySlices(_replySlices);

	const auto now = QDateTime::currentDateTime();
	// The path is worked out once, from the time the manager is built. The parts are not padded
	// with zeros: a start between nine and ten in the morning gives a name ending in _9.txt.
	const auto logger = new XcLogger(&client);
	logger->setLoggingType(XcLogger::FileLogging);
	logger->setMessageTypes(XcLogger::AnyMessage);
	logger->setLogFilePath(cWorkingDir() + QStringLiteral("DebugLogs/xmpp_%1_%2_%3_%4.txt")
		.arg(now.date().year()).arg(now.date().month()).arg(now.date().day()).arg(now.time().hour()));
	client.setLogger(logger);
	client.configuration().setStreamSecurityMode(XcConfiguration::TLSRequired);
	// A keep-alive the server does not answer within a few seconds means the path is gone: the
	// user learns it then, and the retries begin, not most of a minute later.
	client.configuration().setKeepAliveTimeout(kKeepAliveTimeoutSecs);
	// A link, address or route of this machine that changes may bring the server back (or take
	// it away): a pending retry goes out at once, a connection up is checked.
	connect(new XcNetworkWatch(this), &XcNetworkWatch::changed, &client, &XcClient::networkChanged);

	client.addExtension(iqManager.get());
	client.addExtension(presenceManager.get());
	client.addExtension(messageManager.get());
	client.addExtension(infoSyncManager.get());

	connect(&client, &XcClient::connected, this, &XmppManager::onXmppConnected);
	connect(&client, &XcClient::disconnected, this, &XmppManager::onXmppDisconnected);
	connect(&client, &XcClient::presenceReceived, this, &XmppManager::onXmppPresenceReceived);
	connect(&client, &XcClient::iqReceived, this, &XmppManager::onXmppIqReceived);
	connect(&client, &XcClient::error, this, &XmppManager::onXmppError);
	connect(&client, &XcClient::saslError, this, &XmppManager::onSaslError);
	connect(&client, &XcClient::sslErrors, this, &XmppManager::onSslErrors);
	auto &roster = client.rosterManager();
	connect(&roster, &XcRosterManager::presenceChanged, _presence.get(), &XmppContactPresence::onPresenceChanged);
	connect(&roster, &XcRosterManager::rosterReceived, this, &XmppManager::onRosterReceived);
	connect(&roster, &XcRosterManager::rosterFailed, _fetch.get(), &XmppFetch::rosterFailed);
	// An added and a changed roster entry are handled alike, so both signals lead to one slot.
	connect(&roster, &XcRosterManager::itemAdded, this, &XmppManager::onRosterAdded);
	connect(&roster, &XcRosterManager::itemChanged, this, &XmppManager::onRosterAdded);
	connect(&roster, &XcRosterManager::itemRemoved, _presence.get(), &XmppContactPresence::onRosterRemoved);
	connect(messageManager.get(), &XmppMessageManager::messageReceived, _receiver.get(), &XmppReceiver::onXmppMessageReceived);
	// What a received message sets off in the parts that own it, and what the catch-up hands the
	// message manager and the receiver; each at once, as a call would.
	const auto direct = Qt::DirectConnection;
	connect(messageManager.get(), &XmppMessageManager::statusFromServer, _messageStatus.get(),
		&XmppMessageStatus::updateMsgStatusFromServer, direct);
	// The receipt goes out with an empty result handler: nobody here waits to learn whether it was
	// sent.
	connect(messageManager.get(), &XmppMessageManager::deliveryReceiptOwed, this, [this](QString peer, QString id) {
		_messaging->userMessageRecv(peer, id, XmppResultHandlerPtr());
	}, direct);
	connect(messageManager.get(), &XmppMessageManager::messagesDestroyedByPeer, _messaging.get(),
		&XmppMessaging::messageDestroyed, direct);
	connect(messageManager.get(), &XmppMessageManager::chatDestroyedByPeer, _messaging.get(), &XmppMessaging::peerDestroyed,
		direct);
	connect(_fetch.get(), &XmppFetch::pulledPageArrived, messageManager.get(), &XmppMessageManager::startPulledSessionThread,
		direct);
	connect(_fetch.get(), &XmppFetch::serverReceiptDue, messageManager.get(), &XmppMessageManager::sendServerReceipt, direct);
	connect(_fetch.get(), &XmppFetch::chatCountedByServer, _receiver.get(), &XmppReceiver::countedByServer, direct);
	// These two links belong to the catch-up's chain: onRosterReceived asks for the all-sync, its
	// end brings onAllSyncFetched, which asks for the bots, and their result goes back to the
	// fetch part.
	connect(this, &XmppManager::fetchAllBotInfoResult, _fetch.get(), &XmppFetch::onAllBotInfoFetched);
	connect(this, &XmppManager::allSyncFetched, this, &XmppManager::onAllSyncFetched);
	// Friend and room key queries end in the same signal: both slots repeat their result as
	// peerBundleKeyQueried, so a listener that does not care for the kind of peer needs just that
	// one.
	connect(this, &XmppManager::friendBundleQueried, this, &XmppManager::onFriendKeysQueried);
	connect(this, &XmppManager::mucroomBundleQueried, this, &XmppManager::onMucroomKeysQueried);
	connect(this, &XmppManager::peerBundleKeyQueried, this, &XmppManager::onPeerBundleKeysQueried);
	// The answer to the queryMyKeyBundle call at the end of onXmppConnected comes back through
	// this signal or the next one, and the sign-in goes on or stops accordingly.
	connect(_keys.get(), &XmppKeyBundles::ownKeysReady, this, &XmppManager::afterQueryMyKeyBundleOnLogin);
	// Without its own keys the sign-in cannot go on (the account database is opened with them).
	connect(_keys.get(), &XmppKeyBundles::ownKeysUnavailable, this, [this] {
		// The guard matters because the signal can also come outside a sign-in; a session already
		// online is not taken down for it.
		if (signingIn()) {
			abandonLogin("lng_login_keys_failed");
		}
	});
	connect(this, &XmppManager::groupAttentionMsgsSetByPresence, this, &XmppManager::onGroupAttentionMsgsSet);
	connect(this, &XmppManager::groupTopMsgsConfrimByPresence, this, &XmppManager::onGroupTopMsgsConfrim);

	// The managers receive plain pointers to parts that the initialiser list has built by now.
	// They are given here, not in their constructors, because they are themselves created before
	// those parts.
	messageManager->setSession(this, _receiver.get(), _fetch.get());
	presenceManager->setSession(this, _fetch.get(), _sync.get());
	infoSyncManager->setup(&client);

	// Last, since the store signals call straight into the manager and its fetch part, which must
	// be fully wired by then.
	connectStores(this);
}

// Destroying a unique_ptr needs its complete type. The parts' headers are included in this file,
// so the destructor can be generated here even where a type is merely forward declared in the
// class header.
XmppManager::~XmppManager() = default;

int XmppManager::xmppConnectState() const {
	return _frame->xmppConnectState();
}

int XmppManager::pexiConnectState() const {
	return _frame->pexiConnectState();
}

void XmppManager::setPexiConnectState(int state) {
	_frame->setPexiConnectState(state);
	// The signal goes out even when the state is the one already set, so a listener must read the
	// state and must not take the signal as proof of a change. fetchAgainAfterRepair waits on it
	// in that way.
	emit pexiConnectStateChanged();
}

QString XmppManager::accessToken() const {
	return _accessToken;
}

void XmppManager::setAccessToken(const QString &token) {
	_accessToken = token;
}

QString XmppManager::user() const {
	return _frame->user();
}

void XmppManager::onXmppPresenceReceived(const XcPresence &) {
}

void XmppManager::onXmppIqReceived(const XcIq &) {
}

void XmppManager::onFriendKeysQueried(bool result, QString friendName) {
	if (!result) {
		PEXI_LOG_INFO(QStringLiteral("XmppManager::onFriendKeysQueried failed"));
	}
	// A failed query is passed on as well, with result false, so that those waiting for this
	// peer's keys are not left without an answer.
	emit peerBundleKeyQueried(result, friendName);
}

void XmppManager::onMucroomKeysQueried(bool result, QString mucroomName) {
	if (!result) {
		PEXI_LOG_INFO(QStringLiteral("XmppManager::onMucroomKeysQueried failed"));
	}
	emit peerBundleKeyQueried(result, mucroomName);
}

// What follows the changed chats at a sign-in: the own chat, going online, the receipts and keys
// owed, the groups; the catch-up's own steps among them are its calls, in the order they always ran.
void XmppManager::sessionListApplied(bool ownSession, const QString &requestId) {
	constexpr auto kAllVersions = ~quint64(0);
	_fetch->markSessionsApplied();
	const auto me = self();
	if (const auto own = peerData()->user(me)) {
		if (own->passcode()) {
			emit verifyPasscodeWhenFirstLogin();
			if (cSecurityMode()) {
				emit securityModeAllowed(false);
			}
		}
	}
	// Without an own chat in the list, the account may be missing from the peer store too. It is
	// then added as a Friend entry, so that there is a user to hang the welcome message on.
	if (!ownSession) {
		auto own = peerData()->user(user());
		if (!own) {
			User fresh(user());
			fresh.setType(User::Friend);
			own = peerData()->addOrUpdateUser(&fresh, true);
		}
		// Two cases lead to the welcome message: a chat with no last message, and one whose last
		// message id no longer leads to a stored message. addCloudWelcomeMessage itself refuses to
		// make a second one.
		if (own && (own->lastMessage().isEmpty() || !messageData()->message(own->lastMessage()))) {
			addCloudWelcomeMessage();
		}
	}
	// The fetch is closed before the state changes, because a repair put off by
	// fetchAgainAfterRepair is woken by that change and asks whether a fetch is running.
	_fetch->endFetchOf(requestId, true);
	setPexiConnectState(PexiStateSessionsFetched);
	// Presence is sent here, not at the connection, as writeLoginConfiguration turns the automatic
	// one off. The server therefore sees the user available after the changed chats have been
	// applied, and the owed receipts, keys and groups below follow it.
	online();
	_fetch->sendUnreadClearsAfterSignIn();
	_messaging->resumeOwedReceipts();
	_keys->fetchMissingKeys();
	syncGroupInfoWithVersion(QString(), kAllVersions);
	joinAllGroups();
	fetchGroupApplicationRecords();
	_fetch->pullOpenRanges();
}

void XmppManager::fetchAgainAfterRepair() {
	// The local chats are known once the sessions are fetched after the sign-in.
	if (pexiConnectState() < PexiStateSessionsFetched) {
		if (_fetchAgainAfterRepairWaits) {
			// One waiter is enough: further calls made before the sessions are fetched fold into
			// it, however many repairs asked.
			return;
		}
		_fetchAgainAfterRepairWaits = true;
		// The lambda has to disconnect itself, but its connection exists only after connect
		// returns. The shared pointer is captured first and filled by the assignment, so the
		// lambda finds the handle when it runs.
		const auto waiting = std::make_shared<QMetaObject::Connection>();
		*waiting = connect(this, &XmppManager::pexiConnectStateChanged, this, [this, waiting] {
			if (pexiConnectState() >= PexiStateSessionsFetched) {
				// Disconnected before the call below, since a fetch started there can change the
				// state again and would otherwise enter this lambda a second time. The flag is
				// cleared as well, so that a later repair can wait anew.
				disconnect(*waiting);
				_fetchAgainAfterRepairWaits = false;
				fetchAgainAfterRepair();
			}
		});
		return;
	}
	// A repair while signed in that lost records of the info database: the lists and peers come
	// again by the whole fetch (the sign-in's own fetch did that for a repair at the start).
	if (Local::DB::infoRecordsLost() && !_sync->lostRecordsSyncSent() && !_fetch->running()) {
		// The versions go first: with them kept, the fetch would ask just for what changed since,
		// and the lost records would not come again.
		forgetSyncVersions();
		_fetch->startFetch();
	}
	// Runs with or without the whole fetch above, as soon as the sessions are known.
	_fetch->pullNewestAgain();
}

// The catch-up's chain: the roster, then the all-sync, then the bots.

void XmppManager::onRosterReceived() {
	if (client.rosterManager().isRosterReceived()) {
		PEXI_LOG_INFO(QStringLiteral("roster received"));
		allSyncWithVersion();
	}
}

void XmppManager::onAllSyncFetched() {
	// After a repair that lost records, or with the account's sync versions outdated, every bot
	// comes again as to a new store.
	_fetch->fetchAllBots(_sync->takeBotsAgain() || isSyncVersionsOutdated(self() + QLatin1Char('@') + server()->xmppDomain));
}

// Process-wide functions.

XmppManager *xmppManager() {
	// The lambda runs once, even when several threads make the first call together; the others
	// wait for it. Code run inside it must not call xmppManager() on the same thread, as entering
	// a static's initialisation again is undefined behaviour, so the steps here work through
	// result.
	static XmppManager *manager = [] {
		auto result = new XmppManager();
		// A QObject belongs to the thread that made it, and its queued slots run there. When the
		// first caller is another thread, the manager is moved to the application's thread, whose
		// event loop serves it. Only an object without a parent can be moved, and this one has
		// none.
		if (const auto app = QCoreApplication::instance(); app && result->thread() != app->thread()) {
			result->moveToThread(app->thread());
		}
		result->pushManager().connectPeerSignals();
		// The manager lives to the process's end, its reading threads must not: one still reading
		// met Qt's and the libraries' teardown after the application object.
		qAddPostRoutine([] { xmppManager()->messageRequestManager().finish(); });
		return result;
	}();
	return manager;
}

XmppSessionEvents *sessionEvents() {
	// The manager derives from XmppSessionEvents, so code such as the key passcode checker can
	// connect to the session's signals without including the manager's header.
	return xmppManager();
}

QString queryKeyData(const QString &username) {
	return xmppManager()->queryVorinData(username);
}

void createXmppManager() {
	// The manager comes before the discovery: its constructor connects the server record's
	// signals, and a discovery started earlier could report its outcome to nobody.
	const auto manager = xmppManager();
	server();
	manager->fetchServerConfig();
}

void reset() {
	// Requests and key bundle writes still waiting are dropped before the stores are emptied; done
	// the other way round, a late one could put data of the old account into the cleared stores.
	xmppManager()->clearPendingRequests();
	KeyBundleWrites::drop();
	peerData()->clear();
	messageData()->clear();
	// The empty name has an effect later: onXmppConnected copies it to _lastSelf, and
	// afterQueryMyKeyBundleOnLogin then takes the path of a first sign-in, with the database
	// upgrade, and not that of a reconnection.
	setSelf(QString());
	SMKeysStore::instance().reset();
	PEXI_LOG_INFO(QStringLiteral("reset data done."));
}

void invalidLoginToken() {
	PEXI_LOG_INFO(QStringLiteral("login token invalid."));
}

void addCloudWelcomeMessage() {
	// Made once: a chat that lost its last message still holds it.
	if (messageData()->contains(cloudWelcomeId())) {
		return;
	}
	const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Text));
	if (!factory) {
		return;
	}
	factory->setContent(uiText(QStringLiteral("lng_welcome_pexi_cloud")));
	factory->setWith(self());
	factory->setUniqueId(cloudWelcomeId());
	const auto message = factory->create();
	if (!message) {
		return;
	}
	// The message is made on this machine and no server answer will settle its state, so it is
	// given the final values of a received and already read message by hand.
	message->setReadState(Message::Read);
	message->setDir(Message::Recv);
	message->setState(Message::Success);
	message->setSecurity(true);
	message->setBurnType(Message::BurnNever);
	const auto peer = message->with();
	// Stored before it is announced, so that a listener of newMessageReceived which looks the
	// message up finds it.
	messageData()->cacheMessage(peer, message);
	messageData()->addMessage(peer, message);
	emit xmppManager()->newMessageReceived(message);
}

} // namespace Xmpp

// Login, stream and authentication failures, and the completion of a login.

namespace Xmpp {
namespace {

const auto kPlatform = QStringLiteral("desktop.lnx");
// The mechanism also tells later which kind of sign-in is running: login() sets the first,
// passwordLogin() the second. onSaslError picks its text by it, and onXmppConnected touches the
// saved password for the second alone.
const auto kMechanismDesktop = QStringLiteral("NOLT-DESKTOP");
const auto kMechanismSignature = QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD");

// A password sign-in was asked for (the session manager is one per program): its caller applies the
// account's choice to keep the password; a connection the client makes again by itself keeps the
// choice already made.
bool PasswordSignIn = false;

QString text(const char *key) {
	return uiText(QLatin1String(key));
}

// Flags of the HTTP client: 2 for a server addressed by host name, 4 by a dotted IPv4 address.
int httpFlags(const QString &url) {
	return Server::isHostName(QUrl(url).host()) ? 2 : 4;
}

QString portSuffix(quint16 port) {
	// Zero means that no port is configured; the address then carries none and the scheme's
	// default applies. A port of 8443 gives ":8443".
	return port ? QStringLiteral(":%1").arg(port) : QString();
}

// The first IPv4 address of the host other than the loopback one; the loopback text when none.
QString localAddress() {
	for (const auto &address : QNetworkInterface::allAddresses()) {
		if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
			return address.toString();
		}
	}
	return QStringLiteral("127.0.0.1");
}

QString stringAt(const QJsonObject &object, const char *key) {
	// A missing key and a value that is not a JSON string both give an empty text, so callers test
	// just for emptiness. A number is not converted: a phone sent as 123 without quotes reads as
	// empty.
	return object.value(QLatin1String(key)).toString().trimmed();
}

// The server error record inside a SASL failure text: the JSON object from the first "{" to the
// last "}".
QJsonObject errorRecord(const QString &text, bool &found) {
	// For errorinfo={"errorcode":7} the braces stand at 10 and 24, so 15 characters from position
	// 10 are parsed. Taking the last closing brace keeps nested objects whole. Text between the
	// braces that is not valid JSON gives an empty object.
	const auto open = text.indexOf(QLatin1Char('{'));
	const auto close = text.lastIndexOf(QLatin1Char('}'));
	found = open >= 0 && close > open;
	if (!found) {
		return QJsonObject();
	}
	return QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8()).object();
}

} // namespace

void XmppManager::fetchServerConfig() {
	// A deployment file beside the program (a private or test deployment) sets the session's
	// namespaces, signature text and trusted authorities before the first request; main has read
	// it already unless this program has no such start.
	loadDeploymentBesideProgram();
	// The saved code wins over the host files. Of those, the one beside the program is tried
	// before the system one, and the first that yields a host ends the search. With none of them,
	// no discovery is started here.
	const auto code = Local::enterpriseName();
	if (!code.isEmpty()) {
		server()->discoverServer(code);
		return;
	}
	for (const auto &path : { cExeDir() + QStringLiteral("server_host"), QStringLiteral("/usr/bin/server_host") }) {
		PEXI_LOG_INFO(QStringLiteral("check discovery local host path:%1").arg(path));
		QFile file(path);
		if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
			continue;
		}
		PEXI_LOG_INFO(QStringLiteral("discovery local host exist"));
		// Just the first line counts, read up to 256 bytes and trimmed. An empty one does not end
		// the search: the loop goes on to the next path.
		const auto host = QString::fromUtf8(file.readLine(256).trimmed());
		file.close();
		PEXI_LOG_INFO(QStringLiteral("discovery local host exist, server:%1").arg(host));
		if (!host.isEmpty()) {
			server()->discoverServer(host);
			Local::setEnterpriseName(host, false);
			return;
		}
	}
}

void XmppManager::sendDesktopLoginRequest(const QMap<QString, QString> &form) {
	const auto record = server();
	const auto url = QStringLiteral("https://") + record->appSrvHost + portSuffix(record->appSrvPort)
		+ QStringLiteral("/app/desktopLogin");
	// The reply can arrive after the manager is gone; the guarded pointer is null then and the
	// callback does nothing.
	QPointer<XmppManager> guard(this);
	const auto reply = PexiNetWork::httpsGet(url, form, [guard](QNetworkReply *reply) {
		if (guard) {
			guard->desktopLoginRequestResult(reply);
		}
	}, httpFlags(url));
	// Without a reply object the result handler has nothing to be called with, so the failure is
	// announced here, with the code desktopLoginRequestResult uses for network errors other than
	// an unknown host.
	if (!reply) {
		emit desktopLoginRequest(131476, QString());
	}
}

void XmppManager::desktopLoginRequestResult(QNetworkReply *reply) {
	const auto error = int(reply->error());
	PEXI_LOG_INFO(QStringLiteral(" XmppManager::desktopLoginRequestResult error code: %1").arg(error));
	if (error != QNetworkReply::NoError) {
		emit desktopLoginRequest(error == QNetworkReply::HostNotFoundError ? 400001 : 131476, QString());
		return;
	}
	const auto object = QJsonDocument::fromJson(reply->readAll()).object();
	// A reply without return_code counts as a success, because the default is 0; the session id is
	// then looked for. Any other code goes to the listener unchanged, together with the server's
	// description.
	const auto code = object.value(QLatin1String("return_code")).toInt(0);
	if (code != 0) {
		emit desktopLoginRequest(code, object.value(QLatin1String("description")).toString());
		return;
	}
	const auto session = object.value(QLatin1String("sessionId"));
	if (session.isString()) {
		emit desktopLoginRequest(0, session.toString());
	}
}

bool XmppManager::tokenLogin(int type, const QString &token, const QString &resource) {
	PEXI_LOG_INFO(QStringLiteral("xmpp token login, type %1, resource %2").arg(type).arg(resource));
	// These arguments are turned down by the return value alone. The later refusals, an unknown
	// platform and a request that could not be made, also emit loginFailed, so a caller that shows
	// both must not expect a signal for each false.
	if (type != XmppAuthToken || token.isEmpty() || resource.isEmpty()) {
		return false;
	}
	const auto record = server();
	// The platform is copied now and travels with the callback, so the reply is read in the format
	// of the platform that was asked, even if the server record changes in the meantime.
	const auto platform = record->functionInfo.tokenLogin;
	QPointer<XmppManager> guard(this);
	const auto callback = [guard, platform, resource](QNetworkReply *reply) {
		if (guard) {
			guard->tokenPlatformResult(reply, platform, resource);
		}
	};
	const auto scheme = signOnScheme(platform);
	const auto tls = scheme == QLatin1String("https");
	QString url;
	QNetworkReply *reply = nullptr;
	if (platform == QLatin1String("quellmarkyunpingtai")) {
		url = QStringLiteral("%1://%2:%3/api/sso/user").arg(scheme, record->quellmarkHost).arg(record->quellmarkPort);
		PEXI_LOG_INFO(QStringLiteral("token login request %1").arg(url));
		// Encoded because the token may hold characters with a meaning of their own in a form
		// body: a+b= becomes a%2Bb%3D. Sent raw, the plus sign would be read as a space.
		const auto body = QStringLiteral("access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
		reply = PexiNetWork::httpRequest(0, tls, url, body, callback, httpFlags(url),
			{ { "client_ip", localAddress().toLatin1() } });
	} else if (platform == QLatin1String("pretoxapingtai")) {
		url = QStringLiteral("%1://%2/api/oauth/sso/").arg(scheme, record->pretoxaHost);
		PEXI_LOG_INFO(QStringLiteral("token login request %1").arg(url));
		reply = PexiNetWork::httpRequest(1, tls, url + QString::fromLatin1(QUrl::toPercentEncoding(token)), QString(),
			callback, httpFlags(url), {});
	} else if (platform == QLatin1String("ketrova")) {
		url = QStringLiteral("%1://%2:%3/WPKN_RHTTTS/cas/auth/authToken")
			.arg(scheme, record->ketrovaTokenHost).arg(record->ketrovaTokenPort);
		PEXI_LOG_INFO(QStringLiteral("token login request %1").arg(url));
		reply = PexiNetWork::httpRequest(1, tls, url, PexiNetWork::joinParams({ { QStringLiteral("token"), token } }),
			callback, httpFlags(url), {});
	} else {
		emit loginFailed(AuthFailTokenPlatformUnsupported, QString());
		PEXI_LOG_WARN(QStringLiteral("token login not support platform:%1").arg(platform));
		return false;
	}
	if (!reply) {
		emit loginFailed(AuthFailTokenPlatformRequest, QString());
		return false;
	}
	// True means that the request is on its way, not that the user is signed in.
	// tokenPlatformResult continues with a password login or emits loginFailed.
	return true;
}

void XmppManager::tokenPlatformResult(QNetworkReply *reply, const QString &platform, const QString &resource) {
	if (reply->error() != QNetworkReply::NoError) {
		emit loginFailed(AuthFailTokenPlatformRequest, QString());
		PEXI_LOG_WARN(QStringLiteral("request username and password failed, request error:%1 %2")
			.arg(int(reply->error())).arg(reply->errorString()));
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("request username and password result arrived"));
	const auto object = QJsonDocument::fromJson(reply->readAll()).object();
	QString phone, password, userId;
	if (platform == QLatin1String("quellmarkyunpingtai")) {
		phone = stringAt(object, "mobile");
		// When the usual field is empty, the number is taken from an attribute inside attrMap; if
		// that is missing too, the digit check below rejects the reply.
		if (phone.isEmpty()) {
			PEXI_LOG_INFO(QStringLiteral("request username and password, username is empty"));
			phone = stringAt(object.value(QLatin1String("attrMap")).toObject(), "EXT_CHAT");
		}
		password = stringAt(object, "password");
	} else if (platform == QLatin1String("pretoxapingtai")) {
		phone = stringAt(object, "phone");
		password = stringAt(object, "password");
	} else {
		// A level that is missing gives an empty object and not an error, so a reply of another
		// shape ends with three empty texts and fails the check below.
		const auto info = object.value(QLatin1String("props")).toObject().value(QLatin1String("user")).toObject()
			.value(QLatin1String("userBaseInfo")).toObject();
		userId = stringAt(info, "userId");
		phone = stringAt(info, "phoneNum");
		password = stringAt(info, "userPassword");
	}
	// The emptiness test is needed since all_of is true for an empty range. The comparison admits
	// only the digits 0 to 9, so a leading plus sign, spaces or digits of other scripts are
	// refused.
	const auto digitsOnly = !phone.isEmpty()
		&& std::all_of(phone.cbegin(), phone.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
	const auto ketrova = platform == QLatin1String("ketrova");
	if (!digitsOnly || password.isEmpty() || (ketrova && userId.isEmpty())) {
		emit loginFailed(AuthFailTokenPlatformRequest, QString());
		PEXI_LOG_WARN(QStringLiteral("request username and password failed, code:%1").arg(int(AuthFailTokenPlatformRequest)));
		return;
	}
	// Set before the login starts, because onXmppConnected registers for push on this platform.
	if (ketrova) {
		setKetrovaDeviceToken(userId);
	}
	// The account name is the number with a leading u: 123 signs in as u123. Reconnection stays
	// off for this attempt; onXmppConnected turns it on once the stream is up.
	passwordLogin(QStringLiteral("u") + phone, password, resource, false);
}

void XmppManager::writeLoginConfiguration(const QString &user, const QString &password, const QString &resource,
		bool autoReconnect, const QString &mechanism) {
	const auto record = server();
	const auto values = deployment();
	auto &config = client.configuration();
	config.setHost(record->xmppHost);
	config.setPort(record->xmppPort);
	config.setDomain(record->xmppDomain);
	config.setUser(user);
	config.setPassword(password);
	config.setResource(resource);
	config.setAutoReconnectionEnabled(autoReconnect);
	// The session sends its presence itself, in online(), and starts the catch-up when its keys
	// and database are ready. An automatic presence would show the user available before that.
	config.setSendInitialPresence(false);
	config.setSendRosterRequest(false);
	config.setAutoAcceptSubscriptions(false);
	// Set explicitly, so that a proxy chosen for the whole application does not apply to this
	// connection.
	config.setNetworkProxy(QNetworkProxy(QNetworkProxy::NoProxy));
	config.setStreamSecurityMode(XcConfiguration::TLSRequired);
	config.setUseSASLAuthentication(true);
	config.setSaslAuthMechanism(mechanism);
	config.setAppPlatform(kPlatform);
	config.setAppVersion(QString::fromLatin1(AppVersionStr));
	config.setSignatureKey(saslSignatureKey());
	// Certificate errors are never ignored; the deployment's authorities replace the system's.
	if (!values.trustedCertificates.isEmpty()) {
		config.setCaCertificates(values.trustedCertificates);
	}
	config.setIgnoreSslErrors(false);
	setResource(resource);
}

bool XmppManager::passwordLogin(const QString &user, const QString &password, const QString &resource,
		bool autoReconnect) {
	PEXI_LOG_INFO(QStringLiteral("xmpp password login ,resource %1").arg(resource));
	// Only null texts are refused here; an empty but non-null one passes, so a caller that needs
	// contents must check for them itself, as tokenPlatformResult does.
	if (user.isNull() || password.isNull() || resource.isNull()) {
		return false;
	}
	writeLoginConfiguration(user, password, resource, autoReconnect, kMechanismSignature);
	// Tells onXmppConnected that the next success comes from a sign-in the user asked for, so the
	// password is set anew and not merely renewed. Connecting again by itself does not pass
	// through here.
	PasswordSignIn = true;
	client.configuration().setLdapLogin(server()->functionInfo.ldap);
	// The state changes before the connection is tried, so that an error reported during the
	// attempt sets its own state afterwards and is not overwritten.
	setPexiConnectState(PexiStateLoggingIn);
	client.connectToServer(client.configuration(), XcPresence(XcPresence::Available));
	return true;
}

bool XmppManager::login(const QString &user, const QString &password, const QString &resource,
		const QString &sessionId, bool autoReconnect) {
	PEXI_LOG_INFO(QStringLiteral("xmpp login resource %1").arg(resource));
	// Unlike in passwordLogin, a null password is accepted: this mechanism is also given a session
	// id. PasswordSignIn is left alone, as no password is saved for it.
	if (user.isNull() || resource.isNull()) {
		return false;
	}
	writeLoginConfiguration(user, password, resource, autoReconnect, kMechanismDesktop);
	client.configuration().setSessionId(sessionId);
	setPexiConnectState(PexiStateLoggingIn);
	client.connectToServer(client.configuration(), XcPresence(XcPresence::Available));
	return true;
}

bool XmppManager::logout(bool force) {
	// Done first, while the session and its account are still in place.
	if (server()->functionInfo.tokenLogin == QLatin1String("ketrova")) {
		unregisterPush();
	}
	emit logoutSucceed();
	// A reply half applied stays so: its codes were not saved, so the next sign-in asks again. The
	// bundles not written yet are asked for again too.
	_replySlices->clear();
	_receiver->forgetWaiting();
	KeyBundleWrites::drop();
	_fetch->signedOut();
	_messaging->forgetWaitingReceipts();
	forgetSyncVersions();
	_sync->forgetPeerFetches();
	_keys->forgetWaitingKeyQueries();
	// A sign-in that was asked for but never completed must not make a later connection pass for
	// one.
	PasswordSignIn = false;
	// The waiting work above is dropped in either case. Only the disconnection depends on this
	// test: with no connection and no force, the state stays as it is and false is returned.
	if (xmppConnectState() != 0 || force) {
		// A signed-out session stays down: the errors of the closing stream must not bring back the
		// reconnecting state.
		client.configuration().setAutoReconnectionEnabled(false);
		setPexiConnectState(PexiStateOffline);
		client.disconnectFromServer();
		return true;
	}
	return false;
}

// Stream and authentication failures.

void XmppManager::onXmppError(XcClient::Error err, const QDomElement &nodeRecv) {
	// Whether the client will try again decides the state, which is why logout, abandonLogin and
	// the rejected credentials in onSaslError switch reconnection off before the stream closes.
	setPexiConnectState(client.configuration().autoReconnectionEnabled() ? PexiStateReconnecting : PexiStateOffline);
	PEXI_LOG_WARN(QStringLiteral("xmpp error: %1").arg(int(err)));
	if (err == XcClient::KeepAliveError) {
		PEXI_LOG_WARN(QStringLiteral("keep alive error"));
		emit loginFailed(AuthFailConnectionLost, QString());
	} else if (err == XcClient::XmppStreamError) {
		const auto condition = client.xmppStreamError();
		PEXI_LOG_WARN(QStringLiteral("xmpp stream error: %1").arg(condition));
		if (condition == XcStanza::Error::Conflict) {
			// The end-of-session record is the text of the third child element. If there are fewer
			// children, QDomElement yields null elements, whose text is empty, and no exception is
			// thrown.
			const auto third = nodeRecv.firstChildElement().nextSiblingElement().nextSiblingElement();
			protobuf::EndSessionInfo info;
			protobuf::parsePayloadText(third.text().trimmed().toLatin1(), info);
			// Kept in the member as well as emitted: the socket error that can follow the closing
			// stream reports the same text.
			errorText = QString::fromStdString(info.description());
			emit xmppStreamError(StreamErrorConflict, errorText);
		} else if (condition == XcStanza::Error::NotAuthorized) {
			errorText = text("lng_bad_password");
			emit loginFailed(AuthFailConnectionLost, errorText);
		} else {
			emit xmppStreamError(StreamErrorOther, QString());
		}
	} else if (err == XcClient::SocketError) {
		emit loginFailed(AuthFailConnectionLost, errorText);
		QPointer<XmppManager> guard(this);
		// The text lives on for half a second after a socket error, so that further errors of the
		// same closing stream still carry the reason. A connection lost much later then starts
		// without the old explanation.
		QTimer::singleShot(500, this, [guard] {
			if (guard) {
				guard->errorText.clear();
			}
		});
	}
}

void XmppManager::onSaslError(const QByteArray &error) {
	const auto failure = QString::fromUtf8(error).trimmed();
	PEXI_LOG_WARN(QStringLiteral("XmppManager::onSaslError: %1").arg(failure));
	auto code = AuthFailUnknown;
	auto &config = client.configuration();
	// The first match decides, so the order counts when a failure holds several of these words.
	// With none of them the code stays AuthFailUnknown and errorText keeps its earlier value.
	if (failure.contains(QLatin1String("failed-notauth"))) {
		PEXI_LOG_WARN(QStringLiteral("XmppManager::onSaslError:error.contains(failed - notauth)"));
		errorText = text(config.saslAuthMechanism() == kMechanismDesktop ? "lng_bad_passcode" : "lng_bad_password");
		code = AuthFailBadCredentials;
		// The same credentials would be rejected again, so the client must not keep retrying them.
		config.setAutoReconnectionEnabled(false);
	} else if (failure.contains(QLatin1String("failed-sessionsexceeded"))) {
		PEXI_LOG_WARN(QStringLiteral("XmppManager::onSaslError:error.contains(failed - sessions exceeded)"));
		errorText = text("lng_max_login_sessions");
		code = AuthFailTooManySessions;
	} else if (failure.contains(QLatin1String("failed-app-illegal"))) {
		PEXI_LOG_WARN(QStringLiteral("XmppManager::onSaslError:error.contains(failed - failed app illegal)"));
		errorText = text("lng_bad_app");
		code = AuthFailBadApp;
	} else if (failure.contains(QLatin1String("failed-accountlocked"))) {
		PEXI_LOG_WARN(QStringLiteral("XmppManager::onSaslError:error.contains(failed - account locked)"));
		errorText = text("lng_user_locked");
		code = AuthFailAccountLocked;
	} else if (failure.contains(QLatin1String("failed-conflict:"))) {
		PEXI_LOG_WARN(QStringLiteral("XmppManager::onSaslError:error.contains(failed - failed conflict:)"));
		errorText = text("lng_user_conflict");
		code = AuthFailConflict;
	} else if (failure.startsWith(QLatin1String("errorinfo="))) {
		auto found = false;
		const auto record = errorRecord(failure, found);
		errorText = record.value(QLatin1String("description")).toString();
		const auto serverCode = record.value(QLatin1String("errorcode")).toInt(0);
		// An errorcode of 12 becomes AuthFailServerError and 7 AuthFailTooManySessions. Any other,
		// including a missing one read as 0, becomes AuthFailBadCredentials.
		code = serverCode == 12 ? AuthFailServerError : serverCode == 7 ? AuthFailTooManySessions : AuthFailBadCredentials;
		config.setAutoReconnectionEnabled(false);
	}
	// The record may also follow one of the keywords above. The code chosen by the keyword then
	// stays, while the server's own description replaces the local text.
	if (failure.contains(QLatin1String("errorinfo="))) {
		auto found = false;
		const auto record = errorRecord(failure, found);
		errorText = record.value(QLatin1String("description")).toString();
	}
	emit loginFailed(code, errorText);
}

void XmppManager::onSslErrors(const QList<QSslError> &errors) {
	for (const auto &error : errors) {
		// Only an untrusted error that comes without a certificate ends the session here. Logout
		// is forced, since the connection state may still be 0 during the handshake, and the loop
		// is left because one such error is enough.
		if (error.error() == QSslError::CertificateUntrusted && error.certificate().isNull()) {
			emit sslFatalError();
			logout(true);
			return;
		}
	}
}

// The stream is up.

void XmppManager::onXmppConnected() {
	PEXI_LOG_INFO(QStringLiteral("xmpp connection established."));
	auto &config = client.configuration();
	const auto token = config.saslParameters().value(QStringLiteral("access_token"));
	// Checked before anything is announced: without the token the session is closed again, and
	// self, the state and the saved accounts stay untouched.
	if (token.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("xmpp login success, but no access token."));
		client.disconnectFromServer();
		return;
	}
	setAccessToken(token);
	setPexiConnectState(PexiStateConnected);
	// From the first success on, lost connections are retried, whatever autoReconnect was passed
	// to the login; that argument governs the first attempt.
	config.setAutoReconnectionEnabled(true);
	messageManager->resumeTracking();
	iqManager->resumeTracking();
	presenceManager->resumeTracking();
	// Read before setSelf replaces it. The old name tells a first sign-in (empty) from a
	// reconnection, both in the next test and in afterQueryMyKeyBundleOnLogin.
	_lastSelf = self();
	if (_lastSelf != config.user()) {
		_fetch->accountChanged(); // another account's chats are not this one's
	}
	setSelf(config.user());
	emit connectionChanged();
	emit reachabilityHostKnown(deployment().reachabilityHost);
	if (server()->functionInfo.tokenLogin == QLatin1String("ketrova")) {
		registerPush();
	}
	const auto user = self();
	const auto accounts = XmppStorage::AccountManager::instance();
	accounts->setActiveTime(user);
	// Read and reset in one step, so that the next connection, made by the client itself, finds
	// false and takes the renewPassword branch.
	const auto signingIn = std::exchange(PasswordSignIn, false);
	if (config.saslAuthMechanism() == kMechanismSignature) {
		if (signingIn) {
			// Kept until the login screen applies its own choice.
			accounts->setPassword(user, config.password());
		} else {
			accounts->renewPassword(user, config.password());
		}
	}
	queryMyKeyBundle(0);
}

// A step of the sign-in that gave up for good (its request answered with an error, or its retries
// spent): the session goes down and the user is told why, instead of a window left waiting at that
// step with nothing said. The text also goes with any failure the closing stream reports.
void XmppManager::abandonLogin(const char *reason) {
	PEXI_LOG_ERROR(QStringLiteral("the sign-in stops: %1").arg(QLatin1String(reason)));
	_fetch->forgetFetch();
	// Set before the disconnection, as a socket error caused by it emits loginFailed with this
	// member and would otherwise give no reason.
	errorText = text(reason);
	client.configuration().setAutoReconnectionEnabled(false);
	setPexiConnectState(PexiStateOffline);
	client.disconnectFromServer();
	emit loginFailed(AuthFailConnectionLost, text(reason));
}

bool XmppManager::signingIn() const {
	// The test relies on the order of the state values. It is true from onXmppConnected, through
	// the database and session steps, until online() sets PexiStateOnline; the reconnecting state
	// is excluded by name.
	const auto state = pexiConnectState();
	return state >= PexiStateConnected && state < PexiStateOnline && state != PexiStateReconnecting;
}

void XmppManager::afterQueryMyKeyBundleOnLogin() {
	// On a reconnection the account's database is already in use, so the upgrade is skipped and
	// the fetch starts at once. The first sign-in after a start, or after reset(), finds the name
	// empty and goes on below.
	if (!_lastSelf.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("login when reconnect."));
		emit reloginSucceed();
		startFetch();
		return;
	}
	QMap<QString, QVariant> params;
	// Both values are read here and passed by copy, so the worker thread needs no access to the
	// session to learn the key or the name. The name has the form user@domain.
	params.insert(QStringLiteral("headKey"), SMKeysStore::instance().sharedSecret(self(), self()));
	params.insert(QStringLiteral("dbName"), self() + QLatin1Char('@') + server()->xmppDomain);
	const auto thread = new Local::DBUpgradeThread(params);
	// The receiver lives on another thread than the one that emits from the worker's run, so the
	// slot is queued. It therefore runs after this function has set PexiStateUpgradingDb, even if
	// the upgrade ends at once.
	connect(thread, &Local::DBUpgradeThread::UpgradeFinish, this, &XmppManager::onDBUpgradeFinish);
	connect(thread, &QThread::finished, thread, &QObject::deleteLater);
	thread->start(QThread::InheritPriority);
	setPexiConnectState(PexiStateUpgradingDb);
	emit upgradingDB();
}

void XmppManager::onDBUpgradeFinish() {
	// The state and upgradedDB come before loginSucceed, so whoever reacts to the login finds the
	// database ready. The settings are asked for last.
	setPexiConnectState(PexiStateDbReady);
	emit upgradedDB();
	PEXI_LOG_INFO(QStringLiteral("first login when app launching."));
	emit loginSucceed();
	userSettings(selfJid(), true);
}

void XmppManager::onRosterAdded(const QString &bareJid) {
	client.rosterManager().getRosterEntry(bareJid);
}

void XmppManager::onXmppDisconnected() {
	PEXI_LOG_INFO(QStringLiteral("xmpp disconnected"));
	// Each pause has its resume in onXmppConnected. The connection state is not set here:
	// onXmppError, logout or abandonLogin has its own value for it.
	messageManager->pauseTracking();
	iqManager->pauseTracking();
	presenceManager->pauseTracking();
	_fetch->connectionLost();
	_keys->connectionLost();
	// The loaded messages stay in memory: the views hold them across a reconnection, and an
	// emptied table would leave those dangling or loaded a second time.
	if (!_accessToken.isNull()) {
		// A token belongs to one connection; the next one brings its own, and until then
		// accessToken() returns a null text.
		setAccessToken(QString());
	}
	emit connectionChanged();
}

bool XmppManager::online() {
	client.sendPacket(XcPresence(XcPresence::Available));
	PEXI_LOG_INFO(QStringLiteral("online."));
	// The state is set before xmppOnline is emitted, so a listener that asks for it already reads
	// PexiStateOnline; from here on signingIn() is false.
	setPexiConnectState(PexiStateOnline);
	emit xmppOnline();
	return true;
}

} // namespace Xmpp
