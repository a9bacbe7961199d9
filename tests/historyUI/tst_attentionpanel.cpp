// The attention panel of a group, signed in for real against the test chat server with the real
// message store: it pages the group's attention messages from the store and then from the server,
// stops when the server has no more or fails, follows marks, deletions and the chat's deletion,
// and confirms the messages it showed.
#include "guitestsupport.h"
#include "chatserver.h"

#include "core/navigation.h"
#include "historyUI/attentionhost.h"
#include "historyUI/attentionwidget.h"
#include "historyUI/historymodel.h"
#include "historyUI/historytreeview.h"
#include "historyUI/items/historyitembase.h"
#include "historyUI/items/historyitemcard.h"
#include "historyUI/rowfactory.h"
#include "lang/lang.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmppmanager.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.attention");
const auto kGroup = QStringLiteral("u1001_1");
const auto kPagePath = QStringLiteral("/protocol/xmpp/iq/sessiongroupattentionmessage");
const auto kConfirmPath = QStringLiteral("/protocol/xmpp/iq/sessiongrouptopmessageconfirm");

// The profiles the rows ask to open.
class ProfileHost : public AttentionHost, public Navigation {
public:
	void showPeerProfile(const QString &peerId) override {
		opened.append(peerId);
	}
	QStringList opened;
};

} // namespace

class AttentionPanelTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	QList<qint64> _marked; // sequence numbers marked on the server, oldest first
	qint64 _last = 0;
	QWidget *_host = nullptr;

	// Messages the server keeps while the member is away, then one delivered: the group's newest
	// message locally, the anchor of the first server page.
	void seed(int count, int marked) {
		_marked.clear();
		QList<qint64> all;
		for (auto i = 0; i != count; ++i) {
			const auto sent = _server.control({ { "action", "message" }, { "from", "u1002" }, { "to", kGroup },
				{ "body", QStringLiteral("note %1").arg(i) }, { "silent", true } });
			all.append(qint64(sent.value(QStringLiteral("seq")).toDouble()));
			// Apart in time: the store's attention chain loses messages of one millisecond.
			QTest::qWait(3);
		}
		_marked = all.mid(all.size() - marked);
		QJsonArray seqs;
		for (const auto seq : _marked) {
			seqs.append(seq);
		}
		_server.control({ { "action", "attentionmarks" }, { "group", kGroup }, { "seqs", seqs } });
		const auto last = _server.control({ { "action", "message" }, { "from", "u1002" }, { "to", kGroup },
			{ "body", QStringLiteral("latest") } });
		_last = qint64(last.value(QStringLiteral("seq")).toDouble());
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::messageData()->messageBySeqNo(kGroup, _last), ChatTest::kWait);
	}

	AttentionWidget *open() {
		const auto panel = new AttentionWidget(_host);
		panel->setGeometry(0, 0, _host->width(), _host->height());
		panel->setPeer(kGroup);
		panel->show();
		return panel;
	}

	QStringList shownKeys(AttentionWidget *panel) {
		QStringList result;
		const auto root = panel->model()->root();
		for (auto i = 0; i != root->childCount(); ++i) {
			const auto date = root->child(i);
			for (auto j = 0; j != date->childCount(); ++j) {
				result.append(date->child(j)->key());
			}
		}
		return result;
	}

	bool idle(AttentionWidget *panel) {
		return !panel->loading() && ChatTest::settled();
	}

	void scrollToTop(AttentionWidget *panel) {
		const auto bar = panel->view()->verticalScrollBar();
		bar->setValue(bar->minimum());
		panel->onScrolled();
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->group(kGroup), ChatTest::kWait);
		cSetSecurityMode(true);
		_host = new QWidget();
		_host->resize(480, 640);
		_host->show();
	}
	void cleanupTestCase() {
		delete _host;
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.setMode(kPagePath, QStringLiteral("ok"));
		_server.clearRecords();
		cSetSecurityMode(true);
	}

	// Nothing marked locally: scrolled to the top page after page, the panel brings in all 31
	// marks from the server (whose pages hold one unreadable entry each) through the store, each
	// once, then asks nothing more.
	void pagesFromStoreThenServer() {
		seed(40, 31);
		QPointer<AttentionWidget> panel = open();
		QTRY_VERIFY_WITH_TIMEOUT(idle(panel) && !shownKeys(panel).isEmpty(), ChatTest::kWait);
		QVERIFY(panel->emptyPicture()->isHidden());
		QVERIFY(panel->emptyText()->isHidden());
		for (auto i = 0; i != 10 && !panel->serverExhausted(); ++i) {
			scrollToTop(panel);
			QTRY_VERIFY_WITH_TIMEOUT(idle(panel), ChatTest::kWait);
		}
		QVERIFY(panel->serverExhausted());
		QVERIFY(panel->localExhausted());
		const auto keys = shownKeys(panel);
		QCOMPARE(keys.size(), 31);
		QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 31);
		for (const auto &key : keys) {
			const auto message = Xmpp::messageData()->message(key);
			QVERIFY(message && message->attention() && _marked.contains(message->seqNo()));
		}
		const auto asked = _server.requests(kPagePath).size();
		QVERIFY(asked >= 2 && asked <= 4);
		scrollToTop(panel);
		QTest::qWait(200);
		QCOMPARE(_server.requests(kPagePath).size(), asked);

		// Seen rows are confirmed in one batch, with the numbers of received messages only.
		QTRY_VERIFY_WITH_TIMEOUT(!_server.requests(kConfirmPath).isEmpty(), ChatTest::kWait);
		const auto confirmed = _server.requests(kConfirmPath).first().toObject().value(QStringLiteral("payload"))
			.toObject().value(QStringLiteral("seqNos")).toArray();
		QVERIFY(!confirmed.isEmpty());
		for (const auto seq : confirmed) {
			QVERIFY(_marked.contains(qint64(seq.toVariant().toLongLong())));
		}
		delete panel.data();
	}

	// A mark taken off a shown message removes its row; one put on a message the store holds adds
	// it; a deletion list whose first ids are not shown still removes the shown ones.
	void followsMarksAndDeletions() {
		QPointer<AttentionWidget> panel = open();
		QTRY_VERIFY_WITH_TIMEOUT(idle(panel) && !shownKeys(panel).isEmpty(), ChatTest::kWait);
		const auto before = shownKeys(panel);
		const auto newest = Xmpp::messageData()->message(before.last());
		QVERIFY(newest);
		const auto seq = newest->seqNo();
		_server.control({ { "action", "roompush" }, { "kind", "attention" }, { "group", kGroup }, { "to", "u1001" },
			{ "seqs", QJsonArray{ seq } }, { "cancel", true } });
		QTRY_VERIFY_WITH_TIMEOUT(!panel->model()->containsKey(newest->uniqueId()), ChatTest::kWait);
		_server.control({ { "action", "roompush" }, { "kind", "attention" }, { "group", kGroup }, { "to", "u1001" },
			{ "seqs", QJsonArray{ seq } } });
		QTRY_VERIFY_WITH_TIMEOUT(panel->model()->containsKey(newest->uniqueId()), ChatTest::kWait);

		const auto victim = shownKeys(panel).first();
		emit Xmpp::xmppManager()->deleteLocalMsgReceived(kGroup, { QStringLiteral("not-shown"), victim });
		QVERIFY(!panel->model()->containsKey(victim));
		const auto count = shownKeys(panel).size();
		emit Xmpp::xmppManager()->deleteLocalMsgReceived(QStringLiteral("u1001_2"), shownKeys(panel));
		QCOMPARE(shownKeys(panel).size(), count);
		delete panel.data();
	}

	// A failed page ends server paging for the panel's life, leaving what it shows.
	void failedPageStopsServerPaging() {
		_server.setMode(kPagePath, QStringLiteral("refuse"));
		QPointer<AttentionWidget> panel = open();
		QTRY_VERIFY_WITH_TIMEOUT(idle(panel), ChatTest::kWait);
		scrollToTop(panel);
		QTRY_VERIFY_WITH_TIMEOUT(idle(panel) && panel->serverExhausted(), ChatTest::kWait);
		const auto asked = _server.requests(kPagePath).size();
		scrollToTop(panel);
		QTest::qWait(200);
		QCOMPARE(_server.requests(kPagePath).size(), asked);
		delete panel.data();
	}

	// Outside security mode the panel shows only its empty state and loads nothing: the picture
	// and, whole under it, the words saying that nothing is marked.
	void securityModeOff() {
		cSetSecurityMode(false);
		QPointer<AttentionWidget> panel = open();
		QTest::qWait(300);
		QVERIFY(!panel->emptyPicture()->isHidden());
		const auto text = panel->emptyText();
		QVERIFY(text->isVisible());
		QCOMPARE(text->text(), lang(lng_attention_empty));
		QVERIFY(text->y() >= panel->emptyPicture()->geometry().bottom());
		QVERIFY(panel->rect().contains(text->geometry()));
		QVERIFY(text->fontMetrics().boundingRect(text->text()).width() <= text->width());
		QVERIFY(panel->grab().save(QDir::current().filePath("attention_panel_empty.png")));
		QVERIFY(shownKeys(panel).isEmpty());
		QVERIFY(_server.requests(kPagePath).isEmpty());
		delete panel.data();
	}

	// A card naming a peer the client does not know asks the server by the lookup of the id's kind,
	// once for all cards naming it; only the answer is stored (the server's nickname, not the
	// card's), and then the card opens the profile. A known peer or an empty id asks nothing.
	void cardAsksForUnknownPeer() {
		_server.control({ { "action", "directoryuser" }, { "user", "u1042" }, { "nickname", "Dave" } });
		ProfileHost host;
		setAttentionHost(&host);
		setNavigation(&host);
		const auto restore = qScopeGuard([] {
			setAttentionHost(nullptr);
			setNavigation(nullptr);
		});
		const auto card = [](const QString &id, const QString &nickname) {
			auto result = std::make_unique<Xmpp::Message>(QStringLiteral("card-") + id + nickname);
			result->setSaving(false);
			result->setType(Xmpp::Message::Card);
			result->setContent(QString::fromUtf8(QJsonDocument(QJsonObject{ { "name", id }, { "nickname", nickname },
				{ "pexiid", "boss" }, { "photo_thumb_url", "k1" } }).toJson(QJsonDocument::Compact)));
			result->setWith(kGroup);
			result->setSrc(QStringLiteral("u1002"));
			result->setDir(Xmpp::Message::Recv);
			result->setChatType(Xmpp::Message::GroupChat);
			result->setTimestamp(QStringLiteral("1767261600000"));
			return result;
		};
		std::vector<std::unique_ptr<HistoryItemBase>> rows;
		for (const auto &[id, nickname] : std::vector<std::pair<QString, QString>>{ { "u1042", "Mallory" },
				{ "u1042", "Eve" }, { "u1003", "Mallory" }, { "", "Nobody" }, { "bot_help", "Helper?" },
				{ "u1001_77", "Lost group" } }) {
			const auto stored = card(id, nickname);
			rows.emplace_back(AttentionRows::createMessageRow(stored.get()));
			QVERIFY(qobject_cast<HistoryItemCard*>(rows.back().get()));
		}
		const auto unknown = static_cast<HistoryItemCard*>(rows.front().get());
		QVERIFY(!Xmpp::peerData()->peer(QStringLiteral("u1042")));
		const auto filters = [&](const QString &path) {
			QStringList result;
			for (const auto &request : _server.requests(path)) {
				result.append(request.toObject().value(QStringLiteral("payload")).toObject()
					.value(QStringLiteral("filter")).toString());
			}
			return result;
		};
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->user(QStringLiteral("u1042")), ChatTest::kWait);
		QCOMPARE(Xmpp::peerData()->user(QStringLiteral("u1042"))->nickname(), QStringLiteral("Dave"));
		QTRY_COMPARE_WITH_TIMEOUT(filters(QStringLiteral("/protocol/xmpp/iq/querybot")),
			QStringList{ QStringLiteral("bot_help") }, ChatTest::kWait);
		QTRY_COMPARE_WITH_TIMEOUT(filters(QStringLiteral("/protocol/xmpp/iq/mucroombasic")),
			QStringList{ QStringLiteral("u1001_77") }, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		QCOMPARE(filters(QStringLiteral("/protocol/xmpp/iq/userbasic")), QStringList{ QStringLiteral("u1042") });
		QVERIFY(filters(QStringLiteral("/protocol/xmpp/iq/querychannel")).isEmpty());
		QVERIFY(Xmpp::peerData()->bot(QStringLiteral("bot_help")));
		// What the card says stays inside it.
		QCOMPARE(unknown->body().nickname, QStringLiteral("Mallory"));

		const auto width = 480;
		const auto height = unknown->resize(width);
		QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
		QPainter p(&image);
		HistoryItemBase::PaintOption option;
		option.rect = QRect(0, 0, width, height);
		option.cursorPos = QPoint(-1, -1);
		unknown->paint(&p, option);
		QVERIFY(unknown->clickAt(unknown->bubbleRect().center()));
		QCOMPARE(host.opened, QStringList{ QStringLiteral("u1042") });
	}

	// The chat's deletion slides the panel out and releases it; a second hide is ignored.
	void deletedChatReleasesThePanel() {
		QPointer<AttentionWidget> panel = open();
		QTRY_VERIFY_WITH_TIMEOUT(idle(panel), ChatTest::kWait);
		emit Xmpp::xmppManager()->deleteSessionReceived(kGroup);
		QVERIFY(panel->hiding());
		panel->hideAnimated();
		QTRY_VERIFY_WITH_TIMEOUT(!panel, ChatTest::kWait);
	}
};

QTEST_MAIN(AttentionPanelTest)
#include "tst_attentionpanel.moc"
