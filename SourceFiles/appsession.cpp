#include "appsession.h"

#include "xmpp/xmppmanager.h"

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
	return QStringList();
}

QStringList groups() {
	return QStringList();
}

bool isContact(const QString &user) {
	return contacts().contains(user);
}

bool isUserOnline(const QString &user) {
	return false;
}

bool userRecord(const QString &user, QString *nickname) {
	return false;
}

QString lastUsername() {
	return QString();
}

bool canAutoLogin(const QString &user) {
	return false;
}

} // namespace AppSession
