#include "fuzzsupport.h"

#include "core/types.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Fuzz {
namespace {

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message) {
	if (type == QtFatalMsg) {
		fprintf(stderr, "qFatal: %s\n", qPrintable(message));
		abort();
	}
}

// The application object outlives every run; its arguments must too.
int applicationArgc = 1;
char applicationName[] = "fuzz";
char *applicationArgv[] = { applicationName, nullptr };

} // namespace

void startCore(int *, char ***) {
	qInstallMessageHandler(quiet);
	static InitOpenSSL openssl;
	static QCoreApplication application(applicationArgc, applicationArgv);
}

void startGui(int *, char ***) {
	qInstallMessageHandler(quiet);
	qputenv("QT_QPA_PLATFORM", "offscreen");
	static InitOpenSSL openssl;
	static QApplication application(applicationArgc, applicationArgv);
}

QString privateFolder() {
	// In memory when the system offers it: some targets write and sync a file per input.
	static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
		? QStringLiteral("/dev/shm") : QDir::tempPath();
	static QTemporaryDir folder(base + QStringLiteral("/pexi-fuzz-XXXXXX"));
	return folder.path() + QLatin1Char('/');
}

void fail(const char *what) {
	fprintf(stderr, "==fuzz== invariant broken: %s\n", what);
	abort();
}

} // namespace Fuzz
