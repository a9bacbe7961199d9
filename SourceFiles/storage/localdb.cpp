#include "localdb_p.h"
#include "localdbwrites.h"

#include "localfs.h"
#include "unmappedtables.h"
#include "core/freed_memory.h"
#include "core/settings.h"
#include "core/types.h"
#include "core/version.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QStorageInfo>

#include <leveldb/cache.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include "core/openssl_lazy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace Local {
namespace DB {

const char kVersionKey[] = "pexi:db:version";
const char kSyncFlag[] = "upgrade:sync:flag";
const char kMarksApartKey[] = "pexi:db:marks:apart";
const char kRecordsLostKey[] = "pexi:db:records:lost";

QByteArray appVersionText() {
	return QByteArray(AppVersionStr);
}

namespace internal {

QMutex &mutex() {
	static QMutex m;
	return m;
}

State &state() {
	static State s;
	return s;
}

QWaitCondition &writtenOut() {
	static QWaitCondition condition;
	return condition;
}

void waitWritingOutLocked(State &s) {
	while (s.writingOut || s.readingAhead) {
		writtenOut().wait(&mutex());
	}
}

Counters &counting() {
	static Counters c;
	return c;
}

void countLogged(Which which, quint64 bytes, quint64 records) {
	if (which == Which::Message) {
		counting().messageLogged += bytes;
		counting().messageRecords += records;
	} else {
		counting().infoLogged += bytes;
	}
}

namespace {

size_t varintSize(size_t value) {
	size_t bytes = 1;
	while (value >= 128) {
		value >>= 7;
		++bytes;
	}
	return bytes;
}

} // namespace

quint64 loggedSize(size_t key, std::optional<size_t> value) {
	// LevelDB's batch: a 12-byte header (sequence, count), then per record a tag and each slice
	// after its length.
	return 12 + 1 + varintSize(key) + key + (value ? varintSize(*value) + *value : 0);
}

namespace {

std::atomic<quint64> writes { 0 };

// Reopening to write held changes: at most this often by the writes themselves.
constexpr qint64 kRetryIntervalMs = 2000;
// A database repaired that soon again is left as it is: the damage is not in its files.
constexpr qint64 kRepairIntervalMs = 60000;
// Held changes past this are lost (those held until then still reach the database).
constexpr quint64 kHeldLimit = 256ull * 1024 * 1024;

QMutex &listenerMutex() {
	static QMutex m;
	return m;
}

std::function<void(Problem)> &listener() {
	static std::function<void(Problem)> l;
	return l;
}

qint64 nowMs() {
	static QElapsedTimer clock;
	if (!clock.isValid()) {
		clock.start();
	}
	// Never 0, which stands for "not yet".
	return clock.elapsed() + 1;
}

} // namespace

Notices::~Notices() {
	if (_found.empty()) {
		return;
	}
	std::function<void(Problem)> call;
	{
		QMutexLocker lock(&listenerMutex());
		call = listener();
	}
	if (call) {
		for (const Problem problem : _found) {
			call(problem);
		}
	}
}

void Notices::add(Problem problem) {
	_found.push_back(problem);
}

void countWrite() {
	writes.fetch_add(1, std::memory_order_release);
	switchTablesAheadLocked();
	noteWritesWouldWaitLocked();
}

leveldb::Cache *blockCache() {
	static leveldb::Cache *const cache = leveldb::NewLRUCache(16 << 20);
	return cache;
}

// The library starts its one background thread with its first scheduled work, which a read on the
// window's thread can be (a compaction its seeks asked for); a thread's start waits for the dynamic
// loader's lock, held some 70 ms while a sign-in loads the sound libraries. Started with the first
// opening instead, on the thread that opens.
void startBackgroundThread(leveldb::Env *env) {
	static const bool started = [env] {
		env->Schedule([](void *) {}, nullptr);
		return true;
	}();
	(void)started;
}

leveldb::Options openOptions(bool createIfMissing) {
	leveldb::Options options;
	options.create_if_missing = createIfMissing;
	options.block_cache = blockCache();
	options.env = unmappedTablesEnv();
	startBackgroundThread(options.env);
	// Room past a full table for the writes made while it is switched ahead (switchTablesAheadLocked).
	options.write_buffer_size = std::size_t(kWriteTableLimit);
	// Values are encrypted and would not compress anyway; the stored form stays uncompressed.
	options.compression = leveldb::kNoCompression;
	// Most reads of a record that is not there (a new message looked up) end at the filters
	// instead of a block of every table. Each that passes a filter wrongly reads a block of the
	// table: 1 in 2 000 at 16 bits a key against 1 in 120 at 10, for 0.75 byte more a key in the
	// filters. Tables written before keep theirs: a filter tells its own size.
	static const leveldb::FilterPolicy *const filter = leveldb::NewBloomFilterPolicy(16);
	options.filter_policy = filter;
	// A damaged log or table is reported (and the database repaired) instead of passed over: a
	// record dropped without a word is a message or a peer's property lost for good.
	options.paranoid_checks = true;
	return options;
}

leveldb::ReadOptions readOptions() {
	leveldb::ReadOptions options;
	// A damaged block must read as "no value", never as a wrong one.
	options.verify_checksums = true;
	// The tables are read, not mapped (unmappedTablesEnv): a block read would otherwise stay in the
	// block cache, where the kernel's page cache already holds it, for up to 16 MB of the program's
	// memory (a sign-in of 1 000 chats kept some 3 MB).
	options.fill_cache = false;
	return options;
}

leveldb::WriteOptions writeOptions(bool sync) {
	leveldb::WriteOptions options;
	options.sync = sync;
	return options;
}

QString statusText(const leveldb::Status &status) {
	return QString::fromStdString(status.ToString());
}

} // namespace internal

using namespace internal;

namespace {

QString folderNameOf(const QByteArray &input) {
	uchar digest[16];
	md5Digest(input.constData(), uint32(input.size()), digest);
	static const char digits[] = "0123456789ABCDEF";
	QString result;
	result.reserve(18);
	for (int i = 0; i < 8; ++i) {
		result.append(QChar(digits[digest[i] & 0x0F]));
		result.append(QChar(digits[(digest[i] >> 4) & 0x0F]));
	}
	return result;
}

bool databaseIsEmpty(leveldb::DB *db) {
	std::unique_ptr<leveldb::Iterator> it(db->NewIterator(readOptions()));
	it->SeekToFirst();
	return !it->Valid() && it->status().ok();
}

void writeVersionRecord(leveldb::DB *db) {
	db->Put(writeOptions(), kVersionKey, leveldb::Slice(appVersionText().constData(), appVersionText().size()));
}

// A read mark changes a message's read state and its unread links and nothing else of it. Those
// records lie under a head of their own: under the message's, among its text, every table of marks
// would overlap the chat's texts, and each merge of marks would rewrite texts too.
const char kMessageHead[] = "message:";
const char kMarksHead[] = "mark:";

bool isMarkKey(const QByteArray &utf8) {
	return utf8.startsWith(kMessageHead)
		&& (utf8.endsWith(":readState") || utf8.endsWith(":prevUnread") || utf8.endsWith(":nextUnread"));
}

QByteArray storedKey(Which which, const QString &key) {
	QByteArray utf8 = key.toUtf8();
	if (which == Which::Message && isMarkKey(utf8)) {
		utf8.replace(0, int(sizeof(kMessageHead) - 1), kMarksHead);
	}
	return utf8;
}

// Databases of earlier builds keep the marks under the message's head: moved once, before anything
// is read, a batch at a time, each record's old key deleted in the batch that writes the new one, so
// a move cut short goes on at the next opening. Not OK when it could not be finished.
leveldb::Status moveMarksApart(leveldb::DB *db) {
	std::string done;
	if (leveldb::Status status = db->Get(readOptions(), kMarksApartKey, &done); !status.IsNotFound()) {
		return status;
	}
	constexpr int kBatchRecords = 4096;
	QElapsedTimer timer;
	timer.start();
	qint64 moved = 0;
	std::unique_ptr<leveldb::Iterator> it(db->NewIterator(readOptions()));
	leveldb::WriteBatch batch;
	int inBatch = 0;
	const auto writeBatch = [&] {
		leveldb::Status status = db->Write(writeOptions(), &batch);
		batch.Clear();
		inBatch = 0;
		return status;
	};
	for (it->Seek(kMessageHead); it->Valid() && it->key().starts_with(kMessageHead); it->Next()) {
		const QByteArray key = QByteArray::fromRawData(it->key().data(), int(it->key().size()));
		if (!isMarkKey(key)) {
			continue;
		}
		const QByteArray moving = QByteArray(kMarksHead) + key.mid(int(sizeof(kMessageHead) - 1));
		batch.Put(leveldb::Slice(moving.constData(), size_t(moving.size())), it->value());
		batch.Delete(it->key());
		++moved;
		if (++inBatch == kBatchRecords) {
			if (leveldb::Status status = writeBatch(); !status.ok()) {
				DB_LOG(40, QString("moving the read marks stopped: %1").arg(statusText(status)));
				return status;
			}
		}
	}
	if (leveldb::Status status = it->status(); !status.ok()) {
		DB_LOG(40, QString("moving the read marks stopped: %1").arg(statusText(status)));
		return status;
	}
	it.reset();
	batch.Put(kMarksApartKey, "1");
	// Synced: the record that ends the move is on disk with every batch before it.
	if (leveldb::Status status = db->Write(writeOptions(true), &batch); !status.ok()) {
		DB_LOG(40, QString("moving the read marks stopped: %1").arg(statusText(status)));
		return status;
	}
	DB_LOG(20, QString("read marks moved apart: %1 records in %2 ms").arg(moved).arg(timer.elapsed()));
	return leveldb::Status::OK();
}

// A value of the open databases sealed or opened with the account key (under mutex()).
QByteArray sealLocked(State &s, const QByteArray &plain);
bool openLocked(State &s, const QByteArray &cipher, QByteArray &plain);

leveldb::DB *handle(State &s, Which which) {
	return (which == Which::Info) ? s.info.get() : s.message.get();
}

// A stored record's value, decrypted and deserialised. Under mutex().
QVariant openedValue(State &s, const leveldb::Slice &bytes) {
	QByteArray plain;
	openLocked(s, QByteArray::fromRawData(bytes.data(), int(bytes.size())), plain);
	const QVariant value = deserializeValue(plain);
	OPENSSL_cleanse(plain.data(), plain.size());
	return value;
}

// The same, kept in the cache when asked to, and refreshed there when the cache holds its key.
QVariant storedValue(State &s, Which which, const QString &key, const leveldb::Slice &bytes, bool useCache = false) {
	const QVariant value = openedValue(s, bytes);
	if (which == Which::Message && !value.isValid()) {
		return value;
	}
	if (useCache || s.cache.contains(key)) {
		s.cache.insert(key, value);
	}
	return value;
}

const HeldRecords &heldOf(const State &s, Which which) {
	return (which == Which::Info) ? s.heldInfo : s.heldMessage;
}

bool &damagedFlag(State &s, Which which) {
	return (which == Which::Info) ? s.infoDamaged : s.messageDamaged;
}


// A read that failed for another reason than a missing record met a damaged table.
void noteDamage(State &s, Which which, const leveldb::Status &status) {
	const qint64 last = (which == Which::Info) ? s.infoRepairedMs : s.messageRepairedMs;
	if (damagedFlag(s, which) || (last && nowMs() - last < kRepairIntervalMs)) {
		return;
	}
	DB_LOG(40, QString("db damaged: %1").arg(statusText(status)));
	damagedFlag(s, which) = true;
}

// Repairs a database that a read of this call found damaged, once the call is done with it.
class RepairAfter {
public:
	RepairAfter(State &s, Notices &notices) : _s(s), _notices(notices) {
	}
	~RepairAfter() {
		if (_s.infoDamaged || _s.messageDamaged) {
			retryLocked(_s, _notices, true);
		}
	}

private:
	State &_s;
	Notices &_notices;
};

struct Wanted {
	QString key; // empty where head and name make it: its text is made only for a record found
	std::string bytes;
	int index = 0;
	const QString *head = nullptr;
	const QString *name = nullptr;

