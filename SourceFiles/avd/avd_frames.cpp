/*
 * Derives a test picture's colour and moving band by arithmetic alone: the position helpers feed
 * paintBand, which writes the band's rows and leaves those above untouched.
 */
#include "avd/avd_frames.h"

#include <algorithm>
#include <cstring>

namespace avdframes {

uint32_t ownerColor(const std::string &ownerId) {
	uint32_t hash = 2166136261u;
	for (const auto c : ownerId) {
		// The cast keeps bytes from 0x80 up from sign-extending, so the colour does not depend on
		// char's signedness.
		hash = (hash ^ uint8_t(c)) * 16777619u;
	}
	// A saturated, not too dark colour: one channel high, one low, one from the hash.
	const uint32_t high = 0xE0, low = 0x30, mid = 0x30 + ((hash >> 8) % 0xB0);
	switch (hash % 6) {
	case 0: return (high << 16) | (mid << 8) | low;
	case 1: return (mid << 16) | (high << 8) | low;
	case 2: return (low << 16) | (high << 8) | mid;
	case 3: return (low << 16) | (mid << 8) | high;
	case 4: return (mid << 16) | (low << 8) | high;
	default: return (high << 16) | (low << 8) | mid;
	}
}

int bandTop(int height) {
	return height - std::max(height / 8, 1);
}

int blockWidth(int width) {
	return std::max(width / 16, 2);
}

int blockLeft(int width, int64_t ms) {
	const auto travel = std::max(width - blockWidth(width), 0);
	// The second modulo brings times before zero into range: -1 becomes 3999. At width 640 the
	// block is 40 wide and travels 600, so 1000 ms gives 150.
	const auto phase = ((ms % kSweepMs) + kSweepMs) % kSweepMs;
	return int(phase * travel / kSweepMs);
}

void paintBand(uint8_t *pixels, int width, int height, int stride, int64_t ms) {
	if (!pixels || width <= 0 || height <= 0 || stride < width * 4) {
		return;
	}
	const auto left = blockLeft(width, ms);
	const auto right = std::min(left + blockWidth(width), width);
	for (auto y = bandTop(height); y < height; ++y) {
		const auto row = pixels + size_t(y) * size_t(stride);
		std::memset(row, 0x20, size_t(width) * 4);
		std::memset(row + size_t(left) * 4, 0xFF, size_t(right - left) * 4);
	}
}

} // namespace avdframes
