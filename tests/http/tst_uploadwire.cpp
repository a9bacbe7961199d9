/*
 * Uploads files to a local server that records raw bytes, and checks both the request and the end
 * that the upload reports. The transmitter tests first set the cloud configuration, which names
 * the server, then create the transmitter, attach signal spies and only then start, so that no
 * signal is missed. CaptureServer plays the far end, and its mode decides when it answers, stalls
 * or closes. For the byte comparisons a second server records the same form sent by
 * QNetworkAccessManager, with the boundary taken from the first request. Two tests drive
 * FormUpload directly to see the HTTP status too.
 */
#include "http/cloudfiletransmitter.h"
#include "http/formupload.h"
#include "http/httpsecurity.h"
#include "http/multipartform.h"

#include "cloudtestsupport.h"

#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace CloudTest;

namespace {

// Hands out plain sockets, or with a certificate set, sockets that take the TLS handshake first.
class TcpOrTlsServer : public QTcpServer {
public:
	Certificates certs;

protected:
	// An empty certificate means plain HTTP, so useTls() has to come before the first connection.
	// A socket that does not take the descriptor is dropped without becoming a pending connection.
	void incomingConnection(qintptr descriptor) override {
		if (certs.cert.isEmpty()) {
			QTcpServer::incomingConnection(descriptor);
			return;
		}
		const auto socket = new QSslSocket(this);
		if (!socket->setSocketDescriptor(descriptor)) {
			delete socket;
			return;
		}
		socket->setLocalCertificate(certs.cert);
		// The key is read as an elliptic curve key, so makeCertificates() has to supply that kind.
		socket->setPrivateKey(certs.key, QSsl::Ec);
		socket->setPeerVerifyMode(QSslSocket::VerifyNone);
		// QTcpServer emits newConnection after this method returns, so accept() attaches its
		// handlers while the handshake is still under way. What readyRead delivers later is
		// already decrypted.
		addPendingConnection(socket);
		socket->startServerEncryption();
	}
};

// A loopback server that keeps every byte of each connection and answers as told.
class CaptureServer : public QObject {
public:
	enum class Mode {
		Answer, // 200 once the whole request is in
		Hold, // reads up to holdAfter bytes, then stops reading and never answers
		Close, // closes without a word once closeAfter bytes are in
		AnswerEarly, // answers earlyStatus once closeAfter bytes are in, reads no more
		AnswerRaw, // sends rawAnswer once the whole request is in, then closes
	};

	// Held by pointer in _connections, because the handlers in accept() keep the raw address,
	// which must not move when the vector grows.
	struct Connection {
		QTcpSocket *socket = nullptr;
		QByteArray bytes;
		bool closedByPeer = false;
		bool answered = false;
	};

	Mode mode = Mode::Answer;
	qint64 holdAfter = 0;
	qint64 closeAfter = 0;
	int earlyStatus = 413;
	QByteArray rawAnswer;

	// Over TLS with this server certificate.
	void useTls(const Certificates &certs) { _server.certs = certs; }

	// Port 0 lets the system choose a free port, so base() and authority() are of use only after
	// this call. One signal may stand for several waiting connections, hence the loop.
	bool listen() {
		connect(&_server, &QTcpServer::newConnection, this, [this] {
			while (const auto socket = _server.nextPendingConnection()) {
				accept(socket);
			}
		});
		return _server.listen(QHostAddress::LocalHost, 0);
	}
	QString base() const {
		return QString("%1://127.0.0.1:%2").arg(_server.certs.cert.isEmpty() ? "http" : "https").arg(_server.serverPort());
	}
	// host:port as the Host header names it.
	QByteArray authority() const { return QString("127.0.0.1:%1").arg(_server.serverPort()).toUtf8(); }
	const std::vector<std::unique_ptr<Connection>> &connections() const { return _connections; }
	// Returns a copy, so the tests can replace the authority in it without touching the record.
	// Before the first connection it is empty.
	QByteArray last() const { return _connections.empty() ? QByteArray() : _connections.back()->bytes; }
	qint64 lastSize() const { return _connections.empty() ? 0 : _connections.back()->bytes.size(); }
	bool lastClosedByPeer() const { return !_connections.empty() && _connections.back()->closedByPeer; }

