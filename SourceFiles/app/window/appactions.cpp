// What the shell does through the main window and its main widget (appactions.h).
#include "app/window/appactions.h"

#include "app/shell/appshell.h"
#include "app/shell/appsession.h"
#include "app/window/mainwidget.h"
#include "app/window/title.h"
#include "app/window/window.h"
#include "model/appregistry.h"
#include "model/fileuploader.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "core/settings.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "tee3OEM/tee3avdmanager.h"
#include "voip/vidgui.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QCoreApplication>
#include <QResizeEvent>

namespace App {

MainWidget *mainWidget() {
	const auto window = mainWindow();
	return window ? window->mainWidget() : nullptr;
}

SettingsWidget *settingsWidget() {
	const auto window = mainWindow();
	return window ? window->settingsWidget() : nullptr;
}

bool isPasscodeLocked() {
	const auto window = mainWindow();
	return window && window->passcodeWidget();
}

void quitApplication() {
	if (isQuitting()) {
		return;
	}
	setQuitting();
	if (const auto window = mainWindow()) {
		window->quit();
	}
	if (application()) {
		QCoreApplication::exit(0);
	}
}

void resetHistories() {
	if (const auto main = mainWidget()) {
		main->clearViews();
	}
	allHistories().clearAll();
}

void sendBotCommand(const QString &command, const QString &second) {
	if (const auto main = mainWidget()) {
		main->sendBotCommand(command, second);
	}
}

void openPeerByName(const QString &name, bool showProfile, const QString &extra) {
	if (const auto main = mainWidget()) {
		main->openPeerByName(name, showProfile, extra);
	}
}

void openLocalUrl(const QString &url) {
	if (const auto main = mainWidget()) {
		main->openLocalUrl(url);
	}
}

void setSecurityMode(bool on) {
	const auto change = [](bool value) {
		cSetSecurityMode(value);
		Local::writeUserSettings();
		if (const auto main = mainWidget()) {
			main->securityModeChange();
		}
	};
	if (Xmpp::server()->supportPlainMode) {
		if (cSecurityMode() != on) {
			change(on);
		}
	} else if (!cSecurityMode()) {
		change(true);
	} else if (const auto main = mainWidget()) {
		if (const auto dialogs = main->dialogsWidget()) {
			dialogs->update();
		}
	}
	if (const auto window = mainWindow()) {
		if (const auto title = window->titleWidget()) {
			title->update();
		}
	}
}

bool signOut() {
	if (const auto window = mainWindow()) {
		window->resetForSignOut();
	}
	if (const auto session = AppSession::manager()) {
		session->logout(true);
	}
	clearSession();
	return true;
}

void clearSession() {
	if (cHasPasscode()) {
		cSetHasPasscode(false);
	}
	const auto window = mainWindow();
	if (window) {
		window->clearNotifications();
		window->setupIntro(true, false);
	}
	if (const auto main = mainWidget()) {
		main->clearViews();
	}
	// Nothing may still use the stores and the databases when their files go: the background
	// queue stops and the databases close before the clearing starts.
	Local::resetUserData();
	const auto accounts = XmppStorage::AccountManager::instance();
	accounts->setPassword(accounts->lastUsername(), QString());
	accounts->setLastUsername(QString());
	allHistories().clearAll();
	resetNotifySettings();
	if (const auto uploader = mediaHost().fileUploader()) {
		uploader->clear();
	}
	Voip::uninitSipUserAgent();
	Tee3AVDManager::instance()->uninitEngine();
	Xmpp::reset();
	// Once nobody is signed in: the bar then offers nothing that needs a user.
	if (window) {
		if (const auto title = window->titleWidget()) {
			title->updateControlsVisibility();
			QResizeEvent event(title->size(), title->size());
			QCoreApplication::sendEvent(title, &event);
		}
	}
	Local::DB::closeDB();
	if (window) {
		window->clearLocalData(0xFFFF);
	}
}

} // namespace App
