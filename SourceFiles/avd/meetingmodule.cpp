// The meeting module's entry: the engine's operations as one table (avd_operations.h).
#include "avd/avd_operations.h"

extern "C" __attribute__((visibility("default"))) const tee3::avd::Operations *pexichat_meeting_operations(int version) {
	static const tee3::avd::Operations operations = {
#define PEXI_AVD_OPERATION_ENTRY(type, name, parameters, arguments, missing) &::name,
		PEXI_AVD_OPERATIONS(PEXI_AVD_OPERATION_ENTRY)
#undef PEXI_AVD_OPERATION_ENTRY
	};
	return version == tee3::avd::kMeetingModuleVersion ? &operations : nullptr;
}
