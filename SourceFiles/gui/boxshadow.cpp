/*
 * Draws a soft shadow around a box, and grabs what lies behind a window where the desktop does not
 * blend. build() turns one grey corner picture into a pixmap of four corners, a list of edge
 * colours and, on retina screens, four one-pixel strips. paint() and margins() read that state;
 * while _size is 0 one draws nothing and the other is empty. screenBehind() first asks
 * desktopBlendsWindows(), which looks for a compositor.
 */
#include "gui/boxshadow.h"

#include "core/settings.h"
#include "gui/painter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// At least 1, because sizes in device pixels are divided by it.
int intRetina() {
	return std::max(cIntRetinaFactor(), 1);
}

double retina() {
	return std::max(cRetinaFactor(), 1.);
}

} // namespace

BoxShadow::BoxShadow(const style::sprite &topLeft) {
	if (topLeft.width() / intRetina() <= 0) {
		return;
	}
	build(spriteSheet().copy(topLeft).toImage());
}

BoxShadow::BoxShadow(const QImage &topLeftCorner) {
	build(topLeftCorner);
}

void BoxShadow::build(const QImage &corner) {
	const auto factor = intRetina();
	// _size is in logical pixels, _rsize the same length in device pixels without the remainder: a
	// corner 25 pixels wide at factor 2 gives 12 and 24.
	_size = corner.width() / factor;
	_rsize = _size * factor;
	if (!_size) {
		return;
	}
	QImage image(2 * _rsize, 2 * _rsize, QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::white);
	{
		QPainter p(&image);
		p.setCompositionMode(QPainter::CompositionMode_Source);
		p.drawImage(QRect(0, 0, _rsize, _rsize), corner.convertToFormat(QImage::Format_ARGB32_Premultiplied), QRect(0, 0, _rsize, _rsize));
	}
	// Grey to shadow: alpha = 255 - the low byte, colour black.
	for (auto y = 0; y < image.height(); ++y) {
		auto line = reinterpret_cast<uint32 *>(image.scanLine(y));
		for (auto x = 0; x < image.width(); ++x) {
			// White ends up fully clear: 0xFFFFFFFF gives 0xFF000000, and the shift drops it all.
			// A grey of 0xFFC0C0C0 leaves 0x3F in the low byte, which becomes alpha 63.
			line[x] = (line[x] ^ 0x00FFFFFFU) << 24;
		}
	}
	{
		QPainter p(&image);
		p.setCompositionMode(QPainter::CompositionMode_Source);
		// The vertical flip comes first, so that the horizontal one can copy the whole left half,
		// both corners at once. Source mode replaces the alpha there instead of blending with it.
		const auto vertical = image.mirrored(false, true);
		p.drawImage(QPoint(0, _rsize), vertical, QRect(0, _rsize, _rsize, _rsize));
		const auto horizontal = image.mirrored(true, false);
		p.drawImage(QPoint(_rsize, 0), horizontal, QRect(_rsize, 0, _rsize, 2 * _rsize));
	}
	image.setDevicePixelRatio(retina());
	_corners = QPixmap::fromImage(image, Qt::ColorOnly);
	_corners.setDevicePixelRatio(retina());

	_colors.reserve(_rsize);
	auto previous = 0;
	const auto row = reinterpret_cast<const uint32 *>(image.constScanLine(_rsize - 1));
	for (auto x = 0; x < _rsize; ++x) {
		const auto alpha = int(row[x] >> 24);
		// The last row of the corner is the profile of a straight side, from the outside in. It is
		// read until the alpha first falls: 0, 4, 9, 15, 12 keeps four colours.
		if (alpha < previous) {
			break;
		}
		_colors.push_back(style::Color(0, 0, 0, uchar(alpha)));
		previous = alpha;
	}
	if (cRetina()) {
		const auto n = _colors.size();
		const auto strip = [&](const QRect &rect) {
			auto result = QPixmap::fromImage(image.copy(rect), Qt::ColorOnly);
			result.setDevicePixelRatio(retina());
			return result;
		};
		_left = strip(QRect(0, _rsize - 1, n, 1));
		_top = strip(QRect(_rsize - 1, 0, 1, n));
		_right = strip(QRect(2 * _rsize - n, _rsize, n, 1));
		_bottom = strip(QRect(_rsize, 2 * _rsize - n, 1, n));
	}
}

QMargins BoxShadow::margins(int shift) const {
	if (!_size) {
		return QMargins();
	}
	// These match the reach of paint(): the shift moves the shadow down, so the top loses it twice
	// and the bottom not at all. Six logical pixels and a shift of 1 give 5, 4, 5, 6.
	const auto countw = _colors.size() / intRetina();
	return QMargins(countw - shift, countw - 2 * shift, countw - shift, countw);
}

