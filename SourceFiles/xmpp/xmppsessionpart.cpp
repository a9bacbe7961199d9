#include "xmppsessionpart.h"

#include "xmppmanager.h"

namespace Xmpp {

XmppSessionPart::XmppSessionPart(XmppManager &session) : QObject(&session), _session(session) {
}

QString XmppSessionPart::handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _session.handOver(iq, handler, timeout, tries);
}

QString XmppSessionPart::handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _session.handOverBuilt(iq, handler, timeout, tries);
}

bool XmppSessionPart::sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _session.sendIq(iq, handler, timeout, tries);
}

QString XmppSessionPart::sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _session.sendIqForId(iq, handler, timeout, tries);
}

bool XmppSessionPart::connectedFor(const char *failureText) const {
	return _session.connectedFor(failureText);
}

XmppKeyBundles &XmppSessionPart::keyBundles() const {
	return _session._keys;
}

XmppConfigSync &XmppSessionPart::configSync() const {
	return _session._sync;
}

SliceQueue &XmppSessionPart::replySlices() const {
	return *_session._replySlices;
}

int XmppSessionPart::xmppConnectState() const {
	return _session.xmppConnectState();
}

QString XmppSessionPart::user() const {
	return _session.user();
}

} // namespace Xmpp
