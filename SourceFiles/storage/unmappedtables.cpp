#include "storage/unmappedtables.h"

#include "core/logs.h"
#include "core/modules.h"

#include <leveldb/env.h>

namespace Local {
namespace {

const UnmappedTablesModule *tablesModule() {
	static const UnmappedTablesModule *const module = [] {
		QString error;
		const auto result = Modules::entryResult<const UnmappedTablesModule*>(
			QString::fromLatin1(kUnmappedTablesModuleFile), kUnmappedTablesModuleEntry,
			kUnmappedTablesModuleVersion, &error);
		if (!result) {
			PEXI_LOG_ERROR(QStringLiteral("Database tables mapped, not read: %1").arg(error));
		}
		return result;
	}();
	return module;
}

} // namespace

leveldb::Env *unmappedTablesEnv() {
	// The library before the module that links it: without the library the call stops the program
	// with its reason, as before, not the module's load with a reason of its own.
	const auto fallback = leveldb::Env::Default();
	const auto module = tablesModule();
	return module ? module->env() : fallback;
}

bool setHeldTableFilesForTests(int count) {
	(void)leveldb::Env::Default();
	const auto module = tablesModule();
	if (module) {
		module->setHeldFiles(count);
	}
	return module != nullptr;
}

std::size_t releaseTableTails() {
	const auto module = tablesModule();
	return module ? module->releaseTails() : 0;
}

} // namespace Local
