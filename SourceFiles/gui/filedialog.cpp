/*
 * Runs the host's file dialogs and builds file names for saving. The open, folder and plain save
 * calls go through fileDialogRun(), while the save call that reports a filter asks the host
 * itself; both get their start path from startPath(), which first makes sure the remembered folder
 * exists. After a choice rememberFolderOf() stores the folder for the next dialog and signals the
 * change. The name builders share that folder as their default and reduce incoming names to a bare
 * component before joining them to it.
 */
#include "gui/filedialog.h"

#include "core/settings.h"
#include "gui/guihost.h"
#include "lang/lang.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <ctime>

namespace {

// Takes the directory part of the path: /home/u/a.png gives /home/u, and a chosen folder
// /home/u/pics gives its parent /home/u as well. The signal is sent only when the folder differs
// from the remembered one.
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

// The labels of the filters callers write, in the user's language; the patterns stay as written.
QString shownLabel(const QString &label) {
	static const struct {
		const char *label;
		LangKey key;
	} kLabels[] = {
		{ "All files", lng_file_filter_all },
		{ "Image files", lng_file_filter_images },
		{ "Image Files", lng_file_filter_images },
		{ "Photo files", lng_file_filter_photos },
		{ "JPEG Image", lng_file_filter_jpeg },
		{ "PNG", lng_file_filter_png },
		{ "WebP image", lng_file_filter_webp },
		{ "MP3 Audio", lng_file_filter_mp3 },
		{ "AAC Audio", lng_file_filter_aac },
		{ "MP4 Video", lng_file_filter_mp4 },
		{ "Comma Separated Value", lng_file_filter_csv },
		{ "Text files", lng_file_filter_text },
	};
	for (const auto &entry : kLabels) {
		// The match is exact and case-sensitive, which is why both spellings of the image label
		// are listed. An unknown label is shown as written.
		if (label == QLatin1String(entry.label)) {
			return lang(entry.key);
		}
	}
	return label;
}

// Entries keep their number and order, which the save dialog needs to map a shown filter back to
// the written one. In "PNG (*.png)" the text before " (" is looked up and the rest is appended
// untouched; an entry without that separator, or with no label before it, stays as it is.
QStringList shownFilters(const QString &filter) {
	auto result = filter.split(QStringLiteral(";;"));
	for (auto &entry : result) {
		const auto open = entry.indexOf(QStringLiteral(" ("));
		if (open > 0) {
			entry = shownLabel(entry.left(open)) + entry.mid(open);
		}
	}
	return result;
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
	// The last separator of either kind counts, so "a/b\c.txt" gives "c.txt" and a name ending in
	// a separator gives an empty string.
	const auto slash = std::max(result.lastIndexOf(QChar('/')), result.lastIndexOf(QChar('\\')));
	if (slash >= 0) {
		result = result.mid(slash + 1);
	}
	// Null characters go before the dot check, as removing them could otherwise leave ".." behind.
	result.remove(QChar(0));
	if (result == QLatin1String(".") || result == QLatin1String("..")) {
		result.clear();
	}
	return result;
}

void fileDialogPrepare() {
	// A folder that is not there would open the dialog in the program's working folder.
	const auto remembered = cDialogLastPath();
	if (remembered.isEmpty() || !QFileInfo(remembered).isDir()) {
		const auto downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
		cSetDialogLastPath(QFileInfo(downloads).isDir() ? downloads : QDir::homePath());
	}
}

QString fileDialogShownFilter(const QString &filter) {
	return filter.isEmpty() ? filter : shownFilters(filter).join(QStringLiteral(";;"));
}

// Both outputs are overwritten in every case, so a cancelled dialog leaves files empty. Modes 0
// and above return the whole selection and remember the folder of its last file; negative modes
// keep just the first path.
bool fileDialogRun(QStringList &files, QByteArray &remoteContent, const QString &caption, const QString &filter,
		int mode, QString startFile, QWidget *parent) {
	if (!parent) {
		parent = guiHost().fileDialogParent();
	}
	remoteContent = QByteArray();
	startFile = startPath(startFile);
	const auto chosen = guiHost().runFileDialog(parent, caption, startFile, fileDialogShownFilter(filter), mode);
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
		fileDialogShownFilter(filter), &chosenFilter);
	if (selectedFilter) {
		// The caller is told the filter as it wrote it.
		const auto written = filter.split(QStringLiteral(";;"));
		// The dialog reports the translated entry, so its position is looked up in the shown list
		// and used in the written one. An unknown answer gives index -1 and thus the first filter;
		// split() yields at least one entry even for an empty filter. This is filled in before the
		// cancel check, so a cancelled dialog sets it too.
		const auto index = shownFilters(filter).indexOf(chosenFilter);
		*selectedFilter = (index >= 0) ? written[index] : written.front();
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
	// tm_year counts from 1900 and tm_mon from 0: 5 March 2024, 07:08:09 becomes
	// "_2024-03-05_07-08-09". The stamp is formatted apart from the prefix, so a "%1" in the
	// prefix is not replaced.
	const auto stamp = QStringLiteral("_%1-%2-%3_%4-%5-%6")
		.arg(local.tm_year + 1900)
		.arg(local.tm_mon + 1, 2, 10, QChar('0'))
		.arg(local.tm_mday, 2, 10, QChar('0'))
		.arg(local.tm_hour, 2, 10, QChar('0'))
		.arg(local.tm_min, 2, 10, QChar('0'))
		.arg(local.tm_sec, 2, 10, QChar('0'));
	const auto bareExtension = fileDialogBareName(extension);
	// This branch returns a name without a folder, the other one a full path. Neither adds a dot,
	// so the extension has to bring its own.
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
	// Only the last dot starts the extension: a taken "a.tar.gz" becomes "a.tar (2).gz".
	const auto dot = bare.lastIndexOf(QChar('.'));
	const auto extension = (dot >= 0) ? bare.mid(dot) : QString();
	const auto prefix = (dot >= 0) ? bare.left(dot) : bare;
	const auto base = folderOr(path) + '/' + prefix;
	auto result = base + extension;
	const auto currentLower = current.toLower();
	for (auto i = 0;; ++i) {
		// current is compared as a full path, ignoring case, so a file being saved under its own
		// name gets no number.
		if (result.toLower() == currentLower || !QFileInfo::exists(result)) {
			break;
		}
		result = base + QStringLiteral(" (%1)").arg(i + 2) + extension;
	}
	return result;
}
