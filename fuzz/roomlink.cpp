// What the room server (or anyone on its plain TCP path) sends the meeting engine: bytes cut into
// reads of any size, framed into lines, each line read as a JSON object.
#include "fuzzsupport.h"

#include "tee3OEM/avd/avd_lines.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto piece = 1 + input.byte() % 64;
	// A small bound now and then, so that inputs reach the refusal too.
	const auto bound = (input.byte() & 1) ? 1 + int(input.byte()) : avdlines::kMaxLine;
	const auto bytes = input.rest();
	avdlines::LineReader reader(bound);
	QByteArray joined;
	auto refused = false;
	const auto onLine = [&](const QByteArray &line) {
		if (line.size() > bound || line.contains('\n')) {
			Fuzz::fail("a line past the bound or holding a line end");
		}
		joined += line + '\n';
		const auto document = QJsonDocument::fromJson(line);
		if (document.isObject()) {
			document.object().value(QStringLiteral("op")).toString();
		}
	};
	for (int at = 0; at < bytes.size() && !refused; at += piece) {
		const auto read = bytes.mid(at, piece);
		refused = !reader.feed(read.constData(), read.size(), onLine);
		if (reader.pending() > bound) {
			Fuzz::fail("an unfinished line kept past the bound");
		}
	}
	// The lines handed out are the input up to its last line end, in order, nothing lost or twice.
	if (!refused) {
		const auto end = bytes.lastIndexOf('\n') + 1;
		if (joined != bytes.left(end) || reader.pending() != bytes.size() - end) {
			Fuzz::fail("the lines differ from the bytes read");
		}
	} else if (!bytes.startsWith(joined)) {
		Fuzz::fail("the lines before the refusal differ from the bytes read");
	}
	return 0;
}
