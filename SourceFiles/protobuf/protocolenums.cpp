#include "protocolenums.h"

#include "pexichat.pb.h"

namespace protobuf {

int userGenderFrom(Sex sex) {
	return (sex == Female) ? 1 : 0;
}

int userPlatformFrom(AppPlt platform) {
	switch (platform) {
	case Android: return 1;
	case iOS: return 0;
	default: return int(platform);
	}
}

int appLockSettingFrom(AppLockType lock) {
	switch (lock) {
	case HESPER_LOCK: return 2;
	case PATTERN_LOCK: return 3;
	case TOUCH_ID_LOCK: return 1;
	default: return 0;
	}
}

int botMenuItemJsonType(const BotMenuItem &item) {
	return (item.has_type() && item.type() == BotMenuTypeText) ? 1 : 0;
}

bool isTaskClosed(TaskStatus status) {
	return status != Running;
}

bool isOfferedOnDesktop(const ExternalApplication &application) {
	return !(application.has_externalapplicationplatform()
		&& application.externalapplicationplatform() == MobilePlatform);
}

bool usesOwnE2EScheme(const E2EMessage &message) {
	return !message.has_type() || message.type() == E2E_GM;
}

} // namespace protobuf
