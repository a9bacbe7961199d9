#include "app/webbroswer/webvieweffects.h"

#include "model/appregistry.h"
#include "app/shell/appsession.h"
#include "app/shell/appshell.h"
#include "lang/lang.h"
#include "app/window/mainwidget.h"
#include "app/platform/pspecific_linux.h"
#include "storage/localstorage.h"
#include "model/structs.h"
#include "app/webbroswer/webfilemanager.h"
#include "app/window/window.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppuser.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

WebViewEffects *&installedEffects() {
	static WebViewEffects *result = nullptr;
	return result;
}

} // namespace

WebViewEffects &webViewEffects() {
	static WebViewEffects real;
	const auto installed = installedEffects();
	return installed ? *installed : real;
}

void setWebViewEffects(WebViewEffects *effects) {
	installedEffects() = effects;
}

void WebViewEffects::startWebView() {
	psExecWebbroswer();
}

void WebViewEffects::openOutside(const QUrl &url) {
	QDesktopServices::openUrl(url);
}

void WebViewEffects::bringMainWindowForward() {
	const auto window = App::mainWindow();
	if (!window) {
		return;
	}
	if (window->isMinimized()) {
		window->setWindowState(cWindowPos().maximized ? (Qt::WindowMaximized | Qt::WindowActive) : Qt::WindowActive);
	}
	window->activate();
}

int WebViewEffects::storeUrl(const QString &url) {
	const auto main = App::mainWidget();
	if (!main) {
		return 0;
	}
	const auto id = main->sendTextPart(Xmpp::self(), url, QString(), QStringList(), false);
	if (id.isEmpty()) {
		return 0;
	}
	App::storeToPexiCloud(id, 1);
	return 1;
}

int WebViewEffects::storeArticle(const QString &userName, const QString &articles) {
	const auto main = App::mainWidget();
	if (!main) {
		return 0;
	}
	auto stored = 0;
	for (const auto &id : main->storeArticle(userName, articles)) {
		if (!id.isEmpty()) {
			App::storeToPexiCloud(id, 1);
			++stored;
		}
	}
	return stored;
}

void WebViewEffects::shareUrl(const QString &url) {
	if (const auto main = App::mainWidget()) {
		main->showShareUrlChooser(url, QString());
	}
}

void WebViewEffects::shareText(const QString &text) {
	if (const auto main = App::mainWidget()) {
		main->showShareTextChooser(text);
	}
}

QString WebViewEffects::searchChannel(const QString &channelId) {
	const auto manager = AppSession::manager();
	return manager ? manager->searchChannelFromCard(channelId) : QString();
}

void WebViewEffects::writeSettings() {
	Local::writeSettings();
}

QString WebViewEffects::chooseSavePath(const QString &name) {
	return chooseSaveFileName(lang(lng_save_file), QString(), QStringLiteral("doc"), name, false);
}

void WebViewEffects::downloadFile(const QString &key, const QString &path) {
	WebFileManager::instance()->downloadFile(key, path);
}

void WebViewEffects::openFileFolder(const QString &key) {
	WebFileManager::instance()->openFileFolder(key);
}
