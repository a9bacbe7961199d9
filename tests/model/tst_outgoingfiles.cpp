// The outgoing files over the real message store and histories, with a transport of the test's own:
// a file sent is stored and shown as one the user sent (never heard as an arrival), the chats that
// refuse a kind of file, what waits for a peer's keys (files and texts alike) and how an answer, the
// limit and a session back online release it, when a file counts as uploaded, and shared content
// found or not.
#include "historyfixture.h"

#include "model/conversations.h"
#include "model/outgoingfiles.h"
#include "core/session_identity.h"
#include "records/xmppchannel.h"
#include "records/xmppmessages.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Xmpp;

namespace {

// The session as the outgoing files see it: keys held or not, the queries asked, the messages
// sent, and the answers to tell.
struct FakeTransport final : ConversationTransport {
	bool keys = false;
	QStringList queried;
	QStringList sent; // the peers of the messages handed over
	int capacityQueries = 0;
	std::function<void(const QString &, bool)> answered;
	std::function<void()> online;

	bool ready() override { return true; }
	bool sendChatMessage(const QString &peer, ChatMessage *message, XmppResultHandlerPtr) override {
		std::unique_ptr<ChatMessage> owned(message);
		sent.append(peer);
		return true;
	}
	bool hasPeerKeys(const QString &) override { return keys; }
	void queryPeerKeys(const QString &peer) override { queried.append(peer); }
	void sendReadReceipts(const QString &, const QStringList &, XmppResultHandlerPtr) override {}
	void queryCloudCapacity() override { ++capacityQueries; }
	void followKeyAnswers(QObject *, std::function<void(const QString &, bool)> answer,
			std::function<void()> back) override {
		answered = std::move(answer);
		online = std::move(back);
	}
};

Message::MessageStatus stateOf(const QString &uid) {
	const auto msg = messageData()->message(uid);
	return msg ? msg->state() : Message::MessageStatus(-1);
}

} // namespace

class OutgoingFilesTest : public QObject {
	Q_OBJECT

private:
	QTemporaryDir _sources;
	std::unique_ptr<HistoryFixture> _fixture;
	// The conversations' transport and the files' own, as the program builds both over the session.
	FakeTransport *_texts = nullptr;
	FakeTransport *_transport = nullptr;
	std::unique_ptr<Conversations> _conversations;
	std::unique_ptr<OutgoingFiles> _files;
	int _serial = 0;

	// A document of the test's to send to peer.
	OutgoingFile document(const QString &peer) {
		const auto path = _sources.filePath(QStringLiteral("file-%1.bin").arg(++_serial));
		QFile file(path);
		if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(3000, char('a' + _serial % 26))) != 3000) {
			return {};
		}
		OutgoingFile result;
		result.type = Message::File;
		result.uid = QStringLiteral("file-%1").arg(_serial);
		result.peer = peer;
		result.path = path;
		result.fileName = QFileInfo(path).fileName();
		result.size = 3000;
		return result;
	}

