#pragma once

// Where a separate window of the program (vote and review windows, article and workspace windows)
// sits on the screen between runs. The settings keep a point or a rectangle; the window restores it
// when it opens and takes it again when it moves or closes. Writing the settings file stays with
// the caller.

#include "core/settings.h"

#include <QRect>

class QWidget;

// Moves window to the saved point; a point from which no part of the title band would be on any
// screen any more (a monitor gone) is not used. True when the window was moved.
bool restoreWindowPlace(QWidget *window, const WindowPoint &place);
// Moves and resizes window to the saved rectangle under the same rule, and maximises it when it was.
bool restoreWindowPlace(QWidget *window, const WindowGeometry &place);

// Centres the window on area (the main window's frame), kept inside the screen that holds area's
// centre; nothing for an empty area.
void centreWindowOn(QWidget *window, const QRect &area);

// Takes the window's frame corner into place; true when it changed.
bool takeWindowPlace(const QWidget *window, WindowPoint &place);
// Takes the frame corner and size (the normal ones while maximised) and the maximised state.
bool takeWindowPlace(const QWidget *window, WindowGeometry &place);

// True when a band of the given height at the top of rect touches one of the screens.
bool windowPlaceVisible(const QRect &rect, int bandHeight);
