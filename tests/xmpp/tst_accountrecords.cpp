// The account records file against a real Secret Service (gnome-keyring on a private session bus,
// unlocked with a test password) or, built with PEXI_WITH_KEYRING 0, on a private bus where no
// Secret Service answers. Built with PEXI_WITH_SECRET_MODULE 0 it runs from a folder without the
// Secret Service module, the keyring up: the same as no service.

#include "core/constants.h"
#include "desktopservices.h"
#include "secretkeystore.h"
#include "testsupport.h"
#include "vorin.h"
#include "xmppaccounts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using XmppStorage::AccountManager;

#ifndef PEXI_WITH_SECRET_MODULE
#define PEXI_WITH_SECRET_MODULE 1
#endif
#define PEXI_KEYS_KEPT (PEXI_WITH_KEYRING && PEXI_WITH_SECRET_MODULE)

namespace {

constexpr qint64 kDay = 86400000LL;

const QString kPurpose = QStringLiteral("account-records");

QByteArray readAll(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class AccountRecordsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		const QString config = _busDir.filePath("bus.conf");
		QVERIFY(writeAll(config, QString(
			"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
			"\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
			"<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
			"<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
			"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>").arg(_busDir.path()).toUtf8()));
		// No service folders: nothing is started on demand, not even a keyring.
		QVERIFY(_bus.start("dbus-daemon", { "--config-file=" + config, "--nofork", "--print-address=1" }, 10000, 0,
			QRegularExpression("unix:[^\\n]*\\n")));
		_address = QString::fromUtf8(_bus.output()).section('\n', 0, 0).trimmed();
		QVERIFY(_address.startsWith("unix:"));
		qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
#if PEXI_WITH_KEYRING
		QVERIFY(DesktopTest::startKeyring(_keyring, _busDir.filePath("home"), _address));
#endif
	}

	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		_now = 1700000000000LL;
	}

	void firstRun() {
		auto manager = make();
		QVERIFY(manager->lastUsername().isEmpty());
		QVERIFY(manager->recentUsernames().isEmpty());
		QVERIFY(!manager->canAutoLogin("u1"));
		QCOMPARE(manager->keepsPasswords(), bool(PEXI_KEYS_KEPT));
		manager->setPassword("u1", "pw"); // unknown: nothing happens
		QVERIFY(!QFile::exists(manager->filePath()));
		QCOMPARE(QFileInfo(manager->filePath()).fileName().size(), 32);
		// Folder paths that differ only in case or form share one file name.
		QCOMPARE(QFileInfo(AccountManager::filePathFor(_dir->path().toUpper() + "/./")).fileName(),
			QFileInfo(manager->filePath()).fileName());
	}

