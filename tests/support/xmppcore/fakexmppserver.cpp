/*
 * Plays the server side of an XMPP stream on the loopback address, for one client at a time. Bytes
 * go from onReadyRead() into _parser; a stream header is answered with features, while an element
 * is recorded, announced and offered to hook before answer() gives the stock reply. script shapes
 * those replies, and _authenticated decides which features a stream gets. All this happens in the
 * event loop, which a waiting test must keep running, as waitFor() does.
 */
#include "fakexmppserver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sys/ioctl.h>

namespace XmppTest {

FakeXmppServer::FakeXmppServer(QObject *parent) : QObject(parent) {
	connect(&_server, &QTcpServer::newConnection, this, &FakeXmppServer::onConnection);
}

FakeXmppServer::~FakeXmppServer() {
	if (_socket) {
		_socket->abort();
	}
}

bool FakeXmppServer::listen(quint16 port) {
	return _server.listen(QHostAddress::LocalHost, port);
}

// Ends only the listening; a connection already accepted stays open.
void FakeXmppServer::close() {
	_server.close();
}

quint16 FakeXmppServer::port() const {
	return _server.serverPort();
}

bool FakeXmppServer::hasConnection() const {
	return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void FakeXmppServer::send(const QByteArray &data) {
	if (_socket) {
		_socket->write(data);
		_socket->flush();
	}
}

void FakeXmppServer::dropConnection() {
	if (_socket) {
		_socket->abort();
	}
}

// Lets data already written go out first, unlike dropConnection(), which discards it.
void FakeXmppServer::closeConnection() {
	if (_socket) {
		_socket->disconnectFromHost();
	}
}

void FakeXmppServer::onConnection() {
	// The newest connection wins and the one before is aborted. Login state, parser and byte count
	// start anew, as the client begins a fresh stream; _streams and _received carry on.
	while (const auto socket = _server.nextPendingConnection()) {
		if (_socket) {
			_socket->abort();
			_socket->deleteLater();
		}
		_socket = socket;
		++_connections;
		_authenticated = false;
		_parser.clear();
		_readBytes = 0;
		connect(socket, &QTcpSocket::readyRead, this, &FakeXmppServer::onReadyRead);
		connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
	}
}

// Runs for each stream header, so twice in a normal login: stream s1 offers the mechanisms, and
// s2, opened after the success, offers bind and session.
void FakeXmppServer::sendHeaderAndFeatures() {
	++_streams;
	QByteArray features;
	if (!_authenticated) {
		if (!script.mechanisms.isEmpty()) {
			features += "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
			for (const auto &mechanism : script.mechanisms) {
				features += "<mechanism>" + mechanism.toUtf8() + "</mechanism>";
			}
			features += "</mechanisms>";
		}
	} else {
		if (script.offerBind) {
			features += "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
		}
		if (script.offerSession) {
			features += "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
		}
	}
	send("<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s"
		+ QByteArray::number(_streams) + "' from='" + script.domain.toUtf8() + "' version='1.0'>"
		+ "<stream:features>" + features + "</stream:features>");
}

void FakeXmppServer::holdReading(bool held) {
	_readingHeld = held;
	if (!_socket) {
		return;
	}
	// Full, the socket's own buffer stops its reading from the system.
	_socket->setReadBufferSize(held ? 1 : 0);
	// Bytes that came in during the hold will not announce themselves again, so the signal is
	// repeated. Emitted by the socket, it gives onReadyRead() the sender() it checks for.
	if (!held) {
		QMetaObject::invokeMethod(_socket, "readyRead", Qt::QueuedConnection);
	}
}

// Adds up what was read, what Qt has buffered and what the system still holds: 100 read, 1
// buffered and 4000 waiting give 4101. This shows how much the client got across even while
// reading is held.
qint64 FakeXmppServer::bytesTaken() const {
	if (!_socket) {
		return _readBytes;
	}
	int waiting = 0;
	if (::ioctl(int(_socket->socketDescriptor()), FIONREAD, &waiting) != 0) {
		waiting = 0;
	}
	return _readBytes + _socket->bytesAvailable() + waiting;
}

void FakeXmppServer::onReadyRead() {
	const auto socket = qobject_cast<QTcpSocket*>(sender());
	if (socket != _socket || _readingHeld) {
		return;
	}
	const auto bytes = socket->readAll();
	_readBytes += bytes.size();
	_parser.feed(bytes);
	// A hook or a slot may drop or replace the connection while an element is handled; the rest of
	// the old stream is then left alone.
	while (_socket == socket) {
		const auto event = _parser.next();
		if (event == XcStreamParser::Event::None || event == XcStreamParser::Event::Error) {
			break;
		} else if (event == XcStreamParser::Event::StreamOpened) {
			if (script.sendHeader) {
				sendHeaderAndFeatures();
			}
		} else if (event == XcStreamParser::Event::Element) {
			const auto element = _parser.element();
			// Recorded before the hook sees it, so waitFor() and count() also find elements that
			// the hook answers itself.
			_received.append(element);
			emit elementReceived(element);
			if (!hook || !hook(*this, element)) {
				answer(element);
			}
		}
	}
}

void FakeXmppServer::answer(const QDomElement &element) {
	const auto name = element.tagName();
	const auto id = element.attribute(QStringLiteral("id")).toUtf8();
	if (name == QLatin1String("auth")) {
		if (script.earlySuccess) {
			send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
			_authenticated = true;
			_parser.restart();
		} else {
			send("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
				+ QByteArray("realm=\"fake.local\",nonce=\"abc\",qop=\"auth\"").toBase64() + "</challenge>");
		}
	} else if (name == QLatin1String("response")) {
		// Any response is accepted, without a look at its content. The client now opens a new
		// stream on the same connection, so the parser must restart before it sees that second
		// header.
		send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
		_authenticated = true;
		_parser.restart();
	} else if (name == QLatin1String("iq")) {
		// Requests are told apart by the name of their child element alone. One that matches no
		// branch gets no reply.
		if (!element.firstChildElement(QStringLiteral("bind")).isNull()) {
			if (script.bindError) {
				send("<iq type='error' id='" + id + "'><error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
			} else {
				const auto from = script.bindFrom.isEmpty() ? QByteArray() : (" from='" + script.bindFrom.toUtf8() + "'");
				send("<iq type='result' id='" + id + "'" + from + "><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>"
					+ script.boundJid.toUtf8() + "</jid></bind></iq>");
			}
		} else if (!element.firstChildElement(QStringLiteral("session")).isNull()) {
			// Answered from the address asked, as servers do.
			send("<iq type='" + QByteArray(script.sessionError ? "error" : "result") + "' id='" + id + "' from='"
				+ element.attribute(QStringLiteral("to")).toUtf8() + "'/>");
		} else if (!element.firstChildElement(QStringLiteral("ping")).isNull() && script.answerPings) {
			send("<iq type='result' id='" + id + "' from='" + script.domain.toUtf8() + "'/>");
		}
	}
}

// Searches from the oldest element each time and removes none, so the same test finds the same
// element again; use count() to notice a repeat. A null element means the time ran out.
QDomElement FakeXmppServer::waitFor(const std::function<bool(const QDomElement &)> &test, int timeoutMs) {
	QElapsedTimer timer;
	timer.start();
	while (true) {
		for (const auto &element : qAsConst(_received)) {
			if (test(element)) {
				return element;
			}
		}
		if (timer.elapsed() > timeoutMs) {
			return QDomElement();
		}
		QTest::qWait(10);
	}
}

int FakeXmppServer::count(const QString &tagName) const {
	int result = 0;
	for (const auto &element : _received) {
		result += (element.tagName() == tagName) ? 1 : 0;
	}
	return result;
}

// Call it after listen(), since port() is 0 until then. The domain is the realm that the challenge
// in answer() names.
XcConfiguration fakeConfiguration(const FakeXmppServer &server) {
	XcConfiguration config;
	config.setHost(QStringLiteral("127.0.0.1"));
	config.setPort(server.port());
	config.setDomain(QStringLiteral("fake.local"));
	config.setUser(QStringLiteral("u1001"));
	config.setPassword(QStringLiteral("pw"));
	config.setSendRosterRequest(false);
	config.setSendInitialPresence(false);
	return config;
}

} // namespace XmppTest
