// A meeting on the road the README gives a newcomer: scripts/try.sh --two --meeting, with a data
// folder of the test's own and the test build's client (its probe answering in the test's folder),
// in the test's own network, where Janus's API listens on loopback and its media goes through the
// network's address, as on a machine of one's own. There is no desktop sound server: the try route
// gives each client one, a tone as its microphone. Alice opens Bob's chat and its video button,
// Bob's window takes the call; each meeting window shows both cameras in their owners' colours,
// and living pictures; each speaker holds the other's tone and not its own. Alice hangs up, both
// are back where they started, and the same button starts the next meeting. Between the two the
// meeting is held open, carrying pictures and sound both ways: each client's memory, its log and
// its meeting window's Qt paints stay still (PEXI_HOLD_SECONDS holds it longer, for a long look);
// and each client's sound server restarts, its window telling while the devices are away.
// All of it is clicked with X input; what the windows show is read from the probe and from the
// screen.
#include "meetingscreens.h"
#include "roadclient.h"

#include "meetingtestsupport.h"
#include "meetingnet.h"

#include "core/types.h"
#include "lang/lang.h"

#include <QtTest>

#include <csignal>

using namespace ClientSession;
using namespace MeetingScreens;
using namespace RoadClient;

namespace {

constexpr auto kTryAlice = "u13800000001";
constexpr int kHoldSeconds = 8;
// Bounds of the held meeting, from what it took (see meetingHeldOpen). The sanitised build's
// allocator keeps more of the freed pictures' memory as time goes: its resident memory grew by
// 1.4 to 5.0 MiB in 9 s, at 150 to 250 KiB a second over 60 to 200 s, while what the client held
// allocated stayed within 2 MiB (the benchmark build's resident memory grew by 30 to 60 KiB a
// minute over 5 minutes).
constexpr qint64 kHeldGrowthKb = 12288; // over the suite's hold, and for each second longer:
constexpr qint64 kHeldGrowthKbPerSecond = 256;
constexpr qint64 kHeldHeapKb = 4096;
// Each tile draws 15 pictures a second; the window itself painted none while held.
constexpr double kHeldPaintsPerSecond = 1.;
constexpr auto kTryBob = "u13800000002";

struct TryClient {
	QString name;
	QString user;
	int tone = 0; // its microphone, as try.sh gives it
	QString probe;
	qint64 pid = 0;
};

// What a client was at one moment of the hold: its resident memory, its log, its meeting
// window's paints.
struct HeldSample {
	qint64 residentKb = -1;
	qint64 heapKb = -1; // what the client holds allocated, without what its allocator keeps
	int logLines = 0;
	int traceLines = 0; // of logLines, the engine's trace the test asks for (PEXI_AVD_TRACE)
	double paints = 0.;
	QJsonObject paintsByClass;
};

} // namespace

class TryRoadTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl; // the settings file written for each client is encrypted
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _try;
	ChatServer _server;
	QString _data;
	TryClient _alice{ "alice", kTryAlice, 440, QString() };
	TryClient _bob{ "bob", kTryBob, 660, QString() };

	QJsonObject probe(const TryClient &client) {
		return askProbe(client.probe, "state", kProbeWait);
	}
	QJsonObject meeting(const TryClient &client) {
		return meetingOf(probe(client));
	}
	QJsonObject member(const TryClient &client, const QString &name) {
		return findBy(meeting(client).value("members").toArray(), "name", name);
	}

	// A point of the client's main window, on the screen.
	QPoint onWindow(const TryClient &client, const QJsonObject &rect) {
		const auto origin = probe(client).value("origin").toObject();
		return centreOf(rect) + QPoint(origin.value("x").toInt(), origin.value("y").toInt());
	}
	void clickWindow(const TryClient &client, const QJsonObject &rect) {
		xdo({ "windowactivate", "--sync", probe(client).value("xid").toString() });
		QTest::qWait(300);
		clickScreen(onWindow(client, rect));
	}

	bool waitColors(const TryClient &client, const QStringList &owners, const QString &shot) {
		if (AppTest::waitFor([&] { return showsOwnColors(meeting(client), owners); }, 3 * kWait)) {
			return true;
		}
		screenshot(shot);
		return false;
	}

	// Each speaker holds the other's tone and none of its own.
	QString hearEachOther() {
		const QList<Speaker> speakers{
			{ "unix:" + _data + "/sound/alice/native", "alice-speaker.monitor", QString() },
			{ "unix:" + _data + "/sound/bob/native", "bob-speaker.monitor", QString() },
		};
		const auto sound = listen(speakers, 1200);
		QStringList faults;
		const QList<std::pair<const TryClient *, const TryClient *>> pairs{ { &_alice, &_bob }, { &_bob, &_alice } };
		for (auto i = 0; i != pairs.size(); ++i) {
			const auto [self, other] = pairs[i];
			const auto heard = toneShare(sound[i], other->tone);
			const auto own = toneShare(sound[i], self->tone);
			qInfo("%s hears %s at %.3f and itself at %.3f (%d bytes)", qPrintable(self->name), qPrintable(other->name), heard,
				own, int(sound[i].size()));
			if (heard < 0.5 || own > 0.02) {
				faults << QStringLiteral("%1 hears %2 at %3 and itself at %4").arg(self->name, other->name)
					.arg(heard, 0, 'f', 3).arg(own, 0, 'f', 3);
			}
		}
		return faults.join("; ");
	}

	// Alice's video button in Bob's chat, and Bob's Accept: both meeting windows, side by side.
	void startMeeting(const char *shots) {
		activate(_alice);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		clickWindow(_alice, probe(_alice).value("videoCallRect").toObject());
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_alice).isEmpty(), kWait);
		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_bob), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		screenshot(QStringLiteral("tryroad-%1-invitation.png").arg(shots));
		clickWindow(_bob, accept);
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_bob).isEmpty(), kWait);
		QCOMPARE(meeting(_bob).value("room").toString(), meeting(_alice).value("room").toString());
		QVERIFY(placeMeeting([&] { return meeting(_alice); }, QPoint(0, 0)));
		QVERIFY(placeMeeting([&] { return meeting(_bob); }, QPoint(640, 0)));
		// Above the main windows, where the clicks on them put those.
		for (const auto client : { &_alice, &_bob }) {
			xdo({ "windowactivate", "--sync", meeting(*client).value("xid").toString() });
		}
		QTest::qWait(300);
	}

	static int holdSeconds() {
		const auto asked = qEnvironmentVariableIntValue("PEXI_HOLD_SECONDS");
		return asked > 0 ? asked : kHoldSeconds;
	}

	HeldSample sample(const TryClient &client) {
		HeldSample result;
		result.residentKb = residentKb(client.pid);
		QFile log(_data + '/' + client.name + ".log");
		if (log.open(QIODevice::ReadOnly)) {
			for (const auto &line : log.readAll().split('\n')) {
				result.logLines += line.isEmpty() ? 0 : 1;
				result.traceLines += line.startsWith("avd ") ? 1 : 0;
			}
		}
		const auto state = probe(client);
		result.heapKb = qint64(state.value("heapBytes").toDouble(-1024.) / 1024.);
		const auto paints = meetingOf(state).value("paints").toObject();
		result.paints = paints.value("total").toDouble();
		result.paintsByClass = paints.value("most").toObject();
		return result;
	}

	// The route's sound server of name ended (as a restart does); the route starts it again.
	bool stopSoundServer(const QString &name) {
		const auto script = QFile::encodeName(_data + "/sound/" + name + "/default.pa");
		for (const auto &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
			bool number = false;
			const auto pid = entry.toInt(&number);
			QFile cmdline("/proc/" + entry + "/cmdline");
			if (!number || !cmdline.open(QIODevice::ReadOnly)) {
				continue;
			}
			const auto words = cmdline.readAll().split('\0');
			if (!words.isEmpty() && words.first().endsWith("pulseaudio") && words.contains(script)) {
				return ::kill(pid_t(pid), SIGTERM) == 0;
			}
		}
		return false;
	}

	// The points of image not in colour.
	static int unlike(const QImage &image, QRgb colour) {
		auto result = 0;
		for (auto y = 0; y != image.height(); ++y) {
			for (auto x = 0; x != image.width(); ++x) {
				result += (image.pixel(x, y) != colour) ? 1 : 0;
			}
		}
		return result;
	}

	void activate(const TryClient &client) {
		xdo({ "windowactivate", "--sync", probe(client).value("xid").toString() });
		QTest::qWait(300);
	}

	void saveLogs() {
		for (const auto name : { "alice", "bob", "rooms", "server", "sound" }) {
			QFile::remove(QDir::current().filePath(QStringLiteral("tryroad.%1.log").arg(name)));
			QFile::copy(_data + QStringLiteral("/%1.log").arg(name), QDir::current().filePath(QStringLiteral("tryroad.%1.log").arg(name)));
		}
		QFile::remove(QDir::current().filePath("tryroad.janus.log"));
		QFile::copy(_data + "/janus/janus.log", QDir::current().filePath("tryroad.janus.log"));
		QFile script(QDir::current().filePath("tryroad.try.log"));
		if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			script.write(_try.output());
		}
	}

