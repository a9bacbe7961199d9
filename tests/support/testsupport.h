#pragma once

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace TestSupport {

// A temporary working folder, removed with everything in it when the object goes.
class TempDir {
public:
	TempDir();
	bool isValid() const { return _dir.isValid(); }
	QString path() const { return _dir.path(); }
	// Path inside the folder; with a trailing "/" when the name ends with one.
	QString filePath(const QString &name) const { return _dir.filePath(name); }

private:
	QTemporaryDir _dir;
};

// A TCP port on 127.0.0.1 that was free a moment ago, below the range of ports for outgoing
// connections (see freeLoopbackPortRun). 0 when none could be found.
quint16 freeLoopbackPort();

// count TCP ports in a row on 127.0.0.1, all free a moment ago, below the system's range of ports
// for outgoing connections: a port of that range picked now can be taken by any connection made
// before the service binds it (a call service's far end met one in a loaded suite). 0 when none.
quint16 freeLoopbackPortRun(int count);

// True once something accepts connections on 127.0.0.1:port, false after timeoutMs.
bool waitForLoopbackPort(quint16 port, int timeoutMs);

// The factor the test environment gives time limits (PEXI_TEST_TIMEOUT_SCALE; 5 under the
// emulator, 1 natively and when unset), and a wait of ms milliseconds at native speed grown by it.
int timeScale();
int scaledMs(int ms);
// True when the test runs under qemu-user (PEXI_TEST_EMULATED), where what the emulator itself
// does to the process (its mappings, its sockets) differs from the machine's.
bool emulated();
// How long the calling thread has been ready to run but waited for a processor, in microseconds
// since it started (0 where the system does not keep it). A bound on a turn's wall-clock length
// adds what this grew by over the turns measured: a loaded machine's wait is not the code's.
qint64 runQueueWaitUs();
// How long the threads of this process (those that come and go too) were ready to run but
// waited for a processor since it was made, in milliseconds: what a loaded machine withheld.
class WithheldTime {
public:
	WithheldTime();
	qint64 ms();

private:
	QHash<qint64, qint64> _lastUs;
	qint64 _grownUs = 0;
};
// Runs the event loop until done() holds or ms pass, not counting what the machine withheld from
// this process meanwhile (a starved emulated test got a sign-in's wait of processor time in
// none): for a wait on an outcome, not for a bound on time. At most ten times ms in all.
bool waitAllowingForLoad(const std::function<bool()> &done, int ms);
// Resident memory of a process in KiB, -1 when it is gone.
qint64 residentKb(qint64 pid);

// Path of a file in the source tree (PEXI_SOURCE_DIR is set by the test environment).
QString sourcePath(const QString &relative);
// Path of a file in the build tree (PEXI_BINARY_DIR).
QString binaryPath(const QString &relative);

// A server (or any helper program) that is started with a bounded wait and always stopped:
// the destructor terminates it, waits, and kills it when it does not end in time.
class ServerProcess {
public:
	ServerProcess() = default;
	~ServerProcess();
	ServerProcess(const ServerProcess &) = delete;
	ServerProcess &operator=(const ServerProcess &) = delete;

	void setWorkingDirectory(const QString &dir) { _workingDir = dir; }
	void setEnvironment(const QProcessEnvironment &env) { _env = env; _envSet = true; }
	// Written to the program's standard input right after it started, which is then closed.
	void setInput(const QByteArray &input) { _input = input; _inputSet = true; }

	// Starts the program and waits until ready() holds, the output (stdout and stderr together)
	// matches readyLine, or the port accepts connections, whichever was given. False on a start
	// failure, an early exit or when timeoutMs passes; the process is then stopped.
	bool start(const QString &program, const QStringList &arguments, int timeoutMs,
		quint16 readyPort = 0,
		const QRegularExpression &readyLine = QRegularExpression(),
		std::function<bool()> ready = nullptr);

	void stop(int graceMs = 3000);
	bool isRunning() const;
	// Ended by itself with status 0.
	bool exitedCleanly() const;
	// How it ended: "status N", or "signal"/"crash" when it did not end by itself.
	QString ending() const;
	qint64 pid() const;
	// Everything the process wrote so far.
	QByteArray output();

private:
	void collect();

	QProcess _process;
	QString _workingDir;
	QProcessEnvironment _env;
	bool _envSet = false;
	QByteArray _input;
	bool _inputSet = false;
	QByteArray _output;
};

// The test's own sound server (tests/support/soundserver.py) on the socket given, with a microphone
// and a speaker for each voice ("name=hertz" for a tone, "name=mouth" for what is played into it).
bool startSoundServer(ServerProcess &server, const QString &socket, const QStringList &voices);
// A running sound server's voice taken away as a headset pulled out, and given back ("name=hertz")
// as the default devices.
bool unplugVoice(const QString &socket, const QString &name);
bool plugVoice(const QString &socket, const QString &voice);

} // namespace TestSupport
