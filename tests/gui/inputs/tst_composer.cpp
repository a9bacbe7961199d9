// The composer bar driven as the chat screen and the user drive it: tool buttons per chat,
// sending, press-and-hold voice notes with a capture object standing in for the microphone, and a
// bot's menu.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/guihost.h"
#include "gui/inputs/inputtoolbar.h"
#include "inputs_test_support.h"
#include "gui/text/text_links.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QtTest>

using namespace InputsTest;

namespace {

// Gives the composer its capture object. A null capture stands for a program without a recorder;
// the pointer is not owned here but set and cleared by the test class.
class Host : public GuiHost {
public:
	QObject *audioCapture() override {
		return capture;
	}
	void activateMainWidget(QWidget *from) override {
		++activations;
	}

	QObject *capture = nullptr;
	int activations = 0;
};

// Notes the links that come up for confirmation. botMenu puts it in the place of Host for a single
// click.
class ConfirmingLinks : public GuiHost {
public:
	void confirmLink(const QString &url) override {
		confirmed << url;
	}
	QStringList confirmed;
};

// Sends the event straight to the widget whatever the position, so a point outside it works too,
// as for a pointer dragged out with the button held. As in Qt, button is the one that changed, and
// buttons are those still down afterwards: a left release passes no left button there, a move
// passes NoButton first.
void mouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
	QMouseEvent e(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
	QApplication::sendEvent(widget, &e);
}

// Where the record button is: in place of the hidden send button.
QPoint recordButton(InputToolBarText *composer) {
	// Relies on the first FlatButton found being the send button. Its geometry stays valid while
	// it is hidden, but only once the bar has been laid out, so prepare comes first.
	return composer->findChildren<FlatButton *>().front()->geometry().center();
}

// The pointer over the record button, then a left press on it.
QPoint pressRecord(InputToolBarText *composer) {
	const auto record = recordButton(composer);
	// The move comes first, as with a real mouse, so the composer knows the pointer is over the
	// button when the press arrives. The point is returned for a later release at the same place.
	mouse(composer, QEvent::MouseMove, record, Qt::NoButton, Qt::NoButton);
	mouse(composer, QEvent::MouseButtonPress, record, Qt::LeftButton, Qt::LeftButton);
	return record;
}

// A bar shown for a chat, at a size that lays out the whole row.
void prepare(InputToolBar &bar) {
	bar.resize(600, 100);
	bar.updateControls();
}

// The visible tool buttons, by picture name order of the row.
QStringList shownButtons(InputToolBarText *composer) {
	QStringList result;
	// Qt lists children in the order they were added, and names are matched by index alone, so the
	// list below must follow that order. Taking only direct children keeps buttons of nested
	// widgets from shifting the indices.
	const auto buttons = composer->findChildren<ImageButton *>(QString(), Qt::FindDirectChildrenOnly);
	const QStringList names{ "screenShot", "screenShotNoApp", "at", "document", "photo", "videoCall", "emoji",
		"vote", "review" };
	for (auto i = 0; i != buttons.size(); ++i) {
		if (!buttons[i]->isHidden()) {
			result << names.value(i);
		}
	}
	return result;
}

} // namespace

