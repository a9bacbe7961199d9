// The main widget's top bar signed in for real to the test chat server: its actions follow the open
// chat, its profile page and the selection, its selection row gives way when narrow, and its texts
// keep apart in both languages.
#include "guitestsupport.h"
#include "installedconversations.h"
#include "chatserver.h"

#include "app/platform/pspecific_linux.h"
#include "app/root/apphosts.h"
#include "app/window/mainwidget.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "chatscreen/topbarwidget.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "style/style.h"

#include <QApplication>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <tuple>

using ChatTest::kWait;

namespace {

const auto kSelf = QStringLiteral("u1001");
const auto kBob = QStringLiteral("u1002");
const auto kCarol = QStringLiteral("u1003");
const auto kGroup = QStringLiteral("u1001_1");

} // namespace

class MainWidgetTopBarTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	std::unique_ptr<MainWidget> _main;

	// A text from a user to the signed-in user or a group, as the server delivers it; its id once
	// the client stored it.
	QString incoming(const QString &from, const QString &to, const QString &body) {
		const auto id = _server.control({ { "action", "message" }, { "from", from }, { "to", to }, { "body", body } })
			.value("id").toString();
		const auto stored = [&] { return Xmpp::messageData()->message(id) != nullptr; };
		return (!id.isEmpty() && QTest::qWaitFor(stored, kWait)) ? id : QString();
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
		_main = std::make_unique<MainWidget>(nullptr);
		followMainWidget(_main.get());
		_main->resize(900, 600);
		QCOMPARE(historyHost(), _main->shownHistories());
	}

	void cleanupTestCase() {
		// What the server still answers is handled before the session goes.
		if (!QTest::qWaitFor([] { return ChatTest::settled(); }, kWait)) {
			qWarning("requests still open at the end");
		}
		QTest::qWait(500);
		_main.reset();
		App::allHistories().clearAll();
		_session.end();
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		cSetSecurityMode(true);
		_main->closeChat();
	}

	// The bar's actions follow the open chat, its profile page and the selection: a followed
	// channel's or public bot's profile offers to unsubscribe (the request goes to the service and
	// the view goes back), a channel's files are its history, a bot has none, the own chat browses
	// its files by category, the customer service shows its information; remote destroy is offered
	// only for one's own messages, and in a group that does not allow it only to the owner and
	// the managers.
	void topBarActions() {
		const auto peers = Xmpp::peerData();
		const auto channels = peers->channels();
		const auto bots = peers->bots();
		const auto restore = qScopeGuard([&] {
			peers->setSubscribedChannels(channels, false);
			peers->setSubscribedBots(bots, false);
		});
		Xmpp::Channel channel(QStringLiteral("ch_news"));
		channel.setNickname(QStringLiteral("News"));
		peers->addOrUpdateChannel(&channel, false);
		Xmpp::Bot bot(QStringLiteral("bot_help"));
		bot.setNickname(QStringLiteral("Helper"));
		bot.setIsPublic(true);
		peers->addOrUpdateBot(&bot, false);
		peers->setSubscribedChannels({ QStringLiteral("ch_news") }, false);
		peers->setSubscribedBots({ QStringLiteral("bot_help") }, false);
		const auto bar = _main->topBar();
		const auto shown = [&] {
			QStringList result;
			for (const auto button : bar->findChildren<FlatButton*>()) {
				if (!button->isHidden()) {
					result.append(button->text());
				}
			}
			return result;
		};
		const auto unsubscribe = lang(lng_channel_unsubscribe_btn);
		QCOMPARE(lang(lng_bot_unsubscribe_btn), unsubscribe);

		_main->showPeerHistory(QStringLiteral("ch_news"), QString(), false);
		QTRY_VERIFY(shown().contains(lang(lng_media_type_channel_history)));
		QTRY_VERIFY(shown().contains(lang(lng_info_channel)));
		_main->showPeerProfile(peers->peer(QStringLiteral("ch_news")), false, -1, false);
		QTRY_VERIFY(shown().contains(unsubscribe));
		const auto channelPath = QStringLiteral("/protocol/xmpp/iq/unsubscribechannel");
		const auto channelRequests = _server.requests(channelPath).size();
		bar->onUnsubscribeChannelSure();
		QVERIFY(!_main->profilePage());
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(channelPath).size(), channelRequests + 1, kWait);

		_main->showPeerHistory(QStringLiteral("bot_help"), QString(), false);
		QTRY_COMPARE(shown(), QStringList{ lang(lng_info_bot) });
		_main->showPeerProfile(peers->peer(QStringLiteral("bot_help")), false, -1, false);
		QTRY_VERIFY(shown().contains(unsubscribe));
		const auto botPath = QStringLiteral("/protocol/xmpp/iq/unsubscribebot");
		const auto botRequests = _server.requests(botPath).size();
		bar->onUnsubscribeBotSure();
		QVERIFY(!_main->profilePage());
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(botPath).size(), botRequests + 1, kWait);
		// Not followed any more: nothing to unsubscribe from.
		peers->setSubscribedBots({}, false);
		_main->showPeerProfile(peers->peer(QStringLiteral("bot_help")), false, -1, false);
		QTRY_VERIFY(!shown().contains(unsubscribe));
		_main->goBack();

		_main->showPeerHistory(kSelf, QString(), false);
		QTRY_COMPARE(shown(), QStringList{ lang(lng_overview_type_title) });
		_main->showPeerHistory(Xmpp::customerServerName(), QString(), false);
		if (_main->currentPeer() == Xmpp::customerServerName()) {
			QTRY_COMPARE(shown(), QStringList{ lang(lng_info_uer) });
		}

		// Remote destroy of selected messages in a group that does not allow it to members.
		ChatTest::KeptGroupState state(kGroup);
		const auto remoteDestroy = state.group->remoteDestroy();
		const auto managers = state.group->groupManagers();
		const auto restoreGroup = qScopeGuard([&] {
			state.group->setRemoteDestroy(remoteDestroy);
			state.group->setGroupManagers(managers);
		});
		state.group->setOwner(kCarol);
		state.group->setRemoteDestroy(false);
		state.group->setGroupManagers({});
		_main->showPeerHistory(kGroup, QString(), false);
		const auto mine = _main->sendTextMessage(kGroup, QStringLiteral("mine to take back"), QString(), QStringList(), false);
		const auto theirs = incoming(kCarol, kGroup, QStringLiteral("theirs to keep"));
		QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
		const auto screen = dynamic_cast<HistoryWidget*>(_main->historyWidget());
		QVERIFY(screen);
		QTRY_VERIFY_WITH_TIMEOUT(screen->messageList() && App::itemById(kGroup, mine) && App::itemById(kGroup, theirs)
			&& App::itemById(kGroup, mine)->block() && App::itemById(kGroup, theirs)->block(), kWait);
		const auto select = [&](const QStringList &ids) {
			screen->messageList()->clearSelectedItems(false);
			for (const auto &id : ids) {
				screen->messageList()->selectItem(App::itemById(kGroup, id));
			}
			screen->updateSelection();
			return shown().contains(lang(lng_selected_remote_destroy));
		};
		QVERIFY(!select({ mine }));
		state.group->setGroupManagers({ { kSelf, true } });
		QVERIFY(select({ mine }));
		QVERIFY(!select({ mine, theirs }));
		state.group->setGroupManagers({});
		state.group->setRemoteDestroy(true);
		QVERIFY(select({ mine }));
		QVERIFY(!select({ theirs }));
		screen->messageList()->clearSelectedItems(false);
		screen->updateSelection();
	}

	// Selected files of the own cloud move between its categories; the files to clean, and a
	// group's files when the user owns the group, are cleaned. The actions stand in one row between
	// the count at the left and the clear button at the right end, and give way when the bar is
	// narrow; the title's arrow fades in while the mouse is over the bar, not over a button.
	void topBarSelection() {
		const auto bar = _main->topBar();
		const auto peers = Xmpp::peerData();
		const auto shown = [&] {
			QStringList result;
			for (const auto button : bar->findChildren<FlatButton*>()) {
				if (!button->isHidden()) {
					result.append(button->text());
				}
			}
			return result;
		};
		const auto move = lang(lng_context_move_to_category);
		const auto clean = lang(lng_context_clean_file);
		ChatTest::KeptGroupState state(kGroup);
		struct Case {
			const char *name;
			QString peer;
			qint64 source; // 0: the chat itself, else the overview's files
			QString owner;
			bool moves;
			bool cleans;
		};
		const Case cases[] = {
			{ "own chat", kSelf, 0, kCarol, true, false },
			{ "own cloud", kSelf, 1, kCarol, true, false },
			{ "files to clean", kSelf, -3, kCarol, false, true },
			{ "owned group's files", kGroup, -2, kSelf, false, true },
			{ "another's group's files", kGroup, -2, kCarol, false, false },
			{ "a user's chat", kBob, 0, kCarol, false, false },
		};
		for (const auto &test : cases) {
			state.group->setOwner(test.owner);
			_main->showPeerHistory(test.peer, QString(), false);
			QTRY_VERIFY(_main->historyPeer() == test.peer && !shown().isEmpty());
			if (test.source) {
				_main->openMediaOverview(peers->peer(test.peer), 3, test.source, false, -1);
				QVERIFY(_main->overviewPage());
			}
			bar->showSelected(2, true, true);
			QVERIFY2(shown().contains(move) == test.moves, test.name);
			QVERIFY2(shown().contains(clean) == test.cleans, test.name);
			bar->showSelected(0, false, false);
			QVERIFY2(!shown().contains(move) && !shown().contains(clean), test.name);
		}

		// The row at full width: the count at the padding's half, the clear button at the right end,
		// the actions of one width; narrow, the paddings give way and the actions stay apart.
		_main->showPeerHistory(kSelf, QString(), false);
		// Once the chat has slid in: the bar shows the own chat's file categories.
		QTRY_COMPARE(shown(), QStringList{ lang(lng_overview_type_title) });
		const auto size = bar->size();
		const auto restore = qScopeGuard([&] { bar->resize(size); });
		const auto row = [&](int width) {
			bar->resize(width, size.height());
			bar->showSelected(3, true, true);
			QVector<FlatButton*> actions;
			FlatButton *clear = nullptr;
			for (const auto button : bar->findChildren<FlatButton*>()) {
				if (button->isHidden()) {
					continue;
				} else if (button->text() == lang(lng_selected_clear)) {
					clear = button;
				} else {
					actions.append(button);
				}
			}
			std::sort(actions.begin(), actions.end(), [](auto a, auto b) { return a->x() < b->x(); });
			return std::make_pair(clear, actions);
		};
		auto [clear, actions] = row(900);
		QVERIFY(clear);
		QCOMPARE(actions.size(), 3); // forward, delete, move to category
		QCOMPARE(clear->x() + clear->width(), 900);
		QCOMPARE(bar->selectionTextLeft(), -int(st::topBarButton.width) / 2);
		const auto wide = actions[0]->width();
		for (auto i = 0; i != actions.size(); ++i) {
			QCOMPARE(actions[i]->width(), wide);
			QVERIFY(actions[i]->textWidth() <= wide);
			if (i) {
				QCOMPARE(actions[i]->x() - (actions[i - 1]->x() + wide), int(st::topBarActionSkip));
			}
		}
		std::tie(clear, actions) = row(330);
		QVERIFY(bar->selectionTextLeft() < -int(st::topBarButton.width) / 2);
		QVERIFY(bar->selectionTextLeft() >= int(st::topBarMinPadding));
		QVERIFY(actions[0]->width() < wide);
		for (auto i = 1; i != actions.size(); ++i) {
			QVERIFY(actions[i]->x() >= actions[i - 1]->x() + actions[i - 1]->width() + int(st::topBarMinPadding));
		}
		QCOMPARE(clear->x() + clear->width(), 330);
		bar->showSelected(0, false, false);

		// The fade: over the bar towards 1 in steps, over a button back to 0, away at 0.
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(bar, &enter);
		QVERIFY(bar->hoverValue() < 1.);
		QTRY_COMPARE(bar->hoverValue(), 1.);
		bar->mouseLeftToChild(&enter);
		QTRY_COMPARE(bar->hoverValue(), 0.);
		bar->mouseEnteredFromChild(&enter);
		QTRY_COMPARE(bar->hoverValue(), 1.);
		QEvent leave(QEvent::Leave);
		QApplication::sendEvent(bar, &leave);
		QTRY_COMPARE(bar->hoverValue(), 0.);
	}

	// The top bar's buttons side by side: no two texts run into each other, for a group's and a
	// user's chat in both languages. Kept last: it leaves the Chinese texts loaded.
	void topBarTextsKeepApart_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("language");
		QTest::newRow("group, English") << kGroup << 0;
		QTest::newRow("user, English") << kBob << 0;
		// The Chinese texts stay loaded: the last rows of the last test.
		QTest::newRow("group, Chinese") << kGroup << 1;
		QTest::newRow("user, Chinese") << kBob << 1;
	}
	void topBarTextsKeepApart() {
		QFETCH(QString, peer);
		QFETCH(int, language);
		if (language == 1 && cLang() == 0) {
			const LangFileLoader chineseTexts(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(),
				QStringLiteral(":/langs/lang_zh_cover.strings"));
			cSetLang(1);
		}
		_main->showPeerHistory(peer, QString());
		_main->topBar()->updateControls();
		QVector<QRect> texts;
		for (const auto button : _main->topBar()->findChildren<FlatButton*>()) {
			if (!button->isHidden() && !button->text().isEmpty()) {
				const auto width = button->textWidth();
				texts.append(QRect(button->x() + (button->width() - width) / 2, button->y(), width, button->height()));
			}
		}
		QVERIFY(texts.size() >= 2);
		for (auto i = 0; i != texts.size(); ++i) {
			for (auto j = i + 1; j != texts.size(); ++j) {
				QVERIFY2(!texts[i].adjusted(-3, 0, 3, 0).intersects(texts[j]),
					qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
			}
		}
	}
};

QTEST_MAIN(MainWidgetTopBarTest)
#include "tst_mainwidget_topbar.moc"
