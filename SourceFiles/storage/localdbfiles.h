#pragma once

namespace leveldb {
class Env;
} // namespace leveldb

namespace Local {
namespace DB {
namespace internal {

// LevelDB's own environment, except that tables are read into memory rather than mapped. A mapped
// table hands out blocks that the block cache never keeps, so every read of a record checked its
// whole block's checksum again; read blocks are checked once and then served from the cache.
leveldb::Env *tableReadingEnv();

// Tests only: keeps delta more of the descriptors tables may hold open from them (less when negative).
void holdTablePermitsForTest(int delta);

} // namespace internal
} // namespace DB
} // namespace Local
