#pragma once

// What the message and peer registry and its items (structs, history, the media registry) ask of
// the shell above them: the main window and its main widget. One host (core/hosts.h), installed
// by the application; until then, and in programs and tests without a window, the defaults answer
// as "no window, no main widget" and do nothing.

#include <QString>

#include <QtGlobal>

class QObject;
class LayeredWidget;
class PexiCloudFileDownloader;
class PhotoLink;
class HistoryItem;
class History;
class VideoData;
class AudioData;
class DocumentData;
struct SongMsgUid;

class ShellHost {
public:
	virtual ~ShellHost() = default;

	// The main window exists; false by default.
	virtual bool hasMainWindow();
	// The main window's main widget exists; false by default.
	virtual bool hasMainWidget();

	// The main window's box layer: shows box over the window, which owns it from then on, or
	// closes the open one (animated). By default the box is deleted unseen, nothing closes.
	virtual void showBox(LayeredWidget *box);
	virtual void hideBox();
	virtual void showPhoto(const PhotoLink *link, HistoryItem *item);
	// The window's viewer and notifications drop a removed item.
	virtual void windowItemRemoved(HistoryItem *item);
	virtual void updateCounter();
	virtual void clearHistoryNotifications(History *history);

	// The main widget follows a download's progress and failure (the audio one by its old-style
	// signals audioDownloadSucceed/Progress/Failed).
	virtual void followVideoDownload(PexiCloudFileDownloader *loader);
	virtual void followDocumentDownload(PexiCloudFileDownloader *loader);
	virtual void followAudioDownload(QObject *loader);
	// The main widget's views drop or swap a registry item.
	virtual void itemRemoved(HistoryItem *item, bool fromOverview);
	virtual void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
	virtual void markVideoMediaRead(VideoData *video);
	virtual void markAudioMediaRead(AudioData *audio);
	virtual void markDocumentMediaRead(DocumentData *document);
	virtual void documentPlayProgress(const SongMsgUid &song);

	// What the message links reach of the main widget.
	virtual void showGroupVote(const QString &group, quint64 voteId);
	virtual void showGroupReview(const QString &group, quint64 reviewId);
	virtual void resendMessage(const QString &peer, const QString &messageId);
	virtual void fetchGroupMessageStatus(const QString &group, const QString &messageId);
	virtual void openLink(const QString &url, int kind);
	virtual void showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson);

	// The chat background or the list colours changed: the main widget draws anew.
	virtual void dropBackgroundCache();
	virtual void applyListScrollColors();
};

// The installed host, else the default.
ShellHost &shellHost();
// Not owned; null puts the default back.
void setShellHost(ShellHost *host);
