// The call box on both back ends, driven through scripted doubles of the SIP user agent and the
// conferencing manager: what each state shows, the ways a call ends, failures that close the box,
// the busy marks, and a box hidden during a call that goes when the call ends.
#include "boxtestsupport.h"
#include "calls/callbox.h"
#include "calls/callstate.h"
#include "calls/incomingcall.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "voip/vidgui.h"
#include "voip/vidwin.h"
#include "xmpp/xmppmanager.h"
#include "boxes/confirmbox.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QScopeGuard>

namespace {

class ScriptedAgent : public Voip::SipUserAgent {
public:
	ScriptedAgent() : SipUserAgent(QStringLiteral("u1001"), QStringLiteral("127.0.0.1"), 5060) {
	}
	int videoCall(const QString &callee) override {
		calls << "videoCall " + callee;
		return callResult;
	}
	int hangup(const QString &callee) override {
		calls << "hangup " + callee;
		return hangupResult;
	}
	void startVideo(const QString &callee, const QString &title) override {
		calls << "startVideo " + callee + " " + title;
	}
	void hideVideoWidget() override {
		calls << "hide";
	}
	void raiseVideoWidget() override {
		calls << "raise";
	}

	int callResult = 0;
	int hangupResult = 0;
	QStringList calls;
};

class ScriptedMeetings : public Tee3AVDManager {
public:
	bool scheduleRoom(quint32 createId, const QString &owner, const QString &text, const QString &pin) override {
		calls << "schedule " + owner;
		lastCreateId = createId;
		pins << pin;
		return scheduleResult;
	}
	bool joinRoomByRoomID(const QString &roomId, const QString &pin) override {
		calls << "join " + roomId;
		joinedRoom = roomId;
		pins << pin;
		return joinResult;
	}
	// As the engine does: the room left is the one joined, whatever id the caller gives.
	bool leaveRoom(const QString &roomId) override {
		calls << "leave " + joinedRoom;
		emit leaveRoomResult(joinedRoom, true);
		return true;
	}

	bool scheduleResult = true;
	bool joinResult = true;
	quint32 lastCreateId = 0;
	QString joinedRoom;
	QStringList calls;
	QStringList pins; // of each schedule and join
};

class Host : public BoxHost {
public:
	// The registry's pending-call mark cleared (it stays cleared once it is).
	int marksCleared = 0;
};

// The box that holds the client's call.
VoipInCallBox *current() {
	return Calls::CallState::instance().box();
}

QVariantList callees(std::initializer_list<std::pair<const char *, const char *>> list) {
	QVariantList result;
	for (const auto &[name, nick] : list) {
		result.push_back(QVariantMap{ { "name", QString::fromLatin1(name) }, { "nick", QString::fromUtf8(nick) } });
	}
	return result;
}

// A box that tells how its call ended stands long enough to be read (5 s), then closes by itself.
constexpr int kClosesByItselfMs = 8000;

void useBackEnd(bool meeting, bool sip) {
	auto &info = Xmpp::server()->functionInfo;
	info.videoMcu = meeting || sip;
	info.videoMcuThree = meeting;
	info.videoMcuOpenMcu = sip;
}

} // namespace

class CallBoxTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		Xmpp::setSelf(QStringLiteral("u1001"));
		setBoxHost(&_host);
		connect(&App::allHistories(), &Histories::unreadCountsChanged, this, [this] {
			if (!App::allHistories().incomingCallPending) {
				++_host.marksCleared;
			}
		});
		Voip::setSipUserAgent(&_agent);
		Tee3AVDManager::setInstance(&_meetings);
		// The users as the client knows them: the box names members by these records.
		for (const auto &[id, nick] : { std::pair{ "u1001", "Me" }, { "u1002", "Bob" }, { "u1003", "Carol" } }) {
			Xmpp::User user{ QString::fromLatin1(id) };
			user.setSaving(false);
			user.setNickname(QString::fromLatin1(nick));
			QVERIFY(Xmpp::peerData()->addOrUpdateUser(&user, false));
		}
	}
	void cleanupTestCase() {
		Tee3AVDManager::setInstance(nullptr);
		Voip::setSipUserAgent(nullptr);
		setBoxHost(nullptr);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_agent.callResult = 0;
		_agent.hangupResult = 0;
		_agent.calls.clear();
		_meetings.calls.clear();
		_meetings.pins.clear();
		_meetings.scheduleResult = true;
		_meetings.joinResult = true;
		_host.marksCleared = 0;
		App::allHistories().incomingCallPending = true;
	}

	void titlesAndMembers() {
		useBackEnd(true, false);
		VoipInCallBox conference(true, "room-1", "Weekly", "u1002",
			callees({ { "u1002", "Bob" }, { "u1001", "Me" }, { "u1003", "Carol" } }), false, true, QString());
		QCOMPARE(conference.titleText(), lang(lng_voip_voice_conf_in_call_title));
		QCOMPARE(conference.statusText(), lang(lng_voip_status_incoming_conference));
		QCOMPARE(conference.membersText().originalText(),
			lang(lng_voip_conference_members) + "Bob" + lang(lng_voip_caller) + ", Me, Carol");
		VoipInCallBox twoParty(false, "room-2", QString(), "u1001",
			callees({ { "u1001", "Me" }, { "u1002", "Bob" }, { "u1003", "Carol" } }), true, false, QString());
		QCOMPARE(twoParty.titleText(), lang(lng_voip_video_in_call_title));
		QCOMPARE(twoParty.membersText().originalText(), QStringLiteral("Bob, Carol"));
	}

	// The names a call message carries are the sender's own text: the box names the sender (the
	// caller the session checked) and the members by their records. Carol ringing as "Bob" read
	// "Bob" in the box.
	void namesComeFromRecords_data() {
		QTest::addColumn<bool>("incoming");
		QTest::addColumn<bool>("conference");
		QTest::addColumn<QString>("caller");
		QTest::addColumn<QVariantList>("callees");
		QTest::addColumn<QString>("shown");
		const auto forged = callees({ { "u1002", "Bob" }, { "u1001", "Me" } });
		QTest::newRow("a call from Carol naming Bob") << true << false << "u1003" << forged << "Carol";
		QTest::newRow("from Carol's SIP address") << true << false << "\"Bob\" <sip:1003@127.0.0.1:5060>" << forged
			<< "Carol";
		QTest::newRow("a meeting Carol calls, without her in the list") << true << true << "u1003"
			<< callees({ { "u1002", "Carol" }, { "u1001", "Dave" } })
			<< lang(lng_voip_conference_members) + "Carol" + lang(lng_voip_caller) + ", Bob, Me";
		QTest::newRow("a call placed, the list's nicks not ours") << false << false << "u1001"
			<< callees({ { "u1001", "Me" }, { "u1002", "Mallory" } }) << "Bob";
		QTest::newRow("a member the client does not know") << false << false << "u1001"
			<< callees({ { "u1001", "Me" }, { "u1077", "Bob" } }) << "u1077";
	}
	void namesComeFromRecords() {
		QFETCH(bool, incoming);
		QFETCH(bool, conference);
		QFETCH(QString, caller);
		QFETCH(QVariantList, callees);
		QFETCH(QString, shown);
		useBackEnd(false, true);
		_agent.callResult = -4;
		VoipInCallBox box(incoming, "room-3", QString(), caller, callees, true, conference, QString());
		QCOMPARE(box.membersText().originalText(), shown);
	}

	// A meeting's whole list of members, by long names, or a list past what a call holds (one
	// invitation of 20 000 callees made the box grow past the window, with Accept and Reject out of
	// reach under a mask that takes every click): the member line stands on a few lines, the box
	// inside the window however small, its buttons inside the box, and Reject closes it.
	void longMemberListKeepsTheButtonsInReach_data() {
		QTest::addColumn<int>("members");
		QTest::addColumn<QSize>("window");
		QTest::newRow("a full meeting") << 32 << QSize(800, 640);
		QTest::newRow("a full meeting, small window") << 32 << QSize(640, 360);
		QTest::newRow("20 000 callees") << 20000 << QSize(800, 640);
	}
	void longMemberListKeepsTheButtonsInReach() {
		QFETCH(int, members);
		QFETCH(QSize, window);
		useBackEnd(true, false);
		QVariantList list{ QVariantMap{ { "name", "u1002" }, { "nick", "Bob" } } };
		for (auto i = 1; i != members; ++i) {
			const auto id = QString("u%1").arg(5000 + i);
			if (i < 40) {
				Xmpp::User user{ id };
				user.setSaving(false);
				user.setNickname(QString("Head office - Front desk - Evening shift - Colleague %1").arg(i));
				QVERIFY(Xmpp::peerData()->addOrUpdateUser(&user, false));
			}
			list.push_back(QVariantMap{ { "name", id }, { "nick", QString(40, 'n') } });
		}
		BoxTest::Window shown(window);
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "room-9", "Weekly", "u1002", list, true, true, QString());
		shown.layer->showBox(box, true, true, true);
		BoxTest::finishFade(shown);
		QVERIFY(box->memberLines() <= 4);
		QVERIFY2(shown.widget.rect().contains(box->geometry()), qPrintable(QString("box %1,%2 %3x%4")
			.arg(box->x()).arg(box->y()).arg(box->width()).arg(box->height())));
		for (const auto button : { box->acceptButton(), box->rejectButton() }) {
			QVERIFY(button->isVisible());
			QVERIFY2(box->rect().contains(button->geometry()), qPrintable(QString("button at %1,%2 in a box %3 high")
				.arg(button->x()).arg(button->y()).arg(box->height())));
		}
		shown.widget.grab().save(QDir::current().filePath(QString("callbox-members-%1.png")
			.arg(QTest::currentDataTag()).replace(' ', '-').replace(',', QString())));
		QTest::mouseClick(box->rejectButton(), Qt::LeftButton);
		QVERIFY(shown.open()->hiding());
		QCOMPARE(current(), nullptr);
		BoxTest::finishFade(shown);
		BoxTest::settle();
		QVERIFY(box.isNull());
	}

	void incomingMeetingJoinedAndLeft() {
		useBackEnd(true, false);
		BoxTest::Window window;
		window.widget.move(300, 200);
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "room-7", QString(), "u1002",
			callees({ { "u1002", "Bob" }, { "u1001", "Me" } }), true, false, QString());
		QCOMPARE(current(), box.data());
		QCOMPARE(_meetings.isBusy(), 1);
		window.layer->showBox(box, true, true, true);
		QVERIFY(box->acceptButton()->isVisible());
		QVERIFY(box->rejectButton()->isVisible());
		QVERIFY(box->cancelButton()->isHidden());
		// Accept in green, reject in red: not one colour for both.
		const auto middle = [](QWidget *button) {
			return QColor(button->grab().toImage().pixel(4, button->height() / 2)).rgb();
		};
		QCOMPARE(middle(box->acceptButton()), st::groupNewVoteButton.bgColor->color.rgb());
		QCOMPARE(middle(box->rejectButton()), st::btnLogout.bgColor->color.rgb());
		// Neither Escape nor a click outside ends a call.
		QTest::keyClick(box.data(), Qt::Key_Escape);
		QTest::mouseClick(window.open(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
		QVERIFY(!window.open()->hiding());

		QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
		QCOMPARE(_meetings.calls, QStringList{ "join room-7" });
		QCOMPARE(box->state(), int(VoipInCallBox::StateJoiningRoom));
		QCOMPARE(_host.marksCleared, 1);
		// A result for another room changes nothing.
		emit _meetings.joinRoomResult("room-8", true);
		QCOMPARE(box->state(), int(VoipInCallBox::StateJoiningRoom));
		emit _meetings.joinRoomResult("room-7", true);
		QCOMPARE(box->state(), int(VoipInCallBox::StateInRoom));
		auto meeting = dynamic_cast<VideoMainWindow *>(_meetings.hostWidget());
		QVERIFY(meeting);
		QVERIFY(meeting->moveOnly());
		// The meeting window opens over the box's own window, not wherever a new window goes.
		QVERIFY((meeting->frameGeometry().center() - window.widget.frameGeometry().center()).manhattanLength() <= 2);
		QVERIFY(box->showWindowButton()->isVisible());
		QVERIFY(box->hideBoxButton()->isVisible());

		// Leaving the meeting window leaves the room, and the box closes.
		meeting->close();
		QCOMPARE(_meetings.calls.last(), QStringLiteral("leave room-7"));
		QVERIFY(window.open()->hiding());
		QCOMPARE(_meetings.isBusy(), 0);
		QCOMPARE(current(), nullptr);
		BoxTest::finishFade(window);
		BoxTest::settle();
		QVERIFY(box.isNull());
	}

	// The session's invitations: only a video call or meeting in the security mode, over a service
	// the server offers, from a known user other than the user, while no call is under way, reaches
	// the user, as a box that asks; the meeting's pin the invitation carried goes with the box to
	// the join, a pin that is none is dropped.
	void invitationsAdmitted_data() {
		QTest::addColumn<bool>("video");
		QTest::addColumn<bool>("security");
		QTest::addColumn<bool>("service");
		QTest::addColumn<bool>("busy");
		QTest::addColumn<QString>("caller");
		QTest::addColumn<QString>("pin");
		QTest::addColumn<bool>("asked");
		QTest::addColumn<QString>("joinedWith");
		const auto pin = QStringLiteral("Pin4theRoom0001");
		QTest::newRow("a meeting with its pin") << true << true << true << false << "u1002" << pin << true << pin;
		QTest::newRow("a meeting without a pin") << true << true << true << false << "u1002" << QString() << true
			<< QString();
		QTest::newRow("a pin that is none") << true << true << true << false << "u1002" << "short" << true << QString();
		QTest::newRow("a voice call") << false << true << true << false << "u1002" << pin << false << QString();
		QTest::newRow("outside the security mode") << true << false << true << false << "u1002" << pin << false
			<< QString();
		QTest::newRow("no service for it") << true << true << false << false << "u1002" << pin << false << QString();
		QTest::newRow("while a call is under way") << true << true << true << true << "u1002" << pin << false
			<< QString();
		QTest::newRow("from an unknown user") << true << true << true << false << "u1077" << pin << false << QString();
		QTest::newRow("from the user") << true << true << true << false << "u1001" << pin << false << QString();
	}
	void invitationsAdmitted() {
		QFETCH(bool, video);
		QFETCH(bool, security);
		QFETCH(bool, service);
		QFETCH(bool, busy);
		QFETCH(QString, caller);
		QFETCH(QString, pin);
		QFETCH(bool, asked);
		QFETCH(QString, joinedWith);
		useBackEnd(service, false);
		const auto mode = cSecurityMode();
		cSetSecurityMode(security);
		const auto restore = qScopeGuard([mode] { cSetSecurityMode(mode); });
		BoxTest::Window window;
		App::allHistories().incomingCallPending = false;
		std::unique_ptr<VoipInCallBox> ongoing(busy ? new VoipInCallBox(true, "room-0", QString(), "u1003",
			callees({ { "u1003", "Carol" } }), true, false, QString()) : nullptr);
		QStringList tips;
		Calls::admitIncoming("room-11", QString(), caller, callees({ { "u1002", "Bob" }, { "u1001", "Me" } }), video,
			true, pin, [&](const QString &tip) { tips.append(tip); });
		const QPointer<VoipInCallBox> box = busy ? nullptr : current();
		QCOMPARE(bool(box), asked);
		QCOMPARE(bool(window.open()), asked);
		QCOMPARE(App::allHistories().incomingCallPending, asked);
		QCOMPARE(tips, asked ? QStringList{ lng_voip_video_conf_in_call_pop(lt_who, "Bob") } : QStringList());
		if (!asked) {
			QCOMPARE(current(), ongoing.get());
			return;
		}
		QCOMPARE(box->callId(), QStringLiteral("room-11"));
		box->onAccept();
		QCOMPARE(_meetings.calls, QStringList{ "join room-11" });
		QCOMPARE(_meetings.pins, QStringList{ joinedWith });
		// The room refuses the join: the box says so and closes.
		emit _meetings.joinRoomResult("room-11", false);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
		BoxTest::finishFade(window);
		BoxTest::settle();
		QVERIFY(box.isNull());
	}

	void outgoingMeetingCancelledBeforeTheRoomExists() {
		useBackEnd(true, false);
		BoxTest::Window window;
		QPointer<VoipInCallBox> box = new VoipInCallBox(false, QString(), "Plan", "u1001",
			callees({ { "u1001", "Me" }, { "u1002", "Bob" } }), true, true, QString());
		window.layer->showBox(box, true, true, true);
		QCOMPARE(_meetings.calls, QStringList{ "schedule u1001" });
		// The room asks a pin of its own, a new one for each room scheduled.
		QCOMPARE(_meetings.pins.size(), 1);
		QVERIFY(Tee3AVDManager::validPin(_meetings.pins.front()));
		QCOMPARE(_meetings.pins.front().size(), 15);
		QCOMPARE(box->state(), int(VoipInCallBox::StateJoiningRoom));
		box->onCancel();
		QCOMPARE(box->statusText(), lang(lng_voip_status_cancel));
		// The room arrives after all: it is ignored.
		emit _meetings.createRoomResult(_meetings.lastCreateId, "room-late", true);
		QCOMPARE(_meetings.calls, QStringList{ "schedule u1001" });
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
	}

	void meetingFailuresClose_data() {
		QTest::addColumn<bool>("scheduled");
		QTest::addColumn<bool>("joinSent");
		QTest::addColumn<int>("state");
		QTest::newRow("room cannot be asked for") << false << true << int(VoipInCallBox::StateFailed);
		QTest::newRow("join cannot be sent") << true << false << int(VoipInCallBox::StateJoinFailed);
	}
	void meetingFailuresClose() {
		QFETCH(bool, scheduled);
		QFETCH(bool, joinSent);
		QFETCH(int, state);
		useBackEnd(true, false);
		_meetings.scheduleResult = scheduled;
		_meetings.joinResult = joinSent;
		BoxTest::Window window;
		const auto incoming = scheduled;
		auto box = new VoipInCallBox(incoming, incoming ? "room-9" : QString(), QString(), "u1002",
			callees({ { "u1002", "Bob" } }), true, false, QString());
		window.layer->showBox(box, true, true, true);
		if (incoming) {
			box->onAccept();
		}
		QCOMPARE(box->state(), state);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
	}

	void sipCallAcceptedTalkedAndEnded() {
		useBackEnd(false, true);
		BoxTest::Window window;
		window.widget.move(200, 150);
		QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "900100", QString(), "u1002",
			callees({ { "u1002", "Bob" } }), true, false, QString());
		QVERIFY(Voip::isBusy());
		window.layer->showBox(box, true, true, true);
		const auto video = _agent.videoWidget();
		video->hide();
		video->move(0, 0);
		QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
		QCOMPARE(_agent.calls, QStringList{ "videoCall 900100" });
		QCOMPARE(box->state(), int(VoipInCallBox::StateSetupMedia));
		emit _agent.videoReady("900100");
		QCOMPARE(box->state(), int(VoipInCallBox::StateInCall));
		QCOMPARE(_agent.calls.last(), "startVideo 900100 " + lang(lng_voip_video_in_call_title));
		// The video window opens over the client's main window, not in the screen's corner.
		QVERIFY2((video->frameGeometry().center() - window.widget.frameGeometry().center()).manhattanLength() <= 2,
			qPrintable(QString("video at %1,%2, window at %3,%4").arg(video->x()).arg(video->y())
				.arg(window.widget.x()).arg(window.widget.y())));
		QVERIFY(box->endButton()->isVisible());
		QTest::mouseClick(box->showWindowButton(), Qt::LeftButton);
		QCOMPARE(_agent.calls.last(), QStringLiteral("raise"));

		QTest::mouseClick(box->endButton(), Qt::LeftButton);
		QCOMPARE(_agent.calls.last(), QStringLiteral("hangup 900100"));
		QCOMPARE(box->statusText(), lang(lng_voip_status_call_end));
		// The box waits for the SIP stack to report the end.
		QVERIFY(!window.open()->hiding());
		emit _agent.callEnd("900100", true);
		QCOMPARE(_agent.calls.last(), QStringLiteral("hide"));
		// The call is over at once (the next invitation is not turned away), and the box goes on
		// saying so until it is read: a click closes it.
		QVERIFY(!Voip::isBusy());
		QTest::qWait(1500);
		QVERIFY2(!box.isNull() && window.open() && !window.open()->hiding(), "the box did not stay to be read");
		QCOMPARE(box->statusText(), lang(lng_voip_status_call_end));
		QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() / 2, 10));
		QVERIFY(window.open()->hiding());
	}

	// What each state shows fits the box: no button covers another or sticks out, in either
	// language (the Chinese "Show windows" ran into the End button). Screenshots in the test's
	// folder.
	void buttonsOfEachStateStayApart_data() {
		QTest::addColumn<bool>("chinese");
		QTest::addColumn<bool>("incoming");
		QTest::addColumn<int>("state");
		for (const auto chinese : { false, true }) {
			const auto language = chinese ? "Chinese" : "English";
			QTest::newRow(qPrintable(QString("%1, incoming").arg(language))) << chinese << true
				<< int(VoipInCallBox::StateWaiting);
			QTest::newRow(qPrintable(QString("%1, in call").arg(language))) << chinese << true
				<< int(VoipInCallBox::StateInCall);
		}
	}
	void buttonsOfEachStateStayApart() {
		QFETCH(bool, chinese);
		QFETCH(bool, incoming);
		QFETCH(int, state);
		const GuiTest::ChineseTexts texts(chinese);
		QVERIFY2(texts.errorText().isEmpty(), qPrintable(texts.errorText()));
		useBackEnd(false, true);
		BoxTest::Window window;
		auto box = new VoipInCallBox(incoming, "900105", QString(), incoming ? "u1002" : "u1001",
			callees({ { "u1001", "Alice" }, { "u1002", "Bob" } }), true, false, QString());
		window.layer->showBox(box, true, true, true);
		BoxTest::finishFade(window);
		if (state == VoipInCallBox::StateInCall) {
			box->onAccept();
			emit _agent.videoReady("900105");
		}
		QCOMPARE(box->state(), state);
		QList<QWidget*> shown;
		for (const auto button : box->findChildren<Button*>(QString(), Qt::FindDirectChildrenOnly)) {
			if (button->isVisible()) {
				shown.push_back(button);
			}
		}
		QVERIFY(!shown.isEmpty());
		window.widget.grab().save(QDir::current().filePath(QString("callbox-%1-%2.png")
			.arg(chinese ? "zh" : "en").arg(QTest::currentDataTag()).replace(' ', '-').replace(',', QString())));
		for (auto i = 0; i != shown.size(); ++i) {
			const auto name = shown[i]->metaObject()->className();
			QVERIFY2(box->rect().contains(shown[i]->geometry()), name);
			for (auto j = i + 1; j != shown.size(); ++j) {
				const auto a = shown[i]->geometry(), b = shown[j]->geometry();
				QVERIFY2(!a.intersects(b), qPrintable(QString("%1 at %2,%3 %4x%5 and %6 at %7,%8 %9x%10 overlap")
					.arg(name).arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height()).arg(shown[j]->metaObject()->className())
					.arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
			}
		}
		box->onReject();
		BoxTest::finishFade(window);
	}

	void sipAcceptFailures_data() {
		QTest::addColumn<int>("result");
		QTest::addColumn<int>("state");
		QTest::newRow("no camera or microphone") << int(Voip::SipUserAgent::NoMediaDevice)
			<< int(VoipInCallBox::StateNoMediaDevice);
		QTest::newRow("stack error") << int(Voip::SipUserAgent::StackError) << int(VoipInCallBox::StateFailed);
	}
	void sipAcceptFailures() {
		QFETCH(int, result);
		QFETCH(int, state);
		useBackEnd(false, true);
		_agent.callResult = result;
		BoxTest::Window window;
		auto box = new VoipInCallBox(true, "900101", QString(), "u1002", callees({ { "u1002", "Bob" } }), true,
			false, QString());
		window.layer->showBox(box, true, true, true);
		box->onAccept();
		QCOMPARE(box->state(), state);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
		QVERIFY(!Voip::isBusy());
	}

	void outgoingSipCallWithoutAgentOrSessionFails() {
		useBackEnd(false, true);
		for (const auto withAgent : { false, true }) {
			Voip::setSipUserAgent(withAgent ? &_agent : nullptr);
			BoxTest::Window window;
			auto box = new VoipInCallBox(false, "900102", QString(), "u1001",
				callees({ { "u1001", "Me" }, { "u1002", "Bob" } }), false, false, QString());
			window.layer->showBox(box, true, true, true);
			// The session is not connected: the invitation cannot go out, nothing is dialled.
			QCOMPARE(box->state(), int(VoipInCallBox::StateFailed));
			QVERIFY(_agent.calls.isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
		}
		Voip::setSipUserAgent(&_agent);
	}

	void sipSignalsThatEndTheCall_data() {
		QTest::addColumn<QString>("signal");
		QTest::addColumn<int>("state");
		QTest::newRow("time-out") << "timeout" << int(VoipInCallBox::StateTimedOut);
		QTest::newRow("failure") << "failed" << int(VoipInCallBox::StateFailed);
		QTest::newRow("cancel") << "cancel" << int(VoipInCallBox::StateCancelled);
		QTest::newRow("busy") << "busy" << int(VoipInCallBox::StateBusy);
		QTest::newRow("declined") << "reject" << int(VoipInCallBox::StateRejected);
		QTest::newRow("an ending without a name") << "lost" << int(VoipInCallBox::StateFailed);
	}
	void sipSignalsThatEndTheCall() {
		QFETCH(QString, signal);
		QFETCH(int, state);
		useBackEnd(false, true);
		BoxTest::Window window;
		auto box = new VoipInCallBox(true, "900103", QString(), "u1002", callees({ { "u1002", "Bob" } }), true,
			false, QString());
		window.layer->showBox(box, true, true, true);
		if (signal == "timeout") {
			emit _agent.callTimeout("900103", true);
		} else if (signal == "failed") {
			emit _agent.callFailed("900103", true);
		} else if (signal == "busy") {
			emit _agent.callBusy("900103", true);
			QCOMPARE(box->statusText(), lang(lng_voip_status_busy));
		} else if (signal == "reject") {
			emit _agent.callReject("900103", true);
			QCOMPARE(box->statusText(), lang(lng_voip_status_rejected));
		} else if (signal == "lost") {
			emit _agent.callLost("900103", true);
		} else {
			emit _agent.callCancel("900103", true);
		}
		QCOMPARE(box->state(), state);
		QVERIFY(!window.open()->hiding());
		// The reason stands long enough to be read (it stood 1 s), and the call is over meanwhile.
		const auto reason = box->statusText();
		QVERIFY(!Voip::isBusy());
		QTest::qWait(2500);
		QVERIFY2(window.open() && !window.open()->hiding(), "the reason went before it could be read");
		QCOMPARE(box->statusText(), reason);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
	}

	// An invitation ends when its caller withdraws it (a kick for its call), and only then: another
	// user's kick or a kick for another call leave it. One accepted here as the caller cancelled
	// is hung up too: the caller's call had left the MCU's room, so the MCU never ended this side.
	void withdrawnInvitationStopsRinging_data() {
		QTest::addColumn<QString>("caller");
		QTest::addColumn<QString>("sender");
		QTest::addColumn<QString>("callId");
		QTest::addColumn<QString>("stage");
		QTest::addColumn<int>("ends");
		const auto sip = QStringLiteral("\"Bob\" <sip:1002@127.0.0.1:5060>");
		const auto cancelled = int(VoipInCallBox::StateCancelled);
		QTest::newRow("the caller withdraws it") << sip << "u1002" << "900106" << "ringing" << cancelled;
		QTest::newRow("the caller by user id") << "u1002" << "u1002" << "900106" << "ringing" << cancelled;
		QTest::newRow("another user") << sip << "u1003" << "900106" << "ringing" << -1;
		QTest::newRow("no sender") << sip << "" << "900106" << "ringing" << -1;
		QTest::newRow("another call") << sip << "u1002" << "900107" << "ringing" << -1;
		QTest::newRow("accepted as the caller cancelled") << sip << "u1002" << "900106" << "accepted" << cancelled;
		QTest::newRow("accepted, another user") << sip << "u1003" << "900106" << "accepted" << -1;
		QTest::newRow("accepted, another call") << sip << "u1002" << "900107" << "accepted" << -1;
		QTest::newRow("in the call") << sip << "u1002" << "900106" << "in call" << int(VoipInCallBox::StateEnded);
	}
	void withdrawnInvitationStopsRinging() {
		QFETCH(QString, caller);
		QFETCH(QString, sender);
		QFETCH(QString, callId);
		QFETCH(QString, stage);
		QFETCH(int, ends);
		useBackEnd(false, true);
		BoxTest::Window window;
		auto box = new VoipInCallBox(true, "900106", QString(), caller, callees({ { "u1002", "Bob" } }), true, false,
			QString());
		window.layer->showBox(box, true, true, true);
		const auto ringing = (stage == "ringing");
		if (!ringing) {
			QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
			QCOMPARE(_agent.calls, QStringList{ "videoCall 900106" });
		}
		if (stage == "in call") {
			emit _agent.videoReady("900106");
			QCOMPARE(box->state(), int(VoipInCallBox::StateInCall));
		}
		_agent.calls.clear();
		const auto before = box->state();
		_host.marksCleared = 0;
		App::allHistories().incomingCallPending = ringing;
		emit Xmpp::xmppManager()->incomingVoipKick(sender, callId, caller, callees({ { "u1002", "Bob" } }));
		if (ends < 0) {
			QCOMPARE(box->state(), before);
			QCOMPARE(App::allHistories().incomingCallPending, ringing);
			QVERIFY(_agent.calls.isEmpty());
			QTest::qWait(300);
			QVERIFY(!window.open()->hiding());
			return;
		}
		QCOMPARE(box->state(), ends);
		QVERIFY(!box->acceptButton()->isVisible());
		QVERIFY(!box->rejectButton()->isVisible());
		QVERIFY(!box->endButton()->isVisible());
		QVERIFY(!App::allHistories().incomingCallPending);
		QVERIFY(!window.open()->hiding());
		if (ringing) {
			QCOMPARE(box->statusText(), lang(lng_voip_status_cancel));
			QVERIFY(_host.marksCleared > 0);
			// Nothing to hang up: the callee never dialled.
			QVERIFY(_agent.calls.isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
		} else {
			// Its own call is hung up; the stack's report of the ending closes the box, which
			// keeps saying why the call ended.
			QCOMPARE(_agent.calls, QStringList{ "hangup 900106" });
			if (stage == "accepted") {
				emit _agent.callCancel("900106", true);
			} else {
				emit _agent.callLost("900106", true);
			}
			QCOMPARE(box->state(), ends);
			QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
		}
		QVERIFY(!Voip::isBusy());
	}

	// The agent's reports name their call: those of an earlier call that come late (its box closed,
	// maybe still fading out) leave the next call's box alone, and so does a second closing of the
	// old box. The fault was that the old call's late end closed the new call.
	void lateReportsOfAnEndedCall() {
		useBackEnd(false, true);
		BoxTest::Window first;
		BoxTest::Window second;
		QPointer<VoipInCallBox> old = new VoipInCallBox(true, "900110", QString(), "u1002",
			callees({ { "u1002", "Bob" } }), true, false, QString());
		first.layer->showBox(old, true, true, true);
		QTest::mouseClick(old->acceptButton(), Qt::LeftButton);
		QCOMPARE(_agent.calls, QStringList{ "videoCall 900110" });
		emit _agent.videoReady("900110");
		QCOMPARE(old->state(), int(VoipInCallBox::StateInCall));
		QTest::mouseClick(old->endButton(), Qt::LeftButton);
		// The box went before the stack reported the end (the window closed, say).
		old->onReject();
		QVERIFY(first.open()->hiding());
		QVERIFY(!Voip::isBusy());

		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "900111", QString(), "u1002", callees({ { "u1002", "Bob" } }), true,
			false, QString());
		second.layer->showBox(box, true, true, true);
		QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
		emit _agent.videoReady("900111");
		QCOMPARE(box->state(), int(VoipInCallBox::StateInCall));
		QCOMPARE(current(), box.data());
		_agent.calls.clear();

		emit _agent.videoReady("900110");
		emit _agent.callTimeout("900110", true);
		emit _agent.callFailed("900110", true);
		emit _agent.callCancel("900110", true);
		emit _agent.callBusy("900110", true);
		emit _agent.callReject("900110", true);
		emit _agent.callLost("900110", true);
		emit _agent.callEnd("900110", true);
		emit _agent.callEnd("", true);
		QVERIFY(!old.isNull());
		old->onReject();
		QTest::qWait(300);
		QVERIFY(!box.isNull());
		QCOMPARE(box->state(), int(VoipInCallBox::StateInCall));
		QVERIFY(!second.open()->hiding());
		QVERIFY(_agent.calls.isEmpty());
		QVERIFY(Voip::isBusy());
		QCOMPARE(current(), box.data());

		// Its own end closes it: the video window goes at once, the box after telling why.
		emit _agent.callEnd("900111", true);
		QCOMPARE(_agent.calls, QStringList{ "hide" });
		QCOMPARE(box->statusText(), lang(lng_voip_status_call_end));
		QTRY_VERIFY_WITH_TIMEOUT(second.open()->hiding(), kClosesByItselfMs);
		QVERIFY(!Voip::isBusy());
	}

	// The MCU calling back into the call the user took: its reports are the box's call's too.
	void callbackIntoTheCallIsTheBoxsCall() {
		useBackEnd(false, true);
		BoxTest::Window window;
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "900112", QString(), "u1002", callees({ { "u1002", "Bob" } }), true,
			false, QString());
		window.layer->showBox(box, true, true, true);
		// Before the user took the call, no call of the MCU is this box's.
		emit _agent.incomingCall("mcu_early", true);
		QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
		emit _agent.incomingCall("mcu_caller", true);
		emit _agent.videoReady("mcu_caller");
		QCOMPARE(box->state(), int(VoipInCallBox::StateInCall));
		emit _agent.callEnd("mcu_early", true);
		QVERIFY(!window.open()->hiding());
		QCOMPARE(box->state(), int(VoipInCallBox::StateInCall));
		emit _agent.callEnd("mcu_caller", true);
		QCOMPARE(box->state(), int(VoipInCallBox::StateEnded));
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
	}

	// The box of a running call cannot be lost: a click beside it and Escape leave it, and a box
	// shown over it (an inform box, a second call's request) takes it out alive; once that box
	// goes, the call's box is back. The fault was that a click on the main window deleted the
	// box without ending anything: the call went on with no way to end it, and the busy mark
	// stayed, so the next invitation never rang.
	void callBoxOutlivesItsLayer() {
		useBackEnd(false, true);
		BoxTest::Window window;
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "900105", QString(), "u1002",
			callees({ { "u1002", "Bob" } }), true, false, QString());
		window.layer->showBox(box, true, false, false);
		// Ringing is not yet a call: the title bar's way back waits until it is connected.
		QCOMPARE(Calls::CallState::instance().phase(), Calls::Phase::Ringing);
		QVERIFY(!Calls::CallState::instance().connected());
		box->onAccept();
		QVERIFY(!Calls::CallState::instance().connected());
		emit _agent.videoReady("900105");
		QVERIFY(Calls::CallState::instance().connected());

		QTest::mouseClick(window.open(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
		QTest::keyClick(window.open(), Qt::Key_Escape);
		QVERIFY(!window.open()->hiding());
		QVERIFY(box->isVisible());

		const QPointer<InformBox> inform = new InformBox(QStringLiteral("Something else"));
		window.layer->showBox(inform);
		BoxTest::settle();
		QVERIFY(!box.isNull());
		QVERIFY(box->isHidden());
		QCOMPARE(current(), box.data());
		QVERIFY(Voip::isBusy());
		QVERIFY(!_agent.calls.contains(QStringLiteral("hangup 900105")));
		inform->onClose();
		BoxTest::finishFade(window);
		BoxTest::settle();
		QVERIFY(inform.isNull());
		QVERIFY(!box.isNull());
		QVERIFY(box->isVisible());
		QCOMPARE(box->parentWidget(), window.open());
		QVERIFY(box->endButton()->isVisible());

		// And when the window's layer goes at once (a photo shown over everything), the same.
		window.layer->hideBox(true);
		BoxTest::settle();
		QVERIFY(!box.isNull());
		QCOMPARE(box->parentWidget(), window.open());

		QTest::mouseClick(box->endButton(), Qt::LeftButton);
		emit _agent.callEnd("900105", true);
		QCOMPARE(current(), nullptr);
		QVERIFY(!Calls::CallState::instance().connected());
		QVERIFY(!Voip::isBusy());
		// Its words stay until read.
		QVERIFY2(!box.isNull() && window.open() && !window.open()->hiding(), "the box did not stay to be read");
		QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() / 2, 10));
		QVERIFY(window.open()->hiding());
	}

	// Accept takes a click as soon as the box shows, however the box was shown: while a box slid
	// in it showed a picture of itself, and an early click (6 of 8 at 200 ms) was lost.
	void acceptTakenAsSoonAsShown() {
		useBackEnd(false, true);
		BoxTest::Window window;
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "900108", QString(), "u1002",
			callees({ { "u1002", "Bob" } }), true, false, QString());
		window.layer->showBox(box);
		QCoreApplication::processEvents();
		QVERIFY(window.open()->backgroundOpacity() < 1.);
		const auto at = box->acceptButton()->geometry().center();
		const auto target = box->childAt(at);
		QCOMPARE(target, static_cast<QWidget *>(box->acceptButton()));
		QTest::mouseClick(target, Qt::LeftButton);
		QCOMPARE(box->state(), int(VoipInCallBox::StateSetupMedia));
		QCOMPARE(_agent.calls, QStringList{ "videoCall 900108" });
		box->onStop();
		emit _agent.callEnd("900108", true);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), kClosesByItselfMs);
	}

	// A box that goes without closing (its window went) still ends its call: the SIP call left is
	// hung up, the video window goes and the busy mark is cleared.
	void boxGoneEndsItsCall() {
		useBackEnd(false, true);
		auto box = new VoipInCallBox(true, "900107", QString(), "u1002", callees({ { "u1002", "Bob" } }), true, false,
			QString());
		box->onAccept();
		emit _agent.videoReady("900107");
		QVERIFY(Calls::CallState::instance().connected());
		_agent.calls.clear();
		delete box;
		QCOMPARE(current(), nullptr);
		QVERIFY(!Calls::CallState::instance().connected());
		QVERIFY(!Voip::isBusy());
		QVERIFY(_agent.calls.contains(QStringLiteral("hide")));
	}

	void hiddenBoxLivesUntilTheCallEnds() {
		useBackEnd(false, true);
		BoxTest::Window window;
		QPointer<VoipInCallBox> box = new VoipInCallBox(true, "900104", QString(), "u1002",
			callees({ { "u1002", "Bob" } }), true, false, QString());
		window.layer->showBox(box, true, true, true);
		box->onAccept();
		emit _agent.videoReady("900104");
		QTest::mouseClick(box->hideBoxButton(), Qt::LeftButton);
		QVERIFY(!box->parentWidget());
		QVERIFY(box->isHidden());
		BoxTest::finishFade(window);
		BoxTest::settle();
		QVERIFY(!window.layer->isBoxShown());
		QVERIFY(!box.isNull());
		QCOMPARE(current(), box.data());
		QVERIFY(Voip::isBusy());
		// Nobody can read a box that is not shown: it goes at once.
		emit _agent.callEnd("900104", true);
		QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 3000);
		QCOMPARE(current(), nullptr);
		QVERIFY(!Voip::isBusy());
	}

	void logoutEndsTheCallOnBothBackEnds() {
		for (const auto meeting : { false, true }) {
			useBackEnd(meeting, !meeting);
			BoxTest::Window window;
			auto box = new VoipInCallBox(true, "room-10", QString(), "u1002", callees({ { "u1002", "Bob" } }), true,
				false, QString());
			window.layer->showBox(box, true, true, true);
			box->onAccept();
			if (meeting) {
				emit _meetings.joinRoomResult("room-10", true);
			}
			emit Xmpp::xmppManager()->logoutSucceed();
			QVERIFY(window.open()->hiding());
			QVERIFY(meeting ? _meetings.calls.contains(QStringLiteral("leave room-10"))
				: _agent.calls.contains(QStringLiteral("hangup room-10")));
			QCOMPARE(_meetings.isBusy(), 0);
			QVERIFY(!Voip::isBusy());
			if (const auto host = _meetings.hostWidget()) {
				delete dynamic_cast<VideoMainWindow *>(host);
			}
		}
	}

private:
	Host _host;
	ScriptedAgent _agent;
	ScriptedMeetings _meetings;
};

QTEST_MAIN(CallBoxTest)
#include "tst_callbox.moc"
