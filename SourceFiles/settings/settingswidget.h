#pragma once

// The settings page as the main window shows it: under the title bar, a scroll area with the page
// content and a close button (wide mode only); it slides in over the previous screen. The window
// creates one each time the page opens and deletes it when the page closes.

#include "gui/animation.h"
#include "gui/twidget.h"

#include <QPixmap>

class IconedButton;
class ScrollArea;
class SettingsInner;

class SettingsWidget : public TWidget {
	Q_OBJECT

public:
	explicit SettingsWidget(QWidget *window);
	~SettingsWidget() override;

	void animShow(const QPixmap &picture, bool back = false);
	bool animStep_show(double ms);
	void stopShow();
	bool isSliding() const { return _showAnimation.isRunning(); }

	void showAll();
	void hideAll();
	void updateWideMode();
	void setInnerFocus();
	void updateOnlineDisplay();
	void needBackgroundUpdate(bool tile);
	// Notifications switched from the tray menu: nothing on this page shows them.
	void updateDisplayNotify();

	SettingsInner *inner() const { return _inner; }
	ScrollArea *scrollArea() const { return _scroll; }
	IconedButton *closeButton() const { return _close; }

public slots:
	void onParentResize(const QSize &newSize);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QWidget *_window = nullptr;
	Animation _showAnimation;
	QPixmap _cacheUnder, _cacheOver;
	anim::IntValue _underPosition, _overPosition;
	anim::FloatValue _shadow;
	ScrollArea *_scroll = nullptr;
	SettingsInner *_inner = nullptr;
	IconedButton *_close = nullptr;
};
