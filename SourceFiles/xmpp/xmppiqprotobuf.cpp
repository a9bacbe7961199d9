#include "xmppiqprotobuf.h"

#include "xmppservicesettings.h"

namespace Xmpp {

PexiCloudCreateCategory::PexiCloudCreateCategory(const QString &name, quint64 parentDirectoryId)
: _name(name)
, _parentDirectoryId(parentDirectoryId) {
	setType(XcIq::Set);
}

QString PexiCloudCreateCategory::eleName() {
	return QStringLiteral("selvadirectorycreate");
}

QString PexiCloudCreateCategory::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/selvadirectorycreate"));
}

void PexiCloudCreateCategory::parseElementFromChild(const QDomElement &element) {
	// The type is compared ignoring case here, while the stanza itself reads it exactly.
	const auto type = element.attribute(QStringLiteral("type"));
	if (!type.compare(QLatin1String("result"), Qt::CaseInsensitive)) {
		ProtoBufBaseIQ::parseElementFromChild(element);
	} else if (!type.compare(QLatin1String("error"), Qt::CaseInsensitive)) {
		_errorDescription = parseServiceError(element).description;
	}
}

PexiCloudQueryCategory::PexiCloudQueryCategory() {
}

QString PexiCloudQueryCategory::eleName() {
	return QStringLiteral("selvadirectoryquery");
}

QString PexiCloudQueryCategory::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/selvadirectoryquery"));
}

PexiCloudModifyCategory::PexiCloudModifyCategory(const QString &name, quint64 directoryId)
: _name(name)
, _directoryId(directoryId) {
	setType(XcIq::Set);
}

QString PexiCloudModifyCategory::eleName() {
	return QStringLiteral("selvadirectorymodify");
}

QString PexiCloudModifyCategory::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/selvadirectorymodify"));
}

PexiCloudDeleteCategory::PexiCloudDeleteCategory(quint64 directoryId)
: _directoryId(directoryId) {
	setType(XcIq::Set);
}

QString PexiCloudDeleteCategory::eleName() {
	return QStringLiteral("selvadirectorydelete");
}

QString PexiCloudDeleteCategory::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/selvadirectorydelete"));
}

PexiCloudSetCategoryMsg::PexiCloudSetCategoryMsg(quint64 directoryId, const QList<quint64> &seqNos, quint64 fromId)
: _directoryId(directoryId)
, _seqNos(seqNos)
, _fromId(fromId) {
	setType(XcIq::Set);
}

QString PexiCloudSetCategoryMsg::eleName() {
	return QStringLiteral("selvamessageset");
}

QString PexiCloudSetCategoryMsg::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/selvamessageset"));
}

PexiCloudQueryCategoryMsg::PexiCloudQueryCategoryMsg(quint64 directoryId, quint64 index, quint64 len)
: _directoryId(directoryId)
, _index(index)
, _len(len) {
}

QString PexiCloudQueryCategoryMsg::eleName() {
	return QStringLiteral("selvamessagedirectoryquery");
}

QString PexiCloudQueryCategoryMsg::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/selvamessagedirectoryquery"));
}

SetUserPublic::SetUserPublic() {
}

QString SetUserPublic::eleName() {
	return QStringLiteral("userpublicinfo");
}

QString SetUserPublic::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userpublicinfo"));
}

SetDepartment::SetDepartment(quint64 departmentId)
: _departmentId(departmentId) {
	setType(XcIq::Set);
}

SetDepartmentGroup::SetDepartmentGroup(const QString &departmentGroup)
: _departmentGroup(departmentGroup) {
	setType(XcIq::Set);
}

PexiIDSetMessage::PexiIDSetMessage() {
	setType(XcIq::Set);
}

QString PexiIDSetMessage::eleName() {
	return QStringLiteral("userpublicinfo");
}

QString PexiIDSetMessage::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userpublicinfo"));
}

void PexiIDSetMessage::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Set) {
		return;
	}
	if (type() == XcIq::Error) {
		const auto error = parseServiceError(element);
		_errorDescription = error.description;
		_returnCode = error.returnCode;
	} else if (type() == XcIq::Result) {
		ProtoBufBaseIQ::parseElementFromChild(element);
	}
}

DepartmentPublicPeerQuery::DepartmentPublicPeerQuery(quint64 departmentId, const QString &filter)
: _departmentId(departmentId)
, _filter(filter) {
}

