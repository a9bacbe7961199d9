// The web-view program's download history: the day tree and its items, the rows the delegate
// paints and the links it finds under the pointer, and the download view fed with the main
// program's answers (keys, polling, removals, empty state, presses on the links).
#include "downloadfile/downloadeventstruct.h"
#include "downloadfile/downloadfiledelegate.h"
#include "downloadfile/downloadfilemodel.h"
#include "downloadfile/downloadfiletree.h"
#include "pexichatwbconfigure.h"
#include "pwprotoc.h"
#include "resource.h"
#include "webviewresources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {

// Local time matters here: tree() formats each day in local time as well, so a UTC value would
// move the midnight and 23:59 cases into another day wherever the zone has an offset.
quint64 at(int year, int month, int day, int hour = 12, int minute = 0) {
	return quint64(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch());
}

// Numbers are stored as double, the way JSON carries them. A double is exact up to 2^53, far above
// a millisecond time of 2024 (about 1.7e12), so times and sizes come back unchanged. The key has
// to match the item's own key or fromJson ignores the record.
QJsonObject record(const QString &key, const QString &name, quint64 created, int status, quint64 size = 1000,
	quint64 offset = 0, bool exists = true) {
	return QJsonObject{ { "key", key }, { "name", name }, { "createTime", double(created) },
		{ "updateTime", double(created) }, { "fileSize", double(size) }, { "status", status },
		{ "downloadOffset", double(offset) }, { "fileExists", exists } };
}

// The envelope of a list or progress answer. The view compares this key with that of its own
// latest request, so callers read it from the request signal instead of inventing one, except
// where an answer is meant to be dropped.
QByteArray answer(const QString &key, const QJsonArray &data) {
	return QJsonDocument(QJsonObject{ { "key", key }, { "data", data } }).toJson(QJsonDocument::Compact);
}

// The files under each day, newest day first, as "MM-dd: name name".
QStringList tree(DownloadFileModel &model) {
	QStringList result;
	for (int row = 0; row < model.rowCount(); ++row) {
		const auto day = model.index(row, 0);
		// The casts are unchecked and rely on the level: a top-level index points to a
		// ModelItemDate, a child of it to a ModelItemFile. Nothing is sorted here, so the result
		// shows the order the model itself keeps.
		const auto group = static_cast<ModelItemDate*>(day.internalPointer());
		QStringList names;
		for (int file = 0; file < model.rowCount(day); ++file) {
			names << static_cast<ModelItemFile*>(model.index(file, 0, day).internalPointer())->name();
		}
		result << QDateTime::fromMSecsSinceEpoch(qint64(group->time())).toString("MM-dd") + ": " + names.join(' ');
	}
	return result;
}

} // namespace

