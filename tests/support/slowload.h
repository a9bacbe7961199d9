#pragma once

// A library whose load holds the loader for two seconds (tests/core/tst_slowload_fixture.cpp), loaded
// on a thread of its own. Returns once its constructor runs (it creates mark), so that the loader's
// lock is held; the caller joins the thread.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <dlfcn.h>

#include <thread>

namespace SlowLoad {

inline std::thread start(const char *library, const QString &mark) {
	qputenv("PEXI_SLOW_LOAD_MARK", QFile::encodeName(mark));
	std::thread loader([library] { dlopen(library, RTLD_NOW | RTLD_LOCAL); });
	QElapsedTimer waited;
	waited.start();
	while (!QFile::exists(mark) && waited.elapsed() < 10000) {
		QThread::msleep(5);
	}
	return loader;
}

} // namespace SlowLoad
