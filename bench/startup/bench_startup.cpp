// Start-up of the client for a first-time user beside a bare Qt window program, on an X server of
// the benchmark's own: the time from exec until the first top-level window is mapped, and the
// resident memory a few seconds later. Three floors: the bare window as Qt starts it by default (its
// window made for OpenGL, the GL driver loaded), the same drawing in memory only, as the client
// does, and the text floor: a window of the client's size with the texts of its first window as
// plain labels in the same fonts and sizes, drawn in memory (the goal's floor). The client starts on
// the session bus and without one, each beside the raster and text floors under the same bus.
// Rounds alternate between all of them; medians are reported. PEXI_BENCH_CLIENT_B names a
// second build of the client to run beside the first in the same rounds (a change against its base),
// PEXI_BENCH_CLIENT another build in place of the first;
// PEXI_BENCH_ROUNDS sets the number of rounds; PEXI_BENCH_SIDES (comma-separated names, e.g.
// "client,client_b,text") keeps only those sides, and PEXI_BENCH_SETTLE_MS shortens the wait for the
// memory reading (many rounds for the time alone); PEXI_BENCH_THREADS=1 writes each start's time,
// its main thread's and process's processor time and each live thread's to standard error (its
// pairs: the change and its base start in the same round). PEXI_BENCH_LIBS_FLOOR=1 adds the text floor that
// also maps the libraries the client names, to tell what loading them costs from what the client
// does (for scale; the goal stays against the text floor). Beside the times, each side's page faults,
// its main thread's processor time and its whole process's until the window is mapped: the time
// moves with the machine's load (the rounds share the processors with whatever else runs), these
// move much less.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kRounds = 5;
constexpr auto kSettle = std::chrono::seconds(3); // start-up work after the window counts for memory
constexpr auto kWindowTimeout = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env) {
	std::vector<char*> argv;
	for (const auto &arg : args) {
		argv.push_back(const_cast<char*>(arg.c_str()));
	}
	argv.push_back(nullptr);
	std::vector<char*> envp;
	for (const auto &entry : env) {
		envp.push_back(const_cast<char*>(entry.c_str()));
	}
	envp.push_back(nullptr);
	pid_t pid = -1;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	const auto failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0;
	posix_spawn_file_actions_destroy(&actions);
	return failed ? -1 : pid;
}

