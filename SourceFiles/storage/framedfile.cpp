/*
 * Reads and writes files made of a magic, a version, a payload and an MD5 signature.
 * FramedFileWriter gathers records in memory and writes the whole file in finish(), under the name
 * plus '0' or '1'. With SafeCopies the new copy is written beside the old one, which is removed
 * only after the new one is synced, so a write that stops midway leaves the old data. readFile()
 * takes the most recent intact copy and removes the other. Neither overwrites or removes a copy
 * made by a newer version.
 */
#include "framedfile.h"

#include "localfs.h"
#include "localstorage_p.h"
#include "core/logs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

namespace Local {

namespace {

constexpr char kMagic[4] = { 'M', 'W', 'F', '$' };

// Missing also covers a file that exists but cannot be opened. Newer is decided by the header
// alone, before the signature is looked at.
enum class CopyState {
	Missing,
	Damaged,
	Newer,
	Intact,
};

// Hashes the payload, then its size and the version as little-endian numbers, then the magic. A
// version changed in the header therefore breaks the signature too. Reading and writing share this
// function, so a change to the order makes existing files unreadable.
QByteArray signature(const char *payload, int size, qint32 version) {
	Md5Hasher md5(payload, uint32(size));
	const qint32 sizeLe = qToLittleEndian(qint32(size));
	const qint32 versionLe = qToLittleEndian(version);
	md5.feed(&sizeLe, 4);
	md5.feed(&versionLe, 4);
	md5.feed(kMagic, 4);
	return QByteArray(reinterpret_cast<const char*>(md5.result()), 16);
}

void logRead(const QString &text) {
	PEXI_LOG(40, 0, QString(), text);
}

// Checks one copy. With name set the failures are logged and the payload and version returned.
CopyState checkCopy(const QString &path, const QString &name, QByteArray *payload = nullptr, qint32 *version = nullptr) {
	const bool log = !name.isEmpty();
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		if (log) logRead(QString("App Info: failed to open '%1' for reading").arg(name));
		return CopyState::Missing;
	}
	const QByteArray all = file.readAll();
	file.close();
	if (all.size() < 4) {
		if (log) logRead(QString("App Info: failed to read magic from '%1'").arg(name));
		return CopyState::Damaged;
	}
	if (memcmp(all.constData(), kMagic, 4) != 0) {
		if (log) logRead(QString("App Info: bad magic in '%2'").arg(name));
		return CopyState::Damaged;
	}
	if (all.size() < 8) {
		if (log) logRead(QString("App Info: failed to read version from '%1'").arg(name));
		return CopyState::Damaged;
	}
	const qint32 fileVersion = qFromLittleEndian<qint32>(all.constData() + 4);
	// Tested before the length and signature checks, so a newer file is not mistaken for a damaged
	// one if its layout differs.
	if (fileVersion > kFramedFileVersion) {
		if (log) logRead(QString("App Info: version too big %1 for '%2', my version %3").arg(fileVersion).arg(name).arg(kFramedFileVersion));
		return CopyState::Newer;
	}
	if (all.size() < 8 + 16) {
		if (log) logRead(QString("App Info: bad file '%1', could not read sign part").arg(name));
		return CopyState::Damaged;
	}
	// The payload lies between the 8-byte header and the 16-byte signature: a file of 40 bytes has
	// 16 bytes of payload, one of 24 bytes has none and is still valid.
	const int size = all.size() - 8 - 16;
	if (signature(all.constData() + 8, size, fileVersion) != all.right(16)) {
		if (log) logRead(QString("App Info: bad file '%1', signature did not match").arg(name));
		return CopyState::Damaged;
	}
	if (payload) *payload = all.mid(8, size);
	if (version) *version = fileVersion;
	return CopyState::Intact;
}

// True when the copy was written by a newer version (only its header is looked at).
bool isNewerCopy(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return false;
	}
	const QByteArray head = file.read(8);
	// A file that is too short or has another magic is not newer, so callers may replace it.
	return head.size() == 8 && memcmp(head.constData(), kMagic, 4) == 0
		&& qFromLittleEndian<qint32>(head.constData() + 4) > kFramedFileVersion;
}

bool modifiedLater(const QString &a, const QString &b) {
	// Equal times count as not later. Of two intact copies with the same time, open() then
	// overwrites '0', and readFile() tries '0' first.
	return QFileInfo(a).lastModified() > QFileInfo(b).lastModified();
}

void removeCopy(const QString &path) {
	if (QFile::remove(path)) {
		syncFolder(folderOf(path));
	}
}

bool writeAll(int fd, const QByteArray &data) {
	const char *from = data.constData();
	qint64 left = data.size();
	while (left > 0) {
		// write() may take only part of the data, so the loop goes on from where it stopped; a
		// call interrupted by a signal is repeated.
		const ssize_t written = ::write(fd, from, size_t(left));
		if (written < 0) {
			if (errno == EINTR) continue;
			return false;
		}
		from += written;
		left -= written;
	}
	return true;
}

} // namespace

