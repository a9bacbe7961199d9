#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"

#include "cloudrequester.h"
#include "cloudtestsupport.h"

#include "localdb.h"
#include "localstorage.h"
#include "localstorage_p.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using namespace CloudTest;

namespace {

QByteArray pngBytes(const QColor &color) {
	QImage image(4, 3, QImage::Format_ARGB32);
	image.fill(color);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return bytes;
}

QByteArray dbKey() {
	QByteArray key(32, Qt::Uninitialized);
	for (int i = 0; i < 32; ++i) {
		key[i] = char(i * 7 + 3);
	}
	return key;
}

} // namespace

// The four loaders against the loopback server and real local storage: what each does with a
// success, a failure and a cancel, the local cache and file-location records they use and write,
// and the progress they report.
class CloudLoadersTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _work;
	Server _server;
	int _serial = 0;

	QString key(const QString &name) const { return _server.base() + "/files/" + name; }
	QString path(const QString &name) const { return _work->filePath(name); }

private slots:
	void initTestCase() {
		qRegisterMetaType<CloudFileResult>();
		QVERIFY(_server.start(false));
		// The keys below are addresses on the loopback server: it is the storage host.
		cSetCloudFileStorageHost("127.0.0.1");
	}

	void init() {
		_work = std::make_unique<TestSupport::TempDir>();
		cSetWorkingDir(_work->path() + "/");
		Local::internal::resetState();
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(Local::DB::initDB("u100@test", dbKey()));
		cloudFileManagerInit();
		cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } });
	}

	void cleanup() {
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		Local::DB::closeDB();
		Local::finish();
		Local::internal::resetState();
		_work.reset();
	}

	void normalLoader_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<bool>("ok");
		QTest::newRow("stored") << "/files/normal" << true;
		QTest::newRow("missing") << "/status/404/normal" << false;
	}
	void normalLoader() {
		QFETCH(QString, path);
		QFETCH(bool, ok);
		const QByteArray body = pattern(300000, 2);
		_server.putFile("normal", body);
		const QString target = this->path("normal.out");
		NormalCloudFileLoader loader("n1", _server.base() + path, target, body.size());
		QSignalSpy progress(&loader, &NormalCloudFileLoader::progress);
		QSignalSpy failed(&loader, &NormalCloudFileLoader::failed);
		loader.start();
		QVERIFY(waitFor([&] { return loader.finished(); }));
		QCOMPARE(failed.size(), ok ? 0 : 1);
		if (ok) {
			QCOMPARE(readAll(target), body);
			QCOMPARE(loader.ready(), body.size());
			QCOMPARE(loader.total(), body.size());
			QVERIFY(!progress.isEmpty());
			QCOMPARE(Local::readFileLocation("n1").path, target);
		} else {
			QCOMPARE(failed.first().at(1).toBool(), false);
			QCOMPARE(loader.targetPath(), QString());
			QVERIFY(Local::readFileLocation("n1").isEmpty());
		}
	}

	void normalLoaderWithoutTarget() {
		NormalCloudFileLoader loader("n2", key("x"), QString(), 1);
		QSignalSpy failed(&loader, &NormalCloudFileLoader::failed);
		loader.start();
		QCOMPARE(failed.size(), 1);
		QVERIFY(_server.requests("/files/x").isEmpty());
	}

	void cancelReportsProgressNotFailure() {
		_server.putFile("held", "held");
		NormalCloudFileLoader normal("n3", _server.base() + "/hold/held", path("held.out"), 4);
		PexiCloudFileDownloader video("v3", _server.base() + "/hold/held", 4, false, QString(), 2, path("held.video"), true);
		QSignalSpy normalProgress(&normal, &NormalCloudFileLoader::progress);
		QSignalSpy normalFailed(&normal, &NormalCloudFileLoader::failed);
		QSignalSpy videoProgress(&video, &PexiCloudFileDownloader::progress);
		QSignalSpy videoFailed(&video, &PexiCloudFileDownloader::failed);
		normal.start();
		video.start();
		QVERIFY(waitFor([&] { return !_server.requests("/hold/held").isEmpty(); }));
		normal.cancel();
		video.cancel();
		QCOMPARE(normalProgress.size(), 1);
		QCOMPARE(videoProgress.size(), 1);
		QVERIFY(normal.finished() && video.finished());
		QCOMPARE(normal.targetPath(), QString());
		QCOMPARE(video.targetPath(), path("held.video"));
		_server.release("held");
		QTest::qWait(200);
		QVERIFY(normalFailed.isEmpty() && videoFailed.isEmpty());
		QVERIFY(!QFile::exists(path("held.out")) && !QFile::exists(path("held.video")));
	}

	void videoDownloader() {
		const QByteArray body = pattern(100000, 3);
		_server.putFile("video", body);
		PexiCloudFileDownloader loader("v1", key("video"), body.size(), false, QString(), 2, path("video.mp4"), true);
		QSignalSpy failed(&loader, &PexiCloudFileDownloader::failed);
		QSignalSpy repaint(cloudFile::cloudEvents(), &cloudFile::CloudEvents::imageLoaded);
		loader.start();
		QVERIFY(waitFor([&] { return loader.finished(); }));
		QVERIFY(failed.isEmpty());
		QCOMPARE(readAll(path("video.mp4")), body);
		QCOMPARE(loader.ready(), body.size());
		QCOMPARE(repaint.size(), 1);
		QCOMPARE(Local::readFileLocation("v1").path, path("video.mp4"));
	}

	void downloaderFailsBeforeAnyByte() {
		PexiCloudFileDownloader loader("v2", _server.base() + "/status/404/v", 10, false, QString(), 2, path("v2"), true);
		QSignalSpy failed(&loader, &PexiCloudFileDownloader::failed);
		loader.start();
		QVERIFY(waitFor([&] { return loader.finished(); }));
		QCOMPARE(failed.size(), 1);
		QCOMPARE(failed.first().at(1).toBool(), false);
		QCOMPARE(failed.first().at(2).value<CloudFileResult>(), CloudFileResultNotFound);
		QCOMPARE(loader.targetPath(), QString());
	}

	void pictureComesFromTheCacheTheSecondTime() {
		const QByteArray png = pngBytes(Qt::green);
		_server.putFile("pic", png);
		{
			PexiCloudFileDownloader first("p1", key("pic"), png.size(), false, QString(), 0, path("pic1.png"), true);
			first.start();
			QVERIFY(waitFor([&] { return first.finished(); }));
			QCOMPARE(first.data(), png);
			QCOMPARE(readAll(path("pic1.png")), png);
		}
		_server.clearRequests();
		PexiCloudFileDownloader second("p1", key("pic"), png.size(), false, QString(), 0, path("pic2.png"), true);
		second.start();
		QCOMPARE(second.localStatus(), int(PexiCloudFileDownloader::LocalLoading));
		QVERIFY(waitFor([&] { return second.finished(); }));
		QCOMPARE(second.localStatus(), int(PexiCloudFileDownloader::LocalLoaded));
		QCOMPARE(second.data(), png);
		QCOMPARE(second.pixmap().size(), QSize(4, 3));
		QCOMPARE(readAll(path("pic2.png")), png);
		QVERIFY(_server.requests().isEmpty());
	}

	void imageLoader() {
		const QByteArray png = pngBytes(Qt::blue);
		_server.putFile("img", png);
		QString cached;
		{
			CloudImageLoader loader("i1", key("img"), png.size(), false, QString());
			loader.load();
			QVERIFY(waitFor([&] { return loader.loaded(); }));
			QCOMPARE(loader.data(), png);
			QCOMPARE(loader.pixmap().size(), QSize(4, 3));
			QCOMPARE(loader.format(), QByteArray("png"));
			cached = Local::readFileLocation("i1:" + key("img")).path;
			QVERIFY(cached.startsWith(Local::userBasePath()));
			QCOMPARE(readAll(cached), png);
		}
		// The location record is used while its file is there; its picture is decoded on a pool
		// thread, as a download's.
		_server.clearRequests();
		{
			CloudImageLoader loader("i1", key("img"), png.size(), false, QString());
			loader.load();
			QCOMPARE(loader.data(), png);
			QVERIFY(waitFor([&] { return loader.loaded(); }));
			QCOMPARE(loader.pixmap().size(), QSize(4, 3));
			QVERIFY(_server.requests().isEmpty());
		}
		// A record whose file is gone is dropped and the picture fetched again.
		QVERIFY(QFile::remove(cached));
		CloudImageLoader loader("i1", key("img"), png.size(), false, QString());
		loader.load();
		QVERIFY(waitFor([&] { return loader.loaded(); }));
		QCOMPARE(loader.data(), png);
		QCOMPARE(_server.requests("/files/img").size(), 1);
	}

	void imageLoaderFailure() {
		CloudImageLoader loader("i2", _server.base() + "/status/404/i", 10, false, QString());
		loader.load();
		QVERIFY(waitFor([&] { return loader.loaded(); }));
		QVERIFY(loader.data().isEmpty());
		QVERIFY(loader.pixmap().isNull());
	}

	void twoLoadersOfOnePicture() {
		// Both hear the one download's outcome.
		const QByteArray png = pngBytes(Qt::red);
		_server.putFile("shared", png);
		CloudImageLoader a("s1", _server.base() + "/hold/shared", png.size(), false, QString());
		CloudImageLoader b("s1", _server.base() + "/hold/shared", png.size(), false, QString());
		a.load();
		b.load();
		_server.release("shared");
		QVERIFY(waitFor([&] { return a.loaded() && b.loaded(); }));
		QCOMPARE(a.data(), png);
		QCOMPARE(b.data(), png);
		QCOMPARE(_server.requests("/hold/shared").size(), 1);
	}

	void audioLoader() {
		const QByteArray body = pattern(200000, 6);
		_server.putFile("voice", body);
		_server.putFile("other", pattern(400000, 7));
		AudioFileDownloder loader("a1", key("voice"), path("voice.amr"), false, QString(), quint64(body.size()));
		// Another download that shares the audio id is not reported as this one's.
		Requester other;
		QSignalSpy progress(&loader, &AudioFileDownloder::audioDownloadProgress);
		QSignalSpy succeeded(&loader, &AudioFileDownloder::audioDownloadSucceed);
		QSignalSpy failed(&loader, &AudioFileDownloder::audioDownloadFailed);
		loader.download();
		QVERIFY(cloudFileManager()->downloadFile(CloudFileKey("a1", key("other")), path("other.amr"), other.handler(), 0, false,
			QString(), 30, 0));
		QVERIFY(waitFor([&] { return !succeeded.isEmpty() && !other.results.isEmpty(); }));
		QCOMPARE(succeeded.first().first().toString(), QString("a1"));
		QVERIFY(failed.isEmpty());
		QCOMPARE(readAll(path("voice.amr")), body);
		QVERIFY(!progress.isEmpty());
		for (const auto &args : progress) {
			QCOMPARE(args.at(2).toULongLong(), qulonglong(body.size()));
			QVERIFY(args.at(1).toULongLong() <= qulonglong(body.size()));
		}
		QCOMPARE(progress.last().at(1).toULongLong(), qulonglong(body.size()));

		AudioFileDownloder missing("a2", _server.base() + "/status/404/a", path("a2.amr"), false, QString(), 5);
		QSignalSpy missingFailed(&missing, &AudioFileDownloder::audioDownloadFailed);
		missing.download();
		QVERIFY(waitFor([&] { return !missingFailed.isEmpty(); }));
	}

	void uniqueNames() {
		const QString folder = path("names");
		QCOMPARE(cloudFile::uniqueFileName(folder, "a"), QString("a"));
		QDir().mkpath(folder);
		QCOMPARE(cloudFile::uniqueFileName(folder, "a"), QString("a"));
		writeAll(folder + "/a", "1");
		writeAll(folder + "/a (2)", "1");
		QCOMPARE(cloudFile::uniqueFileName(folder, "a"), QString("a (3)"));
	}
};

QTEST_MAIN(CloudLoadersTest)
#include "tst_cloudloaders.moc"
