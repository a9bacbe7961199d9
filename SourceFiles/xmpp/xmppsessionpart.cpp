#include "xmppsessionpart.h"

#include "xmpprequestframe.h"

namespace Xmpp {

XmppSessionPart::XmppSessionPart(XmppSessionEvents &events, RequestFrame &frame)
: QObject(&events)
, _events(events)
, _frame(frame) {
}

QString XmppSessionPart::handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _frame.handOver(iq, handler, timeout, tries);
}

QString XmppSessionPart::handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _frame.handOverBuilt(iq, handler, timeout, tries);
}

bool XmppSessionPart::sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _frame.sendIq(iq, handler, timeout, tries);
}

QString XmppSessionPart::sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _frame.sendIqForId(iq, handler, timeout, tries);
}

bool XmppSessionPart::connectedFor(const char *failureText) const {
	return _frame.connectedFor(failureText);
}

SliceQueue &XmppSessionPart::replySlices() const {
	return _frame.replySlices();
}

int XmppSessionPart::xmppConnectState() const {
	return _frame.xmppConnectState();
}

QString XmppSessionPart::user() const {
	return _frame.user();
}

} // namespace Xmpp
