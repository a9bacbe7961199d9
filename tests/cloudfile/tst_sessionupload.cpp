// Uploads as the program makes them: the cloud file manager asks the signed-in session manager for
// the upload token, the session manager gets it from the loopback test chat server, and the file
// goes to the loopback storage server with it. The stored bytes equal the source; a refused token
// fails the upload without sending a byte.

#include "chatserver.h"
#include "cloudrequester.h"
#include "cloudtestsupport.h"

#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "cloudfile/sessiontokens.h"

#include <QtTest>

using namespace CloudTest;

class SessionUploadTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _sources;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_chat = _session.server();
	Server _storage;
	int _serial = 0;

	QJsonObject chatRequest(const QString &path) {
		const auto recorded = _chat.requests(path);
		return recorded.size() == 1 ? recorded.first().toObject() : QJsonObject();
	}

	// Points the program at the storage server through the given back end.
	bool useBackEnd(const QString &backEnd) {
		return backEnd == QLatin1String("qiniu")
			? cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" }, { "upload_url", _storage.base() + "/upload" },
				{ "file_bucket_name", "bucket-e2e" }, { "download_url_prefix", _storage.base() + "/files/" } })
			: cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } });
	}

	// Uploads a new source file of the size to the peer and returns what the requester heard.
	QList<Requester::Result> uploadOnce(const QString &peer, qint64 size, QString *source, QString *storageKey) {
		const auto serial = ++_serial;
		*source = _sources.filePath(QStringLiteral("source-%1").arg(serial));
		*storageKey = QStringLiteral("docs/e2e-%1.bin").arg(serial);
		Requester requester;
		if (writePattern(*source, size, quint32(serial))
			&& cloudFileManager()->upload(peer, CloudFileKey(QStringLiteral("up-%1").arg(serial), *storageKey), *source,
				requester.handler(), false, QString(), 30, 0)) {
			waitFor([&] { return !requester.results.isEmpty(); }, 60000);
			// A second outcome would follow at once.
			QTest::qWait(20);
		}
		return requester.results;
	}

