// A friend's keys the loopback test chat server does not give yet (the friend's client has
// uploaded none): each query is asked again as any failed one, seven tries in all; the messages
// the friend sends meanwhile are held, not dropped, and the keys are asked for again later, so
// that once the friend has uploaded them the messages come into the chat.

#include "chatserver.h"
#include "smkeysstore.h"
#include "xmppkeybundles.h"
#include "xmppmanager.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

using ChatTest::kWait;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kCarol = QStringLiteral("u1003");

} // namespace

class PeerKeysTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();

	XmppManager *manager() {
		return xmppManager();
	}

	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	// Whether the friend's client has uploaded keys, as the server answers their queries.
	void setKeysUploaded(const QString &user, bool uploaded) {
		control({ { QStringLiteral("action"), QStringLiteral("account") }, { QStringLiteral("user"), user },
			{ QStringLiteral("keys"), uploaded } });
	}

	int keyQueriesAtServer() {
		int result = 0;
		for (const auto &iq : _server.state().value(QStringLiteral("iqs")).toArray()) {
			result += iq.toString().startsWith(QLatin1String("friendkeysbundlequery#")) ? 1 : 0;
		}
		return result;
	}

	// A text of the friend, as the server delivers it; its id.
	QString fromFriend(const QString &body) {
		return control({ { QStringLiteral("action"), QStringLiteral("message") }, { QStringLiteral("from"), kCarol },
			{ QStringLiteral("to"), self() }, { QStringLiteral("body"), body } }).value(QStringLiteral("id")).toString();
	}

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QVERIFY(!manager()->hasPeerE2EKeys(kCarol));
	}

	void cleanupTestCase() {
		XmppKeyBundles::setKeysAgainMs(30 * 1000);
		_session.end();
	}

	void messagesWaitForKeysUploadedLater() {
		const auto restore = qScopeGuard([&] { setKeysUploaded(kCarol, true); });
		setKeysUploaded(kCarol, false);
		// Asked again soon, not half a minute on: the rounds double from there.
		XmppKeyBundles::setKeysAgainMs(1000);
		QSignalSpy keys(manager(), &XmppManager::friendBundleQueried);
		QSignalSpy received(manager(), &XmppManager::newMessageReceived);
		const auto before = keyQueriesAtServer();
		const auto first = fromFriend(QStringLiteral("are you there?"));
		QVERIFY(!first.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(!keys.isEmpty(), kWait);
		QCOMPARE(keys.at(0).at(0).toBool(), false);
		QCOMPARE(keys.at(0).at(1).toString(), kCarol);
		// Seven tries, try numbers 0 to 6, then the failure: no eighth request of that round.
		QCOMPARE(keyQueriesAtServer() - before, 7);
		QVERIFY(!messageData()->contains(first));
		QVERIFY(manager()->keys().deferredRequestCount(kCarol) > 0);

		// A second text while the keys are still refused is held as well.
		const auto second = fromFriend(QStringLiteral("hello?"));
		QVERIFY(!second.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(keys.size() >= 2, kWait);
		QVERIFY(!messageData()->contains(second));
		QCOMPARE(received.size(), 0);

		// The friend's client uploads its keys: the next round gets them, and both texts come.
		setKeysUploaded(kCarol, true);
		QTRY_VERIFY_WITH_TIMEOUT(manager()->hasPeerE2EKeys(kCarol), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(first) && messageData()->contains(second), kWait);
		QCOMPARE(keys.last().at(0).toBool(), true);
		QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, kWait);
		QCOMPARE(messageData()->message(first)->content(), QStringLiteral("are you there?"));
		QCOMPARE(manager()->keys().deferredRequestCount(kCarol), 0);
		// Nothing more is asked once they are held.
		QVERIFY(TestSupport::waitAllowingForLoad(ChatTest::settled, kWait));
		const auto after = keyQueriesAtServer();
		QTest::qWait(1000);
		QCOMPARE(keyQueriesAtServer(), after);
	}
};

QTEST_GUILESS_MAIN(PeerKeysTest)
#include "tst_peerkeys.moc"
