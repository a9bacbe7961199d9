#include "app/root/application.h"

#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/root/apphosts.h"
#include "app/shell/appsession.h"
#include "model/audio.h"
#include "app/root/dbusadapter.h"
#include "model/fileuploader.h"
#include "model/history.h"
#include "app/window/mainwidget.h"
#include "app/platform/translator.h"
#include "app/window/window.h"

#include "boxes/aboutbox.h"
#include "boxes/confirmbox.h"
#include "crashReport/pexichatcrash.h"
#include "peximanager/networkmonitoring.h"
#include "tee3OEM/tee3avdmanager.h"
#include "voip/vidgui.h"
#include "webbroswer/channelwebbroswermanager.h"

#include "cloudfile/cloudfilemanager.h"
#include "http/cloudsession.h"
#include "http/pexinetwork.h"
#include "core/logs.h"
#include "core/quit_signals.h"
#include "core/settings.h"
#include "core/start_threads.h"
#include "core/stall_probe.h"
#include "gui/focusframe.h"
#include "gui/animation.h"
#include "records/xmppdeployment.h"
#include "xmpp/xmppmanager.h"
#include "lang/langloader.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "style/style_start.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScreen>

#include <unistd.h>

#include <thread>
#include <utility>

namespace {

// How long the tray waits at most for the first paint.
constexpr int kTrayAtLatestMs = 2000;

const auto kDBusService = QStringLiteral("xol.pexi.chat");
const auto kDBusPath = QStringLiteral("/xol/pexi/chat");
const auto kDBusInterface = QStringLiteral("xol.pexi.chat.entry");

const char *const kLanguageCodes[] = { "en", "zh" };
constexpr int kLanguageCount = 2;
constexpr int kDefaultLanguage = 1;

std::function<void()> gTokenWait;
std::function<Application::BusNameReply()> gBusNameWait;

// What reading the language found: logged by the thread that waits for it, so that no line of
// the read's thread lands between the start's own lines.
struct LanguageRead {
	QString errors;
	QString warnings;
};

// Joined by the application object (when it loads the language, or at its end), or at exit by a
// start that never made one.
struct LanguageAhead {
	std::thread thread;
	LanguageRead read;
	~LanguageAhead() {
		if (thread.joinable()) {
			thread.join();
		}
	}
};
LanguageAhead gLanguageAhead;

QString currentLanguageCode() {
	return (cLang() >= 0 && cLang() < kLanguageCount) ? QString::fromLatin1(kLanguageCodes[cLang()]) : QString();
}

// The files of the language to read, the setting made valid first; on the thread that starts the read.
// The stored language is kept (Chinese only when none is stored): the language box restarts the
// client into the language chosen there.
std::pair<QString, QString> languageFiles() {
	if (cLang() == -1 && !cLangFile().isEmpty()) {
		return { cLangFile(), QString() };
	}
	if (cLang() < 0 || cLang() >= kLanguageCount) {
		cSetLang(kDefaultLanguage);
	}
	const auto code = currentLanguageCode();
	return { QStringLiteral(":/langs/lang_") + code + QStringLiteral(".strings"),
		QStringLiteral(":/langs/lang_") + code + QStringLiteral("_cover.strings") };
}

LanguageRead readLanguage(const std::pair<QString, QString> &files) {
	LanguageRead result;
	const LangFileLoader loader(files.first, LangKeyRequest(), files.second);
	result.errors = loader.errorText();
	if (result.errors.isEmpty()) {
		result.warnings = loader.warningText();
	}
	return result;
}

void logLanguage(int language) {
	PEXI_LOG_INFO(QStringLiteral("language %1").arg(language));
}

void languageRead(const LanguageRead &read) {
	if (!read.errors.isEmpty()) {
		cSetLangErrors(read.errors);
		PEXI_LOG_ERROR(QStringLiteral("Lang load errors: %1").arg(read.errors));
	} else if (!read.warnings.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("Lang load warnings: %1").arg(read.warnings));
	}
}

} // namespace

EventFilterForKeys::EventFilterForKeys(QObject *parent) : QObject(parent) {
}

EventFilterForKeys::~EventFilterForKeys() = default;

bool EventFilterForKeys::eventFilter(QObject *object, QEvent *event) {
	const auto type = event->type();
	if (type == QEvent::KeyPress || type == QEvent::MouseMove || type == QEvent::Show) {
		if (const auto app = App::application()) {
			app->activateApp();
		}
	}
	return QObject::eventFilter(object, event);
}

