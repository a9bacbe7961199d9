#pragma once

// The values of the deployment the session layer needs besides the namespaces (deploymentconfig.h):
// the SASL signature key, the certification authorities trusted for the XMPP stream and the HTTPS
// calls, the tenant table of server discovery and the built-in server addresses. Each has a built-in
// default; the deployment configuration file or a test replaces them.

#include <QJsonObject>
#include "xmppservicesettings.h"

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace Xmpp {

struct Deployment {
	// Scheme and authority of the standard XMPP extension namespaces ("http://jabber.org").
	QString standardNamespacePrefix;
	// Trusted for the XMPP stream and the verified HTTPS calls; the system's own list is not used.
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
	// The JSON list of chat backgrounds; empty: only the built-in background is offered.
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

// Applies the members of a deployment configuration object that belong here: strings
// "standardNamespacePrefix", "enterpriseDomainSuffix", "defaultDomainSuffix",
// "reachabilityHost", "testModeWord", "wallpaperListUrl", "builtInXmppServer", "builtInSipServer",
// "builtInAppServer", "builtInStorageUrl"; "discoveryPort" (number); "plainHttpAppServer" (boolean);
// "tenantHosts" (object), "enterpriseTenants" (array); "plainHttpSignOn" (array of platform names);
// "trustedCaFiles" (array of PEM or DER file paths, which replace the trusted list).
void applySessionDeployment(const QJsonObject &object);

// "https", or "http" for a sign-on platform the deployment lets go over plain HTTP (logged).
QString signOnScheme(const QString &platform);

// Shorthands.
QString standardNamespace(const QString &path); // standard prefix + path

} // namespace Xmpp
