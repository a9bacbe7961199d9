// A group of 5 000 members and a vote list reply of 50 votes, each answered by all 5 000 members:
// converting the reply to records (with the members who did not vote) against parsing its bytes,
// the floor. Both in one run; the counter "ratio" is conversion time over parse time.

#include "core/settings.h"
#include "pexichat.pb.h"
#include "storage/localdb.h"
#include "votes/voterecords.h"
#include "xmppgroup.h"
#include "xmpppeers.h"
#include "xmppserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds one large serialised reply and keeps its bytes for the whole process, so that both
// benchmarks work on the same input. Parsing is timed alone; for conversion the bytes are parsed
// first and only the walk over the votes is timed. The convert benchmark also times a parse in
// each iteration, which gives its ratio a floor from the same run.
constexpr int kMembers = 5000;
constexpr int kVotes = 50;
const auto kGroup = QStringLiteral("u1_1");

// The group is registered from the same member list that supplies the voters, u100 to u5099, so
// each voter is a member of the group.
struct Reply {
	QTemporaryDir dir;
	std::string bytes;

	Reply() {
		cSetWorkingDir(dir.path() + '/');
		Xmpp::setSelf(QStringLiteral("u1"));
		Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
		Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'));
		QStringList members;
		for (int i = 0; i != kMembers; ++i) {
			members.append(QStringLiteral("u%1").arg(100 + i));
		}
		Xmpp::Group group(kGroup);
		group.setMembers(members);
		Xmpp::peerData()->addOrUpdateGroup(&group, false);

		protobuf::MucVoteInfoListResponse reply;
		reply.mutable_result()->set_return_code(0);
		for (int v = 0; v != kVotes; ++v) {
			auto info = reply.add_muc_vote_list();
			info->set_mucroomname(kGroup.toStdString());
			// The ids start at 4294967296, beyond 32 bits; the ULL suffix makes the shift a 64-bit
			// one.
			info->set_muc_vote_id((1ULL << 32) + v);
			info->set_originator("u100");
			info->set_subject("Where do we have lunch?");
			for (const auto option : { "Noodles", "Rice", "Soup", "Salad" }) {
				info->add_option_list(option);
			}
			info->set_max_user_option_count(1);
			info->set_status(protobuf::Running);
			auto result = info->mutable_result();
			result->set_total_count(kMembers);
			for (int o = 0; o != 4; ++o) {
				// 1250 for each option, which matches the i % 4 choice below as long as kMembers
				// divides by 4.
				result->add_option_count(kMembers / 4);
			}
			// Every member votes: the conversion still walks the group for those who did not.
			for (int i = 0; i != kMembers; ++i) {
				auto voter = result->add_user_vote_result_list();
				voter->set_voter(members.at(i).toStdString());
				voter->add_option_index(i % 4);
				voter->set_feedback("fine");
			}
		}
		bytes = reply.SerializePartialAsString();
	}
	// The body runs before the members are destroyed, so the database is closed before its folder
	// is deleted.
	~Reply() {
		Local::DB::closeDB();
	}
};

Reply &reply() {
	static Reply value;
	return value;
}

// Returns nanoseconds, as convertOnce does; the callers divide by 1e9.
double parseOnce() {
	QElapsedTimer timer;
	timer.start();
	protobuf::MucVoteInfoListResponse parsed;
	parsed.ParsePartialFromString(reply().bytes);
	benchmark::DoNotOptimize(parsed.muc_vote_list_size());
	return timer.nsecsElapsed();
}

double convertOnce() {
	protobuf::MucVoteInfoListResponse parsed;
	parsed.ParsePartialFromString(reply().bytes);
	QElapsedTimer timer;
	timer.start();
	for (const auto &info : parsed.muc_vote_list()) {
		// The caller owns the converted record. It is deleted at once, so freeing it is part of
		// the measured time and one record is alive at a time.
		delete toGroupVoteInfo(&info);
	}
	return timer.nsecsElapsed();
}

void BM_VoteListParse(benchmark::State &state) {
	for (auto _ : state) {
		state.SetIterationTime(parseOnce() / 1e9);
	}
}
BENCHMARK(BM_VoteListParse)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VoteListConvert(benchmark::State &state) {
	double parse = 0., convert = 0.;
	for (auto _ : state) {
		const auto floor = parseOnce();
		const auto spent = convertOnce();
		parse += floor;
		convert += spent;
		state.SetIterationTime(spent / 1e9);
	}
	// A ratio of the sums over all iterations: 20 ms of parsing and 50 ms of converting give 2.5.
	state.counters["ratio"] = (parse > 0.) ? convert / parse : 0.;
}
BENCHMARK(BM_VoteListConvert)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
