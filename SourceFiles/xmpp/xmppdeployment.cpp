#include "xmppdeployment.h"

#include "core/logs.h"
#include "xmppctrlmessages.h"

#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSslConfiguration>

namespace Xmpp {
namespace {

QMutex &lock() {
	static QMutex mutex;
	return mutex;
}

Deployment &current() {
	static Deployment *value = new Deployment(defaultDeployment());
	return *value;
}

QList<QSslCertificate> loadCertificates(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	const auto data = file.readAll();
	auto result = QSslCertificate::fromData(data, QSsl::Pem);
	if (result.isEmpty()) {
		result = QSslCertificate::fromData(data, QSsl::Der);
	}
	return result;
}

void readString(const QJsonObject &object, const char *name, QString &target) {
	const auto value = object.value(QLatin1String(name));
	if (value.isString()) {
		target = value.toString();
	}
}

} // namespace

Deployment defaultDeployment() {
	Deployment result;
	result.standardNamespacePrefix = QStringLiteral("http://jabber.org");
	for (const auto &path : { QStringLiteral(":/certificate/xmpp_pexi_ca.cer"), QStringLiteral(":/certificate/xmpp_kf_ca.cer") }) {
		result.trustedCertificates += loadCertificates(path);
	}
	result.enterpriseDomainSuffix = QStringLiteral(".ent.pexi.example.com");
	result.defaultDomainSuffix = QStringLiteral(".pexi.example.com");
	result.builtInXmppServer = QStringLiteral("203.0.113.20");
	result.builtInSipServer = QStringLiteral("203.0.113.30");
	result.builtInAppServer = QStringLiteral("203.0.113.10");
	result.builtInStorageUrl = QStringLiteral("http://cdn.example.com/");
	result.reachabilityHost = QStringLiteral("www.example.com");
	return result;
}

Deployment deployment() {
	QMutexLocker locker(&lock());
	return current();
}

void setDeployment(const Deployment &values) {
	{
		QMutexLocker locker(&lock());
		current() = values;
	}
	// The verified HTTPS calls (discovery, the application server) trust the same authorities.
	if (!values.trustedCertificates.isEmpty()) {
		auto config = QSslConfiguration::defaultConfiguration();
		auto authorities = config.caCertificates();
		for (const auto &certificate : values.trustedCertificates) {
			if (!authorities.contains(certificate)) {
				authorities.append(certificate);
			}
		}
		config.setCaCertificates(authorities);
		QSslConfiguration::setDefaultConfiguration(config);
	}
}

void applySessionDeployment(const QJsonObject &object) {
	auto values = deployment();
	readString(object, "standardNamespacePrefix", values.standardNamespacePrefix);
	readString(object, "enterpriseDomainSuffix", values.enterpriseDomainSuffix);
	readString(object, "defaultDomainSuffix", values.defaultDomainSuffix);
	readString(object, "reachabilityHost", values.reachabilityHost);
	readString(object, "testModeWord", values.testModeWord);
	readString(object, "wallpaperListUrl", values.wallpaperListUrl);
	readString(object, "builtInXmppServer", values.builtInXmppServer);
	readString(object, "builtInSipServer", values.builtInSipServer);
	readString(object, "builtInAppServer", values.builtInAppServer);
	readString(object, "builtInStorageUrl", values.builtInStorageUrl);
	if (object.value(QLatin1String("discoveryPort")).isDouble()) {
		values.discoveryPort = object.value(QLatin1String("discoveryPort")).toInt();
	}
	if (object.value(QLatin1String("plainHttpAppServer")).isBool()) {
		values.plainHttpAppServer = object.value(QLatin1String("plainHttpAppServer")).toBool();
	}
	if (object.value(QLatin1String("tenantHosts")).isObject()) {
		values.tenantHosts.clear();
		const auto hosts = object.value(QLatin1String("tenantHosts")).toObject();
		for (auto it = hosts.begin(); it != hosts.end(); ++it) {
			values.tenantHosts.insert(it.key(), it.value().toString());
		}
	}
	if (object.value(QLatin1String("enterpriseTenants")).isArray()) {
		values.enterpriseTenants.clear();
		for (const auto &code : object.value(QLatin1String("enterpriseTenants")).toArray()) {
			values.enterpriseTenants.append(code.toString());
		}
	}
	if (object.value(QLatin1String("plainHttpSignOn")).isArray()) {
		values.plainHttpSignOn.clear();
		for (const auto &platform : object.value(QLatin1String("plainHttpSignOn")).toArray()) {
			values.plainHttpSignOn.append(platform.toString());
		}
	}
	if (object.value(QLatin1String("trustedCaFiles")).isArray()) {
		values.trustedCertificates.clear();
		for (const auto &file : object.value(QLatin1String("trustedCaFiles")).toArray()) {
			const auto loaded = loadCertificates(file.toString());
			if (loaded.isEmpty()) {
				PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: no certificate in %1").arg(file.toString()));
			}
			values.trustedCertificates += loaded;
		}
	}
	setDeployment(values);
}

QString signOnScheme(const QString &platform) {
	if (deployment().plainHttpSignOn.contains(platform)) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: sign-on platform %1 called over plain HTTP").arg(platform));
		return QStringLiteral("http");
	}
	return QStringLiteral("https");
}

QString standardNamespace(const QString &path) {
	return deployment().standardNamespacePrefix + path;
}

} // namespace Xmpp
