// A group meeting as its host and members come and go, on the meeting road (meetingroad.h: three
// real clients, Janus, the chat server, a sound server): Alice hosts from the group's chat screen,
// Bob and Carol take part, and Dave and Eve come in on engines of their own (their word carried by
// the chat service as their clients' would be). Bob's window receives three of the four others'
// pictures and his subscribe box picks three; Bob leaves and is invited again, and his list shows
// Alice in the room at once; Carol rejects an invitation, which sends Alice nothing, and her row
// waits to be invited again; the caller removes Carol, whose box says why; Alice leaves a meeting
// with Bob alone in it, and his meeting is over and her next invitation rings; Alice leaves one that
// Bob and Carol hold on; a call between two that Bob rejects goes on calling until Alice quits.
// Everything is clicked with X input.
#include "meetingroad.h"

using namespace MeetingRoad;

namespace {

constexpr auto kDave = "u1004";
constexpr auto kEve = "u1005";

} // namespace

class MeetingHostTest : public Road {
	Q_OBJECT

public:
	MeetingHostTest() : Road(QStringLiteral("meetinghost")) {
	}

private:
	QString _room;
	MeetingTest::Peer _dave;
	MeetingTest::Peer _eve;

	QJsonObject callOf(const Client &client) {
		return probe(client).value("call").toObject();
	}

	// The control messages of any kind the server passed on from one user to another about room.
	QJsonArray controlsAbout(const QString &room, const QString &from, const QString &to) {
		QJsonArray result;
		for (const auto &entry : _server.state().value("controls").toArray()) {
			const auto control = entry.toObject();
			if (control.value("from").toString() == from && control.value("to").toString().startsWith(to + '@')
				&& control.value("body").toString().contains(room)) {
				result.append(control);
			}
		}
		return result;
	}

	// client (signed in as user) rejects Alice's invitation to room: its box goes, nothing of the
	// call is left with it, and nothing of it reaches her.
	void rejectsUntold(Client &client, const QString &user, const QString &room) {
		const auto before = controlsAbout(room, user, kAlice).size();
		QVERIFY(answersInvitation(client, lng_voip_btn_reject));
		QTRY_VERIFY_WITH_TIMEOUT(callOf(client).value("box").toObject().isEmpty(), kWait);
		QVERIFY(!callOf(client).value("busy").toBool());
		QVERIFY(!callOf(client).value("pending").toBool());
		QTest::qWait(3000);
		QCOMPARE(controlsAbout(room, user, kAlice).size(), before);
	}

	// Alice's group meeting with the members picked in her chooser; her window placed at the top left.
	bool aliceStartsGroupMeeting(const QStringList &members) {
		activate(_alice, _alice.window);
		if (probe(_alice).value("open").toString() != kGroup) {
			const auto row = findBy(probe(_alice).value("rows").toArray(), "peer", kGroup);
			if (row.isEmpty()) {
				qWarning("no row of the group in Alice's list");
				return false;
			}
			click(_alice.window, centreOf(row));
			if (!AppTest::waitFor([&] { return probe(_alice).value("open").toString() == kGroup; }, kWait)) {
				return false;
			}
		}
		QJsonObject video;
		if (!AppTest::waitFor([&] { return !(video = probe(_alice).value("videoCallRect").toObject()).isEmpty(); }, kWait)) {
			qWarning("no video button in Alice's window");
			return false;
		}
		click(_alice.window, centreOf(video));
		for (const auto &member : members) {
			QJsonObject contact;
			if (!AppTest::waitFor([&] {
				return !(contact = findBy(probe(_alice).value("contacts").toArray(), "peer", member)).isEmpty();
			}, kWait)) {
				qWarning("Alice's chooser lists no %s: %s", qPrintable(member),
					QJsonDocument(probe(_alice).value("call").toObject()).toJson(QJsonDocument::Compact).constData());
				screenshot("meetinghost-no-chooser.png");
				return false;
			}
			click(_alice.window, centreOf(contact));
			if (!AppTest::waitFor([&] {
				return findBy(probe(_alice).value("contacts").toArray(), "peer", member).value("checked").toBool();
			}, kWait)) {
				return false;
			}
		}
		click(_alice.window, centreOf(buttonOf(probe(_alice), lang(lng_create_group_create))));
		if (!AppTest::waitFor([&] { return !meeting(_alice).isEmpty(); }, kWait)) {
			return false;
		}
		_room = meeting(_alice).value("room").toString();
		return placeMeeting(_alice, QPoint(0, 0));
	}

