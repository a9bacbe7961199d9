/*
 * Checks single rules of the payload functions without asking protoc. Requests are built, then
 * either parsed back through read() and inspected by field or compared with hex written in the
 * test. Replies are put together from the generated messages and given to the reader functions.
 * Much of it concerns what is written and what is left out, because an absent field and one set to
 * 0, false or an empty text are different on the wire. The last table runs reply parsers of many
 * types through one common signature.
 */
#include "protocfixture.h"

#include "articlepayloads.h"
#include "channelpayloads.h"
#include "payloadcodec.h"
#include "pexichat.pb.h"
#include "replyheader.h"
#include "storagepayloads.h"
#include "syncpayloads.h"
#include "votepayloads.h"

#include <QtTest>

#include <functional>

using namespace protobuf;

namespace {

// The message type appears only in the return type, so callers have to name it.
template <typename Message>
Message read(const QByteArray &text) {
	Message message;
	const auto parsed = parsePayloadText(text, message);
	// Parsing failure does not stop the test here; the message is returned as far as it was
	// filled, and the warning explains why the caller's next check fails.
	if (!parsed) {
		qWarning("payload did not parse");
	}
	return message;
}

// A reply header alone, as the server sends a refusal.
QByteArray refusal(quint32 code, const char *description) {
	MucVoteResponse reply; // any reply: the header is field 1 of all of them
	// mutable_result() creates the header on first use, so the reply has one even when the code is
	// 0, as the call with "fine" in errorReplies() needs.
	reply.mutable_result()->set_return_code(code);
	reply.mutable_result()->set_description(description);
	return serializeToBase64(reply);
}

// Code and description as a result function reports them onwards.
using ReplyReader = std::function<QPair<qint64, QString>(const QByteArray &)>;

// Reply is deduced from the parser's signature and disappears behind ReplyReader. That lets
// parsers with different return types share one test column.
template <typename Reply>
ReplyReader reader(Reply (*parse)(const QByteArray &)) {
	return [parse](const QByteArray &text) {
		const auto reply = parse(text);
		return qMakePair(replyCode(reply), replyDescription(reply));
	};
}

} // namespace

// Stands outside the anonymous namespace because the macro specializes a Qt template, which has to
// happen at global scope.
Q_DECLARE_METATYPE(ReplyReader)

class PayloadsTest : public QObject {
	Q_OBJECT

private slots:
	// Covers what counts as a request at all, then the mapping from slots to message fields.
	void syncRequests() {
		// Nothing is requested by default, and a request without any slot becomes an empty payload
		// instead of an empty message.
		SyncVersionCodes none;
		QCOMPARE(allSyncRequest(none), QByteArray());
		// Slot numbers past either end are refused with an empty payload. The 7 is a slot here,
		// not field 7, which belongs to the channels.
		QCOMPARE(oneSyncRequest(0, 7), QByteArray());
		QCOMPARE(oneSyncRequest(0, -1), QByteArray());
		QCOMPARE(oneSyncRequest(kSyncNotRequested, SyncSlotFriends), QByteArray());

		// A stored all-bits-set code is left out; 0 is a real request.
		SyncVersionCodes codes;
		// Starts from a request for every slot, then withdraws one and gives another a real
		// version, so that all three cases stand in one message.
		codes.codes.fill(0);
		codes[SyncSlotAssistant] = kSyncNotRequested;
		codes[SyncSlotRooms] = 12;
		const auto request = read<AllSyncRequest>(allSyncRequest(codes));
		QVERIFY(!request.has_pexi_gandor_sync());
		// The version is 0, which the getter would also return for a missing sub-request;
		// has_my_public_sync() makes the difference.
		QVERIFY(request.has_my_public_sync() && request.my_public_sync().versioncode() == 0);
		QCOMPARE(request.mucrooms_sync_request().versioncode(), quint64(12));
		QVERIFY(request.has_global_params_sync());

		// Pairs each slot with its field number. The fields are not consecutive, 6 is skipped, so
		// the number cannot be computed from the slot's position.
		const QList<QPair<int, int>> slotFields = {
			{ SyncSlotPublicProfile, 1 }, { SyncSlotPrivateSettings, 2 }, { SyncSlotAssistant, 3 },
			{ SyncSlotFriends, 4 }, { SyncSlotRooms, 5 }, { SyncSlotChannels, 7 }, { SyncSlotGlobalParams, 8 } };
		for (const auto &slotField : slotFields) {
			const auto bytes = QByteArray::fromBase64(oneSyncRequest(3, slotField.first));
			// One sub-request: its key, length 2, then versioncode 3.
			QCOMPARE(bytes.toHex(), QByteArray::fromHex("000208 03").replace(0, 1, QByteArray(1, char(slotField.second << 3 | 2))).toHex());
		}
	}

