// A meeting ends and leaves nothing behind: the call box of an invitation, accepted, opens the
// meeting window on this build's engine and Janus; then the meeting ends one way or another (the
// caller leaves a call between two, or a conference where the user is left alone; the caller's
// program is killed; the meeting server goes; the caller leaves a conference that goes on, and the
// user quits). Where others ended it the box says so a moment, and the call is over at once (the
// next invitation is not turned away as busy meanwhile). Afterwards no call box, meeting window,
// busy mark or room is left, and the next invitation's meeting carries pictures again.

#include "meetingtestsupport.h"

#include "boxtestsupport.h"
#include "storefixture.h"

#include "calls/callbox.h"
#include "calls/callstate.h"
#include "core/session_identity.h"
#include "lang/lang.h"
#include "avd/avd_frames.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videoboxes.h"
#include "tee3OEM/window/videolayout.h"
#include "tee3OEM/window/videomainwindow.h"
#include "tee3OEM/window/videomemberlistview.h"
#include "records/xmppserver.h"
#include "xmppuser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>

#include <algorithm>
#include <memory>

using MeetingTest::Peer;

namespace {

enum class Ending {
	CallerLeaves,
	CallerKilled,
	ServerLost,
	CallerLeavesUserAlone,
	CallerLeavesOthersStay,
};

// The engine draws into native windows that only the screen shows.
bool showsColour(QWidget *widget, const char *owner) {
	if (!widget) {
		return false;
	}
	const auto point = widget->mapToGlobal(widget->rect().center());
	const auto shown = QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
	return MeetingTest::nearColor(shown, MeetingTest::ownerColor(owner));
}

QList<VideoMainWindow *> meetingWindows() {
	QList<VideoMainWindow *> result;
	for (const auto widget : QApplication::topLevelWidgets()) {
		if (const auto window = qobject_cast<VideoMainWindow *>(widget)) {
			result.push_back(window);
		}
	}
	return result;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class MeetingEndingsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		Q_INIT_RESOURCE(app_art);
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_store.isOpen());
		MeetingTest::nameUsers({{"u1", "Alice"}, {"u2", "Bob"}, {"u3", "Carol"}});
		setBoxHost(&_host);

		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_server.start());
		MeetingTest::useJanus(_server.port);
		auto &info = Xmpp::server()->functionInfo;
		info.videoMcu = info.videoMcuThree = true;
		info.videoMcuOpenMcu = false;
		_manager = Tee3AVDManager::instance();
		_manager->initEngine();
		QVERIFY(startBob());
	}

	void cleanupTestCase() {
		_bob.reset();
		if (_manager) {
			_manager->uninitEngine();
		}
		setBoxHost(nullptr);
		GuiTest::stopWidgetLayer();
	}

	// Each row from a clean start, whatever a failed row before it left.
	void init() {
		qDeleteAll(meetingWindows());
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		if (!_server.isRunning()) {
			QVERIFY(_server.restart());
		}
		if (!_bob || !_bob->isRunning()) {
			QVERIFY(startBob());
		}
	}

	void endingsLeaveNothingBehind_data() {
		QTest::addColumn<Ending>("ending");
		QTest::addColumn<bool>("conference");
		QTest::newRow("the caller leaves a call between two") << Ending::CallerLeaves << false;
		QTest::newRow("the caller's program is killed") << Ending::CallerKilled << false;
		QTest::newRow("the meeting server is lost") << Ending::ServerLost << false;
		QTest::newRow("the caller leaves a conference, the user alone in it") << Ending::CallerLeavesUserAlone << true;
		QTest::newRow("the caller leaves a conference that goes on, then the user") << Ending::CallerLeavesOthersStay
																				  << true;
	}

	void endingsLeaveNothingBehind() {
		QFETCH(Ending, ending);
		QFETCH(bool, conference);
		BoxTest::Window main;
		QPointer<VoipInCallBox> box;
		QPointer<VideoMainWindow> window;
		QVERIFY2(meet(main, conference, box, window), qPrintable(_why));

		switch (ending) {
		case Ending::CallerLeaves:
		case Ending::CallerLeavesUserAlone:
			QVERIFY(_bob->command("leave"));
			// Over for the user: the window goes by itself, the box says so, nothing is busy.
			QTRY_VERIFY_WITH_TIMEOUT(!window, TestSupport::scaledMs(15000));
			QVERIFY(box);
			QCOMPARE(box->state(), int(VoipInCallBox::StateEnded));
			QCOMPARE(box->statusText(), lang(conference ? lng_voip_status_conference_end : lng_voip_status_call_end));
			QVERIFY(!Calls::CallState::instance().busy());
			break;
		case Ending::CallerKilled:
			_bob->kill();
			break;
		case Ending::ServerLost: {
			_server.stop();
			// The window says why; its button ends the meeting.
			VideoInformBox *lost = nullptr;
			QTRY_VERIFY_WITH_TIMEOUT(window && (lost = window->findChild<VideoInformBox *>()), TestSupport::scaledMs(15000));
			QCOMPARE(lost->text(), lang(lng_voip_meeting_server_lost));
			QVERIFY(box);
			QTest::mouseClick(lost->confirmButton(), Qt::LeftButton);
			break;
		}
		case Ending::CallerLeavesOthersStay: {
			// Carol is in it too: a conference goes on without its caller, and the window stays until
			// the user quits.
			Peer carol;
			QVERIFY(carol.start(_server, QStringLiteral("u3")));
			QVERIFY(carol.joinSending(window->roomId()));
			QTRY_VERIFY_WITH_TIMEOUT(window && window->memberList()->isJoined("u3"), TestSupport::scaledMs(15000));
			QVERIFY(_bob->command("leave"));
			QTRY_VERIFY_WITH_TIMEOUT(window && !window->videoLayout()->members().contains("u2"), TestSupport::scaledMs(15000));
			QTest::qWait(500);
			QVERIFY(window && !window->isLeft() && box);
			QCOMPARE(_manager->isBusy(), 1);
			QVERIFY(Calls::CallState::instance().busy());
			window->onQuitClick(QStringLiteral("u1"));
			const auto quit = window->findChild<VideoInformBox *>();
			QVERIFY(quit);
			QTest::mouseClick(quit->confirmButton(), Qt::LeftButton);
			break;
		}
		}
		QTRY_VERIFY_WITH_TIMEOUT(!window, TestSupport::scaledMs(20000));
		QVERIFY2(nothingLeft(main, box), qPrintable(_left));

		// What the ending took away comes back, as it would for a user.
		if (ending == Ending::CallerKilled) {
			QVERIFY(startBob());
		} else if (ending == Ending::ServerLost) {
			QVERIFY(_server.restart());
		}
		// The next invitation's meeting carries the caller's pictures, and ends cleanly.
		QVERIFY2(meet(main, false, box, window), qPrintable(_why));
		window->close();
		QTRY_VERIFY_WITH_TIMEOUT(!window, TestSupport::scaledMs(10000));
		QVERIFY2(nothingLeft(main, box), qPrintable(_left));
		QVERIFY(_bob->command("leave"));
	}

