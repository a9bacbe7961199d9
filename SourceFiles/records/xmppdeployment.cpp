/*
 * Holds one set of deployment values for the whole process and guards it with a single mutex. A
 * JSON file beside the program is read, applied to a copy of the current values and put in place
 * as a whole by setDeployment(), which also adds the configured certificates to Qt's default TLS
 * settings. Readers get copies of the values, and the small setters change one or two fields
 * through update(). The mutex is not recursive, so code that holds it must not call another
 * function here that locks.
 */
#include "xmppdeployment.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/settings.h"
#include "smbytearray.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSslConfiguration>

#include <functional>

namespace Xmpp {
namespace {

// The public key body the client is built with; a deployment may set another.
const char kDefaultSignatureKey[] =
	"    MIGJAoGBALrtsYIlz4Hq/PuyiHJaCp6FQcMdqx9NdPTs8fcsbHZ3sk3fippLzqRi"
	"    miewFghSbZtXQc6PrcnZ8dWKY4PwERlMUKgkEfDKiwIvjurHv5P0O+fF7V9F8Q0s"
	"    cPYv42a9LRYtym/D0eAoYJ3tk1IaI74BrkI6zhVu9RUlO/xsq2nhAgMBAAE=";

QMutex &lock() {
	static QMutex mutex;
	return mutex;
}

// The caller must hold lock() for as long as it uses the reference. The object is never deleted,
// so no static destructor removes it at exit.
Deployment &current() {
	static Deployment *value = new Deployment(defaultDeployment());
	return *value;
}

void update(const std::function<void(Deployment &)> &change) {
	QMutexLocker locker(&lock());
	change(current());
}

QList<QSslCertificate> loadCertificates(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	const auto data = file.readAll();
	auto result = QSslCertificate::fromData(data, QSsl::Pem);
	// DER is tried only when no PEM certificate was found. An unreadable file and one without
	// certificates both give an empty list.
	if (result.isEmpty()) {
		result = QSslCertificate::fromData(data, QSsl::Der);
	}
	return result;
}

void readString(const QJsonObject &object, const char *name, QString &target) {
	const auto value = object.value(QLatin1String(name));
	// A missing key, null or a number keeps the old value, while an empty string replaces it.
	if (value.isString()) {
		target = value.toString();
	}
}

QStringList readTexts(const QJsonValue &value) {
	QStringList result;
	for (const auto &item : value.toArray()) {
		result.append(item.toString());
	}
	return result;
}

} // namespace

Deployment defaultDeployment() {
	Deployment result;
	result.saslSignatureKey = QString::fromLatin1(kDefaultSignatureKey);
	result.standardNamespacePrefix = QStringLiteral("http://jabber.org");
	result.enterpriseDomainSuffix = QStringLiteral(".ent.pexi.example.com");
	result.defaultDomainSuffix = QStringLiteral(".pexi.example.com");
	result.builtInXmppServer = QStringLiteral("203.0.113.20");
	result.builtInSipServer = QStringLiteral("203.0.113.30");
	result.builtInAppServer = QStringLiteral("203.0.113.10");
	result.builtInStorageUrl = QStringLiteral("http://cdn.example.com/");
	result.reachabilityHost = QStringLiteral("www.example.com");
	result.wallpaperListUrl = kWallpaperListUrl;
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
			// Skips authorities already listed, so applying the same deployment twice does not add
			// them again.
			if (!authorities.contains(certificate)) {
				authorities.append(certificate);
			}
		}
		config.setCaCertificates(authorities);
		QSslConfiguration::setDefaultConfiguration(config);
	}
}

bool applyDeploymentConfig(const QJsonObject &object) {
	// Changes go to a copy, so a refused configuration leaves the current values as they were.
	auto values = deployment();
	if (object.contains(QLatin1String("dataBlockKey")) || object.contains(QLatin1String("dataBlockIv"))) {
		QByteArray key = QByteArray::fromHex(object.value(QLatin1String("dataBlockKey")).toString().toLatin1());
		QByteArray iv = QByteArray::fromHex(object.value(QLatin1String("dataBlockIv")).toString().toLatin1());
		// Giving one of the pair requires the other: a key of 64 hex digits gives 32 bytes, but
		// with no dataBlockIv the vector has 0 bytes and the whole configuration is refused.
		if (key.size() != 32 || iv.size() != 16) {
			wipeBytes(key);
			wipeBytes(iv);
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: deployment configuration has a data-block key of the wrong size"));
			return false;
		}
		values.dataBlockKey = key;
		values.dataBlockIv = iv;
	}
	readString(object, "propertiesNamespace", values.propertiesNamespace);
	readString(object, "serviceNamespacePrefix", values.serviceNamespacePrefix);
	readString(object, "saslSignatureKey", values.saslSignatureKey);
	readString(object, "standardNamespacePrefix", values.standardNamespacePrefix);
	readString(object, "enterpriseDomainSuffix", values.enterpriseDomainSuffix);
	readString(object, "defaultDomainSuffix", values.defaultDomainSuffix);
	readString(object, "reachabilityHost", values.reachabilityHost);
	readString(object, "testModeWord", values.testModeWord);
	readString(object, "wallpaperListUrl", values.wallpaperListUrl);
	readString(object, "signupPlaceholderCode", values.signupPlaceholderCode);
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
		// The given map replaces the old one instead of being merged: with a and b held, an object
		// with only c leaves only c.
		values.tenantHosts.clear();
		const auto hosts = object.value(QLatin1String("tenantHosts")).toObject();
		for (auto it = hosts.begin(); it != hosts.end(); ++it) {
			values.tenantHosts.insert(it.key(), it.value().toString());
		}
	}
	if (object.value(QLatin1String("enterpriseTenants")).isArray()) {
		values.enterpriseTenants = readTexts(object.value(QLatin1String("enterpriseTenants")));
	}
	if (object.value(QLatin1String("plainHttpSignOn")).isArray()) {
		values.plainHttpSignOn = readTexts(object.value(QLatin1String("plainHttpSignOn")));
	}
	if (object.value(QLatin1String("trustedCaFiles")).isArray()) {
		values.trustedCertificates.clear();
		for (const auto &file : readTexts(object.value(QLatin1String("trustedCaFiles")))) {
			const auto loaded = loadCertificates(file);
			// A file without certificates is only reported; the other files still count and the
			// configuration is accepted.
			if (loaded.isEmpty()) {
				PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: no certificate in %1").arg(file));
			}
			values.trustedCertificates += loaded;
		}
	}
	setDeployment(values);
	return true;
}

