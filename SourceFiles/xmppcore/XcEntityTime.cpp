#include "XcEntityTime.h"

#include "XcClient.h"
#include "XcConstants.h"
#include "XcUtils.h"

#include <QXmlStreamWriter>

QString XcVersion() {
	return QStringLiteral("%1.%2.%3").arg(0).arg(9).arg(3);
}

XcEntityTimeIq::XcEntityTimeIq() : XcIq(XcIq::Get) {
}

template <typename Element>
bool XcEntityTimeIq::isEntityTimeIq(const Element &element) {
	return element.firstChildElement(QStringLiteral("time")).namespaceURI() == ns_entity_time;
}
template bool XcEntityTimeIq::isEntityTimeIq(const QDomElement &);
template bool XcEntityTimeIq::isEntityTimeIq(const XcNode &);

void XcEntityTimeIq::parseElementFromChild(const QDomElement &element) {
	const auto time = element.firstChildElement(QStringLiteral("time"));
	_tzo = parseTimezoneOffset(time.firstChildElement(QStringLiteral("tzo")).text());
	_utc = parseXmppDateTime(time.firstChildElement(QStringLiteral("utc")).text());
}

void XcEntityTimeIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("time"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_entity_time);
	if (_utc.isValid()) {
		writeTextElementOrEmpty(writer, QStringLiteral("tzo"), formatTimezoneOffset(_tzo));
		writeTextElementOrEmpty(writer, QStringLiteral("utc"), formatXmppDateTime(_utc));
	}
	writer->writeEndElement();
}

XcEntityTimeManager::XcEntityTimeManager() = default;

QString XcEntityTimeManager::requestTime(const QString &jid) {
	XcEntityTimeIq request;
	request.setType(XcIq::Get);
	request.setTo(jid);
	return (client() && client()->sendPacket(request)) ? request.id() : QString();
}

QStringList XcEntityTimeManager::discoveryFeatures() const {
	return { ns_entity_time };
}

// Refused without a DOM tree; taken ones are read from it.
bool XcEntityTimeManager::handleStanza(const XcNode &element) {
	if (element.tagName() != QLatin1String("iq") || !XcEntityTimeIq::isEntityTimeIq(element)) {
		return false;
	}
	return handleStanza(element.domElement());
}

bool XcEntityTimeManager::handleStanza(const QDomElement &element) {
	if (element.tagName() != QLatin1String("iq") || !XcEntityTimeIq::isEntityTimeIq(element)) {
		return false;
	}
	XcEntityTimeIq iq;
	iq.parse(element);
	if (iq.type() == XcIq::Get && client()) {
		XcEntityTimeIq reply;
		reply.setType(XcIq::Result);
		reply.setId(iq.id());
		reply.setTo(iq.from());
		const auto local = QDateTime::currentDateTime();
		const auto utc = local.toUTC();
		reply.setUtc(utc);
		reply.setTzo(local.offsetFromUtc());
		client()->sendPacket(reply);
	}
	emit timeReceived(iq);
	return true;
}
