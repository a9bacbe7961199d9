// What the main program sends the web-view program, past the frame reader: each frame handed to
// the program's command handlers as the link hands it, the settings (texts, numbers, colours,
// rectangles, pictures decoded from the value) stored and read back, the window's flags and the
// answers to its requests handled with no window open. A page address is never shown here: that
// would open a window and the network.
#include "fuzzsupport.h"

#include "pexichatwbconfigure.h"
#include "pexichatwebbroswer.h"
#include "pwprotoc.h"
#include "transport/transport.h"

#include <QPixmap>

using namespace pexi_web_protoc;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startGui(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto piece = 1 + input.byte() % 64;
	const auto bytes = input.rest();
	const auto link = transport::shareInstance();
	FrameReader reader;
	for (int at = 0; at < bytes.size(); at += piece) {
		for (const auto &received : reader.append(bytes.mid(at, piece))) {
			const auto frameText = received.trimmed();
			const auto fields = splitFrame(frameText);
			if (fields.prefix == pexi_web_protoc_2_event::prefix
				&& fields.command == pexi_web_protoc_2_event::_20_showUrl) {
				continue;
			}
			link->parseCmd(frameText);
			if (PexiChatWebBroswer::window()) {
				Fuzz::fail("a command opened a window");
			}
		}
	}
	// What the settings now hold is read as the window reads it.
	using C = PexiChatWBConfigure;
	for (const auto picture : { C::WindowIcon(), C::TitleChannelLogo(), C::TitleMiniIcon(), C::TitleMaxIcon(),
			C::TitleRestoreIcon(), C::TitleCloseIcon() }) {
		if (picture && !picture->isNull() && (picture->width() <= 0 || picture->height() <= 0)) {
			Fuzz::fail("a stored picture has no size");
		}
	}
	return 0;
}
