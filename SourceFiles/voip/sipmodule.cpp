/*
 * Resolves the SIP module's entry point each time an engine is asked for, and returns null after
 * logging which step failed.
 */
#include "voip/sipmodule.h"

#include "voip/vidwin.h"

#include "core/logs.h"
#include "core/modules.h"

namespace Voip {

EngineFactory linphoneEngineFactory(const LinphoneEngineSettings &settings) {
	// Capturing by value copies the settings, so the factory may outlive the caller's object.
	return [=]() -> std::unique_ptr<SipEngine> {
		QString error;
		const auto entry = reinterpret_cast<SipModuleEntry>(
			Modules::resolve(QString::fromLatin1(kSipModuleFile), kSipModuleEntry, &error));
		if (!entry) {
			PEXI_LOG_ERROR(QStringLiteral("SIP stack not loaded: %1").arg(error));
			return nullptr;
		}
		// The entry returns a raw pointer, owned from here on.
		auto result = std::unique_ptr<SipEngine>(entry(kSipModuleVersion, settings, deliverVideoFrame));
		if (!result) {
			PEXI_LOG_ERROR(QStringLiteral("SIP stack module %1 is of another version")
				.arg(Modules::path(QString::fromLatin1(kSipModuleFile))));
		}
		return result;
	};
}

} // namespace Voip