void stop(pid_t pid) {
	kill(pid, SIGTERM);
	for (int i = 0; i != 50; ++i) {
		if (waitpid(pid, nullptr, WNOHANG) == pid) {
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}

double residentMiB(pid_t pid) {
	QFile status(QString("/proc/%1/status").arg(pid));
	if (!status.open(QIODevice::ReadOnly)) {
		return -1;
	}
	for (const auto &line : status.readAll().split('\n')) {
		if (line.startsWith("VmRSS:")) {
			return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.;
		}
	}
	return -1;
}

struct Server {
	pid_t pid = -1;
	std::string display;
	xcb_connection_t *connection = nullptr;

	bool start() {
		int fds[2];
		if (pipe(fds) != 0) {
			return false;
		}
		const auto fd = std::to_string(fds[1]);
		std::vector<std::string> env;
		for (auto entry = environ; *entry; ++entry) {
			env.emplace_back(*entry);
		}
		// The write end stays open in the child: spawn does not close inherited descriptors.
		pid = spawn({ "Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp" }, env);
		close(fds[1]);
		if (pid < 0) {
			close(fds[0]);
			return false;
		}
		std::string number;
		char ch = 0;
		while (read(fds[0], &ch, 1) == 1 && ch != '\n') {
			number += ch;
		}
		close(fds[0]);
		if (number.empty()) {
			return false;
		}
		display = ":" + number;
		connection = xcb_connect(display.c_str(), nullptr);
		if (xcb_connection_has_error(connection)) {
			return false;
		}
		const auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
		const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
		xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
		xcb_flush(connection);
		return true;
	}
	~Server() {
		if (connection) {
			xcb_disconnect(connection);
		}
		if (pid > 0) {
			stop(pid);
		}
	}

	void drain() {
		while (auto event = xcb_poll_for_event(connection)) {
			free(event);
		}
	}

	// Waits for a top-level window (not a popup) to be mapped.
	bool waitForWindow(Clock::time_point deadline) {
		const int fd = xcb_get_file_descriptor(connection);
		while (Clock::now() < deadline) {
			while (auto event = xcb_poll_for_event(connection)) {
				const auto type = event->response_type & ~0x80;
				const auto mapped = (type == XCB_MAP_NOTIFY)
					&& !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
				free(event);
				if (mapped) {
					return true;
				}
			}
			if (xcb_connection_has_error(connection)) {
				return false;
			}
			pollfd wait { fd, POLLIN, 0 };
			poll(&wait, 1, 5);
		}
		return false;
	}
};

// The process's page faults so far, its exited threads' included.
double minorFaults(pid_t pid) {
	QFile stat(QString("/proc/%1/stat").arg(pid));
	if (!stat.open(QIODevice::ReadOnly)) {
		return -1;
	}
	// The fields after the command's name, which may hold spaces: state is the first, minflt the 8th.
	const auto line = stat.readAll();
	const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
	return fields.size() > 7 ? fields[7].toDouble() : -1;
}

// The main thread's time on a processor so far (not the time it waited for one), in milliseconds.
double mainThreadCpuMs(pid_t pid) {
	QFile schedstat(QString("/proc/%1/schedstat").arg(pid));
	if (!schedstat.open(QIODevice::ReadOnly)) {
		return -1;
	}
	return schedstat.readAll().split(' ').front().toDouble() / 1e6;
}

// The main thread's time so far waiting for a processor while it could run (not the time it slept),
// in milliseconds: beside other programs, the part of its start lost to their turns and its own
// threads' rather than to answers it waited for.
double mainThreadQueuedMs(pid_t pid) {
	QFile schedstat(QString("/proc/%1/schedstat").arg(pid));
	if (!schedstat.open(QIODevice::ReadOnly)) {
		return -1;
	}
	const auto fields = schedstat.readAll().split(' ');
	return fields.size() > 1 ? fields[1].toDouble() / 1e6 : -1;
}

// The program's own code resident so far, in KiB: the code its start ran, and around each page of it
// the pages the kernel mapped with it. It grows when functions the start runs lie outside the run
// of pages the client's link lays them in (a stale list of them).
double ownCodeKiB(pid_t pid, const std::string &program) {
	QFile smaps(QString("/proc/%1/smaps").arg(pid));
	if (!smaps.open(QIODevice::ReadOnly)) {
		return -1;
	}
	const auto path = QFileInfo(QString::fromStdString(program)).canonicalFilePath().toUtf8();
	auto inCode = false;
	auto kib = 0.;
	for (const auto &line : smaps.readAll().split('\n')) {
		const auto fields = line.simplified().split(' ');
		if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
			inCode = fields.size() >= 6 && fields[1].contains('x') && fields[5] == path;
		} else if (inCode && fields.size() >= 2 && fields[0] == "Rss:") {
			kib += fields[1].toDouble();
		}
	}
	return kib;
}

// The whole process's time on a processor so far, its exited threads' included, in milliseconds: on
// a busy machine what the start's threads run beside the main thread queues with it.
double processCpuMs(pid_t pid) {
	clockid_t clock;
	timespec time {};
	if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &time) != 0) {
		return -1;
	}
	return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// Each live thread's name and time on a processor so far, in milliseconds, as "name=ms" joined by
// spaces (PEXI_BENCH_THREADS=1): which of the start's threads the process's time beside the main
// thread's goes to. Threads that already ended are left out (the process's time holds theirs).
std::string threadTimes(pid_t pid) {
	std::string result;
	const auto tasks = QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
	for (const auto &task : tasks) {
		QFile comm(QString("/proc/%1/task/%2/comm").arg(pid).arg(task));
		QFile schedstat(QString("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
		if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly)) {
			continue;
		}
		const auto name = comm.readAll().trimmed().replace(' ', '_');
		const auto ms = schedstat.readAll().split(' ').front().toDouble() / 1e6;
		result += (result.empty() ? "" : " ") + name.toStdString() + "=" + QByteArray::number(ms, 'f', 2).toStdString();
	}
	return result;
}

struct Start {
	double seconds = -1;
	double residentMiB = -1;
	double faults = -1; // until the window is mapped
	double mainCpuMs = -1; // the same
	double mainQueuedMs = -1; // the same
	double processCpuMs = -1; // the same
	double ownCodeKiB = -1; // the same
};

struct Variant {
	bool raster = false; // Qt's GL integration off, as in the client
	bool bus = true; // the session bus of the benchmark's environment, if any
};

