// The platform base of the main window: icons, tray icon and counter, window geometry.
#include "app/platform/pspecific_linux.h"
#include "app/platform/pspecific_linux_icons.h"

#include "model/appregistry.h"
#include "app/shell/appsession.h"
#include "model/history.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace {

constexpr int kBlinkIntervalMs = 650;
// Restarted on every move or resize report, so the settings are written once, a second after the
// last one, and not for each step of a drag.
constexpr int kPositionSaveDelayMs = 1000;

QIcon colorOnlyIcon(const QImage &image) {
	QIcon result;
	result.addPixmap(QPixmap::fromImage(image, Qt::ColorOnly));
	return result;
}

// Identifies a screen by its name, since its index and position can change between runs. The value
// is unsigned here while the stored moncrc is signed: psRestoreGeometry and psSavePosition both
// cast to int32, and the two casts must stay alike or no stored screen would match again.
uint32 screenNameCrc(const QScreen *screen) {
	const auto name = screen->name().toUtf8();
	return crc32Hash(name.constData(), uint32(name.size()));
}

} // namespace

// Turns the window's desktop rectangle into the form psRestoreGeometry reads: x and y relative to
// one screen, which moncrc names. With an empty list of screens the coordinates stay absolute and
// the earlier moncrc is kept.
WindowPos psWindowPosToSave(const WindowPos &stored, bool maximized, const QRect &geometry,
		const QVector<PsScreenArea> &screens) {
	auto current = stored;
	if (maximized) {
		// The last normal place is already relative to the screen it names: a screen chosen again
		// from it, as from a place on the whole desktop, was the first one.
		current.maximized = 1;
		return current;
	}
	current.x = geometry.x();
	current.y = geometry.y();
	current.w = geometry.width();
	current.h = geometry.height();
	current.maximized = 0;
	const auto centerX = current.x + current.w / 2;
	const auto centerY = current.y + current.h / 2;
	const PsScreenArea *chosen = nullptr;
	auto best = 0;
	// The screen whose center is nearest to the window's, by horizontal plus vertical distance, is
	// chosen; on a tie the earlier one stays. With two 1920x1080 screens side by side, an 800x600
	// window at (2000, 100) has its center at (2400, 400): the distances are 1440 + 140 = 1580 and
	// 480 + 140 = 620, so the second screen wins and (80, 100) is stored.
	for (const auto &screen : screens) {
		const auto &g = screen.geometry;
		const auto distance = qAbs(g.x() + g.width() / 2 - centerX) + qAbs(g.y() + g.height() / 2 - centerY);
		if (!chosen || distance < best) {
			chosen = &screen;
			best = distance;
		}
	}
	if (chosen) {
		current.x -= chosen->geometry.x();
		current.y -= chosen->geometry.y();
		current.moncrc = chosen->crc;
	}
	return current;
}

QStringList psWindowIconPaths() {
	return { QStringLiteral(":/gui/art/pexichat_icon256.png"), QStringLiteral(":/gui/art/pexichat_icon256big.png") };
}

// The comma expression makes the resources available before the first picture is read from them.
// Members are initialized in the order of their declaration, so windowIcon has to be declared
// before trayIconNormal, which copies it.
PsMainWindow::PsMainWindow(QWidget *parent)
: QMainWindow(parent)
, windowIcon((psInitResources(), artWindowIcon(psWindowIconPaths()[0])))
// The tray shows the same picture.
, trayIconNormal(windowIcon) {
	connect(&statusIconCheckTimer, SIGNAL(timeout()), this, SLOT(psStatusIconCheck()));
	statusIconCheckTimer.setSingleShot(false);
	indicatorUpdateTimer.setSingleShot(true);
	connect(&indicatorUpdateTimer, SIGNAL(timeout()), this, SLOT(psUpdateIndicator()));
	blinkTimer.setSingleShot(false);
	blinkTimer.setInterval(kBlinkIntervalMs);
	connect(&blinkTimer, SIGNAL(timeout()), this, SLOT(onSplash()));
}

PsMainWindow::~PsMainWindow() = default;

