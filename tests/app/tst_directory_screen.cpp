// The directory boxes in the whole client under X with a window manager, signed in to the test chat
// server: the settings page's department and department group links, clicked and typed into with X
// input, open their boxes, and what is chosen there reaches the server and comes back on the page.
// Pictures of each step stay in the test's folder.
#include "signedinclient.h"
#include "screenwords.h"
#include "guitestsupport.h"

#include "style/style.h"

#include <QJsonArray>

namespace {

QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

} // namespace

class DirectoryScreenTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

	// Where the window shows a clickable text, once it shows it; null when it does not.
	QPoint buttonAt(const QString &text, int timeoutMs = 10000) {
		QPoint result;
		AppTest::waitFor([&] {
			for (const auto &entry : _client.probe().value("buttons").toArray()) {
				if (entry.toObject().value("text").toString() == text) {
					result = centreOf(entry.toObject());
					return true;
				}
			}
			return false;
		}, timeoutMs);
		return result;
	}

	// Where the screen reads a phrase, on a picture taken now (in screen pixels); null when it does not.
	QPoint wordsAt(const QStringList &phrase, const QString &picture) {
		const auto shot = _client.screenshot(picture);
		const auto place = ScreenWords::find(shot, phrase, QDir::current().filePath("directory-ocr.png"));
		return place.isNull() ? QPoint() : place.center();
	}

	void clickScreen(const QPoint &at) {
		ClientSession::xdo({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(150);
		ClientSession::xdo({ "click", "1" });
		QTest::qWait(400);
	}

	QJsonObject publicFields() {
		return _client.control({ { "action", "settingsstate" }, { "user", "u1001" } }).value("public").toObject();
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_client.start());
	}

	void cleanupTestCase() {
		_client.finish("directory_screen.client.log");
		GuiTest::stopWidgetLayer();
	}

	void settingsOpen() {
		QVERIFY(_client.launch(1000, 700));
		_client.click(QPoint(int(st::titleMenuOffset) + 12, int(st::titleHeight) / 2));
		QVERIFY2(AppTest::waitFor([&] { return _client.count("settings page shown") > 0; }, 10000),
			qPrintable(_client.output().right(2000)));
		QTest::qWait(600);
	}

	// The department link opens the department tree; a department clicked there and confirmed is
	// saved on the server and named on the page.
	void departmentChosen() {
		const auto link = buttonAt("Setting Department");
		QVERIFY2(!link.isNull(), "the department link is on the page");
		_client.click(link);
		QTest::qWait(800);
		const auto row = wordsAt({ "Head", "office" }, "directory-department-box.png");
		QVERIFY2(!row.isNull(), "the department tree shows the top department");
		clickScreen(row);
		_client.screenshot("directory-department-chosen.png");
		const auto ok = buttonAt("OK");
		QVERIFY2(!ok.isNull(), "the box's OK button");
		_client.click(ok);
		QVERIFY(AppTest::waitFor([&] { return publicFields().value("departmentId").toInt() == 1; }, 10000));
		QVERIFY2(!buttonAt("Head office").isNull(), "the page names the department");
		_client.screenshot("directory-department-saved.png");
	}

	// The department group link opens the group box; the typed group, confirmed with Enter, is saved
	// trimmed and shown on the page.
	void departmentGroupTyped() {
		const auto link = buttonAt("Setting Department Group");
		QVERIFY2(!link.isNull(), "the department group link is on the page");
		_client.click(link);
		QTest::qWait(800);
		_client.type("  Platform team ");
		_client.screenshot("directory-group-box.png");
		_client.key("Return");
		QVERIFY(AppTest::waitFor([&] { return publicFields().value("group").toString() == "Platform team"; }, 10000));
		QVERIFY2(!buttonAt("Platform team").isNull(), "the page shows the group");
		_client.screenshot("directory-group-saved.png");
	}
};

QTEST_MAIN(DirectoryScreenTest)
#include "tst_directory_screen.moc"
