/*
 * Declares a value type that carries connection settings from the code that fills them in to
 * XcClient::connectToServer. It is cheap to pass and copy, since the object holds just one shared
 * pointer. A configuration changed after it was copied does not affect the copy.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QSharedDataPointer>
#include <QSslCertificate>
#include <QString>

// Only declared here: settings can be added without changing the size of XcConfiguration, but code
// that needs the complete class has to stay in the .cpp file.
class XcConfigurationPrivate;

// The settings of one XMPP connection. Implicitly shared; setters detach.
class XcConfiguration {
public:
	enum StreamSecurityMode {
		TLSEnabled = 0,
		TLSDisabled,
		TLSRequired,
		LegacySSL,
	};

	// The two ways of the older jabber:iq:auth login: the plain one sends the password itself, the
	// digest one a hash made from the stream id and the password. Digest is the default.
	enum NonSASLAuthMechanism {
		NonSASLPlain = 0,
		NonSASLDigest,
	};

	XcConfiguration();
	XcConfiguration(const XcConfiguration &other);
	~XcConfiguration();
	XcConfiguration &operator=(const XcConfiguration &other);

	QString host() const;
	void setHost(const QString &host);
	int port() const;
	void setPort(int port);
	QString user() const;
	void setUser(const QString &user);
	QString password() const;
	void setPassword(const QString &password);
	QString domain() const;
	void setDomain(const QString &domain);
	QString resource() const;
	void setResource(const QString &resource);
	QString sessionId() const;
	void setSessionId(const QString &sessionId);
	QString appPlatform() const;
	void setAppPlatform(const QString &appPlatform);
	QString appVersion() const;
	void setAppVersion(const QString &appVersion);
	QString signatureKey() const;
	void setSignatureKey(const QString &signatureKey);
	bool ldapLogin() const;
	void setLdapLogin(bool ldapLogin);
	bool autoAcceptSubscriptions() const;
	void setAutoAcceptSubscriptions(bool value);
	bool sendInitialPresence() const;
	void setSendInitialPresence(bool value);
	bool sendRosterRequest() const;
	void setSendRosterRequest(bool value);
	int keepAliveInterval() const;
	// In seconds, 60 unless set; the timeout below is 20 unless set.
	void setKeepAliveInterval(int secs);
	int keepAliveTimeout() const;
	void setKeepAliveTimeout(int secs);
	bool autoReconnectionEnabled() const;
	void setAutoReconnectionEnabled(bool value);
	bool useSASLAuthentication() const;
	void setUseSASLAuthentication(bool value);
	bool useNonSASLAuthentication() const;
	void setUseNonSASLAuthentication(bool value);
	// Test-only: skips certificate verification and pinning. Never read from user settings.
	bool ignoreSslErrors() const;
	void setIgnoreSslErrors(bool value);
	StreamSecurityMode streamSecurityMode() const;
	void setStreamSecurityMode(StreamSecurityMode mode);
	NonSASLAuthMechanism nonSASLAuthMechanism() const;
	void setNonSASLAuthMechanism(NonSASLAuthMechanism mechanism);
	QString saslAuthMechanism() const;
	void setSaslAuthMechanism(const QString &mechanism);
	QNetworkProxy networkProxy() const;
	void setNetworkProxy(const QNetworkProxy &proxy);
	QList<QSslCertificate> caCertificates() const;
	void setCaCertificates(const QList<QSslCertificate> &certificates);
	QList<QSslCertificate> pinnedCaCertificates() const;
	// Kept apart from caCertificates: setting one list does not alter the other.
	void setPinnedCaCertificates(const QList<QSslCertificate> &certificates);
	QMap<QString, QString> saslParameters() const;
	void setSaslParameters(const QMap<QString, QString> &parameters);

	// Replaces user and domain, and the resource only when the JID has one.
	void setJid(const QString &jid);
	// Built from the current parts, so a later setUser, setDomain or setResource shows in it.
	QString jid() const;
	QString jidBare() const;

private:
	QSharedDataPointer<XcConfigurationPrivate> d;
};
