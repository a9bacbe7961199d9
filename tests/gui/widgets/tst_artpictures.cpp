// The program's pictures read from its resources: a PNG through Qt's own reader without loading the
// image format plugins, other formats as before, the same pixels either way.
#include "gui/art_pictures.h"
#include "style/style.h"

#include <QFile>
#include <QtTest>

namespace {

int mappedFormatPlugins() {
	QFile maps(QStringLiteral("/proc/self/maps"));
	if (!maps.open(QIODevice::ReadOnly)) {
		return -1;
	}
	return maps.readAll().count("/imageformats/");
}

} // namespace

class ArtPicturesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		style::initResources();
	}

	// First: once any plugin is loaded it stays for the life of the process.
	void pngLoadsNoPlugin() {
		QCOMPARE(mappedFormatPlugins(), 0);
		const auto sheet = readArtImage(QStringLiteral(":/gui/art/sprite.png"));
		QVERIFY(!sheet.isNull());
		const auto pixmap = readArtPixmap(QStringLiteral(":/gui/art/sprite.png"));
		QCOMPARE(pixmap.size(), sheet.size());
		QCOMPARE(mappedFormatPlugins(), 0);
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