	// Takes in whatever was left unread (the client's rest and its end).
	void drain() {
		// A buffer size of 0 means no limit, so a socket stalled by Hold mode reads on and can
		// notice that the client is gone. In that mode take() collects nothing past holdAfter, so
		// a test has to call drain() again and again while it waits.
		for (const auto &c : _connections) {
			if (c->socket) {
				c->socket->setReadBufferSize(0);
				c->bytes += c->socket->readAll();
			}
		}
	}

private:
	void accept(QTcpSocket *socket) {
		_connections.push_back(std::make_unique<Connection>());
		const auto c = _connections.back().get();
		c->socket = socket;
		socket->setParent(this);
		if (mode == Mode::Hold) {
			// With Qt's buffer capped, the data backs up in the system's socket buffers until the
			// client can send no more. That keeps a large upload stuck in the middle of its body.
			socket->setReadBufferSize(holdAfter);
		}
		connect(socket, &QTcpSocket::readyRead, this, [this, c] { take(c); });
		// take() sets answered before the server ends a connection, so its own close is not
		// counted as the client's. A disconnect with no answer given is.
		connect(socket, &QTcpSocket::disconnected, this, [c] { c->closedByPeer = !c->answered || c->closedByPeer; });
	}

	// Gives the size of the whole request, head included, or -1 while the blank line after the
	// head is still to come. With that blank line found at 200 and a Content-Length of 50 the
	// result is 200 + 4 + 50 = 254; without the header it is 204, a request with no body.
	static qint64 requestLength(const QByteArray &bytes) {
		const int end = bytes.indexOf("\r\n\r\n");
		if (end < 0) {
			return -1;
		}
		const auto lines = bytes.left(end).split('\n');
		for (const auto &line : lines) {
			if (line.toLower().startsWith("content-length:")) {
				// 15 is the length of "content-length:". Splitting at the line feed leaves a
				// carriage return at the end, which trimmed() removes.
				return end + 4 + line.mid(15).trimmed().toLongLong();
			}
		}
		return end + 4;
	}

	void reply(Connection *c, int status) {
		c->answered = true;
		// The stated length of 2 matches the body, so the client knows the answer is complete
		// although the connection stays open.
		c->socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nContent-Length: 2\r\n\r\nok");
	}

	// Runs for each batch of bytes, so it decides from what has been collected so far, not from
	// the batch. answered makes sure that a connection is answered or closed just once; later
	// bytes are still recorded.
	void take(Connection *c) {
		if (mode == Mode::Hold) {
			if (c->bytes.size() < holdAfter) {
				// Reads no more than what is missing, so the record stops at exactly holdAfter
				// bytes until drain() is called.
				c->bytes += c->socket->read(holdAfter - c->bytes.size());
			}
			return;
		}
		c->bytes += c->socket->readAll();
		if (c->answered) {
			return;
		}
		if (mode == Mode::Answer || mode == Mode::AnswerRaw) {
			const qint64 length = requestLength(c->bytes);
			if (length >= 0 && c->bytes.size() >= length) {
				if (mode == Mode::Answer) {
					reply(c, 200);
				} else {
					c->answered = true;
					c->socket->write(rawAnswer);
					// Sends what is still waiting to be written before it disconnects, so
					// rawAnswer gets out first. An answer without a length is complete only
					// through this end.
					c->socket->disconnectFromHost();
				}
			}
		} else if (c->bytes.size() >= closeAfter) {
			// closeAfter counts the head as well as the body, so a value of 10 ends the request
			// inside its head.
			c->answered = true;
			if (mode == Mode::AnswerEarly) {
				// The connection stays: what the client still sends goes nowhere.
				reply(c, earlyStatus);
			} else {
				c->socket->close();
			}
		}
	}

