// The built-in fonts added ahead, on their own thread, while the start goes on: the font
// configuration read before Qt starts, the fonts added once it stands, all of them in Qt's font
// list once waited for, and the later call that adds them adds none a second time. Each face is
// read by fontconfig once, and what Qt got the second time it asked is what a fresh reading gives.
// While the start keeps them, a family asked for alone is matched once, as a fresh match would. A
// match for a pattern naming a font file, as Qt asks for each font engine, is fontconfig's own.

#include "style/style.h"
#include "style/style_start.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QtTest>

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

#include <dlfcn.h>

namespace {

int argc = 1;
char appName[] = "tst_style_fonts";
char *argv[] = { appName, nullptr };

} // namespace

class StyleFontsTest : public QObject {
	Q_OBJECT

private slots:
	void fontsAddedAhead();
	void familyMatchedOnce();
	void fileFacesMatchAsAll();
};

void StyleFontsTest::fontsAddedAhead() {
	// The built-in copies, as where the fonts are not installed.
	style::setInstalledFontsFolder(QString());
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

namespace {

// fontconfig's match for the family alone, with the binding Qt's fallback probe uses or a weak one,
// and the pixel size when given.
FcPattern *matchFamily(const char *family, bool weak = false, double pixelSize = 0.) {
	const auto pattern = FcPatternCreate();
	FcValue value;
	value.type = FcTypeString;
	value.u.s = reinterpret_cast<const FcChar8*>(family);
	if (weak) {
		FcPatternAddWeak(pattern, FC_FAMILY, value, true);
	} else {
		FcPatternAdd(pattern, FC_FAMILY, value, true);
	}
	if (pixelSize > 0.) {
		FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
	}
	FcResult result = FcResultNoMatch;
	const auto found = FcFontMatch(nullptr, pattern, &result);
	FcPatternDestroy(pattern);
	return (result == FcResultMatch) ? found : nullptr;
}

} // namespace

void StyleFontsTest::familyMatchedOnce() {
	const auto fresh = matchFamily("DejaVu Sans");
	QVERIFY(fresh);
	style::keepFamilyMatches();
	const FcPattern *matched[] = { matchFamily("DejaVu Sans"), matchFamily("DejaVu Sans"),
		matchFamily("Liberation Mono"), matchFamily("DejaVu Sans", true), matchFamily("DejaVu Sans", false, 14.) };
	// The family once for each binding; a pattern with more than the family is not kept.
	QCOMPARE(style::familyMatchesRun(), 3);
	style::dropFamilyMatches();
	QCOMPARE(style::familyMatchesRun(), 0);
	for (const auto pattern : matched) {
		QVERIFY(pattern);
	}
	QVERIFY(FcPatternEqual(matched[0], fresh));
	QVERIFY(FcPatternEqual(matched[1], fresh));
	QVERIFY(!FcPatternEqual(matched[2], fresh));
	const auto freshWeak = matchFamily("DejaVu Sans", true);
	const auto freshSized = matchFamily("DejaVu Sans", false, 14.);
	QVERIFY(FcPatternEqual(matched[3], freshWeak));
	QVERIFY(FcPatternEqual(matched[4], freshSized));
	for (const auto pattern : { fresh, freshWeak, freshSized }) {
		FcPatternDestroy(pattern);
	}
	for (const auto pattern : matched) {
		FcPatternDestroy(const_cast<FcPattern*>(pattern));
	}
}

namespace {

// The pattern Qt's font engine set-up asks fontconfig with: the family, the face's file and index
// and the pixel size, substituted as for a match.
FcPattern *enginePattern(const FcChar8 *family, const FcChar8 *file, int index, double pixelSize) {
	const auto pattern = FcPatternCreate();
	FcPatternAddString(pattern, FC_FAMILY, family);
	FcPatternAddString(pattern, FC_FILE, file);
	FcPatternAddInteger(pattern, FC_INDEX, index);
	FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
	FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);
	return pattern;
}

} // namespace

void StyleFontsTest::fileFacesMatchAsAll() {
	using Match = FcPattern *(*)(FcConfig*, FcPattern*, FcResult*);
	const auto fontconfigMatch = reinterpret_cast<Match>(dlsym(RTLD_NEXT, "FcFontMatch"));
	QVERIFY(fontconfigMatch && fontconfigMatch != &FcFontMatch);
	FcInit();
	const auto compare = [&](FcPattern *pattern, const QByteArray &what) {
		FcResult ourResult = FcResultNoMatch;
		FcResult theirResult = FcResultNoMatch;
		const auto ours = FcFontMatch(nullptr, pattern, &ourResult);
		const auto theirs = fontconfigMatch(nullptr, pattern, &theirResult);
		QVERIFY2(ours && theirs && ourResult == theirResult && FcPatternEqual(ours, theirs), what.constData());
		FcPatternDestroy(ours);
		FcPatternDestroy(theirs);
	};
	// Every installed file's faces: each face's own family, a family of another file (the file
	// still wins), at the sizes of small, body and title text.
	QVector<QByteArray> files;
	auto faces = 0;
	for (const auto kind : { FcSetSystem, FcSetApplication }) {
		const auto set = FcConfigGetFonts(nullptr, kind);
		for (auto i = 0; set && i != set->nfont; ++i) {
			FcChar8 *file = nullptr;
			FcChar8 *family = nullptr;
			auto index = 0;
			QVERIFY(FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch);
			QVERIFY(FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch);
			FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
			if (index > 0) {
				++faces;
			}
			const auto name = QByteArray(reinterpret_cast<const char*>(file));
			const auto first = !files.contains(name);
			if (first) {
				files.push_back(name);
			}
			for (const auto size : { 9., 13.5, 30. }) {
				const auto own = enginePattern(family, file, index, size);
				compare(own, name + " as " + reinterpret_cast<const char*>(family));
				FcPatternDestroy(own);
				if (first && size == 13.5) {
					const auto foreign = enginePattern(reinterpret_cast<const FcChar8*>("Liberation Mono"), file,
						0, size);
					compare(foreign, name + " as Liberation Mono");
					FcPatternDestroy(foreign);
				}
			}
		}
	}
	// Collections with more than one face are among them.
	QVERIFY(files.size() > 10);
	QVERIFY(faces > 0);
	const auto run = style::fileFaceMatchesRun();
	QVERIFY(run >= files.size() * 4);
	// A file no font has is matched by fontconfig among all.
	const auto missing = enginePattern(reinterpret_cast<const FcChar8*>("DejaVu Sans"),
		reinterpret_cast<const FcChar8*>("/nonexistent/font.ttf"), 0, 13.5);
	compare(missing, "a missing file");
	FcPatternDestroy(missing);
	QCOMPARE(style::fileFaceMatchesRun(), run);
}

QTEST_APPLESS_MAIN(StyleFontsTest)
#include "tst_style_fonts.moc"