// Writes the lowest four bits first, so the digits are reversed: 0x1A becomes "A1" followed by
// fourteen zeros.
QString fileNameForKey(LocalFileKey key) {
	static const char digits[] = "0123456789ABCDEF";
	QString result;
	result.reserve(16);
	for (int i = 0; i < 16; ++i) {
		result.append(QChar(digits[key & 0x0F]));
		key >>= 4;
	}
	return result;
}

// The inverse of fileNameForKey(): starts at the last character, which holds the highest bits. A
// wrong length or any character other than 0-9 and A-F, lower case included, gives 0.
LocalFileKey keyForFileName(const QString &name) {
	if (name.size() != 16) {
		return 0;
	}
	LocalFileKey result = 0;
	for (int i = 15; i >= 0; --i) {
		const ushort ch = name.at(i).unicode();
		int digit = 0;
		if (ch >= '0' && ch <= '9') {
			digit = ch - '0';
		} else if (ch >= 'A' && ch <= 'F') {
			digit = ch - 'A' + 10;
		} else {
			return 0;
		}
		result = (result << 4) | LocalFileKey(digit);
	}
	return result;
}

// The '1' file counts only with SafeCopies, as it is not used otherwise.
bool fileKeyInUse(const QString &path, FramedFileOptions options) {
	return QFileInfo::exists(path + '0') || ((options & SafeCopies) && QFileInfo::exists(path + '1'));
}

LocalFileKey newFileKey(FramedFileOptions options) {
	if (!internal::storageReady(options)) {
		return 0;
	}
	const QString folder = internal::folderFor(options);
	LocalFileKey result = 0;
	do {
		// Zero stands for "no key" throughout, so it is drawn again, as is a key whose file
		// exists.
		memset_rand(&result, sizeof(result));
	} while (!result || fileKeyInUse(folder + fileNameForKey(result), options));
	return result;
}

void removeKeyFiles(LocalFileKey key, FramedFileOptions options) {
	if (!internal::storageReady(options)) {
		return;
	}
	const QString name = internal::folderFor(options) + fileNameForKey(key);
	QFile::remove(name + '0');
	if (options & SafeCopies) {
		QFile::remove(name + '1');
	}
}

FileReadDescriptor::FileReadDescriptor() {
}

FileReadDescriptor::~FileReadDescriptor() {
	reset();
}

// The stream is detached before the bytes it reads from are released. newerVersion is left as it
// is; readFile() clears it itself.
void FileReadDescriptor::reset() {
	detachStream(stream, buffer);
	data = QByteArray();
	version = 0;
}

FramedFileWriter::FramedFileWriter(const QString &name, FramedFileOptions options) {
	open(name, options);
}

FramedFileWriter::FramedFileWriter(LocalFileKey key, FramedFileOptions options) {
	open(fileNameForKey(key), options);
}

FramedFileWriter::~FramedFileWriter() {
	// A writer that goes out of scope still writes its file; after an explicit finish() this call
	// does nothing.
	finish();
}

// Chooses the copy to write and the one to remove afterwards. When it returns early, _target stays
// empty, and writeRecord() and finish() then do nothing and return false.
void FramedFileWriter::open(const QString &name, FramedFileOptions options) {
	if (!internal::storageReady(options)) {
		return;
	}
	const QString base = internal::folderFor(options) + name;
	QString target = base + '0';
	if (options & SafeCopies) {
		const QString zero = base + '0', one = base + '1';
		const bool hasZero = QFileInfo::exists(zero), hasOne = QFileInfo::exists(one);
		if (hasZero && hasOne) {
			// Never overwrite the only intact copy, nor one a newer version wrote.
			const CopyState stateZero = checkCopy(zero, QString());
			const CopyState stateOne = checkCopy(one, QString());
			if (stateZero == CopyState::Newer && stateOne == CopyState::Newer) {
				return;
			} else if (stateZero == CopyState::Newer) {
				target = one;
			} else if (stateOne == CopyState::Newer) {
				target = zero;
			} else if ((stateZero == CopyState::Intact) != (stateOne == CopyState::Intact)) {
				// Only one copy is intact: the damaged one is overwritten, and the intact one goes
				// only after the new copy is on disk.
				target = (stateZero == CopyState::Intact) ? one : zero;
				_toDelete = (stateZero == CopyState::Intact) ? zero : one;
			} else if (modifiedLater(zero, one)) {
				// Both copies are in the same state, so the older one is overwritten and the later
				// one kept until the write has succeeded.
				target = one;
				_toDelete = zero;
			} else {
				target = zero;
				_toDelete = one;
			}
		} else if (hasZero) {
			// The only copy is never written over; the new data goes to the other name.
			target = one;
			_toDelete = isNewerCopy(zero) ? QString() : zero;
		} else if (hasOne) {
			target = zero;
			_toDelete = isNewerCopy(one) ? QString() : one;
		}
	} else if (isNewerCopy(target)) {
		return;
	}
	_target = target;
	_content.reserve(4096);
	_content.append(kMagic, 4);
	const qint32 version = qToLittleEndian(kFramedFileVersion);
	_content.append(reinterpret_cast<const char*>(&version), 4);
}

