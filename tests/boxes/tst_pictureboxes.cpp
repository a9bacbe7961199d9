// The boxes around pictures and files: the send previews, the photo crop with its drags and the
// size of what it hands back, and the group info box that leads to the crop.
#include "boxtestsupport.h"

#include "boxes/addcontactbox.h"
#include "boxes/contactsbox.h"
#include "boxes/organizationbox.h"
#include "boxes/photocropbox.h"
#include "boxes/photosendbox.h"
#include "core/session_identity.h"
#include "gui/filedialog.h"
#include "gui/inputs/inputfield.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"

#include <QSignalSpy>

namespace {

// A plain one-colour picture is enough, since the tests look at sizes and rectangles and not at
// pixels.
QImage picture(int w, int h, QColor color = QColor(40, 120, 200)) {
	QImage result(w, h, QImage::Format_RGB32);
	result.fill(color);
	return result;
}

// Records what the crop box would send to the server. The list of peers tells both whether an
// upload was asked for and for whom.
class Host : public BoxHost {
public:
	void uploadProfilePhoto(const QImage &image, const QString &peer) override {
		uploads << peer;
		uploaded = image;
	}
	QStringList uploads;
	QImage uploaded;
};

// The member chooser that took the group info box's place in the window, as "group <name>" or
// "conference <kind> <subject>"; empty while the info box is still there.
QString chooserShown(const BoxTest::Window &window) {
	// With no layer open there is no box either. Both casts then give null and the result is
	// empty, so a failed comparison prints a text instead of crashing.
	const auto box = window.open() ? window.open()->currentBox() : nullptr;
	if (const auto group = qobject_cast<CreateGroupPeerSelectBox*>(box)) {
		return "group " + group->groupName();
	} else if (const auto meeting = qobject_cast<ContactsBox*>(box)) {
		return QStringLiteral("conference %1 ").arg(meeting->inner()->mode()) + meeting->subject();
	}
	return QString();
}

// Press, move and release in one go. The move must name the left button as held, because the crop
// box takes a move without it as the end of the drag.
void drag(QWidget *widget, QPoint from, QPoint to) {
	QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
	QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &move);
	QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

void type(InputField *field, const QString &text) {
	// The field is emptied directly, then filled by key events to the inner editor, so whatever
	// the boxes do on typing happens as it would for a user.
	field->setText(QString());
	QTest::keyClicks(field->editor(), text);
}

} // namespace

class PictureBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		setBoxHost(&_host);
		// The own id decides the caption for the own photo and forms the start of the ids given to
		// new groups.
		Xmpp::setSelf(QStringLiteral("u1001"));
	}
	void cleanupTestCase() {
		setBoxHost(nullptr);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		// Runs before every test and every data row, so each sees only its own uploads. The last
		// picture is not cleared.
		_host.uploads.clear();
	}

	void sizeTexts_data() {
		QTest::addColumn<qint64>("bytes");
		QTest::addColumn<QString>("text");
		QTest::newRow("bytes") << qint64(1023) << "1023 B";
		QTest::newRow("a kilobyte") << qint64(1024) << "1.0 KB";
		// 1535 / 1024 is 1.499, which rounding would turn into 1.5. The text keeps the first
		// decimal and drops the rest.
		QTest::newRow("cut, not rounded") << qint64(1535) << "1.4 KB";
		QTest::newRow("a megabyte") << qint64(1048576) << "1.0 MB";
		QTest::newRow("nothing") << qint64(0) << "0 B";
	}
	void sizeTexts() {
		QFETCH(qint64, bytes);
		QFETCH(QString, text);
		QCOMPARE(sizeToText(bytes), text);
	}

	void photoPreviewFits_data() {
		QTest::addColumn<QSize>("size");
		QTest::addColumn<QSize>("shown");
		// The width left between the side paddings. Taking it from the styles keeps the expected
		// sizes right when the style values change.
		const auto room = int(st::boxWideWidth) - st::boxPhotoPadding.left() - st::boxPhotoPadding.right();
		// A picture may be one and a half times as tall as the room is wide, unless the general
		// height limit is lower.
		const auto tallest = std::min(int(std::lround(room * 1.5)), int(st::confirmMaxHeight));
		QTest::newRow("small, own size") << QSize(100, 50) << QSize(100, 50);
		// Twice the room in width is halved, and the height of one room is halved with it.
		QTest::newRow("wide, scaled down") << QSize(room * 2, room) << QSize(room, room / 2);
		// The height limit sets the scale here and the width follows: with a limit of 500 the
		// picture would be 100 * 500 / 2000 = 25 wide. Below 20 the minimum takes over.
		QTest::newRow("tall, height limited") << QSize(100, 2000)
			<< QSize(std::max(int(std::lround(100. * tallest / 2000)), 20), tallest);
		// The height already fits and stays at 30, while the width is raised from 8 to 20 at the
		// cost of the proportions.
		QTest::newRow("narrow keeps 20 px") << QSize(8, 30) << QSize(20, 30);
	}
	void photoPreviewFits() {
		QFETCH(QSize, size);
		QFETCH(QSize, shown);
		PhotoSendPreviewBox box(picture(size.width(), size.height()), nullptr, nullptr);
		QCOMPARE(box.previewRect().size(), shown);
		// The picture is centred across the whole box, which the side paddings alone would not
		// ensure for a small one.
		QCOMPARE(box.previewRect().x(), (box.width() - shown.width()) / 2);
		// The height is built up from top to bottom: picture with its paddings, then the button
		// with its own. The test fails if any part is counted twice or left out.
		QCOMPARE(box.maxHeight(), st::boxPhotoPadding.top() + shown.height() + st::boxPhotoPadding.bottom()
			+ st::boxButtonPadding.top() + box.sendButton()->height() + st::boxButtonPadding.bottom());
	}

	void previewWaysOut() {
		for (const auto way : { "send", "enter", "cancel", "escape" }) {
			BoxTest::Window window;
			QStringList ran;
			QImage sent;
			// The callbacks note their names in order, so a way out that ran both, or one of them
			// twice, would show in the list.
			auto box = new PhotoSendPreviewBox(picture(50, 40),
				[&](QImage image) { ran << "confirm"; sent = image; }, [&] { ran << "cancel"; });
			window.layer->showBox(box, true);
			const QString action = way;
			if (action == "send") {
				QTest::mouseClick(box->sendButton(), Qt::LeftButton);
			} else if (action == "enter") {
				QTest::keyClick(box, Qt::Key_Enter);
			} else if (action == "cancel") {
				QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
			} else {
				QTest::keyClick(box, Qt::Key_Escape);
			}
			// Escape closes the box without running either callback. Only the Cancel button
			// reports a cancel.
			const auto expected = (action == "send" || action == "enter") ? QStringList{ "confirm" }
				: (action == "cancel") ? QStringList{ "cancel" } : QStringList();
			QCOMPARE(ran, expected);
			if (!ran.isEmpty() && ran.front() == "confirm") {
				// The callback receives the picture in its own size, not the scaled one of the
				// preview.
				QCOMPARE(sent.size(), QSize(50, 40));
			}
			QVERIFY(window.open()->hiding());
		}
		// Without callbacks the buttons only close.
		BoxTest::Window window;
		auto box = new FileSendPreviewBox(QStringLiteral("/nowhere/file.txt"), nullptr, nullptr);
		window.layer->showBox(box, true);
		QTest::keyClick(box, Qt::Key_Return);
		QVERIFY(window.open()->hiding());
	}

	void filePreviewNameAndSize() {
		TestSupport::TempDir dir;
		const auto path = dir.filePath("report.pdf");
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(2000, 'x')) == 2000);
		// Closing writes the buffered bytes out. Before that the size on disk could still read as
		// zero.
		file.close();
		FileSendPreviewBox real(path, nullptr, nullptr);
		QCOMPARE(real.name(), QStringLiteral("report.pdf"));
		QCOMPARE(real.sizeText(), sizeToText(2000));
		// A missing file and a folder both show the text for zero bytes and do not keep the box
		// from being built.
		FileSendPreviewBox missing(dir.filePath("gone.bin"), nullptr, nullptr);
		QCOMPARE(missing.sizeText(), sizeToText(0));
		FileSendPreviewBox folder(dir.path(), nullptr, nullptr);
		QCOMPARE(folder.sizeText(), sizeToText(0));
		// A short name shrinks the bubble, which stays centred; a long one fills the room.
		FileSendPreviewBox longName(dir.filePath(QString(200, 'n') + ".txt"), nullptr, nullptr);
		// The boxes are equally wide, so the room worked out from one holds for the other.
		const auto room = real.width() - st::boxPhotoPadding.left() - st::boxPhotoPadding.right();
		QVERIFY(real.bubbleRect().width() < room);
		QCOMPARE(real.bubbleRect().x(), (real.width() - real.bubbleRect().width()) / 2);
		QCOMPARE(longName.bubbleRect().width(), room);
	}

	void cropStartsCentred() {
		PhotoCropBox box(picture(100, 60), QString(), false);
		const auto thumb = box.pictureRect();
		const auto room = int(st::boxWideWidth) - st::boxPhotoPadding.left() - st::boxPhotoPadding.right();
		// A small picture is enlarged to fit.
		QCOMPARE(thumb.width(), room);
		// The selection starts as a square 20 short of the shorter side, which leaves 10 free on
		// both sides there and more along the longer one.
		const auto side = std::min(thumb.width(), thumb.height()) - 20;
		QCOMPARE(box.cropRect(), QRect((thumb.width() - side) / 2, (thumb.height() - side) / 2, side, side));
		// The signal comes during onSend(), so the spy has to be in place before the call.
		QSignalSpy ready(&box, &PhotoCropBox::ready);
		box.onSend();
		QCOMPARE(ready.count(), 1);
		// Cut from the enlarged picture, then brought up to the smallest result.
		QCOMPARE(ready.at(0).at(0).value<QImage>().size(), QSize(320, 320));
	}

	void cropResultSizes_data() {
		QTest::addColumn<QSize>("source");
		QTest::addColumn<int>("side");
		// Shown 308 wide and 231 tall, the picture gets a selection of 211. That is about 2740
		// pixels of the source, far above the largest result of 1280.
		QTest::newRow("large picture") << QSize(4000, 3000) << 1280;
		// Shown 308 wide, the square picture gets a selection of 288, so the expected side is 700
		// * 288 / 308 = 654. That lies between 320 and 1280, so neither limit changes it.
		QTest::newRow("middle picture") << QSize(700, 700) << 700 * (308 - 20) / 308;
	}
	void cropResultSizes() {
		QFETCH(QSize, source);
		QFETCH(int, side);
		PhotoCropBox box(picture(source.width(), source.height()), QString(), false);
		QSignalSpy ready(&box, &PhotoCropBox::ready);
		QTest::keyClick(&box, Qt::Key_Return);
		QCOMPARE(ready.count(), 1);
		const auto result = ready.at(0).at(0).value<QImage>();
		QCOMPARE(result.width(), result.height());
		// Two pixels are allowed for, as the way from the shown selection back to the source
		// passes through whole numbers.
		QVERIFY2(std::abs(result.width() - side) <= 2, qPrintable(QString::number(result.width())));
	}

	void cropDragsStayInside() {
		PhotoCropBox box(picture(600, 400), QString(), false);
		// No window lays this box out, so it gets its full height by hand before the mouse events.
		box.resize(box.width(), box.maxHeight());
		// The selection is measured from the picture's corner and the mouse from the box's corner.
		// Adding the origin turns one into the other.
		const auto origin = box.pictureRect().topLeft();
		const auto crop = box.cropRect();
		// The top-left corner dragged far outside stops at the picture's edge.
		drag(&box, origin + crop.topLeft(), origin + QPoint(-500, -500));
		// The selection stays square, so it stops at the nearer edge. Here the picture is shown
		// about 308 by 205 with margins of 61 and 10: after 10 pixels the top is reached while the
		// left still has 51 to go.
		QCOMPARE(box.cropRect().topLeft().x() == 0 || box.cropRect().topLeft().y() == 0, true);
		QVERIFY(box.pictureRect().translated(-origin).contains(box.cropRect()));
		// The bottom-right corner dragged onto the top-left keeps the smallest side.
		const auto now = box.cropRect();
		// QRect::bottomRight() is the last pixel inside, so one more in each direction gives the
		// true corner. The target lies beyond the opposite corner, which must not turn the
		// selection inside out.
		drag(&box, origin + now.bottomRight() + QPoint(1, 1), origin + now.topLeft() - QPoint(50, 50));
		QCOMPARE(box.cropRect().width(), int(st::cropMinSize));
		// Moving stops at the edges.
		const auto small = box.cropRect();
		drag(&box, origin + small.center(), origin + small.center() + QPoint(5000, 5000));
		// The right and bottom of a QRect are inclusive, hence the width and height less one.
		QCOMPARE(box.cropRect().right(), box.pictureRect().width() - 1);
		QCOMPARE(box.cropRect().bottom(), box.pictureRect().height() - 1);
	}

	void cropHitTestPrefersCorners() {
		PhotoCropBox box(picture(400, 400), QString(), false);
		const auto origin = box.pictureRect().topLeft();
		const auto crop = box.cropRect();
		// Inside both the corner handle and the selection: the corner wins.
		QCOMPARE(box.hitTest(origin + crop.topLeft() + QPoint(2, 2)), int(PhotoCropBox::DragTopLeft));
		// The middle is far from the handles, so a press there moves the whole selection.
		QCOMPARE(box.hitTest(origin + crop.center()), int(PhotoCropBox::DragMove));
		// The box's own corner lies in the padding outside the picture.
		QCOMPARE(box.hitTest(QPoint(0, 0)), int(PhotoCropBox::DragNone));
	}

	void cropEndsADragWithoutARelease() {
		PhotoCropBox box(picture(400, 400), QString(), false);
		const auto origin = box.pictureRect().topLeft();
		const auto center = origin + box.cropRect().center();
		QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, center);
		// The button was let go outside: the next move ends the drag and moves nothing.
		const auto before = box.cropRect();
		// Both button arguments are empty: nothing is held any more, although no release was ever
		// delivered.
		QMouseEvent move(QEvent::MouseMove, center + QPoint(30, 30), box.mapToGlobal(center + QPoint(30, 30)),
			Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(&box, &move);
		QCOMPARE(box.cropRect(), before);
	}

	void veryWidePictureStillCrops() {
		// Shown 308 wide, this picture is only one or two pixels tall, so taking 20 off the
		// shorter side would give a negative selection. It has to stay at one pixel or more, and
		// within the picture.
		PhotoCropBox box(picture(3000, 15), QString(), false);
		const auto crop = box.cropRect();
		QVERIFY(crop.width() >= 1);
		QVERIFY(box.pictureRect().translated(-box.pictureRect().topLeft()).contains(crop));
		QSignalSpy ready(&box, &PhotoCropBox::ready);
		box.onSend();
		QCOMPARE(ready.count(), 1);
		QVERIFY(!ready.at(0).at(0).value<QImage>().isNull());
	}

	void cropCaptionAndUpload_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("upload");
		QTest::addColumn<QString>("caption");
		QTest::addColumn<bool>("uploaded");
		// The peer picks the caption and the flag permits the upload. The peer here is the id set
		// in initTestCase().
		QTest::newRow("own photo") << "u1001" << true << QString(lang(lng_settings_crop_profile)) << true;
		// This id has the form the group info box gives to a group still being made, which earns
		// the group caption.
		QTest::newRow("new group") << "u1001_1700000000000" << false << QString(lang(lng_create_group_crop)) << false;
		QTest::newRow("no peer never uploads") << "" << true << "" << false;
		QTest::newRow("other peer") << "g77" << true << "" << true;
	}
	void cropCaptionAndUpload() {
		QFETCH(QString, peer);
		QFETCH(bool, upload);
		QFETCH(QString, caption);
		QFETCH(bool, uploaded);
		PhotoCropBox box(picture(400, 400), peer, upload);
		QCOMPARE(box.caption(), caption);
		box.onSend();
		// One call of onSend() uploads at most once, and for the very peer the box was given.
		QCOMPARE(_host.uploads, uploaded ? QStringList{ peer } : QStringList());
	}

	void groupNameRules() {
		BoxTest::Window window;
		auto box = new GroupInfoBox(GroupInfoBox::NewGroupKind, false);
		window.layer->showBox(box, true);
		// The id of a group to be is the own id, an underscore and more, the form that the crop
		// box recognises for its caption.
		QVERIFY(box->creationId().startsWith("u1001_"));
		QVERIFY(box->descriptionField()->isHidden());
		// Sixteen letters are one too many. The Backspace below brings the name to fifteen, the
		// longest allowed, and clears the error at the same time.
		type(box->nameField(), QString(16, 'a'));
		QTest::mouseClick(box->nextButton(), Qt::LeftButton);
		QCOMPARE(box->errorText(), lang(lng_create_group_title_toolong));
		QCOMPARE(window.open()->currentBox(), box);
		QTest::keyClick(box->nameField()->editor(), Qt::Key_Backspace);
		QVERIFY(box->errorText().isEmpty());
		// Only blanks count as empty: nothing goes on.
		const auto name = box->nameField()->lastText();
		type(box->nameField(), QStringLiteral("   "));
		QTest::keyClick(box->nameField()->editor(), Qt::Key_Return);
		QCOMPARE(window.open()->currentBox(), box);
		type(box->nameField(), name);
		QTest::mouseClick(box->nextButton(), Qt::LeftButton);
		// The accepted name reaches the member chooser unchanged, which now has the info box's
		// place.
		QCOMPARE(chooserShown(window), "group " + QString(15, 'a'));
	}

	void conferenceKindsAndTheBackButton() {
		GroupInfoBox channel(GroupInfoBox::NewChannelKind, true);
		GroupInfoBox group(GroupInfoBox::NewGroupKind, false);
		QVERIFY(channel.creationId().isEmpty());
		// The description field is hidden for a plain group, and the channel form is the taller of
		// the two.
		QVERIFY(channel.maxHeight() > group.maxHeight());
		// Compared in lower case, because the button may show its text in another case than the
		// language string.
		QCOMPARE(channel.cancelButton()->shownText().toLower(), lang(lng_create_group_back).toLower());
		QCOMPARE(channel.nextButton()->shownText().toLower(), lang(lng_create_group_create).toLower());
		BoxTest::Window window;
		const auto voice = new GroupInfoBox(GroupInfoBox::VoiceConferenceKind, false);
		window.layer->showBox(voice, true);
		// A voice conference gets a creation id as a group does, while the channel above has none.
		QVERIFY(!voice->creationId().isEmpty());
		// The text is set directly and the step called by name, since only the handover to the
		// chooser matters here.
		voice->nameField()->setText(QStringLiteral("Standup"));
		voice->onNext();
		QCOMPARE(chooserShown(window), QStringLiteral("conference 3 Standup"));
	}

	void groupPhotoGoesThroughTheCrop() {
		TestSupport::TempDir dir;
		QStringList answer;
		BoxTest::DialogAnswers dialogs([&] { return answer; });
		const auto tooTall = dir.filePath("tall.png");
		const auto fine = dir.filePath("fine.png");
		// One row of pixels decides: 1001 is refused and 1000 accepted at a width of 100.
		QVERIFY(picture(100, 1001).save(tooTall));
		QVERIFY(picture(100, 1000).save(fine));

		BoxTest::Window window;
		auto box = new GroupInfoBox(GroupInfoBox::NewGroupKind, false);
		window.layer->showBox(box, true);
		answer = QStringList{ tooTall };
		box->onPhoto();
		// The refused picture opens neither the crop nor a message, and the info box simply stays.
		QCOMPARE(window.open()->currentBox(), box);
		answer = QStringList{ fine };
		box->onPhoto();
		const auto crop = qobject_cast<PhotoCropBox *>(window.open()->currentBox());
		QVERIFY(crop);
		QCOMPARE(crop->caption(), lang(lng_create_group_crop));
		QTest::mouseClick(crop->saveButton(), Qt::LeftButton);
		// The crop closes and the group box comes back with the photo.
		QCOMPARE(window.open()->currentBox(), box);
		// The source is only 100 wide, so the cut is brought up to the smallest result of 320.
		QCOMPARE(box->photo().size(), QSize(320, 320));
		// The photo waits in the info box and is not uploaded from the crop.
		QVERIFY(_host.uploads.isEmpty());
	}

private:
	Host _host;
};

QTEST_MAIN(PictureBoxesTest)
#include "tst_pictureboxes.moc"
