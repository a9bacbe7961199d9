/*
 * Checks the upgrade step that turns an account's two databases, the info one and the "message"
 * one, from old folders with plain values into new folders with encrypted values. init() gives
 * each test a fresh temporary working folder; the tests lay out databases through raw LevelDB
 * handles, run DB::upgradeDB or DBUpgradeThread, and read the result back raw. LevelDB lets one
 * opener at a time hold a database, so a raw handle has to be closed before the upgrade runs,
 * which is what the inner scopes are for.
 */
#include "dbupgrade.h"
#include "localdb.h"
#include "storagetestutil.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace Local;

namespace {

const QString kJid = QStringLiteral("u1@example.test");

// The account key travels under the name "headKey". DBUpgradeThread gets the account name from the
// same map, as "dbName", while upgradeDB takes it as an argument.
QMap<QString, QVariant> keyParams(const QByteArray &key) {
	QMap<QString, QVariant> params;
	params.insert("headKey", key);
	return params;
}

} // namespace

class DbUpgradeTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;

	// init() does not create this folder, and noDataFolderDoesNothing depends on that.
	QString zdata() const { return _dir->path() + "/zdata/"; }
	// The path ends in a slash, so a file name such as "CURRENT" can be appended directly.
	QString oldPath(const QString &name) const { return zdata() + DB::oldFolderName(name) + '/'; }
	QString newPath(const QString &name) const { return zdata() + DB::folderName(name) + '/'; }

	// A first-version database: plain QVariant streams under the old folder name.
	void makeOld(const QString &name, const QMap<QString, QVariant> &values) {
		// A failed QVERIFY returns from this helper only: the test is marked failed, but its
		// caller runs on.
		QVERIFY(QDir().mkpath(oldPath(name)));
		auto raw = StorageTest::openRaw(oldPath(name), true);
		QVERIFY(raw);
		for (auto i = values.cbegin(); i != values.cend(); ++i) {
			raw->Put(leveldb::WriteOptions(), i.key().toStdString(), DB::serializeValue(i.value()).toStdString());
		}
	}