	void sessionRequests() {
		// An empty id still sends field 1 with length 0.
		QCOMPARE(chatSessionDeleteRequest(QString()), QByteArray("CgA="));
		// Both requests are just the session id in field 1, so the payload alone does not tell
		// them apart. Whoever sends one must keep track of which it is.
		QCOMPARE(chatSessionDeleteRequest("u1_u2"), chatSessionCleanUnreadRequest("u1_u2"));

		// Without numbers the request still names its session; the empty list simply writes
		// nothing.
		const auto noNumbers = read<ChatMessageDeleteRequest>(chatMessageDeleteRequest("u1_u2", {}));
		QVERIFY(noNumbers.has_sessionid());
		QCOMPARE(noNumbers.seqnos_size(), 0);

		// The list of sessions leaves no trace when empty. What remains are the two switches, 10
		// 01 for field 2 and 18 01 for field 3.
		const auto noSessions = QByteArray::fromBase64(changedMessageSyncRequest({}, true, true));
		QCOMPARE(noSessions.toHex(), QByteArray("10011801"));

		const auto status = read<ChatSessionMessageStatusGetRequest>(chatSessionMessageStatusGetRequest("s", 5, 9));
		QCOMPARE(status.firstmessageseqno(), quint64(5));
		QCOMPARE(status.lastmessageseqno(), quint64(9));

		// The same number given twice is sent twice; the builder does not remove duplicates.
		const auto top = read<GroupTopMessageConfirmRequest>(groupTopMessageConfirmRequest("s", { 4, 4 }));
		QCOMPARE(top.seqnos_size(), 2);
		const auto unconfirmed = read<GroupUnconfirmedTopMessageGetRequest>(
			groupUnconfirmedTopMessageGetRequest("s", 0, 20));
		// A sequence number of 0 is written, not treated as missing.
		QVERIFY(unconfirmed.has_messageseqno());
		QCOMPARE(unconfirmed.len(), qint64(20));
		const auto attention = read<GroupAttentionMessageGetRequest>(groupAttentionMessageGetRequest("s", 7, -1));
		// A negative length passes through unchanged, so its sign has to survive the builder and
		// the parser.
		QCOMPARE(attention.len(), qint64(-1));
		QCOMPARE(read<AddFriendRequest>(addFriendRequest("u7")).username(), std::string("u7"));
	}

	void profileAndRoomRequests() {
		// An empty text still sets its field: the server receives the empty string.
		const auto nickname = read<UserPublicSetRequest>(userPublicSetRequestNickname(QString()));
		QVERIFY(nickname.has_nickname() && nickname.nickname().empty());
		// Only the changed property is sent; the request does not name the user.
		QVERIFY(!nickname.has_username());

		const auto photo = read<UserPublicSetRequest>(userPublicSetRequestPhoto("orig", "thumb"));
		QCOMPARE(photo.photo_original_url(), std::string("orig"));
		QCOMPARE(photo.photo_thumb_url(), std::string("thumb"));

		// A switch set to false is still written.
		QCOMPARE(QByteArray::fromBase64(userPublicSetRequestShowPhoneSwitch(false)).toHex(), QByteArray("6800"));
		// Field 16 is the first that needs a two-byte key: 16 * 8 = 128 becomes 80 01, followed by
		// the value 01.
		QCOMPARE(QByteArray::fromBase64(userPublicSetRequestScreenshotPunish(true)).toHex(), QByteArray("800101"));
		QVERIFY(read<UserPublicSetRequest>(userPublicSetRequestShowPhoneSwitch(false)).has_show_phone_switch());
		QVERIFY(read<UserPublicSetRequest>(userPublicSetRequestScreenshotPunish(true)).screenshot_punish());
		QCOMPARE(read<UserPublicSetRequest>(userPublicSetRequestGroup("g")).group(), std::string("g"));
		QCOMPARE(read<UserPublicSetRequest>(userPublicSetRequestDuty("d")).duty(), std::string("d"));
		// The label is a JSON array carried as plain text, and its brackets and quotes arrive
		// untouched.
		QCOMPARE(read<UserPublicSetRequest>(userPublicSetRequestLabel("[\"x\"]")).label(), std::string("[\"x\"]"));
		QCOMPARE(read<UserPublicSetRequest>(userPublicSetRequestPexiId("id")).pexiid(), std::string("id"));

		// Every room builder: the room id and exactly one setting, at this message's own numbers.
		const QList<QPair<QByteArray, int>> rooms = {
			{ mucRoomSetPropertiesRequestSubject("r", "name"), 2 },
			{ mucRoomSetPropertiesRequestOnlyOwnerVoice("r", true), 6 },
			{ mucRoomSetPropertiesRequestOnlyAudio("r", true), 7 },
			{ mucRoomSetPropertiesRequestPexiId("r", "pid"), 8 },
			{ mucRoomSetPropertiesRequestScreenshotPunish("r", false), 10 },
			{ mucRoomSetPropertiesRequestMemberSendTopMessage("r", true), 12 },
			{ mucRoomSetPropertiesRequestAutoRequestAgree("r", true), 15 },
			{ mucRoomSetPropertiesRequestMemberHide("r", true), 17 },
		};
		// Looks at raw bytes instead of parsed fields, so the numbers in the list are checked
		// independently of the generated accessors.
		for (const auto &room : rooms) {
			const auto bytes = QByteArray::fromBase64(room.first);
			// Field 1 with length 1 and the letter r. These three bytes come first, so the key of
			// the setting is at index 3.
			QVERIFY(bytes.startsWith(QByteArray::fromHex("0a0172")));
			// The cast keeps a byte above 7f from turning negative. Reading one byte is enough for
			// fields 1 to 31: field 17 has key 136, written 88 01, and 88 shifted right by 3 is 17
			// again. From field 32 on this would give wrong numbers.
			const auto key = quint8(bytes.at(3)) >> 3;
			QCOMPARE(int(key), room.second);
		}
	}

