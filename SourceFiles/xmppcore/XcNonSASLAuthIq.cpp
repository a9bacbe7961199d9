/*
 * Reads and writes the fields of a legacy login query, and recognises one by the namespace of its
 * query child. The digest is raw bytes in memory and hex text in the XML.
 */
#include "XcNonSASLAuthIq.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QCryptographicHash>
#include <QXmlStreamWriter>

XcNonSASLAuthIq::XcNonSASLAuthIq() : XcIq(XcIq::Set) {
}

void XcNonSASLAuthIq::setDigest(const QString &streamId, const QString &password) {
	// The id and the password are joined with no separator, so the digest fits one stream only.
	// The 20 bytes of SHA-1 become 40 hex digits when written.
	_digest = QCryptographicHash::hash(streamId.toUtf8() + password.toUtf8(), QCryptographicHash::Sha1);
}

template <typename Element>
bool XcNonSASLAuthIq::isNonSASLAuthIq(const Element &element) {
	return element.firstChildElement(QStringLiteral("query")).namespaceURI() == ns_auth;
}
// The template's body is in this source file, so other sources can link only against the element
// types instantiated here.
template bool XcNonSASLAuthIq::isNonSASLAuthIq(const QDomElement &);
template bool XcNonSASLAuthIq::isNonSASLAuthIq(const XcNode &);

void XcNonSASLAuthIq::parseElementFromChild(const QDomElement &element) {
	const auto query = element.firstChildElement(QStringLiteral("query"));
	_username = query.firstChildElement(QStringLiteral("username")).text();
	_password = query.firstChildElement(QStringLiteral("password")).text();
	_resource = query.firstChildElement(QStringLiteral("resource")).text();
	// A missing child reads as empty text and leaves its field empty; fromHex() skips characters
	// that are not hex digits.
	_digest = QByteArray::fromHex(query.firstChildElement(QStringLiteral("digest")).text().toLatin1());
}

void XcNonSASLAuthIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("query"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_auth);
	// An empty field gets no element.
	if (!_username.isEmpty()) {
		writer->writeTextElement(QStringLiteral("username"), _username);
	}
	if (!_digest.isEmpty()) {
		writer->writeTextElement(QStringLiteral("digest"), QString::fromLatin1(_digest.toHex()));
	}
	if (!_password.isEmpty()) {
		writer->writeTextElement(QStringLiteral("password"), _password);
	}
	if (!_resource.isEmpty()) {
		writer->writeTextElement(QStringLiteral("resource"), _resource);
	}
	writer->writeEndElement();
}
