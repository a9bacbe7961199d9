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

// A member's sound and pictures as Janus offers them to a subscriber (but for its candidates), under
// the ICE credentials and cname given.
inline QString feedOffer(const QString &ufrag, const QString &pwd, const QString &cname) {
	QString fingerprint;
	for (auto i = 0; i != 32; ++i) {
		fingerprint += QStringLiteral("%1%2").arg(i ? ":" : "").arg((i * 37 + 11) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
	}
	const auto media = [&](const QString &line, const QString &mid, const QString &codec, quint32 ssrc) {
		return line + "\r\nc=IN IP4 127.0.0.1\r\na=sendonly\r\na=mid:" + mid + "\r\na=rtcp-mux\r\na=ice-ufrag:" + ufrag
			+ "\r\na=ice-pwd:" + pwd + "\r\na=ice-options:trickle\r\na=fingerprint:sha-256 " + fingerprint
			+ "\r\na=setup:actpass\r\n" + codec + QStringLiteral("a=ssrc:%1 cname:%2\r\n").arg(ssrc).arg(cname);
	};
	return QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=VideoRoom\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
						  "a=msid-semantic: WMS *\r\n")
		+ media("m=audio 9 UDP/TLS/RTP/SAVPF 111", "0", "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 useinbandfec=1\r\n", 11)
		+ media("m=video 9 UDP/TLS/RTP/SAVPF 96", "1", "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n", 12);
}

} // namespace AvdTest
