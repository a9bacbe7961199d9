/*
 * Runs uploads through the cloud file manager against two loopback storage servers, one plain HTTP
 * and one TLS, while a fake session answers the token requests. A case picks a back end through
 * applyCloudConfig, starts an upload, and then compares three records: what the requester heard,
 * what the fake session was asked, and which requests and bytes the servers kept. The servers, the
 * session and the serial counter are shared by all cases, so init clears the logs and counters and
 * cleanup waits until the manager is idle. The encrypted cases also make the writing of the
 * encrypted copy fail, through a full disk, a file size limit or a blocked cache folder. main
 * prepares the small disk and the signal handling before the application object exists.
 */
#include "cloudfile/cloudfilemanager.h"
#include "cloudfile/cloudfileupload.h"
#include "http/cloudfiletransmitter.h"
#include "http/zurodazchunks.h"

#include "cloudrequester.h"
#include "cloudtestsupport.h"
#include "keyfixture.h"

#include "core/constants.h"
#include "records/vorin.h"

#include "smalldisk.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace CloudTest;

namespace {

const QString A = "u1001";
const QString B = "u2002";

// A small disk of the test's own for the encrypted copies, made in main; empty where the machine
// allows no mount.
TestSupport::SmallDisk gDisk;

// How writes fail while a file is sent: the disk is full, files may not grow past a limit (as a
// quota refuses them), or the cache folder is not a folder.
enum class WritesFail { DiskFull, FileLimit, NoFolder };

} // namespace

// Lets the enum travel in a QVariant, which the addColumn and QFETCH calls of the test table need.
// The macro has to stand at global scope, outside the unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(WritesFail)

// Uploads through the manager to both storage back ends on loopback: the stored bytes equal the
// source for small and large files, the forms are exact, refusals and failures end as they must,
// chunked uploads resume, the access token stays with the application server, encrypted uploads
// and crash dumps.
class CloudUploadTest : public QObject {
	Q_OBJECT

private:
	// Members are built in the order of their declaration and destroyed in reverse, so OpenSSL is
	// set up before the servers and the session exist and outlives them.
	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	TestSupport::TempDir _certDir;
	Certificates _certs;
	Server _plain;
	Server _tls;
	FakeSession _session;
	QJsonObject _vectors;
	// Shared by source(), upload(), useChunkedBackEnd() and some cases to make names unique over
	// the whole run. It is never reset, because stored files stay on the servers between cases.
	int _serial = 0;

	// Makes a source file and returns its path. The path is built first, so the seed uses the
	// counter already raised: with _serial at 4, source(1000) writes src-1000-5 with seed 1005. A
	// given name leaves the counter alone.
	QString source(qint64 size, const QString &name = QString()) {
		const QString path = _work.filePath(name.isEmpty() ? QString("src-%1-%2").arg(size).arg(++_serial) : name);
		writePattern(path, size, quint32(size + _serial));
		return path;
	}

	// A QVERIFY that fails in here returns from this helper only; the calling case is marked as
	// failed but runs on. The bucket name comes back in the policy text that tokenUpload compares.
	void useTokenBackEnd(const QString &uploadUrl) {
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" }, { "upload_url", uploadUrl },
			{ "file_bucket_name", "bucket-t" }, { "download_url_prefix", _tls.base() + "/files/" } }));
	}

	// The configuration names only the back end; the address, the chunk size and the file id come
	// with the session's answer. Each call makes a new id, such as "9,12ab" when the counter
	// reaches 12, so a file stored by an earlier case cannot pass for this one's. A chunk size of
	// 0 means one request for the whole file.
	void useChunkedBackEnd(const QString &publicUrl, quint64 chunkSize, const QStringList &ids = QStringList()) {
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } }));
		_session.publicUrl = publicUrl;
		_session.chunkSize = chunkSize;
		_session.chunkIds = ids;
		_session.fid = QString("9,%1ab").arg(++_serial);
	}

	// Starts one upload under a fresh key, spins the event loop until an outcome arrives, and
	// returns it. The defaults mean no retry, no encryption and a single chat as the peer.
	Requester::Result upload(const QString &path, const QString &storageKey, quint16 retries = 0, bool encrypt = false,
		const QString &head = QString(), const PeerName &peer = PeerName("u200"), quint16 timeout = 30) {
		Requester requester;
		const CloudFileKey key(QString("up-%1").arg(++_serial), storageKey);
		// QVERIFY expands to a plain return, which a function with a result cannot use. Inside the
		// lambda it leaves only the lambda, and the count check below then deals with the missing
		// result.
		[&] {
			QVERIFY(cloudFileManager()->upload(peer, key, path, requester.handler(), encrypt, head, timeout, retries));
			QVERIFY(waitFor([&] { return !requester.results.isEmpty(); }, 60000));
		}();
		// Leaves time for a wrongly repeated outcome to arrive, so that the check below can see
		// it.
		QTest::qWait(20);
		// No outcome and more than one are both errors. The result -1 makes the caller's
		// comparison with an expected result fail.
		if (requester.results.size() != 1) {
			return Requester::Result{ CloudFileResult(-1), QString(), key, QString() };
		}
		return requester.results.first();
	}

	// Keeps the server's order, which the chunk cases rely on when they compare requests by index.
	// Other methods are left out, so the counts stand for upload tries alone.
	QList<QJsonObject> posts(const Server &server, const QString &prefix) const {
		QList<QJsonObject> result;
		for (const auto &r : server.requests(prefix)) {
			if (r["method"].toString() == "POST") {
				result.append(r);
			}
		}
		return result;
	}

