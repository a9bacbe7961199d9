// Group votes and group reviews: create, query one, query all, answer, close and delete. The two
// families differ in their messages and names only, so every request and every result goes
// through one path, told which family it serves by a small description of it.

#include "xmppgrouppolls.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/votepayloads.h"
#include "xmppiqprotobuf.h"
#include "xmpprequestframe.h"

#include <memory>

namespace Xmpp {
namespace {

// Both limits go to handOverBuilt with all twelve requests below, so a change here moves votes and
// reviews together.
constexpr quint16 kPollTimeout = 10;
constexpr quint16 kPollTries = 3;
// The id a failed creation reports.
constexpr quint64 kNoPollId = ~quint64(0);

// The vote side of the family description. The templates below take it as their Family parameter
// and use its aliases and static functions without making an object. Reviews has to offer the same
// names: one missing there stops the review handlers from compiling, not the vote ones.
struct Votes {
	static constexpr auto noun = "group vote";
	using Info = protobuf::MucVoteInfo;
	using Create = CreateGroupVote;
	using CreateReply = protobuf::MucVoteCreateResponse;
	using Query = QueryGroupVote;
	using QueryReply = protobuf::MucVoteInfoQueryResponse;
	using List = QueryGroupVoteList;
	using ListReply = protobuf::MucVoteInfoListResponse;
	using Submit = PollerGroupVote;
	using SubmitReply = protobuf::MucVoteResponse;
	using Close = CloseGroupVote;
	using CloseReply = protobuf::MucVoteCloseResponse;
	using Delete = DeleteGroupVote;
	using DeleteReply = protobuf::MucVoteDeleteResponse;

	// These accessors hide the protobuf field names, which differ between the families. Those
	// returning a reference point into the reply passed in, so whatever must outlive that reply
	// has to be copied.
	static quint64 created(const CreateReply &reply) { return reply.muc_vote_id(); }
	static bool hasInfo(const QueryReply &reply) { return reply.has_muc_vote_info(); }
	static const Info &info(const QueryReply &reply) { return reply.muc_vote_info(); }
	static const auto &entries(const ListReply &reply) { return reply.muc_vote_list(); }
	// readDone picks the overload by the class of its request. The id comes from the request, so
	// it can be reported even when no readable reply arrived.
	static quint64 idOf(const Submit &iq) { return iq.voteID(); }
	static quint64 idOf(const Close &iq) { return iq.voteID(); }
	static quint64 idOf(const Delete &iq) { return iq.voteID(); }
};

// The review counterpart of Votes, name for name. An alias or accessor added for a shared template
// belongs in both structs.
struct Reviews {
	static constexpr auto noun = "group review";
	using Info = protobuf::MucReviewInfo;
	using Create = CreateGroupReview;
	using CreateReply = protobuf::MucReviewCreateResponse;
	using Query = QueryGroupReview;
	using QueryReply = protobuf::MucReviewInfoQueryResponse;
	using List = QueryGroupReviewList;
	using ListReply = protobuf::MucReviewInfoListResponse;
	using Submit = SubmitGroupReview;
	using SubmitReply = protobuf::MucReviewResponse;
	using Close = CloseGroupReview;
	using CloseReply = protobuf::MucReviewCloseResponse;
	using Delete = DeleteGroupReview;
	using DeleteReply = protobuf::MucReviewDeleteResponse;

