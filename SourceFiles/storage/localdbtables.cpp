// The databases' write tables: written out once the writes are quiet, switched for new ones ahead
// of the write that would wait for a full one, and whether a write would wait now.
#include "localdb_p.h"
#include "localdbwrites.h"
#include "unmappedtables.h"

#include "core/freed_memory.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace Local {
namespace DB {

using namespace internal;

namespace {

// Written out once quiet past this: a table of a few hundred kilobytes is cheap to merge, and
// smaller ones would only add tables.
constexpr qint64 kWriteTableKept = 256 << 10;

// The table being filled, and the one written out while there is one.
qint64 writeTableBytesOf(leveldb::DB *db) {
	std::string usage;
	if (!db || !db->GetProperty("leveldb.approximate-memory-usage", &usage)) {
		return 0;
	}
	return qMax(qint64(0), qint64(std::strtoull(usage.c_str(), nullptr, 10)) - qint64(blockCache()->TotalCharge()));
}

} // namespace

bool infoTablesFlushing() {
	QMutexLocker lock(&mutex());
	// Once both tables are there, a write that fills the first waits for the second to be on disk.
	return writeTableBytesOf(state().info.get()) > kWriteTableLimit + (512 << 10);
}

qint64 writeTableBytes() {
	QMutexLocker lock(&mutex());
	State &s = state();
	return writeTableBytesOf(s.info.get()) + writeTableBytesOf(s.message.get());
}

namespace {

// While a write-out runs, a write may wait behind it in LevelDB (its forced switch of the write
// table goes first, and waits for a table still being written): the window's writers that can
// wait hold back meanwhile.
std::atomic<bool> gWritingOut { false };

} // namespace

int writeOutWriteTables() {
	std::vector<leveldb::DB*> full;
	{
		QMutexLocker lock(&mutex());
		State &s = state();
		if (s.writingOut || s.failing) {
			return 0;
		}
		// Not while a full one is being written out: the write that switches tables would wait for
		// it, and every write of the window's thread behind it. A later quiet takes it.
		const auto one = kWriteTableLimit + (512 << 10);
		for (leveldb::DB *db : { s.info.get(), s.message.get() }) {
			const auto bytes = writeTableBytesOf(db);
			if (bytes > kWriteTableKept && bytes <= one) {
				full.push_back(db);
			}
		}
		if (full.empty()) {
			return 0;
		}
		s.writingOut = true;
		gWritingOut = true;
	}
	// Without the lock: writing a table out takes a disk's time, and the window's writes go on into
	// the next write table meanwhile. A range past every key (no stored key holds the byte 0xff)
	// compacts the write table and nothing else.
	const leveldb::Slice past("\xff", 1);
	for (leveldb::DB *db : full) {
		db->CompactRange(&past, &past);
	}
	QMutexLocker lock(&mutex());
	state().writingOut = false;
	gWritingOut = false;
	writtenOut().wakeAll();
	DB_LOG(10, QString("db write tables written out: %1").arg(full.size()));
	return int(full.size());
}

namespace {

// A write that fills the write table switches it for a new one, and opens the next log file for
// it there (272 ms once on a busy disk, on the window's thread). Once a table is full, the switch
// is made on a thread of its own ahead of that write (LevelDB's own comes kSwitchAheadRoom later),
// and the window's writers that can wait hold back until it is done. The table switched holds
// every record written before the switch, and its log stays until the table is on disk: a kill
// meanwhile loses nothing.
//
// The bytes each database's tables held after the last write (under mutex()): a table is
// switched ahead when a write takes it past the bound, not while the table switched before is
// still there (then both count, and a second switch would wait for the first to be on disk).
qint64 gTableBytesSeen[2] = { 0, 0 };

// A thread of its own for the switches, kept once started: on the shared pool a switch waited
// behind other work (up to 5 ms while the writers held back), and the databases' close waits for it.
QThreadPool &switchThread() {
	static QThreadPool *const pool = [] {
		const auto result = new QThreadPool;
		result->setMaxThreadCount(1);
		result->setExpiryTimeout(-1);
		return result;
	}();
	return *pool;
}

} // namespace

namespace internal {

void switchTablesAheadLocked() {
	State &s = state();
	const auto from = kFullWriteTable;
	leveldb::DB *const dbs[2] = { s.info.get(), s.message.get() };
	for (auto i = 0; i != 2; ++i) {
		leveldb::DB *const db = dbs[i];
		const auto bytes = writeTableBytesOf(db);
		// Also a single write (a batch) that took the table past LevelDB's own switch: it switches
		// only at the next write, and a table past two tables' bytes reads as writes that would wait
		// while nothing is under way. Below a full table before the write, there is no other table.
		const auto crossed = gTableBytesSeen[i] <= from && bytes > from;
		if (crossed && (s.writingOut || s.failing)) {
			// Looked at again after the next write (the other database's switch, a write-out).
			continue;
		}
		gTableBytesSeen[i] = bytes;
		if (!crossed) {
			continue;
		}
		// Outside mutex(), as the write-out: nothing closes or reopens the databases meanwhile.
		s.writingOut = true;
		gWritingOut = true;
		switchThread().start([db] {
			// An empty write switches the table and returns without waiting for it to be written.
			const auto status = db->Write(writeOptions(), nullptr);
			QMutexLocker lock(&mutex());
			state().writingOut = false;
			gWritingOut = false;
			writtenOut().wakeAll();
			DB_LOG(status.ok() ? 10 : 40, QString("db write table switched ahead: %1").arg(statusText(status)));
		});
	}
}

} // namespace internal

qint64 readBlockBytes() {
	return qint64(blockCache()->TotalCharge());
}

namespace {

// The write tables are written out once the databases have taken no write for this long: in a burst
// the allocator's give-back comes in each pause of a second, and a write table written out then only
// adds tables to merge.
std::atomic<qint64> gWritesQuietMs { 5000 };

std::atomic<bool> gQuietCheckPending { false };

qint64 steadyMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void setTablesQuietMs(int ms) {
	gWritesQuietMs = ms;
}

void tablesWhenQuiet() {
	static QMutex busy;
	if (!busy.tryLock()) {
		return;
	}
	releaseTableTails();
	static quint64 seenWrites = 0;
	static qint64 seenSinceMs = 0;
	const quint64 count = writeGeneration();
	const qint64 now = steadyMs();
	if (count != seenWrites || !seenSinceMs) {
		seenWrites = count;
		seenSinceMs = now;
	}
	const qint64 quietMs = now - seenSinceMs;
	if (quietMs >= gWritesQuietMs.load()) {
		writeOutWriteTables();
		busy.unlock();
		return;
	}
	const bool work = writeTableBytes() > kWriteTableKept;
	busy.unlock();
	// Looked at again once it may be quiet, if nothing else asks first: by the allocator's give-back,
	// which returns what the write tables held to the system once they are written out (run alone,
	// the write-out left their megabytes with the allocator until the next burst).
	const auto app = QCoreApplication::instance();
	if (work && app && !gQuietCheckPending.exchange(true)) {
		const int delay = int(gWritesQuietMs.load() - quietMs) + 100;
		QMetaObject::invokeMethod(app, [app, delay] {
			QTimer::singleShot(delay, app, [] {
				gQuietCheckPending = false;
				FreedMemory::giveBackSoon();
			});
		}, Qt::QueuedConnection);
	}
}

namespace {

std::atomic<bool> gWritesWouldWaitForTests { false };

} // namespace

void setWritesWouldWaitForTests(bool wait) {
	gWritesWouldWaitForTests = wait;
}

bool WritesHold::holding() {
	if (!writesWouldWait()) {
		_sinceMs = -1;
		return false;
	}
	const auto now = steadyMs();
	if (_sinceMs < 0) {
		_sinceMs = now;
	}
	return now - _sinceMs <= kHoldMs;
}

namespace {

// Under mutex().
bool writesWouldWaitLocked(leveldb::DB *db) {
	if (!db) {
		return false;
	}
	// The table being filled and the one written out (switched ahead, a full table; by LevelDB,
	// up to the limit): a write that fills the first while the second is there waits for it. Each
	// received message writes a few kilobytes.
	if (writeTableBytesOf(db) > kFullWriteTable + kWriteTableLimit - (256 << 10)) {
		return true;
	}
	// LevelDB stops writes at twelve tables in level 0.
	std::string level0;
	return db->GetProperty("leveldb.num-files-at-level0", &level0) && std::strtoull(level0.c_str(), nullptr, 10) >= 11;
}

} // namespace

namespace {

// What the last write left: the answer while another thread holds the databases (a worker's
// read or write, the key bundles' writer), which is when a write of the window's thread would
// wait twice, for the lock and then for the table.
std::atomic<bool> gWouldWaitAfterLastWrite { false };

} // namespace

namespace internal {

void noteWritesWouldWaitLocked() {
	const State &s = state();
	gWouldWaitAfterLastWrite = writesWouldWaitLocked(s.message.get()) || writesWouldWaitLocked(s.info.get());
}

} // namespace internal

bool writesWouldWait() {
	if (gWritesWouldWaitForTests.load() || gWritingOut.load()) {
		return true;
	}
	// Asked between writes. While another thread holds the databases, as the last write left them:
	// only writes fill a write table, and a table written out since is seen at the next ask.
	if (!mutex().tryLock()) {
		return gWouldWaitAfterLastWrite.load();
	}
	const auto wait = writesWouldWaitLocked(state().message.get()) || writesWouldWaitLocked(state().info.get());
	gWouldWaitAfterLastWrite = wait;
	mutex().unlock();
	return wait;
}

} // namespace DB
} // namespace Local
