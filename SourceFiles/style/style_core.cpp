/*
 * Keeps one shared record per distinct font and per distinct colour and hands out light handles to
 * them. Font handles go through lookupFont(), which packs size, flags and family into a key and
 * creates the record on first use; colours go through Color::init() in the same way. Font measures
 * are taken when first read, after waitForFonts(). Color::set() leaves the cache and gives the
 * handle a record of its own, which that handle deletes. Cached records live until
 * destroySharedData(), so no handle to one may be used after that.
 */
#include "style/style_core.h"
#include "style/style_start.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace anim {

double linear(const double &delta, const double &dt) {
	return delta * dt;
}

double easeOutCirc(const double &delta, const double &dt) {
	return delta * std::sqrt(1 - (dt - 1) * (dt - 1));
}

// The slow-start counterpart of easeOutCirc(): at dt 0.5 a delta of 100 gives -100 * (0.866 - 1) =
// 13.4, where easeOutCirc() gives 86.6. A dt above 1 makes the root's argument negative and the
// result NaN.
double easeInCirc(const double &delta, const double &dt) {
	return -delta * (std::sqrt(1 - dt * dt) - 1);
}

} // namespace anim

namespace style {

int _spriteWidth = 396;
QVector<QString> _fontFamilies;
QMap<unsigned int, FontData *> _fontsMap;
QMap<unsigned int, ColorData *> _colorsMap;

namespace {

QMap<QString, int> fontFamilyIndex;
bool stopScheduled = false;

// The caches take no lock: fonts and colours are made on the thread that paints.
void assertGuiThread() {
	Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Size 13, bold (1), family 2 gives ((2 << 10 | 13) << 3) | 1 = 16489. Keys stay distinct while
// size fits 10 bits (0..1023) and flags fit 3 bits.
unsigned int fontKey(int size, unsigned int flags, int family) {
	return ((unsigned(family) << 10 | unsigned(size)) << 3) | flags;
}

unsigned int colorKey(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
	return (unsigned(r) << 24) | (unsigned(g) << 16) | (unsigned(b) << 8) | unsigned(a);
}

FontData *lookupFont(int size, unsigned int flags, int family, const font *variants);

} // namespace

FontData::FontData(int size, unsigned int flags, int family, const font *variantsFrom)
: qfont(_fontFamilies.at(family))
, metrics(qfont)
, _size(size)
, _flags(flags)
, _family(family) {
	// The style variants already known to the source record are taken over. The own slot is
	// written afterwards, so the copy cannot replace it.
	if (variantsFrom) {
		for (int i = 0; i < FontFlagsCount; ++i) {
			variants[i] = variantsFrom[i];
		}
	}
	variants[flags] = font(this);

	qfont.setPixelSize(size);
	qfont.setWeight((flags & FontBold) ? QFont::Bold : QFont::Normal);
	qfont.setItalic(flags & FontItalic);
	qfont.setUnderline(flags & FontUnderline);
	qfont.setStyleStrategy(QFont::PreferQuality);

	// QFontMetrics describes the font as it was at construction, so it is built again once qfont
	// has its size and style.
	metrics = QFontMetrics(qfont);
}

const FontData::Measures &FontData::measures() const {
	if (!_measured) {
		_measured = true;
		waitForFonts();
		_measures.height = metrics.height();
		_measures.ascent = metrics.ascent();
		_measures.descent = metrics.descent();
		_measures.spaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
		_measures.ellipsisWidth = 3 * metrics.horizontalAdvance(QLatin1Char('.'));
	}
	return _measures;
}

font FontData::bold(bool set) {
	return otherFlagsFont(FontBold, set);
}

font FontData::italic(bool set) {
	return otherFlagsFont(FontItalic, set);
}

font FontData::underline(bool set) {
	return otherFlagsFont(FontUnderline, set);
}

// For a regular font, bold() gives newFlags 0 | 1 = 1. The result is remembered in variants, so
// asking again skips the cache lookup.
font FontData::otherFlagsFont(unsigned int flag, bool set) {
	const unsigned int newFlags = set ? (_flags | flag) : (_flags & ~flag);
	if (!variants[newFlags].valid()) {
		variants[newFlags] = font(_size, newFlags, _family, variants);
	}
	return variants[newFlags];
}

namespace {

// variants matters only when a new record is made; a cached record is returned unchanged.
FontData *lookupFont(int size, unsigned int flags, int family, const font *variants) {
	assertGuiThread();
	if (family < 0 || family >= _fontFamilies.size()) {
		qFatal("style: font family index %d out of range", family);
	}
	const unsigned int key = fontKey(size, flags, family);
	auto i = _fontsMap.constFind(key);
	if (i != _fontsMap.cend()) {
		return i.value();
	}
	auto *data = new FontData(size, flags, family, variants);
	_fontsMap.insert(key, data);
	return data;
}

int familyIndexOf(const QString &family) {
	// The index is built on first need, so families put into _fontFamilies before that keep their
	// positions; an unknown name is appended.
	if (fontFamilyIndex.isEmpty()) {
		for (int i = 0; i < _fontFamilies.size(); ++i) {
			fontFamilyIndex.insert(_fontFamilies.at(i), i);
		}
	}
	auto i = fontFamilyIndex.constFind(family);
	if (i != fontFamilyIndex.cend()) {
		return i.value();
	}
	_fontFamilies.push_back(family);
	const int index = _fontFamilies.size() - 1;
	fontFamilyIndex.insert(family, index);
	return index;
}

} // namespace

font::font(int size, unsigned int flags, int family) : ptr(lookupFont(size, flags, family, nullptr)) {
}

font::font(int size, unsigned int flags, const QString &family)
: ptr(lookupFont(size, flags, familyIndexOf(family), nullptr)) {
}

font::font(int size, unsigned int flags, int family, const font *variants)
: ptr(lookupFont(size, flags, family, variants)) {
}

ColorData::ColorData(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
: color(r, g, b, a)
, pen(color)
, brush(color, Qt::SolidPattern) {
}

void ColorData::set(const QColor &c) {
	color = c;
	pen = QPen(c);
	brush = QBrush(c, Qt::SolidPattern);
}

Color::Color(const Color &other) : ptr(other.owner ? new ColorData(*other.ptr) : other.ptr), owner(other.owner) {
}

Color::Color(const QColor &c) {
	init(c.red(), c.green(), c.blue(), c.alpha());
}

Color::Color(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
	init(r, g, b, a);
}

Color &Color::operator=(const Color &other) {
	if (this == &other) {
		return *this;
	}
	// The copy is made before the old record is deleted, so a failing allocation leaves this
	// handle as it was.
	ColorData *copy = other.owner ? new ColorData(*other.ptr) : other.ptr;
	if (owner) {
		delete ptr;
	}
	ptr = copy;
	owner = other.owner;
	return *this;
}

Color::~Color() {
	if (owner) {
		delete ptr;
	}
}

void Color::init(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
	assertGuiThread();
	const unsigned int key = colorKey(r, g, b, a);
	auto i = _colorsMap.constFind(key);
	if (i == _colorsMap.cend()) {
		i = _colorsMap.insert(key, new ColorData(r, g, b, a));
	}
	ptr = i.value();
}

void Color::set(const QColor &c) {
	if (!owner) {
		// The first set() clones the shared record, because changing it in place would recolour
		// every handle that points at it.
		ptr = ptr ? new ColorData(*ptr) : new ColorData(0, 0, 0, 0);
		owner = true;
	}
	ptr->set(c);
}

void Color::set(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
	set(QColor(r, g, b, a));
}

bool operator==(const Color &a, const Color &b) {
	if (a.isNull() || b.isNull()) {
		return a.v() == b.v();
	}
	return a->color == b->color;
}

void stopManager() {
	if (!QCoreApplication::instance()) {
		internal::destroySharedData();
		return;
	}
	// Post routines run while the application object is destroyed, after every window is gone.
	if (!stopScheduled) {
		stopScheduled = true;
		qAddPostRoutine([] {
			// Reset so that a later application object can schedule its own clean-up.
			stopScheduled = false;
			internal::destroySharedData();
		});
	}
}

namespace internal {

void destroySharedData() {
	for (FontData *data : qAsConst(_fontsMap)) {
		delete data;
	}
	_fontsMap.clear();
	for (ColorData *data : qAsConst(_colorsMap)) {
		delete data;
	}
	_colorsMap.clear();
}

} // namespace internal
} // namespace style
