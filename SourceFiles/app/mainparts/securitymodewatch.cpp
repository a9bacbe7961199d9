#include "app/mainparts/securitymodewatch.h"

#include "model/shellhost.h"
#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "core/session_identity.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "xmpp/xmppmanager.h"

#include <QDebug>

#include <utility>

SecurityModeWatch::SecurityModeWatch(BoxLayerHost *boxes, Shell shell, Xmpp::XmppSessionEvents *events)
: _boxes(boxes)
, _shell(std::move(shell)) {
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
		if (_boxes) {
			_boxes->showBox(box);
		}
	}
}

void SecurityModeWatch::restartPlain() {
	if (!Xmpp::server()->supportPlainMode) {
		return;
	}
	qDebug() << "restart app because of security mode changed";
	if (_shell.setSecurityMode) {
		_shell.setSecurityMode(false);
	}
	cSetRestarting(true);
	cSetRestartingToSettings(false);
	if (_shell.quit) {
		_shell.quit();
	}
}
