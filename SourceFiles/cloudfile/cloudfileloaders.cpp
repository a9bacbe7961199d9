/*
 * Turns requests for stored pictures, audio and other files into downloads run by the shared
 * manager, and turns their outcome into state and signals for the owner. Each loader hands the
 * manager a handler bound to its own cloudFileLoaded, so results come back through that handler,
 * while progress arrives as a broadcast that the slots filter by key. PexiCloudFileDownloader and
 * CloudImageLoader look for a local copy first and go to the cloud when there is none; the other
 * two go straight to the download. Location records and cached pictures written after a success
 * are what later local lookups read. Destructors withdraw the handler, so a loader may be deleted
 * during a transfer.
 */
#include "cloudfileloaders.h"

#include "cloudfilemanager.h"
#include "filecrypttasks.h"

#include "http/cloudsession.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "storage/imagereader.h"
#include "storage/localstorage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// Every loader asks for the same bounds: 12 hours a try, 3 retries.
constexpr quint16 kLoaderTimeout = 43200;
constexpr quint16 kLoaderRetries = 3;

// Gives the whole content of a file, or an empty array when it cannot be opened. An empty file
// gives the same array, so callers that must tell the two apart pass ok, which reports only
// whether the file opened.
QByteArray readWhole(const QString &path, bool *ok = nullptr) {
	QFile file(path);
	const bool opened = file.open(QIODevice::ReadOnly);
	if (ok) {
		*ok = opened;
	}
	return opened ? file.readAll() : QByteArray();
}

} // namespace

namespace cloudFile {

// The number goes after the whole name, extension included: with "a.jpg" and "a.jpg (2)" present
// the result is "a.jpg (3)". Nothing is created here, so the name is not reserved for the caller.
QString uniqueFileName(const QString &folder, const QString &name) {
	const QDir dir(folder);
	if (!dir.exists()) {
		return name;
	}
	QString candidate = name;
	for (int i = 2; QFileInfo(dir, candidate).exists(); ++i) {
		candidate = QString("%1 (%2)").arg(name).arg(i);
	}
	return candidate;
}

} // namespace cloudFile

// The manager's progress signal covers all its tasks, so the slot connected here has to compare
// keys. Constructing starts nothing; start() does.
PexiCloudFileDownloader::PexiCloudFileDownloader(QString keyFirst, QString keySecond, qint64 fileSize, bool crypted,
	QString encryptHead, qint32 typeTag, QString targetPath, bool deferFileWrite)
: _key(keyFirst, keySecond)
, _crypted(crypted)
, _encryptHead(encryptHead)
, _typeTag(typeTag)
, _fileSize(fileSize)
, _file(targetPath)
, _targetPath(targetPath)
, _deferFileWrite(deferFileWrite)
, _handler(makeFileResultHandler(this, &PexiCloudFileDownloader::cloudFileLoaded)) {
	connect(cloudFileManager(), &CloudFileManager::onProgress, this, &PexiCloudFileDownloader::onTaskProgress);
}

// The local load was given this object as its receiver, so a pending one must be cancelled before
// the object goes.
PexiCloudFileDownloader::~PexiCloudFileDownloader() {
	if (_localTask) {
		Local::cancelCloudImageLoad(_localTask);
		_localTask = nullptr;
	}
	// No result may reach a loader that is gone.
	cloudFileManager()->cancel(_key, _handler);
}

// Also called again by localLoaded() when the cached copy proves unusable: the status is then
// LocalFailed, loadLocal() answers false and the download begins.
void PexiCloudFileDownloader::start(bool loadFirst, bool prior) {
	Q_UNUSED(loadFirst);
	Q_UNUSED(prior);
	if (_finished || loadLocal()) {
		return;
	}
	// The target is written only at the end, by the download or from the local cache, also when
	// the owner did not ask to defer it: a file made here would block the download's own move.
	loadCloud();
}

