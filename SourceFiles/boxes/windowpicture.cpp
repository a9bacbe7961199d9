#include "boxes/windowpicture.h"

namespace {

WindowPictureSource &source() {
	static WindowPictureSource result;
	return result;
}

} // namespace

void setWindowPictureSource(WindowPictureSource value) {
	source() = std::move(value);
}

WindowPicturePtr windowPicture(const QString &first, const QString &second) {
	return source() ? source()(first, second) : nullptr;
}
