// Pictures of every box on a real X server, each shown in the box layer over a window, at the
// interface scale named by PEXI_BOX_SCALE (100 or 125). Written to the build folder as sheets of
// several boxes (boxes_<scale>_<n>.png) for a person to look at.
#include "boxtestsupport.h"

#include "boxes/aboutbox.h"
#include "boxes/addcontactbox.h"
#include "boxes/backgroundbox.h"
#include "boxes/confirmbox.h"
#include "boxes/downloadpathbox.h"
#include "boxes/emojibox.h"
#include "boxes/labelchosenbox.h"
#include "boxes/languagebox.h"
#include "boxes/photocropbox.h"
#include "boxes/photosendbox.h"
#include "boxes/qrcodebox.h"
#include "boxes/usernamebox.h"
#include "boxes/waitingbox.h"
#include "calls/callbox.h"
#include "core/session_identity.h"
#include "gui/emoji/emoji_config.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "records/xmppserver.h"

#include <QDir>
#include <QPainter>

namespace {

// A picture made in code, so the test needs no image files. The white ellipse in the middle shows
// whether a box crops, shifts or stretches it: at 640 by 480 it is 256 wide and 192 high.
QImage gradient(int w, int h) {
	QImage result(w, h, QImage::Format_RGB32);
	QPainter p(&result);
	QLinearGradient g(0, 0, w, h);
	g.setColorAt(0, QColor(250, 190, 90));
	g.setColorAt(1, QColor(60, 120, 190));
	p.fillRect(result.rect(), g);
	p.setBrush(Qt::white);
	p.drawEllipse(QPoint(w / 2, h / 2), w / 5, h / 5);
	return result;
}

// Lays the pictures out in rows on one sheet.
class Sheet {
public:
	void add(const QString &name, const QImage &shot) {
		_shots.push_back({ name, shot });
	}
	// Writes four pictures to a sheet, side by side in one row, and numbers the sheets from 1. The
	// 22 boxes below give six files, the last with two pictures. Stops with false at the first
	// file that cannot be written.
	bool save(const QString &prefix) const {
		const auto perSheet = 4;
		for (auto start = 0; start < _shots.size(); start += perSheet) {
			auto width = 0;
			auto height = 0;
			for (auto i = start; i < std::min(start + perSheet, int(_shots.size())); ++i) {
				// Each picture needs its width plus a gap of 10, and 30 above it for the name. Two
				// pictures 400 and 300 wide make 410 + 310 = 720, plus 10 for the left edge; they
				// are drawn at x = 10 and x = 420.
				width += _shots[i].second.width() + 10;
				height = std::max(height, _shots[i].second.height() + 30);
			}
			QImage sheet(width + 10, height + 10, QImage::Format_RGB32);
			sheet.fill(QColor(90, 90, 90));
			QPainter p(&sheet);
			p.setPen(Qt::white);
			auto x = 10;
			for (auto i = start; i < std::min(start + perSheet, int(_shots.size())); ++i) {
				p.drawText(x, 20, _shots[i].first);
				p.drawImage(x, 30, _shots[i].second);
				x += _shots[i].second.width() + 10;
			}
			// The painter must let go of the image before it is saved, so that everything drawn is
			// in it.
			p.end();
			if (!sheet.save(QDir::current().filePath(QStringLiteral("%1_%2.png").arg(prefix).arg(start / perSheet + 1)))) {
				return false;
			}
		}
		return true;
	}

private:
	QVector<QPair<QString, QImage>> _shots;
};

} // namespace

class BoxShotsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		// Gives 0 when the variable is unset or not a number, so anything but 125 falls back to
		// 100, also in the names of the files.
		_scale = qEnvironmentVariableIntValue("PEXI_BOX_SCALE");
		if (_scale == 125) {
			cSetRealScale(dbisOneAndQuarter);
			// The styles were already set up at the default scale, so they are built again after
			// the new scale is set.
			style::initStyles();
		} else {
			_scale = 100;
		}
		cSetSecurityMode(false);
		cSetLang(0);
		Xmpp::setSelf(QStringLiteral("u1001"));
		Xmpp::server()->providerName = QStringLiteral("Example Provider");
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void shots() {
		QStringList labels{ QStringLiteral("tea"), QStringLiteral("golf"), QStringLiteral("long walks by the river") };
		const QVariantList callees{ QVariantMap{ { "name", "u1002" }, { "nick", "Bob" } },
			QVariantMap{ { "name", "u1001" }, { "nick", "Alice" } }, QVariantMap{ { "name", "u1003" }, { "nick", "Carol" } } };
		TestSupport::TempDir dir;
		const auto file = dir.filePath("quarterly report.pdf");
		QFile written(file);
		QVERIFY(written.open(QIODevice::WriteOnly) && written.write(QByteArray(345678, 'x')) > 0);
		// Closed before the preview box opens it, so that all 345678 bytes are on the disk and the
		// size shown is right.
		written.close();
		// Starts from an empty list and fills it by hand, so the box has thumbnails without a
		// server. Their widths are 108, 128, 148 and 168 at one height, to show how different
		// shapes fit the grid.
		serverBackgrounds() = parseWallPaperList("{\"desktop\":[]}");
		for (auto i = 0; i != 4; ++i) {
			WallPaper paper;
			paper.id = 30 + i;
			paper.thumb = gradient(108 + 20 * i, 193);
			serverBackgrounds().push_back(paper);
		}
		cSetChatBackgroundId(kBuiltInWallPaperId);

		// Functions that make the boxes, not the boxes themselves: each one is built only when its
		// own window is on the screen, and the layer of that window then takes it over. The labels
		// box edits the list by reference, so labels must live through the loop.
		const QList<QPair<QString, std::function<LayeredWidget *()>>> boxes{
			{ "confirm", [] { return new ConfirmBox(QStringLiteral("Delete the chat with Bob? The history cannot be restored.")); } },
			{ "inform with link", [] { return new InformBox(QStringLiteral("The server says: read https://help.example.org/start first.")); } },
			{ "open link", [] { return new ConfirmLinkBox(QStringLiteral("tel:+100200300")); } },
			{ "locked tip", [] { return new TipsMessageBox(QStringLiteral("Upgrading the local database, please wait..."), true); } },
			{ "update offer", [] { return new UpgradeBox(nullptr, QStringLiteral("Faster start.\nFixes in the chat list.")); } },
			{ "forced upgrade", [] { return new ForceUpgradeBox(QStringLiteral("This version is no longer allowed.")); } },
			{ "call", [callees] { return new VoipInCallBox(true, "room-1", "Weekly planning", "u1002", callees, false, true, QString()); } },
			{ "about", [] { return new AboutBox(); } },
			{ "group info", [] { return new GroupInfoBox(GroupInfoBox::NewChannelKind, false); } },
			{ "backgrounds", [] { return new BackgroundBox(); } },
			{ "download path", [] { return new DownloadPathBox(); } },
			{ "emoji", [] { return new EmojiBox(); } },
			{ "languages", [] { return new LanguageBox(); } },
			{ "photo crop", [] { return new PhotoCropBox(gradient(640, 480), QStringLiteral("u1001"), false); } },
			{ "send photo", [] { return new PhotoSendPreviewBox(gradient(500, 300), nullptr, nullptr); } },
			{ "send file", [file] { return new FileSendPreviewBox(file, nullptr, nullptr); } },
			{ "alias", [] { return new SetUserAliasBox(QStringLiteral("u1002"), QStringLiteral("Bob")); } },
			{ "nickname (error)", [] {
				// Shown with its error already set, so the sheet also has a picture of a box that
				// reports a refusal.
				auto box = new ChangeSelfNicknameBox(QStringLiteral("u1001"), QStringLiteral("Alice"));
				box->showError(lang(lng_set_nickname_too_long));
				return box;
			} },
			{ "labels", [&labels] { return new LabelChosenBox(&labels); } },
			{ "QR code", [] { return new QRCodeBox(nullptr, QStringLiteral("https://example.org/u/u1001"), false); } },
			{ "waiting", [] { return new WaitingBox(); } },
			{ "picture", [] { return new ShowQPixmapBox(QPixmap::fromImage(gradient(160, 160))); } },
		};
		Sheet sheet;
		for (const auto &[name, make] : boxes) {
			BoxTest::Window window(QSize(900, 760));
			QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
			const auto box = make();
			window.layer->showBox(box);
			BoxTest::finishFade(window);
			QTest::qWait(name == "waiting" ? 300 : 60);
			const auto margin = 12;
			// Takes 12 pixels of the dimmed window around the box, cut to the window so that a box
			// reaching near its edge does not ask for pixels outside it.
			const auto area = box->geometry().marginsAdded(QMargins(margin, margin, margin, margin))
				.intersected(window.widget.rect());
			const auto shot = window.widget.grab(area).toImage();
			QVERIFY2(!shot.isNull(), qPrintable(name));
			// Something besides the dimmed window is drawn inside the box.
			QVERIFY2(shot.pixel(shot.width() / 2, margin + 3) != shot.pixel(2, 2), qPrintable(name));
			sheet.add(name, shot);
		}
		QVERIFY(sheet.save(QStringLiteral("boxes_%1").arg(_scale)));
		// The list is shared by the whole program, so the made-up backgrounds are taken out again.
		serverBackgrounds().clear();
	}

private:
	int _scale = 100;
};

QTEST_MAIN(BoxShotsTest)
#include "tst_boxshots.moc"
