// The client does not link libleveldb: the local databases are opened once an account is signed in,
// and a start, which shows its first window before that, would load and relocate the library and
// its compression library for nothing. This unit defines, under their own names, the library's
// functions that the client calls directly (everything else of it is reached through the virtual
// functions of the objects these make); each forwards to the library's own, which the first call
// loads. A function missing here fails the client's link.

#include "core/lazy_library.h"

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/options.h>
#include <leveldb/status.h>
#include <leveldb/write_batch.h>

#include <string>

namespace LevelDbLazy {
namespace {

constexpr auto kLibrary = "libleveldb.so.1d";

// Each forwarded function's address, found when the library is loaded.
struct Slot {
	explicit Slot(const char *name);

	const char *const name;
	void *address = nullptr;
	Slot *const next;
};

// Constant-initialised: the slots, defined below in this file, join it before main.
Slot *gSlots = nullptr;

Slot::Slot(const char *name) : name(name), next(gSlots) {
	gSlots = this;
}

void library() {
	// The local scope: the library's names stay its own, so that its calls between its own
	// functions do not come back here. Every function is looked up with the load: a lookup takes
	// the loader's lock, which another thread's load of a library holds while it lasts, and a first
	// call may come while the caller holds the databases' lock.
	static const bool loaded = [] {
		const auto handle = LazyLibrary::load(kLibrary);
		for (auto slot = gSlots; slot; slot = slot->next) {
			slot->address = LazyLibrary::symbol(handle, kLibrary, slot->name);
		}
		return true;
	}();
	(void)loaded;
}

template <typename Function>
Function real(const Slot &slot) {
	library();
	return reinterpret_cast<Function>(slot.address);
}

} // namespace
} // namespace LevelDbLazy

// Each definition carries the library's symbol name (the Itanium C++ ABI's): a member function takes
// the object as its first argument, after the address of a returned object that is not trivially
// copied. The library's own is looked up by the same name, with the library's load.
#define PEXI_LEVELDB_FORWARD(symbol, Result, parameters, arguments) \
	namespace LevelDbLazy { namespace { Slot symbol##Slot(#symbol); } } \
	extern "C" Result symbol parameters; \
	Result symbol parameters { \
		using Function = Result (*) parameters; \
		return LevelDbLazy::real<Function>(LevelDbLazy::symbol##Slot) arguments; \
	}

using LevelDbString = std::string;

PEXI_LEVELDB_FORWARD(_ZN7leveldb7OptionsC1Ev, void, (leveldb::Options *self), (self))
PEXI_LEVELDB_FORWARD(_ZN7leveldb20NewBloomFilterPolicyEi, const leveldb::FilterPolicy *, (int bits), (bits))
PEXI_LEVELDB_FORWARD(_ZN7leveldb2DB4OpenERKNS_7OptionsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPPS0_,
	leveldb::Status, (const leveldb::Options &options, const LevelDbString &name, leveldb::DB **db),
	(options, name, db))
PEXI_LEVELDB_FORWARD(_ZN7leveldb8RepairDBERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_7OptionsE,
	leveldb::Status, (const LevelDbString &name, const leveldb::Options &options), (name, options))
PEXI_LEVELDB_FORWARD(_ZNK7leveldb6Status8ToStringB5cxx11Ev, LevelDbString, (const leveldb::Status *self), (self))
// A status of our own (Status::IOError): the code as the library's enum passes it.
PEXI_LEVELDB_FORWARD(_ZN7leveldb6StatusC1ENS0_4CodeERKNS_5SliceES4_, void,
	(leveldb::Status *self, int code, const leveldb::Slice &message, const leveldb::Slice &detail),
	(self, code, message, detail))
PEXI_LEVELDB_FORWARD(_ZN7leveldb10WriteBatchC1Ev, void, (leveldb::WriteBatch *self), (self))
PEXI_LEVELDB_FORWARD(_ZN7leveldb10WriteBatchD1Ev, void, (leveldb::WriteBatch *self), (self))
PEXI_LEVELDB_FORWARD(_ZN7leveldb10WriteBatch3PutERKNS_5SliceES3_, void,
	(leveldb::WriteBatch *self, const leveldb::Slice &key, const leveldb::Slice &value), (self, key, value))
PEXI_LEVELDB_FORWARD(_ZN7leveldb10WriteBatch6DeleteERKNS_5SliceE, void,
	(leveldb::WriteBatch *self, const leveldb::Slice &key), (self, key))
PEXI_LEVELDB_FORWARD(_ZN7leveldb10WriteBatch5ClearEv, void, (leveldb::WriteBatch *self), (self))
PEXI_LEVELDB_FORWARD(_ZNK7leveldb10WriteBatch15ApproximateSizeEv, size_t, (const leveldb::WriteBatch *self), (self))
// The library's environment, the databases' without their own module (unmappedtables.cpp).
PEXI_LEVELDB_FORWARD(_ZN7leveldb3Env7DefaultEv, leveldb::Env *, (), ())
PEXI_LEVELDB_FORWARD(_ZN7leveldb11NewLRUCacheEm, leveldb::Cache *, (size_t capacity), (capacity))
