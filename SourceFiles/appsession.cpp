#include "appsession.h"

#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmpppeers.h"
#include "xmpp/xmppuser.h"

namespace AppSession {

int32 serviceState() {
	return 0;
}

int32 connectionState() {
	return 0;
}

QString selfId() {
	return Xmpp::self();
}

QString sendAway() {
	return QString();
}

QString sendActive() {
	return QString();
}

bool autoSubscribeUser(const QString &user) {
	return false;
}

QString sendGroupJoinApplication(const QString &group) {
	return QString();
}

int32 pendingRequestCount() {
	return 0;
}

QStringList contacts() {
	return Xmpp::peerData()->contacts();
}

QStringList groups() {
	return Xmpp::peerData()->groups();
}

bool isContact(const QString &user) {
	return Xmpp::peerData()->isContact(user);
}

bool isUserOnline(const QString &user) {
	return false;
}

bool userRecord(const QString &user, QString *nickname) {
	if (user.isEmpty()) {
		return false;
	}
	const auto record = Xmpp::peerData()->user(user);
	if (!record) {
		return false;
	}
	if (nickname) {
		*nickname = record->nickname();
	}
	return true;
}

QString lastUsername() {
	return XmppStorage::AccountManager::instance()->lastUsername();
}

bool canAutoLogin(const QString &user) {
	return XmppStorage::AccountManager::instance()->canAutoLogin(user);
}

} // namespace AppSession
