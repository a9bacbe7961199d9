#include "xmpputils.h"

#include <QRegularExpression>
#include <QUuid>

namespace Xmpp {

namespace {

bool asciiDigits(const QChar *from, const QChar *till) {
	for (; from != till; ++from) {
		if (from->unicode() < '0' || from->unicode() > '9') {
			return false;
		}
	}
	return true;
}

} // namespace

// "u" and digits, by hand: every peer lookup asks, and a regular expression's match was a good part
// of what each presence of a flood cost.
bool isUserId(const QString &id) {
	return !id.isEmpty() && id.at(0) == QLatin1Char('u') && asciiDigits(id.constData() + 1, id.constData() + id.size());
}

// "u", digits, "_" and digits.
bool isGroupRoomId(const QString &id) {
	if (id.isEmpty() || id.at(0) != QLatin1Char('u')) {
		return false;
	}
	const auto separator = id.indexOf(QLatin1Char('_'));
	return separator > 0 && asciiDigits(id.constData() + 1, id.constData() + separator)
		&& asciiDigits(id.constData() + separator + 1, id.constData() + id.size());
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
