// A meeting over a bad network. Alice (this process, with the meeting window on a real X display)
// reaches Janus through a relay of the test's own that drops, delays and reorders her packets both
// ways (badnetwork.py; the kernel here has no packet scheduler that could); Bob, on an engine of his
// own, has a clean link. Each microphone is a tone of a private sound server, each speaker a sink
// of it that the test records. For each condition of the table the tone each of them hears keeps
// most of its power; through an outage of 30 s the window tells that the media are lost, and after
// it sound and the picture come back in the same meeting; so does sound whose receiving chain went
// astray. A third member whose own packets stop for good (a browser whose ICE gave up) leaves
// Alice's window quiet: her media still come.

#include "meetingtestsupport.h"

#include "guitestsupport.h"
#include "storefixture.h"

#include "lang/lang.h"
#include "soundcheck.h"
#include "avd/avd_frames.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videolayout.h"
#include "tee3OEM/window/videomainwindow.h"
#include "xmppuser.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

using MeetingTest::Peer;

namespace {

constexpr auto kRtpPorts = "20000-20099";
// Alice's own ports: the relay tells her packets from Bob's by them.
constexpr auto kAlicePorts = "41000-41049";
constexpr auto kCarolPorts = "42000-42049";
constexpr int kAliceTone = 440;
constexpr int kBobTone = 660;
constexpr int kCarolTone = 880;
constexpr int kRate = 16000;
constexpr int kBlock = kRate / 50; // 20 ms

// The tone's power in each 20 ms block of the samples (Goertzel, relative to full scale).
QVector<double> tonePowers(const QVector<double> &samples, int frequency) {
	QVector<double> result;
	const auto coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
	for (auto start = 0; start + kBlock <= samples.size(); start += kBlock) {
		double s1 = 0., s2 = 0.;
		for (auto i = start; i != start + kBlock; ++i) {
			const auto s0 = samples[i] / 32768. + coefficient * s1 - s2;
			s2 = s1;
			s1 = s0;
		}
		result.push_back((s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (kBlock * kBlock / 4.));
	}
	return result;
}

double mean(const QVector<double> &values) {
	return values.isEmpty() ? 0. : std::accumulate(values.begin(), values.end(), 0.) / values.size();
}

double median(QVector<double> values) {
	if (values.isEmpty()) {
		return 0.;
	}
	std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
	return values[values.size() / 2];
}

// What one speaker heard of a tone: its mean power, and the share of 20 ms blocks that hold it at a
// quarter of its usual power or more (the rest are gaps a listener hears).
struct Heard {
	double power = 0.;
	double present = 0.;
};

Heard heard(const QByteArray &pcm, int frequency, double usualBlock) {
	const auto powers = tonePowers(SoundCheck::rawSamples(pcm), frequency);
	Heard result;
	result.power = mean(powers);
	if (!powers.isEmpty() && usualBlock > 0) {
		result.present = double(std::count_if(powers.begin(), powers.end(), [&](double p) { return p >= usualBlock / 4; }))
			/ powers.size();
	}
	return result;
}

// Where the test picture's band stands in a grab of a tile: the block's left edge as a share of
// its travel (0..1), or -1 where no band is seen (no picture, or the block behind the name).
double bandPhase(const QImage &image) {
	auto best = -1.;
	auto bestRun = 0;
	for (auto y = image.height() - 1; y >= image.height() * 3 / 4; --y) {
		auto first = -1, last = -1, blockFirst = -1, blockLast = -1, dark = 0;
		for (auto x = 0; x != image.width(); ++x) {
			const auto c = image.pixelColor(x, y);
			const auto grey = std::abs(c.red() - c.green()) < 24 && std::abs(c.green() - c.blue()) < 24;
			if (grey && c.red() > 200) {
				blockFirst = (blockFirst < 0) ? x : blockFirst;
				blockLast = x;
			} else if (grey && c.red() >= 12 && c.red() < 60) {
				++dark;
			} else {
				continue;
			}
			first = (first < 0) ? x : first;
			last = x;
		}
		const auto width = last - first + 1;
		if (first < 0 || blockFirst < 0 || dark < width / 2 || width < 32 || width <= bestRun) {
			continue;
		}
		const auto block = std::max(width / 16, 2);
		bestRun = width;
		best = std::clamp(double(blockFirst - first) / std::max(width - block, 1), 0., 1.);
		Q_UNUSED(blockLast);
	}
	return best;
}

QImage grab(QWidget *widget) {
	const auto top = widget->mapToGlobal(QPoint(0, 0));
	return QGuiApplication::primaryScreen()->grabWindow(0, top.x(), top.y(), widget->width(), widget->height()).toImage();
}

// Whether the tile shows a live picture: its band's block moves between two looks 600 ms apart.
bool live(QWidget *tile) {
	const auto before = bandPhase(grab(tile));
	QTest::qWait(600);
	const auto after = bandPhase(grab(tile));
	return before >= 0 && after >= 0 && std::abs(after - before) > 0.02;
}

// Until tile() shows a live picture, by the clock: QTRY counts its own steps, not the 600 ms a
// look takes, and made a minute of looks at a picture that never came last past the test's limit.
// False with what the last look saw, in why.
template <typename Tile>
bool becomesLive(Tile &&tile, int ms, QString &why) {
	if (MeetingTest::waitUntil([&] {
			const auto widget = tile();
			return widget && live(widget);
		}, ms)) {
		return true;
	}
	const auto widget = tile();
	why = widget ? QStringLiteral("the tile (%1x%2) shows band phases %3 then %4")
					   .arg(widget->width())
					   .arg(widget->height())
					   .arg(bandPhase(grab(widget)))
					   .arg((QTest::qWait(600), bandPhase(grab(widget))))
				 : QStringLiteral("no tile");
	return false;
}

} // namespace

class MeetingBadNetTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		Q_INIT_RESOURCE(app_art);
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_store.isOpen());
		MeetingTest::nameUsers({{"u1", "Alice"}, {"u2", "Bob"}});
		PEXI_SKIP_WITHOUT_MEETING_NET();
		const auto relayed = MeetingNet::relayMedia();
		QVERIFY2(relayed.isEmpty(), qPrintable(relayed));

		// The sound server: each member's microphone a tone, each speaker a sink recorded here.
		QVERIFY(_dir.isValid());
		_pulseSocket = _dir.filePath("pulse/native");
		QVERIFY(TestSupport::startSoundServer(_pulse, _pulseSocket, {QStringLiteral("alice=%1").arg(kAliceTone),
			QStringLiteral("bob=%1").arg(kBobTone), QStringLiteral("carol=%1").arg(kCarolTone)}));
		qputenv("PULSE_SERVER", "unix:" + _pulseSocket.toUtf8());
		qputenv("PULSE_SOURCE", "alice-microphone");
		qputenv("PULSE_SINK", "alice-speaker");

		_janus.behindRelay(QString::fromLatin1(kRtpPorts));
		QVERIFY(_janus.start());
		QVERIFY(_network.start(QString::fromLatin1(kRtpPorts)));
		MeetingTest::useJanus(_janus.port);
		_manager = Tee3AVDManager::instance();
		// Armed only when the file is made (lateSoundReceivedAnew); set before any media runs.
		_lateSound = _dir.filePath(QStringLiteral("late-sound"));
		qputenv("PEXI_AVD_TEST_LATE_SOUND", _lateSound.toUtf8());
		qputenv("PEXI_AVD_ICE_PORTS", kAlicePorts);
		_manager->initEngine();
		qunsetenv("PEXI_AVD_ICE_PORTS");
		connect(_manager, &Tee3AVDManager::leaveRoomResult, this, [this](QString, bool) { ++_leaves; });

		auto bob = QProcessEnvironment::systemEnvironment();
		bob.insert("PULSE_SOURCE", "bob-microphone");
		bob.insert("PULSE_SINK", "bob-speaker");
		bob.remove("PEXI_AVD_TEST_LATE_SOUND");
		QVERIFY(_bob.start(_janus, QStringLiteral("u2"), QString::fromLatin1(MeetingTest::kSecretKey), bob));

		// The meeting: Alice's window, Bob in it with his camera and microphone, Alice's open.
		_room = MeetingTest::scheduleAndJoin(_manager, 1);
		QVERIFY(!_room.isEmpty());
		_window = MeetingTest::showWindow(_room, {"u2"});
		QVERIFY(_window);
		QVERIFY(_bob.joinSending(_room));
		QVERIFY(_manager->openMicrophone());

		// Clean first: the usual power of each tone where it is heard.
		QVERIFY(_network.set("loss=0 delay=0 jitter=0 cut=0 members=" + QByteArray(kAlicePorts)));
		QVERIFY2(becomesLive([&] { return bobTile(); }, TestSupport::scaledMs(60000), _why), qPrintable(_why));
		QByteArray alice, bob_;
		QVERIFY(MeetingTest::waitUntil([&] {
			listen(3000, alice, bob_);
			return heard(alice, kBobTone, 0).power > 0.01 && heard(bob_, kAliceTone, 0).power > 0.01;
		}, TestSupport::scaledMs(30000), 200));
		listen(4000, alice, bob_);
		_usualAtAlice = median(tonePowers(SoundCheck::rawSamples(alice), kBobTone));
		_usualAtBob = median(tonePowers(SoundCheck::rawSamples(bob_), kAliceTone));
		_cleanAtAlice = heard(alice, kBobTone, _usualAtAlice);
		_cleanAtBob = heard(bob_, kAliceTone, _usualAtBob);
		qInfo("clean: Alice hears Bob at %.4f (present %.3f), Bob hears Alice at %.4f (present %.3f)", _cleanAtAlice.power,
			_cleanAtAlice.present, _cleanAtBob.power, _cleanAtBob.present);
		QVERIFY(_cleanAtAlice.present > 0.9 && _cleanAtBob.present > 0.9);
	}

	void cleanupTestCase() {
		if (_window) {
			_window.release()->close();
		}
		if (_manager) {
			_manager->uninitEngine();
		}
		QFile log(QDir::current().filePath("meetingbadnet.janus.log"));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_janus.log());
		}
	}

	// Sound through a bad network, both ways: Alice's tone at Bob (her packets to Janus) and
	// Bob's at Alice (Janus's to her). The share of the clean tone's power that is kept, and of
	// the time the tone is there at all.
	void soundKept_data() {
		QTest::addColumn<QByteArray>("settings");
		QTest::addColumn<double>("kept");
		QTest::addColumn<double>("present");
		QTest::newRow("5 % loss") << QByteArray("loss=0.05") << 0.9 << 0.9;
		QTest::newRow("10 % loss") << QByteArray("loss=0.10") << 0.85 << 0.85;
		QTest::newRow("20 % loss") << QByteArray("loss=0.20") << 0.75 << 0.8;
		QTest::newRow("100 ms delay") << QByteArray("delay=100") << 0.9 << 0.95;
		QTest::newRow("300 ms delay") << QByteArray("delay=300") << 0.9 << 0.95;
		QTest::newRow("50 ms jitter") << QByteArray("delay=100 jitter=50") << 0.85 << 0.9;
	}

	void soundKept() {
		QFETCH(QByteArray, settings);
		QFETCH(double, kept);
		QFETCH(double, present);
		QVERIFY(_network.set("loss=0 delay=0 jitter=0 cut=0 " + settings));
		const auto before = _network.counts();
		QTest::qWait(TestSupport::scaledMs(3000));
		QByteArray alice, bob;
		listen(5000, alice, bob);
		const auto after = _network.counts();
		QVERIFY(_network.set("loss=0 delay=0 jitter=0 cut=0"));
		const auto atAlice = heard(alice, kBobTone, _usualAtAlice);
		const auto atBob = heard(bob, kAliceTone, _usualAtBob);
		const auto share = [&](const char *way) {
			const auto seen = after.value(way).toObject().value("seen").toInt() - before.value(way).toObject().value("seen").toInt();
			const auto dropped = after.value(way).toObject().value("dropped").toInt()
				- before.value(way).toObject().value("dropped").toInt();
			return seen ? double(dropped) / seen : 0.;
		};
		const auto picture = bobTile() && live(bobTile());
		qInfo("%s (dropped %.3f up, %.3f down): Bob hears Alice at %.3f of the clean power (present %.3f), Alice hears "
			  "Bob at %.3f (present %.3f); Bob's picture %s",
			QTest::currentDataTag(), share("up"), share("down"), atBob.power / _cleanAtBob.power, atBob.present,
			atAlice.power / _cleanAtAlice.power, atAlice.present, picture ? "live" : "still");
		QVERIFY2(atBob.power >= kept * _cleanAtBob.power && atBob.present >= present, "Alice's tone at Bob");
		QVERIFY2(atAlice.power >= kept * _cleanAtAlice.power && atAlice.present >= present, "Bob's tone at Alice");
	}

	// Thirty seconds without any packet of Alice's: her window says the media are lost while they
	// are, and once the network is back her speaker, Bob's and Bob's picture come back without a
	// new meeting.
	void outage() {
		QVERIFY(bobTile() && live(bobTile()));
		QCOMPARE(_window->mediaNoticeText(), QString());
		QElapsedTimer cut;
		cut.start();
		QVERIFY(_network.set("cut=1"));
		QTRY_COMPARE_WITH_TIMEOUT(_window->mediaNoticeText(), lang(lng_voip_meeting_media_failing),
			TestSupport::scaledMs(15000));
		qInfo("the notice came %lld ms into the outage", cut.elapsed());
		while (cut.elapsed() < 30000) {
			QTest::qWait(500);
			QCOMPARE(_window->mediaNoticeText(), lang(lng_voip_meeting_media_failing));
		}
		QVERIFY(_network.set("cut=0"));
		QElapsedTimer back;
		back.start();
		QVERIFY2(becomesLive([&] { return bobTile(); }, TestSupport::scaledMs(30000), _why), qPrintable(_why));
		qInfo("Bob's picture came back %lld ms after the outage", back.elapsed());
		QByteArray alice, bob;
		QVERIFY(MeetingTest::waitUntil([&] {
			listen(2000, alice, bob);
			return heard(alice, kBobTone, _usualAtAlice).present > 0.8 && heard(bob, kAliceTone, _usualAtBob).present > 0.8;
		}, TestSupport::scaledMs(30000), 200));
		qInfo("both tones came back %lld ms after the outage", back.elapsed());
		QTRY_COMPARE_WITH_TIMEOUT(_window->mediaNoticeText(), QString(), TestSupport::scaledMs(15000));
		QVERIFY(!_window->isLeft());
		QCOMPARE(_window->roomId(), _room);
		QCOMPARE(_leaves, 0);
		QVERIFY(!_janus.participant(_room, "u1").isEmpty());
		QVERIFY(!_janus.participant(_room, "u2").isEmpty());
	}

	// Alice's chain of Bob's sound goes astray: all of it comes later than her speaker plays (as
	// after a burst of loss with short buffers), while his picture goes on. Her engine receives
	// Bob anew, and his tone comes back in the same meeting.
	void lateSoundReceivedAnew() {
		QVERIFY(bobTile() && live(bobTile()));
		QFile late(_lateSound);
		QVERIFY(late.open(QIODevice::WriteOnly));
		late.close();
		QByteArray alice, bob;
		QVERIFY2(MeetingTest::waitUntil([&] {
			listen(1000, alice, bob);
			return heard(alice, kBobTone, _usualAtAlice).present < 0.2;
		}, TestSupport::scaledMs(10000), 100), "Bob's tone did not go");
		QElapsedTimer back;
		back.start();
		QVERIFY2(MeetingTest::waitUntil([&] {
			listen(2000, alice, bob);
			return heard(alice, kBobTone, _usualAtAlice).present > 0.8;
		}, TestSupport::scaledMs(30000), 200), "Bob's tone did not come back at Alice");
		qInfo("Bob's tone came back %lld ms after it went", back.elapsed());
		QVERIFY2(becomesLive([&] { return bobTile(); }, TestSupport::scaledMs(30000), _why), qPrintable(_why));
		QVERIFY(!_window->isLeft());
		QCOMPARE(_window->roomId(), _room);
		QCOMPARE(_leaves, 0);
	}

	// Carol joins, then her own packets stop both ways and stay stopped (as a browser's whose ICE
	// gave up), while Alice's and Bob's go on: Alice's window tells no failure of her media, which
	// still come (the notice stood for good after such a member otherwise), and Bob's picture goes
	// on. Carol's packets back, she leaves.
	void quietMemberIsNotOwnFailure() {
		QVERIFY(bobTile() && live(bobTile()));
		QCOMPARE(_window->mediaNoticeText(), QString());
		Peer carol;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("PULSE_SOURCE", "carol-microphone");
		environment.insert("PULSE_SINK", "carol-speaker");
		environment.insert("PEXI_AVD_ICE_PORTS", kCarolPorts);
		environment.remove("PEXI_AVD_TEST_LATE_SOUND");
		QVERIFY(carol.start(_janus, QStringLiteral("u3"), QString::fromLatin1(MeetingTest::kSecretKey), environment));
		QVERIFY(carol.joinSending(_room));
		const auto carolTile = [&]() -> QWidget * {
			const auto tile = _window->videoLayout()->tile("u3");
			return (tile && tile->videoWidget()) ? tile->videoWidget() : tile;
		};
		QVERIFY2(becomesLive(carolTile, TestSupport::scaledMs(30000), _why), qPrintable(_why));
		QCOMPARE(_window->mediaNoticeText(), QString());

		QVERIFY(_network.set("loss=0 delay=0 jitter=0 cut=1 members=" + QByteArray(kCarolPorts)));
		QElapsedTimer cut;
		cut.start();
		while (cut.elapsed() < TestSupport::scaledMs(12000)) {
			QTest::qWait(500);
			QVERIFY2(_window->mediaNoticeText().isEmpty(),
				qPrintable(QStringLiteral("told %1 ms after Carol's packets stopped").arg(cut.elapsed())));
		}
		QVERIFY(!live(carolTile())); // her feed did stop
		QVERIFY(bobTile() && live(bobTile()));
		QVERIFY(_network.set("cut=0 members=" + QByteArray(kAlicePorts)));
		QVERIFY(carol.command("leave " + _room));
		carol.stop();
		QTRY_VERIFY_WITH_TIMEOUT(!_window->videoLayout()->tile("u3"), TestSupport::scaledMs(15000));
		QCOMPARE(_window->mediaNoticeText(), QString());
		QVERIFY(!_window->isLeft());
		QCOMPARE(_leaves, 0);
	}

