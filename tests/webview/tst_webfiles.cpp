// The download records the main program keeps for the web-view program: their JSON forms, the
// LevelDB store under the working folder, and real downloads from the loopback server through the
// plain-file records (finished, failed and started again, removed while running, across a restart).
#include "app/webbroswer/webfileitem.h"
#include "app/webbroswer/webfilemanager.h"

#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/settings.h"
#include "model/appregistry.h"
#include "model/structs.h"

#include "cloudtestsupport.h"

#include "localstorage.h"
#include "localstorage_p.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <leveldb/db.h>

using namespace CloudTest;

namespace {

// A text that doesn't parse, or whose top level is no array, comes back as an empty array. Tests
// that expect an empty history therefore compare the answer's bytes with "[]" instead of a size of
// 0.
QJsonArray array(const QByteArray &json) {
	return QJsonDocument::fromJson(json).array();
}

// Goes through the manager's JSON answer instead of its cache, so the tests see a record as the
// list presents it.
QJsonObject listed(WebFileManager *manager, const QString &key) {
	for (const auto &value : array(manager->getFileList(0, 1000))) {
		if (value.toObject().value("key").toString() == key) {
			return value.toObject();
		}
	}
	// An empty object stands for a key that isn't listed.
	return QJsonObject();
}

// -1 means the key isn't listed, which keeps it apart from 0, a record whose download hasn't
// begun. In the tests below 1 is running, 2 finished and 3 failed.
int status(WebFileManager *manager, const QString &key) {
	const auto record = listed(manager, key);
	return record.isEmpty() ? -1 : record.value("status").toInt();
}

// The raw store, opened while no manager holds it.
class RawStore {
public:
	// Default options don't create a missing database, and LevelDB lets one holder at a time open
	// a folder. In both cases the open fails, the pointer stays null and isOpen() answers false.
	explicit RawStore(const QString &path) {
		leveldb::DB *db = nullptr;
		leveldb::DB::Open(leveldb::Options(), path.toStdString(), &db);
		_db.reset(db);
	}
	bool isOpen() const { return _db != nullptr; }
	QVariant value(const QString &key) {
		std::string bytes;
		if (!_db->Get(leveldb::ReadOptions(), key.toStdString(), &bytes).ok()) {
			// An invalid variant marks a missing key; it converts to an empty list or an empty
			// byte array.
			return QVariant();
		}
		auto data = QByteArray::fromStdString(bytes);
		QDataStream stream(&data, QIODevice::ReadOnly);
		// The version has to be set before the first read: a stream otherwise starts with the
		// default of the Qt it is built with, whose layout for a value may differ.
		stream.setVersion(QDataStream::Qt_5_6);
		QVariant result;
		stream >> result;
		return result;
	}
	// The bytes without decoding, for comparing the stored form exactly. A missing key gives an
	// empty array, as the status isn't looked at.
	QByteArray rawBytes(const QString &key) {
		std::string bytes;
		_db->Get(leveldb::ReadOptions(), key.toStdString(), &bytes);
		return QByteArray::fromStdString(bytes);
	}
	void remove(const QString &key) { _db->Delete(leveldb::WriteOptions(), key.toStdString()); }
	void put(const QString &key, const QVariant &value) {
		QByteArray data;
		QDataStream stream(&data, QIODevice::WriteOnly);
		stream.setVersion(QDataStream::Qt_5_6);
		stream << value;
		_db->Put(leveldb::WriteOptions(), key.toStdString(), data.toStdString());
	}

private:
	// Destroying the object closes the database and frees its lock, so a RawStore must go out of
	// scope before a manager opens the same folder.
	std::unique_ptr<leveldb::DB> _db;
};

} // namespace

// The server lives for the whole run, while the working folder, the settings and the manager are
// set up again around each test function and data row.
class WebFilesTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	Server _server;
	// Made in init() and dropped in cleanup(), so one test's store and saved files can't reach the
	// next.
	std::unique_ptr<TestSupport::TempDir> _work;

	QString url(const QString &path) const { return _server.base() + path; }
	QString target(const QString &name) const { return _work->filePath("saved/" + name); }

	// Asked for anew at each use, so that no test keeps a pointer across resetForTests().
	WebFileManager *manager() { return WebFileManager::instance(); }

	// What the program finds at its next start: no transfers, no cached records.
	void restartProgram() {
		// The working folder stays as it is, so whatever the next manager knows comes from the
		// store. The reset also lets go of the database, which a RawStore needs before it can open
		// it.
		App::clearNormalFileRecords();
		WebFileManager::resetForTests();
	}

