#include "localdb_p.h"

namespace Local {
namespace DB {
namespace internal {

namespace {

thread_local PendingChanges *tPending = nullptr;

void applyToCache(QMap<QString, QVariant> &cache, const QHash<QString, std::optional<QVariant>> &changes) {
	for (auto i = changes.cbegin(); i != changes.cend(); ++i) {
		if (!i.value()) {
			cache.remove(i.key());
		} else {
			const auto c = cache.find(i.key());
			if (c != cache.end()) {
				*c = *i.value();
			}
		}
	}
}

} // namespace

PendingChanges *pending() {
	return tPending;
}

} // namespace internal

using namespace internal;

Batch::Batch() {
	if (tPending) {
		++tPending->depth;
		return;
	}
	_outer = true;
	tPending = new PendingChanges();
	tPending->depth = 1;
	QMutexLocker lock(&mutex());
	tPending->generation = state().generation;
}

Batch::~Batch() {
	if (!_done) {
		commit();
	}
	if (!_outer && tPending) {
		--tPending->depth;
	}
}

bool Batch::commit() {
	if (_done) {
		return true;
	}
	_done = true;
	if (!_outer) {
		return true;
	}
	PendingChanges *p = tPending;
	Notices notices;
	QMutexLocker lock(&mutex());
	State &s = state();
	const auto empty = leveldb::WriteBatch().ApproximateSize();
	// One database's changes: written, or held when writes fail (then the next database's are held
	// too, so that the two never get ahead of each other).
	const auto store = [&](Which which, leveldb::WriteBatch &batch, const QHash<QString, std::optional<QVariant>> &changes) {
		if (batch.ApproximateSize() <= empty) {
			return true;
		}
		if (!s.failing) {
			leveldb::DB *db = (which == Which::Info) ? s.info.get() : s.message.get();
			if (!db) {
				return false;
			}
			const leveldb::Status status = db->Write(writeOptions(), &batch);
			if (status.ok()) {
				applyToCache(s.cache, changes);
				return true;
			}
			writeFailedLocked(s, which, status, notices);
		}
		bool kept = true;
		for (auto i = changes.cbegin(); i != changes.cend(); ++i) {
			std::optional<QByteArray> sealed;
			if (i.value()) {
				sealed = sealValueLocked(s, *i.value());
			}
			kept = holdLocked(s, which, i.key().toUtf8(), sealed) && kept;
		}
		applyToCache(s.cache, changes);
		return kept;
	};
	bool ok = (p->generation == s.generation);
	if (ok) {
		retryLocked(s, notices, false);
		ok = store(Which::Message, p->messageBatch, p->message);
	}
	if (ok) {
		ok = store(Which::Info, p->infoBatch, p->info);
	}
	// Also after a failed write: part of it may have reached a database.
	countWrite();
	if (!ok) {
		DB_LOG(40, QString("db batch write failed"));
	}
	// Changes made after the commit go straight to the databases.
	delete p;
	tPending = nullptr;
	return ok;
}

void Batch::cancel() {
	// Drops what the whole batch collected, also when called on an inner scope.
	if (tPending) {
		tPending->infoBatch.Clear();
		tPending->messageBatch.Clear();
		tPending->info.clear();
		tPending->message.clear();
	}
	if (_outer && !_done) {
		_done = true;
		delete tPending;
		tPending = nullptr;
	}
}

} // namespace DB
} // namespace Local
