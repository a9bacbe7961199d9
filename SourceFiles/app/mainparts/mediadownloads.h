#pragma once

// The downloads of the media records (videos, documents, voice notes) the user asked for: each
// one's progress repaints its rows, a finished one opens or plays when it was asked to, a failed
// one is told with a box whose button starts it again, to the same place.

#include "cloudfile/cloudfiletypes.h"

#include <QObject>
#include <QString>

#include <functional>

class PexiCloudFileDownloader;
class BoxLayerHost;
struct AudioMsgUid;
struct SongMsgUid;

class MediaDownloads final : public QObject {
public:
	// Failures are told in the window's box layer (boxes); without one they are only remembered. The
	// box of a download folder that cannot be written offers the settings page (showSettings).
	MediaDownloads(BoxLayerHost *boxes, std::function<void()> showSettings);

	// A video's or a document's download progressed or ended: whether it saved the file the user
	// asked to save (its items are then marked read).
	bool videoProgress(PexiCloudFileDownloader *loader);
	void videoFailed(PexiCloudFileDownloader *loader, CloudFileResult result);
	bool documentProgress(PexiCloudFileDownloader *loader);
	void documentFailed(PexiCloudFileDownloader *loader, CloudFileResult result);
	// A voice note's download: finished (the note is played or opened when it was asked to:
	// whether it was), progressed, failed.
	bool audioSucceeded(const QString &audioId);
	void audioProgress(const QString &audioId, qulonglong received, qulonglong total);
	void audioFailed(const QString &audioId);

	// The player's report on a voice note or a song: one it could not start is reset, and its
	// file (saved first from the bytes held when there is none) opens with the desktop.
	void voicePlayProgress(const AudioMsgUid &audio);
	void songPlayProgress(const SongMsgUid &song);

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

	BoxLayerHost *_boxes = nullptr;
	std::function<void()> _showSettings;
	Kind _failedKind = Kind::None;
	QString _failedId;
	QString _failedPath;
};
