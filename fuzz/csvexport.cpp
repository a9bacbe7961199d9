// Cells of the vote, review and member exports, whose texts come from peers: every cell read back
// as a spreadsheet reads a comma-separated line is the cell written, and none starts the way a
// formula does unless behind the apostrophe guard.
#include "fuzzsupport.h"

#include "core/text_utilities.h"

#include <QStringList>

namespace {

bool startsAsFormula(const QString &cell) {
	return !cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.at(0));
}

// A strict reader of one line of quoted fields (line breaks only inside quotes).
bool readLine(const QString &line, QStringList &cells) {
	QString cell;
	int at = 0;
	while (true) {
		cell.clear();
		if (at < line.size() && line.at(at) == QLatin1Char('"')) {
			++at;
			while (true) {
				if (at >= line.size()) {
					return false;
				}
				if (line.at(at) == QLatin1Char('"')) {
					if (at + 1 < line.size() && line.at(at + 1) == QLatin1Char('"')) {
						cell += QLatin1Char('"');
						at += 2;
						continue;
					}
					++at;
					break;
				}
				cell += line.at(at++);
			}
			if (at < line.size() && line.at(at) != QLatin1Char(',')) {
				return false;
			}
		} else {
			while (at < line.size() && line.at(at) != QLatin1Char(',')) {
				const auto ch = line.at(at++);
				if (ch == QLatin1Char('"') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
					return false;
				}
				cell += ch;
			}
		}
		cells.append(cell);
		if (at >= line.size()) {
			return true;
		}
		++at; // the comma
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto choice = input.byte();
	const auto bytes = input.rest();
	if (bytes.size() > 16384) {
		return 0;
	}
	const auto text = (choice & 1)
		? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
		: QString::fromUtf8(bytes);
	// Cells are cut at U+001F, so inputs choose commas, quotes and breaks inside them freely.
	const auto cells = text.split(QChar(0x1F));
	QStringList written;
	for (const auto &cell : cells) {
		written.append(csvExportField(cell));
	}
	QStringList read;
	if (!readLine(written.join(QLatin1Char(',')), read)) {
		Fuzz::fail("an exported line does not read back as quoted fields");
	}
	if (read.size() != cells.size()) {
		Fuzz::fail("an exported line reads back as another number of cells");
	}
	for (int i = 0; i != cells.size(); ++i) {
		const auto &cell = cells.at(i);
		const auto expected = startsAsFormula(cell) ? (QLatin1Char('\'') + cell) : cell;
		if (read.at(i) != expected) {
			Fuzz::fail("a cell reads back changed");
		}
		if (startsAsFormula(read.at(i))) {
			Fuzz::fail("a cell reads back as a formula");
		}
		// The plain quoting, used where nothing is a spreadsheet, stays as it was.
		if (!startsAsFormula(cell) && csvQuoteField(cell) != written.at(i)) {
			Fuzz::fail("a cell that is no formula is quoted otherwise in exports");
		}
	}
	return 0;
}
