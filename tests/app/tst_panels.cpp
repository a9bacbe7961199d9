// The composer's popups: the emoji panel with its recent list and skin tones, the mention and
// hashtag popup driven from a text field, the drop-down panel, the drop areas, and the member
// popup of a group with its member card.
#include "historyfixture.h"

#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"
#include "app/platform/pspecific_linux.h"

#include "core/session_identity.h"
#include "gui/emoji/recent_emoji.h"
#include "gui/flatcheckbox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "inputs_test_support.h"
#include "gui/scrollarea.h"
#include "peximanager/topicserver.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

namespace {

// The first emoji of a category with skin tones (or without, when tones is false).
EmojiPtr findEmoji(EmojiCategory category, bool tones, int skip = 0) {
	for (const auto emoji : emojiPack(category)) {
		if (bool(emoji->color) == tones && skip-- == 0) {
			return emoji;
		}
	}
	return nullptr;
}

// Where a category's emoji stands in the panel's grid.
int indexIn(EmojiCategory category, EmojiPtr emoji) {
	return emojiPack(category).indexOf(emoji);
}

} // namespace

class PanelsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
	}
	void cleanupTestCase() {
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		Xmpp::setSelf("u1");
		cRefRecentEmojis().clear();
		cRefRecentEmojisPreload().clear();
		cRefEmojiVariants().clear();
	}
	void cleanup() {
		_fixture.reset();
	}

	// Choosing counts a use: the emoji moves up past every entry whose count does not exceed its
	// own; a new one enters with 1 above the ones; a count past 0x8000 halves them all; 42 at most.
	void recentCounting() {
		const auto people = emojiPack(EmojiCategory::People);
		const auto a = people[0], b = people[1], c = people[2], d = people[3], e = people[4];
		auto &recent = cRefRecentEmojis();
		recent = { { a, 5 }, { b, 3 }, { c, 3 }, { d, 1 } };
		countRecentEmoji(c);
		QCOMPARE(recent, (RecentEmojiPack{ { a, 5 }, { c, 4 }, { b, 3 }, { d, 1 } }));
		countRecentEmoji(e);
		QCOMPARE(recent, (RecentEmojiPack{ { a, 5 }, { c, 4 }, { b, 3 }, { e, 1 }, { d, 1 } }));
		recent[0].second = 0x8000;
		countRecentEmoji(a);
		QCOMPARE(recent, (RecentEmojiPack{ { a, 0x4000 }, { c, 2 }, { b, 1 }, { e, 1 }, { d, 1 } }));

		recent.clear();
		for (auto i = 0; i != 42; ++i) {
			recent.push_back({ people[10 + i], ushort((i < 40) ? 3 : 1) });
		}
		countRecentEmoji(e);
		QCOMPARE(recent.size(), 42);
		QCOMPARE(recent[40], qMakePair(e, ushort(1)));
		QCOMPARE(recent[41], qMakePair(people[50], ushort(1)));
	}

	// A click on an emoji without tones chooses it at once and the panel stays; reopened, the
	// panel is at the top with Recent checked and the choice first in it.
	void choosingFromThePanel() {
		QWidget window;
		window.resize(600, 600);
		EmojiPan pan(&window);
		pan.move(50, 50);
		window.show();
		QSignalSpy chosen(&pan, &EmojiPan::emojiSelected);
		pan.showStart();
		QTRY_VERIFY(pan.scrollArea()->isVisible());
		QVERIFY(pan.tab(0)->checked());

		const auto smile = findEmoji(EmojiCategory::People, false);
		const auto grid = pan.grid();
		pan.tab(1)->setChecked(true); // People
		QTRY_COMPARE(pan.scrollArea()->scrollPosition(), grid->categoryTop(1));
		const auto cell = grid->cellRect(1, indexIn(EmojiCategory::People, smile));
		QTest::mouseMove(grid, cell.center());
		QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QCOMPARE(chosen.size(), 1);
		QCOMPARE(chosen.at(0).at(0).value<EmojiPtr>(), smile);
		QVERIFY(pan.isVisible() && !pan.isHiding());
		QCOMPARE(recentEmojiList().front().first, smile);

		pan.hideStart();
		QTRY_VERIFY(pan.isHidden());
		QCOMPARE(pan.scrollArea()->scrollPosition(), 0);
		QVERIFY(pan.tab(0)->checked());
		pan.showStart();
		QTRY_VERIFY(pan.scrollArea()->isVisible());
		QCOMPARE(grid->emojiAt(0, 0), smile);

		// Scrolling by hand checks the tab of the category at the top.
		pan.scrollArea()->scrollToY(grid->categoryTop(3) + 10);
		QVERIFY(pan.tab(3)->checked());
		QCOMPARE(pan.scrollArea()->scrollPosition(), grid->categoryTop(3) + 10);
	}

	// An emoji with tones never chosen before opens its picker at the press; a release beside the
	// picker chooses nothing; a tone clicked in the picker is chosen and remembered, and then a
	// short click takes the remembered tone while a long press opens the picker again.
	void skinTones() {
		QWidget window;
		window.resize(600, 600);
		EmojiPan pan(&window);
		window.show();
		QSignalSpy chosen(&pan, &EmojiPan::emojiSelected);
		pan.showStart();
		QTRY_VERIFY(pan.scrollArea()->isVisible());
		const auto grid = pan.grid();
		const auto picker = grid->picker();
		pan.tab(1)->setChecked(true);
		QTRY_COMPARE(pan.scrollArea()->scrollPosition(), grid->categoryTop(1));

		const auto hand = findEmoji(EmojiCategory::People, true, 3);
		QVERIFY(hand);
		const auto index = indexIn(EmojiCategory::People, hand);
		const auto cell = grid->cellRect(1, index);
		QTest::mouseMove(grid, cell.center());
		QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QVERIFY(picker->isVisible());
		QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QCOMPARE(chosen.size(), 0);
		QVERIFY(picker->isVisible());
		QTRY_VERIFY(!picker->isRunning());

		const auto tone = picker->variant(3);
		QVERIFY(tone && tone != hand);
		const auto slot = picker->slotRect(3).center();
		QTest::mouseMove(picker, slot);
		QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, slot);
		QCOMPARE(chosen.size(), 1);
		QCOMPARE(chosen.at(0).at(0).value<EmojiPtr>(), tone);
		QCOMPARE(cRefEmojiVariants().value(hand->code), emojiKeyOf(tone));
		QCOMPARE(grid->emojiAt(1, index), tone);
		QTRY_VERIFY(picker->isHidden());

		QTest::mouseMove(grid, cell.center());
		QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QCOMPARE(chosen.size(), 2);
		QCOMPARE(chosen.at(1).at(0).value<EmojiPtr>(), tone);
		QVERIFY(picker->isHidden());

		QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QVERIFY(picker->isHidden());
		QTRY_VERIFY(picker->isVisible()); // after 500 ms
		QCOMPARE(grid->pickerPosition(), 1 * kEmojiPositionStep + index);
		QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, QPoint(2, cell.bottom() + 100));
		QTRY_VERIFY(picker->isHidden());
		QCOMPARE(chosen.size(), 2);
		QCOMPARE(recentEmojiList().front(), qMakePair(tone, ushort(2)));
	}

	// Attached to the composer, the panel opens while the pointer rests on the emoji button and
	// what is chosen lands in the message text.
	void composerReceivesEmoji() {
		InputsTest::ChatScreen chat;
		QWidget window;
		window.resize(640, 600);
		auto bar = new InputToolBar(&window, &chat, st::taMsgField);
		bar->setGeometry(0, 500, 640, 100);
		EmojiPan pan(&window);
		pan.hide();
		pan.attachTo(bar);
		window.show();
		bar->updateControls();
		QObject *emojiButton = nullptr;
		for (const auto child : bar->findChildren<QWidget*>()) {
			QEvent enter(QEvent::Enter);
			QCoreApplication::sendEvent(child, &enter);
			if (pan.isVisible()) {
				emojiButton = child;
				break;
			}
		}
		QVERIFY2(emojiButton, "no button of the composer opens the panel");
		QTRY_VERIFY(pan.scrollArea()->isVisible());
		const auto grid = pan.grid();
		const auto cell = grid->cellRect(0, 0);
		const auto emoji = grid->emojiAt(0, 0);
		QTest::mouseMove(grid, cell.center());
		QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QTRY_COMPARE(bar->getLastText(), emojiToText(emoji));

		// Leaving the button for anywhere but the panel starts closing at once.
		QEvent leave(QEvent::Leave);
		QCoreApplication::sendEvent(emojiButton, &leave);
		QTRY_VERIFY(pan.isHidden());
	}

	// Candidates for "@" in a group and "#" anywhere, the keys from the text field, and choosing.
	void mentions_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("word");
		QTest::addColumn<QStringList>("rows");

		QTest::newRow("all members but me") << "u1_1" << "@" << QStringList{ "u2", "u3" };
		QTest::newRow("prefix in any case") << "u1_1" << "@U3-n" << QStringList{ "u3" };
		QTest::newRow("whole name typed") << "u1_1" << "@u3-nick" << QStringList();
		QTest::newRow("not a prefix") << "u1_1" << "@nick" << QStringList();
		QTest::newRow("not a group") << "u2" << "@" << QStringList();
		QTest::newRow("all topics") << "u2" << "#" << QStringList{ "#beta", "#alpha", "#alpine" };
		QTest::newRow("topic prefix") << "u1_1" << "#ALP" << QStringList{ "#alpha", "#alpine" };
		QTest::newRow("commands") << "u1_1" << "/" << QStringList();
	}
	void mentions() {
		QFETCH(QString, peer);
		QFETCH(QString, word);
		QFETCH(QStringList, rows);

		const auto topics = TopicServer::instance();
		topics->setOwner("u1");
		topics->addTopic("alpine", true);
		topics->addTopic("alpha", true);
		topics->addTopic("beta", true);

		QWidget window;
		window.resize(500, 500);
		MentionsDropdown popup(&window);
		popup.hide();
		popup.setBounds(QRect(0, 0, 500, 400));
		QLineEdit field(&window);
		field.installEventFilter(&popup);
		window.show();
		QSignalSpy chosen(&popup, &MentionsDropdown::chosen);

		popup.showFor(peerData()->peer(peer), word);
		QStringList shown;
		for (const auto user : popup.memberRows()) {
			shown.append(user->name());
		}
		for (const auto &subject : popup.hashtagRows()) {
			shown.append("#" + subject);
		}
		QCOMPARE(shown, rows);
		if (rows.isEmpty()) {
			QVERIFY(popup.isHidden() || popup.isHiding());
			return;
		}
		QTRY_VERIFY(popup.isVisible() && !popup.isRunning());
		QCOMPARE(popup.height(), int(rows.size() * st::mentionHeight));
		QCOMPARE(popup.inner()->selectedRow(), 0);

		// Up from the first row leaves no selection and Enter goes to the field; Down comes back.
		QTest::keyClick(&field, Qt::Key_Up);
		QCOMPARE(popup.inner()->selectedRow(), -1);
		QTest::keyClick(&field, Qt::Key_Down);
		QCOMPARE(popup.inner()->selectedRow(), 0);
		QTest::keyClick(&field, Qt::Key_Return);
		QCOMPARE(chosen.size(), 1);
		const auto first = rows.front();
		if (first.startsWith('#')) {
			QCOMPARE(chosen.at(0).at(0).toString(), first);
			QCOMPARE(chosen.at(0).at(1).toString(), first.mid(1));
		} else {
			QCOMPARE(chosen.at(0).at(0).toString(), "@" + peerData()->memberDisplayName(peer, first));
			QCOMPARE(chosen.at(0).at(1).toString(), first);
		}
		// The same word again keeps the selection; after hiding, it is offered afresh.
		QTest::keyClick(&field, Qt::Key_Down);
		popup.showFor(peerData()->peer(peer), word);
		QCOMPARE(popup.inner()->selectedRow(), (rows.size() > 1) ? 1 : -1);
		popup.hideStart();
		QTRY_VERIFY(popup.isHidden());
		QCOMPARE(popup.filterText(), QString("-"));
		popup.showFor(peerData()->peer(peer), word);
		QCOMPARE(popup.inner()->selectedRow(), 0);
	}

	// Ten members make a popup four and a half rows high, never taller than its bounds.
	void mentionHeight() {
		QStringList members{ "u1" };
		for (auto i = 0; i != 10; ++i) {
			const auto id = QString("u%1").arg(10 + i);
			User user(id);
			user.setNickname(id);
			members.append(id);
		}
		peerData()->setContacts(members, false);
		peerData()->peer("u1_1")->asGroup()->setMembers(members);
		QWidget window;
		window.resize(500, 500);
		MentionsDropdown popup(&window);
		popup.hide();
		popup.setBounds(QRect(0, 0, 500, 400));
		popup.showFor(peerData()->peer("u1_1"), "@");
		QCOMPARE(popup.memberRows().size(), 10);
		QCOMPARE(popup.height(), int(4.5 * st::mentionHeight));
		QCOMPARE(popup.y() + popup.height(), 400);
		popup.setBounds(QRect(0, 0, 500, 100));
		QCOMPARE(popup.height(), 100);
	}

	// Stacking with the border between visible buttons, the keys, hidden buttons and overlaps.
	void dropdown() {
		QWidget window;
		window.resize(500, 500);
		Dropdown panel(&window);
		const auto &padding = st::dropdownDef.padding;
		QCOMPARE(panel.height(), padding.top() + padding.bottom());
		IconedButton *buttons[3];
		for (auto i = 0; i != 3; ++i) {
			buttons[i] = panel.addButton(new IconedButton(&panel, st::dropdownAttachDocument, QString("button %1").arg(i)));
		}
		const auto h = buttons[0]->height();
		const auto border = int(st::dropdownDef.border);
		QCOMPARE(panel.height(), padding.top() + 3 * h + 2 * border + padding.bottom());
		window.show();
		panel.showStart();
		QTRY_VERIFY(!panel.isRunning());
		QCOMPARE(buttons[2]->y(), padding.top() + 2 * (h + border));
		QCOMPARE(buttons[0]->width(), panel.width() - padding.left() - padding.right());

		QSignalSpy clicked(buttons[0], &Button::clicked);
		QTest::keyClick(&panel, Qt::Key_Down);
		QTest::keyClick(&panel, Qt::Key_Down);
		QTest::keyClick(&panel, Qt::Key_Down);
		QTest::keyClick(&panel, Qt::Key_Down);
		QCOMPARE(panel.selectedIndex(), 0); // wrapped
		QTest::keyClick(&panel, Qt::Key_Return);
		QCOMPARE(clicked.size(), 1);
		QVERIFY(panel.isVisible() && !panel.isHiding());

		buttons[1]->hide();
		panel.relayoutButtons();
		QCOMPARE(panel.height(), padding.top() + 2 * h + border + padding.bottom());
		QTest::keyClick(&panel, Qt::Key_Down);
		QCOMPARE(panel.selectedIndex(), 2);

		const auto inner = QRect(panel.mapToGlobal(QPoint(padding.left(), padding.top())),
			QSize(panel.width() - padding.left() - padding.right(), panel.height() - padding.top() - padding.bottom()));
		QVERIFY(panel.overlaps(inner));
		QVERIFY(!panel.overlaps(inner.adjusted(0, 0, 1, 0)));

		QSignalSpy hiding(&panel, &Dropdown::hiding);
		panel.hideNow();
		QVERIFY(panel.isHidden());
		QCOMPARE(hiding.size(), 0);
		QVERIFY(!panel.overlaps(inner));
		panel.hideStart(); // a full fade even when hidden
		QTRY_COMPARE(hiding.size(), 1);
	}

	// Only the card takes a drop; the margin around it refuses it.
	void dragArea() {
		struct Area : DragArea {
			using DragArea::DragArea;
			using DragArea::dragMoveEvent;
			using DragArea::dropEvent;
		};
		QWidget window;
		window.resize(400, 300);
		Area area(&window);
		area.setGeometry(0, 0, 400, 300);
		area.setText("Drop files here", "to send them as files");
		window.show();
		area.showStart();
		QTRY_VERIFY(!area.isRunning());
		QSignalSpy dropped(&area, &DragArea::dropped);
		QMimeData data;
		data.setText("file");
		const QPoint margin(st::dragPadding.left() / 2, 150);
		const QPoint card(200, 150);
		QDragMoveEvent outside(margin, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		area.dragMoveEvent(&outside);
		QVERIFY(!outside.isAccepted());
		QVERIFY(!area.isInside());
		QDragMoveEvent inside(card, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		area.dragMoveEvent(&inside);
		QVERIFY(inside.isAccepted());
		QVERIFY(area.isInside());
		QDropEvent drop(card, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		drop.acceptProposedAction();
		area.dropEvent(&drop);
		QCOMPARE(dropped.size(), 1);

		area.hideNow();
		QVERIFY(area.isHidden());
		area.showStart();
		QCOMPARE(area.opacity(), 0.);
	}

	// Owner first, then the managers, then the others; one row is one tile plus the margins; the
	// card's action by who the member is; a contact added after the card closed still opens the chat.
	void memberPopup() {
		const auto group = peerData()->peer("u1_1")->asGroup();
		group->setOwner("u3");
		group->setGroupManagers({ { "u2", 1 }, { "u3", 1 }, { "nobody", 1 } });
		QWidget window;
		window.resize(640, 480);
		GroupMemberDropdown popup(&window);
		popup.hide();
		popup.resize(640, popup.height());
		QSignalSpy chosen(&popup, &GroupMemberDropdown::chosen);
		popup.setGroup(group);
		QCOMPARE(popup.grid()->orderedIds(), (QStringList{ "u3", "u2", "u1" }));
		QCOMPARE(popup.grid()->record("u1")->name, QString("You"));
		QCOMPARE(popup.height(), int(st::groupMemberInnerNodeHeight + st::groupMemberInnerMarginTop
			+ st::groupMemberInnerMarginBottom));
		window.show();
		popup.showStart();
		QTRY_VERIFY(popup.isVisible() && !popup.isRunning());
		QCOMPARE(popup.y(), 0);

		const auto card = popup.card();
		card->setMember(popup.grid()->record("u1"));
		QCOMPARE(card->buttonText(), QString("Settings"));
		QVERIFY(!card->aliasShown());
		card->setMember(popup.grid()->record("u2"));
		QCOMPARE(card->buttonText(), QString("Send message"));
		// The registry's gender marks; a gender not told wears none, the name then centred alone.
		QVERIFY(card->genderMark().isNull());
		const auto nameCentre = [&] {
			const auto name = card->findChildren<QLabel*>().value(0);
			return name ? name->x() + name->width() / 2 : -1;
		};
		const auto middle = int(st::groupMemberQuickInfoWidth) / 2;
		QVERIFY2(qAbs(nameCentre() - middle) <= 1, qPrintable(QString::number(nameCentre())));
		peerData()->user("u2")->setGender(Xmpp::User::Female);
		popup.setGroup(group);
		card->setMember(popup.grid()->record("u2"));
		QCOMPARE(card->genderMark().toImage(), App::femaleIcon().toImage());
		QVERIFY(nameCentre() < middle - 2);

		peerData()->setContacts({ "u2" }, false);
		peerData()->user("u2")->setGender(Xmpp::User::Male);
		popup.setGroup(group);
		card->setMember(popup.grid()->record("u2"));
		QCOMPARE(card->genderMark().toImage(), App::maleIcon().toImage());
		Xmpp::server()->autoAddFriend = false;
		card->setMember(popup.grid()->record("u3"));
		QCOMPARE(card->buttonText(), QString("Add to contacts"));

		// A click on a tile opens the card; its action while adding automatically waits for the
		// contact, and its arrival still opens the chat once the popup and its card are closed.
		Xmpp::server()->autoAddFriend = true;
		const auto grid = popup.grid();
		const auto tile = QPoint(int(st::groupMemberInnerNodeWidth / 2), int(st::groupMemberInnerNodeHeight / 2));
		QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, tile);
		QTRY_VERIFY(card->isVisible());
		QCOMPARE(card->memberId(), QString("u3"));
		QCOMPARE(card->buttonText(), QString("Send message"));
		QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->buttonRect().center());
		QVERIFY(card->waitingForContact());
		QCOMPARE(chosen.size(), 0);
		popup.hideStart();
		QTRY_VERIFY(popup.isHidden());
		QVERIFY(card->isHidden());
		card->onNewContactAdded("u2");
		QCOMPARE(chosen.size(), 0);
		card->onNewContactAdded("u3");
		QCOMPARE(chosen.size(), 1);
		QCOMPARE(chosen.at(0).at(0).toString(), QString("u3"));
		QVERIFY(card->isHidden());
		Xmpp::server()->autoAddFriend = false;
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(PanelsTest)
#include "tst_panels.moc"