// True means a local load is under way and localLoaded() will carry on, so the caller must not
// download. The lookup is made once per loader; after that the stored status answers.
bool PexiCloudFileDownloader::loadLocal() {
	switch (_localStatus) {
	case LocalNotCached:
	case LocalLoaded:
	case LocalFailed:
		return false;
	case LocalLoading:
		return true;
	default:
		break;
	}
	// Only pictures (type tag 0) are kept in the local image cache. Other files, and pictures for
	// which no load task comes back, are marked LocalNotCached and fetched from the cloud.
	if (_typeTag == 0) {
		_localTask = Local::startCloudImageLoad(_key, this);
		if (_localTask) {
			_localStatus = LocalLoading;
			return true;
		}
	}
	_localStatus = LocalNotCached;
	return false;
}

void PexiCloudFileDownloader::loadCloud() {
	if (_finished) {
		return;
	}
	if (_targetPath.isEmpty()) {
		finishFail(CloudFileResultSaveFailed);
		return;
	}
	cloudFileManager()->downloadFile(_key, QFileInfo(_targetPath).absoluteFilePath(), _handler, _fileSize, _crypted,
		_encryptHead, kLoaderTimeout, kLoaderRetries);
}

// Once finished, the ready count stays as it was, though the signal is still sent on.
void PexiCloudFileDownloader::onTaskProgress(CloudFileKey key, qint32 ready) {
	if (key != _key) {
		return;
	}
	if (!_finished) {
		_ready = ready;
	}
	emit progress(this);
}

// Completion has no signal of its own: _finished is set before progress is emitted, so a listener
// sees the end by asking finished() in its progress slot.
void PexiCloudFileDownloader::cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId) {
	Q_UNUSED(key);
	Q_UNUSED(fileId);
	PEXI_LOG_INFO(QString("cloud file (%1) load request finish(data path %2), result %3").arg(_key.second, path).arg(int(result)));
	if (result != CloudFileResultSuccess) {
		finishFail(result);
		return;
	}
	_finished = true;
	if (_file.isOpen()) {
		_file.close();
	}
	// A picture's bytes are read into memory and put in the image cache, but only if the file
	// opened, so that a failed read does not store an empty picture. For other types just the path
	// is recorded, under the first key text alone.
	if (_localStatus == LocalNotCached || _localStatus == LocalFailed) {
		if (_typeTag == 0) {
			bool ok = false;
			_data = readWhole(path, &ok);
			if (ok) {
				Local::writeCloudImage(_key, Local::StorageImageSaved(0, _data), true);
			}
		} else if (!path.isEmpty()) {
			_targetPath = path;
			Local::writeFileLocation(_key.first, Local::FileLocation(Local::kStorageUnknownType, path));
		}
	}
	emit cloudFile::cloudEvents()->imageLoaded();
	emit progress(this);
}

// Ends the lookup begun by loadLocal(). The unknown storage type serves as the mark for a failed
// lookup and sends the loader to the cloud.
void PexiCloudFileDownloader::localLoaded(const Local::StorageImageSaved &saved, const QByteArray &format, const QPixmap &pixmap) {
	PEXI_LOG_INFO(QString("file(%1, %2) loaded in local succ(type %3, data %4, image %5).")
		.arg(_key.first, _key.second, QString::fromLatin1(format)).arg(saved.data.size()).arg(pixmap.isNull() ? 1 : 0));
	// Cleared first, so that neither cancel() nor the destructor tries to cancel a load that has
	// already ended.
	_localTask = nullptr;
	if (saved.type == Local::kStorageUnknownType) {
		_localStatus = LocalFailed;
		start(true, true);
		return;
	}
	_data = saved.data;
	if (!pixmap.isNull()) {
		_format = format;
		_pixmap = pixmap;
	}
	_localStatus = LocalLoaded;
	// With deferFileWrite the cached bytes are also written to the target; without it they stay in
	// memory only. A failed open or a short write drops the partial file and falls back to the
	// download, which makes the target itself.
	if (!_targetPath.isEmpty() && _deferFileWrite) {
		if (!_file.isOpen()) {
			_fileOpen = _file.open(QIODevice::WriteOnly);
		}
		if (!_fileOpen || _file.write(_data) != _data.size()) {
			closeAndRemoveFile();
			_localStatus = LocalFailed;
			start(true, true);
			return;
		}
	}
	_finished = true;
	if (_file.isOpen()) {
		_file.close();
		_fileOpen = false;
	}
	emit cloudFile::cloudEvents()->imageLoaded();
	emit progress(this);
}

