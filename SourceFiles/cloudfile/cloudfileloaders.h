#pragma once

// The loaders between the media records and the cloud transfer: each takes one stored file by its
// key, fetches it through the manager (or from the local cache), follows its progress and turns
// the outcome into the state and signals its owner expects. All live on the GUI thread; an owner
// cancels its loader before deleting it.

#include "cloudfiletypes.h"

#include "storage/filelocation.h"

#include <QFile>
#include <QObject>
#include <QPixmap>

// A video or document file (or, with type tag 0, a picture) saved to a target path.
class PexiCloudFileDownloader : public QObject, public CloudFileCallBack, public Local::CloudImageReceiver {
	Q_OBJECT

public:
	enum LocalStatus {
		LocalNotLookedUp = 0,
		LocalNotCached = 1,
		LocalLoading = 2,
		LocalLoaded = 3,
		LocalFailed = 4,
	};

	PexiCloudFileDownloader(QString keyFirst, QString keySecond, qint64 fileSize, bool crypted, QString encryptHead,
		qint32 typeTag, QString targetPath, bool deferFileWrite);
	~PexiCloudFileDownloader() override;

	// Begins or resumes loading; the flags are not used.
	void start(bool loadFirst = false, bool prior = true);
	void cancel();

	void localLoaded(const Local::StorageImageSaved &saved, const QByteArray &format, const QPixmap &pixmap) override;
	void cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId);

	const CloudFileKey &key() const { return _key; }
	bool finished() const { return _finished; }
	qint32 ready() const { return _ready; }
	QString targetPath() const { return _targetPath; }
	const QByteArray &data() const { return _data; }
	const QPixmap &pixmap() const { return _pixmap; }
	const QByteArray &format() const { return _format; }
	int localStatus() const { return _localStatus; }

signals:
	void progress(PexiCloudFileDownloader *loader);
	void failed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result);

public slots:
	void onTaskProgress(CloudFileKey key, qint32 ready);

private:
	bool loadLocal();
	void loadCloud();
	void finishFail(CloudFileResult result);
	void closeAndRemoveFile();

	CloudFileKey _key;
	bool _crypted = false;
	QString _encryptHead;
	bool _finished = false;
	int _localStatus = LocalNotLookedUp;
	qint32 _typeTag = 0;
	qint32 _ready = 0;
	qint64 _fileSize = 0;
	QFile _file;
	QString _targetPath;
	bool _fileOpen = false;
	bool _deferFileWrite = false;
	QByteArray _data;
	TaskId _localTask = nullptr;
	QByteArray _format;
	QPixmap _pixmap;
	FileResultHandlerPtr _handler;
};

// A picture: from the file its location record names when that file is still there, otherwise
// downloaded into a new cache file.
class CloudImageLoader : public QObject, public CloudFileCallBack {
	Q_OBJECT

public:
	CloudImageLoader(QString keyFirst, QString keySecond, qint32 fileSize, bool crypted, QString encryptHead);
	~CloudImageLoader() override;

	void load();
	bool loadLocal();
	void loadCloud();
	void cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId);
	void finishFail();
	void cancel();

	// Decoded on a pool thread as the bytes come, to the shown box when one is set, else whole
	// (never on the window's thread); loaded() only once that is done. Null when the bytes are
	// no picture, or with setBytesOnly().
	QPixmap pixmap() const { return _pixmap; }
	// Both set before loading.
	void setShownBox(const QSize &box, Qt::AspectRatioMode mode);
	// Only the bytes are loaded: their owner decodes them when it needs the picture.
	void setBytesOnly() { _bytesOnly = true; }
	// Read from this file of the user's own (a picture sent) instead of the cloud; set before loading.
	void setFile(const QString &path) { _filePath = path; }
	QByteArray format() const { return _format; }
	bool loaded() const { return _loaded; }
	const QByteArray &data() const { return _data; }
	qint32 ready() const { return _ready; }
	const CloudFileKey &key() const { return _key; }

public slots:
	void onDownloadProgress(CloudFileKey key, qint32 ready);

private:
	QString locationKey() const;
	// The bytes are there: loaded once they are decoded (at once with setBytesOnly()).
	void bytesReady();

	CloudFileKey _key;
	qint32 _fileSize = 0;
	bool _crypted = false;
	QString _encryptHead;
	bool _loaded = false;
	qint32 _ready = 0;
	int _localStatus = PexiCloudFileDownloader::LocalNotLookedUp;
	QByteArray _data;
	QPixmap _pixmap;
	QByteArray _format;
	QSize _shownBox;
	Qt::AspectRatioMode _shownMode = Qt::KeepAspectRatio;
	bool _bytesOnly = false;
	bool _decoding = false;
	QString _filePath;
	FileResultHandlerPtr _handler;
};

// A voice note or audio file to a given path; its outcome is its signal.
class AudioFileDownloder : public QObject, public CloudFileCallBack {
	Q_OBJECT

public:
	AudioFileDownloder(QString audioId, QString keySecond, QString targetPath, bool crypted, QString encryptHead, quint64 size);
	~AudioFileDownloder() override;

	void download();
	void cancel();
	void cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId);

	QString targetPath() const { return _targetPath; }

signals:
	void audioDownloadSucceed(QString audioID);
	void audioDownloadProgress(QString audioID, qulonglong received, qulonglong total);
	void audioDownloadFailed(QString audioID);

public slots:
	void onTaskProgress(CloudFileKey key, qint32 ready);

private:
	CloudFileKey key() const { return CloudFileKey(_audioId, _keySecond); }

	QString _audioId;
	QString _keySecond;
	QString _targetPath;
	bool _crypted = false;
	QString _encryptHead;
	quint64 _size = 0;
	FileResultHandlerPtr _handler;
};

// A plain file to a given path, never decrypted.
class NormalCloudFileLoader : public QObject, public CloudFileCallBack {
	Q_OBJECT

public:
	NormalCloudFileLoader(QString keyFirst, QString keySecond, QString targetPath, qint32 size);
	~NormalCloudFileLoader() override;

	void start(bool loadFirst = false, bool prior = true);
	void cancel();
	void finishFail();
	void cloudFileLoaded(CloudFileResult result, QString path, CloudFileKey key, QString fileId);

	const CloudFileKey &key() const { return _key; }
	bool finished() const { return _finished; }
	qint32 ready() const { return _ready; }
	qint32 total() const { return _total; }
	qint32 size() const { return _size; }
	QString targetPath() const { return _targetPath; }

signals:
	void progress(NormalCloudFileLoader *loader);
	void failed(NormalCloudFileLoader *loader, bool started);

public slots:
	void onTaskProgressWidthTotal(CloudFileKey key, qint32 ready, qint32 total);

private:
	CloudFileKey _key;
	bool _finished = false;
	qint32 _size = 0;
	qint32 _ready = 0;
	qint32 _total = 0;
	QString _targetPath;
	FileResultHandlerPtr _handler;
};

namespace cloudFile {

// name when the folder does not exist; otherwise the first of name, name (2), name (3) ... that is
// not a file in the folder.
QString uniqueFileName(const QString &folder, const QString &name);

} // namespace cloudFile
