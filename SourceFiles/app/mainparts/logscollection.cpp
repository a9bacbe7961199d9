#include "app/mainparts/logscollection.h"

#include "cloudfile/cloudfilemanager.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "http/cloudfiletransmitter.h"
#include "storage/filecachetask.h"
#include "storage/localstorage.h"
#include "storage/taskqueue.h"
#include "xmpp/xmppmanager.h"

#include <QFile>
#include <QPointer>

namespace {

// The collection may pack and upload for a long time; the queue waits for it on the way out.
constexpr int kQueueStopTimeout = 3000000;

// As every other upload of a file: a whole try may take hours on a slow line (a stalled one ends
// by the transmitter's own idle time-out), so a day's logs are not cut off after a minute.
constexpr quint16 kLogsUploadTimeout = 20864;
constexpr quint16 kLogsUploadRetries = 3;

QString logsFolder() {
	return cWorkingDir() + QStringLiteral("DebugLogs/");
}

// The upload's outcome reaches the collection while it still exists.
class LogsUploadHandler final : public FileAbstractResultHandler {
public:
	explicit LogsUploadHandler(LogsCollection *logs) : _logs(logs) {
	}
	void onResult(CloudFileResult result, QString path, CloudFileKey key, QString fileId) override {
		Q_UNUSED(path);
		if (_logs) {
			_logs->sent(result, key, fileId);
		}
	}

private:
	QPointer<LogsCollection> _logs;
};

} // namespace

LogsCollection::LogsCollection(QObject *parent)
: QObject(parent)
, _queue(new TaskQueue(this, kQueueStopTimeout)) {
	connect(Local::events(), &Local::Events::logsPacked, this, &LogsCollection::upload);
}

void LogsCollection::collect(const QString &collectId, const QString &startTime, const QString &endTime) {
	PEXI_LOG_INFO(QStringLiteral("log collection %1 asked for %2 .. %3").arg(collectId, startTime, endTime));
	_queue->addTask(new LogsCollectionTask(collectId, startTime, endTime));
}

void LogsCollection::upload(const QString &collectId, const QString &zipName) {
	const auto manager = cloudFileManager();
	if (!manager || zipName.isEmpty() || zipName.contains(QLatin1Char('/'))) {
		return;
	}
	manager->upload(Xmpp::self(), CloudFileKey(collectId, zipName), logsFolder() + zipName,
		FileResultHandlerPtr(new LogsUploadHandler(this)), false, QString(), kLogsUploadTimeout, kLogsUploadRetries);
}

void LogsCollection::sent(CloudFileResult result, const CloudFileKey &key, const QString &fileId) {
	if (result != CloudFileResultSuccess) {
		return;
	}
	QFile::remove(logsFolder() + key.second);
	const auto factory = cloudFile::cloudTransmitterFactory();
	const auto session = Xmpp::xmppManager();
	if (factory && session) {
		session->sendLogsCollectResult(key.first, factory->fileUrl(fileId));
	}
}
