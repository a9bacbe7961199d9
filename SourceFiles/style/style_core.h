// Colours, fonts and sprite rectangles of the style tables: small handles to shared records,
// so that the thousands of style fields cost one record per distinct value.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QMap>
#include <QPen>
#include <QRect>
#include <QString>
#include <QVector>

namespace anim {

// A transition maps the total change and the fraction of the duration (0..1) to the part of
// the change reached; an animated value is start + transition(delta, dt).
using Transition = double (*)(const double &delta, const double &dt);

double linear(const double &delta, const double &dt);
double easeOutCirc(const double &delta, const double &dt);
double easeInCirc(const double &delta, const double &dt);

} // namespace anim

namespace style {

enum FontFlags : unsigned int {
	FontBold = 0x01,
	FontItalic = 0x02,
	FontUnderline = 0x04,
};
constexpr int FontFlagsCount = 8;

class FontData;
class ColorData;

// Handle to a shared font record; two fonts of equal (size, flags, family) share one record.
class font {
public:
	font() = default;
	font(int size, unsigned int flags, int family);
	font(int size, unsigned int flags, const QString &family);
	font(int size, unsigned int flags, int family, const font *variants);
	font(FontData *data) : ptr(data) {
	}

	FontData *operator->() const {
		return ptr;
	}
	FontData *v() const {
		return ptr;
	}
	bool valid() const {
		return ptr != nullptr;
	}

private:
	FontData *ptr = nullptr;
};

inline bool operator==(const font &a, const font &b) {
	return a.v() == b.v();
}
inline bool operator!=(const font &a, const font &b) {
	return a.v() != b.v();
}

class FontData {
public:
	// Built by the font cache only; see font.
	FontData(int size, unsigned int flags, int family, const font *variants);

	int width(const QString &text) const {
		return metrics.horizontalAdvance(text);
	}
	int width(QChar ch) const {
		return metrics.horizontalAdvance(ch);
	}
	QString elided(const QString &text, int width, Qt::TextElideMode mode = Qt::ElideRight) const {
		return metrics.elidedText(text, mode, width);
	}

	font bold(bool set = true);
	font italic(bool set = true);
	font underline(bool set = true);
	font otherFlagsFont(unsigned int flag, bool set);

	int size() const {
		return _size;
	}
	unsigned int flags() const {
		return _flags;
	}
	int family() const {
		return _family;
	}

	struct Measures {
		int height = 0;
		int ascent = 0;
		int descent = 0;
		int spaceWidth = 0;
		int ellipsisWidth = 0;
	};
	// One of the measures, read as an int. They are taken from the metrics when one is first read:
	// each takes a font match, and the tables make far more fonts than the first window draws with.
	class Measure {
	public:
		Measure(const FontData *font, int Measures::*field) : _font(font), _field(field) {
		}
		operator int() const {
			return _font->measures().*_field;
		}

	private:
		const FontData *_font;
		int Measures::*_field;
	};

	QFont qfont;
	QFontMetrics metrics;
	const Measure height{ this, &Measures::height };
	const Measure ascent{ this, &Measures::ascent };
	const Measure descent{ this, &Measures::descent };
	const Measure spaceWidth{ this, &Measures::spaceWidth };
	const Measure ellipsisWidth{ this, &Measures::ellipsisWidth };
	font variants[FontFlagsCount];

	// Whether the measures have been taken (the font matched).
	bool measured() const {
		return _measured;
	}

private:
	const Measures &measures() const;

	mutable Measures _measures;
	mutable bool _measured = false;
	int _size = 0;
	unsigned int _flags = 0;
	int _family = 0;
};

// Shared colour record with a ready pen and brush.
class ColorData {
public:
	ColorData(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
	ColorData(const ColorData &other) = default;
	void set(const QColor &c);

	QColor color;
	QPen pen;
	QBrush brush;
};

// Handle to a colour: shared from the cache, or owning a private record after set().
class Color {
public:
	Color() = default;
	Color(const Color &other);
	Color(const QColor &c);
	Color(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255);
	Color &operator=(const Color &other);
	~Color();

	// Points at the shared record of this value; only for handles that own nothing.
	void init(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

	// Gives this handle a value of its own, leaving the shared record alone.
	void set(const QColor &c);
	void set(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

	ColorData *operator->() const {
		return ptr;
	}
	ColorData *v() const {
		return ptr;
	}
	bool isNull() const {
		return ptr == nullptr;
	}
	bool owns() const {
		return owner;
	}

private:
	ColorData *ptr = nullptr;
	bool owner = false;
};
using color = Color;

// Colours of equal value count as equal whether shared or owned; the null colour equals only itself.
bool operator==(const Color &a, const Color &b);
inline bool operator!=(const Color &a, const Color &b) {
	return !(a == b);
}

// A rectangle of the sprite sheet of the scale in effect; the null sprite draws nothing.
class sprite : public QRect {
public:
	sprite() = default;
	sprite(int x, int y, int w, int h) : QRect(x, y, w, h) {
	}
};

// The layout is always left to right, so a rectangle measured from the left edge stays as it is.
inline QRect mirroredRect(int x, int y, int w, int h, int outerWidth) {
	return QRect(x, y, w, h);
}
inline QRect mirroredRect(const QRect &r, int outerWidth) {
	return r;
}

// Width in pixels of the sprite sheet in use.
extern int _spriteWidth;

extern QVector<QString> _fontFamilies;
extern QMap<unsigned int, FontData *> _fontsMap;
extern QMap<unsigned int, ColorData *> _colorsMap;

// Frees every shared font and colour record. While an application object exists the records
// stay until it has been destroyed, so that nothing that may still paint (a late window, a
// queued update) reads freed memory; without one they are freed at once.
void stopManager();

namespace internal {

// Frees the shared records now and empties both caches.
void destroySharedData();

} // namespace internal
} // namespace style
