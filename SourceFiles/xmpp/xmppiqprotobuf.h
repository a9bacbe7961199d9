/*
 * Declares request stanzas that remember what was asked, so that the handler can interpret an
 * answer without a table of its own. Values enter through the constructor and are read through
 * getters; the keyword of PublicPeerQuery is the one value with a setter. The names are static, so
 * code can ask for them without an object. Most classes leave the answer to ProtoBufBaseIQ, and
 * three override its parsing. An object given to XmppIqManager is deleted after its outcome is
 * reported, so a handler must copy whatever it needs later.
 */
#pragma once

#include "xmppiqdefine.h"

#include <QVector>

#include <functional>

// The service's protobuf-carrying requests: one class per kind of request, fixing its element,
// namespace and type, and keeping the request values its result handler reads back.
// eleName() and xlns() are built when asked for, from the namespace base setting.

namespace Xmpp {

// Creates a directory below a parent. The name and parent id stay available because the handler
// may need them together with what the answer brings. It reads its answer itself, to keep the
// service's error text.
class PexiCloudCreateCategory : public ProtoBufBaseIQ {
public:
	PexiCloudCreateCategory(const QString &name, quint64 parentDirectoryId);
	static QString eleName();
	static QString xlns();
	QString name() const { return _name; }
	quint64 parentDirectoryId() const { return _parentDirectoryId; }
	// Empty until an error answer has been parsed, and also when that error carries no
	// description. An empty text is therefore no proof of success; the handler's result tells
	// that.
	QString errorDescription() const { return _errorDescription; }

protected:
	// The two overrides serve the two forms in which a stanza can arrive; both must give the same
	// fields, which the shared readReply ensures.
	void parseElementFromChild(const QDomElement &element) override;
	bool parseElementFromNode(const XcNode &element) override;

private:
	// Defined in the .cpp file, so it can be instantiated only there; being private, it is not
	// needed elsewhere.
	template <typename Element>
	void readReply(const Element &element);

