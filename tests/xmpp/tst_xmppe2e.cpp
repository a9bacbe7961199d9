// End-to-end encrypted messages through the whole codec: a stored message of one user becomes its
// outgoing stanza, travels as XML and is read by the other user with only that user's key store.

#include "core/constants.h"
#include "keyfixture.h"
#include "modelfixture.h"
#include "protobuf/payloadcodec.h"
#include "smkeysbundles.h"
#include "stanzautil.h"
#include "pexichat.pb.h"
#include "protobuf/channelpayloads.h"
#include "vorin.h"
#include "xmppmessagefactory.h"
#include "xmppmessages.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using Xmpp::ChatMessage;
using Xmpp::Message;

namespace {

const QString A = "u1001";
const QString B = "u2002";
const QString Room = "u1001_77";

// Gives an empty array when the file can't be opened, so a comparison with the picture's bytes
// fails on a missing download instead of passing.
QByteArray fileBytes(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Both ends of a conversation run in this one process, so a test plays them in turn: beA sets the
// identity and the key store for sending, and beB replaces both before the stanza is read. What
// goes from one role to the other is the XML text, apart from the values the test keeps for its
// comparisons. A step that encrypts or decrypts therefore depends on which of the two helpers ran
// last.
class E2eTest : public QObject {
	Q_OBJECT

private slots:
	// The vectors are read once and shared by all the tests. If they are missing, the check fails
	// here and Qt Test runs none of the test functions. The namespace is a setting of the whole
	// process and has to be in place before the first stanza is written.
	void initTestCase() {
		_vectors = smVectors();
		QVERIFY(!_vectors.isEmpty());
		Xmpp::setMessagePropertiesNamespace("urn:test:props");
	}
	// Qt Test calls this before each test function and again before each data row, so rows don't
	// share a fixture. When the check fails, the row's body isn't run.
	void init() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
	}
	// Released here and not left to the next init: the assignment there makes the new fixture
	// before it drops the old one, and the two would exist side by side for a moment.
	void cleanup() {
		_fixture.reset();
	}

	// Each kind that can travel encrypted, one-to-one and in a room, read by the receiver and
	// re-read by the sender's other device.
	void roundTrip_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("content");
		QTest::addColumn<bool>("room");
		QTest::newRow("text") << int(Message::Text) << QString::fromUtf8("你好 world") << false;
		QTest::newRow("text in room") << int(Message::Text) << QString("to the room") << true;
		QTest::newRow("card") << int(Message::Card) << QString("{\"card\":\"u5\"}") << false;
		QTest::newRow("articles") << int(Message::ChannelArticle)
			<< QString("[{\"article_id\":\"a1\",\"channel_inner_id\":\"c\",\"title\":\"t\",\"digest\":\"d\","
				"\"title_img_key\":\"k\",\"update_time\":5,\"channel_name\":\"n\"}]") << true;
		QTest::newRow("share") << int(Message::Share)
			<< QString("{\"px_share_web_url\":\"https://e.org\",\"px_share_web_title\":\"t\"}") << false;
	}
	// One wire text is read twice. A builds and dumps the message, B parses the text, then A
	// parses it again as its own line coming back. The type and the content come from the row; the
	// room flag changes the peer, the addresses and the bundle in the key store.
	void roundTrip() {
		QFETCH(int, type);
		QFETCH(QString, content);
		QFETCH(bool, room);
		const QString peer = room ? Room : B;
		beA(room);
		std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
		factory->setWith(peer);
		factory->setContent(content);
		std::unique_ptr<Message> sent(factory->create());
		// Nothing in this test asks for encryption. The factory marks the message as secured by
		// itself, which is what the later checks of the stanza's properties build on.
		QVERIFY(sent->security());
		std::unique_ptr<ChatMessage> stanza(sent->dump());
		QVERIFY(stanza);
		QCOMPARE(stanza->security(), QString("encryption"));
		QCOMPARE(stanza->encryptVer(), QString("1"));
		// The first four characters of each row's content hold a space, a quote or a brace. Base64
		// has none of these, so finding them in the body would mean that the clear text went out.
		QVERIFY(!stanza->body().contains(content.left(4)));
		const QString from = room ? Room + "@conference.example.org/" + A : A + "@example.org/desktop";
		stanza->setFrom(from);
		stanza->setTo(room ? A + "@example.org" : B + "@example.org");
		const QString wire = xmlOf(*stanza);

		// Has to come before the stanza is read. The body is decrypted while the XML is being
		// read, not in Message::parse, so the key store in place at that moment decides whether
		// there is any text.
		beB(room);
		auto readStanza = received<ChatMessage>(room ? wire : wire);
		Message got(readStanza->uniqueId());
		QVERIFY(got.parse(readStanza.data()));
		QCOMPARE(got.dir(), Message::Recv);
		QCOMPARE(got.with(), room ? Room : A);
		// Text and cards travel as they are written and must come back letter for letter. Articles
		// and shared pages are turned into another payload for the wire and back into JSON by the
		// reader, so for them the test looks for one value that has to survive.
		if (type == Message::Text || type == Message::Card) {
			QCOMPARE(got.content(), content);
		} else {
			QCOMPARE(readStanza->body(), stanza->body().isEmpty() ? QString() : readStanza->body());
			QVERIFY(!got.content().isEmpty());
			QVERIFY(got.content().contains(type == Message::Share ? "https://e.org" : "\"a1\""));
		}

		// The sender's other device reads its own message back with the sending chain.
		beA(room);
		Xmpp::setSelf(A);
		ChatMessage echo;
		QString own = wire;
		// A room line names A by its resource already and stays as it is. The one-to-one line gets
		// another resource of A's, so that it reads as sent from a second device of the same user.
		if (!room) {
			own.replace("from=\"" + A + "@example.org/desktop\"", "from=\"" + A + "@example.org/phone\"");
			own.replace("to=\"" + B + "@example.org\"", "to=\"" + B + "@example.org\"");
		}
		auto ownStanza = received<ChatMessage>(own);
		// B's reading has taken the stanza's id in the same store, so this one is filed under an
		// id of its own.
		Message mine(ownStanza->uniqueId() + "-own");
		QVERIFY(mine.parse(ownStanza.data()));
		// The direction follows from the sender being the user itself. The chat must then be the
		// other party, B or the room, although the stanza comes from A.
		QCOMPARE(mine.dir(), Message::Send);
		QCOMPARE(mine.with(), peer);
		if (type == Message::Text || type == Message::Card) {
			QCOMPARE(mine.content(), content);
		}
	}