private slots:
	// The order matters: the certificates must exist before their authority is trusted and before
	// the TLS server starts, and that server's port must be known before the session can name it
	// as the application server.
	void initTestCase() {
		QVERIFY(makeCertificates(_certDir.path(), "a", _certs));
		QVERIFY(trustCa(_certs.ca));
		QVERIFY(_plain.start(false));
		QVERIFY(_tls.start(true, _certs));
		// The application server is "localhost" on the TLS port. accessTokenOnlyToAppServer relies
		// on this exact origin: the same server reached through base() has to count as another
		// host.
		_session.appHost = "localhost";
		_session.appPort = _tls.port();
		_session.install();
		cSetWorkingDir(_work.path() + "/");
		cloudFileManagerInit();
		_vectors = smVectors();
	}

	// Takes things down in the reverse order of initTestCase: the manager with its tasks first,
	// then the factory of the transmitters, and last the session that answers them.
	void cleanupTestCase() {
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		FakeSession::uninstall();
	}

	// Gives each case, and each row of a table, empty logs and a session that grants tokens.
	// refuseCode is not reset, so a case that makes the session refuse has to set its own.
	void init() {
		_plain.clearRequests();
		_tls.clearRequests();
		_session.tokenAnswer = FakeSession::Answer::Token;
		_session.zurodazAnswer = FakeSession::Answer::Token;
		_session.tokenRequests = 0;
		_session.zurodazRequests = 0;
	}

	void cleanup() {
		// A task still running would add requests to the logs and counters of the next case.
		QVERIFY(waitFor([] { return cloudFileManager()->runningCount() == 0; }));
		// Undoes the 400 ms limit of stalledUploadTimesOut, also when that case stops early on a
		// failed check.
		cSetCloudInactivityTimeoutMs(60000);
	}

	// Token back end.

	void tokenUpload_data() {
		QTest::addColumn<qint64>("size");
		QTest::addColumn<bool>("tls");
		QTest::newRow("empty") << qint64(0) << true;
		QTest::newRow("one byte") << qint64(1) << false;
		QTest::newRow("small") << qint64(1000) << true;
		// 25165829 bytes: the 5 extra bytes keep the size from being a whole number of MiB, so a
		// lost or padded tail would show in the comparison.
		QTest::newRow("large, https") << qint64(24 * 1024 * 1024 + 5) << true;
		QTest::newRow("large, http") << qint64(24 * 1024 * 1024 + 5) << false;
	}
	void tokenUpload() {
		QFETCH(qint64, size);
		QFETCH(bool, tls);
		Server &server = tls ? _tls : _plain;
		useTokenBackEnd(server.base() + "/upload");
		const QString path = source(size);
		// Read after source(), so the storage key carries the same number as the source file;
		// upload() raises the counter only later.
		const QString storageKey = QString("dir/key-%1.bin").arg(_serial);
		const auto got = upload(path, storageKey);
		QCOMPARE(got.result, CloudFileResultSuccess);
		QCOMPARE(got.path, path);
		QCOMPARE(got.fileId, storageKey);
		QVERIFY(sameFiles(server.storePath(storageKey), path));

		QCOMPARE(_session.tokenRequests, 1);
		// The policy is compared as text, indentation and final newline included, so a change in
		// how the JSON is written fails here even if its meaning stays the same.
		QCOMPARE(_session.lastPolicy, QString("{\n    \"scope\": \"bucket-t\"\n}\n"));
		QCOMPARE(_session.lastPeer, PeerName("u200"));
		QCOMPARE(_session.lastSize, quint64(size));
		const auto requests = posts(server, "/upload");
		QCOMPARE(requests.size(), 1);
		const auto request = requests.first();
		QCOMPARE(request["token"].toString(), _session.issuedToken());
		// The upload token travels as a form field. The session's access token must not go along,
		// even where the storage server shares the application server's port.
		QVERIFY(!request["headers"].toObject().contains("x-access-token"));
		const auto parts = request["parts"].toArray();
		QCOMPARE(parts.size(), 3);
		QCOMPARE(parts[0].toObject()["disposition"].toString(), QString("form-data; name=\"token\""));
		QCOMPARE(parts[1].toObject()["disposition"].toString(), QString("form-data; name=\"key\""));
		// The base name only: the local folders stay on this machine.
		QCOMPARE(parts[2].toObject()["disposition"].toString(),
			QString("form-data; name=\"file\"; filename=\"%1\"").arg(QFileInfo(path).fileName()));
		for (const auto &part : parts) {
			QCOMPARE(part.toObject()["headers"].toArray(), QJsonArray{ "content-disposition" });
		}
	}

	void awkwardFileName() {
		useTokenBackEnd(_tls.base() + "/upload");
		const QString path = source(10, "we\"ird\nname.txt");
		const auto got = upload(path, "awkward");
		QCOMPARE(got.result, CloudFileResultSuccess);
		const auto parts = posts(_tls, "/upload").first()["parts"].toArray();
		// A raw quote would end the filename value early and a raw newline would break the header
		// line, so they are sent as %22 and %0A. The source file really has both characters in its
		// name.
		QCOMPARE(parts[2].toObject()["disposition"].toString(), QString("form-data; name=\"file\"; filename=\"we%22ird%0Aname.txt\""));
		QVERIFY(sameFiles(_tls.storePath("awkward"), path));
	}

	void tokenRefusals_data() {
		QTest::addColumn<int>("answer");
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("tokenRequests");
		QTest::addColumn<QString>("signal");

		// 1 retry: a retriable failure asks twice, a refusal once.
		QTest::newRow("request failed") << int(FakeSession::Answer::Refuse) << -1 << "u200" << 2 << "";
		QTest::newRow("request timed out") << int(FakeSession::Answer::Refuse) << -2 << "u200" << 2 << "";
		// An answer that succeeds but carries no token is handled like a failed request: it is
		// asked for again, and nothing is posted.
		QTest::newRow("empty token") << int(FakeSession::Answer::EmptyToken) << 0 << "u200" << 2 << "";
		QTest::newRow("cloud disk full") << int(FakeSession::Answer::Refuse) << 10103 << "u200" << 1 << "full";
		QTest::newRow("10106") << int(FakeSession::Answer::Refuse) << 10106 << "u200" << 1 << "";
		QTest::newRow("refused, single") << int(FakeSession::Answer::Refuse) << 5 << "u200" << 1 << "single";
		QTest::newRow("refused, group") << int(FakeSession::Answer::Refuse) << 5 << "u200_3" << 1 << "group";
		// Both back ends tell a group chat by its id's form, not by any "_" (a bot's id has one).
		QTest::newRow("refused, bot") << int(FakeSession::Answer::Refuse) << 5 << "bot_x" << 1 << "single";
	}
	// Checks three things for each code: how often the token was asked for, that no byte went to
	// the storage, and that at most the one expected signal was sent. The spies are made before
	// the upload because they record only what is emitted while they exist.
	void tokenRefusals() {
		QFETCH(int, answer);
		QFETCH(int, code);
		QFETCH(QString, peer);
		QFETCH(int, tokenRequests);
		QFETCH(QString, signal);
		useTokenBackEnd(_tls.base() + "/upload");
		_session.tokenAnswer = FakeSession::Answer(answer);
		_session.refuseCode = code;
		const auto events = cloudFile::cloudEvents();
		QSignalSpy full(events, &cloudFile::CloudEvents::zurodazCloudDiskFull);
		QSignalSpy single(events, &cloudFile::CloudEvents::zurodazUploadFileError);
		QSignalSpy group(events, &cloudFile::CloudEvents::zurodazGroupUploadFileError);
		const QString path = source(100);
		const auto got = upload(path, "refused", 1, false, QString(), peer);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		// A failed upload still reports the source path, unlike a failed encryption, which reports
		// an empty one.
		QCOMPARE(got.path, path);
		QCOMPARE(_session.tokenRequests, tokenRequests);
		QCOMPARE(posts(_tls, "/upload").size(), 0);
		QCOMPARE(full.size(), signal == "full" ? 1 : 0);
		QCOMPARE(single.size(), signal == "single" ? 1 : 0);
		QCOMPARE(group.size(), signal == "group" ? 1 : 0);
		// Only the two refusal signals are checked for the server's text; the full disk is checked
		// by its count alone.
		if (!signal.isEmpty() && signal != "full") {
			QCOMPARE((signal == "single" ? single : group).first().first().toString(), _session.refuseText);
		}
	}

	void tokenThatNeverComes() {
		useTokenBackEnd(_tls.base() + "/upload");
		_session.tokenAnswer = FakeSession::Answer::Never;
		QElapsedTimer timer;
		timer.start();
		// The last argument shortens the upload's own timeout to 1 from the helper's 30. Ending
		// within 5 seconds shows that this limit also covers the wait for the token, before
		// anything is sent.
		const auto got = upload(source(10), "no-token", 0, false, QString(), "u200", 1);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		QVERIFY(timer.elapsed() < 5000);
		QVERIFY(posts(_tls, "/upload").isEmpty());
	}

	void storageFailures_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<int>("posts");
		// With one retry allowed, 2 posts mean the status was taken as passing and 1 means it was
		// final. A redirect is not followed to a success; it counts as a failure that may be tried
		// again.
		QTest::newRow("500, retried") << "/upload/status/500" << 2;
		QTest::newRow("403 refuses at once") << "/upload/status/403" << 1;
		QTest::newRow("redirect is no success") << "/upload/status/302" << 2;
	}
	void storageFailures() {
		QFETCH(QString, path);
		QFETCH(int, posts);
		useTokenBackEnd(_tls.base() + path);
		const QString file = source(5000);
		const auto got = upload(file, "failing", 1);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		QCOMPARE(got.path, file);
		// this-> is needed because the fetched column named posts hides the method.
		QCOMPARE(this->posts(_tls, "/upload").size(), posts);
	}

	void stalledUploadTimesOut() {
		cSetCloudInactivityTimeoutMs(400);
		useTokenBackEnd(_tls.base() + "/upload/stall");
		QElapsedTimer timer;
		timer.start();
		// Both tries time out: the first, then its one retry.
		for (const auto left : { 1, 0 }) {
			// The messages have to be announced before the upload starts. Qt Test also fails the
			// case if an announced message never comes, so these lines prove that both tries ended
			// by timeout, with 1 and then 0 retries left.
			QTest::ignoreMessage(QtWarningMsg,
				QRegularExpression(QString("task \\(stalled\\) running timeout\\.\\(retries left %1\\)$").arg(left)));
		}
		const auto got = upload(source(3 * 1024 * 1024), "stalled", 1);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		// A loaded machine can time the first try out while it still connects, before its request
		// reaches the server; never more than the two tries.
		const auto asked = _tls.requests("/upload/stall").size();
		QVERIFY2(asked >= 1 && asked <= 2, qPrintable(QString::number(asked)));
		QVERIFY(timer.elapsed() < 15000);
	}

	// The server fails the first post only. Two token requests show that a retry fetches a new
	// token instead of using the old one again, and two posts show that the retries left over are
	// not used after a success.
	void failedOnceThenStored() {
		useTokenBackEnd(_tls.base() + "/upload");
		_tls.failOnce("upload");
		const QString path = source(70000);
		const auto got = upload(path, "second-time", 3);
		QCOMPARE(got.result, CloudFileResultSuccess);
		QCOMPARE(posts(_tls, "/upload").size(), 2);
		QCOMPARE(_session.tokenRequests, 2);
		QVERIFY(sameFiles(_tls.storePath("second-time"), path));
	}

	void cancelBeforeTheToken() {
		useTokenBackEnd(_tls.base() + "/upload");
		Requester requester;
		const CloudFileKey key("cancel-upload", "never-stored");
		QVERIFY(cloudFileManager()->upload("u200", key, source(100), requester.handler(), false, QString(), 30, 3));
		// Cancels before the event loop has run again, so the token cannot have been used yet. The
		// 300 ms that follow let a late answer arrive: it must start no post, cause no retry
		// despite the 3 allowed, and report nothing to the requester.
		QVERIFY(cloudFileManager()->cancel(key));
		QTest::qWait(300);
		QCOMPARE(_session.tokenRequests, 1);
		QVERIFY(posts(_tls, "/upload").isEmpty());
		QVERIFY(requester.results.isEmpty());
		QVERIFY(!QFile::exists(_tls.storePath("never-stored")));
	}

	// With the factory released there is nothing to send with, and the upload fails like any
	// other, after its retry. The lower bound of 1000 ms shows that the retry waits instead of
	// following at once. Later cases choose their back end anew, so nothing has to be restored.
	void noBackEnd() {
		cloudFile::releaseCloudTransmitterFactory();
		QElapsedTimer timer;
		timer.start();
		const QString path = source(10);
		const auto got = upload(path, "nowhere", 1);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		QCOMPARE(got.path, path);
		QVERIFY(timer.elapsed() >= 1000);
	}

	void encryptedUpload_data() {
		QTest::addColumn<bool>("goodHead");
		QTest::newRow("encrypted") << true;
		QTest::newRow("no keys") << false;
	}
	void encryptedUpload() {
		QFETCH(bool, goodHead);
		useTokenBackEnd(_tls.base() + "/upload");
		becomeUser(_vectors, A, B);
		const QString path = source(5000);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, path, head));
		head.isSent = true;
		head.self = A;
		// The head is made for B in both rows; only the recipient is swapped. No keys exist for
		// u404, so encryption fails before anything is posted and there is no copy whose path
		// could be reported.
		head.other = goodHead ? B : QString("u404");
		const QString headText = Pexi::encryptHeadToJson(head);
		const auto got = upload(path, "encrypted", 0, true, headText);
		if (!goodHead) {
			QCOMPARE(got.result, CloudFileResultEncryptFailed);
			QCOMPARE(got.path, QString());
			QVERIFY(posts(_tls, "/upload").isEmpty());
			return;
		}
		QCOMPARE(got.result, CloudFileResultSuccess);
		// On success the reported path is the encrypted copy in the cache, under a name that gives
		// away nothing of the source's name. It has to be compared with the stored bytes soon,
		// since it is deleted shortly after the upload.
		QVERIFY(got.path.startsWith(_work.filePath("cache/")));
		QVERIFY(got.path.endsWith("_encr"));
		QVERIFY(!got.path.contains(QFileInfo(path).fileName()));
		// The stored bytes are the encrypted copy, which the sender can read back.
		QVERIFY(sameFiles(_tls.storePath("encrypted"), got.path));
		QString back = _work.filePath("decrypted");
		QVERIFY(Pexi::fileDecryption(_tls.storePath("encrypted"), back, headText));
		QVERIFY(sameFiles(back, path));
		// The copy goes a second later.
		QVERIFY(waitFor([&] { return !QFile::exists(got.path); }, 3000));
	}

	// The encrypted copy cannot be written when the file is sent, then writes go through again:
	// the file is sent once, as the texts of the same minute are, instead of failing for good
	// (a resend by hand was the only way). Writes that never go through end the upload as a
	// failed encryption once the wait is over, nothing sent: it waited for ever, the message
	// "sending" and nothing told.
	void encryptedCopyWaitsForRoom_data() {
		QTest::addColumn<WritesFail>("fail");
		QTest::addColumn<bool>("freed");
		QTest::newRow("disk full") << WritesFail::DiskFull << true;
		QTest::newRow("file size limit") << WritesFail::FileLimit << true;
		QTest::newRow("cache folder is a file") << WritesFail::NoFolder << true;
		QTest::newRow("file size limit, for good") << WritesFail::FileLimit << false;
		QTest::newRow("cache folder is a file, for good") << WritesFail::NoFolder << false;
	}
	// Breaks the writing of the copy, starts the upload, and checks that it stays silent for 3
	// seconds. Then either the cause is removed and the file must arrive once, or it stays and the
	// upload must end as a failed encryption when the write wait runs out.
	void encryptedCopyWaitsForRoom() {
		QFETCH(WritesFail, fail);
		QFETCH(bool, freed);
		if (fail == WritesFail::DiskFull && gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		useTokenBackEnd(_tls.base() + "/upload");
		becomeUser(_vectors, A, B);
		// 300 KiB is well above the 64 KiB limit set below, so the copy cannot be completed under
		// it.
		const QString path = source(300 * 1024);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, path, head));
		head.isSent = true;
		head.self = A;
		head.other = B;
		const QString headText = Pexi::encryptHeadToJson(head);
		const auto work = cWorkingDir();
		rlimit limit {};
		QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
		// Runs on every way out, including the return hidden in a failed QVERIFY. The size limit,
		// the working folder and the write wait hold for the whole process and would break the
		// cases that follow.
		const auto restore = qScopeGuard([&] {
			CloudFilePathUploadTask::setWriteWaitMs(60 * 1000);
			::setrlimit(RLIMIT_FSIZE, &limit);
			cSetWorkingDir(work);
			// Removes the plain file that blocks the cache. If a real folder stands there again,
			// this call fails and leaves the folder as it is.
			QFile::remove(_work.filePath("cache"));
			if (!gDisk.path.isEmpty()) {
				QFile::remove(gDisk.path + "/filler");
			}
		});
		if (fail == WritesFail::DiskFull) {
			// The copies go to the cache under the working folder, so this moves them to the small
			// disk before the filler takes up its room.
			cSetWorkingDir(gDisk.path + "/");
			QVERIFY(TestSupport::fillDisk(gDisk.path + "/filler"));
		} else if (fail == WritesFail::FileLimit) {
			rlimit limited = limit;
			// Only the soft limit is lowered. The hard limit stays, so the process may raise the
			// soft one again later without special rights.
			limited.rlim_cur = 64 * 1024;
			QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
		} else {
			// A file in the folder's place stops every user, whereas removed permissions would not
			// stop root, which the small disk needs.
			QDir(_work.filePath("cache")).removeRecursively();
			QFile taken(_work.filePath("cache"));
			QVERIFY(taken.open(QIODevice::WriteOnly));
		}
		Requester requester;
		const CloudFileKey key(QString("room-%1").arg(++_serial), "waits-for-room");
		if (!freed) {
			// Longer than the 3 seconds of silence checked below, so the upload must still be
			// waiting then, and short enough for the case to see the end instead of waiting the
			// usual 60 seconds.
			CloudFilePathUploadTask::setWriteWaitMs(4500);
		}
		QElapsedTimer waited;
		waited.start();
		// No retries are allowed, so a later success shows that waiting for room is not counted as
		// a failed try.
		QVERIFY(cloudFileManager()->upload("u200", key, path, requester.handler(), true, headText, 30, 0));
		// Failing all the while: nothing reported, nothing sent.
		QTest::qWait(3000);
		QVERIFY(requester.results.isEmpty());
		QVERIFY(posts(_tls, "/upload").isEmpty());
		if (!freed) {
			QVERIFY(waitFor([&] { return !requester.results.isEmpty(); }, 15000));
			// The clock was started before the upload, so this shows that the full wait was used
			// and the upload did not give up early.
			QVERIFY(waited.elapsed() >= 4500);
			QTest::qWait(100);
			QCOMPARE(requester.results.size(), 1);
			QCOMPARE(requester.results.first().result, CloudFileResultEncryptFailed);
			QVERIFY(posts(_tls, "/upload").isEmpty());
			return;
		}
		// Writes go through again.
		if (fail == WritesFail::DiskFull) {
			QVERIFY(QFile::remove(gDisk.path + "/filler"));
		} else if (fail == WritesFail::FileLimit) {
			QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
		} else {
			QVERIFY(QFile::remove(_work.filePath("cache")));
		}
		QVERIFY(waitFor([&] { return !requester.results.isEmpty(); }, 15000));
		QTest::qWait(100);
		QCOMPARE(requester.results.size(), 1);
		QCOMPARE(requester.results.first().result, CloudFileResultSuccess);
		// One post only: the attempts to write the copy that failed earlier sent nothing, not even
		// a part.
		QCOMPARE(posts(_tls, "/upload").size(), 1);
		QString back = _work.filePath(QString("back-%1").arg(_serial));
		QVERIFY(Pexi::fileDecryption(_tls.storePath("waits-for-room"), back, headText));
		QVERIFY(sameFiles(back, path));
	}

	void cancelledEncryptionLeavesNoCopy() {
		// The server answers only after seconds, so each cancel below finds the upload still running
		// (a fast machine encrypts and sends 8 MiB within the longest delay).
		useTokenBackEnd(_tls.base() + "/sleep/5000");
		becomeUser(_vectors, A, B);
		const QString path = source(8 * 1024 * 1024);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, path, head));
		head.isSent = true;
		head.self = A;
		head.other = B;
		// The delays aim at different moments of the work, from before it starts to well into
		// encrypting or sending. Each time the copy must vanish, and a cancelled upload must
		// report nothing.
		for (int delay : { 0, 30, 200 }) {
			Requester requester;
			const CloudFileKey key(QString("enc-cancel-%1").arg(delay), "enc-cancel");
			QVERIFY(cloudFileManager()->upload("u200", key, path, requester.handler(), true, Pexi::encryptHeadToJson(head), 30, 0));
			QTest::qWait(delay);
			QVERIFY(cloudFileManager()->cancel(key));
			QVERIFY(waitFor([&] { return QDir(_work.filePath("cache")).entryList({ "*_encr" }, QDir::Files).isEmpty(); }, 5000));
			QVERIFY(requester.results.isEmpty());
		}
	}

	// Chunked back end.

	void chunkedUpload_data() {
		QTest::addColumn<qint64>("size");
		QTest::addColumn<qint64>("chunkSize"); // 0: one request
		QTest::addColumn<bool>("tls");
		QTest::newRow("single request") << qint64(70000) << qint64(0) << false;
		QTest::newRow("one chunk") << qint64(4) << qint64(4) << false;
		QTest::newRow("one byte") << qint64(1) << qint64(4) << true;
		QTest::newRow("exact multiple") << qint64(12) << qint64(4) << false;
		QTest::newRow("with remainder") << qint64(10000) << qint64(4096) << true;
		QTest::newRow("large, https") << qint64(24 * 1024 * 1024 + 9) << qint64(4 * 1024 * 1024) << true;
		QTest::newRow("large, single") << qint64(24 * 1024 * 1024 + 9) << qint64(0) << false;
	}
	void chunkedUpload() {
		QFETCH(qint64, size);
		QFETCH(qint64, chunkSize);
		QFETCH(bool, tls);
		Server &server = tls ? _tls : _plain;
		useChunkedBackEnd(tls ? server.base() : server.base().mid(7), quint64(chunkSize));
		const QString path = source(size);
		const auto got = upload(path, "report.pdf");
		QCOMPARE(got.result, CloudFileResultSuccess);
		QCOMPARE(got.fileId, _session.fid);
		QCOMPARE(got.path, path);
		QVERIFY(sameFiles(server.storePath(_session.fid), path));

		const auto requests = posts(server, "/");
		// Rounds up: 10000 bytes in chunks of 4096 give 14095 / 4096 = 3, and 12 bytes in chunks
		// of 4 give 15 / 4 = 3 with no empty chunk at the end. One more request follows, either
		// the manifest or, without chunks, the whole file.
		const int chunks = chunkSize ? int((size + chunkSize - 1) / chunkSize) : 0;
		QCOMPARE(requests.size(), chunks + 1);
		QCOMPARE(_session.zurodazRequests, 1);
		for (int i = 0; i != chunks; ++i) {
			// Chunk ids count from 1 while the loop counts from 0: the first chunk of "9,12ab" is
			// "9,12ab_1".
			const QString chunkFid = QString("%1_%2").arg(_session.fid).arg(i + 1);
			QCOMPARE(requests[i]["target"].toString(), "/" + chunkFid);
			QCOMPARE(requests[i]["parts"].toArray()[0].toObject()["disposition"].toString(),
				QString("form-data; name=\"file\"; filename=\"%1\"").arg(chunkFid));
		}
		const auto last = requests.last();
		QCOMPARE(last["target"].toString(), "/" + _session.fid + (chunks ? "?cm=true" : ""));
		QCOMPARE(last["parts"].toArray()[0].toObject()["disposition"].toString(),
			QString("form-data; name=\"file\"; filename=\"report.pdf\""));
		if (chunks) {
			// The expected manifest is built by hand and compared byte by byte, so key order and
			// spacing count too. For 10000 bytes in chunks of 4096 the offsets are 0, 4096 and
			// 8192, and the last size is 1808.
			QString expected = "{\"chunks\":[";
			for (int i = 0; i != chunks; ++i) {
				expected += QString("%1{\"fid\":\"%2_%3\",\"offset\":%4,\"size\":%5}").arg(i ? "," : "").arg(_session.fid)
					.arg(i + 1).arg(i * chunkSize).arg(qMin(chunkSize, size - i * chunkSize));
			}
			expected += QString("],\"mime\":\"application/json\",\"name\":\"report.pdf\",\"size\":%1}").arg(size);
			QCOMPARE(readAll(server.dataPath("manifest-" + _session.fid)), expected.toUtf8());
		}
	}

	void planThatDoesNotCoverTheFile() {
		// Two ids of 4 bytes each cover 8 of the 12 bytes. The plan has to be refused before the
		// first chunk goes out, or a cut-off file could be stored.
		useChunkedBackEnd(_plain.base().mid(7), 4, { "1,a", "1,b" });
		const auto got = upload(source(12), "short-plan");
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		QVERIFY(posts(_plain, "/").isEmpty());
	}

	void resumeAfterAChunkFails() {
		useChunkedBackEnd(_plain.base().mid(7), 4096);
		_plain.failOnce(_session.fid + "_3");
		// 20490 bytes make 6 chunks, the last of 10 bytes. The third is failed once, so the list
		// below has it twice and the chunks before it once. The strict order also shows that
		// chunks go one after another.
		const QString path = source(5 * 4096 + 10);
		const auto got = upload(path, "resumed.bin", 1);
		QCOMPARE(got.result, CloudFileResultSuccess);
		QVERIFY(sameFiles(_plain.storePath(_session.fid), path));
		QStringList targets;
		for (const auto &r : posts(_plain, "/")) {
			targets << r["target"].toString().mid(_session.fid.size() + 1);
		}
		// The retry asks for no new token and sends only what is missing.
		QCOMPARE(targets, (QStringList{ "_1", "_2", "_3", "_3", "_4", "_5", "_6", "?cm=true" }));
		QCOMPARE(_session.zurodazRequests, 1);
	}

	void manifestFailureStartsOver() {
		useChunkedBackEnd(_plain.base().mid(7), 4096);
		// The bare id is the target of the manifest, not of a chunk. When that request fails, the
		// whole plan is dropped: 8193 bytes make 3 chunks and a manifest, sent twice under two
		// token answers, which gives 8 posts.
		_plain.failOnce(_session.fid);
		const QString path = source(2 * 4096 + 1);
		const auto got = upload(path, "again.bin", 1);
		QCOMPARE(got.result, CloudFileResultSuccess);
		QVERIFY(sameFiles(_plain.storePath(_session.fid), path));
		QCOMPARE(posts(_plain, "/").size(), 8);
		QCOMPARE(_session.zurodazRequests, 2);
	}

	void tokenAnswerThatNeverComes() {
		useChunkedBackEnd(_plain.base().mid(7), 0);
		_session.zurodazAnswer = FakeSession::Answer::Never;
		QElapsedTimer timer;
		timer.start();
		const auto got = upload(source(10), "no-answer", 0, false, QString(), "u200", 1);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		QVERIFY(timer.elapsed() < 5000);
	}

	void chunkedRefusals_data() {
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("requests");
		QTest::addColumn<QString>("signal");
		QTest::newRow("failed, retried") << -1 << "u200" << 2 << "";
		QTest::newRow("timed out, retried") << -2 << "u200" << 2 << "";
		QTest::newRow("disk full") << 10103 << "u200" << 1 << "full";
		QTest::newRow("10106") << 10106 << "u200" << 1 << "";
		QTest::newRow("group refused") << 7 << "u200_12" << 1 << "group";
		QTest::newRow("user refused") << 7 << "bot_x" << 1 << "single";
		QTest::newRow("single refused") << 7 << "u200" << 1 << "single";
	}
	// The counterpart of tokenRefusals for the back end whose answer carries the plan. The same
	// codes must lead to the same number of tries and the same signals.
	void chunkedRefusals() {
		QFETCH(int, code);
		QFETCH(QString, peer);
		QFETCH(int, requests);
		QFETCH(QString, signal);
		useChunkedBackEnd(_plain.base().mid(7), 0);
		_session.zurodazAnswer = FakeSession::Answer::Refuse;
		_session.refuseCode = code;
		const auto events = cloudFile::cloudEvents();
		QSignalSpy full(events, &cloudFile::CloudEvents::zurodazCloudDiskFull);
		QSignalSpy single(events, &cloudFile::CloudEvents::zurodazUploadFileError);
		QSignalSpy group(events, &cloudFile::CloudEvents::zurodazGroupUploadFileError);
		const auto got = upload(source(10), "refused", 1, false, QString(), peer);
		QCOMPARE(got.result, CloudFileResultUploadFailed);
		QCOMPARE(_session.zurodazRequests, requests);
		QCOMPARE(full.size(), signal == "full" ? 1 : 0);
		QCOMPARE(single.size(), signal == "single" ? 1 : 0);
		QCOMPARE(group.size(), signal == "group" ? 1 : 0);
	}

	void accessTokenOnlyToAppServer_data() {
		QTest::addColumn<QString>("publicUrl");
		QTest::addColumn<bool>("token");
		// The access token may go only where scheme, host and port all match the application
		// server. The second row reaches the same server by another host name and the third uses
		// the right host with another port and no TLS; both must go without it.
		QTest::newRow("app server origin") << QString("https://localhost:%1").arg(_tls.port()) << true;
		QTest::newRow("other host, https") << _tls.base() << false;
		QTest::newRow("plain http") << QString("localhost:%1").arg(_plain.port()) << false;
	}
	void accessTokenOnlyToAppServer() {
		QFETCH(QString, publicUrl);
		QFETCH(bool, token);
		useChunkedBackEnd(publicUrl, 4096);
		const auto got = upload(source(5000), "token.bin");
		QCOMPARE(got.result, CloudFileResultSuccess);
		// Adding up both servers' logs spares the case from knowing which one was used. 5000 bytes
		// in chunks of 4096 make two chunks and a manifest, and the header is checked on all
		// three.
		const auto requests = posts(_tls, "/") + posts(_plain, "/");
		QCOMPARE(requests.size(), 3);
		for (const auto &r : requests) {
			const auto headers = r["headers"].toObject();
			QCOMPARE(headers.contains("x-access-token"), token);
			if (token) {
				QCOMPARE(headers["x-access-token"].toString(), _session.accessTokenText);
			}
		}
	}

	// Crash dumps.

	void crashDump_data() {
		// How many storage requests fail before one succeeds; -1 stands for a token request that
		// is refused instead.
		QTest::addColumn<int>("failures");
		QTest::addColumn<int>("result");
		QTest::newRow("stored") << 0 << int(CloudFileResultSuccess);
		QTest::newRow("stored on the second try") << 1 << int(CloudFileResultSuccess);
		QTest::newRow("no token") << -1 << int(CloudFileResultUploadFailed);
	}
	void crashDump() {
		QFETCH(int, failures);
		QFETCH(int, result);
		useTokenBackEnd(_tls.base() + "/upload");
		if (failures > 0) {
			_tls.failOnce("upload");
		} else if (failures < 0) {
			_session.tokenAnswer = FakeSession::Answer::Refuse;
			_session.refuseCode = -1;
		}
		const QByteArray dump = pattern(300000, 17);
		const QString name = QString("dump-%1.dmp").arg(++_serial);
		Requester requester;
		// This overload takes the bytes from memory, so there is no source file and the reported
		// path is empty, whatever the outcome.
		QVERIFY(cloudFileManager()->upload("report-1", name, dump, requester.handler(), 30, 1));
		QVERIFY(waitFor([&] { return !requester.results.isEmpty(); }));
		QTest::qWait(20);
		QCOMPARE(requester.results.size(), 1);
		const auto got = requester.results.first();
		QCOMPARE(int(got.result), result);
		QCOMPARE(got.path, QString());
		QCOMPARE(got.key, CloudFileKey("report-1", name));
		// Dumps go to a bucket of their own, not to the configured "bucket-t", and the token is
		// asked for with the user's own id as the peer.
		QCOMPARE(_session.lastPolicy, QString("{\n    \"scope\": \"%1\"\n}\n").arg(kStorageDumpsBucket));
		QCOMPARE(_session.lastPeer, _session.self);
		if (result != CloudFileResultSuccess) {
			// Code -1 may be tried again, so the one retry asks a second time before the upload
			// fails.
			QCOMPARE(_session.tokenRequests, 2);
			return;
		}
		QCOMPARE(readAll(_tls.storePath("crashDump/" + name)), dump);
		const auto requests = posts(_tls, "/upload");
		QCOMPARE(requests.size(), failures + 1);
		const auto parts = requests.last()["parts"].toArray();
		QCOMPARE(parts[2].toObject()["disposition"].toString(),
			QString("form-data; name=\"file\"; filename=\"crashDump/%1\"").arg(name));
		// The storage key gets the folder "crashDump/" in front, while the key given to the
		// requester above keeps the bare name.
		QCOMPARE(requests.last()["key"].toString(), "crashDump/" + name);
	}
};

// Written out instead of using Qt's main macro, because the mount and the signal handling must
// come before the application object.
int main(int argc, char *argv[]) {
	// One thread yet: the mount namespace may be made (as root; no user namespace, so the test's
	// servers are on its own loopback still).
	gDisk = TestSupport::makeSmallDisk("pexi-cloudupload", 4 * 1024 * 1024, false);
	// A write past the size limit fails with EFBIG instead of ending the process.
	std::signal(SIGXFSZ, SIG_IGN);
	QCoreApplication app(argc, argv);
	CloudUploadTest test;
	const int result = QTest::qExec(&test, argc, argv);
	// Reached after failed cases too, since qExec returns the number of failures instead of ending
	// the process.
	gDisk.release();
	return result;
}

#include "tst_cloudupload.moc"
