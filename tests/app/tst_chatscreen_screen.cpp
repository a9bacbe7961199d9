// The chat screen in the whole client under X with a window manager, signed in to the test chat
// server: a chat with messages shown in the hub's right column, a text typed with X input and sent,
// the emoji panel opened from the composer, and a clean exit. Pictures of every step stay in the
// test's folder.
#include "signedinclient.h"
#include "guitestsupport.h"

#include "app/platform/singleinstance.h"

#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "inputs_test_support.h"
#include "style/style.h"

#include <QJsonArray>
#include <QLocalSocket>
#include <QScopeGuard>

namespace {

// Where the composer's button that opens a popup lies in a composer of this width, from the
// composer's bottom-left corner: found as the button whose hover opens it. make builds the popup in
// the window and installs it on the composer.
QPoint buttonFromBottomLeft(int width, const std::function<QWidget*(QWidget*, InputToolBar*)> &make) {
	InputsTest::ChatScreen host;
	QWidget window;
	window.resize(width, 400);
	auto bar = new InputToolBar(&window, &host, st::taMsgField);
	bar->resize(width, bar->height());
	const auto popup = make(&window, bar);
	popup->hide();
	window.show();
	bar->updateControls();
	for (const auto child : bar->findChildren<QWidget*>()) {
		QEvent enter(QEvent::Enter);
		QCoreApplication::sendEvent(child, &enter);
		if (popup->isVisible()) {
			const auto center = child->mapTo(bar, child->rect().center());
			return QPoint(center.x(), bar->height() - center.y());
		}
	}
	return QPoint();
}

QPoint emojiButtonFromBottomLeft(int width) {
	return buttonFromBottomLeft(width, [](QWidget *window, InputToolBar *bar) {
		const auto pan = new EmojiPan(window);
		pan->attachTo(bar);
		return static_cast<QWidget*>(pan);
	});
}

QPoint attachButtonFromBottomLeft(int width) {
	return buttonFromBottomLeft(width, [](QWidget *window, InputToolBar *bar) {
		const auto menu = new Dropdown(window);
		menu->addButton(new IconedButton(menu, st::dropdownAttachDocument, QStringLiteral("File")));
		bar->installAttachEventFilter(menu);
		return static_cast<QWidget*>(menu);
	});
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
		socket.connectToServer(_client.singleInstanceName(SingleInstance::serverName));
		QVERIFY(socket.waitForConnected(5000));
		socket.write("ToPhone:1002;");
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > 0; }, 10000));
		_client.screenshot("chatscreen-chat.png");
	}

	// Typed with X input into the composer, which has the focus, and sent with Return: the server
	// gets the message, and the list, scrolled up to older messages with the wheel, finds its end
	// again: the sent message is wholly on screen.
	void typeAndSend() {
		QString newest;
		for (int i = 0; i != 16; ++i) {
			newest = _client.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001" },
				{ "body", QStringLiteral("Line %1 of the numbers on page 3").arg(i + 1) } }).value("id").toString();
		}
		QVERIFY(AppTest::waitFor([&] { return _client.probe().value("inView").toArray().contains(newest); }, 20000));
		const auto geometry = _client.windowGeometry();
		_client.moveTo(QPoint(leftColumn(geometry.width()) + 200, 200));
		for (int i = 0; i != 8; ++i) {
			ClientSession::xdo({ "click", "4" });
		}
		QVERIFY(AppTest::waitFor([&] { return !_client.probe().value("inView").toArray().contains(newest); }, 5000));
		_client.screenshot("chatscreen-scrolled-up.png");
		const auto before = sentTo("u1002");
		_client.type("Thanks Bob, I am reading it now.");
		_client.screenshot("chatscreen-typed.png");
		_client.key("Return");
		QVERIFY(AppTest::waitFor([&] { return sentTo("u1002") > before; }, 10000));
		QString sent;
		for (const auto &chat : _client.probe().value("chats").toArray()) {
			const auto last = chat.toObject().value("last").toObject();
			if (chat.toObject().value("peer").toString() == "u1002" && last.value("out").toBool()) {
				sent = last.value("id").toString();
			}
		}
		QVERIFY(!sent.isEmpty());
		QVERIFY(AppTest::waitFor([&] { return _client.probe().value("inView").toArray().contains(sent); }, 5000));
		_client.screenshot("chatscreen-sent.png");
		QVERIFY(_client.probe().value("inView").toArray().contains(sent));
	}

	// Ctrl+Tab in the open chat moves to the next chat of the list and Ctrl+Shift+Tab to the
	// previous one (Bob's row may be at either end of the two rows): one of them leaves Bob's chat,
	// the other comes back.
	void chatKeys() {
		QCOMPARE(_client.probe().value("open").toString(), QStringLiteral("u1002"));
		const auto left = [&] {
			return AppTest::waitFor([&] {
				const auto open = _client.probe().value("open").toString();
				return !open.isEmpty() && open != QStringLiteral("u1002");
			}, 3000);
		};
		auto away = QStringLiteral("ctrl+Tab"), back = QStringLiteral("ctrl+shift+Tab");
		_client.key(away);
		if (!left()) {
			std::swap(away, back);
			_client.key(away);
			QVERIFY(left());
		}
		_client.screenshot("chatscreen-next-chat.png");
		_client.key(back);
		QVERIFY(AppTest::waitFor([&] { return _client.probe().value("open").toString() == QStringLiteral("u1002"); }, 5000));
	}

	// Tab goes round the chat list's search, the open chat's messages and the composer, and
	// Shift+Tab the other way; the composer gives Tab up instead of keeping the focus.
	void tabGoesRoundTheWindow() {
		const auto focus = [&] { return _client.probe().value("focus").toString(); };
		const auto after = [&](const QString &key) {
			_client.key(key);
			QTest::qWait(300);
			return focus();
		};
		QVERIFY(AppTest::waitFor([&] { return focus() == QStringLiteral("MessageField"); }, 5000));
		QCOMPARE(after("Tab"), QStringLiteral("FlatInput"));
		_client.screenshot("chatscreen-tab-search.png");
		QCOMPARE(after("Tab"), QStringLiteral("HistoryInner"));
		QCOMPARE(after("Tab"), QStringLiteral("MessageField"));
		QCOMPARE(after("shift+Tab"), QStringLiteral("HistoryInner"));
		QCOMPARE(after("shift+Tab"), QStringLiteral("FlatInput"));
		QCOMPARE(after("shift+Tab"), QStringLiteral("MessageField"));
		QCOMPARE(_client.probe().value("open").toString(), QStringLiteral("u1002"));
	}

	// The pointer resting on the composer's emoji button opens the emoji panel above it; the click
	// that follows keeps it open, a second click closes it.
	void emojiPanelOpens() {
		const auto geometry = _client.windowGeometry();
		const auto left = leftColumn(geometry.width());
		const auto button = emojiButtonFromBottomLeft(geometry.width() - left);
		QVERIFY(!button.isNull());
		const QPoint at(left + button.x(), geometry.height() - button.y());
		// Where the panel shows: above the button, in screen coordinates.
		const QRect panel(geometry.topLeft() + at + QPoint(-40, -240), QSize(200, 160));
		const auto before = _client.screenshot("chatscreen-before-emoji.png").copy(panel);
		_client.moveTo(at);
		const auto opened = _client.screenshot("chatscreen-emoji.png").copy(panel);
		QVERIFY(opened != before);
		ClientSession::xdo({ "click", "1" });
		QTest::qWait(500);
		QCOMPARE(_client.screenshot("chatscreen-emoji-clicked.png").copy(panel), opened);
		ClientSession::xdo({ "click", "1" });
		QTest::qWait(500);
		QCOMPARE(_client.screenshot("chatscreen-emoji-closed.png").copy(panel), before);
		_client.moveTo(QPoint(left + 100, 200));
	}

	// The pointer resting on the composer's attach button opens the attach menu above it.
	void attachMenuOpens() {
		const auto geometry = _client.windowGeometry();
		const auto left = leftColumn(geometry.width());
		const auto button = attachButtonFromBottomLeft(geometry.width() - left);
		QVERIFY(!button.isNull());
		const auto before = _client.screenshot("chatscreen-before-attach.png");
		_client.moveTo(QPoint(left + button.x(), geometry.height() - button.y()));
		QVERIFY(_client.screenshot("chatscreen-attach-menu.png") != before);
		_client.moveTo(QPoint(left + 100, 200));
	}

	// With a text to send, the send button stands on the composer's own colour: the pixels inside
	// the button are those of the composer just above it, not a block of another colour.
	void sendButtonSitsOnTheComposer() {
		_client.type("x");
		QVERIFY(AppTest::waitFor([&] { return _client.probe().contains("sendRect"); }, 5000));
		const auto shown = _client.probe();
		const auto send = shown.value("sendRect").toObject();
		const QPoint origin(shown.value("origin").toObject().value("x").toInt(),
			shown.value("origin").toObject().value("y").toInt());
		const QRect button(origin + QPoint(send.value("x").toInt(), send.value("y").toInt()),
			QSize(send.value("w").toInt(), send.value("h").toInt()));
		QVERIFY(!button.isEmpty());
		const auto shot = _client.screenshot("chatscreen-send-button.png");
		const auto inside = shot.pixelColor(button.topLeft() + QPoint(3, 3));
		const auto above = shot.pixelColor(button.center().x(), button.top() - 4);
		_client.key("BackSpace");
		QVERIFY2(inside == above, qPrintable(inside.name() + " on " + above.name()));
		QVERIFY(AppTest::waitFor([&] { return _client.probe().value("composer").toString().isEmpty(); }, 5000));
	}

	// Content handed over by another program (the single-instance "ToShare:" command) waits above
	// the composer; the next text typed and sent with X input takes it along: a share message
	// goes to Bob once the server named the sharing application.
	void sharedContentGoesWithTheNextSend() {
		QCOMPARE(_client.probe().value("open").toString(), QStringLiteral("u1002"));
		const auto shares = [&] {
			auto result = 0;
			for (const auto &chat : _client.probe().value("chats").toArray()) {
				if (chat.toObject().value("peer").toString() != QStringLiteral("u1002")) {
					continue;
				}
				for (const auto &entry : chat.toObject().value("messages").toArray()) {
					const auto message = entry.toObject();
					result += (message.value("type").toInt() == 11 && message.value("state").toInt() == 1) ? 1 : 0;
				}
			}
			return result;
		};
		QCOMPARE(shares(), 0);
		const auto content = QStringLiteral("{\"px_share_content_type\":\"web\",\"px_share_web_title\":\"Quarterly plan\","
			"\"px_share_web_url\":\"https://plans.test/q3\",\"px_share_web_des\":\"What we do next\","
			"\"px_share_app_id\":\"app-notes\"}");
		const auto before = _client.screenshot("chatscreen-before-share.png");
		QLocalSocket socket;
		socket.connectToServer(_client.singleInstanceName(SingleInstance::serverName));
		QVERIFY(socket.waitForConnected(5000));
		socket.write((QStringLiteral("ToShare:") + SingleInstance::escape(content) + ';').toUtf8());
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.screenshot("chatscreen-share-row.png") != before; }, 5000));
		const auto sent = sentTo("u1002");
		_client.type("Our plan for the next quarter");
		_client.key("Return");
		QVERIFY(AppTest::waitFor([&] { return sentTo("u1002") >= sent + 2; }, 15000));
		QVERIFY(AppTest::waitFor([&] { return shares() == 1; }, 10000));
		_client.screenshot("chatscreen-share-sent.png");
	}

	// Carol writes for the first time: her keys are fetched before her message is taken, and the
	// message, brought again from the server, still counts: her new row shows the badge.
	void newChatShowsItsFirstMessageUnread() {
		const auto chat = [&](const QString &peer) {
			for (const auto &entry : _client.probe().value("chats").toArray()) {
				if (entry.toObject().value("peer").toString() == peer) {
					return entry.toObject();
				}
			}
			return QJsonObject();
		};
		QVERIFY(chat("u1003").value("messages").toArray().isEmpty());
		const auto id = _client.control({ { "action", "message" }, { "from", "u1003" }, { "to", "u1001" },
			{ "body", "Hello Alice, this is Carol." } }).value("id").toString();
		QVERIFY(!id.isEmpty());
		QVERIFY(AppTest::waitFor([&] {
			return chat("u1003").value("last").toObject().value("id").toString() == id;
		}, 20000));
		QVERIFY(AppTest::waitFor([&] {
			for (const auto &row : _client.probe().value("rows").toArray()) {
				if (row.toObject().value("peer").toString() == "u1003") {
					return true;
				}
			}
			return false;
		}, 5000));
		QTest::qWait(500);
		_client.screenshot("chatscreen-new-chat-badge.png");
		QCOMPARE(chat("u1003").value("unread").toInt(), 1);
		QCOMPARE(_client.probe().value("open").toString(), QStringLiteral("u1002"));
	}

	// The stream lost and the server not taking it back: the connecting bar covers the bottom of
	// the chat list, and the security-mode button stands clear above it. Once the server takes
	// streams again the client comes back and the bar goes.
	void connectingBarLeavesTheLockClear() {
		const auto rectOf = [](const QJsonValue &value) {
			const auto o = value.toObject();
			return QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(), o.value("h").toInt());
		};
		QVERIFY(_client.probe().contains("securityRect"));
		QVERIFY(!_client.probe().contains("connectingRect"));
		const auto reopen = qScopeGuard([&] { _client.control({ { "action", "streams" }, { "open", true } }); });
		QCOMPARE(_client.control({ { "action", "streams" }, { "open", false } }).value("open").toBool(), false);
		QCOMPARE(_client.control({ { "action", "drop" }, { "user", "u1001" } }).value("dropped").toInt(), 1);
		QVERIFY(AppTest::waitFor([&] { return _client.probe().contains("connectingRect"); }, 15000));
		QTest::qWait(300);
		const auto shown = _client.probe();
		_client.screenshot("chatscreen-connecting.png");
		const auto bar = rectOf(shown.value("connectingRect"));
		const auto lock = rectOf(shown.value("securityRect"));
		QVERIFY(!bar.isEmpty());
		QVERIFY(!lock.isEmpty());
		QVERIFY2(!bar.intersects(lock), qPrintable(QString("bar %1,%2 %3x%4, lock %5,%6 %7x%8").arg(bar.x()).arg(bar.y())
			.arg(bar.width()).arg(bar.height()).arg(lock.x()).arg(lock.y()).arg(lock.width()).arg(lock.height())));
		QVERIFY(lock.bottom() < bar.top());
		_client.control({ { "action", "streams" }, { "open", true } });
		QVERIFY(AppTest::waitFor([&] { return !_client.probe().contains("connectingRect"); }, 30000));
		QVERIFY(AppTest::waitFor([&] {
			return _client.state().value("online").toArray().contains(QStringLiteral("u1001"));
		}, 10000));
		// Back at the corner with the bar gone.
		const auto back = rectOf(_client.probe().value("securityRect"));
		QCOMPARE(back.bottom(), lock.bottom() + bar.height());
	}

	// The sound's start leaves recording switched off, and the composer offers none before the
	// sound has started either: with the field empty the send button stays, and holding it
	// neither records (no stuck "0:00") nor sends.
	void recordingNotOffered() {
		QVERIFY(AppTest::waitFor([&] { return _client.probe().contains("sendRect"); }, 5000));
		const auto sent = sentTo("u1002");
		const auto shown = _client.probe();
		QVERIFY(!shown.contains("recordRect"));
		const auto send = shown.value("sendRect").toObject();
		const QPoint at(send.value("x").toInt() + send.value("w").toInt() / 2,
			send.value("y").toInt() + send.value("h").toInt() / 2);
		_client.moveTo(at);
		ClientSession::xdo({ "mousedown", "1" });
		QTest::qWait(1500);
		const auto held = _client.probe();
		ClientSession::xdo({ "mouseup", "1" });
		_client.screenshot("chatscreen-no-recording.png");
		QVERIFY(!held.contains("recordRect"));
		QVERIFY(!held.contains("boxText"));
		QTest::qWait(500);
		QCOMPARE(sentTo("u1002"), sent);
	}

	void quitsCleanly() {
		QVERIFY2(_client.quit(), qPrintable(_client.output().right(4000)));
	}
};

QTEST_MAIN(ChatScreenScreenTest)
#include "tst_chatscreen_screen.moc"
