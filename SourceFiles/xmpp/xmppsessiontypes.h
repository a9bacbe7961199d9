#pragma once

// The types the session's requests and result signals hand over, shared by the session manager and
// the parts it owns.

#include "http/cloudsession.h"
#include "xmppresulthandler.h"

#include <QPointer>
#include <QSharedPointer>
#include <QVector>

namespace Xmpp {

class Peer;
class User;
class Message;

// What the result signals hand over, so that no receiver holds a dangling pointer: records as
// guarded pointers (one freed later, a search result after its signal or a stored record at
// sign-out, reads as null) and the server's reply records as shared read-only copies (absent: null).
using PeerRefs = QVector<QPointer<Peer>>;
using UserRefs = QVector<QPointer<User>>;
using MessageRefs = QVector<QPointer<Message>>;
template <typename Record>
using SharedRecord = QSharedPointer<const Record>;
template <typename Record>
using SharedRecords = QSharedPointer<const QList<Record>>;

template <typename Record>
QVector<QPointer<Record>> guardedRecords(const QVector<Record*> &records) {
	QVector<QPointer<Record>> result;
	result.reserve(records.size());
	for (const auto record : records) {
		result.append(record);
	}
	return result;
}

// A server sequence number (64-bit on the wire).
using SeqNo = qint64;
using cloudFile::UploadTokenCallback;

} // namespace Xmpp
