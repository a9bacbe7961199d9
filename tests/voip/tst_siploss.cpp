// SIP calls through the call service while its media unit loses a share of the packets it relays
// (its "loss" order), on the system's sound devices (a sound server of the test's own). The far
// end's tone, as our speaker plays it, keeps nearly all its power: a lost packet is filled in
// phase with the sound around it, on the tick it was due. The stack's own fill came out weak and
// in opposite phase, and lost more of the tone than the packets missing.

#include "siptestsupport.h"

#include <QTcpSocket>

namespace {

using Voip::SipUserAgent;

constexpr int kOurTone = 440;
constexpr int kFarTone = 880;
constexpr int kSpeakerRate = 16000;
// What the tone's power is measured over, with loss and without.
constexpr int kWindowMs = 6000;

class SipLossTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		_store = std::make_unique<StoreFixture>();
		QVERIFY(_store->isOpen());
		Xmpp::setSelf("u1001");

		_socket = _dir.filePath("pulse/native");
		QVERIFY(TestSupport::startSoundServer(_sound, _socket, { QString("headset=%1").arg(kOurTone) }));
		qputenv("PULSE_SERVER", "unix:" + _socket.toUtf8());

		_port = TestSupport::freeLoopbackPortRun(5);
		QVERIFY(_port);
		_controlPort = TestSupport::freeLoopbackPort();
		QVERIFY(_controlPort);
		QVERIFY2(_service.start("/usr/bin/python3", { TestSupport::sourcePath("tests/voip/peers/callservice.py"),
			"--port", QString::number(_port), "--data", _dir.filePath("calls"), "--farend-tone",
			QString::number(kFarTone), "--control", QString::number(_controlPort) }, TestSupport::scaledMs(60000), 0,
			QRegularExpression("callservice ready|callservice: ")), _service.output().constData());
		QVERIFY2(_service.output().contains("callservice ready"), _service.output().constData());

		Voip::LinphoneEngineSettings settings;
		settings.folder = _dir.filePath("sip");
		settings.staticPicture = _dir.filePath("camera.jpg");
		QVERIFY(SipTest::writePicture(settings.staticPicture));
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
		_agent = std::make_unique<SipUserAgent>("u1001", "127.0.0.1", _port);
		QVERIFY(_agent->account());
	}
	void cleanup() {
		order("loss 0");
		if (const auto account = _agent->account()) {
			for (const auto &key : account->keys()) {
				_agent->hangup(key);
			}
			if (!QTest::qWaitFor([&] { return account->keys().isEmpty(); }, 10000)) {
				qWarning("a call did not end before the next test");
			}
		}
	}
	void cleanupTestCase() {
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		_service.stop(10000);
		_sound.stop();
		_store.reset();
	}

	void toneKeptUnderLoss_data() {
		QTest::addColumn<double>("loss");
		// The least of the tone's power kept (dB). Ours kept -0.08 to -0.13 dB at 10 % and -0.27 to
		// -0.44 dB at 20 %; with the stack's own decoder -0.76 to -0.91 dB and -1.87 to -2.83 dB.
		QTest::addColumn<double>("leastDb");
		QTest::newRow("10 % lost") << 0.1 << -0.4;
		QTest::newRow("20 % lost") << 0.2 << -1.0;
	}
	void toneKeptUnderLoss() {
		QFETCH(double, loss);
		QFETCH(double, leastDb);
		const auto callId = QString("u2_17000001%1").arg(++_calls, 5, 10, QChar('0'));
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall(callId), int(SipUserAgent::Done));
		QVERIFY2(seen.waitFor("callAccept " + callId + " video", 20000), qPrintable(seen.lines.join(", ")));
		// Until the far end's tone plays here.
		QVERIFY(QTest::qWaitFor([&] {
			const auto played = speaker(1000);
			return played.size() > kSpeakerRate / 2 && SoundCheck::hearsTone(played, kSpeakerRate, kFarTone, kOurTone);
		}, TestSupport::scaledMs(15000)));

		const auto clean = speaker(kWindowMs);
		const auto cleanPower = SoundCheck::tonePower(clean, kSpeakerRate, kFarTone);
		QVERIFY(order(QString("loss %1").arg(loss)));
		QTest::qWait(500);
		// A second window when the first falls short: on a loaded machine the call's sound graph
		// stalls now and then (the stack says "late of 75 ms"), and the speaker runs dry for it,
		// which no fill of lost packets can help. Concealment taken out loses in every window.
		QString told;
		auto keptDb = 0.;
		for (auto window = 1; window <= 2; ++window) {
			const auto lossy = speaker(kWindowMs);
			const auto lossyPower = SoundCheck::tonePower(lossy, kSpeakerRate, kFarTone);
			QVERIFY2(cleanPower > 0. && lossyPower > 0., qPrintable(QString("%1 and %2 samples").arg(clean.size())
				.arg(lossy.size())));
			keptDb = 10. * std::log10(lossyPower / cleanPower);
			told += QString("%1at %2 % lost the tone kept %3 dB of its power (share %4, %5 without)")
				.arg(told.isEmpty() ? "" : "; then ").arg(loss * 100).arg(keptDb, 0, 'f', 2)
				.arg(SoundCheck::toneShare(lossy, kSpeakerRate, kFarTone), 0, 'f', 2)
				.arg(SoundCheck::toneShare(clean, kSpeakerRate, kFarTone), 0, 'f', 2);
			if (keptDb >= leastDb) {
				break;
			}
		}
		QVERIFY(order("loss 0"));
		qInfo("%s", qPrintable(told));
		QVERIFY2(keptDb >= leastDb, qPrintable(told));
		QVERIFY2(seen.endings().isEmpty(), qPrintable(seen.endings().join(", ")));
		QCOMPARE(_agent->hangup(callId), int(SipUserAgent::Done));
		QVERIFY(seen.waitFor("callEnd " + callId + " video", 10000));
	}

private:
	// An order to the call service, answered "ok" once done.
	bool order(const QString &line) {
		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, _controlPort);
		if (!socket.waitForConnected(5000)) {
			return false;
		}
		socket.write(line.toUtf8() + '\n');
		QByteArray answer;
		QTest::qWaitFor([&] {
			answer += socket.readAll();
			return answer.contains('\n');
		}, 10000);
		return answer.startsWith("ok");
	}
	// What our speaker plays for ms.
	QVector<double> speaker(int ms) {
		QProcess recorder;
		recorder.start("parec", { "--server=unix:" + _socket, "--device=headset-speaker.monitor", "--raw",
			"--format=s16le", QString("--rate=%1").arg(kSpeakerRate), "--channels=1", "--latency-msec=40" });
		if (!recorder.waitForStarted(5000)) {
			return {};
		}
		// The start of a recording is the server's buffer of before.
		constexpr int kBeforeMs = 400;
		QTest::qWait(ms + kBeforeMs);
		recorder.terminate();
		recorder.waitForFinished(3000);
		return SoundCheck::rawSamples(recorder.readAllStandardOutput().mid(kSpeakerRate * 2 * kBeforeMs / 1000));
	}

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _sound;
	TestSupport::ServerProcess _service;
	std::unique_ptr<StoreFixture> _store;
	std::unique_ptr<SipUserAgent> _agent;
	QString _socket;
	quint16 _port = 0;
	quint16 _controlPort = 0;
	int _calls = 0;
};

} // namespace

QTEST_MAIN(SipLossTest)
#include "tst_siploss.moc"
