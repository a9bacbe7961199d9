#include "XcDiscoveryIq.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QCryptographicHash>
#include <QMap>
#include <QXmlStreamWriter>

#include <algorithm>

XcDiscoveryIq::XcDiscoveryIq() : XcIq(XcIq::Get) {
}

template <typename Element>
bool XcDiscoveryIq::isDiscoveryIq(const Element &element) {
	const auto ns = element.firstChildElement(QStringLiteral("query")).namespaceURI();
	return ns == ns_disco_info || ns == ns_disco_items;
}
template bool XcDiscoveryIq::isDiscoveryIq(const QDomElement &);
template bool XcDiscoveryIq::isDiscoveryIq(const XcNode &);

void XcDiscoveryIq::parseElementFromChild(const QDomElement &element) {
	const auto query = element.firstChildElement(QStringLiteral("query"));
	_queryNode = query.attribute(QStringLiteral("node"));
	_queryType = (query.namespaceURI() == ns_disco_items) ? ItemsQuery : InfoQuery;
	for (auto child = query.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		const auto name = child.tagName();
		if (name == QLatin1String("feature")) {
			_features.append(child.attribute(QStringLiteral("var")));
		} else if (name == QLatin1String("identity")) {
			Identity identity;
			identity.setLanguage(child.attribute(QStringLiteral("xml:lang")));
			identity.setCategory(child.attribute(QStringLiteral("category")));
			identity.setName(child.attribute(QStringLiteral("name")));
			identity.setType(child.attribute(QStringLiteral("type")));
			const auto attributes = child.attributes();
			for (int i = 0; i < attributes.size(); ++i) {
				const auto attr = attributes.item(i).toAttr();
				const auto qualified = attr.prefix().isEmpty() ? attr.name() : (attr.prefix() + QLatin1Char(':') + attr.localName());
				if (qualified == QLatin1String("xml:lang")) {
					identity.setLanguage(attr.value());
					break;
				}
			}
			_identities.append(identity);
		} else if (name == QLatin1String("item")) {
			Item item;
			item.setJid(child.attribute(QStringLiteral("jid")));
			item.setName(child.attribute(QStringLiteral("name")));
			item.setNode(child.attribute(QStringLiteral("node")));
			_items.append(item);
		} else if (name == QLatin1String("x") && child.namespaceURI() == ns_data) {
			_form.parse(child);
		}
	}
}

void XcDiscoveryIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("query"));
	writer->writeAttribute(QStringLiteral("xmlns"), _queryType == ItemsQuery ? ns_disco_items : ns_disco_info);
	writeAttributeIfNotEmpty(writer, QStringLiteral("node"), _queryNode);
	if (_queryType == ItemsQuery) {
		for (const auto &item : _items) {
			writer->writeStartElement(QStringLiteral("item"));
			writeAttributeIfNotEmpty(writer, QStringLiteral("jid"), item.jid());
			writeAttributeIfNotEmpty(writer, QStringLiteral("name"), item.name());
			writeAttributeIfNotEmpty(writer, QStringLiteral("node"), item.node());
			writer->writeEndElement();
		}
	} else {
		for (const auto &identity : _identities) {
			writer->writeStartElement(QStringLiteral("identity"));
			writeAttributeIfNotEmpty(writer, QStringLiteral("xml:lang"), identity.language());
			writeAttributeIfNotEmpty(writer, QStringLiteral("category"), identity.category());
			writeAttributeIfNotEmpty(writer, QStringLiteral("name"), identity.name());
			writeAttributeIfNotEmpty(writer, QStringLiteral("type"), identity.type());
			writer->writeEndElement();
		}
		for (const auto &feature : _features) {
			writer->writeStartElement(QStringLiteral("feature"));
			writeAttributeIfNotEmpty(writer, QStringLiteral("var"), feature);
			writer->writeEndElement();
		}
	}
	_form.toXml(writer);
	writer->writeEndElement();
}

QByteArray XcDiscoveryIq::verificationString() const {
	QString s;
	auto identities = _identities;
	std::sort(identities.begin(), identities.end(), [](const Identity &a, const Identity &b) {
		if (a.category() != b.category()) {
			return a.category() < b.category();
		} else if (a.type() != b.type()) {
			return a.type() < b.type();
		} else if (a.language() != b.language()) {
			return a.language() < b.language();
		}
		return a.name() < b.name();
	});
	auto features = _features;
	std::sort(features.begin(), features.end());
	features.erase(std::unique(features.begin(), features.end()), features.end());

	for (const auto &identity : identities) {
		s += QStringLiteral("%1/%2/%3/%4<").arg(identity.category(), identity.type(), identity.language(), identity.name());
	}
	for (const auto &feature : features) {
		s += feature + QLatin1Char('<');
	}
	if (!_form.isNull()) {
		QMap<QString, XcDataForm::Field> fields;
		for (const auto &field : _form.fields()) {
			fields.insert(field.key(), field);
		}
		if (fields.contains(QStringLiteral("FORM_TYPE"))) {
			const auto formType = fields.take(QStringLiteral("FORM_TYPE"));
			s += formType.value().toString() + QLatin1Char('<');
			for (auto i = fields.cbegin(); i != fields.cend(); ++i) {
				s += i.key() + QLatin1Char('<');
				const auto value = i.value().value();
				if (value.canConvert<QStringList>()) {
					auto list = value.toStringList();
					std::sort(list.begin(), list.end());
					s += list.join(QLatin1Char('<'));
				} else {
					s += value.toString();
				}
				s += QLatin1Char('<');
			}
		} else {
			qWarning("XcDiscoveryIq form does not contain FORM_TYPE");
		}
	}
	return QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1);
}
