// The table of the sound module, apart from the player, so that the decoders can be built and
// tried without the rest of the program.
#include "model/audiolibrary.h"

#include "core/logs.h"
#include "core/modules.h"

#include <atomic>

namespace {

std::atomic<const AudioLibrary*> Library{ nullptr };

} // namespace

namespace Audio {

bool loadLibrary() {
	static const auto loaded = [] {
		const auto file = QString::fromLatin1(kLibraryFile);
		QString error;
		const auto entry = reinterpret_cast<LibraryEntry>(Modules::resolve(file, kLibraryEntry, &error));
		const auto library = entry ? entry(libraryVersion()) : nullptr;
		if (!library) {
			PEXI_LOG_ERROR(QStringLiteral("Audio Error: no sound and no voice messages: %1")
				.arg(entry ? (Modules::path(file) + QStringLiteral(" is of another version")) : error));
			return false;
		}
		Library = library;
		return true;
	}();
	return loaded;
}

bool libraryLoaded() {
	return Library.load() != nullptr;
}

} // namespace Audio

const AudioLibrary &audioLib() {
	return *Library.load();
}