	static quint64 created(const CreateReply &reply) { return reply.muc_review_id(); }
	static bool hasInfo(const QueryReply &reply) { return reply.has_muc_review_info(); }
	static const Info &info(const QueryReply &reply) { return reply.muc_review_info(); }
	static const auto &entries(const ListReply &reply) { return reply.muc_review_list(); }
	static quint64 idOf(const Submit &iq) { return iq.reviewID(); }
	static quint64 idOf(const Close &iq) { return iq.reviewID(); }
	static quint64 idOf(const Delete &iq) { return iq.reviewID(); }
};

// What one request is called in its log texts: "<verb> group vote[ list]".
template <typename Family>
QByteArray requestWords(const char *verb, const char *suffix = "") {
	// Starting from a QByteArray matters: adding a character to the bare verb pointer would move
	// the pointer instead of joining text. The suffix brings its own leading space, so "query"
	// with " list" gives "query group vote list" for Votes.
	return QByteArray(verb) + ' ' + Family::noun + suffix;
}

// Nothing is built or sent without a connection.
template <typename Family>
bool refusedOffline(int state, const char *verb, const char *suffix = "", int level = 30) {
	// State 2 alone lets the request go on. A true return means the refusal is logged and the
	// caller must stop and return an empty id.
	if (state == 2) {
		return false;
	}
	PEXI_LOG(level, 0, QString(), QString::fromLatin1(requestWords<Family>(verb, suffix) + " failed! xmpp disconnect"));
	return true;
}

// A reply read for one request: the request IQ (null when there is none, which is logged and ends
// the request without a signal), the answer and the outcome. An error answer's
// text is the service's reason when it gives one.
template <typename Iq, typename Reply>
struct PollReply {
	// Borrowed, never deleted here. When it is null, the reply and the outcome were never filled
	// in, so test this pointer before looking at either.
	Iq *iq = nullptr;
	Reply reply;
	ReplyOutcome outcome;
};

// Shared first step of the four readers below. It parses the answer into a fresh Reply and gathers
// the outcome, but emits nothing; that is left to the reader. Reply appears only in the return
// type, so callers have to name it.
template <typename Iq, typename Reply>
PollReply<Iq, Reply> readPoll(XmppResult result, Iq *iq, const QByteArray &words, bool logRefusal = true) {
	PollReply<Iq, Reply> read;
	read.iq = iq;
	if (!read.iq) {
		PEXI_LOG_WARN(QString::fromLatin1(words + " failed! resultIq null"));
		return read;
	}
	// The four texts are kept in named variables because only their raw character pointers are
	// passed on; the arrays have to live until readProtobufReply returns. The %1 and %2 markers
	// are not filled in here.
	const auto failed = "%1 " + words + " failed(%2)";
	const auto timeout = "%1 " + words + " failed timeout(%2)";
	const auto noResult = ' ' + words + " failed !res.has_result()";
	const auto refused = ' ' + words + " failed.";
	// With logRefusal false a null pointer takes the place of the refusal text. readDone asks for
	// that on submits, which it logs itself with the code and description.
	read.outcome = readProtobufReply(result, read.iq, read.reply, { failed.constData(), timeout.constData(),
		noResult.constData(), logRefusal ? refused.constData() : nullptr });
	// This has to come after readProtobufReply, whose returned outcome would otherwise overwrite
	// the text. Only info is replaced; the code stays as it was read.
	if (result == XmppResultFailed) {
		read.outcome.info = errorReplyText(read.iq);
	}
	return read;
}

// The records of a reply as one shared read-only list.
template <typename Info, typename Entries>
SharedRecords<Info> recordList(const Entries &entries) {
	// Each record is copied out of the reply, since the reply is a local of readAll and is gone
	// once that returns, while receivers may hold on to the list.
	QList<Info> list;
	for (const auto &entry : entries) {
		list.append(Info(entry));
	}
	return SharedRecords<Info>(new QList<Info>(std::move(list)));
}

// Reports a creation of either family. The request id is the third argument here, but the last one
// in the other three readers, so the create signals cannot share a parameter order with the rest.
template <typename Family, typename Emit>
void readCreated(XmppResult result, typename Family::Create *iq, Emit emitResult) {
	const auto read = readPoll<typename Family::Create, typename Family::CreateReply>(result, iq,
		requestWords<Family>("create"));
	if (read.iq) {
		const auto &o = read.outcome;
		// The poll id is taken from the reply only on success. A failure sends kNoPollId,
		// 18446744073709551615, so it cannot be mistaken for an id of 0.
		emitResult(o.ok(), read.iq->groupName(), read.iq->id(), o.ok() ? Family::created(read.reply) : kNoPollId,
			o.info, o.code);
	}
}

// Reports a single queried vote or review. The group name and request id come from the request, so
// a failed query can still be matched to its caller.
template <typename Family, typename Emit>
void readOne(XmppResult result, typename Family::Query *iq, Emit emitResult) {
	const auto read = readPoll<typename Family::Query, typename Family::QueryReply>(result, iq,
		requestWords<Family>("query"));
	if (!read.iq) {
		return;
	}
	const auto &o = read.outcome;
	// Stays null after a failure, and also after an accepted answer that carries no info.
	// Receivers therefore have to test the record itself and not just the success flag.
	SharedRecord<typename Family::Info> record;
	if (o.ok() && Family::hasInfo(read.reply)) {
		record.reset(new typename Family::Info(Family::info(read.reply)));
	}
	emitResult(o.ok(), read.iq->groupName(), record, o.info, o.code, read.iq->id());
}

// Reports the whole list of a group. Both arms of the choice below are spelled as the same shared
// type: success gives a list that may have no entries, failure a null pointer, and receivers can
// tell the two apart.
template <typename Family, typename Emit>
void readAll(XmppResult result, typename Family::List *iq, Emit emitResult) {
	const auto read = readPoll<typename Family::List, typename Family::ListReply>(result, iq,
		requestWords<Family>("query", " list"));
	if (!read.iq) {
		return;
	}
	const auto &o = read.outcome;
	// An accepted answer always gives a list, empty or not; a failure none.
	emitResult(o.ok(), read.iq->groupName(),
		o.ok() ? recordList<typename Family::Info>(Family::entries(read.reply)) : SharedRecords<typename Family::Info>(),
		o.info, o.code, read.iq->id());
}

// Common end of submit, close and delete, whose replies are read for their outcome alone. Iq is
// deduced from the request pointer, but Reply must be named by the caller, as no argument mentions
// it.
template <typename Family, typename Reply, typename Iq, typename Emit>
void readDone(XmppResult result, Iq *iq, const char *verb, Emit emitResult) {
	const auto words = requestWords<Family>(verb);
	// True just for the family's Submit class. It is an ordinary value and not a compile-time
	// branch, so the code below must compile for close and delete requests too.
	const auto submit = std::is_same_v<Iq, typename Family::Submit>;
	const auto read = readPoll<Iq, Reply>(result, iq, words, !submit);
	if (!read.iq) {
		return;
	}
	const auto &o = read.outcome;
	// Submits had their refusal text withheld in readPoll, so a positive code is logged here, as
	// an error with its description. For close and delete this is skipped, because readPoll was
	// given their refusal text.
	if (submit && o.code > 0) {
		// The description is filled in last on purpose: it may be text from the service, and a
		// "%1" inside it would be replaced by any arg call that came after it.
		PEXI_LOG_ERROR(QStringLiteral(" %1 failed, code:%2 description:%3")
			.arg(QString::fromLatin1(words)).arg(o.code).arg(o.info));
	}
	emitResult(o.ok(), read.iq->groupName(), Family::idOf(*read.iq), o.info, o.code, read.iq->id());
}

} // namespace

// Votes.

QString XmppGroupPolls::createGroupVote(const PeerName &group, const QString &subject, const QStringList &options,
		quint32 maxUserOptionCount, const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel) {
	// The check comes before the request is created, so a refusal leaves nothing to free. The
	// caller gets an empty id and no createVoteResult follows. The other requests below start the
	// same way.
	if (refusedOffline<Votes>(xmppConnectState(), "create")) {
		return QString();
	}
	// The number is cast to the protobuf enum without a range check, so the caller has to pass one
	// of the enum's values.
	const auto iq = protobufIq(new CreateGroupVote(group), protobuf::mucVoteCreateRequest(group, subject, options,
		maxUserOptionCount, attachments, protobuf::VisiblePersonnel(visiblePersonnel)));
	// Returns at once with what handOverBuilt gives; the answer comes later to the named handler,
	// which has to take the same request class as the one built above.
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onCreateVoteResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::queryGroupVote(const PeerName &group, quint64 voteId) {
	if (refusedOffline<Votes>(xmppConnectState(), "query")) {
		return QString();
	}
	// The group and vote id are given twice: the payload carries them to the service, and the
	// request object keeps the group for the result signal.
	const auto iq = protobufIq(new QueryGroupVote(group, voteId), protobuf::mucVoteInfoQueryRequest(group, voteId));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onQueryGroupVoteResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::queryAllGroupVote(const PeerName &group) {
	if (refusedOffline<Votes>(xmppConnectState(), "query", " list")) {
		return QString();
	}
	const auto iq = protobufIq(new QueryGroupVoteList(group), protobuf::mucVoteInfoListRequest(group));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onQueryGroupVoteListResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::groupVoteSubmit(const PeerName &group, quint64 voteId, const QList<unsigned int> &options,
		const QString &feedback) {
	if (refusedOffline<Votes>(xmppConnectState(), "submit")) {
		return QString();
	}
	// The user's own name from self() goes into the payload as part of the answer, so callers
	// cannot submit for somebody else through this method.
	const auto iq = protobufIq(new PollerGroupVote(group, voteId),
		protobuf::mucVoteRequest(group, voteId, self(), options, feedback));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onSubmitGroupVoteResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::closeGroupVote(const PeerName &group, quint64 voteId) {
	if (refusedOffline<Votes>(xmppConnectState(), "close")) {
		return QString();
	}
	const auto iq = protobufIq(new CloseGroupVote(group, voteId), protobuf::mucVoteCloseRequest(group, voteId));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onCloseGroupVoteResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::deleteGroupVote(const PeerName &group, quint64 voteId) {
	if (refusedOffline<Votes>(xmppConnectState(), "delete")) {
		return QString();
	}
	const auto iq = protobufIq(new DeleteGroupVote(group, voteId), protobuf::mucVoteDeleteRequest(group, voteId));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onDeleteGroupVoteResult), kPollTimeout, kPollTries);
}

void XmppGroupPolls::onCreateVoteResult(XmppResult result, CreateGroupVote *iq) {
	// The lambda passes on whatever arguments the reader supplies, by value. The order in
	// readCreated must therefore fit both createVoteResult and createReviewResult; changing it
	// means changing both signals.
	readCreated<Votes>(result, iq, [this](auto... a) { emit events().createVoteResult(a...); });
}

void XmppGroupPolls::onQueryGroupVoteResult(XmppResult result, QueryGroupVote *iq) {
	readOne<Votes>(result, iq, [this](auto... a) { emit events().queryGroupVoteResult(a...); });
}

void XmppGroupPolls::onQueryGroupVoteListResult(XmppResult result, QueryGroupVoteList *iq) {
	readAll<Votes>(result, iq, [this](auto... a) { emit events().queryGroupVoteListResult(a...); });
}

void XmppGroupPolls::onSubmitGroupVoteResult(XmppResult result, PollerGroupVote *iq) {
	// Nothing ties the reply type to the request class: naming another reply of the family here
	// would still compile and would parse the answer as the wrong message.
	readDone<Votes, Votes::SubmitReply>(result, iq, "submit",
		[this](auto... a) { emit events().submitGroupVoteResult(a...); });
}

void XmppGroupPolls::onCloseGroupVoteResult(XmppResult result, CloseGroupVote *iq) {
	readDone<Votes, Votes::CloseReply>(result, iq, "close",
		[this](auto... a) { emit events().closeGroupVoteResult(a...); });
}

void XmppGroupPolls::onDeleteGroupVoteResult(XmppResult result, DeleteGroupVote *iq) {
	readDone<Votes, Votes::DeleteReply>(result, iq, "delete",
		[this](auto... a) { emit events().deleteGroupVoteResult(a...); });
}

// Reviews.

QString XmppGroupPolls::createGroupReview(const PeerName &group, const QString &subject,
		const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel,
		const QList<QPair<QString, QString>> &items) {
	if (refusedOffline<Reviews>(xmppConnectState(), "create")) {
		return QString();
	}
	// The payload takes attachments and visibility before the review items, whereas a vote's
	// options come ahead of its attachments.
	const auto iq = protobufIq(new CreateGroupReview(group), protobuf::mucReviewCreateRequest(group, subject,
		attachments, protobuf::VisiblePersonnel(visiblePersonnel), items));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onCreateReviewResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::queryAllGroupReview(const PeerName &group) {
	if (refusedOffline<Reviews>(xmppConnectState(), "query", " list")) {
		return QString();
	}
	const auto iq = protobufIq(new QueryGroupReviewList(group), protobuf::mucReviewInfoListRequest(group));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onQueryGroupReviewListResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::queryGroupReview(const PeerName &group, quint64 reviewId) {
	if (refusedOffline<Reviews>(xmppConnectState(), "query")) {
		return QString();
	}
	const auto iq = protobufIq(new QueryGroupReview(group, reviewId), protobuf::mucReviewInfoQueryRequest(group, reviewId));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onQueryGroupReviewResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::groupReviewSubmit(const PeerName &group, quint64 reviewId, const QString &feedback,
		const QList<QPair<quint64, QString>> &scores) {
	if (refusedOffline<Reviews>(xmppConnectState(), "submit")) {
		return QString();
	}
	// Feedback comes before the scores here, the reverse of a vote, where the options come first.
	// Each score pairs a number with a text.
	const auto iq = protobufIq(new SubmitGroupReview(group, reviewId),
		protobuf::mucReviewRequest(group, reviewId, self(), feedback, scores));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onSubmitGroupReviewResult), kPollTimeout, kPollTries);
}

QString XmppGroupPolls::closeGroupReview(const PeerName &group, quint64 reviewId) {
	if (refusedOffline<Reviews>(xmppConnectState(), "close")) {
		return QString();
	}
	const auto iq = protobufIq(new CloseGroupReview(group, reviewId), protobuf::mucReviewCloseRequest(group, reviewId));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onCloseGroupReviewResult), kPollTimeout, kPollTries);
}

// Follows the same path as the other deletes. The empty suffix in the check is spelled out only to
// reach the level argument after it, which replaces the default of 30.
QString XmppGroupPolls::deleteGroupReview(const PeerName &group, quint64 reviewId) {
	// This one offline text is an error.
	if (refusedOffline<Reviews>(xmppConnectState(), "delete", "", 40)) {
		return QString();
	}
	const auto iq = protobufIq(new DeleteGroupReview(group, reviewId), protobuf::mucReviewDeleteRequest(group, reviewId));
	return handOverBuilt(iq, replyTo(this, &XmppGroupPolls::onDeleteGroupReviewResult), kPollTimeout, kPollTries);
}

void XmppGroupPolls::onCreateReviewResult(XmppResult result, CreateGroupReview *iq) {
	readCreated<Reviews>(result, iq, [this](auto... a) { emit events().createReviewResult(a...); });
}

void XmppGroupPolls::onQueryGroupReviewListResult(XmppResult result, QueryGroupReviewList *iq) {
	readAll<Reviews>(result, iq, [this](auto... a) { emit events().queryGroupReviewListResult(a...); });
}

void XmppGroupPolls::onQueryGroupReviewResult(XmppResult result, QueryGroupReview *iq) {
	readOne<Reviews>(result, iq, [this](auto... a) { emit events().queryGroupReviewResult(a...); });
}

void XmppGroupPolls::onSubmitGroupReviewResult(XmppResult result, SubmitGroupReview *iq) {
	// The verb feeds the log texts alone. Whether the submit logging applies is decided by the
	// request's class, so rewording the verb does not affect it.
	readDone<Reviews, Reviews::SubmitReply>(result, iq, "submit",
		[this](auto... a) { emit events().submitGroupReviewResult(a...); });
}

void XmppGroupPolls::onCloseGroupReviewResult(XmppResult result, CloseGroupReview *iq) {
	readDone<Reviews, Reviews::CloseReply>(result, iq, "close",
		[this](auto... a) { emit events().closeGroupReviewResult(a...); });
}

void XmppGroupPolls::onDeleteGroupReviewResult(XmppResult result, DeleteGroupReview *iq) {
	readDone<Reviews, Reviews::DeleteReply>(result, iq, "delete",
		[this](auto... a) { emit events().deleteGroupReviewResult(a...); });
}

// Connects nothing: results reach the handlers above through the replyTo passed along with each
// request.
XmppGroupPolls::XmppGroupPolls(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
