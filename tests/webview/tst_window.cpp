// The web-view program's window on a real X server: settings as the "config" frames set them, the
// buttons, the title bar and its free areas, message boxes, the one window of the facade, the
// script bridge, and the view's trust rules against pages of a loopback HTTP server of this test
// (token header and bridge only on the trusted origin, other addresses handed outside).
#include "button.h"
#include "downloadfile/downloadfiletree.h"
#include "pexichatwbconfigure.h"
#include "pexichatwebbroswer.h"
#include "pexichatwebbroswer_private.h"
#include "pexichatwebkitview.h"
#include "pexijsbridge.h"
#include "pwprotoc.h"
#include "resource.h"
#include "transport/transport.h"
#include "webviewresources.h"

#include <QBuffer>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebFrame>
#include <QWebHistory>
#include <QtTest>

namespace {

// A page server on one port, answering by path; every request is kept with its token header.
class PageServer : public QObject {
public:
	// The path keeps its query string. The token is empty both when the header was missing and
	// when it was sent without a value.
	struct Seen {
		QString path;
		QByteArray token;
	};

	// Port 0 lets the system pick a free port, so several servers can run in one test. The
	// accepted socket is also the context of its own connection, so the handler goes away with it.
	PageServer() {
		_server.listen(QHostAddress::LocalHost, 0);
		connect(&_server, &QTcpServer::newConnection, this, [this] {
			while (const auto socket = _server.nextPendingConnection()) {
				connect(socket, &QTcpSocket::readyRead, socket, [=] { serve(socket); });
			}
		});
	}

	// Two servers differ only in their port, which is already enough to make them different
	// origins.
	QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
	void page(const QString &path, const QByteArray &html) { _pages.insert(path, html); }
	// A redirect wins over a page stored under the same path. Both are looked up by the exact
	// path, query string included.
	void redirect(const QString &path, const QString &to) { _redirects.insert(path, to); }
	const QList<Seen> &seen() const { return _seen; }
	// Matches by prefix, so "/probe" also finds "/probe?object". A path that begins with another
	// one would be counted with it.
	QList<Seen> seen(const QString &path) const {
		QList<Seen> result;
		for (const auto &request : _seen) {
			if (request.path.startsWith(path)) {
				result.append(request);
			}
		}
		return result;
	}

private:
	// A request may arrive in pieces: each call adds to the text of that socket and returns until
	// the blank line that ends the header has come. One connection carries one request, since the
	// answer closes it.
	void serve(QTcpSocket *socket) {
		auto &buffer = _buffers[socket];
		buffer += socket->readAll();
		const auto end = buffer.indexOf("\r\n\r\n");
		if (end < 0) {
			return;
		}
		// Splitting at the line feed leaves a carriage return at the end of each line. The path,
		// being the second word of the first line, is not touched by it, and trimmed() takes it
		// off the token.
		const auto lines = buffer.left(end).split('\n');
		buffer.clear();
		const auto path = QString::fromLatin1(lines.at(0).split(' ').value(1));
		QByteArray token;
		for (const auto &line : lines) {
			if (line.toLower().startsWith("x-access-token:")) {
				// The header name with its colon is 15 characters long, and the value starts right
				// behind it.
				token = line.mid(15).trimmed();
			}
		}
		// Recorded before the answer is written, so a test can see a request while the page is
		// still loading. Tests that need the finished page have to wait for something else.
		_seen.append({ path, token });
		QByteArray head;
		QByteArray body;
		if (_redirects.contains(path)) {
			head = "HTTP/1.1 302 Found\r\nLocation: " + _redirects.value(path).toLatin1() + "\r\n";
		} else if (_pages.contains(path)) {
			body = _pages.value(path);
			head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
		} else {
			// Unknown paths are answered with success as well, so the probe and picture requests
			// need no page of their own.
			body = "<html><body>nothing</body></html>";
			head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
		}
		// The length counts the bytes of the body and is 0 for a redirect. disconnectFromHost()
		// closes only after the pending bytes are written, so the answer is not cut off.
		socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
		socket->disconnectFromHost();
	}

	QTcpServer _server;
	QMap<QString, QByteArray> _pages;
	QMap<QString, QString> _redirects;
	QMap<QTcpSocket*, QByteArray> _buffers;
	QList<Seen> _seen;
};

// The buffer writes straight into the byte array, which is therefore complete once save() returns.
QByteArray png(int width, int height) {
	QImage image(width, height, QImage::Format_ARGB32);
	image.fill(Qt::red);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return bytes;
}

// Goes through the transport's parser and not through the setters, so that reading the text and
// refusing bad values are tested too.
void config(const QString &key, const QByteArray &value) {
	transport::parseConfigCmd(key, value);
}

// Delivered synchronously, so the effect can be checked on the next line. "button" is the one that
// changed and "buttons" are those held afterwards: a move passes NoButton with the held ones, a
// release leaves out the button let go. The global position is computed from where the widget is
// at the time of the call.
void mouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
	QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
	QApplication::sendEvent(widget, &event);
}

} // namespace

// The settings, the pictures of Resource and the facade's window are shared by the whole run.
// init() puts the settings back before each test; a test that replaces a shared picture has to
// restore it itself.
class WindowTest : public QObject {
	Q_OBJECT

private:
	// The scale is fixed after init(), so the pixel sizes expected below do not depend on the
	// screen the test runs on.
	void resetSettings() {
		PexiChatWBConfigure::init();
		PexiChatWBConfigure::SetScreenScale(PexiChatWBConfigure::dbisOne);
		PexiChatWBConfigure::SetRealScale(PexiChatWBConfigure::dbisAuto);
	}

private slots:
	void initTestCase() {
		webViewInitResources();
		resetSettings();
	}

