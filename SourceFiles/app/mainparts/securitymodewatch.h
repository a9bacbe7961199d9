#pragma once

// The user's key unbound while the security mode is on: the user is told, and the program restarts
// without the mode when the box closes. Only servers that allow the plain mode unbind keys.

#include <QObject>

class TWindow;

namespace Xmpp {
class XmppSessionEvents;
} // namespace Xmpp

class SecurityModeWatch final {
public:
	// window: the box (none shown without); events: the session whose own user is followed.
	SecurityModeWatch(TWindow *window, Xmpp::XmppSessionEvents *events);

	void selfChanged();
	void restartPlain();

private:
	TWindow *_window = nullptr;
	QObject _lifetime; // the session's connects end with the watch
};
