#pragma once

// What the message store's sources share of their work: the guard of a walk along a chat's stored
// links, and the write batch of one store operation.

#include "core/logs.h"
#include "storage/localdb.h"

#include <QSet>
#include <QString>

namespace Xmpp {

// Guards a walk along stored links against a damaged chain that loops: each id is visited once.
class Walk {
public:
	explicit Walk(const char *chain) : _chain(chain) {}
	// False (logged once) for an id visited before.
	bool enter(const QString &id) {
		if (_seen.contains(id)) {
			if (!_reported) {
				_reported = true;
				PEXI_LOG_WARN(QString("Xmpp Warning: %1 chain loops at message %2").arg(_chain, id));
			}
			return false;
		}
		_seen.insert(id);
		return true;
	}

private:
	const char *_chain;
	QSet<QString> _seen;
	bool _reported = false;
};

// Writes the changes of one store operation together.
class OperationBatch {
public:
	~OperationBatch() {
		if (!_batch.commit()) {
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: storing a message change failed"));
		}
	}

private:
	Local::DB::Batch _batch;
};

} // namespace Xmpp
