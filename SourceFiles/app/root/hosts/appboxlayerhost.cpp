#include "app/root/hosts/apphostparts.h"

#include "app/shell/appshell.h"
#include "app/window/windowboxlayerhost.h"

#include <memory>

// The main window and its box layer, whichever window is the main one; nothing is shown while
// there is none.
std::unique_ptr<BoxLayerHost> makeAppBoxLayerHost() {
	return std::make_unique<WindowBoxLayerHost>([] { return App::mainWindow(); });
}
