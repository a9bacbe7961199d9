#pragma once

// libqrencode is a module of its own, loaded by the first code encoded rather than by every start.

#include <QByteArray>

namespace QrEncode {

// The symbol of the text (8-bit mode, lowest error correction, at least the given version): its
// width and, row by row, one byte per dot, 1 dark and 0 light. False when the text does not fit.
using Encode = bool (*)(const QByteArray &text, int version, int *width, QByteArray *dots);

// The version changes with Encode.
constexpr int kModuleVersion = 1;
constexpr char kModuleFile[] = "pexichat-qrencode.so";
constexpr char kModuleEntry[] = "pexichat_qr_encode";
// The entry takes the version and gives null when it is another.

} // namespace QrEncode
