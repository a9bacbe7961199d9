#pragma once

// The session's request frame: what a part of the session sends its requests through and asks of
// the connection they go over; then how the parts' result functions read a protobuf reply: the
// outcome, then the reply's result header. Every failure is logged with the family's own text and
// turned into the code and text the views show: -1 with the server-error text, -2 with the time-out
// text, or the server's code and description. Only a present code 0 in a reply that reads whole is
// a success.

#include "core/logs.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/replyheader.h"
#include "xmppcore/XcStanza.h"
#include "xmppiqdefine.h"
#include "xmppresulthandler.h"

#include <QJsonDocument>
#include <QJsonObject>

class XcClient;
class XcIq;

namespace Xmpp {

class Message;
class SliceQueue;
class XmppIqManager;

// The text of a failed request's outcome: -2 the time-out text, -1 the server-error text, any other
// code the unknown-error text.
QString requestErrorText(int code);

class RequestFrame {
public:
	RequestFrame(XcClient &client, XmppIqManager &requests);

	// Hands the IQ over and returns its id when the request manager recorded it (it then ends in one
	// call of the handler), else an empty text.
	QString handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// handOver for an IQ built by the caller: deleted when nothing was recorded.
	QString handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// True when the request manager took the IQ.
	bool sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// Sends under the IQ's id (a new one when it has none); the id, or empty when not sent.
	QString sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// The request of that id is forgotten: its answer, if one comes, goes to no one.
	void dropRequest(const QString &id);
	// False, with the warning, while the stream is not connected.
	bool connectedFor(const char *failureText) const;
	// The stream: 0 disconnected, 1 connecting, 2 connected.
	int xmppConnectState() const;
	// The service's connection state, as the server record last told it.
	int pexiConnectState() const { return _pexiConnectState; }
	void setPexiConnectState(int state) { _pexiConnectState = state; }
	// The user name of the client configuration.
	QString user() const;
	// The stream the requests go over.
	XcClient &client() const { return _client; }
	// The request manager's tick, the unit of its time-outs and tries (ms).
	int tickInterval() const;
	// The queue the session's large replies are applied from, a slice each turn.
	SliceQueue &replySlices() const { return *_replySlices; }
	void setReplySlices(SliceQueue *queue) { _replySlices = queue; }

private:
	XcClient &_client;
	XmppIqManager &_requests;
	SliceQueue *_replySlices = nullptr;
	int _pexiConnectState = 0;
};

struct ReplyTexts {
	const char *failed = nullptr; // "%1" the request id, "%2" the outcome
	const char *timeout = nullptr; // the same placeholders
	const char *noResult = nullptr;
	const char *refused = nullptr;
	int level = 30; // of the failed and time-out texts; the other two are errors
};

struct ReplyOutcome {
	int code = 0;
	QString info;

	bool ok() const {
		return code == 0;
	}
};

// Names a protobuf IQ after its class and sets its payload.
template <typename Iq>
Iq *protobufIq(Iq *iq, const QByteArray &payload) {
	iq->setEleName(Iq::eleName());
	iq->setXlns(Iq::xlns());
	iq->setReq(QString::fromLatin1(payload));
	return iq;
}

inline void logRequestText(int level, const char *text, const QString &id = QString(), int outcome = -1) {
	if (!text) {
		return;
	}
	auto line = QString::fromUtf8(text);
	if (line.contains(QLatin1String("%1"))) {
		line = line.arg(id);
	}
	if (line.contains(QLatin1String("%2"))) {
		line = line.arg(outcome);
	}
	PEXI_LOG(level, 0, QString(), line);
}

template <typename Response>
ReplyOutcome readProtobufReply(XmppResult result, const ProtoBufBaseIQ *iq, Response &response,
		const ReplyTexts &texts) {
	const auto id = iq->id();
	if (result == XmppResultFailed) {
		logRequestText(texts.level, texts.failed, id, int(result));
		return { -1, requestErrorText(-1) };
	}
	if (result == XmppResultTimeout) {
		logRequestText(texts.level, texts.timeout, id, int(result));
		return { -2, requestErrorText(-2) };
	}
	// A reply that does not read to its end (cut off, or no message at all) is no answer: what was
	// read of it before the fault is not used.
	if (!protobuf::parsePayloadText(iq->result().toLatin1(), response) || !protobuf::hasReplyCode(response)) {
		logRequestText(40, texts.noResult, id);
		return { -1, requestErrorText(-1) };
	}
	if (response.result().return_code() != 0) {
		logRequestText(40, texts.refused, id);
		return { int(response.result().return_code()), protobuf::replyDescription(response) };
	}
	return {};
}

// The failure text of an error answer: the description of the service's reason (a JSON object in
// the error's text), else that text as it came, else the server-error text.
inline QString errorReplyText(const XcStanza *stanza) {
	const auto text = stanza ? stanza->error().text() : QString();
	const auto reason = QJsonDocument::fromJson(text.toUtf8());
	if (reason.isObject()) {
		const auto description = reason.object().value(QStringLiteral("description")).toString();
		return description.isEmpty() ? requestErrorText(-1) : description;
	}
	return text.isEmpty() ? requestErrorText(-1) : text;
}

// The messages of a reply's page of message stanzas (XML texts), in reply order, for a view that
// lists them: entries that are not XML or name no message are left out. A message the store does
// not have is built for display only (not saved, so its real delivery is not taken for a
// duplicate later) and held in the store's table under its chat.
QVector<Message*> displayMessagesOf(const QStringList &contents);

template <typename Repeated>
QStringList textsOf(const Repeated &texts) {
	QStringList result;
	result.reserve(texts.size());
	for (const auto &text : texts) {
		result.append(QString::fromStdString(text));
	}
	return result;
}

} // namespace Xmpp
