// The first window a newcomer sees, from the real client on an X server with a window manager:
// one framed window named after the program and carrying its icon, at the default size for the
// screen's scale and centred, the title bar in its colour with its icon and navigation texts in
// order, the login screen below and no connecting strip; a tray icon only where the desktop has a
// tray; closing the window at the login screen ends the program cleanly. What the X server shows
// is grabbed and read, not what the widgets say of themselves; the screenshots stay in the test's
// folder.
#include "apptestsupport.h"
#include "clientsession.h"
#include "sanitizers.h"

#include "core/settings.h"
#include "core/types.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"

#include <QtTest>
#include <QDirIterator>
#include <QSet>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <atomic>
#include <poll.h>
#include <thread>

namespace {

constexpr int kShowWait = 60000;

// The title bar's colour in the security mode, on until a server allows the plain one, and the
// connecting strip's, as the style gives them.
const QRgb kTitleColor = qRgb(119, 119, 119);
const QRgb kConnectingColor = qRgb(246, 245, 204);

QString run(const QString &program, const QStringList &arguments) {
	QProcess process;
	process.start(program, arguments);
	if (!process.waitForFinished(15000)) {
		process.kill();
		process.waitForFinished();
		return QString();
	}
	return QString::fromUtf8(process.readAllStandardOutput());
}

// The mapped top-level windows of a process.
QStringList visibleWindows(qint64 pid) {
	return run("xdotool", { "search", "--onlyvisible", "--pid", QString::number(pid) })
		.split('\n', Qt::SkipEmptyParts);
}

// The client area of a window in root coordinates.
QRect clientRect(const QString &window) {
	const auto info = run("xwininfo", { "-id", window });
	const auto number = [&](const QString &label) {
		const auto match = QRegularExpression(label + QStringLiteral(":\\s*(-?\\d+)")).match(info);
		return match.hasMatch() ? match.captured(1).toInt() : -1;
	};
	return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
		number("Height"));
}

QImage grabRoot() {
	return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The screen once it stopped changing (slides and fades done): two grabs 300 ms apart alike.
QImage settledScreen() {
	auto last = grabRoot();
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < 20000) {
		QTest::qWait(300);
		auto next = grabRoot();
		if (next == last) {
			return next;
		}
		last = std::move(next);
	}
	return QImage();
}

double shareOf(const QImage &image, QRect rect, QRgb color) {
	auto count = 0;
	for (auto y = rect.top(); y <= rect.bottom(); ++y) {
		for (auto x = rect.left(); x <= rect.right(); ++x) {
			count += (image.pixel(x, y) == color) ? 1 : 0;
		}
	}
	return rect.isEmpty() ? 0. : double(count) / (rect.width() * rect.height());
}

// The words tesseract reads off a picture, in grey, as dark text on a light ground (light text is
// inverted) and enlarged, so the interface's small texts are read well.
QStringList readWords(const QImage &image, bool lightText, const QString &path) {
	auto picture = image.convertToFormat(QImage::Format_Grayscale8);
	if (lightText) {
		picture.invertPixels();
	}
	if (!picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path)) {
		return {};
	}
	return run("tesseract", { path, "stdout", "--psm", "6" }).split(QRegularExpression("\\W+"), Qt::SkipEmptyParts);
}

// The kilobytes of a process's code mappings of the libraries whose path contains one of names that
// are resident; -1 while none of them is mapped.
int residentCodeKiB(qint64 pid, const QStringList &names) {
	QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
	if (!smaps.open(QIODevice::ReadOnly)) {
		return -1;
	}
	auto counted = false;
	auto found = false;
	auto result = 0;
	for (const auto &line : QString::fromUtf8(smaps.readAll()).split('\n')) {
		const auto fields = line.simplified().split(' ');
		if (fields.size() >= 6 && fields[0].contains('-') && fields[1].size() == 4) {
			counted = (fields[1] == QLatin1String("r-xp"))
				&& std::any_of(names.begin(), names.end(), [&](const QString &name) { return fields[5].contains(name); });
			found = found || counted;
		} else if (counted && fields.size() >= 2 && fields[0] == QLatin1String("Rss:")) {
			result += fields[1].toInt();
		}
	}
	return found ? result : -1;
}