Start startOnce(Server &server, const std::string &program, Variant variant) {
	QTemporaryDir home; // a first-time user: nothing stored yet
	const auto path = home.path().toStdString();
	QDir(home.path()).mkpath(".config");
	QDir(home.path()).mkpath(".local/share");
	QDir(home.path()).mkpath(".cache");
	std::vector<std::string> env {
		"DISPLAY=" + server.display,
		"QT_QPA_PLATFORM=xcb",
		"HOME=" + path,
		"XDG_CONFIG_HOME=" + path + "/.config",
		"XDG_DATA_HOME=" + path + "/.local/share",
		"XDG_CACHE_HOME=" + path + "/.cache",
		"XDG_RUNTIME_DIR=" + path,
	};
	for (const char *keep : { "PATH", "LANG", "DBUS_SESSION_BUS_ADDRESS" }) {
		if (const auto value = getenv(keep); value && (variant.bus || std::strcmp(keep, "DBUS_SESSION_BUS_ADDRESS"))) {
			env.push_back(std::string(keep) + "=" + value);
		}
	}
	if (variant.raster) {
		env.push_back("QT_XCB_GL_INTEGRATION=none");
	}
	server.drain();
	Start result;
	const auto started = Clock::now();
	const auto pid = spawn({ program }, env);
	if (pid < 0) {
		return result;
	}
	if (server.waitForWindow(started + kWindowTimeout)) {
		result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
		result.faults = minorFaults(pid);
		result.mainCpuMs = mainThreadCpuMs(pid);
		result.mainQueuedMs = mainThreadQueuedMs(pid);
		result.processCpuMs = processCpuMs(pid);
		result.ownCodeKiB = ownCodeKiB(pid, program);
		if (const auto threads = getenv("PEXI_BENCH_THREADS"); threads && !std::strcmp(threads, "1")) {
			std::fprintf(stderr, "%s%s: %.2f ms, main thread %.2f ms, process %.2f ms: %s\n", program.c_str(),
				variant.bus ? "" : " (no bus)", result.seconds * 1e3, result.mainCpuMs, result.processCpuMs,
				threadTimes(pid).c_str());
		}
		const auto settleSet = getenv("PEXI_BENCH_SETTLE_MS");
		std::this_thread::sleep_for((settleSet && *settleSet)
			? std::chrono::milliseconds(std::atoi(settleSet)) : std::chrono::milliseconds(kSettle));
		result.residentMiB = residentMiB(pid);
	}
	stop(pid);
	return result;
}

double median(std::vector<double> values) {
	std::sort(values.begin(), values.end());
	return values.empty() ? 0. : values[values.size() / 2];
}

