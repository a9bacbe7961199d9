#pragma once

// Parts of the program that link large libraries (sound, decoders, the SIP stack) are shared
// objects installed beside the executable and loaded on first use, so that start-up does not load
// and relocate those libraries. A module is looked for only in the executable's own folder.

#include <QString>

#include <functional>

namespace Modules {

// The version a program or module of this build carries as its note (core/version_note.cpp), read
// off the file without loading it: empty when the file has none or is no ELF file.
QString fileVersion(const QString &path);

// Whether the file is of this program's version; otherwise false, with "<path> is of version X,
// this program of Y" in error. A module or program of another version is another installation's
// (a newer package installed under the running program): code of two versions does not mix.
bool sameVersion(const QString &path, QString *error);

// Called (on the thread that met it) with the version of a module or program of another version
// that was refused: the application tells the user that a restart takes it.
void setOtherVersionHandler(std::function<void(const QString &version)> handler);
void reportOtherVersion(const QString &version);

// "<executable folder>/<fileName>".
QString path(const QString &fileName);

// Loads the module once (it stays loaded until the process ends) and returns the symbol, or null
// with the reason in error (a missing file, one of another version, a library it needs, a missing
// symbol). A module of another version is not loaded at all, and asked again, looked at again.
// Thread-safe.
void *resolve(const QString &fileName, const char *symbol, QString *error = nullptr);

// What the module's entry symbol(version) gives (a table, a function): null with the reason in
// error when the module cannot be loaded or is of another version (its entry gives null).
template <typename Result, typename Version>
Result entryResult(const QString &fileName, const char *symbol, Version version, QString *error) {
	const auto entry = reinterpret_cast<Result (*)(Version)>(resolve(fileName, symbol, error));
	const auto result = entry ? entry(version) : Result();
	if (entry && !result) {
		*error = path(fileName) + QStringLiteral(" is of another version");
	}
	return result;
}

} // namespace Modules