	// The invitation's box in the client's window, and its button clicked.
	bool answersInvitation(Client &client, LangKey button) {
		QJsonObject found;
		if (!AppTest::waitFor([&] { return !(found = buttonOf(probe(client), lang(button))).isEmpty(); }, kWait)) {
			return false;
		}
		activate(client, client.window);
		click(client.window, centreOf(buttonOf(probe(client), lang(button))));
		return true;
	}

	bool joins(Client &client, const QPoint &at) {
		return answersInvitation(client, lng_voip_btn_accept)
			&& AppTest::waitFor([&] { return meeting(client).value("room").toString() == _room; }, kWait)
			&& placeMeeting(client, at);
	}

	// The client's own quit button, confirmed.
	bool quits(Client &client) {
		const auto xid = meeting(client).value("xid").toString();
		const auto quit = meeting(client).value("self").toObject().value("quit").toObject();
		if (xid.isEmpty() || quit.isEmpty()) {
			return false;
		}
		activate(client, xid);
		clickScreen(centreOf(quit));
		return answerBox(client, "confirm") && AppTest::waitFor([&] { return meeting(client).isEmpty(); }, kWait);
	}

	// A member on an engine of its own in the room, with the room's pin, sending; the chat service
	// carries its word to Bob as its own client's would (Alice's word to him, from the member's
	// address and naming its join).
	bool peerJoins(MeetingTest::Peer &peer, const QString &user) {
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("PEXI_AVD_TEST_CAMERA_FORMAT", "160x120@5");
		if (!peer.start(_janus, user, QString::fromLatin1(MeetingTest::kSecretKey), environment)) {
			return false;
		}
		const auto pin = meeting(_alice).value("pin").toString();
		if (!peer.command(QStringLiteral("join %1 %2").arg(_room, pin))
			|| peer.waitFor("^joinRoomResult " + _room + " true$").isEmpty() || !peer.command("publish")) {
			return false;
		}
		QJsonArray words;
		for (const auto &entry : controls("meeting_join", kAlice, kBob)) {
			const auto control = entry.toObject();
			if (control.value("body").toString().contains(_room)) {
				words.append(control);
			}
		}
		if (words.isEmpty()) {
			return false;
		}
		const auto control = words.first().toObject();
		auto xml = control.value("xml").toString();
		const auto domain = control.value("to").toString().section('@', 1);
		const auto id = control.value("id").toString();
		const auto body = QJsonDocument(QJsonObject{ { "callId", _room }, { "caller", kAlice }, { "callees", QJsonArray() },
			{ "answer", false }, { "feed", peer.feed() } }).toJson(QJsonDocument::Compact);
		const QRegularExpression bodyElement("<body>.*</body>", QRegularExpression::DotMatchesEverythingOption);
		if (xml.isEmpty() || id.isEmpty() || !bodyElement.match(xml).hasMatch()) {
			return false;
		}
		xml.replace(bodyElement, "<body>" + QString::fromUtf8(body).toHtmlEscaped() + "</body>");
		xml.replace(id, id + "-" + user);
		xml.replace(QRegularExpression("^<message "), QStringLiteral("<message from=\"%1@%2/pexiserver\" ").arg(user, domain));
		return _server.control({ { "action", "raw" }, { "to", kBob }, { "xml", xml } }).value("sent").toInt() == 1;
	}

private slots:
	void initTestCase() {
		// Dave and Eve, members of the group and friends of Bob's, sign in on no client of the road.
		QJsonObject config{
			{ "accounts", QJsonArray{
				QJsonObject{ { "user", kAlice }, { "password", "alice-pass" }, { "phone", "13800000001" }, { "code", "24680" },
					{ "nickname", "Alice" }, { "idcard", "TEST-ID-0001" }, { "token", "alice-token" } },
				QJsonObject{ { "user", kBob }, { "password", "bob-pass" }, { "phone", "13800000002" }, { "code", "24680" },
					{ "nickname", "Bob" }, { "token", "bob-token" } },
				QJsonObject{ { "user", kCarol }, { "password", "carol-pass" }, { "phone", "13800000003" }, { "code", "24680" },
					{ "nickname", "Carol" }, { "token", "carol-token" } },
				QJsonObject{ { "user", kDave }, { "password", "dave-pass" }, { "phone", "13800000004" }, { "code", "24680" },
					{ "nickname", "Dave" }, { "token", "dave-token" } },
				QJsonObject{ { "user", kEve }, { "password", "eve-pass" }, { "phone", "13800000005" }, { "code", "24680" },
					{ "nickname", "Eve" }, { "token", "eve-token" } } } },
			{ "friends", QJsonArray{ QJsonArray{ kAlice, kBob }, QJsonArray{ kAlice, kCarol }, QJsonArray{ kBob, kCarol },
				QJsonArray{ kBob, kDave }, QJsonArray{ kBob, kEve }, QJsonArray{ kAlice, kDave }, QJsonArray{ kAlice, kEve } } },
			{ "groups", QJsonArray{ QJsonObject{ { "id", kGroup }, { "subject", "Test group" }, { "owner", kAlice },
				{ "members", QJsonArray{ kAlice, kBob, kCarol, kDave, kEve } } } } },
		};
		setUpRoad(config);
	}

