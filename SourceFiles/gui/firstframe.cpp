#include "gui/firstframe.h"

#include "core/logs.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace FirstFrame {
namespace {

xcb_connection_t *gConnection = nullptr;

xcb_connection_t *connection() {
	if (gConnection && xcb_connection_has_error(gConnection)) {
		releaseConnection();
	}
	if (!gConnection) {
		// Not the toolkit's: its native interface loads the GL integration to answer.
		gConnection = xcb_connect(nullptr, nullptr);
	}
	return xcb_connection_has_error(gConnection) ? nullptr : gConnection;
}

// Drops the background once the window's first exposure arrived: the server painted the picture
// for it before telling the window, which paints itself now.
class DropOnExpose : public QObject {
public:
	DropOnExpose(QWindow *window, xcb_window_t id) : QObject(window), _id(id) {
		window->installEventFilter(this);
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override {
		if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
			watched->removeEventFilter(this);
			if (const auto x = connection()) {
				const uint32_t none = XCB_BACK_PIXMAP_NONE;
				xcb_change_window_attributes(x, _id, XCB_CW_BACK_PIXMAP, &none);
				xcb_flush(x);
			}
			releaseConnection();
			deleteLater();
		}
		return false;
	}

private:
	xcb_window_t _id = 0;
};

bool zPixmap32(xcb_connection_t *x, uint8_t depth) {
	const auto setup = xcb_get_setup(x);
	if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
		return false;
	}
	for (auto i = xcb_setup_pixmap_formats_iterator(setup); i.rem; xcb_format_next(&i)) {
		if (i.data->depth == depth) {
			return i.data->bits_per_pixel == 32 && i.data->scanline_pad == 32;
		}
	}
	return false;
}

} // namespace

void lendConnection(xcb_connection_t *lent) {
	releaseConnection();
	gConnection = lent;
}

void releaseConnection() {
	if (const auto x = std::exchange(gConnection, nullptr)) {
		xcb_disconnect(x);
	}
}

bool paintBeforeMap(QWidget *window, const QColor &background, const std::vector<QWidget*> &painted) {
	const auto handle = window->windowHandle();
	if (QGuiApplication::platformName() != QLatin1String("xcb") || !handle) {
		releaseConnection();
		return false;
	}
	const auto x = connection();
	if (!x) {
		return false;
	}
	QElapsedTimer timer;
	timer.start();
	const auto id = xcb_window_t(window->winId());
	// The window and its last geometry reach the server on the toolkit's connection first.
	QGuiApplicationPrivate::platformIntegration()->sync();
	const auto geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
	if (!geometry) {
		releaseConnection();
		return false;
	}
	const auto depth = geometry->depth;
	const auto width = geometry->width;
	const auto height = geometry->height;
	std::free(geometry);
	const auto ratio = window->devicePixelRatioF();
	if ((depth != 24 && depth != 32) || !zPixmap32(x, depth)
			|| QSize(width, height) != (QSizeF(window->size()) * ratio).toSize()) {
		releaseConnection();
		return false;
	}
	const auto pixmap = xcb_generate_id(x);
	xcb_create_pixmap(x, depth, pixmap, id, width, height);
	const auto gc = xcb_generate_id(x);
	const uint32_t fill = depth == 32 ? background.rgba() : (background.rgba() & 0xffffffu);
	xcb_create_gc(x, gc, pixmap, XCB_GC_FOREGROUND, &fill);
	const xcb_rectangle_t whole = { 0, 0, width, height };
	xcb_poly_fill_rectangle(x, pixmap, gc, 1, &whole);
	// The given parts painted over it (what is cheap to paint and stands out from the colour: the
	// whole window's picture took longer to paint and send than its first paint comes after the map).
	const auto limit = int(xcb_get_maximum_request_length(x) * 4) - 64;
	for (const auto part : painted) {
		if (!part || part->isHidden() || part->window() != window) {
			continue;
		}
		const auto picture = part->grab().toImage().convertToFormat(
			depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
		const auto at = (QPointF(part->mapTo(window, QPoint())) * ratio).toPoint();
		const auto line = picture.bytesPerLine();
		const auto rows = std::max(1, limit / std::max(line, 1));
		for (auto y = 0; y < picture.height(); y += rows) {
			const auto count = std::min(rows, picture.height() - y);
			xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(picture.width()), uint16_t(count),
				int16_t(at.x()), int16_t(at.y() + y), 0, depth, uint32_t(count * line), picture.constScanLine(y));
		}
	}
	const auto set = xcb_change_window_attributes_checked(x, id, XCB_CW_BACK_PIXMAP, &pixmap);
	// The window holds the picture now.
	xcb_free_gc(x, gc);
	xcb_free_pixmap(x, pixmap);
	// Waited for: the toolkit's map, on its own connection, must find the background set.
	if (const auto error = xcb_request_check(x, set)) {
		std::free(error);
		releaseConnection();
		return false;
	}
	new DropOnExpose(handle, id);
	PEXI_LOG_DEBUG(QStringLiteral("First frame: %1 x %2 handed to the X server in %3 us")
		.arg(width).arg(height).arg(timer.nsecsElapsed() / 1000));
	return true;
}

} // namespace FirstFrame
