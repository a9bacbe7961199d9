// Payload text from the server's replies and pushes, and the JSON other programs share: read by the
// payload functions and by the helpers that interpret what they hold.
#include "fuzzsupport.h"

#include "articlepayloads.h"
#include "channelpayloads.h"
#include "payloadcodec.h"
#include "pexichat.pb.h"
#include "protocolenums.h"
#include "replyheader.h"
#include "storagepayloads.h"
#include "syncpayloads.h"
#include "votepayloads.h"

#include <google/protobuf/stubs/logging.h>

#include <functional>
#include <vector>

using namespace protobuf;

namespace {

// Runs the helpers that work on any reply type. Their results are dropped: the calls are made for
// what a crash or a sanitizer would show, not for their answers.
template <typename Reply>
void readReply(const Reply &reply) {
	replySucceeded(reply);
	replyCode(reply);
	replyDescription(reply);
	// What was read is written back the way it is kept.
	serializeToBase64(reply);
}

// One entry for each way into the payload functions, built on the first call and kept for later
// inputs. The input's first byte picks the entry modulo the list's size, so adding or removing one
// changes which reader a saved input reaches: with 23 entries byte 50 picks entry 4, counted from
// zero, with 24 it would pick entry 2.
const std::vector<std::function<void(const QByteArray &)>> &readers() {
	static const std::vector<std::function<void(const QByteArray &)>> list = {
		[](const QByteArray &text) {
			const auto reply = allSyncResponseFrom(text);
			readReply(reply);
			// A submessage that was not sent reads as protobuf's default instance, so these
			// helpers run even for an empty reply, on default values.
			const auto &own = reply.userpublicsyncresponse();
			userGenderFrom(own.sex());
			userPlatformFrom(own.app_plt());
			appLockSettingFrom(reply.userprivatesyncresponse().applock());
		},
		[](const QByteArray &text) {
			AllSyncResponse reply;
			// Whether the text is accepted does not matter here, so the result is dropped.
			parsePayloadText(text, reply, ParseForm::Strict);
		},
		[](const QByteArray &bytes) {
			AllSyncResponse reply;
			parsePayloadBytes(bytes, reply, ParseForm::Partial);
			// Runs whatever the parse returned, so a message left half filled by bad bytes is
			// serialized too.
			serializeToBytes(reply);
		},
		[](const QByteArray &text) { readReply(chatSessionMessageGetResponseFrom(text)); },
		[](const QByteArray &text) { readReply(changedMessageSyncResponseFrom(text)); },
		[](const QByteArray &text) {
			const auto reply = allBotsInfoSyncResponseFrom(text);
			readReply(reply);
			// Repeated fields are walked down to the innermost item, since the helper takes a
			// single one; a reply without bots or menus calls it not once.
			for (const auto &bot : reply.addbots()) {
				for (const auto &item : bot.menu()) {
					botMenuItemJsonType(item);
				}
			}
		},
		[](const QByteArray &text) {
			const auto reply = externalApplicationsResponseFrom(text);
			readReply(reply);
			for (const auto &category : reply.externalapptypewithapps()) {
				for (const auto &application : category.externalapplications()) {
					isOfferedOnDesktop(application);
				}
			}
		},
		[](const QByteArray &text) { usesOwnE2EScheme(KeyBundle::e2eMessageFrom(text)); },
		[](const QByteArray &bytes) { serializeToBytes(KeyBundle::e2eMessageHeadFrom(bytes)); },
		[](const QByteArray &text) { readReply(KeyBundle::e2eKeyBundleQueryResponseFrom(text)); },
		[](const QByteArray &text) { readReply(KeyBundle::friendE2EKeyBundleQueryResponseFrom(text)); },
		[](const QByteArray &text) {
			const auto reply = mucVoteInfoQueryResponseFrom(text);
			readReply(reply);
			// The status is handed over as it was read, without a check of its range first, so the
			// helper meets whatever number the sender chose.
			isTaskClosed(reply.muc_vote_info().status());
		},
		[](const QByteArray &text) {
			const auto reply = mucReviewInfoListResponseFrom(text);
			readReply(reply);
			for (const auto &review : reply.muc_review_list()) {
				isTaskClosed(review.status());
			}
		},
		[](const QByteArray &text) { readReply(getZurodazfsUploadTokenResponseFrom(text)); },
		[](const QByteArray &text) { readReply(selvaDirectoryQueryResponseFrom(text)); },
		[](const QByteArray &text) { readReply(publicUserDepartmentResponseFrom(text)); },
		[](const QByteArray &text) { readReply(channelQueryResponseFrom(text)); },
		[](const QByteArray &text) { serializeToBase64(endSessionInfoFrom(text)); },
		[](const QByteArray &text) { serializeToBase64(partialFrom<PushkitMessage>(text)); },
		[](const QByteArray &text) { serializeToBase64(articlesFrom(text)); },
		[](const QByteArray &text) { serializeToBase64(pxWebShareFrom(text)); },
		[](const QByteArray &json) { articlesFrom(articles(QString::fromUtf8(json))); },
		[](const QByteArray &json) { pxWebShareFrom(pxWebShare(QString::fromUtf8(json))); },
	};
	return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	// Invalid UTF-8 in string fields is logged by the library on every parse.
	google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char *, int, const std::string &) {});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto &list = readers();
	// An empty input gives byte zero, and so the first reader with an empty text.
	const auto &reader = list[input.byte() % list.size()];
	// No invariant is checked on what a reader gives back: a run fails only if the code it calls
	// crashes, hangs or trips a sanitizer.
	reader(input.rest());
	return 0;
}
