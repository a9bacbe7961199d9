// Media parts of message rows built from stored messages: their sizes at a table of widths, what
// is painted and hit where, and how they enter the chat's lists.
#include "historyfixture.h"

#include "history/history_media.h"
#include "history/history_photo.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppattachment.h"
#include "xmpp/xmppmessagestore.h"

#include <QtTest>

using namespace Xmpp;

namespace {

QImage paint(const HistoryItem *item, int width) {
	QImage result(width, qMax(item->height(), 1), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::white);
	Painter p(&result);
	item->draw(p, 0);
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

} // namespace

class HistoryMediaTest : public QObject {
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

	// Pictures are cut to the largest media size, then to the width available, never taller than
	// that width; a picture without a size takes the smallest photo size.
	void photoSizes_data() {
		QTest::addColumn<int>("imageWidth");
		QTest::addColumn<int>("imageHeight");
		QTest::addColumn<int>("rowWidth");
		QTest::addColumn<QSize>("shown");
		const auto margins = st::msgMargin.left() + st::msgMargin.right();
		QTest::newRow("wide, room") << 1000 << 500 << 640 << QSize(420, 210);
		QTest::newRow("wide, narrow row") << 1000 << 500 << 300 << QSize(300 - margins, (300 - margins) / 2);
		QTest::newRow("tall, room") << 300 << 2000 << 640 << QSize(63, 420);
		QTest::newRow("tall, narrow row") << 300 << 2000 << 400 << QSize((400 - margins) * 63 / 420, 400 - margins);
		QTest::newRow("no size") << 0 << 0 << 640 << QSize(1, 1);
	}
	void photoSizes() {
		QFETCH(int, imageWidth);
		QFETCH(int, imageHeight);
		QFETCH(int, rowWidth);
		QFETCH(QSize, shown);
		const auto item = photoRow("u2", "ph1", imageWidth, imageHeight, false);
		App::historyForPeer("u2")->layoutForWidth(rowWidth);
		const auto photo = static_cast<HistoryPhoto*>(item->media());
		QCOMPARE(QSize(photo->pixWidth(), photo->pixHeight()), shown);
		QCOMPARE(photo->width(), qMax(shown.width(), int(st::minPhotoSize)));
		QCOMPARE(item->height(), qMax(shown.height(), int(st::minPhotoSize)) + st::msgMargin.top() + st::msgMargin.bottom());
		QCOMPARE(brokenInvariant(App::historyForPeer("u2")), QString());
	}

	// The picture opens the viewer; its corner holds the date block; the dots of a picture still
	// loading are painted over it; a reply puts the picture in a bubble counted in its height.
	void photoPaintAndHits() {
		const auto item = photoRow("u2", "ph2", 800, 600, false);
		const auto photo = static_cast<HistoryPhoto*>(item->media());
		const auto picture = paint(item, 640);
		const QRect area(st::msgMargin.left(), st::msgMargin.top(), photo->width(), photo->pixHeight());
		QCOMPARE(linkType(item, area.center()), QStringLiteral("PhotoLink"));
		int32 state = 0;
		auto dateState = false;
		for (auto x = area.right() - 40; x <= area.right(); ++x) {
			linkType(item, QPoint(x, area.bottom() - 8), &state);
			dateState = dateState || (state == HistoryInDateCursorState);
		}
		QVERIFY(dateState);
		QCOMPARE(linkType(item, QPoint(area.right() + 20, area.center().y())), QString());
		QCOMPARE(QColor(picture.pixel(area.center())).rgb() != qRgb(255, 255, 255), true); // the dots' plate
		QCOMPARE(item->inDialogsText(), lang(lng_in_dlg_photo_recv));
		QCOMPARE(photo->historyText(), QStringLiteral("[ %1 ]").arg(lang(lng_in_dlg_photo)));

		const auto reply = photoRow("u2", "ph3", 800, 600, true);
		const auto replied = static_cast<HistoryPhoto*>(reply->media());
		QCOMPARE(replied->width(), replied->pixWidth() + st::mediaPadding.left() + st::mediaPadding.right());
		QVERIFY(reply->height() >= replied->pixHeight() + reply->replyHeaderHeight() + st::mediaPadding.bottom()
			+ st::msgMargin.top() + st::msgMargin.bottom());
		const auto replyPicture = paint(reply, 640);
		QCOMPARE(QColor(replyPicture.pixel(st::msgMargin.left() + 2, st::msgMargin.top() + 6)), st::msgInBg->pen.color());
	}

	// Photo rows join the chat's photo list and leave it when destroyed.
	void photoOverview() {
		const auto history = App::historyForPeer("u2");
		const auto item = photoRow("u2", "ph4", 100, 100, false);
		QCOMPARE(history->overviewCount(OverviewPhotos), 1);
		QCOMPARE(history->overviewIdAt(OverviewPhotos, 0), item->id());
		item->destroy();
		QCOMPARE(history->overviewCount(OverviewPhotos), 0);
	}

private:
	HistoryItem *photoRow(const QString &peer, const QString &id, int width, int height, bool reply) {
		auto message = stored(peer, { id, HistoryFixture::timeOf(1), 1, false, "u2", QString(), false, Message::Image });
		Attachment attachment;
		attachment.key = id + "-key";
		attachment.width = qint16(width);
		attachment.height = qint16(height);
		attachment.size = 12345;
		if (reply) {
			attachment.rMsgSrc = QStringLiteral("u3");
			attachment.rMsgType = Message::Text;
			attachment.rMsgContent = QStringLiteral("what does it look like");
			message->setReplyInfo(true);
		}
		message->setAttachment(attachment);
		Xmpp::messageData()->addMessage(peer, message);
		const auto history = App::historyForPeer(peer);
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		Q_ASSERT(item && item->media());
		return item;
	}

	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HistoryMediaTest)
#include "tst_history_media.moc"
