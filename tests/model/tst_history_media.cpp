// Media parts of message rows built from stored messages: their sizes at a table of widths, what
// is painted and hit where, and how they enter the chat's lists.
#include "historyfixture.h"
#include "testsupport.h"

#include "model/history/history_article.h"
#include "model/history/history_audio.h"
#include "model/history/history_contact.h"
#include "model/history/history_document.h"
#include "model/history/history_linkpreview.h"
#include "model/history/history_media.h"
#include "model/history/history_photo.h"
#include "model/history/history_video.h"
#include "model/history/history_vote.h"
#include "model/history/history_webpage.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_options.h"
#include "gui/text/text_utilities.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "style/style.h"
#include "records/xmppattachment.h"
#include "records/xmppmessagestore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace Xmpp;

namespace {

// Paints the whole row as the chat window would, in row coordinates. The width sets only the size
// of the image: the row keeps the layout it was last given, so lay the history out for the same
// width first. A row of height 0 still gets one pixel line, because a QImage without a height is
// null and cannot be painted on.
QImage paint(const HistoryItem *item, int width) {
	QImage result(width, qMax(item->height(), 1), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::white);
	Painter p(&result);
	item->draw(p, 0);
	return result;
}

// Hit-tests the whole row, in row coordinates, and names the link by its type. An empty name means
// that no link lies there. The cursor state is handed out in both cases, since the date block sets
// a state where there may be no link at all.
QString linkType(const HistoryItem *item, QPoint point, int32 *state = nullptr) {
	TextLinkPtr link;
	int32 cursor = 0;
	item->linkStateAt(link, cursor, point.x(), point.y());
	if (state) {
		*state = cursor;
	}
	return link ? QString(link->type()) : QString();
}

// The media part alone at its own width, over white; width 0 asks for nothing to be drawn.
QImage paintMedia(const HistoryItem *item, bool selected = false, int32 width = -1) {
	// The image takes the media's own size whatever width is passed on, so pictures drawn with
	// width 0 and with the default -1 can be compared pixel by pixel. Coordinates here start at
	// the media's corner, not the row's, so no message margins are to be added.
	const auto media = item->media();
	QImage result(qMax(media->width(), 1), qMax(media->height(), 1), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::white);
	Painter p(&result);
	media->draw(p, item, selected, width);
	return result;
}

// The counterpart of linkType() in the media's own coordinates, the same ones paintMedia() draws
// in. A point found here can therefore be looked up directly in the painted image.
QString mediaLink(const HistoryItem *item, QPoint point, int32 *state = nullptr, int32 width = -1) {
	TextLinkPtr link;
	int32 cursor = 0;
	item->media()->linkStateAt(link, cursor, point.x(), point.y(), item, width);
	if (state) {
		*state = cursor;
	}
	return link ? QString(link->type()) : QString();
}

// The bounding rectangle of the media's points whose hit test gives the link type.
QRect mediaLinkArea(const HistoryItem *item, const QString &type) {
	// Starts as a null rectangle, which a union ignores, so the first hit alone decides the
	// initial corner, and no hit at all leaves the result empty. The result is only a bounding
	// box: points inside it may still give another link or none. Each point costs a full hit test,
	// so callers that need the area more than once keep it.
	QRect result;
	const auto media = item->media();
	for (auto y = 0; y < media->height(); ++y) {
		for (auto x = 0; x < media->width(); ++x) {
			if (mediaLink(item, QPoint(x, y)) == type) {
				result |= QRect(x, y, 1, 1);
			}
		}
	}
	return result;
}

// The colour as an opaque value, in the form QImage::pixel() returns over an opaque ground, so the
// two can be compared with ==.
QRgb rgb(const style::color &color) {
	return color->pen.color().rgb();
}

} // namespace

