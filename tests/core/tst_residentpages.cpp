#include "core/freed_memory.h"
#include "core/resident_pages.h"
#include "sanitizers.h"

#include <QtTest>
#include <QLibrary>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kPages = 16;

// Pointers the loader relocated when it loaded the test (a private copy of their page).
const char *const kRelocated[] = { "first", "second", "third" };

// A megabyte of the test's own constants, page aligned.
struct Constants {
	alignas(4096) unsigned char bytes[256][4096];
	constexpr Constants() : bytes() {
		for (int i = 0; i != 256; ++i) {
			for (int j = 0; j != 4096; ++j) {
				bytes[i][j] = static_cast<unsigned char>(i ^ j);
			}
		}
	}
};
constexpr Constants kConstants;

// A file of kPages pages, page i filled with the byte 'a' + i, mapped and every page read.
class MappedFile {
public:
	MappedFile(const QString &path, int protection) {
		QFile file(path);
		if (!file.open(QIODevice::WriteOnly)) {
			return;
		}
		for (int i = 0; i != kPages; ++i) {
			file.write(QByteArray(int(pageSize()), char('a' + i)));
		}
		file.close();
		_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
		const auto mapped = ::mmap(nullptr, size(), protection, MAP_PRIVATE, _fd, 0);
		_data = (mapped == MAP_FAILED) ? nullptr : static_cast<char*>(mapped);
		for (int i = 0; _data && i != kPages; ++i) {
			_sum += _data[i * pageSize()];
		}
	}
	~MappedFile() {
		if (_data) {
			::munmap(_data, size());
		}
		if (_fd >= 0) {
			::close(_fd);
		}
	}
	char *data() const { return _data; }
	static std::size_t size() { return kPages * pageSize(); }
	static std::size_t pageSize() { return std::size_t(sysconf(_SC_PAGESIZE)); }

private:
	int _fd = -1;
	char *_data = nullptr;
	int _sum = 0;
};

// libuuid (util-linux needs it on every Debian system) loaded and called: a page of its code, the
// page of its program headers and one of Qt's code are mapped.
struct UuidLibrary {
	bool load() {
		if (!library.load()) {
			return false;
		}
		isNull = reinterpret_cast<int (*)(const unsigned char *)>(library.resolve("uuid_is_null"));
		code = pageOf(reinterpret_cast<const void*>(isNull));
		qtCode = pageOf(reinterpret_cast<const void*>(&qVersion));
		Dl_info object{};
		if (!isNull || !dladdr(reinterpret_cast<const void*>(isNull), &object)) {
			return false;
		}
		headers = object.dli_fbase;
		return works() && qVersion() && ResidentPages::residentBytes(headers, page) == page
			&& ResidentPages::residentBytes(code, page) == page && ResidentPages::residentBytes(qtCode, page) == page;
	}
	bool works() const {
		const unsigned char zero[16] = {};
		return isNull(zero) == 1;
	}
	const void *pageOf(const void *address) const {
		return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(address) / page * page);
	}

	QLibrary library{ QStringLiteral("libuuid.so.1") };
	const std::size_t page = MappedFile::pageSize();
	int (*isNull)(const unsigned char *) = nullptr;
	const void *code = nullptr;
	const void *headers = nullptr;
	const void *qtCode = nullptr;
};

} // namespace

// Pages given back are the file's own bytes only: a page with a private copy keeps it, memory of
// no file keeps everything, and the bytes read afterwards are the same.
class ResidentPagesTest : public QObject {
	Q_OBJECT

private slots:
	void release_data() {
		QTest::addColumn<bool>("writable");
		QTest::addColumn<int>("written"); // the page written to before, -1 for none
		QTest::newRow("read only") << false << -1;
		QTest::newRow("writable, untouched") << true << -1;
		QTest::newRow("one page written") << true << 5;
	}
	void release() {
		QFETCH(bool, writable);
		QFETCH(int, written);
		QTemporaryDir dir;
		const MappedFile mapped(dir.filePath("pages"), PROT_READ | (writable ? PROT_WRITE : 0));
		QVERIFY(mapped.data());
		const auto page = MappedFile::pageSize();
		if (written >= 0) {
			mapped.data()[written * page + 1] = 'Z';
		}
		QCOMPARE(ResidentPages::residentBytes(mapped.data(), MappedFile::size()), MappedFile::size());

		const auto kept = (written >= 0) ? page : 0;
		QCOMPARE(ResidentPages::releaseFilePages(mapped.data(), MappedFile::size()), MappedFile::size() - kept);
		QCOMPARE(ResidentPages::residentBytes(mapped.data(), MappedFile::size()), kept);
		for (int i = 0; i != kPages; ++i) {
			QCOMPARE(mapped.data()[i * page], char('a' + i));
			QCOMPARE(mapped.data()[i * page + 1], (i == written) ? 'Z' : char('a' + i));
		}
	}