private slots:
	void initTestCase() {
		// Qt must know the type by name before a queued signal can carry it or a variant can hold
		// it.
		qRegisterMetaType<CloudFileResult>();
		QVERIFY(_server.start(false));
	}

	void init() {
		_work = std::make_unique<TestSupport::TempDir>();
		// Comes before anything asks for the manager, because the store's path lies below the
		// working folder.
		cSetWorkingDir(_work->path() + "/");
		cSetDownloadPath(_work->filePath("downloads/"));
		cSetAskDownloadPath(false);
		// The folder that target() points into; opening a file for writing doesn't create its
		// parent folders.
		QDir().mkpath(_work->filePath("saved"));
		Local::internal::resetState();
		Local::readSettings();
		Local::loadMap(QByteArray());
		cloudFileManagerInit();
		// Applied for every test, since cleanup() releases the transmitter factory.
		cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } });
	}

	// Runs after a failed test as well. The folder goes last, once the transfers, the manager's
	// database and the local storage that work in it have been let go.
	void cleanup() {
		App::clearNormalFileRecords();
		WebFileManager::resetForTests();
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		Local::finish();
		Local::internal::resetState();
		_work.reset();
	}

	void storedFormsRead_data() {
		QTest::addColumn<QByteArray>("stored");
		QTest::addColumn<QString>("name");
		QTest::addColumn<qint64>("size");
		QTest::addColumn<int>("status");

		const auto json = [](const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
		// The times don't fit a 32-bit int. They are written as doubles, which hold whole numbers
		// exactly up to 2^53.
		QTest::newRow("all members") << json({ { "createTime", 1700000000123. }, { "fileSize", 4096 },
				{ "name", "a.pdf" }, { "savedPath", "/x/a.pdf" }, { "status", 2 }, { "updateTime", 1700000000123. },
				{ "url", "http://h/a.pdf" } })
			<< "a.pdf" << qint64(4096) << 2;
		// A number isn't turned into text, so name 7 reads as empty; 1.5 is no whole number, so
		// the status falls back to 0. The absent size also reads as 0, and the extra member is
		// ignored.
		QTest::newRow("members missing or of another type") << json({ { "name", 7 }, { "status", 1.5 }, { "extra", true } })
			<< QString() << qint64(0) << 0;
		QTest::newRow("not JSON") << QByteArray("garbage") << QString() << qint64(0) << 0;
		// 9 comes back as 9, so code that switches on the status can meet values beyond 0 to 3.
		QTest::newRow("status outside the range is kept") << json({ { "status", 9 }, { "fileSize", 1 } })
			<< QString() << qint64(1) << 9;
	}

	void storedFormsRead() {
		QFETCH(QByteArray, stored);
		QFETCH(QString, name);
		QFETCH(qint64, size);
		QFETCH(int, status);
		WebFileItem item("0123456789abcdef0123456789abcdef");
		// Set to something other than 0 first, so the last check proves that reading resets the
		// offset, even when the stored text is garbage.
		item.setDownloadOffset(77);
		item.fromStoreJson(stored);
		QCOMPARE(item.key(), QStringLiteral("0123456789abcdef0123456789abcdef"));
		QCOMPARE(item.name(), name);
		QCOMPARE(item.fileSize(), size);
		QCOMPARE(item.status(), status);
		QCOMPARE(item.downloadOffset(), qint64(0));
	}

	void answerForms() {
		WebFileItem item("k1");
		QCOMPARE(item.createTime(), item.updateTime());
		item.setName("report.pdf");
		item.setUrl("http://example.invalid/report.pdf");
		QJsonObject list;
		item.toListJson(list);
		// QJsonObject returns its keys sorted, so the expected lists are alphabetical. The
		// comparison is exact: a member added to the form fails here.
		QCOMPARE(list.keys(), QStringList({ "createTime", "downloadOffset", "fileExists", "fileSize", "key", "name",
			"status", "updateTime" }));
		QCOMPARE(list.value("fileExists").toBool(), false);
		// Searches the whole text for the host, so the address would be found under whatever
		// member it appeared.
		QVERIFY(!QJsonDocument(list).toJson().contains("example.invalid"));
		QJsonObject offset;
		item.toOffsetJson(offset);
		QCOMPARE(offset.keys(), QStringList({ "downloadOffset", "fileExists", "fileSize", "key", "status" }));

		// A saved path that names a folder counts as present; a deleted file does not.
		item.setSavedPath(_work->path());
		QVERIFY(item.fileExists());
		item.setSavedPath(_work->filePath("gone.bin"));
		QVERIFY(!item.fileExists());
		// The stored form has no key, offset or fileExists: the key is part of the store's entry
		// name, the offset starts at 0 after reading, and presence is looked up on disk.
		QCOMPARE(QJsonDocument::fromJson(item.toStoreJson()).object().keys(), QStringList({ "createTime", "fileSize",
			"name", "savedPath", "status", "updateTime", "url" }));
	}

	void storeAndOrder() {
		QCOMPARE(manager()->getFileList(0, 1000), QByteArray("[]"));
		QVERIFY(manager()->hasStore());
		// The folder name is fixed. With another name, the histories already stored would no
		// longer be found.
		QCOMPARE(WebFileManager::storePath(), _work->filePath("zdata/a3b5bad3867e6a4c09c063f4947ff7ae"));
		QVERIFY(QDir(WebFileManager::storePath()).exists());

		const auto a = manager()->startDownload(url("/files/a"), "a.txt");
		// Keeps the creation times of the two records apart, so that b is clearly the newer one
		// and belongs first.
		QTest::qWait(2);
		// The same address and name again make a second record with its own key; duplicates aren't
		// merged.
		const auto b = manager()->startDownload(url("/files/a"), "a.txt");
		QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(a).hasMatch());
		QVERIFY(a != b);
		const auto list = array(manager()->getFileList(0, 1000));
		QCOMPARE(list.size(), 2);
		QCOMPARE(list.at(0).toObject().value("key").toString(), b);
		QCOMPARE(list.at(1).toObject().value("key").toString(), a);
		QCOMPARE(array(manager()->getFileList(1, 1)).size(), 1);

		// Offsets: unknown keys left out, a known one once, in the order asked.
		const auto offsets = array(manager()->getDownloadOffset({ "nope", a, b }));
		QCOMPARE(offsets.size(), 2);
		QCOMPARE(offsets.at(0).toObject().value("key").toString(), a);
		QCOMPARE(manager()->getDownloadOffset({ "nope" }), QByteArray("[]"));

		// The stored values are those of the Qt 5.6 data stream.
		restartProgram();
		RawStore raw(WebFileManager::storePath());
		QVERIFY(raw.isOpen());
		QCOMPARE(raw.value("webfile:list").toStringList(), QStringList({ b, a }));
		const auto stored = QJsonDocument::fromJson(raw.value("webfile:item:" + a).toByteArray()).object();
		QCOMPARE(stored.value("name").toString(), QStringLiteral("a.txt"));
		QCOMPARE(stored.value("status").toInt(), 0);
		QByteArray expected;
		{
			QDataStream stream(&expected, QIODevice::WriteOnly);
			stream.setVersion(QDataStream::Qt_5_6);
			stream << QVariant(QStringList({ b, a }));
		}
		// Stricter than the check through value(): a list stored as another type that still
		// converts to strings would pass there, but not here.
		QCOMPARE(raw.rawBytes("webfile:list"), expected);
	}

	// A listed key whose record is gone is dropped, and the list is written without it.
	void missingRecordsLeaveTheList() {
		const auto a = manager()->startDownload(url("/files/a"), "a.txt");
		const auto b = manager()->startDownload(url("/files/b"), "b.txt");
		restartProgram();
		{
			// The inner scope closes the database before the manager opens it again below.
			RawStore raw(WebFileManager::storePath());
			raw.remove("webfile:item:" + b);
		}
		const auto list = array(manager()->getFileList(0, 1000));
		QCOMPARE(list.size(), 1);
		QCOMPARE(list.at(0).toObject().value("key").toString(), a);
		// Without this second restart the check could not tell a list corrected in memory from one
		// written back to the store.
		restartProgram();
		RawStore raw(WebFileManager::storePath());
		QCOMPARE(raw.value("webfile:list").toStringList(), QStringList({ a }));
	}

	void downloadFinishesIntoTheRecord() {
		const auto body = pattern(300 * 1024, 7);
		_server.putFile("report.pdf", body);
		const auto key = manager()->startDownload(url("/files/report.pdf"), "report.pdf");
		manager()->downloadFile(key, target("report.pdf"));
		// The transfer runs on its own after the call, so a small file may already be finished
		// here; waiting (0) or failed (3) would be wrong.
		QVERIFY(status(manager(), key) == 1 || status(manager(), key) == 2);
		QVERIFY(waitFor([&] { return status(manager(), key) == 2; }));
		QCOMPARE(readAll(target("report.pdf")), body);
		auto record = listed(manager(), key);
		// startDownload() was given no size, so this one was learned from the transfer.
		QCOMPARE(record.value("fileSize").toDouble(), double(body.size()));
		QVERIFY(record.value("fileExists").toBool());

		// Across a restart the record stays ready; a deleted file only shows as missing.
		restartProgram();
		// Removed before the new manager is first asked, so the record is read from the store with
		// its file already gone.
		QFile::remove(target("report.pdf"));
		record = listed(manager(), key);
		QCOMPARE(record.value("status").toInt(), 2);
		QVERIFY(!record.value("fileExists").toBool());
		QCOMPARE(record.value("downloadOffset").toDouble(), 0.);
	}

	void failedDownloadStartsAgain() {
		// The server doesn't have this file yet, which is what makes the first download fail.
		const auto key = manager()->startDownload(url("/files/late.bin"), "late.bin");
		manager()->downloadFile(key, target("late.bin"));
		QVERIFY(waitFor([&] { return status(manager(), key) == 3; }, 30000));
		QVERIFY(!QFile::exists(target("late.bin")));

		// The failed transfer was let go: starting again makes a new one, which now finds the file.
		const auto body = pattern(64 * 1024, 3);
		_server.putFile("late.bin", body);
		manager()->downloadFile(key, target("late.bin"));
		QVERIFY(waitFor([&] { return status(manager(), key) == 2; }, 30000));
		QCOMPARE(readAll(target("late.bin")), body);
	}

	void removedWhileRunning() {
		_server.putFile("held.bin", pattern(4096, 5));
		// Requests below /hold/ wait until release(), which keeps both transfers running while one
		// is removed. The query gives the second an address of its own.
		const auto kept = manager()->startDownload(url("/hold/held.bin"), "held.bin");
		const auto removed = manager()->startDownload(url("/hold/held.bin?second"), "held2.bin");
		manager()->downloadFile(kept, target("held.bin"));
		manager()->downloadFile(removed, target("held2.bin"));
		QCOMPARE(status(manager(), removed), 1);
		// Running: a second start attaches to the transfer and starts nothing.
		manager()->downloadFile(removed, target("other.bin"));

		manager()->removeHistory(removed);
		QVERIFY(manager()->cachedRecord(removed).isNull());
		QCOMPARE(status(manager(), removed), -1);
		_server.release("held.bin");
		QVERIFY(waitFor([&] { return status(manager(), kept) == 2; }, 30000));
		// The cancelled transfer never turned into a ready record, nor wrote its file.
		QTest::qWait(200);
		QVERIFY(manager()->cachedRecord(removed).isNull());
		QVERIFY(!QFile::exists(target("held2.bin")));
		QVERIFY(!QFile::exists(target("other.bin")));

		// Removing everything leaves the downloaded files on disk.
		manager()->removeAllHistory();
		QCOMPARE(manager()->getFileList(0, 1000), QByteArray("[]"));
		QVERIFY(QFile::exists(target("held.bin")));
		// After a restart the list comes from the store, so this shows that the removal was
		// written there too.
		restartProgram();
		QCOMPARE(manager()->getFileList(0, 1000), QByteArray("[]"));
	}

	void nothingStartsWithoutAPath() {
		const auto key = manager()->startDownload(url("/files/x"), "x.bin");
		manager()->downloadFile(key, QString());
		QCOMPARE(status(manager(), key), 0);
		// Status 0 alone would not rule out a transfer that was created but not yet reported; the
		// null loader does.
		QVERIFY(App::normalFileRecord(key)->loader == nullptr);
	}

	void runningRecordFailsAtTheNextStart() {
		const auto key = manager()->startDownload(url("/hold/never.bin"), "never.bin");
		manager()->downloadFile(key, target("never.bin"));
		QCOMPARE(status(manager(), key), 1);
		restartProgram();
		// The store still says running, but no transfer survives a restart. The record is
		// therefore shown as failed, a state from which downloadFile() can start it again.
		const auto record = listed(manager(), key);
		QCOMPARE(record.value("status").toInt(), 3);
		QCOMPARE(record.value("downloadOffset").toDouble(), 0.);
		// The server outlives this test, so the held request is let go here.
		_server.release("never.bin");
	}

	void unreadableStoreLeavesTheHistoryEmpty() {
		// A file where the store's folder belongs: the manager runs without a store.
		QDir().mkpath(_work->filePath("zdata"));
		// LevelDB can't make its folder where a plain file stands, so the open fails.
		QVERIFY(writeAll(WebFileManager::storePath(), "not a folder"));
		QVERIFY(!manager()->hasStore());
		const auto key = manager()->startDownload(url("/files/a"), "a.txt");
		// The record is held in memory, so the history works until the restart below, which finds
		// nothing to load.
		QCOMPARE(array(manager()->getFileList(0, 1000)).size(), 1);
		restartProgram();
		QCOMPARE(manager()->getFileList(0, 1000), QByteArray("[]"));
		Q_UNUSED(key);
	}
};

QTEST_MAIN(WebFilesTest)
#include "tst_webfiles.moc"