#if PEXI_KEYS_KEPT
	void roundTrip() {
		{
			auto manager = make();
			manager->touchManualLogin("u7");
			manager->setActiveTime("u7");
			manager->setLoginType("u7", kSaslMechanismSignaturePwd);
			manager->setPassword("u7", "correct horse");
			manager->setPasswordSavedDuration("u7", AccountManager::kOneWeek);
			manager->setLastUsername("u7");
		}
		auto manager = make();
		QCOMPARE(manager->lastUsername(), QString("u7"));
		QCOMPARE(manager->password("u7"), QString("correct horse"));
		QCOMPARE(manager->loginType("u7"), kSaslMechanismSignaturePwd);
		QCOMPARE(manager->passwordSavedDuration("u7"), AccountManager::kOneWeek);
		QVERIFY(!manager->canAutoLogin("u7")); // logged in by hand this very millisecond
		_now += 1;
		QVERIFY(manager->canAutoLogin("u7"));

		// The file's form, read with the key from the Secret Service; no password in the clear.
		const QByteArray bytes = readAll(manager->filePath());
		QVERIFY(!bytes.contains("correct horse") && !bytes.contains(' '));
		const QJsonObject top = QJsonDocument::fromJson(bytes).object();
		QCOMPARE(top.keys(), (QStringList { "data", "size", "tmpl", "ver" }));
		QCOMPARE(top.value("ver").toInt(), 1);
		QCOMPARE(top.value("tmpl").toString(), QString("u7"));
		QByteArray key, iv;
		QCOMPARE(Xmpp::SecretKeyStore::dataKey(kPurpose, installation(*manager), false, key, iv),
			Xmpp::SecretKeyStore::Result::Found);
		const QByteArray cipher = QByteArray::fromBase64(top.value("data").toString().toLatin1());
		QCOMPARE(cipher.size() % 528, 0);
		QByteArray plain;
		QVERIFY(Pexi::dataDecryption(cipher, plain, quint32(top.value("size").toInt()), key, iv));
		const QJsonObject record = QJsonDocument::fromJson(plain).array().at(0).toObject();
		QCOMPARE(record.keys(), (QStringList { "activeTime", "lastManualLoginTime", "loginType", "password",
			"passwrodSavedDuration", "username" }));
		QCOMPARE(record.value("passwrodSavedDuration").toDouble(), double(AccountManager::kOneWeek));
	}

	void autoLogin_data() {
		QTest::addColumn<QString>("type");
		QTest::addColumn<QString>("password");
		QTest::addColumn<qint64>("duration");
		QTest::addColumn<qint64>("elapsed");
		QTest::addColumn<bool>("allowed");
		QTest::newRow("a week minus 1 ms") << kSaslMechanismSignaturePwd << "pw" << AccountManager::kOneWeek
			<< 7 * kDay - 1 << true;
		QTest::newRow("exactly a week") << kSaslMechanismSignaturePwd << "pw" << AccountManager::kOneWeek << 7 * kDay << true;
		QTest::newRow("a week plus 1 ms") << kSaslMechanismSignaturePwd << "pw" << AccountManager::kOneWeek
			<< 7 * kDay + 1 << false;
		QTest::newRow("manual login in the future") << kSaslMechanismSignaturePwd << "pw" << AccountManager::kForever
			<< qint64(-5) << false;
		QTest::newRow("never keep") << kSaslMechanismSignaturePwd << "pw" << AccountManager::kNeverKeep << qint64(1) << false;
		QTest::newRow("no password") << kSaslMechanismSignaturePwd << "" << AccountManager::kForever << qint64(1) << false;
		QTest::newRow("token login") << kSaslMechanismDesktop << "" << AccountManager::kNeverKeep << 400 * kDay << true;
		QTest::newRow("unknown kind") << "PLAIN" << "pw" << AccountManager::kForever << qint64(1) << false;
	}
	void autoLogin() {
		QFETCH(QString, type);
		QFETCH(QString, password);
		QFETCH(qint64, duration);
		QFETCH(qint64, elapsed);
		QFETCH(bool, allowed);
		auto manager = make();
		manager->touchManualLogin("u1");
		manager->setLoginType("u1", type);
		manager->setPassword("u1", password);
		manager->setPasswordSavedDuration("u1", duration);
		_now += elapsed;
		QCOMPARE(manager->canAutoLogin("u1"), allowed);
		// The first change asked for a new key in the background: written once it is there.
		QVERIFY(manager->flush(10000));
		QCOMPARE(make()->canAutoLogin("u1"), allowed);
	}

	// Ten accounts are kept, the most recently active; the one just touched and the last user too.
	void trim() {
		auto manager = make();
		for (int i = 1; i <= 12; ++i) {
			const QString name = "u" + QString::number(i);
			_now += 1000;
			manager->touchManualLogin(name);
			manager->setActiveTime(name);
		}
		QVERIFY(manager->flush(10000));
		auto reread = make();
		QCOMPARE(reread->recentUsernames(), (QStringList { "u12", "u11", "u10", "u9", "u8" }));
		reread->setLoginType("u2", kSaslMechanismDesktop);
		QVERIFY(!reread->canAutoLogin("u2"));
		reread->setLoginType("u3", kSaslMechanismDesktop);
		QVERIFY(reread->canAutoLogin("u3"));

		// Two new accounts that were never active: the last user and the one just logging in stay.
		reread->touchManualLogin("u13");
		reread->setLoginType("u13", kSaslMechanismDesktop);
		reread->setLastUsername("u13");
		reread->touchManualLogin("u14");
		reread->setLoginType("u14", kSaslMechanismDesktop);
		auto third = make();
		for (const QString &name : { "u13", "u14", "u3" }) {
			QVERIFY2(third->canAutoLogin(name), qPrintable(name));
		}
		QCOMPARE(third->recentUsernames(), (QStringList { "u12", "u11", "u10", "u9", "u8" }));
	}

	// A file that cannot be read is kept aside before the first write replaces it.
	void unreadableFiles() {
		const QString path = AccountManager::filePathFor(_dir->path());
		QVERIFY(writeAll(path, "{\"data\":\"AAAA\",\"size\":40,\"ver\":1,\"tmpl\":\"u5\"}"));
		{
			auto manager = make();
			QCOMPARE(manager->lastUsername(), QString("u5"));
			QVERIFY(manager->recentUsernames().isEmpty());
			QCOMPARE(readAll(path + ".unreadable"), QByteArray());
			manager->touchManualLogin("u6");
		}
		QCOMPARE(readAll(path + ".unreadable"), QByteArray("{\"data\":\"AAAA\",\"size\":40,\"ver\":1,\"tmpl\":\"u5\"}"));
		QCOMPARE(make()->recentUsernames(), QStringList { "u6" });

		// The key gone from the Secret Service: the records are kept aside, a new key is made.
		const QByteArray written = readAll(path);
		QVERIFY(Xmpp::SecretKeyStore::forgetDataKey(kPurpose, QFileInfo(path).fileName()));
		{
			auto manager = make();
			QVERIFY(manager->recentUsernames().isEmpty());
			manager->touchManualLogin("u8");
		}
		QCOMPARE(readAll(path + ".unreadable1"), written);
		QCOMPARE(make()->recentUsernames(), QStringList { "u8" });
	}

	void olderForm() {
		const QString path = AccountManager::filePathFor(_dir->path());
		QByteArray key, iv;
		QCOMPARE(Xmpp::SecretKeyStore::dataKey(kPurpose, QFileInfo(path).fileName(), true, key, iv),
			Xmpp::SecretKeyStore::Result::Created);
		const QByteArray plain = "[{\"username\":\"u4\",\"timestamp\":1600000000000},{\"username\":\"u5\",\"timestamp\":0}]";
		QByteArray cipher;
		QVERIFY(Pexi::dataEncryption(plain, cipher, key, iv));
		QVERIFY(writeAll(path, "{\"data\":\"" + cipher.toBase64() + "\",\"size\":" + QByteArray::number(plain.size())
			+ ",\"tmpl\":\"u4\"}"));
		auto manager = make();
		QCOMPARE(manager->recentUsernames().size(), 2);
		QVERIFY(manager->lastUsername().isEmpty()); // the map of this folder holds no login
		manager->setLoginType("u4", kSaslMechanismDesktop);
		auto reread = make();
		QCOMPARE(reread->loginType("u4"), kSaslMechanismDesktop);
		// Older records give their time as the manual login time; none given reads as now.
		reread->setLoginType("u5", kSaslMechanismSignaturePwd);
		reread->setPassword("u5", "pw");
		reread->setPasswordSavedDuration("u5", AccountManager::kOneWeek);
		_now += 1;
		QVERIFY(reread->canAutoLogin("u5"));
		reread->setLoginType("u4", kSaslMechanismSignaturePwd);
		reread->setPassword("u4", "pw");
		reread->setPasswordSavedDuration("u4", AccountManager::kForever);
		QVERIFY(reread->canAutoLogin("u4"));
		reread->setPasswordSavedDuration("u4", _now - 1600000000000LL - 1);
		QVERIFY(!reread->canAutoLogin("u4"));
	}

	void sizeZero() {
		const QString path = AccountManager::filePathFor(_dir->path());
		QVERIFY(writeAll(path, "{\"data\":\"AAAA\",\"size\":0,\"ver\":1,\"tmpl\":\"u5\"}"));
		auto manager = make();
		QVERIFY(manager->lastUsername().isEmpty());
		QVERIFY(manager->recentUsernames().isEmpty());
	}
