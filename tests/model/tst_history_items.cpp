// Message rows built from stored messages: layout, painting offscreen, hit tests at the places
// that were painted, the texts they give the chat list, and the date and count texts.
#include "historyfixture.h"
#include "loaderlock.h"
#include "testsupport.h"
#include "zoneoverride.h"

#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "gui/text/text_commands.h"
#include "style/style.h"
#include "records/xmppattachment.h"
#include "model/history/history_item.h"
#include "model/history/history_service.h"
#include "records/xmppusersettings.h"

#include <limits>
#include "records/xmppmessagestore.h"

#include <dlfcn.h>

#include <atomic>

#include "records/xmpppeers.h"

#include <limits>

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

using namespace Xmpp;

namespace {

constexpr int kWidth = 640;

struct Made {
	HistoryItem *item = nullptr;
	QImage picture;
};

QImage paint(const HistoryItem *item, uint32 selection = 0) {
	QImage result(kWidth, qMax(item->height(), 1), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::white);
	Painter p(&result);
	item->draw(p, selection);
	return result;
}

QString linkType(const HistoryItem *item, QPoint point, int32 *state = nullptr) {
	TextLinkPtr link;
	int32 cursor = 0;
	item->linkStateAt(link, cursor, point.x(), point.y());
	if (state) {
		*state = cursor;
	}
	return link ? QString(link->type()) : QString();
}

// The points of the row's rectangle whose hit test gives the state.
QRect stateArea(const HistoryItem *item, int32 wanted) {
	QRect result;
	for (auto y = 0; y < item->height(); ++y) {
		for (auto x = 0; x < kWidth; ++x) {
			int32 state = 0;
			linkType(item, QPoint(x, y), &state);
			if (state == wanted) {
				result |= QRect(x, y, 1, 1);
			}
		}
	}
	return result;
}

// A row that animates while asked to.
class AnimatedRow : public HistoryItem {
public:
	explicit AnimatedRow(History *history)
	: HistoryItem(history, nullptr, QString(), QDateTime::currentDateTime(), QString()) {
	}
	void computeLayout() override {}
	int32 resize(int32 width) override { return 0; }
	void draw(Painter &p, uint32 selection) const override {}
	HistoryItemKind type() const override { return HistoryItemMessage; }
	void paintChatListPreview(Painter &p, const QRect &r, bool active, const HistoryItem *&cachedFor,
		Text &cache) const override {}
	QString notificationText() const override { return QString(); }
	bool needsAnimation() const override { return animating; }

	bool animating = true;
};

} // namespace

class HistoryItemsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		startHistoryMedia();
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
	}

	// First: the window's thread's first rows register no thread-exit destructor (the chat list's
	// first rows waited for the loader's lock there while the sign-in loaded the sound libraries).
	void firstRowsTakeNoLoaderLock() {
		const auto before = LoaderLock::threadExitRegistrations.load();
		const auto item = make("u2", { "f1", HistoryFixture::timeOf(1), 1, false, "u2", "hello" });
		QVERIFY(item->timeWidth() > 0);
		QCOMPARE(LoaderLock::threadExitRegistrations.load() - before, 0);
	}

	// A text row: its natural width fits the text and the date block, narrower widths wrap it,
	// and a width under the minimum leaves the height alone.
	void textLayout() {
		const auto item = make("u2", { "t1", HistoryFixture::timeOf(1), 1, false, "u2", "hello world" });
		QVERIFY(item->naturalWidth() > st::msgPadding.left() + st::msgPadding.right());
		const auto wide = item->height();
		QCOMPARE(wide, item->minHeight() + st::msgPadding.top() + st::msgPadding.bottom()
			+ st::msgMargin.top() + st::msgMargin.bottom());
		QCOMPARE(item->resize(189), wide);
		const auto long_ = make("u2", { "t2", HistoryFixture::timeOf(2), 2, false, "u2", QStringLiteral("lorem ipsum ").repeated(40) });
		const auto atWide = long_->resize(kWidth);
		const auto at260 = long_->resize(260);
		const auto at190 = long_->resize(190);
		QVERIFY(at260 > atWide);
		QVERIFY(at190 >= at260);
		QCOMPARE(long_->resize(100), at190);
	}

	// A text of 15 MB from a peer makes its row from what the row can show: the same row as the
	// text's first 100 KB make, as fast (the whole was prepared: seconds on the window's thread).
	void longTextRow() {
		const auto unit = QStringLiteral("lorem example.com ipsum a@b.org ");
		const auto whole = add("u2",
			{ "l1", HistoryFixture::timeOf(1), 1, false, "u2", unit.repeated(15000000 / unit.size()) });
		const auto start = add("u2",
			{ "l2", HistoryFixture::timeOf(2), 2, false, "u2", unit.repeated(100000 / unit.size()) });
		const auto history = App::historyForPeer(QStringLiteral("u2"));
		history->layoutForWidth(kWidth);
		QElapsedTimer timer;
		timer.start();
		const auto row = history->addNewMessage(whole, NewMessageLast);
		const auto elapsed = timer.elapsed();
		const auto same = history->addNewMessage(start, NewMessageLast);
		QCOMPARE(row->toHistoryMessage()->sourceText(), same->toHistoryMessage()->sourceText());
		QCOMPARE(row->height(), same->height());
		// A native bound, grown under the emulator.
		QVERIFY2(elapsed < TestSupport::scaledMs(1500), qPrintable(QString::number(elapsed)));
	}

	// A chat nobody opened keeps its rows' texts unmade: its chat-list preview, its text for
	// copying and its entities are read without laying the row out. Shown, the row lays its text
	// out; let go, the text goes again and the sizes stay; shown again, it paints as before.
	void textLaidOutWhenShown() {
		const auto message = ::add("u2", { "w1", HistoryFixture::timeOf(1), 1, false, "u2", "see example.com now" });
		const auto history = App::historyForPeer(QStringLiteral("u2"));
		const auto row = history->addNewMessage(message, NewMessageLast)->toHistoryMessage();
		QVERIFY(row);
		QVERIFY(!row->textLaidOut());
		QVERIFY(!history->blocks.isEmpty() && !history->blocks.front()->items.isEmpty());
		const auto date = dynamic_cast<HistoryServiceMsg*>(history->blocks.front()->items.front());
		QVERIFY(date && date->type() == HistoryItemDate);
		QVERIFY(!date->textLaidOut());
		const HistoryItem *cachedFor = nullptr;
		Text cache;
		{
			QImage picture(300, 20, QImage::Format_ARGB32_Premultiplied);
			Painter p(&picture);
			row->paintChatListPreview(p, QRect(0, 0, 300, 20), false, cachedFor, cache);
		}
		QCOMPARE(cache.sourceText(0, 0xFFFF, LinkExpandNone), QStringLiteral("see example.com now"));
		QCOMPARE(row->sourceText(), QStringLiteral("see example.com now"));
		QCOMPARE(row->sourceEntities().size(), 1);
		QCOMPARE(row->notificationText(), QStringLiteral("see example.com now"));
		QVERIFY(!row->textLaidOut());
		QVERIFY(!date->textLaidOut());

		history->layoutForWidth(kWidth);
		QVERIFY(row->textLaidOut());
		QVERIFY(date->textLaidOut());
		const auto dateHeight = date->height();
		const auto height = row->height();
		QVERIFY(height > 0);
		const auto shown = paintHistory(history, kWidth);

		history->dropLaidOutTexts();
		QVERIFY(!row->textLaidOut());
		QVERIFY(!date->textLaidOut());
		QCOMPARE(row->height(), height);
		QCOMPARE(date->inDialogsText(), date->serviceText().originalText());
		QVERIFY(date->textLaidOut());
		QCOMPARE(row->sourceText(), QStringLiteral("see example.com now"));
		QVERIFY(!row->textLaidOut());
		QCOMPARE(paintHistory(history, kWidth), shown);
		QVERIFY(row->textLaidOut());
		history->dropLaidOutTexts();
		QCOMPARE(history->layoutForWidth(kWidth), history->height());
		QCOMPARE(row->height(), height);
		QCOMPARE(date->height(), dateHeight);
		QCOMPARE(paintHistory(history, kWidth), shown);
	}

	// A row's links and code cover the characters they were found in, also where the text as
	// received has spaces before it, code fences or typed emoji shortcuts.
	void entitiesCoverTheirText_data() {
		QTest::addColumn<QString>("content");
		QTest::addColumn<QString>("expected");
		QTest::newRow("spaces before") << "   see example.com now" << "url(example.com)";
		QTest::newRow("code before a link") << "`code` and example.com" << "code(code) url(example.com)";
		QTest::newRow("shortcut before a link") << ":like: see example.com now" << "url(example.com)";
	}
	void entitiesCoverTheirText() {
		QFETCH(QString, content);
		QFETCH(QString, expected);
		const auto row = make("u2", { "e1", HistoryFixture::timeOf(1), 1, false, "u2", content })->toHistoryMessage();
		const auto text = row->sourceText();
		QStringList covered;
		for (const auto &entity : row->sourceEntities()) {
			const auto kind = (entity.type == EntityCode) ? QStringLiteral("code") : QStringLiteral("url");
			covered.push_back(kind + '(' + text.mid(entity.offset, entity.length) + ')');
		}
		QCOMPARE(covered.join(' '), expected);
	}

	// Outgoing bubbles hug the right edge, incoming ones the left; a group message leaves room
	// for the avatar; a fully selected row shows the selected bubble colour.
	void bubblePlaces() {
		const auto out = make("u2", { "o1", HistoryFixture::timeOf(1), 1, false, "u1", "mine" });
		const auto in = make("u2", { "i1", HistoryFixture::timeOf(2), 2, false, "u2", "theirs" });
		const auto group = make("u1_1", { "g1", HistoryFixture::timeOf(3), 3, false, "u2", "team talk" });
		const auto mid = [](const HistoryItem *item) { return item->height() / 2; };
		QVERIFY(out->containsPoint(kWidth - st::msgMargin.left() - 2, mid(out)));
		QVERIFY(!out->containsPoint(kWidth - st::msgMargin.left() + 2, mid(out)));
		QVERIFY(in->containsPoint(st::msgMargin.left() + 2, mid(in)));
		QVERIFY(!in->containsPoint(st::msgMargin.left() - 2, mid(in)));
		QVERIFY(!group->containsPoint(st::msgMargin.left() + 2, mid(group)));
		QVERIFY(group->containsPoint(st::msgMargin.left() + st::msgPhotoSkip + 2, mid(group)));

		const auto plain = paint(out);
		const auto selected = paint(out, FullItemSelection);
		const QPoint inside(kWidth - st::msgMargin.left() - 4, st::msgMargin.top() + 3);
		QCOMPARE(QColor(plain.pixel(inside)), st::msgOutBg->pen.color());
		QCOMPARE(QColor(selected.pixel(inside)), st::msgOutSelectBg->pen.color());
		const auto incoming = paint(in);
		QCOMPARE(QColor(incoming.pixel(st::msgMargin.left() + 4, st::msgMargin.top() + 3)), st::msgInBg->pen.color());
	}

	// What lies under the mouse is what was painted there: the sender's avatar and name, the
	// resend mark of a failed message, the receipt label of a group message, the text and the
	// time; nothing outside the bubble.
	void hitTestsWherePainted() {
		const auto group = make("u1_1", { "g1", HistoryFixture::timeOf(1), 1, false, "u2", "look at this" });
		const auto picture = paint(group);
		const auto avatar = QPoint(st::msgMargin.left() + st::msgPhotoSize / 2, st::msgMargin.bottom() + st::msgPhotoSize / 2);
		QCOMPARE(linkType(group, avatar), QStringLiteral("PeerLink"));
		QVERIFY(picture.pixel(avatar) != qRgb(255, 255, 255));
		const auto bubbleLeft = st::msgMargin.left() + st::msgPhotoSkip;
		const auto name = QPoint(bubbleLeft + st::msgPadding.left() + 2,
			st::msgMargin.top() + st::msgPadding.top() + st::msgNameFont->height / 2);
		QCOMPARE(linkType(group, name), QStringLiteral("PeerLink"));
		QCOMPARE(linkType(group, QPoint(kWidth - 5, group->height() / 2)), QString());

		int32 state = 0;
		const auto text = stateArea(group, HistoryInTextCursorState);
		const auto time = stateArea(group, HistoryInDateCursorState);
		QVERIFY(!text.isEmpty());
		QVERIFY(!time.isEmpty());
		QVERIFY(time.top() > text.top());
		QVERIFY(paintedOver(picture, text, st::msgInBg->pen.color().rgb()));
		QVERIFY(paintedOver(picture, time, st::msgInBg->pen.color().rgb()));
		linkType(group, time.center(), &state);
		QCOMPARE(state, int32(HistoryInDateCursorState));

		auto failedMessage = stored("u2", { "f1", HistoryFixture::timeOf(2), 2, false, "u1", "lost" });
		failedMessage->setState(Message::Error);
		const auto failed = make("u2", failedMessage);
		const auto failedPicture = paint(failed);
		const auto mark = failed->toHistoryMessage()->failedIconRect();
		QVERIFY(mark.isValid());
		QCOMPARE(linkType(failed, mark.center()), QStringLiteral("FailedMsgResendLink"));
		QVERIFY(paintedOver(failedPicture, mark, qRgb(255, 255, 255)));
		QCOMPARE(linkType(failed, mark.topLeft() - QPoint(3, 0)), QString());

		auto readMessage = stored("u1_1", { "s1", HistoryFixture::timeOf(3), 3, false, "u1", "did you read" });
		readMessage->setReadState(Message::groupSomeoneRead);
		const auto read = make("u1_1", readMessage);
		const auto beforePaint = QPoint(kWidth - read->naturalWidth() - st::msgMargin.left() - 20, read->height() / 2);
		QCOMPARE(linkType(read, beforePaint), QString()); // nothing painted yet
		const auto readPicture = paint(read);
		auto label = QRect();
		for (auto x = 0; x < kWidth && label.isNull(); ++x) {
			if (linkType(read, QPoint(x, read->height() / 2)) == QLatin1String("GroupReadStateLink")) {
				label = QRect(x, read->height() / 2, 1, 1);
			}
		}
		QVERIFY(!label.isNull());
		QVERIFY(label.x() < kWidth - read->naturalWidth() - st::msgMargin.left());
		QVERIFY(paintedOver(readPicture, label.adjusted(0, -2, 30, 2), qRgb(255, 255, 255)));
	}

	// The check marks and the receipt label left of an outgoing bubble show only while the user's
	// setting asks for them; without it the group read state cannot be clicked either, and the
	// bubble looks as in the chat with oneself, which never shows them.
	void receiptsFollowTheSetting_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("readState");
		QTest::addColumn<bool>("shown");
		QTest::addColumn<bool>("icon");
		QTest::newRow("received") << "u2" << int(Message::peerReceived) << true << true;
		QTest::newRow("read") << "u2" << int(Message::peerRead) << true << true;
		QTest::newRow("sent, no mark") << "u2" << int(Message::Sent) << true << false;
		QTest::newRow("read, setting off") << "u2" << int(Message::peerRead) << false << false;
		QTest::newRow("group someone read") << "u1_1" << int(Message::groupSomeoneRead) << true << true;
		QTest::newRow("group someone read, setting off") << "u1_1" << int(Message::groupSomeoneRead) << false << false;
		QTest::newRow("group all read, setting off") << "u1_1" << int(Message::groupAllRead) << false << false;
	}
	void receiptsFollowTheSetting() {
		QFETCH(QString, peer);
		QFETCH(int, readState);
		QFETCH(bool, shown);
		QFETCH(bool, icon);
		const auto settings = Xmpp::userSettings(Xmpp::selfJid(), false);
		const auto kept = settings->showReceiptsLabel;
		const auto restore = qScopeGuard([&] { settings->showReceiptsLabel = kept; });
		const auto text = QStringLiteral("did it arrive");
		auto message = stored(peer, { "rc1", HistoryFixture::timeOf(1), 1, false, "u1", text });
		message->setReadState(Message::ReadStatus(readState));
		const auto item = make(peer, message);
		const auto own = make("u1", { "rc2", HistoryFixture::timeOf(1), 1, false, "u1", text });
		QCOMPARE(item->naturalWidth(), own->naturalWidth());
		// Painted once with the marks, then switched: what the last paint left is not hit.
		settings->showReceiptsLabel = true;
		paint(item);
		settings->showReceiptsLabel = shown;
		const auto picture = paint(item);
		const auto ownPicture = paint(own);
		const auto bubbleLeft = kWidth - st::msgMargin.left() - item->naturalWidth();
		const QRect outside(0, 0, bubbleLeft - 1, item->height());
		QCOMPARE(paintedOver(picture, outside, qRgb(255, 255, 255)), shown);
		QVERIFY(!paintedOver(ownPicture, outside, qRgb(255, 255, 255)));
		const QRect bubble(bubbleLeft, 0, item->naturalWidth(), item->height());
		QCOMPARE(picture.copy(bubble) != ownPicture.copy(bubble), icon);
		const auto group = (peer == QLatin1String("u1_1"));
		auto readStateHit = false;
		for (auto y = 0; y < item->height() && !readStateHit; ++y) {
			for (auto x = 0; x < kWidth && !readStateHit; ++x) {
				readStateHit = (linkType(item, QPoint(x, y)) == QLatin1String("GroupReadStateLink"));
			}
		}
		QCOMPARE(readStateHit, group && shown && readState == Message::groupSomeoneRead);
	}

	// A row is read when it is older than the chat's read-up-to time, in full 64 bits, or when
	// its message is no longer unread; service rows count their message only, and rows without
	// one stay unread.
	void unreadRows() {
		const auto history = App::historyForPeer("u2");
		const auto before = make("u2", { "ur1", HistoryFixture::timeOf(1), 1, true, "u2", "older" });
		const auto at = make("u2", { "ur2", HistoryFixture::timeOf(2), 2, true, "u2", "at the mark" });
		const auto readOne = make("u2", { "ur3", HistoryFixture::timeOf(3), 3, false, "u2", "read" });
		const auto tips = history->addNewMessage(Xmpp::messageData()->createTipsMessage("ur4", "u2", Tips::Info,
			"", "", "", "", false, QString::number(HistoryFixture::timeOf(0)), "", "a notice"), NewMessageLast);
		Xmpp::messageData()->message("ur4")->setReadState(Message::Unread);
		const auto separator = std::unique_ptr<HistoryItem>(createDateSeparator(history, nullptr,
			QDateTime::fromMSecsSinceEpoch(qint64(HistoryFixture::timeOf(0)))));
		QVERIFY(tips && separator);
		QCOMPARE(tips->type(), HistoryItemTips);
		QVERIFY(before->isUnread() && at->isUnread() && !readOne->isUnread());
		// Above 32 bits: a read-up-to time cut to them would read every row.
		QVERIFY(HistoryFixture::timeOf(2) > std::numeric_limits<quint32>::max());
		history->markReadUntil(qint64(HistoryFixture::timeOf(2)));
		QVERIFY(!before->isUnread());
		QVERIFY(at->isUnread());
		QVERIFY(tips->isUnread());
		QVERIFY(separator->isUnread());
		Xmpp::messageData()->message("ur2")->setReadState(Message::Read);
		QVERIFY(!at->isUnread());
	}

	// A tips notice of a message the store does not hold (yet) keeps that message's id: the
	// message added again finds its row instead of a second one under an id of its own.
	void notStoredTipsKeepTheirId() {
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(kWidth);
		// No content: the store cannot read it back.
		const auto message = std::make_unique<Message>(QStringLiteral("nt1"));
		message->setWith("u2");
		message->setSrc("u2");
		message->setTimestamp(QString::number(HistoryFixture::timeOf(1)));
		message->setType(Message::Tips);
		message->setDir(Message::Recv);
		QVERIFY(!Xmpp::messageData()->message("nt1"));
		const auto row = history->addNewMessage(message.get(), NewMessageLast);
		QVERIFY(row);
		QCOMPARE(row->id(), QStringLiteral("nt1"));
		QCOMPARE(App::itemById("u2", "nt1"), row);
		QCOMPARE(history->addNewMessage(message.get(), NewMessageLast), row);
		QCOMPARE(loadedIds(history), QStringList{ "nt1" });
		history->clear(false);
	}

	// A row's animation time counts from its first frame. Each tick repaints the rows that still
	// animate and lets the others go; a deleted row goes at once, and the ticks stop with the last.
	void rowAnimations() {
		auto &animations = itemAnimations();
		const auto history = App::historyForPeer("u2");
		auto first = std::make_unique<AnimatedRow>(history);
		auto second = std::make_unique<AnimatedRow>(history);
		QCOMPARE(animations.animate(first.get(), 1000), int64(0));
		QCOMPARE(animations.animate(first.get(), 1250), int64(250));
		QCOMPARE(animations.animate(second.get(), 1300), int64(0));
		QCOMPARE(animations.animate(first.get(), 1400), int64(400));
		second->animating = false;
		const auto repaints = _fixture->host.repaints;
		QVERIFY(animations.animStep(0));
		QCOMPARE(_fixture->host.repaints, repaints + 1);
		QVERIFY(animations.contains(first.get()));
		QVERIFY(!animations.contains(second.get()));
		QVERIFY(animations.animStep(0));
		QCOMPARE(_fixture->host.repaints, repaints + 2);
		first.reset();
		QVERIFY(!animations.animStep(0));
		QCOMPARE(_fixture->host.repaints, repaints + 2);
		// Started again from nothing, a row counts from its new first frame.
		QCOMPARE(animations.animate(second.get(), 5000), int64(0));
		second.reset();
		QVERIFY(!animations.animStep(0));
	}

	// A reply to a picture (or another message without text) words the quote as the reply bar
	// words the quoted message: the sender's own reads "You sent ...", the others' "sent you ...",
	// in a group after the sender's name; on both sides of the chat.
	void replyToMediaNamesItsSender_data() {
		QTest::addColumn<QString>("chat");
		QTest::addColumn<QString>("quotedSender");
		QTest::addColumn<int>("kind");
		QTest::addColumn<QString>("words");
		QTest::addColumn<bool>("named");
		const auto sent = QString(lang(lng_in_dlg_photo_sent));
		const auto received = QString(lang(lng_in_dlg_photo_recv));
		QTest::newRow("own picture") << "u2" << "u1" << int(Message::Image) << sent << false;
		QTest::newRow("the peer's picture") << "u2" << "u2" << int(Message::Image) << received << false;
		QTest::newRow("own file") << "u2" << "u1" << int(Message::File) << QString(lang(lng_in_dlg_file_sent)) << false;
		QTest::newRow("a member's picture") << "u1_1" << "u3" << int(Message::Image) << received << true;
		QTest::newRow("own picture in a group") << "u1_1" << "u1" << int(Message::Image) << sent << false;
	}
	void replyToMediaNamesItsSender() {
		QFETCH(QString, chat);
		QFETCH(QString, quotedSender);
		QFETCH(int, kind);
		QFETCH(QString, words);
		QFETCH(bool, named);
		const auto expected = (named ? Xmpp::peerData()->peer(quotedSender)->displayName() : QString()) + words;
		auto quoted = stored(chat, { "pq1", HistoryFixture::timeOf(1), 1, false, quotedSender, QString(), false,
			Message::ChatMessageType(kind) });
		Xmpp::messageData()->addMessage(chat, quoted);
		QCOMPARE(replyPreviewText("pq1"), expected);
		// The reply itself, from either end of the chat.
		for (const auto replier : { QStringLiteral("u1"), (chat == "u2") ? QStringLiteral("u2") : QStringLiteral("u3") }) {
			const auto id = QStringLiteral("pr-") + replier;
			auto message = stored(chat, { id, HistoryFixture::timeOf(2), 2, false, replier, "nice" });
			Attachment attachment;
			attachment.rMsgSrc = quotedSender + QStringLiteral("@example.org");
			attachment.rMsgType = kind;
			attachment.rMsgUid = QStringLiteral("pq1");
			message->setAttachment(attachment);
			message->setReplyInfo(true);
			const auto reply = make(chat, message);
			QCOMPARE(reply->toHistoryMessage()->quotedText(), expected);
		}
	}

	// A reply shows the quoted sender and text above its own; the text keeps its place for hit
	// tests; quoted texts from the peer never become links through inline commands.
	void replyHeader() {
		auto message = stored("u2", { "re1", HistoryFixture::timeOf(1), 1, false, "u2", "answer here" });
		Attachment attachment;
		attachment.rMsgSrc = QStringLiteral("u3@example.org");
		attachment.rMsgType = Message::Text;
		attachment.rMsgContent = inlineUrlLink(QStringLiteral("http://elsewhere.example"), QStringLiteral("quoted"));
		message->setAttachment(attachment);
		message->setReplyInfo(true);
		const auto reply = make("u2", message);
		QVERIFY(reply->replyHeaderHeight() > 0);
		QVERIFY(!reply->toHistoryMessage()->quotedText().isEmpty());
		const auto plain = make("u2", { "re0", HistoryFixture::timeOf(0), 0, false, "u2", "answer here" });
		QCOMPARE(reply->height(), plain->height() + reply->replyHeaderHeight() + st::msgPadding.top());
		const auto picture = paint(reply);
		const auto text = stateArea(reply, HistoryInTextCursorState);
		QVERIFY(text.top() >= st::msgMargin.top() + reply->replyHeaderHeight());
		QVERIFY(paintedOver(picture, QRect(st::msgMargin.left() * 2, st::msgMargin.top() + st::msgPadding.top(),
			40, reply->replyHeaderHeight()), st::msgInBg->pen.color().rgb()));
		for (auto y = 0; y < reply->height(); y += 2) {
			for (auto x = 0; x < kWidth; x += 2) {
				QCOMPARE(linkType(reply, QPoint(x, y)).contains(QLatin1String("TextLink")), false);
			}
		}
	}

	// A click on the quote of a reply asks the history host to open the chat at the quoted
	// message, with the way back to the reply; other buttons and a quote without its message id
	// ask nothing.
	void quoteClickReachesHost() {
		const auto quoteOf = [&](const QString &id, const QString &quotedId) {
			auto message = stored("u2", { id, HistoryFixture::timeOf(1), 1, false, "u2", "see above" });
			Attachment attachment;
			attachment.rMsgSrc = QStringLiteral("u1@example.org");
			attachment.rMsgType = Message::Text;
			attachment.rMsgContent = QStringLiteral("the plan");
			attachment.rMsgUid = quotedId;
			message->setAttachment(attachment);
			message->setReplyInfo(true);
			const auto reply = make("u2", message);
			TextLinkPtr result;
			for (auto y = 0; y < reply->height() && !result; ++y) {
				for (auto x = 0; x < kWidth && !result; ++x) {
					TextLinkPtr link;
					int32 state = 0;
					reply->linkStateAt(link, state, x, y);
					if (link && link->type() == QLatin1String("MessageLink")) {
						result = link;
					}
				}
			}
			return result;
		};
		const auto link = quoteOf(QStringLiteral("re2"), QStringLiteral("q1"));
		QVERIFY(link);
		link->onClick(Qt::RightButton);
		QVERIFY(_fixture->host.quotesShown.isEmpty());
		link->onClick(Qt::LeftButton);
		QCOMPARE(_fixture->host.quotesShown, (QVector<QStringList>{ { "u2", "re2", "q1" } }));
		QVERIFY(!quoteOf(QStringLiteral("re3"), QString()));
	}

	// A self-destroying message shows its placeholder whatever it carries.
	void burnPlaceholder() {
		auto message = stored("u2", { "b1", HistoryFixture::timeOf(1), 1, false, "u2", "secret" });
		message->setBurnType(Message::BurnShould);
		message->setType(Message::Image);
		const auto burn = make("u2", message);
		QVERIFY(!burn->media());
		QVERIFY(burn->sourceText().isEmpty());
		QCOMPARE(burn->inDialogsText(), lang(lng_in_dlg_burn_recv));
		QCOMPARE(burn->selectedText(FullItemSelection), lang(lng_in_dlg_burn_recv));
		const auto picture = paint(burn);
		QVERIFY(paintedOver(picture, QRect(st::msgMargin.left() + st::msgPadding.left(),
			st::msgMargin.top() + st::msgPadding.top(), 20, 20), st::msgInBg->pen.color().rgb()));
	}

	// Service rows: a tips notice whose text carries an inline link command shows it as plain
	// text; the date separator and the unread bar lay out across the width.
	void serviceRows() {
		const auto history = App::historyForPeer("u1_1");
		history->layoutForWidth(kWidth);
		const auto command = inlineUrlLink(QStringLiteral("http://elsewhere.example"), QStringLiteral("tap here"));
		const auto tips = Xmpp::messageData()->createTipsMessage("tip1", "u1_1", Tips::Info, "", "", "", "", false,
			QString::number(HistoryFixture::timeOf(5)), "", command + QString(300, 'x'));
		QVERIFY(tips);
		const auto item = history->addNewMessage(tips, NewMessageLast);
		QVERIFY(item);
		QCOMPARE(item->type(), HistoryItemTips);
		const auto service = static_cast<HistoryServiceMsg*>(item);
		// The command is gone: a link may only be an address shown as such.
		const auto &shown = service->serviceText();
		QVERIFY(!shown.originalText().contains(QChar(InlineCommandChar)));
		for (const auto &link : shown.links()) {
			QVERIFY(!link || shown.originalText().contains(link->text()));
		}
		QCOMPARE(item->notificationText().size(), 257);
		QVERIFY(item->notificationText().endsWith(".."));
		QVERIFY(item->containsPoint(kWidth / 2, item->height() / 2));
		QVERIFY(!item->containsPoint(2, item->height() / 2));
		QVERIFY(paintedOver(paint(item), QRect(kWidth / 2 - 20, 10, 40, item->height() - 20), qRgb(255, 255, 255)));
		QCOMPARE(history->blocks.front()->items.front()->type(), HistoryItemDate);

		HistoryUnreadBar frozen(history, nullptr, 0, QDateTime::currentDateTime());
		frozen.setCount(7);
		QVERIFY(frozen.text().isEmpty());
		HistoryUnreadBar counting(history, nullptr, 3, QDateTime::currentDateTime());
		counting.setCount(0);
		QCOMPARE(counting.text(), QStringLiteral("3 unread messages"));
		QCOMPARE(counting.resize(kWidth), int32(st::unreadBarHeight));
	}

	// The one-line chat-list preview: the sender in front in groups and for own messages.
	void chatListPreview_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("src");
		QTest::addColumn<QString>("nickname");
		QTest::addColumn<QString>("expected");
		QTest::newRow("incoming one-to-one") << "u2" << "u2" << "" << "hi there";
		QTest::newRow("outgoing") << "u2" << "u1" << "" << "You: hi there";
		QTest::newRow("group member") << "u1_1" << "u3" << "" << "u3-nick: hi there";
		// An override left open in the sender's name would turn the message after it around.
		QTest::newRow("name with an override") << "u1_1" << "u3" << QStringLiteral("Dave\u202Egpj.exe")
			<< "Davegpj.exe: hi there";
		QTest::newRow("name with embeddings and isolates") << "u1_1" << "u3"
			<< QStringLiteral("\u202BA\u202AB\u202DC\u2067D\u2066E\u2068F\u2069\u202C") << "ABCDEF: hi there";
	}
	void chatListPreview() {
		QFETCH(QString, peer);
		QFETCH(QString, src);
		QFETCH(QString, nickname);
		QFETCH(QString, expected);
		if (!nickname.isEmpty()) {
			Xmpp::peerData()->user(src)->setNickname(nickname);
		}
		const auto item = make(peer, { "p1", HistoryFixture::timeOf(1), 1, false, src, "hi there" });
		const HistoryItem *cachedFor = nullptr;
		Text cache;
		QImage picture(300, 20, QImage::Format_ARGB32_Premultiplied);
		Painter p(&picture);
		item->paintChatListPreview(p, QRect(0, 0, 300, 20), false, cachedFor, cache);
		QCOMPARE(cachedFor, item);
		QCOMPARE(cache.sourceText(0, 0xFFFF, LinkExpandNone), expected);
	}

	void viewCounts_data() {
		QTest::addColumn<int>("count");
		QTest::addColumn<QString>("label");
		QTest::newRow("none") << 0 << "1";
		QTest::newRow("9999") << 9999 << "9999";
		QTest::newRow("10000") << 10000 << "10K";
		QTest::newRow("12345") << 12345 << "12.3K";
		QTest::newRow("999999") << 999999 << "999.9K";
		QTest::newRow("1000000") << 1000000 << "1M";
		QTest::newRow("1250000") << 1250000 << "1.2M";
	}
	void viewCounts() {
		QFETCH(int, count);
		QFETCH(QString, label);
		QCOMPARE(formatViewCount(count), label);
	}

	// A known count never goes down; -1 takes the label away.
	void viewCountUpdates() {
		const auto item = make("u2", { "v1", HistoryFixture::timeOf(1), 1, false, "u2", "seen" });
		item->setViewCount(7);
		item->setViewCount(5);
		QCOMPARE(item->viewsText(), QStringLiteral("7"));
		item->setViewCount(-1);
		QVERIFY(item->viewsText().isEmpty());
		item->setViewCount(3);
		QCOMPARE(item->viewsText(), QStringLiteral("3"));
		QVERIFY(_fixture->host.resized >= 2);
	}

	// Sizes and transfer progress of the media cards: 64-bit, cut and not rounded.
	void sizeTexts_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("expected");
		QTest::newRow("1023") << sizeToText(1023) << "1023 B";
		QTest::newRow("1024") << sizeToText(1024) << "1.0 KB";
		QTest::newRow("1535") << sizeToText(1535) << "1.4 KB";
		QTest::newRow("1 MB") << sizeToText(1048576) << "1.0 MB";
		QTest::newRow("5 GB") << sizeToText(5LL * 1024 * 1048576) << "5120.0 MB";
		QTest::newRow("units 1023") << sizeToTextWithUnits(1023) << "1023.0B";
		QTest::newRow("units 1024") << sizeToTextWithUnits(1024) << "1.0KB";
		QTest::newRow("units 3 TB") << sizeToTextWithUnits(3LL << 40) << "3072.0GB";
		// The largest sizes a server's 64-bit count gives, and one past the signed range.
		const auto largest = std::numeric_limits<qint64>::max();
		QTest::newRow("largest") << sizeToText(largest) << "8796093022207.9 MB";
		QTest::newRow("units largest") << sizeToTextWithUnits(largest) << "8589934591.9GB";
		QTest::newRow("units wrapped") << sizeToTextWithUnits(qint64(~quint64(0))) << "0.0B";
		QTest::newRow("progress largest") << downloadProgressText(largest - 1, largest)
			<< "8796093022207.9 / 8796093022207.9 MB";
		QTest::newRow("progress below 0") << downloadProgressText(-5, 100) << "0 / 100 B";
		QTest::newRow("progress above total") << downloadProgressText(5000, 3000) << "2 / 2 KB";
		QTest::newRow("progress MB") << downloadProgressText(1572864, 3145728) << "1.5 / 3.0 MB";
		QTest::newRow("progress 3 GB") << downloadProgressText(3LL << 30, 3LL << 30) << "3072.0 / 3072.0 MB";
		QTest::newRow("duration and size") << durationAndSizeText(3725, 1535) << "1:02:05, 1.4 KB";
		// Minutes take one digit below ten and without hours, two under an hour's.
		QTest::newRow("duration 65 s") << durationToText(65) << "1:05";
		QTest::newRow("duration 0") << durationToText(0) << "0:00";
		QTest::newRow("duration below 0") << durationToText(-5) << "0:00";
		QTest::newRow("duration 10 min") << durationToText(600) << "10:00";
		QTest::newRow("duration 3725 s") << durationToText(3725) << "1:02:05";
		QTest::newRow("duration and size, short") << durationAndSizeText(65, 1023) << "1:05, 1023 B";
		// The largest size a message may declare (2^62 - 1): no overflow on the way to the tenth.
		const qint64 top = std::numeric_limits<qint64>::max() / 2;
		QTest::newRow("largest size") << sizeToText(top) << "4398046511103.9 MB";
		QTest::newRow("units largest size") << sizeToTextWithUnits(top) << "4294967295.9GB";
		QTest::newRow("units below 0") << sizeToTextWithUnits(-5) << "0.0B";
		QTest::newRow("progress largest size") << downloadProgressText(top, top)
			<< "4398046511103.9 / 4398046511103.9 MB";
	}
	void sizeTexts() {
		QFETCH(QString, text);
		QFETCH(QString, expected);
		QCOMPARE(text, expected);
	}

	// Date rows in both languages: English ordinals by the day's last digits (11 to 13 take "th"),
	// the Chinese month and day signs; the year only when the date is far from today.
	void dateTexts_data() {
		QTest::addColumn<int>("language");
		QTest::addColumn<QDate>("today");
		QTest::addColumn<QDate>("date");
		QTest::addColumn<QString>("text");
		const QDate jan(2027, 1, 15);
		const QDate nov(2026, 11, 20);
		QTest::newRow("en previous December 31") << 0 << jan << QDate(2026, 12, 31) << "Dec 31st";
		QTest::newRow("en previous September") << 0 << jan << QDate(2026, 9, 14) << "Sep 14th, 2026";
		QTest::newRow("en two years back") << 0 << jan << QDate(2025, 12, 31) << "Dec 31st, 2025";
		QTest::newRow("en March 20") << 0 << jan << QDate(2027, 3, 20) << "Mar 20th";
		QTest::newRow("en next February 2") << 0 << nov << QDate(2027, 2, 2) << "Feb 2nd";
		QTest::newRow("en next March 3") << 0 << nov << QDate(2027, 3, 3) << "Mar 3rd, 2027";
		QTest::newRow("en 1") << 0 << jan << QDate(2027, 1, 1) << "Jan 1st";
		QTest::newRow("en 4") << 0 << jan << QDate(2027, 1, 4) << "Jan 4th";
		QTest::newRow("en 10") << 0 << jan << QDate(2027, 1, 10) << "Jan 10th";
		QTest::newRow("en 11") << 0 << jan << QDate(2027, 1, 11) << "Jan 11th";
		QTest::newRow("en 12") << 0 << jan << QDate(2027, 1, 12) << "Jan 12th";
		QTest::newRow("en 13") << 0 << jan << QDate(2027, 1, 13) << "Jan 13th";
		QTest::newRow("en 21") << 0 << jan << QDate(2027, 1, 21) << "Jan 21st";
		QTest::newRow("en 22") << 0 << jan << QDate(2027, 1, 22) << "Jan 22nd";
		QTest::newRow("en 23") << 0 << jan << QDate(2027, 1, 23) << "Jan 23rd";
		QTest::newRow("en 30") << 0 << jan << QDate(2027, 1, 30) << "Jan 30th";
		QTest::newRow("zh December 18") << 1 << jan << QDate(2026, 12, 18) << "12月18日";
		QTest::newRow("zh March 2") << 1 << jan << QDate(2027, 3, 2) << "3月2日";
		QTest::newRow("zh two years back") << 1 << jan << QDate(2025, 12, 1) << "2025年12月1日";
		QTest::newRow("zh 11") << 1 << jan << QDate(2027, 1, 11) << "1月11日";
	}
	void dateTexts() {
		QFETCH(int, language);
		QFETCH(QDate, today);
		QFETCH(QDate, date);
		QFETCH(QString, text);
		const std::array<LangKey, 2> keys = { lng_month_day__tagged, lng_month_day_year__tagged };
		// Only the two date texts of the Chinese file, put back afterwards.
		LangFileLoader chinese(QStringLiteral(":/langs/lang_zh.strings"),
			LangKeyRequest(lng_month_day__tagged, lng_month_day_year__tagged, lng_month_day__tagged));
		const auto found = chinese.foundTexts();
		QCOMPARE(found.size(), 2);
		if (language == 1) {
			for (const auto key : keys) {
				QVERIFY(chinese.storeLoadedText(key, found.value(key)));
			}
			cSetLang(1);
		}
		const auto result = historyDateText(date, today);
		for (const auto key : keys) {
			chinese.storeLoadedText(key, builtInLangText(key));
		}
		cSetLang(0);
		QCOMPARE(result, text);
		QCOMPARE(weekdayShortText(QDate(2026, 12, 14)), QStringLiteral("Mon"));
		QCOMPARE(weekdayShortText(QDate()), QStringLiteral("DAY_ERR"));
	}

	// A row's date is the message's local date and time in the zone of the moment: on the days a
	// zone switches to or from summer time (on the hour, and on the half hour in St. John's), on
	// both sides of the switch and in the hour that happens twice, and after the zone changes.
	void rowDatesFollowTheZone_data() {
		QTest::addColumn<QByteArray>("zone");
		QTest::addColumn<QDateTime>("utc");
		const auto at = [](int y, int m, int d, int h, int min) {
			return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
		};
		QTest::newRow("Berlin, spring, before") << QByteArray("Europe/Berlin") << at(2026, 3, 29, 0, 59);
		QTest::newRow("Berlin, spring, after") << QByteArray("Europe/Berlin") << at(2026, 3, 29, 1, 0);
		QTest::newRow("Berlin, autumn, first 02:30") << QByteArray("Europe/Berlin") << at(2026, 10, 25, 0, 30);
		QTest::newRow("Berlin, autumn, second 02:30") << QByteArray("Europe/Berlin") << at(2026, 10, 25, 1, 30);
		QTest::newRow("Berlin, plain day") << QByteArray("Europe/Berlin") << at(2026, 7, 1, 23, 30);
		QTest::newRow("St. John's, spring, after") << QByteArray("America/St_Johns") << at(2026, 3, 8, 5, 30);
		QTest::newRow("St. John's, autumn, before") << QByteArray("America/St_Johns") << at(2026, 11, 1, 4, 0);
		QTest::newRow("Shanghai, midnight") << QByteArray("Asia/Shanghai") << at(2026, 7, 1, 16, 0);
	}
	void rowDatesFollowTheZone() {
		QFETCH(QByteArray, zone);
		QFETCH(QDateTime, utc);
		ZoneOverride zones;
		const auto check = [&](const QByteArray &in, const QString &id, qint64 ms) {
			zones.set(in);
			const auto item = make("u2", { id, quint64(ms), 1, false, "u2", "on time" });
			const auto local = QDateTime::fromMSecsSinceEpoch(ms);
			QCOMPARE(item->date().toMSecsSinceEpoch(), ms);
			QCOMPARE(item->date().date(), local.date());
			QCOMPARE(item->date().time(), local.time());
			QCOMPARE(item->date().toLocalTime().timeZoneAbbreviation(), local.timeZoneAbbreviation());
		};
		const auto ms = utc.toMSecsSinceEpoch();
		// The day's first and last minutes in the zone, then the time itself, each a row of its own.
		check(zone, QStringLiteral("z1"), ms - utc.time().msecsSinceStartOfDay());
		check(zone, QStringLiteral("z2"), ms - utc.time().msecsSinceStartOfDay() + 86399000);
		check(zone, QStringLiteral("z3"), ms);
		// The same time once the zone changed.
		check(QByteArray("Pacific/Auckland"), QStringLiteral("z4"), ms + 1000);
		check(zone, QStringLiteral("z5"), ms + 2000);
	}

	// A date separator starts at the local midnight of its day in the zone of the moment, also when
	// the same day was asked just before under another zone, and on a day of a summer-time switch.
	void dateSeparatorsFollowTheZone() {
		const auto history = App::historyForPeer("u2");
		ZoneOverride zones;
		const auto check = [&](const QByteArray &zone, const QDate &day) {
			zones.set(zone);
			const HistoryDateMsg separator(history, nullptr, day);
			const auto start = day.startOfDay();
			QCOMPARE(separator.date().toMSecsSinceEpoch(), start.toMSecsSinceEpoch());
			QCOMPARE(separator.date().date(), day);
			QCOMPARE(separator.date().time(), start.time());
			QCOMPARE(separator.serviceText().originalText(), historyDateText(day));
		};
		const QDate days[] = { QDate(2026, 7, 1), QDate(2026, 3, 29), QDate(2026, 10, 25) };
		for (const auto &day : days) {
			check("Europe/Berlin", day);
			check("Asia/Shanghai", day);
			check("America/St_Johns", day);
			check("Europe/Berlin", day);
		}
	}

	// A highlight older than its fade stops instead of painting.
	void highlightFades() {
		const auto item = make("u2", { "h1", HistoryFixture::timeOf(1), 1, false, "u2", "find me" });
		_fixture->host.highlighted = item->id();
		_fixture->host.highlightMs = 200;
		const auto glowing = paint(item);
		QVERIFY(glowing.pixel(kWidth - 3, 1) != qRgb(255, 255, 255));
		QCOMPARE(_fixture->host.highlightStops, 0);
		_fixture->host.highlightMs = 4000;
		const auto done = paint(item);
		QCOMPARE(done.pixel(kWidth - 3, 1), qRgb(255, 255, 255));
		QCOMPARE(_fixture->host.highlightStops, 1);
	}

	// One of each row kind in a column, written as a picture to look at.
	void screenshot() {
		QList<HistoryItem*> items;
		const auto history = App::historyForPeer("u1_1");
		history->layoutForWidth(kWidth);
		auto failedMessage = stored("u1_1", { "s1", HistoryFixture::timeOf(1), 1, false, "u1", "This one did not go out" });
		failedMessage->setState(Message::Error);
		auto readMessage = stored("u1_1", { "s2", HistoryFixture::timeOf(2), 2, false, "u1", "Some of you read this" });
		readMessage->setReadState(Message::groupSomeoneRead);
		auto replyMessage = stored("u1_1", { "s3", HistoryFixture::timeOf(3), 3, false, "u3", "And here is my answer to it" });
		Attachment attachment;
		attachment.rMsgSrc = QStringLiteral("u2");
		attachment.rMsgType = Message::Text;
		attachment.rMsgContent = QStringLiteral("The question that was asked before");
		replyMessage->setAttachment(attachment);
		replyMessage->setReplyInfo(true);
		auto burnMessage = stored("u1_1", { "s4", HistoryFixture::timeOf(4), 4, false, "u2", "gone" });
		burnMessage->setBurnType(Message::BurnShould);
		for (const auto message : { stored("u1_1", { "s0", HistoryFixture::timeOf(0), 0, false, "u2",
				"Good morning, team: the build is green again and the long line wraps onto a second one" }),
				failedMessage, readMessage, replyMessage, burnMessage }) {
			Xmpp::messageData()->addMessage("u1_1", message);
			items.append(history->addNewMessage(message, NewMessageLast));
		}
		const auto tips = Xmpp::messageData()->createTipsMessage("s5", "u1_1", Tips::Info, "", "", "", "", false,
			QString::number(HistoryFixture::timeOf(5)), "", "u3-nick joined the group");
		items.append(history->addNewMessage(tips, NewMessageLast));
		history->setUnreadMessageCount(2, false);
		history->setUnreadAnchor(items[3]);
		history->insertUnreadBar();
		QCOMPARE(brokenInvariant(history), QString());
		const auto picture = paintHistory(history, kWidth);
		const auto path = QDir(qEnvironmentVariable("PEXI_BINARY_DIR")).filePath("history_rows.png");
		QVERIFY(picture.save(path));
	}

private:
	static Message *stored(const QString &peer, const Recipe &recipe) {
		return ::stored(peer, recipe);
	}
	HistoryItem *make(const QString &peer, const Recipe &recipe) {
		return make(peer, ::add(peer, recipe));
	}
	HistoryItem *make(const QString &peer, Message *message) {
		// A message made here is handed to the store, which owns it from then on.
		if (Xmpp::messageData()->message(message->uniqueId()) != message) {
			Xmpp::messageData()->addMessage(peer, message);
		}
		const auto history = App::historyForPeer(peer);
		history->layoutForWidth(kWidth);
		const auto item = history->addNewMessage(message, NewMessageLast);
		Q_ASSERT(item);
		return item;
	}

	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HistoryItemsTest)
#include "tst_history_items.moc"
