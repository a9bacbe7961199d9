// A program whose modules are missing (this test runs from a folder without them): sound, decoders
// and calls are off with the reason logged, pictures are shown as stored, QR codes, log archives
// and form uploads are not made, the databases map their tables, and nothing that would use them
// crashes.
#include "model/audio_p.h"
#include "model/ffmpegloader.h"
#include "picturefixtures.h"
#include "testsupport.h"

#include "boxes/qrcodebox.h"
#include "http/formupload.h"
#include "core/logs.h"
#include "core/logs_packer.h"
#include "core/resident_pages.h"
#include "core/settings.h"
#include "storage/imagereader.h"
#include "storage/localdb.h"
#include "storage/storagetestutil.h"
#include "voip/sipmodule.h"
#include "avd/avd_operations.h"

#include <QSignalSpy>
#include <QtTest>

class NoModulesTest : public QObject {
	Q_OBJECT

private slots:
	void soundIsOff() {
		QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/pexichat-audio.so"));
		QVERIFY(!Audio::loadLibrary());
		QVERIFY(!Audio::libraryLoaded());

		audioInit();
		QVERIFY(!audioPlayer());
		QVERIFY(!audioCapture());
		QVERIFY(!cHasAudioPlayer());
		auto followed = false;
		QObject receiver;
		audioWhenPlayer(&receiver, [&](AudioPlayer*) { followed = true; });
		audioStart();
		audioPlayNotify();
		dumpsFFmpegInfo();
		Audio::installFFmpegLog();
		QVERIFY(!followed);
		audioFinish();
	}

	void decodingAndEncodingFail() {
		FFMpegLoader loader(QString(), QByteArray("RIFF....WAVEfmt ", 16));
		QVERIFY(!loader.open());

		VoiceEncoder encoder;
		QVERIFY(!encoder.start());
		QVERIFY(!encoder.started());
		const qint16 samples[4] = {};
		QVERIFY(!encoder.push(samples, 4));

		AudioCapture capture;
		QSignalSpy errors(&capture, &AudioCapture::onError);
		capture.start();
		QTRY_COMPARE(errors.count(), 1);
	}

	void noCallStack() {
		const auto factory = Voip::linphoneEngineFactory({});
		QVERIFY(factory);
		QVERIFY(!factory());
	}

	// Meetings: what the manager does at every start and quit succeeds without the engine; an
	// operation that needs it fails, told once.
	void noMeetingEngine() {
		const int32_t resolution[4] = { 640, 480, 15, 0 };
		QCOMPARE(avd_engine_setOption(tee3::avd::OptionVideoResolution, resolution), 0);
		QCOMPARE(avd_engine_setLogParams("info", "video.log"), 0);
		QCOMPARE(avd_chat_uninit(nullptr), 0);
		QCOMPARE(avd_engine_uninit(), 0);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			"Meeting engine not loaded: .*/nomodules/pexichat-meeting\\.so is missing$"));
		tee3::avd::EngineCallbacks callbacks {};
		QCOMPARE(avd_engine_init(&callbacks, "127.0.0.1:9", "app-key", "secret-key"), tee3::avd::kResultNoEngine);
		tee3::avd::RoomHandle room = nullptr;
		QCOMPARE(avd_room_init("room", nullptr, &room), tee3::avd::kResultNoEngine);
		QVERIFY(!room);
		QCOMPARE(avd_video_getSubscribedCameraCount(nullptr), 0u);
		QVERIFY(!tee3::avd::engineLoaded());
	}

	// The databases read their tables through the library's own environment, which maps them: every
	// value reads back from a table, before a reopen and after.
	void databasesMapTheirTables() {
		InitOpenSSL openssl;
		TestSupport::TempDir work;
		StorageTest::useWorkingDir(work.path());
		Local::DB::setTablesQuietMs(3600000);
		const auto jid = QStringLiteral("u1@example.test");
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			"Database tables mapped, not read: .*/nomodules/pexichat-tables\\.so is missing$"));
		QVERIFY(Local::DB::initDB(jid, StorageTest::testKey()));
		const auto key = [](int i) { return QStringLiteral("message:m%1:content").arg(i, 4, 10, QLatin1Char('0')); };
		const auto count = 300;
		for (auto i = 0; i != count; ++i) {
			QVERIFY(Local::DB::putMessageValue(key(i), QByteArray(1024, 'v') + QByteArray::number(i)));
		}
		auto written = 0;
		QTRY_VERIFY_WITH_TIMEOUT((written += Local::DB::writeOutWriteTables()) > 0, 10000);
		for (auto round = 0; round != 2; ++round) {
			for (auto i = 0; i != count; ++i) {
				QCOMPARE(Local::DB::getMessageValue(key(i)).toByteArray(), QByteArray(1024, 'v') + QByteArray::number(i));
			}
			QVERIFY(ResidentPages::mappedFilesBytes(work.path() + '/') > 0);
			Local::DB::closeDB();
			QVERIFY(round == 1 || Local::DB::initDB(jid, StorageTest::testKey()));
		}
		Local::DB::setTablesQuietMs(5000);
		cSetWorkingDir(QString());
	}

	void noQrCode() {
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			"QR codes cannot be made: .*/nomodules/pexichat-qrencode\\.so is missing$"));
		int width = 5;
		QByteArray dots;
		QVERIFY(!QRCodeBox::encode(QStringLiteral("pexi://user/u1001"), &width, &dots));
		QVERIFY(dots.isEmpty());
	}

	void noLogArchive() {
		TestSupport::TempDir work;
		cSetWorkingDir(work.path() + '/');
		QVERIFY(QDir().mkpath(debugLogsFolder()));
		QFile log(debugLogsFolder() + "log.txt");
		QVERIFY(log.open(QIODevice::WriteOnly) && log.write("line\n") == 5);
		log.close();
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			"zip archives cannot be written: .*/nomodules/pexichat-zip\\.so is missing$"));
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression("create zip file pack\\.zip failed$"));
		QVERIFY(!logsPacker({ "log.txt" }, "pack.zip"));
		QVERIFY(!QFile::exists(debugLogsFolder() + "pack.zip"));
		cSetWorkingDir(QString());
	}

	// The upload refuses to start, as for a file it cannot read: the transfer fails at once.
	void noFormUpload() {
		TestSupport::TempDir work;
		QFile file(work.path() + "/note.txt");
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write("note") == 4);
		file.close();
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			"Form uploads cannot be sent: .*/nomodules/pexichat-curl\\.so is missing$"));
		cloudFile::FormUpload upload(QNetworkRequest(QUrl("http://127.0.0.1:9/up")), {}, file.fileName(), "note.txt");
		QSignalSpy finished(&upload, &cloudFile::FormUpload::finished);
		QVERIFY(!upload.start());
		QVERIFY(!upload.start());
		QTest::qWait(50);
		QCOMPARE(finished.count(), 0);
	}

	void picturesAsStored() {
		const auto source = PictureTest::quarters(40, 20);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			"EXIF orientation not read, pictures shown as stored: .*/nomodules/pexichat-exif\\.so is missing$"));
		for (const auto orientation : { 6, 8 }) {
			const auto image = Images::read(PictureTest::jpegWithOrientation(source, orientation));
			QCOMPARE(image.size(), source.size());
			QVERIFY(QColor(image.pixel(2, 2)).red() > 200); // red still at the top left
		}
	}
};

QTEST_MAIN(NoModulesTest)
#include "tst_nomodules.moc"
