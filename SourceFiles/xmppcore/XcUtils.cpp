/*
 * Converts between XMPP's text forms and Qt values, and holds small helpers for addresses, keyed
 * hashes, random data, XML writing and reply matching. The functions keep no state between calls
 * beyond constants built on first use. Malformed dates come back as an invalid QDateTime, while a
 * malformed zone offset comes back as 0.
 */
#include "XcUtils.h"

#include "core/types.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamWriter>

namespace {

// Group 1 is the whole zone, 2 the sign, 3 the hours and 4 the minutes; for "Z" groups 2 to 4 are
// empty, so callers test group 1 first.
const QRegularExpression &zoneExpression() {
	static const QRegularExpression expression(QStringLiteral("(Z|([+-])([0-9]{2}):([0-9]{2}))"));
	return expression;
}

} // namespace

QDateTime parseXmppDateTime(const QString &text) {
	// The shortest accepted form is 19 characters of date and time plus "Z".
	if (text.size() < 20) {
		return QDateTime();
	}
	const auto match = zoneExpression().match(text, 19);
	if (!match.hasMatch()) {
		return QDateTime();
	}
	// Read as UTC directly: a local-time detour would break on daylight-saving gaps.
	const auto date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
	const auto time = QTime::fromString(text.mid(11, 8), QStringLiteral("hh:mm:ss"));
	if (text.at(10) != QLatin1Char('T') || !date.isValid() || !time.isValid()) {
		return QDateTime();
	}
	auto result = QDateTime(date, time, Qt::UTC);
	const auto zoneStart = match.capturedStart(0);
	// A zone at 21 or later leaves room for the dot and at least one digit. Padding then cutting
	// to three digits gives milliseconds: ".5" becomes "500", ".123456" becomes "123".
	if (zoneStart >= 21 && text.at(19) == QLatin1Char('.')) {
		const auto fraction = (text.mid(20, zoneStart - 20) + QStringLiteral("000")).left(3);
		result = result.addMSecs(fraction.toInt());
	}
	if (match.captured(1) != QLatin1String("Z")) {
		const auto offset = match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60;
		// Local time ahead of UTC is moved back: 12:00:00+02:00 has offset 7200 and becomes
		// 10:00:00 UTC.
		result = result.addSecs(match.captured(2) == QLatin1String("+") ? -offset : offset);
	}
	return result;
}

QString formatXmppDateTime(const QDateTime &dateTime) {
	if (!dateTime.isValid()) {
		return QString();
	}
	const auto utc = dateTime.toUTC();
	return utc.toString(utc.time().msec()
		? QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")
		: QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
}

int parseTimezoneOffset(const QString &text) {
	const auto match = zoneExpression().match(text, 0, QRegularExpression::NormalMatch,
		QRegularExpression::AnchoredMatchOption);
	// The match is anchored at the start only, so the length check rejects trailing characters.
	// Callers can't tell the 0 given here from a real UTC offset.
	if (!match.hasMatch() || match.capturedLength(0) != text.size()) {
		return 0;
	}
	if (match.captured(1) == QLatin1String("Z")) {
		return 0;
	}
	const auto offset = match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60;
	return match.captured(2) == QLatin1String("-") ? -offset : offset;
}

QString formatTimezoneOffset(int seconds) {
	if (!seconds) {
		return QStringLiteral("Z");
	}
	// QTime wraps at 24 hours, so the offset must stay below a day. Seconds short of a full minute
	// are not written; -12600 gives "-03:30".
	const auto time = QTime(0, 0).addSecs(qAbs(seconds));
	return (seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
		+ time.toString(QStringLiteral("hh:mm"));
}

QString bareJidOf(const QString &jid) {
	const auto slash = jid.indexOf(QLatin1Char('/'));
	return slash < 0 ? jid : jid.left(slash);
}

QString domainOfJid(const QString &jid) {
	// The resource is cut off first because it may itself contain "@": "a@b/c@d" gives "b".
	// Without "@" the whole bare address is the domain.
	return bareJidOf(jid).split(QLatin1Char('@')).last();
}

QString resourceOfJid(const QString &jid) {
	const auto slash = jid.indexOf(QLatin1Char('/'));
	return slash < 0 ? QString() : jid.mid(slash + 1);
}

QString userOfJid(const QString &jid) {
	const auto at = jid.indexOf(QLatin1Char('@'));
	return at < 0 ? QString() : jid.left(at);
}

quint32 crc32(const QByteArray &data) {
	return crc32Hash(data.constData(), uint32(data.size()));
}

// Long keys are hashed first, as HMAC requires.
QByteArray hmacMd5(const QByteArray &key, const QByteArray &data) {
	// Qt takes the message before the key, the reverse of this function's parameters.
	return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Md5);
}

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data) {
	return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha1);
}

int randomInteger(int n) {
	Q_ASSERT(n > 0);
	return int(QRandomGenerator::system()->bounded(quint32(n)));
}

QByteArray randomBytes(int length) {
	QByteArray result(qMax(length, 0), Qt::Uninitialized);
	for (auto &byte : result) {
		byte = char(randomInteger(256));
	}
	return result;
}

QString randomAlphanumeric(int length) {
	static const QString alphabet = QStringLiteral(
		"1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
	QString result;
	result.reserve(qMax(length, 0));
	for (int i = 0; i < length; ++i) {
		result.append(alphabet.at(randomInteger(alphabet.size())));
	}
	return result;
}

void writeAttributeIfNotEmpty(QXmlStreamWriter *writer, const QString &name, const QString &value) {
	if (!value.isEmpty()) {
		writer->writeAttribute(name, value);
	}
}

void writeTextElementOrEmpty(QXmlStreamWriter *writer, const QString &name, const QString &value) {
	if (value.isEmpty()) {
		writer->writeEmptyElement(name);
	} else {
		writer->writeTextElement(name, value);
	}
}

// An exact match is enough for any recipient. Otherwise only a request to the server, addressed by
// nothing, its domain or the own bare address, may be answered under another of the server's forms
// or the own full address. A request to a contact answered by the domain is refused.
bool isExpectedReplySender(const QString &from, const QString &sentTo, const QString &ownJid,
		const QString &domain) {
	if (from == sentTo) {
		return true;
	}
	const auto ownBare = bareJidOf(ownJid);
	const auto toServer = sentTo.isEmpty() || sentTo == domain || sentTo == ownBare;
	if (!toServer) {
		return false;
	}
	return from.isEmpty() || from == domain || from == ownBare || (!ownJid.isEmpty() && from == ownJid);
}
