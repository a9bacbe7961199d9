#include "protocfixture.h"

#include "payloadcodec.h"
#include "pexichat.pb.h"
#include "protocolenums.h"
#include "replyheader.h"

#include <QRandomGenerator>
#include <QVector>
#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <atomic>
#include <thread>

using namespace protobuf;

namespace {

QByteArray hex(const char *digits) {
	return QByteArray::fromHex(digits);
}

// A sync reply with a bit of everything: nested messages, lists, bytes and every scalar kind.
AllSyncResponse sampleReply() {
	AllSyncResponse reply;
	reply.mutable_result()->set_return_code(0);
	reply.mutable_result()->set_description("");
	auto own = reply.mutable_userpublicsyncresponse();
	own->set_username("u100");
	own->set_versioncode(7);
	own->set_sex(Female);
	own->set_sortnumber(0.5f);
	own->mutable_publickeybundle()->mutable_identitykey()->set_publickey(std::string("\x00\x01", 2));
	auto rooms = reply.mutable_mucroomsyncresponse();
	rooms->set_versioncode(9);
	auto room = rooms->add_addmucrooms();
	room->set_mucroommname("u100_1");
	room->set_versioncode(1);
	room->set_subject("Ünïcode ✓");
	room->set_owner("u100");
	room->add_memberinfolist()->set_username("u100");
	reply.mutable_channelssyncresponse()->set_versioncode(3);
	return reply;
}

} // namespace

class CodecTest : public QObject {
	Q_OBJECT

private slots:
	// Nor does it register libprotobuf's own descriptor.proto (linked as the client is,
	// pexi_lazy_protobuf_runtime): the generated pool does when it is first asked for, and finds
	// its types by name then. First: no other test has read a descriptor yet.
	void runtimeRegisteredOnFirstUse() {
		QVERIFY(!descriptor_table_google_2fprotobuf_2fdescriptor_2eproto.is_initialized);
		const auto pool = google::protobuf::DescriptorPool::generated_pool();
		QVERIFY(descriptor_table_google_2fprotobuf_2fdescriptor_2eproto.is_initialized);
		QCOMPARE(pool->FindMessageTypeByName("google.protobuf.FileDescriptorProto"),
			google::protobuf::FileDescriptorProto::descriptor());
		QVERIFY(pool->FindFileByName("google/protobuf/descriptor.proto"));
	}

	// Loading the program registers nothing of the schema; the first descriptor read registers the
	// whole file with the generated pool, which then finds every type by name. First: no other
	// test has read a descriptor yet.
	void schemaRegisteredOnFirstUse() {
		const auto pool = google::protobuf::DescriptorPool::generated_pool();
		QVERIFY(!pool->FindFileByName("pexichat.proto"));
		QVERIFY(!pool->FindMessageTypeByName("protobuf.AllSyncResponse"));
		const auto file = AllSyncResponse::descriptor()->file();
		QCOMPARE(pool->FindFileByName("pexichat.proto"), file);
		QCOMPARE(pool->FindMessageTypeByName("protobuf.OpBaseResult"), OpBaseResult::descriptor());
		QVERIFY(pool->FindMessageTypeByName("protobuf.E2EMessage"));
		QVERIFY(pool->FindEnumTypeByName("protobuf.VisiblePersonnel"));
	}

	// What the codec logs of a message that lacks required fields reads its descriptor.
	void incompleteMessageNamed() {
		OpBaseResult incomplete;
		incomplete.set_return_code(1);
		QVERIFY(!incomplete.IsInitialized());
		QCOMPARE(QString::fromStdString(incomplete.GetTypeName()), QStringLiteral("protobuf.OpBaseResult"));
		QCOMPARE(QString::fromStdString(incomplete.InitializationErrorString()), QStringLiteral("description"));
	}

