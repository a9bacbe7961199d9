// The overview's rows without a server: the model's order under day rows (also on the days the
// clocks change, with TZ fixed by the test), removal, hit testing and selection; the file icons by
// name, and a downloaded picture's, decoded off the window's thread; the sender line; each row
// kind's context menu; the rows a painted strip starts at; the cut texts.
#include "guitestsupport.h"
#include "picturefixtures.h"
#include "testsupport.h"

#include "model/appart.h"
#include "overview/overviewmodel.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/popupmenu.h"
#include "lang/lang.h"
#include "records/xmppmessageobject.h"

#include "model/images.h"
#include "storage/imagereader.h"
#include "style/style.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The smallest row a model can hold: a kind, an id and a date, with a paint that draws nothing, so
// the order, removal and layout tests depend on the model alone.
class TestNode final : public OverviewModelNode {
public:
	TestNode(const QString &id, const QDateTime &date) : OverviewModelNode(id) {
		// Must not be OverviewNodeDate: rows() and order() tell day rows from message rows by the
		// kind alone.
		kind = OverviewNodeFile;
		// The parameter hides the member of the same name, hence "this->".
		this->date = date;
	}
	void paint(Painter&, bool, bool, bool, bool) override {
	}
};

// The text is read as local time, so the zone of the process decides the instant it means. A text
// that does not fit the pattern gives an invalid date without any error.
OverviewNodePtr node(const QString &id, const QString &when) {
	return OverviewNodePtr(new TestNode(id, QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"))));
}

// "d:MM-dd" for a day row, the id for a message row, top to bottom.
QStringList rows(const OverviewModel &model) {
	// The label of a day row leaves out the year, so two days a year apart would look alike in an
	// expected list.
	QStringList result;
	for (auto i = 0; i != model.count(); ++i) {
		const auto row = model.nodeAt(i);
		result << (row->kind == OverviewNodeDate ? QStringLiteral("d:") + row->date.toString(QStringLiteral("MM-dd"))
			: row->id);
	}
	return result;
}

// Checks that rows touch without gaps or overlaps: each top must equal the sum of the heights
// above it, and the total must be where the last row ends. Heights 40 and 50 need tops 0 and 40
// and a total of 90; an empty model needs a total of 0.
bool laidOut(const OverviewModel &model) {
	auto y = 0;
	for (auto i = 0; i != model.count(); ++i) {
		if (model.nodeAt(i)->top != y) {
			return false;
		}
		y += model.nodeAt(i)->height;
	}
	return y == model.totalHeight();
}

} // namespace

// Qt Test runs each private slot as a test. One with a partner named "_data" runs once per row of
// the table that partner fills, and its QFETCH must use the column's exact name and type.
class OverviewModelTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		// The user's own id: senderLine and textRows use "u1001" as a message's source to mean
		// "from me".
		Xmpp::setSelf(QStringLiteral("u1001"));
		// The day tests below assume the clock changes of this zone.
		QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Berlin"));
	}
	void cleanupTestCase() {
		// The rows' cloud pictures live in the session's image registry.
		clearStorageImages();
		// Comes last, so the pictures are dropped while the widget layer from initTestCase still
		// stands.
		GuiTest::stopWidgetLayer();
	}

	// Each row lists the additions in the order they arrive and the rows the model must then show
	// from top to bottom.
	void order_data() {
		QTest::addColumn<QStringList>("adds"); // "id@yyyy-MM-dd HH:mm"
		QTest::addColumn<QStringList>("expected");
		QTest::newRow("first row gets its day") << QStringList{ "a@2026-03-05 10:00" }
			<< QStringList{ "d:03-05", "a" };
		// b is the newest and goes on top under its own day; c joins the day a opened, above it
		// because 12:00 is later than 10:00; d ends at the bottom.
		QTest::newRow("newest first, one day row per date")
			<< QStringList{ "a@2026-03-05 10:00", "b@2026-04-05 09:00", "c@2026-03-05 12:00", "d@2026-01-02 08:00" }
			<< QStringList{ "d:04-05", "b", "d:03-05", "c", "a", "d:01-02", "d" };
		// A new row goes below those of the same time, so b does not push a down.
		QTest::newRow("equal times keep arrival order")
			<< QStringList{ "a@2026-03-05 10:00", "b@2026-03-05 10:00" } << QStringList{ "d:03-05", "a", "b" };
		// The second "a" has another date on purpose: the id alone decides, the first row stays,
		// and no day row for 03-06 is left behind.
		QTest::newRow("same id twice is one row")
			<< QStringList{ "a@2026-03-05 10:00", "a@2026-03-06 10:00" } << QStringList{ "d:03-05", "a" };
		// 29 March 2026: 02:00 becomes 03:00 in this zone; 25 October: 03:00 becomes 02:00.
		QTest::newRow("spring-forward day")
			<< QStringList{ "a@2026-03-29 01:30", "b@2026-03-29 23:30", "c@2026-03-30 00:10" }
			<< QStringList{ "d:03-30", "c", "d:03-29", "b", "a" };
		// This day lasts 25 hours. A day row placed at midnight plus 23:59:59 of elapsed time
		// would stand at 22:59:59 on the clock, and b at 23:50 would wrongly sort above it.
		QTest::newRow("fall-back day")
			<< QStringList{ "a@2026-10-25 02:30", "b@2026-10-25 23:50", "c@2026-10-24 23:59" }
			<< QStringList{ "d:10-25", "b", "a", "d:10-24", "c" };
	}
	void order() {
		QFETCH(QStringList, adds);
		QFETCH(QStringList, expected);
		OverviewModel model;
		for (const auto &add : adds) {
			// Each entry needs its "@": without one there is no parts[1] to read.
			const auto parts = add.split(QLatin1Char('@'));
			model.addNode(node(parts[0], parts[1]));
		}
		QCOMPARE(rows(model), expected);
		QVERIFY(laidOut(model));
		for (auto i = 0; i != model.count(); ++i) {
			if (model.nodeAt(i)->kind == OverviewNodeDate) {
				// The day row ends its own day, whatever the clock did that day.
				QCOMPARE(model.nodeAt(i)->date.time(), QTime(23, 59, 59));
				// The list has matched the expected one by now, and none of those ends in a day
				// row, so there is a row at i + 1.
				QCOMPARE(model.nodeAt(i + 1)->date.date(), model.nodeAt(i)->date.date());
			}
		}
	}

	// This model does not sort by date. A day row comes wherever the day differs from the row
	// above, so 03-05 appears twice here, on either side of 03-06.
	void cleanFilesKeepArrivalOrder() {
		OverviewCleanFileModel model;
		model.addNode(node("big", "2026-03-05 10:00"));
		model.addNode(node("mid", "2026-03-06 10:00"));
		model.addNode(node("small", "2026-03-05 09:00"));
		QCOMPARE(rows(model), (QStringList{ "d:03-05", "big", "d:03-06", "mid", "d:03-05", "small" }));
		QVERIFY(laidOut(model));
	}

	void removingTheLastRowOfADayRemovesItsDayRow() {
		OverviewModel model;
		model.addNode(node("a", "2026-03-06 10:00"));
		model.addNode(node("b", "2026-03-05 10:00"));
		model.addNode(node("c", "2026-03-05 09:00"));
		// Selected first, so that the count of 0 below shows that removal also forgets the
		// selection.
		model.select(QStringLiteral("a"));
		QVERIFY(model.removeNode(QStringLiteral("a")));
		QCOMPARE(rows(model), (QStringList{ "d:03-05", "b", "c" }));
		QCOMPARE(model.selectedCount(), 0);
		QVERIFY(laidOut(model));
		// b still belongs to 03-05, so the day row stays when c goes.
		QVERIFY(model.removeNode(QStringLiteral("c")));
		QCOMPARE(rows(model), (QStringList{ "d:03-05", "b" }));
		// An id that is no longer there is reported with false and changes nothing.
		QVERIFY(!model.removeNode(QStringLiteral("c")));
		QVERIFY(model.removeNode(QStringLiteral("b")));
		// The count includes day rows, so 0 means that the last one went along with b.
		QCOMPARE(model.count(), 0);
	}

	void hitTestingAndSelection() {
		OverviewModel model;
		model.addNode(node("a", "2026-03-05 10:00"));
		model.addNode(node("b", "2026-03-05 09:00"));
		// Both pointers are borrowed from the model, with the day row at index 0, a at 1 and b at
		// 2.
		const auto day = model.nodeAt(0);
		const auto a = model.nodeAt(1);
		// Five pixels below the day row's bottom is inside a, as a starts where the day row ends.
		QCOMPARE(model.nodeByPoint(QPoint(5, day->height + 5)), a);
		QCOMPARE(model.nodeByPoint(QPoint(-1, day->height + 5)), nullptr);
		QCOMPARE(model.nodeByPoint(QPoint(5, model.totalHeight() + 1)), nullptr);
		// The shared edge may count for either neighbour; what matters is that the point does not
		// fall between them.
		const auto edge = model.nodeByPoint(QPoint(5, a->top + a->height));
		QVERIFY(edge == a || edge == model.nodeAt(2));
		// Index 0 is the day row, which cannot be selected.
		model.selectAt(0);
		QCOMPARE(model.selectedCount(), 0);
		model.selectAt(2);
		QVERIFY(model.isSelected(QStringLiteral("b")));
		// A node shared with another model (the search results) survives its removal here.
		OverviewModel results;
		// Both models now hold the same node object, not two rows with equal ids.
		QVERIFY(results.addNode(model.sharedAt(2)));
		model.removeNode(QStringLiteral("b"));
		// Reading the id needs a live node: had the first model been the only owner, this would
		// touch freed memory.
		QCOMPARE(results.nodeById(QStringLiteral("b"))->id, QStringLiteral("b"));
	}

	// Painting starts at the first row that reaches into the exposed strip; rows of no height
	// (not laid out yet) share their neighbour's edge.
	void firstRowOfAStrip_data() {
		QTest::addColumn<int>("y");
		QTest::addColumn<int>("index");
		// Rows a, b, c, d of heights 10, 0, 20, 5: bottoms at 10, 10, 30, 35.
		QTest::newRow("above the list") << -5 << 0;
		QTest::newRow("first top") << 0 << 0;
		// A bottom equal to y still counts: the answer is the first row whose bottom is at y or
		// lower on the screen. At 10 both a and b qualify, and a comes first.
		QTest::newRow("first bottom edge") << 10 << 0;
		// 11 is past the two bottoms at 10, so the first row that reaches it is c, which spans 10
		// to 30.
		QTest::newRow("past an empty row") << 11 << 2;
		QTest::newRow("inside") << 29 << 2;
		QTest::newRow("last bottom edge") << 35 << 3;
		// No bottom reaches 36, so the answer is the row count, one past the last index. Callers
		// must not take the result for a valid row unchecked.
		QTest::newRow("below the list") << 36 << 4;
	}
	void firstRowOfAStrip() {
		QFETCH(int, y);
		QFETCH(int, index);
		OverviewModel model;
		const QList<QPair<QString, int>> heights = { { "a", 10 }, { "b", 0 }, { "c", 20 }, { "d", 5 } };
		for (const auto &entry : heights) {
			const auto row = node(entry.first, "2026-03-05 10:00");
			row->height = entry.second;
			// Appended rather than added: the expected indexes count these four rows only, with no
			// day row among them.
			QVERIFY(model.appendNode(row));
		}
		// The heights were set by hand, so the tops are worked out from them before the search is
		// asked.
		model.relayoutFrom(0);
		QCOMPARE(model.firstEndingBelow(y), index);
	}

	// Rows keep their place and their lookups in step through inserts, moves and removals.
	void rowsAndLookupsInStep() {
		OverviewModel model;
		model.addNode(node("a", "2026-03-06 10:00"));
		model.addNode(node("c", "2026-03-05 09:00"));
		model.addNode(node("b", "2026-03-05 10:00"));
		// Holds a share of the node, so it stays alive while it changes its place.
		const auto moved = model.sharedAt(model.indexOf(QStringLiteral("c")));
		// Inserting a node the model already has moves it instead of doubling it. The given index
		// wins over the date: c lands above the 03-06 day row, while 03-05 stays because b is
		// still in it.
		QVERIFY(model.insertNode(moved, 0));
		QCOMPARE(rows(model), (QStringList{ "c", "d:03-06", "a", "d:03-05", "b" }));
		// Day rows are checked too, so they need ids of their own: two rows with the same id could
		// not both be found at their index.
		for (auto i = 0; i != model.count(); ++i) {
			QCOMPARE(model.indexOf(model.nodeAt(i)->id), i);
			QCOMPARE(model.nodeById(model.nodeAt(i)->id), model.nodeAt(i));
		}
		QVERIFY(model.removeNode(QStringLiteral("c")));
		QCOMPARE(model.indexOf(QStringLiteral("c")), -1);
		// An index past either end gives null instead of failing.
		QVERIFY(!model.nodeAt(model.count()));
		QVERIFY(!model.nodeAt(-1));
	}

	// Cut texts follow a new text, font or width at once: a row's status changes while it is shown.
	void fittedTexts() {
		// One object serves all the calls below, so a result kept from an earlier text, font or
		// width would show up as a wrong answer.
		OverviewFittedText fitted;
		const auto text = QStringLiteral("quarterly report 42 draft.pdf");
		const auto full = fitted.natural(st::normalFont, text);
		QCOMPARE(full, st::normalFont->width(text));
		QCOMPARE(fitted.cut(st::normalFont, text, full + 10), text);
		const auto narrow = fitted.cut(st::normalFont, text, full / 2);
		QVERIFY(narrow.size() < text.size());
		QVERIFY(st::normalFont->width(narrow) <= full / 2);
		// The width grows back after a cut: the whole text must return, so cutting has to start
		// from the full text and not from the last result.
		QCOMPARE(fitted.cut(st::normalFont, text, full + 10), text);
		const auto other = QStringLiteral("a.pdf");
		// The width is the one that cut the long text above. Only the text differs, so an answer
		// remembered by width alone would be the old file's name.
		QCOMPARE(fitted.cut(st::normalFont, other, full / 2), other);
		QCOMPARE(fitted.natural(st::normalFont, other), st::normalFont->width(other));
		// The same text again in another font: the measured width must not be the one kept for the
		// normal font.
		QCOMPARE(fitted.natural(st::semiboldFont, other), st::semiboldFont->width(other));
		// An empty text stays empty and gets no mark of a cut.
		QCOMPARE(fitted.cut(st::normalFont, QString(), 100), QString());
	}

	// The second column is a key into the map in fileIcons, not a file name; a value missing there
	// would lead to a null pointer.
	void fileIcons_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("icon");
		QTest::newRow("pdf") << "a.pdf" << "pdf";
		// Endings are matched by case, so "PDF" is not known and gets the general icon.
		QTest::newRow("capital PDF") << "a.PDF" << "other";
		QTest::newRow("7z") << "a.7z" << "rar";
		QTest::newRow("pptx") << "a.pptx" << "ppt";
		QTest::newRow("docx") << "a.docx" << "word";
		QTest::newRow("log") << "a.log" << "docu";
		QTest::newRow("png") << "a.png" << "picture";
		QTest::newRow("mp4") << "clip.mp4" << "video";
		QTest::newRow("no ending") << "README" << "other";
	}
	void fileIcons() {
		QFETCH(QString, name);
		QFETCH(QString, icon);
		const QMap<QString, const QPixmap*> icons{ { "pdf", &App::overviewFilePdfIcon() },
			{ "other", &App::overviewFileOtherIcon() }, { "rar", &App::overviewFileRarIcon() },
			{ "ppt", &App::overviewFilePptIcon() }, { "word", &App::overviewFileWordIcon() },
			{ "docu", &App::overviewFileDocuIcon() }, { "picture", &App::overviewFilePictureIcon() },
			{ "video", &App::overviewFileVideoIcon() } };
		// Copies of one pixmap share its cache key, while two pixmaps that merely look alike do
		// not, so this proves that the very same icon is returned.
		QCOMPARE(overviewFileIcon(name).cacheKey(), icons.value(icon)->cacheKey());
	}

	// A downloaded file's picture as its row's icon: decoded off the window's thread at the icon's
	// size, once for both its forms, and told when it came; a file that is no picture stays without
	// one, asked again or not.
	void pictureIconsComeLater() {
		TestSupport::TempDir dir;
		// Returns the path of the written file, or an empty string when opening or writing failed,
		// which the check below catches.
		const auto write = [&](const QString &name, const QByteArray &bytes) {
			QFile file(dir.filePath(name));
			return (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) ? file.fileName() : QString();
		};
		// 16 KB, 537 MB at four bytes a pixel.
		const auto picture = write(QStringLiteral("huge.png"), PictureTest::pngOfOneBit(11585, 11585));
		// The name promises a picture but the 4096 bytes hold none, so this goes through the
		// failing path.
		const auto text = write(QStringLiteral("notes.png"), QByteArray(4096, 'x'));
		QVERIFY(!picture.isEmpty() && !text.isEmpty());
		const QSize side(40, 40);
		// The counter runs for the whole process and earlier tests may have moved it, so only the
		// difference is compared.
		const auto decodes = Images::decodeCount();
		// Listening starts before the first request, so no arrival can be missed.
		QSignalSpy arrived(overviewPictureEvents(), &OverviewPictureEvents::arrived);
		// The first request for each file comes back empty at once and only starts the work; the
		// caller has to ask again after an arrival.
		QVERIFY(overviewPictureIcon(picture, side, true).isNull());
		QVERIFY(overviewPictureIcon(picture, side, false).isNull());
		QVERIFY(overviewPictureIcon(text, side, true).isNull());
		// Three requests lead to two arrivals. The macro keeps the event loop running while it
		// waits, for up to 30 seconds.
		QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 2, 30000);
		const auto tall = overviewPictureIcon(picture, side, true);
		const auto square = overviewPictureIcon(picture, side, false);
		QCOMPARE(tall.size(), side);
		QCOMPARE(square.size(), side);
		QCOMPARE(QColor(tall.toImage().pixel(20, 20)), QColor(Qt::black));
		QVERIFY(overviewPictureIcon(text, side, false).isNull());
		// Leaves time for a further arrival to show itself, in case the request just made for the
		// failed file had started new work.
		QTest::qWait(50);
		QCOMPARE(arrived.count(), 2);
		// The two forms of the picture cost one decode between them, and the file that is no
		// picture adds none.
		QCOMPARE(Images::decodeCount() - decodes, qint64(1));
	}

	void senderLine_data() {
		QTest::addColumn<int>("dir");
		QTest::addColumn<QString>("src");
		QTest::addColumn<QString>("with");
		QTest::addColumn<qint64>("category");
		QTest::addColumn<QString>("expected");
		// The text for the user themselves, expected wherever the line names "me".
		const QString self = lang(lng_media_send_self);
		QTest::newRow("received from me") << int(Xmpp::Message::Recv) << "u1001" << "u1001_1" << qint64(-2) << self;
		// Nothing is known of "u9" here, so the line stays empty and does not fall back to the raw
		// id.
		QTest::newRow("received from a stranger") << int(Xmpp::Message::Recv) << "u9" << "u9" << qint64(-2) << QString();
		QTest::newRow("sent in a group") << int(Xmpp::Message::Send) << "u1001" << "u1001_1" << qint64(-3) << self;
		// Here the line names the receiver, not the sender. "u9" is unknown, so the name put into
		// the phrase is empty.
		QTest::newRow("sent to a user, clean files") << int(Xmpp::Message::Send) << "u1001" << "u9" << qint64(-3)
			<< QString(lng_media_receiver(lt_receiver, QString()));
		// The same message as in the row before; the category alone turns the receiver's line into
		// the sender's.
		QTest::newRow("sent to a user, chat files") << int(Xmpp::Message::Send) << "u1001" << "u9" << qint64(-2) << self;
		// The source is the user, yet nothing is shown: a channel as the other side outweighs it.
		QTest::newRow("sent in a channel") << int(Xmpp::Message::Send) << "u1001" << "ch_news" << qint64(-2)
			<< QString();
	}
	void senderLine() {
		QFETCH(int, dir);
		QFETCH(QString, src);
		QFETCH(QString, with);
		QFETCH(qint64, category);
		QFETCH(QString, expected);
		Xmpp::Message message(QStringLiteral("m-sender"));
		message.setSaving(false);
		message.setDir(Xmpp::Message::MessageDir(dir));
		message.setSrc(src);
		message.setWith(with);
		QCOMPARE(overviewSenderText(&message, category), expected);
	}

	// Rows keep 10 px (at 100 %) to either side of their icon and text; a day row's label starts
	// 10 px in and 20 px down, in the lower half of its 40 px.
	void rowMargins() {
		const OverviewModelDateNode day(QStringLiteral("day"), QDateTime::currentDateTime());
		QCOMPARE(day.margins, QMargins(convertScale(10), convertScale(20), 0, 0));
		QCOMPARE(day.height, convertScale(40));
		Xmpp::Message message(QStringLiteral("m-margins"));
		message.setSaving(false);
		message.setType(Xmpp::Message::File);
		std::unique_ptr<OverviewModelNode> file(createNodeFactory(&message)->make(OverviewChatFiles));
		QVERIFY(file);
		QCOMPARE(file->margins.left(), convertScale(10));
		QCOMPARE(file->margins.right(), convertScale(10));
		// Centres the square icon in the row's height: in a row 60 high, an icon of 40 would leave
		// 10 above it. The division rounds down.
		QCOMPARE(file->margins.top(), (file->height - int(st::mediaDocOutImg.width())) / 2);
	}

	// A text row shows the message's first line, then what kind of message it is and the time;
	// it names no sender and has no size. Only the icon and the text take the hand: a click on it
	// does nothing.
	void textRows() {
		Xmpp::Message message(QStringLiteral("m-text"));
		message.setSaving(false);
		message.setType(Xmpp::Message::Text);
		message.setDir(Xmpp::Message::Recv);
		message.setSrc(QStringLiteral("u1001"));
		message.setWith(QStringLiteral("u1001_1"));
		message.setContent(QStringLiteral("Lunch at noon\nin the small room"));
		// Built and shown in local time, so the "12:34:56" below holds in any zone.
		const auto when = QDateTime(QDate(2026, 2, 10), QTime(12, 34, 56));
		message.setTimestamp(QString::number(when.toMSecsSinceEpoch()));
		std::unique_ptr<OverviewModelNode> made(createNodeFactory(&message)->make(OverviewChatFiles));
		// A borrowed view of the row that made owns. A null result means the factory chose another
		// row type for this message.
		const auto row = dynamic_cast<OverviewModelMessageNode*>(made.get());
		QVERIFY(row);
		QCOMPARE(row->kind, int(OverviewNodeText));
		// The name keeps the whole content, second line included; only nameText is shortened, and
		// it gets the single ellipsis character rather than three dots.
		QCOMPARE(row->name, message.content());
		QCOMPARE(row->nameText, QStringLiteral("Lunch at noon\u2026"));
		QCOMPARE(row->kindText, lang(lng_message_txt));
		QCOMPARE(row->timeText, QStringLiteral("12:34:56"));
		// The source is the user, for whom senderLine expects a text with the same direction and
		// peer; a text row leaves it out all the same.
		QVERIFY(row->senderText.isEmpty());
		QVERIFY(row->sizeText.isEmpty());
		// Where the text begins: the left margin, the icon's width and a gap of 10.
		const auto x = row->margins.left() + int(st::mediaDocOutImg.width()) + 10;
		QCOMPARE(row->cursorAt(QPoint(x + 2, row->height / 2 - 2)).shape(), Qt::PointingHandCursor);
		QCOMPARE(row->cursorAt(QPoint(row->margins.left() + 2, row->margins.top() + 2)).shape(), Qt::PointingHandCursor);
		// The lower right corner lies beyond both icon and text, so the plain arrow stays.
		QCOMPARE(row->cursorAt(QPoint(row->width - 2, row->height - 4)).shape(), Qt::ArrowCursor);
	}

	// Card rows by the card's peer id; content that is no JSON object reads as empty (a channel).
	void cardRows_data() {
		QTest::addColumn<QString>("content");
		QTest::addColumn<int>("cardKind");
		QTest::addColumn<QString>("kindText");
		QTest::addColumn<QString>("nickname");
		// Builds the compact JSON of a card whose other fields derive from the name, so one
		// argument settles both the kind and the expected nickname.
		const auto card = [](const QString &name) {
			return QString::fromUtf8(QJsonDocument(QJsonObject{ { "name", name }, { "nickname", "Nick " + name },
				{ "pexiid", "p-" + name } }).toJson(QJsonDocument::Compact));
		};
		// The id begins with "u" just like the user's below, but the underscore part makes it a
		// group.
		QTest::newRow("group") << card("u12_34") << int(OverviewCardKind::Group) << QString(lang(lng_group_card)) << QString("Nick u12_34");
		QTest::newRow("user") << card("u1002") << int(OverviewCardKind::User) << QString(lang(lng_friend_card)) << QString("Nick u1002");
		QTest::newRow("bot") << card("bot_news") << int(OverviewCardKind::Bot) << QString(lang(lng_bot_card)) << QString("Nick bot_news");
		QTest::newRow("capital Bot is a channel") << card("Bot_news") << int(OverviewCardKind::Channel)
			<< QString(lang(lng_channel_card)) << QString("Nick Bot_news");
		// The one kind without a kind text; the nickname is still read from the card.
		QTest::newRow("customer service") << card(Xmpp::customerServerName()) << int(OverviewCardKind::Other) << QString()
			<< QString("Nick " + Xmpp::customerServerName());
		// This parses as JSON but is no object, so every field is empty, and an empty id ends up
		// as a channel.
		QTest::newRow("an array, not an object") << QString("[1,2]") << int(OverviewCardKind::Channel) << QString(lang(lng_channel_card))
			<< QString();
		QTest::newRow("not JSON") << QString("{broken") << int(OverviewCardKind::Channel) << QString(lang(lng_channel_card)) << QString();
	}
	void cardRows() {
		QFETCH(QString, content);
		QFETCH(int, cardKind);
		QFETCH(QString, kindText);
		QFETCH(QString, nickname);
		Xmpp::Message message(QStringLiteral("m-card"));
		message.setSaving(false);
		message.setType(Xmpp::Message::Card);
		message.setContent(content);
		// A time that is no number reads as 0, so the row gets the date checked at the end, the
		// start of 1970, and is still made.
		message.setTimestamp(QStringLiteral("not a number"));
		const auto factory = createNodeFactory(&message);
		QVERIFY(factory);
		std::unique_ptr<OverviewModelNode> made(factory->make(OverviewChatFiles));
		const auto row = dynamic_cast<OverviewModelCardNode*>(made.get());
		QVERIFY(row);
		QCOMPARE(row->kind, int(OverviewNodeCard));
		QCOMPARE(int(row->cardKind), cardKind);
		QCOMPARE(row->kindText, kindText);
		QCOMPARE(row->nickname, nickname);
		QCOMPARE(row->name, nickname);
		// Holds for every row of the table: content that cannot be read still gets an icon.
		QVERIFY(!row->icon.isNull());
		QCOMPARE(row->date.toMSecsSinceEpoch(), qint64(0));
	}

	// Article and share rows: the title is cut to 60 characters and then, two at a time, until it
	// fits two lines, with "..." only when something beyond 60 went; empty article lists give a row
	// without link in a chat and no row at all in a channel's history.
	void titledRows() {
		// An article message holds a JSON array, here with one article; its update time is a
		// string of milliseconds.
		const auto articleOf = [](const QString &title) {
			return QString::fromUtf8(QJsonDocument(QJsonArray{ QJsonObject{ { "title", title }, { "article_id", "a7" },
				{ "channel_inner_id", "c3" }, { "title_img_key", "k9" }, { "update_time", "1700000000000" } } })
				.toJson(QJsonDocument::Compact));
		};
		Xmpp::Message message(QStringLiteral("m-article"));
		message.setSaving(false);
		message.setType(Xmpp::Message::ChannelArticle);
		// Eight times 11 characters make 88, cut to 80, which is well over the limit of 60.
		const auto eighty = QStringLiteral("wordy word ").repeated(8).left(80);
		message.setContent(articleOf(eighty));
		std::unique_ptr<OverviewModelNode> made(createNodeFactory(&message)->make(OverviewChatFiles));
		const auto article = dynamic_cast<OverviewModelArticleNode*>(made.get());
		QVERIFY(article);
		QCOMPARE(article->kindText, lang(lng_message_channel_article));
		QVERIFY(article->link);
		QVERIFY(article->image != blankImage());
		// Setting the width does not lay out the title by itself; layoutTitle has to follow each
		// change.
		article->width = 2000;
		article->layoutTitle();
		// At this width 60 characters fit, so 80 become 60 and no mark is added.
		QCOMPARE(article->shownTitle(), eighty.left(60));
		// Narrow: shortened two characters at a time and marked.
		article->width = 160;
		article->layoutTitle();
		const auto narrow = article->shownTitle();
		QVERIFY(narrow.endsWith(QStringLiteral("...")));
		// Without the three dots, the number of characters taken from 60 must be even: 24 left
		// means 36 taken, in 18 steps.
		QCOMPARE((60 - (narrow.size() - 3)) % 2, 0);
		QVERIFY(narrow.size() - 3 < 60);
		// However narrow, at most two characters stay before the mark.
		article->width = 1;
		article->layoutTitle();
		// Two characters and three dots make 5. The shortening has to stop there, or a width of 1
		// would never be satisfied.
		QVERIFY(article->shownTitle().size() <= 5);

		message.setContent(QStringLiteral("[]"));
		// Destroys the earlier row, so the article pointer must not be used from here on.
		made.reset(createNodeFactory(&message)->make(OverviewChatFiles));
		const auto empty = dynamic_cast<OverviewModelArticleNode*>(made.get());
		QVERIFY(empty && !empty->link && empty->title.isEmpty() && empty->image == blankImage());
		QVERIFY(!createArticleHistoryNode(QStringLiteral("[]")));
		// A single object is not accepted in place of the array, even with a title in it.
		QVERIFY(!createArticleHistoryNode(QStringLiteral("{\"title\":\"x\"}")));
		std::unique_ptr<OverviewModelNode> history(createArticleHistoryNode(articleOf(QStringLiteral("News"))));
		QVERIFY(history);
		// In a channel's history the row goes by the article's own id, as there is no message to
		// take one from.
		QCOMPARE(history->id, QStringLiteral("a7"));
		QCOMPARE(history->date.toMSecsSinceEpoch(), qint64(1700000000000));

		Xmpp::Message share(QStringLiteral("m-share"));
		share.setSaving(false);
		share.setType(Xmpp::Message::Share);
		// The address has spaces around it, and the row must still get its link.
		share.setContent(QStringLiteral("{\"px_share_web_title\":\"Page\",\"px_share_web_url\":\" https://example.org/a \","
			"\"px_share_app_name\":\"Notes\",\"px_share_web_thumb\":\"t1\"}"));
		made.reset(createNodeFactory(&share)->make(OverviewChatFiles));
		const auto shared = dynamic_cast<OverviewModelShareNode*>(made.get());
		QVERIFY(shared && shared->link);
		QCOMPARE(shared->title, QStringLiteral("Page"));
		QCOMPARE(shared->kindText, QStringLiteral("Notes"));
		QCOMPARE(shared->kind, int(OverviewNodeShare));
	}

	// The expected items are compared as a whole list, so their order counts as well as their
	// presence.
	void menus_data() {
		QTest::addColumn<int>("kind");
		QTest::addColumn<bool>("inside");
		QTest::addColumn<bool>("selecting");
		QTest::addColumn<qint64>("category");
		QTest::addColumn<bool>("peerIsSelf");
		QTest::addColumn<bool>("downloaded");
		QTest::addColumn<QStringList>("expected");
		const auto t = [](LangKey key) -> QString { return lang(key); };
		QTest::newRow("file in a chat") << int(OverviewNodeFile) << true << false << qint64(-2) << false << false
			<< QStringList{ t(lng_context_to_msg), t(lng_context_store_to_cloud), t(lng_context_download_file),
				t(lng_context_forward_file), t(lng_context_delete_file), t(lng_context_select_file) };
		// Two things change against the row before: the cloud category offers a move instead of a
		// store, and a file already on disk offers open, show and save instead of the download.
		QTest::newRow("downloaded file in the cloud disk") << int(OverviewNodeFile) << true << false << qint64(1) << true
			<< true << QStringList{ t(lng_context_to_msg), t(lng_context_move_to_category), t(lng_context_open_file),
				t(lng_context_show_in_folder), t(lng_context_save_file), t(lng_context_forward_file),
				t(lng_context_delete_file), t(lng_context_select_file) };
		QTest::newRow("image offers no file actions") << int(OverviewNodeImage) << true << false << qint64(-2) << false
			<< false << QStringList{ t(lng_context_to_msg), t(lng_context_store_to_cloud), t(lng_context_forward_image),
				t(lng_context_delete_image), t(lng_context_select_image) };
		QTest::newRow("clean files: clean, no delete, no move") << int(OverviewNodeAudio) << true << false << qint64(-3)
			<< true << false << QStringList{ t(lng_context_to_msg), t(lng_context_clean_file),
				t(lng_context_forward_audio), t(lng_context_select_audio) };
		// While selecting, forward and delete speak of the selection and the last item of a
		// message, but the download still concerns the row under the pointer.
		QTest::newRow("selecting inside") << int(OverviewNodeFile) << true << true << qint64(-2) << false << false
			<< QStringList{ t(lng_context_to_msg), t(lng_context_store_to_cloud), t(lng_context_download_file),
				t(lng_context_forward_selected), t(lng_context_delete_selected), t(lng_context_select_msg) };
		// Outside the row's content nothing about the file is offered, only selecting.
		QTest::newRow("outside, not selecting") << int(OverviewNodeFile) << false << false << qint64(-2) << false
			<< false << QStringList{ t(lng_context_select_msg) };
		// Text, card, article and share rows share one menu without file or clean items.
		QTest::newRow("text in a chat") << int(OverviewNodeText) << true << false << qint64(-2) << false << false
			<< QStringList{ t(lng_context_to_msg), t(lng_context_store_to_cloud), t(lng_context_forward_msg),
				t(lng_context_delete_msg), t(lng_context_select_msg) };
		QTest::newRow("card in the cloud disk") << int(OverviewNodeCard) << true << false << qint64(120) << true << false
			<< QStringList{ t(lng_context_to_msg), t(lng_context_move_to_category), t(lng_context_forward_msg),
				t(lng_context_delete_msg), t(lng_context_select_msg) };
		QTest::newRow("share in clean files: no cloud item") << int(OverviewNodeShare) << true << true << qint64(-3)
			<< true << false << QStringList{ t(lng_context_to_msg), t(lng_context_forward_selected),
				t(lng_context_select_msg) };
		// With a selection under way the cloud item stays even outside the row, and here it comes
		// after the select item.
		QTest::newRow("article outside while selecting") << int(OverviewNodeArticle) << false << true << qint64(-2)
			<< false << false << QStringList{ t(lng_context_select_msg), t(lng_context_store_to_cloud) };
		QTest::newRow("day row") << int(OverviewNodeDate) << true << false << qint64(-2) << false << false
			<< QStringList{ t(lng_context_select_msg) };
	}
	void menus() {
		QFETCH(int, kind);
		QFETCH(bool, inside);
		QFETCH(bool, selecting);
		QFETCH(qint64, category);
		QFETCH(bool, peerIsSelf);
		QFETCH(bool, downloaded);
		QFETCH(QStringList, expected);
		std::unique_ptr<OverviewModelNode> row;
		if (kind == OverviewNodeDate) {
			row = std::make_unique<OverviewModelDateNode>(QStringLiteral("day"), QDateTime::currentDateTime());
		} else if (kind == OverviewNodeCard) {
			row = std::make_unique<OverviewModelCardNode>(QStringLiteral("m-menu"));
		} else if (kind == OverviewNodeArticle) {
			row = std::make_unique<OverviewModelArticleNode>(QStringLiteral("m-menu"));
		} else if (kind == OverviewNodeShare) {
			row = std::make_unique<OverviewModelShareNode>(QStringLiteral("m-menu"));
		} else {
			// The remaining kinds share this type and pass their kind on. The downloaded column
			// matters only here; the rows for the other types all have false.
			row = std::make_unique<OverviewModelMessageNode>(QStringLiteral("m-menu"), kind);
			row->downloaded = downloaded;
		}
		// Declared before the menu, so it is destroyed after it and outlives the actions that
		// refer to it.
		QWidget receiver;
		PopupMenu menu;
		OverviewMenuState state;
		// The outside point is 20 below the row's own bottom, so it misses whatever the height of
		// the row type.
		state.pos = inside ? QPoint(5, 5) : QPoint(5, row->height + 20);
		state.category = category;
		state.selecting = selecting;
		state.peerIsSelf = peerIsSelf;
		// Derived from the category, which is why no clean files row in the table expects a delete
		// item.
		state.noDelete = category == OverviewCleanFiles;
		// Must report success for each kind, even a day row, whose menu has a single item.
		QVERIFY(row->fillContextMenu(&menu, &receiver, state));
		QCOMPARE(menu.texts(), expected);
	}
};

// Supplies main() with the application object and runs the slots. The moc file is included after
// it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(OverviewModelTest)
#include "tst_overviewmodel.moc"
