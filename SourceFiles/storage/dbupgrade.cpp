#include "dbupgrade.h"

#include "core/types.h"
#include "localdb_p.h"
#include "localfs.h"
#include "core/settings.h"

#include <QDir>
#include <QFileInfo>

namespace Local {
namespace DB {

using namespace internal;

namespace {

// True when the folder holds nothing LevelDB could have stored data in.
bool holdsNoData(const QString &path) {
	const QStringList data = QDir(path).entryList(
		{ "*.ldb", "*.sst", "*.log", "MANIFEST-*", "CURRENT" }, QDir::Files | QDir::Hidden);
	return data.isEmpty();
}

} // namespace

void upgradeDB(QString dbName, QMap<QString, QVariant> params) {
	DB_LOG(20, QString("upgrade db to:%1").arg(1));
	upgradeDB0To1(dbName, params);
	DB_LOG(20, QString("upgrade db over"));
}

void upgradeDB0To1(QString dbName, const QMap<QString, QVariant> &params) {
	const QString base = cWorkingDir() + QStringLiteral("zdata/");
	if (!QFileInfo(base).isDir()) {
		DB_LOG(20, QString("upgrade DB 0 to 1, no zdada, skip"));
		return;
	}
	const QByteArray key = params.value(QStringLiteral("headKey")).toByteArray();
	for (const QString &name : { dbName, dbName + QStringLiteral("message") }) {
		const QString newPath = base + folderName(name) + '/';
		checkValidDB1(newPath, name == dbName);
		if (!QFileInfo::exists(newPath)) {
			const QString oldPath = base + oldFolderName(name) + '/';
			if (QFileInfo::exists(oldPath)) {
				moveOldDBToNew(oldPath, newPath, key);
			}
		}
	}
}

void checkValidDB1(QString path, bool info) {
	// A damaged database is repaired here, the first open of a start: the user is told of it
	// from here too (and the history fetched again), as the later opens find nothing to repair.
	Notices notices; // told once the mutex is released
	QMutexLocker lock(&mutex());
	DB_LOG(20, QString("check valid DB 1:%1").arg(path));
	std::unique_ptr<leveldb::DB> db;
	const leveldb::Status status = openDatabase(path, false, db, &notices, false, info);
	if (!status.ok()) {
		// Only a folder that never held data goes; a locked, unreadable or damaged database that
		// could not be repaired is an account's history and stays for a later attempt.
		if (!QFileInfo::exists(path) || holdsNoData(path)) {
			DB_LOG(20, QString("check valid DB 1, cant open, remove all"));
			psDeleteDirectory(path);
		} else {
			DB_LOG(30, QString("check valid DB 1, cant open, kept: %1").arg(statusText(status)));
		}
		return;
	}
	std::string flag;
	const bool marked = db->Get(readOptions(), kSyncFlag, &flag).ok() && flag == kSyncFlag;
	db.reset();
	if (marked) {
		DB_LOG(20, QString("check valid DB 1, has sync flag, remove all"));
		psDeleteDirectory(path);
		return;
	}
	DB_LOG(20, QString("check valid DB over"));
}

void moveOldDBToNew(QString oldPath, QString newPath, QByteArray key) {
	if (key.isEmpty()) {
		return;
	}
	QMutexLocker lock(&mutex());
	DB_LOG(20, QString("move old DB %1 to %2").arg(oldPath, newPath));
	std::unique_ptr<leveldb::DB> oldDb;
	if (!openDatabase(oldPath, false, oldDb).ok()) {
		DB_LOG(20, QString("cant open old DB, over"));
		return;
	}
	makePrivateFolder(newPath);
	std::unique_ptr<leveldb::DB> newDb;
	if (!openDatabase(newPath, true, newDb).ok()) {
		DB_LOG(20, QString("cant open new DB, over"));
		return;
	}
	newDb->Put(writeOptions(), kSyncFlag, kSyncFlag);

	// The marker stays until the copy is complete, so an interrupted or failed copy is dropped
	// and done again from the old database, which is removed only at the very end.
	bool complete = true;
	std::unique_ptr<leveldb::Iterator> it(oldDb->NewIterator(readOptions()));
	for (it->SeekToFirst(); it->Valid(); it->Next()) {
		const leveldb::Slice value = it->value();
		const QByteArray plain = QByteArray::fromRawData(value.data(), int(value.size()));
		const QByteArray cipher = plain.isEmpty() ? QByteArray() : encryptValue(plain, key);
		if ((!plain.isEmpty() && cipher.isEmpty())
			|| !newDb->Put(writeOptions(), it->key(), leveldb::Slice(cipher.constData(), cipher.size())).ok()) {
			complete = false;
			break;
		}
	}
	if (!it->status().ok()) {
		complete = false;
	}
	it.reset();
	if (complete) {
		leveldb::WriteBatch finish;
		finish.Delete(kSyncFlag);
		const QByteArray version = appVersionText();
		finish.Put(kVersionKey, leveldb::Slice(version.constData(), version.size()));
		// Synced, so every record copied before it is on disk before the old folder goes.
		complete = newDb->Write(writeOptions(true), &finish).ok();
	}
	newDb.reset();
	oldDb.reset();
	if (!complete) {
		DB_LOG(40, QString("move DB stopped, the copy could not be written completely"));
		return;
	}
	psDeleteDirectory(oldPath);
	DB_LOG(20, QString("move DB over"));
}

} // namespace DB

DBUpgradeThread::DBUpgradeThread(const QMap<QString, QVariant> &params)
: QThread(nullptr)
, _params(params) {
	releaseOpenSSLOnFinish(this);
}

void DBUpgradeThread::run() {
	const QString dbName = _params.value(QStringLiteral("dbName")).toString();
	QMap<QString, QVariant> params;
	params.insert(QStringLiteral("headKey"), _params.value(QStringLiteral("headKey")));
	DB::upgradeDB(dbName, params);
	emit UpgradeFinish();
}

} // namespace Local
