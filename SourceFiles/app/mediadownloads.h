#pragma once

// The downloads of the media records (videos, documents, voice notes) the user asked for: each
// one's progress repaints its rows, a finished one opens or plays when it was asked to, a failed
// one is told with a box whose button starts it again, to the same place.

#include "cloudfile/cloudfiletypes.h"

#include <QObject>
#include <QString>

class PexiCloudFileDownloader;
class TWindow;

class MediaDownloads final : public QObject {
public:
	// Failures are told in the window's box layer; without a window they are only remembered.
	explicit MediaDownloads(TWindow *window);

	void videoProgress(PexiCloudFileDownloader *loader);
	void videoFailed(PexiCloudFileDownloader *loader, CloudFileResult result);
	void documentProgress(PexiCloudFileDownloader *loader);
	void documentFailed(PexiCloudFileDownloader *loader, CloudFileResult result);
	// A voice note's download: finished (the note is played when it was asked to), progressed,
	// failed.
	void audioSucceeded(const QString &audioId);
	void audioProgress(const QString &audioId, qulonglong received, qulonglong total);
	void audioFailed(const QString &audioId);

	// The last failed document download again, to the same place; nothing when the last failure
	// was of another kind or there was none.
	void retryDocument();

private:
	enum class Kind {
		None,
		Video,
		Document,
		Audio,
	};
	void remember(Kind kind, const QString &id, const QString &path);
	// Tells the remembered failure; the box's button starts that download again.
	void showFailed(CloudFileResult result);
	// The last failed download of that kind again, to the same place; nothing when the last
	// failure was of another kind or there was none.
	void retry(Kind kind);
	static void restart(Kind kind, const QString &id, const QString &path);

	TWindow *_window = nullptr;
	Kind _failedKind = Kind::None;
	QString _failedId;
	QString _failedPath;
};
