#include "xmppdata.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppservices.h"

namespace Xmpp {

void initData() {
	peerData();
	messageData();
	PEXI_LOG_INFO(QStringLiteral("init data done."));
}

void loadData() {
	initData();
	peerData()->load();
	sessionServices().setTopicUser(self());
	PEXI_LOG_INFO(QStringLiteral("load local data done."));
}

} // namespace Xmpp