	void cleanupTestCase() {
		_dave.stop();
		_eve.stop();
		tearDownRoad();
	}

	void signIn() {
		signInAll();
	}

	// Four others publish in Bob's meeting: his window receives three of their pictures besides his
	// own, and his subscribe box picks three, a fourth click on another member doing nothing.
	void threeVideosReceived() {
		QVERIFY(aliceStartsGroupMeeting({ kBob, kCarol }));
		QVERIFY(joins(_bob, QPoint(640, 0)));
		QVERIFY(joins(_carol, QPoint(320, 424)));
		QVERIFY(peerJoins(_dave, kDave));
		QVERIFY(peerJoins(_eve, kEve));
		const QStringList others{ kAlice, kCarol, kDave, kEve };
		QTRY_COMPARE_WITH_TIMEOUT(meeting(_bob).value("tiles").toArray().size(), 4, 3 * kWait);
		QTRY_VERIFY_WITH_TIMEOUT([&] {
			auto published = 0;
			for (const auto &name : others) {
				published += member(_bob, name).value("camera").toBool() ? 1 : 0;
			}
			return published == 4;
		}(), 3 * kWait);
		QTest::qWait(2000);
		const auto subscribed = [&] {
			QStringList result;
			for (const auto &name : others) {
				if (member(_bob, name).value("subscribed").toBool()) {
					result << name;
				}
			}
			return result;
		};
		QCOMPARE(subscribed().size(), 3);
		QCOMPARE(meeting(_bob).value("tiles").toArray().size(), 4);
		QVERIFY(!findBy(meeting(_bob).value("tiles").toArray(), "owner", kBob).isEmpty());
		screenshot("meetinghost-01-bob-four-tiles.png");

		activate(_bob, meeting(_bob).value("xid").toString());
		clickScreen(centreOf(meeting(_bob).value("self").toObject().value("subscribe").toObject()));
		QJsonObject list;
		QVERIFY(AppTest::waitFor([&] { return (list = box(_bob)).value("kind").toString() == "list"; }, kWait));
		QCOMPARE(list.value("picked").toInt(), 3);
		const auto received = subscribed();
		QString left;
		for (const auto &name : others) {
			if (!received.contains(name)) {
				left = name;
			}
		}
		const auto rowOf = [&](const QString &name) { return centreOf(findBy(box(_bob).value("rows").toArray(), "peer", name)); };
		clickScreen(rowOf(left));
		QTest::qWait(500);
		QCOMPARE(box(_bob).value("picked").toInt(), 3);
		screenshot("meetinghost-02-bob-box-full.png");
		// Unpicking one makes room for the fourth: the confirmed box receives it in the other's place.
		clickScreen(rowOf(received.first()));
		QTRY_COMPARE_WITH_TIMEOUT(box(_bob).value("picked").toInt(), 2, kWait);
		clickScreen(rowOf(left));
		QTRY_COMPARE_WITH_TIMEOUT(box(_bob).value("picked").toInt(), 3, kWait);
		QVERIFY(answerBox(_bob, "confirm"));
		QTRY_VERIFY_WITH_TIMEOUT(member(_bob, left).value("subscribed").toBool()
			&& !member(_bob, received.first()).value("subscribed").toBool(), 3 * kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!findBy(meeting(_bob).value("tiles").toArray(), "owner", left).isEmpty(), 3 * kWait);
		QCOMPARE(subscribed().size(), 3);
		QCOMPARE(meeting(_bob).value("tiles").toArray().size(), 4);

		QVERIFY(_dave.command("leave"));
		QVERIFY(_eve.command("leave"));
	}

