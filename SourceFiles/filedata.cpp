/*
 * Keeps one record per file id in a process-wide table and picks the path a download is saved at.
 * A record holds at most one transfer: download replaces it, updateProgress takes over its path
 * once it has finished, and cancel drops it.
 */
#include "filedata.h"

#include "app.h"
#include "cloudfile/cloudfileloaders.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "pspecific_linux.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// Lives to the end of the process, as the transfers it holds may report until then.
QHash<QString, NormalFileData*> &normalFiles() {
	static const auto result = new QHash<QString, NormalFileData*>();
	return *result;
}

QString downloadFolder() {
	const auto configured = cDownloadPath();
	auto folder = configured.isEmpty() ? psDownloadPath() : configured;
	if (!folder.endsWith('/')) {
		folder += '/';
	}
	return folder;
}

} // namespace

NormalFileData::NormalFileData(const QString &id) : _id(id) {
}

NormalFileData::~NormalFileData() {
	cancel(false);
}

void NormalFileData::download(const QString &path, const std::function<void(NormalCloudFileLoader*)> &created) {
	if (_loader) {
		cancel(true);
	}
	_loading = true;
	const auto loader = new NormalCloudFileLoader(_id, _url, path, 0);
	// Held before created and start run, so that a report sent during start already finds the
	// transfer in updateProgress.
	_loader = loader;
	if (created) {
		created(loader);
	}
	loader->start();
}

void NormalFileData::cancel(bool keepStatus) {
	if (const auto loader = _loader.data()) {
		// Cleared before loader->cancel(), which reports the end at once: an updateProgress called
		// from that report then finds no transfer and returns. deleteLater keeps the object alive
		// until such calls are done.
		_loader = nullptr;
		loader->cancel();
		loader->deleteLater();
	}
	_location.clear();
	if (!keepStatus) {
		_loading = false;
	}
}

void NormalFileData::updateProgress() {
	const auto loader = _loader.data();
	if (!loader) {
		return;
	}
	if (loader->finished()) {
		_location = loader->targetPath();
		_loading = false;
		release();
	}
}

QString NormalFileData::downloadedPath(bool recheck, bool second) const {
	Q_UNUSED(second);
	// A missing file gives an empty path, but _location is kept, so the path is returned again if
	// the file comes back.
	if (recheck && !_location.isEmpty() && !QFileInfo::exists(_location)) {
		return QString();
	}
	return _location;
}

void NormalFileData::release() {
	if (const auto loader = _loader.data()) {
		_loader = nullptr;
		loader->deleteLater();
	}
}

namespace App {

NormalFileData *normalFileRecord(const QString &id) {
	auto &records = normalFiles();
	auto i = records.find(id);
	if (i == records.end()) {
		i = records.insert(id, new NormalFileData(id));
	}
	return i.value();
}

void clearNormalFileRecords() {
	auto &records = normalFiles();
	const auto all = records.values();
	// The table is emptied before the records are deleted, so a lookup made while their transfers
	// are cancelled cannot return a record being destroyed.
	records.clear();
	qDeleteAll(all);
}

} // namespace App

QString chooseSaveFileName(const QString &title, const QString &filter, const QString &prefix, QString name,
	bool savingAs, const QString &folder) {
	Q_UNUSED(prefix);
	// "a/b.txt" becomes "a_b.txt", so the name cannot lead into another folder; "." and ".."
	// contain no separator and are refused below.
	for (auto &ch : name) {
		if (ch == '/' || ch == '\\' || ch == '\r' || ch == '\n') {
			ch = '_';
		}
	}
	if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
		return QString();
	}
	const auto base = downloadFolder();
	if (savingAs || cAskDownloadPath()) {
		const auto start = folder.isEmpty() ? base : folder;
		QString chosen;
		return fileDialogGetSaveFile(chosen, title, filter, QDir(start).filePath(name)) ? chosen : QString();
	}
	QDir().mkpath(base);
	return base + App::uniqueFileName(base, name);
}