	QString fullKey() const {
		return head ? *head + *name : key;
	}
};

// What a read of the tables found, and counted, without mutex(): told to the state after it.
struct RawRead {
	std::vector<std::optional<std::string>> bytes; // by the wanted's position
	std::vector<leveldb::Status> damage;
	quint64 gets = 0;
	quint64 seeks = 0;
	quint64 checks = 0;
};

// The wanted records' stored bytes, in one pass of one iterator: records that lie side by side
// (an object's, or objects' in key order) are stepped to, not sought. A record wanted before the
// one just read is sought again, so any order reads right. With point, one read for each record
// instead, which the tables' filters pass over where they do not hold it (a record alone).
void readWantedBytes(leveldb::DB *db, const std::vector<Wanted> &wanted, RawRead &read, bool point) {
	read.bytes.assign(wanted.size(), std::nullopt);
	// Moved, never copied: a status's copy lives in the library, which not every user of this file
	// links.
	const auto noteStatus = [&](leveldb::Status &&status) {
		if (!status.ok() && !status.IsNotFound()) {
			read.damage.push_back(std::move(status));
		}
	};
	if (point) {
		for (std::size_t w = 0; w < wanted.size(); ++w) {
			++read.gets;
			std::string bytes;
			leveldb::Status status = db->Get(readOptions(), leveldb::Slice(wanted[w].bytes), &bytes);
			if (status.ok()) {
				read.bytes[w] = std::move(bytes);
			} else {
				noteStatus(std::move(status));
			}
		}
		return;
	}
	std::unique_ptr<leveldb::Iterator> it(db->NewIterator(readOptions()));
	// Past a damaged block the iterator goes on, and may show an older version of a record the
	// block held: a value is taken only while the pass is sound, and otherwise the records from
	// the first one not yet vouched for are read one by one, as single reads would. The question
	// goes to every table, so it is asked for each record found and once at the end, not for
	// every record wanted (most of a message's names are not stored).
	std::size_t unchecked = 0;
	const auto sound = [&] {
		++read.checks;
		leveldb::Status status = it->status();
		const bool ok = status.ok();
		noteStatus(std::move(status));
		return ok;
	};
	const auto readOneByOne = [&](std::size_t from) {
		for (auto w = from; w < wanted.size(); ++w) {
			std::string bytes;
			leveldb::Status status = db->Get(readOptions(), leveldb::Slice(wanted[w].bytes), &bytes);
			if (status.ok()) {
				read.bytes[w] = std::move(bytes);
			} else {
				read.bytes[w].reset();
				noteStatus(std::move(status));
			}
		}
	};
	const Wanted *previous = nullptr;
	for (std::size_t w = 0; w < wanted.size(); ++w) {
		const Wanted &one = wanted[w];
		const leveldb::Slice target(one.bytes);
		++read.gets;
		if (!previous || leveldb::Slice(previous->bytes).compare(target) > 0) {
			++read.seeks;
			it->Seek(target);
		} else {
			// An object's records lie together: stepping over a few is cheaper than a seek, which
			// looks into every table of the database.
			for (int step = 0; step < 32 && it->Valid() && it->key().compare(target) < 0; ++step) {
				it->Next();
			}
			if (it->Valid() && it->key().compare(target) < 0) {
				++read.seeks;
				it->Seek(target);
			}
		}
		previous = &one;
		if (!it->Valid() || it->key().compare(target) != 0) {
			continue;
		}
		if (!sound()) {
			readOneByOne(unchecked);
			return;
		}
		unchecked = w + 1;
		read.bytes[w] = it->value().ToString();
	}
	if (unchecked < wanted.size() && !sound()) {
		readOneByOne(unchecked);
	}
}

std::function<void()> gUnlockedReadHook;

// Reads the wanted records into result[index] with mutex() let go for the tables' reads: a cold
// block is a disk read, and every other thread's reads and writes (the window's) waited for it
// behind the lock. The close and reopen wait for the read (readingAhead). Called and returning
// under mutex(); nothing is answered when the databases were closed or reopened meanwhile, and a
// value read while another write went through is not taken into the cache, which that write kept.
void readWanted(QMutexLocker &lock, State &s, Which which, leveldb::DB *db, const std::vector<Wanted> &wanted,
		QVector<QVariant> &result, bool point = false, bool useCache = false) {
	const quint64 generation = s.generation;
	const quint64 writesBefore = writes.load(std::memory_order_acquire);
	++s.readingAhead;
	lock.unlock();
	RawRead read;
	readWantedBytes(db, wanted, read, point);
	if (gUnlockedReadHook) {
		gUnlockedReadHook();
	}
	lock.relock();
	if (--s.readingAhead == 0) {
		writtenOut().wakeAll();
	}
	Counters &counts = counting();
	counts.gets += read.gets;
	counts.seeks += read.seeks;
	counts.checks += read.checks;
	if (s.generation != generation || handle(s, which) != db) {
		return;
	}
	for (const auto &status : read.damage) {
		noteDamage(s, which, status);
	}
	const bool current = writes.load(std::memory_order_acquire) == writesBefore;
	for (std::size_t w = 0; w < wanted.size(); ++w) {
		if (!read.bytes[w]) {
			continue;
		}
		const leveldb::Slice bytes(*read.bytes[w]);
		const Wanted &one = wanted[w];
		if (current) {
			result[one.index] = storedValue(s, which, one.fullKey(), bytes, useCache);
		} else {
			result[one.index] = openedValue(s, bytes);
		}
	}
}

QVariant getValue(Which which, const QString &key, bool useCache) {
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	const RepairAfter repairAfter(s, notices);
	leveldb::DB *db = handle(s, which);
	if (!db || key.isEmpty() || s.key.size() != 32) {
		return QVariant();
	}
	if (PendingChanges *p = pending(); p && p->generation == s.generation) {
		const auto &changes = (which == Which::Info) ? p->info : p->message;
		const auto i = changes.constFind(key);
		if (i != changes.cend()) {
			return i->value.value_or(QVariant());
		}
	}
	if (which == Which::Info) {
		const auto i = s.sealingInfo.constFind(key);
		if (i != s.sealingInfo.cend()) {
			return i->value;
		}
	}
	if (useCache) {
		const auto i = s.cache.constFind(key);
		if (i != s.cache.cend()) {
			return *i;
		}
	}
	const QByteArray utf8 = storedKey(which, key);
	const HeldRecords &held = heldOf(s, which);
	if (!held.empty()) {
		const auto i = held.find(utf8.toStdString());
		if (i != held.end()) {
			return i->second ? storedValue(s, which, key, leveldb::Slice(*i->second), useCache) : QVariant();
		}
	}
	const std::vector<Wanted> wanted { { key, utf8.toStdString(), 0 } };
	QVector<QVariant> result(1);
	readWanted(lock, s, which, db, wanted, result, true, useCache);
	return result.at(0);
}

// Adds head + name to the records a pass reads, unless it is empty or the pending batch of this
// thread answers it. Of many names under one head: the stored key's bytes are made from the head's,
// and the key's text only where a pending change is to be looked for.
void wantNamed(Which which, const PendingRecords *changes, const QString &head, const QByteArray &headBytes,
		const QString &name, int index, QVector<QVariant> &result, std::vector<Wanted> &wanted) {
	if (head.isEmpty() && name.isEmpty()) {
		return;
	}
	if (changes && !changes->isEmpty()) {
		const auto change = changes->constFind(head + name);
		if (change != changes->cend()) {
			result[index] = change->value.value_or(QVariant());
			return;
		}
	}
	std::string bytes;
	bytes.reserve(std::size_t(headBytes.size() + name.size()));
	bytes.append(headBytes.constData(), std::size_t(headBytes.size()));
	// The names are ASCII; anything else (or a head cut inside a pair) is encoded as a whole.
	const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; })
		&& (head.isEmpty() || !head.back().isHighSurrogate());
	if (!ascii) {
		bytes = storedKey(which, head + name).toStdString();
	} else {
		for (const QChar c : name) {
			bytes.push_back(char(c.unicode()));
		}
		if (which == Which::Message && isMarkKey(QByteArray::fromRawData(bytes.data(), int(bytes.size())))) {
			bytes.replace(0, sizeof(kMessageHead) - 1, kMarksHead);
		}
	}
	wanted.push_back({ QString(), std::move(bytes), index, &head, &name });
}

