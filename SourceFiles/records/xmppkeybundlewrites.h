#pragma once

// The peers' key bundles that the key queries bring, written to the account database on a thread
// of their own and at a pace the database keeps up with. A sign-in with five thousand friends
// brings some 50 MB of bundles; written as they come, on the window's thread, a write now and then
// waited hundreds of milliseconds for the database to compact.
//
// Until a bundle is written the peer's own reads answer with it (Peer::readProperty), and a later
// write of the same record made the usual way replaces it. What waits at sign-out is dropped: the
// keys are asked for again when they are missing.

#include <QString>
#include <QVariant>

#include <optional>

namespace Xmpp {
namespace KeyBundleWrites {

// The records this holds: a user's or a group's "keyBundle" property.
bool handles(const QString &key);

void put(const QString &key, const QByteArray &bundle);
// The bundle waiting to be written under key, if any.
std::optional<QVariant> pending(const QString &key);
// A write of key made the usual way: what waits for it is dropped, a write of it under way ends
// first (the newer write lands last).
void supersede(const QString &key);
// Drops what waits; a write under way ends first.
void drop();
// Waits until everything handed over is written.
void flush();

// The bytes handed over and not written yet.
qint64 waitingBytes();
// Whether more may be handed over: the key queries wait while this holds kRoomBytes, as each
// bundle is held here in full until written (a sign-in's answers come faster than the pace). About
// four seconds of writing at the pace: the writer does not run dry while the queries wait.
constexpr qint64 kRoomBytes = 16 * 1024 * 1024;
bool hasRoom();
void setRoomBytes(qint64 bytes); // tests

// How many bytes a second the writes take at most (tests write at once with 0).
void setBytesPerSecond(qint64 rate);

} // namespace KeyBundleWrites
} // namespace Xmpp
