#include "gui/programart.h"

#include "core/settings.h"
#include "gui/art_pictures.h"

#include <QImage>

#include <algorithm>

static void initProgramArtResource() {
	Q_INIT_RESOURCE(app_art);
}

void initProgramArt() {
	static const auto done = [] {
		initProgramArtResource();
		return true;
	}();
	Q_UNUSED(done);
}

QPixmap productIcon(int side) {
	initProgramArt();
	const auto ratio = std::max(cRetinaFactor(), 1.);
	// The login screen's logo: the program shows one face wherever it shows itself.
	auto result = QPixmap::fromImage(artPicture("about_icon_128").toImage()
		.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), Qt::ColorOnly);
	result.setDevicePixelRatio(ratio);
	return result;
}
