#include "gui/filedialog.h"

#include "core/settings.h"
#include "gui/guihost.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <ctime>

namespace {

void rememberFolderOf(const QString &path) {
	const auto folder = QFileInfo(path).absoluteDir().absolutePath();
	if (!folder.isEmpty() && folder != cDialogLastPath()) {
		cSetDialogLastPath(folder);
		emit guiEvents()->fileDialogFolderChanged();
	}
}

QString folderOr(const QString &path) {
	return QDir(path.isEmpty() ? cDialogLastPath() : path).absolutePath();
}

QString startPath(const QString &startFile) {
	fileDialogPrepare();
	if (startFile.isEmpty() || startFile.at(0) != QChar('/')) {
		// A proposed name (often a peer's file name) stays inside the remembered folder.
		return cDialogLastPath() + '/' + fileDialogBareName(startFile);
	}
	return startFile;
}

} // namespace

QString fileDialogBareName(const QString &name) {
	auto result = name;
	const auto slash = std::max(result.lastIndexOf(QChar('/')), result.lastIndexOf(QChar('\\')));
	if (slash >= 0) {
		result = result.mid(slash + 1);
	}
	result.remove(QChar(0));
	if (result == QLatin1String(".") || result == QLatin1String("..")) {
		result.clear();
	}
	return result;
}

void fileDialogPrepare() {
	if (cDialogLastPath().isEmpty()) {
		cSetDialogLastPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
	}
}

bool fileDialogRun(QStringList &files, QByteArray &remoteContent, const QString &caption, const QString &filter,
		int mode, QString startFile, QWidget *parent) {
	if (!parent) {
		parent = guiHost().fileDialogParent();
	}
	remoteContent = QByteArray();
	startFile = startPath(startFile);
	const auto chosen = guiHost().runFileDialog(parent, caption, startFile, filter, mode);
	if (mode >= 0) {
		files = chosen;
		if (!files.isEmpty()) {
			rememberFolderOf(files.back());
		}
		return !files.isEmpty();
	}
	const auto file = chosen.isEmpty() ? QString() : chosen.front();
	if (file.isEmpty()) {
		files = QStringList();
		return false;
	}
	rememberFolderOf(file);
	files = QStringList(file);
	return true;
}

bool fileDialogGetOpenFiles(QStringList &files, QByteArray &remoteContent, const QString &caption, const QString &filter) {
	return fileDialogRun(files, remoteContent, caption, filter, 1);
}

bool fileDialogGetOpenFile(QString &file, QByteArray &remoteContent, const QString &caption, const QString &filter, QWidget *parent) {
	QStringList files;
	const auto result = fileDialogRun(files, remoteContent, caption, filter, 0, QString(), parent);
	file = files.isEmpty() ? QString() : files.front();
	return result;
}

bool fileDialogGetSaveFile(QString &file, const QString &caption, const QString &filter, const QString &startName, QWidget *parent) {
	QStringList files;
	QByteArray remoteContent;
	const auto result = fileDialogRun(files, remoteContent, caption, filter, -1, startName, parent);
	file = files.isEmpty() ? QString() : files.front();
	return result;
}

bool fileDialogGetSaveFile(QString &file, const QString &caption, const QString &filter, const QString &startName,
		QWidget *parent, QString *selectedFilter) {
	QString chosenFilter;
	file = guiHost().runSaveFileDialog(parent ? parent : guiHost().fileDialogParent(), caption, startPath(startName),
		filter, &chosenFilter);
	if (selectedFilter) {
		*selectedFilter = chosenFilter.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : chosenFilter;
	}
	if (file.isEmpty()) {
		return false;
	}
	rememberFolderOf(file);
	return true;
}

bool fileDialogGetFolder(QString &folder, const QString &caption) {
	QStringList files;
	QByteArray remoteContent;
	const auto result = fileDialogRun(files, remoteContent, caption, QString(), -2);
	folder = files.isEmpty() ? QString() : files.front();
	return result;
}

bool fileDialogChooseFolder(QString &folder, const QString &caption) {
	QStringList files;
	QByteArray remoteContent;
	const auto result = fileDialogRun(files, remoteContent, caption, QString(), -3);
	folder = files.isEmpty() ? QString() : files.front();
	return result;
}

QString fileDialogDefaultName(const QString &prefix, const QString &extension, const QString &path, bool skipExistence) {
	fileDialogPrepare();
	const auto now = time(nullptr);
	struct tm local = {};
	localtime_r(&now, &local);
	const auto stamp = QStringLiteral("_%1-%2-%3_%4-%5-%6")
		.arg(local.tm_year + 1900)
		.arg(local.tm_mon + 1, 2, 10, QChar('0'))
		.arg(local.tm_mday, 2, 10, QChar('0'))
		.arg(local.tm_hour, 2, 10, QChar('0'))
		.arg(local.tm_min, 2, 10, QChar('0'))
		.arg(local.tm_sec, 2, 10, QChar('0'));
	const auto bareExtension = fileDialogBareName(extension);
	if (skipExistence) {
		return fileDialogBareName(prefix) + stamp + bareExtension;
	}
	const auto base = folderOr(path) + '/' + fileDialogBareName(prefix) + stamp;
	auto name = base + bareExtension;
	for (auto i = 0; QFileInfo::exists(name); ++i) {
		name = base + QStringLiteral(" (%1)").arg(i + 2) + bareExtension;
	}
	return name;
}

QString fileDialogFreeName(const QString &name, const QString &current, const QString &path) {
	const auto bare = fileDialogBareName(name);
	const auto dot = bare.lastIndexOf(QChar('.'));
	const auto extension = (dot >= 0) ? bare.mid(dot) : QString();
	const auto prefix = (dot >= 0) ? bare.left(dot) : bare;
	const auto base = folderOr(path) + '/' + prefix;
	auto result = base + extension;
	const auto currentLower = current.toLower();
	for (auto i = 0;; ++i) {
		if (result.toLower() == currentLower || !QFileInfo::exists(result)) {
			break;
		}
		result = base + QStringLiteral(" (%1)").arg(i + 2) + extension;
	}
	return result;
}
