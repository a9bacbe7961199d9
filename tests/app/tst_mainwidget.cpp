// The main widget hub signed in for real to the test chat server: received messages reach their
// chats' histories, receipts reach the stored messages, the back stack of chats, profiles and
// overviews, deletes and destructions obeyed only from the senders that may give them, and a send
// refused by a dropped connection resent.
#include "guitestsupport.h"
#include "installedconversations.h"
#include "chatserver.h"
#include "boxtestsupport.h"
#include "audioplayersupport.h"
#include "audiotestsupport.h"
#include "cloudtestsupport.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "chatlist/dialogswidget.h"
#include "chatscreen/topbarwidget.h"
#include "gui/flatbutton.h"
#include "model/history/history_dialogs.h"
#include "model/history.h"
#include "model/conversations.h"
#include "chatscreen/historyhider.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "model/hubpanes.h"
#include "app/root/apphosts.h"
#include "app/window/mainwidget.h"
#include "app/platform/pspecific_linux.h"
#include "chatscreen/sidebarwidget.h"
#include "chatscreen/sidehistoryinner.h"
#include "gui/scrollarea.h"
#include "profile/profilewidget.h"

#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/settings.h"
#include "lang/langloader.h"
#include "gui/guihost.h"
#include "gui/text/text_links.h"
#include "gui/text/text_options.h"
#include "boxes/selectcategorybox.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "gui/painter.h"
#include "historyUI/tipstexts.h"
#include "storage/localdb.h"
#include "core/constants.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmppgroup.h"
#include "records/xmpphost.h"
#include "peximanager/topicserver.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "xmpp/xmppmessagemanager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using ChatTest::kWait;
using Xmpp::Message;

namespace {

const auto kSelf = QStringLiteral("u1001");
const auto kBob = QStringLiteral("u1002");
const auto kCarol = QStringLiteral("u1003");
const auto kGroup = QStringLiteral("u1001_1");

// The web-view program as the hub reaches it: present or not, it records the pages it is given.
class WebView : public GuiHost {
public:
	explicit WebView(bool installed) : _installed(installed) {
		setGuiHost(this);
	}
	~WebView() override {
		setGuiHost(nullptr);
	}
	bool openInWebView(const QString &url) override {
		if (_installed) {
			shown.append(url);
		}
		return _installed;
	}

	QStringList shown;

private:
	bool _installed = false;
};

} // namespace

class MainWidgetTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	std::unique_ptr<MainWidget> _main;

	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	// A text from a user to the signed-in user or a group, as the server delivers it; its id once
	// the client stored it.
	QString incoming(const QString &from, const QString &to, const QString &body) {
		const auto id = control({ { "action", "message" }, { "from", from }, { "to", to }, { "body", body } })
			.value("id").toString();
		const auto stored = [&] { return Xmpp::messageData()->message(id) != nullptr; };
		return (!id.isEmpty() && QTest::qWaitFor(stored, kWait)) ? id : QString();
	}

	// Everything the server sent before it has been handled once a later message of Bob arrived:
	// one stream, handled in order.
	bool settled() {
		return !incoming(kBob, kSelf, QStringLiteral("sentinel")).isEmpty();
	}

	static bool stored(const QString &id) {
		const auto message = Xmpp::messageData()->message(id);
		return message && Xmpp::messageData()->contains(id);
	}

	// A text of Bob to the user, shown in Bob's chat.
	QString shownFromBob(const QString &body) {
		const auto id = incoming(kBob, kSelf, body);
		return (!id.isEmpty() && QTest::qWaitFor([&] { return App::itemById(kBob, id) != nullptr; }, kWait))
			? id : QString();
	}

	// How many times the server took a message of this id as a new one.
	int takenByServer(const QString &id) {
		auto result = 0;
		for (const auto &entry : _server.state().value("messages").toArray()) {
			result += (entry.toObject().value("id").toString() == id) ? 1 : 0;
		}
		return result;
	}

	// The ids of the regular rows in a history's blocks.
	static QStringList loadedIdsOf(History *history) {
		QStringList result;
		for (const auto block : qAsConst(history->blocks)) {
			for (const auto item : qAsConst(block->items)) {
				if (item->type() == HistoryItemMessage || item->type() == HistoryItemTips) {
					result.append(item->id());
				}
			}
		}
		return result;
	}

	// The newest message of a chat when it is not the one given.
	static Message *newestAfter(const QString &chat, HistoryItem *before) {
		const auto last = App::historyForPeer(chat)->lastMessageItem();
		return (last && last != before) ? Xmpp::messageData()->message(last->messageId()) : nullptr;
	}

	// The service requests the server recorded after the first count ones.
	QJsonArray requestsSince(int count) {
		const auto all = _server.requests();
		QJsonArray result;
		for (auto i = count; i < all.size(); ++i) {
			result.append(all[i]);
		}
		return result;
	}