private:
	bool startBob() {
		_bob = std::make_unique<Peer>();
		return _bob->start(_server, QStringLiteral("u2"));
	}

	// Bob calls: his room, him in it with his camera, and the invitation's box here, accepted; the
	// meeting window shows Bob's pictures.
	bool meet(BoxTest::Window &main, bool conference, QPointer<VoipInCallBox> &box, QPointer<VideoMainWindow> &window) {
		const auto createId = ++_createId;
		if (!_bob->command(QStringLiteral("schedule %1 u2").arg(createId))) {
			return false;
		}
		const auto created = _bob->waitFor(QStringLiteral("^createRoomResult %1 \\S+ true$").arg(createId));
		const auto room = created.section(QLatin1Char(' '), 2, 2);
		if (room.isEmpty() || !_bob->command("join " + room) || _bob->waitFor("^joinRoomResult " + room + " true$").isEmpty()
			|| !_bob->command("publish")) {
			_why = QStringLiteral("Bob did not get into a room of his own");
			return false;
		}
		const QVariantList callees{ QVariantMap{ { "name", "u2" }, { "nick", "Bob" } },
			QVariantMap{ { "name", "u1" }, { "nick", "Alice" } } };
		// With the room's pin, as Bob's invitation carries it.
		box = new VoipInCallBox(true, room, QStringLiteral("Talk"), QStringLiteral("u2"), callees, true, conference, QString(),
			MeetingTest::roomPin(room));
		main.layer->showBox(box, true, true, true);
		QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
		if (!MeetingTest::waitUntil([&] { return box && box->state() == VoipInCallBox::StateInRoom; }, TestSupport::scaledMs(15000))) {
			_why = QStringLiteral("the box did not get into the room: state %1; %2").arg(box ? box->state() : -1).arg(engineLog());
			return false;
		}
		window = dynamic_cast<VideoMainWindow *>(_manager->hostWidget());
		if (!window || _manager->isBusy() != 1 || Calls::CallState::instance().box() != box) {
			_why = QStringLiteral("no meeting window, or no busy mark");
			return false;
		}
		window->move(0, 0);
		if (!MeetingTest::waitUntil([&] { return window && showsColour(window->videoLayout()->tile("u2"), "u2"); },
				TestSupport::scaledMs(20000))) {
			_why = QStringLiteral("Bob's pictures did not come: ") + picturesSeen(window);
			return false;
		}
		return true;
	}

	// What the window shows where Bob's pictures should be, whether Janus still runs, and the ends of
	// this engine's log and Bob's (whether his own connection came up): a failure's message is what
	// is kept of a failed run.
	QString picturesSeen(const QPointer<VideoMainWindow> &window) {
		QStringList seen;
		const auto tile = window ? window->videoLayout()->tile("u2") : nullptr;
		if (!tile) {
			seen << QStringLiteral("no tile for Bob");
		} else {
			const auto centre = tile->mapToGlobal(tile->rect().center());
			const auto shown = QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0);
			seen << QStringLiteral("tile %1x%2 at %3,%4%5 shows %6, Bob's camera %7")
						.arg(tile->width())
						.arg(tile->height())
						.arg(centre.x())
						.arg(centre.y())
						.arg(tile->isVisible() ? "" : " (hidden)")
						.arg(shown.name(), MeetingTest::ownerColor("u2").name());
		}
		if (window) {
			seen << nativeWindows(window->videoLayout());
		}
		seen << topWindows(window);
		seen << engineLog();
		seen << QStringLiteral("Bob's engine: ") + (_bob ? _bob->logTail() : QStringLiteral("none"));
		return seen.join(QStringLiteral("; "));
	}

	// The program's windows the screen shows, from the top down, the meeting window's marked.
	static QString topWindows(const QPointer<VideoMainWindow> &window) {
		const auto display = XOpenDisplay(nullptr);
		if (!display) {
			return QStringLiteral("no display");
		}
		QHash<Window, QString> named;
		for (const auto widget : QApplication::topLevelWidgets()) {
			if (widget->isVisible() && widget->internalWinId()) {
				named.insert(Window(widget->internalWinId()), QString::fromLatin1(widget->metaObject()->className())
						+ (widget == window ? QStringLiteral(" (this meeting's)") : QString()));
			}
		}
		QStringList shown;
		Window root = 0, parent = 0, *children = nullptr;
		unsigned count = 0;
		if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children) {
			for (auto i = int(count) - 1; i >= 0; --i) {
				XWindowAttributes attributes;
				if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
					shown << QStringLiteral("%1 %2x%3 at %4,%5")
								 .arg(named.value(children[i], QStringLiteral("%1").arg(children[i], 0, 16)))
								 .arg(attributes.width)
								 .arg(attributes.height)
								 .arg(attributes.x)
								 .arg(attributes.y);
				}
			}
			XFree(children);
		}
		XCloseDisplay(display);
		return QStringLiteral("on screen, from the top: ") + shown.join(QStringLiteral(", "));
	}

	// Each tile's native window and the render's window inside it, as the X server has them.
	static QString nativeWindows(VideoLayout *layout) {
		const auto display = XOpenDisplay(nullptr);
		if (!display) {
			return QStringLiteral("no display");
		}
		const auto describe = [&](unsigned long window) {
			XWindowAttributes attributes;
			if (!window || !XGetWindowAttributes(display, Window(window), &attributes)) {
				return QStringLiteral("%1 gone").arg(window, 0, 16);
			}
			int x = 0, y = 0;
			Window child = 0;
			XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
			Window root = 0, parent = 0, *children = nullptr;
			unsigned count = 0;
			if (XQueryTree(display, Window(window), &root, &parent, &children, &count) && children) {
				XFree(children);
			}
			const char *const states[] = { "unmapped", "unviewable", "viewable" };
			return QStringLiteral("%1 %2x%3 at %4,%5 %6, in %7")
				.arg(window, 0, 16)
				.arg(attributes.width)
				.arg(attributes.height)
				.arg(x)
				.arg(y)
				.arg(QLatin1String(states[std::clamp(attributes.map_state, 0, 2)]))
				.arg(parent, 0, 16);
		};
		QStringList result;
		for (const auto &id : layout->members()) {
			const auto tile = layout->tile(id);
			const auto video = tile ? tile->findChild<Tee3VideoWidget *>() : nullptr;
			if (!video) {
				result << id + QStringLiteral(": no video widget");
				continue;
			}
			result << QStringLiteral("%1: widget %2 (its own %6x%7)%3, render %4%5")
						  .arg(id, describe(video->internalWinId()), video->isVisible() ? QString() : QStringLiteral(" (hidden)"),
							  describe(video->nativeWindow()), video->renderHandle() ? QString() : QStringLiteral(" (no render)"))
						  .arg(video->width())
						  .arg(video->height());
		}
		XCloseDisplay(display);
		return result.join(QStringLiteral("; "));
	}

	QString engineLog() {
		QFile file(_manager->logPath());
		QStringList lines;
		if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
			lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
		}
		return QStringLiteral("Janus %1; ").arg(_server.isRunning() ? "running" : "gone")
			+ lines.mid(std::max(0, int(lines.size()) - 12)).join(QStringLiteral(" | "));
	}

	// No box, window, busy mark or room of the meeting is left; why not, in _left.
	bool nothingLeft(BoxTest::Window &main, QPointer<VoipInCallBox> &box) {
		// The engine lets the room go once the server answered the leaving.
		const auto inRoom = [&] {
			QStringList present;
			_manager->participants(present);
			return present;
		};
		MeetingTest::waitUntil([&] {
			BoxTest::finishFade(main);
			BoxTest::settle();
			return !box && meetingWindows().isEmpty() && inRoom().isEmpty();
		}, TestSupport::scaledMs(10000));
		QStringList left;
		if (box) {
			left << QStringLiteral("the call box, in state %1").arg(box->state());
		}
		if (Calls::CallState::instance().busy()) {
			left << QStringLiteral("the call state's box");
		}
		if (_manager->isBusy()) {
			left << QStringLiteral("the busy mark");
		}
		if (_manager->hostWidget()) {
			left << QStringLiteral("the manager's host widget");
		}
		if (!meetingWindows().isEmpty()) {
			left << QStringLiteral("a meeting window");
		}
		if (!inRoom().isEmpty()) {
			left << QStringLiteral("the room, with ") + inRoom().join(", ");
		}
		_left = left.join("; ");
		return left.isEmpty();
	}

	StoreFixture _store;
	BoxHost _host;
	MeetingTest::JanusServer _server;
	Tee3AVDManager *_manager = nullptr;
	std::unique_ptr<Peer> _bob;
	uint _createId = 100;
	QString _left;
	QString _why; // why meet() failed
};

PEXI_MEETING_TEST_MAIN(MeetingEndingsTest, QApplication)
#include "tst_meetingendings.moc"
