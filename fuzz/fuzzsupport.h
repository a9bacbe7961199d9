#pragma once

// What every fuzz target shares: the Qt application it needs, a reader for the steering bytes at
// the start of an input, a private folder and the way an invariant that does not hold is reported.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// A QCoreApplication, with Qt's messages silenced: targets feed garbage on purpose and the
// warnings would cost more time than the code under test.
void startCore(int *argc, char ***argv);
// A QApplication on the offscreen platform (the target starts the layers it needs).
void startGui(int *argc, char ***argv);

// A folder of this process, emptied of nothing by itself; removed when the process ends.
QString privateFolder();

// Ends the run as a crash, so the fuzzer keeps the input that broke the invariant.
[[noreturn]] void fail(const char *what);

// Takes steering values from the front of the input and hands out the rest.
class Input {
public:
	Input(const uint8_t *data, size_t size)
	: _data(reinterpret_cast<const char *>(data)), _size(int(qMin(size, size_t(1) << 30))) {}

	// Zero once the bytes are used up.
	uint8_t byte() { return (_at < _size) ? uint8_t(_data[_at++]) : 0; }
	uint32_t number() {
		uint32_t result = 0;
		for (int i = 0; i < 4; ++i) {
			result |= uint32_t(byte()) << (8 * i);
		}
		return result;
	}
	QByteArray take(int size) {
		const auto count = qMax(0, qMin(size, _size - _at));
		const auto result = QByteArray(_data + _at, count);
		_at += count;
		return result;
	}
	QByteArray rest() { return take(_size - _at); }
	bool atEnd() const { return _at >= _size; }

private:
	const char *_data = nullptr;
	int _size = 0;
	int _at = 0;
};

// One stanza steered by the input and biased to what costs a reader per attribute: many
// attributes and namespace declarations in one tag, names that meet under different prefixes,
// "=" in values and text, nested children. Each pair of bytes adds to the stanza; a high bit in
// the first repeats the step up to 4 080 times. At most maxBytes long, the end tags aside.
QByteArray attributeHeavyStanza(Input &input, const QByteArray &defaultNamespace, int maxBytes);

} // namespace Fuzz
