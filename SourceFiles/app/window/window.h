#pragma once

// The main window of the client: below its title bar exactly one screen (the login screens, the
// main widget, the settings page over one of them, or the passcode lock over everything), above
// them the one box layer and the connecting indicator, and beside it the photo viewer. It starts
// the sign-in once the server configuration is known, answers sign-in failures, keeps the tray
// menu and the unread counter pictures, and runs logout, data clearing and quit.

#include "boxes/layerwidget.h"
#include "app/window/passcodewidget.h"
#include "app/platform/pspecific_linux.h"

#include "core/types.h"
#include "gui/boxshadow.h"
#include "intro/intro.h"
#include "xmpp/xmppmanager.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>

class AbstractBox;
class LayeredWidget;
class MainWidget;
class SettingsWidget;
class MediaView;
class TitleWidget;
class LayeredWidget;
class History;
class HistoryItem;
class PhotoData;
class PhotoLink;
class DesktopNotifications;
class QAction;

namespace Local {
class ClearManager;
namespace DB {
enum class Problem;
} // namespace DB
} // namespace Local

namespace Xmpp {
class Peer;
class Group;
} // namespace Xmpp

// The strip at the bottom left that tells how the connection goes.
class ConnectingWidget : public QWidget {
	Q_OBJECT

public:
	ConnectingWidget(QWidget *parent, const QString &text);

	void setText(const QString &text);
	QString text() const { return _text; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	BoxShadow _shadow;
	QPixmap _icon;
	QRect _iconRect;
	QString _text;
	int _textWidth = 0;
};

// The strip above it that tells of the local databases' troubles: writes that fail (it stays while
// they do) or a repair (it stays until clicked). It never takes the keyboard: what the user types
// goes on where it went.
class StorageNoticeWidget : public QWidget {
	Q_OBJECT

public:
	StorageNoticeWidget(QWidget *parent, const QString &text, bool closedByClick);

	void setText(const QString &text, bool closedByClick);
	QString text() const { return _text; }
	bool closedByClick() const { return _closedByClick; }
	// The height the text takes at the given width.
	int heightFor(int width) const;

signals:
	void closeWanted();

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;

private:
	QRect textRect() const;

	BoxShadow _shadow;
	QString _text;
	bool _closedByClick = false;
};

class TWindow : public PsMainWindow {
	Q_OBJECT

public:
	explicit TWindow(QWidget *parent = nullptr);
	~TWindow() override;

	void setupWindow();
	// The first show, then the window's icon and the tray (its menu, whether the desktop has one,
	// the icon). The start sets both up once the window is mapped: the tray's question is a bus and
	// an X round trip, the icon a picture decoded and a quarter of a megabyte sent to the X server,
	// and nothing the first window paints depends on either.
	void prepareFirstShow();
	void showFirst();
	void setupIcon();
	void setupTray();

	// Screens.
	void setupIntro(bool animated, bool skipIntroStep = false);
	void setupMain(bool animated);
	void setupPasscode(bool animated);
	void clearPasscode();
	void removeScreens();
	QPixmap grabScreen();
	void raiseOverlays();
	TitleWidget *titleWidget() const { return _titleBar; }
	MainWidget *mainWidget() const { return _mainScreen; }
	IntroWidget *introWidget() const { return _introScreen; }
	SettingsWidget *settingsWidget() const { return _settingsPage; }
	PasscodeWidget *passcodeWidget() const { return _passcodeScreen; }
	bool isSettingsShown() const { return _settingsPage != nullptr; }
	void forgetMain(MainWidget *widget);
	void forgetSettings(SettingsWidget *widget);

