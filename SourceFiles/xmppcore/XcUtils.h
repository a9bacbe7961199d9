#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QXmlStreamWriter;

// Helpers shared by the stanza classes and managers of the XMPP core.

// XEP-0082 date-times: "yyyy-MM-ddThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)"; UTC result, invalid on bad input.
QDateTime parseXmppDateTime(const QString &text);
// Whether a name is the given Latin-1 one, compared in place: for names asked about on every
// received element, where most differ in length and a call per comparison was most of the cost.
inline bool isLatin1Name(const QString &name, QLatin1String wanted) {
	if (name.size() != wanted.size()) {
		return false;
	}
	const auto chars = name.constData();
	for (int i = 0; i != wanted.size(); ++i) {
		if (chars[i].unicode() != uchar(wanted.data()[i])) {
			return false;
		}
	}
	return true;
}

QString formatXmppDateTime(const QDateTime &dateTime);
int parseTimezoneOffset(const QString &text);
QString formatTimezoneOffset(int seconds);

QString bareJidOf(const QString &jid);
QString domainOfJid(const QString &jid);
QString resourceOfJid(const QString &jid);
QString userOfJid(const QString &jid);

quint32 crc32(const QByteArray &data);
QByteArray hmacMd5(const QByteArray &key, const QByteArray &data);
QByteArray hmacSha1(const QByteArray &key, const QByteArray &data);

// Drawn from the system's secure random source.
int randomInteger(int n);
QByteArray randomBytes(int length);
QString randomAlphanumeric(int length);

void writeAttributeIfNotEmpty(QXmlStreamWriter *writer, const QString &name, const QString &value);
void writeTextElementOrEmpty(QXmlStreamWriter *writer, const QString &name, const QString &value);

// True when a reply's sender is one a request to sentTo may be answered by: the peer asked,
// or, for a request to the server or to the own account, the server itself (no "from",
// the domain, or the own bare address).
bool isExpectedReplySender(const QString &from, const QString &sentTo, const QString &ownJid,
	const QString &domain);
