// Starts the crash guard for the working folder given, as the client's start does, and ends as
// asked: "abort", "segv" or "fatal" (a fatal message of Qt). With "start" after the kind it checks
// the crash counter first, as every start of the client does.
#include "crashReport/pexichatcrash.h"

#include "core/settings.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

int main(int argc, char *argv[]) {
	QCoreApplication app(argc, argv);
	if (argc < 3) {
		return 2;
	}
	cSetWorkingDir(QString::fromLocal8Bit(argv[1]));
	if (argc > 3 && !std::strcmp(argv[3], "start")) {
		PexiChatCrash::checkCrashCounter();
	}
	PexiChatCrash::installCrashHandler();
	if (!std::strcmp(argv[2], "abort")) {
		std::abort();
	} else if (!std::strcmp(argv[2], "fatal")) {
		qFatal("no display for this test");
	}
	// A page that may not be touched: a real fault, not one the sanitizers catch first.
	const auto page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	*static_cast<volatile int *>(page) = 1;
	return 0;
}
