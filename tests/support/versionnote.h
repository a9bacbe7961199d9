#pragma once

// The program or module of another version, as a newer package installs it under a running client:
// a copy of one of this build's files whose version note (core/version_note.cpp) names another.

#include <QByteArray>

namespace TestSupport {

// The file's bytes with its note's version replaced (at most 15 characters); empty when it has no
// note of this build's version.
inline QByteArray withVersionNote(QByteArray file, const QByteArray &own, const QByteArray &other) {
	const auto note = QByteArray("PexiChat\0\0\0\0", 12) + own + QByteArray(16 - own.size(), '\0');
	const auto at = file.indexOf(note);
	if (at < 0 || other.size() > 15) {
		return QByteArray();
	}
	file.replace(at + 12, 16, other + QByteArray(16 - other.size(), '\0'));
	return file;
}

} // namespace TestSupport