Application::Application(int &argc, char **argv)
: PsApplication(argc, argv)
, _photos([this] { return uploader(); })
, _localServerName(QStringLiteral("/tmp/") + cGUIDStr())
, _dbus(QDBusConnection::sessionBus())
, _dbusAdapter(new DBusAdapter(this))
, _conversations(sessionTransport(), Xmpp::messageData(), Xmpp::peerData()) {
	if (App::application()) {
		PEXI_LOG_ERROR(QStringLiteral("Application Error: another Application was created, terminating.."));
		exit(0);
	}
	App::setApplication(this);
	setSingleTimersAdjuster(this, SIGNAL(adjustSingleTimers()));
	PEXI_LOG_INFO(QStringLiteral("Application Info: creation.."));
	// The conversations first: the hosts' alerts follow the installed ones.
	Conversations::install(&_conversations);
	installAppHosts();

	if (!registerDBusService()) {
		return;
	}

	_localServerName = SingleInstance::serverName(cWorkingDir());

	installEventFilter(new EventFilterForKeys(this));
	FocusFrame::install();
	startStallLogFromEnvironment(this);

	const auto dpi = primaryScreen() ? primaryScreen()->logicalDotsPerInch() : 96.;
	PEXI_LOG_INFO(QStringLiteral("primary screen DPI %1").arg(dpi));
	if (dpi <= 108) {
		cSetScreenScale(dbisOne);
	} else if (dpi <= 132) {
		cSetScreenScale(dbisOneAndQuarter);
	} else if (dpi <= 168) {
		cSetScreenScale(dbisOneAndHalf);
	} else {
		cSetScreenScale(dbisTwo);
	}
	if (devicePixelRatio() > 1) {
		PEXI_LOG_INFO(QStringLiteral("primary screen retina"));
		cSetRetina(true);
		cSetRetinaFactor(devicePixelRatio());
		cSetIntRetinaFactor(int32(devicePixelRatio()));
		cSetConfigScale(dbisOne);
		cSetRealScale(dbisOne);
	}

	// The layout names the pictures of the scale and needs no fonts (they are being added since
	// prepareFonts). The first window paints nothing of the sprite sheet: it is read when first
	// painted from.
	style::initLayout();
	loadLanguage();

	if ((_toolkitTranslator = loadToolkitTranslations(languageCode()))) {
		installTranslator(_toolkitTranslator);
	}
	_translator = new Translator();
	installTranslator(_translator);

	style::initStyles();
	cloudFileManagerInit();
	PexiChatCrash::checkAndReportDumpFiles();
	anim::createManager();
	// The sound starts when something first plays (audioStart): its libraries are a module. Its
	// start leaves recording switched off, so the composer must not offer it before that either.
	cSetHasAudioCapture(false);

	PEXI_LOG_INFO(QStringLiteral("Application Info: inited.."));

	QNetworkProxyFactory::setUseSystemConfiguration(true);

	const auto timeFormat = QLocale::system().timeFormat(QLocale::ShortFormat);
	if (!timeFormat.isEmpty()) {
		cSetTimeFormat(timeFormat);
	}

	psInstallNativeFilter();

	connect(&_localSocket, SIGNAL(connected()), this, SLOT(socketConnected()));
	connect(&_localSocket, SIGNAL(disconnected()), this, SLOT(socketDisconnected()));
	connect(&_localSocket, SIGNAL(errorOccurred(QLocalSocket::LocalSocketError)), this, SLOT(socketError(QLocalSocket::LocalSocketError)));
	connect(&_localSocket, SIGNAL(bytesWritten(qint64)), this, SLOT(socketWritten(qint64)));
	connect(&_localSocket, SIGNAL(readyRead()), this, SLOT(socketReading()));
	connect(&_localServer, SIGNAL(newConnection()), this, SLOT(newInstanceConnected()));
	connect(this, SIGNAL(aboutToQuit()), this, SLOT(closeApplication()));
	connect(&_updateChecker, SIGNAL(checking()), this, SIGNAL(updateChecking()));
	connect(&_updateChecker, SIGNAL(latest()), this, SIGNAL(updateLatest()));
	connect(&_updateChecker, SIGNAL(downloading(qint64,qint64)), this, SIGNAL(updateDownloading(qint64,qint64)));
	connect(&_updateChecker, SIGNAL(ready()), this, SIGNAL(updateReady()));
	connect(&_updateChecker, SIGNAL(failed()), this, SIGNAL(updateFailed()));
	connect(this, SIGNAL(updateFailed()), this, SLOT(onUpdateFailed()));
	connect(this, SIGNAL(updateReady()), this, SLOT(onUpdateReady()));
	AwayStatus::Session away;
	away.state = [] { return AppSession::serviceState(); };
	away.sendAway = [] { return AppSession::sendAway(); };
	away.sendActive = [] { return AppSession::sendActive(); };
	_awayStatus.setSession(away);
	_handOverTimer.setSingleShot(true);
	connect(&_handOverTimer, SIGNAL(timeout()), this, SLOT(onHandOverTimeout()));
	connect(this, SIGNAL(changedTestMode()), this, SLOT(onChangedTestMode()));
	connect(&_photos, SIGNAL(peerPhotoDone(QString)), this, SIGNAL(peerPhotoDone(QString)));
	connect(&_photos, SIGNAL(peerPhotoFail(QString)), this, SIGNAL(peerPhotoFail(QString)));
	const auto cloud = cloudFile::cloudEvents();
	connect(cloud, SIGNAL(zurodazCloudDiskFull()), this, SIGNAL(zurodazCloudDiskFull()));
	connect(cloud, SIGNAL(zurodazUploadFileError(QString)), this, SIGNAL(zurodazUploadFileError(QString)));
	connect(cloud, SIGNAL(zurodazGroupUploadFileError(QString)), this, SIGNAL(zurodazGroupUploadFileError(QString)));

	if (SingleInstance::nameTakenByOtherUser(_localServerName)) {
		// Never hand anything to, or remove, a socket of somebody else.
		PEXI_LOG_ERROR(QStringLiteral("Application Error: local server %1 belongs to another user, starting without it..").arg(_localServerName));
		becomeFirstInstance(QLocalSocket::UnknownSocketError);
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("Application Info: connecting local socket to %1..").arg(_localServerName));
	_localSocket.connectToServer(_localServerName, QIODevice::ReadWrite);
}

