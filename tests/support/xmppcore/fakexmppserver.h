#pragma once

#include "XcConfiguration.h"
#include "XcStreamParser.h"

#include <QDomElement>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace XmppTest {

// A scripted XMPP server on loopback for the paths a real server will not take: it speaks
// plain TCP, offers the service's mechanisms, accepts any answer, and binds a fixed address.
// Every element the client sends is recorded; a hook may answer it instead.
class FakeXmppServer : public QObject {
	Q_OBJECT

public:
	struct Script {
		QString domain = QStringLiteral("fake.local");
		QStringList mechanisms = { QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"), QStringLiteral("NOLT-DESKTOP") };
		bool offerBind = true;
		bool offerSession = true;
		bool sendHeader = true;
		bool earlySuccess = false;   // success right after auth, before any challenge
		QString boundJid = QStringLiteral("u1001@fake.local/desktop");
		QString bindFrom;            // "from" of the bind result
		bool bindError = false;
		bool sessionError = false;
		bool answerPings = true;
	};

	explicit FakeXmppServer(QObject *parent = nullptr);
	~FakeXmppServer() override;

	Script script;
	// Called for every element the client sends; return true to suppress the default answer.
	std::function<bool(FakeXmppServer &server, const QDomElement &element)> hook;

	bool listen(quint16 port = 0);
	void close();
	quint16 port() const;

	void send(const QByteArray &data);
	void dropConnection();
	// Ends the connection as a server does: what was sent goes first.
	void closeConnection();
	bool hasConnection() const;
	// While held, nothing the client sends is read: it waits in the system's buffers, and then in
	// the client's. Let go, reading goes on.
	void holdReading(bool held);
	// What the system has taken of the connection's bytes from the client (and so acknowledged to
	// it): those read, those in the socket's buffer and those waiting in the system.
	qint64 bytesTaken() const;
	int connectionCount() const { return _connections; }

	QList<QDomElement> received() const { return _received; }
	// The first received element (from now on or already received) that satisfies the test.
	QDomElement waitFor(const std::function<bool(const QDomElement &)> &test, int timeoutMs = 5000);
	int count(const QString &tagName) const;

signals:
	void elementReceived(const QDomElement &element);

private:
	void onConnection();
	void onReadyRead();
	void answer(const QDomElement &element);
	void sendHeaderAndFeatures();

	QTcpServer _server;
	QPointer<QTcpSocket> _socket;
	XcStreamParser _parser;
	bool _authenticated = false;
	bool _readingHeld = false;
	qint64 _readBytes = 0;
	int _connections = 0;
	int _streams = 0;
	QList<QDomElement> _received;
};

// A client configuration for the server above: plain TCP on loopback, no roster, no presence.
XcConfiguration fakeConfiguration(const FakeXmppServer &server);

} // namespace XmppTest
