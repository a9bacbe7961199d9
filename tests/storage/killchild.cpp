// Writes a framed file and changes a chain of records in the key-value database in an endless
// loop, printing the number of each step once both are done. The kill test ends it with SIGKILL.
//
// Chain: "chain:first" and "chain:last" name the ends; "message:<id>:prev" and "message:<id>:next"
// link the records; "chain:step" is the last step. Every step adds records at the end and removes
// some from the start, all in one batch, so a kill can land in the middle of the changes.
// With "records N" it writes numbered records only, one write each (KillChain::recordKey).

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
	// With "records N": records of a kilobyte, one write each, named N and a count; the count of
	// each is printed once its write returned. Several write tables fill and are switched.
	if (argc > 3 && QByteArray(argv[2]) == "records") {
		const QByteArray value(1024, 'r');
		for (quint32 i = 0;; ++i) {
			if (!DB::putMessageValue(KillChain::recordKey(argv[3], i), value + QByteArray::number(i))) {
				return 6;
			}
			printf("%u\n", i);
			fflush(stdout);
		}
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
