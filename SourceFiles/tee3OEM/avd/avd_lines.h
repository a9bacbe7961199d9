#pragma once

// The room link's framing: one JSON object per line. Bytes arrive in pieces of any size; each byte
// is looked at once, and an unfinished line is kept only up to a bound, so a peer on the path
// cannot make the engine hold or rescan an endless line.

#include <QByteArray>

#include <functional>

namespace avdlines {

// Far above the longest message a room server sends (a join answer listing every member and camera
// of a large room is some hundred kilobytes).
constexpr int kMaxLine = 4 * 1024 * 1024;

class LineReader {
public:
	explicit LineReader(int maxLine = kMaxLine) : _maxLine(maxLine) {
	}

	// Hands each complete line (without its '\n') to onLine. False once a line is longer than the
	// bound, finished or not: the link is to be dropped, and nothing more is read.
	bool feed(const char *data, int size, const std::function<void(const QByteArray &)> &onLine);

	int pending() const {
		return _buffer.size();
	}

private:
	QByteArray _buffer; // the unfinished line
	int _maxLine = kMaxLine;
	bool _failed = false;
};

} // namespace avdlines