// Removes the file only while this object has it open, so a file at the target that the loader did
// not open is left alone.
void PexiCloudFileDownloader::closeAndRemoveFile() {
	if (_file.isOpen()) {
		_file.close();
		_file.remove();
	}
	_fileOpen = false;
}

// The file has to be removed before its name is cleared, since QFile::remove() works on the
// current name. The target path is already empty when failed is emitted; the signal's flag is true
// if any bytes had been reported, for example with _ready at 4096.
void PexiCloudFileDownloader::finishFail(CloudFileResult result) {
	_finished = true;
	closeAndRemoveFile();
	_data.clear();
	_targetPath.clear();
	_file.setFileName(QString());
	emit failed(this, _ready > 0, result);
}

// Reported through progress with _finished set, not through failed. Only this loader's handler is
// withdrawn, so another loader waiting for the same key keeps its download.
void PexiCloudFileDownloader::cancel() {
	_finished = true;
	closeAndRemoveFile();
	if (_localTask) {
		Local::cancelCloudImageLoad(_localTask);
		_localTask = nullptr;
	}
	cloudFileManager()->cancel(_key, _handler);
	_data.clear();
	_file.setFileName(QString());
	emit progress(this);
}

CloudImageLoader::CloudImageLoader(QString keyFirst, QString keySecond, qint32 fileSize, bool crypted, QString encryptHead)
: _key(keyFirst, keySecond)
, _fileSize(fileSize)
, _crypted(crypted)
, _encryptHead(encryptHead)
, _handler(makeFileResultHandler(this, &CloudImageLoader::cloudFileLoaded)) {
	connect(cloudFileManager(), &CloudFileManager::onProgress, this, &CloudImageLoader::onDownloadProgress);
}

CloudImageLoader::~CloudImageLoader() {
	cancel();
}

// Uses both key texts, "a" and "b" giving "a:b", unlike the records of the other loaders here,
// which use the first text alone.
QString CloudImageLoader::locationKey() const {
	return QString("%1:%2").arg(_key.first, _key.second);
}

// Tries the user's own file, then the recorded location, then the cloud. The _decoding test covers
// the time when the bytes are there but _loaded is still false; without it a second call would
// start the work again.
void CloudImageLoader::load() {
	if (_loaded || _decoding) {
		return;
	}
	if (!_filePath.isEmpty()) {
		// Read here, decoded like a cloud picture: a picture sent on may be a peer's.
		_data = readWhole(_filePath);
		_localStatus = PexiCloudFileDownloader::LocalLoaded;
		bytesReady();
		return;
	}
	if (!loadLocal()) {
		loadCloud();
	}
}

// Reads the recorded file at once, on the calling thread. True means that bytes were found, not
// that the picture is decoded yet. An empty or unreadable file counts as not cached and leads to a
// download.
bool CloudImageLoader::loadLocal() {
	PEXI_LOG(LogLevelInfo, 0, QStringLiteral("CloudImageLoader"),
		QString("image load local (%1) state: %2").arg(_key.second).arg(_localStatus));
	switch (_localStatus) {
	case PexiCloudFileDownloader::LocalNotCached:
	case PexiCloudFileDownloader::LocalLoaded:
	case PexiCloudFileDownloader::LocalFailed:
		return false;
	case PexiCloudFileDownloader::LocalLoading:
		return true;
	default:
		break;
	}
	const auto location = Local::readFileLocation(locationKey(), true);
	if (!location.isEmpty()) {
		_localStatus = PexiCloudFileDownloader::LocalLoading;
		_data = readWhole(location.path);
	}
	if (_data.isEmpty()) {
		_localStatus = PexiCloudFileDownloader::LocalNotCached;
		PEXI_LOG(LogLevelInfo, 0, QStringLiteral("CloudImageLoader"), QString("image load local (%1) not found").arg(_key.second));
		return false;
	}
	_localStatus = PexiCloudFileDownloader::LocalLoaded;
	bytesReady();
	return true;
}

void CloudImageLoader::setShownBox(const QSize &box, Qt::AspectRatioMode mode) {
	_shownBox = box;
	_shownMode = mode;
}

