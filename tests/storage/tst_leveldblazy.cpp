#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include "slowload.h"

#include <QtTest>

// libleveldb is loaded by the first call into it (the test does not link it either): the calls
// made while another thread loads a library must not wait for that load.
class LevelDbLazyTest : public QObject {
	Q_OBJECT

private slots:
	void firstCallWhileALibraryLoads() {
		QTemporaryDir folder;
		QVERIFY(folder.isValid());
		leveldb::Options options;
		options.create_if_missing = true;
		leveldb::DB *opened = nullptr;
		QVERIFY(leveldb::DB::Open(options, QFile::encodeName(folder.filePath("db")).toStdString(), &opened).ok());
		const std::unique_ptr<leveldb::DB> db(opened);

		const auto mark = folder.filePath(QStringLiteral("loading"));
		auto loader = SlowLoad::start(PEXI_SLOW_LOAD, mark);
		QElapsedTimer call;
		call.start();
		{
			// Functions not called before in this process: the databases' writers call them
			// under the databases' lock.
			leveldb::WriteBatch batch;
			batch.Put("key", "value");
			batch.Delete("key");
			QVERIFY(db->Write(leveldb::WriteOptions(), &batch).ok());
		}
		const auto ms = call.elapsed();
		loader.join();
		QVERIFY2(QFile::exists(mark), "the library's load never started");
		QVERIFY2(ms < 1000, qPrintable(QStringLiteral("waited %1 ms for the other load").arg(ms)));
	}
};

QTEST_GUILESS_MAIN(LevelDbLazyTest)
#include "tst_leveldblazy.moc"
