/*
 * Checks whether a saved window position can still be used, applies it, and reads the current one
 * back. Restoring tests the title band against the present screens before it touches the window,
 * so a refused place leaves the window as it was. Taking a place compares it with the stored one,
 * and true tells the caller there is something new to write.
 */
#include "gui/windowplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The part of the title band that must stay reachable to drag the window back.
constexpr int kBandHeight = 20;
constexpr int kBandReach = 40;

} // namespace

bool windowPlaceVisible(const QRect &rect, int bandHeight) {
	const auto band = QRect(rect.x(), rect.y(), rect.width(), bandHeight);
	for (const auto screen : QGuiApplication::screens()) {
		const auto shared = screen->availableGeometry().intersected(band);
		// On a screen ending at x 1920, a window 800 wide at x 1880 shares 40 pixels and passes;
		// at 1900 it shares 20 and fails. A window narrower than 40 must be wholly inside.
		if (shared.width() >= qMin(kBandReach, band.width()) && shared.height() > 0) {
			return true;
		}
	}
	return false;
}

bool restoreWindowPlace(QWidget *window, const WindowPoint &place) {
	if (!window || !place.saved) {
		return false;
	}
	const auto size = window->frameGeometry().size();
	if (!windowPlaceVisible(QRect(QPoint(place.x, place.y), size), kBandHeight)) {
		return false;
	}
	window->move(place.x, place.y);
	return true;
}

bool restoreWindowPlace(QWidget *window, const WindowGeometry &place) {
	if (!window || !place.saved || place.w <= 0 || place.h <= 0) {
		return false;
	}
	if (!windowPlaceVisible(QRect(place.x, place.y, place.w, place.h), kBandHeight)) {
		return false;
	}
	window->move(place.x, place.y);
	window->resize(place.w, place.h);
	if (place.maximized) {
		window->setWindowState(window->windowState() | Qt::WindowMaximized);
	}
	return true;
}

void centreWindowOn(QWidget *window, const QRect &area) {
	if (!window || area.isEmpty()) {
		return;
	}
	const auto size = window->frameGeometry().size();
	auto rect = QRect(QPoint(), size);
	rect.moveCenter(area.center());
	if (const auto screen = QGuiApplication::screenAt(area.center())) {
		const auto room = screen->availableGeometry();
		// QRect::right() is left plus width minus 1, hence the added 1. The outer qMax wins for an
		// oversized window: 1200 wide on a 1000 wide screen starts at the screen's left edge.
		rect.moveLeft(qMax(room.left(), qMin(rect.left(), room.right() + 1 - rect.width())));
		rect.moveTop(qMax(room.top(), qMin(rect.top(), room.bottom() + 1 - rect.height())));
	}
	window->move(rect.topLeft());
}

bool takeWindowPlace(const QWidget *window, WindowPoint &place) {
	if (!window) {
		return false;
	}
	const auto corner = window->frameGeometry().topLeft();
	if (place.saved && place.x == corner.x() && place.y == corner.y()) {
		return false;
	}
	place.saved = true;
	place.x = corner.x();
	place.y = corner.y();
	return true;
}

bool takeWindowPlace(const QWidget *window, WindowGeometry &place) {
	if (!window) {
		return false;
	}
	const auto maximized = window->isMaximized();
	const auto normal = maximized ? window->normalGeometry() : window->frameGeometry();
	WindowGeometry now;
	now.saved = true;
	now.maximized = maximized;
	now.x = normal.x();
	now.y = normal.y();
	// resize() takes the size without the frame, so a normal window's size does not come from
	// frameGeometry().
	now.w = maximized ? normal.width() : window->width();
	now.h = maximized ? normal.height() : window->height();
	if (place.saved && place.maximized == now.maximized && place.x == now.x && place.y == now.y
			&& place.w == now.w && place.h == now.h) {
		return false;
	}
	place = now;
	return true;
}
