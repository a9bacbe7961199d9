// The attention panel's row tree and model, its row texts and its scroller's arithmetic: rows stay
// in time order under one date row per local day between the spacers, whatever the order of
// insertions and removals and whatever the time zone.
#include "guitestsupport.h"

#include "core/session_identity.h"
#include "historyUI/historymodel.h"
#include "historyUI/historytreescrollerbar.h"
#include "historyUI/historytreeview.h"
#include "historyUI/items/historyitemmessagebase.h"
#include "historyUI/items/historyitemtime.h"
#include "historyUI/rowtexts.h"
#include "xmppmessageobject.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

using Message = Xmpp::Message;

// A message row of a given time, without content.
class TestRow : public HistoryItemMessageBase {
public:
	TestRow(const QString &key, qint64 time) : HistoryItemMessageBase(key, nullptr) {
		setTime(time);
	}
	int type() const override {
		return TextItem;
	}
	void paint(QPainter *painter, const PaintOption &option) override {
		Q_UNUSED(painter);
		Q_UNUSED(option);
	}

protected:
	void countBubbleWidth() override {
		_bubbleSize.setWidth(_width / 2);
	}
	void countBubbleHeight() override {
		_bubbleSize.setHeight(40);
	}
	// The row is 50 px high at any width, with a 40 px bubble inside. The sum of heights in
	// removalAndHeights counts on that 50, so change both together.
	void relayout() override {
		countBubbleWidth();
		countBubbleHeight();
		setHeight(50);
	}
	bool showsSenderName() const override {
		return false;
	}
	bool showsAvatar() const override {
		return false;
	}
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override {
		Q_UNUSED(painter);
		Q_UNUSED(r);
		Q_UNUSED(option);
	}
};

// Shows how many indexes the views keep.
class ProbeModel : public HistoryModel {
public:
	// persistentIndexList() is protected in QAbstractItemModel, so the count can be read only from
	// within a subclass.
	int persistentCount() const {
		return persistentIndexList().size();
	}
};

// Sets the process-wide TZ variable for one block and puts the saved value back at its end.
// Declare it ahead of any model or local QDateTime in the block: they must be built in the new
// zone, and the scope, declared first, is destroyed last.
class ZoneScope {
public:
	explicit ZoneScope(const QByteArray &zone) : _was(qgetenv("TZ")) {
		qputenv("TZ", zone);
		// The C library keeps the zone it has read, so a changed TZ takes effect for certain only
		// after tzset(). The destructor needs the same pair of calls in the same order.
		tzset();
	}
	~ZoneScope() {
		qputenv("TZ", _was);
		tzset();
	}

private:
	QByteArray _was;
};

