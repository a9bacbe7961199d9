#pragma once

// The main window of the client. For now the shell the application needs: the window with its
// icons, tray menu and counter, the login screens or the main widget as its content, and boxes
// shown over it; the title bar, notifications and the rest of the window grow here.

#include "boxes/layerwidget.h"
#include "pspecific_linux.h"

#include <QPointer>
#include <QTimer>

class LayeredWidget;
class MainWidget;
class IntroWidget;
class PasscodeWidget;
class QAction;

class TWindow : public PsMainWindow {
	Q_OBJECT

public:
	explicit TWindow(QWidget *parent = nullptr);
	~TWindow() override;

	void setupWindow();
	void firstShow();
	void activate();
	void refreshActiveState(int32 timeoutMs);
	bool isActiveForStatus() const { return _activeForStatus; }

	// Replaces the content by the login screens; skipFirstStep passes the first stage at once.
	void setupIntro(bool animated, bool skipFirstStep = false);
	// Creates the main widget when there is none and starts the sign-in.
	void setupMainWidget(bool animated);
	MainWidget *mainWidget() const { return _main; }
	IntroWidget *introWidget() const { return _intro; }

	// Shows a box in a new layer over the window, closing an open one first; the layer owns it.
	void showBox(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
	// Shows a box above the open one, which comes back when the new one closes.
	void replaceBox(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
	void hideBox(bool fast = false);
	bool isBoxShown() const { return _boxLayer.isBoxShown(); }
	void takeOutBox(LayeredWidget *box);
	WindowBoxLayer &boxLayer() { return _boxLayer; }

	void showSendPaths();
	void setInnerFocus();
	void checkAutoLock();
	void showPasscode(bool animated = false);
	void clearPasscode();
	PasscodeWidget *passcodeWidget() const { return _passcode; }

	QImage iconWithCounter(int size, int count, style::color bg, bool smallIcon) override;
	QImage largeIcon() const { return largeIconImage; }

	QMenu *trayMenuForTests() const { return trayMenu; }

signals:
	void resized(const QSize &size);

public slots:
	// Starts the sign-in of the remembered account or with the access token once the server
	// configuration is known.
	void setupXmpp();
	// After the first sign-in of the run: opens the account's local databases.
	void setupSucceed();
	// Failures of the discovery, the sign-in (codes of Xmpp::XmppAuthFailCode) and the stream
	// (Xmpp::XmppStreamError), shown in words on the login screens.
	void onDiscoveryFaild();
	void onXmppSetupFailed(int failCode, const QString &info);
	void onXmppStreamError(int errorCode, const QString &errorInfo);

	void updateTrayMenu(bool force = false);
	void toggleTray(QSystemTrayIcon::ActivationReason reason);
	void showFromTray();
	void minimizeToTray();
	void toggleDisplayNotifyFromTray();
	void updateCounter();
	void onLogout();
	void quitFromTray();
	void stateChanged(Qt::WindowState state);

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	void moveEvent(QMoveEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void closeEvent(QCloseEvent *e) override;

private:
	void connectSessionSignals();
	// Replaces a main widget by the login screens, which then show text; nothing for an empty text.
	void showSignInFailure(const QString &text);

	MainWidget *_main = nullptr;
	IntroWidget *_intro = nullptr;
	PasscodeWidget *_passcode = nullptr;
	WindowBoxLayer _boxLayer;
	QTimer _autoLockTimer;
	bool _activeForStatus = false;
	bool _failuresConnected = false;
	QAction *_showAction = nullptr;
	QAction *_hideAction = nullptr;
	QAction *_notifyAction = nullptr;
	QAction *_logoutAction = nullptr;
	QAction *_quitAction = nullptr;
};
