/*
 * Lets the meeting code raise the main window through the MeetingWindowHost interface; the window
 * is looked up at the moment of the call, and without one the call does nothing.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/shell/appshell.h"
#include "app/window/window.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"
#include "tee3OEM/window/videomainwindow.h"

#include <memory>

namespace {

// A meeting that ends brings the main window forward.
class AppMeetingWindowHost final : public MeetingWindowHost {
public:
	void activateMainWindow() override {
		if (const auto window = App::mainWindow()) {
			window->activate();
		}
	}
};

} // namespace

std::unique_ptr<MeetingWindowHost> makeAppMeetingWindowHost() {
	return std::make_unique<AppMeetingWindowHost>();
}
