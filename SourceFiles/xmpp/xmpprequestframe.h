#pragma once

// How the session manager's result functions read a protobuf reply: the outcome, then the reply's
// result header. Every failure is logged with the family's own text and turned into the code and
// text the views show: -1 with the server-error text, -2 with the time-out text, or the server's
// code and description. Only a present code 0 in a reply that reads whole is a success.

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
