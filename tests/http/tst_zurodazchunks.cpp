#include "http/zurodazchunks.h"

#include "cloudtestsupport.h"

#include <QtTest>

using namespace cloudFile;

// The plan of a chunked upload: byte ranges over the file, the refusal of ids that do not cover
// it, the exact manifest text and the per-task store.
class ZurodazChunksTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;

	QString fileOf(qint64 size) {
		const QString path = _dir.filePath(QString("f%1").arg(size));
		if (!QFile::exists(path)) {
			QFile file(path);
			file.open(QIODevice::WriteOnly);
			file.resize(size);
		}
		return path;
	}

private slots:
	void ranges_data() {
		QTest::addColumn<qint64>("fileSize");
		QTest::addColumn<quint64>("chunkSize");
		QTest::addColumn<int>("ids");
		QTest::addColumn<QList<qint64>>("sizes"); // empty: refused

		QTest::newRow("three, remainder") << qint64(10000000) << quint64(4194304) << 3
			<< QList<qint64>{ 4194304, 4194304, 1611392 };
		QTest::newRow("exact multiple") << qint64(12) << quint64(4) << 3 << QList<qint64>{ 4, 4, 4 };
		QTest::newRow("one byte") << qint64(1) << quint64(4) << 1 << QList<qint64>{ 1 };
		QTest::newRow("one chunk") << qint64(4) << quint64(4) << 1 << QList<qint64>{ 4 };
		QTest::newRow("too few ids") << qint64(10000000) << quint64(4194304) << 2 << QList<qint64>();
		QTest::newRow("too many ids") << qint64(12) << quint64(4) << 4 << QList<qint64>();
		QTest::newRow("chunk size 0") << qint64(12) << quint64(0) << 1 << QList<qint64>();
		QTest::newRow("empty file, one id") << qint64(0) << quint64(4) << 1 << QList<qint64>();
		// Offsets past 4 GiB stay exact (the file is sparse).
		QTest::newRow("past 4 GiB") << qint64(5) * 1024 * 1024 * 1024 << quint64(2) * 1024 * 1024 * 1024 << 3
			<< QList<qint64>{ qint64(2) << 30, qint64(2) << 30, qint64(1) << 30 };
	}
	void ranges() {
		QFETCH(qint64, fileSize);
		QFETCH(quint64, chunkSize);
		QFETCH(int, ids);
		QFETCH(QList<qint64>, sizes);
		QStringList list;
		for (int i = 0; i < ids; ++i) {
			list << QString("%1,0a%2").arg(i + 3).arg(i);
		}
		const auto plan = ZurodazChunksManager::createChunks("report.pdf", fileOf(fileSize), "192.0.2.3:8080", "9,ff",
			chunkSize, list);
		if (sizes.isEmpty()) {
			QVERIFY(!plan);
			return;
		}
		QVERIFY(plan);
		QCOMPARE(plan->fileSize, fileSize);
		QCOMPARE(plan->chunks.size(), sizes.size());
		qint64 offset = 0;
		for (int i = 0; i < sizes.size(); ++i) {
			const auto &chunk = plan->chunks.at(i);
			QCOMPARE(chunk->fid, list.at(i));
			QCOMPARE(chunk->offset, offset);
			QCOMPARE(chunk->size, sizes.at(i));
			QCOMPARE(chunk->state, int(ZurodazChunkInfo::Waiting));
			offset += chunk->size;
		}
		QCOMPARE(offset, fileSize);
	}

	void manifestText() {
		const auto plan = ZurodazChunksManager::createChunks("report \"q\".pdf", fileOf(10000000), "u", "9,ff", 5000000,
			{ "5,0a1b", "6,0c2d" });
		QVERIFY(plan);
		plan->chunks[1]->state = ZurodazChunkInfo::Failed; // states are not part of the manifest
		QCOMPARE(ZurodazChunksManager::manifest(plan),
			QByteArray("{\"chunks\":[{\"fid\":\"5,0a1b\",\"offset\":0,\"size\":5000000},"
				"{\"fid\":\"6,0c2d\",\"offset\":5000000,\"size\":5000000}],"
				"\"mime\":\"application/json\",\"name\":\"report \\\"q\\\".pdf\",\"size\":10000000}"));
		QCOMPARE(ZurodazChunksManager::manifest(nullptr), QByteArray());

		const auto empty = ZurodazChunksManager::createChunks("e", fileOf(0), "u", "1,1", 4, {});
		QVERIFY(empty);
		QCOMPARE(ZurodazChunksManager::manifest(empty),
			QByteArray("{\"chunks\":[],\"mime\":\"application/json\",\"name\":\"e\",\"size\":0}"));
		QCOMPARE(ZurodazChunksManager::describe(plan),
			QString("fileName:report \"q\".pdf, fileSize:10000000, fid:9,ff, chunkSize:5000000, uploadUrl:u, chunks:"
				"[{\"fid\":\"5,0a1b\",\"offset\":0,\"size\":5000000},{\"fid\":\"6,0c2d\",\"offset\":5000000,\"size\":5000000}]"));
	}

	void noPlanForMissingOrFolder() {
		QVERIFY(!ZurodazChunksManager::createChunks("x", _dir.filePath("missing"), "u", "f", 4, { "a" }));
		QVERIFY(!ZurodazChunksManager::createChunks("x", _dir.path(), "u", "f", 4, { "a" }));
	}

	void store() {
		auto store = ZurodazChunksManager::instance();
		QCOMPARE(store, ZurodazChunksManager::instance());
		QVERIFY(!store->takeChunks(901));
		auto first = QSharedPointer<ZurodazChunks>::create();
		auto second = QSharedPointer<ZurodazChunks>::create();
		store->setChunks(901, first);
		QCOMPARE(store->chunks(901), first);
		store->setChunks(901, second);
		QCOMPARE(store->chunks(901), second);
		QCOMPARE(store->takeChunks(901), second);
		QVERIFY(!store->chunks(901));
	}
};

QTEST_GUILESS_MAIN(ZurodazChunksTest)
#include "tst_zurodazchunks.moc"
