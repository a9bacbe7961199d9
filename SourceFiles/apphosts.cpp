#include "apphosts.h"

#include "app.h"
#include "application.h"
#include "audio.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "gui/inputs/input_host.h"
#include "gui/text/text_links.h"
#include "history.h"
#include "intro/enterprisebox.h"
#include "peximanager/networkmonitoring.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "window.h"
#include "xmpp/xmppserver.h"

namespace {

class AppInputHost : public InputHost {
public:
	void showBox(QWidget *box) override {
		const auto layered = qobject_cast<LayeredWidget *>(box);
		if (const auto window = App::wnd(); window && layered) {
			window->showBox(layered, false, false, false);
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

// Links that are not opened at once ask the user first, in the link confirmation box. Pages of
// the application server open in the web-view program; every other address goes to the
// desktop's browser.
class AppTextLinks : public TextLinkHandlers {
public:
	void confirmLink(const QString &url) override {
		if (const auto window = App::wnd()) {
			window->showBox(new ConfirmLinkBox(url));
		}
	}
	bool openInWebView(const QString &url) override {
		if (!psWebbroswerInstalled() || !ChannelWebBroswer::isTrustedAddress(url)) {
			return false;
		}
		ChannelWebBroswer::instance()->showUrl(url, false);
		return true;
	}
};

AppTextLinks &appTextLinks() {
	static AppTextLinks result;
	return result;
}

class AppBoxHost : public BoxHost {
public:
	QObject *updateSource() override {
		return App::application();
	}
	int updatingState() override {
		const auto application = App::application();
		return application ? application->updatingState() : 0;
	}
	void startUpdateCheck(bool forceWait, bool forceCheck) override {
		if (const auto application = App::application()) {
			application->startUpdateCheck(forceWait, forceCheck);
		}
	}
	bool checkReadyUpdate() override {
		return ::checkReadyUpdate();
	}
	void startTestPackage(const QString &path) override {
		if (const auto application = App::application()) {
			application->updateChecker().startTestPackage(path);
		}
	}
	void switchTestMode() override {
		if (const auto application = App::application()) {
			emit application->changedTestMode();
		} else {
			BoxHost::switchTestMode();
		}
	}
	void quitApplication() override {
		App::quitApplication();
	}
	QObject *networkMonitor() override {
		return NetworkMonitoring::instance();
	}
	bool isInternetAvailable() override {
		return NetworkMonitoring::instance()->isInternetAvailable();
	}
	void openLink(const QString &url) override {
		openUrlLater(1, url);
	}
	void clearIncomingCallMark() override {
		App::allHistories().incomingCallPending = false;
		if (const auto window = App::wnd()) {
			window->updateCounter();
		}
	}
	void uploadProfilePhoto(const QImage &image, const QString &peer) override {
		if (const auto application = App::application()) {
			application->uploadProfilePhoto(image, peer);
		}
	}
};

AppBoxHost &appBoxHost() {
	static AppBoxHost result;
	return result;
}

} // namespace

void installAppHosts() {
	setInputHost(&appInputHost());
	setTextLinkHandlers(&appTextLinks());
	setBoxHost(&appBoxHost());
}

void removeAppHosts() {
	setBoxHost(nullptr);
	setTextLinkHandlers(nullptr);
	setInputHost(nullptr);
}
