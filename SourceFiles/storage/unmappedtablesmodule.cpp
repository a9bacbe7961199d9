// The module side of unmappedtables.h: derived from the library's classes, it links the library.
#include "storage/unmappedtables.h"

#include <leveldb/env.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Local {
namespace {

// Table files kept open between reads; the rest are opened for each read. The table cache holds up
// to a thousand tables a database, more than a process may have open.
std::atomic<int> heldFilesLimit{ 256 };
std::atomic<int> heldFiles{ 0 };

leveldb::Status fileError(const std::string &name, int error) {
	return (error == ENOENT)
		? leveldb::Status::NotFound(name, std::strerror(error))
		: leveldb::Status::IOError(name, std::strerror(error));
}

int openForReading(const std::string &name) {
	int fd = -1;
	do {
		fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
	} while (fd < 0 && errno == EINTR);
	return fd;
}

class UnmappedFile final : public leveldb::RandomAccessFile {
public:
	UnmappedFile(std::string name, int fd) : _name(std::move(name)), _fd(fd) {
	}
	~UnmappedFile() override {
		if (_fd >= 0) {
			::close(_fd);
			heldFiles.fetch_sub(1, std::memory_order_relaxed);
		}
	}

	leveldb::Status Read(uint64_t offset, size_t n, leveldb::Slice *result, char *scratch) const override {
		const auto fd = (_fd >= 0) ? _fd : openForReading(_name);
		if (fd < 0) {
			*result = leveldb::Slice(scratch, 0);
			return fileError(_name, errno);
		}
		size_t got = 0;
		int error = 0;
		while (got < n) {
			const auto read = ::pread(fd, scratch + got, n - got, off_t(offset + got));
			if (read < 0) {
				if (errno == EINTR) {
					continue;
				}
				error = errno;
				break;
			}
			if (read == 0) {
				break;
			}
			got += size_t(read);
		}
		if (fd != _fd) {
			::close(fd);
		}
		*result = leveldb::Slice(scratch, got);
		return error ? fileError(_name, error) : leveldb::Status::OK();
	}

private:
	const std::string _name;
	const int _fd;
};

class UnmappedTablesEnv final : public leveldb::EnvWrapper {
public:
	UnmappedTablesEnv() : EnvWrapper(leveldb::Env::Default()) {
	}

	leveldb::Status NewRandomAccessFile(const std::string &name, leveldb::RandomAccessFile **result) override {
		*result = nullptr;
		const auto fd = openForReading(name);
		if (fd < 0) {
			return fileError(name, errno);
		}
		if (heldFiles.fetch_add(1, std::memory_order_relaxed) < heldFilesLimit.load(std::memory_order_relaxed)) {
			*result = new UnmappedFile(name, fd);
		} else {
			heldFiles.fetch_sub(1, std::memory_order_relaxed);
			::close(fd);
			*result = new UnmappedFile(name, -1);
		}
		return leveldb::Status::OK();
	}

	// The old names' defaults are the library's; the library calls the new ones only.
	leveldb::Status DeleteFile(const std::string &name) override {
		return target()->RemoveFile(name);
	}
	leveldb::Status DeleteDir(const std::string &name) override {
		return target()->RemoveDir(name);
	}
};

leveldb::Env *env() {
	static auto *const env = new UnmappedTablesEnv(); // the databases may outlive the statics' end
	return env;
}

void setHeldFiles(int count) {
	heldFilesLimit = count;
}

constexpr UnmappedTablesModule kModule{ env, setHeldFiles };

} // namespace
} // namespace Local

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" __attribute__((visibility("default"))) const Local::UnmappedTablesModule *pexichat_tables_module(int version) {
	return (version == Local::kUnmappedTablesModuleVersion) ? &Local::kModule : nullptr;
}
