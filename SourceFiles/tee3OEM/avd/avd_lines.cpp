/*
 * Cuts incoming bytes at each newline, joining a line split across calls in _buffer; after one
 * overlong line every later call fails.
 */
#include "tee3OEM/avd/avd_lines.h"

#include <cstring>

namespace avdlines {

bool LineReader::feed(const char *data, int size, const std::function<void(const QByteArray &)> &onLine) {
	if (_failed) {
		return false;
	}
	const auto end = data + size;
	auto from = data;
	while (from < end) {
		const auto newline = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
		const auto piece = int((newline ? newline : end) - from);
		// With a bound of 10 and 8 bytes held, a piece of 2 passes and 3 fails.
		if (piece > _maxLine - _buffer.size()) {
			_failed = true;
			_buffer.clear();
			return false;
		}
		if (!newline) {
			_buffer.append(from, piece);
			break;
		}
		if (_buffer.isEmpty()) {
			onLine(QByteArray(from, piece));
		} else {
			_buffer.append(from, piece);
			const auto line = std::move(_buffer);
			// Reset before the callback, so pending() is already 0 inside onLine.
			_buffer = QByteArray();
			onLine(line);
		}
		from = newline + 1;
	}
	return true;
}

} // namespace avdlines
