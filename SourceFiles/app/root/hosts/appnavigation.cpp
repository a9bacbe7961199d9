#include "app/root/hosts/apphostparts.h"

#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "core/navigation.h"
#include "gui/text/text_links.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"

#include <memory>

namespace {

// What the links, rows and pages open goes to the main widget; nothing happens while there is none.
// Where the user goes: the window's main widget moves. A link opens without one too (the boxes of
// the sign-in screens have links).
class AppNavigation final : public Navigation {
public:
	void showPeerHistory(const QString &peer, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			main->showPeerHistory(peer, messageId, false);
		}
	}
	void showPeerProfile(const QString &peer) override {
		if (const auto main = App::mainWidget()) {
			emit main->showPeerProfileSignal(peer);
		}
	}
	void goBack() override {
		if (const auto main = App::mainWidget()) {
			main->goBack();
		}
	}
	bool canGoBack() const override {
		const auto main = App::mainWidget();
		return main && !main->layoutStacks().empty();
	}
	void openLink(const QString &url) override {
		if (const auto main = App::mainWidget()) {
			main->openLink(url, 1);
		} else {
			openUrlLater(1, url);
		}
	}
};

} // namespace

std::unique_ptr<Navigation> makeAppNavigation() {
	return std::make_unique<AppNavigation>();
}
