// Opening a database folder: a log cut short by a write that failed, a copy kept aside where the
// disk has room for it beside the open, and a repair of what is damaged.
#include "localdb_p.h"
#include "localfs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QStorageInfo>

namespace Local {
namespace DB {
namespace internal {

namespace {

void restrictFiles(const QString &path) {
	const QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
	for (const QFileInfo &file : files) {
		QFile::setPermissions(file.filePath(), QFile::ReadOwner | QFile::WriteOwner);
	}
}

// Databases whose log a write of this process failed to append to (a full disk): the record it
// cut short was told of then, and what it held is written again or was reported lost.
QMutex gFailedLogsMutex;
QSet<QString> gFailedLogs;

bool takeFailedLog(const QString &path) {
	QMutexLocker lock(&gFailedLogsMutex);
	return gFailedLogs.remove(QDir::cleanPath(path));
}

} // namespace

void noteFailedLog(const QString &path) {
	QMutexLocker lock(&gFailedLogsMutex);
	gFailedLogs.insert(QDir::cleanPath(path));
}

namespace {

// Where a log of the database ends inside a record, as a file cut short does (a lost power, a
// full disk, a copy stopped midway), as "N of M bytes in NAME"; empty when each ends whole. The
// library takes such an end for a writer that died in a write and drops what follows the last
// whole record without a word, strict checks or not.
QString cutLogOf(const QString &path) {
	constexpr qint64 kBlock = 32768;
	constexpr qint64 kHeader = 7;
	enum : uchar { kZero = 0, kFull = 1, kFirst = 2, kMiddle = 3, kLast = 4 };
	const QFileInfoList logs = QDir(path).entryInfoList({ QStringLiteral("*.log") }, QDir::Files);
	for (const QFileInfo &info : logs) {
		QFile file(info.filePath());
		if (!file.open(QIODevice::ReadOnly)) {
			continue;
		}
		const qint64 size = file.size();
		qint64 cutAt = -1;
		bool inRecord = false;
		for (qint64 pos = 0; pos < size;) {
			const qint64 blockLeft = kBlock - pos % kBlock;
			if (blockLeft < kHeader) {
				pos += blockLeft; // the zeros that end a block
				continue;
			}
			if (size - pos < kHeader) {
				cutAt = pos;
				break;
			}
			file.seek(pos);
			const QByteArray header = file.read(kHeader);
			if (header.size() != kHeader) {
				break;
			}
			const qint64 length = qint64(uchar(header[4])) | (qint64(uchar(header[5])) << 8);
			const uchar type = uchar(header[6]);
			if (type == kZero && length == 0) {
				pos += blockLeft;
				continue;
			}
			if (kHeader + length > blockLeft || type > kLast) {
				break; // damage inside the file: the strict open reports it
			}
			if (pos + kHeader + length > size) {
				cutAt = pos;
				break;
			}
			inRecord = (type == kFirst || type == kMiddle);
			pos += kHeader + length;
		}
		if (cutAt < 0 && inRecord) {
			cutAt = size;
		}
		if (cutAt >= 0) {
			return QStringLiteral("%1 of %2 bytes in %3").arg(cutAt).arg(size).arg(info.fileName());
		}
	}
	return QString();
}

qint64 treeBytes(const QString &path) {
	qint64 bytes = 0;
	for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
		if (entry.isSymLink()) {
			continue;
		}
		bytes += entry.isDir() ? treeBytes(entry.filePath()) : entry.size();
	}
	return bytes;
}

// Whether the disk has room for a copy of the database and, beside it, for what the open writes
// (its log turned into a table, a new log): a copy that fills the disk leaves the open no room,
// and the account's data is refused until the copy is taken away by hand.
bool roomForCopy(const QString &path) {
	const QStorageInfo disk(path);
	if (!disk.isValid()) {
		return true;
	}
	constexpr qint64 kMargin = 1024 * 1024;
	return disk.bytesAvailable() >= 2 * treeBytes(path) + kMargin;
}

// A copy of the database kept aside as it is before it is changed; nothing of one that could not
// be made whole is left.
bool keepCopy(const QString &path, const QString &copy) {
	if (copyTree(path, copy)) {
		return true;
	}
	QDir(copy).removeRecursively();
	return false;
}

} // namespace

leveldb::Status openDatabase(const QString &path, bool createIfMissing, std::unique_ptr<leveldb::DB> &out,
		Notices *notices, bool repair, bool markLoss) {
	out.reset();
	const std::string native = QFile::encodeName(path).toStdString();
	leveldb::DB *db = nullptr;
	// A status made here would be the library's to build: a repair asked for keeps the OK one.
	leveldb::Status status;
	if (!repair) {
		// Looked at before the open, which turns the log into a table: the copy keeps it as it was.
		const QString cut = cutLogOf(path);
		if (!cut.isEmpty() && takeFailedLog(path)) {
			DB_LOG(30, QString("db log cut short by the write that failed at %1").arg(cut));
			status = leveldb::DB::Open(openOptions(createIfMissing), native, &db);
		} else if (!cut.isEmpty()) {
			// As a write that failed in an earlier run leaves it (a full disk): the open drops the
			// record cut short, and a copy is kept only where the disk has room for it beside the open.
			const QString copy = QDir::cleanPath(path) + ".damaged-"
				+ QDateTime::currentDateTimeUtc().toString("yyyyMMddhhmmsszzz");
			const bool room = roomForCopy(path);
			const bool copied = room && keepCopy(path, copy);
			DB_LOG(40, QString("db log cut short: its last record ends past the file's end at %1; %2")
				.arg(cut, copied ? QStringLiteral("a copy kept in ") + copy
					: room ? QStringLiteral("no copy could be kept") : QStringLiteral("no room on the disk for a copy")));
			status = leveldb::DB::Open(openOptions(createIfMissing), native, &db);
			if (status.ok()) {
				if (markLoss) {
					const QByteArray when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
					db->Put(writeOptions(true), kRecordsLostKey, leveldb::Slice(when.constData(), size_t(when.size())));
				}
				if (notices) {
					notices->add(Problem::Repaired);
				}
			}
		} else {
			status = leveldb::DB::Open(openOptions(createIfMissing), native, &db);
		}
	}
	if (repair || status.IsCorruption()) {
		const QString copy = QDir::cleanPath(path) + ".damaged-"
			+ QDateTime::currentDateTimeUtc().toString("yyyyMMddhhmmsszzz");
		DB_LOG(40, QString("db corrupted: %1, keeping a copy in %2 and repairing")
			.arg(repair ? QStringLiteral("damaged table found") : statusText(status), copy));
		if (!roomForCopy(path)) {
			// Repaired only with its copy kept: once there is room.
			DB_LOG(40, QString("db not repaired, no room on the disk for its copy: %1").arg(path));
			return leveldb::Status::IOError(QFile::encodeName(path).toStdString(),
				"No space left on device for a copy before the repair");
		}
		bool repaired = keepCopy(path, copy);
		if (!repaired) {
			DB_LOG(40, QString("db copy failed, not repairing: %1").arg(path));
		} else if (!repair) {
			// A damaged log: opened without the strict checks, LevelDB drops the records whose
			// checksums fail. The repair would take them in unchecked, and a flipped value decrypts
			// into a wrong one.
			leveldb::Options lenient = openOptions(createIfMissing);
			lenient.paranoid_checks = false;
			status = leveldb::DB::Open(lenient, native, &db);
		}
		if (repaired && (repair || !status.ok())) {
			if (const leveldb::Status result = leveldb::RepairDB(native, openOptions(false)); !result.ok()) {
				DB_LOG(40, QString("db repair failed: %1").arg(statusText(result)));
				repaired = false;
			} else {
				status = leveldb::DB::Open(openOptions(createIfMissing), native, &db);
			}
		}
		if (!repaired && !repair) {
			return status;
		}
		if (!repaired) {
			status = leveldb::DB::Open(openOptions(createIfMissing), native, &db);
		}
		if (repaired && status.ok() && markLoss) {
			// Kept in the repaired database itself until its records are fetched again: a kill
			// before that leaves the mark, and the next start fetches them again.
			const QByteArray when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
			db->Put(writeOptions(true), kRecordsLostKey, leveldb::Slice(when.constData(), size_t(when.size())));
		}
		if (repaired && status.ok() && notices) {
			notices->add(Problem::Repaired);
		}
	}
	if (status.ok()) {
		out.reset(db);
		restrictFiles(path);
	}
	return status;
}

} // namespace internal
} // namespace DB
} // namespace Local
