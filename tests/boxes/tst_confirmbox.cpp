// The confirmation and message boxes: what each way out emits and in which order, callbacks that run
// once, the text limit, locked tips, links in box texts and the link confirmation box.
#include "boxtestsupport.h"

#include "boxes/confirmbox.h"
#include "gui/guihost.h"
#include "gui/text/text_links.h"
#include "lang/lang.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Everything a box reports, in order.
struct Journal {
	// The connections made in watch() capture this, so a Journal has to stay in place while the
	// watched box can still emit.
	QStringList events;

	// Signals declared by two classes go into one list, which makes their relative order
	// comparable. Qt runs receivers in the order they were connected, so anything the box
	// connected for itself earlier runs before an entry is added here.
	void watch(ConfirmBox *box) {
		QObject::connect(box, &ConfirmBox::confirmed, [this] { events << "confirmed"; });
		QObject::connect(box, &ConfirmBox::cancelled, [this] { events << "cancelled"; });
		QObject::connect(box, &ConfirmBox::cancelPressed, [this] { events << "cancelPressed"; });
		QObject::connect(box, &LayeredWidget::closed, [this] { events << "closed"; });
	}
};

// Records the addresses that boxes pass to the host and does nothing else with them, so a test can
// tell a link that was opened directly from one that needs a question first.
class Links : public GuiHost {
public:
	void confirmLink(const QString &url) override {
		confirmed << url;
	}
	bool openInWebView(const QString &url) override {
		opened << url;
		return true;
	}
	QStringList confirmed;
	QStringList opened;
};

} // namespace

// Checks boxes by the signals they emit, the hiding state of the layer and the addresses recorded
// in _links. The files, the widget layer and the host are set up once for the whole run, while
// tests that show a box make a window of their own.
class ConfirmBoxTest : public QObject {
	Q_OBJECT

	QTemporaryDir _files;

	// Fails on a short write as well as on a failed open. The file is closed before its
	// permissions change, so the content is flushed by then. The owner's execute bit is added to
	// the permissions the file already has; with executable false they are left alone and the
	// result is true.
	bool writeFile(const QString &name, const QByteArray &body, bool executable) {
		QFile file(_files.filePath(name));
		if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
			return false;
		}
		file.close();
		return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
	}

