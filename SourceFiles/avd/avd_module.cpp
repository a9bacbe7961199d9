// The program's avd_* operations: each calls the engine's in the meeting module, loaded by the first
// that needs the engine. The log's place and the options, which the manager sets whenever it is
// made (at a quit too), are kept until then and handed over first; what ends an engine, a room or
// its parts ends nothing while no module was loaded. Without the module every other operation fails
// with kResultNoEngine, logged once.
#include "avd/avd_operations.h"

#include "core/logs.h"
#include "core/modules.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace tee3::avd;

namespace {

struct Module {
	std::mutex lock;
	bool tried = false;
	const Operations *operations = nullptr;
	// Kept until the module is loaded.
	bool logSet = false;
	std::string logLevel;
	std::string logPath;
	std::map<int32_t, std::vector<char>> options;
};

Module &module() {
	static Module result;
	return result;
}

// The bytes an option's value holds; 0 for an option the engine does not know.
size_t optionSize(int32_t id) {
	switch (id) {
	case OptionVideoResolution: return 4 * sizeof(int32_t);
	case OptionAudioMonitor: return sizeof(int32_t);
	case OptionHardwareRender: return sizeof(bool);
	}
	return 0;
}

const Operations *load() {
	auto &m = module();
	std::lock_guard<std::mutex> guard(m.lock);
	if (m.tried) {
		return m.operations;
	}
	m.tried = true;
	QString error;
	const auto entry = reinterpret_cast<MeetingModuleEntry>(
		Modules::resolve(QString::fromLatin1(kMeetingModuleFile), kMeetingModuleEntry, &error));
	const auto operations = entry ? entry(kMeetingModuleVersion) : nullptr;
	if (!entry) {
		PEXI_LOG_ERROR(QStringLiteral("Meeting engine not loaded: %1").arg(error));
		return nullptr;
	} else if (!operations) {
		PEXI_LOG_ERROR(QStringLiteral("Meeting engine module %1 is of another version")
			.arg(Modules::path(QString::fromLatin1(kMeetingModuleFile))));
		return nullptr;
	}
	if (m.logSet) {
		operations->avd_engine_setLogParams(m.logLevel.c_str(), m.logPath.c_str());
	}
	for (const auto &[id, value] : m.options) {
		operations->avd_engine_setOption(id, value.data());
	}
	m.options.clear();
	m.operations = operations;
	return operations;
}

// The module's table when it is loaded, without loading it.
const Operations *loaded() {
	auto &m = module();
	std::lock_guard<std::mutex> guard(m.lock);
	return m.operations;
}

} // namespace

namespace tee3 {
namespace avd {

bool engineLoaded() {
	return loaded() != nullptr;
}

} // namespace avd
} // namespace tee3

Result avd_engine_setLogParams(const char *level, const char *path) {
	if (const auto operations = loaded()) {
		return operations->avd_engine_setLogParams(level, path);
	}
	auto &m = module();
	std::lock_guard<std::mutex> guard(m.lock);
	if (m.operations) {
		return m.operations->avd_engine_setLogParams(level, path);
	}
	m.logSet = true;
	m.logLevel = level ? level : "";
	m.logPath = path ? path : "";
	return 0;
}

Result avd_engine_setOption(int32_t id, const void *value) {
	const auto size = optionSize(id);
	if (const auto operations = loaded(); operations || !size || !value) {
		// An option it does not know, or no value: the engine answers as it does.
		const auto engine = operations ? operations : load();
		return engine ? engine->avd_engine_setOption(id, value) : kResultNoEngine;
	}
	auto &m = module();
	std::lock_guard<std::mutex> guard(m.lock);
	if (m.operations) {
		return m.operations->avd_engine_setOption(id, value);
	}
	const auto bytes = static_cast<const char*>(value);
	m.options[id].assign(bytes, bytes + size);
	return 0;
}

// Without the engine there is nothing to end.
#define PEXI_AVD_END(type, name, parameters, arguments, missing) \
	type name parameters { \
		const auto operations = loaded(); \
		return operations ? operations->name arguments : type(0); \
	}
PEXI_AVD_ENDING_OPERATIONS(PEXI_AVD_END)
#undef PEXI_AVD_END

// The others load the module.
#define PEXI_AVD_FORWARD(type, name, parameters, arguments, missing) \
	type name parameters { \
		const auto operations = load(); \
		return operations ? operations->name arguments : type(missing); \
	}
PEXI_AVD_LOADING_OPERATIONS(PEXI_AVD_FORWARD)
#undef PEXI_AVD_FORWARD
