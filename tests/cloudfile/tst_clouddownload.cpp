/*
 * Runs downloads through the shared manager against one plain and one TLS server on this machine,
 * then compares the reported result, the requests the servers logged and the files on disk. Most
 * tests go through download(), which waits in the event loop for the answer; those that must act
 * in mid-transfer call the manager themselves and use a /hold/ address, whose body waits for
 * release(). Servers, session and settings are shared by all tests, so a test clears the request
 * logs before it counts. cleanup() checks after each one that no part file and no running task is
 * left.
 */
#include "cloudfile/cloudfiledownload.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"

#include "cloudrequester.h"
#include "cloudtestsupport.h"
#include "keyfixture.h"

#include "records/vorin.h"

#include <QtTest>

using namespace CloudTest;

namespace {

const QString A = "u1001";
const QString B = "u2002";

} // namespace

// Downloads through the manager against the loopback servers: bodies stream to the target byte for
// byte, redirects, 404, retries, stalled bodies, TLS verification, where the access token goes,
// what a cancel or a failure leaves on disk, and decryption after the download.
class CloudDownloadTest : public QObject {
	Q_OBJECT

private:
	// Members are built in this order and destroyed in reverse, so this one is ready before the
	// certificates, servers and session, and outlives them.
	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	TestSupport::TempDir _certDir;
	Certificates _trusted;
	Certificates _untrusted;
	Server _plain;
	Server _tls;
	FakeSession _session;
	QJsonObject _vectors;
	// Raised by download() and wherever a test makes its own numbered key. A test that puts it in
	// a file name reads it before calling download(), so the name holds the old value, which still
	// differs from row to row.
	int _serial = 0;

	QString target(const QString &name) const { return _work.filePath("out/" + name); }
	QString cacheFolder() const { return _work.filePath("cache"); }

	// The pattern has to match the whole name, so "picture.enr.jpg" isn't listed. A cache folder
	// that doesn't exist yet gives an empty list.
	QStringList cacheLeftovers() const {
		return QDir(cacheFolder()).entryList({ "*.enr" }, QDir::Files);
	}

	// Runs one download to the end; the key's first text is unique per call.
	Requester::Result download(const QString &keyText, const QString &targetPath, quint16 retries = 0, bool decrypt = false,
		const QString &head = QString(), qint32 fileSize = 0, quint16 timeout = 30) {
		Requester requester;
		const CloudFileKey key(QString("dl-%1").arg(++_serial), keyText);
		// QVERIFY contains a plain return, which a function with a result can't compile, hence the
		// lambda. A failed check leaves only the lambda; the size check below then turns the
		// missing answer into a result of -1.
		[&] {
			QVERIFY(cloudFileManager()->downloadFile(key, targetPath, requester.handler(), fileSize, decrypt, head, timeout, retries));
			QVERIFY(waitFor([&] { return !requester.results.isEmpty(); }, 30000));
		}();
		// Leaves a moment for a second answer to the same download. Two answers are as wrong as
		// none, and both give -1.
		QTest::qWait(20);
		if (requester.results.size() != 1) {
			return Requester::Result{ CloudFileResult(-1), QString(), key, QString() };
		}
		return requester.results.first();
	}

