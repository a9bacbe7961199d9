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

QString callerUserId(const QString &caller) {
	// A display name is the caller's own text and may hold "@" or ":": the address is what the
	// angle brackets enclose.
	auto address = caller.trimmed();
	const auto open = address.lastIndexOf('<');
	if (open >= 0) {
		const auto close = address.indexOf('>', open);
		address = address.mid(open + 1, (close < 0) ? -1 : (close - open - 1));
	}
	// A SIP address without "@" has no user part: what follows "sip:" is its host.
	for (const auto scheme : { QStringLiteral("sip:"), QStringLiteral("sips:") }) {
		if (address.startsWith(scheme, Qt::CaseInsensitive)) {
			address = address.mid(scheme.size());
			if (!address.contains('@')) {
				return QString();
			}
			break;
		}
	}
	auto user = userFromJid(address);
	user = user.mid(user.lastIndexOf(':') + 1).trimmed();
	if (user.isEmpty()) {
		return QString();
	}
	return user.startsWith('u') ? user : (QStringLiteral("u") + user);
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
