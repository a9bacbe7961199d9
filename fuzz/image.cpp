// Pictures from peers, the cloud and the user's files: the one image reader checks what the bytes
// declare, then decodes.
#include "fuzzsupport.h"

#include "imagereader.h"

#include <QImage>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startGui(argc, argv);
	// Large enough for every format's paths, small enough that a run never holds gigabytes.
	Images::setMaxPixels(4 * 1024 * 1024);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto choice = input.byte();
	const auto opaque = (choice & 1) != 0;
	// The format a caller may name: none (found from the bytes), one found only by its name, an
	// icon's, a common one, one no reader has.
	const char *const hints[] = { "", "tga", "wbmp", "ico", "cur", "png", "jpeg", "heic" };
	const auto bytes = input.rest();
	QByteArray format(hints[(choice >> 1) & 7]);
	if (choice & 0x10) {
		// Shown small: decoded whole where its reader cannot scale, and stepped down into the box.
		const QSize box(37, 23);
		const auto image = Images::readScaled(bytes, box, Qt::KeepAspectRatio, &format);
		if (!image.isNull() && (image.width() > box.width() || image.height() > box.height())) {
			Fuzz::fail("a picture shown small came out larger than its box");
		}
		return 0;
	}
	bool animated = false;
	const auto image = Images::read(bytes, &format, opaque, &animated);
	if (!image.isNull() && qint64(image.width()) * image.height() > Images::maxPixels()) {
		Fuzz::fail("a picture larger than the limit was decoded");
	}
	return 0;
}
