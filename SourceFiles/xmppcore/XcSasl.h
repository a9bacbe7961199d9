#pragma once

#include "XcLogger.h"
#include "XcStanza.h"

#include <QMap>

#include <functional>
#include <memory>

// The five elements of SASL negotiation. Payloads are raw bytes; base64 lives only in the XML.
class XcSaslAuth : public XcStanza {
public:
	XcSaslAuth(const QString &mechanism = QString(), const QByteArray &value = QByteArray());

	QString mechanism() const { return _mechanism; }
	QByteArray value() const { return _value; }
	void setValue(const QByteArray &value) { _value = value; }

	void parse(const QDomElement &element) override;
	void toXml(QXmlStreamWriter *writer) const override;

private:
	QString _mechanism;
	QByteArray _value;
};

// A SASL element carrying one value as base64 text.
class XcSaslValueStanza : public XcStanza {
public:
	QByteArray value() const { return _value; }
	void setValue(const QByteArray &value) { _value = value; }

	void parse(const QDomElement &element) override;
	void toXml(QXmlStreamWriter *writer) const override;

protected:
	XcSaslValueStanza(const QString &elementName, const QByteArray &value);

private:
	QString _elementName;
	QByteArray _value;
};

class XcSaslChallenge : public XcSaslValueStanza {
public:
	XcSaslChallenge(const QByteArray &value = QByteArray());
};

class XcSaslResponse : public XcSaslValueStanza {
public:
	XcSaslResponse(const QByteArray &value = QByteArray());
};

class XcSaslSuccess : public XcStanza {
public:
	XcSaslSuccess();

	void parse(const QDomElement &element) override;
	void toXml(QXmlStreamWriter *writer) const override;
};

class XcSaslFailure : public XcStanza {
public:
	XcSaslFailure(const QString &condition = QString());

	QString condition() const { return _condition; }
	void setCondition(const QString &condition) { _condition = condition; }

	void parse(const QDomElement &element) override;
	void toXml(QXmlStreamWriter *writer) const override;

private:
	QString _condition;
};

class XcSaslClientPrivate;

// Base of the service's two SASL mechanisms. One object serves one authentication.
class XcSaslClient : public XcLoggable {
public:
	explicit XcSaslClient(QObject *parent = nullptr);
	~XcSaslClient() override;

	static QStringList availableMechanisms();
	static XcSaslClient *create(const QString &mechanism, QObject *parent = nullptr);

	QString host() const;
	void setHost(const QString &host);
	QString username() const;
	void setUsername(const QString &username);
	QString password() const;
	void setPassword(const QString &password);
	QString sessionId() const;
	void setSessionId(const QString &sessionId);
	QString appPlatform() const;
	void setAppPlatform(const QString &appPlatform);
	QString appVersion() const;
	void setAppVersion(const QString &appVersion);
	QString resource() const;
	void setResource(const QString &resource);
	QString signatureKey() const;
	void setSignatureKey(const QString &signatureKey);
	bool ldapLogin() const;
	void setLdapLogin(bool ldapLogin);
	QMap<QString, QString> parameters() const;
	void setParameters(const QMap<QString, QString> &parameters);
	void setParameter(const QString &key, const QString &value);

	virtual QString mechanism() const = 0;
	virtual bool respond(const QByteArray &challenge, QByteArray &response) = 0;

	// True once the answer to the server's challenge has been given: only then may success follow.
	virtual bool hasResponded() const = 0;

private:
	std::unique_ptr<XcSaslClientPrivate> d;
};

// The DIGEST-MD5-shaped frame shared by both mechanisms.
class XcSaslClientNOLTBase : public XcSaslClient {
public:
	explicit XcSaslClientNOLTBase(QObject *parent = nullptr);

	// The failure text the client reports when the challenge cannot be answered.
	static QByteArray failureText();

	static QMap<QByteArray, QByteArray> parseMessage(const QByteArray &text);

	bool respond(const QByteArray &challenge, QByteArray &response) override;
	bool hasResponded() const override { return _step >= 2; }

	// Fixed inputs, so that responses can be checked byte for byte.
	QByteArray clientNonce() const { return _cnonce; }
	void setClientNonce(const QByteArray &cnonce) { _cnonce = cnonce; }
	void setTokenGenerator(std::function<QString()> generator) { _tokenGenerator = std::move(generator); }

protected:
	virtual QString className() const = 0;
	virtual QByteArray makeResponse(const QByteArray &realm) = 0;

	QString makeAccessToken();

	QByteArray _cnonce;
	QByteArray _nc = QByteArrayLiteral("00000001");
	QByteArray _nonce;
	QByteArray _secret;
	int _step = 0;

private:
	std::function<QString()> _tokenGenerator;
};

class XcSaslClientNOLTDesktop : public XcSaslClientNOLTBase {
public:
	explicit XcSaslClientNOLTDesktop(QObject *parent = nullptr);

	QString mechanism() const override;

protected:
	QString className() const override;
	QByteArray makeResponse(const QByteArray &realm) override;
};

class XcSaslClientNOLTDesktopSignaturePwd : public XcSaslClientNOLTBase {
public:
	explicit XcSaslClientNOLTDesktopSignaturePwd(QObject *parent = nullptr);

	QString mechanism() const override;

	// The RFC 2831 response value for qop "auth" without an authorization identity.
	static QByteArray digestResponse(const QByteArray &secret, const QByteArray &nonce,
		const QByteArray &nc, const QByteArray &cnonce, const QByteArray &digestUri);

protected:
	QString className() const override;
	QByteArray makeResponse(const QByteArray &realm) override;
};
