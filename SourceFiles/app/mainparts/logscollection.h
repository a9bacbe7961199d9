#pragma once

// The logs the service asks for: collected and packed between two times (in the task queue's
// thread), then uploaded as every file is and their address sent back under the collect id.

#include "cloudfile/cloudfiletypes.h"

#include <QObject>
#include <QString>

class TaskQueue;

class LogsCollection final : public QObject {
public:
	explicit LogsCollection(QObject *parent = nullptr);

	// The session passes the command only when the service itself sent it.
	void collect(const QString &collectId, const QString &startTime, const QString &endTime);
	// A packed file went up (or did not): on success it goes here and its address to the service.
	void sent(CloudFileResult result, const CloudFileKey &key, const QString &fileId);

private:
	// Only a file of the log folder goes up.
	void upload(const QString &collectId, const QString &zipName);

	TaskQueue *_queue = nullptr;
};
