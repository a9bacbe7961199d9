#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/root/application.h"
#include "app/platform/pspecific_linux.h"

#include "crashReport/pexichatcrash.h"

#include "core/logs.h"
#include "core/quit_signals.h"
#include "core/resident_pages.h"
#include "core/settings.h"
#include "core/start_threads.h"
#include "core/types.h"
#include "core/version.h"
#include "gui/firstframe.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "style/style_start.h"
#include "records/xmppdeployment.h"

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QTextCodec>
#include <QThread>
#include <QWindow>

#include <SDL.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <future>
#include <malloc.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Set on the thread of SDL's video start while SDL_Init runs (XOpenIM below).
thread_local bool gInSdlVideoStart = false;

} // namespace

// SDL's video start opens an X input method for the keyboard input of SDL's own windows; the program
// makes none (the video runs to keep the screen saver off). Opening one reads the locale's compose
// table into half a megabyte of heap kept for the whole run. SDL's start asks for none here and
// starts as well without (as on a display without input methods); every other caller gets the
// library's input method. Exported from the program (see CMakeLists.txt) so SDL binds to it. Xlib's
// types are pointers (XIM, Display *, XrmDatabase): its header's macros would clash with Qt's names.
extern "C" void *XOpenIM(void *display, void *database, char *name, char *className) {
	using Open = void *(*)(void*, void*, char*, char*);
	static const auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenIM"));
	return (gInSdlVideoStart || !open) ? nullptr : open(display, database, name, className);
}

namespace {

// The last settings version that needs the desktop registration renewed.
constexpr int32 kRegisterSchemeUpToVersion = 20217;

// More malloc arenas than the start's threads make (five to seven).
constexpr int kStartArenas = 32;

// SDL's video start, on a thread of its own once the first window is on the screen: SDL is loaded at
// run time, and its libraries (sound servers, Wayland, X extensions) and its start cost the first
// window tens of milliseconds. Started after Qt's X connection, so Qt's Xlib error handler is set
// before SDL chains its own to it. The result comes back through the event loop.
class SdlVideoStart {
public:
	// done runs on the main thread's event loop once the start has ended.
	void start(std::function<void()> done) {
		if (_thread.joinable()) {
			return;
		}
		_done = std::move(done);
		_thread = std::thread([this] {
			_started = run(&_error);
			QMetaObject::invokeMethod(&_receiver, [this] { _done(); }, Qt::QueuedConnection);
		});
	}
	// Whether SDL's video started; else its error text in error.
	bool wait(QByteArray *error) {
		_thread.join();
		*error = _error;
		return _started;
	}
	~SdlVideoStart() {
		if (_thread.joinable()) {
			_thread.join();
		}
	}

private:
	static bool run(QByteArray *result) {
		const auto fail = [&](const char *error) {
			*result = QByteArray(error ? error : "");
			return false;
		};
		// SDL 2's library name. It stays loaded and its video started while the program runs: SDL's
		// video keeps the screen saver off (its default); nothing else does during a call.
		const auto before = ResidentPages::loadedObjects();
		const auto library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
		if (!library) {
			return fail(dlerror());
		}
		const auto setHint = reinterpret_cast<decltype(&SDL_SetHint)>(dlsym(library, "SDL_SetHint"));
		const auto init = reinterpret_cast<decltype(&SDL_Init)>(dlsym(library, "SDL_Init"));
		const auto getError = reinterpret_cast<decltype(&SDL_GetError)>(dlsym(library, "SDL_GetError"));
		if (!setHint || !init || !getError) {
			return fail("libSDL2-2.0.so.0 lacks SDL_Init");
		}
		// SIGINT and SIGTERM stay ours: they end the event loop like closing the window.
		setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		gInSdlVideoStart = true;
		const auto initResult = init(SDL_INIT_VIDEO);
		gInSdlVideoStart = false;
		if (initResult < 0) {
			return fail(getError());
		}
		// The code of SDL and of the sound and Wayland libraries it brought ran for its start only.
		ResidentPages::releaseObjectsLoadedSince(before);
		return true;
	}

