#pragma once

// The main widget of the signed-in window: it routes what the network layer reports to the views.
// For now the entries the window shell, the data registry and the web view call, most of them
// without views to act on yet, and a screen that tells who is signed in and how far the session
// got; the hub grows here.

#include "cloudfile/cloudfiletypes.h"

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class TWindow;
class HistoryItem;
class PexiCloudFileDownloader;
struct SongMsgUid;
class VideoData;
class AudioData;
class DocumentData;

class MainWidget : public QWidget {
	Q_OBJECT

public:
	explicit MainWidget(TWindow *window);
	~MainWidget() override;

	// After sign-in: loads the stored peers and starts the first fetch from the server.
	void start();
	void activate();
	void connectUploads();
	void animShow(const QPixmap &picture, bool back = false);
	void stopAnimation();
	void setInnerFocus();
	void windowShown();
	void updateWideMode();
	void resetViews();

	// The chat list panel and its width (the connecting indicator takes it).
	QWidget *dialogsWidget() const { return _dialogs; }
	int dlgsWidth() const;

	bool isRectCovered(const QRect &rect) const;
	bool isSelectingPeer(bool withConfirm = false) const;
	bool isChatScreenActive() const;
	bool isIdle() const { return _idle; }
	// The chat list is still loading what it shows (the security mode waits until it is done).
	bool isDialogsLoading() const { return false; }
	void markOpenChatRead();

	// Opens the chat of a peer.
	void showPeerHistory(const QString &peer, const QString &messageId, bool back);
	// Handles an address of the client's own scheme.
	void openLocalUrl(const QString &url);
	// Opens the chat of a contact just added when a start from outside asked for it.
	void onNewPeerAdded(const QString &peer);
	void openPeerByName(const QString &name, bool showProfile, const QString &extra);
	void sendBotCommand(const QString &command, const QString &second);
	void openLink(const QString &url, int kind);
	void showArticle(const QString &url, const QString &title, const QString &channel);
	void askResendFailedMsg(const QString &peer, const QString &messageId);

	void itemRemoved(HistoryItem *item, bool fromOverview);
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
	void markVideoMediaRead(VideoData *video);
	void markAudioMediaRead(AudioData *audio);
	void markDocumentMediaRead(DocumentData *document);
	void documentPlayProgress(const SongMsgUid &song);

	void showApplicationInform();
	void stopRequestsPopupTimer();
	void showVideoConference();
	void showChannelTopArticles();
	void showWorkspace();
	void securityModeChange();
	void clearCachedBackground();
	void updateScrollColors();

	// What the web view's title buttons ask of the chats; the chat screens fill these in. Until
	// then nothing is sent (empty ids) and nothing opens.
	// Sends text to peer; the new message's id, empty when nothing was sent.
	QString sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool flag);
	// Sends the articles of an articles JSON array to peer; the ids of the new messages.
	QStringList storeArticles(const QString &peer, const QString &articles);
	// Opens the chat chooser to share the articles, or an address with a text.
	void shareArticles(const QString &articles);
	void shareUrl(const QString &url, const QString &text);
	// Opens the profile page of a peer.
	void showPeerProfile(const QString &peer);

	QString currentPeer() const { return _peer; }

signals:
	void fetchGroupMsgStatus(QString group, QString messageId);
	void showPeerProfileSignal(QString peerId);

public slots:
	void updateOnline(bool gotOtherOffline = false);
	void checkIdleFinish();
	void showGroupVote(QString group, quint64 voteId);
	void showGroupReview(QString group, quint64 reviewId);
	void videoLoadProgress(PexiCloudFileDownloader *loader);
	void videoLoadFailed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result);
	void documentLoadProgress(PexiCloudFileDownloader *loader);
	void documentLoadFailed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result);
	// A voice note's download: finished (the note is played when it was asked to), progressed,
	// failed.
	void onAudioDownloadSucceed(QString audioId);
	void onAudioDownloadProgress(QString audioId, qulonglong received, qulonglong total);
	void onAudioDownloadFailed(QString audioId);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	void onParentResize(const QSize &size);

	TWindow *_window = nullptr;
	QWidget *_dialogs = nullptr;
	QString _peer;
	bool _idle = false;
};
