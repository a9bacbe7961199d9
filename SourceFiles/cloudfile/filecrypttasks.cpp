#include "filecrypttasks.h"

#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "records/vorin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace cloudFile {

void CryptOutputGuard::cancel() {
	QMutexLocker lock(&_mutex);
	_cancelled = true;
	if (_written && !_path.isEmpty()) {
		QFile::remove(_path);
	}
}

bool CryptOutputGuard::written(const QString &path) {
	QMutexLocker lock(&_mutex);
	_written = true;
	_path = path;
	if (_cancelled && !_path.isEmpty()) {
		QFile::remove(_path);
	}
	return _cancelled;
}

QString cloudCacheFolder() {
	const QString folder = cWorkingDir() + QStringLiteral("cache/");
	if (!QDir(folder).exists()) {
		QDir().mkpath(QFileInfo(folder).absoluteFilePath());
	}
	return folder;
}

QString uniqueCachePath(const QString &seed, const QString &suffix) {
	const QString text = QString("%1_%2_%3")
		.arg(seed, QUuid::createUuid().toString(), QString::number(QDateTime::currentMSecsSinceEpoch()));
	return cloudCacheFolder() + textMd5Hex(text) + suffix;
}

FilePathEncryptionTask::FilePathEncryptionTask(QString srcPath, QString encryptHead, Callback callback,
	CryptOutputGuardPtr guard)
: _srcPath(srcPath)
, _encryptedPath(uniqueCachePath(QFileInfo(srcPath).fileName(), QStringLiteral("_encr")))
, _encryptHead(encryptHead)
, _callback(std::move(callback))
, _guard(guard) {
}

void FilePathEncryptionTask::process() {
	_ok = Pexi::fileEncryption(_srcPath, _encryptedPath, _encryptHead, nullptr, &_writeFailed);
	if (!_ok) {
		PEXI_LOG_ERROR(QString("file path encryption failed.%1, %2").arg(_srcPath, _encryptedPath));
	}
	if (_guard) {
		_guard->written(_ok ? _encryptedPath : QString());
	}
}

void FilePathEncryptionTask::finish() {
	if (_callback) {
		_callback(_ok, _encryptedPath, !_ok && _writeFailed);
	}
}

FilePathDecryptionTask::FilePathDecryptionTask(QString cipherPath, QString plainPath, qint32 fileSize,
	QString encryptHead, std::function<void(bool, QString)> callback, CryptOutputGuardPtr guard)
: _cipherPath(cipherPath)
, _plainPath(plainPath)
, _encryptHead(encryptHead)
, _fileSize(fileSize)
, _callback(std::move(callback))
, _guard(guard) {
}

void FilePathDecryptionTask::process() {
	if (!_encryptHead.isEmpty()) {
		_ok = Pexi::fileDecryption(_cipherPath, _plainPath, _encryptHead);
	} else {
		_ok = Pexi::fileDecryption(_cipherPath, _plainPath, qint64(quint32(_fileSize)));
	}
	if (!_ok) {
		PEXI_LOG_ERROR(QString("file data decryption failed.%1, %2").arg(_cipherPath, _plainPath));
	}
	if (_guard) {
		_guard->written(_ok ? _plainPath : QString());
	}
}

void FilePathDecryptionTask::finish() {
	if (_callback) {
		_callback(_ok, _plainPath);
	}
}

} // namespace cloudFile
