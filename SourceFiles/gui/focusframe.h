#pragma once

// Where the keyboard focus went: a frame around the widget that Tab, Backtab or a shortcut gave it,
// drawn over its window, unless the widget shows its focus itself (a text field, with its caret and
// its active border) or draws into a native window of its own (a video picture). Focus moved by a
// click or by the program takes the frame away.

class QWidget;

namespace FocusFrame {

// Follows the application's focus changes from now on; safe to call again.
void install();
// The widget framed now, null when none is.
QWidget *framed();
// The frame itself while one is shown.
QWidget *frame();

} // namespace FocusFrame
