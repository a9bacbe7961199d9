// What the meeting server (or anyone on its path) sends the meeting engine: each WebSocket message
// read as Janus's JSON, and the members' display texts in it.
#include "fuzzsupport.h"

#include "avd/avd_janus.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

namespace {

// The bounds each member has to meet, whether it came in one of the three lists or as the one
// joining. An empty id gets no exemption here, unlike the message's own ids further down.
void checkMember(const avdjanus::Member &member) {
	if (!avdjanus::validId(member.id)) {
		Fuzz::fail("a member kept with an id the engine cannot hold");
	}
	if (member.streams.size() > size_t(avdjanus::kMaxStreams) || member.display.size() > size_t(avdjanus::kMaxTextBytes)) {
		Fuzz::fail("a member past the bounds");
	}
	// The display text is the member's own and may hold anything, or nothing; a name that is not
	// empty has to come out in each case.
	const auto display = avdjanus::readDisplay(member.display, member.id);
	if (display.name.empty() || display.name.size() > size_t(avdjanus::kMaxTextBytes)) {
		Fuzz::fail("a display name empty or past the bound");
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto bytes = input.rest();
	avdjanus::Message message;
	std::string why;
	// A refused message is not looked at further, so the bounds below bind only what read()
	// accepts. A refusal must fill in why.
	if (!avdjanus::read(bytes, message, why)) {
		if (why.empty()) {
			Fuzz::fail("a refusal without its reason");
		}
		return 0;
	}
	for (const auto list : {&message.publishers, &message.attendees, &message.participants}) {
		if (list->size() > size_t(avdjanus::kMaxMembers)) {
			Fuzz::fail("more members than the engine keeps");
		}
		for (const auto &member : *list) {
			checkMember(member);
		}
	}
	if (message.hasJoining) {
		checkMember(message.joining);
	}
	// Empty stands for a field the message did not carry, so only a filled one is checked.
	for (const auto id : {&message.room, &message.id, &message.kicked}) {
		if (!id->empty() && !avdjanus::validId(*id)) {
			Fuzz::fail("an id kept that the engine cannot hold");
		}
	}
	// Janus puts the word "ok" here in place of an id when it confirms the handle's own leaving or
	// unpublishing.
	for (const auto id : {&message.leaving, &message.unpublished}) {
		if (!id->empty() && *id != "ok" && !avdjanus::validId(*id)) {
			Fuzz::fail("a leaving id kept that the engine cannot hold");
		}
	}
	// The check runs one way: a description needs its kind, while a kind without a description
	// passes.
	if (message.sdp.size() > size_t(avdjanus::kMaxSdpBytes) || (!message.sdp.empty() && message.jsepType.empty())) {
		Fuzz::fail("a session description past the bound or without its kind");
	}
	if (message.streams.size() > size_t(avdjanus::kMaxStreams)) {
		Fuzz::fail("more streams than the engine keeps");
	}
	return 0;
}
