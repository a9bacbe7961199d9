/*
 * Collects debug logs of a time span into one zip archive. logsCollection picks the files by
 * modification time and passes their names, with a time-stamped archive name, to logsPacker, which
 * resolves both against debugLogsFolder(), flattens folders through cleanList and hands each
 * file's bytes to the writer table obtained by zipWriter. An archive that cannot be opened ends
 * the call with false, while a file that cannot be read or added is passed over.
 */
#include "core/logs_packer.h"

#include "core/logs.h"
#include "core/modules.h"
#include "core/zipmodule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The trailing ":00" is literal text, not a field: "2024-05-01 10:20:30:00" parses as 10:20:30,
// and a limit without that ending is invalid.
const auto kSpanFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss:00");

// Folders are replaced by their entries, hidden and unreadable entries are dropped, until a whole
// pass changes nothing.
QFileInfoList cleanList(QFileInfoList list) {
	auto changed = true;
	while (changed) {
		changed = false;
		for (auto i = 0; i < list.size();) {
			const auto &info = list[i];
			if (info.isDir()) {
				// Taken before removeAt, since info refers to an element of the list. The break
				// then leaves the pass, and the next one starts from the front: [a.log, sub] with
				// b.log in sub becomes [a.log, b.log], and a second pass finds nothing to change.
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

// The archive writer, loaded by the first call; null with the reason logged when it cannot be.
const Zip::WriterCalls *zipWriter() {
	// Initialized once, with a null result kept too: after a failed load each later call gives
	// null without another try or log line.
	static const auto calls = [] {
		QString error;
		const auto result = Modules::entryResult<const Zip::WriterCalls*>(QString::fromLatin1(Zip::kModuleFile),
			Zip::kModuleEntry, Zip::kModuleVersion, &error);
		if (!result) {
			PEXI_LOG_ERROR(QStringLiteral("zip archives cannot be written: %1").arg(error));
		}
		return result;
	}();
	return calls;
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
	const auto writer = zipWriter();
	const auto zip = writer ? writer->open(QFile::encodeName(archivePath)) : nullptr;
	if (!zip) {
		PEXI_LOG_ERROR(QStringLiteral("create zip file %1 failed").arg(archiveName));
		return false;
	}
	for (const auto &info : list) {
		QFile file(info.absoluteFilePath());
		if (!file.open(QIODevice::ReadOnly)) {
			continue;
		}
		// Each file is held in memory whole, one at a time.
		const auto data = file.readAll();
		file.close();
		if (!writer->add(zip, info.fileName().toUtf8(), data)) {
			PEXI_LOG_ERROR(QStringLiteral("add file %1 in zip failed").arg(info.absoluteFilePath()));
		}
	}
	writer->close(zip);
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
	// An empty selection also fails here, because logsPacker refuses an empty list before it
	// creates an archive.
	if (!logsPacker(names, archive)) {
		PEXI_LOG_ERROR(QStringLiteral("logs file pack failed."));
		return QString();
	}
	return archive;
}
