#include "xmppiqgroup.h"

#include "xmppserver.h"
#include "xmpphost.h"
#include "xmppservicesettings.h"

#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"

#include <QDebug>
#include <QXmlStreamWriter>

namespace Xmpp {

namespace {

QJsonArray stringArray(const QStringList &list) {
	QJsonArray result;
	for (const auto &item : list) {
		result.append(item);
	}
	return result;
}

QString replyJson(const QVariantMap &requesters, const QString &reply) {
	QJsonArray result;
	for (auto i = requesters.cbegin(); i != requesters.cend(); ++i) {
		result.append(QJsonObject{
			{ QStringLiteral("mucroomname"), i.key() },
			{ QStringLiteral("requester"), i.value().toString() },
			{ QStringLiteral("reply"), reply },
		});
	}
	return compactJson(result);
}

} // namespace

GroupMembershipIq::GroupMembershipIq(const QString &element, const QString &path)
: _element(element)
, _path(path) {
	setType(XcIq::Set);
	setTo(xmppServer().domain);
}

void GroupMembershipIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Set) {
		return;
	}
	writeRequestElement(writer, _element, serviceNamespace(_path), requestText());
}

void GroupMembershipIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Set) {
		return;
	}
	if (type() == XcIq::Error) {
		const auto error = parseServiceError(element);
		_resultInfo = error.description;
		_resultCode = error.returnCode;
	} else {
		_resultInfo = resultTextOf(element, _element);
		_resultCode = 0;
	}
}

GroupCreateIq::GroupCreateIq(const QString &name, const QStringList &members, const QString &subject, bool memberHide)
: GroupMembershipIq(QStringLiteral("create"), QStringLiteral("/protocol/xmpp/iq/mucroom"))
, _name(name)
, _subject(subject)
, _members(members)
, _memberHide(memberHide) {
}

QString GroupCreateIq::requestText() const {
	// Switches travel as the strings "true" and "false"; the description is a nested object.
	const QJsonObject description{
		{ QStringLiteral("avatarUrl"), QString() },
		{ QStringLiteral("only_audio"), QStringLiteral("false") },
		{ QStringLiteral("security"), QStringLiteral("security_group") },
		{ QStringLiteral("only_owner_voice"), QStringLiteral("false") },
		{ QStringLiteral("news"), QString() },
		{ QStringLiteral("memberHide"), _memberHide ? QStringLiteral("true") : QStringLiteral("false") },
	};
	return compactJson(QJsonObject{
		{ QStringLiteral("name"), _name },
		{ QStringLiteral("subject"), _subject },
		{ QStringLiteral("reason"), QString() },
		{ QStringLiteral("members"), stringArray(_members) },
		{ QStringLiteral("isPublic"), QStringLiteral("false") },
		{ QStringLiteral("description"), description },
	});
}

GroupJoinApplicationIq::GroupJoinApplicationIq(const QString &group, const QString &reason)
: GroupMembershipIq(QStringLiteral("mucroom"), QStringLiteral("/protocol/xmpp/iq/mucroom#sub"))
, _group(group)
, _reason(reason) {
}

QString GroupJoinApplicationIq::requestText() const {
	return compactJson(QJsonObject{
		{ QStringLiteral("mucroomname"), _group },
		{ QStringLiteral("reason"), _reason },
	});
}

GroupInviteMembersIq::GroupInviteMembersIq(const QString &group, const QStringList &members)
: GroupMembershipIq(QStringLiteral("invitemember"), QStringLiteral("/protocol/xmpp/iq/mucroom#invitemember"))
, _group(group)
, _members(members) {
}

QString GroupInviteMembersIq::requestText() const {
	return compactJson(QJsonObject{
		{ QStringLiteral("name"), _group },
		{ QStringLiteral("members"), stringArray(_members) },
	});
}

GroupKickMembersIq::GroupKickMembersIq(const QString &group, const QStringList &members)
: GroupMembershipIq(QStringLiteral("kickmember"), QStringLiteral("/protocol/xmpp/iq/mucroom#kickmember"))
, _group(group)
, _members(members) {
}

QString GroupKickMembersIq::requestText() const {
	return compactJson(QJsonObject{
		{ QStringLiteral("name"), _group },
		{ QStringLiteral("membersToRemove"), stringArray(_members) },
	});
}

GroupTranserIq::GroupTranserIq(const QString &group, const QString &newOwner)
: GroupMembershipIq(QStringLiteral("mucroom"), QStringLiteral("/protocol/xmpp/iq/mucroomownerchange"))
, _group(group)
, _newOwner(newOwner) {
}

QString GroupTranserIq::requestText() const {
	return compactJson(QJsonObject{
		{ QStringLiteral("mucroom"), _group },
		{ QStringLiteral("owner"), _newOwner },
	});
}

