/*
 * An arrival shows its tip and starts the timer, whose timeouts repeat the stored tip until
 * stop().
 */
#include "requestreminder.h"

#include "window.h"

namespace {

constexpr int kRemindEvery = 60000;

} // namespace

RequestReminder::RequestReminder(TWindow *window)
: _window(window) {
	_timer.setInterval(kRemindEvery);
	QObject::connect(&_timer, &QTimer::timeout, [this] { remind(); });
}

void RequestReminder::arrived(const QString &tip) {
	if (_window) {
		_window->showTrayTips(tip);
	}
	_tip = tip;
	// Calling start() on a running timer would begin the minute anew, so frequent arrivals could
	// keep postponing the repeat.
	if (!_timer.isActive()) {
		_timer.start();
	}
	if (_window) {
		_window->updateCounter();
	}
}

void RequestReminder::stop() {
	_timer.stop();
	if (_window) {
		_window->updateCounter();
	}
}

void RequestReminder::remind() {
	// The tip is empty before the first arrival, but stop() keeps it.
	if (_window && !_tip.isEmpty()) {
		_window->showTrayTips(_tip);
	}
}