private slots:
	void initTestCase() {
		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		cSetLang(0);
		cSetSecurityMode(true);
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		// As the program at the start of its session: receipts and destructions go to the conversations.
		followSessionTraffic(Xmpp::xmppManager(), &_conversations.get());
		// A chat's read receipts left half-walked by the last run, to go on once online; the session
		// is online before the main screen is there (signedInBeforeTheScreenGoesOnline).
		QVERIFY(Local::DB::putInfoValue(kReadWalksKey, QVariantMap{ { kBob, QVariant::fromValue(quint64(QDateTime::currentMSecsSinceEpoch())) } }));
		_main = std::make_unique<MainWidget>(nullptr);
		followMainWidget(_main.get());
		_main->resize(900, 600);
		QCOMPARE(historyHost(), _main->shownHistories());
	}

	void cleanupTestCase() {
		// Pulls of held-back messages answered on the live connection finish before the session goes;
		// a request lost with a dropped connection is sent again only after its whole wait (up to two
		// minutes), and the logout drops it.
		if (!QTest::qWaitFor([] { return ChatTest::settled(); }, kWait)) {
			qWarning("requests still open at the end");
		}
		QTest::qWait(500);
		_main.reset();
		QVERIFY(historyHost() != nullptr);
		App::allHistories().clearAll();
		_session.end();
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		cSetSecurityMode(true);
		_main->closeChat();
	}

	// Each kind of received message ends in its chat's history, as an unread row, and moves the
	// chat up the chat list; with the security mode off only the customer service gets through.
	// The session can be online before the main screen is built: at a start the databases open on
	// a thread, and the sign-in's last answers were handled while the window waited for them. The
	// screen does what it does online all the same: a chat's walk of read receipts that a kill left
	// half done goes on (here there is nothing left to send: the walk ends and is forgotten).
	void signedInBeforeTheScreenGoesOnline() {
		QTRY_VERIFY_WITH_TIMEOUT(!Local::DB::getInfoValue(kReadWalksKey).toMap().contains(kBob), kWait);
	}

	void incomingReachesItsChat_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("to");
		QTest::addColumn<QString>("chat");
		QTest::addColumn<bool>("open");
		QTest::addColumn<bool>("security");
		QTest::addColumn<bool>("shown");
		QTest::newRow("from a contact") << kBob << kSelf << kBob << false << true << true;
		QTest::newRow("into a group") << kCarol << kGroup << kGroup << false << true << true;
		QTest::newRow("into the open chat") << kBob << kSelf << kBob << true << true << true;
		QTest::newRow("security mode off") << kBob << kSelf << kBob << false << false << false;
	}

	void incomingReachesItsChat() {
		QFETCH(QString, from);
		QFETCH(QString, to);
		QFETCH(QString, chat);
		QFETCH(bool, open);
		QFETCH(bool, security);
		QFETCH(bool, shown);
		if (open) {
			_main->showPeerHistory(chat, QString(), false);
			QCOMPARE(_main->currentPeer(), chat);
		}
		cSetSecurityMode(security);
		const auto history = App::historyForPeer(chat);
		const auto unreadBefore = history->unreadCount();
		const auto orderBefore = history->orderValue();
		// Whoever alerts hears each message a history took, once, and none that was dropped.
		QStringList heard;
		QObject context;
		connect(&Conversations::current(), &Conversations::received, &context, [&](Xmpp::Message *message, bool shown) {
			if (message && shown) {
				heard.append(message->uniqueId());
			}
		});
		const auto id = incoming(from, to, QStringLiteral("hello from %1").arg(from));
		QVERIFY(!id.isEmpty());
		const auto heardOf = [&] { return int(heard.count(id)); };
		if (!shown) {
			QVERIFY(settled());
			QVERIFY(!App::itemById(chat, id));
			QCOMPARE(heardOf(), 0);
			return;
		}
		QTRY_VERIFY_WITH_TIMEOUT(App::itemById(chat, id) != nullptr, kWait);
		QCOMPARE(heardOf(), 1);
		const auto item = App::itemById(chat, id);
		QCOMPARE(item->history(), history);
		QCOMPARE(history->lastMessageItem(), item);
		QVERIFY2(history->unreadCount() > unreadBefore, qPrintable(QStringLiteral("%1 -> %2, peer %3").arg(unreadBefore).arg(history->unreadCount()).arg(Xmpp::peerData()->peer(chat)->unreadNumber())));
		QVERIFY(history->orderValue() > orderBefore);
		QVERIFY(App::allHistories().unreadCount > 0);
	}

	// Sent into the open chat: acknowledged by the server it is sent, and the peer's receipts move
	// it on, never back.
	void receiptsReachTheSentMessage() {
		_main->showPeerHistory(kBob, QString(), false);
		const auto uid = _main->sendTextMessage(kBob, QStringLiteral("  how are you?  "), QString(), QStringList(), false);
		QVERIFY(!uid.isEmpty());
		const auto message = Xmpp::messageData()->message(uid);
		QVERIFY(message);
		QCOMPARE(message->content(), QStringLiteral("how are you?"));
		QVERIFY(App::itemById(kBob, uid));
		QTRY_COMPARE_WITH_TIMEOUT(int(message->state()), int(Message::Success), kWait);
		QCOMPARE(int(message->readState()), int(Message::Sent));

		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kBob }, { "kind", "read_receipts" }, { "body", uid } });
		QTRY_COMPARE_WITH_TIMEOUT(int(message->readState()), int(Message::peerRead), kWait);
		QVERIFY(message->mediaIsRead());
		// A late delivery receipt does not move it back.
		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kBob }, { "kind", "recv_receipts" }, { "body", uid } });
		QVERIFY(settled());
		QCOMPARE(int(message->readState()), int(Message::peerRead));

		// Nothing goes into a chat the user does not see.
		QVERIFY(_main->sendTextMessage(kCarol, QStringLiteral("not shown"), QString(), QStringList(), false).isEmpty());
		// A text of blanks sends nothing.
		QVERIFY(_main->sendTextMessage(kBob, QStringLiteral(" \t\n "), QString(), QStringList(), false).isEmpty());
	}

	// A long text goes in parts of at most 4096 characters.
	void longTextsAreSplit() {
		_main->showPeerHistory(kBob, QString(), false);
		const auto before = App::historyForPeer(kBob)->lastMessageItem();
		const auto text = QString(4096, QLatin1Char('a')) + QStringLiteral(" tail");
		const auto first = _main->sendTextMessage(kBob, text, QString(), QStringList(), false);
		QVERIFY(!first.isEmpty());
		QCOMPARE(Xmpp::messageData()->message(first)->content().size(), 4096);
		const auto last = App::historyForPeer(kBob)->lastMessageItem();
		QVERIFY(last && last != before && last->messageId() != first);
		QCOMPARE(Xmpp::messageData()->message(last->messageId())->content(), QStringLiteral("tail"));
	}

	// The back stack: leaving a chat for a profile or an overview pushes it, leaving a profile for
	// an overview pushes the profile, going back walks the entries back; opening a chat from a page
	// empties the stack.
	void navigationStack() {
		const auto peers = Xmpp::peerData();
		const auto bob = peers->peer(kBob);
		const auto carol = peers->peer(kCarol);
		QVERIFY(bob && carol);

		_main->showPeerHistory(kBob, QString(), false);
		QCOMPARE(_main->currentPeer(), kBob);
		QVERIFY(_main->layoutStacks().empty());

		_main->showPeerProfile(carol, false, -1, false);
		QVERIFY(_main->profilePage());
		QCOMPARE(int(_main->layoutStacks().size()), 1);
		QCOMPARE(_main->layoutStacks().back()->type(), 0);
		QCOMPARE(_main->layoutStacks().back()->peer, bob);
		QCOMPARE(_main->stackedPeer(), bob);

		// A profile left for another profile pushes nothing.
		_main->showPeerProfile(bob, false, -1, false);
		QCOMPARE(int(_main->layoutStacks().size()), 1);

		// Profile to overview pushes the profile.
		_main->openMediaOverview(carol, 3, -2, false, -1);
		QVERIFY(_main->overviewPage());
		QVERIFY(!_main->profilePage());
		QCOMPARE(int(_main->layoutStacks().size()), 2);
		QCOMPARE(_main->layoutStacks().back()->type(), 1);
		QCOMPARE(_main->activePeer(), kCarol);

		// The same overview again with another kind switches it in place.
		_main->openMediaOverview(carol, 0, -2, false, -1);
		QCOMPARE(int(_main->layoutStacks().size()), 2);
		QCOMPARE(_main->overviewPage()->property("kind").toInt(), 0);

		_main->goBack();
		QVERIFY(_main->profilePage());
		QCOMPARE(_main->profilePage()->property("peer").toString(), kBob);
		QCOMPARE(int(_main->layoutStacks().size()), 1);

		_main->goBack();
		QVERIFY(!_main->profilePage());
		QCOMPARE(_main->currentPeer(), kBob);
		QVERIFY(_main->layoutStacks().empty());

		// Opening a chat from a page empties the whole stack.
		_main->showPeerProfile(carol, false, -1, false);
		_main->openMediaOverview(carol, 0, -2, false, -1);
		QCOMPARE(int(_main->layoutStacks().size()), 2);
		_main->showPeerHistory(kCarol, QString(), false);
		QVERIFY(_main->layoutStacks().empty());
		QVERIFY(!_main->overviewPage());
		QCOMPARE(_main->currentPeer(), kCarol);

		// Going back with nothing stacked closes the chat.
		_main->goBack();
		QVERIFY(_main->currentPeer().isEmpty());
	}

	// Back from an overview, a profile page is where it was scrolled to, not at its top.
	void profileScrolledBackTo() {
		const auto carol = Xmpp::peerData()->peer(kCarol);
		QVERIFY(carol);
		const auto size = _main->size();
		const auto restore = qScopeGuard([&] { _main->resize(size); });
		// Low enough for the page to scroll.
		_main->resize(900, 260);
		_main->showPeerHistory(kBob, QString(), false);
		_main->showPeerProfile(carol, false, -1, false);
		auto profile = qobject_cast<ProfileWidget*>(_main->profilePage());
		QVERIFY(profile);
		const auto scroll = profile->scrollArea();
		QVERIFY2(scroll->maxScrollPosition() > 20, "the page does not scroll");
		scroll->scrollToY(scroll->maxScrollPosition() / 2);
		const auto scrolled = profile->scrollPosition();
		QVERIFY(scrolled > 0);

		_main->openMediaOverview(carol, 3, -2, false, -1);
		QVERIFY(_main->overviewPage());
		_main->goBack();
		profile = qobject_cast<ProfileWidget*>(_main->profilePage());
		QVERIFY(profile);
		QCOMPARE(profile->peerName(), kCarol);
		QCOMPARE(profile->scrollPosition(), scrolled);
		_main->goBack();
		QCOMPARE(_main->currentPeer(), kBob);
	}

	// The columns for the hub's width and layout mode: the chat list takes five fourteenths of the
	// width within its bounds (all of it in one column, where the open chat stands in its place), the
	// chat screen the rest below the top bar; a page takes the chat screen's place on top, and going
	// back brings the screen back; a chooser covers the right column, over everything, and in one
	// column waits behind the chat list until it goes and the open chat comes back.
	void columnsLaidOut_data() {
		QTest::addColumn<bool>("wide");
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("listWidth");
		QTest::newRow("two columns") << true << 900 << qBound(int(st::dlgMinWidth), 900 * 5 / 14, int(st::dlgMaxWidth));
		QTest::newRow("two columns, the narrowest list") << true << 400 << int(st::dlgMinWidth);
		QTest::newRow("two columns, the widest list") << true << 2400 << int(st::dlgMaxWidth);
		QTest::newRow("one column") << false << 500 << 500;
	}

	void columnsLaidOut() {
		QFETCH(bool, wide);
		QFETCH(int, width);
		QFETCH(int, listWidth);
		const auto carol = Xmpp::peerData()->peer(kCarol);
		QVERIFY(carol);
		const auto size = _main->size();
		const auto restore = qScopeGuard([&] {
			cSetWideMode(true);
			_main->resize(size);
			_main->applyLayoutMode();
		});
		cSetWideMode(wide);
		_main->resize(width, 600);
		_main->applyLayoutMode();
		_main->showPeerHistory(kBob, QString(), false);
		_main->finishSlideIn();

		const auto list = qobject_cast<QWidget*>(_main->dialogsWidget());
		const auto screen = qobject_cast<QWidget*>(_main->historyWidget());
		QVERIFY(list && screen);
		const auto x = wide ? listWidth : 0;
		const auto bar = int(st::topBarHeight);
		const auto right = QRect(x, bar, width - x, 600 - bar);
		QCOMPARE(_main->dialogsWidth(), listWidth);
		QCOMPARE(list->geometry(), QRect(0, 0, listWidth, 600));
		QCOMPARE(_main->topBar()->geometry(), QRect(x, 0, width - x, bar));
		QCOMPARE(screen->geometry(), right);
		QVERIFY(screen->isVisible());
		QCOMPARE(list->isVisible(), wide);

		const auto above = [&](QWidget *top, QWidget *below) {
			const auto order = _main->children();
			return order.indexOf(top) > order.indexOf(below);
		};
		_main->showPeerProfile(carol, false, -1, false);
		const auto page = _main->profilePage();
		QVERIFY(page);
		QCOMPARE(page->geometry(), right);
		QVERIFY(page->isVisible());
		QVERIFY(!screen->isVisible());
		QVERIFY(above(page, screen) && above(page, list));

		_main->goBack();
		_main->finishSlideIn();
		QVERIFY(!_main->profilePage());
		QCOMPARE(_main->currentPeer(), kBob);
		QVERIFY(screen->isVisible());
		QCOMPARE(screen->geometry(), right);

		_main->showShareUrlChooser(QStringLiteral("https://pexi.test/page"), QStringLiteral("look"));
		QPointer<HistoryHider> chooser = _main->chatChooser();
		QVERIFY(chooser);
		if (wide) {
			QCOMPARE(chooser->geometry(), QRect(x, 0, width - x, 600));
			QVERIFY(above(chooser, screen) && above(chooser, list) && above(chooser, _main->topBar()));
		} else {
			// The chat list in front to pick from, the chooser waiting behind it.
			QVERIFY(list->isVisible());
			QVERIFY(!screen->isVisible() && !chooser->isVisible() && !_main->topBar()->isVisible());
		}
		_main->dialogsCancelled();
		QTRY_VERIFY_WITH_TIMEOUT(!chooser, kWait);
		_main->finishSlideIn();
		QVERIFY(screen->isVisible() && _main->topBar()->isVisible());
		QCOMPARE(list->isVisible(), wide);
		QCOMPARE(screen->geometry(), right);
	}

	// What the histories ask of the hub's screens: the open chat's rows are on a screen, another
	// chat's are not; a click on a quote opens the quoted message, lit, with the way back to the
	// message clicked in.
	void historiesAskTheHubsScreens() {
		const auto quoted = shownFromBob(QStringLiteral("the quoted one"));
		const auto from = shownFromBob(QStringLiteral("the one that quotes"));
		QVERIFY(!quoted.isEmpty() && !from.isEmpty());
		_main->showPeerHistory(kBob, QString(), false);
		QTRY_COMPARE(_main->historyPeer(), kBob);
		const auto host = historyHost();
		QVERIFY(host->historyShown(App::historyForPeer(kBob)));
		QVERIFY(!host->historyShown(App::historyForPeer(kCarol)));

		host->showQuotedMessage(kBob, from, quoted);
		const auto screen = _main->historyWidget();
		QTRY_COMPARE(screen->activeMsgId(), quoted);
		QCOMPARE(screen->returnPoints(), QList<QString>{ from });
		QVERIFY(host->highlightElapsed(quoted) > 0);
		QCOMPARE(host->highlightElapsed(from), uint64(0));
		host->stopHighlight();
		QCOMPARE(host->highlightElapsed(quoted), uint64(0));
		QCOMPARE(_main->highlightElapsed(quoted), uint64(0));
	}

	// Commands that take messages away, from each kind of sender: the peer may destroy its own
	// messages of the chat, the user's other devices and the service may delete; nobody else.
	void deletesAndDestructions_data() {
		QTest::addColumn<QString>("action");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("removed");
		QTest::newRow("peer destroys its message") << "hubctrl" << "remote_destroy" << kBob << true;
		QTest::newRow("third user destroys it") << "hubctrl" << "remote_destroy" << kCarol << false;
		QTest::newRow("outside domain destroys it") << "hubctrl" << "remote_destroy" << "u1002@evil.test/x" << false;
		QTest::newRow("peer burns it as read") << "hubctrl" << "destroy_receipts" << kBob << true;
		QTest::newRow("third user burns it") << "hubctrl" << "destroy_receipts" << kCarol << false;
		QTest::newRow("other device deletes it") << "hubpush" << "delete-messages" << "self" << true;
		QTest::newRow("service deletes it") << "hubpush" << "delete-messages" << "service" << true;
		QTest::newRow("peer deletes it") << "hubpush" << "delete-messages" << kBob << false;
		QTest::newRow("group room deletes it") << "hubpush" << "delete-messages" << "u1001_1@conference.pexi.test" << false;
	}

	void deletesAndDestructions() {
		QFETCH(QString, action);
		QFETCH(QString, kind);
		QFETCH(QString, from);
		QFETCH(bool, removed);
		const auto id = incoming(kBob, kSelf, QStringLiteral("to be taken"));
		QVERIFY(!id.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(App::itemById(kBob, id) != nullptr, kWait);
		const auto seqNo = Xmpp::messageData()->message(id)->seqNo();
		QVERIFY(seqNo > 0);
		auto command = QJsonObject{ { "action", action }, { "to", kSelf }, { "kind", kind }, { "from", from } };
		if (action == "hubctrl") {
			command.insert("body", id);
		} else {
			command.insert("peer", kBob);
			command.insert("seqs", QJsonArray{ double(seqNo) });
		}
		QCOMPARE(control(command).value("sent").toInt(), 1);
		QVERIFY(settled());
		QCOMPARE(!stored(id), removed);
		QCOMPARE(App::itemById(kBob, id) == nullptr, removed);
	}

	// A whole conversation destroyed by its peer goes up to the command's time and takes only the
	// peer's messages (the user's own stay); a command naming someone else's conversation is
	// dropped.
	void conversationDestruction() {
		const auto own = incoming(kSelf, kBob, QStringLiteral("mine, sent from the phone"));
		QVERIFY(!own.isEmpty());
		QCOMPARE(Xmpp::messageData()->message(own)->dir(), Message::Send);
		const auto older = incoming(kBob, kSelf, QStringLiteral("older"));
		QVERIFY(!older.isEmpty());
		const auto until = Xmpp::messageData()->message(older)->timestampValue();
		QTest::qWait(20);
		const auto newer = incoming(kBob, kSelf, QStringLiteral("newer"));
		QVERIFY(!newer.isEmpty());
		QVERIFY(Xmpp::messageData()->message(newer)->timestampValue() > until);

		// Carol cannot empty Alice's chat with Bob.
		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kCarol }, { "kind", "jid_remote_destroy" },
			{ "body", "u1002@pexi.test" }, { "timestamp", double(until) } });
		QVERIFY(settled());
		QVERIFY(stored(older));

		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kBob }, { "kind", "jid_remote_destroy" },
			{ "body", "u1002@pexi.test" }, { "timestamp", double(until) } });
		QTRY_VERIFY_WITH_TIMEOUT(!stored(older), kWait);
		QVERIFY(stored(newer));
		QVERIFY(App::itemById(kBob, newer));
		QVERIFY(stored(own));
	}

	// What the user's remote destructions put on the wire, as the session sends them, and what
	// destroying a whole chat takes here: the user's own messages, never the peer's.
	void remoteDestroyCommands_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QStringList>("ids"); // empty: the whole conversation, from the chat list
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("to");
		QTest::addColumn<QString>("body");
		QTest::newRow("one message") << kBob << QStringList{ "m1" } << "remote_destroy"
			<< "u1002@remotedestroy.pexi.test" << "m1";
		QTest::newRow("two messages") << kBob << QStringList{ "m1", "m2" } << "bulk_remote_destroy"
			<< "u1002@remotedestroy.pexi.test" << "{\"destroy_msgs_id_list_key\":[\"m1\",\"m2\"]}";
		QTest::newRow("group messages") << kGroup << QStringList{ "m1" } << "bulk_remote_destroy"
			<< "gremotedestroy.pexi.test" << "{\"messageidlist\":[\"m1\"],\"mucroom\":\"u1001_1\"}";
		QTest::newRow("whole chat") << kBob << QStringList() << "jid_remote_destroy"
			<< "u1002@remotedestroy.pexi.test" << "u1001@pexi.test";
		QTest::newRow("whole group") << kGroup << QStringList() << "room_remote_destroy"
			<< "gremotedestroy.pexi.test" << "{\"mucroom\":\"u1001_1\"}";
	}

	void remoteDestroyCommands() {
		QFETCH(QString, peer);
		QFETCH(QStringList, ids);
		QFETCH(QString, kind);
		QFETCH(QString, to);
		QFETCH(QString, body);
		const auto sent = [&] {
			QList<QJsonObject> result;
			for (const auto &entry : _server.state().value("controls").toArray()) {
				if (entry.toObject().value("kind").toString() == kind) {
					result.append(entry.toObject());
				}
			}
			return result;
		};
		const auto before = sent().size();
		QString own, theirs;
		if (ids.isEmpty() && peer == kBob) {
			own = incoming(kSelf, kBob, QStringLiteral("mine, to be destroyed"));
			theirs = incoming(kBob, kSelf, QStringLiteral("Bob's, to stay"));
			QVERIFY(!own.isEmpty() && !theirs.isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(App::itemById(kBob, own) && App::itemById(kBob, theirs), kWait);
		}
		if (ids.isEmpty()) {
			_main->remoteDestroyConversation(Xmpp::peerData()->peer(peer));
		} else {
			_main->remoteDestroyMessages(peer, ids);
		}
		QTRY_COMPARE_WITH_TIMEOUT(sent().size(), before + 1, kWait);
		const auto command = sent().last();
		QCOMPARE(command.value("from").toString(), kSelf);
		QCOMPARE(command.value("to").toString(), to);
		QCOMPARE(command.value("body").toString(), body);
		if (!own.isEmpty()) {
			QVERIFY(!stored(own));
			QVERIFY(!App::itemById(kBob, own));
			QVERIFY(stored(theirs));
			QVERIFY(App::itemById(kBob, theirs));
		}
	}

	// Clearing a chat's history from its profile leaves the chat open and empty, also after the
	// list had time to read pages, the stored messages gone and the service told to delete the
	// conversation.
	void clearedHistory() {
		const auto first = shownFromBob(QStringLiteral("clear me"));
		const auto second = shownFromBob(QStringLiteral("and me"));
		QVERIFY(!first.isEmpty() && !second.isEmpty());
		_main->showPeerHistory(kBob, QString(), false);
		const auto deletes = [&] {
			return _server.state().value("iqs").toArray().toVariantList().count(QStringLiteral("session#session#delete"));
		};
		const auto before = deletes();
		_main->clearHistory(Xmpp::peerData()->peer(kBob));
		QCOMPARE(_main->currentPeer(), kBob);
		QVERIFY(!stored(first) && !stored(second));
		QTRY_COMPARE_WITH_TIMEOUT(deletes(), before + 1, kWait);
		QTest::qWait(300);
		const auto history = App::historyForPeer(kBob);
		QVERIFY(!App::itemById(kBob, first) || !App::itemById(kBob, first)->block());
		QVERIFY(loadedIdsOf(history).isEmpty());
		QVERIFY(history->isLoadedToEnd());
	}

	// A subscription the service announces, asked for here or on another device, puts one notice
	// into the channel's or bot's chat; a sync alone, or a push from a user, puts none.
	void subscriptionNotices_data() {
		QTest::addColumn<bool>("bot");
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("how");
		QTest::addColumn<bool>("shown");
		QTest::newRow("channel subscribed here") << false << "ch_news" << "request" << true;
		QTest::newRow("channel subscribed elsewhere") << false << "ch_sport" << "service" << true;
		QTest::newRow("bot subscribed here") << true << "bot_help" << "request" << true;
		QTest::newRow("bot subscribed elsewhere") << true << "bot_weather" << "service" << true;
		QTest::newRow("channel brought by a sync alone") << false << "ch_quiet" << "silent" << false;
		QTest::newRow("channel push from a user") << false << "ch_forged" << "user" << false;
		QTest::newRow("bot push from a user") << true << "bot_forged" << "user" << false;
	}

	void subscriptionNotices() {
		QFETCH(bool, bot);
		QFETCH(QString, id);
		QFETCH(QString, how);
		QFETCH(bool, shown);
		const auto entry = [](const QString &id, const QString &name) {
			return QJsonObject{ { "inner_id", id }, { "name", name } };
		};
		control({ { "action", "catalogue" },
			{ "channels", QJsonArray{ entry("ch_news", "News"), entry("ch_sport", "Sport news"),
				entry("ch_quiet", "Quiet"), entry("ch_forged", "Forged") } },
			{ "bots", QJsonArray{ entry("bot_help", "Helper"), entry("bot_weather", "Weather helper"),
				entry("bot_forged", "Forged bot") } } });
		const auto peers = Xmpp::peerData();
		const auto subscribed = [&] {
			return bot ? peers->isSubscribedBot(id) : peers->isSubscribedChannel(id);
		};
		const auto last = [&]() -> HistoryItem* {
			const auto history = App::findHistory(id);
			return history ? history->lastMessageItem() : nullptr;
		};
		const auto before = last();
		const auto kind = QLatin1String(bot ? "bot" : "channel");
		// A sync that lists every subscribed channel again.
		const auto resync = [&] {
			return control({ { "action", "subscriptionpush" }, { "to", kSelf }, { "channel", "ch_none" },
				{ "unsubscribe", true } }).value("sent").toInt() == 1;
		};
		if (how == "request") {
			QVERIFY(!(bot ? Xmpp::xmppManager()->subscribeBot(id) : Xmpp::xmppManager()->subscribeChannel(id))
				.isEmpty());
		} else if (how == "silent") {
			control({ { "action", "subscriptionpush" }, { "to", kSelf }, { kind, id }, { "silent", true } });
			QVERIFY(resync());
			QTRY_VERIFY_WITH_TIMEOUT(subscribed(), kWait);
		} else {
			QCOMPARE(control({ { "action", "subscriptionpush" }, { "to", kSelf }, { kind, id },
				{ "from", how == "user" ? kBob : QStringLiteral("service") } }).value("sent").toInt(), 1);
		}
		if (!shown) {
			QVERIFY(settled());
			QCOMPARE(last(), before);
			QCOMPARE(subscribed(), how == "silent");
			return;
		}
		QTRY_VERIFY_WITH_TIMEOUT(last() != before, kWait);
		QVERIFY(subscribed());
		const auto notice = Xmpp::messageData()->message(last()->messageId());
		QVERIFY(notice);
		const auto name = bot ? peers->bot(id)->displayName() : peers->channel(id)->displayName();
		QVERIFY(!name.isEmpty());
		// The kind of notice and whom it names, as the text table is asked for it.
		QCOMPARE(tipsText(notice), Xmpp::uiText(bot ? QStringLiteral("lng_bot_subscribe_succeed__tagged")
			: QStringLiteral("lng_channel_subscribe_succeed__tagged"), { { QStringLiteral("name"), name } }));
		if (!bot) {
			// Listed again by a later sync, the channel is announced no more.
			const auto noticed = last();
			QSignalSpy added(Xmpp::xmppManager(), &Xmpp::XmppManager::peersSubscribedChannelsAdded);
			QVERIFY(resync());
			QTRY_VERIFY_WITH_TIMEOUT(added.contains(QVariantList{ id }), kWait);
			QVERIFY(settled());
			QCOMPARE(last(), noticed);
		}
	}

	// A conversation deleted on another device goes with its rows; a stranger's push is dropped.
	void deletedSessions() {
		const auto id = incoming(kCarol, kSelf, QStringLiteral("in carol's chat"));
		QVERIFY(!id.isEmpty());
		control({ { "action", "hubpush" }, { "to", kSelf }, { "kind", "delete-session" }, { "peer", kCarol },
			{ "from", kBob } });
		QVERIFY(settled());
		QVERIFY(stored(id));

		_main->showPeerHistory(kCarol, QString(), false);
		control({ { "action", "hubpush" }, { "to", kSelf }, { "kind", "delete-session" }, { "peer", kCarol },
			{ "from", "self" } });
		QTRY_VERIFY_WITH_TIMEOUT(!stored(id), kWait);
		QVERIFY(!App::itemById(kCarol, id));
		QVERIFY(App::historyForPeer(kCarol)->isEmpty());
		// The open chat closed with it.
		QVERIFY(_main->currentPeer().isEmpty());
	}

	// A message forwarded from the context menu waits in the target chat and goes with its next
	// send, as a copy; a self-destroying message never goes, by no path.
	void forwardGoesWithTheNextSend() {
		const auto id = shownFromBob(QStringLiteral("worth passing on"));
		QVERIFY(!id.isEmpty());
		App::setContextMenuItemId(id);
		QVERIFY(_main->onForward(kCarol, ForwardContext));
		QCOMPARE(_main->currentPeer(), kCarol);
		QCOMPARE(_main->forwardingIds(), QStringList{ id });
		Text *from = nullptr, *preview = nullptr;
		auto serviceColor = true;
		Image *picture = nullptr;
		QVERIFY(_main->fillForwardingInfo(from, preview, serviceColor, picture));
		QCOMPARE(from->sourceText(), Xmpp::peerData()->peer(kBob)->displayName());
		QCOMPARE(preview->sourceText(), QStringLiteral("worth passing on"));
		QVERIFY(!serviceColor);
		QVERIFY(!picture);

		const auto before = App::historyForPeer(kCarol)->lastMessageItem();
		// An empty composer sends the forward alone.
		QVERIFY(_main->sendTextMessage(kCarol, QString(), QString(), QStringList(), false).isEmpty());
		QVERIFY(!_main->hasForwardingItems());
		const auto copy = newestAfter(kCarol, before);
		QVERIFY(copy);
		QVERIFY(copy->uniqueId() != id);
		QCOMPARE(copy->content(), QStringLiteral("worth passing on"));
		QCOMPARE(copy->with(), kCarol);
		QTRY_COMPARE_WITH_TIMEOUT(int(copy->state()), int(Message::Success), kWait);
		QVERIFY(stored(id));

		const auto burnt = shownFromBob(QStringLiteral("gone once read"));
		QVERIFY(!burnt.isEmpty());
		Xmpp::messageData()->message(burnt)->setBurnType(Message::BurnShould);
		App::setContextMenuItemId(burnt);
		QVERIFY(_main->onForward(kCarol, ForwardContext));
		QVERIFY(!_main->hasForwardingItems());
		QVERIFY(_main->forwardMessage(kCarol, burnt, false).isEmpty());
		_main->selection()->storeToCloud({ burnt });
		QVERIFY(App::historyForPeer(kSelf)->isEmpty() || App::historyForPeer(kSelf)->lastMessageItem()->messageId() != burnt);
		App::setContextMenuItemId(QString());
	}

	// Where a forward may not go: no such chat, a group closed by its owner (but for the owner), a
	// voice-only group for anything but voice messages.
	void forwardRefusals_data() {
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("owner");
		QTest::addColumn<bool>("closed");
		QTest::addColumn<bool>("voiceOnly");
		QTest::addColumn<int>("what");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("unknown chat") << QStringLiteral("u1999") << kSelf << false << false << int(ForwardContext) << false;
		QTest::newRow("closed group, a member") << kGroup << kBob << true << false << int(ForwardContext) << false;
		QTest::newRow("closed group, its owner") << kGroup << kSelf << true << false << int(ForwardContext) << true;
		QTest::newRow("voice-only group, a text") << kGroup << kSelf << false << true << int(ForwardContext) << false;
		QTest::newRow("voice-only group, a pressed message") << kGroup << kSelf << false << true << int(ForwardPressed) << false;
		QTest::newRow("open group") << kGroup << kSelf << false << false << int(ForwardPressed) << true;
	}

	void forwardRefusals() {
		QFETCH(QString, target);
		QFETCH(QString, owner);
		QFETCH(bool, closed);
		QFETCH(bool, voiceOnly);
		QFETCH(int, what);
		QFETCH(bool, accepted);
		ChatTest::KeptGroupState restore(kGroup);
		restore.group->setOwner(owner);
		restore.group->setForbiddenState(closed);
		restore.group->setVoiceState(voiceOnly);
		const auto id = shownFromBob(QStringLiteral("a text to pass on"));
		QVERIFY(!id.isEmpty());
		App::setContextMenuItemId(id);
		App::setPressItemId(id);
		QCOMPARE(_main->onForward(target, ForwardWhatMessages(what)), accepted);
		QCOMPARE(_main->currentPeer() == target, accepted);
		if (accepted) {
			QCOMPARE(_main->forwardingIds(), QStringList{ id });
			const auto before = App::historyForPeer(target)->lastMessageItem();
			_main->finishForwarding(App::historyForPeer(target), false);
			const auto copy = newestAfter(target, before);
			QVERIFY(copy && copy->content() == QStringLiteral("a text to pass on"));
		}
		_main->cancelForwarding();
		App::setContextMenuItemId(QString());
		App::setPressItemId(QString());
	}

	// Articles shared into a chat: one message per article, each holding a one-article array with
	// only the members a chat message carries; the chat lays out its new rows once.
	void articlesShareOneMessageEach() {
		const auto articles = QJsonArray{
			QJsonObject{ { "article_id", "a1" }, { "channel_inner_id", "ch_news" }, { "title", "First" },
				{ "digest", "d1" }, { "title_img_key", "k1" }, { "update_time", 1700000000000. },
				{ "channel_name", "News" }, { "allow_forwarding", true }, { "body", "not carried" } },
			QJsonObject{ { "article_id", 42 }, { "title", "Second" } },
			QJsonObject{ { "article_id", "a3" }, { "allow_forwarding", false } },
		};
		const auto json = QString::fromUtf8(QJsonDocument(articles).toJson(QJsonDocument::Compact));
		QSignalSpy arrived(&App::allHistories(), &Histories::messagesArrived);
		// No chat history, nothing made.
		QVERIFY(_main->shareArticles(QStringLiteral("u1999"), json, false).isEmpty());
		QCOMPARE(arrived.size(), 0);
		const auto ids = _main->shareArticles(kBob, json, false);
		QCOMPARE(ids.size(), 3);
		QCOMPARE(arrived.size(), 1);
		QCOMPARE(arrived.at(0).at(0).toString(), kBob);
		QStringList titles;
		for (const auto &id : ids) {
			const auto message = Xmpp::messageData()->message(id);
			QVERIFY(message);
			QCOMPARE(int(message->type()), int(Message::ChannelArticle));
			QVERIFY(App::itemById(kBob, id));
			const auto carried = QJsonDocument::fromJson(message->content().toUtf8()).array();
			QCOMPARE(carried.size(), 1);
			const auto article = carried.first().toObject();
			QVERIFY(!article.contains("body"));
			QVERIFY(article.value("article_id").isString());
			titles << article.value("title").toString();
		}
		QCOMPARE(titles, (QStringList{ "First", "Second", "" }));
		const auto first = QJsonDocument::fromJson(Xmpp::messageData()->message(ids[0])->content().toUtf8()).array()[0].toObject();
		QCOMPARE(first.value("update_time").toDouble(), 1700000000000.);
		QCOMPARE(first.value("allow_forwarding"), QJsonValue(true));
		const auto second = QJsonDocument::fromJson(Xmpp::messageData()->message(ids[1])->content().toUtf8()).array()[0].toObject();
		QCOMPARE(second.value("article_id").toString(), QStringLiteral("42"));
		QVERIFY(!second.contains("allow_forwarding"));
		const auto third = QJsonDocument::fromJson(Xmpp::messageData()->message(ids[2])->content().toUtf8()).array()[0].toObject();
		QCOMPARE(third.value("allow_forwarding"), QJsonValue(false));
	}

	// The chooser overlay: a forward chooser acts on the chat picked at once; a card chooser asks
	// first and then sends the card; cancelling the chat list takes the chooser away.
	void chooserPicksTheChat() {
		cSetWideMode(true);
		const auto id = shownFromBob(QStringLiteral("chosen for a forward"));
		QVERIFY(!id.isEmpty());
		App::setContextMenuItemId(id);
		_main->showForwardBox(0);
		QPointer<HistoryHider> chooser = _main->chatChooser();
		QVERIFY(chooser);
		QVERIFY(_main->isSelectingPeer(false));
		QVERIFY(!_main->isSelectingPeer(true));
		_main->offerPeer(kCarol);
		QCOMPARE(_main->currentPeer(), kCarol);
		QCOMPARE(_main->forwardingIds(), QStringList{ id });
		QVERIFY(!_main->isSelectingPeer(false));
		QTRY_VERIFY_WITH_TIMEOUT(!chooser, kWait);
		_main->cancelForwarding();
		App::setContextMenuItemId(QString());

		const auto bob = Xmpp::peerData()->peer(kBob);
		_main->showShareContactChooser(bob);
		chooser = _main->chatChooser();
		QVERIFY(chooser && _main->isSelectingPeer(true));
		_main->offerPeer(kCarol);
		QVERIFY(chooser->hasOfferedChat());
		const auto before = App::historyForPeer(kCarol)->lastMessageItem();
		chooser->forward();
		const auto card = newestAfter(kCarol, before);
		QVERIFY(card);
		QCOMPARE(int(card->type()), int(Message::Card));
		const auto content = QJsonDocument::fromJson(card->content().toUtf8()).object();
		QCOMPARE(content.value("card_type").toString(), QStringLiteral("single"));
		QCOMPARE(content.value("name").toString(), kBob);
		QTRY_COMPARE_WITH_TIMEOUT(int(card->state()), int(Message::Success), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!chooser, kWait);

		_main->showShareUrlChooser(QStringLiteral("https://pexi.test/page"), QStringLiteral("look"));
		chooser = _main->chatChooser();
		QVERIFY(chooser);
		_main->dialogsCancelled();
		QVERIFY(!_main->isSelectingPeer(false));
		QTRY_VERIFY_WITH_TIMEOUT(!chooser, kWait);
	}

	// A shared link becomes the chat's draft with the text part selected; nothing is sent, and
	// groups that may not be written to refuse it.
	void sharedLinkBecomesTheDraft() {
		const auto url = QStringLiteral("https://pexi.test/a");
		const auto history = App::historyForPeer(kCarol);
		const auto before = history->lastMessageItem();
		QVERIFY(_main->shareUrl(kCarol, url, QStringLiteral("read this")));
		QCOMPARE(history->draftText(), url + QStringLiteral("\nread this"));
		QCOMPARE(history->draftCursorPosition, url.size() + 1);
		QCOMPARE(history->draftCursorAnchor, url.size() + 1 + 9);
		QCOMPARE(history->lastMessageItem(), before);
		QCOMPARE(_main->currentPeer(), kCarol);

		ChatTest::KeptGroupState restore(kGroup);
		restore.group->setVoiceState(true);
		QVERIFY(!_main->shareUrl(kGroup, url, QString()));
		QVERIFY(!_main->shareUrl(QStringLiteral("u1999"), url, QString()));
		history->setDraftText(QString());
	}

	// Messages stored to the cloud disk: a copy goes to the own chat and, once sent, is filed into
	// the cloud disk's folder.
	void storedToTheCloud() {
		const auto id = shownFromBob(QStringLiteral("keep this"));
		QVERIFY(!id.isEmpty());
		const auto before = App::historyForPeer(kSelf)->lastMessageItem();
		const auto count = _server.requests().size();
		_main->selection()->storeToCloud({ id });
		const auto copy = newestAfter(kSelf, before);
		QVERIFY(copy);
		QCOMPARE(copy->content(), QStringLiteral("keep this"));
		QTRY_COMPARE_WITH_TIMEOUT(int(copy->state()), int(Message::Success), kWait);
		QVERIFY(copy->seqNo() > 0);
		const auto filed = [&] {
			for (const auto &entry : requestsSince(count)) {
				const auto request = entry.toObject();
				if (request.value("path").toString().endsWith("/selvamessageset")) {
					return QJsonDocument(request.value("payload").toObject()).toJson(QJsonDocument::Compact);
				}
			}
			return QByteArray();
		};
		QTRY_VERIFY_WITH_TIMEOUT(!filed().isEmpty(), kWait);
		QVERIFY2(filed().contains(QByteArray::number(copy->seqNo())), filed().constData());
		QCOMPARE(App::takePexiCloudStore(copy->uniqueId(), false), qint64(-1));
	}

	// The logs packed for the service go up as every file does (the same time-out, not encrypted,
	// under the collect id); a name that reaches out of the log folder is refused.
	void packedLogsUploaded_data() {
		QTest::addColumn<QString>("zip");
		QTest::addColumn<bool>("uploaded");
		QTest::newRow("packed") << QStringLiteral("u1001_desktop_lnx_2026_12_29_10_00_00_logs.zip") << true;
		QTest::newRow("outside the folder") << QStringLiteral("../u1001_logs.zip") << false;
	}
	void packedLogsUploaded() {
		QFETCH(QString, zip);
		QFETCH(bool, uploaded);
		const auto folder = cWorkingDir() + QStringLiteral("DebugLogs/");
		QVERIFY(QDir().mkpath(folder));
		QFile file(folder + zip);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write("PK logs");
		file.close();
		const auto removeZip = qScopeGuard([&] { QFile::remove(folder + zip); });
		const CloudFileKey key(QStringLiteral("collect-1"), zip);
		emit Local::events()->logsPacked(key.first, key.second);
		const auto task = cloudFileManager()->taskOf(key);
		QCOMPARE(task != nullptr, uploaded);
		if (!task) {
			return;
		}
		const auto stop = qScopeGuard([&] { cloudFileManager()->cancel(key); });
		// The retries count down as tries fail (the test has no storage back end): the time-out stays.
		QCOMPARE(int(task->timeout), 20864);
		QVERIFY(!task->crypted);
	}

	// Filing messages into a category: the chooser lists the user's categories in id order, the one
	// picked gets the messages' sequence numbers; with nothing to file nothing is asked.
	void movedToACategory() {
		const auto manager = Xmpp::xmppManager();
		QSignalSpy created(manager, &Xmpp::XmppManager::createPexiCloudCategoryResult);
		manager->createPexiCloudCategory(QStringLiteral("Receipts"), 0);
		QTRY_COMPARE_WITH_TIMEOUT(created.size(), 1, kWait);
		manager->createPexiCloudCategory(QStringLiteral("Plans"), 0);
		QTRY_COMPARE_WITH_TIMEOUT(created.size(), 2, kWait);
		const auto plans = qint64(created[1][1].toULongLong());
		QVERIFY(plans > qint64(created[0][1].toULongLong()));

		QVERIFY(!_main->selection()->moveToCategory({ 0, -3 }, false));
		const auto id = shownFromBob(QStringLiteral("file me"));
		QVERIFY(!id.isEmpty());
		const auto seqNo = Xmpp::messageData()->message(id)->seqNo();
		QVERIFY(seqNo > 0);
		std::unique_ptr<SelectCategoryBox> box(_main->selection()->moveToCategory({ seqNo, 0 }, false));
		QVERIFY(box);
		const auto inner = box->inner();
		QTRY_VERIFY_WITH_TIMEOUT(inner->rows().size() >= 2, kWait);
		auto row = -1;
		for (auto i = 0; i != inner->rows().size(); ++i) {
			QVERIFY(i == 0 || inner->rows()[i - 1].id < inner->rows()[i].id);
			if (inner->rows()[i].id == plans) {
				row = i;
			}
		}
		QVERIFY(row >= 0);
		inner->selectAt(QPoint(5, row * int(st::overviewTypeInnerHeight) + 2));
		QCOMPARE(inner->selectedCategoryId(), plans);
		QCOMPARE(box->selectedName(), QStringLiteral("Plans"));
		const auto count = _server.requests().size();
		box->onSubmit();
		const auto filed = [&] {
			for (const auto &entry : requestsSince(count)) {
				const auto request = entry.toObject();
				if (request.value("path").toString().endsWith("/selvamessageset")) {
					return request.value("payload").toObject();
				}
			}
			return QJsonObject();
		};
		QTRY_VERIFY_WITH_TIMEOUT(!filed().isEmpty(), kWait);
		QCOMPARE(filed().value("directoryId").toVariant().toLongLong(), plans);
		// 64-bit numbers travel as JSON strings.
		const auto seqNos = filed().value("seqNos").toArray();
		QCOMPARE(seqNos.size(), 1);
		QCOMPARE(seqNos[0].toVariant().toLongLong(), qlonglong(seqNo));
	}

	// Group member operations: one request each, to the group; inviting into a user's chat sends
	// nothing.
	void groupMemberOperations() {
		const auto group = Xmpp::peerData()->peer(kGroup);
		const auto bob = Xmpp::peerData()->peer(kBob);
		const auto outsider = QStringLiteral("u1005");
		auto count = _server.requests().size();
		_main->inviteGroupMembers(bob, { outsider });
		QVERIFY(settled());
		QVERIFY(requestsSince(count).isEmpty());

		const auto check = [&](auto operation, const QString &path, bool opensChat) {
			_main->closeChat();
			count = _server.requests().size();
			operation();
			QTRY_VERIFY_WITH_TIMEOUT(!requestsSince(count).isEmpty(), kWait);
			const auto request = requestsSince(count).first().toObject();
			QVERIFY2(request.value("path").toString().contains(path), qPrintable(request.value("path").toString()));
			QVERIFY(QJsonDocument(request).toJson().contains(kGroup.toUtf8()));
			QCOMPARE(_main->currentPeer() == kGroup, opensChat);
		};
		check([&] { _main->inviteGroupMembers(group, { outsider }); }, "invitemember", false);
		check([&] { _main->kickGroupMember(group, kCarol); }, "kickmember", true);
		check([&] { _main->transferGroupOwner(group, kBob); }, "ownerchange", false);
		check([&] { _main->acceptGroupJoin(group, kCarol); }, "mucroom", true);
	}

	// A group this client created shows at once: once the server confirms it and invites its members
	// from the room, the group is in the chat list and the group list, and its chat opens.
	void createdGroupShowsAndOpens() {
		_main->closeChat();
		const auto column = qobject_cast<DialogsWidget*>(_main->dialogsWidget());
		QVERIFY(column);
		const auto id = QStringLiteral("u1001_%1").arg(QDateTime::currentMSecsSinceEpoch());
		QSignalSpy created(Xmpp::xmppManager(), &Xmpp::XmppManager::groupCreated);
		const auto request = Xmpp::xmppManager()->createGroup(id, { kSelf, kBob, kCarol }, QStringLiteral("Made here"),
			false);
		QVERIFY(!request.isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, kWait);
		QCOMPARE(created.at(0).at(0).toString(), request);
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->groups().contains(id), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(_main->currentPeer(), id, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(column->dialogsList().list().rowFor(id) != nullptr, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(column->groupsList().list().rowFor(id) != nullptr, kWait);
		QCOMPARE(Xmpp::peerData()->group(id)->nickname(), QStringLiteral("Made here"));
	}

	// A start link's chat opens once the session knows it, at sign-in or when it arrives, and the
	// wish is dropped then, so later changes of that peer do not pull the user back to it. While a
	// wished group waits, another group's change opens nothing.
	void startLinkChatOpensOnceKnown() {
		const auto restore = qScopeGuard([] {
			cSetToPhoneNumber(QString());
			cSetToGroupName(QString());
		});
		const auto group = Xmpp::peerData()->group(kGroup);
		QVERIFY(group);
		const struct {
			const char *name;
			QString number;
			QString groupName;
			std::function<void(MainWidget*)> event;
			QString opened;
			bool wishLeft;
		} cases[] = {
			{ "a known contact at sign-in", QStringLiteral("1002"), QString(),
				[](MainWidget *main) { main->onXmppOnline(); }, kBob, false },
			{ "another contact arriving", QStringLiteral("1003"), QString(),
				[](MainWidget *main) { main->onNewPeerAdded(kBob); }, QString(), true },
			{ "the wished contact arriving", QStringLiteral("1003"), QString(),
				[](MainWidget *main) { main->onNewPeerAdded(kCarol); }, kCarol, false },
			{ "the wished group changing", QString(), kGroup,
				[group](MainWidget *main) { main->onGroupUpdated(group); }, kGroup, false },
			{ "another group changing", QString(), QStringLiteral("u1001_999"),
				[group](MainWidget *main) { main->onGroupUpdated(group); }, QString(), true },
			// Opened, the wish goes: the group's next change does not open it again.
			{ "a known group at sign-in", QString(), kGroup,
				[](MainWidget *main) { main->onXmppOnline(); }, kGroup, false },
		};
		for (const auto &c : cases) {
			_main->closeChat();
			cSetToPhoneNumber(c.number);
			cSetToGroupName(c.groupName);
			c.event(_main.get());
			QVERIFY2(_main->currentPeer() == c.opened, c.name);
			const auto left = !cToPhoneNumber().isEmpty() || !cToGroupName().isEmpty();
			QVERIFY2(left == c.wishLeft, c.name);
		}
	}

	// A hashtag clicked in a message opens its topic in that message's chat, whichever chat is
	// open; a click outside any message, or on one the store does not hold, opens nothing.
	void hashtagOpensTheTopicOfItsMessage() {
		const auto fromBob = shownFromBob(QStringLiteral("#trip to the lake"));
		QVERIFY(!fromBob.isEmpty());
		const auto inGroup = incoming(kCarol, kGroup, QStringLiteral("#trip for the team"));
		QVERIFY(!inGroup.isEmpty());
		_main->showPeerHistory(kGroup, QString(), false);
		QCOMPARE(_main->currentPeer(), kGroup);
		const auto list = _main->sideBar()->list();
		const auto restore = qScopeGuard([&] { _main->sideBar()->clear(); });
		const struct {
			const char *name;
			QString item;
			QString chat;
		} cases[] = {
			{ "no message under the mouse", QString(), QString() },
			{ "a message not stored", QStringLiteral("no-such-message"), QString() },
			{ "a message of another chat", fromBob, kBob },
			{ "a message of the open chat", inGroup, kGroup },
		};
		for (const auto &c : cases) {
			_main->sideBar()->clear();
			_main->showItemTopic(c.item, QStringLiteral("#trip"));
			QVERIFY2(list->peer() == c.chat, c.name);
			const auto mode = c.chat.isEmpty() ? SideHistoryInner::Empty : SideHistoryInner::Topic;
			QVERIFY2(list->mode() == int(mode), c.name);
			QVERIFY2(c.chat.isEmpty() || list->topic() == QStringLiteral("#trip"), c.name);
		}
	}

	// The message list's "search by hashtag" entry, which the attention panel's menu also reaches,
	// acts on the menu's message, not on the one the mouse last crossed in some earlier chat.
	void hashtagMenuEntryActsOnTheMenusMessage() {
		struct Links : GuiHost {
			MainWidget *main = nullptr;
			void searchHashtag(const QString &tag) override {
				main->showItemTopic(App::mouseItemId(), tag);
			}
		} links;
		links.main = _main.get();
		setGuiHost(&links);
		const auto restore = qScopeGuard([&] {
			setGuiHost(nullptr);
			_main->sideBar()->clear();
			App::setContextMenuItemId(QString());
			App::setMouseItemId(QString());
		});
		const auto crossed = shownFromBob(QStringLiteral("#lake in an earlier chat"));
		QVERIFY(!crossed.isEmpty());
		const auto inGroup = incoming(kCarol, kGroup, QStringLiteral("#lake for the team"));
		QVERIFY(!inGroup.isEmpty());
		_main->showPeerHistory(kGroup, QString(), false);
		const auto screen = dynamic_cast<HistoryWidget*>(_main->historyWidget());
		QVERIFY(screen && screen->messageList());
		setHoveredTextLink(TextLinkPtr(new HashtagLink(QStringLiteral("#lake"))));
		QVERIFY(QMetaObject::invokeMethod(screen->messageList(), "onUpdateContextLink"));
		setHoveredTextLink(TextLinkPtr());
		App::setMouseItemId(crossed);
		App::setContextMenuItemId(inGroup);
		QVERIFY(QMetaObject::invokeMethod(screen->messageList(), "openContextUrl"));
		QCOMPARE(_main->sideBar()->list()->peer(), kGroup);
		QCOMPARE(_main->sideBar()->list()->topic(), QStringLiteral("#lake"));
		QCOMPARE(App::mouseItemId(), crossed);
	}

	// A bot command clicked in a text (a user's signature, a channel's description, a group's news)
	// posts nothing: not into the chat that happens to be open behind the profile, nor anywhere.
	void botCommandPostsNothing() {
		const auto fromSelf = [&] {
			auto result = 0;
			for (const auto &entry : _server.state().value("messages").toArray()) {
				result += (entry.toObject().value("from").toString() == kSelf) ? 1 : 0;
			}
			return result;
		};
		const struct {
			const char *name;
			QString open;
		} cases[] = {
			{ "no chat open", QString() },
			{ "a contact's chat open", kBob },
			{ "a group's chat open", kGroup },
		};
		for (const auto &c : cases) {
			_main->closeChat();
			if (!c.open.isEmpty()) {
				_main->showPeerHistory(c.open, QString(), false);
				QVERIFY2(_main->currentPeer() == c.open, c.name);
			}
			const auto sent = fromSelf();
			const auto last = c.open.isEmpty() ? nullptr : App::historyForPeer(c.open)->lastMessageItem();
			_main->sendBotCommand(QStringLiteral("/start"), QString());
			if (!c.open.isEmpty()) {
				QVERIFY2(App::historyForPeer(c.open)->lastMessageItem() == last, c.name);
			}
			QVERIFY2(settled(), c.name);
			QVERIFY2(fromSelf() == sent, c.name);
		}
	}

	// The topic side list: the chat's messages of one topic only, oldest first under their day's
	// separator, as items of its own; a removed message leaves, its day's separator with the day's
	// last one; a page asked for before the list was cleared does not fill it.
	void topicSideList() {
		struct TopicHost : Xmpp::Host {
			QString topicOf(const QString &text) override { return Topic::subjectFromText(text); }
		} topics;
		Xmpp::setHost(&topics);
		const auto restore = qScopeGuard([] { Xmpp::setHost(nullptr); });

		QStringList ids;
		for (const auto body : { "#plan step one", "no topic here", "#plan step two", "#other matter", "#plan step three" }) {
			ids << shownFromBob(QString::fromUtf8(body));
			QVERIFY(!ids.back().isEmpty());
		}
		// The first one a day earlier.
		const auto first = Xmpp::messageData()->message(ids[0]);
		first->setTimestamp(QString::number(first->timestampValue() - 86400000ULL));

		const auto list = _main->sideBar()->list();
		_main->showTopicHistory(kBob, QStringLiteral("#plan"));
		QCOMPARE(list->mode(), int(SideHistoryInner::Topic));
		QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), kWait);
		QCOMPARE(list->shownIds(), (QStringList{ QString(), ids[0], QString(), ids[2], ids[4] }));
		QVERIFY(!list->hasMorePages());
		QVERIFY(list->height() >= list->contentHeight());
		// Its own items: the chat's rows stay where they are.
		QVERIFY(App::itemById(kBob, ids[2]) && App::itemById(kBob, ids[2])->block());

		list->itemRemoved(ids[2]);
		QCOMPARE(list->shownIds(), (QStringList{ QString(), ids[0], QString(), ids[4] }));
		list->itemRemoved(ids[0]);
		QCOMPARE(list->shownIds(), (QStringList{ QString(), ids[4] }));

		// The same topic again is not loaded again; a page of a cleared list is dropped.
		_main->showTopicHistory(kBob, QStringLiteral("#plan"));
		QVERIFY(!list->isLoading());
		list->clear();
		list->setTopic(kBob, QStringLiteral("#plan"));
		QVERIFY(list->isLoading());
		list->clear();
		QTest::qWait(300);
		QVERIFY(list->shownIds().isEmpty());
		QCOMPARE(list->mode(), int(SideHistoryInner::Empty));
		_main->sideBar()->clear();
	}

	// The topic export is offered as what it writes, a text file: the filter's label in the user's
	// language names the pattern's kind, and the proposed name is the topic's.
	void topicExportIsOfferedAsText() {
		struct TopicHost : Xmpp::Host {
			QString topicOf(const QString &text) override { return Topic::subjectFromText(text); }
		} topics;
		struct SaveDialog : GuiHost {
			QString start, filter, answer;
			QStringList runFileDialog(QWidget *parent, const QString &caption, const QString &startFile,
					const QString &filter, int mode) override {
				start = startFile;
				this->filter = filter;
				return QStringList(answer);
			}
		} dialog;
		dialog.answer = _session.filePath("topic-export.txt");
		Xmpp::setHost(&topics);
		setGuiHost(&dialog);
		const auto restore = qScopeGuard([&] {
			setGuiHost(nullptr);
			Xmpp::setHost(nullptr);
			_main->sideBar()->clear();
		});
		QVERIFY(!shownFromBob(QStringLiteral("#report first draft")).isEmpty());
		const auto bar = _main->sideBar();
		_main->showTopicHistory(kBob, QStringLiteral("#report"));
		QTRY_VERIFY_WITH_TIMEOUT(!bar->list()->isLoading(), kWait);
		QSignalSpy finished(bar->list(), &SideHistoryInner::finishExportTopic);
		bar->onExportTopic();
		QCOMPARE(dialog.filter, lang(lng_file_filter_text) + QStringLiteral(" (*.txt);;") + lang(lng_file_filter_all)
			+ QStringLiteral(" (*)"));
		QVERIFY2(dialog.start.endsWith(QStringLiteral("/#report.txt")), qPrintable(dialog.start));
		QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
		QFile file(dialog.answer);
		QVERIFY(file.open(QIODevice::ReadOnly));
		const auto written = QString::fromUtf8(file.readAll());
		QVERIFY2(written.contains(QStringLiteral(": #report first draft\r\n")), qPrintable(written));
	}

	// Every hashtag of a sent text counts, not only the leading topic tag: without its "#" and
	// the separators around it, each use once, the most used first.
	void recentHashtags_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("tags");
		QTest::newRow("topic tag") << "#plan step one" << QStringList{ "plan" };
		QTest::newRow("tags inside") << "meet about #budget and #hiring" << QStringList{ "hiring", "budget" };
		QTest::newRow("side by side") << "#a #b" << QStringList{ "b", "a" };
		QTest::newRow("used twice") << "#a then #b then #a" << QStringList{ "a", "b" };
		QTest::newRow("after a bracket, before a line break") << "(#x\nmore" << QStringList{ "x" };
		QTest::newRow("Chinese") << QString::fromUtf8("关于 #预算 的事") << QStringList{ QString::fromUtf8("预算") };
		QTest::newRow("inside a word") << "mail#nothing here" << QStringList();
		QTest::newRow("a lone sign") << "# and #" << QStringList();
		QTest::newRow("longer than a topic") << QStringLiteral("#") + QString(101, QLatin1Char('x')) << QStringList();
	}
	void recentHashtags() {
		QFETCH(QString, text);
		QFETCH(QStringList, tags);
		const auto write = cRefRecentWriteHashtags();
		const auto search = cRefRecentSearchHashtags();
		const auto restore = qScopeGuard([&] {
			cSetRecentWriteHashtags(write);
			cSetRecentSearchHashtags(search);
		});
		// A search list keeps the stored lists from being read over the ones of this test.
		cSetRecentSearchHashtags(RecentHashtagPack{ qMakePair(QStringLiteral("searched"), ushort(1)) });
		cSetRecentWriteHashtags(RecentHashtagPack());
		Conversations::current().saveRecentHashtags(text);
		QStringList counted;
		for (const auto &entry : cRefRecentWriteHashtags()) {
			counted.append(entry.first);
		}
		QCOMPARE(counted, tags);
		if (QTest::currentDataTag() == QByteArray("used twice")) {
			QCOMPARE(int(cRefRecentWriteHashtags().front().second), 2);
		}
		if (QTest::currentDataTag() != QByteArray("inside a word")) {
			return;
		}
		// A text sent counts its tags too; one the chat does not take counts none.
		_main->showPeerHistory(kBob, QString(), false);
		QTRY_COMPARE(_main->historyPeer(), kBob);
		QVERIFY(!_main->sendTextMessage(kBob, QStringLiteral("sent with #sent"), QString(), QStringList(), false).isEmpty());
		QCOMPARE(cRefRecentWriteHashtags().value(0).first, QStringLiteral("sent"));
		QVERIFY(_main->sendTextMessage(kCarol, QStringLiteral("not sent #refused"), QString(), QStringList(), false).isEmpty());
		QCOMPARE(cRefRecentWriteHashtags().size(), 1);
	}

	// The side bar shows the chat background as the chat does: tiled when the setting says so,
	// else the picture scaled over it, while no cached picture is ready.
	void sideBarBackground() {
		QImage checker(4, 4, QImage::Format_RGB32);
		for (auto x = 0; x != 4; ++x) {
			for (auto y = 0; y != 4; ++y) {
				checker.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
			}
		}
		auto picture = QPixmap::fromImage(checker);
		const auto background = cChatBackground();
		const auto tile = cTileBackground();
		const auto bar = _main->sideBar();
		const auto size = bar->size();
		const auto restore = qScopeGuard([&] {
			cSetChatBackground(background);
			cSetTileBackground(tile);
			bar->resize(size);
		});
		cSetChatBackground(&picture);
		auto width = 301;
		for (const auto tiled : { true, false }) {
			cSetTileBackground(tiled);
			// A size of its own each time: no cached picture fits it yet.
			bar->resize(width++, 500);
			QImage shot(bar->size(), QImage::Format_RGB32);
			shot.fill(Qt::black);
			bar->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
			const auto y = 400;
			const auto at = [&](int x) { return shot.pixel(x, y); };
			if (tiled) {
				QVERIFY(at(5) != at(7));
				QCOMPARE(at(5), at(9));
				QCOMPARE(at(5 + 120), at(5));
			} else {
				QCOMPARE(at(5), at(7));
			}
		}
	}

	// Failed messages of other kinds sent again: a card and a share under their own ids, as they
	// are; a card of nobody known and a voice whose recording is gone stay failed.
	void resendByKind_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("content");
		QTest::addColumn<bool>("resent");
		QTest::newRow("card") << int(Message::Card)
			<< QStringLiteral("{\"card_type\":\"single\",\"name\":\"u1003\",\"nickname\":\"Carol\"}") << true;
		QTest::newRow("card of nobody") << int(Message::Card) << QStringLiteral("{\"name\":\"u1999\"}") << false;
		QTest::newRow("share") << int(Message::Share) << QStringLiteral("{\"url\":\"https://pexi.test/s\"}") << true;
		QTest::newRow("voice without its recording") << int(Message::Audio) << QString() << false;
	}

	void resendByKind() {
		QFETCH(int, type);
		QFETCH(QString, content);
		QFETCH(bool, resent);
		_main->showPeerHistory(kBob, QString(), false);
		std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
		QVERIFY(factory);
		factory->setContent(content);
		factory->setWith(kBob);
		const auto failed = factory->create();
		QVERIFY(failed);
		failed->setState(Message::Error);
		const auto uid = failed->uniqueId();
		Xmpp::messageData()->cacheMessage(kBob, failed);
		Xmpp::messageData()->addMessage(kBob, failed);
		const auto history = App::historyForPeer(kBob);
		history->addNewMessage(failed, NewMessageUnread);
		const auto before = history->lastMessageItem();

		_main->resendFailedMsg(kBob, uid);
		QVERIFY(stored(uid));
		QCOMPARE(newestAfter(kBob, before), nullptr);
		if (resent) {
			QTRY_COMPARE_WITH_TIMEOUT(int(failed->state()), int(Message::Success), kWait);
			QCOMPARE(takenByServer(uid), 1);
		} else {
			QCOMPARE(int(failed->state()), int(Message::Error));
		}
	}

	// A send the connection refuses fails at once, and goes by itself on the next connection. Shown
	// failed after the server took it (its copy lost), it is sent again under its id and stays one
	// message.
	// A text with a web link asks the application server for the page once it is first painted,
	// sending only the link; the answer turns the row into a page card. A refusal leaves the text.
	void linkPreviewFromServer_data() {
		QTest::addColumn<QString>("body");
		QTest::addColumn<QString>("link");
		QTest::addColumn<bool>("card");
		QTest::newRow("answered") << "look at https://news.example.com/today?a=1&b=2 now"
			<< "https://news.example.com/today?a=1&b=2" << true;
		QTest::newRow("refused") << "see https://refuse.example.com/x" << "https://refuse.example.com/x" << false;
	}
	void linkPreviewFromServer() {
		QFETCH(QString, body);
		QFETCH(QString, link);
		QFETCH(bool, card);
		const auto id = shownFromBob(body);
		QVERIFY(!id.isEmpty());
		const auto item = App::itemById(kBob, id);
		QVERIFY(!item->media());
		const auto asked = [&] {
			return _server.state().value("link_previews").toArray().contains(link);
		};
		QVERIFY(!asked());
		{
			QImage picture(640, qMax(item->height(), 1), QImage::Format_ARGB32_Premultiplied);
			Painter p(&picture);
			item->draw(p, 0);
		}
		QTRY_VERIFY_WITH_TIMEOUT(asked(), kWait);
		if (card) {
			QTRY_VERIFY_WITH_TIMEOUT(App::itemById(kBob, id) && App::itemById(kBob, id)->media(), kWait);
			QCOMPARE(int(App::itemById(kBob, id)->media()->type()), int(MediaTypeWebPage));
			QCOMPARE(Xmpp::messageData()->message(id)->attachment().aTitle, QStringLiteral("A page of news.example.com"));
		} else {
			QTest::qWait(300);
			QVERIFY(!App::itemById(kBob, id)->media());
		}
	}

	// Without the web-view program an article opens as the server's article page in the desktop's
	// browser, a moment after it is asked for; the article id is encoded, the user's name is not
	// sent as it stands.
	void articleOpensServerPage() {
		QVERIFY(!psWebbroswerInstalled());
		BoxTest::UrlRecorder recorder({ "http", "https" });
		const auto json = QStringLiteral(R"([{"article_id":"a 1&x","channel_inner_id":"chnews"}])");
		_main->showArticle(QStringLiteral("chnews"), QStringLiteral("a 1&x"), json);
		QVERIFY(recorder.opened.isEmpty());
		QTRY_COMPARE(recorder.opened.size(), 1);
		const QUrl opened(recorder.opened.front());
		QCOMPARE(opened.path(), QStringLiteral("/app/show_article"));
		const QUrlQuery query(opened);
		QCOMPARE(query.queryItemValue("article_id", QUrl::FullyDecoded), QStringLiteral("a 1&x"));
		QCOMPARE(query.queryItemValue("username"), App::base64HexText(Xmpp::self()));
		QTest::qWait(50);
		QCOMPARE(recorder.opened.size(), 1);
	}

	// Links opened through the hub: a web address naming a file goes to the desktop's handler even
	// when the web-view program could show it; a page goes to the web view when it is there, else to
	// the desktop; another scheme opens nowhere. Nothing opens before the hub's next turn.
	void openLinkRoutesFiles_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<bool>("webView");
		QTest::addColumn<bool>("inWebView");
		QTest::addColumn<bool>("onDesktop");
		QTest::newRow("page, web view") << "https://news.example.org/today" << true << true << false;
		QTest::newRow("page, no web view") << "https://news.example.org/today" << false << false << true;
		QTest::newRow("pdf, web view") << "https://files.example.org/plans/q3.pdf" << true << false << true;
		QTest::newRow("capital extension") << "http://files.example.org/Q3.PDF" << true << false << true;
		QTest::newRow("archive, no web view") << "https://files.example.org/build.zip" << false << false << true;
		QTest::newRow("dotted host, no file") << "https://www.example.org" << true << true << false;
		QTest::newRow("local file") << "file:///tmp/q3.pdf" << true << false << false;
		QTest::newRow("script") << "javascript:open('q3.pdf')" << true << false << false;
	}
	void openLinkRoutesFiles() {
		QFETCH(QString, url);
		QFETCH(bool, webView);
		QFETCH(bool, inWebView);
		QFETCH(bool, onDesktop);
		BoxTest::UrlRecorder desktop({ "http", "https", "file", "javascript" });
		WebView view(webView);
		_main->openLink(url, 1);
		QVERIFY(desktop.opened.isEmpty() && view.shown.isEmpty());
		QTest::qWait(100);
		QCOMPARE(view.shown, inWebView ? QStringList{ url } : QStringList());
		QCOMPARE(desktop.opened.size(), onDesktop ? 1 : 0);
		if (onDesktop) {
			QCOMPARE(QUrl(desktop.opened.front()), QUrl(url));
		}
	}

	// What a chat left leaves behind: not its unread bar (the bar of messages that were new when it
	// was opened stood there still at the next visit), not a voice message sounding (it pauses,
	// ready to go on from where it was).
	void leavingAChat() {
		audioInit();
		const auto done = qScopeGuard([] { audioFinish(); });
		QVERIFY(audioPlayer());
		// The bar comes over messages that arrive unread in the chat on the screen, when they
		// reach below its end.
		const auto size = _main->size();
		_main->resize(900, 260);
		_main->show();
		const auto hide = qScopeGuard([&] {
			_main->hide();
			_main->resize(size);
		});
		QVERIFY(QTest::qWaitForWindowExposed(_main.get()));
		const auto carol = App::historyForPeer(kCarol);
		_main->showPeerHistory(kCarol, QString(), false);
		for (auto i = 0; i != 8; ++i) {
			QVERIFY(!incoming(kCarol, kSelf, QStringLiteral("new for the bar %1").arg(i)).isEmpty());
		}
		QTRY_VERIFY_WITH_TIMEOUT(carol->unreadMarker(), kWait);

		AudioTest::Records records;
		const auto voice = records.voice(AudioTest::makeWave(1, 16, 48000, 10 * 48000, AudioTest::sine(440, 48000)));
		audioPlayer()->play(voice);
		const auto state = [&] {
			AudioMsgUid current;
			auto result = int32(AudioPlayer::Stopped);
			audioPlayer()->currentVoiceState(&current, &result, nullptr, nullptr, nullptr);
			return (current == voice) ? result : int32(AudioPlayer::Stopped);
		};
		QTRY_VERIFY_WITH_TIMEOUT(AudioTest::sounding(AudioTest::current(OverviewAudios)), kWait);

		_main->showPeerHistory(kBob, QString(), false);
		QVERIFY(!carol->unreadMarker());
		QTRY_VERIFY_WITH_TIMEOUT(state() == AudioPlayer::Paused, kWait);
		// Leaving a chat again does not start it once more.
		_main->showPeerHistory(kCarol, QString(), false);
		_main->showPeerHistory(kBob, QString(), false);
		QCOMPARE(state(), int32(AudioPlayer::Paused));
		audioPlayer()->stop(OverviewAudios, false);
	}

	// A song document the user asked to open plays in the audio player once its download ends;
	// asked again while it plays, the next finished download pauses it instead of starting over.
	void downloadedSongPlays() {
		InitOpenSSL openssl;
		CloudTest::Server storage;
		QVERIFY(storage.start(false));
		// The song's key is an address on the loopback server: it is the storage host.
		cSetCloudFileStorageHost(QStringLiteral("127.0.0.1"));
		cloudFileManagerInit();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } }));
		audioInit();
		const auto done = qScopeGuard([] {
			audioFinish();
			cloudFileManagerDeinit();
			cloudFile::releaseCloudTransmitterFactory();
		});
		QVERIFY(audioPlayer());
		const auto sound = AudioTest::makeWave(1, 16, 48000, 5 * 48000, AudioTest::sine(440, 48000));
		storage.putFile(QStringLiteral("song"), sound);

		const auto id = shownFromBob(QStringLiteral("a song for you"));
		QVERIFY(!id.isEmpty());
		const auto song = App::documentRecord(QStringLiteral("song-of-") + id);
		song->setSong(SongData());
		song->cloudKey = CloudFileKey(song->id, storage.base() + QStringLiteral("/files/song"));
		song->size = sound.size();
		const auto download = [&](const QString &name) {
			song->openOnSave = 1;
			song->openOnSaveMsgUid = id;
			song->save(_session.filePath(name));
			QVERIFY(song->loader);
			connect(song->loader, &PexiCloudFileDownloader::progress, _main.get(), &MainWidget::documentLoadProgress);
			QTRY_VERIFY_WITH_TIMEOUT(!song->openOnSave, kWait);
		};
		const auto playing = [&] {
			SongMsgUid current;
			auto state = int32(AudioPlayer::Stopped);
			audioPlayer()->currentSongState(&current, &state, nullptr, nullptr, nullptr);
			return (current == SongMsgUid(song, id)) ? state : int32(AudioPlayer::Stopped);
		};
		download(QStringLiteral("song.wav"));
		QCOMPARE(song->downloadedPath(true), _session.filePath(QStringLiteral("song.wav")));
		QTRY_VERIFY_WITH_TIMEOUT(AudioTest::sounding(AudioTest::current(OverviewAudioDocuments)), kWait);
		QVERIFY(!(playing() & AudioPlayer::StoppedMask));

		download(QStringLiteral("song again.wav"));
		QTRY_VERIFY_WITH_TIMEOUT(playing() == AudioPlayer::Paused || playing() == AudioPlayer::Pausing, kWait);
		audioPlayer()->stop(OverviewAudioDocuments, false);
	}

	void resendAfterRefusedSend() {
		_main->showPeerHistory(kBob, QString(), false);
		const auto manager = Xmpp::xmppManager();
		// The client may be back before the send: then the text went out and the next try is made.
		QString failed;
		for (auto attempt = 0; attempt != 5 && failed.isEmpty(); ++attempt) {
			QTRY_COMPARE_WITH_TIMEOUT(manager->xmppConnectState(), 2, 60000);
			// Seen as a change too: the first retry is soon, and the client can be back between looks.
			QSignalSpy changed(manager, &Xmpp::XmppManager::pexiConnectStateChanged);
			QCOMPARE(control({ { "action", "drop" }, { "user", kSelf } }).value("dropped").toInt(), 1);
			QTRY_VERIFY_WITH_TIMEOUT(manager->xmppConnectState() != 2 || !changed.isEmpty(), kWait);
			const auto id = _main->sendTextMessage(kBob, QStringLiteral("sent while away"), QString(), QStringList(), false);
			QVERIFY(!id.isEmpty());
			if (Xmpp::messageData()->message(id)->state() == Message::Error) {
				failed = id;
			}
		}
		QVERIFY(!failed.isEmpty());
		QVERIFY(App::itemById(kBob, failed));
		// The failed copy is still counted down, to go out again once the connection is back.
		QVERIFY(manager->messageRequestManager().isPending(failed));

		QTRY_COMPARE_WITH_TIMEOUT(manager->xmppConnectState(), 2, 60000);
		const auto message = Xmpp::messageData()->message(failed);
		QTRY_COMPARE_WITH_TIMEOUT(int(message->state()), int(Message::Success), kWait);
		QCOMPARE(takenByServer(failed), 1);

		const auto repeats = _server.state().value("repeats").toArray().size();
		const auto before = App::historyForPeer(kBob)->lastMessageItem();
		message->setState(Message::Error);
		_main->resendFailedMsg(kBob, failed);
		QTRY_COMPARE_WITH_TIMEOUT(int(message->state()), int(Message::Success), kWait);
		QCOMPARE(takenByServer(failed), 1);
		QCOMPARE(_server.state().value("repeats").toArray().size(), repeats + 1);
		QCOMPARE(newestAfter(kBob, before), nullptr);
		QVERIFY(App::itemById(kBob, failed));
		QVERIFY(stored(failed));

		// Only a failed message is resent.
		const auto count = App::historyForPeer(kBob)->blocks.size();
		_main->resendFailedMsg(kBob, failed);
		QCOMPARE(App::historyForPeer(kBob)->blocks.size(), count);
		QCOMPARE(_server.state().value("repeats").toArray().size(), repeats + 1);
	}
};

QTEST_MAIN(MainWidgetTest)
#include "tst_mainwidget.moc"
