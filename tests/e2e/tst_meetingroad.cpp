// A meeting as three users hold it: three real clients under X with a window manager, signed in
// through the token service of the test chat server, which names Janus as the meeting service; all
// in the test's own network (Janus never offers a loopback address for the media). Each client's
// microphone is a tone of its own and its speaker a null sink of a private sound server; each
// camera is the test source in its owner's colour. Alice starts a meeting from the group's chat
// screen and picks Bob, whose window takes the invitation; then the controls: requests of somebody
// who is not the caller change nothing, the caller closes Bob's camera and microphone and asks to
// open the camera again (Bob says yes), adds Carol and invites her once more; Carol comes in, and
// each speaker holds the others' tones and not its own; a closed microphone's tone is gone at once;
// the caller removes Bob and leaves. Last a one-to-one chat's video button calls Bob directly, and
// with Janus gone a call says why it cannot be held. Everything is clicked with X input; what the
// windows show is read from the client's probe and from screenshots (kept in the test's folder).
#include "meetingroad.h"

using namespace MeetingRoad;

class MeetingRoadTest : public Road {
	Q_OBJECT

public:
	MeetingRoadTest() : Road(QStringLiteral("meetingroad")) {
	}

private:
	QString _room;

private slots:
	void initTestCase() {
		setUpRoad();
	}

	void cleanupTestCase() {
		tearDownRoad();
	}

	// Both clients signed in; Carol's greeting puts the group into both chat lists.
	void signIn() {
		signInAll();
	}

