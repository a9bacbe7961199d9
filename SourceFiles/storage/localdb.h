#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QObject;

// Per-account key-value storage: an info database (peers, lists, settings, file locations) and a
// message database (messages and topics), both LevelDB folders under "zdata/". Keys are plain UTF-8,
// values are QVariants streamed with QDataStream (Qt 5.6 format) and SM4-CBC encrypted with the
// account's 32-byte database key. One mutex serialises every access but the tables' own reads,
// which are made with it let go: a read waiting for the disk holds no other thread's.
namespace Local {
namespace DB {

// Opens (creating when missing) both databases of the account. The key must hold 32 bytes.
bool initDB(const QString &jid, const QByteArray &headKey);
// Why the last open failed: the folders are another process's now (a second start of the same
// account), the disk has no room for what the open writes (it opens once there is room), or they
// could not be opened at all.
enum class OpenFailure { None, Locked, DiskFull, Refused };
OpenFailure lastOpenFailure();
// The same on a thread of its own: creating and syncing the files can wait for the disk for long.
// Every access made after this returns waits for the open; done is then called on the program's
// main thread, unless context is gone.
void initDBInBackground(const QString &jid, const QByteArray &headKey, QObject *context,
	std::function<void(bool opened)> done);
void closeDB();
bool isOpen();
// Waits up to ms for the operation under way to end and keeps every later one from starting, for
// good: the process is ending. False when the wait ran out.
bool holdForExit(int ms);
// Deletes both database folders of the account; only while no database is open. False when a
// database was open or a folder could not be deleted.
bool removeDBFiles(const QString &jid);

QVariant getInfoValue(const QString &key, bool useCache = false);
bool putInfoValue(const QString &key, const QVariant &value);
bool deleteInfoValue(const QString &key);
// As putInfoValue, with the value serialised and sealed on a worker thread and written from there
// (a list of megabytes held the window for a tenth of a second): getInfoValue reads it back at once
// (getInfoValues does not), a later write or delete of the key stands, and a close (or
// holdForExit) writes it first. Inside a batch of this thread it is collected as putInfoValue.
bool putInfoValueElsewhere(const QString &key, const QVariant &value);

QVariant getMessageValue(const QString &key, bool useCache = false);
bool putMessageValue(const QString &key, const QVariant &value);
bool deleteMessageValue(const QString &key);

// A text sealed for its record ahead of the write, on any thread: a long message's text is
// encrypted where it was received (the message worker), not on the thread that stores it, which
// is the window's. Holds the text and its sealed bytes.
struct SealedValue {
	QVariant value;
	QByteArray sealed;
	quint64 generation = 0;
};
// Empty for anything but a text, a list of texts or a map, and while no database is open.
SealedValue sealAhead(const QVariant &value);
// A value sealed ahead for whichever record of either database it is written to next (a group's
// hundred thousand members, read off the window's thread): the next write of the same value (the
// same shared data) takes the sealed bytes instead of sealing it again. A few are kept, the oldest
// dropped; none outlives the databases it was sealed for.
void offerSealed(SealedValue sealed);
// As putMessageValue(key, value), taking the sealed bytes when they were sealed from this same
// text (the same string, not an equal one) for the databases open now; otherwise value is sealed
// here as always. The record is the same either way.
bool putMessageValue(const QString &key, const QVariant &value, const SealedValue &sealed);

// The records prefix + names[i] (invalid where one is missing), as one read after the other would
// give them, in one ordered pass over the database: the records of one object lie side by side.
QVector<QVariant> getInfoValues(const QString &prefix, const QVector<QString> &names);
QVector<QVariant> getMessageValues(const QString &prefix, const QVector<QString> &names);
// getMessageValues(heads[h], names) of every head, in one pass: fastest when the heads come in key
// order, whose records then share the blocks that one read after the other reads again each time.
QVector<QVector<QVariant>> getMessageValuesOfMany(const QVector<QString> &heads, const QVector<QString> &names);
// For a thread that reads ahead of another's walk: two records of the message database, record
// and link, are read from the tables without the lock, so that their blocks are in the page cache
// when the walk reads them; nothing is decrypted but link, whose value is returned (for the next
// step of the walk; invalid when it is not stored). The database's close and reopen wait for a
// read under way. Pending batches and held changes are not looked at: what is returned is a hint,
// never a value to keep. With waitedNs, how long the tables' reads waited beyond the thread's own
// processor time (for a disk read, or the thread kept off its processor), in nanoseconds.
QVariant readAheadMessage(const QString &record, const QString &link, qint64 *waitedNs = nullptr);
// Tests: runs inside each read ahead, while it works with the database outside the lock.
void setReadAheadHookForTests(std::function<void()> hook);
// Tests: runs inside each read of the tables, once it has read them and before it takes the lock
// again.
void setUnlockedReadHookForTests(std::function<void()> hook);

// What goes wrong with the databases, as the user is told of it. A write that fails (WriteFailed,
// or DiskFull where the disk has no room left) does not lose the change: changes are held in
// memory, read back from there, and written when the databases could be reopened (WritesResumed).
// A database found damaged (at open, or by a read or write) is copied aside, repaired and opened
// again (Repaired): records of the damaged parts are gone and must be fetched again.
enum class Problem { WriteFailed, DiskFull, WritesResumed, Repaired };
// Called on the thread that met the problem, with no database lock held; once for each failure
// until writes resume, once for each repair. One listener; an empty one removes it.
void setProblemListener(std::function<void(Problem)> listener);
// Records a reader found missing though others name them (a log cut short loses its newest
// records with no sign LevelDB could see): told as a repair, once while the databases are open.
void reportLostRecords();
// A repair of the info database (or of its log) may have dropped any of its records, among them
// a peer whose sync version still says it is held: from the repair until infoRecordsFetched(),
// what the stored versions claim is not to be trusted. Kept in that database, so it survives a
// kill before the records are fetched again.
bool infoRecordsLost();
void infoRecordsFetched();
// Whether the info database is writing a full write table out while the next one fills: a write
// that fills that one too waits until the first is on disk (a second and more on a busy disk),
// and every write of the window's thread with it. Background writers hold back meanwhile.
bool infoTablesFlushing();
// Whether a write to either database would wait now for LevelDB's own work: its write table is
// nearly full while the one before it is still being written out, or level 0 holds nearly as many
// tables as stop writes until they are merged. A write then waits until that is done on disk
// (0.4 s and more on a busy disk), and the window's thread with it: the window's writers hold back.
bool writesWouldWait();
// A writer of the window's thread whose work can wait (done a slice a turn) asks this before each
// write: true while writesWouldWait(), at most kHoldMs at a time (LevelDB's work that does not end,
// a disk that fails it: then the writes go on and wait). The writer looks again kPollMs later.
class WritesHold {
public:
	static constexpr int kPollMs = 5;
	static constexpr int kHoldMs = 5000;
	bool holding();

private:
	qint64 _sinceMs = -1;
};
// Tests: writesWouldWait() answers true while set, as while LevelDB writes a table out.
void setWritesWouldWaitForTests(bool wait);
// The bytes both databases' write tables hold (what was written since each last wrote a table).
qint64 writeTableBytes();
// Writes each write table holding more than a quarter of a megabyte out to a table of its own, so
// that its memory is freed: a table fills to 4 MB and stays in memory until then, after a burst
// for as long as the session is quiet. A close or reopen waits for it. Returns how many were
// written out.
int writeOutWriteTables();
// The bytes of table blocks both databases hold in the program's memory (the block cache). The
// tables are read, not mapped, and the blocks read are not kept: a mapped table's pages stayed with
// the program while the table was open (after a burst of 100 000 messages some 13 MB).
qint64 readBlockBytes();
// The write-out above once the databases have taken no write for 5 s; before that, looked at again
// then if there is anything to do. Each time, what was read of the open tables' indexes and filters
// leaves the program's memory (releaseTableTails). Run on the pool thread of the allocator's
// give-back, a second after the last burst (opening the databases sets that up).
void tablesWhenQuiet();
// Tests: how long without a write counts as quiet.
void setTablesQuietMs(int ms);
// While changes are held: tries to reopen the databases and write them now. True when writes go
// through (also when none were held).
bool retryWrites();
bool writesHeld();

// Operations handed to LevelDB by this process, for measurements: reads that went to the database
// (not those answered by a pending batch or the cache), and record writes and deletes, batched or not.
struct Counters {
	quint64 gets = 0;
	quint64 puts = 0;
	quint64 deletes = 0;
	quint64 putBytes = 0; // keys and stored (encrypted) values
	quint64 seeks = 0; // iterators placed by key, each of which looks into every table
	quint64 checks = 0; // iterators asked whether their pass is sound, which asks every table
	quint64 sealedAhead = 0; // puts that took a value sealed ahead instead of encrypting it
	// Writes handed to LevelDB (a record alone or one database's part of a batch): each may wait
	// for LevelDB's merges (a millisecond's sleep while level 0 fills).
	quint64 writes = 0;
	// What each database's log took: the records as LevelDB writes them there (a put's key and
	// sealed value, a delete's key, each with its lengths and tag; a write's header), counted once
	// a write went through, after a batch kept only the last change of each key.
	quint64 messageLogged = 0;
	quint64 infoLogged = 0;
	quint64 messageRecords = 0; // puts and deletes written to the message database
	quint64 readAhead = 0; // objects' records read ahead (readAheadMessage)
};
Counters counters();

// Builds base + folderName(name) + "/" and creates the folders when missing.
QString _initDBBaseQString(const QString &basePath, const QString &name);

// Folder names of an account database: the current form and the one of the first database version.
QString folderName(const QString &text);
QString oldFolderName(const QString &text);

// The value format, also used by the upgrade and by tools that check stored data.
QByteArray serializeValue(const QVariant &value);
QVariant deserializeValue(const QByteArray &bytes);
// SM4-CBC with PKCS#7 padding; key bytes 0-15 are the cipher key, 16-31 the IV. Empty on failure.
QByteArray encryptValue(const QByteArray &plain, const QByteArray &key);
// Strict: fails on a wrong length, a wrong key or a padding that the writer could not have made.
bool decryptValue(const QByteArray &cipher, const QByteArray &key, QByteArray &plain);

// Plain records written beside the encrypted values.
extern const char kVersionKey[]; // "pexi:db:version"
extern const char kSyncFlag[]; // "upgrade:sync:flag", key and value
extern const char kRecordsLostKey[]; // "pexi:db:records:lost", the UTC time of the repair
// Set once a message database keeps its read marks apart (see moveMarksApart), "1".
extern const char kMarksApartKey[]; // "pexi:db:marks:apart"
QByteArray appVersionText();

// Collects every put and delete made by this thread while it lives, and writes them as one atomic
// LevelDB batch per database when committed (the message database first, then the info database).
// Reads on this thread see the pending changes. Scopes nest: an inner one joins the outer one and
// the outermost commits. A scope that ends without commit() commits in its destructor.
class Batch {
public:
	Batch();
	~Batch();
	Batch(const Batch &) = delete;
	Batch &operator=(const Batch &) = delete;

	// Writes the collected changes (only the outermost scope writes; inner scopes return true).
	// False when a write failed or the databases were closed or reopened meanwhile; then nothing
	// of the failed database was written.
	bool commit();
	// Drops everything collected so far.
	void cancel();

private:
	bool _outer = false;
	bool _done = false;
};

} // namespace DB
} // namespace Local
