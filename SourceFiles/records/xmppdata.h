#pragma once

// Bringing up the signed-in account's stores: the peer store and the message store.

namespace Xmpp {

// Creates both stores (empty).
void initData();
// Creates them and loads the peer lists and records of the signed-in user.
void loadData();

} // namespace Xmpp