	// Qt Test calls this before each test function and also before each data row, so a text or
	// size set by one row is gone in the next.
	void init() {
		resetSettings();
	}

	void scaleOfTheScreen_data() {
		QTest::addColumn<double>("dpi");
		QTest::addColumn<int>("scale");
		// The limits lie halfway between two steps, and the midpoint itself belongs to the lower
		// one: 108 / 96 = 1.125 is still 100 %, 168 / 96 = 1.75 is still 150 %, and one dpi more
		// takes the next step.
		QTest::newRow("96") << 96. << int(PexiChatWBConfigure::dbisOne);
		QTest::newRow("108") << 108. << int(PexiChatWBConfigure::dbisOne);
		QTest::newRow("109") << 109. << int(PexiChatWBConfigure::dbisOneAndQuarter);
		QTest::newRow("168") << 168. << int(PexiChatWBConfigure::dbisOneAndHalf);
		QTest::newRow("169") << 169. << int(PexiChatWBConfigure::dbisTwo);
	}

	void scaleOfTheScreen() {
		QFETCH(double, dpi);
		QFETCH(int, scale);
		QCOMPARE(int(PexiChatWBConfigure::ScaleForDpi(dpi)), scale);
	}

	void convertedSizes_data() {
		QTest::addColumn<int>("scale");
		QTest::addColumn<int>("value");
		QTest::addColumn<int>("converted");
		QTest::newRow("100 %") << int(PexiChatWBConfigure::dbisOne) << 850 << 850;
		// 10 * 1.25 = 12.5 becomes 12. In the same way 850 * 1.25 = 1062.5 becomes 1062 and 15 *
		// 1.5 = 22.5 becomes 22.
		QTest::newRow("125 %, a half rounds down") << int(PexiChatWBConfigure::dbisOneAndQuarter) << 10 << 12;
		QTest::newRow("125 %") << int(PexiChatWBConfigure::dbisOneAndQuarter) << 850 << 1062;
		QTest::newRow("125 %, width") << int(PexiChatWBConfigure::dbisOneAndQuarter) << 520 << 650;
		QTest::newRow("150 %") << int(PexiChatWBConfigure::dbisOneAndHalf) << 15 << 22;
		QTest::newRow("200 %") << int(PexiChatWBConfigure::dbisTwo) << 850 << 1700;
	}

	void convertedSizes() {
		QFETCH(int, scale);
		QFETCH(int, value);
		QFETCH(int, converted);
		// Takes effect because resetSettings() left the real scale on automatic.
		PexiChatWBConfigure::SetScreenScale(PexiChatWBConfigure::DBIScale(scale));
		QCOMPARE(convertScale(value), converted);
		// On a high-density screen the real scale is 100 % and sizes stay.
		PexiChatWBConfigure::SetRealScale(PexiChatWBConfigure::dbisOne);
		QCOMPARE(convertScale(value), value);
	}

	void configValues() {
		using C = PexiChatWBConfigure;
		QCOMPARE(C::TitleHeight(), 40);
		// Zero, a negative number, a word and a fraction are each refused, and the value in force
		// stays.
		for (const auto bad : { "0", "-5", "abc", "39.5" }) {
			config("titleHeight", bad);
		}
		QCOMPARE(C::TitleHeight(), 40);
		config("titleHeight", "39");
		QCOMPARE(C::TitleHeight(), 39);

		config("title", "PexiChat");
		// An empty title is ignored, whereas an empty token further down is taken over: this is
		// how a token is withdrawn.
		config("title", "");
		QCOMPARE(C::Title(), QStringLiteral("PexiChat"));
		config("accessToken", "tok");
		QCOMPARE(C::AccessToken(), QStringLiteral("tok"));
		config("accessToken", "");
		QVERIFY(C::AccessToken().isEmpty());

		config("windowsRect", "10,20,800,600,1");
		// The fields are x, y, width, height and the maximised flag. QRect's second point is
		// inclusive, hence 10 + 800 - 1 = 809 and 20 + 600 - 1 = 619.
		QCOMPARE(C::Geometry(), QRect(QPoint(10, 20), QPoint(809, 619)));
		QVERIFY(C::Maxsized());
		// A flag of 0 changes the rectangle but does not take back the maximised state set before.
		config("windowsRect", "30,40,700,500,0");
		QCOMPARE(C::Geometry(), QRect(30, 40, 700, 500));
		QVERIFY(C::Maxsized());
		// With too few fields the whole value is dropped; no part of the rectangle changes.
		config("windowsRect", "1,2,3");
		QCOMPARE(C::Geometry(), QRect(30, 40, 700, 500));

		// Three numbers do not make a colour here: the brush is light grey until the fourth, the
		// alpha value, is sent too.
		config("titleBackgroundColor", "119,119,119");
		QCOMPARE(C::TitleBG().color(), QColor(Qt::lightGray));
		config("titleBackgroundColor", "119,119,119,255");
		QCOMPARE(C::TitleBG().color(), QColor(119, 119, 119));
		// One component above 255 makes the whole colour invalid; it is not clamped.
		config("shadowColor", "1,2,300,4");
		QVERIFY(!C::ShadowColor().isValid());
		// A single number is read as packed RGB, sent in decimal: 0x336699 travels as "3368601".
		// Zero gives white, not black.
		config("containerBackgroundColor", "0");
		QCOMPARE(C::ContainerBG().color(), QColor(Qt::white));
		config("containerBackgroundColor", QByteArray::number(0x336699));
		QCOMPARE(C::ContainerBG().color(), QColor(0x33, 0x66, 0x99));
		// A size needs both numbers; with one the box stays at 300 x 100.
		config("infoBoxSize", "320");
		QCOMPARE(C::InfoBoxSize(), QSize(300, 100));
		config("infoBoxSize", "320,110");
		QCOMPARE(C::InfoBoxSize(), QSize(320, 110));
		config("infoBoxMargin", "20,20,22,16");
		QCOMPARE(C::InfoBoxMargins(), QMargins(20, 20, 22, 16));
		config("webFileFailedText", "Failed!");
		QCOMPARE(C::WebFileFailedText(), QStringLiteral("Failed!"));
		// There is nothing to compare: an unknown key only has to pass without harm.
		config("unknownKey", "x");

		// Pictures: made from the bytes, an unreadable one replaces the old with an empty picture.
		config("titleLogoData", png(20, 20));
		QCOMPARE(C::TitleChannelLogo()->size(), QSize(20, 20));
		config("titleLogoData", "not a picture");
		QVERIFY(C::TitleChannelLogo()->isNull());
		// The picture is scaled when it arrives, so the scale must be set before the bytes are
		// sent: 20 pixels at 150 % are 30.
		C::SetScreenScale(C::dbisOneAndHalf);
		config("titleLogoData", png(20, 20));
		QCOMPARE(C::TitleChannelLogo()->size(), QSize(30, 30));
		// Resource outlives this test, so a regular logo replaces the red square for the tests
		// that follow.
		Resource::ShareInstance()->setChannelLogo(Resource::loadIcon("channel_webbroswer_logo"));
	}

