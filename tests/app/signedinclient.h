#pragma once

// The whole client under X with a window manager, signed in by itself to the test chat server as
// Alice (who signed in before and let the client remember her), with its own session bus and
// keyring: the window found, driven with xdotool, and pictures of the screen taken.
// Call start() from initTestCase (after GuiTest::startWidgetLayer), launch() to run the client.

#include "apptestsupport.h"

#include "core/constants.h"
#include "core/settings.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "xmpp/xmppaccounts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace AppTest {

inline QByteArray xdo(const QStringList &arguments) {
	QProcess process;
	process.start(QStringLiteral("xdotool"), arguments);
	process.waitForFinished(20000);
	return process.readAllStandardOutput();
}

class SignedInClient {
public:
	// The window manager, bus, keyring, chat server and program folder; false on failure. With a
	// storage address the server sends the client's attachments there.
	bool start(const QString &storage = QString()) {
		if (!_windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [] {
				QProcess probe;
				probe.start("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
				probe.waitForFinished(5000);
				return probe.readAllStandardOutput().contains("window id");
			})) {
			return false;
		}
		_busAddress = startPrivateBus(_bus);
		if (_busAddress.isEmpty() || !QDir().mkpath(_dir.filePath("run"))) {
			return false;
		}
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", _dir.filePath("keyring"));
		env.insert("XDG_DATA_HOME", _dir.filePath("keyring/data"));
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		env.insert("DBUS_SESSION_BUS_ADDRESS", _busAddress);
		_keyring.setEnvironment(env);
		_keyring.setInput("test-keyring-password");
		const auto address = _busAddress;
		const auto keyring = _keyring.start("gnome-keyring-daemon",
			{ "--unlock", "--components=secrets", "--foreground" }, 15000, 0, QRegularExpression(), [address] {
				auto bus = QDBusConnection::connectToBus(address, "probe");
				return bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets").value();
			});
		QDBusConnection::disconnectFromBus("probe");
		if (!keyring) {
			return false;
		}
		qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());

		const auto data = _dir.filePath("server");
		auto serverArguments = QStringList{ TestSupport::sourcePath("tests/testserver/pexiserver.py"), "--data", data,
			"--http-port=0", "--xmpp-port=0", "--control-port=0" };
		if (!storage.isEmpty()) {
			serverArguments << "--storage" << storage;
		}
		if (!_server.start("/usr/bin/python3", serverArguments,
				60000, 0, QRegularExpression("pexiserver ready \\{"))) {
			return false;
		}
		QFile description(data + "/server.json");
		if (!description.open(QIODevice::ReadOnly)) {
			return false;
		}
		_description = QJsonDocument::fromJson(description.readAll()).object();

		_program = _dir.filePath("program/");
		QDir().mkpath(_program);
		if (::link(QFile::encodeName(clientPath()).constData(), QFile::encodeName(_program + "pexichat").constData())) {
			return false;
		}
		QFile host(_program + "server_host");
		if (!host.open(QIODevice::WriteOnly)) {
			return false;
		}
		host.write(_description.value("server_host").toString().toUtf8() + "\n");
		host.close();
		if (!QFile::copy(data + "/deployment.json", _program + "deployment.json")) {
			return false;
		}

		_home = _dir.filePath("home");
		const auto working = workingFolder(_home);
		QDir().mkpath(working);
		QFile::setPermissions(working, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		// English was chosen on the first run: the buttons are found by their English texts.
		cSetWorkingDir(working);
		cSetLang(0);
		Local::readSettings();
		Local::finish();
		Local::internal::resetState();
		cSetWorkingDir(QString());
		XmppStorage::AccountManager accounts(working);
		if (!accounts.keepsPasswords()) {
			return false;
		}
		accounts.touchManualLogin("u1001");
		accounts.setLoginType("u1001", kSaslMechanismSignaturePwd);
		accounts.setPassword("u1001", "alice-pass");
		accounts.setPasswordSavedDuration("u1001", XmppStorage::AccountManager::kOneWeek);
		accounts.setLastUsername("u1001");
		return true;
	}

