#pragma once

// Session-wide identity values of the session manager, readable from any thread.

#include <QString>

namespace Xmpp {

// The signed-in account's user name (local part of its address); empty before the first connection.
QString self();
void setSelf(const QString &name);

// Name of the customer-service account; "customerservice" until configured.
QString customerServerName();
void setCustomerServerName(const QString &name);

// This client's XMPP resource, sent as the source device of its messages.
QString resource();
void setResource(const QString &resource);

} // namespace Xmpp
