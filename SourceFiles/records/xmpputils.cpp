#include "xmpputils.h"

#include <QRegularExpression>
#include <QUuid>

namespace Xmpp {

bool isUserId(const QString &id) {
	static const QRegularExpression re(QStringLiteral("\\Au\\d*\\z"));
	return re.match(id).hasMatch();
}

bool isGroupRoomId(const QString &id) {
	static const QRegularExpression re(QStringLiteral("\\Au\\d*_\\d*\\z"));
	return re.match(id).hasMatch();
}

QString generateUuid() {
	return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString userFromJid(const QString &jid) {
	const int at = jid.indexOf('@');
	return at < 0 ? jid : jid.left(at);
}

QString firstDotPart(const QString &text) {
	const int dot = text.indexOf('.');
	return dot < 0 ? text : text.left(dot);
}

QString resourceFromJid(const QString &jid) {
	const int slash = jid.lastIndexOf('/');
	return slash < 0 ? jid : jid.mid(slash + 1);
}

QString bindingIdPrefix(const QString &bindingId) {
	if (bindingId.isEmpty()) {
		return QString();
	}
	const int underscore = bindingId.indexOf('_');
	return underscore < 0 ? bindingId : bindingId.left(underscore);
}

} // namespace Xmpp

QString listToString(const QStringList &list) {
	return '[' + list.join(QStringLiteral(", ")) + ']';
}