	// Runs the client until it is connected and its window is shown, sized width x height.
	bool launch(int width, int height) {
		auto env = clientEnvironment(_home, _busAddress);
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		env.insert("QT_QPA_PLATFORM", "xcb");
		_client.setEnvironment(env);
		if (!_client.start(_program + "pexichat", {}, 90000, 0,
				QRegularExpression("pexi connected, start away timer by updateStatus"))) {
			qWarning("%s", _client.output().right(4000).constData());
			return false;
		}
		const auto found = waitFor([&] {
			const auto windows = QString::fromLatin1(xdo({ "search", "--onlyvisible", "--pid", QString::number(_client.pid()) }))
				.split('\n', Qt::SkipEmptyParts);
			_window = windows.isEmpty() ? QString() : windows.back();
			return !_window.isEmpty();
		}, 30000);
		if (!found) {
			return false;
		}
		xdo({ "windowsize", "--sync", _window, QString::number(width), QString::number(height) });
		xdo({ "windowactivate", "--sync", _window });
		return true;
	}

	// SIGTERM, then the client's exit: true when it ended by itself with result 0.
	bool quit() {
		if (!_client.isRunning()) {
			return false;
		}
		::kill(pid_t(_client.pid()), SIGTERM);
		return waitFor([&] { return !_client.isRunning(); }, 20000)
			&& _client.output().contains("PexiChat done, result: 0");
	}

	// Stops a client still running and keeps its output beside the pictures.
	void finish(const QString &logName) {
		if (_client.isRunning()) {
			::kill(pid_t(_client.pid()), SIGTERM);
			waitFor([&] { return !_client.isRunning(); }, 20000);
		}
		QFile log(QDir::current().filePath(logName));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_client.output());
		}
	}

	QJsonObject control(const QJsonObject &command) {
		return request("/control", QJsonDocument(command).toJson(QJsonDocument::Compact));
	}

	// The server's records (messages, iqs, ...).
	QJsonObject state() {
		return request("/state", QByteArray());
	}

	QString output() { return QString::fromUtf8(_client.output()); }
	int count(const QString &text) { return output().count(text); }
	QString window() const { return _window; }
	qint64 pid() { return _client.pid(); }
	QString home() const { return _home; }

	QRect windowGeometry() const {
		QRect result;
		for (const auto &line : QString::fromLatin1(xdo({ "getwindowgeometry", "--shell", _window })).split('\n')) {
			if (line.startsWith("X=")) result.moveLeft(line.mid(2).toInt());
			if (line.startsWith("Y=")) result.moveTop(line.mid(2).toInt());
			if (line.startsWith("WIDTH=")) result.setWidth(line.mid(6).toInt());
			if (line.startsWith("HEIGHT=")) result.setHeight(line.mid(7).toInt());
		}
		return result;
	}

	// The pointer to a point of the window.
	void moveTo(const QPoint &at) {
		xdo({ "mousemove", "--window", _window, QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(200);
	}

	void click(const QPoint &at) {
		moveTo(at);
		xdo({ "click", "1" });
		QTest::qWait(500);
	}

	void type(const QString &text) {
		xdo({ "type", "--delay", "30", text });
		QTest::qWait(300);
	}

	void key(const QString &name) {
		xdo({ "key", name });
		QTest::qWait(300);
	}

	// The whole screen, saved in the test's folder.
	QImage screenshot(const QString &name) {
		QTest::qWait(700);
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		shot.save(QDir::current().filePath(name));
		return shot;
	}

private:
	QJsonObject request(const QString &path, const QByteArray &body) {
		QNetworkAccessManager network;
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
			.arg(_description.value("control_port").toInt()).arg(path)));
		request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
		auto reply = body.isNull() ? network.get(request) : network.post(request, body);
		QEventLoop loop;
		QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		QTimer::singleShot(10000, &loop, &QEventLoop::quit);
		loop.exec();
		const auto result = QJsonDocument::fromJson(reply->readAll()).object();
		reply->deleteLater();
		return result;
	}

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	TestSupport::ServerProcess _server;
	TestSupport::ServerProcess _client;
	QString _busAddress;
	QString _home;
	QString _program;
	QString _window;
	QJsonObject _description;
};

} // namespace AppTest
