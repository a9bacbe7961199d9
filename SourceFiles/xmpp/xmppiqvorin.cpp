/*
 * Writes one request element picked by the operation number, and keeps the text of a reply only
 * when its type is Result.
 */
#include "xmppiqvorin.h"

#include "xmppservicesettings.h"

#include <QXmlStreamWriter>

namespace Xmpp {

void vorinResultIq::parseElementFromChild(const QDomElement &element) {
	if (type() == XcIq::Result) {
		_vorinResult = resultTextOf(element);
	}
}

void operateVorinIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	static const char *const kElements[] = { "createvorindata", "removevorindata", "updatevorindata", "queryvorindata" };
	// The number indexes kElements, so one outside 0 to 3, like the initial 999, writes nothing.
	if (_operation < 0 || _operation > 3) {
		return;
	}
	const auto element = QString::fromLatin1(kElements[_operation]);
	writeRequestElement(writer, element, serviceNamespace(QStringLiteral("/protocol/xmpp/iq/") + element), _requestText);
}

} // namespace Xmpp
