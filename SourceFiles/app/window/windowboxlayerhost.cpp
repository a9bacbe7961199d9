#include "app/window/windowboxlayerhost.h"

#include "app/platform/pspecific_linux.h"
#include "app/window/mainwidget.h"
#include "app/window/title.h"
#include "app/window/window.h"
#include "boxes/confirmbox.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

WindowBoxLayerHost::WindowBoxLayerHost(std::function<TWindow*()> window) : _window(std::move(window)) {
}

TWindow *WindowBoxLayerHost::window() const {
	return _window ? _window() : nullptr;
}

bool WindowBoxLayerHost::hasMainWindow() {
	return window() != nullptr;
}

bool WindowBoxLayerHost::hasMainWidget() {
	return window() && window()->mainWidget();
}

void WindowBoxLayerHost::showBox(LayeredWidget *box) {
	if (const auto window = this->window()) {
		window->showBox(box);
	} else {
		delete box;
	}
}

void WindowBoxLayerHost::hideBox() {
	if (const auto window = this->window()) {
		window->hideBox(false);
	}
}

void WindowBoxLayerHost::replaceBox(LayeredWidget *box) {
	if (const auto window = this->window()) {
		window->replaceBox(box);
	} else {
		delete box;
	}
}

void WindowBoxLayerHost::showModalBox(LayeredWidget *box) {
	if (const auto window = this->window()) {
		window->showBox(box, false, true, false);
	} else {
		delete box;
	}
}

bool WindowBoxLayerHost::isBoxShown() {
	const auto window = this->window();
	return window && window->isBoxShown();
}

void WindowBoxLayerHost::confirmOpen(const QString &text, const QString &confirmText, std::function<void()> confirmed) {
	if (const auto window = this->window()) {
		const auto box = new ConfirmBox(text, confirmText);
		QObject::connect(box, &ConfirmBox::confirmed, std::move(confirmed));
		window->showBox(box);
	}
}

QWidget *WindowBoxLayerHost::mainWindowWidget() {
	return window();
}

QScreen *WindowBoxLayerHost::mainWindowScreen() {
	const auto window = this->window();
	return window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
}

bool WindowBoxLayerHost::isMainWindowActive() {
	const auto window = this->window();
	return window && window->windowIsActive(false);
}

void WindowBoxLayerHost::showMainWindowFromTray() {
	if (const auto window = this->window()) {
		window->showFromTray();
	}
}

void WindowBoxLayerHost::checkHistoryActivation() {
	if (const auto window = this->window()) {
		window->checkHistoryActivation();
	}
}

void WindowBoxLayerHost::setMainWindowInnerFocus() {
	if (const auto window = this->window()) {
		window->setInnerFocus();
	}
}

void WindowBoxLayerHost::followImageLoaded(QObject *context, std::function<void()> callback) {
	if (const auto window = this->window()) {
		QObject::connect(window, &TWindow::imageLoaded, context, std::move(callback));
	}
}

void WindowBoxLayerHost::followHiderClicked(QObject *hider) {
	if (const auto window = this->window(); window && window->titleWidget()) {
		QObject::connect(window->titleWidget(), SIGNAL(hiderClicked()), hider, SLOT(startHide()));
	}
}

void WindowBoxLayerHost::setHiderOpacity(double opacity) {
	if (const auto window = this->window(); window && window->titleWidget()) {
		window->titleWidget()->setHideLevel(opacity);
	}
}

bool WindowBoxLayerHost::isRectCovered(const QWidget *widget, const QRect &rect) {
	const auto window = this->window();
	return window && window->isRectCovered(QRect(widget->mapTo(window, rect.topLeft()), rect.size()));
}

void WindowBoxLayerHost::updateCounter() {
	if (const auto window = this->window()) {
		window->updateCounter();
	}
}

void WindowBoxLayerHost::clearHistoryNotifications(History *history) {
	if (const auto window = this->window()) {
		window->clearHistoryNotifications(history);
	}
}

void WindowBoxLayerHost::windowItemRemoved(HistoryItem *item) {
	if (const auto window = this->window()) {
		window->itemRemoved(item);
	}
}

void WindowBoxLayerHost::showFileInFolder(const QString &path) {
	if (const auto window = this->window()) {
		window->hideBox(true);
	}
	psShowFileInFolder(path);
}