// Qt Test calls each private slot as a test, with init() and cleanup() around every data row. A
// function ending in _data runs before the first init() of its test, so it can use what
// initTestCase() set up, such as styles and language, but not the fixture.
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
		// Every data row gets a fresh fixture, so tests may expect exact list counts and use the
		// same message ids again. When the check below fails, Qt Test does not run the test
		// function itself.
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		// Frees the fixture before the next init(). Without this, the assignment there would build
		// the new fixture while the old one still existed, and destroy the old one only
		// afterwards.
		_fixture.reset();
	}

	// Pictures are cut to the largest media size, then to the width available, never taller than
	// that width; a picture without a size takes the smallest photo size.
	void photoSizes_data() {
		QTest::addColumn<int>("imageWidth");
		QTest::addColumn<int>("imageHeight");
		QTest::addColumn<int>("rowWidth");
		QTest::addColumn<QSize>("shown");
		// The width available to a picture is the row's width less these margins. The expected
		// sizes are written in terms of them, so a change of the style's margins does not break
		// the narrow rows.
		const auto margins = st::msgMargin.left() + st::msgMargin.right();
		// The longer side is brought to 420 and the other follows: 500 * 420 / 1000 = 210.
		QTest::newRow("wide, room") << 1000 << 500 << 640 << QSize(420, 210);
		QTest::newRow("wide, narrow row") << 1000 << 500 << 300 << QSize(300 - margins, (300 - margins) / 2);
		// Here the height is the longer side, so the width shrinks with it: 300 * 420 / 2000 = 63.
		QTest::newRow("tall, room") << 300 << 2000 << 640 << QSize(63, 420);
		// The narrow row reduces the 63 x 420 picture a second time. Its height may not exceed the
		// available width, so the height becomes that width and 63 is scaled by the same ratio,
		// rounded down.
		QTest::newRow("tall, narrow row") << 300 << 2000 << 400 << QSize((400 - margins) * 63 / 420, 400 - margins);
		QTest::newRow("no size") << 0 << 0 << 640 << QSize(1, 1);
		// Sides travel in 16 bits: 40000 and 60000 are sides, not negative numbers (a 420 x 1 strip).
		QTest::newRow("panorama of 40000") << 40000 << 3000 << 640 << QSize(420, 31);
		// Both sides are equal and beyond the limit, so the result is the full square. A short
		// side read as negative would not keep this 1:1 shape.
		QTest::newRow("declared 60000 x 60000") << 60000 << 60000 << 640 << QSize(420, 420);
		QTest::newRow("declared 30000 x 60000") << 30000 << 60000 << 640 << QSize(210, 420);
	}
	void photoSizes() {
		QFETCH(int, imageWidth);
		QFETCH(int, imageHeight);
		QFETCH(int, rowWidth);
		QFETCH(QSize, shown);
		const auto item = photoRow("u2", "ph1", imageWidth, imageHeight, false);
		// photoRow() has already laid the history out at 640. This second layout brings the row to
		// the width under test, so a narrow case also shows that an existing row adapts.
		App::historyForPeer("u2")->layoutForWidth(rowWidth);
		const auto photo = static_cast<HistoryPhoto*>(item->media());
		QCOMPARE(QSize(photo->pixWidth(), photo->pixHeight()), shown);
		// The picture and the box around it differ: pixWidth() is the scaled picture, while
		// width() never drops below the smallest photo size. For the row without a size a 1 x 1
		// picture sits in a box of that smallest size, and the row's height counts the box, not
		// the picture.
		QCOMPARE(photo->width(), qMax(shown.width(), int(st::minPhotoSize)));
		QCOMPARE(item->height(), qMax(shown.height(), int(st::minPhotoSize)) + st::msgMargin.top() + st::msgMargin.bottom());
		QCOMPARE(brokenInvariant(App::historyForPeer("u2")), QString());
	}

	// The picture opens the viewer; its corner holds the date block; the dots of a picture still
	// loading are painted over it; a reply puts the picture in a bubble counted in its height.
	void photoPaintAndHits() {
		// An 800 x 600 picture without a reply, shown as 420 x 315. Its file was never fetched, so
		// the row paints the loading state.
		const auto item = photoRow("u2", "ph2", 800, 600, false);
		const auto photo = static_cast<HistoryPhoto*>(item->media());
		const auto picture = paint(item, 640);
		// Without a reply there is no bubble around the picture, so it starts right at the message
		// margins. This rectangle would be wrong for the replying row further down, where the
		// header and padding push the picture inwards.
		const QRect area(st::msgMargin.left(), st::msgMargin.top(), photo->width(), photo->pixHeight());
		QCOMPARE(linkType(item, area.center()), QStringLiteral("PhotoLink"));
		int32 state = 0;
		auto dateState = false;
		// The date block's width depends on the text of the time, so its exact left edge is not
		// assumed. A scan over the last 40 pixels near the bottom must meet it at least once.
		// linkType() writes the state on each call, so no earlier value leaks into the next point.
		for (auto x = area.right() - 40; x <= area.right(); ++x) {
			linkType(item, QPoint(x, area.bottom() - 8), &state);
			dateState = dateState || (state == HistoryInDateCursorState);
		}
		QVERIFY(dateState);
		// A point 20 pixels right of the picture is still inside the 640 wide row but outside the
		// media, so it must give no link.
		QCOMPARE(linkType(item, QPoint(area.right() + 20, area.center().y())), QString());
		QCOMPARE(QColor(picture.pixel(area.center())).rgb() != qRgb(255, 255, 255), true); // the dots' plate
		QCOMPARE(item->inDialogsText(), lang(lng_in_dlg_photo_recv));
		QCOMPARE(photo->historyText(), QStringLiteral("[ %1 ]").arg(lang(lng_in_dlg_photo)));

		const auto reply = photoRow("u2", "ph3", 800, 600, true);
		const auto replied = static_cast<HistoryPhoto*>(reply->media());
		QCOMPARE(replied->width(), replied->pixWidth() + st::mediaPadding.left() + st::mediaPadding.right());
		// Only a lower bound: the picture, the quoted header, the bottom padding and the margins
		// must all fit in.
		QVERIFY(reply->height() >= replied->pixHeight() + reply->replyHeaderHeight() + st::mediaPadding.bottom()
			+ st::msgMargin.top() + st::msgMargin.bottom());
		const auto replyPicture = paint(reply, 640);
		// A point just inside the left edge of the bubble, before the picture's own padding ends.
		// It shows the bubble colour only if the reply really put a background around the picture.
		QCOMPARE(QColor(replyPicture.pixel(st::msgMargin.left() + 2, st::msgMargin.top() + 6)), st::msgInBg->pen.color());
	}

	// Photo rows join the chat's photo list and leave it when destroyed.
	void photoOverview() {
		const auto history = App::historyForPeer("u2");
		const auto item = photoRow("u2", "ph4", 100, 100, false);
		// The fixture is new for this test, so the one row made above is the only photo in the
		// chat and its index must be 0.
		QCOMPARE(history->overviewCount(OverviewPhotos), 1);
		QCOMPARE(history->overviewIdAt(OverviewPhotos, 0), item->id());
		// The row is gone after this call, so its id is compared beforehand and the pointer is not
		// used again.
		item->destroy();
		QCOMPARE(history->overviewCount(OverviewPhotos), 0);
	}

	// A file card is as wide as the media column, wider for a long name; a received file has
	// room for its button; the sender's line and a quoted message add to the height.
	void documentSizes_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("src");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("reply");
		QTest::addColumn<int>("naturalWidth");
		QTest::addColumn<int>("height");
		// Works out the button widths for the current language. It has to come before _buttonWidth
		// is read, both here and in documentSizes(), which relies on this function having run
		// first.
		initMediaButtonWidths();
		const auto button = int(st::mediaSaveDelta) + _buttonWidth;
		// Height of the plain card: padding above and below the thumbnail square, plus the row
		// kept for the links under a file. The link row is counted even when the file is not on
		// disk, so the card does not grow when the download ends.
		const auto base = 2 * st::msgPadding.left() + int(st::mediaThumbSize) + int(st::msgDocLinkHeight);
		const auto nameLine = st::msgPadding.top() + st::msgNameFont->height;
		const auto longName = QStringLiteral("the quarterly report of every department, final version 3.pdf");
		const auto longWidth = st::mediaPadding.left() + int(st::mediaThumbSize) + st::mediaPadding.right()
			+ st::mediaFont->width(longName) + int(st::mediaNameSkip) + st::mediaPadding.right();
		// The long-name rows expect the width to come from the name. That only holds while the
		// name is wider than the media column, so a style or font change that breaks this
		// assumption stops here and not in a puzzling size mismatch.
		QVERIFY(longWidth > int(st::mediaMaxWidth));
		QTest::newRow("received") << "u2" << "u2" << "a.pdf" << false << int(st::mediaMaxWidth) + button << base;
		QTest::newRow("sent") << "u2" << "u1" << "a.pdf" << false << int(st::mediaMaxWidth) << base;
		QTest::newRow("long name, received") << "u2" << "u2" << longName << false << longWidth + button << base;
		QTest::newRow("long name, sent") << "u2" << "u1" << longName << false << longWidth << base;
		QTest::newRow("group") << "u1_1" << "u2" << "a.pdf" << false << int(st::mediaMaxWidth) + button << base + nameLine;
		// The quoted header's height is known only from a built row, so -1 asks documentSizes() to
		// work the expected height out itself.
		QTest::newRow("reply") << "u2" << "u2" << "a.pdf" << true << int(st::mediaMaxWidth) + button << -1;
	}
	void documentSizes() {
		QFETCH(QString, peer);
		QFETCH(QString, src);
		QFETCH(QString, name);
		QFETCH(bool, reply);
		QFETCH(int, naturalWidth);
		QFETCH(int, height);
		const auto item = fileRow(peer, "d1", Message::File, src, QStringLiteral("files/") + name, 4096, reply);
		const auto media = item->media();
		// At least as wide as the link row under a file on disk: its two links, then the time.
		const auto &font = st::msgDateFont;
		const auto links = st::msgPadding.left() + font->width(lang(lng_msg_doc_open_dir)) + int(st::msgDocLinkskip)
			+ font->width(lang(lng_msg_doc_save_as)) + st::msgDateDelta.x() + item->infoAreaWidth() + st::msgPadding.right();
		// Outgoing rows have no button, so neither its width nor the gap before it counts. For
		// received rows both come on top of the bubble.
		const auto button = item->isOutgoing() ? 0 : int(st::mediaSaveDelta) + _buttonWidth;
		// The table knows only the media column and the name. The link row depends on the language
		// and on the width of the time and state marks of this very row, so its minimum is applied
		// here, after the row exists.
		naturalWidth = qMax(naturalWidth, links + button);
		QCOMPARE(media->naturalWidth(), naturalWidth);
		if (height < 0) {
			height = 2 * st::msgPadding.left() + int(st::mediaThumbSize) + int(st::msgDocLinkHeight)
				+ st::msgPadding.top() + item->replyHeaderHeight();
		}
		QCOMPARE(media->height(), height);
		// In a row of 300 the natural width no longer fits. The card must give way and stay
		// between the margins, and the history's own bookkeeping must still hold after the new
		// layout.
		App::historyForPeer(peer)->layoutForWidth(300);
		QVERIFY(media->width() <= 300 - st::msgMargin.left() - st::msgMargin.right());
		QCOMPARE(brokenInvariant(App::historyForPeer(peer)), QString());
	}

	// The button follows the record (Download, Cancel while loading, Open With on disk) and is hit
	// where it is painted; while loading the card opens nothing; the two links under a file on disk
	// are painted where they are hit, and appear only then; the folder link goes to the shell.
	void documentPaintAndHits() {
		const auto item = fileRow("u2", "d2", Message::File, "u2", "files/notes.txt", 2048, false);
		const auto document = static_cast<HistoryDocument*>(item->media());
		const auto data = document->document();
		QCOMPARE(document->buttonText(), lang(lng_media_download));
		auto picture = paintMedia(item);
		// Found while the file is neither loaded nor loading. The same rectangle is used later to
		// show that Cancel takes exactly the place of Download.
		const auto button = mediaLinkArea(item, "DocumentSaveLink");
		QVERIFY(!button.isEmpty());
		QCOMPARE(button.right(), document->width() - 1);
		// The button stands beside the bubble on the white ground, so its paint is looked for
		// against white and not against the bubble colour. The area is drawn in by 4 pixels on
		// each side to leave out the edges.
		QVERIFY(paintedOver(picture, button.adjusted(4, 4, -4, -4), qRgb(255, 255, 255)));
		// The bubble proper: what remains of the media's width after the button and the gap before
		// it. A point in that gap must belong to neither of them, which the check two pixels right
		// of the bubble shows.
		const auto card = QRect(0, 0, document->width() - button.width() - int(st::mediaSaveDelta), document->height());
		QCOMPARE(mediaLink(item, card.center()), QStringLiteral("DocumentOpenLink"));
		QCOMPARE(QColor(picture.pixel(card.center())).rgb(), rgb(st::msgInBg));
		QCOMPARE(mediaLink(item, QPoint(card.right() + 2, card.center().y())), QString());
		QVERIFY(mediaLinkArea(item, "DocumentSaveAsLink").isEmpty());
		QCOMPARE(document->statusText(item), sizeToText(2048));

		// A loader on the record is what makes the card show the loading state. No byte has
		// arrived, so the status reads 0 of 2048.
		data->loader = new PexiCloudFileDownloader(data->id, "key", 2048, false, QString(), kDocumentDownloadKind,
			QString(), false);
		QCOMPARE(document->buttonText(), lang(lng_media_cancel));
		QCOMPARE(mediaLinkArea(item, "DocumentCancelLink"), button);
		QVERIFY(mediaLinkArea(item, "DocumentOpenLink").isEmpty());
		QCOMPARE(document->statusText(item), downloadProgressText(0, 2048));
		// The record's pointer is cleared before the loader is destroyed, so nothing that looks at
		// the record meanwhile can reach a dead loader. With the loader gone the card stops being
		// in its loading state.
		delete std::exchange(data->loader, nullptr);

		// The folder and the file in it are removed when this object goes out of scope, so the
		// checks that need the file on disk stay inside this function.
		QTemporaryDir dir;
		const auto path = dir.filePath("notes.txt");
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(QByteArray(2048, 'x'));
		// Closing writes out what QFile still buffers. The file then has its full 2048 bytes, the
		// size the attachment declares, before its location is recorded.
		file.close();
		data->location = downloadedLocation(path);
		QCOMPARE(document->buttonText(), lang(lng_media_open_with));
		picture = paintMedia(item);
		for (const auto type : { "DocumentSaveAsLink", "DocumentOpenInFolderLink" }) {
			const auto area = mediaLinkArea(item, type);
			QVERIFY2(!area.isEmpty(), type);
			// The links must lie in the reserved row at the bottom of the card. If they reached
			// higher, they would take clicks from the part of the card that opens the file.
			QVERIFY2(area.top() >= document->height() - int(st::msgDocLinkHeight), type);
			QVERIFY2(paintedOver(picture, area, rgb(st::msgInBg)), type);
			int32 state = 0;
			// The link row counts as part of the date area for the cursor, so a point on either
			// link gives the date state and a link at once.
			mediaLink(item, area.center(), &state);
			QCOMPARE(state, int32(HistoryInDateCursorState));
		}
		QVERIFY(mediaLinkArea(item, "DocumentSaveAsLink").left() > mediaLinkArea(item, "DocumentOpenInFolderLink").right());
		// The folder link asks the shell, on a left click, to show the file's folder: the registry
		// starts no file manager of its own.
		{
			struct Shell : BoxLayerHost {
				void showFileInFolder(const QString &path) override { shown.append(path); }
				QStringList shown;
			} shell;
			setBoxLayerHost(&shell);
			// The host is a plain global pointer to a local object. The guard is declared after
			// the shell, so it runs first on leaving the block, also when a check returns early,
			// and the pointer never outlives the object.
			const auto restore = qScopeGuard([] { setBoxLayerHost(nullptr); });
			const auto folder = mediaLinkArea(item, "DocumentOpenInFolderLink").center();
			TextLinkPtr link;
			int32 state = 0;
			// mediaLink() gives only the type's name. To click the link the object itself is
			// needed, so the hit test is called directly here.
			item->media()->linkStateAt(link, state, folder.x(), folder.y(), item, -1);
			QVERIFY(link);
			// The right click comes first and must do nothing. The recorded list holds exactly one
			// path at the end, so a reaction to it would show as a second entry.
			link->onClick(Qt::RightButton);
			link->onClick(Qt::LeftButton);
			QCOMPARE(shell.shown, QStringList{ path });
		}

		// The status overrides the file on disk: -1 reads as failed although the location is set.
		// Status 0 with an offset is an upload under way and uses the same progress text as a
		// download, here 1024 of 2048. Status 1 brings back the finished state for the checks that
		// follow.
		data->status = -1;
		QCOMPARE(document->statusText(item), lang(lng_attach_failed));
		data->status = 0;
		data->uploadOffset = 1024;
		QCOMPARE(document->statusText(item), downloadProgressText(1024, 2048));
		QVERIFY(document->isUploading());
		data->status = 1;

		// No width: nothing painted, nothing hit.
		QCOMPARE(paintMedia(item, false, 0), [&] {
			QImage white(picture.size(), QImage::Format_ARGB32_Premultiplied);
			white.fill(Qt::white);
			return white;
		}());
		QCOMPARE(mediaLink(item, card.center(), nullptr, 0), QString());

		QCOMPARE(document->historyText(), QStringLiteral("[ %1 : notes.txt ]").arg(lang(lng_in_dlg_file)));
		QCOMPARE(item->inDialogsText(), lang(lng_in_dlg_file_recv));
	}

	// A sent file on disk: both links of its link row lie inside the bubble, whole, in either
	// language (the Chinese folder link is the wider).
	void sentFileLinksInsideTheBubble_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("cover");
		QTest::newRow("English") << ":/langs/lang_en.strings" << ":/langs/lang_en_cover.strings";
		QTest::newRow("Chinese") << ":/langs/lang_zh.strings" << ":/langs/lang_zh_cover.strings";
	}
	void sentFileLinksInsideTheBubble() {
		QFETCH(QString, file);
		QFETCH(QString, cover);
		// Loading a language changes the texts for the whole program, so English is loaded again
		// on leaving the function. The guard is set up before the other language is loaded, so it
		// also runs when one of the checks below returns early.
		const auto english = qScopeGuard([] {
			LangFileLoader(QStringLiteral(":/langs/lang_en.strings"), LangKeyRequest(),
				QStringLiteral(":/langs/lang_en_cover.strings"));
		});
		const LangFileLoader language(file, LangKeyRequest(), cover);
		QVERIFY(language.errorText().isEmpty());
		const auto item = fileRow("u2", "d4-" + QString::number(qHash(file)), Message::File, "u1", "files/a.txt", 20, false);
		QVERIFY(item->isOutgoing());
		App::historyForPeer("u2")->layoutForWidth(640);
		QTemporaryDir dir;
		const auto path = dir.filePath("a.txt");
		QFile written(path);
		QVERIFY(written.open(QIODevice::WriteOnly));
		written.write(QByteArray(20, 'x'));
		written.close();
		// The file appears on disk after the row was laid out, and no new layout follows. The
		// links can only fit if the card's width allowed for them from the start, as
		// documentSizes() expects.
		static_cast<HistoryDocument*>(item->media())->document()->location = downloadedLocation(path);
		const auto folder = mediaLinkArea(item, "DocumentOpenInFolderLink");
		const auto saveAs = mediaLinkArea(item, "DocumentSaveAsLink");
		QVERIFY2(folder.left() >= st::msgPadding.left(), qPrintable(QString::number(folder.left())));
		// The area is exactly as wide as the link's text, so no part of it is cut off at the
		// bubble's edge.
		QCOMPARE(folder.width(), st::msgDateFont->width(lang(lng_msg_doc_open_dir)));
		QVERIFY(saveAs.left() > folder.right());
	}

	// A sent file has no button: the whole card opens it.
	void documentSent() {
		// The address ends in a slash, so the file has no name. That is why the history text below
		// holds only the kind of the message, without a colon and a name.
		const auto item = fileRow("u2", "d3", Message::File, "u1", "files/", 10, false);
		QVERIFY(mediaLinkArea(item, "DocumentSaveLink").isEmpty());
		const auto media = item->media();
		// Two pixels from the right edge, where a received file would have its button. Here the
		// point still belongs to the card.
		QCOMPARE(mediaLink(item, QPoint(media->width() - 2, media->height() / 2)), QStringLiteral("DocumentOpenLink"));
		QCOMPARE(media->historyText(), QStringLiteral("[ %1 ]").arg(lang(lng_in_dlg_file)));
		QCOMPARE(item->inDialogsText(), lang(lng_in_dlg_file_sent));
	}

	void documentNames_data() {
		QTest::addColumn<bool>("song");
		QTest::addColumn<QString>("performer");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("shown");
		QTest::newRow("file") << false << "" << "" << "tune.mp3";
		QTest::newRow("song without tags") << true << "" << "" << "tune.mp3";
		QTest::newRow("title only") << true << "" << "Morning" << "Morning";
		// The bytes are the UTF-8 form of an en dash, U+2013. Performer and title are joined with
		// it and a space on either side.
		QTest::newRow("both") << true << "The Band" << "Morning" << QString::fromUtf8("The Band \xe2\x80\x93 Morning");
		QTest::newRow("performer only") << true << "The Band" << ""
			<< QString::fromUtf8("The Band \xe2\x80\x93 Unknown Track");
	}
	void documentNames() {
		QFETCH(bool, song);
		QFETCH(QString, performer);
		QFETCH(QString, title);
		QFETCH(QString, shown);
		// The record stands on its own and is not tied to a row or a chat: the shown name depends
		// only on the file name and the song tags. The tags are set only for songs, so the first
		// row shows the file name.
		DocumentData document(QStringLiteral("n1"), QStringLiteral("tune.mp3"));
		if (song) {
			SongData data;
			data.performer = performer;
			data.title = title;
			document.setSong(data);
		}
		QCOMPARE(documentDisplayName(&document), shown);
	}

	// A name with a direction override paints as the same name without it, not as "photoexe.png"
	// for a file ending in ".exe".
	void documentNameAsPainted() {
		// U+202E makes the text after it run from right to left. Painted as it stands, "gnp.exe"
		// would appear as "exe.png", and the whole name as "photoexe.png".
		const auto rlo = QString(QChar(0x202E));
		const auto hostile = fileRow("u2", "dh1", Message::File, "u2", "files/photo" + rlo + "gnp.exe", 2048, false);
		const auto plain = fileRow("u2", "dh2", Message::File, "u2", "files/photognp.exe", 2048, false);
		const auto faked = fileRow("u2", "dh3", Message::File, "u2", "files/photoexe.png", 2048, false);
		const auto shown = paintMedia(hostile);
		// The three rows share sender, time and size, so the pictures can differ only through the
		// name. The last comparison proves that the images do tell such names apart, without which
		// the equality would say little.
		QCOMPARE(shown, paintMedia(plain));
		QVERIFY(shown != paintMedia(faked));
	}

	// A file of 5 GiB says so on its card, not 1 GiB (its low 32 bits).
	void documentLargeSize() {
		// The value is widened before the shift, since 5 << 30 does not fit in an int. It is
		// 5368709120 bytes, or 5120 MiB, and cut to 32 bits it would leave 1073741824.
		const qint64 large = qint64(5) << 30;
		const auto item = fileRow("u2", "dh4", Message::File, "u2", "files/disk image.iso", large, false);
		const auto document = static_cast<HistoryDocument*>(item->media());
		QCOMPARE(document->document()->size, large);
		QCOMPARE(document->statusText(item), QStringLiteral("5120.0 MB"));
	}

	// Files join the chat's file list, songs its music list.
	void documentOverview() {
		const auto history = App::historyForPeer("u2");
		const auto file = fileRow("u2", "d4", Message::File, "u2", "files/a.pdf", 10, false);
		SongData song;
		song.title = QStringLiteral("Morning");
		song.duration = 65;
		// The song tags go into the record before the row is made, because joining the chat
		// decides by them which list the row enters. The record is found by the same id the
		// message carries.
		App::documentRecord("d5")->setSong(song);
		const auto music = fileRow("u2", "d5", Message::File, "u2", "files/b.mp3", 10, false);
		QCOMPARE(history->overviewCount(OverviewDocuments), 1);
		QCOMPARE(history->overviewIdAt(OverviewDocuments, 0), file->id());
		QCOMPARE(history->overviewCount(OverviewAudioDocuments), 1);
		QCOMPARE(history->overviewIdAt(OverviewAudioDocuments, 0), music->id());
		// The status of a song not on disk combines its 65 seconds with its 10 bytes, where a
		// plain file shows the size alone.
		QCOMPARE(static_cast<HistoryDocument*>(music->media())->statusText(music), durationAndSizeText(65, 10));
		music->destroy();
		QCOMPARE(history->overviewCount(OverviewAudioDocuments), 0);
	}

	// A received video has the file card's button; a sent one opens from the whole card; the
	// status follows the record; an unopened received video shows its dot after the status.
	void videoCard() {
		// Takes one record through its states in turn: waiting, loading, failed, finished. Each
		// step undoes the one before, so keep their order when adding checks.
		const auto received = fileRow("u2", "v1", Message::Video, "u2", "videos/clip.mp4", 300000, false);
		const auto video = static_cast<HistoryVideo*>(received->media());
		initMediaButtonWidths();
		QCOMPARE(video->naturalWidth(), int(st::mediaMaxWidth) + int(st::mediaSaveDelta) + _buttonWidth);
		QCOMPARE(video->height(), 2 * st::mediaPadding.top() + int(st::mediaThumbSize) + st::msgPadding.left());
		const auto button = mediaLinkArea(received, "VideoSaveLink");
		QVERIFY(!button.isEmpty());
		QCOMPARE(button.right(), video->width() - 1);
		const auto thumb = QRect(st::msgPadding.left(), st::mediaPadding.top(), int(st::mediaThumbSize), int(st::mediaThumbSize));
		QCOMPARE(mediaLink(received, thumb.center()), QStringLiteral("VideoOpenLink"));
		QCOMPARE(video->statusText(), sizeToText(300000));
		const auto data = video->video();
		data->loader = new PexiCloudFileDownloader(data->id, "key", 300000, false, QString(), kVideoDownloadKind,
			QString(), false);
		QCOMPARE(video->buttonText(), lang(lng_media_cancel));
		QCOMPARE(mediaLink(received, button.center()), QStringLiteral("VideoCancelLink"));
		// While the video loads, its thumbnail opens nothing, and only the button, now Cancel, can
		// be clicked.
		QCOMPARE(mediaLink(received, thumb.center()), QString());
		delete std::exchange(data->loader, nullptr);
		data->status = -1;
		QCOMPARE(video->statusText(), lang(lng_attach_failed));
		data->status = 1;

		// The unread dot, in its colour right after the status text.
		QVERIFY(received->isMediaUnread());
		// The dot's place is worked out from the same parts the card is built from: right of the
		// thumbnail, past the status text and a skip, then half the dot's size to reach its
		// centre. The status must be the final one here, since a different text would move the
		// dot.
		const auto left = st::msgPadding.left() + int(st::mediaThumbSize) + st::mediaPadding.right();
		const auto statusTop = st::mediaPadding.top() + int(st::mediaThumbSize) - int(st::mediaDetailsShift)
			- st::mediaFont->height;
		const QPoint dot(left + st::mediaFont->width(video->statusText()) + int(st::mediaUnreadSkip) + int(st::mediaUnreadSize) / 2,
			statusTop + st::mediaFont->height / 2);
		const auto picture = paintMedia(received);
		// A square of 3 x 3 around the centre is enough to find the dot, and small enough not to
		// touch the status text beside it.
		QVERIFY(paintedOver(picture, QRect(dot - QPoint(1, 1), QSize(3, 3)), rgb(st::msgInBg)));
		// The mark is set on the stored message, not on the row. The next paint must already leave
		// the dot out, with no new layout in between.
		received->message()->setMediaIsRead(true);
		QVERIFY(!paintedOver(paintMedia(received), QRect(dot - QPoint(1, 1), QSize(3, 3)), rgb(st::msgInBg)));

		const auto sent = fileRow("u2", "v2", Message::Video, "u1", "videos/clip.mp4", 300000, false);
		QCOMPARE(sent->media()->naturalWidth(), int(st::mediaMaxWidth));
		QVERIFY(mediaLinkArea(sent, "VideoSaveLink").isEmpty());
		QCOMPARE(mediaLink(sent, thumb.center()), QStringLiteral("VideoOpenLink"));
		QCOMPARE(sent->inDialogsText(), lang(lng_in_dlg_video_sent));
		// Received and sent videos both enter the chat's video list, so the two rows made here
		// count together.
		QCOMPARE(App::historyForPeer("u2")->overviewCount(OverviewVideos), 2);
	}

	// Small voice messages are fetched once they are shown, once a run; large and failed ones wait
	// for a click.
	void voiceAutoDownload_data() {
		QTest::addColumn<qint64>("size");
		QTest::addColumn<int>("status");
		QTest::addColumn<bool>("wanted");
		// The limit itself is excluded: 1048575 bytes, one less than 1 MiB, is still fetched, and
		// 1048576 is not.
		QTest::newRow("largest fetched") << qint64(1048575) << 1 << true;
		QTest::newRow("too large") << qint64(1048576) << 1 << false;
		QTest::newRow("failed") << qint64(1000) << -1 << false;
	}
	void voiceAutoDownload() {
		QFETCH(qint64, size);
		QFETCH(int, status);
		QFETCH(bool, wanted);
		// Builds a separate id for each data row from its name, with the spaces replaced: "too
		// large" gives "a-too-large". No row can then meet the voice record of another.
		const auto id = QStringLiteral("a-%1").arg(QTest::currentDataTag()).replace(' ', '-');
		const auto item = fileRow("u2", id, Message::Audio, "u2", "voice/a.amr", size, false);
		const auto audio = static_cast<HistoryAudio*>(item->media());
		audio->audio()->status = status;
		QCOMPARE(audio->wantsAutoDownload(), wanted);
		paintMedia(item);
		// The paint only queues the download, so there is no loader yet. It is created when the
		// events are processed, outside the painting code.
		QVERIFY(!audio->audio()->loader); // not from inside the paint
		QCoreApplication::processEvents();
		QCOMPARE(audio->audio()->loader != nullptr, wanted);
		// Cancelling is remembered: the message no longer wants an automatic download, and
		// painting it again, with the events processed, starts none. The rows that never had a
		// loader go through the same steps and must end the same way.
		audio->audio()->cancel();
		QVERIFY(!audio->wantsAutoDownload());
		paintMedia(item);
		QCoreApplication::processEvents();
		QVERIFY(!audio->audio()->loader);
	}

	// The status of a voice message: its length and size until it is there, then its length; the
	// whole card plays it, except while it loads; the dot marks an unplayed received one.
	void voiceCard() {
		// At 5000000 bytes the message is above the automatic download limit, so the paints below
		// start no loader that would change its status.
		const auto item = fileRow("u2", "a1", Message::Audio, "u2", "voice/a.amr", 5000000, false);
		const auto audio = static_cast<HistoryAudio*>(item->media());
		const auto data = audio->audio();
		data->duration = 65;
		QCOMPARE(audio->naturalWidth(), int(st::mediaMaxWidth));
		QCOMPARE(audio->height(), 2 * st::msgPadding.left() + int(st::mediaThumbSize));
		const auto sizeText = audio->statusText(item);
		QVERIFY(sizeText.contains(sizeToText(5000000)));
		// With its data present the message counts as there, so the status becomes the bare
		// length, 65 seconds, and the icon turns to play. A failed status takes precedence over
		// the data and brings the plain audio icon back.
		data->setData(QByteArray("voice"));
		const style::sprite *icon = nullptr;
		QCOMPARE(audio->statusText(item, &icon), durationToText(65));
		QCOMPARE(*icon, st::mediaPlayInImg);
		data->status = -1;
		QCOMPARE(audio->statusText(item, &icon), lang(lng_attach_failed));
		QCOMPARE(*icon, st::mediaAudioInImg);
		data->status = 1;
		// The link covers the card exactly, from corner to corner: a voice message has no separate
		// button beside it.
		QCOMPARE(mediaLinkArea(item, "AudioOpenLink"), QRect(0, 0, audio->width(), audio->height()));

		const auto left = st::msgPadding.left() + int(st::mediaThumbSize) + st::mediaPadding.right();
		const auto statusTop = st::msgPadding.left() + int(st::mediaThumbSize) - int(st::mediaDetailsShift)
			- st::mediaFont->height;
		// The dot follows the status text, so its place is computed after the status was set back
		// to 1. With the failed text, which has another width, it would be looked for in the wrong
		// place.
		const QPoint dot(left + st::mediaFont->width(audio->statusText(item)) + int(st::mediaUnreadSkip)
			+ int(st::mediaUnreadSize) / 2, statusTop + st::mediaFont->height / 2);
		QVERIFY(paintedOver(paintMedia(item), QRect(dot - QPoint(1, 1), QSize(3, 3)), rgb(st::msgInBg)));
		const auto sent = fileRow("u2", "a2", Message::Audio, "u1", "voice/b.amr", 5000000, false);
		QVERIFY(!sent->isMediaUnread());
		QCOMPARE(sent->inDialogsText(), lang(lng_in_dlg_audio_sent));
		QCOMPARE(audio->historyText(), QStringLiteral("[ %1 ]").arg(lang(lng_in_dlg_audio)));
		QCOMPARE(App::historyForPeer("u2")->overviewCount(OverviewAudios), 2);
	}


	// A card shows what it carries; the peer it names is looked up, never stored from the card;
	// a private bot's card stays in its chat; a broken card shows nothing and may not travel.
	void contactCards_data() {
		QTest::addColumn<QString>("content");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("known");
		QTest::addColumn<bool>("forward");
		// All cards carry the same details and differ only in the name, which is the id the peer
		// is looked up by. The kind of the card follows from that id: in these rows a user, a
		// group or a bot.
		const auto card = [](const char *name) {
			return QStringLiteral(R"({"name":"%1","nickname":"Nick Name","pexiid":"px-77","photo_thumb_url":"k"})").arg(name);
		};
		// The texts are turned into QString because the type streamed into a row must be exactly
		// the one declared for its column.
		QTest::newRow("known user") << card("u3") << QString(lang(lng_friend_card)) << true << true;
		QTest::newRow("unknown user") << card("u999") << QString(lang(lng_friend_card)) << false << true;
		QTest::newRow("group") << card("u1_1") << QString(lang(lng_group_card)) << true << true;
		QTest::newRow("public bot") << card("bot_open") << QString(lang(lng_bot_card)) << true << true;
		QTest::newRow("private bot") << card("bot_closed") << QString(lang(lng_bot_card)) << true << false;
		// A bot that cannot be looked up is treated like a private one and may not be forwarded,
		// while an unknown user may.
		QTest::newRow("unknown bot") << card("bot_unknown") << QString(lang(lng_bot_card)) << false << false;
		QTest::newRow("broken") << QStringLiteral("{not json") << QString() << false << false;
	}
	void contactCards() {
		QFETCH(QString, content);
		QFETCH(QString, kind);
		QFETCH(bool, known);
		QFETCH(bool, forward);
		// Both bots are registered for every row, so a row's result depends on the name in its
		// card alone. No bot is added under the third name used in the table, which keeps it
		// unknown.
		for (const auto open : { true, false }) {
			Xmpp::Bot bot(open ? QStringLiteral("bot_open") : QStringLiteral("bot_closed"));
			bot.setNickname(QStringLiteral("helper"));
			bot.setIsPublic(open);
			Xmpp::peerData()->addOrUpdateBot(&bot, false);
		}
		auto message = stored("u2", { "c1", HistoryFixture::timeOf(1), 1, false, "u2", content, false, Message::Card });
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QVERIFY(item && item->media());
		const auto contact = static_cast<HistoryContact*>(item->media());
		QCOMPARE(contact->type(), MediaTypeContact);
		QCOMPARE(contact->kindText(), kind);
		QCOMPARE(contact->peer() != nullptr, known);
		QCOMPARE(contact->canForward(), forward);
		QCOMPARE(contact->canStoreToCloud(), forward);
		// Runs after the card was built and asked for its peer, so it shows that neither step
		// created a record. The broken card has no id to ask about and is left out.
		if (!known && !contact->peerId().isEmpty()) {
			QVERIFY(!Xmpp::peerData()->peer(contact->peerId()));
		}
		QCOMPARE(contact->naturalWidth(), HistoryContact::kWidth);
		// The line with the kind of the card takes height only when there is a kind. A broken card
		// is one line shorter, and its avatar moves up by the same amount, which the paint check
		// below allows for.
		QCOMPARE(contact->height(), st::mediaPadding.top() + int(st::mediaThumbSize) + st::mediaPadding.bottom()
			+ (kind.isEmpty() ? 0 : st::mediaFont->height));
		QCOMPARE(contact->historyText(), QString());
		QCOMPARE(item->inDialogsText(), lang(lng_in_dlg_card_recv));
		// The avatar square is painted, the card gives no link.
		const auto picture = paintMedia(item);
		const auto top = st::mediaPadding.top() + (kind.isEmpty() ? 0 : st::mediaFont->height);
		// A square of 32 pixels well inside the avatar, away from its edges. Something must be
		// drawn there even for a broken card.
		QVERIFY(paintedOver(picture, QRect(st::mediaPadding.left() + 8, top + 8, 32, 32), rgb(st::msgInBg)));
		QCOMPARE(mediaLink(item, QPoint(contact->width() / 2, contact->height() / 2)), QString());
	}

	// A card in a group shows its sender above the kind; the name opens the sender.
	void contactInGroup() {
		// The card itself is the same as in a private chat. The group adds the sender's line on
		// top, which makes the card taller by the padding and one name line, and puts the sender's
		// name before the text in the chat list.
		auto message = stored("u1_1", { "c2", HistoryFixture::timeOf(1), 1, false, "u2",
			R"({"name":"u3","nickname":"Three","pexiid":"px-3"})", false, Message::Card });
		Xmpp::messageData()->addMessage("u1_1", message);
		const auto history = App::historyForPeer("u1_1");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		const auto contact = item->media();
		QCOMPARE(contact->height(), st::mediaPadding.top() + int(st::mediaThumbSize) + st::mediaPadding.bottom()
			+ st::mediaFont->height + st::msgPadding.top() + st::msgNameFont->height);
		QCOMPARE(mediaLink(item, QPoint(st::mediaPadding.left() + 2, st::msgPadding.top() + 3)), QStringLiteral("PeerLink"));
		QCOMPARE(item->inDialogsText(), item->fromName() + lang(lng_in_dlg_card_recv));
	}

	// The ids, subject and options a vote or review card reads from its content.
	void voteContent_data() {
		QTest::addColumn<QString>("content");
		QTest::addColumn<quint64>("id");
		QTest::addColumn<QString>("subject");
		QTest::addColumn<QString>("option1");
		QTest::addColumn<QString>("option2");
		QTest::addColumn<int>("options");
		// All 64 bits set: the id of a card whose content gives no usable one. The rows show that
		// a string and a number with a fraction are both refused and not converted.
		const auto none = ~quint64(0);
		QTest::newRow("not json") << "vote?" << none << "" << QString(lang(lng_group_vote_msg_option_1))
			<< QString(lang(lng_group_vote_msg_option_2)) << 2;
		QTest::newRow("id as a string") << R"({"vote_id":"12","vote_subject":"Lunch"})" << none << "Lunch"
			<< QString(lang(lng_group_vote_msg_option_1)) << QString(lang(lng_group_vote_msg_option_2)) << 2;
		QTest::newRow("id with a fraction") << R"({"vote_id":12.5})" << none << "" << QString(lang(lng_group_vote_msg_option_1))
			<< QString(lang(lng_group_vote_msg_option_2)) << 2;
		// A missing option falls back to the default text for its place, so one given option still
		// leaves two to show.
		QTest::newRow("whole id, one option") << R"({"vote_id":12,"vote_subject":"Lunch","vote_option1":"Pizza"})"
			<< quint64(12) << "Lunch" << "Pizza" << QString(lang(lng_group_vote_msg_option_2)) << 2;
		// The id is 2^32 + 3. If it passed through 32 bits on the way, it would come out as 3.
		QTest::newRow("large id") << R"({"vote_id":4294967299})" << quint64(4294967299ULL) << ""
			<< QString(lang(lng_group_vote_msg_option_1)) << QString(lang(lng_group_vote_msg_option_2)) << 2;
		QTest::newRow("two characters stay") << R"({"vote_id":1,"vote_subject":"Wo"})" << quint64(1) << "Wo"
			<< QString(lang(lng_group_vote_msg_option_1)) << QString(lang(lng_group_vote_msg_option_2)) << 2;
	}
	void voteContent() {
		QFETCH(QString, content);
		QFETCH(quint64, id);
		QFETCH(QString, subject);
		QFETCH(QString, option1);
		QFETCH(QString, option2);
		QFETCH(int, options);
		// The card is built straight from its content, with no message or row behind it, since
		// reading the content needs neither.
		HistoryVote vote(QStringLiteral("u1_1"), content);
		QCOMPARE(vote.cardId(), id);
		QCOMPARE(vote.subjectText(), subject);
		QCOMPARE(vote.option1(), option1);
		QCOMPARE(vote.option2(), option2);
		QCOMPARE(vote.shownOptions(), options);
		QCOMPARE(vote.historyText(), QString());
	}

	// A long subject is cut to a hundred characters, then shortened with dots until it fits three
	// lines, leaving no room for options; two lines leave one.
	void voteSubjectFits() {
		// Ten repeats of 33 characters make 330, far beyond both the limit of a hundred characters
		// and three lines.
		const auto words = QStringLiteral("a rather long subject for a vote ").repeated(10);
		HistoryVote vote(QStringLiteral("u1_1"), QStringLiteral(R"({"vote_id":3,"vote_subject":"%1"})").arg(words));
		QVERIFY(vote.subjectText().endsWith(QStringLiteral("...")));
		// At most a hundred characters of the subject and the three dots.
		QVERIFY(vote.subjectText().size() <= 103);
		QCOMPARE(vote.subjectLines(), 3);
		QCOMPARE(vote.shownOptions(), 0);
		auto two = QStringLiteral("subject");
		// Adds one word at a time until the subject first wraps, so the test finds a two-line
		// subject for whatever font is in use. Such a subject must be complete, without dots, and
		// leave room for one option.
		for (;;) {
			HistoryVote probe(QStringLiteral("u1_1"), QStringLiteral(R"({"vote_subject":"%1"})").arg(two));
			if (probe.subjectLines() >= 2) {
				QCOMPARE(probe.subjectLines(), 2);
				QCOMPARE(probe.shownOptions(), 1);
				QVERIFY(!probe.subjectText().endsWith(QStringLiteral("...")));
				break;
			}
			two += QStringLiteral(" word");
		}
		// A review reads its own keys for the id and the subject but shortens the subject by the
		// same rules.
		HistoryReview review(QStringLiteral("u1_1"), QStringLiteral(R"({"review_id":9,"review_subject":"%1"})").arg(words));
		QCOMPARE(review.cardId(), quint64(9));
		QVERIFY(review.subjectText().endsWith(QStringLiteral("...")));
		QCOMPARE(review.subjectLines(), 3);
	}

	// The whole card opens the vote; its logo is painted at its place; the date block is hit where
	// it is painted; the chat list names the sender in a group.
	void votePaintAndHits() {
		auto message = stored("u1_1", { "vt1", HistoryFixture::timeOf(1), 1, false, "u2",
			R"({"vote_id":5,"vote_subject":"Where do we eat","vote_option1":"Pizza","vote_option2":"Soup"})",
			false, Message::GroupVote });
		Xmpp::messageData()->addMessage("u1_1", message);
		const auto history = App::historyForPeer("u1_1");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		const auto vote = static_cast<HistoryVote*>(item->media());
		const auto nameLine = st::msgPadding.top() + st::msgNameFont->height;
		QCOMPARE(vote->naturalWidth(), int(st::voteMsgWidth));
		// The sender's line comes on top because the chat is a group, so the logo and everything
		// under it start lower by the same amount.
		QCOMPARE(vote->height(), int(st::voteMsgMarginTop) + int(st::voteMsgLogoSize) + int(st::voteMsgMarginBottom)
			+ st::msgNameFont->height + st::mediaPadding.bottom() + nameLine);
		const auto picture = paintMedia(item);
		const QRect logo(int(st::voteMsgMarginLeft), nameLine + int(st::voteMsgMarginTop), int(st::voteMsgLogoSize),
			int(st::voteMsgLogoSize));
		QVERIFY(paintedOver(picture, logo.adjusted(10, 10, -10, -10), rgb(st::msgInBg)));
		QCOMPARE(mediaLink(item, logo.center()), QStringLiteral("GroupVoteOpenLink"));
		int32 state = 0;
		auto dateFound = false;
		// The date block's width depends on the time's text, so it is searched for along a line
		// near the bottom right and only has to be met once.
		for (auto x = vote->width() - 40; x < vote->width(); ++x) {
			mediaLink(item, QPoint(x, vote->height() - 6), &state);
			dateFound = dateFound || (state == HistoryInDateCursorState);
		}
		QVERIFY(dateFound);
		// The row is wider than the card, so this point just right of it is still a valid place in
		// the row and must open nothing.
		QCOMPARE(mediaLink(item, QPoint(vote->width() + 1, logo.center().y())), QString());
		QCOMPARE(item->inDialogsText(), item->fromName() + lang(lng_in_dlg_vote_recv));
		QCOMPARE(vote->shownOptions(), 2);
	}


	// A text with a page preview shows the page card and keeps its text; the address and all under
	// the site line open the page, the site line does not; an address that is no web address
	// opens nothing.
	void webPageCard_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("site");
		QTest::addColumn<bool>("linked");
		QTest::newRow("wechat") << "https://mp.weixin.qq.com/s/abc" << QString(lang(lng_msg_article_site_wechat)) << true;
		// The name is matched with its case: a capital letter keeps this address from being
		// recognised, and it gets the text for unknown sites.
		QTest::newRow("capital W") << "https://Weixin.example.com/a" << QString(lang(lng_msg_article_site_unknow)) << true;
		// The host says one site and the path another. The name in the path wins, so the order in
		// which the names are tried matters.
		QTest::newRow("both names") << "https://news.sina.com/weixin" << QString(lang(lng_msg_article_site_wechat)) << true;
		QTest::newRow("sina") << "https://news.sina.com/a" << QString(lang(lng_msg_article_site_sina)) << true;
		QTest::newRow("not a web address") << "javascript:alert(1)" << QString(lang(lng_msg_article_site_unknow)) << false;
		QTest::newRow("the address alone") << "" << QString(lang(lng_msg_article_site_sina)) << true;
	}
	void webPageCard() {
		QFETCH(QString, url);
		QFETCH(QString, site);
		QFETCH(bool, linked);
		const auto alone = url.isEmpty();
		if (alone) {
			// A row without an address stands for a message that is nothing but its link. The same
			// address then serves as both text and attachment.
			url = QStringLiteral("https://news.sina.com/a");
		}
		const auto words = alone ? url : ("look at " + url);
		auto message = stored("u2", { "w1", HistoryFixture::timeOf(1), 1, false, "u2", words });
		Attachment attachment;
		attachment.aUrl = url;
		attachment.aTitle = QStringLiteral("A page about many things that are worth reading");
		attachment.aDesc = QStringLiteral("What the page says about itself");
		// The attachment is set before the row is made, so the page card is there from the start
		// and is not added to a finished text row.
		message->setAttachment(attachment);
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QVERIFY(item && item->media());
		const auto card = static_cast<HistoryWebPage*>(item->media());
		QCOMPARE(card->type(), MediaTypeWebPage);
		// The media does not replace the text: the message keeps its words as source text for
		// copying and searching, which the checks below compare.
		QVERIFY(!card->isDisplayed());
		QCOMPARE(card->page()->siteName, site);
		QCOMPARE(item->sourceText(), words);
		QCOMPARE(card->naturalWidth(), int(st::voteMsgWidth));
		QCOMPARE(brokenInvariant(history), QString());
		// The sender's words stay over the card; an address alone is the card's own first line.
		QCOMPARE(card->body().isEmpty(), alone);
		if (!alone) {
			QCOMPARE(card->body().sourceText(0, 0xFFFF, LinkExpandShortened), item->sourceText());
		}
		const auto bodyHeight = card->bodyHeight(item, card->width());
		QCOMPARE(bodyHeight > 0, !alone);

		// The expected name is taken from a real link made of the same address. For an address
		// that is not linked it stays empty, which is also what mediaLink() gives where there is
		// no link.
		const auto linkName = linked ? QString(TextLink(url).type()) : QString();
		const auto x = card->width() / 2;
		const auto urlY = st::msgPadding.top() + bodyHeight + 4;
		// The address may take one or two lines. The larger height is assumed, so the later paint
		// check lands below the site line in both cases.
		const auto siteY = urlY + qMin(st::webPageUrlFont->height * 2, card->height()) + 2;
		int32 state = 0;
		QCOMPARE(mediaLink(item, QPoint(x, urlY), &state), linkName);
		QCOMPARE(state, int32(HistoryInTextCursorState));
		const auto titleArea = mediaLinkArea(item, linkName);
		if (linked) {
			// The address, then a gap for the site line, then everything down to the bottom.
			QVERIFY(!titleArea.isEmpty());
			QCOMPARE(mediaLink(item, QPoint(x, card->height() - 2)), linkName);
			// One pixel left of the column the card uses for its rows. The links span that column,
			// not the whole bubble.
			QCOMPARE(mediaLink(item, QPoint(int(st::webPageLeft) - 1, card->height() / 2)), QString());
			auto gap = false;
			// Walks down from the address to the middle of the card and must pass at least one
			// point without a link. That point is the site line between the two linked parts.
			for (auto y = urlY; y < card->height() / 2; ++y) {
				gap = gap || mediaLink(item, QPoint(x, y)).isEmpty();
			}
			QVERIFY(gap);
		} else {
			// Not only the checked points but the whole card must be free of web links when the
			// address is not one.
			QVERIFY(mediaLinkArea(item, QString(TextLink("https://a.b").type())).isEmpty());
		}
		const auto picture = paintMedia(item);
		QVERIFY(paintedOver(picture, QRect(2 * int(st::webPageLeft), siteY + st::webPageSiteFont->height + 4, 60,
			st::webPageContentFont->height), rgb(st::msgInBg)));
		if (!alone) {
			QVERIFY(paintedOver(picture, QRect(int(st::webPageLeft), st::msgPadding.top(), 40, st::msgFont->height),
				rgb(st::msgInBg)));
		}
		QCOMPARE(card->chatListText("x", false, false), QString());
		QVERIFY(card->needsAnimation());
	}

	// A shared link: its trimmed title leads the chat list; the body opens the page, the footer
	// with the application's name does not.
	void shareCard_data() {
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("listed");
		QTest::newRow("title") << "  Weekly news  " << QString(lang(lng_in_dlg_share_pre)) + "Weekly news";
		QTest::newRow("no title") << "" << QString(lang(lng_in_dlg_share_pre));
	}
	void shareCard() {
		QFETCH(QString, title);
		QFETCH(QString, listed);
		// The application's name has spaces around it here, and one of the titles too. Both must
		// come out trimmed: the name in the page record, the title in the chat list.
		const auto content = QStringLiteral(R"({"px_share_web_url":"https://example.com/n","px_share_app_name":" News app ",)"
			R"("px_share_web_title":"%1","px_share_web_des":"All that happened this week, in short"})").arg(title);
		auto message = stored("u2", { "sh1", HistoryFixture::timeOf(1), 1, false, "u2", content, false, Message::Share });
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QVERIFY(item && item->media());
		const auto card = static_cast<HistoryShare*>(item->media());
		QCOMPARE(card->type(), MediaTypeShare);
		QCOMPARE(item->inDialogsText(), listed);
		QCOMPARE(card->page()->siteName, QStringLiteral("News app"));
		QCOMPARE(card->naturalWidth(), int(st::articleMsgWidth));
		const auto body = mediaLinkArea(item, "ShareMsgOpenLink");
		QVERIFY(!body.isEmpty());
		// The linked body must end above the footer, whose height is one title line and the bottom
		// margin, so a click on the application's name opens nothing.
		QVERIFY(body.bottom() < card->height() - st::webPageTitleFont->height - int(st::voteMsgMarginBottom));
		int32 state = 0;
		QCOMPARE(mediaLink(item, QPoint(card->width() / 2, card->height() - 3), &state), QString());
		QCOMPARE(state, int32(HistoryInTextCursorState));
		const auto picture = paintMedia(item);
		QVERIFY(paintedOver(picture, body, rgb(st::msgInBg)));
		QCOMPARE(brokenInvariant(history), QString());
	}

	// Where the card's rows fall: the description beside the picture's place right under the
	// title, as wide as the column less the picture (with no picture too), the separator one skip
	// below the picture's place, the application name centred in the footer row below it.
	void shareCardRows_data() {
		QTest::addColumn<QString>("title");
		QTest::newRow("title") << "Weekly news";
		QTest::newRow("no title") << "";
	}
	void shareCardRows() {
		QFETCH(QString, title);
		const auto width = int(st::articleMsgWidth);
		const auto column = width - 2 * int(st::webPageLeft);
		// The 60 pixels are the square kept for the picture, which takes its place in the row even
		// though this share has none.
		const auto room = column - 60;
		// A description as wide as its room allows, up to 6 px less: one line there, two lines in
		// a room 10 px narrower.
		const auto natural = [](const QString &text) {
			// Measures with the font and options expected of the card, since any other choice
			// would give a width that says nothing about where the card wraps.
			Text measured{ int32(st::msgMinWidth) };
			measured.setText(st::webPageDescriptionFont, text, webPageTextOptions());
			return int(measured.maxWidth());
		};
		auto description = QStringLiteral("All");
		// Whole words first, for coarse steps, then the narrow letter "i" to close in on the
		// limit. Each loop stops before the text would pass the room, so the result fits and ends
		// less than 6 pixels short of it.
		while (natural(description + QStringLiteral(" week")) <= room) {
			description += QStringLiteral(" week");
		}
		while (natural(description + QStringLiteral("i")) <= room) {
			description += QStringLiteral("i");
		}
		QVERIFY2(natural(description) > room - 6, qPrintable(QString::number(natural(description))));
		const auto content = QStringLiteral(R"({"px_share_web_url":"https://example.com/n","px_share_app_name":"News app",)"
			R"("px_share_web_title":"%1","px_share_web_des":"%2"})").arg(title, description);
		auto message = stored("u2", { "shr1", HistoryFixture::timeOf(1), 1, false, "u2", content, false, Message::Share });
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QVERIFY(item && item->media());
		const auto card = item->media();
		// The positions below are computed from the style's width, so the card must have been
		// given it in full.
		QCOMPARE(card->width(), width);
		const auto picture = paintMedia(item);
		const auto bubble = rgb(st::msgInBg);

		auto titleHeight = 0;
		if (!title.isEmpty()) {
			Text measured{ int32(st::msgMinWidth) };
			measured.setText(st::webPageSiteFont, title, webPageTextOptions());
			// A title may take two lines at most, whatever its text would need. Without a title
			// its height is 0 and the description starts right at the top margin.
			titleHeight = qMin(int(measured.heightForWidth(column)), 2 * st::webPageSiteFont->height);
		}
		const auto descriptionTop = int(st::voteMsgMarginTop) + titleHeight;
		const auto line = st::webPageDescriptionFont->height;
		const auto left = int(st::webPageLeft);
		QVERIFY(paintedOver(picture, QRect(left, descriptionTop, room, line), bubble));
		// Checked across the whole column, the picture's place included: a blank second line
		// proves the description did not wrap. The check after it proves the reverse, that the
		// text does run to the end of its room and is not cut short.
		QVERIFY2(!paintedOver(picture, QRect(left, descriptionTop + line, column, line), bubble),
			"the description wrapped: its room is narrower than the column less the picture");
		QVERIFY(paintedOver(picture, QRect(left + room - 10, descriptionTop, 10, line), bubble));

		// Counted from the description's top and not from the end of its text: the picture's place
		// of 60 pixels holds the separator down, however short the description is.
		const auto separator = descriptionTop + int(st::webPagePhotoSkip) + 60;
		const auto middle = width / 2;
		QVERIFY2(picture.pixel(middle, separator) != bubble, qPrintable(QString::number(separator)));
		// The rows just above and below have the bubble colour, so the separator is exactly one
		// pixel high and at exactly this place.
		QCOMPARE(picture.pixel(middle, separator - 1), bubble);
		QCOMPARE(picture.pixel(middle, separator + 1), bubble);
		const auto footer = st::webPageTitleFont->height + int(st::voteMsgMarginBottom);
		QCOMPARE(card->height(), separator + footer);

		// The name's first inked row against the same text painted at a known place.
		const auto firstInked = [&](const QImage &image, const QRect &area) {
			for (auto y = area.top(); y <= area.bottom(); ++y) {
				for (auto x = area.left(); x <= area.right(); ++x) {
					if (image.pixel(x, y) != bubble) {
						return y;
					}
				}
			}
			return -1;
		};
		QImage reference(column, line, QImage::Format_ARGB32_Premultiplied);
		// The ground must be exactly the bubble colour, because that is what the search for ink
		// compares with.
		reference.fill(QColor::fromRgb(bubble));
		{
			Painter p(&reference);
			Text name{ int32(st::msgMinWidth) };
			name.setText(st::webPageDescriptionFont, QStringLiteral("News app"), _historyTextOptions);
			p.setFont(st::webPageDescriptionFont->qfont);
			p.setPen(st::articleChatMsgDigestFontColor->pen);
			// Painted with its line starting at 0, the text shows how far its first ink lies below
			// the top of the line. Adding that distance to the expected top gives a row that can
			// be compared exactly, without knowing the font's shapes.
			name.paintElided(p, 0, 0, column, 1);
		}
		const auto inkOffset = firstInked(reference, reference.rect());
		QVERIFY(inkOffset >= 0);
		// The name is centred in the footer, so half of the height left over lies above it.
		const auto nameTop = separator + (footer - st::webPageDescriptionFont->height) / 2;
		// The area starts under the separator and ends above the card's bottom edge, so neither
		// can be taken for the name.
		QCOMPARE(firstInked(picture, QRect(left, separator + 1, 100, footer - 2)), nameTop + inkOffset);
	}


	// Only a message's first web link is sent out, and only for plain text rows not asked yet.
	void linkPreviewAsks_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("secure");
		QTest::addColumn<bool>("burn");
		QTest::addColumn<QString>("link");
		QTest::addColumn<bool>("asks");
		QTest::newRow("line feeds around") << "word\nhttps://example.com/a?b=c\n" << false << false
			<< "https://example.com/a?b=c" << true;
		// The first link by position wins, even though it has no scheme and the second one has. It
		// is returned as written, without a scheme added.
		QTest::newRow("two links") << "see example.org/x and https://example.com/y" << false << false << "example.org/x"
			<< true;
		QTest::newRow("no link") << "nothing to see" << false << false << "" << false;
		QTest::newRow("secure") << "https://example.com/s" << true << false << "https://example.com/s" << false;
		QTest::newRow("self-destroying") << "https://example.com/b" << false << true << "https://example.com/b" << false;
	}
	void linkPreviewAsks() {
		QFETCH(QString, text);
		QFETCH(bool, secure);
		QFETCH(bool, burn);
		QFETCH(QString, link);
		QFETCH(bool, asks);
		// Finding the link looks at the text alone. The secure and the self-destroying rows
		// therefore have a link too, and it is the message that keeps them from asking.
		QCOMPARE(firstWebLink(text), link);
		auto message = stored("u2", { "lp1", HistoryFixture::timeOf(1), 1, false, "u2", text, secure });
		if (burn) {
			// Set before the row is made, so the row never exists as an ordinary one that could
			// ask.
			message->setBurnType(Message::BurnShould);
		}
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QCOMPARE(wantsLinkPreview(item), asks);
		if (asks) {
			// A paint asks once; the request itself waits for the paint to end.
			QImage picture(640, qMax(item->height(), 1), QImage::Format_ARGB32_Premultiplied);
			Painter p(&picture);
			item->draw(p, 0);
			p.end();
			// The mark is set by the paint itself, so painting the row again does not ask a second
			// time, whether or not an answer has come.
			QVERIFY(item->previewRequested());
			QVERIFY(!wantsLinkPreview(item));
		}
	}

	// A text of 15 MB with links asks for its first one and turns into a page card from the part of
	// it a row shows: the whole text was searched for links at the paint and again for the request,
	// and read whole for the card (seconds on the window's thread).
	void longTextLinkPreview() {
		const auto unit = QStringLiteral("lorem example.com ipsum a@b.org see you ");
		// The unit has 40 characters, so it is repeated 375000 times. The link that counts stands
		// at the very front, and the many others behind it must not cost any time.
		const auto text = QStringLiteral("read https://example.com/p ") + unit.repeated(15000000 / unit.size());
		auto message = stored("u2", { "lp3", HistoryFixture::timeOf(1), 1, false, "u2", text });
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QElapsedTimer timer;
		// Started after the row is built, so the time covers only finding the link, the decision
		// to ask, and applying the answer.
		timer.start();
		QCOMPARE(firstWebLink(text), QStringLiteral("https://example.com/p"));
		QVERIFY(wantsLinkPreview(item));
		const QByteArray article = R"({"return_code":0,"article_info":{"content_url":"https://example.com/p",)"
			R"("title":"The page","description":"About it","title_img_url":""}})";
		QVERIFY(applyLinkPreviewReply("u2", "lp3", 0, QString(), article));
		const auto elapsed = timer.elapsed();
		QVERIFY(item->media() && item->media()->type() == MediaTypeWebPage);
		QVERIFY(item->sourceText().startsWith(QStringLiteral("read https://example.com/p lorem")));
		// The row keeps only the first part of the text, here fewer than 131072 characters. The
		// card must be made from that part and not bring the whole text back.
		QVERIFY(item->sourceText().size() < 0x20000);
		QCOMPARE(brokenInvariant(history), QString());
		// A native bound, grown under the emulator.
		QVERIFY2(elapsed < TestSupport::scaledMs(1500), qPrintable(QString::number(elapsed)));
	}

	// The card of a long text's link shows the text as the row laid it out: the row's layout is
	// taken, not parsed and made a second time (the text of many links took the window some 40 ms
	// when its card came), and it reads and measures as one made afresh.
	void linkCardTakesTheRowsLayout() {
		QString text = QStringLiteral("read https://example.com/q ");
		// Several thousand links in all. Their hosts repeat after a thousand numbers, which does
		// not matter, since the cost lies in the number of links.
		for (int i = 0; text.size() < 200000; ++i) {
			text += QStringLiteral("see https://e%1.example.com ").arg(i % 1000);
		}
		auto message = stored("u2", { "lp4", HistoryFixture::timeOf(2), 2, false, "u2", text });
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QVERIFY(wantsLinkPreview(item));
		const QByteArray article = R"({"return_code":0,"article_info":{"content_url":"https://example.com/q",)"
			R"("title":"The page","description":"About it","title_img_url":""}})";
		// Time spent by this thread alone, so other programs on a busy machine do not count
		// towards either side of the comparison.
		const auto cpu = [] {
			timespec now {};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
		};
		auto start = cpu();
		QVERIFY(applyLinkPreviewReply("u2", "lp4", 0, QString(), article));
		const auto applied = cpu() - start;
		QVERIFY(item->media() && item->media()->type() == MediaTypeWebPage);
		const auto &body = static_cast<const HistoryWebPage*>(item->media())->body();
		// Takes the same road from text to layout as a row does: the shown part, inline commands
		// removed, links found, then set in the message font. A difference in any step would make
		// the comparisons below fail.
		const auto words = stripInlineCommands(shownTextPart(text));
		start = cpu();
		TextEntities entities;
		const auto parsed = parseTextEntities(words, entities, _historyTextOptions.flags);
		Text fresh(static_cast<int32>(st::msgMinWidth));
		fresh.setTextWithEntities(st::msgFont, parsed, entities, _historyTextOptions);
		const auto laidOut = cpu() - start;
		QCOMPARE(body.originalText(), fresh.originalText());
		QCOMPARE(body.sourceEntities(), fresh.sourceEntities());
		QCOMPARE(body.maxWidth(), fresh.maxWidth());
		// Equal text and links do not yet mean equal line breaks, so the heights are compared at
		// several widths, narrow to wide.
		for (const auto width : { 120, 333, 480, 1000 }) {
			QCOMPARE(body.heightForWidth(width), fresh.heightForWidth(width));
		}
		QCOMPARE(brokenInvariant(history), QString());
		// The bound is relative: both times come from the same run, so it needs no figure for the
		// speed of the machine. Making the layout again for the card would cost about as much as
		// the fresh one and fail.
		QVERIFY2(applied < laidOut / 2, qPrintable(QString("card %1 ms, a parse and layout %2 ms").arg(applied * 1000).arg(laidOut * 1000)));
	}

	// The test has the same name as the function it calls, so the calls need the leading :: to
	// reach the function and not this method.
	void linkPreviewAddress() {
		const auto server = Xmpp::server();
		const auto host = server->appSrvHost;
		const auto port = server->appSrvPort;
		server->appSrvHost = QStringLiteral("app.example.org");
		// Port 0 means none is given, and the address leaves it out. Any other port, like 8443
		// below, stands after the host.
		server->appSrvPort = 0;
		QCOMPARE(::linkPreviewAddress(), QStringLiteral("https://app.example.org/app/parse_content_url"));
		server->appSrvPort = 8443;
		QCOMPARE(::linkPreviewAddress(), QStringLiteral("https://app.example.org:8443/app/parse_content_url"));
		// Without a host there is no address at all, not one with an empty host in it.
		server->appSrvHost = QString();
		QCOMPARE(::linkPreviewAddress(), QString());
		server->appSrvHost = host;
		server->appSrvPort = port;
	}

	// The server's answer: only a whole article is stored with the message, and the row then shows
	// the page card; failures change nothing.
	void linkPreviewReplies_data() {
		QTest::addColumn<int>("error");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<bool>("deleted");
		QTest::addColumn<bool>("taken");
		const QByteArray article = R"({"return_code":0,"article_info":{"content_url":"https://example.com/p",)"
			R"("title":"The page","description":"About it","title_img_url":""}})";
		QTest::newRow("network error") << 5 << article << false << false;
		QTest::newRow("not json") << 0 << QByteArray("<html>") << false << false;
		// The body is valid JSON here, but its return code is not 0, so the answer counts as
		// refused.
		QTest::newRow("refused") << 0 << QByteArray(R"({"return_code":3,"description":"bad"})") << false << false;
		QTest::newRow("no address") << 0 << QByteArray(R"({"return_code":0,"article_info":{"title":"T"}})") << false << false;
		QTest::newRow("message gone") << 0 << article << true << false;
		QTest::newRow("article") << 0 << article << false << true;
		QTest::newRow("long error page") << 0 << QByteArray("<html>" + QByteArray(1 << 20, 'x')) << false << false;
		// Unlike the error page, this is a well-formed answer with a successful code. It fails
		// only for want of the page's address, and its megabyte of title must not end up in the
		// log.
		QTest::newRow("long answer without address") << 0
			<< QByteArray(R"({"return_code":0,"article_info":{"title":")" + QByteArray(1 << 20, 'y') + R"("}})") << false << false;
	}
	void linkPreviewReplies() {
		QFETCH(int, error);
		QFETCH(QByteArray, body);
		QFETCH(bool, deleted);
		QFETCH(bool, taken);
		auto message = stored("u2", { "lp2", HistoryFixture::timeOf(1), 1, false, "u2", "read https://example.com/p" });
		Xmpp::messageData()->addMessage("u2", message);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		QVERIFY(!item->media());
		if (deleted) {
			// Both the row and the stored message go, as when the message is deleted while the
			// request is under way. The row's pointer is dead from here on, which is why the test
			// returns before the checks on the row.
			item->destroy();
			Xmpp::messageData()->removeMessage("u2", "lp2");
		}
		// A message handler is a plain function pointer, so the lambda cannot capture anything.
		// The list is static to be reachable from it, and is cleared because it keeps its lines
		// from one data row to the next.
		static QStringList logged;
		logged.clear();
		const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &line) {
			logged.append(line);
		});
		const auto applied = applyLinkPreviewReply("u2", "lp2", error, QStringLiteral("failed"), body);
		// The previous handler is put back before the first check, so a failure is reported in the
		// usual way and not swallowed into the list.
		qInstallMessageHandler(previous);
		QCOMPARE(applied, taken);
		// A failure is logged briefly, whatever the reply held.
		for (const auto &line : logged) {
			QVERIFY2(line.size() < 1000, qPrintable(line.left(200)));
		}
		if (deleted) {
			return;
		}
		// The answer is written into the stored message itself, so the page's title is there
		// whenever the row is built again. A failure must leave the attachment empty.
		QCOMPARE(message->attachment().aTitle.isEmpty(), !taken);
		QCOMPARE(item->media() != nullptr, taken);
		if (taken) {
			QCOMPARE(item->media()->type(), MediaTypeWebPage);
			QCOMPARE(static_cast<HistoryWebPage*>(item->media())->page()->title, QStringLiteral("The page"));
			QCOMPARE(item->sourceText(), QStringLiteral("read https://example.com/p"));
			QCOMPARE(brokenInvariant(history), QString());
		}
	}

	// A channel's articles make a card in the channel's own chat and a shared article anywhere else;
	// content without articles makes an empty part of either kind.
	void articleKinds_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("content");
		QTest::addColumn<int>("kind");
		QTest::addColumn<int>("entries");
		const auto one = QStringLiteral(R"([{"article_id":"a1","channel_inner_id":"chnews","title":"Rain","digest":"All week"}])");
		QTest::newRow("in the channel") << "chnews" << one << int(MediaTypeArticles) << 1;
		QTest::newRow("shared to a contact") << "u2" << one << int(MediaTypeArticle) << 1;
		QTest::newRow("shared to a group") << "u1_1" << one << int(MediaTypeArticle) << 1;
		QTest::newRow("empty list, channel") << "chnews" << "[]" << int(MediaTypeArticles) << 0;
		QTest::newRow("empty list, contact") << "u2" << "[]" << int(MediaTypeArticle) << 0;
		QTest::newRow("not JSON") << "chnews" << "{not json" << int(MediaTypeArticles) << 0;
		QTest::newRow("an object, not a list") << "u2" << R"({"article_id":"a1"})" << int(MediaTypeArticle) << 0;
	}
	void articleKinds() {
		QFETCH(QString, peer);
		QFETCH(QString, content);
		QFETCH(int, kind);
		QFETCH(int, entries);
		const auto item = articleRow(peer, "ak1", "u2", content);
		QVERIFY(item && item->media());
		// Both kinds of card share this base, so one cast serves all rows. Which of the two it is
		// shows in the type.
		const auto media = static_cast<HistoryArticleMedia*>(item->media());
		QCOMPARE(int(media->type()), kind);
		QCOMPARE(int(media->entries().size()), entries);
		QCOMPARE(int(media->links().size()), entries);
		if (!entries) {
			// Nothing to show, nothing to hit; the sender's line of a group stays.
			const auto nameLine = (kind == MediaTypeArticle && item->showsFromName()) ? st::msgNameFont->height : 0;
			QCOMPARE(media->height(), nameLine);
			QCOMPARE(mediaLink(item, QPoint(20, 20)), QString());
		}
	}

	// Heights as laid out: one article large, or a cover and a row per further article; the first
	// hundred characters of a title that fit keep no "...".
	void articlesLayout() {
		const auto three = QStringLiteral(
			R"([{"article_id":"a1","channel_inner_id":"chnews","title":"First"},)"
			R"({"article_id":"a2","channel_inner_id":"chnews","title":"Second"},)"
			R"({"article_id":"a3","channel_inner_id":"chnews","title":"Third"}])");
		const auto item = articleRow("chnews", "al1", "chnews", three);
		const auto media = static_cast<HistoryArticles*>(item->media());
		QCOMPARE(media->naturalWidth(), int(st::articleMsgWidth));
		// Three articles: the first is the cover, and only the other two add a row each.
		QCOMPARE(media->height(), int(st::articleMsgMainMarginTop) + int(st::articleMsgMainImgHeigt)
			+ 2 * int(st::articleMsgMultySubHeight));

		const auto x100 = QString(100, QLatin1Char('x'));
		// Of 150 characters the first hundred remain, and they fit easily in a width of 100000.
		// Being cut at the limit alone adds no dots. Dots come only when the width forces the text
		// to be shorter, as in the next case with 200 pixels.
		QCOMPARE(fitArticleText(x100 + QString(50, QLatin1Char('y')), 100, 1, 2, 100000, st::articleMsgMainTitleFont), x100);
		const auto cut = fitArticleText(QString(150, QLatin1Char('w')), 100, 1, 2, 200, st::articleMsgMainTitleFont);
		QVERIFY(cut.endsWith(QStringLiteral("...")));
		QVERIFY(cut.size() < 100);
		// Titles never collapse below two characters and a dot run.
		QCOMPARE(fitArticleText(QStringLiteral("wwwwwwww"), 100, 1, 2, 1, st::articleMsgMainTitleFont), QStringLiteral("ww..."));
	}

	// Several articles: the cover opens the first, each further row only in the band of its
	// thumbnail's height; one article: only the "Read all" text; each link carries its article.
	void articlesHits() {
		const auto three = QStringLiteral(
			R"([{"article_id":"a1","channel_inner_id":"chnews","title":"First"},)"
			R"({"article_id":"a2","channel_inner_id":"chnews","title":"Second"},)"
			R"({"article_id":"a3","channel_inner_id":"chnews","title":"Third","allow_forwarding":false}])");
		const auto item = articleRow("chnews", "ah1", "chnews", three);
		const auto media = static_cast<HistoryArticles*>(item->media());
		// Gives the id of the article opened at a point. The cast yields null both for no link and
		// for a link of another kind, so either reads as an empty id.
		const auto articleAt = [&](QPoint point) {
			TextLinkPtr link;
			int32 state = 0;
			media->linkStateAt(link, state, point.x(), point.y(), item, -1);
			const auto open = dynamic_cast<ChannelArticleOpenLink*>(link.data());
			return open ? open->articleId() : QString();
		};
		const auto left = int(st::articleMsgMainMarginLeft) + 5;
		const auto coverBottom = int(st::articleMsgMainMarginTop) + int(st::articleMsgMainImgHeigt);
		const auto row = int(st::articleMsgMultySubHeight);
		// The thumbnail is centred in its row, so this much space is left above and below it.
		// Clicks there belong to no article.
		const auto pad = (row - int(st::articleMsgSubImgSize)) / 2;
		QCOMPARE(articleAt(QPoint(left, coverBottom - 1)), QStringLiteral("a1"));
		QCOMPARE(articleAt(QPoint(left, coverBottom + row / 2)), QStringLiteral("a2"));
		QCOMPARE(articleAt(QPoint(left, coverBottom + row + row / 2)), QStringLiteral("a3"));
		// One pixel short of the second article's band, and just past its end in the next check.
		// Together they pin down both edges of the band, where a hit area as tall as the row would
		// fail.
		QCOMPARE(articleAt(QPoint(left, coverBottom + pad - 1)), QString());
		QCOMPARE(articleAt(QPoint(left, coverBottom + row - pad + 1)), QString());
		QCOMPARE(articleAt(QPoint(2, coverBottom - 1)), QString());
		// One article that may not be forwarded keeps the whole card from being forwarded.
		QVERIFY(!media->canForward());
		QVERIFY(!media->canStoreToCloud());
		const auto link = dynamic_cast<ChannelArticleOpenLink*>(media->links()[2].data());
		QCOMPARE(link->channelInnerId(), QStringLiteral("chnews"));
		// The link carries a list with only its own article, not the whole message, so opening or
		// sharing the third one does not bring the other two along.
		const auto carried = QJsonDocument::fromJson(link->articleJson().toUtf8()).array();
		QCOMPARE(carried.size(), 1);
		QCOMPARE(carried.at(0).toObject().value("article_id").toString(), QStringLiteral("a3"));
		// The default of true matters: if the key were lost on the way, the value would read as
		// true and the check would fail.
		QCOMPARE(carried.at(0).toObject().value("allow_forwarding").toBool(true), false);

		const auto single = articleRow("chnews", "ah2", "chnews",
			R"([{"article_id":"b1","channel_inner_id":"chnews","title":"Only","digest":"One article"}])");
		const auto large = static_cast<HistoryArticles*>(single->media());
		QVERIFY(large->canForward());
		QCOMPARE(mediaLinkArea(single, QStringLiteral("ChannelArticleOpenLink")).isEmpty(), false);
		const auto readAll = mediaLinkArea(single, QStringLiteral("ChannelArticleOpenLink"));
		// With a single article the link lies below the large picture, so neither the picture nor
		// the title opens anything.
		QVERIFY(readAll.top() > int(st::articleMsgMainMarginTop) + int(st::articleMsgMainImgHeigt));
		QVERIFY(readAll.width() <= st::msgDateFont->width(lang(lng_channel_read_all_link)));
		QCOMPARE(readAll.left(), int(st::articleMsgMainMarginLeft));
	}

	// Shared into a chat: the article is kept in its normal form (known keys only, the time as
	// given), the digest is cut to three lines, the card opens the article, the chat list says it is
	// a channel's.
	void articleShared() {
		// Two unbroken runs of 60 wide letters, 121 characters in all, too much for three lines of
		// the card.
		const auto digest = QString(60, QLatin1Char('w')) + QStringLiteral(" ") + QString(60, QLatin1Char('w'));
		const auto content = QStringLiteral(
			R"([{"article_id":"s1","channel_inner_id":"chnews","title":"Shared","digest":"%1",)"
			R"("update_time":"1700000000","extra":"dropped","title_img_key":""}])").arg(digest);
		const auto item = articleRow("u2", "as1", "u2", content);
		const auto media = static_cast<HistoryArticle*>(item->media());
		const auto normal = QJsonDocument::fromJson(media->articleJson().toUtf8()).array().at(0).toObject();
		QVERIFY(!normal.contains("extra"));
		// A key the content did not give is not made up. The article may still be forwarded, so a
		// missing permission counts as granted.
		QVERIFY(!normal.contains("allow_forwarding"));
		QCOMPARE(normal.value("update_time").toString(), QStringLiteral("1700000000"));
		// Only the entry for display is shortened. The stored form keeps the full digest, so
		// passing the article on loses nothing.
		QCOMPARE(normal.value("digest").toString(), digest);
		QVERIFY(media->canForward());
		const auto shown = media->entries().front().digest;
		QVERIFY(shown.endsWith(QStringLiteral("...")));
		QVERIFY(shown.size() < digest.size());
		QCOMPARE(media->naturalWidth(), int(st::articleChatMsgWidth));
		QCOMPARE(mediaLink(item, QPoint(media->width() / 2, int(st::articleChatMsgTop) + 2)),
			QStringLiteral("ChannelArticleOpenLink"));
		QCOMPARE(mediaLink(item, QPoint(media->width() / 2, media->height() - 2)), QString());
		QCOMPARE(item->inDialogsText(), lang(lng_channel_dialog_sign) + QStringLiteral("Shared"));
		QVERIFY(!paintMedia(item).isNull());
	}

	// The channel's card with three articles and a single one, and an article shared into a group,
	// for a look.
	void articlesScreenshot() {
		// The channel's history is asked for once the channel is known.
		articleRow("chnews", "ss1", "chnews",
			R"([{"article_id":"p1","channel_inner_id":"chnews","title":"Rain expected all week long in the north of the country, forecasters say on Monday"},)"
			R"({"article_id":"p2","channel_inner_id":"chnews","title":"Trains run again"},)"
			R"({"article_id":"p3","channel_inner_id":"chnews","title":"New park opens by the river"}])");
		// The second message joins the same history, which already has a width, so articleRow()
		// does not lay it out anew.
		articleRow("chnews", "ss2", "chnews",
			R"([{"article_id":"p4","channel_inner_id":"chnews","title":"Quarterly figures","digest":"Sales grew by a tenth over the quarter, led by the new products."}])");
		const auto channel = App::historyForPeer("chnews");
		QCOMPARE(brokenInvariant(channel), QString());
		// The picture goes to the folder the environment names. save() reports failure, so a
		// missing or unwritable folder fails the test.
		QVERIFY(paintHistory(channel, 640).save(QDir(qEnvironmentVariable("PEXI_BINARY_DIR")).filePath("history_articles.png")));
		const auto group = App::historyForPeer("u1_1");
		// Laid out first, so articleRow() finds a width and leaves the history as it is.
		group->layoutForWidth(640);
		articleRow("u1_1", "ss3", "u2",
			R"([{"article_id":"p4","channel_inner_id":"chnews","title":"Quarterly figures","digest":"Sales grew by a tenth over the quarter, led by the new products."}])");
		QCOMPARE(brokenInvariant(group), QString());
		QVERIFY(paintHistory(group, 640).save(QDir(qEnvironmentVariable("PEXI_BINARY_DIR")).filePath("history_article_shared.png")));
	}

	// One of each card in a group chat, for a look.
	void cardsScreenshot() {
		const auto history = App::historyForPeer("u1_1");
		history->layoutForWidth(640);
		QList<HistoryItem*> items;
		items.append(fileRow("u1_1", "sd1", Message::File, "u2", "files/Quarterly report.pdf", 1572864, false));
		items.append(fileRow("u1_1", "sd2", Message::File, "u1", "files/notes.txt", 2048, false));
		items.append(fileRow("u1_1", "sv1", Message::Video, "u3", "videos/holiday.mp4", 31457280, false));
		items.append(fileRow("u1_1", "sa1", Message::Audio, "u2", "voice/a.amr", 24000, true));
		// Gives the picture a row in its failed state. It also keeps this small message from being
		// fetched when it is painted.
		static_cast<HistoryAudio*>(items.back()->media())->audio()->status = -1;
		items.append(fileRow("u1_1", "sa2", Message::Audio, "u1", "voice/b.amr", 24000, false));
		// Adds a card whose whole content is in its text, without an attachment. Their time is
		// later than that of the file rows made before, so the order of the calls is also the
		// order of the rows.
		const auto card = [&](const char *id, const char *src, Message::ChatMessageType type, const char *content) {
			auto message = stored("u1_1", { id, HistoryFixture::timeOf(2), 2, false, src, content, false, type });
			Xmpp::messageData()->addMessage("u1_1", message);
			items.append(history->addNewMessage(message, NewMessageLast));
		};
		card("sc1", "u3", Message::Card, R"({"name":"u2","nickname":"Second User","pexiid":"px-200"})");
		card("sc2", "u1", Message::Card, R"({"name":"bot_weather","nickname":"Weather","pexiid":"px-9"})");
		card("sv2", "u2", Message::GroupVote,
			R"({"vote_id":5,"vote_subject":"Where do we eat on Friday","vote_option1":"Pizza","vote_option2":"Soup"})");
		card("sr1", "u1", Message::GroupReview, R"({"review_id":6,"review_subject":"The new release plan"})");
		card("ss1", "u2", Message::Share, R"({"px_share_web_url":"https://example.com/n","px_share_app_name":"News app",)"
			R"("px_share_web_title":"Weekly news","px_share_web_des":"All that happened this week, in short"})");
		{
			// Does not go through the helper above, because the page of a link message comes from
			// an attachment, which must be set before the message is stored and its row made.
			auto message = stored("u1_1", { "sw1", HistoryFixture::timeOf(2), 2, false, "u3", "https://news.sina.com/a" });
			Attachment attachment;
			attachment.aUrl = QStringLiteral("https://news.sina.com/a");
			attachment.aTitle = QStringLiteral("Rain expected all week long in the north of the country");
			attachment.aDesc = QStringLiteral("Forecasters say the rain will stop by Sunday");
			message->setAttachment(attachment);
			Xmpp::messageData()->addMessage("u1_1", message);
			items.append(history->addNewMessage(message, NewMessageLast));
		}
		QCOMPARE(brokenInvariant(history), QString());
		QVERIFY(paintHistory(history, 640).save(QDir(qEnvironmentVariable("PEXI_BINARY_DIR")).filePath("history_cards.png")));
	}

