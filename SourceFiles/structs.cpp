/*
 * Holds the download state of audio messages, documents and plain files, and decides what a click
 * on a document does. Each record has at most one loader at a time: starting a transfer cancels
 * the one before, and a finished or cancelled loader is detached first and deleted later. Audio
 * and document records begin with the location stored for their id, so an earlier download is
 * found again. Plain file records live in one table for the whole process, looked up by id.
 */
#include "structs.h"

#include "app.h"
#include "audio.h"
#include "cloudfile/cloudfileloaders.h"
#include "core/mime_type.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "lang/lang.h"
#include "mainwidget.h"
#include "pspecific_linux.h"
#include "storage/localstorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <utility>

namespace {

constexpr qint32 kDocumentTypeTag = 1313188841;
constexpr quint32 kDownloadedLocationType = 2861972229U;

// With check, a location that no longer holds is replaced, in the caller's record too, by the one
// stored for the id. Without it the remembered path is returned as it is.
QString checkedPath(Local::FileLocation &location, const CloudFileKey &key, bool check) {
	if (check && !location.check()) {
		location = Local::readFileLocation(key.first, true);
	}
	return location.path;
}

// A state in which a click pauses or resumes instead of starting again.
bool activeState(int32 state) {
	// Finishing is tested apart from the mask: a click in that state starts the song again.
	return !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing;
}

} // namespace

AudioData::AudioData(const QString &id) : id(id) {
}

AudioData::AudioData(const QString &id, const QString &storageKey, uint64 date, uint64 size, bool security,
	const QString &encryptHead, int32 duration, const QString &mime)
: id(id)
, date(date)
, security(security)
, encryptHead(encryptHead)
, cloudKey(id, storageKey)
, location(Local::readFileLocation(id, true))
, size(size)
, mime(mime)
, duration(duration) {
}

AudioData::~AudioData() {
	cancel();
}

QString AudioData::downloadedPath(bool check) {
	return checkedPath(location, cloudKey, check);
}

void AudioData::download(const QString &target) {
	// true keeps openOnSave and openOnSaveMsgUid, which belong to the download about to start.
	cancel(true);
	status = 1;
	auto path = target;
	// Without a target the file gets a name hashed from the current time, in the user's folder, or
	// in cache/ below the working folder when there is no user folder.
	if (path.isEmpty()) {
		const auto name = App::hashMd5Hex(QStringLiteral("audio_%1").arg(QDateTime::currentMSecsSinceEpoch()));
		const auto userFolder = Local::userBasePath();
		const auto folder = userFolder.isEmpty() ? (cWorkingDir() + QStringLiteral("cache/")) : userFolder;
		path = folder + App::uniqueFileName(folder, name);
	}
	loader = new AudioFileDownloder(cloudKey.first, cloudKey.second, path, security, encryptHead, size);
	// Connected before download() starts, so that no early signal is lost.
	if (const auto main = App::mainWidget()) {
		QObject::connect(loader, &AudioFileDownloder::audioDownloadSucceed, main, &MainWidget::onAudioDownloadSucceed);
		QObject::connect(loader, &AudioFileDownloder::audioDownloadProgress, main, &MainWidget::onAudioDownloadProgress);
		QObject::connect(loader, &AudioFileDownloder::audioDownloadFailed, main, &MainWidget::onAudioDownloadFailed);
	}
	loader->download();
	fileSize = 0;
}

// Takes over the result of a finished transfer: stores its path for later runs and loads the whole
// file into memory. The loader is taken out first, so a second call does nothing. If the file
// can't be opened, the data stays empty and the path is kept.
void AudioData::finish() {
	const auto finished = std::exchange(loader, nullptr);
	if (!finished) {
		return;
	}
	location = Local::FileLocation(kDownloadedLocationType, finished->targetPath());
	Local::writeFileLocation(id, location);
	_data = QByteArray();
	QFile file(location.path);
	if (!location.path.isEmpty() && file.open(QIODevice::ReadOnly)) {
		_data = file.readAll();
		fileSize = int32(_data.size());
	}
	// Not a plain delete, as this may be reached from one of the loader's own signals.
	finished->deleteLater();
}

void AudioData::cancel(bool beforeDownload) {
	// The field is emptied before cancel(), so code reached from there no longer finds the loader.
	if (const auto old = std::exchange(loader, nullptr)) {
		old->cancel();
		old->deleteLater();
	}
	// Only the remembered location goes; the stored one is untouched, and downloadedPath(true) can
	// read it back.
	location = Local::FileLocation();
	if (!beforeDownload) {
		openOnSave = 0;
		openOnSaveMsgUid = QString();
		fileSize = 0;
	}
}

DocumentData::DocumentData(const QString &id, const QString &name, const QString &storageKey, uint64 date,
	const QString &mime, bool security, const QString &encryptHead, int32 size)
: id(id)
, date(date)
, name(name)
, mime(mime)
, size(size)
, security(security)
, encryptHead(encryptHead)
, cloudKey(id, storageKey)
, location(Local::readFileLocation(id, true)) {
}

DocumentData::~DocumentData() {
	cancel();
}

QString DocumentData::downloadedPath(bool check) {
	return checkedPath(location, cloudKey, check);
}

