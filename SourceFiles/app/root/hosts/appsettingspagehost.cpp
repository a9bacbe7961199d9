/*
 * Connects the settings page with the parts of the program it controls. Data clearing, syncing and
 * signing out go to the main window, photo upload results come from the application object, and
 * the chat background belongs to the main widget. Calls that take a window act on that window, or
 * on the main one when null is passed. Actions do nothing when their target is missing, and
 * queries then give a neutral value.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/root/application.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/platform/pspecific_linux.h"
#include "app/window/title.h"
#include "app/window/window.h"
#include "gui/guihost.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "profile/profilehost.h"
#include "settings/settingswidget.h"
#include "tee3OEM/tee3avdmanager.h"

#include <memory>

namespace {

// The window a settings page was made for, else the main window.
TWindow *windowOf(QWidget *window) {
	// Only a null argument falls back to the main window. A widget that is not a TWindow gives
	// null, so the callers below do nothing instead of acting on the wrong window.
	return window ? qobject_cast<TWindow*>(window) : App::mainWindow();
}

// The settings page reaches its window, the session buttons and the chat background.
class AppSettingsPageHost final : public SettingsPageHost {
public:
	int downloadFolderState() override {
		const auto window = App::mainWindow();
		// With no window there is no state to report, which -1 marks.
		return window ? window->downloadFolderState() : -1;
	}
	void clearLocalData(int task) override {
		if (const auto window = App::mainWindow()) {
			window->clearLocalData(task);
		}
	}
	// The callbacks are tied to context: Qt drops them when it is destroyed, so they may use what
	// context owns. Follow before calling clearLocalData, or an early result is missed. Following
	// twice with the same context runs the callbacks twice. Without a main window neither callback
	// is ever run.
	void followLocalDataClearing(QObject *context, std::function<void(int)> cleared,
			std::function<void(int)> failed) override {
		if (const auto window = App::mainWindow()) {
			QObject::connect(window, &TWindow::tempDirCleared, context, std::move(cleared));
			QObject::connect(window, &TWindow::tempDirClearFailed, context, std::move(failed));
		}
	}
	void syncData() override {
		if (const auto window = App::mainWindow()) {
			window->onSyncData();
		}
	}
	void logout() override {
		if (const auto window = App::mainWindow()) {
			window->onLogout();
		}
	}
	void logoutAndQuit() override {
		if (const auto window = App::mainWindow()) {
			window->onLogoutAndQuit();
		}
	}
	void followPeerPhotoUpload(QObject *context, std::function<void(const QString &)> done,
			std::function<void(const QString &)> failed) override {
		// The results are signals of the application object, not of a window, so this works with
		// no main window open. They carry a string, and a page has to compare it itself if it
		// waits for one upload only.
		if (const auto application = App::application()) {
			QObject::connect(application, &Application::peerPhotoDone, context, std::move(done));
			QObject::connect(application, &Application::peerPhotoFail, context, std::move(failed));
		}
	}
	void toggleSettings(QWidget *window) override {
		if (const auto shown = windowOf(window)) {
			shown->showSettings();
		}
	}
	void followWindowResized(QWidget *window, QObject *context, std::function<void(const QSize &)> f) override {
		if (const auto shown = windowOf(window)) {
			// The link lasts until the window or context is destroyed, whichever goes first;
			// nothing is called at once, so the caller has to read the current size itself.
			QObject::connect(shown, &TWindow::resized, context, std::move(f));
		}
	}
	void forgetSettings(QWidget *window, SettingsWidget *page) override {
		if (const auto shown = windowOf(window)) {
			shown->forgetSettings(page);
		}
	}
	bool chatBackgroundLoading() override {
		const auto main = App::mainWidget();
		return main && main->chatBackgroundLoading();
	}
	void checkChatBackground() override {
		if (const auto main = App::mainWidget()) {
			main->checkChatBackground();
		}
	}
	QImage newBackgroundThumb() override {
		const auto main = App::mainWidget();
		// A null image means there is no main widget, so the page should check isNull() before
		// drawing.
		return main ? main->newBackgroundThumb() : QImage();
	}
	void dropBackgroundCache() override {
		if (const auto main = App::mainWidget()) {
			main->dropBackgroundCache();
		}
	}
	void applyListScrollColors() override {
		if (const auto main = App::mainWidget()) {
			main->applyListScrollColors();
		}
	}
};

} // namespace

std::unique_ptr<SettingsPageHost> makeAppSettingsPageHost() {
	return std::make_unique<AppSettingsPageHost>();
}
