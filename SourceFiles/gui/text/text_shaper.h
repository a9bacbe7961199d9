// The text layer's one door to the platform shaper (Qt's private text engine): itemising, shaping,
// glyph metrics, visual reordering and drawing of glyph runs. Only text_shaper.cpp includes private
// headers, so a change of Qt or of the shaper touches that file alone.
#pragma once

#include "core/types.h"

#include <QFont>
#include <QPointF>
#include <QString>

#include <cstddef>

class QPainter;

// Qt's 26.6 fixed point: the value times 64 in an int32. Widths inside the text layer use it.
class TextFixed {
public:
	constexpr TextFixed() = default;
	static constexpr TextFixed fromRaw(int32 raw) {
		TextFixed result;
		result._raw = raw;
		return result;
	}
	static constexpr TextFixed fromInt(int32 value) {
		return fromRaw(value * 64);
	}
	static TextFixed fromReal(double value) {
		return fromRaw(int32(value * 64. + (value >= 0 ? 0.5 : -0.5)));
	}

	constexpr int32 raw() const {
		return _raw;
	}
	// Rounded to the nearest pixel, as Qt does: (raw + 32) >> 6.
	constexpr int32 toInt() const {
		return (_raw + 32) >> 6;
	}
	constexpr TextFixed floor() const {
		return fromRaw(_raw & -64);
	}
	constexpr TextFixed ceil() const {
		return fromRaw((_raw + 63) & -64);
	}
	constexpr double toReal() const {
		return _raw / 64.;
	}

	constexpr TextFixed operator-() const {
		return fromRaw(-_raw);
	}
	constexpr TextFixed operator+(TextFixed other) const {
		return fromRaw(_raw + other._raw);
	}
	constexpr TextFixed operator-(TextFixed other) const {
		return fromRaw(_raw - other._raw);
	}
	constexpr TextFixed operator*(int32 value) const {
		return fromRaw(_raw * value);
	}
	constexpr TextFixed operator/(int32 value) const {
		return fromRaw(_raw / value);
	}
	TextFixed &operator+=(TextFixed other) {
		_raw += other._raw;
		return *this;
	}
	TextFixed &operator-=(TextFixed other) {
		_raw -= other._raw;
		return *this;
	}
	constexpr bool operator==(TextFixed other) const {
		return _raw == other._raw;
	}
	constexpr bool operator!=(TextFixed other) const {
		return _raw != other._raw;
	}
	constexpr bool operator<(TextFixed other) const {
		return _raw < other._raw;
	}
	constexpr bool operator<=(TextFixed other) const {
		return _raw <= other._raw;
	}
	constexpr bool operator>(TextFixed other) const {
		return _raw > other._raw;
	}
	constexpr bool operator>=(TextFixed other) const {
		return _raw >= other._raw;
	}

private:
	int32 _raw = 0;
};

inline TextFixed qMax(TextFixed a, TextFixed b) {
	return (a < b) ? b : a;
}
inline TextFixed qMin(TextFixed a, TextFixed b) {
	return (a < b) ? a : b;
}

// Per-character analysis the layer computes itself (scripts, bidi levels, object marks) before it
// hands items to the shaper.
struct TextAnalysis {
	uint8 script = 0; // QChar::Script
	uint8 level = 0; // bidi embedding level
	uint8 object = 0; // 1 for the character of an emoji or a reserved area
};

// Bits of charAttributes().
constexpr uint8 kCharGraphemeBoundary = 0x01;
constexpr uint8 kCharLineBreak = 0x08;
constexpr uint8 kCharWhiteSpace = 0x10;

// Bits of ShapedItem::glyphAttributes.
constexpr uint8 kGlyphClusterStart = 0x01;
constexpr uint8 kGlyphNotPrinted = 0x02;

// One item after shaping. Pointers stay valid until the next shape() call.
struct ShapedItem {
	int32 position = 0;
	int32 length = 0;
	int32 glyphCount = 0;
	const TextFixed *advances = nullptr;
	const uint8 *glyphAttributes = nullptr;
	const ushort *logClusters = nullptr; // per character of the item: its first glyph
	bool object = false;
	uint8 level = 0;
	TextFixed width;
};

class TextShaper {
public:
	TextShaper(const QString &text, const QFont &font, Qt::LayoutDirection direction = Qt::LayoutDirectionAuto);
	~TextShaper();
	TextShaper(const TextShaper &) = delete;
	TextShaper &operator=(const TextShaper &) = delete;

	// Qt's own itemisation of the whole string (scripts and bidi levels).
	void itemize();

	// Items made by the caller from its own analysis, in logical order.
	void setHasBidi(bool hasBidi);
	void appendItem(int32 position, const TextAnalysis &analysis);

	int32 itemCount() const;
	int32 findItem(int32 position) const;
	int32 itemPosition(int32 index) const;
	int32 itemLength(int32 index) const;
	bool itemIsObject(int32 index) const;
	uint8 itemLevel(int32 index) const;
	void setItemLevel(int32 index, uint8 level);
	void setObjectWidth(int32 index, TextFixed width);

	// The font used for the items shaped from now on.
	void setFont(const QFont &font);

	// Shapes the item when it has no glyphs yet.
	void shape(int32 index);
	ShapedItem item(int32 index) const;
	// min(0, ...) is left to the caller: the raw right bearing of a glyph of a shaped item.
	TextFixed glyphRightBearing(int32 index, int32 glyph) const;

	// Grapheme, line-break and white-space marks per character; null when the engine has none.
	// Shaping may move them: read again after every shape().
	const uint8 *charAttributes() const;

	// Glyphs glyphFrom..glyphTo of a shaped item for the characters charFrom..charTo (positions
	// in the string), drawn with the painter's pen at the base line position.
	void draw(QPainter &p, QPointF position, int32 index, int32 glyphFrom, int32 glyphTo, int32 charFrom, int32 charTo) const;

	static void bidiReorder(int32 count, const uint8 *levels, int32 *visualOrder);

	// Resolved Unicode scripts (QChar::Script) of the characters of text.
	static void initScripts(const QChar *text, int32 length, uint8 *scripts);

	struct Private;

private:
	Private *d() const;

	alignas(std::max_align_t) unsigned char _storage[11264];
};
