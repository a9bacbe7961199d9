#pragma once

// Helpers shared by the storage tests: a working folder per test and raw access to a LevelDB
// folder, to look at what the storage layer really wrote.

#include "core/settings.h"

#include <QByteArray>
#include <QString>

#include <leveldb/db.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>

namespace StorageTest {

inline void useWorkingDir(const QString &path) {
	cSetWorkingDir(path.endsWith('/') ? path : path + '/');
}

inline std::unique_ptr<leveldb::DB> openRaw(const QString &path, bool create = false) {
	leveldb::Options options;
	options.create_if_missing = create;
	options.compression = leveldb::kNoCompression;
	leveldb::DB *db = nullptr;
	if (!leveldb::DB::Open(options, path.toStdString(), &db).ok()) {
		return nullptr;
	}
	return std::unique_ptr<leveldb::DB>(db);
}

inline std::map<std::string, std::string> dumpRaw(const QString &path) {
	std::map<std::string, std::string> result;
	auto db = openRaw(path);
	if (!db) {
		return result;
	}
	std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
	for (it->SeekToFirst(); it->Valid(); it->Next()) {
		result[it->key().ToString()] = it->value().ToString();
	}
	return result;
}

inline QByteArray testKey(char seed = 1) {
	QByteArray key(32, Qt::Uninitialized);
	for (int i = 0; i < 32; ++i) {
		key[i] = char(seed * 31 + i * 7);
	}
	return key;
}

// Another process that holds a database open (as a second instance of the client would).
class LockHolder {
public:
	explicit LockHolder(const QString &path) {
		int ready[2];
		if (pipe(ready) != 0) {
			return;
		}
		_pid = fork();
		if (_pid == 0) {
			close(ready[0]);
			auto db = openRaw(path);
			const char c = db ? '1' : '0';
			(void)!write(ready[1], &c, 1);
			pause();
			_exit(0);
		}
		close(ready[1]);
		char c = 0;
		_locked = (read(ready[0], &c, 1) == 1 && c == '1');
		close(ready[0]);
	}
	~LockHolder() {
		if (_pid > 0) {
			kill(_pid, SIGKILL);
			waitpid(_pid, nullptr, 0);
		}
	}
	bool locked() const { return _locked; }

private:
	pid_t _pid = -1;
	bool _locked = false;
};

} // namespace StorageTest
