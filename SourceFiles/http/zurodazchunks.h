#pragma once

// The plan of a chunked upload: the server's chunk ids laid over the local file as byte ranges,
// each with its upload state; the process-wide store that keeps one plan per upload task so that
// a later transmitter resumes it; and the manifest that joins the uploaded chunks.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace cloudFile {

struct ZurodazChunkInfo {
	enum State {
		Waiting = 0,
		Failed = 1,
		Uploading = 2,
		Uploaded = 3,
	};

	QString fid;
	qint64 offset = 0;
	qint64 size = 0;
	int state = Waiting;
};

struct ZurodazChunks {
	QString fileName;
	qint64 fileSize = 0;
	QString fid;
	quint64 chunkSize = 0;
	QList<QSharedPointer<ZurodazChunkInfo>> chunks;
	QString uploadUrl;
	qint64 uploadedSize = 0;
};

class ZurodazChunksManager {
public:
	static ZurodazChunksManager *instance();

	QSharedPointer<ZurodazChunks> chunks(int taskId);
	QSharedPointer<ZurodazChunks> takeChunks(int taskId);
	void setChunks(int taskId, QSharedPointer<ZurodazChunks> plan);

	// A plan over the file at filePath, or null: nothing (or a folder) at the path, a chunk size of
	// 0, or chunk ids that do not cover the file exactly (one id per started chunk of chunkSize).
	static QSharedPointer<ZurodazChunks> createChunks(const QString &fileName, const QString &filePath,
		const QString &uploadUrl, const QString &fid, quint64 chunkSize, const QStringList &chunksFid);
	// Compact JSON with sorted keys: {"chunks":[{"fid","offset","size"}…],"mime":"application/json",
	// "name","size"}. Empty for a null plan.
	static QByteArray manifest(QSharedPointer<ZurodazChunks> plan);
	static QJsonObject chunkJson(QSharedPointer<ZurodazChunkInfo> chunk);
	// Debug text of a plan.
	static QString describe(QSharedPointer<ZurodazChunks> plan);

private:
	ZurodazChunksManager() = default;

	QMutex _mutex;
	QMap<int, QSharedPointer<ZurodazChunks>> _plans;
};

} // namespace cloudFile
