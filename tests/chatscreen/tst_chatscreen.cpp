// The chat screen on its own, over the real message store of the history fixture, with a hub of the
// test's own that sends through the conversations and a transport the test holds: what a typed text
// becomes when the hub takes or refuses it, the mention popup, the emoji panel, the composer's menus,
// the drop areas a drag shows, and the pinned panel's collapsed text.
#include "drawntext.h"
#include "historyfixture.h"
#include "chatscreentestsupport.h"
#include "cloudtestsupport.h"

#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"
#include "chatscreen/historywidget.h"
#include "chatscreen/pinnerwidget.h"
#include "gui/emoji/emoji_config.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "model/conversations.h"
#include "model/hubpanes.h"
#include "records/xmppchannel.h"
#include "records/xmppgroup.h"
#include "records/xmppmessages.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The session as the conversations see it: every message taken, keys known unless told.
struct FakeTransport final : ConversationTransport {
	QStringList sentTo;
	QStringList keysAsked;
	bool keys = true;

	bool ready() override { return true; }
	bool sendChatMessage(const QString &peer, Xmpp::ChatMessage *message, Xmpp::XmppResultHandlerPtr) override {
		std::unique_ptr<Xmpp::ChatMessage> owned(message);
		sentTo.append(peer);
		return owned != nullptr;
	}
	bool hasPeerKeys(const QString &) override { return keys; }
	void queryPeerKeys(const QString &peer) override { keysAsked.append(peer); }
	void sendReadReceipts(const QString &peer, const QStringList &, Xmpp::XmppResultHandlerPtr) override {
		receiptsTo.append(peer);
	}
	QStringList receiptsTo;
};

// The hub around the screen: takes a text into the conversations unless it refuses, as the main
// widget does for a chat the user may not write to; every text it is handed is kept.
class StubHub final : public ChatScreenSupport::QuietSendHub {
public:
	QString sendTextMessage(const PeerName &peer, const QString &text, const QString &replyTo,
			const QStringList &mentions, bool attention) override {
		texts.push_back(text);
		return refuses ? QString() : Conversations::current().sendText(peer, text, replyTo, mentions, attention);
	}

	bool refuses = false;
	QStringList texts;
};

using ChatScreenSupport::pattern;

} // namespace

class ChatScreenTest : public QObject {
	Q_OBJECT

private:
	const QString kBob = QStringLiteral("u2");
	const QString kGroup = QStringLiteral("u1_1");

