#pragma once

// The chunked storage back end ("seaweedfs"): the chat server names an upload address, the file id
// of the whole file and optionally a chunk size with one id per chunk. Without chunks the file
// goes up in one POST; with chunks each range is posted under its own id and a manifest joins them.
// The plan stays in the chunk store under the task id, so a later try resumes it.

#include "cloudfiletransmitter.h"
#include "zurodazchunks.h"

#include <QFile>
#include <QIODevice>
#include <QTimer>

class QNetworkAccessManager;

namespace cloudFile {

// A read-only window [offset, offset + length) of a file, so a chunk streams instead of being read whole.
class FileRangeDevice : public QIODevice {
public:
	FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent = nullptr);

	bool open(OpenMode mode) override;
	void close() override;
	bool isSequential() const override { return false; }
	qint64 size() const override { return _length; }
	bool seek(qint64 pos) override;

protected:
	qint64 readData(char *data, qint64 maxSize) override;
	qint64 writeData(const char *data, qint64 maxSize) override;

private:
	QFile _file;
	qint64 _offset = 0;
	qint64 _length = 0;
};

class ZurodazFSTransmitter : public CloudFileTransmitter {
	Q_OBJECT

public:
	enum UploadMode {
		UploadModeChunk = 0,
		UploadModeManifest = 1,
		UploadModeFile = 2,
	};

	ZurodazFSTransmitter();
	~ZurodazFSTransmitter() override;

	void tuploadFile(quint32 taskId, PeerName peerName, QString fileName, QString filePath, quint16 timeout) override;
	void abort() override;

	// The address a body goes to: upload address + "/" + fid ("http://" put in front of an
	// address without a scheme), "?cm=true" for a manifest.
	static QUrl postAddress(const QString &url, const QString &fid, bool manifest);

private slots:
	void onTimeout();
	void onUploadFinished();
	void onProgress(qint64 bytesReceived, qint64 bytesTotal);
	void onZurodazChunksUploadTokenFailed(QString id, qint32 errorCode, QString errorInfo);
	void onZurodazChunksUploadTokenSucc(QString id, QString url, QString fid, quint64 chunksize, QStringList chunksFid);

private:
	void _checkAndUploadChunk();
	void _uploadChunk(QSharedPointer<ZurodazChunkInfo> chunk);
	void _uploadManifest();
	void _uploadFileExec(QString filePath, QString fileName, QString url, QString fid);
	void _post(QHttpMultiPart *form, const QString &url, const QString &fid, bool manifest);
	void _fail(QNetworkReply::NetworkError err);
	void _finished();
	void _dropReply();
	void _startTimers();
	QString _uploadParam() const;

	QString _cloudVendor = QStringLiteral("ZurodazFS");
	QNetworkReply *_reply = nullptr;
	QNetworkAccessManager *_networkManager = nullptr;
	QTimer _timer;
	QTimer _idleTimer;
	bool _isAborted = false;
	bool _ended = false;
	quint32 _taskID = 0;
	PeerName _peerName;
	QString _uploadFilePath;
	QString _uploadFileName;
	quint16 _uploadTimeout = 0;
	QString _requestTokenID;
	QString _uploadUrl;
	QString _uploadedFid;
	UploadMode _uploadMode = UploadModeFile;
	QFile *_file = nullptr;
	QSharedPointer<ZurodazChunkInfo> _currentChunk;
};

} // namespace cloudFile
