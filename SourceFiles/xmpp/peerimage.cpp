#include "peerimage.h"

#include <QMutex>
#include <QMutexLocker>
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

class BuiltInSource final : public PeerImageSource {
public:
	PeerImagePtr cloudImage(const QString &, const QString &key) override {
		return PeerImagePtr(new UnloadedCloudImage(key));
	}
	PeerImagePtr defaultUserAvatar(int index) override { return index == 1 ? _female : _male; }
	PeerImagePtr defaultGroupAvatar() override { return _group; }
	PeerImagePtr defaultChannelAvatar() override { return _channel; }
	PeerImagePtr defaultBotAvatar() override { return _bot; }

private:
	PeerImagePtr _male = drawnAvatar(0xff5b9bd5);
	PeerImagePtr _female = drawnAvatar(0xffe57373);
	PeerImagePtr _group = drawnAvatar(0xff66bb6a);
	PeerImagePtr _channel = drawnAvatar(0xffffa726);
	PeerImagePtr _bot = drawnAvatar(0xff8d6e63);
};

struct Sources {
	QMutex mutex;
	QSharedPointer<PeerImageSource> installed;
	QSharedPointer<PeerImageSource> builtIn;
};

Sources &sources() {
	static Sources *value = new Sources();
	return *value;
}

QSharedPointer<PeerImageSource> source() {
	QMutexLocker lock(&sources().mutex);
	if (sources().installed) {
		return sources().installed;
	}
	if (!sources().builtIn) {
		sources().builtIn.reset(new BuiltInSource());
	}
	return sources().builtIn;
}

} // namespace

LocalPeerImage::LocalPeerImage(const QImage &image, const QByteArray &format) : _image(image), _format(format) {
}

QImage LocalPeerImage::circleImage(int width, int height) const {
	return circleCut(_image, width, height);
}

QImage circleCut(const QImage &image, int width, int height) {
	QImage result(qMax(width, 1), qMax(height, 1), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::transparent);
	if (image.isNull()) {
		return result;
	}
	QPainter p(&result);
	p.setRenderHint(QPainter::Antialiasing);
	p.setRenderHint(QPainter::SmoothPixmapTransform);
	QPainterPath circle;
	circle.addEllipse(QRectF(0, 0, result.width(), result.height()));
	p.setClipPath(circle);
	p.drawImage(result.rect(), image.scaled(result.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
	return result;
}

void setPeerImageSource(QSharedPointer<PeerImageSource> source) {
	QMutexLocker lock(&sources().mutex);
	sources().installed = source;
}

PeerImagePtr blankPeerImage() {
	static const PeerImagePtr blank(new BlankImage());
	return blank;
}

PeerImagePtr cloudPeerImage(const QString &owner, const QString &key) {
	return source()->cloudImage(owner, key);
}

PeerImagePtr defaultUserAvatar(int index) {
	return source()->defaultUserAvatar(index);
}

PeerImagePtr defaultGroupAvatar() {
	return source()->defaultGroupAvatar();
}

PeerImagePtr defaultChannelAvatar() {
	return source()->defaultChannelAvatar();
}

PeerImagePtr defaultBotAvatar() {
	return source()->defaultBotAvatar();
}

} // namespace Xmpp
