#include "app/root/apphosts.h"
#include "app/root/hosts/apphostparts.h"

#include "model/appart.h"
#include "chatlist/dialogshost.h"
#include "core/navigation.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/root/application.h"
#include "app/shell/appsession.h"
#include "model/history.h"
#include "app/window/mainwidget.h"
#include "app/root/messagealerts.h"
#include "model/conversations.h"
#include "model/outgoingfiles.h"
#include "model/peerpictures.h"
#include "app/root/profilehub.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "chatscreen/topbarwidget.h"
#include "app/window/window.h"
#include "app/webbroswer/webvieweffects.h"

#include "boxes/boxhost.h"
#include "boxes/contactsbox.h"
#include "profile/profilehost.h"
#include "cloudfile/cloudfileloaders.h"
#include "http/cloudsession.h"
#include "cloudfile/sessiontokens.h"
#include "crashReport/pexichatcrash.h"
#include "boxes/windowpicture.h"
#include "core/hosts.h"
#include "gui/guihost.h"
#include "gui/inputs/maskedinput.h"
#include "gui/text/text_links.h"
#include "historyUI/attentionhost.h"
#include "historyUI/attentionwidget.h"
#include "intro/introhost.h"
#include "peximanager/departmentmanager.h"
#include "peximanager/grouptopmanager.h"
#include "peximanager/networkmonitoring.h"
#include "peximanager/topicserver.h"
#include "storage/localstorage.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "voip/linphoneengine.h"
#include "voip/vidgui.h"
#include "votes/voteshost.h"
#include "records/xmpphost.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// Parts of installed hosts that their defaults still answer, by the screen or manager that will
// answer them. Whoever builds the owner installs the part and removes its line.
struct Awaiting {
	const char *part;
	const char *owner;
};
const Awaiting kAwaiting[] = {
	{ "Local::Host::recentStickerCodes", "sticker panel" },
};

struct AppHosts {
	std::unique_ptr<Local::Host> local = makeAppLocalHost();
	std::unique_ptr<Xmpp::Host> session = makeAppSessionLayerHost();
	std::unique_ptr<GuiHost> gui = makeAppGuiHost();
	std::unique_ptr<BoxHost> boxes = makeAppBoxHost();
	std::unique_ptr<IntroHost> intro = makeAppIntroHost();
	std::unique_ptr<VotesHost> votes = makeAppVotesHost();
	std::unique_ptr<AttentionHost> attention = makeAppAttentionHost();
	std::unique_ptr<BoxLayerHost> boxLayer = makeAppBoxLayerHost();
	std::unique_ptr<MediaHost> media = makeAppMediaHost();
	std::unique_ptr<NavigationHost> navigation = makeAppNavigationHost();
	std::unique_ptr<Navigation> where = makeAppNavigation();
	std::unique_ptr<SettingsPageHost> settingsPage = makeAppSettingsPageHost();
	std::unique_ptr<HistoryHost> history = makeAppHistoryHost();
	std::unique_ptr<DialogsHost> dialogs = makeAppDialogsHost();
	std::unique_ptr<WindowPictureHost> windowPictures = makeAppWindowPictureHost();
	std::unique_ptr<MeetingWindowHost> meetingWindow = makeAppMeetingWindowHost();
	std::unique_ptr<WebViewEffects> webView = makeAppWebViewEffects();
	QObject followers; // context of the event connections, dropped with removeAppHosts
	// Built here when the program installed none before the hosts (a test's screens).
	std::unique_ptr<Conversations> conversations;
	// The files the screens send, over the installed conversations; built here unless a test
	// installed its own.
	std::unique_ptr<OutgoingFiles> files;
	// The sound and notification of what the installed conversations receive.
	std::unique_ptr<MessageAlerts> alerts;
	QPointer<Xmpp::XmppManager> followedSession;
};

AppHosts *&appHosts() {
	static AppHosts *value = nullptr;
	return value;
}

} // namespace

