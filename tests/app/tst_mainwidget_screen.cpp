// The main widget of the whole client under X with a window manager, signed in by itself to the
// test chat server: messages arrive, a chat is opened from outside, and the top bar is clicked with X
// input (xdotool) to a profile and back. Screenshots of every step stay in the test's folder.
#include "guitestsupport.h"
#include "signedinclient.h"

#include "app/platform/singleinstance.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QScreen>
#include <QtTest>

class MainWidgetScreenTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _dir;
	AppTest::SignedInClient _client;

	QImage screenshot(const QString &name) {
		QTest::qWait(700);
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		shot.save(QDir::current().filePath(name));
		return shot;
	}

	// Where the hub puts its chat list column and its top bar in a window of this width.
	int leftColumn(int width) const {
		return qBound(int(st::dlgMinWidth), width * 5 / 14, int(st::dlgMaxWidth));
	}

	// The right edge of the peer actions: the information button is the rightmost.
	int infoButtonWidth(const QString &text) const {
		return st::topBarButton.font->metrics.horizontalAdvance(text) + 10;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_client.start());
	}

	void cleanupTestCase() {
		_client.finish("mainwidget_screen.client.log");
		GuiTest::stopWidgetLayer();
	}

	// Signed in by itself, the hub fills the window; messages of two peers arrive.
	void signedIn() {
		QVERIFY2(_client.launch(1000, 640), qPrintable(_client.output().right(4000)));
		QVERIFY(!_client.window().isEmpty());
		for (const auto &[from, body] : { std::pair("u1002", "Hi Alice, the report is ready."),
				std::pair("u1003", "Lunch at noon?"), std::pair("u1002", "I put it in the shared folder.") }) {
			QVERIFY(!_client.control({ { "action", "message" }, { "from", from }, { "to", "u1001" }, { "body", body } })
				.value("id").toString().isEmpty());
		}
		QVERIFY(AppTest::waitFor([&] { return _client.count("history u1002 (inboxReadBefor") >= 2; }, 20000));
		screenshot("mainwidget-signed-in.png");
	}

	// A chat opened from outside shows the top bar with the peer's actions; the information button
	// clicked opens the profile, a click on the bar goes back to the chat.
	void topBarActions() {
		const auto shownBefore = _client.count("show peer u1002 history");
		QLocalSocket socket;
		socket.connectToServer(_client.singleInstanceName(SingleInstance::serverName));
		QVERIFY(socket.waitForConnected(5000));
		socket.write("ToPhone:1002;");
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > shownBefore; }, 10000));

		const auto geometry = _client.windowGeometry();
		QVERIFY(geometry.width() >= int(st::wideModeWidth));
		const auto left = leftColumn(geometry.width());
		const auto barY = int(st::titleHeight) + int(st::topBarHeight) / 2;
		auto shot = screenshot("mainwidget-chat-open.png");
		// The bar is drawn across the right column: its background over the chat background.
		const auto barPixel = QColor(shot.pixel(geometry.x() + left + 20, geometry.y() + int(st::titleHeight) + 4));
		QCOMPARE(barPixel.rgb(), st::topBarBG->color.rgb());

		const auto info = infoButtonWidth(lang(lng_info_uer));
		_client.click(QPoint(geometry.width() - info / 2, barY));
		QVERIFY2(AppTest::waitFor([&] { return _client.count("show peer u1002 profile") > 0; }, 5000),
			qPrintable(_client.output().right(2000)));
		screenshot("mainwidget-profile.png");

		const auto shownAgain = _client.count("show peer u1002 history");
		_client.click(QPoint(left + 60, barY));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > shownAgain; }, 5000));
		screenshot("mainwidget-back-to-chat.png");
	}

	// A command of the running program's own socket.
	void tellProgram(const QByteArray &command) {
		QLocalSocket socket;
		socket.connectToServer(_client.singleInstanceName(SingleInstance::serverName));
		QVERIFY(socket.waitForConnected(5000));
		socket.write(command);
		QVERIFY(socket.waitForBytesWritten(5000));
		socket.waitForDisconnected(300);
	}

	// Types a chat's name into the chat list and takes the first row found once the search is done
	// (Return before that searches the messages again).
	bool pickChat(const QString &name, const QString &peer) {
		ClientSession::xdo({ "key", "ctrl+a", "BackSpace" });
		ClientSession::xdo({ "type", "--delay", "40", name });
		const auto offered = QStringLiteral("chat %1 offered to the chooser").arg(peer);
		const auto before = _client.count(offered);
		for (auto i = 0; i != 8; ++i) {
			QTest::qWait(1000);
			ClientSession::xdo({ "key", "Return" });
			if (AppTest::waitFor([&] { return _client.count(offered) > before; }, 1000)) {
				return true;
			}
		}
		return false;
	}

	// Files handed over from outside: the chooser dims the chat area until a chat is picked; the
	// picked chat asks before the files go; Escape takes the question back, then the chooser.
	void chooserForFilesFromOutside() {
		QFile file(_dir.filePath("report.txt"));
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write("quarterly numbers\n");
		file.close();
		const auto shown = _client.count("chat chooser shown, mode 3");
		tellProgram("SEND:" + SingleInstance::escape(file.fileName()).toUtf8() + ";");
		QVERIFY2(AppTest::waitFor([&] { return _client.count("chat chooser shown, mode 3") > shown; }, 10000),
			qPrintable(_client.output().right(2000)));
		const auto geometry = _client.windowGeometry();
		const auto chatArea = QPoint(geometry.x() + (leftColumn(geometry.width()) + geometry.width()) / 2,
			geometry.y() + geometry.height() - 40);
		const auto before = QColor(screenshot("mainwidget-chooser.png").pixel(chatArea));

		QVERIFY2(pickChat("Carol", "u1003"), qPrintable(_client.output().right(2000)));
		screenshot("mainwidget-chooser-question.png");
		// The chat area stays dimmed while the question is shown.
		QCOMPARE(QColor(screenshot("mainwidget-chooser-question.png").pixel(chatArea)).rgb(), before.rgb());

		// Escape clears the typed name, then the offer, then the chooser.
		auto gone = false;
		for (auto i = 0; i != 4 && !gone; ++i) {
			ClientSession::xdo({ "key", "Escape" });
			gone = QColor(screenshot("mainwidget-chooser-gone.png").pixel(chatArea)).rgb() != before.rgb();
		}
		QVERIFY(gone);
	}

	// A link shared through the program's own address picks its chat and lands there as a draft.
	void sharedLinkOpensTheChat() {
		const auto shown = _client.count("chat chooser shown, mode 4");
		tellProgram("OPEN:" + SingleInstance::escape(
			"mv://msg_url?url=https%3A%2F%2Fpexi.test%2Fplan&text=the%20plan").toUtf8() + ";");
		QVERIFY2(AppTest::waitFor([&] { return _client.count("chat chooser shown, mode 4") > shown; }, 10000),
			qPrintable(_client.output().right(2000)));
		screenshot("mainwidget-share-link.png");
		const auto opened = _client.count("show peer u1003 history");
		QVERIFY(pickChat("Carol", "u1003"));
		QVERIFY2(AppTest::waitFor([&] { return _client.count("show peer u1003 history") > opened; }, 10000),
			qPrintable(_client.output().right(2000)));
		screenshot("mainwidget-share-link-done.png");
	}

	void quitsCleanly() {
		QVERIFY(_client.quit());
		QVERIFY(!_client.isRunning());
		QVERIFY(_client.output().contains("PexiChat done, result: 0"));
	}
};

QTEST_MAIN(MainWidgetScreenTest)
#include "tst_mainwidget_screen.moc"
