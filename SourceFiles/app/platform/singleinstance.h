#pragma once

// The single-instance check's local socket: its name, the commands a later start hands over to the
// running instance and the escaping of their values, and the checks that both ends belong to the
// same user.
//
// A message is a sequence of commands, each a prefix, a value and ";": "SEND:" (a file to send),
// "OPEN:" (a launch URL), "ToPhone:", "ToGroup:", "ToShare:" (share content as compact JSON) and
// last "CMD:show;". The running instance answers every "CMD:" with "RES:<its process id>;".

#include "core/types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The fixed identifier that names the local servers of the single-instance check and of the link
// to the web-view program.
QString cGUIDStr();

namespace SingleInstance {

// The user's runtime folder: XDG_RUNTIME_DIR, else "runtime-" and the user's name in the temporary
// folder (made when missing), as long as it is a folder of this user's that no one else may enter;
// empty otherwise. Nobody else can put a socket there.
QString runtimeFolder();

// The runtime folder + "/" + the MD5 (lower-case hex) of the lower-cased absolute working folder + "-"
// + cGUIDStr(); "/tmp/" instead of the folder when the user has none.
QString serverName(const QString &workingDir, const QString &runtimeDir = runtimeFolder());

// Every UTF-16 unit below 32, above 127, "%" and ";" becomes "%" and four lower-case hex digits.
QString escape(const QString &value);
// The reverse; a "%" closer than five characters to the end is kept as it is.
QString unescape(const QString &value);

// The commands of a later start, from its command line (gSendPaths, gStartUrl, gToPhoneNumber,
// gToGroupName, gToShareContent); clears gStartFromUrl as they are handed over.
QString handOverMessage();

// Collects the bytes of one client and hands out its complete commands (";" not included). A
// client that sends more than kMaxPendingBytes without ending a command is to be dropped.
class CommandReader {
public:
	static constexpr int kMaxPendingBytes = 1024 * 1024;

	void append(const QByteArray &bytes);
	QStringList takeCommands();
	bool overflowed() const { return _buffer.size() > kMaxPendingBytes; }
	int pendingBytes() const { return _buffer.size(); }

private:
	QByteArray _buffer;
};

// The lock file beside a socket name: whoever holds it owns the name. Taking it is atomic, where
// a socket file that does not answer may be another start's that is not listening yet.
QString lockName(const QString &serverName);

// The lock of a name, held while the object lives (the kernel lets it go with the process, and a
// program the process starts does not inherit it).
class NameLock {
public:
	enum class Result { Taken, HeldElsewhere, Failed };
	NameLock() = default;
	~NameLock();
	NameLock(const NameLock &) = delete;
	NameLock &operator=(const NameLock &) = delete;
	// Taken also when this object holds it already; Failed when the lock file cannot be made.
	Result take(const QString &path);
	bool held() const { return _fd >= 0; }

private:
	int _fd = -1;
};

// True when the process at the other end of a connected local socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);
// True when something exists under the socket name and belongs to another user: such a name is
// never connected to and never removed.
bool nameTakenByOtherUser(const QString &name);

} // namespace SingleInstance
