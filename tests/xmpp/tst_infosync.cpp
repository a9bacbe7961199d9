// Server pushes about groups and users applied without a server: a group's changed property, one
// per push, with the notice it writes into the group's chat, an owner change, hidden members; a
// user's changed public profile; a new friendship completed when the friend's record arrives.

#include "modelfixture.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "xmppdeployment.h"
#include "xmppgroup.h"
#include "xmppmanager.h"
#include "handler/xmppinfosyncmanager.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppuser.h"
#include "xmppusersettings.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

// Both message types travel through QVariant as test data columns, so the addColumn and QFETCH
// calls below do not compile without these declarations.
Q_DECLARE_METATYPE(protobuf::MucRoomSetPropertiesRequest)
Q_DECLARE_METATYPE(protobuf::UserPublicSetRequest)

namespace {

// The document is stored in a static list so that the returned element never outlives the tree it
// belongs to; the list only grows, by one document per call. Namespace processing is switched on,
// so the xmlns of a stanza is read as a real namespace and not as a plain attribute.
QDomElement element(const QString &xml) {
	static QList<QDomDocument> keep;
	QDomDocument document;
	document.setContent(xml, true);
	keep.append(document);
	return document.documentElement();
}

// Hands the stanza straight to the push manager and passes on its verdict. The sender test depends
// on that result: false there means the push was refused.
bool push(const QString &xml) {
	return xmppManager()->pushManager().handleStanza(element(xml));
}

QString base64(const google::protobuf::MessageLite &message) {
	return QString::fromLatin1(protobuf::serializeToBase64(message));
}

// Builds a record on the stack, stores it and returns the group the model holds, which is the
// object the tests then watch for changes. Callers use a new ID each time, so no earlier push has
// touched the group.
Group *freshGroup(const QString &id, const QString &owner, bool hidden) {
	Group record(id);
	record.setOwner(owner);
	record.setMembers({ QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3") });
	record.setMemberHide(hidden);
	return peerData()->addOrUpdateGroup(&record, false);
}

// The group information push of one room, from the room's own address with the operator's
// resource.
bool roomUpdate(const QString &pushId, const QString &group, const protobuf::MucRoomUpdatePresenceMessage &update) {
	// The protobuf update goes as base64 inside JSON, and the JSON as text inside XML. Base64 has
	// no characters that need escaping in either, and the quotes of the JSON are harmless in
	// element text.
	const auto info = QJsonDocument(QJsonObject{ { QStringLiteral("name"), group },
		{ QStringLiteral("protoinfo"), base64(update) } }).toJson(QJsonDocument::Compact);
	// The four values are filled in by a single arg call, so a percent sign inside one of them is
	// not taken for another placeholder. The push ID becomes the message ID, under which notice()
	// later looks for the written notice.
	return push(QStringLiteral("<message xmlns='jabber:client' from='%1@conference.example.org/u2' id='%2'>"
		"<x xmlns='%3'><roominfo>%4</roominfo></x></message>")
		.arg(group, pushId, standardNamespace(QStringLiteral("/protocol/muc#roomupdate")), QString::fromUtf8(info)));
}

// Kind and switch of the notice a push wrote, 0 when none.
QPair<int, bool> notice(const QString &pushId) {
	const auto message = messageData()->message(pushId);
	// No stored message under the push's ID means no notice was written, so a row expecting kind 0
	// must also expect a false switch.
	if (!message) {
		return { 0, false };
	}
	const auto content = Tips::Content::fromJson(message->content());
	return { int(content.type), content.sw };
}

} // namespace

// The slots run in the order of declaration against one shared model, so users u1 to u3 keep what
// earlier slots and rows did to them. Groups are not shared: each check makes its own. The tests
// act as u1.
class InfoSyncTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ModelFixture> _fixture;
	// Counts the rows of groupProperty to give each its own room: the first gets u1_101, the
	// second u1_102. The numbers start above 100 and so stay clear of u1_90 to u1_92, used by the
	// owner test.
	int _rooms = 0;

private slots:
	void initTestCase() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
		setServiceNamespacePrefix(QStringLiteral("http://pexi.example.com"));
		xmppManager();
		initData();
		// The users the tests refer to must exist before the first push. u7 is left out because
		// the friendship test needs a user who is still unknown.
		for (const auto id : { "u1", "u2", "u3" }) {
			User record{ QString::fromLatin1(id) };
			peerData()->addOrUpdateUser(&record, false);
		}
	}

