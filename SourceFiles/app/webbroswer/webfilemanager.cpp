#include "app/webbroswer/webfilemanager.h"

#include "model/appregistry.h"
#include "cloudfile/cloudfiledownload.h"
#include "cloudfile/cloudfileloaders.h"
#include "core/logs.h"
#include "core/settings.h"
#include "model/structs.h"
#include "app/platform/pspecific_linux.h"
#include "model/shellhost.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <leveldb/db.h>

namespace {

const auto kListKey = QStringLiteral("webfile:list");

QString itemKey(const QString &key) {
	return QStringLiteral("webfile:item:%1").arg(key);
}

WebFileManager *&managerInstance() {
	static WebFileManager *result = nullptr;
	return result;
}

} // namespace

WebFileManager *WebFileManager::instance() {
	auto &result = managerInstance();
	if (!result) {
		result = new WebFileManager();
		result->init();
	}
	return result;
}

void WebFileManager::resetForTests() {
	auto &result = managerInstance();
	delete result;
	result = nullptr;
}

WebFileManager::WebFileManager() = default;

WebFileManager::~WebFileManager() = default;

QString WebFileManager::storePath() {
	return cWorkingDir() + QStringLiteral("zdata/") + App::hashMd5Hex(QStringLiteral("webfiledb"));
}

bool WebFileManager::hasStore() const {
	return _db != nullptr;
}

void WebFileManager::init() {
	{
		QMutexLocker lock(&_dbLock);
		const auto zdata = cWorkingDir() + QStringLiteral("zdata");
		if (!QDir(zdata).exists()) {
			QDir().mkdir(zdata);
		}
		const auto path = storePath();
		if (!QDir(path).exists()) {
			QDir().mkdir(path);
		}
		leveldb::Options options;
		options.create_if_missing = true;
		leveldb::DB *db = nullptr;
		const auto status = leveldb::DB::Open(options, path.toUtf8().toStdString(), &db);
		if (!status.ok()) {
			PEXI_LOG(LogLevelError, LogCategoryDatabase, QString(),
				QStringLiteral("open web file db failed: %1").arg(QString::fromStdString(status.ToString())));
			return;
		}
		_db.reset(db);
	}
	loadFileKeys();
}

bool WebFileManager::putValue(const QString &key, const QVariant &value) {
	QMutexLocker lock(&_dbLock);
	if (!_db || key.isEmpty()) {
		return false;
	}
	QByteArray bytes;
	{
		QDataStream stream(&bytes, QIODevice::WriteOnly);
		// The stored files were written with this version; later defaults differ.
		stream.setVersion(QDataStream::Qt_5_6);
		stream << value;
	}
	const auto name = key.toUtf8();
	return _db->Put(leveldb::WriteOptions(), leveldb::Slice(name.constData(), name.size()),
		leveldb::Slice(bytes.constData(), bytes.size())).ok();
}

QVariant WebFileManager::getValue(const QString &key) {
	QMutexLocker lock(&_dbLock);
	if (!_db || key.isEmpty()) {
		return QVariant();
	}
	const auto name = key.toUtf8();
	std::string value;
	if (!_db->Get(leveldb::ReadOptions(), leveldb::Slice(name.constData(), name.size()), &value).ok()) {
		return QVariant();
	}
	auto bytes = QByteArray::fromStdString(value);
	QDataStream stream(&bytes, QIODevice::ReadOnly);
	stream.setVersion(QDataStream::Qt_5_6);
	QVariant result;
	stream >> result;
	return result;
}

bool WebFileManager::removeValue(const QString &key) {
	QMutexLocker lock(&_dbLock);
	if (!_db || key.isEmpty()) {
		return false;
	}
	const auto name = key.toUtf8();
	return _db->Delete(leveldb::WriteOptions(), leveldb::Slice(name.constData(), name.size())).ok();
}

void WebFileManager::loadFileKeys() {
	QMutexLocker lock(&_recordsLock);
	_keys = getValue(kListKey).toStringList();
}