void BoxShadow::paint(QPainter &p, const QRect &box, int shift, int sides) const {
	if (!_size) {
		return;
	}
	const auto factor = intRetina();
	const auto count = _colors.size();
	const auto countw = count / factor;
	const auto rshift = shift * factor;
	// How far a corner reaches into the box. With _size 10, countw 6 and shift 1 it is 5: the left
	// corners run from x - 5 to x + 5, where the straight side takes over.
	const auto minus = _size - countw + shift;
	const auto x = box.x(), y = box.y(), w = box.width(), h = box.height();
	const auto left = (sides & ShadowLeft), top = (sides & ShadowTop), right = (sides & ShadowRight), bottom = (sides & ShadowBottom);
	if (left && top) {
		p.drawPixmap(QPoint(x - _size + minus, y - _size + minus + shift), _corners, QRect(0, 0, _rsize, _rsize));
	}
	if (right && top) {
		p.drawPixmap(QPoint(x + w - minus, y - _size + minus + shift), _corners, QRect(_rsize, 0, _rsize, _rsize));
	}
	if (right && bottom) {
		p.drawPixmap(QPoint(x + w - minus, y + h - minus + shift), _corners, QRect(_rsize, _rsize, _rsize, _rsize));
	}
	if (left && bottom) {
		p.drawPixmap(QPoint(x - _size + minus, y + h - minus + shift), _corners, QRect(0, _rsize, _rsize, _rsize));
	}
	const auto l = left ? minus : 0, t = top ? minus : 0, r = right ? minus : 0, b = bottom ? minus : 0;
	if (cRetina() && !_left.isNull()) {
		const auto smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
		p.setRenderHint(QPainter::SmoothPixmapTransform, false);
		if (left) {
			p.drawPixmap(QRect(x - countw + shift, y + t + shift, countw - shift, h - b - t), _left, QRect(0, 0, count - rshift, 1));
		}
		if (top) {
			p.drawPixmap(QRect(x + l, y - countw + 2 * shift, w - r - l, countw - 2 * shift), _top, QRect(0, 0, 1, count - 2 * rshift));
		}
		if (right) {
			p.drawPixmap(QRect(x + w, y + t + shift, countw - shift, h - b - t), _right, QRect(rshift, 0, count - rshift, 1));
		}
		if (bottom) {
			p.drawPixmap(QRect(x + l, y + h, w - r - l, countw), _bottom, QRect(0, 0, 1, count));
		}
		p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
		return;
	}
	p.setPen(Qt::NoPen);
	// Colour 0 is the outermost line. The innermost ones, which the shift pushes under the box,
	// are skipped: with 6 colours and shift 1 the left side draws 0 to 4, ending at x - 1.
	for (auto i = 0; i < count; ++i) {
		const auto &brush = _colors[i]->brush;
		if (left && i + shift < count) {
			p.fillRect(x - count + shift + i, y + t + shift, 1, h - b - t, brush);
		}
		if (top && 2 * shift + i < count) {
			p.fillRect(x + l, y - count + 2 * shift + i, w - r - l, 1, brush);
		}
		if (right && i + shift < count) {
			p.fillRect(x + w + count - shift - i - 1, y + t + shift, 1, h - b - t, brush);
		}
		if (bottom) {
			p.fillRect(x + l, y + h + count - i - 1, w - r - l, 1, brush);
		}
	}
}

namespace {

// One connection for the life of the process: a menu opens far more often than the
// compositor comes or goes, so only the answer is asked again each time.
struct OwnXConnection {
	xcb_connection_t *connection = nullptr;
	int screen = 0;

	~OwnXConnection() {
		if (connection) {
			xcb_disconnect(connection);
		}
	}
	xcb_connection_t *get() {
		// xcb_connect() never returns null: a failed connection is an object in an error state
		// that still has to be disconnected. The new one can fail too, so the caller tests it.
		if (connection && xcb_connection_has_error(connection)) {
			xcb_disconnect(connection);
			connection = nullptr;
		}
		if (!connection) {
			connection = xcb_connect(nullptr, &screen);
		}
		return connection;
	}
};

} // namespace

bool desktopBlendsWindows() {
	if (QGuiApplication::platformName() != QLatin1String("xcb")) {
		return true;
	}
	// Asked on a connection of our own: the toolkit's native interface would load its GL
	// integration to answer, which the client otherwise never needs.
	static OwnXConnection own;
	const auto connection = own.get();
	if (xcb_connection_has_error(connection)) {
		return true;
	}
	// A compositing manager owns the selection named after its screen, _NET_WM_CM_S0 for screen 0.
	// Asking does not create the atom, so a missing one already means no compositor.
	const auto name = QByteArray("_NET_WM_CM_S") + QByteArray::number(own.screen);
	const auto atom = xcb_intern_atom_reply(connection,
		xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
	auto result = false;
	if (atom && atom->atom != XCB_ATOM_NONE) {
		const auto owner = xcb_get_selection_owner_reply(connection,
			xcb_get_selection_owner(connection, atom->atom), nullptr);
		result = owner && owner->owner != XCB_NONE;
		std::free(owner);
	}
	std::free(atom);
	return result;
}

QPixmap screenBehind(const QRect &global) {
	if (global.isEmpty() || desktopBlendsWindows()) {
		return QPixmap();
	}
	const auto screen = QGuiApplication::screenAt(global.center());
	const auto shown = screen ? screen : QGuiApplication::primaryScreen();
	if (!shown) {
		return QPixmap();
	}
	// The grab counts from the screen's own corner: x 2000 on a screen that starts at 1920 becomes
	// 80.
	const auto at = global.topLeft() - shown->geometry().topLeft();
	return shown->grabWindow(0, at.x(), at.y(), global.width(), global.height());
}