private slots:
	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		StorageTest::useWorkingDir(_dir->path());
	}

	void cleanup() {
		// The database is closed first, so that none of its files is open when the folder is
		// deleted.
		DB::closeDB();
		_dir.reset();
	}

	void noDataFolderDoesNothing() {
		DB::upgradeDB(kJid, keyParams(StorageTest::testKey()));
		QVERIFY(!QFileInfo::exists(zdata()));
	}

	void neitherFolderConvertsNothing() {
		QVERIFY(QDir().mkpath(zdata()));
		DB::upgradeDB(kJid, keyParams(StorageTest::testKey()));
		QVERIFY(!QFileInfo::exists(newPath(kJid)));
		QVERIFY(!QFileInfo::exists(newPath(kJid + "message")));
	}

	void oldDatabasesAreConverted() {
		const QMap<QString, QVariant> info{ { "user:u2:name", QString("Bob") }, { "contacts", QStringList{ "u2" } } };
		const QMap<QString, QVariant> messages{ { "message:m1:content", QString("hi") } };
		makeOld(kJid, info);
		makeOld(kJid + "message", messages);

		auto params = keyParams(StorageTest::testKey());
		params.insert("dbName", kJid);
		DBUpgradeThread thread(params);
		// The spy is connected before start(), so the signal cannot be missed. It records in the
		// emitting thread, so the count is complete after wait() without an event loop.
		QSignalSpy finished(&thread, &DBUpgradeThread::UpgradeFinish);
		thread.start();
		QVERIFY(thread.wait(20000));
		QCOMPARE(finished.count(), 1);

		QVERIFY(!QFileInfo::exists(oldPath(kJid)));
		QVERIFY(!QFileInfo::exists(oldPath(kJid + "message")));
		for (const QString &name : { kJid, kJid + "message" }) {
			const auto raw = StorageTest::dumpRaw(newPath(name));
			// The marker stands in a new database while the copy runs; its absence means the copy
			// was completed.
			QVERIFY(raw.count("upgrade:sync:flag") == 0);
			QCOMPARE(QByteArray::fromStdString(raw.at("pexi:db:version")), DB::appVersionText());
		}
		// Every value decrypts with the account key to the old plain bytes.
		const auto raw = StorageTest::dumpRaw(newPath(kJid));
		QByteArray plain;
		QVERIFY(DB::decryptValue(QByteArray::fromStdString(raw.at("user:u2:name")), StorageTest::testKey(), plain));
		QCOMPARE(plain, DB::serializeValue(QString("Bob")));

		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QCOMPARE(DB::getInfoValue("contacts").toStringList(), QStringList{ "u2" });
		QCOMPARE(DB::getMessageValue("message:m1:content").toString(), QString("hi"));
	}

	// A copy interrupted before its marker was removed is dropped and made again from the old one.
	void interruptedCopyIsRedone() {
		makeOld(kJid, { { "k", 1 } });
		{
			QVERIFY(QDir().mkpath(newPath(kJid)));
			auto raw = StorageTest::openRaw(newPath(kJid), true);
			// With the marker still present, "half" stands for a partial copy. The old database
			// has no such record, so it would survive only if the copy were continued instead of
			// started over.
			raw->Put(leveldb::WriteOptions(), "upgrade:sync:flag", "upgrade:sync:flag");
			raw->Put(leveldb::WriteOptions(), "half", "written");
		}
		DB::upgradeDB(kJid, keyParams(StorageTest::testKey()));
		const auto raw = StorageTest::dumpRaw(newPath(kJid));
		QVERIFY(raw.count("half") == 0);
		QVERIFY(raw.count("upgrade:sync:flag") == 0);
		QVERIFY(raw.count("k") == 1);
		QVERIFY(!QFileInfo::exists(oldPath(kJid)));
	}

	void emptyKeyConvertsNothing() {
		makeOld(kJid, { { "k", 1 } });
		DB::upgradeDB(kJid, keyParams(QByteArray()));
		// LevelDB keeps a CURRENT file in a database folder, so this shows that the database is
		// still there and not just an empty folder.
		QVERIFY(QFileInfo::exists(oldPath(kJid) + "CURRENT"));
		QVERIFY(!QFileInfo::exists(newPath(kJid)));
	}

	// A current database that cannot be opened for a lock (another instance) or a read error is an
	// account's history: it stays, and so does the old one.
	void unopenableCurrentDatabaseIsKept() {
		makeOld(kJid, { { "old", 1 } });
		{
			QVERIFY(QDir().mkpath(newPath(kJid)));
			auto raw = StorageTest::openRaw(newPath(kJid), true);
			raw->Put(leveldb::WriteOptions(), "current", "data");
		}
		{
			// The lock is held for the whole upgrade and released at the end of the scope, because
			// dumpRaw() below has to open the same database.
			StorageTest::LockHolder holder(newPath(kJid));
			QVERIFY(holder.locked());
			DB::upgradeDB(kJid, keyParams(StorageTest::testKey()));
		}
		QCOMPARE(StorageTest::dumpRaw(newPath(kJid)).at("current"), std::string("data"));
		QVERIFY(QFileInfo::exists(oldPath(kJid) + "CURRENT"));
	}

	// A current database without the marker is used as it is, even when an old one exists.
	void currentDatabaseWinsOverOld() {
		makeOld(kJid, { { "old", 1 } });
		{
			QVERIFY(QDir().mkpath(newPath(kJid)));
			auto raw = StorageTest::openRaw(newPath(kJid), true);
			raw->Put(leveldb::WriteOptions(), "current", "data");
		}
		DB::upgradeDB(kJid, keyParams(StorageTest::testKey()));
		const auto raw = StorageTest::dumpRaw(newPath(kJid));
		// A missing "old" record shows that the two databases were not merged either.
		QVERIFY(raw.count("old") == 0);
		QVERIFY(raw.count("current") == 1);
	}
};

QTEST_GUILESS_MAIN(DbUpgradeTest)
#include "tst_dbupgrade.moc"
