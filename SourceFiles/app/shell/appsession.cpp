/*
 * Forwards the shell's questions and requests to the session manager, the peer store and the
 * account manager. Calls that need the session manager get it from manager(), which gives null
 * until startSession() has run, and they then answer zero, false or an empty string. The peer
 * store and account calls do not pass that gate and ask their stores directly.
 */
#include "app/shell/appsession.h"

#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

namespace AppSession {
namespace {

bool gStarted = false;

} // namespace

Xmpp::XmppManager *startSession() {
	Xmpp::createXmppManager();
	// Set after the creation, so a call to manager() made while the session manager is being built
	// still gets null.
	gStarted = true;
	return Xmpp::xmppManager();
}

Xmpp::XmppManager *manager() {
	return gStarted ? Xmpp::xmppManager() : nullptr;
}

int32 serviceState() {
	const auto session = manager();
	return session ? session->pexiConnectState() : 0;
}

int32 connectionState() {
	const auto session = manager();
	return session ? session->xmppConnectState() : 0;
}

QString sendAway() {
	const auto session = manager();
	return session ? session->sendAway() : QString();
}

QString sendActive() {
	const auto session = manager();
	return session ? session->sendActive() : QString();
}

bool autoSubscribeUser(const QString &user) {
	const auto session = manager();
	return session && session->autoSubscribeUser(user);
}

QString sendGroupJoinApplication(const QString &group) {
	const auto session = manager();
	// The result handler is left empty: the caller gets the request's id, and no outcome is
	// reported through this call.
	return session ? session->sendGroupJoinApplication(group, QString(), Xmpp::XmppResultHandlerPtr()) : QString();
}

bool setSelfPhoto(const QString &full, const QString &thumb) {
	const auto session = manager();
	return session && session->setSelfPhoto(full, thumb);
}

QString setGroupPhoto(const QString &group, const QString &full) {
	const auto session = manager();
	return session ? session->setGroupPhoto(group, full, Xmpp::XmppResultHandlerPtr()) : QString();
}

int32 pendingRequestCount() {
	const auto session = manager();
	return session
		? (session->pendingSubscriptionCount() + session->pendingGroupApplicationCount())
		: 0;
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
	const auto session = manager();
	return session && session->isContactOnline(user);
}

bool userRecord(const QString &user, QString *nickname) {
	if (user.isEmpty()) {
		return false;
	}
	const auto record = Xmpp::peerData()->user(user);
	if (!record) {
		return false;
	}
	// A null nickname asks only whether the record exists. When the answer is false, the caller's
	// string is left untouched.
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