	// Only whole pages inside the range go; the heap is no file's and stays.
	void partialAndHeap() {
		QTemporaryDir dir;
		const MappedFile mapped(dir.filePath("pages"), PROT_READ);
		const auto page = MappedFile::pageSize();
		QCOMPARE(ResidentPages::releaseFilePages(mapped.data() + page / 2, 2 * page), page);
		QCOMPARE(ResidentPages::residentBytes(mapped.data(), 3 * page), 2 * page);
		QCOMPARE(ResidentPages::releaseFilePages(mapped.data() + 1, page), std::size_t(0));

		std::vector<char> heap(8 * page, 'h');
		QCOMPARE(ResidentPages::releaseFilePages(heap.data(), heap.size()), std::size_t(0));
		QVERIFY(std::all_of(heap.begin(), heap.end(), [](char c) { return c == 'h'; }));
	}

	// The code of a library loaded after the list was taken is given back and runs when called;
	// the libraries loaded before keep theirs. Its program headers, read to find the code, go
	// too and stay gone: read after the first segment went, they had mapped it again, and the
	// pages around them with it (all of an arm64 library's code, which shares their segment).
	void loadedSince() {
		const auto before = ResidentPages::loadedObjects();
		QVERIFY(std::any_of(before.begin(), before.end(), [](const QString &name) { return name.contains("libQt5Core"); }));
		UuidLibrary uuid;
		QVERIFY2(uuid.load(), qPrintable(uuid.library.errorString()));

		QVERIFY(ResidentPages::releaseObjectsLoadedSince(before) > 0);
		QCOMPARE(ResidentPages::residentBytes(uuid.headers, uuid.page), std::size_t(0));
		QCOMPARE(ResidentPages::residentBytes(uuid.code, uuid.page), std::size_t(0));
		QCOMPARE(ResidentPages::residentBytes(uuid.qtCode, uuid.page), uuid.page);
		QVERIFY(uuid.works());
	}

	// The program's constants and the code of the library named go and read back the same; a library
	// not named keeps its code.
	void images() {
		UuidLibrary uuid;
		QVERIFY2(uuid.load(), qPrintable(uuid.library.errorString()));
		auto sum = 0u;
		for (const auto &page : kConstants.bytes) {
			sum += page[1];
		}
		QCOMPARE(sum, 255u * 256u / 2u);
		// Away from the ends, where the test's other constants may be read meanwhile.
		const auto constants = &kConstants.bytes[32][0];
		const auto constantsSize = 192 * sizeof(kConstants.bytes[0]);
		QCOMPARE(ResidentPages::residentBytes(constants, constantsSize), constantsSize);

		QVERIFY(ResidentPages::releaseImages({ QStringLiteral("libuuid.so.1") }) >= constantsSize + uuid.page);
		QCOMPARE(ResidentPages::residentBytes(constants, constantsSize), std::size_t(0));
		QCOMPARE(ResidentPages::residentBytes(uuid.headers, uuid.page), std::size_t(0));
		QCOMPARE(ResidentPages::residentBytes(uuid.code, uuid.page), std::size_t(0));
		QCOMPARE(ResidentPages::residentBytes(uuid.qtCode, uuid.page), uuid.page);
		for (int i = 0; i != 256; ++i) {
			for (int j = 0; j < 4096; j += 509) {
				QCOMPARE(int(kConstants.bytes[i][j]), (i ^ j) & 0xff);
			}
		}
		QVERIFY(uuid.works());
	}

	// The loader's tables go once; what it relocated stays, and objects loaded later are
	// relocated and called as before.
	void relocationTables() {
		QVERIFY(ResidentPages::releaseRelocationTables() > 0);
		QCOMPARE(ResidentPages::releaseRelocationTables(), std::size_t(0));
		QCOMPARE(QByteArray(kRelocated[2]), QByteArray("third"));
		QLibrary library(QStringLiteral("libbz2.so.1.0")); // Debian's base system has it
		QVERIFY2(library.load(), qPrintable(library.errorString()));
		const auto version = reinterpret_cast<const char *(*)()>(library.resolve("BZ2_bzlibVersion"));
		QVERIFY(version && version()[0] == '1');
		QString text = QStringLiteral("relocated %1").arg(42);
		QCOMPARE(text, QStringLiteral("relocated 42"));
	}

	// The unwinding tables an exception read go; the next exception reads them again.
	void unwindTables() {
		const auto thrown = [](int value) {
			try {
				throw std::runtime_error(std::to_string(value));
			} catch (const std::runtime_error &error) {
				return std::stoi(error.what());
			}
		};
		QCOMPARE(thrown(7), 7);
		QVERIFY(ResidentPages::releaseUnwindTables() > 0);
		QCOMPARE(ResidentPages::releaseUnwindTables(), std::size_t(0));
		QCOMPARE(thrown(8), 8);
		QVERIFY(ResidentPages::releaseUnwindTables() > 0);
	}

