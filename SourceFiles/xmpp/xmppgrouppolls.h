#pragma once

// Group votes and group reviews: one request path for both, each request ending in one outcome
// signal.

#include "xmppsessionpart.h"

namespace Xmpp {

class CloseGroupReview;
class CloseGroupVote;
class CreateGroupReview;
class CreateGroupVote;
class DeleteGroupReview;
class DeleteGroupVote;
class PollerGroupVote;
class QueryGroupReview;
class QueryGroupReviewList;
class QueryGroupVote;
class QueryGroupVoteList;
class SubmitGroupReview;

class XmppGroupPolls : public XmppSessionPart {
	Q_OBJECT

public:
	XmppGroupPolls(XmppSessionEvents &events, RequestFrame &frame);

	// Group votes and group reviews, one path for both. Each request returns its id (empty when
	// nothing was sent) and ends in one signal: flag true with an empty info, or false with the
	// failure text; then the error code (0 on success) and the id. A failed creation gives the id
	// all bits set. Records live until the emission returns: receivers connect directly.
	QString createGroupVote(const PeerName &group, const QString &subject, const QStringList &options,
		quint32 maxUserOptionCount, const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel);
	QString queryGroupVote(const PeerName &group, quint64 voteId);
	QString queryAllGroupVote(const PeerName &group);
	QString groupVoteSubmit(const PeerName &group, quint64 voteId, const QList<unsigned int> &options,
		const QString &feedback);
	QString closeGroupVote(const PeerName &group, quint64 voteId);
	QString deleteGroupVote(const PeerName &group, quint64 voteId);
	QString createGroupReview(const PeerName &group, const QString &subject,
		const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel,
		const QList<QPair<QString, QString>> &items);
	QString queryAllGroupReview(const PeerName &group);
	QString queryGroupReview(const PeerName &group, quint64 reviewId);
	QString groupReviewSubmit(const PeerName &group, quint64 reviewId, const QString &feedback,
		const QList<QPair<quint64, QString>> &scores);
	QString closeGroupReview(const PeerName &group, quint64 reviewId);
	QString deleteGroupReview(const PeerName &group, quint64 reviewId);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onCreateVoteResult(Xmpp::XmppResult result, CreateGroupVote *iq);
	void onQueryGroupVoteResult(Xmpp::XmppResult result, QueryGroupVote *iq);
	void onQueryGroupVoteListResult(Xmpp::XmppResult result, QueryGroupVoteList *iq);
	void onSubmitGroupVoteResult(Xmpp::XmppResult result, PollerGroupVote *iq);
	void onCloseGroupVoteResult(Xmpp::XmppResult result, CloseGroupVote *iq);
	void onDeleteGroupVoteResult(Xmpp::XmppResult result, DeleteGroupVote *iq);
	void onCreateReviewResult(Xmpp::XmppResult result, CreateGroupReview *iq);
	void onQueryGroupReviewListResult(Xmpp::XmppResult result, QueryGroupReviewList *iq);
	void onQueryGroupReviewResult(Xmpp::XmppResult result, QueryGroupReview *iq);
	void onSubmitGroupReviewResult(Xmpp::XmppResult result, SubmitGroupReview *iq);
	void onCloseGroupReviewResult(Xmpp::XmppResult result, CloseGroupReview *iq);
	void onDeleteGroupReviewResult(Xmpp::XmppResult result, DeleteGroupReview *iq);
};

} // namespace Xmpp
