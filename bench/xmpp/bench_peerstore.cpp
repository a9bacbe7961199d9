// A peer store of 20 000 users and 2 000 groups (20 members each) in a real encrypted database:
// loading it from disk, sorting the users by their pinyin names, and the local search over it.
// The floor is the same search over a plain vector of the names and their pinyin forms in memory.

#include "core/settings.h"
#include "pexichat.pb.h"
#include "pinyin.h"
#include "storage/localdb.h"
#include "xmppmanager.h"
#include "xmpppeers.h"
#include "xmppserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kUsers = 20000;
constexpr int kGroups = 2000;
constexpr int kMembers = 20;

const QStringList kSurnames { "张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙", "马", "朱", "胡" };
const QStringList kGiven { "伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明",
	"超", "秀兰", "霞" };
const QStringList kLatin { "Alice", "Bob", "Carol", "David", "Erin", "Frank", "Grace", "Heidi", "Ivan", "Judy" };

// Chinese, Latin and mixed names, in about equal parts.
QString nameOf(int i) {
	const QString chinese = kSurnames.at(i % kSurnames.size()) + kGiven.at((i / 7) % kGiven.size());
	switch (i % 3) {
	case 0: return chinese;
	case 1: return kLatin.at(i % kLatin.size()) + ' ' + QString::number(i);
	default: return kLatin.at((i / 3) % kLatin.size()) + chinese;
	}
}

struct Store {
	QTemporaryDir dir;
	QStringList userIds;
	QStringList groupIds;
	std::vector<QString> names; // the floor's data: every name and its pinyin form
	std::vector<QString> pinyins;

	Store() {
		cSetWorkingDir(dir.path() + '/');
		Xmpp::setSelf(QStringLiteral("u1"));
		Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
		Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'));
		{
			Local::DB::Batch batch;
			for (int i = 0; i != kUsers; ++i) {
				Xmpp::User user(QStringLiteral("u%1").arg(100 + i));
				user.setNickname(nameOf(i));
				user.setDepartmentGroup(i % 5 ? QString() : QString::fromUtf8("研发"));
				user.setSortNumber(i % 10 ? 0.f : float(i));
				userIds.append(user.name());
				names.push_back(user.nickname());
				pinyins.push_back(user.nickNameChars());
			}
			for (int g = 0; g != kGroups; ++g) {
				Xmpp::Group group(QStringLiteral("u1_%1").arg(g));
				group.setNickname(nameOf(g * 7 + 1) + QString::fromUtf8("群"));
				group.setOwner(QStringLiteral("u1"));
				QStringList members { QStringLiteral("u1") };
				for (int m = 0; m != kMembers; ++m) {
					members.append(userIds.at((g * kMembers + m) % kUsers));
				}
				group.setMembers(members);
				groupIds.append(group.name());
				names.push_back(group.nickname());
				pinyins.push_back(group.nickNameChars());
			}
			batch.commit();
		}
		Xmpp::peerData()->setContacts(userIds, false);
		Xmpp::peerData()->setGroups(groupIds, false);
	}
};

// Made on first use and dropped at exit, which removes its folder.
std::unique_ptr<Store> &storeSlot() {
	static std::unique_ptr<Store> value;
	return value;
}

Store &store() {
	auto &slot = storeSlot();
	if (!slot) {
		slot = std::make_unique<Store>();
	}
	return *slot;
}

