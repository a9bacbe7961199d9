/*
 * Holds the payload builders and reply readers to protoc, byte for byte. In builders() each row
 * carries the text a builder produced, which is decoded and compared with what
 * ProtocFixture::encode makes of the fixture named by the row's tag. In readers() the path runs
 * the other way: the fixture is encoded, handed to a reader as payload text, checked field by
 * field, serialized again and compared with the bytes it came from. A row's tag therefore has to
 * equal its fixture's name. Two further tests cover messages that the tables do not fit.
 */
#include "protocfixture.h"

#include "articlepayloads.h"
#include "channelpayloads.h"
#include "payloadcodec.h"
#include "pexichat.pb.h"
#include "protocolenums.h"
#include "replyheader.h"
#include "storagepayloads.h"
#include "syncpayloads.h"
#include "votepayloads.h"

#include <QtTest>

#include <functional>

// Reads the payload text the way a result function does, checks what it relies on and hands back the
// message's bytes, which must equal protoc's.
using Reader = std::function<void(const QByteArray &text, QByteArray *reserialized)>;
// Lets a Reader be stored in a test data column, so that readers_data() can add it and readers()
// can fetch it.
Q_DECLARE_METATYPE(Reader)

namespace {

// Each reader calls this as its last step. A check that fails earlier returns from the reader
// first and leaves the output empty, which is why readers() looks for a failure before it
// compares.
template <typename Message>
void keep(const Message &message, QByteArray *reserialized) {
	*reserialized = protobuf::serializeToBytes(message);
}

// The size is passed explicitly because the key material contains zero bytes: "\x00\xff\x00" with
// size 3 gives three bytes, while a conversion that stops at the terminator would give none.
QByteArray bytes(const char *text, int size) {
	return QByteArray(text, size);
}

} // namespace