QString DepartmentPublicPeerQuery::eleName() {
	return QStringLiteral("publicuserdepartment");
}

QString DepartmentPublicPeerQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/publicuserdepartment"));
}

ZurodazfsUploadTokenRequest::ZurodazfsUploadTokenRequest(const QString &peer, quint64 size)
: _peer(peer)
, _size(size) {
}

QString ZurodazfsUploadTokenRequest::eleName() {
	return QStringLiteral("seaweedfschunksuploadtoken");
}

QString ZurodazfsUploadTokenRequest::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/seaweedfschunksuploadtoken"));
}

ZurodazfsSessionCapacityQuery::ZurodazfsSessionCapacityQuery(const QString &sessionId)
: _sessionId(sessionId) {
}

QString ZurodazfsSessionCapacityQuery::eleName() {
	return QStringLiteral("seaweedfscapacity");
}

QString ZurodazfsSessionCapacityQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/seaweedfscapacity"));
}

CloudFileQuery::CloudFileQuery(const QString &chat, const QString &filter)
: _chat(chat)
, _filter(filter) {
}

QString CloudFileQuery::eleName() {
	return QStringLiteral("capacitymanagement");
}

QString CloudFileQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/capacitymanagement"));
}

GroupPexiIDSetMessage::GroupPexiIDSetMessage(const QString &group)
: _group(group) {
	setType(XcIq::Set);
}

QString GroupPexiIDSetMessage::eleName() {
	return QStringLiteral("mucroom");
}

QString GroupPexiIDSetMessage::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew"));
}

void GroupPexiIDSetMessage::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Set) {
		return;
	}
	if (type() == XcIq::Error) {
		const auto error = parseServiceError(element);
		_errorDescription = error.description;
		_returnCode = error.returnCode;
	} else if (type() == XcIq::Result) {
		ProtoBufBaseIQ::parseElementFromChild(element);
	}
}

GroupAttentionMsgsGetIQ::GroupAttentionMsgsGetIQ(const QString &sessionId, qint32 count)
: _sessionId(sessionId)
, _count(count) {
	setEleName(eleName());
	setXlns(xlns());
}

QString GroupAttentionMsgsGetIQ::eleName() {
	return QStringLiteral("sessiongroupattentionmessage");
}

QString GroupAttentionMsgsGetIQ::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/sessiongroupattentionmessage"));
}

GroupAttentionMsgSetIQ::GroupAttentionMsgSetIQ(const QString &sessionId, quint64 seqNo, bool attention)
: _sessionId(sessionId)
, _seqNo(seqNo)
, _attention(attention) {
	setType(XcIq::Set);
	setEleName(eleName());
	setXlns(xlns());
}

QString GroupAttentionMsgSetIQ::eleName() {
	return QStringLiteral("attentionmessagemanagement");
}

QString GroupAttentionMsgSetIQ::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/attentionmessagemanagement"));
}

GroupTopMsgConfirmIQ::GroupTopMsgConfirmIQ(const QString &sessionId)
: _sessionId(sessionId) {
	setType(XcIq::Set);
	setEleName(eleName());
	setXlns(xlns());
}

QString GroupTopMsgConfirmIQ::eleName() {
	return QStringLiteral("sessiongrouptopmessageconfirm");
}

QString GroupTopMsgConfirmIQ::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/sessiongrouptopmessageconfirm"));
}

GroupTopMsgsGetIQ::GroupTopMsgsGetIQ(const QString &sessionId, qint32 count)
: _sessionId(sessionId)
, _count(count) {
	setEleName(eleName());
	setXlns(xlns());
}

QString GroupTopMsgsGetIQ::eleName() {
	return QStringLiteral("sessiongrouptopmessagequery");
}

QString GroupTopMsgsGetIQ::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/sessiongrouptopmessagequery"));
}

CreateGroupVote::CreateGroupVote(const QString &group)
: _group(group) {
	setType(XcIq::Set);
}

QString CreateGroupVote::eleName() {
	return QStringLiteral("mucvote");
}

QString CreateGroupVote::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucvote#create"));
}

QueryGroupVote::QueryGroupVote(const QString &group, quint64 voteId)
: _group(group)
, _voteId(voteId) {
}

QString QueryGroupVote::eleName() {
	return QStringLiteral("mucvote");
}

