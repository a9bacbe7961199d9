// A signed-in session in a child process receives bursts of messages from the test chat server and is
// killed in the middle of them; each restart must bring every message into the chat exactly once.
// A child that quits or is killed with unread messages finds the same unread count after a restart.
// A child whose disk is full while messages come (its working folder on a small tmpfs of the
// test) and is killed so finds them all once there is room again.
//
// The child (this program with --receive FOLDER ACCOUNT PEER; u1001 and u1002 unless a test says
// otherwise) signs in and prints, every 200 ms or more, a report of the chat with the peer against
// the ids the server gave the test's messages (FOLDER/sent):
// how many are stored, how many the chat shows (its chain from the newest message), how many are
// shown twice, the chat's unread count, and whether the databases hold writes in memory. "quit" on
// its standard input closes the stores and ends.

#include "chatserver.h"
#include "smalldisk.h"
#include "xmppmanager.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <unistd.h>

using namespace Xmpp;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.kill");
const auto kSelf = QStringLiteral("u1001");
const auto kPeer = QStringLiteral("u1002");
constexpr int kBurst = 300;
constexpr int kKillAfterMs = 600;
// At native speed; both grow with the emulator's time scale.
constexpr int kCatchUpMs = 15000; // without progress
constexpr int kCatchUpCapMs = 200000;
constexpr int kReportMs = 200;

// A small disk for a client's working folder, made in main; empty when the machine allows no mount.
TestSupport::SmallDisk gDisk;
constexpr qint64 kDiskBytes = 24 * 1024 * 1024;

QString sentFile(const QString &folder) {
	return folder + QStringLiteral("/sent");
}

