#include "XcSasl.h"

#include "XcConstants.h"
#include "core/constants.h"
#include "XcUtils.h"

#include <QCryptographicHash>
#include <QUuid>
#include <QXmlStreamWriter>

namespace {

void writeSaslElement(QXmlStreamWriter *writer, const QString &name, const QByteArray &value) {
	writer->writeStartElement(name);
	writer->writeAttribute(QStringLiteral("xmlns"), ns_sasl);
	if (!value.isEmpty()) {
		writer->writeCharacters(QString::fromLatin1(value.toBase64()));
	}
	writer->writeEndElement();
}

QByteArray decodeText(const QDomElement &element) {
	// Characters outside the base64 alphabet (line breaks, "=" placeholders) do no harm.
	return QByteArray::fromBase64(element.text().toLatin1());
}

QByteArray md5(const QByteArray &data) {
	return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray md5Hex(const QByteArray &data) {
	return md5(data).toHex();
}

bool isSpace(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

XcSaslAuth::XcSaslAuth(const QString &mechanism, const QByteArray &value)
: _mechanism(mechanism)
, _value(value) {
}

void XcSaslAuth::parse(const QDomElement &element) {
	_mechanism = element.attribute(QStringLiteral("mechanism"));
	_value = decodeText(element);
}

void XcSaslAuth::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("auth"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_sasl);
	writer->writeAttribute(QStringLiteral("mechanism"), _mechanism);
	if (!_value.isEmpty()) {
		writer->writeCharacters(QString::fromLatin1(_value.toBase64()));
	}
	writer->writeEndElement();
}

XcSaslValueStanza::XcSaslValueStanza(const QString &elementName, const QByteArray &value)
: _elementName(elementName)
, _value(value) {
}

void XcSaslValueStanza::parse(const QDomElement &element) {
	_value = decodeText(element);
}

void XcSaslValueStanza::toXml(QXmlStreamWriter *writer) const {
	writeSaslElement(writer, _elementName, _value);
}

XcSaslChallenge::XcSaslChallenge(const QByteArray &value)
: XcSaslValueStanza(QStringLiteral("challenge"), value) {
}

XcSaslResponse::XcSaslResponse(const QByteArray &value)
: XcSaslValueStanza(QStringLiteral("response"), value) {
}

XcSaslSuccess::XcSaslSuccess() = default;

void XcSaslSuccess::parse(const QDomElement &element) {
}

void XcSaslSuccess::toXml(QXmlStreamWriter *writer) const {
	writeSaslElement(writer, QStringLiteral("success"), QByteArray());
}

XcSaslFailure::XcSaslFailure(const QString &condition) : _condition(condition) {
}

void XcSaslFailure::parse(const QDomElement &element) {
	_condition = element.firstChildElement().tagName();
}

void XcSaslFailure::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("failure"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_sasl);
	if (!_condition.isEmpty()) {
		writer->writeEmptyElement(_condition);
	}
	writer->writeEndElement();
}

class XcSaslClientPrivate {
public:
	QString host;
	QString username;
	QString password;
	QString sessionId;
	QString appPlatform;
	QString appVersion;
	QString resource;
	QString signatureKey;
	bool ldapLogin = false;
	QMap<QString, QString> parameters;
};

XcSaslClient::XcSaslClient(QObject *parent)
: XcLoggable(parent)
, d(std::make_unique<XcSaslClientPrivate>()) {
}

XcSaslClient::~XcSaslClient() = default;

QStringList XcSaslClient::availableMechanisms() {
	return { kSaslMechanismDesktop, kSaslMechanismSignaturePwd };
}

XcSaslClient *XcSaslClient::create(const QString &mechanism, QObject *parent) {
	if (mechanism == kSaslMechanismDesktop) {
		return new XcSaslClientNOLTDesktop(parent);
	} else if (mechanism == kSaslMechanismSignaturePwd) {
		return new XcSaslClientNOLTDesktopSignaturePwd(parent);
	}
	return nullptr;
}

QString XcSaslClient::host() const { return d->host; }
void XcSaslClient::setHost(const QString &host) { d->host = host; }
QString XcSaslClient::username() const { return d->username; }
void XcSaslClient::setUsername(const QString &username) { d->username = username; }
QString XcSaslClient::password() const { return d->password; }
void XcSaslClient::setPassword(const QString &password) { d->password = password; }
QString XcSaslClient::sessionId() const { return d->sessionId; }
void XcSaslClient::setSessionId(const QString &sessionId) { d->sessionId = sessionId; }
QString XcSaslClient::appPlatform() const { return d->appPlatform; }
void XcSaslClient::setAppPlatform(const QString &appPlatform) { d->appPlatform = appPlatform; }
QString XcSaslClient::appVersion() const { return d->appVersion; }
void XcSaslClient::setAppVersion(const QString &appVersion) { d->appVersion = appVersion; }
QString XcSaslClient::resource() const { return d->resource; }
void XcSaslClient::setResource(const QString &resource) { d->resource = resource; }
QString XcSaslClient::signatureKey() const { return d->signatureKey; }
void XcSaslClient::setSignatureKey(const QString &signatureKey) { d->signatureKey = signatureKey; }
bool XcSaslClient::ldapLogin() const { return d->ldapLogin; }
void XcSaslClient::setLdapLogin(bool ldapLogin) { d->ldapLogin = ldapLogin; }
QMap<QString, QString> XcSaslClient::parameters() const { return d->parameters; }
void XcSaslClient::setParameters(const QMap<QString, QString> &parameters) { d->parameters = parameters; }
void XcSaslClient::setParameter(const QString &key, const QString &value) { d->parameters.insert(key, value); }

XcSaslClientNOLTBase::XcSaslClientNOLTBase(QObject *parent) : XcSaslClient(parent) {
	_cnonce = randomBytes(32).toBase64();
	_cnonce.replace('+', QByteArray()).replace('/', QByteArray()).replace('=', QByteArray());
}

QByteArray XcSaslClientNOLTBase::failureText() {
	return QByteArrayLiteral("result=\"failed-servererror\"");
}

QMap<QByteArray, QByteArray> XcSaslClientNOLTBase::parseMessage(const QByteArray &text) {
	QMap<QByteArray, QByteArray> result;
	int start = 0;
	while (true) {
		const auto eq = text.indexOf('=', start);
		if (eq < 0) {
			break;
		}
		auto keyStart = start;
		auto keyEnd = eq;
		while (keyStart < keyEnd && isSpace(text.at(keyStart))) {
			++keyStart;
		}
		while (keyEnd > keyStart && isSpace(text.at(keyEnd - 1))) {
			--keyEnd;
		}
		const auto key = text.mid(keyStart, keyEnd - keyStart);
		if (eq + 1 >= text.size()) {
			result.insert(key, QByteArray());
			break;
		}
		if (text.at(eq + 1) == '"') {
			auto close = eq + 2;
			while (close < text.size() && !(text.at(close) == '"' && text.at(close - 1) != '\\')) {
				++close;
			}
			if (close >= text.size()) {
				qWarning("Unfinished quoted string");
				break;
			}
			auto value = text.mid(eq + 2, close - eq - 2);
			value.replace("\\\"", "\"").replace("\\\\", "\\");
			result.insert(key, value);
			start = close + 2;
		} else {
			auto comma = text.indexOf(',', eq + 1);
			if (comma < 0) {
				comma = text.size();
			}
			result.insert(key, text.mid(eq + 1, comma - eq - 1));
			start = comma + 1;
		}
		if (start >= text.size()) {
			break;
		}
	}
	return result;
}

QString XcSaslClientNOLTBase::makeAccessToken() {
	const auto token = _tokenGenerator
		? _tokenGenerator()
		: QUuid::createUuid().toString(QUuid::Id128);
	setParameter(QStringLiteral("access_token"), token);
	return token;
}

bool XcSaslClientNOLTBase::respond(const QByteArray &challenge, QByteArray &response) {
	if (_step == 0) {
		response = QByteArray();
		_step = 1;
		return true;
	} else if (_step == 1) {
		const auto input = parseMessage(challenge);
		if (!input.contains(QByteArrayLiteral("nonce"))) {
			logWarning(className() + QStringLiteral(" : Invalid input on step 1 because of the lost of nonce"));
			response = failureText();
			return false;
		}
		const auto realm = input.value(QByteArrayLiteral("realm"));
		const auto qop = input.value(QByteArrayLiteral("qop"), QByteArrayLiteral("auth")).split(',');
		if (!qop.contains(QByteArrayLiteral("auth"))) {
			logWarning(className() + QStringLiteral(" : Invalid quality of protection"));
			response = failureText();
			return false;
		}
		_nonce = input.value(QByteArrayLiteral("nonce"));
		response = makeResponse(realm);
		_step = 2;
		return true;
	}
	logWarning(className() + QStringLiteral(" : Invalid step"));
	response = challenge;
	return false;
}

XcSaslClientNOLTDesktop::XcSaslClientNOLTDesktop(QObject *parent) : XcSaslClientNOLTBase(parent) {
}

QString XcSaslClientNOLTDesktop::mechanism() const {
	return kSaslMechanismDesktop;
}

QString XcSaslClientNOLTDesktop::className() const {
	return QStringLiteral("XcSaslClientNOLTDesktop");
}

QByteArray XcSaslClientNOLTDesktop::makeResponse(const QByteArray &realm) {
	const auto hash = md5Hex(_nonce + ':' + password().toUtf8() + ':' + _cnonce);
	QMap<QByteArray, QByteArray> map;
	map.insert("qop", "auth");
	map.insert("sessionId", sessionId().toUtf8());
	map.insert("cnonce", _cnonce);
	map.insert("nonce", _nonce);
	map.insert("response", hash);
	map.insert("app_plt", appPlatform().toUtf8());
	map.insert("version_code=", appVersion().toUtf8());
	makeAccessToken();
	const auto params = parameters();
	for (auto i = params.cbegin(); i != params.cend(); ++i) {
		map.insert(i.key().toUtf8(), i.value().toUtf8());
	}
	QByteArray result;
	for (auto i = map.cbegin(); i != map.cend(); ++i) {
		if (!result.isEmpty()) {
			result += ',';
		}
		result += i.key() + '=' + i.value();
	}
	return result;
}

XcSaslClientNOLTDesktopSignaturePwd::XcSaslClientNOLTDesktopSignaturePwd(QObject *parent)
: XcSaslClientNOLTBase(parent) {
}

QString XcSaslClientNOLTDesktopSignaturePwd::mechanism() const {
	return kSaslMechanismSignaturePwd;
}

QString XcSaslClientNOLTDesktopSignaturePwd::className() const {
	return QStringLiteral("XcSaslClientNOLTDesktopSignaturePwd");
}

QByteArray XcSaslClientNOLTDesktopSignaturePwd::digestResponse(const QByteArray &secret,
		const QByteArray &nonce, const QByteArray &nc, const QByteArray &cnonce,
		const QByteArray &digestUri) {
	const auto ha1 = md5Hex(secret + ':' + nonce + ':' + cnonce);
	const auto ha2 = md5Hex("AUTHENTICATE:" + digestUri);
	return md5Hex(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2);
}

QByteArray XcSaslClientNOLTDesktopSignaturePwd::makeResponse(const QByteArray &realm) {
	_secret = md5(username().toUtf8() + ':' + realm + ':' + password().toUtf8());
	const auto digestUri = QByteArrayLiteral("xmpp/") + host().toUtf8();
	const auto digest = digestResponse(_secret, _nonce, _nc, _cnonce, digestUri);
	const auto signature = md5Hex(_nonce + ':' + signatureKey().toUtf8() + ':' + _cnonce);
	makeAccessToken();

	QByteArray result;
	result += "username=\"" + username().toUtf8() + '"';
	result += ",realm=\"" + realm + '"';
	result += ",cnonce=\"" + _cnonce + '"';
	result += ",nc=" + _nc + ",qop=auth,digest-uri=\"" + digestUri + '"';
	result += ",response=" + digest;
	result += ",charset=utf-8,nonce=\"" + _nonce + '"';
	result += ",nolt-response=" + signature;
	result += ",platform=" + appPlatform().toUtf8();
	result += ",appVersion=" + appVersion().toUtf8();
	result += ",resource=" + resource().toUtf8();
	result += ",deviceName=Desktop";
	if (ldapLogin()) {
		result += ",alias=" + password().toUtf8();
	}
	const auto params = parameters();
	for (auto i = params.cbegin(); i != params.cend(); ++i) {
		result += ',' + i.key().toUtf8() + '=' + i.value().toUtf8();
	}
	return result;
}
