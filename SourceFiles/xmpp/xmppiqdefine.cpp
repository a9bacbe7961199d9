#include "xmppiqdefine.h"

#include "core/settings.h"

#include <QXmlStreamWriter>

namespace Xmpp {

template <typename Element>
ServiceError parseServiceError(const Element &iq) {
	const auto text = iq.firstChildElement(QStringLiteral("error")).firstChildElement(QStringLiteral("text")).text();
	const auto object = QJsonDocument::fromJson(text.toUtf8()).object();
	ServiceError result;
	result.description = object.value(QStringLiteral("description")).toString();
	// toInt gives 0 for strings, fractions and numbers outside the range.
	result.returnCode = object.value(QStringLiteral("return_code")).toInt(0);
	return result;
}

template <typename Element>
QString resultTextOf(const Element &iq, const QString &childName) {
	return iq.firstChildElement(childName).firstChildElement(QStringLiteral("result")).text();
}

template ServiceError parseServiceError(const QDomElement &iq);
template ServiceError parseServiceError(const XcNode &iq);
template QString resultTextOf(const QDomElement &iq, const QString &childName);
template QString resultTextOf(const XcNode &iq, const QString &childName);

QString compactJson(const QJsonObject &object) {
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compactJson(const QJsonArray &array) {
	return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void writeRequestElement(QXmlStreamWriter *writer, const QString &name, const QString &ns, const QString &req) {
	writer->writeStartElement(name);
	writer->writeAttribute(QStringLiteral("xmlns"), ns);
	writer->writeTextElement(QStringLiteral("req"), req);
	writer->writeEndElement();
}

void writeEmptyRequestElement(QXmlStreamWriter *writer, const QString &name, const QString &ns) {
	writer->writeStartElement(name);
	writer->writeAttribute(QStringLiteral("xmlns"), ns);
	writer->writeEndElement();
}

XmppIq::XmppIq() : XcIq(XcIq::Get) {
}

XmppIq::~XmppIq() = default;

void XmppIq::setType(XcIq::Type type) {
	XcIq::setType(type);
	_requestType = type;
}

ProtoBufBaseIQ::ProtoBufBaseIQ() = default;
ProtoBufBaseIQ::~ProtoBufBaseIQ() = default;

void ProtoBufBaseIQ::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	// The last attribute of "iq": the language the service answers in.
	writer->writeAttribute(QStringLiteral("xml:lang"), (cLang() == 1) ? QStringLiteral("zh-cn") : QStringLiteral("en"));
	writeRequestElement(writer, _elementName, _elementNamespace, _requestPayload);
}

template <typename Element>
void ProtoBufBaseIQ::readResult(const Element &element) {
	if (type() == XcIq::Result) {
		_resultPayload = resultTextOf(element, _namedAnswerOnly ? _elementName : QString());
	}
}

template void ProtoBufBaseIQ::readResult(const QDomElement &element);
template void ProtoBufBaseIQ::readResult(const XcNode &element);

void ProtoBufBaseIQ::parseElementFromChild(const QDomElement &element) {
	readResult(element);
}

bool ProtoBufBaseIQ::parseElementFromNode(const XcNode &element) {
	readResult(element);
	return true;
}

} // namespace Xmpp
