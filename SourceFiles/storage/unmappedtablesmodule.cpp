// The module side of unmappedtables.h: derived from the library's classes, it links the library.
#include "storage/unmappedtables.h"

#include <leveldb/env.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// A table's tail (its filter, its meta index, its index and its footer) is mapped instead: LevelDB
// keeps the index and the filter of every table it has open, and read they were copies in the heap,
// a table's 4 % that nothing gave back (9 MiB after 100 000 texts). Mapped they are file pages,
// and what was read of them is let go at each quiet point (releaseTails), read again as used.
constexpr std::size_t kFooterSize = 48; // two block handles padded, and the magic number
constexpr std::uint64_t kTableMagic = 0xdb4775248b80fb57ull;
constexpr std::size_t kBlockTrailerSize = 5;
constexpr char kFilterPrefix[] = "filter.";

std::mutex tailsLock;
std::unordered_map<const char*, std::size_t> &tails() {
	static auto *const result = new std::unordered_map<const char*, std::size_t>(); // outlives the statics' end
	return *result;
}

bool getVarint(const char *&p, const char *end, std::uint64_t *value) {
	std::uint64_t result = 0;
	for (int shift = 0; shift <= 63 && p < end; shift += 7) {
		const auto byte = std::uint64_t(std::uint8_t(*p++));
		result |= (byte & 0x7f) << shift;
		if (!(byte & 0x80)) {
			*value = result;
			return true;
		}
	}
	return false;
}

std::uint32_t fixed32(const char *p) {
	std::uint32_t result = 0;
	for (int i = 3; i >= 0; --i) {
		result = (result << 8) | std::uint8_t(p[i]);
	}
	return result;
}

// Where the filter block starts, from the meta index block's bytes (without its trailer); 0 for none.
std::uint64_t filterOffset(const char *block, std::size_t size) {
	if (size < 4) {
		return 0;
	}
	const auto restarts = fixed32(block + size - 4);
	if (restarts > (size - 4) / 4) {
		return 0;
	}
	const auto end = block + size - 4 - restarts * 4;
	std::string key;
	for (auto p = block; p < end;) {
		std::uint64_t shared = 0, unshared = 0, length = 0;
		if (!getVarint(p, end, &shared) || !getVarint(p, end, &unshared) || !getVarint(p, end, &length)
				|| shared > key.size() || unshared > std::uint64_t(end - p) || length > std::uint64_t(end - p) - unshared) {
			return 0;
		}
		key.resize(shared);
		key.append(p, unshared);
		p += unshared;
		auto value = p;
		p += length;
		std::uint64_t offset = 0;
		if (key.compare(0, sizeof(kFilterPrefix) - 1, kFilterPrefix) == 0 && getVarint(value, p, &offset)) {
			return offset;
		}
	}
	return 0;
}

bool readWhole(int fd, char *into, std::size_t size, std::uint64_t offset) {
	std::size_t got = 0;
	while (got < size) {
		const auto read = ::pread(fd, into + got, size - got, off_t(offset + got));
		if (read < 0 && errno == EINTR) {
			continue;
		}
		if (read <= 0) {
			return false;
		}
		got += std::size_t(read);
	}
	return true;
}

class UnmappedFile final : public leveldb::RandomAccessFile {
public:
	UnmappedFile(std::string name, int fd, std::uint64_t size) : _name(std::move(name)), _fd(fd), _size(size) {
	}
	~UnmappedFile() override {
		if (const auto tail = _tail.load()) {
			{
				const std::lock_guard<std::mutex> lock(tailsLock);
				tails().erase(tail);
			}
			::munmap(const_cast<char*>(tail), _tailSize);
		}
		if (_fd >= 0) {
			::close(_fd);
			heldFiles.fetch_sub(1, std::memory_order_relaxed);
		}
	}

