// The chooser boxes and the small ones: the chat background list fetched from a loopback server,
// its grid and hit test; the download folder; the languages and their restart; the emoji
// shortcuts; the QR code read back by a real decoder; the waiting box.
#include "boxtestsupport.h"
#include "localhttp.h"

#include "boxes/backgroundbox.h"
#include "boxes/chatbackgroundloader.h"
#include "boxes/confirmbox.h"
#include "boxes/downloadpathbox.h"
#include "boxes/emojibox.h"
#include "boxes/languagebox.h"
#include "boxes/qrcodebox.h"
#include "boxes/waitingbox.h"
#include "core/constants.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatcheckbox.h"
#include "gui/emoji/emoji_config.h"
#include "lang/lang.h"
#include "records/xmppdeployment.h"

#include <QLabel>
#include <QMovie>
#include <QProcess>

namespace {

// Encodes a solid picture to PNG in memory, as the buffer writes straight into the returned array.
// The same bytes serve as a thumbnail body for the loopback server and, in base64, as the picture
// a QR box is given.
QByteArray png(int w, int h, QColor color) {
	QImage image(w, h, QImage::Format_RGB32);
	image.fill(color);
	QByteArray result;
	QBuffer buffer(&result);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return result;
}

// Takes the application's place for the boxes. A restart ends in a quit request, so counting the
// requests lets the language test go through a restart while the test process keeps running.
class Host : public BoxHost {
public:
	void quitApplication() override {
		++quits;
	}
	int quits = 0;
};

// Copies the whole deployment and changes one field, so the other values survive the switch. The
// setting is global: a test that points it at its own server has to put it back or leave that to a
// later test.
void setListUrl(const QString &url) {
	auto values = Xmpp::deployment();
	values.wallpaperListUrl = url;
	Xmpp::setDeployment(values);
}

} // namespace