	// Shows a box in a new layer over the window, closing an open one first; the layer owns it.
	void showBox(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
	// Shows a box above the open one, which comes back when the new one closes.
	void replaceBox(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
	void hideBox(bool fast = false);
	bool isBoxShown() const { return _boxLayer.isBoxShown(); }
	void takeOutBox(LayeredWidget *box);
	WindowBoxLayer &boxLayer() { return _boxLayer; }
	bool isRectCovered(const QRect &rect) const;

	// The photo viewer, a window of its own.
	void showPhoto(PhotoData *photo, HistoryItem *item);
	void showPhoto(PhotoData *photo, Xmpp::Peer *peer);
	void showPhoto(const PhotoLink *link, HistoryItem *item);
	void showSingleMsgPhoto(PhotoData *photo);
	void hideMediaViewer();
	MediaView *mediaViewer() const { return _mediaViewer; }
	QWidget *dialogParentWidget();

	// Activity, auto-lock and moving the window by its title bar.
	void activate();
	bool windowIsActive(bool cached = true) const;
	bool isChatScreenActive() const;
	void setInactiveClick(bool on);
	bool hasInactiveClick() const { return _inactiveClick; }
	void startWindowDrag(QMouseEvent *e);
	int hitTest(const QPoint &p) const;
	uint64 lockDueAt() const { return _lockDueAt; }

	// Session set-up. The sign-in opens the account's databases on a thread and starts the main
	// screen in a turn after they are open.
	void setupSucceed();
	// The same, signed in from the login screens, which the main screen then replaces.
	void setupSignedInFromIntro();
	void connectSessionSignals();
	void disconnectSessionSignals();
	void showCodeLoginBox();
	void showPasswordLoginBox();
	void showConnecting(const QString &text);
	void hideConnecting();
	ConnectingWidget *connectingIndicator() const { return _connectingIndicator; }
	StorageNoticeWidget *storageNotice() const { return _storageNotice; }
	void resetForSignOut();
	bool serverEndedSession() const { return _serverEndedSession; }

	// Notification hooks.
	void alertNewMessage(const QString &text, const QString &messageId);
	void unreadMessageArrived(History *history, HistoryItem *item);
	void clearHistoryNotifications(History *history);
	void itemRemoved(HistoryItem *item);
	void clearNotifications();
	void repaintNotifications();
	DesktopNotifications *desktopNotifications() const { return _notifications; }

	// Tray and counter pictures.
	QImage iconWithCounter(int size, int count, style::color bg, bool smallIcon) override;
	QImage bigIcon() const;
	static void drawCounterBadge(QImage &picture, int size, int count, style::color bg, const QPoint &shift,
		style::color fg);
	QMenu *trayMenuForTests() const { return trayMenu; }

	// Logout, data clearing and quit.
	void clearLocalData(int task);
	Local::ClearManager *clearingManager() const { return _clearingManager; }
	int downloadFolderState() const;
	void quit();

	void applyWideMode();
	bool hideToTrayOnClose();
	void clearForSendPaths();
	void overviewListChanged(Xmpp::Peer *peer, int overviewType);

signals:
	void resized(const QSize &size);
	// A main widget was built, before it starts: whoever built the window has it follow the
	// session and the application (app/root/apphosts.h).
	void mainWidgetBuilt(MainWidget *main);
	void tempDirCleared(int task);
	void tempDirClearFailed(int task);
	void newAuthorization();
	void imageLoaded();

public slots:
	// The update's outcomes, as the boxes' host reports them: the strip of a download that waits
	// for disk space.
	void onUpdateFailed();
	void onUpdateTriedAgain();
	void setupXmpp();
	void onDiscoveryFaild();
	void updateIsActive(int timeout = 0);
	void stateChanged(Qt::WindowState state);
	void checkHistoryActivation();
	void updateCounter();
	void checkAutoLock();
	void showSettings();
	void hideSettings(bool fast = false);
	void layerHidden();
	void setInnerFocus();
	void updateTitleStatus();
	void updateStatus();
	void quitFromTray();
	void showFromTray(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Unknown);
	bool minimizeToTray();
	void toggleTray(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Unknown);
	void toggleDisplayNotifyFromTray();
	void logoutFromTray();
	void showTrayTips(QString tips);
	void showUserOrGroupRequest();
	void updateTrayToolTips();
	void onInactiveTimer();
	void onClearFinished(int task, void *manager);
	void onClearFailed(int task, void *manager);
	void notifyFire();
	void updateTrayMenu(bool force = false);
	void onShowNewGroup();
	void onShowGroupCreateByPublicUser(QStringList selected, QString creationName, QString creationSubject,
		QImage &creationPhoto);
	void onShowGroupInvitePublicUser(QStringList selected, QString name, Xmpp::Group *chat);
	void onShowNewChannel();
	void onLogout();
	void onLogoutSure();
	void onLogoutAndQuit();
	void onLogoutAndQuitSure();
	void onSyncData();
	void onSyncDataSure();
	void updateGlobalMenu();
	void notifyUpdateAllPhotos();
	void onXmppSetupSucceed();
	void onXmppSetupFailed(Xmpp::XmppAuthFailCode failCode, QString info);
	void onXmppStreamError(Xmpp::XmppStreamError errorCode, QString errorInfo);
	void onSelfUpdate();
	void onPexiConnectStateChanged();

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void closeEvent(QCloseEvent *e) override;

private:
	// The conversations are told each change of whether the window is active: a message arriving
	// into the chat on screen is read at once only then.
	void reportActive(bool active);
	void layoutOverlays();
	void updateChatListCover();
	void showInform(const QString &text, bool logoutWhenClosed);
	void startMainScreen();
	void buildMainScreen(bool animated);
	void mainScreenShown();
	void databasesUnavailable(const QString &why);
	// The local databases' troubles, as the user is told of them.
	void onStorageProblem(Local::DB::Problem problem);
	void askToEndSession(const QString &text, const QString &confirmText, const char *sureSlot);
	template <typename Box>
	void showMediaViewer(const char *what, Box show);

	void makeProgramIcons();

	QImage _icon16, _icon32, _icon64;
	QImage _iconBig16, _iconBig32, _iconBig64;
	QWidget *_centralArea = nullptr;
	TitleWidget *_titleBar = nullptr;
	QPointer<PasscodeWidget> _passcodeScreen;
	QPointer<IntroWidget> _introScreen;
	MainWidget *_mainScreen = nullptr;
	SettingsWidget *_settingsPage = nullptr;
	WindowBoxLayer _boxLayer;
	QTimer _activeTimer;
	bool _activeState = false;
	ConnectingWidget *_connectingIndicator = nullptr;
	StorageNoticeWidget *_storageNotice = nullptr;
	void showStorageNotice(const QString &text, bool closedByClick);
	void hideStorageNotice();
	Local::ClearManager *_clearingManager = nullptr;
	bool _dragging = false;
	QPoint _dragOffset;
	bool _inactiveClick = false;
	QTimer _inactiveClickTimer;
	SingleTimer _autoLockTimer;
	uint64 _lockDueAt = 0;
	SingleTimer _notifyTimer;
	MediaView *_mediaViewer = nullptr;
	QPointer<QWidget> _codeLoginBox;
	QPointer<QWidget> _passwordLoginBox;
	void showLoginBox(QPointer<QWidget> &shown, AbstractBox *(*make)());
	bool _serverEndedSession = false;
	QString _failureShown;
	bool _storageFailureShown = false;
	// The strip tells of an update that waits for disk space (it goes once the update is ready).
	bool _updateSpaceShown = false;
	QTimer _storageRetryTimer;
	QTimer _mainStartTimer; // a turn after the databases opened
	QString _mainStartSelf; // whose they are
	QTimer _databasesWaitForRoom; // their open tried again, the disk having had no room for it
	bool _databasesWaitedForRoom = false;
	DesktopNotifications *_notifications = nullptr;
	QList<QMetaObject::Connection> _sessionConnections;
	QAction *_openAction = nullptr;
	QAction *_minimizeAction = nullptr;
	QAction *_notifyAction = nullptr;
	QAction *_logoutAction = nullptr;
	QAction *_quitAction = nullptr;
};
