/*
 * Converts an item between its XML form and its fields. Both parse() overloads go through one
 * template, so DOM elements and nodes are read by the same rules, and toXml() writes the same
 * attributes and children back. Affiliation and role names are looked up in two tables indexed by
 * the enum values.
 */
#include "XcMucItem.h"

#include "XcUtils.h"

#include <QXmlStreamWriter>

namespace {

// The order must follow Affiliation: "member" stands at index 3, the value of MemberAffiliation.
// The lookups start at 1, so index 0 is never returned as a match.
const char *const kAffiliations[] = { "", "outcast", "none", "member", "admin", "owner" };
const char *const kRoles[] = { "", "none", "visitor", "participant", "moderator" };

} // namespace

bool XcMucItem::isNull() const {
	return _actor.isEmpty() && _affiliation == UnspecifiedAffiliation && _jid.isEmpty()
		&& _nick.isEmpty() && _reason.isEmpty() && _role == UnspecifiedRole;
}

XcMucItem::Affiliation XcMucItem::affiliationFromString(const QString &text) {
	for (int i = 1; i < int(std::size(kAffiliations)); ++i) {
		if (text == QLatin1String(kAffiliations[i])) {
			return Affiliation(i);
		}
	}
	return UnspecifiedAffiliation;
}

QString XcMucItem::affiliationToString(Affiliation affiliation) {
	// A value cast from outside the enum gives a null string instead of reading past the table.
	return (affiliation > 0 && affiliation < int(std::size(kAffiliations)))
		? QString::fromLatin1(kAffiliations[affiliation])
		: QString();
}

XcMucItem::Role XcMucItem::roleFromString(const QString &text) {
	for (int i = 1; i < int(std::size(kRoles)); ++i) {
		if (text == QLatin1String(kRoles[i])) {
			return Role(i);
		}
	}
	return UnspecifiedRole;
}

QString XcMucItem::roleToString(Role role) {
	return (role > 0 && role < int(std::size(kRoles))) ? QString::fromLatin1(kRoles[role]) : QString();
}

void XcMucItem::parse(const QDomElement &element) {
	read(element);
}

void XcMucItem::parse(const XcNode &node) {
	read(node);
}

template <typename Element>
void XcMucItem::read(const Element &element) {
	// The lookup is case-sensitive, so the text is lowered first: "Admin" still gives
	// AdminAffiliation.
	_affiliation = affiliationFromString(element.attribute(QStringLiteral("affiliation")).toLower());
	_jid = element.attribute(QStringLiteral("jid"));
	_nick = element.attribute(QStringLiteral("nick"));
	_role = roleFromString(element.attribute(QStringLiteral("role")).toLower());
	// A missing child gives a null element with empty attributes and text, so parsing into a used
	// item leaves no old actor or reason.
	_actor = element.firstChildElement(QStringLiteral("actor")).attribute(QStringLiteral("jid"));
	_reason = element.firstChildElement(QStringLiteral("reason")).text();
}

void XcMucItem::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("item"));
	writeAttributeIfNotEmpty(writer, QStringLiteral("affiliation"), affiliationToString(_affiliation));
	writeAttributeIfNotEmpty(writer, QStringLiteral("jid"), _jid);
	writeAttributeIfNotEmpty(writer, QStringLiteral("nick"), _nick);
	writeAttributeIfNotEmpty(writer, QStringLiteral("role"), roleToString(_role));
	if (!_actor.isEmpty()) {
		writer->writeStartElement(QStringLiteral("actor"));
		writer->writeAttribute(QStringLiteral("jid"), _actor);
		writer->writeEndElement();
	}
	if (!_reason.isEmpty()) {
		writer->writeTextElement(QStringLiteral("reason"), _reason);
	}
	writer->writeEndElement();
}
