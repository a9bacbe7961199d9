/*
 * Builds the session and message requests and takes the result text out of their answers. Most
 * classes only hand an element name, a namespace path and a ready request text to the carrier
 * base, which writes them and later passes the answer's text to takeResult; a subclass changes
 * where that text goes by overriding this one hook. The two group requests build JSON of their own
 * instead, and write and read only while their request type is get. The object that wrote a
 * request also parses its answer, so its request type has to stay the same in between.
 */
#include "xmppiqsession.h"

#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppservicesettings.h"

#include <QXmlStreamWriter>

namespace Xmpp {

SessionCarrierIq::SessionCarrierIq(const QString &element, const QString &path, const QString &request)
: _element(element)
, _path(path)
, _request(request) {
}

void SessionCarrierIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writeRequestElement(writer, _element, serviceNamespace(_path), _request);
}

// One body for both answer forms, so resultTextOf has to accept a QDomElement as well as an
// XcNode. The answer is looked up under the same element name the request was written with. For a
// request type other than get, takeResult is not called at all.
template <typename Element>
void SessionCarrierIq::readResult(const Element &element) {
	if (requestType() == XcIq::Get) {
		takeResult(resultTextOf(element, _element));
	}
}

void SessionCarrierIq::parseElementFromChild(const QDomElement &element) {
	readResult(element);
}

bool SessionCarrierIq::parseElementFromNode(const XcNode &element) {
	readResult(element);
	// True even when the request type is not get and nothing was read.
	return true;
}

void SessionCarrierIq::takeResult(const QString &text) {
	setResultText(text);
}

FetchSessionIq::FetchSessionIq()
: SessionCarrierIq(QStringLiteral("allmessagesync"), QStringLiteral("/protocol/xmpp/iq/allmessagesync"), QString()) {
}

CtrlMsgReqeustIq::CtrlMsgReqeustIq()
: SessionCarrierIq(QStringLiteral("controlmessage"), QStringLiteral("/protocol/xmpp/iq/controlmessage"), QString()) {
}

ChatMsgReqeustIq::ChatMsgReqeustIq(const QString &request)
: SessionCarrierIq(QStringLiteral("sessionmessage"), QStringLiteral("/protocol/xmpp/iq/sessionmessage"), request) {
}

ChatMsgStatusReqeustIq::ChatMsgStatusReqeustIq(const QString &request)
: SessionCarrierIq(QStringLiteral("sessionmessagestatus"), QStringLiteral("/protocol/xmpp/iq/sessionmessagestatus"), request) {
}

// Shares its element name with DeleteSessionIq; the namespace path is what tells the two
// operations apart. The peer is not written, it only stays readable through peer() while the
// answer is handled.
CleanSessionUnreadIq::CleanSessionUnreadIq(const QString &request, const QString &peer)
: SessionCarrierIq(QStringLiteral("session"), QStringLiteral("/protocol/xmpp/iq/session#cleanunread"), request)
, _peer(peer) {
}

DeleteSessionIq::DeleteSessionIq(const QString &request)
: SessionCarrierIq(QStringLiteral("session"), QStringLiteral("/protocol/xmpp/iq/session#delete"), request) {
}

DeleteSessionMsgsIq::DeleteSessionMsgsIq(const QString &request, const QString &peer)
: SessionCarrierIq(QStringLiteral("singlechatmessage"), QStringLiteral("/protocol/xmpp/iq/singlechatmessage#delete"), request)
, _peer(peer) {
}

SyncConfigIQ::SyncConfigIQ(const QString &request, qint32 fullSync)
: SessionCarrierIq(QStringLiteral("allinfosync"), QStringLiteral("/protocol/xmpp/iq/allinfosync"), request)
, _fullSync(fullSync) {
}

// Does not call the base, so the text is found in syncResult() and is not passed to setResultText.
void SyncConfigIQ::takeResult(const QString &text) {
	_syncResult = text;
}

GroupMessagesIq::GroupMessagesIq(const QString &jid, const QStringList &messageIds)
: _jid(jid)
, _messageIds(messageIds) {
}

void GroupMessagesIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Get) {
		return;
	}
	// For the jid "g@h" and the ids "1" and "2" this gives
	// {"jid":"g@h","message_id_list":["1","2"]}; with no ids the list is written as an empty
	// array.
	QJsonArray ids;
	for (const auto &id : _messageIds) {
		ids.append(id);
	}
	writeRequestElement(writer, QStringLiteral("muchistorymessages"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/muchistorymessages")),
		compactJson(QJsonObject{ { QStringLiteral("jid"), _jid }, { QStringLiteral("message_id_list"), ids } }));
}

void GroupMessagesIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() == XcIq::Get) {
		setResultText(resultTextOf(element, QStringLiteral("muchistory")));
	}
}

GroupMessageStatusIq::GroupMessageStatusIq(const QString &group, const QString &messageId)
: _group(group)
, _messageId(messageId)
, _messageType(QStringLiteral("read")) {
	// The request goes to the server's domain, not to the group, which is named in the JSON as
	// "mucroom". The domain is read once, at construction.
	setTo(xmppServer().domain);
}

void GroupMessageStatusIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Get) {
		return;
	}
	writeRequestElement(writer, QStringLiteral("mucmessagestatus"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucmessagestatus")),
		compactJson(QJsonObject{
			{ QStringLiteral("messageid"), _messageId },
			{ QStringLiteral("messagetype"), _messageType },
			{ QStringLiteral("mucroom"), _group },
		}));
}

void GroupMessageStatusIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Get) {
		return;
	}
	const auto text = resultTextOf(element, QStringLiteral("mucmessagestatus"));
	// Text that is not JSON, or lacks the array, ends as an empty array here, so the loop adds
	// nobody.
	const auto states = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("mucmemstatus")).toArray();
	for (const auto &state : states) {
		const auto object = state.toObject();
		const auto user = object.value(QStringLiteral("username")).toString();
		const auto status = object.value(QStringLiteral("status")).toString();
		// The name is looked up while the answer is parsed, so a member the store learns about
		// later is not added afterwards.
		if (peerData()->memberDisplayName(_group, user).isEmpty()) {
			continue;
		}
		// Only the exact text "read" counts as read; a missing or different status puts the member
		// among the unread. Both lists are appended to and not cleared first.
		if (status == QLatin1String("read")) {
			_readMembers.append(user);
		} else {
			_unreadMembers.append(user);
		}
	}
}

} // namespace Xmpp
