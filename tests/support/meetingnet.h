#pragma once

// A network of the test's own for meetings: Janus never offers a loopback address for the media,
// so the meeting server and its members meet on a veth pair in a network namespace that only this
// process and its children see (nothing leaves the machine). Entered first thing in main, while
// the process has one thread; where the machine allows no namespace, the tests say why and skip.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <initializer_list>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace MeetingNet {

// The address of the meeting server and its members, inside the namespace.
constexpr auto kAddress = "198.18.91.1";

inline QString &refusal() {
	static QString text = QStringLiteral("the meeting network was not entered");
	return text;
}

inline bool writeText(const char *path, const QByteArray &text) {
	const auto fd = ::open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0) {
		return false;
	}
	const auto ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
	::close(fd);
	return ok;
}

inline bool run(std::initializer_list<const char *> words) {
	std::vector<char *> argv;
	for (const auto word : words) {
		argv.push_back(const_cast<char *>(word));
	}
	argv.push_back(nullptr);
	pid_t pid = 0;
	if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
		return false;
	}
	auto status = 0;
	while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves the process into the network; empty when it is there, else why not.
inline QString enter() {
	if (qEnvironmentVariableIsSet("PEXI_MEETING_NET_REFUSE")) {
		return refusal() = QStringLiteral("no network namespace here (PEXI_MEETING_NET_REFUSE)");
	}
	const auto uid = ::getuid();
	const auto gid = ::getgid();
	// As root the network alone; as another user inside a user namespace of its own.
	const auto flags = (uid == 0) ? CLONE_NEWNET : (CLONE_NEWUSER | CLONE_NEWNET);
	if (::unshare(flags) != 0) {
		return refusal() = QStringLiteral("no network namespace allowed here: %1")
			.arg(QString::fromLocal8Bit(std::strerror(errno)));
	}
	if (uid != 0
		&& (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
			|| !writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))) {
		return refusal() = QStringLiteral("could not map the user into the namespace");
	}
	const auto address = QByteArray(kAddress) + "/24";
	if (!run({"ip", "link", "set", "lo", "up"}) || !run({"ip", "link", "add", "meet0", "type", "veth", "peer", "name", "meet1"})
		|| !run({"ip", "addr", "add", address.constData(), "dev", "meet0"}) || !run({"ip", "link", "set", "meet0", "up"})
		|| !run({"ip", "link", "set", "meet1", "up"})) {
		return refusal() = QStringLiteral("the veth pair could not be made in the namespace (iproute2?)");
	}
	refusal().clear();
	return QString();
}

// The media of the meeting server behind a relay of the test's own (badnetwork.py): Janus gathers
// on kJanusMedia and names kRelay as its own; the UDP it sends reaches nothing but the relay's
// ports there (ipproto and dport rules ahead of the local table: the members' candidates lie on
// every address of the namespace). Empty when set, else why not.
constexpr auto kRelay = "198.18.91.2";
constexpr auto kJanusMedia = "198.18.92.1";
constexpr auto kRelayPorts = "30000-30999";

inline QString relayMedia() {
	if (!refusal().isEmpty()) {
		return refusal();
	}
	const auto relay = QByteArray(kRelay) + "/32";
	const auto media = QByteArray(kJanusMedia) + "/32";
	if (!run({"ip", "addr", "add", relay.constData(), "dev", "meet0"}) || !run({"ip", "addr", "add", media.constData(), "dev", "meet0"})
		|| !run({"ip", "rule", "add", "pref", "10", "from", kJanusMedia, "ipproto", "udp", "dport", kRelayPorts, "lookup", "local"})
		|| !run({"ip", "rule", "add", "pref", "11", "from", kJanusMedia, "ipproto", "udp", "unreachable"})
		|| !run({"ip", "rule", "add", "pref", "20", "lookup", "local"}) || !run({"ip", "rule", "del", "pref", "0"})) {
		return QStringLiteral("the relay's routing could not be made (ip rule with ipproto and dport?)");
	}
	return QString();
}

// Why the tests of this process cannot meet; empty when they can.
inline QString refused() {
	return refusal();
}

} // namespace MeetingNet

// A QtTest main that enters the meeting network first.
#define PEXI_MEETING_TEST_MAIN(TestObject, Application)                                                                \
	int main(int argc, char *argv[]) {                                                                                 \
		MeetingNet::enter();                                                                                           \
		Application app(argc, argv);                                                                                   \
		app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
		TestObject tc;                                                                                                 \
		QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
		return QTest::qExec(&tc, argc, argv);                                                                          \
	}
