#include "core/resident_pages.h"

#include <QFile>
#include <QSet>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <limits>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ResidentPages {
namespace {

constexpr std::uint64_t kPresent = std::uint64_t(1) << 63;
constexpr std::uint64_t kSwapped = std::uint64_t(1) << 62;
constexpr std::uint64_t kFilePage = std::uint64_t(1) << 61;

std::size_t pageSize() {
	static const auto result = std::size_t(sysconf(_SC_PAGESIZE));
	return result;
}

// A page that may go: not mapped yet, or mapped straight from the file's cache.
bool fileOwned(std::uint64_t entry) {
	return (entry & kPresent) ? ((entry & kFilePage) != 0) : ((entry & kSwapped) == 0);
}

// The kernel's entries of the whole pages inside [data, data + size), from the first one at begin;
// none when they cannot be read.
std::vector<std::uint64_t> pageEntries(const void *data, std::size_t size, std::uintptr_t *begin) {
	const auto page = pageSize();
	*begin = (std::uintptr_t(data) + page - 1) / page * page;
	const auto end = (std::uintptr_t(data) + size) / page * page;
	if (!data || end <= *begin) {
		return {};
	}
	const auto fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		return {};
	}
	std::vector<std::uint64_t> result((end - *begin) / page);
	const auto bytes = ssize_t(result.size() * sizeof(std::uint64_t));
	const auto read = ::pread(fd, result.data(), bytes, off_t(*begin / page * sizeof(std::uint64_t)));
	::close(fd);
	if (read != bytes) {
		result.clear();
	}
	return result;
}

// The read-only segment of an object that holds [begin, begin + size), or null.
const ElfW(Phdr) *readOnlySegment(const dl_phdr_info &info, std::uintptr_t begin, std::size_t size) {
	for (int i = 0; i != info.dlpi_phnum; ++i) {
		const auto &segment = info.dlpi_phdr[i];
		const auto from = std::uintptr_t(info.dlpi_addr + segment.p_vaddr);
		if (segment.p_type == PT_LOAD && !(segment.p_flags & PF_W)
				&& begin >= from && begin + size <= from + segment.p_filesz) {
			return &segment;
		}
	}
	return nullptr;
}

// The tables of one loaded object, in the read-only part of its image only.
std::size_t releaseRelocationTablesOf(const dl_phdr_info &info) {
	if (info.dlpi_name && !std::strncmp(info.dlpi_name, "linux-", 6)) {
		return 0; // the kernel's own object (vdso): nothing relocated, nothing of a file
	}
	const ElfW(Dyn) *dynamic = nullptr;
	for (int i = 0; i != info.dlpi_phnum; ++i) {
		if (info.dlpi_phdr[i].p_type == PT_DYNAMIC) {
			dynamic = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
		}
	}
	if (!dynamic) {
		return 0;
	}
	ElfW(Addr) rela = 0, relaSize = 0, relr = 0, relrSize = 0, calls = 0, callsSize = 0;
	auto boundAtLoad = false;
	for (auto entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
		const auto value = entry->d_un.d_val;
		switch (entry->d_tag) {
		case DT_RELA: rela = value; break;
		case DT_RELASZ: relaSize = value; break;
		case DT_RELR: relr = value; break;
		case DT_RELRSZ: relrSize = value; break;
		case DT_JMPREL: calls = value; break;
		case DT_PLTRELSZ: callsSize = value; break;
		case DT_BIND_NOW: boundAtLoad = true; break;
		case DT_FLAGS: boundAtLoad = boundAtLoad || (value & DF_BIND_NOW); break;
		case DT_FLAGS_1: boundAtLoad = boundAtLoad || (value & DF_1_NOW); break;
		}
	}
	// The loader has made the addresses absolute in place, or left them relative to the image.
	const auto address = [&](ElfW(Addr) value) {
		return std::uintptr_t((value < info.dlpi_addr) ? value + info.dlpi_addr : value);
	};
	const auto release = [&](ElfW(Addr) value, ElfW(Addr) size) -> std::size_t {
		const auto begin = address(value);
		return (value && size && readOnlySegment(info, begin, size))
			? releaseFilePages(reinterpret_cast<const void*>(begin), size)
			: 0;
	};
	// The calls' table of an object bound lazily is read again at each first call.
	return release(rela, relaSize) + release(relr, relrSize) + (boundAtLoad ? release(calls, callsSize) : 0);
}

