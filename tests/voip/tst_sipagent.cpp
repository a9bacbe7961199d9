// The user agent's own rules on a fake stack: result codes, the one key per call, what an ending
// or a media report becomes, which incoming calls are taken, the identity and a clean restart.

#include "siptestsupport.h"

#include "voip/vidwin.h"

#include <thread>

namespace {

using Voip::EngineCallId;
using Voip::EngineCallInfo;
using Voip::EngineCallState;
using Voip::EngineError;
using Voip::EngineMedia;
using Voip::SipUserAgent;

// A stack that records what it was asked and reports what the test says.
class FakeEngine : public Voip::SipEngine {
public:
	void setListener(Voip::EngineListener *listener) override {
		this->listener = listener;
	}
	bool start(const QString &host, int port, EngineError *error) override {
		log << QString("start %1:%2").arg(host).arg(port);
		if (failStart) {
			*error = EngineError{ -1, "no transport" };
			return false;
		}
		started = true;
		return true;
	}
	bool stop(EngineError *) override {
		log << "stop";
		started = false;
		identityText.clear();
		return true;
	}
	bool running() const override {
		return started;
	}
	QString transportAddress() const override {
		return started ? "127.0.0.1:5070" : QString();
	}
	bool setIdentity(const QString &name, const QString &user, const QString &hostPort, EngineError *error) override {
		if (failIdentity) {
			*error = EngineError{ -1, "bad identity" };
			return false;
		}
		identityText = QString("\"%1\" <sip:%2@%3>").arg(name, user, hostPort);
		return true;
	}
	QString identity() const override {
		return identityText;
	}
	EngineCallId dial(const QString &user, bool video, EngineError *error) override {
		log << QString("dial %1 %2").arg(user).arg(video ? "video" : "audio");
		if (dialError) {
			*error = EngineError{ dialError, "dial failed" };
			return 0;
		}
		return ++lastId;
	}
	bool answer(EngineCallId call, EngineError *) override {
		log << QString("answer %1").arg(call);
		return true;
	}
	bool decline(EngineCallId call, int status, EngineError *) override {
		log << QString("decline %1 %2").arg(call).arg(status);
		return true;
	}
	bool hangup(EngineCallId call, EngineError *) override {
		log << QString("hangup %1").arg(call);
		return true;
	}
	EngineCallInfo callInfo(EngineCallId) const override {
		return {};
	}
	QString callDump(EngineCallId) const override {
		return QString();
	}
	void release(EngineCallId call) override {
		log << QString("release %1").arg(call);
	}
	void setVideoWindow(EngineCallId call, quintptr surface) override {
		log << QString("window %1 %2").arg(call).arg(surface);
	}
	void stopRinging() override {
	}

	// Reports as the real stack would.
	void state(EngineCallId call, EngineCallState state, int status = 0, bool video = false) {
		EngineCallInfo info;
		info.state = state;
		info.lastStatus = status;
		info.remoteVideoCount = video ? 1 : 0;
		listener->engineCallState(call, info);
	}
	EngineCallId incoming(const QString &user, const QString &source) {
		EngineCallInfo info;
		info.remoteUser = user;
		info.remoteUri = "sip:" + user + "@" + source;
		info.sourceHost = source;
		info.state = EngineCallState::Incoming;
		info.incoming = true;
		info.remoteVideoCount = 1;
		listener->engineIncomingCall(++lastId, info);
		return lastId;
	}