void perItem(benchmark::State &state, int items) {
	state.SetItemsProcessed(state.iterations() * items);
	state.counters["time_per_item"] = benchmark::Counter(items,
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const char *const kKeywords[] = { "zhang", "Alice", "明", "ming", "nothing" };

void BM_LoadPeerStore(benchmark::State &state) {
	store();
	for (auto _ : state) {
		Xmpp::peerData()->clear();
		Xmpp::peerData()->load();
		benchmark::DoNotOptimize(Xmpp::peerData()->user(QStringLiteral("u100")));
	}
	perItem(state, kUsers + kGroups);
}
BENCHMARK(BM_LoadPeerStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortUsersByPinyin(benchmark::State &state) {
	const QStringList ids = store().userIds;
	Xmpp::peerData()->load();
	for (auto _ : state) {
		benchmark::DoNotOptimize(Xmpp::peerData()->sortUsers(ids));
	}
	perItem(state, kUsers);
}
BENCHMARK(BM_SortUsersByPinyin)->Unit(benchmark::kMillisecond);

void BM_LocalSearch(benchmark::State &state) {
	store();
	Xmpp::peerData()->load();
	const QString keyword = QString::fromUtf8(kKeywords[state.range(0)]);
	int found = 0;
	for (auto _ : state) {
		found = Xmpp::peerData()->filterPeers(keyword).size();
	}
	state.SetLabel(QStringLiteral("%1: %2 found").arg(keyword).arg(found).toStdString());
	perItem(state, kUsers + kGroups);
}
BENCHMARK(BM_LocalSearch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The floor: a case-sensitive substring test on each name and its pinyin form, nothing else.
void BM_SearchPlainVector(benchmark::State &state) {
	const Store &data = store();
	const QString keyword = QString::fromUtf8(kKeywords[state.range(0)]);
	int found = 0;
	for (auto _ : state) {
		found = 0;
		for (size_t i = 0; i != data.names.size(); ++i) {
			if (data.names[i].contains(keyword) || data.pinyins[i].contains(keyword)) {
				++found;
			}
		}
		benchmark::DoNotOptimize(found);
	}
	state.SetLabel(QStringLiteral("%1: %2 found").arg(keyword).arg(found).toStdString());
	perItem(state, int(data.names.size()));
}
BENCHMARK(BM_SearchPlainVector)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A group's member list as every sync brings it: the service's list parsed into a new record and
// copied into the stored group, one member replaced each time (so the member set always changes).
// The cost per member must not grow with the group.
void BM_GroupMemberSync(benchmark::State &state) {
	store();
	const int count = int(state.range(0));
	const QString id = QStringLiteral("u1_%1").arg(900000 + count);
	QStringList members { QStringLiteral("u1") };
	for (int i = 1; i != count; ++i) {
		members.append(QStringLiteral("u%1").arg(1000000 + i));
	}
	const auto sync = [&](const QString &last) {
		members.last() = last;
		Xmpp::Group parsed(id);
		parsed.setOwner(QStringLiteral("u1"));
		parsed.setMembers(members);
		benchmark::DoNotOptimize(Xmpp::peerData()->addOrUpdateGroup(&parsed, false));
	};
	sync(QStringLiteral("u2"));
	auto round = 0;
	for (auto _ : state) {
		sync(QStringLiteral("u%1").arg(3 + (round++ % 2)));
	}
	state.counters["members"] = count;
}
BENCHMARK(BM_GroupMemberSync)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A room update at a sync that names every member with a nickname, one member leaving and another
// joining each time, applied to the stored group. The cost per member must not grow with the group.
void BM_GroupMemberUpdate(benchmark::State &state) {
	store();
	const int count = int(state.range(0));
	Xmpp::Group group(QStringLiteral("u1_%1").arg(800000 + count));
	group.setOwner(QStringLiteral("u1"));
	QStringList members { QStringLiteral("u1") };
	for (int i = 1; i != count - 1; ++i) {
		members.append(QStringLiteral("u%1").arg(1000000 + i));
	}
	const std::string leaving[2] = { "u3", "u4" };
	protobuf::MucRoomUpdateInfo updates[2];
	for (int k = 0; k != 2; ++k) {
		auto list = updates[k].add_memberinfolist();
		for (const QString &id : qAsConst(members)) {
			auto member = list->add_updatemucmembers();
			member->set_username(id.toStdString());
			member->set_nickname(nameOf(k + id.size()).toStdString());
		}
		list->add_addmucmembers()->set_username(leaving[1 - k]);
		list->add_deletemucmembers(leaving[k]);
	}
	members.append(QString::fromStdString(leaving[0]));
	group.setMembers(members);
	auto round = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(group.parse(updates[round++ % 2]));
	}
	state.counters["members"] = count;
}
BENCHMARK(BM_GroupMemberUpdate)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ToPinyin(benchmark::State &state) {
	std::vector<QString> texts;
	for (int i = 0; i != 10000; ++i) {
		texts.push_back(nameOf(i));
	}
	for (auto _ : state) {
		for (const QString &text : texts) {
			benchmark::DoNotOptimize(Pinyin::toPinyin(text));
		}
	}
	perItem(state, int(texts.size()));
}
BENCHMARK(BM_ToPinyin)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
		if (type >= QtWarningMsg) {
			fprintf(stderr, "%s\n", qPrintable(text));
		}
	});
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	Xmpp::peerData()->clear();
	Local::DB::closeDB();
	storeSlot().reset();
	return 0;
}