void installAppHosts() {
	if (appHosts()) {
		return;
	}
	const auto hosts = appHosts() = new AppHosts();
	Local::setHost(hosts->local.get());
	Xmpp::setHost(hosts->session.get());
	setGuiHost(hosts->gui.get());
	setBoxHost(hosts->boxes.get());
	setWindowPictureHost(hosts->windowPictures.get());
	setMeetingWindowHost(hosts->meetingWindow.get());
	setIntroHost(hosts->intro.get());
	setProfileHost(appProfileHost());
	setVotesHost(hosts->votes.get());
	setAttentionHost(hosts->attention.get());
	setBoxLayerHost(hosts->boxLayer.get());
	setMediaHost(hosts->media.get());
	setNavigationHost(hosts->navigation.get());
	setNavigation(hosts->where.get());
	setSettingsPageHost(hosts->settingsPage.get());
	setHistoryHost(hosts->history.get());
	const auto histories = &App::allHistories();
	const auto history = hosts->history.get();
	QObject::connect(histories, &Histories::unreadCountsChanged, &hosts->followers, [history] {
		if (historyHost() == history) {
			boxLayerHost().updateCounter();
		}
	});
	QObject::connect(histories, &Histories::historyRead, &hosts->followers, [history](History *read) {
		if (historyHost() == history) {
			boxLayerHost().clearHistoryNotifications(read);
		}
	});
	setDialogsHost(hosts->dialogs.get());
	setWebViewEffects(hosts->webView.get());
	// No session yet: the transfers hear "no session" until it starts.
	cloudFile::installSessionHost(nullptr);
	for (const auto &awaiting : kAwaiting) {
		Hosts::setAwaiting(awaiting.part, awaiting.owner);
	}
	// The application installs its conversations first; elsewhere they are built here, over the
	// signed-in session.
	if (!Conversations::installed()) {
		hosts->conversations = std::make_unique<Conversations>(sessionTransport(), Xmpp::messageData(), Xmpp::peerData());
		Conversations::install(hosts->conversations.get());
	}
	hosts->alerts = std::make_unique<MessageAlerts>(&Conversations::current());
	if (!OutgoingFiles::installed()) {
		hosts->files = std::make_unique<OutgoingFiles>(Conversations::current(), sessionTransport());
		OutgoingFiles::install(hosts->files.get());
	}

	QObject::connect(Local::events(), &Local::Events::desktopNotifyRead, &hosts->followers, [] {
		if (const auto window = App::mainWindow()) {
			window->updateTrayMenu();
		}
	});
	QObject::connect(guiEvents(), &GuiEvents::fileDialogFolderChanged, &hosts->followers, [] {
		Local::writeUserSettings();
	});
	// The stores tell from the threads that store messages, some with the store's lock held; both
	// managers lock on their own and never wait for the store.
	QObject::connect(Xmpp::messageData(), &Xmpp::Messages::textMessageSeen, &hosts->followers,
		[](const QString &content, bool recent) { TopicServer::instance()->topicFromMessage(content, recent); },
		Qt::DirectConnection);
	QObject::connect(Xmpp::messageData(), &Xmpp::Messages::messageRemoved, &hosts->followers,
		[](const QString &peer, const QString &id) { GroupTopManager::instance()->removeTopMsg(peer, id); },
		Qt::DirectConnection);
	// The local data of a session was read: its user's topics.
	QObject::connect(Xmpp::peerData(), &Xmpp::Peers::peersLoaded, &hosts->followers, [] {
		TopicServer::instance()->setOwner(Xmpp::self());
	});
	// A stored chat background read at start-up becomes the one drawn, without writing it back.
	QObject::connect(Local::events(), &Local::Events::backgroundRead, &hosts->followers,
		[](qint32 id, const QImage &image) {
			App::loadChatBackground(id, image, true);
		});

#ifndef NDEBUG
	Hosts::checkInstalled();
#endif
}

void removeAppHosts() {
	const auto hosts = appHosts();
	if (!hosts) {
		return;
	}
	Local::setHost(nullptr);
	Xmpp::setHost(nullptr);
	setGuiHost(nullptr);
	setBoxHost(nullptr);
	setWindowPictureHost(nullptr);
	setMeetingWindowHost(nullptr);
	setIntroHost(nullptr);
	setProfileHost(nullptr);
	setVotesHost(nullptr);
	setAttentionHost(nullptr);
	setBoxLayerHost(nullptr);
	setMediaHost(nullptr);
	setNavigationHost(nullptr);
	setNavigation(nullptr);
	setSettingsPageHost(nullptr);
	// A main widget still alive keeps the histories' host until it goes.
	if (historyHost() == hosts->history.get()) {
		setHistoryHost(nullptr);
	}
	setDialogsHost(nullptr);
	if (&webViewEffects() == hosts->webView.get()) {
		setWebViewEffects(nullptr);
	}
	cloudFile::setSessionHost(nullptr);
	for (const auto &awaiting : kAwaiting) {
		Hosts::clearAwaiting(awaiting.part);
	}
	appHosts() = nullptr;
	delete hosts;
}

namespace {

// The login configured SIP calls: the one agent starts (or moves to the new user and MCU), with the
// stack's files in the working folder's cache.
void startSipCalls(const QString &self, const QString &host, quint16 port) {
	if (!Voip::engineFactory()) {
		Voip::LinphoneEngineSettings settings;
		settings.folder = cWorkingDir() + QStringLiteral("cache/sip");
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
	}
	const auto existed = (Voip::sipUserAgent() != nullptr);
	Voip::initSipUserAgent(self, host, port);
	// The agent lets through only the MCU calling back into the user's own call: answered at once.
	const auto agent = Voip::sipUserAgent();
	if (agent && !existed) {
		QObject::connect(agent, &Voip::SipUserAgent::incomingCall, agent, [agent](QString caller, bool) {
			agent->answer(caller);
		});
	}
}

} // namespace

