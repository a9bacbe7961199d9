#pragma once

// An incoming call or meeting invitation: whether it reaches the user, and the call box that asks.

#include <QString>
#include <QVariantList>

#include <functional>

namespace Calls {

// An invitation the session received: taken only for a video call or meeting in the security
// mode, over the server's meetings or SIP, from a user the client knows other than the user, while
// no call is under way; else only logged. The box asks the user (a call is never taken by itself),
// carrying the meeting's pin the invitation gave to the join (one that is no pin is dropped); the
// counters show the call waiting, and tip tells who calls.
void admitIncoming(const QString &callId, const QString &subject, const QString &caller, const QVariantList &callees,
	bool isVideo, bool isConference, const QString &pin, const std::function<void(const QString &tip)> &tip);

} // namespace Calls
