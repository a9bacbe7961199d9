#include "app/root/hosts/apphostparts.h"

#include "app/window/window.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "records/xmpphost.h"
#include "storage/localstorage.h"

#include <memory>

namespace {

// While no main widget is the histories' host, the window still follows their counts and
// notifications (installAppHosts connects them).
class AppHistoryHost final : public HistoryHost {
public:
	// No chat screen: no history is shown.
	bool historyShown(const History *history) override {
		return false;
	}
};

} // namespace

std::unique_ptr<HistoryHost> makeAppHistoryHost() {
	return std::make_unique<AppHistoryHost>();
}
