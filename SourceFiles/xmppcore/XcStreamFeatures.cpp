#include "XcStreamFeatures.h"

#include "XcConstants.h"

#include <QXmlStreamWriter>

namespace {

XcStreamFeatures::Mode readFeature(const QDomElement &element, const QString &tagName, const QString &ns) {
	const auto child = element.firstChildElement(tagName);
	if (child.isNull() || child.namespaceURI() != ns) {
		return XcStreamFeatures::Disabled;
	}
	return child.firstChildElement(QStringLiteral("required")).isNull()
		? XcStreamFeatures::Enabled
		: XcStreamFeatures::Required;
}

void writeFeature(QXmlStreamWriter *writer, const QString &tagName, const QString &ns, XcStreamFeatures::Mode mode) {
	if (mode == XcStreamFeatures::Disabled) {
		return;
	}
	writer->writeStartElement(tagName);
	writer->writeAttribute(QStringLiteral("xmlns"), ns);
	if (mode == XcStreamFeatures::Required) {
		writer->writeEmptyElement(QStringLiteral("required"));
	}
	writer->writeEndElement();
}

void readList(const QDomElement &element, const QString &listName, const QString &ns,
		const QString &itemName, QStringList &list) {
	const auto child = element.firstChildElement(listName);
	if (child.namespaceURI() != ns) {
		return;
	}
	for (auto item = child.firstChildElement(itemName); !item.isNull(); item = item.nextSiblingElement(itemName)) {
		list.append(item.text());
	}
}

} // namespace

XcStreamFeatures::XcStreamFeatures() = default;

bool XcStreamFeatures::isStreamFeatures(const QDomElement &element) {
	return element.namespaceURI() == ns_stream && element.tagName() == QLatin1String("features");
}

void XcStreamFeatures::parse(const QDomElement &element) {
	_bindMode = readFeature(element, QStringLiteral("bind"), ns_bind);
	_sessionMode = readFeature(element, QStringLiteral("session"), ns_session);
	_nonSaslAuthMode = readFeature(element, QStringLiteral("auth"), ns_authFeature);
	_tlsMode = readFeature(element, QStringLiteral("starttls"), ns_tls);
	readList(element, QStringLiteral("compression"), ns_compressFeature, QStringLiteral("method"), _compressionMethods);
	readList(element, QStringLiteral("mechanisms"), ns_sasl, QStringLiteral("mechanism"), _authMechanisms);
}

void XcStreamFeatures::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("stream:features"));
	writeFeature(writer, QStringLiteral("bind"), ns_bind, _bindMode);
	writeFeature(writer, QStringLiteral("session"), ns_session, _sessionMode);
	writeFeature(writer, QStringLiteral("auth"), ns_authFeature, _nonSaslAuthMode);
	writeFeature(writer, QStringLiteral("starttls"), ns_tls, _tlsMode);
	if (!_compressionMethods.isEmpty()) {
		writer->writeStartElement(QStringLiteral("compression"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_compressFeature);
		for (const auto &method : _compressionMethods) {
			writer->writeTextElement(QStringLiteral("method"), method);
		}
		writer->writeEndElement();
	}
	if (!_authMechanisms.isEmpty()) {
		writer->writeStartElement(QStringLiteral("mechanisms"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_sasl);
		for (const auto &mechanism : _authMechanisms) {
			writer->writeTextElement(QStringLiteral("mechanism"), mechanism);
		}
		writer->writeEndElement();
	}
	writer->writeEndElement();
}