private slots:
	void initTestCase() {
		startHistoryMedia();
		QVERIFY(_sources.isValid());
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
		auto texts = std::make_unique<FakeTransport>();
		_texts = texts.get();
		_conversations = std::make_unique<Conversations>(std::move(texts));
		auto transport = std::make_unique<FakeTransport>();
		_transport = transport.get();
		_files = std::make_unique<OutgoingFiles>(*_conversations, std::move(transport));
		QVERIFY(_transport->answered && _transport->online);
	}
	void cleanup() {
		_files.reset();
		_conversations.reset();
		_texts = _transport = nullptr;
		_fixture.reset();
	}

	// A document sent to a peer whose keys are not known: stored once, its row in its chat as a
	// message the user sent, the open chat told to show its end; never heard as a received
	// message. It waits for the keys, asked for once.
	void fileShownAsSentAndHeldForKeys() {
		QSignalSpy received(_conversations.get(), &Conversations::received);
		QSignalSpy into(_conversations.get(), &Conversations::sendingInto);
		QSignalSpy unread(&App::allHistories(), &Histories::unreadItemAdded);
		const auto file = document("u2");
		QVERIFY(!file.uid.isEmpty());
		const auto sent = _files->send(file);
		QCOMPARE(sent.uid, file.uid);
		QVERIFY(!sent.headFailed);
		const auto message = messageData()->message(file.uid);
		QVERIFY(message);
		QCOMPARE(int(message->type()), int(Message::File));
		QCOMPARE(int(message->dir()), int(Message::Send));
		QVERIFY(messageData()->contains(file.uid));
		const auto item = App::itemById("u2", file.uid);
		QVERIFY(item && item->isOutgoing());
		QCOMPARE(App::historyForPeer("u2")->lastMessageItem(), item);
		QCOMPARE(into.size(), 1);
		QCOMPARE(into.at(0).at(0).toString(), QStringLiteral("u2"));
		QCOMPARE(received.size(), 0);
		QCOMPARE(unread.size(), 0);
		QVERIFY(App::documentRecord(file.uid));
		QCOMPARE(_transport->queried, QStringList{ "u2" });
		QCOMPARE(_files->takeKeyWaitingMessages("u2"), QStringList{ file.uid });
		QCOMPARE(int(stateOf(file.uid)), int(Message::Inprogress));
	}

	// The chats that take no file of a kind; the screen shows why, the files send nothing there.
	void refusedChats_data() {
		QTest::addColumn<bool>("customerService");
		QTest::addColumn<bool>("channel");
		QTest::addColumn<bool>("security");
		QTest::addColumn<int>("type");
		QTest::addColumn<int>("refusal");
		using R = OutgoingFiles::Refusal;
		QTest::newRow("a user, a document") << false << false << true << int(Message::File) << int(R::None);
		QTest::newRow("a user, a picture") << false << false << true << int(Message::Image) << int(R::None);
		QTest::newRow("the customer service, a document") << true << false << true << int(Message::File)
			<< int(R::CustomerService);
		QTest::newRow("the customer service, a picture") << true << false << true << int(Message::Image) << int(R::None);
		QTest::newRow("a channel, a video") << false << true << true << int(Message::Video) << int(R::Channel);
		QTest::newRow("a channel, a picture") << false << true << true << int(Message::Image) << int(R::None);
		QTest::newRow("outside the security mode, a picture") << false << false << false << int(Message::Image)
			<< int(R::OutsideSecurityMode);
		QTest::newRow("outside the security mode, the customer service's picture") << true << false << false
			<< int(Message::Image) << int(R::None);
		QTest::newRow("outside the security mode, a voice note") << false << false << false << int(Message::Audio)
			<< int(R::None);
	}
	void refusedChats() {
		QFETCH(bool, customerService);
		QFETCH(bool, channel);
		QFETCH(bool, security);
		QFETCH(int, type);
		QFETCH(int, refusal);
		cSetSecurityMode(security);
		User service(customerServerName());
		service.setNickname(QStringLiteral("service"));
		Channel news(QStringLiteral("news"));
		news.setNickname(QStringLiteral("News"));
		QVERIFY(peerData()->addOrUpdateChannel(&news, false));
		const auto peer = peerData()->peer(customerService ? customerServerName() : channel ? QStringLiteral("news")
			: QStringLiteral("u2"));
		QVERIFY(peer);
		QCOMPARE(peer->isChannel(), channel);
		QCOMPARE(peer->isCustomerService(), customerService);
		QCOMPARE(int(OutgoingFiles::refusal(peer, Message::ChatMessageType(type))), refusal);
		if (refusal != int(OutgoingFiles::Refusal::None)) {
			auto file = document(peer->name());
			file.type = Message::ChatMessageType(type);
			QVERIFY(_files->send(file).uid.isEmpty());
			QVERIFY(!messageData()->message(file.uid));
		}
	}

	// The keys' answer releases what waited for them: with the keys a text goes to the session
	// through the conversations; without them, or past the limit, each message fails. A session
	// back online asks again for every peer still waited for.
	void keyAnswersRelease_data() {
		QTest::addColumn<int>("answer"); // 0 the keys came, 1 an answer without them, 2 no answer in time
		QTest::newRow("keys") << 0;
		QTest::newRow("no keys") << 1;
		QTest::newRow("past the limit") << 2;
	}
	void keyAnswersRelease() {
		QFETCH(int, answer);
		_texts->keys = false;
		const auto text = _conversations->sendText("u2", QStringLiteral("waits for keys"), QString(), {}, false);
		const auto file = document("u2");
		QCOMPARE(_files->send(file).uid, file.uid);
		// The text came through its history (the conversations asked too), the file directly; each
		// asked for the keys.
		QCOMPARE(_transport->queried, (QStringList{ "u2", "u2" }));
		QCOMPARE(_texts->queried, QStringList{ "u2" });
		_transport->online();
		QCOMPARE(_transport->queried.size(), 3);
		QVERIFY(_texts->sent.isEmpty());
		if (answer == 2) {
			_files->setKeyWaitLimitMs(200);
			QTRY_COMPARE_WITH_TIMEOUT(int(stateOf(text)), int(Message::Error), 5000);
		} else {
			_texts->keys = _transport->keys = (answer == 0);
			_transport->answered("u2", true);
		}
		if (answer == 0) {
			QCOMPARE(_texts->sent, QStringList{ "u2" });
			// No uploader here: the document stays as it was, neither sent nor failed.
			QCOMPARE(int(stateOf(file.uid)), int(Message::Inprogress));
		} else {
			QVERIFY(_texts->sent.isEmpty());
			QCOMPARE(int(stateOf(text)), int(Message::Error));
			QCOMPARE(int(stateOf(file.uid)), int(Message::Error));
		}
		QVERIFY(_files->takeKeyWaitingMessages("u2").isEmpty());
		// Nothing waits any more: a second answer releases nothing.
		const auto sent = _texts->sent;
		_transport->answered("u2", true);
		QCOMPARE(_texts->sent, sent);
	}

	// Only an upload that finished makes a file message count as uploaded, which a resend sends as
	// it is: not the key the file had from the start, nor a failed upload, nor a wait for the
	// peer's keys past the limit.
	void uploadFinishedOnlyOnceUploaded_data() {
		QTest::addColumn<int>("end"); // 0 uploaded, 1 the upload failed, 2 no keys in time
		QTest::newRow("uploaded") << 0;
		QTest::newRow("upload failed") << 1;
		QTest::newRow("no keys in time") << 2;
	}
	void uploadFinishedOnlyOnceUploaded() {
		QFETCH(int, end);
		const auto file = document("u2");
		QCOMPARE(_files->send(file).uid, file.uid);
		const auto message = messageData()->message(file.uid);
		QVERIFY(message && !message->attachment().key.isEmpty());
		QVERIFY(!OutgoingFiles::uploadFinished(*message));
		if (end == 2) {
			_files->setKeyWaitLimitMs(100);
			QTRY_COMPARE_WITH_TIMEOUT(int(stateOf(file.uid)), int(Message::Error), 5000);
		} else {
			QCOMPARE(_files->takeKeyWaitingMessages("u2"), QStringList{ file.uid });
			if (end == 0) {
				_texts->keys = true;
				_files->uploaded(file.uid, QStringLiteral("fid-7"), QString(), 3100, Message::File);
			} else {
				_files->uploadFailed(file.uid, Message::File);
			}
		}
		QCOMPARE(OutgoingFiles::uploadFinished(*message), end == 0);
		QCOMPARE(_texts->sent, (end == 0) ? QStringList{ "u2" } : QStringList());
		if (end == 0) {
			QCOMPARE(message->attachment().key, QStringLiteral("fid-7"));
		} else {
			QCOMPARE(int(stateOf(file.uid)), int(Message::Error));
		}
	}

	// Shared content: only the share keys are kept, the message is stored and shown as sent, and
	// goes once its application is found with the full content; one not found fails.
	void sharedContent_data() {
		QTest::addColumn<bool>("found");
		QTest::newRow("found") << true;
		QTest::newRow("not found") << false;
	}
	void sharedContent() {
		QFETCH(bool, found);
		_texts->keys = true;
		QSignalSpy received(_conversations.get(), &Conversations::received);
		const QJsonObject handed{ { "px_share_web_title", "A page" }, { "px_share_app_id", "app-7" },
			{ "px_share_extra", "dropped" } };
		const auto text = QString::fromUtf8(QJsonDocument(handed).toJson(QJsonDocument::Compact));
		QCOMPARE(OutgoingFiles::sharingApp(text), QStringLiteral("app-7"));
		const auto uid = _files->share("u2", text);
		QVERIFY(!uid.isEmpty());
		const auto message = messageData()->message(uid);
		QVERIFY(message);
		QCOMPARE(int(message->type()), int(Message::Share));
		const auto content = QJsonDocument::fromJson(message->content().toUtf8()).object();
		QCOMPARE(content.value("px_share_web_title").toString(), QStringLiteral("A page"));
		QVERIFY(!content.contains("px_share_extra"));
		QVERIFY(App::itemById("u2", uid));
		QCOMPARE(received.size(), 0);
		QVERIFY(_texts->sent.isEmpty());
		const auto full = QStringLiteral("{\"px_share_web_title\":\"A page\",\"px_share_app_name\":\"Seven\"}");
		cSetToShareContent(full);
		if (found) {
			_files->shareFound(uid);
			QCOMPARE(_texts->sent, QStringList{ "u2" });
			QCOMPARE(message->content(), full);
		} else {
			_files->shareFailed(uid);
			QVERIFY(_texts->sent.isEmpty());
			QCOMPARE(int(stateOf(uid)), int(Message::Error));
		}
		cSetToShareContent(QString());
		QVERIFY(_files->share(QString(), text).isEmpty());
	}
};

QTEST_MAIN(OutgoingFilesTest)
#include "tst_outgoingfiles.moc"
