// The one-field boxes and the label chooser without a session: what every box refuses while the
// session is not connected, the length rules, the error line, the label list's wire form and the
// chooser's rows, selection and messages.
#include "boxtestsupport.h"

#include "boxes/labelchosenbox.h"
#include "boxes/usernamebox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "xmpp/xmppmanager.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

// As the pointer would: it enters the widget (which turns its tracking on), then moves.
void moveTo(QWidget *widget, QPoint pos) {
	// The enter event wants the position in the widget, in its window and on the screen, in that
	// order.
	QEnterEvent enter(pos, widget->mapTo(widget->window(), pos), widget->mapToGlobal(pos));
	QApplication::sendEvent(widget, &enter);
	// No button is held, so this is hovering and not a drag.
	QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &move);
}

// Keys go to the inner editor, so the typing handlers run, which a plain setText() might not show.
void type(InputField *field, const QString &text) {
	field->setText(QString());
	QTest::keyClicks(field->editor(), text);
}

} // namespace

// No session is ever connected in these tests, so the refusals are the real ones. The connection
// manager exists all the same and can be made to signal.
class PropertyBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void nothingIsSentWhileDisconnected() {
		BoxTest::Window window;
		auto alias = new SetUserAliasBox(QStringLiteral("u1002"), QStringLiteral("Bob"));
		// Counts calls of the callback. It would agree to the change, so a box that ran it in
		// spite of the missing connection would be noticed at the end.
		auto ran = 0;
		auto property = new PropertySetBox(QStringLiteral("Duty"), QStringLiteral("your duty"), QString(),
			[&](const QString &, PropertySetBox *) { ++ran; return true; });
		auto nickname = new ChangeSelfNicknameBox(QStringLiteral("u1001"), QStringLiteral("Me"));
		// The list names the base class because the three pointers have different types, from
		// which none could be deduced.
		for (const auto box : std::initializer_list<FieldBox *>{ alias, property, nickname }) {
			window.layer->showBox(box, true);
			QTest::mouseClick(box->okButton(), Qt::LeftButton);
			QCOMPARE(box->errorText(), lang(lng_pexi_error_server_tiemout));
			// A refusal keeps the box open, so the typed text is not lost.
			QVERIFY(!window.open()->hiding());
			// Typing clears the error line.
			QTest::keyClicks(box->field()->editor(), "x");
			QVERIFY(box->errorText().isEmpty());
		}
		QCOMPARE(ran, 0);
	}

	void initialTextIsSelectedWhenShown() {
		BoxTest::Window window;
		auto box = new SetUserAliasBox(QStringLiteral("u1002"), QStringLiteral("Bob"));
		window.layer->showBox(box, true);
		QCOMPARE(box->field()->lastText(), QStringLiteral("Bob"));
		// The typed letters replace the old text only because it is selected. Without the
		// selection the two names would run together.
		QTest::keyClicks(box->field()->editor(), "Rob");
		QCOMPARE(box->field()->lastText(), QStringLiteral("Rob"));
	}

	void forbiddenEditingClosesTheNicknameBox() {
		for (const auto forbidden : { false, true }) {
			BoxTest::Window window;
			auto box = new ChangeSelfNicknameBox(QStringLiteral("u1001"), QStringLiteral("Me"));
			window.layer->showBox(box, true);
			// The signal is sent by hand in place of a server message. False must leave the box
			// alone and true must close it.
			emit Xmpp::xmppManager()->serverForbiddenEditUserBasicinfoChange(forbidden);
			QCOMPARE(window.open()->hiding(), forbidden);
		}
	}

	void closeCrossAndEscape() {
		BoxTest::Window window;
		// The callback may be null here, as OK is never pressed.
		auto box = new PropertySetBox(QStringLiteral("Duty"), QString(), QString(), nullptr);
		window.layer->showBox(box, true);
		QVERIFY(box->boxCloseButton()->isVisible());
		QTest::mouseClick(box->boxCloseButton(), Qt::LeftButton);
		QVERIFY(window.open()->hiding());
	}

	void labelWireForm_data() {
		QTest::addColumn<QStringList>("labels");
		QTest::addColumn<QByteArray>("wire");
		// The list travels as a compact JSON array, and no labels give an empty array rather than
		// an empty text.
		QTest::newRow("none") << QStringList() << QByteArray("[]");
		QTest::newRow("two") << QStringList{ "tea", "golf" } << QByteArray("[\"tea\",\"golf\"]");
		QTest::newRow("quotes and non-Latin") << QStringList{ "a\"b", QString::fromUtf8("茶") }
			<< QByteArray("[\"a\\\"b\",\"") + QString::fromUtf8("茶").toUtf8() + "\"]";
	}
	void labelWireForm() {
		QFETCH(QStringList, labels);
		QFETCH(QByteArray, wire);
		QCOMPARE(labelsToWire(labels), wire);
	}

	void labelRowsAndSelection() {
		BoxTest::Window window;
		QStringList labels{ "one", "two", "three" };
		auto box = new LabelChosenBox(&labels);
		window.layer->showBox(box, true);
		const auto inner = box->inner();
		const auto row = int(st::labelChosenBoxRowHeight);
		// Nothing is selected yet, so there is nothing to delete.
		QVERIFY(box->deleteButton()->state() & Button::FlagDisabled);
		// Half a row height aims at the middle of the first row, and two rows more at the middle
		// of the third.
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, row / 2));
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, row * 2 + row / 2));
		// The outer parentheses keep the commas within the braces from splitting the macro's
		// arguments.
		QCOMPARE(inner->selectedRows(), (QList<int>{ 0, 2 }));
		QVERIFY(!(box->deleteButton()->state() & Button::FlagDisabled));
		// Clicking a selected row again deselects it.
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, row / 2));
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, row * 2 + row / 2));
		QVERIFY(inner->selectedRows().isEmpty());
		QVERIFY(box->deleteButton()->state() & Button::FlagDisabled);
		// Below the last row: no row, no edit link.
		moveTo(inner, QPoint(20, row * 3 + row / 2));
		QCOMPARE(inner->hoveredRow(), -1);
		moveTo(inner, QPoint(20, row + row / 2));
		QCOMPARE(inner->hoveredRow(), 1);
		// The edit link belongs to the row under the pointer, whether or not that row is selected.
		QVERIFY(inner->editLink()->isVisible());
	}

	void labelChangesNeedTheSession() {
		BoxTest::Window window;
		QStringList labels{ "one", "two" };
		auto box = new LabelChosenBox(&labels);
		QSignalSpy changed(box, &LabelChosenBox::labelsChanged);
		window.layer->showBox(box, true);
		// A row has to be selected first, otherwise the Delete button is disabled and the click
		// would test nothing.
		QTest::mouseClick(box->inner(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
		QTest::mouseClick(box->deleteButton(), Qt::LeftButton);
		QCOMPARE(box->errorLabel()->text(), lang(lng_set_label_error));
		QVERIFY(box->errorLabel()->isVisible());
		// The refusal leaves the caller's list and the signal count as they were: a label is not
		// removed ahead of the server.
		QCOMPARE(labels, (QStringList{ "one", "two" }));
		QCOMPARE(changed.count(), 0);

		// The editor takes the box's place; the rules are checked before anything is sent.
		QTest::mouseClick(box->addLink(), Qt::LeftButton);
		const auto editor = qobject_cast<PropertySetBox *>(window.open()->currentBox());
		QVERIFY(editor);
		QVERIFY(box->isHidden());
		type(editor->field(), QStringLiteral("   ") + QString(21, 'x') + QStringLiteral("  "));
		QTest::mouseClick(editor->okButton(), Qt::LeftButton);
		// Not connected: the editor says so before the callback could look at the length.
		QCOMPARE(editor->errorText(), lang(lng_pexi_error_server_tiemout));
		QTest::keyClick(editor, Qt::Key_Escape);
		QCOMPARE(window.open()->currentBox(), box);
		QVERIFY(box->isVisible());
	}

	void fiveLabelsAreEnough() {
		BoxTest::Window window;
		// Five is the limit, so the next one is refused with a message in the box, before any
		// editor opens.
		QStringList labels{ "1", "2", "3", "4", "5" };
		auto box = new LabelChosenBox(&labels);
		window.layer->showBox(box, true);
		box->onAdd();
		QCOMPARE(window.open()->currentBox(), box);
		QCOMPARE(box->errorLabel()->text(), lang(lng_set_label_too_many));
		QVERIFY(box->errorLabel()->isVisible());
		// The message goes away by itself. The waiting check runs the event loop for up to four
		// seconds.
		QTRY_VERIFY_WITH_TIMEOUT(box->errorLabel()->isHidden(), 4000);
		// The box holds a pointer to this list, so it sees the shorter list without being told,
		// and with four labels the editor opens.
		labels.removeLast();
		box->onAdd();
		QVERIFY(qobject_cast<PropertySetBox *>(window.open()->currentBox()));
	}
};

QTEST_MAIN(PropertyBoxesTest)
#include "tst_propertyboxes.moc"
