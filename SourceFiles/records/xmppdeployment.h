#pragma once

// The values that belong to a deployment, in one store, and the one reader of the deployment file.
// Three are never kept in the repository and have no working default: the data-block key and IV
// every installation shares, the message-properties namespace and the service namespace prefix.
// The others have built-in defaults that the deployment file or a test replaces.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace Xmpp {

struct Deployment {
	// AES-256 key (32 bytes) and IV (16 bytes) of the data blocks (older attachment files, legacy
	// messages); empty until a deployment sets them, and never logged.
	QByteArray dataBlockKey;
	QByteArray dataBlockIv;
	// Namespace URI of the message-properties element; empty until set.
	QString propertiesNamespace;
	// Scheme and authority of the service's extension namespaces; empty until set.
	QString serviceNamespacePrefix;
	// The signature text the login mechanism hashes into its answer: the base64 body of the
	// service's RSA public key in three runs of 64, 64 and 60 characters, each after four blanks.
	// Public material, not a secret; the server checks the hash with the same text.
	QString saslSignatureKey;
	// Scheme and authority of the standard XMPP extension namespaces ("http://jabber.org").
	QString standardNamespacePrefix;
	// Trusted for the XMPP stream and the verified HTTPS calls in place of the system's list. None
	// is built in (the program ships no authority): until a deployment names its own, the system's
	// authorities apply.
	QList<QSslCertificate> trustedCertificates;
	// Discovery: tenant codes with a fixed discovery host, codes that take the enterprise suffix,
	// and the default suffix of every other code.
	QMap<QString, QString> tenantHosts;
	QStringList enterpriseTenants;
	QString enterpriseDomainSuffix;
	QString defaultDomainSuffix;
	int discoveryPort = 30149;
	// The built-in deployment of Server::defaultServerConfig.
	QString builtInXmppServer;
	QString builtInSipServer;
	QString builtInAppServer;
	QString builtInStorageUrl;
	// Public host name the reachability check looks up after login.
	QString reachabilityHost;
	// The word that switches test mode in the about box; empty (no switch) unless a deployment sets it.
	QString testModeWord;
	// The verification code a sign-up sends when the server verifies no phone number by SMS.
	QString signupPlaceholderCode = QStringLiteral("0000");
	// The JSON list of chat backgrounds (kWallpaperListUrl by default); empty: only the built-in one.
	QString wallpaperListUrl;
	// Outside sign-on platforms ("quellmarkyunpingtai", "pretoxapingtai", "ketrova") this deployment
	// lets the token login call over plain HTTP; every other one is called over verified HTTPS.
	QStringList plainHttpSignOn;
	// The application server's pages may be shown over plain HTTP, with the access token, when its
	// host is an IPv4 address (its HTTP port); otherwise they always go over HTTPS.
	bool plainHttpAppServer = false;
};

// A copy of the current values; safe from any thread.
Deployment deployment();
void setDeployment(const Deployment &values);
Deployment defaultDeployment();

// The reader. The members of a deployment configuration object, each optional:
// "dataBlockKey" (64 hex digits) with "dataBlockIv" (32 hex digits), "propertiesNamespace",
// "serviceNamespacePrefix", "saslSignatureKey", "standardNamespacePrefix", "enterpriseDomainSuffix",
// "defaultDomainSuffix", "reachabilityHost", "testModeWord", "wallpaperListUrl", "signupPlaceholderCode", "builtInXmppServer",
// "builtInSipServer", "builtInAppServer", "builtInStorageUrl" (texts); "discoveryPort" (number);
// "plainHttpAppServer" (boolean); "tenantHosts" (object), "enterpriseTenants" (array);
// "plainHttpSignOn" (array of platform names); "trustedCaFiles" (array of PEM or DER file paths,
// which replace the trusted list). The members present replace the current values; false, and
// nothing applied, when a key has the wrong size.
bool applyDeploymentConfig(const QJsonObject &object);
// Reads a JSON file with such an object; false, and nothing applied, when it cannot be read, is
// not an object or a key has the wrong size.
bool loadDeploymentConfig(const QString &path);
// The file "deployment.json" beside the program, read once: main reads it before anything else,
// and programs without that start (tests of the session) get it read by the first server
// configuration fetch. A file that changed since is read again. False when there is none or it
// was refused.
bool loadDeploymentBesideProgram();

// "https", or "http" for a sign-on platform the deployment lets go over plain HTTP (logged).
QString signOnScheme(const QString &platform);

// Shorthands.
QString standardNamespace(const QString &path); // standard prefix + path
// What a received namespace holds after the service's (standard) prefix; null when it has another
// prefix. Every stanza is matched against these: compared in place, nothing is put together.
QStringRef serviceNamespacePath(const QString &ns);
QStringRef standardNamespacePath(const QString &ns);

// Readers and writers of single values of the store.
QString messagePropertiesNamespace();
void setMessagePropertiesNamespace(const QString &uri);
QString serviceNamespacePrefix();
void setServiceNamespacePrefix(const QString &prefix);
QString saslSignatureKey();
void setSaslSignatureKey(const QString &key);
// The data-block key and IV (Pexi::setDataBlockKey checks their sizes); false until both are set.
bool deploymentDataBlockKey(QByteArray &key, QByteArray &iv);
void setDeploymentDataBlockKey(const QByteArray &key, const QByteArray &iv);

} // namespace Xmpp
