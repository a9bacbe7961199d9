/*
 * Checks that message objects write their properties to the local store as they are set, that
 * load() brings them back in a new object, and that the factories fill in messages correctly.
 * ModelFixture is made anew for each test run, so message ids can be reused between tests. Most
 * tests set values on one object and then look either at the stored keys or at a second object
 * with the same id. Tests of pure logic switch saving off and work in memory.
 */
#include "core/constants.h"
#include "modelfixture.h"
#include "storage/localdb.h"
#include "xmppmessagefactory.h"
#include "xmppmessageobject.h"

#include <QtTest>

#include <memory>

using Xmpp::Message;

namespace {

QVariant stored(const QString &uid, const QString &property) {
	return Local::DB::getMessageValue(messagePropertyKey(uid, property), false);
}

// An invalid QVariant means that there is no record. A stored false or empty value is still valid,
// so this tells "written as false" from "never written".
bool hasKey(const QString &key) {
	return Local::DB::getMessageValue(key, false).isValid();
}

} // namespace

class MessageObjectTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		// Qt Test calls init and cleanup around every test function and every data row.
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		// Destroys the fixture before init builds the next one. Assigning the new one directly
		// would construct it while the old one was still alive.
		_fixture.reset();
	}

	void writesThrough() {
		Message m("m1");
		QVERIFY(!hasKey(messagePropertyKey("m1", "content")));
		m.setContent("hello");
		m.setState(Message::Error);
		m.setType(Message::Image);
		m.setAtNames({ "u2", "u3" });
		Xmpp::Attachment a;
		a.srcUri = "src";
		a.encryptHead = "{\"otkIndex\":3}";
		m.setAttachment(a);
		QCOMPARE(stored("m1", "content").toString(), QString("hello"));
		// State and type are stored as numbers, so renumbering the enums would change the meaning
		// of stored messages.
		QCOMPARE(stored("m1", "state").toInt(), 2);
		QCOMPARE(stored("m1", "type").toInt(), 3);
		QCOMPARE(stored("m1", "atNames").toStringList(), QStringList({ "u2", "u3" }));
		QVERIFY(stored("m1", "attachment").toString().contains("encryptHead")); // full form
		// The id is part of the key and gets no record of its own.
		QVERIFY(!hasKey(messagePropertyKey("m1", "uniqueId")));

		// Unchanged flags and self-links cost no write; other writers always write.
		m.setTopIsRead(false);
		QVERIFY(!hasKey(messagePropertyKey("m1", "topIsRead")));
		// Security is false already, yet this setter writes, unlike the one for topIsRead above.
		m.setSecurity(false);
		QCOMPARE(stored("m1", "security"), QVariant(false));
		// A message never links to itself, so its own id is ignored.
		m.setPrev("m1");
		QVERIFY(!hasKey(messagePropertyKey("m1", "prev")));
		m.setNext("m2");
		// The record is removed behind the object's back. The second setNext("m2") does not bring
		// it back, which shows that the setter compares with the value in memory and not with the
		// store.
		QVERIFY(Local::DB::deleteMessageValue(messagePropertyKey("m1", "next")));
		m.setNext("m2");
		QVERIFY(!hasKey(messagePropertyKey("m1", "next")));

		Message quiet("m9");
		quiet.setSaving(false);
		quiet.setContent("x");
		quiet.setSeqNo(5);
		QVERIFY(!hasKey(messagePropertyKey("m9", "content")));
	}

	void sequenceIndex_data() {
		QTest::addColumn<qint64>("seqNo");
		QTest::addColumn<bool>("indexed");
		// A sequence number of 0 means none, and it must not get an index entry.
		QTest::newRow("none") << qint64(0) << false;
		QTest::newRow("42") << qint64(42) << true;
		// 3000000000 is above 2147483647, the largest signed 32-bit number, so a value passed
		// through an int would come back changed.
		QTest::newRow("above 32 bits") << qint64(3000000000LL) << true;
	}
	void sequenceIndex() {
		QFETCH(qint64, seqNo);
		QFETCH(bool, indexed);
		Message m("m2");
		// The peer is set first because the index key is made from the peer and the number.
		m.setWith("u9");
		m.setSeqNo(seqNo);
		QCOMPARE(stored("m2", "seqNo").toLongLong(), seqNo);
		// The index leads from peer and sequence number back to the message id.
		QCOMPARE(Local::DB::getMessageValue(messagePeerSeqKey("u9", seqNo), false).toString(),
			indexed ? QString("m2") : QString());
	}

	void loadsBack() {
		{
			// The scope ends before loading, so the values below can only come from the store.
			Message m("m3");
			m.setContent(QString::fromUtf8("内容"));
			m.setState(Message::Downloading);
			m.setReadState(Message::groupSomeoneBurnt);
			m.setWith("u3_15");
			m.setSrc("u7");
			m.setTimestamp("1700000000123");
			m.setType(Message::Share);
			m.setDir(Message::Send);
			m.setChatType(Message::GroupChat);
			m.setSecurity(true);
			m.setBurnType(Message::BurnShould);
			Xmpp::Attachment a;
			a.aTitle = "title";
			a.size = 5000000000LL;
			a.encryptHead = "head";
			m.setAttachment(a);
			m.setAttention(true);
			m.setAttentioner("u7@example.org");
			m.setAtNames({ "u1" });
			m.setSourceDevice("dev");
			m.setWithDevice("wdev");
			m.setPrev("p");
			m.setNextUnread("nu");
			m.setSeqNo(3000000000LL);
			m.setStorage("{}");
			m.setReplyInfo(true);
			m.setTopIsRead(true);
			m.setMediaIsRead(true);
		}
		Message loaded("m3");
		// Constructing an object with a known id does not fill it. The properties are there after
		// load().
		QVERIFY(loaded.load());
		QCOMPARE(loaded.content(), QString::fromUtf8("内容"));
		QCOMPARE(loaded.state(), Message::Downloading);
		QCOMPARE(loaded.readState(), Message::groupSomeoneBurnt);
		QCOMPARE(loaded.with(), QString("u3_15"));
		QCOMPARE(loaded.src(), QString("u7"));
		QCOMPARE(loaded.timestamp(), QString("1700000000123"));
		QCOMPARE(loaded.type(), Message::Share);
		QCOMPARE(loaded.dir(), Message::Send);
		QCOMPARE(loaded.chatType(), Message::GroupChat);
		QCOMPARE(loaded.security(), true);
		QCOMPARE(loaded.burnType(), Message::BurnShould);
		QCOMPARE(loaded.attachment().aTitle, QString("title"));
		QCOMPARE(loaded.attachment().size, 5000000000LL);
		QCOMPARE(loaded.attachment().encryptHead, QString("head"));
		QCOMPARE(loaded.attention(), true);
		QCOMPARE(loaded.atNames(), QStringList({ "u1" }));
		QCOMPARE(loaded.withDevice(), QString("wdev"));
		QCOMPARE(loaded.prev(), QString("p"));
		QCOMPARE(loaded.nextUnread(), QString("nu"));
		QCOMPARE(loaded.seqNo(), 3000000000LL);
		QCOMPARE(loaded.replyInfo(), true);
		QCOMPARE(loaded.topIsRead(), true);
		QCOMPARE(loaded.mediaIsRead(), true);
		// 0 is the value after a successful load. A failed one gives the largest quint64, as
		// loadFailuresAndGaps shows.
		QCOMPARE(loaded.localUpdateTime(), quint64(0));
		QVERIFY(loaded.saving());
	}

	// A text's attachment is empty: it keeps no record (its full form was half of a text's stored
	// bytes), loads back empty, and one emptied again drops the record it had. A record of the
	// empty form that earlier builds wrote loads the same.
	void emptyAttachmentKeepsNoRecord() {
		const auto key = messagePropertyKey("m6", "attachment");
		{
			Message text("m6");
			text.setContent("hello");
			// Setting an empty attachment removes the record if there is one and otherwise writes
			// nothing.
			text.setAttachment(Xmpp::Attachment());
			QVERIFY(!hasKey(key));
			text.updateAttachment("quoted", 1, "u2", "m1", QString());
			QVERIFY(hasKey(key));
			text.setAttachment(Xmpp::Attachment());
			QVERIFY(!hasKey(key));
		}
		Message loaded("m6");
		QVERIFY(loaded.load());
		QVERIFY(loaded.attachment().rMsgUid.isEmpty());
		QCOMPARE(loaded.attachment().toFullJson(), Xmpp::Attachment().toFullJson());
		// Writes the empty form by hand, since the setter no longer produces it.
		QVERIFY(Local::DB::putMessageValue(key, Xmpp::Attachment().toFullJson()));
		Message earlier("m6");
		QVERIFY(earlier.load());
		QCOMPARE(earlier.attachment().toFullJson(), Xmpp::Attachment().toFullJson());
	}

	void loadFailuresAndGaps() {
		Message missing("nothing");
		// Saving is off while the attachment is set. Otherwise that write would create a record
		// for this id, and the case of a message without records would be lost.
		missing.setSaving(false);
		Xmpp::Attachment a;
		a.srcUri = "kept";
		missing.setAttachment(a);
		missing.setSaving(true);
		QVERIFY(!missing.load());
		// A failed load leaves what the object already held.
		QCOMPARE(missing.attachment().srcUri, QString("kept"));
		QCOMPARE(missing.localUpdateTime(), std::numeric_limits<quint64>::max());

		// A message whose decryption failed (null text) is still stored loadable.
		{
			Message failed("m4");
			// The null text has to leave enough in the store for load() to find the message.
			failed.setContent(QString());
		}
		Message reloaded("m4");
		QVERIFY(reloaded.load());
		QVERIFY(reloaded.content().isEmpty());
		QVERIFY(reloaded.attachment().srcUri.isEmpty());

		QVERIFY(!Message::cached("m5"));
		Message m("m5");
		// Setting one property is enough for the message to count as cached.
		m.setTimestamp("9");
		QVERIFY(Message::cached("m5"));
		QCOMPARE(Message::valueByIDAndValueName("m5", "timestamp", true).toString(), QString("9"));
	}

	void predicates() {
		Message sent("s");
		sent.setSaving(false);
		sent.setDir(Message::Send);
		sent.setReadState(Message::peerReceived);
		// Answers whether the given state would be a step forward from the present one. From
		// peerReceived to peerRead is forward, while from groupAllRead to peerRead, or from Read
		// to Unread, is not.
		QVERIFY(sent.passedReadState(Message::peerRead));
		sent.setReadState(Message::groupAllRead);
		QVERIFY(!sent.passedReadState(Message::peerRead));
		Message received("r");
		received.setSaving(false);
		QVERIFY(received.isUnread());
		QVERIFY(received.passedReadState(Message::Read));
		received.setReadState(Message::Read);
		QVERIFY(!received.passedReadState(Message::Unread));

		received.setType(Message::Text);
		QVERIFY(!received.hasMedia());
		Xmpp::Attachment a;
		a.aTitle = "t";
		// For a text the attachment decides: one with a title makes it count as media. Tips and
		// Unknown stay without media whatever they carry.
		received.setAttachment(a);
		QVERIFY(received.hasMedia());
		for (auto type : { Message::Tips, Message::Unknown }) {
			received.setType(type);
			QVERIFY(!received.hasMedia());
		}
		received.setType(Message::Audio);
		QVERIFY(received.hasMedia() && received.isFileMessage() && !received.isCardMessage());

		QVERIFY(!received.isAtMe());
		// The current user is u1. The comparison respects case, so U1 is somebody else, and the
		// position in the list does not matter.
		received.setAtNames({ "U1", "u2" });
		QVERIFY(!received.isAtMe());
		received.setAtNames({ "u2", "u1" });
		QVERIFY(received.isAtMe());

		Message nine("9"), ten("10");
		nine.setSaving(false);
		ten.setSaving(false);
		nine.setTimestamp("9");
		ten.setTimestamp("10");
		// Timestamps are strings but are compared as numbers. As text "10" would come before "9".
		QVERIFY(ten > nine && nine < ten && ten >= nine && nine <= ten);
		nine.setTimestamp("not a number");
		// A timestamp that is not a number counts as 0.
		QCOMPARE(nine.timestampValue(), quint64(0));
	}

	void debugText() {
		Message m("m1");
		m.setSaving(false);
		m.setContent("secret words");
		// The whole line is compared literally, uneven spacing included, so a new field in
		// toString has to be added here. It lists the defaults and leaves the content out.
		QCOMPARE(m.toString(), QString("Message: uniqueId m1, state Success, readState Unread, with , src , timestamp "
			", type Unknown, dir Recv, chatType SingleChat, security false, burnType BurnNever, attention false, "
			"attentioner , atNames [], sourceDevice , withDevice , seqno 0, prev , next , prevFrom, nextFrom , "
			"_prevAttention , nextAttention , prevUnread , nextUnread , _storage , _topIsRead:false, reply:false, "
			"_mediaIsRead:false"));
		m.setAtNames({ "u1", "u2" });
		QVERIFY(m.toString().contains(", atNames [u1, u2], "));
		QVERIFY(!m.toString().contains("secret"));
	}

	void factoryKinds() {
		// Kinds without a factory give a null pointer, so callers must check the result.
		for (int type : { 0, 8, 9, 12, -1 }) {
			QVERIFY(!Xmpp::MessageFactory::create(type));
		}
		const QList<QPair<int, Message::ChatMessageType>> kinds {
			{ 1, Message::Text }, { 2, Message::Audio }, { 3, Message::Image }, { 4, Message::Video },
			{ 5, Message::File }, { 6, Message::Tips }, { 7, Message::Card }, { 10, Message::ChannelArticle },
			{ 11, Message::Share },
		};
		Xmpp::Attachment a;
		a.srcUri = "file.png";
		for (const auto &kind : kinds) {
			// create returns a plain pointer that the caller owns, both for the factory and for
			// the message.
			std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(kind.first));
			QVERIFY(factory);
			factory->setWith("u12");
			factory->setAttachment(a);
			std::unique_ptr<Message> m(factory->create());
			QCOMPARE(m->type(), kind.second);
			// Kinds 2 to 5, audio, image, video and file, take over the attachment. The others
			// ignore it, although it was set on their factory as well.
			const bool attachmentKind = kind.first >= 2 && kind.first <= 5;
			QCOMPARE(m->attachment().srcUri, attachmentKind ? QString("file.png") : QString());
		}
	}

	void factoryChatTypes_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("securityMode");
		QTest::addColumn<int>("chatType");
		QTest::addColumn<bool>("security");
		// The form of the peer's id decides the chat type: u12 is a user, u12_3 a room, bot_ marks
		// a bot, and other names, the empty one included, are channels. Security needs both the
		// mode and a user or room. The customer service is a single chat without it.
		QTest::newRow("user") << "u12" << true << int(Message::SingleChat) << true;
		QTest::newRow("room") << "u12_3" << true << int(Message::GroupChat) << true;
		QTest::newRow("bot") << "bot_weather" << true << int(Message::BotChat) << false;
		QTest::newRow("channel") << "news" << true << int(Message::ChannelChat) << false;
		QTest::newRow("customer service") << "customerservice" << true << int(Message::SingleChat) << false;
		QTest::newRow("no peer") << "" << true << int(Message::ChannelChat) << false;
		QTest::newRow("user, mode off") << "u12" << false << int(Message::SingleChat) << false;
	}
	void factoryChatTypes() {
		QFETCH(QString, peer);
		QFETCH(bool, securityMode);
		QFETCH(int, chatType);
		QFETCH(bool, security);
		cSetSecurityMode(securityMode);
		Xmpp::TextMessageFactory factory;
		factory.setWith(peer);
		factory.setContent("hi");
		const qint64 before = QDateTime::currentMSecsSinceEpoch();
		std::unique_ptr<Message> m(factory.create());
		// The mode is global and is set back before the first check, because a failing QCOMPARE
		// returns at once and would leave it off for later rows.
		cSetSecurityMode(true);
		QCOMPARE(int(m->chatType()), chatType);
		QCOMPARE(m->security(), security);
		QCOMPARE(m->with(), peer);
		QCOMPARE(m->src(), QString("u1"));
		QCOMPARE(m->dir(), Message::Send);
		QCOMPARE(m->state(), Message::Inprogress);
		QCOMPARE(m->readState(), Message::Unread);
		QCOMPARE(m->burnType(), Message::BurnNever);
		// The exact time is not known, so it is bounded by the clock before creation and the clock
		// now.
		QVERIFY(qint64(m->timestampValue()) >= before && qint64(m->timestampValue()) <= QDateTime::currentMSecsSinceEpoch());
		QVERIFY(!m->topIsRead());
		// Stored as it was made.
		Message loaded(m->uniqueId());
		QVERIFY(loaded.load());
		QCOMPARE(loaded.content(), QString("hi"));
		QCOMPARE(int(loaded.chatType()), chatType);
	}

	void factoryIdsAndAttention() {
		Xmpp::TextMessageFactory factory;
		factory.setWith("u3_15");
		std::unique_ptr<Message> a(factory.create()), b(factory.create());
		// 36 characters are the length of a UUID with hyphens and without braces.
		QCOMPARE(a->uniqueId().size(), 36);
		QVERIFY(a->uniqueId() != b->uniqueId());
		// An id set on the factory is kept for each message that it creates from then on. Without
		// one, every create makes a new id.
		factory.setUniqueId("fixed");
		factory.setAttention(true);
		std::unique_ptr<Message> c(factory.create()), d(factory.create());
		QCOMPARE(c->uniqueId(), QString("fixed"));
		QCOMPARE(d->uniqueId(), QString("fixed"));
		// Attention brings two more values with it: the user's full id as attentioner, and
		// topIsRead set to true, which is false for an ordinary message.
		QVERIFY(c->attention());
		QCOMPARE(c->attentioner(), QString("u1@example.org"));
		QVERIFY(c->topIsRead());
	}

private:
	std::unique_ptr<ModelFixture> _fixture;
};

QTEST_GUILESS_MAIN(MessageObjectTest)
#include "tst_xmppmessageobject.moc"
