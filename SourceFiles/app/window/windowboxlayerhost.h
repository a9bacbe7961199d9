#pragma once

// The box layer, counter and notifications of a main window as the layers below ask for them
// (BoxLayerHost, model/shellhost.h): the composition root installs one over whichever window is
// the main one, and the main widget hands one over its own window to the parts it holds. Nothing
// is shown while there is no window.

#include "model/shellhost.h"

#include <functional>

class TWindow;

class WindowBoxLayerHost final : public BoxLayerHost {
public:
	explicit WindowBoxLayerHost(std::function<TWindow*()> window);

	bool hasMainWindow() override;
	bool hasMainWidget() override;
	void showBox(LayeredWidget *box) override;
	void hideBox() override;
	void replaceBox(LayeredWidget *box) override;
	void showModalBox(LayeredWidget *box) override;
	bool isBoxShown() override;
	void confirmOpen(const QString &text, const QString &confirmText, std::function<void()> confirmed) override;
	QWidget *mainWindowWidget() override;
	QScreen *mainWindowScreen() override;
	bool isMainWindowActive() override;
	void showMainWindowFromTray() override;
	void checkHistoryActivation() override;
	void setMainWindowInnerFocus() override;
	void followImageLoaded(QObject *context, std::function<void()> callback) override;
	void followHiderClicked(QObject *hider) override;
	void setHiderOpacity(double opacity) override;
	bool isRectCovered(const QWidget *widget, const QRect &rect) override;
	void updateCounter() override;
	void clearHistoryNotifications(History *history) override;
	void windowItemRemoved(HistoryItem *item) override;
	void showFileInFolder(const QString &path) override;

private:
	TWindow *window() const;

	std::function<TWindow*()> _window;
};
