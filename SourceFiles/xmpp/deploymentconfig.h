#pragma once

// Values a deployment supplies and the repository never holds: the data-block key and IV shared by
// every installation (account records, older files, legacy messages), the namespace of the message
// properties element and the prefix of the service's extension namespaces.

#include <QString>

namespace Xmpp {

// Reads a JSON object {"dataBlockKey": 64 hex digits, "dataBlockIv": 32 hex digits,
// "propertiesNamespace": text, "serviceNamespacePrefix": text, "saslSignatureKey": text} and applies
// the members present, with the session layer's own members (applySessionDeployment,
// xmppdeployment.h).
// False, and nothing applied, when the file cannot be read or a key has the wrong size.
bool loadDeploymentConfig(const QString &path);

} // namespace Xmpp
