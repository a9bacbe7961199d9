/*
 * Lays the server's chunk ids over a local file as consecutive byte ranges and keeps one such plan
 * per task id. createChunks builds a plan, setChunks stores it, chunks shares it and takeChunks
 * removes it; manifest turns it into the JSON that joins the chunks. Plans are shared, not copied,
 * so a changed chunk state is seen by every holder. The mutex guards the map only, not the
 * contents of a plan.
 */
#include "zurodazchunks.h"

#include "core/logs.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace cloudFile {
namespace {

QJsonArray chunksJson(const QSharedPointer<ZurodazChunks> &plan) {
	QJsonArray result;
	for (const auto &chunk : plan->chunks) {
		if (chunk) {
			result.append(ZurodazChunksManager::chunkJson(chunk));
		}
	}
	return result;
}

} // namespace

ZurodazChunksManager *ZurodazChunksManager::instance() {
	static ZurodazChunksManager manager; // initialised once, also when threads race
	return &manager;
}

// Null when the task has no plan; the plan stays stored, unlike with takeChunks.
QSharedPointer<ZurodazChunks> ZurodazChunksManager::chunks(int taskId) {
	QMutexLocker lock(&_mutex);
	return _plans.value(taskId);
}

QSharedPointer<ZurodazChunks> ZurodazChunksManager::takeChunks(int taskId) {
	QMutexLocker lock(&_mutex);
	return _plans.take(taskId);
}

// Replaces a plan already stored for the task.
void ZurodazChunksManager::setChunks(int taskId, QSharedPointer<ZurodazChunks> plan) {
	QMutexLocker lock(&_mutex);
	_plans.insert(taskId, plan);
}

QSharedPointer<ZurodazChunks> ZurodazChunksManager::createChunks(const QString &fileName, const QString &filePath,
	const QString &uploadUrl, const QString &fid, quint64 chunkSize, const QStringList &chunksFid) {
	const QFileInfo info(filePath);
	if (!info.exists() || info.isDir()) {
		return nullptr;
	}
	const qint64 fileSize = info.size();
	// The upper bound keeps the cast to qint64 below from turning negative, and the rounding sum
	// above the division from overflowing.
	if (!chunkSize || chunkSize > quint64(std::numeric_limits<qint64>::max())) {
		return nullptr;
	}
	// Fewer ids would stretch the last chunk, more would leave empty ones: either stores a
	// corrupt file, so such a plan is refused.
	const quint64 needed = (quint64(fileSize) + chunkSize - 1) / chunkSize;
	// The division rounds up: 10 bytes in chunks of 4 give (10 + 3) / 4 = 3 ids. An empty file
	// needs none.
	if (quint64(chunksFid.size()) != needed) {
		PEXI_LOG_ERROR(QString("ZurodazChunksManager plan refused: %1 chunk ids for %2 bytes in chunks of %3")
			.arg(chunksFid.size()).arg(fileSize).arg(chunkSize));
		return nullptr;
	}
	auto plan = QSharedPointer<ZurodazChunks>::create();
	plan->fileName = fileName;
	plan->fileSize = fileSize;
	plan->fid = fid;
	plan->chunkSize = chunkSize;
	plan->uploadUrl = uploadUrl;
	qint64 offset = 0;
	for (const auto &id : chunksFid) {
		auto chunk = QSharedPointer<ZurodazChunkInfo>::create();
		chunk->fid = id;
		chunk->offset = offset;
		// In that example the offsets are 0, 4 and 8 and the sizes 4, 4 and 2: only the last chunk
		// can be shorter.
		chunk->size = qMin(qint64(chunkSize), fileSize - offset);
		plan->chunks.append(chunk);
		offset += chunk->size;
	}
	return plan;
}

QByteArray ZurodazChunksManager::manifest(QSharedPointer<ZurodazChunks> plan) {
	if (!plan) {
		return QByteArray();
	}
	QJsonObject object;
	object.insert(QStringLiteral("chunks"), chunksJson(plan));
	object.insert(QStringLiteral("mime"), QStringLiteral("application/json"));
	object.insert(QStringLiteral("name"), plan->fileName);
	object.insert(QStringLiteral("size"), plan->fileSize);
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The upload state is left out, as it matters only locally. A null chunk gives an empty object.
QJsonObject ZurodazChunksManager::chunkJson(QSharedPointer<ZurodazChunkInfo> chunk) {
	QJsonObject object;
	if (chunk) {
		object.insert(QStringLiteral("fid"), chunk->fid);
		object.insert(QStringLiteral("offset"), chunk->offset);
		object.insert(QStringLiteral("size"), chunk->size);
	}
	return object;
}

QString ZurodazChunksManager::describe(QSharedPointer<ZurodazChunks> plan) {
	if (!plan) {
		return QString();
	}
	return QString("fileName:%1, fileSize:%2, fid:%3, chunkSize:%4, uploadUrl:%5, chunks:%6")
		.arg(plan->fileName)
		.arg(plan->fileSize)
		.arg(plan->fid)
		.arg(plan->chunkSize)
		.arg(plan->uploadUrl)
		.arg(QString::fromUtf8(QJsonDocument(chunksJson(plan)).toJson(QJsonDocument::Compact)));
}

} // namespace cloudFile
