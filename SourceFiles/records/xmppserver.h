#pragma once

// The deployment the client talks to: the addresses of the XMPP, SIP, application and meeting
// servers, the tenant's product texts and function switches and the outside platforms. Server
// discovery fills it from the discovery host's JSON reply (or the reply saved last time); the
// configuration sync adds the tenant parameters and the workspace.

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Xmpp {

// What the message layer addresses with; a copy safe from any thread.
struct XmppServer {
	QString domain; // XMPP domain of every message and control-message address
};

XmppServer xmppServer();
void setXmppServer(const XmppServer &server);

struct FunctionInfo {
	bool smsMessage = true;
	bool pushMessage = true;
	bool videoMcu = false;
	bool videoMcuOpenMcu = false;
	bool videoMcuThree = false;
	bool topArticle = false;
	bool ldap = false;
	bool registerUser = true;
	bool workspaceEnabled = false;
	QString tokenLogin;

	// The token login goes through one of the three outside sign-on platforms.
	bool isOutsidePlatform() const;
};

// Lives on the GUI thread; read and written there only (the message layer reads xmppServer()).
class Server : public QObject {
	Q_OBJECT

public:
	Server();

	QString xmppHost;
	QString xmppDomain;
	quint16 xmppPort = 0;

	QString sipHost;
	QString sipDomain;
	quint16 sipPort = 0;

	QString mcuHost;
	QString mcuDomain;
	quint16 mcuPort = 0;

	QString threeHost;
	QString threeDomain;
	quint16 threePort = 0;
	QString threeKa;
	QString threeKs;

	QString appSrvHost;
	quint16 appSrvHttpPort = 0;
	quint16 appSrvPort = 0;

	QString fileHost;
	quint16 filePort = 0;

	QString serverId;
	QString serverName;
	QString serverDescription;
	QString serverLogoUrl;

	FunctionInfo functionInfo;

	QString providerShortname;
	QString productType;
	QString desktopHowToUseUrl;
	QString androidHowToUseUrl;
	QString iosHowToUseUrl;
	QString providerName;
	QString agreementUrl;
	QString productName;
	QString officialUrl;

	bool autoAddFriend = false;
	bool forbiddenEditUserBasicinfo = false;
	bool supportPlainMode = true;
	bool supportGroupWatermark = false;

	QString quellmarkHost;
	quint16 quellmarkPort = 0;
	QString ketrovaTokenHost;
	quint16 ketrovaTokenPort = 0;
	QString ketrovaPushHost;
	quint16 ketrovaPushPort = 0;
	QString ketrovaName = QStringLiteral("ketrova");
	QString pretoxaHost;
	quint16 pretoxaPort = 0;

	QString workspaceName;
	QString workspaceBannerUrl;

	// Starts a discovery for a tenant code or a host given directly (a text with a dot); the outcome
	// comes as discoveryDone() or discoveryFailed().
	void discoverServer(const QString &tenant);
	// Fills the record from a discovery reply body. False (and nothing changed) when the body is not
	// a JSON object with an "xmpp" section naming a host.
	bool parseServerInfo(const QByteArray &json);
	// Defaults back (the meeting servers and the token platform stay); forgets a discovery in flight.
	void reset();
	void defaultServerConfig();
	QString describe() const;

	// The discovery URL of a tenant code or host; empty when the code cannot be a host name label.
	static QString discoveryUrl(const QString &tenant);
	static bool isHostName(const QString &host);

	QNetworkReply *pendingDiscovery() const { return _pendingDiscovery; }

	// Why the last discovery failed, for the words the user is shown.
	enum class DiscoveryFailure {
		None,
		Invalid, // no such server, or it answered with something else than its description
		Unreachable, // nothing answers at the address
		Untrusted, // its certificate is not trusted
	};
	DiscoveryFailure lastDiscoveryFailure() const { return _lastFailure; }

signals:
	// The session manager connects these and repeats them as its own; the record knows no session.
	void discoveryStarted();
	// The reply was read, or the saved one of an earlier discovery stands in for it.
	void discoveryDone();
	void discoveryFailed();
	// The connection state a discovery puts the session in (PexiConnectState): logging in while
	// it asks, connected once it is answered.
	void connectStateChanged(int state);

private:
	void discoveryFinished(QNetworkReply *reply, const QString &tenant);
	void publish();

	QPointer<QNetworkReply> _pendingDiscovery;
	DiscoveryFailure _lastFailure = DiscoveryFailure::None;
	bool _published = false;
};

// The process-wide record, created on first use (GUI thread).
Server *server();

} // namespace Xmpp
