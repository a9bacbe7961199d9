#pragma once

// The client's records of a group's votes and reviews. The windows never keep protocol messages:
// every answer is converted at once, and the window that received a record owns it.

#include "core/session_identity.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace protobuf {
class MucReviewInfo;
class MucVoteInfo;
class UserMucReviewResult;
class UserMucVoteResult;
} // namespace protobuf

// The id a window uses for "no vote or review".
constexpr quint64 kNoPollId = ~quint64(0);

using PollAttachments = QList<QPair<QString, QString>>; // (url, name)

struct UserVoteResult {
	QString voter;
	QList<int> optionIndexes;
	QString feedback;
};

struct ReviewItem {
	quint64 itemId = 0;
	QString name;
	QString maxScore;
	QString currentScore;
};

struct UserReviewResult {
	QString reviewer;
	QString feedback;
	QList<ReviewItem> items;
};

// Result parts own their entries; copying is not needed anywhere and would double-free.
struct GroupVoteResult {
	GroupVoteResult() = default;
	GroupVoteResult(const GroupVoteResult &) = delete;
	GroupVoteResult &operator=(const GroupVoteResult &) = delete;
	~GroupVoteResult();

	UserVoteResult *myResult = nullptr;
	quint32 totalCount = 0;
	QList<int> optionCounts;
	QList<UserVoteResult*> votedResults;
	QList<UserVoteResult*> unvotedResults;
};

struct GroupReviewResult {
	GroupReviewResult() = default;
	GroupReviewResult(const GroupReviewResult &) = delete;
	GroupReviewResult &operator=(const GroupReviewResult &) = delete;
	~GroupReviewResult();

	UserReviewResult *myResult = nullptr;
	quint32 totalCount = 0;
	QList<UserReviewResult*> reviewedResults;
	QList<UserReviewResult*> unreviewedResults;
};

class GroupVoteInfo : public QObject {
	Q_OBJECT

public:
	quint64 voteId = 0;
	QString roomName;
	QString originator;
	QString subject;
	QStringList options;
	// The server's number of each option shown, when an empty one was left out (else the same).
	QList<quint32> optionWireIndexes;
	quint32 maxOptionCount = 0;
	int status = 0;
	PollAttachments attachments;
	GroupVoteResult result;
	int visiblePersonnel = 0;

	quint64 id() const { return voteId; }
	QList<quint32> wireIndexes(const QList<quint32> &shown) const;
	void cancelAttachmentDownloads();
};

class GroupReviewInfo : public QObject {
	Q_OBJECT

public:
	quint64 reviewId = 0;
	QString roomName;
	QString originator;
	QString subject;
	int status = 0;
	PollAttachments attachments;
	GroupReviewResult result;
	int visiblePersonnel = 0;
	QList<ReviewItem> items;

	quint64 id() const { return reviewId; }
	void cancelAttachmentDownloads();
};

// Null for a null message; a vote with fewer than two non-empty options, or with more option
// counts than kept options, is rejected (null). The caller owns the record. The group's members
// who did not answer follow as unanswered results, in the group's order, empty names left out;
// every occurrence of an answering name leaves them.
GroupVoteInfo *toGroupVoteInfo(const protobuf::MucVoteInfo *info);
GroupReviewInfo *toGroupReviewInfo(const protobuf::MucReviewInfo *info);
UserVoteResult *toUserVoteResult(const protobuf::UserMucVoteResult *result);
UserReviewResult *toUserReviewResult(const protobuf::UserMucReviewResult *result);

// "groupvote:<room>:<id>:<url>" and "groupreview:<room>:<id>:<url>": names one attachment of one
// vote or review on this client (registry record, stored local location, download).
QString groupVoteFileKey(const QString &roomName, quint64 id, const QString &url);
QString groupReviewFileKey(const QString &roomName, quint64 id, const QString &url);

QString groupVoteStatusText(int status);
QString groupReviewStatusText(int status);

int groupVoteSubjectFontSize(int length);
int groupReviewSubjectFontSize(int length);
int groupVoteOptionFontSize(int length);

// Values of the schema's VisiblePersonnel.
enum PollVisibility {
	PollVisibleOneself = 0,
	PollVisibleOwnerAndAdministrators = 1,
	PollVisibleAll = 2,
};
