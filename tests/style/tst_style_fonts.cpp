// The built-in fonts added ahead, on their own thread, while the start goes on: the font
// configuration read before Qt starts, the fonts added once it stands, all of them in Qt's font
// list once waited for, and the later call that adds them adds none a second time. Each face is
// read by fontconfig once, and what Qt got the second time it asked is what a fresh reading gives.

#include "style/style.h"
#include "style/style_start.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QtTest>

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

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
	// Three faces of Open Sans, two in the CJK collection, one monospace.
	QCOMPARE(style::builtInFacesRead(), 6);
	const auto added = FcConfigGetFonts(nullptr, FcSetApplication);
	QVERIFY(added);
	QCOMPARE(added->nfont, 6);
	FT_Library library = nullptr;
	QCOMPARE(FT_Init_FreeType(&library), 0);
	auto index = 0;
	auto fileIndex = 0;
	for (const auto file : { "OpenSans-Regular.ttf", "OpenSans-Bold.ttf", "OpenSans-Semibold.ttf",
			"wqy-microhei.ttc", "LiberationMono-Regular.ttf" }) {
		const QResource resource(QStringLiteral(":/gui/art/fonts/") + QLatin1String(file));
		QVERIFY2(resource.isValid() && resource.data(), file);
		// Qt names a font added from memory by its id.
		const auto name = ":qmemoryfonts/" + QByteArray::number(fileIndex++);
		auto faces = 1;
		for (auto id = 0; id != faces; ++id, ++index) {
			FT_Face face = nullptr;
			QCOMPARE(FT_New_Memory_Face(library, resource.data(), FT_Long(resource.size()), id, &face), 0);
			faces = int(face->num_faces);
			const auto fresh = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(name.constData()), id,
				nullptr);
			FT_Done_Face(face);
			QVERIFY(fresh);
			QVERIFY2(index < added->nfont && FcPatternEqual(fresh, added->fonts[index]), file);
			FcPatternDestroy(fresh);
		}
	}
	QCOMPARE(index, 6);
	FT_Done_FreeType(library);
	QVERIFY(style::registerFonts());
	// One id for each of the five font files, none added again.
	for (int id = 0; id != 5; ++id) {
		QVERIFY(!QFontDatabase::applicationFontFamilies(id).isEmpty());
	}
	QVERIFY(QFontDatabase::applicationFontFamilies(5).isEmpty());
}

QTEST_APPLESS_MAIN(StyleFontsTest)
#include "tst_style_fonts.moc"
