#pragma once

#include <QString>

namespace Xmpp {

// Addresses by chat kind: group + "@conference." + domain, channel + "@channel." + domain,
// bot + "@bot." + domain, and name + "." + domain for the customer-service account.
QString mucroomJid(const QString &room, const QString &domain);
QString channelJid(const QString &channel, const QString &domain);
QString botJid(const QString &bot, const QString &domain);
QString componentJid(const QString &name, const QString &domain);

} // namespace Xmpp