// Every invariant of the tree, as a failure text (empty when all hold).
QString brokenInvariant(const HistoryModel &model, const QMap<QString, qint64> &expected) {
	const auto root = model.root();
	// A model not yet filled, or just cleared, has no children at all. One emptied by single
	// removals may keep its two spacers: it passes through the checks below, where the loop finds
	// no date row and 0 rows match 0 expected.
	if (expected.isEmpty() && root->childCount() == 0) {
		return QString();
	}
	if (root->childCount() < 2) {
		return QStringLiteral("no spacers");
	}
	const auto top = root->child(0), bottom = root->child(root->childCount() - 1);
	if (top->type() != HistoryItemBase::SpaceItem || top->time() != 0 || bottom->type() != HistoryItemBase::SpaceItem
		|| bottom->time() != HistoryModel::kBottomSpaceTime) {
		return QStringLiteral("spacers misplaced");
	}
	auto rows = 0;
	// Children 0 and childCount() - 1 are the spacers, so everything between them has to be a date
	// row holding at least one message row.
	for (auto i = 1; i < root->childCount() - 1; ++i) {
		const auto date = root->child(i);
		if (date->type() != HistoryItemBase::TimeItem || !date->childCount()) {
			return QStringLiteral("date row %1 wrong or empty").arg(i);
		}
		// Equal times fail too, which catches two date rows for one day. The first date row is not
		// compared with the top spacer, whose time is 0: the epoch is itself midnight in UTC, so
		// its date row may have time 0 as well.
		if (i > 1 && root->child(i - 1)->time() >= date->time()) {
			return QStringLiteral("date rows out of order at %1").arg(i);
		}
		for (auto j = 0; j != date->childCount(); ++j) {
			const auto row = date->child(j);
			if (AttentionRows::dayStartTime(row->time()) != date->time()) {
				return QStringLiteral("row %1 under the wrong day").arg(row->key());
			}
			// Unlike date rows, message rows may share a time, so only a later time ahead of an
			// earlier one counts as broken.
			if (j && date->child(j - 1)->time() > row->time()) {
				return QStringLiteral("rows out of order under %1").arg(i);
			}
			// The key lookup has to return this very row. Two rows with one key would fail here,
			// since item() gives back a single row for a key.
			if (model.item(row->key()) != row || !model.indexOf(row).isValid()) {
				return QStringLiteral("row %1 not found by key").arg(row->key());
			}
			// For a key that is not expected, the default -1 becomes the largest quint64, which no
			// time used in these tests equals, so stray rows are reported here as well.
			if (quint64(expected.value(row->key(), -1)) != row->time()) {
				return QStringLiteral("unexpected row %1").arg(row->key());
			}
			++rows;
		}
	}
	// Each row counted was expected and unique by key, so equal counts mean that the two sets are
	// the same. A smaller count means that expected rows are missing from the tree.
	return (rows == expected.size()) ? QString() : QStringLiteral("%1 rows, %2 expected").arg(rows).arg(expected.size());
}

} // namespace

