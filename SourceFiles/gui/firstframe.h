#pragma once

#include <xcb/xcb.h>

#include <vector>

class QColor;
class QWidget;

// The first frame of a window on X: the window's colour with the pictures of a few of its parts,
// painted before it is mapped and handed to the X server as its background. Without it the window
// manager frames an empty (black) client area until the toolkit's paint of the first exposure
// reaches the server.
namespace FirstFrame {

// A connection to the display opened before the toolkit's (the start's check): used for the
// picture and closed once the window has painted itself. Without one, one is opened.
void lendConnection(xcb_connection_t *connection);

// Fills window's background (created, not yet shown) with background and the pictures of the
// painted parts (children of it) at their places; once the window's first exposure is handled the
// background is dropped again, so that later resizes are not filled with the old picture. False
// where nothing was set: not on X, an X window of another size than the window's, a depth other
// than 24 or 32 bits.
bool paintBeforeMap(QWidget *window, const QColor &background, const std::vector<QWidget*> &painted);

// Closes a lent connection nothing used (a start that showed no window).
void releaseConnection();

} // namespace FirstFrame