bool Application::registerDBusService() {
	if (!_dbus.isConnected() || !_dbus.interface()) {
		// Without a session bus the local socket alone decides.
		PEXI_LOG_WARN(QStringLiteral("Application Warning: no session bus, checking the local socket only"));
		return true;
	}
	const auto wait = std::exchange(gBusNameWait, nullptr);
	const auto registered = wait ? wait() : requestBusName();
	if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
		PEXI_LOG_INFO(QStringLiteral("register QDBusConnection service"));
		_dbusNameOwned = true;
		_dbus.registerObject(kDBusPath, _dbusAdapter, QDBusConnection::ExportAllSlots);
		connect(_dbusAdapter, SIGNAL(activateApp()), this, SLOT(onDBusActivateApp()));
		return true;
	}
	if (!registered.isValid()) {
		PEXI_LOG_WARN(QStringLiteral("Application Warning: could not register the bus name, %1, checking the local socket only")
			.arg(registered.error().message()));
		return true;
	}
	// The name is owned: another instance runs for this session.
	PEXI_LOG_INFO(QStringLiteral("check has QDBusConnection"));
	const auto call = QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusInterface, QStringLiteral("activate"));
	const auto reply = _dbus.call(call, QDBus::Block, kHandOverTimeoutMs);
	PEXI_LOG_INFO(QStringLiteral("send activate signal, and respoonse type:%1").arg(int(reply.type())));
	App::quitApplication();
	return false;
}

