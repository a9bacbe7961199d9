/*
 * Turns Qt values into the payload text of vote, review and meeting invitation requests, and turns
 * reply and push text back into protobuf messages. A builder fills the generated request message,
 * passing its strings through utf8(), and ends in serializeToBase64(). Requests that consist of a
 * room name, or of a room name and one id, go through two shared templates, while the parsers
 * differ only in the message type they give to strictFrom(). The functions keep nothing between
 * calls, so they can be called in any order.
 */
#include "votepayloads.h"

#include "payloadcodec.h"
#include "pexichat.pb.h"

namespace protobuf {
namespace {

// Appends to the list the caller's request owns. The list type is a template parameter so that
// vote and review requests can share the loop. With the default name "votefile", the pairs
// ("a.pdf", ""), ("", "u1") give one entry: address "u1", name "votefile".
template <typename List>
void addAttachments(const QList<Attachment> &attachments, const char *defaultName, List *target) {
	for (const auto &attachment : attachments) {
		// Tested before Add(), because Add() already puts a new entry into the repeated field and
		// a later skip would leave an empty one behind.
		if (attachment.second.isEmpty()) {
			continue;
		}
		auto info = target->Add();
		info->set_attachment_url(utf8(attachment.second));
		info->set_attachment_name(attachment.first.isEmpty() ? std::string(defaultName) : utf8(attachment.first));
	}
}

// The id field has another name in votes than in reviews, so the caller passes the setter as a
// member pointer. Request is deduced from that pointer, which is why callers name no message type.
template <typename Request>
QByteArray roomAndId(const QString &mucroomname, quint64 id,
		void (Request::*setId)(uint64_t)) {
	Request request;
	request.set_mucroomname(utf8(mucroomname));
	(request.*setId)(id);
	return serializeToBase64(request);
}

// Request appears in no parameter here, so it can't be deduced and callers have to name it.
template <typename Request>
QByteArray roomOnly(const QString &mucroomname) {
	Request request;
	request.set_mucroomname(utf8(mucroomname));
	return serializeToBase64(request);
}

} // namespace

// Options are added in list order, with empty or duplicate texts kept. The maximum count is sent
// as given and is not compared with the number of options.
QByteArray mucVoteCreateRequest(const QString &mucroomname, const QString &subject, const QStringList &options,
		quint32 maxUserOptionCount, const QList<Attachment> &attachments, VisiblePersonnel visiblePersonnel) {
	MucVoteCreateRequest request;
	request.set_mucroomname(utf8(mucroomname));
	request.set_subject(utf8(subject));
	for (const auto &option : options) {
		request.add_option_list(utf8(option));
	}
	request.set_max_user_option_count(maxUserOptionCount);
	// A number that is no enumerator of VisiblePersonnel leaves the field unset; the request is
	// still built without it.
	if (VisiblePersonnel_IsValid(visiblePersonnel)) {
		request.set_visible_personnel(visiblePersonnel);
	}
	addAttachments(attachments, "votefile", request.mutable_attachment_list());
	return serializeToBase64(request);
}

QByteArray mucVoteInfoListRequest(const QString &mucroomname) {
	return roomOnly<MucVoteInfoListRequest>(mucroomname);
}

QByteArray mucVoteInfoQueryRequest(const QString &mucroomname, quint64 voteId) {
	return roomAndId(mucroomname, voteId, &MucVoteInfoQueryRequest::set_muc_vote_id);
}

QByteArray mucVoteRequest(const QString &mucroomname, quint64 voteId, const QString &voter,
		const QList<quint32> &optionIndexes, const QString &feedback) {
	MucVoteRequest request;
	// The pointer refers to a submessage owned by the request, so filling it changes the request
	// in place and nothing has to be freed. Asking for it also creates it, so the answer is
	// present even when no option index is given.
	auto result = request.mutable_my_voted_result();
	result->set_voter(utf8(voter));
	for (const auto index : optionIndexes) {
		result->add_option_index(index);
	}
	if (!feedback.isEmpty()) {
		result->set_feedback(utf8(feedback));
	}
	request.set_mucroomname(utf8(mucroomname));
	request.set_muc_vote_id(voteId);
	return serializeToBase64(request);
}

// Query, close and delete take the same two values, and only the setter selects the message type.
// Since plain QByteArray is returned, the compiler would not notice a setter taken from the wrong
// request class.
QByteArray mucVoteCloseRequest(const QString &mucroomname, quint64 voteId) {
	return roomAndId(mucroomname, voteId, &MucVoteCloseRequest::set_muc_vote_id);
}

QByteArray mucVoteDeleteRequest(const QString &mucroomname, quint64 voteId) {
	return roomAndId(mucroomname, voteId, &MucVoteDeleteRequest::set_muc_vote_id);
}

QByteArray mucReviewCreateRequest(const QString &mucroomname, const QString &subject,
		const QList<Attachment> &attachments, VisiblePersonnel visiblePersonnel, const QList<ReviewItem> &items) {
	MucReviewCreateRequest request;
	request.set_mucroomname(utf8(mucroomname));
	request.set_subject(utf8(subject));
	addAttachments(attachments, "reviewfile", request.mutable_attachment_list());
	quint64 itemId = 0;
	for (const auto &item : items) {
		auto entry = request.add_muc_review_item_list();
		// The id is the position in the list: three items get 0, 1 and 2. Reordering the items
		// therefore changes which id each one is created with.
		entry->set_item_id(itemId++);
		entry->set_name(utf8(item.first));
		entry->set_max_score(utf8(item.second));
	}
	if (VisiblePersonnel_IsValid(visiblePersonnel)) {
		request.set_visible_personnel(visiblePersonnel);
	}
	return serializeToBase64(request);
}

QByteArray mucReviewInfoListRequest(const QString &mucroomname) {
	return roomOnly<MucReviewInfoListRequest>(mucroomname);
}

QByteArray mucReviewInfoQueryRequest(const QString &mucroomname, quint64 reviewId) {
	return roomAndId(mucroomname, reviewId, &MucReviewInfoQueryRequest::set_muc_review_id);
}

// Each score carries its own item id, so the entries don't depend on their position in itemScores.
// Ids are passed on unchecked: a repeated id gives two entries, and an item without a score gives
// none.
QByteArray mucReviewRequest(const QString &mucroomname, quint64 reviewId, const QString &reviewer,
		const QString &feedback, const QList<ReviewScore> &itemScores) {
	MucReviewRequest request;
	auto result = request.mutable_my_reviewed_result();
	result->set_reviewer(utf8(reviewer));
	result->set_feedback(utf8(feedback));
	for (const auto &score : itemScores) {
		auto item = result->add_muc_review_item_list();
		item->set_item_id(score.first);
		item->set_current_score(utf8(score.second));
	}
	request.set_mucroomname(utf8(mucroomname));
	request.set_muc_review_id(reviewId);
	return serializeToBase64(request);
}

QByteArray mucReviewCloseRequest(const QString &mucroomname, quint64 reviewId) {
	return roomAndId(mucroomname, reviewId, &MucReviewCloseRequest::set_muc_review_id);
}

QByteArray mucReviewDeleteRequest(const QString &mucroomname, quint64 reviewId) {
	return roomAndId(mucroomname, reviewId, &MucReviewDeleteRequest::set_muc_review_id);
}

// The two lists are copied independently, so a name that is in both is sent in both.
QByteArray mcuInviteRequest(const QString &callId, const QString &subject, const QStringList &memberlist,
		const QStringList &pushlist) {
	McuInviteRequest request;
	request.set_callid(utf8(callId));
	request.set_subject(utf8(subject));
	for (const auto &member : memberlist) {
		request.add_memberlist(utf8(member));
	}
	for (const auto &push : pushlist) {
		request.add_pushlist(utf8(push));
	}
	request.set_type(VideoMcu);
	return serializeToBase64(request);
}

// The header only forward-declares the message types, so returning one by value needs the
// definitions from pexichat.pb.h here, and a caller that reads the result needs them too.
MucVoteMessageInfo mucVoteMessageInfoFrom(const QByteArray &text) {
	return strictFrom<MucVoteMessageInfo>(text);
}

MucVoteCreateResponse mucVoteCreateResponseFrom(const QByteArray &text) {
	return strictFrom<MucVoteCreateResponse>(text);
}

MucVoteInfoListResponse mucVoteInfoListResponseFrom(const QByteArray &text) {
	return strictFrom<MucVoteInfoListResponse>(text);
}

MucVoteInfoQueryResponse mucVoteInfoQueryResponseFrom(const QByteArray &text) {
	return strictFrom<MucVoteInfoQueryResponse>(text);
}

MucVoteResponse mucVoteResponseFrom(const QByteArray &text) {
	return strictFrom<MucVoteResponse>(text);
}

MucVoteCloseResponse mucVoteCloseResponseFrom(const QByteArray &text) {
	return strictFrom<MucVoteCloseResponse>(text);
}

MucVoteDeleteResponse mucVoteDeleteResponseFrom(const QByteArray &text) {
	return strictFrom<MucVoteDeleteResponse>(text);
}

MucReviewMessageInfo mucReviewMessageInfoFrom(const QByteArray &text) {
	return strictFrom<MucReviewMessageInfo>(text);
}

MucReviewCreateResponse mucReviewCreateResponseFrom(const QByteArray &text) {
	return strictFrom<MucReviewCreateResponse>(text);
}

MucReviewInfoListResponse mucReviewInfoListResponseFrom(const QByteArray &text) {
	return strictFrom<MucReviewInfoListResponse>(text);
}

MucReviewInfoQueryResponse mucReviewInfoQueryResponseFrom(const QByteArray &text) {
	return strictFrom<MucReviewInfoQueryResponse>(text);
}

MucReviewResponse mucReviewResponseFrom(const QByteArray &text) {
	return strictFrom<MucReviewResponse>(text);
}

MucReviewCloseResponse mucReviewCloseResponseFrom(const QByteArray &text) {
	return strictFrom<MucReviewCloseResponse>(text);
}

MucReviewDeleteResponse mucReviewDeleteResponseFrom(const QByteArray &text) {
	return strictFrom<MucReviewDeleteResponse>(text);
}

} // namespace protobuf
