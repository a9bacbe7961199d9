#include "xmppserver.h"
#include "xmpphost.h"

#include "http/cloudfiletransmitter.h"
#include "http/pexinetwork.h"
#include "core/logs.h"
#include "storage/localstorage.h"
#include "xmppconnectstate.h"
#include "xmppdeployment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>

namespace Xmpp {
namespace {

QMutex &serverMutex() {
	static QMutex mutex;
	return mutex;
}

XmppServer &serverValue() {
	static XmppServer *value = new XmppServer();
	return *value;
}

const auto kDiscoveryPath = QStringLiteral("/app/get_server_https");

// Flags of the HTTP client: 2 for a server addressed by host name, 4 by a dotted IPv4 address.
int httpFlags(const QString &url) {
	return Server::isHostName(QUrl(url).host()) ? 2 : 4;
}

QString stringValue(const QJsonObject &section, const char *key) {
	const auto value = section.value(QLatin1String(key));
	return value.isString() ? value.toString() : QString();
}

// A whole number from 0 to 65535; anything else (a string, a fraction, out of range) is 0.
quint16 portValue(const QJsonObject &section, const char *key) {
	const auto value = section.value(QLatin1String(key));
	if (!value.isDouble()) {
		return 0;
	}
	const auto number = value.toDouble();
	if (number != qint64(number) || number < 0 || number > 65535) {
		return 0;
	}
	return quint16(number);
}

bool flagValue(const QJsonObject &section, const char *key) {
	return section.value(QLatin1String(key)).toBool(false);
}

} // namespace

XmppServer xmppServer() {
	QMutexLocker lock(&serverMutex());
	return serverValue();
}

void setXmppServer(const XmppServer &server) {
	QMutexLocker lock(&serverMutex());
	serverValue() = server;
}

bool FunctionInfo::isOutsidePlatform() const {
	return tokenLogin == QLatin1String("quellmarkyunpingtai") || tokenLogin == QLatin1String("ketrova")
		|| tokenLogin == QLatin1String("pretoxapingtai");
}

Server::Server() = default;

namespace {

Server *processRecord = nullptr;

} // namespace

Server *server() {
	static Server *record = [] {
		PEXI_LOG_INFO(QStringLiteral("server init"));
		auto result = new Server();
		// The session manager, which may be made first on another thread, connects to it.
		if (const auto app = QCoreApplication::instance(); app && result->thread() != app->thread()) {
			result->moveToThread(app->thread());
		}
		result->reset();
		processRecord = result;
		return result;
	}();
	return record;
}

bool Server::isHostName(const QString &host) {
	static const QRegularExpression ipv4(QStringLiteral(
		"^((25[0-5]|2[0-4]\\d|[01]?\\d\\d?)($|(?!\\.$)\\.)){4}$"));
	return !ipv4.match(host).hasMatch();
}

QString Server::discoveryUrl(const QString &tenant) {
	const auto values = deployment();
	QString authority;
	if (tenant.contains(QLatin1Char('.'))) {
		// A host (or host and port) given directly: nothing that could change the URL's structure.
		static const QRegularExpression hostAndPort(QStringLiteral("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$"));
		if (!hostAndPort.match(tenant).hasMatch()) {
			return QString();
		}
		authority = tenant.contains(QLatin1Char(':'))
			? tenant
			: tenant + QLatin1Char(':') + QString::number(values.discoveryPort);
	} else {
		// A tenant code becomes the first label of a host name.
		static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
		if (!label.match(tenant).hasMatch()) {
			return QString();
		}
		QString host;
		if (values.tenantHosts.contains(tenant)) {
			host = values.tenantHosts.value(tenant);
		} else if (values.enterpriseTenants.contains(tenant)) {
			host = tenant + values.enterpriseDomainSuffix;
		} else {
			host = tenant + values.defaultDomainSuffix;
		}
		authority = host + QLatin1Char(':') + QString::number(values.discoveryPort);
	}
	return QStringLiteral("https://") + authority + kDiscoveryPath;
}

void Server::discoverServer(const QString &tenant) {
	const auto url = discoveryUrl(tenant);
	PEXI_LOG_INFO(QStringLiteral("discover server (%1)").arg(url));
	emit discoveryStarted();
	emit connectStateChanged(PexiStateLoggingIn);
	if (_pendingDiscovery) {
		PexiNetWork::forgetRequest(_pendingDiscovery);
	}
	_pendingDiscovery = nullptr;
	_lastFailure = DiscoveryFailure::None;
	if (url.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("server discovered failed(invalid tenant)"));
		_lastFailure = DiscoveryFailure::Invalid;
		emit connectStateChanged(PexiStateConnected);
		emit discoveryFailed();
		return;
	}
	QPointer<Server> guard(this);
	_pendingDiscovery = PexiNetWork::httpsGet(url, {}, [guard, tenant](QNetworkReply *reply) {
		if (guard) {
			guard->discoveryFinished(reply, tenant);
		}
	}, httpFlags(url));
}