	// Lives on the main thread and outlasts the thread (joined first).
	QObject _receiver;
	std::function<void()> _done;
	std::thread _thread;
	bool _started = false;
	QByteArray _error;
};

// The desktop's login-token service asked on a thread of its own (a bus round trip, or the start of
// a session bus where there is none) while the options, the log and the settings are read and Qt,
// the styles and the fonts start.
class ServiceTokenRequest {
public:
	// With the bus name: asked for first, so that its answer is there when the application object
	// decides whether this is the first instance.
	void start(bool busName) {
		if (busName) {
			_busNameAnswer = _busName.get_future();
		}
		_thread = std::thread([this, busName] {
			if (busName) {
				_busName.set_value(Application::requestBusName());
			}
			_token = settingsRequestServiceToken();
		});
	}
	bool askedBusName() const {
		return _busNameAnswer.valid();
	}
	Application::BusNameReply busName() {
		return _busNameAnswer.get();
	}
	QString wait() {
		if (_thread.joinable()) {
			_thread.join();
		}
		return _token;
	}
	~ServiceTokenRequest() {
		wait();
	}

private:
	std::thread _thread;
	QString _token;
	std::promise<Application::BusNameReply> _busName;
	std::future<Application::BusNameReply> _busNameAnswer;
};

// Runs what the start leaves for later once the first window is on the screen and painted.
class FirstWindowShown : public QObject {
public:
	void watch(QCoreApplication &app, std::function<void()> then) {
		_app = &app;
		_then = std::move(then);
		app.installEventFilter(this);
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override {
		if (_app && event->type() == QEvent::Expose && watched->isWindowType()
				&& static_cast<QWindow*>(watched)->isExposed()) {
			// Queued: the window paints while its expose is handled, before this runs.
			_app->removeEventFilter(this);
			_app = nullptr;
			QMetaObject::invokeMethod(this, [this] { _then(); }, Qt::QueuedConnection);
		}
		return false;
	}

private:
	QPointer<QCoreApplication> _app;
	std::function<void()> _then;
};

// psOnNewVersion on a thread of its own, once the first window is on the screen and painted: its
// tools need processor time that the start needs more, and the window does not wait for them. A
// program that ends before any window shows runs it before it ends; always waited for.
class DesktopRegistration {
public:
	void start() {
		if (!_started) {
			_started = true;
			_thread = std::thread([] { psOnNewVersion(); });
		}
	}
	// Runs it now when it has not started yet, then waits for it.
	void finish() {
		start();
		if (_thread.joinable()) {
			_thread.join();
		}
	}
	~DesktopRegistration() {
		if (_thread.joinable()) {
			_thread.join();
		}
	}

private:
	std::thread _thread;
	bool _started = false;
};

// SIGTERM and SIGINT end the event loop the same way closing the window does, and the process
// within two seconds whatever the window is doing, with what is stored kept. Caught from before
// the application object exists; a signal that comes early waits for the event loop.
void watchQuitSignals(QCoreApplication &app) {
	QuitSignals::Ending ending;
	ending.quit = [] { App::quitApplication(); };
	ending.hold = [](int ms) { Local::DB::holdForExit(ms); };
	QuitSignals::watch(app, std::move(ending));
}

// Picks the input-method module before Qt is created: fcitx or ibus, following GTK's choice.
void chooseInputMethod() {
	const auto qtModule = qgetenv("QT_IM_MODULE");
	if (!qEnvironmentVariableIsSet("QT_IM_MODULE")) {
		qDebug() << "IM not is QT module";
		if (qEnvironmentVariableIsSet("GTK_IM_MODULE")) {
			qDebug() << "IM user GTK module";
			qputenv("QT_IM_MODULE", qgetenv("GTK_IM_MODULE"));
		} else {
			qDebug() << "IM force set fcitx module";
			qputenv("QT_IM_MODULE", "fcitx");
		}
	} else if (qtModule != "fcitx" && qtModule != "ibus") {
		qDebug() << "IM is QT module but not fcitx and ibus, force set fcitx";
		qputenv("QT_IM_MODULE", "fcitx");
	}
}

// The X display the window will be shown on. Checked before anything is read or written: without
// it Qt would end the start with an abort, which is no crash of the running program and must not
// touch the data folder. Other platforms (offscreen, a test's) are left to Qt. The problem is empty
// when usable, else the one line to print.
//
// The check's connection stays open until Qt has its own (release()): an X server resets itself
// when its last client leaves, so where the client is the display's only one (xvfb-run, a kiosk
// session) closing it at once had Qt's connection wait for the whole reset, tens of milliseconds.
class DisplayCheck {
public:
	DisplayCheck() {
		const auto platform = qgetenv("QT_QPA_PLATFORM").split(';').front().split(':').front().trimmed();
		if (!platform.isEmpty() && platform != "xcb") {
			return;
		}
		const auto display = qgetenv("DISPLAY");
		if (display.isEmpty()) {
			_problem = "pexichat: no display to show the window on (DISPLAY is not set); "
				"start it in a desktop session or under Xvfb";
			return;
		}
		auto screen = 0;
		_connection = xcb_connect(display.constData(), &screen);
		if (xcb_connection_has_error(_connection) != 0) {
			release();
			_problem = "pexichat: cannot open the display \"" + display + "\"; "
				"start it in a desktop session or under Xvfb";
		}
	}
	DisplayCheck(const DisplayCheck &) = delete;
	DisplayCheck &operator=(const DisplayCheck &) = delete;
	~DisplayCheck() {
		release();
	}

