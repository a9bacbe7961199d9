#include "app/platform/pspecific_linux.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/programart.h"
#include "style/style_start.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkConfigurationManager>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

void psInitResources() {
	initProgramArt();
}

namespace {

_PsEventFilter *gNativeFilter = nullptr;
QStringList gStartupLog;
uint64 gLastUserAction = 0;

void psSetupDesktopIntegration() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	// No desktop library is loaded: the tray icon is the toolkit's own and there is no launcher count.
	std::fputs("libs init..\n", stdout);
	std::fflush(stdout);
}

// Writes the whole buffer; false on any error.
bool writeAll(int fd, const char *data, ssize_t size) {
	while (size > 0) {
		const auto written = ::write(fd, data, size_t(size));
		if (written < 0) {
			if (errno == EINTR) {
				continue;
			}
			return false;
		}
		data += written;
		size -= written;
	}
	return true;
}

} // namespace

bool _PsEventFilter::nativeEventFilter(const QByteArray &eventType, void *message, long *result) {
	return false;
}

namespace {

// Qt's bearer plugins (network sessions: NetworkManager and connman asked over the system bus on a
// thread of their own) serve no request of the program. Qt looks for them once, when the first
// network manager is made: made here with no plugin folder set, it finds none. The folders are set
// back at once for every other kind of plugin.
void keepBearerPluginsOut() {
	const auto paths = QCoreApplication::libraryPaths();
	QCoreApplication::setLibraryPaths({});
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
	const QNetworkConfigurationManager sessions;
QT_WARNING_POP
	QCoreApplication::setLibraryPaths(paths);
}

} // namespace

PsApplication::PsApplication(int &argc, char **argv) : QApplication(argc, argv) {
	keepBearerPluginsOut();
	// The font configuration loads beside the rest of the start (the locale is set by now).
	style::prepareFonts();
	psInitResources();
	// The title bar's pictures are the first read; the window's icon waits for the first paint.
	prefetchArtReaders();
	psSetupDesktopIntegration();
}

PsApplication::~PsApplication() {
	// A start that hands over and quits never takes its pictures: their threads end while Qt still
	// stands, or the threads' Qt state outlives it.
	dropPrefetchedArtImages();
	style::waitForFonts();
	delete gNativeFilter;
	gNativeFilter = nullptr;
}

void PsApplication::psInstallNativeFilter() {
	if (gNativeFilter) {
		removeNativeEventFilter(gNativeFilter);
		delete gNativeFilter;
	}
	gNativeFilter = new _PsEventFilter();
	installNativeEventFilter(gNativeFilter);
}

QStringList psStartupLogLines() {
	return gStartupLog;
}

void psClearStartupLog() {
	gStartupLog.clear();
}

int psRunFixPrevious() {
	return 0;
}

int psRunCleanup() {
	try {
		psSetStartWithSystem(false, true);
		psSetSendToMenu(false, true);
	} catch (...) {
	}
	return 0;
}

void psOnNewVersion() {
	psRegisterCustomScheme();
}

void psNoteUserAction() {
	gLastUserAction = getms(true);
}

uint64 psIdleTime() {
	return getms(true) - gLastUserAction;
}

bool psReplaceFile(const QString &source, const QString &target) {
	const auto sourceName = QFile::encodeName(source);
	const auto targetName = QFile::encodeName(target);
	const int from = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
	if (from < 0) {
		return false;
	}
	struct stat status = {};
	if (::fstat(from, &status) != 0) {
		::close(from);
		return false;
	}
	// The copy is written beside the target and renamed over it, so the target is either the old
	// file or the whole new one, never a part.
	auto temporary = targetName + ".XXXXXX";
	const int to = ::mkostemp(temporary.data(), O_CLOEXEC);
	if (to < 0) {
		::close(from);
		return false;
	}
	auto failed = [&] {
		::close(from);
		::close(to);
		::unlink(temporary.constData());
		return false;
	};
	char buffer[65536];
	while (true) {
		const auto got = ::read(from, buffer, sizeof(buffer));
		if (got < 0) {
			if (errno == EINTR) {
				continue;
			}
			return failed();
		} else if (!got) {
			break;
		} else if (!writeAll(to, buffer, got)) {
			return failed();
		}
	}
	// The owner may only be kept when we are allowed to give it; the mode always is.
	if (::fchown(to, status.st_uid, status.st_gid) != 0 && (status.st_uid != ::geteuid())) {
		return failed();
	}
	if (::fchmod(to, status.st_mode & 07777) != 0 || ::fsync(to) != 0) {
		return failed();
	}
	::close(from);
	if (::close(to) != 0 || ::rename(temporary.constData(), targetName.constData()) != 0) {
		::unlink(temporary.constData());
		return false;
	}
	return ::unlink(sourceName.constData()) == 0;
}

void psShowFileInFolder(const QString &path) {
	const auto folder = QFileInfo(path).absoluteDir().absolutePath();
	// A file manager started by xdg-open may stay in the foreground of the tool: never wait for it.
	QProcess::startDetached(QStringLiteral("xdg-open"), { folder });
}

