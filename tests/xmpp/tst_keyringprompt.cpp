// The account records of a first password sign-in while the Secret Service has to prompt for its
// key (no keyring yet: creating the default one asks the user), on a private session bus: the
// sign-in's changes return at once and the event loop keeps running until the prompt is answered;
// accepted, the records are written under the new key, stored as before; dismissed, no password is
// kept, nothing is written and no second prompt follows.

#include "apptestsupport.h"
#include "core/constants.h"
#include "desktopservices.h"
#include "testsupport.h"
#include "xmppaccounts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

using XmppStorage::AccountManager;

namespace {

// How long the "user" takes to answer the prompt.
constexpr int kPromptMs = 2000;

} // namespace

class KeyringPromptTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		_address = AppTest::startBareBus(_bus, _busDir.path());
		QVERIFY(!_address.isEmpty());
		qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
		QVERIFY2(DesktopTest::startPromptingKeyring(_keyring, _address, true, kPromptMs), _keyring.output().constData());
	}

	void firstSignIn_data() {
		QTest::addColumn<bool>("accept");
		QTest::newRow("prompt accepted") << true;
		QTest::newRow("prompt dismissed") << false;
	}
	void firstSignIn() {
		QFETCH(bool, accept);
		// No keyring yet, and how the user will answer its prompt.
		auto control = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
			"org.pexichat.TestKeyring", "Reset");
		control << (accept ? "accept" : "dismiss");
		QCOMPARE(QDBusConnection::sessionBus().call(control).type(), QDBusMessage::ReplyMessage);
		_from = _keyring.output().size();
		TestSupport::TempDir dir;
		AccountManager manager(dir.path());
		auto ticks = 0;
		QTimer timer;
		connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
		timer.start(10);

		// What a first password sign-in records, on the password step and once the server let it in.
		QElapsedTimer took;
		took.start();
		manager.touchManualLogin("u1");
		manager.setLastUsername("u1");
		manager.setLoginType("u1", kSaslMechanismSignaturePwd);
		manager.setActiveTime("u1");
		manager.setPassword("u1", "alice-pass");
		manager.setPasswordSavedDuration("u1", AccountManager::kForever);
		QVERIFY2(took.elapsed() < kPromptMs / 2, qPrintable(QString::number(took.elapsed())));
		QVERIFY(manager.keyPending());
		QCOMPARE(manager.password("u1"), QStringLiteral("alice-pass"));

		// The prompt is up; the event loop runs while it waits for the answer.
		QTRY_VERIFY_WITH_TIMEOUT(said("prompt 1"), 5000);
		QVERIFY(!QFile::exists(manager.filePath()));
		const auto before = ticks;
		QTRY_VERIFY2_WITH_TIMEOUT(!manager.keyPending(), qPrintable(printed()), kPromptMs + 10000);
		QVERIFY2(ticks - before >= kPromptMs / 10 / 4, qPrintable(QString::number(ticks - before)));
		QVERIFY(said(accept ? "completed accepted" : "completed dismissed"));

		if (accept) {
			// The key as it always was stored: schema, attributes, label, base64 of key and IV.
			const auto line = QRegularExpression("stored (\\{[^\\n]*\\})").match(printed());
			QVERIFY(line.hasMatch());
			const auto stored = QJsonDocument::fromJson(line.captured(1).toUtf8()).object();
			QCOMPARE(stored.value("label").toString(), QStringLiteral("PexiChat account-records"));
			QCOMPARE(stored.value("attributes").toObject(), (QJsonObject{ { "purpose", "account-records" },
				{ "installation", QFileInfo(manager.filePath()).fileName() },
				{ "xdg:schema", "org.pexichat.DataKey" } }));
			QCOMPARE(stored.value("secretLength").toInt(), 64);
			QVERIFY(QFile::exists(manager.filePath()));
			AccountManager reread(dir.path());
			QCOMPARE(reread.lastUsername(), QStringLiteral("u1"));
			QCOMPARE(reread.password("u1"), QStringLiteral("alice-pass"));
			QCOMPARE(reread.loginType("u1"), kSaslMechanismSignaturePwd);
			QCOMPARE(reread.passwordSavedDuration("u1"), AccountManager::kForever);
		} else {
			// Not kept, not on disk; the run goes on with its records and asks no more.
			QVERIFY(manager.password("u1").isEmpty());
			QVERIFY(!manager.keepsPasswords());
			manager.setPassword("u1", "alice-pass");
			manager.setActiveTime("u1");
			QVERIFY(manager.password("u1").isEmpty());
			QVERIFY(!manager.keyPending());
			QCOMPARE(manager.loginType("u1"), kSaslMechanismSignaturePwd);
			QCOMPARE(manager.lastUsername(), QStringLiteral("u1"));
			QTest::qWait(300);
			QVERIFY(!QFile::exists(manager.filePath()));
			QVERIFY(!said("prompt 2"));
			QVERIFY(!said("stored"));
		}
	}

	void cleanupTestCase() {
		_keyring.stop();
		_bus.stop();
	}

private:
	// What the service printed in this case.
	QString printed() {
		return QString::fromUtf8(_keyring.output().mid(_from));
	}
	// Whether it printed line (or a line of it with more words).
	bool said(const QString &line) {
		for (const auto &printed : printed().split('\n')) {
			if (printed == line || printed.startsWith(line + ' ')) {
				return true;
			}
		}
		return false;
	}

	TestSupport::TempDir _busDir;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	int _from = 0;
	QString _address;
};

QTEST_GUILESS_MAIN(KeyringPromptTest)
#include "tst_keyringprompt.moc"
