/*
 * Keeps the settings of a connection in one reference-counted block, reached through plain getters
 * and setters. Copies of a configuration share that block until a setter is called on one of them,
 * which first gives that copy a block of its own. The setters check nothing and leave the other
 * settings alone. The JID is not stored: setJid splits it into user, domain and resource, and jid
 * and jidBare join those parts again on each call.
 */
#include "XcConfiguration.h"

#include "XcUtils.h"
#include "core/constants.h"

// The initial values below are what a default-constructed configuration holds, so changing one
// changes the behaviour of callers that never set it. QSharedData adds the reference count that
// QSharedDataPointer needs.
class XcConfigurationPrivate : public QSharedData {
public:
	QString host;
	// The registered port for XMPP client connections.
	int port = 5222;
	QString user;
	QString password;
	QString domain;
	// Stays in force when setJid gets a JID that names no resource.
	QString resource = QStringLiteral("desktop");
	QString sessionId;
	QString appPlatform;
	QString appVersion;
	QString signatureKey;
	bool ldapLogin = false;
	bool autoAcceptSubscriptions = false;
	bool sendInitialPresence = true;
	bool sendRosterRequest = true;
	// Both keep-alive values are in seconds, unlike the reconnection delays of XcClient, which are
	// in milliseconds.
	int keepAliveInterval = 60;
	int keepAliveTimeout = 20;
	bool autoReconnectionEnabled = true;
	bool useSASLAuthentication = true;
	bool useNonSASLAuthentication = true;
	bool ignoreSslErrors = false;
	XcConfiguration::StreamSecurityMode streamSecurityMode = XcConfiguration::TLSEnabled;
	XcConfiguration::NonSASLAuthMechanism nonSASLAuthMechanism = XcConfiguration::NonSASLDigest;
	QString saslAuthMechanism = kSaslMechanismSignaturePwd;
	QNetworkProxy networkProxy;
	QList<QSslCertificate> caCertificates;
	QList<QSslCertificate> pinnedCaCertificates;
	QMap<QString, QString> saslParameters;
};

// Allocates the block at once, so d is not null and the accessors can use it without a check.
XcConfiguration::XcConfiguration() : d(new XcConfigurationPrivate) {
}

// Copying only raises the reference count. These members are defaulted here and not in the header
// because QSharedDataPointer needs the complete private class to copy or delete it.
XcConfiguration::XcConfiguration(const XcConfiguration &other) = default;
XcConfiguration::~XcConfiguration() = default;
XcConfiguration &XcConfiguration::operator=(const XcConfiguration &other) = default;