namespace {

// Runs a tool to its end: its exit code, -1 when a signal ended it, -2 when it could not start.
// posix_spawn starts it without a copy of this process's memory map: a fork of the whole client
// holds the map while it is copied and every later write of each thread takes a fault, which
// stalls the start-up's other threads (the desktop registration runs beside them).
int runTool(const QString &program, const QStringList &arguments) {
	std::vector<QByteArray> encoded;
	encoded.reserve(arguments.size() + 1);
	encoded.push_back(QFile::encodeName(program));
	for (const auto &argument : arguments) {
		encoded.push_back(QFile::encodeName(argument));
	}
	std::vector<char*> argv;
	for (auto &argument : encoded) {
		argv.push_back(argument.data());
	}
	argv.push_back(nullptr);

	// Nothing is written to a tool: its input is empty, its output and errors are ours. It gets
	// the signal state of a fresh process, not ours (SIGPIPE may be ignored here).
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t mask;
	sigemptyset(&mask);
	posix_spawnattr_setsigmask(&attributes, &mask);
	sigaddset(&mask, SIGPIPE);
	posix_spawnattr_setsigdefault(&attributes, &mask);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

	pid_t pid = -1;
	const auto error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	if (error != 0) {
		return -2;
	}
	int status = 0;
	while (::waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			return -1;
		}
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool _psRunCommand(const QString &program, const QStringList &arguments) {
	const auto line = arguments.isEmpty() ? program : (program + ' ' + arguments.join(' '));
	// A tool the system lacks (the desktop registration tries several at start-up) is not launched
	// only to fail: that would cost a process start each before the first window.
	const auto found = program.contains('/')
		? QFileInfo(program).isExecutable()
		: !QStandardPaths::findExecutable(program).isEmpty();
	const auto status = found ? runTool(program, arguments) : -2;
	if (status != 0) {
		// The code as a shell reports a wait status: the exit code times 256, -1 when it could not run.
		const auto code = (status < 0) ? -1 : (status * 256);
		PEXI_LOG_ERROR(QStringLiteral("App Error: command failed, code: %1, command (in utf8): %2").arg(code).arg(line));
		return false;
	}
	PEXI_LOG_INFO(QStringLiteral("App Info: command succeeded, command (in utf8): %1").arg(line));
	return true;
}

QString psSystemCountry() {
	return QStringLiteral("CN");
}

QString psSystemLanguage() {
	return QStringLiteral("zh");
}

bool psSuppressSoundNotify() {
	return false;
}

bool psTcpPortMayListen(int port) {
	// The kernel's socket diagnostics, asked for listening TCP sockets only (a short table, not every
	// connection of the machine), of both families.
	const auto fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
	if (fd < 0) {
		return true;
	}
	auto result = false;
	for (const auto family : { AF_INET, AF_INET6 }) {
		struct {
			nlmsghdr header;
			inet_diag_req_v2 request;
		} message = {};
		message.header.nlmsg_len = sizeof(message);
		message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
		message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
		message.request.sdiag_family = family;
		message.request.sdiag_protocol = IPPROTO_TCP;
		message.request.idiag_states = 1 << 10; // TCP_LISTEN
		if (::send(fd, &message, sizeof(message), 0) != ssize_t(sizeof(message))) {
			result = true;
			break;
		}
		auto done = false;
		while (!done && !result) {
			alignas(nlmsghdr) char buffer[16384];
			const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
			if (got <= 0) {
				result = true;
				break;
			}
			auto length = int(got);
			for (auto header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
					header = NLMSG_NEXT(header, length)) {
				if (header->nlmsg_type == NLMSG_DONE) {
					done = true;
					break;
				} else if (header->nlmsg_type == NLMSG_ERROR) {
					result = true;
					break;
				}
				const auto socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
				if (ntohs(socket->id.idiag_sport) == port) {
					result = true;
					break;
				}
			}
		}
		if (result) {
			break;
		}
	}
	::close(fd);
	return result;
}

void psBringProcessToFront(int pid) {
}

void psFinishDownloadedFile(const QString &path) {
}

void psPrepareOverlay(QWidget *widget) {
}

void psSetStartWithSystem(bool enabled, bool silent) {
}

void psSetSendToMenu(bool enabled, bool silent) {
}

void psPlatformStart() {
}

void psPlatformFinish() {
}

QRect psAvailableDesktopRect(const QWidget *window) {
	static QRect cached;
	static uint64 refreshed = 0;
	static bool known = false;
	const auto now = getms(false);
	// Also read at the first call: in the program's first second the area was an empty one.
	if (!known || refreshed + 1000 < now || now < refreshed) {
		known = true;
		refreshed = now;
		QScreen *screen = nullptr;
		if (const auto handle = window ? window->windowHandle() : nullptr) {
			screen = handle->screen();
		}
		if (!screen) {
			screen = QGuiApplication::primaryScreen();
		}
		cached = screen ? screen->availableGeometry() : QRect();
	}
	return cached;
}

void psShowOnTop(QWidget *widget, bool canFocus) {
	widget->show();
}

void psSendToBack(QWidget *widget) {
	widget->hide();
}
