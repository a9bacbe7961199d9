#pragma once

#include "taskqueue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writes a block of bytes to a new file with a unique name in the cache folder (the user's folder,
// or "cache/" below the working folder before sign-in) and reports path, name and size.
class FileCacheTask : public Task {
public:
	using Callback = std::function<void(QString path, QString name, qint64 size)>;
	FileCacheTask(const QByteArray &data, Callback callback);

	void process() override;
	void finish() override;

private:
	QByteArray _data;
	QString _path;
	QString _name;
	qint64 _size = 0;
	Callback _callback;
};

class FilesCacheTask : public Task {
public:
	using Callback = std::function<void(QStringList paths, QStringList names, QList<qint64> sizes)>;
	FilesCacheTask(const QList<QByteArray> &data, Callback callback);

	void process() override;
	void finish() override;

private:
	QList<QByteArray> _data;
	QStringList _paths;
	QStringList _names;
	QList<qint64> _sizes;
	Callback _callback;
};

// Packs the debug logs of a time span on the worker thread; on the GUI thread a packed archive is
// handed to the upload hook of local storage with the service's request id.
class LogsCollectionTask : public Task {
public:
	LogsCollectionTask(const QString &collectId, const QString &fromTime, const QString &toTime);

	void process() override;
	void finish() override;

	QString zipName() const { return _zipName; }

private:
	QString _collectId;
	QString _fromTime;
	QString _toTime;
	QString _zipName;
};

namespace Local {

// Creates a new file (never one that exists) in folder named base, or base + " (2)", " (3)" and
// so on, and writes data to it. Returns the name, or an empty text when nothing could be created.
QString writeUniqueFile(const QString &folder, const QString &base, const QByteArray &data);

} // namespace Local
