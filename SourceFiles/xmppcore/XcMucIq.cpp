/*
 * Reads and writes the `query` child of two room requests, one holding a list of occupant items
 * and the other a data form. The static checks look at the namespace of that child so that a
 * caller can pick the class before parsing; the parsing methods themselves do not check it again.
 */
#include "XcMucIq.h"

#include "XcConstants.h"

#include <QXmlStreamWriter>

XcMucAdminIq::XcMucAdminIq() : XcIq(XcIq::Get) {
}

// Looks at the first `query` child alone. Without one, the null element has an empty namespace and
// the answer is false.
template <typename Element>
bool XcMucAdminIq::isMucAdminIq(const Element &element) {
	return element.firstChildElement(QStringLiteral("query")).namespaceURI() == ns_muc_admin;
}
// Instantiated for both element types, because the header has just the declaration.
template bool XcMucAdminIq::isMucAdminIq(const QDomElement &);
template bool XcMucAdminIq::isMucAdminIq(const XcNode &);

// Adds to the items already held, so parse into a fresh object. Children of the query other than
// `item` are skipped.
void XcMucAdminIq::parseElementFromChild(const QDomElement &element) {
	const auto query = element.firstChildElement(QStringLiteral("query"));
	for (auto child = query.firstChildElement(QStringLiteral("item")); !child.isNull();
			child = child.nextSiblingElement(QStringLiteral("item"))) {
		XcMucItem item;
		item.parse(child);
		_items.append(item);
	}
}

// With no items, an empty query element is still written.
void XcMucAdminIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("query"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_muc_admin);
	for (const auto &item : _items) {
		item.toXml(writer);
	}
	writer->writeEndElement();
}

XcMucOwnerIq::XcMucOwnerIq() : XcIq(XcIq::Get) {
}

template <typename Element>
bool XcMucOwnerIq::isMucOwnerIq(const Element &element) {
	return element.firstChildElement(QStringLiteral("query")).namespaceURI() == ns_muc_owner;
}
template bool XcMucOwnerIq::isMucOwnerIq(const QDomElement &);
template bool XcMucOwnerIq::isMucOwnerIq(const XcNode &);

void XcMucOwnerIq::parseElementFromChild(const QDomElement &element) {
	const auto query = element.firstChildElement(QStringLiteral("query"));
	// Without an `x` child, the form is given a null element to parse.
	_form.parse(query.firstChildElement(QStringLiteral("x")));
}

void XcMucOwnerIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("query"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_muc_owner);
	_form.toXml(writer);
	writer->writeEndElement();
}