	// The text is the standard base64 of the wire bytes and reads back to the same message.
	void roundTrip() {
		const auto reply = sampleReply();
		const auto text = serializeToBase64(reply);
		QVERIFY(!text.isEmpty());
		QCOMPARE(text, serializeToBytes(reply).toBase64());
		QVERIFY(!text.contains('\n') && !text.contains('-') && !text.contains('_'));
		QCOMPARE(text.size() % 4, 0);

		AllSyncResponse back;
		QVERIFY(parsePayloadText(text, back));
		QCOMPARE(serializeToBytes(back), serializeToBytes(reply));
		QCOMPARE(back.mucroomsyncresponse().addmucrooms(0).subject(), std::string("Ünïcode ✓"));
	}

	// Every length of the wire bytes (each padding, every byte value) gives Qt's standard base64:
	// each up to three steps of every processor's wide path (12 bytes with SSSE3, 48 with NEON) and
	// what is left after them, and around the edges of the stream's blocks.
	void textIsPlainBase64_data() {
		QTest::addColumn<int>("length");
		for (int length = 0; length != 160; ++length) {
			QTest::newRow(qPrintable(QString::number(length))) << length;
		}
		for (const int length : { 1000, 16379, 16380, 16381, 16382, 32768, 70000 }) {
			QTest::newRow(qPrintable(QString::number(length))) << length;
		}
	}
	void textIsPlainBase64() {
		QFETCH(int, length);
		std::string key(size_t(length), '\0');
		for (int i = 0; i != length; ++i) {
			key[size_t(i)] = char((i * 37 + i / 256) & 0xff);
		}
		E2EIDKeyPublic message;
		message.set_publickey(key);
		const auto bytes = serializeToBytes(message);
		QCOMPARE(serializeToBase64(message), bytes.toBase64());
		QCOMPARE(serializeToBase64(message).size(), (bytes.size() + 2) / 3 * 4);
	}

	// Every way gives the text above, so a build that fell back to the portable one would pass it:
	// arm64 encodes with NEON, which every arm64 processor has.
	void encodeTakesTheProcessorsWay() {
#if defined(__aarch64__)
		QCOMPARE(QByteArray(base64EncodePath()), QByteArray("neon"));
#else
		QSKIP("asked of the arm64 build");
#endif
	}

	// The codec keeps no state: replies are read on the GUI thread and on worker threads at once.
	void concurrentUse() {
		const auto expected = serializeToBase64(sampleReply());
		std::atomic<int> mismatches{ 0 };
		std::vector<std::thread> threads;
		for (int t = 0; t != 4; ++t) {
			threads.emplace_back([&] {
				for (int i = 0; i != 200; ++i) {
					const auto reply = partialFrom<AllSyncResponse>(expected);
					if (serializeToBase64(reply) != expected) {
						++mismatches;
					}
				}
			});
		}
		for (auto &thread : threads) {
			thread.join();
		}
		QCOMPARE(mismatches.load(), 0);
	}

	void emptyMessageIsEmptyText() {
		QCOMPARE(serializeToBase64(AllSyncRequest()), QByteArray());
		QCOMPARE(serializeToBytes(OpBaseResult()), QByteArray());
	}

	// Characters outside the alphabet are skipped wherever they stand.
	void lenientDecoding_data() {
		QTest::addColumn<QByteArray>("text");
		const auto text = serializeToBase64(sampleReply());
		QVERIFY(text.endsWith('='));
		auto unpadded = text;
		while (unpadded.endsWith('=')) {
			unpadded.chop(1);
		}
		auto broken = text;
		for (int i = 60; i < broken.size(); i += 61) {
			broken.insert(i, i % 2 ? "\r\n" : " \t");
		}
		auto stray = text;
		stray.insert(10, '-').insert(20, '_').insert(0, "==");
		QTest::newRow("as sent") << text;
		QTest::newRow("padding removed") << unpadded;
		QTest::newRow("line breaks and spaces") << broken;
		QTest::newRow("stray - _ =") << stray;
	}

