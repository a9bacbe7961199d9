#pragma once

// The download history of the web-view program: the files the main program downloads for its
// pages, kept in a LevelDB store under "zdata/" across runs ("webfile:list" holds the keys,
// newest first; "webfile:item:<key>" one record's stored form). Transfers go through the
// registry's plain-file records; their progress, end and failure are written into the records.

#include "app/webbroswer/webfileitem.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace leveldb {
class DB;
} // namespace leveldb

class NormalCloudFileLoader;

class WebFileManager : public QObject {
	Q_OBJECT

public:
	static WebFileManager *instance();
	~WebFileManager() override;

	// The store's folder below the working folder: "zdata/" + MD5 of "webfiledb".
	static QString storePath();
	bool hasStore() const;

	QByteArray getFileList(int offset, int count);
	QByteArray getDownloadOffset(const QStringList &keys);
	void openFileFolder(const QString &key);
	QString startDownload(const QString &url, const QString &name);
	QString restartDownload(const QString &key);
	// Starts the record's transfer to path. An empty path starts nothing and changes nothing.
	void downloadFile(const QString &key, const QString &path);
	void removeHistory(const QString &key);
	void removeAllHistory();

	// For tests: the cached record of key, or null.
	QSharedPointer<WebFileItem> cachedRecord(const QString &key);
	// For tests: a manager of its own on the store of the current working folder; drops the
	// process-wide one first.
	static void resetForTests();

public slots:
	void onDownloadProgress(NormalCloudFileLoader *loader);
	void onDownloadFailed(NormalCloudFileLoader *loader, bool started);

private:
	WebFileManager();
	void init();
	bool putValue(const QString &key, const QVariant &value);
	QVariant getValue(const QString &key);
	bool removeValue(const QString &key);
	void loadFileKeys();
	void saveFileKeys();
	void storeRecord(const QSharedPointer<WebFileItem> &record);
	// Finds the record of key with the records lock held.
	QSharedPointer<WebFileItem> lookup(const QString &key);
	void downloadFinished(const QString &key, const QString &path);
	void downloadFailed(const QString &key);
	void downloadProgress(const QString &key, int ready, int total);
	void cancelDownload(const QString &key);
	void watch(NormalCloudFileLoader *loader);

	QMutex _dbLock;
	std::unique_ptr<leveldb::DB> _db;
	QMutex _recordsLock;
	QStringList _keys;
	QMap<QString, QSharedPointer<WebFileItem>> _records;
};
