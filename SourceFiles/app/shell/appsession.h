#pragma once

// What the application shell reads from and asks of the session layer (the session manager, the
// peer store and the server configuration), in one place. Each answers as for "nothing signed in"
// while there is no session manager.

#include "core/types.h"

#include <QString>
#include <QStringList>

namespace Xmpp {
class XmppManager;
} // namespace Xmpp

namespace AppSession {

// Creates the session manager (which starts fetching the server configuration) and the stores;
// before this every answer below is that of "nothing signed in".
Xmpp::XmppManager *startSession();
// The session manager once started, else null.
Xmpp::XmppManager *manager();

// The service connection state (Xmpp::PexiConnectState); Xmpp::PexiStateOnline is signed in, data fetched.
int32 serviceState();
// The XMPP stream: 0 disconnected, 1 connecting, 2 connected.
int32 connectionState();

// Away and active reports; the id of the request sent, empty when nothing was sent.
QString sendAway();
QString sendActive();

// Friend and group-join requests; only after the user confirmed them when they came from outside.
bool autoSubscribeUser(const QString &user);
QString sendGroupJoinApplication(const QString &group);

// The new picture of the own profile (full and thumbnail addresses) or of a group.
bool setSelfPhoto(const QString &full, const QString &thumb);
QString setGroupPhoto(const QString &group, const QString &full);

// Pending friend requests and groups with pending join applications.
int32 pendingRequestCount();

QStringList contacts();
QStringList groups();
bool isContact(const QString &user);
bool isUserOnline(const QString &user);
// The user's stored record: false when there is none; its nickname (possibly empty) otherwise.
bool userRecord(const QString &user, QString *nickname);

// The user name of the last sign-in, and whether its remembered login can be used without the user.
QString lastUsername();
bool canAutoLogin(const QString &user);

} // namespace AppSession