	TcpOrTlsServer _server;
	std::vector<std::unique_ptr<Connection>> _connections;
};

// Takes the value up to the end of the header line and strips the quotes around it, if there are
// any. A request without a boundary gives an empty array.
QByteArray boundaryOf(const QByteArray &request) {
	const int at = request.indexOf("boundary=");
	if (at < 0) {
		return QByteArray();
	}
	const int end = request.indexOf("\r\n", at);
	QByteArray value = request.mid(at + 9, end - at - 9);
	if (value.startsWith('"') && value.endsWith('"')) {
		value = value.mid(1, value.size() - 2);
	}
	return value;
}

} // namespace

// What goes over the wire for an upload of the token back end: the same bytes as a form posted by
// QNetworkAccessManager, and the ends that must not hang: a cancel in the middle of the body and
// a server that closes early.
class UploadWireTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	TestSupport::TempDir _certDir;
	Certificates _certs;
	FakeSession _session;
	int _serial = 0;

	// The serial number is raised for each call and goes into both the file name and the seed, so
	// two sources of the same size are separate files with different seeds.
	QString source(qint64 size) {
		const QString path = _work.filePath(QString("wire-%1-%2.bin").arg(size).arg(++_serial));
		writePattern(path, size, quint32(size + _serial));
		return path;
	}

	void useServer(const CaptureServer &server) {
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" }, { "upload_url", server.base() + "/upload" },
			{ "file_bucket_name", "bucket-w" } }));
	}

	// The request as QNetworkAccessManager sends a token form with this boundary.
	QByteArray referenceRequest(QNetworkRequest request, const QString &token, const QString &key, const QString &path,
		const QByteArray &boundary, bool tls = false) {
		// A server of its own in the default Answer mode, so the recording under comparison is not
		// touched. An empty result means that no reference could be made, which compareRequests()
		// treats as a failure.
		CaptureServer server;
		if (tls) {
			server.useTls(_certs);
		}
		if (!server.listen()) {
			return QByteArray();
		}
		QNetworkAccessManager network;
		// Keeps a proxy of the machine out of it, which would change the request or take it
		// elsewhere.
		network.setProxy(QNetworkProxy::NoProxy);
		QFile file(path);
		if (!file.open(QIODevice::ReadOnly)) {
			return QByteArray();
		}
		auto form = cloudFile::buildTokenUploadForm(token, key, &file, QFileInfo(path).fileName());
		// Without an explicit boundary Qt would make up a random one, and the two requests could
		// never be equal.
		form->setBoundary(boundary);
		// Only the port is exchanged; path, query and headers stay those of the request handed in.
		QUrl target = request.url();
		target.setPort(QUrl(server.base()).port());
		request.setUrl(target);
		const auto reply = network.post(request, form);
		form->setParent(reply);
		const bool done = waitFor([&] { return reply->isFinished(); });
		// The reply owns the form, and the form reads from file. Deleting the reply here ends that
		// use before file and network leave the scope.
		delete reply;
		if (!done) {
			return QByteArray();
		}
		// The port differs: the rest must not.
		return server.last().replace(server.authority(), "HOST");
	}

	// The sizes are compared first, so a difference in length shows up as two numbers. The warning
	// prints just the heads and the first 300 or so bytes after them, as a body can be several
	// MiB.
	static void compareRequests(const QByteArray &sent, const QByteArray &expected) {
		QVERIFY(!expected.isEmpty());
		if (sent != expected) {
			const int head = qMax(sent.indexOf("\r\n\r\n"), expected.indexOf("\r\n\r\n"));
			qWarning().noquote() << "sent:\n" << sent.left(head + 300) << "\nexpected:\n" << expected.left(head + 300);
		}
		QCOMPARE(sent.size(), expected.size());
		QVERIFY(sent == expected);
	}

