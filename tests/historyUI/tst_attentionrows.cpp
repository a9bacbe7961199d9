// The attention rows as the factory makes them from stored messages: the bodies they read, what
// they refuse to open, the menus they offer by kind, direction and role, the copy of a row's own
// selection, and the clicks that reach the host.
#include "guitestsupport.h"
#include "modelfixture.h"

#include "core/navigation.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/guihost.h"
#include "gui/popupmenu.h"
#include "historyUI/attentionhost.h"
#include "historyUI/historymodel.h"
#include "historyUI/historytreeview.h"
#include "historyUI/items/historyitemarticle.h"
#include "historyUI/items/historyitemcard.h"
#include "historyUI/items/historyitemmedia.h"
#include "historyUI/items/historyitemshare.h"
#include "historyUI/items/historyitemtext.h"
#include "historyUI/items/historyitemtime.h"
#include "historyUI/items/historyitemvote.h"
#include "historyUI/rowfactory.h"
#include "historyUI/rowtexts.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmppgroup.h"
#include "xmppmessageobject.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QJsonDocument>
#include <QScrollBar>
#include <QScopeGuard>
#include <QScreen>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

using Message = Xmpp::Message;

// Records what the rows ask of the program (profiles and links through its navigation).
class RecordingHost : public AttentionHost, public Navigation {
public:
	// Agrees to every entry, so the lists compared in menus() are never shortened by a refusal of
	// the host.
	bool canRelay(const char *entry) override {
		Q_UNUSED(entry);
		return true;
	}
	void relayMenuEntry(const QByteArray &entry) override {
		relayed.append(QString::fromLatin1(entry));
	}
	void openLink(const QString &url) override {
		opened.append(url);
	}
	// Votes and profiles land in the same list as plain links, each with a leading word, so one
	// comparison of "opened" tells both what kind of call came and in which order. A profile
	// click, for instance, is recorded as "profile u1002".
	void showGroupVote(const QString &groupId, quint64 voteId) override {
		opened.append(QStringLiteral("vote %1 %2").arg(groupId).arg(voteId));
	}
	void showPeerProfile(const QString &peerId) override {
		opened.append(QStringLiteral("profile %1").arg(peerId));
	}
	// Every kind and key gets the same state, so a test fills "media" before it paints the row or
	// asks for its status. Only one media row should be under test at a time.
	MediaState mediaState(Media kind, const QString &key, bool recheck) override {
		Q_UNUSED(kind);
		Q_UNUSED(key);
		Q_UNUSED(recheck);
		return media;
	}
	void setMouseItemId(const QString &id) override {
		mouseItem = id;
	}
	void requestVoiceNote(const QString &key) override {
		voiceAsked.append(key);
	}
	// The player's state is given out for one key only; any other key gets a default
	// VoicePlayback. A row therefore sees the note as current only if its key equals playingKey,
	// even while voice.current is true.
	VoicePlayback voicePlayback(const QString &key) override {
		return (key == playingKey) ? voice : VoicePlayback();
	}

	QStringList relayed;
	QStringList opened;
	MediaState media;
	VoicePlayback voice;
	// init() resets neither this nor mouseItem, so both keep the value of an earlier test.
	// voiceRows() and hashtagClickNamesItsMessage() set them before they rely on them.
	QString playingKey;
	QStringList voiceAsked;
	QString mouseItem;
};

// Builds a stored message whose sender follows the direction: "u1001", which initTestCase() makes
// the user's own id, when outgoing, else "u1002". The id comes from the type alone, so two
// messages of one type share it; a test that needs distinct rows has to build its own, as
// scrolledRowsTakeClicks() does.
std::unique_ptr<Message> message(Message::ChatMessageType type, const QString &content, bool outgoing,
		const QString &with = QStringLiteral("u1001_1")) {
	auto result = std::make_unique<Message>(QStringLiteral("m-%1").arg(int(type)));
	result->setSaving(false);
	result->setType(type);
	result->setContent(content);
	result->setWith(with);
	result->setSrc(outgoing ? QStringLiteral("u1001") : QStringLiteral("u1002"));
	result->setDir(outgoing ? Message::Send : Message::Recv);
	result->setState(Message::Success);
	// The chat kind is read off the peer id: "u1001_1" has an underscore and makes a group chat,
	// "u1002" makes a single one. Changing "with" in a test therefore changes the chat type too.
	result->setChatType(with.contains('_') ? Message::GroupChat : Message::SingleChat);
	result->setTimestamp(QStringLiteral("1767261600000"));
	return result;
}

// Lays the row out and paints it once into a picture, so its hit areas exist.
void paintOnce(HistoryItemBase *row, int width = 600) {
	// The height is known only after the layout at this width, and the image and the paint
	// rectangle are both made from it. The image gets at least one pixel of height because a
	// QImage without height is null and cannot be painted on.
	const auto height = row->resize(width);
	QImage image(width, qMax(height, 1), QImage::Format_ARGB32_Premultiplied);
	QPainter p(&image);
	HistoryItemBase::PaintOption option;
	option.rect = QRect(0, 0, width, height);
	// A point outside the row's rectangle stands for a mouse that is elsewhere, so nothing is
	// painted as hovered.
	option.cursorPos = QPoint(-1, -1);
	row->paint(&p, option);
}

// The keys of the rows the view painted.
class RecordingDelegate : public HistoryDelegate {
public:
	// Notes the row's key before the normal painting, so the list holds the rows in paint order
	// and a row painted twice appears twice. The cast relies on the model's indexes carrying a
	// HistoryItemBase pointer.
	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
		painted.append(static_cast<HistoryItemBase*>(index.internalPointer())->key());
		HistoryDelegate::paint(painter, option, index);
	}
	// Mutable because paint() is const in the delegate interface and still has to add to the list.
	mutable QStringList painted;
};

// Owns the menu for the length of the call and returns only its texts. No menu and a menu without
// entries both give an empty list, which is how menus() checks a point outside the row.
QStringList menuTexts(HistoryItemMessageBase *row, const QPoint &pos) {
	std::unique_ptr<PopupMenu> menu(row->contextMenuAt(pos));
	return menu ? menu->texts() : QStringList();
}

} // namespace

