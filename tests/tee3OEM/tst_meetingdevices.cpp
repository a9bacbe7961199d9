// A meeting while Alice's sound devices come and go. Alice (this process, with the meeting window)
// has a sound server of her own: a headset (the default devices) and the desk's devices; Bob, on an
// engine of his own, has another. Her sound server restarts (away for a few seconds), her headset
// is pulled out and plugged back in: no crash, each hears the other again on the devices there
// are, and while a device is away her window names it, never the meeting server; with no device
// left at all it names both until one is plugged in again. Between meetings the same: the next
// meeting has sound both ways on the devices there are then.

#include "meetingtestsupport.h"

#include "guitestsupport.h"
#include "storefixture.h"

#include "lang/lang.h"
#include "soundcheck.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "xmppuser.h"

#include <QApplication>
#include <QTest>

namespace {

constexpr int kHeadsetTone = 440;
constexpr int kDeskTone = 523;
constexpr int kBobTone = 660;
constexpr int kRate = 16000;

} // namespace

class MeetingDevicesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		Q_INIT_RESOURCE(app_art);
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_store.isOpen());
		MeetingTest::nameUsers({{"u1", "Alice"}, {"u2", "Bob"}});
		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_dir.isValid());
		_aliceSocket = _dir.filePath("pulse-alice/native");
		_bobSocket = _dir.filePath("pulse-bob/native");
		QVERIFY(startAliceSound());
		QVERIFY(TestSupport::startSoundServer(_bobSound, _bobSocket, {QStringLiteral("bob=%1").arg(kBobTone)}));
		qputenv("PULSE_SERVER", "unix:" + _aliceSocket.toUtf8());

		QVERIFY(_janus.start());
		MeetingTest::useJanus(_janus.port);
		_manager = Tee3AVDManager::instance();
		_manager->initEngine();
		auto bob = QProcessEnvironment::systemEnvironment();
		bob.insert("PULSE_SERVER", "unix:" + _bobSocket);
		QVERIFY(_bob.start(_janus, QStringLiteral("u2"), QString::fromLatin1(MeetingTest::kSecretKey), bob));

		enterMeeting();
		QVERIFY2(bothHear("headset", kHeadsetTone, 60000), qPrintable(_told));
	}

	void cleanupTestCase() {
		if (_window) {
			_window.release()->close();
		}
		if (_manager) {
			_manager->uninitEngine();
		}
		_bob.stop();
	}

	void init() {
		if (!_aliceSound.isRunning()) {
			QVERIFY(startAliceSound());
		}
		if (!_deskIn) {
			QVERIFY(TestSupport::plugVoice(_aliceSocket, QString("desk=%1").arg(kDeskTone)));
			_deskIn = true;
		}
		if (!_headsetIn) {
			QVERIFY(TestSupport::plugVoice(_aliceSocket, QString("headset=%1").arg(kHeadsetTone)));
			_headsetIn = true;
		}
	}

	void devicesComeAndGo_data() {
		QTest::addColumn<bool>("duringMeeting");
		QTest::addColumn<QString>("change");
		QTest::addColumn<QString>("voice");
		QTest::addColumn<int>("tone");
		for (const auto during : {true, false}) {
			const auto when = during ? "during a meeting" : "between meetings";
			QTest::addRow("sound server restarted %s", when) << during << "restart" << "headset" << kHeadsetTone;
			QTest::addRow("headset removed %s", when) << during << "unplug" << "desk" << kDeskTone;
			QTest::addRow("headset added back %s", when) << during << "replug" << "headset" << kHeadsetTone;
		}
		// No device left at all, then the desk's back.
		QTest::newRow("every device removed and one added back during a meeting") << true << "unplug all" << "desk"
			<< kDeskTone;
	}
	void devicesComeAndGo() {
		QFETCH(bool, duringMeeting);
		QFETCH(QString, change);
		QFETCH(QString, voice);
		QFETCH(int, tone);
		if (!_window) {
			enterMeeting();
		}
		QVERIFY2(bothHear("headset", kHeadsetTone, 30000), qPrintable(_told));
		QCOMPARE(_window->mediaNoticeText(), QString());
		QStringList notices;
		const auto watch = [&] {
			const auto text = _window ? _window->mediaNoticeText() : QString();
			if (notices.isEmpty() || notices.back() != text) {
				notices.push_back(text);
			}
		};
		if (!duringMeeting) {
			// The next meeting, after the change, has sound both ways on the devices there are.
			leaveMeeting();
			if (change == "restart") {
				_aliceSound.stop();
				QTest::qWait(2000);
				QVERIFY(startAliceSound());
			} else {
				QVERIFY(TestSupport::unplugVoice(_aliceSocket, "headset"));
				_headsetIn = false;
				if (change == "replug") {
					QTest::qWait(1000);
					QVERIFY(TestSupport::plugVoice(_aliceSocket, QString("headset=%1").arg(kHeadsetTone)));
					_headsetIn = true;
				}
			}
			enterMeeting();
		} else if (change == "restart") {
			_aliceSound.stop();
			// Away long enough for the window to tell of it.
			QElapsedTimer away;
			away.start();
			while (away.elapsed() < 4000) {
				watch();
				QTest::qWait(100);
			}
			const auto gone = _window->mediaNoticeText();
			QVERIFY2(gone.contains(lang(lng_voip_microphone_gone)) || gone.contains(lang(lng_voip_speaker_gone)),
				qPrintable(QString("while the sound server was away the window said \"%1\"").arg(gone)));
			QVERIFY(startAliceSound());
		} else if (change == "unplug all") {
			QVERIFY(TestSupport::unplugVoice(_aliceSocket, "headset"));
			_headsetIn = false;
			QVERIFY(TestSupport::unplugVoice(_aliceSocket, "desk"));
			_deskIn = false;
			QVERIFY2(MeetingTest::waitUntil([&] {
				watch();
				const auto text = _window->mediaNoticeText();
				return text.contains(lang(lng_voip_microphone_gone)) && text.contains(lang(lng_voip_speaker_gone));
			}, TestSupport::scaledMs(10000), 100), qPrintable(QString("with no device the window said \"%1\"")
				.arg(_window->mediaNoticeText())));
			QVERIFY(TestSupport::plugVoice(_aliceSocket, QString("desk=%1").arg(kDeskTone)));
			_deskIn = true;
		} else {
			QVERIFY(TestSupport::unplugVoice(_aliceSocket, "headset"));
			_headsetIn = false;
			if (change == "replug") {
				QVERIFY2(bothHear("desk", kDeskTone, 30000, watch), qPrintable(_told));
				QVERIFY(TestSupport::plugVoice(_aliceSocket, QString("headset=%1").arg(kHeadsetTone)));
				_headsetIn = true;
			}
		}
		QVERIFY2(bothHear(voice, tone, 30000, watch), qPrintable(_told));
		QVERIFY(MeetingTest::waitUntil([&] {
			watch();
			return _window->mediaNoticeText().isEmpty();
		}, TestSupport::scaledMs(15000)));
		// The meeting server was never blamed for the devices.
		QVERIFY2(!notices.contains(lang(lng_voip_meeting_media_failing)), qPrintable(notices.join(" | ")));
		QVERIFY(!_window->isLeft());
		QCOMPARE(_window->roomId(), _room);
	}