	leveldb::Status Read(uint64_t offset, size_t n, leveldb::Slice *result, char *scratch) const override {
		if (const auto tail = _tail.load(std::memory_order_acquire);
				tail && offset >= _tailOffset && offset <= _size && n <= _size - offset) {
			*result = leveldb::Slice(tail + (offset - _tailOffset), n);
			return leveldb::Status::OK();
		}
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
		// The footer is what a table's opening reads first: the blocks it reads next are mapped.
		if (!error && got == kFooterSize && n == kFooterSize && offset + n == _size) {
			mapTail(fd, scratch);
		}
		if (fd != _fd) {
			::close(fd);
		}
		*result = leveldb::Slice(scratch, got);
		return error ? fileError(_name, error) : leveldb::Status::OK();
	}

private:
	void mapTail(int fd, const char *footer) const {
		if (_tail.load() || (std::uint64_t(fixed32(footer + 40)) | (std::uint64_t(fixed32(footer + 44)) << 32)) != kTableMagic) {
			return;
		}
		auto p = footer;
		const auto end = footer + 40;
		std::uint64_t metaOffset = 0, metaSize = 0, indexOffset = 0, indexSize = 0;
		if (!getVarint(p, end, &metaOffset) || !getVarint(p, end, &metaSize) || !getVarint(p, end, &indexOffset)
				|| !getVarint(p, end, &indexSize)) {
			return;
		}
		auto start = std::min(metaOffset, indexOffset);
		if (start >= _size || metaSize > _size - metaOffset || metaOffset > _size) {
			return;
		}
		std::string meta(std::size_t(metaSize), '\0');
		if (metaSize && readWhole(fd, meta.data(), meta.size(), metaOffset)) {
			if (const auto filter = filterOffset(meta.data(), meta.size()); filter && filter < start) {
				start = filter;
			}
		}
		static const auto page = std::uint64_t(::sysconf(_SC_PAGESIZE));
		const auto from = start / page * page;
		const auto size = std::size_t(_size - from);
		const auto mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, off_t(from));
		if (mapped == MAP_FAILED) {
			return;
		}
		const auto tail = static_cast<const char*>(mapped);
		_tailOffset = from;
		_tailSize = size;
		const char *none = nullptr;
		if (!_tail.compare_exchange_strong(none, tail, std::memory_order_acq_rel)) {
			::munmap(mapped, size);
			return;
		}
		const std::lock_guard<std::mutex> lock(tailsLock);
		tails().emplace(tail, size);
	}

	const std::string _name;
	const int _fd;
	const std::uint64_t _size;
	// Set by the opening's footer read, before the table is handed to any other reader.
	mutable std::atomic<const char*> _tail { nullptr };
	mutable std::uint64_t _tailOffset = 0;
	mutable std::size_t _tailSize = 0;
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
		struct stat info {};
		const auto size = (::fstat(fd, &info) == 0) ? std::uint64_t(info.st_size) : std::uint64_t(0);
		if (heldFiles.fetch_add(1, std::memory_order_relaxed) < heldFilesLimit.load(std::memory_order_relaxed)) {
			*result = new UnmappedFile(name, fd, size);
		} else {
			heldFiles.fetch_sub(1, std::memory_order_relaxed);
			::close(fd);
			*result = new UnmappedFile(name, -1, size);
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

std::size_t releaseTails() {
	const std::lock_guard<std::mutex> lock(tailsLock);
	std::size_t result = 0;
	for (const auto &[tail, size] : tails()) {
		// The pages stay in the page cache; a later read maps them again.
		if (::madvise(const_cast<char*>(tail), size, MADV_DONTNEED) == 0) {
			result += size;
		}
	}
	return result;
}

constexpr UnmappedTablesModule kModule{ env, setHeldFiles, releaseTails };

} // namespace
} // namespace Local

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" __attribute__((visibility("default"))) const Local::UnmappedTablesModule *pexichat_tables_module(int version) {
	return (version == Local::kUnmappedTablesModuleVersion) ? &Local::kModule : nullptr;
}
