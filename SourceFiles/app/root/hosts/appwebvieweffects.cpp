/*
 * Carries out what the web-view program asks of the main window: raising it, storing links and
 * articles, and sharing. Storing takes two steps, first sending the content as messages through
 * the main widget and then storing each resulting message id in the cloud. The store calls return
 * how many messages were handed on, so 0 covers both a missing main widget and a failed send.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/shell/appshell.h"
#include "app/webbroswer/webvieweffects.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/window/window.h"
#include "core/settings.h"
#include "model/appregistry.h"
#include "model/structs.h"
#include "records/xmppuser.h"

#include <memory>

namespace {

// What the web-view program's requests do to the main window and its main widget; nothing while
// there is none.
class AppWebViewEffects final : public WebViewEffects {
public:
	void bringMainWindowForward() override;
	int storeUrl(const QString &url) override;
	int storeArticle(const QString &userName, const QString &articles) override;
	void shareUrl(const QString &url) override;
	void shareText(const QString &text) override;
};

void AppWebViewEffects::bringMainWindowForward() {
	const auto window = App::mainWindow();
	if (!window) {
		return;
	}
	// activate() comes after the window is restored. setWindowState replaces the whole state,
	// which clears the minimized flag, so the maximized flag has to be put back from the saved
	// position or the window would return at its normal size.
	if (window->isMinimized()) {
		window->setWindowState(cWindowPos().maximized ? (Qt::WindowMaximized | Qt::WindowActive) : Qt::WindowActive);
	}
	window->activate();
}

int AppWebViewEffects::storeUrl(const QString &url) {
	const auto main = App::mainWidget();
	if (!main) {
		return 0;
	}
	const auto id = main->sendTextPart(Xmpp::self(), url, QString(), QStringList(), false);
	// An empty id means that no message was made, so there is nothing to store.
	if (id.isEmpty()) {
		return 0;
	}
	App::storeToPexiCloud(id, 1);
	return 1;
}

int AppWebViewEffects::storeArticle(const QString &userName, const QString &articles) {
	const auto main = App::mainWidget();
	if (!main) {
		return 0;
	}
	auto stored = 0;
	for (const auto &id : main->storeArticle(userName, articles)) {
		// Empty ids are skipped and not counted: with the ids "a", "" and "b" two are stored and 2
		// is returned.
		if (!id.isEmpty()) {
			App::storeToPexiCloud(id, 1);
			++stored;
		}
	}
	return stored;
}

void AppWebViewEffects::shareUrl(const QString &url) {
	if (const auto main = App::mainWidget()) {
		main->showShareUrlChooser(url, QString());
	}
}

void AppWebViewEffects::shareText(const QString &text) {
	if (const auto main = App::mainWidget()) {
		main->showShareTextChooser(text);
	}
}

} // namespace

std::unique_ptr<WebViewEffects> makeAppWebViewEffects() {
	return std::make_unique<AppWebViewEffects>();
}
