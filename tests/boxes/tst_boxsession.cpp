// Boxes that talk to the service, signed in for real against the test chat server: the alias,
// nickname and label boxes send what the user typed and close or report as the answer says; an
// outgoing call box sends its invitation over the session; the about box names the provider.
#include "boxtestsupport.h"

#include "chatserver.h"

#include "boxes/aboutbox.h"
#include "boxes/labelchosenbox.h"
#include "boxes/usernamebox.h"
#include "calls/callbox.h"
#include "gui/flatlabel.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "voip/vidgui.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.boxes");

// Dials nothing: it notes the callee and returns the result set by the test, where 0 stands for a
// call that started and other values for a failure.
class ScriptedAgent : public Voip::SipUserAgent {
public:
	ScriptedAgent() : SipUserAgent(QStringLiteral("u1001"), QStringLiteral("127.0.0.1"), 5060) {
	}
	int videoCall(const QString &callee) override {
		calls << callee;
		return result;
	}
	int result = 0;
	QStringList calls;
};

// Clears the field first, as a box may open with a name already in it. The keys go to the inner
// editor as real key events; an empty text just leaves the field empty.
void type(InputField *field, const QString &text) {
	field->setText(QString());
	QTest::keyClicks(field->editor(), text);
}

// QJsonDocument takes only an object or an array at its top, so the value is wrapped in an array;
// this way a plain string works as well. The result therefore has an extra pair of brackets, which
// the contains() checks ignore.
QString compact(const QJsonValue &value) {
	return QString::fromUtf8(QJsonDocument(QJsonArray{ value }).toJson(QJsonDocument::Compact));
}

} // namespace