#ifndef PEXI_TEST_ASAN
// The malloc arenas of threads a process has: each is a reservation of its own of 64 MiB, at an
// address that is a multiple of it, mapped in part (rw-p) and reserved for the rest (---p).
int threadArenas(qint64 pid) {
	QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
	if (!maps.open(QIODevice::ReadOnly)) {
		return -1;
	}
	constexpr auto kArena = quint64(64) << 20;
	auto result = 0;
	auto previousStart = quint64(0);
	auto previousEnd = quint64(0);
	auto previousUsed = false;
	for (const auto &line : QString::fromUtf8(maps.readAll()).split('\n', Qt::SkipEmptyParts)) {
		const auto fields = line.simplified().split(' ');
		const auto range = fields[0].split('-');
		const auto start = range[0].toULongLong(nullptr, 16);
		const auto end = range.value(1).toULongLong(nullptr, 16);
		const auto anonymous = (fields.size() < 6);
		if (anonymous && fields[1] == QLatin1String("---p") && previousUsed && start == previousEnd
				&& end - previousStart == kArena) {
			++result;
		}
		previousUsed = anonymous && fields[1] == QLatin1String("rw-p") && !(start % kArena);
		previousStart = start;
		previousEnd = end;
	}
	return result;
}
#endif

// What the first window of another process holds on the screen at the moment it is mapped, taken
// on a thread of the test with the server grabbed at once: the picture a window manager frames
// first, before the program has heard of its exposure and painted.
class FirstFrameWatch {
public:
	FirstFrameWatch() {
		_x = xcb_connect(nullptr, nullptr);
		if (xcb_connection_has_error(_x)) {
			return;
		}
		_root = xcb_setup_roots_iterator(xcb_get_setup(_x)).data->root;
		_pidAtom = atom("_NET_WM_PID");
		const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
		xcb_change_window_attributes(_x, _root, XCB_CW_EVENT_MASK, &mask);
		xcb_flush(_x);
		_thread = std::thread([this] { watch(); });
	}
	~FirstFrameWatch() {
		_stop = true;
		if (_thread.joinable()) {
			_thread.join();
		}
		xcb_disconnect(_x);
	}
	// Once the watch has ended (a picture, or the time is up).
	QImage take() {
		if (_thread.joinable()) {
			_thread.join();
		}
		return _frame;
	}
	// The process whose window it is.
	qint64 pid() const {
		return _pid;
	}

private:
	xcb_atom_t atom(const char *name) {
		const auto reply = xcb_intern_atom_reply(_x, xcb_intern_atom(_x, 0, uint16_t(strlen(name)), name), nullptr);
		const auto result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
		free(reply);
		return result;
	}
	qint64 pidOf(xcb_window_t window) {
		const auto reply = xcb_get_property_reply(_x,
			xcb_get_property(_x, 0, window, _pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
		qint64 result = -1;
		if (reply && xcb_get_property_value_length(reply) == 4) {
			result = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
		}
		free(reply);
		return result;
	}
	// The window of the process at or below window (a frame holds it a level or two down).
	xcb_window_t findOwn(xcb_window_t window, int depth) {
		const auto pid = pidOf(window);
		if (pid > 0 && pid != QCoreApplication::applicationPid()) {
			_pid = pid;
			return window;
		}
		const auto tree = depth > 0 ? xcb_query_tree_reply(_x, xcb_query_tree(_x, window), nullptr) : nullptr;
		auto result = xcb_window_t(XCB_NONE);
		if (tree) {
			const auto children = xcb_query_tree_children(tree);
			for (auto i = 0; i < xcb_query_tree_children_length(tree) && !result; ++i) {
				result = findOwn(children[i], depth - 1);
			}
		}
		free(tree);
		return result;
	}
	bool viewable(xcb_window_t window) {
		const auto reply = xcb_get_window_attributes_reply(_x, xcb_get_window_attributes(_x, window), nullptr);
		const auto result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
		free(reply);
		return result;
	}
	QImage picture(xcb_window_t window) {
		const auto geometry = xcb_get_geometry_reply(_x, xcb_get_geometry(_x, window), nullptr);
		if (!geometry) {
			return QImage();
		}
		const auto width = geometry->width;
		const auto height = geometry->height;
		free(geometry);
		const auto reply = xcb_get_image_reply(_x, xcb_get_image(_x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
			width, height, ~0u), nullptr);
		QImage result;
		if (reply && reply->depth == 24 && xcb_get_image_data_length(reply) == width * height * 4) {
			result = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
		}
		free(reply);
		return result;
	}
	// Each window mapped below the root (or the program's own, once a frame held it unmapped): the
	// server grabbed, the program's window looked for and its picture taken.
	void watch() {
		const auto fd = xcb_get_file_descriptor(_x);
		QElapsedTimer timer;
		timer.start();
		while (!_stop && timer.elapsed() < kShowWait && !xcb_connection_has_error(_x)) {
			const auto event = xcb_poll_for_event(_x);
			if (!event) {
				pollfd wait = { fd, POLLIN, 0 };
				::poll(&wait, 1, 50);
				continue;
			}
			const auto mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
				? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : xcb_window_t(XCB_NONE);
			free(event);
			if (!mapped) {
				continue;
			}
			xcb_grab_server(_x);
			const auto own = findOwn(mapped, 3);
			if (own && viewable(own)) {
				_frame = picture(own);
			} else if (own) {
				const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
				xcb_change_window_attributes(_x, own, XCB_CW_EVENT_MASK, &mask);
			}
			xcb_ungrab_server(_x);
			xcb_flush(_x);
			if (!_frame.isNull()) {
				return;
			}
		}
	}

	std::atomic<qint64> _pid = -1;
	std::atomic<bool> _stop = false;
	xcb_connection_t *_x = nullptr;
	xcb_window_t _root = XCB_NONE;
	xcb_atom_t _pidAtom = XCB_ATOM_NONE;
	std::thread _thread;
	QImage _frame;
};

double sameShare(const QImage &a, const QImage &b) {
	if (a.size() != b.size() || a.isNull()) {
		return 0.;
	}
	auto same = 0;
	for (auto y = 0; y < a.height(); ++y) {
		for (auto x = 0; x < a.width(); ++x) {
			same += (qRed(a.pixel(x, y)) == qRed(b.pixel(x, y)) && qGreen(a.pixel(x, y)) == qGreen(b.pixel(x, y))
				&& qBlue(a.pixel(x, y)) == qBlue(b.pixel(x, y))) ? 1 : 0;
		}
	}
	return double(same) / (a.width() * a.height());
}

} // namespace

class FirstWindowTest : public QObject {
	Q_OBJECT

private:
	// For the settings file of the first run.
	InitOpenSSL _openssl;
	TestSupport::ServerProcess _windowManager;

private slots:
	void initTestCase() {
		QVERIFY(_windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [] {
			return run("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" }).contains("window id");
		}));
		// One thread: on a busy machine tesseract's threads wait on each other for half a minute.
		qputenv("OMP_THREAD_LIMIT", "1");
		QVERIFY2(!run("tesseract", { "--version" }).isEmpty(), "tesseract reads the screenshots");
	}

	void firstWindow_data() {
		QTest::addColumn<bool>("tray");
		QTest::addColumn<int>("dpi");
		QTest::addColumn<QSize>("size");
		QTest::addColumn<int>("titleHeight");
		QTest::newRow("no tray") << false << 96 << QSize(1000, 620) << 39;
		QTest::newRow("tray") << true << 96 << QSize(1000, 620) << 39;
		QTest::newRow("125 %") << false << 120 << QSize(1250, 775) << 49;
	}

	void firstWindow() {
		QFETCH(bool, tray);
		QFETCH(int, dpi);
		QFETCH(QSize, size);
		QFETCH(int, titleHeight);

		TestSupport::TempDir home;
		TestSupport::TempDir busDir;
		TestSupport::ServerProcess bus;
		const auto busAddress = AppTest::startBareBus(bus, busDir.path());
		QVERIFY(busAddress.startsWith("unix:"));
		TestSupport::ServerProcess watcher;
		if (tray) {
			auto env = QProcessEnvironment::systemEnvironment();
			env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
			watcher.setEnvironment(env);
			QVERIFY(watcher.start("/usr/bin/python3", { TestSupport::sourcePath("tests/app/sniwatcher.py") }, 15000, 0,
				QRegularExpression("^ready$", QRegularExpression::MultilineOption)));
		}
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		// A download's part left by a program killed during it.
		const auto cache = AppTest::workingFolder(home.path()) + QStringLiteral("cache/");
		QVERIFY(QDir().mkpath(cache));
		const auto stalePart = cache + QStringLiteral("0123456789abcdef0123456789abcdef.enr");
		{
			QFile part(stalePart);
			QVERIFY(part.open(QIODevice::WriteOnly) && part.write(QByteArray(4096, 'p')) == 4096);
		}

		auto env = AppTest::clientEnvironment(home.path(), busAddress);
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("QT_FONT_DPI", QString::number(dpi));
		FirstFrameWatch frameWatch;
		TestSupport::ServerProcess client;
		client.setEnvironment(env);
		QVERIFY(client.start(AppTest::clientPath(), {}, kShowWait, 0,
			QRegularExpression(QStringLiteral("Application Info: showing\\."))));
		QVERIFY(AppTest::waitFor([&] { return !visibleWindows(client.pid()).isEmpty(); }, kShowWait));
#ifndef PEXI_TEST_ASAN
		const auto startArenas = threadArenas(client.pid());
#endif
		// Sound, decoders, calls, meetings and form uploads are modules loaded by their first use,
		// none of them by the first window (nor the media libraries of meetings, GStreamer's); nor is the TLS library, loaded by the first connection, nor
		// libcrypto, loaded by the first call into it (core/openssl_lazy.h), nor are
		// Qt's bearer plugins (network sessions), which nothing uses, nor the MIME database, read
		// by the first file sent or dropped, nor the local database's library, loaded once an
		// account is signed in. The payload schema's runtime is part of the program.
		QFile maps(QStringLiteral("/proc/%1/maps").arg(client.pid()));
		QVERIFY(maps.open(QIODevice::ReadOnly));
		const auto mapped = QString::fromUtf8(maps.readAll());
		for (const auto library : { "pexichat-audio", "pexichat-sip", "libavcodec", "libopenal", "liblinphone",
				"pexichat-meeting", "libgstreamer", "libgstwebrtc", "libQt5WebSockets", "pexichat-curl", "libcurl", "libgnutls", "libssl", "plugins/bearer/", "/mime/mime.cache",
				"libprotobuf", "libcrypto", "libleveldb", "libsnappy" }) {
			QVERIFY2(!mapped.contains(QLatin1String(library)), library);
		}
		// The platform plugin, mapped by the program before Qt looks for it, is the one Qt takes:
		// one file, not a second copy beside Qt's.
		QSet<QString> platformPlugins;
		for (const auto &line : mapped.split('\n', Qt::SkipEmptyParts)) {
			if (line.endsWith(QLatin1String("/platforms/libqxcb.so"))) {
				platformPlugins.insert(line.mid(line.indexOf('/')));
			}
		}
		QVERIFY2(platformPlugins.size() == 1, qPrintable(QStringList(platformPlugins.values()).join(", ")));
		auto shot = settledScreen();
		QVERIFY2(!shot.isNull(), "the screen settles");
		// SDL's code and that of the sound libraries it brings run for its start only, after the
		// first window; once it has started they are no longer mapped. Under qemu-user the mappings
		// seen are the emulator's, which maps the libraries' code again and reads it itself: there
		// the same release is checked on a library of the test's own (tst_core_residentpages), and
		// this case is reported skipped once everything else in it has passed.
		const auto ownMappings = !TestSupport::emulated();
		if (ownMappings) {
			const QStringList sdl = { "libSDL2", "libpulse", "libsndfile", "libasound" };
			QVERIFY(AppTest::waitFor([&] {
				const auto resident = residentCodeKiB(client.pid(), sdl);
				return resident >= 0 && resident < 64;
			}, 20000));
		}
#ifndef PEXI_TEST_ASAN
		// The start's threads have malloc arenas of their own until the window; the threads made
		// after it take one of those (what the start's threads freed is used again), none gets an
		// arena of its own. (The sanitiser has an allocator of its own; under qemu-user the arenas
		// seen are the emulator's, one for each thread it runs the program's threads on.)
		if (ownMappings) {
			QVERIFY2(startArenas >= 0 && startArenas < 32, qPrintable(QString::number(startArenas)));
			QCOMPARE(threadArenas(client.pid()), startArenas);
		}
#endif
		const auto windows = visibleWindows(client.pid());
		QCOMPARE(windows.size(), 1);
		const auto window = windows.front();
		QVERIFY(shot.save(QDir::current().filePath(QStringLiteral("firstwindow-%1.png").arg(QTest::currentDataTag())
			.replace(' ', '_').remove('%'))));

		// Named, with its icon, the default size, centred on the screen (the frame around it aside).
		QVERIFY(run("xprop", { "-id", window, "_NET_WM_NAME" }).contains("= \"PexiChat\""));
		QVERIFY(!run("xprop", { "-id", window, "-len", "8", "_NET_WM_ICON" }).contains("not found"));
		const auto rect = clientRect(window);
		QCOMPARE(rect.size(), size);
		const auto available = QGuiApplication::primaryScreen()->availableGeometry();
		QVERIFY2(qAbs(rect.center().x() - available.center().x()) <= 2, qPrintable(QString::number(rect.x())));
		QVERIFY2(qAbs(rect.center().y() - available.center().y()) <= 40, qPrintable(QString::number(rect.y())));

		// The title bar: its colour across, the program's icon at its place (a missing picture
		// would leave the colour), and before anyone signs in only the about button: the others
		// have nothing to open yet.
		const auto title = QRect(0, 0, rect.width(), titleHeight);
		// On a loaded machine a window can stay mapped but unpainted (black) for longer than the
		// screen takes to settle: take the screen again until the window has been painted.
		AppTest::waitFor([&] {
			if (shareOf(shot.copy(rect), title, kTitleColor) > 0.6) {
				return true;
			}
			const auto again = settledScreen();
			if (!again.isNull()) {
				shot = again;
			}
			return false;
		}, 20000);
		const auto area = shot.copy(rect);
		QVERIFY(shareOf(area, title, kTitleColor) > 0.6);
		// The window manager framed the window's colour and its title bar first, not an empty
		// (black) area that the paint of its first exposure fills later: the login screen's logo,
		// texts and buttons come with that paint.
		const auto firstFrame = frameWatch.take();
		QCOMPARE(frameWatch.pid(), client.pid());
		firstFrame.save(QDir::current().filePath(QStringLiteral("firstframe-%1.png").arg(QTest::currentDataTag())
			.replace(' ', '_').remove('%')));
		const auto same = sameShare(firstFrame, area);
		const auto sameTitle = sameShare(firstFrame.copy(title), area.copy(title));
		qInfo("first frame: %.3f of its pixels as painted, %.3f of the title bar's", same, sameTitle);
		QVERIFY2(same > 0.8, qPrintable(QStringLiteral("%1 of the first frame as painted").arg(same)));
		QVERIFY2(sameTitle > 0.95, qPrintable(QStringLiteral("%1 of the first frame's title bar as painted").arg(sameTitle)));
		QVERIFY(shareOf(area, QRect(0, titleHeight, rect.width(), 1), kTitleColor) < 0.5);
		const auto icon = QRect(QPoint(10, 10) * titleHeight / 39, QSize(17, 20) * titleHeight / 39);
		QVERIFY(shareOf(area, icon, kTitleColor) < 0.7);
		const auto words = readWords(area.copy(title), true, QDir::current().filePath("firstwindow-ocr.png"));
		QVERIFY2(words.contains("About"), qPrintable(words.join(' ')));
		for (const auto hidden : { "Settings", "Contacts", "Groups", "Channels", "Bots", "Public" }) {
			QVERIFY2(!words.contains(QString::fromLatin1(hidden)), qPrintable(words.join(' ')));
		}

		// The login screen below, with the program's name, and no connecting strip while nobody
		// signs in.
		const auto below = QRect(0, titleHeight, rect.width(), rect.height() - titleHeight);
		const auto login = readWords(area.copy(below), false, QDir::current().filePath("firstwindow-ocr.png"));
		QVERIFY2(login.contains("PexiChat"), qPrintable(login.join(' ')));
		QCOMPARE(shareOf(area, QRect(0, rect.height() - 40, 200, 40), kConnectingColor), 0.);

		// The tray icon is made where the desktop has a tray, and only there.
		const auto item = QRegularExpression(QStringLiteral("item org\\.kde\\.StatusNotifierItem-%1-").arg(client.pid()));
		if (tray) {
			QVERIFY(AppTest::waitFor([&] { return QString::fromUtf8(watcher.output()).contains(item); }, 10000));
		} else {
			QVERIFY(!client.output().contains("QSystemTrayIcon"));
			QVERIFY(client.output().contains("No system tray: closing the window quits."));
			// Asked once the window is shown: nothing the first window paints needs the answer.
			const auto log = client.output();
			const auto noTray = log.indexOf("No system tray: closing the window quits.");
			QVERIFY(noTray > log.indexOf("Not using Unity Launcher count."));
		}

		// The reachability lookup (a thread and the resolver's files) starts after the show, and the
		// language is read while Qt starts, before the application object stands.
		const auto log = client.output();
		const auto language = QString::fromUtf8(log).indexOf(QRegularExpression(QStringLiteral("language -?\\d")));
		const auto creation = QString::fromUtf8(log).indexOf(QStringLiteral("Application Info: creation.."));
		QVERIFY2(language >= 0 && language < creation, log.left(4000).constData());
		const auto lookup = log.indexOf("Network Info: looking ");
		QVERIFY2(lookup > log.indexOf("Not using Unity Launcher count."), log.left(4000).constData());
		// So does the cache's clean-up, and nothing of the start compiles a regular expression: its
		// library's code stays unread (a name filter of the clean-up's kept 380 KiB of it).
		QVERIFY(AppTest::waitFor([&] { return !QFile::exists(stalePart); }, 10000));
		if (ownMappings) {
			const auto regex = residentCodeKiB(client.pid(), { QStringLiteral("libpcre2-16") });
			QVERIFY2(regex < 128, qPrintable(QStringLiteral("%1 KiB of the regular expressions' code").arg(regex)));
		}
		const auto cleaned = client.output().indexOf("parts of ended downloads removed from the cache");
		QVERIFY2(cleaned > client.output().indexOf("Not using Unity Launcher count."), log.left(4000).constData());
		// The fonts' thread adds the fonts while the window, the stored map and the session are
		// made: the start first waits for it once they are.
		const auto session = log.indexOf("init data done.");
		const auto fonts = log.indexOf("Style Info: fonts added");
		QVERIFY2(session >= 0 && fonts > session, log.left(4000).constData());

		// Closed through the window manager at the login screen, the program ends and says so. On a
		// loaded machine the activation can still be pending when the key is sent, which then
		// reaches no window: the key is sent again, to the window activated anew.
		auto closed = false;
		for (auto attempt = 0; attempt != 3 && !closed; ++attempt) {
			QVERIFY(run("xdotool", { "windowactivate", "--sync", window }).isEmpty());
			run("xdotool", { "key", "alt+F4" });
			closed = AppTest::waitFor([&] { return !client.isRunning(); }, 10000);
		}
		QVERIFY2(closed, client.output().right(2000).constData());
		QVERIFY(client.output().contains("PexiChat done, result: 0"));
		QDirIterator files(AppTest::workingFolder(home.path()) + "zdata", QDir::Files, QDirIterator::Subdirectories);
		auto mapWritten = false;
		while (files.hasNext() && !mapWritten) {
			mapWritten = files.next().section('/', -1).startsWith("map");
		}
		QVERIFY(mapWritten);
		if (!ownMappings) {
			QSKIP("all but the release of SDL's code after the first window and the threads' arenas: under "
				"qemu-user the mappings are the emulator's, which maps that code again and reads it itself "
				"and keeps arenas of its own (the release is checked in tst_core_residentpages)");
		}
	}
};

QTEST_MAIN(FirstWindowTest)
#include "tst_firstwindow.moc"