	// Bob leaves and Alice invites him again: his list shows her in the room as soon as he is back,
	// and goes on showing it; the invitation lists her first.
	void rejoinedMemberSeesTheRoom() {
		QVERIFY(quits(_bob));
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).isEmpty() && !member(_alice, kBob).value("joined").toBool(), kWait);
		const auto calls = controls("voip_call", kAlice, kBob).size();
		activate(_alice, meeting(_alice).value("xid").toString());
		QVERIFY(clickControl(_alice, kBob, "membershipControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kBob).size(), calls + 1, kWait);
		const auto body = QJsonDocument::fromJson(controls("voip_call", kAlice, kBob).last().toObject().value("body")
			.toString().toUtf8()).object();
		QCOMPARE(calleesOf(body).value(0), QString(kAlice));
		QVERIFY(joins(_bob, QPoint(640, 0)));
		QTRY_VERIFY_WITH_TIMEOUT(member(_bob, kAlice).value("joined").toBool() && member(_bob, kCarol).value("joined").toBool(),
			kWait);
		QTest::qWait(5000);
		QVERIFY(member(_bob, kAlice).value("joined").toBool());
		QVERIFY(member(_bob, kCarol).value("joined").toBool());
		screenshot("meetinghost-03-bob-back.png");
	}

	// Carol leaves and rejects Alice's next invitation: nothing of it reaches Alice, whose meeting
	// goes on as it was, Carol's row grey with its control to invite her again.
	void rejectionSendsNothing() {
		QVERIFY(quits(_carol));
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kCarol).value("joined").toBool(), kWait);
		const auto calls = controls("voip_call", kAlice, kCarol).size();
		activate(_alice, meeting(_alice).value("xid").toString());
		QVERIFY(clickControl(_alice, kCarol, "membershipControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kCarol).size(), calls + 1, kWait);
		rejectsUntold(_carol, kCarol, _room);
		if (QTest::currentTestFailed()) {
			return;
		}
		QVERIFY(meeting(_alice).value("boxes").toArray().isEmpty());
		QVERIFY(!meeting(_alice).value("masked").toBool());
		QCOMPARE(meeting(_alice).value("title").toString(), lang(lng_voip_video_conf_in_call_title));
		const auto carol = member(_alice, kCarol);
		QVERIFY(!carol.isEmpty());
		QVERIFY(!carol.value("joined").toBool());
		QVERIFY(!carol.value("membershipControl").toObject().isEmpty());
		QVERIFY(member(_alice, kBob).value("joined").toBool());
		QCOMPARE(callOf(_alice).value("box").toObject().value("status").toString(),
			lang(lng_voip_status_joined_room_conference));
		screenshot("meetinghost-04-rejected.png");
	}

	// Carol comes back, and the caller removes her with her row's control, asked first: her window
	// closes and her box says she was removed; nothing of the call is left busy.
	void removedMemberIsTold() {
		activate(_alice, meeting(_alice).value("xid").toString());
		QVERIFY(clickControl(_alice, kCarol, "membershipControl"));
		QVERIFY(joins(_carol, QPoint(320, 424)));
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kCarol).value("joined").toBool(), kWait);
		activate(_alice, meeting(_alice).value("xid").toString());
		QVERIFY(clickControl(_alice, kCarol, "membershipControl"));
		QJsonObject asked;
		QVERIFY(AppTest::waitFor([&] { return !(asked = box(_alice)).isEmpty(); }, kWait));
		QCOMPARE(asked.value("text").toString(), lang(lng_voip_kick_member_confirm));
		QVERIFY(answerBox(_alice, "confirm"));
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_carol).isEmpty(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(callOf(_carol).value("box").toObject().value("status").toString(),
			lang(lng_voip_status_removed), kWait);
		QVERIFY(!callOf(_carol).value("busy").toBool());
		screenshot("meetinghost-05-carol-removed.png");
		QTRY_VERIFY_WITH_TIMEOUT(callOf(_carol).value("box").toObject().isEmpty(), 2 * kWait);
	}

	// Alice leaves the meeting with Bob alone in it: his meeting is over, his box says so, nothing is
	// busy, and her next meeting's invitation rings at once.
	void hostLeavesMemberAlone() {
		QVERIFY(quits(_alice));
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(callOf(_bob).value("box").toObject().value("status").toString(),
			lang(lng_voip_status_conference_end), kWait);
		QVERIFY(!callOf(_bob).value("busy").toBool());
		screenshot("meetinghost-06-bob-alone-told.png");
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kBob), kWait);

		QVERIFY(aliceStartsGroupMeeting({ kBob, kCarol }));
		QVERIFY(joins(_bob, QPoint(640, 0)));
		QVERIFY(joins(_carol, QPoint(320, 424)));
	}

	// Alice leaves a meeting that Bob and Carol are in: it goes on for them, her row gone from their
	// lists; then they leave too.
	void hostLeavesMeetingGoesOn() {
		QTRY_VERIFY_WITH_TIMEOUT(member(_bob, kCarol).value("joined").toBool(), kWait);
		QVERIFY(quits(_alice));
		QTRY_VERIFY_WITH_TIMEOUT(member(_bob, kAlice).isEmpty() && member(_carol, kAlice).isEmpty(), kWait);
		QTest::qWait(2000);
		QVERIFY(!meeting(_bob).isEmpty());
		QVERIFY(!meeting(_carol).isEmpty());
		QVERIFY(member(_bob, kCarol).value("joined").toBool());
		screenshot("meetinghost-07-goes-on.png");
		QVERIFY(quits(_carol));
		// Bob alone, and the caller gone: over for him too.
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		QVERIFY(!callOf(_bob).value("busy").toBool());
	}

	// A call between two that Bob rejects: nothing of it reaches Alice, whose window goes on calling
	// him, his row grey, until she quits.
	void rejectedCallGoesOnCalling() {
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
			{ "body", "Call me" } }).value("id").toString().isEmpty());
		// The narrow window shows the group's chat in place of the list: Escape in the composer goes
		// back to the list.
		activate(_alice, _alice.window);
		click(_alice.window, centreOf(probe(_alice).value("composerRect").toObject()));
		key("Escape");
		QVERIFY(_alice.opens(kBob));
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_alice).isEmpty(), kWait);
		const auto room = meeting(_alice).value("room").toString();
		rejectsUntold(_bob, kBob, room);
		if (QTest::currentTestFailed()) {
			return;
		}
		QVERIFY(!meeting(_alice).isEmpty());
		QVERIFY(meeting(_alice).value("boxes").toArray().isEmpty());
		QCOMPARE(meeting(_alice).value("title").toString(), lang(lng_voip_status_calling));
		QVERIFY(!member(_alice, kBob).isEmpty());
		QVERIFY(!member(_alice, kBob).value("joined").toBool());
		QCOMPARE(callOf(_alice).value("box").toObject().value("status").toString(), lang(lng_voip_status_joined_room));
		QVERIFY(callOf(_alice).value("busy").toBool());
		screenshot("meetinghost-08-call-rejected.png");
		QVERIFY(quits(_alice));
		QTRY_VERIFY_WITH_TIMEOUT(callOf(_alice).value("box").toObject().isEmpty(), kWait);
		QVERIFY(!callOf(_alice).value("busy").toBool());
	}
};

PEXI_MEETING_TEST_MAIN(MeetingHostTest, QApplication)
#include "tst_meetinghost.moc"