private:
	// A new meeting of Alice's and Bob's, Alice's window open, both sending sound.
	void enterMeeting() {
		_room = MeetingTest::scheduleAndJoin(_manager, ++_createId);
		QVERIFY(!_room.isEmpty());
		_window = std::make_unique<VideoMainWindow>(QStringLiteral("u1_%1").arg(_createId), _room, QStringLiteral("u1"),
			QStringLiteral("Weekly"), QStringList{"u2"}, true, true, nullptr, Qt::FramelessWindowHint);
		_window->resize(800, 600);
		_window->show();
		QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
		QVERIFY(_bob.joinSending(_room));
		QVERIFY(_manager->openMicrophone());
	}
	// Both out of the meeting, Alice's window closed.
	void leaveMeeting() {
		QVERIFY(_bob.command("leave"));
		QVERIFY(!_bob.waitFor("^leaveRoomResult ").isEmpty());
		// The window leaves the room as it closes, and goes.
		_window.release()->close();
		QVERIFY(MeetingTest::waitUntil([&] { return _janus.participants(_room).isEmpty(); },
			TestSupport::scaledMs(10000)));
	}

	bool startAliceSound() {
		return TestSupport::startSoundServer(_aliceSound, _aliceSocket, {QStringLiteral("headset=%1").arg(kHeadsetTone),
			QStringLiteral("desk=%1").arg(kDeskTone)});
	}

	// Until the timeout: Alice's voice's speaker plays Bob's tone and Bob's speaker hers.
	bool bothHear(const QString &voice, int tone, int timeoutMs, const std::function<void()> &watch = nullptr) {
		auto result = false;
		MeetingTest::waitUntil([&] {
			if (watch) {
				watch();
			}
			const auto alice = record(_aliceSocket, voice + "-speaker.monitor");
			const auto bob = record(_bobSocket, "bob-speaker.monitor");
			const auto aliceHears = alice.size() > kRate / 2 && SoundCheck::hearsTone(alice, kRate, kBobTone, tone);
			const auto bobHears = bob.size() > kRate / 2
				&& SoundCheck::hearsTone(bob, kRate, tone, tone == kHeadsetTone ? kDeskTone : kHeadsetTone);
			_told = QString("Alice's %1 speaker: Bob's %2 Hz at %3 (%4 samples); Bob's speaker: %5 Hz at %6 (%7 samples)")
				.arg(voice).arg(kBobTone).arg(SoundCheck::toneShare(alice, kRate, kBobTone)).arg(alice.size()).arg(tone)
				.arg(SoundCheck::toneShare(bob, kRate, tone)).arg(bob.size());
			result = aliceHears && bobHears;
			return result;
		}, TestSupport::scaledMs(timeoutMs), 100);
		return result;
	}
	// A second of a sound server's monitor.
	QVector<double> record(const QString &socket, const QString &device) {
		QProcess recorder;
		recorder.start("parec", {"--server=unix:" + socket, "--device=" + device, "--raw", "--format=s16le",
			QString("--rate=%1").arg(kRate), "--channels=1", "--latency-msec=20"});
		if (!recorder.waitForStarted(5000)) {
			return {};
		}
		QTest::qWait(1200);
		recorder.terminate();
		recorder.waitForFinished(3000);
		return SoundCheck::rawSamples(recorder.readAllStandardOutput().mid(2 * kRate / 5));
	}

	StoreFixture _store;
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _aliceSound;
	TestSupport::ServerProcess _bobSound;
	QString _aliceSocket;
	QString _bobSocket;
	QString _told;
	MeetingTest::JanusServer _janus;
	Tee3AVDManager *_manager = nullptr;
	MeetingTest::Peer _bob;
	QString _room;
	std::unique_ptr<VideoMainWindow> _window;
	quint32 _createId = 0;
	bool _headsetIn = true;
	bool _deskIn = true;
};

PEXI_MEETING_TEST_MAIN(MeetingDevicesTest, QApplication)
#include "tst_meetingdevices.moc"