HistoryHost *appHistoryHost() {
	const auto hosts = appHosts();
	return hosts ? hosts->history.get() : nullptr;
}

namespace {

// The links of messages and the user-name inputs name the application server the session found.
void applyLinkHosts() {
	const auto server = Xmpp::server();
	const auto host = server->appSrvHost;
	if (host.isEmpty()) {
		return;
	}
	const auto port = server->appSrvPort;
	setTextLinkServer(QStringLiteral("https://") + host + (port ? QStringLiteral(":%1").arg(port) : QString()));
	setTextPublicLinkHost(host);
	UsernameInput::setLinkHost(host);
}

} // namespace

void followWindow(TWindow *window) {
	if (window) {
		QObject::connect(window, &TWindow::mainWidgetBuilt, window, followMainWidget);
	}
}

void followMainWidget(MainWidget *main) {
	if (!main) {
		return;
	}
	// It hands the histories back to the window's host when it goes, whichever is installed then.
	main->setHistoriesAfter(appHistoryHost);
	if (const auto application = App::application()) {
		QObject::connect(application, &Application::zurodazCloudDiskFull, main, &MainWidget::onZurodazCloudDiskFull);
		QObject::connect(application, &Application::zurodazUploadFileError, main,
			&MainWidget::onZurodazUploadFileError);
		QObject::connect(application, &Application::zurodazGroupUploadFileError, main,
			&MainWidget::onZurodazGroupUploadFileError);
		QObject::connect(application, &Application::groupVoteExportFeedback, main,
			&MainWidget::onGroupVoteExportFeedback);
	}
	const auto session = Xmpp::xmppManager();
	if (!session) {
		return;
	}
	using M = Xmpp::XmppManager;
	QObject::connect(session, &M::xmppOnline, main, &MainWidget::onXmppOnline);
	// Online already: at a start the databases open on a thread and the screen is built once they
	// are, while the sign-in's last answers, waiting for them too, can come first. Without this a
	// chat's read receipts a kill left half sent waited for the next sign-in.
	if (session->pexiConnectState() == Xmpp::PexiStateOnline) {
		QTimer::singleShot(0, main, &MainWidget::onXmppOnline);
	}
	QObject::connect(session, &M::peersPeerRemoved, main, &MainWidget::onPeerRemoved);
	QObject::connect(session, &M::peersGroupMembersRemoved, main, &MainWidget::onGroupMembersRemoved);
	QObject::connect(session, &M::loginFailed, main, [main](Xmpp::XmppAuthFailCode code, QString) {
		main->onLoginConflict(code);
	});
	QObject::connect(session, &M::userAndGroupInform, main, &MainWidget::updateInforms);
	QObject::connect(session, &M::newMessageReceived, main, &MainWidget::newMessageReceived);
	// A page of a chat's older messages pulled as the user scrolled back: shown in the open chat,
	// and read from the store when another chat is opened again.
	QObject::connect(session, &M::historyMsgPulled, main, [main](Xmpp::Peer *peer) {
		const auto history = peer ? App::findHistory(peer->name()) : nullptr;
		if (!history) {
			return;
		}
		const auto screen = main->historyWidget();
		if (!screen || main->historyPeer() != peer->name() || !screen->showOlderPulled()) {
			history->setNotLoadedAtTop();
		}
	});
	QObject::connect(session, &M::deleteLocalMsgReceived, main, &MainWidget::onDeleteLocalMsgReceived);
	QObject::connect(session, &M::logsCollectionCmdReceived, main, &MainWidget::onLogsCollection);
	QObject::connect(session, &M::sslFatalError, main, &MainWidget::onSslFatalError);
	QObject::connect(DepartmentManager::instance(), &DepartmentManager::firstLoadedDepartments, main,
		&MainWidget::onLoadedDepartment, Qt::UniqueConnection);
	QObject::connect(session, &M::incomingVoipCall, main, &MainWidget::onIncomingVoipCall);
	QObject::connect(session, &M::sessionPexiCloudCapacityUpdate, main, [main](bool flag, QString, QString) {
		if (flag) {
			main->updateOnlineDisplay();
		}
	});
	QObject::connect(session, &M::translateAttention, main, &MainWidget::onTranslateAttention);
	QObject::connect(session, &M::peerUnreadUpdate, main, &MainWidget::onPeerUnreadUpdate);
	QObject::connect(session, &M::peersSelfUpdated, main, [main] { main->update(); });
}

