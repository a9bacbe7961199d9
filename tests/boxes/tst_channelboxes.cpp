// The channel and bot boxes signed in for real against the test chat server: the debounced search
// (one request per burst, nothing for one character, stale replies dropped), failures that say why,
// the subscribed rows and what a click opens.
#include "boxtestsupport.h"

#include "chatserver.h"

#include "core/navigation.h"
#include "boxes/botbox.h"
#include "boxes/channelbox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "xmpp/xmppiqmanager.h"
#include "records/xmpppeers.h"

#include <QJsonArray>
#include <QMouseEvent>
#include <QSignalSpy>

// The Kind column of the data tables travels in a QVariant, which needs the enum declared as a
// metatype. The macro has to stand at global scope and before the first addColumn<Kind>.
Q_DECLARE_METATYPE(SubscribedPeerList::Kind)

namespace {

using Kind = SubscribedPeerList::Kind;

const auto kResource = QStringLiteral("desktop.lnx.channels");
const auto kChannelPath = QStringLiteral("/protocol/xmpp/iq/querychannel");
const auto kBotPath = QStringLiteral("/protocol/xmpp/iq/querybot");
// Milliseconds of quiet before a search goes out. openBox sets it in place of the list's own
// delay, and the one-character check waits three times as long, 450 ms.
constexpr int kDelay = 150;

QString path(Kind kind) {
	return (kind == Kind::Channel) ? kChannelPath : kBotPath;
}

// Gives the filter text of each recorded request in order, so one comparison checks the number of
// requests as well as their texts: keys searched singly would show as "ne", "new", "news".
QStringList filters(ChatTest::ChatServer &server, Kind kind) {
	QStringList result;
	for (const auto &entry : server.requests(path(kind))) {
		result.append(entry.toObject().value("payload").toObject().value("filter").toString());
	}
	return result;
}

// The point is in the coordinates of the list's inner widget, half way down the row.
// QTest::mouseClick sends a press and a release but no move, so the move is sent first to let the
// list see the pointer over the row.
void clickRow(ListView *list, int index) {
	const auto row = list->row(index);
	QVERIFY(row);
	const QPoint at(60, row->top() + row->height() / 2);
	QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(list->inner(), &move);
	QTest::mouseClick(list->inner(), Qt::LeftButton, Qt::NoModifier, at);
}

PeerSearchBox *openBox(BoxTest::Window &window, Kind kind) {
	const auto box = (kind == Kind::Channel) ? static_cast<PeerSearchBox*>(new ChannelBox(int(st::boxWideWidth)))
		: new BotBox(int(st::boxWideWidth));
	box->list()->setSearchDelay(kDelay);
	window.layer->showBox(box, true);
	BoxTest::finishFade(window);
	return box;
}

} // namespace

