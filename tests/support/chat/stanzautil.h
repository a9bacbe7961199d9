#pragma once

// Writing stanzas to text and reading received XML back, the way the stream hands them over.

#include "xmppcore/XcStanza.h"
#include "xmppcore/XcStreamParser.h"

#include <QDomDocument>
#include <QSharedPointer>
#include <QXmlStreamWriter>

inline QString xmlOf(const XcStanza &stanza) {
	QString text;
	QXmlStreamWriter writer(&text);
	stanza.toXml(&writer);
	return text;
}

inline QDomElement domOf(const QString &xml) {
	static QList<QDomDocument> keep; // elements refer to their document
	QDomDocument document;
	if (!document.setContent(xml, true)) {
		return QDomElement();
	}
	keep.append(document);
	return document.documentElement();
}

// The element as the stream hands it over: read by the stream parser, no DOM tree yet.
inline XcNode nodeOf(const QString &xml) {
	XcStreamParser parser;
	parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
		+ xml.toUtf8());
	if (parser.next() != XcStreamParser::Event::StreamOpened || parser.next() != XcStreamParser::Event::Element) {
		return XcNode();
	}
	return parser.node();
}

template <typename Stanza>
QSharedPointer<Stanza> received(const QString &xml) {
	auto stanza = QSharedPointer<Stanza>::create();
	stanza->parse(domOf(xml));
	return stanza;
}

// A received chat stanza with the given properties (name, value pairs) and body.
inline QString receivedXml(const QString &from, const QString &to, const QList<QPair<QString, QString>> &properties,
		const QString &body = QString(), const QString &before = QString()) {
	QString xml = QString("<message xmlns=\"jabber:client\" id=\"s1\" from=\"%1\" to=\"%2\" type=\"chat\">")
		.arg(from.toHtmlEscaped(), to.toHtmlEscaped());
	if (!body.isNull()) {
		xml += "<body>" + body.toHtmlEscaped() + "</body>";
	}
	xml += before;
	xml += "<properties xmlns=\"urn:test:props\">";
	for (const auto &property : properties) {
		xml += "<property><name>" + property.first.toHtmlEscaped() + "</name><value type=\"string\">"
			+ property.second.toHtmlEscaped() + "</value></property>";
	}
	xml += "</properties></message>";
	return xml;
}