// Each test has a ChatScreen that notes what the bar asks of it, and a fresh Capture that notes
// starts and stops. Nothing is recorded: the tests emit the capture's signals by hand. Every entry
// in stops tells whether that recording is to be sent (true) or dropped (false).
class ComposerTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		setGuiHost(&_host);
	}
	void cleanupTestCase() {
		// The host is a member of this object, so the global pointer to it is cleared before the
		// object goes away.
		setGuiHost(nullptr);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		// These settings are global and outlive a test. Besides the tests, a failed recording
		// changes them too: it turns the audio capture setting off, which would hide the record
		// button from the tests that follow.
		cSetNoFile(false);
		cSetDefaultAttach(0);
		cSetScreenShotType(0);
		cSetHasAudioCapture(true);
		_capture = std::make_unique<Capture>();
		_host.capture = _capture.get();
	}
	void cleanup() {
		// The host's pointer goes first, so that it never points to a destroyed capture.
		_host.capture = nullptr;
		_capture.reset();
	}

	void controlsPerChat_data() {
		QTest::addColumn<bool>("mention");
		QTest::addColumn<bool>("videoCall");
		QTest::addColumn<bool>("voteReview");
		QTest::addColumn<bool>("noFile");
		QTest::addColumn<int>("defaultAttach");
		QTest::addColumn<int>("screenShotType");
		QTest::addColumn<QStringList>("shown");
		// The rows differ by setting as well as by chat: defaultAttach 0 shows the document button
		// and 1 the photo button, not both, noFile hides the two, and screenShotType 1 swaps the
		// screenshot button for the other one.
		QTest::newRow("one-to-one") << false << false << false << false << 0 << 0
			<< QStringList{ "screenShot", "document", "emoji" };
		QTest::newRow("group") << true << true << true << false << 1 << 0
			<< QStringList{ "screenShot", "at", "photo", "videoCall", "emoji", "vote", "review" };
		QTest::newRow("no files, other screenshot") << false << true << false << true << 1 << 1
			<< QStringList{ "screenShotNoApp", "videoCall", "emoji" };
	}
	void controlsPerChat() {
		QFETCH(bool, mention);
		QFETCH(bool, videoCall);
		QFETCH(bool, voteReview);
		QFETCH(bool, noFile);
		QFETCH(int, defaultAttach);
		QFETCH(int, screenShotType);
		QFETCH(QStringList, shown);
		// Settings and chat are in place before the bar is built, and the buttons read them at
		// updateControls.
		cSetNoFile(noFile);
		cSetDefaultAttach(defaultAttach);
		cSetScreenShotType(screenShotType);
		ChatScreen chat;
		chat.mention = mention;
		chat.videoCall = videoCall;
		chat.voteReview = voteReview;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		bar.resize(600, 100);
		const auto composer = bar.text();
		QCOMPARE(shownButtons(composer), QStringList()); // nothing before the first update
		bar.updateControls();
		QCOMPARE(shownButtons(composer), shown);
		QVERIFY(!composer->field()->isHidden());
		// Empty field and capture available: the record button stands in for send.
		QVERIFY(bar.isSendHidden());

		// The buttons follow each other along the row; hidden ones lie under shown ones.
		QList<QRect> row;
		for (const auto button : composer->findChildren<ImageButton *>(QString(), Qt::FindDirectChildrenOnly)) {
			if (!button->isHidden()) {
				row.push_back(button->geometry());
			}
		}
		// The children come in the order they were added, which need not be their order on the
		// screen.
		std::sort(row.begin(), row.end(), [](QRect a, QRect b) { return a.x() < b.x(); });
		for (auto i = 1; i < row.size(); ++i) {
			// Neighbours may touch but not overlap.
			QVERIFY(row[i].x() >= row[i - 1].x() + row[i - 1].width());
		}
		// The height is made up of the field, the padding above and below it, and the row of tool
		// buttons.
		QCOMPARE(composer->height(),
			composer->field()->height() + 2 * int(st::sendPadding) + int(st::inputToolButtonHeight));

		// The handlers are called past the buttons, hidden or not, so noFile has to stop them by
		// itself and not just by hiding the buttons.
		composer->onDocumentClick();
		composer->onPhotoClick();
		QCOMPARE(chat.calls.contains("document"), !noFile);
		QCOMPARE(chat.calls.contains("photo"), !noFile);
	}

	void sendingAndSendButton() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		const auto field = bar.text()->field();
		QVERIFY(bar.isSendHidden());
		QTest::keyClicks(field, "hello");
		QVERIFY(!bar.isSendHidden());
		QTest::keyClick(field, Qt::Key_Return);
		QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
		// The bool tells Control+Shift+Return from plain Return. Sending does not empty the field
		// by itself, so "hello" is still there after two sends.
		QCOMPARE(chat.sends, (QList<bool>{ false, true }));
		QCOMPARE(bar.getLastText(), QString("hello"));
		// Text removed by code must bring the record button back just as text removed by keys.
		field->setTextFast(QString());
		QVERIFY(bar.isSendHidden());

		// Without capture the send button always shows.
		cSetHasAudioCapture(false);
		bar.updateControls();
		QVERIFY(!bar.isSendHidden());
		QTest::keyClick(field, Qt::Key_Escape);
		QVERIFY(chat.calls.contains("cancel"));
	}

	void helpers() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		bar.updateControls();
		// Positions before the start and past the end give a null character instead of an error.
		QCOMPARE(bar.characterAt(-1), QChar(0));
		QCOMPARE(bar.characterAt(0), QChar(0x2029)); // the empty document's end
		bar.setText("ab");
		QCOMPARE(bar.characterAt(1), QChar('b'));
		QCOMPARE(bar.characterAt(5), QChar(0));
		QCOMPARE(bar.scrollTop(), -1); // the text fits: nothing scrolls
	}

	void recordSendsOnLeftReleaseInside() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		const auto composer = bar.text();
		const auto button = composer->findChildren<FlatButton *>().front()->geometry().center();

		// A right press does nothing; a left press on the record button starts.
		mouse(composer, QEvent::MouseMove, button, Qt::NoButton, Qt::NoButton);
		mouse(composer, QEvent::MouseButtonPress, button, Qt::RightButton, Qt::RightButton);
		QVERIFY(!bar.isRecording());
		mouse(composer, QEvent::MouseButtonPress, button, Qt::LeftButton, Qt::LeftButton);
		QVERIFY(bar.isRecording());
		QCOMPARE(_capture->starts, 1);
		QVERIFY(composer->field()->isHidden());

		// Out, back in, a right release inside is ignored, a left release sends.
		mouse(composer, QEvent::MouseMove, QPoint(-20, -20), Qt::NoButton, Qt::LeftButton);
		mouse(composer, QEvent::MouseMove, button, Qt::NoButton, Qt::LeftButton);
		// The left button is still held according to the last argument, so this release is not the
		// one that ends the recording.
		mouse(composer, QEvent::MouseButtonRelease, button, Qt::RightButton, Qt::LeftButton);
		QVERIFY(bar.isRecording());
		emit _capture->onUpdate(1000, 48000);
		mouse(composer, QEvent::MouseButtonRelease, button, Qt::LeftButton, Qt::NoButton);
		QVERIFY(!bar.isRecording());
		// The one stop asks for the note. Its data comes later, with onDone, and only then reaches
		// the chat.
		QCOMPARE(_capture->stops, QList<bool>{ true });
		QVERIFY(!composer->field()->isHidden());

		emit _capture->onDone("voice", 96000);
		QCOMPARE(chat.done.size(), 1);
		QCOMPARE(chat.done.front().data, QByteArray("voice"));
		QCOMPARE(chat.done.front().samples, 96000);
		QCOMPARE(chat.done.front().peer, QString("ann@example.org"));
	}

	// Without a recorder, or with one that finds no microphone, a press on the record button says
	// so once and gives the send button back; a recorder that comes only with the press records.
	void recordWithoutMicrophone_data() {
		QTest::addColumn<bool>("atConstruction");
		QTest::addColumn<bool>("atPress");
		QTest::addColumn<bool>("microphone");
		// The capture is swapped between construction and press, so the composer has to ask the
		// host again at the press and not rely on what it found when it was built.
		QTest::newRow("no recorder") << false << false << false;
		QTest::newRow("no microphone") << true << true << false;
		QTest::newRow("recorder started by the press") << false << true << true;
	}
	void recordWithoutMicrophone() {
		QFETCH(bool, atConstruction);
		QFETCH(bool, atPress);
		QFETCH(bool, microphone);
		ChatScreen chat;
		_host.capture = atConstruction ? _capture.get() : nullptr;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		const auto composer = bar.text();
		const auto send = composer->findChildren<FlatButton *>().front();
		// The audio capture setting is still on, so the record button is offered even where there
		// is no recorder; the failure shows only at the press.
		QVERIFY(send->isHidden());
		_host.capture = atPress ? _capture.get() : nullptr;
		const auto record = pressRecord(composer);
		if (atPress) {
			// With a recorder present the recording starts at once, and a missing microphone is
			// reported afterwards through the signals.
			QCOMPARE(_capture->starts, 1);
			QVERIFY(bar.isRecording());
		}
		if (atPress && !microphone) {
			// Two signals for one failure: the chat must be told just once, which the count of 1
			// below checks.
			emit _capture->onNoDevice();
			emit _capture->onError();
		}
		if (microphone) {
			emit _capture->onUpdate(1000, 48000);
			mouse(composer, QEvent::MouseButtonRelease, record, Qt::LeftButton, Qt::NoButton);
			emit _capture->onDone("voice", 48000);
			QCOMPARE(chat.done.size(), 1);
			QCOMPARE(chat.unavailable, 0);
			QVERIFY(cHasAudioCapture());
			return;
		}
		QVERIFY(!bar.isRecording());
		QCOMPARE(chat.unavailable, 1);
		QVERIFY(!send->isHidden());
		// The failure turns the setting off, and that is what keeps the send button in place from
		// now on.
		QVERIFY(!cHasAudioCapture());
		QVERIFY(chat.done.isEmpty());
		// The send button stays: a press on its place sends nothing and records nothing.
		pressRecord(composer);
		QVERIFY(!bar.isRecording());
		QCOMPARE(chat.unavailable, 1);
	}

	void recordCancelsOutside_data() {
		QTest::addColumn<int>("button");
		// Outside the button a release of either mouse button ends the recording and drops it;
		// inside, only the left one counts.
		QTest::newRow("left") << int(Qt::LeftButton);
		QTest::newRow("right") << int(Qt::RightButton);
	}
	void recordCancelsOutside() {
		QFETCH(int, button);
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		const auto composer = bar.text();
		pressRecord(composer);
		mouse(composer, QEvent::MouseMove, QPoint(10, -50), Qt::NoButton, Qt::LeftButton);
		mouse(composer, QEvent::MouseButtonRelease, QPoint(10, -50), Qt::MouseButton(button), Qt::LeftButton);
		QVERIFY(!bar.isRecording());
		QCOMPARE(_capture->stops, QList<bool>{ false });
		// A dropped recording may still report an empty result, which must not reach the chat.
		emit _capture->onDone(QByteArray(), 0);
		QVERIFY(chat.done.isEmpty());
	}

	void recordingAlwaysEnds_data() {
		// The number picks the case in the switch of recordingAlwaysEnds; sent is the value
		// expected in stops.
		QTest::addColumn<int>("way");
		QTest::addColumn<bool>("sent");
		QTest::newRow("release missed, button up inside") << 0 << true;
		QTest::newRow("composer hidden") << 1 << false;
		QTest::newRow("application deactivated") << 2 << false;
		QTest::newRow("capture error") << 3 << false;
		QTest::newRow("capture changed") << 4 << false;
		QTest::newRow("limit inside") << 5 << true;
		QTest::newRow("composer destroyed") << 6 << false;
	}
	void recordingAlwaysEnds() {
		QFETCH(int, way);
		QFETCH(bool, sent);
		ChatScreen chat;
		QWidget window;
		// On the heap, because the last case deletes the bar in the middle of a recording;
		// otherwise the window destroys it as its child. The chat is declared before the window
		// and so outlives the bar.
		auto bar = new InputToolBar(&window, &chat, st::taMsgField);
		bar->resize(600, 100);
		window.show();
		bar->updateControls();
		const auto composer = bar->text();
		pressRecord(composer);
		QVERIFY(bar->isRecording());
		switch (way) {
		// A move without a button held shows that the release went unseen. It goes to the window,
		// not to the composer, and must still end the recording.
		case 0: mouse(&window, QEvent::MouseMove, QPoint(1, 1), Qt::NoButton, Qt::NoButton); break;
		case 1: bar->hide(); break;
		case 2: {
			QEvent deactivate(QEvent::ApplicationDeactivate);
			QApplication::sendEvent(qApp, &deactivate);
		} break;
		case 3: emit _capture->onError(); break;
		case 4: emit _capture->updateCapture(); break;
		case 5:
			// The limit is on the second argument: one below it the recording goes on, and on
			// reaching it the recording stops and is sent, as the pointer is still inside.
			emit _capture->onUpdate(100, 287999999);
			QVERIFY(bar->isRecording());
			emit _capture->onUpdate(100, 288000000);
			break;
		case 6: delete bar; break;
		}
		// After the deletion bar points to nothing, so only the capture can be asked.
		if (way != 6) {
			QVERIFY(!bar->isRecording());
		}
		// Exactly one entry, so the capture is neither left running nor stopped twice.
		QCOMPARE(_capture->stops, QList<bool>{ sent });
	}

	void limitOutsideDrops() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		const auto composer = bar.text();
		pressRecord(composer);
		// A point left of the composer. With the pointer outside, reaching the limit drops the
		// recording, just as a release there would.
		mouse(composer, QEvent::MouseMove, QPoint(-5, 5), Qt::NoButton, Qt::LeftButton);
		emit _capture->onUpdate(100, 288000000);
		QCOMPARE(_capture->stops, QList<bool>{ false });
	}

	void voiceNoteGoesToItsChat() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		const auto composer = bar.text();
		// One complete press and release inside, which asks for a note but does not deliver it.
		const auto recordOnce = [&] {
			const auto record = pressRecord(composer);
			mouse(composer, QEvent::MouseButtonRelease, record, Qt::LeftButton, Qt::NoButton);
		};
		recordOnce();
		// The user opens another chat before the encoded note arrives.
		chat.peer = "bob@example.org";
		recordOnce();
		chat.peer = "cy@example.org";
		// Two notes are pending while a third chat is open. Results come in the order of the
		// recordings, and each goes to the chat that was shown when it was recorded.
		emit _capture->onDone("first", 48000);
		emit _capture->onDone("second", 48000);
		QCOMPARE(chat.done.size(), 2);
		QCOMPARE(chat.done[0].peer, QString("ann@example.org"));
		QCOMPARE(chat.done[1].peer, QString("bob@example.org"));

		// With no chat shown nothing is asked for, and a stray result goes nowhere.
		chat.peer.clear();
		recordOnce();
		// Without a chat the stop drops the recording, so no chat is waiting for the result
		// emitted next.
		QCOMPARE(_capture->stops.back(), false);
		emit _capture->onDone("stray", 48000);
		QCOMPARE(chat.done.size(), 2);
	}

	void voiceOnly() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		prepare(bar);
		bar.setText("draft");
		// Switching to voice only hides the field and the tool buttons and empties the draft. Text
		// set meanwhile is ignored, and nothing comes back when the mode ends.
		bar.setVoiceOnly(true);
		QVERIFY(bar.isVoiceOnly());
		QVERIFY(bar.text()->field()->isHidden());
		QCOMPARE(shownButtons(bar.text()), QStringList());
		QVERIFY(bar.getLastText().isEmpty());
		bar.setText("ignored");
		QVERIFY(bar.getLastText().isEmpty());
		// The hidden parts still count, so the bar keeps its ordinary height in this mode.
		QCOMPARE(bar.text()->height(),
			bar.text()->field()->height() + 2 * int(st::sendPadding) + int(st::inputToolButtonHeight));
		bar.setVoiceOnly(false);
		QVERIFY(!bar.text()->field()->isHidden());
		QVERIFY(bar.getLastText().isEmpty());
	}

	void emojiFromThePanel() {
		ChatScreen chat;
		QWidget window;
		InputToolBar bar(&window, &chat, st::taMsgField);
		// The window has to be shown: a chosen emoji goes into the field only while the composer
		// is visible, see the end of botMenu.
		window.show();
		bar.updateControls();
		const auto smile = emojiForCode(emojiPackCodePoint(0x1F600));
		emit bar.emojiSelected(smile);
		QCOMPARE(bar.getLastText(), emojiToText(smile));
	}

	void botMenu() {
		ChatScreen chat;
		QWidget window;
		InputToolBar bar(&window, &chat, st::taMsgField);
		bar.resize(600, 100);
		window.show();
		bar.updateControls();
		QSignalSpy changed(bar.botMenu(), &InputToolBarBotMenu::menuItemChanged);
		bar.setBotMenu(QString());
		// There was no menu before and there is none now, so no change is announced.
		QCOMPARE(changed.count(), 0);

		bar.setBotMenu("[{\"name\":\"Site\",\"content\":\"  example.org/help  \",\"type\":0},"
			"{\"name\":\"Hi\",\"content\":\" hello \",\"type\":1},{\"name\":\"Skip\",\"content\":\"x\",\"type\":2},"
			"{\"name\":\"File\",\"content\":\"file:///etc/passwd\",\"type\":0}]");
		QCOMPARE(changed.count(), 1);
		QVERIFY(bar.botMenu()->hasItems());
		QVERIFY(!bar.switchButton()->isHidden());
		const auto buttons = bar.botMenu()->findChildren<FlatButton *>();
		// Four items give three buttons. Type 2 is skipped when the menu is read, while the file
		// link does get its button and is refused only on the click.
		QCOMPARE(buttons.size(), 3);

		emit buttons[0]->clicked();
		emit buttons[1]->clicked();
		emit buttons[2]->clicked();
		// The link was trimmed and given a scheme, and the text went out with its spaces. The
		// third click added to neither list.
		QCOMPARE(chat.urls, QStringList{ "http://example.org/help" });
		QCOMPARE(chat.texts, QStringList{ " hello " });

		// The default link path asks first.
		ConfirmingLinks links;
		setGuiHost(&links);
		// Makes the chat screen pass the link on to the default path, which ends at the current
		// host.
		chat.forward = true;
		emit buttons[0]->clicked();
		// The local links object dies with this test, so the shared host is put back before going
		// on.
		setGuiHost(&_host);
		QCOMPARE(links.confirmed, QStringList{ "http://example.org/help" });

		// The switch button flips pages; a menu without items returns to the composer.
		emit bar.switchButton()->clicked();
		QVERIFY(bar.menuShown());
		const auto smile = emojiForCode(emojiPackCodePoint(0x1F600));
		emit bar.emojiSelected(smile);
		QVERIFY(bar.getLastText().isEmpty()); // the composer is hidden
		bar.setBotMenu("not json");
		// A text that cannot be read counts as a menu without items: with nothing to show, the
		// page flips back and the switch button goes.
		QVERIFY(!bar.menuShown());
		QVERIFY(bar.switchButton()->isHidden());
		// The old item buttons must be gone from the row, not just hidden.
		QCOMPARE(bar.botMenu()->row()->count(), 2); // one line and the spacer
	}

	void botMenuIsBounded() {
		ChatScreen chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		QString json = "[";
		for (auto i = 0; i != 500; ++i) {
			// The comma goes before every object but the first, which keeps the array valid
			// without trimming its end.
			json += QString("%1{\"name\":\"%2\",\"content\":\"t\",\"type\":1}").arg(i ? "," : "").arg(i);
		}
		bar.setBotMenu(json + "]");
		// The limit on items also holds for the widgets made from them: 500 entries give no more
		// than kMaxBotMenuItems buttons.
		QCOMPARE(bar.botMenu()->findChildren<FlatButton *>().size(), kMaxBotMenuItems);
	}

private:
	Host _host;
	// Owned here and made anew for each test; _host holds a plain pointer to it.
	std::unique_ptr<Capture> _capture;
};

QTEST_MAIN(ComposerTest)
#include "tst_composer.moc"