bool loadDeploymentConfig(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: deployment configuration %1 not readable").arg(path));
		return false;
	}
	QByteArray text = file.readAll();
	const QJsonDocument document = QJsonDocument::fromJson(text);
	// The raw text may hold the data-block key, so it goes to wipeBytes() as soon as it is parsed,
	// before any of the returns below.
	wipeBytes(text);
	if (!document.isObject()) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: deployment configuration %1 is not a JSON object").arg(path));
		return false;
	}
	if (!applyDeploymentConfig(document.object())) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: deployment configuration %1 refused").arg(path));
		return false;
	}
	return true;
}

bool loadDeploymentBesideProgram() {
	// What was read last: the file's path, size and time, so that an unchanged file is read once.
	static QMutex readLock;
	static QString readStamp;
	const auto path = cExeDir() + QStringLiteral("deployment.json");
	const QFileInfo info(path);
	if (!info.exists()) {
		return false;
	}
	const auto stamp = path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
		+ QString::number(info.lastModified().toMSecsSinceEpoch());
	// Held through the load, so two threads do not load the same change twice. The order is
	// readLock, then lock(); nothing here takes them the other way round.
	QMutexLocker locker(&readLock);
	// An unchanged file is not applied again, so values set by other calls since then stay.
	if (stamp == readStamp) {
		return true;
	}
	if (!loadDeploymentConfig(path)) {
		return false;
	}
	// Recorded only after success: a refused file is tried again on the next call.
	readStamp = stamp;
	return true;
}

QString signOnScheme(const QString &platform) {
	if (deployment().plainHttpSignOn.contains(platform)) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: sign-on platform %1 called over plain HTTP").arg(platform));
		return QStringLiteral("http");
	}
	return QStringLiteral("https");
}

QString standardNamespace(const QString &path) {
	QMutexLocker locker(&lock());
	// No separator is added; the built-in prefix has no closing slash, so path brings its own.
	return current().standardNamespacePrefix + path;
}

namespace {

QStringRef pathAfter(const QString &ns, const QString &prefix) {
	// The result points into ns without copying it, so ns must outlive it. With the prefix urn:x:
	// the namespace urn:x:ping gives ping; no match gives a null reference, and an empty prefix
	// matches everything.
	return ns.startsWith(prefix) ? ns.midRef(prefix.size()) : QStringRef();
}

} // namespace

QStringRef serviceNamespacePath(const QString &ns) {
	QMutexLocker locker(&lock());
	// The view refers to ns, not to the guarded prefix, so it stays usable after the lock is
	// released.
	return pathAfter(ns, current().serviceNamespacePrefix);
}

QStringRef standardNamespacePath(const QString &ns) {
	QMutexLocker locker(&lock());
	return pathAfter(ns, current().standardNamespacePrefix);
}

QString messagePropertiesNamespace() {
	QMutexLocker locker(&lock());
	return current().propertiesNamespace;
}

void setMessagePropertiesNamespace(const QString &uri) {
	update([&](Deployment &values) { values.propertiesNamespace = uri; });
}

QString serviceNamespacePrefix() {
	QMutexLocker locker(&lock());
	return current().serviceNamespacePrefix;
}

void setServiceNamespacePrefix(const QString &prefix) {
	update([&](Deployment &values) { values.serviceNamespacePrefix = prefix; });
}

QString saslSignatureKey() {
	QMutexLocker locker(&lock());
	return current().saslSignatureKey;
}

void setSaslSignatureKey(const QString &key) {
	update([&](Deployment &values) { values.saslSignatureKey = key; });
}

bool deploymentDataBlockKey(QByteArray &key, QByteArray &iv) {
	QMutexLocker locker(&lock());
	// Both are copied under one lock, so key and vector belong together. They are filled in even
	// when the sizes are wrong and the result is false.
	key = current().dataBlockKey;
	iv = current().dataBlockIv;
	return key.size() == 32 && iv.size() == 16;
}

void setDeploymentDataBlockKey(const QByteArray &key, const QByteArray &iv) {
	// Sizes are not checked here; a pair of the wrong size shows up as false from
	// deploymentDataBlockKey().
	update([&](Deployment &values) {
		values.dataBlockKey = key;
		values.dataBlockIv = iv;
	});
}

} // namespace Xmpp