// Records wanted that are held answer from there, and are read no further.
void answerHeld(State &s, Which which, std::vector<Wanted> &wanted, QVector<QVariant> &result) {
	const HeldRecords &held = heldOf(s, which);
	if (held.empty()) {
		return;
	}
	const auto answered = [&](const Wanted &one) {
		const auto i = held.find(one.bytes);
		if (i == held.end()) {
			return false;
		}
		if (i->second) {
			result[one.index] = storedValue(s, which, one.fullKey(), leveldb::Slice(*i->second));
		}
		return true;
	};
	wanted.erase(std::remove_if(wanted.begin(), wanted.end(), answered), wanted.end());
}

const PendingRecords *pendingOf(const State &s, Which which) {
	PendingChanges *p = pending();
	return (p && p->generation == s.generation) ? ((which == Which::Info) ? &p->info : &p->message) : nullptr;
}

QVector<QVariant> getValues(Which which, const QString &prefix, const QVector<QString> &names) {
	QVector<QVariant> result(names.size());
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	const RepairAfter repairAfter(s, notices);
	leveldb::DB *db = handle(s, which);
	if (!db || s.key.size() != 32) {
		return result;
	}
	const auto changes = pendingOf(s, which);
	std::vector<Wanted> wanted;
	wanted.reserve(names.size());
	const QByteArray headBytes = prefix.toUtf8();
	for (int i = 0; i < names.size(); ++i) {
		wantNamed(which, changes, prefix, headBytes, names.at(i), i, result, wanted);
	}
	if (wanted.empty()) {
		return result;
	}
	answerHeld(s, which, wanted, result);
	std::sort(wanted.begin(), wanted.end(), [](const Wanted &a, const Wanted &b) {
		return leveldb::Slice(a.bytes).compare(leveldb::Slice(b.bytes)) < 0;
	});
	if (!wanted.empty()) {
		readWanted(lock, s, which, db, wanted, result);
	}
	return result;
}