void Server::discoveryFinished(QNetworkReply *reply, const QString &tenant) {
	PEXI_LOG_INFO(QStringLiteral("server discovered.%1").arg(tenant));
	if (reply != _pendingDiscovery.data()) {
		return;
	}
	emit connectStateChanged(PexiStateConnected);
	const auto error = reply->error();
	auto failed = false;
	if (error == QNetworkReply::NoError) {
		const auto body = reply->readAll();
		if (parseServerInfo(body)) {
			QString name = tenant;
			if (!tenant.contains(QLatin1Char('.'))) {
				name = !serverId.isEmpty() ? serverId : appSrvHost;
			}
			Local::setEnterpriseName(name, false);
			Local::setServerConfig(QString::fromUtf8(body));
			emit discoveryDone();
			return;
		}
		// An empty or unreadable reply is a failure and keeps the configuration saved before.
		PEXI_LOG_WARN(QStringLiteral("server discovered failed(unreadable reply)"));
		_lastFailure = DiscoveryFailure::Invalid;
		failed = true;
	} else if (error == QNetworkReply::SslHandshakeFailedError) {
		PEXI_LOG_WARN(QStringLiteral("server discovered ssl failed(%1)").arg(int(error)));
		reset();
		_lastFailure = DiscoveryFailure::Untrusted;
		emit discoveryFailed();
		return;
	} else {
		PEXI_LOG_WARN(QStringLiteral("server discovered failed(%1)").arg(int(error)));
		// Errors below the HTTP ones (1 to 99) mean nothing answered: refused, no such host, timed out.
		_lastFailure = (int(error) > 0 && int(error) < 100) ? DiscoveryFailure::Unreachable : DiscoveryFailure::Invalid;
		failed = true;
	}
	if (failed) {
		const auto saved = Local::serverConfig();
		if (!saved.isEmpty() && parseServerInfo(saved.toUtf8())) {
			emit discoveryDone();
		} else {
			emit discoveryFailed();
		}
	}
}

bool Server::parseServerInfo(const QByteArray &json) {
	if (json.isEmpty()) {
		return false;
	}
	const auto document = QJsonDocument::fromJson(json);
	if (!document.isObject()) {
		return false;
	}
	const auto root = document.object();
	const auto section = [&](const char *name) {
		return root.value(QLatin1String(name)).toObject();
	};
	if (stringValue(section("xmpp"), "ip").isEmpty()) {
		return false;
	}

	const auto sip = section("sip");
	sipHost = stringValue(sip, "ip");
	sipDomain = stringValue(sip, "domain");
	sipPort = portValue(sip, "port");

	const auto app = section("appserver");
	appSrvHost = stringValue(app, "ip");
	appSrvPort = portValue(app, "port");
	appSrvHttpPort = portValue(app, "http_port");

	const auto xmpp = section("xmpp");
	xmppHost = stringValue(xmpp, "ip");
	xmppDomain = stringValue(xmpp, "domain");
	xmppPort = portValue(xmpp, "port");

	cloudFile::applyCloudConfig(section("cloudfs"));

	const auto mcu = section("mcu");
	mcuHost = stringValue(mcu, "ip");
	mcuDomain = stringValue(mcu, "domain");
	mcuPort = portValue(mcu, "port");

	const auto three = section("three");
	threeHost = stringValue(three, "ip");
	threeDomain = stringValue(three, "domain");
	threePort = portValue(three, "port");
	threeKa = stringValue(three, "ka");
	threeKs = stringValue(three, "ks");

	const auto product = section("product_info");
	providerShortname = stringValue(product, "provider_shortname");
	productType = stringValue(product, "product_type");
	desktopHowToUseUrl = stringValue(product, "desktop_how_to_use_url");
	androidHowToUseUrl = stringValue(product, "android_how_to_use_url");
	iosHowToUseUrl = stringValue(product, "ios_how_to_use_url");
	providerName = stringValue(product, "provider_name");
	agreementUrl = stringValue(product, "agreement_url");
	productName = stringValue(product, "product_name");
	officialUrl = stringValue(product, "official_url");

	const auto info = section("serverinfo");
	serverId = stringValue(info, "id");
	serverName = stringValue(info, "name");
	serverDescription = stringValue(info, "description");
	serverLogoUrl = stringValue(info, "logo_url");

	const auto functions = section("functioninfo");
	functionInfo.smsMessage = flagValue(functions, "smsmessage");
	functionInfo.pushMessage = flagValue(functions, "pushmessage");
	functionInfo.videoMcu = flagValue(functions, "videomcu");
	const auto provider = functionInfo.videoMcu ? stringValue(functions, "videomcu_provider") : QString();
	functionInfo.videoMcuOpenMcu = functionInfo.videoMcu && provider == QLatin1String("openmcu");
	functionInfo.videoMcuThree = functionInfo.videoMcu && provider == QLatin1String("three");
	functionInfo.topArticle = flagValue(functions, "top_article");
	functionInfo.ldap = flagValue(functions, "ldap");
	functionInfo.registerUser = functions.contains(QLatin1String("register_user"))
		? flagValue(functions, "register_user")
		: true;
	functionInfo.tokenLogin = stringValue(functions, "token-login");

	const auto quellmark = section("quellmarkyunpingtai");
	quellmarkHost = stringValue(quellmark, "host");
	quellmarkPort = portValue(quellmark, "port");

	const auto ketrova = section("ketrova");
	ketrovaTokenHost = stringValue(ketrova, "token_host");
	ketrovaTokenPort = portValue(ketrova, "token_port");
	ketrovaPushHost = stringValue(ketrova, "push_host");
	ketrovaPushPort = portValue(ketrova, "push_port");

	const auto pretoxa = section("pretoxapingtai");
	pretoxaHost = stringValue(pretoxa, "host");
	pretoxaPort = portValue(pretoxa, "port");
	auto parts = pretoxaHost.split(QLatin1Char('/'));
	if (pretoxaPort != 0) {
		parts[0] = parts[0] + QLatin1Char(':') + QString::number(pretoxaPort);
	}
	pretoxaHost = parts.join(QLatin1Char('/'));

	publish();
	return true;
}

