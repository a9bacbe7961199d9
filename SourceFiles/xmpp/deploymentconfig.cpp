#include "deploymentconfig.h"

#include "core/logs.h"
#include "smbytearray.h"
#include "vorin.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmppmessages.h"
#include "xmppservicesettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace Xmpp {

bool loadDeploymentConfig(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		PEXI_LOG_WARN(QString("Xmpp Warning: deployment configuration %1 not readable").arg(path));
		return false;
	}
	QByteArray text = file.readAll();
	const QJsonDocument document = QJsonDocument::fromJson(text);
	wipeBytes(text);
	if (!document.isObject()) {
		PEXI_LOG_WARN(QString("Xmpp Warning: deployment configuration %1 is not a JSON object").arg(path));
		return false;
	}
	const QJsonObject object = document.object();
	QByteArray key = QByteArray::fromHex(object.value("dataBlockKey").toString().toLatin1());
	QByteArray iv = QByteArray::fromHex(object.value("dataBlockIv").toString().toLatin1());
	const bool hasKey = object.contains("dataBlockKey") || object.contains("dataBlockIv");
	if (hasKey && (key.size() != 32 || iv.size() != 16)) {
		wipeBytes(key);
		wipeBytes(iv);
		PEXI_LOG_WARN(QString("Xmpp Warning: deployment configuration %1 has a data-block key of the wrong size").arg(path));
		return false;
	}
	if (hasKey) {
		Pexi::setDataBlockKey(key, iv);
	}
	wipeBytes(key);
	wipeBytes(iv);
	if (object.contains("propertiesNamespace")) {
		setMessagePropertiesNamespace(object.value("propertiesNamespace").toString());
	}
	if (object.contains("serviceNamespacePrefix")) {
		setServiceNamespacePrefix(object.value("serviceNamespacePrefix").toString());
	}
	if (object.contains("saslSignatureKey")) {
		setSaslSignatureKey(object.value("saslSignatureKey").toString());
	}
	applySessionDeployment(object);
	return true;
}

} // namespace Xmpp