	void storageRequests() {
		// The chat type goes on the wire for channels and bots only.
		for (const auto type : { GroupChat, SingleChat, UnstableChat }) {
			QVERIFY(!read<GetZurodazfsUploadTokenRequest>(getZurodazfsUploadTokenRequest("s", 1, type)).has_type());
		}
		QCOMPARE(int(read<GetZurodazfsUploadTokenRequest>(getZurodazfsUploadTokenRequest("s", 1, ChannelChat)).type()),
			int(ChannelChat));

		// Only a lowercase u followed by nothing but ASCII digits is a single chat, and the bare
		// "u" passes too. Everything else is a group, including the full-width digits in the last
		// entry, which a Unicode digit test would accept.
		const QList<QPair<QString, ChatType>> names = {
			{ "u123", SingleChat }, { "u", SingleChat }, { "u12_34", GroupChat }, { "U123", GroupChat },
			{ "u123x", GroupChat }, { "", GroupChat }, { "news", GroupChat }, { "u１２", GroupChat } };
		for (const auto &name : names) {
			const auto request = read<CapacityManagementGetRequest>(
				capacityManagementGetRequest(name.first, 0, 24, SortByTimeDesc));
			// Presence is part of the check because the getter of an absent type returns a default
			// that could happen to match.
			QVERIFY2(request.type() == name.second && request.has_type(), qPrintable(name.first));
			QVERIFY(!request.has_filter());
		}

		// With no message numbers, only the directory in field 1 remains.
		QCOMPARE(QByteArray::fromBase64(selvaMessageSetRequest(5, {})).toHex(), QByteArray("0805"));
		QVERIFY(read<PublicMucGetRequest>(publicMucGetRequest(0, 10, "x")).checkpublicswitch());
		const auto search = read<PublicMucGetRequest>(publicMucGetRequestForSearch(0, 10, "x"));
		// The search differs from the plain list by this switch alone, and it sends false
		// explicitly so that the server does not have to assume a default.
		QVERIFY(search.has_checkpublicswitch() && !search.checkpublicswitch());
		QCOMPARE(read<PublicUserGetRequest>(publicUserGetRequest(0, 10, "", false)).filter(), std::string());
		QCOMPARE(read<SelvaDirectoryCreateRequest>(selvaDirectoryCreateRequest("Docs", 0)).parentdirectoryid(), quint64(0));
		QCOMPARE(read<SelvaDirectoryModifyRequest>(selvaDirectoryModifyRequest(4, "New")).name(), std::string("New"));
		QCOMPARE(read<SelvaDirectoryDeleteRequest>(selvaDirectoryDeleteRequest(4)).directoryid(), quint64(4));
		QCOMPARE(read<SelvaMessageDirectoryQueryRequest>(selvaMessageDirectoryQueryRequest(4, 1, 2)).len(), quint64(2));
		QCOMPARE(read<GetZurodazfsCapacityRequest>(getZurodazfsCapacityRequest("u1_u1")).sessionid(), std::string("u1_u1"));

		// An undefined number never reaches the wire.
		QVERIFY(!read<GetUploadTokeRequest>(getUploadTokeRequest("p", 1, "u1", ChatType(9), 1)).has_type());
		// The cast makes a number the enum does not define. Sending it would be pointless, as a
		// proto2 reader files an unknown enum number under unknown fields and sees the field as
		// absent.
		QVERIFY(!read<CapacityManagementGetRequest>(capacityManagementGetRequest("u1", 0, 1, ResultSortType(5))).has_sorttype());
	}

