#pragma once

// How the session manager's result functions read a protobuf reply: the outcome, then the reply's
// result header. Every failure is logged with the family's own text and turned into the code and
// text the views show: -1 with the server-error text, -2 with the time-out text, or the server's
// code and description. Only a present code 0 is a success.

#include "core/logs.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/replyheader.h"
#include "xmppiqdefine.h"
#include "xmppmanager.h"
#include "xmppresulthandler.h"

namespace Xmpp {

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
	protobuf::parsePayloadText(iq->result().toLatin1(), response);
	if (!protobuf::hasReplyCode(response)) {
		logRequestText(40, texts.noResult, id);
		return { -1, requestErrorText(-1) };
	}
	if (response.result().return_code() != 0) {
		logRequestText(40, texts.refused, id);
		return { int(response.result().return_code()), protobuf::replyDescription(response) };
	}
	return {};
}

} // namespace Xmpp
