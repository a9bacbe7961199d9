#pragma once

// Sets up the data folders of local storage in a temporary folder for the framed-file tests.

#include "localstorage_p.h"
#include "storagetestutil.h"

#include <QDir>
#include <QFile>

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

} // namespace StorageTest
