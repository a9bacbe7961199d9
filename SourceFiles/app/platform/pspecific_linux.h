#pragma once

// The platform layer of the client on Linux desktops: the application base, the user's last
// action, folders and file helpers, running desktop tools, fixed defaults, start-up one-shot
// tasks, starting the web-view program and the updater, and the desktop registration. Functions
// that have nothing to do here stay as named hooks with fixed results, so callers never test the
// platform themselves.

#include "core/platform_folders.h"
#include "core/settings.h"
#include "core/types.h"
#include "gui/desktopfiles.h"
#include "storage/localfs.h"
#include "style/style_core.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVector>

class QMenu;

class QWidget;

// Makes the program's own art (icons) reachable under ":/gui/art/". Safe to call more than once.
void psInitResources();

class _PsEventFilter : public QAbstractNativeEventFilter {
public:
	// Every native event passes on unhandled.
	bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
};

class PsApplication : public QApplication {
	Q_OBJECT

public:
	PsApplication(int &argc, char **argv);
	~PsApplication() override;

	void psInstallNativeFilter();
};

// Messages that arose before the log files were open; main writes them out and empties the list.
QStringList psStartupLogLines();
void psClearStartupLog();

// The one-shot tasks of "-fixprevious" and "-cleanup"; both end the process with their result.
int psRunFixPrevious();
int psRunCleanup();
// Run when the stored settings come from an older version (or there are none yet).
void psOnNewVersion();

// The user's last action on the adjusted clock and the idle time since then.
void psNoteUserAction();
uint64 psIdleTime();

// Puts the bytes, owner, group and mode of source at target and removes source. The target is
// replaced in one step (a copy beside it renamed over it), so it is never left half written;
// false, with source and target untouched, on any failure before the rename.
bool psReplaceFile(const QString &source, const QString &target);

// Shows the folder holding the file with xdg-open (BoxLayerHost::showFileInFolder closes the open
// box first).
void psShowFileInFolder(const QString &path);

// Runs a desktop tool with an argument list (no shell in between) and waits for it; logs the
// outcome. True when it ended with status 0. A tool that is missing counts as failed.
bool _psRunCommand(const QString &program, const QStringList &arguments);

QString psSystemCountry();
QString psSystemLanguage();
bool psSuppressSoundNotify();
void psBringProcessToFront(int pid);
// Whether a TCP socket of this network namespace may listen on the port (on any address): false
// only when the kernel's socket tables were read and list no listener on it.
bool psTcpPortMayListen(int port);
void psFinishDownloadedFile(const QString &path);
void psPrepareOverlay(QWidget *widget);
void psSetStartWithSystem(bool enabled, bool silent = false);
void psSetSendToMenu(bool enabled, bool silent = false);
void psPlatformStart();
void psPlatformFinish();

// The available desktop area of the screen holding the main window (the first screen's without
// one), refreshed at most once a second.
QRect psAvailableDesktopRect(const QWidget *window);
void psShowOnTop(QWidget *widget, bool canFocus = true);
void psSendToBack(QWidget *widget);

// The web-view program: installed when its program and start script stand in
// "<program folder>/PexiWebBroswer/"; started through the script, never waited for.
bool psWebbroswerInstalled();
void psExecWebbroswer();
// Where the link to the web-view program listens: the user's runtime folder and "/" ("/tmp/" without one).
QString psServerPrefix();

// The updater program "Updater" in the program folder; started after the event loop has ended,
// to install a prepared update or only to restart the client.
QStringList psUpdaterArguments(bool install);
bool psLaunchUpdater(bool install);
void psRunUpdaterForUpdate();
bool psRunUpdaterForRestart();

// Installs the desktop entry, the URL scheme handlers and the MIME type for the user. Best effort:
// every failure is logged and start-up goes on.
void psRegisterCustomScheme();

// The URL schemes the client handles; each is registered with the installed desktop entry.
QStringList psHandledUrlSchemes();
// One argument of a desktop entry's Exec key, quoted as the Desktop Entry rules ask (and escaped
// for the key's string value), so that the launcher hands it over unchanged.
QString psDesktopExecArgument(const QString &argument);

// A screen as a stored window place names it: the CRC-32 of its name, and where it lies.
struct PsScreenArea {
	int32 crc = 0;
	QRect geometry;
};

// The window place to store for a window that is not minimised: its geometry relative to the
// screen whose centre is nearest to the window's (the earlier one of equally near screens); for a
// maximised window the stored place with the maximised flag.
WindowPos psWindowPosToSave(const WindowPos &stored, bool maximized, const QRect &geometry,
	const QVector<PsScreenArea> &screens);

// The platform base of the main window: window and tray icons, the tray icon blinking while
// something is unread, the window title with the unread counter, and the window geometry restored
// at start and saved, relative to its screen, when the window moves, resizes or changes state.
class PsMainWindow : public QMainWindow {
	Q_OBJECT

public:
	explicit PsMainWindow(QWidget *parent = nullptr);
	~PsMainWindow() override;

	// The window icon at 16, 32 or 64 pixels with a counter badge, or with a negative size the
	// badge alone; implemented by the main window.
	virtual QImage iconWithCounter(int size, int count, style::color bg, bool smallIcon) = 0;

	void psConnectPositionSaving();
	void psRestoreGeometry();
	void psPositionChanged();
	void psShowTray();
	void psInstallQtTrayIcon();
	void psFirstShow();
	void psCreateTrayIcon();
	void psRefreshCounter();
	void psTrayMenuUpdated();
	bool psTrayPresent() const;

	// Unread messages of all chats, pending friend and group requests and a pending call, less the
	// unread messages of muted chats; computed afresh on every call.
	static int32 psUnreadCounter();

	bool trayBlinking() const { return blinkTimer.isActive(); }

public slots:
	void psUpdateDelegate();
	void psSavePosition(Qt::WindowState state);
	void psSavePosition();
	void psShowTrayMenu();
	void psStatusIconCheck();
	void psUpdateIndicator();
	void onSplash();

protected:
	bool positionRestored = false;
	QSystemTrayIcon *systemTrayIcon = nullptr;
	QMenu *trayMenu = nullptr;
	QIcon windowIcon;
	QTimer positionSaveTimer;
	QTimer statusIconCheckTimer;
	int statusIconChecksLeft = 100;
	QTimer indicatorUpdateTimer;
	uint64 lastIndicatorUpdate = 0;
	QTimer blinkTimer;
	QIcon trayIconNormal;
	bool trayIconMade = false; // trayIconNormal made from the counter's picture and set
	QIcon trayIconEmpty;
	int blinkTicks = 0;

private:
	void startBlinking();
	void stopBlinking();
};
