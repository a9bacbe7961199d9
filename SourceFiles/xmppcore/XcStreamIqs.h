#pragma once

#include "XcIq.h"

// Resource binding (RFC 6120).
class XcBindIq : public XcIq {
public:
	XcBindIq();

	QString jid() const { return _jid; }
	void setJid(const QString &jid) { _jid = jid; }
	QString resource() const { return _resource; }
	void setResource(const QString &resource) { _resource = resource; }

	static bool isBindIq(const QDomElement &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _jid;
	QString _resource;
};

// Session establishment (RFC 3921).
class XcSessionIq : public XcIq {
public:
	XcSessionIq();

	static bool isSessionIq(const QDomElement &element);

protected:
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;
};

// XMPP ping (XEP-0199).
class XcPingIq : public XcIq {
public:
	XcPingIq();

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isPingIq(const Element &element);

protected:
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;
};