	void eventFlags() {
		using namespace pexi_web_protoc;
		// frame() ends its text with a terminator of one character, while parseCmd() takes the
		// text without it, as the plain "event:active" below shows.
		const auto event = [](const char *command, const QByteArray &value) {
			transport::shareInstance()->parseCmd(QString::fromLatin1(frame("event", command, value)).chopped(1));
		};
		// The word is compared without regard to case or surrounding blanks.
		event("updateOpenOutside", " TRUE ");
		QVERIFY(PexiChatWBConfigure::TitleOpenOutsideShow());
		// Anything but "true" switches the flag off, "1" and the empty value included. The first
		// pass proves it, as the flag was on before.
		for (const auto value : { "yes", "1", "" }) {
			event("updateOpenOutside", value);
			QVERIFY(!PexiChatWBConfigure::TitleOpenOutsideShow());
		}
		// Stored even while no window exists; "active" then creates none.
		QVERIFY(!PexiChatWebBroswer::window());
		event("updateStoreToPexi", "false");
		transport::shareInstance()->parseCmd(QStringLiteral("event:active"));
		event("showBoxMessage", "");
		QVERIFY(!PexiChatWebBroswer::window());
		QVERIFY(!PexiChatWBConfigure::TitleStoreToPexiShow());
	}

