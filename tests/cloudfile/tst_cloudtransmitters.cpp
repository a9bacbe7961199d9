#include "cloudfile/cloudfiledownload.h"
#include "http/cloudfiletransmitter.h"
#include "http/multipartform.h"
#include "http/qiniutransmitter.h"
#include "http/zurodaztransmitter.h"

#include "cloudtestsupport.h"

#include <QtTest>

using namespace cloudFile;

// The storage vendor chosen by the server configuration, the addresses its factory forms, and the
// address a download key text is fetched from.
class CloudTransmittersTest : public QObject {
	Q_OBJECT

private:
	CloudTest::FakeSession _session;

private slots:
	void initTestCase() {
		_session.appHost = "192.0.2.10";
		_session.appPort = 8443;
		_session.install();
	}

	void cleanupTestCase() {
		releaseCloudTransmitterFactory();
		CloudTest::FakeSession::uninstall();
	}

	void vendorChoice_data() {
		QTest::addColumn<QString>("vendor");
		QTest::addColumn<QString>("made"); // empty: no factory
		QTest::newRow("qiniu") << "qiniu" << "qiniu";
		QTest::newRow("QiNiu") << "QiNiu" << "qiniu";
		QTest::newRow("seaweedfs") << "seaweedfs" << "seaweedfs";
		QTest::newRow("leading blank") << " qiniu" << "";
		QTest::newRow("empty") << "" << "";
		QTest::newRow("other") << "s3" << "";
	}
	void vendorChoice() {
		QFETCH(QString, vendor);
		QFETCH(QString, made);
		initCloudTransmitterFactory("qiniu");
		const auto factory = initCloudTransmitterFactory(vendor);
		QCOMPARE(cloudTransmitterFactory(), factory);
		QCOMPARE(factory ? factory->vendor() : QString(), made);
		std::unique_ptr<CloudFileTransmitter> transmitter(createCloudTransmitter());
		QCOMPARE(bool(transmitter), !made.isEmpty());
		if (made == "qiniu") {
			QVERIFY(dynamic_cast<QiniuCloudFileTransmitter*>(transmitter.get()));
		} else if (made == "seaweedfs") {
			QVERIFY(dynamic_cast<ZurodazFSTransmitter*>(transmitter.get()));
		}
	}

	void serverConfiguration() {
		// A configuration without a vendor leaves no factory, also when there was one.
		initCloudTransmitterFactory("seaweedfs");
		QVERIFY(!applyCloudConfig(QJsonObject{ { "download_url_prefix", "http://p/" } }));
		QVERIFY(!cloudTransmitterFactory());

		const auto factory = dynamic_cast<QiniuCloudFileTransmitterFactoryImpl*>(applyCloudConfig(QJsonObject{
			{ "cloudfstype", "qiniu" }, { "download_url_prefix", "http://cdn.test/" }, { "upload_url", "" },
			{ "file_bucket_name", "bucket-a" } }));
		QVERIFY(factory);
		QCOMPARE(factory->downloadUrlPrefix(), QString("http://cdn.test/"));
		QCOMPARE(factory->uploadUrl(), QString());
		QCOMPARE(factory->putPolicy(), QString("{\n    \"scope\": \"bucket-a\"\n}\n"));
		QCOMPARE(tokenUploadAddress(factory->uploadUrl()), cCloudUploadHost());
		QCOMPARE(tokenUploadAddress("https://up.test/x"), QString("https://up.test/x"));
	}

	void addresses_data() {
		QTest::addColumn<QString>("vendor");
		QTest::addColumn<QString>("prefix");
		QTest::addColumn<quint16>("port");
		QTest::addColumn<QString>("key");
		QTest::addColumn<int>("triesLeft");
		QTest::addColumn<QString>("download");
		QTest::addColumn<QString>("published");

		QTest::newRow("token, slash encoded") << "qiniu" << "p" << quint16(8443) << "a/b" << 3 << "pa%2Fb" << "pa%2Fb";
		QTest::newRow("token, no prefix") << "qiniu" << "" << quint16(8443) << "x y" << 3 << "x%20y" << "x%20y";
		QTest::newRow("chunked, 2 left") << "seaweedfs" << "" << quint16(8443) << "3,01637037d6" << 2
			<< "https://192.0.2.10:8443/app/seaweedfsdownload?fid=3,01637037d6&retryCount=1" << "3,01637037d6";
		QTest::newRow("chunked, 3 left") << "seaweedfs" << "" << quint16(8443) << "k" << 3
			<< "https://192.0.2.10:8443/app/seaweedfsdownload?fid=k&retryCount=0" << "k";
		QTest::newRow("chunked, 5 left") << "seaweedfs" << "" << quint16(8443) << "k" << 5
			<< "https://192.0.2.10:8443/app/seaweedfsdownload?fid=k&retryCount=0" << "k";
		QTest::newRow("chunked, no port") << "seaweedfs" << "" << quint16(0) << "k" << 0
			<< "https://192.0.2.10/app/seaweedfsdownload?fid=k&retryCount=3" << "k";
		QTest::newRow("chunked, query in key") << "seaweedfs" << "" << quint16(0) << "k&x=1" << 3
			<< "https://192.0.2.10/app/seaweedfsdownload?fid=k%26x%3D1&retryCount=0" << "k&x=1";
	}
	void addresses() {
		QFETCH(QString, vendor);
		QFETCH(QString, prefix);
		QFETCH(quint16, port);
		QFETCH(QString, key);
		QFETCH(int, triesLeft);
		QFETCH(QString, download);
		QFETCH(QString, published);
		_session.appPort = port;
		const auto factory = applyCloudConfig(QJsonObject{ { "cloudfstype", vendor }, { "download_url_prefix", prefix } });
		QVERIFY(factory);
		QCOMPARE(factory->downloadUrl(key, quint16(triesLeft)).toString(QUrl::FullyEncoded), download);
		QCOMPARE(factory->fileUrl(key), published);
		_session.appPort = 8443;
	}

