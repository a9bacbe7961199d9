/*
 * Gives the boxes access to the updater, the main widget and the window without depending on them
 * directly. Update requests go to the application object or its update checker, meetings to the
 * main widget, and settings to the window. Each of these is looked up at the call. When one is
 * absent, queries return a neutral value and most commands do nothing.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/root/application.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/update/autoupdater.h"
#include "app/window/mainwidget.h"
#include "app/platform/pspecific_linux.h"
#include "app/window/window.h"
#include "boxes/boxhost.h"
#include "gui/guihost.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "profile/profilehost.h"
#include "records/xmppserver.h"

#include <memory>

namespace {

class AppBoxHost final : public BoxHost {
public:
	// May be null while there is no application object, so check it before connecting to its
	// signals.
	QObject *updateSource() override {
		return App::application();
	}
	int updatingState() override {
		const auto application = App::application();
		return application ? application->updatingState() : 0;
	}
	QString releaseNotes() override {
		const auto application = App::application();
		return application ? application->releaseNotes() : QString();
	}
	void startUpdateCheck(bool forceWait, bool forceCheck) override {
		if (const auto application = App::application()) {
			application->startUpdateCheck(forceWait, forceCheck);
		}
	}
	bool checkReadyUpdate() override {
		// The leading colons reach the global function; without them the name would find this
		// method, which would call itself without end.
		return ::checkReadyUpdate();
	}
	void dropPreparedUpdate() override {
		if (const auto application = App::application()) {
			application->updateChecker().dropPreparedUpdate();
		}
	}
	bool updatesFromPackageManager() override {
		// The answer is inverted: updates count as the package manager's exactly when the client
		// cannot install them itself.
		return !::updatesInstallable();
	}
	bool updateWaitsForSpace() override {
		const auto application = App::application();
		// Without an application nothing can be waiting, so the answer is false.
		return application && application->updateChecker().waitsForSpace();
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
			// The one command here that falls back to the base class instead of being dropped.
			BoxHost::switchTestMode();
		}
	}
	void quitApplication() override {
		App::quitApplication();
	}
	QRect availableDesktopRect() override {
		return psAvailableDesktopRect(App::mainWindow());
	}
	// A meeting is offered only when the server names a call provider; the hub decides.
	void startVideoMeeting(const QString &name, const QString &subject, const QStringList &members, bool video,
			const QString &group) override {
		Q_UNUSED(video);
		if (const auto main = App::mainWidget()) {
			main->createCall(name, subject, members, true, group);
		}
	}
	void uploadProfilePhoto(const QImage &image, const QString &peer) override {
		if (const auto application = App::application()) {
			application->uploadProfilePhoto(image, peer);
		}
	}
	void hideSettings() override {
		if (const auto window = App::wnd()) {
			window->hideSettings(false);
		}
	}
};

} // namespace

std::unique_ptr<BoxHost> makeAppBoxHost() {
	return std::make_unique<AppBoxHost>();
}
