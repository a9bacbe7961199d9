#pragma once

// The strip across the top of the main window: the navigation buttons, the title icon that switches
// the security mode, the back button of the settings page, the cancel button of chat choosing, the
// signed-in user's nickname, and the lock, update and information buttons at the right edge. It
// decides which of them show, lays them out, blinks for updates and requests, carries the unread
// counter in the narrow layout and is the handle that moves the window.

#include "gui/animation.h"
#include "gui/text/text.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TWindow;
class TitleWidget;
class FlatButton;
class ImageButton;
class MaskedButton;
class LockBtn;
class UpdateBtn;
class InformBtn;
class MinimizeBtn;
class MaximizeBtn;
class RestoreBtn;
class CloseBtn;

// Dims the bar right of the chat list while the user chooses a chat.
class TitleHider : public QWidget {
	Q_OBJECT

public:
	explicit TitleHider(TitleWidget *parent);

	void setLevel(double level);
	double level() const { return _level; }

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;

private:
	double _level = 0.;
};

class TitleWidget : public QWidget, public Animated {
	Q_OBJECT

public:
	explicit TitleWidget(TWindow *window);
	~TitleWidget() override;

	void updateControlsVisibility();
	void updateWideMode();
	void updateCounter();
	void setHideLevel(double level);
	int hitTest(const QPoint &p) const;
	QString informText() const;
	void maximizedChanged(bool maximized, bool force = false);

	bool animStep(double ms) override;
	// The update or call button blinks (all through a call).
	bool blinking() const { return _blink.isActive(); }

	// What the bar shows now, for the window's layout and for inspection.
	const QPixmap &counter() const { return _counter; }
	bool showSelf() const { return _showSelf; }
	TitleHider *hider() const { return _hider; }
	TWindow *mainWindow() const { return _window; }
	ImageButton *titleIconButton() const { return _titleIcon; }
	MaskedButton *backButton() const { return _back; }
	FlatButton *cancelButton() const { return _cancel; }
	// The navigation row: settings, contacts, groups, channels, bots, top articles, public
	// accounts, workspace, about.
	QList<FlatButton*> navigationButtons() const;
	LockBtn *lockButton() const { return _lock; }
	UpdateBtn *updateButton() const { return _update; }

signals:
	void hiderClicked();
	void pexiClicked();

public slots:
	void stateChanged(Qt::WindowState state);
	void stateChanged();
	void onContactsUpdated();
	void showUpdateBtn();
	void onBack();
	void onSettings();
	void onContacts();
	void onGroups();
	void onChannels();
	void onBots();
	void onChannelTopArticle();
	void onPublicPeer();
	void onWorkspace();
	void onAbout();
	void onInformClicked();
	void onPexiClicked();
	void pexiAuthed();
	void onVerifyPasscode();
	void checkApplicationInfo();
	void onLogin();
	void onLogout();
	void onSelfUpdate();
	void serverDiscoverSucceed();
	void serverDiscoverFailed();
	void onChangedTestMode();
	void serverSupportWorkspaceChange(bool status);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseDoubleClickEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool locked() const;
	bool isChoosing() const;
	// Brings a hidden window back; false when nobody is signed in (the action then stops).
	bool guard() const;
	void layoutButtons();
	void showNavigationByServer();
	void startBlink();
	void stopBlink();
	void openUpgradeBoxOnce(bool updateReady);
	void showPasscodeBox();

	TWindow *_window = nullptr;
	double _hideLevel = 0.;
	TitleHider *_hider = nullptr;
	MaskedButton *_back = nullptr;
	ImageButton *_titleIcon = nullptr;
	FlatButton *_cancel = nullptr;
	FlatButton *_settings = nullptr;
	FlatButton *_contacts = nullptr;
	FlatButton *_groups = nullptr;
	FlatButton *_channels = nullptr;
	FlatButton *_bots = nullptr;
	FlatButton *_topArticles = nullptr;
	FlatButton *_publicPeers = nullptr;
	FlatButton *_workspace = nullptr;
	FlatButton *_about = nullptr;
	LockBtn *_lock = nullptr;
	UpdateBtn *_update = nullptr;
	InformBtn *_inform = nullptr;
	MinimizeBtn *_minimize = nullptr;
	MaximizeBtn *_maximize = nullptr;
	RestoreBtn *_restore = nullptr;
	CloseBtn *_close = nullptr;
	bool _showSelf = false;
	QRect _selfRect;
	Text _selfText;
	int _selfTextWidth = 0;
	bool _maximized = true;
	QPixmap _counter;
	// The blink steps at a pace of its own: through a call the animations' pace repainted the bar
	// 140 times a second, a third of the held call's processor.
	QTimer _blink;
	QElapsedTimer _blinkClock;
	// What the upgrade box was last opened for: 1 a ready update, 2 a scale change, 0 nothing yet.
	int _upgradeBoxShownFor = 0;
};
