/*
 * Gives tests their ports, folders, helper processes and waits, with time limits that stretch on
 * slow or loaded machines. Handlers for fatal signals go in during static initialisation and pass
 * each fault on to the handler that was there before. scaledMs() multiplies a limit by a factor
 * from the environment, while waitAllowingForLoad() takes off the processor wait that WithheldTime
 * reads from /proc. ServerProcess polls a child program until it is ready and collects its output
 * along the way.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <csignal>
#include <random>
#include <unistd.h>

namespace {

// A fault while the process ends (a worker thread under the exit's destructors) made the
// sanitizer's report wait for locks the ending thread holds, and the test hung until CTest's
// timeout. The report still comes from the handler that was there before; the alarm ends the
// process soon after whatever that handler does: long enough for the sanitizer to symbolise its
// report on a loaded machine (5 s cut reports short), far inside CTest's timeout.
constexpr auto kFatalReportSeconds = 30u;
constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL };
struct sigaction PreviousActions[NSIG];

void onFatalSignal(int signal, siginfo_t *info, void *context) {
	// Set before the earlier handler is called, as that one may hang or never return. SIGALRM is
	// not handled here, and its default action ends the process.
	alarm(kFatalReportSeconds);
	const auto &previous = PreviousActions[signal];
	// The two handler fields may share storage, so the saved SA_SIGINFO flag decides which of them
	// is valid.
	if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
		previous.sa_sigaction(signal, info, context);
		return;
	} else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN
			&& previous.sa_handler) {
		previous.sa_handler(signal);
		return;
	}
	// With no earlier handler, the default action has to end the process. A signal is blocked
	// while its own handler runs, so the raised one stays pending and strikes when this function
	// returns.
	std::signal(signal, SIG_DFL);
	raise(signal);
}

[[maybe_unused]] const auto FatalSignalsWatched = [] {
	for (const auto signal : kFatalSignals) {
		struct sigaction action = {};
		action.sa_sigaction = &onFatalSignal;
		action.sa_flags = SA_SIGINFO | SA_ONSTACK;
		sigemptyset(&action.sa_mask);
		sigaction(signal, &action, &PreviousActions[signal]);
	}
	return true;
}();

} // namespace

namespace TestSupport {

TempDir::TempDir() : _dir(QDir::tempPath() + QStringLiteral("/pexitest-XXXXXX")) {
}

quint16 freeLoopbackPort() {
	// Not a port the kernel picks (listen on port 0): that is one of the range it hands to outgoing
	// connections, and any connection made before the service binds it can take it.
	return freeLoopbackPortRun(1);
}

quint16 freeLoopbackPortRun(int count) {
	// The ports the kernel hands to outgoing connections (Linux: 32768-60999 unless set).
	auto lowest = 32768;
	QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
	if (range.open(QIODevice::ReadOnly)) {
		const auto first = QString::fromLatin1(range.readAll()).simplified().section(' ', 0, 0).toInt();
		if (first > 0) {
			lowest = first;
		}
	}
	constexpr auto kFloor = 10000;
	// Keeps the distribution's upper bound from falling below kFloor. With lowest 32768 and count
	// 3 the starts run from 10000 to 32764, so the last port of a run is at most 32766.
	if (count < 1 || lowest - kFloor <= count) {
		return 0;
	}
	static std::mt19937 random(std::random_device{}());
	std::uniform_int_distribution<int> start(kFloor, lowest - count - 1);
	for (auto i = 0; i != 200; ++i) {
		const auto first = start(random);
		auto free = true;
		// The probe closes at the end of each turn, so the ports are seen to be free but not
		// reserved. The first one taken ends the check and a new start is drawn.
		for (auto n = 0; free && n != count; ++n) {
			QTcpServer probe;
			free = probe.listen(QHostAddress::LocalHost, quint16(first + n));
		}
		if (free) {
			return quint16(first);
		}
	}
	return 0;
}

int timeScale() {
	bool ok = false;
	const auto scale = qEnvironmentVariableIntValue("PEXI_TEST_TIMEOUT_SCALE", &ok);
	return (ok && scale > 0) ? scale : 1;
}

int scaledMs(int ms) {
	return ms * timeScale();
}

bool emulated() {
	return qEnvironmentVariableIntValue("PEXI_TEST_EMULATED") != 0;
}

qint64 residentKb(qint64 pid) {
	QFile status(QStringLiteral("/proc/%1/status").arg(pid));
	if (!status.open(QIODevice::ReadOnly)) {
		return -1;
	}
	for (const auto &line : status.readAll().split('\n')) {
		// "VmRSS:   5120 kB" gives 5120: mid(6) cuts the label, and trimming before the split
		// makes the number the first field. A process that ended but was not yet waited for has no
		// such line.
		if (line.startsWith("VmRSS:")) {
			return line.mid(6).trimmed().split(' ').value(0).toLongLong();
		}
	}
	return -1;
}

qint64 runQueueWaitUs() {
	// Time on the processor, time waiting on a run queue (both in ns), time slices.
	QFile file(QStringLiteral("/proc/thread-self/schedstat"));
	if (!file.open(QIODevice::ReadOnly)) {
		return 0;
	}
	const auto fields = file.readLine().simplified().split(' ');
	bool ok = false;
	const auto waitedNs = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : 0;
	return ok && waitedNs > 0 ? waitedNs / 1000 : 0;
}

// The first ms() knows no thread yet and counts the whole wait of each. Resetting the sum drops
// that but keeps the entries in _lastUs as the baseline.
WithheldTime::WithheldTime() {
	ms();
	_grownUs = 0;
}

qint64 WithheldTime::ms() {
	// Time on the processor, time waiting on a run queue (both in ns), time slices, per thread.
	QDir tasks(QStringLiteral("/proc/self/task"));
	for (const auto &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		QFile file(tasks.filePath(tid + QStringLiteral("/schedstat")));
		if (!file.open(QIODevice::ReadOnly)) {
			continue;
		}
		const auto fields = file.readLine().simplified().split(' ');
		bool ok = false;
		const auto waitedUs = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) / 1000 : 0;
		if (!ok) {
			continue;
		}
		const auto id = tid.toLongLong();
		// A thread first seen later starts from 0, so its whole wait counts. Going from 4000 to
		// 7000 adds 3000; a smaller value, as when a new thread reuses an id, adds nothing and
		// becomes the new baseline. The sum therefore never falls.
		const auto last = _lastUs.value(id, 0);
		if (waitedUs > last) {
			_grownUs += waitedUs - last;
		}
		_lastUs.insert(id, waitedUs);
	}
	return _grownUs / 1000;
}

bool waitAllowingForLoad(const std::function<bool()> &done, int ms) {
	WithheldTime withheld;
	QElapsedTimer timer;
	timer.start();
	while (!done()) {
		const auto elapsed = timer.elapsed();
		// With ms 1000, 1600 elapsed and 700 withheld count as 900, so the wait goes on. The
		// withheld time is summed over the threads and can outgrow the clock, so the cap is needed
		// to end the wait, here at 10000.
		if (elapsed >= 10 * qint64(ms) || elapsed - withheld.ms() >= ms) {
			return done();
		}
		QTest::qWait(10);
	}
	return true;
}

bool waitForLoopbackPort(quint16 port, int timeoutMs) {
	QElapsedTimer timer;
	timer.start();
	// The limit is checked only between attempts, so the call can overrun it by about 250 ms. The
	// event loop does not run meanwhile.
	while (timer.elapsed() < timeoutMs) {
		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, port);
		if (socket.waitForConnected(200)) {
			socket.abort();
			return true;
		}
		QThread::msleep(50);
	}
	return false;
}

static QString envPath(const char *name, const QString &relative) {
	const auto base = qEnvironmentVariable(name);
	return base.isEmpty() ? relative : (base + '/' + relative);
}

QString sourcePath(const QString &relative) {
	return envPath("PEXI_SOURCE_DIR", relative);
}

QString binaryPath(const QString &relative) {
	return envPath("PEXI_BINARY_DIR", relative);
}

ServerProcess::~ServerProcess() {
	stop();
}

// The conditions given must all hold in the same pass, checked in the order port, output, ready().
// With none given, finding the process running is enough.
bool ServerProcess::start(const QString &program, const QStringList &arguments, int timeoutMs,
		quint16 readyPort, const QRegularExpression &readyLine, std::function<bool()> ready) {
	_process.setProcessChannelMode(QProcess::MergedChannels);
	if (!_workingDir.isEmpty()) {
		_process.setWorkingDirectory(_workingDir);
	}
	if (_envSet) {
		_process.setProcessEnvironment(_env);
	}
	_output.clear();
	_process.start(program, arguments);
	if (!_process.waitForStarted(timeoutMs)) {
		qWarning("%s did not start: %s", qPrintable(program), qPrintable(_process.errorString()));
		return false;
	}
	if (_inputSet) {
		_process.write(_input);
		_process.closeWriteChannel();
	}
	// Starts afresh after waitForStarted() had the same limit, so the call can last about twice
	// timeoutMs.
	QDeadlineTimer deadline(timeoutMs);
	while (!deadline.hasExpired()) {
		collect();
		if (_process.state() != QProcess::Running) {
			qWarning("%s ended before it was ready (%s): %s", qPrintable(program), qPrintable(ending()),
				_output.right(2000).constData());
			return false;
		}
		bool isReady = true;
		if (readyPort) {
			QTcpSocket socket;
			socket.connectToHost(QHostAddress::LocalHost, readyPort);
			isReady = socket.waitForConnected(100);
			socket.abort();
		}
		if (isReady && readyLine.isValid() && !readyLine.pattern().isEmpty()) {
			// Matches the whole output so far, so a ready line that arrives in two reads is still
			// found.
			isReady = readyLine.match(QString::fromUtf8(_output)).hasMatch();
		}
		if (isReady && ready) {
			isReady = ready();
		}
		if (isReady) {
			return true;
		}
		_process.waitForReadyRead(50);
	}
	qWarning("%s not ready in %d ms: %s", qPrintable(program), timeoutMs, _output.right(2000).constData());
	stop();
	return false;
}

// Each of the two waits is bounded by graceMs, so 3000 can block for about 6 s. The early return
// lets the destructor follow an explicit stop(), and the final collect() keeps what the program
// wrote while ending.
void ServerProcess::stop(int graceMs) {
	if (_process.state() == QProcess::NotRunning) {
		return;
	}
	_process.terminate();
	if (!_process.waitForFinished(graceMs)) {
		_process.kill();
		_process.waitForFinished(graceMs);
	}
	collect();
}

bool ServerProcess::isRunning() const {
	return _process.state() == QProcess::Running;
}

// A program that handles the SIGTERM from stop() and exits with 0 counts as clean; one killed by
// that signal does not.
bool ServerProcess::exitedCleanly() const {
	return _process.state() == QProcess::NotRunning && _process.exitStatus() == QProcess::NormalExit
		&& _process.exitCode() == 0;
}

QString ServerProcess::ending() const {
	if (_process.state() != QProcess::NotRunning) {
		return QStringLiteral("running");
	}
	return _process.exitStatus() == QProcess::NormalExit ? QStringLiteral("status %1").arg(_process.exitCode())
		: QStringLiteral("crash (%1)").arg(_process.errorString());
}

qint64 ServerProcess::pid() const {
	return _process.processId();
}

QByteArray ServerProcess::output() {
	collect();
	return _output;
}

void ServerProcess::collect() {
	_output += _process.readAll();
}

// Port 0 leaves out the port check, so the printed line alone decides. The server runs only as
// long as the caller's ServerProcess object lives.
bool startSoundServer(ServerProcess &server, const QString &socket, const QStringList &voices) {
	QStringList arguments{sourcePath(QStringLiteral("tests/support/soundserver.py")), QStringLiteral("--socket"), socket};
	for (const auto &voice : voices) {
		arguments << QStringLiteral("--voice") << voice;
	}
	return server.start(QStringLiteral("/usr/bin/python3"), arguments, scaledMs(20000), 0,
		QRegularExpression(QStringLiteral("soundserver ready")));
}

namespace {

// Runs the script once more with the same socket and one option, and takes exit status 0 as
// success. A script that cannot start makes waitForFinished() return false, so it ends like a
// timeout.
bool soundServerDoes(const QString &socket, const QString &option, const QString &value) {
	QProcess process;
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(QStringLiteral("/usr/bin/python3"), {sourcePath(QStringLiteral("tests/support/soundserver.py")),
		QStringLiteral("--socket"), socket, option, value});
	if (!process.waitForFinished(scaledMs(30000))) {
		process.kill();
		process.waitForFinished();
		return false;
	}
	const auto done = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
	if (!done) {
		qWarning("soundserver.py %s %s: %s", qPrintable(option), qPrintable(value), process.readAll().constData());
	}
	return done;
}

} // namespace

bool unplugVoice(const QString &socket, const QString &name) {
	return soundServerDoes(socket, QStringLiteral("--unplug"), name);
}

bool plugVoice(const QString &socket, const QString &voice) {
	return soundServerDoes(socket, QStringLiteral("--plug"), voice);
}

} // namespace TestSupport
