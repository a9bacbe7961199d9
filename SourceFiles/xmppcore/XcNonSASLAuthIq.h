/*
 * Carries the user name, resource, password and digest of a legacy login query; the static check
 * lets the client's stream recognise such an iq and drop it.
 */
#pragma once

#include "XcIq.h"

// The legacy authentication query (jabber:iq:auth). The stream never sends it.
class XcNonSASLAuthIq : public XcIq {
public:
	XcNonSASLAuthIq();

	QString username() const { return _username; }
	void setUsername(const QString &username) { _username = username; }
	QByteArray digest() const { return _digest; }
	void setDigest(const QByteArray &digest) { _digest = digest; }
	// Computes the digest but does not store the password, which goes out in plain text only if
	// _password is set too.
	void setDigest(const QString &streamId, const QString &password);
	QString password() const { return _password; }
	void setPassword(const QString &password) { _password = password; }
	QString resource() const { return _resource; }
	void setResource(const QString &resource) { _resource = resource; }

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isNonSASLAuthIq(const Element &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _username;
	// Raw bytes, not hex.
	QByteArray _digest;
	QString _password;
	QString _resource;
};
