#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Payload functions of group votes, group reviews and meeting invitations.
namespace protobuf {

enum VisiblePersonnel : int;

class MucVoteMessageInfo;
class MucVoteCreateResponse;
class MucVoteInfoListResponse;
class MucVoteInfoQueryResponse;
class MucVoteResponse;
class MucVoteCloseResponse;
class MucVoteDeleteResponse;
class MucReviewMessageInfo;
class MucReviewCreateResponse;
class MucReviewInfoListResponse;
class MucReviewInfoQueryResponse;
class MucReviewResponse;
class MucReviewCloseResponse;
class MucReviewDeleteResponse;

// An attached file: first its name, second its address. A pair without an address is not sent; one
// without a name is sent as "votefile" or "reviewfile".
using Attachment = QPair<QString, QString>;
// A review item to create: its name and its maximum score as text; items are numbered from 0.
using ReviewItem = QPair<QString, QString>;
// A review answer for one item: the item id and the score given, as text.
using ReviewScore = QPair<quint64, QString>;

QByteArray mucVoteCreateRequest(const QString &mucroomname, const QString &subject, const QStringList &options,
	quint32 maxUserOptionCount, const QList<Attachment> &attachments, VisiblePersonnel visiblePersonnel);
QByteArray mucVoteInfoListRequest(const QString &mucroomname);
QByteArray mucVoteInfoQueryRequest(const QString &mucroomname, quint64 voteId);
// An empty feedback text is left out of the answer.
QByteArray mucVoteRequest(const QString &mucroomname, quint64 voteId, const QString &voter,
	const QList<quint32> &optionIndexes, const QString &feedback);
QByteArray mucVoteCloseRequest(const QString &mucroomname, quint64 voteId);
QByteArray mucVoteDeleteRequest(const QString &mucroomname, quint64 voteId);

QByteArray mucReviewCreateRequest(const QString &mucroomname, const QString &subject,
	const QList<Attachment> &attachments, VisiblePersonnel visiblePersonnel, const QList<ReviewItem> &items);
QByteArray mucReviewInfoListRequest(const QString &mucroomname);
QByteArray mucReviewInfoQueryRequest(const QString &mucroomname, quint64 reviewId);
// Unlike a vote answer, the feedback is always sent, also when empty.
QByteArray mucReviewRequest(const QString &mucroomname, quint64 reviewId, const QString &reviewer,
	const QString &feedback, const QList<ReviewScore> &itemScores);
QByteArray mucReviewCloseRequest(const QString &mucroomname, quint64 reviewId);
QByteArray mucReviewDeleteRequest(const QString &mucroomname, quint64 reviewId);

// Always a video meeting.
QByteArray mcuInviteRequest(const QString &callId, const QString &subject, const QStringList &memberlist,
	const QStringList &pushlist);

MucVoteMessageInfo mucVoteMessageInfoFrom(const QByteArray &text);
MucVoteCreateResponse mucVoteCreateResponseFrom(const QByteArray &text);
MucVoteInfoListResponse mucVoteInfoListResponseFrom(const QByteArray &text);
MucVoteInfoQueryResponse mucVoteInfoQueryResponseFrom(const QByteArray &text);
MucVoteResponse mucVoteResponseFrom(const QByteArray &text);
MucVoteCloseResponse mucVoteCloseResponseFrom(const QByteArray &text);
MucVoteDeleteResponse mucVoteDeleteResponseFrom(const QByteArray &text);
MucReviewMessageInfo mucReviewMessageInfoFrom(const QByteArray &text);
MucReviewCreateResponse mucReviewCreateResponseFrom(const QByteArray &text);
MucReviewInfoListResponse mucReviewInfoListResponseFrom(const QByteArray &text);
MucReviewInfoQueryResponse mucReviewInfoQueryResponseFrom(const QByteArray &text);
MucReviewResponse mucReviewResponseFrom(const QByteArray &text);
MucReviewCloseResponse mucReviewCloseResponseFrom(const QByteArray &text);
MucReviewDeleteResponse mucReviewDeleteResponseFrom(const QByteArray &text);

} // namespace protobuf