	// The key-data reply may come without the data: optional, so the strict parse has nothing to say.
	void keyDataReply() {
		// Filled in two stages: first the header alone, then with the data, so that both forms of
		// the reply are read by the same function.
		OfVorinDataResponse reply;
		reply.mutable_result()->set_return_code(0);
		reply.mutable_result()->set_description("");
		const auto text = serializeToBase64(reply);
		OfVorinDataResponse back;
		// The strict form fails on missing required fields, so its success proves that the schema
		// treats the data as optional.
		QVERIFY(parsePayloadText(text, back, ParseForm::Strict));
		QVERIFY(!ofVorinDataResponseFrom(text).has_vorindata());

		reply.mutable_vorindata()->set_username("u1");
		reply.mutable_vorindata()->set_sn("sn");
		reply.mutable_vorindata()->set_passcode("digest");
		QCOMPARE(ofVorinDataResponseFrom(serializeToBase64(reply)).vorindata().sn(), std::string("sn"));
	}

	// A count of 0 stands for an empty payload, and an update time of 0 for a field that is not
	// written; articleConverters() derives its expectations from both.
	void articleConverters_data() {
		QTest::addColumn<QString>("json");
		QTest::addColumn<int>("count");
		QTest::addColumn<quint64>("updateTime");
		QTest::newRow("number") << QString("[{\"article_id\":\"a\",\"update_time\":300}]") << 1 << quint64(300);
		// The time may also arrive as a text of digits. This value needs more than 32 bits, so a
		// conversion through int would lose it.
		QTest::newRow("digits") << QString("[{\"article_id\":\"a\",\"update_time\":\"1700000000123\"}]") << 1 << quint64(1700000000123);
		QTest::newRow("zero") << QString("[{\"article_id\":\"a\",\"update_time\":0}]") << 1 << quint64(0);
		QTest::newRow("not a number") << QString("[{\"update_time\":true}]") << 1 << quint64(0);
		// An element of the wrong kind still yields an article with empty fields, so the count
		// keeps matching the array. An object in place of the array, as in the next row, yields
		// nothing.
		QTest::newRow("element not an object") << QString("[1]") << 1 << quint64(0);
		QTest::newRow("object at the top") << QString("{\"article_id\":\"a\"}") << 0 << quint64(0);
		QTest::newRow("not json") << QString("[{") << 0 << quint64(0);
		QTest::newRow("empty array") << QString("[]") << 0 << quint64(0);
	}

	void articleConverters() {
		QFETCH(QString, json);
		QFETCH(int, count);
		QFETCH(quint64, updateTime);
		const auto text = articles(json);
		// No articles means no text at all, not the encoding of an empty list. Reading that empty
		// text back gives a list of size 0.
		QCOMPARE(text.isEmpty(), count == 0);
		const auto list = articlesFrom(text);
		QCOMPARE(list.articles_size(), count);
		if (count) {
			const auto &article = list.articles(0);
			// A time of 0 is left out, whether it was given as 0, had the wrong type or was
			// missing.
			QCOMPARE(article.has_update_time(), updateTime != 0);
			QCOMPARE(article.update_time(), updateTime);
			// The text fields are written even if the JSON lacks their keys, so they are present
			// and empty.
			QVERIFY(article.has_channel_inner_id() && article.has_title() && article.has_digest());
			QVERIFY(article.has_title_img_key() && article.has_channel_name());
			QVERIFY(!article.has_allow_forwarding());
		}
	}

	void webShareConverter() {
		// The doubled backslashes leave the escapes to the JSON parser, which turns them into a
		// line break, a tab and a zero character.
		const auto share = pxWebShareFrom(pxWebShare(
			"{\"px_share_web_title\":\" \\n Title \\t\",\"px_share_app_name\":\"Cut\\u0000here\","
			"\"px_share_app_id\":7}"));
		QCOMPARE(share.title(), std::string("Title"));
		// The name ends at the zero character; what follows it is dropped.
		QCOMPARE(share.appname(), std::string("Cut"));
		QVERIFY(share.has_appid() && share.appid().empty()); // not a string
		QVERIFY(share.has_weburl() && share.weburl().empty());
		QVERIFY(share.IsInitialized());

		const auto nothing = pxWebShare("no json here");
		// Input that is not JSON still gives a complete message: fields 1 to 7, each with length
		// 0. Articles behave differently and return an empty payload in this case.
		QCOMPARE(QByteArray::fromBase64(nothing).toHex(), QByteArray("0a0012001a0022002a0032003a00"));
	}

