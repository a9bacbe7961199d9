#include "apphosts.h"

#include "app.h"
#include "audio.h"
#include "gui/inputs/input_host.h"
#include "intro/enterprisebox.h"
#include "window.h"
#include "xmpp/xmppserver.h"

namespace {

class AppInputHost : public InputHost {
public:
	void showBox(QWidget *box) override {
		if (const auto window = App::wnd()) {
			window->showBox(box, false, false, false);
		} else {
			InputHost::showBox(box);
		}
	}
	void hideBox() override {
		if (const auto window = App::wnd()) {
			window->hideBox(false);
		}
	}
	QWidget *createEnterpriseBox() override {
		return new EnterpriseBox();
	}
	QString enterpriseName() override {
		return Xmpp::server()->serverName;
	}
	QObject *audioCapture() override {
		return ::audioCapture();
	}
};

AppInputHost &appInputHost() {
	static AppInputHost result;
	return result;
}

} // namespace

void installAppHosts() {
	setInputHost(&appInputHost());
}

void removeAppHosts() {
	setInputHost(nullptr);
}
