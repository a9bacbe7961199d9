#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <exception>

class QThread;

using int8 = qint8;
using uint8 = quint8;
using int16 = qint16;
using uint16 = quint16;
using int32 = qint32;
using uint32 = quint32;
using int64 = qint64;
using uint64 = quint64;

// The error object thrown by parsers and storage. Constructing one writes a warning line to the log.
class Exception : public std::exception {
public:
	explicit Exception(const QString &message, bool fatal = true);

	bool fatal() const { return _fatal; }
	const char *what() const noexcept override { return _message.constData(); }

private:
	bool _fatal = true;
	QByteArray _message;
};

// Milliseconds since the program was loaded, never going back. With adjusted = true the clock also
// counts the time the wall clock jumped ahead (a system suspend), see detectClockJump().
uint64 getms(bool adjusted = false);

// Local Unix time in seconds corrected by the offset learned from the server.
int32 serverUnixtime();
// Learns the server offset from a server time stamp; a second call changes nothing unless forced.
void unixtimeSet(int32 serverTime, bool force = false);
void resetServerUnixtime();
// Cyclic request numbers 1..2147483647.
int32 nextRequestNumber();
// Compares the wall clock with the monotonic one. When the wall clock ran ahead by more than a second,
// moves the adjusted clock forward, asks every SingleTimer to re-arm and returns true.
bool detectClockJump();

// The application object registers here the signal that re-arms every SingleTimer after a clock jump,
// for example setSingleTimersAdjuster(this, SIGNAL(adjustSingleTimers())), and clears it with
// (nullptr, nullptr) before it goes. Timers made earlier connect at their next start().
void setSingleTimersAdjuster(QObject *object, const char *signal);
QObject *singleTimersAdjuster();

// A single-shot timer whose due time lives on the adjusted clock, so that all such timers can be
// re-armed together when that clock moves.
class SingleTimer : public QTimer {
	Q_OBJECT

public:
	SingleTimer();
	~SingleTimer() override;

	uint64 dueTime() const { return _due; }

public slots:
	void start(int msec);
	void startIfNotActive(int msec);
	void adjust();

private:
	void connectAdjuster();

	uint64 _due = 0;
	bool _connected = false;
};

// The crypto set-up: made once on main's stack before anything draws random bytes. OpenSSL itself
// starts on its first use.
class InitOpenSSL {
public:
	InitOpenSSL();
	~InitOpenSSL();
};

// Frees the thread's OpenSSL state (error queue, random generators) when the thread finishes, still on
// that thread and before QThread::wait() returns, so nothing of it is left behind at process exit.
void releaseOpenSSLOnFinish(QThread *thread);

// The same for every thread that processes Qt events, those Qt starts itself included. Called by
// InitOpenSSL and when an application object is created; calling it again does nothing.
void releaseOpenSSLOnEveryThreadFinish();

// Cryptographic random bytes from the kernel. Ends the process when called before InitOpenSSL or when
// the generator fails.
void memset_rand(void *data, uint32 len);

template <typename T>
T rand_value() {
	T result;
	memset_rand(&result, sizeof(result));
	return result;
}

// CRC-32 as zlib computes it.
uint32 crc32Hash(const void *data, uint32 len);
// The way crc32Hash takes here for long input: "pclmul", "armv8-crc32" or "zlib". The tests ask,
// as a fall-back gives the same values and would leave the processor's way untried.
const char *crc32HashPath();
// 20-byte SHA-1 into out; returns out.
void *sha1Hash(const void *data, uint32 len, void *out);
// 32-byte SHA-256 into out; returns out.
void *sha256Hash(const void *data, uint32 len, void *out);

// Incremental MD5.
class Md5Hasher {
public:
	explicit Md5Hasher(const void *data = nullptr, uint32 len = 0);

	void feed(const void *data, uint32 len);
	// The 16-byte digest. Finalises on the first call; later feeds do not change it.
	const uchar *result();

private:
	void transform(const uchar *block);
	void finalize();

	bool _finalized = false;
	uchar _buffer[64] = {};
	uint32 _count[2] = { 0, 0 };
	uint32 _state[4] = {};
	uchar _digest[16] = {};
};

// 16-byte MD5 into out; returns out.
void *md5Digest(const void *data, uint32 len, void *out);
// 32 lower-case hex characters, no terminator; returns out.
char *md5ToHex(const void *digest, char *out);

inline char *md5HexDigest(const void *data, uint32 len, char *out) {
	Md5Hasher hasher(data, len);
	return md5ToHex(hasher.result(), out);
}

// MD5 of the text's local 8-bit bytes as 32 lower-case hex digits; both give the same result.
QString textMd5Hex(const QString &text);
QString textMd5HexOpenSsl(const QString &text);
