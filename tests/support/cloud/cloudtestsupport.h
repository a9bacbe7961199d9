#pragma once

// The loopback servers of the cloud file tests (tests/cloudfile/cloudserver.py), a test CA made
// with the openssl command line, and a stand-in session that issues upload tokens.

#include "http/cloudsession.h"
#include "http/cloudsettings.h"
#include "testsupport.h"

#include "core/session_identity.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <memory>

namespace CloudTest {

inline bool runOpenssl(const QString &dir, const QStringList &args) {
	QProcess process;
	process.setWorkingDirectory(dir);
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(QStringLiteral("openssl"), args);
	if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
		qWarning().noquote() << "openssl" << args.join(' ') << process.readAll();
		return false;
	}
	return true;
}

// A CA and a server certificate for localhost and 127.0.0.1 signed by it, in dir.
struct Certificates {
	QString ca;
	QString cert;
	QString key;
};

inline bool makeCertificates(const QString &dir, const QString &prefix, Certificates &out) {
	out.ca = dir + "/" + prefix + "ca.crt";
	out.cert = dir + "/" + prefix + "server.crt";
	out.key = dir + "/" + prefix + "server.key";
	const QString caKey = dir + "/" + prefix + "ca.key";
	const QString csr = dir + "/" + prefix + "server.csr";
	const QString ext = dir + "/" + prefix + "ext.cnf";
	QFile extFile(ext);
	if (!extFile.open(QIODevice::WriteOnly)) {
		return false;
	}
	extFile.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
	extFile.close();
	const QStringList ec{ "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
	return runOpenssl(dir, QStringList{ "req", "-x509" } + ec + QStringList{ "-keyout", caKey, "-out", out.ca,
			"-days", "2", "-subj", "/CN=Cloud Test CA " + prefix,
			"-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" })
		&& runOpenssl(dir, QStringList{ "req" } + ec + QStringList{ "-keyout", out.key, "-out", csr, "-subj", "/CN=localhost" })
		&& runOpenssl(dir, { "x509", "-req", "-in", csr, "-CA", out.ca, "-CAkey", caKey, "-CAcreateserial",
			"-out", out.cert, "-days", "2", "-extfile", ext });
}

// Every TLS request of the process then trusts the CA (besides the system's).
inline bool trustCa(const QString &caPath) {
	const auto certs = QSslCertificate::fromPath(caPath);
	if (certs.isEmpty()) {
		return false;
	}
	auto config = QSslConfiguration::defaultConfiguration();
	config.setCaCertificates(config.caCertificates() + certs);
	QSslConfiguration::setDefaultConfiguration(config);
	return true;
}

inline QByteArray readAll(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Bytes that differ at every offset class, so a shifted or lost block shows.
inline QByteArray pattern(qint64 size, quint32 seed = 1) {
	QByteArray result(int(size), Qt::Uninitialized);
	quint32 x = seed * 2654435761u + 12345u;
	for (qint64 i = 0; i < size; ++i) {
		x = x * 1103515245u + 12345u;
		result[int(i)] = char(x >> 24);
	}
	return result;
}

// A file of size bytes written in blocks (for files larger than one buffer should hold).
inline bool writePattern(const QString &path, qint64 size, quint32 seed = 1) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return false;
	}
	const qint64 block = 1 << 20;
	for (qint64 done = 0; done < size; done += block) {
		const QByteArray data = pattern(qMin(block, size - done), seed + quint32(done / block));
		if (file.write(data) != data.size()) {
			return false;
		}
	}
	return true;
}

inline bool sameFiles(const QString &a, const QString &b) {
	QFile fa(a), fb(b);
	if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) {
		return false;
	}
	while (!fa.atEnd()) {
		if (fa.read(1 << 20) != fb.read(1 << 20)) {
			return false;
		}
	}
	return true;
}

// One instance of the loopback server with its own data folder.
class Server {
public:
	bool start(bool tls, const Certificates &certs = Certificates(), const QString &redirectBase = QString()) {
		_tls = tls;
		// The free port may be taken by another process before the server binds it: try a new one.
		for (int attempt = 0; attempt < 3; ++attempt) {
			_port = TestSupport::freeLoopbackPort();
			QStringList args{ TestSupport::sourcePath("tests/cloudfile/cloudserver.py"), "--port", QString::number(_port),
				"--data", _data.path() };
			if (tls) {
				args << "--cert" << certs.cert << "--key" << certs.key;
			}
			if (!redirectBase.isEmpty()) {
				args << "--redirect-base" << redirectBase;
			}
			if (_port && _process.start("python3", args, 15000, 0, QRegularExpression("READY"))) {
				return true;
			}
			qWarning("cloud test server did not start: %s", _process.output().constData());
			_process.stop();
		}
		return false;
	}

	quint16 port() const { return _port; }
	// Base address on the given host name (127.0.0.1 or localhost: two origins of one server).
	QString base(const QString &host = QStringLiteral("127.0.0.1")) const {
		return QString("%1://%2:%3").arg(_tls ? "https" : "http", host).arg(_port);
	}
	QString dataPath(const QString &name = QString()) const { return _data.filePath(name); }
	QString storePath(const QString &name) const { return _data.filePath("store/" + name); }

