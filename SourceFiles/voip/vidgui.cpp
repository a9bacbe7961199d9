#include "voip/vidgui.h"

namespace Voip {

void uninitSipUserAgent() {
}

} // namespace Voip
