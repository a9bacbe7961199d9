#pragma once

#include <QDomDocument>
#include <QStringList>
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

// An element's names, namespaces, attributes (sorted) and text for comparing; adjacent text is
// merged (the DOM's own reader may cut text where the stream reader does not).
inline QString describeDom(const QDomElement &element) {
	QString result = QLatin1Char('{') + element.namespaceURI() + QLatin1Char('}') + element.tagName();
	const auto attributes = element.attributes();
	QStringList names;
	for (int i = 0; i < attributes.size(); ++i) {
		const auto attr = attributes.item(i).toAttr();
		names.append(QLatin1Char('{') + attr.namespaceURI() + QLatin1Char('}') + attr.name()
			+ QLatin1Char('=') + attr.value());
	}
	names.sort();
	result += QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
	auto inText = false;
	for (auto n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
		if (n.isElement()) {
			if (inText) {
				result += QLatin1Char('"');
				inText = false;
			}
			result += QLatin1Char('[') + describeDom(n.toElement()) + QLatin1Char(']');
		} else if (n.isText() || n.isCDATASection()) {
			if (!inText) {
				result += QLatin1Char('"');
				inText = true;
			}
			result += n.nodeValue();
		}
	}
	return result + (inText ? QStringLiteral("\"") : QString());
}