bool FramedFileWriter::writeRecord(const QByteArray &data) {
	if (_target.isEmpty() || _finished) {
		return false;
	}
	// Matches how QDataStream stores a QByteArray, so readers can use >>: a big-endian length,
	// then the bytes. "abc" becomes 00 00 00 03 and three bytes; a null array is marked by
	// 0xFFFFFFFF, which keeps it apart from an empty one.
	const quint32 length = data.isNull() ? 0xFFFFFFFFU : quint32(data.size());
	const quint32 lengthBe = qToBigEndian(length);
	_content.append(reinterpret_cast<const char*>(&lengthBe), 4);
	_content.append(data);
	return true;
}

bool FramedFileWriter::writeEncryptedRecord(EncryptedDescriptor &data, const LocalAuthKey &key) {
	return writeRecord(encryptBlock(data, key));
}

bool FramedFileWriter::finish() {
	if (_target.isEmpty() || _finished) {
		return false;
	}
	// Set before writing, so a failed write is not tried again by the destructor.
	_finished = true;
	// Skips the 8 header bytes, as checkCopy() does.
	_content.append(signature(_content.constData() + 8, _content.size() - 8, kFramedFileVersion));

	const QByteArray native = QFile::encodeName(_target);
	const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	bool ok = (fd >= 0);
	if (ok) {
		ok = writeAll(fd, _content) && (::fsync(fd) == 0);
		// The descriptor is closed even after a failed write, and an error from close() counts as
		// a failure.
		ok = (::close(fd) == 0) && ok;
	}
	_content.clear();
	if (!ok) {
		// The other copy stays the one to read; a partial copy would only be skipped later.
		::unlink(native.constData());
		PEXI_LOG(40, 0, QString(), QString("App Error: could not write '%1'").arg(_target));
		return false;
	}
	// The new file's folder entry has to be on disk before the old copy goes, or a power loss
	// could leave neither.
	syncFolder(folderOf(_target));
	if (!_toDelete.isEmpty()) {
		removeCopy(_toDelete);
	}
	return true;
}

bool readFile(FileReadDescriptor &result, const QString &name, FramedFileOptions options) {
	result.reset();
	result.newerVersion = false;
	if (!internal::storageReady(options)) {
		return false;
	}
	const QString base = internal::folderFor(options) + name;
	QString first = base + '0', second;
	if (options & SafeCopies) {
		if (QFileInfo::exists(first)) {
			if (QFileInfo::exists(base + '1')) {
				second = base + '1';
				if (modifiedLater(second, first)) {
					std::swap(first, second);
				}
			}
		} else {
			// This file may not exist either; checkCopy() then reports it as missing and the read
			// fails.
			first = base + '1';
		}
	}
	const QString candidates[2] = { first, second };
	for (int i = 0; i < 2; ++i) {
		const QString &path = candidates[i];
		if (path.isEmpty()) {
			break;
		}
		QByteArray payload;
		qint32 version = 0;
		const CopyState state = checkCopy(path, name, &payload, &version);
		if (state == CopyState::Newer) {
			// Stays set even when the other copy turns out to be readable, so the caller can still
			// tell that a newer version wrote here.
			result.newerVersion = true;
		}
		if (state != CopyState::Intact) {
			// A damaged or newer copy is passed over, and the other one gets its turn.
			continue;
		}
		result.version = version;
		// The stream reads from these bytes, so they have to live in the result and not in the
		// local payload.
		result.data = payload;
		attachReadStream(result.data, result.buffer, result.stream, 0);
		const QString &other = candidates[1 - i];
		// One good copy is enough, so the other goes even if it is intact.
		if (!other.isEmpty() && !isNewerCopy(other)) {
			removeCopy(other);
		}
		return true;
	}
	return false;
}

bool readEncryptedFramedFile(FileReadDescriptor &result, const QString &name, FramedFileOptions options, const LocalAuthKey &key) {
	if (!readFile(result, name, options)) {
		return false;
	}
	QByteArray encrypted;
	// The encrypted block is the first record of the payload.
	result.stream >> encrypted;
	EncryptedDescriptor data;
	if (!_checkStreamStatus(result.stream) || !decryptLocal(data, encrypted, key)) {
		const bool newer = result.newerVersion;
		result.reset();
		result.newerVersion = newer;
		return false;
	}
	// The stream still reads the encrypted bytes, so it is detached before they are replaced by
	// the decrypted ones.
	detachStream(result.stream, result.buffer);
	result.data = data.data;
	attachReadStream(result.data, result.buffer, result.stream, 4);
	return true;
}

bool readEncryptedFramedFile(FileReadDescriptor &result, LocalFileKey fkey, FramedFileOptions options, const LocalAuthKey &key) {
	return readEncryptedFramedFile(result, fileNameForKey(fkey), options, key);
}

bool _checkStreamStatus(QDataStream &stream) {
	if (stream.status() != QDataStream::Ok) {
		PEXI_LOG(30, 0, QString(), QString("Bad data stream status: %1").arg(int(stream.status())));
		return false;
	}
	return true;
}

} // namespace Local
