// A voice note fetched from the loopback storage server of the cloud tests: the record's download
// lands in the working folder's cache, the main widget's handlers take the file into the record
// and hand it to the player when it was asked to play; a failed download marks the record.
#include "audioplayersupport.h"
#include "installedconversations.h"
#include "audiotestsupport.h"
#include "cloudtestsupport.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/mainwidget.h"

#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/settings.h"
#include "style/style.h"

#include <QSignalSpy>
#include <QtTest>

using namespace CloudTest;

class AudioDownloadTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	// What the main window does for the main widget it holds.
	void listen(MainWidget &main, AudioData *audio) {
		connect(audio->loader, &AudioFileDownloder::audioDownloadSucceed, &main, &MainWidget::onAudioDownloadSucceed);
		connect(audio->loader, &AudioFileDownloder::audioDownloadProgress, &main, &MainWidget::onAudioDownloadProgress);
		connect(audio->loader, &AudioFileDownloder::audioDownloadFailed, &main, &MainWidget::onAudioDownloadFailed);
	}

	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	Server _server;

private slots:
	void initTestCase() {
		qRegisterMetaType<CloudFileResult>();
		// The voice notes' keys are addresses on the loopback server: it is the storage host.
		cSetCloudFileStorageHost(QStringLiteral("127.0.0.1"));
		// The main widget builds its bars from the style tables.
		style::registerFonts();
		style::initStyles();
		QVERIFY(_server.start(false));
		cSetWorkingDir(_work.path() + "/");
		QVERIFY(QDir().mkpath(_work.filePath("cache")));
		cloudFileManagerInit();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } }));
		audioInit();
		QVERIFY(audioPlayer());
	}
	void cleanupTestCase() {
		audioFinish();
		App::releaseMedia(true);
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		style::stopManager();
	}

	void downloadedNoteIsPlayed() {
		const auto sound = AudioTest::makeWave(1, 16, 48000, 48000, AudioTest::sine(440, 48000));
		_server.putFile("voice", sound);
		MainWidget main(nullptr);
		const auto audio = App::audioRecord("v1");
		QCOMPARE(App::audioRecord("v1"), audio);
		audio->cloudKey = CloudFileKey("v1", _server.base() + "/files/voice");
		audio->size = quint64(sound.size());
		audio->openOnSave = 1;
		audio->openOnSaveMsgUid = "message1";

		audio->download();
		QVERIFY(audio->loader);
		const auto target = audio->loader->targetPath();
		QVERIFY2(target.startsWith(_work.filePath("cache/")), qPrintable(target));
		listen(main, audio);
		QTRY_VERIFY_WITH_TIMEOUT(!audio->loader, 10000);

		QCOMPARE(audio->data(), sound);
		QCOMPARE(audio->fileSize, int32(sound.size()));
		QCOMPARE(audio->received, quint64(sound.size()));
		QCOMPARE(audio->downloadedPath(true), target);
		AudioMsgUid playing;
		audioPlayer()->currentVoiceState(&playing, nullptr, nullptr, nullptr, nullptr);
		QCOMPARE(playing, AudioMsgUid(audio, "message1"));
		QTRY_VERIFY_WITH_TIMEOUT(AudioTest::sounding(AudioTest::current(OverviewAudios)), 3000);
		audioPlayer()->stop(OverviewAudios, false);
	}

	void failedDownloadMarksTheRecord() {
		MainWidget main(nullptr);
		const auto audio = App::audioRecord("v2");
		audio->cloudKey = CloudFileKey("v2", _server.base() + "/status/404/voice");
		audio->download(_work.filePath("v2.aac"));
		listen(main, audio);
		QTRY_COMPARE_WITH_TIMEOUT(audio->status, int32(-1), 10000);
		QVERIFY(audio->data().isEmpty());
		QVERIFY(audio->downloadedPath(false).isEmpty());
	}
};

QTEST_MAIN(AudioDownloadTest)
#include "tst_audiodownload.moc"