// The tests share one host, one store and the peers written in initTestCase(), so a change to a
// peer outlives the test that made it. A test that alters the group or a user must set what it
// needs first, as menus() does, or put it back, as senderNameFollowsRenames() does.
class AttentionRowsTest : public QObject {
	Q_OBJECT

private:
	RecordingHost _host;
	std::unique_ptr<ModelFixture> _store;

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		_store = std::make_unique<ModelFixture>();
		QVERIFY(_store->isOpen());
		// Own id first, then the peers. The ids match those message() uses as senders, and the
		// group's id is its default chat, so rows made from its messages find a name for both
		// sides.
		Xmpp::setSelf(QStringLiteral("u1001"));
		Xmpp::User self(QStringLiteral("u1001"));
		self.setNickname(QStringLiteral("Alice"));
		Xmpp::peerData()->addOrUpdateUser(&self, false);
		Xmpp::User sender(QStringLiteral("u1002"));
		sender.setNickname(QStringLiteral("Bob"));
		Xmpp::peerData()->addOrUpdateUser(&sender, false);
		Xmpp::Group group(QStringLiteral("u1001_1"));
		group.setNickname(QStringLiteral("Team"));
		group.setMembers({ QStringLiteral("u1001"), QStringLiteral("u1002") });
		Xmpp::peerData()->addOrUpdateGroup(&group, false);
		// Stops the run here if the group did not reach the store, since menus() works on that
		// very object.
		QVERIFY(Xmpp::peerData()->group(QStringLiteral("u1001_1")));
		setAttentionHost(&_host);
		setNavigation(&_host);
	}
	// Undoes initTestCase() backwards: the host and navigation pointers are withdrawn before the
	// store goes, and the widget layer is stopped last, when nothing of the store is left to use
	// it.
	void cleanupTestCase() {
		setAttentionHost(nullptr);
		setNavigation(nullptr);
		_store.reset();
		GuiTest::stopWidgetLayer();
	}
	// Qt Test calls this before each test function and again before each data row, so no row of a
	// table sees what an earlier one opened or asked for. A loop inside one test, as in
	// shareClick(), gets no such reset and has to clear by itself.
	void init() {
		_host.relayed.clear();
		_host.opened.clear();
		_host.media = AttentionHost::MediaState();
		_host.voice = AttentionHost::VoicePlayback();
		_host.voiceAsked.clear();
	}

	// Burn-after-reading messages and kinds without a row make none; a quoted sender is cut at its
	// first "@"; a reply to a share reads as text, to a vote as a vote (no quote block).
	void factory() {
		auto burn = message(Message::Text, QStringLiteral("gone"), false);
		burn->setBurnType(Message::BurnShould);
		QVERIFY(!AttentionRows::createMessageRow(burn.get()));
		// The temporary message lives until the end of the full expression, so the pointer stays
		// valid throughout the call.
		QVERIFY(!AttentionRows::createMessageRow(message(Message::Unknown, QString(), false).get()));
		QVERIFY(!AttentionRows::createMessageRow(nullptr));

		auto reply = message(Message::Text, QStringLiteral("answer"), false);
		reply->setReplyInfo(true);
		// "auto" makes a copy, so edits to it do not reach the message until setAttachment()
		// writes it back. The other tests that fill an attachment follow the same three steps.
		auto attachment = reply->attachment();
		attachment.rMsgSrc = QStringLiteral("u1003@pexi.local/desktop");
		attachment.rMsgType = Message::Share;
		attachment.rMsgContent = QStringLiteral("{\"px_share_web_title\":\"Q4\"}");
		reply->setAttachment(attachment);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(reply.get()));
		const auto text = qobject_cast<HistoryItemText*>(row.get());
		QVERIFY(text);
		QCOMPARE(text->time(), quint64(1767261600000ULL));
		QVERIFY(text->canForward());

		auto vote = message(Message::GroupVote, QStringLiteral("{\"vote_id\":4294967301,\"vote_subject\":\"Lunch\"}"), true);
		std::unique_ptr<HistoryItemBase> voteRow(AttentionRows::createMessageRow(vote.get()));
		const auto poll = qobject_cast<HistoryItemPoll*>(voteRow.get());
		QVERIFY(poll);
		QVERIFY(!poll->canForward());
		// The id is 2^32 + 5; if it passed through a 32-bit integer anywhere on the way, 5 would
		// come out here.
		QCOMPARE(poll->pollId(), quint64(4294967301ULL));
	}

	// A reply to a picture names whose picture it was, as the chat's reply bar does: the user's
	// own reads "You sent a picture", a member's starts with the member's name.
	void replyToAPictureNamesItsSender_data() {
		QTest::addColumn<QString>("quotedSender");
		QTest::addColumn<QString>("expected");
		QTest::newRow("own") << "u1001" << QString(lang(lng_in_dlg_photo_sent));
		QTest::newRow("a member's") << "u1002" << QStringLiteral("Bob") + lang(lng_in_dlg_photo_recv);
	}
	void replyToAPictureNamesItsSender() {
		QFETCH(QString, quotedSender);
		QFETCH(QString, expected);
		// The reply is an incoming message from "u1002" in both data rows, so a difference in the
		// wording can come only from the quoted sender.
		auto reply = message(Message::Text, QStringLiteral("nice"), false);
		reply->setReplyInfo(true);
		auto attachment = reply->attachment();
		attachment.rMsgSrc = quotedSender + QStringLiteral("@pexi.local");
		attachment.rMsgType = Message::Image;
		reply->setAttachment(attachment);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(reply.get()));
		const auto base = qobject_cast<HistoryItemMessageBase*>(row.get());
		QVERIFY(base);
		QCOMPARE(base->replyQuoteText(), expected);
	}

	void pollBodies_data() {
		QTest::addColumn<QString>("body");
		QTest::addColumn<quint64>("id");
		QTest::addColumn<QString>("subject");
		QTest::newRow("plain") << "{\"vote_id\":7,\"vote_subject\":\"Where?\"}" << quint64(7) << "Where?";
		QTest::newRow("beyond 32 bits") << "{\"vote_id\":4294967301}" << quint64(4294967301ULL) << "";
		// From here on each body lacks a usable id: it is text, fractional or negative, or the
		// body is no JSON object. All of them give 0, so 0 stands for "no id" and a caller cannot
		// tell these cases apart.
		QTest::newRow("id as text") << "{\"vote_id\":\"7\"}" << quint64(0) << "";
		QTest::newRow("fraction") << "{\"vote_id\":7.5}" << quint64(0) << "";
		QTest::newRow("negative") << "{\"vote_id\":-1}" << quint64(0) << "";
		QTest::newRow("array") << "[{\"vote_id\":7}]" << quint64(0) << "";
		QTest::newRow("not JSON") << "vote 7" << quint64(0) << "";
	}
	void pollBodies() {
		QFETCH(QString, body);
		QFETCH(quint64, id);
		QFETCH(QString, subject);
		const auto parsed = parseGroupPollBody(body, true);
		QCOMPARE(parsed.id, id);
		QCOMPARE(parsed.subject, subject);
	}

	// One-, two- and three-line subjects leave two, one and no option lines; a long subject is
	// cut to 100 characters, then shortened with "..." until three lines hold it.
	void pollSubjects() {
		// Makes the row directly, without the factory, and builds its body through QJsonDocument
		// so that any subject is escaped properly. The three body lines are shared by subject and
		// options, so optionLines() is 3 less the subject's lines.
		const auto rowFor = [](const QString &subject) {
			auto row = std::make_unique<HistoryItemVote>(QStringLiteral("v"), nullptr);
			row->setContent(QStringLiteral("u1001_1"),
				QString::fromUtf8(QJsonDocument(QJsonObject{ { "vote_id", 3 }, { "vote_subject", subject },
					{ "vote_option2", "" } }).toJson()));
			return row;
		};
		QCOMPARE(rowFor(QStringLiteral("Lunch?"))->optionLines(), 2);
		// 250 letters without a space are first cut to 100, and the three dots bring the most that
		// can be shown to 103. That still fills all three lines, which leaves 3 - 3 = 0 for
		// options.
		const auto longest = rowFor(QString(250, QLatin1Char('w')));
		QVERIFY(longest->shownSubject().endsWith(QStringLiteral("...")));
		QVERIFY(longest->shownSubject().size() <= 103);
		QCOMPARE(longest->optionLines(), 0);
		QCOMPARE(longest->subjectLines(), 3);
		const auto fits = rowFor(QString(12, QLatin1Char('a')) + QStringLiteral(" b"));
		QVERIFY(!fits->shownSubject().endsWith(QStringLiteral("...")));
	}

	void shareUrls_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<bool>("opens");
		// The blanks around the address do not make it unusable, so the text is trimmed before it
		// is judged.
		QTest::newRow("https") << " https://example.org/page?a=1 " << true;
		QTest::newRow("http") << "http://example.org" << true;
		QTest::newRow("file") << "file:///etc/passwd" << false;
		QTest::newRow("javascript") << "javascript:alert(1)" << false;
		QTest::newRow("custom handler") << "mv://peer/u1" << false;
		// The scheme is allowed but the host part between the second and third slash is empty, so
		// the scheme alone is not enough.
		QTest::newRow("no host") << "https:///x" << false;
		QTest::newRow("empty") << "" << false;
	}
	void shareUrls() {
		QFETCH(QString, url);
		QFETCH(bool, opens);
		// An empty result means "do not open". Only that is compared here, not the text of the
		// address that comes back.
		QCOMPARE(!openableWebUrl(url).isEmpty(), opens);
	}

	// The share row opens only web addresses when its strip is clicked, and offers no open entry
	// for another scheme.
	void shareClick() {
		for (const auto &url : { QStringLiteral("file:///etc/passwd"), QStringLiteral("https://example.org/a") }) {
			// Both addresses run within one test, so the list is cleared for each; otherwise a
			// link recorded in one pass would still be there in the next.
			_host.opened.clear();
			const auto body = QString::fromUtf8(QJsonDocument(QJsonObject{ { "px_share_web_url", url },
				{ "px_share_web_title", "Report" } }).toJson());
			auto stored = message(Message::Share, body, false);
			std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
			const auto share = qobject_cast<HistoryItemShare*>(row.get());
			QVERIFY(share);
			paintOnce(share);
			const auto inside = share->bubbleRect().center();
			// The click counts as taken for the file address too. A refused address is swallowed
			// by the row, and only the host's list shows that nothing was opened.
			QVERIFY(share->clickAt(inside));
			const auto web = url.startsWith(QStringLiteral("https"));
			QCOMPARE(_host.opened, web ? QStringList{ url } : QStringList());
			QCOMPARE(menuTexts(share, inside).contains(lang(lng_context_open_link)), web);
		}
	}

	// The rewrite keeps exactly the keys an article opens with; "allow_forwarding" false or as
	// text forbids forwarding, a missing one allows it.
	void articleBodies() {
		const auto parsed = parseArticleBody(QStringLiteral(
			"[{\"article_id\":\"a1\",\"channel_inner_id\":\"c9\",\"title\":\"T\",\"extra\":1},{\"article_id\":\"a2\"}]"));
		QVERIFY(parsed.found);
		QVERIFY(parsed.allowForwarding);
		// Only the first article survives, without its unknown "extra" key. Keys it lacks are
		// filled in, text ones with "" and update_time with null, and they stand in alphabetical
		// order because QJsonObject sorts its keys. The comparison is on the exact text, so a new
		// key changes this string.
		QCOMPARE(parsed.rewritten, QStringLiteral("[{\"article_id\":\"a1\",\"channel_inner_id\":\"c9\",\"channel_name\":\"\","
			"\"digest\":\"\",\"title\":\"T\",\"title_img_key\":\"\",\"update_time\":null}]"));
		QVERIFY(!parseArticleBody(QStringLiteral("[{\"allow_forwarding\":false}]")).allowForwarding);
		// Only a JSON boolean true, or no key at all, allows forwarding; the string "true" counts
		// as a refusal.
		QVERIFY(!parseArticleBody(QStringLiteral("[{\"allow_forwarding\":\"true\"}]")).allowForwarding);
		// The article has to sit in an array; the same object on its own is not found.
		QVERIFY(!parseArticleBody(QStringLiteral("{\"article_id\":\"a1\"}")).found);
		// 14 repeats of 18 characters make a title of 252, too long to be shown whole, so the end
		// of shownTitle() must be the dots.
		auto stored = message(Message::ChannelArticle, QStringLiteral("[{\"title\":\"%1\",\"allow_forwarding\":false}]")
			.arg(QStringLiteral("quarterly numbers ").repeated(14)), false);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto article = qobject_cast<HistoryItemArticle*>(row.get());
		QVERIFY(article);
		QVERIFY(!article->canForward());
		QVERIFY(article->shownTitle().endsWith(QStringLiteral("...")));
	}

	// A card shows what it says inside itself only: no record is written for a peer the store does
	// not know, and its click opens no profile then; an empty id has no kind.
	void cardsWriteNoPeers() {
		// The kind is read off the form of the id, without a look at the store. "bot_news" has an
		// underscore like a group id, so the "bot_" prefix has to win over it. "customerservice"
		// looks like the channel id "news" but is excepted and has no kind.
		QCOMPARE(HistoryItemCard::kindOf(QString()), HistoryItemCard::Kind::None);
		QCOMPARE(HistoryItemCard::kindOf(QStringLiteral("u77")), HistoryItemCard::Kind::User);
		QCOMPARE(HistoryItemCard::kindOf(QStringLiteral("u1_2")), HistoryItemCard::Kind::Group);
		QCOMPARE(HistoryItemCard::kindOf(QStringLiteral("bot_news")), HistoryItemCard::Kind::Bot);
		QCOMPARE(HistoryItemCard::kindOf(QStringLiteral("news")), HistoryItemCard::Kind::Channel);
		QCOMPARE(HistoryItemCard::kindOf(QStringLiteral("customerservice")), HistoryItemCard::Kind::None);
		const auto body = QStringLiteral("{\"name\":\"u4242\",\"nickname\":\"Mallory\",\"pexiid\":\"boss\","
			"\"photo_thumb_url\":\"k1\"}");
		auto stored = message(Message::Card, body, false);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto card = qobject_cast<HistoryItemCard*>(row.get());
		QVERIFY(card);
		// Looked up twice: here after the row is made, and again at the end after the paint and
		// the click, so that none of these steps may write the peer. The id must stay one that no
		// other test adds.
		QVERIFY(!Xmpp::peerData()->peer(QStringLiteral("u4242")));
		QCOMPARE(card->kindText(), QString(lang(lng_friend_card)));
		paintOnce(card);
		// The click is taken by the card even though no profile opens for the unknown peer.
		QVERIFY(card->clickAt(card->bubbleRect().center()));
		QVERIFY(_host.opened.isEmpty());
		QVERIFY(!Xmpp::peerData()->peer(QStringLiteral("u4242")));
	}

	// The file row's name: the document's own, else the attachment's title, else "Document".
	void fileRowName_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("shown");
		QTest::newRow("its name") << "report.pdf" << "Report" << "report.pdf";
		QTest::newRow("the title") << "" << "Minutes" << "Minutes";
		QTest::newRow("neither") << "" << "" << "Document";
	}
	void fileRowName() {
		QFETCH(QString, name);
		QFETCH(QString, title);
		QFETCH(QString, shown);
		auto stored = message(Message::File, QString(), false);
		auto attachment = stored->attachment();
		attachment.aTitle = title;
		attachment.size = 4000;
		stored->setAttachment(attachment);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto file = qobject_cast<HistoryItemFile*>(row.get());
		QVERIFY(file);
		// The document's name comes from the host's media state and the title from the message's
		// attachment. In the first data row both are set, "report.pdf" and "Report", and the
		// document's name wins.
		_host.media = AttentionHost::MediaState();
		_host.media.known = true;
		_host.media.status = 1;
		_host.media.size = 4000;
		_host.media.name = name;
		paintOnce(file, 1000);
		QCOMPARE(file->shownTitle(), shown);
	}

	// Beside an incoming video or file the save button casts the bubble's shadow below it, hovered
	// or not; an outgoing one has no button.
	void saveButtonShadow_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<bool>("hovered");
		QTest::newRow("video") << int(Message::Video) << false;
		QTest::newRow("video, hovered") << int(Message::Video) << true;
		QTest::newRow("file") << int(Message::File) << false;
	}
	void saveButtonShadow() {
		QFETCH(int, type);
		QFETCH(bool, hovered);
		auto stored = message(Message::ChatMessageType(type), QString(), false);
		auto attachment = stored->attachment();
		attachment.size = 4000;
		stored->setAttachment(attachment);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto media = qobject_cast<HistoryItemFileBase*>(row.get());
		QVERIFY(media);
		_host.media = AttentionHost::MediaState();
		_host.media.known = true;
		_host.media.status = 1;
		_host.media.size = 4000;
		const auto width = 600;
		// The first paint only makes the button's place known. The row is then painted a second
		// time at the same width, so the rectangle still fits, now with the mouse on the button
		// where the data asks for it.
		paintOnce(media, width);
		const auto button = media->saveButtonRect();
		QVERIFY(button.isValid());
		const auto height = row->resize(width);
		QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::white);
		{
			// The block ends the painter before any pixel of the image is read.
			QPainter p(&image);
			HistoryItemBase::PaintOption option;
			option.rect = QRect(0, 0, width, height);
			option.cursorPos = hovered ? button.center() : QPoint(-1, -1);
			row->paint(&p, option);
		}
		// The expected colour is made by painting the same shadow brush over the same white in the
		// same image format. A translucent brush is thus blended and rounded exactly as in the
		// row, and no colour value has to be written down here.
		QImage shadow(1, 1, QImage::Format_ARGB32_Premultiplied);
		shadow.fill(Qt::white);
		QPainter(&shadow).fillRect(0, 0, 1, 1, st::msgInShadow->brush);
		// The first pixel row under the button: y + height, where QRect::bottom() would give the
		// button's own last row. The shadow must start here and be gone msgShadow pixels further
		// down, so its thickness is checked as well as its colour.
		const auto below = button.y() + button.height();
		QCOMPARE(QColor(image.pixel(button.center().x(), below)), QColor(shadow.pixel(0, 0)));
		QCOMPARE(QColor(image.pixel(button.center().x(), below + int(st::msgShadow))), QColor(Qt::white));
	}

	// The voice row by the note's state and the player's: its status line, its icon, and the fetch
	// of a small note that is not here yet, which a paint only asks for, once.
	void voiceRows_data() {
		QTest::addColumn<int>("status");
		QTest::addColumn<qint64>("size");
		QTest::addColumn<bool>("downloading");
		QTest::addColumn<QString>("path");
		QTest::addColumn<bool>("inMemory");
		QTest::addColumn<int>("player"); // 0 not current, 1 playing, 2 paused
		QTest::addColumn<QString>("text"); // the start of the status line
		QTest::addColumn<int>("icon"); // 0 voice note, 1 play, 2 pause
		QTest::addColumn<bool>("fetched");
		const auto failed = QString(lang(lng_attach_failed));
		QTest::newRow("failed") << -1 << qint64(4000) << false << "" << false << 0 << failed << 0 << false;
		QTest::newRow("small, not here") << 1 << qint64(4000) << false << "" << false << 0 << "0:12, " << 0 << true;
		// A note of 1048576 bytes is already too large to be fetched by a mere paint, while one of
		// 4000 bytes is. Its status line still shows the length of 12 seconds.
		QTest::newRow("1 MiB, not here") << 1 << qint64(1048576) << false << "" << false << 0 << "0:12, " << 0
			<< false;
		QTest::newRow("downloading") << 1 << qint64(4000) << true << "" << false << 0 << "" << 0 << false;
		QTest::newRow("here") << 1 << qint64(4000) << false << "/tmp/v.ogg" << false << 0 << "0:12" << 1 << false;
		QTest::newRow("in memory") << 1 << qint64(4000) << false << "" << true << 0 << "0:12" << 1 << false;
		QTest::newRow("playing") << 1 << qint64(4000) << false << "/tmp/v.ogg" << false << 1 << "0:05 / 0:12" << 2
			<< false;
		QTest::newRow("paused") << 1 << qint64(4000) << false << "/tmp/v.ogg" << false << 2 << "0:05 / 0:12" << 1
			<< false;
		// Player value 3 sets the host's player running on a different key. The row must then show
		// its own length and the play icon, not the position 0:05 or the pause icon.
		QTest::newRow("another note plays") << 1 << qint64(4000) << false << "/tmp/v.ogg" << false << 3 << "0:12" << 1
			<< false;
	}
	void voiceRows() {
		QFETCH(int, status);
		QFETCH(qint64, size);
		QFETCH(bool, downloading);
		QFETCH(QString, path);
		QFETCH(bool, inMemory);
		QFETCH(int, player);
		QFETCH(QString, text);
		QFETCH(int, icon);
		QFETCH(bool, fetched);
		auto stored = message(Message::Audio, QString(), false);
		auto attachment = stored->attachment();
		attachment.audioLength = 12;
		attachment.size = size;
		stored->setAttachment(attachment);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto audio = qobject_cast<HistoryItemAudio*>(row.get());
		QVERIFY(audio);
		_host.media.known = true;
		_host.media.status = status;
		_host.media.size = size;
		_host.media.duration = 12;
		_host.media.downloading = downloading;
		_host.media.downloadedPath = path;
		_host.media.inMemory = inMemory;
		// The player column becomes host state here: 0 leaves the note not current, 1 and 3 play,
		// 2 is current but paused. Only 3 puts the playback on another key.
		_host.playingKey = (player == 3) ? QStringLiteral("another") : audio->key();
		_host.voice.current = (player != 0);
		_host.voice.playing = (player == 1 || player == 3);
		_host.voice.seconds = 5;
		// Making the row must not ask for the note by itself; only the paints below may.
		QVERIFY(_host.voiceAsked.isEmpty());
		// Painted twice on purpose: the list afterwards may hold the key once at most, so the row
		// has to remember that it has asked.
		paintOnce(audio);
		paintOnce(audio);
		QCOMPARE(_host.voiceAsked, fetched ? QStringList{ audio->key() } : QStringList());
		QVERIFY(audio->statusText(_host.media).startsWith(text));
		// The order follows the numbers of the icon column. The sprites are compared by address,
		// so the row has to return a reference to the style's own object.
		const style::sprite *icons[] = { &st::mediaAudioInImg, &st::mediaPlayInImg, &st::mediaPauseInImg };
		QCOMPARE(&audio->voiceIcon(_host.media), icons[icon]);
		// No save button beside a voice note: the strip itself plays or fetches it.
		QVERIFY(!audio->saveButtonRect().isValid());
		QVERIFY(audio->contentArea().isValid());
	}

	// The text row's own selection is what "Copy Selected Text" copies, without the room kept
	// for the time; outside the selection the plain copy entry is relayed.
	void copySelection() {
		auto stored = message(Message::Text, QStringLiteral("alpha beta gamma"), true, QStringLiteral("u1002"));
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto text = qobject_cast<HistoryItemText*>(row.get());
		QVERIFY(text);
		paintOnce(text);
		// The end is exclusive: in "alpha beta gamma" the word "beta" takes positions 6 to 9, so 6
		// and 10 select it.
		text->setSelection(6, 10);
		QCOMPARE(text->selectedText(), QStringLiteral("beta"));
		ushort symbol = 0;
		bool after = false, upon = false;
		QPoint inside;
		// Walks along the first text line, three pixels below its top, until the point lies on
		// symbol 7, the "e" of "beta". Searching for the spot keeps the test independent of the
		// font's widths.
		for (auto x = text->textRect().left(); x < text->textRect().right(); ++x) {
			const QPoint at(x, text->textRect().top() + 3);
			if (text->textPositionAt(at, symbol, after, upon) && symbol == 7) {
				inside = at;
				break;
			}
		}
		// Stays null when no point matched, so a failed search is reported here and not as a wrong
		// menu later.
		QVERIFY(!inside.isNull());
		// The menu is held for the rest of the test because one of its actions is triggered below;
		// menuTexts() would have deleted it already.
		std::unique_ptr<PopupMenu> menu(text->contextMenuAt(inside));
		QVERIFY(menu);
		const auto index = menu->texts().indexOf(lang(lng_context_copy_selected));
		QVERIFY(index >= 0);
		QVERIFY(!menu->texts().contains(lang(lng_context_copy_text)));
		menu->actions().at(index)->trigger();
		QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta"));
		// An empty range removes the selection, and the same point now offers the plain copy entry
		// in place of the selected one.
		text->setSelection(0, 0);
		QVERIFY(menuTexts(text, inside).contains(lang(lng_context_copy_text)));
	}

	// The entries by direction, chat and role: remote destroy for an own message, attention only
	// for the group's owner or managers, no reply to oneself, and vote rows never offer either.
	void menus_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<bool>("outgoing");
		QTest::addColumn<QString>("with");
		QTest::addColumn<bool>("manager");
		// The whole list is compared, so the order of the entries counts as well as which ones are
		// there.
		QTest::addColumn<QStringList>("entries");
		const auto store = QString(lang(lng_context_store_to_cloud)), reply = QString(lang(lng_context_reply_msg));
		const auto copy = QString(lang(lng_context_copy_text)), forward = QString(lang(lng_context_forward_msg));
		const auto remove = QString(lang(lng_context_delete_msg)), destroy = QString(lang(lng_context_remote_destroy_msg));
		const auto mark = QString(lang(lng_context_remove_from_attention));
		QTest::newRow("incoming text, member") << int(Message::Text) << false << "u1001_1" << false
			<< QStringList{ store, reply, copy, forward, remove };
		QTest::newRow("incoming text, manager") << int(Message::Text) << false << "u1001_1" << true
			<< QStringList{ store, reply, copy, forward, remove, mark };
		// An own message has the remove-from-attention entry although the user is no manager here,
		// unlike the incoming one in the first data row.
		QTest::newRow("own text in the group") << int(Message::Text) << true << "u1001_1" << false
			<< QStringList{ store, copy, forward, remove, destroy, mark };
		QTest::newRow("own vote") << int(Message::GroupVote) << true << "u1001_1" << true
			<< QStringList{ store, remove };
		// A chat with oneself trades the cloud entry for the category one and has neither reply
		// nor remote destroy, although the message is an own one.
		QTest::newRow("own chat") << int(Message::Text) << true << "u1001" << false
			<< QStringList{ QString(lang(lng_context_move_to_category)), copy, forward, remove };
	}
	void menus() {
		QFETCH(int, type);
		QFETCH(bool, outgoing);
		QFETCH(QString, with);
		QFETCH(bool, manager);
		QFETCH(QStringList, entries);
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		// The owner is someone else, so the user's role depends on the managers map alone. Every
		// data row works on the same stored group, so all four settings are written each time, the
		// empty map included.
		group->setOwner(QStringLiteral("u1009"));
		group->setGroupManagers(manager ? QVariantMap{ { QStringLiteral("u1001"), 1 } } : QVariantMap());
		// Remote destroy is on for every data row, so where the entry is missing the cause is the
		// message and not the group.
		group->setRemoteDestroy(true);
		group->setForbiddenState(false);
		const auto body = (type == Message::GroupVote) ? QStringLiteral("{\"vote_id\":1}") : QStringLiteral("hello");
		auto stored = message(Message::ChatMessageType(type), body, outgoing, with);
		stored->setAttention(true);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		const auto base = qobject_cast<HistoryItemMessageBase*>(row.get());
		QVERIFY(base);
		paintOnce(base);
		// The copy entry belongs to the text, so a text row is asked two pixels inside its text
		// and other rows in the middle of the bubble.
		auto at = base->bubbleRect().center();
		if (const auto text = qobject_cast<HistoryItemText*>(base)) {
			at = text->textRect().topLeft() + QPoint(2, 2);
			int shape = 0;
			text->cursorAt(at, &shape);
		}
		QCOMPARE(menuTexts(base, at), entries);
		QVERIFY(menuTexts(base, QPoint(-5, -5)).isEmpty());
	}
	// Names kept laid out between paints follow a rename of the sender.
	void senderNameFollowsRenames() {
		auto stored = message(Message::Text, QStringLiteral("hello"), false);
		std::unique_ptr<HistoryItemBase> row(AttentionRows::createMessageRow(stored.get()));
		QVERIFY(row);
		// Lays out and paints the row afresh on each call. The image is filled first because a new
		// QImage holds arbitrary memory, which would make the comparisons below meaningless.
		const auto shot = [&] {
			const auto height = row->resize(600);
			QImage image(600, height, QImage::Format_ARGB32_Premultiplied);
			image.fill(Qt::transparent);
			QPainter p(&image);
			HistoryItemBase::PaintOption option;
			option.rect = image.rect();
			option.cursorPos = QPoint(-1, -1);
			row->paint(&p, option);
			return image;
		};
		const auto user = Xmpp::peerData()->user(QStringLiteral("u1002"));
		QVERIFY(user);
		const auto bob = shot();
		user->setNickname(QStringLiteral("Robert"));
		const auto robert = shot();
		// The old name is put back before the checks: a failing QVERIFY leaves the function at
		// once, and the later tests would otherwise meet the renamed user.
		user->setNickname(QStringLiteral("Bob"));
		QVERIFY(robert != bob);
		QVERIFY(shot() == bob);
	}

	// The view leaves a row alone when a repaint meets it only right of where its last paint drew
	// (the scroller's column, repainted at every scroll step): what a row tells must hold.
	void inkRight_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("body");
		QTest::addColumn<bool>("outgoing");
		QTest::addColumn<QString>("with");
		const auto group = QStringLiteral("u1001_1"), single = QStringLiteral("u1002");
		// 640 characters that can wrap at spaces, then 300 letters without a break, so both ways
		// of filling a line are covered.
		const auto longText = QStringLiteral("quarterly plans ").repeated(40) + QString(300, QLatin1Char('w'));
		const auto vote = QStringLiteral("{\"vote_id\":3,\"vote_subject\":\"%1\"}").arg(QString(200, QLatin1Char('v')));
		const auto share = QStringLiteral("{\"px_share_web_url\":\"https://example.org\",\"px_share_web_title\":\"%1\"}")
			.arg(QString(200, QLatin1Char('s')));
		const auto card = QStringLiteral("{\"name\":\"u1002\",\"nickname\":\"%1\",\"pexiid\":\"bob\"}")
			.arg(QString(200, QLatin1Char('n')));
		const auto article = QStringLiteral("[{\"article_id\":\"a1\",\"title\":\"%1\"}]").arg(QString(200, QLatin1Char('t')));
		for (const auto outgoing : { false, true }) {
			const auto side = outgoing ? "out" : "in";
			QTest::addRow("long text, group, %s", side) << int(Message::Text) << longText << outgoing << group;
			QTest::addRow("long text, single, %s", side) << int(Message::Text) << longText << outgoing << single;
			QTest::addRow("file, %s", side) << int(Message::File) << QString() << outgoing << group;
			QTest::addRow("voice note, %s", side) << int(Message::Audio) << QString() << outgoing << group;
			QTest::addRow("picture, %s", side) << int(Message::Image) << QString() << outgoing << group;
			QTest::addRow("card, %s", side) << int(Message::Card) << card << outgoing << group;
			QTest::addRow("vote, %s", side) << int(Message::GroupVote) << vote << outgoing << group;
			QTest::addRow("share, %s", side) << int(Message::Share) << share << outgoing << group;
			QTest::addRow("article, %s", side) << int(Message::ChannelArticle) << article << outgoing << single;
		}
		// The negative types are no message types; inkRight() takes them as a sign to build the
		// date and tip rows directly instead of through the factory.
		QTest::addRow("date") << -1 << QString() << false << QString();
		QTest::addRow("long tip") << -2 << longText << false << QString();
	}
	void inkRight() {
		QFETCH(int, type);
		QFETCH(QString, body);
		QFETCH(bool, outgoing);
		QFETCH(QString, with);
		std::unique_ptr<HistoryItemBase> row;
		if (type == -1) {
			row = std::make_unique<HistoryItemTime>(AttentionRows::dayStartTime(1767261600000ULL), nullptr);
		} else if (type == -2) {
			row = std::make_unique<HistoryItemTip>(body, QStringLiteral("tip"), 1767261600000ULL, nullptr);
		} else {
			auto stored = message(Message::ChatMessageType(type), body, outgoing, with);
			// Filled for every message type alike, together with the marks and the receipt below,
			// so whatever a row draws of them counts towards its ink.
			auto attachment = stored->attachment();
			attachment.aTitle = QString(200, QLatin1Char('f'));
			attachment.size = 4000;
			attachment.audioLength = 12;
			stored->setAttachment(attachment);
			stored->setReadState(Message::Read);
			stored->setSecurity(true);
			stored->setAttention(true);
			row.reset(AttentionRows::createMessageRow(stored.get()));
			if (const auto base = qobject_cast<HistoryItemMessageBase*>(row.get())) {
				base->setReceiptKind(9);
				base->setReceiptText(QStringLiteral("2 unread"));
			}
		}
		QVERIFY(row);
		_host.media.known = true;
		_host.media.downloadedPath = QStringLiteral("/tmp/here.pdf");
		for (const auto width : { 480, 600, 1400 }) {
			const auto height = row->resize(width);
			QImage image(width, qMax(height, 1), QImage::Format_ARGB32_Premultiplied);
			// The background must be fully transparent, because below any pixel with some alpha
			// counts as painted by the row.
			image.fill(Qt::transparent);
			{
				QPainter p(&image);
				HistoryItemBase::PaintOption option;
				option.rect = QRect(0, 0, width, height);
				option.cursorPos = QPoint(width / 2, height / 2); // hovered: links and names show
				row->paint(&p, option);
			}
			// At this width a row must report room to its right. Without this check a row that
			// always claims the full width would pass, since no column would be left to examine.
			if (width == 1400) {
				QVERIFY(row->inkRight() < width - 10);
			}
			for (auto y = 0; y != image.height(); ++y) {
				const auto line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
				// Examines the columns right of the reported ink. With a width of 480 and ink to
				// 470 these are 471 to 479, and with ink to 479 or more there are none. The sum is
				// done in 64 bits so that a very large inkRight() cannot overflow, and the bounds
				// keep x inside the scan line.
				for (auto x = int(qBound(qint64(0), qint64(row->inkRight()) + 1, qint64(width))); x < width; ++x) {
					QVERIFY2(!qAlpha(line[x]),
						qPrintable(QStringLiteral("painted at %1,%2 of %3, ink to %4").arg(x).arg(y).arg(width).arg(row->inkRight())));
				}
			}
		}
	}

	// A wheel step moves the pixels and paints only the rows in the strip it uncovers; a row left
	// as it was takes clicks where it now stands, and the screen shows what a full paint would.
	void scrolledRowsTakeClicks() {
		// A background with no two rows alike: moved pixels must match it too.
		QImage pattern(64, 64, QImage::Format_RGB32);
		for (auto y = 0; y != 64; ++y) {
			for (auto x = 0; x != 64; ++x) {
				// Green grows by 4 with each y and reaches 63 * 4 = 252, so no two lines of the
				// pattern are equal and every channel stays within a byte.
				pattern.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
			}
		}
		auto background = QPixmap::fromImage(pattern);
		cSetChatBackground(&background);
		// The chat background is a pointer to the local pixmap. The guard is declared after the
		// pixmap and so runs before it is destroyed, also when a check fails and returns early.
		const auto restore = qScopeGuard([] { cSetChatBackground(nullptr); });
		HistoryModel model;
		RecordingDelegate delegate;
		HistoryTreeView view;
		view.setModel(&model);
		view.setItemDelegate(&delegate);
		// The rows are laid out for the model's width, so later changes of the view's width are
		// passed on. The first width is set by hand below.
		connect(&view, &HistoryTreeView::widthChanged, &model, &HistoryModel::setWidth);
		view.resize(480, 400);
		model.setWidth(view.width());
		std::vector<std::unique_ptr<Message>> stored;
		for (auto i = 0; i != 30; ++i) {
			// Numbered ids give thirty rows with keys of their own, which the recorded paint list
			// needs to tell them apart.
			auto one = std::make_unique<Message>(QStringLiteral("s-%1").arg(i));
			one->setSaving(false);
			one->setType(Message::Text);
			one->setContent(QStringLiteral("line %1").arg(i));
			one->setWith(QStringLiteral("u1001_1"));
			one->setSrc(QStringLiteral("u1002"));
			one->setDir(Message::Recv);
			one->setState(Message::Success);
			one->setChatType(Message::GroupChat);
			one->setTimestamp(QString::number(1767261600000LL + i * 60000LL));
			model.addMessageItem(AttentionRows::createMessageRow(one.get()));
			stored.push_back(std::move(one));
		}
		view.expandAll();
		view.show();
		QVERIFY(QTest::qWaitForWindowExposed(&view));
		view.scrollToBottom();
		QCoreApplication::processEvents();
		const auto bar = view.verticalScrollBar();
		// Leaves enough room above for the step of 30 to be made in full.
		QVERIFY(bar->value() > 100);

		// Forgets the paints of showing and scrolling to the bottom, so the list holds only what
		// the next step causes.
		delegate.painted.clear();
		bar->setValue(bar->value() - 30);
		QCoreApplication::processEvents();
		QVERIFY(!delegate.painted.isEmpty());
		// The uncovered strip is 30 pixels high and may touch two rows at most; more means that
		// rows were repainted which only had to be moved.
		QVERIFY2(delegate.painted.size() <= 2, qPrintable(delegate.painted.join(',')));

		// A lower scroll value moves the content down and uncovers the strip at the top, so a row
		// at y 300 of 400 is well away from it and should not have been painted.
		const auto index = view.indexAt(QPoint(40, 300));
		const auto row = qobject_cast<HistoryItemMessageBase*>(static_cast<HistoryItemBase*>(index.internalPointer()));
		QVERIFY(row);
		QVERIFY(!delegate.painted.contains(row->key()));
		// A row's areas are in the coordinates of its last paint. The content has since moved down
		// by 30, so that much has to be added to the avatar's rectangle to find it on the screen
		// now.
		const auto shift = view.visualRect(index).top() - row->paintedTop();
		QCOMPARE(shift, 30);
		QVERIFY(row->avatarRect().isValid());
		QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row->avatarRect().translated(0, shift).center());
		QCOMPARE(_host.opened, QStringList{ QStringLiteral("profile u1002") });

		// Steps both ways leave on screen exactly what a full paint draws.
		for (const auto step : { -45, -45, 70, -20, 90 }) {
			// The events are handled after every step, so each one moves pixels left by the step
			// before and errors would add up. The last step aims past the bottom and is cut short
			// by the scroll bar's range.
			bar->setValue(bar->value() + step);
			QCoreApplication::processEvents();
		}
		// One picture is read from the screen, with all the moved pixels, and the other is painted
		// anew by grab(). Both are brought to one format so that only their content is compared.
		const auto shown = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
		const auto full = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
		QVERIFY(shown == full);
		// Model and delegate are locals too, so the view lets go of both before any of them is
		// destroyed.
		view.setModel(nullptr);
		view.setItemDelegate(nullptr);
	}

	// A hashtag clicked in a row reaches the link handler with that row's message as the message
	// under the mouse, through which the handler finds the chat of the topic.
	void hashtagClickNamesItsMessage() {
		// Stands in for the program's link handler and reads the host's mouse item at the moment
		// of the call, so an id set only after the search would not be seen.
		struct Links : GuiHost {
			const RecordingHost *rows = nullptr;
			QStringList searched;
			void searchHashtag(const QString &tag) override {
				searched.append(tag + QChar(' ') + rows->mouseItem);
			}
		} links;
		links.rows = &_host;
		setGuiHost(&links);
		// An id left over from elsewhere: if the click did not set the row's own, this text would
		// turn up in the result.
		_host.mouseItem = QStringLiteral("a message of the chat list");
		// "links" lives on the stack, so the global pointer to it has to be cleared on every way
		// out, early returns of failed checks included.
		const auto restore = qScopeGuard([] { setGuiHost(nullptr); });
		HistoryModel model;
		HistoryDelegate delegate;
		HistoryTreeView view;
		view.setModel(&model);
		view.setItemDelegate(&delegate);
		connect(&view, &HistoryTreeView::widthChanged, &model, &HistoryModel::setWidth);
		view.resize(480, 300);
		model.setWidth(view.width());
		auto stored = message(Message::Text, QStringLiteral("#plan for Friday"), false);
		const auto row = qobject_cast<HistoryItemText*>(AttentionRows::createMessageRow(stored.get()));
		QVERIFY(row);
		model.addMessageItem(row);
		view.expandAll();
		view.show();
		QVERIFY(QTest::qWaitForWindowExposed(&view));
		QCoreApplication::processEvents();
		QModelIndex index;
		// Goes down the viewport until a point belongs to the text row, as other rows may stand
		// above it. The index's internal pointer is compared with the row to tell.
		for (auto y = 0; y < view.viewport()->height() && !index.isValid(); ++y) {
			const auto at = view.indexAt(QPoint(40, y));
			if (at.internalPointer() == row) {
				index = at;
			}
		}
		QVERIFY(index.isValid());
		QVERIFY(row->textRect().isValid());
		// As in scrolledRowsTakeClicks(), the text rectangle dates from the last paint and is
		// shifted to where the row stands now.
		const auto shift = view.visualRect(index).top() - row->paintedTop();
		const auto tag = row->textRect().topLeft() + QPoint(4, row->textRect().height() / 2) + QPoint(0, shift);
		// Sends the event straight to the viewport, without the real mouse. The buttons argument
		// is what is held down after the event, hence none for the move and the release.
		const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
			QMouseEvent event(type, tag, view.viewport()->mapToGlobal(tag), Qt::LeftButton, buttons, Qt::NoModifier);
			QApplication::sendEvent(view.viewport(), &event);
		};
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(&view, &enter);
		send(QEvent::MouseMove, Qt::NoButton);
		send(QEvent::MouseButtonPress, Qt::LeftButton);
		send(QEvent::MouseButtonRelease, Qt::NoButton);
		// The tag keeps its "#", and after the space comes the id of the message the row was made
		// from, not the leftover text set above.
		QCOMPARE(links.searched, QStringList{ QStringLiteral("#plan ") + stored->uniqueId() });
		view.setModel(nullptr);
		view.setItemDelegate(nullptr);
	}
};

QTEST_MAIN(AttentionRowsTest)
#include "tst_attentionrows.moc"
