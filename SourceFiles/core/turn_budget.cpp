#include "core/turn_budget.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace TurnBudget {
namespace {

std::atomic<qint64> gSliceMs { 15 };

// When sliced work began in the turn under way; invalid until some does.
QElapsedTimer &turnWork() {
	static QElapsedTimer value;
	return value;
}

// Each turn of the loop starts with one of the two signals of its dispatcher.
void watchTurns() {
	static QAbstractEventDispatcher *watched = nullptr;
	const auto dispatcher = QAbstractEventDispatcher::instance();
	if (!dispatcher || dispatcher == watched) {
		return;
	}
	watched = dispatcher;
	const auto ended = [] { turnWork().invalidate(); };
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
