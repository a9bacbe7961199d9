// The session manager's cloud storage requests against the loopback test chat server: every answer,
// refusal, error and silence of an upload-token request ends in exactly one callback (token back
// end) or one signal (chunked back end) with the right code and text; what each request puts on the
// wire; the requests refused at once; a token that never reaches a log; the capacity queries,
// whose numbers land on the right peer object; the cloud-disk categories and their messages; and
// the files of a chat, largest first. Every request ends in one outcome with its id.

#include "chatserver.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmpppeer.h"
#include "xmpppeers.h"

#include <QDirIterator>
#include <QMutex>
#include <QtTest>

using namespace Xmpp;
using namespace ChatTest;

namespace {

const auto kTokenPath = QStringLiteral("/protocol/xmpp/iq/uploadtoken");
const auto kChunksPath = QStringLiteral("/protocol/xmpp/iq/seaweedfschunksuploadtoken");
const auto kCapacityPath = QStringLiteral("/protocol/xmpp/iq/seaweedfscapacity");
const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kServerError = QStringLiteral("lng_pexi_error_server_error");
const auto kTimeout = QStringLiteral("lng_pexi_error_server_tiemout");
const auto kPolicy = QStringLiteral("{\n    \"scope\": \"bucket-t\"\n}\n");
const auto kRefusal = QStringLiteral("not allowed");
const auto kCategoryPath = QStringLiteral("/protocol/xmpp/iq/selvadirectory");
const auto kCategoryMessagesPath = QStringLiteral("/protocol/xmpp/iq/selvamessage");
const auto kFilesPath = QStringLiteral("/protocol/xmpp/iq/capacitymanagement");

// Request ticks while answers are expected, and while a request is left to run out of tries.
constexpr int kAnswerTick = 50;
constexpr int kSilenceTick = 4;

QString tokenLine(bool ok, const QString &token, int code, const QString &info) {
	return QStringList{ ok ? "true" : "false", token, QString::number(code), info }.join('|');
}

QString line(const QStringList &parts) {
	return parts.join(QLatin1Char('|'));
}

QString yesNo(bool value) {
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One cloud-disk request: how to ask, how its outcome reads, and what each server behaviour gives
// ("{id}" is the request id).
struct DiskRequest {
	QString path;
	std::function<QString()> request;
	std::function<void(QObject *context, QStringList *outcomes)> listen;
	QMap<QString, QString> expected; // by server mode
};

// Every message the program printed, for the secrets check.
QMutex gMessagesLock;
QStringList gMessages;
QtMessageHandler gPreviousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
	{
		QMutexLocker lock(&gMessagesLock);
		gMessages.append(text);
	}
	if (gPreviousHandler) {
		gPreviousHandler(type, context, text);
	}
}

} // namespace

class CloudRequestsTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();

	XmppManager *manager() {
		return xmppManager();
	}

	void setTick(int ms) {
		manager()->iqRequestManager().setTickInterval(ms);
	}

	void answerWith(const QJsonObject &answer) {
		auto command = answer;
		command.insert(QStringLiteral("action"), QStringLiteral("uploadtokens"));
		_server.control(command);
	}

	// A new category (under a parent when given), made through the real request; its id.
	qulonglong madeCategory(const QString &name, qulonglong parent = 0) {
		QSignalSpy created(manager(), &XmppManager::createPexiCloudCategoryResult);
		if (manager()->createPexiCloudCategory(name, parent).isEmpty() || !created.wait(kWait)) {
			return 0;
		}
		return created.at(0).at(1).toULongLong();
	}

	// Runs one request in the given server mode until every try has its outcome, and restores the
	// server's defaults.
	void runToEnd(const QString &path, const QString &mode, int code, const QString &text, const QJsonObject &answer,
			const std::function<void()> &request) {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		_server.setMode(path, mode, code, text);
		answerWith(answer);
		setTick(mode == QLatin1String("stall") ? kSilenceTick : kAnswerTick);
		request();
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		// A second outcome would come within a few ticks.
		QTest::qWait(5 * kSilenceTick);
		_server.setMode(path, QStringLiteral("ok"));
		answerWith({});
		setTick(kAnswerTick);
	}

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		// The traffic log goes there from the session manager's first stanza on.
		QVERIFY(QDir().mkpath(debugLogsFolder()));
		QVERIFY(_session.discover());
		gPreviousHandler = qInstallMessageHandler(keepMessage);
	}

	void cleanupTestCase() {
		qInstallMessageHandler(gPreviousHandler);
		_session.end();
	}

	// Without a connection nothing is sent: the token callback hears -1 before the call returns,
	// and the chunked request only returns no id.
	void refusedWhileNotConnected() {
		QCOMPARE(manager()->xmppConnectState(), 0);
		QStringList outcomes;
		const auto record = [&](bool ok, QString token, int code, QString info) {
			outcomes.append(tokenLine(ok, token, code, info));
		};
		QSignalSpy failed(manager(), &XmppManager::getZurodazChunksUploadTokenFailed);
		QSignalSpy succeeded(manager(), &XmppManager::getZurodazChunksUploadTokenSucc);
		QVERIFY(!manager()->requestUploadToken(QStringLiteral("u1002"), kPolicy, 10, record));
		QCOMPARE(outcomes, QStringList{ tokenLine(false, QString(), -1, QString()) });
		QVERIFY(manager()->requestZurodazUploadToken(QStringLiteral("u1002"), 10).isEmpty());
		QSignalSpy capacity(manager(), &XmppManager::sessionPexiCloudCapacityUpdate);
		QVERIFY(manager()->queryPexiCloudCapacity().isEmpty());
		QVERIFY(manager()->queryPeerPexiCloudCapacity(QStringLiteral("u1002")).isEmpty());
		QVERIFY(manager()->queryTotalPexiCloudCapacity().isEmpty());
		QCOMPARE(manager()->iqRequestManager().pendingCount(), 0);
		QTest::qWait(20);
		QCOMPARE(outcomes.size(), 1);
		QCOMPARE(failed.count() + succeeded.count() + capacity.count(), 0);
	}

	void signIn() {
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
	}

	// An empty receiver has no conversation kind: refused at once, nothing sent.
	void emptyReceiverRefused() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		QStringList outcomes;
		QVERIFY(!manager()->requestUploadToken(QString(), kPolicy, 10, [&](bool ok, QString token, int code, QString info) {
			outcomes.append(tokenLine(ok, token, code, info));
		}));
		QCOMPARE(outcomes, QStringList{ tokenLine(false, QString(), -1, QString()) });
		QCOMPARE(manager()->iqRequestManager().pendingCount(), 0);
		QVERIFY(_server.requests(kTokenPath).isEmpty());
	}

	void tokenOutcomes_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<int>("code");
		QTest::addColumn<QJsonObject>("answer");
		QTest::addColumn<QString>("expected"); // "{id}": the request id
		QTest::addColumn<int>("sends");
		const auto answer = [](const QJsonValue &token) { return QJsonObject{ { QStringLiteral("token"), token } }; };
		QTest::newRow("token") << "ok" << 0 << answer(QStringLiteral("tok-A1")) << "true|tok-A1|0|{id}" << 1;
		QTest::newRow("cloud disk full") << "refuse" << 10103 << QJsonObject() << "false||10103|not allowed" << 1;
		QTest::newRow("refused") << "refuse" << 10106 << QJsonObject() << "false||10106|not allowed" << 1;
		QTest::newRow("error answer") << "error" << 0 << QJsonObject() << "false||-1|" + kServerError << 1;
		QTest::newRow("no payload") << "noresult" << 0 << QJsonObject() << "false||-1|" + kServerError << 1;
		QTest::newRow("no token") << "ok" << 0 << answer(QJsonValue::Null) << "false||-1|" + kServerError << 1;
		QTest::newRow("empty token") << "ok" << 0 << answer(QString()) << "false||-1|" + kServerError << 1;
		// Sixty tries before the time-out is reported.
		QTest::newRow("silence") << "stall" << 0 << QJsonObject() << "false||-2|" + kTimeout << 60;
	}

	// Every outcome of the token back end's request reaches its callback once.
	void tokenOutcomes() {
		QFETCH(QString, mode);
		QFETCH(int, code);
		QFETCH(QJsonObject, answer);
		QFETCH(QString, expected);
		QFETCH(int, sends);
		QStringList outcomes;
		runToEnd(kTokenPath, mode, code, QStringLiteral("not allowed"), answer, [&] {
			QVERIFY(manager()->requestUploadToken(QStringLiteral("u1002"), kPolicy, 77,
				[&](bool ok, QString token, int c, QString info) { outcomes.append(tokenLine(ok, token, c, info)); }));
		});
		const auto recorded = _server.requests(kTokenPath);
		QCOMPARE(recorded.size(), sends);
		expected.replace(QStringLiteral("{id}"), recorded.first().toObject().value(QStringLiteral("id")).toString());
		QCOMPARE(outcomes, QStringList{ expected });
	}

	void chunkOutcomes_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<int>("code");
		QTest::addColumn<QJsonObject>("answer");
		QTest::addColumn<QString>("expected"); // "{id}": the request id
		QTest::addColumn<int>("sends");
		const QJsonObject single{ { "publicUrl", "127.0.0.1:9333" }, { "fid", "3,01ab" }, { "url", "10.0.0.5:8080" },
			{ "count", "1" } };
		QTest::newRow("one file") << "ok" << 0 << single << "succ|{id}|127.0.0.1:9333|3,01ab|0|" << 1;
		QTest::newRow("chunks") << "ok" << 0
			<< QJsonObject{ { "publicUrl", "https://store" }, { "fid", "3,02" }, { "chunksize", 4 } }
			<< "succ|{id}|https://store|3,02|4|3,02_1;3,02_2;3,02_3" << 1;
		QTest::newRow("empty chunk id left out") << "ok" << 0
			<< QJsonObject{ { "publicUrl", "https://store" }, { "fid", "3,03" }, { "chunksize", 4 },
				{ "chunkfidList", QJsonArray{ "3,03_a", "", "3,03_b" } } }
			<< "succ|{id}|https://store|3,03|4|3,03_a;3,03_b" << 1;
		QTest::newRow("inner address only") << "ok" << 0
			<< QJsonObject{ { "url", "10.0.0.5:8080" }, { "publicUrl", "" }, { "fid", "3,04" } }
			<< "failed|{id}|-1|" + kServerError << 1;
		QTest::newRow("no file id") << "ok" << 0 << QJsonObject{ { "publicUrl", "https://store" }, { "fid", QJsonValue::Null } }
			<< "failed|{id}|-1|" + kServerError << 1;
		QTest::newRow("cloud disk full") << "refuse" << 10103 << QJsonObject() << "failed|{id}|10103|not allowed" << 1;
		QTest::newRow("error answer") << "error" << 0 << QJsonObject() << "failed|{id}|-1|" + kServerError << 1;
		QTest::newRow("no payload") << "noresult" << 0 << QJsonObject() << "failed|{id}|-1|" + kServerError << 1;
		QTest::newRow("silence") << "stall" << 0 << QJsonObject() << "failed|{id}|-2|" + kTimeout << 3;
	}

	// Every outcome of the chunked back end's request comes once, as one signal with the request id.
	void chunkOutcomes() {
		QFETCH(QString, mode);
		QFETCH(int, code);
		QFETCH(QJsonObject, answer);
		QFETCH(QString, expected);
		QFETCH(int, sends);
		QStringList outcomes;
		QObject context;
		connect(manager(), &XmppManager::getZurodazChunksUploadTokenSucc, &context,
			[&](QString id, QString url, QString fid, qulonglong chunksize, QStringList chunks) {
				outcomes.append(QStringList{ "succ", id, url, fid, QString::number(chunksize), chunks.join(';') }.join('|'));
			});
		connect(manager(), &XmppManager::getZurodazChunksUploadTokenFailed, &context, [&](QString id, int c, QString info) {
			outcomes.append(QStringList{ "failed", id, QString::number(c), info }.join('|'));
		});
		QString id;
		runToEnd(kChunksPath, mode, code, QStringLiteral("not allowed"), answer, [&] {
			id = manager()->requestZurodazUploadToken(QStringLiteral("u1002"), 10);
			QVERIFY(!id.isEmpty());
		});
		const auto recorded = _server.requests(kChunksPath);
		QCOMPARE(recorded.size(), sends);
		QCOMPARE(recorded.first().toObject().value(QStringLiteral("id")).toString(), id);
		expected.replace(QStringLiteral("{id}"), id);
		QCOMPARE(outcomes, QStringList{ expected });
	}

	void wireForms_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("tokenType");
		QTest::addColumn<QString>("chunksType"); // empty: left out
		QTest::newRow("user") << "u1002" << "SingleChat" << "";
		QTest::newRow("group") << "u1001_1" << "GroupChat" << "";
		QTest::newRow("customer service") << "customerservice" << "SingleChat" << "";
		QTest::newRow("bot") << "bot_help" << "BotChat" << "BotChat";
		QTest::newRow("channel") << "ch_news" << "ChannelChat" << "ChannelChat";
	}

	// What both requests put on the wire, as the server decoded it.
	void wireForms() {
		QFETCH(QString, peer);
		QFETCH(QString, tokenType);
		QFETCH(QString, chunksType);
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		int answers = 0;
		QVERIFY(manager()->requestUploadToken(peer, kPolicy, 12345, [&](bool, QString, int, QString) { ++answers; }));
		QVERIFY(!manager()->requestZurodazUploadToken(peer, 67890).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QCOMPARE(answers, 1);

		const auto token = _server.requests(kTokenPath);
		QCOMPARE(token.size(), 1);
		QCOMPARE(token[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("get"));
		QCOMPARE(token[0].toObject().value(QStringLiteral("payload")).toObject(), (QJsonObject{
			{ "policy", kPolicy }, { "duration", "43200" }, { "receiver", peer }, { "type", tokenType }, { "size", "12345" } }));

		const auto chunks = _server.requests(kChunksPath);
		QCOMPARE(chunks.size(), 1);
		QCOMPARE(chunks[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("get"));
		QJsonObject expected{ { "sessionId", "u1001_" + peer }, { "size", "67890" } };
		if (!chunksType.isEmpty()) {
			expected.insert(QStringLiteral("type"), chunksType);
		}
		QCOMPARE(chunks[0].toObject().value(QStringLiteral("payload")).toObject(), expected);
	}

	void capacity_data() {
		QTest::addColumn<QString>("query"); // "self", "total" or the peer
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QJsonObject>("numbers");
		QTest::addColumn<QString>("sessionId");
		QTest::addColumn<QString>("expected"); // "{id}": the request id; empty: no signal
		QTest::addColumn<QString>("stored"); // current/max after, from 7/70 before
		QTest::addColumn<int>("sends");
		const auto numbers = [](const QJsonValue &current, const QJsonValue &max) {
			return QJsonObject{ { QStringLiteral("current"), current }, { QStringLiteral("max"), max } };
		};
		QTest::newRow("own session") << "self" << "ok" << numbers(100, 1000) << "u1001_u1001" << "true|u1001|{id}" << "100/1000" << 1;
		QTest::newRow("whole account") << "total" << "ok" << numbers(5000, 90000) << "u1001" << "true|u1001|{id}" << "5000/90000" << 1;
		QTest::newRow("group") << "u1001_1" << "ok" << numbers(3, 30) << "u1001_u1001_1" << "true|u1001_1|{id}" << "3/30" << 1;
		QTest::newRow("maximum only") << "u1002" << "ok" << numbers(QJsonValue::Null, 500) << "u1001_u1002" << "true|u1002|{id}" << "7/500" << 1;
		QTest::newRow("no peer object") << "u9999" << "ok" << numbers(1, 2) << "u1001_u9999" << "" << "" << 1;
		QTest::newRow("refused") << "u1002" << "refuse" << numbers(1, 2) << "u1001_u1002" << "false|u1002|not allowed" << "7/70" << 1;
		QTest::newRow("error answer") << "u1002" << "error" << numbers(1, 2) << "u1001_u1002" << "false|u1002|" + kServerError << "7/70" << 1;
		QTest::newRow("silence") << "u1002" << "stall" << numbers(1, 2) << "u1001_u1002" << "false|u1002|" + kTimeout << "7/70" << 3;
	}

	// Each capacity query asks for its session, stores what the reply holds on the party's peer
	// object (the whole account's numbers as totals) and tells once; a failure stores nothing.
	void capacity() {
		QFETCH(QString, query);
		QFETCH(QString, mode);
		QFETCH(QJsonObject, numbers);
		QFETCH(QString, sessionId);
		QFETCH(QString, expected);
		QFETCH(QString, stored);
		QFETCH(int, sends);
		const auto totals = (query == QLatin1String("total"));
		const auto name = (query == QLatin1String("self") || totals) ? self() : query;
		const auto peer = peerData()->peer(name);
		QCOMPARE(peer != nullptr, !stored.isEmpty());
		const auto read = [&] {
			return totals
				? QStringLiteral("%1/%2").arg(peer->totalCurrentCapacity()).arg(peer->totalMaxCapacity())
				: QStringLiteral("%1/%2").arg(peer->sessionCurrentCapacity()).arg(peer->sessionMaxCapacity());
		};
		if (peer) {
			peer->setSessionCurrentCapacity(7);
			peer->setSessionMaxCapacity(70);
			peer->setTotalCurrentCapacity(7);
			peer->setTotalMaxCapacity(70);
		}
		_server.control({ { QStringLiteral("action"), QStringLiteral("capacities") },
			{ QStringLiteral("sessions"), QJsonObject{ { sessionId, numbers } } } });
		QStringList outcomes;
		QObject context;
		connect(manager(), &XmppManager::sessionPexiCloudCapacityUpdate, &context, [&](bool flag, QString user, QString info) {
			outcomes.append(QStringList{ flag ? "true" : "false", user, info }.join('|'));
		});
		QString id;
		runToEnd(kCapacityPath, mode, 10106, QStringLiteral("not allowed"), {}, [&] {
			id = query == QLatin1String("self") ? manager()->queryPexiCloudCapacity()
				: totals ? manager()->queryTotalPexiCloudCapacity()
				: manager()->queryPeerPexiCloudCapacity(query);
			QVERIFY(!id.isEmpty());
		});
		_server.control({ { QStringLiteral("action"), QStringLiteral("capacities") } });
		const auto recorded = _server.requests(kCapacityPath);
		QCOMPARE(recorded.size(), sends);
		QCOMPARE(recorded.first().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("get"));
		QCOMPARE(recorded.first().toObject().value(QStringLiteral("payload")).toObject(),
			(QJsonObject{ { QStringLiteral("sessionId"), sessionId } }));
		QCOMPARE(outcomes, expected.isEmpty() ? QStringList() : QStringList{ QString(expected).replace(QStringLiteral("{id}"), id) });
		if (peer) {
			QCOMPARE(read(), stored);
		}
	}

	// With no numbers set, the server answers what the stored files take, as the service does: the
	// own chat's files for the own session, every chat's for the whole account; a file just filed
	// counts at the next query.
	void capacityOfStoredFiles() {
		const auto own = peerData()->peer(self());
		QVERIFY(own);
		const auto ask = [&](bool totals) {
			QSignalSpy told(manager(), &XmppManager::sessionPexiCloudCapacityUpdate);
			const auto id = totals ? manager()->queryTotalPexiCloudCapacity() : manager()->queryPexiCloudCapacity();
			if (id.isEmpty() || !told.wait(kWait) || !told.at(0).at(0).toBool()) {
				return quint64(-1);
			}
			return totals ? own->totalCurrentCapacity() : own->sessionCurrentCapacity();
		};
		const auto file = [](const QString &name, int size) {
			return QJsonObject{ { QStringLiteral("name"), name }, { QStringLiteral("size"), size } };
		};
		const auto store = [&](const QString &to, const QJsonArray &files) {
			return _server.control({ { QStringLiteral("action"), QStringLiteral("files") },
				{ QStringLiteral("from"), self() }, { QStringLiteral("to"), to }, { QStringLiteral("files"), files } })
				.value(QStringLiteral("ids")).toArray().size();
		};
		const auto session = ask(false), account = ask(true);
		QVERIFY(session != quint64(-1) && account != quint64(-1));
		QCOMPARE(store(self(), { file(QStringLiteral("plan.pdf"), 1000), file(QStringLiteral("notes.txt"), 2048) }), 2);
		QCOMPARE(store(QStringLiteral("u1002"), { file(QStringLiteral("photo.jpg"), 500) }), 1);
		QCOMPARE(ask(false), session + 3048);
		QCOMPARE(ask(true), account + 3548);
		QCOMPARE(own->totalMaxCapacity(), quint64(1) << 30);
	}

	// The token travels in the reply only: the traffic log shows the reply masked, and no log file
	// or printed message holds the token.
	void tokenNeverLogged() {
		const auto secret = QStringLiteral("S3CRET-%1").arg(QDateTime::currentMSecsSinceEpoch());
		QString got;
		runToEnd(kTokenPath, QStringLiteral("ok"), 0, QString(), { { QStringLiteral("token"), secret } }, [&] {
			QVERIFY(manager()->requestUploadToken(QStringLiteral("u1001_1"), kPolicy, 5,
				[&](bool, QString token, int, QString) { got = token; }));
		});
		QCOMPARE(got, secret);
		bool replyLogged = false;
		QDirIterator files(debugLogsFolder(), QDir::Files, QDirIterator::Subdirectories);
		int scanned = 0;
		while (files.hasNext()) {
			QFile file(files.next());
			QVERIFY(file.open(QIODevice::ReadOnly));
			const auto text = QString::fromUtf8(file.readAll());
			++scanned;
			QVERIFY2(!text.contains(secret), qPrintable(file.fileName()));
			replyLogged = replyLogged || (text.contains(QStringLiteral("<uploadtoken")) && text.contains(QStringLiteral("chars]")));
		}
		QVERIFY(scanned > 0);
		QVERIFY(replyLogged);
		QMutexLocker lock(&gMessagesLock);
		for (const auto &message : qAsConst(gMessages)) {
			QVERIFY2(!message.contains(secret), qPrintable(message));
		}
	}

	// A category made for the outcome rows that need one; the rows that delete get their own.
	void categoryOutcomes_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("mode");
		for (const auto name : { "create", "query", "delete", "modify", "set", "messages", "files" }) {
			for (const auto mode : { "ok", "refuse", "error", "truncated", "stall" }) {
				QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(name, mode))) << name << mode;
			}
		}
	}

	// Each request ends in one outcome with its id: the answer, or flag false with the server's
	// refusal, the service's reason or the server-error text (-1), or the time-out text (-2).
	void categoryOutcomes() {
		QFETCH(QString, name);
		QFETCH(QString, mode);
		const auto m = manager();
		// The service refuses a second category of a name in use: every row names its own.
		static auto row = 0;
		++row;
		const auto kept = QStringLiteral("Kept %1").arg(row);
		const auto category = madeCategory(kept);
		const auto doomed = (name == QLatin1String("delete")) ? madeCategory(QStringLiteral("Doomed %1").arg(row)) : 0;
		QVERIFY(category != 0);
		const auto failed = [](const QString &head, const QString &tail = QString()) {
			QMap<QString, QString> rows{ { "refuse", head + line({ kRefusal, "5" }) },
				{ "error", head + line({ kServerError, "-1" }) }, { "truncated", head + line({ kServerError, "-1" }) },
				{ "stall", head + line({ kTimeout, "-2" }) } };
			for (auto &row : rows) {
				row += QStringLiteral("|{id}") + tail;
			}
			return rows;
		};
		const auto with = [](QMap<QString, QString> rows, const QString &mode, const QString &row) {
			rows.insert(mode, row);
			return rows;
		};
		const auto idOf = [](qulonglong value, qulonglong expected) {
			return value == expected ? QStringLiteral("kept") : value ? QStringLiteral("new") : QStringLiteral("0");
		};
		const QMap<QString, DiskRequest> requests{
			// The creation's error answer gives the service's reason.
			{ "create", { kCategoryPath + QStringLiteral("create"), [=] { return m->createPexiCloudCategory(QStringLiteral("Fresh"), 0); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::createPexiCloudCategoryResult, c, [=](bool flag, qulonglong id, QString info, int code, QString request) {
						o->append(line({ yesNo(flag), idOf(id, category), info, QString::number(code), request }));
					});
				}, with(with(failed("false|0|"), "ok", "true|new|{id}|0|{id}"), "error", "false|0|not allowed|-1|{id}") } },
			{ "query", { kCategoryPath + QStringLiteral("query"), [=] { return m->queryPexiCloudCategory(); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::queryPexiCloudCategoryResult, c,
						[=](bool flag, QVector<SharedRecord<protobuf::SelvaDirectory>> dirs, QString info, int code, QString request) {
							o->append(line({ yesNo(flag), yesNo(!dirs.isEmpty()), info, QString::number(code), request }));
						});
				}, with(failed("false|false|"), "ok", "true|true|{id}|0|{id}") } },
			{ "delete", { kCategoryPath + QStringLiteral("delete"), [=] { return m->deletePexiCloudCategory(doomed); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::deletePexiCloudCategoryResult, c, [=](bool flag, qulonglong id, QString info, int code, QString request) {
						o->append(line({ yesNo(flag), idOf(id, doomed), info, QString::number(code), request }));
					});
				}, with(failed("false|kept|"), "ok", "true|kept|{id}|0|{id}") } },
			{ "modify", { kCategoryPath + QStringLiteral("modify"), [=] { return m->modifyPexiCloudCategory(category, kept); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::modifyPexiCloudCategoryResult, c, [=](bool flag, qulonglong id, QString info, int code, QString request) {
						o->append(line({ yesNo(flag), idOf(id, category), info, QString::number(code), request }));
					});
				}, with(failed("false|kept|"), "ok", "true|kept|{id}|0|{id}") } },
			{ "set", { kCategoryMessagesPath + QStringLiteral("set"), [=] { return m->setPexiCloudCategoryMsg(category, { 3, -1 }, 42); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::setPexiCloudCategoryMsgResult, c,
						[=](bool flag, qulonglong id, QVector<SeqNo> seqs, qulonglong from, QString info, int code, QString request) {
							o->append(line({ yesNo(flag), idOf(id, category), QString::number(seqs.size()), QString::number(from), info,
								QString::number(code), request }));
						});
				}, with(failed("false|kept|2|42|"), "ok", "true|kept|2|42|{id}|0|{id}") } },
			{ "messages", { kCategoryMessagesPath + QStringLiteral("directoryquery"), [=] { return m->queryPexiCloudCategoryMsg(category, 0, 10); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::queryPexiCloudCategoryMsgResult, c,
						[=](bool flag, qulonglong id, MessageRefs messages, qulonglong total, QString info, int code, QString request) {
							o->append(line({ yesNo(flag), idOf(id, category), QString::number(messages.size()), QString::number(total), info,
								QString::number(code), request }));
						});
				}, with(failed("false|kept|0|0|"), "ok", "true|kept|0|1|{id}|0|{id}") } },
			// The failures of the chat's files come by their own signal.
			{ "files", { kFilesPath, [=] { return m->querySingleFile(QStringLiteral("u1003"), 0, 24, QStringLiteral("pdf")); },
				[=](QObject *c, QStringList *o) {
					connect(m, &XmppManager::singleFileQueryReceived, c,
						[=](MessageRefs messages, qulonglong total, QString filter, QString request) {
							o->append(line({ "received", QString::number(messages.size()), QString::number(total), filter, request }));
						});
					connect(m, &XmppManager::singleFileQueryFailed, c, [=](QString request, int code, QString info) {
						o->append(line({ "failed", request, QString::number(code), info }));
					});
				}, { { "ok", "received|0|0|pdf|{id}" }, { "refuse", "failed|{id}|5|" + kRefusal },
					{ "error", "failed|{id}|-1|" + kServerError }, { "truncated", "failed|{id}|-1|" + kServerError },
					{ "stall", "failed|{id}|-2|" + kTimeout } } } },
		};
		const auto request = requests.value(name);
		QStringList outcomes;
		QObject context;
		request.listen(&context, &outcomes);
		QString id;
		runToEnd(request.path, mode, 5, kRefusal, {}, [&] {
			id = request.request();
			QVERIFY(!id.isEmpty());
		});
		const auto recorded = _server.requests(request.path);
		QCOMPARE(recorded.size(), mode == QLatin1String("stall") ? 3 : 1);
		QCOMPARE(recorded.first().toObject().value(QStringLiteral("id")).toString(), id);
		QCOMPARE(outcomes, QStringList{ QString(request.expected.value(mode)).replace(QStringLiteral("{id}"), id) });
	}

	// The categories as the user files messages into them: listed with their parents (0 when the
	// server leaves it out, set all the same), renamed, deleted; the numbers sent are the positive ones, the signal
	// gives back all; a page of messages holds what parsed, built for display, and the stored ones
	// as they are.
	void categoryFlow() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		const auto work = madeCategory(QStringLiteral("Work"));
		const auto notes = madeCategory(QStringLiteral("Notes"), work);
		const auto created = _server.requests(kCategoryPath + QStringLiteral("create"));
		QCOMPARE(created.at(0).toObject().value(QStringLiteral("payload")).toObject(),
			(QJsonObject{ { "name", "Work" }, { "parentDirectoryId", "0" } }));
		QCOMPARE(created.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("set"));

		QStringList listed;
		QObject context;
		connect(manager(), &XmppManager::queryPexiCloudCategoryResult, &context,
			[&](bool, QVector<SharedRecord<protobuf::SelvaDirectory>> dirs, QString, int, QString) {
				QStringList entries;
				for (const auto &dir : dirs) {
					if (dir->directoryid() == work || dir->directoryid() == notes) {
						entries.append(QStringLiteral("%1:%2:%3:%4").arg(QString::fromStdString(dir->name()))
							.arg(dir->count()).arg(dir->parentdirectoryid() == work ? QStringLiteral("work") : QString::number(dir->parentdirectoryid()))
							.arg(yesNo(dir->has_parentdirectoryid())));
					}
				}
				listed.append(entries.join(QLatin1Char(',')));
			});
		const auto list = [&] {
			QVERIFY(!manager()->queryPexiCloudCategory().isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		};
		list();
		QVERIFY(_server.requests(kCategoryPath + QStringLiteral("query")).at(0).toObject()
			.value(QStringLiteral("xml")).toString().contains(QLatin1String("<req/>")));

		// One message the store has (delivered), one it lacks (kept by the server), both the user's own.
		const auto stored = _server.control({ { "action", "message" }, { "from", "u1001" }, { "to", "u1001" }, { "body", "note one" } });
		const auto kept = _server.control({ { "action", "store" }, { "from", "u1001" }, { "to", "u1001" }, { "body", "note two" } });
		const auto storedId = stored.value(QStringLiteral("id")).toString();
		const auto keptId = kept.value(QStringLiteral("id")).toString();
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->message(storedId), kWait);
		const auto storedMessage = messageData()->message(storedId);
		const auto storedDir = storedMessage->dir();
		QVERIFY(!messageData()->message(keptId));
		const SeqNo first = stored.value(QStringLiteral("seq")).toVariant().toLongLong();
		const SeqNo second = kept.value(QStringLiteral("seq")).toVariant().toLongLong();

		QSignalSpy filed(manager(), &XmppManager::setPexiCloudCategoryMsgResult);
		QVERIFY(!manager()->setPexiCloudCategoryMsg(notes, { 0, -5, second, first }, ~quint64(0)).isEmpty());
		QVERIFY(!manager()->setPexiCloudCategoryMsg(notes, { 0, -5 }, 3).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(filed.count() == 2, kWait);
		QCOMPARE(filed.at(0).at(2).value<QVector<SeqNo>>(), (QVector<SeqNo>{ 0, -5, second, first }));
		QCOMPARE(filed.at(0).at(3).toULongLong(), ~qulonglong(0));
		const auto sets = _server.requests(kCategoryMessagesPath + QStringLiteral("set"));
		QCOMPARE(sets.at(0).toObject().value(QStringLiteral("payload")).toObject(), (QJsonObject{ { "directoryId", QString::number(notes) },
			{ "seqNos", QJsonArray{ QString::number(second), QString::number(first) } } }));
		// Nothing left to send still asks.
		QCOMPARE(sets.at(1).toObject().value(QStringLiteral("payload")).toObject(),
			(QJsonObject{ { "directoryId", QString::number(notes) } }));

		MessageRefs page;
		qulonglong total = 0;
		connect(manager(), &XmppManager::queryPexiCloudCategoryMsgResult, &context,
			[&](bool, qulonglong, MessageRefs messages, qulonglong count, QString, int, QString) {
				page = messages;
				total = count;
			});
		QVERIFY(!manager()->queryPexiCloudCategoryMsg(notes, 0, 10).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QCOMPARE(_server.requests(kCategoryMessagesPath + QStringLiteral("directoryquery")).at(0).toObject()
			.value(QStringLiteral("payload")).toObject(), (QJsonObject{ { "directoryId", QString::number(notes) },
				{ "index", "0" }, { "len", "10" } }));
		// Filed in the order given; the entry that is not XML is left out of the page, not of the total.
		QCOMPARE(page.size(), 2);
		QCOMPARE(total, 3ULL);
		QCOMPARE(page.at(0)->uniqueId(), keptId);
		QCOMPARE(page.at(0)->dir(), Message::Send);
		QCOMPARE(page.at(0)->state(), Message::Success);
		QVERIFY(!messageData()->contains(keptId));
		QCOMPARE(page.at(1).data(), storedMessage);
		QCOMPARE(page.at(1)->dir(), storedDir);

		QVERIFY(!manager()->modifyPexiCloudCategory(work, QStringLiteral("Work 2")).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		list();
		QVERIFY(!manager()->deletePexiCloudCategory(notes).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		list();
		QCOMPARE(listed, (QStringList{ "Work:0:0:true,Notes:0:work:true", "Work 2:0:0:true,Notes:2:work:true",
			"Work 2:0:0:true" }));
	}

	// An accepted creation without the new category's id is a failure.
	void categoryCreatedWithoutId() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.control({ { "action", "categoryanswer" }, { "omitId", true } });
		QSignalSpy created(manager(), &XmppManager::createPexiCloudCategoryResult);
		const auto id = manager()->createPexiCloudCategory(QStringLiteral("Lost"), 0);
		QVERIFY(created.wait(kWait));
		_server.control({ { "action", "categoryanswer" } });
		QCOMPARE(created.at(0), (QList<QVariant>{ false, 0ULL, kServerError, -1, id }));
	}

	// Sequence numbers past 32 bits go out and come back whole.
	void categoryFilingKeepsWideSeqNos() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		const SeqNo wide = 5000000001LL;
		QSignalSpy filed(manager(), &XmppManager::setPexiCloudCategoryMsgResult);
		QVERIFY(!manager()->setPexiCloudCategoryMsg(7, { wide, -wide }, 3).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(filed.count() == 1, kWait);
		QCOMPARE(filed.at(0).at(2).value<QVector<SeqNo>>(), (QVector<SeqNo>{ wide, -wide }));
		QCOMPARE(_server.requests(kCategoryMessagesPath + QStringLiteral("set")).at(0).toObject()
			.value(QStringLiteral("payload")).toObject().value(QStringLiteral("seqNos")).toArray(),
			(QJsonArray{ QStringLiteral("5000000001") }));
	}

	// The files of a chat: the capacity query for the chat, largest first, without the filter,
	// which only labels the answer.
	void singleFileWireForm() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		QVERIFY(!manager()->querySingleFile(QStringLiteral("u1002"), 24, 24, QStringLiteral("doc")).isEmpty());
		QVERIFY(!manager()->querySingleFile(QStringLiteral("u1001_1"), 0, 24, QString()).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto recorded = _server.requests(kFilesPath);
		QCOMPARE(recorded.size(), 2);
		QCOMPARE(recorded[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("get"));
		QCOMPARE(recorded[0].toObject().value(QStringLiteral("payload")).toObject(), (QJsonObject{ { "name", "u1002" },
			{ "index", "24" }, { "len", "24" }, { "type", "SingleChat" }, { "sortType", "SortBySizeDesc" } }));
		QCOMPARE(recorded[1].toObject().value(QStringLiteral("payload")).toObject().value(QStringLiteral("type")).toString(),
			QStringLiteral("GroupChat"));
	}

	// A group's files page: the capacity query for the group, newest first, and never a filter
	// field, whatever filter the caller passed (an empty one was sent as an empty field before).
	void groupSessionFilesWireForm_data() {
		QTest::addColumn<QString>("filter");
		QTest::newRow("no filter") << QString();
		QTest::newRow("a filter") << QStringLiteral("report");
	}
	void groupSessionFilesWireForm() {
		QFETCH(QString, filter);
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		QVERIFY(!manager()->querySessionFiles(QStringLiteral("u1001_1"), int(protobuf::File), 24, 24, filter).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto recorded = _server.requests(kFilesPath);
		QCOMPARE(recorded.size(), 1);
		QCOMPARE(recorded[0].toObject().value(QStringLiteral("payload")).toObject(), (QJsonObject{ { "name", "u1001_1" },
			{ "index", "24" }, { "len", "24" }, { "type", "GroupChat" }, { "sortType", "SortByTimeDesc" } }));
	}
};

QTEST_GUILESS_MAIN(CloudRequestsTest)
#include "tst_cloudrequests.moc"
#include "xmppiqmanager.h"
