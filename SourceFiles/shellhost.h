#pragma once

// What the message and peer registry and its items (structs, history, the media registry) ask of
// the shell above them: the main window and its main widget. One host (core/hosts.h), installed
// by the application; until then, and in programs and tests without a window, the defaults answer
// as "no window, no main widget" and do nothing.

#include <QMap>
#include <QString>

#include <QtGlobal>

#include <functional>

class QObject;
class QRect;
class QWidget;
class ChatScreenHub;
class FileUploader;
class LayeredWidget;
class PhotoData;
class PexiCloudFileDownloader;
class PhotoLink;
class HistoryItem;
class History;
class VideoData;
class AudioData;
class DocumentData;
struct SongMsgUid;

namespace Xmpp {
class Peer;
} // namespace Xmpp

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

	// The chat screen
	// The main window as a widget (to map to, to parent a drag, to follow its native window); null
	// without one.
	virtual QWidget *mainWindowWidget();
	// Replaces the open box of the window's layer with box (by default deleted unseen).
	virtual void replaceBox(LayeredWidget *box);
	// The window is the active one (not the cached answer); false without one.
	virtual bool isMainWindowActive();
	virtual void showMainWindowFromTray();
	// The open chat is read when the window is active and the list is at its end.
	virtual void checkHistoryActivation();
	// A rect of the window (window coordinates) under its box layer, not to be painted.
	virtual bool isMainWindowRectCovered(const QRect &rect);
	virtual void setMainWindowInnerFocus();
	virtual void showSingleMessagePhoto(PhotoData *photo);
	// callback runs, while context lives, each time the window's images finished loading.
	virtual void followImageLoaded(QObject *context, std::function<void()> callback);
	// The title bar's click outside the chat chooser runs the chooser's startHide slot.
	virtual void followHiderClicked(QObject *hider);
	// The main widget: the hub of a chat screen built without one (null: none), the application's
	// uploader, and what the message rows and pinned panel open.
	virtual ChatScreenHub *mainWidgetHub();
	virtual FileUploader *fileUploader();
	virtual void takeScreenShot(int kind);
	virtual void showPeerProfile(const QString &peer);
	virtual void showPeerProfile(Xmpp::Peer *peer);
	virtual void showSelfCardMessage();
	virtual void markMediaRead(const QMap<HistoryItem*, bool> &items);
	virtual void repaintMainWidget();
	// Closes the open box and shows the folder holding the file.
	virtual void showFileInFolder(const QString &path);
};

// The installed host, else the default.
ShellHost &shellHost();
// Not owned; null puts the default back.
void setShellHost(ShellHost *host);
