// Local files as found on disk after a crash, a full disk or another program's hand: framed
// files with their signature, encrypted records, and the settings blocks inside them, read the way
// the program reads them at start.
#include "fuzzsupport.h"

#include "core/settings.h"
#include "framedfile.h"
#include "localcrypto.h"
#include "localstorage.h"
#include "localstorage_p.h"

#include <QFile>

using namespace Local;

namespace {

const QByteArray kSalt(32, 's');

const LocalAuthKey &settingsKey() {
	static const LocalAuthKey key = [] {
		LocalAuthKey result;
		deriveLocalKey(QByteArray(), kSalt, result);
		return result;
	}();
	return key;
}

void readSettingBlocks(QDataStream &stream) {
	while (!stream.atEnd()) {
		quint32 blockId = 0;
		stream >> blockId;
		if (!_checkStreamStatus(stream) || !_readSetting(blockId, stream, kFramedFileVersion)) {
			return;
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	cSetWorkingDir(Fuzz::privateFolder());
	readSettings();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto mode = input.byte() % 4;
	auto bytes = input.rest();
	const auto folder = internal::basePath();
	if (mode == 0) {
		// A framed file as it lies on disk: magic, version, records, signature.
		QFile file(folder + QStringLiteral("fuzzed0"));
		if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
			Fuzz::fail("cannot write the framed file");
		}
		file.close();
		FileReadDescriptor read;
		if (readFile(read, QStringLiteral("fuzzed"), SafeCopies)) {
			while (!read.stream.atEnd() && read.stream.status() == QDataStream::Ok) {
				QByteArray record;
				read.stream >> record;
			}
		}
		QFile::remove(folder + QStringLiteral("fuzzed0"));
	} else if (mode == 1) {
		// The decrypted settings blocks.
		QBuffer buffer;
		QDataStream stream;
		attachReadStream(bytes, buffer, stream, 0);
		readSettingBlocks(stream);
	} else if (mode == 2) {
		// An encrypted record under a known key.
		EncryptedDescriptor decrypted;
		if (decryptLocal(decrypted, bytes, settingsKey())) {
			readSettingBlocks(decrypted.stream);
		}
	} else {
		// The whole settings file, signed and encrypted as the program writes it.
		EncryptedDescriptor blocks(quint32(bytes.size()));
		blocks.stream.writeRawData(bytes.constData(), bytes.size());
		FramedFileWriter writer(QStringLiteral("settings"), SafeCopies);
		writer.writeRecord(kSalt);
		writer.writeEncryptedRecord(blocks, settingsKey());
		if (!writer.finish()) {
			Fuzz::fail("cannot write the settings file");
		}
		readSettings();
	}
	return 0;
}