void followSessionTraffic(Xmpp::XmppManager *session, Conversations *conversations) {
	static QPointer<Xmpp::XmppManager> followedSession;
	static QPointer<Conversations> followedBy;
	if (!session || !conversations || (followedSession == session && followedBy == conversations)) {
		return;
	}
	followedSession = session;
	followedBy = conversations;
	using M = Xmpp::XmppManager;
	using Message = Xmpp::Message;
	const auto to = conversations;
	const auto receipt = [=](int status) {
		return [=](const QString &peer, const QString &uid) { to->receiptReceived(peer, uid, status); };
	};
	QObject::connect(session, &M::recvReceiptReceived, to, receipt(Message::peerReceived));
	QObject::connect(session, &M::readReceiptReceived, to, receipt(Message::peerRead));
	QObject::connect(session, &M::groupSomeoneReadReceiptReceived, to, receipt(Message::groupSomeoneRead));
	QObject::connect(session, &M::groupAllReadReceiptReceived, to, receipt(Message::groupAllRead));
	QObject::connect(session, &M::groupSomeoneBurntReceiptReceived, to, receipt(Message::groupSomeoneBurnt));
	QObject::connect(session, &M::burnReceiptReceived, to, &Conversations::removeLocalMessages);
	QObject::connect(session, &M::groupAllBurntReceiptReceived, to, [=](const QString &peer, const QString &uid) {
		to->removeLocalMessages(peer, { uid });
	});
	QObject::connect(session, &M::remoteDestroyReceived, to, &Conversations::remoteDestroyReceived);
	QObject::connect(session, &M::peerRemoteDestroyReceived, to, &Conversations::peerRemoteDestroyReceived);
}

void installSessionHosts(Xmpp::XmppManager *session) {
	cloudFile::installSessionHost(session);
	if (!session || !appHosts()) {
		return;
	}
	if (Conversations::installed()) {
		followSessionTraffic(session, &Conversations::current());
	}
	const auto hosts = appHosts();
	if (hosts->followedSession == session) {
		return;
	}
	hosts->followedSession = session;
	QObject::connect(session, &Xmpp::XmppManager::reachabilityHostKnown, &hosts->followers, [](const QString &host) {
		NetworkMonitoring::instance()->lookupHost(host);
	});

	const auto context = &hosts->followers;
	const auto departments = DepartmentManager::instance();
	QObject::connect(session, &Xmpp::XmppManager::departmentsWanted, context, [=] { departments->requestDepartment(); });
	QObject::connect(session, &Xmpp::XmppManager::departmentsReset, context, [=] { departments->reset(); });
	QObject::connect(session, &Xmpp::XmppManager::departmentUsersReceived, context, [=](const QByteArray &payload) {
		departments->loadFromResponseText(payload);
	});
	QObject::connect(session, &Xmpp::XmppManager::departmentUserCountReceived, context, [=](quint64 id, quint64 count) {
		departments->setPublicUserCount(id, count);
	});

	const auto tops = GroupTopManager::instance();
	tops->connectXmppManager(session);
	QObject::connect(session, &Xmpp::XmppManager::groupTopsReset, context, [=] { tops->reload(); });
	QObject::connect(session, &Xmpp::XmppManager::groupTopMessageKnown, context,
		[=](const QString &group, const QString &id) { tops->preloadTopMsg(group, id); });

	// A crash record names the last user and the server as they are known now.
	const auto crashRecord = [] {
		PexiChatCrash::setLastUsername(AppSession::lastUsername());
		PexiChatCrash::setServerHost(Xmpp::server()->xmppHost);
	};
	crashRecord();
	QObject::connect(session, &Xmpp::XmppManager::serverDiscoverSucceed, context, crashRecord);
	QObject::connect(session, &Xmpp::XmppManager::loginSucceed, context, crashRecord);
	QObject::connect(session, &Xmpp::XmppManager::reloginSucceed, context, crashRecord);
	applyLinkHosts();
	QObject::connect(session, &Xmpp::XmppManager::serverDiscoverSucceed, context, applyLinkHosts);
	QObject::connect(session, &Xmpp::XmppManager::loginSucceed, context, applyLinkHosts);

	QObject::connect(session, &Xmpp::XmppManager::sipServerKnown, context, startSipCalls);
	// Members' words that they joined a meeting, and requests for a place in one.
	Tee3AVDManager::instance()->followSession(session);
	// The login configured meetings ("three"): the engine starts towards that server.
	QObject::connect(session, &Xmpp::XmppManager::conferenceServerKnown, context, [] {
		Tee3AVDManager::instance()->initEngine();
	});
	QObject::connect(session, &Xmpp::XmppManager::securityModeAllowed, &hosts->followers, [](bool on) {
		App::setSecurityMode(on);
	});
}
