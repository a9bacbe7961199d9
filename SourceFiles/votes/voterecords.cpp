#include "voterecords.h"

#include "lang/lang.h"
#include "pexichat.pb.h"
#include "voteshost.h"
#include "xmpppeers.h"
#include "xmppgroup.h"

#include <QHash>
#include <QVector>

#include <array>
#include <cstring>
#include <vector>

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

// Values an answer list repeats from voter to voter (the same choices, a short "ok", a review
// item's name and score range), found again by their bytes: each record then shares one list or
// string instead of allocating its own. Direct-mapped, so a different value costs one compare and
// the table never grows. The bytes must outlive the table (they point into the message).
template <typename Value>
class SharedValues {
public:
	template <typename Make>
	Value take(const char *bytes, size_t size, Make make) {
		if (!size || size > kLongest) {
			return make();
		}
		auto hash = 2166136261u;
		for (size_t i = 0; i != size; ++i) {
			hash = (hash ^ uchar(bytes[i])) * 16777619u;
		}
		auto &slot = _slots[(hash ^ (hash >> 16)) % kSlots];
		if (slot.size != size || memcmp(slot.bytes, bytes, size) != 0) {
			slot.bytes = bytes;
			slot.size = size;
			slot.value = make();
		}
		return slot.value;
	}

private:
	static constexpr size_t kSlots = 256;
	static constexpr size_t kLongest = 256; // longer texts rarely repeat; not worth hashing

	struct Slot {
		const char *bytes = nullptr;
		size_t size = 0;
		Value value;
	};
	std::array<Slot, kSlots> _slots;
};

class SharedTexts : public SharedValues<QString> {
public:
	QString take(const std::string &text) {
		return SharedValues::take(text.data(), text.size(), [&] { return fromUtf8(text); });
	}
};

