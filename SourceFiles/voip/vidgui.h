#pragma once

// SIP calls. No SIP stack is linked yet: only the shutdown the application calls at its end.
namespace Voip {

void uninitSipUserAgent();

} // namespace Voip
