// The payload codec (message -> base64 text -> message) against the plain protobuf calls on the same
// large sync reply: the difference is the codec's overhead.
#include "payloadcodec.h"
#include "pexichat.pb.h"
#include "syncpayloads.h"
#include "../inturns.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace protobuf;

namespace {

// These sizes multiply: 500 friends with 22 keys each give 11 000 public keys, and 300 rooms hold
// 12 000 member entries and 6 600 key pairs. Members per room must stay at or below the friends,
// or a room would list one name twice.
constexpr int kFriends = 500;
constexpr int kRooms = 300;
constexpr int kMembersPerRoom = 40;
constexpr int kOneTimeKeys = 20;

// The bytes depend on the seed and size alone, so each run encodes the same data. key(0) starts 0,
// 7, 14 and key(1) starts 131, 138, 145; seeds 256 apart give equal keys.
std::string key(int seed, int size = 33) {
	std::string result(size_t(size), '\0');
	for (int i = 0; i != size; ++i) {
		result[size_t(i)] = char((seed * 131 + i * 7) & 0xff);
	}
	return result;
}

AllSyncResponse largeReply() {
	AllSyncResponse reply;
	reply.mutable_result()->set_return_code(0);
	reply.mutable_result()->set_description("");

	auto friends = reply.mutable_friendssyncresponse();
	friends->set_versioncode(1);
	for (int i = 0; i != kFriends; ++i) {
		auto user = friends->add_addfriends();
		user->set_username("u" + std::to_string(100000 + i));
		user->set_versioncode(uint64_t(i));
		user->set_nickname("Colleague number " + std::to_string(i));
		user->set_sex(i % 2 ? Female : Male);
		user->set_photo_thumb_url("thumb/" + std::to_string(i));
		user->set_photo_original_url("photo/" + std::to_string(i));
		user->set_departmentid(uint64_t(i % 40));
		user->set_group("Group " + std::to_string(i % 7));
		user->set_duty("Engineer");
		user->set_label("[\"one\",\"two\"]");
		auto bundle = user->mutable_publickeybundle();
		bundle->mutable_identitykey()->set_publickey(key(i));
		// Neighbouring seeds overlap, so this key equals the next friend's identity key. Protobuf
		// does not merge equal values, so each copy still adds its full size.
		bundle->mutable_signedkey()->set_publickey(key(i + 1));
		for (int k = 0; k != kOneTimeKeys; ++k) {
			bundle->add_onetimeprekeys()->set_publickey(key(i + k));
		}
	}

	auto rooms = reply.mutable_mucroomsyncresponse();
	rooms->set_versioncode(2);
	for (int i = 0; i != kRooms; ++i) {
		auto room = rooms->add_addmucrooms();
		room->set_mucroommname("u100000_" + std::to_string(1500000000 + i));
		room->set_versioncode(uint64_t(i));
		room->set_subject("Project room " + std::to_string(i));
		room->set_owner("u100000");
		room->set_news("Weekly meeting on Monday");
		room->set_security(i % 3 == 0);
		for (int m = 0; m != kMembersPerRoom; ++m) {
			auto member = room->add_memberinfolist();
			// Room 0 takes u100000 to u100039 and room 299 ends at u100338, so every member is
			// also a friend above. The remainder only matters if the counts grow.
			member->set_username("u" + std::to_string(100000 + (i + m) % kFriends));
			// Ten of the 40 members get a nickname; the rest leave the field unset, so both shapes
			// are coded.
			if (m % 4 == 0) {
				member->set_nickname("Nick " + std::to_string(m));
			}
		}
		room->add_mucroommanagers("u100001");
		auto bundle = room->mutable_privatekeybundle();
		bundle->mutable_identitykey()->set_publickey(key(i));
		// Private keys are 32 bytes against the default 33 of the public ones.
		bundle->mutable_identitykey()->set_privatekey(key(i + 2, 32));
		bundle->mutable_signedkey()->set_publickey(key(i + 3));
		bundle->mutable_signedkey()->set_privatekey(key(i + 4, 32));
		for (int k = 0; k != kOneTimeKeys; ++k) {
			auto oneTime = bundle->add_onetimeprekeys();
			oneTime->set_publickey(key(i + k));
			oneTime->set_privatekey(key(i + k + 5, 32));
		}
	}

	auto channels = reply.mutable_channelssyncresponse();
	channels->set_versioncode(3);
	for (int i = 0; i != 200; ++i) {
		auto channel = channels->add_addchannels();
		channel->set_versioncode(uint64_t(i));
		channel->set_inner_id("channel" + std::to_string(i));
		channel->set_name("Channel " + std::to_string(i));
		channel->set_organization("Organisation");
		channel->set_manager("manager");
		channel->set_create_time(1600000000);
		channel->set_update_time(1700000000);
	}
	return reply;
}

const AllSyncResponse &reply() {
	// Built on the first call and kept until exit. Each benchmark makes that call before its timed
	// passes, so building is not measured.
	static const auto result = largeReply();
	return result;
}

// The codec's encode (serialised, then base64) in turns with protobuf's own serialisation.
void BM_CodecEncode(benchmark::State &state) {
	const auto &message = reply();
	BenchTurns::inTurns(state, [&] {
		auto text = serializeToBase64(message);
		benchmark::DoNotOptimize(text.data());
	}, [&] {
		// A new string each pass, so that growing the buffer is part of the cost.
		std::string bytes;
		message.SerializePartialToString(&bytes);
		benchmark::DoNotOptimize(bytes.data());
	}, "codec", "plain");
	// Counts the binary size, not the longer base64 text, so that the byte rates of all three
	// benchmarks share one scale.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.ByteSizeLong()));
}

void BM_CodecDecode(benchmark::State &state) {
	const auto text = serializeToBase64(reply());
	for (auto _ : state) {
		auto message = allSyncResponseFrom(text);
		benchmark::DoNotOptimize(&message);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply().ByteSizeLong()));
}

void BM_PlainDecode(benchmark::State &state) {
	std::string bytes;
	reply().SerializePartialToString(&bytes);
	for (auto _ : state) {
		// A new message each pass: a reused one would keep its allocated memory and make later
		// parses cheaper. Its destruction is timed too, as in the codec's decode.
		AllSyncResponse message;
		benchmark::DoNotOptimize(message.ParseFromString(bytes));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

// With manual time, the reported time is what is handed to the state for each iteration, not the
// length of the whole pass, which holds both sides.
BENCHMARK(BM_CodecEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