void BM_Startup(benchmark::State &state) {
	Server server;
	if (!server.start()) {
		state.SkipWithError("no X server (Xvfb) could be started");
		return;
	}
	// Without a session bus in the environment the bus rounds would repeat the others.
	const auto hasBus = getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
	struct Side {
		const char *name;
		const char *program;
		Variant variant;
	};
	// PEXI_BENCH_CLIENT names another build to measure in place of the one built beside.
	const auto clientSet = getenv("PEXI_BENCH_CLIENT");
	const auto client = (clientSet && *clientSet) ? clientSet : PEXI_CLIENT;
	std::vector<Side> sides {
		{ "bare", PEXI_BARE_WINDOW, { false, true } },
		{ "raster", PEXI_BARE_WINDOW, { true, true } },
		{ "text", PEXI_TEXT_WINDOW, { true, true } },
		{ "client", client, { false, true } },
	};
	const auto other = getenv("PEXI_BENCH_CLIENT_B");
	if (other && *other) {
		sides.push_back({ "client_b", other, { false, true } });
	}
	const auto libsSet = getenv("PEXI_BENCH_LIBS_FLOOR");
	const auto libs = libsSet && std::strcmp(libsSet, "1") == 0;
	if (libs) {
		sides.push_back({ "libs", PEXI_TEXT_WINDOW_LIBS, { true, true } });
	}
	if (hasBus) {
		sides.push_back({ "nobus_raster", PEXI_BARE_WINDOW, { true, false } });
		sides.push_back({ "nobus_text", PEXI_TEXT_WINDOW, { true, false } });
		if (libs) {
			sides.push_back({ "nobus_libs", PEXI_TEXT_WINDOW_LIBS, { true, false } });
		}
		sides.push_back({ "nobus_client", client, { false, false } });
		if (other && *other) {
			sides.push_back({ "nobus_client_b", other, { false, false } });
		}
	}
	// PEXI_BENCH_SIDES keeps only the sides named (comma-separated): many rounds of a change against
	// its base and the floor, with PEXI_BENCH_SETTLE_MS shorter for the time alone.
	if (const auto only = getenv("PEXI_BENCH_SIDES"); only && *only) {
		const auto names = QByteArray(only).split(',');
		sides.erase(std::remove_if(sides.begin(), sides.end(), [&](const Side &side) {
			return !names.contains(QByteArray(side.name));
		}), sides.end());
	}
	const auto roundsSet = getenv("PEXI_BENCH_ROUNDS");
	const auto rounds = (roundsSet && std::atoi(roundsSet) > 0) ? std::atoi(roundsSet) : kRounds;
	for (auto _ : state) {
		std::map<std::string, std::vector<double>> seconds, mib, faults, mainCpu, mainQueued, processCpu, ownCode;
		for (int round = 0; round != rounds; ++round) {
			// Every other round in the reverse order: no side always comes right after the same
			// one, whose exit the X server and the page cache may still be busy with.
			auto order = sides;
			if (round % 2) {
				std::reverse(order.begin(), order.end());
			}
			for (const auto &side : order) {
				const auto start = startOnce(server, side.program, side.variant);
				if (start.seconds < 0) {
					state.SkipWithError((std::string(side.name) + " showed no window").c_str());
					return;
				}
				seconds[side.name].push_back(start.seconds);
				mib[side.name].push_back(start.residentMiB);
				faults[side.name].push_back(start.faults);
				mainCpu[side.name].push_back(start.mainCpuMs);
				mainQueued[side.name].push_back(start.mainQueuedMs);
				processCpu[side.name].push_back(start.processCpuMs);
				ownCode[side.name].push_back(start.ownCodeKiB);
			}
		}
		const auto ms = [&](const char *name) { return median(seconds[name]) * 1000.; };
		const auto rss = [&](const char *name) { return median(mib[name]); };
		state.SetIterationTime((seconds.count("client") ? ms("client") : ms(sides.front().name)) / 1000.);
		for (const auto &side : sides) {
			state.counters[std::string(side.name) + "_ms"] = ms(side.name);
			state.counters[std::string(side.name) + "_rss_MiB"] = rss(side.name);
			state.counters[std::string(side.name) + "_faults"] = median(faults[side.name]);
			state.counters[std::string(side.name) + "_main_cpu_ms"] = median(mainCpu[side.name]);
			state.counters[std::string(side.name) + "_main_queued_ms"] = median(mainQueued[side.name]);
			state.counters[std::string(side.name) + "_process_cpu_ms"] = median(processCpu[side.name]);
			state.counters[std::string(side.name) + "_own_code_KiB"] = median(ownCode[side.name]);
		}
		// Against the default and raster floors (for scale) and against the text one (the goal).
		state.counters["ratio"] = ms("client") / ms("bare");
		state.counters["rss_ratio"] = rss("client") / rss("bare");
		state.counters["raster_ratio"] = ms("client") / ms("raster");
		state.counters["raster_rss_ratio"] = rss("client") / rss("raster");
		state.counters["text_ratio"] = ms("client") / ms("text");
		state.counters["text_rss_ratio"] = rss("client") / rss("text");
		if (hasBus) {
			state.counters["nobus_raster_ratio"] = ms("nobus_client") / ms("nobus_raster");
			state.counters["nobus_raster_rss_ratio"] = rss("nobus_client") / rss("nobus_raster");
			state.counters["nobus_text_ratio"] = ms("nobus_client") / ms("nobus_text");
			state.counters["nobus_text_rss_ratio"] = rss("nobus_client") / rss("nobus_text");
		}
		if (libs) {
			// The libraries' share against the text floor, and the client against the floor that
			// maps them too.
			state.counters["libs_text_ratio"] = ms("libs") / ms("text");
			state.counters["client_libs_ratio"] = ms("client") / ms("libs");
			if (hasBus) {
				state.counters["nobus_libs_text_ratio"] = ms("nobus_libs") / ms("nobus_text");
				state.counters["nobus_client_libs_ratio"] = ms("nobus_client") / ms("nobus_libs");
			}
		}
		if (other && *other) {
			state.counters["b_raster_ratio"] = ms("client_b") / ms("raster");
			state.counters["b_text_ratio"] = ms("client_b") / ms("text");
			state.counters["b_text_rss_ratio"] = rss("client_b") / rss("text");
			if (hasBus) {
				state.counters["nobus_b_raster_ratio"] = ms("nobus_client_b") / ms("nobus_raster");
				state.counters["nobus_b_text_ratio"] = ms("nobus_client_b") / ms("nobus_text");
				state.counters["nobus_b_text_rss_ratio"] = rss("nobus_client_b") / rss("nobus_text");
			}
		}
		// Ratios of a side left out (PEXI_BENCH_SIDES) are not reported.
		for (auto i = state.counters.begin(); i != state.counters.end();) {
			i = std::isfinite(double(i->second)) ? std::next(i) : state.counters.erase(i);
		}
	}
}
BENCHMARK(BM_Startup)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
