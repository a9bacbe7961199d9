/*
 * Checks the message classes between a stanza's XML and the stored record, in both directions, and
 * the managers that carry stanzas from the stream to a worker thread and back. Received messages
 * are mostly built as XML text, read into a stanza and given to Message::parse, which decides
 * whether anything is stored; outgoing ones go from a factory through dump to text that is
 * compared exactly. The later tests work with threads and with the process-wide manager, where
 * order, batching and shutdown matter. The global operator new is replaced for the whole program
 * but counts only while one test switches it on. One test starts this same program again as a
 * child, which main recognises by its argument.
 */
#include "core/constants.h"
#include "modelfixture.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "stanzautil.h"
#include "storage/localdbwrites.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcClientExtension.h"
#include "xmppcore/XcNode_p.h"
#include "xmppcore/XcStreamParser.h"
#include "xmppctrlmessages.h"
#include "xmppmanager.h"
#include "xmppmessagefactory.h"
#include "xmppmessagemanager.h"
#include "xmppmessages.h"
#include "xmpppeers.h"
#include "xmpputils.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

// Objects made with new on this thread while counting: what reading a message costs the thread.
namespace {

// Each thread has its own flag and counter, so what other threads allocate meanwhile isn't counted
// and no lock is needed.
thread_local bool CountingNew = false;
thread_local int NewCount = 0;

// Returns null on failure, as the nothrow forms must; throwingNew turns that null into an
// exception for the others. A size of 0 becomes 1 because malloc(0) may return null, which would
// look like a failure.
void *countedNew(std::size_t size) noexcept {
	if (CountingNew) {
		++NewCount;
	}
	return std::malloc(size ? size : 1);
}

void *throwingNew(std::size_t size) {
	if (const auto result = countedNew(size)) {
		return result;
	}
	throw std::bad_alloc();
}

} // namespace

