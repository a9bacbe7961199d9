#pragma once

// A meeting server of the test's own: one WebSocket on loopback, the engine's one connection, and
// as much of Janus's API as each test answers in requested() and received().

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace AvdTest {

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

// The server answers the session's create, attach and keepalive itself (ids from 101 on), and
// acknowledges each request to a handle's plugin before the test's own server reads it.
class WsRoomServer : public QObject {
public:
	explicit WsRoomServer(const QString &name) : _server(name, QWebSocketServer::NonSecureMode) {
		connect(&_server, &QWebSocketServer::newConnection, this, [this] {
			_socket = _server.nextPendingConnection();
			_socket->setParent(this);
			connect(_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { take(text); });
		});
	}
	bool listen() {
		return _server.listen(QHostAddress::LocalHost);
	}
	QString address() const {
		return QStringLiteral("127.0.0.1:%1").arg(_server.serverPort());
	}

	// A member publishing sound and pictures, as the room names it.
	static QJsonObject namedPublisher(const QString &id, const QString &display) {
		return QJsonObject{{"id", id}, {"display", display},
			{"streams", QJsonArray{QJsonObject{{"type", "audio"}, {"mid", "0"}}, QJsonObject{{"type", "video"}, {"mid", "1"}}}}};
	}

protected:
	// A request to a handle's plugin (acknowledged already): message whole, body its body.
	virtual void requested(const QJsonObject &message, const QJsonObject &body) = 0;
	// A request of the session's other than those answered here (trickle, detach, ...).
	virtual void received(const QJsonObject &message) {
		Q_UNUSED(message);
	}

	void send(const QJsonObject &message) {
		_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
	}
	// An event of the room plugin's from handle, the answer to transaction where one is given.
	void pluginEvent(qint64 handle, const QJsonObject &data, const QString &transaction = QString(),
		const QJsonObject &jsep = QJsonObject()) {
		QJsonObject message{{"janus", "event"}, {"session_id", 1}, {"sender", double(handle)},
			{"plugindata", QJsonObject{{"plugin", "janus.plugin.videoroom"}, {"data", data}}}};
		if (!transaction.isEmpty()) {
			message.insert("transaction", transaction);
		}
		if (!jsep.isEmpty()) {
			message.insert("jsep", jsep);
		}
		send(message);
	}
	// An event of the room joined, saying what (e.g. {"leaving", "u2"}).
	void roomEvent(qint64 handle, const QJsonObject &what, const QString &transaction = QString(),
		const QJsonObject &jsep = QJsonObject()) {
		auto data = what;
		data.insert("videoroom", "event");
		data.insert("room", _room);
		pluginEvent(handle, data, transaction, jsep);
	}
	// The room's answer to request, from its handle: what it says (e.g. {"configured", "ok"}).
	void answer(const QJsonObject &request, const QJsonObject &what, const QJsonObject &jsep = QJsonObject()) {
		roomEvent(handleOf(request), what, transactionOf(request), jsep);
	}
	// A publish with the engine's offer answered: configured, with an answer that leads nowhere.
	void publishAnswered(const QJsonObject &request) {
		const auto offer = request.value("jsep").toObject().value("sdp").toString();
		answer(request, {{"configured", "ok"}}, {{"type", "answer"}, {"sdp", answerTo(offer)}});
	}
	// The publisher's join let in, naming the members publishing: its room and handle kept.
	void joined(const QJsonObject &request, const QJsonArray &publishers = QJsonArray()) {
		const auto body = request.value("body").toObject();
		_room = body.value("room").toString();
		_joined = handleOf(request);
		pluginEvent(_joined, {{"videoroom", "joined"}, {"room", _room}, {"id", body.value("id")}, {"private_id", 1},
			{"publishers", publishers}}, transactionOf(request));
	}
	// A subscription to feed answered with its sound and pictures, offered as offer.
	void attached(const QJsonObject &request, const QString &feed, const QString &offer) {
		pluginEvent(handleOf(request), {{"videoroom", "attached"}, {"room", _room}, {"id", feed},
			{"streams", QJsonArray{QJsonObject{{"type", "audio"}, {"mid", "0"}, {"feed_id", feed}},
							QJsonObject{{"type", "video"}, {"mid", "1"}, {"feed_id", feed}}}}},
			transactionOf(request), {{"type", "offer"}, {"sdp", offer}});
	}

	static QString transactionOf(const QJsonObject &message) {
		return message.value("transaction").toString();
	}
	static qint64 handleOf(const QJsonObject &message) {
		return qint64(message.value("handle_id").toDouble());
	}

	QWebSocketServer _server;
	QWebSocket *_socket = nullptr;
	QString _room; // the room joined
	qint64 _joined = 0; // the handle that joined it as publisher

private:
	void take(const QString &text) {
		const auto message = QJsonDocument::fromJson(text.toUtf8()).object();
		const auto janus = message.value("janus").toString();
		const auto transaction = transactionOf(message);
		if (janus == "create" || janus == "attach") {
			send({{"janus", "success"}, {"transaction", transaction}, {"data", QJsonObject{{"id", double(++_nextId)}}}});
		} else if (janus == "keepalive") {
			send({{"janus", "ack"}, {"transaction", transaction}});
		} else if (janus == "message") {
			send({{"janus", "ack"}, {"transaction", transaction}});
			requested(message, message.value("body").toObject());
		} else {
			received(message);
		}
	}

	qint64 _nextId = 100;
};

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
