// Reading a chat as a user does, and what a kill -9 leaves of it: the real client under X with a
// window manager, signed in through the token service of the test chat server. Chats are opened
// with a click on their row (X input); what the window shows is read from the client's probe, the
// read receipts and unread counts from the test server. A chat opened with many unread is read by
// the opening, each message reported once; a message read as it arrives in the open chat stays
// read after a kill; a walk of receipts killed half-way sends none of them twice after the restart.
#include "roadclient.h"

#include "lang/lang.h"
#include "lang/langloader.h"

#include <QWidget>
#include <QtTest>

#include <csignal>

using namespace ClientSession;
using namespace RoadClient;

class ReadRoadTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	ChatServer _server;
	QString _program;
	Client _alice;
	QByteArray _earlierRuns;
	// Another window of the desktop, to take the focus from Alice's.
	QWidget _elsewhere;

	QJsonObject probe() { return _alice.state(); }

	QJsonObject chat(const QString &peer) {
		return findBy(probe().value("chats").toArray(), "peer", peer);
	}

	// The message ids of every read receipt Alice sent, in the order the server took them.
	QStringList receipts() {
		return _server.control({ { "action", "controls" }, { "kind", "read_receipts" }, { "from", kAlice } })
			.value("bodies").toVariant().toStringList();
	}

	// Read receipts Alice sent again under the id they went with, which the server took once.
	int repeated() {
		return _server.control({ { "action", "controls" }, { "kind", "read_receipts" }, { "from", kAlice },
			{ "count_only", true } }).value("repeated").toInt();
	}

	int unreadClears() {
		return _server.control({ { "action", "controls" }, { "kind", "cleanunread" }, { "from", kAlice } })
			.value("count").toInt();
	}

	int serverUnread(const QString &peer) {
		return _server.control({ { "action", "unread" }, { "user", kAlice }, { "peer", peer } }).value("unread").toInt(-1);
	}

	bool startAlice() {
		if (_alice.bus.isRunning()) {
			_alice.bus.stop();
		}
		if (!_alice.start(_program)) {
			return false;
		}
		xdo({ "windowsize", "--sync", _alice.window, "900", "700" });
		xdo({ "windowmove", "--sync", _alice.window, "0", "40" });
		xdo({ "windowactivate", "--sync", _alice.window });
		return AppTest::waitFor([&] {
			const auto state = probe();
			return state.value("screen").toString() == "main" && state.value("active").toBool() && _server.online(kAlice);
		}, kSignInWait);
	}

	void killAlice() {
		::kill(pid_t(_alice.process.pid()), SIGKILL);
		QVERIFY(AppTest::waitFor([&] { return !_alice.process.isRunning(); }, kWait));
		_earlierRuns += _alice.process.output();
	}

	// Ended as the desktop ends it, the quit's work done.
	void quitAlice() {
		QVERIFY2(ClientSession::stopClient(_alice.process), _alice.process.output().right(4000).constData());
		_earlierRuns += _alice.process.output();
	}

	// Texts from Bob into Alice's chat with him; the last one's id.
	QString fromBob(int count, const QString &body) {
		QString last;
		for (auto i = 0; i != count; ++i) {
			last = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
				{ "body", QStringLiteral("%1 %2").arg(body).arg(i) } }).value("id").toString();
		}
		return last;
	}

	QString lastOf(const QString &peer) {
		return chat(peer).value("last").toObject().value("id").toString();
	}

	// The chat opened with a click on its row in the active window.
	bool opens(const QString &peer) {
		ClientSession::xdo({ "windowactivate", "--sync", _alice.window });
		return AppTest::waitFor([&] { return probe().value("active").toBool(); }, kWait) && _alice.opens(peer);
	}

	// count texts from Bob into Alice's chat with him, closed (her own chat open): she has them
	// all unread. Their ids.
	QStringList flood(int count, const QString &body) {
		if (!opens(kAlice)) {
			return {};
		}
		const auto before = chat(kBob).value("unread").toInt();
		const auto ids = _server.control({ { "action", "flood" }, { "from", kBob }, { "to", kAlice }, { "count", count },
			{ "body", body } }).value("ids").toVariant().toStringList();
		if (ids.size() != count || !AppTest::waitFor([&] { return chat(kBob).value("unread").toInt() == before + count; },
				TestSupport::scaledMs(120000))) {
			return {};
		}
		return ids;
	}

	// How many of the messages have a receipt at the server.
	int receipted(const QStringList &ids) {
		const auto wanted = QSet<QString>(ids.cbegin(), ids.cend());
		QSet<QString> found;
		for (const auto &id : receipts()) {
			if (wanted.contains(id)) {
				found.insert(id);
			}
		}
		return found.size();
	}

	// Each of the messages with exactly one receipt; false, with what was wrong, otherwise.
	bool eachOnce(const QStringList &ids, QString *wrong) {
		const auto wanted = QSet<QString>(ids.cbegin(), ids.cend());
		QHash<QString, int> times;
		for (const auto &id : receipts()) {
			if (wanted.contains(id)) {
				++times[id];
			}
		}
		QStringList twice;
		for (auto i = times.cbegin(); i != times.cend(); ++i) {
			if (i.value() > 1) {
				twice.append(i.key());
			}
		}
		*wrong = QStringLiteral("%1 of %2 messages receipted, %3 twice (%4)").arg(times.size()).arg(ids.size())
			.arg(twice.size()).arg(twice.mid(0, 3).join(' '));
		return twice.isEmpty() && times.size() == ids.size();
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(startServer(_dir, _server, &_program, { { &_alice, kAlice } }));
		// A fresh working folder speaks the default language: the window's title comes from its file.
		const LangFileLoader chinese(":/langs/lang_zh.strings", LangKeyRequest(), ":/langs/lang_zh_cover.strings");
		QVERIFY(chinese.errorText().isEmpty());
		_alice.place(_dir, "alice");
		QVERIFY2(startAlice(), _alice.process.output().right(4000).constData());
		_elsewhere.setWindowTitle("Elsewhere");
		_elsewhere.resize(300, 200);
		_elsewhere.move(950, 500);
	}

	void cleanupTestCase() {
		if (_alice.process.isRunning()) {
			ClientSession::stopClient(_alice.process);
		}
		QFile log(QDir::current().filePath("readroad.alice.log"));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_earlierRuns + _alice.process.output());
		}
		_alice.saveTimedLog("readroad");
		QFile server(QDir::current().filePath("readroad.server.log"));
		if (server.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			server.write(_server.output());
		}
	}

	// A chat with more unread than its first page, opened by a click: the opening reads it. The
	// badge and the window's count go and every message gets its receipt once, without a wheel
	// step or a change of focus (the check at the opening found no page loaded yet).
	void openedByClickReadsEveryMessage_data() {
		QTest::addColumn<int>("unread");
		QTest::newRow("300 unread") << 300;
		QTest::newRow("3 000 unread") << 3000;
	}

	void openedByClickReadsEveryMessage() {
		QFETCH(int, unread);
		const auto ids = flood(unread, QStringLiteral("unread of %1").arg(unread));
		QCOMPARE(ids.size(), unread);
		QTRY_COMPARE_WITH_TIMEOUT(windowName(_alice.window), QStringLiteral("%1 (%2)").arg(lang(lng_app_title)).arg(unread), kWait);
		QVERIFY(opens(kBob));
		QVERIFY2(AppTest::waitFor([&] { return receipted(ids) == unread; }, TestSupport::scaledMs(120000)),
			qPrintable(QStringLiteral("%1 of %2 receipted").arg(receipted(ids)).arg(unread)));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("unread").toInt(), 0, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(windowName(_alice.window), lang(lng_app_title), kWait);
		screenshot(QStringLiteral("readroad-opened-%1.png").arg(unread));
		// Nothing more comes for them.
		QTest::qWait(2000);
		QString wrong;
		QVERIFY2(eachOnce(ids, &wrong), qPrintable(wrong));
	}

	// A message arriving in the chat open in the active window is read at once: after a kill -9,
	// however soon, the restarted client does not count it again (the server's count of the chat
	// was cleared, or the clear kept and sent after the sign-in). The chat was opened before, and
	// the clear of its opening has gone.
	void readInOpenChatSurvivesKill_data() {
		QTest::addColumn<int>("killAfterMs");
		QTest::newRow("0.3 s") << 300;
		QTest::newRow("2 s") << 2000;
		QTest::newRow("7 s") << 7000;
	}

	void readInOpenChatSurvivesKill() {
		QFETCH(int, killAfterMs);
		QVERIFY(opens(kAlice));
		QTest::qWait(500);
		const auto clears = unreadClears();
		QVERIFY(opens(kBob));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("unread").toInt(), 0, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(unreadClears() > clears, kWait);
		const auto id = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
			{ "body", QStringLiteral("Read as it came, killed after %1 ms").arg(killAfterMs) } }).value("id").toString();
		QVERIFY(!id.isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("id").toString(), id, kWait);
		QCOMPARE(chat(kBob).value("unread").toInt(), 0);
		QTest::qWait(killAfterMs);
		killAlice();
		QVERIFY2(startAlice(), _alice.process.output().right(4000).constData());
		// The sign-in's sync is through once the message is there again; the count stays 0 after.
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("id").toString(), id, kWait);
		for (auto i = 0; i != 6; ++i) {
			QCOMPARE(chat(kBob).value("unread").toInt(), 0);
			QTest::qWait(500);
		}
		// And the server hears of the clear.
		QTRY_COMPARE_WITH_TIMEOUT(serverUnread(kBob), 0, kWait);
	}

	// However the chat is read (its messages arriving in the chat open in the active window, the
	// chat opened with a click, or its window activated with the chat open in it), the read keeps
	// its clear and sends it at once: after a quit or a kill -9 a moment later, the chat counts
	// only what came while the client was away, here and at the server. (Read by activating the
	// window, no clear went at all: the server's count stayed for as long as the program ran, and
	// came back after a kill. Read otherwise, the clear went seconds later, and a kill before it,
	// with messages while away, left the server counting what was read.)
	void readCountsOnlyWhatCameAfter_data() {
		QTest::addColumn<QString>("way");
		QTest::addColumn<bool>("killed");
		QTest::addColumn<int>("away");
		for (const auto way : { "as they came", "opened", "window activated" }) {
			for (const auto killed : { false, true }) {
				for (const auto away : { 0, 2 }) {
					QTest::addRow("%s, %s, %d while away", way, killed ? "kill -9" : "quit", away)
						<< QString::fromLatin1(way) << killed << away;
				}
			}
		}
	}

	void readCountsOnlyWhatCameAfter() {
		QFETCH(QString, way);
		QFETCH(bool, killed);
		QFETCH(int, away);
		// From a read chat, closed.
		if (findBy(probe().value("rows").toArray(), "peer", kBob).isEmpty()) {
			QVERIFY(!fromBob(1, QStringLiteral("hello")).isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe().value("rows").toArray(), "peer", kBob).isEmpty(), kWait);
		}
		if (chat(kBob).value("unread").toInt() || serverUnread(kBob)) {
			QVERIFY(opens(kBob));
			QTRY_COMPARE_WITH_TIMEOUT(serverUnread(kBob), 0, kWait);
		}
		QVERIFY(opens(kAlice));
		const auto row = QString::fromLatin1(QTest::currentDataTag());
		QString last;
		if (way == QLatin1String("as they came")) {
			QVERIFY(opens(kBob));
			last = fromBob(3, row);
		} else if (way == QLatin1String("opened")) {
			last = fromBob(3, row);
			QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("unread").toInt(), 3, kWait);
			QVERIFY(opens(kBob));
		} else {
			// Open a while: the clear of its opening has gone.
			QVERIFY(opens(kBob));
			QTest::qWait(6000);
			_elsewhere.show();
			QVERIFY(QTest::qWaitForWindowExposed(&_elsewhere));
			xdo({ "windowactivate", "--sync", QString::number(_elsewhere.winId()) });
			QTRY_VERIFY_WITH_TIMEOUT(!probe().value("active").toBool(), kWait);
			last = fromBob(3, row);
			QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("unread").toInt(), 3, kWait);
			QCOMPARE(serverUnread(kBob), 3);
			xdo({ "windowactivate", "--sync", _alice.window });
			_elsewhere.hide();
		}
		QTRY_COMPARE_WITH_TIMEOUT(lastOf(kBob), last, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("unread").toInt(), 0, kWait);
		if (killed) {
			QTest::qWait(300);
			killAlice();
		} else {
			// The server hears of it while the program runs.
			QTRY_COMPARE_WITH_TIMEOUT(serverUnread(kBob), 0, kWait);
			quitAlice();
		}
		const auto newest = away ? fromBob(away, row + " while away") : last;
		QVERIFY2(startAlice(), _alice.process.output().right(4000).constData());
		// The sign-in's sync is through once the newest text is there.
		QTRY_COMPARE_WITH_TIMEOUT(lastOf(kBob), newest, kWait);
		QTest::qWait(2000);
		QCOMPARE(probe().value("open").toString() == kBob, false);
		QCOMPARE(chat(kBob).value("unread").toInt(), away);
		QTRY_COMPARE_WITH_TIMEOUT(serverUnread(kBob), away, kWait);
		for (auto i = 0; i != 4; ++i) {
			QTest::qWait(500);
			QCOMPARE(chat(kBob).value("unread").toInt(), away);
			QCOMPARE(serverUnread(kBob), away);
		}
	}

	// A chat opened with thousands of unread has its receipts sent a slice a turn. Killed half-way
	// and started again, the client goes on with the walk: every message gets its receipt, none
	// twice (those answered before the kill are marked read, not sent again; those not answered go
	// again under their ids, which the server takes once). The server may be slow: its answers held
	// back (most receipts wait their turn in the client at the kill), or its reading too (the
	// connection takes them a part at a time, written out between two turns), or it may lose what
	// its system took and it never read when the connection goes.
	void receiptWalkKilledSendsEachOnce_data() {
		QTest::addColumn<bool>("answersHeld");
		QTest::addColumn<int>("unreadForMs");
		QTest::addColumn<bool>("lostAtReset");
		QTest::newRow("answered as they go") << false << 0 << false;
		QTest::newRow("answers held") << true << 0 << false;
		QTest::newRow("read late, answers held") << true << 1500 << false;
		QTest::newRow("taken by the server's system, lost at the reset") << false << 0 << true;
	}

	void receiptWalkKilledSendsEachOnce() {
		QFETCH(bool, answersHeld);
		QFETCH(int, unreadForMs);
		QFETCH(bool, lostAtReset);
		constexpr int kUnread = 5000;
		const auto ids = flood(kUnread, QStringLiteral("walked %1 %2").arg(answersHeld).arg(unreadForMs));
		QCOMPARE(ids.size(), kUnread);
		QVERIFY(opens(kBob));
		QVERIFY2(AppTest::waitFor([&] { return receipted(ids) >= kUnread / 10; }, TestSupport::scaledMs(60000)),
			qPrintable(QString::number(receipted(ids))));
		const auto stall = [&](const char *what, bool on) {
			_server.control({ { "action", "stall" }, { "user", kAlice }, { what, on }, { "lost", lostAtReset } });
		};
		if (lostAtReset) {
			// What goes from here is taken by the server's system and never read.
			stall("reads", true);
			QTest::qWait(1500);
		}
		if (unreadForMs) {
			stall("reads", true);
			QTest::qWait(unreadForMs);
		}
		if (answersHeld) {
			stall("acks", true);
		}
		if (unreadForMs) {
			const auto before = receipted(ids);
			stall("reads", false);
			// Killed as soon as the server has read on: what went meanwhile is written out, its answers
			// not yet come.
			QVERIFY(AppTest::waitFor([&] { return receipted(ids) > before; }, kWait));
		} else if (answersHeld) {
			QTest::qWait(1500);
		}
		killAlice();
		const auto atKill = receipted(ids);
		const auto repeatedBefore = repeated();
		stall("acks", false);
		QVERIFY2(atKill < kUnread, "the walk ended before the kill");
		QVERIFY2(startAlice(), _alice.process.output().right(4000).constData());
		if (lostAtReset) {
			// The new session ended the old one, unread.
			QTRY_VERIFY_WITH_TIMEOUT(!_server.state().value("unread_lost").toArray().isEmpty(), kWait);
			stall("reads", false);
		}
		// With what the restarted client said of its walk.
		QVERIFY2(AppTest::waitFor([&] { return receipted(ids) == kUnread; }, TestSupport::scaledMs(120000)),
			qPrintable(QStringLiteral("%1 of %2 receipted, %3 at the kill; %4").arg(receipted(ids)).arg(kUnread).arg(atKill)
				.arg(QString::fromUtf8(_alice.process.output()).split('\n')
					.filter(QRegularExpression("read receipts|marked read|unknown message|online\\.")).join(" / "))));
		QTest::qWait(3000);
		QString wrong;
		QVERIFY2(eachOnce(ids, &wrong), qPrintable(wrong + QStringLiteral(", %1 at the kill").arg(atKill)));
		qInfo("%d receipted at the kill, %d sent again under their ids and taken once", atKill,
			repeated() - repeatedBefore);
	}

	void quitsCleanly() {
		QVERIFY2(ClientSession::stopClient(_alice.process), _alice.process.output().right(4000).constData());
	}
};

QTEST_MAIN(ReadRoadTest)
#include "tst_readroad.moc"