	void voteAndReviewRequests() {
		const auto vote = read<MucVoteCreateRequest>(mucVoteCreateRequest("r", "s", { "a", "b", "c" }, 1, {}, ONESELF));
		QCOMPARE(vote.option_list_size(), 3);
		QCOMPARE(vote.attachment_list_size(), 0);
		QVERIFY(vote.has_visible_personnel());
		// Only a defined visibility is sent.
		QVERIFY(!read<MucVoteCreateRequest>(mucVoteCreateRequest("r", "s", {}, 1, {}, VisiblePersonnel(3))).has_visible_personnel());

		const auto bare = read<MucVoteRequest>(mucVoteRequest("r", 1, "u1", {}, QString()));
		// Only the voter's id "u1" remains in field 1. Without chosen options or a comment nothing
		// else is written. The partial serialization skips the check for required fields, so the
		// bytes show exactly what was set.
		QCOMPARE(QByteArray::fromStdString(bare.my_voted_result().SerializePartialAsString()).toHex(), QByteArray("0a027531"));

		// An attachment without an address is dropped, while one without a name is kept and called
		// "reviewfile". Of the two given here, only the second is left.
		const auto review = read<MucReviewCreateRequest>(mucReviewCreateRequest("r", "s",
			{ { "a", "" }, { "", "http://x" } }, ALL, { { "Zeta", "3" }, { "Alpha", "9" } }));
		QCOMPARE(review.attachment_list_size(), 1);
		QCOMPARE(review.attachment_list(0).attachment_name(), std::string("reviewfile"));
		// Item ids are the positions in the list, counted from 0, and the order is kept: "Zeta"
		// stays 0 and "Alpha" 1, with no sorting by name.
		QCOMPARE(review.muc_review_item_list(0).item_id(), quint64(0));
		QCOMPARE(review.muc_review_item_list(1).item_id(), quint64(1));
		// The text next to an item's name, "9" here, does not go into the current score, which a
		// new review does not have.
		QVERIFY(!review.muc_review_item_list(1).has_current_score());

		const auto answer = read<MucReviewRequest>(mucReviewRequest("r", 2, "u1", QString(), {}));
		// Unlike the comment of a vote, the feedback of a review is sent even when the string is
		// null.
		QVERIFY(answer.my_reviewed_result().has_feedback());

		const auto invite = read<McuInviteRequest>(mcuInviteRequest("c", "", {}, {}));
		QVERIFY(invite.has_callid() && invite.has_subject());
		// The caller passes no type; the invitation reads as a video conference all the same.
		QCOMPARE(int(invite.type()), int(VideoMcu));

		// The short requests differ only in message type and id. Each gets its own number, so a
		// mixed-up result would not pass unnoticed.
		QCOMPARE(read<MucVoteInfoListRequest>(mucVoteInfoListRequest("r")).mucroomname(), std::string("r"));
		QCOMPARE(read<MucVoteInfoQueryRequest>(mucVoteInfoQueryRequest("r", 3)).muc_vote_id(), quint64(3));
		QCOMPARE(read<MucVoteCloseRequest>(mucVoteCloseRequest("r", 4)).muc_vote_id(), quint64(4));
		QCOMPARE(read<MucVoteDeleteRequest>(mucVoteDeleteRequest("r", 5)).muc_vote_id(), quint64(5));
		QCOMPARE(read<MucReviewInfoListRequest>(mucReviewInfoListRequest("r")).mucroomname(), std::string("r"));
		QCOMPARE(read<MucReviewInfoQueryRequest>(mucReviewInfoQueryRequest("r", 6)).muc_review_id(), quint64(6));
		QCOMPARE(read<MucReviewCloseRequest>(mucReviewCloseRequest("r", 7)).muc_review_id(), quint64(7));
		QCOMPARE(read<MucReviewDeleteRequest>(mucReviewDeleteRequest("r", 8)).muc_review_id(), quint64(8));
	}

	// The stream error's reason is read for its text only; a missing reason is no obstacle.
	void endSessionInfo() {
		// Has to exist before the reader runs, because the message about the missing field is
		// written during parsing.
		ProtocFixture::CapturedLog log;
		// Field 2 with the five characters "other" and no field 1, as from a server that gives a
		// text but no reason.
		const auto info = endSessionInfoFrom(QByteArray::fromHex("1205 6f74686572").toBase64());
		QCOMPARE(info.description(), std::string("other"));
		QVERIFY(!info.has_sessionendreason());
		QVERIFY(log.contains("protobuf.EndSessionInfo is missing required fields: sessionendreason"));
		// Empty input gives an empty message, so the caller can ask for the description without
		// checking first.
		QCOMPARE(endSessionInfoFrom(QByteArray()).description(), std::string());

		SetSoftShield shield;
		shield.set_securityswitch("1");
		shield.set_username("u1");
		shield.set_sn("sn");
		shield.set_passcode("p");
		// The four fields set above are numbers 2 to 5, as the keys 12, 1a, 22 and 2a in the next
		// check show, and they are all the message requires.
		QVERIFY(shield.IsInitialized());
		QCOMPARE(serializeToBytes(shield), QByteArray::fromHex("120131 1a027531 2202736e 2a0170"));
	}

	void announcementBodies() {
		MucVoteMessageInfo vote;
		vote.set_muc_vote_id(3);
		vote.set_subject("Lunch?");
		vote.add_option_list("a");
		vote.set_max_user_option_count(1);
		const auto readVote = mucVoteMessageInfoFrom(serializeToBase64(vote));
		QCOMPARE(readVote.subject(), std::string("Lunch?"));
		// The visibility was not set above, and reading must leave it absent instead of filling in
		// a value.
		QVERIFY(!readVote.has_visible_personnel());

		MucReviewMessageInfo review;
		review.set_muc_review_id(4);
		review.set_subject("Q");
		QCOMPARE(mucReviewMessageInfoFrom(serializeToBase64(review)).muc_review_id(), quint64(4));
	}

