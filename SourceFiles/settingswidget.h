#pragma once

// The settings page over the login screens or the main widget. For now the least the window needs:
// the page with its header and the session commands (log out, log out and quit, sync data); the
// sections of the settings grow here.

#include <QPixmap>
#include <QWidget>

class TWindow;
class LinkButton;

class SettingsWidget : public QWidget {
	Q_OBJECT

public:
	explicit SettingsWidget(TWindow *window);
	~SettingsWidget() override;

	void animShow(const QPixmap &picture, bool back = false);
	void stopAnimation();
	void setInnerFocus();
	void updateWideMode();
	// The desktop-notification switch follows the setting (nothing to show it on yet).
	void refreshNotifySwitch();

	LinkButton *logoutButton() const { return _logout; }
	LinkButton *logoutAndQuitButton() const { return _logoutAndQuit; }
	LinkButton *syncDataButton() const { return _syncData; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	void onParentResize(const QSize &size);

	TWindow *_window = nullptr;
	LinkButton *_logout = nullptr;
	LinkButton *_logoutAndQuit = nullptr;
	LinkButton *_syncData = nullptr;
};
