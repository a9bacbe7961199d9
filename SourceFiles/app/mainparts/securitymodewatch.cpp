#include "app/mainparts/securitymodewatch.h"

#include "app/window/window.h"
#include "app/shell/appshell.h"
#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "core/session_identity.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "xmpp/xmppmanager.h"

#include <QDebug>

SecurityModeWatch::SecurityModeWatch(TWindow *window, Xmpp::XmppSessionEvents *events)
: _window(window) {
	if (events) {
		QObject::connect(events, &Xmpp::XmppSessionEvents::peersSelfPexiChanged, &_lifetime, [this] { selfChanged(); });
	}
}

void SecurityModeWatch::selfChanged() {
	if (!Xmpp::server()->supportPlainMode) {
		return;
	}
	const auto self = Xmpp::peerData()->user(Xmpp::self());
	if (self && cSecurityMode() && self->pexiType() == Xmpp::User::None) {
		qDebug() << "self pexi is unbinded, close the security mode";
		const auto box = new InformBox(lang(lng_pexi_unbinded_restart));
		QObject::connect(box, &InformBox::closed, &_lifetime, [this] { restartPlain(); });
		if (_window) {
			_window->showBox(box);
		}
	}
}

void SecurityModeWatch::restartPlain() {
	if (!Xmpp::server()->supportPlainMode) {
		return;
	}
	qDebug() << "restart app because of security mode changed";
	App::setSecurityMode(false);
	cSetRestarting(true);
	cSetRestartingToSettings(false);
	App::quitApplication();
}