// Cases share the signed-in account and its peer records. clickOpensProfileThenChatOnceSubscribed
// leaves ch_news subscribed, so a case that expects the empty subscribed list, such as
// searchAsksOncePerBurst, has to come before it.
class ChannelBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		// The searches below find their rows in this catalogue. Matching minds the case: "news"
		// finds "Sport news" but not "News", and "helper" finds "Weather helper" but not "Helper".
		// bot_weather comes without a bot_id, and its data row expects no pexiId.
		_server.control({ { "action", "catalogue" },
			{ "channels", QJsonArray{
				QJsonObject{ { "inner_id", "ch_news" }, { "name", "News" }, { "channel_id", "P-NEWS" } },
				QJsonObject{ { "inner_id", "ch_sport" }, { "name", "Sport news" }, { "channel_id", "P-SPORT" } },
				QJsonObject{ { "inner_id", "ch_cook" }, { "name", "Cooking" } } } },
			{ "bots", QJsonArray{
				QJsonObject{ { "inner_id", "bot_help" }, { "name", "Helper" }, { "bot_id", "P-HELP" } },
				QJsonObject{ { "inner_id", "bot_weather" }, { "name", "Weather helper" } } } } });
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		// _host records what the boxes ask to open. It is handed over as a bare pointer, so
		// cleanupTestCase sets both back to null before this object goes away.
		setBoxHost(&_host);
		setNavigation(&_host);
	}
	void cleanupTestCase() {
		setBoxHost(nullptr);
		setNavigation(nullptr);
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_server.setMode(kChannelPath, "ok");
		_server.setMode(kBotPath, "ok");
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		// Read once, before the first case changes it. Read anew each time, it could pick up the 5
		// of a case that stopped half way, and the short interval would then stay for good.
		if (!_tick) {
			_tick = requests.tickInterval();
		}
		// Whatever a failed case left waits a moment only.
		requests.setTickInterval(5);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		requests.setTickInterval(_tick);
		_server.clearRecords();
		_host.profiles.clear();
		_host.chats.clear();
	}

	void searchAsksOncePerBurst_data() {
		QTest::addColumn<Kind>("kind");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QStringList>("rows");
		QTest::addColumn<QString>("found");
		QTest::newRow("channels") << Kind::Channel << "news" << QStringList{ "ch_sport" } << "P-SPORT";
		QTest::newRow("bots") << Kind::Bot << "helper" << QStringList{ "bot_weather" } << QString();
	}
	void searchAsksOncePerBurst() {
		QFETCH(Kind, kind);
		QFETCH(QString, typed);
		QFETCH(QStringList, rows);
		QFETCH(QString, found);
		BoxTest::Window window;
		const auto box = openBox(window, kind);
		const auto list = box->list();
		QCOMPARE(box->title(), lang((kind == Kind::Channel) ? lng_channel_box_title : lng_bot_box_title));
		QCOMPARE(list->stateText(),
			lang((kind == Kind::Channel) ? lng_channel_no_subscribed : lng_bot_no_subscribed));

		// One character asks nothing, however long one waits.
		QTest::keyClicks(box->filterField()->editor(), typed.left(1));
		QVERIFY(box->filterCancel()->isVisible());
		QTest::qWait(3 * kDelay);
		QVERIFY(filters(_server, kind).isEmpty());
		QVERIFY(list->stateText().isEmpty());

		// A burst of keys sends one request, for the whole text, once the typing pauses.
		QTest::keyClicks(box->filterField()->editor(), typed.mid(1));
		QTRY_VERIFY_WITH_TIMEOUT(!list->shownIds().isEmpty(), ChatTest::kWait);
		QCOMPARE(list->shownIds(), rows);
		QCOMPARE(filters(_server, kind), QStringList{ typed });
		QVERIFY(!list->searching());
		const auto peer = (kind == Kind::Channel) ? static_cast<Xmpp::Peer*>(Xmpp::peerData()->channel(rows.at(0)))
			: Xmpp::peerData()->bot(rows.at(0));
		QVERIFY(peer);
		QCOMPARE(peer->pexiId(), found);

		// The cancel button brings the subscribed rows (none) back at once.
		QTest::mouseClick(box->filterCancel(), Qt::LeftButton);
		QVERIFY(box->filterField()->lastText().isEmpty());
		QVERIFY(!box->filterCancel()->isVisible());
		QVERIFY(list->shownIds().isEmpty());
	}

	void staleRepliesChangeNothing() {
		BoxTest::Window window;
		const auto box = openBox(window, Kind::Channel);
		const auto list = box->list();
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("News"));
		QTRY_COMPARE_WITH_TIMEOUT(list->shownIds(), QStringList{ "ch_news" }, ChatTest::kWait);
		// The stall keeps "News!" waiting, so that the replies below are decided by the list
		// alone. A reply has to match both the request id and the text asked for.
		_server.setMode(kChannelPath, "stall");
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("!"));
		QTRY_VERIFY_WITH_TIMEOUT(list->searching(), ChatTest::kWait);
		QCOMPARE(list->stateText(), lang(lng_channel_filtering));
		const auto id = list->requestId();
		const auto manager = Xmpp::xmppManager();
		// Another request's reply, or one for an older text, is dropped.
		emit manager->searchChannelResult(id + "x", QStringLiteral("News!"), { "ch_news" }, 0, QString());
		emit manager->searchChannelResult(id, QStringLiteral("News"), { "ch_news" }, 0, QString());
		QVERIFY(list->searching());
		QVERIFY(list->shownIds().isEmpty());
		// Its own reply lands once per id, at the id's last place; unknown and empty ids are no rows.
		emit manager->searchChannelResult(id, QStringLiteral("News!"),
			{ "ch_news", "ch_sport", "", "ch_unknown", "ch_news" }, 0, QString());
		QVERIFY(!list->searching());
		// Of the five ids, the first ch_news gives way to the last one, and the empty id and the
		// one that is not in the catalogue are skipped, which leaves two rows.
		QCOMPARE(list->shownIds(), (QStringList{ "ch_sport", "ch_news" }));
	}

	// The code says how the search failed: a positive one is the server's own refusal, here 5 with
	// the text "not allowed", -1 a reply that cannot be used and -2 no reply in time.
	void failedSearchSaysWhy_data() {
		QTest::addColumn<Kind>("kind");
		QTest::addColumn<QString>("mode");
		QTest::addColumn<int>("code");
		QTest::newRow("channel refused") << Kind::Channel << "refuse" << 5;
		QTest::newRow("channel error") << Kind::Channel << "error" << -1;
		QTest::newRow("channel no answer") << Kind::Channel << "stall" << -2;
		QTest::newRow("bot refused") << Kind::Bot << "refuse" << 5;
		QTest::newRow("bot truncated") << Kind::Bot << "truncated" << -1;
	}
	void failedSearchSaysWhy() {
		QFETCH(Kind, kind);
		QFETCH(QString, mode);
		QFETCH(int, code);
		// The conditional compiles because both signals have the same signature. The arguments are
		// request id, text, ids, code and reason, so 3 and 4 are read below.
		QSignalSpy replies(Xmpp::xmppManager(), (kind == Kind::Channel) ? &Xmpp::XmppManager::searchChannelResult
			: &Xmpp::XmppManager::searchBotResult);
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		const auto tick = requests.tickInterval();
		// Without short ticks the stalled row would have to sit out the normal request timeout.
		// The interval is restored before the second search, whose real answer is given the usual
		// time.
		requests.setTickInterval(5);
		_server.setMode(path(kind), mode);
		BoxTest::Window window;
		const auto box = openBox(window, kind);
		const auto list = box->list();
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("news"));
		QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, ChatTest::kWait);
		QCOMPARE(replies.at(0).at(3).toInt(), code);
		// The reason shows, not the empty-result text.
		const auto text = replies.at(0).at(4).toString();
		QVERIFY(!text.isEmpty());
		QCOMPARE(list->stateText(), (code == 5) ? QStringLiteral("not allowed") : text);
		QVERIFY(!list->searching());
		QVERIFY(list->shownIds().isEmpty());
		_server.setMode(path(kind), "ok");
		requests.setTickInterval(tick);
		// The next text asks again and finds.
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral(" "));
		// Either rows or the text for an empty result will do: both mean the second reply was a
		// success and the old reason is gone.
		QTRY_VERIFY_WITH_TIMEOUT(!list->shownIds().isEmpty() || list->stateText() == lang(
			(kind == Kind::Channel) ? lng_channel_filter_no_channel : lng_bot_filter_no_bot), ChatTest::kWait);
		QVERIFY(list->stateText() != text);
	}

	void clickOpensProfileThenChatOnceSubscribed() {
		{
			// The scope destroys the first window before the channel is subscribed, so the second
			// box is built afresh and shows the subscribed list at once.
			BoxTest::Window window;
			const auto box = openBox(window, Kind::Channel);
			QTest::keyClicks(box->filterField()->editor(), QStringLiteral("ch_news"));
			QTRY_COMPARE_WITH_TIMEOUT(box->list()->shownIds(), QStringList{ "ch_news" }, ChatTest::kWait);
			clickRow(box->list()->listView(), 0);
			QCOMPARE(_host.profiles, QStringList{ "ch_news" });
			QVERIFY(_host.chats.isEmpty());
			QVERIFY(window.open()->hiding());
		}
		_host.profiles.clear();
		QSignalSpy subscribed(Xmpp::xmppManager(), &Xmpp::XmppManager::subscribeChannelResult);
		Xmpp::xmppManager()->subscribeChannel(QStringLiteral("ch_news"));
		// wait() notices just the signals that come after it is called, so the count is looked at
		// first in case the result is already in.
		QVERIFY(subscribed.count() || subscribed.wait(ChatTest::kWait));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->isSubscribedChannel(QStringLiteral("ch_news")), ChatTest::kWait);

		BoxTest::Window window;
		const auto box = openBox(window, Kind::Channel);
		QCOMPARE(box->title(), lang(lng_channel_box_title) + QStringLiteral(" (1)"));
		QCOMPARE(box->list()->shownIds(), QStringList{ "ch_news" });
		QVERIFY(box->list()->stateText().isEmpty());
		clickRow(box->list()->listView(), 0);
		QCOMPARE(_host.chats, QStringList{ "ch_news" });
		QVERIFY(_host.profiles.isEmpty());
	}

	// Last: its request stays unanswered until the session ends.
	void botSearchAnimatesWhileWaiting() {
		_server.setMode(kBotPath, "stall");
		BoxTest::Window window;
		const auto box = openBox(window, Kind::Bot);
		const auto list = box->list();
		const auto base = lang(lng_bot_filtering);
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("help"));
		QTRY_VERIFY_WITH_TIMEOUT(list->searching(), ChatTest::kWait);
		QCOMPARE(list->stateText(), base + "...");
		QTRY_COMPARE_WITH_TIMEOUT(list->stateText(), base + ".", 2000);
		QTRY_COMPARE_WITH_TIMEOUT(list->stateText(), base + "..", 2000);
		// Hidden, the next tick stops the dots at "...".
		list->hide();
		// Running dots also pass through "...", so one look proves little; the same text 700 ms
		// later shows that they have stopped.
		QTest::qWait(700);
		QCOMPARE(list->stateText(), base + "...");
		QTest::qWait(700);
		QCOMPARE(list->stateText(), base + "...");
		_server.setMode(kBotPath, "ok");
	}

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	BoxTest::RecordingHost _host;
	// 0 means not read yet; init fills it before the first case.
	int _tick = 0;
};

QTEST_MAIN(ChannelBoxesTest)
#include "tst_channelboxes.moc"
