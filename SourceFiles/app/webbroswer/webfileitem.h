#pragma once

// One file the main program downloads for a page of the web-view program, and its three JSON
// forms: the stored form (the web file store), the list form ("getFileList" answers) and the
// offset form ("getDownloadOffset" answers). Status 0 added, 1 downloading, 2 ready, 3 failed.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class WebFileItem : public QObject {
	Q_OBJECT

public:
	enum Status {
		StatusAdded = 0,
		StatusDownloading = 1,
		StatusReady = 2,
		StatusFailed = 3,
	};

	explicit WebFileItem(const QString &key);
	~WebFileItem() override;

	QString key() const { return _key; }
	QString name() const { return _name; }
	void setName(const QString &name) { _name = name; }
	qint64 createTime() const { return _createTime; }
	qint64 updateTime() const { return _updateTime; }
	QString url() const { return _url; }
	void setUrl(const QString &url) { _url = url; }
	QString savedPath() const { return _savedPath; }
	void setSavedPath(const QString &path) { _savedPath = path; }
	qint64 fileSize() const { return _fileSize; }
	void setFileSize(qint64 size) { _fileSize = size; }
	int status() const { return _status; }
	void setStatus(int status) { _status = status; }
	qint64 downloadOffset() const { return _downloadOffset; }
	void setDownloadOffset(qint64 offset) { _downloadOffset = offset; }

	QByteArray toStoreJson() const;
	// Fills everything but the key and the offset from a stored form; anything that is not a JSON
	// object leaves empty texts and zero numbers.
	void fromStoreJson(const QByteArray &bytes);
	void toListJson(QJsonObject &object) const;
	void toOffsetJson(QJsonObject &object) const;

	// True when savedPath names something that exists now.
	bool fileExists() const;

private:
	const QString _key;
	QString _name;
	qint64 _createTime = 0;
	qint64 _updateTime = 0;
	QString _url;
	QString _savedPath;
	qint64 _fileSize = 0;
	int _status = StatusAdded;
	qint64 _downloadOffset = 0;
};