QString QueryGroupVote::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucvote#query"));
}

QueryGroupVoteList::QueryGroupVoteList(const QString &group)
: _group(group) {
}

QString QueryGroupVoteList::eleName() {
	return QStringLiteral("mucvote");
}

QString QueryGroupVoteList::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucvote#list"));
}

PollerGroupVote::PollerGroupVote(const QString &group, quint32 voteId)
: _group(group)
, _voteId(voteId) {
	setType(XcIq::Set);
}

QString PollerGroupVote::eleName() {
	return QStringLiteral("mucvote");
}

QString PollerGroupVote::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucvote#vote"));
}

CloseGroupVote::CloseGroupVote(const QString &group, quint32 voteId)
: _group(group)
, _voteId(voteId) {
	setType(XcIq::Set);
}

QString CloseGroupVote::eleName() {
	return QStringLiteral("mucvote");
}

QString CloseGroupVote::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucvote#close"));
}

DeleteGroupVote::DeleteGroupVote(const QString &group, quint32 voteId)
: _group(group)
, _voteId(voteId) {
	setType(XcIq::Set);
}

QString DeleteGroupVote::eleName() {
	return QStringLiteral("mucvote");
}

QString DeleteGroupVote::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucvote#delete"));
}

CreateGroupReview::CreateGroupReview(const QString &group)
: _group(group) {
	setType(XcIq::Set);
}

QString CreateGroupReview::eleName() {
	return QStringLiteral("mucreview");
}

QString CreateGroupReview::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucreview#create"));
}

QueryGroupReviewList::QueryGroupReviewList(const QString &group)
: _group(group) {
}

QString QueryGroupReviewList::eleName() {
	return QStringLiteral("mucreview");
}

QString QueryGroupReviewList::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucreview#list"));
}

QueryGroupReview::QueryGroupReview(const QString &group, quint64 reviewId)
: _group(group)
, _reviewId(reviewId) {
}

QString QueryGroupReview::eleName() {
	return QStringLiteral("mucreview");
}

QString QueryGroupReview::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucreview#query"));
}

SubmitGroupReview::SubmitGroupReview(const QString &group, quint64 reviewId)
: _group(group)
, _reviewId(reviewId) {
	setType(XcIq::Set);
}

QString SubmitGroupReview::eleName() {
	return QStringLiteral("mucreview");
}

QString SubmitGroupReview::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucreview#review"));
}

CloseGroupReview::CloseGroupReview(const QString &group, quint32 reviewId)
: _group(group)
, _reviewId(reviewId) {
	setType(XcIq::Set);
}

QString CloseGroupReview::eleName() {
	return QStringLiteral("mucreview");
}

QString CloseGroupReview::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucreview#close"));
}

DeleteGroupReview::DeleteGroupReview(const QString &group, quint32 reviewId)
: _group(group)
, _reviewId(reviewId) {
	setType(XcIq::Set);
}

QString DeleteGroupReview::eleName() {
	return QStringLiteral("mucreview");
}

QString DeleteGroupReview::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucreview#delete"));
}

AutoAddUser::AutoAddUser(const QString &user)
: _user(user) {
	setType(XcIq::Set);
}

QString AutoAddUser::eleName() {
	return QStringLiteral("addfriend");
}

QString AutoAddUser::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/addfriend"));
}

MucVideoInvite::MucVideoInvite(const QString &callId, const QString &subject, const QStringList &members, const QStringList &pushList)
: _callId(callId)
, _subject(subject)
, _members(members)
, _pushList(pushList) {
}

QString MucVideoInvite::eleName() {
	return QStringLiteral("mcuinviterequest");
}

QString MucVideoInvite::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mcuinviterequest"));
}

SearchChannelByKey::SearchChannelByKey(const QString &key)
: _key(key) {
}

QString SearchChannelByKey::eleName() {
	return QStringLiteral("querychannel");
}

QString SearchChannelByKey::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/querychannel"));
}

SubscribeChannel::SubscribeChannel(const QString &channel)
: _channel(channel) {
	setType(XcIq::Set);
}

QString SubscribeChannel::eleName() {
	return QStringLiteral("subscribechannel");
}

QString SubscribeChannel::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/subscribechannel"));
}

UnsubscribeChannel::UnsubscribeChannel(const QString &channel)
: _channel(channel) {
	setType(XcIq::Set);
}

