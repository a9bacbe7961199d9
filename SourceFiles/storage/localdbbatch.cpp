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
	QMutexLocker lock(&mutex());
	State &s = state();
	bool ok = (p->generation == s.generation);
	if (ok && p->messageBatch.ApproximateSize() > leveldb::WriteBatch().ApproximateSize()) {
		ok = s.message && s.message->Write(writeOptions(), &p->messageBatch).ok();
		if (ok) {
			applyToCache(s.cache, p->message);
		}
	}
	if (ok && p->infoBatch.ApproximateSize() > leveldb::WriteBatch().ApproximateSize()) {
		ok = s.info && s.info->Write(writeOptions(), &p->infoBatch).ok();
		if (ok) {
			applyToCache(s.cache, p->info);
		}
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
