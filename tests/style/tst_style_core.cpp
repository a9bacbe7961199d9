// Colour and font handles: sharing through the caches, owned copies, font variants, and when
// the shared records are freed.

#include "style/style_core.h"

#include <QGuiApplication>
#include <QtTest>

#include <memory>

namespace {

// Checks the value-keyed caches behind style::color and style::font, and the easing functions
// beside them. QtTest calls init and cleanup around each test, so each one gets its own
// application object and must leave both maps empty. Comparing v() asks whether two handles share
// one record, while == on colours asks only for equal values. The tests read the maps directly, so
// the layout of the keys is part of what they fix.
int argc = 1;
char appName[] = "tst_style_core";
// QGuiApplication keeps using argc and argv while it lives, so they stand at namespace scope and
// not inside init.
char *argv[] = { appName, nullptr };

} // namespace

class StyleCoreTest : public QObject {
	Q_OBJECT

private slots:
	void init();
	void cleanup();

	void colorsShareByValue();
	void ownedColorCopies();
	void colorCopyAndAssignKeepOwnership();
	void fontsShareByValue();
	void fontVariants();
	void familyByName();
	void fontMetricsAreFilled();
	void recordsOutliveTheStopWhileTheApplicationLives();
	void stopWithoutApplicationFreesAtOnce();
	void transitions();

private:
	std::unique_ptr<QGuiApplication> _app;
};

void StyleCoreTest::init() {
	_app = std::make_unique<QGuiApplication>(argc, argv);
	// A font's family number is an index into this list: the expected keys need Open Sans at 0 and
	// the semibold at 1. A list that is already filled is kept.
	if (style::_fontFamilies.isEmpty()) {
		style::_fontFamilies = { QStringLiteral("Open Sans"), QStringLiteral("Open Sans Semibold") };
	}
}

void StyleCoreTest::cleanup() {
	// With the application alive this only arranges the freeing, and the reset below carries it
	// out, so the maps can be checked only after both. A test that has already dropped _app gets
	// its records freed here.
	style::stopManager();
	_app.reset();
	QVERIFY(style::_fontsMap.isEmpty());
	QVERIFY(style::_colorsMap.isEmpty());
}

void StyleCoreTest::colorsShareByValue() {
	const style::color a(255, 255, 255, 255), b(QColor(255, 255, 255)), transparent(255, 255, 255, 0);
	QCOMPARE(a.v(), b.v());
	QVERIFY(a.v() != transparent.v());
	QVERIFY(!a.owns());
	QCOMPARE(style::_colorsMap.size(), 2);
	// The key packs red, green, blue and alpha from the high byte down, so alpha 0 leaves 00 at
	// the end.
	QCOMPARE(style::_colorsMap.value(0xFFFFFF00u), transparent.v());
	QCOMPARE(style::_colorsMap.value(0xFFFFFFFFu), a.v());
	QCOMPARE(a->pen.color(), QColor(255, 255, 255));
	QCOMPARE(transparent->brush.color().alpha(), 0);

	style::color empty;
	QVERIFY(empty.isNull());
	empty = a;
	QCOMPARE(empty.v(), a.v());
}

void StyleCoreTest::ownedColorCopies() {
	style::color shared(10, 20, 30, 255);
	style::color mine(shared);
	mine.set(QColor(40, 50, 60));
	QVERIFY(mine.owns());
	QVERIFY(mine.v() != shared.v());
	QCOMPARE(shared->color, QColor(10, 20, 30));
	QCOMPARE(mine->color, QColor(40, 50, 60));
	QCOMPARE(mine->pen.color(), QColor(40, 50, 60));
	QCOMPARE(mine->brush.color(), QColor(40, 50, 60));
	// Still one entry: the record made by set() belongs to its handle and does not enter the
	// cache.
	QCOMPARE(style::_colorsMap.size(), 1);

	// Equality is by value: an owned copy of the shared value equals the shared colour.
	style::color same(shared);
	same.set(10, 20, 30, 255);
	QVERIFY(same.v() != shared.v());
	QVERIFY(same == shared);
	QVERIFY(mine != shared);
}

void StyleCoreTest::colorCopyAndAssignKeepOwnership() {
	style::color owner(1, 2, 3, 4);
	owner.set(5, 6, 7, 8);
	style::color copy(owner);
	QVERIFY(copy.owns());
	QVERIFY(copy.v() != owner.v());
	QCOMPARE(copy->color, QColor(5, 6, 7, 8));

	style::color shared(1, 2, 3, 4);
	copy = shared; // frees the owned record
	QVERIFY(!copy.owns());
	QCOMPARE(copy.v(), shared.v());

	copy = owner;
	QVERIFY(copy.owns());
	QCOMPARE(copy->color, QColor(5, 6, 7, 8));
	// Self-assignment of an owning handle must not free the record before its colour is copied.
	copy = copy;
	QVERIFY(copy.owns());
	QCOMPARE(copy->color, QColor(5, 6, 7, 8));

	// A record copied from a table value shares its colours; dropping the copy leaves them alone.
	{
		style::color temporary(shared);
	}
	QCOMPARE(shared->color, QColor(1, 2, 3, 4));
}

