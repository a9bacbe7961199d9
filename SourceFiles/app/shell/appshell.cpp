// The shell's accessors (appshell.h): the application object, the main window and the quitting
// mark.
#include "app/shell/appshell.h"

#include "xmpp/xmppmanager.h"

namespace App {
namespace {

Application *gApplication = nullptr;
TWindow *gMainWindow = nullptr;

} // namespace

Application *application() {
	return gApplication;
}

void setApplication(Application *application) {
	gApplication = application;
}

TWindow *mainWindow() {
	return gMainWindow;
}

void setMainWindow(TWindow *window) {
	gMainWindow = window;
}

// One mark for the whole program: the stores below read it as Xmpp::quiting().
bool isQuitting() {
	return Xmpp::quiting();
}

void setQuitting() {
	Xmpp::setQuiting();
}

} // namespace App
