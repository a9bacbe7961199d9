#include "app/columns/backgroundcache.h"

#include "core/settings.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kCacheDelay = 3000;

} // namespace

BackgroundCache::BackgroundCache(QObject *parent)
: QObject(parent) {
	_timer.setSingleShot(true);
	_timer.setInterval(kCacheDelay);
	connect(&_timer, &QTimer::timeout, this, &BackgroundCache::make);
}

QPixmap BackgroundCache::cached(const QRect &area, int &x, int &y) {
	if (!_picture.isNull() && area == _target) {
		x = _offsetX;
		y = _offsetY;
		return _picture;
	}
	if (area != _pendingTarget || !_timer.isActive()) {
		_pendingTarget = area;
		_timer.start();
	}
	return QPixmap();
}

void BackgroundCache::params(const QRect &area, QRect &to, QRect &from) {
	const auto background = cChatBackground();
	const auto W = background ? background->width() : 0;
	const auto H = background ? background->height() : 0;
	if (!W || !H || area.isEmpty()) {
		to = from = QRect();
		return;
	}
	if (qint64(W) * area.height() <= qint64(H) * area.width()) {
		const auto scale = double(area.width()) / W;
		auto wanted = int(std::ceil(area.height() / scale));
		if (wanted > H) {
			wanted = H;
		} else if ((wanted % 2) != (H % 2)) {
			++wanted;
		}
		to = QRect(0, int((area.height() - wanted * scale) / 2), area.width(), int(std::ceil(wanted * scale)));
		from = QRect(0, (H - wanted) / 2, W, wanted);
	} else {
		const auto scale = double(area.height()) / H;
		auto wanted = int(std::ceil(area.width() / scale));
		if (wanted > W) {
			wanted = W;
		} else if ((wanted % 2) != (W % 2)) {
			++wanted;
		}
		to = QRect(int((area.width() - wanted * scale) / 2), 0, int(std::ceil(wanted * scale)), area.height());
		from = QRect((W - wanted) / 2, 0, wanted, H);
	}
}

void BackgroundCache::make() {
	const auto background = cChatBackground();
	if (!background || background->isNull() || _pendingTarget.isEmpty()) {
		return;
	}
	const auto factor = cIntRetinaFactor();
	if (cTileBackground()) {
		QImage image(_pendingTarget.size() * factor, QImage::Format_RGB32);
		image.setDevicePixelRatio(cRetinaFactor());
		{
			QPainter p(&image);
			const auto tileW = background->width() / cRetinaFactor();
			const auto tileH = background->height() / cRetinaFactor();
			const auto columns = int(std::ceil(_pendingTarget.width() / tileW));
			const auto rows = int(std::ceil(_pendingTarget.height() / tileH));
			for (auto i = 0; i < columns; ++i) {
				for (auto j = 0; j < rows; ++j) {
					p.drawPixmap(QPointF(i * tileW, j * tileH), *background);
				}
			}
		}
		_offsetX = _offsetY = 0;
		_picture = QPixmap::fromImage(image);
	} else {
		QRect to, from;
		params(_pendingTarget, to, from);
		_offsetX = to.x();
		_offsetY = to.y();
		_picture = QPixmap::fromImage(background->toImage().copy(from).scaled(to.size() * factor,
			Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
		_picture.setDevicePixelRatio(cRetinaFactor());
	}
	_target = _pendingTarget;
	emit changed();
}

void BackgroundCache::drop() {
	_picture = QPixmap();
	_target = QRect();
	_timer.stop();
	emit changed();
}
