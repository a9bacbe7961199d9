#pragma once

#include <QtGlobal>

// The time work done in slices may take in one turn of the event loop of the window's thread,
// shared by every kind of it (the stream's received elements, sync replies, request answers,
// received messages): each alone in a budget of its own, they would add up in a turn that runs them
// all. A turn's count starts with the first such work in it and ends when the loop turns after it
// has run its timers (Qt's GLib dispatcher lets two or three turns of posted work go before a timer
// that fired: counted apart, their slices added up).
namespace TurnBudget {

// The window's thread (or no application yet); work elsewhere has no turns to share.
bool onWindowThread();
// Work on the window's thread starts this turn's count, unless other work did.
void start();
// This turn's slice is taken: what is left waits for a later turn. Always true off the window's
// thread, where the caller's own measure decides.
bool over();

// How long a slice takes (15 ms); tests make slices shorter (0: one entry at a time).
qint64 sliceMs();
void setSliceMs(qint64 ms);

} // namespace TurnBudget