	QString _name;
	quint64 _parentDirectoryId = 0;
	QString _errorDescription;
};

// Carries no request values: everything the handler can learn comes from the answer.
class PexiCloudQueryCategory : public ProtoBufBaseIQ {
public:
	PexiCloudQueryCategory();
	static QString eleName();
	static QString xlns();
};

// Renames an existing directory, so it holds the directory's own id where the create request holds
// the parent's. It has no error field of its own.
class PexiCloudModifyCategory : public ProtoBufBaseIQ {
public:
	PexiCloudModifyCategory(const QString &name, quint64 directoryId);
	static QString eleName();
	static QString xlns();
	QString name() const { return _name; }
	quint64 directoryId() const { return _directoryId; }

private:
	QString _name;
	quint64 _directoryId = 0;
};

// The id is the sole record of what was deleted, which a handler needs to drop the right directory
// from local data.
class PexiCloudDeleteCategory : public ProtoBufBaseIQ {
public:
	explicit PexiCloudDeleteCategory(quint64 directoryId);
	static QString eleName();
	static QString xlns();
	quint64 directoryId() const { return _directoryId; }

private:
	quint64 _directoryId = 0;
};

// Ties a set of messages to a directory. Since the list may contain numbers that were not sent, a
// handler must not take it as the list the service received.
class PexiCloudSetCategoryMsg : public ProtoBufBaseIQ {
public:
	// The sequence numbers exactly as the caller gave them, those not sent included.
	PexiCloudSetCategoryMsg(quint64 directoryId, const QVector<qint64> &seqNos, quint64 fromId);
	static QString eleName();
	static QString xlns();
	quint64 directoryId() const { return _directoryId; }
	// Signed, unlike the ids beside it, so a comparison with an unsigned number needs care: -1
	// turns into the largest quint64.
	QVector<qint64> seqNos() const { return _seqNos; }
	quint64 fromId() const { return _fromId; }

private:
	quint64 _directoryId = 0;
	QVector<qint64> _seqNos;
	quint64 _fromId = 0;
};

// Asks for a part of a directory's messages. Index and length are kept so that the handler can
// place the returned part without counting requests itself.
class PexiCloudQueryCategoryMsg : public ProtoBufBaseIQ {
public:
	PexiCloudQueryCategoryMsg(quint64 directoryId, quint64 index, quint64 len);
	static QString eleName();
	static QString xlns();
	quint64 directoryId() const { return _directoryId; }
	quint64 index() const { return _index; }
	quint64 len() const { return _len; }

private:
	quint64 _directoryId = 0;
	quint64 _index = 0;
	quint64 _len = 0;
};

// Has the same element and namespace as PexiIDSetMessage; the C++ class is what separates the two.
class SetUserPublic : public ProtoBufBaseIQ {
public:
	SetUserPublic();
	static QString eleName();
	static QString xlns();
};

// Declares no static names, so generic code that calls eleName() on a request class cannot be used
// with it.
class SetDepartment : public ProtoBufBaseIQ {
public:
	explicit SetDepartment(quint64 departmentId);
	quint64 departmentId() const { return _departmentId; }

private:
	quint64 _departmentId = 0;
};

// Holds the group as text, whereas SetDepartment holds a number; like that class it has no static
// names.
class SetDepartmentGroup : public ProtoBufBaseIQ {
public:
	explicit SetDepartmentGroup(const QString &departmentGroup);
	QString departmentGroup() const { return _departmentGroup; }

private:
	QString _departmentGroup;
};

// A Set request that keeps the service's own error beside the general outcome, so the handler can
// show the text or act on the code.
class PexiIDSetMessage : public ProtoBufBaseIQ {
public:
	PexiIDSetMessage();
	static QString eleName();
	static QString xlns();
	QString errorDescription() const { return _errorDescription; }
	// Stays 0 until an error answer is parsed. A timeout or a failed send also leaves 0, so read
	// it together with the handler's result.
	qint32 returnCode() const { return _returnCode; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	bool parseElementFromNode(const XcNode &element) override;

private:
	template <typename Element>
	void readReply(const Element &element);

	QString _errorDescription;
	qint32 _returnCode = 0;
};

// The filter belongs to the request's identity: two searches in one department differ only by it,
// and an answer to an older one can be recognised by comparing.
class DepartmentPublicPeerQuery : public ProtoBufBaseIQ {
public:
	DepartmentPublicPeerQuery(quint64 departmentId, const QString &filter);
	static QString eleName();
	static QString xlns();
	quint64 departmentId() const { return _departmentId; }
	QString filter() const { return _filter; }

private:
	quint64 _departmentId = 0;
	QString _filter;
};

// Keeps the peer and the size the token was asked for, so that the handler can go on with the
// upload they describe.
class ZurodazfsUploadTokenRequest : public ProtoBufBaseIQ {
public:
	ZurodazfsUploadTokenRequest(const QString &peer, quint64 size);
	static QString eleName();
	static QString xlns();
	QString peer() const { return _peer; }
	quint64 size() const { return _size; }

private:
	QString _peer;
	quint64 _size = 0;
};

// Keyed by a session, in contrast to CloudFileQuery, which keeps a chat and a filter.
class ZurodazfsSessionCapacityQuery : public ProtoBufBaseIQ {
public:
	explicit ZurodazfsSessionCapacityQuery(const QString &sessionId);
	static QString eleName();
	static QString xlns();
	QString sessionId() const { return _sessionId; }

private:
	QString _sessionId;
};

// Both values are plain text and may be empty; no default is put in their place.
class CloudFileQuery : public ProtoBufBaseIQ {
public:
	CloudFileQuery(const QString &chat, const QString &filter);
	static QString eleName();
	static QString xlns();
	QString chat() const { return _chat; }
	QString filter() const { return _filter; }

private:
	QString _chat;
	QString _filter;
};

// The group counterpart of PexiIDSetMessage: the same error fields and the same two parsing forms,
// plus the group the change was meant for.
class GroupPexiIDSetMessage : public ProtoBufBaseIQ {
public:
	explicit GroupPexiIDSetMessage(const QString &group);
	static QString eleName();
	static QString xlns();
	QString group() const { return _group; }
	QString errorDescription() const { return _errorDescription; }
	qint32 returnCode() const { return _returnCode; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	bool parseElementFromNode(const XcNode &element) override;

private:
	template <typename Element>
	void readReply(const Element &element);

	QString _group;
	QString _errorDescription;
	qint32 _returnCode = 0;
};

// The count is what was requested, not what came back; the answer may hold fewer entries.
class GroupAttentionMsgsGetIQ : public ProtoBufBaseIQ {
public:
	GroupAttentionMsgsGetIQ(const QString &group, qint32 count);
	static QString eleName();
	static QString xlns();
	QString group() const { return _group; }
	qint32 count() const { return _count; }

private:
	QString _group;
	qint32 _count = 0;
};

// One class serves both directions. The handler must look at attention() to know whether the
// message was marked or unmarked.
class GroupAttentionMsgSetIQ : public ProtoBufBaseIQ {
public:
	GroupAttentionMsgSetIQ(const QString &group, quint64 seqNo, bool attention);
	static QString eleName();
	static QString xlns();
	QString group() const { return _group; }
	quint64 seqNo() const { return _seqNo; }
	bool attention() const { return _attention; }

private:
	QString _group;
	quint64 _seqNo = 0;
	bool _attention = false;
};

// Keeps just the group, so a confirmation is recorded per group and not per message.
class GroupTopMsgConfirmIQ : public ProtoBufBaseIQ {
public:
	explicit GroupTopMsgConfirmIQ(const QString &group);
	static QString eleName();
	static QString xlns();
	QString group() const { return _group; }

private:
	QString _group;
};

// Same shape as GroupAttentionMsgsGetIQ, with an element of its own; the count is signed and is
// not checked for negative values.
class GroupTopMsgsGetIQ : public ProtoBufBaseIQ {
public:
	GroupTopMsgsGetIQ(const QString &group, qint32 count);
	static QString eleName();
	static QString xlns();
	QString group() const { return _group; }
	qint32 count() const { return _count; }

private:
	QString _group;
	qint32 _count = 0;
};

// Holds the group but no vote id, unlike the requests below that address one existing vote.
class CreateGroupVote : public ProtoBufBaseIQ {
public:
	explicit CreateGroupVote(const QString &group);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }

private:
	QString _group;
};

// A vote is addressed by group and id together; both are kept, so the handler need not assume that
// the id alone is enough.
class QueryGroupVote : public ProtoBufBaseIQ {
public:
	QueryGroupVote(const QString &group, quint64 voteId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 voteID() const { return _voteId; }

private:
	QString _group;
	quint64 _voteId = 0;
};

// Covers the whole group and therefore has no id. No page or count is kept either.
class QueryGroupVoteList : public ProtoBufBaseIQ {
public:
	explicit QueryGroupVoteList(const QString &group);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }

private:
	QString _group;
};

// Keeps where the vote was cast but not the options chosen, so a handler cannot read the choice
// back from this object.
class PollerGroupVote : public ProtoBufBaseIQ {
public:
	PollerGroupVote(const QString &group, quint64 voteId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 voteID() const { return _voteId; }

private:
	QString _group;
	quint64 _voteId = 0;
};

// Closing and deleting hold the same two values; the class alone tells a handler which of them
// took place.
class CloseGroupVote : public ProtoBufBaseIQ {
public:
	CloseGroupVote(const QString &group, quint64 voteId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 voteID() const { return _voteId; }

private:
	QString _group;
	quint64 _voteId = 0;
};

class DeleteGroupVote : public ProtoBufBaseIQ {
public:
	DeleteGroupVote(const QString &group, quint64 voteId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 voteID() const { return _voteId; }

private:
	QString _group;
	quint64 _voteId = 0;
};

// The review classes mirror the vote classes one by one, with reviewID() in place of voteID().
// Code shared between the two families has to allow for that difference in name.
class CreateGroupReview : public ProtoBufBaseIQ {
public:
	explicit CreateGroupReview(const QString &group);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }

private:
	QString _group;
};

class QueryGroupReviewList : public ProtoBufBaseIQ {
public:
	explicit QueryGroupReviewList(const QString &group);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }

private:
	QString _group;
};

// Queries one review, while QueryGroupReviewList asks for all of a group and so carries no id.
class QueryGroupReview : public ProtoBufBaseIQ {
public:
	QueryGroupReview(const QString &group, quint64 reviewId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 reviewID() const { return _reviewId; }

private:
	QString _group;
	quint64 _reviewId = 0;
};

// As with PollerGroupVote, the submitted content is not kept here, just the review it was given
// to.
class SubmitGroupReview : public ProtoBufBaseIQ {
public:
	SubmitGroupReview(const QString &group, quint64 reviewId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 reviewID() const { return _reviewId; }

private:
	QString _group;
	quint64 _reviewId = 0;
};

// Group and id let the handler find the local review to update once the service has agreed.
class CloseGroupReview : public ProtoBufBaseIQ {
public:
	CloseGroupReview(const QString &group, quint64 reviewId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 reviewID() const { return _reviewId; }

private:
	QString _group;
	quint64 _reviewId = 0;
};

class DeleteGroupReview : public ProtoBufBaseIQ {
public:
	DeleteGroupReview(const QString &group, quint64 reviewId);
	static QString eleName();
	static QString xlns();
	QString groupName() const { return _group; }
	quint64 reviewID() const { return _reviewId; }

private:
	QString _group;
	quint64 _reviewId = 0;
};

// The user is stored as passed, without normalising, so compare it with a value in the same form.
class AutoAddUser : public ProtoBufBaseIQ {
public:
	explicit AutoAddUser(const QString &user);
	static QString eleName();
	static QString xlns();
	QString user() const { return _user; }

private:
	QString _user;
};

// Members and push list are separate lists, and one may name people the other does not; a handler
// should not derive one from the other.
class MucVideoInvite : public ProtoBufBaseIQ {
public:
	MucVideoInvite(const QString &callId, const QString &subject, const QStringList &members, const QStringList &pushList);
	static QString eleName();
	static QString xlns();
	QString callId() const { return _callId; }
	QString subject() const { return _subject; }
	QStringList members() const { return _members; }
	QStringList pushList() const { return _pushList; }

private:
	QString _callId;
	QString _subject;
	QStringList _members;
	QStringList _pushList;
};

// The key lets a handler drop an answer to a search the user has since replaced: if "ab" was asked
// and the box now holds "abc", key() still returns "ab".
class SearchChannelByKey : public ProtoBufBaseIQ {
public:
	explicit SearchChannelByKey(const QString &key);
	static QString eleName();
	static QString xlns();
	QString key() const { return _key; }

private:
	QString _key;
};

// Nothing here records whether the subscription took effect; that comes from the result passed to
// the handler.
class SubscribeChannel : public ProtoBufBaseIQ {
public:
	explicit SubscribeChannel(const QString &channel);
	static QString eleName();
	static QString xlns();
	QString channel() const { return _channel; }

private:
	QString _channel;
};

class UnsubscribeChannel : public ProtoBufBaseIQ {
public:
	explicit UnsubscribeChannel(const QString &channel);
	static QString eleName();
	static QString xlns();
	QString channel() const { return _channel; }

private:
	QString _channel;
};

// Takes no argument, as it asks for all bots at once; there is no request value that could tell
// two such requests apart.
class SyncAllBotsInfo : public ProtoBufBaseIQ {
public:
	SyncAllBotsInfo();
	static QString eleName();
	static QString xlns();
};

// The bot version of SearchChannelByKey, with the same use of key().
class SearchBotByKey : public ProtoBufBaseIQ {
public:
	explicit SearchBotByKey(const QString &key);
	static QString eleName();
	static QString xlns();
	QString key() const { return _key; }

private:
	QString _key;
};

class SubscribeBot : public ProtoBufBaseIQ {
public:
	explicit SubscribeBot(const QString &bot);
	static QString eleName();
	static QString xlns();
	QString bot() const { return _bot; }

private:
	QString _bot;
};

class UnsubscribeBot : public ProtoBufBaseIQ {
public:
	explicit UnsubscribeBot(const QString &bot);
	static QString eleName();
	static QString xlns();
	QString bot() const { return _bot; }

private:
	QString _bot;
};

// Differs from the other classes without values in its constructor, which restricts the accepted
// answers.
class ChangedMessageSync : public ProtoBufBaseIQ {
public:
	ChangedMessageSync();
	static QString eleName();
	static QString xlns();
};

// Keeps the channel but no position in its history, so a handler that loads further parts must
// track the position elsewhere.
class ChannelHistoryQuery : public ProtoBufBaseIQ {
public:
	explicit ChannelHistoryQuery(const QString &channel);
	static QString eleName();
	static QString xlns();
	QString channel() const { return _channel; }

private:
	QString _channel;
};

// Unlike the history query it keeps no channel, so a handler cannot learn from this object which
// channels were asked about.
class ChannelTopArticleQuery : public ProtoBufBaseIQ {
public:
	ChannelTopArticleQuery();
	static QString eleName();
	static QString xlns();
};

// The attempt number is fixed at construction. A further try needs a new object, for example with
// attempt 2 after 1, and the handler can read it to decide when to stop.
class MyKeyBundleQuery : public ProtoBufBaseIQ {
public:
	explicit MyKeyBundleQuery(qint32 attempt);
	static QString eleName();
	static QString xlns();
	qint32 attempt() const { return _attempt; }

private:
	qint32 _attempt = 0;
};

// Adds the user to the attempt, so that a repeated try can be built from this object alone.
class FriendKeyBundleQuery : public ProtoBufBaseIQ {
public:
	FriendKeyBundleQuery(qint32 attempt, const QString &user);
	static QString eleName();
	static QString xlns();
	qint32 attempt() const { return _attempt; }
	QString user() const { return _user; }

private:
	qint32 _attempt = 0;
	QString _user;
};

// The attempt belongs to this group's query; it is stored per object and not shared between
// groups.
class MucroomKeyBundleQuery : public ProtoBufBaseIQ {
public:
	MucroomKeyBundleQuery(qint32 attempt, const QString &group);
	static QString eleName();
	static QString xlns();
	qint32 attempt() const { return _attempt; }
	QString group() const { return _group; }

private:
	qint32 _attempt = 0;
	QString _group;
};

class RequestWorkspaceIQ : public ProtoBufBaseIQ {
public:
	RequestWorkspaceIQ();
	static QString eleName();
	static QString xlns();
};

// The search queries of public users and groups and the file query of one-to-one chats: the
// request sets element and namespace (always the same word).
class PublicPeerQuery : public ProtoBufBaseIQ {
public:
	PublicPeerQuery();
	static QString xlnsFor(const QString &element);

