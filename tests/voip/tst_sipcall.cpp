// Whole calls on a real X server: the client dials a call id at the MCU host (kamailio), which
// routes it to the far end (baresip, a tone and a test pattern as camera, answering by itself and
// recording what it hears). Sound goes both ways, the far end's picture shows in the video
// window, and either side or the closed window ends the call.

#include "farendcontrol.h"
#include "siptestsupport.h"

#include "voip/vidwin.h"

#include <QScreen>
#include <QTcpServer>

namespace {

using Voip::SipUserAgent;

constexpr int kOurTone = 440;
constexpr int kFarTone = 880;


class SipCallTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(SipTest::openSelf(_store));

		_mcuPort = TestSupport::freeLoopbackPort();
		QVERIFY(startMcu());
		// Its ports were free a moment before it starts; another test may take one meanwhile.
		auto started = false;
		for (auto attempt = 0; attempt < 3 && !started; ++attempt) {
			started = startFarEnd();
			if (!started) {
				qWarning("the far end did not start: %s", _farEnd.output().right(2000).constData());
				_farEnd.stop();
			}
		}
		QVERIFY(started);

		const auto settings = SipTest::fileModeStack(_dir, kOurTone, 8);
		QVERIFY(!settings.folder.isEmpty());
		_heard = settings.recordFile;
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
		_agent = std::make_unique<SipUserAgent>("u1001", "127.0.0.1", _mcuPort);
		QVERIFY(_agent->account());
		// What the call box does with the agent's signals.
		connect(_agent.get(), &SipUserAgent::videoReady, this, [=](QString peer) {
			_agent->startVideo(peer, "Video call");
		});
		connect(_agent.get(), &SipUserAgent::callEnd, this, [=] { _agent->hideVideoWidget(); });
	}
	// A call a failed check left behind ends before the next test.
	void cleanup() {
		SipTest::hangUpAll(_agent.get());
	}
	void cleanupTestCase() {
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		_farEnd.stop();
		_mcu.stop();
		_store.reset();
	}

	// The call is answered; each side hears the other's tone; the far end's moving picture fills
	// the video window; our hang-up ends it.
	void callWithSoundAndPicture() {
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall("u2_1700000000100"), int(SipUserAgent::Done));
		QVERIFY(seen.waitFor("callAccept u2_1700000000100 video", 15000));
		QVERIFY(_control.waitForEvent("CALL_ESTABLISHED", 10000));
		QVERIFY(seen.waitFor("videoReady u2_1700000000100", 10000));
		const auto window = _agent->videoWidget();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QVERIFY(window->videoWindow());

		// Some seconds of sound and pictures.
		QTest::qWait(4000);
		const auto picture = grab(window);
		QVERIFY2(picture.save(QDir::current().filePath("sipcall-video.png")),
			qPrintable(QString("%1x%2 of %3x%4 at %5,%6, screen %7").arg(picture.width()).arg(picture.height())
				.arg(window->videoWindow()->width()).arg(window->videoWindow()->height())
				.arg(window->videoWindow()->mapToGlobal(QPoint()).x()).arg(window->videoWindow()->mapToGlobal(QPoint()).y())
				.arg(QApplication::primaryScreen()->grabWindow(0).width())));
		QVERIFY2(colourful(picture), "the video window shows no picture of the far end");
		// The whole screen too, to see the window as the user does.
		window->screen()->grabWindow(0).save(QDir::current().filePath("sipcall-screen.png"));

		QCOMPARE(_agent->hangup("u2_1700000000100"), int(SipUserAgent::Done));
		QVERIFY(seen.waitFor("callEnd u2_1700000000100 video", 10000));
		QVERIFY(_control.waitForEvent("CALL_CLOSED", 10000));
		QVERIFY(window->isHidden());
		QVERIFY(_agent->account()->keys().isEmpty());

		// Each side recorded the other's tone.
		auto rate = 0;
		const auto ours = SipTest::readWav(_heard, &rate);
		QVERIFY2(ours.size() > rate, qPrintable(QString("%1 samples heard").arg(ours.size())));
		QVERIFY2(SipTest::hearsTone(ours, rate, kFarTone, kOurTone),
			qPrintable(QString::number(SipTest::toneShare(ours, rate, kFarTone))));
		const auto dumps = QDir(_farDir.path()).entryList({ "dump-*-dec.wav" }, QDir::Files, QDir::Time);
		QVERIFY(!dumps.isEmpty());
		const auto theirs = SipTest::readWav(_farDir.filePath(dumps.front()), &rate);
		QVERIFY2(theirs.size() > rate, qPrintable(QString("%1 samples heard").arg(theirs.size())));
		QVERIFY2(SipTest::hearsTone(theirs, rate, kOurTone, kFarTone),
			qPrintable(QString::number(SipTest::toneShare(theirs, rate, kOurTone))));
	}

	// The far end hangs up: the call ends with 200 here.
	void farEndHangsUp() {
		SipTest::AgentSignals seen(_agent.get());
		_control.events.clear();
		QCOMPARE(_agent->videoCall("u2_1700000000101"), int(SipUserAgent::Done));
		QVERIFY(_control.waitForEvent("CALL_ESTABLISHED", 15000));
		QVERIFY(seen.waitFor("callAccept u2_1700000000101 video", 10000));
		_control.command("hangup");
		QVERIFY(seen.waitFor("callEnd u2_1700000000101 video", 10000));
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// Closing the video window ends the call on both sides.
	void closingTheWindowEndsTheCall() {
		SipTest::AgentSignals seen(_agent.get());
		_control.events.clear();
		QCOMPARE(_agent->videoCall("u2_1700000000102"), int(SipUserAgent::Done));
		QVERIFY(seen.waitFor("videoReady u2_1700000000102", 15000));
		QVERIFY(QTest::qWaitForWindowExposed(_agent->videoWidget()));
		_agent->videoWidget()->close();
		QVERIFY(_control.waitForEvent("CALL_CLOSED", 10000));
		QVERIFY(seen.waitFor("callEnd u2_1700000000102 video", 10000));
		QVERIFY(_agent->videoWidget()->isHidden());
	}

private:
	bool startMcu() {
		return _mcu.start("kamailio", { "-f", TestSupport::sourcePath("tests/voip/peers/kamailio.cfg"), "-DD", "-E",
			"-m", "32", "-M", "8", "-l", QString("tcp:127.0.0.1:%1").arg(_mcuPort), "-Y", _dir.path(),
			"-P", _dir.filePath("kamailio.pid") }, 10000, _mcuPort);
	}
	bool startFarEnd() {
		const auto sipPort = TestSupport::freeLoopbackPortRun(2);
		const auto controlPort = TestSupport::freeLoopbackPort();
		if (!sipPort || !controlPort) {
			return false;
		}
		// A test pattern as the far end's camera: colour bars and a running clock.
		const auto picture = _farDir.filePath("camera.mp4");
		QProcess ffmpeg;
		ffmpeg.start("ffmpeg", { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "60",
			"-c:v", "mpeg4", "-q:v", "5", picture });
		if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
			return false;
		}
		QFile config(_farDir.filePath("config"));
		QFile accounts(_farDir.filePath("accounts"));
		if (!config.open(QIODevice::WriteOnly) || !accounts.open(QIODevice::WriteOnly)) {
			return false;
		}
		config.write(QString(
			"poll_method epoll\n"
			"sip_listen 127.0.0.1:%1\n"
			"net_interface 127.0.0.1\n"
			"call_max_calls 1\n"
			"audio_player alsa,null\n"
			"audio_source ausine,%2\n"
			"audio_alert alsa,null\n"
			"video_source avformat,%5\n"
			"video_display fakevideo,nil\n"
			"video_size 320x240\n"
			"video_fps 15.00\n"
			"snd_path %3\n"
			"ctrl_tcp_listen 127.0.0.1:%4\n"
			"module_path /usr/lib/baresip/modules\n"
			"module g711.so\n"
			"module opus.so\n"
			"module ausine.so\n"
			"module alsa.so\n"
			"module sndfile.so\n"
			"module vp8.so\n"
			"module fakevideo.so\n"
			"module avformat.so\n"
			"module_tmp uuid.so\n"
			"module_tmp account.so\n"
			"module_app menu.so\n"
			"module_app ctrl_tcp.so\n").arg(sipPort).arg(kFarTone).arg(_farDir.path()).arg(controlPort).arg(picture).toUtf8());
		accounts.write(QString("<sip:farend@127.0.0.1:%1;transport=tcp>;regint=600;answermode=auto\n")
			.arg(_mcuPort).toUtf8());
		config.close();
		accounts.close();
		if (!_farEnd.start("baresip", { "-f", _farDir.path() }, 15000, 0, QRegularExpression("200 OK"))) {
			return false;
		}
		return _control.connectTo(controlPort);
	}

	// The video window's pixels as the X server shows them.
	static QImage grab(Voip::VideoWidget *window) {
		const auto surface = window->videoWindow();
		return window->screen()->grabWindow(0, surface->mapToGlobal(QPoint()).x(),
			surface->mapToGlobal(QPoint()).y(), surface->width(), surface->height()).toImage();
	}
	// The far end's test pattern has colour bars: many distinct colours, not one fill.
	static bool colourful(const QImage &image) {
		QSet<QRgb> colours;
		for (auto y = 0; y < image.height(); y += 8) {
			for (auto x = 0; x < image.width(); x += 8) {
				colours.insert(image.pixel(x, y) & 0xF0F0F0);
			}
		}
		return colours.size() > 8;
	}

	TestSupport::TempDir _dir;
	TestSupport::TempDir _farDir;
	TestSupport::ServerProcess _mcu;
	TestSupport::ServerProcess _farEnd;
	FarEndControl _control;
	std::unique_ptr<StoreFixture> _store;
	std::unique_ptr<SipUserAgent> _agent;
	QString _heard;
	quint16 _mcuPort = 0;
};

} // namespace

QTEST_MAIN(SipCallTest)
#include "tst_sipcall.moc"
