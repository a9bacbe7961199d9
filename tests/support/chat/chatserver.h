#pragma once

// The loopback test chat server (tests/testserver/pexiserver.py) for tests that drive the real
// session manager against it: started in a temporary folder that also holds the program's working
// and program folders, its control port (records and behaviour), and a signed-in session.

#include "core/settings.h"
#include "xmppdeployment.h"
#include "xmppgroup.h"
#include "xmpppeers.h"
#include "smkeysstore.h"
#include "storage/localdb.h"
#include "testsupport.h"
#include "xmppmanager.h"
#include "xmppiqmanager.h"
#include "xmpprequestframe.h"
#include "xmppslices.h"
#include "xmppserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <utility>

namespace ChatTest {

// Waits for what must come at all (a sign-in, a reply, a burst), grown under the emulator: there,
// at the end of a busy run, a 700-message burst's receipts took 19.5 s.
inline const int kWait = TestSupport::scaledMs(15000);

class ChatServer {
public:
	// Where the program finds the deployment the server wrote: loaded at once, or as a file beside
	// the program, read before discovery as a user trying it would.
	enum class Deployment {
		Loaded,
		BesideProgram,
	};

	// Starts the server and points the program at it: working folder "work/", program folder "bin/"
	// with the server host file, and the deployment. A config file replaces parts of the server's
	// built-in configuration. False (with a warning) on failure.
	bool start(const QString &folder, Deployment deployment = Deployment::Loaded, const QString &config = QString()) {
		const QDir dir(folder);
		const auto working = dir.filePath(QStringLiteral("work/"));
		const auto exe = dir.filePath(QStringLiteral("bin/"));
		if (!QDir().mkpath(working) || !QDir().mkpath(exe)) {
			return false;
		}
		cSetWorkingDir(working);
		cSetExeDir(exe);
		_data = dir.filePath(QStringLiteral("server"));
		_config = config;
		if (!run({ QStringLiteral("--http-port=0"), QStringLiteral("--xmpp-port=0"), QStringLiteral("--control-port=0") })) {
			return false;
		}
		const auto written = _data + QStringLiteral("/deployment.json");
		if (deployment == Deployment::Loaded
				? !Xmpp::loadDeploymentConfig(written)
				: !QFile::copy(written, exe + QStringLiteral("deployment.json"))) {
			return false;
		}
		QFile host(exe + QStringLiteral("server_host"));
		if (!host.open(QIODevice::WriteOnly)) {
			return false;
		}
		host.write(_description.value(QStringLiteral("server_host")).toString().toUtf8() + "\n");
		return true;
	}

	QJsonObject description() const {
		return _description;
	}

	// What the server printed so far (its log), for a failure to show.
	QByteArray output() {
		return _process.output();
	}

	// Stopped and started again on the same ports and data folder, as a server that restarts.
	bool restart() {
		_process.stop();
		const auto port = [&](const char *option, const char *name) {
			return QStringLiteral("--%1=%2").arg(QLatin1String(option)).arg(_description.value(QLatin1String(name)).toInt());
		};
		return run({ port("http-port", "https_port"), port("xmpp-port", "xmpp_port"), port("control-port", "control_port") });
	}

	// The server stopped (SIGSTOP: it reads nothing, its connections stay up) and resumed.
	void pause(bool paused) {
		::kill(pid_t(_process.pid()), paused ? SIGSTOP : SIGCONT);
	}

	QByteArray http(const QByteArray &method, const QString &path, const QJsonObject &body = {}) {
		QNetworkAccessManager network;
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
			.arg(_description.value(QStringLiteral("control_port")).toInt()).arg(path)));
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
		auto reply = method == "GET"
			? network.get(request)
			: network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
		QEventLoop loop;
		QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
		loop.exec();
		const auto data = reply->readAll();
		reply->deleteLater();
		return data;
	}

	QJsonObject control(const QJsonObject &command) {
		return QJsonDocument::fromJson(http("POST", QStringLiteral("/control"), command)).object();
	}

	// How the server answers the requests of one namespace path: "ok", "refuse" (code and text in
	// the reply), "error", "noresult" or "stall".
	void setMode(const QString &path, const QString &mode, int code = 5, const QString &text = QStringLiteral("not allowed")) {
		control({ { QStringLiteral("action"), QStringLiteral("mode") }, { QStringLiteral("path"), path },
			{ QStringLiteral("mode"), mode }, { QStringLiteral("code"), code }, { QStringLiteral("text"), text } });
	}

	// The same for the next requests of the path only (every resend of one counts), "ok" after them.
	void setModeFor(int requests, const QString &path, const QString &mode) {
		control({ { QStringLiteral("action"), QStringLiteral("mode") }, { QStringLiteral("path"), path },
			{ QStringLiteral("mode"), mode }, { QStringLiteral("times"), requests } });
	}

	void clearRecords() {
		control({ { QStringLiteral("action"), QStringLiteral("clear") } });
	}

	// What the server received and did, as GET /state reports it.
	QJsonObject state() {
		return QJsonDocument::fromJson(http("GET", QStringLiteral("/state"))).object();
	}

	// The service requests recorded since the last clear, of one path when given.
	QJsonArray requests(const QString &path = QString()) {
		QJsonArray result;
		const auto all = state().value(QStringLiteral("requests")).toArray();
		for (const auto &entry : all) {
			if (path.isEmpty() || entry.toObject().value(QStringLiteral("path")).toString() == path) {
				result.append(entry);
			}
		}
		return result;
	}

