#pragma once

// libexif (thousands of relocations of its tag tables) is a module of its own, loaded by the first
// JPEG picture read rather than by every start.

namespace Images {

// The orientation entry of the EXIF data in the bytes (1 when there is none).
using ExifOrientation = int (*)(const unsigned char *data, unsigned size);

// The version changes with ExifOrientation.
constexpr int kExifModuleVersion = 1;
constexpr char kExifModuleFile[] = "pexichat-exif.so";
constexpr char kExifModuleEntry[] = "pexichat_exif_orientation";
// The entry takes the version and gives null when it is another.

} // namespace Images
