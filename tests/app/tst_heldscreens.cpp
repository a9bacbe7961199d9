// Beside the first-run tour: the client of the try route, signed in as Alice on the login screens
// (so that the title bar offers channels and bots too), has each screen the tour reaches opened with
// X input, held open, and closed again. A still screen repaints and loads
// nothing: while it is held the client's resident memory and its log grow within the screen's own
// bounds, and once it is closed the client keeps little of what it took. (The top articles window
// once grew the client by 200 MB a second, its log by a thousand lines, and kept it all.)
// PEXI_HOLD_SECONDS holds each screen longer than the suite's few seconds, for a long look.
#include "apptestsupport.h"
#include "clientsession.h"

#include "core/types.h"

#include <QtTest>

#include <csignal>

namespace {

constexpr int kHoldSeconds = 8;

enum class Screen { Page, Box, Window, Chat };

} // namespace

Q_DECLARE_METATYPE(Screen)

class HeldScreensTest : public QObject {
	Q_OBJECT

private:
	// For the settings file chooseEnglish writes.
	InitOpenSSL _openssl;
	TestSupport::TempDir _data;
	// A new machine's home folder: the route keeps everything in its data folder.
	TestSupport::TempDir _home;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _script;
	qint64 _pid = 0;

	QString probePath() const {
		return _data.filePath(QStringLiteral("alice.probe"));
	}
	QString logPath() const {
		return _data.filePath(QStringLiteral("alice.log"));
	}
	QJsonObject probe() {
		return ClientSession::askProbe(probePath());
	}
	static int holdSeconds() {
		const auto asked = qEnvironmentVariableIntValue("PEXI_HOLD_SECONDS");
		return asked > 0 ? asked : kHoldSeconds;
	}

	// The screen the row opens stands over the main screen.
	static bool shown(const QJsonObject &state, Screen screen, const QString &name) {
		switch (screen) {
		case Screen::Page: return state.value("settings").toBool();
		case Screen::Box: return !state.value("box").toString().isEmpty();
		case Screen::Window:
			for (const auto &window : state.value("windows").toArray()) {
				if (window.toObject().value("title").toString() == name) {
					return true;
				}
			}
			return false;
		case Screen::Chat: return !state.value("open").toString().isEmpty();
		}
		return false;
	}

	// Where to click for the screen: a title-bar button by its text, or the first chat row; in
	// screen coordinates, null when there is none.
	static QPoint target(const QJsonObject &state, Screen screen, const QString &name) {
		const auto origin = state.value("origin").toObject();
		const QPoint offset(origin.value("x").toInt(), origin.value("y").toInt());
		const auto centre = [&](const QJsonObject &rect) {
			return offset + QPoint(rect.value("x").toInt() + qMin(rect.value("w").toInt() / 2, 100),
				rect.value("y").toInt() + rect.value("h").toInt() / 2);
		};
		if (screen == Screen::Chat) {
			const auto rows = state.value("rows").toArray();
			return rows.isEmpty() ? QPoint() : centre(rows.first().toObject());
		}
		for (const auto &button : state.value("buttons").toArray()) {
			if (button.toObject().value("text").toString() == name) {
				return centre(button.toObject());
			}
		}
		return QPoint();
	}

