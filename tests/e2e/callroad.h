#pragma once

// What the SIP call roads share: two real clients under X with a window manager, signed in through
// the token service of the test chat server, which names the call service as the video MCU
// ("openmcu"). The call service (tests/voip/peers/callservice.py) is the SIP host (kamailio), a
// media unit whose rooms join the two calls of one call id, and a far end (baresip: a tone and a
// test pattern) that a caller meets while alone in the room; its control port makes it fail as a
// real one would. Each client has a sound server of its own: a tone as microphone and a silent
// speaker whose sound the road records. The road's helpers place, take and end calls with X input
// and read each client's state through its probe.

#include "roadclient.h"

#include "soundcheck.h"
#include "farendcontrol.h"

#include "lang/lang.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace CallRoad {

using namespace ClientSession;
using namespace RoadClient;

constexpr int kAliceTone = 440;
constexpr int kBobTone = 660;
constexpr int kFarTone = 880;
constexpr int kSpeakerRate = 16000;
// How much sound a check takes: long enough for the tone to stand out, short for the suite.
constexpr int kListenMs = 1000;

inline QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

inline QRect rectOf(const QJsonObject &rect) {
	return QRect(rect.value("x").toInt(), rect.value("y").toInt(), rect.value("w").toInt(), rect.value("h").toInt());
}


// How many colours a picture shows (coarsely): the far end's colour bars many, a client's
// no-camera picture some, a window without pictures one.
inline int colours(const QImage &image) {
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
		return QString("%1 samples, share of %2 Hz %3, heard at %4 Hz").arg(_last.size()).arg(tone)
			.arg(SoundCheck::toneShare(_last, kSpeakerRate, tone)).arg(pitch(tone));
	}
	// The pitch of the tone in the last sound listened to, near where it should be.
	double pitch(int tone) const {
		return SoundCheck::peakFrequency(_last, kSpeakerRate, tone - 40, tone + 40);
	}

private:
	QProcess _recorder;
	QByteArray _sound;
	QVector<double> _last;
};

// The last second of a recording: whether it holds the tone.
inline bool recordingHears(const QString &path, int tone, int other, QString *told) {
	auto rate = 0;
	const auto samples = SoundCheck::readWav(path, &rate);
	const auto last = samples.mid(std::max(0, samples.size() - rate));
	*told = QString("%1: %2 samples at %3 Hz, share %4").arg(path).arg(samples.size()).arg(rate)
		.arg(SoundCheck::toneShare(last, rate, tone));
	return rate > 0 && last.size() >= rate / 2 && SoundCheck::hearsTone(last, rate, tone, other);
}

class Road : public QObject {
public:
	// name: the start of the files a road leaves in the current folder (logs, screenshots).
	explicit Road(const QString &name) : _name(name) {
	}

protected:
	QString _name;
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
	quint16 _controlPort = 0;

	// Tells the call service to fail: "fail STATUS" or "lose".
	bool serviceDoes(const QString &order) {
		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, _controlPort);
		if (!socket.waitForConnected(5000)) {
			return false;
		}
		socket.write(order.toUtf8() + '\n');
		QByteArray answer;
		QElapsedTimer waited;
		waited.start();
		while (!answer.contains('\n') && waited.elapsed() < kWait) {
			if (socket.waitForReadyRead(200)) {
				answer += socket.readAll();
			}
		}
		return answer.startsWith("ok");
	}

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
		screenshot(_name + "-" + tag + "-callee.png");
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
			QFile farEnd(_dir.filePath("calls/farend.log"));
			if (farEnd.open(QIODevice::ReadOnly)) {
				const auto farLines = QString::fromUtf8(farEnd.readAll()).split('\n');
				qWarning("the far end's last lines:\n%s", qPrintable(farLines.mid(farLines.size() - 30).join('\n')));
			}
			QFile calls(QDir::current().filePath(_name + "-" + tag + ".calls.log"));
			if (calls.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
				calls.write(_calls.output());
			}
		}
		client.saveLog(_name + "-" + tag);
		// From its log files where they were written, for the lines' times.
		QFile timed(QDir::current().filePath(_name + "-" + tag + "." + client.name + ".timed.log"));
		const auto log = timed.open(QIODevice::ReadOnly) ? timed.readAll() : client.process.output();
		const auto lines = QString::fromUtf8(log).split('\n').filter(QRegularExpression(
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
			client->saveLog(_name);
		}
		QFile calls(QDir::current().filePath(_name + ".calls.log"));
		if (calls.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			calls.write(_calls.output());
		}
	}

	// initTestCase: the window manager, the call service with its sound servers, the chat server.
	void setUpRoad() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		// The call service, with a sound server for each client.
		_sipPort = TestSupport::freeLoopbackPortRun(5);
		QVERIFY(_sipPort);
		_controlPort = TestSupport::freeLoopbackPort();
		QVERIFY(_controlPort);
		QVERIFY2(_calls.start("/usr/bin/python3", { TestSupport::sourcePath("tests/voip/peers/callservice.py"),
			"--port", QString::number(_sipPort), "--data", _dir.filePath("calls"), "--farend-tone",
			QString::number(kFarTone), "--pulse", QString("alice=%1,bob=%2").arg(kAliceTone).arg(kBobTone),
			"--control", QString::number(_controlPort) },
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

	// cleanupTestCase.
	void tearDownRoad() {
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

	// init: a client that could not be brought back, the rows after fail at once instead of waiting.
	void failWhenLost() {
		if (!_lost.isEmpty()) {
			QFAIL(qPrintable(_lost + " lost its call after an earlier row failed"));
		}
	}

	// A row that failed half-way tells what the clients and the call service did, and leaves no
	// call behind for the next: the buttons of the boxes, then the video windows closed, then the
	// client started again.
	void cleanUpFailedRow() {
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
	void signInBoth() {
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

} // namespace CallRoad