private:
	QWidget *bobTile() const {
		const auto tile = _window ? _window->videoLayout()->tile("u2") : nullptr;
		return (tile && tile->videoWidget()) ? tile->videoWidget() : tile;
	}

	// ms of what each speaker plays (16 kHz, 16-bit mono), recorded at once.
	void listen(int ms, QByteArray &alice, QByteArray &bob) {
		constexpr auto kBytesPerMs = 2 * kRate / 1000;
		const auto settle = 200 * kBytesPerMs;
		QProcess recorders[2];
		QByteArray pcm[2];
		const char *devices[2] = {"alice-speaker.monitor", "bob-speaker.monitor"};
		for (auto i = 0; i != 2; ++i) {
			recorders[i].start("parec", {QStringLiteral("--device=%1").arg(devices[i]), "--raw", "--format=s16le",
				QStringLiteral("--rate=%1").arg(kRate), "--channels=1", "--latency-msec=20"});
		}
		QElapsedTimer timer;
		timer.start();
		const auto wanted = settle + ms * kBytesPerMs;
		while ((pcm[0].size() < wanted || pcm[1].size() < wanted) && timer.elapsed() < ms + TestSupport::scaledMs(10000)) {
			QTest::qWait(50);
			for (auto i = 0; i != 2; ++i) {
				pcm[i] += recorders[i].readAllStandardOutput();
			}
		}
		for (auto i = 0; i != 2; ++i) {
			recorders[i].terminate();
			recorders[i].waitForFinished(3000);
			pcm[i] = pcm[i].mid(settle, ms * kBytesPerMs);
		}
		alice = pcm[0];
		bob = pcm[1];
	}

	StoreFixture _store;
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _pulse;
	QString _why; // what a picture that did not come showed
	QString _pulseSocket;
	QString _lateSound;
	MeetingTest::JanusServer _janus;
	MeetingTest::BadNetwork _network;
	Tee3AVDManager *_manager = nullptr;
	Peer _bob;
	QString _room;
	std::unique_ptr<VideoMainWindow> _window;
	int _leaves = 0;
	double _usualAtAlice = 0.;
	double _usualAtBob = 0.;
	Heard _cleanAtAlice;
	Heard _cleanAtBob;
};

PEXI_MEETING_TEST_MAIN(MeetingBadNetTest, QApplication)
#include "tst_meetingbadnet.moc"