	// The main program goes away while the page's save dialog is open: the dialog closes, nothing is
	// asked of the gone link, and the window goes once the dialog has returned (deleting it under the
	// dialog's own event loop freed the dialog from the stack).
	void linkLostWhileSaving() {
		// Static, so that the chooser can reach them without capturing anything. "untouched" tells
		// a chooser that was never run from a dialog that was closed with an empty name.
		static QString chosen;
		static bool stillThere = false;
		chosen = QStringLiteral("untouched");
		PexiChatWebBroswer::setSaveNameChooser([](QWidget *parent, const QString &proposed) {
			// The timer is started before the dialog opens and fires inside the dialog's own event
			// loop, which is the situation under test.
			QTimer::singleShot(300, [] { PexiChatWebBroswer::destory(); });
			// Qt's own dialog is used because the window's end has to close it from within this
			// process.
			const auto result = QFileDialog::getSaveFileName(parent, QStringLiteral("Save File"), proposed,
				QString(), nullptr, QFileDialog::DontUseNativeDialog);
			// Looked at before the chooser returns: the facade has already let go of the window
			// and hidden it, yet the object still exists, since "parent" is used here.
			stillThere = (PexiChatWebBroswer::window() == nullptr) && parent->isHidden();
			chosen = result;
			return result;
		});
		PexiChatWebBroswer::newPexiChatWebBroswer(QStringLiteral("about:blank"));
		const QPointer<PexiChatWebBroswer> window = PexiChatWebBroswer::window();
		QVERIFY(window);
		// Blocks until the chooser has returned, so the checks below see the final values. The
		// address needs no server, because the dialog ends without a name.
		window->onDownloadRequested(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:1/files/a.pdf"))));
		PexiChatWebBroswer::setSaveNameChooser(nullptr);
		QVERIFY(chosen.isEmpty());
		QVERIFY(stillThere);
		QVERIFY(!PexiChatWebBroswer::window());
		// The deletion is left to the event loop; the guarded pointer turns null when it has
		// happened.
		QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
	}

	void buttonStates() {
		QWidget parent;
		parent.resize(200, 200);
		TextButton button(&parent, "Refresh", PexiChatWBConfigure::font(), Qt::white);
		// The button is as large as its text plus 10 pixels in each direction.
		QCOMPARE(button.size(), QSize(QFontMetrics(PexiChatWBConfigure::font()).horizontalAdvance("Refresh") + 10,
			QFontMetrics(PexiChatWBConfigure::font()).height() + 10));
		button.move(10, 10);
		parent.show();
		QVERIFY(QTest::qWaitForWindowExposed(&parent));
		QSignalSpy clicked(&button, &Button::clicked);
		QSignalSpy changed(&button, &Button::stateChanged);
		const QPoint inside(5, 5), outside(button.width() + 20, 5);

		// Press, out, release outside: no click, idle and untracked.
		QEvent enter(QEvent::Enter);
		// Sent by hand, because the real pointer is not moved; without it the button would not
		// count as hovered.
		QApplication::sendEvent(&button, &enter);
		mouse(&button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
		QCOMPARE(button.getState(), Button::StateOver | Button::StateDown);
		mouse(&button, QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
		// Leaving while pressed drops the hover state but keeps the pressed one. This is what
		// allows the click after coming back in the next part.
		QCOMPARE(button.getState(), int(Button::StateDown));
		mouse(&button, QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
		QCOMPARE(clicked.count(), 0);
		QCOMPARE(button.getState(), 0);
		QVERIFY(!button.hasMouseTracking());

		// Press, out and back in, release: one click.
		QApplication::sendEvent(&button, &enter);
		mouse(&button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
		mouse(&button, QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
		mouse(&button, QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton);
		mouse(&button, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
		QCOMPARE(clicked.count(), 1);
		QCOMPARE(button.getState(), int(Button::StateOver));

		// The right button clicks only when both are accepted; the disabled mark still clicks.
		mouse(&button, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
		mouse(&button, QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
		QCOMPARE(clicked.count(), 1);
		button.setAcceptBoth(true);
		button.setDisabled(true);
		mouse(&button, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
		mouse(&button, QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
		QCOMPARE(clicked.count(), 2);

		changed.clear();
		button.clearState();
		button.clearState();
		// clearState() signals even when there is nothing left to clear: the first call drops the
		// hover state, the second finds 0 and still reports it.
		QCOMPARE(changed.count(), 2);
		QCOMPARE(changed.last().at(0).toInt(), 0);
	}

	void imageButtonSizes_data() {
		QTest::addColumn<QSize>("pixels");
		QTest::addColumn<QSize>("logical");
		QTest::newRow("40 x 40 at 2") << QSize(40, 40) << QSize(20, 20);
		// The logical size is the pixel size divided by the ratio, with a half rounded up: 47 / 2
		// = 23.5 gives 24 and 38 / 2 = 19. Rounding down would cut off the last column.
		QTest::newRow("47 x 38 at 2") << QSize(47, 38) << QSize(24, 19);
	}

	void imageButtonSizes() {
		QFETCH(QSize, pixels);
		QFETCH(QSize, logical);
		QPixmap pixmap(pixels);
		pixmap.setDevicePixelRatio(2);
		ImageButton button(nullptr, &pixmap);
		QCOMPARE(button.size(), logical);
		QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
	}

	void windowPictures() {
		const auto resource = Resource::ShareInstance();
		// loadArt() and loadIcon() hand over a new picture that the caller must delete. The
		// pictures from closeIcon(), fileEmptyLog() and windowIcon() stay with Resource and must
		// not be wrapped.
		const auto load = [](QPixmap *pixmap) { return std::unique_ptr<QPixmap>(pixmap); };
		QCOMPARE(resource->closeIcon()->size(), QSize(23, 19));
		QCOMPARE(resource->fileEmptyLog()->size(), QSize(214, 214));
		QCOMPARE(load(Resource::loadArt("overview_icon_file_pdf"))->size(), QSize(48, 48));
		PexiChatWBConfigure::SetScreenScale(PexiChatWBConfigure::dbisOneAndHalf);
		QCOMPARE(load(Resource::loadArt("overview_icon_file_pdf"))->size(), QSize(72, 72));
		QCOMPARE(load(Resource::loadIcon("channel_webbroswer_logo"))->size(), QSize(30, 30));
		PexiChatWBConfigure::SetRetina(true);
		PexiChatWBConfigure::SetRetinaFactor(2);
		const auto close = load(Resource::loadIcon("close"));
		// With retina on, the picture has 47 x 38 pixels at a ratio of 2, although the screen
		// scale still stands at 150 %.
		QCOMPARE(close->size(), QSize(47, 38));
		QCOMPARE(close->devicePixelRatio(), 2.);
		// Without an icon, windowIcon() provides one of 16 x 16. The next line compares pointers:
		// repeated calls must return the same object, not a new one each time.
		resource->setWindowIcon(nullptr);
		QCOMPARE(resource->windowIcon()->size(), QSize(16, 16));
		QCOMPARE(resource->windowIcon(), resource->windowIcon());
		resource->setWindowIcon(Resource::loadIcon("main"));
	}

	void titleBarAndFreeAreas() {
		QWidget window;
		window.setMinimumSize(300, 200);
		window.resize(802, 602);
		// The content is tested in a plain widget, without the facade. It sits one pixel inside
		// the window on each side, so 802 x 602 leaves 800 x 600.
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		using D = PexiChatWebBroswer_impl;
		// The corners reach 12 pixels in: 11 is still the corner, 12 no longer. On the far side
		// 789 of 800 belongs to the corner and 788 does not. The strips along the edges are
		// thinner, as (12, 11) is already the inside.
		const QList<QPair<QPoint, D::DragType>> hits = {
			{ { 11, 11 }, D::DragTopLeft }, { { 12, 11 }, D::DragClient }, { { 12, 5 }, D::DragTop },
			{ { 789, 589 }, D::DragBottomRight }, { { 788, 595 }, D::DragBottom }, { { 795, 300 }, D::DragRight },
			{ { 3, 300 }, D::DragLeft }, { { 3, 595 }, D::DragBottomLeft }, { { 795, 3 }, D::DragTopRight },
		};
		for (const auto &hit : hits) {
			QCOMPARE(content.hitTest(hit.first.x(), hit.first.y()), hit.second);
		}

		// Turning the collect button off moves the buttons right of it.
		const auto share = content.shareButton()->x();
		const auto webFile = content.webFileButton()->x();
		// The setting alone moves nothing; the title bar is laid out again by updateStoreToPexi().
		// The positions are therefore read before it.
		PexiChatWBConfigure::SetTitleStoreToPexiShow(false);
		content.updateStoreToPexi();
		// The gap goes together with the button, so its neighbours move by the width plus one
		// skip.
		const auto shift = content.storeButton()->width() + PexiChatWBConfigure::TitleSkip();
		QCOMPARE(content.shareButton()->x(), share - shift);
		QCOMPARE(content.webFileButton()->x(), webFile - shift);
		QCOMPARE(content.channelButton()->x(), content.webFileButton()->x() + content.webFileButton()->width()
			+ PexiChatWBConfigure::TitleSkip());
		// The view lies under the 40 pixel title with a border of one pixel on the other sides:
		// 800 - 2 = 798 wide and 600 - 40 - 1 = 559 high.
		QCOMPARE(content.webView()->geometry(), QRect(1, 40, 798, 559));
	}

	void dragsMoveAndResize() {
		QWidget window;
		window.setMinimumSize(300, 200);
		window.setGeometry(100, 100, 802, 602);
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		const auto start = window.geometry();

		// A right press does nothing; dragging the left edge past the minimum width stops there.
		mouse(&content, QEvent::MouseButtonPress, { 2, 300 }, Qt::RightButton, Qt::RightButton);
		mouse(&content, QEvent::MouseMove, { 600, 300 }, Qt::NoButton, Qt::RightButton);
		QCOMPARE(window.geometry(), start);
		mouse(&content, QEvent::MouseButtonRelease, { 600, 300 }, Qt::RightButton, Qt::NoButton);
		mouse(&content, QEvent::MouseButtonPress, { 2, 300 }, Qt::LeftButton, Qt::LeftButton);
		// The left button alone must be held: a move that also reports the right one leaves the
		// window as it is, without ending the drag.
		mouse(&content, QEvent::MouseMove, { 700, 300 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
		QCOMPARE(window.geometry(), start);
		// From x = 2 to x = 700 the edge would move by 698 and leave 802 - 698 = 104 pixels. The
		// minimum of 300 stops it, and the right edge has to stay in place.
		mouse(&content, QEvent::MouseMove, { 700, 300 }, Qt::NoButton, Qt::LeftButton);
		QTRY_COMPARE(window.geometry().right(), start.right());
		// QRect::right() is the last pixel inside, hence the + 1.
		QCOMPARE(window.geometry().left(), start.right() - 300 + 1);
		mouse(&content, QEvent::MouseButtonRelease, { 700, 300 }, Qt::LeftButton, Qt::NoButton);
		QCOMPARE(content.cursor().shape(), Qt::ArrowCursor);
	}

	void messageBoxes() {
		QWidget window;
		window.resize(802, 602);
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QSignalSpy removeOne(&content, &PexiChatWebBroswer_impl::removeDownloadFile);

		// Only opens the question; the signal comes once the confirm button is clicked.
		content.onRemoveDownloadFile("k1", "f1");
		// A guarded pointer, because the box deletes itself or is replaced while the test still
		// looks at it.
		QPointer<InformBox> confirm = content.openBox();
		QVERIFY(confirm);
		QVERIFY(content.dimmingLayer()->isVisible());
		// Centred in the content: (800 - 300) / 2 = 250 and (600 - 100) / 2 = 250.
		QCOMPARE(confirm->geometry(), QRect((800 - 300) / 2, (600 - 100) / 2, 300, 100));
		QVERIFY(confirm->cancelButton()->isVisible());
		// A message shown meanwhile replaces the confirmation, whose action never runs.
		content.showInfo("Stored");
		// The replaced box is deleted from the event loop, so its end has to be waited for.
		QTRY_VERIFY(!confirm);
		QPointer<InformBox> info = content.openBox();
		QVERIFY(info && !info->cancelButton()->isVisible());
		// The right margin of 22 and the bottom margin of 16 put the last pixel at (277, 83).
		QCOMPARE(info->confirmButton()->geometry().bottomRight(), QPoint(300 - 22 - 1, 100 - 16 - 1));
		emit info->confirmButton()->clicked();
		QTRY_VERIFY(!info);
		QVERIFY(!content.dimmingLayer()->isVisible());
		// Confirming the message must not set off the removal that was asked about before it.
		QCOMPARE(removeOne.count(), 0);

		content.onRemoveDownloadFile("k2", "f2");
		// The signal is sent during the click itself, so the count can be checked without waiting.
		emit content.openBox()->confirmButton()->clicked();
		QCOMPARE(removeOne.count(), 1);
		QCOMPARE(removeOne.last(), QList<QVariant>({ "k2", "f2" }));
		QVERIFY(!content.dimmingLayer()->isVisible());
		content.onRemoveAllDownloadFile("k3");
		emit content.openBox()->cancelButton()->clicked();
		QTRY_VERIFY(!content.openBox());
	}

	void downloadViewSwitch() {
		QWidget window;
		window.resize(802, 602);
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		// The window is never shown here, so isVisible() would be false throughout; the checks use
		// isHidden() and isVisibleTo() instead.
		QSignalSpy lists(&content, &PexiChatWebBroswer_impl::requestFileList);
		content.onWebFile();
		QVERIFY(content.fileTree() && content.fileTree()->isVisibleTo(&content));
		QVERIFY(content.webView()->isHidden());
		QVERIFY(!content.backButton()->isHidden());
		// Asking for the list while it is already open must not stack up: a single "back"
		// afterwards still returns to the page.
		content.onWebFile();
		content.onWebFileBack();
		QVERIFY(!content.webView()->isHidden());
		content.onWebFile();
		QCOMPARE(lists.count(), 1); // within a second: asked once
		// A new address brings the page to the front even when the download list covers it.
		content.setUrl("about:blank");
		QVERIFY(!content.webView()->isHidden());
		QVERIFY(content.backButton()->isHidden());
	}

	void pageMessages() {
		QWidget window;
		PexiChatWebBroswer_impl content(&window, false);
		QSignalSpy channels(&content, &PexiChatWebBroswer_impl::goToChannel);
		const auto bridge = content.bridge();
		// Of these messages the first alone has both the exact action name and some data. The
		// others return true as well but emit nothing, so the result does not say whether a
		// message was understood.
		QVERIFY(bridge->postMessage("{\"action\":\"go_to_channel_info\",\"data\":\"c7\"}"));
		QVERIFY(bridge->postMessage("{\"action\":\"go_to_channel_info\",\"data\":\"\"}"));
		QVERIFY(bridge->postMessage("{\"action\":\"GO_TO_CHANNEL_INFO\",\"data\":\"c8\"}"));
		QVERIFY(bridge->postMessage("not json"));
		QVERIFY(bridge->postMessage(QString()));
		QCOMPARE(channels.count(), 1);
		QCOMPARE(channels.last().at(0).toString(), QStringLiteral("c7"));
		QSignalSpy logs(&content, &PexiChatWebBroswer_impl::receiveLog);
		bridge->postLog(QString());
		// An empty line is not passed on, which leaves one log signal.
		bridge->postLog("hello");
		QCOMPARE(logs.count(), 1);
	}

	void userInformationWaits() {
		PexiJsBridge bridge;
		QString key;
		// getCurrentUserInfo() emits this signal with the key of its request and then waits in an
		// event loop until an answer carrying the same key comes in.
		connect(&bridge, &PexiJsBridge::currentUserInfo, this, [&](QString requestID) {
			key = requestID;
			// Answered later, from the event loop, as the link does; a second call meanwhile gets nothing.
			QTimer::singleShot(50, [&] {
				QCOMPARE(bridge.getCurrentUserInfo(), QString());
				// An answer with another key neither ends the wait nor becomes its result.
				bridge.onCurrentUserInfo("{\"info\":\"late\",\"key\":\"other\"}");
				bridge.onCurrentUserInfo(pexi_web_protoc::compactJson({ { "info", "abc" }, { "key", key } }));
			});
		});
		QCOMPARE(bridge.getCurrentUserInfo(), QStringLiteral("abc"));
		QVERIFY(!PexiJsBridge::isWaiting());

		// No answer: an empty text after about three seconds; a late answer is dropped.
		disconnect(&bridge, nullptr, this, nullptr);
		QElapsedTimer timer;
		timer.start();
		QCOMPARE(bridge.getCurrentUserInfo(), QString());
		// A little under three seconds, to allow for an inexact timer.
		QVERIFY(timer.elapsed() >= 2900);
		bridge.onCurrentUserInfo(pexi_web_protoc::compactJson({ { "info", "abc" }, { "key", key } }));

		// The link goes while a page waits: the call ends at once.
		connect(&bridge, &PexiJsBridge::currentUserInfo, this, [] {
			// abortWaits() is static and needs no bridge, so whoever notices the loss of the link
			// can end the wait.
			QTimer::singleShot(20, [] { PexiJsBridge::abortWaits(); });
		});
		timer.restart();
		QCOMPARE(bridge.getCurrentUserInfo(), QString());
		// Far below the three seconds, so running into the time limit cannot pass for an abort.
		QVERIFY(timer.elapsed() < 1000);
	}

	// A page that does not load shows the main program's text for it, in the user's language, not
	// the engine's English error page: a refused connection, and a secure connection that fails.
	void loadFailuresInTheUsersWords_data() {
		QTest::addColumn<bool>("secure");
		QTest::addColumn<bool>("chinese");
		QTest::newRow("refused, English") << false << false;
		QTest::newRow("refused, Chinese") << false << true;
		QTest::newRow("secure connection fails, English") << true << false;
		QTest::newRow("secure connection fails, Chinese") << true << true;
	}
	void loadFailuresInTheUsersWords() {
		QFETCH(bool, secure);
		QFETCH(bool, chinese);
		// The English rows set nothing and rely on init() having brought back the built-in texts.
		if (chinese) {
			config("pageLoadFailedText", QByteArray("页面无法打开，请检查网络后刷新。"));
			config("pageCertificateFailedText", QByteArray("页面无法打开：与该网站的安全连接失败（证书不受信任或无效）。"));
		}
		const auto expected = secure ? PexiChatWBConfigure::PageCertificateFailedText()
			: PexiChatWBConfigure::PageLoadFailedText();
		// Makes sure that the texts in use really are in the language of this row; otherwise the
		// search below could succeed with the wrong one.
		QCOMPARE(expected.startsWith(QString::fromUtf8("页面")), chinese);

		// Plain text answers the secure connection at once; nothing listens behind the refused one.
		QTcpServer server;
		// Listening first obtains a port number that was free. For the refused case the server is
		// closed again, which leaves an address where nobody answers.
		QVERIFY(server.listen(QHostAddress::LocalHost));
		const auto port = server.serverPort();
		if (secure) {
			connect(&server, &QTcpServer::newConnection, &server, [&] {
				while (const auto socket = server.nextPendingConnection()) {
					// These bytes are no TLS record, so the handshake fails at once and does not
					// hang until a timeout.
					socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
					socket->disconnectFromHost();
				}
			});
		} else {
			server.close();
		}
		const auto address = QStringLiteral("%1://127.0.0.1:%2/page").arg(secure ? "https" : "http").arg(port);

		QWidget window;
		window.resize(802, 602);
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		content.setUrl(address);
		const auto frame = content.page()->mainFrame();
		QTRY_VERIFY_WITH_TIMEOUT(frame->toPlainText().contains(expected), 15000);
		for (const auto engineWord : { "refused", "handshake", "Error" }) {
			QVERIFY2(!frame->toPlainText().contains(QLatin1String(engineWord), Qt::CaseInsensitive),
				qPrintable(frame->toPlainText()));
		}
		// The error page also has to name the host, so the user can see which address failed.
		QVERIFY(frame->toPlainText().contains(QStringLiteral("127.0.0.1")));
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		// Leaves time for painting before the picture is taken. Each row saves its own file in the
		// working directory, for people to look at.
		QTest::qWait(200);
		QVERIFY(window.grab().save(QStringLiteral("webview-load-failed-%1-%2.png")
			.arg(secure ? "secure" : "refused", chinese ? "zh" : "en")));
	}

	void trustedOriginsOnly() {
		PageServer trusted;
		PageServer foreign;
		// The page reports by itself: typeof yields "object" or "undefined" without raising an
		// error, and the picture request carries the word back. The address is relative, so the
		// report goes to the server the page came from.
		const QByteArray bridgeProbe =
			"<html><body><script>var i = new Image(); i.src = '/probe?' + typeof pexiwebkitbridge;</script></body></html>";
		// mid(12) drops the leading "<html><body>" of the probe, so the foreign picture and the
		// script share one document.
		trusted.page("/page", "<html><body><img src='" + foreign.base().toLatin1() + "/img'>" + bridgeProbe.mid(12));
		trusted.page("/second", bridgeProbe);
		// The link clicks itself as soon as the script is reached, without any input from the
		// test.
		trusted.page("/links", "<html><body><a id='out' href='" + foreign.base().toLatin1()
			+ "/page'>out</a><script>document.getElementById('out').click();</script></body></html>");
		trusted.redirect("/away", foreign.base() + "/page");
		foreign.page("/page", bridgeProbe);

		QWidget window;
		window.resize(802, 602);
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		QSignalSpy outside(content.page(), &PexiWebKitPage::openedOutside);
		// Set before the address, so that the very first request already carries it.
		PexiChatWBConfigure::SetAccessToken("tok-secret");
		content.setUrl(trusted.base() + "/page");
		// The probe request shows that the script of the page has run, which the request for the
		// page alone would not.
		QTRY_COMPARE_WITH_TIMEOUT(trusted.seen("/probe").size(), 1, 10000);
		QCOMPARE(trusted.seen("/page").at(0).token, QByteArray("tok-secret"));
		QCOMPARE(trusted.seen("/probe").at(0).path, QStringLiteral("/probe?object"));
		QCOMPARE(trusted.seen("/probe").at(0).token, QByteArray("tok-secret"));
		// A picture of another origin on that page goes without the token.
		QTRY_COMPARE_WITH_TIMEOUT(foreign.seen("/img").size(), 1, 10000);
		QVERIFY(foreign.seen("/img").at(0).token.isEmpty());

		// The next document of the same origin is offered the bridge again.
		content.page()->mainFrame()->load(QUrl(trusted.base() + "/second"));
		QTRY_COMPARE_WITH_TIMEOUT(trusted.seen("/probe").size(), 2, 10000);
		QCOMPARE(trusted.seen("/probe").at(1).path, QStringLiteral("/probe?object"));

		// A link and a redirect to another origin are handed outside; nothing there is loaded.
		content.page()->mainFrame()->load(QUrl(trusted.base() + "/links"));
		QTRY_COMPARE_WITH_TIMEOUT(outside.count(), 1, 10000);
		content.page()->mainFrame()->load(QUrl(trusted.base() + "/away"));
		QTRY_COMPARE_WITH_TIMEOUT(outside.count(), 2, 10000);
		QCOMPARE(outside.at(1).at(0).toUrl(), QUrl(foreign.base() + "/page"));
		// Gives a stray request time to arrive; without the pause, a count of zero would prove
		// little.
		QTest::qWait(200);
		QCOMPARE(foreign.seen("/page").size(), 0);

		// A link that asks for a new window opens in the same view, and "back" returns from it.
		trusted.page("/newwindow", "<html><body style='margin:0'><a href='/second' target='_blank' "
			"style='display:block;height:300px'>next</a></body></html>");
		// The link is a block 300 pixels high without a margin, so the click at (100, 100) hits it
		// whatever the font is.
		content.page()->mainFrame()->load(QUrl(trusted.base() + "/newwindow"));
		QTRY_COMPARE_WITH_TIMEOUT(trusted.seen("/newwindow").size(), 1, 10000);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QTest::qWait(200);
		// Counted beforehand, because earlier pages have reported already; the opened page adds
		// exactly one.
		const auto probes = trusted.seen("/probe").size();
		QTest::mouseClick(content.webView(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
		QTRY_COMPARE_WITH_TIMEOUT(trusted.seen("/probe").size(), probes + 1, 10000);
		QVERIFY(!content.webView()->savedHistory().isEmpty());
		QVERIFY(content.webView()->canGoBack());
		content.webView()->onClickBack();
		QTRY_COMPARE_WITH_TIMEOUT(content.webView()->url(), QUrl(trusted.base() + "/newwindow"), 10000);

		// An address the main program sends is trusted from then on; without a token it carries none.
		PexiChatWBConfigure::SetAccessToken(QString());
		content.setUrl(foreign.base() + "/page");
		QTRY_COMPARE_WITH_TIMEOUT(foreign.seen("/probe").size(), 1, 10000);
		QVERIFY(foreign.seen("/page").at(0).token.isEmpty());
		// The bridge depends on the origin being trusted, not on a token being set.
		QCOMPARE(foreign.seen("/probe").at(0).path, QStringLiteral("/probe?object"));
	}

	// A page that opens a new window into the view leaves its addresses behind for "back": the
	// current one first, then those before it, the oldest 30 of a longer history; the context menu
	// offers "back" only while there is somewhere to go.
	void newWindowKeepsTheHistory() {
		PageServer server;
		// After a first page, forty entries in the engine's history: the page and 39 pushed states.
		server.page("/many", "<html><body style='margin:0'><a href='/next' target='_blank' "
			"style='display:block;height:300px'>next</a><script>for (var i = 1; i < 40; ++i) "
			"history.pushState(null, '', '/many?' + i); document.title = 'pushed';</script></body></html>");
		server.page("/next", "<html><body>next</body></html>");

		QWidget window;
		window.resize(802, 602);
		PexiChatWebBroswer_impl content(&window, false);
		content.setGeometry(1, 1, 800, 600);
		const auto view = content.webView();
		// Returns the texts of the context menu, or an empty list if none opened. The menu is
		// looked up right after the event, so it must open without blocking, and it is closed
		// again so that the next call cannot find the old one.
		const auto menuShown = [&](const QPoint &at) {
			QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
			QApplication::sendEvent(view, &event);
			const auto menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
			QStringList texts;
			if (menu) {
				for (const auto action : menu->actions()) {
					texts.append(action->text());
				}
				menu->close();
			}
			return texts;
		};
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));

		// Nowhere to go back to: no menu at all.
		content.setUrl(server.base() + "/next");
		QTRY_COMPARE_WITH_TIMEOUT(server.seen("/next").size(), 1, 10000);
		// The server sees the request before the page is there; the text shows that the document
		// has arrived.
		QTRY_VERIFY(!view->page()->mainFrame()->toPlainText().isEmpty());
		QCOMPARE(menuShown(QPoint(100, 100)), QStringList());

		content.setUrl(server.base() + "/many");
		// The script sets the title after its last pushState(), so this title means that all the
		// entries exist.
		QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("pushed"), 10000);
		// One for /next, one for /many and 39 pushed states make 41.
		QCOMPARE(view->history()->count(), 41);
		QVERIFY(view->savedHistory().isEmpty());
		QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
		// The second request for this path; the first came from the start of the test.
		QTRY_COMPARE_WITH_TIMEOUT(server.seen("/next").size(), 2, 10000);
		QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(server.base() + "/next"), 10000);
		// The oldest 30 of the 41 entries, newest first: /many?28 ... /many?1, /many, /next.
		QList<QUrl> expected;
		// In the engine's order /next is entry 0, /many entry 1 and /many?i entry i + 1. The
		// oldest 30 are entries 0 to 29, so the newest one kept is /many?28.
		for (int i = 28; i > 0; --i) {
			expected.append(QUrl(server.base() + "/many?" + QString::number(i)));
		}
		expected.append(QUrl(server.base() + "/many"));
		expected.append(QUrl(server.base() + "/next"));
		QCOMPARE(QList<QUrl>(view->savedHistory()), expected);
		QCOMPARE(menuShown(QPoint(100, 100)), QStringList{ "back" });

		// Without the engine's history, "back" takes the kept address, and the rest is let go.
		view->history()->clear();
		QVERIFY(!view->history()->canGoBack());
		QCOMPARE(menuShown(QPoint(100, 100)), QStringList{ "back" });
		// Takes the first kept address, /many?28, and empties the list in the same call, before
		// the page has loaded.
		view->onClickBack();
		QVERIFY(view->savedHistory().isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(view->url(), expected.first(), 10000);
		view->history()->clear();
		QCOMPARE(menuShown(QPoint(100, 100)), QStringList());

		// Every address the view is told to load starts without kept addresses.
		view->storeHistory();
		// The engine's history holds just the current entry after clear(), and storeHistory()
		// keeps that one too.
		QCOMPARE(view->savedHistory().size(), 1);
		// The list is emptied by the call itself, so it can be checked without waiting for the
		// page.
		view->load(QUrl(server.base() + "/next"));
		QVERIFY(view->savedHistory().isEmpty());
	}
};

// Supplies main() with an application object and runs the private slots in their order. The moc
// file is included below because the class is declared in a source file.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
