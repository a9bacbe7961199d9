// A sign-in whose step fails for good against the loopback test chat server (the own key bundle,
// the all-sync, the changed-chat sync): the sign-in ends with its reason in the user's language
// and the session offline, instead of waiting at that step with nothing said. Afterwards a sign-in
// with the server answering again goes online. A second ask for the changed chats while the fetch
// runs joins it, and a step answered with something else ends the fetch.

#include "chatserver.h"
#include "xmppconnectstate.h"
#include "xmpphost.h"
#include "xmppmanager.h"
#include "xmppmessagestore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

using ChatTest::kWait;

namespace {

// An outcome, waited for without counting what the machine withheld: an emulated run beside the
// native suite on two processors reached the sign-in's settled state 117 s into a wait of 75.
#define WAIT_FOR(...) QVERIFY2(TestSupport::waitAllowingForLoad(__VA_ARGS__, kWait), #__VA_ARGS__)

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kUser = QStringLiteral("u1001");
const auto kPassword = QStringLiteral("alice-pass");

} // namespace

class LoginStallsTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;

	// Signs in as the main window does (account database, stores, fetch) until the sign-in fails
	// or goes online.
	void signInUntilEnd(QSignalSpy &failed, QSignalSpy &online) {
		const auto manager = xmppManager();
		QSignalSpy succeeded(manager, &XmppManager::loginSucceed);
		QVERIFY(manager->passwordLogin(kUser, kPassword, kResource, false));
		WAIT_FOR([&] { return succeeded.count() || failed.count(); });
		if (succeeded.count()) {
			const auto me = self();
			QVERIFY(Local::DB::initDB(me + QLatin1Char('@') + server()->xmppDomain,
				SMKeysStore::instance().sharedSecret(me, me)));
			initData();
			loadData();
			manager->startFetch();
		}
		WAIT_FOR([&] { return failed.count() || online.count(); });
	}

	// What the window does once the failure box is closed.
	void signOut() {
		xmppManager()->logout(true);
		WAIT_FOR([&] { return xmppManager()->xmppConnectState() == 0; });
		QCOMPARE(xmppManager()->xmppConnectState(), 0);
		Local::DB::closeDB();
		reset();
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(_server.start(_dir.path()));
		QVERIFY(ChatTest::discoverServer());
	}

	void cleanupTestCase() {
		signOut();
	}

	void cleanup() {
		for (const auto path : { "keysbundlequery", "allinfosync", "changedmessagesync" }) {
			_server.setMode(QStringLiteral("/protocol/xmpp/iq/") + QLatin1String(path), QStringLiteral("ok"));
		}
		_server.setMode(QStringLiteral("jabber:iq:roster"), QStringLiteral("ok"));
		// A row that failed half-way leaves the next one signed out.
		if (xmppManager()->xmppConnectState() != 0 || Local::DB::isOpen()) {
			signOut();
		}
	}

	void failedStepEndsTheSignIn_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("reason");
		QTest::addColumn<bool>("signedIn");
		const auto row = [](const char *name, const char *path, const char *mode, const char *reason, bool signedIn) {
			QTest::newRow(name) << (QStringLiteral("/protocol/xmpp/iq/") + QLatin1String(path))
				<< QString::fromLatin1(mode) << QString::fromLatin1(reason) << signedIn;
		};
		row("own keys refused", "keysbundlequery", "error", "lng_login_keys_failed", false);
		row("own keys without result", "keysbundlequery", "noresult", "lng_login_keys_failed", false);
		row("all-sync refused", "allinfosync", "error", "lng_login_sync_failed", true);
		row("all-sync without result", "allinfosync", "noresult", "lng_login_sync_failed", true);
		row("changed chats refused", "changedmessagesync", "error", "lng_login_sessions_failed", true);
		row("changed chats without result", "changedmessagesync", "noresult", "lng_login_sessions_failed", true);
	}

	void failedStepEndsTheSignIn() {
		QFETCH(QString, path);
		QFETCH(QString, mode);
		QFETCH(QString, reason);
		QFETCH(bool, signedIn);
		_server.setMode(path, mode);
		const auto manager = xmppManager();
		QSignalSpy failed(manager, &XmppManager::loginFailed);
		QSignalSpy online(manager, &XmppManager::xmppOnline);
		QSignalSpy succeeded(manager, &XmppManager::loginSucceed);
		signInUntilEnd(failed, online);
		QCOMPARE(online.count(), 0);
		QVERIFY(failed.count() >= 1);
		QCOMPARE(failed.first().at(0).value<XmppAuthFailCode>(), AuthFailConnectionLost);
		const auto shown = failed.first().at(1).toString();
		QVERIFY(!shown.isEmpty());
		QCOMPARE(shown, uiText(reason));
		// Any further failure of the closing stream tells the same reason.
		for (const auto &later : failed) {
			QCOMPARE(later.at(1).toString(), shown);
		}
		QCOMPARE(manager->pexiConnectState(), int(PexiStateOffline));
		QCOMPARE(succeeded.count() > 0, signedIn);
		// Down for good: no reconnection brings the stalled sign-in back.
		QTest::qWait(500);
		QCOMPARE(manager->pexiConnectState(), int(PexiStateOffline));
		QCOMPARE(online.count(), 0);
		signOut();
	}

	// A second ask for the changed chats (the chat list's load asks once it is read) while the
	// sign-in's own fetch runs joins it: one changed-chat request per connection, each applied,
	// whenever the ask comes. A connection cut half-way fetches again on the next one.
	void secondFetchJoinsTheRunningOne_data() {
		QTest::addColumn<QString>("when");
		QTest::addColumn<int>("connections");
		QTest::newRow("asked with the start") << QStringLiteral("start") << 1;
		QTest::newRow("asked while the reply is late") << QStringLiteral("late") << 1;
		QTest::newRow("connection cut while the reply is late") << QStringLiteral("cut") << 2;
	}

	void secondFetchJoinsTheRunningOne() {
		QFETCH(QString, when);
		QFETCH(int, connections);
		const auto path = QStringLiteral("/protocol/xmpp/iq/changedmessagesync");
		const auto message = _server.control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), kUser },
			{ QStringLiteral("body"), QStringLiteral("while away: ") + when } }).value(QStringLiteral("id")).toString();
		QVERIFY(!message.isEmpty());
		_server.clearRecords();
		if (when != QLatin1String("start")) {
			_server.control({ { QStringLiteral("action"), QStringLiteral("mode") }, { QStringLiteral("path"), path },
				{ QStringLiteral("mode"), QStringLiteral("late") }, { QStringLiteral("ms"), 1500 } });
		}
		const auto sessionRequests = [&] {
			int count = 0;
			for (const auto &entry : _server.state().value(QStringLiteral("iqs")).toArray()) {
				count += entry.toString().startsWith(QLatin1String("changedmessagesync")) ? 1 : 0;
			}
			return count;
		};
		const auto manager = xmppManager();
		QSignalSpy online(manager, &XmppManager::xmppOnline);
		QSignalSpy relogin(manager, &XmppManager::reloginSucceed);
		QSignalSpy succeeded(manager, &XmppManager::loginSucceed);
		int fetched = 0;
		const auto counting = connect(manager, &XmppManager::pexiConnectStateChanged, this, [&] {
			fetched += (manager->pexiConnectState() == PexiStateSessionsFetched) ? 1 : 0;
		});
		// A failed step leaves the case early: the counter, which holds this case's locals, and the
		// late answers end with it, not in the cases after it.
		const auto ended = qScopeGuard([&] {
			disconnect(counting);
			_server.setMode(path, QStringLiteral("ok"));
		});
		QVERIFY(manager->passwordLogin(kUser, kPassword, kResource, true));
		QVERIFY(succeeded.wait(kWait));
		const auto me = self();
		QVERIFY(Local::DB::initDB(me + QLatin1Char('@') + server()->xmppDomain,
			SMKeysStore::instance().sharedSecret(me, me)));
		initData();
		loadData();
		manager->startFetch();
		if (when == QLatin1String("start")) {
			emit messageData()->changedSessionsWanted();
		} else {
			WAIT_FOR([&] { return sessionRequests() == 1; });
			QCOMPARE(sessionRequests(), 1);
			if (when == QLatin1String("cut")) {
				QCOMPARE(_server.control({ { QStringLiteral("action"), QStringLiteral("drop") },
					{ QStringLiteral("user"), kUser } }).value(QStringLiteral("dropped")).toInt(), 1);
				WAIT_FOR([&] { return relogin.count() >= 1; });
			}
			emit messageData()->changedSessionsWanted();
		}
		WAIT_FOR([&] { return online.count() >= 1; });
		WAIT_FOR([&] { return ChatTest::settled(); });
		// Time for a second chain to show, had one started.
		QTest::qWait(2000);
		disconnect(counting);
		QCOMPARE(sessionRequests(), connections);
		QCOMPARE(fetched, 1);
		QCOMPARE(manager->pexiConnectState(), int(PexiStateOnline));
		WAIT_FOR([&] { return messageData()->contains(message); });
		_server.setMode(path, QStringLiteral("ok"));
		signOut();
	}

	// A step of the fetch answered with something else than its answer (a result with no child, an
	// error, the answer under another name) ends the fetch: at the sign-in with its reason, once
	// the chats are shown quietly, the session staying online and the reply applied nowhere; the
	// next fetch on the same connection then runs and loads the chats. (The sign-in's own refused
	// or empty all-sync and changed chats are failedStepEndsTheSignIn's rows.)
	void unexpectedReplyEndsTheFetch_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("shape");
		QTest::addColumn<bool>("signingIn");
		QTest::addColumn<QString>("reason");
		const auto roster = QStringLiteral("jabber:iq:roster");
		const auto allSync = QStringLiteral("/protocol/xmpp/iq/allinfosync");
		const auto changed = QStringLiteral("/protocol/xmpp/iq/changedmessagesync");
		const auto row = [](const char *name, const QString &path, const char *shape, bool signingIn,
				const char *reason = "") {
			QTest::newRow(name) << path << QString::fromLatin1(shape) << signingIn << QString::fromLatin1(reason);
		};
		row("signing in, roster, bare", roster, "bare", true, "lng_login_sync_failed");
		row("signing in, roster, error", roster, "error", true, "lng_login_sync_failed");
		row("signing in, roster, other", roster, "other", true, "lng_login_sync_failed");
		row("signing in, changed chats, other", changed, "other", true, "lng_login_sessions_failed");
		row("signed in, roster, bare", roster, "bare", false);
		row("signed in, roster, error", roster, "error", false);
		row("signed in, roster, other", roster, "other", false);
		row("signed in, all-sync, bare", allSync, "bare", false);
		row("signed in, all-sync, error", allSync, "error", false);
		row("signed in, changed chats, bare", changed, "bare", false);
		row("signed in, changed chats, error", changed, "error", false);
		row("signed in, changed chats, other", changed, "other", false);
	}

	void unexpectedReplyEndsTheFetch() {
		QFETCH(QString, path);
		QFETCH(QString, shape);
		QFETCH(bool, signingIn);
		QFETCH(QString, reason);
		const auto manager = xmppManager();
		const auto count = [&](const QString &record, const QString &prefix) {
			int result = 0;
			for (const auto &entry : _server.state().value(record).toArray()) {
				result += entry.toString().startsWith(prefix) ? 1 : 0;
			}
			return result;
		};
		const auto asked = [&] {
			return path.startsWith(QLatin1Char('/'))
				? count(QStringLiteral("iqs"), path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))
				: count(QStringLiteral("rosters"), QString());
		};
		// Kept by the server: only a fetch that applies the changed chats brings it.
		const auto store = [&] {
			return _server.control({ { QStringLiteral("action"), QStringLiteral("store") },
				{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), kUser },
				{ QStringLiteral("body"), QStringLiteral("while ") + shape } }).value(QStringLiteral("id")).toString();
		};
		QString message;
		if (signingIn) {
			_server.setMode(path, shape);
			QSignalSpy failed(manager, &XmppManager::loginFailed);
			QSignalSpy online(manager, &XmppManager::xmppOnline);
			signInUntilEnd(failed, online);
			QCOMPARE(online.count(), 0);
			QVERIFY(failed.count() >= 1);
			QCOMPARE(failed.first().at(1).toString(), uiText(reason));
			QCOMPARE(manager->pexiConnectState(), int(PexiStateOffline));
			signOut();
			_server.setMode(path, QStringLiteral("ok"));
			QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
			message = store();
		} else {
			QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
			message = store();
			_server.clearRecords();
			_server.setMode(path, shape);
			QSignalSpy failed(manager, &XmppManager::loginFailed);
			QVERIFY(manager->startFetch());
			WAIT_FOR([&] { return asked() == 1; });
			QCOMPARE(asked(), 1);
			// Its answer handled, as far as it goes.
			QTest::qWait(1000);
			QCOMPARE(failed.count(), 0);
			QVERIFY(manager->xmppConnectState() != 0);
			QVERIFY(!messageData()->contains(message));
			QCOMPARE(manager->pexiConnectState(), int(PexiStateOnline));
			_server.setMode(path, QStringLiteral("ok"));
		}
		QVERIFY(!message.isEmpty());
		_server.clearRecords();
		QVERIFY(manager->startFetch());
		WAIT_FOR([&] { return count(QStringLiteral("iqs"), QStringLiteral("changedmessagesync")) == 1; });
		QCOMPARE(count(QStringLiteral("iqs"), QStringLiteral("changedmessagesync")), 1);
		WAIT_FOR([&] { return messageData()->contains(message); });
		WAIT_FOR([&] { return manager->pexiConnectState() == int(PexiStateOnline); });
		QCOMPARE(manager->pexiConnectState(), int(PexiStateOnline));
		signOut();
	}

	void signInGoesOnlineAfterwards() {
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		QCOMPARE(xmppManager()->pexiConnectState(), int(PexiStateOnline));
	}
};

QTEST_GUILESS_MAIN(LoginStallsTest)
#include "tst_loginstalls.moc"
