// How SIP calls end, as two users meet it (callroad.h: the clients, the call service, the probe's
// view): one table of (how the call ends × which side), each call placed, taken and ended with X
// input on the screens. After every ending neither client says it is in a call (the title bar's
// "Video calling"), neither is busy, no video window is left, and the next invitation rings. The
// faults were a box lost to a click on the main window, with the busy mark left behind, so that
// the next invitation never rang; a failed call whose last picture stayed on the screen; and
// "Video calling" while a call only rang.
#include "callroad.h"

using namespace CallRoad;

namespace {

// How each side's box said the call ended (its last state before it closed).
constexpr int kRinging = 0;
constexpr int kCancelled = 1;
constexpr int kEnded = 5;
constexpr int kFailed = 6;
constexpr int kInCall = 4;
constexpr int kBusy = 11;
constexpr int kRejected = 12;

} // namespace

class CallEndingsTest : public Road {
	Q_OBJECT

public:
	CallEndingsTest() : Road(QStringLiteral("callendings")) {
	}

private:
	// The title bar's way back to the call, in the client's language.
	QJsonObject inCallButton(const Client &client) {
		return button(client, lang(lng_menu_inform_video_conference));
	}
	// Neither a call nor any mark of one is left on the client.
	bool clean(const Client &client, QString *told) {
		const auto state = probe(client);
		const auto call = state.value("call").toObject();
		*told = client.name + ": " + QJsonDocument(call).toJson(QJsonDocument::Compact);
		return !state.isEmpty() && noCall(client) && !call.value("busy").toBool(true)
			&& !call.value("connected").toBool(true) && buttonIn(state, lang(lng_menu_inform_video_conference)).isEmpty();
	}
	int lastState(const Client &client, const QString &callId) {
		const auto states = boxStates(client, callId);
		return states.isEmpty() ? -1 : states.last();
	}
	QString statesText(const Client &client, const QString &callId) {
		QStringList result;
		for (const auto state : boxStates(client, callId)) {
			result.append(QString::number(state));
		}
		return client.name + ": " + result.join(',');
	}

	// Alice calls Bob: his box rings, and says nothing of a call under way; her call meets the far
	// end (talking) or rings there. The call id.
	QString aliceCallsBob(bool farEndAnswers) {
		if (!_farEnd.command("answermode", farEndAnswers ? "auto" : "manual")) {
			return QString();
		}
		_farEnd.events.clear();
		QTest::qWait(200);
		const auto before = invitations(kAlice, kBob).size();
		if (!placeCall(_alice, kBob)) {
			return QString();
		}
		if (!AppTest::waitFor([&] { return invitations(kAlice, kBob).size() == before + 1; }, kWait)) {
			return QString();
		}
		const auto callId = invitations(kAlice, kBob).last().toObject().value("callId").toString();
		if (!AppTest::waitFor([&] { return boxState(_bob) == kRinging; }, kWait)) {
			return QString();
		}
		// Ringing is not a call: no "Video calling" while the box asks.
		const auto bob = probe(_bob);
		if (!buttonIn(bob, lang(lng_menu_inform_video_conference)).isEmpty() || bob.value("call").toObject().value("connected").toBool()) {
			qWarning("Bob's title bar says he is in a call while it rings");
			return QString();
		}
		if (farEndAnswers) {
			if (!AppTest::waitFor([&] { return boxState(_alice) == kInCall; }, kWait)) {
				return QString();
			}
		} else if (!_farEnd.waitForEvent("CALL_INCOMING", kWait)) {
			return QString();
		}
		return callId;
	}

