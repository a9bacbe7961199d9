// The conferencing manager on this build's engine against a real Janus, with other members on
// engines of their own (meetingpeer processes), all in the test's own network. Each member's camera
// is the test source; no sound server is reached (the members are seen, not heard: the meeting
// road plays the sound).

#include "meetingtestsupport.h"

#include "core/session_identity.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videolayout.h"
#include "records/xmppserver.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using MeetingTest::Peer;

namespace {

class Host : public ITee3VideoHostWidget {
public:
	void addVideoWidget(QString userId, QWidget *widget) override {
		calls << "add " + userId;
		onGuiThread &= (QThread::currentThread() == qApp->thread());
		widgets.insert(userId, widget);
	}
	void removeVideoWidget(QString userId) override {
		calls << "remove " + userId;
		onGuiThread &= (QThread::currentThread() == qApp->thread());
		delete widgets.take(userId);
	}
	QWidget *createVideoWidget(QString userId) override {
		calls << "create " + userId;
		onGuiThread &= (QThread::currentThread() == qApp->thread());
		return new Tee3VideoWidget(nullptr);
	}
	void showHostWindow() override {
		calls << "show";
	}
	~Host() {
		qDeleteAll(widgets);
	}

	QStringList calls;
	QMap<QString, QWidget *> widgets;
	bool onGuiThread = true;
};

// The arguments of the first emission of spy that satisfies match, waiting up to 15 s.
QList<QVariant> waitEmitted(QSignalSpy &spy, const std::function<bool(const QList<QVariant> &)> &match) {
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < TestSupport::scaledMs(15000)) {
		for (auto i = 0; i != spy.size(); ++i) {
			if (match(spy.at(i))) {
				const auto result = spy.at(i);
				spy.removeAt(i);
				return result;
			}
		}
		spy.wait(50);
	}
	return {};
}

QList<QVariant> waitArgs(QSignalSpy &spy, const QVariantList &expected) {
	return waitEmitted(spy, [&](const QList<QVariant> &args) { return args == expected; });
}

QProcessEnvironment peerEnvironment(bool plugCamera = false) {
	auto environment = QProcessEnvironment::systemEnvironment();
	if (plugCamera) {
		environment.insert("PEXI_AVD_TEST_CAMERA_PLUG", "1");
	}
	return environment;
}

} // namespace

class AvdManagerTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_janus.start());
		useJanus(_janus.port);
		Xmpp::setSelf(QStringLiteral("u1001"));
		_manager = Tee3AVDManager::instance();
		QCOMPARE(Tee3AVDManager::instance(), _manager);
		_manager->initEngine();
		_manager->setHostWidget(&_host);
	}

	void cleanupTestCase() {
		if (_manager) {
			_manager->setHostWidget(nullptr);
			QVERIFY(_manager->uninitEngine());
		}
		QFile log(QDir::current().filePath("avdmanager.janus.log"));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_janus.log());
		}
	}

	// The callback rows of one meeting of three engines, in the order a meeting meets them:
	// schedule, join, members, cameras, subscriptions, microphones, a camera plugged in, a second
	// join of one user, and leaving.
	void meeting() {
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		QSignalSpy left(_manager, &Tee3AVDManager::leaveRoomResult);
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		QSignalSpy memberOut(_manager, &Tee3AVDManager::userLeftRoom);
		QSignalSpy published(_manager, &Tee3AVDManager::userPublicCamera);
		QSignalSpy unpublished(_manager, &Tee3AVDManager::userUnpublicCamera);
		QSignalSpy subscribed(_manager, &Tee3AVDManager::userSubscribed);
		QSignalSpy unsubscribed(_manager, &Tee3AVDManager::userUnsubscribed);
		QSignalSpy micOpen(_manager, &Tee3AVDManager::userMicrophoneOpen);
		QSignalSpy micClose(_manager, &Tee3AVDManager::userMicrophoneClose);

		// Schedule: a room of Janus's with the client's 32-digit id.
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(77, QStringLiteral("u1001"), QStringLiteral("Weekly"), pin));
		const auto creation = waitEmitted(created, [](const QList<QVariant> &) { return true; });
		QCOMPARE(creation.value(0).toUInt(), 77u);
		const auto room = creation.value(1).toString();
		QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(room).hasMatch(), qPrintable(room));
		QVERIFY2(creation.value(2).toBool(), engineLog());
		QVERIFY(_janus.exists(room));
		// The invited join with the pin the call messages give them.
		MeetingTest::roomPins().insert(room, pin);

		// Join; Janus then holds the member.
		QVERIFY(_manager->joinRoomByRoomID(room, pin));
		QVERIFY2(!waitArgs(joined, {room, true}).isEmpty(), engineLog());
		QTRY_VERIFY_WITH_TIMEOUT(!_janus.participant(room, "u1001").isEmpty(), TestSupport::scaledMs(5000));

		Peer second, third;
		QVERIFY(second.start(_janus, QStringLiteral("u1002")));
		QVERIFY(third.start(_janus, QStringLiteral("u1003"), QString::fromLatin1(MeetingTest::kSecretKey), peerEnvironment(true)));
		QVERIFY(second.command("join " + room));
		QVERIFY(!second.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		QVERIFY(!waitArgs(memberIn, {room, QStringLiteral("u1002")}).isEmpty());
		QCOMPARE(participants(), QStringList({"u1001", "u1002"}));

		// A camera published before a member joins is reported to that member on joining.
		QVERIFY(second.command("publish"));
		QVERIFY(!waitArgs(published, {QStringLiteral("u1002")}).isEmpty());
		QVERIFY(third.command("join " + room));
		QVERIFY(!third.waitFor("^userPublicCamera u1002$").isEmpty());
		QVERIFY(!waitArgs(memberIn, {room, QStringLiteral("u1003")}).isEmpty());

		// A camera plugged in while the member has one changes nothing.
		QVERIFY(third.quiet("^videoCameraPlugin$", 1500));

		// Subscribing makes the video widget on the GUI thread before it is announced.
		QVERIFY(_manager->subscribeUser(QStringLiteral("u1002")));
		QVERIFY(!waitArgs(subscribed, {QStringLiteral("u1002")}).isEmpty());
		QCOMPARE(_host.calls, QStringList({"create u1002", "add u1002"}));
		QVERIFY(_host.onGuiThread);
		QVERIFY(!_manager->subscribeUser(QStringLiteral("u1003"))); // no camera
		QVERIFY(!_manager->subscribeUser(QStringLiteral("u1999"))); // not in the room

		// Microphones: the own result, and the other members' status, which travels with what a
		// member publishes (the camera here: no sound server).
		QVERIFY(_manager->publishCamera());
		QVERIFY(!waitArgs(published, {QStringLiteral("u1001")}).isEmpty());
		QVERIFY(_manager->openMicrophone());
		QVERIFY(!waitArgs(micOpen, {QStringLiteral("u1001")}).isEmpty());
		QVERIFY(!second.waitFor("^userMicrophoneOpen u1001$").isEmpty());
		// Janus holds the member's name as its display, which every program in the room shows; the
		// microphone goes with what the member publishes.
		QCOMPARE(_janus.participant(room, "u1001").value("display").toString(), QStringLiteral("u1001"));
		QVERIFY(third.command("publish"));
		QVERIFY(third.command("mic on"));
		QVERIFY(!waitArgs(micOpen, {QStringLiteral("u1003")}).isEmpty());
		QVERIFY(_manager->closeMicrophone());
		QVERIFY(!waitArgs(micClose, {QStringLiteral("u1001")}).isEmpty());
		QVERIFY(!third.waitFor("^userMicrophoneClose u1001$").isEmpty());

		_host.calls.clear();
		QVERIFY(_manager->unsubscribeUser(QStringLiteral("u1002")));
		QVERIFY(!waitArgs(unsubscribed, {QStringLiteral("u1002")}).isEmpty());
		QCOMPARE(_host.calls, QStringList({"remove u1002"}));
		QVERIFY(second.command("unpublish"));
		QVERIFY(!waitArgs(unpublished, {QStringLiteral("u1002")}).isEmpty());

		// The same user joining again elsewhere ends the first session with 804; its engine is
		// then out of the room and later calls fail instead of using released modules.
		Peer again;
		QVERIFY(again.start(_janus, QStringLiteral("u1002")));
		QVERIFY(again.command("join " + room));
		QVERIFY(!second.waitFor("^userDuplicateJoin " + room + " u1002$").isEmpty());
		QVERIFY(!again.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		QVERIFY(!second.command("publish"));
		QVERIFY(!second.command("subscribe u1003"));
		QVERIFY(second.command("participants"));
		QVERIFY(!second.waitFor("^participants$").isEmpty());
		QVERIFY(!waitArgs(memberOut, {room, QStringLiteral("u1002")}).isEmpty());
		QVERIFY(!waitArgs(memberIn, {room, QStringLiteral("u1002")}).isEmpty());

		// A member whose engine is killed leaves the others' meeting within seconds.
		QElapsedTimer gone;
		gone.start();
		again.kill();
		QVERIFY(!waitArgs(memberOut, {room, QStringLiteral("u1002")}).isEmpty());
		QVERIFY2(gone.elapsed() < TestSupport::scaledMs(6000), qPrintable(QString::number(gone.elapsed())));

		// Leaving: reported at once, the others see it, and after the leave indication every
		// room call fails safely.
		QVERIFY(_manager->leaveRoom(QString()));
		QVERIFY(!waitArgs(left, {room, true}).isEmpty());
		QVERIFY(!third.waitFor("^userLeftRoom " + room + " u1001$").isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(participants().isEmpty(), TestSupport::scaledMs(5000));
		QVERIFY(!_manager->publishCamera());
		QVERIFY(!_manager->openMicrophone());
		QVERIFY(!_manager->subscribeUser(QStringLiteral("u1003")));
		// Once the leave indication released the room, leaving reports the given id as failed.
		const QList<QVariant> noRoom{QStringLiteral("gone"), false};
		QTRY_VERIFY_WITH_TIMEOUT(!_manager->leaveRoom(QStringLiteral("gone")) && left.contains(noRoom), 5000);

		// The room can be joined again with fresh modules.
		QVERIFY(_manager->joinRoomByRoomID(room, pin));
		QVERIFY(!waitArgs(joined, {room, true}).isEmpty());
		QVERIFY(_manager->publishCamera());
		QVERIFY(!third.waitFor("^userPublicCamera u1001$").isEmpty());
		QVERIFY(_manager->leaveRoom(room));
		QVERIFY(!waitArgs(left, {room, true}).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(participants().isEmpty(), TestSupport::scaledMs(5000));
		QVERIFY(!_manager->unpublishCamera());
	}

	// A name and topic longer than their fields (cut on a character boundary) make a room as any.
	void longNamesAreCutWhole() {
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		const auto name = QString(200, QChar(0x4F1A));
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(78, name, name, pin));
		const auto creation = waitEmitted(created, [](const QList<QVariant> &args) { return args.value(0).toUInt() == 78; });
		QVERIFY2(creation.value(2).toBool(), engineLog());
		QVERIFY(_janus.exists(creation.value(1).toString()));
	}

	void unknownRoomIsRefused() {
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		QVERIFY(_manager->joinRoomByRoomID(QStringLiteral("00000000000000000000000000000000")));
		QVERIFY(!waitArgs(joined, {QStringLiteral("00000000000000000000000000000000"), false}).isEmpty());
	}

	// An engine with the wrong secret signs tokens Janus refuses: nothing is scheduled, and the
	// secret never reaches Janus's log.
	void wrongSecretIsRefused() {
		Peer stranger;
		QVERIFY(stranger.start(_janus, QStringLiteral("u1009"), QStringLiteral("guess")));
		QVERIFY(stranger.command("schedule 5 u1009"));
		QVERIFY(!stranger.waitFor("^createRoomResult 5 [0-9a-f]{32} false$").isEmpty());
		QVERIFY(!_janus.log().contains(MeetingTest::kSecretKey));
		QVERIFY(!_janus.log().contains("guess"));
	}

	// Janus going away ends the meeting: the leave indication comes (the window closes on it), and
	// a later join finds it unreachable and says so.
	void janusGoingAwayEndsTheMeeting() {
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		QSignalSpy lost(_manager, &Tee3AVDManager::meetingLost);
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(79, QStringLiteral("u1001"), QString(), pin));
		const auto creation = waitEmitted(created, [](const QList<QVariant> &args) { return args.value(0).toUInt() == 79; });
		QVERIFY2(creation.value(2).toBool(), engineLog());
		const auto room = creation.value(1).toString();
		QVERIFY(_manager->joinRoomByRoomID(room, pin));
		QVERIFY2(!waitArgs(joined, {room, true}).isEmpty(), engineLog());
		_janus.stop();
		QVERIFY(!waitEmitted(lost, [&](const QList<QVariant> &args) { return args.value(0).toString() == room; }).isEmpty());
		QVERIFY(participants().isEmpty());

		QVERIFY(_manager->joinRoomByRoomID(room, pin));
		QVERIFY(!waitArgs(joined, {room, false}).isEmpty());
		QCOMPARE(_manager->lastFailure(), Tee3AVDManager::Failure::Unreachable);
	}

private:
	void useJanus(quint16 port) {
		MeetingTest::useJanus(port);
	}

	// The end of the engine's log in one line, for a failure to say what the engine saw: the end
	// of a failed run's output is what is kept of it.
	const char *engineLog() {
		QFile file(_manager->logPath());
		QStringList lines;
		if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
			lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
		}
		_engineLog = (QStringLiteral("Janus %1; ").arg(_janus.isRunning() ? "running" : "gone")
			+ lines.mid(std::max(0, int(lines.size()) - 6)).join(QStringLiteral(" | ")).right(300)).toUtf8();
		return _engineLog.constData();
	}

	QStringList participants() {
		QStringList ids;
		_manager->participants(ids);
		ids.sort();
		return ids;
	}

	MeetingTest::JanusServer _janus;
	QByteArray _engineLog;
	Tee3AVDManager *_manager = nullptr;
	Host _host;
};

PEXI_MEETING_TEST_MAIN(AvdManagerTest, QApplication)
#include "tst_avdmanager.moc"
