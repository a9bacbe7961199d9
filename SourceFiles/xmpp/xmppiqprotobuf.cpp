/*
 * Gives the service requests their wire names, their stanza type and, for three of them, their own
 * reading of the answer. A macro table defines the static eleName() and xlns() of the classes;
 * constructors store the request values and mark changing requests as Set. An answer arrives
 * either as a DOM element or as an XcNode, and both overrides lead to one readReply template. Two
 * of these templates share readSetAnswer, which sorts errors from results before the payload is
 * read.
 */
#include "xmppiqprotobuf.h"

#include "xmppservicesettings.h"

namespace Xmpp {

// Defines both static names of one class, so an element and its path stand side by side in the
// table. The namespace is put together on each call and is not cached. Several rows share an
// element: the mucvote rows differ only after the '#', and SetUserPublic and PexiIDSetMessage have
// equal names throughout, so a name alone does not always identify the class. The macro is
// undefined at the end of the file.
#define PEXI_SERVICE_IQ_NAMES(Class, element, path) \
	QString Class::eleName() { return QStringLiteral(element); } \
	QString Class::xlns() { return serviceNamespace(QStringLiteral(path)); }

// Element and namespace path of each request.
PEXI_SERVICE_IQ_NAMES(PexiCloudCreateCategory, "selvadirectorycreate", "/protocol/xmpp/iq/selvadirectorycreate")
PEXI_SERVICE_IQ_NAMES(PexiCloudQueryCategory, "selvadirectoryquery", "/protocol/xmpp/iq/selvadirectoryquery")
PEXI_SERVICE_IQ_NAMES(PexiCloudModifyCategory, "selvadirectorymodify", "/protocol/xmpp/iq/selvadirectorymodify")
PEXI_SERVICE_IQ_NAMES(PexiCloudDeleteCategory, "selvadirectorydelete", "/protocol/xmpp/iq/selvadirectorydelete")
PEXI_SERVICE_IQ_NAMES(PexiCloudSetCategoryMsg, "selvamessageset", "/protocol/xmpp/iq/selvamessageset")
PEXI_SERVICE_IQ_NAMES(PexiCloudQueryCategoryMsg, "selvamessagedirectoryquery", "/protocol/xmpp/iq/selvamessagedirectoryquery")
PEXI_SERVICE_IQ_NAMES(SetUserPublic, "userpublicinfo", "/protocol/xmpp/iq/userpublicinfo")
PEXI_SERVICE_IQ_NAMES(PexiIDSetMessage, "userpublicinfo", "/protocol/xmpp/iq/userpublicinfo")
PEXI_SERVICE_IQ_NAMES(DepartmentPublicPeerQuery, "publicuserdepartment", "/protocol/xmpp/iq/publicuserdepartment")
PEXI_SERVICE_IQ_NAMES(ZurodazfsUploadTokenRequest, "seaweedfschunksuploadtoken", "/protocol/xmpp/iq/seaweedfschunksuploadtoken")
PEXI_SERVICE_IQ_NAMES(ZurodazfsSessionCapacityQuery, "seaweedfscapacity", "/protocol/xmpp/iq/seaweedfscapacity")
PEXI_SERVICE_IQ_NAMES(CloudFileQuery, "capacitymanagement", "/protocol/xmpp/iq/capacitymanagement")
PEXI_SERVICE_IQ_NAMES(GroupPexiIDSetMessage, "mucroom", "/protocol/xmpp/iq/mucroom#updatenew")
PEXI_SERVICE_IQ_NAMES(GroupAttentionMsgsGetIQ, "sessiongroupattentionmessage", "/protocol/xmpp/iq/sessiongroupattentionmessage")
PEXI_SERVICE_IQ_NAMES(GroupAttentionMsgSetIQ, "attentionmessagemanagement", "/protocol/xmpp/iq/attentionmessagemanagement")
PEXI_SERVICE_IQ_NAMES(GroupTopMsgConfirmIQ, "sessiongrouptopmessageconfirm", "/protocol/xmpp/iq/sessiongrouptopmessageconfirm")
PEXI_SERVICE_IQ_NAMES(GroupTopMsgsGetIQ, "sessiongrouptopmessagequery", "/protocol/xmpp/iq/sessiongrouptopmessagequery")
PEXI_SERVICE_IQ_NAMES(CreateGroupVote, "mucvote", "/protocol/xmpp/iq/mucvote#create")
PEXI_SERVICE_IQ_NAMES(QueryGroupVote, "mucvote", "/protocol/xmpp/iq/mucvote#query")
PEXI_SERVICE_IQ_NAMES(QueryGroupVoteList, "mucvote", "/protocol/xmpp/iq/mucvote#list")
PEXI_SERVICE_IQ_NAMES(PollerGroupVote, "mucvote", "/protocol/xmpp/iq/mucvote#vote")
PEXI_SERVICE_IQ_NAMES(CloseGroupVote, "mucvote", "/protocol/xmpp/iq/mucvote#close")
PEXI_SERVICE_IQ_NAMES(DeleteGroupVote, "mucvote", "/protocol/xmpp/iq/mucvote#delete")
PEXI_SERVICE_IQ_NAMES(CreateGroupReview, "mucreview", "/protocol/xmpp/iq/mucreview#create")
PEXI_SERVICE_IQ_NAMES(QueryGroupReviewList, "mucreview", "/protocol/xmpp/iq/mucreview#list")
PEXI_SERVICE_IQ_NAMES(QueryGroupReview, "mucreview", "/protocol/xmpp/iq/mucreview#query")
PEXI_SERVICE_IQ_NAMES(SubmitGroupReview, "mucreview", "/protocol/xmpp/iq/mucreview#review")
PEXI_SERVICE_IQ_NAMES(CloseGroupReview, "mucreview", "/protocol/xmpp/iq/mucreview#close")
PEXI_SERVICE_IQ_NAMES(DeleteGroupReview, "mucreview", "/protocol/xmpp/iq/mucreview#delete")
PEXI_SERVICE_IQ_NAMES(AutoAddUser, "addfriend", "/protocol/xmpp/iq/addfriend")
PEXI_SERVICE_IQ_NAMES(MucVideoInvite, "mcuinviterequest", "/protocol/xmpp/iq/mcuinviterequest")
PEXI_SERVICE_IQ_NAMES(SearchChannelByKey, "querychannel", "/protocol/xmpp/iq/querychannel")
PEXI_SERVICE_IQ_NAMES(SubscribeChannel, "subscribechannel", "/protocol/xmpp/iq/subscribechannel")
PEXI_SERVICE_IQ_NAMES(UnsubscribeChannel, "unsubscribechannel", "/protocol/xmpp/iq/unsubscribechannel")
PEXI_SERVICE_IQ_NAMES(SyncAllBotsInfo, "allbotsinfosync", "/protocol/xmpp/iq/allbotsinfosync")
PEXI_SERVICE_IQ_NAMES(SearchBotByKey, "querybot", "/protocol/xmpp/iq/querybot")
PEXI_SERVICE_IQ_NAMES(SubscribeBot, "subscribebot", "/protocol/xmpp/iq/subscribebot")
PEXI_SERVICE_IQ_NAMES(UnsubscribeBot, "unsubscribebot", "/protocol/xmpp/iq/unsubscribebot")
PEXI_SERVICE_IQ_NAMES(ChangedMessageSync, "changedmessagesync", "/protocol/xmpp/iq/changedmessagesync")
PEXI_SERVICE_IQ_NAMES(ChannelHistoryQuery, "channelarticlehistory", "/protocol/xmpp/iq/channelarticlehistory")
PEXI_SERVICE_IQ_NAMES(ChannelTopArticleQuery, "toparticle", "/protocol/xmpp/iq/toparticle")
PEXI_SERVICE_IQ_NAMES(MyKeyBundleQuery, "keysbundlequery", "/protocol/xmpp/iq/keysbundlequery")
PEXI_SERVICE_IQ_NAMES(FriendKeyBundleQuery, "friendkeysbundlequery", "/protocol/xmpp/iq/friendkeysbundlequery")
PEXI_SERVICE_IQ_NAMES(MucroomKeyBundleQuery, "mucroomkeysbundlequery", "/protocol/xmpp/iq/mucroomkeysbundlequery")
PEXI_SERVICE_IQ_NAMES(RequestWorkspaceIQ, "externalapplications", "/protocol/xmpp/iq/externalapplications")
PEXI_SERVICE_IQ_NAMES(requestUploadTokenIq, "uploadtoken", "/protocol/xmpp/iq/uploadtoken")
PEXI_SERVICE_IQ_NAMES(GroupPropertySetMessage, "mucroom", "/protocol/xmpp/iq/mucroom#updatenew")

namespace {

// The answer to a set request that reports the service's error: the error is read here; true when
// the result is to be read.
template <typename Element>
bool readSetAnswer(const XmppIq &iq, const Element &element, QString &errorDescription, qint32 &returnCode) {
	// requestType() is what was sent, while type() is by now the type of the answer, because the
	// reply is parsed into the request object. A request that was not sent as Set leaves both
	// outputs untouched.
	if (iq.requestType() != XcIq::Set) {
		return false;
	}
	// An error answer with return code 7 sets returnCode to 7 and fills the description, then
	// yields false so that no payload is read from it. After a result both outputs keep their
	// earlier values.
	if (iq.type() == XcIq::Error) {
		const auto error = parseServiceError(element);
		errorDescription = error.description;
		returnCode = error.returnCode;
		return false;
	}
	// Types other than result and error also yield false, so nothing is read from them.
	return iq.type() == XcIq::Result;
}

} // namespace

PexiCloudCreateCategory::PexiCloudCreateCategory(const QString &name, quint64 parentDirectoryId)
: _name(name)
, _parentDirectoryId(parentDirectoryId) {
	// The type has to be fixed before sending: the manager saves it when it takes the request and
	// restores it for each resend.
	setType(XcIq::Set);
}

template <typename Element>
void PexiCloudCreateCategory::readReply(const Element &element) {
	// The type is compared ignoring case here, while the stanza itself reads it exactly.
	const auto type = element.attribute(QStringLiteral("type"));
	// compare() returns 0 for equal strings, hence the negation. "RESULT" and "result" both lead
	// to readResult; a missing or different type matches neither branch and changes nothing.
	if (!type.compare(QLatin1String("result"), Qt::CaseInsensitive)) {
		readResult(element);
	} else if (!type.compare(QLatin1String("error"), Qt::CaseInsensitive)) {
		// Just the description is kept; this class has no field for the return code that
		// parseServiceError also delivers.
		_errorDescription = parseServiceError(element).description;
	}
}

void PexiCloudCreateCategory::parseElementFromChild(const QDomElement &element) {
	readReply(element);
}

bool PexiCloudCreateCategory::parseElementFromNode(const XcNode &element) {
	// The return value does not tell the outcome: true also follows an error answer, whose text is
	// then in errorDescription().
	readReply(element);
	return true;
}

// Nothing to store and no type set here, so the type given by the base class stays. The same holds
// for the other constructors with an empty body.
PexiCloudQueryCategory::PexiCloudQueryCategory() {
}

PexiCloudModifyCategory::PexiCloudModifyCategory(const QString &name, quint64 directoryId)
: _name(name)
, _directoryId(directoryId) {
	// The directory id and the new name travel in one request, sent as Set like creating and
	// deleting.
	setType(XcIq::Set);
}

PexiCloudDeleteCategory::PexiCloudDeleteCategory(quint64 directoryId)
: _directoryId(directoryId) {
	setType(XcIq::Set);
}

PexiCloudSetCategoryMsg::PexiCloudSetCategoryMsg(quint64 directoryId, const QVector<qint64> &seqNos, quint64 fromId)
: _directoryId(directoryId)
, _seqNos(seqNos)
, _fromId(fromId) {
	// The values are kept for the result handler; filling the payload is left to the code that
	// builds the request.
	setType(XcIq::Set);
}

// No type is set, as this request reads and changes nothing. Index and length are stored
// unchecked, zero included.
PexiCloudQueryCategoryMsg::PexiCloudQueryCategoryMsg(quint64 directoryId, quint64 index, quint64 len)
: _directoryId(directoryId)
, _index(index)
, _len(len) {
}

SetUserPublic::SetUserPublic() {
}

// Has no row in the name table, so the code that builds this request must supply element and
// namespace itself.
SetDepartment::SetDepartment(quint64 departmentId)
: _departmentId(departmentId) {
	setType(XcIq::Set);
}

// Like SetDepartment, a Set request without names of its own; the group is stored as given, an
// empty string included.
SetDepartmentGroup::SetDepartmentGroup(const QString &departmentGroup)
: _departmentGroup(departmentGroup) {
	setType(XcIq::Set);
}

PexiIDSetMessage::PexiIDSetMessage() {
	// Needed for more than sending: readSetAnswer ignores the answer unless the request type is
	// Set, so without this line neither the error nor the result would be read.
	setType(XcIq::Set);
}

template <typename Element>
void PexiIDSetMessage::readReply(const Element &element) {
	// The error fields are filled inside the call, and readResult runs just for a result. An error
	// therefore never reaches the payload reader.
	if (readSetAnswer(*this, element, _errorDescription, _returnCode)) {
		readResult(element);
	}
}

void PexiIDSetMessage::parseElementFromChild(const QDomElement &element) {
	readReply(element);
}

bool PexiIDSetMessage::parseElementFromNode(const XcNode &element) {
	// As in the DOM form, the answer's outcome is left in the fields; the returned true says
	// nothing about success.
	readReply(element);
	return true;
}

// The filter is stored beside the department so that the handler can tell which search an answer
// belongs to.
DepartmentPublicPeerQuery::DepartmentPublicPeerQuery(quint64 departmentId, const QString &filter)
: _departmentId(departmentId)
, _filter(filter) {
}

ZurodazfsUploadTokenRequest::ZurodazfsUploadTokenRequest(const QString &peer, quint64 size)
: _peer(peer)
, _size(size) {
}

ZurodazfsSessionCapacityQuery::ZurodazfsSessionCapacityQuery(const QString &sessionId)
: _sessionId(sessionId) {
}

CloudFileQuery::CloudFileQuery(const QString &chat, const QString &filter)
: _chat(chat)
, _filter(filter) {
}

GroupPexiIDSetMessage::GroupPexiIDSetMessage(const QString &group)
: _group(group) {
	// readSetAnswer depends on this type, as it does for PexiIDSetMessage; the group is the one
	// addition among the stored values.
	setType(XcIq::Set);
}

template <typename Element>
void GroupPexiIDSetMessage::readReply(const Element &element) {
	// Same sorting as for PexiIDSetMessage: an error ends in the two fields, a result goes on to
	// readResult.
	if (readSetAnswer(*this, element, _errorDescription, _returnCode)) {
		readResult(element);
	}
}

void GroupPexiIDSetMessage::parseElementFromChild(const QDomElement &element) {
	readReply(element);
}

bool GroupPexiIDSetMessage::parseElementFromNode(const XcNode &element) {
	readReply(element);
	return true;
}

GroupAttentionMsgsGetIQ::GroupAttentionMsgsGetIQ(const QString &group, qint32 count)
: _group(group)
, _count(count) {
	// Sets the names on the object itself, which most constructors here leave to the builder. The
	// namespace is taken at construction, so a later change of the base setting does not reach
	// this object.
	setEleName(eleName());
	setXlns(xlns());
}

GroupAttentionMsgSetIQ::GroupAttentionMsgSetIQ(const QString &group, quint64 seqNo, bool attention)
: _group(group)
, _seqNo(seqNo)
, _attention(attention) {
	// Both marking and unmarking change the service's state, so the type is Set whatever the flag
	// says.
	setType(XcIq::Set);
	setEleName(eleName());
	setXlns(xlns());
}

GroupTopMsgConfirmIQ::GroupTopMsgConfirmIQ(const QString &group)
: _group(group) {
	// A confirmation is a change as well, unlike the query for the same kind of message below,
	// which leaves the type alone.
	setType(XcIq::Set);
	setEleName(eleName());
	setXlns(xlns());
}

GroupTopMsgsGetIQ::GroupTopMsgsGetIQ(const QString &group, qint32 count)
: _group(group)
, _count(count) {
	setEleName(eleName());
	setXlns(xlns());
}

CreateGroupVote::CreateGroupVote(const QString &group)
: _group(group) {
	// The vote requests that change something (create, vote, close, delete) are Set; the two that
	// read, one vote or the list, leave the type alone.
	setType(XcIq::Set);
}

QueryGroupVote::QueryGroupVote(const QString &group, quint64 voteId)
: _group(group)
, _voteId(voteId) {
}

QueryGroupVoteList::QueryGroupVoteList(const QString &group)
: _group(group) {
}

PollerGroupVote::PollerGroupVote(const QString &group, quint64 voteId)
: _group(group)
, _voteId(voteId) {
	// Casting a vote shares the element with creating and closing; the ending "#vote" in the
	// namespace separates it from them.
	setType(XcIq::Set);
}

CloseGroupVote::CloseGroupVote(const QString &group, quint64 voteId)
: _group(group)
, _voteId(voteId) {
	setType(XcIq::Set);
}

DeleteGroupVote::DeleteGroupVote(const QString &group, quint64 voteId)
: _group(group)
, _voteId(voteId) {
	setType(XcIq::Set);
}

CreateGroupReview::CreateGroupReview(const QString &group)
: _group(group) {
	// The review requests follow the votes: create, submit, close and delete are Set, while the
	// list and single queries are not.
	setType(XcIq::Set);
}

QueryGroupReviewList::QueryGroupReviewList(const QString &group)
: _group(group) {
}

QueryGroupReview::QueryGroupReview(const QString &group, quint64 reviewId)
: _group(group)
, _reviewId(reviewId) {
}

SubmitGroupReview::SubmitGroupReview(const QString &group, quint64 reviewId)
: _group(group)
, _reviewId(reviewId) {
	// Its namespace ends in "#review", whereas the single query ends in "#query"; the element is
	// mucreview for both.
	setType(XcIq::Set);
}

CloseGroupReview::CloseGroupReview(const QString &group, quint64 reviewId)
: _group(group)
, _reviewId(reviewId) {
	setType(XcIq::Set);
}

DeleteGroupReview::DeleteGroupReview(const QString &group, quint64 reviewId)
: _group(group)
, _reviewId(reviewId) {
	setType(XcIq::Set);
}

AutoAddUser::AutoAddUser(const QString &user)
: _user(user) {
	setType(XcIq::Set);
}

// The four values are stored as passed. Neither list is checked for duplicates or compared with
// the other, and the type is left to the base class.
MucVideoInvite::MucVideoInvite(const QString &callId, const QString &subject, const QStringList &members, const QStringList &pushList)
: _callId(callId)
, _subject(subject)
, _members(members)
, _pushList(pushList) {
}

SearchChannelByKey::SearchChannelByKey(const QString &key)
: _key(key) {
}

SubscribeChannel::SubscribeChannel(const QString &channel)
: _channel(channel) {
	// Subscribing and unsubscribing are separate Set requests with separate elements, for channels
	// and for bots alike, so no flag is needed to tell the direction.
	setType(XcIq::Set);
}

UnsubscribeChannel::UnsubscribeChannel(const QString &channel)
: _channel(channel) {
	setType(XcIq::Set);
}

SyncAllBotsInfo::SyncAllBotsInfo() {
}

SearchBotByKey::SearchBotByKey(const QString &key)
: _key(key) {
}

SubscribeBot::SubscribeBot(const QString &bot)
: _bot(bot) {
	setType(XcIq::Set);
}

UnsubscribeBot::UnsubscribeBot(const QString &bot)
: _bot(bot) {
	setType(XcIq::Set);
}

ChangedMessageSync::ChangedMessageSync() {
	// Another answer's payload read as this one's would be applied as the whole chat list.
	setNamedAnswerOnly();
}

ChannelHistoryQuery::ChannelHistoryQuery(const QString &channel)
: _channel(channel) {
}

ChannelTopArticleQuery::ChannelTopArticleQuery() {
}

MyKeyBundleQuery::MyKeyBundleQuery(qint32 attempt)
: _attempt(attempt) {
	// The key bundle queries name themselves on construction, so a repeated attempt made as a new
	// object needs no further setup for its element and namespace.
	setEleName(eleName());
	setXlns(xlns());
}

FriendKeyBundleQuery::FriendKeyBundleQuery(qint32 attempt, const QString &user)
: _attempt(attempt)
, _user(user) {
	setEleName(eleName());
	setXlns(xlns());
}

MucroomKeyBundleQuery::MucroomKeyBundleQuery(qint32 attempt, const QString &group)
: _attempt(attempt)
, _group(group) {
	setEleName(eleName());
	setXlns(xlns());
}

RequestWorkspaceIQ::RequestWorkspaceIQ() {
	// With no values to store, setting the names is all the preparation done here.
	setEleName(eleName());
	setXlns(xlns());
}

PublicPeerQuery::PublicPeerQuery() = default;

// Appends the element to the common path: "abc" gives the service namespace for
// "/protocol/xmpp/iq/abc". The caller must set the same word as element, since this function sets
// nothing on an object.
QString PublicPeerQuery::xlnsFor(const QString &element) {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/") + element);
}

// The function is taken by value and moved into the field, which saves a second copy of whatever
// it captured.
requestUploadTokenIq::requestUploadTokenIq(const QString &peer, Completion completion)
: _peer(peer)
, _completion(std::move(completion)) {
}

// Delegates with false, so the type is set in one place. A request made this way is equal to one
// made with an explicit false.
GroupPropertySetMessage::GroupPropertySetMessage(const QString &group)
: GroupPropertySetMessage(group, false) {
}

GroupPropertySetMessage::GroupPropertySetMessage(const QString &group, bool value)
: _group(group)
, _value(value) {
	// Shares element and namespace with GroupPexiIDSetMessage, but does not override the parsing,
	// so the answer is read by the base class alone.
	setType(XcIq::Set);
}

#undef PEXI_SERVICE_IQ_NAMES

} // namespace Xmpp
