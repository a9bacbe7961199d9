#pragma once

// Sets up the data folders of local storage in a temporary folder for the framed-file tests.

#include "localstorage_p.h"
#include "storagetestutil.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace StorageTest {

inline void useStorageFolders(const QString &root) {
	useWorkingDir(root);
	Local::internal::basePath() = root + "/zdata/";
	Local::internal::userBasePath() = root + "/zdata/user/";
	QDir().mkpath(Local::internal::userBasePath());
	Local::internal::started() = true;
}

inline void resetStorageFolders() {
	Local::internal::started() = false;
	Local::internal::basePath().clear();
	Local::internal::userBasePath().clear();
}

inline QByteArray readAll(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data) {
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Gives a framed file another version and signs it again, as a writer of that version would have.
inline void setFramedVersion(const QString &path, qint32 version) {
	QByteArray raw = readAll(path);
	qToLittleEndian(version, raw.data() + 4);
	Md5Hasher md5(raw.constData() + 8, uint32(raw.size() - 24));
	const qint32 size = qToLittleEndian(qint32(raw.size() - 24));
	md5.feed(&size, 4);
	md5.feed(raw.constData() + 4, 4);
	md5.feed("MWF$", 4);
	raw.replace(raw.size() - 16, 16, QByteArray(reinterpret_cast<const char*>(md5.result()), 16));
	writeAll(path, raw);
}

} // namespace StorageTest