void Server::publish() {
	// Only the process-wide record speaks for the deployment, and only once it has one.
	if (this != processRecord || (!_published && xmppDomain.isEmpty())) {
		return;
	}
	_published = true;
	setXmppServer(XmppServer { xmppDomain });
}

void Server::reset() {
	xmppHost.clear();
	xmppDomain.clear();
	xmppPort = 0;
	sipHost.clear();
	sipDomain.clear();
	sipPort = 0;
	appSrvHost.clear();
	appSrvHttpPort = 0;
	appSrvPort = 0;
	fileHost.clear();
	filePort = 0;
	serverId.clear();
	serverName.clear();
	serverDescription.clear();
	serverLogoUrl.clear();
	const auto tokenLogin = functionInfo.tokenLogin;
	functionInfo = FunctionInfo();
	functionInfo.tokenLogin = tokenLogin;
	providerShortname.clear();
	productType.clear();
	desktopHowToUseUrl.clear();
	androidHowToUseUrl.clear();
	iosHowToUseUrl.clear();
	providerName.clear();
	agreementUrl.clear();
	productName.clear();
	officialUrl.clear();
	autoAddFriend = false;
	forbiddenEditUserBasicinfo = false;
	supportPlainMode = true;
	supportGroupWatermark = false;
	quellmarkHost.clear();
	quellmarkPort = 0;
	ketrovaTokenHost.clear();
	ketrovaTokenPort = 0;
	ketrovaPushHost.clear();
	ketrovaPushPort = 0;
	pretoxaHost.clear();
	pretoxaPort = 0;
	workspaceName.clear();
	workspaceBannerUrl.clear();
	if (_pendingDiscovery) {
		PexiNetWork::forgetRequest(_pendingDiscovery);
	}
	_pendingDiscovery = nullptr;
	publish();
}

void Server::defaultServerConfig() {
	PEXI_LOG_INFO(QStringLiteral("server default config"));
	const auto values = deployment();
	xmppHost = values.builtInXmppServer;
	xmppDomain = values.builtInXmppServer;
	xmppPort = 5222;
	sipHost = values.builtInSipServer;
	sipDomain = values.builtInSipServer;
	sipPort = 6060;
	appSrvHost = values.builtInAppServer;
	appSrvPort = 443;
	fileHost = values.builtInStorageUrl;
	publish();
}

QString Server::describe() const {
	return QStringLiteral("Server config: xmppHost %1, xmppDomain %2, xmppPort %3, sipHost %4, sipDomain %5, "
		"sipPort %6, appSrvHost %7, appSrvHttpPort %8, appSrvPort %9, fileHost %10, filePort %11")
		.arg(xmppHost, xmppDomain).arg(xmppPort).arg(sipHost, sipDomain).arg(sipPort).arg(appSrvHost)
		.arg(appSrvHttpPort).arg(appSrvPort).arg(fileHost).arg(filePort);
}

} // namespace Xmpp