private slots:
	// QtTest calls this before the _data functions, which build file links from the paths written
	// here.
	void initTestCase() {
		QVERIFY(_files.isValid());
		QVERIFY(writeFile("notes.txt", "plain notes\n", false));
		QVERIFY(writeFile("run.sh", "#!/bin/sh\necho ran\n", true));
		// Written without the execute bit, so when the link test expects this file to be refused,
		// the bit can't be the reason.
		QVERIFY(writeFile("setup.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", false));
		QVERIFY(GuiTest::startWidgetLayer());
		setGuiHost(&_links);
	}
	void cleanupTestCase() {
		// The host is reset first, so _links is no longer registered while the widget layer stops.
		setGuiHost(nullptr);
		GuiTest::stopWidgetLayer();
	}
	// QtTest calls this before each data row as well as each plain test, so the lists hold the
	// links of one row only.
	void init() {
		_links.confirmed.clear();
		_links.opened.clear();
	}

	void waysOut_data() {
		QTest::addColumn<int>("kind");
		QTest::addColumn<QString>("action");
		QTest::addColumn<QStringList>("events");
		QTest::addColumn<QStringList>("callbacks");
		QTest::addColumn<bool>("hiding");
		// The enum is local to this function, and waysOut() tests the same values as the bare
		// numbers 0, 1 and 2. Reordering the names here would build the wrong box there.
		enum { Plain, WithCallbacks, Inform };
		QTest::newRow("confirm, no callback: the box stays") << int(Plain) << "confirm"
			<< QStringList{ "confirmed" } << QStringList() << false;
		// In the rows where the box closes, "cancelled" comes just before "closed", even after a
		// confirmation. It therefore means that the box went away, not that the user refused; a
		// press of the cancel button shows as "cancelPressed".
		QTest::newRow("confirm with callback") << int(WithCallbacks) << "confirm"
			<< QStringList{ "confirmed", "cancelled", "closed" } << QStringList{ "yes" } << true;
		QTest::newRow("cancel button") << int(WithCallbacks) << "cancel"
			<< QStringList{ "cancelPressed", "cancelled", "closed" } << QStringList{ "no" } << true;
		// Escape closes the box without "cancelPressed", and the "no" callback stays unused.
		QTest::newRow("Escape") << int(WithCallbacks) << "escape"
			<< QStringList{ "cancelled", "closed" } << QStringList() << true;
		// Enter emits confirmed() yet leaves the "yes" callback unused and the box open, so the
		// callback hangs on the button and not on the signal.
		QTest::newRow("Enter runs no callback") << int(WithCallbacks) << "enter"
			<< QStringList{ "confirmed" } << QStringList() << false;
		// The information box closes from its own receiver of confirmed(), which runs before a
		// receiver connected later sees confirmed().
		QTest::newRow("inform button") << int(Inform) << "confirm"
			<< QStringList{ "cancelPressed", "cancelled", "closed", "confirmed" } << QStringList() << true;
		QTest::newRow("inform Enter") << int(Inform) << "enter"
			<< QStringList{ "cancelPressed", "cancelled", "closed", "confirmed" } << QStringList() << true;
		QTest::newRow("inform Escape") << int(Inform) << "escape"
			<< QStringList{ "cancelled", "closed" } << QStringList() << true;
	}
	void waysOut() {
		QFETCH(int, kind);
		QFETCH(QString, action);
		QFETCH(QStringList, events);
		QFETCH(QStringList, callbacks);
		QFETCH(bool, hiding);
		BoxTest::Window window;
		QStringList ran;
		ConfirmBox *box = nullptr;
		if (kind == 0) {
			box = new ConfirmBox(QStringLiteral("Delete?"));
		} else if (kind == 1) {
			box = new ConfirmBox(QStringLiteral("Delete?"), [&](const QString &) { ran << "yes"; },
				[&](const QString &) { ran << "no"; });
		} else {
			box = new InformBox(QStringLiteral("Done."));
		}
		// Connected before the box is shown, so that no signal is missed.
		Journal journal;
		journal.watch(box);
		window.layer->showBox(box);
		BoxTest::finishFade(window);
		// isVisible() needs a shown parent chain, so this can be checked only once the box is in
		// the layer. An information box (kind 2) has its cancel button hidden.
		QCOMPARE(box->cancelButton()->isVisible(), kind != 2);
		if (action == "confirm") {
			QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
		} else if (action == "cancel") {
			QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
		} else if (action == "escape") {
			QTest::keyClick(box, Qt::Key_Escape);
		} else {
			QTest::keyClick(box, Qt::Key_Return);
		}
		QCOMPARE(journal.events, events);
		QCOMPARE(ran, callbacks);
		QCOMPARE(window.open()->hiding(), hiding);
		if (action == "confirm" && kind == 1) {
			// Each callback runs once.
			box->onConfirmed();
			// The list still holds a single "yes" although onConfirmed() has now run for the
			// second time, on a box that is already hiding.
			QCOMPARE(ran, callbacks);
		}
	}

	void defaultTextsAndTheLineLimit() {
		ConfirmBox box(QStringLiteral("Short"));
		// Compared in lower case, so the test doesn't depend on the letter case in which a button
		// shows its text.
		QCOMPARE(box.confirmButton()->shownText().toLower(), lang(lng_box_ok).toLower());
		QCOMPARE(box.cancelButton()->shownText().toLower(), lang(lng_cancel).toLower());
		QStringList lines;
		for (auto i = 0; i != 40; ++i) {
			lines << QStringLiteral("line %1").arg(i);
		}
		ConfirmBox tall(lines.join('\n'));
		// The text area stops growing at 16 lines: the 40 lines made above give 16 line heights,
		// not 40.
		QCOMPARE(tall.textHeight(), 16 * int(st::boxTextStyle.lineHeight));
		// The full height is built from the limited text height, so the limit on lines also bounds
		// the box.
		QCOMPARE(tall.maxHeight(), st::boxPadding.top() + tall.textHeight() + st::boxPadding.bottom()
			+ st::boxButtonPadding.top() + tall.confirmButton()->height() + st::boxButtonPadding.bottom());
	}

	void outsideTextCarriesNoCommands() {
		// The address sits between two 0x10 characters. The check below looks for that character
		// alone, so it passes whether the text between them is dropped or kept as plain words.
		const auto command = QString(QChar(0x10)) + QStringLiteral("ahttps://evil.example") + QChar(0x10);
		InformBox box(QStringLiteral("Server says: ") + command + QStringLiteral("hello"));
		QVERIFY(!box.text().originalText().contains(QChar(0x10)));
	}

	// With true as its second argument the tip hides its button and can't be dismissed from the
	// keyboard. Both the signal count and the layer state are checked, as either could change
	// without the other.
	void lockedTipIgnoresEveryKey() {
		BoxTest::Window window;
		auto tip = new TipsMessageBox(QStringLiteral("Upgrading the database"), true);
		QSignalSpy closed(tip, &LayeredWidget::closed);
		window.layer->showBox(tip, false, true);
		BoxTest::finishFade(window);
		QVERIFY(tip->doneButton()->isHidden());
		for (const auto key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space }) {
			QTest::keyClick(tip, key);
		}
		QCOMPARE(closed.count(), 0);
		QVERIFY(!window.open()->hiding());
		// The layer can still take a locked tip away when code asks it to.
		window.layer->hideBox(false);
		QVERIFY(window.open()->hiding());
	}

	// The one button, Enter and Escape each close the tip once; only the button and Enter press it.
	void tipButtonAndKeys_data() {
		QTest::addColumn<QString>("how");
		QTest::addColumn<int>("pressed");
		QTest::newRow("button") << "button" << 1;
		// Qt reports the main Return key and the keypad Enter key as different codes, so both need
		// a row.
		QTest::newRow("Return") << "return" << 1;
		QTest::newRow("Enter") << "enter" << 1;
		QTest::newRow("Escape") << "escape" << 0;
	}
	void tipButtonAndKeys() {
		QFETCH(QString, how);
		QFETCH(int, pressed);
		BoxTest::Window window;
		auto tip = new TipsMessageBox(QStringLiteral("Saved"));
		QSignalSpy cancelled(tip, &TipsMessageBox::cancelled);
		QSignalSpy cancelPressed(tip, &TipsMessageBox::cancelPressed);
		QSignalSpy closed(tip, &LayeredWidget::closed);
		window.layer->showBox(tip, true);
		QVERIFY(tip->doneButton()->isVisible());
		if (how == "button") {
			QTest::mouseClick(tip->doneButton(), Qt::LeftButton);
		} else {
			// Any name other than "return" and "enter" falls through to Escape.
			QTest::keyClick(tip, how == "return" ? Qt::Key_Return : how == "enter" ? Qt::Key_Enter : Qt::Key_Escape);
		}
		QCOMPARE(cancelPressed.count(), pressed);
		QCOMPARE(cancelled.count(), 1);
		QCOMPARE(closed.count(), 1);
		QVERIFY(window.open()->hiding());
	}

	void linksInBoxTexts_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("opened");
		QTest::addColumn<QStringList>("confirmed");
		QTest::newRow("https opens") << "See https://help.example.org/a for more"
			<< QStringList{ "https://help.example.org/a" } << QStringList();
		QTest::newRow("ftp asks first") << "Get ftp://files.example.org/x now"
			<< QStringList() << QStringList{ "ftp://files.example.org/x" };
	}
	void linksInBoxTexts() {
		QFETCH(QString, text);
		QFETCH(QStringList, opened);
		QFETCH(QStringList, confirmed);
		BoxTest::Window window;
		auto box = new InformBox(text);
		window.layer->showBox(box, true);
		// This must equal the width the box lays its text out with, or the lines would break
		// elsewhere and the point found would miss the link. A negative x from linkPoint() means
		// that no link was found.
		const auto textWidth = int(st::boxWidth - st::boxPadding.left() - st::boxButtonPadding.right());
		const auto point = BoxTest::linkPoint(box, box->text(), textWidth);
		QVERIFY(point.x() >= 0);
		// The pointer is moved onto the link before the press, and the release comes at the same
		// point, so the three events form one click on it.
		QTest::mouseMove(box, point);
		QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, point);
		QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, point);
		// The layer closes before the link acts.
		QVERIFY(window.open()->hiding());
		// The link may act after the click has returned, so this keeps the event loop running
		// until the list matches.
		QTRY_COMPARE(_links.opened, opened);
		QCOMPARE(_links.confirmed, confirmed);
	}

	// The web column is what the host should be asked to open, and the desktop column what should
	// reach the URL recorder. Where both are empty the box still closes on confirmation, but
	// nothing is opened.
	void confirmLinkBoxOpensWhatWasConfirmed_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("web");
		QTest::addColumn<QString>("desktop");
		QTest::newRow("web page") << "https://example.org/x" << "https://example.org/x" << "";
		// A bare mail address gains the mailto: scheme on its way to the desktop.
		QTest::newRow("e-mail") << "someone@example.org" << "" << "mailto:someone@example.org";
		QTest::newRow("other scheme") << "tel:+100200" << "" << "tel:+100200";
		// Files named by a link get the check of received files.
		const auto document = QUrl::fromLocalFile(_files.filePath("notes.txt")).toString();
		QTest::newRow("local document") << document << "" << document;
		QTest::newRow("local program") << QUrl::fromLocalFile(_files.filePath("run.sh")).toString() << "" << "";
		QTest::newRow("local program by name") << QUrl::fromLocalFile(_files.filePath("setup.desktop")).toString() << "" << "";
		const auto folder = QUrl::fromLocalFile(_files.path()).toString();
		QTest::newRow("local folder") << folder << "" << folder;
		QTest::newRow("missing file") << QUrl::fromLocalFile(_files.filePath("gone.txt")).toString() << "" << "";
		QTest::newRow("remote share") << "smb://192.0.2.1/share/setup.exe" << "" << "";
		// The scheme is matched without regard to case, and a plain text file is refused too: on a
		// remote share the kind of file doesn't matter.
		QTest::newRow("remote share in capitals") << "SMB://192.0.2.1/share/notes.txt" << "" << "";
		QTest::newRow("remote files over ssh") << "sftp://192.0.2.1/home/x/run.sh" << "" << "";
	}
	void confirmLinkBoxOpensWhatWasConfirmed() {
		QFETCH(QString, url);
		QFETCH(QString, web);
		QFETCH(QString, desktop);
		// The list includes smb and sftp, which no row expects to be opened, so that a wrong
		// opening would appear in recorder.opened and fail the comparison.
		BoxTest::UrlRecorder recorder({ "mailto", "tel", "file", "smb", "sftp" });
		BoxTest::Window window;
		auto box = new ConfirmLinkBox(url);
		// The address has to stand unshortened at the end of the text, so the user sees exactly
		// what is being confirmed.
		QVERIFY(box->text().originalText().endsWith(url));
		window.layer->showBox(box, true);
		QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
		QVERIFY(window.open()->hiding());
		// An empty column means that nothing is opened. It has to become an empty list, since a
		// list made from the empty string would hold one entry.
		QTRY_COMPARE(_links.opened, web.isEmpty() ? QStringList() : QStringList{ web });
		QCOMPARE(recorder.opened, desktop.isEmpty() ? QStringList() : QStringList{ desktop });
		// Nothing is asked twice.
		QVERIFY(_links.confirmed.isEmpty());
	}

	void resendBoxReportsTheMessage() {
		BoxTest::Window window;
		auto box = new ResendComfirmBox(QStringLiteral("Send again?"));
		box->setPeerMsg(QStringLiteral("u1002"), QStringLiteral("m-7"));
		// This class has more than one signal named confirmed, so the overload with two strings is
		// picked by its argument types. It carries the values given to setPeerMsg(), in the same
		// order.
		QSignalSpy resend(box, QOverload<const QString &, const QString &>::of(&ResendComfirmBox::confirmed));
		window.layer->showBox(box, true);
		QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
		QCOMPARE(resend.count(), 1);
		QCOMPARE(resend.at(0).at(0).toString(), QStringLiteral("u1002"));
		QCOMPARE(resend.at(0).at(1).toString(), QStringLiteral("m-7"));
		QVERIFY(window.open()->hiding());
	}

	void pictureBoxNarrowsToThePicture() {
		QPixmap picture(120, 120);
		picture.fill(Qt::black);
		ShowQPixmapBox box(picture);
		// The top padding is used on all four sides: with a padding of p, the 120 by 120 picture
		// gives 2p + 120 both ways.
		QCOMPARE(box.width(), st::boxPadding.top() * 2 + 120);
		QCOMPARE(box.maxHeight(), st::boxPadding.top() * 2 + 120);
		QVERIFY(!box.hasCache());
	}

private:
	Links _links;
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(ConfirmBoxTest)
#include "tst_confirmbox.moc"
