#pragma once

// What the message and peer registry and its items (structs, history, the media registry) and the
// pages below the shell (settings, overview and photo viewer, chat list) ask of the shell above
// them: the main window and its main widget. One host (core/hosts.h), installed by the application;
// until then, and in programs and tests without the application's hosts, the defaults answer as
// "no window, no main widget" and do nothing.

#include <QImage>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <QtGlobal>

#include <functional>

class QObject;
class QRect;
class QScreen;
class QWidget;
class TWidget;
class SettingsWidget;
class MediaView;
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
class User;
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
	virtual void setMainWindowInnerFocus();
	virtual void showSingleMessagePhoto(PhotoData *photo);
	// callback runs, while context lives, each time the window's images finished loading.
	virtual void followImageLoaded(QObject *context, std::function<void()> callback);
	// The title bar's click outside the chat chooser runs the chooser's startHide slot.
	virtual void followHiderClicked(QObject *hider);
	// The title bar dims along with the chat chooser, at its opacity (0: not dimmed).
	virtual void setHiderOpacity(double opacity);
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

	// Settings
	// A box shown modal over the main window; by default deleted unseen.
	virtual void showModalBox(LayeredWidget *box);
	// The download folder: its state (0 clearing, 1 holds files, 2 empty; -1 no window), its
	// clearing and how a clearing ended.
	virtual int downloadFolderState();
	virtual void clearLocalData(int task);
	virtual void followLocalDataClearing(QObject *context, std::function<void(int)> cleared,
		std::function<void(int)> failed);
	// What the session buttons ask of the main window (each asks the user first).
	virtual void syncData();
	virtual void logout();
	virtual void logoutAndQuit();
	// Uploads of a peer's picture ended (the application's signals).
	virtual void followPeerPhotoUpload(QObject *context, std::function<void(const QString &)> done,
		std::function<void(const QString &)> failed);
	// The settings page's window (null: the main window) opens or closes it, follows its size and
	// forgets the page that goes.
	virtual void toggleSettings(QWidget *window);
	virtual void followWindowResized(QWidget *window, QObject *context, std::function<void(const QSize &)> f);
	virtual void forgetSettings(QWidget *window, SettingsWidget *page);
	// The signed-in user's cloud files, instead of the open overview.
	virtual void showSelfCloudFiles(Xmpp::User *self);
	// The chat background chosen from the gallery while it loads.
	virtual bool chatBackgroundLoading();
	virtual void checkChatBackground();
	virtual QImage newBackgroundThumb();

	// Overview and photo viewer
	// The overview pages act on the main widget that holds page (its parent), else the window's.
	virtual bool hasHub(const QWidget *page);
	// The hub's top bar over the page: the widget (to grab), its animation stopped or started, and
	// the selection it shows.
	virtual TWidget *topBar(const QWidget *page);
	virtual void setTopBarAnimating(const QWidget *page, bool animating);
	virtual void showTopBarSelection(const QWidget *page, int count, bool canDelete);
	virtual int scrollAddAfterResize(const QWidget *page);
	virtual void goBack(const QWidget *page);
	virtual void showForwardBox(const QWidget *page, int what);
	virtual void deleteMessages(const QWidget *page, Xmpp::Peer *peer, const QVector<QString> &ids);
	virtual void remoteDestroyMessages(const QWidget *page, const QString &peer, const QStringList &ids);
	virtual void storeToCloud(const QWidget *page, const QStringList &ids);
	virtual void showPeerHistory(const QWidget *page, const QString &peer, const QString &messageId);
	// The main window shows a box; false without a window.
	virtual bool isBoxShown();
	virtual void showItemPhoto(PhotoData *photo, HistoryItem *item);
	// The photo viewer: the screen the main window is on (null without one), and the viewer hidden
	// through the window when it is the window's (true), else left to the caller.
	virtual QScreen *mainWindowScreen();
	virtual bool hideWindowViewer(const MediaView *viewer);
	virtual void hideMediaViewer();
	// The main widget as the context of a connection that must end with it; null while there is none.
	virtual QObject *mainWidgetObject();

	// Chat list and chat screen
	// Part of widget (rect in its coordinates) is under a layer of the main window: not painted.
	virtual bool isRectCovered(const QWidget *widget, const QRect &rect);
};

// The installed host, else the default.
ShellHost &shellHost();
// Not owned; null puts the default back.
void setShellHost(ShellHost *host);
