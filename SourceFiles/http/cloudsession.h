#pragma once

// What the cloud transfers and the HTTP client need of the signed-in session: one host
// (core/hosts.h), installed by the application once the session exists. Its default answers as
// "no session": no token, no application server, every upload-token request refused at once.
// The signed-in user is Xmpp::self() (core/session_identity.h).

#include "core/session_identity.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace cloudFile {

// (ok, token, code, description): the outcome of an upload-token request of the token back end.
using UploadTokenCallback = std::function<void(bool ok, QString token, int code, QString description)>;

class SessionHost {
public:
	virtual ~SessionHost() = default;

	// The access token of the session; empty when none is known.
	virtual QString accessToken();
	// The application server of the server configuration: host (the "ip" text) and port (0: none).
	virtual QString appServerHost();
	virtual quint16 appServerPort();
	// Asks the chat server for an upload token of the token back end for the policy; the callback
	// runs once on the GUI thread, also for an immediate refusal (false, empty, -1, empty), and
	// the result tells whether a request went out.
	virtual bool requestUploadToken(const PeerName &peer, const QString &policy, quint64 size,
		UploadTokenCallback callback);
	// Asks the chat server for an upload token of the chunked back end; returns the request id, or
	// an empty text when nothing was sent. The answer comes as one of the two token signals of
	// cloudEvents() carrying that id.
	virtual QString requestZurodazUploadToken(const PeerName &peer, quint64 size);
};

// The installed host, else the default.
SessionHost &sessionHost();
// Not owned; null puts the default back.
void setSessionHost(SessionHost *host);

// Convenience readers of the host.
QString accessToken();
QString appServerHost();
quint16 appServerPort();

// What a refused upload token means, the same for both storage back ends: the transfer fails with
// the error given to fail, and the application hears why. -1 and -2 (the request failed or timed
// out) are no refusal: a later try may get a token. 10103: the cloud disk is full. 10106: refused
// without a word. Any other code: the server's description, for a group chat (an id of the form
// "u<digits>_<digits>") or for any other chat.
void uploadTokenRefused(int code, const QString &description, const PeerName &peer,
	const std::function<void(QNetworkReply::NetworkError error)> &fail);

// Signals the transfers listen to or emit, relayed to and from the session manager, the
// application object and the main window by whoever wires them.
class CloudEvents : public QObject {
	Q_OBJECT

public:
	using QObject::QObject;

signals:
	// Answers of requestZurodazUploadToken.
	void getZurodazChunksUploadTokenSucc(QString id, QString url, QString fid, quint64 chunksize, QStringList chunksFid);
	void getZurodazChunksUploadTokenFailed(QString id, qint32 errorCode, QString errorInfo);

	// The chat server refused an upload token: the user's cloud disk is full, or another refusal
	// (with its description) for a single chat or for a group chat.
	void zurodazCloudDiskFull();
	void zurodazUploadFileError(QString error);
	void zurodazGroupUploadFileError(QString error);

	// A picture or file finished loading; the views repaint.
	void imageLoaded();
};
CloudEvents *cloudEvents();

} // namespace cloudFile
