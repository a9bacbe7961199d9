// The chat screen signed in for real against the test chat server, with the loopback storage server
// of the cloud tests behind the uploads: text typed into the composer and sent, a picture, a
// document and a voice note uploaded and sent with the bytes the storage keeps, a refused upload, a
// message held for a peer's key bundle, drafts kept per chat and across a restart of the stores, and
// a picture of the screen.
#include "chatserver.h"
#include "cloudtestsupport.h"
#include "../gui/guitestsupport.h"

#include "app.h"
#include "fileuploader.h"
#include "history.h"
#include "historywidget.h"
#include "pinnerwidget.h"
#include "uploadprep.h"

#include "cloudfile/cloudfilemanager.h"
#include "cloudfile/network/cloudfiletransmitter.h"
#include "cloudfile/sessiontokens.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "peximanager/grouptopmanager.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "xmpp/vorin.h"
#include "xmpp/xmppserver.h"
#include "xmpp/xmppmessagestore.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

#include <QBuffer>
#include <QProcess>
#include <QtTest>

using namespace CloudTest;

namespace {

const QString kResource = QStringLiteral("desktop.lnx.test");
const QString kBob = QStringLiteral("u1002");
const QString kCarol = QStringLiteral("u1003");

// A hub that refuses every text, as the real one does for a chat the user may not write to.
class RefusingHub final : public ChatScreenHub {
public:
	bool sendTextMessage(History*, const QString &text, const QString&, const QStringList&, bool) override {
		texts.push_back(text);
		return false;
	}
	void sendStoredMessage(History*, Xmpp::Message*, bool) override {
	}
	void newMessageReceived(Xmpp::Message*) override {
	}
	void chatMessageSent(int, const QString&) override {
	}
	QStringList texts;
};

QImage pattern(int width, int height) {
	QImage result(width, height, QImage::Format_RGB32);
	for (int y = 0; y != height; ++y) {
		for (int x = 0; x != width; ++x) {
			result.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff));
		}
	}
	return result;
}

} // namespace

class ChatScreenTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _dir;
	TestSupport::TempDir _sources;
	ChatTest::ChatServer _chat;
	Server _storage;
	std::unique_ptr<FileUploader> _uploader;
	std::unique_ptr<HistoryWidget> _screen;

	Xmpp::Message *message(const QString &uid) {
		return Xmpp::messageData()->message(uid);
	}

	// Waits until the message left the sending state; its final state.
	int finalState(const QString &uid, int timeoutMs = ChatTest::kWait) {
		waitFor([&] {
			const auto m = message(uid);
			return m && m->state() != Xmpp::Message::Inprogress;
		}, timeoutMs);
		const auto m = message(uid);
		return m ? int(m->state()) : -1;
	}

	// The newest message of the chat in the store.
	QString lastUid(const QString &peer) {
		return Xmpp::peerData()->peer(peer)->lastMessage();
	}

	// The stored copy of an uploaded file, decrypted by the independent model of the file cipher
	// (tests/xmpp/sm4model.py, from the test server's keys) with the message's head, equals the bytes.
	void checkStored(const QString &storageKey, const QString &head, const QByteArray &original) {
		const auto stored = _storage.storePath(storageKey);
		QVERIFY2(QFile::exists(stored), qPrintable(storageKey));
		QVERIFY(readAll(stored) != original); // encrypted on the way
		const auto out = _dir.filePath(QStringLiteral("plain-") + QFileInfo(stored).fileName());
		QProcess model;
		model.start(QStringLiteral("/usr/bin/python3"), { TestSupport::sourcePath(QStringLiteral("tests/xmpp/sm4model.py")),
			head, stored, out });
		QVERIFY(model.waitForFinished(120000));
		QVERIFY2(model.exitCode() == 0, model.readAllStandardError().constData());
		QCOMPARE(readAll(out), original);
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		QVERIFY(_dir.isValid() && _sources.isValid());
		QVERIFY(_chat.start(_dir.path()));
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(!Local::userBasePath().isEmpty());
		QVERIFY(ChatTest::discoverServer());
		QVERIFY(ChatTest::signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QVERIFY(_storage.start(false));
		cloudFileManagerInit();
		cloudFile::installSessionHost(Xmpp::xmppManager());
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" },
			{ "upload_url", _storage.base() + "/upload" }, { "file_bucket_name", "bucket-chat" },
			{ "download_url_prefix", _storage.base() + "/files/" } }));
		_uploader = std::make_unique<FileUploader>();
		_screen = std::make_unique<HistoryWidget>(nullptr);
		_screen->setUploader(_uploader.get());
		_screen->resize(720, 560);
		_screen->show();
		QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
	}

	void cleanupTestCase() {
		_screen.reset();
		_uploader.reset();
		App::allHistories().clearAll();
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		Xmpp::xmppManager()->logout(true);
		Local::DB::closeDB();
		GuiTest::stopWidgetLayer();
	}

	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_chat.clearRecords();
		_chat.control({ { "action", "uploadtokens" } });
		_storage.clearRequests();
		_screen->setHub(nullptr);
	}

	// Text typed into the composer goes out once the Return key is pressed; the server received
	// the message, the store marks it sent, and the composer and the stored draft are empty.
	void sendText() {
		_screen->showPeerHistory(kBob, QString());
		QVERIFY(_screen->composer()->isVisible());
		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("hello from the chat screen"));
		QTRY_COMPARE(_screen->composer()->getLastText(), QStringLiteral("hello from the chat screen"));
		QTest::keyClick(field, Qt::Key_Return);
		const auto uid = lastUid(kBob);
		QVERIFY(!uid.isEmpty());
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		QCOMPARE(message(uid)->content(), QStringLiteral("hello from the chat screen"));
		QVERIFY(message(uid)->seqNo() > 0);
		QCOMPARE(_screen->composer()->getLastText(), QString());
	}

	// A text the hub does not take stays in the composer, and its draft is not emptied.
	void refusedTextIsKept() {
		RefusingHub hub;
		_screen->setHub(&hub);
		_screen->showPeerHistory(kBob, QString());
		_screen->replaceComposerText(QStringLiteral("not for this chat"));
		_screen->sendClicked();
		QCOMPARE(hub.texts, QStringList{ QStringLiteral("not for this chat") });
		QCOMPARE(_screen->composer()->getLastText(), QStringLiteral("not for this chat"));
		_screen->replaceComposerText(QString());
		_screen->setHub(nullptr);
	}

	// A picture is scaled and encoded off the GUI thread, uploaded with its thumbnail, and the
	// message is sent with the storage ids; the storage keeps the encrypted JPEGs.
	void sendPicture() {
		_screen->showPeerHistory(kBob, QString());
		_screen->uploadImage(pattern(4000, 3000), QString());
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Image;
		}));
		const auto uid = lastUid(kBob);
		const auto before = message(uid)->attachment();
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		const auto sent = message(uid)->attachment();
		// Halved (4000 x 3000 is more than four times 1280 x 1280) and a 640-wide thumbnail.
		QCOMPARE(QImage(before.srcUri).size(), QSize(2000, 1500));
		QCOMPARE(QSize(sent.width, sent.height), QSize(640, 480));
		checkStored(before.key, sent.encryptHead, readAll(before.srcUri));
		checkStored(before.thumbKey, sent.encryptHead, readAll(before.thumbUri));
		const auto storage = QJsonDocument::fromJson(message(uid)->storage().toUtf8()).object();
		QCOMPARE(storage.value("files").toArray().size(), 2);
		QCOMPARE(storage.value("keys").toArray().at(0).toString(), sent.key);
		QVERIFY(!sent.key.isEmpty() && !sent.thumbKey.isEmpty());
	}

	// A document: its bytes reach the storage encrypted and come back equal.
	void sendDocument() {
		_screen->showPeerHistory(kBob, QString());
		const auto path = _sources.filePath(QStringLiteral("report.bin"));
		QVERIFY(writePattern(path, 300001, 7));
		const auto uid = _screen->uploadDocumentPath(path, false, QString(), QString());
		QVERIFY(!uid.isEmpty());
		QVERIFY(waitFor([&] { return message(uid) != nullptr; }));
		const auto before = message(uid)->attachment();
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		QCOMPARE(message(uid)->type(), Xmpp::Message::File);
		checkStored(before.key, message(uid)->attachment().encryptHead, readAll(path));
		const auto storage = QJsonDocument::fromJson(message(uid)->storage().toUtf8()).object();
		QCOMPARE(storage.value("files").toArray(), QJsonArray{ QStringLiteral("report.bin") });
		// The size the storage took: the encrypted copy's.
		QVERIFY(storage.value("size").toInt() >= 300001);
	}

	// A voice note the composer recorded: duration from the samples, the bytes stored.
	void sendVoiceNote() {
		_screen->showPeerHistory(kBob, QString());
		QByteArray voice(20000, Qt::Uninitialized);
		for (int i = 0; i != voice.size(); ++i) {
			voice[i] = char((i * 31 + 5) & 0xff);
		}
		_screen->recordDone(voice, 96000, QString(), kBob);
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Audio;
		}));
		const auto uid = lastUid(kBob);
		const auto before = message(uid)->attachment();
		QCOMPARE(before.audioLength, qint16(2));
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		checkStored(before.key, message(uid)->attachment().encryptHead, voice);
	}

	// The storage token refused: the message is marked failed and nothing is stored.
	void refusedUpload() {
		_screen->showPeerHistory(kBob, QString());
		_chat.setMode(QStringLiteral("/protocol/xmpp/iq/uploadtoken"), QStringLiteral("refuse"), 10106, QStringLiteral("refused"));
		const auto path = _sources.filePath(QStringLiteral("refused.bin"));
		QVERIFY(writePattern(path, 5000, 9));
		const auto uid = _screen->uploadDocumentPath(path, false, QString(), QString());
		QCOMPARE(finalState(uid, 60000), int(Xmpp::Message::Error));
		QVERIFY(_storage.requests("/upload").isEmpty());
		_chat.setMode(QStringLiteral("/protocol/xmpp/iq/uploadtoken"), QStringLiteral("ok"));
	}

	// Carol's keys are not held: the document waits, shown as sending, while the bundle is asked
	// for; once it arrives the upload runs and the message is sent. When the bundle never comes the
	// message fails after the limit instead of waiting for ever.
	void waitsForKeyBundle() {
		_screen->showPeerHistory(kCarol, QString());
		const auto keys = QStringLiteral("/protocol/xmpp/iq/friendkeysbundlequery");
		_chat.setMode(keys, QStringLiteral("stall"));
		const auto path = _sources.filePath(QStringLiteral("for-carol.bin"));
		QVERIFY(writePattern(path, 4000, 11));
		QVERIFY(!Xmpp::xmppManager()->hasPeerE2EKeys(kCarol));
		_screen->setKeyWaitLimitMs(2500);
		const auto stalled = _screen->uploadDocumentPath(path, false, QString(), QString());
		QVERIFY(waitFor([&] { return message(stalled) != nullptr; }));
		QTest::qWait(500);
		QCOMPARE(int(message(stalled)->state()), int(Xmpp::Message::Inprogress));
		QVERIFY(_storage.requests("/upload").isEmpty());
		QCOMPARE(finalState(stalled, 10000), int(Xmpp::Message::Error));
		QVERIFY(_storage.requests("/upload").isEmpty());

		// The query still in flight is answered when it is sent again.
		_chat.setMode(keys, QStringLiteral("ok"));
		_screen->setKeyWaitLimitMs(60000);
		const auto uid = _screen->uploadDocumentPath(path, false, QString(), QString());
		QVERIFY(waitFor([&] { return message(uid) != nullptr; }));
		QCOMPARE(finalState(uid, 60000), int(Xmpp::Message::Success));
		QVERIFY(Xmpp::xmppManager()->hasPeerE2EKeys(kCarol));
		QCOMPARE(_storage.requests("/upload").size(), 1);
	}

	// Restart: the histories (the in-memory drafts) go and the stores are read again.
	void restartStores() {
		_screen->showPeerHistory(QString(), QString());
		App::allHistories().clear();
		Local::finish();
		Local::internal::resetState();
		Local::readSettings();
		QCOMPARE(Local::loadMap(QByteArray()), Local::MapReadOk);
	}

	// Each chat keeps its draft while the user moves between chats, the stored draft comes back
	// after a restart, and a sent text leaves no draft behind.
	void draftsAcrossChatsAndRestart() {
		_screen->showPeerHistory(kBob, QString());
		QTest::keyClicks(_screen->composer()->text()->field(), QStringLiteral("draft for bob"));
		_screen->showPeerHistory(kCarol, QString());
		QCOMPARE(_screen->composer()->getLastText(), QString());
		_screen->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->composer()->getLastText(), QStringLiteral("draft for bob"));

		restartStores();
		_screen->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->composer()->getLastText(), QStringLiteral("draft for bob"));
		_screen->sendClicked();
		QCOMPARE(_screen->composer()->getLastText(), QString());
		QCOMPARE(finalState(lastUid(kBob)), int(Xmpp::Message::Success));

		restartStores();
		_screen->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->composer()->getLastText(), QString());
	}

	// Pictures of the chat screen with the composer, and of a group chat with the watermark and
	// the pinned-items panel over an attention message from Bob; closing the panel confirms the
	// message and gives the list its space back.
	void screenshots() {
		const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::tempPath());
		_screen->showPeerHistory(kBob, QString());
		_screen->replaceComposerText(QStringLiteral("A message being written"));
		QTest::qWait(200);
		QVERIFY(_screen->grab().save(out + QStringLiteral("/chatscreen.png")));
		_screen->replaceComposerText(QString());

		const auto group = QStringLiteral("u1001_1");
		Xmpp::server()->supportGroupWatermark = true;
		emit Xmpp::xmppManager()->serverSupportGroupWaterMarkChange(true);
		QSignalSpy received(Xmpp::xmppManager(), &Xmpp::XmppManager::newMessageReceived);
		const auto sent = _chat.control({ { "action", "message" }, { "from", kBob }, { "to", group },
			{ "body", QStringLiteral("Everyone: the review moves to three o'clock") } });
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::messageData()->message(sent.value("id").toString()), ChatTest::kWait);
		const auto attention = Xmpp::messageData()->message(sent.value("id").toString());
		attention->setAttention(true);
		_screen->showPeerHistory(group, QString());
		QVERIFY(!_screen->pinner());
		GroupTopManager::instance()->onNewMessageReceived(attention);
		QTRY_VERIFY(_screen->pinner() && _screen->pinner()->isVisible());
		QCOMPARE(_screen->pinner()->pinnerId(), attention->uniqueId());
		QCOMPARE(_screen->scrollGeometry().top(), _screen->pinner()->height());
		QVERIFY(_screen->watermarkText().endsWith(QStringLiteral("  1001")));
		QTest::qWait(200);
		const auto shot = _screen->grab();
		QVERIFY(shot.save(out + QStringLiteral("/chatscreen-group.png")));

		_chat.clearRecords();
		QTest::mouseClick(_screen->pinner()->closeButton(), Qt::LeftButton);
		QTRY_VERIFY(!_screen->pinner());
		QCOMPARE(_screen->scrollGeometry().top(), 0);
		QVERIFY(attention->topIsRead());
		QTRY_VERIFY_WITH_TIMEOUT(!_chat.requests().isEmpty(), ChatTest::kWait);
		Xmpp::server()->supportGroupWatermark = false;
	}

	// The text view's collapsed form: the first line, at most 50 characters.
	void collapsedPinnedText_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("collapsed");
		QTest::newRow("one short line") << "hello" << "hello";
		QTest::newRow("three lines") << "first\nsecond\nthird" << "first...";
		QTest::newRow("sixty characters") << QString(60, 'x') << QString(50, 'x') + " ...";
	}
	void collapsedPinnedText() {
		QFETCH(QString, text);
		QFETCH(QString, collapsed);
		QCOMPARE(PinnerWidgetInnerText::collapsedText(text), collapsed);
	}
};

QTEST_MAIN(ChatScreenTest)
#include "tst_chatscreen.moc"