Application::BusNameReply Application::requestBusName() {
	const auto bus = QDBusConnection::sessionBus();
	if (!bus.isConnected() || !bus.interface()) {
		return BusNameReply(QDBusError(QDBusError::Disconnected, QStringLiteral("no session bus")));
	}
	return bus.interface()->registerService(kDBusService,
		QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
}

void Application::setBusNameWait(std::function<BusNameReply()> wait) {
	gBusNameWait = std::move(wait);
}

QString Application::languageCode() const {
	return currentLanguageCode();
}

void Application::loadLanguageAhead() {
	if (!gLanguageAhead.thread.joinable()) {
		auto files = languageFiles();
		logLanguage(cLang());
		gLanguageAhead.thread = std::thread([files = std::move(files)] {
			StartThreads::keepOffMainThread();
			gLanguageAhead.read = readLanguage(files);
		});
	}
}

void Application::loadLanguage() {
	if (gLanguageAhead.thread.joinable()) {
		gLanguageAhead.thread.join();
		languageRead(gLanguageAhead.read);
		return;
	}
	const auto files = languageFiles();
	logLanguage(cLang());
	languageRead(readLanguage(files));
}

void Application::socketConnected() {
	PEXI_LOG_INFO(QStringLiteral("Application Info: socket connected, this is not the first application instance, sending show command.."));
	if (!SingleInstance::peerIsSameUser(_localSocket.socketDescriptor())) {
		PEXI_LOG_ERROR(QStringLiteral("Application Error: the local server runs as another user, not talking to it.."));
		_localSocket.disconnect(this);
		_localSocket.abort();
		becomeFirstInstance(QLocalSocket::UnknownSocketError);
		return;
	}
	_secondInstance = true;
	const auto message = SingleInstance::handOverMessage();
	PEXI_LOG_INFO(QStringLiteral("Application Info: writing commands: %1").arg(message));
	_localSocket.write(message.toLocal8Bit());
	// A running instance that accepts and never answers must not hold this start forever.
	_handOverTimer.start(kHandOverTimeoutMs);
}

void Application::socketWritten(qint64 bytes) {
	if (_localSocket.state() != QLocalSocket::ConnectedState) {
		PEXI_LOG_ERROR(QStringLiteral("Application Error: socket is not connected %1").arg(int(_localSocket.state())));
		return;
	}
	if (!_localSocket.bytesToWrite()) {
		PEXI_LOG_INFO(QStringLiteral("Application Info: show command written, waiting response.."));
	}
}

void Application::socketReading() {
	if (_localSocket.state() != QLocalSocket::ConnectedState) {
		PEXI_LOG_ERROR(QStringLiteral("Application Error: socket is not connected %1").arg(int(_localSocket.state())));
		return;
	}
	_localSocketReadData.append(QString::fromUtf8(_localSocket.readAll()));
	const auto match = QRegularExpression(QStringLiteral("RES:(\\d+);")).match(_localSocketReadData);
	if (!match.hasMatch()) {
		return;
	}
	const auto pid = match.captured(1).toULongLong();
	_handOverTimer.stop();
	psBringProcessToFront(int(pid));
	PEXI_LOG_INFO(QStringLiteral("Application Info: show command response received, pid = %1, activating and quiting..").arg(pid));
	_localSocket.disconnect(this);
	_localSocket.disconnectFromServer();
	App::quitApplication();
}

void Application::socketError(QLocalSocket::LocalSocketError error) {
	if (App::isQuitting()) {
		return;
	}
	if (_secondInstance) {
		PEXI_LOG_ERROR(QStringLiteral("Application Error: could not write show command, error %1, quiting..").arg(int(error)));
		_handOverTimer.stop();
		App::quitApplication();
		return;
	}
	becomeFirstInstance(error);
}

void Application::socketDisconnected() {
	if (_secondInstance && !App::isQuitting()) {
		PEXI_LOG_ERROR(QStringLiteral("Application Error: socket disconnected before command response received, quiting.."));
		_handOverTimer.stop();
		App::quitApplication();
	}
}

void Application::onHandOverTimeout() {
	PEXI_LOG_ERROR(QStringLiteral("Application Error: no command response in %1 ms, quiting..").arg(kHandOverTimeoutMs));
	_localSocket.disconnect(this);
	_localSocket.abort();
	App::quitApplication();
}

void Application::setTokenWait(std::function<void()> wait) {
	gTokenWait = std::move(wait);
}

void Application::becomeFirstInstance(QLocalSocket::LocalSocketError error) {
	if (error == QLocalSocket::ServerNotFoundError) {
		PEXI_LOG_INFO(QStringLiteral("Application Info: this is the only instance of PexiChat, starting server and app.."));
	} else {
		PEXI_LOG_INFO(QStringLiteral("Application Info: socket connect error %1, starting server and app..").arg(int(error)));
	}
	_localSocket.close();

	if (!SingleInstance::nameTakenByOtherUser(_localServerName)) {
		// The name is taken with the lock beside the socket: a socket that did not answer may be
		// that of another start at the same moment, not listening yet, which holds the lock.
		// Removed and listened at again, both ran.
		const auto lock = _nameLock.take(SingleInstance::lockName(_localServerName));
		if (lock == SingleInstance::NameLock::Result::HeldElsewhere) {
			constexpr auto kNameRetryMs = 100;
			if (!_nameWaited.isValid()) {
				_nameWaited.start();
			}
			if (_nameWaited.elapsed() >= kHandOverTimeoutMs) {
				PEXI_LOG_ERROR(QStringLiteral("Application Error: the start holding %1 did not listen in %2 ms, quiting..")
					.arg(SingleInstance::lockName(_localServerName)).arg(kHandOverTimeoutMs));
				App::quitApplication();
				return;
			}
			PEXI_LOG_INFO(QStringLiteral("Application Info: another start holds the name, connecting to it again.."));
			QTimer::singleShot(kNameRetryMs, this, [this] {
				if (!App::isQuitting()) {
					_localSocket.connectToServer(_localServerName, QIODevice::ReadWrite);
				}
			});
			return;
		}
		if (lock == SingleInstance::NameLock::Result::Failed) {
			PEXI_LOG_WARN(QStringLiteral("Application Warning: no lock beside %1, taking the name without it").arg(_localServerName));
		}
		// A socket file left by an instance that ended abnormally (the lock is this one's now).
		if (QFile::exists(_localServerName)) {
			QLocalServer::removeServer(_localServerName);
		}
		_localServer.setSocketOptions(QLocalServer::UserAccessOption);
		if (!_localServer.listen(_localServerName)) {
			PEXI_LOG_ERROR(QStringLiteral("Application Error: failed to start listening to %1 server, error %2")
				.arg(_localServerName).arg(int(_localServer.serverError())));
			App::quitApplication();
			return;
		}
	}
	if (const auto wait = std::exchange(gTokenWait, nullptr)) {
		wait();
	}
	if (!cAccessToken().isEmpty()) {
		startApp();
	} else {
		requestToken();
	}
}

void Application::requestToken() {
	if (!psTcpPortMayListen(cTokenServicePort())) {
		// No service here (the usual first start): refused as the request would be, without making
		// a network manager and its plugins before the first window.
		PEXI_LOG_INFO(QStringLiteral("request ketrova token failed, request error:%1")
			.arg(int(QNetworkReply::ConnectionRefusedError)));
		startApp();
		return;
	}
	// Plain HTTP to the address and port with an empty query; a service that accepts and never
	// answers ends in the request's time-out and does not hold the start back.
	_tokenReply = PexiNetWork::httpGet(QStringLiteral("127.0.0.1:%1").arg(cTokenServicePort()), {},
		[this](QNetworkReply *reply) { onTokenReply(reply); }, 4, {}, kTokenTimeoutMs);
	if (!_tokenReply) {
		startApp();
	}
}

void Application::onTokenReply(QNetworkReply *reply) {
	if (reply != _tokenReply) {
		return;
	}
	_tokenReply = nullptr;
	if (reply->error() != QNetworkReply::NoError) {
		PEXI_LOG_INFO(QStringLiteral("request ketrova token failed, request error:%1").arg(int(reply->error())));
	} else {
		auto body = reply->readAll();
		const auto zero = body.indexOf('\0');
		if (zero >= 0) {
			body.truncate(zero);
		}
		const auto token = QString::fromUtf8(body);
		PEXI_LOG_INFO(QStringLiteral("request ketrova token result:%1").arg(token.size()));
		cSetAccessToken(token);
	}
	startApp();
}

void Application::startApp() {
	if (_started || App::isQuitting()) {
		return;
	}
	_started = true;
	PEXI_LOG_INFO(QStringLiteral("Application Info: starting app.."));
	App::initMedia();

	// Nothing up to the title bar measures or lays out text: the window and its native handle,
	// the stored map and the session are made while the fonts' thread adds the fonts.
	_window = new TWindow();
	followWindow(_window);
	_window->createWinId();
	// A cloud picture that arrived: the views repaint and take it.
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), _window, SIGNAL(imageLoaded()));

	// A first start's new map reaches the disk on a thread while the window is made.
	Local::loadMap(QByteArray(), Local::MapWrite::InBackground);

	const auto session = AppSession::startSession();
	// Uploads ask this session for their tokens; the application follows its events.
	installSessionHosts(session);
	connect(session, SIGNAL(pexiConnectStateChanged()), this, SLOT(onUpdateStatus()));
	Xmpp::initData();
	connect(session, SIGNAL(serverDiscoverSucceed()), this, SLOT(onServerDiscoverSucceed()));
	connect(session, SIGNAL(loginSucceed()), this, SLOT(onLoginSucceed()));

	// Waits for the fonts once its text is measured.
	_window->setupWindow();
	PEXI_LOG_INFO(QStringLiteral("Application Info: window created.."));
	PEXI_LOG_INFO(QStringLiteral("Application Info: showing."));

	const auto lastUser = AppSession::lastUsername();
	const auto autoLogin = !Local::enterpriseName().isEmpty()
		&& (AppSession::canAutoLogin(lastUser) || !cAccessToken().isEmpty());
	if (autoLogin) {
		PEXI_LOG_INFO(QStringLiteral("Application auto login."));
		_window->setupMain(false);
	} else {
		PEXI_LOG_INFO(QStringLiteral("Application manual login."));
		_window->setupIntro(false, !lastUser.isEmpty());
	}
	_window->showFirst();
	startAfterFirstWindow();
	// An update an earlier run prepared is offered again, or removed.
	_updateChecker.takePreparedUpdate();
	connect(&_installedVersion, &InstalledVersionWatch::otherVersionInstalled, this,
		[this](const QString &version) { offerRestartForInstalled(version, false); });
	connect(&_installedVersion, &InstalledVersionWatch::restartNeeded, this,
		[this](const QString &version) { offerRestartForInstalled(version, true); });
	_installedVersion.start(cExeDir() + cExeName());
	// A window the window manager keeps unseen (put on another desktop, say) is never painted:
	// the tray comes anyway, or that user would have no way back to the program.
	QTimer::singleShot(kTrayAtLatestMs, this, [this] { firstWindowShown(); });
	_window->updateIsActive(cOnlineFocusTimeout());
}

