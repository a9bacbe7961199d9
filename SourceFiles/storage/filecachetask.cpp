/*
 * Tasks that write bytes to cache files or pack logs. process() does the file work and keeps the
 * outcome in members, which finish() passes on through the callback or the logsPacked signal. The
 * cache tasks derive file names from the current time and leave name clashes to writeUniqueFile().
 */
#include "filecachetask.h"

#include "localfs.h"
#include "localstorage.h"

#include "core/logs_packer.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "core/types.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Local {

namespace {

QString fallbackCacheFolder() {
	return cWorkingDir() + QStringLiteral("cache/");
}

QString cacheFolder() {
	const QString user = userBasePath();
	// absolutePath() ends without a slash, so one is added and file names can be appended
	// directly.
	return QDir(user.isEmpty() ? fallbackCacheFolder() : user).absolutePath() + '/';
}

} // namespace

QString writeUniqueFile(const QString &folder, const QString &base, const QByteArray &data) {
	bool folderMade = false;
	for (int index = 1;; ++index) {
		const QString name = (index == 1) ? base : QString("%1 (%2)").arg(base).arg(index);
		QFile file(folder + name);
		// Created exclusively: a file another writer made meanwhile is never overwritten.
		if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
			file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
			file.write(data);
			file.close();
			return name;
		}
		// The name is taken, so the next one is tried: after "a" comes "a (2)", then "a (3)".
		if (QFileInfo::exists(folder + name)) {
			continue;
		}
		if (folderMade) {
			return name;
		}
		folderMade = true;
		makePrivateFolder(fallbackCacheFolder(), false);
		// Cancels the loop's increment, so the same name is tried again; folderMade limits this to
		// one extra attempt.
		--index;
	}
}

} // namespace Local

FileCacheTask::FileCacheTask(const QByteArray &data, Callback callback)
: _data(data)
, _callback(std::move(callback)) {
}

void FileCacheTask::process() {
	const QString folder = Local::cacheFolder();
	// Two tasks in the same millisecond get the same base name; the second file then gets a
	// number.
	const QString base = textMd5Hex(QString::number(QDateTime::currentMSecsSinceEpoch()));
	_name = Local::writeUniqueFile(folder, base, _data);
	_path = folder + _name;
	_size = QFileInfo(_path).size();
}

void FileCacheTask::finish() {
	qDebug() << "FileCacheTask::finish(), callback addr:" << static_cast<const void*>(&_callback);
	if (_callback) {
		_callback(_path, _name, _size);
	}
}

FilesCacheTask::FilesCacheTask(const QList<QByteArray> &data, Callback callback)
: _data(data)
, _callback(std::move(callback)) {
}

void FilesCacheTask::process() {
	// The three lists run in parallel: entry i of each belongs to block i of _data.
	_paths.clear();
	_names.clear();
	_sizes.clear();
	const QString folder = Local::cacheFolder();
	const QString self = Xmpp::self();
	for (int i = 0; i < _data.size(); ++i) {
		// Several blocks can fall into one millisecond, so the index is appended: at time 1000,
		// blocks 0 and 1 give "10000" and "10001".
		const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch()) + QString::number(i);
		const QString base = textMd5Hex(QString("%1_%2").arg(self, stamp));
		const QString name = Local::writeUniqueFile(folder, base, _data.at(i));
		_paths.append(folder + name);
		_names.append(name);
		_sizes.append(QFileInfo(folder + name).size());
	}
}

void FilesCacheTask::finish() {
	qDebug() << "FilesCacheTask::finish(), callback addr:" << static_cast<const void*>(&_callback);
	if (_callback) {
		_callback(_paths, _names, _sizes);
	}
}

LogsCollectionTask::LogsCollectionTask(const QString &collectId, const QString &fromTime, const QString &toTime)
: _collectId(collectId)
, _fromTime(fromTime)
, _toTime(toTime) {
}

void LogsCollectionTask::process() {
	const QString platform = QStringLiteral("desktop.lnx");
	// The dot is replaced, so the prefix ends in "desktop_lnx".
	const QString prefix = QString("%1_%2").arg(Xmpp::self(), QString(platform).replace('.', '_'));
	_zipName = logsCollection(prefix, _fromTime, _toTime);
}

void LogsCollectionTask::finish() {
	// Without an archive no signal is sent.
	if (_zipName.isEmpty()) {
		return;
	}
	emit Local::events()->logsPacked(_collectId, _zipName);
}