// The common end of all three sources. With bytes only, or with no bytes at all, there is nothing
// to decode and the loader is done immediately.
void CloudImageLoader::bytesReady() {
	if (_bytesOnly || _data.isEmpty()) {
		_loaded = true;
		emit cloudFile::cloudEvents()->imageLoaded();
		return;
	}
	// Any peer's picture within the pixel bound may be tens of thousands of pixels a side: decoded
	// here, off the window's thread, and only at the size it is shown when that is known.
	_decoding = true;
	// The pool thread delivers a QImage because QPixmap belongs to the GUI thread. Bytes that are
	// no picture still end as loaded, with a null pixmap and _data kept.
	Images::readLater(this, _data, _shownBox, _shownMode, true, [this](QImage image, QByteArray format) {
		_decoding = false;
		if (!image.isNull()) {
			_pixmap = QPixmap::fromImage(std::move(image), Qt::ColorOnly);
			_format = format;
		}
		_loaded = true;
		emit cloudFile::cloudEvents()->imageLoaded();
	});
}

// Each download gets a fresh name hashed from the key and the current time, and uniqueFileName()
// covers a name already taken. The name is appended directly to the folder, so the folder text
// must end with a separator.
void CloudImageLoader::loadCloud() {
	if (_loaded) {
		return;
	}
	QString folder = Local::userBasePath();
	if (folder.isEmpty()) {
		folder = cloudFile::cloudCacheFolder();
	}
	const QString name = cloudFile::uniqueFileName(folder, textMd5Hex(QString("%1_%2_%3")
		.arg(_key.first, _key.second, QString::number(QDateTime::currentMSecsSinceEpoch()))));
	cloudFileManager()->downloadFile(_key, QFileInfo(folder + name).absoluteFilePath(), _handler, _fileSize, _crypted,
		_encryptHead, kLoaderTimeout, kLoaderRetries);
}

void CloudImageLoader::onDownloadProgress(CloudFileKey key, qint32 ready) {
	if (!_loaded && key == _key) {
		_ready = ready;
	}
}

// The location is recorded only after the file could be read, so a later loadLocal() is not sent
// to one that failed here.
void CloudImageLoader::cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId) {
	Q_UNUSED(key);
	Q_UNUSED(fileId);
	PEXI_LOG(LogLevelInfo, 0, QStringLiteral("CloudImageLoader"),
		QString("cloud file (%1) load request finish(data path %2), result %3").arg(_key.second, path).arg(int(result)));
	if (result != CloudFileResultSuccess || path.isEmpty()) {
		finishFail();
		return;
	}
	bool ok = false;
	_data = readWhole(path, &ok);
	if (!ok) {
		finishFail();
		return;
	}
	Local::writeFileLocation(locationKey(), Local::FileLocation(Local::kStorageUnknownType, path));
	_localStatus = PexiCloudFileDownloader::LocalLoaded;
	bytesReady();
	PEXI_LOG(LogLevelInfo, 0, QStringLiteral("CloudImageLoader"), QString("cloud file (%1) load finied").arg(_key.second));
}

// A failed picture also counts as loaded, with empty data, so further load() calls do not fetch it
// again.
void CloudImageLoader::finishFail() {
	PEXI_LOG(LogLevelError, 0, QStringLiteral("CloudImageLoader"), QString("cloud file (%1) load request fail!").arg(_key.second));
	_loaded = true;
	_data.clear();
}

// Withdraws the handler but leaves _loaded as it is, so load() can ask for the picture again. A
// decode already begun is not stopped.
void CloudImageLoader::cancel() {
	cloudFileManager()->cancel(_key, _handler);
}

AudioFileDownloder::AudioFileDownloder(QString audioId, QString keySecond, QString targetPath, bool crypted,
	QString encryptHead, quint64 size)
: _audioId(audioId)
, _keySecond(keySecond)
, _targetPath(targetPath)
, _crypted(crypted)
, _encryptHead(encryptHead)
, _size(size)
, _handler(makeFileResultHandler(this, &AudioFileDownloder::cloudFileLoaded)) {
}

AudioFileDownloder::~AudioFileDownloder() {
	cancel();
}

// Progress is connected here rather than in the constructor; Qt::UniqueConnection keeps a repeated
// call from delivering every progress step twice.
void AudioFileDownloder::download() {
	connect(cloudFileManager(), &CloudFileManager::onProgress, this, &AudioFileDownloder::onTaskProgress, Qt::UniqueConnection);
	const qint32 size = _size > quint64(std::numeric_limits<qint32>::max()) ? std::numeric_limits<qint32>::max() : qint32(_size);
	cloudFileManager()->downloadFile(key(), _targetPath, _handler, size, _crypted, _encryptHead, kLoaderTimeout, kLoaderRetries);
}

