#pragma once

// The whole client under X with a window manager, signed in by itself to the test chat server as
// Alice (who signed in before and let the client remember her), with its own session bus and
// keyring: the window found, driven with xdotool, pictures of the screen taken, and what the window
// shows read from the client's test probe (tests/e2e/clientprobe.cpp).
// Call start() from initTestCase (after GuiTest::startWidgetLayer), launch() to run the client.

#include "clientsession.h"
#include "keyring.h"

#include "core/constants.h"
#include "xmpp/xmppaccounts.h"

#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace AppTest {

class SignedInClient {
public:
	// The window manager, bus, keyring, chat server and program folder; false on failure. With a
	// storage address the server sends the client's attachments there.
	bool start(const QString &storage = QString()) {
		if (!ClientSession::startWindowManager(_windowManager)) {
			return false;
		}
		_busAddress = startPrivateBus(_bus);
		if (_busAddress.isEmpty() || !QDir().mkpath(_dir.filePath("run"))) {
			return false;
		}
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		if (!DesktopTest::startKeyring(_keyring, _dir.filePath("keyring"), _busAddress)) {
			return false;
		}
		qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());

		if (!_server.start(_dir.filePath("server"),
				storage.isEmpty() ? QStringList() : QStringList{ "--storage", storage })) {
			return false;
		}
		_program = _server.programFolder(_dir.filePath("program"));
		if (_program.isEmpty()) {
			return false;
		}
		// English was chosen on the first run: the buttons are found by their English texts.
		_home = _dir.filePath("home");
		if (!ClientSession::chooseEnglish(_home)) {
			return false;
		}
		XmppStorage::AccountManager accounts(workingFolder(_home));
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

	// A window manager on the display DISPLAY names now (the one before it gone with its X server).
	bool restartWindowManager() {
		_windowManager.stop();
		return ClientSession::startWindowManager(_windowManager);
	}

	// Runs the client (with arguments) until it is connected and its window is shown, sized width x
	// height and active.
	bool launch(int width, int height, const QStringList &arguments = {}) {
		auto env = clientEnvironment(_home, _busAddress);
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("PEXI_TEST_PROBE", probePath());
		_client.setEnvironment(env);
		if (!_client.start(_program + "pexichat", arguments, 90000, 0,
				QRegularExpression("pexi connected, start away timer by updateStatus"))) {
			qWarning("%s", _client.output().right(4000).constData());
			return false;
		}
		_window = ClientSession::findWindow(_client.pid());
		if (_window.isEmpty()) {
			return false;
		}
		ClientSession::xdo({ "windowsize", "--sync", _window, QString::number(width), QString::number(height) });
		ClientSession::xdo({ "windowactivate", "--sync", _window });
		return true;
	}

	// SIGTERM, then the client's exit: true when it ended by itself with result 0.
	bool quit() {
		return _client.isRunning() && ClientSession::stopClient(_client);
	}

	// SIGKILL, as a crash or a lost power would end it: true once it is gone.
	bool kill() {
		::kill(pid_t(_client.pid()), SIGKILL);
		return waitFor([&] { return !_client.isRunning(); }, 10000);
	}

	// The chat server stopped (SIGSTOP) and resumed: it reads nothing meanwhile.
	void pauseServer(bool paused) {
		::kill(pid_t(_server.pid()), paused ? SIGSTOP : SIGCONT);
	}

	// Stops a client still running and keeps its output beside the pictures.
	void finish(const QString &logName) {
		if (_client.isRunning()) {
			ClientSession::stopClient(_client);
		}
		QFile log(QDir::current().filePath(logName));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_client.output());
		}
	}

	QJsonObject control(const QJsonObject &command) { return _server.control(command); }
	// The server's records (messages, iqs, ...).
	QJsonObject state() { return _server.state(); }

	// What the client's window shows, from its probe; empty when it does not answer.
	QJsonObject probe() { return ClientSession::askProbe(probePath()); }
	// Another request of the probe ("slow end <ms>", ...).
	QJsonObject probe(const QByteArray &command) { return ClientSession::askProbe(probePath(), command); }

	QString output() { return QString::fromUtf8(_client.output()); }
	int count(const QString &text) { return output().count(text); }
	QString window() const { return _window; }
	qint64 pid() { return _client.pid(); }
	bool isRunning() const { return _client.isRunning(); }
	// How the client ended ("status N", "crash (...)"), once it has.
	QString ending() const { return _client.ending(); }
	QString home() const { return _home; }
	// The local socket of the client's single-instance check, in its runtime folder, as named by
	// serverName (SingleInstance::serverName: the tests that link the program's library pass it).
	template <typename Naming>
	QString singleInstanceName(Naming serverName) const {
		return serverName(workingFolder(_home), _dir.filePath("run"));
	}
	QRect windowGeometry() const { return ClientSession::windowGeometry(_window); }

	// Opens the chat with peer the way a link handed to the running client does ("ToPhone:" on its
	// single-instance socket, named as singleInstanceName does): true once the window shows it.
	template <typename Naming>
	bool openChat(const QString &peer, Naming serverName) {
		QLocalSocket socket;
		socket.connectToServer(singleInstanceName(serverName));
		if (!socket.waitForConnected(5000)) {
			return false;
		}
		const auto shown = QStringLiteral("show peer %1 history").arg(peer);
		const auto before = count(shown);
		socket.write(QStringLiteral("ToPhone:%1;").arg(peer.mid(1)).toUtf8());
		return socket.waitForBytesWritten(5000)
			&& waitFor([&] { return count(shown) > before; }, 10000)
			&& waitFor([&] { return probe().value("open").toString() == peer; }, 10000);
	}

	// The pointer to a point of the window.
	void moveTo(const QPoint &at) {
		ClientSession::xdo({ "mousemove", "--window", _window, QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(200);
	}

	void click(const QPoint &at) {
		ClientSession::click(_window, at);
		QTest::qWait(200);
	}

	void type(const QString &text) { ClientSession::type(text); }
	void key(const QString &name) { ClientSession::key(name); }

	// The whole screen, saved in the test's folder.
	QImage screenshot(const QString &name) {
		QTest::qWait(200);
		return ClientSession::screenshot(name);
	}

private:
	QString probePath() const { return _dir.filePath("run/probe"); }

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	ClientSession::ChatServer _server;
	TestSupport::ServerProcess _client;
	QString _busAddress;
	QString _home;
	QString _program;
	QString _window;
};

} // namespace AppTest