void DocumentData::cancel(bool beforeDownload) {
	if (const auto old = std::exchange(loader, nullptr)) {
		old->cancel();
		old->deleteLater();
	}
	location = Local::FileLocation();
	if (!beforeDownload) {
		openOnSave = 0;
		openOnSaveMsgUid = QString();
	}
}

// Replaces whatever file is at the target. The open-after-save marks set by doOpen survive the
// cancel(true).
void DocumentData::save(const QString &target) {
	cancel(true);
	if (QFile::exists(target)) {
		QFile::remove(target);
	}
	status = 1;
	loader = new PexiCloudFileDownloader(cloudKey.first, cloudKey.second, size, security, encryptHead,
		kDocumentTypeTag, target, true);
	loader->start(false, true);
}

SongData *DocumentData::song() {
	return (kind == SongDocument) ? _song.get() : nullptr;
}

void DocumentData::setSong(const SongData &song) {
	kind = SongDocument;
	_song = std::make_unique<SongData>(song);
}

// Plays or opens a document that is already here, otherwise asks where to save it and starts the
// download. A document without a date is ignored.
void DocumentOpenLink::doOpen(DocumentData *document) {
	if (!document || !document->date) {
		return;
	}
	const auto player = audioPlayer();
	const auto playMusic = document->song() && !document->id.isEmpty() && player;
	const auto path = document->downloadedPath(true);
	// Data in memory is enough to play a song, but opening with the system needs a file.
	if (!path.isEmpty() || (!document->data.isEmpty() && playMusic)) {
		if (playMusic) {
			const auto song = SongMsgUid(document, document->id);
			SongMsgUid playing;
			auto state = int32(AudioPlayer::Stopped);
			player->currentSongState(&playing, &state, nullptr, nullptr, nullptr);
			// A click on the song now playing or paused toggles it; any other song, or one that
			// has ended, starts from the beginning.
			if (playing == song && activeState(state)) {
				player->pauseResume(OverviewAudioDocuments);
			} else {
				player->play(song);
			}
		} else {
			psOpenFileWithSystem(path, false);
		}
		return;
	}
	if (document->status != 1 && document->status != -1) {
		return;
	}
	const auto type = mimeTypeInfoForName(document->mime);
	const auto patterns = type.globPatterns();
	// The type's own patterns come first, then the filter for all files; an unknown type leaves
	// the filter empty.
	auto filter = patterns.isEmpty() ? QString() : (type.filterString() + QStringLiteral(";;") + cFileFilterAll());
	auto name = document->name;
	if (name.isEmpty()) {
		// A nameless document is offered its bare extension: the pattern *.pdf gives .pdf.
		name = patterns.isEmpty() ? QStringLiteral(".unknown") : QString(patterns.front()).remove('*');
	}
	QString target;
	if (fileDialogGetSaveFile(target, lang(lng_save_file), filter, name)
		&& !target.isEmpty()) {
		// Set before save(), whose start may already lead to code that reads them.
		document->openOnSave = 1;
		document->openOnSaveMsgUid = document->id;
		document->save(target);
	}
}

namespace {

// Lives to the end of the process, as the transfers it holds may report until then.
QHash<QString, NormalFileData*> &normalFiles() {
	static const auto result = new QHash<QString, NormalFileData*>();
	return *result;
}

// The result ends with a slash, as callers append the file name directly.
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

// The callback gets the loader before it starts, so its signals can be connected in time.
void NormalFileData::download(const QString &path, const std::function<void(NormalCloudFileLoader*)> &created) {
	if (_loader) {
		cancel(true);
	}
	_loading = true;
	const auto loader = new NormalCloudFileLoader(_id, _url, path, 0);
	_loader = loader;
	if (created) {
		created(loader);
	}
	loader->start();
}

void NormalFileData::cancel(bool keepStatus) {
	if (const auto loader = _loader.data()) {
		_loader = nullptr;
		loader->cancel();
		loader->deleteLater();
	}
	_location.clear();
	if (!keepStatus) {
		_loading = false;
	}
}

// Does nothing until the loader has finished; then the path is taken first, because release() lets
// the loader go.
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
	// A file deleted meanwhile gives an empty path, but the location itself is kept.
	if (recheck && !_location.isEmpty() && !QFileInfo::exists(_location)) {
		return QString();
	}
	return _location;
}

// Drops the loader without cancelling it, unlike cancel(), and leaves the location alone.
void NormalFileData::release() {
	if (const auto loader = _loader.data()) {
		_loader = nullptr;
		loader->deleteLater();
	}
}

namespace App {

// Creates the record on first request. The table owns it, so the pointer holds only until
// clearNormalFileRecords().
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
	// Emptied before the records are deleted, so a lookup made during their destruction can't
	// return a dying one.
	records.clear();
	qDeleteAll(all);
}

} // namespace App

// Returns the full path to save to, or an empty string when the name is unusable or the dialog is
// cancelled.
QString chooseSaveFileName(const QString &title, const QString &filter, const QString &prefix, QString name,
	bool savingAs, const QString &folder) {
	Q_UNUSED(prefix);
	// Separators become underscores so that the name can't lead into another folder: ../a.txt
	// turns into .._a.txt. The names . and .. contain none and are refused below.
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
	// Without a dialog the folder may not exist yet, and a name not yet used there is chosen, so
	// an earlier download is not overwritten.
	QDir().mkpath(base);
	return base + App::uniqueFileName(base, name);
}