private:
	bool run(const QStringList &ports) {
		auto arguments = QStringList{ TestSupport::sourcePath(QStringLiteral("tests/testserver/pexiserver.py")),
			QStringLiteral("--data"), _data } + ports;
		if (!_config.isEmpty()) {
			arguments << QStringLiteral("--config") << _config;
		}
		if (!_process.start(QStringLiteral("/usr/bin/python3"), arguments,
				60000, 0, QRegularExpression(QStringLiteral("pexiserver ready \\{")))) {
			qWarning("the test chat server did not start");
			return false;
		}
		QFile description(_data + QStringLiteral("/server.json"));
		if (!description.open(QIODevice::ReadOnly)) {
			return false;
		}
		_description = QJsonDocument::fromJson(description.readAll()).object();
		return !_description.isEmpty();
	}

	TestSupport::ServerProcess _process;
	QString _data;
	QString _config;
	QJsonObject _description;
};

// No request of the session manager is waiting for its outcome, and no answer or request is being
// made a slice at a time (the sign-in's changed-chats request is gathered so before it is sent: an
// emulated machine took long enough for a test to go on before it).
inline bool settled() {
	const auto manager = Xmpp::xmppManager();
	return manager->iqRequestManager().pendingCount() == 0 && !manager->requestFrame().replySlices().busy();
}

// Creates the session manager, which finds the server through the deployment; true once it has.
inline bool discoverServer() {
	QSignalSpy discovered(Xmpp::xmppManager(), &Xmpp::XmppManager::serverDiscoverSucceed);
	Xmpp::createXmppManager();
	return TestSupport::waitAllowingForLoad([&] { return discovered.count() > 0; }, kWait);
}

// Signs in and does what the main window does next (account database, stores, fetch), until the
// session is online and its start-up requests have their outcomes (only online without untilSettled:
// for a server that leaves some unanswered).
inline bool signIn(const QString &user, const QString &password, const QString &resource, bool untilSettled = true) {
	const auto manager = Xmpp::xmppManager();
	QSignalSpy succeeded(manager, &Xmpp::XmppManager::loginSucceed);
	QSignalSpy online(manager, &Xmpp::XmppManager::xmppOnline);
	// Each step's wait allows for what the machine withheld: an emulated test at the lowest
	// priority beside busy native tests got no processor for minutes.
	if (!manager->passwordLogin(user, password, resource, false)
		|| !TestSupport::waitAllowingForLoad([&] { return succeeded.count() > 0; }, kWait)) {
		return false;
	}
	const auto me = Xmpp::self();
	if (!Local::DB::initDB(me + QLatin1Char('@') + Xmpp::server()->xmppDomain,
			SMKeysStore::instance().sharedSecret(me, me))) {
		return false;
	}
	Xmpp::initData();
	Xmpp::loadData();
	manager->startFetch();
	if (!TestSupport::waitAllowingForLoad([&] { return online.count() > 0; }, kWait)) {
		return false;
	} else if (!untilSettled) {
		return true;
	}
	return TestSupport::waitAllowingForLoad(settled, kWait);
}


// The session of the test's own process signed in against the test chat server, as a test holds it
// for its whole run: the server started in a temporary folder of its own that also holds the
// program's working and program folders (start), the session manager finding it (discover), a user
// signed in (signIn); at the end the user logs out and the account's databases close (end, at the
// point of the test's clean-up where that belongs, else the destructor). What a test sets up between
// those steps (its settings, hosts, a keyring, the server's records) goes between the calls.
class SignedInSession {
public:
	SignedInSession() = default;
	SignedInSession(const SignedInSession &) = delete;
	SignedInSession &operator=(const SignedInSession &) = delete;
	~SignedInSession() {
		end();
	}

	bool start(ChatServer::Deployment deployment = ChatServer::Deployment::Loaded, const QString &config = QString()) {
		if (!_dir.isValid()) {
			qWarning("no temporary folder for the test chat server");
			return false;
		}
		return _server.start(_dir.path(), deployment, config);
	}
	bool discover() {
		_discovered = discoverServer();
		return _discovered;
	}
	bool signIn(const QString &user = QStringLiteral("u1001"), const QString &password = QStringLiteral("alice-pass"),
			const QString &resource = QStringLiteral("desktop.lnx.test"), bool untilSettled = true) {
		return ChatTest::signIn(user, password, resource, untilSettled);
	}
	// The three steps, for a test that sets nothing up between them.
	bool open(const QString &user = QStringLiteral("u1001"), const QString &password = QStringLiteral("alice-pass"),
			const QString &resource = QStringLiteral("desktop.lnx.test")) {
		return start() && discover() && signIn(user, password, resource);
	}

	// Logs out and closes the databases, once; nothing when the server was never found.
	void end() {
		if (std::exchange(_discovered, false)) {
			if (const auto manager = Xmpp::xmppManager()) {
				manager->logout(true);
			}
			Local::DB::closeDB();
		}
	}

	ChatServer &server() {
		return _server;
	}
	QString path() const {
		return _dir.path();
	}
	QString filePath(const QString &name) const {
		return _dir.filePath(name);
	}

private:
	TestSupport::TempDir _dir;
	ChatServer _server;
	bool _discovered = false;
};

// A group chat's owner and switches as a test found them, put back when the test ends.
struct KeptGroupState {
	explicit KeptGroupState(const QString &id)
	: group(Xmpp::peerData()->group(id))
	, owner(group->owner())
	, forbidden(group->forbiddenState())
	, voice(group->voiceState()) {
	}
	KeptGroupState(const KeptGroupState &) = delete;
	KeptGroupState &operator=(const KeptGroupState &) = delete;
	~KeptGroupState() {
		group->setOwner(owner);
		group->setForbiddenState(forbidden);
		group->setVoiceState(voice);
	}

	Xmpp::Group *const group;
	const QString owner;
	const bool forbidden;
	const bool voice;
};

} // namespace ChatTest
