// The chat screen signed in for real against the test chat server, with the loopback storage server
// of the cloud tests behind the uploads: text typed into the composer and sent, a picture, a
// document and a voice note uploaded and sent with the bytes the storage keeps, a refused upload, a
// failed upload sent again, a failed download retried, a message held for a peer's key bundle,
// drafts kept per chat and across a restart of the stores, and a picture of the screen.
#include "chatserver.h"
#include "installedconversations.h"
#include "cloudtestsupport.h"
#include "chatscreentestsupport.h"
#include "guitestsupport.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "chatlist/dialogsinner.h"
#include "chatlist/dialogswidget.h"
#include "model/fileuploader.h"
#include "drawntext.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "model/hubpanes.h"
#include "app/root/apphosts.h"
#include "app/mainparts/chatselection.h"
#include "app/mainparts/contextactions.h"
#include "app/window/mainwidget.h"
#include "app/mainparts/sharelookup.h"
#include "chatscreen/pinnerwidget.h"
#include "model/structs.h"
#include "chatscreen/topbarwidget.h"
#include "model/uploadprep.h"

#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "cloudfile/sessiontokens.h"
#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/scrollarea.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "model/history/history_document.h"
#include "model/shellhost.h"
#include "peximanager/grouptopmanager.h"
#include "storage/filelocation.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "records/vorin.h"
#include "records/xmppbot.h"
#include "records/xmppgroup.h"
#include "records/xmppserver.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessagestore.h"
#include "records/xmppuser.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace CloudTest;

namespace {

const QString kResource = QStringLiteral("desktop.lnx.test");
const QString kBob = QStringLiteral("u1002");
const QString kCarol = QStringLiteral("u1003");

// A chat list that records which rows it was told to draw again, for a hub that offers it.
class RecordingList final : public ChatListPane {
public:
	using ChatListPane::ChatListPane;
	void activate() override {
	}
	void loadDialogs(bool) override {
	}
	void onPeerUpdated(const PeerName &peer) override {
		updated.push_back(peer);
	}
	QStringList updated;
};

class ListHub final : public ChatScreenSupport::QuietSendHub, public ChatViewsHub {
public:
	ChatListPane *dialogsWidget() const override {
		return const_cast<RecordingList*>(&list);
	}
	RecordingList list;
};

using ChatScreenSupport::pattern;

// What the main window does for the hub it holds: each media download started is followed by the
// hub's handlers.
class FollowedDownloads final : public MediaHost {
public:
	explicit FollowedDownloads(MainWidget *main) : _main(main) {
		setMediaHost(this);
	}
	~FollowedDownloads() override {
		setMediaHost(nullptr);
	}
	void followDocumentDownload(PexiCloudFileDownloader *loader) override {
		QObject::connect(loader, &PexiCloudFileDownloader::progress, _main, &MainWidget::documentLoadProgress);
		QObject::connect(loader, &PexiCloudFileDownloader::failed, _main, &MainWidget::documentLoadFailed);
	}

private:
	MainWidget *_main = nullptr;
};

} // namespace

class ChatScreenTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _sources;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_chat = _session.server();
	Server _storage;
	std::unique_ptr<FileUploader> _uploader;
	// The hub with its chat screen, as the signed-in window holds them.
	std::unique_ptr<MainWidget> _main;
	HistoryWidget *_screen = nullptr;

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

	// A text from a peer to the signed-in user.
	QString incoming_(const QString &from, const QString &body) {
		return incoming(from, QStringLiteral("u1001"), body);
	}

	// A text from a peer as the server delivers it; its id once stored.
	QString incoming(const QString &from, const QString &to, const QString &body) {
		const auto id = _chat.control({ { "action", "message" }, { "from", from }, { "to", to }, { "body", body } })
			.value("id").toString();
		return (!id.isEmpty() && waitFor([&] { return message(id) != nullptr; })) ? id : QString();
	}

	// Where the open chat's list lays out the message, -1 when it is not in the list.
	int rowTop(const QString &peer, const QString &id) {
		const auto list = _screen->messageList();
		return list ? list->itemTop(App::itemById(peer, id)) : -1;
	}

	ScrollArea *listScroll() {
		const auto list = _screen->messageList();
		return list ? qobject_cast<ScrollArea*>(list->parentWidget()->parentWidget()) : nullptr;
	}

	// The whole row of the message lies in the visible part of the open chat's list.
	bool rowInView(const QString &peer, const QString &id) {
		const auto item = App::itemById(peer, id);
		const auto top = rowTop(peer, id);
		const auto scroll = listScroll();
		return item && scroll && top >= scroll->scrollPosition()
			&& top + item->height() <= scroll->scrollPosition() + scroll->height();
	}

	// The stored copy of an uploaded file, decrypted by the independent model of the file cipher
	// (tests/xmpp/sm4model.py, from the test server's keys) with the message's head, equals the bytes.
	void checkStored(const QString &storageKey, const QString &head, const QByteArray &original) {
		const auto stored = _storage.storePath(storageKey);
		QVERIFY2(QFile::exists(stored), qPrintable(storageKey));
		QVERIFY(readAll(stored) != original); // encrypted on the way
		const auto out = _session.filePath(QStringLiteral("plain-") + QFileInfo(stored).fileName());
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
		QVERIFY(_sources.isValid());
		QVERIFY(_session.start());
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(!Local::userBasePath().isEmpty());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QVERIFY(_storage.start(false));
		cloudFileManagerInit();
		cloudFile::installSessionHost(Xmpp::xmppManager());
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" },
			{ "upload_url", _storage.base() + "/upload" }, { "file_bucket_name", "bucket-chat" },
			{ "download_url_prefix", _storage.base() + "/files/" } }));
		_uploader = std::make_unique<FileUploader>();
		_main = std::make_unique<MainWidget>(nullptr);
		followMainWidget(_main.get());
		_screen = qobject_cast<HistoryWidget*>(_main->historyWidget());
		QVERIFY(_screen);
		// The main widget hands the screen every role of the hub: those it plays and its selection.
		const auto hubs = _screen->hubs();
		QCOMPARE(hubs.send, static_cast<ChatSendHub*>(_main.get()));
		QCOMPARE(hubs.views, static_cast<ChatViewsHub*>(_main.get()));
		QCOMPARE(hubs.selection, static_cast<ChatSelectionHub*>(_main->selection()));
		QCOMPARE(hubs.reports, static_cast<ChatReportsHub*>(_main.get()));
		_conversations.files().setUploader(_uploader.get());
		_main->resize(1000, 560);
		_main->show();
		QVERIFY(QTest::qWaitForWindowExposed(_main.get()));
	}

	void cleanupTestCase() {
		_screen = nullptr;
		_main.reset();
		_uploader.reset();
		App::allHistories().clearAll();
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		_session.end();
		GuiTest::stopWidgetLayer();
	}

	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_chat.clearRecords();
		_chat.control({ { "action", "uploadtokens" } });
		_storage.clearRequests();
		_screen->setHubs(_main->screenHubs());
	}

	// Text typed into the composer goes out once the Return key is pressed; the server received
	// the message, the store marks it sent, and the composer and the stored draft are empty.
	void sendText() {
		_main->showPeerHistory(kBob, QString());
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

	// The open chat shows its messages in a list of its own inside the screen: received texts are
	// laid out, a sent one is added below them; every switch makes a new list, closing drops it.
	void listShowsChat() {
		const auto first = incoming(kBob, QStringLiteral("u1001"), QStringLiteral("Are you coming to the review?"));
		const auto second = incoming(kBob, QStringLiteral("u1001"), QStringLiteral("It starts at three."));
		QVERIFY(!first.isEmpty() && !second.isEmpty());
		_main->showPeerHistory(QString(), QString());
		QList<History*> shown;
		QObject receiver;
		connect(_screen, &ChatScreenPane::historyShown, &receiver, [&](History *history, QString) {
			shown.push_back(history);
		});
		_main->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->peer(), kBob);
		QPointer<HistoryInner> list = _screen->messageList();
		QVERIFY(list);
		QCOMPARE(list->shownHistory(), App::historyForPeer(kBob));
		QVERIFY(list->isVisible());
		QTRY_VERIFY(!shown.isEmpty());
		QCOMPARE(shown.last(), App::historyForPeer(kBob));
		QTRY_VERIFY(rowTop(kBob, first) >= 0 && rowTop(kBob, second) > rowTop(kBob, first));

		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("On my way"));
		QTest::keyClick(field, Qt::Key_Return);
		const auto sent = lastUid(kBob);
		QVERIFY(sent != second);
		QTRY_VERIFY(rowTop(kBob, sent) > rowTop(kBob, second));
		QCOMPARE(finalState(sent), int(Xmpp::Message::Success));
		// The list stays at its end: the sent row is on screen.
		const auto scroll = qobject_cast<ScrollArea*>(list->parentWidget()->parentWidget());
		QVERIFY(scroll);
		QTRY_VERIFY(rowTop(kBob, sent) >= scroll->scrollPosition());
		QVERIFY(rowTop(kBob, sent) < scroll->scrollPosition() + scroll->height());

		const auto group = QStringLiteral("u1001_1");
		_main->showPeerHistory(group, QString());
		QVERIFY(!list);
		QVERIFY(_screen->messageList());
		QCOMPARE(_screen->messageList()->shownHistory(), App::historyForPeer(group));
		_main->showPeerHistory(QString(), QString());
		QVERIFY(!_screen->messageList());
		QVERIFY(_screen->peer().isEmpty());
	}

	// What the user sends is in view once sent: the list keeps or finds its end, in a short chat, a
	// long one, one scrolled up to older messages, and one opened on unread messages.
	void sentMessageInView_data() {
		QTest::addColumn<int>("incoming");
		QTest::addColumn<bool>("unread");
		QTest::addColumn<bool>("scrolledUp");
		QTest::newRow("a short chat") << 2 << false << false;
		QTest::newRow("a long chat at its end") << 24 << false << false;
		QTest::newRow("a long chat scrolled up") << 24 << false << true;
		QTest::newRow("opened on unread messages") << 24 << true << false;
	}
	void sentMessageInView() {
		QFETCH(int, incoming);
		QFETCH(bool, unread);
		QFETCH(bool, scrolledUp);
		const auto peer = kBob;
		_main->showPeerHistory(unread ? kCarol : peer, QString());
		QString last;
		for (int i = 0; i != incoming; ++i) {
			last = incoming_(peer, QStringLiteral("Line %1 of a chat that\ngoes on over two lines").arg(i));
			QVERIFY(!last.isEmpty());
		}
		_main->showPeerHistory(peer, QString());
		QTRY_VERIFY(_screen->messageList() && rowTop(peer, last) >= 0);
		const auto scroll = listScroll();
		QVERIFY(scroll);
		if (scrolledUp) {
			QTRY_VERIFY(scroll->maxScrollPosition() > 0);
			scroll->scrollToY(0);
			QVERIFY(!rowInView(peer, last));
		}
		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("Sent and seen"));
		QTest::keyClick(field, Qt::Key_Return);
		const auto sent = lastUid(peer);
		QVERIFY(sent != last);
		QCOMPARE(message(sent)->content(), QStringLiteral("Sent and seen"));
		QTRY_VERIFY(rowInView(peer, sent));
		QCOMPARE(finalState(sent), int(Xmpp::Message::Success));
		QTest::qWait(300);
		QVERIFY(rowInView(peer, sent));
	}

	// Opening a chat: one left among older messages opens there again, one left at its end opens
	// at its end; the newest-message button shows while newer messages are far below and jumps
	// there; a chat opened at a message lights it for a moment; Up scrolls the list, with Ctrl it
	// does nothing.
	void openingAChat() {
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(listScroll() && listScroll()->maxScrollPosition() > int(st::wndMinHeight) + 300);
		auto scroll = listScroll();
		QTRY_COMPARE(scroll->scrollPosition(), scroll->maxScrollPosition());
		QVERIFY(_screen->toNewestButton()->isHidden());
		scroll->scrollToY(300);
		QTRY_VERIFY(_screen->toNewestButton()->isVisible());
		_main->showPeerHistory(kCarol, QString());
		_main->showPeerHistory(kBob, QString());
		scroll = listScroll();
		QTRY_VERIFY(scroll && qAbs(scroll->scrollPosition() - 300) <= 1);
		QTRY_VERIFY(_screen->toNewestButton()->isVisible());
		QTest::mouseClick(_screen->toNewestButton(), Qt::LeftButton);
		QTRY_COMPARE(scroll->scrollPosition(), scroll->maxScrollPosition());
		QVERIFY(_screen->toNewestButton()->isHidden());
		_main->showPeerHistory(kCarol, QString());
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(listScroll() && listScroll()->scrollPosition() == listScroll()->maxScrollPosition());

		QString oldest;
		for (const auto block : App::historyForPeer(kBob)->blocks) {
			for (const auto item : block->items) {
				if (oldest.isEmpty() && item->type() == HistoryItemMessage && !item->messageId().isEmpty()) {
					oldest = item->messageId();
				}
			}
		}
		QVERIFY(!oldest.isEmpty());
		_main->showPeerHistory(kBob, oldest);
		QCOMPARE(_screen->highlightedMsgId(), oldest);
		QVERIFY(_main->highlightElapsed(oldest) > 0);
		QTRY_VERIFY(rowInView(kBob, oldest));
		QTRY_VERIFY_WITH_TIMEOUT(_screen->highlightedMsgId().isEmpty(), 6000);
		QCOMPARE(_main->highlightElapsed(oldest), uint64(0));

		const auto position = listScroll()->scrollPosition();
		QTest::keyClick(_screen, Qt::Key_Up, Qt::ControlModifier);
		QCOMPARE(_screen->peer(), kBob);
		QCOMPARE(listScroll()->scrollPosition(), position);
		// Without a modifier the arrow scrolls the list.
		QTest::keyClick(_screen, Qt::Key_Up);
		QVERIFY(listScroll()->scrollPosition() < position);
	}

	// A picture is scaled and encoded off the GUI thread, uploaded with its thumbnail, and the
	// message is sent with the storage ids; the storage keeps the encrypted JPEGs.
	void sendPicture() {
		_main->showPeerHistory(kBob, QString());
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

	// A document sent into the open chat shows its row at the chat's end, as a sent text does, and
	// stays there once sent; a row only in the history showed nowhere until the chat was opened again.
	void sentDocumentShown() {
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(_screen->messageList());
		const auto path = _sources.filePath(QStringLiteral("shown.txt"));
		{
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a document to show") > 0);
		}
		const auto before = lastUid(kBob);
		_screen->uploadFilePath(path, PrepareDocument, QString(), kBob);
		QVERIFY(waitFor([&] { return lastUid(kBob) != before; }));
		const auto uid = lastUid(kBob);
		QCOMPARE(int(message(uid)->type()), int(Xmpp::Message::File));
		// What the list draws, not where the history places the row: a list not laid out again
		// still finds the new row at its end, and draws what it had.
		const auto drawn = [&] {
			QString all;
			const auto painted = GuiTest::DrawnText::of(listScroll());
			for (const auto &run : painted->runs()) {
				all += run.text + QLatin1Char('\n');
			}
			return all;
		};
		QTRY_VERIFY(drawn().contains(QStringLiteral("shown.txt")));
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		QVERIFY(rowInView(kBob, uid));
		QVERIFY(drawn().contains(QStringLiteral("shown.txt")));
	}

	// A picture sent on goes as its own bytes, not decoded whole and encoded again: a peer's picture
	// forwarded, and one sent again whose first send never uploaded it. The stored copy is the
	// picture as it came: a PNG stays that PNG.
	void pictureSentOnAsItsBytes() {
		QByteArray bytes;
		{
			QBuffer buffer(&bytes);
			QVERIFY(buffer.open(QIODevice::WriteOnly) && pattern(300, 200).save(&buffer, "PNG"));
		}
		const auto path = _sources.filePath(QStringLiteral("bob-picture.png"));
		{
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
		}
		// Bob's picture message, its picture and thumbnail downloaded.
		const auto id = QStringLiteral("bob-picture-1");
		for (const auto &key : { QStringLiteral("kfull"), QStringLiteral("kthumb") }) {
			Local::writeFileLocation(id + ':' + key, Local::FileLocation(Local::kStorageUnknownType, path));
		}
		Xmpp::Attachment attachment;
		attachment.key = QStringLiteral("kfull");
		attachment.thumbKey = QStringLiteral("kthumb");
		attachment.width = 300;
		attachment.height = 200;
		attachment.size = bytes.size();
		attachment.thumbSize = bytes.size();
		const auto received = new Xmpp::Message(id);
		received->setSaving(false);
		received->setWith(kBob);
		received->setSrc(kBob);
		received->setDir(Xmpp::Message::Recv);
		received->setType(Xmpp::Message::Image);
		received->setContent(attachment.toJson());
		received->setAttachment(attachment);
		received->setTimestamp(QString::number(QDateTime::currentMSecsSinceEpoch()));
		Xmpp::messageData()->cacheMessage(kBob, received);
		QVERIFY(App::historyForPeer(kBob)->addNewMessage(received, NewMessageLast));
		const auto photo = App::photoRecord(id);
		photo->full->load(false, false);
		photo->thumb->load(false, false);
		QTRY_VERIFY(photo->full->isLoaded() && photo->thumb->isLoaded());
		const auto storedAsSent = [&](const QString &uid) {
			QVERIFY(waitFor([&] { return message(uid) != nullptr; }));
			const auto before = message(uid)->attachment();
			QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
			QCOMPARE(readAll(before.srcUri), bytes);
			checkStored(before.key, message(uid)->attachment().encryptHead, bytes);
		};

		// Into Bob's chat too: Carol's keys are asked for later, by a test of their own.
		const auto forwarded = _main->forwardMessage(kBob, id, false);
		QCOMPARE(forwarded.size(), 1);
		storedAsSent(forwarded[0]);

		// A failed copy never uploaded (no key yet), its picture in its file: sent again as a new
		// message, the failed one gone.
		Xmpp::Attachment unsent;
		unsent.srcUri = path;
		const std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Xmpp::Message::Image));
		factory->setContent(unsent.toJson());
		factory->setWith(kBob);
		factory->setAttachment(unsent);
		const auto failed = factory->create();
		failed->setState(Xmpp::Message::Error);
		const auto failedId = failed->uniqueId();
		Local::writeFileLocation(failedId, Local::FileLocation(Local::kStorageUnknownType, path));
		Xmpp::messageData()->cacheMessage(kBob, failed);
		Xmpp::messageData()->addMessage(kBob, failed);
		QVERIFY(App::historyForPeer(kBob)->addNewMessage(failed, NewMessageUnread));
		_main->resendFailedMsg(kBob, failedId);
		QTRY_VERIFY(lastUid(kBob) != failedId && message(lastUid(kBob))
			&& message(lastUid(kBob))->type() == Xmpp::Message::Image);
		storedAsSent(lastUid(kBob));
		QVERIFY(!App::itemById(kBob, failedId));
	}

	// A document: its bytes reach the storage encrypted and come back equal.
	void sendDocument() {
		_main->showPeerHistory(kBob, QString());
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

	// A voice note the composer recorded: duration from the samples, the bytes stored; in the
	// security mode encrypted, outside it as they are (a picture is refused there, a voice note
	// is not).
	void sendVoiceNote_data() {
		QTest::addColumn<bool>("security");
		QTest::newRow("security mode") << true;
		QTest::newRow("security mode off") << false;
	}
	void sendVoiceNote() {
		QFETCH(bool, security);
		const auto mode = cSecurityMode();
		const auto restore = qScopeGuard([&] { cSetSecurityMode(mode); });
		cSetSecurityMode(security);
		_main->showPeerHistory(kBob, QString());
		const auto before = lastUid(kBob);
		if (!security) {
			QVERIFY(_screen->uploadPhotoContent(pattern(64, 48), pattern(32, 24), false, QString(), kBob).isEmpty());
		}
		QByteArray voice(20000, Qt::Uninitialized);
		for (int i = 0; i != voice.size(); ++i) {
			voice[i] = char((i * 31 + 5) & 0xff);
		}
		_screen->recordDone(voice, 96000, QString(), kBob);
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Audio && lastUid(kBob) != before;
		}));
		const auto uid = lastUid(kBob);
		const auto sent = message(uid)->attachment();
		QCOMPARE(sent.audioLength, qint16(2));
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		if (security) {
			checkStored(sent.key, message(uid)->attachment().encryptHead, voice);
		} else {
			QCOMPARE(readAll(_storage.storePath(sent.key)), voice);
		}
	}

	// Pinned files and voice notes get views of their own: a document shows its size and, held on
	// disk, Open With, Show in Folder and Save As...; during an upload its progress; a failed one
	// says so; a voice note shows its duration.
	void pinnedMediaViews() {
		_main->showPeerHistory(kBob, QString());
		const auto path = _sources.filePath(QStringLiteral("pinned.bin"));
		QVERIFY(writePattern(path, 5000, 13));
		const auto document = _screen->uploadDocumentPath(path, false, QString(), QString());
		QCOMPARE(finalState(document), int(Xmpp::Message::Success));
		QWidget host;
		std::unique_ptr<PinnerWidgetInnerBase> view(PinnerWidgetInnerBase::create(&host, document, 400));
		const auto file = qobject_cast<PinnerWidgetInnerFile*>(view.get());
		QVERIFY(file);
		const auto record = App::documentRecord(document);
		QCOMPARE(file->statusText(), sizeToText(record->size));
		QVERIFY(!file->openButton()->isHidden() && !file->openInFolderButton()->isHidden()
			&& !file->saveAsButton()->isHidden());
		QVERIFY(file->downloadButton()->isHidden() && file->cancelButton()->isHidden());
		record->status = 0;
		record->uploadOffset = 1000;
		file->updateStatus();
		QCOMPARE(file->statusText(), downloadProgressText(1000, record->size));
		record->status = -1;
		file->updateStatus();
		QCOMPARE(file->statusText(), lang(lng_attach_failed));
		record->status = 1;

		QByteArray voice(8000, 'v');
		_screen->recordDone(voice, 3 * 48000, QString(), kBob);
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Audio;
		}));
		const auto note = lastUid(kBob);
		QCOMPARE(finalState(note), int(Xmpp::Message::Success));
		view.reset(PinnerWidgetInnerBase::create(&host, note, 400));
		const auto audio = qobject_cast<PinnerWidgetInnerAudio*>(view.get());
		QVERIFY(audio);
		QCOMPARE(audio->statusText(), durationToText(3));
		QVERIFY(!audio->playing());

		// Held nowhere yet and downloading: the view counts the download as the row does.
		const auto voiceRecord = App::audioRecord(note);
		voiceRecord->setData(QByteArray());
		voiceRecord->location = Local::FileLocation();
		QVERIFY(voiceRecord->downloadedPath(false).isEmpty());
		voiceRecord->loader = new AudioFileDownloder(voiceRecord->cloudKey.first, voiceRecord->cloudKey.second,
			_sources.filePath(QStringLiteral("pinned-voice")), voiceRecord->security, voiceRecord->encryptHead,
			voiceRecord->size);
		voiceRecord->received = 1234;
		audio->updateStatus();
		QCOMPARE(audio->statusText(), downloadProgressText(1234, qint64(voiceRecord->size)));
		voiceRecord->cancel();
		voiceRecord->setData(voice);
	}

	// The storage token refused: the message is marked failed and nothing is stored.
	void refusedUpload() {
		_main->showPeerHistory(kBob, QString());
		_chat.setMode(QStringLiteral("/protocol/xmpp/iq/uploadtoken"), QStringLiteral("refuse"), 10106, QStringLiteral("refused"));
		const auto path = _sources.filePath(QStringLiteral("refused.bin"));
		QVERIFY(writePattern(path, 5000, 9));
		const auto uid = _screen->uploadDocumentPath(path, false, QString(), QString());
		QCOMPARE(finalState(uid, 60000), int(Xmpp::Message::Error));
		QVERIFY(_storage.requests("/upload").isEmpty());
		_chat.setMode(QStringLiteral("/protocol/xmpp/iq/uploadtoken"), QStringLiteral("ok"));
	}

	// A picture or a document whose upload failed still has the key it was given before the upload
	// began (a record earlier versions stored the same way): sent again, it is uploaded again as a
	// new message, never sent as it was, naming a file the storage never got. While the uploads
	// still fail the new copy fails too and nothing reaches Bob; once they work Bob gets a message
	// whose storage record names the stored file, which holds the bytes.
	void failedUploadResent_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<bool>("storageRefuses"); // else the upload token is refused
		QTest::newRow("document, token refused") << int(Xmpp::Message::File) << false;
		QTest::newRow("document, storage refusing") << int(Xmpp::Message::File) << true;
		QTest::newRow("picture, token refused") << int(Xmpp::Message::Image) << false;
		QTest::newRow("picture, storage refusing") << int(Xmpp::Message::Image) << true;
	}
	void failedUploadResent() {
		QFETCH(int, type);
		QFETCH(bool, storageRefuses);
		_main->showPeerHistory(kBob, QString());
		const auto token = QStringLiteral("/protocol/xmpp/iq/uploadtoken");
		const auto refuse = [&](bool on) {
			if (!storageRefuses) {
				_chat.setMode(token, on ? QStringLiteral("refuse") : QStringLiteral("ok"), 10106, QStringLiteral("refused"));
			} else {
				// Every try of the upload answered 500, its retries too.
				QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" },
					{ "upload_url", _storage.base() + (on ? "/upload/status/500" : "/upload") },
					{ "file_bucket_name", "bucket-chat" }, { "download_url_prefix", _storage.base() + "/files/" } }));
			}
		};
		const auto restore = qScopeGuard([&] { refuse(false); });
		refuse(true);

		QByteArray bytes;
		QString failed;
		const auto earlier = lastUid(kBob);
		if (type == Xmpp::Message::File) {
			const auto path = _sources.filePath(QStringLiteral("resent-%1.bin").arg(int(storageRefuses)));
			QVERIFY(writePattern(path, 70000, 21));
			bytes = readAll(path);
			failed = _screen->uploadDocumentPath(path, false, QString(), QString());
		} else {
			QBuffer buffer(&bytes);
			QVERIFY(buffer.open(QIODevice::WriteOnly) && pattern(300, 200).save(&buffer, "PNG"));
			buffer.close();
			failed = _screen->uploadPhotoBytes(bytes, QImage(), false, kBob);
		}
		QVERIFY(!failed.isEmpty());
		QVERIFY(waitFor([&] { return message(failed) != nullptr; }));
		QCOMPARE(finalState(failed, 60000), int(Xmpp::Message::Error));
		const auto unsent = message(failed)->attachment();
		QVERIFY(!unsent.key.isEmpty());
		QVERIFY(!QFile::exists(_storage.storePath(unsent.key)));

		// What the server took for Bob from the messages of this case.
		QStringList ours{ failed };
		const auto taken = [&] {
			QList<QJsonObject> result;
			for (const auto &entry : _chat.state().value("messages").toArray()) {
				if (ours.contains(entry.toObject().value("id").toString())) {
					result.append(entry.toObject());
				}
			}
			return result;
		};
		// The copy the resend made: the chat's newest message, none of those before it.
		const auto resend = [&](const QString &uid) {
			_main->resendFailedMsg(kBob, uid);
			QString copy;
			waitFor([&] {
				copy = lastUid(kBob);
				const auto m = message(copy);
				return m && copy != earlier && !ours.contains(copy) && int(m->type()) == type;
			}, 10000);
			const auto m = message(copy);
			if (!m || copy == earlier || ours.contains(copy) || int(m->type()) != type) {
				return QString();
			}
			ours.append(copy);
			return copy;
		};

		// Sent again while the uploads still fail: a new copy that fails as well, the failed one gone;
		// nothing reaches Bob and nothing shows as sent.
		const auto stillFailing = resend(failed);
		QVERIFY2(!stillFailing.isEmpty(), qPrintable(QStringLiteral("no new copy; the failed one went as it was "
			"(state %1, %2 taken by the server), naming a file the storage never got")
			.arg(message(failed) ? int(message(failed)->state()) : -1).arg(taken().size())));
		QCOMPARE(finalState(stillFailing, 60000), int(Xmpp::Message::Error));
		QVERIFY(!App::itemById(kBob, failed));
		QVERIFY(taken().isEmpty());

		// Once they work: uploaded, and Bob gets a message whose storage record names the stored file.
		refuse(false);
		const auto copy = resend(stillFailing);
		QVERIFY(!copy.isEmpty());
		QCOMPARE(finalState(copy), int(Xmpp::Message::Success));
		QVERIFY(!App::itemById(kBob, stillFailing));
		QVERIFY(waitFor([&] { return !taken().isEmpty(); }));
		const auto got = taken();
		QCOMPARE(got.size(), 1);
		QCOMPARE(got[0].value("id").toString(), copy);
		const auto keys = QJsonDocument::fromJson(got[0].value("storage").toString().toUtf8()).object()
			.value("keys").toArray();
		QCOMPARE(keys.size(), (type == Xmpp::Message::Image) ? 2 : 1);
		const auto sent = message(copy)->attachment();
		QCOMPARE(keys.at(0).toString(), sent.key);
		checkStored(sent.key, sent.encryptHead, bytes);
	}

	// Carol's keys are not held: the document waits, shown as sending, while the bundle is asked
	// for; once it arrives the upload runs and the message is sent. When the bundle never comes the
	// message fails after the limit instead of waiting for ever.
	void waitsForKeyBundle() {
		_main->showPeerHistory(kCarol, QString());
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

	// Messages selected in the list are forwarded: the chooser opens, the chat picked shows the
	// forward in the row above the composer (taken from the list's height), the next send, even
	// of an empty composer, carries copies of them, and the row leaves with it.
	void forwardSelection() {
		const auto first = incoming_(kBob, QStringLiteral("First thing to pass on"));
		const auto second = incoming_(kBob, QStringLiteral("Second thing to pass on"));
		QVERIFY(!first.isEmpty() && !second.isEmpty());
		_main->showPeerHistory(kCarol, QString());
		const auto fullHeight = _screen->scrollGeometry().height();
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(rowTop(kBob, second) >= 0);
		const auto list = _screen->messageList();
		list->selectItem(App::itemById(kBob, first));
		list->selectItem(App::itemById(kBob, second));
		_screen->updateSelection();
		QCOMPARE(_main->topBar()->selectedCount(), 2);
		_screen->onForwardSelected();
		QVERIFY(_main->chatChooser());
		_main->offerPeer(kCarol);
		QCOMPARE(_screen->peer(), kCarol);
		// The selection stayed with Bob's list: the top bar is out of its selection mode.
		QCOMPARE(_main->topBar()->selectedCount(), 0);
		// In the order of the chat, not of the ids.
		QCOMPARE(_main->forwardingIds(), (QStringList{ first, second }));
		QVERIFY(_screen->isForwarding() && _screen->stripShown());
		QVERIFY(_screen->stripCloseButton()->isVisible());
		QCOMPARE(_screen->scrollGeometry().height(), fullHeight - int(st::replyHeight));
		QCOMPARE(_screen->stripCloseButton()->geometry().bottom() + 1, _screen->composer()->y());
		const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath());
		QVERIFY(_screen->grab().save(out + QStringLiteral("/chatscreen-forward.png")));

		const auto toCarol = [&] {
			auto count = 0;
			for (const auto &entry : _chat.state().value(QStringLiteral("messages")).toArray()) {
				count += (entry.toObject().value(QStringLiteral("to")).toString() == kCarol) ? 1 : 0;
			}
			return count;
		};
		const auto before = toCarol();
		_screen->sendClicked();
		QVERIFY(!_main->hasForwardingItems());
		QVERIFY(!_screen->stripShown());
		QVERIFY(_screen->stripCloseButton()->isHidden());
		QCOMPARE(_screen->scrollGeometry().height(), fullHeight);
		QTRY_COMPARE_WITH_TIMEOUT(toCarol(), before + 2, ChatTest::kWait);
		const auto copy = message(lastUid(kCarol));
		QVERIFY(copy->uniqueId() != second);
		QCOMPARE(copy->content(), QStringLiteral("Second thing to pass on"));

		// The row's close button drops a forward still waiting; nothing goes.
		App::setContextMenuItemId(first);
		QVERIFY(_main->onForward(kCarol, ForwardContext));
		QVERIFY(_screen->stripShown());
		QTest::mouseClick(_screen->stripCloseButton(), Qt::LeftButton);
		QVERIFY(!_main->hasForwardingItems());
		QVERIFY(!_screen->stripShown());
		QCOMPARE(_screen->scrollGeometry().height(), fullHeight);

		// The forward list points into the histories: it goes with the views, before them.
		QVERIFY(_main->onForward(kCarol, ForwardContext));
		_main->clearViews();
		QVERIFY(!_main->hasForwardingItems());
		App::setContextMenuItemId(QString());
	}

	// A reply shows the quoted message above the composer and drops a waiting forward; the close
	// button drops the reply; a click on the quoted text shows the quoted message, also when the
	// strip appeared under the pointer; the next send carries the quote and ends the reply.
	void replyStrip() {
		const auto quoted = incoming_(kBob, QStringLiteral("Can you check the draft?"));
		QVERIFY(!quoted.isEmpty());
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(rowTop(kBob, quoted) >= 0);
		const auto fullHeight = _screen->scrollGeometry().height();
		App::setContextMenuItemId(quoted);
		QVERIFY(_main->onForward(kBob, ForwardContext));
		QVERIFY(_screen->isForwarding());
		_screen->onReplyToMessage();
		QVERIFY(!_main->hasForwardingItems());
		QCOMPARE(_screen->replyTargetId(), quoted);
		QVERIFY(_screen->stripShown() && _screen->stripCloseButton()->isVisible());
		QCOMPARE(_screen->scrollGeometry().height(), fullHeight - int(st::replyHeight));
		const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath());
		QVERIFY(_screen->grab().save(out + QStringLiteral("/chatscreen-reply.png")));

		QTest::mouseClick(_screen->stripCloseButton(), Qt::LeftButton);
		QVERIFY(_screen->replyTargetId().isEmpty());
		QVERIFY(!_screen->stripShown());
		QCOMPARE(_screen->scrollGeometry().height(), fullHeight);

		_screen->onReplyToMessage();
		_screen->scrollToEnd();
		const auto text = _screen->stripTextRect();
		// The strip appeared under a pointer that has not moved since: a click there still jumps.
		QTest::mouseClick(_screen, Qt::LeftButton, Qt::NoModifier, text.center());
		QCOMPARE(_screen->activeMsgId(), quoted);
		QCOMPARE(_screen->replyTargetId(), quoted);
		_screen->scrollToEnd();
		QCOMPARE(_screen->activeMsgId(), QString());
		// The icon area neither jumps nor cancels; the quoted text jumps to the message.
		QTest::mouseMove(_screen, QPoint(5, text.center().y()));
		QTest::mouseClick(_screen, Qt::LeftButton, Qt::NoModifier, QPoint(5, text.center().y()));
		QCOMPARE(_screen->replyTargetId(), quoted);
		QCOMPARE(_screen->activeMsgId(), QString());
		QTest::mouseMove(_screen, text.center());
		QTest::mouseClick(_screen, Qt::LeftButton, Qt::NoModifier, text.center());
		QCOMPARE(_screen->activeMsgId(), quoted);
		QCOMPARE(_screen->replyTargetId(), quoted);

		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("Yes, on it"));
		QTest::keyClick(field, Qt::Key_Return);
		const auto sent = lastUid(kBob);
		QCOMPARE(message(sent)->content(), QStringLiteral("Yes, on it"));
		QVERIFY(message(sent)->replyInfo());
		QCOMPARE(message(sent)->attachment().rMsgUid, quoted);
		QVERIFY(_screen->replyTargetId().isEmpty());
		QVERIFY(!_screen->stripShown());
		QCOMPARE(finalState(sent), int(Xmpp::Message::Success));

		// A voice note recorded while replying answers the reply and ends it.
		_screen->onReplyToMessage();
		QCOMPARE(_screen->replyTargetId(), quoted);
		_screen->recordDone(QByteArray(6000, 'r'), 2 * 48000, QString(), kBob);
		QVERIFY(_screen->replyTargetId().isEmpty());
		QVERIFY(!_screen->stripShown());
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Audio;
		}));
		const auto voice = lastUid(kBob);
		QVERIFY(message(voice)->replyInfo());
		QCOMPARE(message(voice)->attachment().rMsgUid, quoted);
		QCOMPARE(finalState(voice), int(Xmpp::Message::Success));
		App::setContextMenuItemId(QString());
	}

	// Restart: the histories (the in-memory drafts) go and the stores are read again.
	void restartStores() {
		// The views let go of the histories first, as on sign-out.
		_main->clearViews();
		App::allHistories().clear();
		Local::finish();
		Local::internal::resetState();
		Local::readSettings();
		QCOMPARE(Local::loadMap(QByteArray()), Local::MapReadOk);
	}

	// Each chat keeps its draft while the user moves between chats, the stored draft comes back
	// after a restart, and a sent text leaves no draft behind.
	void draftsAcrossChatsAndRestart() {
		_main->showPeerHistory(kBob, QString());
		QTest::keyClicks(_screen->composer()->text()->field(), QStringLiteral("draft for bob"));
		_main->showPeerHistory(kCarol, QString());
		QCOMPARE(_screen->composer()->getLastText(), QString());
		_main->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->composer()->getLastText(), QStringLiteral("draft for bob"));

		restartStores();
		_main->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->composer()->getLastText(), QStringLiteral("draft for bob"));
		_screen->sendClicked();
		QCOMPARE(_screen->composer()->getLastText(), QString());
		QCOMPARE(finalState(lastUid(kBob)), int(Xmpp::Message::Success));

		restartStores();
		_main->showPeerHistory(kBob, QString());
		QCOMPARE(_screen->composer()->getLastText(), QString());
	}

	// A draft is written soon after the keys that change it, not once a key: typing at a key
	// every 20 ms writes its files a few times a second (each write waits for the disk twice).
	void typingWritesTheDraftAFewTimesASecond() {
		_main->showPeerHistory(kCarol, QString());
		const auto folder = QFile::encodeName(Local::internal::userBasePath());
		const auto watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		QVERIFY(watch >= 0);
		QVERIFY(inotify_add_watch(watch, folder.constData(), IN_CLOSE_WRITE) >= 0);
		QElapsedTimer typing;
		typing.start();
		QTest::keyClicks(_screen->composer()->text()->field(), QStringLiteral("thirty keys to type one by one"),
			Qt::NoModifier, 20);
		const auto typedMs = typing.elapsed();
		QTest::qWait(600);
		auto writes = 0;
		alignas(inotify_event) char buffer[64 * 1024];
		for (ssize_t got = 0; (got = ::read(watch, buffer, sizeof(buffer))) > 0;) {
			for (auto at = buffer; at < buffer + got;) {
				const auto event = reinterpret_cast<const inotify_event *>(at);
				writes += (event->mask & IN_CLOSE_WRITE) ? 1 : 0;
				at += sizeof(inotify_event) + event->len;
			}
		}
		::close(watch);
		// The draft and its cursor at each write, the map once for the new draft's key.
		const auto bound = 2 * int(typedMs / 200 + 2) + 2;
		qInfo("%d file writes for 30 keys in %lld ms", writes, typedMs);
		QVERIFY2(writes >= 2 && writes <= bound, qPrintable(QStringLiteral("%1 writes, %2 at most").arg(writes).arg(bound)));
		restartStores();
		_main->showPeerHistory(kCarol, QString());
		QCOMPARE(_screen->composer()->getLastText(), QStringLiteral("thirty keys to type one by one"));
	}

	// The top bar's member count opens the open group's member popup and closes it again; a group
	// that hides its members from plain members shows it only to its owner and managers.
	void membersButton_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("memberHide");
		QTest::addColumn<QString>("owner");
		QTest::addColumn<bool>("shown");
		const auto group = QStringLiteral("u1001_1");
		QTest::newRow("a group") << group << false << QStringLiteral("u1001") << true;
		QTest::newRow("a hiding group, its owner") << group << true << QStringLiteral("u1001") << true;
		QTest::newRow("a hiding group, a member") << group << true << kBob << false;
		QTest::newRow("a one-to-one chat") << kBob << false << QStringLiteral("u1001") << false;
	}
	void membersButton() {
		QFETCH(QString, peer);
		QFETCH(bool, memberHide);
		QFETCH(QString, owner);
		QFETCH(bool, shown);
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		const auto wasOwner = group->owner();
		const auto wasHiding = group->memberHide();
		group->setOwner(owner);
		group->setMemberHide(memberHide);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
		_main->showPeerHistory(peer, QString());
		QTRY_VERIFY(_main->topBar()->isVisible());
		const auto button = _main->topBar()->membersButton();
		QCOMPARE(button->isVisible(), shown);
		if (shown) {
			QCOMPARE(button->text(), QStringLiteral("3 members"));
			QTest::mouseClick(button, Qt::LeftButton);
			QTRY_VERIFY(_screen->memberDropdown()->isVisible() && !_screen->memberDropdown()->isHiding());
			QTest::mouseClick(button, Qt::LeftButton);
			QTRY_VERIFY(_screen->memberDropdown()->isHidden());
		}
		group->setOwner(wasOwner);
		group->setMemberHide(wasHiding);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
	}

	// A document dropped on the document area is sent into the open chat.
	void dropOnDocumentArea() {
		_main->showPeerHistory(kBob, QString());
		const auto path = _sources.filePath(QStringLiteral("dropped.bin"));
		QVERIFY(writePattern(path, 6000, 5));
		QMimeData data;
		data.setUrls({ QUrl::fromLocalFile(path) });
		QDragEnterEvent enter(_screen->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(_screen, &enter);
		const auto area = _screen->documentDropArea();
		QTRY_VERIFY(area->isVisible());
		const auto before = lastUid(kBob);
		const auto inside = area->rect().center();
		// The pointer enters the area: it is the drag's target from now on.
		QDragEnterEvent enterArea(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(area, &enterArea);
		QDragMoveEvent move(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(area, &move);
		QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(area, &drop);
		QVERIFY(waitFor([&] { return lastUid(kBob) != before; }));
		const auto uid = lastUid(kBob);
		QCOMPARE(message(uid)->type(), Xmpp::Message::File);
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		QTRY_VERIFY(area->isHidden());
	}

	// A click on the quote of a reply shows the quoted message and leaves a way back: the newest
	// button first returns to the reply, then goes to the end. The way back outlives a visit to a
	// profile (the back stack keeps it); ids of messages gone are dropped.
	void returnPoints() {
		const auto quoted = incoming_(kBob, QStringLiteral("Where is the agenda?"));
		QVERIFY(!quoted.isEmpty());
		for (auto i = 0; i != 14; ++i) {
			QVERIFY(!incoming_(kBob, QStringLiteral("Filler line %1").arg(i)).isEmpty());
		}
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(rowTop(kBob, quoted) >= 0);
		App::setContextMenuItemId(quoted);
		_screen->onReplyToMessage();
		App::setContextMenuItemId(QString());
		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("In the shared folder"));
		QTest::keyClick(field, Qt::Key_Return);
		const auto reply = lastUid(kBob);
		QVERIFY(message(reply)->replyInfo());
		QTRY_VERIFY(rowInView(kBob, reply));
		QVERIFY(!rowInView(kBob, quoted));
		QVERIFY(_screen->returnPoints().isEmpty());

		// The quote of the reply's row, found as the mouse would: the point where the row offers
		// the message link.
		const auto item = App::itemById(kBob, reply);
		QPoint at(-1, -1);
		for (auto y = 0; y < item->height() && at.x() < 0; y += 2) {
			for (auto x = 0; x < _screen->messageList()->width() && at.x() < 0; x += 4) {
				TextLinkPtr link;
				int32 state = 0;
				item->linkStateAt(link, state, x, y);
				if (link && link->type() == QLatin1String("MessageLink")) {
					at = QPoint(x, y);
				}
			}
		}
		QVERIFY2(at.x() >= 0, "the reply's quote offers no link");
		const auto list = _screen->messageList();
		const QPoint pos(at.x(), rowTop(kBob, reply) + at.y());
		QTest::mouseMove(list, pos);
		QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, pos);
		QTRY_COMPARE(_screen->activeMsgId(), quoted);
		QTRY_VERIFY(rowInView(kBob, quoted));
		QCOMPARE(_screen->returnPoints(), QList<QString>{ reply });
		QCOMPARE(_screen->returnItem(), item);
		QTRY_VERIFY(_screen->toNewestButton()->isVisible());

		// The way back survives a profile visit through the back stack.
		_main->showPeerProfile(kBob);
		QVERIFY(_main->profilePage());
		QVERIFY(_screen->returnPoints().isEmpty());
		_main->goBack();
		_screen->finishSlideIn();
		QCOMPARE(_screen->peer(), kBob);
		QCOMPARE(_screen->returnPoints(), QList<QString>{ reply });

		QTest::mouseClick(_screen->toNewestButton(), Qt::LeftButton);
		QCOMPARE(_screen->activeMsgId(), reply);
		QCOMPARE(_screen->highlightedMsgId(), reply);
		QVERIFY(_screen->returnPoints().isEmpty());
		QTRY_VERIFY(rowInView(kBob, reply));

		// Handed back: only for the open chat, and messages no longer there are dropped.
		_screen->restoreReturnPoints(kBob, { quoted, reply, QStringLiteral("gone-message") });
		QCOMPARE(_screen->returnPoints(), (QList<QString>{ quoted, reply }));
		_screen->restoreReturnPoints(kCarol, { quoted });
		QCOMPARE(_screen->returnPoints(), (QList<QString>{ quoted, reply }));
		// Another chat starts without them.
		_main->showPeerHistory(kCarol, QString());
		QVERIFY(_screen->returnPoints().isEmpty());
	}

	// The chat screen slides in over the picture of what was shown before (forward), or the old
	// picture slides away over it (back): only the pictures are drawn meanwhile, in the screen and
	// in the top bar, the controls are hidden; at the end they are back. Leaving a profile page
	// slides the chat in.
	void slideIn_data() {
		QTest::addColumn<bool>("back");
		QTest::newRow("forward") << false;
		QTest::newRow("back") << true;
	}
	void slideIn() {
		QFETCH(bool, back);
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(_screen->composer()->isVisible());
		QPixmap before(_screen->size());
		before.fill(QColor(200, 20, 20));
		QPixmap barBefore(_main->topBar()->size());
		barBefore.fill(QColor(20, 20, 200));
		_screen->startSlideIn(before, barBefore, back);
		QVERIFY(_screen->isSliding());
		QVERIFY(_screen->composer()->isHidden());
		QVERIFY(_screen->toNewestButton()->isHidden());
		QVERIFY(_screen->animStep_show(double(st::slideDuration) / 2.));
		// Forward the old picture is on the left, moving out; back it lies over the right part.
		const auto shot = _screen->grab().toImage();
		const auto bar = _main->topBar()->grab().toImage();
		const auto probeX = back ? shot.width() - 5 : 5;
		const QColor pixel = shot.pixelColor(probeX, shot.height() / 2);
		QVERIFY2(pixel.red() > 100 && pixel.green() < 60, qPrintable(pixel.name()));
		const QColor barPixel = bar.pixelColor(back ? bar.width() - 5 : 5, bar.height() / 2);
		QVERIFY2(barPixel.blue() > 100 && barPixel.red() < 60, qPrintable(barPixel.name()));
		QVERIFY(!_screen->animStep_show(double(st::slideDuration)));
		QVERIFY(!_screen->isSliding());
		QVERIFY(_screen->composer()->isVisible());
		const QColor after = _screen->grab().toImage().pixelColor(probeX, shot.height() / 2);
		QVERIFY(!(after.red() > 150 && after.green() < 40));

		// A click on the top bar closes the chat only in the narrow layout.
		_main->onTopBarClick();
		QCOMPARE(_screen->peer(), kBob);
		cSetWideMode(false);
		_main->onTopBarClick();
		QVERIFY(_screen->peer().isEmpty());
		cSetWideMode(true);
		_main->applyLayoutMode();
		_main->showPeerHistory(kBob, QString());

		// Through the hub: back from a profile page the chat slides in.
		_main->showPeerProfile(kBob);
		_main->goBack();
		QVERIFY(_screen->isSliding());
		QTRY_VERIFY_WITH_TIMEOUT(!_screen->isSliding(), 2000);
		QVERIFY(_screen->composer()->isVisible());
	}

	// The top bar's status line of the open chat: a user's remark, a group's members or state,
	// the own chat's cloud capacity; it follows the peer's changes.
	void statusLine_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("change");
		QTest::addColumn<QString>("expected");
		QTest::newRow("user remark") << kBob << 0 << "Bob from accounts";
		QTest::newRow("group members") << "u1001_1" << 0 << "3 members";
		QTest::newRow("voice-only group") << "u1001_1" << 1 << QString(lang(lng_chat_status_voice_only));
		QTest::newRow("forbidden group") << "u1001_1" << 2 << QString(lang(lng_chat_status_forbidden));
		QTest::newRow("own cloud") << "u1001" << 0
			<< QString(lng_pexi_cloud_capacity(lt_current, sizeToTextWithUnits(1024 * 1024), lt_max,
				sizeToTextWithUnits(qint64(1024) * 1024 * 1024)));
	}
	void statusLine() {
		QFETCH(QString, peer);
		QFETCH(int, change);
		QFETCH(QString, expected);
		const auto bob = Xmpp::peerData()->user(kBob);
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		const auto self = Xmpp::peerData()->peer(QStringLiteral("u1001"));
		QVERIFY(bob && group && self);
		const auto remark = bob->remark();
		self->setSessionCurrentCapacity(1024 * 1024);
		self->setSessionMaxCapacity(quint64(1024) * 1024 * 1024);
		_main->showPeerHistory(peer, QString());
		QTRY_VERIFY(_main->topBar()->isVisible());
		if (peer == kBob) {
			bob->setRemark(QStringLiteral("Bob from accounts"));
			emit Xmpp::xmppManager()->peersUserUpdated(bob);
		} else if (change) {
			(change == 1) ? group->setVoiceState(true) : group->setForbiddenState(true);
			emit Xmpp::xmppManager()->peersGroupUpdated(group);
		}
		QCOMPARE(_screen->statusText(), expected);
		const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath());
		if (peer == kBob) {
			QVERIFY(_main->topBar()->grab().save(out + QStringLiteral("/chatscreen-topbar-user.png")));
		}
		bob->setRemark(remark);
		group->setVoiceState(false);
		group->setForbiddenState(false);
		emit Xmpp::xmppManager()->peersUserUpdated(bob);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
	}

	// Content handed over from another program waits in the row above the composer; the next
	// send makes it a share message of the chat first (only the share keys, each a string), which
	// goes out once the server named the sharing application; an application the server does not
	// know fails the message.
	void sharedContent_data() {
		QTest::addColumn<QString>("appId");
		QTest::addColumn<int>("state");
		QTest::addColumn<QString>("appName");
		QTest::newRow("known application") << "app-notes" << int(Xmpp::Message::Success) << "Team Notes";
		QTest::newRow("unknown application") << "app-missing" << int(Xmpp::Message::Error) << "";
	}
	void sharedContent() {
		QFETCH(QString, appId);
		QFETCH(int, state);
		QFETCH(QString, appName);
		_main->showPeerHistory(kCarol, QString());
		cSetToShareContent(QStringLiteral("{\"px_share_content_type\":\"web\",\"px_share_web_title\":\"Quarterly plan\","
			"\"px_share_web_url\":\"https://plans.test/q3\",\"px_share_web_des\":\"What we do next\","
			"\"px_share_web_thumb\":5,\"px_share_app_id\":\"%1\",\"extra\":\"dropped\"}").arg(appId));
		cSetShareFromOutside(true);
		_main->showPeerHistory(kBob, QString());
		QVERIFY(_screen->stripShown());
		QVERIFY(_screen->stripCloseButton()->isVisible());
		if (state == int(Xmpp::Message::Success)) {
			const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath());
			QVERIFY(_screen->grab().save(out + QStringLiteral("/chatscreen-share.png")));
		}
		QSignalSpy succeeded(_main->shareLookup(), &ShareLookup::found);
		QSignalSpy failed(_main->shareLookup(), &ShareLookup::failed);
		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("Have a look"));
		QTest::keyClick(field, Qt::Key_Return);
		QVERIFY(!cShareFromOutside());
		QVERIFY(!_screen->stripShown());
		QVERIFY(_screen->stripCloseButton()->isHidden());
		QCOMPARE(message(lastUid(kBob))->content(), QStringLiteral("Have a look"));
		QTRY_VERIFY_WITH_TIMEOUT(succeeded.size() + failed.size() == 1, ChatTest::kWait);
		const auto uid = (succeeded.isEmpty() ? failed : succeeded).front().at(0).toString();
		const auto share = message(uid);
		QVERIFY(share);
		QCOMPARE(share->type(), Xmpp::Message::Share);
		QCOMPARE(share->with(), kBob);
		QCOMPARE(finalState(uid), state);
		const auto content = QJsonDocument::fromJson(share->content().toUtf8()).object();
		QCOMPARE(content.size(), 8);
		QVERIFY(!content.contains(QStringLiteral("extra")));
		QCOMPARE(content.value(QStringLiteral("px_share_web_title")).toString(), QStringLiteral("Quarterly plan"));
		QCOMPARE(content.value(QStringLiteral("px_share_app_name")).toString(), appName);
		QVERIFY(content.value(QStringLiteral("px_share_web_thumb")).isString());
		QVERIFY(_chat.state().value(QStringLiteral("app_infos")).toArray().contains(appId));
	}

	// Menus outside the message lists (the attention panel's rows) reach the open list through the
	// hub's relays, acting on the context-menu message.
	void contextRelays() {
		const auto id = incoming_(kBob, QStringLiteral("Relay me to the clipboard"));
		QVERIFY(!id.isEmpty());
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(rowTop(kBob, id) >= 0);
		QApplication::clipboard()->clear();
		App::setContextMenuItemId(id);
		emit _main->contextActions()->copyContextText(false);
		QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Relay me to the clipboard"));
		emit _main->contextActions()->replyMessage(false);
		QCOMPARE(_screen->replyTargetId(), id);
		_screen->dropReplyTarget();
		App::setContextMenuItemId(QString());
	}

	// A voice-only group has no composer: Enter in its message list sends a waiting forward (a
	// voice note); elsewhere Enter leaves it waiting for the composer's send.
	void enterForwardsInVoiceGroups_data() {
		QTest::addColumn<bool>("voiceOnly");
		QTest::addColumn<bool>("sent");
		QTest::newRow("voice-only group") << true << true;
		QTest::newRow("ordinary group") << false << false;
	}
	void enterForwardsInVoiceGroups() {
		QFETCH(bool, voiceOnly);
		QFETCH(bool, sent);
		_main->showPeerHistory(kBob, QString());
		QByteArray voice(8000, 'v');
		_screen->recordDone(voice, 2 * 48000, QString(), kBob);
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Audio;
		}));
		const auto id = lastUid(kBob);
		QCOMPARE(finalState(id), int(Xmpp::Message::Success));
		const auto groupId = QStringLiteral("u1001_1");
		const auto before = lastUid(groupId);
		const auto group = Xmpp::peerData()->group(groupId);
		App::setContextMenuItemId(id);
		QVERIFY(_main->onForward(groupId, ForwardContext));
		App::setContextMenuItemId(QString());
		QCOMPARE(_screen->peer(), groupId);
		// The group turns voice-only while the forward waits.
		group->setVoiceState(voiceOnly);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
		QVERIFY(_main->hasForwardingItems());
		QTRY_VERIFY(_screen->messageList());
		QTest::keyClick(_screen->messageList(), Qt::Key_Return);
		QCOMPARE(_main->hasForwardingItems(), !sent);
		if (sent) {
			QVERIFY(waitFor([&] { return lastUid(groupId) != before; }));
			QCOMPARE(message(lastUid(groupId))->type(), Xmpp::Message::Audio);
			QVERIFY(!message(lastUid(groupId))->attention());
		} else {
			QCOMPARE(lastUid(groupId), before);
		}
		_main->cancelForwarding();
		group->setVoiceState(false);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
	}

	// Files dropped on a chat's row in the hub's chat list open that chat and go out from it.
	void filesDroppedOnChatListRow() {
		_main->showPeerHistory(kBob, QString());
		const auto column = qobject_cast<DialogsWidget*>(_main->dialogsWidget());
		QVERIFY(column);
		QTRY_VERIFY(column->chatList()->dialogsList().list().rowFor(kCarol));
		const auto path = _sources.filePath(QStringLiteral("dropped-on-row.bin"));
		QVERIFY(writePattern(path, 4000, 7));
		QMimeData files;
		files.setUrls({ QUrl::fromLocalFile(path) });
		const auto scroll = column->listScroll();
		const auto row = column->chatList()->dialogsList().list().rowFor(kCarol);
		const auto over = scroll->mapTo(column, QPoint(40, row->pos() * int(st::dlgHeight) + 20 - scroll->scrollPosition()));
		QDragEnterEvent enter(over, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(column, &enter);
		QVERIFY(enter.isAccepted());
		QDragMoveEvent move(over, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(column, &move);
		QVERIFY(move.isAccepted());
		const auto before = lastUid(kCarol);
		QDropEvent drop(over, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(column, &drop);
		QCOMPARE(_screen->peer(), kCarol);
		QVERIFY(waitFor([&] { return lastUid(kCarol) != before; }));
		const auto uid = lastUid(kCarol);
		QCOMPARE(message(uid)->type(), Xmpp::Message::File);
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
	}

	// A downloaded file the user asked to open: an animated picture plays in its row instead of
	// leaving the program.
	void openedDownloadPlaysAnimation() {
		_main->showPeerHistory(kBob, QString());
		// Two frames of one pixel each.
		static const unsigned char kGif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
			0xff, 0xff, 0xff, 0, 0, 0,
			0x21, 0xf9, 4, 0, 10, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0,
			0x21, 0xf9, 4, 0, 10, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4c, 1, 0,
			0x3b };
		const auto path = _sources.filePath(QStringLiteral("moving.gif"));
		{
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly));
			file.write(reinterpret_cast<const char*>(kGif), sizeof(kGif));
		}
		QImageReader check(path);
		QVERIFY(check.supportsAnimation() && check.imageCount() == 2);
		const auto uid = _screen->uploadDocumentPath(path, false, QString(), QString());
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		const auto document = App::documentRecord(uid);
		QTRY_VERIFY(App::itemById(kBob, uid));
		const auto item = App::itemById(kBob, uid);
		QVERIFY(!gifPlayingItem(item));
		const auto target = _session.filePath(QStringLiteral("downloaded.gif"));
		document->openOnSave = 1;
		document->openOnSaveMsgUid = uid;
		document->save(target);
		QVERIFY(document->loader);
		connect(document->loader, &PexiCloudFileDownloader::progress, _main.get(), &MainWidget::documentLoadProgress);
		QTRY_VERIFY_WITH_TIMEOUT(gifPlayingItem(item), ChatTest::kWait);
		QCOMPARE(document->openOnSave, 0);
		QCOMPARE(readAll(target), readAll(path));
		toggleGifPlayback(item, target);
		QVERIFY(!gifPlayingItem(item));
	}

	// A download that failed starts again from the failure's retry, to the same place: its row says
	// it failed, then counts the new download, and the file arrives whole. The retry is spent.
	void failedDownloadRetried() {
		_main->showPeerHistory(kBob, QString());
		const auto path = _sources.filePath(QStringLiteral("retried.bin"));
		QVERIFY(writePattern(path, 70000, 21));
		const auto uid = _screen->uploadDocumentPath(path, false, QString(), QString());
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
		QTRY_VERIFY(App::itemById(kBob, uid));
		const auto item = App::itemById(kBob, uid);
		QVERIFY(item->media() && item->media()->type() == MediaTypeDocument);
		const auto row = static_cast<HistoryDocument*>(item->media());
		const auto document = App::documentRecord(uid);
		QCOMPARE(row->document(), document);
		const auto stored = _storage.storePath(message(uid)->attachment().key);
		QVERIFY2(QFile::exists(stored), qPrintable(stored));
		// How often the row was asked to repaint.
		auto repaints = 0;
		const auto following = connect(&App::allHistories(), &Histories::itemRepaint, this,
			[&](const QString &, const HistoryItem *repainted) { repaints += (repainted == item) ? 1 : 0; });
		const auto done = qScopeGuard([&] { disconnect(following); });

		// The storage has lost the file for a while: the first download fails.
		QVERIFY(QFile::rename(stored, stored + QStringLiteral(".away")));
		FollowedDownloads followed(_main.get());
		const auto target = _session.filePath(QStringLiteral("retried.bin"));
		document->save(target);
		QTRY_COMPARE_WITH_TIMEOUT(document->status, int32(-1), ChatTest::kWait);
		QCOMPARE(row->statusText(item), lang(lng_attach_failed));
		QVERIFY(repaints > 0);
		QVERIFY(!QFile::exists(target));

		QVERIFY(QFile::rename(stored + QStringLiteral(".away"), stored));
		repaints = 0;
		_main->documentLoadRetry();
		QVERIFY(document->loader);
		QCOMPARE(document->loader->targetPath(), target);
		QCOMPARE(row->statusText(item), downloadProgressText(0, document->size));
		QCOMPARE(row->buttonText(), lang(lng_media_cancel));
		QTRY_VERIFY_WITH_TIMEOUT(!document->loader, ChatTest::kWait);
		QCOMPARE(readAll(target), readAll(path));
		QCOMPARE(document->downloadedPath(true), target);
		QVERIFY(row->statusText(item) != lang(lng_attach_failed));
		QVERIFY(repaints > 0);

		_main->documentLoadRetry();
		QVERIFY(!document->loader);
	}

	// Pinned cards, pictures and articles have views of their own: a card names its kind and
	// peer, a picture switches between its small and large heights keeping its width, an article
	// shows its title and opens through its link; an article without entries is still shown.
	void pinnedCardPictureArticle() {
		_main->showPeerHistory(kBob, QString());
		QWidget host;
		const auto carol = Xmpp::peerData()->peer(kCarol);
		const auto card = _main->sendCardMessage(App::historyForPeer(kBob), carol, false);
		QVERIFY(!card.isEmpty());
		std::unique_ptr<PinnerWidgetInnerBase> view(PinnerWidgetInnerBase::create(&host, card, 400));
		const auto cardView = qobject_cast<PinnerWidgetInnerCard*>(view.get());
		QVERIFY(cardView);
		QCOMPARE(cardView->cardPeer(), carol);
		QCOMPARE(cardView->kindButton()->text(), lang(lng_friend_card));
		QVERIFY(!cardView->nameLabel()->text().isEmpty());
		QCOMPARE(cardView->height(), cardView->kindButton()->height() + int(st::mediaThumbSize));

		_screen->uploadImage(pattern(800, 600), QString());
		QVERIFY(waitFor([&] {
			const auto m = message(lastUid(kBob));
			return m && m->type() == Xmpp::Message::Image;
		}));
		const auto picture = lastUid(kBob);
		QCOMPARE(finalState(picture), int(Xmpp::Message::Success));
		view.reset(PinnerWidgetInnerBase::create(&host, picture, 400));
		const auto pictureView = qobject_cast<PinnerWidgetInnerImage*>(view.get());
		QVERIFY(pictureView && pictureView->photo());
		QCOMPARE(pictureView->collapseState(), 1);
		QCOMPARE(pictureView->size(), QSize(400, int(st::mediaThumbSize)));
		host.show();
		QSignalSpy resized(pictureView, &PinnerWidgetInnerBase::contentResized);
		pictureView->toggleCollapse();
		QCOMPARE(pictureView->collapseState(), 0);
		QCOMPARE(pictureView->size(), QSize(400, int(st::pinnerContentHeight)));
		QCOMPARE(resized.size(), 1);

		const auto article = [&](const QString &content) {
			std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Xmpp::Message::ChannelArticle));
			factory->setContent(content);
			factory->setWith(kBob);
			const auto m = factory->create();
			Xmpp::messageData()->cacheMessage(kBob, m);
			Xmpp::messageData()->addMessage(kBob, m);
			return m->uniqueId();
		};
		const auto full = article(QStringLiteral("[{\"title\":\"Release notes\",\"article_id\":\"art-7\","
			"\"title_img_key\":\"\",\"channel_inner_id\":\"chan-2\"}]"));
		view.reset(PinnerWidgetInnerBase::create(&host, full, 400));
		auto articleView = qobject_cast<PinnerWidgetInnerArticle*>(view.get());
		QVERIFY(articleView);
		QCOMPARE(articleView->articleTitle(), QStringLiteral("Release notes"));
		const auto link = dynamic_cast<ChannelArticleOpenLink*>(articleView->openLink().data());
		QVERIFY(link);
		QCOMPARE(link->articleId(), QStringLiteral("art-7"));
		QCOMPARE(link->channelInnerId(), QStringLiteral("chan-2"));
		QCOMPARE(articleView->height(), int(st::mediaThumbSize));
		view.reset(PinnerWidgetInnerBase::create(&host, article(QStringLiteral("[]")), 400));
		articleView = qobject_cast<PinnerWidgetInnerArticle*>(view.get());
		QVERIFY(articleView);
		QVERIFY(!articleView->openLink());
		QVERIFY(articleView->articleTitle().isEmpty());
		QCOMPARE(articleView->height(), int(st::mediaThumbSize));
	}

	// Pictures of the chat screen with the composer, and of a group chat with the watermark and
	// the pinned-items panel over an attention message from Bob; closing the panel confirms the
	// message and gives the list its space back.
	void screenshots() {
		const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath());
		_main->showPeerHistory(kBob, QString());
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
		_main->showPeerHistory(group, QString());
		QVERIFY(!_screen->pinner());
		// The member popup opened before the panel came stays over it.
		_screen->toggleGroupMembers();
		QTRY_VERIFY(_screen->memberDropdown()->isVisible() && !_screen->memberDropdown()->isHiding());
		GroupTopManager::instance()->onNewMessageReceived(attention);
		QTRY_VERIFY(_screen->pinner() && _screen->pinner()->isVisible());
		QVERIFY(_screen->children().indexOf(_screen->memberDropdown()) > _screen->children().indexOf(_screen->pinner()));
		_screen->toggleGroupMembers();
		QTRY_VERIFY(_screen->memberDropdown()->isHidden());
		QCOMPARE(_screen->pinner()->pinnerId(), attention->uniqueId());
		QCOMPARE(_screen->scrollGeometry().top(), _screen->pinner()->height());
		QVERIFY(_screen->watermarkText().endsWith(QStringLiteral("  1001")));
		QTest::qWait(200);
		const auto shot = _screen->grab();
		QVERIFY(shot.save(out + QStringLiteral("/chatscreen-group.png")));

		_chat.clearRecords();
		// The group's row in the chat list is drawn again without the top message's mark.
		ListHub listHub;
		_screen->setHubs({ &listHub, &listHub });
		QTest::mouseClick(_screen->pinner()->closeButton(), Qt::LeftButton);
		QTRY_VERIFY(!_screen->pinner());
		QCOMPARE(listHub.list.updated, QStringList{ group });
		_screen->setHubs(_main->screenHubs());
		QCOMPARE(_screen->scrollGeometry().top(), 0);
		QVERIFY(attention->topIsRead());
		QTRY_VERIFY_WITH_TIMEOUT(!_chat.requests().isEmpty(), ChatTest::kWait);
		Xmpp::server()->supportGroupWatermark = false;
	}

	// Whatever goes out from the attention panel closes it, a text as a file, a picture or a voice
	// note, and goes as an attention message (the signed-in user owns the group).
	void sendingClosesTheAttentionPanel_data() {
		QTest::addColumn<int>("kind");
		QTest::newRow("text") << int(Xmpp::Message::Text);
		QTest::newRow("document") << int(Xmpp::Message::File);
		QTest::newRow("picture") << int(Xmpp::Message::Image);
		QTest::newRow("voice note") << int(Xmpp::Message::Audio);
	}
	void sendingClosesTheAttentionPanel() {
		QFETCH(int, kind);
		const auto groupId = QStringLiteral("u1001_1");
		_main->showPeerHistory(groupId, QString());
		QTRY_VERIFY(_screen->messageList() && _screen->composer()->isVisible());
		const auto before = lastUid(groupId);
		_screen->showAttentionPanel();
		QVERIFY(_screen->isAttentionPanelShown());
		if (kind == Xmpp::Message::Text) {
			const auto field = _screen->composer()->text()->field();
			QTest::keyClicks(field, QStringLiteral("all hands at four"));
			QTest::keyClick(field, Qt::Key_Return);
		} else if (kind == Xmpp::Message::Audio) {
			_screen->recordDone(QByteArray(6000, 'a'), 2 * 48000, QString(), QString());
		} else {
			const auto path = _sources.filePath(kind == Xmpp::Message::File ? QStringLiteral("minutes.bin")
				: QStringLiteral("board.png"));
			if (kind == Xmpp::Message::File) {
				QVERIFY(writePattern(path, 4000, 5));
			} else {
				QVERIFY(pattern(320, 240).save(path));
			}
			_screen->uploadFilePath(path, kind == Xmpp::Message::File ? PrepareDocument : PreparePhoto, QString(),
				QString());
		}
		QVERIFY(!_screen->isAttentionPanelShown());
		QVERIFY(waitFor([&] { return lastUid(groupId) != before; }));
		const auto uid = lastUid(groupId);
		QCOMPARE(int(message(uid)->type()), kind);
		QVERIFY(message(uid)->attention());
		QCOMPARE(finalState(uid), int(Xmpp::Message::Success));
	}

	// The composer shows only where the user may write: not for a member of a silenced group, nor
	// over the attention panel of a group whose members may not send attention messages; an owner
	// or a manager writes in both.
	void composerWhereWritingIsAllowed_data() {
		QTest::addColumn<QString>("owner");
		QTest::addColumn<bool>("manager");
		QTest::addColumn<bool>("forbidden");
		QTest::addColumn<bool>("attention");
		QTest::addColumn<bool>("shown");
		QTest::newRow("member of a silenced group") << kBob << false << true << false << false;
		QTest::newRow("manager of a silenced group") << kBob << true << true << false << true;
		QTest::newRow("owner of a silenced group") << QStringLiteral("u1001") << false << true << false << true;
		QTest::newRow("member, attention panel") << kBob << false << false << true << false;
		QTest::newRow("manager, attention panel") << kBob << true << false << true << true;
		QTest::newRow("member, open group") << kBob << false << false << false << true;
	}
	void composerWhereWritingIsAllowed() {
		QFETCH(QString, owner);
		QFETCH(bool, manager);
		QFETCH(bool, forbidden);
		QFETCH(bool, attention);
		QFETCH(bool, shown);
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		const auto wasOwner = group->owner();
		const auto wasManagers = group->groupManagers();
		const auto wasTop = group->memberSendTopMessage();
		_main->showPeerHistory(group->name(), QString());
		QTRY_VERIFY(_screen->messageList() && _screen->composer()->isVisible());
		group->setOwner(owner);
		group->setGroupManagers(manager ? QVariantMap{ { QStringLiteral("u1001"), 1 } } : QVariantMap());
		group->setForbiddenState(forbidden);
		group->setMemberSendTopMessage(false);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
		if (attention) {
			_screen->showAttentionPanel();
		}
		QCOMPARE(_screen->composer()->isVisible(), shown);
		if (!shown) {
			// The list takes the room the composer left.
			QCOMPARE(listScroll()->y() + listScroll()->height(), _screen->height());
		}
		_screen->hideAttentionPanel(true);
		group->setOwner(wasOwner);
		group->setGroupManagers(wasManagers);
		group->setForbiddenState(false);
		group->setMemberSendTopMessage(wasTop);
		emit Xmpp::xmppManager()->peersGroupUpdated(group);
		QVERIFY(_screen->composer()->isVisible());
	}

	// A bot's menu, as the server publishes it with the bot, comes with the bot's chat: the switch
	// flips the composer to the menu, an item sends its text, which the bot answers; another chat
	// has no menu.
	void botMenu() {
		const auto botId = QStringLiteral("bot_help");
		if (!Xmpp::peerData()->isSubscribedBot(botId)) {
			QVERIFY(!Xmpp::xmppManager()->subscribeBot(botId).isEmpty());
		}
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->bot(botId)
			&& !Xmpp::peerData()->bot(botId)->menuITemsJsonData().isEmpty(), ChatTest::kWait);
		_main->showPeerHistory(botId, QString());
		QTRY_VERIFY(_screen->messageList() && _screen->composer()->isVisible());
		const auto bar = _screen->composer();
		QVERIFY(bar->botMenu()->hasItems());
		QTRY_VERIFY(bar->switchButton()->isVisible());
		QVERIFY(!bar->menuShown());
		QTest::mouseClick(bar->switchButton(), Qt::LeftButton);
		QVERIFY(bar->menuShown());
		const auto buttons = bar->botMenu()->findChildren<FlatButton*>();
		QCOMPARE(buttons.size(), 2);
		QTRY_VERIFY(buttons[0]->isVisible());
		const auto out = qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath());
		QVERIFY(_main->grab().save(out + QStringLiteral("/chatscreen-bot-menu.png")));
		const auto before = lastUid(botId);
		QTest::mouseClick(buttons[0], Qt::LeftButton);
		QVERIFY(waitFor([&] { return lastUid(botId) != before; }));
		const auto sent = lastUid(botId);
		QCOMPARE(message(sent)->content(), QStringLiteral("/help"));
		QCOMPARE(finalState(sent), int(Xmpp::Message::Success));
		// The bot's answer follows.
		QVERIFY(waitFor([&] {
			const auto last = message(lastUid(botId));
			return last && last->dir() == Xmpp::Message::Recv;
		}));
		_main->showPeerHistory(kBob, QString());
		QTRY_VERIFY(_screen->messageList() && _screen->composer()->isVisible());
		QVERIFY(!bar->botMenu()->hasItems());
		QVERIFY(!bar->switchButton()->isVisible());
		QVERIFY(!bar->menuShown());
	}

	// At sign-out the histories go before the window: the chat screen leaves its chat first and a
	// forward waiting for the next send goes with them (held, the chat and the items would be read
	// after they were deleted). Last: no history is left, and the window goes next.
	void historiesGoBeforeTheScreen() {
		const auto id = incoming_(kBob, QStringLiteral("Forward me before the sign-out"));
		QVERIFY(!id.isEmpty());
		App::setContextMenuItemId(id);
		QVERIFY(_main->onForward(kCarol, ForwardContext));
		App::setContextMenuItemId(QString());
		QCOMPARE(_screen->peer(), kCarol);
		QVERIFY(_main->hasForwardingItems());
		QTest::keyClicks(_screen->composer()->text()->field(), QStringLiteral("kept at sign-out"));
		App::allHistories().clearAll();
		QVERIFY(_screen->peer().isEmpty());
		QVERIFY(!_main->hasForwardingItems());
		// The chat list, painted next, holds no row of a history that went.
		_main->resize(900, 700);
		(void)_main->grab();
	}

};

QTEST_MAIN(ChatScreenTest)
#include "tst_chatscreen.moc"
