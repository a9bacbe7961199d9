// What one end of the local link between the main program and the web-view program sends the
// other: bytes cut into reads, framed at ";", each frame split into prefix, command and base64
// value, the value read as JSON as the request handlers of both ends read it.
#include "fuzzsupport.h"

#include "pwprotoc.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace pexi_web_protoc;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto piece = 1 + input.byte() % 64;
	// The main program's end takes pieces as they come, the web-view program's trims them.
	const auto webViewEnd = (input.byte() & 1) != 0;
	const auto bytes = input.rest();
	FrameReader reader;
	for (int at = 0; at < bytes.size(); at += piece) {
		for (const auto &received : reader.append(bytes.mid(at, piece))) {
			const auto frameText = webViewEnd ? received.trimmed() : received;
			if (frameText.contains(suffix)) {
				Fuzz::fail("a frame holds its end");
			}
			const auto fields = splitFrame(frameText);
			if (fields.count < 1 || fields.prefix.contains(separator) || fields.command.contains(separator)) {
				Fuzz::fail("the fields of a frame hold a separator");
			}
			const auto value = decodePayload(fields.payload);
			const auto object = jsonObject(value);
			for (const auto key : {"key", "url", "name", "fileKey"}) {
				object.value(QLatin1String(key)).toString();
			}
			for (const auto &element : object.value(QLatin1String("fileList")).toArray()) {
				element.toString();
			}
			jsonObject(compactJson(object));
			// What an end sends comes back as it went.
			FrameReader echo;
			const auto back = echo.append(frame(fields.prefix, fields.command, value));
			const auto split = back.isEmpty() ? FrameFields() : splitFrame(back.first());
			if (back.size() != 1 || split.prefix != fields.prefix || split.command != fields.command
				|| decodePayload(split.payload) != value) {
				Fuzz::fail("a frame does not read back as it was written");
			}
		}
	}
	return 0;
}
