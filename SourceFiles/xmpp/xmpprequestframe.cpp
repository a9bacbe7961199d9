// The session's request frame: the parts' requests go to the IQ request manager of the session's
// stream.
#include "xmpprequestframe.h"

#include "xmppcore/XcClient.h"
#include "xmpphost.h"
#include "xmppiqmanager.h"
#include "xmpputils.h"

namespace Xmpp {

QString requestErrorText(int code) {
	switch (code) {
	case -2: return uiText(QStringLiteral("lng_pexi_error_server_tiemout"));
	case -1: return uiText(QStringLiteral("lng_pexi_error_server_error"));
	default: return uiText(QStringLiteral("lng_pexi_error_server_unknow"));
	}
}

RequestFrame::RequestFrame(XcClient &client, XmppIqManager &requests) : _client(client), _requests(requests) {
}

QString RequestFrame::handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	const auto id = iq->id();
	// A first send that failed is still recorded and resent: the caller gets its id all the same.
	if (_requests.iqRequest(iq, handler, timeout, tries) || _requests.isPending(id)) {
		return id;
	}
	return QString();
}

QString RequestFrame::handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	const auto id = handOver(iq, handler, timeout, tries);
	if (id.isEmpty()) {
		delete iq;
	}
	return id;
}

bool RequestFrame::sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	return _requests.iqRequest(iq, handler, timeout, tries);
}

QString RequestFrame::sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	const auto id = iq->id().isEmpty() ? generateUuid() : iq->id();
	iq->setId(id);
	return _requests.iqRequest(iq, handler, timeout, tries) ? id : QString();
}

// Every family is refused at once while offline, also those that could wait in the request
// manager: such a request is answered only after all its tries (a minute and more), and a switch
// or setter sent without a handler would never tell the view whose change was lost.
bool RequestFrame::connectedFor(const char *failureText) const {
	if (xmppConnectState() == 2) {
		return true;
	}
	if (failureText) {
		PEXI_LOG_WARN(QString::fromUtf8(failureText));
	}
	return false;
}

int RequestFrame::xmppConnectState() const {
	switch (_client.state()) {
	case XcClient::DisconnectedState: return 0;
	case XcClient::ConnectingState: return 1;
	default: return 2;
	}
}

QString RequestFrame::user() const {
	return _client.configuration().user();
}

void RequestFrame::dropRequest(const QString &id) {
	_requests.clearIqTask(id);
}

int RequestFrame::tickInterval() const {
	return _requests.tickInterval();
}

} // namespace Xmpp
