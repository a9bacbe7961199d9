#pragma once

#include <QString>

namespace Xmpp {

// The push device token of the Ketrova platform, set by a Ketrova token login and registered for
// the pushes; readable from any thread.
QString ketrovaDeviceToken();
void setKetrovaDeviceToken(const QString &token);

} // namespace Xmpp
