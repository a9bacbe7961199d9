// The module side of zipmodule.h: the only code of the program that links minizip.
#include "core/zipmodule.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

namespace {

bool isAscii(const QByteArray &bytes) {
	return std::all_of(bytes.cbegin(), bytes.cend(), [](char ch) { return uchar(ch) < 0x80; });
}

void *openArchive(const QByteArray &path) {
	return zipOpen64(path.constData(), APPEND_STATUS_CREATE);
}

bool addEntry(void *archive, const QByteArray &name, const QByteArray &data) {
	const auto zip = static_cast<zipFile>(archive);
	zip_fileinfo info;
	std::memset(&info, 0, sizeof(info));
	// Names outside ASCII are flagged as UTF-8 so that unpackers read them right.
	const uLong flags = isAscii(name) ? 0 : (1 << 11);
	const auto large = (qint64(data.size()) >= qint64(0xFFFFFFFFLL)) ? 1 : 0;
	if (zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
			Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
			nullptr, 0, 0, flags, large) != ZIP_OK) {
		return false;
	}
	auto written = true;
	for (qint64 offset = 0; offset < data.size();) {
		const auto chunk = unsigned(qMin<qint64>(data.size() - offset, 1 << 30));
		if (zipWriteInFileInZip(zip, data.constData() + offset, chunk) != ZIP_OK) {
			written = false;
			break;
		}
		offset += chunk;
	}
	const auto closed = (zipCloseFileInZip(zip) == ZIP_OK);
	return written && closed;
}

void closeArchive(void *archive) {
	zipClose(static_cast<zipFile>(archive), nullptr);
}

} // namespace

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" __attribute__((visibility("default"))) const Zip::WriterCalls *pexichat_zip_writer(int version) {
	static const Zip::WriterCalls calls = { openArchive, addEntry, closeArchive };
	return (version == Zip::kModuleVersion) ? &calls : nullptr;
}
