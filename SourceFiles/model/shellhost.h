#pragma once

// What the message and peer registry and its items (structs, history, the media registry) and the
// pages below the shell (settings, overview and photo viewer, chat list, chat screen) ask of the
// shell above them: the main window and its main widget. Four hosts (core/hosts.h) by role, each
// installed by the application; until then, and in programs and tests without the application's
// hosts, the defaults answer as "no window, no main widget" and do nothing.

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

// The main window and its box layer.
class BoxLayerHost {
public:
	virtual ~BoxLayerHost() = default;

	// The main window exists; false by default.
	virtual bool hasMainWindow();
	// The main window's main widget exists; false by default.
	virtual bool hasMainWidget();

	// The main window's box layer: shows box over the window, which owns it from then on, or
	// closes the open one (animated). By default the box is deleted unseen, nothing closes.
	virtual void showBox(LayeredWidget *box);
	virtual void hideBox();
	// Replaces the open box of the window's layer with box (by default deleted unseen).
	virtual void replaceBox(LayeredWidget *box);
	// A box shown modal over the main window; by default deleted unseen.
	virtual void showModalBox(LayeredWidget *box);
	// The main window shows a box; false without a window.
	virtual bool isBoxShown();
	// Asks the user over the main window (text, the confirming button's text, empty: the usual
	// one); confirmed runs when he confirms. Without a window nothing is asked, nothing runs.
	virtual void confirmOpen(const QString &text, const QString &confirmText, std::function<void()> confirmed);

	// The main window as a widget (to map to, to parent a drag, to follow its native window); null
	// without one. The screen it is on, null without one.
	virtual QWidget *mainWindowWidget();
	virtual QScreen *mainWindowScreen();
	// The window is the active one (not the cached answer); false without one.
	virtual bool isMainWindowActive();
	virtual void showMainWindowFromTray();
	// The open chat is read when the window is active and the list is at its end.
	virtual void checkHistoryActivation();
	virtual void setMainWindowInnerFocus();
	// callback runs, while context lives, each time the window's images finished loading.
	virtual void followImageLoaded(QObject *context, std::function<void()> callback);
	// The title bar's click outside the chat chooser runs the chooser's startHide slot.
	virtual void followHiderClicked(QObject *hider);
	// The title bar dims along with the chat chooser, at its opacity (0: not dimmed).
	virtual void setHiderOpacity(double opacity);
	// Part of widget (rect in its coordinates) is under a layer of the main window: not painted.
	virtual bool isRectCovered(const QWidget *widget, const QRect &rect);

	// The window's counter, notifications and viewer.
	virtual void updateCounter();
	virtual void clearHistoryNotifications(History *history);
	virtual void windowItemRemoved(HistoryItem *item);
	// Closes the open box and shows the folder holding the file.
	virtual void showFileInFolder(const QString &path);
};

// What the registry's media and items have the main widget follow, and the photo viewer.
class MediaHost {
public:
	virtual ~MediaHost() = default;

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
	virtual void markMediaRead(const QMap<HistoryItem*, bool> &items);
	virtual void documentPlayProgress(const SongMsgUid &song);
	// The application's uploader; null by default.
	virtual FileUploader *fileUploader();
	// The group's newest top message that its chat row marks (empty: none).
	virtual QString groupTopMessage(const QString &group);

	// The photo viewer over the main window.
	virtual void showPhoto(const PhotoLink *link, HistoryItem *item);
	virtual void showItemPhoto(PhotoData *photo, HistoryItem *item);
	virtual void showSingleMessagePhoto(PhotoData *photo);
	// The viewer hidden through the window when it is the window's (true), else left to the caller.
	virtual bool hideWindowViewer(const MediaView *viewer);
	virtual void hideMediaViewer();
};

// What the message links, the rows and the pages open in the main widget besides a chat, a profile,
// going back and a link (core/navigation.h).
class NavigationHost {
public:
	virtual ~NavigationHost() = default;

	virtual void showGroupVote(const QString &group, quint64 voteId);
	virtual void showGroupReview(const QString &group, quint64 reviewId);
	virtual void resendMessage(const QString &peer, const QString &messageId);
	virtual void fetchGroupMessageStatus(const QString &group, const QString &messageId);
	virtual void showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson);

	virtual void repaintMainWidget();
	virtual void takeScreenShot(int kind);
	virtual void showSelfCardMessage();
	// The signed-in user's cloud files, instead of the open overview.
	virtual void showSelfCloudFiles(Xmpp::User *self);

	// The overview pages act on the main widget that holds page (its parent), else the window's.
	virtual bool hasHub(const QWidget *page);
	// The hub's top bar over the page: the widget (to grab), its animation stopped or started, and
	// the selection it shows.
	virtual TWidget *topBar(const QWidget *page);
	virtual void setTopBarAnimating(const QWidget *page, bool animating);
	virtual void showTopBarSelection(const QWidget *page, int count, bool canDelete);
	virtual int scrollAddAfterResize(const QWidget *page);
	virtual void showForwardBox(const QWidget *page, int what);
	virtual void deleteMessages(const QWidget *page, Xmpp::Peer *peer, const QVector<QString> &ids);
	virtual void remoteDestroyMessages(const QWidget *page, const QString &peer, const QStringList &ids);
	virtual void storeToCloud(const QWidget *page, const QStringList &ids);
};

// What the settings page asks of its window and of the session, and the chat's look it sets.
class SettingsPageHost {
public:
	virtual ~SettingsPageHost() = default;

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

	// The chat background chosen from the gallery while it loads.
	virtual bool chatBackgroundLoading();
	virtual void checkChatBackground();
	virtual QImage newBackgroundThumb();
	// The chat background or the list colours changed: the main widget draws anew.
	virtual void dropBackgroundCache();
	virtual void applyListScrollColors();
};

// The installed hosts, else the defaults. Not owned; null puts the default back.
BoxLayerHost &boxLayerHost();
void setBoxLayerHost(BoxLayerHost *host);
MediaHost &mediaHost();
void setMediaHost(MediaHost *host);
NavigationHost &navigationHost();
void setNavigationHost(NavigationHost *host);
SettingsPageHost &settingsPageHost();
void setSettingsPageHost(SettingsPageHost *host);
