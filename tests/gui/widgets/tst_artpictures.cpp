// The program's pictures read from its resources: a PNG through Qt's own reader without loading the
// image format plugins (nor when the readers' directory is made ahead), other formats as before, the
// same pixels either way; a pixmap of the sheet made without Qt's pool threads.
#include "gui/art_pictures.h"
#include "style/style.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

int mappedFormatPlugins() {
	QFile maps(QStringLiteral("/proc/self/maps"));
	if (!maps.open(QIODevice::ReadOnly)) {
		return -1;
	}
	return maps.readAll().count("/imageformats/");
}

// Qt's pool threads of the process, running or idle (an idle one lives on for half a minute).
int poolThreads() {
	auto count = 0;
	for (const auto &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
		if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Thread (pooled)")) {
			++count;
		}
	}
	return count;
}

} // namespace

class ArtPicturesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		style::initResources();
	}

	// First: once any plugin is loaded it stays for the life of the process, and so do pool
	// threads for a while.
	void pngLoadsNoPlugin() {
		QCOMPARE(mappedFormatPlugins(), 0);
		QCOMPARE(poolThreads(), 0);
		// The readers' directory made ahead: the plugins' descriptions read, none of them loaded.
		prefetchArtReaders();
		dropPrefetchedArtImages();
		QCOMPARE(mappedFormatPlugins(), 0);
		// Read ahead and taken by the first reader, then read again directly.
		prefetchArtImages({ QStringLiteral(":/gui/art/sprite.png") });
		const auto sheet = readArtImage(QStringLiteral(":/gui/art/sprite.png"));
		QVERIFY(!sheet.isNull());
		const auto pixmap = readArtPixmap(QStringLiteral(":/gui/art/sprite.png"));
		QCOMPARE(pixmap.size(), sheet.size());
		QCOMPARE(mappedFormatPlugins(), 0);
		QCOMPARE(poolThreads(), 0);
	}

	void sameAsUsualReader_data() {
		QTest::addColumn<QString>("path");
		QTest::newRow("png") << QStringLiteral(":/gui/art/sprite.png");
		QTest::newRow("jpeg, through its plugin") << QStringLiteral(":/gui/art/bg.jpg");
	}
	void sameAsUsualReader() {
		QFETCH(QString, path);
		const auto expected = QImage(path);
		QVERIFY(!expected.isNull());
		const auto image = readArtImage(path);
		QCOMPARE(image.format(), expected.format());
		QCOMPARE(image, expected);
		QCOMPARE(readArtPixmap(path).toImage(), QPixmap(path).toImage());
	}

	// A picture read ahead is the one its first reader gets; a later reader, or one after the
	// pictures were dropped, reads the file again.
	void prefetched_data() {
		QTest::addColumn<bool>("dropBefore");
		QTest::newRow("taken by the first reader") << false;
		QTest::newRow("dropped before read") << true;
	}
	void prefetched() {
		QFETCH(bool, dropBefore);
		QTemporaryDir dir;
		const auto path = dir.filePath(QStringLiteral("a.png"));
		QImage first(7, 5, QImage::Format_ARGB32);
		first.fill(qRgb(10, 20, 30));
		QImage second(3, 9, QImage::Format_ARGB32);
		second.fill(qRgb(40, 50, 60));
		QVERIFY(first.save(path));
		const auto missing = dir.filePath(QStringLiteral("missing.png"));
		prefetchArtImages({ path, missing, path });
		if (dropBefore) {
			dropPrefetchedArtImages();
			QVERIFY(second.save(path));
			QCOMPARE(readArtImage(path), second.convertToFormat(QImage(path).format()));
		} else {
			QCOMPARE(readArtImage(path), QImage(path));
			QVERIFY(second.save(path));
			QCOMPARE(readArtImage(path), QImage(path));
			QCOMPARE(readArtImage(path).size(), second.size());
		}
		QVERIFY(readArtImage(missing).isNull());
	}

	void unreadable_data() {
		QTest::addColumn<QString>("path");
		QTest::newRow("missing png") << QStringLiteral(":/gui/art/no-such-picture.png");
		QTest::newRow("missing jpeg") << QStringLiteral(":/gui/art/no-such-picture.jpg");
	}
	void unreadable() {
		QFETCH(QString, path);
		QVERIFY(readArtImage(path).isNull());
		QVERIFY(readArtPixmap(path).isNull());
	}
};

QTEST_MAIN(ArtPicturesTest)
#include "tst_artpictures.moc"
