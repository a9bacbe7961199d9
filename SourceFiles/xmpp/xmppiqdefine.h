#pragma once

#include "xmppcore/XcIq.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The base of the service's own IQs and the IQ that carries one protocol message.

namespace Xmpp {

// The reason the service gives for a failed request: the "text" of the reply's "error", a JSON
// object with "description" and "return_code".
struct ServiceError {
	QString description;
	int returnCode = 0;
};
// For QDomElement and XcNode.
template <typename Element>
ServiceError parseServiceError(const Element &iq);

// The text of the first "result" child of the first child of iq named childName (any child when
// the name is empty); namespaces are not compared. For QDomElement and XcNode.
template <typename Element>
QString resultTextOf(const Element &iq, const QString &childName = QString());

// Compact JSON text: no blanks, members in ascending order of their names.
QString compactJson(const QJsonObject &object);
QString compactJson(const QJsonArray &array);

// Writes <name xmlns="ns"><req>text</req></name>.
void writeRequestElement(QXmlStreamWriter *writer, const QString &name, const QString &ns, const QString &req);
void writeEmptyRequestElement(QXmlStreamWriter *writer, const QString &name, const QString &ns);

// A replied request is parsed into the very object that was sent; the type it was built with is
// kept here, because the reply's type replaces the stanza's.
class XmppIq : public XcIq {
public:
	XmppIq();
	~XmppIq() override;

	// Sets the stanza type and the kept request type alike.
	void setType(XcIq::Type type);
	int requestType() const { return _requestType; }
	int savedType() const { return _requestType; }
	QString resultText() const { return _resultText; }

protected:
	void setResultText(const QString &text) { _resultText = text; }

private:
	int _requestType = XcIq::Get;
	QString _resultText;
};

// One protocol message as base64 text in a "req" child; the reply's in "result".
class ProtoBufBaseIQ : public XmppIq {
public:
	ProtoBufBaseIQ();
	~ProtoBufBaseIQ() override;

	void setEleName(const QString &name) { _elementName = name; }
	void setXlns(const QString &ns) { _elementNamespace = ns; }
	void setReq(const QString &payload) { _requestPayload = payload; }
	QString eleName() const { return _elementName; }
	QString xlns() const { return _elementNamespace; }
	QString req() const { return _requestPayload; }
	QString result() const { return _resultPayload; }

protected:
	// Subclasses that override one override both (see XcIq).
	void parseElementFromChild(const QDomElement &element) override;
	bool parseElementFromNode(const XcNode &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

	template <typename Element>
	void readResult(const Element &element);
	// The result is read only from a child of the request's own name.
	void setNamedAnswerOnly() { _namedAnswerOnly = true; }

private:
	bool _namedAnswerOnly = false;
	QString _elementName;
	QString _elementNamespace;
	QString _requestPayload;
	QString _resultPayload;
};

} // namespace Xmpp
