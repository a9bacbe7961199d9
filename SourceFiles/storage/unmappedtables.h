#pragma once

// The databases' table files read through the page cache instead of mapped into the program: LevelDB
// maps each table it opens whole, and the pages a read or a compaction's pass touches count as the
// program's resident memory until the table is closed (a sign-in's compactions of its key bundles
// held 15-20 MB of tables mapped at once, for a fraction of a second each, at the sign-in's peak).
// Read with pread, the kernel keeps or drops them as it needs; the blocks read are not kept either
// (readOptions), as LevelDB keeps none it reads from a mapping.

namespace leveldb {
class Env;
} // namespace leveldb

namespace Local {

leveldb::Env *unmappedTablesEnv();
// Tests: how many table files are kept open between reads (the rest are opened for each read).
void setHeldTableFilesForTests(int count);

} // namespace Local
