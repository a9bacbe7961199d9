#include "core/logs_packer.h"

#include "core/logs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstring>

namespace {

const auto kSpanFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss:00");

bool isAscii(const QByteArray &bytes) {
	for (const auto ch : bytes) {
		if (uchar(ch) >= 0x80) {
			return false;
		}
	}
	return true;
}

// Folders are replaced by their entries, hidden and unreadable entries are dropped, until a whole
// pass changes nothing.
QFileInfoList cleanList(QFileInfoList list) {
	auto changed = true;
	while (changed) {
		changed = false;
		for (auto i = 0; i < list.size();) {
			const auto &info = list[i];
			if (info.isDir()) {
				const auto entries = QDir(info.absoluteFilePath()).entryInfoList(
					QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
					QDir::NoSort);
				list.removeAt(i);
				list += entries;
				changed = true;
				break;
			} else if (!info.isReadable() || info.isHidden()) {
				list.removeAt(i);
				changed = true;
			} else {
				++i;
			}
		}
	}
	return list;
}

bool addFile(zipFile zip, const QByteArray &name, const QByteArray &data) {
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

} // namespace

bool logsPacker(const QStringList &files, const QString &archiveName) {
	if (files.isEmpty() || archiveName.isEmpty()) {
		return false;
	}
	const auto folder = debugLogsFolder();
	QFileInfoList list;
	for (const auto &name : files) {
		list.push_back(QFileInfo(folder + name));
	}
	list = cleanList(list);

	const auto archivePath = folder + archiveName;
	PEXI_LOG_INFO(QStringLiteral("logs collect packFilePath:%1").arg(archivePath));
	const auto zip = zipOpen64(QFile::encodeName(archivePath).constData(), APPEND_STATUS_CREATE);
	if (!zip) {
		PEXI_LOG_ERROR(QStringLiteral("create zip file %1 failed").arg(archiveName));
		return false;
	}
	for (const auto &info : list) {
		QFile file(info.absoluteFilePath());
		if (!file.open(QIODevice::ReadOnly)) {
			continue;
		}
		const auto data = file.readAll();
		file.close();
		if (!addFile(zip, info.fileName().toUtf8(), data)) {
			PEXI_LOG_ERROR(QStringLiteral("add file %1 in zip failed").arg(info.absoluteFilePath()));
		}
	}
	zipClose(zip, nullptr);
	return true;
}

QString logsCollection(const QString &prefix, const QString &start, const QString &end) {
	const auto from = QDateTime::fromString(start, kSpanFormat);
	const auto till = QDateTime::fromString(end, kSpanFormat);
	PEXI_LOG_INFO(QStringLiteral("LogsCollectionTask::logsCollection: %1->%2").arg(start, end));

	const QDir folder(debugLogsFolder());
	if (!folder.exists()) {
		PEXI_LOG_WARN(QStringLiteral("debug logs path does not exists."));
		return QString();
	}
	QStringList names;
	const auto files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
	for (const auto &info : files) {
		// An unparsable limit is invalid and lets no file through.
		const auto modified = info.lastModified();
		if (from.isValid() && till.isValid() && modified >= from && modified <= till) {
			names.push_back(info.fileName());
		}
	}
	const auto archive = prefix
		+ QDateTime::currentDateTime().toString(QStringLiteral("_yyyy_MM_dd_hh_mm_ss_"))
		+ QStringLiteral("logs.zip");
	if (!logsPacker(names, archive)) {
		PEXI_LOG_ERROR(QStringLiteral("logs file pack failed."));
		return QString();
	}
	return archive;
}
