// SIP calls on the system's sound devices, a sound server of the test's own, while they come and
// go: the server restarted, the headset (the default devices) pulled out and plugged back in,
// during a call and between calls. The call service (tests/voip/peers/callservice.py) puts each
// call in a room with its far end (a tone); the media unit records what we send. No crash; the
// call goes on and each side hears the other, on the devices there are now; while the server is
// away the call's window says the microphone and speaker are gone.

#include "siptestsupport.h"

#include "lang/lang.h"
#include "voip/vidwin.h"

#include <QScopeGuard>

#include <atomic>


namespace {

using Voip::SipUserAgent;

constexpr int kHeadsetTone = 440;
constexpr int kDeskTone = 523;
constexpr int kFarTone = 880;
constexpr int kSpeakerRate = 16000;

class SipDevicesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(SipTest::openSelf(_store));

		// The headset's devices are the defaults; the desk's stay when it goes.
		_socket = _dir.filePath("pulse/native");
		QVERIFY(startSound());
		qputenv("PULSE_SERVER", "unix:" + _socket.toUtf8());

		_port = TestSupport::freeLoopbackPortRun(5);
		QVERIFY(_port);
		QVERIFY2(_service.start("/usr/bin/python3", { TestSupport::sourcePath("tests/voip/peers/callservice.py"),
			"--port", QString::number(_port), "--data", _dir.filePath("calls"), "--farend-tone",
			QString::number(kFarTone) }, TestSupport::scaledMs(60000), 0,
			QRegularExpression("callservice ready|callservice: ")), _service.output().constData());
		QVERIFY2(_service.output().contains("callservice ready"), _service.output().constData());

