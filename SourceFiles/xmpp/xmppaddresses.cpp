#include "xmppaddresses.h"

namespace Xmpp {

QString mucroomJid(const QString &room, const QString &domain) {
	return room + QStringLiteral("@conference.") + domain;
}

QString channelJid(const QString &channel, const QString &domain) {
	return channel + QStringLiteral("@channel.") + domain;
}

QString botJid(const QString &bot, const QString &domain) {
	return bot + QStringLiteral("@bot.") + domain;
}

QString componentJid(const QString &name, const QString &domain) {
	return name + QLatin1Char('.') + domain;
}

} // namespace Xmpp
