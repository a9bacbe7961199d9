// Runs a fuzz target once over every input in the files and folders it is given, without
// libFuzzer: the test build replays the committed inputs with its own compiler and sanitizers, so
// whatever once broke a reader keeps being tried on every change.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void run(const QByteArray &bytes) {
	// A buffer of exactly the input's size, so a read past its end is caught as libFuzzer's is.
	const auto size = size_t(bytes.size());
	const auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
	std::copy(bytes.cbegin(), bytes.cend(), copy.get());
	LLVMFuzzerTestOneInput(copy.get(), size);
}

} // namespace

int main(int argc, char **argv) {
	LLVMFuzzerInitialize(&argc, &argv);
	QStringList inputs;
	for (int i = 1; i < argc; ++i) {
		const auto path = QString::fromLocal8Bit(argv[i]);
		if (!QFileInfo(path).isDir()) {
			inputs.append(path);
			continue;
		}
		QStringList found;
		QDirIterator entries(path, QDir::Files, QDirIterator::Subdirectories);
		while (entries.hasNext()) {
			found.append(entries.next());
		}
		found.sort();
		inputs += found;
	}
	if (inputs.isEmpty()) {
		fprintf(stderr, "usage: %s <input file or folder>...\n", argv[0]);
		return 2;
	}
	run(QByteArray());
	for (const auto &path : inputs) {
		QFile file(path);
		if (!file.open(QIODevice::ReadOnly)) {
			fprintf(stderr, "cannot read %s\n", qPrintable(path));
			return 1;
		}
		fprintf(stderr, "running %s\n", qPrintable(path));
		run(file.readAll());
	}
	fprintf(stderr, "replayed %d inputs\n", int(inputs.size()));
	return 0;
}