void Application::offerRestartForInstalled(const QString &version, bool needed) {
	if (!_window || App::isQuitting() || _restartBox) {
		return;
	}
	const auto box = installedVersionBox(version, needed);
	_restartBox = box;
	showBoxInMainWindow(box);
	if (needed) {
		// Asked from another window (the top articles' one, say): the answer comes where it is seen.
		_window->activate();
	}
}

void Application::firstWindowShown() {
	_firstWindowShown = true;
	style::dropFamilyMatches();
	startAfterFirstWindow();
}

// The window's icon, the tray (its menu, a font match and the tray's X queries), the reachability
// lookup (a thread and the resolver's files) and the cache's clean-up wait for the first paint: run
// before it, they held it back.
void Application::startAfterFirstWindow() {
	if (!_firstWindowShown || !_window || std::exchange(_trayStarted, true)) {
		return;
	}
	_window->setupIcon();
	_window->setupTray();
	NetworkMonitoring::instance()->lookupHost(Xmpp::deployment().reachabilityHost);
	cloudFileManagerRemoveStaleParts();
}

void Application::newInstanceConnected() {
	PEXI_LOG_INFO(QStringLiteral("Application Info: new local socket connected"));
	while (const auto socket = _localServer.nextPendingConnection()) {
		if (!SingleInstance::peerIsSameUser(socket->socketDescriptor())) {
			PEXI_LOG_WARN(QStringLiteral("Application Warning: local socket of another user refused"));
			socket->abort();
			socket->deleteLater();
			continue;
		}
		LocalClient client;
		client.socket = socket;
		_localClients.push_back(client);
		connect(socket, SIGNAL(readyRead()), this, SLOT(readClients()));
		connect(socket, SIGNAL(disconnected()), this, SLOT(removeClients()));
	}
}

