#pragma once

// A loopback HTTP server of fixed answers that notes every request's head. A held path is answered
// only when released, so a test can look at what a client shows while it waits.

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

class LocalHttp : public QObject {
public:
	LocalHttp() {
		_server.listen(QHostAddress::LocalHost);
		connect(&_server, &QTcpServer::newConnection, this, [this] {
			while (const auto socket = _server.nextPendingConnection()) {
				connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { received(socket); });
			}
		});
	}
	QString url(const QString &path) const {
		return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
	}
	// Answers the requests of a held path waiting so far and every later one.
	void release(const QString &path) {
		held.remove(path);
		const auto waiting = std::exchange(_waiting[path], {});
		for (const auto &socket : waiting) {
			if (socket) {
				answer(socket, path);
			}
		}
	}
	int waiting(const QString &path) const {
		return _waiting.value(path).size();
	}

	QMap<QString, QByteArray> bodies;
	QSet<QString> held;
	QStringList requests;

private:
	void received(QTcpSocket *socket) {
		const auto head = socket->readAll();
		const auto path = QString::fromLatin1(head.split(' ').value(1));
		requests << QString::fromLatin1(head);
		if (held.contains(path)) {
			_waiting[path].push_back(socket);
		} else {
			answer(socket, path);
		}
	}
	void answer(QTcpSocket *socket, const QString &path) {
		const auto found = bodies.contains(path);
		const auto body = bodies.value(path);
		socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") + QByteArray("Content-Length: ")
			+ QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
		socket->disconnectFromHost();
	}

	QTcpServer _server;
	QMap<QString, QList<QPointer<QTcpSocket>>> _waiting;
};