	void channelBotAndKeyRequests() {
		// The three ways to query share one layout and differ in field 1: 0 for the inner id, 1
		// for true, 2 for false. Bots follow the same numbering as channels.
		QCOMPARE(QByteArray::fromBase64(channelQueryRequestByInnerId("ab")).toHex(), QByteArray("080012026162"));
		QCOMPARE(QByteArray::fromBase64(channelQueryRequest("ab", true)).toHex(), QByteArray("080112026162"));
		QCOMPARE(QByteArray::fromBase64(botQueryRequest("ab", false)).toHex(), QByteArray("080212026162"));
		QCOMPARE(QByteArray::fromBase64(botQueryRequest("ab", true)).toHex(), QByteArray("080112026162"));
		QCOMPARE(QByteArray::fromBase64(subscribeBotRequest("abc")).toHex(), QByteArray("0a03616263"));
		QCOMPARE(read<UnSubscribeBotRequest>(unSubscribeBotRequest("b")).inner_id(), std::string("b"));
		QCOMPARE(read<SubscribeChannelRequest>(subscribeChannelRequest("c")).inner_id(), std::string("c"));
		QCOMPARE(read<UnSubscribeChannelRequest>(unSubscribeChannelRequest("c")).inner_id(), std::string("c"));
		QCOMPARE(QByteArray::fromBase64(topArticleQueryRequest(61, 60)).toHex(), QByteArray("083d103c"));
		// With no known bots there is nothing to ask, so the payload stays empty, as with the sync
		// request without slots.
		QCOMPARE(allBotsInfoSyncRequest({}), QByteArray());
		QCOMPARE(read<MucroomE2EKeyBundleQueryRequest>(KeyBundle::mucroomE2EKeyBundleQueryRequest("r")).mucroom(),
			std::string("r"));

		// Any byte survives the envelope, zero bytes included.
		QByteArray all;
		// The counter is an int because a byte can never reach 256 and the loop would not end.
		for (int i = 0; i < 256; ++i) {
			all.append(char(i));
		}
		// The content is twice as long as the head, so exchanging the two cannot go unnoticed.
		const auto message = KeyBundle::e2eMessageFrom(KeyBundle::e2eMessage(E2E_GM, all, all + all));
		QCOMPARE(QByteArray::fromStdString(message.head()), all);
		QCOMPARE(QByteArray::fromStdString(message.messagecontent()), all + all);
		QVERIFY(message.has_type());

		// A head without its HMAC reads without complaint; the numbers come back in 32 bits.
		E2EMessageHead head;
		// Set to the largest unsigned 32-bit number; the check below narrows it to a signed one
		// and expects -1.
		head.set_otkindex(4294967295LL);
		head.set_ratchetcount(7);
		head.set_message_mf("mf");
		head.set_message_signature("sig");
		// Heads travel as raw bytes, so this uses serializeToBytes where other messages use the
		// text form.
		const auto readHead = KeyBundle::e2eMessageHeadFrom(serializeToBytes(head));
		QVERIFY(!readHead.has_message_hmac());
		QCOMPARE(qint32(readHead.otkindex()), -1);
		const auto full = KeyBundle::e2eMessageHeadFrom(KeyBundle::e2eMessageHead(1, 2, "m", QByteArray(), QByteArray()));
		// The builder writes empty byte arrays as fields of length 0. A built head is therefore
		// complete, unlike the one put together by hand above.
		QVERIFY(full.has_message_hmac() && full.IsInitialized());
	}