// Qt Test runs the private slots in order of declaration, initTestCase first, and takes the rows
// for a test from the slot of the same name ending in _data. Each test builds its own model or
// view; what they share is the configuration set once at the start and the common icon resources.
class HistoryTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		webViewInitResources();
		PexiChatWBConfigure::init();
		// Both scales are pinned to one because the tests below compare plain pixel numbers, such
		// as rows 120 high and icons 48 x 48.
		PexiChatWBConfigure::SetScreenScale(PexiChatWBConfigure::dbisOne);
		PexiChatWBConfigure::SetRealScale(PexiChatWBConfigure::dbisOne);
	}

	void daysNewestFirst_data() {
		// Each row is an order of arrival, as indexes into the list of files in daysNewestFirst;
		// the expected tree is the same for all. With 0, 3, 2, 1 the days of 3 and 1 March exist
		// before b.txt arrives, so its day has to be put between them, and b0.txt has to go in
		// front of the older a.txt.
		QTest::addColumn<QList<int>>("order");
		QTest::newRow("newest first") << QList<int>{ 0, 1, 2, 3 };
		QTest::newRow("oldest first") << QList<int>{ 3, 2, 1, 0 };
		QTest::newRow("middle day last") << QList<int>{ 0, 3, 2, 1 };
	}

	void daysNewestFirst() {
		QFETCH(QList<int>, order);
		const QList<QPair<QString, quint64>> files = {
			{ "c.txt", at(2024, 3, 3, 9) },
			{ "b.txt", at(2024, 3, 2, 0, 0) }, // at midnight: the day that begins then
			{ "b0.txt", at(2024, 3, 1, 23, 59) },
			{ "a.txt", at(2024, 3, 1, 8) },
		};
		// Declared before the model, which is built on its address, so that it is destroyed after
		// the model.
		ModelItemRoot root;
		DownloadFileModel model(&root);
		for (const auto index : order) {
			const auto item = new ModelItemFile(files.at(index).first);
			item->fromJson(record(files.at(index).first, files.at(index).first, files.at(index).second, 2));
			model.insertItem(item);
		}
		QCOMPARE(tree(model), QStringList({ "03-03: c.txt", "03-02: b.txt", "03-01: b0.txt a.txt" }));
	}

	// Both records carry the same time, so a newcomer may be placed only before files that are
	// strictly older. If equal times counted as older, "second" would come first.
	void sameTimeKeepsArrivalOrder() {
		ModelItemRoot root;
		DownloadFileModel model(&root);
		for (const auto name : { "first", "second" }) {
			const auto item = new ModelItemFile(name);
			item->fromJson(record(name, name, at(2024, 5, 5), 2));
			model.insertItem(item);
		}
		QCOMPARE(tree(model), QStringList({ "05-05: first second" }));
		const auto day = model.index(0, 0);
		// Indexes are equal only when row, column, internal pointer and model agree, so parent()
		// has to rebuild exactly the index that index() gives for the day.
		QCOMPARE(model.parent(model.index(1, 0, day)), day);
		QVERIFY(!model.parent(day).isValid());
		// Removes one file below the day. The day itself stays because "second" is still in it.
		QVERIFY(model.removeRows(0, 1, day));
		QCOMPARE(tree(model), QStringList({ "05-05: second" }));
	}

	void recordsOfAnotherKeyChangeNothing() {
		ModelItemFile item("k1");
		item.fromJson(record("k2", "other.pdf", at(2024, 1, 1), 2));
		QVERIFY(item.name().isEmpty());
		item.fromJson(QJsonObject{ { "name", "no key.pdf" } });
		QVERIFY(item.name().isEmpty());
		// The key matches, so the record is read, but with a wrong type in every other field. The
		// number is not taken as a name and the text "2" not as a status, while the text "2048"
		// does count as a size. A text for fileExists reads as false.
		item.fromJson(QJsonObject{ { "key", "k1" }, { "name", 5 }, { "status", "2" }, { "fileSize", "2048" },
			{ "fileExists", "yes" } });
		QCOMPARE(item.name(), QString());
		QCOMPARE(item.status(), ModelItemFile::ModelItemStatusAdded);
		QCOMPARE(item.fileSize(), quint64(2048));
		QVERIFY(!item.fileExists());
	}

	// The endings are compared with their case, so report.PDF falls to the general icon, as does
	// an ending that is not listed. For backup.tar.gz the double ending still leads to the archive
	// icon.
	void iconsByName_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("icon");
		QTest::newRow("upper-case ending") << "report.PDF" << "other";
		QTest::newRow("jpeg is not listed") << "photo.jpeg" << "other";
		QTest::newRow("tar.gz") << "backup.tar.gz" << "rar";
		QTest::newRow("log") << "trace.log" << "txt";
		QTest::newRow("pptx") << "plan.pptx" << "ppt";
		QTest::newRow("docx") << "memo.docx" << "doc";
		QTest::newRow("wav") << "voice.wav" << "audio";
		QTest::newRow("mp4") << "clip.mp4" << "video";
	}

	void iconsByName() {
		QFETCH(QString, name);
		QFETCH(QString, icon);
		const auto resource = Resource::ShareInstance();
		// The comparison is by pointer: icon() has to hand out the shared pixmap of the resources,
		// not an equal copy.
		const QMap<QString, QPixmap*> icons{ { "other", resource->otherIcon() }, { "rar", resource->rarIcon() },
			{ "txt", resource->txtIcon() }, { "ppt", resource->pptIcon() }, { "doc", resource->docIcon() },
			{ "audio", resource->audioIcon() }, { "video", resource->videoIcon() } };
		ModelItemFile item("k");
		item.setName(name);
		QCOMPARE(item.icon(), icons.value(icon));
		QVERIFY(!item.icon()->isNull());
		QCOMPARE(item.icon()->size(), QSize(48, 48));
	}

	void missingFilesTurnGrey() {
		ModelItemFile ready("k1");
		ready.fromJson(record("k1", "a.zip", 1, ModelItemFile::ModelItemStatusReady));
		// A partial record: only fileExists changes, while the name and the ready status from the
		// first record stay. Grey needs both, a ready status and a file that is gone.
		ready.fromJson(QJsonObject{ { "key", "k1" }, { "fileExists", false } });
		QCOMPARE(ready.icon(), Resource::ShareInstance()->rarGrayIcon());
		// Different pointers could still show the same picture, so the pixels are compared too.
		QVERIFY(Resource::ShareInstance()->rarGrayIcon()->toImage() != Resource::ShareInstance()->rarIcon()->toImage());

		ModelItemFile running("k2");
		// The file is reported as absent here as well, but the download is still running, so the
		// coloured icon stays.
		running.fromJson(record("k2", "a.zip", 1, ModelItemFile::ModelItemStatusDownloading, 10, 0, false));
		QCOMPARE(running.icon(), Resource::ShareInstance()->rarIcon());
	}

	// The unit changes at each factor of 1024 and the decimal is cut off, not rounded: 1048575 /
	// 1024 is 1023.999, shown as 1023.9 KB, where rounding would give 1024.0 KB. GB is the largest
	// unit, so 2^41 bytes read as 2048.0 GB.
	void sizeTexts_data() {
		QTest::addColumn<quint64>("bytes");
		QTest::addColumn<QString>("text");
		QTest::newRow("0") << quint64(0) << "0.0 B";
		QTest::newRow("1023") << quint64(1023) << "1023.0 B";
		QTest::newRow("1024") << quint64(1024) << "1.0 KB";
		QTest::newRow("1536") << quint64(1536) << "1.5 KB";
		QTest::newRow("1048575") << quint64(1048575) << "1023.9 KB";
		QTest::newRow("1048576") << quint64(1048576) << "1.0 MB";
		QTest::newRow("2 TB stays in GB") << (quint64(2) << 40) << "2048.0 GB";
	}

	void sizeTexts() {
		QFETCH(quint64, bytes);
		QFETCH(QString, text);
		QCOMPARE(ModelItemFile::formatSizeTextEx(bytes), text);
	}

	void progressTexts() {
		ModelItemFile item("k");
		// The speed is the difference between two offsets set one after the other. A previous
		// offset of 0 gives nothing to measure from, so the text stays empty instead of showing
		// 500 bytes.
		item.setDownloadOffset(500);
		QVERIFY(item.downloadOffsetText().isEmpty()); // no size yet
		QVERIFY(item.downloadSpeedText().isEmpty()); // the first offset after 0
		item.setFileSize(1000);
		// 953 of 1000 bytes are 95.3 %, and 953 - 500 gives the speed of 453 bytes.
		item.setDownloadOffset(953);
		QCOMPARE(item.downloadOffsetText(), QStringLiteral("95.3 %"));
		QCOMPARE(item.downloadSpeedText(), QStringLiteral("453.0 B"));
		// No progress has a fixed text of its own; the size formatting would give "0.0 B".
		item.setDownloadOffset(953);
		QCOMPARE(item.downloadSpeedText(), QStringLiteral("0 kb"));
		// 2000 - 953 = 1047 bytes, which is 1.02 KB and is cut to 1.0. The offset is beyond the
		// size of 1000, so the percentage is held at 100, and a whole percentage is written
		// without a decimal.
		item.setDownloadOffset(2000);
		QCOMPARE(item.downloadSpeedText(), QStringLiteral("1.0 KB"));
		QCOMPARE(item.downloadOffsetText(), QStringLiteral("100 %"));
		QCOMPARE(item.downloadPercent(), 100.f);
		// A new transfer starts from the first byte again: no huge amount appears.
		item.setDownloadOffset(100);
		QCOMPARE(item.downloadSpeedText(), QStringLiteral("0 kb"));
		QCOMPARE(item.downloadOffsetText(), QStringLiteral("10 %"));
	}

	void shortenedNames() {
		QFont font;
		font.setPixelSize(14);
		const QFontMetrics metrics(font);
		ModelItemFile item("k");
		item.setName("abcd");
		// Shortening keeps the last five characters. A name of four has nothing to cut, so it
		// comes back whole even for a width of one pixel.
		QCOMPARE(item.nameText(1, metrics), QStringLiteral("abcd"));
		item.setName("quarterly-report.pdf");
		const auto whole = metrics.horizontalAdvance(item.name());
		// A width that is exactly that of the name still counts as enough.
		QCOMPARE(item.nameText(whole, metrics), item.name());
		const auto width = whole / 2;
		const auto shortened = item.nameText(width, metrics);
		QVERIFY(shortened.endsWith(QStringLiteral("...t.pdf")) || shortened.endsWith(QStringLiteral("...rt.pdf")));
		QVERIFY(shortened.endsWith(QStringLiteral("t.pdf")));
		QVERIFY(shortened.contains(QStringLiteral("...")));
		QVERIFY(metrics.horizontalAdvance(shortened) <= width);
		QVERIFY(shortened.startsWith(QStringLiteral("qu")));
		// The longest head that fits: one more character would not.
		const auto head = shortened.left(shortened.indexOf(QStringLiteral("...")));
		// Equality is allowed because a head that fills the width to the last pixel may already
		// count as too long. The candidate is rebuilt as head plus one character, the dots and the
		// five-character tail.
		QVERIFY(metrics.horizontalAdvance(item.name().left(head.size() + 1) + QStringLiteral("...") + item.name().right(5)) >= width);
	}

	void rowsAndLinks() {
		ModelItemRoot root;
		DownloadFileModel model(&root);
		// The returned indexes are plain ones that later insertions do not adjust. The files are
		// therefore added from newest to oldest: each new one goes behind those already there and
		// no earlier index shifts.
		const auto add = [&](const QString &key, int status, bool exists, quint64 created) {
			const auto item = new ModelItemFile(key);
			item->fromJson(record(key, key + ".pdf", created, status, 1000, 500, exists));
			model.insertItem(item);
			return model.index(item);
		};
		const auto failed = add("failed", ModelItemFile::ModelItemStatusFailed, true, at(2024, 3, 2, 10));
		const auto missing = add("missing", ModelItemFile::ModelItemStatusReady, false, at(2024, 3, 2, 9));
		const auto running = add("running", ModelItemFile::ModelItemStatusDownloading, true, at(2024, 3, 1, 9));
		DownloadFileDelegate delegate;
		QStyleOptionViewItem option;
		const QRect row(0, 0, 600, delegate.fileRowHeight());
		QCOMPARE(delegate.sizeHint(option, failed), QSize(300, 120));
		QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(300, 30));

		// getState hands back a newly made link through its last argument, or leaves the pointer
		// null. The caller owns it, so it goes straight into a unique_ptr. The shape is passed by
		// reference to show whether the delegate changed it.
		const auto probe = [&](const QModelIndex &index, QPoint pos, Qt::CursorShape &shape) {
			ILink *link = nullptr;
			delegate.getState(pos, row, index, shape, link);
			std::unique_ptr<ILink> owned(link);
			return owned;
		};
		Qt::CursorShape shape = Qt::IBeamCursor;
		// The remove icon, 12 x 12 at (600 - 1 - 58 - 12, 14).
		auto link = probe(running, QPoint(600 - 1 - 58 - 6, 20), shape);
		QVERIFY(qobject_cast<RemoveLink*>(link.get()));
		QCOMPARE(shape, Qt::PointingHandCursor);
		QStringList actions;
		// From here on this name hides the record() helper, so no further JSON records can be
		// built with it in this test.
		const LinkCallback record = [&](QString action, QString key) { actions << action + ' ' + key; };
		// The right button must not reach the callback; the single entry in the list comes from
		// the left press.
		link->onClick(Qt::RightButton, record);
		link->onClick(Qt::LeftButton, record);
		QCOMPARE(actions, QStringList({ "removedownloadfile running" }));

		// The name: an arrow and no link. A day row leaves what it was given.
		shape = Qt::IBeamCursor;
		QVERIFY(!probe(failed, QPoint(120, 50), shape));
		QCOMPARE(shape, Qt::ArrowCursor);
		shape = Qt::IBeamCursor;
		QVERIFY(!probe(model.index(0, 0), QPoint(100, 10), shape));
		QCOMPARE(shape, Qt::IBeamCursor);

		// The link text at the right end of the content, vertically centred.
		QFont font = PexiChatWBConfigure::font();
		font.setPixelSize(14);
		const QFontMetrics metrics(font);
		const auto linkAt = [&](const QString &text) {
			// The text ends 5 pixels left of the 58-pixel margin, so half its width back from
			// there is its middle. Vertically the point lies 2 pixels below the top of a line
			// centred in the band from 40 to 80. The metrics have to come from the configured font
			// at 14 pixels, or the point misses the text.
			return QPoint(600 - 1 - 58 - 5 - metrics.horizontalAdvance(text) / 2, 40 + (40 - metrics.height()) / 2 + 2);
		};
		link = probe(failed, linkAt(PexiChatWBConfigure::WebFileRedownloadText()), shape);
		QVERIFY(qobject_cast<RedownloadLink*>(link.get()));
		// A ready file whose file is gone shows no link text, yet its place still answers.
		link = probe(missing, linkAt(PexiChatWBConfigure::WebFileOpenInFolderText()), shape);
		QVERIFY(qobject_cast<OpenInFolderLink*>(link.get()));
		// A running download offers no link at that place.
		QVERIFY(!probe(running, linkAt(PexiChatWBConfigure::WebFileOpenInFolderText()), shape));
	}

	void paintedRows() {
		ModelItemRoot root;
		DownloadFileModel model(&root);
		const auto add = [&](const QString &key, quint64 offset, quint64 created) {
			const auto item = new ModelItemFile(key);
			item->fromJson(record(key, key + ".bin", created, ModelItemFile::ModelItemStatusDownloading, 1000, offset));
			model.insertItem(item);
			return model.index(item);
		};
		// Again added from newest to oldest so that the indexes stay right: "half" is the first of
		// two files on 2 March, "newest-last" the second, and "oldest-last" the single file of 1
		// March.
		const auto half = add("half", 500, at(2024, 3, 2, 10));
		const auto newestLast = add("newest-last", 1000, at(2024, 3, 2, 9));
		const auto oldestLast = add("oldest-last", 1000, at(2024, 3, 1, 9));
		DownloadFileDelegate delegate;
		const auto paint = [&](const QModelIndex &index) {
			QImage image(600, delegate.fileRowHeight(), QImage::Format_RGB32);
			// Starting from black makes a pixel the delegate leaves unpainted differ from the
			// white background that span() relies on.
			image.fill(Qt::black);
			QPainter painter(&image);
			QStyleOptionViewItem option;
			option.rect = image.rect();
			delegate.paint(&painter, option, index);
			return image;
		};
		// Only the bar, right of the name: it ends at the first white pixel after it began.
		const QColor blue(108, 165, 209), track(194, 194, 194), line(226, 226, 226);
		// Gives the first and last x of a colour along y = 60, the middle of the content band, or
		// -1 for both when the colour does not occur. The scan starts at 250 to get past the icon
		// and the name.
		const auto span = [&](const QImage &image, const QColor &color) {
			QPair<int, int> result(-1, -1);
			const auto y = 40 + 40 / 2;
			auto inBar = false;
			for (int x = 250; x < image.width(); ++x) {
				const auto c = image.pixelColor(x, y);
				if (c == QColor(Qt::white)) {
					if (inBar) {
						break;
					}
					continue;
				}
				inBar = true;
				// The tolerance takes in smoothed edges without mixing up the two colours: blue
				// and track differ by 86 + 29 + 15 = 130 in total, so no pixel can be within 30 of
				// both.
				if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 30) {
					result.first = (result.first < 0) ? x : result.first;
					result.second = x;
				}
			}
			return result;
		};
		// The bar is 150 pixels long with round caps 5 pixels beyond each end.
		const auto full = paint(newestLast);
		const auto fullBlue = span(full, blue);
		QVERIFY(qAbs(fullBlue.second - fullBlue.first - (150 + 10)) <= 3);
		QCOMPARE(span(full, track).first, -1); // all of the track is covered
		const auto halfImage = paint(half);
		const auto halfBlue = span(halfImage, blue);
		const auto halfTrack = span(halfImage, track);
		// With half done, the bar's length runs from the first blue pixel to the last track pixel.
		QVERIFY(qAbs(halfTrack.second - halfBlue.first - (150 + 10)) <= 3);
		// At 50 % the blue line ends at the middle of the bar.
		QVERIFY(qAbs((halfBlue.second - 5) - (halfBlue.first + 5 + 75)) <= 3);

		// Separators: inside a day and after the oldest day's last file, not after a newer day's last.
		const auto hasLine = [&](const QImage &image) { return image.pixelColor(70, image.height() - 2) == line; };
		QVERIFY(hasLine(paint(half)));
		QVERIFY(!hasLine(paint(newestLast)));
		QVERIFY(hasLine(paint(oldestLast)));

		QImage day(600, 30, QImage::Format_RGB32);
		QPainter painter(&day);
		QStyleOptionViewItem option;
		option.rect = day.rect();
		delegate.paint(&painter, option, model.index(0, 0));
		QCOMPARE(day.pixelColor(2, 2), QColor(238, 238, 238));
	}

	void viewFollowsTheAnswers() {
		DownloadFileTree view;
		view.resize(600, 800);
		QSignalSpy listRequests(&view, &DownloadFileTree::requestFileList);
		QVERIFY(view.isEmptyState());

		// Two requests in a row: the second one makes the key of the first stale, and an answer
		// carrying that key must not fill the view.
		view.toRequestFileList();
		const auto stale = listRequests.last().at(0).toString();
		view.toRequestFileList();
		const auto current = listRequests.last().at(0).toString();
		QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(current).hasMatch());
		view.onRequestFileList(answer(stale, { record("x", "stale.pdf", at(2024, 3, 3), 2) }));
		QVERIFY(view.isEmptyState());
		// An empty list under the right key is a proper answer and leaves the empty state showing.
		view.onRequestFileList(answer(current, {}));
		QVERIFY(view.isEmptyState());

		view.toRequestFileList();
		view.onRequestFileList(answer(listRequests.last().at(0).toString(), {
			record("a", "a.pdf", at(2024, 3, 3), 2), record("b", "b.zip", at(2024, 3, 2), 3) }));
		QVERIFY(!view.isEmptyState());
		QCOMPARE(tree(*view.model()), QStringList({ "03-03: a.pdf", "03-02: b.zip" }));
		QVERIFY(view.tree()->isExpanded(view.model()->index(0, 0)));
		// A record already shown is updated in place.
		view.toRequestFileList();
		// The answer names only "a", yet "b" stays: a list answer adds and updates but does not
		// remove rows that it leaves out.
		view.onRequestFileList(answer(listRequests.last().at(0).toString(), { record("a", "renamed.pdf", at(2024, 3, 3), 2) }));
		QCOMPARE(tree(*view.model()), QStringList({ "03-03: renamed.pdf", "03-02: b.zip" }));

		// Removals follow the answers, not the requests.
		QSignalSpy removeRequests(&view, &DownloadFileTree::removeDownloadFile);
		// Asking for a removal only sends the request; both rows stay until the response comes.
		view.onRemoveDownloadFile("a");
		QCOMPARE(removeRequests.count(), 1);
		QCOMPARE(tree(*view.model()).size(), 2);
		// The value of "key" is not compared with a request, and fileKey picks the row. The file
		// was the only one of its day, so the day goes with it.
		view.onRemoveHistoryResponse("{\"key\":\"any\",\"fileKey\":\"a\"}");
		QCOMPARE(tree(*view.model()), QStringList({ "03-02: b.zip" }));
		// Without a "key" the response is ignored, although its fileKey names an existing row.
		view.onRemoveHistoryResponse("{\"fileKey\":\"b\"}");
		QCOMPARE(tree(*view.model()).size(), 1);
		view.onRemoveHistoryResponse("{\"key\":\"any\",\"fileKey\":\"b\"}");
		QVERIFY(view.isEmptyState());

		view.toRequestFileList();
		view.onRequestFileList(answer(listRequests.last().at(0).toString(), {
			record("c", "c.pdf", at(2024, 3, 3), 2), record("d", "d.pdf", at(2024, 3, 1), 2) }));
		QVERIFY(!view.isEmptyState());
		view.onRemoveAllHistoryResponse("{\"key\":\"whatever\"}");
		QVERIFY(view.isEmptyState());
		QCOMPARE(view.model()->rowCount(), 0);
		// The lookup by key has to be emptied along with the rows, or it would still hand out an
		// item that is no longer in the model.
		QVERIFY(!view.item("c"));
	}

	void progressIsPolled() {
		DownloadFileTree view;
		QSignalSpy listRequests(&view, &DownloadFileTree::requestFileList);
		QSignalSpy polls(&view, &DownloadFileTree::requestFileDownloadOffsetList);
		view.toRequestFileList();
		view.onRequestFileList(answer(listRequests.last().at(0).toString(), {
			record("run", "run.bin", at(2024, 3, 3), 1, 1000, 100), record("done", "done.bin", at(2024, 3, 3), 2) }));
		// One running record is enough to start the timer; the finished one beside it is left out
		// of the question that the tick sends.
		QVERIFY(view.isPolling());
		QTRY_COMPARE_WITH_TIMEOUT(polls.count(), 1, 2500);
		QCOMPARE(polls.last().at(1).toStringList(), QStringList({ "run" }));
		// An answer with another key is dropped; the right one updates the row.
		view.onRequestFileDownloadOffset(answer("other", { record("run", "run.bin", 0, 1, 1000, 900) }));
		QCOMPARE(view.item("run")->downloadOffset(), quint64(100));
		// Progress answers carry no name or creation time. The row is found by its key and only
		// the given fields change.
		view.onRequestFileDownloadOffset(answer(polls.last().at(0).toString(), {
			QJsonObject{ { "key", "run" }, { "downloadOffset", 1000 }, { "status", 2 }, { "fileSize", 1000 },
				{ "fileExists", true } } }));
		QCOMPARE(view.item("run")->status(), ModelItemFile::ModelItemStatusReady);
		// Nothing downloads any more: the next tick stops the timer and asks nothing.
		QTRY_VERIFY_WITH_TIMEOUT(!view.isPolling(), 2500);
		QCOMPARE(polls.count(), 1);

		// Downloading again restarts the polling.
		view.onRestartDownloadResponse("{\"key\":\"k\",\"fileKey\":\"done\"}");
		// The response alone puts the row back to downloading, before any progress answer, and
		// that is what gives the timer something to ask about again.
		QCOMPARE(view.item("done")->status(), ModelItemFile::ModelItemStatusDownloading);
		QVERIFY(view.isPolling());
		QTRY_COMPARE_WITH_TIMEOUT(polls.count(), 2, 2500);
		QCOMPARE(polls.last().at(1).toStringList(), QStringList({ "done" }));
	}

	void pressesOnLinks() {
		DownloadFileTree view;
		view.resize(600, 600);
		view.show();
		QSignalSpy listRequests(&view, &DownloadFileTree::requestFileList);
		view.toRequestFileList();
		view.onRequestFileList(answer(listRequests.last().at(0).toString(), {
			record("ready", "ready.pdf", at(2024, 3, 3), 2) }));
		// The row's place is measured only once the window is shown and laid out; the clicks below
		// go through real mouse events of the viewport.
		QVERIFY(QTest::qWaitForWindowExposed(&view));
		QSignalSpy opened(&view, &DownloadFileTree::openFileFoler);
		QSignalSpy removed(&view, &DownloadFileTree::removeDownloadFile);
		const auto viewport = view.tree()->viewport();
		const auto rect = view.tree()->visualRect(view.model()->index(view.item("ready")));
		QFont font = PexiChatWBConfigure::font();
		font.setPixelSize(14);
		const QFontMetrics metrics(font);
		// The same place as in rowsAndLinks, counted from the row's real right edge. visualRect is
		// in viewport coordinates, which is why the clicks go to the viewport and not to the tree.
		const QPoint link(rect.right() - 58 - 5 - metrics.horizontalAdvance(PexiChatWBConfigure::WebFileOpenInFolderText()) / 2,
			rect.top() + 40 + 20);
		QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, link);
		QCOMPARE(opened.count(), 0);
		QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, link);
		QCOMPARE(opened.count(), 1);
		QCOMPARE(opened.last().at(0).toString(), QStringLiteral("ready"));
		QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(rect.right() - 58 - 6, rect.top() + 20));
		QCOMPARE(removed.count(), 1);
		// The file's key is the second argument of the removal signal, while openFileFoler has it
		// as the first.
		QCOMPARE(removed.last().at(1).toString(), QStringLiteral("ready"));
	}
};

// The class is declared in this source file, so the moc output has to be included below for its
// meta-object to be built.
QTEST_MAIN(HistoryTest)
#include "tst_history.moc"
