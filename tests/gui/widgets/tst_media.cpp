// The animated picture player on generated GIF files, and the file dialogs with their remembered
// folder and save names (the dialogs themselves are replaced by a recorder).
#include "core/settings.h"
#include "gui/animated_gif.h"
#include "gui/filedialog.h"
#include "gui/guihost.h"
#include "guitestsupport.h"
#include "lang/lang.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "testsupport.h"

namespace {

// A GIF89a of frames (palette indexes 0..3, row by row), each with its delay in 1/100 s. The LZW
// stream restarts every two pixels so that codes stay three bits wide.
QByteArray makeGif(int width, int height, const QVector<QVector<uchar>> &frames, const QVector<int> &delays) {
	QByteArray gif("GIF89a");
	const auto word = [&](int value) {
		gif.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
	};
	word(width);
	word(height);
	gif.append(char(0xF1)).append(char(0)).append(char(0)); // 4-colour global table
	gif.append(QByteArray::fromHex("000000ff0000 00ff00 0000ff").replace(' ', QByteArray()));
	gif.append(QByteArray::fromHex("21ff0b4e45545343415045322e300301000000")); // loop forever
	for (auto f = 0; f < frames.size(); ++f) {
		gif.append(QByteArray::fromHex("21f904")).append(char(0));
		word(delays[f]);
		gif.append(char(0)).append(char(0));
		gif.append(char(0x2C));
		word(0);
		word(0);
		word(width);
		word(height);
		gif.append(char(0));
		gif.append(char(2)); // minimum code size
		QByteArray data;
		quint32 bits = 0;
		int count = 0;
		const auto put = [&](int code) {
			bits |= quint32(code) << count;
			count += 3;
			while (count >= 8) {
				data.append(char(bits & 0xFF));
				bits >>= 8;
				count -= 8;
			}
		};
		const auto &pixels = frames[f];
		for (auto i = 0; i < pixels.size(); ++i) {
			if (i % 2 == 0) {
				put(4);
			}
			put(pixels[i]);
		}
		put(5);
		if (count) {
			data.append(char(bits & 0xFF));
		}
		for (auto i = 0; i < data.size(); i += 255) {
			const auto chunk = data.mid(i, 255);
			gif.append(char(chunk.size())).append(chunk);
		}
		gif.append(char(0));
	}
	gif.append(char(0x3B));
	return gif;
}

QString writeGif(const TestSupport::TempDir &dir, const QString &name, int width, int height, int frames, int delay) {
	QVector<QVector<uchar>> pixels;
	QVector<int> delays;
	for (auto f = 0; f < frames; ++f) {
		pixels.push_back(QVector<uchar>(width * height, uchar(f % 4)));
		delays.push_back(delay);
	}
	const auto path = dir.filePath(name);
	QFile file(path);
	file.open(QIODevice::WriteOnly);
	file.write(makeGif(width, height, pixels, delays));
	return path;
}

// The history layer's side of a player: counts what the player asks of the item.
struct Handlers {
	int relayouts = 0;
	int repaints = 0;
	void listen(AnimatedGif &gif) {
		QObject::connect(&gif, &AnimatedGif::relayoutWanted, [this](HistoryItem *) { ++relayouts; });
		QObject::connect(&gif, &AnimatedGif::repaintWanted, [this](HistoryItem *) { ++repaints; });
	}
};

// The dialogs answer from a list; the test sees where each would have started.
class Dialogs final : public GuiHost {
public:
	QStringList starts;
	QStringList filters;
	QStringList answer;
	QString chosenFilter;
	QStringList runFileDialog(QWidget *, const QString &, const QString &startFile, const QString &filter, int) override {
		starts.push_back(startFile);
		filters.push_back(filter);
		return answer;
	}
	QString runSaveFileDialog(QWidget *, const QString &, const QString &startFile, const QString &filter,
			QString *selectedFilter) override {
		starts.push_back(startFile);
		filters.push_back(filter);
		*selectedFilter = chosenFilter;
		return answer.isEmpty() ? QString() : answer.front();
	}
};

HistoryItem *fakeItem(int n) {
	return reinterpret_cast<HistoryItem *>(quintptr(0x1000 * n));
}

} // namespace

class MediaTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		anim::createManager();
	}
	void cleanupTestCase() {
		anim::destroyManager();
	}

	void playsAndLoops() {
		TestSupport::TempDir dir;
		const auto path = writeGif(dir, "a.gif", 8, 6, 3, 5);
		Handlers handlers;
		AnimatedGif gif;
		handlers.listen(gif);
		gif.startPlayback(fakeItem(1), path);
		QVERIFY(!gif.isIdle());
		QCOMPARE(gif.framesCount(), 3);
		QCOMPARE(handlers.relayouts, 1);
		QCOMPARE(gif.currentFrame().size(), QSize(8, 6));
		QCOMPARE(gif.currentFrame(16, 12, true).size(), QSize(16, 12));
		gif.animStep(60.); // 50 ms frames
		QCOMPARE(gif.frameIndex(), 1);
		gif.animStep(160.); // past the end: wraps
		QCOMPARE(gif.frameIndex(), 0);
		QVERIFY(handlers.repaints >= 2);

		gif.stopPlayback(true); // the item is gone: never touched
		QCOMPARE(handlers.relayouts, 1);
		QVERIFY(gif.isIdle());
		QVERIFY(gif.currentFrame().isNull());
	}

	// A rounded frame has the corners of every message picture: the program rounds it.
	void roundedFramesAsMessagePictures() {
		struct Corners : GuiHost {
			QList<QSize> rounded;
			void roundPictureCorners(QImage &image) override {
				rounded.append(image.size());
				image.fill(Qt::red);
			}
		} corners;
		setGuiHost(&corners);
		TestSupport::TempDir dir;
		AnimatedGif gif;
		gif.startPlayback(nullptr, writeGif(dir, "a.gif", 8, 6, 3, 5));
		setGuiHost(nullptr);
		QVERIFY(!gif.isIdle());
		setGuiHost(&corners);
		const auto frame = gif.currentFrame(16, 12, true).toImage();
		setGuiHost(nullptr);
		QCOMPARE(corners.rounded, QList<QSize>{ QSize(16, 12) });
		QCOMPARE(frame.pixelColor(0, 0), QColor(Qt::red));
		// Not rounded: the frame as decoded.
		QVERIFY(gif.currentFrame(8, 6, false).toImage().pixelColor(0, 0) != QColor(Qt::red));
		QCOMPARE(corners.rounded.size(), 1);
	}

	void refusesBadFiles() {
		TestSupport::TempDir dir;
		AnimatedGif gif;
		gif.startPlayback(fakeItem(1), dir.filePath("missing.gif"));
		QVERIFY(gif.isIdle());
		QFile truncated(dir.filePath("cut.gif"));
		truncated.open(QIODevice::WriteOnly);
		truncated.write(makeGif(4, 4, { QVector<uchar>(16, 1), QVector<uchar>(16, 2) }, { 5, 5 }).left(40));
		truncated.close();
		gif.startPlayback(fakeItem(1), truncated.fileName());
		QVERIFY(gif.isIdle());
		QVERIFY(gif.currentFrame().isNull());
		const auto huge = writeGif(dir, "huge.gif", 9000, 1, 2, 5);
		gif.startPlayback(fakeItem(1), huge);
		QVERIFY(gif.isIdle());
	}

	void memoryStaysBoundedOverLoops() {
		TestSupport::TempDir dir;
		// 1800 x 1800 x 4 bytes: the budget holds 9 frames (the 9th crosses it).
		const auto path = writeGif(dir, "big.gif", 1800, 1800, 14, 2);
		AnimatedGif gif;
		gif.startPlayback(nullptr, path);
		QVERIFY(!gif.isIdle());
		const auto held = gif.heldFrames();
		QCOMPARE(held, 9);
		auto ms = 0.;
		for (auto step = 0; step < 60; ++step) {
			ms += 21.;
			gif.animStep(ms);
			QVERIFY2(gif.heldFrames() <= held, qPrintable(QString::number(gif.heldFrames())));
			QVERIFY(!gif.currentFrame(100, 100).isNull());
		}
	}

	void dialogsRememberFolders() {
		TestSupport::TempDir dir;
		QDir().mkpath(dir.filePath("one/two"));
		cSetDialogLastPath(dir.path());
		Dialogs dialogs;
		QStringList &starts = dialogs.starts;
		QStringList &answer = dialogs.answer;
		auto writes = 0;
		const auto written = QObject::connect(guiEvents(), &GuiEvents::fileDialogFolderChanged, [&] { ++writes; });
		setGuiHost(&dialogs);

		QString file;
		answer = QStringList();
		QVERIFY(!fileDialogGetSaveFile(file, "Save", QString(), QStringLiteral("../../etc/passwd")));
		QCOMPARE(starts.back(), dir.path() + "/passwd");
		QVERIFY(file.isEmpty());
		QVERIFY(!fileDialogGetSaveFile(file, "Save", QString(), QStringLiteral("/abs/name.png")));
		QCOMPARE(starts.back(), QStringLiteral("/abs/name.png"));

		answer = QStringList{ dir.filePath("x.txt"), dir.filePath("one/y.txt") };
		QStringList files;
		QByteArray remote("junk");
		QVERIFY(fileDialogGetOpenFiles(files, remote, "Open", QString()));
		QVERIFY(remote.isEmpty());
		QCOMPARE(cDialogLastPath(), dir.filePath("one"));
		QCOMPARE(writes, 1);
		answer = QStringList{ dir.filePath("one/z.txt") };
		QVERIFY(fileDialogGetOpenFile(file, remote, "Open", QString()));
		QCOMPARE(writes, 1); // the same folder again: nothing written

		answer = QStringList{ dir.filePath("one/two") };
		QString folder;
		QVERIFY(fileDialogGetFolder(folder, "Folder"));
		QCOMPARE(cDialogLastPath(), dir.filePath("one")); // a folder remembers its parent
		setGuiHost(nullptr);
		QObject::disconnect(written);
	}

	// The dialogs show their filters' labels in the user's language, with the patterns as written,
	// and give the caller back the filter as it wrote it. The first dialog opens in the download
	// folder, or in the home folder where there is none: never in the program's working folder.
	void dialogFiltersAndFirstFolder() {
		const GuiTest::ChineseTexts chinese(true);
		QVERIFY2(chinese.errorText().isEmpty(), qPrintable(chinese.errorText()));
		TestSupport::TempDir home;
		const auto oldHome = qgetenv("HOME");
		const auto oldConfig = qgetenv("XDG_CONFIG_HOME");
		qputenv("HOME", QFile::encodeName(home.path()));
		qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
		Dialogs dialogs;
		setGuiHost(&dialogs);

		cSetDialogLastPath(QString());
		QStringList files;
		QByteArray remote;
		QVERIFY(!fileDialogGetOpenFiles(files, remote, "Open",
			QStringLiteral("Image files (*.jpg *.png);;Photo files (*.jpg);;All files (*)")));
		QCOMPARE(dialogs.filters.back(), QStringLiteral("图片文件 (*.jpg *.png);;照片文件 (*.jpg);;所有文件 (*)"));
		QCOMPARE(cDialogLastPath(), home.path());
		QVERIFY(dialogs.starts.back().startsWith(home.path() + '/'));

		QVERIFY(QDir(home.path()).mkpath("Downloads"));
		cSetDialogLastPath(home.filePath("gone")); // a remembered folder removed since
		QString file;
		QString selected;
		dialogs.answer = QStringList{ home.filePath("Downloads/members.csv") };
		dialogs.chosenFilter = QStringLiteral("所有文件 (*)");
		QVERIFY(fileDialogGetSaveFile(file, "Save", QStringLiteral("Comma Separated Value (*.csv);;All files (*)"),
			QStringLiteral("members.csv"), nullptr, &selected));
		QCOMPARE(dialogs.starts.back(), home.filePath("Downloads/members.csv"));
		QCOMPARE(dialogs.filters.back(), QStringLiteral("CSV 表格 (*.csv);;所有文件 (*)"));
		QCOMPARE(selected, QStringLiteral("All files (*)"));
		QCOMPARE(fileDialogShownFilter(QStringLiteral("Text files (*.txt)")), QString::fromUtf8("文本文件 (*.txt)"));
		// A label nobody translated stays as it is.
		QCOMPARE(fileDialogShownFilter(QStringLiteral("Plain text (*.txt)")), QStringLiteral("Plain text (*.txt)"));

		setGuiHost(nullptr);
		qputenv("HOME", oldHome);
		qputenv("XDG_CONFIG_HOME", oldConfig);
	}

	void saveNames() {
		TestSupport::TempDir dir;
		const auto first = fileDialogDefaultName("photo", ".jpg", dir.path());
		QVERIFY(QRegularExpression("/photo_\\d{4,}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.jpg$").match(first).hasMatch());
		QFile(first).open(QIODevice::WriteOnly);
		const auto second = fileDialogDefaultName("photo", ".jpg", dir.path());
		if (second.contains(first.mid(first.lastIndexOf('/') + 1, first.size() - first.lastIndexOf('/') - 5))) {
			QVERIFY(second.endsWith(" (2).jpg"));
		}
		QVERIFY(!fileDialogDefaultName("../../x", ".png", QString(), true).contains('/'));

		QFile(dir.filePath("a.tar.gz")).open(QIODevice::WriteOnly);
		QCOMPARE(fileDialogFreeName("a.tar.gz", QString(), dir.path()), dir.path() + "/a.tar (2).gz");
		QCOMPARE(fileDialogFreeName("a.tar.gz", (dir.path() + "/A.TAR.GZ"), dir.path()), dir.path() + "/a.tar.gz");
		QCOMPARE(fileDialogFreeName("../a.tar.gz", QString(), dir.path()), dir.path() + "/a.tar (2).gz");
		QCOMPARE(fileDialogBareName(".."), QString());
		QCOMPARE(fileDialogBareName("dir\\evil.exe"), QStringLiteral("evil.exe"));
	}
};

int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	MediaTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_media.moc"