void Application::readClients() {
	QStringList paths;
	QString url;
	const auto sendPathsWereEmpty = cSendPaths().isEmpty();
	const auto startUrlWasEmpty = cStartUrl().isEmpty();
	for (auto &client : _localClients) {
		client.reader.append(client.socket->readAll());
		for (const auto &command : client.reader.takeCommands()) {
			if (command.startsWith(QLatin1String("SEND:"))) {
				if (sendPathsWereEmpty) {
					paths.push_back(SingleInstance::unescape(command.mid(5)));
				}
			} else if (command.startsWith(QLatin1String("OPEN:"))) {
				if (startUrlWasEmpty) {
					url = SingleInstance::unescape(command.mid(5));
				}
			} else {
				executeCommand(client, command);
			}
		}
		if (client.reader.overflowed()) {
			PEXI_LOG_WARN(QStringLiteral("Application Warning: local client sent too much without a command end, dropping it"));
			client.socket->abort();
		}
	}
	if (!paths.isEmpty()) {
		cRefSendPaths().append(paths);
	}
	if (!cSendPaths().isEmpty() && _window) {
		_window->clearForSendPaths();
	}
	if (!url.isEmpty()) {
		cSetStartUrl(url);
	}
	if (!cStartUrl().isEmpty()) {
		if (const auto main = App::mainWidget()) {
			main->openLocalUrl(cStartUrl());
			cSetStartUrl(QString());
		}
	}
}

