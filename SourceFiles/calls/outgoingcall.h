#pragma once

// An outgoing call or meeting: the call box for it, shown over the main window.

#include <QString>
#include <QStringList>

namespace Calls {

// The box of a call to members (user ids; ids the peers do not know as users are left out),
// a meeting when isConference, over the server's meetings or SIP, whichever it offers; nothing
// where it offers neither. Outside the security mode a notice says calls need it.
void startOutgoing(const QString &subject, const QString &text, const QStringList &members, bool isConference,
	const QString &imagePath);

} // namespace Calls