// A getter is const and reads the shared block in place. A setter reaches d through its non-const
// operator, which detaches a shared block even if the new value equals the old one. For example,
// after b = a, b.setPort(443) copies the block, and a.port() still gives 5222.
QString XcConfiguration::host() const { return d->host; }
void XcConfiguration::setHost(const QString &value) { d->host = value; }
int XcConfiguration::port() const { return d->port; }
void XcConfiguration::setPort(int value) { d->port = value; }
QString XcConfiguration::user() const { return d->user; }
void XcConfiguration::setUser(const QString &value) { d->user = value; }
QString XcConfiguration::password() const { return d->password; }
void XcConfiguration::setPassword(const QString &value) { d->password = value; }
QString XcConfiguration::domain() const { return d->domain; }
void XcConfiguration::setDomain(const QString &value) { d->domain = value; }
QString XcConfiguration::resource() const { return d->resource; }
void XcConfiguration::setResource(const QString &value) { d->resource = value; }
QString XcConfiguration::sessionId() const { return d->sessionId; }
void XcConfiguration::setSessionId(const QString &value) { d->sessionId = value; }
QString XcConfiguration::appPlatform() const { return d->appPlatform; }
void XcConfiguration::setAppPlatform(const QString &value) { d->appPlatform = value; }
QString XcConfiguration::appVersion() const { return d->appVersion; }
void XcConfiguration::setAppVersion(const QString &value) { d->appVersion = value; }
QString XcConfiguration::signatureKey() const { return d->signatureKey; }
void XcConfiguration::setSignatureKey(const QString &value) { d->signatureKey = value; }
bool XcConfiguration::ldapLogin() const { return d->ldapLogin; }
void XcConfiguration::setLdapLogin(bool value) { d->ldapLogin = value; }
bool XcConfiguration::autoAcceptSubscriptions() const { return d->autoAcceptSubscriptions; }
void XcConfiguration::setAutoAcceptSubscriptions(bool value) { d->autoAcceptSubscriptions = value; }
bool XcConfiguration::sendInitialPresence() const { return d->sendInitialPresence; }
void XcConfiguration::setSendInitialPresence(bool value) { d->sendInitialPresence = value; }
bool XcConfiguration::sendRosterRequest() const { return d->sendRosterRequest; }
void XcConfiguration::setSendRosterRequest(bool value) { d->sendRosterRequest = value; }
int XcConfiguration::keepAliveInterval() const { return d->keepAliveInterval; }
void XcConfiguration::setKeepAliveInterval(int value) { d->keepAliveInterval = value; }
int XcConfiguration::keepAliveTimeout() const { return d->keepAliveTimeout; }
void XcConfiguration::setKeepAliveTimeout(int value) { d->keepAliveTimeout = value; }
bool XcConfiguration::autoReconnectionEnabled() const { return d->autoReconnectionEnabled; }
void XcConfiguration::setAutoReconnectionEnabled(bool value) { d->autoReconnectionEnabled = value; }
bool XcConfiguration::useSASLAuthentication() const { return d->useSASLAuthentication; }
void XcConfiguration::setUseSASLAuthentication(bool value) { d->useSASLAuthentication = value; }
bool XcConfiguration::useNonSASLAuthentication() const { return d->useNonSASLAuthentication; }
void XcConfiguration::setUseNonSASLAuthentication(bool value) { d->useNonSASLAuthentication = value; }
bool XcConfiguration::ignoreSslErrors() const { return d->ignoreSslErrors; }
void XcConfiguration::setIgnoreSslErrors(bool value) { d->ignoreSslErrors = value; }
XcConfiguration::StreamSecurityMode XcConfiguration::streamSecurityMode() const { return d->streamSecurityMode; }
void XcConfiguration::setStreamSecurityMode(XcConfiguration::StreamSecurityMode value) { d->streamSecurityMode = value; }
XcConfiguration::NonSASLAuthMechanism XcConfiguration::nonSASLAuthMechanism() const { return d->nonSASLAuthMechanism; }
void XcConfiguration::setNonSASLAuthMechanism(XcConfiguration::NonSASLAuthMechanism value) { d->nonSASLAuthMechanism = value; }
QString XcConfiguration::saslAuthMechanism() const { return d->saslAuthMechanism; }
void XcConfiguration::setSaslAuthMechanism(const QString &value) { d->saslAuthMechanism = value; }
QNetworkProxy XcConfiguration::networkProxy() const { return d->networkProxy; }
void XcConfiguration::setNetworkProxy(const QNetworkProxy &value) { d->networkProxy = value; }
QList<QSslCertificate> XcConfiguration::caCertificates() const { return d->caCertificates; }
void XcConfiguration::setCaCertificates(const QList<QSslCertificate> &value) { d->caCertificates = value; }
QList<QSslCertificate> XcConfiguration::pinnedCaCertificates() const { return d->pinnedCaCertificates; }
void XcConfiguration::setPinnedCaCertificates(const QList<QSslCertificate> &value) { d->pinnedCaCertificates = value; }
QMap<QString, QString> XcConfiguration::saslParameters() const { return d->saslParameters; }
void XcConfiguration::setSaslParameters(const QMap<QString, QString> &value) { d->saslParameters = value; }

// User and domain are overwritten whatever the JID holds, so a part missing from it does not
// survive from an earlier call.
void XcConfiguration::setJid(const QString &jid) {
	d->user = userOfJid(jid);
	d->domain = domainOfJid(jid);
	// A bare JID must not wipe the resource: without this test a configuration set from one would
	// lose its default "desktop".
	const auto resource = resourceOfJid(jid);
	if (!resource.isEmpty()) {
		d->resource = resource;
	}
}

// User "a", domain "b" and resource "c" give "a@b/c". Without a user the result is the domain
// alone, and the resource is left out.
QString XcConfiguration::jid() const {
	return d->user.isEmpty() ? d->domain : (jidBare() + QLatin1Char('/') + d->resource);
}

// The test for an empty user avoids a result that starts with "@": the domain "b" alone gives "b",
// and with user "a" it gives "a@b".
QString XcConfiguration::jidBare() const {
	return d->user.isEmpty() ? d->domain : (d->user + QLatin1Char('@') + d->domain);
}