	// Encodings the protocol's documentation gives, byte for byte.
	void documentedEncodings_data() {
		QTest::addColumn<QByteArray>("payload");
		QTest::addColumn<QByteArray>("hex");
		// The hex is decoded while the table is filled, and fromHex skips the blanks, which only
		// group fields for the eye.
		const auto row = [](const char *name, const QByteArray &payload, const char *hex) {
			QTest::newRow(name) << payload << QByteArray::fromHex(hex);
		};
		row("nickname", userPublicSetRequestNickname("ab"), "1a026162");
		row("pexi id", userPublicSetRequestPexiId("ab"), "72026162");
		// Field 20 has key 20 * 8 + 2 = 162, written a2 01. Duty and label follow the same pattern
		// with fields 22 and 23.
		row("group", userPublicSetRequestGroup("ab"), "a201026162");
		row("duty", userPublicSetRequestDuty("ab"), "b201026162");
		row("label", userPublicSetRequestLabel("[\"a\"]"), "ba01055b2261225d");
		row("public users, group page", publicUserGetRequest(1, 200, "abc", true), "080110c8011a036162632001");

		// Messages that the client receives are filled by hand here, as there is no builder for
		// them.
		SubscribedMessage subscribed;
		subscribed.set_type(Subscribed);
		subscribed.set_subscriber("u1");
		subscribed.set_authorizer("u2");
		subscribed.set_authorizerfulljid("u2");
		subscribed.set_friendsversioncode(7);
		row("subscription push", serializeToBase64(subscribed), "080012027531 1a027532 22027532 3807");

		UserPublicSetResponse profileReply;
		profileReply.mutable_result()->set_return_code(0);
		profileReply.mutable_result()->set_description("");
		profileReply.set_versioncode(9);
		// The header is a nested message of four bytes, 08 00 for the code and 12 00 for the empty
		// description; both are written because both were set.
		row("profile reply", serializeToBase64(profileReply), "0a0408001200 1009");

		UserBasicGetRequest userSearch;
		userSearch.set_filter("u1");
		row("user search", serializeToBase64(userSearch), "0a027531");
		UsersBasicInfoQueryRequest users;
		users.add_username_list("u1");
		users.add_username_list("u2");
		row("users query", serializeToBase64(users), "0a027531 0a027532");

		row("channel search", channelQueryRequest("ab", false), "080212026162");
		row("bot subscription", subscribeBotRequest("abc"), "0a03616263");
		row("bot unsubscription", unSubscribeBotRequest("abc"), "0a03616263");
		row("bot search", botQueryRequest("abc", false), "080212 03616263");
		row("bots sync, one entry", allBotsInfoSyncRequest({
			QSharedPointer<BotVersionEntry>::create(BotVersionEntry{ 5, "abc" }) }), "0a07 0805 1203616263");

		BotMenuItem item;
		item.set_name("a");
		item.set_content("b");
		// Each row serializes the message at once, so the same item can be changed afterwards for
		// the next row. The order of these statements decides what each row contains.
		row("bot menu item, no type", serializeToBase64(item), "0a0161 1a0162");
		// The link type has number 0 and still appears as 10 00. An item of this type thus differs
		// from the one above, which has no type.
		item.set_type(BotMenuTypeURL);
		row("bot menu item, link", serializeToBase64(item), "0a0161 1000 1a0162");
		item.set_type(BotMenuTypeText);
		row("bot menu item, text", serializeToBase64(item), "0a0161 1001 1a0162");
		BotInfo bot;
		bot.set_versioncode(1);
		bot.set_inner_id("bot_a");
		bot.set_name("A");
		bot.set_create_time(2);
		bot.set_update_time(3);
		row("bot", serializeToBase64(bot), "0801 1205626f745f61 1a0141 4802 5003");
		*bot.add_menu() = item;
		// The menu holds a copy of the item in its last state, the text type. Although it was
		// added last, field 8 is written between the name and the creation time, since fields are
		// serialized in ascending order.
		row("bot with menu", serializeToBase64(bot), "0801 1205626f745f61 1a0141 42080a016110011a0162 4802 5003");

		row("article history, first page", channelArticleHistoryQueryRequest("ab", 1, 24), "0a0261621001 1818");
		row("top articles, first page", topArticleQueryRequest(1, 60), "0801103c");
		Article article;
		article.set_article_id("");
		article.set_channel_inner_id("");
		article.set_title("");
		article.set_digest("");
		article.set_title_img_key("");
		row("article", serializeToBase64(article), "0a00 1200 1a00 2200 2a00");
		Articles list;
		*list.add_articles() = article;
		// The list took its copy before the time and the flag below were set, so it contains the
		// short form: ten bytes, hence the length 0a.
		row("articles", serializeToBase64(list), "0a0a 0a00 1200 1a00 2200 2a00");
		article.set_update_time(300);
		article.set_allow_forwarding(false);
		// The forwarding flag is false and still written as 40 00. Field 6 holds 300 as ac 02.
		row("article, all fields", serializeToBase64(article), "0a00 1200 1a00 2200 2a00 30ac02 4000");
		// One key in the JSON is enough for a complete message; the other six fields follow with
		// length 0.
		row("web share, url only", pxWebShare("{\"px_share_web_url\":\"u\"}"),
			"0a0175 1200 1a00 2200 2a00 3200 3a00");

		ExternalApplication application;
		application.set_id(1);
		application.set_name("a");
		application.set_appurl("b");
		application.set_iconurl("c");
		application.set_priority(2);
		row("workspace application", serializeToBase64(application), "0801 120161 2a0162 320163 3802");
		application.set_externalapplicationplatform(DesktopPlatform);
		// Setting the platform adds 20 02 in the middle, between name and address, and changes
		// nothing else.
		row("desktop application", serializeToBase64(application), "0801 120161 2002 2a0162 320163 3802");
		ExternalApplicationsResponse workspace;
		workspace.mutable_result()->set_return_code(0);
		workspace.mutable_result()->set_description("");
		// The pointer refers to an entry owned by the reply, so it is filled in place and must not
		// be deleted.
		auto category = workspace.add_externalapptypewithapps();
		category->set_id(1);
		category->set_name("a");
		category->set_priority(0);
		// The category takes seven bytes: two for the id, three for the name and two for the
		// priority, which is sent although it is 0.
		row("workspace reply", serializeToBase64(workspace), "0a0408001200 1207 0801 120161 1800");

		// Each option index has its own key, 10 00 and 10 02, instead of one packed block. With
		// the four bytes of the voter's id that makes the length 08.
		row("vote answer", mucVoteRequest("g1", 300, "u1", { 0, 2 }, QString()),
			"0a026731 10ac02 1a08 0a027531 1000 1002");
		row("vote close", mucVoteCloseRequest("g1", 300), "0a026731 10ac02");
		row("vote delete", mucVoteDeleteRequest("g1", 300), "0a026731 10ac02");
		// The score is text, so "85" becomes the characters 38 35. The item takes 6 bytes; with
		// its own key and length, the id's 4 and the empty feedback's 2, the answer comes to 14,
		// or 0e.
		row("review answer", mucReviewRequest("g1", 300, "u1", QString(), { { 0, "85" } }),
			"0a026731 10ac02 1a0e 0a027531 1200 1a06 0800 22023835");
		row("review answer, no scores", mucReviewRequest("g1", 300, "u1", QString(), {}),
			"0a026731 10ac02 1a06 0a027531 1200");
		row("review close", mucReviewCloseRequest("g1", 300), "0a026731 10ac02");
		row("review delete", mucReviewDeleteRequest("g1", 300), "0a026731 10ac02");
		// The index stays unsigned and takes five varint bytes; as a negative number it would take
		// ten. The three empty arguments appear with length 0.
		row("end-to-end head", KeyBundle::e2eMessageHead(4294967295U, 0, {}, {}, {}).toBase64(),
			"08ffffffff0f 1000 1a00 2200 2a00");
	}