	// The group's chat screen offers the video button; it opens the member chooser, and Create
	// starts the meeting: a room on the room server, Alice in it, the invitation to Bob through
	// the chat server, and Alice's meeting window.
	void startFromGroup() {
		activate(_alice, _alice.window);
		click(_alice.window, centreOf(findBy(probe(_alice).value("rows").toArray(), "peer", kGroup)));
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("open").toString(), QString(kGroup), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));

		QJsonObject bob;
		QVERIFY2(AppTest::waitFor([&] {
			bob = findBy(probe(_alice).value("contacts").toArray(), "peer", kBob);
			return !bob.isEmpty();
		}, kWait), QJsonDocument(probe(_alice).value("contacts").toArray()).toJson().constData());
		QVERIFY(!findBy(probe(_alice).value("contacts").toArray(), "peer", kCarol).isEmpty());
		QVERIFY(findBy(probe(_alice).value("contacts").toArray(), "peer", kAlice).isEmpty());
		click(_alice.window, centreOf(bob));
		QTRY_VERIFY_WITH_TIMEOUT(findBy(probe(_alice).value("contacts").toArray(), "peer", kBob).value("checked").toBool(), kWait);
		screenshot("meeting-01-members-chosen.png");
		const auto create = buttonOf(probe(_alice), lang(lng_create_group_create));
		QVERIFY(!create.isEmpty());
		click(_alice.window, centreOf(create));

		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_alice).isEmpty(), kWait);
		_room = meeting(_alice).value("room").toString();
		QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(_room).hasMatch());
		QTRY_VERIFY_WITH_TIMEOUT(inRoom(_room, kAlice), kWait);
		// Janus holds her name as her display, which every program in the room shows.
		QCOMPARE(_janus.participant(_room, kAlice).value("display").toString(), QStringLiteral("Alice"));
		// Nobody answered yet: the window says the caller waits.
		QCOMPARE(meeting(_alice).value("title").toString(), lang(lng_voip_status_conference_calling));
		const auto call = controls("voip_call", kAlice, kBob);
		QCOMPARE(call.size(), 1);
		const auto body = QJsonDocument::fromJson(call.at(0).toObject().value("body").toString().toUtf8()).object();
		QCOMPARE(body.value("callId").toString(), _room);
		QCOMPARE(body.value("caller").toString(), QString(kAlice));
		QVERIFY(body.value("conference").toBool());
		QCOMPARE(invites().size(), 1);
		const auto invite = invites().at(0).toObject();
		QCOMPARE(invite.value("callId").toString(), _room);
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kBob }));
		QCOMPARE(invite.value("memberlist").toArray(), QJsonArray({ kAlice, kBob }));
		QVERIFY(placeMeeting(_alice, QPoint(0, 0)));
		screenshot("meeting-02-started.png");
	}

	// Bob's window shows the invitation; his Accept joins the room and opens his meeting window.
	void bobAccepts() {
		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_bob), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		activate(_bob, _bob.window);
		screenshot("meeting-03-invitation.png");
		click(_bob.window, centreOf(buttonOf(probe(_bob), lang(lng_voip_btn_accept))));
		QTRY_VERIFY_WITH_TIMEOUT(inRoom(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_bob).isEmpty(), kWait);
		QCOMPARE(meeting(_bob).value("room").toString(), _room);
		QVERIFY(placeMeeting(_bob, QPoint(640, 0)));
		// Answered: the caller's title says the meeting is on.
		QTRY_COMPARE_WITH_TIMEOUT(meeting(_alice).value("title").toString(), lang(lng_voip_video_conf_in_call_title), kWait);
	}

	// Each window shows both cameras, each tile in its owner's colour: the own camera and the
	// other member's, received through the room server.
	void bothWindowsShowTheMeeting() {
		QVERIFY(ownerColor(kAlice) != ownerColor(kBob));
		QVERIFY(waitColors(_alice, { kAlice, kBob }, "meeting-04-alice-colours.png", 2 * kWait));
		QVERIFY(waitColors(_bob, { kAlice, kBob }, "meeting-04-bob-colours.png", 2 * kWait));
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kBob).value("joined").toBool(), kWait);
		QVERIFY(member(_alice, kBob).value("camera").toBool());
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kBob).value("microphone").toBool(), kWait);
		QVERIFY(member(_bob, kAlice).value("joined").toBool());
		screenshot("meeting-04-both-windows.png");
	}

	// Somebody who is not the caller: Bob's rows have no controls (a click there sends nothing),
	// and requests passed on in Carol's name change nothing, whether they name Alice as the caller
	// (the session refuses them) or Carol herself (the meeting window does).
	void controlsFromSomeoneElseChangeNothing() {
		const auto row = member(_bob, kAlice);
		QVERIFY(row.value("cameraControl").toObject().isEmpty());
		QVERIFY(row.value("membershipControl").toObject().isEmpty());
		const auto rect = row.value("row").toObject();
		clickScreen(centreOf(rect));
		clickScreen(QPoint(rect.value("x").toInt() + 30, rect.value("y").toInt() + rect.value("h").toInt() - 8));
		QTest::qWait(1000);
		QCOMPARE(voipControlsFrom(kBob), 0);
		QVERIFY(box(_bob).isEmpty());

		const auto call = controls("voip_call", kAlice, kBob).at(0).toObject();
		for (const auto &kind : { "voip_video_control", "voip_audio_control", "voip_kick" }) {
			for (const auto caller : { kAlice, kCarol }) {
				QVERIFY2(forge(call, kind, kCarol, caller), kind);
			}
		}
		QTest::qWait(1500);
		QVERIFY(showsOwnColors(_alice, { kAlice, kBob }));
		QVERIFY(microphoneOpen(_room, kBob));
		QVERIFY(inRoom(_room, kBob));
		QVERIFY(!meeting(_bob).isEmpty());
		QVERIFY(box(_bob).isEmpty());
		QVERIFY(member(_alice, kBob).value("camera").toBool());
	}

	// The caller closes Bob's camera and microphone (obeyed at once) and asks to open the camera
	// again, which Bob confirms in his window.
	void callerControlsBob() {
		const auto videoSent = controls("voip_video_control", kAlice, kBob).size();
		QVERIFY(clickControl(_alice, kBob, "cameraControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_video_control", kAlice, kBob).size(), videoSent + 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("camera").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_alice).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_bob).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);

		QVERIFY(clickControl(_alice, kBob, "microphoneControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_audio_control", kAlice, kBob).size(), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!microphoneOpen(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("microphone").toBool(), kWait);
		screenshot("meeting-05-bob-closed.png");

		// Opening waits for Bob's yes.
		QVERIFY(clickControl(_alice, kBob, "cameraControl"));
		QTRY_VERIFY_WITH_TIMEOUT(!box(_bob).isEmpty(), kWait);
		QCOMPARE(box(_bob).value("kind").toString(), QStringLiteral("inform"));
		QVERIFY(meeting(_bob).value("masked").toBool());
		screenshot("meeting-06-bob-asked.png");
		QVERIFY(answerBox(_bob, "confirm"));
		// The camera's connection is made anew, and the others' subscriptions of it.
		QVERIFY(waitColors(_alice, { kAlice, kBob }, "meeting-06-alice-colours.png", 3 * kWait));
		QVERIFY(waitColors(_bob, { kAlice, kBob }, "meeting-06-bob-colours.png", 3 * kWait));
		QVERIFY(!microphoneOpen(_room, kBob)); // the microphone stays closed
		// Each new connection of Bob's waited for Janus to let the one before go: sent while that
		// one was still going, it was taken for a change of it and hung up with it (on a loaded
		// machine before the engine could tell, and Bob's camera was not seen again).
		QVERIFY2(!_bob.process.output().contains("the own connection hung up"), _bob.process.output().right(3000).constData());
	}

	// The caller adds Carol from the group: she gets the invitation with every member listed, the
	// server is asked to push it to her, and her row waits in the list; her invite button sends
	// both again.
	void callerAddsAndInvitesAgain() {
		const auto add = meeting(_alice).value("self").toObject().value("addMember").toObject();
		QVERIFY(!add.isEmpty());
		clickScreen(centreOf(add));
		QJsonObject list;
		QVERIFY(AppTest::waitFor([&] {
			list = box(_alice);
			return list.value("kind").toString() == "list";
		}, kWait));
		const auto carol = findBy(list.value("rows").toArray(), "peer", kCarol);
		QVERIFY2(!carol.isEmpty(), QJsonDocument(list).toJson().constData());
		const auto picked = list.value("picked").toInt();
		clickScreen(centreOf(carol));
		QTRY_COMPARE_WITH_TIMEOUT(box(_alice).value("picked").toInt(), picked + 1, kWait);
		screenshot("meeting-07-add-member.png");
		QVERIFY(answerBox(_alice, "confirm"));

		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kCarol).size(), 1, kWait);
		const auto body = QJsonDocument::fromJson(controls("voip_call", kAlice, kCarol).at(0).toObject()
			.value("body").toString().toUtf8()).object();
		QCOMPARE(body.value("callId").toString(), _room);
		// The caller first, as in the first invitation (an invitee's box marks the first as the caller).
		QCOMPARE(calleesOf(body), QStringList({ kAlice, kBob, kCarol }));
		QTRY_COMPARE_WITH_TIMEOUT(invites().size(), 2, kWait);
		auto invite = invites().at(1).toObject();
		QCOMPARE(invite.value("callId").toString(), _room);
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kCarol }));
		QCOMPARE(invite.value("memberlist").toArray().size(), 3);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kCarol).isEmpty(), kWait);
		QVERIFY(!member(_alice, kCarol).value("joined").toBool());

		QVERIFY(clickControl(_alice, kCarol, "membershipControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kCarol).size(), 2, kWait);
		QCOMPARE(calleesOf(QJsonDocument::fromJson(controls("voip_call", kAlice, kCarol).at(1).toObject()
			.value("body").toString().toUtf8()).object()), QStringList({ kAlice, kBob, kCarol }));
		QTRY_COMPARE_WITH_TIMEOUT(invites().size(), 3, kWait);
		invite = invites().at(2).toObject();
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kCarol }));
		QCOMPARE(controls("voip_call", kAlice, kBob).size(), 1); // Bob is not called again
		screenshot("meeting-08-carol-invited.png");
	}

	// Carol's window shows the invitation, naming Alice as the one who called; she accepts. Each of
	// the three windows shows the three cameras, and each speaker holds the tones of the others whose
	// microphone is open, never its own.
	void carolComesIn() {
		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_carol), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		const auto members = probe(_carol).value("callBox").toObject().value("members").toString();
		QCOMPARE(members.count(lang(lng_voip_caller)), 1);
		QVERIFY2(members.section(lang(lng_voip_caller), 0, 0).endsWith("Alice"), qPrintable(members));
		activate(_carol, _carol.window);
		screenshot("meeting-08b-carol-invitation.png");
		click(_carol.window, centreOf(buttonOf(probe(_carol), lang(lng_voip_btn_accept))));
		QTRY_VERIFY_WITH_TIMEOUT(inRoom(_room, kCarol), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_carol).isEmpty(), kWait);
		QVERIFY(placeMeeting(_carol, QPoint(320, 424)));
		qInfo("carol in the room");
		const QStringList everybody{ kAlice, kBob, kCarol };
		for (const auto client : { &_alice, &_bob, &_carol }) {
			QVERIFY2(waitColors(*client, everybody, "meeting-08c-three-missing.png", 3 * kWait), qPrintable(client->name));
		}
		screenshot("meeting-08c-three.png");

		// Bob's microphone is closed (by the caller): he is not heard, and hears both others.
		qInfo("three windows show the three");
		QString faults;
		QVERIFY2(AppTest::waitFor([&] {
			faults = hears({ &_alice, &_bob, &_carol }, { { "alice", { kCarol } }, { "bob", { kAlice, kCarol } },
				{ "carol", { kAlice } } });
			return faults.isEmpty();
		}, kWait), qPrintable(faults));

		// Bob opens it again himself: everybody hears the other two.
		const auto open = meeting(_bob).value("self").toObject().value("audioOpen").toObject();
		QVERIFY(!open.isEmpty());
		activate(_bob, meeting(_bob).value("xid").toString());
		clickScreen(centreOf(open));
		QTRY_VERIFY_WITH_TIMEOUT(microphoneOpen(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kBob).value("microphone").toBool(), kWait);
		QVERIFY2(AppTest::waitFor([&] {
			faults = hears({ &_alice, &_bob, &_carol }, { { "alice", { kBob, kCarol } }, { "bob", { kAlice, kCarol } },
				{ "carol", { kAlice, kBob } } });
			return faults.isEmpty();
		}, kWait), qPrintable(faults));

		// Carol closes hers: within a second her tone is gone at the others, and their lists show it.
		const auto close = meeting(_carol).value("self").toObject().value("audioClose").toObject();
		QVERIFY(!close.isEmpty());
		activate(_carol, meeting(_carol).value("xid").toString());
		clickScreen(centreOf(close));
		QTest::qWait(400);
		// One short window: on a loaded machine a tone that stays may fall into a gap of it, so the
		// two who still talk are then listened for as long as it takes.
		faults = hears({ &_alice, &_bob }, { { "alice", { kBob } }, { "bob", { kAlice } } }, 600, true);
		QVERIFY2(faults.isEmpty(), qPrintable(faults));
		QVERIFY2(AppTest::waitFor([&] {
			faults = hears({ &_alice, &_bob }, { { "alice", { kBob } }, { "bob", { kAlice } } });
			return faults.isEmpty();
		}, kWait), qPrintable(faults));
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kCarol).value("microphone").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_bob, kCarol).value("microphone").toBool(), kWait);

		// Carol leaves: her tile goes from the other windows.
		const auto quit = meeting(_carol).value("self").toObject().value("quit").toObject();
		clickScreen(centreOf(quit));
		QVERIFY(answerBox(_carol, "confirm") || meeting(_carol).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_carol).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kCarol), kWait);
		for (const auto client : { &_alice, &_bob }) {
			QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(*client).value("tiles").toArray(), "owner", kCarol).isEmpty(), kWait);
		}
	}

	// The caller removes Bob after confirming: his window closes and he leaves the room; then
	// Alice leaves herself.
	void callerRemovesBobAndLeaves() {
		QVERIFY(clickControl(_alice, kBob, "membershipControl"));
		QVERIFY(answerBox(_alice, "confirm"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_kick", kAlice, kBob).size(), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("joined").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_alice).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);
		screenshot("meeting-09-bob-removed.png");

		const auto quit = meeting(_alice).value("self").toObject().value("quit").toObject();
		QVERIFY(!quit.isEmpty());
		clickScreen(centreOf(quit));
		QTRY_VERIFY_WITH_TIMEOUT(!box(_alice).isEmpty(), kWait);
		clickScreen(centreOf(box(_alice).value("confirm").toObject()));
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_alice).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kAlice), kWait);
		screenshot("meeting-10-ended.png");
	}

	// A one-to-one chat's video button calls the contact at once: no member choice, a call that
	// is not a conference, taken in Bob's window; Alice leaves by the quit button, and Bob's
	// meeting ends with it.
	void oneToOneCall() {
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
			{ "body", "Call me when you are free" } }).value("id").toString().isEmpty());
		activate(_alice, _alice.window);
		// The narrow window shows the group's chat in place of the list: Escape in the composer
		// goes back to the list.
		click(_alice.window, centreOf(probe(_alice).value("composerRect").toObject()));
		key("Escape");
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(probe(_alice).value("rows").toArray(), "peer", kBob);
			return !row.isEmpty();
		}, kWait));
		click(_alice.window, centreOf(row));
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("open").toString(), QString(kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));

		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_alice).isEmpty(), kWait);
		QVERIFY(probe(_alice).value("contacts").toArray().isEmpty());
		const auto room = meeting(_alice).value("room").toString();
		QVERIFY(!room.isEmpty() && room != _room);
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kBob).size(), 2, kWait);
		const auto body = QJsonDocument::fromJson(controls("voip_call", kAlice, kBob).at(1).toObject()
			.value("body").toString().toUtf8()).object();
		QCOMPARE(body.value("callId").toString(), room);
		QVERIFY(!body.value("conference").toBool());
		QVERIFY(placeMeeting(_alice, QPoint(0, 0)));

		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_bob), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		activate(_bob, _bob.window);
		click(_bob.window, centreOf(buttonOf(probe(_bob), lang(lng_voip_btn_accept))));
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_bob).isEmpty(), kWait);
		QCOMPARE(meeting(_bob).value("room").toString(), room);
		QVERIFY(placeMeeting(_bob, QPoint(640, 0)));
		// The second meeting of the road: on two busy cores the room's streams took past one wait.
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_alice, { kAlice, kBob }), 2 * kWait);
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_bob, { kAlice, kBob }), 2 * kWait);
		// Not a conference: no subscribe and no add-member buttons.
		QVERIFY(!meeting(_alice).value("self").toObject().contains("addMember"));
		QVERIFY(!meeting(_alice).value("self").toObject().contains("subscribe"));
		screenshot("meeting-11-one-to-one.png");

		// The caller hangs up: the callee is not left alone in the meeting, his window goes too.
		clickScreen(centreOf(meeting(_alice).value("self").toObject().value("quit").toObject()));
		QVERIFY(answerBox(_alice, "confirm") || meeting(_alice).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_alice).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		screenshot("meeting-12-caller-hung-up.png");
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(room, kAlice), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(room, kBob), kWait);
	}

	// With the meeting server gone, a call cannot be held, and the call box says why.
	void unreachableServerIsTold() {
		_janus.stop();
		activate(_alice, _alice.window);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("callBox").toObject().value("status").toString(),
			lang(lng_voip_status_meeting_unreachable), kWait);
		screenshot("meeting-13-unreachable.png");
		QVERIFY(meeting(_alice).isEmpty());
	}
};

PEXI_MEETING_TEST_MAIN(MeetingRoadTest, QApplication)
#include "tst_meetingroad.moc"