class BoxSessionTest : public QObject {
	Q_OBJECT

private slots:
	// The steps build on each other, and a failed check here makes Qt Test skip the test
	// functions, so none of them runs without a session.
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	// Runs before each test and each data row. Waiting first matters: a request still on its way
	// from the previous test would otherwise arrive after the clearing and be counted in the next
	// one.
	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.clearRecords();
	}

	void aliasSavedClosesTheBox() {
		BoxTest::Window window;
		auto box = new SetUserAliasBox(QStringLiteral("u1002"), QStringLiteral("Bob"));
		window.layer->showBox(box, true);
		type(box->field(), QStringLiteral("  Bobby  "));
		// An answer about another contact does not touch this box.
		emit Xmpp::xmppManager()->setUserAliasResult(false, QStringLiteral("u1003"), QStringLiteral("x"));
		QVERIFY(box->errorText().isEmpty());
		QTest::mouseClick(box->okButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), ChatTest::kWait);
		const auto sent = _server.requests(QStringLiteral("/protocol/xmpp/iq/userexpropertiesset"));
		QCOMPARE(sent.size(), 1);
		// The quotes are part of the searched text, so the typed blanks must have been trimmed: a
		// name sent with them would not match.
		QVERIFY(compact(sent.at(0).toObject().value(QStringLiteral("payload"))).contains(QStringLiteral("\"Bobby\"")));
	}

	void failedAliasKeepsTheBox() {
		_server.setMode(QStringLiteral("/protocol/xmpp/iq/userexpropertiesset"), QStringLiteral("error"));
		BoxTest::Window window;
		auto box = new SetUserAliasBox(QStringLiteral("u1002"), QString());
		window.layer->showBox(box, true);
		type(box->field(), QStringLiteral("Robert"));
		// Return in the editor has to submit just as the OK button does in the test above.
		QTest::keyClick(box->field()->editor(), Qt::Key_Return);
		QTRY_COMPARE_WITH_TIMEOUT(box->errorText(), lang(lng_set_alias_error), ChatTest::kWait);
		QVERIFY(!window.open()->hiding());
		// The server is shared by all the tests here, so its answer mode has to be put back for
		// those that follow.
		_server.setMode(QStringLiteral("/protocol/xmpp/iq/userexpropertiesset"), QStringLiteral("ok"));
	}

	void aliasTooLongIsNotSent() {
		BoxTest::Window window;
		auto box = new SetUserAliasBox(QStringLiteral("u1002"), QString());
		window.layer->showBox(box, true);
		type(box->field(), QString(16, 'b'));
		QTest::mouseClick(box->okButton(), Qt::LeftButton);
		QCOMPARE(box->errorText(), lang(lng_set_alias_too_long));
		// A request that must not come gives nothing to wait for, so a wrongly sent one gets 100
		// ms to reach the server before the records are read.
		QTest::qWait(100);
		QVERIFY(_server.requests(QStringLiteral("/protocol/xmpp/iq/userexpropertiesset")).isEmpty());
	}

	// The rows sit on both sides of the limit: 15 characters pass and 16 are refused. Three blanks
	// count as an empty name. An empty error column marks the row that is sent.
	void nicknameRules_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("error");
		QTest::newRow("blanks") << "   " << QString(lang(lng_set_nickname_empty));
		QTest::newRow("too long") << QString(16, 'n') << QString(lang(lng_set_nickname_too_long));
		QTest::newRow("fifteen") << QString(15, 'n') << QString();
	}
	void nicknameRules() {
		QFETCH(QString, typed);
		QFETCH(QString, error);
		BoxTest::Window window;
		auto box = new ChangeSelfNicknameBox(QStringLiteral("u1001"), QStringLiteral("Alice"));
		window.layer->showBox(box, true);
		type(box->field(), typed);
		QTest::mouseClick(box->okButton(), Qt::LeftButton);
		QCOMPARE(box->errorText(), error);
		// A nickname that passes goes out and the box closes at once.
		QCOMPARE(window.open()->hiding(), error.isEmpty());
		if (error.isEmpty()) {
			QTRY_VERIFY_WITH_TIMEOUT(!_server.requests(QStringLiteral("/protocol/xmpp/iq/userpublicinfo")).isEmpty(),
				ChatTest::kWait);
			const auto sent = _server.requests(QStringLiteral("/protocol/xmpp/iq/userpublicinfo"));
			QVERIFY(compact(sent.at(0).toObject().value(QStringLiteral("payload"))).contains(typed));
		}
	}

	void labelsAreSentWhole() {
		BoxTest::Window window;
		QStringList labels{ "tea" };
		// The box edits the caller's list through the pointer, so the test reads each change
		// straight from labels.
		auto box = new LabelChosenBox(&labels);
		QSignalSpy changed(box, &LabelChosenBox::labelsChanged);
		window.layer->showBox(box, true);

		QTest::mouseClick(box->addLink(), Qt::LeftButton);
		auto editor = qobject_cast<PropertySetBox *>(window.open()->currentBox());
		QVERIFY(editor);
		type(editor->field(), QString(21, 'g'));
		QTest::mouseClick(editor->okButton(), Qt::LeftButton);
		// A refused label leaves the editor open with its error, so the same editor takes the next
		// text.
		QCOMPARE(editor->errorText(), lang(lng_set_label_too_long));
		type(editor->field(), QStringLiteral(" golf "));
		QTest::mouseClick(editor->okButton(), Qt::LeftButton);
		QCOMPARE(labels, (QStringList{ "tea", "golf" }));
		QCOMPARE(changed.count(), 1);
		QCOMPARE(window.open()->currentBox(), box);

		// Editing a label to nothing deletes it.
		box->openLabelEditor(0);
		editor = qobject_cast<PropertySetBox *>(window.open()->currentBox());
		type(editor->field(), QString());
		QTest::mouseClick(editor->okButton(), Qt::LeftButton);
		QCOMPARE(labels, QStringList{ "golf" });

		// Deleting the selected rows sends what stays.
		QTest::mouseClick(box->inner(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
		QTest::mouseClick(box->deleteButton(), Qt::LeftButton);
		QVERIFY(labels.isEmpty());
		QCOMPARE(changed.count(), 3);

		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(QStringLiteral("/protocol/xmpp/iq/userpublicinfo")).size(), 3,
			ChatTest::kWait);
		const auto sent = _server.requests(QStringLiteral("/protocol/xmpp/iq/userpublicinfo"));
		// Each request carries the complete list that remains, not the change: tea and golf, then
		// golf, then nothing. The list travels as a JSON string inside the payload, so its quotes
		// appear escaped, and the empty list is a quoted pair of brackets.
		const QStringList wire{ "[\\\"tea\\\",\\\"golf\\\"]", "[\\\"golf\\\"]", "\"[]\"" };
		for (auto i = 0; i != 3; ++i) {
			const auto payload = compact(sent.at(i).toObject().value(QStringLiteral("payload")));
			QVERIFY2(payload.contains(wire[i]), qPrintable(payload));
		}
	}

	void outgoingCallInvitesOverTheSession() {
		// A reference to the shared server record: the flags set through it outlast this test and
		// are put back at its end.
		auto &info = Xmpp::server()->functionInfo;
		info.videoMcu = true;
		info.videoMcuOpenMcu = true;
		info.videoMcuThree = false;
		ScriptedAgent agent;
		Voip::setSipUserAgent(&agent);
		for (const auto result : { 0, int(Voip::SipUserAgent::NoMediaDevice) }) {
			_server.clearRecords();
			agent.result = result;
			agent.calls.clear();
			BoxTest::Window window;
			auto box = new VoipInCallBox(false, QStringLiteral("900200"), QString(), QStringLiteral("u1001"),
				QVariantList{ QVariantMap{ { "name", "u1001" }, { "nick", "Alice" } },
					QVariantMap{ { "name", "u1002" }, { "nick", "Bob" } } }, true, false, QString());
			window.layer->showBox(box, true, true, true);
			QCOMPARE(agent.calls, QStringList{ "900200" });
			QCOMPARE(box->state(), result ? int(VoipInCallBox::StateNoMediaDevice) : int(VoipInCallBox::StateWaiting));
			// The invitation must reach the server in both passes, even when the local agent
			// reports that there is no camera or microphone.
			QTRY_VERIFY_WITH_TIMEOUT(!_server.state().value(QStringLiteral("controls")).toArray().isEmpty(), ChatTest::kWait);
			const auto control = _server.state().value(QStringLiteral("controls")).toArray().at(0).toObject();
			// The list of callees includes the user, u1001, but the first invitation has to be
			// addressed to the other member.
			QVERIFY(control.value(QStringLiteral("to")).toString().startsWith(QStringLiteral("u1002@")));
			box->onReject();
		}
		// The agent is a local object, so the global pointer to it must be cleared before it goes
		// out of scope.
		Voip::setSipUserAgent(nullptr);
		info.videoMcu = info.videoMcuOpenMcu = false;
	}

	void aboutBoxNamesTheProviderWhileConnected() {
		Xmpp::server()->providerName = QStringLiteral("Example Provider");
		BoxTest::Window window;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		QVERIFY(box->providerLine()->isVisible());
		QVERIFY(box->providerLine()->text().originalText().contains(QStringLiteral("Example Provider")));
	}

private:
	// Must stay declared before _server: members are initialised in the order of declaration, and
	// the reference is taken from the session.
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
};

QTEST_MAIN(BoxSessionTest)
#include "tst_boxsession.moc"
