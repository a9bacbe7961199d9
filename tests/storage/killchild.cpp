// Writes a framed file and changes a chain of records in the key-value database in an endless
// loop, printing the number of each step once both are done. The kill test ends it with SIGKILL.
//
// Chain: "chain:first" and "chain:last" name the ends; "message:<id>:prev" and "message:<id>:next"
// link the records; "chain:step" is the last step. Every step adds records at the end and removes
// some from the start, all in one batch, so a kill can land in the middle of the changes.

#include "framedtestutil.h"
#include "killchain.h"
#include "localdb.h"

#include <cstdio>

using namespace Local;

int main(int argc, char *argv[]) {
	if (argc < 2) {
		return 2;
	}
	InitOpenSSL openssl;
	StorageTest::useStorageFolders(QString::fromLocal8Bit(argv[1]));
	QDir().mkpath(Local::internal::basePath());
	if (!DB::initDB(KillChain::kAccount, StorageTest::testKey())) {
		return 3;
	}
	LocalAuthKey key;
	deriveLocalKey(QByteArray(), QByteArray(32, 'k'), key);
	const QByteArray filler(256 * 1024, 'f');

	quint32 step = DB::getMessageValue("chain:step").toUInt();
	for (;;) {
		++step;
		{
			EncryptedDescriptor data(8 + filler.size());
			data.stream << step << filler;
			FramedFileWriter file(QStringLiteral("counter"), SafeCopies);
			file.writeEncryptedRecord(data, key);
			if (!file.finish()) {
				return 4;
			}
		}
		if (!KillChain::writeStep(step)) {
			return 5;
		}
		printf("%u\n", step);
		fflush(stdout);
	}
}
