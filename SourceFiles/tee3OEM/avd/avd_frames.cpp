#include "tee3OEM/avd/avd_frames.h"

namespace avdframes {

uint32_t ownerColor(const std::string &ownerId) {
	uint32_t hash = 2166136261u;
	for (const auto c : ownerId) {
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

} // namespace avdframes