// Qt Test runs every private slot and pairs a slot with the one of the same name plus _data,
// calling it once per row. compareWithProtoc sits outside the slots so that it is not run as a
// test itself.
class GoldenTest : public QObject {
	Q_OBJECT

private:
	// The check macros return from the function they stand in, so a failure here ends only this
	// helper. The caller goes on with its next statement, and the test still counts as failed.
	void compareWithProtoc(const QString &type, const QString &fixture, const QByteArray &actual) {
		QString error;
		const auto expected = ProtocFixture::encode(type, fixture, &error);
		// Checked before the bytes, so that a fixture which cannot be encoded is reported as such
		// and not as a difference in the payload.
		QVERIFY2(error.isEmpty(), qPrintable(error));
		// Bytes are compared, not decoded text: two encodings that differ in field order decode to
		// the same values, yet only one equals protoc's. The decoded forms serve the failure
		// message alone.
		if (actual != expected) {
			// All four texts go into one arg() call, which fills the markers in a single pass.
			// Chained calls would take a percent sign and digit inside a decoded message for
			// another marker.
			const auto message = QString("\nours:\n%1\nprotoc's:\n%2\nours hex: %3\nprotoc's hex: %4")
				.arg(ProtocFixture::decode(type, actual), ProtocFixture::decode(type, expected),
					QString::fromLatin1(actual.toHex(' ')), QString::fromLatin1(expected.toHex(' ')));
			QFAIL(qPrintable(message));
		}
	}

private slots:
	// The builders run here, while the table is filled; builders() only sees their output. A new
	// row needs a fixture file under the same name.
	void builders_data() {
		using namespace protobuf;
		QTest::addColumn<QString>("type");
		QTest::addColumn<QByteArray>("payload");
		QTest::addColumn<QByteArray>("hex");
		// Leaving out hex means that protoc's output is the only reference for the row. Where it
		// is given, the bytes are also pinned in the source, independently of the fixture.
		const auto row = [](const char *fixture, const char *type, const QByteArray &payload,
				const char *hex = "") {
			QTest::newRow(fixture) << QString(type) << payload << QByteArray(hex);
		};

		// The codes must be filled with 0 by hand: a default-constructed SyncVersionCodes requests
		// nothing and gives an empty payload, while 0 is a real request for that slot.
		SyncVersionCodes zero;
		zero.codes.fill(0);
		row("all_sync_request_zero", "AllSyncRequest", allSyncRequest(zero));
		// This is 2^64 - 2, the largest code that still counts as a request; one more would set
		// all bits, the mark for a slot that is not requested. It also takes the longest varint,
		// ten bytes.
		row("one_sync_request_channels", "AllSyncRequest", oneSyncRequest(18446744073709551614ULL, SyncSlotChannels));

		// The negative last argument shows that the sign survives the conversion to the message's
		// field.
		row("chat_session_message_get_request", "ChatSessionMessageGetRequest",
			chatSessionMessageGetRequest("u100_u200", 41, -20));
		// The second entry has only zeros next to a filled first one. A field that one side writes
		// and the other leaves out changes the bytes, so the row pins how zero values are sent.
		row("changed_message_sync_request", "ChangedMessageSyncRequest", changedMessageSyncRequest({
			{ "u100_u200", 1, 300, 4 },
			{ "u100_u7_1500000000", 0, 0, 0 },
		}, true, true));
		// The repeated 7 pins the treatment of duplicates, since each entry of a repeated field
		// takes its own bytes.
		row("chat_message_delete_request", "ChatMessageDeleteRequest",
			chatMessageDeleteRequest("u100_u200", { 7, 7, 9 }));
		row("attention_message_management_request", "AttentionMessageManagementRequest",
			attentionMessageManagementRequest("u100_u7_1500000000", { 12, 15 }, true));

		// The order of the arguments is not the order on the wire. Key 3a is field 7 with the
		// thumbnail "t", key 42 is field 8 with the original "o", so the second argument comes out
		// first.
		row("user_public_set_photo", "UserPublicSetRequest", userPublicSetRequestPhoto("o", "t"),
			"3a01744201 6f");
		// Field 19 needs a two-byte key: 19 * 8 = 152 gives 98 01. The value 300 is 44 + 2 * 128,
		// hence ac 02.
		row("user_public_set_department", "UserPublicSetRequest", userPublicSetRequestDepartmentId(300),
			"9801ac02");
		// An empty repeated field writes no bytes at all, so this row pins what the builder sends
		// when there is no manager to name.
		row("room_managers_cleared", "MucRoomSetPropertiesRequest",
			mucRoomSetPropertiesRequestManagers("u100_1500000000", {}));
		// The order of entries is part of the bytes, so the unsorted names pin the order in which
		// managers are sent.
		row("room_managers_two", "MucRoomSetPropertiesRequest",
			mucRoomSetPropertiesRequestManagers("u100_1500000000", { "u2", "u1" }));
		row("room_member_send_top_message", "MucRoomSetPropertiesRequest",
			mucRoomSetPropertiesRequestMemberSendTopMessage("u100_1500000000", false));

		// The leading 0 still costs two bytes, 08 00, because the field is set explicitly. 200 is
		// 72 + 128 and becomes c8 01.
		row("public_user_get_request", "PublicUserGetRequest", publicUserGetRequest(0, 200, "abc", true),
			"080010c8011a0361626320 01");
		// The search form writes field 4 as 20 00: the public switch is present and false, not
		// left out. The empty filter likewise appears as 1a 00.
		row("public_muc_get_request_search", "PublicMucGetRequest", publicMucGetRequestForSearch(1, 1000, ""),
			"080110e8071a002000");
		row("ofvorin_data_request_for_qr", "OfVorinDataRequestForQR", ofVorinDataRequestForQR("abc"),
			"0a03616263");
		row("get_upload_toke_request", "GetUploadTokeRequest",
			getUploadTokeRequest("{\"scope\":\"bucket\"}", 43200, "bot_weather", BotChat, 1048576));
		// The chat type is not an argument; the builder derives it from the id. "u123" is a u
		// followed by digits and counts as SingleChat, while "u12_34" in the next row counts as
		// GroupChat.
		row("capacity_management_user", "CapacityManagementGetRequest",
			capacityManagementGetRequest("u123", 0, 24, SortBySizeDesc));
		row("capacity_management_group", "CapacityManagementGetRequest",
			capacityManagementGetRequest("u12_34", 24, 24, SortByTimeDesc));
		row("zurodazfs_upload_token_bot", "GetZurodazfsUploadTokenRequest",
			getZurodazfsUploadTokenRequest("u100_bot_weather", 5000, BotChat));
		// Unlike BotChat in the row above, GroupChat is not written to the request, so the two
		// rows cover both branches of the builder.
		row("zurodazfs_upload_token_group", "GetZurodazfsUploadTokenRequest",
			getZurodazfsUploadTokenRequest("u100_u7_1500000000", 5000, GroupChat));
		row("selva_message_set_request", "SelvaMessageSetRequest", selvaMessageSetRequest(77, { 3, 3, 10 }));
		row("public_user_department_request", "PublicUserDepartmentRequest", publicUserDepartmentRequest(12, 0, 50));
		row("message_management_get_request", "MessageManagementGetRequest",
			messageManagementGetRequest("u100_u200", File, 0, 24, QString()));

		// Answers refer to options by index, so the place of the empty option matters: if it is
		// kept, "Rice" is 2, and if it were dropped, "Rice" would be 1. The attachments cover a
		// complete entry, one without address and one without name.
		row("muc_vote_create_request", "MucVoteCreateRequest", mucVoteCreateRequest(
			"u100_1500000000", "Lunch?", { "Noodles", "", "Rice" }, 2,
			{ { "menu.pdf", "http://files/a" }, { "lost.txt", "" }, { "", "http://files/b" } },
			MUCOWNER_AND_ADMINISTRATOR));
		// The vote id is 2^32, the first number that does not fit in 32 bits; a narrowing anywhere
		// on the way would turn it into 0.
		row("muc_vote_request", "MucVoteRequest",
			mucVoteRequest("u100_1500000000", 4294967296ULL, "u100", { 0, 2 }, QString()));
		row("muc_review_create_request", "MucReviewCreateRequest", mucReviewCreateRequest(
			"u100_1500000000", "Quarter", { { "", "http://files/r" } }, ONESELF,
			{ { "Speed", "10" }, { "Care", "5" } }));
		row("muc_review_request", "MucReviewRequest",
			mucReviewRequest("u100_1500000000", 9, "u100", QString(), { { 0, "8" }, { 1, "5" } }));
		row("mcu_invite_request", "McuInviteRequest", mcuInviteRequest("call-1", "", { "u1", "u2" }, { "u2" }));

		// Field 1 tells the kind of query. False gives 2 here, true gives 1, and the query by
		// inner id gives 0.
		row("channel_query_request_sub", "ChannelQueryRequest", channelQueryRequest("abc", false),
			"080212 03616263");
		row("bot_query_request_inner_id", "BotQueryRequest", botQueryRequestByInnerId("bot_weather"));
		// The versions cover an ordinary number and both ends of the range: 0, and all 64 bits
		// set.
		row("all_bots_info_sync_request", "AllBotsInfoSyncRequest", allBotsInfoSyncRequest({
			QSharedPointer<BotVersionEntry>::create(BotVersionEntry{ 5, "bot_a" }),
			QSharedPointer<BotVersionEntry>::create(BotVersionEntry{ 0, "bot_b" }),
			QSharedPointer<BotVersionEntry>::create(BotVersionEntry{ ~quint64(0), "bot_c" }),
		}));
		row("channel_article_history_query_request", "ChannelArticleHistoryQueryRequest",
			channelArticleHistoryQueryRequest("ab", 25, 24), "0a0261621019 1818");
		row("external_applications_request", "ExternalApplicationsRequest", externalApplicationsRequest(), "0805");

		row("friend_e2e_key_bundle_query_request", "FriendE2EKeyBundleQueryRequest",
			KeyBundle::friendE2EKeyBundleQueryRequest("u200"));
		// e2eMessageHead returns raw bytes where the other builders return text, so the result is
		// encoded here to fit the column. quint32(-1) is 4294967295 and must go out as that
		// positive number, in five varint bytes.
		row("e2e_message_head", "E2EMessageHead", KeyBundle::e2eMessageHead(
			quint32(-1), 3, bytes("\x01\x00\x02", 3), QByteArray(), QByteArray()).toBase64());
		// The literal is split after \x00 because a hex escape takes every hex digit that follows:
		// "\x00b" would be the single byte 0b. The head is passed before the content.
		row("e2e_message", "E2EMessage",
			KeyBundle::e2eMessage(E2E_GM, bytes("\x00\xff\x00", 3), bytes("a\x00" "b", 3)));

		// The second article lacks most keys and has an update time of 0. The readers' row of the
		// same name shows what the shared fixture expects: no forwarding flag although the JSON
		// has one, no update time for 0, and a channel name that is present even when the key is
		// missing.
		row("articles", "Articles", articles(
			"[{\"article_id\":\"a1\",\"channel_inner_id\":\"news\",\"title\":\"Title\","
			"\"title_img_key\":\"img/1\",\"update_time\":1700000000,\"channel_name\":\"News\","
			"\"allow_forwarding\":true},"
			"{\"article_id\":\"a2\",\"update_time\":0}]"));
		// The title carries surrounding blanks and a line break, which the converter trims. The
		// readers' row "px_web_share" uses the same fixture and shows where the two image
		// addresses end up.
		row("px_web_share", "PXWebShare", pxWebShare(
			"{\"px_share_content_type\":\"webpage\",\"px_share_web_url\":\"http://example.org/x\","
			"\"px_share_web_title\":\"  A page\\n\",\"px_share_web_des\":\"line\","
			"\"px_share_app_icon\":\"http://example.org/icon.png\",\"px_share_app_id\":\"app7\","
			"\"px_share_app_name\":\"Reader\",\"px_share_web_thumb\":\"http://example.org/thumb.png\"}"));
	}