std::size_t releaseUnwindTablesOf(const dl_phdr_info &info) {
	const ElfW(Phdr) *index = nullptr;
	for (int i = 0; i != info.dlpi_phnum; ++i) {
		if (info.dlpi_phdr[i].p_type == PT_GNU_EH_FRAME) {
			index = &info.dlpi_phdr[i];
		}
	}
	const auto begin = index ? std::uintptr_t(info.dlpi_addr + index->p_vaddr) : 0;
	if (!index || index->p_memsz < 8 || !readOnlySegment(info, begin, index->p_memsz)) {
		return 0;
	}
	// Reading the index of an object whose tables no one read would map it.
	if (!residentBytes(reinterpret_cast<const void*>(begin & ~std::uintptr_t(pageSize() - 1)), pageSize())) {
		return 0;
	}
	// The index names the frames' place: version 1, the usual 4-byte offset from that field.
	const auto header = reinterpret_cast<const unsigned char*>(begin);
	auto frames = std::uintptr_t(0);
	if (header[0] == 1 && header[1] == 0x1b) {
		std::int32_t offset = 0;
		std::memcpy(&offset, header + 4, sizeof(offset));
		frames = std::uintptr_t(begin + 4 + std::intptr_t(offset));
	}
	auto result = releaseFilePages(reinterpret_cast<const void*>(begin), index->p_memsz);
	if (const auto segment = frames ? readOnlySegment(info, frames, 1) : nullptr) {
		const auto end = std::uintptr_t(info.dlpi_addr + segment->p_vaddr + segment->p_filesz);
		result += releaseFilePages(reinterpret_cast<const void*>(frames), end - frames);
	}
	return result;
}

// The code and the constants of one loaded object: its read-only segments, loader's tables included.
// The program headers lie in the first of them: read after it went, they would map it again, and
// the kernel maps the pages around them with them, the code too where one segment holds both
// (arm64's libraries). So they are all read first.
std::size_t releaseReadOnlySegmentsOf(const dl_phdr_info &info) {
	std::vector<std::pair<std::uintptr_t, std::size_t>> segments;
	for (int i = 0; i != info.dlpi_phnum; ++i) {
		const auto &segment = info.dlpi_phdr[i];
		if (segment.p_type == PT_LOAD && !(segment.p_flags & PF_W)) {
			segments.emplace_back(std::uintptr_t(info.dlpi_addr + segment.p_vaddr), std::size_t(segment.p_filesz));
		}
	}
	std::size_t result = 0;
	for (const auto &[begin, size] : segments) {
		result += releaseFilePages(reinterpret_cast<const void*>(begin), size);
	}
	return result;
}

} // namespace

std::size_t releaseUnwindTables() {
	std::size_t result = 0;
	dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) {
		if (!info->dlpi_name || std::strncmp(info->dlpi_name, "linux-", 6)) {
			*static_cast<std::size_t*>(data) += releaseUnwindTablesOf(*info);
		}
		return 0;
	}, &result);
	return result;
}

std::size_t releaseRelocationTables() {
	std::size_t result = 0;
	dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) {
		*static_cast<std::size_t*>(data) += releaseRelocationTablesOf(*info);
		return 0;
	}, &result);
	return result;
}

std::size_t residentBytes(const void *data, std::size_t size) {
	std::uintptr_t begin = 0;
	std::size_t result = 0;
	for (const auto entry : pageEntries(data, size, &begin)) {
		result += (entry & kPresent) ? pageSize() : 0;
	}
	return result;
}

std::size_t releaseFilePages(const void *data, std::size_t size) {
	const auto page = pageSize();
	std::uintptr_t begin = 0;
	const auto entries = pageEntries(data, size, &begin);
	const auto count = entries.size();
	std::size_t result = 0;
	std::size_t from = 0;
	std::size_t mapped = 0; // present pages from `from` on
	const auto release = [&](std::size_t till) {
		const auto address = reinterpret_cast<void*>(begin + from * page);
		if (till > from && mapped && !::madvise(address, (till - from) * page, MADV_DONTNEED)) {
			result += mapped * page;
		}
	};
	for (std::size_t i = 0; i != count; ++i) {
		if (!fileOwned(entries[i])) {
			release(i);
			from = i + 1;
			mapped = 0;
		} else if (entries[i] & kPresent) {
			++mapped;
		}
	}
	release(count);
	return result;
}

QStringList loadedObjects() {
	QStringList result;
	dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) {
		if (info->dlpi_name && *info->dlpi_name) {
			static_cast<QStringList*>(data)->push_back(QString::fromLocal8Bit(info->dlpi_name));
		}
		return 0;
	}, &result);
	return result;
}

