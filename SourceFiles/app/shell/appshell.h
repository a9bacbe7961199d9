#pragma once

// What every room of the application shell reads of the running program (App::): the application
// object, the main window and the quitting mark. What the shell does through the main window and
// its main widget (quit, sign out, the security mode) is app/window/appactions.h.

class Application;
class TWindow;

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

bool isQuitting();
void setQuitting();

} // namespace App
