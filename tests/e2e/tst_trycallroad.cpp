// A SIP call on the road the README gives a newcomer: scripts/try.sh --two --calls, from a new
// machine's home (empty, no runtime folder, no sound server of a desktop), with a data folder of the
// test's own and the test build's client (its probe answering in the test's folder). Alice opens
// Bob's chat and its video button; while she is alone in the call the far end answers it, with its
// sound and pictures. Neither the call service's programs nor the clients write into the caller's
// home: what they keep is in the data folder, and the home is as empty after the route as before.
// Clicked with X input; the call's state is read from the probe.
#include "roadclient.h"

#include "core/types.h"

#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using namespace ClientSession;
using namespace RoadClient;

namespace {

constexpr auto kTryAlice = "u13800000001";
constexpr auto kTryBob = "u13800000002";

} // namespace

class TryCallRoadTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl; // the settings file written for each client is encrypted
	TestSupport::TempDir _dir;
	TestSupport::TempDir _home;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _try;
	ChatServer _server;
	QString _data;
	QString _aliceProbe;

	QJsonObject probe() {
		return askProbe(_aliceProbe, "state", kProbeWait);
	}
	// A click on Alice's window, at a point the probe gave in its coordinates.
	void clickAlice(const QPoint &at) {
		const auto window = probe().value("xid").toString();
		xdo({ "windowactivate", "--sync", window });
		QTest::qWait(300);
		click(window, at);
	}
	// The far end's recording of what it heard: there once it took the call's sound.
	bool farEndHeard() {
		return !QDir(_data + "/calls/farend").entryList({ QStringLiteral("dump-*-dec.wav") }, QDir::Files).isEmpty();
	}
	void saveLogs() {
		for (const auto name : { "alice", "bob", "server", "calls" }) {
			const auto to = QDir::current().filePath(QStringLiteral("trycallroad.%1.log").arg(name));
			QFile::remove(to);
			QFile::copy(_data + QStringLiteral("/%1.log").arg(name), to);
		}
		QFile script(QDir::current().filePath("trycallroad.try.log"));
		if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			script.write(_try.output());
		}
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid() && _home.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		_aliceProbe = _dir.filePath("run/alice-probe");
		_data = _dir.filePath("try");
		for (const auto name : { "alice", "bob" }) {
			QVERIFY(chooseEnglish(_data + '/' + name));
		}
		const auto program = probingProgram(_dir.filePath("program"), _dir.filePath("run"));
		QVERIFY(!program.isEmpty());
		// The route's ports: the server's, the token services', the storage's and the call service's.
		const auto base = TestSupport::freeLoopbackPortRun(12);
		QVERIFY(base);

		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("QT_XCB_GL_INTEGRATION", "none");
		env.insert("SDL_VIDEODRIVER", "dummy");
		env.insert("HOME", _home.path());
		for (const auto name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" }) {
			env.remove(name);
		}
		// Nothing names a sound server, as on a new machine: a sound library left to find one looks
		// in the home.
		env.remove("PULSE_SERVER");
		env.insert("PEXI_AVD_TEST_CAMERA", "1");
		_try.setEnvironment(env);
		_try.setWorkingDirectory(TestSupport::sourcePath(QString()));
		QVERIFY2(_try.start("bash", { "./scripts/try.sh", "--two", "--calls", "--data", _data, "--program", program,
				"--port-base", QString::number(base) }, TestSupport::scaledMs(200000), 0,
				QRegularExpression("try\\.sh: online: ")),
			_try.output().right(4000).constData());
		QVERIFY2(_try.output().contains("call service on 127.0.0.1:"), _try.output().constData());
		QVERIFY(_server.attach(_data + "/server"));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QString("main"), kSignInWait);
	}

	void cleanupTestCase() {
		if (_try.isRunning()) {
			::kill(pid_t(_try.pid()), SIGTERM);
			AppTest::waitFor([&] { return !_try.isRunning(); }, TestSupport::scaledMs(90000));
		}
		saveLogs();
	}

	// Alice calls Bob, who does not answer: the far end takes the call while she is alone in it.
	void callReachesTheFarEnd() {
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kTryBob }, { "to", kTryAlice },
			{ "body", "Call me" } }).value("id").toString().isEmpty());
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(probe().value("rows").toArray(), "peer", kTryBob);
			return !row.isEmpty();
		}, kWait));
		clickAlice(rowPoint(row));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("open").toString(), QString(kTryBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!probe().value("videoCallRect").toObject().isEmpty(), kWait);
		const auto video = probe().value("videoCallRect").toObject();
		clickAlice(QPoint(video.value("x").toInt() + video.value("w").toInt() / 2,
			video.value("y").toInt() + video.value("h").toInt() / 2));
		QVERIFY2(AppTest::waitFor([&] { return farEndHeard(); }, 3 * kWait), "the far end took no call");
		screenshot("trycallroad-far-end.png");
	}

	// The call service's programs run with a home and a runtime folder of the data folder's; once
	// the route ended, the caller's home holds nothing.
	void callerHomeUntouched() {
		const auto farEnds = AppTest::processesOf(QStandardPaths::findExecutable("baresip"));
		QVERIFY(!farEnds.isEmpty());
		auto ours = 0;
		QStringList faults;
		for (const auto pid : farEnds) {
			const auto env = AppTest::environmentOf(pid);
			if (!env.value("HOME").startsWith(_data + '/') && env.value("HOME") != _home.path()) {
				continue; // another test's far end
			}
			++ours;
			for (const auto name : { "HOME", "XDG_RUNTIME_DIR" }) {
				if (!env.value(name).startsWith(_data + "/calls/")) {
					faults << QStringLiteral("the far end's %1 is %2").arg(name, env.value(name));
				}
			}
		}
		::kill(pid_t(_try.pid()), SIGINT);
		QVERIFY(AppTest::waitFor([&] { return !_try.isRunning(); }, TestSupport::scaledMs(90000)));
		const auto written = AppTest::entriesBelow(_home.path());
		QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
		QCOMPARE(ours, 1);
		QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
	}
};

QTEST_MAIN(TryCallRoadTest)
#include "tst_trycallroad.moc"