#else
	// Without a Secret Service: no password is kept and the file on disk never changes.
	void withoutSecretService() {
		const QString path = AccountManager::filePathFor(_dir->path());
		const QByteArray existing = "{\"data\":\"QUJD\",\"size\":3,\"ver\":1,\"tmpl\":\"u5\"}";
		QVERIFY(writeAll(path, existing));
		auto manager = make();
		QVERIFY(!manager->keepsPasswords());
		QCOMPARE(manager->lastUsername(), QString("u5"));
		manager->touchManualLogin("u6");
		manager->setLoginType("u6", kSaslMechanismSignaturePwd);
		manager->setPassword("u6", "pw");
		manager->setPasswordSavedDuration("u6", AccountManager::kForever);
		manager->setLastUsername("u6");
		_now += 1;
		QVERIFY(manager->password("u6").isEmpty());
		QVERIFY(!manager->canAutoLogin("u6"));
		manager->setLoginType("u6", kSaslMechanismDesktop);
		QVERIFY(manager->canAutoLogin("u6")); // within this run
		QCOMPARE(readAll(path), existing);
		QVERIFY(!QFile::exists(path + ".unreadable"));
		// The reason is logged: the service's answer, or the module that is not there.
		const QString reason = PEXI_WITH_SECRET_MODULE
			? QStringLiteral(".+")
			: QRegularExpression::escape(QCoreApplication::applicationDirPath() + "/pexichat-secret.so is missing");
		QByteArray key, iv;
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression("secret service lookup failed: " + reason + "$"));
		QCOMPARE(Xmpp::SecretKeyStore::dataKey(kPurpose, "x", true, key, iv), Xmpp::SecretKeyStore::Result::Unavailable);
		QVERIFY(key.isEmpty() && iv.isEmpty());
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression("secret service clear failed: " + reason + "$"));
		QVERIFY(!Xmpp::SecretKeyStore::forgetDataKey(kPurpose, "x"));
	}
#endif

	void cleanupTestCase() {
		_keyring.stop();
		_bus.stop();
	}

private:
	std::unique_ptr<AccountManager> make() {
		return std::make_unique<AccountManager>(_dir->path(), [this] { return _now; });
	}
	static QString installation(const AccountManager &manager) {
		return QFileInfo(manager.filePath()).fileName();
	}

	TestSupport::TempDir _busDir;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	QString _address;
	std::unique_ptr<TestSupport::TempDir> _dir;
	qint64 _now = 0;
};

QTEST_GUILESS_MAIN(AccountRecordsTest)
#include "tst_accountrecords.moc"
