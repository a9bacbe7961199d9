#include "XcStreamIqs.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QXmlStreamWriter>

XcBindIq::XcBindIq() : XcIq(XcIq::Get) {
}

bool XcBindIq::isBindIq(const QDomElement &element) {
	return element.firstChildElement(QStringLiteral("bind")).namespaceURI() == ns_bind;
}

void XcBindIq::parseElementFromChild(const QDomElement &element) {
	const auto bind = element.firstChildElement(QStringLiteral("bind"));
	_jid = bind.firstChildElement(QStringLiteral("jid")).text();
	_resource = bind.firstChildElement(QStringLiteral("resource")).text();
}

void XcBindIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("bind"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_bind);
	if (!_jid.isEmpty()) {
		writer->writeTextElement(QStringLiteral("jid"), _jid);
	}
	if (!_resource.isEmpty()) {
		writeTextElementOrEmpty(writer, QStringLiteral("resource"), _resource);
	}
	writer->writeEndElement();
}

XcSessionIq::XcSessionIq() : XcIq(XcIq::Get) {
}

bool XcSessionIq::isSessionIq(const QDomElement &element) {
	return element.firstChildElement(QStringLiteral("session")).namespaceURI() == ns_session;
}

void XcSessionIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("session"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_session);
	writer->writeEndElement();
}

XcPingIq::XcPingIq() : XcIq(XcIq::Get) {
}

template <typename Element>
bool XcPingIq::isPingIq(const Element &element) {
	return element.attribute(QStringLiteral("type")) == QLatin1String("get")
		&& element.firstChildElement(QStringLiteral("ping")).namespaceURI() == ns_ping;
}
template bool XcPingIq::isPingIq(const QDomElement &);
template bool XcPingIq::isPingIq(const XcNode &);

void XcPingIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("ping"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_ping);
	writer->writeEndElement();
}