// Plain, array and nothrow forms are replaced together with their deletes, since memory taken with
// malloc here has to go back through free. Types with extended alignment use other forms, which
// stay the library's own and aren't counted.
void *operator new(std::size_t size) { return throwingNew(size); }
void *operator new[](std::size_t size) { return throwingNew(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return countedNew(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return countedNew(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

using Xmpp::ChatMessage;
using Xmpp::Message;
using Props = QList<QPair<QString, QString>>;

namespace {

const QString D = "example.org";

QString b64(const google::protobuf::MessageLite &message) {
	return QString::fromLatin1(protobuf::serializeToBase64(message));
}

// The server's answer to a pull of session messages: a chat message from u2 for each id, numbered
// from 1, each with the body given.
protobuf::ChatSessionMessageGetResponse pulledReply(const QStringList &ids, const QString &body) {
	protobuf::ChatSessionMessageGetResponse response;
	response.mutable_result()->set_return_code(0);
	response.mutable_result()->set_description("");
	for (auto i = 0; i != ids.size(); ++i) {
		// receivedXml writes s1 as the stanza's id, and the replacement makes it agree with the id
		// in the properties. It depends on that exact text: if the helper wrote the attribute
		// another way, all the stanzas would quietly keep one id.
		const auto xml = receivedXml("u2@example.org/pc", "u1@example.org/pc",
			{ { kMsgPropId, ids[i] }, { kMsgPropChatType, "single" } }, body)
			.replace("id=\"s1\"", "id=\"" + ids[i] + "\"");
		const auto message = response.add_msgs();
		message->set_id(ids[i].toStdString());
		message->set_seqno(quint64(i + 1));
		message->set_timestamp(quint64(1700000000000 + i));
		message->set_content(xml.toStdString());
		message->set_status(protobuf::MessageStatus(0));
		message->set_security(false);
	}
	return response;
}

// The stored message that a received stanza becomes, or null when it is refused.
std::unique_ptr<Message> store(const QString &xml) {
	// The message is made under the id found in the properties, not under the stanza's id
	// attribute. parse writes to the store when it accepts, so a message returned from here can
	// also be loaded by its id.
	auto stanza = received<ChatMessage>(xml);
	auto message = std::make_unique<Message>(stanza->uniqueId());
	if (!message->parse(stanza.data())) {
		return nullptr;
	}
	return message;
}

// The class name of the first extension of the session's client that takes the element, in order.
template <typename Element>
QString takerOf(const Element &element) {
	// This calls the real handleStanza, so asking has effects: a chat message that is taken also
	// goes on to the worker. The search ends at the first extension that accepts, and later ones
	// aren't asked.
	for (const auto extension : Xmpp::xmppManager()->xmppClient().extensions()) {
		if (extension->handleStanza(element)) {
			return QString::fromLatin1(extension->metaObject()->className());
		}
	}
	return QStringLiteral("none");
}

// Everything a chat message read from a received element holds, null and empty told apart, and
// what the message store makes of it.
QString readingOf(ChatMessage &m) {
	// The separators keep the fields apart, so a value that ends up in a neighbouring field
	// changes the result. Two readings are equal only if the XML written back, the single fields
	// and the stored message agree.
	QString result = xmlOf(m) + '|' + m.lang() + '|' + m.xhtml() + '|' + m.stamp().toString(Qt::ISODate) + '|'
		+ QString::number(m.type()) + QString::number(m.state()) + m.receiptId() + QString::number(m.isReceiptRequested())
		+ '|' + QString::number(m.error().code()) + m.error().text() + '|';
	for (const auto &value : { m.body(), m.messageType(), m.destroy(), m.time(), m.timestamp(), m.chatType(),
			m.uniqueId(), m.security(), m.with(), m.pexiType(), m.textMsgType(), m.ctrlMsgType(), m.sysMsgType(),
			m.attention(), m.atSomeone(), m.attentionSender(), m.sourceDevice(), m.withDevice(), m.receivedId(),
			m.seqNo(), m.storage(), m.refUid(), m.refSrc(), m.refBody(), m.refOriginalMsgTypeText(),
			m.refOriginalMsgHead(), m.encryptVer() }) {
		result += (value.isNull() ? QStringLiteral("(null)") : value) + '|';
	}
	for (const auto &extension : m.extensions()) {
		result += extension.tagName() + ':' + extension.value() + ';';
	}
	result += QString::number(m.isCtrlMessage()) + QString::number(m.isSysMessage())
		+ QString::number(m.isMediaMessage()) + QString::number(m.isAttachmentMessage()) + m.attachment().toJson();
	// Parsed under the stanza's own id, so this writes to the store. Comparing two readings of one
	// message files it twice under the same id.
	Message stored(m.uniqueId());
	if (stored.parse(&m)) {
		result += '|' + QString::number(stored.type()) + QString::number(stored.state()) + stored.content();
	}
	return result;
}

// The child of pullLeftReadingAtTheEnd: ends while the process-wide manager's pull of a long reply
// is read. Exits 3 when that read still runs as the program's exit begins.
int leaveAPullReading() {
	// Returns 1 when there is no pull to look at and 2 when it was over too soon to show anything,
	// so neither passes for a good end. 2000 bodies of 16 KiB make about 32 MB of text, which
	// keeps the read going while the program leaves.
	QStringList ids;
	for (auto i = 0; i != 2000; ++i) {
		ids.append(QStringLiteral("left%1").arg(i));
	}
	auto &manager = Xmpp::xmppManager()->messageRequestManager();
	manager.startPulledSessionThread(b64(pulledReply(ids, QString(16 * 1024, QLatin1Char('x')))), 1);
	const auto pull = manager.findChild<Xmpp::receivePulledSessionMsgThread*>();
	if (!pull) {
		return 1;
	}
	std::atomic<bool> reading { false };
	// There is no receiver object, so the lambda runs on the pull's own thread. The flag it sets
	// is read here on another thread and has to be atomic.
	const auto counted = QObject::connect(pull, &Xmpp::receivePulledSessionMsgThread::chatTextRequested,
		[&reading] { reading = true; });
	// Also ends when the thread does, or a pull that announced nothing would be waited for without
	// end.
	while (!reading && pull->isRunning()) {
		QThread::yieldCurrentThread();
	}
	// The lambda refers to a local flag, so it is disconnected before this function returns and
	// the flag goes away.
	QObject::disconnect(counted);
	if (!pull->isRunning()) {
		return 2; // read whole already: nothing shown
	}
	// An exit handler takes no captures, so the thread is reached through a static. Being a
	// QPointer, it turns null when the thread object is deleted. It is constructed before the
	// handler is registered and is therefore destroyed after the handler has run.
	static QPointer<QThread> left;
	left = pull;
	// Exit handlers run after main has returned and the application object is gone, so a thread
	// still reading at this point has outlived it. _Exit ends the process at once with code 3,
	// without the remaining teardown, which could crash and hide the finding.
	std::atexit([] {
		if (left && left->isRunning()) {
			std::fputs("a pull still reads as the program exits\n", stderr);
			std::_Exit(3);
		}
	});
	return 0;
}

} // namespace

// The signed-in user is u1 at example.org in these tests: stanzas from that address count as the
// user's own, those from others as received. Tests that need a manager of their own life span make
// one; the others share the process-wide one and so tell their messages apart by id.
class MessagesTest : public QObject {
	Q_OBJECT

private slots:
	// Both are settings of the whole process. The goldens below contain the first in their xmlns
	// and the server receipts the second, so changing either here changes the expected texts too.
	void initTestCase() {
		Xmpp::setMessagePropertiesNamespace("urn:test:props");
		Xmpp::setServiceNamespacePrefix("urn:test:service");
	}
	void init() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
	}

	// Goes through what the setters do to the written element: nothing set gives no properties
	// element, a value set twice is written once, a null value takes the property out, and the
	// order is fixed by the class and not by the order of the calls.
	void stanzaProperties() {
		ChatMessage empty;
		QVERIFY(!xmlOf(empty).contains("properties"));

		Xmpp::TextMessage text;
		QCOMPARE(xmlOf(text), QString("<message type=\"chat\"><properties xmlns=\"urn:test:props\">"
			"<property><name>message.prop.type</name><value type=\"string\">message.prop.type.chat</value></property>"
			"<property><name>message.prop.im.msgtype</name><value type=\"string\">text</value></property>"
			"</properties></message>"));

		Xmpp::ShareMessage share;
		share.setWith("u9@example.org"); // set first, written after the type
		share.setWith("u8@example.org");
		const QString xml = xmlOf(share);
		QVERIFY(xml.indexOf("message.prop.type<") < xml.indexOf("message.prop.with<"));
		QCOMPARE(xml.count("message.prop.with<"), 1);
		QVERIFY(xml.contains("u8@example.org") && !xml.contains("u9@"));
		// A null value removes the property. It isn't written as an empty one, which a reader
		// would tell apart from a missing one.
		share.setWith(QString());
		QVERIFY(!xmlOf(share).contains("message.prop.with"));

		// The property says more than the stanza's type can: single, channel and bot all travel as
		// chat, and group alone becomes groupchat.
		for (const char *type : { "single", "channel", "bot" }) {
			share.setChatType(type);
			QCOMPARE(share.type(), XcMessage::Chat);
		}
		share.setChatType("group");
		QCOMPARE(share.type(), XcMessage::GroupChat);
		// Setting the unique id also sets the stanza's own id, so the two agree on the wire unless
		// a class sets them apart, as some receipts do.
		share.setUniqueId("m7");
		QCOMPARE(share.id(), QString("m7"));
		QVERIFY(xmlOf(share).contains("<message id=\"m7\" type=\"groupchat\">"));

		Xmpp::Attachment a;
		a.srcUri = "s";
		a.encryptHead = "secret head";
		share.setAttachment(a);
		// An attachment message carries its attachment as JSON in the body. The head is left out
		// of that JSON, so it can't travel in clear.
		QCOMPARE(share.body(), a.toJson());
		QVERIFY(!share.body().contains("encryptHead"));
		QVERIFY(xmlOf(share).contains("message.prop.id"));

		// Within a batch the element is built once, as the outermost batch ends: the same element
		// as the setters build one by one.
		Xmpp::ShareMessage plain, batched;
		// The same three setters run once singly and once inside the batches, so a difference in
		// the XML can only come from the batching.
		const auto set = [](ChatMessage &m) {
			m.setWith("u8@example.org");
			m.setWithDevice("phone");
			m.setTime("t");
		};
		set(plain);
		{
			const ChatMessage::PropertiesBatch outer(batched);
			{
				const ChatMessage::PropertiesBatch inner(batched);
				set(batched);
			}
			// The inner batch has ended but the outer one hasn't, so the element isn't rebuilt
			// yet. Anything that reads the XML inside a batch sees the old properties.
			QVERIFY(!xmlOf(batched).contains("u8@example.org"));
		}
		QCOMPARE(xmlOf(batched), xmlOf(plain));
		{
			// A batch in which nothing is set must leave the element as it was, and not empty it
			// as it closes.
			const ChatMessage::PropertiesBatch unused(batched);
		}
		QCOMPARE(xmlOf(batched), xmlOf(plain));
	}

	void kindTests() {
		Xmpp::ImageMessage image;
		// Three questions that don't follow from each other: a card counts as media but has no
		// attachment, and a receipt is a control message though it uses the same property for its
		// kind as an image does.
		QVERIFY(image.isMediaMessage() && !image.isCtrlMessage() && image.isAttachmentMessage());
		Xmpp::CardMessage card;
		QVERIFY(card.isMediaMessage() && !card.isAttachmentMessage());
		auto receipt = received<ChatMessage>(receivedXml("u2@example.org", "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, "read_receipts" } }));
		QVERIFY(receipt->isCtrlMessage() && !receipt->isMediaMessage());
		QCOMPARE(Xmpp::chatMessageTypeFromKind("webpage"), Message::Share);
		// An empty or unknown kind is taken for text, so a message from a client that knows more
		// kinds still shows its body.
		QCOMPARE(Xmpp::chatMessageTypeFromKind(""), Message::Text);
		QCOMPARE(Xmpp::chatMessageTypeFromKind("sticker"), Message::Text);
	}

	void readingProperties() {
		// Another extension first, a property in the wrong shape, a duplicate id, an integer value.
		const QString xml = "<message xmlns=\"jabber:client\" id=\"s\" from=\"u2@example.org/pc\" to=\"u1@example.org\">"
			"<body>hi</body><delay xmlns=\"urn:xmpp:delay\" stamp=\"2024-01-01T00:00:00Z\"/>"
			"<properties xmlns=\"urn:other\">"
			"<property><value>wrong</value><name>message.prop.destroy</name></property>"
			"<property><name>message.prop.id</name><value type=\"string\">first</value></property>"
			"<property><name>message.prop.id</name><value type=\"string\">second</value></property>"
			"<property><name>message.prop.seqNo</name><value type=\"integer\">12</value></property>"
			"<property><name>message.prop.received</name><value>r</value></property>"
			"</properties></message>";
		// The properties element here is in urn:other, not in the namespace set at the start, and
		// is still read: reading goes by the element's name. The namespace matters for writing
		// only.
		auto stanza = received<ChatMessage>(xml);
		// Of two properties with one name the last wins, and the stanza's id attribute is another
		// value that the property doesn't touch.
		QCOMPARE(stanza->uniqueId(), QString("second"));
		QCOMPARE(stanza->id(), QString("s"));
		QCOMPARE(stanza->destroy(), QString());
		QCOMPARE(stanza->seqNo(), QString("12"));
		QCOMPARE(stanza->receivedId(), QString());
		QCOMPARE(stanza->body(), QString("hi"));
	}

	// Received stanzas of every chat type and their stored form.
	void receivedMessages_data() {
		// The first four columns build the stanza, the others are what the stored message must
		// say: who wrote it, which chat it belongs to, the kind of chat and the direction.
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("to");
		QTest::addColumn<QString>("chatType");
		QTest::addColumn<QString>("with");
		QTest::addColumn<QString>("src");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("chat");
		QTest::addColumn<int>("dir");
		QTest::newRow("one-to-one") << "u2@example.org/pc" << "u1@example.org" << "single" << "" << "u2" << "u2"
			<< int(Message::SingleChat) << int(Message::Recv);
		QTest::newRow("no chat type") << "u2@example.org/pc" << "u1@example.org" << "" << "" << "u2" << "u2"
			<< int(Message::SingleChat) << int(Message::Recv);
		QTest::newRow("own, other device") << "u1@example.org/phone" << "u9@example.org" << "single" << "u9@example.org"
			<< "u1" << "u9" << int(Message::SingleChat) << int(Message::Send);
		// The address is the room's, so the writer is its resource, u7, and the chat is the node
		// before the @, u3_15. In the next row the resource is the user's own id, which turns the
		// direction round.
		QTest::newRow("room") << "u3_15@conference.example.org/u7" << "u1@example.org" << "group"
			<< "u3_15@conference.example.org" << "u7" << "u3_15" << int(Message::GroupChat) << int(Message::Recv);
		QTest::newRow("room, own") << "u3_15@conference.example.org/u1" << "u1@example.org" << "group"
			<< "u3_15@conference.example.org" << "u1" << "u3_15" << int(Message::GroupChat) << int(Message::Send);
		// This sender has no node, just a host. The first label of the host serves as the id, for
		// the writer as well as for the chat.
		QTest::newRow("customer service") << "customerservice.example.org" << "u1@example.org" << "single" << ""
			<< "customerservice" << "customerservice" << int(Message::SingleChat) << int(Message::Recv);
		QTest::newRow("channel") << "news@channel.example.org" << "u1@example.org" << "channel" << "" << "news"
			<< "news" << int(Message::ChannelChat) << int(Message::Recv);
		QTest::newRow("bot") << "bot_w@bot.example.org" << "u1@example.org" << "bot" << "" << "bot_w" << "bot_w"
			<< int(Message::BotChat) << int(Message::Recv);
		// The user's own lines as the server keeps them (pulled) and passes them to another device.
		QTest::newRow("own, to a channel, pulled") << "u1@example.org/pc" << "news@channel.example.org" << "channel"
			<< "news@channel.example.org" << "u1" << "news" << int(Message::ChannelChat) << int(Message::Send);
		// The line goes to the user's own other device, so neither from nor to shows the bot. The
		// chat can be learned from the with property alone.
		QTest::newRow("own, to a bot, other device") << "u1@example.org/phone" << "u1@example.org/pc" << "bot"
			<< "bot_w@bot.example.org" << "u1" << "bot_w" << int(Message::BotChat) << int(Message::Send);
	}
	void receivedMessages() {
		QFETCH(QString, from);
		QFETCH(QString, to);
		QFETCH(QString, chatType);
		QFETCH(QString, with);
		QFETCH(QString, src);
		QFETCH(QString, peer);
		QFETCH(int, chat);
		QFETCH(int, dir);
		Props props { { kMsgPropType, kMsgTypeChat }, { kMsgPropImMsgType, "text" }, { kMsgPropId, "r1" },
			{ kMsgPropTimestamp, "1700000000123" }, { kMsgPropSecurity, "plain" }, { kMsgPropSeqNo, "42" } };
		// An empty column leaves the property out, so the row without a chat type tests its
		// absence and not an empty value. The same goes for with below.
		if (!chatType.isEmpty()) {
			props.append({ kMsgPropChatType, chatType });
		}
		if (!with.isEmpty()) {
			props.append({ kMsgPropWith, with });
		}
		auto m = store(receivedXml(from, to, props, "hello"));
		QVERIFY(m);
		QCOMPARE(m->uniqueId(), QString("r1"));
		QCOMPARE(m->content(), QString("hello"));
		QCOMPARE(m->src(), src);
		QCOMPARE(m->with(), peer);
		QCOMPARE(int(m->chatType()), chat);
		QCOMPARE(int(m->dir()), dir);
		QCOMPARE(m->type(), Message::Text);
		// A received text is complete at once. The user's own line read from the server starts as
		// in progress, just as one being sent from here would.
		QCOMPARE(m->state(), dir == Message::Recv ? Message::Success : Message::Inprogress);
		QCOMPARE(m->readState(), Message::Unread);
		// The user's own lines count as read at the top even though their read state is still
		// unread.
		QCOMPARE(m->topIsRead(), dir == Message::Send);
		QCOMPARE(m->burnType(), Message::BurnNever); // absent: never burnt
		QCOMPARE(m->seqNo(), qint64(42));
		// parse also files the message under its chat and sequence number: for peer u2 and number
		// 42 the key leads back to r1.
		QCOMPARE(Local::DB::getMessageValue(messagePeerSeqKey(peer, 42), false).toString(), QString("r1"));
	}

	// Properties that claim another chat than the address shows are refused, and nothing is stored.
	void forgedSenders_data() {
		// In each row the properties and the addresses contradict each other, or name something of
		// the wrong kind. For someone else's line the sender's address has to fit the chat
		// claimed; for the user's own line to a channel or bot, with and to have to name one that
		// is really such an address.
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("chatType");
		QTest::addColumn<QString>("with");
		QTest::addColumn<QString>("to");
		const QString me = "u1@example.org";
		QTest::newRow("user posing as room") << "u5@example.org/pc" << "group" << "u3_15@conference.example.org" << me;
		QTest::newRow("room message naming another room") << "u3_15@conference.example.org/u7" << "group"
			<< "u4_1@conference.example.org" << me;
		QTest::newRow("user posing as channel") << "u5@example.org/pc" << "channel" << "news@channel.example.org" << me;
		QTest::newRow("user posing as our channel line") << "u5@example.org/pc" << "channel" << "news@channel.example.org"
			<< "news@channel.example.org";
		QTest::newRow("room message claiming one-to-one") << "u3_15@conference.example.org/u7" << "single" << "" << me;
		QTest::newRow("no sender") << "" << "single" << "" << me;
		// Lines that claim to be the user's own to a channel or bot, and are not.
		QTest::newRow("own id at another server") << "u1@elsewhere.org/pc" << "channel" << "news@channel.example.org"
			<< "news@channel.example.org";
		// Here with and to agree, yet they name an ordinary user. Agreement isn't enough: the
		// address has to be on the channels' own host.
		QTest::newRow("own, a user named as the channel") << "u1@example.org/pc" << "channel" << "u9@example.org"
			<< "u9@example.org";
		QTest::newRow("own, a bot named as the channel") << "u1@example.org/pc" << "channel" << "bot_w@bot.example.org"
			<< "bot_w@bot.example.org";
		QTest::newRow("own, a server named as the bot") << "u1@example.org/pc" << "bot" << "bot.example.org"
			<< "bot.example.org";
		// Both are real channel addresses, but not the same one. They may differ when to is the
		// user's own address, as in the accepted row from another device.
		QTest::newRow("own, to one channel naming another") << "u1@example.org/pc" << "channel"
			<< "sport@channel.example.org" << "news@channel.example.org";
		QTest::newRow("own, to a user claiming a channel") << "u1@example.org/pc" << "channel"
			<< "news@channel.example.org" << "u9@example.org";
	}
	void forgedSenders() {
		QFETCH(QString, from);
		QFETCH(QString, chatType);
		QFETCH(QString, with);
		QFETCH(QString, to);
		Props props { { kMsgPropType, kMsgTypeChat }, { kMsgPropId, "f1" }, { kMsgPropChatType, chatType },
			{ kMsgPropSeqNo, "7" } };
		if (!with.isEmpty()) {
			props.append({ kMsgPropWith, with });
		}
		QVERIFY(!store(receivedXml(from, to, props, "forged")));
		// A refusal has to leave no trace, neither a message object in the cache nor a content
		// record in the store.
		QVERIFY(!Message::cached("f1"));
		QVERIFY(!Local::DB::getMessageValue(messagePropertyKey("f1", "content"), false).isValid());
	}

	void receivedKinds() {
		// The id is made from the kind, so a second message of one kind is filed over the first;
		// look at a result before making the next of its kind. All of them come from the room
		// u3_15 and ask to be burnt after reading.
		const auto media = [](const QString &kind, const QString &body, const Props &extra = {}) {
			Props props { { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, kind }, { kMsgPropId, "k-" + kind },
				{ kMsgPropChatType, "group" }, { kMsgPropWith, "u3_15@conference.example.org" },
				{ kMsgPropDestroy, kBurnAfterRead } };
			props.append(extra);
			return store(receivedXml("u3_15@conference.example.org/u7", "u1@example.org", props, body));
		};
		Xmpp::Attachment a;
		a.srcUri = "pic";
		a.size = 4096;
		auto image = media("image", a.toJson());
		QCOMPARE(image->type(), Message::Image);
		// An image still has to be fetched, so it begins as downloading. The card below has all it
		// needs in the body and is complete at once.
		QCOMPARE(image->state(), Message::Downloading);
		QCOMPARE(image->attachment().srcUri, QString("pic"));
		QCOMPARE(image->content(), a.toJson());
		QCOMPARE(image->burnType(), Message::BurnShould);

		auto card = media("card", "{\"card\":1}");
		QCOMPARE(card->type(), Message::Card);
		QCOMPARE(card->state(), Message::Success);

		protobuf::MucVoteMessageInfo vote;
		vote.set_muc_vote_id(77);
		vote.set_subject("lunch?");
		vote.add_option_list("yes");
		vote.add_option_list("no");
		vote.add_option_list("maybe");
		vote.set_max_user_option_count(1);
		auto voted = media("muc_vote", b64(vote));
		QCOMPARE(voted->type(), Message::GroupVote);
		// The stanza asked for burning like the others made here, and a vote ignores it.
		QCOMPARE(voted->burnType(), Message::BurnNever);
		// Of the three options the first two are kept for display and "maybe" is dropped. A vote
		// without options gets no option keys at all, as the next one shows.
		QCOMPARE(QJsonDocument::fromJson(voted->content().toUtf8()).object(), QJsonObject({
			{ "vote_id", 77 }, { "vote_subject", "lunch?" }, { "vote_option1", "yes" }, { "vote_option2", "no" } }));
		protobuf::MucVoteMessageInfo bare;
		bare.set_muc_vote_id(1);
		bare.set_subject("s");
		bare.set_max_user_option_count(1);
		QVERIFY(!media("muc_vote", b64(bare))->content().contains("vote_option1"));

		protobuf::MucReviewMessageInfo review;
		review.set_muc_review_id(5);
		review.set_subject("r");
		QCOMPARE(media("muc_review", b64(review))->content(), QString("{\"review_id\":5,\"review_subject\":\"r\"}"));

		protobuf::Articles articles;
		auto *first = articles.add_articles();
		first->set_article_id("a1");
		first->set_channel_inner_id("c1");
		first->set_title("t");
		first->set_digest("d");
		first->set_title_img_key("k");
		first->set_update_time(1700000000000ULL);
		first->set_channel_name("news");
		// The second article is a copy of the first that differs in one flag. An unset flag gives
		// no key in the JSON, and one set to false gives an explicit false, so a reader can tell
		// the two apart.
		auto *second = articles.add_articles();
		*second = *first;
		second->set_allow_forwarding(false);
		auto article = media("articles", b64(articles));
		QCOMPARE(article->type(), Message::ChannelArticle);
		QCOMPARE(article->state(), Message::Downloading);
		const QJsonArray list = QJsonDocument::fromJson(article->content().toUtf8()).array();
		QCOMPARE(list.size(), 2);
		QVERIFY(!list[0].toObject().contains("allow_forwarding"));
		QCOMPARE(list[1].toObject()["allow_forwarding"], QJsonValue(false));
		// JSON numbers are doubles here, and 1700000000000 doesn't fit in 32 bits. A double holds
		// it exactly, so the milliseconds survive.
		QCOMPARE(list[0].toObject()["update_time"].toDouble(), 1700000000000.0);

		protobuf::PXWebShare share;
		share.set_weburl("https://e.org");
		share.set_title("title");
		share.set_description("desc");
		share.set_weblogourl("logo");
		share.set_appid("app");
		share.set_appname("App");
		share.set_appsmallicon("icon");
		const QJsonObject page = QJsonDocument::fromJson(media("webpage", b64(share))->content().toUtf8()).object();
		QCOMPARE(page["px_share_content_type"].toString(), QString("webpage"));
		QCOMPARE(page["px_share_web_url"].toString(), QString("https://e.org"));
		// With both a logo and a small icon in the payload, the icon becomes the thumbnail.
		QCOMPARE(page["px_share_web_thumb"].toString(), QString("icon"));

		// Undecodable payloads give empty values, not a refusal.
		QCOMPARE(media("muc_review", "%%%")->content(), QString("{\"review_id\":0,\"review_subject\":\"\"}"));
	}

	void receivedExtras() {
		// Values at the edge of what is accepted. Any attention text that isn't empty counts, the
		// quoted message is of an unknown kind and has no text, and 3000000000 is above
		// 2147483647, the largest signed 32-bit number, so the sequence number needs 64 bits.
		Props props { { kMsgPropType, kMsgTypeChat }, { kMsgPropId, "x1" }, { kMsgPropChatType, "single" },
			{ kMsgPropAttention, "anything" }, { kMsgPropAttentionSender, "u2@example.org" },
			{ kMsgPropAt, "[\"u1\",\"u3\"]" }, { kMsgPropSourceDevice, "pc" }, { kMsgPropWithDevice, "phone" },
			{ kMsgPropSeqNo, "3000000000" }, { kMsgPropStorage, "{\"s\":1}" }, { kMsgPropRefUid, "q1" },
			{ kMsgPropRefSrc, "u2@example.org" }, { kMsgPropRefOriginalMsgType, "sticker" },
			{ kMsgPropDestroy, kBurnAfterRead } };
		auto m = store(receivedXml("u2@example.org/pc", "u1@example.org", props, "hey"));
		QVERIFY(m->attention());
		QCOMPARE(m->attentioner(), QString("u2@example.org"));
		QCOMPARE(m->atNames(), QStringList({ "u1", "u3" }));
		QVERIFY(m->isAtMe());
		QCOMPARE(m->sourceDevice(), QString("pc"));
		QCOMPARE(m->withDevice(), QString("phone"));
		QCOMPARE(m->seqNo(), qint64(3000000000LL));
		QCOMPARE(m->storage(), QString("{\"s\":1}"));
		QVERIFY(m->replyInfo());
		QCOMPARE(m->attachment().rMsgUid, QString("q1"));
		QCOMPARE(m->attachment().rMsgContent, QString());
		QCOMPARE(int(m->attachment().rMsgType), int(Message::Text));
		QCOMPARE(m->burnType(), Message::BurnShould);

		// Malformed values fall back without refusing the message: the mentions aren't a JSON list
		// and give no names, an empty attention is none, and a sequence number that is no number
		// becomes 0.
		auto plain = store(receivedXml("u2@example.org/pc", "u1@example.org",
			{ { kMsgPropId, "x2" }, { kMsgPropAt, "u1" }, { kMsgPropAttention, "" }, { kMsgPropSeqNo, "abc" } }, "x"));
		QVERIFY(plain->atNames().isEmpty());
		QVERIFY(!plain->attention());
		QCOMPARE(plain->seqNo(), qint64(0));
	}

	// A received message's records reach the store in one write, and a load reads every one back.
	void receivedRecordsWrittenAtOnce() {
		Props props { { kMsgPropType, kMsgTypeChat }, { kMsgPropId, "w1" }, { kMsgPropChatType, "single" },
			{ kMsgPropAttentionSender, "u2@example.org" }, { kMsgPropSourceDevice, "pc" },
			{ kMsgPropSeqNo, "42" }, { kMsgPropStorage, "{\"s\":1}" }, { kMsgPropDestroy, kBurnAfterRead } };
		// The generation is compared before and after, and a difference of 1 means one write for
		// all the records. A setter that wrote for itself during parse would show up here as a
		// larger number.
		const quint64 before = Local::DB::writeGeneration();
		auto m = store(receivedXml("u2@example.org/pc", "u1@example.org", props, "hey"));
		QVERIFY(m);
		QCOMPARE(Local::DB::writeGeneration() - before, quint64(1));
		// Loading into a second object by id shows which values are really kept, whatever the
		// first object holds.
		Message loaded("w1");
		QVERIFY(loaded.load());
		QCOMPARE(loaded.content(), QString("hey"));
		QCOMPARE(loaded.src(), m->src());
		QCOMPARE(loaded.with(), m->with());
		QCOMPARE(loaded.timestamp(), m->timestamp());
		QCOMPARE(loaded.attentioner(), QString("u2@example.org"));
		QCOMPARE(loaded.sourceDevice(), QString("pc"));
		QCOMPARE(loaded.seqNo(), qint64(42));
		QCOMPARE(loaded.storage(), QString("{\"s\":1}"));
		QCOMPARE(loaded.burnType(), Message::BurnShould);
		QCOMPARE(int(loaded.readState()), int(m->readState()));
	}

	// The outgoing stanza of each kind, compared with its exact text.
	void outgoingGolden_data() {
		// The order of the properties is part of the text. The time, 2023-11-14 22:13:20 123, is
		// the timestamp 1700000000123 read as UTC with its milliseconds last, so the two
		// properties have to change together.
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("content");
		QTest::addColumn<QString>("golden");
		const QString tail = "<property><name>message.prop.destroy</name><value type=\"string\">never_burn</value></property>";
		QTest::newRow("text") << int(Message::Text) << "u12" << "hi"
			<< "<message id=\"g1\" type=\"chat\"><body>hi</body><properties xmlns=\"urn:test:props\">"
			   "<property><name>message.prop.type</name><value type=\"string\">message.prop.type.chat</value></property>"
			   "<property><name>message.prop.time</name><value type=\"string\">2023-11-14 22:13:20 123</value></property>"
			   "<property><name>message.prop.timestamp</name><value type=\"string\">1700000000123</value></property>"
			   "<property><name>message.prop.chattype</name><value type=\"string\">single</value></property>"
			   "<property><name>message.prop.id</name><value type=\"string\">g1</value></property>"
			   "<property><name>message.prop.security</name><value type=\"string\">plain</value></property>"
			   + tail +
			   "<property><name>message.prop.with</name><value type=\"string\">u12@example.org</value></property>"
			   "<property><name>message.prop.im.msgtype</name><value type=\"string\">text</value></property>"
			   "<property><name>message.prop.source_device</name><value type=\"string\">desktop-1</value></property>"
			   "</properties></message>";
		// Differs from the text row where a room and a control kind come in: groupchat as type,
		// group as chat type, the room's conference address, and the kind under ctrl.msgtype
		// instead of im.msgtype. The quotes of the JSON are escaped in the body.
		QTest::newRow("card to room") << int(Message::Card) << "u3_15" << "{\"c\":1}"
			<< "<message id=\"g1\" type=\"groupchat\"><body>{&quot;c&quot;:1}</body><properties xmlns=\"urn:test:props\">"
			   "<property><name>message.prop.type</name><value type=\"string\">message.prop.type.ctrl</value></property>"
			   "<property><name>message.prop.time</name><value type=\"string\">2023-11-14 22:13:20 123</value></property>"
			   "<property><name>message.prop.timestamp</name><value type=\"string\">1700000000123</value></property>"
			   "<property><name>message.prop.chattype</name><value type=\"string\">group</value></property>"
			   "<property><name>message.prop.id</name><value type=\"string\">g1</value></property>"
			   "<property><name>message.prop.security</name><value type=\"string\">plain</value></property>"
			   + tail +
			   "<property><name>message.prop.with</name><value type=\"string\">u3_15@conference.example.org</value></property>"
			   "<property><name>message.prop.ctrl.msgtype</name><value type=\"string\">card</value></property>"
			   "<property><name>message.prop.source_device</name><value type=\"string\">desktop-1</value></property>"
			   "</properties></message>";
	}
	void outgoingGolden() {
		QFETCH(int, type);
		QFETCH(QString, peer);
		QFETCH(QString, content);
		QFETCH(QString, golden);
		// The mode is read while the factory makes the message, which then keeps its own setting.
		// That is why it can be put back right after create and before dump, and why a failing
		// check further down can't leave it off for later tests.
		cSetSecurityMode(false);
		std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
		factory->setUniqueId("g1");
		factory->setWith(peer);
		factory->setContent(content);
		std::unique_ptr<Message> m(factory->create());
		cSetSecurityMode(true);
		// Replaces the time of this run by a fixed one. The id is fixed for the same reason, or
		// the text could not be compared.
		m->setTimestamp("1700000000123");
		std::unique_ptr<ChatMessage> stanza(m->dump());
		QVERIFY(stanza);
		QCOMPARE(xmlOf(*stanza), golden);
	}

	// Every other kind, compared with its exact text: the attachment kinds carry the wire JSON
	// (no heads) as body, articles and shared pages their payload in base64.
	void outgoingGoldenKinds_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("body");
		// The keys are in alphabetical order, as QJsonObject writes them, so the text is stable.
		// Unset members are written with their defaults; srcUri, mimeType and size are the three
		// that the test sets. Neither of the heads is among the keys.
		const QString attachment = "{&quot;aDesc&quot;:&quot;&quot;,&quot;aImgUrl&quot;:&quot;&quot;,&quot;aTitle&quot;:&quot;&quot;,"
			"&quot;aUrl&quot;:&quot;&quot;,&quot;antiShot&quot;:false,&quot;audioLength&quot;:0,&quot;hash&quot;:&quot;&quot;,"
			"&quot;height&quot;:0,&quot;key&quot;:&quot;&quot;,&quot;mimeType&quot;:&quot;m&quot;,&quot;noshotEffect&quot;:&quot;&quot;,"
			"&quot;originKey&quot;:&quot;&quot;,&quot;originSize&quot;:0,&quot;originTextLen&quot;:0,&quot;originUri&quot;:&quot;&quot;,"
			"&quot;rMsgContent&quot;:&quot;&quot;,&quot;rMsgSrc&quot;:&quot;&quot;,&quot;rMsgType&quot;:0,&quot;rMsgUid&quot;:&quot;&quot;,"
			"&quot;size&quot;:10,&quot;srcUri&quot;:&quot;s&quot;,&quot;thumbHash&quot;:&quot;&quot;,&quot;thumbKey&quot;:&quot;&quot;,"
			"&quot;thumbSize&quot;:0,&quot;thumbUri&quot;:&quot;&quot;,&quot;width&quot;:0}";
		QTest::newRow("audio") << int(Message::Audio) << "audio" << attachment;
		QTest::newRow("image") << int(Message::Image) << "image" << attachment;
		QTest::newRow("video") << int(Message::Video) << "video" << attachment;
		QTest::newRow("file") << int(Message::File) << "file" << attachment;
		// Articles{ Article{ "a1", "", "t", "", "", 5, "" } } and PXWebShare{ "https://e.org", "t", ... }.
		QTest::newRow("articles") << int(Message::ChannelArticle) << "articles" << "ChEKAmExEgAaAXQiACoAMAU6AA==";
		QTest::newRow("share") << int(Message::Share) << "webpage" << "Cg1odHRwczovL2Uub3JnEgF0GgAiACoAMgA6AA==";
	}
	void outgoingGoldenKinds() {
		QFETCH(int, type);
		QFETCH(QString, kind);
		QFETCH(QString, body);
		const auto property = [](const QString &name, const QString &value) {
			return "<property><name>" + name + "</name><value type=\"string\">" + value + "</value></property>";
		};
		// Only the kind and the body change from row to row. The other properties, and their
		// order, are the same for all six kinds.
		const QString golden = "<message id=\"g1\" type=\"chat\"><body>" + body + "</body><properties xmlns=\"urn:test:props\">"
			+ property("message.prop.type", "message.prop.type.ctrl")
			+ property("message.prop.time", "2023-11-14 22:13:20 123")
			+ property("message.prop.timestamp", "1700000000123")
			+ property("message.prop.chattype", "single")
			+ property("message.prop.id", "g1")
			+ property("message.prop.security", "plain")
			+ property("message.prop.destroy", "never_burn")
			+ property("message.prop.with", "u12@example.org")
			+ property("message.prop.ctrl.msgtype", kind)
			+ property("message.prop.source_device", "desktop-1")
			+ "</properties></message>";
		cSetSecurityMode(false);
		std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
		factory->setUniqueId("g1");
		factory->setWith("u12");
		Xmpp::Attachment a;
		a.srcUri = "s";
		a.mimeType = "m";
		a.size = 10;
		a.encryptHead = "never on the wire";
		// The factory gets both an attachment and a content, whatever the kind. The attachment
		// kinds write the attachment and ignore the content; articles and shared pages do the
		// reverse.
		factory->setAttachment(a);
		factory->setContent(type == Message::ChannelArticle
			? "[{\"article_id\":\"a1\",\"title\":\"t\",\"update_time\":5,\"allow_forwarding\":true}]"
			: "{\"px_share_web_url\":\"https://e.org\",\"px_share_web_title\":\"t\",\"px_share_content_type\":\"webpage\"}");
		std::unique_ptr<Message> m(factory->create());
		cSetSecurityMode(true);
		m->setTimestamp("1700000000123");
		std::unique_ptr<ChatMessage> stanza(m->dump());
		QVERIFY(stanza);
		QCOMPARE(xmlOf(*stanza), golden);
	}

	void outgoingKinds() {
		cSetSecurityMode(false);
		// The stanza is returned without its message, so it has to hold all its values itself. It
		// is null for a kind that isn't sent.
		const auto dumped = [](int type, const QString &peer, const QString &content, const Xmpp::Attachment &a) {
			std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
			factory->setWith(peer);
			factory->setContent(content);
			factory->setAttachment(a);
			std::unique_ptr<Message> m(factory->create());
			return std::unique_ptr<ChatMessage>(m->dump());
		};
		Xmpp::Attachment a;
		a.srcUri = "pic";
		a.encryptHead = "head";
		// The content given here doesn't show up in the body: an image sends its attachment's
		// JSON, without the head.
		auto image = dumped(Message::Image, "u12", "not sent", a);
		QCOMPARE(image->body(), a.toJson());
		QCOMPARE(image->ctrlMsgType(), QString("image"));
		// Nothing tells the factory what kind of chat this is. It follows from the peer's id: news
		// becomes a channel, bot_w a bot, u12 a user, and each gets the host that belongs to it.
		auto channel = dumped(Message::ChannelArticle, "news", "[{\"article_id\":\"a1\",\"title\":\"t\"}]", {});
		QCOMPARE(channel->chatType(), QString("channel"));
		QCOMPARE(channel->with(), QString("news@channel.example.org"));
		QVERIFY(!channel->body().isEmpty());
		auto bot = dumped(Message::Share, "bot_w", "{\"px_share_web_url\":\"u\",\"px_share_content_type\":\"webpage\"}", {});
		QCOMPARE(bot->with(), QString("bot_w@bot.example.org"));
		auto service = dumped(Message::Text, "customerservice", "help", {});
		QCOMPARE(service->with(), QString("customerservice@example.org"));
		QVERIFY(service->pexiType().isEmpty()); // no record of the signed-in user yet
		{
			Xmpp::User me("u1"); // a user record exists once its nickname is stored
			me.setNickname("me");
			me.setBindingId("pexi.usb_4711");
		}
		// Of the binding id pexi.usb_4711 the part before the underscore goes on the wire, and the
		// number after it stays here.
		QCOMPARE(dumped(Message::Text, "u12", "key", {})->pexiType(), QString("pexi.usb"));
		// Tips are shown locally and give no stanza. dump returns null for them without this being
		// an error.
		QVERIFY(!dumped(Message::Tips, "u12", "tip", {}));
		cSetSecurityMode(true);

		// Mentions, burn mode and a plain reply (quoted text in clear).
		Message m("r1");
		m.setType(Message::Text);
		m.setWith("u12");
		m.setContent("re");
		m.setBurnType(Message::BurnShould);
		m.setAtNames({ "u1", "u2" });
		// A timestamp that is no number counts as 0, so the time written is that of the epoch. The
		// expected text is made the same way, in the local zone.
		m.setTimestamp("not a number");
		m.setReplyInfo(true);
		m.updateAttachment("quoted", qint16(Message::Image), "u12", "q1", QString());
		std::unique_ptr<ChatMessage> stanza(m.dump());
		QCOMPARE(stanza->destroy(), QString("burn_after_read"));
		QCOMPARE(stanza->atSomeone(), QString("[\"u1\",\"u2\"]"));
		QCOMPARE(stanza->refBody(), QString("quoted"));
		QCOMPARE(stanza->refOriginalMsgTypeText(), QString("image"));
		QCOMPARE(stanza->refUid(), QString("q1"));
		QCOMPARE(stanza->time(), QDateTime::fromMSecsSinceEpoch(0).toString("yyyy-MM-dd HH:mm:ss zzz"));
		QVERIFY(stanza->encryptVer().isEmpty());
	}

	void serverReceipts() {
		Xmpp::AckMessage ack;
		ack.setReceivedId("m1");
		// An acknowledgement without an id gets a new one each time it is written, and the object
		// itself keeps none, so writing has no side effect on it. One that was set, as below, is
		// written unchanged.
		const QString first = xmlOf(ack), second = xmlOf(ack);
		QVERIFY(first != second);
		QVERIFY(ack.id().isEmpty());
		// 36 characters are a UUID without its braces.
		QVERIFY(QRegularExpression("^<message id=\"[0-9a-f-]{36}\" to=\"serverreceipts.example.org\">"
			"<received xmlns=\"urn:test:service/protocol/xmpp/extend/server-receipts\" id=\"m1\"/></message>$")
			.match(first).hasMatch());
		Xmpp::AckMessage empty;
		empty.setId("a");
		QCOMPARE(xmlOf(empty), QString("<message id=\"a\" to=\"serverreceipts.example.org\"><received "
			"xmlns=\"urn:test:service/protocol/xmpp/extend/server-receipts\" id=\"\"/></message>"));

		const QString ns = "urn:test:service/protocol/xmpp/extend/server-receipts";
		// An empty sender leaves the attribute out, as on a stanza that comes from the user's own
		// server.
		const auto receipt = [](const QString &from, const QString &ns) {
			return QString("<message xmlns=\"jabber:client\" %1><received xmlns=\"%2\" id=\"m9\" timestamp=\"17\"/></message>")
				.arg(from.isEmpty() ? QString() : QString("from=\"%1\"").arg(from), ns);
		};
		// A receipt counts when it comes from the receipts service, from the server itself or
		// without a sender, and is in the service's namespace. Both conditions are needed: a user
		// can write the right namespace, and the service's address alone doesn't make the standard
		// receipts into these.
		QVERIFY(Xmpp::AckMessage::isServerReceipt(domOf(receipt("serverreceipts.example.org", ns))));
		QVERIFY(Xmpp::AckMessage::isServerReceipt(domOf(receipt("example.org", ns))));
		QVERIFY(Xmpp::AckMessage::isServerReceipt(domOf(receipt("", ns))));
		QVERIFY(!Xmpp::AckMessage::isServerReceipt(domOf(receipt("u5@example.org/pc", ns))));
		QVERIFY(!Xmpp::AckMessage::isServerReceipt(domOf(receipt("serverreceipts.example.org", "urn:xmpp:receipts"))));
		// The test exists for nodes and for DOM elements, and the two have to agree, or a receipt
		// would be handled differently depending on how it was read.
		for (const auto &[from, space] : { std::pair(QString("serverreceipts.example.org"), ns), std::pair(QString(), ns),
				std::pair(QString("u5@example.org/pc"), ns), std::pair(QString("example.org"), QString("urn:xmpp:receipts")) }) {
			QCOMPARE(Xmpp::AckMessage::isServerReceipt(nodeOf(receipt(from, space))),
				Xmpp::AckMessage::isServerReceipt(domOf(receipt(from, space))));
		}
		auto read = received<Xmpp::AckMessage>(receipt("serverreceipts.example.org", ns));
		QCOMPARE(read->receivedId(), QString("m9"));
		QCOMPARE(read->timestamp(), QString("17"));
		auto none = received<Xmpp::AckMessage>("<message xmlns=\"jabber:client\"/>");
		QVERIFY(none->receivedId().isEmpty() && none->timestamp().isEmpty());
	}

	void receiptBuilders() {
		{
			// In a block of its own, so the object is gone before the receipt is made. The receipt
			// has to find the sender's device in the store by the message's id and be addressed to
			// it.
			Message stored("m1");
			stored.setSourceDevice("phone");
		}
		Xmpp::RecvReceiptMessage recv("u2", "m1");
		QCOMPARE(recv.to(), QString("u2@example.org"));
		QCOMPARE(recv.with(), QString("u2@example.org"));
		QCOMPARE(recv.body(), QString("m1"));
		QCOMPARE(recv.withDevice(), QString("phone"));
		QCOMPARE(recv.ctrlMsgType(), QString("recv_receipts"));
		// A receipt isn't a message of its own to the peer: it has no unique id, no chat type and
		// no security setting, but it does carry the time.
		QVERIFY(recv.uniqueId().isEmpty() && recv.chatType().isEmpty() && recv.security().isEmpty());
		QVERIFY(!recv.time().isEmpty() && !recv.timestamp().isEmpty());
		const QString recvXml = xmlOf(recv);
		for (const QString &value : { QString("u2@example.org"), QString("phone"), QString("recv_receipts"), recv.timestamp() }) {
			QVERIFY2(recvXml.contains("<value type=\"string\">" + value + "</value>"), qPrintable(recvXml));
		}
		// The two receipts reach customer service at different addresses: a read receipt goes to
		// the bare host, a burn receipt to the node at the main server.
		QCOMPARE(Xmpp::ReadReceiptMessage("customerservice", "m1").to(), QString("customerservice.example.org"));
		QCOMPARE(Xmpp::BurnReceiptMessage("customerservice", "m1").to(), QString("customerservice@example.org"));

		// Group receipts go to a service and not to the room, so the room's id has to be in the
		// body.
		Xmpp::GroupReadReceiptMessage group("u3_15", {});
		QCOMPARE(group.to(), QString("mucmessagestatus.example.org"));
		QCOMPARE(group.body(), QString("{\"messageidlist\":[],\"mucroom\":\"u3_15\"}"));
		Xmpp::GroupAddMsgToAttentionMessage mark("u3_15", "m5");
		QCOMPARE(mark.type(), XcMessage::GroupChat);
		// The unique id names the message being marked, so the stanza needs an id of its own.
		// Taking m5 for both would make the mark look like that message sent again.
		QCOMPARE(mark.uniqueId(), QString("m5"));
		QVERIFY(mark.id() != QString("m5") && mark.id().size() == 36);

		Xmpp::JidRemoteDestroyMessage whole("u2");
		QCOMPARE(whole.to(), QString("u2@remotedestroy.example.org"));
		// The body names u1, not u2: it is the conversation as the receiver's side knows it, under
		// the requester's address.
		QCOMPARE(whole.body(), QString("u1@example.org"));
		Xmpp::BulkDestroyReceiptsMessage answer("u2", {}, "req1");
		QCOMPARE(answer.body(), QString("{\"destroy_msgs_id_list_key\":[]}"));
		// The answer's received id is the id of the request it belongs to, so that the requester
		// can match the two.
		QCOMPARE(answer.receivedId(), QString("req1"));
		Xmpp::DestroyReceiptMessage single("u2", "m3", "req2");
		QCOMPARE(single.uniqueId(), QString("m3"));
		QCOMPARE(single.receivedId(), QString("req2"));
		QVERIFY(single.id() != QString("m3"));
		QCOMPARE(Xmpp::RoomDestroyReceiptMessage("u3_15", "u7", "r").body(),
			QString("{\"mucroom\":\"u3_15\",\"sender\":\"u7\"}"));

		// The kind follows from the peer and the list. Ids make a bulk request, for a user or a
		// room alike; an empty list for a room asks for the whole room; a channel can't be asked
		// and gives null. The caller owns what is returned.
		std::unique_ptr<Xmpp::CtrlMessage> request(Xmpp::remoteDestroyRequest("u2", { "a", "b" }));
		QCOMPARE(request->ctrlMsgType(), QString("bulk_remote_destroy"));
		request.reset(Xmpp::remoteDestroyRequest("u3_15", { "a" }));
		QCOMPARE(request->ctrlMsgType(), QString("bulk_remote_destroy"));
		QCOMPARE(request->to(), QString("gremotedestroy.example.org"));
		request.reset(Xmpp::remoteDestroyRequest("u3_15", {}));
		QCOMPARE(request->ctrlMsgType(), QString("room_remote_destroy"));
		QVERIFY(!Xmpp::remoteDestroyRequest("news", { "a" }));

		// Callees may be maps with a name and a nick or plain ids, and each is written in the form
		// it was given. The keys of the body are sorted, so the expected text doesn't depend on
		// how it is put together.
		Xmpp::VoipCallMessage call("u2", "c1", "subject", "u1",
			{ QVariantMap { { "name", "u2" }, { "nick", "Two" } }, QString("u3") }, true, false);
		QCOMPARE(call.body(), QString("{\"callId\":\"c1\",\"callees\":[{\"name\":\"u2\",\"nick\":\"Two\"},\"u3\"],"
			"\"caller\":\"u1\",\"conference\":false,\"subject\":\"subject\",\"video\":true}"));
		QVERIFY(call.time().isEmpty());
		QCOMPARE(Xmpp::VoipJoinMessage("u2", "c1", "u1", {}, false).body(),
			QString("{\"answer\":false,\"callId\":\"c1\",\"callees\":[],\"caller\":\"u1\"}"));
		// A meeting's invitation carries the room's pin; without one the body is as before.
		QCOMPARE(Xmpp::VoipCallMessage("u2", "c1", "", "u1", {}, true, true, "Pin8charsLong01").body(),
			QString("{\"callId\":\"c1\",\"callees\":[],\"caller\":\"u1\",\"conference\":true,"
				"\"pin\":\"Pin8charsLong01\",\"subject\":\"\",\"video\":true}"));
		QCOMPARE(Xmpp::VoipAudioCtrlMessage("u2", "c1", "u1", {}, true).body(),
			QString("{\"callId\":\"c1\",\"callees\":[],\"caller\":\"u1\",\"outputswitch\":true}"));
	}

	// Received control messages: who may ask for what.
	void controlAuthorisation_data() {
		// A peer is expected in the refused rows too, as for u2 at the foreign server. Naming the
		// chat and being allowed to act on it are separate answers, so isAuthorised has to be
		// asked before the peer is used.
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("body");
		QTest::addColumn<bool>("authorised");
		QTest::addColumn<QString>("peer");
		QTest::newRow("read receipt") << "read_receipts" << "u2@example.org/pc" << "m1" << true << "u2";
		QTest::newRow("read receipt, foreign server") << "read_receipts" << "u2@evil.org/pc" << "m1" << false << "u2";
		// The list has a number among its ids, which has to come out as the text "2". The service
		// is obeyed for this receipt, while the same request from a member is not.
		QTest::newRow("group receipt from the service") << "muc_read_receipts" << "mucmessagestatus.example.org"
			<< "{\"messageidlist\":[\"m1\",2],\"mucroom\":\"u3_15\"}" << true << "u3_15";
		QTest::newRow("group receipt from a member") << "muc_read_receipts" << "u5@example.org/pc"
			<< "{\"messageidlist\":[\"m1\"],\"mucroom\":\"u3_15\"}" << false << "u3_15";
		// The body names the conversation to wipe, and that has to be the sender's own. In the
		// next row u5 names u2's and is refused, and the peer stays u5.
		QTest::newRow("whole conversation, own") << "jid_remote_destroy" << "u2@example.org/pc" << "u2@example.org"
			<< true << "u2";
		QTest::newRow("whole conversation, someone else's") << "jid_remote_destroy" << "u5@example.org/pc"
			<< "u2@example.org" << false << "u5";
		// The service speaks for the member in its resource, u7, which becomes the sender of the
		// request. The room is taken from the body.
		QTest::newRow("room wipe from the service") << "room_remote_destroy" << "gremotedestroy.example.org/u7"
			<< "{\"mucroom\":\"u3_15\"}" << true << "u3_15";
		QTest::newRow("room wipe from a member") << "room_remote_destroy" << "u7@example.org/pc"
			<< "{\"mucroom\":\"u3_15\"}" << false << "u3_15";
		QTest::newRow("call from its caller") << "voip_call" << "u2@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[]}" << true << "u2";
		QTest::newRow("call with a spoofed caller") << "voip_call" << "u5@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[]}" << false << "u5";
		// The caller in the body isn't the sender here, and that is allowed: any participant may
		// say that it joined. A call or an audio switch in that position would be checked against
		// the caller and the callees.
		QTest::newRow("meeting join, of whoever sends it") << "meeting_join" << "u3@example.org/pc"
			<< "{\"answer\":true,\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[]}" << true << "u3";
		QTest::newRow("meeting join from a foreign server") << "meeting_join" << "u3@evil.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[]}" << false << "u3";
		QTest::newRow("meeting join naming its feed") << "meeting_join" << "u3@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[],\"feed\":\"Ab12cd34EF56\"}" << true << "u3";
		// A feed that can't be one is dropped and read as empty, and the join itself remains
		// valid.
		QTest::newRow("meeting join naming no feed it can be") << "meeting_join" << "u3@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[],\"feed\":\"Ab 12\"}" << true << "u3";
		QTest::newRow("meeting place, of whoever sends it") << "meeting_place" << "u3@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[]}" << true << "u3";
		QTest::newRow("meeting place from a foreign server") << "meeting_place" << "u3@evil.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[]}" << false << "u3";
		QTest::newRow("meeting place without its call") << "meeting_place" << "u3@example.org/pc"
			<< "{\"caller\":\"u2\",\"callees\":[]}" << false << "u3";
		QTest::newRow("meeting call with its pin") << "voip_call" << "u2@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[],\"pin\":\"Pin8charsLong01\"}" << true << "u2";
		QTest::newRow("audio switch of a callee") << "voip_audio_control" << "u3@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[{\"name\":\"u3\"}],\"outputswitch\":true}" << true << "u3";
		QTest::newRow("audio switch of an outsider") << "voip_audio_control" << "u9@example.org/pc"
			<< "{\"callId\":\"c1\",\"caller\":\"u2\",\"callees\":[{\"name\":\"u3\"}],\"outputswitch\":true}" << false << "u9";
	}
	void controlAuthorisation() {
		QFETCH(QString, kind);
		QFETCH(QString, from);
		QFETCH(QString, body);
		QFETCH(bool, authorised);
		QFETCH(QString, peer);
		auto stanza = received<ChatMessage>(receivedXml(from, "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, kind }, { kMsgPropWith, "u1@example.org" },
				{ kMsgPropTimestamp, "1700000000000" } }, body));
		QVERIFY(stanza->isCtrlMessage());
		std::unique_ptr<Xmpp::CtrlMessage> ctrl;
		if (kind == "read_receipts") {
			ctrl.reset(new Xmpp::ReadReceiptMessage(stanza));
		} else if (kind == "muc_read_receipts") {
			ctrl.reset(new Xmpp::GroupReadReceiptMessage(stanza));
			// The two group rows hold two ids and one. mid cuts the expected list to the number
			// read, so the same line serves both.
			QCOMPARE(ctrl->messageIds(), QStringList({ "m1", "2" }).mid(0, ctrl->messageIds().size()));
		} else if (kind == "jid_remote_destroy") {
			auto jid = new Xmpp::JidRemoteDestroyMessage(stanza);
			QCOMPARE(jid->destroyTime(), QString("1700000000000"));
			ctrl.reset(jid);
		} else if (kind == "room_remote_destroy") {
			ctrl.reset(new Xmpp::RoomRemoteDestroyMessage(stanza));
			QCOMPARE(ctrl->sender(), Xmpp::resourceFromJid(from));
		} else if (kind == "meeting_join") {
			auto join = new Xmpp::VoipJoinMessage(stanza);
			QCOMPARE(join->isAnswer(), body.contains("answer"));
			QCOMPARE(join->feed(), QString(body.contains("Ab12cd34EF56") ? "Ab12cd34EF56" : ""));
			ctrl.reset(join);
		} else if (kind == "meeting_place") {
			ctrl.reset(new Xmpp::VoipPlaceMessage(stanza));
		} else if (kind == "voip_call") {
			auto call = new Xmpp::VoipCallMessage(stanza);
			QCOMPARE(call->pin(), QString(body.contains("pin") ? "Pin8charsLong01" : ""));
			ctrl.reset(call);
		} else {
			auto audio = new Xmpp::VoipAudioCtrlMessage(stanza);
			QVERIFY(audio->outputSwitch());
			ctrl.reset(audio);
		}
		QCOMPARE(ctrl->isAuthorised(), authorised);
		QCOMPARE(ctrl->peer(), peer);
	}

	// Call controls are obeyed from the call's own caller alone, however the invitation names it:
	// by its id, or (SIP calls) by the address of its SIP account. A callee may report its own
	// switches; nobody else is obeyed.
	void callControlCallers_data() {
		// A SIP address names the caller by its user part: 1002 stands for u1002. That part must
		// come from the address itself, which is what the odd rows are about: a quoted display
		// name may hold an @, a colon or even the sender's own address, and an address without a
		// user must not have its port 5060 taken for one.
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("caller");
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("authorised");
		const QString sip = "\"IT Bob\" <sip:1002@127.0.0.1:34137>";
		const struct {
			const char *name;
			const char *kind;
			QString caller;
			const char *from;
			bool authorised;
		} rows[] = {
			{ "invitation, caller by id", "voip_call", "u1002", "u1002@example.org/pc", true },
			{ "invitation, caller by SIP address", "voip_call", sip, "u1002@example.org/pc", true },
			{ "invitation, caller by bare SIP address", "voip_call", "sip:1002@127.0.0.1:5060;transport=tcp",
				"u1002@example.org/pc", true },
			{ "invitation, display name with @ and :", "voip_call", "\"bob@it: u7\" <sip:1002@10.0.0.2:5070>",
				"u1002@example.org/pc", true },
			{ "invitation, SIP address of someone else", "voip_call", sip, "u1005@example.org/pc", false },
			{ "invitation, id of someone else", "voip_call", "u1002", "u1005@example.org/pc", false },
			{ "invitation, display name naming the sender", "voip_call", "\"u1005@example.org\" <sip:1002@h>",
				"u1005@example.org/pc", false },
			{ "invitation, address without user", "voip_call", "<sip:127.0.0.1:5060>", "u5060@example.org/pc",
				false },
			{ "invitation, no caller", "voip_call", QString(), "u1002@example.org/pc", false },
			{ "invitation, caller's SIP address from a foreign server", "voip_call", sip, "u1002@evil.org/pc", false },
			{ "kick, caller by SIP address", "voip_kick", sip, "u1002@example.org/pc", true },
			{ "kick, caller by id", "voip_kick", "u1002", "u1002@example.org/pc", true },
			{ "kick from a callee", "voip_kick", sip, "u1003@example.org/pc", false },
			{ "kick from an outsider", "voip_kick", sip, "u1009@example.org/pc", false },
			{ "audio, caller by SIP address", "voip_audio_control", sip, "u1002@example.org/pc", true },
			{ "audio, callee's own switch", "voip_audio_control", sip, "u1003@example.org/pc", true },
			{ "audio from an outsider", "voip_audio_control", sip, "u1009@example.org/pc", false },
			{ "video, caller by SIP address", "voip_video_control", sip, "u1002@example.org/pc", true },
			{ "video, caller by id", "voip_video_control", "u1002", "u1002@example.org/pc", true },
			{ "video, callee's own switch", "voip_video_control", "u1002", "u1003@example.org/pc", true },
			{ "video from an outsider", "voip_video_control", sip, "u1009@example.org/pc", false },
		};
		for (const auto &row : rows) {
			QTest::newRow(row.name) << row.kind << row.caller << row.from << row.authorised;
		}
	}
	void callControlCallers() {
		QFETCH(QString, kind);
		QFETCH(QString, caller);
		QFETCH(QString, from);
		QFETCH(bool, authorised);
		// One body serves the four kinds, so it holds the video and the audio switch together and
		// each class reads what concerns it. The sole callee is u1003, who may report its own
		// switches but may not kick.
		const auto body = QString::fromUtf8(QJsonDocument(QJsonObject{ { "callId", "u1002_1700000000000" },
			{ "caller", caller },
			{ "callees", QJsonArray{ QJsonObject{ { "name", "u1003" } } } },
			{ "subject", "u1002_1700000000000" }, { "video", true }, { "outputswitch", true } })
			.toJson(QJsonDocument::Compact));
		auto stanza = received<ChatMessage>(receivedXml(from, "u1001@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, kind }, { kMsgPropWith, "u1001@example.org" },
				{ kMsgPropTimestamp, "1700000000000" } }, body));
		// Held as the common base, since the caller and the verdict are read alike for all four.
		std::unique_ptr<Xmpp::VoipMessage> ctrl;
		if (kind == "voip_call") {
			ctrl.reset(new Xmpp::VoipCallMessage(stanza));
		} else if (kind == "voip_kick") {
			ctrl.reset(new Xmpp::VoipKickMessage(stanza));
		} else if (kind == "voip_audio_control") {
			ctrl.reset(new Xmpp::VoipAudioCtrlMessage(stanza));
		} else {
			ctrl.reset(new Xmpp::VoipVideoCtrlMessage(stanza));
		}
		QCOMPARE(ctrl->isAuthorised(), authorised);
		// The peer is always the stamped sender, and the caller text is passed on as written.
		QCOMPARE(ctrl->peer(), Xmpp::userFromJid(from));
		QCOMPARE(ctrl->caller(), caller);
	}

	// A call or meeting holds its caller and 31 others, each named by a short text: a call message
	// past that is refused whole, and nothing of its list is kept. One voip_call of 20 000 callees
	// made the call box list every name; each meeting_join of 5 000 was copied into its answer.
	void callMessagesPastACallsSize_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QJsonObject>("body");
		QTest::addColumn<bool>("authorised");
		// The list starts with u1002 and is filled up to count with u2001, u2002 and so on. Names
		// are padded with zeros to the length asked for, and the nicks are as long in a character
		// that takes three bytes in UTF-8.
		const auto callees = [](int count, int nameLength) {
			QJsonArray result{ QJsonObject{ { "name", "u1002" }, { "nick", "Bob" } } };
			while (result.size() < count) {
				result.append(QJsonObject{ { "name", QString("u%1").arg(2000 + result.size()).leftJustified(nameLength, '0') },
					{ "nick", QString(nameLength, QChar(0x6768)) } });
			}
			return result;
		};
		// Holds the fields of all the kinds together, so the same body can be tried on each of
		// them.
		const auto call = [](const QJsonArray &list, const QString &subject = "Weekly") {
			return QJsonObject{ { "callId", "8d1f0c5e2b7a4c9e9a1b3c5d7e9f1a2b" }, { "caller", "u1002" }, { "callees", list },
				{ "subject", subject }, { "conference", true }, { "video", true }, { "pin", "Pin8charsLong01" },
				{ "outputswitch", true }, { "answer", false }, { "feed", "Ab12cd34EF56" } };
		};
		for (const auto kind : { "voip_call", "voip_kick", "voip_audio_control", "meeting_join", "meeting_place" }) {
			const auto row = [&](const char *what) { return QString("%1, %2").arg(kind, what).toUtf8(); };
			// Everything at its limit at once: 32 entries with names and nicks of 256. The limit
			// counts characters, not bytes: 31 filled entries take 31 x (256 + 768) = 31 744 bytes
			// for these texts alone, which the limit on the body has to let through.
			QTest::newRow(row("a full meeting").constData()) << kind << call(callees(32, 256)) << true;
			// One entry too many, with short names, so the count alone is the reason. The row with
			// 257 characters does the same for the length of a name.
			QTest::newRow(row("one member more").constData()) << kind << call(callees(33, 8)) << false;
			QTest::newRow(row("5 000 callees").constData()) << kind << call(callees(5000, 8)) << false;
			QTest::newRow(row("a name of 257").constData()) << kind << call(callees(3, 257)) << false;
		}
		// A callee's members have to be plain values. A list inside one would be a way round the
		// limits on count and length.
		auto nested = callees(2, 8);
		nested.append(QJsonObject{ { "name", "u1003" }, { "nick", QJsonArray{ "Carol", "Carol" } } });
		QTest::newRow("a callee holding a list") << "voip_call" << call(nested) << false;
		auto wide = QJsonObject{ { "name", "u1003" } };
		// The name and eight more make nine members, one of which is used.
		for (auto i = 0; i != 8; ++i) {
			wide.insert(QString("field%1").arg(i), "x");
		}
		QTest::newRow("a callee of nine members") << "voip_call" << call(QJsonArray{ wide }) << false;
		QTest::newRow("a callee of plain text") << "voip_call" << call(QJsonArray{ "u1002", "u1003" }) << true;
		QTest::newRow("a subject of 20 000") << "voip_call" << call(callees(2, 8), QString(20000, 'S')) << false;
		QTest::newRow("a subject of 256") << "voip_call" << call(callees(2, 8), QString(256, 'S')) << true;
		auto padded = call(callees(2, 8));
		// 400 texts of 200 characters make 80 000 bytes under a key that no call uses. The size of
		// the body is judged as a whole, before it matters what is in it.
		padded.insert("padding", QJsonArray::fromStringList(QVector<QString>(400, QString(200, QLatin1Char('p'))).toList()));
		QTest::newRow("a body of 80 KB") << "voip_call" << padded << false;
	}
	void callMessagesPastACallsSize() {
		QFETCH(QString, kind);
		QFETCH(QJsonObject, body);
		QFETCH(bool, authorised);
		auto stanza = received<ChatMessage>(receivedXml("u1002@example.org/pc", "u1001@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, kind }, { kMsgPropWith, "u1001@example.org" },
				{ kMsgPropTimestamp, "1700000000000" } }, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))));
		std::unique_ptr<Xmpp::VoipMessage> ctrl;
		if (kind == "voip_call") {
			ctrl.reset(new Xmpp::VoipCallMessage(stanza));
		} else if (kind == "voip_kick") {
			ctrl.reset(new Xmpp::VoipKickMessage(stanza));
		} else if (kind == "voip_audio_control") {
			ctrl.reset(new Xmpp::VoipAudioCtrlMessage(stanza));
		} else if (kind == "meeting_join") {
			ctrl.reset(new Xmpp::VoipJoinMessage(stanza));
		} else {
			ctrl.reset(new Xmpp::VoipPlaceMessage(stanza));
		}
		QCOMPARE(ctrl->isAuthorised(), authorised);
		// The sender is known from the address, so a message that is refused still has its peer.
		QCOMPARE(ctrl->peer(), QString("u1002"));
		if (authorised) {
			QCOMPARE(ctrl->callees().size(), body.value("callees").toArray().size());
			QCOMPARE(ctrl->callId(), body.value("callId").toString());
		} else {
			// What was read of an oversized list is given up, so a caller that forgets to ask for
			// the verdict finds no names either.
			QVERIFY(ctrl->callees().isEmpty());
		}
	}

	// A destruction request touches only the requester's own conversation.
	void destructionScope() {
		// Two stored messages in two chats: d1 belongs to the conversation with u2, who sends the
		// request, and d2 to the one with u9.
		Message own("d1"), other("d2");
		own.setWith("u2");
		other.setWith("u9");
		auto stanza = received<ChatMessage>(receivedXml("u2@example.org/pc", "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, "bulk_remote_destroy" } },
			"{\"destroy_msgs_id_list_key\":[\"d1\",\"d2\"]}"));
		Xmpp::BulkRemoteDestroyMessage request(stanza);
		QVERIFY(request.isAuthorised());
		QCOMPARE(request.messageIds(), QStringList({ "d1", "d2" }));
		// The request as a whole is authorised and lists both ids, so the decision has to be made
		// again for each message. d2 is refused because of its chat, and null, for an id that
		// isn't stored, is refused as well.
		QVERIFY(request.mayDestroy(&own));
		QVERIFY(!request.mayDestroy(&other));
		QVERIFY(!request.mayDestroy(nullptr));

		// A read receipt from u2 may mark u2's conversation only.
		auto receipt = received<ChatMessage>(receivedXml("u2@example.org/pc", "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, "read_receipts" } }, "d2"));
		Xmpp::ReadReceiptMessage read(receipt);
		QVERIFY(read.isAuthorised());
		QVERIFY(read.concerns(&own));
		QVERIFY(!read.concerns(&other));
		Message roomMessage("d3");
		roomMessage.setWith("u3_15");
		// This receipt comes from the service, so the chat to compare with is the room named in
		// the body. It concerns messages of u3_15 and not those of the user who happens to have an
		// id on the list.
		auto groupReceipt = received<ChatMessage>(receivedXml("mucmessagestatus.example.org", "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, "muc_all_read_receipts" } },
			"{\"messageid\":\"d3\",\"mucroom\":\"u3_15\"}"));
		Xmpp::GroupAllReadReceiptMessage allRead(groupReceipt);
		QCOMPARE(allRead.messageIds(), QStringList({ "d3" }));
		QVERIFY(allRead.concerns(&roomMessage));
		QVERIFY(!allRead.concerns(&own));

		auto cipher = received<ChatMessage>(receivedXml("u2@example.org/pc", "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, "ciphertext_destroy" }, { kMsgPropId, "c9" } }));
		// Made from the received stanza, this is the answer to it: sender and recipient change
		// places, and the id that came as a property, c9, becomes the body.
		Xmpp::CipherTextDestroyMessage answer(cipher);
		QCOMPARE(answer.type(), XcMessage::Normal);
		QCOMPARE(answer.to(), QString("u2@example.org/pc"));
		QCOMPARE(answer.from(), QString("u1@example.org"));
		QCOMPARE(answer.body(), QString("c9"));
		QVERIFY(answer.time().isEmpty() && answer.id().isEmpty());
	}

	void propertiesCountAsTheyLastAppear_data() {
		// The columns hold the content of a properties element and what two getters have to give
		// for it. "(null)" stands for a property that isn't there, which is different from the
		// empty text in the row with an empty value.
		QTest::addColumn<QString>("properties");
		QTest::addColumn<QString>("id"); // "(null)" for none
		QTest::addColumn<QString>("with");
		const auto p = [](const char *name, const char *value) {
			return QStringLiteral("<property><name>%1</name><value type=\"string\">%2</value></property>")
				.arg(name, value);
		};
		QTest::newRow("each once") << p("message.prop.id", "m1") + p("message.prop.with", "u3@example.org")
			<< "m1" << "u3@example.org";
		QTest::newRow("given twice") << p("message.prop.id", "m1") + p("message.prop.with", "u3@example.org")
			+ p("message.prop.id", "m2") << "m2" << "u3@example.org";
		QTest::newRow("not given") << p("message.prop.with", "u3@example.org") << "(null)" << "u3@example.org";
		QTest::newRow("empty") << p("message.prop.id", "") << "" << "(null)";
		// The first of these has the value before the name and the second no value at all. Both
		// are passed over without ending the reading, so the good one after them still counts.
		QTest::newRow("out of shape, then well formed") << QString("<property><value>m9</value><name>message.prop.id"
			"</name></property><property><name>message.prop.id</name></property><x/>") + p("message.prop.id", "m3")
			<< "m3" << "(null)";
		// Names are compared whole: message.prop.with2 doesn't count as message.prop.with.
		QTest::newRow("unknown ones between") << p("message.prop.other", "o") + p("message.prop.id", "m4")
			+ p("message.prop.with2", "u4") << "m4" << "(null)";
	}

	// A received message keeps each of its properties as it last appears, null when it is missing,
	// and skips property elements of another shape; read alike from the node and the DOM element.
	void propertiesCountAsTheyLastAppear() {
		QFETCH(QString, properties);
		QFETCH(QString, id);
		QFETCH(QString, with);
		const auto xml = QString("<message xmlns=\"jabber:client\" id=\"s1\" type=\"chat\" from=\"u2@example.org/pc\">"
			"<body>b</body><delay xmlns=\"urn:xmpp:delay\"/><properties xmlns=\"urn:test:props\">%1</properties>"
			"</message>").arg(properties);
		const auto shown = [](const QString &value) { return value.isNull() ? QStringLiteral("(null)") : value; };
		ChatMessage fromNode;
		fromNode.parse(nodeOf(xml));
		ChatMessage fromDom;
		fromDom.parse(domOf(xml));
		// The checks run on both objects, and after them the full readings are compared, so a
		// difference in a field that isn't listed here shows too.
		for (auto message : { &fromNode, &fromDom }) {
			QCOMPARE(shown(message->uniqueId()), id);
			QCOMPARE(shown(message->with()), with);
			QCOMPARE(shown(message->chatType()), QStringLiteral("(null)"));
			QCOMPARE(message->body(), QStringLiteral("b"));
		}
		QCOMPARE(readingOf(fromNode), readingOf(fromDom));
	}

	void workerReadsNodesAsItReadText_data() {
		// The second column says whether reading the node has to build the DOM tree. The row with
		// the rich body is the one that expects it.
		QTest::addColumn<QString>("xml");
		QTest::addColumn<bool>("domMade"); // reading the node made its DOM tree
		QTest::newRow("properties") << receivedXml("u2@example.org/pc", "u1@example.org/pc",
			{ { "message.prop.id", "m1" }, { "message.prop.chattype", "single" }, { "message.prop.time", "17" } }, "hi")
			<< false;
		QTest::newRow("entities and CDATA") << receivedXml("u2@example.org/pc", "u1@example.org/pc",
			{ { "message.prop.id", "m2" } }, QString(), "<body>a &amp; b <![CDATA[<c> & d]]> &#x4e2d;</body>") << false;
		// A property present but empty is a control message of no kind; an absent one is not.
		QTest::newRow("empty property values") << receivedXml("u2@example.org/pc", "u1@example.org/pc",
			{ { kMsgPropId, "m5" }, { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, "" }, { kMsgPropWith, "" } },
			"") << false;
		QTest::newRow("empty elements") << QString("<message xmlns=\"jabber:client\" id=\"s6\" type=\"chat\" "
			"from=\"u2@example.org/pc\"><body/><subject></subject><thread/><properties xmlns=\"urn:test:props\">"
			"<property><name>message.prop.id</name><value/></property><property><name/><value>v</value></property>"
			"</properties></message>") << false;
		Xmpp::Attachment attachment;
		attachment.srcUri = "pic";
		attachment.size = 4096;
		QTest::newRow("attachment") << receivedXml("u3_15@conference.example.org/u7", "u1@example.org",
			{ { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, kMsgKindImage }, { kMsgPropId, "m7" },
				{ kMsgPropChatType, "group" }, { kMsgPropWith, "u3_15@conference.example.org" } }, attachment.toJson())
			<< false;
		// Only well-formed properties count; the properties element is found after other extensions.
		QTest::newRow("odd properties after other extensions") << QString("<message xmlns=\"jabber:client\" "
			"id=\"s8\" type=\"chat\" from=\"u2@example.org/pc\"><body>b</body><delay xmlns=\"urn:xmpp:delay\" "
			"stamp=\"2026-02-03T04:05:06Z\"/><x xmlns=\"jabber:x:delay\" stamp=\"20260101T01:02:03\"/>"
			"<stanza-id xmlns=\"urn:xmpp:sid:0\" id=\"z\"/><properties xmlns=\"urn:test:props\"><property>"
			"<value>v</value><name>message.prop.time</name></property><property><name>message.prop.id</name>"
			"<value>m8</value><extra/></property><property><name>message.prop.seqNo</name></property><other/>"
			"<property><name>message.prop.with</name>text<value>u2</value></property></properties>"
			"<properties xmlns=\"urn:second\"><property><name>message.prop.storage</name><value>s</value></property>"
			"</properties></message>") << false;
		QTest::newRow("no properties") << QString("<message xmlns=\"jabber:client\" id=\"s9\" type=\"chat\" "
			"from=\"u2@example.org/pc\"><body>plain</body><request xmlns=\"urn:xmpp:receipts\"/></message>") << false;
		QTest::newRow("language and prefixed attributes") << QString("<message xmlns=\"jabber:client\" xmlns:e=\"urn:e\" "
			"id=\"s3\" type=\"groupchat\" xml:lang=\"de\" e:mark=\"1\" from=\"g1@conference.example.org/u2\">"
			"<body xml:lang=\"en\">text</body><delay xmlns=\"urn:xmpp:delay\" stamp=\"2026-01-01T00:00:00Z\"/>"
			"<properties xmlns=\"urn:test:props\"><property><name>message.prop.id</name><value type=\"string\">m3</value>"
			"</property></properties></message>") << false;
		// The XHTML body is written from the DOM tree.
		QTest::newRow("rich body and error") << QString("<message xmlns=\"jabber:client\" id=\"s4\" type=\"error\" "
			"from=\"u2@example.org/pc\"><body>x</body><html xmlns=\"http://jabber.org/protocol/xhtml-im\"><body "
			"xmlns=\"http://www.w3.org/1999/xhtml\"><p style=\"a\">x <b>y</b></p></body></html><error type=\"cancel\">"
			"<item-not-found xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></message>") << true;
	}

	// Chat messages cross to the worker thread as nodes and are read there without a DOM tree; they
	// used to cross as text written from the DOM tree and read again. The message read, and the
	// message stored from it, must be the same.
	void workerReadsNodesAsItReadText() {
		QFETCH(QString, xml);
		QFETCH(bool, domMade);
		// The worker stays on this thread, so what is posted to it is read at once and the signals
		// have come by the time the calls return. No event loop is needed.
		Xmpp::MessageWorker worker;
		QSignalSpy read(&worker, &Xmpp::MessageWorker::receiveChatMessages);
		// This node is a separate one. Asking it for its DOM element makes its tree, which would
		// spoil the check on the other node below.
		worker.postElement(nodeOf(xml).domElement());
		const auto node = nodeOf(xml);
		QVERIFY(!node.isNull());
		worker.postElement(node);
		QCOMPARE(read.count(), 2);
		using Messages = QVector<QSharedPointer<ChatMessage>>;
		QCOMPARE(read.at(0).at(0).value<Messages>().size(), 1);
		QCOMPARE(read.at(1).at(0).value<Messages>().size(), 1);
		const auto fromText = read.at(0).at(0).value<Messages>().at(0);
		const auto fromNode = read.at(1).at(0).value<Messages>().at(0);
		// Two empty readings would be equal as well, so first there has to be something to
		// compare.
		QVERIFY(!xmlOf(*fromText).isEmpty());
		QCOMPARE(readingOf(*fromNode), readingOf(*fromText));
		// Checked before anything here asks the node for its DOM element, so a tree can only come
		// from the worker's reading or from the comparison of what it read.
		QCOMPARE(node.tree()->hasDomTree(), domMade);
		// Read on this thread from a DOM element as from the node.
		ChatMessage fromDom;
		fromDom.parse(domOf(xml));
		QCOMPARE(readingOf(fromDom), readingOf(*fromText));
	}

	// What the worker makes for a message is let go on the interface thread, so every object it
	// allocates misses the worker's own cache: the message and its reference counts are one
	// block, and its extensions are held in their list, not one by one.
	void workerMakesFewObjectsPerMessage() {
		// Fifteen properties, so that an object made for each of them would go far beyond the
		// limit checked at the end.
		Props properties;
		for (const auto &name : { kMsgPropType, kMsgPropId, kMsgPropChatType, kMsgPropTime, kMsgPropWith,
				kMsgPropSecurity, kMsgPropPexi, kMsgPropImMsgType, kMsgPropTimestamp, kMsgPropSourceDevice,
				kMsgPropWithDevice, kMsgPropSeqNo, kMsgPropStorage, kMsgPropAt, kMsgPropDestroy }) {
			properties.append({ name, (name == kMsgPropChatType) ? QStringLiteral("single") : "value of " + name });
		}
		const auto xml = receivedXml("u2@example.org/pc", "u1@example.org/pc", properties, "hello");
		const auto node = nodeOf(xml);
		QVERIFY(!node.isNull());
		Xmpp::MessageWorker worker;
		QVector<QSharedPointer<ChatMessage>> read;
		connect(&worker, &Xmpp::MessageWorker::receiveChatMessages, this,
			[&](const QVector<QSharedPointer<ChatMessage>> &messages) { read += messages; });
		// This first reading isn't counted. It takes whatever is allocated only once and gives the
		// reading that the counted one is compared with.
		worker.postElement(node);
		// Filled before the counting starts, or the vector's own memory would be counted as the
		// worker's.
		std::vector<XcNode> elements { node };
		NewCount = 0;
		CountingNew = true;
		worker.postElements(std::move(elements));
		// Switched off before the checks, which allocate too. Only operator new is counted: the
		// text of strings comes from malloc and doesn't appear in the number.
		CountingNew = false;
		QCOMPARE(read.size(), 2);
		QCOMPARE(readingOf(*read.at(1)), readingOf(*read.at(0)));
		QCOMPARE(read.at(1)->extensions().size(), 1);
		// The message, its stanza's and message's parts, and the properties extension.
		QVERIFY2(NewCount <= 4, qPrintable(QString::number(NewCount)));
	}
	void storedMessageSharesNoTextWithItsStanza_data() {
		QTest::addColumn<QString>("xml");
		// Shared by the rows so that every text a message keeps has something in it: an empty
		// field would pass without showing anything.
		const Props common { { kMsgPropId, "s-1" }, { kMsgPropTimestamp, "1700000000123" }, { kMsgPropSeqNo, "7" },
			{ kMsgPropSourceDevice, "pc-7" }, { kMsgPropWithDevice, "phone-3" }, { kMsgPropStorage, "cloud-1" },
			{ kMsgPropAttention, "1" }, { kMsgPropAttentionSender, "u2@example.org" } };
		QTest::newRow("text") << receivedXml("u2@example.org/pc", "u1@example.org", common
			+ Props { { kMsgPropType, kMsgTypeChat }, { kMsgPropImMsgType, "text" } }, "Hello from the organisation");
		Xmpp::Attachment a;
		a.srcUri = "pic.png";
		a.key = "k1";
		a.mimeType = "image/png";
		a.size = 4096;
		QTest::newRow("image") << receivedXml("u2@example.org/pc", "u1@example.org", common
			+ Props { { kMsgPropType, kMsgTypeCtrl }, { kMsgPropCtrlMsgType, kMsgKindImage } }, a.toJson());
		QTest::newRow("reply") << receivedXml("u2@example.org/pc", "u1@example.org", common
			+ Props { { kMsgPropType, kMsgTypeChat }, { kMsgPropImMsgType, "text" }, { kMsgPropRefUid, "q-1" },
				{ kMsgPropRefSrc, "u1@example.org" }, { kMsgPropRefBody, "the quoted text" },
				{ kMsgPropRefOriginalMsgType, "1" } }, "an answer");
	}

	// The stanza is read on the message worker's thread, in that thread's memory; the stored message
	// outlives it (each chat keeps its last one). A text it went on sharing held its page of the
	// worker's memory, and with it what the worker read around it, so a sign-in's sync could not give
	// that back: every text the message keeps is its own copy.
	void storedMessageSharesNoTextWithItsStanza() {
		QFETCH(QString, xml);
		auto stanza = received<ChatMessage>(xml);
		Message m(stanza->uniqueId());
		QVERIFY(m.parse(stanza.data()));
		const auto attachmentTexts = [](const Xmpp::Attachment &a) {
			return QStringList { a.srcUri, a.thumbUri, a.originUri, a.key, a.thumbKey, a.originKey, a.noshotEffect,
				a.mimeType, a.aTitle, a.aImgUrl, a.aDesc, a.aUrl, a.rMsgContent, a.rMsgSrc, a.rMsgUid,
				a.rMsgEncryptHead, a.encryptHead };
		};
		auto kept = QStringList { m.uniqueId(), m.content(), m.src(), m.with(), m.timestamp(), m.attentioner(),
			m.sourceDevice(), m.withDevice(), m.storage() } + attachmentTexts(m.attachment());
		// Every text of the message is compared with every text of the stanza and not just with
		// its namesake, because values change their names on the way: refUid becomes rMsgUid, and
		// the body may become the content or the attachment.
		const auto read = QStringList { stanza->uniqueId(), stanza->body(), stanza->from(), stanza->to(),
			stanza->timestamp(), stanza->attentionSender(), stanza->sourceDevice(), stanza->withDevice(),
			stanza->storage(), stanza->refUid(), stanza->refSrc(), stanza->refBody(), stanza->refOriginalMsgHead() }
			+ attachmentTexts(stanza->attachment());
		// Makes sure that the loop below has real texts to look at.
		QVERIFY(!m.content().isEmpty() && !m.timestamp().isEmpty() && !m.storage().isEmpty());
		for (const auto &mine : kept) {
			for (const auto &theirs : read) {
				// Empty texts share Qt's one empty block, which is no one's memory.
				QVERIFY2(mine.isEmpty() || !mine.isSharedWith(theirs), qPrintable(mine));
			}
		}
	}

	// A burst handed to the worker thread while it reads waits in its queue: every element is read,
	// in the order received, and no handle is kept once its message is out.
	void workerThreadReadsABurstInOrder() {
		QThread thread;
		Xmpp::MessageWorker worker;
		// Moved before the thread starts, so from the first element on the reading is done there.
		// postElement is still called from this thread and hands the element over itself.
		worker.moveToThread(&thread);
		thread.start();
		QStringList read;
		// The connection is queued with the test as receiver, so the lambda runs on this thread
		// and the list needs no lock.
		connect(&worker, &Xmpp::MessageWorker::receiveChatMessages, this,
			[&](QVector<QSharedPointer<ChatMessage>> messages) {
				for (const auto &message : messages) {
					read.append(message->id());
				}
			}, Qt::QueuedConnection);
		const auto base = receivedXml("u2@example.org/pc", "u1@example.org/pc", { { "message.prop.id", "m" } }, "hi");
		QStringList sent;
		QVector<XcNode> nodes;
		// The nodes are also kept here, so that afterwards their reference counts can tell whether
		// the worker still holds one.
		for (auto i = 0; i != 300; ++i) {
			sent.append(QStringLiteral("b%1").arg(i));
			nodes.append(nodeOf(QString(base).replace("id=\"s1\"", "id=\"" + sent.last() + "\"")));
			worker.postElement(nodes.last());
		}
		QTRY_COMPARE(read.size(), sent.size());
		QCOMPARE(read, sent);
		// The thread has to be finished before the counts are taken: a call still in its queue
		// would hold a handle.
		thread.quit();
		thread.wait();
		worker.moveToThread(QThread::currentThread());
		for (const auto &node : nodes) {
			QCOMPARE(node.tree()->shared_from_this().use_count(), 2l); // this handle and the copy asked for
		}
	}

	void chatMessagesOfAReadReachTheWorkerTogether_data() {
		QTest::addColumn<int>("count");
		// Calls posted back to this thread with what was read: before the event loop, and in all.
		QTest::addColumn<int>("returnsBeforeTheEventLoop");
		QTest::addColumn<int>("returns");
		// A batch is 32. Of 70 messages two batches go over while the burst lasts, 32 + 32, and
		// the last 6 follow from the event loop, which makes three returns, two of them early. One
		// or five messages don't fill a batch and wait for the loop.
		QTest::newRow("one") << 1 << 0 << 1;
		QTest::newRow("less than a batch") << 5 << 0 << 1;
		QTest::newRow("a long burst") << 70 << 2 << 3; // two batches of 32 go while it lasts
	}

	// The chat messages the stream hands over go to the worker thread together once this thread is
	// back in its event loop, or a batch at a time while a burst lasts, rather than waking the worker
	// once a message, and what it read comes back the same way rather than one call a message: each
	// is read once and announced once, in the order received.
	void chatMessagesOfAReadReachTheWorkerTogether() {
		QFETCH(int, count);
		QFETCH(int, returnsBeforeTheEventLoop);
		QFETCH(int, returns);
		auto &manager = Xmpp::xmppManager()->messageRequestManager();
		// Queued calls reach an object as MetaCall events, so their number is the number of times
		// the worker came back. Returning false lets the events through to the manager.
		struct CallCounter : QObject {
			int calls = 0;
			bool eventFilter(QObject *, QEvent *event) override {
				calls += event->type() == QEvent::MetaCall;
				return false;
			}
		} posted;
		manager.installEventFilter(&posted);
		QStringList received;
		// The connection ends with this object. The manager lives on after the test, and the
		// lambda must not be called once the list it writes to is gone.
		QObject context;
		connect(&manager, &Xmpp::XmppMessageManager::messageReceived, &context,
			[&](ChatMessage *message) { received.append(message->uniqueId()); });
		QStringList sent;
		for (auto i = 0; i != count; ++i) {
			sent.append(QStringLiteral("r%1").arg(i));
			const auto xml = receivedXml("u2@example.org/pc", "u1@example.org/pc",
				{ { kMsgPropId, sent.last() }, { kMsgPropChatType, "single" } }, "hi")
				.replace("id=\"s1\"", "id=\"" + sent.last() + "\"");
			QVERIFY(manager.handleStanza(nodeOf(xml)));
		}
		// What the worker thread was given it has read once a call queued to it after them has run.
		const auto probe = new QObject();
		probe->moveToThread(manager.findChild<QThread*>());
		QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection);
		probe->deleteLater();
		// Delivers just the queued calls to the manager, without a turn of the event loop. The
		// last incomplete batch is therefore still here, and the count is that of the early
		// returns.
		QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
		QCOMPARE(posted.calls, returnsBeforeTheEventLoop);
		// Handled at the next turns, a slice each (returnedBurstIsHandledInSlices).
		QVERIFY(received.isEmpty());
		QTRY_COMPARE(received, sent);
		// The filter is a local object and has to be taken off before it goes out of scope.
		manager.removeEventFilter(&posted);
		QCOMPARE(posted.calls, returns);
	}

	// A pull brings its messages at once (thousands after a sign-in): they go to the worker a few at a
	// time, more once what it read is handled, every one announced once, in the order pulled. Handed
	// over in one go, the read messages waited by the hundred among the chats' records being made.
	void pulledMessagesGoToTheWorkerAFewAtATime() {
		auto &manager = Xmpp::xmppManager()->messageRequestManager();
		QStringList sent;
		for (auto i = 0; i != 200; ++i) {
			sent.append(QStringLiteral("pull%1").arg(i));
		}
		const auto response = pulledReply(sent, "hi");
		QStringList received;
		auto most = 0;
		QObject context;
		connect(&manager, &Xmpp::XmppMessageManager::messageReceived, &context, [&](ChatMessage *message) {
			// The manager is shared by the tests, so messages another one left behind are told
			// apart by the prefix of their ids.
			if (message->uniqueId().startsWith(QLatin1String("pull"))) {
				received.append(message->uniqueId());
				// Measured at each announcement, when the pile of messages read but not yet
				// handled is visible. Its peak over 200 messages shows whether they came in
				// portions.
				most = qMax(most, manager.unhandledCount());
			}
		});
		manager.startPulledSessionThread(b64(response), 1);
		QTRY_COMPARE_WITH_TIMEOUT(received, sent, 30000);
		QVERIFY2(most < Xmpp::XmppMessageManager::kPulledAhead, qPrintable(QString::number(most)));
	}

	// A manager that ends while a pull's reply is still read on its thread (a long reply at the
	// session's or the program's end) stops that read and waits for it: the thread ran on into the
	// teardown after it and crashed there. The read stops between messages, not after the last.
	// The session's manager lives to the program's end: a pull still read then is stopped and waited
	// for before the application's teardown, which it ran into.
	void pullLeftReadingAtTheEnd() {
		// The end of a program can only be watched from outside, so the test starts this
		// executable again with an argument that main knows. The child gets a home directory of
		// its own and so doesn't touch the files of this run.
		TestSupport::TempDir home;
		QProcess child;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("HOME"), home.path());
		child.setProcessEnvironment(environment);
		child.setWorkingDirectory(home.path());
		// What the child writes to stderr goes into the same text, so that a failure shows its
		// message and not just a number.
		child.setProcessChannelMode(QProcess::MergedChannels);
		child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--leave-a-pull") });
		QVERIFY(child.waitForFinished(TestSupport::scaledMs(60000)));
		const auto output = child.readAll();
		// A crash ends without a normal exit status. A normal exit with 1, 2 or 3 has the meaning
		// given in leaveAPullReading.
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
			output.right(2000).constData());
	}

	void pullInFlightEndsWithItsManager_data() {
		QTest::addColumn<int>("mode");
		QTest::newRow("newest messages") << 1;
		QTest::newRow("a history page") << 2;
	}
	void pullInFlightEndsWithItsManager() {
		QFETCH(int, mode);
		// 400 bodies of 16 KiB are about 6.5 MB, enough for the read to be under way when the
		// manager goes.
		constexpr int kMessages = 400;
		QStringList ids;
		for (auto i = 0; i != kMessages; ++i) {
			ids.append(QStringLiteral("inflight%1").arg(i));
		}
		const auto reply = b64(pulledReply(ids, QString(16 * 1024, QLatin1Char('x'))));
		// A manager of its own, because the test has to destroy it. The process-wide one can't be
		// used for that.
		auto manager = std::make_unique<Xmpp::XmppMessageManager>();
		manager->startPulledSessionThread(reply, mode);
		const auto pulls = manager->findChildren<Xmpp::receivePulledSessionMsgThread*>();
		QCOMPARE(pulls.size(), 1);
		const auto pull = pulls.first();
		// Counted on the pull's thread; the manager's own thread turns no event loop meanwhile.
		std::atomic<int> read { 0 };
		// Without a receiver object the lambda runs on the pull's thread, so it counts although
		// this thread doesn't turn its event loop.
		connect(pull, &Xmpp::receivePulledSessionMsgThread::chatTextRequested, [&read] { ++read; });
		// The newest messages are announced one by one and can be waited for. A history page isn't
		// waited for here, so in that mode the manager goes as soon as the thread runs.
		if (mode == 1) {
			QElapsedTimer waited;
			waited.start();
			while (!read && !waited.hasExpired(TestSupport::scaledMs(15000))) {
				QThread::yieldCurrentThread();
			}
			QVERIFY(read > 0);
		}
		// If the read were over already, the rest of the test would show nothing.
		QVERIFY(pull->isRunning());
		// Returns only when the pull has ended. That fewer than 400 were read then shows it was
		// stopped on the way and not just waited for.
		manager.reset();
		if (mode == 1) {
			QVERIFY2(read < kMessages, qPrintable(QString::number(read)));
		}
	}

	// A history page read while the manager's thread turned no event loop, and the manager gone
	// before the queued call with the page came: the page's elements go with the call. They were
	// lost (the leak check at this program's exit names them).
	void historyPageQueuedWhenItsManagerEnds() {
		auto manager = std::make_unique<Xmpp::XmppMessageManager>();
		manager->startPulledSessionThread(b64(pulledReply({ QStringLiteral("late1"), QStringLiteral("late2") }, "hi")),
			2, QStringLiteral("peer@pexi.test"));
		const auto pulls = manager->findChildren<Xmpp::receivePulledSessionMsgThread*>();
		QCOMPARE(pulls.size(), 1);
		// Waits for the thread without turning the event loop, so the page has been read and the
		// call that brings it is still queued when the manager is destroyed.
		QVERIFY(pulls.first()->wait(TestSupport::scaledMs(30000)));
		manager.reset();
	}

	// A burst the worker returned is handled a few milliseconds' worth at a time: the event loop
	// turns in between (a thousand messages held the window for all of them), and every message is
	// announced once, in the order received.
	void returnedBurstIsHandledInSlices() {
		auto &manager = Xmpp::xmppManager()->messageRequestManager();
		QStringList received;
		QObject context;
		connect(&manager, &Xmpp::XmppMessageManager::messageReceived, &context, [&](ChatMessage *message) {
			if (!message->uniqueId().startsWith(QLatin1String("slice"))) {
				return;
			}
			received.append(message->uniqueId());
			QElapsedTimer busy;
			busy.start();
			// Each announcement takes 2 ms, so the 40 together need 80 ms, far more than the few
			// milliseconds a slice may last.
			while (!busy.hasExpired(2)) {
			}
		});
		QStringList sent;
		for (auto i = 0; i != 40; ++i) {
			sent.append(QStringLiteral("slice%1").arg(i));
			const auto xml = receivedXml("u2@example.org/pc", "u1@example.org/pc",
				{ { kMsgPropId, sent.last() }, { kMsgPropChatType, "single" } }, "hi")
				.replace("id=\"s1\"", "id=\"" + sent.last() + "\"");
			QVERIFY(manager.handleStanza(nodeOf(xml)));
		}
		// Hands over what is still waiting for a full batch. After 32 of the 40 have gone by
		// themselves, the other 8 would stay until the event loop runs, and this test turns it
		// step by step.
		manager.handOverReceived();
		const auto probe = new QObject();
		probe->moveToThread(manager.findChild<QThread*>());
		QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection);
		probe->deleteLater();
		// Every batch the worker returned is delivered here, and handled at the next turns.
		QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
		// Delivered isn't handled: the messages are with the manager now, and none has been
		// announced.
		QVERIFY(received.isEmpty());
		// One turn, one slice of them.
		QCoreApplication::processEvents();
		// One turn has to do some of the work but not all of it. Nothing announced would mean a
		// lost turn, and everything at once the blocking this guards against.
		QVERIFY2(!received.isEmpty() && received.size() < sent.size(), qPrintable(QString::number(received.size())));
		QTRY_COMPARE(received, sent);
	}

	void managersDecideFromNodesAsFromDom_data() {
		// The taker is the class name of the extension expected to accept the stanza, or none.
		// Most rows are stanzas that have to be turned down, which should cost no more than a look
		// at names and attributes.
		QTest::addColumn<QString>("xml");
		QTest::addColumn<QString>("taker");
		QTest::addColumn<bool>("domMade"); // by the extensions asked with the node
		const QString ns = "xmlns=\"jabber:client\"";
		QTest::newRow("user presence") << QString("<presence %1 from=\"u2@example.org/pc\"><show>away</show>"
			"<status>busy</status><x xmlns=\"vcard-temp:x:update\"><photo>01</photo></x></presence>").arg(ns)
			<< "none" << false;
		QTest::newRow("answer to no request") << QString("<iq %1 type=\"result\" id=\"nobody\" from=\"example.org\">"
			"<query xmlns=\"urn:x\"/></iq>").arg(ns) << "none" << false;
		QTest::newRow("receipt of nothing pending") << QString("<message %1 from=\"serverreceipts.example.org\">"
			"<received xmlns=\"urn:test:service/protocol/xmpp/extend/server-receipts\" id=\"gone\"/></message>").arg(ns)
			<< "none" << false;
		QTest::newRow("peer's receipt") << QString("<message %1 from=\"u2@example.org/pc\" id=\"r\">"
			"<received xmlns=\"urn:xmpp:receipts\" id=\"m1\"/></message>").arg(ns) << "none" << false;
		QTest::newRow("roster push from another user") << QString("<iq %1 type=\"set\" id=\"rp\" from=\"u2@example.org\">"
			"<query xmlns=\"jabber:iq:roster\"><item jid=\"u3@example.org\"/></query></iq>").arg(ns) << "none" << false;
		// The request is accepted and answered from its DOM element, so here the tree has to be
		// made. The chat message below is accepted as well and goes on as a node.
		QTest::newRow("time request") << QString("<iq %1 type=\"get\" id=\"t\" from=\"u2@example.org/pc\">"
			"<time xmlns=\"urn:xmpp:time\"/></iq>").arg(ns) << "XcEntityTimeManager" << true;
		QTest::newRow("chat message") << receivedXml("u2@example.org/pc", "u1@example.org/pc",
			{ { "message.prop.id", "m1" } }, "hi") << "Xmpp::XmppMessageManager" << false;
		QTest::newRow("normal message") << QString("<message %1 type=\"normal\" id=\"n\" from=\"example.org\">"
			"<body>b</body></message>").arg(ns) << "none" << false;
		QTest::newRow("headline") << QString("<message %1 type=\"headline\" id=\"h\" from=\"example.org\">"
			"<body>b</body><properties xmlns=\"urn:test:props\"><property><name>%2</name><value>%3</value></property>"
			"</properties></message>").arg(ns, kMsgPropCtrlMsgType, "another_kind") << "none" << false;
	}

	// The session's extensions decide alike from the node and from the DOM element; those that
	// refuse from names and attributes leave the DOM tree unmade.
	void managersDecideFromNodesAsFromDom() {
		QFETCH(QString, xml);
		QFETCH(QString, taker);
		QFETCH(bool, domMade);
		const auto node = nodeOf(xml);
		QVERIFY(!node.isNull());
		QCOMPARE(takerOf(node), taker);
		// Looked at before the DOM element is tried. That one is parsed from the text separately
		// and doesn't touch this node.
		QCOMPARE(node.tree()->hasDomTree(), domMade);
		QCOMPARE(takerOf(domOf(xml)), taker);
	}

private:
	std::unique_ptr<ModelFixture> _fixture;
};

// Written out instead of the usual macro because the child's argument has to be seen before Qt
// Test reads the command line, where it would be an unknown option. The application object is
// destroyed as main returns, before the exit handler that leaveAPullReading registers, and the
// child's result depends on that order.
int main(int argc, char *argv[]) {
	QCoreApplication app(argc, argv);
	if (argc == 2 && QByteArray(argv[1]) == "--leave-a-pull") {
		return leaveAPullReading();
	}
	MessagesTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_xmppmessages.moc"