GroupJoinAcceptIq::GroupJoinAcceptIq(const QVariantMap &requesters)
: GroupMembershipIq(QStringLiteral("mucroom"), QStringLiteral("/protocol/xmpp/iq/mucroom#reply"))
, _requesters(requesters) {
}

QString GroupJoinAcceptIq::requestText() const {
	return replyJson(_requesters, QStringLiteral("allow"));
}

GroupJoinRejectIq::GroupJoinRejectIq(const QVariantMap &requesters)
: GroupMembershipIq(QStringLiteral("mucroom"), QStringLiteral("/protocol/xmpp/iq/mucroom#reply"))
, _requesters(requesters) {
}

QString GroupJoinRejectIq::requestText() const {
	return replyJson(_requesters, QStringLiteral("reject"));
}

GroupLeaveIq::GroupLeaveIq(const QString &group)
: GroupMembershipIq(QStringLiteral("quit"), QStringLiteral("/protocol/xmpp/iq/mucroom#quit"))
, _group(group) {
}

QString GroupLeaveIq::requestText() const {
	return compactJson(QJsonObject{ { QStringLiteral("name"), _group } });
}

GroupDisbandIq::GroupDisbandIq(const QString &group)
: GroupMembershipIq(QStringLiteral("roomdestroy"), QStringLiteral("/protocol/xmpp/iq/mucroom#roomdestroy"))
, _group(group) {
}

QString GroupDisbandIq::requestText() const {
	return compactJson(QJsonObject{ { QStringLiteral("name"), _group } });
}

GroupPropertyIq::GroupPropertyIq(const QString &room, bool debugLines)
: _room(room)
, _debugLines(debugLines) {
	setType(XcIq::Set);
	setTo(xmppServer().domain);
}

void GroupPropertyIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Set) {
		return;
	}
	writeRequestElement(writer, QStringLiteral("mucroom"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew")),
		QString::fromLatin1(requestBytes().toBase64()));
}

void GroupPropertyIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Set) {
		return;
	}
	if (type() == XcIq::Error) {
		const auto error = parseServiceError(element);
		_resultInfo = error.description;
		_resultCode = error.returnCode;
		return;
	}
	protobuf::MucRoomSetPropertiesResponse response;
	protobuf::parseFromBase64(resultTextOf(element, QStringLiteral("mucroom")).toLatin1(), response);
	if (response.has_result()) {
		// The unsigned code is kept in the signed field as the service's own clients do.
		_resultCode = qint32(response.result().return_code());
		_resultInfo = QString::fromStdString(response.result().description());
		if (_debugLines) {
			qDebug().noquote() << "resultCode:" << _resultCode << " resultInfo:" << _resultInfo;
		}
	} else {
		_resultCode = -1;
		_resultInfo = uiText(QStringLiteral("lng_server_error"));
		if (_debugLines) {
			qDebug().noquote() << "error resultCode:" << _resultCode << " resultInfo:" << _resultInfo;
		}
	}
}

namespace {

protobuf::MucRoomSetPropertiesRequest requestFor(const QString &room) {
	protobuf::MucRoomSetPropertiesRequest request;
	request.set_mucroommname(protobuf::utf8(room));
	return request;
}

} // namespace

GroupPexiIdSearchableIq::GroupPexiIdSearchableIq(const QString &room, bool searchable)
: GroupPropertyIq(room, true)
, _value(searchable) {
}

QByteArray GroupPexiIdSearchableIq::requestBytes() const {
	auto request = requestFor(room());
	request.set_pexiidsearch(_value);
	return protobuf::serializeToBytes(request);
}

GroupPublicSwitchIq::GroupPublicSwitchIq(const QString &room, bool isPublic)
: GroupPropertyIq(room, true)
, _value(isPublic) {
}

QByteArray GroupPublicSwitchIq::requestBytes() const {
	auto request = requestFor(room());
	request.set_ispublic(_value);
	return protobuf::serializeToBytes(request);
}

GroupRemoteDestroyIq::GroupRemoteDestroyIq(const QString &room, bool allowed)
: GroupPropertyIq(room, true)
, _value(allowed) {
}

QByteArray GroupRemoteDestroyIq::requestBytes() const {
	auto request = requestFor(room());
	request.set_remotedestroyallowed(_value);
	return protobuf::serializeToBytes(request);
}

GroupEditPhotoIq::GroupEditPhotoIq(const QString &room, const QString &avatarUrl)
: GroupPropertyIq(room, false)
, _avatarUrl(avatarUrl) {
}

QByteArray GroupEditPhotoIq::requestBytes() const {
	auto request = requestFor(room());
	request.set_avatarurl(protobuf::utf8(_avatarUrl));
	return protobuf::serializeToBytes(request);
}

} // namespace Xmpp
