#pragma once

// What the application shell gives the views it holds (App::): the application object, the main
// window and its main widget, the quitting mark, the session's end, and what text links reach.

#include <QString>

class Application;
class TWindow;
class MainWidget;
class SettingsWidget;
class FileUploader;

namespace App {

// The running application object; null before its constructor registered it and after its
// destructor cleared the registration.
Application *application();
void setApplication(Application *application);

// The main window, or null before it exists and after it is gone. The window registers itself.
TWindow *mainWindow();
void setMainWindow(TWindow *window);
inline TWindow *wnd() {
	return mainWindow();
}
// The main widget of the main window, or null while there is none.
MainWidget *mainWidget();
// The settings page open in the main window, or null.
SettingsWidget *settingsWidget();
// The main window holds its passcode lock.
bool isPasscodeLocked();
// The application's file uploader; null without an application.
FileUploader *fileUploader();

bool isQuitting();
void setQuitting();
// The one way to quit: marks the program as quitting, lets the main window write its quit line and
// ends the event loop; nothing when already quitting.
void quitApplication();

// Empties the main widget's views and every history (before a reload of all data).
void resetHistories();

// The security mode: the server may force it on.
void setSecurityMode(bool on);
// Ends the session and returns every part of the client to the state before the first sign-in.
bool signOut();
void clearSession();

// What the text links reach of the main widget; nothing while there is none.
void sendBotCommand(const QString &command, const QString &second);
void openPeerByName(const QString &name, bool showProfile, const QString &extra);
void openLocalUrl(const QString &url);

} // namespace App
