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
