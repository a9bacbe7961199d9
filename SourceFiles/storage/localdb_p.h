#pragma once

// Shared state of the key-value database: its opening, write tables, batches and upgrade.

#include "localdb.h"
#include "core/logs.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QWaitCondition>

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <openssl/evp.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define DB_LOG(level, text) PEXI_LOG(level, 5, QString(), text)

namespace Local {
namespace DB {
namespace internal {

enum class Which { Info, Message };

// Records written while a database refuses writes (a full disk, a write error), as they would have
// been stored: key -> sealed value, or nullopt for a deleted key. Only the last change of a key
// counts, so they go to the reopened database as one batch, and it ends as if none had failed.
using HeldRecords = std::map<std::string, std::optional<std::string>>;

struct State {
	std::unique_ptr<leveldb::DB> info;
	std::unique_ptr<leveldb::DB> message;
	QString infoPath;
	QString messagePath;
	QByteArray key;
	QMap<QString, QVariant> cache; // one map for both databases, their key spaces are disjoint
	quint64 generation = 0; // changes with every open and close, so a batch cannot outlive them
	// The account key's cipher contexts for the values read and written under mutex(): keyed when
	// the databases open, freed (and so cleansed) when they close.
	EVP_CIPHER_CTX *sealing = nullptr;
	EVP_CIPHER_CTX *opening = nullptr;

	// Set by the first write that failed: from then on no write reaches either database (a
	// LevelDB log that lost a record in the middle loses what follows it at the next open) until
	// both are reopened and the held records written.
	bool failing = false;
	bool diskFull = false;
	HeldRecords heldInfo;
	HeldRecords heldMessage;
	quint64 heldBytes = 0;
	bool heldFull = false; // past the limit: later changes are lost, the held ones still kept
	qint64 lastRetryMs = 0;
	// A read found damaged tables; the database is repaired before the call returns.
	bool infoDamaged = false;
	bool messageDamaged = false;
	// When each was last repaired while open: one repaired again that soon is left as it is.
	qint64 infoRepairedMs = 0;
	qint64 messageRepairedMs = 0;
	// Records found lost by their readers were told of (once while open).
	bool lossTold = false;
	// Info records written elsewhere (putInfoValueElsewhere), by key, until their sealing is done:
	// read back from here, dropped by a newer write of the key, written at a close.
	struct Sealing {
		QVariant value;
		quint64 ticket = 0;
	};
	QHash<QString, Sealing> sealingInfo;
	quint64 sealTickets = 0;
	// Values sealed ahead on other threads for the next write of the same value (offerSealed), with
	// when each was offered.
	std::deque<std::pair<qint64, SealedValue>> offered;
	// Why the last open failed.
	OpenFailure openFailure = OpenFailure::None;
	// writeOutWriteTables() works with the databases outside mutex(): nothing closes or reopens
	// them meanwhile (waitWritingOutLocked).
	bool writingOut = false;
	// Reads working with the databases' tables outside mutex() (readWanted, readAheadMessage):
	// waited for as the write-out is.
	int readingAhead = 0;
};

// What a call found, told to the listener once the mutex is released.
class Notices {
public:
	Notices() = default;
	Notices(const Notices &) = delete;
	Notices &operator=(const Notices &) = delete;
	~Notices();
	void add(Problem problem);

private:
	std::vector<Problem> _found;
};

QMutex &mutex();
State &state(); // under mutex()
// Woken when a write-out, a switch ahead or a read outside mutex() is done with the databases.
QWaitCondition &writtenOut();
// Waits, under mutex(), until no write table is being written out and no read ahead works with
// the databases outside it.
void waitWritingOutLocked(State &s);
Counters &counting(); // under mutex()
void countWrite(); // under mutex(), after the write
// A write that went through to a database's log: its bytes there and the records it held. Under
// mutex().
void countLogged(Which which, quint64 bytes, quint64 records);
// The bytes a write of one record takes in a log (a delete without a value).
quint64 loggedSize(size_t key, std::optional<size_t> value);
// Under mutex(): remembers whether the next write would wait (writesWouldWait()) for askers that
// find the databases held by another thread.
void noteWritesWouldWaitLocked();

// A table is switched for a new one once it holds a full table's bytes (LevelDB's own size, which
// the tables have had); LevelDB itself switches it only past the room above that.
constexpr qint64 kFullWriteTable = 4 << 20;
constexpr qint64 kSwitchAheadRoom = 512 << 10;
constexpr qint64 kWriteTableLimit = kFullWriteTable + kSwitchAheadRoom;

// One block cache for both databases (the size of their two default ones): its share of a
// database's memory is then known, and what is left is the database's write tables.
leveldb::Cache *blockCache();
// Under mutex(), after a write: a write table that the write filled is switched for a new one on a
// thread of its own.
void switchTablesAheadLocked();

leveldb::Options openOptions(bool createIfMissing);
leveldb::ReadOptions readOptions();
leveldb::WriteOptions writeOptions(bool sync = false);

// Opens a LevelDB folder. A corrupted database is copied aside and repaired, then opened again;
// nothing is ever deleted here, so a lock held by another process or a read error leaves it alone.
// markLoss: a repair leaves kRecordsLostKey in the repaired database.
leveldb::Status openDatabase(const QString &path, bool createIfMissing, std::unique_ptr<leveldb::DB> &out,
	Notices *notices = nullptr, bool repair = false, bool markLoss = false);

// A write to the database's log failed (a full disk): its next open takes the record cut short
// for that one, already told of.
void noteFailedLog(const QString &path);

// A failed write of records (a batch or one record): from now on changes are held. Under mutex().
void writeFailedLocked(State &s, Which which, const leveldb::Status &status, Notices &notices);
// Keeps a change of a key while writes are held; false when the limit was reached and it is lost.
bool holdLocked(State &s, Which which, const QByteArray &key, const std::optional<QByteArray> &sealed);
// Seals a value for its record, as a write would. Under mutex().
QByteArray sealValueLocked(State &s, const QVariant &value);
// While writes are held: reopens the databases and writes what was held, when the last try is
// long enough ago (or now when forced) and the disk has room. True when writes go through.
bool retryLocked(State &s, Notices &notices, bool force);

QString statusText(const leveldb::Status &status);

// A record changed in a batch: the value reads see (nullopt for a deleted key) and the record
// as it will be written, its value sealed once, when it was put.
struct PendingChange {
	std::optional<QVariant> value;
	QByteArray key; // UTF-8
	QByteArray sealed;
};
using PendingRecords = QHash<QString, PendingChange>;

// Changes collected by a Batch on the current thread, or null: the last change of each key.
struct PendingChanges {
	int depth = 0;
	quint64 generation = 0;
	PendingRecords info;
	PendingRecords message;
};
PendingChanges *pending();

} // namespace internal
} // namespace DB
} // namespace Local
