// The built-in fonts added ahead, on their own thread, while the start goes on: the font
// configuration read before Qt starts, the fonts added once it stands, all of them in Qt's font
// list once waited for, and the later call that adds them adds none a second time.

#include "style/style.h"
#include "style/style_start.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QtTest>

namespace {

int argc = 1;
char appName[] = "tst_style_fonts";
char *argv[] = { appName, nullptr };

} // namespace

class StyleFontsTest : public QObject {
	Q_OBJECT

private slots:
	void fontsAddedAhead();
};

void StyleFontsTest::fontsAddedAhead() {
	style::loadFontConfiguration();
	QGuiApplication app(argc, argv);
	style::prepareFonts();
	QVERIFY(style::waitForFonts());
	const auto families = QFontDatabase().families();
	for (const auto family : { "Open Sans", "Open Sans Semibold", "WenQuanYi Micro Hei", "Liberation Mono" }) {
		QVERIFY2(families.contains(QLatin1String(family)), family);
	}
	QVERIFY(style::registerFonts());
	// One id for each of the five font files, none added again.
	for (int id = 0; id != 5; ++id) {
		QVERIFY(!QFontDatabase::applicationFontFamilies(id).isEmpty());
	}
	QVERIFY(QFontDatabase::applicationFontFamilies(5).isEmpty());
}

QTEST_APPLESS_MAIN(StyleFontsTest)
#include "tst_style_fonts.moc"