void AudioFileDownloder::onTaskProgress(CloudFileKey key, qint32 ready) {
	// Both texts: another download that shares the audio id is not this one.
	if (key != this->key()) {
		return;
	}
	PEXI_LOG_INFO(QString("AudioFileDownloder onTaskProgress (%1, %2), ready %3").arg(key.first, key.second).arg(ready));
	// The count is raised to at least 0 before the cast, as -1 would turn into a huge unsigned
	// number. The total is the size given to the constructor, not one reported by the transfer.
	emit audioDownloadProgress(_audioId, qulonglong(qMax(ready, 0)), _size);
}

void AudioFileDownloder::cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId) {
	Q_UNUSED(fileId);
	if (key.first != _audioId) {
		return;
	}
	PEXI_LOG_INFO(QString("AudioFileDownloder (%1, %2) load request finish(data path %3), result %4")
		.arg(key.first, key.second, path).arg(int(result)));
	if (result == CloudFileResultSuccess) {
		emit audioDownloadSucceed(_audioId);
	} else {
		emit audioDownloadFailed(_audioId);
	}
}

// Takes back only this object's handler; neither the succeed nor the failed signal is emitted from
// here.
void AudioFileDownloder::cancel() {
	cloudFileManager()->cancel(key(), _handler);
}

// Follows the progress signal that carries a total, because the total comes from the transfer and
// not from the size passed in, which is only kept for size().
NormalCloudFileLoader::NormalCloudFileLoader(QString keyFirst, QString keySecond, QString targetPath, qint32 size)
: _key(keyFirst, keySecond)
, _size(size)
, _targetPath(targetPath)
, _handler(makeFileResultHandler(this, &NormalCloudFileLoader::cloudFileLoaded)) {
	connect(cloudFileManager(), &CloudFileManager::onProgressWithTotal, this, &NormalCloudFileLoader::onTaskProgressWidthTotal);
}

NormalCloudFileLoader::~NormalCloudFileLoader() {
	cloudFileManager()->cancel(_key, _handler);
}

void NormalCloudFileLoader::start(bool loadFirst, bool prior) {
	Q_UNUSED(loadFirst);
	Q_UNUSED(prior);
	if (_finished) {
		return;
	}
	if (_targetPath.isEmpty()) {
		finishFail();
		return;
	}
	// The size goes in as 0, meaning none declared, and decryption is off with an empty head.
	cloudFileManager()->downloadFile(_key, _targetPath, _handler, 0, false, QString(), kLoaderTimeout, kLoaderRetries);
}

void NormalCloudFileLoader::onTaskProgressWidthTotal(CloudFileKey key, qint32 ready, qint32 total) {
	if (key != _key) {
		return;
	}
	if (!_finished) {
		_ready = ready;
	}
	_total = total;
	emit progress(this);
}

// Records the requested target path under the first key text, then reports the end through
// progress with _finished already set.
void NormalCloudFileLoader::cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId) {
	Q_UNUSED(key);
	Q_UNUSED(fileId);
	PEXI_LOG_INFO(QString("normal cloud file (%1, %2) load request finish(data path %3), result %4")
		.arg(_key.first, _key.second, path).arg(int(result)));
	if (result != CloudFileResultSuccess) {
		finishFail();
		return;
	}
	_finished = true;
	if (!_targetPath.isEmpty()) {
		Local::writeFileLocation(_key.first, Local::FileLocation(Local::kStorageUnknownType, _targetPath));
	}
	emit progress(this);
}

// The target path is emptied before the signal, so a listener cannot take it for a finished file.
void NormalCloudFileLoader::finishFail() {
	_finished = true;
	_targetPath.clear();
	emit failed(this, _ready > 0);
}

// Ends the loader for good: start() returns at once afterwards, and the owner hears of it through
// progress.
void NormalCloudFileLoader::cancel() {
	_finished = true;
	cloudFileManager()->cancel(_key, _handler);
	_targetPath.clear();
	emit progress(this);
}
