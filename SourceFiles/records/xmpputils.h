#pragma once

// Small text functions on ids and addresses shared by the message model and the layers above.

#include <QString>
#include <QStringList>

namespace Xmpp {

// "u" and digits.
bool isUserId(const QString &id);
// "u" digits "_" digits.
bool isGroupRoomId(const QString &id);
// A new random UUID without braces (36 characters).
QString generateUuid();
// The part before the first "@" (the whole text without one).
QString userFromJid(const QString &jid);
// The user id a call's caller text names: the id itself ("u1001"), or the address of the caller's
// SIP account ("\"Alice\" <sip:1001@host:port>"), whose user part is the id's number. Empty when
// the text names no user part.
QString callerUserId(const QString &caller);
// The part before the first "." (the whole text without one).
QString firstDotPart(const QString &text);
// The part after the last "/" (the whole text without one).
QString resourceFromJid(const QString &jid);
// The key-device kind: the part of a binding id before the first "_"; empty for an empty id.
QString bindingIdPrefix(const QString &bindingId);

} // namespace Xmpp

// "[a, b]".
QString listToString(const QStringList &list);