std::size_t releaseObjectsLoadedSince(const QStringList &before) {
	struct Walk {
		QSet<QString> known;
		std::size_t result = 0;
	} walk{ QSet<QString>(before.begin(), before.end()) };
	// The loader's lock is held meanwhile: no object can be unloaded and its place reused.
	dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) {
		auto &walk = *static_cast<Walk*>(data);
		if (!info->dlpi_name || !*info->dlpi_name || walk.known.contains(QString::fromLocal8Bit(info->dlpi_name))) {
			return 0;
		}
		walk.result += releaseReadOnlySegmentsOf(*info);
		return 0;
	}, &walk);
	return walk.result;
}

std::size_t releaseImages(const QStringList &libraryFileNames) {
	struct Walk {
		const QStringList &names;
		bool program = true; // the loader lists the program first
		std::size_t result = 0;
	} walk{ libraryFileNames };
	dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) {
		auto &walk = *static_cast<Walk*>(data);
		const auto path = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : "");
		if (std::exchange(walk.program, false) || walk.names.contains(path.mid(path.lastIndexOf('/') + 1))) {
			walk.result += releaseReadOnlySegmentsOf(*info);
		}
		return 0;
	}, &walk);
	return walk.result;
}

namespace {

// The ranges /proc/self/maps lists for the files inside folder.
std::vector<std::pair<std::uintptr_t, std::size_t>> mappingsOfFilesIn(const QString &folder) {
	std::vector<std::pair<std::uintptr_t, std::size_t>> result;
	QFile maps(QStringLiteral("/proc/self/maps"));
	if (folder.isEmpty() || !maps.open(QIODevice::ReadOnly)) {
		return result;
	}
	const auto prefix = QFile::encodeName(folder);
	// "start-end perms offset device inode path"; the path is the rest of the line.
	for (const auto &line : maps.readAll().split('\n')) {
		const auto path = line.indexOf('/');
		if (path < 0 || line.mid(path, prefix.size()) != prefix) {
			continue;
		}
		const auto dash = line.indexOf('-');
		const auto space = line.indexOf(' ');
		bool okBegin = false, okEnd = false;
		const auto begin = line.left(dash).toULongLong(&okBegin, 16);
		const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
		if (dash > 0 && space > dash && okBegin && okEnd && end > begin) {
			result.emplace_back(std::uintptr_t(begin), std::size_t(end - begin));
		}
	}
	return result;
}

} // namespace

std::size_t mappedFilesBytes(const QString &folder) {
	std::size_t result = 0;
	for (const auto &[begin, size] : mappingsOfFilesIn(folder)) {
		result += residentBytes(reinterpret_cast<const void*>(begin), size);
	}
	return result;
}

std::size_t pageOutMappedFiles(const QString &folder) {
#ifndef MADV_PAGEOUT
	constexpr int MADV_PAGEOUT = 21;
#endif
	std::size_t result = 0;
	for (const auto &[begin, size] : mappingsOfFilesIn(folder)) {
		const auto resident = residentBytes(reinterpret_cast<const void*>(begin), size);
		if (resident && !::madvise(reinterpret_cast<void*>(begin), size, MADV_PAGEOUT)) {
			result += resident;
		}
	}
	return result;
}

namespace {

constexpr int kApartBytes = 1024 * 1024;
constexpr int kTopKept = std::numeric_limits<int>::max();
std::atomic<bool> gTopsKept { false };

} // namespace

void mapLargeBlocksApart() {
	mallopt(M_MMAP_THRESHOLD, kApartBytes);
	// Nor does a free give the heap's top back by itself, however large it grew (a brk of the
	// window's thread while the other threads fault pages in, 31-56 ms): the quiet give-back does
	// that on a pool thread, a second after each burst.
	mallopt(M_TRIM_THRESHOLD, kTopKept);
	gTopsKept = true;
}

void giveBackThisThreadsTop() {
	if (!gTopsKept) {
		return; // the allocator's own bound gives tops back on their frees
	}
	// The free of a block of 64 KiB or more checks its heap's top against the bound; below the
	// mapping bound the block comes from this thread's heap. Another thread's free meanwhile may
	// trim its own heap too, the main one at worst by the brk the give-back's trim makes anyway.
	mallopt(M_TRIM_THRESHOLD, 0);
	const auto block = std::malloc(kApartBytes / 4);
	asm volatile("" : : "r"(block) : "memory"); // the pair is not to be elided
	std::free(block);
	mallopt(M_TRIM_THRESHOLD, kTopKept);
}

} // namespace ResidentPages
