/*
 * Qt Test cases that run the local storage code against real files in a fresh working folder.
 * Before each test init() points storage at that folder and loads the settings and the map;
 * cleanup() closes everything again. Tests write through the storage functions, then often call
 * restart(), which drops the in-memory state and loads it again, so that later reads come from
 * disk. Many of them also look into internal::map() and at the files themselves. Image loads,
 * cache files and clearing finish asynchronously, so their results are waited for with
 * QTRY_COMPARE or QTRY_VERIFY.
 */
#include "clearmanager.h"
#include "filecachetask.h"
#include "filelocation.h"
#include "framedtestutil.h"
#include "localdb.h"
#include "localstorage.h"
#include "localstorage_p.h"
#include "picturefixtures.h"
#include "testsupport.h"

#include "core/session_identity.h"
#include "core/settings.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <utime.h>

using namespace Local;

namespace {

using TagCounts = QList<QPair<QString, int>>;

// Keeps the last delivery and counts them, so a test can tell an empty answer (calls is 1, data is
// empty) from one that has not come yet.
struct Receiver : CloudImageReceiver {
	void localLoaded(const StorageImageSaved &image, const QByteArray &format, const QPixmap &pixmap) override {
		calls++;
		type = image.type;
		data = image.data;
		// The parameter hides the member of the same name, so this-> is needed to reach the
		// member.
		this->format = format;
		size = pixmap.size();
	}
	int calls = 0;
	quint32 type = 0;
	QByteArray data, format;
	QSize size;
};

// The sides differ, 3 by 2, so a swapped width and height would show. The image is encoded again
// on each call, and cloudImages() relies on equal bytes from separate calls.
QByteArray pngBytes() {
	QImage image(3, 2, QImage::Format_ARGB32);
	image.fill(Qt::red);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	image.save(&buffer, "PNG");
	return bytes;
}

// WriteOnly truncates, so a second call replaces the content. The QFile closes on return, which
// puts the data in the file before the caller looks at it.
void touch(const QString &path, const QByteArray &data = "x") {
	QFile file(path);
	file.open(QIODevice::WriteOnly);
	file.write(data);
}

} // namespace

// The user's files named by the map: file locations, cached cloud images, drafts, the background,
// recent hashtags, cache files and the clearing of local data.
class LocalFilesTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	// Held by pointer so that init() can make a new folder for each test and cleanup() can drop it
	// last.
	std::unique_ptr<TestSupport::TempDir> _dir;

	// Asked for afresh each time, because the base path is set up again by every restart. File
	// names are appended to it directly, so it ends with a separator.
	QString user() const { return internal::userBasePath(); }

	// Stands in for closing and starting the program. finish() has to come before resetState(), as
	// it writes the map out from the memory that is then reset. A failed QCOMPARE here marks the
	// test as failed but returns only from this helper.
	void restart() {
		Local::finish();
		internal::resetState();
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
	}

