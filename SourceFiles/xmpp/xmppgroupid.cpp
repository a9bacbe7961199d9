/*
 * Cuts group ids at underscores: "7_100" gives "7" and "100", while "7" and "7_1_2" both give "7"
 * and no time.
 */
#include "xmppgroupid.h"

#include <QStringList>

namespace Xmpp {

QString groupIdCreator(const QString &groupId) {
	return groupId.section(QLatin1Char('_'), 0, 0);
}

QString groupIdCreateTime(const QString &groupId) {
	const auto parts = groupId.split(QLatin1Char('_'));
	return (parts.size() == 2) ? parts.at(1) : QStringLiteral("");
}

bool isTrueText(const QString &text) {
	return text == QLatin1String("true");
}

} // namespace Xmpp
