// The line a tips message shows, from the kind of tips and whom it names: the actor as "you" or by
// the name the chat gives them, the group's other members, the cut of a long file name.
#include "chatfixture.h"

#include "historyUI/tipstexts.h"

#include <QtTest>

#include <memory>

using namespace Xmpp;

// Each row of tipsTexts_data() becomes one Tips::Content, which tipsTexts() puts into a group
// message and turns into text with tipsText(). In these rows u1 is the user of the client and
// reads as You, while u2 and u3 are others.
class TipsTextsTest : public QObject {
	Q_OBJECT

private slots:
	// Qt Test calls this before each data row too, so a row starts on a newly built fixture.
	void init() {
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
	}

	void tipsTexts_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("source");
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("info");
		QTest::addColumn<bool>("sw");
		QTest::addColumn<QString>("text");
		// u3 gets no nick in the group here, so the name is Three, the sourceNick that the message
		// brings along.
		QTest::newRow("quit") << int(Tips::SomeoneQuitGroup) << "u3" << "" << "" << false
			<< "lng_tips_someone_quit_group__tagged{someone=Three}";
		QTest::newRow("switch opened by me") << int(Tips::GroupAudioMode) << "u1" << "" << "" << true
			<< "lng_tips_group_audio_mode_opened__tagged{owner=You}";
		// u2 also comes with the nick Three, yet dos is expected: the group's nick goes before the
		// one in the message.
		QTest::newRow("switch closed") << int(Tips::GroupRemoteDestroySwitch) << "u2" << "" << "" << false
			<< "lng_tips_group_remote_destroy_switch_closed__tagged{owner=dos}";
		QTest::newRow("created, others") << int(Tips::JoinGroupByCreate) << "u1" << "" << "" << false
			<< "lng_tips_join_group_by_create__tagged{others=dos,u3-nick}";
		QTest::newRow("file name of 30") << int(Tips::FileReceived) << "" << "" << QString(30, 'f') << false
			<< "lng_tips_single_file_received__tagged{filename=" + QString(30, 'f') + "}";
		// A name of 31 is cut to its first 28 characters plus three dots, which is 31 again; one
		// of 30 is left whole.
		QTest::newRow("file name of 31") << int(Tips::FileReceived) << "" << "" << QString(31, 'f') << false
			<< "lng_tips_single_file_received__tagged{filename=" + QString(28, 'f') + "...}";
		// Neither u2 nor u3 is the user, so only the target is named. sw picks between set and
		// unset, as the next row shows.
		QTest::newRow("manager, unrelated") << int(Tips::GroupManagerChanged) << "u2" << "u3" << "" << true
			<< "lng_tips_group_set_someone_manager_unrelated__tagged{someone=Three}";
		QTest::newRow("manager, me") << int(Tips::GroupManagerChanged) << "u2" << "u1" << "" << false
			<< "lng_tips_group_unset_someone_manager__tagged{owner=dos}{someone=You}";
		QTest::newRow("screenshot in a group") << int(Tips::Screenshot) << "u2" << "" << "" << false
			<< "lng_tips_screenshot__tagged{someone=dos}";
		QTest::newRow("owner change") << int(Tips::GroupOwnerChanged) << "u2" << "u1" << "" << false
			<< "lng_tips_group_owner_changed__tagged{oldowner=dos}{newowner=You}";
		QTest::newRow("info") << int(Tips::Info) << "" << "" << "plain words" << false << "plain words";
		QTest::newRow("unknown type") << 99 << "" << "" << "" << false << "";
	}
	void tipsTexts() {
		QFETCH(int, type);
		QFETCH(QString, source);
		QFETCH(QString, target);
		QFETCH(QString, info);
		QFETCH(bool, sw);
		QFETCH(QString, text);
		UpperServices services;
		// Answers in place of the translations: the key comes back with its tags in the order
		// given, so one comparison checks the choice of key and the tags.
		services.text = [](const QString &key, const TextTags &tags) {
			if (key == "lng_from_you") {
				return QString("You");
			} else if (key == "lng_tips_join_group_by_invitation_sep") {
				return QString(",");
			}
			QString result = key;
			for (const auto &tag : tags) {
				result += '{' + tag.first + '=' + tag.second + '}';
			}
			return result;
		};
		setUpperServices(services);
		Group *group = peerData()->group("u1_1");
		group->setMemberNicks({ { "u2", "dos" } });
		Message tips("tx");
		tips.autoSave = false;
		tips.setWith("u1_1");
		tips.setChatType(Message::GroupChat);
		Tips::Content content;
		content.type = type;
		content.source = source;
		content.sourceNick = "Three";
		content.target = target;
		content.targetNick = "Three";
		content.info = info;
		content.sw = sw;
		tips.setContent(content.toJson());
		QCOMPARE(tipsText(&tips), text);

		// A group whose only other member has no name gives the single-line text.
		if (type == Tips::JoinGroupByCreate) {
			// The content stays as set above and only the members change, so the text has to
			// follow the group as it is at the time of the call.
			group->setMembers({ "u1", "u404" });
			QCOMPARE(tipsText(&tips), QString("lng_tips_join_group_by_create_single"));
		}
	}

	void noMessage() {
		QCOMPARE(tipsText(nullptr), QString());
	}

private:
	std::unique_ptr<ChatFixture> _fixture;
};

QTEST_GUILESS_MAIN(TipsTextsTest)
#include "tst_tipstexts.moc"