private slots:
	// Qt Test calls this before every test function and every data row. The working folder must be
	// set before readSettings() and loadMap(), which work in it.
	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		StorageTest::useWorkingDir(_dir->path());
		internal::resetState();
		readSettings();
		loadMap(QByteArray());
		QVERIFY(!user().isEmpty());
	}

	// Runs after failed tests too, and closes the database even where none was opened. The folder
	// goes last, since finish() may still write to it.
	void cleanup() {
		DB::closeDB();
		Local::finish();
		internal::resetState();
		_dir.reset();
	}

	// "modify" rewrites the file after its location was stored; "kept" tells whether a checked
	// read still returns the location. A changed docx is kept, but the suffix is matched by case,
	// so a changed DOCX is not.
	void fileLocations_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("modify");
		QTest::addColumn<bool>("kept");
		QTest::newRow("pdf unchanged") << "a.pdf" << false << true;
		QTest::newRow("pdf modified") << "a.pdf" << true << false;
		QTest::newRow("docx modified") << "a.docx" << true << true;
		QTest::newRow("DOCX modified") << "a.DOCX" << true << false;
	}

	void fileLocations() {
		QFETCH(QString, name);
		QFETCH(bool, modify);
		QFETCH(bool, kept);
		QVERIFY(DB::initDB("u@x", StorageTest::testKey()));
		const QString path = _dir->path() + "/" + name;
		touch(path);
		const FileLocation location(7, path);
		QCOMPARE(location.size, 1);
		writeFileLocation("k", location);
		if (modify) {
			// The file grows from 1 byte to 14, so it differs in size even if both writes fall
			// within one tick of the file clock.
			touch(path, "longer content");
		}
		// The unchecked read returns the path even for a changed file. It has to come first,
		// because a checked read that finds a mismatch also removes the record.
		QCOMPARE(readFileLocation("k", false).path, path);
		const FileLocation read = readFileLocation("k", true);
		QCOMPARE(read.path.isEmpty(), !kept);
		if (kept) {
			QCOMPARE(read.type, 7u);
			QCOMPARE(read.modified, location.modified);
		} else {
			QVERIFY(readFileLocation("k", false).isEmpty()); // the record is gone
		}

		// Storing an empty location leaves no record, which is looked up in the database directly
		// under its prefixed key.
		writeFileLocation("empty", FileLocation());
		QVERIFY(!DB::getInfoValue("localfilekey::empty").isValid());
		// With the file deleted, an unchecked read still returns a kept record, while a location
		// built from the missing path is empty.
		QFile::remove(path);
		QCOMPARE(readFileLocation("k", false).isEmpty(), !kept);
		QVERIFY(FileLocation(1, path).isEmpty());
	}

	void cloudImages() {
		const CloudFileKey key("bucket", "file-id");
		// The last argument allows overwriting: with false an existing entry stays as it is, with
		// true its file is written again.
		writeCloudImage(key, StorageImageSaved(0, pngBytes()), false);
		QVERIFY(hasCloudImage(key));
		const LocalFileKey fileKey = internal::map().cloudImages.value(key).key;
		const QString path = user() + fileNameForKey(fileKey) + "0";
		const QByteArray first = StorageTest::readAll(path);
		// The total counts the encrypted file as it lies on disk, not the image bytes passed in.
		QCOMPARE(qint64(internal::map().cloudImagesSize), QFileInfo(path).size());
		writeCloudImage(key, StorageImageSaved(0, "other"), false);
		QCOMPARE(StorageTest::readAll(path), first);
		// Rewritten with fresh padding and so a fresh message key. This record pads by a single
		// random byte, which repeats one time in 256: one of four rewrites must differ.
		auto rewritten = false;
		// All four rewrites matching the first file by chance has odds of 1 in 256 to the fourth
		// power, about one in four billion.
		for (auto i = 0; i != 4 && !rewritten; ++i) {
			writeCloudImage(key, StorageImageSaved(0, pngBytes()), true);
			rewritten = (StorageTest::readAll(path) != first);
		}
		QVERIFY(rewritten);
		QCOMPARE(internal::map().cloudImages.size(), 1);

		Receiver receiver;
		// A known key gives a non-null result at once and the image later through the receiver; an
		// unknown key gives null.
		QVERIFY(startCloudImageLoad(key, &receiver) != nullptr);
		QTRY_COMPARE(receiver.calls, 1);
		QCOMPARE(receiver.type, 0u);
		QCOMPARE(receiver.data, pngBytes());
		QCOMPARE(receiver.format, QByteArray("png"));
		QCOMPARE(receiver.size, QSize(3, 2));
		QVERIFY(startCloudImageLoad(CloudFileKey("none", "none"), &receiver) == nullptr);

		// A file that no longer decrypts (the local key was renewed) is dropped with its entry.
		LocalAuthKey renewed;
		// Only the key in memory changes, so the file on disk stays encrypted with the former one
		// and its decryption fails.
		deriveLocalKey("renewed", QByteArray(32, 'r'), renewed);
		internal::map().storageKey = renewed;
		Receiver second;
		startCloudImageLoad(key, &second);
		// The receiver is called on failure as well, with the unknown type and no data, so a
		// caller is not left waiting. This was the only image, so the total falls back to 0.
		QTRY_COMPARE(second.calls, 1);
		QCOMPARE(second.type, kStorageUnknownType);
		QVERIFY(second.data.isEmpty());
		QVERIFY(!hasCloudImage(key));
		QVERIFY(!QFileInfo::exists(path));
		QCOMPARE(internal::map().cloudImagesSize, qint64(0));
	}

	// Cached pictures are decoded by the image reader on the worker: a JPEG comes back upright.
	void cachedPictureUpright() {
		const CloudFileKey key("bucket", "turned");
		// EXIF orientation 6 asks for a quarter turn, so a stored 8 by 4 picture must arrive as 4
		// by 8.
		writeCloudImage(key, StorageImageSaved(0, PictureTest::jpegWithOrientation(PictureTest::quarters(8, 4), 6)), false);
		Receiver receiver;
		QVERIFY(startCloudImageLoad(key, &receiver) != nullptr);
		QTRY_COMPARE(receiver.calls, 1);
		QCOMPARE(receiver.format, QByteArray("jpeg"));
		QCOMPARE(receiver.size, QSize(4, 8));
	}

	// The storage key is unchanged here, so the file decrypts well and the mismatch must be
	// noticed in another way. The receiver then gets empty data and the entry for b is removed.
	void reusedCloudImageKeyIsDropped() {
		const CloudFileKey a("b", "a"), b("b", "b");
		writeCloudImage(a, StorageImageSaved(0, "aaa"));
		// The index points b at a's file.
		internal::map().cloudImages.insert(b, internal::map().cloudImages.value(a));
		Receiver receiver;
		startCloudImageLoad(b, &receiver);
		QTRY_COMPARE(receiver.calls, 1);
		QVERIFY(receiver.data.isEmpty());
		QVERIFY(!hasCloudImage(b));
	}

	void drafts() {
		writeDraft("peer", DraftRecord{ QString(), "unsent text", true });
		restart();
		const DraftRecord read = readDraft("peer");
		QCOMPARE(read.text, QString("unsent text"));
		QVERIFY(read.flag);
		QVERIFY(readDraft("peer").isEmpty()); // once per map load

		// Reading the draft left its map entry in place. The key is taken now because writing an
		// empty draft removes the entry, and both suffixes are checked since the record may lie
		// under either.
		const LocalFileKey key = internal::map().drafts.value("peer");
		writeDraft("peer", DraftRecord());
		QVERIFY(!internal::map().drafts.contains("peer"));
		QVERIFY(!QFileInfo::exists(user() + fileNameForKey(key) + "0"));
		QVERIFY(!QFileInfo::exists(user() + fileNameForKey(key) + "1"));
		restart();
		QVERIFY(readDraft("peer").isEmpty());
	}

	void oldDraftFile() {
		// The extra text and the flag are set to non-default values, so finding them empty and
		// false later shows that they were not carried over from this write.
		writeDraft("peer", DraftRecord{ "extra", "text", true });
		const LocalFileKey key = internal::map().drafts.value("peer");
		// Rewrite it as a writer of version 7020 did: peer and text only.
		EncryptedDescriptor data(64);
		data.stream << QString("peer") << QString("text");
		{
			// The block ends the writer's life before the file is looked for and its version is
			// changed.
			FramedFileWriter file(key, UserFolder | SafeCopies);
			file.writeEncryptedRecord(data, internal::map().storageKey);
		}
		const QString path = QFileInfo::exists(user() + fileNameForKey(key) + "0")
			? user() + fileNameForKey(key) + "0" : user() + fileNameForKey(key) + "1";
		StorageTest::setFramedVersion(path, 7020);
		restart();
		const DraftRecord read = readDraft("peer");
		QCOMPARE(read.text, QString("text"));
		QVERIFY(read.extraText.isEmpty());
		QVERIFY(!read.flag);
	}

	// A cursor with all fields zero is the same as none: writing it removes the entry, and a peer
	// without an entry reads as position 0.
	void draftCursors() {
		writeDraftCursor("peer", DraftCursor{ 5, 5, 0 });
		QVERIFY(hasDraftCursor("peer"));
		restart();
		QCOMPARE(readDraftCursor("peer").position, 5);
		QCOMPARE(readDraftCursor("other").position, 0);
		writeDraftCursor("peer", DraftCursor{});
		QVERIFY(!hasDraftCursor("peer"));
		restart();
		QVERIFY(readDraftCursor("peer").isZero());
	}

	// "version" is the one set in the file, "shown" the id reported on reading, "tile" the tiling
	// flag afterwards, which starts as true. Id 0 from a file of version 8004 turns into 21 and
	// switches tiling off; id 21 from such a file, or id 0 from a current one, changes nothing.
	void backgrounds_data() {
		QTest::addColumn<qint32>("id");
		QTest::addColumn<qint32>("version");
		QTest::addColumn<qint32>("shown");
		QTest::addColumn<bool>("tile");
		QTest::newRow("21, old file") << 21 << 8004 << 21 << true;
		QTest::newRow("0, old file") << 0 << 8004 << 21 << false;
		QTest::newRow("0, current file") << 0 << 20218 << 0 << true;
	}

	void backgrounds() {
		QFETCH(qint32, id);
		QFETCH(qint32, version);
		QFETCH(qint32, shown);
		QFETCH(bool, tile);
		writeBackground(id, QImage());
		const LocalFileKey key = internal::map().backgroundKey;
		QVERIFY(key);
		if (version != 20218) {
			for (const QString suffix : { "0", "1" }) {
				const QString path = user() + fileNameForKey(key) + suffix;
				if (!QFileInfo::exists(path)) continue;
				StorageTest::setFramedVersion(path, version);
			}
		}
		restart();
		// Set after restart() and before the read, so a false at the end comes from
		// readBackground().
		cSetTileBackground(true);
		QList<qint32> applied;
		// The ids are compared without running the event loop, so the signal must arrive during
		// readBackground() itself. The handler refers to locals, hence the disconnect.
		const auto followed = QObject::connect(events(), &Events::backgroundRead, [&](qint32 id, const QImage &image) { applied.append(id); QVERIFY(image.isNull()); });
		QVERIFY(readBackground());
		QVERIFY(!readBackground()); // once per process
		QObject::disconnect(followed);
		QCOMPARE(applied, QList<qint32>{ shown });
		QCOMPARE(cTileBackground(), tile);
	}

	void customBackground() {
		QImage image(4, 4, QImage::Format_RGB32);
		image.fill(Qt::blue);
		writeBackground(105, image);
		restart();
		QImage read;
		const auto followed = QObject::connect(events(), &Events::backgroundRead, [&](qint32 id, const QImage &image) { QCOMPARE(id, 105); read = image; });
		QVERIFY(readBackground());
		QObject::disconnect(followed);
		QCOMPARE(read.size(), QSize(4, 4));
		// pixel() gives a colour value whatever the image format, so the image may come back in
		// another format than it was written in.
		QCOMPARE(read.pixel(1, 1), image.pixel(1, 1));
	}

	void hashtags() {
		// An empty tag is dropped on the way to disk and back, and the spaces around "topic" are
		// trimmed while its count of 3 stays.
		cSetRecentWriteHashtags(RecentHashtagPack{ qMakePair(QString(), ushort(1)) });
		cSetRecentSearchHashtags(RecentHashtagPack{ qMakePair(QString("  topic  "), ushort(3)) });
		internal::map().hashtagsRead = true;
		writeRecentHashtags();
		QVERIFY(internal::map().recentHashtagsKey);
		restart();
		// Put in memory only, to show that reading replaces the list even when the stored one is
		// empty.
		cSetRecentWriteHashtags(RecentHashtagPack{ qMakePair(QString("stale"), ushort(1)) });
		readRecentHashtags();
		QVERIFY(cRefRecentWriteHashtags().isEmpty());
		QCOMPARE(cRefRecentSearchHashtags(), (RecentHashtagPack{ qMakePair(QString("topic"), ushort(3)) }));

		const LocalFileKey key = internal::map().recentHashtagsKey;
		cSetRecentWriteHashtags(RecentHashtagPack());
		cSetRecentSearchHashtags(RecentHashtagPack());
		// With both lists empty the record is removed, not written empty: the key becomes 0 and
		// neither copy of the file remains.
		writeRecentHashtags();
		QCOMPARE(internal::map().recentHashtagsKey, LocalFileKey(0));
		QVERIFY(!QFileInfo::exists(user() + fileNameForKey(key) + "0"));
		QVERIFY(!QFileInfo::exists(user() + fileNameForKey(key) + "1"));
	}

	// Most used first; a tag used as often as the one before it, or a new one, goes ahead of it;
	// 64 tags at most, the least used going first; past 16384 uses every count above 1 halves.
	void recentHashtags_data() {
		QTest::addColumn<TagCounts>("before");
		QTest::addColumn<QStringList>("used");
		QTest::addColumn<TagCounts>("after");
		using Pack = TagCounts;
		QTest::newRow("first tag") << Pack() << QStringList{ "plan" } << Pack{ { "plan", 1 } };
		QTest::newRow("new tag ahead of those used once")
			<< Pack{ { "a", 3 }, { "b", 1 }, { "c", 1 } } << QStringList{ "d" }
			<< Pack{ { "a", 3 }, { "d", 1 }, { "b", 1 }, { "c", 1 } };
		// c goes from 2 to 3, level with a, and so moves ahead of it.
		QTest::newRow("catching up goes ahead")
			<< Pack{ { "a", 3 }, { "b", 2 }, { "c", 2 } } << QStringList{ "c" }
			<< Pack{ { "c", 3 }, { "a", 3 }, { "b", 2 } };
		QTest::newRow("used again, still behind")
			<< Pack{ { "a", 5 }, { "b", 2 } } << QStringList{ "b" } << Pack{ { "a", 5 }, { "b", 3 } };
		// a reaches 16385, which triggers the halving: 16385 becomes 8192 and 9 becomes 4, both
		// rounded down, while 1 stays 1 and does not drop to 0.
		QTest::newRow("halved past 16384")
			<< Pack{ { "a", 16384 }, { "b", 9 }, { "c", 1 } } << QStringList{ "a" }
			<< Pack{ { "a", 8192 }, { "b", 4 }, { "c", 1 } };
		QTest::newRow("the same text, another case") << Pack{ { "Plan", 1 } } << QStringList{ "plan" }
			<< Pack{ { "plan", 1 }, { "Plan", 1 } };
		Pack full;
		// Counts run from 64 for t0 down to 1 for t63. The new tag pushes out t63 and, with a
		// count of 1, stands behind t62, which has 2.
		for (auto i = 0; i != 64; ++i) {
			full.append({ QStringLiteral("t%1").arg(i), 64 - i });
		}
		auto added = full.mid(0, 63);
		added.append({ "new", 1 });
		QTest::newRow("64 kept, the least used goes") << full << QStringList{ "new" } << added;
	}
	void recentHashtags() {
		QFETCH(TagCounts, before);
		QFETCH(QStringList, used);
		QFETCH(TagCounts, after);
		RecentHashtagPack list;
		for (const auto &[tag, count] : before) {
			list.append(qMakePair(tag, ushort(count)));
		}
		for (const auto &tag : used) {
			countRecentHashtag(list, tag);
		}
		TagCounts result;
		for (const auto &[tag, count] : list) {
			result.append({ tag, int(count) });
		}
		QCOMPARE(result, after);
	}

	void cacheFiles() {
		TaskQueue queue(nullptr, 0);
		QStringList names;
		qint64 size = -1;
		const QByteArray bytes("cached bytes");
		queue.addTask(new FileCacheTask(bytes, [&](QString path, QString name, qint64 fileSize) {
			names.append(name);
			size = fileSize;
			QCOMPARE(StorageTest::readAll(path), bytes);
			// The mask covers Qt's group and other permission bits, so the cached file may be open
			// to its owner alone.
			QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
		}));
		QTRY_COMPARE(names.size(), 1);
		QCOMPARE(size, qint64(bytes.size()));
		QVERIFY(QFileInfo::exists(user() + names.front()));

		// The same name twice never overwrites: the second gets " (2)".
		const QString base = "samebase";
		QCOMPARE(writeUniqueFile(user(), base, "one"), base);
		QCOMPARE(writeUniqueFile(user(), base, "two"), base + " (2)");
		QCOMPARE(StorageTest::readAll(user() + base), QByteArray("one"));

		bool called = false;
		// An empty list of files still gets its callback, with three empty lists, so the caller
		// can go on.
		queue.addTask(new FilesCacheTask({}, [&](QStringList paths, QStringList names, QList<qint64> sizes) {
			called = paths.isEmpty() && names.isEmpty() && sizes.isEmpty();
		}));
		QTRY_VERIFY(called);

		// Before sign-in the files go to "cache/" below the working folder.
		internal::userBasePath().clear();
		QStringList paths;
		queue.addTask(new FilesCacheTask({ "a", "b" }, [&](QStringList filePaths, QStringList, QList<qint64> sizes) {
			paths = filePaths;
			QCOMPARE(sizes, (QList<qint64>{ 1, 1 }));
		}));
		QTRY_COMPARE(paths.size(), 2);
		QVERIFY(paths.front().startsWith(QDir(_dir->path() + "/cache").absolutePath() + "/"));
		QVERIFY(paths.front() != paths.back());
	}

	void logsCollection() {
		QVERIFY(QDir().mkpath(_dir->path() + "/DebugLogs"));
		// The file is written now, so the first span, a minute either way, takes it in by its file
		// time and not by the date in its name.
		touch(_dir->path() + "/DebugLogs/log_2026_1_1_00_00.txt", "a log line");
		// The closing zeros are literal text, not a format field: 09:05:07 is written as
		// 09:05:07:00.
		const QString format = "yyyy-MM-dd hh:mm:ss:00";
		const QDateTime now = QDateTime::currentDateTime();
		QList<QPair<QString, QString>> uploads;
		Xmpp::setSelf("u1");
		const auto followed = QObject::connect(events(), &Events::logsPacked, [&](const QString &id, const QString &zip) { uploads.append(qMakePair(id, zip)); });
		TaskQueue queue(nullptr, 0);
		queue.addTask(new LogsCollectionTask("c1", now.addSecs(-60).toString(format), now.addSecs(60).toString(format)));
		queue.addTask(new LogsCollectionTask("c2", now.addDays(-9).toString(format), now.addDays(-8).toString(format)));
		QTRY_COMPARE(uploads.size(), 1);
		// An upload that must not happen cannot be waited for, so the second task gets some time
		// and the count is then compared again.
		QTest::qWait(100);
		Xmpp::setSelf(QString());
		QObject::disconnect(followed);
		QCOMPARE(uploads.size(), 1); // nothing in the second span: no upload
		QCOMPARE(uploads.front().first, QString("c1"));
		QVERIFY(uploads.front().second.startsWith("u1_desktop_lnx_"));
		QVERIFY(uploads.front().second.endsWith("logs.zip"));
		QVERIFY(QFileInfo::exists(_dir->path() + "/DebugLogs/" + uploads.front().second));
	}

	void clearEverything() {
		writeDraft("peer", DraftRecord{ QString(), "t", false });
		writeUserSettings();
		Local::finish(); // writes the map
		readSettings();
		QVERIFY(QDir().mkpath(user() + "sub/deeper"));
		QVERIFY(QDir().mkpath(tempDownloadsFolder()));
		touch(tempDownloadsFolder() + "download.bin");
		const QString outside = _dir->path() + "/outside";
		QVERIFY(QDir().mkpath(outside));
		touch(outside + "/keep");
		// A link to a folder outside: clearing must remove the link without following it, which
		// the surviving "keep" file proves later.
		QVERIFY(QFile::link(outside, user() + "link"));

		ClearManager *manager = new ClearManager();
		QSignalSpy succeed(manager, &ClearManager::succeed);
		QVERIFY(manager->queueClearTask(ClearManagerDownloads));
		QVERIFY(manager->queueClearTask(ClearManagerDownloads));
		QVERIFY(manager->queueClearTask(ClearManagerAll));
		QVERIFY(manager->queueClearTask(ClearManagerDownloads)); // after everything: nothing added
		// Clearing everything includes the downloads, so this holds even though the last call
		// added no task.
		QVERIFY(manager->hasQueuedTask(ClearManagerDownloads));
		// The map is emptied as soon as the task is queued, before startClearing() touches the
		// files.
		QVERIFY(internal::map().drafts.isEmpty());
		manager->startClearing();
		// One signal covers the whole run and names ClearManagerAll, not the downloads queued
		// before it.
		QTRY_COMPARE(succeed.count(), 1);
		QCOMPARE(succeed.front().at(0).toInt(), int(ClearManagerAll));
		QCOMPARE(succeed.front().at(1).value<void*>(), static_cast<void*>(manager));
		QVERIFY(!manager->queueClearTask(ClearManagerDownloads)); // ran dry: a new manager is needed
		delete manager;

		// Hidden and System are needed to list leftovers that a plain listing skips, such as dot
		// files and broken links. The map itself may remain under either suffix or both.
		const QStringList left = QDir(user()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
		QVERIFY2(left.toSet() == QSet<QString>{ "map0" } || left.toSet() == QSet<QString>{ "map1" }
			|| left.toSet() == (QSet<QString>{ "map0", "map1" }), qPrintable(left.join(',')));
		QVERIFY(QFileInfo::exists(outside + "/keep"));
		QVERIFY(!QFileInfo::exists(tempDownloadsFolder()));
	}

	// Images queued twice under the same key are both kept (the second under a shifted key), so
	// both files go.
	void clearStoredImages() {
		for (LocalFileKey key : { LocalFileKey(11), LocalFileKey(12) }) {
			touch(user() + fileNameForKey(key) + "0");
		}
		auto manager = std::make_unique<ClearManager>();
		internal::map().storedImages.insert(StorageKey(1, 1), StoredFileEntry{ 11, 5 });
		QVERIFY(manager->queueClearTask(ClearManagerStorage));
		// Queueing takes the entries out of the map, which lets the same storage key be inserted
		// again for file 12. If the manager then replaced its first entry, file 11 would be left
		// on disk.
		QVERIFY(internal::map().storedImages.isEmpty());
		internal::map().storedImages.insert(StorageKey(1, 1), StoredFileEntry{ 12, 5 });
		QVERIFY(manager->queueClearTask(ClearManagerStorage));
		QVERIFY(manager->hasQueuedTask(ClearManagerStorage));
		// Unlike ClearManagerAll, a storage task does not count as covering the downloads.
		QVERIFY(!manager->hasQueuedTask(ClearManagerDownloads));
		QSignalSpy succeed(manager.get(), &ClearManager::succeed);
		manager->startClearing();
		QTRY_COMPARE(succeed.count(), 1);
		QVERIFY(!QFileInfo::exists(user() + fileNameForKey(11) + "0"));
		QVERIFY(!QFileInfo::exists(user() + fileNameForKey(12) + "0"));
	}
};

// Provides main() with the application object that pixmaps and the event loop need. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LocalFilesTest)
#include "tst_localfiles.moc"
