// Screen capture in the whole client under X with a window manager, signed in to the test chat
// server with the loopback storage behind its uploads, driven with real X input: Alt+F1 covers the
// screen, a drag selects, a rectangle and a text are put on it, confirm puts the picture on the
// clipboard (read back by xclip) and into the send preview box, whose Send uploads it into the
// open chat; collect sends it and files it into the cloud disk. Alt+F3 offers the whole desktop at
// once; Esc leaves the overlay. Pictures of each step stay in the test's folder.
#include "signedinclient.h"
#include "guitestsupport.h"
#include "cloudtestsupport.h"

#include "app/platform/singleinstance.h"

#include <QBuffer>
#include <QJsonArray>
#include <QLocalSocket>

namespace {

QImage clipboardPicture() {
	QProcess xclip;
	xclip.start(QStringLiteral("xclip"), { "-selection", "clipboard", "-t", "image/png", "-o" });
	if (!xclip.waitForFinished(10000)) {
		return QImage();
	}
	return QImage::fromData(xclip.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

void xdoAt(const QStringList &before, QPoint at, const QStringList &after) {
	ClientSession::xdo(before + QStringList{ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) } + after);
	QTest::qWait(250);
}

// A press, a move in steps and a release, as a hand makes them.
void dragAt(QPoint from, QPoint to) {
	xdoAt({}, from, { "mousedown", "1" });
	for (auto i = 1; i <= 4; ++i) {
		xdoAt({}, from + (to - from) * i / 4, {});
	}
	ClientSession::xdo({ "mouseup", "1" });
	QTest::qWait(300);
}

void clickAt(QPoint at) {
	xdoAt({}, at, { "click", "1" });
	QTest::qWait(200);
}

// Share of equal pixels of two pictures of one size.
double sameShare(const QImage &a, const QImage &b) {
	if (a.size() != b.size() || a.isNull()) {
		return 0.;
	}
	qint64 same = 0;
	for (auto y = 0; y != a.height(); ++y) {
		for (auto x = 0; x != a.width(); ++x) {
			same += (a.pixel(x, y) == b.pixel(x, y)) ? 1 : 0;
		}
	}
	return double(same) / (qint64(a.width()) * a.height());
}

} // namespace

class ScreenShotClientTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	CloudTest::Server _storage;
	AppTest::SignedInClient _client;

	int sentTo(const QString &peer) {
		auto result = 0;
		for (const auto &entry : _client.state().value("messages").toArray()) {
			const auto message = entry.toObject();
			result += (message.value("from").toString() == "u1001" && message.value("to").toString() == peer) ? 1 : 0;
		}
		return result;
	}

	int clientWindows() {
		return QString::fromLatin1(ClientSession::xdo({ "search", "--onlyvisible", "--pid", QString::number(_client.pid()) }))
			.split('\n', Qt::SkipEmptyParts).size();
	}

