// What a later start (or any program of the same user) writes to the running instance's local
// socket: cut into commands, values unescaped, shared content read as JSON.
#include "fuzzsupport.h"

#include "core/settings.h"
#include "app/platform/singleinstance.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto piece = 1 + input.byte() % 32;
	const auto bytes = input.rest();
	SingleInstance::CommandReader reader;
	for (int at = 0; at < bytes.size(); at += piece) {
		reader.append(bytes.mid(at, piece));
		for (const auto &command : reader.takeCommands()) {
			const auto colon = command.indexOf(QLatin1Char(':'));
			const auto value = SingleInstance::unescape(command.mid(colon + 1));
			if (SingleInstance::unescape(SingleInstance::escape(value)) != value) {
				Fuzz::fail("unescape(escape(value)) differs from value");
			}
			if (SingleInstance::escape(value).contains(QLatin1Char(';'))) {
				Fuzz::fail("an escaped value holds a command end");
			}
			if (command.startsWith(QLatin1String("ToShare:"))) {
				shareContentJson(QJsonDocument::fromJson(value.toUtf8()).object());
			}
		}
		if (reader.overflowed()) {
			break;
		}
	}
	return 0;
}
