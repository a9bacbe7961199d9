#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"

#include "cloudrequester.h"
#include "cloudtestsupport.h"

#include <QtTest>

using namespace CloudTest;

// The queue: at most 10 transfers run, the rest wait in order; one task per key with every
// requester hearing the outcome once; cancels free their slot; a task that ends inside its own
// start leaks nothing; a handler may ask for more transfers; refused parameters.
class CloudFileManagerTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _work;
	Server _server;
	int _serial = 0;

	CloudFileKey holdKey(const QString &name) {
		_server.putFile(name, name.toUtf8());
		return CloudFileKey(name, _server.base() + "/hold/" + name);
	}
	QString target() {
		return _work.filePath(QString("out/%1").arg(++_serial));
	}
	bool download(const CloudFileKey &key, Requester &requester, const QString &path = QString()) {
		return cloudFileManager()->downloadFile(key, path.isEmpty() ? target() : path, requester.handler(), 0, false,
			QString(), 30, 0);
	}

private slots:
	void initTestCase() {
		QVERIFY(_server.start(false));
		// The keys below are addresses on the loopback server: it is the storage host.
		cSetCloudFileStorageHost("127.0.0.1");
		cSetWorkingDir(_work.path() + "/");
		QDir().mkpath(_work.filePath("out"));
		cloudFileManagerInit();
		cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } });
	}

	void cleanupTestCase() {
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
	}

	void cleanup() {
		QVERIFY(waitFor([] { return cloudFileManager()->runningCount() == 0 && cloudFileManager()->pendingCount() == 0; }));
	}

	void tenRunTheRestWait() {
		Requester requesters[12];
		QList<CloudFileKey> keys;
		for (int i = 0; i != 12; ++i) {
			keys << holdKey(QString("q%1").arg(i));
			QVERIFY(download(keys.back(), requesters[i]));
		}
		QCOMPARE(cloudFileManager()->runningCount(), 10);
		QCOMPARE(cloudFileManager()->pendingCount(), 2);
		// One finishes: the oldest waiting one starts in its place.
		_server.release("q0");
		QVERIFY(waitFor([&] { return requesters[0].results.size() == 1; }));
		QCOMPARE(cloudFileManager()->runningCount(), 10);
		QCOMPARE(cloudFileManager()->pendingCount(), 1);
		for (int i = 1; i != 12; ++i) {
			_server.release(QString("q%1").arg(i));
		}
		QVERIFY(waitFor([&] {
			for (const auto &r : requesters) {
				if (r.results.isEmpty()) {
					return false;
				}
			}
			return true;
		}));
		for (int i = 0; i != 12; ++i) {
			QCOMPARE(requesters[i].results.size(), 1);
			QCOMPARE(requesters[i].results[0].result, CloudFileResultSuccess);
			QCOMPARE(requesters[i].results[0].key, keys[i]);
			QCOMPARE(readAll(requesters[i].results[0].path), QString("q%1").arg(i).toUtf8());
		}
	}

	void sameKeyIsOneTransferHeardByAll() {
		Requester first, second;
		const auto key = holdKey("dup");
		QVERIFY(download(key, first));
		QVERIFY(download(key, second));
		QCOMPARE(cloudFileManager()->runningCount(), 1);
		_server.release("dup");
		QVERIFY(waitFor([&] { return !first.results.isEmpty() && !second.results.isEmpty(); }));
		QTest::qWait(50);
		QCOMPARE(first.results.size(), 1);
		QCOMPARE(second.results.size(), 1);
		QCOMPARE(first.results[0].path, second.results[0].path);
		QCOMPARE(_server.requests("/hold/dup").size(), 1);

		// Once it has ended, the same key makes a new transfer.
		Requester third;
		QVERIFY(download(key, third));
		QVERIFY(waitFor([&] { return !third.results.isEmpty(); }));
		QCOMPARE(_server.requests("/hold/dup").size(), 2);
	}

	void oneRequesterGivesUp() {
		Requester leaving, staying;
		const auto key = holdKey("shared");
		const auto handler = leaving.handler();
		QVERIFY(cloudFileManager()->downloadFile(key, target(), handler, 0, false, QString(), 30, 0));
		QVERIFY(download(key, staying));
		QVERIFY(cloudFileManager()->cancel(key, handler));
		QVERIFY(!cloudFileManager()->cancel(key, handler));
		QVERIFY(cloudFileManager()->hasTask(key));
		_server.release("shared");
		QVERIFY(waitFor([&] { return !staying.results.isEmpty(); }));
		QTest::qWait(50);
		QCOMPARE(staying.results[0].result, CloudFileResultSuccess);
		QVERIFY(leaving.results.isEmpty());
	}

	void cancelsFreeSlotsAndQueuePlaces() {
		Requester requesters[13];
		QList<CloudFileKey> keys;
		for (int i = 0; i != 13; ++i) {
			keys << holdKey(QString("c%1").arg(i));
			QVERIFY(download(keys.back(), requesters[i]));
		}
		QCOMPARE(cloudFileManager()->pendingCount(), 3);
		// A waiting one leaves the queue at once; a running one makes room for the next in line.
		QVERIFY(cloudFileManager()->cancel(keys[10]));
		QCOMPARE(cloudFileManager()->pendingCount(), 2);
		QVERIFY(cloudFileManager()->cancel(keys[0]));
		QCOMPARE(cloudFileManager()->runningCount(), 10);
		QCOMPARE(cloudFileManager()->pendingCount(), 1);
		QVERIFY(!cloudFileManager()->cancel(keys[0]));
		QVERIFY(!cloudFileManager()->cancel(CloudFileKey("no", "such")));
		for (int i = 0; i != 13; ++i) {
			_server.release(QString("c%1").arg(i));
		}
		QVERIFY(waitFor([&] { return !requesters[11].results.isEmpty() && !requesters[12].results.isEmpty(); }));
		QTest::qWait(100);
		QVERIFY(requesters[0].results.isEmpty());
		QVERIFY(requesters[10].results.isEmpty());
		for (int i = 1; i != 13; ++i) {
			if (i != 10) {
				QCOMPARE(requesters[i].results.size(), 1);
				QCOMPARE(requesters[i].results[0].result, CloudFileResultSuccess);
			}
		}
	}

	void endingInsideStartLeaksNoSlot() {
		// "cache" is a file: no temporary file can be opened, every download ends inside its start.
		QDir(_work.filePath("cache")).removeRecursively();
		QVERIFY(writeAll(_work.filePath("cache"), "in the way"));
		Requester failing;
		for (int i = 0; i != 12; ++i) {
			QVERIFY(cloudFileManager()->downloadFile(CloudFileKey(QString("f%1").arg(i), _server.base() + "/files/x"),
				target(), failing.handler(), 0, false, QString(), 30, 2));
		}
		QCOMPARE(failing.results.size(), 12);
		for (const auto &r : failing.results) {
			QCOMPARE(r.result, CloudFileResultOpenFailed);
		}
		QCOMPARE(cloudFileManager()->runningCount(), 0);
		QVERIFY(QFile::remove(_work.filePath("cache")));

		Requester ok;
		_server.putFile("fine", "fine");
		QVERIFY(download(CloudFileKey("fine", _server.base() + "/files/fine"), ok));
		QVERIFY(waitFor([&] { return !ok.results.isEmpty(); }));
		QCOMPARE(ok.results[0].result, CloudFileResultSuccess);
	}

	void handlerAsksForMore() {
		// A handler that starts the next transfer at once (also under the same key) is served.
		Requester chain;
		const CloudFileKey missing("chain", _server.base() + "/status/404/nothing");
		_server.putFile("next", "next");
		const CloudFileKey next("chain-next", _server.base() + "/files/next");
		chain.then = [&](const Requester::Result &r) {
			if (chain.results.size() == 1) {
				QCOMPARE(r.result, CloudFileResultNotFound);
				cloudFileManager()->downloadFile(missing, target(), chain.handler(), 0, false, QString(), 30, 0);
				cloudFileManager()->downloadFile(next, target(), chain.handler(), 0, false, QString(), 30, 0);
			}
		};
		QVERIFY(download(missing, chain));
		QVERIFY(waitFor([&] { return chain.results.size() == 3; }));
		QTest::qWait(50);
		QCOMPARE(chain.results.size(), 3);
		QCOMPARE(_server.requests("/status/404/nothing").size(), 2);
	}

	void refusedParameters_data() {
		QTest::addColumn<int>("timeout");
		QTest::addColumn<int>("retries");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("0 s, 1 retry") << 0 << 1 << false;
		QTest::newRow("0 s, no retry") << 0 << 0 << true;
		QTest::newRow("1 s, 3 retries") << 1 << 3 << true;
	}
	void refusedParameters() {
		QFETCH(int, timeout);
		QFETCH(int, retries);
		QFETCH(bool, accepted);
		Requester requester;
		auto manager = cloudFileManager();
		const CloudFileKey key(QString("p%1").arg(++_serial), _server.base() + "/files/none");
		QCOMPARE(manager->downloadFile(key, target(), requester.handler(), 0, false, QString(), quint16(timeout), quint16(retries)), accepted);
		const CloudFileKey uploadKey(key.first, "up");
		QCOMPARE(manager->upload(PeerName("u1"), uploadKey, _work.filePath("none"), requester.handler(), false, QString(),
			quint16(timeout), quint16(retries)), accepted);
		QCOMPARE(manager->upload(key.first, "dump", QByteArray("d"), requester.handler(), quint16(timeout), quint16(retries)), accepted);
		manager->cancel(key);
		manager->cancel(uploadKey);
		manager->cancel(CloudFileKey(key.first, "dump"));
	}

	void deinitDropsEverything() {
		Requester requester;
		for (int i = 0; i != 12; ++i) {
			QVERIFY(download(holdKey(QString("d%1").arg(i)), requester));
		}
		cloudFileManagerDeinit();
		QCOMPARE(cloudFileManager()->runningCount(), 0);
		QCOMPARE(cloudFileManager()->pendingCount(), 0);
		QTest::qWait(100);
		QVERIFY(requester.results.isEmpty());
		QVERIFY(QDir(_work.filePath("cache")).entryList({ "*.enr" }, QDir::Files).isEmpty());
		for (int i = 0; i != 12; ++i) {
			_server.release(QString("d%1").arg(i));
		}
		cloudFileManagerInit();
		Requester after;
		_server.putFile("after", "after");
		QVERIFY(download(CloudFileKey("after", _server.base() + "/files/after"), after));
		QVERIFY(waitFor([&] { return !after.results.isEmpty(); }));
		QCOMPARE(after.results[0].result, CloudFileResultSuccess);
	}
};

QTEST_GUILESS_MAIN(CloudFileManagerTest)
#include "tst_cloudfilemanager.moc"
