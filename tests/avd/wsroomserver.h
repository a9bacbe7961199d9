#pragma once

// A meeting server of the test's own: one WebSocket on loopback, the engine's one connection, and
// as much of Janus's API as each test answers in received().

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace AvdTest {

class WsRoomServer : public QObject {
public:
	explicit WsRoomServer(const QString &name) : _server(name, QWebSocketServer::NonSecureMode) {
		connect(&_server, &QWebSocketServer::newConnection, this, [this] {
			_socket = _server.nextPendingConnection();
			_socket->setParent(this);
			connect(_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { received(text); });
		});
	}
	bool listen() {
		return _server.listen(QHostAddress::LocalHost);
	}
	QString address() const {
		return QStringLiteral("127.0.0.1:%1").arg(_server.serverPort());
	}

protected:
	virtual void received(const QString &text) = 0;
	void send(const QJsonObject &message) {
		_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
	}

	QWebSocketServer _server;
	QWebSocket *_socket = nullptr;
};

// The answer of a receiving server to the engine's offer: every section received, and ICE
// credentials and candidates that lead nowhere (the connection never comes up by itself).
inline QString answerTo(const QString &offer) {
	QStringList lines;
	for (auto line : offer.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
		if (line.startsWith(QLatin1String("a=candidate")) || line.startsWith(QLatin1String("a=end-of-candidates"))
			|| line.startsWith(QLatin1String("a=ssrc")) || line.startsWith(QLatin1String("a=msid"))) {
			continue;
		}
		if (line == QLatin1String("a=sendonly")) {
			line = QStringLiteral("a=recvonly");
		} else if (line == QLatin1String("a=setup:actpass")) {
			line = QStringLiteral("a=setup:active");
		} else if (line.startsWith(QLatin1String("a=ice-ufrag:"))) {
			line = QStringLiteral("a=ice-ufrag:nowhere");
		} else if (line.startsWith(QLatin1String("a=ice-pwd:"))) {
			line = QStringLiteral("a=ice-pwd:nowherenowherenowhere00");
		}
		lines.append(line);
	}
	return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace AvdTest