	// Each row gives the fields of the push, the group property to read afterwards with its
	// expected value, and the notice's kind and switch. Kind 0 stands for no notice.
	void groupProperty_data() {
		QTest::addColumn<protobuf::MucRoomSetPropertiesRequest>("fields");
		QTest::addColumn<QString>("property");
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<int>("kind");
		QTest::addColumn<bool>("sw");
		const auto row = [](const char *name, auto set, const char *property, QVariant value, int kind, bool sw) {
			protobuf::MucRoomSetPropertiesRequest fields;
			// This name field is present in every row and must have no effect: if it counted as
			// the first property, the rows below would not get their own kinds.
			fields.set_mucroommname("ignored");
			set(fields);
			QTest::newRow(name) << fields << QString::fromLatin1(property) << value << kind << sw;
		};
		using F = protobuf::MucRoomSetPropertiesRequest;
		row("name", [](F &f) { f.set_subject("New name"); }, "nickname", QStringLiteral("New name"), 41, false);
		// An empty name is still a present field, so it uses up the push's single change: no
		// notice is written and the news after it stays unset.
		row("empty name", [](F &f) { f.set_subject(""); f.set_news("not applied"); }, "news", QString(), 0, false);
		row("name before notice", [](F &f) { f.set_subject("Both"); f.set_news("not applied"); }, "news", QString(), 41,
			false);
		row("avatar", [](F &f) { f.set_avatarurl("photo-key"); }, "avatar", QStringLiteral("photo-key"), 43, false);
		row("notice", [](F &f) { f.set_news("Read me"); }, "news", QStringLiteral("Read me"), 42, false);
		// Unlike an empty name, an empty news text is accepted and writes its notice, kind 42.
		row("empty notice", [](F &f) { f.set_news(""); }, "news", QString(), 42, false);
		row("room ID", [](F &f) { f.set_pexiid("room-7"); }, "pexiId", QStringLiteral("room-7"), 44, false);
		row("found by ID", [](F &f) { f.set_pexiidsearch(false); }, "pexiIdSearchable", false, 49, false);
		// The group starts out searchable in this row, so setting true changes nothing and no
		// notice follows; the row above sets false and gets kind 49.
		row("found by ID, unchanged", [](F &f) { f.set_pexiidsearch(true); }, "pexiIdSearchable", true, 0, false);
		row("owner speaks only", [](F &f) { f.set_only_owner_voice(true); }, "forbiddenState", true, 46, true);
		row("audio only", [](F &f) { f.set_only_audio(true); }, "voiceState", true, 47, true);
		row("screenshot punishment", [](F &f) { f.set_screenshot_punish(true); }, "screenshotPunish",
			QVariant::fromValue(Peer::On), 45, true);
		row("public", [](F &f) { f.set_ispublic(false); }, "groupPublicSwitchState", false, 48, false);
		row("members send top messages", [](F &f) { f.set_membersendtopmessage(false); }, "memberSendTopMessage", false,
			50, false);
		row("applications approved", [](F &f) { f.set_autorequestagree(true); }, "autoRequestAgree", true, 56, true);
		row("manager added", [](F &f) { f.set_emptymucroommanagers(false); f.add_mucroommanagers("u3"); },
			"groupManagers", QVariantMap(), 55, true);
		row("remote destruction", [](F &f) { f.set_remotedestroyallowed(false); }, "remoteDestroy", false, 58, false);
		// This field in a push leaves the group's flag at false and writes nothing. Rooms with
		// hidden members are made through freshGroup instead.
		row("members hidden", [](F &f) { f.set_memberhide(true); }, "memberHide", false, 0, false);
	}