void PsMainWindow::psConnectPositionSaving() {
	positionSaveTimer.setSingleShot(true);
	// The unique connection lets this be called again without saving twice per timeout.
	connect(&positionSaveTimer, SIGNAL(timeout()), this, SLOT(psSavePosition()), Qt::UniqueConnection);
}

void PsMainWindow::psRestoreGeometry() {
	const auto minWidth = int(st::wndMinWidth);
	const auto minHeight = int(st::wndMinHeight);
	setMinimumSize(minWidth, minHeight);

	QRect result;
	// The default place, centered in the primary screen's area without panels, stands unless a
	// stored one passes all the checks below.
	if (const auto primary = QGuiApplication::primaryScreen()) {
		const auto available = primary->availableGeometry();
		result = QRect(
			int(available.x() + (available.width() - double(st::wndDefWidth)) / 2.),
			int(available.y() + (available.height() - double(st::wndDefHeight)) / 2.),
			int(st::wndDefWidth),
			int(st::wndDefHeight));
	}
	const auto stored = cWindowPos();
	// A zero width or height means that no usable place was stored.
	if (stored.w && stored.h) {
		for (const auto screen : QGuiApplication::screens()) {
			if (int32(screenNameCrc(screen)) != stored.moncrc) {
				continue;
			}
			const auto geometry = screen->geometry();
			// A screen now smaller than the minimum window size leaves the default in place; the
			// search still ends here, because the named screen has been found.
			if (geometry.width() >= minWidth && geometry.height() >= minHeight) {
				const auto w = qMin(stored.w, geometry.width());
				const auto h = qMin(stored.h, geometry.height());
				const auto x = stored.x + geometry.x();
				const auto y = stored.y + geometry.y();
				// The corner must lie more than 10 pixels inside the right and bottom edges, so
				// that something is left to grab. On a 1920 pixel wide screen a stored x of 1909
				// is accepted and 1910 is not.
				if (x < geometry.x() + geometry.width() - 10 && y < geometry.y() + geometry.height() - 10) {
					result = QRect(x, y, w, h);
				}
			}
			break;
		}
	}
	setGeometry(result);
}

void PsMainWindow::psPositionChanged() {
	positionSaveTimer.start(kPositionSaveDelayMs);
}

void PsMainWindow::psSavePosition() {
	psSavePosition(Qt::WindowActive);
}

void PsMainWindow::psSavePosition(Qt::WindowState state) {
	// WindowActive stands for "ask the window itself"; the timer's slot passes it because it has
	// no state at hand.
	if (state == Qt::WindowActive) {
		state = windowHandle() ? windowHandle()->windowState() : Qt::WindowNoState;
	}
	// Until psFirstShow is through, the geometry is not yet the user's, and saving it would
	// overwrite the stored place. A minimized window has no place worth keeping either.
	if (state == Qt::WindowMinimized || !positionRestored) {
		return;
	}
	QVector<PsScreenArea> screens;
	for (const auto screen : QGuiApplication::screens()) {
		screens.push_back({ int32(screenNameCrc(screen)), screen->geometry() });
	}
	const auto pos = cWindowPos();
	const auto current = psWindowPosToSave(pos, state == Qt::WindowMaximized, geometry(), screens);
	if (current.w >= st::wndMinWidth && current.h >= st::wndMinHeight) {
		if (current.x != pos.x || current.y != pos.y || current.w != pos.w || current.h != pos.h
			|| current.moncrc != pos.moncrc || current.maximized != pos.maximized) {
			cSetWindowPos(current);
			Local::writeSettings();
		}
	}
}

// An icon without a tray host to show it would leave a window hidden to the tray with no way back.
void PsMainWindow::psShowTray() {
	psCreateTrayIcon();
	if (cSupportTray()) {
		psInstallQtTrayIcon();
	} else {
		PEXI_LOG_INFO(QStringLiteral("No system tray: closing the window quits."));
	}
}