	void lenientDecoding() {
		QFETCH(QByteArray, text);
		const auto back = partialFrom<AllSyncResponse>(text);
		QCOMPARE(serializeToBytes(back), serializeToBytes(sampleReply()));
		// The same from the characters, as a received element's tree holds them.
		QCOMPARE(decodePayloadText(QString::fromLatin1(text)), serializeToBytes(sampleReply()));
	}

	// Whatever characters stand in it, beyond Latin-1 too, a text decodes from its characters to
	// the bytes its Latin-1 form decodes to.
	void decodedFromTheCharactersAsFromBytes() {
		const auto pool = QString::fromUtf8("ABYZabyz0189+/=-_ \r\n\t!.\xc3\xa9\xe2\x82\xac\xe4\xb8\xad");
		QRandomGenerator random(105);
		for (auto round = 0; round != 2000; ++round) {
			QString text;
			const auto length = int(random.bounded(48));
			for (auto i = 0; i != length; ++i) {
				text += pool.at(int(random.bounded(pool.size())));
			}
			QCOMPARE(decodePayloadText(text), QByteArray::fromBase64(text.toLatin1()));
		}
		QCOMPARE(decodePayloadText(QString()), QByteArray());
	}

	// Nothing a peer sends can crash the parser; the caller sees a missing header or a failed parse.
	void malformedInput_data() {
		QTest::addColumn<QByteArray>("text");
		QTest::addColumn<bool>("parses");
		QTest::addColumn<bool>("hasResult");
		const auto whole = serializeToBytes(sampleReply());
		QTest::newRow("empty") << QByteArray() << true << false;
		QTest::newRow("not base64 at all") << QByteArray("!!!! ****") << true << false;
		QTest::newRow("truncated inside a room") << whole.left(whole.size() - 20).toBase64() << false << true;
		QTest::newRow("truncated inside the header") << whole.left(3).toBase64() << false << true;
		QTest::newRow("bad length") << hex("0aff").toBase64() << false << true;
		QTest::newRow("overlong varint") << hex("08ffffffffffffffffffff01").toBase64() << false << false;
		// A request's text read as a reply: field 1 has the wrong wire type and stays unknown.
		QTest::newRow("text of another message") << hex("0805").toBase64() << true << false;
	}

	void malformedInput() {
		QFETCH(QByteArray, text);
		QFETCH(bool, parses);
		QFETCH(bool, hasResult);
		AllSyncResponse reply;
		{
			ProtocFixture::CapturedLog log;
			QCOMPARE(parsePayloadText(text, reply), parses);
			// A payload that cannot be read is named on the log, its content is not.
			QCOMPARE(log.contains("protobuf.AllSyncResponse payload of"), !parses);
			QCOMPARE(log.lines().size(), parses ? 0 : 1);
		}
		QCOMPARE(reply.has_result(), hasResult);
		// A header cut before its code must not read as success.
		if (!reply.result().has_return_code()) {
			QVERIFY(!replySucceeded(reply));
			QCOMPARE(replyCode(reply), kReplyWithoutHeader);
		}
	}

	void randomBytesNeverCrash() {
		auto random = QRandomGenerator(20240611);
		const auto whole = serializeToBytes(sampleReply());
		google::protobuf::LogSilencer quiet; // mangled strings are logged as invalid UTF-8
		ProtocFixture::CapturedLog log;
		for (int i = 0; i < 3000; ++i) {
			auto bytes = whole;
			// Flip a few bytes of a real reply, and cut it somewhere.
			for (int j = 0; j < 3; ++j) {
				bytes[random.bounded(bytes.size())] = char(random.bounded(256));
			}
			bytes.truncate(random.bounded(bytes.size() + 1));
			AllSyncResponse reply;
			parsePayloadBytes(bytes, reply);
			serializeToBytes(reply); // whatever was read can be written again
		}
	}

