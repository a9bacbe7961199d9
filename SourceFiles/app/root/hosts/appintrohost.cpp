/*
 * Connects the login screens to the main window, which shows their boxes and sets up the signed-in
 * screen, and to the App functions for the resource and for signing out.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/window/window.h"
#include "intro/introhost.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"

#include <memory>

namespace {

// The login screens hand over to the main screen and show their boxes in the window's layer.
class AppIntroHost final : public IntroHost {
public:
	QString resource() override {
		return App::resource();
	}
	void showMainScreen() override {
		if (const auto window = App::wnd()) {
			window->setupSignedInFromIntro();
		}
	}
	void showBox(LayeredWidget *box, bool modal) override {
		if (const auto window = App::wnd()) {
			// Only modal is the caller's choice; the other two flags are fixed to false.
			window->showBox(box, false, modal, false);
		} else {
			// Without a window the base class gets the box, so it is not silently lost.
			IntroHost::showBox(box, modal);
		}
	}
	void hideBox() override {
		if (const auto window = App::wnd()) {
			window->hideBox(false);
		}
	}
	void signOut() override {
		App::signOut();
	}
};

} // namespace

std::unique_ptr<IntroHost> makeAppIntroHost() {
	return std::make_unique<AppIntroHost>();
}