void WebFileManager::saveFileKeys() {
	QMutexLocker lock(&_recordsLock);
	putValue(kListKey, _keys);
}

void WebFileManager::storeRecord(const QSharedPointer<WebFileItem> &record) {
	putValue(itemKey(record->key()), record->toStoreJson());
}

QSharedPointer<WebFileItem> WebFileManager::lookup(const QString &key) {
	const auto i = _records.constFind(key);
	if (i != _records.cend()) {
		return i.value();
	}
	const auto bytes = getValue(itemKey(key)).toByteArray();
	if (bytes.isEmpty()) {
		return nullptr;
	}
	const auto record = QSharedPointer<WebFileItem>::create(key);
	record->fromStoreJson(bytes);
	// A transfer does not survive the program: what was running then has failed.
	if (record->status() == WebFileItem::StatusDownloading) {
		record->setStatus(WebFileItem::StatusFailed);
	}
	_records.insert(key, record);
	return record;
}

QSharedPointer<WebFileItem> WebFileManager::cachedRecord(const QString &key) {
	QMutexLocker lock(&_recordsLock);
	return _records.value(key);
}

QByteArray WebFileManager::getFileList(int offset, int count) {
	QJsonArray result;
	QStringList missing;
	{
		QMutexLocker lock(&_recordsLock);
		for (auto i = offset; i >= 0 && i < _keys.size() && count != 0; ++i) {
			const auto &key = _keys.at(i);
			if (const auto record = lookup(key)) {
				QJsonObject object;
				record->toListJson(object);
				result.append(object);
				--count;
			} else {
				missing.append(key);
			}
		}
		for (const auto &key : missing) {
			_keys.removeAll(key);
		}
	}
	if (!missing.isEmpty()) {
		saveFileKeys();
	}
	return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

QByteArray WebFileManager::getDownloadOffset(const QStringList &keys) {
	QJsonArray result;
	QMutexLocker lock(&_recordsLock);
	for (const auto &key : keys) {
		if (const auto record = lookup(key)) {
			QJsonObject object;
			record->toOffsetJson(object);
			result.append(object);
		}
	}
	return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

void WebFileManager::openFileFolder(const QString &key) {
	QString path;
	{
		QMutexLocker lock(&_recordsLock);
		if (const auto record = lookup(key)) {
			path = record->savedPath();
		}
	}
	if (!path.isEmpty()) {
		boxLayerHost().showFileInFolder(path);
	}
}

QString WebFileManager::startDownload(const QString &url, const QString &name) {
	QString key;
	{
		QMutexLocker lock(&_recordsLock);
		const auto now = QDateTime::currentMSecsSinceEpoch();
		key = App::hashMd5Hex(QStringLiteral("%1%2%3").arg(url, name, QString::number(now)));
		const auto record = QSharedPointer<WebFileItem>::create(key);
		record->setUrl(url);
		record->setName(name);
		_records.insert(key, record);
		storeRecord(record);
		_keys.prepend(key);
	}
	saveFileKeys();
	return key;
}

QString WebFileManager::restartDownload(const QString &key) {
	QMutexLocker lock(&_recordsLock);
	const auto record = lookup(key);
	return record ? record->name() : QString();
}

void WebFileManager::watch(NormalCloudFileLoader *loader) {
	connect(loader, &NormalCloudFileLoader::progress, this, &WebFileManager::onDownloadProgress, Qt::UniqueConnection);
	connect(loader, &NormalCloudFileLoader::failed, this, &WebFileManager::onDownloadFailed, Qt::UniqueConnection);
}

void WebFileManager::downloadFile(const QString &key, const QString &path) {
	if (path.isEmpty()) {
		return;
	}
	QMutexLocker lock(&_recordsLock);
	const auto record = lookup(key);
	if (!record || record->status() == WebFileItem::StatusDownloading) {
		return;
	}
	if (record->status() == WebFileItem::StatusReady) {
		const auto saved = record->savedPath();
		lock.unlock();
		boxLayerHost().showFileInFolder(saved);
		return;
	}
	const auto file = App::normalFileRecord(key);
	file->cloudKey.second = record->url();
	// The user chose this download in the web view: its address is fetched wherever it points.
	CloudFileDownloadPathTask::allowChosenAddress(record->url());
	// Marked first: a transfer that fails while it starts then leaves the record failed.
	record->setDownloadOffset(0);
	record->setStatus(WebFileItem::StatusDownloading);
	storeRecord(record);
	if (const auto running = file->loader) {
		watch(running);
		return;
	}
	// Starting can report back at once into the slots, which take the records lock.
	lock.unlock();
	file->download(path, [=](NormalCloudFileLoader *loader) { watch(loader); });
}

void WebFileManager::onDownloadProgress(NormalCloudFileLoader *loader) {
	if (!loader) {
		return;
	}
	const auto key = loader->key().first;
	if (loader->finished()) {
		// A transfer that ended without its file (cancelled or failed) has nothing ready.
		if (loader->targetPath().isEmpty()) {
			return;
		}
		const auto file = App::normalFileRecord(key);
		file->updateProgress();
		downloadFinished(key, file->downloadedPath(false));
	} else {
		downloadProgress(key, loader->ready(), loader->total());
	}
}

void WebFileManager::onDownloadFailed(NormalCloudFileLoader *loader, bool started) {
	Q_UNUSED(started);
	if (!loader) {
		return;
	}
	const auto key = loader->key().first;
	downloadFailed(key);
	// The plain-file record lets the failed transfer go, so that a restart makes a new one.
	const auto file = App::normalFileRecord(key);
	if (file->loader == loader) {
		file->cancel(true);
	}
}

void WebFileManager::downloadFinished(const QString &key, const QString &path) {
	if (key.isEmpty()) {
		return;
	}
	QMutexLocker lock(&_recordsLock);
	if (const auto record = lookup(key)) {
		record->setSavedPath(path);
		record->setStatus(WebFileItem::StatusReady);
		storeRecord(record);
	}
}

void WebFileManager::downloadFailed(const QString &key) {
	QMutexLocker lock(&_recordsLock);
	if (const auto record = lookup(key)) {
		record->setStatus(WebFileItem::StatusFailed);
		storeRecord(record);
	}
}

void WebFileManager::downloadProgress(const QString &key, int ready, int total) {
	QMutexLocker lock(&_recordsLock);
	if (const auto record = lookup(key)) {
		if (record->fileSize() != total) {
			record->setFileSize(total);
			storeRecord(record);
		}
		record->setDownloadOffset(ready);
	}
}

void WebFileManager::cancelDownload(const QString &key) {
	{
		QMutexLocker lock(&_recordsLock);
		const auto record = lookup(key);
		if (!record || record->status() != WebFileItem::StatusDownloading) {
			return;
		}
		record->setStatus(WebFileItem::StatusFailed);
		storeRecord(record);
	}
	App::normalFileRecord(key)->cancel(false);
}

void WebFileManager::removeHistory(const QString &key) {
	cancelDownload(key);
	bool listed = false;
	{
		QMutexLocker lock(&_recordsLock);
		listed = _keys.removeAll(key) > 0;
	}
	if (listed) {
		saveFileKeys();
	}
	{
		QMutexLocker lock(&_recordsLock);
		_records.remove(key);
		removeValue(itemKey(key));
	}
}

void WebFileManager::removeAllHistory() {
	QStringList keys;
	{
		QMutexLocker lock(&_recordsLock);
		keys = _keys;
		_keys.clear();
	}
	saveFileKeys();
	for (const auto &key : keys) {
		App::normalFileRecord(key)->cancel(false);
		{
			QMutexLocker lock(&_recordsLock);
			_records.remove(key);
		}
		removeValue(itemKey(key));
	}
}
