#pragma once

// Parts of the program that link large libraries (sound, decoders, the SIP stack) are shared
// objects installed beside the executable and loaded on first use, so that start-up does not load
// and relocate those libraries. A module is looked for only in the executable's own folder.

#include <QString>

namespace Modules {

// "<executable folder>/<fileName>".
QString path(const QString &fileName);

// Loads the module once (it stays loaded until the process ends) and returns the symbol, or null
// with the reason in error (a missing file, a library it needs, a missing symbol). Thread-safe.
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
