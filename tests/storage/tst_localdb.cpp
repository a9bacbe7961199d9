#include "localdb.h"
#include "loaderlock.h"
#include "localfs.h"
#include "unmappedtables.h"
#include "core/freed_memory.h"
#include "core/resident_pages.h"
#include "heapuse.h"
#include "storagetestutil.h"
#include "testsupport.h"

#include <leveldb/env.h>

#include <QDataStream>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <optional>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>

using namespace Local;

namespace {

const QString kJid = QStringLiteral("u1@example.test");

} // namespace

class LocalDbTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;

	QString zdata() const { return _dir->path() + "/zdata/"; }
	QString infoPath() const { return zdata() + DB::folderName(kJid); }
	QString messagePath() const { return zdata() + DB::folderName(kJid + "message"); }

	// Reopens the account after changing the raw database with fn.
	template <typename Fn>
	void withRawInfo(Fn fn) {
		DB::closeDB();
		{
			auto raw = StorageTest::openRaw(infoPath());
			QVERIFY(raw);
			fn(raw.get());
		}
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
	}

private slots:
	void init() {
		DB::setTablesQuietMs(200);
		_dir = std::make_unique<TestSupport::TempDir>();
		StorageTest::useWorkingDir(_dir->path());
	}

	void cleanup() {
		DB::closeDB();
		_dir.reset();
	}

	// First of all: the library's background thread is started by the databases' opening, not by
	// the first work scheduled later (a read's compaction on the window's thread, which waited
	// 33-52 ms at a sign-in for the loader's lock behind the sound libraries' load).
	void openingStartsTheBackgroundThread() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("stored", 7));
		QCOMPARE(DB::getInfoValue("stored").toInt(), 7);
		const auto before = LoaderLock::threadStarts.load();
		std::atomic<bool> ran{ false };
		leveldb::Env::Default()->Schedule([](void *flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &ran);
		QTRY_VERIFY(ran.load());
		QCOMPARE(LoaderLock::threadStarts.load() - before, 0);
	}

	// Opened on a thread, the databases are there for whatever comes right after the call: each
	// access waits for the open instead of finding none. The caller hears once, on its thread,
	// after the open; a refused key is told as such, and a caller gone hears nothing.
	void openedInBackgroundBeforeAnyAccess_data() {
		QTest::addColumn<QString>("access");
		QTest::addColumn<bool>("validKey");
		QTest::newRow("write") << "write" << true;
		QTest::newRow("read what is stored") << "read" << true;
		QTest::newRow("open?") << "open" << true;
		QTest::newRow("closed at once") << "close" << true;
		QTest::newRow("key refused") << "open" << false;
	}
	void openedInBackgroundBeforeAnyAccess() {
		QFETCH(QString, access);
		QFETCH(bool, validKey);
		if (access == "read") {
			QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
			QVERIFY(DB::putInfoValue("stored", 7));
			DB::closeDB();
		}
		for (auto round = 0; round != 20; ++round) {
			QObject caller;
			QList<bool> heard;
			auto heardOnThread = true;
			DB::initDBInBackground(kJid, validKey ? StorageTest::testKey() : QByteArray(31, 'k'), &caller,
				[&](bool opened) {
					heard.append(opened);
					heardOnThread = heardOnThread && QThread::currentThread() == caller.thread();
				});
			if (access == "write") {
				QVERIFY(DB::putInfoValue("k", round));
				QCOMPARE(DB::getInfoValue("k").toInt(), round);
			} else if (access == "read") {
				QCOMPARE(DB::getInfoValue("stored").toInt(), 7);
			} else if (access == "open") {
				QCOMPARE(DB::isOpen(), validKey);
			} else if (access == "close") {
				DB::closeDB();
				QVERIFY(!DB::isOpen());
			}
			QVERIFY(heard.isEmpty());
			QTRY_COMPARE(heard, QList<bool>{ validKey });
			QVERIFY(heardOnThread);
			DB::closeDB();
		}
		// A caller gone before the open ends hears nothing.
		auto heard = false;
		{
			QObject caller;
			DB::initDBInBackground(kJid, StorageTest::testKey(), &caller, [&](bool) { heard = true; });
		}
		QVERIFY(DB::isOpen());
		QTest::qWait(50);
		QVERIFY(!heard);
	}

	void folderNames() {
		QCOMPARE(DB::oldFolderName("abc"), QString("09100589C32DF40B"));
		QCOMPARE(DB::folderName("abc"), QString("7C50D7C26079AC0C00"));
	}

	// GB/T 32907 vector: with a zero IV the first CBC block is the plain block cipher.
	void sm4Vector() {
		const QByteArray block = QByteArray::fromHex("0123456789abcdeffedcba9876543210");
		const QByteArray key = block + QByteArray(16, '\0');
		const QByteArray cipher = DB::encryptValue(block, key);
		QCOMPARE(cipher.size(), 32);
		QCOMPARE(cipher.left(16).toHex(), QByteArray("681edf34d206965e86b3e94f536e4246"));
		QByteArray plain;
		QVERIFY(DB::decryptValue(cipher, key, plain));
		QCOMPARE(plain, block);
	}

	void valueCipherPaddingIsStrict_data() {
		QTest::addColumn<QByteArray>("cipher");
		const QByteArray key = StorageTest::testKey();
		QTest::newRow("empty") << QByteArray();
		QTest::newRow("not a block multiple") << DB::encryptValue("abc", key).left(15);
		QByteArray flipped = DB::encryptValue("some stored value", key);
		flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 0x01);
		QTest::newRow("last byte flipped") << flipped;
	}

	void valueCipherPaddingIsStrict() {
		QFETCH(QByteArray, cipher);
		QByteArray plain = "untouched";
		QVERIFY(!DB::decryptValue(cipher, StorageTest::testKey(), plain));
		QCOMPARE(plain, QByteArray("untouched"));
	}

	// A wrong key must never give a value back (a loose padding check lets about one in eight pass).
	void wrongKeyNeverDecrypts() {
		const QByteArray key = StorageTest::testKey(1), other = StorageTest::testKey(2);
		for (int i = 0; i < 300; ++i) {
			const QByteArray value = DB::serializeValue(QVariant(QString("value %1").arg(i)));
			QByteArray plain;
			QVERIFY(!DB::decryptValue(DB::encryptValue(value, key), other, plain));
		}
	}

	// Read marks rewritten round after round over a chat's texts: the database's merges rewrite
	// the marks, not the texts among which each message's other records lie.
	void marksMergeWithoutTheTexts() {
		constexpr int kMessages = 2000;
		constexpr int kRounds = 12;
		const QString text(1500, QChar('t')); // some 3 KB stored
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QStringList ids;
		QRandomGenerator random(120);
		for (int i = 0; i < kMessages; ++i) {
			ids.append(QString::number(random.generate64(), 16));
			for (const char *name : { "content", "with", "timestamp", "type" }) {
				QVERIFY(DB::putMessageValue("message:" + ids.back() + ":" + name, name == QByteArray("content") ? text : ids.back()));
			}
		}
		DB::writeOutWriteTables();
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey())); // the log from here on tells the marks' merges
		for (int round = 0; round < kRounds; ++round) {
			for (const QString &id : qAsConst(ids)) {
				QVERIFY(DB::putMessageValue("message:" + id + ":readState", round));
				QVERIFY(DB::putMessageValue("message:" + id + ":prevUnread", id + QString::number(round)));
				QVERIFY(DB::putMessageValue("message:" + id + ":nextUnread", id + QString::number(round)));
			}
			QCOMPARE(DB::writeOutWriteTables(), 1);
		}
		DB::closeDB(); // after the merges under way
		QFile log(messagePath() + "/LOG");
		QVERIFY(log.open(QIODevice::ReadOnly));
		const QString lines = QString::fromUtf8(log.readAll());
		qint64 merged = 0;
		int merges = 0;
		QRegularExpression compacted(QStringLiteral("Compacted .* => (\\d+) bytes"));
		for (auto it = compacted.globalMatch(lines); it.hasNext(); ++merges) {
			merged += it.next().captured(1).toLongLong();
		}
		const qint64 texts = qint64(kMessages) * text.size() * 2;
		QVERIFY2(merges > 0, qPrintable(lines));
		// Kept among the texts, each merge of marks rewrote them too: 8.9 MB in 3 merges, against 0.8 MB in 2.
		QVERIFY2(merged < texts / 2, qPrintable(QString("%1 merges wrote %2 bytes, the texts hold %3").arg(merges)
			.arg(merged).arg(texts)));
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QCOMPARE(DB::getMessageValue("message:" + ids.at(7) + ":readState").toInt(), kRounds - 1);
		QCOMPARE(DB::getMessageValue("message:" + ids.at(7) + ":content").toString(), text);
	}

	void openWritesVersionOnce() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(QFileInfo(infoPath()).isDir());
		QCOMPARE(QFileInfo(zdata()).permissions() & 0x0077, QFileDevice::Permissions());
		QCOMPARE(QFileInfo(infoPath()).permissions() & 0x0077, QFileDevice::Permissions());
		DB::closeDB();
		for (const QString &path : { infoPath(), messagePath() }) {
			const auto records = StorageTest::dumpRaw(path);
			// A new message database keeps its read marks apart from the start.
			QCOMPARE(records.size(), size_t(path == messagePath() ? 2 : 1));
			QCOMPARE(QByteArray::fromStdString(records.at("pexi:db:version")), DB::appVersionText());
			if (path == messagePath()) {
				QCOMPARE(records.at(DB::kMarksApartKey), std::string("1"));
			}
			auto raw = StorageTest::openRaw(path);
			raw->Put(leveldb::WriteOptions(), "pexi:db:version", "0.0.1");
		}
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		DB::closeDB();
		QCOMPARE(StorageTest::dumpRaw(infoPath()).at("pexi:db:version"), std::string("0.0.1"));
	}

	void refusesWhatCannotWork() {
		QVERIFY(!DB::putInfoValue("k", 1)); // closed
		QVERIFY(!DB::getInfoValue("k", true).isValid());
		QVERIFY(!DB::initDB(kJid, QByteArray(16, 'k'))); // a short key never reaches the cipher
		QVERIFY(!DB::isOpen());
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(!DB::putInfoValue(QString(), 1));
		QVERIFY(!DB::putMessageValue("", 1));
		QVERIFY(!DB::getInfoValue("", true).isValid());
		QVERIFY(!DB::deleteInfoValue(""));
	}

	void valuesRoundTripEncrypted_data() {
		QTest::addColumn<QVariant>("value");
		QTest::newRow("bool") << QVariant(true);
		QTest::newRow("int") << QVariant(-7);
		QTest::newRow("qulonglong") << QVariant(qulonglong(1) << 63);
		QTest::newRow("string") << QVariant(QString::fromUtf8("h\xc3\xa9llo"));
		QTest::newRow("string list") << QVariant(QStringList{ "a", "b" });
		QTest::newRow("bytes") << QVariant(QByteArray("\0\1\2", 3));
	}

	void valuesRoundTripEncrypted() {
		QFETCH(QVariant, value);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("user:u2:name", value));
		QVERIFY(DB::putMessageValue("message:m1:content", value));
		QCOMPARE(DB::getInfoValue("user:u2:name", false), value);
		QCOMPARE(DB::getMessageValue("message:m1:content", false), value);
		DB::closeDB();
		const std::string stored = StorageTest::dumpRaw(infoPath()).at("user:u2:name");
		QByteArray plain;
		QVERIFY(DB::decryptValue(QByteArray::fromStdString(stored), StorageTest::testKey(), plain));
		QCOMPARE(plain, DB::serializeValue(value));
		QVERIFY(!QByteArray::fromStdString(stored).contains(plain.right(3)) || plain.size() < 4);
	}

	// Values sealed one after another in one open are stored as each would be alone: the cipher
	// starts afresh for every value, whatever was read, written or refused before.
	void valuesSealedIndependently() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QVariantList values { true, QString(40, 'x'), -7, QStringList { "a", "b" }, QString::fromUtf8("\xc3\xa9") };
		for (int i = 0; i < values.size(); ++i) {
			QVERIFY(DB::putInfoValue(QStringLiteral("k%1").arg(i), values.at(i)));
			QCOMPARE(DB::getInfoValue(QStringLiteral("k%1").arg(i)), values.at(i));
			QVERIFY(DB::putMessageValue(QStringLiteral("k%1").arg(i), values.at(i)));
		}
		DB::closeDB();
		const auto info = StorageTest::dumpRaw(infoPath());
		const auto message = StorageTest::dumpRaw(messagePath());
		for (int i = 0; i < values.size(); ++i) {
			const std::string key = QStringLiteral("k%1").arg(i).toStdString();
			const QByteArray alone = DB::encryptValue(DB::serializeValue(values.at(i)), StorageTest::testKey());
			QCOMPARE(QByteArray::fromStdString(info.at(key)), alone);
			QCOMPARE(QByteArray::fromStdString(message.at(key)), alone);
		}
	}

	// A record written elsewhere (sealed and written by a worker) reads back at once; a write or a
	// delete of the key after it stands whenever the worker ends, and a close before the worker is
	// done writes it first. Stored as a put would have stored it.
	void writtenElsewhereReadsBackAndYields_data() {
		QTest::addColumn<QString>("after");
		QTest::newRow("the worker ends") << "none";
		QTest::newRow("written again at once") << "put";
		QTest::newRow("deleted at once") << "delete";
		QTest::newRow("closed at once") << "close";
	}
	void writtenElsewhereReadsBackAndYields() {
		QFETCH(QString, after);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QStringList ids;
		for (auto i = 0; i != 20000; ++i) {
			ids.append(QStringLiteral("bot_%1").arg(i));
		}
		const QVariant value(ids);
		QVERIFY(DB::putInfoValueElsewhere("bots", value));
		QCOMPARE(DB::getInfoValue("bots"), value);
		std::optional<QVariant> stands = value;
		if (after == "put") {
			QVERIFY(DB::putInfoValue("bots", 7));
			stands = QVariant(7);
		} else if (after == "delete") {
			QVERIFY(DB::deleteInfoValue("bots"));
			stands.reset();
		} else if (after == "close") {
			DB::closeDB();
		}
		QThreadPool::globalInstance()->waitForDone();
		if (after != "close") {
			QCOMPARE(DB::getInfoValue("bots"), stands.value_or(QVariant()));
			DB::closeDB();
		}
		const auto info = StorageTest::dumpRaw(infoPath());
		const auto stored = info.find("bots");
		QCOMPARE(stored != info.end(), bool(stands));
		if (stands) {
			QCOMPARE(QByteArray::fromStdString(stored->second),
				DB::encryptValue(DB::serializeValue(*stands), StorageTest::testKey()));
		}
	}

	// A long text sealed on another thread (the message worker) is stored as a put would have
	// sealed it, in a batch or not, and the put does not encrypt it again; a value that is not that
	// same string for these databases is sealed by the put as always.
	void sealedAheadIsStoredTheSame_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("taken");
		QTest::newRow("the same text") << "same" << true;
		QTest::newRow("the same text, in a batch") << "batch" << true;
		QTest::newRow("an equal copy") << "copy" << false;
		QTest::newRow("sealed before the databases were opened again") << "reopened" << false;
		QTest::newRow("not a text") << "number" << false;
	}
	void sealedAheadIsStoredTheSame() {
		QFETCH(QString, kind);
		QFETCH(bool, taken);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const auto text = QString::fromUtf8("caf\xc3\xa9 lorem ").repeated(100000);
		const auto value = (kind == "number") ? QVariant(7) : QVariant(text);
		DB::SealedValue sealed;
		std::unique_ptr<QThread> worker(QThread::create([&] { sealed = DB::sealAhead(value); }));
		worker->start();
		worker->wait();
		QCOMPARE(sealed.sealed.isEmpty(), kind == "number");
		if (kind == "reopened") {
			DB::closeDB();
			QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		}
		const auto put = (kind == "copy") ? QVariant(QString(text.constData(), text.size())) : value;
		const auto before = DB::counters();
		{
			std::optional<DB::Batch> batch;
			if (kind == "batch") {
				batch.emplace();
			}
			QVERIFY(DB::putMessageValue("message:m1:content", put, sealed));
			QVERIFY(DB::putMessageValue("message:m1:state", 1));
			QVERIFY(!batch || batch->commit());
		}
		QCOMPARE(DB::counters().sealedAhead - before.sealedAhead, quint64(taken ? 1 : 0));
		QCOMPARE(DB::getMessageValue("message:m1:content"), value);
		DB::closeDB();
		const auto stored = StorageTest::dumpRaw(messagePath()).at("message:m1:content");
		QCOMPARE(QByteArray::fromStdString(stored), DB::encryptValue(DB::serializeValue(value), StorageTest::testKey()));
	}

	// A list or a map sealed on another thread and offered is taken by the next write of that same
	// value, under whichever key of either database, once; an equal copy, or a value offered for
	// databases since closed, is sealed by its put. The records are those a put would have written.
	void offeredSealedValuesAreTakenOnce_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<int>("taken"); // of the two puts
		QTest::newRow("a list, into the info database") << "list" << 1;
		QTest::newRow("a map, in a batch of the message database") << "map" << 1;
		QTest::newRow("an equal copy") << "copy" << 0;
		QTest::newRow("offered before the databases were opened again") << "reopened" << 0;
	}
	void offeredSealedValuesAreTakenOnce() {
		QFETCH(QString, kind);
		QFETCH(int, taken);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QStringList ids;
		QVariantMap nicks;
		for (int i = 0; i != 20000; ++i) {
			ids.append(QStringLiteral("u%1").arg(100000 + i));
			nicks.insert(ids.last(), QStringLiteral("Member %1").arg(i));
		}
		const auto value = (kind == "map") ? QVariant(nicks) : QVariant(ids);
		std::unique_ptr<QThread> worker(QThread::create([&] { DB::offerSealed(DB::sealAhead(value)); }));
		worker->start();
		worker->wait();
		if (kind == "reopened") {
			DB::closeDB();
			QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		}
		auto copy = ids;
		copy.detach();
		const auto put = (kind == "copy") ? QVariant(copy) : value;
		QVERIFY(kind != "copy" || !put.toStringList().isSharedWith(ids));
		const auto before = DB::counters();
		const auto store = [&](const QString &key) {
			if (kind == "map") {
				DB::Batch batch;
				QVERIFY(DB::putMessageValue(key, put));
				QVERIFY(batch.commit());
			} else {
				QVERIFY(DB::putInfoValue(key, put));
			}
		};
		store("group:u1_2:members");
		store("group:u1_3:members");
		QCOMPARE(DB::counters().sealedAhead - before.sealedAhead, quint64(taken));
		const auto read = [&](const QString &key) {
			return (kind == "map") ? DB::getMessageValue(key) : DB::getInfoValue(key);
		};
		QCOMPARE(read("group:u1_2:members"), value);
		QCOMPARE(read("group:u1_3:members"), value);
		DB::closeDB();
		const auto raw = StorageTest::dumpRaw((kind == "map") ? messagePath() : infoPath());
		const auto sealed = DB::encryptValue(DB::serializeValue(value), StorageTest::testKey());
		QCOMPARE(QByteArray::fromStdString(raw.at("group:u1_2:members")), sealed);
		QCOMPARE(QByteArray::fromStdString(raw.at("group:u1_3:members")), sealed);
	}

	// Reading an object's records together gives what reading them one by one gives: the pending
	// batch first, nothing of a neighbouring object whose id begins the same, and records far
	// apart found as well as neighbours.
	void recordsReadTogether_data() {
		QTest::addColumn<QStringList>("names");
		QTest::newRow("neighbours") << QStringList { "alias", "nickname", "type" };
		QTest::newRow("unsorted with missing ones") << QStringList { "type", "none", "alias", "zzz", "a" };
		QTest::newRow("far apart") << QStringList { "alias", "member:0040:last", "nickname" };
		QTest::newRow("pending and deleted in the batch") << QStringList { "pending", "deleted", "type" };
		QTest::newRow("empty name and duplicates") << QStringList { "", "alias", "alias" };
	}

	void recordsReadTogether() {
		QFETCH(QStringList, names);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("user:u1:alias", QString("al")));
		QVERIFY(DB::putInfoValue("user:u1:nickname", QString("nick")));
		QVERIFY(DB::putInfoValue("user:u1:type", 1));
		QVERIFY(DB::putInfoValue("user:u1:deleted", 2));
		QVERIFY(DB::putInfoValue("user:u1", QString("bare")));
		// Another object whose id begins with this one's, and many records between wanted ones.
		QVERIFY(DB::putInfoValue("user:u10:alias", QString("other")));
		QVERIFY(DB::putInfoValue("user:u1:nonexistent-neighbour", 3));
		for (int i = 0; i < 80; ++i) {
			QVERIFY(DB::putInfoValue(QStringLiteral("user:u1:member:%1:last").arg(i, 4, 10, QChar('0')), i));
		}
		const auto expected = [&] {
			QVariantList result;
			for (const QString &name : names) {
				result.append(DB::getInfoValue("user:u1:" + name));
			}
			return result;
		};
		const auto together = [&] {
			return QVariantList(DB::getInfoValues("user:u1:", names.toVector()).toList());
		};
		QCOMPARE(together(), expected());
		{
			DB::Batch batch;
			QVERIFY(DB::putInfoValue("user:u1:pending", QString("p")));
			QVERIFY(DB::deleteInfoValue("user:u1:deleted"));
			QVERIFY(DB::putInfoValue("user:u1:type", 5));
			QCOMPARE(together(), expected());
			batch.cancel();
		}
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey())); // from the tables, not the memory table
		QCOMPARE(together(), expected());
		QCOMPARE(DB::getMessageValues("user:u1:", names.toVector()), QVector<QVariant>(names.size()));
	}

	// The records of many objects read in one pass are what each object's own read gives, in
	// whatever order the objects come: one whose key begins inside another's records, objects
	// not stored, repeated or empty heads, and the pending batch answering first. Objects in key
	// order are stepped to, with one seek for the pass; whether the pass is sound, which asks
	// every table, is asked for the records found (and once more), not for every record wanted.
	void recordsOfManyReadTogether_data() {
		QTest::addColumn<QStringList>("heads");
		QTest::addColumn<bool>("inBatch");
		QTest::addColumn<int>("maxSeeks");
		const QStringList ordered { "message:a:", "message:b:", "message:c:" };
		QTest::newRow("key order") << ordered << false << 1;
		QTest::newRow("reverse order") << QStringList { "message:c:", "message:b:", "message:a:" } << false << 3;
		QTest::newRow("one begins inside another")
			<< QStringList { "message:a:", "message:a:2:", "message:ab:" } << false << 3;
		QTest::newRow("missing, empty and repeated")
			<< QStringList { "message:zz:", "", "message:a:", "message:a:", "message:0:" } << false << 5;
		QTest::newRow("pending and deleted in the batch") << ordered << true << 3;
	}

	void recordsOfManyReadTogether() {
		QFETCH(QStringList, heads);
		QFETCH(bool, inBatch);
		QFETCH(int, maxSeeks);
		const QVector<QString> names { "type", "content", "none", "alias" };
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		for (const QString object : { "a", "a:2", "ab", "b", "c" }) {
			QVERIFY(DB::putMessageValue("message:" + object + ":content", "text of " + object));
			QVERIFY(DB::putMessageValue("message:" + object + ":type", object.size()));
			QVERIFY(DB::putMessageValue("message:" + object + ":zzz", 0)); // not wanted, between objects
		}
		QVERIFY(DB::putMessageValue("message:b:alias", "bee"));
		const auto expected = [&] {
			QVector<QVector<QVariant>> result;
			for (const QString &head : qAsConst(heads)) {
				result.append(DB::getMessageValues(head, names));
			}
			return result;
		};
		const auto together = [&](int seeksAllowed) {
			const auto before = DB::counters();
			const auto result = DB::getMessageValuesOfMany(heads.toVector(), names);
			const auto seeks = DB::counters().seeks - before.seeks;
			const auto checks = DB::counters().checks - before.checks;
			auto found = 0;
			for (const auto &values : result) {
				found += int(values.size() - values.count(QVariant()));
			}
			return (seeks <= quint64(seeksAllowed) && checks <= quint64(found + 1)) ? result
				: QVector<QVector<QVariant>>();
		};
		if (inBatch) {
			DB::Batch batch;
			QVERIFY(DB::putMessageValue("message:b:none", "pending"));
			QVERIFY(DB::deleteMessageValue("message:a:content"));
			QVERIFY(DB::putMessageValue("message:c:type", 9));
			const auto pending = expected();
			QCOMPARE(pending.at(0).at(1), QVariant());
			QCOMPARE(pending.at(1).at(2), QVariant("pending"));
			QCOMPARE(together(maxSeeks), pending);
			batch.cancel();
		}
		QCOMPARE(together(maxSeeks), expected());
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey())); // from the tables, not the memory table
		QCOMPARE(together(maxSeeks), expected());
	}

	// The stored size is the serialised size rounded up past the next block: 15 -> 16, 16 -> 32.
	void storedSizes_data() {
		QTest::addColumn<int>("payload");
		QTest::addColumn<int>("stored");
		// A byte array streams as type (4), null flag (1), length (4) and the bytes.
		QTest::newRow("15 bytes") << 6 << 16;
		QTest::newRow("16 bytes") << 7 << 32;
	}

	void storedSizes() {
		QFETCH(int, payload);
		QFETCH(int, stored);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("k", QByteArray(payload, 'x')));
		DB::closeDB();
		QCOMPARE(int(StorageTest::dumpRaw(infoPath()).at("k").size()), stored);
	}

	// Puts refresh a cached key and deletes drop it, so a cached read never returns an old value.
	void valueCache() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("k", 1));
		QCOMPARE(DB::getInfoValue("k", true).toInt(), 1);
		QVERIFY(DB::putInfoValue("k", 2));
		QCOMPARE(DB::getInfoValue("k", true).toInt(), 2);
		QVERIFY(DB::deleteInfoValue("k"));
		QVERIFY(!DB::getInfoValue("k", true).isValid());
		QVERIFY(DB::deleteInfoValue("never-there"));
		QVERIFY(DB::putMessageValue("message:x:y", 5));
		QCOMPARE(DB::getMessageValue("message:x:y", true).toInt(), 5);
		QVERIFY(DB::putMessageValue("message:x:y", 6));
		QCOMPARE(DB::getMessageValue("message:x:y", true).toInt(), 6);
	}

	// A read waiting for the tables (the disk, where their block is cold) holds no other thread's
	// reads and writes; what it read before a write made meanwhile is not kept in the cache; the
	// close and the process's end wait for it.
	void tablesReadWithTheLockLetGo() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putMessageValue("message:a:content", "old"));
		QVERIFY(DB::putMessageValue("message:b:content", "b"));
		QSemaphore inside;
		QSemaphore go;
		std::atomic<QThread *> holding { nullptr };
		DB::setUnlockedReadHookForTests([&] {
			if (QThread::currentThread() == holding.load()) {
				holding = nullptr;
				inside.release();
				go.acquire();
			}
		});
		const auto hookOff = qScopeGuard([] { DB::setUnlockedReadHookForTests(nullptr); });
		QVariant readHeld;
		// The first read is to be kept in the cache, the later ones go to the tables past it.
		const auto holdRead = [&](bool cached) {
			std::unique_ptr<QThread> reader(QThread::create([&readHeld, cached] {
				readHeld = DB::getMessageValue("message:a:content", cached);
			}));
			holding = reader.get();
			reader->start();
			return reader;
		};
		// Runs fn on a thread of its own: false when it has not returned within ms (the read
		// holds it).
		const auto returnsWithin = [](int ms, std::function<void()> fn) {
			std::unique_ptr<QThread> other(QThread::create(std::move(fn)));
			other->start();
			const bool returned = other->wait(ms);
			if (!returned) {
				other.release(); // finishes once the read is let go; never waited for
			}
			return returned;
		};

		auto reader = holdRead(true);
		QVERIFY(inside.tryAcquire(1, 10000));
		QString other;
		const bool wentOn = returnsWithin(10000, [&] {
			other = DB::getMessageValue("message:b:content").toString();
			DB::putMessageValue("message:a:content", "new");
		});
		go.release();
		QVERIFY(reader->wait(10000));
		QVERIFY2(wentOn, "a read and a write of another thread waited for the read under way");
		QCOMPARE(other, QString("b"));
		QCOMPARE(readHeld.toString(), QString("old"));
		QCOMPARE(DB::getMessageValue("message:a:content", true).toString(), QString("new"));

		reader = holdRead(false);
		QVERIFY(inside.tryAcquire(1, 10000));
		std::atomic<bool> closed { false };
		std::unique_ptr<QThread> closer(QThread::create([&] {
			DB::closeDB();
			closed = true;
		}));
		closer->start();
		QVERIFY(!closer->wait(300));
		QVERIFY(!closed);
		go.release();
		QVERIFY(reader->wait(10000));
		QVERIFY(closer->wait(10000));

		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		reader = holdRead(false);
		QVERIFY(inside.tryAcquire(1, 10000));
		if (DB::holdForExit(300)) {
			// The databases are held for good now: nothing after this could run.
			qFatal("the process's end took the databases while a read worked with them");
		}
		go.release();
		QVERIFY(reader->wait(10000));
		QCOMPARE(readHeld.toString(), QString("new"));
	}

	void undecryptableValues() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		withRawInfo([](leveldb::DB *raw) {
			raw->Put(leveldb::WriteOptions(), "bad", std::string(32, '\x07'));
		});
		QVERIFY(!DB::getInfoValue("bad", true).isValid());
		DB::closeDB();
		{
			auto raw = StorageTest::openRaw(messagePath());
			raw->Put(leveldb::WriteOptions(), "message:bad:x", std::string(32, '\x07'));
		}
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(!DB::getMessageValue("message:bad:x", true).isValid());
		// Nothing was cached for the message database: a good value written raw is read at once.
		DB::closeDB();
		{
			auto raw = StorageTest::openRaw(messagePath());
			const QByteArray good = DB::encryptValue(DB::serializeValue(3), StorageTest::testKey());
			raw->Put(leveldb::WriteOptions(), "message:bad:x", good.toStdString());
		}
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QCOMPARE(DB::getMessageValue("message:bad:x", true).toInt(), 3);
	}

	void removeFiles() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("k", 1));
		QVERIFY(!DB::removeDBFiles(kJid)); // refused while signed in
		QCOMPARE(DB::getInfoValue("k").toInt(), 1);
		DB::closeDB();
		QVERIFY(DB::removeDBFiles(kJid));
		QVERIFY(!QFileInfo::exists(infoPath() + "/CURRENT"));
		QVERIFY(!QFileInfo::exists(messagePath() + "/CURRENT"));
	}

	// A database that another process holds open is reported, never deleted or replaced.
	void lockedDatabaseIsKept() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putInfoValue("k", 42));
		DB::closeDB();
		{
			StorageTest::LockHolder holder(messagePath());
			QVERIFY(holder.locked());
			QVERIFY(!DB::initDB(kJid, StorageTest::testKey()));
			QVERIFY(!DB::isOpen());
		}
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QCOMPARE(DB::getInfoValue("k").toInt(), 42);
	}

	// A damaged manifest is repaired and the data read again; a copy of the damaged folder stays.
	void corruptedDatabaseIsRepairedWithCopy() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		for (int i = 0; i < 50; ++i) {
			QVERIFY(DB::putInfoValue(QString("key%1").arg(i), i));
		}
		DB::closeDB();
		{
			// Force the records into a table file, then break the manifest.
			auto raw = StorageTest::openRaw(infoPath());
			raw->CompactRange(nullptr, nullptr);
		}
		const QStringList manifests = QDir(infoPath()).entryList({ "MANIFEST-*" });
		QCOMPARE(manifests.size(), 1);
		QFile manifest(infoPath() + "/" + manifests.front());
		QVERIFY(manifest.open(QIODevice::ReadWrite));
		manifest.seek(10);
		manifest.write(QByteArray(40, '\xEE'));
		manifest.close();

		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QCOMPARE(DB::getInfoValue("key7").toInt(), 7);
		QCOMPARE(DB::getInfoValue("key49").toInt(), 49);
		const QStringList copies = QDir(zdata()).entryList({ DB::folderName(kJid) + ".damaged-*" }, QDir::Dirs);
		QCOMPARE(copies.size(), 1);
	}

	// A damaged block of a table costs the records in it, never those of sound blocks around it,
	// whether they are read one by one or together.
	void damagedBlockCostsOnlyItsRecords() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVector<QString> names;
		for (int i = 0; i < 300; ++i) {
			names.append(QStringLiteral("p%1").arg(i, 3, 10, QChar('0')));
			QVERIFY(DB::putInfoValue("user:u1:" + names.back(), QString(100, QChar('a' + i % 26))));
		}
		DB::closeDB();
		{
			auto raw = StorageTest::openRaw(infoPath());
			raw->CompactRange(nullptr, nullptr);
		}
		const QStringList tables = QDir(infoPath()).entryList({ "*.ldb" });
		QCOMPARE(tables.size(), 1);
		QFile table(infoPath() + "/" + tables.front());
		QVERIFY(table.size() > 20000);
		QVERIFY(table.open(QIODevice::ReadWrite));
		table.seek(table.size() / 3);
		table.write(QByteArray(64, '\xEE'));
		table.close();

		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVariantList single;
		for (const QString &name : qAsConst(names)) {
			single.append(DB::getInfoValue("user:u1:" + name));
		}
		QVERIFY(single.count(QVariant()) > 0); // the damaged block's records
		QVERIFY(single.count(QVariant()) < names.size() / 2);
		QVERIFY(single.back().isValid());
		QCOMPARE(QVariantList(DB::getInfoValues("user:u1:", names).toList()), single);
	}

	void batchIsAtomicAndReadsItsOwnWrites() {
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(DB::putMessageValue("message:a:next", QString()));
		QVERIFY(DB::putInfoValue("user:p:lastMessage", QString("a")));
		QCOMPARE(DB::getInfoValue("user:p:lastMessage", true).toString(), QString("a"));
		{
			DB::Batch batch;
			QVERIFY(DB::putMessageValue("message:b:prev", QString("a")));
			QVERIFY(DB::putMessageValue("message:a:next", QString("b")));
			QVERIFY(DB::putInfoValue("user:p:lastMessage", QString("b")));
			QVERIFY(DB::deleteMessageValue("message:gone:x"));
			{
				DB::Batch inner; // joins the outer one
				QVERIFY(DB::putMessageValue("message:b:next", QString()));
				QVERIFY(inner.commit());
			}
			// This thread sees the pending state, others see the old one.
			QCOMPARE(DB::getMessageValue("message:a:next").toString(), QString("b"));
			QString seenElsewhere;
			std::unique_ptr<QThread> reader(QThread::create([&] {
				seenElsewhere = DB::getMessageValue("message:a:next").toString() + "|"
					+ DB::getInfoValue("user:p:lastMessage", true).toString();
			}));
			reader->start();
			reader->wait();
			QCOMPARE(seenElsewhere, QString("|a"));
			QVERIFY(batch.commit());
		}
		QCOMPARE(DB::getMessageValue("message:b:prev").toString(), QString("a"));
		QCOMPARE(DB::getInfoValue("user:p:lastMessage", true).toString(), QString("b")); // cache refreshed
		QVERIFY(DB::getMessageValue("message:b:next").isValid());

		{
			DB::Batch cancelled;
			QVERIFY(DB::putInfoValue("user:p:lastMessage", QString("c")));
			cancelled.cancel();
		}
		QCOMPARE(DB::getInfoValue("user:p:lastMessage").toString(), QString("b"));

		// A batch that outlives its databases writes nothing into the next ones.
		DB::Batch stale;
		QVERIFY(DB::putInfoValue("user:p:lastMessage", QString("d")));
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		QVERIFY(!stale.commit());
		QCOMPARE(DB::getInfoValue("user:p:lastMessage").toString(), QString("b"));
	}

	// What a burst wrote stays in each database's write table (up to 4 MB) until a table is
	// written: once quiet, the allocator's give-back writes out the ones past a quarter of a
	// megabyte, and everything written reads back, then and after a reopen. A close that comes
	// while they are written out waits for it.
	void writeTablesWrittenOutWhenQuiet_data() {
		QTest::addColumn<int>("infoKib");
		QTest::addColumn<int>("messageKib");
		QTest::addColumn<bool>("writtenOut");
		QTest::newRow("info") << 1024 << 0 << true;
		QTest::newRow("message") << 0 << 1024 << true;
		QTest::newRow("both") << 600 << 2048 << true;
		QTest::newRow("small ones kept") << 64 << 64 << false;
	}
	void writeTablesWrittenOutWhenQuiet() {
		QFETCH(int, infoKib);
		QFETCH(int, messageKib);
		QFETCH(bool, writtenOut);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QByteArray value(1024, 'v');
		for (auto i = 0; i != infoKib; ++i) {
			QVERIFY(DB::putInfoValue(QStringLiteral("user:u%1:name").arg(i), value + QByteArray::number(i)));
		}
		for (auto i = 0; i != messageKib; ++i) {
			QVERIFY(DB::putMessageValue(QStringLiteral("message:m%1:content").arg(i), value + QByteArray::number(i)));
		}
		const auto before = DB::writeTableBytes();
		QVERIFY2(before > qint64(infoKib + messageKib) << 10, QByteArray::number(before).constData());
		const auto given = FreedMemory::givenBack();
		FreedMemory::giveBackSoon();
		if (writtenOut) {
			QTRY_VERIFY2_WITH_TIMEOUT(DB::writeTableBytes() < (64 << 10),
				QByteArray::number(DB::writeTableBytes()).constData(), 10000);
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::givenBack() > given, 10000);
			QTest::qWait(400);
			QCOMPARE(DB::writeTableBytes(), before);
		}
		const auto check = [&] {
			for (auto i = 0; i != infoKib; ++i) {
				QCOMPARE(DB::getInfoValue(QStringLiteral("user:u%1:name").arg(i)).toByteArray(), value + QByteArray::number(i));
			}
			for (auto i = 0; i != messageKib; ++i) {
				QCOMPARE(DB::getMessageValue(QStringLiteral("message:m%1:content").arg(i)).toByteArray(),
					value + QByteArray::number(i));
			}
		};
		check();
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		check();
		// Closed and reopened while the tables are written out on a pool thread.
		for (auto round = 0; round != 5; ++round) {
			for (auto i = 0; i != 512; ++i) {
				QVERIFY(DB::putMessageValue(QStringLiteral("message:r%1:%2").arg(round).arg(i), value));
			}
			QThreadPool::globalInstance()->start([] { DB::writeOutWriteTables(); });
			QTest::qWait(round);
			DB::closeDB();
			QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
			QCOMPARE(DB::getMessageValue(QStringLiteral("message:r%1:511").arg(round)).toByteArray(), value);
		}
		QThreadPool::globalInstance()->waitForDone();
	}

	// Reads leave nothing of the tables in the program's memory: a table mapped kept the pages a
	// read touched while it was open (4-6 MB here), and a block read must not stay in the block
	// cache instead. Every value still reads back, twice.
	void readTablesNotKept() {
		DB::setTablesQuietMs(3600000);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QByteArray value(1024, 'v');
		// In the order of their keys, so that no two tables hold the same keys: a read that passed
		// over a table would count towards merging it, and the merge would close it meanwhile.
		const auto count = 6000;
		for (auto i = 0; i != count; ++i) {
			QVERIFY(DB::putMessageValue(QStringLiteral("message:m%1:content").arg(i, 5, 10, QLatin1Char('0')), value + QByteArray::number(i)));
		}
		// Once the full one before it is on disk.
		auto written = 0;
		QTRY_VERIFY_WITH_TIMEOUT((written += DB::writeOutWriteTables()) > 0, 10000);
		const auto readAll = [&] {
			for (auto i = 0; i != count; ++i) {
				QCOMPARE(DB::getMessageValue(QStringLiteral("message:m%1:content").arg(i, 5, 10, QLatin1Char('0'))).toByteArray(),
					value + QByteArray::number(i));
			}
		};
		for (auto round = 0; round != 2; ++round) {
			readAll();
			// Only the tables' tails stay mapped, their indexes and filters, which LevelDB holds while
			// a table is open (some 60 KB here), until the quiet point lets them go.
			const auto mapped = ResidentPages::mappedFilesBytes(_dir->path() + "/");
			QVERIFY2(mapped < (256 << 10), QByteArray::number(qulonglong(mapped)).constData());
			QVERIFY(Local::releaseTableTails() > 0);
			const auto released = ResidentPages::mappedFilesBytes(_dir->path() + "/");
			QVERIFY2(released == 0, QByteArray::number(qulonglong(released)).constData());
			QVERIFY2(DB::readBlockBytes() < (1 << 20), QByteArray::number(DB::readBlockBytes()).constData());
		}
	}

	// The index and the filter of each open table stay off the heap: read into it, they were 4 % of
	// the tables that no quiet point gave back (9 MiB after 100 000 texts into a closed chat). Their
	// tables opened again, every value reads back.
	void tableIndexesAndFiltersOffTheHeap() {
		DB::setTablesQuietMs(3600000);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		// Many short records: 2 bytes of filter each, an index entry each 4 KB.
		const auto count = 120000;
		const auto key = [](int i) { return QStringLiteral("message:k%1:content").arg(i, 6, 10, QLatin1Char('0')); };
		for (auto i = 0; i != count; ++i) {
			QVERIFY(DB::putMessageValue(key(i), i));
		}
		auto written = 0;
		QTRY_VERIFY_WITH_TIMEOUT((written += DB::writeOutWriteTables()) > 0, 10000);
		DB::closeDB();
		QVERIFY(QDir(messagePath()).entryList({ "*.ldb" }).size() >= 2);
		// What an opening holds itself, from an account with no tables; an opening reads every table
		// (and the reads here each again).
		const auto opened = [&](const QString &jid) {
			const auto before = TestSupport::heapInUse();
			[&] { QVERIFY(DB::initDB(jid, StorageTest::testKey())); }();
			for (auto i = 0; i < count; i += 500) {
				DB::getMessageValue(key(i));
			}
			return qint64(TestSupport::heapInUse()) - qint64(before);
		};
		const auto empty = opened(QStringLiteral("u2@example.test"));
		DB::closeDB();
		const auto full = opened(kJid);
		QCOMPARE(DB::getMessageValue(key(count - 1)).toInt(), count - 1);
		// Less than a quarter of the filters' bytes alone: they were all in the heap, the indexes too.
		const auto told = QStringLiteral("an opening with no tables held %1 bytes, one of 120 000 records %2")
			.arg(empty).arg(full);
		QVERIFY2(full - empty < count / 2, qPrintable(told));
	}

	// Past the table files kept open, each read opens its table's file for itself: every value reads
	// back, from the table kept open and from the others, before a reopen and after.
	void tablesReadPastTheFilesKeptOpen() {
		QVERIFY(Local::setHeldTableFilesForTests(1));
		const auto restore = qScopeGuard([] { Local::setHeldTableFilesForTests(256); });
		DB::setTablesQuietMs(3600000);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QByteArray value(1024, 'v');
		const auto key = [](int table, int i) { return QStringLiteral("message:t%1:%2").arg(table).arg(i, 4, 10, QLatin1Char('0')); };
		const auto tables = 3, each = 600;
		for (auto table = 0; table != tables; ++table) {
			for (auto i = 0; i != each; ++i) {
				QVERIFY(DB::putMessageValue(key(table, i), value + QByteArray::number(table * each + i)));
			}
			auto written = 0;
			QTRY_VERIFY_WITH_TIMEOUT((written += DB::writeOutWriteTables()) > 0, 10000);
		}
		QVERIFY(QDir(messagePath()).entryList({ "*.ldb" }).size() >= 2);
		const auto readAll = [&] {
			for (auto table = 0; table != tables; ++table) {
				for (auto i = 0; i != each; ++i) {
					QCOMPARE(DB::getMessageValue(key(table, i)).toByteArray(), value + QByteArray::number(table * each + i));
				}
			}
		};
		readAll();
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		readAll();
	}

	// In a burst the give-back comes in each pause of a second: the write tables stay until the
	// databases have taken no write for the quiet time, then go, and what they held goes back to
	// the system after them.
	void writeTablesKeptWhileWritesGoOn() {
		DB::setTablesQuietMs(1500);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QByteArray value(1024, 'v');
		for (auto i = 0; i != 1024; ++i) {
			QVERIFY(DB::putMessageValue(QStringLiteral("message:m%1:content").arg(i), value));
		}
		for (auto pause = 0; pause != 3; ++pause) {
			const auto given = FreedMemory::givenBack();
			FreedMemory::giveBackSoon();
			QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::givenBack() > given, 10000);
			QTest::qWait(100);
			QVERIFY2(DB::writeTableBytes() > (1 << 20), QByteArray::number(DB::writeTableBytes()).constData());
			QVERIFY(DB::putMessageValue(QStringLiteral("message:p%1:content").arg(pause), value));
		}
		const auto given = FreedMemory::givenBack();
		QTRY_VERIFY2_WITH_TIMEOUT(DB::writeTableBytes() < (64 << 10),
			QByteArray::number(DB::writeTableBytes()).constData(), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::givenBack() > given, 5000);
	}

	// A write table nearly full is switched for a new one on a pool thread, ahead of the write
	// that would fill it (and open the next log file on the writer's thread): the table switched
	// goes to disk without any further write. Records overwritten across the switches read back
	// as last written, before and after a reopen.
	void writeTableSwitchedAheadOfTheWrite() {
		DB::setTablesQuietMs(3600000);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QByteArray value(1024, 'v');
		const auto key = [](int i) { return QStringLiteral("message:m%1:content").arg(i % 1000); };
		const auto put = [&](int from, int to) {
			for (auto i = from; i != to; ++i) {
				if (!DB::putMessageValue(key(i), value + QByteArray::number(i))) {
					return false;
				}
			}
			return true;
		};
		// Past a full table (about 4.3 MB of the 4.5 at which LevelDB switches it itself).
		QVERIFY(put(0, 3950));
		QTRY_VERIFY2_WITH_TIMEOUT(DB::writeTableBytes() < (1 << 20),
			QByteArray::number(DB::writeTableBytes()).constData(), 10000);
		QVERIFY(!DB::writesWouldWait());
		// Several tables more, each switched while the writes go on.
		const auto count = 16000;
		QVERIFY(put(3950, count));
		const auto check = [&] {
			for (auto i = count - 1000; i != count; ++i) {
				QCOMPARE(DB::getMessageValue(key(i)).toByteArray(), value + QByteArray::number(i));
			}
		};
		check();
		DB::closeDB();
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		check();
	}

	// One write (a batch) can take a table from below a full one past the point where LevelDB
	// switches it itself, or past two tables' bytes: it is switched ahead all the same and goes
	// to disk without another write. Left as it was, the table waited for the next write, which
	// switched it on the writer's thread, and a table past two tables' bytes read as a write that
	// would wait: the window's writers held back their full five seconds for work that was not
	// under way (the marks of a chat opened after a large burst).
	void largeWriteSwitchedAhead_data() {
		QTest::addColumn<int>("records");
		QTest::addRow("past LevelDB's own switch") << 4300;
		QTest::addRow("past two tables") << 8500;
	}
	void largeWriteSwitchedAhead() {
		QFETCH(int, records);
		DB::setTablesQuietMs(3600000);
		QVERIFY(DB::initDB(kJid, StorageTest::testKey()));
		const QByteArray value(1024, 'v');
		const auto key = [](int i) { return QStringLiteral("message:b%1:content").arg(i); };
		{
			DB::Batch batch;
			for (auto i = 0; i != records; ++i) {
				QVERIFY(DB::putMessageValue(key(i), value + QByteArray::number(i)));
			}
		}
		QTRY_VERIFY2_WITH_TIMEOUT(DB::writeTableBytes() < (1 << 20),
			QByteArray::number(DB::writeTableBytes()).constData(), 10000);
		QVERIFY(!DB::writesWouldWait());
		DB::WritesHold hold;
		QVERIFY(!hold.holding());
		for (const auto i : { 0, records / 2, records - 1 }) {
			QCOMPARE(DB::getMessageValue(key(i)).toByteArray(), value + QByteArray::number(i));
		}
	}

	void deleteDirectoryNeverFollowsLinks() {
		const QString outside = _dir->path() + "/outside";
		QVERIFY(QDir().mkpath(outside));
		QFile keep(outside + "/keep.txt");
		QVERIFY(keep.open(QIODevice::WriteOnly));
		keep.close();
		const QString tree = _dir->path() + "/tree/sub";
		QVERIFY(QDir().mkpath(tree));
		QVERIFY(QFile::link(outside, tree + "/link"));
		QVERIFY(QFile::link(outside + "/keep.txt", _dir->path() + "/tree/filelink"));
		QVERIFY(psDeleteDirectory(_dir->path() + "/tree"));
		QVERIFY(!QFileInfo::exists(_dir->path() + "/tree"));
		QVERIFY(QFileInfo::exists(outside + "/keep.txt"));
		QVERIFY(!psDeleteDirectory(_dir->path() + "/missing"));
	}
};

QTEST_GUILESS_MAIN(LocalDbTest)
#include "tst_localdb.moc"
