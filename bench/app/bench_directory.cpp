// The public account lists at organisation size: 100 000 public users in 2 000 departments fed to
// the shared department pager as 300-user pages into an open tree (page cost against users already
// loaded), and a 1 000-user search reply applied against the time it takes to parse it.
#include "benchwidgets.h"
#include "app/platform/pspecific_linux.h"

#include "boxes/organizationinner.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/listview/listview.h"
#include "gui/painter.h"
#include "pexichat.pb.h"
#include "peximanager/departmentmanager.h"
#include "storage/localdb.h"
#include "style/style.h"
#include "records/xmppdata.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Two benchmarks build synthetic accounts in memory, hand them to an OrganizationUserPages bound
// to an 800-pixel ListView, and time only the calls under test with their own clocks. RowsList
// stands between the two, giving the view its row count from the tree the pages keep. Both check
// afterwards that no row or result went missing, so a fast run that dropped data ends as an error.
// main has to open the local database and set the signed-in identity before either one runs.
constexpr int kDepartments = 2000;
constexpr int kUsers = 100000;
// Not a divisor of kUsers: 100 000 users make 333 full pages and a last one of 100.
constexpr int kPage = 300;
constexpr int kFound = 1000;

struct RowsList : ListViewDelegate, ListViewDataSource {
	// Null until the pages exist: the view needs its delegate first, and the pages need the view.
	// Until it is set the list counts zero rows.
	const OrganizationTreeRows *rows = nullptr;
	void paintRow(Painter &, ListView *, int, int) override {}
	int rowCount(ListView *) override { return rows ? rows->visible().size() : 0; }
	void prepareRow(ListView *view, int index, int) override {
		if (const auto row = view->row(index)) {
			row->setHeight(int(st::publicPeerBoxPeerHeight));
		}
	}
};

// Departments 41 to 80 go under 1, 81 to 120 under 2, and 2000 under 49. A parent's number is
// always below its child's, so there are no cycles and the parent comes first in the list.
quint64 parentOf(int department) {
	// 40 departments at the top, the rest below them, three levels deep.
	return department <= 40 ? 0 : quint64((department - 1) / 40);
}