QString UnsubscribeChannel::eleName() {
	return QStringLiteral("unsubscribechannel");
}

QString UnsubscribeChannel::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/unsubscribechannel"));
}

SyncAllBotsInfo::SyncAllBotsInfo() {
}

QString SyncAllBotsInfo::eleName() {
	return QStringLiteral("allbotsinfosync");
}

QString SyncAllBotsInfo::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/allbotsinfosync"));
}

SearchBotByKey::SearchBotByKey(const QString &key)
: _key(key) {
}

QString SearchBotByKey::eleName() {
	return QStringLiteral("querybot");
}

QString SearchBotByKey::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/querybot"));
}

SubscribeBot::SubscribeBot(const QString &bot)
: _bot(bot) {
	setType(XcIq::Set);
}

QString SubscribeBot::eleName() {
	return QStringLiteral("subscribebot");
}

QString SubscribeBot::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/subscribebot"));
}

UnsubscribeBot::UnsubscribeBot(const QString &bot)
: _bot(bot) {
	setType(XcIq::Set);
}

QString UnsubscribeBot::eleName() {
	return QStringLiteral("unsubscribebot");
}

QString UnsubscribeBot::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/unsubscribebot"));
}

ChangedMessageSync::ChangedMessageSync() {
}

QString ChangedMessageSync::eleName() {
	return QStringLiteral("changedmessagesync");
}

QString ChangedMessageSync::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/changedmessagesync"));
}

ChannelHistoryQuery::ChannelHistoryQuery(const QString &channel)
: _channel(channel) {
}

QString ChannelHistoryQuery::eleName() {
	return QStringLiteral("channelarticlehistory");
}

QString ChannelHistoryQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/channelarticlehistory"));
}

ChannelTopArticleQuery::ChannelTopArticleQuery() {
}

QString ChannelTopArticleQuery::eleName() {
	return QStringLiteral("toparticle");
}

QString ChannelTopArticleQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/toparticle"));
}

MyKeyBundleQuery::MyKeyBundleQuery(qint32 attempt)
: _attempt(attempt) {
	setEleName(eleName());
	setXlns(xlns());
}

QString MyKeyBundleQuery::eleName() {
	return QStringLiteral("keysbundlequery");
}

QString MyKeyBundleQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/keysbundlequery"));
}

FriendKeyBundleQuery::FriendKeyBundleQuery(qint32 attempt, const QString &user)
: _attempt(attempt)
, _user(user) {
	setEleName(eleName());
	setXlns(xlns());
}

QString FriendKeyBundleQuery::eleName() {
	return QStringLiteral("friendkeysbundlequery");
}

QString FriendKeyBundleQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/friendkeysbundlequery"));
}

MucroomKeyBundleQuery::MucroomKeyBundleQuery(qint32 attempt, const QString &group)
: _attempt(attempt)
, _group(group) {
	setEleName(eleName());
	setXlns(xlns());
}

QString MucroomKeyBundleQuery::eleName() {
	return QStringLiteral("mucroomkeysbundlequery");
}

QString MucroomKeyBundleQuery::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucroomkeysbundlequery"));
}

RequestWorkspaceIQ::RequestWorkspaceIQ() {
	setEleName(eleName());
	setXlns(xlns());
}

QString RequestWorkspaceIQ::eleName() {
	return QStringLiteral("externalapplications");
}

QString RequestWorkspaceIQ::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/externalapplications"));
}

PublicPeerQuery::PublicPeerQuery() = default;

QString PublicPeerQuery::xlnsFor(const QString &element) {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/") + element);
}

requestUploadTokenIq::requestUploadTokenIq(const QString &peer, Completion completion)
: _peer(peer)
, _completion(std::move(completion)) {
}

QString requestUploadTokenIq::eleName() {
	return QStringLiteral("uploadtoken");
}

QString requestUploadTokenIq::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/uploadtoken"));
}

GroupPropertySetMessage::GroupPropertySetMessage(const QString &group)
: GroupPropertySetMessage(group, false) {
}

GroupPropertySetMessage::GroupPropertySetMessage(const QString &group, bool value)
: _group(group)
, _value(value) {
	setType(XcIq::Set);
}

QString GroupPropertySetMessage::eleName() {
	return QStringLiteral("mucroom");
}

QString GroupPropertySetMessage::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew"));
}

} // namespace Xmpp
