#pragma once

// Module state of local storage shared by its files.

#include "framedfile.h"

#include <QString>

namespace Local {
namespace internal {

// The data folder ("zdata/" below the working folder) and the signed-in user's folder inside it.
QString &basePath();
QString &userBasePath();
// True from Local::start() to Local::finish(): the map-write manager exists.
bool &started();

inline bool storageReady(FramedFileOptions options) {
	return started() && !basePath().isEmpty() && (!(options & UserFolder) || !userBasePath().isEmpty());
}

inline QString folderFor(FramedFileOptions options) {
	return (options & UserFolder) ? userBasePath() : basePath();
}

} // namespace internal
} // namespace Local
