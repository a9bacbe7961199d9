#include "localdb_p.h"

namespace Local {
namespace DB {
namespace internal {

namespace {

thread_local PendingChanges *tPending = nullptr;

void applyToCache(QMap<QString, QVariant> &cache, const PendingRecords &changes) {
	for (auto i = changes.cbegin(); i != changes.cend(); ++i) {
		if (!i->value) {
			cache.remove(i.key());
		} else {
			const auto c = cache.find(i.key());
			if (c != cache.end()) {
				*c = *i->value;
			}
		}
	}
}

// Sealed values of this size or more go into a written batch last.
constexpr int kLongValue = 64 * 1024;

// The records of the changes, as one batch. A long value goes in after the short ones: the batch's
// buffer then grows to hold it once, instead of to twice its size when a short one follows it. The
// sealed values are let go as they are copied in, so that a long one is held twice at most.
void fillBatch(leveldb::WriteBatch &batch, PendingRecords &changes) {
	const auto add = [&](PendingChange &change) {
		const leveldb::Slice key(change.key.constData(), size_t(change.key.size()));
		if (change.value) {
			batch.Put(key, leveldb::Slice(change.sealed.constData(), size_t(change.sealed.size())));
		} else {
			batch.Delete(key);
		}
		change.sealed = QByteArray();
	};
	for (auto &change : changes) {
		if (change.sealed.size() < kLongValue) {
			add(change);
		}
	}
	for (auto &change : changes) {
		if (change.sealed.size() >= kLongValue) {
			add(change);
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
	// One database's changes: written, or held when writes fail (then the next database's are held
	// too, so that the two never get ahead of each other).
	const auto store = [&](Which which, PendingRecords &changes) {
		if (changes.isEmpty()) {
			return true;
		}
		leveldb::WriteBatch batch;
		fillBatch(batch, changes);
		if (!s.failing) {
			leveldb::DB *db = (which == Which::Info) ? s.info.get() : s.message.get();
			if (!db) {
				return false;
			}
			++counting().writes;
			const leveldb::Status status = db->Write(writeOptions(), &batch);
			if (status.ok()) {
				countLogged(which, batch.ApproximateSize(), quint64(changes.size()));
				applyToCache(s.cache, changes);
				return true;
			}
			writeFailedLocked(s, which, status, notices);
		}
		// Sealed again: the batch took the sealed values, and writes fail seldom.
		bool kept = true;
		for (auto i = changes.cbegin(); i != changes.cend(); ++i) {
			std::optional<QByteArray> sealed;
			if (i->value) {
				sealed = sealValueLocked(s, *i->value);
			}
			kept = holdLocked(s, which, i->key, sealed) && kept;
		}
		applyToCache(s.cache, changes);
		return kept;
	};
	bool ok = (p->generation == s.generation);
	if (ok) {
		retryLocked(s, notices, false);
		ok = store(Which::Message, p->message);
	}
	if (ok) {
		ok = store(Which::Info, p->info);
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