QStringList readSent(const QString &folder) {
	QFile file(sentFile(folder));
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The chat with the peer as the chat screen pages it: from the newest message along prev.
QJsonObject report(const QString &folder, const QString &peerName) {
	const QStringList sent = readSent(folder);
	const QSet<QString> expected(sent.begin(), sent.end());
	int stored = 0;
	for (const auto &id : sent) {
		stored += messageData()->contains(id) ? 1 : 0;
	}
	QSet<QString> shown, bodies;
	QVector<qint64> numbers;
	int duplicated = 0, chain = 0;
	const Peer *peer = peerData()->peer(peerName);
	QString cursor = peer ? peer->lastMessage() : QString();
	QSet<QString> visited;
	while (!cursor.isEmpty() && !visited.contains(cursor)) {
		visited.insert(cursor);
		const Message *message = messageData()->message(cursor);
		if (!message) {
			break;
		}
		++chain;
		if (message->seqNo() > 0) {
			numbers.append(message->seqNo());
		}
		if (expected.contains(cursor)) {
			shown.insert(cursor);
		}
		// The server gives every push its own id: the same text twice is a copy made here.
		duplicated += bodies.contains(message->content()) ? 1 : 0;
		bodies.insert(message->content());
		cursor = message->prev();
	}
	// Where a failure says messages are missing: the numbers the chain lacks between its oldest and
	// newest, and what the client itself still counts as open there.
	std::sort(numbers.begin(), numbers.end());
	QStringList holes, open;
	for (int i = 1; i < numbers.size(); ++i) {
		if (numbers[i] > numbers[i - 1] + 1) {
			holes.append(QStringLiteral("%1-%2").arg(numbers[i - 1] + 1).arg(numbers[i] - 1));
		}
	}
	for (const auto &range : messageData()->openRanges(peerName)) {
		open.append(QStringLiteral("%1-%2").arg(range.from).arg(range.to));
	}
	return { { QStringLiteral("sent"), sent.size() }, { QStringLiteral("stored"), stored },
		{ QStringLiteral("holes"), holes.join(',') }, { QStringLiteral("open"), open.join(',') },
		{ QStringLiteral("newest"), numbers.isEmpty() ? 0 : numbers.last() },
		{ QStringLiteral("shown"), shown.size() }, { QStringLiteral("lost"), sent.size() - shown.size() },
		{ QStringLiteral("duplicated"), duplicated }, { QStringLiteral("chain"), chain },
		{ QStringLiteral("unread"), peer ? peer->unreadNumber() : -1 },
		{ QStringLiteral("held"), Local::DB::writesHeld() } };
}

// The child signs in as account and reports its chat with peer.
int receive(const QString &folder, const QString &account, const QString &peer) {
	cSetWorkingDir(folder + QStringLiteral("/work/"));
	cSetExeDir(folder + QStringLiteral("/bin/"));
	if (!ChatTest::discoverServer()) {
		return 2;
	}
	const auto password = (account == QLatin1String("u1003")) ? QStringLiteral("carol-pass") : QStringLiteral("alice-pass");
	// A server that leaves the pulls unanswered leaves the sign-in unsettled.
	const auto untilSettled = qEnvironmentVariableIsEmpty("RECEIVEKILL_PULLS_STALLED");
	if (!ChatTest::signIn(account, password, kResource, untilSettled)) {
		return 3;
	}
	// A report walks the whole chat on the thread that stores what comes: emulated, one takes
	// longer than the period, and the reports alone kept the client from catching up. At most a
	// fifth of the thread goes to them.
	QTimer reports;
	reports.setSingleShot(true);
	QObject::connect(&reports, &QTimer::timeout, [&] {
		QElapsedTimer took;
		took.start();
		printf("report %s\n", QJsonDocument(report(folder, peer)).toJson(QJsonDocument::Compact).constData());
		fflush(stdout);
		reports.start(int(qMax<qint64>(kReportMs, 4 * took.elapsed())));
	});
	reports.start(kReportMs);
	// As the main window does: writes held in memory are tried again while the disk may have room.
	QTimer retries;
	QObject::connect(&retries, &QTimer::timeout, [] {
		if (Local::DB::writesHeld()) {
			Local::DB::retryWrites();
		}
	});
	retries.start(1000);
	QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
	QObject::connect(&input, &QSocketNotifier::activated, [&] {
		char buffer[64];
		const auto got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
		if (got >= 4 && QByteArray(buffer, 4) == "read") {
			// As a read of the chat here clears its count at the server (its receipts aside).
			if (const auto chat = peerData()->peer(peer)) {
				chat->setUnreadNumber(0);
			}
			xmppManager()->cleanSessionUnreadAfter(peer, 0, true);
			return;
		}
		if (got <= 0 || QByteArray(buffer, 4) == "quit") {
			// As the program ends: the stores let go of the database, which closes.
			messageData()->clear();
			peerData()->clear();
			Local::DB::closeDB();
			QCoreApplication::exit(0);
		}
	});
	return QCoreApplication::exec();
}

// One child session and its latest report.
class Child {
public:
	explicit Child(const QString &folder, const QString &account = kSelf, const QString &peer = kPeer,
			bool pullsStalled = false) {
		if (pullsStalled) {
			auto environment = QProcessEnvironment::systemEnvironment();
			environment.insert(QStringLiteral("RECEIVEKILL_PULLS_STALLED"), QStringLiteral("1"));
			_process.setProcessEnvironment(environment);
		}
		_process.setProcessChannelMode(QProcess::SeparateChannels);
		_process.setReadChannel(QProcess::StandardOutput);
		QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
			while (_process.canReadLine()) {
				const QByteArray line = _process.readLine().trimmed();
				if (line.startsWith("report ")) {
					_report = QJsonDocument::fromJson(line.mid(7)).object();
					++_reports;
				}
			}
		});
		_process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--receive"), folder, account, peer });
	}
	~Child() {
		if (_process.state() != QProcess::NotRunning) {
			_process.kill();
			_process.waitForFinished(10000);
		}
	}
	// Signed in: the first report came.
	bool waitOnline() {
		QElapsedTimer waited;
		waited.start();
		while (_report.isEmpty() && _process.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
			QTest::qWait(20);
		}
		if (_report.isEmpty()) {
			qWarning("child did not sign in: %s", _process.readAllStandardError().right(4000).constData());
		}
		return !_report.isEmpty();
	}
	// Until every sent message is shown, or nothing moved for a while: an emulated or loaded
	// machine stores the backlog a restart brings at a tenth of the speed or less, but it keeps
	// going. Moving is the chat's figures, or serverSends (when given) counting something more
	// the server sent: a pull answered while the client still reads the one before. The limits
	// grow with the time scale; the cap only keeps a client that never settles from hanging the test.
	QJsonObject catchUp(int sent, const std::function<int()> &serverSends = {}) {
		const auto idleMs = TestSupport::scaledMs(kCatchUpMs);
		const auto capMs = TestSupport::scaledMs(kCatchUpCapMs);
		QElapsedTimer waited, still;
		waited.start();
		still.start();
		auto progress = qMakePair(-1, -1);
		auto sends = serverSends ? serverSends() : 0;
		auto reportsAtProgress = _reports;
		const auto done = [&] {
			return _report.value(QStringLiteral("shown")).toInt() >= sent
				&& _report.value(QStringLiteral("sent")).toInt() >= sent;
		};
		while (!done() && waited.elapsed() < capMs && _process.state() != QProcess::NotRunning) {
			const auto now = qMakePair(_report.value(QStringLiteral("shown")).toInt(),
				_report.value(QStringLiteral("stored")).toInt());
			if (now != progress) {
				progress = now;
				reportsAtProgress = _reports;
				still.restart();
			} else if (still.elapsed() >= idleMs && _reports - reportsAtProgress >= 2) {
				// Still through two reports at least: a report walks the whole chat, and in a chat
				// of tens of thousands one comes less often than the limit.
				const auto nowSends = serverSends ? serverSends() : sends;
				if (nowSends == sends) {
					break;
				}
				sends = nowSends;
				still.restart();
			}
			QTest::qWait(50);
		}
		if (!done()) {
			qWarning("catch-up ended after %lld ms, %lld ms without progress (limits %d and %d ms)",
				waited.elapsed(), still.elapsed(), idleMs, capMs);
		}
		waitReports(2); // nothing arrives late
		return _report;
	}
	// Until count more reports came.
	void waitReports(int count) {
		const auto until = _reports + count;
		QElapsedTimer waited;
		waited.start();
		while (_reports < until && _process.state() != QProcess::NotRunning
				&& waited.elapsed() < TestSupport::scaledMs(10000)) {
			QTest::qWait(20);
		}
	}
	void kill() {
		_atKill = _report;
		::kill(pid_t(_process.processId()), SIGKILL);
		_process.waitForFinished(10000);
	}
	// The last report before the kill.
	QJsonObject atKill() const { return _atKill; }
	bool quit() {
		_process.write("quit\n");
		return _process.waitForFinished(20000) && _process.exitStatus() == QProcess::NormalExit
			&& _process.exitCode() == 0;
	}
	QJsonObject lastReport() const { return _report; }
	// The chat read, as the window reads it.
	void read() { _process.write("read\n"); }

private:
	QProcess _process;
	QJsonObject _report;
	QJsonObject _atKill;
	int _reports = 0;
};

QString row(const char *when, const QJsonObject &r) {
	return QString("%1: sent %2, stored %3, shown %4, lost %5, duplicated %6, unread %7%8").arg(QLatin1String(when))
		.arg(r.value("sent").toInt()).arg(r.value("stored").toInt()).arg(r.value("shown").toInt())
		.arg(r.value("lost").toInt()).arg(r.value("duplicated").toInt()).arg(r.value("unread").toInt())
		.arg(r.value("held").toBool() ? QStringLiteral(", writes held") : QString())
		+ (r.value("lost").toInt() > 0 ? QStringLiteral(" (newest number %1, missing %2, open here %3)")
			.arg(r.value("newest").toInt()).arg(r.value("holes").toString(), r.value("open").toString())
			: QString());
}

} // namespace

class ReceiveKillTest : public QObject {
	Q_OBJECT

private:
	// The folder of one client, its account, the peer who writes to it and what the peer sent.
	struct Chat {
		QString folder;
		QString self = kSelf;
		QString peer = kPeer;
		QStringList sent;
	};

	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;
	Chat _chat;

