// A language file the user picks, and its cover file: read into the language table, or only
// collected, as the language choice does.
#include "fuzzsupport.h"

#include "langloader.h"

#include <QFile>

namespace {

void write(const QString &path, const QByteArray &bytes) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
		Fuzz::fail("cannot write the language file");
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto mode = input.byte() % 3;
	const auto bytes = input.rest();
	const auto path = Fuzz::privateFolder() + QStringLiteral("lang.strings");
	const auto coverPath = Fuzz::privateFolder() + QStringLiteral("cover.strings");
	if (mode == 2) {
		// The language file and its cover file, split where the first NUL byte stands.
		const auto split = qMax(bytes.indexOf('\0'), 0);
		write(path, bytes.left(split));
		write(coverPath, bytes.mid(split + 1));
		LangFileLoader loader(path, LangKeyRequest(), coverPath);
		loader.errorText();
		loader.warningText();
		return 0;
	}
	write(path, bytes);
	const auto request = (mode == 0) ? LangKeyRequest(LangKeyCount) : LangKeyRequest();
	LangFileLoader loader(path, request);
	loader.errorText();
	loader.warningText();
	for (const auto &text : loader.foundTexts()) {
		text.size();
	}
	return 0;
}
