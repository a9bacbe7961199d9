#include "voterecords.h"

#include "lang/lang.h"
#include "pexichat.pb.h"
#include "voteshost.h"
#include "xmpppeers.h"
#include "xmppgroup.h"

#include <QSet>

namespace {

QString fromUtf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

template <typename Entries>
PollAttachments attachmentsOf(const Entries &entries) {
	PollAttachments result;
	for (const auto &entry : entries) {
		result.append(qMakePair(fromUtf8(entry.attachment_url()), fromUtf8(entry.attachment_name())));
	}
	return result;
}

template <typename Entries>
QList<ReviewItem> reviewItemsOf(const Entries &entries) {
	QList<ReviewItem> result;
	for (const auto &entry : entries) {
		ReviewItem item;
		item.itemId = entry.item_id();
		item.name = fromUtf8(entry.name());
		item.maxScore = fromUtf8(entry.max_score());
		item.currentScore = fromUtf8(entry.current_score());
		result.append(item);
	}
	return result;
}

// The group's members as the peer store knows them (loaded from storage on first use); none for an
// unknown group.
QStringList groupMembers(const QString &roomName) {
	const auto peers = Xmpp::peerData();
	const auto group = peers ? peers->group(roomName) : nullptr;
	return group ? group->members() : QStringList();
}

template <typename Key>
void cancelDownloads(const QString &roomName, quint64 id, const PollAttachments &attachments, Key key) {
	for (const auto &attachment : attachments) {
		votesHost().cancelAttachmentDownload(key(roomName, id, attachment.first));
	}
}

int subjectFontSize(int length) {
	if (length < 80) {
		return 18;
	} else if (length < 400) {
		return 16;
	} else if (length < 800) {
		return 14;
	}
	return 12;
}

} // namespace

GroupVoteResult::~GroupVoteResult() {
	delete myResult;
	qDeleteAll(votedResults);
	qDeleteAll(unvotedResults);
}

GroupReviewResult::~GroupReviewResult() {
	delete myResult;
	qDeleteAll(reviewedResults);
	qDeleteAll(unreviewedResults);
}

void GroupVoteInfo::cancelAttachmentDownloads() {
	cancelDownloads(roomName, voteId, attachments, groupVoteFileKey);
}

void GroupReviewInfo::cancelAttachmentDownloads() {
	cancelDownloads(roomName, reviewId, attachments, groupReviewFileKey);
}

QStringList membersWithoutAnswer(const QStringList &members, const QStringList &answered) {
	// One set of the answering names instead of removing each from the list: the same names in
	// the same order, without the cost of members times answers.
	const auto done = QSet<QString>(answered.cbegin(), answered.cend());
	QStringList result;
	for (const auto &member : members) {
		if (!member.isEmpty() && !done.contains(member)) {
			result.append(member);
		}
	}
	return result;
}

UserVoteResult *toUserVoteResult(const protobuf::UserMucVoteResult *result) {
	if (!result) {
		return nullptr;
	}
	auto record = new UserVoteResult;
	record->voter = fromUtf8(result->voter());
	for (const auto index : result->option_index()) {
		record->optionIndexes.append(int(index));
	}
	record->feedback = fromUtf8(result->feedback());
	return record;
}

UserReviewResult *toUserReviewResult(const protobuf::UserMucReviewResult *result) {
	if (!result) {
		return nullptr;
	}
	auto record = new UserReviewResult;
	record->reviewer = fromUtf8(result->reviewer());
	record->feedback = fromUtf8(result->feedback());
	record->items = reviewItemsOf(result->muc_review_item_list());
	return record;
}

