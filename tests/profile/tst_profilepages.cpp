// The profile pages signed in for real against the test chat server as u1001 (Alice), the owner of
// the test group u1001_1 with Bob (u1002) and Carol (u1003): what each role sees and may change,
// the switches' requests and their refusals, the member list's order and its links through the
// confirmation to the request the server records.
#include "profiletestsupport.h"
#include "drawntext.h"

#include "chatserver.h"

#include "boxes/confirmbox.h"
#include "boxes/qrcodebox.h"
#include "cloudfile/sessiontokens.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "profile/profilechannelinner.h"
#include "profile/profilegroupinner.h"
#include "profile/profileuserinner.h"
#include "profile/profilewidget.h"
#include "storage/imagereader.h"
#include "style/style.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QMouseEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

namespace {

// Runs Qt tests that put a ProfileWidget in a window, click through it and compare the outcome in
// three places: the widgets' own state, the calls and boxes recorded by _hub and _boxes, and the
// requests recorded by the chat server. One signed-in session serves the whole run, so the peer
// records, the server's modes and the recorders are shared between tests. init() puts the group's
// roles back and empties the recorders before each test and each data row. A test therefore first
// changes the peer records or the server's answers, then builds its Page, then clicks, and waits
// with QTRY macros for whatever has to travel to the server and back.
const auto kResource = QStringLiteral("desktop.lnx.profile");
const auto kGroup = QStringLiteral("u1001_1");
// The request path shared by the group rule switch and the manager change, so the tests count both
// kinds under one key.
const auto kProperties = QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew");

// QJsonDocument takes only an array or an object at its top level, so the value is wrapped in an
// array first: a bare true comes out as "[true]". The callers only search the text for a fragment,
// so the added brackets do not matter.
QString compact(const QJsonValue &value) {
	return QString::fromUtf8(QJsonDocument(QJsonArray{ value }).toJson(QJsonDocument::Compact));
}

// Sends one event synchronously, with the button fields as Qt fills them: the press reports the
// left button as held, the release names it as the cause but no longer as held. A move carries no
// button at all, even when it is sent between a press and a release.
void mouse(QWidget *widget, QEvent::Type type, QPoint at) {
	const auto button = (type == QEvent::MouseMove) ? Qt::NoButton : Qt::LeftButton;
	const auto buttons = (type == QEvent::MouseButtonPress || type == QEvent::MouseMove) ? Qt::MouseButtons(button)
		: Qt::MouseButtons();
	QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
	QApplication::sendEvent(widget, &event);
}

// The rows' caches are made when a row is first painted, as on screen.
void paintAll(QWidget *widget) {
	widget->grab();
}

// Paints first because the points come from row links, then moves before pressing so that the
// widget knows what is under the cursor, as it would with a real mouse. It is meant for links
// drawn inside a widget; child buttons are clicked through QTest::mouseClick.
void click(QWidget *widget, QPoint at) {
	paintAll(widget);
	mouse(widget, QEvent::MouseMove, at);
	mouse(widget, QEvent::MouseButtonPress, at);
	mouse(widget, QEvent::MouseButtonRelease, at);
}

// Asks for the widget's own hidden flag and not isVisible(), which would also turn false because
// of a hidden parent.
bool shown(QWidget *widget) {
	return !widget->isHidden();
}

bool enabled(Button *button) {
	return !(button->state() & Button::FlagDisabled);
}

// A page in a window of its own, as the main widget would hold it.
struct Page {
	explicit Page(const QString &peer, bool request = false)
	: widget(std::make_unique<ProfileWidget>(nullptr, Xmpp::peerData()->peer(peer), request)) {
		widget->resize(900, 700);
		widget->show();
		QCoreApplication::processEvents();
	}
	// Gives null when the page's inner widget is of another type: a page for u1002 has a
	// ProfileUserInner, so asking it for a ProfileGroupInner yields nothing. Tests that are about
	// the kind of page verify the pointer for that reason.
	template <typename Inner>
	Inner *inner() const {
		return qobject_cast<Inner*>(widget->inner());
	}
	std::unique_ptr<ProfileWidget> widget;
};

} // namespace

