/*
 * Gives each working folder one socket name per user, and builds and parses the text that a later
 * start sends to the running instance. The name from serverName also yields the lock file's path
 * through lockName, and NameLock::take decides on that file who owns the name. In the other
 * direction, handOverMessage joins escaped values into commands ended by ";", and CommandReader
 * cuts the received bytes apart at the same sign. The last two functions compare user ids, one for
 * a connected peer and one for whatever exists under a name.
 */
#include "app/platform/singleinstance.h"

#include "core/settings.h"
#include "pwprotoc.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

QString cGUIDStr() {
	return QStringLiteral("{5C2E81D4-7B3A-4f96-A0E5-19D6C4B72F38}");
}

namespace SingleInstance {

QString runtimeFolder() {
	return pexi_web_protoc::runtimeFolder();
}

QString serverName(const QString &workingDir, const QString &runtimeDir) {
	// Lower-casing makes spellings of a folder that differ only in case share one name. The digest
	// keeps the length fixed whatever the folder: 32 digits, "-" and 38 characters are 71, or 72
	// with the slash, so a runtime folder of up to 35 bytes fits.
	const auto folder = QDir(workingDir.toLower()).absolutePath();
	const auto digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex();
	const auto name = QString::fromLatin1(digest) + '-' + cGUIDStr();
	// A socket's address holds 107 bytes: past that the server cannot listen at all, and every
	// start would end at once. A long runtime folder's starts all meet in the temporary folder.
	constexpr auto kSocketPathMax = int(sizeof(sockaddr_un::sun_path)) - 1;
	if (runtimeDir.isEmpty() || QFile::encodeName(runtimeDir + '/' + name).size() > kSocketPathMax) {
		return QStringLiteral("/tmp/") + name;
	}
	return runtimeDir + '/' + name;
}

QString escape(const QString &value) {
	QString result;
	result.reserve(value.size());
	for (const auto ch : value) {
		const auto unit = ch.unicode();
		if (unit < 32 || unit > 127 || ch == '%' || ch == ';') {
			// In "%%1" only "%1" is the placeholder, so the first "%" stays: ";" becomes "%003b".
			// A character outside the basic plane is written as its two surrogates, one after the
			// other.
			result += QStringLiteral("%%1").arg(unit, 4, 16, QLatin1Char('0'));
		} else {
			result += ch;
		}
	}
	return result;
}

QString unescape(const QString &value) {
	QString result;
	result.reserve(value.size());
	const auto size = value.size();
	for (int i = 0; i < size; ++i) {
		if (value.at(i) == '%' && i + 4 < size) {
			ushort unit = 0;
			for (int j = 1; j <= 4; ++j) {
				const auto digit = value.at(i + j).unicode();
				// "0" to "9" give their low four bits and "a" to "f" their code minus 87, so "b"
				// (98) is 11. Upper-case digits would come out wrong: escape must keep writing
				// lower-case ones.
				unit = ushort(unit * 16 + ((digit <= 96) ? (digit & 0x0F) : ((digit - 87) % 16)));
			}
			result += QChar(unit);
			i += 4;
		} else {
			result += value.at(i);
		}
	}
	return result;
}

QString handOverMessage() {
	QString result;
	for (const auto &path : cSendPaths()) {
		result += QStringLiteral("SEND:") + escape(path) + ';';
	}
	if (!cStartUrl().isEmpty()) {
		result += QStringLiteral("OPEN:") + escape(cStartUrl()) + ';';
	}
	if (cStartFromUrl()) {
		if (!cToPhoneNumber().isEmpty()) {
			result += QStringLiteral("ToPhone:") + escape(cToPhoneNumber()) + ';';
		}
		if (!cToGroupName().isEmpty()) {
			result += QStringLiteral("ToGroup:") + escape(cToGroupName()) + ';';
		}
		// The phone number and the group are handed over once: a second call leaves them out.
		cSetStartFromUrl(false);
	}
	if (cShareFromOutside() && !cToShareContent().isEmpty()) {
		result += QStringLiteral("ToShare:") + escape(cToShareContent()) + ';';
	}
	result += QStringLiteral("CMD:show;");
	return result;
}

void CommandReader::append(const QByteArray &bytes) {
	_buffer.append(bytes);
}

QStringList CommandReader::takeCommands() {
	QStringList result;
	auto start = 0;
	for (auto end = _buffer.indexOf(';'); end >= 0; end = _buffer.indexOf(';', start)) {
		// This views the buffer without copying, so the buffer must not change inside the loop;
		// the consumed bytes are removed once, after it. From "OPEN:a;CMD:sh" the command "OPEN:a"
		// is returned and "CMD:sh" waits for more bytes.
		auto command = QByteArray::fromRawData(_buffer.constData() + start, end - start);
		// A zero byte ends the text of a command.
		const auto zero = command.indexOf('\0');
		if (zero >= 0) {
			command.truncate(zero);
		}
		result.push_back(QString::fromUtf8(command));
		start = end + 1;
	}
	if (start > 0) {
		_buffer.remove(0, start);
	}
	return result;
}

QString lockName(const QString &serverName) {
	return serverName + QStringLiteral(".lock");
}

NameLock::~NameLock() {
	if (_fd >= 0) {
		::close(_fd);
	}
}

NameLock::Result NameLock::take(const QString &path) {
	if (_fd >= 0) {
		return Result::Taken;
	}
	// O_NOFOLLOW refuses a symbolic link under this name, so the lock is not taken on a file
	// elsewhere. The file is never removed: the lock on it counts, not its existence.
	const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) {
		return Result::Failed;
	}
	struct stat status = {};
	if (::fstat(fd, &status) != 0 || status.st_uid != ::getuid()) {
		::close(fd);
		return Result::Failed;
	}
	if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
		// Saved first, since close may change errno, and only EWOULDBLOCK means that another
		// holder exists.
		const auto error = errno;
		::close(fd);
		return (error == EWOULDBLOCK) ? Result::HeldElsewhere : Result::Failed;
	}
	_fd = fd;
	return Result::Taken;
}

bool peerIsSameUser(qintptr socketDescriptor) {
	struct ucred credentials = {};
	socklen_t size = sizeof(credentials);
	// A failed or short answer counts as another user.
	if (socketDescriptor < 0
		|| ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
		|| size != sizeof(credentials)) {
		return false;
	}
	return credentials.uid == ::getuid();
}

bool nameTakenByOtherUser(const QString &name) {
	struct stat status = {};
	// lstat judges a symbolic link by its own owner, not by its target's.
	if (::lstat(QFile::encodeName(name).constData(), &status) != 0) {
		return false;
	}
	return status.st_uid != ::getuid();
}

} // namespace SingleInstance
