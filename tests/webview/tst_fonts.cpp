// The web-view program's fonts on a system whose only faces are those its package depends on
// (fontconfig here sees Open Sans alone): the Chinese labels the main program sends get their
// glyphs from the face the program carries, Latin text stays in Open Sans.
#include "pexichatwbconfigure.h"
#include "webviewresources.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

namespace {

struct Drawn {
	QStringList families;
	int missing = 0;
};

// The faces that draw text in font, and the glyphs none of them has.
Drawn drawn(const QString &text, const QFont &font) {
	QTextLayout layout(text, font);
	layout.beginLayout();
	layout.createLine();
	layout.endLayout();
	Drawn result;
	for (const auto &run : layout.glyphRuns()) {
		result.families << run.rawFont().familyName();
		for (const auto glyph : run.glyphIndexes()) {
			result.missing += (glyph == 0) ? 1 : 0;
		}
	}
	return result;
}

} // namespace

class WebViewFontsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		webViewInitResources();
	}

	void chineseLabelsHaveTheirGlyphs() {
		QVERIFY2(QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
			"the test's font configuration has a Chinese face of its own");
		PexiChatWBConfigure::init();
		const auto font = PexiChatWBConfigure::font();
		QCOMPARE(font.family(), QStringLiteral("Open Sans"));
		QVERIFY(QFontDatabase().families(QFontDatabase::SimplifiedChinese).contains(QStringLiteral("WenQuanYi Micro Hei")));

		// The toolbar's labels as the main program sends them in Chinese.
		const auto labels = QString::fromUtf8("\xe5\x88\xb7\xe6\x96\xb0 \xe6\x94\xb6\xe8\x97\x8f \xe5\x88\x86\xe4\xba\xab "
			"\xe4\xb8\x8b\xe8\xbd\xbd\xe8\xae\xb0\xe5\xbd\x95 \xe9\xa2\x91\xe9\x81\x93");
		const auto chinese = drawn(labels, font);
		QCOMPARE(chinese.missing, 0);
		QVERIFY2(chinese.families.contains(QStringLiteral("WenQuanYi Micro Hei")), qPrintable(chinese.families.join(", ")));
		const auto latin = drawn(QStringLiteral("Refresh Collect Share"), font);
		QCOMPARE(latin.missing, 0);
		QCOMPARE(latin.families, QStringList{ QStringLiteral("Open Sans") });
	}

	void cleanupTestCase() {
		webViewCleanupResources();
	}
};

QTEST_MAIN(WebViewFontsTest)
#include "tst_fonts.moc"
