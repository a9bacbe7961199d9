#include "core/turn_budget.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace TurnBudget {
namespace {

std::atomic<qint64> gSliceMs { 15 };

// When sliced work began in the turns under way; invalid until some does.
QElapsedTimer &turnWork() {
	static QElapsedTimer value;
	return value;
}

// Whether the loop ran its timers since the count began. Qt's GLib dispatcher runs timers that
// have fired behind any posted work of the next turn (they wait for an idle turn, or for the posted
// events to have been sent): while a burst keeps posting work, the loop turns two or three times
// before a timer runs, and a budget started afresh each turn let those turns' slices add up (stalls
// of 40-90 ms under a flood into the open chat, measured by a timer). The count goes on over the
// turns until one does; a zero timer started with the count tells when.
bool gTimersRan = false;

QTimer &timersRan() {
	static QPointer<QTimer> value;
	if (!value) {
		value = new QTimer(QCoreApplication::instance());
		value->setSingleShot(true);
		value->setInterval(0);
		QObject::connect(value.data(), &QTimer::timeout, [] { gTimersRan = true; });
	}
	return *value;
}

// Each turn of the loop starts with one of the two signals of its dispatcher.
void watchTurns() {
	static QAbstractEventDispatcher *watched = nullptr;
	const auto dispatcher = QAbstractEventDispatcher::instance();
	if (!dispatcher || dispatcher == watched) {
		return;
	}
	watched = dispatcher;
	const auto ended = [] {
		if (gTimersRan) {
			turnWork().invalidate();
		}
	};
	QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, ended, Qt::DirectConnection);
	QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, ended, Qt::DirectConnection);
}

} // namespace

bool onWindowThread() {
	const auto app = QCoreApplication::instance();
	return !app || QThread::currentThread() == app->thread();
}

void start() {
	if (onWindowThread()) {
		watchTurns();
		if (!turnWork().isValid()) {
			turnWork().start();
			gTimersRan = false;
			if (QCoreApplication::instance()) {
				timersRan().start();
			} else {
				gTimersRan = true; // no loop: the count ends when the work does
			}
		}
	}
}

bool over() {
	return !onWindowThread() || !turnWork().isValid() || turnWork().elapsed() >= gSliceMs.load();
}

qint64 sliceMs() {
	return gSliceMs.load();
}

void setSliceMs(qint64 ms) {
	gSliceMs = qMax<qint64>(0, ms);
}

} // namespace TurnBudget
