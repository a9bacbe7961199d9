#include "gui/art_pictures.h"

#include "core/settings.h"

#include <QHash>

const QPixmap &artPicture(const char *name) {
	static QHash<QByteArray, QPixmap> loaded;
	const auto key = QByteArray(name);
	auto i = loaded.find(key);
	if (i == loaded.end()) {
		QPixmap picture;
		const auto base = QStringLiteral(":/gui/art/") + QString::fromLatin1(name);
		if (cRetina()) {
			picture = QPixmap(base + QStringLiteral("@2x.png"));
			picture.setDevicePixelRatio(cRetinaFactor());
		} else {
			picture = QPixmap(base + QStringLiteral(".png"));
		}
		i = loaded.insert(key, picture);
	}
	return i.value();
}