private:
	// A stored channel article message of src in peer's chat, laid out in its history; the news
	// channel exists for the chats that name it.
	HistoryItem *articleRow(const QString &peer, const QString &id, const QString &src, const QString &content) {
		// Registered only once per fixture, so a test may add several channel rows. It has to
		// happen before the history is asked for below.
		if (peer == QLatin1String("chnews") && !Xmpp::peerData()->channel(peer)) {
			Xmpp::Channel channel(peer);
			channel.autoSave = false;
			channel.setNickname(QStringLiteral("News"));
			Xmpp::peerData()->addOrUpdateChannel(&channel, false);
			Xmpp::peerData()->addSubscribedChannel(peer, false);
		}
		auto message = stored(peer, { id, HistoryFixture::timeOf(2), 2, false, src, content, false, Message::ChannelArticle });
		if (peer == QLatin1String("chnews")) {
			// Set before the message is stored and the row made, so both see it as part of a
			// channel chat.
			message->setChatType(Message::ChannelChat);
		}
		Xmpp::messageData()->addMessage(peer, message);
		const auto history = App::historyForPeer(peer);
		// Unlike mediaRow(), this keeps a width the caller has already chosen and lays the history
		// out only when it has none.
		if (!history->width()) {
			history->layoutForWidth(640);
		}
		return history->addNewMessage(message, NewMessageLast);
	}

	// A message with a file behind it. The file's name is the last part of the uri, so one ending
	// in a slash gives a file without a name. The length of 12 seconds is filled in for every
	// type.
	HistoryItem *fileRow(const QString &peer, const QString &id, Message::ChatMessageType type, const QString &src,
		const QString &uri, qint64 size, bool reply) {
		Attachment attachment;
		attachment.srcUri = uri;
		attachment.key = id + "-key";
		attachment.size = size;
		attachment.audioLength = 12;
		return mediaRow(peer, id, type, src, attachment, reply);
	}

	// The one way to make a row with an attachment, shared by files and photos. It always lays the
	// history out at 640 again, so a test that needs another width must set it after making its
	// rows. The attachment is taken by value because the quoted message is written into it.
	HistoryItem *mediaRow(const QString &peer, const QString &id, Message::ChatMessageType type, const QString &src,
		Attachment attachment, bool reply) {
		auto message = stored(peer, { id, HistoryFixture::timeOf(1), 1, false, src, QString(), false, type });
		if (reply) {
			attachment.rMsgSrc = QStringLiteral("u3");
			attachment.rMsgType = Message::Text;
			attachment.rMsgContent = QStringLiteral("what does it look like");
			// The quoted fields alone do not make a reply: this mark on the message belongs to
			// them.
			message->setReplyInfo(true);
		}
		// The attachment must be complete by now: both the stored message and the row are made
		// after this point, and the row takes its media from it.
		message->setAttachment(attachment);
		Xmpp::messageData()->addMessage(peer, message);
		const auto history = App::historyForPeer(peer);
		history->layoutForWidth(640);
		const auto item = history->addNewMessage(message, NewMessageLast);
		Q_ASSERT(item && item->media());
		return item;
	}

	HistoryItem *photoRow(const QString &peer, const QString &id, int width, int height, bool reply) {
		Attachment attachment;
		attachment.key = id + "-key";
		// The sides are stored in 16 signed bits. A width of 40000 becomes -25536 here, and the
		// code reading it has to take it as unsigned to get 40000 back.
		attachment.width = qint16(width);
		attachment.height = qint16(height);
		attachment.size = 12345;
		// The sender is fixed, so photo rows are received ones in every chat they are added to.
		return mediaRow(peer, id, Message::Image, "u2", attachment, reply);
	}

	// Lives for one data row only: made in init(), freed in cleanup().
	std::unique_ptr<HistoryFixture> _fixture;
};

// Provides main() with an application object, which painting text needs, and runs the slots above.
// The moc output is included below because a class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(HistoryMediaTest)
#include "tst_history_media.moc"
