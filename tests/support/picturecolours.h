#pragma once

#include <QImage>
#include <QRect>
#include <QSet>

namespace TestSupport {

// Colours in a strip of a picture, every second pixel: a painted row or control holds more than
// its background.
inline int colours(const QImage &image, const QRect &strip) {
	QSet<QRgb> seen;
	const auto area = strip.intersected(image.rect());
	for (auto y = area.top(); y <= area.bottom(); y += 2) {
		for (auto x = area.left(); x <= area.right(); x += 2) {
			seen.insert(image.pixel(x, y));
		}
	}
	return seen.size();
}

} // namespace TestSupport
