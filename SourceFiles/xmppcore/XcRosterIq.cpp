#include "XcRosterIq.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QXmlStreamWriter>

XcRosterIq::XcRosterIq() : XcIq(XcIq::Get) {
}

template <typename Element>
bool XcRosterIq::isRosterIq(const Element &element) {
	return element.firstChildElement(QStringLiteral("query")).namespaceURI() == ns_roster;
}
template bool XcRosterIq::isRosterIq(const QDomElement &);
template bool XcRosterIq::isRosterIq(const XcNode &);

template <typename Element>
void XcRosterIq::parseItems(const Element &element) {
	const auto query = element.firstChildElement(QStringLiteral("query"));
	for (auto child = query.firstChildElement(QStringLiteral("item")); !child.isNull(); child = child.nextSiblingElement()) {
		Item item;
		item.parse(child);
		_items.append(item);
	}
}

void XcRosterIq::parseElementFromChild(const QDomElement &element) {
	parseItems(element);
}

bool XcRosterIq::parseElementFromNode(const XcNode &element) {
	parseItems(element);
	return true;
}

void XcRosterIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("query"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_roster);
	for (const auto &item : _items) {
		item.toXml(writer);
	}
	writer->writeEndElement();
}

QString XcRosterIq::Item::getSubscriptionTypeStr() const {
	switch (_type) {
	case None: return QStringLiteral("none");
	case From: return QStringLiteral("from");
	case To: return QStringLiteral("to");
	case Both: return QStringLiteral("both");
	case Remove: return QStringLiteral("remove");
	case Unset: return QString();
	}
	qWarning("XcRosterIq::Item::getTypeStr(): invalid type");
	return QString();
}

void XcRosterIq::Item::setSubscriptionTypeFromStr(const QString &type) {
	if (type.isEmpty()) {
		_type = Unset;
	} else if (type == QLatin1String("none")) {
		_type = None;
	} else if (type == QLatin1String("both")) {
		_type = Both;
	} else if (type == QLatin1String("from")) {
		_type = From;
	} else if (type == QLatin1String("to")) {
		_type = To;
	} else if (type == QLatin1String("remove")) {
		_type = Remove;
	} else {
		qWarning("XcRosterIq::Item::setTypeFromStr(): invalid type");
	}
}

template <typename Element>
void XcRosterIq::Item::parse(const Element &element) {
	_name = element.attribute(QStringLiteral("name"));
	_bareJid = element.attribute(QStringLiteral("jid"));
	setSubscriptionTypeFromStr(element.attribute(QStringLiteral("subscription")));
	_ask = element.attribute(QStringLiteral("ask"));
	for (auto group = element.firstChildElement(QStringLiteral("group")); !group.isNull();
			group = group.nextSiblingElement(QStringLiteral("group"))) {
		_groups.insert(group.text());
	}
}
template void XcRosterIq::Item::parse(const QDomElement &);
template void XcRosterIq::Item::parse(const XcNode &);

void XcRosterIq::Item::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("item"));
	writeAttributeIfNotEmpty(writer, QStringLiteral("jid"), _bareJid);
	writeAttributeIfNotEmpty(writer, QStringLiteral("name"), _name);
	writeAttributeIfNotEmpty(writer, QStringLiteral("subscription"), getSubscriptionTypeStr());
	writeAttributeIfNotEmpty(writer, QStringLiteral("ask"), _ask);
	for (const auto &group : _groups) {
		writeTextElementOrEmpty(writer, QStringLiteral("group"), group);
	}
	writer->writeEndElement();
}
