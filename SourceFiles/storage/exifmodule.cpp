// The module side of exifmodule.h: the only code of the program that links libexif.
#include "storage/exifmodule.h"

#include <libexif/exif-data.h>

#include <initializer_list>

namespace {

int orientation(const unsigned char *data, unsigned size) {
	ExifData *exif = exif_data_new_from_data(data, size);
	if (!exif) {
		return 1;
	}
	int result = 1;
	const ExifByteOrder order = exif_data_get_byte_order(exif);
	for (const ExifIfd ifd : { EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY }) {
		if (ExifEntry *entry = exif_content_get_entry(exif->ifd[ifd], EXIF_TAG_ORIENTATION)) {
			if (entry->data && entry->size >= 2) {
				result = exif_get_short(entry->data, order);
			}
			break;
		}
	}
	exif_data_unref(exif);
	return result;
}

} // namespace

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" __attribute__((visibility("default"))) Images::ExifOrientation pexichat_exif_orientation(int version) {
	return (version == Images::kExifModuleVersion) ? orientation : nullptr;
}
