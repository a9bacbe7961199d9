// The chat screen in the whole client under X with a window manager, signed in to the test chat
// server: a chat with messages shown in the hub's right column, a text typed with X input and sent,
// the emoji panel opened from the composer, and a clean exit. Pictures of every step stay in the
// test's folder.
#include "signedinclient.h"
#include "../gui/guitestsupport.h"

#include "singleinstance.h"

#include "dropdown/emojipan.h"
#include "gui/inputs/inputtoolbar.h"
#include "inputs_test_support.h"
#include "style/style.h"

#include <QJsonArray>
#include <QLocalSocket>

namespace {

// Where the emoji button of a composer of this width lies, from the composer's bottom-left corner:
// found as the button whose hover opens an attached panel.
QPoint emojiButtonFromBottomLeft(int width) {
	InputsTest::ChatScreen host;
	QWidget window;
	window.resize(width, 400);
	auto bar = new InputToolBar(&window, &host, st::taMsgField);
	bar->resize(width, bar->height());
	EmojiPan pan(&window);
	pan.hide();
	pan.attachTo(bar);
	window.show();
	bar->updateControls();
	for (const auto child : bar->findChildren<QWidget*>()) {
		QEvent enter(QEvent::Enter);
		QCoreApplication::sendEvent(child, &enter);
		if (pan.isVisible()) {
			const auto center = child->mapTo(bar, child->rect().center());
			return QPoint(center.x(), bar->height() - center.y());
		}
	}
	return QPoint();
}

} // namespace

class ChatScreenScreenTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

	int leftColumn(int width) const {
		return qBound(int(st::dlgMinWidth), width * 5 / 14, int(st::dlgMaxWidth));
	}

	int sentTo(const QString &peer) {
		auto result = 0;
		for (const auto &entry : _client.state().value("messages").toArray()) {
			const auto message = entry.toObject();
			result += (message.value("from").toString() == "u1001" && message.value("to").toString() == peer) ? 1 : 0;
		}
		return result;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		QVERIFY(_client.start());
	}

	void cleanupTestCase() {
		_client.finish("chatscreen_screen.client.log");
		GuiTest::stopWidgetLayer();
	}

	// Bob's messages arrive; his chat opened from outside shows them in the right column above
	// the composer.
	void chatShown() {
		QVERIFY(_client.launch(1000, 640));
		for (const auto body : { "Hi Alice, the report is ready.",
				"I put it in the shared folder:\nreports/2026/q4-summary.pdf\nPlease check the numbers on page 3.",
				"Ping me when you have read it." }) {
			QVERIFY(!_client.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001" }, { "body", body } })
				.value("id").toString().isEmpty());
		}
		QVERIFY(AppTest::waitFor([&] { return _client.count("history u1002 (inboxReadBefor") >= 3; }, 20000));
		QLocalSocket socket;
		socket.connectToServer(SingleInstance::serverName(AppTest::workingFolder(_client.home())));
		QVERIFY(socket.waitForConnected(5000));
		socket.write("ToPhone:1002;");
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > 0; }, 10000));
		_client.screenshot("chatscreen-chat.png");
	}

	// Typed with X input into the composer, which has the focus, and sent with Return: the server
	// gets the message.
	void typeAndSend() {
		const auto before = sentTo("u1002");
		_client.type("Thanks Bob, I am reading it now.");
		_client.screenshot("chatscreen-typed.png");
		_client.key("Return");
		QVERIFY(AppTest::waitFor([&] { return sentTo("u1002") > before; }, 10000));
		_client.screenshot("chatscreen-sent.png");
	}

	// The pointer resting on the composer's emoji button opens the emoji panel above it.
	void emojiPanelOpens() {
		const auto geometry = _client.windowGeometry();
		const auto left = leftColumn(geometry.width());
		const auto button = emojiButtonFromBottomLeft(geometry.width() - left);
		QVERIFY(!button.isNull());
		const QPoint at(left + button.x(), geometry.height() - button.y());
		const auto before = _client.screenshot("chatscreen-before-emoji.png");
		_client.moveTo(at);
		QVERIFY(_client.screenshot("chatscreen-emoji.png") != before);
		_client.moveTo(QPoint(left + 100, 200));
	}

	void quitsCleanly() {
		QVERIFY2(_client.quit(), qPrintable(_client.output().right(4000)));
	}
};

QTEST_MAIN(ChatScreenScreenTest)
#include "tst_chatscreen_screen.moc"
