#include "xmpptestsupport.h"

#include "XcConfiguration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <csignal>

namespace XmppTest {

namespace {

bool run(const QString &dir, const QStringList &arguments, QString *error) {
	QProcess process;
	process.setWorkingDirectory(dir);
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(QStringLiteral("openssl"), arguments);
	if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode()) {
		if (error) {
			*error = QStringLiteral("openssl %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(process.readAll()));
		}
		return false;
	}
	return true;
}

bool writeFile(const QString &path, const QByteArray &data) {
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString luaString(const QString &text) {
	auto result = text;
	result.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
	return QLatin1Char('"') + result + QLatin1Char('"');
}

} // namespace

QString testSignatureKey() {
	const auto run1 = QStringLiteral("MIGJAoGBAL5Ylz1Q9Tzh3C0wVxJ2cpn8oS4gH7dEJrQeVtKs6mWnA0b3fLyZ1uXqIaP");
	const auto run2 = QStringLiteral("c8vNkR5oD2jSgT9hUeB4wYl0iF7mK3zQxHtRpE6aWnC1dVbL8sJ2yMuG5oXqPfA0");
	const auto run3 = QStringLiteral("k9NrT3eZ7cWvY1hB4jL6mQ8sD2gF5uX0oAiK3pRnE7tHbV9wCyJ1AgMBAAE=");
	return QStringLiteral("    ") + run1.left(64) + QStringLiteral("    ") + run2.left(64)
		+ QStringLiteral("    ") + run3.left(60);
}

QSslCertificate Pki::ca() const {
	return QSslCertificate(readFile(caPem));
}

QList<QSslCertificate> Pki::chain() const {
	return QSslCertificate::fromData(readFile(fullChain));
}

QSslKey Pki::key() const {
	return QSslKey(readFile(serverKey), QSsl::Ec);
}

bool makePki(const QString &dir, const QString &name, Pki *pki, QString *error) {
	const auto path = [&](const QString &file) { return dir + QLatin1Char('/') + name + QLatin1Char('-') + file; };
	pki->caPem = path(QStringLiteral("ca.pem"));
	pki->caKey = path(QStringLiteral("ca.key"));
	pki->serverPem = path(QStringLiteral("server.pem"));
	pki->serverKey = path(QStringLiteral("server.key"));
	pki->fullChain = path(QStringLiteral("fullchain.pem"));
	const auto csr = path(QStringLiteral("server.csr"));
	const auto ext = path(QStringLiteral("server.ext"));
	const QStringList ecKey = { QStringLiteral("-newkey"), QStringLiteral("ec"),
		QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
	if (!run(dir, QStringList{ QStringLiteral("req"), QStringLiteral("-x509") } + ecKey + QStringList{
			QStringLiteral("-keyout"), pki->caKey, QStringLiteral("-out"), pki->caPem,
			QStringLiteral("-days"), QStringLiteral("3"),
			QStringLiteral("-subj"), QStringLiteral("/CN=Test Root ") + name,
			QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
			QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") }, error)) {
		return false;
	}
	if (!run(dir, QStringList{ QStringLiteral("req") } + ecKey + QStringList{
			QStringLiteral("-keyout"), pki->serverKey, QStringLiteral("-out"), csr,
			QStringLiteral("-subj"), QStringLiteral("/CN=") + kDomain }, error)) {
		return false;
	}
	if (!writeFile(ext, QByteArrayLiteral("basicConstraints=CA:FALSE\n"
			"subjectAltName=DNS:test.local,DNS:rooms.test.local,IP:127.0.0.1\n"
			"extendedKeyUsage=serverAuth\n"))) {
		return false;
	}
	if (!run(dir, { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
			QStringLiteral("-CA"), pki->caPem, QStringLiteral("-CAkey"), pki->caKey,
			QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), pki->serverPem,
			QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext }, error)) {
		return false;
	}
	return writeFile(pki->fullChain, readFile(pki->serverPem) + readFile(pki->caPem));
}

ProsodyServer::ProsodyServer() = default;

ProsodyServer::~ProsodyServer() {
	stop();
}

QString ProsodyServer::dir() const {
	return _dir ? _dir->path() : QString();
}

bool ProsodyServer::start(const Options &options) {
	_dir = std::make_unique<TestSupport::TempDir>();
	if (!_dir->isValid()) {
		return false;
	}
	const auto dir = _dir->path();
	const auto plugins = TestSupport::sourcePath(QStringLiteral("tests/xmppcore/prosody"));
	if (!QFile::exists(plugins + QStringLiteral("/mod_nolt_sasl.lua"))) {
		qWarning("The prosody test module is not at %s (is PEXI_SOURCE_DIR set?)", qPrintable(plugins));
		return false;
	}
	QString error;
	if (!makePki(dir, QStringLiteral("prosody"), &_pki, &error)) {
		qWarning("%s", qPrintable(error));
		return false;
	}
	_port = TestSupport::freeLoopbackPort();

	// Accounts in the internal store: one file per user under the encoded host name.
	const auto accounts = dir + QStringLiteral("/data/test%2elocal/accounts");
	QDir().mkpath(accounts);
	for (auto i = options.users.cbegin(); i != options.users.cend(); ++i) {
		writeFile(accounts + QLatin1Char('/') + i.key() + QStringLiteral(".dat"),
			QStringLiteral("return { [\"password\"] = %1; };\n").arg(luaString(i.value())).toUtf8());
	}

	QString sessions;
	for (auto i = options.sessions.cbegin(); i != options.sessions.cend(); ++i) {
		sessions += QStringLiteral("[%1] = { user = %2, code = %3 }; ")
			.arg(luaString(i.key()), luaString(i.value().first), luaString(i.value().second));
	}
	QStringList failureUsers;
	for (const auto &user : options.failureUsers) {
		failureUsers.append(luaString(user));
	}
	QStringList modules = { "roster", "saslauth", "tls", "disco", "ping", "time", "version" };
	if (options.withSaslModule) {
		modules.append(QStringLiteral("nolt_sasl"));
	}
	QStringList quotedModules;
	for (const auto &module : modules) {
		quotedModules.append(luaString(module));
	}
	QString config;
	QTextStream out(&config);
	out << "run_as_root = true\n"
		<< "pidfile = " << luaString(dir + "/prosody.pid") << "\n"
		<< "data_path = " << luaString(dir + "/data") << "\n"
		<< "plugin_paths = { " << luaString(plugins) << " }\n"
		<< "log = { { levels = { min = \"debug\" }, to = \"file\", filename = " << luaString(dir + "/prosody.log") << " } }\n"
		<< "interfaces = { \"127.0.0.1\" }\n"
		<< "c2s_interfaces = { \"127.0.0.1\" }\n"
		<< "c2s_ports = { " << _port << " }\n"
		<< "modules_enabled = { " << quotedModules.join(", ") << " }\n"
		<< "modules_disabled = { \"s2s\", \"s2s_auth_certs\", \"offline\" }\n"
		<< "authentication = \"internal_plain\"\n"
		<< "storage = \"internal\"\n"
		<< "c2s_require_encryption = true\n"
		<< "certificates = " << luaString(dir + "/nocerts") << "\n"
		<< "ssl = { certificate = " << luaString(options.leafOnly ? _pki.serverPem : _pki.fullChain)
			<< ", key = " << luaString(_pki.serverKey) << " }\n"
		<< "nolt_signature_key = " << luaString(testSignatureKey()) << "\n"
		<< "nolt_sessions = { " << sessions << "}\n"
		<< "nolt_token_log = " << luaString(dir + "/tokens.log") << "\n"
		<< "nolt_failure_users = { " << failureUsers.join(", ") << " }\n"
		<< options.extraGlobalConfig << "\n"
		<< "VirtualHost \"test.local\"\n"
		<< "Component \"rooms.test.local\" \"muc\"\n"
		<< "  restrict_room_creation = false\n"
		<< "  muc_room_locking = false\n";
	out.flush();
	const auto configPath = dir + QStringLiteral("/prosody.cfg.lua");
	writeFile(configPath, config.toUtf8());

	_process = std::make_unique<TestSupport::ServerProcess>();
	_process->setWorkingDirectory(dir);
	if (!_process->start(QStringLiteral("prosody"), { QStringLiteral("-F"), QStringLiteral("--config"), configPath },
			20000, _port)) {
		qWarning("prosody did not start:\n%s\n%s", _process->output().constData(), log().constData());
		return false;
	}
	return true;
}

void ProsodyServer::stop() {
	if (_process) {
		resume();
		_process->stop();
		_process.reset();
	}
}

QStringList ProsodyServer::tokens() const {
	return QString::fromUtf8(readFile(dir() + QStringLiteral("/tokens.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray ProsodyServer::log() const {
	return readFile(dir() + QStringLiteral("/prosody.log"));
}

qint64 ProsodyServer::pid() const {
	return _process ? _process->pid() : 0;
}

void ProsodyServer::pause() {
	if (pid() > 0) {
		::kill(pid_t(pid()), SIGSTOP);
	}
}

void ProsodyServer::resume() {
	if (pid() > 0) {
		::kill(pid_t(pid()), SIGCONT);
	}
}

XcConfiguration clientConfiguration(const ProsodyServer &server, const QString &user, const QString &password) {
	XcConfiguration config;
	config.setHost(QStringLiteral("127.0.0.1"));
	config.setPort(server.port());
	config.setDomain(kDomain);
	config.setUser(user);
	config.setPassword(password);
	config.setStreamSecurityMode(XcConfiguration::TLSRequired);
	config.setCaCertificates({ server.pki().ca() });
	config.setPinnedCaCertificates({ server.pki().ca() });
	config.setSignatureKey(testSignatureKey());
	config.setAppPlatform(QStringLiteral("desktop.lnx"));
	config.setAppVersion(QStringLiteral("1.0.0"));
	config.setSendInitialPresence(false);
	config.setSendRosterRequest(false);
	return config;
}

} // namespace XmppTest