	// The strict form differs only in reporting a message that misses required fields.
	void strictParse() {
		const auto text = hex("0800").toBase64(); // OpBaseResult with return_code 0 only
		OpBaseResult partial;
		QVERIFY(parsePayloadText(text, partial, ParseForm::Partial));
		OpBaseResult strict;
		{
			ProtocFixture::CapturedLog log;
			QVERIFY(!parsePayloadText(text, strict, ParseForm::Strict));
			QVERIFY(log.contains("protobuf.OpBaseResult is missing required fields: description"));
		}
		for (const auto *message : { &partial, &strict }) {
			QVERIFY(message->has_return_code());
			QVERIFY(!message->has_description());
		}
		QVERIFY(parsePayloadText(hex("08001200").toBase64(), strict, ParseForm::Strict));
	}

	void replyHeader() {
		const auto header = [](int code, const char *text) {
			MucVoteResponse reply;
			reply.mutable_result()->set_return_code(quint32(code));
			reply.mutable_result()->set_description(text);
			return reply;
		};
		const auto ok = header(0, "fine");
		QVERIFY(replySucceeded(ok));
		QCOMPARE(replyCode(ok), qint64(0));
		const auto refused = header(1, "no");
		QVERIFY(!replySucceeded(refused));
		QCOMPARE(replyCode(refused), qint64(1));
		QCOMPARE(replyDescription(refused), QString("no"));
		const auto big = header(-1, "");
		QCOMPARE(replyCode(big), qint64(4294967295LL)); // the server's code, never mistaken for -1

		// Without a header the getter still reads code 0: only has_result() tells.
		MucVoteResponse missing;
		QCOMPARE(missing.result().return_code(), quint32(0));
		QVERIFY(!replySucceeded(missing));
		QCOMPARE(replyCode(missing), kReplyWithoutHeader);

		MucVoteResponse broken;
		broken.mutable_result()->set_description(std::string("\xc3\x28", 2));
		QCOMPARE(replyDescription(broken), QString(QChar(QChar::ReplacementCharacter)) + "(");
	}

	void headerBytes() {
		OpBaseResult header;
		QVERIFY(!header.IsInitialized());
		QCOMPARE(serializeToBytes(header), QByteArray());
		header.set_return_code(0);
		header.set_description("");
		QVERIFY(header.IsInitialized());
		QCOMPARE(serializeToBytes(header), hex("08001200"));
		AllSyncResponse reply;
		*reply.mutable_result() = header;
		QCOMPARE(serializeToBytes(reply), hex("0a0408001200"));
	}

	// Presence decides what is written, not the value.
	void accessorRules() {
		OpBaseResult header;
		header.set_description("");
		QVERIFY(header.has_description());
		QCOMPARE(serializeToBytes(header), hex("1200"));

		AllSyncResponse reply;
		QVERIFY(!reply.has_userpublicsyncresponse());
		QVERIFY(reply.userpublicsyncresponse().username().empty()); // the default instance, nothing created
		QVERIFY(!reply.has_userpublicsyncresponse());
		reply.mutable_userpublicsyncresponse();
		QCOMPARE(serializeToBytes(reply), hex("1200"));
		reply.mutable_globalparamssyncresponse()->set_versioncode(1);
		reply.set_allocated_globalparamssyncresponse(nullptr);
		QVERIFY(!reply.has_globalparamssyncresponse());

		StrangerInfo info;
		info.set_sortnumber(0.0f);
		QCOMPARE(serializeToBytes(info), hex("650000 0000"));

		MucRoomSetPropertiesRequest request;
		for (const char *manager : { "u3", "u1", "u2" }) {
			request.add_mucroommanagers(manager);
		}
		QCOMPARE(request.mucroommanagers_size(), 3);
		QCOMPARE(request.mucroommanagers(2), std::string("u2"));
	}

