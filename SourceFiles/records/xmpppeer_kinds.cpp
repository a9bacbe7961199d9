// The casts from a peer to its kind: the one place the base knows the classes derived from it, kept
// apart so that the peer's own source needs none of their headers.

#include "xmpppeer.h"

#include "xmppbot.h"
#include "xmppchannel.h"
#include "xmppgroup.h"
#include "xmppuser.h"

namespace Xmpp {

User *Peer::asUser() {
	return (isUser() || isCustomerService()) ? static_cast<User *>(this) : nullptr;
}

const User *Peer::asUser() const {
	return (isUser() || isCustomerService()) ? static_cast<const User *>(this) : nullptr;
}

Group *Peer::asGroup() {
	return isGroup() ? static_cast<Group *>(this) : nullptr;
}

const Group *Peer::asGroup() const {
	return isGroup() ? static_cast<const Group *>(this) : nullptr;
}

Channel *Peer::asChannel() {
	return isChannel() ? static_cast<Channel *>(this) : nullptr;
}

const Channel *Peer::asChannel() const {
	return isChannel() ? static_cast<const Channel *>(this) : nullptr;
}

Bot *Peer::asBot() {
	return isBot() ? static_cast<Bot *>(this) : nullptr;
}

const Bot *Peer::asBot() const {
	return isBot() ? static_cast<const Bot *>(this) : nullptr;
}

} // namespace Xmpp