// Only the private slots run as tests, in the order of their declaration; a slot ending in _data
// fills the rows for the slot of the same name. The helpers and shared state below sit in a plain
// private section so that Qt Test does not call them.
class ProfilePagesTest : public QObject {
	Q_OBJECT

private slots:
	// A failed check here keeps the tests from running at all, which they rely on: they use the
	// group and its members without waiting for them again. The widget layer comes up before the
	// session and goes down after it.
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		// Signing in does not mean the peers are known yet; they arrive afterwards, so both are
		// awaited before anything reads them.
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->group(kGroup) != nullptr, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->user(QStringLiteral("u1003")) != nullptr, ChatTest::kWait);
		// The application server's requests carry the session's token, as in the program.
		cloudFile::installSessionHost(Xmpp::xmppManager());
		// Has to follow the wait for the group, since storedGroup() dereferences it. This snapshot
		// is what init() returns to before every test.
		_stored = storedGroup();
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	// Runs before each data row as well as each test. It waits for the previous test's traffic to
	// settle before clearing the records, otherwise a late request would be counted in the next
	// test, where several checks expect exactly one.
	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.clearRecords();
		restoreGroup();
		_hub.calls.clear();
		_boxes.clear();
	}

	void contactPageOffersTheChatActions() {
		Page page(QStringLiteral("u1002"));
		const auto user = page.inner<ProfileUserInner>();
		QVERIFY(user);
		QVERIFY(user->isContact());
		QCOMPARE(page.widget->property("peer").toString(), QStringLiteral("u1002"));
		// The casts give the list one element type; without them the initializer list could not be
		// deduced from buttons, links and check boxes.
		for (const auto widget : { static_cast<QWidget*>(user->sendButton()), static_cast<QWidget*>(user->shareButton()),
				static_cast<QWidget*>(user->aliasLink()), static_cast<QWidget*>(user->searchLink()),
				static_cast<QWidget*>(user->clearLink()), static_cast<QWidget*>(user->notificationsBox()) }) {
			QVERIFY2(shown(widget), widget->metaObject()->className());
		}
		QVERIFY(!shown(user->addButton()));
		QVERIFY(!shown(user->ignoreButton()));
		// The screenshot switch only shows the user's own choice.
		QVERIFY(!enabled(user->screenshotBox()));
		QVERIFY(enabled(user->notificationsBox()));

		QTest::mouseClick(user->sendButton(), Qt::LeftButton);
		QTest::mouseClick(user->shareButton(), Qt::LeftButton);
		QTest::mouseClick(user->searchLink(), Qt::LeftButton);
		QCOMPARE(_hub.calls, (QStringList{ "chat u1002", "share u1002", "search u1002" }));

		// Clearing asks first, naming the contact; only the confirmation clears.
		QTest::mouseClick(user->clearLink(), Qt::LeftButton);
		const auto box = _boxes.last<ConfirmBox>();
		QVERIFY(box);
		QVERIFY(box->text().originalText().contains(QStringLiteral("Bob")));
		// Still the three calls from the send, share and search clicks, which proves that opening
		// the box has cleared nothing. Calling onConfirmed() then stands in for pressing the box's
		// button.
		QCOMPARE(_hub.calls.size(), 3);
		box->onConfirmed();
		QCOMPARE(_hub.calls.last(), QStringLiteral("clear u1002"));

		QTest::keyClick(user, Qt::Key_Escape);
		QCOMPARE(_hub.calls.last(), QStringLiteral("back"));
	}

	// The cover marks the gender the user gave: a user without one (the assistant, an account the
	// directory has no gender for) wears neither mark.
	void genderMark_data() {
		QTest::addColumn<int>("gender");
		QTest::addColumn<bool>("male");
		QTest::addColumn<bool>("female");
		QTest::newRow("male") << int(Xmpp::User::Male) << true << false;
		QTest::newRow("female") << int(Xmpp::User::Female) << false << true;
		QTest::newRow("unknown") << int(Xmpp::User::Unknown) << false << false;
	}
	void genderMark() {
		QFETCH(int, gender);
		QFETCH(bool, male);
		QFETCH(bool, female);
		// Solid colour squares replace the icons, so a single pixel of pure blue or pure red in
		// the picture is enough to tell which mark was drawn.
		const auto mark = [](QColor color) {
			QPixmap result(12, 12);
			result.fill(color);
			return result;
		};
		_hub.icons.insert(int(ProfileHost::Icon::Male), mark(QColor(0, 0, 255)));
		_hub.icons.insert(int(ProfileHost::Icon::Female), mark(QColor(255, 0, 0)));
		const auto user = Xmpp::peerData()->user(QStringLiteral("u1002"));
		QVERIFY(user);
		const auto saved = user->gender();
		user->setGender(Xmpp::User::Gender(gender));
		// The page lives only inside this lambda, so it is gone before the gender and the icons
		// are put back. Both are restored before the first check on the picture, because a failing
		// check returns at once and would leave them changed for the next row.
		const auto shot = [] {
			Page page(QStringLiteral("u1002"));
			return page.widget->inner()->grab().toImage();
		}();
		user->setGender(saved);
		_hub.icons.clear();
		const auto has = [&](QRgb color) {
			for (auto y = 0; y != shot.height(); ++y) {
				for (auto x = 0; x != shot.width(); ++x) {
					if (shot.pixel(x, y) == color) {
						return true;
					}
				}
			}
			return false;
		};
		QVERIFY(!shot.isNull());
		QCOMPARE(has(qRgb(0, 0, 255)), male);
		QCOMPARE(has(qRgb(255, 0, 0)), female);
	}

	// Four roles, each inside and outside, with and without video, give sixteen rows. A row's name
	// joins the parts that apply, for example "manager outside video".
	void groupRoles_data() {
		QTest::addColumn<QString>("role");
		QTest::addColumn<bool>("outside");
		QTest::addColumn<bool>("video");
		for (const auto role : { "owner", "manager", "member", "stranger" }) {
			for (const auto outside : { false, true }) {
				for (const auto video : { false, true }) {
					QTest::newRow(qPrintable(QStringLiteral("%1%2%3").arg(QString::fromLatin1(role),
						outside ? QStringLiteral(" outside") : QString(), video ? QStringLiteral(" video") : QString())))
						<< QString::fromLatin1(role) << outside << video;
				}
			}
		}
	}
	void groupRoles() {
		QFETCH(QString, role);
		QFETCH(bool, outside);
		QFETCH(bool, video);
		const auto group = Xmpp::peerData()->group(kGroup);
		// The signed-in user owns the stored group, so every other role first hands the ownership
		// to Carol. A manager is then listed as one, a stranger is taken out of the member list,
		// and a plain member needs nothing more. Only the client's record changes; init() restores
		// it.
		if (role != QLatin1String("owner")) {
			group->setOwner(QStringLiteral("u1003"));
		}
		if (role == QLatin1String("manager")) {
			group->setGroupManagers({ { QStringLiteral("u1001"), QString() } });
		} else if (role == QLatin1String("stranger")) {
			group->setMembers({ QStringLiteral("u1002"), QStringLiteral("u1003") });
		}
		auto &info = Xmpp::server()->functionInfo;
		// The server's function flags are global to the program, so they are changed only while
		// the page is built and put back right after, before any check can return early. The
		// checks below thus describe what the page decided while it was being constructed.
		const auto saved = info;
		info.tokenLogin = outside ? QStringLiteral("ketrova") : QString();
		info.videoMcuOpenMcu = video;
		Page page(kGroup);
		info = saved;
		const auto inner = page.inner<ProfileGroupInner>();
		QVERIFY(inner);

		// The two flags carry the whole table: an owner has manage and member, a plain member only
		// member, a stranger neither. The send button shows for a plain member alone, and the join
		// button for a stranger alone.
		const auto manage = (role == QLatin1String("owner") || role == QLatin1String("manager"));
		const auto member = (role != QLatin1String("stranger"));
		QCOMPARE(shown(inner->sendButton()), member && !manage);
		QCOMPARE(shown(inner->shareButton()), member);
		QCOMPARE(shown(inner->inviteButton()), manage);
		QCOMPARE(shown(inner->videoButton()), member && video);
		QCOMPARE(shown(inner->joinButton()), !member);
		QCOMPARE(shown(inner->exportMembersLink()), manage);
		QCOMPARE(shown(inner->exportHistoryLink()), manage);
		QCOMPARE(shown(inner->qrCodeLink()), member);
		QCOMPARE(shown(inner->searchLink()), member);
		QCOMPARE(shown(inner->pexiIdLink()), manage);
		for (auto i = 0; i != ProfileGroupInner::SwitchCount; ++i) {
			const auto which = ProfileGroupInner::Switch(i);
			const auto box = inner->switchBox(which);
			// Every switch is hidden from a stranger, and VoiceOnly also from members when the
			// outside flag is set.
			const auto expectShown = member && !(which == ProfileGroupInner::VoiceOnly && outside);
			QVERIFY2(shown(box) == expectShown, qPrintable(box->text()));
			// Three levels of right: any member may change his own notifications, only the owner
			// may change ScreenshotPunish, and the remaining switches follow manage. The state is
			// checked for hidden boxes too, so a stranger's switches must be disabled as well as
			// out of sight.
			const auto expectEnabled = (which == ProfileGroupInner::Notifications) ? member
				: (which == ProfileGroupInner::ScreenshotPunish) ? (role == QLatin1String("owner"))
				: manage;
			QVERIFY2(enabled(box) == expectEnabled, qPrintable(box->text()));
		}
		// With the buttons side by side, each as wide as the others.
		if (member && video) {
			QCOMPARE(inner->videoButton()->width(), inner->shareButton()->width());
		}
	}

	// The notification switch of a contact's and a group's page is on while notifications are on
	// (the default of a new peer) and off for a muted chat.
	void notificationSwitchShowsWhetherNotificationsAreOn_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("on");
		QTest::newRow("contact, on") << "u1002" << true;
		QTest::newRow("contact, muted") << "u1002" << false;
		QTest::newRow("group, on") << QString(kGroup) << true;
		QTest::newRow("group, muted") << QString(kGroup) << false;
	}
	void notificationSwitchShowsWhetherNotificationsAreOn() {
		QFETCH(QString, peer);
		QFETCH(bool, on);
		const auto record = Xmpp::peerData()->peer(peer);
		QVERIFY(record);
		const auto was = record->pushState();
		// Muting is not part of what init() restores, so the guard puts the old state back even
		// when a check below returns early.
		const auto restore = qScopeGuard([&] { record->setPushState(was); });
		record->setPushState(on);
		Page page(peer);
		const auto box = (peer == kGroup) ? page.inner<ProfileGroupInner>()->switchBox(ProfileGroupInner::Notifications)
			: page.inner<ProfileUserInner>()->notificationsBox();
		QVERIFY(shown(box));
		QCOMPARE(box->checked(), on);
		// Each row saves its picture under its own name, such as
		// profile_notifications_u1002_muted.png, in PEXI_SHOTS_DIR or, when that is not set, in
		// the current directory.
		const auto name = QStringLiteral("profile_notifications_%1_%2.png").arg(peer, on ? "on" : "muted");
		QVERIFY(page.widget->grab().save(QDir(qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath())).filePath(name)));
	}

	// A click on it mutes the chat on the service, which keeps it and tells the client; a second
	// click turns the notifications on again.
	void notificationSwitchChangeIsKept_data() {
		QTest::addColumn<QString>("peer");
		QTest::newRow("contact") << "u1002";
		QTest::newRow("group") << QString(kGroup);
	}
	void notificationSwitchChangeIsKept() {
		QFETCH(QString, peer);
		const auto record = Xmpp::peerData()->peer(peer);
		QVERIFY(record);
		// Starts from a known state so that the first click is certain to mute. The second click
		// at the end turns the notifications on again, on the service as well as in the record.
		record->setPushState(true);
		Page page(peer);
		const auto box = (peer == kGroup) ? page.inner<ProfileGroupInner>()->switchBox(ProfileGroupInner::Notifications)
			: page.inner<ProfileUserInner>()->notificationsBox();
		QVERIFY(box->checked());
		QTest::mouseClick(box, Qt::LeftButton);
		// The record and the box are awaited separately: the record changes first when the
		// service's answer comes, and the box follows it.
		QTRY_VERIFY_WITH_TIMEOUT(!record->pushState(), ChatTest::kWait);
		QTRY_VERIFY(!box->checked());
		const auto kept = _server.control({ { "action", "settingsstate" }, { "user", "u1001" } })
			.value("pushstatus").toObject();
		// Comparing with a JSON false, and not through toBool(), also fails when the service has
		// no entry for the peer, since a missing value is undefined and not false.
		QCOMPARE(kept.value(peer), QJsonValue(false));
		QTest::mouseClick(box, Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(record->pushState(), ChatTest::kWait);
		QTRY_VERIFY(box->checked());
	}

	void switchSendsTheNegationOfTheStoredValue() {
		const auto group = Xmpp::peerData()->group(kGroup);
		// The store says false while the box is about to say true, which makes the two possible
		// rules give different requests: negating the store sends true, negating the box would
		// send false.
		group->setGroupPublicSwitchState(false);
		Page page(kGroup);
		const auto inner = page.inner<ProfileGroupInner>();
		const auto box = inner->switchBox(ProfileGroupInner::Public);
		// The box already shows "on" by a report; the request still asks the negation of the store.
		box->setChecked(true);
		QTest::mouseClick(box, Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(kProperties).size(), 1, ChatTest::kWait);
		QVERIFY(compact(_server.requests(kProperties).at(0).toObject().value(QStringLiteral("payload")))
			.contains(QStringLiteral("true")));
	}

	void refusedSwitchComesBack() {
		const auto group = Xmpp::peerData()->group(kGroup);
		group->setGroupPublicSwitchState(false);
		// The server answers this request with a refusal until the mode is set back at the end;
		// the mode lives in the server shared by all the tests.
		_server.setMode(kProperties, QStringLiteral("refuse"));
		Page page(kGroup);
		const auto box = page.inner<ProfileGroupInner>()->switchBox(ProfileGroupInner::Public);
		QVERIFY(!box->checked());
		QTest::mouseClick(box, Qt::LeftButton);
		// Checked without waiting: the box flips as soon as it is clicked, before the answer. Only
		// the refusal then turns it off again, which needs the event loop and therefore the QTRY
		// below.
		QVERIFY(box->checked());
		QTRY_VERIFY_WITH_TIMEOUT(!box->checked(), ChatTest::kWait);
		_server.setMode(kProperties, QStringLiteral("ok"));
	}

	void plainMemberCannotFlipARule() {
		Xmpp::peerData()->group(kGroup)->setOwner(QStringLiteral("u1003"));
		Page page(kGroup);
		const auto box = page.inner<ProfileGroupInner>()->switchBox(ProfileGroupInner::Public);
		const auto before = box->checked();
		QTest::mouseClick(box, Qt::LeftButton);
		// Nothing signals that a request was not sent, so the test gives a wrong one some time to
		// reach the server before it looks at the records.
		QTest::qWait(200);
		QCOMPARE(box->checked(), before);
		QVERIFY(_server.requests(kProperties).isEmpty());
	}

	void memberOrderAndRemoveThroughTheConfirmation() {
		const auto group = Xmpp::peerData()->group(kGroup);
		group->setGroupManagers({ { QStringLiteral("u1003"), QString() } });
		Page page(kGroup);
		const auto inner = page.inner<ProfileGroupInner>();
		// Owner first, then managers, then the other members: Carol stands before Bob only because
		// she was made a manager above. That puts Bob in row 2, the index used for his links
		// below.
		QCOMPARE(inner->memberIds(), (QStringList{ "u1001", "u1003", "u1002" }));

		// Pressed on "Remove" and released elsewhere: nothing opens.
		paintAll(inner);
		const auto bob = inner->removeLinkAt(2);
		mouse(inner, QEvent::MouseMove, bob);
		mouse(inner, QEvent::MouseButtonPress, bob);
		// Three rows below row 2 lies past the end of a three-member list, so the release lands on
		// no link at all.
		mouse(inner, QEvent::MouseMove, bob + QPoint(0, 3 * inner->rowHeight()));
		mouse(inner, QEvent::MouseButtonRelease, bob + QPoint(0, 3 * inner->rowHeight()));
		QVERIFY(!_boxes.last<ConfirmBox>());

		click(inner, bob);
		const auto box = _boxes.last<ConfirmBox>();
		QVERIFY(box);
		QVERIFY(box->text().originalText().contains(QStringLiteral("Bob")));
		box->onConfirmed();
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(QStringLiteral("/protocol/xmpp/iq/mucroom#kickmember")).size(), 1,
			ChatTest::kWait);
		QVERIFY(compact(_server.requests(QStringLiteral("/protocol/xmpp/iq/mucroom#kickmember")).at(0))
			.contains(QStringLiteral("u1002")));
		// Confirming the removal also leads to the group's chat, which the hub records instead of
		// opening it.
		QCOMPARE(_hub.calls.last(), QStringLiteral("chat u1001_1"));

		// The owner makes Bob a manager: the full new list goes out.
		_boxes.clear();
		click(inner, inner->managerLinkAt(2));
		const auto manager = _boxes.last<ConfirmBox>();
		QVERIFY(manager);
		manager->onConfirmed();
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(kProperties).size(), 1, ChatTest::kWait);
		const auto sent = compact(_server.requests(kProperties).at(0));
		// Carol is already a manager and must be in the request beside Bob; a request with Bob
		// alone would not be the full list.
		QVERIFY(sent.contains(QStringLiteral("u1002")) && sent.contains(QStringLiteral("u1003")));
	}

	// A member's row, department first, on a narrow and a wide page: the name drawn with at most one
	// ellipsis and the person's own name kept, as the chat rows are.
	void memberRowNames_data() {
		QTest::addColumn<int>("name");
		QTest::addColumn<int>("width");
		const auto &names = GuiTest::rowNameCases();
		for (auto i = 0; i != int(names.size()); ++i) {
			// Each name case is tried at both widths, and the row carries only the case's index,
			// because the case itself is looked up again in the test.
			for (const auto width : { 400, 900 }) {
				QTest::addRow("%s, %d wide", names[i].tag, width) << i << width;
			}
		}
	}
	void memberRowNames() {
		QFETCH(int, name);
		QFETCH(int, width);
		const auto &names = GuiTest::rowNameCases()[name];
		const auto bob = Xmpp::peerData()->user(QStringLiteral("u1002"));
		const auto group = Xmpp::peerData()->group(kGroup);
		QVERIFY(bob && bob->alias().isEmpty() && group);
		// The old nicks and department are copied into the guard as it is created, before the
		// changes below. init() restores neither of them, so the guard has to do it on every way
		// out of the test.
		const auto restore = qScopeGuard([=, nicks = group->memberNicks(), department = bob->departmentGroup()] {
			group->setMemberNicks(nicks);
			bob->setDepartmentGroup(department);
		});
		// The member's name in the group, after his department.
		auto nicks = group->memberNicks();
		nicks.insert(QStringLiteral("u1002"), QString::fromUtf8(names.nickname));
		group->setMemberNicks(nicks);
		bob->setDepartmentGroup(names.joinedGroup());
		Page page(kGroup);
		page.widget->resize(width, 700);
		QCoreApplication::processEvents();
		const auto inner = page.inner<ProfileGroupInner>();
		const auto row = inner->memberIds().indexOf(QStringLiteral("u1002"));
		QVERIFY(row >= 0);
		// The rows have one height, so the row's top follows from its index: Bob in row 2 starts
		// two row heights below the first.
		const auto top = inner->memberRowsTop() + row * inner->rowHeight();
		const auto drawn = GuiTest::DrawnText::of(inner);
		// Only text drawn between the row's top and the bottom of its name line is taken, so that
		// the other lines of the row and the neighbouring rows stay out of the comparison.
		const auto line = drawn->textIn(top, top + int(st::profileListNameTop) + st::profileListNameFont->height);
		QVERIFY2(!line.isEmpty(), "no name drawn");
		// The room left for the name: the column without the photo, the widths of the two links
		// the owner sees in the row, and three paddings. It must follow the layout of the row, or
		// the check would judge the ellipsis by a wrong width.
		const auto textWidth = inner->columnWidth() - st::linkFont->width(lang(lng_profile_kick))
			- st::linkFont->width(lang(lng_group_manager_set)) - 3 * st::profileListPadding.width()
			- int(st::profileListPhotoSize);
		// The last argument is the width of an ellipsis followed by the member's own name, the
		// shortest text that still keeps that name whole.
		const auto fault = GuiTest::rowNameFault(line, names, textWidth,
			st::profileListNameFont->width(QStringLiteral("...") + QString::fromUtf8(names.nickname)));
		QVERIFY2(fault.isEmpty(), qPrintable(fault));
	}

	void refusedKickShowsTheReason() {
		// The text given here is what the box must show later, so the test proves that the reason
		// comes from the server's answer and not from the client.
		_server.setMode(QStringLiteral("/protocol/xmpp/iq/mucroom#kickmember"), QStringLiteral("refuse"), 5,
			QStringLiteral("only the owner removes members"));
		Page page(kGroup);
		const auto inner = page.inner<ProfileGroupInner>();
		// The row is looked up and not fixed, so this test does not depend on the order of the
		// members.
		click(inner, inner->removeLinkAt(inner->memberIds().indexOf(QStringLiteral("u1002"))));
		QVERIFY(_boxes.last<ConfirmBox>());
		_boxes.last<ConfirmBox>()->onConfirmed();
		QTRY_VERIFY_WITH_TIMEOUT(_boxes.last<InformBox>() != nullptr, ChatTest::kWait);
		QVERIFY(_boxes.last<InformBox>()->text().originalText().contains(QStringLiteral("only the owner")));
		_server.setMode(QStringLiteral("/protocol/xmpp/iq/mucroom#kickmember"), QStringLiteral("ok"));
	}

	// The client believes it owns the group; the service knows better and says why.
	void forgedRemovalIsRefusedByTheService() {
		// Changes the owner in the service only. The client's record still names Alice, so the
		// page goes on offering the remove link. init() restores just the client's side, which is
		// why the service's owner is set back at the end.
		_server.control({ { "action", "groupowner" }, { "group", kGroup }, { "owner", "u1003" } });
		Page page(kGroup);
		const auto inner = page.inner<ProfileGroupInner>();
		click(inner, inner->removeLinkAt(inner->memberIds().indexOf(QStringLiteral("u1002"))));
		QVERIFY(_boxes.last<ConfirmBox>());
		_boxes.last<ConfirmBox>()->onConfirmed();
		QTRY_VERIFY_WITH_TIMEOUT(_boxes.last<InformBox>() != nullptr, ChatTest::kWait);
		QVERIFY(_boxes.last<InformBox>()->text().originalText().contains(QStringLiteral("only the owner")));
		_server.control({ { "action", "groupowner" }, { "group", kGroup }, { "owner", "u1001" } });
	}

	// The QR code comes from the application server with the session's token and the card of the
	// group, a code a reader gets the request back from, as the box shows it and as it saves it; a
	// refusal there draws the request text instead.
	void qrCodeFromTheApplicationServer() {
		Page page(kGroup);
		const auto inner = page.inner<ProfileGroupInner>();
		QTest::mouseClick(inner->qrCodeLink(), Qt::LeftButton);
		// The box opens only after the application server has answered, so from here on its record
		// of the request can be read without another wait.
		QTRY_VERIFY_WITH_TIMEOUT(_boxes.last<QRCodeBox>() != nullptr, ChatTest::kWait);
		const auto sent = _server.state().value(QStringLiteral("qrcodes")).toArray();
		QCOMPARE(sent.size(), 1);
		const auto entry = sent.at(0).toObject();
		QCOMPARE(entry.value("token").toString(), Xmpp::xmppManager()->accessToken());
		QCOMPARE(entry.value("card").toObject().value("name").toString(), kGroup);
		QCOMPARE(entry.value("card").toObject().value("type").toString(), QStringLiteral("groupinfo"));
		// The server's picture, not a code drawn here.
		const auto box = _boxes.last<QRCodeBox>();
		QVERIFY(!box->hasCode());
		// The body is a form field; cutting the five characters of "info=" leaves the request text
		// that the code must hold.
		const auto request = entry.value("body").toString().mid(int(qstrlen("info=")));
		QVERIFY(request.startsWith(QStringLiteral("{\"bi\":")));
		// The height is the width plus the title, which leaves a square below the title for the
		// code.
		box->resize(box->width(), box->width() + int(st::boxTitleHeight));
		const auto shot = box->grab().toImage();
		QVERIFY(shot.save(QDir(qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath())).filePath(QStringLiteral("profile_qrcode_box.png"))));
		// Read twice on purpose: once from the box as painted, where scaling or a missing margin
		// could spoil the code, and once from the image the box saves.
		QCOMPARE(readQrCode(shot), request);
		QCOMPARE(readQrCode(box->codeImage()), request);

		// The first box has to go, or the wait below would find it at once and hasCode() would be
		// asked of the wrong box.
		_boxes.clear();
		_server.control({ { "action", "qrcode" }, { "answer", "refuse" } });
		QTest::mouseClick(inner->qrCodeLink(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_boxes.last<QRCodeBox>() != nullptr, ChatTest::kWait);
		QVERIFY(_boxes.last<QRCodeBox>()->hasCode());
		_server.control({ { "action", "qrcode" }, { "answer", "ok" } });
	}

	// Subscribing to a channel: a refusal names the channel and the service's reason; then the enter
	// button and the chat actions come; a result about another channel changes nothing.
	void channelSubscription() {
		Xmpp::Channel channel(QStringLiteral("ch_news"));
		channel.setNickname(QStringLiteral("News"));
		channel.setDescription(QStringLiteral("Daily <b>news</b>"));
		const auto peers = Xmpp::peerData();
		peers->addOrUpdateChannel(&channel, false);
		// Makes sure the test begins unsubscribed whatever the peer data held for this channel
		// before.
		peers->removeSubscribedChannel(QStringLiteral("ch_news"), false);
		const auto path = QStringLiteral("/protocol/xmpp/iq/subscribechannel");
		_server.setMode(path, QStringLiteral("refuse"), 5, QStringLiteral("closed channel"));
		Page page(QStringLiteral("ch_news"));
		const auto inner = page.inner<ProfileChannelInner>();
		QVERIFY(inner && !inner->isBot());
		QVERIFY(shown(inner->subscribeButton()) && !shown(inner->enterButton()));
		QVERIFY(!shown(inner->searchLink()) && !shown(inner->clearLink()));
		QVERIFY(shown(inner->qrCodeLink()));
		// The article history opens in the overview's channel-article list, subscribed or not.
		QVERIFY(shown(inner->historyLink()));
		QTest::mouseClick(inner->historyLink(), Qt::LeftButton);
		QCOMPARE(_hub.calls.last(), QStringLiteral("overview ch_news 3 -4"));

		QTest::mouseClick(inner->subscribeButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_boxes.last<InformBox>() != nullptr, ChatTest::kWait);
		const auto refusal = _boxes.last<InformBox>()->text().originalText();
		QVERIFY(refusal.contains(QStringLiteral("News")) && refusal.contains(QStringLiteral("closed channel")));
		QVERIFY(!shown(inner->enterButton()));

		_boxes.clear();
		// The result is emitted by hand with another channel's id. Every page listening to the
		// manager receives it, so the page has to compare the id with its own; the boxes were
		// emptied just before so that any new one would show.
		emit Xmpp::xmppManager()->subscribeChannelResult(QStringLiteral("ch_sport"), 5, QStringLiteral("other"));
		QVERIFY(_boxes.shown.empty());

		_server.setMode(path, QStringLiteral("ok"));
		QTest::mouseClick(inner->subscribeButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(shown(inner->enterButton()), ChatTest::kWait);
		QVERIFY(!shown(inner->subscribeButton()));
		QVERIFY(shown(inner->searchLink()) && shown(inner->clearLink()));
		QTest::mouseClick(inner->enterButton(), Qt::LeftButton);
		QCOMPARE(_hub.calls.last(), QStringLiteral("chat ch_news"));
	}

	// A bot that is not public offers no subscription, share or QR code, and a forced click sends
	// nothing.
	void privateBotOffersNothing() {
		Xmpp::Bot bot(QStringLiteral("bot_helper"));
		bot.setNickname(QStringLiteral("Helper"));
		bot.setIsPublic(false);
		const auto peers = Xmpp::peerData();
		peers->addOrUpdateBot(&bot, false);
		Page page(QStringLiteral("bot_helper"));
		const auto inner = page.inner<ProfileChannelInner>();
		QVERIFY(inner && inner->isBot());
		for (const auto widget : { static_cast<QWidget*>(inner->subscribeButton()),
				static_cast<QWidget*>(inner->shareButton()), static_cast<QWidget*>(inner->qrCodeLink()),
				static_cast<QWidget*>(inner->enterButton()) }) {
			QVERIFY(!shown(widget));
		}
		QVERIFY(!shown(inner->historyLink()));
		// Calls the slot directly, since the hidden button cannot be clicked by a user. The guard
		// must therefore sit in the slot and not only in the button's visibility.
		inner->onSubscribe();
		QTest::qWait(200);
		QVERIFY(_server.requests(QStringLiteral("/protocol/xmpp/iq/subscribebot")).isEmpty());
	}

	// A refused subscription names the channel inside its sentence: an override in the name
	// from the server stays out of it, so the rest of the sentence is not turned around.
	void refusalNamesTheChannelWithoutOverride() {
		Xmpp::Channel record(QStringLiteral("ch_override"));
		// U+202E is the right-to-left override: after it "txt.exe" would be displayed reversed,
		// together with the rest of the sentence. The expected text is the same name with just
		// that character gone, "Newstxt.exe".
		record.setNickname(QStringLiteral("News") + QChar(0x202E) + QStringLiteral("txt.exe"));
		Xmpp::peerData()->addOrUpdateChannel(&record, false);
		Page page(QStringLiteral("ch_override"));
		const auto inner = page.inner<ProfileChannelInner>();
		QVERIFY(inner);
		inner->onSubscribeResult(QStringLiteral("ch_override"), 1, QStringLiteral("closed"));
		const auto box = _boxes.last<ConfirmBox>();
		QVERIFY(box);
		QCOMPARE(box->text().originalText(),
			QString(lng_channel_subscribe_failed(lt_name, QStringLiteral("Newstxt.exe"), lt_error, QStringLiteral("closed"))));
	}

	// The id row of a channel or bot shows its id, and is left out while the id is unknown.
	void idLines_data() {
		QTest::addColumn<bool>("bot");
		QTest::addColumn<QString>("pexiId");
		QTest::addColumn<QString>("line");
		QTest::newRow("channel") << false << "news01" << QString(lang(lng_channel_id_text)) + "news01";
		QTest::newRow("channel without id") << false << "" << "";
		QTest::newRow("bot") << true << "helper01" << QString(lang(lng_bot_id_text)) + "helper01";
		QTest::newRow("bot without id") << true << "" << "";
	}
	void idLines() {
		QFETCH(bool, bot);
		QFETCH(QString, pexiId);
		QFETCH(QString, line);
		const auto peers = Xmpp::peerData();
		// The id is made from the row's tag, so each row gets a record of its own and no id is
		// left over from the row before: "channel without id" becomes ch_ids_channel_without_id.
		const auto name = QStringLiteral("%1_ids_%2").arg(bot ? "bot" : "ch").arg(QTest::currentDataTag()).replace(' ', '_');
		if (bot) {
			Xmpp::Bot record(name);
			record.setNickname(QStringLiteral("Bot"));
			record.setPexiId(pexiId);
			peers->addOrUpdateBot(&record, false);
		} else {
			Xmpp::Channel record(name);
			record.setNickname(QStringLiteral("Channel"));
			record.setPexiId(pexiId);
			peers->addOrUpdateChannel(&record, false);
		}
		Page page(name);
		const auto inner = page.inner<ProfileChannelInner>();
		QVERIFY(inner);
		QCOMPARE(inner->isBot(), bot);
		QCOMPARE(inner->idLine(), line);
	}

	// A name from the server longer than two lines is elided above the lines the page sets
	// below it (the Pexi ID, the member count or the ID line), never drawn over them: below two
	// name lines the header reads the same as with a short name.
	void longNameStaysInItsLines_data() {
		QTest::addColumn<bool>("channel");
		QTest::newRow("group") << false;
		QTest::newRow("channel") << true;
	}
	void longNameStaysInItsLines() {
		QFETCH(bool, channel);
		const auto peers = Xmpp::peerData();
		const auto longName = QStringLiteral("Research and development ").repeated(40);
		// Sets the name, builds a fresh page and returns only the strip between the end of the
		// second name line and the bottom of the photo. The name itself is left out of the
		// picture, so two different names must give equal strips unless one of them runs over.
		const auto header = [&](const QString &nickname) {
			QString peer = kGroup;
			if (channel) {
				peer = QStringLiteral("ch_long_name");
				Xmpp::Channel record(peer);
				record.setNickname(nickname);
				peers->addOrUpdateChannel(&record, false);
			} else {
				peers->group(kGroup)->setNickname(nickname);
			}
			Page page(peer);
			const auto inner = page.widget->inner();
			const auto top = st::profilePadding.top() + int(st::setNameTop) + 2 * st::profileNameFont->height;
			const auto bottom = st::profilePadding.top() + int(st::profilePhotoSize);
			return inner->grab(QRect(0, top, inner->width(), bottom - top)).toImage();
		};
		// Read before the first call of the lambda, which overwrites the group's name, and put
		// back before the comparison can end the test.
		const auto saved = peers->group(kGroup)->nickname();
		const auto shortHeader = header(QStringLiteral("R&D"));
		const auto longHeader = header(longName);
		peers->group(kGroup)->setNickname(saved);
		QVERIFY(!shortHeader.isNull());
		QCOMPARE(longHeader, shortHeader);
	}

	void nameAndPexiIdChecks_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("pexiId");
		const auto empty = QString(lang(lng_set_groupname_empty));
		const auto longName = QString(lang(lng_set_groupname_too_long));
		const auto length = QString(lang(lng_set_grouppexiid_length_invalid));
		const auto content = QString(lang(lng_set_grouppexiid_content_invalid));
		// An empty expectation means the text is accepted. The rows sit on the edges: a name may
		// have 1 to 15 characters, a Pexi ID 4 to 20. The content rows have a valid length, so
		// that the length refusal does not hide the one about the characters.
		QTest::newRow("empty") << QString() << empty << length;
		QTest::newRow("three letters") << "abc" << QString() << length;
		QTest::newRow("four letters") << "abcd" << QString() << QString();
		QTest::newRow("underscore") << "ab_1" << QString() << content;
		QTest::newRow("fifteen") << QString(15, 'a') << QString() << QString();
		QTest::newRow("sixteen") << QString(16, 'a') << longName << QString();
		QTest::newRow("twenty") << QString(10, 'a') + QString(10, '7') << longName << QString();
		QTest::newRow("twenty-one") << QString(21, 'a') << longName << length;
		QTest::newRow("not latin") << QStringLiteral("ääää") << QString() << content;
	}
	void nameAndPexiIdChecks() {
		QFETCH(QString, text);
		QFETCH(QString, name);
		QFETCH(QString, pexiId);
		QCOMPARE(ProfileGroupInner::groupNameRefusal(text), name);
		QCOMPARE(ProfileGroupInner::pexiIdRefusal(text), pexiId);
	}

	void tooNarrowOrTallPhotoIsRefused_data() {
		QTest::addColumn<QSize>("size");
		QTest::addColumn<bool>("refused");
		// The edge is a ratio of ten to one in either direction: 1000x100 is exactly ten and
		// passes, 1100x100 is eleven, and 100x1001 is just over ten.
		QTest::newRow("1100x100") << QSize(1100, 100) << true;
		QTest::newRow("1000x100") << QSize(1000, 100) << false;
		QTest::newRow("100x1001") << QSize(100, 1001) << true;
		QTest::newRow("null") << QSize() << true;
	}
	void tooNarrowOrTallPhotoIsRefused() {
		QFETCH(QSize, size);
		QFETCH(bool, refused);
		Page page(kGroup);
		const auto inner = page.inner<ProfileGroupInner>();
		QImage image;
		// A default QSize is invalid, so the "null" row hands over a null image, as a failed load
		// would.
		if (size.isValid()) {
			image = QImage(size, QImage::Format_RGB32);
			image.fill(Qt::gray);
		}
		inner->setPhotoImage(image);
		// A refusal leaves a status text and opens no box, while an accepted photo does the
		// reverse. Checking both catches a photo that is refused and still goes on to the next
		// step.
		QCOMPARE(inner->photoStatus().isEmpty(), !refused);
		QCOMPARE(_boxes.shown.empty(), refused);
	}

	// A picked picture is read by the program's reader: one declaring more pixels than it decodes
	// is refused as a bad photo before anything is decoded, like a file that is no picture.
	void pickedPhotoIsReadWithinTheLimit_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<bool>("refused");
		const auto picture = [](int side) {
			QImage image(side, side, QImage::Format_RGB32);
			image.fill(Qt::gray);
			QByteArray bytes;
			QBuffer buffer(&bytes);
			buffer.open(QIODevice::WriteOnly);
			image.save(&buffer, "PNG");
			return bytes;
		};
		// With the limit of 10000 pixels set in the test, 64x64 is 4096 pixels and passes, while
		// 200x200 is 40000 and is refused although it is a valid PNG.
		QTest::newRow("within the limit") << picture(64) << false;
		QTest::newRow("beyond the limit") << picture(200) << true;
		QTest::newRow("no picture") << QByteArray("not a picture") << true;
	}
	void pickedPhotoIsReadWithinTheLimit() {
		QFETCH(QByteArray, bytes);
		QFETCH(bool, refused);
		QTemporaryDir dir;
		const auto path = dir.filePath(QStringLiteral("picked.png"));
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(bytes);
		file.close();
		// The limit is global to the image reader, so it is lowered only around the page and the
		// pick, and set back before the checks can return. The chosen file stands in for the
		// answer of a file dialog.
		Images::setMaxPixels(100 * 100);
		_boxes.chosenFiles = QStringList{ path };
		Page page(kGroup);
		page.inner<ProfileGroupInner>()->onUpdatePhoto();
		Images::setMaxPixels(Images::kDefaultMaxPixels);
		_boxes.chosenFiles.clear();
		QCOMPARE(page.inner<ProfileGroupInner>()->photoStatus().isEmpty(), !refused);
		QCOMPARE(_boxes.shown.empty(), refused);
	}

