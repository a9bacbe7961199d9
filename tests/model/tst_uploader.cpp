// The file uploader against the loopback storage server of the cloud tests (token back end): one
// and several files per task, ids in flight, unequal lists, refused tokens and clearing.
#include "cloudtestsupport.h"

#include "model/fileuploader.h"

#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/settings.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace CloudTest;

namespace {

struct Done {
	bool ok = false;
	QStringList ids;
	QMap<QString, QString> fids;
	QMap<QString, qint64> sizes;
	qint64 elapsed = 0;
};

struct OneDone {
	bool ok = false;
	QString id;
	QString fid;
	qint64 size = 0;
};

} // namespace

class UploaderTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _work;
	TestSupport::TempDir _sources;
	Server _storage;
	FakeSession _cloudSession;
	std::unique_ptr<FileUploader> _uploader;
	int _serial = 0;

	QString source(qint64 size) {
		const auto path = _sources.filePath(QStringLiteral("source-%1").arg(++_serial));
		return writePattern(path, size, quint32(_serial)) ? path : QString();
	}

	QString uniqueId(const QString &base) {
		return QStringLiteral("%1-%2").arg(base).arg(++_serial);
	}

	void settle() {
		QVERIFY(waitFor([] { return cloudFileManager()->runningCount() == 0; }));
		QTest::qWait(400);
	}

