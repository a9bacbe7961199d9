#pragma once

// Janus, the meeting server, in the test's own network (meetingnet.h), and other meeting members
// in processes of their own (meetingpeer).

#include "meetingnet.h"
#include "testsupport.h"

#include "avd/avd_frames.h"
#include "core/session_identity.h"
#include "avd/avd_janus.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <utility>

namespace MeetingTest {

constexpr auto kAppKey = "meeting-app";
constexpr auto kSecretKey = "meeting-secret-0f3a";

// The members' names, as the meeting window shows them (u1 is Alice, the user).
inline void nameUsers(std::initializer_list<std::pair<const char *, const char *>> users) {
	for (const auto &[id, nick] : users) {
		Xmpp::User user(QString::fromLatin1(id));
		user.setNickname(QString::fromLatin1(nick));
	}
}

// A request of Janus's HTTP API: body posted to url, the answer read (empty after 5 s without one).
inline QJsonObject postJson(QNetworkAccessManager &network, const QUrl &url, const QJsonObject &body) {
	QNetworkRequest request(url);
	request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
	const auto reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	QTimer::singleShot(TestSupport::scaledMs(5000), &loop, &QEventLoop::quit);
	loop.exec();
	const auto result = QJsonDocument::fromJson(reply->readAll()).object();
	reply->deleteLater();
	return result;
}

// The pins of the rooms the test's program scheduled or a member's process told of ("roomPin"),
// by room: what the invited get from the call messages, for the test's members to join with.
inline QHash<QString, QString> &roomPins() {
	static QHash<QString, QString> pins;
	return pins;
}
inline QString roomPin(const QString &room) {
	return roomPins().value(room);
}

// A room scheduled (topic) through the program's manager with a new pin, kept in roomPins(): the
// room, empty when the schedule failed or took over 10 s.
inline QString schedule(Tee3AVDManager *manager, uint createId, const QString &user = QStringLiteral("u1"),
		const QString &topic = QStringLiteral("Weekly")) {
	QSignalSpy created(manager, &Tee3AVDManager::createRoomResult);
	const auto pin = Tee3AVDManager::newPin();
	if (!manager->scheduleRoom(createId, user, topic, pin)) {
		return QString();
	}
	const auto made = [&] {
		for (const auto &args : created) {
			if (args.value(0).toUInt() == createId) {
				return args;
			}
		}
		return QList<QVariant>();
	};
	while (made().isEmpty() && created.wait(TestSupport::scaledMs(10000))) {
	}
	const auto args = made();
	if (args.isEmpty() || !args.value(2).toBool()) {
		return QString();
	}
	const auto room = args.value(1).toString();
	roomPins().insert(room, pin);
	return room;
}

// The meeting user scheduled (topic) and joined through the program's manager: its room, empty
// when the schedule or the join failed or took over 10 s.
inline QString scheduleAndJoin(Tee3AVDManager *manager, uint createId, const QString &user = QStringLiteral("u1"),
		const QString &topic = QStringLiteral("Weekly")) {
	QSignalSpy joined(manager, &Tee3AVDManager::joinRoomResult);
	const auto room = schedule(manager, createId, user, topic);
	if (room.isEmpty() || !manager->joinRoomByRoomID(room, roomPin(room))
		|| (joined.isEmpty() && !joined.wait(TestSupport::scaledMs(10000)))) {
		return QString();
	}
	return joined.first().value(1).toBool() ? room : QString();
}

// Alice's (u1) window of the group u1_1's meeting in room with the members invited, frameless at
// 800 x 600, shown; null when it was not exposed.
inline std::unique_ptr<VideoMainWindow> showWindow(const QString &room, const QStringList &invited) {
	auto window = std::make_unique<VideoMainWindow>(QStringLiteral("u1_1"), room, QStringLiteral("u1"),
		QStringLiteral("Weekly"), invited, true, true, nullptr, Qt::FramelessWindowHint);
	window->resize(800, 600);
	window->show();
	return QTest::qWaitForWindowExposed(window.get()) ? std::move(window) : nullptr;
}

// The program's meeting server: Janus on the meeting network at port, with the test's keys.
inline void useJanus(quint16 port) {
	const auto server = Xmpp::server();
	server->threeHost = QString::fromLatin1(MeetingNet::kAddress);
	server->threePort = port;
	server->threeKa = QString::fromLatin1(kAppKey);
	server->threeKs = QString::fromLatin1(kSecretKey);
}

// Turns the event loop until done() holds (true) or timeoutMs has passed (false).
template <typename Predicate>
bool waitUntil(Predicate &&done, int timeoutMs, int stepMs = 50) {
	QElapsedTimer timer;
	timer.start();
	while (!done()) {
		if (timer.elapsed() > timeoutMs) {
			return false;
		}
		QTest::qWait(stepMs);
	}
	return true;
}

// The colour of an owner's test camera.
inline QColor ownerColor(const char *owner) {
	return QColor(QRgb(avdframes::ownerColor(owner)));
}

// The test camera's colour after the video codec and the colour conversions: near, not exact.
inline bool nearColor(const QColor &shown, const QColor &sent) {
	return std::abs(shown.red() - sent.red()) <= 24 && std::abs(shown.green() - sent.green()) <= 24
		&& std::abs(shown.blue() - sent.blue()) <= 24;
}

// Skips the test function (or the whole test from initTestCase) where no meeting network could be
// made.
#define PEXI_SKIP_WITHOUT_MEETING_NET()                                                                                \
	do {                                                                                                               \
		if (!MeetingNet::refused().isEmpty()) {                                                                        \
			QSKIP(qPrintable(MeetingNet::refused()));                                                                  \
		}                                                                                                              \
	} while (false)

// janusroom.py with the keys: Janus on the meeting network's address, its HTTP API too, for the
// tests' own look at the rooms.
class JanusServer {
public:
	bool start(int sessionTimeout = 4) {
		_sessionTimeout = sessionTimeout;
		return launch(0, 0);
	}
	// Its media behind the relay of MeetingNet::relayMedia (before start): Janus gathers on the
	// relay's far side, in rtpPorts, and names the relay as its own.
	void behindRelay(const QString &rtpPorts) {
		_behind = QStringList{QStringLiteral("--media-address"), QString::fromLatin1(MeetingNet::kJanusMedia),
			QStringLiteral("--public-address"), QString::fromLatin1(MeetingNet::kRelay), QStringLiteral("--rtp-ports"), rtpPorts};
	}
	// Janus again after stop(), on the same ports: the engines find it where it was.
	bool restart() {
		stop();
		return port && launch(port, httpPort);
	}
	void stop() {
		_process.stop();
	}
	bool isRunning() const {
		return _process.isRunning();
	}
	// Janus itself still there and answering its rooms' requests (a session, a handle, a question of
	// the video room): its wrapper notices its end only once the event loop turns, and a crashing
	// Janus may still hold its ports for a moment.
	bool alive() {
		return isRunning() && _janusPid > 0 && ::kill(pid_t(_janusPid), 0) == 0
			&& plugin({{"request", "exists"}, {"room", "0"}}).contains(QStringLiteral("exists"));
	}
	// Janus started again on its ports when it died (Debian's crashes now and then, under load, in
	// its own threads): a test whose cases each make their own rooms calls it before each, so that
	// one crash costs no other case. Says so, with how it ended and its log's end.
	bool restartIfDied() {
		if (alive()) {
			return true;
		}
		_process.stop();
		qWarning("the meeting server died (%s), starting it again on its ports; its log's end:\n%s",
			_process.output().right(200).constData(), log().right(3000).constData());
		if (!port || !launch(port, httpPort)) {
			return false;
		}
		// The engines read that their link closed (already in their sockets) before they ask again.
		QTest::qWait(200);
		return true;
	}
	// Janus frozen (it answers nothing, its sessions stay) or going on again.
	bool freeze(bool frozen) {
		return _janusPid > 0 && ::kill(pid_t(_janusPid), frozen ? SIGSTOP : SIGCONT) == 0;
	}
	QString keysFile() const {
		return _dir.filePath(QStringLiteral("keys.json"));
	}
	QString address() const {
		return QString::fromLatin1(MeetingNet::kAddress) + ':' + QString::number(port);
	}
	// Janus's own log.
	QByteArray log() {
		QFile file(_dir.filePath("janus/janus.log"));
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	}

