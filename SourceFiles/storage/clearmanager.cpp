/*
 * Deletes local files on a separate thread. queueClearTask() changes the in-memory map and the
 * queue on the caller's thread; startClearing() then moves the manager to its own thread, where
 * onStart() works from the front of the queue until it is empty. The mutex guards the queue, the
 * image list and the working flag, which both sides use. Once the queue is empty the flag turns
 * false for good, and new tasks are refused.
 */
#include "clearmanager.h"

#include "core/types.h"
#include "localfs.h"
#include "localstorage_p.h"

#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

namespace Local {

struct ClearManagerData {
	QThread *thread = nullptr;
	// Entries already taken out of the map, kept here so the thread can still find their files.
	QMap<StorageKey, StoredFileEntry> images;
	QMutex mutex;
	QList<int> tasks;
	bool working = true;
};

QString tempDownloadsFolder() {
	return cWorkingDir() + QStringLiteral("zdata/zdld/");
}

namespace {

// A folder that does not exist counts as removed.
bool removeFolder(const QString &path) {
	return !QFileInfo::exists(path) || psDeleteDirectory(path);
}

// Empties the user folder but keeps files whose names end in map0 or map1. Without a user folder
// there is nothing to do, which counts as success.
bool clearUserFolder() {
	const QString folder = internal::userBasePath();
	if (folder.isEmpty()) {
		return true;
	}
	bool result = true;
	const QFileInfoList entries = QDir(folder).entryInfoList(
		QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
	for (const QFileInfo &entry : entries) {
		const QString path = entry.absoluteFilePath();
		if (entry.isDir() && !entry.isSymLink()) {
			// The deletion stands left of &&, so an earlier failure does not keep the remaining
			// entries from being deleted.
			result = psDeleteDirectory(path) && result;
		} else if (!path.endsWith(QLatin1String("map0")) && !path.endsWith(QLatin1String("map1"))) {
			result = QFile::remove(path) && result;
		}
	}
	return result;
}

} // namespace

ClearManager::ClearManager()
: _data(new ClearManagerData()) {
	_data->thread = new QThread();
	releaseOpenSSLOnFinish(_data->thread);
}

ClearManager::~ClearManager() {
	// The clearing thread ends once its queue ran dry; it is waited for, never deleted running.
	_data->thread->quit();
	_data->thread->wait();
	delete _data->thread;
	delete _data;
}

bool ClearManager::queueClearTask(int task) {
	QMutexLocker lock(&_data->mutex);
	if (!_data->working) {
		return false;
	}
	if (!_data->tasks.isEmpty() && _data->tasks.front() == ClearManagerAll) {
		return true;
	}
	auto &m = internal::map();
	if (task == ClearManagerAll) {
		_data->tasks.clear();
		const auto changed = [&](bool value) {
			if (value) m.mapChanged = true;
		};
		changed(!m.storedImages.isEmpty());
		m.storedImages.clear();
		m.storedImagesSize = 0;
		changed(!m.drafts.isEmpty());
		m.drafts.clear();
		m.draftsNotRead.clear();
		changed(!m.draftCursors.isEmpty());
		m.draftCursors.clear();
		changed(m.keptKey7 || m.recentHashtagsKey || m.keptKey11);
		m.keptKey7 = m.recentHashtagsKey = m.keptKey11 = 0;
		_writeMap(MapWriteDelayed);
	}
	// ClearManagerAll is 0xFFFF and so has this bit too, but its own branch has already emptied
	// storedImages.
	if (task & ClearManagerStorage) {
		for (auto i = m.storedImages.cbegin(); i != m.storedImages.cend(); ++i) {
			StorageKey key = i.key();
			// A key left from an earlier task is not overwritten: if second = 5 is taken, the
			// entry goes in under 6, and both files stay listed.
			while (_data->images.contains(key)) {
				++key.second;
			}
			_data->images.insert(key, i.value());
		}
		if (!m.storedImages.isEmpty()) {
			m.storedImages.clear();
			m.storedImagesSize = 0;
			m.mapChanged = true;
		}
		_writeMap(MapWriteDelayed);
	}
	if (task != ClearManagerAll && _data->tasks.contains(task)) {
		return true;
	}
	_data->tasks.push_back(task);
	return true;
}

bool ClearManager::hasQueuedTask(int task) {
	QMutexLocker lock(&_data->mutex);
	if (_data->tasks.isEmpty()) {
		return false;
	}
	return _data->tasks.front() == ClearManagerAll || _data->tasks.contains(task);
}

void ClearManager::startClearing() {
	// Must come before the thread starts, so that onStart() runs on the new thread and not on the
	// caller's.
	moveToThread(_data->thread);
	connect(_data->thread, &QThread::started, this, &ClearManager::onStart);
	_data->thread->start(QThread::InheritPriority);
}

void ClearManager::onStart() {
	while (true) {
		int task = 0;
		QMap<StorageKey, StoredFileEntry> images;
		{
			QMutexLocker lock(&_data->mutex);
			if (_data->tasks.isEmpty()) {
				_data->working = false;
				break;
			}
			task = _data->tasks.front();
			// Works on a copy, so the mutex is not held while files are deleted.
			images = _data->images;
		}
		bool result = false;
		switch (task) {
		case ClearManagerAll:
			result = removeFolder(tempDownloadsFolder());
			result = clearUserFolder() && result;
			break;
		case ClearManagerDownloads:
			result = removeFolder(tempDownloadsFolder());
			break;
		case ClearManagerStorage:
			for (const StoredFileEntry &entry : images) {
				removeKeyFiles(entry.key, UserFolder);
			}
			result = true;
			break;
		}
		QMutexLocker lock(&_data->mutex);
		// A full clear queued meanwhile has replaced the queue; the front is then another task and
		// must stay.
		if (!_data->tasks.isEmpty() && _data->tasks.front() == task) {
			_data->tasks.pop_front();
		}
		if (_data->tasks.isEmpty()) {
			_data->working = false;
		}
		void *manager = _data->working ? nullptr : this;
		if (result) {
			emit succeed(task, manager);
		} else {
			emit failed(task, manager);
		}
		if (!_data->working) {
			break;
		}
	}
	// Back to the thread that made the manager, so it can be deleted there and wait for this one.
	moveToThread(QCoreApplication::instance()->thread());
	_data->thread->quit();
}

} // namespace Local
