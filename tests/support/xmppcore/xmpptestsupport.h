#pragma once

#include "testsupport.h"

#include <QMap>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>

class XcConfiguration;

namespace XmppTest {

inline const QString kDomain = QStringLiteral("test.local");
inline const QString kMucDomain = QStringLiteral("rooms.test.local");
// The shared signature text: four blanks before each of three base64 runs, 200 characters.
QString testSignatureKey();

// A root authority and a server certificate for the domain, made with the openssl command line.
struct Pki {
	QString caPem;
	QString caKey;
	QString serverPem;
	QString serverKey;
	QString fullChain; // server certificate, then the root

	QSslCertificate ca() const;
	QList<QSslCertificate> chain() const;
	QSslKey key() const;
};

// Creates the files under dir; name keeps several authorities apart in one folder.
bool makePki(const QString &dir, const QString &name, Pki *pki, QString *error);

// A prosody on loopback with a temporary configuration, data folder and test authority.
class ProsodyServer {
public:
	struct Options {
		QMap<QString, QString> users = {
			{ QStringLiteral("u1001"), QStringLiteral("secret-one") },
			{ QStringLiteral("u1002"), QStringLiteral("secret-two") },
		};
		// login session id -> (user, code) for "NOLT-DESKTOP"
		QMap<QString, QPair<QString, QString>> sessions = {
			{ QStringLiteral("sess-1001"), { QStringLiteral("u1001"), QStringLiteral("246810") } },
		};
		QStringList failureUsers; // refused with a failure element instead of a second challenge
		bool leafOnly = false;    // present the server certificate without the root
		bool withSaslModule = true;
		QString extraGlobalConfig;
	};

	ProsodyServer();
	~ProsodyServer();

	bool start(const Options &options);
	bool start() { return start(Options()); }
	void stop();

	quint16 port() const { return _port; }
	const Pki &pki() const { return _pki; }
	QString dir() const;
	// "mechanism user token" lines of every successful login.
	QStringList tokens() const;
	QByteArray log() const;
	qint64 pid() const;
	void pause();
	void resume();

private:
	std::unique_ptr<TestSupport::TempDir> _dir;
	std::unique_ptr<TestSupport::ServerProcess> _process;
	Pki _pki;
	quint16 _port = 0;
};

// A configuration that reaches the server on loopback, with its root pinned.
XcConfiguration clientConfiguration(const ProsodyServer &server, const QString &user, const QString &password);

} // namespace XmppTest
