#pragma once

// The requests on the user's key data kept by the server.

#include "xmppiqdefine.h"

namespace Xmpp {

// Reads the reply's base64 response from the "result" child of its first child.
class vorinResultIq : public XmppIq {
public:
	vorinResultIq() = default;
	QString vorinResult() const { return _vorinResult; }

protected:
	void parseElementFromChild(const QDomElement &element) override;

private:
	QString _vorinResult;
};

// One operation on the key data: 0 create, 1 remove, 2 update, 3 query; 999 none.
class operateVorinIq : public vorinResultIq {
public:
	operateVorinIq() = default;
	void setRequestText(const QString &text) { _requestText = text; }
	QString requestText() const { return _requestText; }
	void setOperation(int operation) { _operation = operation; }
	int operation() const { return _operation; }

protected:
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _requestText;
	int _operation = 999;
};

} // namespace Xmpp
