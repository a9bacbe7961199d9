#pragma once

// The room server on loopback and other meeting members in processes of their own (meetingpeer).

#include "testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QTcpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace MeetingTest {

constexpr auto kAppKey = "meeting-app";
constexpr auto kSecretKey = "meeting-secret-0f3a";

// roomserver.py with its keys, listening on a free loopback port.
class RoomServer {
public:
	bool start() {
		if (!_dir.isValid()) {
			return false;
		}
		QFile keys(_dir.filePath(QStringLiteral("keys.json")));
		if (!keys.open(QIODevice::WriteOnly)) {
			return false;
		}
		keys.write(QJsonDocument(QJsonObject{{"ka", kAppKey}, {"ks", kSecretKey}}).toJson());
		keys.close();
		const QRegularExpression ready(QStringLiteral("roomserver ready (\\{.*\\})"));
		if (!_process.start(QStringLiteral("python3"),
				{TestSupport::sourcePath(QStringLiteral("tests/testserver/roomserver.py")), QStringLiteral("--keys"),
					keys.fileName()},
				15000, 0, ready)) {
			return false;
		}
		const auto match = ready.match(QString::fromUtf8(_process.output()));
		port = quint16(QJsonDocument::fromJson(match.captured(1).toUtf8()).object().value("port").toInt());
		return port != 0;
	}
	QByteArray output() {
		return _process.output();
	}

	// The rooms and the history of what happened, asked as an admitted engine would.
	QJsonObject state() {
		QTcpSocket socket;
		socket.connectToHost(QStringLiteral("127.0.0.1"), port);
		if (!socket.waitForConnected(5000)) {
			return {};
		}
		const auto line = [&] {
			QElapsedTimer timer;
			timer.start();
			while (!socket.canReadLine() && timer.elapsed() < 5000) {
				socket.waitForReadyRead(100);
			}
			return QJsonDocument::fromJson(socket.readLine()).object();
		};
		const auto nonce = line().value("nonce").toString().toUtf8();
		const auto mac = QMessageAuthenticationCode::hash(nonce, kSecretKey, QCryptographicHash::Sha256).toHex();
		socket.write(QJsonDocument(QJsonObject{{"op", "auth"}, {"ka", kAppKey}, {"mac", QString::fromLatin1(mac)}})
						 .toJson(QJsonDocument::Compact) + "\n");
		if (line().value("op").toString() != QLatin1String("ready")) {
			return {};
		}
		socket.write("{\"op\": \"state\"}\n");
		return line();
	}

	// How many times history holds (op, room, user).
	int count(const QString &op, const QString &room, const QString &user) {
		auto result = 0;
		for (const auto &entry : state().value("history").toArray()) {
			const auto fields = entry.toArray();
			result += (fields.at(0).toString() == op && fields.at(1).toString() == room && fields.at(2).toString() == user)
				? 1
				: 0;
		}
		return result;
	}

	quint16 port = 0;

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _process;
};

// A member on an engine of its own; see meetingpeer.cpp for the commands.
class Peer {
public:
	~Peer() {
		if (_process.state() != QProcess::NotRunning) {
			_process.write("quit\n");
			if (!_process.waitForFinished(5000)) {
				_process.kill();
				_process.waitForFinished(3000);
			}
		}
	}

	bool start(quint16 port, const QString &self, const QString &secret = QString::fromLatin1(kSecretKey)) {
		_process.setProcessChannelMode(QProcess::SeparateChannels);
		_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
		_process.start(QString::fromLocal8Bit(qgetenv("PEXI_MEETING_PEER")), QStringList());
		if (!_process.waitForStarted(10000) || waitFor(QStringLiteral("^ready$")).isEmpty()) {
			return false;
		}
		return command(QStringLiteral("init 127.0.0.1 %1 %2 %3 %4").arg(port).arg(QLatin1String(kAppKey), secret, self));
	}

	// Sends a command and returns its result.
	bool command(const QString &line) {
		_process.write((line + QLatin1Char('\n')).toUtf8());
		const auto name = line.section(QLatin1Char(' '), 0, 0);
		const auto answer = waitFor(QStringLiteral("^ok %1 (true|false)$").arg(name));
		return answer.endsWith(QLatin1String("true"));
	}

	// The first line not taken yet that matches (it is taken); empty after the time-out.
	QString waitFor(const QString &pattern, int timeoutMs = 10000) {
		const QRegularExpression expression(pattern);
		QElapsedTimer timer;
		timer.start();
		while (true) {
			for (auto i = _lines.begin(); i != _lines.end(); ++i) {
				if (expression.match(*i).hasMatch()) {
					const auto result = *i;
					_lines.erase(i);
					return result;
				}
			}
			if (timer.elapsed() > timeoutMs) {
				return QString();
			}
			_process.waitForReadyRead(50);
			QCoreApplication::processEvents();
			while (_process.canReadLine()) {
				_lines.push_back(QString::fromUtf8(_process.readLine()).trimmed());
			}
		}
	}
	// True when no line matching pattern came within ms.
	bool quiet(const QString &pattern, int ms) {
		return waitFor(pattern, ms).isEmpty();
	}

private:
	QProcess _process;
	QStringList _lines;
};

} // namespace MeetingTest