GroupVoteInfo *toGroupVoteInfo(const protobuf::MucVoteInfo *info) {
	if (!info) {
		return nullptr;
	}
	QStringList options;
	for (const auto &option : info->option_list()) {
		if (!option.empty()) {
			options.append(fromUtf8(option));
		}
	}
	const auto &result = info->result();
	if (options.size() < 2 || result.option_count_size() > options.size()) {
		return nullptr;
	}
	auto record = new GroupVoteInfo;
	record->voteId = info->muc_vote_id();
	record->roomName = fromUtf8(info->mucroomname());
	record->originator = fromUtf8(info->originator());
	record->subject = fromUtf8(info->subject());
	record->options = options;
	record->maxOptionCount = info->max_user_option_count();
	record->status = (info->status() == protobuf::Running) ? 0 : 1;
	record->attachments = attachmentsOf(info->attachment_list());
	if (result.has_my_voted_result()) {
		record->result.myResult = toUserVoteResult(&result.my_voted_result());
	}
	record->result.totalCount = result.total_count();
	for (const auto count : result.option_count()) {
		record->result.optionCounts.append(int(count));
	}
	QStringList voters;
	for (const auto &entry : result.user_vote_result_list()) {
		const auto voted = toUserVoteResult(&entry);
		voters.append(voted->voter);
		record->result.votedResults.append(voted);
	}
	for (const auto &member : membersWithoutAnswer(groupMembers(record->roomName), voters)) {
		auto unvoted = new UserVoteResult;
		unvoted->voter = member;
		record->result.unvotedResults.append(unvoted);
	}
	record->visiblePersonnel = info->has_visible_personnel() ? int(info->visible_personnel()) : 0;
	return record;
}

GroupReviewInfo *toGroupReviewInfo(const protobuf::MucReviewInfo *info) {
	if (!info) {
		return nullptr;
	}
	auto record = new GroupReviewInfo;
	record->reviewId = info->muc_review_id();
	record->roomName = fromUtf8(info->mucroomname());
	record->originator = fromUtf8(info->originator());
	record->subject = fromUtf8(info->subject());
	record->status = (info->status() == protobuf::Running) ? 0 : 1;
	record->attachments = attachmentsOf(info->attachment_list());
	const auto &result = info->result();
	if (result.has_my_review_result()) {
		record->result.myResult = toUserReviewResult(&result.my_review_result());
	}
	record->result.totalCount = result.total_count();
	QStringList reviewers;
	for (const auto &entry : result.user_review_result_list()) {
		const auto reviewed = toUserReviewResult(&entry);
		reviewers.append(reviewed->reviewer);
		record->result.reviewedResults.append(reviewed);
	}
	for (const auto &member : membersWithoutAnswer(groupMembers(record->roomName), reviewers)) {
		auto unreviewed = new UserReviewResult;
		unreviewed->reviewer = member;
		record->result.unreviewedResults.append(unreviewed);
	}
	record->visiblePersonnel = info->has_visible_personnel() ? int(info->visible_personnel()) : 0;
	record->items = reviewItemsOf(info->muc_review_item_list());
	return record;
}

QString groupVoteFileKey(const QString &roomName, quint64 id, const QString &url) {
	// One pass over the pattern: a "%1" inside a room name or url stays as it is.
	return QStringLiteral("groupvote:%1:%2:%3").arg(roomName, QString::number(id), url);
}

QString groupReviewFileKey(const QString &roomName, quint64 id, const QString &url) {
	return QStringLiteral("groupreview:%1:%2:%3").arg(roomName, QString::number(id), url);
}

QString groupVoteStatusText(int status) {
	return (status == 0) ? QString(lang(lng_group_vote_running))
		: (status == 1) ? QString(lang(lng_group_vote_close)) : QString();
}

QString groupReviewStatusText(int status) {
	return (status == 0) ? QString(lang(lng_group_review_running))
		: (status == 1) ? QString(lang(lng_group_review_close)) : QString();
}

int groupVoteSubjectFontSize(int length) {
	return subjectFontSize(length);
}

int groupReviewSubjectFontSize(int length) {
	return subjectFontSize(length);
}

int groupVoteOptionFontSize(int length) {
	Q_UNUSED(length);
	return 15;
}