QVector<QVector<QVariant>> getValuesOfMany(Which which, const QVector<QString> &heads, const QVector<QString> &names) {
	QVector<QVector<QVariant>> result(heads.size(), QVector<QVariant>(names.size()));
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	const RepairAfter repairAfter(s, notices);
	leveldb::DB *db = handle(s, which);
	if (!db || s.key.size() != 32 || names.isEmpty()) {
		return result;
	}
	// The names in key order, so that each head's records are wanted as they lie.
	QVector<QByteArray> bytes;
	bytes.reserve(names.size());
	for (const auto &name : names) {
		bytes.append(name.toUtf8());
	}
	QVector<int> order(names.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(), [&](int a, int b) { return bytes.at(a) < bytes.at(b); });
	const auto changes = pendingOf(s, which);
	QVector<QVariant> flat(heads.size() * names.size());
	std::vector<Wanted> wanted;
	wanted.reserve(std::size_t(flat.size()));
	for (int h = 0; h < heads.size(); ++h) {
		const QByteArray headBytes = heads.at(h).toUtf8();
		for (const auto i : qAsConst(order)) {
			wantNamed(which, changes, heads.at(h), headBytes, names.at(i), h * names.size() + i, flat, wanted);
		}
	}
	answerHeld(s, which, wanted, flat);
	// The marks lie apart from the rest of the records: in key order the pass steps through each
	// stretch once instead of seeking back and forth between them.
	std::sort(wanted.begin(), wanted.end(), [](const Wanted &a, const Wanted &b) {
		return leveldb::Slice(a.bytes).compare(leveldb::Slice(b.bytes)) < 0;
	});
	if (!wanted.empty()) {
		readWanted(lock, s, which, db, wanted, flat);
	}
	for (int h = 0; h < heads.size(); ++h) {
		std::copy(flat.cbegin() + h * names.size(), flat.cbegin() + (h + 1) * names.size(), result[h].begin());
	}
	return result;
}

// The sealed value is taken when it was sealed for these databases from this same value.
// The kinds of value that can be sealed ahead: those whose copies tell whether they share one
// another's data (the same value, not only an equal one).
bool sealableAhead(const QVariant &value) {
	const auto type = value.userType();
	return type == QMetaType::QString || type == QMetaType::QStringList || type == QMetaType::QVariantMap;
}

bool sealedFor(const State &s, const QVariant &value, const SealedValue &sealed) {
	if (sealed.sealed.isEmpty() || sealed.generation != s.generation || value.userType() != sealed.value.userType()) {
		return false;
	}
	switch (value.userType()) {
	case QMetaType::QString: return value.toString().isSharedWith(sealed.value.toString());
	case QMetaType::QStringList: return value.toStringList().isSharedWith(sealed.value.toStringList());
	case QMetaType::QVariantMap: return value.toMap().isSharedWith(sealed.value.toMap());
	default: return false;
	}
}

// Values offered (offerSealed) and not taken yet, read without the lock: most writes have none.
std::atomic<int> gOffered { 0 };
// A few, for a while: one never taken (its write did not come) holds megabytes.
constexpr std::size_t kOfferedKept = 4;
constexpr qint64 kOfferedKeptMs = 60000;

void dropStaleOffersLocked(State &s) {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	while (!s.offered.empty()
			&& (s.offered.size() > kOfferedKept || now - s.offered.front().first > kOfferedKeptMs)) {
		s.offered.pop_front();
	}
	gOffered = int(s.offered.size());
}

// The offered sealing of this very value, taken from the offers; empty when there is none.
SealedValue takeOffered(const QVariant &value) {
	if (gOffered.load(std::memory_order_acquire) == 0 || !sealableAhead(value)) {
		return {};
	}
	QMutexLocker lock(&mutex());
	State &s = state();
	dropStaleOffersLocked(s);
	for (auto i = s.offered.begin(); i != s.offered.end(); ++i) {
		if (sealedFor(s, value, i->second)) {
			auto result = std::move(i->second);
			s.offered.erase(i);
			gOffered = int(s.offered.size());
			return result;
		}
	}
	return {};
}

// The sealed record written, or collected by this thread's batch when batched; the value kept in
// the cache. Under mutex().
bool writeSealedLocked(State &s, Notices &notices, Which which, const QString &key, const QVariant &value,
		const QByteArray &cipher, bool batched) {
	const QByteArray utf8 = storedKey(which, key);
	const leveldb::Slice k(utf8.constData(), utf8.size());
	const leveldb::Slice v(cipher.constData(), cipher.size());
	++counting().puts;
	counting().putBytes += k.size() + v.size();
	if (PendingChanges *p = batched ? pending() : nullptr; p && p->generation == s.generation) {
		((which == Which::Info) ? p->info : p->message).insert(key, { value, utf8, cipher });
		return true;
	}
	retryLocked(s, notices, false);
	if (!s.failing) {
		++counting().writes;
		const leveldb::Status status = handle(s, which)->Put(writeOptions(), k, v);
		if (!status.ok()) {
			writeFailedLocked(s, which, status, notices);
		} else {
			countLogged(which, loggedSize(k.size(), v.size()), 1);
		}
	}
	if (s.failing && !holdLocked(s, which, utf8, cipher)) {
		countWrite();
		return false;
	}
	countWrite();
	const auto i = s.cache.find(key);
	if (i != s.cache.end()) {
		*i = value;
	}
	return true;
}

// The records written elsewhere that wait for their sealing, written now. Under mutex().
void writeSealingLocked(State &s, Notices &notices) {
	const auto waiting = std::exchange(s.sealingInfo, {});
	if (!(s.info || s.failing) || s.key.size() != 32) {
		return;
	}
	for (auto i = waiting.cbegin(); i != waiting.cend(); ++i) {
		const QByteArray cipher = sealLocked(s, serializeValue(i->value));
		if (!cipher.isEmpty()) {
			writeSealedLocked(s, notices, Which::Info, i.key(), i->value, cipher, false);
		}
	}
}