		// The system's sound devices, a still picture as camera.
		Voip::LinphoneEngineSettings settings;
		settings.folder = _dir.filePath("sip");
		settings.staticPicture = _dir.filePath("camera.jpg");
		QVERIFY(SipTest::writePicture(settings.staticPicture));
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
		_agent = std::make_unique<SipUserAgent>("u1001", "127.0.0.1", _port);
		QVERIFY(_agent->account());
	}
	void init() {
		// Each row starts with the server up and the headset in.
		if (!_sound.isRunning()) {
			QVERIFY(startSound());
		}
		if (!_deskIn) {
			QVERIFY(TestSupport::plugVoice(_socket, QString("desk=%1").arg(kDeskTone)));
			_deskIn = true;
		}
		if (!_headsetIn) {
			QVERIFY(TestSupport::plugVoice(_socket, QString("headset=%1").arg(kHeadsetTone)));
			_headsetIn = true;
		}
	}
	void cleanup() {
		SipTest::hangUpAll(_agent.get());
		if (QTest::currentTestFailed()) {
			const auto lines = QString::fromUtf8(_service.output()).split('\n');
			qWarning("the call service's last lines:\n%s", qPrintable(lines.mid(lines.size() - 20).join('\n')));
		}
	}
	void cleanupTestCase() {
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		_service.stop(10000);
		_sound.stop();
		_store.reset();
	}

	void devicesComeAndGo_data() {
		QTest::addColumn<bool>("duringCall");
		QTest::addColumn<QString>("change");
		// The voice whose devices the call is on afterwards.
		QTest::addColumn<QString>("voice");
		QTest::addColumn<int>("tone");
		for (const auto during : { true, false }) {
			const auto when = during ? "during a call" : "between calls";
			QTest::addRow("sound server restarted %s", when) << during << "restart" << "headset" << kHeadsetTone;
			QTest::addRow("headset removed %s", when) << during << "unplug" << "desk" << kDeskTone;
			QTest::addRow("headset added back %s", when) << during << "replug" << "headset" << kHeadsetTone;
		}
		// No device left at all during the call, then the desk's back.
		QTest::addRow("every device removed and one added back during a call") << true << "unplug all" << "desk"
			<< kDeskTone;
	}
	void devicesComeAndGo() {
		QFETCH(bool, duringCall);
		QFETCH(QString, change);
		QFETCH(QString, voice);
		QFETCH(int, tone);
		const auto callId = QString("u2_17000000%1").arg(++_calls, 5, 10, QChar('0'));
		SipTest::AgentSignals seen(_agent.get());
		if (duringCall) {
			QCOMPARE(_agent->videoCall(callId), int(SipUserAgent::Done));
			QVERIFY2(seen.waitFor("callAccept " + callId + " video", 20000), qPrintable(seen.lines.join(", ")));
			QVERIFY2(hearsBothWays(callId, "headset", kHeadsetTone), qPrintable(_told));
		}
		if (change == "restart") {
			_sound.stop();
			if (duringCall) {
				const auto window = _agent->videoWidget();
				QVERIFY2(QTest::qWaitFor([&] { return !window->soundNotice().isEmpty(); }, TestSupport::scaledMs(5000)),
					"the call's window did not say the sound went");
				QVERIFY2(window->soundNotice().contains(lang(lng_voip_microphone_gone))
						&& window->soundNotice().contains(lang(lng_voip_speaker_gone)),
					qPrintable(window->soundNotice()));
				QVERIFY(seen.endings().isEmpty());
			}
			QVERIFY(startSound());
		} else if (change == "unplug all") {
			QVERIFY(TestSupport::unplugVoice(_socket, "headset"));
			_headsetIn = false;
			QVERIFY(TestSupport::unplugVoice(_socket, "desk"));
			_deskIn = false;
			const auto window = _agent->videoWidget();
			QVERIFY2(QTest::qWaitFor([&] {
				return window->soundNotice().contains(lang(lng_voip_microphone_gone))
					&& window->soundNotice().contains(lang(lng_voip_speaker_gone));
			}, TestSupport::scaledMs(5000)), qPrintable(window->soundNotice()));
			QVERIFY(seen.endings().isEmpty());
			QVERIFY(TestSupport::plugVoice(_socket, QString("desk=%1").arg(kDeskTone)));
			_deskIn = true;
		} else {
			QVERIFY(TestSupport::unplugVoice(_socket, "headset"));
			_headsetIn = false;
			if (change == "replug") {
				if (duringCall) {
					QVERIFY2(hearsBothWays(callId, "desk", kDeskTone), qPrintable(_told));
				} else {
					QTest::qWait(1000);
				}
				QVERIFY(TestSupport::plugVoice(_socket, QString("headset=%1").arg(kHeadsetTone)));
				_headsetIn = true;
			}
		}
		if (!duringCall) {
			QCOMPARE(_agent->videoCall(callId), int(SipUserAgent::Done));
			QVERIFY2(seen.waitFor("callAccept " + callId + " video", 20000), qPrintable(seen.lines.join(", ")));
		}
		QVERIFY2(hearsBothWays(callId, voice, tone), qPrintable(_told));
		QVERIFY2(seen.endings().isEmpty(), qPrintable(seen.endings().join(", ")));
		QTRY_COMPARE_WITH_TIMEOUT(_agent->videoWidget()->soundNotice(), QString(), TestSupport::scaledMs(5000));
		QCOMPARE(_agent->hangup(callId), int(SipUserAgent::Done));
		QVERIFY(seen.waitFor("callEnd " + callId + " video", 10000));
	}

	// A held call wakes the process at its media's pace only: the threads the call brings (the
	// media tickers, every 10 ms) are all there is of it. The sound card's connections to the server
	// had a thread each, woken by every request of the server's for sound, every write and every
	// timing update. The still picture's encoder is set for its pace once: set for 15 frames a
	// second, it was set anew every 2 s (the stack says so in its log).
	void heldCallWakesLittle() {
		const auto callId = QString("u2_17000000%1").arg(++_calls, 5, 10, QChar('0'));
		SipTest::AgentSignals seen(_agent.get());
		EncoderResets = 0;
		const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
				const QString &text) {
			if (text.contains(QLatin1String("fps significantly different"))) {
				++EncoderResets;
			}
			if (PreviousHandler) {
				PreviousHandler(type, context, text);
			}
		});
		PreviousHandler = previous;
		const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
		const auto before = threadSwitches();
		QCOMPARE(_agent->videoCall(callId), int(SipUserAgent::Done));
		QVERIFY2(seen.waitFor("callAccept " + callId + " video", 20000), qPrintable(seen.lines.join(", ")));
		QVERIFY2(hearsBothWays(callId, "headset", kHeadsetTone), qPrintable(_told));
		const auto from = threadSwitches();
		QElapsedTimer held;
		held.start();
		QTest::qWait(kHeldMs);
		const auto to = threadSwitches();
		const auto seconds = held.elapsed() / 1000.;
		auto wakes = 0.;
		QStringList threads;
		for (auto i = to.begin(); i != to.end(); ++i) {
			if (before.contains(i.key()) || !from.contains(i.key())) {
				continue;
			}
			const auto rate = (i.value().second - from.value(i.key()).second) / seconds;
			wakes += rate;
			threads << QString("%1 %2/s").arg(i.value().first).arg(rate, 0, 'f', 0);
		}
		const auto told = QString("the call's threads woke %1 times a second: %2").arg(wakes, 0, 'f', 0)
			.arg(threads.join(", "));
		qInfo("%s", qPrintable(told));
		QVERIFY2(wakes <= kMostCallWakesPerSecond, qPrintable(told));
		QCOMPARE(EncoderResets.load(), 0);
		QVERIFY2(seen.endings().isEmpty(), qPrintable(seen.endings().join(", ")));
		QCOMPARE(_agent->hangup(callId), int(SipUserAgent::Done));
		QVERIFY(seen.waitFor("callEnd " + callId + " video", 10000));
	}