	// One property per push, the first the push carries; a change writes its notice into the
	// room's chat (source the operator, the new value as its switch) and announces the room.
	void groupProperty() {
		QFETCH(protobuf::MucRoomSetPropertiesRequest, fields);
		QFETCH(QString, property);
		QFETCH(QVariant, value);
		QFETCH(int, kind);
		QFETCH(bool, sw);
		const auto id = QStringLiteral("u1_%1").arg(100 + ++_rooms);
		const auto group = freshGroup(id, QStringLiteral("u1"), false);
		// Searchable is the starting state except in the room ID row, which starts with it off so
		// that the check at the end can show the new ID turning it on.
		group->setPexiIdSearchable(!fields.has_pexiid());
		protobuf::MucRoomUpdatePresenceMessage update;
		update.set_versioncode(2);
		update.set_listversioncode(2);
		*update.mutable_update_fields() = fields;
		// Created after the group is stored, so that only announcements caused by the push are
		// counted.
		QSignalSpy updated(xmppManager(), &XmppManager::peersGroupUpdated);
		const auto pushId = QStringLiteral("push-") + id;
		QVERIFY(roomUpdate(pushId, id, update));
		QCOMPARE(group->property(property.toLatin1()), value);
		QCOMPARE(notice(pushId), qMakePair(kind, sw));
		if (kind) {
			QCOMPARE(updated.count(), 1);
			const auto tips = Tips::Content::fromJson(messageData()->message(pushId)->content());
			// The operator u2 comes from the resource of the sender's address. A manager notice,
			// kind 55, differs: its source is the owner u1 and its target the new manager u3.
			QCOMPARE(tips.source, kind == 55 ? QStringLiteral("u1") : QStringLiteral("u2"));
			QCOMPARE(tips.target, kind == 55 ? QStringLiteral("u3") : QString());
		}
		if (fields.has_pexiid()) {
			QVERIFY(group->pexiIdSearchable());
		}
	}

	// A new owner from among the members, with its notice; hidden members hide the notices from
	// those who do not run the room, not the change.
	void ownerAndHiddenMembers() {
		auto group = freshGroup(QStringLiteral("u1_90"), QStringLiteral("u1"), false);
		protobuf::MucRoomUpdatePresenceMessage update;
		update.set_versioncode(2);
		update.set_listversioncode(2);
		update.set_owner("u2");
		QVERIFY(roomUpdate(QStringLiteral("owner-1"), QStringLiteral("u1_90"), update));
		QCOMPARE(group->owner(), QStringLiteral("u2"));
		QCOMPARE(notice(QStringLiteral("owner-1")).first, 40);
		const auto tips = Tips::Content::fromJson(messageData()->message(QStringLiteral("owner-1"))->content());
		// The notice runs from the former owner to the new one.
		QCOMPARE(tips.source, QStringLiteral("u1"));
		QCOMPARE(tips.target, QStringLiteral("u2"));

		// u9 is not among the members u1 to u3, so this owner is ignored while the name in the
		// same push is still applied. The update keeps its versions and serves both rooms below.
		update.set_owner("u9");
		update.mutable_update_fields()->set_subject("Quiet room");
		// The room belongs to u2 and hides its members, so u1 gets the new name but no notice.
		group = freshGroup(QStringLiteral("u1_91"), QStringLiteral("u2"), true);
		QVERIFY(roomUpdate(QStringLiteral("hidden-1"), QStringLiteral("u1_91"), update));
		QCOMPARE(group->owner(), QStringLiteral("u2"));
		QCOMPARE(group->nickname(), QStringLiteral("Quiet room"));
		QCOMPARE(notice(QStringLiteral("hidden-1")).first, 0);

		// Here u1 owns the room, so the same push does write the notice. Its kind is 41, for the
		// name, and not 40, since the owner u9 is passed over again.
		group = freshGroup(QStringLiteral("u1_92"), QStringLiteral("u1"), true);
		QVERIFY(roomUpdate(QStringLiteral("hidden-2"), QStringLiteral("u1_92"), update));
		QCOMPARE(notice(QStringLiteral("hidden-2")).first, 41);
	}

