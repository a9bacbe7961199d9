#pragma once

#include <QString>

// Settings of the service extension IQs and of the login, beside the deployment values of
// deploymentconfig.h.

namespace Xmpp {

// The namespace of a service extension: the service namespace prefix (serviceNamespacePrefix())
// followed by the path, such as "/protocol/xmpp/iq/mucvote#create".
QString serviceNamespace(const QString &path);

// The signature text the login mechanism hashes into its answer: the base64 body of the service's
// RSA public key in three runs of 64, 64 and 60 characters, each after four blanks. Public material,
// not a secret; the server checks the hash with the same text. Safe from any thread.
QString saslSignatureKey();
void setSaslSignatureKey(const QString &key);

} // namespace Xmpp
