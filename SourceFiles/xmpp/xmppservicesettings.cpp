/*
 * Joins both texts unchanged: the path must bring its own slash.
 */
#include "xmppservicesettings.h"

namespace Xmpp {

QString serviceNamespace(const QString &path) {
	return serviceNamespacePrefix() + path;
}

} // namespace Xmpp