private:
	// The parts of the group's record that tests change and init() puts back. A test that changes
	// anything else, such as nicks, the name or the push state, has to restore it itself.
	struct GroupState {
		QString owner;
		QStringList members;
		QVariantMap managers;
		bool isPublic = false;
	};
	static GroupState storedGroup() {
		const auto group = Xmpp::peerData()->group(kGroup);
		return { group->owner(), group->members(), group->groupManagers(), group->groupPublicSwitchState() };
	}
	// Writes only to the client's record and sends nothing, so a change made on the server has to
	// be undone there by the test that made it.
	void restoreGroup() {
		const auto group = Xmpp::peerData()->group(kGroup);
		group->setOwner(_stored.owner);
		group->setMembers(_stored.members);
		group->setGroupManagers(_stored.managers);
		group->setGroupPublicSwitchState(_stored.isPublic);
	}
	// What a reader finds in the picture: zbarimg's text, empty when it finds no code.
	QString readQrCode(const QImage &picture) {
		const auto path = QDir(_session.path()).filePath(QStringLiteral("qrcode-read.png"));
		if (!picture.save(path)) {
			return QString();
		}
		QProcess zbar;
		zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("--raw"), QStringLiteral("-q"), path });
		if (!zbar.waitForFinished(20000)) {
			return QString();
		}
		// The output ends with a line break that is not part of the code, hence the trimming.
		return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
	}

	ChatTest::SignedInSession _session;
	// Refers to the server inside _session, so it must stay declared after it: members are
	// initialized in the order of their declaration.
	ChatTest::ChatServer &_server = _session.server();
	ProfileTest::Boxes _boxes;
	ProfileTest::Hub _hub;
	GroupState _stored;
};

QTEST_MAIN(ProfilePagesTest)
#include "tst_profilepages.moc"
