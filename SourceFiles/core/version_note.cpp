// The version of the build, as an ELF note of every program and module it makes: the client reads it
// off a module or the web-view program before it loads or starts one, and refuses another version's
// (core/modules.h). Compiled into each of them, not taken from a library: an archive member nothing
// refers to is not linked.
#include "version.h"

#include <cstdint>

namespace {

struct PexiVersionNote {
	std::uint32_t nameSize;
	std::uint32_t descriptionSize;
	std::uint32_t type;
	char name[12];
	char description[16];
};

constexpr PexiVersionNote makePexiVersionNote(const char *version) {
	PexiVersionNote result{ 9, 16, 1, "PexiChat", {} };
	for (auto i = 0; i < 15 && version[i]; ++i) {
		result.description[i] = version[i];
	}
	return result;
}

// A section named .note.* is of the note type: it stays in a stripped file and readelf -n shows it.
__attribute__((section(".note.pexichat.version"), used, retain, aligned(4)))
const PexiVersionNote pexiVersionNote = makePexiVersionNote(AppVersionStr);

} // namespace
