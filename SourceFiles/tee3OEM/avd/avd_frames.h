#pragma once

// The pictures of this build's engine: it carries no real camera, so a published camera sends a
// frame counter, and every render paints the owner's colour with the owner's id and that counter.

#include <cstdint>
#include <string>

namespace avdframes {

// 0xRRGGBB, the same for one owner id in every process.
uint32_t ownerColor(const std::string &ownerId);

} // namespace avdframes
