#include "historyUI/items/rowpictures.h"

#include "core/settings.h"
#include "style/style.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

static void initAttentionArt() {
	Q_INIT_RESOURCE(attention_art);
}

namespace AttentionRows {

const QPixmap &rowPicture(const QString &path) {
	static QHash<QString, QPixmap> cache;
	static const bool initialized = (initAttentionArt(), true);
	Q_UNUSED(initialized);
	auto i = cache.find(path);
	if (i == cache.end()) {
		i = cache.insert(path, QPixmap(path));
	}
	return *i;
}

QPixmap roundedPicture(const QPixmap &picture, int side) {
	const auto factor = qMax(1, cIntRetinaFactor());
	QPixmap result(side * factor, side * factor);
	result.fill(Qt::transparent);
	if (picture.isNull() || side <= 0) {
		return result;
	}
	QPainter p(&result);
	p.setRenderHint(QPainter::Antialiasing);
	p.setRenderHint(QPainter::SmoothPixmapTransform);
	QPainterPath clip;
	const auto radius = double(st::msgRadius) * factor;
	clip.addRoundedRect(QRectF(result.rect()), radius, radius);
	p.setClipPath(clip);
	p.drawPixmap(result.rect(), picture);
	p.end();
	result.setDevicePixelRatio(factor);
	return result;
}

} // namespace AttentionRows
