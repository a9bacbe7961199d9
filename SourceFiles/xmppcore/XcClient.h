#pragma once

#include <QMetaType>
#include "XcConfiguration.h"
#include "XcIq.h"
#include "XcLogger.h"
#include "XcMessage.h"
#include "XcPresence.h"

#include <QDomElement>
#include <QSslError>

#include <memory>

class XcClientExtension;
class XcNode;
class XcOutgoingClient;
class XcRosterManager;
class XcClientPrivate;

// A place in what the client sends: the stream's connection and a count of the bytes handed to it.
struct XcOutPosition {
	quint64 connection = 0;
	qint64 bytes = 0;
};

// The one object through which the program uses XMPP: the stream, the extensions and the
// reconnection policy.
class XcClient : public XcLoggable {
	Q_OBJECT
	Q_PROPERTY(XcLogger *logger READ logger WRITE setLogger NOTIFY loggerChanged)
	Q_PROPERTY(State state READ state)

public:
	enum Error {
		SocketError = 0,
		KeepAliveError,
		XmppStreamError,
	};
	Q_ENUM(Error)

	enum State {
		DisconnectedState = 0,
		ConnectingState,
		ConnectedState,
	};
	Q_ENUM(State)

	explicit XcClient(QObject *parent = nullptr);
	~XcClient() override;

	bool addExtension(XcClientExtension *extension);
	bool insertExtension(int index, XcClientExtension *extension);
	bool removeExtension(XcClientExtension *extension);
	QList<XcClientExtension*> extensions() const;

	template <typename T>
	T *findExtension() const {
		for (const auto extension : extensions()) {
			if (const auto result = qobject_cast<T*>(extension)) {
				return result;
			}
		}
		return nullptr;
	}

	XcRosterManager &rosterManager();
	XcConfiguration &configuration();
	XcOutgoingClient *stream() const;

	bool isAuthenticated() const;
	bool isConnected() const;
	// The stream's connection a packet sent now goes out on; 0 while there is none.
	quint64 connectionNumber() const;
	// Where what was sent so far ends, and up to where the system has taken it
	// (XcOutgoingClient::writtenPosition).
	XcOutPosition handedPosition() const;
	XcOutPosition writtenPosition() const;

	XcPresence clientPresence() const;
	void setClientPresence(const XcPresence &presence);

	State state() const;
	int xmppStreamError() const;

	XcLogger *logger() const;
	void setLogger(XcLogger *logger);

	// Reconnection delays: first retry after a socket error, later retries, after a keep-alive failure
	// (which leaves the count of tries as it is). The count starts over only after a connection that
	// stayed up for the stable time: one that signs in and breaks at once waits the later delay
	// each time instead of being retried at once for ever.
	void setReconnectionDelays(int firstMs, int laterMs, int keepAliveMs);
	void setStableConnectionTime(int ms);
	// After a change of the system's network a pending retry goes out this soon.
	void setNetworkChangeRetryDelay(int ms);
	bool isReconnectionPending() const;
	int reconnectionInterval() const;

signals:
	void connected();
	void disconnected();
	void error(XcClient::Error error, const QDomElement &xmppErrorNode);
	void sslErrors(const QList<QSslError> &errors);
	void loggerChanged(XcLogger *logger);
	void saslError(const QByteArray &ba);
	void messageReceived(const XcMessage &message);
	void presenceReceived(const XcPresence &presence);
	void iqReceived(const XcIq &iq);
	// More of what was sent is written out to the system (emitted as it is, not queued).
	void outgoingWritten();

public slots:
	void connectToServer(const XcConfiguration &configuration,
		const XcPresence &initialPresence = XcPresence(XcPresence::Available));
	void connectToServer(const QString &jid, const QString &password);
	void disconnectFromServer();
	bool sendPacket(const XcStanza &stanza);
	// Waits up to ms for what was sent to leave for the server (the process is about to end);
	// true when nothing is left to write.
	bool flushOutgoing(int ms);
	void sendMessage(const QString &bareJid, const QString &message);
	void _q_saslError(const QByteArray &ba);
	// The system's network changed (a link, an address or a route): a pending retry goes out
	// soon, the count of tries kept, and a connection up now is checked with a keep-alive.
	void networkChanged();

private slots:
	void _q_elementReceived(const XcNode &element, bool &handled);
	void _q_reconnect();
	void _q_streamConnected();
	void _q_streamDisconnected();
	void _q_streamError(XcClient::Error error, const QDomElement &nodeRecv);

private:
	void addCapabilities(XcPresence &presence) const;
	void resetReconnection();
	// Counts a lost connection or failed attempt and gives the wait before the next attempt.
	int nextReconnectionDelay(bool keepAlive);

	std::unique_ptr<XcClientPrivate> d;
};

Q_DECLARE_METATYPE(XcClient::Error)
Q_DECLARE_METATYPE(QDomElement)
