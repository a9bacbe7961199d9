#include "core/freed_memory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#include <malloc.h>

namespace FreedMemory {
namespace {

constexpr int kQuietMs = 1000;

std::atomic<int> gGivenBack { 0 };

void restartOnApplicationThread() {
	static QTimer *timer = nullptr;
	if (!timer) {
		timer = new QTimer(QCoreApplication::instance());
		timer->setSingleShot(true);
		timer->setInterval(kQuietMs);
		QObject::connect(timer, &QTimer::timeout, [] {
			QThreadPool::globalInstance()->start([] {
				malloc_trim(0);
				++gGivenBack;
			});
		});
	}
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

int givenBack() {
	return gGivenBack.load();
}

} // namespace FreedMemory