	// What the peer sent but the client does not know travels on unchanged, after the known fields.
	void unknownDataSurvives() {
		// StrangerInfo: username "u1", nickname "n", sex 7 (undefined), field 99 (unknown).
		const auto wire = hex("0a0275311201 6e1807 98060 1");
		StrangerInfo info;
		QVERIFY(parsePayloadBytes(wire, info));
		QVERIFY(!info.has_sex());
		QCOMPARE(int(info.sex()), int(Male));
		QCOMPARE(serializeToBytes(info), wire);
		info.set_duty("d");
		QCOMPARE(serializeToBytes(info), hex("0a02753112016e72016418079806 01"));
	}

	// A section that misses a required field still reads through the partial parse of the sync reply.
	void incompleteSections() {
		// result {0, ""}, globalParamsSyncResponse {versioncode 1, auto_add_friend as varint 2, workspace {name "w"}}
		const auto text = hex("0a0408001200 4a09 0801 1002 3203 120177").toBase64();
		const auto reply = partialFrom<AllSyncResponse>(text);
		const auto &params = reply.globalparamssyncresponse();
		QVERIFY(params.auto_add_friend());
		QVERIFY(params.has_workspace() && !params.workspace().func_open());
		QCOMPARE(params.workspace().name(), std::string("w"));
		QVERIFY(!params.workspace().IsInitialized());
		QVERIFY(!params.IsInitialized());
		QVERIFY(!reply.IsInitialized());
		QVERIFY(replySucceeded(reply));
	}

	void packedNumbersAccepted() {
		// sessionId "s", seqNos packed [1, 300] and one more unpacked 2.
		ChatMessageDeleteRequest request;
		QVERIFY(parsePayloadBytes(hex("0a01731203 01ac02 1002"), request));
		QCOMPARE(request.seqnos_size(), 3);
		QCOMPARE(request.seqnos(1), quint64(300));
		QCOMPARE(serializeToBytes(request), hex("0a0173 1001 10ac02 1002")); // written unpacked
	}

	void invalidUtf8IsKept() {
		const auto wire = hex("0801 1202c328");
		OpBaseResult header;
		QVERIFY(parsePayloadBytes(wire, header));
		QCOMPARE(header.description(), std::string("\xc3\x28", 2));
		QCOMPARE(serializeToBytes(header), wire);
	}

	void mergeAndCopy() {
		ChatMessageDeleteRequest source;
		source.add_seqnos(1);
		source.add_seqnos(2);
		ChatMessageDeleteRequest target;
		target.add_seqnos(9);
		target.MergeFrom(source);
		QCOMPARE(target.seqnos_size(), 3);
		const auto before = serializeToBytes(target);
		target.CopyFrom(target);
		QCOMPARE(serializeToBytes(target), before);
	}

	// The file as the runtime sees it: the order of its messages and enums, and the reply convention.
	void schemaShape() {
		const auto file = OpBaseResult::descriptor()->file();
		QCOMPARE(file->name(), std::string("pexichat.proto"));
		QCOMPARE(file->message_type_count(), 224);
		QCOMPARE(file->enum_type_count(), 20);
		QCOMPARE(file->message_type(0)->name(), std::string("OpBaseResult"));
		QCOMPARE(file->message_type(28)->name(), std::string("AllSyncResponse"));
		QCOMPARE(file->message_type(223)->name(), std::string("E2EMessage"));
		QCOMPARE(file->enum_type(0)->name(), std::string("Sex"));
		QCOMPARE(file->enum_type(19)->name(), std::string("VisiblePersonnel"));

		int withHeader = 0;
		for (int i = 0; i != file->message_type_count(); ++i) {
			const auto message = file->message_type(i);
			for (int j = 0; j != message->field_count(); ++j) {
				const auto field = message->field(j);
				if (field->message_type() != OpBaseResult::descriptor()) {
					continue;
				}
				++withHeader;
				QCOMPARE(field->number(), 1);
				QCOMPARE(field->name(), std::string("result"));
				QVERIFY(field->is_required());
				QVERIFY2(QString::fromStdString(message->name()).endsWith("Response"), message->name().c_str());
			}
		}
		QCOMPARE(withHeader, 70);
	}

