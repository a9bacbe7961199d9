// The records of votes and reviews: what a server answer becomes (kept and dropped options, the
// members who have not answered, ids wider than 32 bits), the attachment keys, status texts and
// subject sizes.
#include "modelfixture.h"

#include "lang/lang.h"
#include "pexichat.pb.h"
#include "votes/voterecords.h"
#include "xmppgroup.h"
#include "xmpppeers.h"

#include <QtTest>

#include <memory>

namespace {

const auto kGroup = QStringLiteral("u1_1");

struct VoteFixture {
	quint64 id = 7;
	QStringList options;
	QList<quint32> counts;
	QStringList voters;
	bool hasResult = true;
	bool mine = false;
	int status = 0;
	int visibility = -1; // absent
	QString room = kGroup;
};

protobuf::MucVoteInfo voteMessage(const VoteFixture &fixture) {
	protobuf::MucVoteInfo info;
	info.set_mucroomname(fixture.room.toStdString());
	info.set_muc_vote_id(fixture.id);
	info.set_originator("u2");
	info.set_subject("Lunch?");
	for (const auto &option : fixture.options) {
		info.add_option_list(option.toStdString());
	}
	info.set_max_user_option_count(1);
	info.set_status(protobuf::TaskStatus(fixture.status));
	if (fixture.hasResult) {
		auto result = info.mutable_result();
		result->set_total_count(quint32(fixture.voters.size()));
		for (const auto count : fixture.counts) {
			result->add_option_count(count);
		}
		for (const auto &voter : fixture.voters) {
			auto entry = result->add_user_vote_result_list();
			entry->set_voter(voter.toStdString());
			entry->add_option_index(0);
			entry->set_feedback("ok");
		}
		if (fixture.mine) {
			result->mutable_my_voted_result()->set_voter("u1");
			result->mutable_my_voted_result()->add_option_index(1);
		}
	}
	if (fixture.visibility >= 0) {
		info.set_visible_personnel(protobuf::VisiblePersonnel(fixture.visibility));
	}
	return info;
}

QStringList names(const QList<UserVoteResult*> &results) {
	QStringList list;
	for (const auto result : results) {
		list.append(result->voter);
	}
	return list;
}

} // namespace

Q_DECLARE_METATYPE(VoteFixture)

class VoteRecordsTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
		Xmpp::Group group(kGroup);
		group.setMembers({ "u1", "u2", "", "u3", "u2" });
		QVERIFY(Xmpp::peerData()->addOrUpdateGroup(&group, false));
	}
	void cleanup() {
		_fixture.reset();
	}

	void voteConversion_data() {
		QTest::addColumn<VoteFixture>("fixture");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QStringList>("options");
		QTest::addColumn<QStringList>("voted");
		QTest::addColumn<QStringList>("unvoted");

		const QStringList ab{ "A", "B" };
		QTest::newRow("empty option dropped") << VoteFixture{ 7, { "A", "", "B" } } << true << ab << QStringList()
			<< QStringList{ "u1", "u2", "u3", "u2" };
		QTest::newRow("one option left") << VoteFixture{ 7, { "A", "" } } << false << QStringList() << QStringList()
			<< QStringList();
		QTest::newRow("more counts than options") << VoteFixture{ 7, ab, { 1, 2, 3 } } << false << QStringList()
			<< QStringList() << QStringList();
		QTest::newRow("fewer counts") << VoteFixture{ 7, ab, { 4 } } << true << ab << QStringList()
			<< QStringList{ "u1", "u2", "u3", "u2" };
		// Every occurrence of a voter leaves the members; a voter twice is listed twice; an
		// outsider changes nothing among the members.
		QTest::newRow("voters") << VoteFixture{ 7, ab, {}, { "u2", "u9", "u2" } } << true << ab
			<< QStringList{ "u2", "u9", "u2" } << QStringList{ "u1", "u3" };
		// The own answer alone does not take the user out of those who have not voted.
		QTest::newRow("own answer only") << VoteFixture{ 7, ab, {}, {}, true, true } << true << ab << QStringList()
			<< QStringList{ "u1", "u2", "u3", "u2" };
	}
	void voteConversion() {
		QFETCH(VoteFixture, fixture);
		QFETCH(bool, accepted);
		const auto message = voteMessage(fixture);
		std::unique_ptr<GroupVoteInfo> record(toGroupVoteInfo(&message));
		QCOMPARE(bool(record), accepted);
		if (!record) {
			return;
		}
		QTEST(record->options, "options");
		QTEST(names(record->result.votedResults), "voted");
		QTEST(names(record->result.unvotedResults), "unvoted");
		QCOMPARE(record->result.optionCounts.size(), fixture.counts.size());
		QCOMPARE(bool(record->result.myResult), fixture.mine);
		if (fixture.mine) {
			QCOMPARE(record->result.myResult->optionIndexes, QList<int>{ 1 });
		}
	}

	// An empty option is left out, and the server's numbers of the others are kept behind the rows:
	// counts and answers land on the option they name, an answer for the empty option or past the
	// list on none, and a pick of a row goes back as the server's number of that option.
	void emptyOptionKeepsNumbering_data() {
		QTest::addColumn<QStringList>("options");
		QTest::addColumn<QList<quint32>>("counts");
		QTest::addColumn<QList<quint32>>("answer");
		QTest::addColumn<QList<int>>("shownCounts");
		QTest::addColumn<QList<int>>("shownAnswer");
		QTest::addColumn<QList<quint32>>("sent"); // for picking rows 0, 1 and 2

		QTest::newRow("none empty") << QStringList{ "A", "B", "C" } << QList<quint32>{ 1, 2, 3 }
			<< QList<quint32>{ 2, 7 } << QList<int>{ 1, 2, 3 } << QList<int>{ 2, 7 } << QList<quint32>{ 0, 1, 2 };
		QTest::newRow("empty ones between") << QStringList{ "A", "", "B", "", "C" }
			<< QList<quint32>{ 1, 9, 2, 9, 3 } << QList<quint32>{ 4, 1, 2, 7 } << QList<int>{ 1, 2, 3 }
			<< QList<int>{ 2, 1 } << QList<quint32>{ 0, 2, 4 };
		QTest::newRow("empty first, fewer counts") << QStringList{ "", "A", "B", "C" } << QList<quint32>{ 9, 5 }
			<< QList<quint32>{ 0, 3 } << QList<int>{ 5 } << QList<int>{ 2 } << QList<quint32>{ 1, 2, 3 };
	}
	void emptyOptionKeepsNumbering() {
		QFETCH(QStringList, options);
		QFETCH(QList<quint32>, counts);
		QFETCH(QList<quint32>, answer);
		auto fixture = VoteFixture{ 7, options, counts };
		auto message = voteMessage(fixture);
		const auto result = message.mutable_result();
		for (const auto answered : { result->add_user_vote_result_list(), result->mutable_my_voted_result() }) {
			answered->set_voter("u2");
			for (const auto index : answer) {
				answered->add_option_index(index);
			}
		}
		std::unique_ptr<GroupVoteInfo> record(toGroupVoteInfo(&message));
		QVERIFY(record);
		QCOMPARE(record->options, (QStringList{ "A", "B", "C" }));
		QTEST(record->result.optionCounts, "shownCounts");
		QTEST(record->result.myResult->optionIndexes, "shownAnswer");
		QCOMPARE(record->result.votedResults.size(), 1);
		QTEST(record->result.votedResults.first()->optionIndexes, "shownAnswer");
		QTEST(record->wireIndexes({ 0, 1, 2 }), "sent");
		QCOMPARE(record->wireIndexes({ 2, 0 }).first(), record->wireIndexes({ 2 }).first());
	}

	// A voter is the member of the same whole name only: names beyond Latin letters find theirs,
	// a prefix, another case or an outsider none; every occurrence of an answering member leaves
	// those who have not voted, and the voters keep their order, repeats and empty names.
	void votersMatchWholeNames() {
		const auto room = QStringLiteral("u1_2");
		Xmpp::Group group(room);
		group.setMembers({ "ü1", "u2", "名字", "", "u2", "ü1", "U3", "u3", "u" });
		QVERIFY(Xmpp::peerData()->addOrUpdateGroup(&group, false));
		auto fixture = VoteFixture{ 7, { "A", "B" }, {}, { "名字", "ü1", "外人", "u2x", "U3", "", "名字" } };
		fixture.room = room;
		const auto message = voteMessage(fixture);
		std::unique_ptr<GroupVoteInfo> record(toGroupVoteInfo(&message));
		QVERIFY(record);
		QCOMPARE(names(record->result.votedResults), fixture.voters);
		QCOMPARE(names(record->result.unvotedResults), (QStringList{ "u2", "u2", "u3", "u" }));
		for (const auto voted : record->result.votedResults) {
			QCOMPARE(voted->optionIndexes, QList<int>{ 0 });
			QCOMPARE(voted->feedback, QStringLiteral("ok"));
		}
	}

	// Answers share the lists and texts they repeat, yet every record keeps its own answer: more
	// distinct values than the sharing keeps (so they evict each other), values that differ only in
	// length or in their last byte, texts too long to share, empty ones, and reviews' item texts.
	void answersKeepTheirOwnValues() {
		const auto choicesOf = [](int i) {
			return (i % 7 == 0) ? QList<int>() : (i % 2) ? QList<int>{ i % 4 } : QList<int>{ i % 4, (i / 2) % 600 };
		};
		const auto feedbackOf = [](int i) {
			switch (i % 5) {
			case 0: return QString();
			case 1: return QStringLiteral("ok");
			case 2: return QStringLiteral("ok!");
			case 3: return QStringLiteral("note %1").arg(i % 700);
			}
			return QString(300, QLatin1Char('x')) + QString::number(i % 3);
		};
		constexpr auto kVoters = 2000;
		protobuf::MucVoteInfo vote = voteMessage(VoteFixture{ 7, { "A", "B", "C", "D" } });
		protobuf::MucReviewInfo review;
		review.set_mucroomname(kGroup.toStdString());
		for (auto i = 0; i != kVoters; ++i) {
			const auto name = QStringLiteral("v%1").arg(i).toStdString();
			auto voted = vote.mutable_result()->add_user_vote_result_list();
			voted->set_voter(name);
			for (const auto index : choicesOf(i)) {
				voted->add_option_index(quint32(index));
			}
			voted->set_feedback(feedbackOf(i).toStdString());
			auto reviewed = review.mutable_result()->add_user_review_result_list();
			reviewed->set_reviewer(name);
			reviewed->set_feedback(feedbackOf(i + 1).toStdString());
			for (auto item = 0; item != 2; ++item) {
				auto score = reviewed->add_muc_review_item_list();
				score->set_item_id(quint64(item));
				score->set_name(feedbackOf(i + item).toStdString());
				score->set_current_score(std::to_string(i % (item ? 11 : 400)));
			}
		}
		std::unique_ptr<GroupVoteInfo> votes(toGroupVoteInfo(&vote));
		std::unique_ptr<GroupReviewInfo> reviews(toGroupReviewInfo(&review));
		QVERIFY(votes && reviews);
		QCOMPARE(votes->result.votedResults.size(), kVoters);
		QCOMPARE(reviews->result.reviewedResults.size(), kVoters);
		for (auto i = 0; i != kVoters; ++i) {
			const auto voted = votes->result.votedResults.at(i);
			QCOMPARE(voted->optionIndexes, choicesOf(i));
			QCOMPARE(voted->feedback, feedbackOf(i));
			const auto reviewed = reviews->result.reviewedResults.at(i);
			QCOMPARE(reviewed->feedback, feedbackOf(i + 1));
			QCOMPARE(reviewed->items.size(), 2);
			for (auto item = 0; item != 2; ++item) {
				QCOMPARE(reviewed->items.at(item).name, feedbackOf(i + item));
				QCOMPARE(reviewed->items.at(item).currentScore, QString::number(i % (item ? 11 : 400)));
			}
		}
		// A record changed later leaves the others that gave the same answer as they were.
		auto first = votes->result.votedResults.at(1);
		first->optionIndexes.append(3);
		first->feedback.append(QLatin1Char('?'));
		QCOMPARE(votes->result.votedResults.at(3)->optionIndexes, choicesOf(3));
		QCOMPARE(votes->result.votedResults.at(11)->feedback, feedbackOf(11));
	}

	// Ids keep all 64 bits: two votes whose low halves are equal stay two votes.
	void wideIdsAndFields() {
		auto fixture = VoteFixture{ 4294967298ULL, { "A", "B" } };
		fixture.status = 1;
		fixture.visibility = 2;
		const auto message = voteMessage(fixture);
		std::unique_ptr<GroupVoteInfo> record(toGroupVoteInfo(&message));
		QVERIFY(record);
		QCOMPARE(record->voteId, 4294967298ULL);
		QCOMPARE(record->status, 1);
		QCOMPARE(record->visiblePersonnel, 2);
		QCOMPARE(record->roomName, kGroup);

		fixture.hasResult = false;
		fixture.visibility = -1;
		fixture.status = 0;
		const auto bare = voteMessage(fixture);
		std::unique_ptr<GroupVoteInfo> plain(toGroupVoteInfo(&bare));
		QCOMPARE(plain->visiblePersonnel, 0);
		QCOMPARE(plain->status, 0);
		QVERIFY(!plain->result.myResult);
		QCOMPARE(plain->result.totalCount, 0u);
		QCOMPARE(names(plain->result.unvotedResults), (QStringList{ "u1", "u2", "u3", "u2" }));
		QVERIFY(!toGroupVoteInfo(nullptr));
	}

	// A review is never refused; its items and each reviewer's scores keep their item ids.
	void reviewConversion() {
		protobuf::MucReviewInfo info;
		info.set_mucroomname(kGroup.toStdString());
		info.set_muc_review_id(9ULL << 32);
		info.set_originator("u1");
		info.set_subject("Talk");
		info.set_status(protobuf::Closed);
		auto item = info.add_muc_review_item_list();
		item->set_item_id(3);
		item->set_name("Pace");
		item->set_max_score("0-10");
		auto reviewed = info.mutable_result()->add_user_review_result_list();
		reviewed->set_reviewer("u3");
		reviewed->set_feedback("good");
		auto score = reviewed->add_muc_review_item_list();
		score->set_item_id(3);
		score->set_current_score("8");
		auto attachment = info.add_attachment_list();
		attachment->set_attachment_url("https://f/1");
		attachment->set_attachment_name("slides.pdf");

		std::unique_ptr<GroupReviewInfo> record(toGroupReviewInfo(&info));
		QVERIFY(record);
		QCOMPARE(record->reviewId, 9ULL << 32);
		QCOMPARE(record->status, 1);
		QCOMPARE(record->items.size(), 1);
		QCOMPARE(record->items.at(0).itemId, 3ULL);
		QCOMPARE(record->items.at(0).maxScore, QStringLiteral("0-10"));
		QCOMPARE(record->result.reviewedResults.size(), 1);
		QCOMPARE(record->result.reviewedResults.at(0)->items.at(0).currentScore, QStringLiteral("8"));
		QStringList unreviewed;
		for (const auto result : record->result.unreviewedResults) {
			unreviewed.append(result->reviewer);
		}
		QCOMPARE(unreviewed, (QStringList{ "u1", "u2", "u2" }));
		QCOMPARE(record->attachments, (PollAttachments{ { "https://f/1", "slides.pdf" } }));

		protobuf::MucReviewInfo empty;
		std::unique_ptr<GroupReviewInfo> bare(toGroupReviewInfo(&empty));
		QVERIFY(bare);
		QVERIFY(!toGroupReviewInfo(nullptr));
	}

	void keysAndTexts() {
		QCOMPARE(groupVoteFileKey("team", 7, "file-key"), QStringLiteral("groupvote:team:7:file-key"));
		QCOMPARE(groupReviewFileKey("team", 7, "file-key"), QStringLiteral("groupreview:team:7:file-key"));
		// Wide ids keep their digits; a "%2" in a name is not a place for the id.
		QCOMPARE(groupVoteFileKey("a%2", 4294967298ULL, "u%1"), QStringLiteral("groupvote:a%2:4294967298:u%1"));
		QCOMPARE(groupVoteStatusText(0), QString(lang(lng_group_vote_running)));
		QCOMPARE(groupVoteStatusText(1), QString(lang(lng_group_vote_close)));
		QCOMPARE(groupVoteStatusText(2), QString());
		QCOMPARE(groupReviewStatusText(1), QString(lang(lng_group_review_close)));
		const QList<QPair<int, int>> sizes{ { 79, 18 }, { 80, 16 }, { 399, 16 }, { 400, 14 }, { 799, 14 }, { 800, 12 } };
		for (const auto &[length, size] : sizes) {
			QCOMPARE(groupVoteSubjectFontSize(length), size);
			QCOMPARE(groupReviewSubjectFontSize(length), size);
		}
		QCOMPARE(groupVoteOptionFontSize(500), 15);
	}

private:
	std::unique_ptr<ModelFixture> _fixture;
};

QTEST_GUILESS_MAIN(VoteRecordsTest)
#include "tst_voterecords.moc"