	// Works on the finished text from the table, first its form, then its content against protoc,
	// then the pinned bytes if the row has them.
	void builders() {
		QFETCH(QString, type);
		QFETCH(QByteArray, payload);
		QFETCH(QByteArray, hex);
		// fromBase64 skips characters outside the alphabet without complaint, so only encoding the
		// result again reveals stray ones.
		const auto wire = QByteArray::fromBase64(payload);
		QCOMPARE(wire.toBase64(), payload); // canonical text: padded, no line breaks
		compareWithProtoc(type, QTest::currentDataTag(), wire);
		if (!hex.isEmpty()) {
			// fromHex ignores the blanks that group the digits in the table. Both sides go back
			// through toHex so that a mismatch prints readably.
			QCOMPARE(wire.toHex(), QByteArray::fromHex(hex).toHex());
		}
	}

	// Readers are lambdas without a return value, because the check macros leave them with a plain
	// return. Each one asserts the fields its row is about; the comparison in readers() covers the
	// rest of the message.
	void readers_data() {
		using namespace protobuf;
		QTest::addColumn<QString>("type");
		QTest::addColumn<Reader>("reader");

		QTest::newRow("all_sync_response") << QString("AllSyncResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = allSyncResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			// Covers the nested messages too: it is false as soon as a required field is missing
			// at any depth.
			QVERIFY(reply.IsInitialized());

			const auto &own = reply.userpublicsyncresponse();
			QCOMPARE(own.username(), std::string("u100"));
			QCOMPARE(own.versioncode(), quint64(11));
			QCOMPARE(userGenderFrom(own.sex()), 1);
			QCOMPARE(userPlatformFrom(own.app_plt()), 0);
			// A getter returns false both for a stored false and for an absent field. Asking for
			// presence first proves that the server really sent the switch.
			QVERIFY(own.has_show_phone_switch() && !own.show_phone_switch());
			QVERIFY(!own.has_photo_original_url());
			QCOMPARE(own.sortnumber(), 2.5f);
			QCOMPARE(own.publickeybundle().onetimeprekeys_size(), 2);
			QCOMPARE(own.publickeybundle().onetimeprekeys(1).publickey(), std::string("\x05"));
			QCOMPARE(own.label(), std::string("[\"a\",\"b\"]"));

			const auto &settings = reply.userprivatesyncresponse();
			QCOMPARE(appLockSettingFrom(settings.applock()), 1);
			QCOMPARE(settings.with_properties().pushstatus(0).with_id(), std::string("u200@server"));
			QVERIFY(!settings.with_properties().pushstatus(0).value());
			QCOMPARE(settings.delwithproperties().delpushstatuswith_size(), 1);
			QVERIFY(!settings.has_sendrecvreadreceipts());

			QVERIFY(!reply.pexigandorsyncresponse().has_sex());
			QCOMPARE(reply.friendssyncresponse().deletefriends(0), std::string("u300"));

			const auto &rooms = reply.mucroomsyncresponse();
			QCOMPARE(rooms.versioncode(), quint64(15));
			const auto &room = rooms.addmucrooms(0);
			QCOMPARE(room.memberinfolist_size(), 2);
			QVERIFY(!room.memberinfolist(0).has_nickname());
			// The flag and a manager in the list come together here, and both must survive:
			// parsing does not let one cancel the other.
			QVERIFY(room.emptymucroommanagers());
			QCOMPARE(room.mucroommanagers_size(), 1);
			QCOMPARE(room.privatekeybundle().signedkey().privatekey(), std::string("\x04"));
			QVERIFY(room.has_memberhide() && !room.has_ispublic());
			const auto &update = rooms.updatemucrooms(0);
			// An update leaves out what did not change, so an absent subject has to stay
			// distinguishable from an empty one. The members arrive as names to add and names to
			// delete.
			QVERIFY(!update.has_subject());
			QCOMPARE(update.memberinfolist(0).addmucmembers(0).username(), std::string("u400"));
			QCOMPARE(update.memberinfolist(0).deletemucmembers(0), std::string("u200"));
			QCOMPARE(rooms.syncmucstrangers(0).group(), std::string("ops"));

			const auto &channel = reply.channelssyncresponse().addchannels(0);
			QVERIFY(!channel.has_title_img_key() && !channel.has_channel_id());
			QCOMPARE(channel.update_time(), quint64(200));
			QVERIFY(reply.globalparamssyncresponse().workspace().func_open());
			keep(reply, out);
		});
		QTest::newRow("chat_session_message_get_response") << QString("ChatSessionMessageGetResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = chatSessionMessageGetResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.msgs_size(), 2);
			// Enum values are cast to int on both sides so that QCOMPARE sees one type and prints
			// numbers.
			QCOMPARE(int(reply.msgs(0).status()), int(Readed));
			QVERIFY(reply.msgs(0).istop());
			QVERIFY(QByteArray::fromStdString(reply.msgs(0).content()).startsWith("<message id=\"m1\""));
			QCOMPARE(int(reply.msgs(1).status()), int(Deleted));
			keep(reply, out);
		});
		QTest::newRow("changed_message_sync_response") << QString("ChangedMessageSyncResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = changedMessageSyncResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.addedsessionlist(0).unreadcount(), quint32(3));
			QVERIFY(!reply.addedsessionlist(0).has_lasttopmessage());
			QCOMPARE(reply.updatedsessionlist(0).lastmessageseqno(), quint64(90));
			QCOMPARE(reply.deletedsessionlist(0).sessionid(), std::string("u100_u300"));
			QCOMPARE(reply.userstorageinfo().maxpubliccapacitybym(), quint64(4));
			keep(reply, out);
		});
		QTest::newRow("e2e_key_bundle_query_response") << QString("E2EKeyBundleQueryResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = KeyBundle::e2eKeyBundleQueryResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			const auto &bundle = reply.keybundle();
			QCOMPARE(bundle.identitykey().privatekey(), std::string("is"));
			QCOMPARE(bundle.onetimeprekeys_size(), 2);
			QCOMPARE(bundle.onetimeprekeys(1).privatekey(), std::string("s1"));
			// Peers keep a bundle as payload text; it must read back whole.
			const auto kept = serializeToBase64(bundle);
			// Protobuf messages have no comparison operator, so the two bundles are compared by
			// their serialized bytes.
			QCOMPARE(serializeToBytes(KeyBundle::e2eKeysPrivateBundleFrom(kept)), serializeToBytes(bundle));
			keep(reply, out);
		});
		QTest::newRow("friend_e2e_key_bundle_query_response_failed") << QString("FriendE2EKeyBundleQueryResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = KeyBundle::friendE2EKeyBundleQueryResponseFrom(text);
			QVERIFY(!replySucceeded(reply));
			QCOMPARE(replyCode(reply), qint64(404));
			QCOMPARE(replyDescription(reply), QString("no such user"));
			// A refusal carries the header alone. The missing bundle must not keep the code and
			// the description from being read.
			QVERIFY(!reply.has_keybundle());
			keep(reply, out);
		});
		QTest::newRow("channel_query_response") << QString("ChannelQueryResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = channelQueryResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.channels(0).channel_id(), std::string("news01"));
			QVERIFY(!reply.channels(0).has_description());
			keep(reply, out);
		});
		QTest::newRow("all_bots_info_sync_response") << QString("AllBotsInfoSyncResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = allBotsInfoSyncResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			const auto &bot = reply.addbots(0);
			QCOMPARE(bot.menu_size(), 3);
			QCOMPARE(botMenuItemJsonType(bot.menu(0)), 0);
			QCOMPARE(botMenuItemJsonType(bot.menu(1)), 1);
			QCOMPARE(botMenuItemJsonType(bot.menu(2)), 0);
			QVERIFY(bot.has_is_public() && !bot.is_public());
			QCOMPARE(reply.deletebots(0), std::string("bot_z"));
			keep(reply, out);
		});
		QTest::newRow("muc_vote_info_query_response") << QString("MucVoteInfoQueryResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = mucVoteInfoQueryResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			const auto &vote = reply.muc_vote_info();
			QVERIFY(isTaskClosed(vote.status()));
			QCOMPARE(int(vote.visible_personnel()), int(ONESELF)); // absent counts as ONESELF
			QCOMPARE(vote.result().option_count_size(), 2);
			QCOMPARE(vote.result().my_voted_result().option_index(0), quint32(1));
			QCOMPARE(vote.attachment_list(0).attachment_name(), std::string("menu.pdf"));
			keep(reply, out);
		});
		QTest::newRow("muc_review_info_list_response") << QString("MucReviewInfoListResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = mucReviewInfoListResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.muc_review_list_size(), 2);
			QVERIFY(!isTaskClosed(reply.muc_review_list(0).status()));
			QCOMPARE(int(reply.muc_review_list(0).visible_personnel()), int(ALL));
			QCOMPARE(reply.muc_review_list(0).muc_review_item_list(0).current_score(), std::string("7.5"));
			QVERIFY(isTaskClosed(reply.muc_review_list(1).status()));
			keep(reply, out);
		});
		QTest::newRow("muc_vote_response_refused") << QString("MucVoteResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = mucVoteResponseFrom(text);
			// Tells a refusal sent by the server from a reply without any header, for which
			// replyCode reports kReplyWithoutHeader.
			QVERIFY(reply.has_result());
			QVERIFY(!replySucceeded(reply));
			QCOMPARE(replyCode(reply), qint64(5));
			QCOMPARE(replyDescription(reply), QString("vote closed"));
			keep(reply, out);
		});
		QTest::newRow("selva_directory_query_response") << QString("SelvaDirectoryQueryResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = selvaDirectoryQueryResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.selvadirectory_size(), 2);
			// A top directory has no parent id. The getter alone would still return a number, so
			// presence has to be asked.
			QVERIFY(!reply.selvadirectory(0).has_parentdirectoryid());
			QCOMPARE(reply.selvadirectory(1).parentdirectoryid(), quint64(1));
			keep(reply, out);
		});
		QTest::newRow("public_user_department_response") << QString("PublicUserDepartmentResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = publicUserDepartmentResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.department(0).name(), std::string("Ops"));
			QCOMPARE(reply.totalcount(), quint64(1));
			QCOMPARE(reply.publicuserlist(0).duty(), std::string("Lead"));
			keep(reply, out);
		});
		QTest::newRow("get_zurodazfs_upload_token_response") << QString("GetZurodazfsUploadTokenResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = getZurodazfsUploadTokenResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			QCOMPARE(reply.chunksize(), quint64(4194304));
			QCOMPARE(reply.chunkfidlist_size(), 2);
			QVERIFY(!reply.has_publicurl());
			keep(reply, out);
		});
		QTest::newRow("end_session_info") << QString("EndSessionInfo") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto info = endSessionInfoFrom(text);
			QCOMPARE(int(info.sessionendreason()), int(KICK));
			QCOMPARE(info.description(), std::string("signed in elsewhere"));
			keep(info, out);
		});
		QTest::newRow("pushkit_message") << QString("PushkitMessage") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto push = partialFrom<PushkitMessage>(text);
			QCOMPARE(int(push.nolt_message_body().type()), int(VideoCall));
			QCOMPARE(push.nolt_message_body().caller(), std::string("u200"));
			keep(push, out);
		});
		QTest::newRow("external_applications_response") << QString("ExternalApplicationsResponse") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto reply = externalApplicationsResponseFrom(text);
			QVERIFY(replySucceeded(reply));
			const auto &category = reply.externalapptypewithapps(0);
			QVERIFY(isOfferedOnDesktop(category.externalapplications(0)));
			QVERIFY(!isOfferedOnDesktop(category.externalapplications(1)));
			keep(reply, out);
		});
		QTest::newRow("articles") << QString("Articles") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto list = articlesFrom(text);
			QCOMPARE(list.articles_size(), 2);
			QCOMPARE(list.articles(0).update_time(), quint64(1700000000));
			QVERIFY(!list.articles(0).has_allow_forwarding());
			QVERIFY(!list.articles(1).has_update_time());
			QVERIFY(list.articles(1).has_channel_name());
			keep(list, out);
		});
		QTest::newRow("px_web_share") << QString("PXWebShare") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto share = pxWebShareFrom(text);
			// The names do not line up: the app icon of the JSON arrives as weblogourl, and the
			// thumbnail of the page as appsmallicon.
			QCOMPARE(share.weblogourl(), std::string("http://example.org/icon.png"));
			QCOMPARE(share.appsmallicon(), std::string("http://example.org/thumb.png"));
			keep(share, out);
		});
		QTest::newRow("e2e_message") << QString("E2EMessage") << Reader([](const QByteArray &text, QByteArray *out) {
			const auto message = KeyBundle::e2eMessageFrom(text);
			QVERIFY(usesOwnE2EScheme(message));
			// The length is given so that the string does not end at its zero byte. Content and
			// head differ, so swapping them would show.
			QCOMPARE(message.messagecontent(), std::string("a\x00" "b", 3));
			QCOMPARE(message.head(), std::string("\x00\xff\x00", 3));
			keep(message, out);
		});
	}

	// Encodes the fixture with protoc, runs the row's reader on it as payload text and expects the
	// same bytes back. A field lost in parsing would be missing from the second serialization.
	void readers() {
		QFETCH(QString, type);
		QFETCH(Reader, reader);
		QString error;
		const auto golden = ProtocFixture::encode(type, QTest::currentDataTag(), &error);
		QVERIFY2(error.isEmpty(), qPrintable(error));
		QByteArray reserialized;
		reader(golden.toBase64(), &reserialized);
		// A failed check inside the reader returns only from the lambda. Without this stop, the
		// still empty output would be compared as well and add a misleading second failure.
		if (QTest::currentTestFailed()) {
			return;
		}
		compareWithProtoc(type, QTest::currentDataTag(), reserialized);
	}

	// A call invitation and the ready request carry the same three fields; an invitation as a peer
	// sends it passes the required-field check and reads back byte for byte.
	void callRequestsWithoutStatus_data() {
		QTest::addColumn<QString>("type");
		QTest::newRow("VoipInviteRequest") << QString("VoipInviteRequest");
		QTest::newRow("VoipReadyRequest") << QString("VoipReadyRequest");
	}

	void callRequestsWithoutStatus() {
		QFETCH(QString, type);
		// Field 1 is the four characters "u200", field 2 is 1 for a video call, field 3 the six
		// characters "call-7". The adjacent literals join into one string.
		const auto golden = QByteArray::fromHex("0a0475323030" "1001" "1a0663616c6c2d37");
		QString error;
		QCOMPARE(ProtocFixture::encode(type, "voip_call_request", &error).toHex(), golden.toHex());
		QVERIFY2(error.isEmpty(), qPrintable(error));

		// The message is taken by value, so each type starts from its own empty instance, which
		// the parser then fills.
		const auto check = [&](auto message) {
			QVERIFY(protobuf::parsePayloadBytes(golden, message, protobuf::ParseForm::Strict));
			QCOMPARE(message.peerjid(), std::string("u200"));
			QCOMPARE(int(message.type()), int(protobuf::VideoCall));
			QCOMPARE(message.voipsessionid(), std::string("call-7"));
			// The descriptor counts declared fields, not set ones. A field added to either message
			// in the schema fails here, even if no payload uses it yet.
			QCOMPARE(message.GetDescriptor()->field_count(), 3);
			QCOMPARE(protobuf::serializeToBytes(message).toHex(), golden.toHex());
		};
		if (type == "VoipInviteRequest") {
			check(protobuf::VoipInviteRequest());
		} else {
			check(protobuf::VoipReadyRequest());
		}
	}

	// The raw head is read back from bytes, not text.
	void e2eHeadFromRawBytes() {
		QString error;
		const auto golden = ProtocFixture::encode("E2EMessageHead", "e2e_message_head", &error);
		QVERIFY2(error.isEmpty(), qPrintable(error));
		// The encoded fixture goes in as it is, without the base64 step the other readers need.
		const auto head = protobuf::KeyBundle::e2eMessageHeadFrom(golden);
		// The field is wider than 32 bits and holds 4294967295; narrowing it to a signed 32-bit
		// number gives back the -1 the builder row started from.
		QCOMPARE(qint32(head.otkindex()), qint32(-1));
		QCOMPARE(head.ratchetcount(), qint64(3));
		// Present but empty: the builder sends the signature with length 0, and reading must not
		// turn that into an absent field.
		QVERIFY(head.has_message_signature() && head.message_signature().empty());
		QCOMPARE(head.message_mf(), std::string("\x01\x00\x02", 3));
	}
};

// Provides a main() with a core application only, so the test runs without a display. The moc
// output is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(GoldenTest)
#include "tst_golden.moc"