	// Where the bar's buttons are, from the selection it stands under.
	static QPoint barButton(const QRect &selection, int left, int width) {
		const auto right = selection.right() - 430;
		const auto barLeft = (right < 0) ? selection.left() : right;
		return QPoint(barLeft + left + width / 2, selection.bottom() + 5 + 15);
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_storage.start(false));
		QVERIFY(_client.start(_storage.base()));
	}

	void cleanupTestCase() {
		_client.finish("screenshot_client.client.log");
		GuiTest::stopWidgetLayer();
	}

	// Bob's chat open, with a message in it to be captured.
	void chatOpen() {
		QVERIFY(_client.launch(1000, 640));
		QVERIFY(!_client.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001" },
			{ "body", "Can you send me a picture of the error?" } }).value("id").toString().isEmpty());
		QVERIFY(AppTest::waitFor([&] { return _client.count("history u1002 (inboxReadBefor") >= 1; }, 20000));
		QLocalSocket socket;
		socket.connectToServer(_client.singleInstanceName(SingleInstance::serverName));
		QVERIFY(socket.waitForConnected(5000));
		socket.write("ToPhone:1002;");
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > 0; }, 10000));
	}

	// Alt+F1, a selection, a rectangle and a text on it, confirm: the clipboard holds the
	// selected part of the screen with what was drawn, and Send in the preview box sends it.
	void captureAndSend() {
		const auto window = _client.windowGeometry();
		const QRect selection(window.topLeft() + QPoint(360, 90), QSize(401, 261));
		const auto before = _client.screenshot("screenshot-before.png").convertToFormat(QImage::Format_RGB32);
		const auto windows = clientWindows();
		_client.key("alt+F1");
		QVERIFY(AppTest::waitFor([&] { return clientWindows() > windows; }, 10000));
		_client.screenshot("screenshot-overlay.png");

		dragAt(selection.topLeft(), selection.bottomRight());
		_client.screenshot("screenshot-selected.png");

		clickAt(barButton(selection, 0, 30)); // rectangle
		dragAt(selection.topLeft() + QPoint(30, 30), selection.topLeft() + QPoint(150, 100));
		_client.screenshot("screenshot-rectangle.png");
		clickAt(barButton(selection, 90, 30)); // text
		clickAt(selection.topLeft() + QPoint(200, 150));
		_client.type("Here");
		_client.screenshot("screenshot-text.png");

		_storage.clearRequests();
		const auto sent = sentTo("u1002");
		clickAt(barButton(selection, 370, 60)); // confirm
		QVERIFY(AppTest::waitFor([&] { return clientWindows() == windows; }, 10000));
		const auto picture = clipboardPicture();
		QCOMPARE(picture.size(), selection.size());
		// The screen as it was, but for the rectangle and the text.
		const auto share = sameShare(picture, before.copy(selection));
		QVERIFY2(share > 0.9 && share < 1., qPrintable(QString::number(share)));
		QCOMPARE(picture.pixelColor(30, 60), QColor(Qt::red));
		_client.screenshot("screenshot-preview.png");

		_client.key("Return");
		QVERIFY(AppTest::waitFor([&] { return sentTo("u1002") > sent; }, 20000));
		QVERIFY(_storage.requests("/upload").size() >= 2);
		_client.screenshot("screenshot-sent.png");
	}

	// Collect: the picture goes into the open chat as a photo, and once the server took it the
	// client files it into the cloud disk.
	void collect() {
		const auto window = _client.windowGeometry();
		const QRect selection(window.topLeft() + QPoint(300, 100), QSize(500, 300));
		const auto windows = clientWindows();
		const auto sent = sentTo("u1002");
		_storage.clearRequests();
		_client.key("alt+F1");
		QVERIFY(AppTest::waitFor([&] { return clientWindows() > windows; }, 10000));
		dragAt(selection.topLeft(), selection.bottomRight());
		clickAt(barButton(selection, 184, 60)); // collect
		QVERIFY(AppTest::waitFor([&] { return clientWindows() == windows; }, 10000));
		QVERIFY(AppTest::waitFor([&] { return sentTo("u1002") > sent; }, 20000));
		QVERIFY(_storage.requests("/upload").size() >= 2);
		QVERIFY(AppTest::waitFor([&] {
			for (const auto &request : _client.state().value("requests").toArray()) {
				if (request.toObject().value("path").toString().endsWith("/selvamessageset")) {
					return true;
				}
			}
			return false;
		}, 10000));
	}

	// Alt+F3: no overlay, the whole desktop straight into the clipboard and the preview box.
	void wholeDesktop() {
		const auto windows = clientWindows();
		_client.key("alt+F3");
		QVERIFY(AppTest::waitFor([&] { return clipboardPicture().size() == QGuiApplication::primaryScreen()->size(); },
			10000));
		QCOMPARE(clientWindows(), windows);
		_client.screenshot("screenshot-desktop-preview.png");
		_client.key("Escape");
	}

	// Esc leaves the overlay without delivering anything.
	void escapeLeaves() {
		const auto windows = clientWindows();
		const auto sent = sentTo("u1002");
		_client.key("alt+F1");
		QVERIFY(AppTest::waitFor([&] { return clientWindows() > windows; }, 10000));
		_client.key("Escape");
		QVERIFY(AppTest::waitFor([&] { return clientWindows() == windows; }, 10000));
		QTest::qWait(500);
		QCOMPARE(sentTo("u1002"), sent);
	}
};

QTEST_MAIN(ScreenShotClientTest)
#include "tst_screenshot_client.moc"
