#pragma once

// The test source's pictures: where the environment asks for a test camera instead of the system's,
// each member sends a picture of its own colour.

#include <cstdint>
#include <string>

namespace avdframes {

// 0xRRGGBB, the same for one owner id in every process.
uint32_t ownerColor(const std::string &ownerId);

} // namespace avdframes