private:
	static inline std::atomic<int> EncoderResets{0};
	static inline QtMessageHandler PreviousHandler = nullptr;
	static constexpr int kHeldMs = 4000;
	// The audio and video tickers' 200 ticks a second, and some room for the media's own work.
	static constexpr double kMostCallWakesPerSecond = 400.;

	// Each thread of the process: its name and how often it went to sleep (to be woken again; a
	// busy machine's putting it aside is not counted), by its id.
	static QMap<QString, std::pair<QString, qint64>> threadSwitches() {
		QMap<QString, std::pair<QString, qint64>> result;
		const QDir tasks(QStringLiteral("/proc/self/task"));
		for (const auto &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
			QFile status(tasks.filePath(task + QStringLiteral("/status")));
			if (!status.open(QIODevice::ReadOnly)) {
				continue;
			}
			QString name;
			qint64 switches = 0;
			for (const auto &line : status.readAll().split('\n')) {
				if (line.startsWith("Name:")) {
					name = QString::fromUtf8(line.mid(5).trimmed());
				} else if (line.startsWith("voluntary_ctxt_switches:")) {
					switches = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
				}
			}
			result.insert(task, { name, switches });
		}
		return result;
	}

	bool startSound() {
		return TestSupport::startSoundServer(_sound, _socket, { QString("headset=%1").arg(kHeadsetTone),
			QString("desk=%1").arg(kDeskTone) });
	}

	// Until the timeout: the far end hears the voice's microphone, and the voice's speaker plays the
	// far end.
	bool hearsBothWays(const QString &callId, const QString &voice, int tone, int timeoutMs = 15000) {
		const auto sent = _dir.filePath(QString("calls/media/room-%1-1001.wav").arg(callId.toLower()));
		auto farHears = false;
		auto weHear = false;
		QElapsedTimer waited;
		waited.start();
		while (waited.elapsed() < TestSupport::scaledMs(timeoutMs) && !(farHears && weHear)) {
			auto rate = 0;
			const auto samples = SoundCheck::readWav(sent, &rate);
			const auto last = samples.mid(std::max(0, samples.size() - rate));
			farHears = rate > 0 && last.size() >= rate / 2
				&& SoundCheck::hearsTone(last, rate, tone, tone == kHeadsetTone ? kDeskTone : kHeadsetTone);
			const auto played = speaker(voice);
			weHear = played.size() > kSpeakerRate / 2 && SoundCheck::hearsTone(played, kSpeakerRate, kFarTone, tone);
			_told = QString("on %1: the far end heard %2 Hz at %3 (%4 samples), %1's speaker played %5 Hz at %6 "
				"(%7 samples)").arg(voice).arg(tone).arg(SoundCheck::toneShare(last, rate, tone)).arg(last.size())
				.arg(kFarTone).arg(SoundCheck::toneShare(played, kSpeakerRate, kFarTone)).arg(played.size());
		}
		return farHears && weHear;
	}
	// A second of what the voice's speaker plays.
	QVector<double> speaker(const QString &voice) {
		QProcess recorder;
		recorder.start("parec", { "--server=unix:" + _socket, "--device=" + voice + "-speaker.monitor", "--raw",
			"--format=s16le", QString("--rate=%1").arg(kSpeakerRate), "--channels=1", "--latency-msec=40" });
		if (!recorder.waitForStarted(5000)) {
			return {};
		}
		QTest::qWait(1200);
		recorder.terminate();
		recorder.waitForFinished(3000);
		const auto sound = recorder.readAllStandardOutput();
		// The start of a recording is the server's buffer of before.
		return SoundCheck::rawSamples(sound.mid(kSpeakerRate / 5 * 2));
	}

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _sound;
	TestSupport::ServerProcess _service;
	std::unique_ptr<StoreFixture> _store;
	std::unique_ptr<SipUserAgent> _agent;
	QString _socket;
	QString _told;
	quint16 _port = 0;
	int _calls = 0;
	bool _headsetIn = true;
	bool _deskIn = true;
};

} // namespace

QTEST_MAIN(SipDevicesTest)
#include "tst_sipdevices.moc"