	void enumValidity_data() {
		QTest::addColumn<void *>("isValid");
		QTest::addColumn<int>("count");
		const auto row = [](const char *name, bool (*test)(int), int count) {
			QTest::newRow(name) << reinterpret_cast<void *>(test) << count;
		};
		row("Sex", Sex_IsValid, 2);
		row("AppPlt", AppPlt_IsValid, 6);
		row("AppLockType", AppLockType_IsValid, 4);
		row("SubscribeType", SubscribeType_IsValid, 2);
		row("ChannelQueryRequestType", ChannelQueryRequestType_IsValid, 3);
		row("BotMenuType", BotMenuType_IsValid, 2);
		row("BotQueryRequestType", BotQueryRequestType_IsValid, 3);
		row("MessageContentType", MessageContentType_IsValid, 11);
		row("MessageStatus", MessageStatus_IsValid, 10);
		row("ChatType", ChatType_IsValid, 5);
		row("ControlMessageType", ControlMessageType_IsValid, 4);
		row("TaskStatus", TaskStatus_IsValid, 2);
		row("SessionEndReason", SessionEndReason_IsValid, 4);
		row("ResultSortType", ResultSortType_IsValid, 2);
		row("VoIPType", VoIPType_IsValid, 2);
		row("VoipReadyStatus", VoipReadyStatus_IsValid, 2);
		row("McuType", McuType_IsValid, 2);
		row("ExternalApplicationPlatform", ExternalApplicationPlatform_IsValid, 3);
		row("E2EType", E2EType_IsValid, 2);
		row("VisiblePersonnel", VisiblePersonnel_IsValid, 3);
	}

	void enumValidity() {
		QFETCH(void *, isValid);
		QFETCH(int, count);
		const auto test = reinterpret_cast<bool (*)(int)>(isValid);
		QVERIFY(!test(-1));
		QVERIFY(test(0));
		QVERIFY(test(count - 1));
		QVERIFY(!test(count));
	}

	// Protocol numbers are carried over by meaning into the client's own numbering.
	void enumMeanings() {
		QCOMPARE(userGenderFrom(Male), 0);
		QCOMPARE(userGenderFrom(Female), 1);
		const QList<QPair<AppPlt, int>> platforms = {
			{ Android, 1 }, { iOS, 0 }, { WP, 2 }, { Windows, 3 }, { OSX, 4 }, { Linux, 5 } };
		for (const auto &platform : platforms) {
			QCOMPARE(userPlatformFrom(platform.first), platform.second);
		}
		const QList<QPair<AppLockType, int>> locks = {
			{ HESPER_LOCK, 2 }, { PATTERN_LOCK, 3 }, { TOUCH_ID_LOCK, 1 }, { CLOSE_LOCK, 0 } };
		for (const auto &lock : locks) {
			QCOMPARE(appLockSettingFrom(lock.first), lock.second);
		}
		QVERIFY(!isTaskClosed(Running));
		QVERIFY(isTaskClosed(Closed));

		E2EMessage message;
		QVERIFY(usesOwnE2EScheme(message));
		message.set_type(E2E_OPENSSL);
		QVERIFY(!usesOwnE2EScheme(message));
		message.set_type(E2E_GM);
		QVERIFY(usesOwnE2EScheme(message));

		ExternalApplication application;
		QVERIFY(isOfferedOnDesktop(application));
		application.set_externalapplicationplatform(DesktopPlatform);
		QVERIFY(isOfferedOnDesktop(application));
		application.set_externalapplicationplatform(MobilePlatform);
		QVERIFY(!isOfferedOnDesktop(application));
	}
};

QTEST_GUILESS_MAIN(CodecTest)
#include "tst_codec.moc"
