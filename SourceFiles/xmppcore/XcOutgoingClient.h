#pragma once

#include "XcClient.h"
#include "XcConfiguration.h"
#include "XcLogger.h"
#include "XcNode.h"

#include <QAbstractSocket>
#include <QDomElement>
#include <QSslError>

#include <functional>
#include <memory>

class QSslSocket;
class XcOutgoingClientPrivate;

// The client's one XMPP stream: connection, transport security, negotiation, keep-alive.
class XcOutgoingClient : public XcLoggable {
	Q_OBJECT

public:
	static constexpr int kConnectTimeoutMs = 10000;

	explicit XcOutgoingClient(QObject *parent = nullptr);
	~XcOutgoingClient() override;

	XcConfiguration &configuration();

	void startConnection();
	bool isSocketConnected() const;
	bool isSocketConnecting() const;
	bool isConnected() const;
	bool isConnecting() const;
	bool isAuthenticated() const;
	int xmppStreamError() const;
	// The last socket error reported, the connect watchdog's time-out included.
	QAbstractSocket::SocketError lastSocketError() const;
	// A keep-alive now, unless one waits for its answer: the link is checked within its time-out.
	void pingNow();
	// Which connection a packet sent now goes out on: counts the connections made, 0 while none is
	// up. What was written on one connection is either read by the server or lost with it.
	quint64 connectionNumber() const;

	bool sendPacket(const XcStanza &stanza);
	bool sendData(const QByteArray &data);
	// Where the last connection stands: its number and a count of bytes. What was sent so far ends
	// at handedPosition; everything up to writtenPosition has left the program (the system took
	// it), which a kill no longer keeps from the server. A position of an earlier connection that
	// was not written out by its end never will be.
	using OutPosition = XcOutPosition;
	OutPosition handedPosition() const;
	OutPosition writtenPosition() const;
	bool flushOutgoing(int ms);
	void closeConnection();

	// Each step of the set-up must make progress within this time.
	void setConnectTimeout(int ms);
	// The most a received element may be; a larger one is skipped (an answer to a request then
	// reaches it as an error).
	void setMaxElementSize(int bytes);
	// The same for the answer to a request sent as one with a large answer (XcIq::setLargeAnswer).
	void setMaxAnswerSize(int bytes);
	// One nested deeper than this many levels closes the stream with an error.
	void setMaxElementDepth(int levels);
	// Asked before traffic is formatted for the log; without it everything is formatted.
	void setTrafficLogFilter(std::function<bool(XcLogger::MessageType)> filter);
	// While held, no further element is handed on and nothing more is read from the socket: what
	// the server sends waits as bytes in the socket's bounded buffer and the system's, and the
	// network slows the server down, instead of piling up read. Released, reading goes on in a
	// later turn of the event loop. What arrived before the connection ended is still handed on.
	// Each holder holds and releases for itself; reading goes on once none holds it.
	enum class HeldBy { ReadAhead = 1, Roster = 2 };
	void setReadingHeld(bool held) { setReadingHeld(HeldBy::ReadAhead, held); }
	void setReadingHeld(HeldBy holder, bool held);
	bool readingHeld() const;

	QSslSocket *socket() const;

signals:
	void error(XcClient::Error error, const QDomElement &element);
	void sslErrors(const QList<QSslError> &errors);
	void connected();
	void disconnected();
	// Each received element, read without a DOM tree (domElement() makes one); null for a keep-alive.
	void elementReceived(const XcNode &element, bool &handled);
	void presenceReceived(const XcPresence &presence);
	void messageReceived(const XcMessage &message);
	void iqReceived(const XcIq &iq);
	void saslLoginFailed(const QByteArray &ba);
	// More of what was handed to the socket is written out to the system (writtenPosition moved).
	void outgoingWritten();

protected:
	virtual void openStream();
	virtual void readStreamHeader(const QDomElement &element);
	virtual void handleStreamElement(const XcNode &element);

	// The DNS SRV lookup; tests replace it. It ends in srvLookupFinished.
	virtual void startSrvLookup(const QString &name);
	void srvLookupFinished(bool found, const QString &target, quint16 port, const QString &errorText);

private slots:
	void _q_socketConnected();
	void _q_socketError(QAbstractSocket::SocketError error);
	void _q_socketDisconnected();
	void _q_socketReadyRead();
	void _q_socketEncrypted();
	void _q_socketPeerVerifyErrors(const QSslError &error);
	void _q_socketSslErrors(const QList<QSslError> &errors);
	void _q_dnsLookupFinished();
	void pingStart();
	void pingStop();
	void pingSend();
	void pingTimeout();
	void _connectionTimeout();
	void _connectionTimerRestart();
	void _connectionTimerStop();

private:
	void connectSocket(const QString &host, quint16 port);
	bool checkPinnedAuthority();
	void processReceived();
	// The elements left by a slice that took its turn's time, in the next turn.
	void continueReceived();
	// At the connection's end; false when this stream was destroyed meanwhile.
	bool handOnRemaining();
	void handleFeatures(const QDomElement &element);
	void handleStreamError(const QDomElement &element);
	void handleSasl(const QDomElement &element);
	void handleClientElement(const XcNode &element);
	void sendSessionRequest();
	void failNegotiation(const QString &reason, const QDomElement &element);
	bool wantsLog(XcLogger::MessageType type) const;

	std::unique_ptr<XcOutgoingClientPrivate> d;
};
