// The sprite sheets compiled into the resources against the sprite rectangles of the tables:
// at every layout each rectangle lies inside the sheet of that layout and holds a picture.

#include "style/style.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

namespace {

bool hasPicture(const QImage &sheet, const QRect &rect) {
	for (int y = rect.top(); y <= rect.bottom(); ++y) {
		for (int x = rect.left(); x <= rect.right(); ++x) {
			if (qAlpha(sheet.pixel(x, y)) != 0) {
				return true;
			}
		}
	}
	return false;
}

} // namespace

class StyleSpritesTest : public QObject {
	Q_OBJECT

private slots:
	void cleanupTestCase();
	void everyRectangleHoldsAPicture_data();
	void everyRectangleHoldsAPicture();
	void otherArtIsThere();
};

void StyleSpritesTest::everyRectangleHoldsAPicture_data() {
	QTest::addColumn<int>("level");
	QTest::addColumn<bool>("retina");
	QTest::newRow("100%") << 1 << false;
	QTest::newRow("125%") << 2 << false;
	QTest::newRow("150%") << 3 << false;
	QTest::newRow("200%") << 4 << false;
	QTest::newRow("retina") << 1 << true;
}

void StyleSpritesTest::everyRectangleHoldsAPicture() {
	QFETCH(int, level);
	QFETCH(bool, retina);
	style::internal::fillStyles(level, retina);

	const QImage sheet(st::spriteFile);
	QVERIFY2(!sheet.isNull(), qPrintable(st::spriteFile));
	QCOMPARE(sheet.width(), style::_spriteWidth);

	int checked = 0;
	for (int i = 0; i != style::internal::kSpriteRefCount; ++i) {
		const auto &ref = style::internal::kSpriteRefs[i];
		const QRect rect = *ref.value;
		if (rect.isEmpty()) {
			continue; // a sprite that draws nothing
		}
		QVERIFY2(sheet.rect().contains(rect), qPrintable(QStringLiteral("%1 (%2,%3 %4x%5) leaves the sheet")
			.arg(ref.name).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
		QVERIFY2(hasPicture(sheet, rect), qPrintable(QStringLiteral("%1 is blank").arg(ref.name)));
		++checked;
	}
	// Every named sprite and every sprite field that is not empty.
	QVERIFY(checked > 100);
}

void StyleSpritesTest::otherArtIsThere() {
	style::initResources();
	QVERIFY(!QImage(st::msgBG).isNull());
	QVERIFY(!QImage(st::msgBG0).isNull());
	QFile sound(st::newMsgSound);
	QVERIFY(sound.open(QIODevice::ReadOnly));
	QVERIFY(sound.read(4) == "RIFF");
	for (const char *font : { "OpenSans-Regular.ttf", "OpenSans-Bold.ttf", "OpenSans-Semibold.ttf",
			"wqy-microhei.ttc", "LiberationMono-Regular.ttf" }) {
		QVERIFY2(QFile::exists(QStringLiteral(":/gui/art/fonts/") + font), font);
	}
}

// The shared records go with the application object, as in the program.
void StyleSpritesTest::cleanupTestCase() {
	style::stopManager();
}

QTEST_MAIN(StyleSpritesTest)
#include "tst_style_sprites.moc"