	// The members Janus holds in room (id, display, publisher), as its HTTP API tells them.
	QJsonArray participants(const QString &room) {
		return plugin({{"request", "listparticipants"}, {"room", room}}).value("participants").toArray();
	}
	QJsonObject participant(const QString &room, const QString &id) {
		for (const auto &entry : participants(room)) {
			if (entry.toObject().value("id").toString() == id) {
				return entry.toObject();
			}
		}
		return QJsonObject();
	}
	// Whether Janus holds room (the list of rooms names no private one, whatever key asks).
	bool exists(const QString &room) {
		return plugin({{"request", "exists"}, {"room", room}}).value("exists").toBool();
	}
	// A request of the HTTP API to path (the session's, the handle's), its answer.
	QJsonObject post(const QString &path, const QJsonObject &body) {
		return call(path, body);
	}

private:
	bool launch(quint16 wsPort, quint16 wantedHttpPort) {
		if (!_dir.isValid()) {
			return false;
		}
		QFile keys(keysFile());
		if (!keys.open(QIODevice::WriteOnly)) {
			return false;
		}
		keys.write(QJsonDocument(QJsonObject{{"ka", kAppKey}, {"ks", kSecretKey}}).toJson());
		keys.close();
		const QRegularExpression ready(QStringLiteral("janus ready (\\{.*\\})"));
		if (!_process.start(QStringLiteral("/usr/bin/python3"),
				QStringList{TestSupport::sourcePath(QStringLiteral("tests/testserver/janusroom.py")), "--keys", keys.fileName(),
					"--folder", _dir.filePath("janus"), "--address", MeetingNet::kAddress, "--port", QString::number(wsPort),
					"--http-port", QString::number(wantedHttpPort), "--session-timeout", QString::number(_sessionTimeout)}
					+ _behind,
				TestSupport::scaledMs(20000), 0, ready)) {
			return false;
		}
		const auto fields = QJsonDocument::fromJson(ready.match(QString::fromUtf8(_process.output())).captured(1).toUtf8())
								.object();
		port = quint16(fields.value("port").toInt());
		httpPort = quint16(fields.value("http_port").toInt());
		_janusPid = fields.value("pid").toInt();
		return port != 0 && httpPort != 0;
	}

