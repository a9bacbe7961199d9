// SIP calls as two users make them (callroad.h: the clients, the call service, the probe's view).
//
// One table of calls, each placed and ended with X input on the screens: Alice calls Carol (not
// signed in) and meets the far end; Alice calls Bob, who accepts her invitation; either side hangs
// up; Bob declines; Alice cancels while the call rings; Bob calls Alice while she is in a call.
// Each side's tone is checked at the other's speaker and in the media unit's or far end's
// recording; the far end's picture in Alice's video window, which opens over her main window.
#include "callroad.h"

using namespace CallRoad;

class CallRoadTest : public Road {
	Q_OBJECT

public:
	CallRoadTest() : Road(QStringLiteral("callroad")) {
	}

private slots:
	void initTestCase() {
		setUpRoad();
	}
	void cleanupTestCase() {
		tearDownRoad();
	}
	void init() {
		failWhenLost();
	}
	void cleanup() {
		cleanUpFailedRow();
	}
	void signIn() {
		signInBoth();
	}

	// callee: whom Alice calls (Carol is not signed in: Alice meets the far end). farEnd: whether
	// the far end answers by itself or rings. bob: what Bob does with the invitation. second: Bob
	// calls Alice while her call is open. ends: who ends the call ("cancel": Alice, while it rings).
	void calls_data() {
		QTest::addColumn<QString>("callee");
		QTest::addColumn<bool>("farEndAnswers");
		QTest::addColumn<QString>("bob");
		QTest::addColumn<bool>("second");
		QTest::addColumn<QString>("ends");
		QTest::newRow("Alice meets the far end and hangs up") << kCarol << true << "" << false << "alice";
		QTest::newRow("the far end hangs up") << kCarol << true << "" << false << "farend";
		QTest::newRow("Bob accepts, Alice hangs up") << kBob << true << "accept" << false << "alice";
		QTest::newRow("Bob accepts and hangs up") << kBob << true << "accept" << false << "bob";
		QTest::newRow("Bob declines") << kBob << true << "decline" << false << "alice";
		QTest::newRow("Alice cancels while it rings") << kBob << false << "" << false << "cancel";
		QTest::newRow("the far end refuses while Bob's window rings") << kBob << false << "" << false << "refuse";
		QTest::newRow("a second call while one is open") << kCarol << true << "" << true << "alice";
	}
	void calls() {
		QFETCH(QString, callee);
		QFETCH(bool, farEndAnswers);
		QFETCH(QString, bob);
		QFETCH(bool, second);
		QFETCH(QString, ends);
		const auto tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
		QVERIFY(_farEnd.command("answermode", farEndAnswers ? "auto" : "manual"));
		_farEnd.events.clear();
		QTest::qWait(200);

		// Alice's video button: her box calls, the invitation goes to the callee naming her by her
		// SIP account's address, and her client dials the call id at the MCU.
		const auto before = invitations(kAlice, callee).size();
		QVERIFY(placeCall(_alice, callee));
		QTRY_COMPARE_WITH_TIMEOUT(invitations(kAlice, callee).size(), before + 1, kWait);
		const auto invitation = invitations(kAlice, callee).last().toObject();
		const auto callId = invitation.value("callId").toString();
		QVERIFY(callId.startsWith(QString(kAlice) + '_'));
		QVERIFY2(invitation.value("caller").toString().contains("<sip:1001@"), qPrintable(invitation.value("caller").toString()));
		QCOMPARE(callBox(_alice).value("callId").toString(), callId);
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 calls").arg(callId)), kWait);

		if (!farEndAnswers) {
			// The far end rings: so does Alice's call, with Cancel.
			QVERIFY(_farEnd.waitForEvent("CALL_INCOMING", kWait));
			QTest::qWait(500);
			QCOMPARE(boxState(_alice), 0);
			QCOMPARE(callBox(_alice).value("status").toString(), lang(lng_voip_status_calling));
		} else {
			// Alice is in the room with the far end: its picture in her video window, which opens
			// over her main window, and each hears the other.
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_alice), 4, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(!videoWindow(_alice).isEmpty(), kWait);
			const auto main = rectOf(probe(_alice).value("frame").toObject());
			const auto video = rectOf(videoWindow(_alice).value("frame").toObject());
			QVERIFY2((video.center() - main.center()).manhattanLength() < 60, qPrintable(QString(
				"video window at %1,%2 %3x%4, main window at %5,%6 %7x%8").arg(video.x()).arg(video.y()).arg(video.width())
				.arg(video.height()).arg(main.x()).arg(main.y()).arg(main.width()).arg(main.height())));
			QVERIFY2(_aliceSpeaker.hears(kFarTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kFarTone)));
			QString told;
			QTRY_VERIFY2_WITH_TIMEOUT(recordingHears(farEndRecording(), kAliceTone, kFarTone, &told), qPrintable(told),
				kWait);
			QVERIFY(showsPicture(_alice, 8));
			if (callee == kCarol && !second && ends == "alice") {
				screenshot(_name + "-" + tag + ".png");
			}
		}

		if (callee == kBob) {
			// Bob's window rings with the invitation: the fault was that it never did.
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 0, kWait);
			QCOMPARE(callBox(_bob).value("callId").toString(), callId);
			QVERIFY(!button(_bob, lang(lng_voip_btn_accept)).isEmpty());
			QVERIFY(probe(_bob).value("call").toObject().value("pending").toBool());
			if (bob.isEmpty()) {
				screenshot(_name + "-" + tag + ".png");
			}
		}
		if (bob == "accept") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_accept)));
			QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 and 1002 talk").arg(callId)), kWait);
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 4, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(!videoWindow(_bob).isEmpty(), kWait);
			QCOMPARE(boxState(_alice), 4);
			// Each hears the other through the media unit, which recorded both.
			QVERIFY2(_aliceSpeaker.hears(kBobTone, kFarTone, kWait), qPrintable(_aliceSpeaker.told(kBobTone)));
			QVERIFY2(_bobSpeaker.hears(kAliceTone, kFarTone, kWait), qPrintable(_bobSpeaker.told(kAliceTone)));
			qInfo("Alice hears %s; Bob hears %s", qPrintable(_aliceSpeaker.told(kBobTone)),
				qPrintable(_bobSpeaker.told(kAliceTone)));
			QString told;
			QVERIFY2(recordingHears(mediaRecording(callId, "1001"), kAliceTone, kBobTone, &told), qPrintable(told));
			QVERIFY2(recordingHears(mediaRecording(callId, "1002"), kBobTone, kAliceTone, &told), qPrintable(told));
			// And sees the other's camera (a still picture on a machine without one).
			QVERIFY(showsPicture(_alice, 3));
			QVERIFY(showsPicture(_bob, 3));
			screenshot(_name + "-" + tag + ".png");
		} else if (bob == "decline") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_reject)));
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
			// Nothing goes back to Alice: her call with the far end goes on.
			QTest::qWait(500);
			QCOMPARE(boxState(_alice), 4);
			QVERIFY2(_aliceSpeaker.hears(kFarTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kFarTone)));
		}

		if (second) {
			// Bob calls Alice while her call is open: her client lets the invitation go (busy), his
			// call meets the far end in a call already, which answers busy, and his box says so.
			const auto busyBefore = QString::fromUtf8(_alice.process.output()).count("recv incoming voip call but busy");
			QVERIFY(placeCall(_bob, kAlice));
			QTRY_COMPARE_WITH_TIMEOUT(invitations(kBob, kAlice).size(), 1, kWait);
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 11, kWait);
			QCOMPARE(callBox(_bob).value("status").toString(), lang(lng_voip_status_busy));
			screenshot(_name + "-" + tag + ".png");
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
			QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(_alice.process.output()).count("recv incoming voip call but busy"),
				busyBefore + 1, kWait);
			QCOMPARE(callBox(_alice).value("callId").toString(), callId);
			QCOMPARE(boxState(_alice), 4);
			QVERIFY2(_aliceSpeaker.hears(kFarTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kFarTone)));
		}

		if (ends == "alice") {
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_end)));
		} else if (ends == "bob") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_end)));
		} else if (ends == "farend") {
			_farEnd.command("hangup");
		} else if (ends == "cancel") {
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_cancel)));
			if (callee == kBob) {
				QVERIFY(calleeSeesCancelled(tag));
			}
			// Her box says Cancelled. and closes a second after the far end let the call go, which
			// may be before this looks on a loaded machine: what it went through is checked.
			QTRY_COMPARE_WITH_TIMEOUT(boxStates(_alice, callId), (QList<int>{ 0, 1 }), kWait);
			QVERIFY(_farEnd.waitForEvent("CALL_CLOSED", kWait));
		} else if (ends == "refuse") {
			// The far end turns the ringing call away: Alice's box says so, then closes.
			_farEnd.command("hangup");
			if (callee == kBob) {
				QVERIFY(calleeSeesCancelled(tag));
			}
			QTRY_VERIFY_WITH_TIMEOUT(boxStates(_alice, callId) == (QList<int>{ 0, 11 })
				|| boxStates(_alice, callId) == (QList<int>{ 0, 12 }), kWait);
		}
		QTRY_VERIFY_WITH_TIMEOUT(noCall(_alice), kWait);
		if (ends == "cancel" || ends == "refuse") {
			// And closed from there, with no other ending on the way.
			const auto states = boxStates(_alice, callId);
			const auto expected = (ends == "cancel") ? QList<int>{ 0, 1 }
				: QList<int>{ 0, states.value(1) == 12 ? 12 : 11 };
			QCOMPARE(states, expected);
		}
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: closed").arg(callId)), kWait);
		if (bob == "accept") {
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
		} else if (callee == kBob) {
			// Bob never answered: Alice's client withdraws the invitation, his box says the call
			// was cancelled and closes, and his window's counter loses the call's mark. The fault
			// was that only the MCU heard of the ending and his box rang on.
			QTRY_COMPARE_WITH_TIMEOUT(kicks(kAlice, kBob, callId), 1, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
		}
		QVERIFY(noCall(_bob));
	}

	// Bob accepts just as Alice cancels: her call has left the MCU's room when his comes in, and
	// her withdrawal reaches him only after he accepted (the server holds it that long). His call
	// is hung up by his client, his box says the call was cancelled and closes; hers too. The
	// fault was that his call rang on at the far end alone, with no button to end it.
	void acceptedAsTheCallerCancels() {
		QVERIFY(_farEnd.command("answermode", "manual"));
		_farEnd.events.clear();
		QTest::qWait(200);
		_server.control({ { "action", "hold" }, { "kind", "voip_kick" } });
		const auto release = qScopeGuard([&] {
			_server.control({ { "action", "hold" }, { "kind", "voip_kick" }, { "on", false } });
		});
		const auto before = invitations(kAlice, kBob).size();
		QVERIFY(placeCall(_alice, kBob));
		QTRY_COMPARE_WITH_TIMEOUT(invitations(kAlice, kBob).size(), before + 1, kWait);
		const auto callId = invitations(kAlice, kBob).last().toObject().value("callId").toString();
		QVERIFY(_farEnd.waitForEvent("CALL_INCOMING", kWait));
		QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), 0, kWait);
		QCOMPARE(callBox(_bob).value("callId").toString(), callId);

		QVERIFY(clickButton(_alice, lang(lng_voip_btn_cancel)));
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 cancelled").arg(callId)), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: closed").arg(callId)), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(kicks(kAlice, kBob, callId), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(noCall(_alice), kWait);
		QCOMPARE(boxStates(_alice, callId), (QList<int>{ 0, 1 }));

		// Bob's box still rings: he accepts, and his call meets the far end in a room of its own.
		QCOMPARE(boxState(_bob), 0);
		_farEnd.events.clear();
		QVERIFY(clickButton(_bob, lang(lng_voip_btn_accept)));
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1002 calls").arg(callId)), kWait);
		QVERIFY(_farEnd.waitForEvent("CALL_INCOMING", kWait));
		QCOMPARE(boxState(_bob), 3);

		// Alice's withdrawal arrives.
		QCOMPARE(_server.control({ { "action", "hold" }, { "kind", "voip_kick" }, { "on", false } })
			.value("passed").toInt(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1002 cancelled").arg(callId)), kWait);
		QVERIFY(_farEnd.waitForEvent("CALL_CLOSED", kWait));
		QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
		QCOMPARE(boxStates(_bob, callId), (QList<int>{ 0, 3, 1 }));
		QVERIFY(!probe(_bob).value("call").toObject().value("pending").toBool());
		QVERIFY(noCall(_alice));
	}

	// A SIP call that does not come from the MCU (here the far end dialling Alice's SIP address
	// itself) is declined, 603, and shows nothing: answering it would give any caller the camera
	// and the microphone.
	void directCallsAreDeclined() {
		const auto invitations = this->invitations(kAlice, kBob);
		QVERIFY(!invitations.isEmpty());
		const auto caller = invitations.last().toObject().value("caller").toString();
		const auto address = caller.mid(caller.indexOf('<') + 1).section('>', 0, 0);
		QVERIFY2(address.startsWith("sip:1001@127.0.0.1:"), qPrintable(address));
		_farEnd.events.clear();
		_farEnd.details.clear();
		QVERIFY(_farEnd.command("answermode", "auto"));
		_farEnd.command("dial", address + ";transport=tcp");
		QVERIFY(_farEnd.waitForEvent("CALL_CLOSED", kWait));
		QVERIFY2(_farEnd.details.filter("CALL_CLOSED").join(' ').contains("603"), qPrintable(_farEnd.details.join('\n')));
		QTest::qWait(300);
		QVERIFY(noCall(_alice));
		QVERIFY(_alice.process.output().contains("declined an incoming call from"));
	}
};

QTEST_MAIN(CallRoadTest)
#include "tst_callroad.moc"