void Application::executeCommand(LocalClient &client, const QString &command) {
	if (command.startsWith(QLatin1String("CMD:"))) {
		execExternal(command.mid(4));
		const auto answer = QStringLiteral("RES:%1;").arg(::getpid());
		client.socket->write(answer.toUtf8());
	} else if (command.startsWith(QLatin1String("ToPhone:"))) {
		openPhoneFromOutside(SingleInstance::unescape(command.mid(8)));
	} else if (command.startsWith(QLatin1String("ToGroup:"))) {
		openGroupFromOutside(SingleInstance::unescape(command.mid(8)));
	} else if (command.startsWith(QLatin1String("ToShare:"))) {
		shareFromOutside(SingleInstance::unescape(command.mid(8)));
	} else {
		PEXI_LOG_WARN(QStringLiteral("Application Error: unknown command %1 passed in local socket").arg(command));
	}
}

void Application::removeClients() {
	PEXI_LOG_INFO(QStringLiteral("Application Info: remove clients slot called, clients %1").arg(_localClients.size()));
	for (auto i = _localClients.begin(); i != _localClients.end();) {
		if (i->socket->state() != QLocalSocket::ConnectedState) {
			PEXI_LOG_INFO(QStringLiteral("Application Info: removing client"));
			i->socket->deleteLater();
			i = _localClients.erase(i);
		} else {
			++i;
		}
	}
}

void Application::execExternal(const QString &word) {
	PEXI_LOG_INFO(QStringLiteral("Application Info: executing external command '%1'").arg(word));
	if (word == QLatin1String("show") && _window) {
		_window->activate();
	}
}

void Application::openChat(const QString &peer) {
	App::allHistories().getOrCreate(peer, 0)->setChatListOrder(QDateTime::currentDateTime());
	if (const auto main = App::mainWidget()) {
		main->showPeerHistory(peer, QString(), false);
	}
}

void Application::openPhoneFromOutside(const QString &phoneNumber) {
	if (phoneNumber.isEmpty()) {
		return;
	}
	const auto peer = QStringLiteral("u") + phoneNumber;
	if (AppSession::isContact(peer)) {
		openChat(peer);
		return;
	}
	cSetToPhoneNumber(phoneNumber);
	if (!_window) {
		return;
	}
	// A contact request in the user's name is sent only when the user agrees.
	PEXI_LOG_INFO(QStringLiteral("Application Info: friend request for %1 from outside waits for the user").arg(phoneNumber));
	_window->showBox(new ConfirmBox(lang(lng_public_add_friend) + QStringLiteral(": ") + phoneNumber + '?',
		[peer](const QString &) { AppSession::autoSubscribeUser(peer); }, ConfirmBoxCallback()));
}

void Application::openGroupFromOutside(const QString &group) {
	if (group.isEmpty()) {
		return;
	}
	if (AppSession::groups().contains(group)) {
		openChat(group);
		return;
	}
	cSetToGroupName(group);
	if (!_window) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("Application Info: join application for %1 from outside waits for the user").arg(group));
	_window->showBox(new ConfirmBox(lang(lng_join_group_title) + QStringLiteral(": ") + group + '?',
		[group](const QString &) { AppSession::sendGroupJoinApplication(group); }, ConfirmBoxCallback(),
		lang(lng_join_group_submit_application)));
}

void Application::shareFromOutside(const QString &content) {
	// Anything that is not a JSON object counts as an empty one.
	cSetToShareContent(shareContentJson(QJsonDocument::fromJson(content.toUtf8()).object()));
	cSetShareFromOutside(true);
	if (const auto main = App::mainWidget()) {
		main->update();
	}
}

void Application::activateApp() {
	_awayStatus.activate();
}

void Application::activateAppTemporary() {
	_awayStatus.activateTemporary();
}

void Application::onUpdateStatus() {
	_awayStatus.onStateChanged();
}

void Application::onServerDiscoverSucceed() {
	startUpdateCheck(false, true);
}