void StyleCoreTest::fontsShareByValue() {
	const style::font a(13, 0, 0), b(13, 0, QStringLiteral("Open Sans"));
	QCOMPARE(a, b);
	QVERIFY(a.valid());
	QVERIFY(!style::font().valid());
	QCOMPARE(style::_fontsMap.size(), 1);
	// The key is the family, ten bits of size and three bits of flags: family 0 at size 13 gives
	// 13 * 8 = 104, and the underlined semibold below gives (1024 + 13) * 8 + 4 = 8300.
	QCOMPARE(style::_fontsMap.firstKey(), ((0u << 10 | 13u) << 3) | 0u);
	const style::font semibold(13, style::FontUnderline, 1);
	QCOMPARE(style::_fontsMap.key(semibold.v()), ((1u << 10 | 13u) << 3) | 4u);
	QVERIFY(semibold != a);
}

void StyleCoreTest::fontVariants() {
	style::font regular(13, 0, 0);
	style::font bold = regular->bold(true);
	QCOMPARE(bold->flags(), unsigned(style::FontBold));
	QCOMPARE(bold->bold(true), bold);
	QCOMPARE(regular->bold(false), regular);
	QCOMPARE(bold->bold(false), regular);
	style::font boldItalic = bold->italic(true);
	QCOMPARE(boldItalic->flags(), unsigned(style::FontBold | style::FontItalic));
	QVERIFY(boldItalic->qfont.italic());
	QCOMPARE(boldItalic->qfont.weight(), int(QFont::Bold));
	QCOMPARE(boldItalic->size(), 13);
	// The cache hands out the same record to whoever asks for the same value.
	QCOMPARE(style::font(13, style::FontBold | style::FontItalic, 0), boldItalic);
}

void StyleCoreTest::familyByName() {
	const int before = style::_fontFamilies.size();
	const style::font mono(13, 0, QStringLiteral("Liberation Mono"));
	QCOMPARE(style::_fontFamilies.size(), before + 1);
	// A new name is appended, so its index is the old size of the list: 2 if only the two families
	// from init were there.
	QCOMPARE(mono->family(), before);
	const style::font again(14, 0, QStringLiteral("Liberation Mono"));
	QCOMPARE(style::_fontFamilies.size(), before + 1);
	QCOMPARE(again->family(), before);
	QCOMPARE(style::font(13, 0, QStringLiteral("Open Sans"))->family(), 0);
}

void StyleCoreTest::fontMetricsAreFilled() {
	style::font f(14, 0, 0);
	QVERIFY(f->height > 0);
	QCOMPARE(f->height, f->ascent + f->descent);
	QVERIFY(f->ascent > 0);
	QVERIFY(f->spaceWidth > 0);
	QCOMPARE(f->ellipsisWidth, 3 * f->metrics.horizontalAdvance(QLatin1Char('.')));
	QCOMPARE(f->qfont.pixelSize(), 14);
	QCOMPARE(f->qfont.styleStrategy(), QFont::PreferQuality);
	QVERIFY(f->width(QStringLiteral("wide text")) > f->width(QLatin1Char('w')));
	const QString elided = f->elided(QStringLiteral("a rather long line of text"), 40);
	QVERIFY(elided.endsWith(QChar(0x2026)));
}

// Windows can still paint while the application object is torn down, so stopping keeps the
// records until the application is gone.
void StyleCoreTest::recordsOutliveTheStopWhileTheApplicationLives() {
	const style::color c(9, 8, 7, 6);
	const style::font f(15, 0, 0);
	style::stopManager();
	style::stopManager();
	QCOMPARE(style::_colorsMap.size(), 1);
	QCOMPARE(style::_fontsMap.size(), 1);
	QCOMPARE(c->color, QColor(9, 8, 7, 6));
	QVERIFY(f->height > 0);
	// From here on c and f point at freed records and must not be read.
	_app.reset();
	QVERIFY(style::_colorsMap.isEmpty());
	QVERIFY(style::_fontsMap.isEmpty());
}

void StyleCoreTest::stopWithoutApplicationFreesAtOnce() {
	_app.reset();
	{
		const style::color c(1, 1, 1, 1);
		QCOMPARE(style::_colorsMap.size(), 1);
	}
	style::stopManager();
	QVERIFY(style::_colorsMap.isEmpty());
	// A colour made afterwards builds a fresh record.
	const style::color again(1, 1, 1, 1);
	QCOMPARE(style::_colorsMap.size(), 1);
	style::stopManager();
	QVERIFY(style::_colorsMap.isEmpty());
}

void StyleCoreTest::transitions() {
	const struct {
		anim::Transition f;
		double dt;
		double expected;
	} cases[] = {
		{ anim::linear, 0., 0. },
		{ anim::linear, 0.25, 2.5 },
		{ anim::linear, 1., 10. },
		{ anim::easeOutCirc, 0., 0. },
		{ anim::easeOutCirc, 0.5, 10. * std::sqrt(0.75) },
		{ anim::easeOutCirc, 1., 10. },
		{ anim::easeInCirc, 0., 0. },
		{ anim::easeInCirc, 0.5, 10. * (1. - std::sqrt(0.75)) },
		{ anim::easeInCirc, 1., 10. },
	};
	for (const auto &c : cases) {
		// qFuzzyCompare works relative to its operands and is of no use against zero, so both
		// sides are shifted by one.
		QVERIFY(qFuzzyCompare(1. + c.f(10., c.dt), 1. + c.expected));
	}
}

// No application is made by main, because init makes one for each test and some tests destroy it
// midway.
QTEST_APPLESS_MAIN(StyleCoreTest)
#include "tst_style_core.moc"
