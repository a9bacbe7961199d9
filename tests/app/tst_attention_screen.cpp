// The attention panel in the whole client under X with a window manager, signed in to the test
// chat server: a group chat opened from the chat list, its panel opened from the top bar's
// "Attention" button with X input, paged from the server, and closed again. Pictures of each step
// stay in the test's folder.
#include "signedinclient.h"
#include "guitestsupport.h"

#include <QJsonArray>

namespace {

const auto kGroup = QStringLiteral("u1001_1");

QJsonObject find(const QJsonArray &entries, const QString &key, const QString &value) {
	for (const auto &entry : entries) {
		if (entry.toObject().value(key).toString() == value) {
			return entry.toObject();
		}
	}
	return QJsonObject();
}

QPoint centre(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

} // namespace

class AttentionScreenTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		QVERIFY(_client.start());
	}

	void cleanupTestCase() {
		_client.finish("attention_screen.client.log");
		GuiTest::stopWidgetLayer();
	}

	// Marked messages of the group, kept by the server while Alice was away, and one delivered now
	// that brings the group to the top of the chat list.
	void groupOpened() {
		QVERIFY(_client.launch(1000, 640));
		QJsonArray marked;
		const char *bodies[] = { "Release moves to Friday.", "Please review the budget before noon.",
			"The office is closed on Monday.", "New VPN settings are in the wiki." };
		for (const auto body : bodies) {
			const auto sent = _client.control({ { "action", "message" }, { "from", "u1002" }, { "to", kGroup },
				{ "body", body }, { "silent", true } });
			marked.append(sent.value("seq").toDouble());
		}
		_client.control({ { "action", "attentionmarks" }, { "group", kGroup }, { "seqs", marked } });
		_client.control({ { "action", "message" }, { "from", "u1002" }, { "to", kGroup },
			{ "body", "Lunch at one?" } });
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = find(_client.probe().value("rows").toArray(), "peer", kGroup);
			return !row.isEmpty();
		}, 20000));
		_client.click(centre(row));
		QVERIFY(AppTest::waitFor([&] { return _client.probe().value("open").toString() == kGroup; }, 10000));
		_client.screenshot("attention-group.png");
	}

	// The top bar's button slides the panel in over the message list; the server's page fills it.
	void panelOpens() {
		QJsonObject button;
		QVERIFY(AppTest::waitFor([&] {
			button = find(_client.probe().value("buttons").toArray(), "text", "Attention");
			return !button.isEmpty();
		}, 10000));
		const auto before = _client.screenshot("attention-before.png");
		_client.click(centre(button));
		QVERIFY(AppTest::waitFor([&] {
			for (const auto &request : _client.state().value("requests").toArray()) {
				if (request.toObject().value("path").toString().endsWith("sessiongroupattentionmessage")) {
					return true;
				}
			}
			return false;
		}, 15000));
		// The marked messages, pulled with the chat already, come in as rows over the empty picture.
		static const QRegularExpression rows(QStringLiteral("_updateTopSkip [^\n]*view height:[1-9]"));
		QVERIFY(AppTest::waitFor([&] { return rows.match(_client.output()).hasMatch(); }, 15000));
		QTest::qWait(500);
		const auto open = _client.screenshot("attention-open.png");
		QVERIFY(open != before);
	}

	// The same button, now the open panel's, closes it again.
	void panelCloses() {
		const auto button = find(_client.probe().value("buttons").toArray(), "text", "Attention");
		QVERIFY(!button.isEmpty());
		_client.click(centre(button));
		QTest::qWait(600);
		_client.screenshot("attention-closed.png");
		QCOMPARE(_client.probe().value("open").toString(), kGroup);
	}

	void quitsCleanly() {
		QVERIFY2(_client.quit(), qPrintable(_client.output().right(4000)));
	}
};

QTEST_MAIN(AttentionScreenTest)
#include "tst_attention_screen.moc"