	void downloadSources_data() {
		QTest::addColumn<QString>("vendor");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("url"); // empty: none

		const QString app = "https://192.0.2.10:8443/app/seaweedfsdownload?fid=%1&retryCount=0";
		QTest::newRow("plain key") << "seaweedfs" << "3,0a" << app.arg("3,0a");
		QTest::newRow("capital scheme is a key") << "qiniu" << "HTTP://h/x" << "http://cdn.test/HTTP%3A%2F%2Fh%2Fx";
		QTest::newRow("no slash is a key") << "qiniu" << "httpx" << "http://cdn.test/httpx";
		// A sender's address is taken only on the storage hosts.
		QTest::newRow("full, elsewhere") << "seaweedfs" << "https://elsewhere.test/a/b.png" << "";
		QTest::newRow("full, ends in slash") << "seaweedfs" << "https://elsewhere.test/a/" << "";
		QTest::newRow("full, app server") << "seaweedfs" << "https://192.0.2.10:8443/app/any/endpoint?peer=chosen" << "";
		QTest::newRow("full, storage host") << "seaweedfs" << "https://files.example.com/d/f.jpg" << "https://files.example.com/d/f.jpg";
		QTest::newRow("full, storage host in capitals") << "seaweedfs" << "http://FILES.example.com/f" << "http://files.example.com/f";
		QTest::newRow("full, storage host as a path") << "seaweedfs" << "http://evil.test/files.example.com/f" << "";
		QTest::newRow("full, storage host as a prefix") << "seaweedfs" << "http://files.example.com.evil.test/f" << "";
		QTest::newRow("full, storage host as user") << "seaweedfs" << "http://files.example.com@evil.test/f" << "";
		QTest::newRow("full, other scheme") << "seaweedfs" << "httpx://files.example.com/f" << "";
		QTest::newRow("full, legacy cdn") << "seaweedfs" << "http://cdn.example.com/dir/f.jpg"
			<< "http://files.example.com/dir/f.jpg";
		QTest::newRow("full, legacy cdn as a path") << "seaweedfs" << "http://evil.test/cdn.example.com/f.jpg" << "";
		QTest::newRow("full, legacy download") << "seaweedfs" << "http://download.example.com/x/7,0b" << app.arg("7,0b");
		QTest::newRow("full, legacy download as a path") << "seaweedfs" << "http://evil.test/download.example.com/7,0b" << "";
		QTest::newRow("full, back end's prefix") << "qiniu" << "http://cdn.test/a%2Fb" << "http://cdn.test/a%2Fb";
		QTest::newRow("full, back end's host, other port") << "qiniu" << "http://cdn.test:8080/a" << "";
		QTest::newRow("full, back end's host, other scheme") << "qiniu" << "https://cdn.test/a" << "";
		QTest::newRow("full, back end's host as a prefix") << "qiniu" << "http://cdn.test.evil/a" << "";
		QTest::newRow("full, prefix of another back end") << "seaweedfs" << "http://cdn.test/a" << "";
		QTest::newRow("no factory") << "" << "3,0a" << "";
	}
	void downloadSources() {
		QFETCH(QString, vendor);
		QFETCH(QString, key);
		QFETCH(QString, url);
		applyCloudConfig(QJsonObject{ { "cloudfstype", vendor }, { "download_url_prefix", "http://cdn.test/" } });
		const QUrl source = CloudFileDownloadPathTask::sourceUrl(key, 3);
		QCOMPARE(source.isEmpty() ? QString() : source.toString(QUrl::FullyEncoded), url);
	}

	void postAddresses() {
		QCOMPARE(ZurodazFSTransmitter::postAddress("192.0.2.3:8080", "3,01", false).toString(), QString("http://192.0.2.3:8080/3,01"));
		QCOMPARE(ZurodazFSTransmitter::postAddress("https://192.0.2.7", "3,01", true).toString(),
			QString("https://192.0.2.7/3,01?cm=true"));
	}

	void formFileNames_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QByteArray>("escaped");
		QTest::newRow("plain") << "report.pdf" << QByteArray("report.pdf");
		QTest::newRow("quote") << "a\"b.txt" << QByteArray("a%22b.txt");
		QTest::newRow("line breaks") << "a\r\nb" << QByteArray("a%0D%0Ab");
		QTest::newRow("utf-8 and backslash") << QString::fromUtf8("\xE6\x96\x87\\x") << QByteArray("\xE6\x96\x87\\x");
	}
	void formFileNames() {
		QFETCH(QString, name);
		QFETCH(QByteArray, escaped);
		QCOMPARE(escapeFormFileName(name), escaped);
	}
};

QTEST_GUILESS_MAIN(CloudTransmittersTest)
#include "tst_cloudtransmitters.moc"
