// New profile pictures uploaded through the file uploader and the cloud file manager to a loopback
// storage server (the token back end of the cloud tests), then announced to the session.
#include "cloudtestsupport.h"

#include "app/shell/app.h"
#include "model/fileuploader.h"
#include "app/root/profilephotos.h"

#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/settings.h"

#include <QtTest>
#include <QImage>
#include <QSignalSpy>

using namespace CloudTest;

class ProfilePhotosTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _certDir;
	TestSupport::TempDir _work;
	Certificates _certs;
	Server _storage;
	FakeSession _cloudSession;
	std::unique_ptr<FileUploader> _uploader;

	struct Sent {
		QString kind;
		QString peer;
		QString full;
		QString thumb;
	};
	QList<Sent> _sent;
	bool _connected = true;

	void attach(ProfilePhotos &photos) {
		ProfilePhotos::Session session;
		session.isConnected = [this] { return _connected; };
		session.setSelfPhoto = [this](const QString &full, const QString &thumb) {
			_sent.push_back({ "self", QString(), full, thumb });
			return true;
		};
		session.setGroupPhoto = [this](const QString &group, const QString &full) {
			_sent.push_back({ "group", group, full, QString() });
		};
		session.storedFileUrl = [](const QString &key) {
			return cloudFile::cloudTransmitterFactory()->fileUrl(key);
		};
		photos.setSession(session);
	}

	static QImage picture(int width, int height) {
		QImage result(width, height, QImage::Format_RGB32);
		result.fill(QColor(30, 120, 200));
		return result;
	}

	QString prefix() const {
		return _storage.base() + "/files/";
	}

private slots:
	void initTestCase() {
		QVERIFY(makeCertificates(_certDir.path(), "p", _certs));
		QVERIFY(trustCa(_certs.ca));
		QVERIFY(_storage.start(true, _certs));
		_cloudSession.appHost = "localhost";
		_cloudSession.appPort = _storage.port();
		_cloudSession.install();
		cSetWorkingDir(_work.path() + "/");
		QVERIFY(QDir().mkpath(_work.filePath("cache")));
		cloudFileManagerInit();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" },
			{ "upload_url", _storage.base() + "/upload" }, { "file_bucket_name", "bucket-p" },
			{ "download_url_prefix", prefix() } }));
		_uploader = std::make_unique<FileUploader>();
	}

	void cleanupTestCase() {
		_uploader.reset();
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		FakeSession::uninstall();
	}

	void init() {
		_sent.clear();
		_connected = true;
		_cloudSession.tokenAnswer = FakeSession::Answer::Token;
	}

	// A user's picture: both files stored, the thumbnail fitted into 320 x 320, and the profile told
	// both addresses.
	void ownPicture() {
		ProfilePhotos photos([this] { return _uploader.get(); });
		attach(photos);
		QSignalSpy done(&photos, SIGNAL(peerPhotoDone(QString)));
		const auto task = photos.uploadProfilePhoto(picture(1000, 500), "u200");
		QVERIFY(photos.hasPending("u200"));
		QVERIFY(done.wait(20000));
		QCOMPARE(done.first().first().toString(), QStringLiteral("u200"));
		QCOMPARE(_sent.size(), 1);
		QCOMPARE(_sent[0].kind, QStringLiteral("self"));
		QCOMPARE(_sent[0].full, prefix() + task);
		QCOMPARE(_sent[0].thumb, prefix() + task + "avatarThumb");
		QCOMPARE(QImage(_storage.storePath(task)).size(), QSize(1000, 500));
		QCOMPARE(QImage(_storage.storePath(task + "avatarThumb")).size(), QSize(320, 160));
		QVERIFY(!photos.hasPending("u200"));
	}

	// A group's picture: only the full picture's address is sent; a small picture is its own thumbnail.
	void groupPicture() {
		ProfilePhotos photos([this] { return _uploader.get(); });
		attach(photos);
		QSignalSpy done(&photos, SIGNAL(peerPhotoDone(QString)));
		const auto task = photos.uploadProfilePhoto(picture(300, 200), "u200_3");
		QVERIFY(done.wait(20000));
		QCOMPARE(_sent.size(), 1);
		QCOMPARE(_sent[0].kind, QStringLiteral("group"));
		QCOMPARE(_sent[0].peer, QStringLiteral("u200_3"));
		QCOMPARE(_sent[0].full, prefix() + task);
		QCOMPARE(QImage(_storage.storePath(task + "avatarThumb")).size(), QSize(300, 200));
	}

	// Two pictures for one peer in a row: only the newer one is applied, whichever upload ends first.
	void newerPictureWins() {
		ProfilePhotos photos([this] { return _uploader.get(); });
		attach(photos);
		QSignalSpy done(&photos, SIGNAL(peerPhotoDone(QString)));
		const auto first = photos.uploadProfilePhoto(picture(400, 400), "u200");
		const auto second = photos.uploadProfilePhoto(picture(500, 500), "u200");
		QVERIFY(first != second);
		QVERIFY(done.wait(20000));
		QVERIFY(waitFor([] { return cloudFileManager()->runningCount() == 0; }));
		QTest::qWait(100);
		QCOMPARE(done.size(), 1);
		QCOMPARE(_sent.size(), 1);
		QCOMPARE(_sent[0].full, prefix() + second);
	}

	// A cancelled change, or one finished while the stream is down, sends nothing.
	void nothingSent() {
		ProfilePhotos photos([this] { return _uploader.get(); });
		attach(photos);
		QSignalSpy done(&photos, SIGNAL(peerPhotoDone(QString)));
		photos.uploadProfilePhoto(picture(100, 100), "u200");
		QCOMPARE(photos.cancelPhotoUpdate("u200"), 1);
		QCOMPARE(photos.cancelPhotoUpdate("u200"), 0);
		QVERIFY(waitFor([] { return cloudFileManager()->runningCount() == 0; }));
		QTest::qWait(100);

		_connected = false;
		photos.uploadProfilePhoto(picture(100, 100), "u201");
		QVERIFY(waitFor([] { return cloudFileManager()->runningCount() == 0; }));
		QTest::qWait(100);
		QVERIFY(_sent.isEmpty());
		QCOMPARE(done.size(), 0);
		QVERIFY(photos.hasPending("u201"));
	}

	// A refused upload reports the failure and sends nothing.
	void uploadFails() {
		_cloudSession.tokenAnswer = FakeSession::Answer::Refuse;
		_cloudSession.refuseCode = 10106;
		ProfilePhotos photos([this] { return _uploader.get(); });
		attach(photos);
		QSignalSpy failed(&photos, SIGNAL(peerPhotoFail(QString)));
		photos.uploadProfilePhoto(picture(100, 100), "u202");
		QVERIFY(failed.wait(20000));
		QVERIFY(_sent.isEmpty());
	}

	// The uploader refuses lists that do not match and ids already in flight.
	void uploaderRefusals() {
		int calls = 0;
		_uploader->uploadAvatar("u1", { "a" }, {}, [&](bool, QStringList, QMap<QString, QString>, QMap<QString, qint64>) { ++calls; }, {});
		_uploader->uploadAvatar("u1", { "a", "b" }, { "/x" }, [&](bool, QStringList, QMap<QString, QString>, QMap<QString, qint64>) { ++calls; }, {});
		QTest::qWait(50);
		QCOMPARE(calls, 0);
	}
};

QTEST_MAIN(ProfilePhotosTest)
#include "tst_profilephotos.moc"
