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

QImage circleAvatar(const Xmpp::PeerImagePtr &photo, int side) {
	if (!photo) {
		return QImage();
	}
	struct Entry {
		QWeakPointer<Xmpp::PeerImage> source;
		bool loaded = false;
		QImage image;
	};
	// Bounded: a long scroll through many senders starts over rather than grow.
	constexpr auto kLimit = 512;
	static QHash<QPair<quintptr, int>, Entry> cache;
	const auto key = qMakePair(quintptr(photo.data()), side);
	auto i = cache.find(key);
	if (i == cache.end()) {
		if (cache.size() >= kLimit) {
			cache.clear();
		}
		i = cache.insert(key, Entry());
	}
	const auto loaded = photo->isLoaded();
	// The weak pointer tells a new picture at the address of a deleted one.
	if (i->image.isNull() || i->loaded != loaded || i->source.toStrongRef() != photo) {
		i->source = photo.toWeakRef();
		i->loaded = loaded;
		i->image = photo->circleImage(side, side);
	}
	return i->image;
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
