#include "peerimage.h"

#include "core/hosts.h"
#include "xmpphost.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace Xmpp {
namespace {

class BlankImage final : public PeerImage {
public:
	bool isNull() const override { return true; }
	QImage circleImage(int width, int height) const override {
		QImage result(qMax(width, 1), qMax(height, 1), QImage::Format_ARGB32_Premultiplied);
		result.fill(Qt::transparent);
		return result;
	}
};

// Stands in for a cloud picture while no registry is installed: it knows its key, never loads.
class UnloadedCloudImage final : public PeerImage {
public:
	explicit UnloadedCloudImage(const QString &key) : _key(key) {}
	bool isLoaded() const override { return false; }
	QImage circleImage(int width, int height) const override { return blankPeerImage()->circleImage(width, height); }
	QString cloudKey() const override { return _key; }

private:
	QString _key;
};

PeerImagePtr drawnAvatar(QRgb color) {
	QImage image(150, 150, QImage::Format_ARGB32_Premultiplied);
	image.fill(QColor::fromRgb(color));
	return PeerImagePtr(new LocalPeerImage(image, "PNG"));
}

// The built-in pictures while no registry answers: plain drawn circles, made once.
struct DrawnAvatars {
	PeerImagePtr male = drawnAvatar(0xff5b9bd5);
	PeerImagePtr female = drawnAvatar(0xffe57373);
	PeerImagePtr group = drawnAvatar(0xff66bb6a);
	PeerImagePtr channel = drawnAvatar(0xffffa726);
	PeerImagePtr bot = drawnAvatar(0xff8d6e63);
};

const DrawnAvatars &drawnAvatars() {
	static const DrawnAvatars *value = new DrawnAvatars();
	return *value;
}

} // namespace

LocalPeerImage::LocalPeerImage(const QImage &image, const QByteArray &format) : _image(image), _format(format) {
}

QImage LocalPeerImage::circleImage(int width, int height) const {
	return circleCut(_image, width, height);
}

namespace {

// A list paints the same few circles over and over, and the smooth scaling is most of a row's
// paint. An image's cache key names its pixels (any change makes a new key), so a circle found by
// it and the size is the one that would be cut again.
using CircleKey = QPair<qint64, qint64>;

QMutex &circlesMutex() {
	static QMutex result;
	return result;
}

QCache<CircleKey, QImage> &circles() {
	static QCache<CircleKey, QImage> result(8 * 1024 * 1024);
	return result;
}

} // namespace

QImage circleCut(const QImage &image, int width, int height) {
	width = qMax(width, 1);
	height = qMax(height, 1);
	const CircleKey key(image.cacheKey(), (qint64(width) << 32) | qint64(height));
	if (!image.isNull()) {
		QMutexLocker lock(&circlesMutex());
		if (const auto cached = circles().object(key)) {
			return *cached;
		}
	}
	QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::transparent);
	if (image.isNull()) {
		return result;
	}
	{
		QPainter p(&result);
		p.setRenderHint(QPainter::Antialiasing);
		p.setRenderHint(QPainter::SmoothPixmapTransform);
		QPainterPath circle;
		circle.addEllipse(QRectF(0, 0, result.width(), result.height()));
		p.setClipPath(circle);
		p.drawImage(result.rect(), image.scaled(result.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
	}
	QMutexLocker lock(&circlesMutex());
	circles().insert(key, new QImage(result), int(qMin<qint64>(result.sizeInBytes(), 8 * 1024 * 1024)));
	return result;
}

PeerImagePtr Host::cloudImage(const QString &owner, const QString &key) {
	Hosts::defaultAnswered("Xmpp::Host::cloudImage");
	return PeerImagePtr(new UnloadedCloudImage(key));
}

PeerImagePtr Host::defaultUserAvatar(int index) {
	Hosts::defaultAnswered("Xmpp::Host::defaultAvatars");
	return index == 1 ? drawnAvatars().female : drawnAvatars().male;
}

PeerImagePtr Host::defaultGroupAvatar() {
	Hosts::defaultAnswered("Xmpp::Host::defaultAvatars");
	return drawnAvatars().group;
}

PeerImagePtr Host::defaultChannelAvatar() {
	Hosts::defaultAnswered("Xmpp::Host::defaultAvatars");
	return drawnAvatars().channel;
}

PeerImagePtr Host::defaultBotAvatar() {
	Hosts::defaultAnswered("Xmpp::Host::defaultAvatars");
	return drawnAvatars().bot;
}

PeerImagePtr blankPeerImage() {
	static const PeerImagePtr blank(new BlankImage());
	return blank;
}

PeerImagePtr cloudPeerImage(const QString &owner, const QString &key) {
	return host().cloudImage(owner, key);
}

PeerImagePtr defaultUserAvatar(int index) {
	return host().defaultUserAvatar(index);
}

PeerImagePtr defaultGroupAvatar() {
	return host().defaultGroupAvatar();
}

PeerImagePtr defaultChannelAvatar() {
	return host().defaultChannelAvatar();
}

PeerImagePtr defaultBotAvatar() {
	return host().defaultBotAvatar();
}

} // namespace Xmpp
