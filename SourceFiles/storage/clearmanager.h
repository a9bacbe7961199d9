#pragma once

#include <QObject>

namespace Local {

enum ClearManagerTask {
	ClearManagerAll = 0xFFFF,
	ClearManagerDownloads = 0x01,
	ClearManagerStorage = 0x02,
};

struct ClearManagerData;

// Deletes local files on a thread of its own. Queueing a task drops the matching entries from the
// map at once; the files go on the clearing thread. One manager serves one run of its thread.
class ClearManager : public QObject {
	Q_OBJECT

public:
	ClearManager();
	~ClearManager() override;

	// False once the manager ran dry: the caller then makes a new one.
	bool queueClearTask(int task);
	bool hasQueuedTask(int task);
	void startClearing();

signals:
	// The task and, when it was the last one, the manager; otherwise null.
	void succeed(int task, void *manager);
	void failed(int task, void *manager);

public slots:
	void onStart();

private:
	ClearManagerData *_data;
};

// The temporary download folder: the working folder + "zdata/zdld/".
QString tempDownloadsFolder();

} // namespace Local
