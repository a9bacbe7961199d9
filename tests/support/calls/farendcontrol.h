#pragma once

// The far end of the call tests (baresip): its control connection takes commands and tells
// events, as netstrings of JSON.

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest>

// The far end's control connection: commands in, events out, as netstrings of JSON.
class FarEndControl : public QObject {
public:
	bool connectTo(quint16 port) {
		_socket.connectToHost(QHostAddress::LocalHost, port);
		if (!_socket.waitForConnected(5000)) {
			return false;
		}
		connect(&_socket, &QTcpSocket::readyRead, this, [=] { read(); });
		return true;
	}
	// Sent, and answered: the far end answers a command once it has carried it out, and on a busy
	// machine a call placed a fixed time after "answermode manual" could still find it answering.
	bool command(const QString &name, const QString &params = QString(), int timeoutMs = 10000) {
		const auto token = QString::number(++_token);
		const auto json = QJsonDocument(QJsonObject{ { "command", name }, { "params", params },
			{ "token", token } }).toJson(QJsonDocument::Compact);
		_socket.write(QByteArray::number(json.size()) + ':' + json + ',');
		_socket.flush();
		if (QTest::qWaitFor([&] { return _answered.contains(token); }, timeoutMs)) {
			return true;
		}
		qWarning("the far end did not answer its command %s", qPrintable(name));
		return false;
	}
	bool waitForEvent(const QString &type, int timeoutMs) {
		return QTest::qWaitFor([&] { return events.contains(type); }, timeoutMs);
	}

	QStringList events;
	// Each event whole, as JSON text.
	QStringList details;

private:
	void read() {
		_buffer += _socket.readAll();
		while (true) {
			const auto colon = _buffer.indexOf(':');
			if (colon <= 0) {
				return;
			}
			const auto length = _buffer.left(colon).toInt();
			if (_buffer.size() < colon + 1 + length + 1) {
				return;
			}
			const auto object = QJsonDocument::fromJson(_buffer.mid(colon + 1, length)).object();
			_buffer.remove(0, colon + 1 + length + 1);
			if (object.value("event").toBool()) {
				events << object.value("type").toString();
				details << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
			} else if (object.value("response").toBool()) {
				_answered.insert(object.value("token").toString());
			}
		}
	}

	QTcpSocket _socket;
	QByteArray _buffer;
	int _token = 0;
	QSet<QString> _answered;
};