void Application::onLoginSucceed() {
	startUpdateCheck(false, true);
	activateAppTemporary();
}

void Application::onDBusActivateApp() {
	PEXI_LOG_INFO(QStringLiteral("get dbus signal activate app"));
	if (_window) {
		_window->activate();
	}
}

void Application::startUpdateCheck(bool forceWait, bool forceCheck) {
	_updateChecker.startUpdateCheck(forceWait, forceCheck);
}

void Application::startUpdateFileDownload(const QString &url) {
	_updateChecker.startUpdateFileDownload(url);
}

void Application::onUpdateReady() {
	// In test mode a package may have been unpacked without a download.
	if (cTestMode()) {
		_updateChecker.markReadyWithoutDownload();
	}
}

void Application::onUpdateFailed() {
}

int32 Application::updatingState() const {
	return _updateChecker.updatingState();
}

int32 Application::updatingReady() const {
	return _updateChecker.updatingReady();
}

int32 Application::updatingSize() const {
	return _updateChecker.updatingSize();
}

QString Application::releaseNotes() const {
	return _updateChecker.releaseNotes();
}

void Application::stopUpdate() {
	_updateChecker.stopUpdate();
}

void Application::uploadProfilePhoto(const QImage &image, const QString &peer) {
	_photos.uploadProfilePhoto(image, peer);
}

int Application::cancelPhotoUpdate(const QString &peer) {
	return _photos.cancelPhotoUpdate(peer);
}

FileUploader *Application::uploader() {
	if (!_uploader) {
		_uploader = new FileUploader();
	}
	return _uploader;
}

void Application::onChangedTestMode() {
	cSetTestMode(!cTestMode());
	PEXI_LOG_INFO(QStringLiteral("switch testmode to %1").arg(cTestMode() ? 1 : 0));
	if (_window) {
		_window->showBox(new TipsMessageBox(
			cTestMode() ? QStringLiteral("open test mode") : QStringLiteral("close test mode")));
	}
}

void Application::closeApplication() {
	_localServer.close();
	for (auto &client : _localClients) {
		disconnect(client.socket, SIGNAL(disconnected()), this, SLOT(removeClients()));
		client.socket->close();
		client.socket->deleteLater();
	}
	_localClients.clear();
}

Application::~Application() {
	// A start that ends before it needed the language (a later instance handing over to the
	// running one) may still be reading it: joined while the texts it stores exist, not among the
	// exit's destructors, which may have freed them under the read's thread.
	if (gLanguageAhead.thread.joinable()) {
		gLanguageAhead.thread.join();
	}
	Voip::uninitSipUserAgent();
	Tee3AVDManager::instance()->uninitEngine();
	App::setQuitting();
	if (_window) {
		_window->setParent(nullptr);
	}
	_handOverTimer.stop();
	if (_tokenReply) {
		const auto reply = _tokenReply;
		_tokenReply = nullptr;
		PexiNetWork::forgetRequest(reply);
		reply->abort();
		reply->deleteLater();
	}
	audioFinish();
	removeAppHosts();
	anim::destroyManager();
	_localSocket.disconnect(this);
	_localSocket.close();
	closeApplication();
	App::releaseMedia(true);
	ChannelWebBroswer::release();
	cloudFileManagerDeinit();
	// Released now, not at process exit: a restart started right after this must find it free.
	if (_dbusNameOwned) {
		_dbus.unregisterObject(kDBusPath);
		_dbus.unregisterService(kDBusService);
	}
	App::setApplication(nullptr);
	setSingleTimersAdjuster(nullptr, nullptr);
	delete _uploader;
	_uploader = nullptr;
	_updateChecker.stopUpdate();
	delete _window;
	_window = nullptr;
	// What the screens stored as they went (the open chat's draft, its key in the map) is written
	// now: Qt's own end after this waits for the host lookups still running, which a slow or absent
	// name server keeps for seconds, past the quit's deadline.
	{
		const QuitSignals::Finishing finishing;
		Local::writeOut();
	}
	delete cChatBackground();
	cSetChatBackground(nullptr);
	delete cChatDogImage();
	cSetChatDogImage(nullptr);
	style::stopManager();
	removeTranslator(_translator);
	delete _translator;
	_translator = nullptr;
	if (_toolkitTranslator) {
		removeTranslator(_toolkitTranslator);
		delete _toolkitTranslator;
		_toolkitTranslator = nullptr;
	}
}
