/*
 * Works out the start-up folders and the program's own name from the environment, the password
 * database and argv[0]. The home folder feeds the user data folder, while one lookup of argv[0]
 * feeds both the program folder and its file name. A failed lookup travels on as an empty value,
 * which callers have to test before they append to it.
 */
#include "core/platform_folders.h"

#include "core/string_constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

const QString kEditionDesktopName PEXI_BUILT_FIRST = QStringLiteral("Dorvatine Desktop");
const QString kPackagedMarkName PEXI_BUILT_FIRST = QStringLiteral("packaged");

namespace {

// A relative argv[0] is resolved against the current folder, so a later change of that folder
// changes the answer. A link is followed to its target, so the folder is the one that holds the
// real file.
QFileInfo exeFileInfo(int argc, char *argv[]) {
	if (argc <= 0 || !argv || !argv[0]) {
		return QFileInfo();
	}
	const auto path = QFile::decodeName(argv[0]);
	if (path.isEmpty()) {
		return QFileInfo();
	}
	QFileInfo info(path);
	if (info.isSymLink()) {
		info = QFileInfo(info.symLinkTarget());
	}
	return info.exists() ? info : QFileInfo();
}

} // namespace

QString psUserHomeFolder() {
	// HOME wins, as for every desktop program; the password database entry is the fall-back.
	auto home = QFile::decodeName(qgetenv("HOME"));
	if (home.isEmpty()) {
		// getpwuid returns storage that a later call may overwrite, hence the copy into home at
		// once.
		if (const auto entry = ::getpwuid(::getuid())) {
			if (entry->pw_dir && *entry->pw_dir) {
				home = QFile::decodeName(entry->pw_dir);
			}
		}
	}
	if (home.isEmpty()) {
		return QString();
	}
	return home.endsWith(QLatin1Char('/')) ? home : (home + QLatin1Char('/'));
}

bool psProgramFolderPackaged(const QString &folder) {
	return !folder.isEmpty() && QFileInfo(folder + kPackagedMarkName).isFile();
}

QString psUserDataFolder() {
	const auto home = psUserHomeFolder();
	return home.isEmpty() ? QString() : (home + QLatin1Char('.') + kEditionDesktopName + QLatin1Char('/'));
}

QString psExeFolderFromArgs(int argc, char *argv[]) {
	const auto info = exeFileInfo(argc, argv);
	if (info.filePath().isEmpty()) {
		return QString();
	}
	return QDir(info.absolutePath()).absolutePath() + QLatin1Char('/');
}

QString psExeNameFromArgs(int argc, char *argv[]) {
	const auto info = exeFileInfo(argc, argv);
	return info.filePath().isEmpty() ? QString() : info.fileName();
}

QString psDownloadPath() {
	return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + '/' + kEditionDesktopName + '/';
}