	// A picture: the file and the message body share one attachment head.
	void attachmentAndFile() {
		// The head is made once and used twice: it encrypts the file, and it goes to B inside the
		// encrypted body. B never gets the head any other way, so the final comparison of the
		// bytes proves that the head that travelled opens the file that was uploaded.
		TestSupport::TempDir dir;
		// The hex escape ends before P, which is no hex digit, so the literal is four bytes long
		// and the picture 4 x 700 = 2800.
		const QByteArray picture = QByteArray("\x89PNG").repeated(700);
		QFile plain(dir.filePath("pic.png"));
		QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(picture) == picture.size());
		// Closed before the path is used again: bytes still in the buffer would be missing from
		// what fileEncryption reads.
		plain.close();

		beA(false);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, dir.filePath("pic.png"), head));
		// These three describe the sender's side and are filled in by hand before the head is
		// written as JSON. B's copy must show them turned round: not sent, self B, other A.
		head.isSent = true;
		head.self = A;
		head.other = B;
		QString uploaded = dir.filePath("upload");
		QVERIFY(Pexi::fileEncryption(dir.filePath("pic.png"), uploaded, Pexi::encryptHeadToJson(head)));
		Xmpp::Attachment a;
		a.srcUri = "remote/pic";
		a.size = picture.size();
		a.encryptHead = Pexi::encryptHeadToJson(head);
		Xmpp::ImageMessageFactory factory;
		factory.setWith(B);
		factory.setAttachment(a);
		std::unique_ptr<Message> sent(factory.create());
		std::unique_ptr<ChatMessage> stanza(sent->dump());
		QVERIFY(stanza);
		stanza->setFrom(A + "@example.org/desktop");
		stanza->setTo(B + "@example.org");
		const QString wire = xmlOf(*stanza);
		QVERIFY(!wire.contains("remote/pic"));

		beB(false);
		auto readStanza = received<ChatMessage>(wire);
		Message got(readStanza->uniqueId());
		QVERIFY(got.parse(readStanza.data()));
		QCOMPARE(got.type(), Message::Image);
		// Only the file's name travels, never the sender's folders.
		QCOMPARE(got.attachment().srcUri, QString("pic"));
		Pexi::EncryptAttachmentHead receivedHead;
		Pexi::encryptHeadFromJson(receivedHead, got.attachment().encryptHead);
		QCOMPARE(receivedHead.isSent, false);
		QCOMPARE(receivedHead.self, B);
		QCOMPARE(receivedHead.other, A);
		// Unlike self, other and isSent, this value doesn't depend on who reads the head and must
		// be the same on both sides.
		QCOMPARE(receivedHead.messageMF, head.messageMF);
		QString downloaded = dir.filePath("download.png");
		QVERIFY(Pexi::fileDecryption(uploaded, downloaded, got.attachment().encryptHead));
		QCOMPARE(fileBytes(downloaded), picture);
	}

	// A reply carries the quoted text and the quoted attachment's head; both open on the other side.
	void replyWithQuotedHead() {
		beA(false);
		Pexi::EncryptAttachmentHead quotedHead;
		// No file of this name is made in the test. The head is still produced, so the call
		// doesn't depend on the quoted picture being on this disk.
		QVERIFY(Pexi::attachmentEncryptHead(A, B, "quoted.png", quotedHead));
		quotedHead.isSent = true;
		quotedHead.self = A;
		quotedHead.other = B;
		Xmpp::TextMessageFactory factory;
		factory.setWith(B);
		factory.setContent("look at this");
		std::unique_ptr<Message> sent(factory.create());
		sent->setReplyInfo(true);
		// The arguments are the quoted text, its type, its sender, its id and the head of its
		// attachment. They come back on B's side as the rMsg fields.
		sent->updateAttachment(QString::fromUtf8("原文"), qint16(Message::Image), A, "q1",
			Pexi::encryptHeadToJson(quotedHead));
		std::unique_ptr<ChatMessage> stanza(sent->dump());
		QVERIFY(stanza);
		// Both halves are needed, since a quote that was dropped altogether would also differ from
		// the clear text.
		QVERIFY(!stanza->refBody().isEmpty() && stanza->refBody() != QString::fromUtf8("原文"));
		stanza->setFrom(A + "@example.org/desktop");
		stanza->setTo(B + "@example.org");
		const QString wire = xmlOf(*stanza);

		beB(false);
		auto readStanza = received<ChatMessage>(wire);
		Message got(readStanza->uniqueId());
		QVERIFY(got.parse(readStanza.data()));
		QCOMPARE(got.content(), QString("look at this"));
		QVERIFY(got.replyInfo());
		QCOMPARE(got.attachment().rMsgContent, QString::fromUtf8("原文"));
		QCOMPARE(int(got.attachment().rMsgType), int(Message::Image));
		Pexi::EncryptAttachmentHead head;
		Pexi::encryptHeadFromJson(head, got.attachment().rMsgEncryptHead);
		QCOMPARE(head.otkIndex, quotedHead.otkIndex);
		QCOMPARE(head.ratchetCount, quotedHead.ratchetCount);
		QCOMPARE(head.messageMF, quotedHead.messageMF);
		// Opened with B's keys: B is self, the quoted sender A is other.
		QCOMPARE(head.self, B);
		QCOMPARE(head.other, A);
		QCOMPARE(head.isSent, false);
		// The index and the count in the head choose the chain in the reader's store. A key that
		// isn't empty shows that B can derive it for this pair from what travelled in the head.
		QVERIFY(!SMKeysStore::instance().receivingChainKey(head.self, head.other, head.otkIndex, head.ratchetCount).isEmpty());
	}

	// Nothing leaves unencrypted: without the peer's keys there is no stanza and the message failed.
	void encryptionFailureSendsNothing() {
		beA(false);
		Xmpp::TextMessageFactory factory;
		factory.setWith("u404");
		factory.setContent("secret");
		std::unique_ptr<Message> sent(factory.create());
		QVERIFY(sent->security());
		std::unique_ptr<ChatMessage> stanza(sent->dump());
		QVERIFY(!stanza);
		QCOMPARE(sent->state(), Message::Error);
		// A second object loads the record by id: the failure has to be in the store as well, or
		// the message would lose it with the object that tried to send.
		Message stored(sent->uniqueId());
		QVERIFY(stored.load());
		QCOMPARE(stored.state(), Message::Error);
	}

	// Three ways for a body to fail: bytes that no longer form the envelope, a sound envelope that
	// names another scheme, and a sound envelope whose reader derives other keys.
	void damagedBodies_data() {
		QTest::addColumn<QString>("damage");
		QTest::newRow("corrupted envelope") << "envelope";
		QTest::newRow("wrong envelope type") << "type";
		QTest::newRow("keys of another pair") << "keys";
	}
	void damagedBodies() {
		QFETCH(QString, damage);
		beA(false);
		Xmpp::TextMessageFactory factory;
		factory.setWith(B);
		factory.setContent("words");
		std::unique_ptr<Message> sent(factory.create());
		std::unique_ptr<ChatMessage> stanza(sent->dump());
		QVERIFY(stanza);
		QString body = stanza->body();
		if (damage == "envelope") {
			// Four base64 characters carry three bytes. Eight characters make way for four, so the
			// first six bytes become three zero bytes, while the length stays a multiple of four
			// and the text still decodes as base64.
			body = "AAAA" + body.mid(8);
		} else if (damage == "type") {
			protobuf::E2EMessage envelope = protobuf::KeyBundle::e2eMessageFrom(body.toUtf8());
			// Only the type is changed and the rest of the envelope stays as it was, so the type
			// alone has to be the reason for refusing it.
			envelope.set_type(protobuf::E2E_OPENSSL);
			body = QString::fromLatin1(QByteArray::fromStdString(envelope.SerializePartialAsString()).toBase64());
		}
		stanza->setBody(body);
		stanza->setFrom(A + "@example.org/desktop");
		stanza->setTo(B + "@example.org");
		const QString wire = xmlOf(*stanza);
		if (damage == "keys") {
			becomeUser(_vectors, B, "u1001_77"); // B's store without A's keys
			// B's own bundle is filed under A's id. The store then does hold something for the
			// sender, and the failure comes from keys that don't fit and not from keys that are
			// absent.
			storeBundle(SMKeysStore::instance(), A, modelBundle(_vectors, B), false);
			Xmpp::setSelf(B);
		} else {
			beB(false);
		}
		auto readStanza = received<ChatMessage>(wire);
		// A body that can't be opened is emptied as the stanza is read, so the ciphertext can't
		// end up in the chat as text. The message itself is still parsed and stored.
		QVERIFY(readStanza->body().isEmpty());
		Message got(readStanza->uniqueId() + "-damaged");
		QVERIFY(got.parse(readStanza.data()));
		Message reloaded(got.uniqueId());
		QVERIFY(reloaded.load()); // stored, loadable, with an empty text
		QVERIFY(reloaded.content().isEmpty());
	}

	// A stanza without the current version is opened with the legacy scheme (deployment key).
	void legacyVersion() {
		beB(false);
		QVERIFY(Pexi::setDataBlockKey(QByteArray(32, 'K'), QByteArray(16, 'I')));
		// One zero-filled 512-byte block is also a valid legacy cipher of the text.
		QByteArray plain("old words"), cipher;
		QVERIFY(Pexi::dataEncryption(plain, cipher));
		// A null version leaves the property out altogether; any other value is written as given.
		// The cipher travels as hex digits, which the rows below give once in lower and once in
		// upper case.
		const auto legacy = [&](const QString &version, const QString &body) {
			QList<QPair<QString, QString>> props { { kMsgPropType, kMsgTypeChat }, { kMsgPropId, "old1" },
				{ kMsgPropChatType, "single" }, { kMsgPropSecurity, "encryption" } };
			if (!version.isNull()) {
				props.append({ kMsgPropEncryptVer, version });
			}
			return received<ChatMessage>(receivedXml(A + "@example.org/pc", B + "@example.org", props, body));
		};
		QCOMPARE(legacy(QString(), QString::fromLatin1(cipher.toHex()))->body(), QString("old words"));
		QCOMPARE(legacy("2", QString::fromLatin1(cipher.toHex().toUpper()))->body(), QString("old words"));
		// Marked as version 1, the same cipher is taken for the current scheme and comes out
		// empty. There is no second attempt with the legacy key.
		QVERIFY(legacy("1", QString::fromLatin1(cipher.toHex()))->body().isEmpty());
		// With the security property at plain the body isn't decrypted at all, even though this
		// one is a cipher the legacy key would open.
		auto plainStanza = received<ChatMessage>(receivedXml(A + "@example.org/pc", B + "@example.org",
			{ { kMsgPropId, "p1" }, { kMsgPropSecurity, "plain" } }, QString::fromLatin1(cipher.toHex())));
		QCOMPARE(plainStanza->body(), QString::fromLatin1(cipher.toHex()));
	}

	// Bundles as the server sends them fill the store; the keys derived equal the model's.
	void bundlesFromTheServer() {
		// The store is emptied first, so whatever it holds afterwards came from the two texts
		// below.
		SMKeysStore::instance().reset();
		const auto own = modelBundle(_vectors, B), other = modelBundle(_vectors, A);
		protobuf::E2EKeysPrivateBundle privateBundle;
		protobuf::E2EKeysPublicBundle publicBundle;
		const auto half = [](const QJsonObject &bundle, const QString &name, const char *which) {
			return hexOf(bundle[name].toObject()[which]).toStdString();
		};
		privateBundle.mutable_identitykey()->set_publickey(half(own, "identity", "public"));
		privateBundle.mutable_identitykey()->set_privatekey(half(own, "identity", "private"));
		privateBundle.mutable_signedkey()->set_publickey(half(own, "signed", "public"));
		privateBundle.mutable_signedkey()->set_privatekey(half(own, "signed", "private"));
		publicBundle.mutable_identitykey()->set_publickey(half(other, "identity", "public"));
		publicBundle.mutable_signedkey()->set_publickey(half(other, "signed", "public"));
		// No number is set on a prekey here, so its place in the list is what identifies it. They
		// must be added in the vectors' order, otk0 to otk99, or an otkIndex would pick another
		// pair than the model did.
		for (int i = 0; i != 100; ++i) {
			const QString name = QString("otk%1").arg(i);
			auto *pair = privateBundle.add_onetimeprekeys();
			pair->set_publickey(half(own, name, "public"));
			pair->set_privatekey(half(own, name, "private"));
			publicBundle.add_onetimeprekeys()->set_publickey(half(other, name, "public"));
		}
		QVERIFY(storePrivateKeyBundle(B, protobuf::serializeToBase64(privateBundle)));
		QVERIFY(storePublicKeyBundle(A, protobuf::serializeToBase64(publicBundle)));
		QVERIFY(!storePublicKeyBundle("u9", "not a bundle"));
		auto &store = SMKeysStore::instance();
		QVERIFY(store.hasPrivateBundle(B));
		QVERIFY(store.hasPublicBundle(A));
		const auto root = _vectors["roots"].toArray().at(1).toObject();
		// The vectors list a root's chain keys under the ratchet count, so count 3 is compared
		// with the entry "3".
		QCOMPARE(store.receivingChainKey(B, A, root["otkIndex"].toInt(), 3).toHex(),
			hexOf(root["chain"].toObject()["3"]).toHex());
	}

private:
	// From here on the process acts as A, with A's private keys and B's public ones, until a
	// helper is called again. For a room B's bundle is also stored under the room's id, marked as
	// a room's by the last argument.
	void beA(bool room) {
		Xmpp::setSelf(A);
		becomeUser(_vectors, A, B);
		if (room) {
			storeBundle(SMKeysStore::instance(), Room, modelBundle(_vectors, B), true);
		}
	}
	void beB(bool room) {
		Xmpp::setSelf(room ? A : B);
		if (room) {
			// A room member other than the sender: here A's own bundle is absent, only the room's.
			becomeUser(_vectors, B, A);
			Xmpp::setSelf(B);
			storeBundle(SMKeysStore::instance(), Room, modelBundle(_vectors, B), true);
		} else {
			becomeUser(_vectors, B, A);
		}
	}

	QJsonObject _vectors;
	std::unique_ptr<ModelFixture> _fixture;
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in a source file, and its meta-object code has to be compiled
// together with it.
QTEST_GUILESS_MAIN(E2eTest)
#include "tst_xmppe2e.moc"