void loadDepartments() {
	QJsonArray list;
	for (auto d = 1; d <= kDepartments; ++d) {
		// The parent id is cast because QJsonValue has no constructor for an unsigned 64-bit
		// number.
		list.append(QJsonObject{ { "department_id", d }, { "parent_department_id", qint64(parentOf(d)) },
			{ "name", QStringLiteral("Department %1").arg(d) }, { "count", kUsers / kDepartments } });
	}
	DepartmentManager::instance()->loadFromJson(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// What the thread itself spent, so a loaded machine's waits do not count.
double threadSeconds() {
	timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Takes a copy, since nth_element reorders it. The input must not be empty; five values give the
// third smallest, and an even count the upper of the middle two.
double median(std::vector<double> part) {
	std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
	return part[part.size() / 2];
}

void BM_PublicUserPages(benchmark::State &state) {
	loadDepartments();
	for (auto _ : state) {
		RowsList delegate;
		ListView view(nullptr, &delegate, &delegate);
		view.resize(350, 800);
		OrganizationUserPages pages(nullptr, QStringLiteral("bench"), OrganizationTreeRows::followList(&view));
		delegate.rows = &pages.rows();
		// The tree is seeded and expanded ahead of the timed loop, so this cost falls on no page.
		pages.addPage(0, Xmpp::UserRefs());
		pages.rows().expandAll();
		// Keeps the records alive for the whole iteration, as the pages are handed plain pointers
		// to them.
		std::vector<std::unique_ptr<Xmpp::User>> owned;
		std::vector<double> times, cpuTimes;
		QElapsedTimer timer;
		for (auto user = 0; user < kUsers;) {
			Xmpp::UserRefs page;
			// The department of the page's first user. With 50 users to a department a full page
			// spans six: the second page starts at user 300 and is requested for department 7,
			// while its records carry 7 to 12.
			const auto department = quint64(1 + user / (kUsers / kDepartments));
			for (auto i = 0; i != kPage && user < kUsers; ++i, ++user) {
				auto record = std::make_unique<Xmpp::User>(QStringLiteral("p%1").arg(user));
				record->setSaving(false);
				record->setNickname(QStringLiteral("Member %1").arg(user));
				record->setDepartmentID(quint64(1 + user / (kUsers / kDepartments)));
				page.append(record.get());
				owned.push_back(std::move(record));
			}
			// The thread clock is read outside the wall timer on both sides, and building the
			// records stays out of both.
			const auto cpu = threadSeconds();
			timer.start();
			pages.addPage(department, page);
			times.push_back(timer.nsecsElapsed() / 1e9);
			cpuTimes.push_back(threadSeconds() - cpu);
		}
		// Users and departments together must show at least 102 000 rows, and the view must count
		// the same number as the tree it follows.
		if (pages.rows().visible().size() < kUsers + kDepartments || view.inner()->rowCount() != pages.rows().visible().size()) {
			state.SkipWithError("rows lost");
			return;
		}
		// First and last pages as the median of five, so one scheduling hiccup does not decide.
		const auto first = median({ times.begin(), times.begin() + 5 });
		const auto last = median({ times.end() - 5, times.end() });
		state.SetIterationTime(last);
		// Near 1 when a page costs the same however many users are already loaded.
		state.counters["ratio"] = last / first;
		state.counters["first_page_ms"] = first * 1e3;
		state.counters["last_page_ms"] = last * 1e3;
		const auto firstCpu = median({ cpuTimes.begin(), cpuTimes.begin() + 5 });
		const auto lastCpu = median({ cpuTimes.end() - 5, cpuTimes.end() });
		state.counters["cpu_ratio"] = lastCpu / firstCpu;
		state.counters["first_page_cpu_ms"] = firstCpu * 1e3;
		state.counters["last_page_cpu_ms"] = lastCpu * 1e3;
	}
}
BENCHMARK(BM_PublicUserPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchReplyApplied(benchmark::State &state) {
	protobuf::PublicUserGetResponse response;
	response.mutable_result()->set_return_code(0);
	response.mutable_result()->set_description(std::string());
	response.set_totalcount(kFound);
	for (auto i = 0; i != kFound; ++i) {
		const auto info = response.add_publicuserlist();
		info->set_username(QStringLiteral("s%1").arg(i).toStdString());
		info->set_nickname(QStringLiteral("Found member %1").arg(i).toStdString());
		// With 1 000 results the remainder never wraps: they fall in departments 1 to 1000, one
		// each.
		info->set_departmentid(quint64(1 + i % kDepartments));
	}
	std::string wire;
	// The partial calls, here and when parsing, do not fail over required fields left unset.
	response.SerializePartialToString(&wire);
	for (auto _ : state) {
		QElapsedTimer timer;
		timer.start();
		// What the session does with the reply before it is delivered.
		protobuf::PublicUserGetResponse parsed;
		parsed.ParsePartialFromString(wire);
		std::vector<std::unique_ptr<Xmpp::User>> users;
		Xmpp::PeerRefs peers;
		for (const auto &info : parsed.publicuserlist()) {
			auto user = std::make_unique<Xmpp::User>(QString::fromStdString(info.username()));
			user->setSaving(false);
			user->parse(info);
			peers.append(user.get());
			users.push_back(std::move(user));
		}
		const auto parse = timer.nsecsElapsed() / 1e9;

		RowsList delegate;
		ListView view(nullptr, &delegate, &delegate);
		OrganizationUserPages pages(nullptr, QStringLiteral("bench"), OrganizationTreeRows::followList(&view));
		// Restarted here, so building the view and the pages counts neither as parsing nor as
		// applying.
		timer.start();
		pages.setFound(peers);
		view.refresh();
		const auto apply = timer.nsecsElapsed() / 1e9;
		if (pages.found().size() != kFound) {
			state.SkipWithError("results lost");
			return;
		}
		state.SetIterationTime(apply);
		// Each iteration overwrites the counters, so they show the fifth one, while the reported
		// time averages all five.
		state.counters["ratio"] = apply / parse;
		state.counters["parse_ms"] = parse * 1e3;
		state.counters["apply_ms"] = apply * 1e3;
	}
}
BENCHMARK(BM_SearchReplyApplied)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	// Comes before the QApplication, whose constructor settles the platform plugin.
	BenchWidgets::preferOffscreen();
	QApplication app(argc, argv);
	BenchWidgets::setUp();
	QTemporaryDir dir;
	// QTemporaryDir gives its path without a trailing slash, so one is added.
	cSetWorkingDir(dir.path() + '/');
	Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'));
	Xmpp::setSelf(QStringLiteral("u1"));
	Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
	Xmpp::initData();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	// The peers go first and the database is closed next, both before the temporary directory is
	// removed on return.
	Xmpp::peerData()->clear();
	Local::DB::closeDB();
	return 0;
}
