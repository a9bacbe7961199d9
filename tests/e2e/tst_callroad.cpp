// SIP calls as two users make them: two real clients under X with a window manager, signed in
// through the token service of the test chat server, which names the call service as the video
// MCU ("openmcu"). The call service (tests/voip/peers/callservice.py) is the SIP host (kamailio),
// a media unit whose rooms join the two calls of one call id, and a far end (baresip: a tone and a
// test pattern) that a caller meets while alone in the room. Each client has a sound server of its
// own: a sine tone as microphone and a silent speaker whose sound the test records.
//
// One table of calls, each placed and ended with X input on the screens: Alice calls Carol (not
// signed in) and meets the far end; Alice calls Bob, who accepts her invitation; either side hangs
// up; Bob declines; Alice cancels while the call rings; Bob calls Alice while she is in a call.
// Each side's tone is checked at the other's speaker and in the media unit's or far end's
// recording; the far end's picture in Alice's video window, which opens over her main window.
#include "roadclient.h"

#include "../support/soundcheck.h"
#include "../voip/farendcontrol.h"

#include "lang/lang.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

using namespace ClientSession;
using namespace RoadClient;

namespace {

constexpr int kAliceTone = 440;
constexpr int kBobTone = 660;
constexpr int kFarTone = 880;
constexpr int kSpeakerRate = 16000;
// How much sound a check takes: long enough for the tone to stand out, short for the suite.
constexpr int kListenMs = 1000;

QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

QRect rectOf(const QJsonObject &rect) {
	return QRect(rect.value("x").toInt(), rect.value("y").toInt(), rect.value("w").toInt(), rect.value("h").toInt());
}

// Five loopback ports in a row, all free.
quint16 freePortRun(int count) {
	for (auto i = 0; i != 100; ++i) {
		const auto first = TestSupport::freeLoopbackPort();
		auto free = first && first < 65535 - count;
		for (auto n = 1; free && n != count; ++n) {
			QTcpServer probe;
			free = probe.listen(QHostAddress::LocalHost, quint16(first + n));
		}
		if (free) {
			return first;
		}
	}
	return 0;
}

// How many colours a picture shows (coarsely): the far end's colour bars many, a client's
// no-camera picture some, a window without pictures one.
int colours(const QImage &image) {
	QSet<QRgb> seen;
	for (auto y = 0; y < image.height(); y += 8) {
		for (auto x = 0; x < image.width(); x += 8) {
			seen.insert(image.pixel(x, y) & 0xF0F0F0);
		}
	}
	return seen.size();
}

// What a client's speaker plays, as it comes: its sound server's monitor of the speaker.
class Speaker {
public:
	bool start(const QString &server, const QString &name) {
		QObject::connect(&_recorder, &QProcess::readyReadStandardOutput, [=] {
			_sound += _recorder.readAllStandardOutput();
		});
		_recorder.start("parec", { "--server=" + server, "--device=" + name + "-speaker.monitor", "--raw",
			"--format=s16le", QString("--rate=%1").arg(kSpeakerRate), "--channels=1", "--latency-msec=40" });
		return _recorder.waitForStarted(5000);
	}
	void stop() {
		_recorder.terminate();
		if (!_recorder.waitForFinished(3000)) {
			_recorder.kill();
			_recorder.waitForFinished(3000);
		}
	}
	// Listens for a second at a time until the tone is what the speaker mostly plays.
	bool hears(int tone, int other, int timeoutMs) {
		return AppTest::waitFor([&] {
			const auto from = _sound.size() & ~1;
			QTest::qWait(kListenMs);
			_last = SoundCheck::rawSamples(_sound.mid(from));
			return _last.size() > kSpeakerRate / 2 && SoundCheck::hearsTone(_last, kSpeakerRate, tone, other);
		}, timeoutMs);
	}
	QString told(int tone) const {
		return QString("%1 samples, share of %2 Hz %3").arg(_last.size()).arg(tone)
			.arg(SoundCheck::toneShare(_last, kSpeakerRate, tone));
	}

private:
	QProcess _recorder;
	QByteArray _sound;
	QVector<double> _last;
};

// The last second of a recording: whether it holds the tone.
bool recordingHears(const QString &path, int tone, int other, QString *told) {
	auto rate = 0;
	const auto samples = SoundCheck::readWav(path, &rate);
	const auto last = samples.mid(std::max(0, samples.size() - rate));
	*told = QString("%1: %2 samples at %3 Hz, share %4").arg(path).arg(samples.size()).arg(rate)
		.arg(SoundCheck::toneShare(last, rate, tone));
	return rate > 0 && last.size() >= rate / 2 && SoundCheck::hearsTone(last, rate, tone, other);
}

} // namespace

class CallRoadTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl; // the settings file written for each client is encrypted
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _calls;
	ChatServer _server;
	FarEndControl _farEnd;
	QString _program;
	quint16 _sipPort = 0;
	Client _alice;
	Client _bob;
	Speaker _aliceSpeaker;
	Speaker _bobSpeaker;
	QString _lost;

	QJsonObject probe(const Client &client) { return ClientSession::askProbe(client.probe, "state", kProbeWait); }
	QJsonObject callBox(const Client &client) { return probe(client).value("call").toObject().value("box").toObject(); }
	QJsonObject videoWindow(const Client &client) {
		return probe(client).value("call").toObject().value("video").toObject();
	}
	int boxState(const Client &client) {
		const auto box = callBox(client);
		return box.isEmpty() ? -1 : box.value("state").toInt();
	}
	// The states a client's box of one call went through, oldest first, as its probe recorded them:
	// one that ends shows its last state for a second or two only.
	QList<int> boxStates(const Client &client, const QString &callId) {
		QList<int> result;
		for (const auto &entry : probe(client).value("call").toObject().value("states").toArray()) {
			if (entry.toObject().value("callId").toString() == callId) {
				result.append(entry.toObject().value("state").toInt());
			}
		}
		return result;
	}
	// A client whose probe does not answer is not known to have no call.
	bool noCall(const Client &client) {
		const auto state = probe(client);
		const auto call = state.value("call").toObject();
		return !state.isEmpty() && call.value("box").toObject().isEmpty() && call.value("video").toObject().isEmpty()
			&& call.value("calls").toArray().isEmpty();
	}

	QString mediaLog() { return QString::fromUtf8(_calls.output()); }
	bool mediaSays(const QString &line) { return mediaLog().contains(line); }

	// The invitations the server passed on from one user to another, oldest first.
	QJsonArray invitations(const QString &from, const QString &to) {
		QJsonArray result;
		for (const auto &entry : _server.state().value("controls").toArray()) {
			const auto control = entry.toObject();
			if (control.value("kind").toString() == "voip_call" && control.value("from").toString() == from
				&& control.value("to").toString().startsWith(to + '@')) {
				result.append(QJsonDocument::fromJson(control.value("body").toString().toUtf8()).object());
			}
		}
		return result;
	}

	// The withdrawals of one call the server passed on from one user to another.
	int kicks(const QString &from, const QString &to, const QString &callId) {
		auto result = 0;
		for (const auto &entry : _server.state().value("controls").toArray()) {
			const auto control = entry.toObject();
			result += (control.value("kind").toString() == "voip_kick" && control.value("from").toString() == from
				&& control.value("to").toString().startsWith(to + '@')
				&& QJsonDocument::fromJson(control.value("body").toString().toUtf8()).object().value("callId")
					.toString() == callId) ? 1 : 0;
		}
		return result;
	}

	// Bob's box, still ringing when Alice's call ends, says the call was cancelled at once, with
	// neither Accept nor Reject, and his window's counter loses the call's mark.
	bool calleeSeesCancelled(const QString &tag) {
		QJsonObject call;
		if (!AppTest::waitFor([&] {
			call = probe(_bob).value("call").toObject();
			return call.value("box").toObject().value("state").toInt(-1) == 1;
		}, kWait)) {
			qWarning("Bob's call box: %s", QJsonDocument(call).toJson(QJsonDocument::Compact).constData());
			return false;
		}
		const auto shown = call.value("box").toObject().value("status").toString() == lang(lng_voip_status_cancel)
			&& button(_bob, lang(lng_voip_btn_accept)).isEmpty() && button(_bob, lang(lng_voip_btn_reject)).isEmpty()
			&& !call.value("pending").toBool();
		if (!shown) {
			qWarning("Bob's cancelled call box: %s", QJsonDocument(call).toJson(QJsonDocument::Compact).constData());
		}
		screenshot("callroad-" + tag + "-callee.png");
		return shown;
	}

	void activate(const Client &client) {
		xdo({ "windowactivate", "--sync", client.window });
		QTest::qWait(200);
	}

	// A button of the client's window by its text (box buttons show theirs in capitals).
	static QJsonObject buttonIn(const QJsonObject &state, const QString &text) {
		for (const auto &entry : state.value("buttons").toArray()) {
			if (entry.toObject().value("text").toString().compare(text, Qt::CaseInsensitive) == 0) {
				return entry.toObject();
			}
		}
		return QJsonObject();
	}
	QJsonObject button(const Client &client, const QString &text) { return buttonIn(probe(client), text); }

	// A button not found tells what the window showed instead, and how late its probe answered.
	bool clickButton(Client &client, const QString &text) {
		QJsonObject state;
		QElapsedTimer asked;
		qint64 slowest = 0;
		auto unanswered = 0;
		if (!AppTest::waitFor([&] {
			asked.start();
			state = probe(client);
			slowest = std::max(slowest, asked.elapsed());
			unanswered += state.isEmpty() ? 1 : 0;
			return !buttonIn(state, text).isEmpty();
		}, kWait)) {
			QStringList shown;
			for (const auto &entry : state.value("buttons").toArray()) {
				shown.append(entry.toObject().value("text").toString());
			}
			qWarning("%s's %s button not found; its buttons: %s; its call: %s; the slowest answer took %lld ms, %d did "
				"not come", qPrintable(client.name), qPrintable(text), qPrintable(shown.join(", ")),
				QJsonDocument(state.value("call").toObject()).toJson(QJsonDocument::Compact).constData(), slowest,
				unanswered);
			return false;
		}
		activate(client);
		click(client.window, centreOf(button(client, text)));
		return true;
	}

	// The chat with peer open on the client's screen, its video button showing.
	bool openChat(Client &client, const QString &peer) {
		activate(client);
		const auto state = probe(client);
		if (state.value("open").toString() == peer && !state.value("videoCallRect").toObject().isEmpty()
			&& state.value("chatScreenVisible").toBool()) {
			return true;
		}
		if (findBy(state.value("rows").toArray(), "peer", peer).isEmpty()
			&& !state.value("composerRect").toObject().isEmpty()) {
			// The narrow window shows the open chat in place of the list: Escape goes back.
			click(client.window, centreOf(state.value("composerRect").toObject()));
			key("Escape");
		}
		QJsonObject row;
		if (!AppTest::waitFor([&] {
			row = findBy(probe(client).value("rows").toArray(), "peer", peer);
			return !row.isEmpty();
		}, kWait)) {
			return false;
		}
		click(client.window, centreOf(row));
		return AppTest::waitFor([&] {
			const auto now = probe(client);
			return now.value("open").toString() == peer && !now.value("videoCallRect").toObject().isEmpty();
		}, kWait);
	}

	// The client's video button in the chat with peer: its call box opens, calling.
	bool placeCall(Client &client, const QString &peer) {
		if (!openChat(client, peer)) {
			return false;
		}
		click(client.window, centreOf(probe(client).value("videoCallRect").toObject()));
		return AppTest::waitFor([&] { return boxState(client) >= 0; }, kWait);
	}

	bool startClient(Client &client, const QString &name, const QPoint &at) {
		client.place(_dir, name);
		client.environment.insert("PULSE_SERVER", "unix:" + _dir.filePath("calls/pulse/" + name + "/native"));
		if (!chooseEnglish(client.home) || !client.start(_program)) {
			return false;
		}
		xdo({ "windowsize", "--sync", client.window, "700", "560" });
		xdo({ "windowmove", "--sync", client.window, QString::number(at.x()), QString::number(at.y()) });
		return AppTest::waitFor([&] { return probe(client).value("screen").toString() == "main"; }, kSignInWait);
	}

	// What the failed row left in the client's log: its last call lines here, the whole log beside
	// the test's other files (the call service's with the first client); whether its probe answered.
	bool tellFailedRow(Client &client) {
		const auto tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',').remove('\'');
		if (&client == &_alice) {
			const auto lines = mediaLog().split('\n');
			qWarning("the call service's last lines:\n%s", qPrintable(lines.mid(lines.size() - 30).join('\n')));
			QFile calls(QDir::current().filePath("callroad-" + tag + ".calls.log"));
			if (calls.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
				calls.write(_calls.output());
			}
		}
		client.saveLog("callroad-" + tag);
		const auto lines = QString::fromUtf8(client.process.output()).split('\n').filter(QRegularExpression(
			"sip stack|\\*\\*\\* Call|callbox|vidgui|voip", QRegularExpression::CaseInsensitiveOption));
		qWarning("%s's last call lines:\n%s", qPrintable(client.name), qPrintable(lines.mid(lines.size() - 30)
			.join('\n')));
		const auto state = probe(client);
		qWarning("%s's probe: %s", qPrintable(client.name), state.isEmpty() ? "no answer"
			: QJsonDocument(state.value("call").toObject()).toJson(QJsonDocument::Compact).constData());
		return !state.isEmpty();
	}

	// The client stopped and started again on its working folder, signed in; false when it did
	// not come back.
	bool restartClient(Client &client) {
		const auto at = (&client == &_alice) ? QPoint(0, 0) : QPoint(580, 440);
		// Stopped for sure: a client that hangs would not end by itself.
		client.process.stop(3000);
		client.bus.stop();
		return startClient(client, client.name, at)
			&& AppTest::waitFor([&] { return _server.online(client.name == "alice" ? kAlice : kBob); }, kSignInWait);
	}

	void saveLogs() {
		for (const auto client : { &_alice, &_bob }) {
			client->saveLog("callroad");
		}
		QFile calls(QDir::current().filePath("callroad.calls.log"));
		if (calls.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			calls.write(_calls.output());
		}
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		// The call service, with a sound server for each client.
		_sipPort = freePortRun(5);
		QVERIFY(_sipPort);
		QVERIFY2(_calls.start("/usr/bin/python3", { TestSupport::sourcePath("tests/voip/peers/callservice.py"),
			"--port", QString::number(_sipPort), "--data", _dir.filePath("calls"), "--farend-tone",
			QString::number(kFarTone), "--pulse", QString("alice=%1,bob=%2").arg(kAliceTone).arg(kBobTone) },
			TestSupport::scaledMs(60000), 0, QRegularExpression("callservice ready|callservice: ")), _calls.output());
		QVERIFY2(mediaSays("callservice ready"), _calls.output());
		QVERIFY(_farEnd.connectTo(_sipPort + 4));
		QVERIFY(_aliceSpeaker.start("unix:" + _dir.filePath("calls/pulse/alice/native"), "alice"));
		QVERIFY(_bobSpeaker.start("unix:" + _dir.filePath("calls/pulse/bob/native"), "bob"));

		_alice.tokenPort = TestSupport::freeLoopbackPort();
		_bob.tokenPort = TestSupport::freeLoopbackPort();
		QVERIFY2(_server.start(_dir.filePath("server"), {
			"--mcu", QStringLiteral("127.0.0.1:%1").arg(_sipPort),
			"--token-service", QStringLiteral("%1=%2").arg(_alice.tokenPort).arg(kAlice),
			"--token-service", QStringLiteral("%1=%2").arg(_bob.tokenPort).arg(kBob) }), _server.output().constData());
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());
	}

	void cleanupTestCase() {
		for (const auto client : { &_alice, &_bob }) {
			if (client->process.isRunning()) {
				ClientSession::stopClient(client->process);
			}
		}
		_aliceSpeaker.stop();
		_bobSpeaker.stop();
		_calls.stop(10000);
		saveLogs();
	}

	// A client that could not be brought back: the rows after fail at once instead of waiting.
	void init() {
		if (!_lost.isEmpty()) {
			QFAIL(qPrintable(_lost + " lost its call after an earlier row failed"));
		}
	}

	// A row that failed half-way tells what the clients and the call service did, and leaves no
	// call behind for the next: the buttons of the boxes, then the video windows closed, then the
	// client started again.
	void cleanup() {
		if (!QTest::currentTestFailed()) {
			return;
		}
		// A client that does not answer even a patient probe hangs: its stacks, then it starts again.
		for (const auto client : { &_alice, &_bob }) {
			if (!tellFailedRow(*client)) {
				qWarning("%s's probe does not answer; its stacks:\n%s", qPrintable(client->name),
					ClientSession::stacks(client->process.pid()).constData());
				if (!restartClient(*client)) {
					_lost = client->name;
				}
			}
		}
		_farEnd.command("hangup");
		for (const auto client : { &_alice, &_bob }) {
			for (const auto text : { lng_voip_btn_end, lng_voip_btn_cancel, lng_voip_btn_reject }) {
				if (!button(*client, lang(text)).isEmpty()) {
					clickButton(*client, lang(text));
				}
			}
		}
		const auto ended = [&](Client &client) {
			return AppTest::waitFor([&] { return noCall(client); }, TestSupport::scaledMs(5000));
		};
		for (const auto client : { &_alice, &_bob }) {
			if (ended(*client)) {
				continue;
			}
			// A box that shows no button (setting up media, say): closing the video window hangs
			// its calls up.
			const auto xid = videoWindow(*client).value("xid").toString();
			if (!xid.isEmpty()) {
				xdo({ "windowactivate", "--sync", xid });
				key("alt+F4");
			}
			if (ended(*client)) {
				continue;
			}
			qWarning("%s's call did not end: the client starts again", qPrintable(client->name));
			if (!restartClient(*client)) {
				_lost = client->name;
			}
		}
	}

	// Both clients signed in; greetings put the chats into the lists.
	void signIn() {
		QVERIFY2(startClient(_alice, "alice", QPoint(0, 0)), _alice.process.output().right(4000).constData());
		QVERIFY2(startClient(_bob, "bob", QPoint(580, 440)), _bob.process.output().right(4000).constData());
		QVERIFY(AppTest::waitFor([&] { return _server.online(kAlice) && _server.online(kBob); }, kSignInWait));
		for (const auto &[from, to] : { std::pair(kBob, kAlice), std::pair(kCarol, kAlice), std::pair(kAlice, kBob) }) {
			QVERIFY(!_server.control({ { "action", "message" }, { "from", from }, { "to", to },
				{ "body", "Call me when you are free" } }).value("id").toString().isEmpty());
		}
		QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe(_alice).value("rows").toArray(), "peer", kCarol).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe(_alice).value("rows").toArray(), "peer", kBob).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe(_bob).value("rows").toArray(), "peer", kAlice).isEmpty(), kWait);
	}

	// callee: whom Alice calls (Carol is not signed in: Alice meets the far end). farEnd: whether
	// the far end answers by itself or rings. bob: what Bob does with the invitation. second: Bob
	// calls Alice while her call is open. ends: who ends the call ("cancel": Alice, while it rings).
	void calls_data() {
		QTest::addColumn<QString>("callee");
		QTest::addColumn<bool>("farEndAnswers");
		QTest::addColumn<QString>("bob");
		QTest::addColumn<bool>("second");
		QTest::addColumn<QString>("ends");
		QTest::newRow("Alice meets the far end and hangs up") << kCarol << true << "" << false << "alice";
		QTest::newRow("the far end hangs up") << kCarol << true << "" << false << "farend";
		QTest::newRow("Bob accepts, Alice hangs up") << kBob << true << "accept" << false << "alice";
		QTest::newRow("Bob accepts and hangs up") << kBob << true << "accept" << false << "bob";
		QTest::newRow("Bob declines") << kBob << true << "decline" << false << "alice";
		QTest::newRow("Alice cancels while it rings") << kBob << false << "" << false << "cancel";
		QTest::newRow("the far end refuses while Bob's window rings") << kBob << false << "" << false << "refuse";
		QTest::newRow("a second call while one is open") << kCarol << true << "" << true << "alice";
	}
	void calls() {
		QFETCH(QString, callee);
		QFETCH(bool, farEndAnswers);
		QFETCH(QString, bob);
		QFETCH(bool, second);
		QFETCH(QString, ends);
		const auto tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
		_farEnd.command("answermode", farEndAnswers ? "auto" : "manual");
		_farEnd.events.clear();
		QTest::qWait(200);

		// Alice's video button: her box calls, the invitation goes to the callee naming her by her
		// SIP account's address, and her client dials the call id at the MCU.
		const auto before = invitations(kAlice, callee).size();
		QVERIFY(placeCall(_alice, callee));
		QTRY_COMPARE_WITH_TIMEOUT(invitations(kAlice, callee).size(), before + 1, kWait);
		const auto invitation = invitations(kAlice, callee).last().toObject();
		const auto callId = invitation.value("callId").toString();
		QVERIFY(callId.startsWith(QString(kAlice) + '_'));
		QVERIFY2(invitation.value("caller").toString().contains("<sip:1001@"), qPrintable(invitation.value("caller").toString()));
		QCOMPARE(callBox(_alice).value("callId").toString(), callId);
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 calls").arg(callId)), kWait);

		if (!farEndAnswers) {
			// The far end rings: so does Alice's call, with Cancel.
			QVERIFY(_farEnd.waitForEvent("CALL_INCOMING", kWait));
			QTest::qWait(500);
			QCOMPARE(boxState(_alice), 0);
			QCOMPARE(callBox(_alice).value("status").toString(), lang(lng_voip_status_calling));
		} else {
			// Alice is in the room with the far end: its picture in her video window, which opens
			// over her main window, and each hears the other.
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_alice), 4, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(!videoWindow(_alice).isEmpty(), kWait);
			const auto main = rectOf(probe(_alice).value("frame").toObject());
			const auto video = rectOf(videoWindow(_alice).value("frame").toObject());
			QVERIFY2((video.center() - main.center()).manhattanLength() < 60, qPrintable(QString(
				"video window at %1,%2 %3x%4, main window at %5,%6 %7x%8").arg(video.x()).arg(video.y()).arg(video.width())
				.arg(video.height()).arg(main.x()).arg(main.y()).arg(main.width()).arg(main.height())));
			QVERIFY2(_aliceSpeaker.hears(kFarTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kFarTone)));
			QString told;
			QTRY_VERIFY2_WITH_TIMEOUT(recordingHears(farEndRecording(), kAliceTone, kFarTone, &told), qPrintable(told),
				kWait);
			QVERIFY(showsPicture(_alice, 8));
			if (callee == kCarol && !second && ends == "alice") {
				screenshot("callroad-" + tag + ".png");
			}
		}

		if (callee == kBob) {
			// Bob's window rings with the invitation: the fault was that it never did.
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 0, kWait);
			QCOMPARE(callBox(_bob).value("callId").toString(), callId);
			QVERIFY(!button(_bob, lang(lng_voip_btn_accept)).isEmpty());
			QVERIFY(probe(_bob).value("call").toObject().value("pending").toBool());
			if (bob.isEmpty()) {
				screenshot("callroad-" + tag + ".png");
			}
		}
		if (bob == "accept") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_accept)));
			QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 and 1002 talk").arg(callId)), kWait);
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 4, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(!videoWindow(_bob).isEmpty(), kWait);
			QCOMPARE(boxState(_alice), 4);
			// Each hears the other through the media unit, which recorded both.
			QVERIFY2(_aliceSpeaker.hears(kBobTone, kFarTone, kWait), qPrintable(_aliceSpeaker.told(kBobTone)));
			QVERIFY2(_bobSpeaker.hears(kAliceTone, kFarTone, kWait), qPrintable(_bobSpeaker.told(kAliceTone)));
			QString told;
			QVERIFY2(recordingHears(mediaRecording(callId, "1001"), kAliceTone, kBobTone, &told), qPrintable(told));
			QVERIFY2(recordingHears(mediaRecording(callId, "1002"), kBobTone, kAliceTone, &told), qPrintable(told));
			// And sees the other's camera (a still picture on a machine without one).
			QVERIFY(showsPicture(_alice, 3));
			QVERIFY(showsPicture(_bob, 3));
			screenshot("callroad-" + tag + ".png");
		} else if (bob == "decline") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_reject)));
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
			// Nothing goes back to Alice: her call with the far end goes on.
			QTest::qWait(500);
			QCOMPARE(boxState(_alice), 4);
			QVERIFY2(_aliceSpeaker.hears(kFarTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kFarTone)));
		}

		if (second) {
			// Bob calls Alice while her call is open: her client lets the invitation go (busy), his
			// call meets the far end in a call already, which answers busy, and his box says so.
			const auto busyBefore = QString::fromUtf8(_alice.process.output()).count("recv incoming voip call but busy");
			QVERIFY(placeCall(_bob, kAlice));
			QTRY_COMPARE_WITH_TIMEOUT(invitations(kBob, kAlice).size(), 1, kWait);
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 11, kWait);
			QCOMPARE(callBox(_bob).value("status").toString(), lang(lng_voip_status_busy));
			screenshot("callroad-" + tag + ".png");
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
			QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(_alice.process.output()).count("recv incoming voip call but busy"),
				busyBefore + 1, kWait);
			QCOMPARE(callBox(_alice).value("callId").toString(), callId);
			QCOMPARE(boxState(_alice), 4);
			QVERIFY2(_aliceSpeaker.hears(kFarTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kFarTone)));
		}

		if (ends == "alice") {
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_end)));
		} else if (ends == "bob") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_end)));
		} else if (ends == "farend") {
			_farEnd.command("hangup");
		} else if (ends == "cancel") {
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_cancel)));
			if (callee == kBob) {
				QVERIFY(calleeSeesCancelled(tag));
			}
			// Her box says Cancelled. and closes a second after the far end let the call go, which
			// may be before this looks on a loaded machine: what it went through is checked.
			QTRY_COMPARE_WITH_TIMEOUT(boxStates(_alice, callId), (QList<int>{ 0, 1 }), kWait);
			QVERIFY(_farEnd.waitForEvent("CALL_CLOSED", kWait));
		} else if (ends == "refuse") {
			// The far end turns the ringing call away: Alice's box says so, then closes.
			_farEnd.command("hangup");
			if (callee == kBob) {
				QVERIFY(calleeSeesCancelled(tag));
			}
			QTRY_VERIFY_WITH_TIMEOUT(boxStates(_alice, callId) == (QList<int>{ 0, 11 })
				|| boxStates(_alice, callId) == (QList<int>{ 0, 12 }), kWait);
		}
		QTRY_VERIFY_WITH_TIMEOUT(noCall(_alice), kWait);
		if (ends == "cancel" || ends == "refuse") {
			// And closed from there, with no other ending on the way.
			const auto states = boxStates(_alice, callId);
			const auto expected = (ends == "cancel") ? QList<int>{ 0, 1 }
				: QList<int>{ 0, states.value(1) == 12 ? 12 : 11 };
			QCOMPARE(states, expected);
		}
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: closed").arg(callId)), kWait);
		if (bob == "accept") {
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
		} else if (callee == kBob) {
			// Bob never answered: Alice's client withdraws the invitation, his box says the call
			// was cancelled and closes, and his window's counter loses the call's mark. The fault
			// was that only the MCU heard of the ending and his box rang on.
			QTRY_COMPARE_WITH_TIMEOUT(kicks(kAlice, kBob, callId), 1, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
		}
		QVERIFY(noCall(_bob));
	}

	// Bob accepts just as Alice cancels: her call has left the MCU's room when his comes in, and
	// her withdrawal reaches him only after he accepted (the server holds it that long). His call
	// is hung up by his client, his box says the call was cancelled and closes; hers too. The
	// fault was that his call rang on at the far end alone, with no button to end it.
	void acceptedAsTheCallerCancels() {
		_farEnd.command("answermode", "manual");
		_farEnd.events.clear();
		QTest::qWait(200);
		_server.control({ { "action", "hold" }, { "kind", "voip_kick" } });
		const auto release = qScopeGuard([&] {
			_server.control({ { "action", "hold" }, { "kind", "voip_kick" }, { "on", false } });
		});
		const auto before = invitations(kAlice, kBob).size();
		QVERIFY(placeCall(_alice, kBob));
		QTRY_COMPARE_WITH_TIMEOUT(invitations(kAlice, kBob).size(), before + 1, kWait);
		const auto callId = invitations(kAlice, kBob).last().toObject().value("callId").toString();
		QVERIFY(_farEnd.waitForEvent("CALL_INCOMING", kWait));
		QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 0, kWait);
		QCOMPARE(callBox(_bob).value("callId").toString(), callId);

		QVERIFY(clickButton(_alice, lang(lng_voip_btn_cancel)));
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 cancelled").arg(callId)), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: closed").arg(callId)), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(kicks(kAlice, kBob, callId), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(noCall(_alice), kWait);
		QCOMPARE(boxStates(_alice, callId), (QList<int>{ 0, 1 }));

		// Bob's box still rings: he accepts, and his call meets the far end in a room of its own.
		QCOMPARE(boxState(_bob), 0);
		_farEnd.events.clear();
		QVERIFY(clickButton(_bob, lang(lng_voip_btn_accept)));
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1002 calls").arg(callId)), kWait);
		QVERIFY(_farEnd.waitForEvent("CALL_INCOMING", kWait));
		QCOMPARE(boxState(_bob), 3);

		// Alice's withdrawal arrives.
		QCOMPARE(_server.control({ { "action", "hold" }, { "kind", "voip_kick" }, { "on", false } })
			.value("passed").toInt(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1002 cancelled").arg(callId)), kWait);
		QVERIFY(_farEnd.waitForEvent("CALL_CLOSED", kWait));
		QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
		QCOMPARE(boxStates(_bob, callId), (QList<int>{ 0, 3, 1 }));
		QVERIFY(!probe(_bob).value("call").toObject().value("pending").toBool());
		QVERIFY(noCall(_alice));
	}

	// A SIP call that does not come from the MCU (here the far end dialling Alice's SIP address
	// itself) is declined, 603, and shows nothing: answering it would give any caller the camera
	// and the microphone.
	void directCallsAreDeclined() {
		const auto invitations = this->invitations(kAlice, kBob);
		QVERIFY(!invitations.isEmpty());
		const auto caller = invitations.last().toObject().value("caller").toString();
		const auto address = caller.mid(caller.indexOf('<') + 1).section('>', 0, 0);
		QVERIFY2(address.startsWith("sip:1001@127.0.0.1:"), qPrintable(address));
		_farEnd.events.clear();
		_farEnd.details.clear();
		_farEnd.command("answermode", "auto");
		_farEnd.command("dial", address + ";transport=tcp");
		QVERIFY(_farEnd.waitForEvent("CALL_CLOSED", kWait));
		QVERIFY2(_farEnd.details.filter("CALL_CLOSED").join(' ').contains("603"), qPrintable(_farEnd.details.join('\n')));
		QTest::qWait(300);
		QVERIFY(noCall(_alice));
		QVERIFY(_alice.process.output().contains("declined an incoming call from"));
	}

private:
	// The client's video window in front shows pictures of at least that many colours.
	bool showsPicture(const Client &client, int least) {
		if (!AppTest::waitFor([&] { return videoWindow(client).value("picture").toBool(); }, kWait)) {
			return false;
		}
		xdo({ "windowactivate", "--sync", videoWindow(client).value("xid").toString() });
		auto seen = 0;
		const auto shown = AppTest::waitFor([&] {
			const auto surface = rectOf(videoWindow(client).value("surface").toObject());
			seen = colours(QGuiApplication::primaryScreen()->grabWindow(0, surface.x(), surface.y(), surface.width(),
				surface.height()).toImage());
			return seen >= least;
		}, kWait);
		if (!shown) {
			qWarning("%s's video window shows %d colours", qPrintable(client.name), seen);
		}
		return shown;
	}
	// What the far end heard in its newest call.
	QString farEndRecording() {
		const QDir folder(_dir.filePath("calls/farend"));
		const auto dumps = folder.entryList({ "dump-*-dec.wav" }, QDir::Files, QDir::Time);
		return dumps.isEmpty() ? QString() : folder.filePath(dumps.front());
	}
	// What a caller sent into the room of a call, as the media unit recorded it.
	QString mediaRecording(const QString &callId, const QString &user) {
		return _dir.filePath(QString("calls/media/room-%1-%2.wav").arg(callId, user));
	}
};

QTEST_MAIN(CallRoadTest)
#include "tst_callroad.moc"
