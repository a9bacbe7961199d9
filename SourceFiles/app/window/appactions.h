#pragma once

// What the application shell does through the main window and its main widget (App::): the main
// widget and the passcode lock as the window holds them, the quit, the security mode, the sign-out,
// and what text links reach. Each does nothing (or answers "none") while there is no window.

#include <QString>

class MainWidget;
class SettingsWidget;

namespace App {

// The main widget of the main window, or null while there is none.
MainWidget *mainWidget();
// The settings page open in the main window, or null.
SettingsWidget *settingsWidget();
// The main window holds its passcode lock.
bool isPasscodeLocked();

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
