#pragma once

// minizip is a module of its own, loaded by the first archive written (logs sent for support)
// rather than by every start.

#include <QByteArray>

namespace Zip {

struct WriterCalls {
	// A new archive at the path (encoded file name); null when it cannot be created.
	void *(*open)(const QByteArray &path);
	// One deflated entry; names outside ASCII are marked UTF-8. False when it was not written.
	bool (*add)(void *archive, const QByteArray &name, const QByteArray &data);
	void (*close)(void *archive);
};

// The version changes with WriterCalls.
constexpr int kModuleVersion = 1;
constexpr char kModuleFile[] = "pexichat-zip.so";
constexpr char kModuleEntry[] = "pexichat_zip_writer";
// The entry takes the version and gives null when it is another.

} // namespace Zip