// The tests share one widget layer, one host and the program's global settings. Language, download
// folder, restart flags and the background list outlive a single test, which is why the tests set
// them at the start and reset them at the end.
class OtherBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// The emoji are asked for here because the shortcut tests look up real emoji objects. If
		// this check fails, Qt Test runs none of the test functions.
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		setBoxHost(&_host);
	}
	void cleanupTestCase() {
		// The host is taken away before the widget layer stops, so nothing that closes late can
		// call into it.
		setBoxHost(nullptr);
		GuiTest::stopWidgetLayer();
	}

	void wallpaperListParsing_data() {
		QTest::addColumn<QByteArray>("json");
		QTest::addColumn<QList<int>>("ids");
		// The built-in background heads the result even when the server names none or answers with
		// something else than JSON, so the parsed list is never empty in these rows.
		QTest::newRow("empty list") << QByteArray("{\"desktop\":[]}") << QList<int>{ kBuiltInWallPaperId };
		QTest::newRow("not JSON") << QByteArray("<html>") << QList<int>{ kBuiltInWallPaperId };
		const QByteArray good = "{\"id\":%1,\"thumb\":{\"url\":\"https://cdn.example.org/%1t.jpg\"},"
			"\"full\":{\"url\":\"https://cdn.example.org/%1.jpg\"}}";
		// A single arg() call replaces every %1, so entry(3) gets the id 3 and the addresses
		// ending in 3t.jpg and 3.jpg.
		auto entry = [&](int id) { return QString::fromLatin1(good).arg(id).toLatin1(); };
		// Three broken entries stand between good ones: an id of 0, a thumbnail without an address
		// and a file: address. Each is dropped alone, and the good ones after it are still read in
		// their order, which gives 3, 4, 7 behind the built-in one.
		QTest::newRow("good and broken entries") << ("{\"desktop\":[" + entry(3) + ",{\"id\":0,\"thumb\":{\"url\":\"https://a/b\"},"
			"\"full\":{\"url\":\"https://a/c\"}}," + entry(4) + ",{\"id\":5,\"thumb\":{},\"full\":{\"url\":\"https://a/c\"}},"
			"{\"id\":6,\"thumb\":{\"url\":\"file:///etc/passwd\"},\"full\":{\"url\":\"https://a/c\"}}," + entry(7) + "]}")
			<< QList<int>{ kBuiltInWallPaperId, 3, 4, 7 };
	}
	void wallpaperListParsing() {
		QFETCH(QByteArray, json);
		QFETCH(QList<int>, ids);
		QList<int> parsed;
		for (const auto &paper : parseWallPaperList(json)) {
			parsed << paper.id;
		}
		QCOMPARE(parsed, ids);
		// The front entry is the built-in one, and its thumbnail is there without any download.
		QVERIFY(!parseWallPaperList(json).front().thumb.isNull());
	}

	void wallpaperTokenGoesOnlyToTheServerOverHttps_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("appHost");
		QTest::addColumn<bool>("sent");
		// The token needs both conditions, the https scheme and a host equal to the application
		// server's. Each later row breaks one of them and must lose the header.
		QTest::newRow("https, application server") << "https://app.example.org/wp.json" << "app.example.org" << true;
		QTest::newRow("plain http") << "http://app.example.org/wp.json" << "app.example.org" << false;
		QTest::newRow("another host") << "https://cdn.example.org/wp.json" << "app.example.org" << false;
		QTest::newRow("no application server") << "https://app.example.org/wp.json" << "" << false;
	}
	void wallpaperTokenGoesOnlyToTheServerOverHttps() {
		QFETCH(QString, url);
		QFETCH(QString, appHost);
		QFETCH(bool, sent);
		const auto request = wallpaperListRequest(QUrl(url), QStringLiteral("tok-secret"), appHost);
		QCOMPARE(request.hasRawHeader("X-Access-Token"), sent);
		// An empty token leaves the header out altogether, even in the row where a real token
		// would be sent.
		QVERIFY(!wallpaperListRequest(QUrl(url), QString(), appHost).hasRawHeader("X-Access-Token"));
	}

	void wallpaperGridFromTheServer() {
		LocalHttp http;
		QByteArray list = "{\"desktop\":[";
		for (auto id = 1; id <= 4; ++id) {
			// Only the thumbnails and the list get bodies. The full pictures are named in the list
			// but not served, since the test looks no further than the start of that download.
			http.bodies.insert(QStringLiteral("/t%1.png").arg(id), png(20, 30, QColor(40 * id, 90, 160)));
			// The first marker takes the comma, which every entry but the first needs in front.
			// Both addresses go into one arg() call, so a percent sign in the first could not be
			// mistaken for a marker by the second.
			list += QStringLiteral("%1{\"id\":%2,\"thumb\":{\"url\":\"%3\"},\"full\":{\"url\":\"%4\"}}")
				.arg(id > 1 ? "," : "").arg(id).arg(http.url(QStringLiteral("/t%1.png").arg(id)),
					http.url(QStringLiteral("/f%1.png").arg(id))).toUtf8();
		}
		list += "]}";
		http.bodies.insert(QStringLiteral("/list.json"), list);
		// The address has to be set and the kept list emptied before the box exists. With a list
		// left from an earlier test the box would show that one and ask the server nothing.
		setListUrl(http.url(QStringLiteral("/list.json")));
		serverBackgrounds().clear();

		BoxTest::Window window;
		auto box = new BackgroundBox();
		window.layer->showBox(box, true);
		const auto inner = box->inner();
		// The reply can only come in through the event loop, which has not run yet, so the grid is
		// still empty. The waiting check below runs the loop.
		QCOMPARE(inner->rows(), 0);
		QTRY_COMPARE_WITH_TIMEOUT(inner->rows(), 2, 5000);
		// Four entries from the server plus the built-in one make five, which at three to a row
		// fill two rows.
		QCOMPARE(serverBackgrounds().size(), 5);
		// Thumbnails arrive after the list, each by its own request. Index 4 is the server's id 4,
		// as index 0 belongs to the built-in background.
		QTRY_VERIFY_WITH_TIMEOUT(!serverBackgrounds().at(4).thumb.isNull(), 5000);
		// Plain HTTP: the list request carries no token whatever the session holds.
		QVERIFY(!http.requests.join(QString()).contains(QStringLiteral("X-Access-Token"), Qt::CaseInsensitive));

		// A cell in column c and row r starts at p + c * (w + p) and p + r * (h + p), and the 5
		// pixels added below land just inside it.
		const auto p = int(st::backgroundPadding);
		const auto w = st::backgroundSize.width();
		const auto h = st::backgroundSize.height();
		QCOMPARE(inner->indexAt(QPoint(p + 5, p + 5)), 0);
		// Halfway through the gap between the first two columns there is no cell.
		QCOMPARE(inner->indexAt(QPoint(p + w + p / 2, p + 5)), -1);
		// The third place of the second row would be index 5, but the five backgrounds end at
		// index 4, so an empty place must not count as a hit.
		QCOMPARE(inner->indexAt(QPoint(p + (w + p) * 2 + 5, p + h + p + 5)), -1);
		QCOMPARE(inner->indexAt(QPoint(p + (w + p) + 5, p + h + p + 5)), 4);
		QSignalSpy previews(ChatBackground::preview(), &ChatBackgroundPreview::changed);
		// Pressing one and releasing over another chooses nothing.
		QTest::mousePress(inner, Qt::LeftButton, Qt::NoModifier, QPoint(p + 5, p + 5));
		// The event is built by hand with the left button among the held ones, as a drag delivers
		// it.
		QMouseEvent move(QEvent::MouseMove, QPoint(p + w + p + 5, p + 5), inner->mapToGlobal(QPoint(p + w + p + 5, p + 5)),
			Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(inner, &move);
		QTest::mouseRelease(inner, Qt::LeftButton, Qt::NoModifier, QPoint(p + w + p + 5, p + 5));
		QVERIFY(!ChatBackground::loading());
		QCOMPARE(previews.size(), 0);
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(p + (w + p) + 5, p + h + p + 5));
		// The chosen one's picture downloads, its thumbnail shown meanwhile.
		QVERIFY(ChatBackground::loading());
		// The same click that starts the download also sends one preview change and closes the
		// layer.
		QCOMPARE(ChatBackground::loadingThumb(), serverBackgrounds().at(4).thumb);
		QCOMPARE(previews.size(), 1);
		QVERIFY(window.open()->hiding());
		// The download is dropped here so that no later test finds the loader busy.
		ChatBackground::cancel();
		QVERIFY(!ChatBackground::loading());

		// Later openings of the run reuse the list.
		const auto asked = http.requests.size();
		// This box is never shown and the event loop does not run, so two rows at once can only
		// come from the kept list.
		BackgroundBox again;
		QCOMPARE(again.inner()->rows(), 2);
		QCOMPARE(http.requests.size(), asked);
		serverBackgrounds().clear();
	}

	void wallpaperListFailureSaysSo() {
		LocalHttp http;
		// The server was given no bodies at all, so this path cannot be answered with a list.
		setListUrl(http.url(QStringLiteral("/missing.json")));
		serverBackgrounds().clear();
		BackgroundBox box;
		QTRY_VERIFY_WITH_TIMEOUT(box.inner()->failed(), 5000);
		// After a failure not even the built-in background is offered, unlike an empty or
		// unreadable list, which still parses to that one entry.
		QCOMPARE(box.inner()->rows(), 0);
		// Nothing was kept: the next opening asks again.
		QVERIFY(serverBackgrounds().isEmpty());
		setListUrl(kWallpaperListUrl);
	}

	void downloadFolderChoices() {
		TestSupport::TempDir dir;
		QStringList answer;
		auto asked = 0;
		BoxTest::DialogAnswers dialogs([&] { ++asked; return answer; });

		// The text "tmp" stands for the temporary folder in this setting, where another choice
		// stores a real path.
		cSetDownloadPath(QStringLiteral("tmp"));
		{
			BoxTest::Window window;
			auto box = new DownloadPathBox();
			window.layer->showBox(box, true);
			QVERIFY(box->tempRadio()->checked());
			QVERIFY(box->pathLink()->isHidden());
			// The height without the path line, kept for the comparison once a folder is chosen
			// and the line appears.
			const auto lower = box->maxHeight();
			// Custom without a folder asks at once; cancelled, the choice stays.
			box->dirRadio()->setChecked(true);
			QCOMPARE(asked, 1);
			QVERIFY(box->tempRadio()->checked());
			QCOMPARE(box->workingPath(), QStringLiteral("tmp"));
			answer = QStringList{ dir.path() };
			box->dirRadio()->setChecked(true);
			QVERIFY(box->dirRadio()->checked());
			// The box adds the closing slash itself, as the dialog's answer comes without one.
			QCOMPARE(box->workingPath(), dir.path() + "/");
			QVERIFY(box->pathLink()->isVisible());
			QVERIFY(box->maxHeight() > lower);
			// Escape keeps the stored value.
			QTest::keyClick(box, Qt::Key_Escape);
			QCOMPARE(cDownloadPath(), QStringLiteral("tmp"));
		}
		{
			BoxTest::Window window;
			auto box = new DownloadPathBox();
			window.layer->showBox(box, true);
			answer = QStringList{ dir.path() };
			box->dirRadio()->setChecked(true);
			// Back to temporary: saving stores "tmp" whatever was picked.
			box->tempRadio()->setChecked(true);
			QTest::mouseClick(box->saveButton(), Qt::LeftButton);
			QCOMPARE(cDownloadPath(), QStringLiteral("tmp"));
			QVERIFY(window.open()->hiding());
		}
		{
			BoxTest::Window window;
			auto box = new DownloadPathBox();
			window.layer->showBox(box, true);
			// The dialog still returns the folder set in the block above, since answer lives
			// outside the blocks.
			box->dirRadio()->setChecked(true);
			QTest::mouseClick(box->saveButton(), Qt::LeftButton);
			// Only the Save button carries the working path over to the stored setting.
			QCOMPARE(cDownloadPath(), dir.path() + "/");
		}
		cSetDownloadPath(QString());
	}

	void languageSwitchAsksFirst() {
		// Index 0 is the built-in language, which the first button must show and have checked.
		cSetLang(0);
		BoxTest::Window window;
		auto box = new LanguageBox();
		window.layer->showBox(box, true);
		QCOMPARE(box->buttons().size(), 2);
		QCOMPARE(box->buttons().at(0)->shownText(), langBuiltIn(lng_language_name));
		// Choosing the current language does nothing.
		box->buttons().at(0)->setChecked(true);
		QCOMPARE(window.open()->currentBox(), box);

		// Another language only opens the question. The language box is hidden, not destroyed, so
		// Escape can bring it back, and by then the check mark has returned to the language in
		// use.
		box->buttons().at(1)->setChecked(true);
		auto confirm = qobject_cast<ConfirmBox *>(window.open()->currentBox());
		QVERIFY(confirm);
		QVERIFY(box->isHidden());
		QTest::keyClick(confirm, Qt::Key_Escape);
		QCOMPARE(window.open()->currentBox(), box);
		QVERIFY(box->buttons().at(0)->checked());
		QCOMPARE(_host.quits, 0);

		box->buttons().at(1)->setChecked(true);
		confirm = qobject_cast<ConfirmBox *>(window.open()->currentBox());
		QVERIFY(confirm);
		QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
		// Confirming stores the choice and sets both restart flags, and asks the host to quit
		// exactly once.
		QCOMPARE(cLang(), 1);
		QVERIFY(cRestarting());
		QVERIFY(cRestartingToSettings());
		QCOMPARE(_host.quits, 1);
		// The flags are global, and left set they would tell the following tests that a restart is
		// under way.
		cSetLang(0);
		cSetRestarting(false);
		cSetRestartingToSettings(false);
	}

	void customLanguageIsListedFirst() {
		// The value -1 means a language loaded from a custom file. It gets a button of its own in
		// front, so the two usual ones become three.
		cSetLang(-1);
		LanguageBox box;
		QCOMPARE(box.buttons().size(), 3);
		QCOMPARE(box.buttons().at(0)->shownText(), QStringLiteral("Custom Lang"));
		QVERIFY(box.buttons().at(0)->checked());
		cSetLang(0);
	}

	void languageFileCheck() {
		BoxTest::Window window;
		auto box = new LanguageBox();
		window.layer->showBox(box, true);
		// Control and Alt without Shift must do nothing. The file check answers only to a click
		// with all three held.
		QTest::mouseClick(box, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
		QCOMPARE(window.open()->currentBox(), box);
		QTest::mouseClick(box, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, QPoint(5, 5));
		const auto report = qobject_cast<InformBox *>(window.open()->currentBox());
		QVERIFY(report);
		QCOMPARE(report->text().originalText(), QStringLiteral("Everything seems great in all 1 languages!"));
	}

	void emojiShortcuts() {
		BoxTest::Window window;
		auto box = new EmojiBox();
		// Five rows of seven cells. The first and the last text are pinned below, so a cell lost
		// or moved anywhere in between tends to show.
		QCOMPARE(box->rows().size(), 5);
		for (const auto &row : box->rows()) {
			QCOMPARE(row.size(), 7);
		}
		QCOMPARE(box->rows().at(0).at(0).text, QStringLiteral(":-)"));
		QCOMPARE(box->rows().at(4).at(6).text, QStringLiteral("}:)"));
		window.layer->showBox(box, true);
		QTest::keyClick(box, Qt::Key_Return);
		QVERIFY(window.open()->hiding());
	}

	void emojiColourVariantIsShown() {
		const auto like = emojiForCode(emojiPackCodePoint(0x1F44D));
		QVERIFY(like);
		const auto dark = emojiVariant(like, emojiPackCodePoint(0x1F3FF));
		// Were the variant the same object as the plain emoji, the comparison with the box's cell
		// below would prove nothing.
		QVERIFY(dark && dark != like);
		// The preference is kept under the plain emoji's code and has to be stored before the box
		// is made, as the rows are checked straight after construction.
		cRefEmojiVariants().insert(like->code, emojiKeyOf(dark));
		EmojiBox box;
		QCOMPARE(box.rows().at(1).at(1).emoji, dark);
		// Only the picture follows the preference, while the text to type stays that of the plain
		// emoji.
		QCOMPARE(box.rows().at(1).at(1).text, QStringLiteral(":like:"));
		cRefEmojiVariants().clear();
	}

	void qrCodeReadsBack() {
		// The character outside Latin shows whether the text is encoded as UTF-8, and the query
		// part whether punctuation survives.
		const auto text = QStringLiteral("pexi://user/u1001?x=%1").arg(QString::fromUtf8("名"));
		// The last argument tells what the text is: false for text to encode, true for a finished
		// picture in base64.
		QRCodeBox box(nullptr, text, false);
		QVERIFY(box.hasCode());
		TestSupport::TempDir dir;
		// The second name has no suffix, from which an image writer would usually learn the
		// format, so saveTo() has to manage without it.
		for (const auto &name : { QStringLiteral("code.png"), QStringLiteral("code") }) {
			const auto path = dir.filePath(name);
			QVERIFY(box.saveTo(path));
			QImage saved(path);
			QCOMPARE(saved.size(), QSize(200, 200));
			QProcess zbar;
			// The decoder is a separate program that must be installed, otherwise the wait below
			// fails. With --raw it prints the bare text without the symbol type, and the line end
			// is trimmed off.
			zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("--raw"), QStringLiteral("-q"), path });
			QVERIFY(zbar.waitForFinished(20000));
			QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
		}
	}

	void qrCodeMargin() {
		QRCodeBox box(nullptr, QStringLiteral("abc"), false);
		QImage canvas(29 * 7, 29 * 7, QImage::Format_RGB32);
		QPainter p(&canvas);
		// A version 3 symbol is 29 modules wide: a multiple of 29 leaves no margin.
		QCOMPARE(box.paintQRCode(p, 29 * 7, 29 * 7), 0.);
		// Modules get a whole number of pixels: 208 / 29 gives 7, so the code takes 203, and the 5
		// left over are split into 2.5 on each side.
		QCOMPARE(box.paintQRCode(p, 29 * 7 + 5, 29 * 7 + 5), 2.5);
		QRCodeBox pictureBox(nullptr, QString::fromLatin1(png(10, 10, Qt::black).toBase64()), true);
		// A picture is not laid out in modules. In a square of 100 its margin is 25, a quarter of
		// the side.
		QCOMPARE(pictureBox.paintQRCode(p, 100, 100), 25.);
	}

	// The buttons stand in the band below the square, not over a picture that fills it (the
	// server's) nor over a code.
	void qrButtonsBelowTheSquare_data() {
		QTest::addColumn<bool>("picture");
		QTest::newRow("server's picture") << true;
		QTest::newRow("own code") << false;
	}
	void qrButtonsBelowTheSquare() {
		QFETCH(bool, picture);
		BoxTest::Window window;
		auto box = picture ? new QRCodeBox(nullptr, QString::fromLatin1(png(10, 10, Qt::black).toBase64()), true)
			: new QRCodeBox(nullptr, QStringLiteral("abc"), false);
		window.layer->showBox(box, true);
		// The first paint places the buttons; the second picture shows them there.
		box->grab();
		const auto shot = box->grab().toImage();
		// The picture is left in the working directory for a look by eye, under a name for each
		// row so that one does not overwrite the other.
		shot.save(QDir::current().filePath(picture ? QStringLiteral("qrcode-picture.png") : QStringLiteral("qrcode-text.png")));
		// The square is as wide as the box, so a button whose top is at least that far down lies
		// wholly below it.
		const auto square = box->width();
		for (const auto button : { box->saveButton(), box->cancelButton() }) {
			QVERIFY2(button->y() >= square, qPrintable(QString::number(button->y())));
			// QRect::bottom() is the last row inside the rectangle, so a strict comparison is the
			// right one.
			QVERIFY(button->geometry().bottom() < box->height());
		}
	}

	void qrSaveFailureIsReported() {
		// The dialog succeeds and the writing fails, because the folder does not exist.
		QStringList answer{ QStringLiteral("/nonexistent-folder/for/sure/code.png") };
		BoxTest::DialogAnswers dialogs([&] { return answer; });
		BoxTest::Window window;
		auto box = new QRCodeBox(nullptr, QStringLiteral("abc"), false);
		window.layer->showBox(box, true);
		QTest::mouseClick(box->saveButton(), Qt::LeftButton);
		const auto report = qobject_cast<InformBox *>(window.open()->currentBox());
		QVERIFY(report);
		QCOMPARE(report->text().originalText(), lang(lng_intro_sign_up_unkonw_error));
		// The code box waits underneath.
		QTest::mouseClick(report->confirmButton(), Qt::LeftButton);
		QCOMPARE(window.open()->currentBox(), box);
		// Now the dialog counts as cancelled, which is no failure: no report may appear.
		answer.clear();
		QTest::mouseClick(box->saveButton(), Qt::LeftButton);
		QCOMPARE(window.open()->currentBox(), box);
	}

	void waitingBoxWaitsForTheTask() {
		BoxTest::Window window;
		auto box = new WaitingBox();
		QVERIFY(box->movie()->isValid());
		// With a single frame the picture would stand still.
		QVERIFY(box->movie()->frameCount() > 1);
		QCOMPARE(box->label()->geometry().center(), box->rect().center());
		window.layer->showBox(box, false, true);
		// A click near the window's corner leaves this box open, shown as it is with the third
		// argument set.
		QTest::mouseClick(window.open(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
		QVERIFY(!window.open()->hiding());
		QSignalSpy closed(box, &LayeredWidget::closed);
		emit box->exportHistoryFinish();
		// The second signal comes when the layer is already closing. The box passes it on as well,
		// hence two closings counted, and the layer must bear it.
		emit box->exportHistoryFinish();
		QVERIFY(window.open()->hiding());
		QCOMPARE(closed.count(), 2);
	}

private:
	Host _host;
};

// The macro supplies main() with an application object. The moc output is included below because
// the test class is declared in this source file.
QTEST_MAIN(OtherBoxesTest)
#include "tst_otherboxes.moc"