	Voip::EngineListener *listener = nullptr;
	QStringList log;
	QString identityText;
	bool started = false;
	bool failStart = false;
	bool failIdentity = false;
	int dialError = 0;
	EngineCallId lastId = 0;
};

class SipAgentTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_store = std::make_unique<StoreFixture>();
		Xmpp::setSelf("u1001");
		Voip::setEngineFactory([=] {
			auto engine = std::make_unique<FakeEngine>();
			_engine = engine.get();
			return std::unique_ptr<Voip::SipEngine>(std::move(engine));
		});
		_agent = std::make_unique<SipUserAgent>("u1001", "10.1.1.1", 5060);
		QVERIFY(_agent->account());
	}
	void cleanup() {
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		Voip::setBusy(false);
		_store.reset();
	}

	// Every ending status gives its signal, the unnamed ones callLost; the call always leaves the map.
	void endingStatusesMapToSignals_data() {
		QTest::addColumn<int>("status");
		QTest::addColumn<QString>("signal");
		QTest::newRow("200") << 200 << "callEnd";
		QTest::newRow("603") << 603 << "callReject";
		QTest::newRow("503") << 503 << "callFailed";
		QTest::newRow("504") << 504 << "callFailed";
		QTest::newRow("408") << 408 << "callTimeout";
		QTest::newRow("487") << 487 << "callCancel";
		QTest::newRow("486") << 486 << "callBusy";
		QTest::newRow("480") << 480 << "callLost";
		QTest::newRow("0") << 0 << "callLost";
	}
	void endingStatusesMapToSignals() {
		QFETCH(int, status);
		QFETCH(QString, signal);
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall("u2_17"), int(SipUserAgent::Done));
		QVERIFY(_engine->log.contains("dial u2_17 video"));
		_engine->state(1, EngineCallState::Calling);
		_engine->state(1, EngineCallState::Confirmed, 200, true);
		// A receiver that dials again at once is not refused: the ended call is gone.
		auto redial = -100;
		connect(_agent.get(), signal.isEmpty() ? &SipUserAgent::callEnd : signalOf(signal), this, [&] {
			redial = _agent->videoCall("u2_18");
		});
		_engine->state(1, EngineCallState::Disconnected, status, true);
		QCOMPARE(seen.lines.mid(0, 2), (QStringList{ "calling u2_17 audio", "callAccept u2_17 video" }));
		QCOMPARE(seen.endings(), signal.isEmpty() ? QStringList() : QStringList{ signal + " u2_17 video" });
		QVERIFY(_engine->log.contains("release 1"));
		QCOMPARE(redial, signal.isEmpty() ? -100 : int(SipUserAgent::Done));
	}

	// The result codes of the call operations.
	void resultCodes() {
		QCOMPARE(_agent->answer("nobody"), int(SipUserAgent::NoCall));
		QCOMPARE(_agent->hangup("nobody"), int(SipUserAgent::NoCall));
		_engine->dialError = EngineError::kNoAudioDevice;
		QCOMPARE(_agent->videoCall("u2_1"), int(SipUserAgent::NoMediaDevice));
		_engine->dialError = -1;
		QCOMPARE(_agent->videoCall("u2_1"), int(SipUserAgent::StackError));
		QVERIFY(_agent->account()->keys().isEmpty());
		_engine->dialError = 0;
		QCOMPARE(_agent->videoCall("u2_1"), int(SipUserAgent::Done));
		QCOMPARE(_agent->videoCall("u2_1"), int(SipUserAgent::Refused));
		QCOMPARE(_agent->videoCall("u2_2"), int(SipUserAgent::Refused));
		QCOMPARE(_agent->hangup("u2_1"), int(SipUserAgent::Done));
		QVERIFY(_engine->log.contains("hangup 1"));
		// Stays stored until the stack reports the end.
		QVERIFY(_agent->account()->findCall("u2_1"));
		QCOMPARE(_agent->uninit(), 0);
		QCOMPARE(_agent->videoCall("u2_1"), int(SipUserAgent::NoAccount));
		QCOMPARE(_agent->answer("u2_1"), int(SipUserAgent::NoAccount));
		QCOMPARE(_agent->hangup("u2_1"), int(SipUserAgent::NoAccount));
		QVERIFY(_agent->accountUri().isEmpty());
	}

	// Call ids outside the service's form are refused before anything is dialled.
	void callIdForm_data() {
		QTest::addColumn<QString>("id");
		QTest::addColumn<bool>("valid");
		QTest::newRow("service form") << "u1001_1700000000000" << true;
		QTest::newRow("letters, dots, dashes") << "Room.a-B_9" << true;
		QTest::newRow("64") << QString(64, 'a') << true;
		QTest::newRow("65") << QString(65, 'a') << false;
		QTest::newRow("empty") << QString() << false;
		QTest::newRow("other host") << "x@127.0.0.2:5060;transport=tcp" << false;
		QTest::newRow("parameter") << "u1;maddr=10.0.0.1" << false;
		QTest::newRow("line break") << "u1\r\nVia: x" << false;
		QTest::newRow("non-ASCII letter") << QString::fromUtf8("u\xc3\xa9") << false;
	}
	void callIdForm() {
		QFETCH(QString, id);
		QFETCH(bool, valid);
		QCOMPARE(_agent->videoCall(id), valid ? int(SipUserAgent::Done) : int(SipUserAgent::Refused));
		QCOMPARE(_engine->log.filter("dial").size(), valid ? 1 : 0);
	}

	// Incoming calls: taken only from the MCU while the user's call box holds a call he placed or
	// accepted; then stored under the caller's user part, answered, hung up and removed by it.
	void incomingCalls() {
		SipTest::AgentSignals seen(_agent.get());
		_engine->incoming("mcu", "10.1.1.1");
		QVERIFY(_engine->log.contains("decline 1 603"));
		Voip::setBusy(true);
		_engine->incoming("mcu", "10.1.1.1");
		QVERIFY(_engine->log.contains("decline 2 603"));
		QCOMPARE(_agent->videoCall("u2_5"), int(SipUserAgent::Done));
		_engine->state(3, EngineCallState::Disconnected, 486);
		_engine->incoming("mcu", "10.1.1.2");
		QVERIFY(_engine->log.contains("decline 4 603"));
		QVERIFY(seen.lines.filter("incomingCall").isEmpty());

		const auto id = _engine->incoming("mcu", "10.1.1.1");
		QCOMPARE(seen.lines.filter("incomingCall"), QStringList{ "incomingCall mcu video" });
		QVERIFY(_agent->account()->findCall("mcu"));
		// Still ringing here: hanging up declines it.
		QCOMPARE(_agent->hangup("mcu"), int(SipUserAgent::Done));
		QVERIFY(_engine->log.contains(QString("decline %1 603").arg(id)));
		QCOMPARE(_agent->answer("mcu"), int(SipUserAgent::Done));
		QVERIFY(_engine->log.contains(QString("answer %1").arg(id)));
		_engine->state(id, EngineCallState::Confirmed, 200, true);
		QCOMPARE(_agent->hangup("mcu"), int(SipUserAgent::Done));
		QVERIFY(_engine->log.contains(QString("hangup %1").arg(id)));
		_engine->state(id, EngineCallState::Disconnected, 200, true);
		QVERIFY(seen.has("callEnd mcu video"));
		QVERIFY(!_agent->account()->findCall("mcu"));

		// The box closed: nothing is expected any more.
		Voip::setBusy(false);
		Voip::setBusy(true);
		_engine->incoming("mcu", "10.1.1.1");
		QCOMPARE(_engine->log.filter(QRegularExpression("^decline \\d+ 603$")).size(), 5);
	}

	// Video: a receiving video stream gets a new surface in the video window; the stack's pictures
	// for it are shown, those for a surface that is gone are dropped; closing the window hangs up
	// every call.
	void videoWindow() {
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall("u2_9"), int(SipUserAgent::Done));
		_agent->startVideo("u2_9", "Video");
		QVERIFY(_agent->videoWidget()->isHidden());
		EngineCallInfo info;
		info.state = EngineCallState::Confirmed;
		_engine->listener->engineCallMedia(1, info, { EngineMedia{ EngineMedia::Audio, true },
			EngineMedia{ EngineMedia::Video, false } });
		QCOMPARE(seen.lines.filter("videoReady"), QStringList{ "videoReady u2_9" });
		_agent->startVideo("u2_9", "Video");
		QVERIFY(_agent->videoWidget()->isHidden());
		_engine->listener->engineCallMedia(1, info, { EngineMedia{ EngineMedia::Video, true } });
		_agent->startVideo("u2_other", "Video");
		QVERIFY(_agent->videoWidget()->isHidden());
		_agent->startVideo("u2_9", "In a call");
		QVERIFY(_agent->videoWidget()->isVisible());
		QCOMPARE(_agent->videoWidget()->windowTitle(), QString("In a call"));
		const auto first = _agent->videoWidget()->videoWindow();
		QVERIFY(first);
		QVERIFY(_engine->log.contains(QString("window 1 %1").arg(first->surface())));

		// Pictures from another thread reach their surface; the newest wins.
		QImage red(32, 24, QImage::Format_RGB32), blue(32, 24, QImage::Format_RGB32);
		red.fill(Qt::red);
		blue.fill(Qt::blue);
		const auto surface = first->surface();
		std::thread([=] {
			Voip::deliverVideoFrame(surface, red);
			Voip::deliverVideoFrame(surface, blue);
		}).join();
		QTRY_COMPARE(first->frame().pixel(0, 0), QColor(Qt::blue).rgb());

		QPointer<Voip::VidWin> watch(first);
		_agent->startVideo("u2_9", "In a call");
		QVERIFY(!watch);
		const auto second = _agent->videoWidget()->videoWindow();
		QVERIFY(second->surface() != surface);
		Voip::deliverVideoFrame(surface, red);
		QTest::qWait(50);
		QVERIFY(second->frame().isNull());

		_agent->videoWidget()->close();
		QVERIFY(_engine->log.contains("hangup 1"));
		QVERIFY(_agent->videoWidget()->isHidden());
		_agent->raiseVideoWidget();
		QVERIFY(_agent->videoWidget()->isVisible());
		_agent->hideVideoWidget();
		QVERIFY(_agent->videoWidget()->isHidden());
	}

	// The identity: the full department and name at start, the shortened form before each dial;
	// an empty name without a stored record.
	void identity() {
		QCOMPARE(_agent->accountUri(), QString("\"\" <sip:1001@127.0.0.1:5070>"));
		Xmpp::User self("u1001");
		self.setNickname("Nickname longer than ten");
		QCOMPARE(_agent->reinit("u1001", "10.1.1.1", 5060), 0);
		QCOMPARE(_agent->accountUri(), QString("\"Nickname longer than ten\" <sip:1001@127.0.0.1:5070>"));
		QCOMPARE(_agent->videoCall("u2_3"), int(SipUserAgent::Done));
		QCOMPARE(_agent->accountUri(), QString("\"Nickname l\" <sip:1001@127.0.0.1:5070>"));
	}

	// A failed start takes down what it built, and the next start begins clean; the next login
	// rebuilds the stack for the new MCU.
	void restarts() {
		_engine->failIdentity = true;
		QCOMPARE(_agent->reinit("u1002", "10.1.1.2", 5062), -1);
		QVERIFY(!_agent->account());
		QVERIFY(!_engine->running());
		QCOMPARE(_agent->videoCall("u2_1"), int(SipUserAgent::NoAccount));
		_engine->failIdentity = false;
		_engine->log.clear();
		QCOMPARE(_agent->reinit("u1002", "10.1.1.2", 5062), 0);
		QCOMPARE(_engine->log, (QStringList{ "stop", "start 10.1.1.2:5062" }));
		QVERIFY(_agent->accountUri().contains("<sip:1002@"));
		_engine->failStart = true;
		QCOMPARE(_agent->reinit("u1002", "10.1.1.2", 5062), -1);
		QVERIFY(!_agent->account());
	}

	// Without a stack nothing is created; the process-wide agent is made once and re-initialised.
	void processWideAgent() {
		Voip::setEngineFactory(nullptr);
		SipUserAgent bare("u1", "10.1.1.1", 5060);
		QVERIFY(!bare.account());
		QCOMPARE(bare.videoCall("u2_1"), int(SipUserAgent::NoAccount));
		Voip::uninitSipUserAgent();
		QVERIFY(!Voip::sipUserAgent());
		Voip::setEngineFactory([] { return std::unique_ptr<Voip::SipEngine>(new FakeEngine()); });
		Voip::initSipUserAgent("u1", "10.1.1.1", 5060);
		const auto agent = Voip::sipUserAgent();
		QVERIFY(agent && agent->account());
		Voip::uninitSipUserAgent();
		QVERIFY(!agent->account());
		Voip::initSipUserAgent("u2", "10.1.1.3", 5063);
		QCOMPARE(Voip::sipUserAgent(), agent);
		QCOMPARE(agent->sipUri("u3_1"), QString("sip:u3_1@10.1.1.3:5063;transport=tcp"));
		QVERIFY(agent->account());
		delete agent;
		QVERIFY(!Voip::sipUserAgent());
	}

private:
	using Signal = void (SipUserAgent::*)(QString, bool);
	static Signal signalOf(const QString &name) {
		static const QMap<QString, Signal> all{
			{ "callEnd", &SipUserAgent::callEnd }, { "callReject", &SipUserAgent::callReject },
			{ "callFailed", &SipUserAgent::callFailed }, { "callTimeout", &SipUserAgent::callTimeout },
			{ "callCancel", &SipUserAgent::callCancel }, { "callBusy", &SipUserAgent::callBusy },
			{ "callLost", &SipUserAgent::callLost },
		};
		return all.value(name);
	}

	std::unique_ptr<StoreFixture> _store;
	std::unique_ptr<SipUserAgent> _agent;
	FakeEngine *_engine = nullptr;
};

} // namespace

QTEST_MAIN(SipAgentTest)
#include "tst_sipagent.moc"