private slots:
	void initTestCase() {
		QVERIFY(makeCertificates(_certDir.path(), "w", _certs));
		QVERIFY(trustCa(_certs.ca));
		_session.install();
		cSetWorkingDir(_work.path() + "/");
	}

	void cleanupTestCase() {
		cloudFile::releaseCloudTransmitterFactory();
		FakeSession::uninstall();
	}

	// Runs before each row. Clearing the application server's address keeps the origin set by an
	// https row from reaching a later row.
	void init() {
		_session.tokenAnswer = FakeSession::Answer::Token;
		_session.tokenRequests = 0;
		_session.appHost.clear();
		_session.appPort = 0;
	}

	void sameBytesAsBefore_data() {
		QTest::addColumn<qint64>("size");
		QTest::addColumn<bool>("tls");
		QTest::newRow("empty") << qint64(0) << false;
		QTest::newRow("small") << qint64(1000) << false;
		QTest::newRow("several MiB, not a block multiple") << qint64(5 * 1024 * 1024 + 77) << false;
		// To the application server's origin: the access token goes along.
		QTest::newRow("small, https") << qint64(1000) << true;
		QTest::newRow("several MiB, https") << qint64(5 * 1024 * 1024 + 77) << true;
	}
	void sameBytesAsBefore() {
		QFETCH(qint64, size);
		QFETCH(bool, tls);
		CaptureServer server;
		if (tls) {
			server.useTls(_certs);
		}
		QVERIFY(server.listen());
		if (tls) {
			// Makes the capture server the application server. Its port exists only after
			// listen(), so this can not be done earlier.
			_session.appHost = "127.0.0.1";
			_session.appPort = quint16(QUrl(server.base()).port());
		}
		useServer(server);
		const QString path = source(size);
		std::unique_ptr<cloudFile::CloudFileTransmitter> transmitter(cloudFile::createCloudTransmitter());
		QVERIFY(transmitter);
		QSignalSpy finished(transmitter.get(), &cloudFile::CloudFileTransmitter::finished);
		QSignalSpy failed(transmitter.get(), &cloudFile::CloudFileTransmitter::failed);
		QSignalSpy progress(transmitter.get(), &cloudFile::CloudFileTransmitter::progress);
		transmitter->tuploadFile(1, "u200", "dir/key.bin", path, 30);
		QVERIFY(waitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }));
		QCOMPARE(failed.size(), 0);
		QCOMPARE(finished.first().first().toString(), QString("dir/key.bin"));
		QVERIFY(!progress.isEmpty());
		// The last progress tells the whole body went out.
		QCOMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());
		// The total counts the whole form, that is the fields and boundaries around the file too,
		// so it is above size even for the empty file.
		QVERIFY(progress.last().at(1).toLongLong() > size);

		const QByteArray sent = server.last().replace(server.authority(), "HOST");
		const QByteArray boundary = boundaryOf(sent);
		QVERIFY(boundary.startsWith("boundary_.oOo._"));
		// The prefix takes 15 characters, which leaves 32 after it.
		QCOMPARE(boundary.size(), 47);
		// One comparison for both cases: the token has to be there in the https rows and must be
		// absent in the plain ones.
		QCOMPARE(sent.contains("\r\nX-Access-Token: access-token-secret\r\n"), tls);
		QNetworkRequest request(QUrl(server.base() + "/upload"));
		// Has to see the address of the first server, which the session names as the application
		// server in the https rows. referenceRequest() changes the port only afterwards.
		cloudFile::prepareRequest(request);
		compareRequests(sent, referenceRequest(request, _session.issuedToken(), "dir/key.bin", path, boundary, tls));
	}

	// Headers the request already carries keep their place and value; no default replaces them.
	void requestHeadersAsGiven() {
		CaptureServer server;
		QVERIFY(server.listen());
		const QString path = source(70000);
		// The escapes in path and query have to reach the wire just as QNetworkAccessManager sends
		// them.
		QNetworkRequest request(QUrl(server.base() + "/up%20load/x?a=1&b=%C3%A4"));
		request.setRawHeader("X-Access-Token", "secret");
		request.setRawHeader("Accept-Language", "de");
		request.setRawHeader("User-Agent", "pexi");
		cloudFile::FormUpload upload(request, cloudFile::tokenFormFields("t", QString()), path, QFileInfo(path).fileName());
		QSignalSpy finished(&upload, &cloudFile::FormUpload::finished);
		QVERIFY(upload.start());
		QVERIFY(waitFor([&] { return !finished.isEmpty(); }));
		// finished carries the network error as its first argument and the HTTP status as its
		// second.
		QCOMPARE(finished.first().at(1).toInt(), 200);
		const QByteArray sent = server.last().replace(server.authority(), "HOST");
		compareRequests(sent, referenceRequest(request, "t", QString(), path, boundaryOf(sent)));
	}

	void cancelInTheMiddleOfTheBody() {
		CaptureServer server;
		server.mode = CaptureServer::Mode::Hold;
		// 1 MiB of a file of 32 MiB: far enough to be inside the body and far from its end.
		server.holdAfter = 1 << 20;
		QVERIFY(server.listen());
		useServer(server);
		const qint64 size = 32 * 1024 * 1024;
		std::unique_ptr<cloudFile::CloudFileTransmitter> transmitter(cloudFile::createCloudTransmitter());
		QSignalSpy finished(transmitter.get(), &cloudFile::CloudFileTransmitter::finished);
		QSignalSpy failed(transmitter.get(), &cloudFile::CloudFileTransmitter::failed);
		transmitter->tuploadFile(1, "u200", "cancelled", source(size), 30);
		QVERIFY(waitFor([&] { return server.lastSize() >= server.holdAfter; }));
		QElapsedTimer timer;
		timer.start();
		transmitter->abort();
		// The server neither reads nor answers now, so an abort that waited for it would run over
		// this limit.
		QVERIFY(timer.elapsed() < 1000);
		server.drain();
		// The connection goes with the cancel, long before the body could have been sent.
		QVERIFY(waitFor([&] { server.drain(); return server.lastClosedByPeer(); }, 5000));
		QVERIFY(server.lastSize() < size);
		// Gives a late signal the chance to arrive: a cancelled upload reports neither success nor
		// failure.
		QTest::qWait(50);
		QCOMPARE(finished.size(), 0);
		QCOMPARE(failed.size(), 0);
		// Gone while running: nothing left behind that reads the file or reports.
		transmitter->tuploadFile(2, "u200", "cancelled-again", source(size), 30);
		// lastSize() speaks of the newest connection, so the count of 2 is needed to know that it
		// is the second upload.
		QVERIFY(waitFor([&] { return server.connections().size() == 2 && server.lastSize() > 0; }));
		// Destroying the transmitter without abort() has to end the connection just the same.
		transmitter.reset();
		QVERIFY(waitFor([&] { server.drain(); return server.lastClosedByPeer(); }, 5000));
	}

	void serverEndsEarly_data() {
		QTest::addColumn<int>("mode");
		QTest::addColumn<qint64>("after");
		QTest::addColumn<int>("error");
		QTest::newRow("closes in the head") << int(CaptureServer::Mode::Close) << qint64(10)
			<< int(QNetworkReply::RemoteHostClosedError);
		// 2 << 20 is 2 MiB, well inside the body of the 16 MiB file that serverEndsEarly() sends.
		QTest::newRow("closes in the body") << int(CaptureServer::Mode::Close) << qint64(2 << 20)
			<< int(QNetworkReply::RemoteHostClosedError);
		// The refusal counts, not the broken pipe: a 403 is not tried again.
		QTest::newRow("refuses in the body") << int(CaptureServer::Mode::AnswerEarly) << qint64(2 << 20)
			<< int(QNetworkReply::ContentAccessDenied);
	}
	void serverEndsEarly() {
		QFETCH(int, mode);
		QFETCH(qint64, after);
		QFETCH(int, error);
		CaptureServer server;
		// The mode travels through the data table as an int and is turned back here.
		server.mode = CaptureServer::Mode(mode);
		server.closeAfter = after;
		server.earlyStatus = 403;
		QVERIFY(server.listen());
		useServer(server);
		std::unique_ptr<cloudFile::CloudFileTransmitter> transmitter(cloudFile::createCloudTransmitter());
		QSignalSpy finished(transmitter.get(), &cloudFile::CloudFileTransmitter::finished);
		QSignalSpy failed(transmitter.get(), &cloudFile::CloudFileTransmitter::failed);
		transmitter->tuploadFile(1, "u200", "early", source(16 * 1024 * 1024), 30);
		QVERIFY(waitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 10000));
		// Waits for a second report, since the end of the connection may follow the first error;
		// exactly one failure is allowed.
		QTest::qWait(50);
		QCOMPARE(finished.size(), 0);
		QCOMPARE(failed.size(), 1);
		QCOMPARE(int(failed.first().first().value<QNetworkReply::NetworkError>()), error);
	}

	void statusOfTheAnswer_data() {
		QTest::addColumn<int>("status");
		QTest::addColumn<bool>("stored");
		QTest::addColumn<int>("error");
		// The error of 0 is not looked at when stored is true; such a row is judged by its
		// finished signal alone.
		QTest::newRow("200") << 200 << true << 0;
		QTest::newRow("204") << 204 << true << 0;
		QTest::newRow("302 is no stored file") << 302 << false << int(QNetworkReply::ProtocolFailure);
		QTest::newRow("403") << 403 << false << int(QNetworkReply::ContentAccessDenied);
		QTest::newRow("404") << 404 << false << int(QNetworkReply::ContentNotFoundError);
		QTest::newRow("500") << 500 << false << int(QNetworkReply::InternalServerError);
		// 502 has no error of its own here and falls under the general one for server errors,
		// unlike 500.
		QTest::newRow("502") << 502 << false << int(QNetworkReply::UnknownServerError);
	}
	void statusOfTheAnswer() {
		QFETCH(int, status);
		QFETCH(bool, stored);
		QFETCH(int, error);
		CaptureServer server;
		server.mode = CaptureServer::Mode::AnswerEarly;
		server.earlyStatus = status;
		QVERIFY(server.listen());
		useServer(server);
		const QString path = source(3000);
		// With a file of 3000 bytes the answer goes out after 3400, head and form fields counted
		// in. The whole request has to be longer than that, or no answer would ever come.
		server.closeAfter = QFileInfo(path).size() + 400;
		std::unique_ptr<cloudFile::CloudFileTransmitter> transmitter(cloudFile::createCloudTransmitter());
		QSignalSpy finished(transmitter.get(), &cloudFile::CloudFileTransmitter::finished);
		QSignalSpy failed(transmitter.get(), &cloudFile::CloudFileTransmitter::failed);
		transmitter->tuploadFile(1, "u200", "status", path, 30);
		QVERIFY(waitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 10000));
		QCOMPARE(finished.size(), stored ? 1 : 0);
		QCOMPARE(failed.size(), stored ? 0 : 1);
		if (!stored) {
			QCOMPARE(int(failed.first().first().value<QNetworkReply::NetworkError>()), error);
		}
	}

	// How the answer is framed decides when it is complete; a frame that can not be one fails.
	void framingOfTheAnswer_data() {
		QTest::addColumn<QByteArray>("answer");
		QTest::addColumn<int>("error");
		QTest::addColumn<int>("status");
		const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
		// The chunk extension x=y and the trailer after the last chunk are allowed by HTTP and
		// must not disturb the result.
		QTest::newRow("chunked") << chunkedHead + "2;x=y\r\nok\r\n0\r\nTrailer: z\r\n\r\n" << 0 << 200;
		// An answer of the 1xx range is only a notice: the upload has to go on to the next head
		// and take its status from there.
		QTest::newRow("interim answer first") << "HTTP/1.1 100 Continue\r\n\r\n" + chunkedHead + "0\r\n\r\n" << 0 << 200;
		// With neither a length nor chunks the body runs until the connection closes, and here
		// that end means success.
		QTest::newRow("ends with the connection") << QByteArray("HTTP/1.1 201 Created\r\n\r\nstored") << 0 << 201;
		// Its end counted in, the largest size no longer fits: what follows is no final chunk.
		QTest::newRow("chunk size at the largest number")
			<< chunkedHead + "7fffffffffffffff\r\n0\r\n\r\n" << int(QNetworkReply::ProtocolFailure) << 0;
		// -1: fails, whichever way the broken answer is reported.
		QTest::newRow("chunk size beyond any number") << chunkedHead + "10000000000000000\r\n0\r\n\r\n" << -1 << 0;
		// 199 counts as interim, so a further head is due; ok is none, and then the connection
		// ends.
		QTest::newRow("ends after an interim answer") << QByteArray("HTTP/1.1 199 OK\r\nok") << -1 << 0;
		QTest::newRow("negative chunk size") << chunkedHead + "-2\r\nok\r\n0\r\n\r\n" << -1 << 0;
	}
	void framingOfTheAnswer() {
		QFETCH(QByteArray, answer);
		QFETCH(int, error);
		QFETCH(int, status);
		CaptureServer server;
		server.mode = CaptureServer::Mode::AnswerRaw;
		server.rawAnswer = answer;
		QVERIFY(server.listen());
		const QString path = source(5000);
		cloudFile::FormUpload upload(QNetworkRequest(QUrl(server.base() + "/upload")),
			cloudFile::tokenFormFields("t", QString()), path, QFileInfo(path).fileName());
		QSignalSpy finished(&upload, &cloudFile::FormUpload::finished);
		QVERIFY(upload.start());
		QVERIFY(waitFor([&] { return !finished.isEmpty(); }, 10000));
		const int reported = int(finished.first().at(0).value<QNetworkReply::NetworkError>());
		// A row with -1 accepts any error but still expects the status in its last column, which
		// is 0 for the failing answers.
		if (error < 0) {
			QVERIFY(reported != QNetworkReply::NoError);
		} else {
			QCOMPARE(reported, error);
		}
		QCOMPARE(finished.first().at(1).toInt(), status);
	}

	void noServer_data() {
		QTest::addColumn<QString>("scheme");
		QTest::addColumn<int>("error");
		QTest::newRow("nobody listens") << "http" << int(QNetworkReply::ConnectionRefusedError);
		// The scheme alone has to make this fail, with its own error and not the refused
		// connection of the row above.
		QTest::newRow("no HTTP address") << "ftp" << int(QNetworkReply::ProtocolUnknownError);
	}
	void noServer() {
		QFETCH(QString, scheme);
		QFETCH(int, error);
		// Borrows a free port from the system and gives it back with close(), so that nothing
		// should be listening there when the upload connects.
		QTcpServer probe;
		QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
		const QString base = QString("%1://127.0.0.1:%2").arg(scheme).arg(probe.serverPort());
		probe.close();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" }, { "upload_url", base + "/upload" } }));
		std::unique_ptr<cloudFile::CloudFileTransmitter> transmitter(cloudFile::createCloudTransmitter());
		QSignalSpy finished(transmitter.get(), &cloudFile::CloudFileTransmitter::finished);
		QSignalSpy failed(transmitter.get(), &cloudFile::CloudFileTransmitter::failed);
		transmitter->tuploadFile(1, "u200", "refused", source(10), 30);
		QVERIFY(waitFor([&] { return !failed.isEmpty(); }, 5000));
		QCOMPARE(int(failed.first().first().value<QNetworkReply::NetworkError>()), error);
		QCOMPARE(finished.size(), 0);
	}
};

QTEST_GUILESS_MAIN(UploadWireTest)
#include "tst_uploadwire.moc"
