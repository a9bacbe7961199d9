#include "dbupgrade.h"
#include "localdb.h"
#include "storagetestutil.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Local;

namespace {

const QString kAccount = QStringLiteral("damaged@example.test");

enum class Damage { CutTable, FlippedTable, FlippedLog, CutLog };

QString recordKey(bool info, int index) {
	return info ? QStringLiteral("user:u%1:firstSeqNo").arg(1000 + index)
		: QStringLiteral("message:m%1:content").arg(index, 5, 10, QChar('0'));
}

QString recordValue(int index) {
	return QStringLiteral("value %1 ").arg(index) + QString(300, QChar('a' + index % 26));
}

bool put(bool info, int index) {
	DB::Batch batch;
	if (info) {
		DB::putInfoValue(recordKey(true, index), recordValue(index));
	} else {
		DB::putMessageValue(recordKey(false, index), recordValue(index));
	}
	return batch.commit();
}

// Records that read back right; a wrong value counts as a failure of its own.
int readable(bool info, int from, int to, int *wrong) {
	int found = 0;
	for (int i = from; i < to; ++i) {
		const QVariant value = info ? DB::getInfoValue(recordKey(true, i)) : DB::getMessageValue(recordKey(false, i));
		if (!value.isValid()) {
			continue;
		}
		if (value.toString() == recordValue(i)) {
			++found;
		} else {
			++*wrong;
			qWarning("wrong value for %s: %d characters", qPrintable(recordKey(info, i)), value.toString().size());
		}
	}
	return found;
}

QString largestFile(const QString &folder, const QString &pattern) {
	const QFileInfoList files = QDir(folder).entryInfoList({ pattern }, QDir::Files, QDir::Size);
	return files.isEmpty() ? QString() : files.first().filePath();
}

bool damageFile(const QString &path, Damage damage) {
	QFile file(path);
	if (!file.open(QIODevice::ReadWrite)) {
		return false;
	}
	const qint64 size = file.size();
	if (damage == Damage::CutTable) {
		return file.resize(size / 2);
	} else if (damage == Damage::CutLog) {
		// Inside the last record, as a write the power cut off leaves it.
		return file.resize(size - 100);
	}
	// A few bytes in the middle, where records lie (the table's index and footer are at its end).
	const qint64 at = (damage == Damage::FlippedLog) ? size / 2 : size / 3;
	file.seek(at);
	QByteArray bytes = file.read(8);
	for (auto &byte : bytes) {
		byte = char(~byte);
	}
	file.seek(at);
	return file.write(bytes) == bytes.size();
}

} // namespace

Q_DECLARE_METATYPE(Damage)

// A table or log file of a database cut or flipped between two starts: the damage is found (at the
// open, or by the first read that meets it), the database is copied aside and repaired, the
// listener hears of it, no read gives a wrong value, and the database takes writes for good after.
class DamagedTableTest : public QObject {
	Q_OBJECT

private:
	QVector<DB::Problem> _problems;

private slots:
	void initTestCase() {
		DB::setProblemListener([this](DB::Problem problem) { _problems.append(problem); });
	}

	void cleanupTestCase() {
		DB::setProblemListener({});
	}

	void repairedAndWritable_data() {
		QTest::addColumn<bool>("info");
		QTest::addColumn<Damage>("damage");
		QTest::addColumn<int>("records");
		// A start of the client checks the databases (the upgrade step) before it opens them.
		QTest::addColumn<bool>("checkedFirst");
		QTest::newRow("info database, table cut") << true << Damage::CutTable << 77 << false;
		QTest::newRow("info database, table flipped") << true << Damage::FlippedTable << 77 << false;
		QTest::newRow("info database, log flipped") << true << Damage::FlippedLog << 77 << false;
		QTest::newRow("message database, table cut") << false << Damage::CutTable << 69 << false;
		QTest::newRow("message database, table flipped") << false << Damage::FlippedTable << 69 << false;
		QTest::newRow("message database, log flipped") << false << Damage::FlippedLog << 69 << false;
		QTest::newRow("info database, log flipped, as a start") << true << Damage::FlippedLog << 77 << true;
		QTest::newRow("message database, log flipped, as a start") << false << Damage::FlippedLog << 69 << true;
		QTest::newRow("message database, table cut, as a start") << false << Damage::CutTable << 69 << true;
		QTest::newRow("info database, log cut") << true << Damage::CutLog << 77 << false;
		QTest::newRow("message database, log cut") << false << Damage::CutLog << 69 << false;
		QTest::newRow("info database, log cut, as a start") << true << Damage::CutLog << 77 << true;
	}