	const QByteArray &problem() const {
		return _problem;
	}
	// Whether the window goes to an X display, reached.
	bool connected() const {
		return _connection != nullptr;
	}
	void release() {
		if (const auto connection = take()) {
			xcb_disconnect(connection);
		}
	}
	xcb_connection_t *take() {
		return std::exchange(_connection, nullptr);
	}

private:
	xcb_connection_t *_connection = nullptr;
	QByteArray _problem;
};

// Qt's X platform plugin and the twenty libraries it needs, mapped before the start makes its
// threads. Mapped by Qt later, with those threads running on other processors, each page the loader
// wrote and each protection it set had those processors interrupted to drop what they held of the
// address space, and the threads' page faults waited for the loader: some 2-3 ms of processor time a
// start, which on a busy machine the window waits for. Qt's own load then finds it there. Where the
// environment names other plugin folders Qt is left to find its plugin alone.
void mapPlatformPluginEarly() {
	if (qEnvironmentVariableIsSet("QT_PLUGIN_PATH") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH")) {
		return;
	}
	const auto plugin = QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqxcb.so");
	// Kept loaded while the program runs, as Qt keeps its plugin; a failure is Qt's to report.
	dlopen(QFile::encodeName(plugin).constData(), RTLD_LAZY | RTLD_LOCAL);
	// The cursors' library, which the plugin loads when it makes its first cursor.
	dlopen("libXcursor.so.1", RTLD_LAZY | RTLD_LOCAL);
}

bool hasArgument(int argc, char *argv[], const char *name) {
	for (auto i = 1; i < argc; ++i) {
		if (argv[i] && !std::strcmp(argv[i], name)) {
			return true;
		}
	}
	return false;
}

// A token service on another loopback port (a second service on one machine, the tests).
void readTokenServicePort() {
	bool ok = false;
	const auto port = qEnvironmentVariableIntValue("PEXI_TOKEN_SERVICE_PORT", &ok);
	if (ok && port > 0 && port < 65536) {
		cSetTokenServicePort(port);
	}
}

// The values of a private or test deployment, from the file beside the program: read before the
// settings, the application object and its first requests use any of them.
void loadDeployment() {
	if (Xmpp::loadDeploymentBesideProgram()) {
		PEXI_LOG_INFO(QStringLiteral("Application Info: deployment configuration read from %1")
			.arg(cExeDir() + QStringLiteral("deployment.json")));
	}
}

} // namespace

int main(int argc, char *argv[]) {
	// Until the first window each of the start's threads allocates in a malloc arena of its own:
	// sharing one, the interface thread (Qt's start), the fonts' thread (fontconfig's configuration)
	// and the bus's threads waited for each other's every allocation, most of all on a busy machine.
	// Once the window is shown no arena is added (M_ARENA_MAX there): glibc keeps to a limit set
	// that late only while it has made no more arenas than this.
	mallopt(M_ARENA_TEST, kStartArenas);
	// The two update helpers run without a window.
	const auto helper = hasArgument(argc, argv, "-fixprevious") || hasArgument(argc, argv, "-cleanup");
	std::optional<DisplayCheck> display;
	if (!helper) {
		display.emplace();
		if (!display->problem().isEmpty()) {
			std::fprintf(stderr, "%s\n", display->problem().constData());
			return 1;
		}
		if (display->connected()) {
			mapPlatformPluginEarly();
		}
	}
	InitOpenSSL openssl;

	// Qt's main thread is the first thread that touches Qt: this one, before the request's thread.
	QThread::currentThread();
	StartThreads::begin();
	ServiceTokenRequest serviceToken;
	serviceToken.start(!helper);
	settingsParseOptions(argc, argv);
	readTokenServicePort();
	if (helper) {
		settingsTakeToken(argc, argv, serviceToken.wait());
	}
	for (auto i = 0; i < argc; ++i) {
		if (!argv[i]) {
			continue;
		}
		if (!std::strcmp(argv[i], "-fixprevious")) {
			return psRunFixPrevious();
		} else if (!std::strcmp(argv[i], "-cleanup")) {
			return psRunCleanup();
		}
	}
	startDebugLog();
	pruneOldLogFiles();
	chooseInputMethod();
	loadDeployment();

	PexiChatCrash::checkCrashCount();
	PexiChatCrash::installHandler();
	// After the crash handler's own: a Qt line reaches it, and standard error, on the log's thread.
	handQtOutputToLogWriter();

	// A first start's defaults reach the disk while the start goes on.
	Local::readSettings(Local::SettingsWrite::InBackground);
	Application::loadLanguageAhead();
	// The token is needed once the application object decides it is the first instance: the
	// service's answer (a bus round trip, or a bus started where there is none) comes meanwhile.
	auto tokenTaken = false;
	const auto takeToken = [&] {
		if (!std::exchange(tokenTaken, true)) {
			settingsTakeToken(argc, argv, serviceToken.wait());
		}
	};
	Application::setTokenWait(takeToken);
	if (serviceToken.askedBusName()) {
		Application::setBusNameWait([&] { return serviceToken.busName(); });
	}

	PEXI_LOG_INFO(QStringLiteral("Application Info: App started, version %1, exe dir: %2")
		.arg(QString::fromLatin1(AppVersionStr) + (cDevVersion() ? QStringLiteral(" dev") : QString()), cExeDir()));
	PEXI_LOG_INFO(QStringLiteral("Application Info: started in debug mode"));
	for (auto i = 0; i < argc; ++i) {
		// The argument that may be taken as the access token stands in no log line.
		if (!settingsIsTokenArgument(argc, argv, i) && argv[i]) {
			PEXI_LOG_INFO(QStringLiteral("Argument: %1").arg(QString::fromLocal8Bit(argv[i])));
		}
	}
	for (const auto &line : psStartupLogLines()) {
		PEXI_LOG_INFO(QStringLiteral("Init Log: %1").arg(line));
	}
	psClearStartupLog();
	PEXI_LOG_INFO(QStringLiteral("Application Info: ideal thread count: %1").arg(QThread::idealThreadCount()));
	// The desktop entry and URL handlers are registered with outside tools that take a while
	// (a first start runs four of them): done once the window is shown instead of before it.
	const auto registers = (Local::settingsFileVersion() <= kRegisterSchemeUpToVersion);
	DesktopRegistration registration;

	psPlatformStart();
	// Widgets draw in memory and are put on the screen as pictures; no view of the program draws
	// with OpenGL. Without this every top-level window, the first one included, would be made
	// for OpenGL and load the GL driver (tens of megabytes and a few hundred milliseconds with
	// software rendering). A view that needs GL later gets a window of its own
	// (QWidget::createWindowContainer), which loads the driver then.
	QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
	// Read while Qt starts; the fonts follow once it stands.
	style::loadFontConfiguration();
	// Qt sees only the program and the style switch, never the user's options.
	QByteArray program(argv[0] ? argv[0] : "pexichat");
	QByteArray style("-style=0");
	char *qtArguments[] = { program.data(), style.data(), nullptr };
	int qtCount = 2;

	int result = 0;
	QuitSignals::catchSignals();
	SdlVideoStart sdl;
	auto sdlFailed = false;
	{
		Application app(qtCount, qtArguments);
		// Qt holds its own connection to the display now; the check's paints the first frame.
		if (display) {
			FirstFrame::lendConnection(display->take());
		}
		watchQuitSignals(app);
		FirstWindowShown firstWindow;
		firstWindow.watch(app, [&] {
			// No malloc arena is made from here on: a later thread takes one the start's threads made
			// (a free one first), and what those freed is given back once the start is done.
			mallopt(M_ARENA_MAX, 1);
			// The start's threads may run beside the main thread again.
			StartThreads::end();
			// Nor does a long message leave its buffers' room in the arenas.
			ResidentPages::mapLargeBlocksApart();
			app.firstWindowShown();
			if (registers) {
				registration.start();
			}
			sdl.start([&] {
				QByteArray error;
				if (!sdl.wait(&error)) {
					std::printf("Unable to init SDL: %s\n", error.constData());
					std::fflush(stdout);
					sdlFailed = true;
					App::quitApplication();
					return;
				}
				// The start is done: what its drawing read of the built-in fonts, the relocation tables
				// read when the program and its libraries were loaded and the unwinding tables the
				// crash handler's first backtrace read need not stay mapped.
				style::releaseArtPages();
				ResidentPages::releaseRelocationTables();
				ResidentPages::releaseUnwindTables();
				// Nor the code and constants the start ran and read of the program and of the C++
				// library (its streams' locale set-up): what runs later is mapped again as it runs.
				ResidentPages::releaseImages({ QStringLiteral("libstdc++.so.6") });
				// Nor what the start's threads allocated and freed in their malloc arenas.
				malloc_trim(0);
			});
		});
		if (!App::isQuitting()) {
			result = app.exec();
		}
		// The request's thread is done with the bus while the application object stands.
		takeToken();
		Application::setTokenWait(nullptr);
		Application::setBusNameWait(nullptr);
		// A start that showed no window never used the check's connection.
		FirstFrame::releaseConnection();
	}
	if (sdlFailed) {
		result = 1;
	}
	psPlatformFinish();
	if (registers) {
		registration.finish();
	}

	{
		const QuitSignals::Finishing finishing;
		Local::finish();
	}
	PEXI_LOG_INFO(QStringLiteral("Application Info: PexiChat done, result: %1").arg(result));

	if (cRestartingUpdate()) {
		PEXI_LOG_INFO(QStringLiteral("Writing 'devversion' file before launching the Updater!"));
		QFile devversion(cWorkingDir() + QStringLiteral("zdata/devversion"));
		if (!devversion.exists() && devversion.open(QIODevice::WriteOnly)) {
			devversion.write("1", 1);
			devversion.close();
		}
		PEXI_LOG_INFO(QStringLiteral("Application Info: executing updater to install update.."));
		psRunUpdaterForUpdate();
	} else if (cRestarting()) {
		PEXI_LOG_INFO(QStringLiteral("Application Info: executing App, because of restart.."));
		psRunUpdaterForRestart();
	}

	QuitSignals::programEnds();
	stopDebugLog();
	return result;
}
