/*
 * Gathers requests from different threads into one timer on the application's thread, then trims
 * the heap on a pool thread.
 */
#include "core/freed_memory.h"

#include "core/resident_pages.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#include <malloc.h>

namespace FreedMemory {
namespace {

constexpr int kQuietMs = 1000;

std::atomic<int> gGivenBack { 0 };
std::atomic<void (*)()> gBefore { nullptr };

void restartOnApplicationThread() {
	// Touched only on the application's thread, so it needs no lock; the application object owns
	// the timer.
	static QTimer *timer = nullptr;
	if (!timer) {
		timer = new QTimer(QCoreApplication::instance());
		timer->setSingleShot(true);
		timer->setInterval(kQuietMs);
		QObject::connect(timer, &QTimer::timeout, [] {
			QThreadPool::globalInstance()->start([] {
				if (const auto before = gBefore.load()) {
					before();
				}
				ResidentPages::giveBackThisThreadsTop();
				malloc_trim(0);
				++gGivenBack;
			});
		});
	}
	// Starting a running timer restarts its interval: calls at 0 and 600 ms give one timeout, at
	// about 1600 ms.
	timer->start();
}

} // namespace

void giveBackSoon() {
	const auto app = QCoreApplication::instance();
	if (!app) {
		return;
	}
	if (QThread::currentThread() == app->thread()) {
		restartOnApplicationThread();
	} else {
		QMetaObject::invokeMethod(app, [] { restartOnApplicationThread(); }, Qt::QueuedConnection);
	}
}

void setBeforeGivingBack(void (*work)()) {
	gBefore.store(work);
}

int givenBack() {
	return gGivenBack.load();
}

} // namespace FreedMemory