	// Pushes count messages from the peer through the control port, all at once, and kills the child
	// killAfterMs after the first; the ids the server gave them are added to the sent file.
	void burst(Chat &chat, Child *child, int round, int count, int killAfterMs) {
		QNetworkAccessManager network;
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control")
			.arg(_server.description().value(QStringLiteral("control_port")).toInt())));
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
		QList<QNetworkReply *> replies;
		for (int i = 0; i < count; ++i) {
			const QJsonObject command { { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), chat.peer }, { QStringLiteral("to"), chat.self },
				{ QStringLiteral("body"), QStringLiteral("burst %1 message %2").arg(round).arg(i) } };
			replies.append(network.post(request, QJsonDocument(command).toJson(QJsonDocument::Compact)));
		}
		if (killAfterMs >= 0) {
			QTimer::singleShot(killAfterMs, [child] { child->kill(); });
		}
		QElapsedTimer waited;
		waited.start();
		const auto finished = [&] {
			return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); });
		};
		while (!finished() && waited.elapsed() < 60000) {
			QTest::qWait(20);
		}
		QVERIFY(finished());
		if (killAfterMs >= 0) {
			QTest::qWait(qMax(0, killAfterMs - int(waited.elapsed())) + 50);
		}
		for (auto reply : replies) {
			const auto id = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("id")).toString();
			QVERIFY(!id.isEmpty());
			chat.sent.append(id);
			reply->deleteLater();
		}
		QFile file(sentFile(chat.folder));
		QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
		file.write(chat.sent.join('\n').toUtf8() + '\n');
	}

	// Message pulls of the chat that reached the server's handler.
	int pullsAnswered() {
		int count = 0;
		for (const auto &entry : _server.state().value(QStringLiteral("controls")).toArray()) {
			const auto pull = entry.toObject();
			count += pull.value(QStringLiteral("kind")).toString() == QLatin1String("sessionmessage")
				&& pull.value(QStringLiteral("session")).toString() == _chat.self + QLatin1Char('_') + _chat.peer;
		}
		return count;
	}

	// A client folder of its own beside the first one: a working folder, and the program folder
	// that points at the server.
	bool makeClientFolder(const QString &folder) {
		if (!QDir().mkpath(folder + QStringLiteral("/bin")) || !QDir().mkpath(folder + QStringLiteral("/work"))) {
			return false;
		}
		for (const auto &name : QDir(_dir.filePath(QStringLiteral("bin"))).entryList(QDir::Files)) {
			if (!QFile::copy(_dir.filePath(QStringLiteral("bin/") + name), folder + QStringLiteral("/bin/") + name)) {
				return false;
			}
		}
		return true;
	}

	// A burst from sender before account holds the sender's keys; with linkLost the link is cut
	// while the burst is held, and the next sign-in's sync takes the server's count, which holds
	// the burst already.
	void burstBeforeTheKeys(int held, int keysAfterMs, const QString &account, const QString &sender, bool linkLost) {
		const QString folder = _dir.filePath(QStringLiteral("fresh%1%2").arg(held).arg(linkLost ? "lost" : ""));
		QVERIFY(makeClientFolder(folder));
		// The whole burst arrives while the key query waits for its answer. Alice's keys do not
		// come with Carol's friend list: they are asked for at her first message, or at the
		// sign-in once an earlier row made the chat.
		const auto keys = QStringLiteral("/protocol/xmpp/iq/friendkeysbundlequery");
		_server.control({ { QStringLiteral("action"), QStringLiteral("mode") }, { QStringLiteral("path"), keys },
			{ QStringLiteral("mode"), QStringLiteral("late") }, { QStringLiteral("ms"), keysAfterMs } });
		const auto keyQueries = [&] {
			int count = 0;
			for (const auto &entry : _server.state().value(QStringLiteral("iqs")).toArray()) {
				count += entry.toString().startsWith(QLatin1String("friendkeysbundlequery"));
			}
			return count;
		};
		const auto keyQueriesBefore = keyQueries();
		Child child(folder, account, sender);
		QVERIFY(child.waitOnline());
		const int kHeld = held;
		const auto body = QStringLiteral("before the keys from %1 %2 ").arg(sender).arg(held);
		QCOMPARE(_server.control({ { QStringLiteral("action"), QStringLiteral("flood") },
			{ QStringLiteral("from"), sender }, { QStringLiteral("to"), account }, { QStringLiteral("count"), kHeld },
			{ QStringLiteral("body"), body } }).value(QStringLiteral("sent")).toInt(), kHeld);
		QStringList ids;
		for (const auto &entry : _server.state().value(QStringLiteral("messages")).toArray()) {
			const auto message = entry.toObject();
			if (message.value(QStringLiteral("body")).toString().startsWith(body)) {
				ids.append(message.value(QStringLiteral("id")).toString());
			}
		}
		QCOMPARE(ids.size(), kHeld);
		QFile file(sentFile(folder));
		QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
		file.write(ids.join('\n').toUtf8() + '\n');
		file.close();
		if (linkLost) {
			// Once the keys are asked for and the burst read: it is held.
			QTRY_VERIFY_WITH_TIMEOUT(keyQueries() > keyQueriesBefore, TestSupport::scaledMs(10000));
			QTest::qWait(TestSupport::scaledMs(1000));
			QCOMPARE(_server.control({ { QStringLiteral("action"), QStringLiteral("drop") },
				{ QStringLiteral("user"), account } }).value(QStringLiteral("dropped")).toInt(), 1);
		}
		const auto result = child.catchUp(kHeld);
		_server.setMode(keys, QStringLiteral("ok"));
		qInfo("%s", qPrintable(row("burst before the keys", result)));
		QCOMPARE(result.value("stored").toInt(), kHeld);
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("duplicated").toInt(), 0);
		// The server's count: this burst and what an earlier row left unread.
		const auto unread = _server.control({ { QStringLiteral("action"), QStringLiteral("unread") },
			{ QStringLiteral("user"), account }, { QStringLiteral("peer"), sender } })
			.value(QStringLiteral("unread")).toInt();
		QVERIFY(unread >= kHeld);
		QCOMPARE(result.value("unread").toInt(), unread);
		QVERIFY(child.quit());
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(_server.start(_dir.path(), ChatTest::ChatServer::Deployment::BesideProgram));
		_chat.folder = _dir.path();
	}

	// Carol's burst into Alice's first session, a chat new to both (Carol's keys do not come with
	// Alice's list either): first, before the rows below make it. The link is lost while the burst
	// waits for the keys; the new sign-in's sync counts it, and the held messages must not count again.
	void burstHeldAcrossLostLinkCountsOnce() {
		burstBeforeTheKeys(60, 8000, kSelf, QStringLiteral("u1003"), true);
	}

	// In step with the server, the server tells nothing of unread messages at a start: the count
	// shown before the restart must come back from the client's own records.
	void unreadCountSurvivesRestart_data() {
		QTest::addColumn<bool>("killed");
		QTest::newRow("quit") << false;
		QTest::newRow("kill -9") << true;
	}
	void unreadCountSurvivesRestart() {
		QFETCH(bool, killed);
		int before = 0;
		{
			Child child(_dir.path());
			QVERIFY(child.waitOnline());
			burst(_chat, &child, killed ? 11 : 10, 5, -1);
			const auto settled = child.catchUp(_chat.sent.size());
			QCOMPARE(settled.value("lost").toInt(), 0);
			before = settled.value("unread").toInt();
			QVERIFY(before >= 5);
			if (killed) {
				child.kill();
			} else {
				QVERIFY(child.quit());
			}
		}
		Child restarted(_dir.path());
		QVERIFY(restarted.waitOnline());
		const auto after = restarted.catchUp(_chat.sent.size());
		QCOMPARE(after.value("lost").toInt(), 0);
		QCOMPARE(after.value("unread").toInt(), before);
		QVERIFY(restarted.quit());
	}

	// A burst that comes before the sender's keys are held is held back and pulled again once they
	// come: the pull reaches every message of it (ten from the chat's end left the rest out of the
	// chat for good, its copies acknowledged), and every one counts as unread (past the latest
	// thousand held back, the rest did not). Carol's first session, which holds no keys yet.
	void burstBeforeTheKeysIsPulledWhole_data() {
		QTest::addColumn<int>("held");
		QTest::addColumn<int>("keysAfterMs"); // the whole burst comes meanwhile
		// The first makes the chat: the second's sign-in finds it and asks for the keys there.
		QTest::newRow("1500") << 1500 << 12000;
		QTest::newRow("60") << 60 << 4000;
	}
	void burstBeforeTheKeysIsPulledWhole() {
		QFETCH(int, held);
		QFETCH(int, keysAfterMs);
		burstBeforeTheKeys(held, keysAfterMs, QStringLiteral("u1003"), kSelf, false);
	}

	// The recipe of the field report, {300 messages, kill -9 after 0.6 s, restart}, twice its three
	// times and with the kill a little earlier or later, so that some kill lands while a message
	// is being stored.
	void messagesSurviveKillsWhileArriving() {
		// Six rounds, under the emulator too: a loss once showed only after the fifth kill. There
		// each round takes some two minutes of a processor, and CI's emulated run, beside a native
		// run that has the six, asks for the three kill times once (PEXI_KILL_ROUNDS=3).
		const auto asked = qEnvironmentVariableIntValue("PEXI_KILL_ROUNDS");
		const auto rounds = (asked > 0) ? asked : 6;
		const auto pulls = [this] { return pullsAnswered(); };
		if (_chat.sent.isEmpty()) {
			// Run alone: the chat must not be new here, or a restart pulls only its newest messages
			// and pages in the rest as it is scrolled back.
			Child child(_dir.path());
			QVERIFY(child.waitOnline());
			burst(_chat, &child, 9, 1, -1);
			QCOMPARE(child.catchUp(_chat.sent.size()).value("lost").toInt(), 0);
			QVERIFY(child.quit());
		}
		for (int round = 0; round < rounds; ++round) {
			Child child(_dir.path());
			QVERIFY(child.waitOnline());
			if (round > 0) {
				qInfo("%s", qPrintable(row("after restart", child.catchUp(_chat.sent.size(), pulls))));
			}
			burst(_chat, &child, round, kBurst, kKillAfterMs + (round % 3 - 1) * 150);
			qInfo("%s", qPrintable(row("at the kill", child.atKill())));
		}
		Child last(_dir.path());
		QVERIFY(last.waitOnline());
		const auto result = last.catchUp(_chat.sent.size(), pulls);
		qInfo("%s", qPrintable(row("after the last restart", result)));
		QCOMPARE(result.value("sent").toInt(), _chat.sent.size());
		QCOMPARE(result.value("stored").toInt(), _chat.sent.size());
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("duplicated").toInt(), 0);
		QCOMPARE(result.value("chain").toInt(), _chat.sent.size());
		// Nothing was read: every message counts, as the server counts it.
		QCOMPARE(result.value("unread").toInt(), _chat.sent.size());
		QVERIFY(last.quit());
	}

	// Messages kept by the server while the client was away are pulled at the sign-in; live ones
	// that come before that pull is answered go past them, and the chat's newest number with them.
	// A kill then leaves the stretch below the live ones missing, and the next sign-in's sync sees
	// the chat in step with the server: the stretch must be pulled all the same, and only once.
	void stretchBelowLiveMessagesSurvivesKill() {
		{
			// The client holds the chat: what the server keeps is a stretch after its newest message.
			Child child(_dir.path());
			QVERIFY(child.waitOnline());
			burst(_chat, &child, 30, 1, -1);
			QCOMPARE(child.catchUp(_chat.sent.size()).value("lost").toInt(), 0);
			QVERIFY(child.quit());
		}
		constexpr int kKept = 50, kLive = 20;
		const auto kept = _server.control({ { QStringLiteral("action"), QStringLiteral("store") },
			{ QStringLiteral("from"), _chat.peer }, { QStringLiteral("to"), _chat.self },
			{ QStringLiteral("body"), QStringLiteral("kept while away") }, { QStringLiteral("count"), kKept } });
		const auto keptIds = kept.value(QStringLiteral("ids")).toArray();
		QCOMPARE(keptIds.size(), kKept);
		for (const auto &id : keptIds) {
			_chat.sent.append(id.toString());
		}
		const auto pulls = QStringLiteral("/protocol/xmpp/iq/sessionmessage");
		_server.setMode(pulls, QStringLiteral("stall"));
		{
			Child child(_dir.path(), _chat.self, _chat.peer, true);
			QVERIFY(child.waitOnline());
			burst(_chat, &child, 31, kLive, -1);
			// Every live one stored, none of the stretch.
			QElapsedTimer waited;
			waited.start();
			while (child.lastReport().value("stored").toInt() < _chat.sent.size() - kKept && waited.elapsed() < kCatchUpCapMs) {
				QTest::qWait(50);
			}
			child.waitReports(2);
			qInfo("%s", qPrintable(row("live ones stored, pulls unanswered", child.lastReport())));
			QCOMPARE(child.lastReport().value("stored").toInt(), _chat.sent.size() - kKept);
			child.kill();
		}
		_server.setMode(pulls, QStringLiteral("ok"));
		const auto pullsBefore = pullsAnswered();
		Child restarted(_dir.path());
		QVERIFY(restarted.waitOnline());
		const auto result = restarted.catchUp(_chat.sent.size());
		qInfo("%s", qPrintable(row("restarted", result)));
		QCOMPARE(result.value("stored").toInt(), _chat.sent.size());
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("duplicated").toInt(), 0);
		QCOMPARE(result.value("chain").toInt(), _chat.sent.size());
		// The stretch in one pull: settled, it is not asked for again at the next sign-in.
		QCOMPARE(pullsAnswered() - pullsBefore, 1);
		QVERIFY(restarted.quit());
		Child again(_dir.path());
		QVERIFY(again.waitOnline());
		QTest::qWait(1000);
		QCOMPARE(pullsAnswered() - pullsBefore, 1);
		QCOMPARE(again.lastReport().value("chain").toInt(), _chat.sent.size());
		QVERIFY(again.quit());
	}

	// While the disk is full the messages that come are held in memory and acknowledged; a kill
	// then loses them here, and the server does not send acknowledged ones again. Once there is
	// room, the restart's sign-in must bring every one of them back into the chat, in its place.
	// Carol's chat with Bob, her working folder on the small disk.
	void messagesHeldWhileDiskFullSurviveKill() {
		if (gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		// Only the working folder is on it: the test's own files keep their room.
		Chat chat { _dir.filePath(QStringLiteral("carol")), QStringLiteral("u1003"), kPeer, {} };
		QVERIFY(makeClientFolder(chat.folder));
		const QString working = gDisk.path + QStringLiteral("/carol");
		QVERIFY(QDir().mkpath(working) && QDir(chat.folder + QStringLiteral("/work")).removeRecursively());
		QVERIFY(QFile::link(working, chat.folder + QStringLiteral("/work")));
		const QString filler = gDisk.path + QStringLiteral("/filler");
		{
			Child child(chat.folder, chat.self, chat.peer);
			QVERIFY(child.waitOnline());
			burst(chat, &child, 20, 40, -1);
			const auto before = child.catchUp(chat.sent.size());
			qInfo("%s", qPrintable(row("disk with room", before)));
			QCOMPARE(before.value("shown").toInt(), 40);

			QVERIFY(TestSupport::fillDisk(filler));
			burst(chat, &child, 21, 100, -1);
			const auto whileFull = child.catchUp(chat.sent.size());
			qInfo("%s", qPrintable(row("disk full, all come", whileFull)));
			QVERIFY(whileFull.value("held").toBool());
			QCOMPARE(whileFull.value("shown").toInt(), chat.sent.size());
			// Some arrive and some not when the kill comes.
			burst(chat, &child, 22, kBurst, kKillAfterMs);
			qInfo("%s", qPrintable(row("disk full, at the kill", child.atKill())));
			QVERIFY(child.atKill().value("held").toBool());
		}
		QVERIFY(QFile::remove(filler));
		Child restarted(chat.folder, chat.self, chat.peer);
		QVERIFY(restarted.waitOnline());
		const auto result = restarted.catchUp(chat.sent.size());
		qInfo("%s", qPrintable(row("room again, restarted", result)));
		QCOMPARE(result.value("sent").toInt(), chat.sent.size());
		QCOMPARE(result.value("stored").toInt(), chat.sent.size());
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("duplicated").toInt(), 0);
		QCOMPARE(result.value("chain").toInt(), chat.sent.size());
		QCOMPARE(result.value("unread").toInt(), chat.sent.size());
		QVERIFY(!result.value("held").toBool());
		QVERIFY(restarted.quit());
	}

	// Delivery receipts wait their turn while many wait for the server's answer: a burst leaves
	// most of them waiting in the client. Killed so, the next start sends each one the server had
	// not answered, and none twice: what the server's system took of the connection, and the
	// server never read, is gone with the connection's reset. (The burst's read receipts are not
	// the point: nothing is read here.)
	void deliveryReceiptsGoAfterAKill_data() {
		QTest::addColumn<bool>("answersHeld");
		QTest::addColumn<bool>("lostAtReset");
		QTest::newRow("the server's answers held") << true << false;
		QTest::newRow("answered as they go") << false << false;
		QTest::newRow("taken by the server's system, lost at the reset") << false << true;
	}
	void deliveryReceiptsGoAfterAKill() {
		QFETCH(bool, answersHeld);
		QFETCH(bool, lostAtReset);
		constexpr int kCount = 1000;
		const auto receipts = [&] {
			QHash<QString, int> times;
			const auto bodies = _server.control({ { QStringLiteral("action"), QStringLiteral("controls") },
				{ QStringLiteral("kind"), QStringLiteral("recv_receipts") }, { QStringLiteral("from"), _chat.self } })
				.value(QStringLiteral("bodies")).toArray();
			for (const auto &body : bodies) {
				++times[body.toString()];
			}
			return times;
		};
		const auto stall = [&](bool on) {
			_server.control({ { QStringLiteral("action"), QStringLiteral("stall") }, { QStringLiteral("user"), _chat.self },
				{ QStringLiteral("acks"), on } });
		};
		QStringList ids;
		bool resetBeforeKill = false;
		const auto receipted = [&] {
			const auto times = receipts();
			return int(std::count_if(ids.cbegin(), ids.cend(), [&](const QString &id) { return times.contains(id); }));
		};
		const auto reads = [&](bool on) {
			_server.control({ { QStringLiteral("action"), QStringLiteral("stall") }, { QStringLiteral("user"), _chat.self },
				{ QStringLiteral("reads"), on }, { QStringLiteral("lost"), on } });
		};
		{
			Child child(_dir.path());
			QVERIFY(child.waitOnline());
			child.catchUp(_chat.sent.size());
			if (answersHeld) {
				stall(true);
			}
			if (lostAtReset) {
				reads(true);
			}
			const auto body = QStringLiteral("receipted %1").arg(lostAtReset ? "lost" : answersHeld ? "held" : "answered");
			const auto flooded = _server.control({ { QStringLiteral("action"), QStringLiteral("flood") },
				{ QStringLiteral("from"), _chat.peer }, { QStringLiteral("to"), _chat.self },
				{ QStringLiteral("count"), kCount }, { QStringLiteral("body"), body } });
			for (const auto &id : flooded.value(QStringLiteral("ids")).toArray()) {
				ids.append(id.toString());
			}
			QCOMPARE(ids.size(), kCount);
			_chat.sent.append(ids);
			QFile file(sentFile(_chat.folder));
			QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
			file.write(_chat.sent.join('\n').toUtf8() + '\n');
			file.close();
			if (answersHeld || lostAtReset) {
				// All of it stored, most receipts waiting in the client, the others gone to the server.
				QCOMPARE(child.catchUp(_chat.sent.size()).value("lost").toInt(), 0);
				QTest::qWait(lostAtReset ? 1500 : 500);
			} else {
				QTRY_VERIFY_WITH_TIMEOUT(receipted() >= kCount / 4, TestSupport::scaledMs(60000));
			}
			// Where storing the flood took longer than the keep-alive's time out (an emulated
			// processor), the unread stream was given up and replaced before the kill: the reset
			// came first, and what it lost went again on the new stream.
			resetBeforeKill = lostAtReset && !_server.state().value(QStringLiteral("unread_lost")).toArray().isEmpty();
			child.kill();
		}
		const auto atKill = receipted();
		const auto repeatedBefore = _server.control({ { QStringLiteral("action"), QStringLiteral("controls") },
			{ QStringLiteral("kind"), QStringLiteral("recv_receipts") }, { QStringLiteral("from"), _chat.self },
			{ QStringLiteral("count_only"), true } }).value(QStringLiteral("repeated")).toInt();
		stall(false);
		qInfo("delivery receipts at the kill: %d of %d%s", atKill, kCount, resetBeforeKill ? ", the stream reset before it" : "");
		QVERIFY2(atKill < kCount || resetBeforeKill, "every receipt went before the kill");
		Child restarted(_dir.path());
		QVERIFY(restarted.waitOnline());
		if (lostAtReset) {
			// The new session ended the old one, unread.
			QVERIFY(!_server.state().value(QStringLiteral("unread_lost")).toArray().isEmpty());
			reads(false);
		}
		QCOMPARE(restarted.catchUp(_chat.sent.size()).value("lost").toInt(), 0);
		QTRY_VERIFY2_WITH_TIMEOUT(receipted() == kCount, qPrintable(QStringLiteral("%1 of %2 receipted")
			.arg(receipted()).arg(kCount)), TestSupport::scaledMs(60000));
		QTest::qWait(1000);
		const auto times = receipts();
		const auto twice = std::count_if(ids.cbegin(), ids.cend(), [&](const QString &id) { return times.value(id) > 1; });
		QVERIFY2(twice == 0, qPrintable(QStringLiteral("%1 receipted twice").arg(twice)));
		qInfo("delivery receipts sent again under their ids, taken once: %d", _server.control({
			{ QStringLiteral("action"), QStringLiteral("controls") }, { QStringLiteral("kind"), QStringLiteral("recv_receipts") },
			{ QStringLiteral("from"), _chat.self }, { QStringLiteral("count_only"), true } }).value(QStringLiteral("repeated")).toInt()
			- repeatedBefore);
		QVERIFY(restarted.quit());
	}

	// A burst of more than the sign-in pulls in one page, cut by a kill: the restart finds a gap
	// over a page, pulls the newest page and then the stretch below it a page at a time, and each
	// message gets its delivery receipt once (past a page, the rest was pulled only as the chat was
	// scrolled back to, and never receipted). Twice in a row in the suite (once under the
	// emulator); PEXI_BURST_KILLS=10 for more.
	void burstOverAPageKilledReceiptsEachOnce() {
		const auto asked = qEnvironmentVariableIntValue("PEXI_BURST_KILLS");
		const auto rounds = (asked > 0) ? asked : (TestSupport::scaledMs(1) > 1) ? 1 : 2;
		constexpr int kFlood = 3000;
		// A folder and chat of its own (Carol writes to Alice): the reports walk the whole chat.
		Chat chat { _dir.filePath(QStringLiteral("bursts")), kSelf, QStringLiteral("u1003"), {} };
		QVERIFY(makeClientFolder(chat.folder));
		const auto receipts = [&] {
			QHash<QString, int> times;
			const auto bodies = _server.control({ { QStringLiteral("action"), QStringLiteral("controls") },
				{ QStringLiteral("kind"), QStringLiteral("recv_receipts") }, { QStringLiteral("from"), chat.self } })
				.value(QStringLiteral("bodies")).toArray();
			for (const auto &body : bodies) {
				++times[body.toString()];
			}
			return times;
		};
		QStringList ids;
		QNetworkAccessManager network;
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control")
			.arg(_server.description().value(QStringLiteral("control_port")).toInt())));
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
		{
			// The chat is not new here: a new one's sign-in pulls only its newest message.
			Child child(chat.folder, chat.self, chat.peer);
			QVERIFY(child.waitOnline());
			burst(chat, &child, 40, 1, -1);
			QCOMPARE(child.catchUp(chat.sent.size()).value("lost").toInt(), 0);
			QVERIFY(child.quit());
		}
		for (auto round = 0; round != rounds; ++round) {
			Child child(chat.folder, chat.self, chat.peer);
			QVERIFY(child.waitOnline());
			QCOMPARE(child.catchUp(chat.sent.size()).value("lost").toInt(), 0);
			const QJsonObject command { { QStringLiteral("action"), QStringLiteral("flood") },
				{ QStringLiteral("from"), chat.peer }, { QStringLiteral("to"), chat.self }, { QStringLiteral("count"), kFlood },
				{ QStringLiteral("body"), QStringLiteral("burst over a page %1").arg(round) } };
			const auto reply = network.post(request, QJsonDocument(command).toJson(QJsonDocument::Compact));
			// Killed once a part of it is stored, so that more than a page is left.
			const auto stored = [&] { return child.lastReport().value("chain").toInt(); };
			const auto before = stored();
			QTRY_VERIFY_WITH_TIMEOUT(stored() >= before + 300, TestSupport::scaledMs(60000));
			child.kill();
			QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), TestSupport::scaledMs(120000));
			const auto flooded = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("ids")).toArray();
			reply->deleteLater();
			QCOMPARE(flooded.size(), kFlood);
			for (const auto &id : flooded) {
				ids.append(id.toString());
			}
			chat.sent.append(ids.mid(ids.size() - kFlood));
			QFile file(sentFile(chat.folder));
			QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
			file.write(chat.sent.join('\n').toUtf8() + '\n');
			file.close();
			qInfo("round %d, %s", round, qPrintable(row("at the kill", child.atKill())));
		}
		Child last(chat.folder, chat.self, chat.peer);
		QVERIFY(last.waitOnline());
		const auto result = last.catchUp(chat.sent.size());
		qInfo("%s", qPrintable(row("after the last restart", result)));
		QCOMPARE(result.value("stored").toInt(), chat.sent.size());
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("duplicated").toInt(), 0);
		const auto receipted = [&] {
			const auto times = receipts();
			return int(std::count_if(ids.cbegin(), ids.cend(), [&](const QString &id) { return times.contains(id); }));
		};
		QTRY_VERIFY2_WITH_TIMEOUT(receipted() == ids.size(), qPrintable(QStringLiteral("%1 of %2 receipted")
			.arg(receipted()).arg(ids.size())), TestSupport::scaledMs(120000));
		QTest::qWait(1000);
		const auto times = receipts();
		const auto twice = std::count_if(ids.cbegin(), ids.cend(), [&](const QString &id) { return times.value(id) > 1; });
		qInfo("%d bursts of %d killed: %d of %d receipted, %d twice", rounds, kFlood, receipted(), int(ids.size()),
			int(twice));
		QVERIFY2(twice == 0, qPrintable(QStringLiteral("%1 receipted twice").arg(twice)));
		QVERIFY(last.quit());
	}

	// A delivery receipt tells the sender this device keeps the message: none goes while the disk
	// is full and the messages are held in memory only. Killed so, the store keeps what it had; once
	// there is room the restart pulls the rest (more than one page: the newest page, then the
	// stretch below it) and receipts each of them, none of those kept before a second time. Carol's
	// chat with Bob, her working folder on the small disk.
	void receiptsOnlyForWhatIsKept() {
		if (gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		Chat chat { _dir.filePath(QStringLiteral("carolreceipts")), QStringLiteral("u1003"), kPeer, {} };
		QVERIFY(makeClientFolder(chat.folder));
		const QString working = gDisk.path + QStringLiteral("/carolreceipts");
		QVERIFY(QDir().mkpath(working) && QDir(chat.folder + QStringLiteral("/work")).removeRecursively());
		QVERIFY(QFile::link(working, chat.folder + QStringLiteral("/work")));
		const QString filler = gDisk.path + QStringLiteral("/filler");
		QFile::remove(filler);
		const auto receipts = [&] {
			QHash<QString, int> times;
			const auto bodies = _server.control({ { QStringLiteral("action"), QStringLiteral("controls") },
				{ QStringLiteral("kind"), QStringLiteral("recv_receipts") }, { QStringLiteral("from"), chat.self } })
				.value(QStringLiteral("bodies")).toArray();
			for (const auto &body : bodies) {
				++times[body.toString()];
			}
			return times;
		};
		const auto allReceipted = [&](const QStringList &ids) {
			const auto times = receipts();
			return std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return times.contains(id); });
		};
		const auto flood = [&](int count, const QString &body) {
			const auto flooded = _server.control({ { QStringLiteral("action"), QStringLiteral("flood") },
				{ QStringLiteral("from"), chat.peer }, { QStringLiteral("to"), chat.self },
				{ QStringLiteral("count"), count }, { QStringLiteral("body"), body } });
			QStringList ids;
			for (const auto &id : flooded.value(QStringLiteral("ids")).toArray()) {
				ids.append(id.toString());
			}
			chat.sent.append(ids);
			QFile file(sentFile(chat.folder));
			if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
				file.write(chat.sent.join('\n').toUtf8() + '\n');
			}
			return ids;
		};
		constexpr int kKept = 40;
		constexpr int kWhileFull = 1500;
		QStringList kept, whileFull;
		{
			Child child(chat.folder, chat.self, chat.peer);
			QVERIFY(child.waitOnline());
			kept = flood(kKept, QStringLiteral("kept before the disk filled"));
			QCOMPARE(child.catchUp(chat.sent.size()).value("shown").toInt(), kKept);
			QTRY_VERIFY_WITH_TIMEOUT(allReceipted(kept), TestSupport::scaledMs(30000));

			QVERIFY(TestSupport::fillDisk(filler));
			// Those written into what the files' last pages had left are kept; once a write fails,
			// nothing is written until the databases are opened again.
			const auto filling = flood(20, QStringLiteral("filling the disk"));
			QTRY_VERIFY_WITH_TIMEOUT(child.lastReport().value("held").toBool(), TestSupport::scaledMs(30000));
			kept += filling;
			whileFull = flood(kWhileFull, QStringLiteral("held while the disk is full"));
			const auto full = child.catchUp(chat.sent.size());
			qInfo("%s", qPrintable(row("disk full, all come", full)));
			QVERIFY(full.value("held").toBool());
			QCOMPARE(full.value("shown").toInt(), chat.sent.size());
			QTest::qWait(1000);
			const auto times = receipts();
			const auto receiptedWhileFull = std::count_if(whileFull.cbegin(), whileFull.cend(),
				[&](const QString &id) { return times.contains(id); });
			qInfo("delivery receipts while nothing was written: %d of %d", int(receiptedWhileFull), kWhileFull);
			QCOMPARE(int(receiptedWhileFull), 0);
			child.kill();
		}
		QVERIFY(QFile::remove(filler));
		Child restarted(chat.folder, chat.self, chat.peer);
		QVERIFY(restarted.waitOnline());
		const auto result = restarted.catchUp(chat.sent.size());
		qInfo("%s", qPrintable(row("room again, restarted", result)));
		QCOMPARE(result.value("stored").toInt(), chat.sent.size());
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("duplicated").toInt(), 0);
		const auto all = kept + whileFull;
		QTRY_VERIFY2_WITH_TIMEOUT(allReceipted(all), qPrintable(QStringLiteral("%1 of %2 receipted")
			.arg(std::count_if(all.cbegin(), all.cend(), [times = receipts()](const QString &id) { return times.contains(id); }))
			.arg(all.size())), TestSupport::scaledMs(60000));
		QTest::qWait(1000);
		const auto times = receipts();
		const auto twice = std::count_if(all.cbegin(), all.cend(), [&](const QString &id) { return times.value(id) > 1; });
		QVERIFY2(twice == 0, qPrintable(QStringLiteral("%1 receipted twice").arg(twice)));
		QVERIFY(restarted.quit());
	}

	// A read clears the chat's count at the server, which tells the account's other devices: not
	// while the databases hold the messages in memory only. Killed so, the restart finds them
	// counted unread here and at the server (sent, the clear had the server count them read: they
	// came back read, never receipted); given room while it runs, the clear goes. Carol's chat with
	// Bob, her working folder on the small disk.
	void readWhileFullClearsOnceKept_data() {
		QTest::addColumn<bool>("killed");
		QTest::newRow("killed while full") << true;
		QTest::newRow("room while it runs") << false;
	}
	void readWhileFullClearsOnceKept() {
		QFETCH(bool, killed);
		if (gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		const auto name = QStringLiteral("carolclear%1").arg(killed);
		Chat chat { _dir.filePath(name), QStringLiteral("u1003"), kPeer, {} };
		QVERIFY(makeClientFolder(chat.folder));
		const QString working = gDisk.path + QLatin1Char('/') + name;
		QVERIFY(QDir().mkpath(working) && QDir(chat.folder + QStringLiteral("/work")).removeRecursively());
		QVERIFY(QFile::link(working, chat.folder + QStringLiteral("/work")));
		const QString filler = gDisk.path + QStringLiteral("/filler");
		QFile::remove(filler);
		const auto serverUnread = [&] {
			return _server.control({ { QStringLiteral("action"), QStringLiteral("unread") },
				{ QStringLiteral("user"), chat.self }, { QStringLiteral("peer"), chat.peer } }).value("unread").toInt();
		};
		constexpr int kWhileFull = 30;
		const auto round = killed ? 50 : 60;
		{
			Child child(chat.folder, chat.self, chat.peer);
			QVERIFY(child.waitOnline());
			burst(chat, &child, round, 10, -1);
			QCOMPARE(child.catchUp(chat.sent.size()).value("lost").toInt(), 0);
			// From a chat read everywhere.
			child.read();
			QTRY_COMPARE_WITH_TIMEOUT(serverUnread(), 0, TestSupport::scaledMs(20000));

			QVERIFY(TestSupport::fillDisk(filler));
			burst(chat, &child, round + 1, 20, -1);
			QTRY_VERIFY_WITH_TIMEOUT(child.lastReport().value("held").toBool(), TestSupport::scaledMs(30000));
			burst(chat, &child, round + 2, kWhileFull, -1);
			QVERIFY(child.catchUp(chat.sent.size()).value("held").toBool());
			QCOMPARE(serverUnread(), 20 + kWhileFull);
			child.read();
			QTest::qWait(2000);
			QCOMPARE(serverUnread(), 20 + kWhileFull);
			if (killed) {
				child.kill();
			} else {
				QVERIFY(QFile::remove(filler));
				QTRY_VERIFY_WITH_TIMEOUT(!child.lastReport().value("held").toBool(), TestSupport::scaledMs(30000));
				QTRY_COMPARE_WITH_TIMEOUT(serverUnread(), 0, TestSupport::scaledMs(20000));
				QVERIFY(child.quit());
			}
		}
		QFile::remove(filler);
		Child restarted(chat.folder, chat.self, chat.peer);
		QVERIFY(restarted.waitOnline());
		const auto result = restarted.catchUp(chat.sent.size());
		qInfo("%s", qPrintable(row("room again, restarted", result)));
		QCOMPARE(result.value("lost").toInt(), 0);
		QCOMPARE(result.value("unread").toInt(), killed ? 20 + kWhileFull : 0);
		QCOMPARE(serverUnread(), killed ? 20 + kWhileFull : 0);
		QVERIFY(restarted.quit());
	}

	void cleanupTestCase() {
		gDisk.release();
	}
};

int main(int argc, char *argv[]) {
	const bool child = argc == 5 && QByteArray(argv[1]) == "--receive";
	if (!child) {
		// The children see it too: they are started in its mount namespace.
		gDisk = TestSupport::makeSmallDisk("pexi-receivefull", kDiskBytes, false);
	}
	QCoreApplication app(argc, argv);
	if (child) {
		return receive(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
	}
	ReceiveKillTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_receivekill.moc"