	// Separating the bytes with blanks makes the differing position easy to find in the failure
	// output.
	void documentedEncodings() {
		QFETCH(QByteArray, payload);
		QFETCH(QByteArray, hex);
		QCOMPARE(QByteArray::fromBase64(payload).toHex(' '), hex.toHex(' '));
	}

	// Every family reads a refusal and a reply without header the same way.
	void errorReplies_data() {
		// The column holds the erased ReplyReader, so every row goes through the same checks in
		// errorReplies().
		QTest::addColumn<ReplyReader>("readReply");
		QTest::newRow("sync") << reader(&allSyncResponseFrom);
		QTest::newRow("session page") << reader(&chatSessionMessageGetResponseFrom);
		QTest::newRow("changed sessions") << reader(&changedMessageSyncResponseFrom);
		QTest::newRow("room settings") << reader(&mucRoomSetPropertiesResponseFrom);
		QTest::newRow("profile") << reader(&userPublicSetResponseFrom);
		QTest::newRow("upload token") << reader(&getUploadToketResponseFrom);
		QTest::newRow("public rooms") << reader(&publicMucGetResponseFrom);
		QTest::newRow("cloud category") << reader(&selvaDirectoryCreateResponseFrom);
		QTest::newRow("department") << reader(&publicUserDepartmentResponseFrom);
		QTest::newRow("capacity") << reader(&getZurodazfsCapacityResponseFrom);
		QTest::newRow("file list") << reader(&capacityManagementGetResponseFrom);
		QTest::newRow("vote") << reader(&mucVoteCreateResponseFrom);
		QTest::newRow("review") << reader(&mucReviewDeleteResponseFrom);
		QTest::newRow("channel") << reader(&subscribeChannelResponseFrom);
		QTest::newRow("bot") << reader(&subscribeBotResponseFrom);
		QTest::newRow("articles") << reader(&topArticleQueryResponseFrom);
		QTest::newRow("workspace") << reader(&externalApplicationsResponseFrom);
		QTest::newRow("key bundle") << reader(&KeyBundle::mucroomE2EKeyBundleQueryResponseFrom);
	}

	void errorReplies() {
		QFETCH(ReplyReader, readReply);
		ProtocFixture::CapturedLog log; // the strict parsers name what a bare header lacks
		// The refusal is encoded as a vote reply but read as the row's own type. That works
		// because the header has the same number and layout in each of them.
		QCOMPARE(readReply(refusal(7, "denied")), qMakePair(qint64(7), QString("denied")));
		QCOMPARE(readReply(refusal(0, "fine")).first, qint64(0));
		// Empty input and unreadable input both end in the same code, so callers need one check
		// for a reply without header.
		QCOMPARE(readReply(QByteArray()).first, kReplyWithoutHeader);
		QCOMPARE(readReply("not a reply at all").first, kReplyWithoutHeader);
	}
};

QTEST_GUILESS_MAIN(PayloadsTest)
#include "tst_payloads.moc"
