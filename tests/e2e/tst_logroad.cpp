// What the client writes into its log folder for each text it receives: the real client under X,
// signed in through the test chat server's token service, with a sound server of its own as a
// desktop has. A burst into a closed chat leaves, per text, the traffic log's four elements (the
// text, the client's acknowledgement of it to the server, its delivery receipt to the sender and
// the server's answer to that) and the debug log's three lines (the text received, its receipt's
// answer and end), and nothing more: a hundred thousand texts wrote 227 MB of log.
#include "roadclient.h"

#include <QtTest>

using namespace ClientSession;
using namespace RoadClient;

namespace {

struct LogSize {
	qint64 bytes = 0;
	qint64 lines = 0;
};

// The files of the client's log folder whose names start with prefix, added up.
LogSize logSize(const QString &home, const QString &prefix) {
	const QDir logs(AppTest::workingFolder(home) + QStringLiteral("DebugLogs"));
	LogSize result;
	for (const auto &name : logs.entryList({ prefix + QStringLiteral("*") }, QDir::Files)) {
		QFile file(logs.filePath(name));
		if (file.open(QIODevice::ReadOnly)) {
			const auto text = file.readAll();
			result.bytes += text.size();
			result.lines += text.count('\n');
		}
	}
	return result;
}

// The lines of the debug log after the first `skip`, each cut to its message, counted.
QMap<QString, int> linesAfter(const QString &home, qint64 skip) {
	const QDir logs(AppTest::workingFolder(home) + QStringLiteral("DebugLogs"));
	QMap<QString, int> result;
	qint64 seen = 0;
	for (const auto &name : logs.entryList({ QStringLiteral("log_*") }, QDir::Files, QDir::Name)) {
		QFile file(logs.filePath(name));
		if (!file.open(QIODevice::ReadOnly)) {
			continue;
		}
		for (const auto &line : file.readAll().split('\n')) {
			if (seen++ < skip || line.isEmpty()) {
				continue;
			}
			// "[time thread-counter] L   message (file : line)": the source file names the kind.
			const auto from = line.lastIndexOf('(');
			++result[QString::fromUtf8(from < 0 ? line.left(60) : line.mid(from))];
		}
	}
	return result;
}

} // namespace

class LogRoadTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _pulse;
	ChatServer _server;
	QString _program;
	Client _alice;

	QJsonObject probe() { return _alice.state(); }

	QJsonObject chat(const QString &peer) {
		return findBy(probe().value("chats").toArray(), "peer", peer);
	}

	int receipts(const char *kind) {
		return _server.control({ { "action", "controls" }, { "kind", kind }, { "from", kAlice } }).value("count").toInt();
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		const auto socket = _dir.filePath("pulse/native");
		QVERIFY(TestSupport::startSoundServer(_pulse, socket, { QStringLiteral("alice=440") }));
		QVERIFY(startServer(_dir, _server, &_program, { { &_alice, kAlice } }));
		_alice.place(_dir, "alice");
		_alice.environment.insert("PULSE_SERVER", "unix:" + socket);
		QVERIFY2(_alice.start(_program), _alice.process.output().right(4000).constData());
		xdo({ "windowsize", "--sync", _alice.window, "900", "700" });
		QVERIFY(AppTest::waitFor([&] {
			const auto state = probe();
			return state.value("screen").toString() == "main" && _server.online(kAlice);
		}, kSignInWait));
	}

	void cleanupTestCase() {
		if (_alice.process.isRunning()) {
			ClientSession::stopClient(_alice.process);
		}
		_alice.saveLog("logroad");
	}

	void burstLogsEachTextOnce() {
		constexpr int kTexts = 1000;
		// Her own chat opened, so that Bob's stays closed.
		QVERIFY(_alice.opens(kAlice));
		QTest::qWait(1000);
		const auto debugBefore = logSize(_alice.home, QStringLiteral("log_"));
		const auto trafficBefore = logSize(_alice.home, QStringLiteral("xmpp_"));
		const auto receiptsBefore = receipts("recv_receipts");
		const auto unreadBefore = chat(kBob).value("unread").toInt();
		const auto ids = _server.control({ { "action", "flood" }, { "from", kBob }, { "to", kAlice }, { "count", kTexts },
			{ "body", "a text of a busy chat" } }).value("ids").toVariant().toStringList();
		QCOMPARE(ids.size(), kTexts);
		QVERIFY(AppTest::waitFor([&] { return chat(kBob).value("unread").toInt() == unreadBefore + kTexts; },
			TestSupport::scaledMs(120000)));
		QVERIFY(AppTest::waitFor([&] { return receipts("recv_receipts") - receiptsBefore == kTexts; },
			TestSupport::scaledMs(60000)));
		// The receipts' answers logged too.
		QTest::qWait(2000);
		const auto debug = logSize(_alice.home, QStringLiteral("log_"));
		const auto traffic = logSize(_alice.home, QStringLiteral("xmpp_"));
		const auto perText = [&](qint64 after, qint64 before) { return double(after - before) / kTexts; };
		QString lines;
		const auto counted = linesAfter(_alice.home, debugBefore.lines);
		for (auto i = counted.cbegin(); i != counted.cend(); ++i) {
			lines += QStringLiteral("\n  %1 %2").arg(i.value()).arg(i.key());
		}
		const auto told = QStringLiteral("per text: debug log %1 lines, %2 bytes; traffic log %3 lines, %4 bytes; the debug "
			"log's lines:%5").arg(perText(debug.lines, debugBefore.lines)).arg(perText(debug.bytes, debugBefore.bytes))
			.arg(perText(traffic.lines, trafficBefore.lines)).arg(perText(traffic.bytes, trafficBefore.bytes)).arg(lines);
		qInfo("%s", qPrintable(told));
		// A little more for what else the seconds of a burst bring (a ping, the network's check).
		QVERIFY2(perText(debug.lines, debugBefore.lines) <= 3.1, qPrintable(told));
		QVERIFY2(perText(traffic.lines, trafficBefore.lines) <= 4.1, qPrintable(told));
		// Each line short: the elements' texts masked, no message's content or record written out.
		QVERIFY2(perText(debug.bytes, debugBefore.bytes) <= 3.1 * 128, qPrintable(told));
		QVERIFY2(perText(traffic.bytes, trafficBefore.bytes) <= 4.1 * 1024, qPrintable(told));
	}
};

QTEST_MAIN(LogRoadTest)
#include "tst_logroad.moc"
