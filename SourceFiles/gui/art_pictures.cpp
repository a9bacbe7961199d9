#include "gui/art_pictures.h"

#include "core/settings.h"

#include <QFile>
#include <QHash>
#include <QImageReader>

QImage readArtImage(const QString &path) {
	QFile file(path);
	if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) && file.open(QIODevice::ReadOnly)) {
		QImageReader reader(&file, QByteArrayLiteral("png"));
		reader.setAutoDetectImageFormat(false);
		auto result = reader.read();
		if (!result.isNull()) {
			return result;
		}
	}
	return QImage(path);
}

QPixmap readArtPixmap(const QString &path) {
	return QPixmap::fromImage(readArtImage(path));
}

const QPixmap &artPicture(const char *name) {
	static QHash<QByteArray, QPixmap> loaded;
	const auto key = QByteArray(name);
	auto i = loaded.find(key);
	if (i == loaded.end()) {
		QPixmap picture;
		const auto base = QStringLiteral(":/gui/art/") + QString::fromLatin1(name);
		if (cRetina()) {
			picture = readArtPixmap(base + QStringLiteral("@2x.png"));
			picture.setDevicePixelRatio(cRetinaFactor());
		} else {
			picture = readArtPixmap(base + QStringLiteral(".png"));
		}
		i = loaded.insert(key, picture);
	}
	return i.value();
}
