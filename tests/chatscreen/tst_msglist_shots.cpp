// Screenshots on a real X server of a long mixed chat in the message list and of every popup of
// the composer, written to the build folder for a person to look at; each is also checked for
// what must be on it.
#include "msglistfixture.h"

#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"

#include "gui/flatcheckbox.h"
#include "gui/iconbutton.h"
#include "lang/lang.h"
#include "peximanager/topicserver.h"
#include "records/xmppattachment.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDir>

using namespace Xmpp;

namespace {

// QVERIFY returns only from this helper, so a picture that can't be written fails the test while
// the caller goes on to its own checks. The file lands in the current folder and replaces one of
// the same name.
void save(const QImage &shot, const QString &name) {
	QVERIFY(shot.save(QDir::current().filePath(name + ".png")));
}

// Pixels darker than the background: text and pictures.
int inked(const QImage &shot, const QRect &rect) {
	// The rectangle is clipped to the picture first, since pixel() needs a valid position. An area
	// wholly outside clips to an empty rectangle, whose bottom is above its top, and the result is
	// 0. The popups' background (230, 235, 240) has a grey value of 234 and isn't counted.
	auto result = 0;
	const auto r = rect.intersected(shot.rect());
	for (auto y = r.top(); y <= r.bottom(); ++y) {
		for (auto x = r.left(); x <= r.right(); ++x) {
			result += (qGray(shot.pixel(x, y)) < 160) ? 1 : 0;
		}
	}
	return result;
}

// Pixels with a clear colour of their own.
int coloured(const QImage &shot, const QRect &rect) {
	// Both limits are needed. The popups' background has a saturation of about 11 and falls under
	// the first. A nearly black pixel such as (10, 0, 0) has full saturation, and only the limit
	// on value leaves it out.
	auto result = 0;
	const auto r = rect.intersected(shot.rect());
	for (auto y = r.top(); y <= r.bottom(); ++y) {
		for (auto x = r.left(); x <= r.right(); ++x) {
			const QColor c(shot.pixel(x, y));
			result += (c.saturation() > 80 && c.value() > 60) ? 1 : 0;
		}
	}
	return result;
}

// The chat screen's grey behind the popups.
void paintBackground(QWidget &window) {
	auto palette = window.palette();
	palette.setColor(QPalette::Window, QColor(0xe6, 0xeb, 0xf0));
	window.setPalette(palette);
	window.setAutoFillBackground(true);
}

// longMixedChat() takes both text and sender at n % 8, so a given text always comes from the same
// sender. The 8 is written out there: with fewer entries here it would read past the end. The
// texts hold an emoji, so they are read as UTF-8.
const char *const kTexts[] = {
	"Good morning! Are we still meeting at ten?",
	"Yes. The room on the third floor.",
	"I will bring the printed plans and the budget for next quarter, so that we can go through the numbers line by line before lunch and decide on the two open points.",
	"ok",
	"Here is the link to the draft: http://docs.example.org/plans/q3",
	"Thanks 👍",
	"Could you also ask the team in the other building whether they want to join by video?\nI have not heard from them since Monday.",
	"Will do.",
};

} // namespace

class MessageListShotsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		cSetLang(0);
	}
	void cleanupTestCase() {
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
	}
	// The fixture goes here, not when init() assigns the next one. Otherwise the new fixture would
	// be built while the old one still exists.
	void cleanup() {
		_fixture.reset();
	}

	// A group chat of three people over two days: texts long and short, a link, emoji, pictures,
	// outgoing and incoming; two messages selected whole, part of one as text.
	void longMixedChat() {
		QStringList ids;
		const char *const senders[] = { "u2", "u1", "u3", "u1", "u2", "u3", "u1", "u2" };
		// Of the 120 messages, pictures are those with n = 9, 26, 43, 60, 77, 94 and 111. As 17
		// and 8 share no factor, they shift by one sender each time and don't all fall to the same
		// person.
		for (auto n = 0; n != 120; ++n) {
			const auto id = QString("g-%1").arg(n);
			const auto src = QString::fromLatin1(senders[n % 8]);
			if (n % 17 == 9) {
				auto message = stored("u1_1", { id, HistoryFixture::timeOf(n * 3), n + 1, false, src, QString(), false,
					Message::Image });
				// The key is made from the message's id, so no two pictures of the chat share one.
				Attachment attachment;
				attachment.key = id + "-key";
				attachment.width = 320;
				attachment.height = 200;
				attachment.size = 54321;
				message->setAttachment(attachment);
				messageData()->addMessage("u1_1", message);
			} else {
				add("u1_1", { id, HistoryFixture::timeOf(n * 3), n + 1, false, src, QString::fromUtf8(kTexts[n % 8]) });
			}
			ids.append(id);
		}
		ListView view("u1_1", 720, 900);
		QVERIFY(view.showEnd());
		// Both rows are texts near the end of the chat: 115 is "ok" from u1 (115 % 8 = 3) and 116
		// the message with the link from u2 (116 % 8 = 4). A change to the count or the picture
		// rule may turn them into something else.
		view.list->selectItem(view.row(ids[115]));
		view.list->selectItem(view.row(ids[116]));
		QTest::qWait(200);
		auto shot = view.screen.grab().toImage();
		save(shot, "msglist_chat");
		// A low bar on purpose of robustness: 3000 of 648000 pixels is under half a percent, so an
		// empty list fails but another font or line break doesn't.
		QVERIFY2(inked(shot, QRect(0, 0, 720, 900)) > 3000, "the messages' text");
		QVERIFY2(coloured(shot, QRect(0, 0, 720, 900)) > 2000, "selection, links and avatars");

		// Half-way up, with a text selection.
		view.scrollTo(view.top() / 2);
		view.list->clearSelectedItems(false);
		QTest::qWait(200);
		shot = view.screen.grab().toImage();
		save(shot, "msglist_chat_middle");
		QVERIFY2(inked(shot, QRect(0, 0, 720, 900)) > 3000, "the messages' text half-way up");
	}

	// The emoji panel on its People tab, then with the colour picker of an emoji open.
	void emojiPanel() {
		QWidget window;
		window.resize(420, 460);
		paintBackground(window);
		// The panel is a child of the window but lives on the stack. Declared after the window it
		// is destroyed first and leaves its parent; the other way round, the window would delete
		// an object it doesn't own on the heap.
		EmojiPan pan(&window);
		pan.move(10, 10);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		pan.showStart();
		QTRY_VERIFY(pan.scrollArea()->isVisible());
		pan.tab(1)->setChecked(true);
		QTest::qWait(100);
		auto shot = window.grab().toImage();
		save(shot, "panels_emoji");
		QVERIFY2(coloured(shot, pan.geometry()) > 5000, "emoji in the grid");

		const auto grid = pan.grid();
		// Counts the emoji that stand before the first one with colour variants. If the pack had
		// none, the index would end up as the size of the pack.
		auto index = 0;
		for (const auto emoji : emojiPack(EmojiCategory::People)) {
			if (emoji->color) {
				break;
			}
			++index;
		}
		// Takes the emoji seven places after that first one: with the first at 100, the cell is
		// 107. It must have colour variants too, as the picker is waited for below.
		const auto cell = grid->cellRect(1, index + 7);
		// Scrolls so that two cell heights stay in view above the chosen cell.
		pan.scrollArea()->scrollToY(cell.y() - 2 * cell.height());
		QTest::qWait(50);
		QTest::mouseMove(grid, cell.center());
		// Press and release are sent apart, because the picker has to open while the button is
		// held. The release comes only once it is visible and its animation has ended.
		QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QTRY_VERIFY(grid->picker()->isVisible() && !grid->picker()->isRunning());
		QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, cell.center());
		QTest::qWait(100);
		shot = window.grab().toImage();
		save(shot, "panels_emoji_tones");
		// The shot is of the whole window, so the picker's corner is mapped from its own
		// coordinates to the window's before the pixels are counted.
		const auto picker = grid->picker();
		QVERIFY2(coloured(shot, QRect(picker->mapTo(&window, QPoint()), picker->size())) > 300, "the six tones");
	}

	// The mention popup above a text field, the drop-down panel, a drop area and the member popup
	// of a group with a member's card.
	void otherPanels() {
		const auto group = peerData()->peer("u1_1")->asGroup();
		group->setOwner("u3");
		QStringList members{ "u1", "u2", "u3" };
		const char *const names[] = { "Anna Berg", "Bruno Costa", "Chen Wei", "Dana Ek", "Emil Fors", "Farah Gul" };
		for (auto i = 0; i != 6; ++i) {
			const auto id = QString("u%1").arg(20 + i);
			User user(id);
			user.setNickname(QString::fromLatin1(names[i]));
			members.append(id);
		}
		peerData()->setContacts(members, false);
		group->setMembers(members);

		QWidget window;
		window.resize(640, 520);
		paintBackground(window);
		MentionsDropdown mentions(&window);
		// Qt shows the children along with their window unless they were hidden explicitly. Hidden
		// here, the popups come up only through their own calls after the window is exposed.
		mentions.hide();
		mentions.setBounds(QRect(0, 0, 640, 480));
		Dropdown attach(&window);
		attach.addButton(new IconedButton(&attach, st::dropdownAttachDocument, lang(lng_attach_file)));
		attach.addButton(new IconedButton(&attach, st::dropdownAttachPhoto, lang(lng_attach_photo)));
		attach.move(420, 300);
		attach.hide();
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		mentions.showFor(group, "@");
		attach.showStart();
		// Both animations have to end first, or the shot could catch a popup half faded in.
		QTRY_VERIFY(!mentions.isRunning() && !attach.isRunning());
		auto shot = window.grab().toImage();
		save(shot, "panels_mentions_dropdown");
		QVERIFY2(inked(shot, mentions.geometry()) > 500, "member names");
		QVERIFY2(inked(shot, attach.geometry()) > 100, "attach buttons");

		QWidget dragWindow;
		dragWindow.resize(640, 480);
		paintBackground(dragWindow);
		DragArea documents(&dragWindow), photos(&dragWindow);
		documents.setGeometry(0, 0, 640, 240);
		photos.setGeometry(0, 240, 640, 240);
		documents.setText(lang(lng_drag_images_here), lang(lng_drag_to_send_no_compression));
		photos.setText(lang(lng_drag_photos_here), lang(lng_drag_to_send_quick));
		dragWindow.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dragWindow));
		documents.showStart();
		photos.showStart();
		QTRY_VERIFY(!documents.isRunning() && !photos.isRunning());
		shot = dragWindow.grab().toImage();
		save(shot, "panels_drag_areas");
		QVERIFY2(inked(shot, documents.geometry()) > 500, "drop area texts");

		QWidget chatWindow;
		chatWindow.resize(640, 480);
		paintBackground(chatWindow);
		GroupMemberDropdown popup(&chatWindow);
		popup.hide();
		// Takes the window's full width but keeps the height the popup gave itself.
		popup.resize(640, popup.height());
		popup.setGroup(group);
		chatWindow.show();
		QVERIFY(QTest::qWaitForWindowExposed(&chatWindow));
		popup.showStart();
		// The end of the animation alone isn't enough: the popup must also rest at the window's
		// top edge before tiles are clicked.
		QTRY_VERIFY(!popup.isRunning() && popup.y() == 0);
		const auto grid = popup.grid();
		// One and a half tile widths across and half a tile height down is the middle of the
		// second tile in the first row. With tiles 60 wide, x would be 90.
		const auto tile = QPoint(int(st::groupMemberInnerNodeWidth * 1.5), int(st::groupMemberInnerNodeHeight / 2));
		QTest::mouseMove(grid, tile);
		QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, tile);
		QTRY_VERIFY(popup.card()->isVisible() && !popup.card()->isRunning());
		shot = chatWindow.grab().toImage();
		save(shot, "panels_members");
		QVERIFY2(inked(shot, popup.geometry()) > 500, "member tiles");
		// The card is grabbed by itself, so its picture starts at (0, 0) and is checked over its
		// own whole rectangle.
		const auto card = popup.card()->grab().toImage();
		save(card, "panels_member_card");
		QVERIFY2(inked(card, card.rect()) > 200, "the card's texts");
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(MessageListShotsTest)
#include "tst_msglist_shots.moc"
