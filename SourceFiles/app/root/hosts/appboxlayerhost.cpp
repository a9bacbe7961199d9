#include "app/root/hosts/apphostparts.h"

#include "app/root/application.h"
#include "app/shell/appshell.h"
#include "app/window/mainwidget.h"
#include "app/platform/pspecific_linux.h"
#include "app/window/title.h"
#include "app/window/window.h"
#include "boxes/confirmbox.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "gui/guihost.h"
#include "intro/introhost.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "profile/profilehost.h"
#include "tee3OEM/tee3avdmanager.h"

#include <QGuiApplication>
#include <QScreen>
#include <memory>

namespace {

// The main window and its box layer; nothing is shown while there is no window.
class AppBoxLayerHost final : public BoxLayerHost {
public:
	bool hasMainWindow() override {
		return App::mainWindow() != nullptr;
	}
	bool hasMainWidget() override {
		return App::mainWidget() != nullptr;
	}
	void showBox(LayeredWidget *box) override {
		if (const auto window = App::mainWindow()) {
			window->showBox(box);
		} else {
			delete box;
		}
	}
	void hideBox() override {
		if (const auto window = App::mainWindow()) {
			window->hideBox(false);
		}
	}
	void replaceBox(LayeredWidget *box) override {
		if (const auto window = App::mainWindow()) {
			window->replaceBox(box);
		} else {
			delete box;
		}
	}
	void showModalBox(LayeredWidget *box) override {
		if (const auto window = App::mainWindow()) {
			window->showBox(box, false, true, false);
		} else {
			delete box;
		}
	}
	bool isBoxShown() override {
		const auto window = App::mainWindow();
		return window && window->isBoxShown();
	}
	void confirmOpen(const QString &text, const QString &confirmText, std::function<void()> confirmed) override {
		if (const auto window = App::mainWindow()) {
			const auto box = new ConfirmBox(text, confirmText);
			QObject::connect(box, &ConfirmBox::confirmed, std::move(confirmed));
			window->showBox(box);
		}
	}
	QWidget *mainWindowWidget() override {
		return App::mainWindow();
	}
	QScreen *mainWindowScreen() override {
		const auto window = App::mainWindow();
		return window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
	}
	bool isMainWindowActive() override {
		const auto window = App::mainWindow();
		return window && window->windowIsActive(false);
	}
	void showMainWindowFromTray() override {
		if (const auto window = App::mainWindow()) {
			window->showFromTray();
		}
	}
	void checkHistoryActivation() override {
		if (const auto window = App::mainWindow()) {
			window->checkHistoryActivation();
		}
	}
	void setMainWindowInnerFocus() override {
		if (const auto window = App::mainWindow()) {
			window->setInnerFocus();
		}
	}
	void followImageLoaded(QObject *context, std::function<void()> callback) override {
		if (const auto window = App::mainWindow()) {
			QObject::connect(window, &TWindow::imageLoaded, context, std::move(callback));
		}
	}
	void followHiderClicked(QObject *hider) override {
		if (const auto window = App::mainWindow(); window && window->titleWidget()) {
			QObject::connect(window->titleWidget(), SIGNAL(hiderClicked()), hider, SLOT(startHide()));
		}
	}
	void setHiderOpacity(double opacity) override {
		if (const auto window = App::mainWindow(); window && window->titleWidget()) {
			window->titleWidget()->setHideLevel(opacity);
		}
	}
	bool isRectCovered(const QWidget *widget, const QRect &rect) override {
		const auto window = App::mainWindow();
		return window && window->isRectCovered(QRect(widget->mapTo(window, rect.topLeft()), rect.size()));
	}
	void updateCounter() override {
		if (const auto window = App::mainWindow()) {
			window->updateCounter();
		}
	}
	void clearHistoryNotifications(History *history) override {
		if (const auto window = App::mainWindow()) {
			window->clearHistoryNotifications(history);
		}
	}
	void windowItemRemoved(HistoryItem *item) override {
		if (const auto window = App::mainWindow()) {
			window->itemRemoved(item);
		}
	}
	void showFileInFolder(const QString &path) override {
		psShowFileInFolder(path);
	}
};

} // namespace

std::unique_ptr<BoxLayerHost> makeAppBoxLayerHost() {
	return std::make_unique<AppBoxLayerHost>();
}
