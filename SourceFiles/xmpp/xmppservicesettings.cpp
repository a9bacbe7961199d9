#include "xmppservicesettings.h"

#include "xmppctrlmessages.h"

#include <QMutex>

namespace Xmpp {

namespace {

// The public key body the client is built with; a deployment may set another.
const char kDefaultSignatureKey[] =
	"    MIGJAoGBALrtsYIlz4Hq/PuyiHJaCp6FQcMdqx9NdPTs8fcsbHZ3sk3fippLzqRi"
	"    miewFghSbZtXQc6PrcnZ8dWKY4PwERlMUKgkEfDKiwIvjurHv5P0O+fF7V9F8Q0s"
	"    cPYv42a9LRYtym/D0eAoYJ3tk1IaI74BrkI6zhVu9RUlO/xsq2nhAgMBAAE=";

QMutex &keyMutex() {
	static QMutex mutex;
	return mutex;
}

QString &keyValue() {
	static QString *value = new QString(QString::fromLatin1(kDefaultSignatureKey));
	return *value;
}

} // namespace

QString serviceNamespace(const QString &path) {
	return serviceNamespacePrefix() + path;
}

QString saslSignatureKey() {
	QMutexLocker lock(&keyMutex());
	return keyValue();
}

void setSaslSignatureKey(const QString &key) {
	QMutexLocker lock(&keyMutex());
	keyValue() = key;
}

} // namespace Xmpp