	void repairedAndWritable() {
		QFETCH(bool, info);
		QFETCH(Damage, damage);
		QFETCH(int, records);
		QFETCH(bool, checkedFirst);
		TestSupport::TempDir dir;
		QVERIFY(dir.isValid());
		StorageTest::useWorkingDir(dir.path());
		_problems.clear();

		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		for (int i = 0; i < records; ++i) {
			QVERIFY(put(info, i));
		}
		DB::closeDB();
		const QString folder = dir.path() + QStringLiteral("/zdata/")
			+ DB::folderName(info ? kAccount : kAccount + QStringLiteral("message"));
		const bool inLog = (damage == Damage::FlippedLog || damage == Damage::CutLog);
		if (!inLog) {
			// Opened again, the log becomes a table.
			QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
			DB::closeDB();
		}
		const QString victim = largestFile(folder, inLog ? "*.log" : "*.ldb");
		QVERIFY2(!victim.isEmpty(), qPrintable(folder));
		QVERIFY(damageFile(victim, damage));

		if (checkedFirst) {
			DB::upgradeDB(kAccount, { { QStringLiteral("headKey"), StorageTest::testKey() } });
		}
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		int wrong = 0;
		const int left = readable(info, 0, records, &wrong);
		const int repairs = int(_problems.count(DB::Problem::Repaired));
		// More writes than one table holds, over a few starts: the tables are compacted together.
		constexpr int kLater = 200;
		int refused = 0;
		for (int round = 0; round < 5; ++round) {
			for (int i = 0; i < kLater / 5; ++i) {
				refused += put(info, records + round * (kLater / 5) + i) ? 0 : 1;
			}
			DB::closeDB();
			QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		}
		const int later = readable(info, records, records + kLater, &wrong);
		const int leftAfter = readable(info, 0, records, &wrong);
		const bool copyKept = !QDir(dir.path() + QStringLiteral("/zdata/"))
			.entryList({ QFileInfo(folder).fileName() + ".damaged-*" }, QDir::Dirs).isEmpty();
		// A repair of the info database says so until its records are fetched again, over starts:
		// the sync versions it kept may claim peers it lost.
		const bool lostSaid = DB::infoRecordsLost();
		DB::infoRecordsFetched();
		DB::closeDB();
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		const bool lostAfter = DB::infoRecordsLost();
		DB::closeDB();
		qInfo("%s: %d of %d left, %d of %d written later stored, %d refused, %d wrong, %d repairs, copy %s",
			QTest::currentDataTag(), left, records, later, kLater, refused, wrong, repairs, copyKept ? "kept" : "none");

		QCOMPARE(wrong, 0);
		QCOMPARE(repairs, 1);
		QVERIFY(copyKept);
		QVERIFY(left < records);
		QCOMPARE(leftAfter, left);
		QCOMPARE(refused, 0);
		QCOMPARE(later, kLater);
		QCOMPARE(int(_problems.count(DB::Problem::WriteFailed) + _problems.count(DB::Problem::DiskFull)), 0);
		QCOMPARE(lostSaid, info);
		QCOMPARE(lostAfter, false);
	}
};

QTEST_GUILESS_MAIN(DamagedTableTest)
#include "tst_damagedtable.moc"
