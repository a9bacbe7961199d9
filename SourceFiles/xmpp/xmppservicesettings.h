#pragma once

// The service extension namespaces, built from the deployment's prefix (xmppdeployment.h).

#include "xmppdeployment.h"

#include <QString>

namespace Xmpp {

// The namespace of a service extension: the service namespace prefix (serviceNamespacePrefix())
// followed by the path, such as "/protocol/xmpp/iq/mucvote#create".
QString serviceNamespace(const QString &path);

} // namespace Xmpp
