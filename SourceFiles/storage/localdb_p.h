#pragma once

// Shared state of the key-value database, its batches and its upgrade.

#include "localdb.h"
#include "core/logs.h"

#include <QHash>
#include <QMap>
#include <QMutex>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <openssl/evp.h>

#include <memory>
#include <optional>

#define DB_LOG(level, text) PEXI_LOG(level, 5, QString(), text)

namespace Local {
namespace DB {
namespace internal {

enum class Which { Info, Message };

struct State {
	std::unique_ptr<leveldb::DB> info;
	std::unique_ptr<leveldb::DB> message;
	QByteArray key;
	QMap<QString, QVariant> cache; // one map for both databases, their key spaces are disjoint
	quint64 generation = 0; // changes with every open and close, so a batch cannot outlive them
	// The account key's cipher contexts for the values read and written under mutex(): keyed when
	// the databases open, freed (and so cleansed) when they close.
	EVP_CIPHER_CTX *sealing = nullptr;
	EVP_CIPHER_CTX *opening = nullptr;
};

QMutex &mutex();
State &state(); // under mutex()
Counters &counting(); // under mutex()
void countWrite(); // under mutex(), after the write

leveldb::Options openOptions(bool createIfMissing);
leveldb::ReadOptions readOptions();
leveldb::WriteOptions writeOptions(bool sync = false);

// Opens a LevelDB folder. A corrupted database is copied aside and repaired, then opened again;
// nothing is ever deleted here, so a lock held by another process or a read error leaves it alone.
leveldb::Status openDatabase(const QString &path, bool createIfMissing, std::unique_ptr<leveldb::DB> &out);

QString statusText(const leveldb::Status &status);

// Changes collected by a Batch on the current thread, or null.
struct PendingChanges {
	int depth = 0;
	quint64 generation = 0;
	leveldb::WriteBatch infoBatch;
	leveldb::WriteBatch messageBatch;
	// key -> new value, or nullopt for a deleted key
	QHash<QString, std::optional<QVariant>> info;
	QHash<QString, std::optional<QVariant>> message;
};
PendingChanges *pending();

} // namespace internal
} // namespace DB
} // namespace Local
