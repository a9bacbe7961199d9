#pragma once

#include <QDomDocument>
#include <QXmlStreamWriter>

// Writes a value that has toXml(QXmlStreamWriter*) into a string.
template <typename T>
QString xmlOf(const T &value) {
	QString result;
	QXmlStreamWriter writer(&result);
	value.toXml(&writer);
	return result;
}

// Parses text with namespace processing; the default namespace is jabber:client as on the stream.
inline QDomElement domOf(const QString &xml) {
	QDomDocument document;
	const auto wrapped = QStringLiteral("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>")
		+ xml + QStringLiteral("</stream:stream>");
	document.setContent(wrapped, true);
	return document.documentElement().firstChildElement();
}