	// Rows build on each other, because users are not reset between them: a row that expects no
	// change names the value an earlier row left behind. Reordering rows or running one alone can
	// break them.
	void publicProfile_data() {
		QTest::addColumn<QString>("user");
		QTest::addColumn<protobuf::UserPublicSetRequest>("fields");
		QTest::addColumn<QString>("property");
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<bool>("announced");
		const auto row = [](const char *name, const char *user, auto set, const char *property, QVariant value,
				bool announced) {
			protobuf::UserPublicSetRequest fields;
			set(fields);
			QTest::newRow(name) << QString::fromLatin1(user) << fields << QString::fromLatin1(property) << value << announced;
		};
		using F = protobuf::UserPublicSetRequest;
		row("female", "u2", [](F &f) { f.set_sex(protobuf::Female); }, "gender", QVariant::fromValue(User::Female), true);
		row("region", "u2", [](F &f) { f.set_region("North"); }, "location", QStringLiteral("North"), true);
		row("nickname", "u2", [](F &f) { f.set_nickname("Robert"); }, "nickname", QStringLiteral("Robert"), true);
		// An empty nickname is not applied, so "Robert" from the row above remains and nothing is
		// announced.
		row("empty nickname", "u2", [](F &f) { f.set_nickname(""); }, "nickname", QStringLiteral("Robert"), false);
		row("duty", "u3", [](F &f) { f.set_duty("Buyer"); }, "duty", QStringLiteral("Buyer"), true);
		// Labels arrive as the text of a JSON array and end up as a string list.
		row("labels", "u3", [](F &f) { f.set_label("[\"a\",\"b\"]"); }, "labels",
			QStringList{ QStringLiteral("a"), QStringLiteral("b") }, true);
		// The push carries only a field that must not alter the profile, so the duty set two rows
		// earlier stays and no signal is sent.
		row("none of the fields", "u3", [](F &f) { f.set_app_ver("9"); }, "duty", QStringLiteral("Buyer"), false);
	}

	// A user's changed public profile, field by field; a contact's screenshot switch leaves the
	// own settings alone.
	void publicProfile() {
		QFETCH(QString, user);
		QFETCH(protobuf::UserPublicSetRequest, fields);
		QFETCH(QString, property);
		QFETCH(QVariant, value);
		QFETCH(bool, announced);
		protobuf::UserPublicPresenceMessage message;
		message.set_username(protobuf::utf8(user));
		message.set_userversioncode(2);
		message.set_friendsversioncode(2);
		*message.mutable_update_fields() = fields;
		QSignalSpy updated(xmppManager(), &XmppManager::peersUserUpdated);
		// The sender is the user the profile is about, one of those allowed to report it;
		// profilePushSenders covers the others.
		QVERIFY(push(QStringLiteral("<presence xmlns='jabber:client' from='%1@example.org/phone'><properties><property>"
			"<name>presence.prop.update.info</name><value>%2</value></property></properties></presence>")
			.arg(user, base64(message))));
		QCOMPARE(peerData()->user(user)->property(property.toLatin1()), value);
		QCOMPARE(updated.count(), announced ? 1 : 0);
	}