// Each test builds its own model or widgets, so the tests share only the widget layer and the
// signed-in id set in initTestCase. A slot named with _data feeds its rows to the slot of the same
// name without that ending.
class AttentionModelTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		// The "own chat" case of receipts relies on this id: its message is with u1001, so it is a
		// chat with oneself.
		Xmpp::setSelf(QStringLiteral("u1001"));
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void treeOperations() {
		HistoryItemRoot root(nullptr);
		QList<TestRow*> rows;
		for (const auto time : { 10, 20, 20, 30 }) {
			rows.append(new TestRow(QString::number(rows.size()), time));
			root.insertChild(root.childCount(), rows.last());
		}
		TestRow early(QStringLiteral("early"), 5), late(QStringLiteral("late"), 40), equal(QStringLiteral("eq"), 20);
		// The root holds 10, 20, 20, 30 at positions 0 to 3, so time 5 belongs at 0 and time 40 at
		// 4, past the end.
		QCOMPARE(root.insertPosition(&early), 0);
		QCOMPARE(root.insertPosition(&late), 4);
		const auto pos = root.insertPosition(&equal);
		// A row of equal time goes after at least one of its equals: 2 is between the two 20s and
		// 3 is behind both. Position 1, ahead of both, would fail although the times would still
		// be in order.
		QVERIFY(pos == 2 || pos == 3);
		QCOMPARE(root.insertPosition(nullptr), -1);
		// Positions out of range are clamped for insertion: 99 becomes 4, the end of four rows,
		// and -3 becomes 0. child() and takeChild() instead answer such positions with nullptr;
		// with six rows, 6 is the first one past the end.
		QCOMPARE(root.insertChild(99, &late), 4);
		QCOMPARE(root.insertChild(-3, &early), 0);
		QCOMPARE(root.child(-1), nullptr);
		QCOMPARE(root.takeChild(6), nullptr);
		QCOMPARE(root.takeChild(0), &early);
		QCOMPARE(early.parentItem(), nullptr);
		// Both inserted stack rows are now out of the root, which is left with the four heap rows
		// that qDeleteAll frees.
		root.takeChild(root.indexOfChild(&late));
		qDeleteAll(rows);

		HistoryItemSpace space(0, 5, nullptr);
		QSignalSpy changed(&space, &HistoryItemBase::heightChanged);
		// A height of 0 is raised to 1 px, so the later setHeight(1) changes nothing and the two
		// calls emit a single heightChanged.
		space.setHeight(0);
		QCOMPARE(space.resize(-1), 1);
		space.setHeight(1);
		QCOMPARE(changed.count(), 1);
	}

	// Random insertions and removals over 90 days keep the tree sound, in zones west and east of
	// UTC and in one whose clocks skip midnight; rows at the epoch stay above every later day.
	void invariants_data() {
		// QFETCH reads a column by name and exact type, hence the unsigned literals for quint32.
		// The seeds are fixed so that a failing run can be repeated.
		QTest::addColumn<QByteArray>("zone");
		QTest::addColumn<quint32>("seed");
		QTest::newRow("UTC") << QByteArray("UTC") << 1u;
		QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << 2u;
		QTest::newRow("Santiago, midnight DST") << QByteArray("America/Santiago") << 3u;
	}
	void invariants() {
		QFETCH(QByteArray, zone);
		QFETCH(quint32, seed);
		ZoneScope scope(zone);
		HistoryModel model;
		// The tester is attached before the first row, so it follows every later change of the
		// model through its signals and reports a breach as a failure of this test.
		QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
		model.setWidth(400);
		QRandomGenerator random(seed);
		QMap<QString, qint64> expected;
		// Without a zone argument QDateTime takes local time, so this is midnight in the zone that
		// scope has just set.
		const auto base = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
		// 90 days are 7,776,000,000 ms, more than a 32-bit int holds, so the product has to start
		// from a qint64.
		const auto span = qint64(90) * 24 * 3600 * 1000;
		auto next = 0;
		for (auto step = 0; step != 600; ++step) {
			// Rolls 0 to 5 insert and 6 to 9 remove, about 360 insertions against 240 removals in
			// 600 steps, so the tree grows to some 120 rows. With nothing to remove, any roll
			// inserts.
			const auto roll = random.bounded(10);
			if (roll < 6 || expected.isEmpty()) {
				auto time = base + qint64(random.generate64() % quint64(span));
				// Roll 0 reuses the time of a row still present, since two random milliseconds out
				// of 90 days would hardly ever coincide.
				if (roll == 0 && !expected.isEmpty()) {
					time = expected.value(expected.keys().value(random.bounded(expected.size())));
				} else if (roll == 1) {
					time = 0; // the epoch: east of UTC its local midnight lies before it
				}
				const auto key = QStringLiteral("m%1").arg(next++);
				model.addMessageItem(new TestRow(key, time));
				expected.insert(key, time);
			} else {
				// QMap keeps its keys sorted, so a given seed picks the same key on each run; a
				// hash with a random order would make failures hard to repeat.
				const auto key = expected.keys().value(random.bounded(expected.size()));
				model.removeItem(key);
				expected.remove(key);
			}
			const auto broken = brokenInvariant(model, expected);
			QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(broken)));
		}
		// The oldest message comes first; after clearing there is nothing and no spacer.
		if (!expected.isEmpty()) {
			const auto first = model.item(model.firstMessageKey());
			QVERIFY(first);
			for (const auto time : expected) {
				QVERIFY(first->time() <= quint64(time));
			}
		}
		model.removeItem(QStringLiteral("unknown"));
		QVERIFY(brokenInvariant(model, expected).isEmpty());
		model.clear();
		QCOMPARE(model.topSpaceHeight(), 0);
		QVERIFY(model.firstMessageKey().isEmpty());
		model.addMessageItem(new TestRow(QStringLiteral("again"), base));
		// The first row after clear() brings the spacers back: top spacer, one date row, bottom
		// spacer.
		QCOMPARE(model.root()->childCount(), 3);
		// Objects released with deleteLater() wait for an event loop, and none runs inside this
		// function, so their deletion is carried out here while the model still exists.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}

	// The last row of a day takes its date row along; the top spacer never goes below 1 px and the
	// total height follows the rows.
	void removalAndHeights() {
		ZoneScope scope("UTC");
		HistoryModel model;
		model.setWidth(300);
		const auto day = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
		model.addMessageItem(new TestRow(QStringLiteral("a"), day));
		model.addMessageItem(new TestRow(QStringLiteral("b"), day + 3600 * 1000));
		model.addMessageItem(new TestRow(QStringLiteral("c"), day + 24 * 3600 * 1000));
		// Two spacers and two days: a and b fall on 1 March, c on 2 March. Removing a leaves b
		// under its date row, so the count stays 4; removing c empties its day, so the count drops
		// to 3.
		QCOMPARE(model.root()->childCount(), 4);
		model.removeItem(QStringLiteral("a"));
		QCOMPARE(model.root()->childCount(), 4);
		model.removeItem(QStringLiteral("c"));
		QCOMPARE(model.root()->childCount(), 3);
		const auto date = qobject_cast<HistoryItemTime*>(model.root()->child(1));
		QVERIFY(date);
		QCOMPARE(date->key(), HistoryItemTime::DateKeyPrefix.arg(AttentionRows::dayStartTime(quint64(day))));
		model.setTopSpaceHeight(0);
		QCOMPARE(model.topSpaceHeight(), 1);
		model.setTopSpaceHeight(120);
		// The sum is the top space of 120, the date row's current height, 50 for the one TestRow
		// left and the padding from the style.
		QCOMPARE(model.totalHeight(), 120 + date->resize(-1) + 50 + int(st::historyPadding));
		// ItemNeverHasChildren lets QTreeView pass over message rows when it expands, which is
		// what expandedTree relies on.
		QCOMPARE(model.flags(model.indexOf(model.item(QStringLiteral("b")))), Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
		QCOMPARE(model.flags(model.indexOf(date)), Qt::ItemIsEnabled);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}

	// Expanding the tree marks the date rows only: message rows never hold rows and leave no
	// persistent index behind for every later removal to walk.
	void expandedTree() {
		ZoneScope scope("UTC");
		ProbeModel model;
		QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
		HistoryTreeView view;
		view.setModel(&model);
		model.setWidth(400);
		const auto day = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
		QMap<QString, qint64> expected;
		for (auto i = 0; i != 60; ++i) {
			const auto key = QStringLiteral("m%1").arg(i);
			// i % 3 spreads the rows over three days, 20 to a day, and the added seconds keep
			// their times distinct.
			const auto time = day + (i % 3) * 24 * 3600 * 1000LL + i * 1000LL;
			model.addMessageItem(new TestRow(key, time));
			expected.insert(key, time);
		}
		view.expandAll();
		// There are five top rows, three dates and two spacers, so a count below 10 shows that the
		// 60 message rows left no indexes.
		QVERIFY(model.persistentCount() < 10);
		for (auto i = 1; i != 4; ++i) {
			QVERIFY(view.isExpanded(model.index(i, 0)));
		}
		// Every second key goes, ten from each day, so all three date rows stay and the first must
		// still be expanded afterwards.
		for (auto i = 0; i != 60; i += 2) {
			const auto key = QStringLiteral("m%1").arg(i);
			model.removeItem(key);
			expected.remove(key);
		}
		QVERIFY(brokenInvariant(model, expected).isEmpty());
		QVERIFY(view.isExpanded(model.index(1, 0)));
		// The view lets go of the model before the deferred deletions run, so it is no longer
		// attached when they happen.
		view.setModel(nullptr);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}

	// The one decimal is cut off, not rounded: 1048575 bytes are 1023.999 KB and give 1023.9. MB
	// is the largest unit, so 1 GiB reads 1024.0 MB. The top case also guards precision: as a
	// double, INT64_MAX rounds up to 2^63 and would give 8796093022208.0.
	void fileSizes_data() {
		QTest::addColumn<qint64>("bytes");
		QTest::addColumn<QString>("text");
		QTest::newRow("0") << qint64(0) << "0 B";
		QTest::newRow("1023") << qint64(1023) << "1023 B";
		QTest::newRow("1024") << qint64(1024) << "1.0 KB";
		QTest::newRow("1536") << qint64(1536) << "1.5 KB";
		QTest::newRow("1048575") << qint64(1048575) << "1023.9 KB";
		QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
		QTest::newRow("1572864") << qint64(1572864) << "1.5 MB";
		QTest::newRow("1 GiB") << qint64(1) * 1024 * 1024 * 1024 << "1024.0 MB";
		QTest::newRow("near the top") << qint64(INT64_MAX) << "8796093022207.9 MB";
	}
	void fileSizes() {
		QFETCH(qint64, bytes);
		QFETCH(QString, text);
		QCOMPARE(AttentionRows::fileSizeText(bytes), text);
	}

	// Enum values travel as plain ints and are cast back in receipts. Neighbouring rows mostly
	// differ in one input, so a failure points at the value that decided the kind. Kinds 0, 1 and
	// 2 have no text.
	void receipts_data() {
		QTest::addColumn<int>("dir");
		QTest::addColumn<int>("state");
		QTest::addColumn<int>("chat");
		QTest::addColumn<int>("read");
		QTest::addColumn<int>("burn");
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("with");
		QTest::addColumn<int>("kind");
		QTest::addColumn<QString>("text");
		const auto single = int(Message::SingleChat), group = int(Message::GroupChat);
		const auto text = int(Message::Text), file = int(Message::File);
		QTest::newRow("incoming") << int(Message::Recv) << int(Message::Success) << single << int(Message::peerRead) << 0
			<< text << "u1002" << 0 << QString();
		QTest::newRow("failed") << int(Message::Send) << int(Message::Error) << single << 0 << 0 << text << "u1002" << 1
			<< QString();
		QTest::newRow("sending") << int(Message::Send) << int(Message::Inprogress) << group << 0 << 0 << text
			<< "u1_1" << 2 << QString();
		QTest::newRow("sent") << int(Message::Send) << int(Message::Success) << single << int(Message::Sent) << 0 << text
			<< "u1002" << 3 << "Sent";
		QTest::newRow("received") << int(Message::Send) << int(Message::Success) << single
			<< int(Message::peerReceived) << 0 << text << "u1002" << 4 << "Received";
		QTest::newRow("read") << int(Message::Send) << int(Message::Success) << single << int(Message::peerRead) << 0
			<< text << "u1002" << 5 << "Read";
		// The same message as "read" except for its type: a file turns kind 5 into 6 and changes
		// the words.
		QTest::newRow("file read") << int(Message::Send) << int(Message::Success) << single << int(Message::peerRead)
			<< 0 << file << "u1002" << 6 << "File received";
		QTest::newRow("own chat") << int(Message::Send) << int(Message::Success) << single << int(Message::peerRead)
			<< 0 << text << "u1001" << 0 << QString();
		QTest::newRow("group sent") << int(Message::Send) << int(Message::Success) << group << int(Message::groupUnread)
			<< 0 << text << "u1_1" << 7 << "Sent";
		// For an unread group message the burn type decides: 0 gives kind 7 and "Sent", 1 gives
		// kind 8.
		QTest::newRow("group burn") << int(Message::Send) << int(Message::Success) << group << int(Message::groupUnread)
			<< 1 << text << "u1_1" << 8 << "No one burnt";
		QTest::newRow("group some read") << int(Message::Send) << int(Message::Success) << group
			<< int(Message::groupSomeoneRead) << 0 << text << "u1_1" << 9 << "Some one read";
		// The burn type stays 0 here, so kind 10 follows from the read state alone.
		QTest::newRow("group some burnt") << int(Message::Send) << int(Message::Success) << group
			<< int(Message::groupSomeoneBurnt) << 0 << text << "u1_1" << 10 << "Some one burnt";
		QTest::newRow("group all read") << int(Message::Send) << int(Message::Success) << group
			<< int(Message::groupAllRead) << 0 << text << "u1_1" << 11 << "All read";
	}
	void receipts() {
		QFETCH(int, dir);
		QFETCH(int, state);
		QFETCH(int, chat);
		QFETCH(int, read);
		QFETCH(int, burn);
		QFETCH(int, type);
		QFETCH(QString, with);
		QFETCH(int, kind);
		QFETCH(QString, text);
		Message message(QStringLiteral("receipt"));
		message.setSaving(false);
		message.setDir(Message::MessageDir(dir));
		message.setState(Message::MessageStatus(state));
		message.setChatType(Message::ChatType(chat));
		message.setReadState(Message::ReadStatus(read));
		message.setBurnType(Message::MessageBurnType(burn));
		message.setType(Message::ChatMessageType(type));
		message.setWith(with);
		QCOMPARE(AttentionRows::receiptKind(&message), kind);
		QCOMPARE(AttentionRows::receiptText(&message), text);
	}

	// The mark is the name, two spaces and at most four last characters of what follows the last
	// u: 123456789 gives 6789, while 12 is shown whole without its u.
	void waterMarkText_data() {
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("text");
		QTest::newRow("nine digits") << "u123456789" << "Ann  6789";
		QTest::newRow("short tail") << "u12" << "Ann  12";
		QTest::newRow("tail after the last u") << "u99u1234567" << "Ann  4567";
	}
	void waterMarkText() {
		QFETCH(QString, id);
		QFETCH(QString, text);
		QCOMPARE(HistoryTreeView::waterMarkText(id, QStringLiteral("Ann")), text);
	}

	// Page step 10, range 30, height 200: a 50 px handle at 75 for value 15; track presses and a
	// drag move the value by whole steps; without range nothing is drawn.
	void scrollerArithmetic() {
		QWidget parent;
		QScrollBar bar(Qt::Vertical);
		bar.setPageStep(10);
		HistoryTreeScrollerBar scroller(&bar, &parent);
		scroller.resize(6, 200);
		QCOMPARE(scroller.handleLength(), 0);
		bar.setRange(0, 30);
		// The handle takes the page's share of the content: 200 * 10 / (30 + 10) = 50. That leaves
		// 150 px of travel for 30 steps, so value 15 puts its top at 75.
		QCOMPARE(scroller.handleLength(), 50);
		bar.setValue(15);
		QCOMPARE(scroller.handleTop(), 75);
		QTest::mousePress(&scroller, Qt::LeftButton, {}, QPoint(3, 150));
		// A press on the track maps y over the full height: 150 * 30 / 200 = 22.5, rounded to 23.
		// The drag start is then moved to where 23 lies on that scale, 23 * 200 / 30 = 153, and
		// the press at 40 gives 40 * 30 / 200 = 6.
		QCOMPARE(bar.value(), 23);
		QCOMPARE(scroller.dragStartY(), 153);
		QTest::mouseRelease(&scroller, Qt::LeftButton, {}, QPoint(3, 150));
		QTest::mousePress(&scroller, Qt::LeftButton, {}, QPoint(3, 40));
		QCOMPARE(bar.value(), 6);
		QTest::mouseRelease(&scroller, Qt::LeftButton, {}, QPoint(3, 40));
		bar.setValue(15);
		// At value 15 the handle covers 75 to 125, so this press grabs it without a jump. The drag
		// then counts over the free travel: 30 px at 5 px a step are 6 steps, from 15 to 21.
		QTest::mousePress(&scroller, Qt::LeftButton, {}, QPoint(3, 100));
		// The event is built by hand so that it carries the left button as held, which marks the
		// move as a drag.
		QMouseEvent move(QEvent::MouseMove, QPoint(3, 130), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(&scroller, &move);
		QCOMPARE(bar.value(), 21);
		QTest::mouseRelease(&scroller, Qt::LeftButton, {}, QPoint(3, 130));
		bar.setRange(0, 0);
		QCOMPARE(scroller.handleLength(), 0);
		QCOMPARE(scroller.handleTop(), 0);
		scroller.resize(6, 0);
		QCOMPARE(scroller.handleLength(), 0);
	}
};

// With Qt Widgets in use this macro creates a QApplication, which the widgets in these tests need.
// The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AttentionModelTest)
#include "tst_attentionmodel.moc"
