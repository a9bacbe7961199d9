// Installs the crash handler for the working folder given and crashes as asked: "abort" or "segv".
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
	PexiChatCrash::installCrashHandler();
	if (!std::strcmp(argv[2], "abort")) {
		std::abort();
	}
	// A page that may not be touched: a real fault, not one the sanitizers catch first.
	const auto page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	*static_cast<volatile int *>(page) = 1;
	return 0;
}