private slots:
	void initTestCase() {
		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		_alice.probe = _dir.filePath("run/alice-probe");
		_bob.probe = _dir.filePath("run/bob-probe");
		_data = _dir.filePath("try");
		for (const auto name : { "alice", "bob" }) {
			QVERIFY(chooseEnglish(_data + '/' + name));
		}

		const auto program = probingProgram(_dir.filePath("program"), _dir.filePath("run"));
		QVERIFY(!program.isEmpty());

		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("QT_XCB_GL_INTEGRATION", "none");
		env.insert("SDL_VIDEODRIVER", "dummy");
		// No sound server of a desktop here, as on a machine without one.
		env.insert("PULSE_SERVER", "unix:" + _dir.filePath("no-sound-server"));
		// Cameras are the test source even on a machine with one; the engine's trace in the logs.
		env.insert("PEXI_AVD_TEST_CAMERA", "1");
		env.insert("PEXI_AVD_TRACE", "1");
		// What the sanitiser keeps of freed memory is resident too: a little of it, so that what a
		// held meeting holds is what the client uses (each picture is freed as the next comes).
		env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=4")
			+ qEnvironmentVariable("PEXI_TRY_ASAN_EXTRA"));
		_try.setEnvironment(env);
		_try.setWorkingDirectory(TestSupport::sourcePath(QString()));
		QVERIFY2(_try.start("bash", { "./scripts/try.sh", "--two", "--meeting", "--data", _data, "--program",
				program }, TestSupport::scaledMs(200000), 0, QRegularExpression("try\\.sh: online: ")),
			_try.output().right(4000).constData());
		QVERIFY2(_try.output().contains("no sound server here"), _try.output().constData());
		QVERIFY(_server.attach(_data + "/server"));
		for (const auto client : { &_alice, &_bob }) {
			QTRY_COMPARE_WITH_TIMEOUT(probe(*client).value("screen").toString(), QString("main"), kSignInWait);
			client->pid = qint64(probe(*client).value("pid").toDouble());
			QVERIFY(residentKb(client->pid) > 0);
		}
	}

	void cleanupTestCase() {
		if (_try.isRunning()) {
			::kill(pid_t(_try.pid()), SIGTERM);
			// The clients sign out, then a sanitised build checks its leaks at exit.
			AppTest::waitFor([&] { return !_try.isRunning(); }, TestSupport::scaledMs(90000));
		}
		saveLogs();
	}

	// Bob writes first, so Alice's list has his chat; she opens it.
	void aliceOpensBobsChat() {
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kTryBob }, { "to", kTryAlice },
			{ "body", "Shall we meet?" } }).value("id").toString().isEmpty());
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(probe(_alice).value("rows").toArray(), "peer", kTryBob);
			return !row.isEmpty();
		}, kWait));
		clickWindow(_alice, row);
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("open").toString(), QString(kTryBob), kWait);
	}

	// Both windows show both cameras in their owners' colours: the media reach Janus at the address
	// it offers, though the engines were given its loopback address.
	void meetingCarriesPictures() {
		startMeeting("1");
		QVERIFY(waitColors(_alice, { kTryAlice, kTryBob }, "tryroad-1-alice-colours.png"));
		QVERIFY(waitColors(_bob, { kTryAlice, kTryBob }, "tryroad-1-bob-colours.png"));
		QTRY_COMPARE_WITH_TIMEOUT(meeting(_alice).value("title").toString(), lang(lng_voip_video_in_call_title), kWait);
		screenshot("tryroad-1-meeting.png");

		// The pictures live: the other member's tile changes within a second, its middle keeps the colour.
		const auto tile = rectOf(findBy(meeting(_alice).value("tiles").toArray(), "owner", kTryBob));
		const auto before = screenPart(tile);
		QTest::qWait(1000);
		const auto after = screenPart(tile);
		auto changed = 0;
		for (auto y = 0; y < std::min(before.height(), after.height()); ++y) {
			for (auto x = 0; x < std::min(before.width(), after.width()); ++x) {
				changed += (before.pixel(x, y) != after.pixel(x, y)) ? 1 : 0;
			}
		}
		QVERIFY2(changed > tile.width(), qPrintable(QString::number(changed)));
		QVERIFY(showsOwnColors(meeting(_alice), { kTryAlice, kTryBob }));
	}

	// Each speaker holds the other's tone, never its own; each list shows the other's microphone open.
	void meetingCarriesSound() {
		QString faults;
		QVERIFY2(AppTest::waitFor([&] {
			faults = hearEachOther();
			return faults.isEmpty();
		}, 2 * kWait), qPrintable(faults));
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kTryBob).value("microphone").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(member(_bob, kTryAlice).value("microphone").toBool(), kWait);
	}

	// The meeting held open, pictures and sound both ways: after a warm-up each client's resident
	// memory grows within a bound and what it holds allocated hardly at all, its log by less than a
	// line a second, and its meeting window is repainted by Qt once a second at most, far below the
	// pictures' rate (the engine draws those into native windows itself).
	void meetingHeldOpen() {
		// The meeting's start done with: the subscriptions' first pictures, the decoders' buffers.
		QTest::qWait(TestSupport::scaledMs(3000));
		const QList<TryClient *> clients{ &_alice, &_bob };
		QList<HeldSample> start;
		for (const auto client : clients) {
			start.append(sample(*client));
		}
		QElapsedTimer held;
		held.start();
		// Sampled each second: a growth that keeps on shows in the figures, not only at the end.
		QList<QStringList> course{ QStringList(), QStringList() };
		while (held.elapsed() < holdSeconds() * 1000) {
			QTest::qWait(1000);
			for (auto i = 0; i != clients.size(); ++i) {
				course[i].append(QString::number(residentKb(clients[i]->pid) - start[i].residentKb));
			}
		}
		// Still carrying both ways at the end of the hold (a loaded machine's recorders may take
		// a few tries, as at the meeting's start).
		QString sound;
		AppTest::waitFor([&] {
			sound = hearEachOther();
			return sound.isEmpty();
		}, 2 * kWait);
		const auto seconds = held.elapsed() / 1000.;
		const auto pictures = showsOwnColors(meeting(_alice), { kTryAlice, kTryBob })
			&& showsOwnColors(meeting(_bob), { kTryAlice, kTryBob });
		screenshot("tryroad-held.png");
		QStringList faults;
		const auto growthBound = kHeldGrowthKb + kHeldGrowthKbPerSecond * std::max(qint64(seconds) - kHoldSeconds, qint64(0));
		for (auto i = 0; i != clients.size(); ++i) {
			const auto &client = *clients[i];
			const auto end = sample(client);
			const auto grownKb = end.residentKb - start[i].residentKb;
			const auto heapKb = end.heapKb - start[i].heapKb;
			const auto lines = (end.logLines - end.traceLines) - (start[i].logLines - start[i].traceLines);
			const auto traced = end.traceLines - start[i].traceLines;
			const auto paints = end.paints - start[i].paints;
			qInfo("%s held %.1f s: %lld KiB resident at the start, grown by %s KiB second by second (held allocated: "
				"%lld KiB, grown by %lld); %d log lines (and %d of the engine's trace); %.0f paints of the meeting "
				"window (%.1f a second; most: %s)", qPrintable(client.name), seconds, start[i].residentKb,
				qPrintable(course[i].join(' ')), start[i].heapKb, heapKb, lines, traced, paints, paints / seconds,
				QJsonDocument(end.paintsByClass).toJson(QJsonDocument::Compact).constData());
			if (grownKb > growthBound) {
				faults << QStringLiteral("%1 grew by %2 KiB resident").arg(client.name).arg(grownKb);
			}
			if (heapKb > kHeldHeapKb) {
				faults << QStringLiteral("%1 holds %2 KiB more allocated").arg(client.name).arg(heapKb);
			}
			if (lines > seconds) {
				faults << QStringLiteral("%1 logged %2 lines").arg(client.name).arg(lines);
			}
			if (paints > kHeldPaintsPerSecond * seconds) {
				faults << QStringLiteral("%1's meeting window painted %2 times").arg(client.name).arg(paints);
			}
		}
		QVERIFY2(pictures, "the pictures did not hold");
		QVERIFY2(sound.isEmpty(), qPrintable(sound));
		QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ") + QStringLiteral(" in %1 s held").arg(seconds, 0, 'f', 1)));
	}

	// Each client's sound server restarts mid-meeting (the route starts a server that ends again,
	// as a desktop's comes back): its window names the devices that went, both notices go once they
	// are back, the tiles keep their order, and each speaker holds the other's tone again.
	void soundServerRestarts() {
		for (const auto client : { &_bob, &_alice }) {
			const auto owners = [&] {
				QStringList result;
				for (const auto &tile : meeting(*client).value("tiles").toArray()) {
					result << tile.toObject().value("owner").toString();
				}
				return result;
			};
			const auto before = owners();
			QCOMPARE(before.size(), 2);
			QVERIFY2(stopSoundServer(client->name), qPrintable(client->name));
			QTRY_VERIFY_WITH_TIMEOUT(meeting(*client).value("notice").toString().contains(lang(lng_voip_speaker_gone)),
				kWait);
			// Where the notice stands (short of the window's buttons), and the title's colour beside it.
			const auto shown = meeting(*client);
			const auto area = rectOf(shown.value("noticeArea").toObject())
				& rectOf(shown.value("window").toObject()).adjusted(0, 0, -100, 0);
			QVERIFY(area.width() > 50);
			const auto title = screenPart(QRect(area.left() - 2, area.top() + 1, 1, 1)).pixel(0, 0);
			QTRY_COMPARE_WITH_TIMEOUT(meeting(*client).value("notice").toString(), QString(), 3 * kWait);
			// Gone from the screen as well: the title's colour alone where it stood.
			QTRY_COMPARE_WITH_TIMEOUT(unlike(screenPart(area), title), 0, kWait);
			QTRY_COMPARE_WITH_TIMEOUT(owners(), before, kWait);
			QString faults;
			QVERIFY2(AppTest::waitFor([&] {
				faults = hearEachOther();
				return faults.isEmpty();
			}, 2 * kWait), qPrintable(faults));
			// Stays gone.
			QTest::qWait(3000);
			QCOMPARE(meeting(*client).value("notice").toString(), QString());
			QCOMPARE(owners(), before);
		}
		screenshot("tryroad-sound-back.png");
	}

	// Alice hangs up: both windows close and both call boxes go; the same button starts the next
	// meeting, which carries pictures again.
	void hangUpAndMeetAgain() {
		const auto quit = meeting(_alice).value("self").toObject().value("quit").toObject();
		QVERIFY(!quit.isEmpty());
		clickScreen(centreOf(quit));
		QJsonObject box;
		QVERIFY(AppTest::waitFor([&] {
			const auto boxes = meeting(_alice).value("boxes").toArray();
			box = boxes.isEmpty() ? QJsonObject() : boxes.at(0).toObject();
			return !box.isEmpty();
		}, kWait));
		clickScreen(centreOf(box.value("confirm").toObject()));
		for (const auto client : { &_alice, &_bob }) {
			QTRY_VERIFY_WITH_TIMEOUT(meeting(*client).isEmpty(), kWait);
			QTRY_VERIFY_WITH_TIMEOUT(probe(*client).value("call").toObject().value("box").toObject().isEmpty(), kWait);
		}
		screenshot("tryroad-2-hung-up.png");

		startMeeting("3");
		QVERIFY(waitColors(_alice, { kTryAlice, kTryBob }, "tryroad-3-alice-colours.png"));
		QVERIFY(waitColors(_bob, { kTryAlice, kTryBob }, "tryroad-3-bob-colours.png"));
		screenshot("tryroad-3-again.png");
	}
};

PEXI_MEETING_TEST_MAIN(TryRoadTest, QApplication)
#include "tst_tryroad.moc"
