/*
 * Brings up the peer and message stores; loading calls load() on the peer store after both exist.
 */
#include "xmppdata.h"

#include "core/logs.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

namespace Xmpp {

void initData() {
	peerData();
	messageData();
	PEXI_LOG_INFO(QStringLiteral("init data done."));
}

void loadData() {
	initData();
	peerData()->load();
	PEXI_LOG_INFO(QStringLiteral("load local data done."));
}

} // namespace Xmpp