	// After a block of 30 MB was freed (a long message's buffer), blocks of a few megabytes freed
	// later go back to the system at once: glibc had raised its bound to the largest block freed,
	// took them from its arena, and kept their pages.
	void largeBlocksGoBackWhenFreed() {
#if defined(PEXI_TEST_ASAN)
		QSKIP("the sanitizer's allocator keeps blocks its own way");
#endif
		const auto resident = [] {
			QFile status(QStringLiteral("/proc/self/status"));
			status.open(QIODevice::ReadOnly);
			for (const auto &line : status.readAll().split('\n')) {
				if (line.startsWith("VmRSS:")) {
					return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
				}
			}
			return 0ll;
		};
		const auto touched = [](std::size_t size) {
			const auto block = static_cast<char *>(std::malloc(size));
			std::memset(block, 1, size);
			return block;
		};
		std::free(touched(30 << 20));
		ResidentPages::mapLargeBlocksApart();
		const auto before = resident();
		std::vector<char *> blocks;
		for (auto i = 0; i != 8; ++i) {
			blocks.push_back(touched(4 << 20));
		}
		QVERIFY(resident() - before >= (30ll << 20));
		for (const auto block : blocks) {
			std::free(block);
		}
		const auto kept = resident() - before;
		QVERIFY2(kept < (4ll << 20), qPrintable(QString::number(kept >> 20)));
	}

	// A free does not give the heap's top back itself, however large it grew (a brk of the
	// window's thread, 31-56 ms while other threads faulted pages in, once the top passed 16 MB):
	// that is left to the give-back's trim, on a pool thread.
	void freesLeaveTheTopToTheGiveBack() {
#if defined(PEXI_TEST_ASAN)
		QSKIP("the sanitizer's allocator keeps blocks its own way");
#endif
		ResidentPages::mapLargeBlocksApart();
		// Nothing else allocated between the blocks, where it would keep them from the top.
		std::vector<char *> blocks;
		blocks.reserve(64);
		malloc_trim(0);
		for (auto i = 0; i != 64; ++i) {
			blocks.push_back(static_cast<char *>(std::malloc(512 << 10)));
			std::memset(blocks.back(), 1, 512 << 10);
		}
		for (auto i = blocks.size(); i--;) {
			std::free(blocks[i]);
		}
		const auto top = mallinfo2().keepcost;
		QVERIFY2(top >= std::size_t(30 << 20), qPrintable(QString::number(top)));
		malloc_trim(0);
		QVERIFY2(mallinfo2().keepcost < std::size_t(256 << 10), qPrintable(QString::number(mallinfo2().keepcost)));
	}

	// A trim gives back the main heap's top only: what a pool thread freed at the top of its own heap
	// stayed resident after every give-back. The bound the frees keep is back after it.
	void aPoolThreadsTopGoesBackWithTheGiveBack() {
#if defined(PEXI_TEST_ASAN)
		QSKIP("the sanitizer's allocator keeps blocks its own way");
#endif
		ResidentPages::mapLargeBlocksApart();
		const auto pool = QThreadPool::globalInstance();
		const auto threads = pool->maxThreadCount();
		pool->setMaxThreadCount(1); // the give-back's job runs on the thread whose heap it was
		pool->setExpiryTimeout(-1);
		constexpr std::size_t kBlock = 512 << 10;
		std::uintptr_t from = 0, till = 0;
		const auto freeAtTheTop = [&](std::uintptr_t *first, std::uintptr_t *last) {
			QSemaphore done;
			pool->start([&] {
				// Nothing else allocated between the blocks, where it would keep them from the top.
				std::vector<char *> blocks;
				blocks.reserve(32);
				for (auto i = 0; i != 32; ++i) {
					blocks.push_back(static_cast<char *>(std::malloc(kBlock)));
					std::memset(blocks.back(), 1, kBlock);
				}
				const auto [low, high] = std::minmax_element(blocks.begin(), blocks.end());
				*first = std::uintptr_t(*low);
				*last = std::uintptr_t(*high) + kBlock;
				for (auto i = blocks.size(); i--;) {
					std::free(blocks[i]);
				}
				done.release();
			});
			done.acquire();
		};
		const auto resident = [&] {
			return ResidentPages::residentBytes(reinterpret_cast<const void *>(from), till - from);
		};
		freeAtTheTop(&from, &till);
		QVERIFY2(till - from < (20 << 20), "the blocks lie in one heap");
		QVERIFY2(resident() >= (15 << 20), qPrintable(QString::number(resident())));
		const auto given = FreedMemory::givenBack();
		FreedMemory::giveBackSoon();
		QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::givenBack() > given, 10000);
		QVERIFY2(resident() < (1 << 20), qPrintable(QString::number(resident())));

		std::uintptr_t again = 0, againTill = 0;
		freeAtTheTop(&again, &againTill);
		const auto kept = ResidentPages::residentBytes(reinterpret_cast<const void *>(again), againTill - again);
		QVERIFY2(kept >= (15 << 20), qPrintable(QString::number(kept)));
		pool->setMaxThreadCount(threads);
	}
};

QTEST_GUILESS_MAIN(ResidentPagesTest)
#include "tst_residentpages.moc"