void PsMainWindow::psInstallQtTrayIcon() {
	if (!systemTrayIcon) {
		systemTrayIcon = new QSystemTrayIcon(this);
		systemTrayIcon->setIcon(colorOnlyIcon(readArtImage(psWindowIconPaths()[1])));
		systemTrayIcon->setToolTip(kEditionDesktopName);
		connect(systemTrayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)),
			this, SLOT(toggleTray(QSystemTrayIcon::ActivationReason)), Qt::UniqueConnection);
		connect(systemTrayIcon, SIGNAL(messageClicked()), this, SLOT(showFromTray()));
		// Called by name and directly, so the menu is filled before the icon is shown.
		QMetaObject::invokeMethod(this, "updateTrayMenu", Qt::DirectConnection, Q_ARG(bool, false));
	}
	// Has to come before show(): the first refresh replaces the large picture set above with the
	// one drawn for the tray.
	psRefreshCounter();
	systemTrayIcon->show();
	psUpdateDelegate();
}

void PsMainWindow::psFirstShow() {
	PEXI_LOG_INFO(QStringLiteral("Not using Unity Launcher count."));
	show();
	if (cWindowPos().maximized) {
		setWindowState(Qt::WindowMaximized);
	}
	show();
	// Set last, so that the moves and resizes caused by showing and maximizing are not saved.
	positionRestored = true;
}

void PsMainWindow::psCreateTrayIcon() {
	cSetSupportTray(QSystemTrayIcon::isSystemTrayAvailable());
}

// Muted chats are part of unreadCount and are taken out again: 12 unread with 5 of them muted, 1
// request and a waiting call give 12 + 1 + 1 - 5 = 9.
int32 PsMainWindow::psUnreadCounter() {
	const auto &histories = App::allHistories();
	return histories.unreadCount
		+ AppSession::pendingRequestCount()
		+ (histories.incomingCallPending ? 1 : 0)
		- histories.mutedUnreadCount;
}

// Called for every message of a burst: only what changed goes to the window system. The window's
// icon never changes and is set with the window: set here again, its 256-pixel picture was decoded
// and sent to the X server for every message (10 000 texts took 16 s, most of it waiting on X).
void PsMainWindow::psRefreshCounter() {
	const auto counter = psUnreadCounter();
	const QString title = lang(lng_app_title);
	const auto shown = counter > 0 ? QStringLiteral("%1 (%2)").arg(title).arg(counter) : title;
	if (windowTitle() != shown) {
		setWindowTitle(shown);
	}
	if (systemTrayIcon) {
		// Drawn on the first refresh with a tray icon and kept from then on; its count is always
		// 0, as the number is shown in the title alone.
		if (!trayIconMade) {
			trayIconNormal = colorOnlyIcon(iconWithCounter(32, 0, st::counterBG, true));
			systemTrayIcon->setIcon(trayIconNormal);
			trayIconMade = true;
		}
		if (cDesktopNotify() && counter > 0) {
			startBlinking();
		} else {
			stopBlinking();
		}
	}
}

void PsMainWindow::startBlinking() {
	blinkTicks = 0;
	// A running timer is left alone: restarting it for each message of a burst would keep pushing
	// the next blink away.
	if (!blinkTimer.isActive()) {
		systemTrayIcon->setIcon(trayIconNormal);
		blinkTimer.start();
	}
}

void PsMainWindow::stopBlinking() {
	blinkTicks = 0;
	// Only a blink may have left the empty picture up.
	if (systemTrayIcon && blinkTimer.isActive()) {
		systemTrayIcon->setIcon(trayIconNormal);
	}
	blinkTimer.stop();
}

void PsMainWindow::onSplash() {
	if (trayIconEmpty.isNull()) {
		trayIconEmpty = QIcon(QStringLiteral(":/gui/art/empty.png"));
	}
	++blinkTicks;
	if (systemTrayIcon) {
		// Odd ticks show the empty picture and even ones the normal one, so a full blink takes two
		// intervals, 1300 ms.
		systemTrayIcon->setIcon((blinkTicks % 2) ? trayIconEmpty : trayIconNormal);
	}
}

void PsMainWindow::psTrayMenuUpdated() {
}

// Tells whether the icon object was created, not whether a tray currently shows it.
bool PsMainWindow::psTrayPresent() const {
	return systemTrayIcon != nullptr;
}

void PsMainWindow::psUpdateDelegate() {
}

void PsMainWindow::psShowTrayMenu() {
}

void PsMainWindow::psStatusIconCheck() {
}

void PsMainWindow::psUpdateIndicator() {
}