	void putFile(const QString &name, const QByteArray &data) { writeAll(storePath(name), data); }
	void failOnce(const QString &segment) { writeAll(_data.filePath("fail-once-" + QString(segment).replace('/', '_')), "1"); }
	void release(const QString &name) { writeAll(_data.filePath("release-" + name), "1"); }

	QList<QJsonObject> requests() const {
		QList<QJsonObject> result;
		const auto lines = readAll(_data.filePath("requests.jsonl")).split('\n');
		for (const auto &line : lines) {
			if (!line.trimmed().isEmpty()) {
				result.append(QJsonDocument::fromJson(line).object());
			}
		}
		return result;
	}
	// Requests whose target begins with the prefix.
	QList<QJsonObject> requests(const QString &prefix) const {
		QList<QJsonObject> result;
		for (const auto &r : requests()) {
			if (r["target"].toString().startsWith(prefix)) {
				result.append(r);
			}
		}
		return result;
	}
	void clearRequests() { QFile::remove(_data.filePath("requests.jsonl")); }

private:
	TestSupport::TempDir _data;
	TestSupport::ServerProcess _process;
	quint16 _port = 0;
	bool _tls = false;
};

// The session side of the uploads: the chat server's upload tokens, answered on the next turn of
// the event loop like a real request, and the application server's address.
class FakeSession final : public cloudFile::SessionHost {
public:
	enum class Answer {
		Token,
		EmptyToken,
		Refuse,
		Never,
	};

	QString accessTokenText = QStringLiteral("access-token-secret");
	QString self = QStringLiteral("u100");
	QString appHost;
	quint16 appPort = 0;

	// Token back end.
	Answer tokenAnswer = Answer::Token;
	int refuseCode = 10106;
	QString refuseText = QStringLiteral("refused");
	int tokenRequests = 0;
	QString lastPolicy;
	PeerName lastPeer;
	quint64 lastSize = 0;
	QString issuedToken() const { return QString("upload-token-%1").arg(tokenRequests); }

	// Chunked back end.
	Answer zurodazAnswer = Answer::Token;
	QString publicUrl;
	QString fid = QStringLiteral("7,0f00ba");
	quint64 chunkSize = 0;
	// When set, used as given; otherwise one id per chunk the size needs.
	QStringList chunkIds;
	int zurodazRequests = 0;

	QString accessToken() override { return accessTokenText; }
	QString appServerHost() override { return appHost; }
	quint16 appServerPort() override { return appPort; }
	bool requestUploadToken(const PeerName &peer, const QString &policy, quint64 size,
			cloudFile::UploadTokenCallback callback) override {
		++tokenRequests;
		lastPolicy = policy;
		lastPeer = peer;
		lastSize = size;
		const QString token = issuedToken();
		const Answer answer = tokenAnswer;
		const int code = refuseCode;
		const QString text = refuseText;
		if (answer == Answer::Never) {
			return true;
		}
		QTimer::singleShot(0, [=] {
			switch (answer) {
			case Answer::Token: callback(true, token, 0, QStringLiteral("id")); break;
			case Answer::EmptyToken: callback(true, QString(), 0, QStringLiteral("id")); break;
			default: callback(false, QString(), code, text); break;
			}
		});
		return true;
	}
	QString requestZurodazUploadToken(const PeerName &peer, quint64 size) override {
		Q_UNUSED(peer);
		const QString id = QString("zreq-%1").arg(++zurodazRequests);
		const Answer answer = zurodazAnswer;
		if (answer == Answer::Never) {
			return id;
		}
		QStringList ids = chunkIds;
		if (chunkSize && ids.isEmpty()) {
			const quint64 count = (size + chunkSize - 1) / chunkSize;
			for (quint64 i = 0; i < count; ++i) {
				ids << QString("%1_%2").arg(fid).arg(i + 1);
			}
		}
		const QString url = publicUrl, whole = fid;
		const quint64 chunk = chunkSize;
		const int code = refuseCode;
		const QString text = refuseText;
		QTimer::singleShot(0, [=] {
			const auto events = cloudFile::cloudEvents();
			if (answer == Answer::Refuse) {
				emit events->getZurodazChunksUploadTokenFailed(id, code, text);
			} else {
				emit events->getZurodazChunksUploadTokenSucc(id, url, whole, chunk, ids);
			}
		});
		return id;
	}

	void install() {
		Xmpp::setSelf(self);
		cloudFile::setSessionHost(this);
	}

	static void uninstall() {
		cloudFile::setSessionHost(nullptr);
		Xmpp::setSelf(QString());
	}
};

// Runs the event loop until the predicate holds; false after timeoutMs, which grows with the
// emulator's time scale (encryption and transfers run several times slower there). The loop waits
// for events (no sleeping between turns), so transfers run at full speed meanwhile.
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs = 20000) {
	if (predicate()) {
		return true;
	}
	QEventLoop loop;
	QTimer poll;
	QTimer deadline;
	bool held = false;
	QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
		if (predicate()) {
			held = true;
			loop.quit();
		}
	});
	QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
	poll.start(2);
	deadline.setSingleShot(true);
	deadline.start(TestSupport::scaledMs(timeoutMs));
	loop.exec();
	return held || predicate();
}

} // namespace CloudTest
