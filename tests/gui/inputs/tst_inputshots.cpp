// Screenshots of the composer and the inputs on a real X server, written to the build folder for a
// person to look at (composer.png, inputs.png; with PEXI_SHOT_RETINA set, at twice the density)
// and checked for painted content: text, emoji in colour, the record button and the masks.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "gui/guihost.h"
#include "gui/inputs/inputfield.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/inputs/maskedinput.h"
#include "inputs_test_support.h"
#include "lang/lang.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace InputsTest;

namespace {

// The host keeps the capture as a plain member and hands out its address, so ownership stays here.
// composer() emits onUpdate on this same object, which takes the place of sound arriving from a
// device.
class Host : public GuiHost {
public:
	QObject *audioCapture() override {
		return &capture;
	}
	Capture capture;
};

// Pixels of a region that are neither white nor the light grounds.
int inked(const QImage &shot, const QRect &rect) {
	// QRect::bottom() and right() are inclusive, hence the <= in both loops. An empty rectangle
	// has right < left and counts 0, which makes the caller's check fail rather than pass.
	auto result = 0;
	for (auto y = rect.top(); y <= rect.bottom(); ++y) {
		for (auto x = rect.left(); x <= rect.right(); ++x) {
			// The window grounds used here, 240 and 235, stay above 160. Strong colours can count
			// as ink as well: pure red has a qGray of 87.
			result += (qGray(shot.pixel(x, y)) < 160) ? 1 : 0;
		}
	}
	return result;
}

// Pixels clearly coloured (emoji art, the record signal).
int coloured(const QImage &shot, const QRect &rect) {
	auto result = 0;
	for (auto y = rect.top(); y <= rect.bottom(); ++y) {
		for (auto x = rect.left(); x <= rect.right(); ++x) {
			const QColor c(shot.pixel(x, y));
			// Grey, black and white have saturation 0, so plain text does not count as coloured.
			// The bound on value leaves out nearly black pixels, whose saturation can still be
			// high: (40, 0, 0) has saturation 255 but value 40.
			result += (c.saturation() > 120 && c.value() > 80) ? 1 : 0;
		}
	}
	return result;
}

// Widget geometry is in logical pixels while the shot is in device pixels. At ratio 2 a bar at
// (10, 10) sized 600x100 becomes (20, 20) sized 1200x200. The intersection keeps the counting
// loops from reading pixels outside the image. The rectangle must be relative to the grabbed
// window, as it is for its direct children.
QRect scaled(QRect rect, const QImage &shot) {
	const auto ratio = shot.devicePixelRatio();
	return QRect(rect.topLeft() * ratio, rect.size() * ratio).intersected(shot.rect());
}

// QVERIFY returns from this function and not from the calling test, so after a failed write the
// test is marked failed but still runs its pixel checks.
void save(const QImage &shot, const QString &name) {
	const auto retina = qEnvironmentVariableIsSet("PEXI_SHOT_RETINA");
	QVERIFY(shot.save(QDir::current().filePath(retina ? (name + "_200.png") : (name + ".png"))));
}

} // namespace

class InputShotsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// The density is chosen before the widget layer starts, and the flag and both factors are
		// set together so that they agree.
		if (qEnvironmentVariableIsSet("PEXI_SHOT_RETINA")) {
			cSetRetina(true);
			cSetRetinaFactor(2.);
			cSetIntRetinaFactor(2);
		}
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		// The pointer refers to a member of this test object; cleanupTestCase() takes it back
		// before that member is destroyed.
		setGuiHost(&_host);
		cSetHasAudioCapture(true);
	}
	void cleanupTestCase() {
		setGuiHost(nullptr);
		GuiTest::stopWidgetLayer();
	}

	void composer() {
		ChatScreen chat;
		chat.mention = chat.videoCall = chat.voteReview = true;
		QWidget window;
		window.setAutoFillBackground(true);
		window.setPalette(QPalette(QColor(240, 240, 240)));
		window.resize(620, 420);
		InputToolBar withText(&window, &chat, st::taMsgField, lang(lng_message_ph));
		InputToolBar recording(&window, &chat, st::taMsgField, lang(lng_message_ph));
		InputToolBar voiceOnly(&window, &chat, st::taMsgField, lang(lng_message_ph));
		InputToolBar bot(&window, &chat, st::taMsgField, lang(lng_message_ph));
		auto top = 10;
		for (const auto bar : { &withText, &recording, &voiceOnly, &bot }) {
			bar->resize(600, 100);
			bar->move(10, top);
			bar->updateControls();
			// The height is read after updateControls(), so a bar that changes its height there
			// still leaves a gap of 10 to the next one.
			top += bar->height() + 10;
		}
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));

		withText.text()->field()->setFocus();
		QTest::keyClicks(withText.text()->field(), "Meeting at 3 with @An");
		// The unfinished "@An" just typed is the word that this mention completes.
		withText.onMentionHashtagOrBotCommandInsert("@Ann", "ann@example.org");
		const auto field = withText.text()->field();
		auto cursor = field->textCursor();
		// textCursor() returns a copy. Inserting through it changes the document, but the field's
		// own cursor is placed by setTextCursor() below.
		cursor.insertText(fromCodePoints({ 0x1F44D }) + " " + fromCodePoints({ 0x1F1FA, 0x1F1F8 })
			+ " see example.com/plan ~ok");
		field->setTextCursor(cursor);

		const auto composer = recording.text();
		// The first FlatButton found is the one pressed, so a FlatButton created ahead of it would
		// take its place. The centre is in the coordinates of the button's parent, which is why
		// the events go to the composer and not to the button.
		const auto record = composer->findChildren<FlatButton *>().front()->geometry().center();
		QMouseEvent move(QEvent::MouseMove, record, composer->mapToGlobal(record), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(composer, &move);
		QMouseEvent press(QEvent::MouseButtonPress, record, composer->mapToGlobal(record), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(composer, &press);
		emit _host.capture.onUpdate(20000, 48000 * 75);

		voiceOnly.setVoiceOnly(true);

		bot.setBotMenu("[{\"name\":\"Help\",\"content\":\"example.org/help\",\"type\":0},"
			"{\"name\":\"Status\",\"content\":\"/status\",\"type\":1},{\"name\":\"Weather\",\"content\":\"w\",\"type\":1}]");
		emit bot.switchButton()->clicked();

		QTest::qWait(300);
		// Checked ahead of the grab, so a press that missed the button is reported as such and not
		// as missing colour.
		QVERIFY(recording.isRecording());
		const auto shot = window.grab().toImage();
		save(shot, "composer");

		const auto textRect = scaled(withText.geometry(), shot);
		// The counts are low minimums, not exact values, so they also hold at double density,
		// where an area has about four times the pixels.
		QVERIFY2(inked(shot, textRect) > 300, "text of the composer");
		QVERIFY2(coloured(shot, textRect) > 20, "emoji of the composer");
		QVERIFY2(coloured(shot, scaled(recording.geometry(), shot)) > 20, "recording signal");
		QVERIFY2(inked(shot, scaled(bot.geometry(), shot)) > 50, "bot menu");
	}

	void inputs() {
		QWidget window;
		window.setAutoFillBackground(true);
		window.setPalette(QPalette(QColor(235, 235, 235)));
		window.resize(700, 560);

		FlatInput name(&window, st::inpIntroName, "Name");
		name.move(10, 10);
		FlatInput error(&window, st::inpIntroName, "Name", "Refused");
		error.move(220, 10);
		CountryInput country(&window, st::introCountry);
		country.move(10, 70);
		country.onChooseCountry("CN");
		EnterpriseInput server(&window, st::introCountry);
		server.move(330, 70);
		PhonePartInput phone(&window, st::inpIntroPhone);
		phone.move(10, 140);
		// The code comes before the digits because it selects their grouping. With groups of 3, 3,
		// 2 and 2, the five digits leave half of the mask to be painted.
		phone.onChooseCode("7");
		QTest::keyClicks(&phone, "91612");
		InputField box(&window, st::defaultInputField, "Group name");
		box.resize(300, box.height());
		box.move(10, 210);
		box.setText("Design " + fromCodePoints({ 0x1F3A8 }) + " team");
		InputField search(&window, st::boxSearchField, "Search");
		search.resize(300, search.height());
		search.move(330, 200);
		InputArea area(&window, st::newGroupDescription, "Description");
		area.resize(300, area.height());
		area.move(10, 270);
		// Keys go to the inner editor, since the InputArea is a frame around it.
		QTest::keyClicks(area.editor(), "First line");
		QTest::keyClick(area.editor(), Qt::Key_Return, Qt::ShiftModifier);
		QTest::keyClicks(area.editor(), "Second line");
		PhoneInput number(&window, st::defaultInputField, QString());
		number.resize(300, number.height());
		number.move(330, 270);
		QTest::keyClicks(&number, "8613");
		PasswordField password(&window, st::defaultInputField, "Password", "secret");
		password.resize(300, password.height());
		password.move(330, 330);
		PortInput port(&window, st::defaultInputField, "Port", "443");
		port.resize(140, port.height());
		port.move(10, 400);

		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QApplication::setActiveWindow(&window);
		// The error is raised once the window is exposed and active, and the wait gives its
		// animation time to run before the grab.
		error.showError();
		QTest::qWait(300);
		const auto shot = window.grab().toImage();
		save(shot, "inputs");

		QVERIFY2(inked(shot, scaled(country.geometry(), shot)) > 50, "country name");
		QVERIFY2(inked(shot, scaled(phone.geometry(), shot)) > 50, "phone digits and mask");
		QVERIFY2(coloured(shot, scaled(box.geometry(), shot)) > 10, "emoji in the box field");
		QVERIFY2(inked(shot, scaled(number.geometry(), shot)) > 50, "phone number and hint");
	}

private:
	Host _host;
};

QTEST_MAIN(InputShotsTest)
#include "tst_inputshots.moc"