template <typename Entries>
QList<ReviewItem> reviewItemsOf(const Entries &entries, SharedTexts *texts = nullptr) {
	QList<ReviewItem> result;
	result.reserve(entries.size());
	for (const auto &entry : entries) {
		ReviewItem item;
		item.itemId = entry.item_id();
		item.name = texts ? texts->take(entry.name()) : fromUtf8(entry.name());
		item.maxScore = texts ? texts->take(entry.max_score()) : fromUtf8(entry.max_score());
		item.currentScore = texts ? texts->take(entry.current_score()) : fromUtf8(entry.current_score());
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

// The members of a group, each distinct name once, in an open-addressing table: an answer of
// thousands of voters then finds its member without a node per name, marks it answered, and
// takes the member's own string instead of decoding another copy of the same name.
class MemberIndex {
public:
	explicit MemberIndex(const QStringList &members)
	: _members(members)
	, _seed(uint(qGlobalQHashSeed())) {
		auto size = 16;
		while (2 * size < 3 * _members.size()) {
			size *= 2;
		}
		_mask = size - 1;
		_slots.assign(size, -1);
		_slotOfMember.reserve(_members.size());
		for (auto i = 0; i != _members.size(); ++i) {
			const auto &member = _members.at(i);
			const auto hash = hashOf(member.constData(), member.size());
			auto slot = int(hash & _mask);
			while (_slots[slot] >= 0 && _members.at(_slots[slot]) != member) {
				slot = (slot + 1) & _mask;
			}
			if (_slots[slot] < 0) {
				_slots[slot] = i;
			}
			_slotOfMember.push_back(slot);
		}
		_answered.assign(size, false);
	}

	// The answering name as a string, the member's own one when it is a member.
	QString answer(const std::string &name) {
		const auto bytes = reinterpret_cast<const uchar*>(name.data());
		const auto length = int(name.size());
		if (!length) {
			return fromUtf8(name);
		}
		auto ascii = true;
		for (auto i = 0; i != length; ++i) {
			if (bytes[i] >= 0x80) {
				ascii = false;
				break;
			}
		}
		if (!ascii) {
			auto decoded = fromUtf8(name);
			const auto slot = find(decoded.constData(), decoded.size(), [&](const QString &member) {
				return member == decoded;
			});
			if (slot >= 0) {
				_answered[slot] = true;
			}
			return decoded;
		}
		const auto slot = find(bytes, length, [&](const QString &member) {
			if (member.size() != length) {
				return false;
			}
			const auto chars = member.constData();
			for (auto i = 0; i != length; ++i) {
				if (chars[i].unicode() != bytes[i]) {
					return false;
				}
			}
			return true;
		});
		if (slot < 0) {
			return fromUtf8(name);
		}
		_answered[slot] = true;
		return _members.at(_slots[slot]);
	}

	// Every member without an answer, in the group's order; empty names are left out.
	template <typename Callback>
	void forEachWithoutAnswer(Callback callback) const {
		for (auto i = 0; i != _members.size(); ++i) {
			const auto &member = _members.at(i);
			if (!member.isEmpty() && !_answered[_slotOfMember[i]]) {
				callback(member);
			}
		}
	}

private:
	// FNV-1a over UTF-16 units, seeded: an ASCII name hashes the same as bytes and as a string.
	template <typename Unit>
	uint hashOf(const Unit *units, int length) const {
		auto hash = 2166136261u ^ _seed;
		for (auto i = 0; i != length; ++i) {
			hash = (hash ^ uint(ushort(units[i]))) * 16777619u;
		}
		return hash;
	}
	uint hashOf(const QChar *units, int length) const {
		return hashOf(reinterpret_cast<const ushort*>(units), length);
	}

	template <typename Unit, typename Equal>
	int find(const Unit *units, int length, Equal equal) const {
		auto slot = int(hashOf(units, length) & _mask);
		while (_slots[slot] >= 0) {
			if (equal(_members.at(_slots[slot]))) {
				return slot;
			}
			slot = (slot + 1) & _mask;
		}
		return -1;
	}

	const QStringList _members;
	const uint _seed;
	int _mask = 0;
	std::vector<int> _slots; // member index of a distinct name, -1 for none
	std::vector<int> _slotOfMember;
	std::vector<bool> _answered; // by slot
};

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

QList<quint32> GroupVoteInfo::wireIndexes(const QList<quint32> &shown) const {
	if (optionWireIndexes.isEmpty()) {
		return shown;
	}
	QList<quint32> result;
	for (const auto index : shown) {
		if (index < quint32(optionWireIndexes.size())) {
			result.append(optionWireIndexes.at(int(index)));
		}
	}
	return result;
}

void GroupVoteInfo::cancelAttachmentDownloads() {
	cancelDownloads(roomName, voteId, attachments, groupVoteFileKey);
}

void GroupReviewInfo::cancelAttachmentDownloads() {
	cancelDownloads(roomName, reviewId, attachments, groupReviewFileKey);
}

namespace {

// shownAt, when given, takes each index of the vote's option list to its shown row (-1: not shown).
QList<int> optionIndexesOf(const protobuf::UserMucVoteResult &result, const QVector<int> *shownAt) {
	QList<int> list;
	list.reserve(result.option_index_size());
	for (const auto index : result.option_index()) {
		if (!shownAt) {
			list.append(int(index));
		} else if (index < quint32(shownAt->size()) && shownAt->at(int(index)) >= 0) {
			list.append(shownAt->at(int(index)));
		}
	}
	return list;
}

// What the answers of one vote or review repeat; one per answer list.
struct SharedAnswers {
	SharedTexts texts;
	SharedValues<QList<int>> choices;
};

UserVoteResult *userVoteResult(const protobuf::UserMucVoteResult &result, QString voter,
		SharedAnswers *shared = nullptr, const QVector<int> *shownAt = nullptr) {
	auto record = new UserVoteResult;
	record->voter = std::move(voter);
	if (shared) {
		const auto &indexes = result.option_index();
		record->optionIndexes = shared->choices.take(reinterpret_cast<const char*>(indexes.data()),
			size_t(indexes.size()) * sizeof(*indexes.data()), [&] { return optionIndexesOf(result, shownAt); });
		record->feedback = shared->texts.take(result.feedback());
	} else {
		record->optionIndexes = optionIndexesOf(result, shownAt);
		record->feedback = fromUtf8(result.feedback());
	}
	return record;
}

UserReviewResult *userReviewResult(const protobuf::UserMucReviewResult &result, QString reviewer,
		SharedAnswers *shared = nullptr) {
	auto record = new UserReviewResult;
	record->reviewer = std::move(reviewer);
	record->feedback = shared ? shared->texts.take(result.feedback()) : fromUtf8(result.feedback());
	record->items = reviewItemsOf(result.muc_review_item_list(), shared ? &shared->texts : nullptr);
	return record;
}

} // namespace

UserVoteResult *toUserVoteResult(const protobuf::UserMucVoteResult *result) {
	return result ? userVoteResult(*result, fromUtf8(result->voter())) : nullptr;
}

UserReviewResult *toUserReviewResult(const protobuf::UserMucReviewResult *result) {
	return result ? userReviewResult(*result, fromUtf8(result->reviewer())) : nullptr;
}

GroupVoteInfo *toGroupVoteInfo(const protobuf::MucVoteInfo *info) {
	if (!info) {
		return nullptr;
	}
	// Counts and answers number the options as the server lists them, empty ones included; with an
	// empty one left out, they are taken to the rows shown, and the rows back to the server's numbers.
	QStringList options;
	QVector<int> shownAt;
	QList<quint32> wireIndexes;
	for (const auto &option : info->option_list()) {
		if (option.empty()) {
			shownAt.append(-1);
		} else {
			shownAt.append(options.size());
			wireIndexes.append(quint32(shownAt.size() - 1));
			options.append(fromUtf8(option));
		}
	}
	const auto dropped = (options.size() != info->option_list_size());
	const auto remap = dropped ? &shownAt : nullptr;
	const auto &result = info->result();
	if (options.size() < 2 || result.option_count_size() > info->option_list_size()) {
		return nullptr;
	}
	auto record = new GroupVoteInfo;
	record->voteId = info->muc_vote_id();
	record->roomName = fromUtf8(info->mucroomname());
	record->originator = fromUtf8(info->originator());
	record->subject = fromUtf8(info->subject());
	record->options = options;
	if (dropped) {
		record->optionWireIndexes = wireIndexes;
	}
	record->maxOptionCount = info->max_user_option_count();
	record->status = (info->status() == protobuf::Running) ? 0 : 1;
	record->attachments = attachmentsOf(info->attachment_list());
	if (result.has_my_voted_result()) {
		const auto &mine = result.my_voted_result();
		record->result.myResult = userVoteResult(mine, fromUtf8(mine.voter()), nullptr, remap);
	}
	record->result.totalCount = result.total_count();
	for (auto i = 0; i != result.option_count_size(); ++i) {
		if (shownAt.at(i) >= 0) {
			record->result.optionCounts.append(int(result.option_count(i)));
		}
	}
	MemberIndex members(groupMembers(record->roomName));
	const auto shared = std::make_unique<SharedAnswers>();
	const auto &entries = result.user_vote_result_list();
	record->result.votedResults.reserve(entries.size());
	for (const auto &entry : entries) {
		record->result.votedResults.append(userVoteResult(entry, members.answer(entry.voter()), shared.get(),
			remap));
	}
	members.forEachWithoutAnswer([&](const QString &member) {
		auto unvoted = new UserVoteResult;
		unvoted->voter = member;
		record->result.unvotedResults.append(unvoted);
	});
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
	MemberIndex members(groupMembers(record->roomName));
	const auto shared = std::make_unique<SharedAnswers>();
	const auto &entries = result.user_review_result_list();
	record->result.reviewedResults.reserve(entries.size());
	for (const auto &entry : entries) {
		record->result.reviewedResults.append(userReviewResult(entry, members.answer(entry.reviewer()),
			shared.get()));
	}
	members.forEachWithoutAnswer([&](const QString &member) {
		auto unreviewed = new UserReviewResult;
		unreviewed->reviewer = member;
		record->result.unreviewedResults.append(unreviewed);
	});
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
