#include "cloudfiletask.h"

#include <limits>

CloudFileTask::CloudFileTask(TaskQueue *taskQueue, CloudFileKey key, FileResultHandlerPtr handler, quint16 timeout,
	quint16 retries, bool crypted, QString encryptHead)
: key(key)
, crypted(crypted)
, encryptHead(encryptHead)
, taskQueue(taskQueue)
, retries(retries)
, timeout(timeout) {
	addHandler(handler);
}

CloudFileTask::~CloudFileTask() = default;

void CloudFileTask::addHandler(const FileResultHandlerPtr &handler) {
	if (handler && !handlers.contains(handler)) {
		handlers.append(handler);
	}
}

bool CloudFileTask::removeHandler(const FileResultHandlerPtr &handler) {
	return handlers.removeAll(handler) > 0;
}

void CloudFileTask::report(CloudFileResult result, const QString &path, const QString &fileId) {
	if (_reported) {
		return;
	}
	_reported = true;
	// A handler may start new transfers (also for this key) or cancel others: work on a copy.
	const auto list = handlers;
	const auto copy = key;
	for (const auto &handler : list) {
		handler->onResult(result, path, copy, fileId);
	}
	emit finished(copy);
}

qint32 CloudFileTask::clamp32(qint64 value) {
	if (value > std::numeric_limits<qint32>::max()) {
		return std::numeric_limits<qint32>::max();
	}
	return value < -1 ? -1 : qint32(value); // -1: total not known
}
