/*
 * Carries one affiliation and role entry as a plain value, read from XML or filled through setters
 * before it is sent. Room code stores such items in maps and passes them in signals.
 */
#pragma once

#include <QMetaType>
#include "XcNode.h"

#include <QDomElement>
#include <QString>

class QXmlStreamWriter;

// The XEP-0045 "item": an occupant or user with affiliation and role.
class XcMucItem {
public:
	enum Affiliation {
		// Not the same as NoAffiliation: this one means that nothing was stated, while
		// NoAffiliation is the explicit "none" that takes an affiliation away.
		UnspecifiedAffiliation = 0,
		OutcastAffiliation,
		NoAffiliation,
		MemberAffiliation,
		AdminAffiliation,
		OwnerAffiliation,
	};
	enum Role {
		UnspecifiedRole = 0,
		NoRole,
		VisitorRole,
		ParticipantRole,
		ModeratorRole,
	};

	// There is no setter: the actor is filled only by parsing, from the child element of received
	// XML.
	QString actor() const { return _actor; }
	Affiliation affiliation() const { return _affiliation; }
	void setAffiliation(Affiliation affiliation) { _affiliation = affiliation; }
	QString jid() const { return _jid; }
	void setJid(const QString &jid) { _jid = jid; }
	QString nick() const { return _nick; }
	void setNick(const QString &nick) { _nick = nick; }
	QString reason() const { return _reason; }
	void setReason(const QString &reason) { _reason = reason; }
	Role role() const { return _role; }
	void setRole(Role role) { _role = role; }

	bool isNull() const;
	void parse(const QDomElement &element);
	void parse(const XcNode &node);
	void toXml(QXmlStreamWriter *writer) const;

	static Affiliation affiliationFromString(const QString &text);
	static QString affiliationToString(Affiliation affiliation);
	static Role roleFromString(const QString &text);
	static QString roleToString(Role role);

private:
	template <typename Element>
	void read(const Element &element);

	QString _actor;
	Affiliation _affiliation = UnspecifiedAffiliation;
	QString _jid;
	QString _nick;
	QString _reason;
	Role _role = UnspecifiedRole;
};

Q_DECLARE_METATYPE(XcMucItem)