	// The invitation after an ending rings on the other side: Bob calls Alice (the far end rings
	// so that his call can be cancelled), her box offers Accept, and Bob cancels.
	bool nextInvitationRings() {
		if (!_farEnd.command("answermode", "manual")) {
			return false;
		}
		const auto before = invitations(kBob, kAlice).size();
		if (!placeCall(_bob, kAlice)
			|| !AppTest::waitFor([&] { return invitations(kBob, kAlice).size() == before + 1; }, kWait)) {
			return false;
		}
		const auto callId = invitations(kBob, kAlice).last().toObject().value("callId").toString();
		if (!AppTest::waitFor([&] { return boxState(_alice) == kRinging && !button(_alice, lang(lng_voip_btn_accept)).isEmpty(); },
				kWait)) {
			qWarning("Alice's box does not ring: %s", qPrintable(statesText(_alice, callId)));
			return false;
		}
		// Bob's box may already tell that his call failed (no call service): then it closes itself.
		if (!button(_bob, lang(lng_voip_btn_cancel)).isEmpty()) {
			clickButton(_bob, lang(lng_voip_btn_cancel));
		}
		return AppTest::waitFor([&] { return noCall(_alice) && noCall(_bob); }, kWait);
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

	// talking: Bob took the call (else it rings at Bob's and at the far end). how: "end" (the End
	// button), "window" (the video window closed), "reject" (Bob's Reject), "cancel" (Alice's
	// Cancel), "refuse" (the far end turns Alice's ringing call away), "fail N" (the call service
	// ends the ringing call with status N), "lose" (the call service goes away while they talk).
	// side: whose action it is. alice, bob: how each side's box may say the call ended (its last
	// state).
	void endings_data() {
		QTest::addColumn<bool>("talking");
		QTest::addColumn<QString>("how");
		QTest::addColumn<QString>("side");
		QTest::addColumn<QList<int>>("alice");
		QTest::addColumn<QList<int>>("bob");
		using States = QList<int>;
		QTest::newRow("Alice hangs up") << true << "end" << "alice" << States{ kEnded } << States{ kEnded };
		QTest::newRow("Bob hangs up") << true << "end" << "bob" << States{ kEnded } << States{ kEnded };
		QTest::newRow("Alice closes her video window") << true << "window" << "alice" << States{ kEnded } << States{ kEnded };
		QTest::newRow("Bob closes his video window") << true << "window" << "bob" << States{ kEnded } << States{ kEnded };
		QTest::newRow("Bob rejects") << false << "reject" << "bob" << States{ kEnded } << States{ kRinging };
		QTest::newRow("Alice cancels") << false << "cancel" << "alice" << States{ kCancelled } << States{ kCancelled };
		QTest::newRow("the far end refuses") << false << "refuse" << "farend" << States{ kBusy, kRejected }
			<< States{ kCancelled };
		QTest::newRow("the call fails with 404") << false << "fail 404" << "service" << States{ kFailed }
			<< States{ kCancelled };
		QTest::newRow("the call fails with 500") << false << "fail 500" << "service" << States{ kFailed }
			<< States{ kCancelled };
		QTest::newRow("the call fails with 503") << false << "fail 503" << "service" << States{ kFailed }
			<< States{ kCancelled };
		// Last: the call service does not come back. Each side finds out itself, or hears first
		// from the other that the call is over.
		QTest::newRow("the call service is lost") << true << "lose" << "service" << States{ kFailed, kEnded }
			<< States{ kFailed, kEnded };
	}
	void endings() {
		QFETCH(bool, talking);
		QFETCH(QString, how);
		QFETCH(QString, side);
		QFETCH(QList<int>, alice);
		QFETCH(QList<int>, bob);
		const auto tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove('\'');
		const auto first = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("Alice hangs up");

		// Alice meets the far end while Bob's box rings, unless her call is to end while it rings.
		const auto callId = aliceCallsBob(talking || how == "reject");
		QVERIFY(!callId.isEmpty());
		if (talking) {
			// Bob takes the call as soon as his box offers it.
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_accept)));
			QTRY_VERIFY_WITH_TIMEOUT(mediaSays(QString("room %1: 1001 and 1002 talk").arg(callId)), kWait);
			QTRY_COMPARE_WITH_TIMEOUT(boxState(_bob), kInCall, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(!videoWindow(_bob).isEmpty(), kWait);
			QTRY_VERIFY_WITH_TIMEOUT(!inCallButton(_alice).isEmpty() && !inCallButton(_bob).isEmpty(), kWait);
		}
		if (first) {
			// The box cannot be lost: a click on the main window beside it leaves it, and once
			// hidden, the title bar's "Video calling" brings it back.
			const auto frame = rectOf(probe(_alice).value("frame").toObject());
			activate(_alice);
			click(_alice.window, QPoint(12, frame.height() - 40));
			QTest::qWait(500);
			QCOMPARE(boxState(_alice), kInCall);
			QVERIFY(callBox(_alice).value("visible").toBool());
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_hide_box)));
			QTRY_VERIFY_WITH_TIMEOUT(!callBox(_alice).value("visible").toBool(true), kWait);
			QCOMPARE(boxState(_alice), kInCall);
			const auto back = inCallButton(_alice);
			QVERIFY(!back.isEmpty());
			activate(_alice);
			click(_alice.window, centreOf(back));
			QTRY_VERIFY_WITH_TIMEOUT(callBox(_alice).value("visible").toBool(), kWait);
			QVERIFY(!button(_alice, lang(lng_voip_btn_end)).isEmpty());
			screenshot(_name + "-" + tag + "-box-back.png");

			// Held a while, each still hears the other at the pitch that was sent: microphones on a
			// clock of their own drifted within some ten seconds (440 Hz heard at 457-475 Hz, with
			// the jitter buffer dropping sound to keep up).
			QTest::qWait(TestSupport::scaledMs(12000));
			QList<double> bobHears, aliceHears;
			for (auto i = 0; i != 5; ++i) {
				QVERIFY2(_bobSpeaker.hears(kAliceTone, kBobTone, kWait), qPrintable(_bobSpeaker.told(kAliceTone)));
				bobHears.append(_bobSpeaker.pitch(kAliceTone));
				QVERIFY2(_aliceSpeaker.hears(kBobTone, kAliceTone, kWait), qPrintable(_aliceSpeaker.told(kBobTone)));
				aliceHears.append(_aliceSpeaker.pitch(kBobTone));
			}
			// The nearest of five seconds, within 2 %: a drifting clock shifts every second (by 4 to
			// 8 %), while a loaded machine shifts some seconds by a few per cent (a suite beside a
			// build and the emulated tests heard 660 Hz as 676-679 Hz in three of five).
			const auto nearest = [](const QList<double> &list, double sent) {
				auto best = list.front();
				for (const auto value : list) {
					if (std::abs(value - sent) < std::abs(best - sent)) {
						best = value;
					}
				}
				return best;
			};
			const auto list = [](const QList<double> &values) {
				QStringList result;
				for (const auto value : values) {
					result.append(QString::number(value));
				}
				return result.join(", ");
			};
			const auto told = QString("Bob hears Alice's %1 Hz at %2, Alice hears Bob's %3 Hz at %4").arg(kAliceTone)
				.arg(list(bobHears)).arg(kBobTone).arg(list(aliceHears));
			qInfo("%s", qPrintable(told));
			QVERIFY2(std::abs(nearest(bobHears, kAliceTone) - kAliceTone) <= 0.02 * kAliceTone, qPrintable(told));
			QVERIFY2(std::abs(nearest(aliceHears, kBobTone) - kBobTone) <= 0.02 * kBobTone, qPrintable(told));
		}

		auto &actor = (side == "bob") ? _bob : _alice;
		if (how == "end") {
			QVERIFY(clickButton(actor, lang(lng_voip_btn_end)));
		} else if (how == "window") {
			const auto xid = videoWindow(actor).value("xid").toString();
			QVERIFY(!xid.isEmpty());
			xdo({ "windowactivate", "--sync", xid });
			key("alt+F4");
			// One run in many kept the window after the key, the window active and focused; the
			// client takes every close it is asked for (no window of it is modal), so the key did not
			// reach it as a close. As a user would, the key is pressed once more, and that is told.
			const auto active = QString::fromLatin1(xdo({ "getactivewindow" })).trimmed();
			const auto focused = QString::fromLatin1(xdo({ "getwindowfocus", "-f" })).trimmed();
			const auto closed = [&] { return videoWindow(actor).isEmpty(); };
			if (!AppTest::waitFor(closed, TestSupport::scaledMs(5000))) {
				qWarning("the video window %s stayed 5 s after alt+F4 (active %s, focus %s): pressed again",
					qPrintable(xid), qPrintable(active), qPrintable(focused));
				xdo({ "windowactivate", "--sync", xid });
				key("alt+F4");
			}
			if (!AppTest::waitFor(closed, kWait)) {
				const auto activeNow = QString::fromLatin1(xdo({ "getactivewindow" })).trimmed();
				const auto props = QString::fromLatin1(run("xprop", { "-id", xid, "WM_PROTOCOLS", "_NET_WM_STATE", "WM_STATE" }));
				QFAIL(qPrintable(QString("the video window %1 stayed after alt+F4; active %2 (now %3), focus %4; %5")
					.arg(xid, active, activeNow, focused, props.simplified())));
			}
		} else if (how == "reject") {
			QVERIFY(clickButton(_bob, lang(lng_voip_btn_reject)));
			QTRY_VERIFY_WITH_TIMEOUT(noCall(_bob), kWait);
			// Alice's call goes on with the far end until she ends it.
			QTest::qWait(300);
			QCOMPARE(boxState(_alice), kInCall);
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_end)));
		} else if (how == "cancel") {
			QVERIFY(clickButton(_alice, lang(lng_voip_btn_cancel)));
		} else if (how == "refuse") {
			_farEnd.command("hangup");
		} else if (how.startsWith("fail ")) {
			QVERIFY(serviceDoes(how));
		} else if (how == "lose") {
			QVERIFY(serviceDoes(how));
		}

		// Each box said how the call ended, and the failed ones why; then went. While a box tells
		// that the call failed, its last picture is gone already.
		const auto endingWait = (how == "lose") ? TestSupport::scaledMs(40000) : kWait;
		if (how == "lose") {
			auto pictureLeft = false;
			QVERIFY(AppTest::waitFor([&] {
				const auto call = probe(_alice).value("call").toObject();
				const auto state = call.value("box").toObject().value("state").toInt(-1);
				pictureLeft |= (state == kFailed && !call.value("video").toObject().isEmpty());
				return lastState(_alice, callId) == kFailed || lastState(_alice, callId) == kEnded;
			}, endingWait));
			QVERIFY(!pictureLeft);
		}
		QTRY_VERIFY2_WITH_TIMEOUT(alice.contains(lastState(_alice, callId)) && noCall(_alice),
			qPrintable(statesText(_alice, callId)), endingWait);
		QTRY_VERIFY2_WITH_TIMEOUT(bob.contains(lastState(_bob, callId)) && noCall(_bob), qPrintable(statesText(_bob, callId)),
			endingWait);

		// Nothing of the call is left on either side.
		QString told;
		for (const auto client : { &_alice, &_bob }) {
			QTRY_VERIFY2_WITH_TIMEOUT(clean(*client, &told), qPrintable(told), kWait);
		}
		// And the next invitation rings.
		if (how != "lose") {
			QVERIFY(nextInvitationRings());
		} else {
			// With no call service a call fails at once and says so; the other side's box rang and
			// heard it withdrawn. Both ways.
			for (const auto &[caller, callee] : { std::pair{ &_alice, &_bob }, std::pair{ &_bob, &_alice } }) {
				const auto from = (caller == &_alice) ? kAlice : kBob;
				const auto to = (caller == &_alice) ? kBob : kAlice;
				const auto before = invitations(from, to).size();
				// Told with a failure, beside the times of the client's log lines.
				const auto placed = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
				QVERIFY(placeCall(*caller, to));
				QTRY_COMPARE_WITH_TIMEOUT(invitations(from, to).size(), before + 1, kWait);
				const auto next = invitations(from, to).last().toObject().value("callId").toString();
				QTRY_VERIFY2_WITH_TIMEOUT(boxStates(*callee, next).contains(kRinging), qPrintable(statesText(*callee, next)),
					kWait);
				QTRY_VERIFY2_WITH_TIMEOUT(boxStates(*caller, next).contains(kFailed),
					qPrintable(statesText(*caller, next) + QStringLiteral(", placed at ") + placed), kWait);
				QTRY_VERIFY_WITH_TIMEOUT(noCall(_alice) && noCall(_bob), kWait);
			}
		}
		for (const auto client : { &_alice, &_bob }) {
			QTRY_VERIFY2_WITH_TIMEOUT(clean(*client, &told), qPrintable(told), kWait);
		}
	}
};

QTEST_MAIN(CallEndingsTest)
#include "tst_callendings.moc"
