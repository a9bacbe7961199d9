#pragma once

// The user's key unbound while the security mode is on: the user is told, and the program restarts
// without the mode when the box closes. Only servers that allow the plain mode unbind keys.

#include <QObject>

#include <functional>

class BoxLayerHost;

namespace Xmpp {
class XmppSessionEvents;
} // namespace Xmpp

class SecurityModeWatch final {
public:
	// What the restart asks of the shell: the mode switched (and stored), the program ended.
	struct Shell {
		std::function<void(bool on)> setSecurityMode;
		std::function<void()> quit;
	};

	// boxes: the window's, for the box (none shown without); events: the session whose own user is
	// followed.
	SecurityModeWatch(BoxLayerHost *boxes, Shell shell, Xmpp::XmppSessionEvents *events);

	void selfChanged();
	void restartPlain();

private:
	BoxLayerHost *_boxes = nullptr;
	Shell _shell;
	QObject _lifetime; // the session's connects end with the watch
};
