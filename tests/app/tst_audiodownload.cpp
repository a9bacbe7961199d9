// A voice note fetched from the loopback storage server of the cloud tests: the record's download
// lands in the working folder's cache, the main widget's handlers take the file into the record
// and hand it to the player when it was asked to play, which marks a received note read; a failed
// download marks the record. A voice note or song the player cannot start is saved from the
// bytes it holds and offered to the desktop.
#include "audioplayersupport.h"
#include "installedconversations.h"
#include "audiotestsupport.h"
#include "cloudtestsupport.h"
#include "historyfixture.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/window/mainwidget.h"

#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "model/shellhost.h"
#include "storage/filelocation.h"
#include "style/style.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace CloudTest;

namespace {

// The main window's box layer as the files opened with the desktop reach it: what it was asked.
class AskingWindow final : public BoxLayerHost {
public:
	AskingWindow() {
		setBoxLayerHost(this);
	}
	~AskingWindow() override {
		setBoxLayerHost(nullptr);
	}
	bool hasMainWindow() override {
		return true;
	}
	void confirmOpen(const QString &text, const QString &, std::function<void()>) override {
		asked.append(text);
	}
	QStringList asked;
};

} // namespace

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
		// The main widget builds its bars from the style tables; the chats' rows need the media.
		startHistoryMedia();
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
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		stopHistoryMedia();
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

	// A received voice note of a chat, downloaded to be played: played, marked read, its row
	// repainted.
	void playedDownloadIsMarkedRead() {
		AudioTest::Records records;
		HistoryFixture fixture;
		QVERIFY(fixture.isOpen());
		const auto work = qScopeGuard([&] { cSetWorkingDir(_work.path() + "/"); });
		QVERIFY(QDir().mkpath(cWorkingDir() + "cache"));
		const auto sound = AudioTest::makeWave(1, 16, 48000, 24000, AudioTest::sine(440, 48000));
		_server.putFile("read-voice", sound);
		Xmpp::Attachment attachment;
		attachment.key = "read-voice-key";
		attachment.size = sound.size();
		attachment.audioLength = 1;
		const auto message = stored("u2", { "v3", HistoryFixture::timeOf(1), 1, true, "u2", QString(), false,
			Xmpp::Message::Audio });
		message->setAttachment(attachment);
		Xmpp::messageData()->addMessage("u2", message);
		const auto item = App::historyForPeer("u2")->addNewMessage(message, NewMessageLast);
		QVERIFY(item && item->media());
		const auto audio = App::audioRecord("v3");
		QVERIFY(App::audioItems().value(audio).contains(item));
		audio->cloudKey = CloudFileKey("v3", _server.base() + "/files/read-voice");
		audio->size = quint64(sound.size());
		audio->openOnSave = 1;
		audio->openOnSaveMsgUid = "v3";
		MainWidget main(nullptr);
		auto repaints = 0;
		connect(&App::allHistories(), &Histories::itemRepaint, &main,
			[&](const QString &, const HistoryItem *repainted) { repaints += (repainted == item) ? 1 : 0; });
		audio->download();
		listen(main, audio);
		QTRY_VERIFY_WITH_TIMEOUT(!audio->loader, 10000);
		AudioMsgUid playing;
		audioPlayer()->currentVoiceState(&playing, nullptr, nullptr, nullptr, nullptr);
		QCOMPARE(playing, AudioMsgUid(audio, "v3"));
		QCOMPARE(Xmpp::messageData()->message("v3")->readState(), Xmpp::Message::Read);
		QVERIFY(repaints > 0);
		audioPlayer()->stop(OverviewAudios, false);
		// The player lets go of the note, which goes with the chat's records at the fixture's end.
		audioPlayer()->play(records.voice(QByteArray()));
	}

	// A voice note or a song the player cannot start, held in memory without a file: the player's
	// state is reset, the bytes are saved as a file of the download folder, named as its kind is,
	// remembered as the record's file, and the desktop is asked to open it.
	void unplayableOpensWithTheDesktop_data() {
		QTest::addColumn<bool>("song");
		QTest::newRow("voice note") << false;
		QTest::newRow("song") << true;
	}
	void unplayableOpensWithTheDesktop() {
		QFETCH(bool, song);
		HistoryFixture fixture;
		QVERIFY(fixture.isOpen());
		const auto work = qScopeGuard([&] { cSetWorkingDir(_work.path() + "/"); });
		TestSupport::TempDir downloads;
		GuiTest::DownloadFolder folder(downloads.path() + "/");
		AskingWindow window;
		MainWidget main(nullptr);
		AudioTest::Records records;
		const QByteArray broken(4096, 'x');
		const auto player = audioPlayer();
		QString path, key;
		int32 state = AudioPlayer::Stopped;
		if (song) {
			const auto uid = records.song(broken);
			player->play(uid);
			QTRY_VERIFY_WITH_TIMEOUT(!uid.song->downloadedPath(false).isEmpty(), 3000);
			path = uid.song->downloadedPath(true);
			key = uid.song->cloudKey.first;
			player->currentSongState(nullptr, &state, nullptr, nullptr, nullptr);
			QCOMPARE(QFileInfo(path).fileName(), uid.song->name);
		} else {
			const auto uid = records.voice(broken);
			player->play(uid);
			QTRY_VERIFY_WITH_TIMEOUT(!uid.audio->downloadedPath(false).isEmpty(), 3000);
			path = uid.audio->downloadedPath(true);
			key = uid.audio->id;
			player->currentVoiceState(nullptr, &state, nullptr, nullptr, nullptr);
			QVERIFY(path.endsWith(".ogg"));
		}
		QCOMPARE(state, int32(AudioPlayer::Stopped));
		QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(downloads.path()).absoluteFilePath());
		QFile file(path);
		QVERIFY(file.open(QIODevice::ReadOnly));
		QCOMPARE(file.readAll(), broken);
		QCOMPARE(Local::readFileLocation(key).path, path);
		QCOMPARE(window.asked, QStringList{ lng_open_this_file(lt_filename, QFileInfo(path).fileName()) });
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
