#include "screenshot/screenshoticons.h"

#include "core/settings.h"
#include "gui/emoji/emoji_config.h"

#include <QHash>

namespace {

// On a high-density screen the double-size picture with its pixel ratio; at another interface
// scale a smooth copy at the scaled width, taken from the double-size picture so that it stays
// sharp when enlarged.
const QPixmap &icon(const char *name) {
	static QHash<QByteArray, QPixmap> loaded;
	const auto key = QByteArray(name) + '@' + QByteArray::number(convertScale(100));
	auto i = loaded.find(key);
	if (i == loaded.end()) {
		// The pictures are compiled in with the emoji sheets.
		initEmojiResources();
		const auto base = QStringLiteral(":/gui/art/") + QString::fromLatin1(name);
		QPixmap picture;
		if (cRetina()) {
			picture = QPixmap(base + QStringLiteral("@2x.png"));
			picture.setDevicePixelRatio(cRetinaFactor());
		} else {
			picture = QPixmap(base + QStringLiteral(".png"));
			const auto width = convertScale(picture.width());
			if (!picture.isNull() && width != picture.width()) {
				const QPixmap large(base + QStringLiteral("@2x.png"));
				picture = (large.isNull() ? picture : large).scaledToWidth(width, Qt::SmoothTransformation);
			}
		}
		i = loaded.insert(key, picture);
	}
	return i.value();
}

} // namespace

namespace App {

const QPixmap &screenShotConfirmIcon() { return icon("screenShotConfirm"); }
const QPixmap &screenShotRefuseIcon() { return icon("screenShotRefuse"); }
const QPixmap &screenShotSaveIcon() { return icon("screenShotSave"); }
const QPixmap &screenShotCollectIcon() { return icon("screenShotCollect"); }
const QPixmap &screenShotUndoIcon() { return icon("screenShotUndo"); }
const QPixmap &screenShotPaintIcon() { return icon("screenShotPaint"); }
const QPixmap &screenShotRectIcon() { return icon("screenShotRect"); }
const QPixmap &screenShotEllipseIcon() { return icon("screenShotEllipse"); }
const QPixmap &screenShotTextIcon() { return icon("screenShotText"); }
const QPixmap &screenShotSmallDotIcon() { return icon("screenShotSmallDot"); }
const QPixmap &screenShotMidDotIcon() { return icon("screenShotMidDot"); }
const QPixmap &screenShotBigDotIcon() { return icon("screenShotBigDot"); }

} // namespace App
