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
