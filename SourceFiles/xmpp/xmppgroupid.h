#pragma once

#include <QString>

// One rule for every reader of group ids and switch texts. A group id is the creator's user id,
// "_", and the creation time; both parts stay text.

namespace Xmpp {

QString groupIdCreator(const QString &groupId);
// The part after "_" when the id holds exactly one; empty otherwise.
QString groupIdCreateTime(const QString &groupId);
// Whether a switch sent as text is on: exactly "true".
bool isTrueText(const QString &text);

} // namespace Xmpp
