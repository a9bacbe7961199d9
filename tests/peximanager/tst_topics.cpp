// Hash-tag topics on a real message database: which texts name a topic, the ids (the same on every
// locale), the signed-in user's most-recent-first list, its storage per user, and registrations
// from several threads at once.

#include "modelfixture.h"

#include "core/constants.h"
#include "peximanager/topicserver.h"

#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kWord100(100, QLatin1Char('w'));

QString storedList(const QString &owner) {
	return Local::DB::getMessageValue(storageKey(kTopicListOwnerKeyFormat, { owner }), false).toStringList().join(',');
}

} // namespace

class TopicsTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ModelFixture> _fixture;

private slots:
	void init() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
	}

	void subjects_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("subject");
		QTest::newRow("word and text") << "#abc def" << "abc";
		QTest::newRow("word at the end") << "#abc" << "";
		QTest::newRow("space before the mark") << " #abc def" << "";
		QTest::newRow("mark alone") << "# abc" << "";
		QTest::newRow("two marks") << "##abc x" << "#abc";
		QTest::newRow("tab ends the word") << "#abc\tdef" << "abc";
		QTest::newRow("ideographic space") << QString::fromUtf8("#话题\u3000内容") << QString::fromUtf8("话题");
		QTest::newRow("100 characters") << "#" + kWord100 + " x" << kWord100;
		QTest::newRow("101 characters") << "#" + kWord100 + "w x" << "";
		// Counted in UTF-16 units: 50 emoji are 100, 51 are too many.
		QTest::newRow("50 emoji") << "#" + QString::fromUcs4(U"\U0001F600").repeated(50) + " "
			<< QString::fromUcs4(U"\U0001F600").repeated(50);
		QTest::newRow("51 emoji") << "#" + QString::fromUcs4(U"\U0001F600").repeated(51) + " " << "";
	}

	void subjects() {
		QFETCH(QString, text);
		QFETCH(QString, subject);
		QCOMPARE(Topic::subjectFromText(text), subject);
	}

	void topicOnly_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("only");
		QTest::newRow("mark, word, space") << "#abc " << true;
		QTest::newRow("space, word, space") << " abc " << true;
		QTest::newRow("spaces around") << "  abc \t " << true;
		QTest::newRow("no space after") << "#abc" << false;
		QTest::newRow("two words") << "#abc def " << false;
		QTest::newRow("no mark, no space before") << "abc " << false;
		QTest::newRow("mark then space") << "# abc " << false;
		QTest::newRow("101 characters") << "#" + kWord100 + "w " << false;
		QTest::newRow("empty") << "" << false;
	}

	void topicOnly() {
		QFETCH(QString, text);
		QFETCH(bool, only);
		QCOMPARE(Topic::isTopicOnly(text), only);
	}

	// Ids are the MD5 of the UTF-8 bytes, whatever the locale's encoding; case makes another topic.
	void ids() {
		TopicServer server;
		server.setOwner("u1");
		QCOMPARE(server.addTopic("abc", true), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
		QCOMPARE(server.addTopic(QString::fromUtf8("研发"), true), QStringLiteral("fc7393bf7f74fe033b65f8905d906e19"));
		QVERIFY(server.addTopic("ABC", true) != server.addTopic("abc", true));
		QCOMPARE(server.topic(Topic::idOf("ABC"))->subject(), QStringLiteral("ABC"));
		QVERIFY(!server.topic(Topic::idOf("never")));
		QVERIFY(!server.topic(QString()));
	}

	// The list: most recent first with moveToFront, appended otherwise, written only when it
	// changes; nothing without an owner or a topic.
	void list() {
		TopicServer server;
		QVERIFY(server.topicFromMessage("#a x", true).isEmpty()); // no owner yet
		server.setOwner("u1");
		QVERIFY(server.topicFromMessage("no topic", true).isEmpty());
		const auto a = server.topicFromMessage("#a x", true);
		const auto b = server.topicFromMessage("#b x", false);
		const auto c = server.topicFromMessage("#c x", false);
		QCOMPARE(server.topicList(), (QStringList{ a, b, c }));
		QCOMPARE(storedList("u1"), (QStringList{ a, b, c }).join(','));

		QCOMPARE(server.topicFromMessage("#c y", true), c);
		QCOMPARE(server.topicList(), (QStringList{ c, a, b }));
		// Unchanged lists are not written again: the stored copy, taken away, stays away.
		Local::DB::deleteMessageValue(storageKey(kTopicListOwnerKeyFormat, { "u1" }));
		server.topicFromMessage("#c z", true);
		server.topicFromMessage("#a z", false);
		QCOMPARE(storedList("u1"), QString());
		QCOMPARE(server.topicList(), (QStringList{ c, a, b }));
		server.topicFromMessage("#b z", true);
		QCOMPARE(storedList("u1"), (QStringList{ b, c, a }).join(','));

		// The subject is stored with the topic, once.
		QCOMPARE(Local::DB::getMessageValue(storageKey(kTopicPropertyKeyFormat, { a, "subject" }), false).toString(),
			QStringLiteral("a"));
	}

	// Each user has a list of their own; another user empties the table first, and a new server
	// (the next start) loads the stored topics.
	void owners() {
		{
			TopicServer server;
			server.setOwner("u1");
			server.topicFromMessage("#one x", true);
			server.setOwner("u2");
			QVERIFY(server.topicList().isEmpty());
			QVERIFY(server.topic(Topic::idOf("one"))); // loaded again from storage
			server.topicFromMessage("#two x", true);
			server.setOwner("u1");
			QCOMPARE(server.topicList(), QStringList{ Topic::idOf("one") });
		}
		TopicServer restarted;
		restarted.setOwner("u2");
		QCOMPARE(restarted.topicList(), QStringList{ Topic::idOf("two") });
		const auto topic = restarted.topic(Topic::idOf("two"));
		QVERIFY(topic);
		QCOMPARE(topic->subject(), QStringLiteral("two"));
		topic->setLastMsgUid("m1");
		TopicServer again;
		QCOMPARE(again.topic(Topic::idOf("two"))->lastMsgUid(), QStringLiteral("m1"));
	}

	// The message store's threads register topics while the screen reads the list.
	void threads() {
		TopicServer server;
		server.setOwner("u1");
		std::vector<std::thread> threads;
		for (auto t = 0; t < 4; ++t) {
			threads.emplace_back([&server, t] {
				for (auto i = 0; i < 50; ++i) {
					server.topicFromMessage(QStringLiteral("#t%1 x").arg(i % 10 + t * 10), i % 2);
				}
			});
		}
		for (auto i = 0; i < 100; ++i) {
			server.topicList();
		}
		for (auto &thread : threads) {
			thread.join();
		}
		QCOMPARE(server.topicList().size(), 40);
		QCOMPARE(server.topicList().toSet().size(), 40);
	}
};

QTEST_GUILESS_MAIN(TopicsTest)
#include "tst_topics.moc"