	int countRequests(const Server &server, const QString &prefix) const {
		return server.requests(prefix).size();
	}

private slots:
	void initTestCase() {
		QVERIFY(makeCertificates(_certDir.path(), "a", _trusted));
		// Only the first authority is trusted below. The second set serves untrustedServerFails(),
		// which needs a server whose certificate doesn't verify.
		QVERIFY(makeCertificates(_certDir.path(), "b", _untrusted));
		QVERIFY(trustCa(_trusted.ca));
		QVERIFY(_plain.start(false));
		QVERIFY(_tls.start(true, _trusted));
		// The session needs the port of the TLS server, which is known only once that server has
		// started.
		_session.appHost = "localhost";
		_session.appPort = _tls.port();
		_session.install();
		// The loopback servers are the storage host under their address; the application server
		// (the TLS one) under its name, which a sender's address may not use.
		cSetCloudFileStorageHost("127.0.0.1");
		// Names under .invalid never resolve, so a download from one of these hosts can succeed
		// only if its address was rewritten before connecting.
		cSetCloudLegacyCdnHost(QString("cdn.invalid:%1").arg(_plain.port()));
		cSetCloudLegacyDownloadHost("download.invalid");
		// Set before the manager starts; cacheLeftovers() looks for the parts in the cache folder
		// beneath it.
		cSetWorkingDir(_work.path() + "/");
		QDir().mkpath(_work.filePath("out"));
		cloudFileManagerInit();
		cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } });
		_vectors = smVectors();
		QVERIFY(!_vectors.isEmpty());

		_plain.putFile("small", "small body\n");
		_tls.putFile("small", "small body\n");
		// 24 MiB and 7 bytes, 25165831 in all: the odd tail means the body can't divide evenly
		// into blocks of an even size, so a lost or doubled last piece shows up in the comparison.
		QVERIFY(writePattern(_work.filePath("large.src"), 24 * 1024 * 1024 + 7, 3));
		QVERIFY(QFile::copy(_work.filePath("large.src"), _tls.storePath("large")));
		QVERIFY(QFile::copy(_work.filePath("large.src"), _plain.storePath("large")));
		_tls.putFile("7,0b", pattern(100000, 9));
	}

	void cleanupTestCase() {
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		FakeSession::uninstall();
	}

	void cleanup() {
		// Whatever the ending, no partial temporary file stays behind.
		QVERIFY(waitFor([&] { return cacheLeftovers().isEmpty(); }, 3000));
		QCOMPARE(cloudFileManager()->runningCount(), 0);
		// Puts back the limit that stalledBodyTimesOut() lowers, so that later tests don't time
		// out early.
		cSetCloudInactivityTimeoutMs(60000);
	}

	void outcomes_data() {
		QTest::addColumn<bool>("tls");
		QTest::addColumn<QString>("path");
		QTest::addColumn<int>("retries");
		QTest::addColumn<int>("result");
		QTest::addColumn<QString>("prefix");
		QTest::addColumn<int>("requests");
		QTest::addColumn<QString>("source"); // the stored file the target must equal

		QTest::newRow("small, http") << false << "/files/small" << 0 << int(CloudFileResultSuccess) << "/files/small" << 1 << "small";
		QTest::newRow("large, https") << true << "/files/large" << 0 << int(CloudFileResultSuccess) << "/files/large" << 1 << "large";
		QTest::newRow("large, http") << false << "/files/large" << 0 << int(CloudFileResultSuccess) << "/files/large" << 1 << "large";
		// Two requests fall under the prefix, one for each redirect; the file itself is then
		// fetched from another path and isn't counted here.
		QTest::newRow("301 then 302") << true << "/redirect/2/small" << 0 << int(CloudFileResultSuccess) << "/redirect/" << 2 << "small";
		QTest::newRow("404 not retried") << true << "/status/404/x" << 3 << int(CloudFileResultNotFound) << "/status/404" << 1 << "";
		QTest::newRow("500 then 200") << true << "/flaky/1/t1/small" << 3 << int(CloudFileResultSuccess) << "/flaky/1/t1" << 2 << "small";
		// The number of retries doesn't include the first try, so 1 retry makes 2 requests.
		QTest::newRow("500 twice, 1 retry") << true << "/status/500/x" << 1 << int(CloudFileResultDownloadFailed) << "/status/500" << 2 << "";
		// The 11 requests are the first one and ten redirects followed. The loop isn't tried
		// again: with 2 retries it would come to 33.
		QTest::newRow("redirect loop") << true << "/loop/x" << 2 << int(CloudFileResultDownloadFailed) << "/loop/x" << 11 << "";
		// The address to redirect to is percent-encoded, so its own colon and slashes don't mix
		// with the path that carries it.
		QTest::newRow("https to http refused") << true
			<< "/to/" + QString::fromLatin1(QUrl::toPercentEncoding(_plain.base() + "/files/small")) << 0
			<< int(CloudFileResultDownloadFailed) << "/to/" << 1 << "";
	}
	void outcomes() {
		QFETCH(bool, tls);
		QFETCH(QString, path);
		QFETCH(int, retries);
		QFETCH(int, result);
		QFETCH(QString, prefix);
		QFETCH(int, requests);
		QFETCH(QString, source);
		Server &server = tls ? _tls : _plain;
		server.clearRequests();
		// The plain server's log is cleared for the TLS rows as well, because the last check
		// counts its requests in every row.
		_plain.clearRequests();
		const QString out = target(QString("outcome-%1").arg(_serial));
		const auto got = download(server.base() + path, out, quint16(retries));
		QCOMPARE(int(got.result), result);
		QCOMPARE(countRequests(server, prefix), requests);
		if (source.isEmpty()) {
			QCOMPARE(got.path, QString());
			QVERIFY(!QFile::exists(out));
		} else {
			QCOMPARE(got.path, out);
			QVERIFY(sameFiles(out, server.storePath(source)));
		}
		QCOMPARE(got.fileId, QString());
		// For a TLS row this shows that the plain server was never asked for a file, which is what
		// proves the redirect from https to http was refused and not merely failed. In the plain
		// rows the prefix is itself under /files/, so the two counts agree.
		QCOMPARE(countRequests(_plain, "/files/"), (tls ? 0 : requests));
	}

	void retriesAreASecondApart() {
		_tls.clearRequests();
		QElapsedTimer timer;
		timer.start();
		const auto got = download(_tls.base() + "/status/503/x", target("apart"), 2);
		QCOMPARE(got.result, CloudFileResultDownloadFailed);
		// Two retries make three requests with two pauses between them, hence at least 2000 ms.
		// Only the lower bound is checked, as a slow machine may take longer.
		QCOMPARE(countRequests(_tls, "/status/503"), 3);
		QVERIFY2(timer.elapsed() >= 2000, qPrintable(QString::number(timer.elapsed())));
	}

	void stalledBodyTimesOut() {
		// The time-out also runs while a try connects: longer than a new connection's handshake
		// takes a loaded emulator, or a try ends before its request is sent.
		cSetCloudInactivityTimeoutMs(TestSupport::scaledMs(400));
		_tls.clearRequests();
		QElapsedTimer timer;
		timer.start();
		const auto got = download(_tls.base() + "/stall/large", target("stalled"), 1);
		QCOMPARE(got.result, CloudFileResultDownloadFailed);
		QCOMPARE(countRequests(_tls, "/stall/"), 2);
		// Before scaling, two tries of 400 ms and the pause between them fit easily into 10000 ms.
		// With the usual limit of 60000 ms they would not, so this shows that the lowered limit
		// ended them.
		QVERIFY2(timer.elapsed() < TestSupport::scaledMs(10000), qPrintable(QString::number(timer.elapsed())));
		QVERIFY(!QFile::exists(target("stalled")));
	}

	void wholeTryTimeout() {
		// The time-out of a try bounds it even while bytes still flow.
		_tls.clearRequests();
		// The last argument is the try's own time-out of 1. The inactivity limit stands at 60000
		// ms here, longer than download() waits for an answer, so it can't be what ends the try.
		const auto got = download(_tls.base() + "/hold/never", target("never"), 0, false, QString(), 0, 1);
		QCOMPARE(got.result, CloudFileResultDownloadFailed);
		_tls.release("never");
	}

	void untrustedServerFails() {
		Server other;
		QVERIFY(other.start(true, _untrusted));
		other.putFile("small", "x");
		const auto got = download(other.base() + "/files/small", target("untrusted"), 0);
		QCOMPARE(got.result, CloudFileResultDownloadFailed);
		// The certificate is refused during the handshake, before any HTTP request is sent, so the
		// server's log stays empty.
		QCOMPARE(other.requests().size(), 0);
	}

	void accessTokenOnlyToAppServer_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<QStringList>("expected"); // per request: "token" or "none"
		const QString app = QString("https://localhost:%1").arg(_tls.port());
		QTest::newRow("storage host") << _tls.base() + "/files/small" << QStringList{ "none" };
		// The redirect leads to the application server under its own name, yet neither request may
		// carry the token: being redirected there isn't enough to get it.
		QTest::newRow("storage host, to the app server") << _tls.base() + "/to/" + QString::fromLatin1(QUrl::toPercentEncoding(app + "/files/small"))
			<< QStringList{ "none", "none" };
		// A bare key is first asked of the application server, with the token; the answer leads on
		// to the file, which is fetched without it.
		QTest::newRow("stored key, app path") << "7,0b" << QStringList{ "token", "none" };
		QTest::newRow("legacy download address") << "https://download.invalid/old/7,0b" << QStringList{ "token", "none" };
	}
	void accessTokenOnlyToAppServer() {
		QFETCH(QString, url);
		QFETCH(QStringList, expected);
		_tls.clearRequests();
		_plain.clearRequests();
		const auto got = download(url, target(QString("token-%1").arg(_serial)));
		QCOMPARE(got.result, CloudFileResultSuccess);
		// The joined list holds the TLS server's requests first, whatever their order in time. A
		// stray request to either server changes the size and fails the test.
		auto requests = _tls.requests() + _plain.requests();
		QCOMPARE(requests.size(), expected.size());
		for (int i = 0; i != requests.size(); ++i) {
			const auto headers = requests.at(i)["headers"].toObject();
			const QString seen = headers.contains("x-access-token") ? "token" : "none";
			QCOMPARE(seen, expected.at(i));
			if (seen == "token") {
				QCOMPARE(headers["x-access-token"].toString(), _session.accessTokenText);
			}
		}
		if (url.endsWith("7,0b")) {
			QCOMPARE(requests.first()["target"].toString(), QString("/app/seaweedfsdownload?fid=7,0b&retryCount=3"));
			QCOMPARE(requests.first()["host"].toString(), QString("localhost:%1").arg(_tls.port()));
			QVERIFY(sameFiles(got.path, _tls.storePath("7,0b")));
		}
	}

	void senderAddressesOffTheStorageHosts_data() {
		QTest::addColumn<QString>("url");
		const QString app = QString("https://localhost:%1").arg(_tls.port());
		QTest::newRow("app server path") << app + "/app/any/endpoint?peer=chosen";
		QTest::newRow("app server file") << app + "/files/small";
		QTest::newRow("app server, plain http") << QString("http://localhost:%1/files/small").arg(_plain.port());
		// These rows carry a storage host's name outside the host part: in the path, or before the
		// @ as a user name. The host is localhost in each, so only the parsed host may decide. In
		// the row after this one, arg() fills both %1 with the same port.
		QTest::newRow("storage host in the path") << QString("http://localhost:%1/127.0.0.1/files/small").arg(_plain.port());
		QTest::newRow("cdn host in the path") << QString("http://localhost:%1/cdn.invalid:%1/files/small").arg(_plain.port());
		QTest::newRow("storage host as user") << QString("http://127.0.0.1@localhost:%1/files/small").arg(_plain.port());
	}
	void senderAddressesOffTheStorageHosts() {
		// Nothing is asked of any server, and the message gets its failed download.
		QFETCH(QString, url);
		_tls.clearRequests();
		_plain.clearRequests();
		const QString out = target(QString("refused-%1").arg(_serial));
		const auto got = download(url, out, 2);
		QCOMPARE(got.result, CloudFileResultDownloadFailed);
		// With 2 retries allowed, a refusal that came only after connecting would show up here as
		// requests.
		QCOMPARE(_tls.requests().size() + _plain.requests().size(), 0);
		QVERIFY(!QFile::exists(out));
	}

	void legacyCdnAddressGoesToTheStorageHost() {
		_plain.clearRequests();
		const auto got = download(QString("http://cdn.invalid:%1/files/small").arg(_plain.port()), target("from-cdn"));
		QCOMPARE(got.result, CloudFileResultSuccess);
		const auto requests = _plain.requests();
		QCOMPARE(requests.size(), 1);
		// Only the host name is exchanged; the port of the original address stays.
		QCOMPARE(requests.first()["host"].toString(), QString("127.0.0.1:%1").arg(_plain.port()));
		QVERIFY(!requests.first()["headers"].toObject().contains("x-access-token"));
		QVERIFY(sameFiles(got.path, _plain.storePath("small")));
	}

	void existingTargetIsKept() {
		const QString out = target("existing");
		QVERIFY(writeAll(out, "mine"));
		const auto got = download(_tls.base() + "/files/small", out);
		QCOMPARE(got.result, CloudFileResultSaveFailed);
		// The target's path is reported along with this failure, whereas the failed downloads in
		// outcomes() report an empty one.
		QCOMPARE(got.path, out);
		QCOMPARE(readAll(out), QByteArray("mine"));
	}

	void cancelKeepsWhatItDidNotMake() {
		const QString out = target("cancelled");
		QVERIFY(writeAll(out, "mine"));
		Requester requester;
		const CloudFileKey key("cancel-me", _tls.base() + "/hold/cancel");
		_tls.putFile("cancel", pattern(1000, 4));
		QVERIFY(cloudFileManager()->downloadFile(key, out, requester.handler(), 0, false, QString(), 30, 3));
		// Waits until the request has reached the server, so that the cancel meets a transfer
		// under way and not one still to be sent.
		QVERIFY(waitFor([&] { return countRequests(_tls, "/hold/cancel") == 1; }));
		QVERIFY(cloudFileManager()->cancel(key));
		_tls.release("cancel");
		// The held body is free to arrive by now. The wait gives a late answer time to come in,
		// and none may.
		QTest::qWait(300);
		QVERIFY(requester.results.isEmpty());
		QCOMPARE(readAll(out), QByteArray("mine"));
		QVERIFY(!cloudFileManager()->hasTask(key));
	}

	// The part a download killed with the program left in the cache (a picture's of 256 KiB, a
	// file's of 8.5 MB) goes at the next start, and the same picture fetched again whole leaves
	// none; a part whose download goes on, here or in another program on the same folder, stays.
	void partsOfEndedDownloadsGo_data() {
		// The size is that of the part the test writes itself; the "here" row leaves it at 0, as
		// the download makes its own. The holder says who has the part locked, and is empty when
		// nobody has.
		QTest::addColumn<qint64>("size");
		QTest::addColumn<QString>("holder");
		QTest::newRow("a killed picture download's") << qint64(256 * 1024) << QString();
		QTest::newRow("a killed file download's") << qint64(8704 * 1024) << QString();
		QTest::newRow("another program's download under way") << qint64(256 * 1024) << QStringLiteral("other");
		QTest::newRow("a download under way here") << qint64(0) << QStringLiteral("here");
	}
	void partsOfEndedDownloadsGo() {
		QFETCH(qint64, size);
		QFETCH(QString, holder);
		QCOMPARE(cacheLeftovers(), QStringList());
		Requester requester;
		// This test calls the manager directly and so has to number its key itself.
		const CloudFileKey key(QString("part-%1").arg(++_serial), _tls.base() + "/hold/part");
		QProcess other;
		QString part;
		if (holder == "here") {
			_tls.putFile("part", pattern(300000, 5));
			QVERIFY(cloudFileManager()->downloadFile(key, target("held"), requester.handler(), 0, false, QString(), 30, 0));
			// The part's name is chosen by the download, so the test waits for both the request
			// and the file and then reads the name from the folder.
			QVERIFY(waitFor([&] { return countRequests(_tls, "/hold/part") == 1 && cacheLeftovers().size() == 1; }));
			part = cacheFolder() + "/" + cacheLeftovers().first();
		} else {
			part = cacheFolder() + "/0123456789abcdef0123456789abcdef.enr";
			QVERIFY(writeAll(part, pattern(int(size), 6)));
			if (holder == "other") {
				// One process holds the lock, as a download of another program does.
				other.start("sh", { "-c", "exec 9<\"$0\" && flock -x 9 && exec sleep 60", part });
				QVERIFY(other.waitForStarted(5000));
				// A started shell needn't have taken the lock yet. With -n, flock doesn't wait and
				// exits with 1 while another process holds the lock, and with the 0 of "true" once
				// it gets it, so the loop ends when the lock is really held.
				QVERIFY(waitFor([&] { return QProcess::execute("flock", { "-n", part, "true" }) == 1; }, 5000));
			}
		}
		// At the start: the cache folder is looked through.
		QCOMPARE(cloudFile::removeStaleDownloadParts(), holder.isEmpty() ? 1 : 0);
		QCOMPARE(QFile::exists(part), !holder.isEmpty());
		if (holder == "here") {
			_tls.release("part");
			QVERIFY(waitFor([&] { return !requester.results.isEmpty(); }, 30000));
			QCOMPARE(requester.results.first().result, CloudFileResultSuccess);
			QCOMPARE(readAll(target("held")), pattern(300000, 5));
			QFile::remove(target("held"));
		} else if (holder == "other") {
			// The script ends in "exec sleep", so the process killed here is the very one that
			// holds the descriptor and its lock. Without the exec, a sleeping child could keep the
			// lock after the shell had gone, and the part would stay.
			other.kill();
			QVERIFY(other.waitForFinished(5000));
			QCOMPARE(cloudFile::removeStaleDownloadParts(), 1);
		} else {
			// The picture fetched again whole leaves no part of it either.
			const auto got = download(_tls.base() + "/files/7,0b", target("again"));
			QCOMPARE(got.result, CloudFileResultSuccess);
			QFile::remove(target("again"));
		}
		QCOMPARE(cacheLeftovers(), QStringList());
	}

	// The clean-up runs once the first window is up, when a download of this run may have made its
	// part without its lock yet: a part changed since the start stays, an older one goes, and a
	// name that merely holds the suffix is not a part.
	void partsOfThisRunStay() {
		QCOMPARE(cacheLeftovers(), QStringList());
		const auto part = cacheFolder() + "/fedcba9876543210fedcba9876543210.enr";
		const auto other = cacheFolder() + "/picture.enr.jpg";
		QVERIFY(writeAll(part, pattern(4096, 7)));
		QVERIFY(writeAll(other, pattern(4096, 8)));
		const auto changed = QFileInfo(part).lastModified().toMSecsSinceEpoch();
		// The limit is the file's own time, read back from disk, so the result doesn't depend on
		// the clock. A part changed exactly at the limit stays; with the limit 1 ms later it
		// counts as older and goes.
		QCOMPARE(cloudFile::removeStaleDownloadParts(changed), 0);
		QVERIFY(QFile::exists(part));
		QCOMPARE(cloudFile::removeStaleDownloadParts(changed + 1), 1);
		QVERIFY(!QFile::exists(part));
		QVERIFY(QFile::exists(other));
		// Removed by hand, because cacheLeftovers() doesn't list this name and cleanup() wouldn't
		// notice it.
		QVERIFY(QFile::remove(other));
	}

	// A body far past the size the message declares stops the download, which fails and leaves
	// nothing; one of about the size declared (an encrypted copy is a little longer) comes in.
	void bodyPastTheDeclaredSize_data() {
		QTest::addColumn<qint32>("declared");
		QTest::addColumn<bool>("taken");
		// initTestCase() runs before any data function, so the large file is already in the store.
		// Its 25165831 bytes give 12582915 for the half, which is refused, and 25164831 for the
		// row a little short, which is accepted. A declared size of 0 sets no limit.
		const auto size = qint32(QFileInfo(_plain.storePath("large")).size());
		QTest::newRow("ten bytes declared") << 10 << false;
		QTest::newRow("half declared") << size / 2 << false;
		QTest::newRow("a little short") << size - 1000 << true;
		QTest::newRow("as declared") << size << true;
		QTest::newRow("none declared") << 0 << true;
	}
	void bodyPastTheDeclaredSize() {
		QFETCH(qint32, declared);
		QFETCH(bool, taken);
		const auto path = target(QString("declared-%1").arg(declared));
		const auto got = download(_plain.base() + "/files/large", path, 2, false, QString(), declared);
		QCOMPARE(got.result, taken ? CloudFileResultSuccess : CloudFileResultDownloadFailed);
		QCOMPARE(QFile::exists(path), taken);
		if (taken) {
			QCOMPARE(QFileInfo(path).size(), QFileInfo(_plain.storePath("large")).size());
		}
		// Given up for good, not tried again.
		QCOMPARE(cacheLeftovers(), QStringList());
	}

	void progressReachesTheSize() {
		QList<QPair<qint32, qint32>> seen;
		const auto connection = connect(cloudFileManager(), &CloudFileManager::onProgressWithTotal, this,
			[&](CloudFileKey, qint32 ready, qint32 total) { seen.append({ ready, total }); });
		const auto got = download(_tls.base() + "/files/large", target("progress"));
		// Disconnected before the checks, since a failed one returns at once. The lambda refers to
		// the local list and would otherwise be called by later downloads after the list has gone.
		disconnect(connection);
		QCOMPARE(got.result, CloudFileResultSuccess);
		QVERIFY(!seen.isEmpty());
		const qint32 size = qint32(QFileInfo(_tls.storePath("large")).size());
		// No size was passed to download(), so the total has to be learnt during the transfer. The
		// last report must have both numbers at 25165831.
		QCOMPARE(seen.last(), qMakePair(size, size));
	}

	void decryption_data() {
		QTest::addColumn<bool>("goodHead");
		QTest::newRow("decrypted") << true;
		QTest::newRow("wrong head") << false;
	}
	void decryption() {
		QFETCH(bool, goodHead);
		becomeUser(_vectors, A, B);
		const QString plain = _work.filePath("secret.src");
		QVERIFY(writeAll(plain, pattern(70000, 5)));
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, plain, head));
		// The sender's view of the head: it is marked as sent, with A as self and B as the other
		// side. The receiver's copy below turns all three around.
		head.isSent = true;
		head.self = A;
		head.other = B;
		QString cipher = _work.filePath(QString("secret-%1.enc").arg(_serial));
		QVERIFY(Pexi::fileEncryption(plain, cipher, Pexi::encryptHeadToJson(head)));
		QVERIFY(QFile::copy(cipher, _tls.storePath(QString("secret-%1").arg(_serial))));

		// The receiver decrypts with the head as it arrives.
		becomeUser(_vectors, B, A);
		Pexi::EncryptAttachmentHead received = head;
		received.isSent = false;
		received.self = B;
		received.other = A;
		if (!goodHead) {
			// The length is kept, so it is the content of the field that makes decryption fail and
			// not its size.
			received.messageMF = QByteArray(received.messageMF.size(), 'x');
		}
		const QString out = target(QString("secret-%1.out").arg(_serial));
		// The size passed is that of the plain file, while the encrypted body is a little longer;
		// the check on the declared size has to allow for this. The serial is read here before
		// download() raises it, so the address matches the name stored above.
		const auto got = download(_tls.base() + QString("/files/secret-%1").arg(_serial), out, 0, true,
			Pexi::encryptHeadToJson(received), 70000);
		if (goodHead) {
			QCOMPARE(got.result, CloudFileResultSuccess);
			QCOMPARE(got.path, out);
			QCOMPARE(readAll(out), pattern(70000, 5));
		} else {
			// The body itself arrives whole, so the failure is reported as one of saving and not
			// of downloading.
			QCOMPARE(got.result, CloudFileResultSaveFailed);
			QVERIFY(!QFile::exists(out));
		}
	}

	void noStorageBackEnd() {
		cloudFile::releaseCloudTransmitterFactory();
		const auto got = download("3,0a", target("nofactory"), 3);
		// Set up again before the check: a failed QCOMPARE returns at once and would leave later
		// tests without a storage back end.
		cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } });
		QCOMPARE(got.result, CloudFileResultDownloadFailed);
	}
};

// Runs with a QCoreApplication, which gives the event loop the transfers need but asks for no
// display.
QTEST_GUILESS_MAIN(CloudDownloadTest)
#include "tst_clouddownload.moc"