private slots:
	void initTestCase() {
		QVERIFY(_storage.start(false));
		_cloudSession.install();
		cSetWorkingDir(_work.path() + "/");
		QVERIFY(QDir().mkpath(_work.filePath("cache")));
		cloudFileManagerInit();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" },
			{ "upload_url", _storage.base() + "/upload" }, { "file_bucket_name", "bucket-u" },
			{ "download_url_prefix", _storage.base() + "/files/" } }));
		_uploader = std::make_unique<FileUploader>();
	}

	void cleanupTestCase() {
		_uploader.reset();
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		FakeSession::uninstall();
	}

	void init() {
		_cloudSession.tokenAnswer = FakeSession::Answer::Token;
		_storage.clearRequests();
	}

	// One document: progress reaches the full size before the one success, which names the file's
	// stored key; the storage keeps the same bytes. A second request for the id in flight starts
	// no second transfer and never calls back.
	void oneDocument() {
		const auto path = source(70001);
		const auto id = uniqueId("doc");
		QList<OneDone> done, second;
		QList<quint64> progress;
		_uploader->uploadDocument("u200", id, id + "-key", path, false, QString(),
			[&](bool ok, QString i, QString fid, qint64 size) { done.push_back({ ok, i, fid, size }); },
			[&](QString, quint64 bytes) { progress.push_back(bytes); });
		_uploader->uploadDocument("u200", id, id + "-other", path, false, QString(),
			[&](bool ok, QString i, QString fid, qint64 size) { second.push_back({ ok, i, fid, size }); }, {});
		QVERIFY(waitFor([&] { return !done.isEmpty(); }));
		settle();
		QCOMPARE(done.size(), 1);
		QVERIFY(done[0].ok);
		QCOMPARE(done[0].id, id);
		QVERIFY(!done[0].fid.isEmpty());
		QCOMPARE(done[0].size, qint64(70001));
		QVERIFY(!progress.isEmpty());
		QCOMPARE(progress.last(), quint64(70001));
		QVERIFY(second.isEmpty());
		QCOMPARE(_storage.requests("/upload").size(), 1);
		QVERIFY(sameFiles(_storage.storePath(id + "-key"), path));
		QVERIFY(!_uploader->isUploading(id));
	}

	// A picture with its preview: one success 300 ms after the later of the two results, with
	// both stored keys and sizes.
	void pictureWithPreview() {
		const auto full = source(50000), thumb = source(4000);
		const auto id = uniqueId("photo");
		QList<Done> done;
		QElapsedTimer timer;
		timer.start();
		_uploader->uploadImages("u200", { id, id + "thumb" }, { id + "-k", id + "-tk" }, { full, thumb }, false,
			QString(), [&](bool ok, QStringList ids, QMap<QString, QString> fids, QMap<QString, qint64> sizes) {
				done.push_back({ ok, ids, fids, sizes, timer.elapsed() });
			}, {});
		QVERIFY(waitFor([&] { return !done.isEmpty(); }));
		settle();
		QCOMPARE(done.size(), 1);
		QVERIFY(done[0].ok);
		QCOMPARE(done[0].ids, QStringList({ id, id + "thumb" }));
		QVERIFY(!done[0].fids.value(id).isEmpty() && !done[0].fids.value(id + "thumb").isEmpty());
		QCOMPARE(done[0].sizes.value(id), qint64(50000));
		QCOMPARE(done[0].sizes.value(id + "thumb"), qint64(4000));
		QVERIFY(done[0].elapsed >= 300);
		QVERIFY(sameFiles(_storage.storePath(id + "-k"), full));
		QVERIFY(sameFiles(_storage.storePath(id + "-tk"), thumb));
	}

	// Requests that are refused before any transfer: unequal lists, no ids, and ids all in flight.
	// A file whose id is in flight already is not sent a second time.
	void refusedRequests() {
		int calls = 0;
		const auto callback = [&](bool, QStringList, QMap<QString, QString>, QMap<QString, qint64>) { ++calls; };
		const auto path = source(100);
		_uploader->uploadImages("u200", { "a", "b" }, { "ka", "kb" }, { path }, false, QString(), callback, {});
		_uploader->uploadImages("u200", {}, {}, {}, false, QString(), callback, {});
		_cloudSession.tokenAnswer = FakeSession::Answer::Never;
		const auto held = uniqueId("held");
		_uploader->uploadDocument("u200", held, held, path, false, QString(), {}, {});
		QVERIFY(_uploader->isUploading(held));
		_uploader->uploadImages("u200", { held }, { held }, { path }, false, QString(), callback, {});
		const auto tokens = _cloudSession.tokenRequests;
		const auto fresh = uniqueId("fresh");
		_uploader->uploadImages("u200", { fresh, held }, { fresh, held + "-again" }, { path, path }, false, QString(),
			callback, {});
		QTest::qWait(200);
		// Only the fresh file asked for a token.
		QCOMPARE(_cloudSession.tokenRequests, tokens + 1);
		QCOMPARE(calls, 0);
		QVERIFY(cloudFileManager()->cancel(CloudFileKey(held, held)));
		QVERIFY(cloudFileManager()->cancel(CloudFileKey(fresh, fresh)));
		_uploader->clear();
		_cloudSession.tokenAnswer = FakeSession::Answer::Token;
		settle();
	}

	// A refused upload token fails the task once, also when both of its files fail.
	void refusedToken() {
		_cloudSession.tokenAnswer = FakeSession::Answer::Refuse;
		const auto id = uniqueId("refused");
		QList<Done> done;
		_uploader->uploadImages("u200", { id, id + "thumb" }, { id, id + "t" }, { source(10), source(10) }, false,
			QString(), [&](bool ok, QStringList ids, QMap<QString, QString> fids, QMap<QString, qint64> sizes) {
				done.push_back({ ok, ids, fids, sizes, 0 });
			}, {});
		QVERIFY(waitFor([&] { return !done.isEmpty(); }));
		settle();
		QCOMPARE(done.size(), 1);
		QVERIFY(!done[0].ok);
		QCOMPARE(done[0].fids.value(id), QString());
		QVERIFY(_storage.requests("/upload").isEmpty());
		QVERIFY(!_uploader->isUploading(id) && !_uploader->isUploading(id + "thumb"));
	}

	// Tasks dropped by clear never call back, also when their transfer ends later.
	void clearedTaskIsSilent() {
		const auto id = uniqueId("cleared");
		int calls = 0;
		_uploader->uploadDocument("u200", id, id, source(2000), false, QString(),
			[&](bool, QString, QString, qint64) { ++calls; }, {});
		_uploader->clear();
		settle();
		QCOMPARE(calls, 0);
	}
};

QTEST_MAIN(UploaderTest)
#include "tst_uploader.moc"
