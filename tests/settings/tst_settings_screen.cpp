// The settings page of the whole client under X with a window manager, signed in by itself to the
// test chat server: opened from the title bar, a privacy switch clicked with X input (found on the
// screen by its words) and recorded by the server, closed with Escape; the password changed from it. Screenshots of every step stay
// in the test's folder.
#include "guitestsupport.h"
#include "screenwords.h"
#include "signedinclient.h"

#include "style/style.h"

#include <QtTest>

namespace {

// The first wide green block of the picture (the page's one filled button), in its pixels; null
// when there is none.
QRect greenBlock(const QImage &image) {
	const auto picture = image.convertToFormat(QImage::Format_RGB32);
	const auto green = [&](int x, int y) {
		const auto c = QColor(picture.pixel(x, y));
		return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
	};
	QRect result;
	for (auto y = 0; y != picture.height(); ++y) {
		auto left = -1, right = -1, count = 0;
		for (auto x = 0; x != picture.width(); ++x) {
			if (green(x, y)) {
				left = (left < 0) ? x : left;
				right = x;
				++count;
			}
		}
		if (count >= 100) {
			result |= QRect(left, y, right - left + 1, 1);
		} else if (!result.isNull()) {
			break;
		}
	}
	return result;
}

} // namespace

class SettingsScreenTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

	int requestsOf(const QString &element) {
		auto result = 0;
		for (const auto &entry : _client.state().value("requests").toArray()) {
			result += (entry.toObject().value("element").toString() == element) ? 1 : 0;
		}
		return result;
	}

	// A click at a point of the screen: the word found by OCR is where the screen shows it, whatever
	// the window manager's frame adds to the window's reported place.
	void clickScreen(const QPoint &at) {
		ClientSession::xdo({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(150);
		ClientSession::xdo({ "click", "1" });
		QTest::qWait(300);
	}

	// The client started with arguments, signed in by itself with the kept password, its window
	// sized and active.
	bool startClient(const QStringList &arguments) {
		if (!_client.launch(1000, 700, arguments)) {
			return false;
		}
		QTest::qWait(500);
		return true;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		qputenv("OMP_THREAD_LIMIT", "1");
		// Alice signed in before with her password and let the client remember it for a week.
		QVERIFY(_client.start());
	}

	void cleanupTestCase() {
		_client.finish("settings_screen.client.log");
		GuiTest::stopWidgetLayer();
	}

	void signedIn() {
		QVERIFY(startClient({}));
		QCOMPARE(_client.count("settings page shown"), 0);
	}

	// The title bar's Settings opens the page, which at once asks the server for the own capacity.
	void opensFromTitleBar() {
		const auto asked = requestsOf("seaweedfscapacity");
		_client.click(QPoint(int(st::titleMenuOffset) + 12, int(st::titleHeight) / 2));
		QVERIFY2(AppTest::waitFor([&] { return _client.count("settings page shown") > 0; }, 10000),
			qPrintable(_client.output().right(2000)));
		QVERIFY(AppTest::waitFor([&] { return requestsOf("seaweedfscapacity") > asked; }, 10000));
		ClientSession::screenshot("settings-screen.png");
	}

	// The read-receipts switch, found by its words, clicked: the server records the new value and
	// the box shows it.
	void privacySwitchClicked() {
		const auto shot = ClientSession::screenshot("settings-screen-before-switch.png");
		const auto word = ScreenWords::find(shot, { "received" }, QDir::current().filePath("settings-ocr.png"));
		QVERIFY2(!word.isNull(), "the read receipts switch is on the screen");
		const auto state = [&] {
			return _client.control({ { "action", "settingsstate" }, { "user", "u1001" } }).value("private").toObject();
		};
		QCOMPARE(state().value("sendRecvReadReceipts").toBool(), true);
		// The box's tick sits left of its text, which begins with "Send message".
		const auto boxY = word.center().y();
		const auto textLeft = word.left() - (st::cbDefFlat.font->width(QStringLiteral("Send message ")));
		clickScreen(QPoint(textLeft - int(st::cbDefFlat.textLeft) / 2, boxY));
		QVERIFY(AppTest::waitFor([&] { return !state().value("sendRecvReadReceipts").toBool(); }, 10000));
		ClientSession::screenshot("settings-screen-switch-off.png");
	}

	void escapeCloses() {
		ClientSession::xdo({ "key", "--window", _client.window(), "Escape" });
		QVERIFY(AppTest::waitFor([&] { return _client.count("settings page hidden") > 0; }, 10000));
		ClientSession::screenshot("settings-screen-closed.png");
	}

	void quitsCleanly() {
		QVERIFY(_client.quit());
		_client.finish("settings_screen.client.log");
	}

	// A restart the settings page asked for (the language box's) comes back to the page once
	// signed in.
	void restartReturnsToPage() {
		QVERIFY(startClient({ "-noupdate", "-tosettings" }));
		QVERIFY2(AppTest::waitFor([&] { return _client.count("settings page shown") > 0; }, 10000),
			qPrintable(_client.output().right(2000)));
		ClientSession::screenshot("settings-screen-after-restart.png");
		QVERIFY(_client.quit());
	}

	// The page's Change Password, clicked and typed into with X input: the server takes the new
	// password, the client keeps it, and the next start signs in with it by itself. Neither
	// password reaches the log.
	void changePasswordFromPage() {
		QVERIFY(startClient({ "-noupdate", "-tosettings" }));
		QVERIFY(AppTest::waitFor([&] { return _client.count("settings page shown") > 0; }, 10000));
		const auto shot = ClientSession::screenshot("settings-screen-password-entry.png");
		// White words on the green button: read them from the block turned dark on light.
		const auto entry = greenBlock(shot);
		QVERIFY2(!entry.isNull(), "a filled button is on the page");
		auto button = shot.copy(entry).convertToFormat(QImage::Format_Grayscale8);
		button.invertPixels();
		QVERIFY2(!ScreenWords::find(button, { "Change", "Password" }, QDir::current().filePath("settings-ocr.png")).isNull(),
			"the button is Change Password");
		const auto changes = [&] {
			auto result = 0;
			for (const auto &entry : _client.state().value("requests").toArray()) {
				result += (entry.toObject().value("path").toString() == "jabber:iq:register") ? 1 : 0;
			}
			return result;
		};
		const auto before = changes();
		clickScreen(entry.center());
		QTest::qWait(800);
		ClientSession::screenshot("settings-screen-password-box.png");
		const auto fresh = QStringLiteral("Fresh+pass1");
		for (const auto &text : { QStringLiteral("alice-pass"), fresh, fresh }) {
			ClientSession::xdo({ "type", "--delay", "40", text });
			ClientSession::xdo({ "key", "Return" });
			QTest::qWait(300);
		}
		QVERIFY2(AppTest::waitFor([&] { return changes() > before; }, 10000), qPrintable(_client.output().right(2000)));
		QTest::qWait(1000);
		ClientSession::screenshot("settings-screen-password-changed.png");
		QVERIFY(_client.quit());
		_client.finish("settings_screen.client.log");

		QVERIFY2(startClient({ "-noupdate" }), "the kept new password signs in");
		QVERIFY(_client.quit());
		for (const auto &secret : { QStringLiteral("alice-pass"), fresh }) {
			QVERIFY(!_client.output().contains(secret));
			QVERIFY(!AppTest::logText(_client.home()).contains(secret));
		}
	}
};

QTEST_MAIN(SettingsScreenTest)
#include "tst_settings_screen.moc"