	QJsonObject call(const QString &path, QJsonObject body) {
		body.insert("transaction", QString::number(++_transaction));
		body.insert("token", QString::fromStdString(
			avdjanus::signedToken(kSecretKey, QDateTime::currentSecsSinceEpoch() + 300)));
		return postJson(_network,
			QUrl(QStringLiteral("http://%1:%2/janus%3").arg(MeetingNet::kAddress).arg(httpPort).arg(path)), body);
	}
	QJsonObject plugin(const QJsonObject &request) {
		const auto session = qint64(call(QString(), {{"janus", "create"}}).value("data").toObject().value("id").toDouble());
		if (!session) {
			return QJsonObject();
		}
		const auto path = '/' + QString::number(session);
		const auto handle = qint64(call(path, {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}})
									   .value("data").toObject().value("id").toDouble());
		const auto answer = call(path + '/' + QString::number(handle), {{"janus", "message"}, {"body", request}});
		call(path, {{"janus", "destroy"}});
		return answer.value("plugindata").toObject().value("data").toObject();
	}

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _process;
	QNetworkAccessManager _network;
	int _transaction = 0;
	int _sessionTimeout = 4;
	QStringList _behind;
	int _janusPid = 0;

public:
	quint16 port = 0;
	quint16 httpPort = 0;
};

// The bad network between the members and Janus (badnetwork.py, over MeetingNet::relayMedia): what it
// does to the packets is set as the test goes.
class BadNetwork {
public:
	bool start(const QString &rtpPorts) {
		const QRegularExpression ready(QStringLiteral("badnetwork ready (\\{.*\\})"));
		if (!_process.start(QStringLiteral("/usr/bin/python3"),
				QStringList{TestSupport::sourcePath(QStringLiteral("tests/support/badnetwork.py")), "--listen", MeetingNet::kRelay,
					"--ports", rtpPorts, "--server", MeetingNet::kJanusMedia, "--via", MeetingNet::kRelay, "--via-ports",
					MeetingNet::kRelayPorts},
				TestSupport::scaledMs(10000), 0, ready)) {
			return false;
		}
		_port = quint16(QJsonDocument::fromJson(ready.match(QString::fromUtf8(_process.output())).captured(1).toUtf8())
							.object().value("control_port").toInt());
		return _port != 0 && _control.bind(QHostAddress(QHostAddress::LocalHost), 0);
	}
	// "set loss=0.05 delay=100 ..." (see badnetwork.py); its answer, empty when none came.
	QByteArray ask(const QByteArray &command) {
		while (_control.hasPendingDatagrams()) {
			_control.receiveDatagram();
		}
		_control.writeDatagram(command, QHostAddress::LocalHost, _port);
		if (!_control.waitForReadyRead(TestSupport::scaledMs(3000))) {
			return QByteArray();
		}
		return _control.receiveDatagram().data();
	}
	bool set(const QByteArray &settings) {
		return ask("set " + settings) == "ok";
	}
	QJsonObject counts() {
		return QJsonDocument::fromJson(ask("stats")).object();
	}

private:
	TestSupport::ServerProcess _process;
	QUdpSocket _control;
	quint16 _port = 0;
};

