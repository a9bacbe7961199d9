#include "localdbfiles.h"

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Local {
namespace DB {
namespace internal {
namespace {

leveldb::Status fileError(const std::string &name, int error) {
	return (error == ENOENT) ? leveldb::Status::NotFound(name, std::strerror(error))
		: leveldb::Status::IOError(name, std::strerror(error));
}

// Descriptors tables may keep open, shared by every database of the process: a fifth of the
// limit, as LevelDB itself allows, so that a large store cannot starve the rest of the program.
std::atomic<int> &openPermits() {
	static std::atomic<int> permits([] {
		rlimit limit {};
		if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
			return 50;
		}
		return (limit.rlim_cur == RLIM_INFINITY) ? 100000 : int(limit.rlim_cur / 5);
	}());
	return permits;
}

bool takePermit() {
	auto &permits = openPermits();
	if (permits.fetch_sub(1, std::memory_order_relaxed) > 0) {
		return true;
	}
	permits.fetch_add(1, std::memory_order_relaxed);
	return false;
}

void givePermit() {
	openPermits().fetch_add(1, std::memory_order_relaxed);
}

class TableFile final : public leveldb::RandomAccessFile {
public:
	// fd stays open for the file's life when it holds a permit; without one each read opens the
	// file again.
	TableFile(std::string name, int fd) : _name(std::move(name)), _fd(fd) {
	}
	~TableFile() override {
		if (_fd >= 0) {
			::close(_fd);
			givePermit();
		}
	}
	TableFile(const TableFile &) = delete;
	TableFile &operator=(const TableFile &) = delete;

	leveldb::Status Read(uint64_t offset, size_t n, leveldb::Slice *result, char *scratch) const override {
		int fd = _fd;
		if (fd < 0) {
			fd = ::open(_name.c_str(), O_RDONLY | O_CLOEXEC);
			if (fd < 0) {
				*result = leveldb::Slice(scratch, 0);
				return fileError(_name, errno);
			}
		}
		size_t done = 0;
		int error = 0;
		while (done < n) {
			const ssize_t got = ::pread(fd, scratch + done, n - done, off_t(offset + done));
			if (got < 0 && errno == EINTR) {
				continue;
			} else if (got < 0) {
				error = errno;
				break;
			} else if (got == 0) {
				break; // the end of the file: LevelDB checks the length it got
			}
			done += size_t(got);
		}
		if (fd != _fd) {
			::close(fd);
		}
		*result = leveldb::Slice(scratch, done);
		return error ? fileError(_name, error) : leveldb::Status::OK();
	}

private:
	const std::string _name;
	const int _fd;
};

class TableReadingEnv final : public leveldb::EnvWrapper {
public:
	TableReadingEnv() : EnvWrapper(leveldb::Env::Default()) {
	}

	leveldb::Status NewRandomAccessFile(const std::string &name, leveldb::RandomAccessFile **result) override {
		*result = nullptr;
		const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0) {
			return fileError(name, errno);
		}
		if (takePermit()) {
			*result = new TableFile(name, fd);
		} else {
			::close(fd);
			*result = new TableFile(name, -1);
		}
		return leveldb::Status::OK();
	}
};

} // namespace

leveldb::Env *tableReadingEnv() {
	// Like LevelDB's default environment, it lives as long as the process.
	static leveldb::Env *const env = new TableReadingEnv();
	return env;
}

void holdTablePermitsForTest(int delta) {
	openPermits().fetch_sub(delta, std::memory_order_relaxed);
}

} // namespace internal
} // namespace DB
} // namespace Local