	static void clickAt(const QPoint &at) {
		ClientSession::xdo({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(200);
		ClientSession::xdo({ "click", "1" });
	}

private slots:
	void initTestCase() {
		QVERIFY(ClientSession::startWindowManager(_windowManager));
		const auto base = TestSupport::freeLoopbackPortRun(6);
		QVERIFY(base);
		QVERIFY(ClientSession::chooseEnglish(_data.filePath("alice")));
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("QT_XCB_GL_INTEGRATION", "none");
		env.insert("SDL_VIDEODRIVER", "dummy");
		env.insert("PEXI_TEST_PROBE", probePath());
		env.insert("HOME", _home.path());
		for (const auto name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
			env.remove(name);
		}
		// What the sanitiser keeps of freed memory is resident too: a little of it, so that what
		// the client holds is what it uses.
		env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=4"));
		_script.setEnvironment(env);
		QVERIFY2(_script.start("bash", { TestSupport::sourcePath("scripts/try.sh"), "--program", AppTest::clientPath(),
				"--data", _data.path(), "--port-base", QString::number(base), "--password" }, 240000, 0,
				QRegularExpression("try\\.sh: online: ")),
			_script.output().constData());
		QVERIFY(AppTest::waitFor([&] { return probe().value("screen").toString() == QLatin1String("main"); }, 30000));
		_pid = qint64(probe().value("pid").toDouble());
		QVERIFY(_pid > 0);
		QVERIFY(ClientSession::residentKb(_pid) > 0);
		// The sign-in's own work done: the chat list, the pictures of its rows.
		QTest::qWait(TestSupport::scaledMs(4000));
	}

	void cleanupTestCase() {
		if (_script.isRunning()) {
			::kill(pid_t(_script.pid()), SIGTERM);
			AppTest::waitFor([&] { return !_script.isRunning(); }, 90000);
		}
		QVERIFY2(QDir(_home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
			"the route wrote into the home folder");
	}

	// Each row: the screen, how it opens and closes (the settings page with its own title-bar
	// button again, the others with Escape), and its bounds: the growth of the resident memory
	// while held (KiB), the log lines a second while held, and what the client keeps after it closed
	// (KiB; the first visit of a screen lays out its texts and keeps its pictures).
	void screenHeldStill_data() {
		QTest::addColumn<Screen>("screen");
		QTest::addColumn<QString>("name");
		QTest::addColumn<int>("heldKb");
		QTest::addColumn<double>("linesPerSecond");
		QTest::addColumn<int>("keptKb");
		QTest::newRow("settings page") << Screen::Page << "Settings" << 4096 << 1.0 << 16384;
		QTest::newRow("contacts") << Screen::Box << "Contacts" << 4096 << 1.0 << 16384;
		QTest::newRow("groups") << Screen::Box << "Groups" << 4096 << 1.0 << 16384;
		QTest::newRow("channels") << Screen::Box << "Channels" << 4096 << 1.0 << 16384;
		QTest::newRow("bots") << Screen::Box << "Bots" << 4096 << 1.0 << 16384;
		QTest::newRow("top articles") << Screen::Window << "Top articles" << 4096 << 1.0 << 24576;
		QTest::newRow("public users") << Screen::Box << "Public" << 4096 << 1.0 << 16384;
		QTest::newRow("workspace") << Screen::Window << "Workspace" << 4096 << 1.0 << 16384;
		QTest::newRow("about") << Screen::Box << "About" << 4096 << 1.0 << 16384;
		QTest::newRow("own chat") << Screen::Chat << "" << 4096 << 1.0 << 16384;
	}
	void screenHeldStill() {
		QFETCH(Screen, screen);
		QFETCH(QString, name);
		QFETCH(int, heldKb);
		QFETCH(double, linesPerSecond);
		QFETCH(int, keptKb);
		const auto row = QString::fromLatin1(QTest::currentDataTag());
		auto state = probe();
		QVERIFY2(!state.isEmpty(), "the client does not answer");
		const auto at = target(state, screen, name);
		QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("nothing to click for %1").arg(row)));
		const auto before = ClientSession::residentKb(_pid);

		clickAt(at);
		QVERIFY2(AppTest::waitFor([&] { return shown(probe(), screen, name); }, TestSupport::scaledMs(15000)),
			qPrintable(row + " did not open"));
		// What the screen loads when it opens (its list, its pictures) comes first.
		QTest::qWait(TestSupport::scaledMs(3000));
		const auto start = ClientSession::residentKb(_pid);
		const auto startLines = ClientSession::lineCount(logPath());
		QElapsedTimer held;
		held.start();
		QTest::qWait(holdSeconds() * 1000);
		const auto end = ClientSession::residentKb(_pid);
		const auto lines = ClientSession::lineCount(logPath()) - startLines;
		const auto seconds = held.elapsed() / 1000.;
		ClientSession::screenshot(QStringLiteral("held_%1.png").arg(QString(row).replace(' ', '_')));

		if (screen == Screen::Page) {
			clickAt(target(probe(), screen, name));
		} else {
			ClientSession::key(QStringLiteral("Escape"));
		}
		const auto closed = AppTest::waitFor([&] { return !shown(probe(), screen, name); }, TestSupport::scaledMs(15000));
		QTest::qWait(TestSupport::scaledMs(2000));
		const auto after = ClientSession::residentKb(_pid);
		qInfo("%s: %lld KiB before, %lld KiB when it stood, %lld KiB after %.1f s held, %lld KiB once closed; "
			"%d log lines while held", qPrintable(row), before, start, end, seconds, after, lines);
		QVERIFY2(closed, qPrintable(row + " did not close"));
		QVERIFY2(end - start <= heldKb, qPrintable(QStringLiteral("%1 grew the client by %2 KiB in %3 s held still")
			.arg(row).arg(end - start).arg(seconds, 0, 'f', 1)));
		QVERIFY2(lines <= linesPerSecond * seconds, qPrintable(QStringLiteral("%1 logged %2 lines in %3 s held still")
			.arg(row).arg(lines).arg(seconds, 0, 'f', 1)));
		QVERIFY2(after - before <= keptKb, qPrintable(QStringLiteral("%1 left the client %2 KiB larger once closed")
			.arg(row).arg(after - before)));
	}
};

QTEST_MAIN(HeldScreensTest)
#include "tst_heldscreens.moc"