// A member of another program, as a web page of Janus's own joins a room: by the HTTP API, with a
// plain display and an id Janus picks, sending nothing; kept alive until it leaves.
class Attendee {
public:
	~Attendee() {
		leave();
	}
	bool join(JanusServer &janus, const QString &room, const QString &display, const QString &id = QString()) {
		_janus = &janus;
		_session = qint64(janus.post(QString(), {{"janus", "create"}}).value("data").toObject().value("id").toDouble());
		if (!_session) {
			return false;
		}
		const auto path = '/' + QString::number(_session);
		const auto handle = qint64(janus.post(path, {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}})
									   .value("data").toObject().value("id").toDouble());
		// With the room's pin, as its user would type it into the page.
		QJsonObject body{{"request", "join"}, {"ptype", "publisher"}, {"room", room}, {"display", display}};
		if (!id.isEmpty()) {
			body.insert("id", id);
		}
		const auto pin = roomPin(room);
		if (!pin.isEmpty()) {
			body.insert("pin", pin);
		}
		const auto answer = janus.post(path + '/' + QString::number(handle), {{"janus", "message"}, {"body", body}});
		QObject::connect(&_keepalive, &QTimer::timeout, [this, path] { _janus->post(path, {{"janus", "keepalive"}}); });
		_keepalive.start(1000);
		return handle && answer.value("janus").toString() == QLatin1String("ack");
	}
	void leave() {
		_keepalive.stop();
		if (_session && _janus) {
			_janus->post('/' + QString::number(_session), {{"janus", "destroy"}});
		}
		_session = 0;
	}

private:
	JanusServer *_janus = nullptr;
	qint64 _session = 0;
	QTimer _keepalive;
};

// A member on an engine of its own; see meetingpeer.cpp for the commands. The rooms' pins go as
// invitations would carry them: a room a member schedules is known to this process's manager, and a
// member joining a room this process knows joins with its pin. A member's join is vouched for to
// this process's manager as the member's join message through the chat service would; a member's
// request for its place (its id taken in the room) goes to this process's manager and to every other
// member, each of which takes it only as the room's host or as the same user's other session.
class Peer {
public:
	Peer() {
		peers().push_back(this);
		static const auto relayed = QObject::connect(Tee3AVDManager::instance(), &Tee3AVDManager::placeWanted,
			[](QString room) {
				for (const auto peer : peers()) {
					peer->tellPlaceWanted(room, Xmpp::self(), Tee3AVDManager::instance()->feedTag());
				}
			});
		Q_UNUSED(relayed);
	}
	~Peer() {
		stop();
		peers().removeAll(this);
	}

	bool start(const JanusServer &janus, const QString &self, const QString &secret = QString::fromLatin1(kSecretKey),
		const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
		_self = self;
		_process.setProcessChannelMode(QProcess::SeparateChannels);
		QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
		_process.setProcessEnvironment(environment);
		_process.start(QString::fromLocal8Bit(qgetenv("PEXI_MEETING_PEER")), QStringList());
		if (!_process.waitForStarted(10000) || waitFor(QStringLiteral("^ready$")).isEmpty()) {
			return false;
		}
		return command(QStringLiteral("init %1 %2 %3 %4 %5")
						   .arg(QLatin1String(MeetingNet::kAddress))
						   .arg(janus.port)
						   .arg(QLatin1String(kAppKey), secret, self));
	}
	void stop() {
		if (_process.state() != QProcess::NotRunning) {
			_process.write("quit\n");
			if (!_process.waitForFinished(5000)) {
				_process.kill();
				_process.waitForFinished(3000);
			}
		}
	}
	qint64 pid() const {
		return _process.processId();
	}
	bool isRunning() const {
		return _process.state() != QProcess::NotRunning;
	}
	void kill() {
		_process.kill();
		_process.waitForFinished(3000);
	}

