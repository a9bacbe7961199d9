#pragma once

// Who is signed in, as every layer reads it: the signed-in user, this client's resource, the
// customer-service account's name and the mark that the program is quitting. Kept below every
// layer so that records, storage and transfers read it without reaching the session manager.
// Readable and writable from any thread.

#include <QString>

// The identifier of a peer (user, group, channel or bot).
using PeerName = QString;

namespace Xmpp {

using ::PeerName;

// The signed-in account's user name (local part of its address); empty before the first connection.
QString self();
void setSelf(const QString &name);

// Name of the customer-service account; "customerservice" until configured.
QString customerServerName();
void setCustomerServerName(const QString &name);
// True for the fixed word "customerservice" only.
bool isCustomerService(const QString &name);

// This client's XMPP resource, sent as the source device of its messages.
QString resource();
void setResource(const QString &resource);

// Set once, by the application, when it begins to quit; stored records then stop loading.
bool quiting();
bool isQuiting();
void setQuiting();

// "%1_%2" of the signed-in user and a peer.
QString sessionIdOf(const QString &peer);
// The peer of a session id: the second part of two (customer service mapped to its configured
// name), the second and third joined of three; empty otherwise.
QString peerNameFromSessionId(const QString &sessionId);

} // namespace Xmpp