	QTemporaryDir _sources;
	std::unique_ptr<HistoryFixture> _fixture;
	FakeTransport *_transport = nullptr;
	std::unique_ptr<Conversations> _conversations;
	StubHub _hub;
	std::unique_ptr<HistoryWidget> _screen;

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		cSetLang(0);
		QVERIFY(_sources.isValid());
	}
	void cleanupTestCase() {
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
		// Plain messages: the test has no keys to encrypt with.
		cSetSecurityMode(false);
		auto transport = std::make_unique<FakeTransport>();
		_transport = transport.get();
		_conversations = std::make_unique<Conversations>(std::move(transport));
		Conversations::install(_conversations.get());
		_hub.refuses = false;
		_hub.texts.clear();
		_screen = std::make_unique<HistoryWidget>(nullptr, ChatScreenHubs{ &_hub });
		_screen->resize(1000 - int(st::dlgMinWidth), 560);
		_screen->show();
		QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
	}
	void cleanup() {
		_screen.reset();
		Conversations::install(nullptr);
		_conversations.reset();
		_transport = nullptr;
		_fixture.reset();
	}

	// A text the hub takes leaves the composer and its draft and is stored and sent once; one the
	// hub refuses stays in the composer, and its draft is not emptied.
	void typedText_data() {
		QTest::addColumn<bool>("refuses");
		QTest::newRow("taken") << false;
		QTest::newRow("refused") << true;
	}
	void typedText() {
		QFETCH(bool, refuses);
		_hub.refuses = refuses;
		// The security mode's chat: the message waits for the keys the test has not.
		cSetSecurityMode(true);
		_transport->keys = false;
		_screen->showPeerHistory(kBob, QString());
		QVERIFY(_screen->composer()->isVisible());
		const auto text = QStringLiteral("not for this chat");
		_screen->replaceComposerText(text);
		_screen->sendClicked();
		QCOMPARE(_hub.texts, QStringList{ text });
		QCOMPARE(_screen->composer()->getLastText(), refuses ? text : QString());
		QCOMPARE(_transport->keysAsked, refuses ? QStringList() : QStringList{ kBob });
		const auto last = Xmpp::peerData()->peer(kBob)->lastMessage();
		const auto stored = Xmpp::messageData()->message(last);
		QCOMPARE(stored && stored->content() == text, !refuses);
		_screen->replaceComposerText(QString());
	}

	// The top bar's name of a person, department first, in a narrow and a wide screen and beside the
	// bar's buttons: drawn with at most one ellipsis and the person's own name kept.
	void topBarNames_data() {
		QTest::addColumn<int>("name");
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("buttons");
		const auto &names = GuiTest::rowNameCases();
		for (auto i = 0; i != int(names.size()); ++i) {
			for (const auto width : { 330, 480 }) {
				for (const auto buttons : { 0, 120 }) {
					QTest::addRow("%s, %d wide, buttons %d", names[i].tag, width, buttons) << i << width << buttons;
				}
			}
		}
	}
	void topBarNames() {
		QFETCH(int, name);
		QFETCH(int, width);
		QFETCH(int, buttons);
		const auto &names = GuiTest::rowNameCases()[name];
		const auto bob = Xmpp::peerData()->user(kBob);
		QVERIFY(bob);
		bob->setNickname(QString::fromUtf8(names.nickname));
		bob->setDepartmentGroup(names.joinedGroup());
		_screen->showPeerHistory(kBob, QString());
		_screen->resize(width, _screen->height());
		GuiTest::DrawnText drawn(QSize(width, int(st::topBarHeight)));
		{
			QPainter p(&drawn);
			_screen->paintTopBar(p, 0., buttons);
		}
		const auto &pad = st::topBarForwardPadding;
		const auto left = int(pad.left()) + (cWideMode() ? 0 : int(pad.right() - pad.left()));
		const auto nameWidth = width - buttons - (cWideMode() ? 0 : int(pad.right() - pad.left())) - int(pad.left() + pad.right());
		const auto line = drawn.textIn(int(pad.top()), int(pad.top()) + st::msgNameFont->height, left);
		QVERIFY2(!line.isEmpty(), "no name drawn");
		const auto fault = GuiTest::rowNameFault(line, names, nameWidth,
			st::msgNameFont->width(QStringLiteral("...") + QString::fromUtf8(names.nickname)));
		QVERIFY2(fault.isEmpty(), qPrintable(fault));
	}

	// "@" typed in a group opens the member popup over the list; choosing, by Return or by Tab,
	// inserts the member with the id that goes out with the text, and the text is what was typed
	// with the name in place of the word, one blank after it. In a one-to-one chat "@" opens nothing.
	void mentionPopup_data() {
		QTest::addColumn<int>("key");
		QTest::newRow("return") << int(Qt::Key_Return);
		QTest::newRow("tab") << int(Qt::Key_Tab);
	}
	void mentionPopup() {
		QFETCH(int, key);
		const auto carol = QStringLiteral("u3");
		_screen->showPeerHistory(kBob, QString());
		_screen->replaceComposerText(QString());
		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("@"));
		QTest::qWait(300);
		QVERIFY(_screen->mentionsDropdown()->isHidden());
		_screen->replaceComposerText(QString());

		_screen->showPeerHistory(kGroup, QString());
		QTest::keyClicks(field, QStringLiteral("hello @"));
		QTRY_VERIFY(_screen->mentionsDropdown()->isVisible());
		QCOMPARE(_screen->mentionsDropdown()->memberRows().size(), 2); // u2 and u3, not the user himself
		QTest::keyClicks(field, QStringLiteral("u3"));
		QTRY_COMPARE(_screen->mentionsDropdown()->memberRows().size(), 1);
		QCOMPARE(_screen->mentionsDropdown()->memberRows().front()->name(), carol);
		QVERIFY(_screen->mentionsDropdown()->geometry().bottom() <= _screen->composer()->y() + _screen->composer()->height());
		// The first row is highlighted: the key chooses it instead of sending.
		const auto name = QStringLiteral("@") + Xmpp::peerData()->user(carol)->nicknameWithDepartment();
		QTest::keyClick(field, Qt::Key(key));
		QTRY_COMPARE(_screen->composer()->mentionJids(), QStringList{ carol });
		QTRY_VERIFY(_screen->mentionsDropdown()->isHidden() || _screen->mentionsDropdown()->isHiding());
		QTest::keyClicks(field, QStringLiteral("see you"));
		const auto typed = QStringLiteral("hello ") + name + QStringLiteral(" see you");
		// The composer's text is what the send takes.
		QTRY_COMPARE(_screen->composer()->getLastText(), typed);
		_screen->replaceComposerText(QString());
		_screen->composer()->clearMentionJids();
	}

	// The member popup lists one group's members: the chat of that group keeps it open, opening any
	// other chat, a group or not, starts to hide it.
	void memberPopupFollowsTheChat_data() {
		QTest::addColumn<QString>("next");
		QTest::newRow("the same group again") << kGroup;
		QTest::newRow("another group") << QStringLiteral("u1_2");
		QTest::newRow("one-to-one chat") << kBob;
	}
	void memberPopupFollowsTheChat() {
		QFETCH(QString, next);
		cSetSecurityMode(true);
		Xmpp::Group other(QStringLiteral("u1_2"));
		other.setNickname(QStringLiteral("other team"));
		other.setMembers({ QStringLiteral("u1"), kBob });
		QVERIFY(Xmpp::peerData()->addOrUpdateGroup(&other, false));
		_screen->showPeerHistory(kGroup, QString());
		_screen->toggleGroupMembers();
		const auto popup = _screen->memberDropdown();
		QTRY_VERIFY(popup->isVisible() && !popup->isHiding());
		QCOMPARE(popup->group()->name(), kGroup);
		if (next == kGroup) {
			_screen->updateControls();
		} else {
			_screen->showPeerHistory(next, QString());
		}
		QCOMPARE(popup->isVisible() && !popup->isHiding(), next == kGroup);
		QTRY_COMPARE(popup->isVisible(), next == kGroup);
	}

	// A channel takes no voice notes: its composer opens with the send button where a chat with a
	// person shows the recorder (an empty field where sound can be captured), and keeps it when a text
	// typed is taken back.
	void channelComposerSends() {
		cSetSecurityMode(true);
		const auto capture = cHasAudioCapture();
		cSetHasAudioCapture(true);
		const auto restore = qScopeGuard([capture] { cSetHasAudioCapture(capture); });
		Xmpp::Channel channel(QStringLiteral("news"));
		channel.setNickname(QStringLiteral("News"));
		QVERIFY(Xmpp::peerData()->addOrUpdateChannel(&channel, false));
		_screen->replaceComposerText(QString());
		_screen->showPeerHistory(kBob, QString());
		QVERIFY(_screen->composer()->isVisible());
		QVERIFY(_screen->composer()->isSendHidden());
		_screen->showPeerHistory(QStringLiteral("news"), QString());
		QVERIFY(_screen->composer()->isVisible());
		QVERIFY(!_screen->composer()->isSendHidden());
		// A text typed and taken back again.
		const auto field = _screen->composer()->text()->field();
		QTest::keyClicks(field, QStringLiteral("hi"));
		QTest::keyClick(field, Qt::Key_Backspace);
		QTest::keyClick(field, Qt::Key_Backspace);
		QCOMPARE(_screen->composer()->getLastText(), QString());
		QVERIFY(!_screen->composer()->isSendHidden());
		_screen->showPeerHistory(kBob, QString());
		QVERIFY(_screen->composer()->isSendHidden());
	}

	// A member of a group silenced while he types "@" loses the composer and its popup; once the group
	// may be written to again, the popup comes back with the composer, at the word still typed.
	void mentionPopupBackWithTheComposer() {
		cSetSecurityMode(true);
		_screen->showPeerHistory(kGroup, QString());
		_screen->replaceComposerText(QString());
		QTest::keyClicks(_screen->composer()->text()->field(), QStringLiteral("hello @"));
		QTRY_VERIFY(_screen->mentionsDropdown()->isVisible());
		const auto group = Xmpp::peerData()->group(kGroup);
		group->setForbiddenState(true);
		_screen->updateControls();
		QVERIFY(!_screen->composer()->isVisible());
		QTRY_VERIFY(_screen->mentionsDropdown()->isHidden());
		group->setForbiddenState(false);
		_screen->updateControls();
		QVERIFY(_screen->composer()->isVisible());
		QTRY_VERIFY(_screen->mentionsDropdown()->isVisible());
		_screen->replaceComposerText(QString());
	}

	// The emoji panel opens from the composer's emoji button and writes into the composer.
	void emojiPanel() {
		// The security mode's chat: only there may the user write, and the composer shows.
		cSetSecurityMode(true);
		_screen->showPeerHistory(kBob, QString());
		const auto pan = _screen->emojiPanel();
		QVERIFY(pan->isHidden());
		QWidget *button = nullptr;
		for (const auto child : _screen->composer()->findChildren<QWidget*>()) {
			QEvent enter(QEvent::Enter);
			QCoreApplication::sendEvent(child, &enter);
			if (pan->isVisible()) {
				button = child;
				break;
			}
		}
		QVERIFY2(button, "no composer button opens the emoji panel");
		// Above the composer, inside the screen.
		QVERIFY(pan->geometry().bottom() < _screen->composer()->y() + 1);
		QVERIFY(_screen->rect().contains(pan->geometry()));
		QTRY_VERIFY(pan->scrollArea()->isVisible());
		const auto cell = pan->grid()->cellRect(0, 0);
		const auto emoji = pan->grid()->emojiAt(0, 0);
		QTest::mouseMove(pan->grid(), cell.center());
		QTest::mouseClick(pan->grid(), Qt::LeftButton, Qt::NoModifier, cell.center());
		QTRY_COMPARE(_screen->composer()->getLastText(), emojiToText(emoji));
		QEvent leave(QEvent::Leave);
		QCoreApplication::sendEvent(button, &leave);
		QTRY_VERIFY(pan->isHidden());
		_screen->replaceComposerText(QString());
	}

	// The composer's attach button offers a file or a photo, its capture button a capture with or
	// without the program's window; the menus open above the composer, inside the screen, and
	// the photo entry asks for pictures.
	void composerMenus() {
		cSetSecurityMode(true);
		_screen->showPeerHistory(kBob, QString());
		const auto opens = [&](Dropdown *menu) -> QWidget* {
			for (const auto child : _screen->composer()->findChildren<QWidget*>()) {
				if (!child->isVisible()) {
					continue;
				}
				QEvent enter(QEvent::Enter);
				QCoreApplication::sendEvent(child, &enter);
				if (menu->isVisible()) {
					return child;
				}
				QEvent leave(QEvent::Leave);
				QCoreApplication::sendEvent(child, &leave);
			}
			return nullptr;
		};
		for (const auto menu : { _screen->attachMenu(), _screen->screenShotMenu() }) {
			menu->hideNow();
			const auto button = opens(menu);
			QVERIFY2(button, "no composer button opens the menu");
			QCOMPARE(menu->findChildren<IconedButton*>().size(), 2);
			QVERIFY(menu->geometry().bottom() < _screen->composer()->y() + 1);
			QVERIFY(_screen->rect().contains(menu->geometry()));
			QEvent leave(QEvent::Leave);
			QCoreApplication::sendEvent(button, &leave);
			QTRY_VERIFY(menu->isHidden());
		}

		const auto button = opens(_screen->attachMenu());
		QVERIFY(button);
		QTRY_VERIFY(!_screen->attachMenu()->isHiding() && _screen->attachMenu()->opacity() > 0.99);
		QString asked;
		QTimer::singleShot(300, [&] {
			for (const auto widget : QApplication::topLevelWidgets()) {
				if (const auto dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
					asked = dialog->windowTitle();
					dialog->reject();
				}
			}
		});
		const auto photo = _screen->attachMenu()->findChildren<IconedButton*>().at(1);
		QTest::mouseClick(photo, Qt::LeftButton);
		QTRY_COMPARE(asked, lang(lng_choose_images));
		QEvent leave(QEvent::Leave);
		QCoreApplication::sendEvent(button, &leave);
		QTRY_VERIFY(_screen->attachMenu()->isHidden());

		// A capture waits a moment, so that the menu asking for it has left the screen first.
		QElapsedTimer waited;
		waited.start();
		_screen->screenShotClicked();
		QVERIFY(_screen->screenShotPending());
		QTRY_VERIFY(!_screen->screenShotPending());
		QVERIFY(waited.elapsed() >= 150);
	}

	// Files dragged over the chat show the drop areas their kind allows; a voice-only group shows
	// none; the drag leaving hides them.
	void dropAreas_data() {
		QTest::addColumn<QStringList>("files");
		QTest::addColumn<bool>("image");
		QTest::addColumn<bool>("voiceOnly");
		QTest::addColumn<bool>("documentArea");
		QTest::addColumn<bool>("photoArea");
		QTest::newRow("pictures") << QStringList{ "a.PNG", "b.jpg" } << false << false << true << true;
		QTest::newRow("a picture and a document") << QStringList{ "a.png", "c.pdf" } << false << false << true << false;
		QTest::newRow("picture data") << QStringList() << true << false << false << true;
		QTest::newRow("voice-only group") << QStringList{ "c.pdf" } << false << true << false << false;
	}
	void dropAreas() {
		QFETCH(QStringList, files);
		QFETCH(bool, image);
		QFETCH(bool, voiceOnly);
		QFETCH(bool, documentArea);
		QFETCH(bool, photoArea);
		const auto group = Xmpp::peerData()->group(kGroup);
		QVERIFY(group);
		const auto wasVoiceOnly = group->voiceState();
		group->setVoiceState(voiceOnly);
		_screen->showPeerHistory(voiceOnly ? group->name() : kBob, QString());
		QMimeData data;
		QList<QUrl> urls;
		for (const auto &name : files) {
			const auto path = QDir(_sources.path()).filePath(name);
			QVERIFY(CloudTest::writePattern(path, 1000, 3));
			urls.push_back(QUrl::fromLocalFile(path));
		}
		if (!urls.isEmpty()) {
			data.setUrls(urls);
		}
		if (image) {
			data.setImageData(pattern(20, 20));
		}
		const auto center = _screen->rect().center();
		QDragEnterEvent enter(center, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(_screen.get(), &enter);
		QCOMPARE(enter.isAccepted(), documentArea || photoArea);
		QTRY_COMPARE(_screen->documentDropArea()->isVisible(), documentArea);
		QTRY_COMPARE(_screen->photoDropArea()->isVisible(), photoArea);
		if (documentArea && photoArea) {
			QVERIFY(_screen->documentDropArea()->geometry().bottom() < _screen->photoDropArea()->geometry().top());
		}
		QDragLeaveEvent leave;
		QCoreApplication::sendEvent(_screen.get(), &leave);
		QTRY_VERIFY(_screen->documentDropArea()->isHidden() && _screen->photoDropArea()->isHidden());
		group->setVoiceState(wasVoiceOnly);
	}

	// The text view's collapsed form: the first line, at most 50 characters.
	// The background is the picture scaled to fill the screen, cropped at its centre, in a whole
	// paint and in a paint of a part alike, and at the new size once the screen is resized (it is
	// scaled once per size and picture, not in each paint).
	void backgroundFillsScreen() {
		const auto background = cChatBackground();
		QVERIFY(background && !background->isNull());
		QVERIFY(!cTileBackground());
		for (const QSize size : { QSize(700, 420), QSize(520, 600) }) {
			_screen->resize(size);
			const auto whole = _screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
			QImage expected(whole.size(), QImage::Format_RGB32);
			{
				QPainter p(&expected);
				const QSizeF source = QSizeF(background->size()) / background->devicePixelRatio();
				const auto scale = qMax(size.width() / source.width(), size.height() / source.height());
				const QSizeF shown(size.width() / scale, size.height() / scale);
				const auto ratio = background->devicePixelRatio();
				p.setRenderHint(QPainter::SmoothPixmapTransform);
				p.drawPixmap(QRectF(QPointF(), QSizeF(size)), *background,
					QRectF(((source.width() - shown.width()) / 2) * ratio, ((source.height() - shown.height()) / 2) * ratio,
						shown.width() * ratio, shown.height() * ratio));
			}
			// The corners: no child widget of the empty screen covers them.
			for (const QPoint at : { QPoint(3, 3), QPoint(size.width() - 4, 3), QPoint(3, size.height() - 4),
					QPoint(size.width() - 4, size.height() - 4) }) {
				QCOMPARE(whole.pixel(at), expected.pixel(at));
			}
			const QRect part(size.width() - 150, 10, 120, 90);
			QCOMPARE(_screen->grab(part).toImage().convertToFormat(QImage::Format_RGB32), whole.copy(part));
		}
	}

	// The pinned panel's view keeps a row of its own: the group's row of the same message, loaded
	// before or after the view is made, is another object, and the view shows the message's text
	// and title from it. Whichever goes first, the view or the chat's rows (the chat let go for
	// another, or its history removed as when the user leaves the group), nothing is freed twice
	// and the chat keeps its row.
	void pinnedViewOwnRow_data() {
		QTest::addColumn<bool>("chatFirst"); // the group opened before the view is made
		QTest::addColumn<int>("end"); // 0 the view goes first, 1 the chat is let go first, 2 its history removed first
		const char *ends[] = { "view goes first", "chat let go first", "history removed first" };
		for (const auto chatFirst : { false, true }) {
			for (auto end = 0; end != 3; ++end) {
				QTest::addRow("%s, %s", chatFirst ? "chat opened first" : "view made first", ends[end])
					<< chatFirst << end;
			}
		}
	}
	void pinnedViewOwnRow() {
		QFETCH(bool, chatFirst);
		QFETCH(int, end);
		// The security mode's chat: the list shows the stored messages.
		cSetSecurityMode(true);
		const auto id = QStringLiteral("pinned-attention");
		const auto message = add(kGroup, { id, quint64(QDateTime::currentMSecsSinceEpoch()), 1, false, kBob,
			QStringLiteral("Everyone: the review moves to three o'clock") });
		message->setAttention(true);
		QWidget host;
		std::unique_ptr<PinnerWidgetInnerBase> view;
		const auto open = [&] {
			_screen->showPeerHistory(kGroup, QString());
			QTRY_VERIFY(App::itemById(kGroup, id) && !App::itemById(kGroup, id)->isDetached());
		};
		if (chatFirst) {
			open();
		}
		view.reset(PinnerWidgetInnerBase::create(&host, id, 400));
		QVERIFY(view);
		if (!chatFirst) {
			open();
		}
		const auto row = App::itemById(kGroup, id);
		QVERIFY(row && !row->isDetached());
		QCOMPARE(view->title(), lng_pinner_attention_msg(lt_sender, Xmpp::peerData()->user(kBob)->displayName()));
		view->toggleCollapse();
		QCOMPARE(view->collapseState(), 0);
		const auto text = view->findChild<FlatTextarea*>();
		QVERIFY(text);
		QCOMPARE(text->toPlainText(), row->inDialogsText());

		switch (end) {
		case 0:
			view.reset();
			QCOMPARE(App::itemById(kGroup, id), row);
			QVERIFY(!row->isDetached());
			_screen->showPeerHistory(kBob, QString());
			break;
		case 1:
			_screen->showPeerHistory(kBob, QString());
			view.reset();
			break;
		case 2:
			_screen->showPeerHistory(QString(), QString());
			App::allHistories().remove(kGroup);
			QVERIFY(!App::itemById(kGroup, id));
			view.reset();
			break;
		}
		// The group opens again with its one row of the message.
		_screen->showPeerHistory(kGroup, QString());
		QTRY_VERIFY(App::itemById(kGroup, id) && !App::itemById(kGroup, id)->isDetached());
		_screen->showPeerHistory(QString(), QString());
	}

	void collapsedPinnedText_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("collapsed");
		QTest::newRow("one short line") << "hello" << "hello";
		QTest::newRow("three lines") << "first\nsecond\nthird" << "first...";
		QTest::newRow("sixty characters") << QString(60, 'x') << QString(50, 'x') + " ...";
		// A first line near the limit with more after it: cut once, not through the dots that say
		// more lines follow ("xx.. ...").
		QTest::newRow("48 characters, more lines") << QString(48, 'x') + "\nmore" << QString(48, 'x') + " ...";
		QTest::newRow("50 characters, more lines") << QString(50, 'x') + "\nmore" << QString(50, 'x') + " ...";
		QTest::newRow("47 characters, more lines") << QString(47, 'x') + "\nmore" << QString(47, 'x') + "...";
	}
	void collapsedPinnedText() {
		QFETCH(QString, text);
		QFETCH(QString, collapsed);
		QCOMPARE(PinnerWidgetInnerText::collapsedText(text), collapsed);
	}
};

QTEST_MAIN(ChatScreenTest)
#include "tst_chatscreen.moc"