	// Sends a command and returns its result.
	bool command(QString line) {
		const auto words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
		if (words.size() == 2 && words[0] == QLatin1String("join")) {
			const auto pin = roomPin(words[1]);
			if (!pin.isEmpty()) {
				line += QLatin1Char(' ') + pin;
			}
		}
		_process.write((line + QLatin1Char('\n')).toUtf8());
		const auto name = line.section(QLatin1Char(' '), 0, 0);
		const auto answer = waitFor(QStringLiteral("^ok %1 (true|false)$").arg(name));
		return answer.endsWith(QLatin1String("true"));
	}

	// The member's join messages are held back (not vouched for) until deliverWords(): a word that
	// comes late.
	void holdWords(bool hold) {
		_holdWords = hold;
	}
	void deliverWords() {
		for (const auto &word : std::exchange(_heldWords, {})) {
			Tee3AVDManager::instance()->vouch(word.first, _self, true, word.second);
		}
	}
	// The tag the member's last join carries.
	QString feed() const {
		return _feed;
	}

	// In room (its join answered), its camera published and its microphone on.
	bool joinSending(const QString &room) {
		return command("join " + room) && !waitFor("^joinRoomResult " + room + " true$").isEmpty()
			&& command("publish") && command("mic on");
	}
	// The first line not taken yet that matches (it is taken); empty after the time-out.
	QString waitFor(const QString &pattern, int timeoutMs = 10000) {
		const QRegularExpression expression(pattern);
		QElapsedTimer timer;
		timer.start();
		timeoutMs = TestSupport::scaledMs(timeoutMs);
		while (true) {
			for (auto i = _lines.begin(); i != _lines.end(); ++i) {
				if (expression.match(*i).hasMatch()) {
					const auto result = *i;
					_lines.erase(i);
					return result;
				}
			}
			if (timer.elapsed() > timeoutMs) {
				return QString();
			}
			_process.waitForReadyRead(50);
			QCoreApplication::processEvents();
			readLines();
		}
	}
	// The end of the member's engine log; empty when the member does not answer.
	QString logTail() {
		if (!isRunning() || !command(QStringLiteral("log"))) {
			return QString();
		}
		return waitFor(QStringLiteral("^log "), 1000).mid(4);
	}
	// True when no line matching pattern came within ms.
	bool quiet(const QString &pattern, int ms) {
		return waitFor(pattern, ms).isEmpty();
	}
	QStringList lines() const {
		return _lines;
	}

private:
	static QList<Peer *> &peers() {
		static QList<Peer *> result;
		return result;
	}
	// As the chat service carries user's place request (for its join feed) to this member: written,
	// not waited for.
	void tellPlaceWanted(const QString &room, const QString &user, const QString &feed) {
		if (isRunning()) {
			_process.write(QStringLiteral("freePlace %1 %2 %3\n").arg(room, user, feed).toUtf8());
		}
	}

	void readLines() {
		while (_process.canReadLine()) {
			const auto line = QString::fromUtf8(_process.readLine()).trimmed();
			const auto words = line.split(QLatin1Char(' '));
			if (words.value(0) == QLatin1String("placeWanted")) {
				Tee3AVDManager::instance()->freePlace(words.value(1), _self, words.value(2));
				for (const auto peer : peers()) {
					if (peer != this) {
						peer->tellPlaceWanted(words.value(1), _self, words.value(2));
					}
				}
			}
			if (words.value(0) == QLatin1String("roomPin")) {
				roomPins().insert(words.value(1), words.value(2));
				continue;
			} else if (words.value(0) == QLatin1String("feed")) {
				_feed = words.value(2);
				continue;
			} else if (words.value(0) == QLatin1String("joinRoomResult") && words.value(2) == QLatin1String("true")) {
				if (_holdWords) {
					_heldWords.push_back({words.value(1), _feed});
				} else {
					Tee3AVDManager::instance()->vouch(words.value(1), _self, true, _feed);
				}
			}
			_lines.push_back(line);
		}
	}

	QProcess _process;
	QStringList _lines;
	QString _self;
	QString _feed;
	bool _holdWords = false;
	QList<QPair<QString, QString>> _heldWords; // room, feed
};

} // namespace MeetingTest