bool putValue(Which which, const QString &key, const QVariant &value, const SealedValue *ahead = nullptr) {
	SealedValue offered;
	if (!ahead || ahead->sealed.isEmpty()) {
		offered = takeOffered(value);
		if (!offered.sealed.isEmpty()) {
			ahead = &offered;
		}
	}
	const bool presealed = ahead && !ahead->sealed.isEmpty();
	const QByteArray plain = presealed ? QByteArray() : serializeValue(value);
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	leveldb::DB *db = handle(s, which);
	if (!(db || s.failing) || key.isEmpty() || s.key.size() != 32) {
		return false;
	}
	const auto taken = presealed && sealedFor(s, value, *ahead);
	const QByteArray cipher = taken ? ahead->sealed : sealLocked(s, plain.isNull() ? serializeValue(value) : plain);
	counting().sealedAhead += taken ? 1 : 0;
	if (cipher.isEmpty()) {
		return false;
	}
	if (which == Which::Info) {
		// Newer than one being sealed elsewhere, which is dropped.
		s.sealingInfo.remove(key);
	}
	return writeSealedLocked(s, notices, which, key, value, cipher, true);
}

bool deleteValue(Which which, const QString &key) {
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	leveldb::DB *db = handle(s, which);
	if (!(db || s.failing) || key.isEmpty()) {
		return false;
	}
	if (which == Which::Info) {
		s.sealingInfo.remove(key);
	}
	const QByteArray utf8 = storedKey(which, key);
	const leveldb::Slice k(utf8.constData(), utf8.size());
	++counting().deletes;
	if (PendingChanges *p = pending(); p && p->generation == s.generation) {
		((which == Which::Info) ? p->info : p->message).insert(key, { std::nullopt, utf8, QByteArray() });
		return true;
	}
	retryLocked(s, notices, false);
	if (!s.failing) {
		++counting().writes;
		const leveldb::Status status = handle(s, which)->Delete(writeOptions(), k);
		if (!status.ok()) {
			writeFailedLocked(s, which, status, notices);
		} else {
			countLogged(which, loggedSize(k.size(), std::nullopt), 1);
		}
	}
	if (s.failing && !holdLocked(s, which, utf8, std::nullopt)) {
		countWrite();
		return false;
	}
	countWrite();
	s.cache.remove(key);
	return true;
}

void closeLocked(State &s, Notices &notices) {
	waitWritingOutLocked(s);
	writeSealingLocked(s, notices);
	if (s.failing) {
		// The last chance to write what was held; what stays held is lost, and the databases hold
		// what they held when the first write failed (the server has the messages).
		retryLocked(s, notices, true);
		if (s.failing) {
			DB_LOG(40, QString("db closed with %1 + %2 changes not written")
				.arg(s.heldMessage.size()).arg(s.heldInfo.size()));
		}
	}
	s.failing = s.diskFull = s.heldFull = false;
	s.heldInfo.clear();
	s.heldMessage.clear();
	s.heldBytes = 0;
	s.lastRetryMs = 0;
	s.infoDamaged = s.messageDamaged = false;
	s.infoRepairedMs = s.messageRepairedMs = 0;
	s.lossTold = false;
	s.offered.clear();
	gOffered = 0;
	// The writes above may have started a table switch on its thread: it writes to the database.
	waitWritingOutLocked(s);
	s.info.reset();
	s.message.reset();
	EVP_CIPHER_CTX_free(s.sealing);
	EVP_CIPHER_CTX_free(s.opening);
	s.sealing = s.opening = nullptr;
	s.cache.clear();
	if (!s.key.isEmpty()) {
		OPENSSL_cleanse(s.key.data(), s.key.size());
	}
	s.key = QByteArray();
	++s.generation;
	countWrite();
}

} // namespace

namespace internal {

namespace {

bool diskFullStatus(const leveldb::Status &status, const QString &path) {
	const std::string text = status.ToString();
	if (text.find(std::strerror(ENOSPC)) != std::string::npos || text.find("No space left") != std::string::npos) {
		return true;
	}
	const QStorageInfo disk(path);
	return disk.isValid() && disk.bytesAvailable() < 1024 * 1024;
}

// Reopening writes the tables of both logs and then the held changes.
bool roomToReopen(const State &s) {
	const QStorageInfo disk(s.messagePath);
	if (!disk.isValid()) {
		return true;
	}
	qint64 needed = qint64(s.heldBytes) + 256 * 1024;
	for (const QString &path : { s.infoPath, s.messagePath }) {
		for (const QFileInfo &log : QDir(path).entryInfoList({ QStringLiteral("*.log") }, QDir::Files)) {
			needed += log.size();
		}
	}
	return disk.bytesAvailable() >= needed;
}

// The database is open (the reopening that comes first succeeded).
leveldb::Status writeHeld(leveldb::DB *db, const HeldRecords &held) {
	if (held.empty()) {
		return leveldb::Status();
	}
	leveldb::WriteBatch batch;
	for (const auto &record : held) {
		if (record.second) {
			batch.Put(record.first, *record.second);
		} else {
			batch.Delete(record.first);
		}
	}
	return db->Write(writeOptions(), &batch);
}

} // namespace

void writeFailedLocked(State &s, Which which, const leveldb::Status &status, Notices &notices) {
	if (status.IsCorruption()) {
		noteDamage(s, which, status);
	}
	if (s.failing) {
		return;
	}
	s.failing = true;
	s.diskFull = diskFullStatus(status, (which == Which::Info) ? s.infoPath : s.messagePath);
	noteFailedLog((which == Which::Info) ? s.infoPath : s.messagePath);
	s.lastRetryMs = nowMs();
	DB_LOG(40, QString("db write failed%1, holding changes until it can be reopened: %2")
		.arg(s.diskFull ? QStringLiteral(" (disk full)") : QString(), statusText(status)));
	notices.add(s.diskFull ? Problem::DiskFull : Problem::WriteFailed);
}

bool holdLocked(State &s, Which which, const QByteArray &key, const std::optional<QByteArray> &sealed) {
	HeldRecords &held = (which == Which::Info) ? s.heldInfo : s.heldMessage;
	std::string name = key.toStdString();
	const auto i = held.find(name);
	if (i == held.end() && s.heldFull) {
		return false;
	}
	const quint64 size = name.size() + (sealed ? quint64(sealed->size()) : 0);
	if (!s.heldFull && s.heldBytes + size > kHeldLimit) {
		// From here the databases get the state of this moment: a change of a key held already
		// would mix a later moment in.
		s.heldFull = true;
		DB_LOG(40, QString("db changes held past %1 bytes, later ones are lost").arg(kHeldLimit));
		return false;
	}
	if (s.heldFull) {
		return false;
	}
	s.heldBytes += size;
	std::optional<std::string> value;
	if (sealed) {
		value = sealed->toStdString();
	}
	if (i == held.end()) {
		held.emplace(std::move(name), std::move(value));
	} else {
		i->second = std::move(value);
	}
	return true;
}

QByteArray sealValueLocked(State &s, const QVariant &value) {
	return sealLocked(s, serializeValue(value));
}

bool retryLocked(State &s, Notices &notices, bool force) {
	const bool damaged = s.infoDamaged || s.messageDamaged;
	if (!s.failing && !damaged) {
		return true;
	}
	const qint64 now = nowMs();
	if (!force && !damaged && now - s.lastRetryMs < kRetryIntervalMs) {
		return false;
	}
	s.lastRetryMs = now;
	if (s.failing && s.diskFull && !damaged && !roomToReopen(s)) {
		return false;
	}
	// A database that refused a write may have half of it in its log: closed and opened again, it
	// drops the torn record and takes writes again.
	waitWritingOutLocked(s);
	s.info.reset();
	s.message.reset();
	s.cache.clear();
	countWrite();
	if (s.messageDamaged) {
		s.messageRepairedMs = now;
	}
	if (s.infoDamaged) {
		s.infoRepairedMs = now;
	}
	leveldb::Status status = openDatabase(s.messagePath, true, s.message, &notices, s.messageDamaged);
	s.messageDamaged = false;
	if (status.ok()) {
		status = openDatabase(s.infoPath, true, s.info, &notices, s.infoDamaged, true);
		s.infoDamaged = false;
	}
	if (status.ok() && s.failing) {
		status = writeHeld(s.message.get(), s.heldMessage);
		if (status.ok()) {
			s.heldMessage.clear();
			status = writeHeld(s.info.get(), s.heldInfo);
		}
		if (status.ok()) {
			if (s.heldFull) {
				DB_LOG(40, QString("db writes resumed, changes past the held limit were lost"));
			}
			s.heldInfo.clear();
			s.heldBytes = 0;
			s.failing = s.diskFull = s.heldFull = false;
			DB_LOG(20, QString("db writes resumed"));
			notices.add(Problem::WritesResumed);
			return true;
		}
	}
	if (!status.ok()) {
		DB_LOG(40, QString("db reopen failed: %1").arg(statusText(status)));
		if (!s.failing) {
			writeFailedLocked(s, Which::Message, status, notices);
		}
		return false;
	}
	return !s.failing;
}

} // namespace internal