	// A profile push is taken from the server, the user's own devices or the user it is about;
	// another user's word about someone else, or a user of another server, changes nothing.
	void profilePushSenders_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("applied");
		QTest::newRow("server") << "example.org" << true;
		QTest::newRow("no sender") << "" << true;
		QTest::newRow("own address") << "u1@example.org/desktop" << true;
		QTest::newRow("the user it is about") << "u2@example.org/phone" << true;
		QTest::newRow("the user, bare address") << "u2@example.org" << true;
		QTest::newRow("another user") << "u3@example.org/phone" << false;
		// The name matches but the domain does not, so comparing user names alone would wrongly
		// accept this row.
		QTest::newRow("the user on another server") << "u2@evil.example/phone" << false;
	}
	void profilePushSenders() {
		QFETCH(QString, from);
		QFETCH(bool, applied);
		const auto user = peerData()->user(QStringLiteral("u2"));
		// Reset for every row; otherwise "after" from an accepted row would still be there when a
		// refused one is checked.
		user->setLocation(QStringLiteral("before"));
		protobuf::UserPublicPresenceMessage message;
		message.set_username("u2");
		// Each row repeats version 5 and the accepted ones are still applied, so an equal version
		// number must not block the update.
		message.set_userversioncode(5);
		message.set_friendsversioncode(5);
		message.mutable_update_fields()->set_region("after");
		// For an empty sender the whole attribute is left out, which differs from sending an empty
		// one.
		const auto sender = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
		QCOMPARE(push(QStringLiteral("<presence xmlns='jabber:client'%1><properties><property>"
			"<name>presence.prop.update.info</name><value>%2</value></property></properties></presence>")
			.arg(sender, base64(message))), applied);
		QCOMPARE(user->location(), QString::fromLatin1(applied ? "after" : "before"));
	}

	void contactsScreenshotSwitchIsTheirs() {
		const auto settings = userSettings(selfJid(), false);
		// Fixes the starting value, so that the last check can tell whether the push for u2 leaked
		// into the settings of u1.
		settings->screenshotPunish = false;
		protobuf::UserPublicPresenceMessage message;
		message.set_username("u2");
		message.set_userversioncode(3);
		message.set_friendsversioncode(3);
		message.mutable_update_fields()->set_screenshot_punish(true);
		QVERIFY(push(QStringLiteral("<presence xmlns='jabber:client' from='example.org'><properties><property>"
			"<name>presence.prop.update.info</name><value>%1</value></property></properties></presence>")
			.arg(base64(message))));
		QCOMPARE(peerData()->user(QStringLiteral("u2"))->screenshotPunishSwitch(), Peer::On);
		QCOMPARE(settings->screenshotPunish, false);
	}

	// A friendship push notes the new friend; the friend's record, when it comes, writes the
	// notice into their chat and announces the new peer.
	void newFriendCompletedByItsRecord() {
		protobuf::SubscribedMessage subscribed;
		subscribed.set_type(protobuf::Subscribed);
		subscribed.set_subscriber("u7");
		subscribed.set_authorizer("u1");
		subscribed.set_authorizerfulljid("u1@example.org/desktop");
		subscribed.set_friendsversioncode(4);
		push(QStringLiteral("<presence xmlns='jabber:client' from='example.org'><x xmlns='%1'>%2</x></presence>")
			.arg(standardNamespace(QStringLiteral("/protocol/newsubscribe")), base64(subscribed)));
		// Both spies start after the friendship push, so the single peer and single message
		// counted below come from the record's arrival.
		QSignalSpy added(xmppManager(), &XmppManager::newPeerAdded);
		QSignalSpy received(xmppManager(), &XmppManager::newMessageReceived);
		User record(QStringLiteral("u7"));
		peerData()->addOrUpdateUser(&record, true);
		QCOMPARE(added.count(), 1);
		QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("u7"));
		QCOMPARE(received.count(), 1);
		const auto tips = qvariant_cast<Message*>(received.at(0).at(0));
		QCOMPARE(tips->with(), QStringLiteral("u7"));
		QCOMPARE(int(Tips::Content::fromJson(tips->content()).type), 20);
		// Only once: a later record of the same user is no new friend.
		peerData()->addOrUpdateUser(&record, true);
		// The spy still holds the first announcement, so a count that stays at 1 proves the second
		// record added none.
		QCOMPARE(added.count(), 1);
	}
};

// Runs the tests on a core application, without a GUI. The moc file has to be included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(InfoSyncTest)
#include "tst_infosync.moc"
