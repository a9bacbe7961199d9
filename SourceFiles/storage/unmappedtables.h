#pragma once

// The databases' table files read through the page cache instead of mapped into the program: LevelDB
// maps each table it opens whole, and the pages a read or a compaction's pass touches count as the
// program's resident memory until the table is closed (a sign-in's compactions of its key bundles
// held 15-20 MB of tables mapped at once, for a fraction of a second each, at the sign-in's peak).
// Read with pread, the kernel keeps or drops them as it needs; the blocks read are not kept either
// (readOptions), as LevelDB keeps none it reads from a mapping. Only a table's tail, the index and
// filter LevelDB holds while the table is open, is mapped (releaseTableTails).
//
// The environment that reads them derives from the library's classes, whose vtables and type
// information only the library has; the program does not link it (leveldb_lazy.cpp), so the
// environment is a module of its own that does, loaded with the first database's opening, right
// after the library.

#include <cstddef>

namespace leveldb {
class Env;
} // namespace leveldb

namespace Local {

// The module's environment; without the module (or of another version), the library's own, which
// maps the tables, with the reason logged once. The library is loaded first: a missing library is
// reported as any first call into it.
leveldb::Env *unmappedTablesEnv();
// Tests: how many table files are kept open between reads (the rest are opened for each read).
// False without the module.
bool setHeldTableFilesForTests(int count);
// Each open table's index and filter, which LevelDB keeps while the table is open, are mapped
// rather than read into the heap: what was read of them leaves the program's memory here (the
// page cache keeps it), and a later read maps it again. The bytes of the tails; 0 without the
// module. Any thread.
std::size_t releaseTableTails();

// What the module's entry gives.
struct UnmappedTablesModule {
	leveldb::Env *(*env)();
	void (*setHeldFiles)(int count);
	std::size_t (*releaseTails)();
};

// The version changes with UnmappedTablesModule.
constexpr int kUnmappedTablesModuleVersion = 2;
constexpr char kUnmappedTablesModuleFile[] = "pexichat-tables.so";
constexpr char kUnmappedTablesModuleEntry[] = "pexichat_tables_module";
// The entry takes the version and gives null when it is another.

} // namespace Local
