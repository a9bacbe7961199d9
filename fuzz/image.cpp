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
	const auto opaque = (input.byte() & 1) != 0;
	const auto bytes = input.rest();
	QByteArray format;
	bool animated = false;
	const auto image = Images::read(bytes, &format, opaque, &animated);
	if (!image.isNull() && qint64(image.width()) * image.height() > Images::maxPixels()) {
		Fuzz::fail("a picture larger than the limit was decoded");
	}
	return 0;
}
