#include "app/webbroswer/webvieweffects.h"

#include "app/shell/appsession.h"
#include "lang/lang.h"
#include "app/platform/pspecific_linux.h"
#include "model/structs.h"
#include "storage/localstorage.h"
#include "app/webbroswer/webfilemanager.h"
#include "xmpp/xmppmanager.h"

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
}

int WebViewEffects::storeUrl(const QString &url) {
	return 0;
}

int WebViewEffects::storeArticle(const QString &userName, const QString &articles) {
	return 0;
}

void WebViewEffects::shareUrl(const QString &url) {
}

void WebViewEffects::shareText(const QString &text) {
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
