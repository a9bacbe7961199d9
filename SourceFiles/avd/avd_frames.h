#pragma once

// The test source's pictures: where the environment asks for a test camera instead of the system's,
// each member sends a picture of its own colour, with a band along its foot in which a white block
// crosses from left to right once every kSweepMs of the system clock: the picture is seen to live,
// and where the block stands in a received picture tells when it was taken.

#include <cstdint>
#include <string>

namespace avdframes {

// 0xRRGGBB, the same for one owner id in every process.
uint32_t ownerColor(const std::string &ownerId);

constexpr int64_t kSweepMs = 4000;

// The band's first row in a picture height high: its lowest eighth.
int bandTop(int height);
// The block's width, and its left edge at ms (milliseconds of the system clock).
int blockWidth(int width);
int blockLeft(int width, int64_t ms);
// Paints the band, with the block where ms puts it, into a picture of 32-bit pixels (BGRx).
void paintBand(uint8_t *pixels, int width, int height, int stride, int64_t ms);

} // namespace avdframes
