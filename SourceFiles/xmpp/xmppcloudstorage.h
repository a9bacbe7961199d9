#pragma once

// Cloud storage: the capacity used and allowed, stored on the peer objects, and the upload tokens
// of the two storage back ends. Tokens are secrets: they go to the asker only, never to a log line.

#include "xmppsessionpart.h"

namespace Xmpp {

class ZurodazfsSessionCapacityQuery;
class ZurodazfsUploadTokenRequest;
class requestUploadTokenIq;

class XmppCloudStorage : public XmppSessionPart {
	Q_OBJECT

public:
	XmppCloudStorage(XmppSessionEvents &events, RequestFrame &frame);

	// Cloud storage used and allowed: of the session with oneself, of the session with a user or a
	// group, and of the whole account. The numbers go to the peer objects, then
	// sessionPexiCloudCapacityUpdate tells; the request id, or empty when nothing was sent.
	QString queryPexiCloudCapacity();
	QString queryPeerPexiCloudCapacity(const PeerName &peer);
	QString queryTotalPexiCloudCapacity();
	// Upload tokens of the two cloud storage back ends. Every upload asks anew; nothing is kept.
	// Token back end: the callback hears the outcome once (at once, with -1, when nothing is sent);
	// true when the request went out.
	bool requestUploadToken(const PeerName &peer, const QString &policy, quint64 size, UploadTokenCallback callback);
	// Chunked back end: the request id, answered by one of the two token signals; empty when nothing
	// was sent.
	QString requestZurodazUploadToken(const PeerName &peer, quint64 size);

private:
	// Sends one capacity query for the session id (or the user's name for the whole account).
	QString sendCapacityQuery(const QString &sessionId);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onQueryPexiCloudCapacityResult(Xmpp::XmppResult result, ZurodazfsSessionCapacityQuery *iq);
	void onRequestUploadtokenResult(Xmpp::XmppResult result, requestUploadTokenIq *iq);
	void onRequestZurodazUploadToken(Xmpp::XmppResult result, ZurodazfsUploadTokenRequest *iq);
};

} // namespace Xmpp