	QString keyword() const { return _keyword; }
	// Set after construction, unlike the values of the other classes, so it should be in place
	// before the request is handed over: the handler reads back whatever it holds at that time.
	void setKeyword(const QString &keyword) { _keyword = keyword; }

private:
	QString _keyword;
};

class requestUploadTokenIq : public ProtoBufBaseIQ {
public:
	// ok, token, code, description: the outcome the result function reports once
	using Completion = std::function<void(bool, const QString &, int, const QString &)>;

	requestUploadTokenIq(const QString &peer, Completion completion);
	static QString eleName();
	static QString xlns();
	QString peer() const { return _peer; }
	// Returns a copy of the function. An empty one throws std::bad_function_call when called, so
	// test it before use.
	Completion completion() const { return _completion; }

private:
	QString _peer;
	// Whatever the function captured lives at least as long as this stanza, which includes the
	// wait for an answer and its resends.
	Completion _completion;
};

class GroupPropertySetMessage : public ProtoBufBaseIQ {
public:
	explicit GroupPropertySetMessage(const QString &group);
	// The flag is kept for the handler, which can then apply the new state locally without reading
	// it from the answer.
	GroupPropertySetMessage(const QString &group, bool value);
	static QString eleName();
	static QString xlns();
	QString group() const { return _group; }
	// False for the one-argument constructor too, so it cannot show whether a value was given.
	bool value() const { return _value; }

private:
	QString _group;
	bool _value = false;
};

} // namespace Xmpp
