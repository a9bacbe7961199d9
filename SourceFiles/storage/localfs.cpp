/*
 * Makes, syncs, copies and removes folders, with POSIX calls where permissions, links or syncs
 * matter and Qt for the rest. Deleting, creating and copying recurse along the tree or the path. A
 * false result rolls nothing back: what was made, copied or removed before it stays so.
 */
#include "localfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool psDeleteDirectory(const QString &path) {
	const QByteArray folder = QFile::encodeName(path);
	DIR *dir = opendir(folder.constData());
	if (!dir) {
		return false;
	}
	while (struct dirent *entry = readdir(dir)) {
		const QByteArray name(entry->d_name);
		if (name == "." || name == "..") {
			continue;
		}
		const QByteArray full = folder + '/' + name;
		struct stat info;
		// An entry that cannot be examined is passed over; if it is still there at the end, the
		// rmdir below fails and the result is false.
		if (lstat(full.constData(), &info) != 0) {
			continue;
		}
		const bool ok = S_ISDIR(info.st_mode)
			? psDeleteDirectory(QFile::decodeName(full))
			: (unlink(full.constData()) == 0);
		if (!ok) {
			closedir(dir);
			return false;
		}
	}
	closedir(dir);
	return rmdir(folder.constData()) == 0;
}

namespace Local {

bool makePrivateFolder(const QString &path, bool withParents) {
	if (path.isEmpty()) {
		return false;
	}
	QString clean = QDir::cleanPath(path);
	if (QFileInfo(clean).isDir()) {
		return true;
	}
	if (withParents) {
		const int slash = clean.lastIndexOf('/');
		// The recursion stops at "/a" (slash 0) and at a relative "a" (slash -1), which have no
		// parent to make.
		if (slash > 0 && !makePrivateFolder(clean.left(slash), true)) {
			return false;
		}
	}
	// EEXIST may be a folder made by someone else since the check above; the last check refuses a
	// plain file of that name.
	if (mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST) {
		return false;
	}
	return QFileInfo(clean).isDir();
}

bool syncFolder(const QString &path) {
	const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		return false;
	}
	const bool ok = (fsync(fd) == 0);
	close(fd);
	return ok;
}

QString folderOf(const QString &filePath) {
	const int slash = filePath.lastIndexOf('/');
	return (slash > 0) ? filePath.left(slash) : QStringLiteral("/");
}

bool copyTree(const QString &from, const QString &to) {
	if (!makePrivateFolder(to)) {
		return false;
	}
	const QFileInfoList entries = QDir(from).entryInfoList(
		QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
	for (const QFileInfo &entry : entries) {
		if (entry.isSymLink()) {
			continue;
		}
		const QString target = to + '/' + entry.fileName();
		if (entry.isDir()) {
			if (!copyTree(entry.filePath(), target)) {
				return false;
			}
		} else if (!QFile::copy(entry.filePath(), target)) {
			// QFile::copy does not overwrite, so a file already at the target ends the copy here.
			return false;
		}
	}
	return true;
}

} // namespace Local
