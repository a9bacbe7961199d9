#include "gui/firstframe.h"

#include <QEvent>
#include <QGuiApplication>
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

bool paintBeforeMap(QWidget *window) {
	const auto handle = window->windowHandle();
	if (QGuiApplication::platformName() != QLatin1String("xcb") || !handle) {
		releaseConnection();
		return false;
	}
	const auto x = connection();
	if (!x) {
		return false;
	}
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
	const auto picture = window->grab().toImage().convertToFormat(
		depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
	if ((depth != 24 && depth != 32) || !zPixmap32(x, depth) || picture.width() != width
			|| picture.height() != height) {
		releaseConnection();
		return false;
	}
	const auto pixmap = xcb_generate_id(x);
	xcb_create_pixmap(x, depth, pixmap, id, width, height);
	const auto gc = xcb_generate_id(x);
	xcb_create_gc(x, gc, pixmap, 0, nullptr);
	// As many rows a request as the server takes.
	const auto line = picture.bytesPerLine();
	const auto limit = int(xcb_get_maximum_request_length(x) * 4) - 64;
	const auto rows = std::max(1, limit / line);
	for (auto y = 0; y < height; y += rows) {
		const auto count = std::min(rows, height - y);
		xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, uint16_t(count), 0, int16_t(y), 0,
			depth, uint32_t(count * line), picture.constScanLine(y));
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
	return true;
}

} // namespace FirstFrame