QString folderName(const QString &text) {
	return folderNameOf((text + QStringLiteral("gm")).toUtf8()) + QStringLiteral("00");
}

QString oldFolderName(const QString &text) {
	return folderNameOf(text.toUtf8());
}

QByteArray serializeValue(const QVariant &value) {
	QByteArray result;
	QBuffer buffer(&result);
	buffer.open(QIODevice::WriteOnly);
	QDataStream stream(&buffer);
	stream.setVersion(QDataStream::Qt_5_6);
	stream << value;
	return result;
}

QVariant deserializeValue(const QByteArray &bytes) {
	if (bytes.isEmpty()) {
		return QVariant();
	}
	QDataStream stream(bytes);
	stream.setVersion(QDataStream::Qt_5_6);
	QVariant value;
	stream >> value;
	return (stream.status() == QDataStream::Ok) ? value : QVariant();
}

namespace {

struct CipherCtxFree {
	void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Values ciphered with a key of their own (the upgrade, checks of stored data) pass through here: the
// cipher is looked up once and each thread keeps one context, instead of a lookup, an allocation and
// a free per value.
EVP_CIPHER_CTX *threadCipherContext() {
	thread_local std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
	return ctx.get();
}

const EVP_CIPHER *sm4Cbc() {
	static const EVP_CIPHER *const cipher = [] {
		const EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
		return fetched ? fetched : EVP_sm4_cbc();
	}();
	return cipher;
}

// One value through ctx: keyed now when cipher and key are given, else with the key it has and only
// the IV set again.
bool cipherPass(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const uchar *key, const uchar *iv, bool encrypt,
		const QByteArray &input, QByteArray &output) {
	QByteArray result(input.size() + 16, Qt::Uninitialized);
	int written = 0, last = 0;
	// OpenSSL's padding is PKCS#7 and checks every padding byte when decrypting.
	const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1
		&& EVP_CipherUpdate(ctx, reinterpret_cast<uchar*>(result.data()), &written,
			reinterpret_cast<const uchar*>(input.constData()), input.size()) == 1
		&& EVP_CipherFinal_ex(ctx, reinterpret_cast<uchar*>(result.data()) + written, &last) == 1;
	if (!ok) {
		OPENSSL_cleanse(result.data(), result.size());
		return false;
	}
	result.resize(written + last);
	output = result;
	return true;
}

bool sm4(bool encrypt, const QByteArray &input, const QByteArray &key, QByteArray &output) {
	if (key.size() != 32 || input.isEmpty()) {
		return false;
	}
	EVP_CIPHER_CTX *ctx = threadCipherContext();
	if (!ctx) {
		return false;
	}
	const auto k = reinterpret_cast<const uchar*>(key.constData());
	const bool ok = cipherPass(ctx, sm4Cbc(), k, k + 16, encrypt, input, output);
	// The context keeps no key schedule between values.
	EVP_CIPHER_CTX_reset(ctx);
	return ok;
}

// The open databases' contexts are keyed once; each value only sets the IV again.
EVP_CIPHER_CTX *keyedContext(bool encrypt, const QByteArray &key) {
	EVP_CIPHER_CTX *ctx = (key.size() == 32) ? EVP_CIPHER_CTX_new() : nullptr;
	const auto k = reinterpret_cast<const uchar*>(key.constData());
	if (ctx && EVP_CipherInit_ex(ctx, sm4Cbc(), nullptr, k, k + 16, encrypt ? 1 : 0) != 1) {
		EVP_CIPHER_CTX_free(ctx);
		ctx = nullptr;
	}
	return ctx;
}

const uchar *ivOf(const QByteArray &key) {
	return reinterpret_cast<const uchar*>(key.constData()) + 16;
}

QByteArray sealLocked(State &s, const QByteArray &plain) {
	if (!s.sealing || plain.isEmpty() || s.key.size() != 32) {
		return encryptValue(plain, s.key);
	}
	QByteArray result;
	cipherPass(s.sealing, nullptr, nullptr, ivOf(s.key), true, plain, result);
	return result;
}

bool openLocked(State &s, const QByteArray &cipher, QByteArray &plain) {
	if (!s.opening || s.key.size() != 32) {
		return decryptValue(cipher, s.key, plain);
	}
	if (cipher.isEmpty() || cipher.size() % 16) {
		return false;
	}
	return cipherPass(s.opening, nullptr, nullptr, ivOf(s.key), false, cipher, plain);
}

} // namespace

QByteArray encryptValue(const QByteArray &plain, const QByteArray &key) {
	QByteArray result;
	if (plain.isEmpty()) {
		// The cipher refuses empty input; a value always has at least its type bytes anyway.
		return result;
	}
	sm4(true, plain, key, result);
	return result;
}

bool decryptValue(const QByteArray &cipher, const QByteArray &key, QByteArray &plain) {
	if (cipher.isEmpty() || cipher.size() % 16) {
		return false;
	}
	return sm4(false, cipher, key, plain);
}

QString _initDBBaseQString(const QString &basePath, const QString &name) {
	if (!QFileInfo(basePath).isDir()) {
		makePrivateFolder(basePath, false);
	}
	const QString result = basePath + folderName(name) + '/';
	DB_LOG(20, QString("init db path:%1").arg(result));
	if (!QFileInfo(result).isDir()) {
		makePrivateFolder(result, false);
	}
	return result;
}

namespace {

// The folder's lock is held by another process (or by another open of this one).
bool lockedStatus(const leveldb::Status &status) {
	return status.IsIOError() && status.ToString().find("lock ") != std::string::npos;
}

OpenFailure openFailureOf(const leveldb::Status &status, const QString &path) {
	if (lockedStatus(status)) {
		return OpenFailure::Locked;
	}
	// What the open writes did not fit (a first sign-in that met a full disk leaves its log cut):
	// it opens once there is room.
	return (status.IsIOError() && diskFullStatus(status, path)) ? OpenFailure::DiskFull : OpenFailure::Refused;
}

bool initLocked(const QString &jid, const QByteArray &headKey, Notices &notices) {
	State &s = state();
	DB_LOG(20, QString("init db, headkey length:%1").arg(headKey.size()));
	if (s.info || s.message) {
		closeLocked(s, notices);
	}
	s.openFailure = OpenFailure::None;
	if (headKey.size() != 32) {
		DB_LOG(40, QString("init db refused, the key must hold 32 bytes"));
		s.openFailure = OpenFailure::Refused;
		return false;
	}
	const QString base = cWorkingDir() + QStringLiteral("zdata/");
	const QString infoPath = _initDBBaseQString(base, jid);
	std::unique_ptr<leveldb::DB> info;
	leveldb::Status status = openDatabase(infoPath, true, info, &notices, false, true);
	if (!status.ok()) {
		DB_LOG(40, QString("open info db file failed: %1").arg(statusText(status)));
		s.openFailure = openFailureOf(status, infoPath);
		return false;
	}
	if (databaseIsEmpty(info.get())) {
		writeVersionRecord(info.get());
	}
	const QString messagePath = _initDBBaseQString(base, jid + QStringLiteral("message"));
	std::unique_ptr<leveldb::DB> message;
	status = openDatabase(messagePath, true, message, &notices);
	if (!status.ok()) {
		// The info database is closed again, so no accessor can work with half an account.
		DB_LOG(40, QString("open message db file failed: %1").arg(statusText(status)));
		s.openFailure = openFailureOf(status, messagePath);
		return false;
	}
	if (databaseIsEmpty(message.get())) {
		writeVersionRecord(message.get());
		message->Put(writeOptions(), kMarksApartKey, "1");
	} else if (leveldb::Status moved = moveMarksApart(message.get()); !moved.ok()) {
		// A damaged table is repaired as a read that meets one would have it, and the move done again.
		if (moved.IsCorruption()) {
			message.reset();
			moved = openDatabase(messagePath, true, message, &notices, true);
			if (moved.ok()) {
				moved = moveMarksApart(message.get());
			}
		}
		if (!moved.ok()) {
			DB_LOG(40, QString("open message db failed, its read marks could not be moved: %1").arg(statusText(moved)));
			s.openFailure = moved.IsCorruption() ? OpenFailure::Refused : openFailureOf(moved, messagePath);
			return false;
		}
	}
	s.info = std::move(info);
	s.message = std::move(message);
	FreedMemory::setBeforeGivingBack(&tablesWhenQuiet);
	s.infoPath = infoPath;
	s.messagePath = messagePath;
	s.cache.clear();
	s.key = headKey;
	s.sealing = keyedContext(true, headKey);
	s.opening = keyedContext(false, headKey);
	++s.generation;
	countWrite();
	return true;
}

} // namespace

bool initDB(const QString &jid, const QByteArray &headKey) {
	Notices notices;
	QMutexLocker lock(&mutex());
	return initLocked(jid, headKey, notices);
}

void initDBInBackground(const QString &jid, const QByteArray &headKey, QObject *context,
		std::function<void(bool opened)> done) {
	// The thread takes the lock before this returns: whatever reads or writes from now on waits
	// for the open instead of finding no database.
	const auto locked = std::make_shared<QSemaphore>();
	const QPointer<QObject> receiver(context);
	const auto thread = QThread::create([=] {
		bool opened = false;
		{
			Notices notices;
			QMutexLocker lock(&mutex());
			locked->release();
			opened = initLocked(jid, headKey, notices);
		}
		QMetaObject::invokeMethod(qApp, [=] {
			if (receiver) {
				done(opened);
			}
		}, Qt::QueuedConnection);
	});
	QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
	thread->start();
	locked->acquire();
}

void closeDB() {
	Notices notices;
	QMutexLocker lock(&mutex());
	closeLocked(state(), notices);
}

void setProblemListener(std::function<void(Problem)> listener) {
	QMutexLocker lock(&listenerMutex());
	internal::listener() = std::move(listener);
}

void reportLostRecords() {
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	if (!s.lossTold && (s.info || s.message)) {
		s.lossTold = true;
		DB_LOG(40, QString("db records found lost, told as a repair"));
		notices.add(Problem::Repaired);
	}
}

bool infoRecordsLost() {
	QMutexLocker lock(&mutex());
	State &s = state();
	std::string when;
	return s.info && s.info->Get(readOptions(), kRecordsLostKey, &when).ok();
}

void infoRecordsFetched() {
	QMutexLocker lock(&mutex());
	State &s = state();
	std::string when;
	if (s.info && s.info->Get(readOptions(), kRecordsLostKey, &when).ok()) {
		DB_LOG(20, QString("db records lost at %1 fetched again").arg(QString::fromStdString(when)));
		s.info->Delete(writeOptions(true), kRecordsLostKey);
	}
}

OpenFailure lastOpenFailure() {
	QMutexLocker lock(&mutex());
	return state().openFailure;
}

bool retryWrites() {
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	return !(s.info || s.message || s.failing) || retryLocked(s, notices, true);
}

bool writesHeld() {
	QMutexLocker lock(&mutex());
	return state().failing;
}

bool isOpen() {
	QMutexLocker lock(&mutex());
	return state().info && state().message;
}

bool holdForExit(int ms) {
	// Never given back: the process ends next, between two operations.
	QDeadlineTimer deadline(ms);
	if (!mutex().tryLock(ms)) {
		return false;
	}
	// Reads and write-outs work with the databases outside the lock: the process's end must not
	// free them under one.
	State &s = state();
	while (s.writingOut || s.readingAhead) {
		if (!writtenOut().wait(&mutex(), deadline)) {
			mutex().unlock();
			return false;
		}
	}
	Notices notices;
	writeSealingLocked(s, notices);
	return true;
}

bool removeDBFiles(const QString &jid) {
	QMutexLocker lock(&mutex());
	State &s = state();
	if (s.info || s.message) {
		return false;
	}
	const QString base = cWorkingDir() + QStringLiteral("zdata/");
	const auto info = psDeleteDirectory(_initDBBaseQString(base, jid));
	const auto message = psDeleteDirectory(_initDBBaseQString(base, jid + QStringLiteral("message")));
	return info && message;
}

QVariant getInfoValue(const QString &key, bool useCache) {
	return getValue(Which::Info, key, useCache);
}

bool putInfoValue(const QString &key, const QVariant &value) {
	return putValue(Which::Info, key, value);
}

bool putInfoValueElsewhere(const QString &key, const QVariant &value) {
	QByteArray key32;
	quint64 ticket = 0;
	quint64 generation = 0;
	{
		QMutexLocker lock(&mutex());
		State &s = state();
		if (!(s.info || s.failing) || key.isEmpty() || s.key.size() != 32) {
			return false;
		}
		// Inside a batch of this thread: written with it.
		const PendingChanges *p = pending();
		if (!(p && p->generation == s.generation)) {
			ticket = ++s.sealTickets;
			generation = s.generation;
			s.sealingInfo.insert(key, { value, ticket });
			key32 = QByteArray(s.key.constData(), s.key.size());
		}
	}
	if (!ticket) {
		return putValue(Which::Info, key, value);
	}
	QThreadPool::globalInstance()->start([key, value, ticket, generation, key32]() mutable {
		QByteArray plain = serializeValue(value);
		const QByteArray cipher = encryptValue(plain, key32);
		OPENSSL_cleanse(plain.data(), plain.size());
		OPENSSL_cleanse(key32.data(), key32.size());
		Notices notices;
		QMutexLocker lock(&mutex());
		State &s = state();
		const auto found = s.sealingInfo.find(key);
		// Written again since (that write stands), or written at a close.
		if (found == s.sealingInfo.end() || found->ticket != ticket) {
			return;
		}
		s.sealingInfo.erase(found);
		if (generation == s.generation && !cipher.isEmpty()) {
			writeSealedLocked(s, notices, Which::Info, key, value, cipher, false);
		}
	});
	return true;
}

bool deleteInfoValue(const QString &key) {
	return deleteValue(Which::Info, key);
}

QVariant getMessageValue(const QString &key, bool useCache) {
	return getValue(Which::Message, key, useCache);
}

QVector<QVariant> getInfoValues(const QString &prefix, const QVector<QString> &names) {
	return getValues(Which::Info, prefix, names);
}

QVector<QVariant> getMessageValues(const QString &prefix, const QVector<QString> &names) {
	return getValues(Which::Message, prefix, names);
}

QVector<QVector<QVariant>> getMessageValuesOfMany(const QVector<QString> &heads, const QVector<QString> &names) {
	return getValuesOfMany(Which::Message, heads, names);
}

bool putMessageValue(const QString &key, const QVariant &value) {
	return putValue(Which::Message, key, value);
}

namespace {

std::function<void()> gReadAheadHook;

} // namespace

void setReadAheadHookForTests(std::function<void()> hook) {
	gReadAheadHook = std::move(hook);
}

void setUnlockedReadHookForTests(std::function<void()> hook) {
	gUnlockedReadHook = std::move(hook);
}

namespace {

qint64 threadCpuNs() {
	timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

QVariant readAheadMessage(const QString &record, const QString &link, qint64 *waitedNs) {
	leveldb::DB *db = nullptr;
	quint64 generation = 0;
	{
		QMutexLocker lock(&mutex());
		State &s = state();
		db = s.message.get();
		if (!db || link.isEmpty() || s.key.size() != 32) {
			return QVariant();
		}
		generation = s.generation;
		++s.readingAhead;
		++counting().readAhead;
	}
	// Without the lock: a cold block is a disk read, and the window's reads wait for nothing of it.
	QElapsedTimer wall;
	const qint64 cpuBefore = waitedNs ? threadCpuNs() : 0;
	if (waitedNs) {
		wall.start();
	}
	if (gReadAheadHook) {
		gReadAheadHook();
	}
	// Point reads: the library's filters pass over the tables that do not hold a key, where a seek
	// would read a block of every level, at several times the cost on a large database.
	const QByteArray recordKey = storedKey(Which::Message, record);
	const QByteArray linkKey = storedKey(Which::Message, link);
	// Unchecked: nothing read here is kept, and the link only tells where to read next; the walk's
	// own read checks every block (the library's sums are computed without the processor's help here).
	leveldb::ReadOptions ahead = readOptions();
	ahead.verify_checksums = false;
	std::string recordBytes;
	if (!recordKey.isEmpty()) {
		db->Get(ahead, leveldb::Slice(recordKey.constData(), size_t(recordKey.size())), &recordBytes);
	}
	std::string linkBytes;
	const bool linkSeen = !linkKey.isEmpty()
		&& db->Get(ahead, leveldb::Slice(linkKey.constData(), size_t(linkKey.size())), &linkBytes).ok();
	if (waitedNs) {
		*waitedNs = std::max<qint64>(0, wall.nsecsElapsed() - (threadCpuNs() - cpuBefore));
	}
	QMutexLocker lock(&mutex());
	State &s = state();
	if (--s.readingAhead == 0) {
		writtenOut().wakeAll();
	}
	if (!linkSeen || s.generation != generation || s.message.get() != db) {
		return QVariant();
	}
	// Decoded here, never taken into the cache: the read may be older than a write made meanwhile.
	QByteArray plain;
	openLocked(s, QByteArray::fromRawData(linkBytes.data(), int(linkBytes.size())), plain);
	const QVariant value = deserializeValue(plain);
	OPENSSL_cleanse(plain.data(), plain.size());
	return value;
}


bool putMessageValue(const QString &key, const QVariant &value, const SealedValue &sealed) {
	return putValue(Which::Message, key, value, &sealed);
}

SealedValue sealAhead(const QVariant &value) {
	SealedValue result;
	if (!sealableAhead(value)) {
		return result;
	}
	QByteArray key;
	{
		QMutexLocker lock(&mutex());
		const State &s = state();
		if (!(s.message || s.info) || s.key.size() != 32) {
			return result;
		}
		key = QByteArray(s.key.constData(), s.key.size());
		result.generation = s.generation;
	}
	QByteArray plain = serializeValue(value);
	result.sealed = encryptValue(plain, key);
	OPENSSL_cleanse(plain.data(), plain.size());
	OPENSSL_cleanse(key.data(), key.size());
	result.value = value;
	return result;
}

void offerSealed(SealedValue sealed) {
	if (sealed.sealed.isEmpty()) {
		return;
	}
	QMutexLocker lock(&mutex());
	State &s = state();
	if (sealed.generation != s.generation) {
		return;
	}
	s.offered.emplace_back(QDateTime::currentMSecsSinceEpoch(), std::move(sealed));
	dropStaleOffersLocked(s);
}

bool deleteMessageValue(const QString &key) {
	return deleteValue(Which::Message, key);
}

quint64 writeGeneration() {
	return writes.load(std::memory_order_acquire);
}

Counters counters() {
	QMutexLocker lock(&mutex());
	return counting();
}

} // namespace DB
} // namespace Local