private slots:
	void initTestCase() {
		QVERIFY(_sources.isValid());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		QVERIFY(_storage.start(false));
		cloudFileManagerInit();
		cloudFile::installSessionHost(Xmpp::xmppManager());
	}

	void cleanupTestCase() {
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		_session.end();
	}

	void upload_data() {
		QTest::addColumn<QString>("backEnd");
		QTest::addColumn<qint64>("size");
		QTest::addColumn<qint64>("chunkSize"); // chunked back end; 0: one request
		QTest::addColumn<QString>("peer");
		QTest::newRow("token back end") << "qiniu" << qint64(300001) << qint64(0) << "u1002";
		QTest::newRow("chunked back end, chunks") << "seaweedfs" << qint64(1024 * 1024 + 3) << qint64(256 * 1024) << "u1001_1";
		QTest::newRow("chunked back end, one request") << "seaweedfs" << qint64(70000) << qint64(0) << "u1002";
	}

	void upload() {
		QFETCH(QString, backEnd);
		QFETCH(qint64, size);
		QFETCH(qint64, chunkSize);
		QFETCH(QString, peer);
		const auto token = QStringLiteral("e2e-token-%1").arg(_serial + 1);
		const auto fid = QStringLiteral("9,e2e%1").arg(_serial + 1);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_chat.clearRecords();
		_storage.clearRequests();
		QVERIFY(useBackEnd(backEnd));
		if (backEnd == QLatin1String("qiniu")) {
			_chat.control({ { "action", "uploadtokens" }, { "token", token } });
		} else {
			QJsonObject answer{ { "action", "uploadtokens" }, { "publicUrl", _storage.base() }, { "fid", fid } };
			if (chunkSize) {
				answer.insert("chunksize", chunkSize);
			}
			_chat.control(answer);
		}
		QString path, storageKey;
		const auto results = uploadOnce(peer, size, &path, &storageKey);
		_chat.control({ { "action", "uploadtokens" } });
		QCOMPARE(results.size(), 1);
		QCOMPARE(results.first().result, CloudFileResultSuccess);

		if (backEnd == QLatin1String("qiniu")) {
			QVERIFY(sameFiles(_storage.storePath(storageKey), path));
			const auto posts = _storage.requests("/upload");
			QCOMPARE(posts.size(), 1);
			QCOMPARE(posts.first()["token"].toString(), token);
			const auto asked = chatRequest(QStringLiteral("/protocol/xmpp/iq/uploadtoken")).value("payload").toObject();
			QCOMPARE(asked.value("receiver").toString(), peer);
			QCOMPARE(asked.value("size").toString(), QString::number(size));
			QVERIFY(asked.value("policy").toString().contains("\"bucket-e2e\""));
		} else {
			QCOMPARE(results.first().fileId, fid);
			QVERIFY(sameFiles(_storage.storePath(fid), path));
			const int chunks = chunkSize ? int((size + chunkSize - 1) / chunkSize) : 0;
			QCOMPARE(_storage.requests("/9,e2e").size(), chunks + 1);
			const auto asked = chatRequest(QStringLiteral("/protocol/xmpp/iq/seaweedfschunksuploadtoken")).value("payload").toObject();
			QCOMPARE(asked.value("sessionId").toString(), "u1001_" + peer);
			QCOMPARE(asked.value("size").toString(), QString::number(size));
		}
	}

	void refusedToken_data() {
		QTest::addColumn<QString>("backEnd");
		QTest::addColumn<QString>("path");
		QTest::newRow("token back end") << "qiniu" << "/protocol/xmpp/iq/uploadtoken";
		QTest::newRow("chunked back end") << "seaweedfs" << "/protocol/xmpp/iq/seaweedfschunksuploadtoken";
	}

	// The server's "cloud disk full" reaches the transfer: the upload fails once, the application
	// hears it, and nothing reaches the storage.
	void refusedToken() {
		QFETCH(QString, backEnd);
		QFETCH(QString, path);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_chat.clearRecords();
		_storage.clearRequests();
		QVERIFY(useBackEnd(backEnd));
		_chat.setMode(path, QStringLiteral("refuse"), 10103, QStringLiteral("disk full"));
		QSignalSpy full(cloudFile::cloudEvents(), &cloudFile::CloudEvents::zurodazCloudDiskFull);
		QString source, storageKey;
		const auto results = uploadOnce(QStringLiteral("u1002"), 5000, &source, &storageKey);
		_chat.setMode(path, QStringLiteral("ok"));
		QCOMPARE(results.size(), 1);
		QCOMPARE(results.first().result, CloudFileResultUploadFailed);
		QCOMPARE(full.count(), 1);
		QCOMPARE(_chat.requests(path).size(), 1);
		QVERIFY(_storage.requests().isEmpty());
	}

	// Without a session every token request is refused at once, and the upload fails at once.
	void noSession() {
		cloudFile::installSessionHost(nullptr);
		QVERIFY(useBackEnd(QStringLiteral("seaweedfs")));
		QString outcome;
		auto &host = cloudFile::sessionHost();
		QVERIFY(!host.requestUploadToken(QStringLiteral("u1002"), QStringLiteral("{}"), 1,
			[&](bool ok, QString token, int code, QString info) {
				outcome = QStringList{ ok ? "true" : "false", token, QString::number(code), info }.join('|');
			}));
		QCOMPARE(outcome, QStringLiteral("false||-1|"));
		QVERIFY(host.requestZurodazUploadToken(QStringLiteral("u1002"), 1).isEmpty());
		QString source, storageKey;
		const auto results = uploadOnce(QStringLiteral("u1002"), 100, &source, &storageKey);
		cloudFile::installSessionHost(Xmpp::xmppManager());
		QCOMPARE(results.size(), 1);
		QCOMPARE(results.first().result, CloudFileResultUploadFailed);
	}
};

QTEST_GUILESS_MAIN(SessionUploadTest)
#include "tst_sessionupload.moc"
