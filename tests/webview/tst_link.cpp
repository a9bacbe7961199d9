// The main program's side of the link to the web-view program, with a plain local socket of this
// test as the web-view program: one user-only client at a time, frames turned into signals, the
// answers written back, and the session's configuration, pages, token, user information, window
// position, page logs and download requests.
#include "guitestsupport.h"
#include "core/navigation.h"
#include "app/webbroswer/channelwebbroswermanager.h"
#include "app/webbroswer/webfilemanager.h"
#include "app/webbroswer/webvieweffects.h"

#include "model/appregistry.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudsession.h"
#include "core/settings.h"
#include "model/structs.h"
#include "lang/lang.h"
#include "app/platform/pspecific_linux.h"
#include "pwprotoc.h"
#include "app/platform/singleinstance.h"
#include "style/style.h"
#include "records/xmppdeployment.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppchannel.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include "testsupport.h"

#include "localdb.h"
#include "localstorage.h"
#include "localstorage_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <utility>

#include <sys/stat.h>

using namespace pexi_web_protoc;

namespace {

// One message as the web-view program sees it, with the value already decoded from its transport
// form.
struct Frame {
	QString prefix;
	QString command;
	QByteArray value;
};

// The web-view program's end: a socket and the frames it has read.
class Client {
public:
	bool connect(const QString &name) {
		_socket.connectToServer(name);
		return _socket.waitForConnected(3000);
	}
	// The flush pushes the bytes out at once, so two calls with a pause between them reach the
	// other side as two pieces.
	void send(const QByteArray &bytes) {
		_socket.write(bytes);
		_socket.flush();
	}
	QLocalSocket &socket() { return _socket; }

	// Every frame read so far; waits until at least count arrived.
	QList<Frame> frames(int count = 0) {
		QElapsedTimer timer;
		timer.start();
		// Gives up after 5 seconds and returns what has come, so a caller that indexes the list
		// should check its size first. With a count of 0 it reads once without waiting.
		while (readAvailable().size() < count && timer.elapsed() < 5000) {
			_socket.waitForReadyRead(50);
		}
		return _frames;
	}
	// Returns everything read so far, which can be more than count, and starts afresh, so frames
	// left from one step do not count in the next.
	QList<Frame> take(int count) {
		const auto result = frames(count);
		_frames.clear();
		return result;
	}
	void clear() {
		// Reads before emptying, otherwise bytes that have already arrived would turn up as frames
		// of the next step.
		readAvailable();
		_frames.clear();
	}

private:
	const QList<Frame> &readAvailable() {
		// Both ends of the link live in this one thread. Without turning the event loop here the
		// main program's side would neither read nor write, and waiting on the socket would only
		// run into the timeout.
		QCoreApplication::processEvents();
		// A read can end in the middle of a frame. The reader returns the complete pieces and
		// keeps the rest for the next call, so it has to live as long as the socket.
		for (const auto &piece : _reader.append(_socket.readAll())) {
			const auto fields = splitFrame(piece);
			if (fields.count >= 3) {
				_frames.append({ fields.prefix, fields.command, decodePayload(fields.payload) });
			}
		}
		return _frames;
	}

	QLocalSocket _socket;
	FrameReader _reader;
	QList<Frame> _frames;
};

QString text(const Frame &frame) {
	return QString::fromUtf8(frame.value);
}

// A fixed key, so that each run opens the database in the same way. Byte i is i * 5 + 1, from 1 up
// to 156 for the last one, which still fits a byte.
QByteArray keyDb() {
	QByteArray key(32, Qt::Uninitialized);
	for (int i = 0; i < 32; ++i) {
		key[i] = char(i * 5 + 1);
	}
	return key;
}

// What the session opens in the desktop's browser, instead of opening it.
class Browser final : public WebViewEffects {
public:
	QStringList opened;
	void openOutside(const QUrl &url) override {
		opened.append(url.toString());
	}
};

// What the title buttons do in the main program, recorded instead of done (a profile opens through
// the program's navigation).
class Actions final : public WebViewEffects, public Navigation {
public:
	// What both store calls return. The session announces a stored page only for a result other
	// than 0, so a test sets 0 to play a store that did nothing.
	int stored = 1;
	// Handed out as the id of a channel search; the answer to the search has to carry the same id
	// to be accepted.
	QString searchId = QStringLiteral("search-1");
	QStringList seen;

	void bringMainWindowForward() override { seen << "forward"; }
	int storeUrl(const QString &url) override {
		seen << "store " + url;
		return stored;
	}
	int storeArticle(const QString &userName, const QString &articles) override {
		seen << "store " + userName + ' ' + articles;
		return stored;
	}
	void shareUrl(const QString &url) override { seen << "share " + url; }
	void shareText(const QString &text) override { seen << "share article " + text; }
	void showPeerProfile(const QString &peer) override { seen << "profile " + peer; }
	QString searchChannel(const QString &channelId) override {
		seen << "search " + channelId;
		return searchId;
	}
	QStringList take() {
		// The wait turns the event loop, so effects that come late are recorded too. It is also
		// what gives an empty result its meaning: nothing happened within 150 ms.
		QTest::qWait(150);
		return std::exchange(seen, QStringList());
	}
};

// Global because a Qt message handler is a plain function without a place for context.
QStringList logLines;

void collectLogs(QtMsgType type, const QMessageLogContext &context, const QString &message) {
	if (message.contains(QLatin1String("receive web log:"))) {
		logLines.append(message);
	}
}

} // namespace

// The tests share one session and one link and run in order of declaration. oneClientAtATime
// leaves a connected client behind that the later tests use, and server settings and the saved
// window position carry over as well. A test that needs the client therefore cannot run by itself
// or be moved in front of that one.
class LinkTest : public QObject {
	Q_OBJECT

private:
	// The signed-in session as the transfers see it: only its token.
	class Session final : public cloudFile::SessionHost {
	public:
		QString accessToken() override { return QStringLiteral("tok-secret"); }
	};
	Session _session;
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _work;
	std::unique_ptr<Client> _client;

	ChannelWebBroswerProcess *link() { return ChannelWebBroswerProcess::instance(); }

	void connectClient() {
		// Assigning a new client destroys the previous one. The link does not listen while it has
		// a client, so an earlier one has to be gone, and its disconnection noticed, before this
		// is called.
		_client = std::make_unique<Client>();
		QVERIFY(_client->connect(link()->serverName()));
		// The accepting side runs in the event loop, so a connected socket does not yet mean that
		// the link has taken the client.
		QTRY_VERIFY(link()->hasClient());
	}

	// Pages of the application server at app.example.test, and effects that record instead of
	// acting until the returned guard goes.
	static auto recordEffects(WebViewEffects *effects) {
		// The host and port are not put back by the guard; they stay for the tests that follow.
		// Port 0 means that addresses carry no port.
		const auto server = Xmpp::server();
		server->appSrvHost = QStringLiteral("app.example.test");
		server->appSrvPort = 0;
		setWebViewEffects(effects);
		// The caller has to keep the guard in a named variable, as a discarded one would remove
		// the effects at once. It also has to be declared after the effects object, so that the
		// session lets go of the object before it is destroyed.
		return qScopeGuard([] { setWebViewEffects(nullptr); });
	}

	// The page frames that follow the configuration: token, four switches, address.
	void checkPage(const QList<Frame> &frames, const QString &token, const QStringList &switches, const QString &address) {
		// A failed check returns from here, so the indexes below are reached only with six frames
		// present.
		QCOMPARE(frames.size(), 6);
		QCOMPARE(frames.at(0).command, QStringLiteral("accessToken"));
		QCOMPARE(text(frames.at(0)), token);
		// The switches are compared with their order, because an article and a web page send the
		// same four in a different one.
		QStringList shown;
		for (int i = 1; i < 5; ++i) {
			QCOMPARE(frames.at(i).prefix, QStringLiteral("event"));
			shown << frames.at(i).command + '=' + text(frames.at(i));
		}
		QCOMPARE(shown, switches);
		QCOMPARE(frames.at(5).command, QStringLiteral("showUrl"));
		QCOMPARE(text(frames.at(5)), address);
	}

private slots:
	void initTestCase() {
		_work = std::make_unique<TestSupport::TempDir>();
		// The folders are pointed into the temporary directory first, so the settings, the local
		// map and the database below start from there.
		cSetWorkingDir(_work->path() + "/");
		cSetDownloadPath(_work->filePath("downloads/"));
		Local::internal::resetState();
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(Local::DB::initDB("u13800000001@test", keyDb()));
		cloudFileManagerInit();
		Xmpp::setSelf(QStringLiteral("u13800000001"));
		// The host is a member of this test object, so the pointer has to be taken back before the
		// object goes; cleanupTestCase does so.
		cloudFile::setSessionHost(&_session);
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::Without, GuiTest::Fonts::System));
	}

	void cleanupTestCase() {
		// The teardown starts with the users and ends with what they use: first the client, then
		// the session, then the file records and managers, and only after them the database, the
		// local storage and the widget layer.
		_client.reset();
		ChannelWebBroswer::release();
		App::clearNormalFileRecords();
		WebFileManager::resetForTests();
		cloudFileManagerDeinit();
		cloudFile::setSessionHost(nullptr);
		Local::DB::closeDB();
		Local::finish();
		Local::internal::resetState();
		GuiTest::stopWidgetLayer();
	}

	void listensForThisUserOnly() {
		const auto name = link()->serverName();
		// In the user's runtime folder, the single-instance socket's: nobody else can take the name.
		QVERIFY(!SingleInstance::runtimeFolder().isEmpty());
		// The name is a full path inside the runtime folder, which is what lets stat look at the
		// socket file below.
		QCOMPARE(name, socketName(SingleInstance::runtimeFolder() + '/', ChannelWebBroswerProcess::webViewFolder()));
		QVERIFY(link()->isListening());
		struct stat status = {};
		QCOMPARE(::stat(QFile::encodeName(name).constData(), &status), 0);
		// The mask drops the file-type bits, leaving the permissions: everything for the owner,
		// nothing for group and others.
		QCOMPARE(int(status.st_mode & 0777), 0700);
	}

	void oneClientAtATime() {
		QSignalSpy connected(link(), &ChannelWebBroswerProcess::clientConnected);
		QSignalSpy disconnected(link(), &ChannelWebBroswerProcess::clientDisconnected);
		connectClient();
		QCOMPARE(connected.count(), 1);
		// The server stops listening while it has a client, so a second one is refused at once
		// instead of waiting in a queue.
		QVERIFY(!link()->isListening());
		Client second;
		QVERIFY(!second.connect(link()->serverName()));

		// Half a frame from the client that goes is not kept for the next one.
		_client->send("feedback:refr");
		// Gives the link time to read the half frame while the connection is still open; otherwise
		// the test could pass without the half ever having been buffered.
		QTest::qWait(50);
		_client.reset();
		QTRY_COMPARE(disconnected.count(), 1);
		QVERIFY(link()->isListening());
		QSignalSpy refresh(link(), &ChannelWebBroswerProcess::refresh);
		QSignalSpy share(link(), &ChannelWebBroswerProcess::shareToFriend);
		connectClient();
		// Had "feedback:refr" been kept, these bytes would complete it to
		// "feedback:refrfeedback:share:;" and the share signal would be missing. The client
		// connected here stays for the following tests.
		_client->send("feedback:share:;");
		QTRY_COMPARE(share.count(), 1);
		QCOMPARE(refresh.count(), 0);
	}

	// Each row holds the raw bytes and the signals they must cause, written as text with the
	// arguments separated by spaces.
	void framesBecomeSignals_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QStringList>("expected");

		const auto json = [](const QJsonObject &object) { return compactJson(object); };
		const auto f = [](const char *prefix, const char *command, const QByteArray &value) {
			return frame(QString::fromLatin1(prefix), QString::fromLatin1(command), value);
		};
		QTest::newRow("feedback buttons") << f("feedback", "storeToPexi", "x") + f("feedback", "share", "")
				+ f("feedback", "channel", "") + f("feedback", "refresh", "") + f("feedback", "openOutside", "")
			<< QStringList{ "storeToPexi", "shareToFriend", "channelInfo", "refresh", "openOutside" };
		QTest::newRow("feedback texts") << f("feedback", "savePosition", "10,20,300,400,0")
				+ f("feedback", "gotoChannel", "c42") + f("feedback", "receiveLog", "hello")
			<< QStringList{ "savePosition 10,20,300,400,0", "goToChannel c42", "receiveLog hello" };
		// A list entry that is not a text becomes an empty one but keeps its place, so "a", 3, "b"
		// gives "a,,b". Without a fileList the signal still comes, with an empty list, which
		// explains the space at the end of the expected text for k3.
		QTest::newRow("webfile requests") << f("webfile", "getFileList", "k1") + f("webfile", "openFileFolder", "f1")
				+ f("webfile", "getDownloadOffset", json({ { "key", "k2" }, { "fileList", QJsonArray{ "a", 3, "b" } } }))
				+ f("webfile", "getDownloadOffset", json({ { "key", "k3" } }))
				+ f("webfile", "startDownload", json({ { "key", "k4" }, { "url", "http://h/a.pdf" }, { "name", "a.pdf" } }))
				+ f("webfile", "restartDownload", json({ { "key", "k5" }, { "fileKey", "f5" } }))
				+ f("webfile", "removeHistory", json({ { "key", "k6" }, { "fileKey", "f6" } }))
				+ f("webfile", "removeAllHistory", json({ { "key", "k7" } }))
			<< QStringList{ "getFileList k1", "openFileFolder f1", "getDownloadOffset k2 a,,b", "getDownloadOffset k3 ",
				"startDownload k4 http://h/a.pdf a.pdf", "restartDownload k5 f5", "removeHistory k6 f6",
				"removeAllHistory k7" };
		QTest::newRow("user information") << f("iq", "currentuserinfo", "k8") << QStringList{ "getCurrentUserInfo k8" };
		// The config and event prefixes and the names ending in Res belong to the other direction.
		// In the raw bytes, "feedback:refresh;" has only two fields and is dropped, whereas the
		// same command with an empty third field would count. An unknown prefix or command is
		// passed over without disturbing the frames after it.
		QTest::newRow("what the main program ignores") << f("config", "title", "x") + f("event", "active", "")
				+ QByteArray("event:active;feedback:refresh;nothing;;bogus:cmd:;feedback:unknown:;")
				+ f("webfile", "getFileListRes", "{}")
			<< QStringList{};
		// The payload is valid JSON but an array, not an object. The signal is still emitted with
		// empty key, address and name, of which only the three separating spaces remain in the
		// text.
		QTest::newRow("not JSON reads as empty") << f("webfile", "startDownload", "[1,2]")
			<< QStringList{ "startDownload   " };
		// Without the asterisk the payload is aGVsbG8=, the base64 form of "hello".
		QTest::newRow("invalid base64 characters are skipped") << QByteArray("feedback:receiveLog:aG*VsbG8=;")
			<< QStringList{ "receiveLog hello" };
	}

	void framesBecomeSignals() {
		QFETCH(QByteArray, bytes);
		QFETCH(QStringList, expected);
		QStringList seen;
		// The receiver of all the connections below. It is destroyed before seen, which cuts them,
		// so a later signal cannot reach lambdas whose captured variables are gone. Without it the
		// connections of one row would also remain for the next.
		QObject context;
		const auto l = link();
		using L = ChannelWebBroswerProcess;
		connect(l, &L::storeToPexi, &context, [&] { seen << "storeToPexi"; });
		connect(l, &L::shareToFriend, &context, [&] { seen << "shareToFriend"; });
		connect(l, &L::channelInfo, &context, [&] { seen << "channelInfo"; });
		connect(l, &L::refresh, &context, [&] { seen << "refresh"; });
		connect(l, &L::openOutside, &context, [&] { seen << "openOutside"; });
		connect(l, &L::savePosition, &context, [&](QString v) { seen << "savePosition " + v; });
		connect(l, &L::goToChannel, &context, [&](QString v) { seen << "goToChannel " + v; });
		connect(l, &L::receiveLog, &context, [&](QString v) { seen << "receiveLog " + v; });
		connect(l, &L::getFileList, &context, [&](QString v) { seen << "getFileList " + v; });
		connect(l, &L::openFileFolder, &context, [&](QString v) { seen << "openFileFolder " + v; });
		connect(l, &L::getDownloadOffset, &context, [&](QString k, QStringList list) {
			seen << "getDownloadOffset " + k + ' ' + list.join(','); });
		connect(l, &L::startDownload, &context, [&](QString k, QString u, QString n) {
			seen << "startDownload " + k + ' ' + u + ' ' + n; });
		connect(l, &L::restartDownload, &context, [&](QString k, QString f) { seen << "restartDownload " + k + ' ' + f; });
		connect(l, &L::removeHistory, &context, [&](QString k, QString f) { seen << "removeHistory " + k + ' ' + f; });
		connect(l, &L::removeAllHistory, &context, [&](QString k) { seen << "removeAllHistory " + k; });
		connect(l, &L::getCurrentUserInfo, &context, [&](QString k) { seen << "getCurrentUserInfo " + k; });

		// Written in two pieces, cut inside a frame: nothing is lost or handled twice.
		const auto half = bytes.size() / 2;
		_client->send(bytes.left(half));
		QTest::qWait(30);
		// The added frame marks the end. Frames are handled in order, so once it is seen,
		// everything before it has been dealt with, which is the only sign of completion for a row
		// that expects no signals.
		_client->send(bytes.mid(half) + frame("feedback", "receiveLog", "end"));
		QTRY_VERIFY(!seen.isEmpty() && seen.last() == QStringLiteral("receiveLog end"));
		// The marker is no part of the expectation.
		seen.removeLast();
		QCOMPARE(seen, expected);
	}

	void answersAreWritten() {
		_client->clear();
		// The answers are sent the way the session sends them, by emitting the link's own signals.
		// A list that is no JSON array is written as an empty one, so the web view still gets an
		// answer for its key.
		emit link()->onGetFileList("k1", "not json");
		emit link()->onGeDownloadOffset("k2", "[{\"key\":\"f\"}]");
		emit link()->onStartDownload("k3");
		emit link()->onRestartDownload("k4", "f4");
		emit link()->onRemoveHistory("k5", "f5");
		emit link()->onRemoveAllHistory("k6");
		// This answer is already complete JSON and goes out as it is, unlike the others, where the
		// link builds the object around the key.
		emit link()->onGetCurrentUserInfo("{\"info\":\"00\",\"key\":\"k7\"}");
		const auto frames = _client->take(7);
		QStringList seen;
		for (const auto &frame : frames) {
			seen << frame.prefix + ':' + frame.command + ' ' + text(frame);
		}
		// The members appear in alphabetical order because QJsonObject sorts its keys, so "data"
		// and "fileKey" come before "key" whatever the order of insertion.
		QCOMPARE(seen, QStringList({
			"webfile:getFileListRes {\"data\":[],\"key\":\"k1\"}",
			"webfile:getDownloadOffsetRes {\"data\":[{\"key\":\"f\"}],\"key\":\"k2\"}",
			"webfile:startDownloadRes {\"info\":\"" + lang(lng_channel_webbroswer_webfile_start_download) + "\",\"key\":\"k3\"}",
			"webfile:restartDownloadRes {\"fileKey\":\"f4\",\"key\":\"k4\"}",
			"webfile:removeHistoryRes {\"fileKey\":\"f5\",\"key\":\"k5\"}",
			"webfile:removeAllHistoryRes {\"key\":\"k6\"}",
			"iq:currentuserinfoRes {\"info\":\"00\",\"key\":\"k7\"}" }));
	}

	void articleAddresses_data() {
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("https");
		QTest::addColumn<int>("http");
		QTest::addColumn<bool>("plain");
		QTest::addColumn<QString>("base");

		// A host name is reached over HTTPS even where plain HTTP is allowed, so 8080 plays no
		// part here. Only a numeric address with the permission uses HTTP and its separate port. A
		// port of 0 is left out of the address.
		QTest::newRow("host name without port") << "app.example.test" << 0 << 8080 << true << "https://app.example.test";
		QTest::newRow("host name with port") << "app.example.test" << 8443 << 0 << false << "https://app.example.test:8443";
		QTest::newRow("address, plain HTTP allowed") << "192.0.2.7" << 8443 << 8080 << true << "http://192.0.2.7:8080";
		QTest::newRow("address, plain HTTP not allowed") << "192.0.2.7" << 8443 << 8080 << false << "https://192.0.2.7:8443";
		QTest::newRow("address, no ports") << "192.0.2.7" << 0 << 0 << false << "https://192.0.2.7";
	}

	void articleAddresses() {
		QFETCH(QString, host);
		QFETCH(int, https);
		QFETCH(int, http);
		QFETCH(bool, plain);
		QFETCH(QString, base);
		const auto server = Xmpp::server();
		server->appSrvHost = host;
		server->appSrvPort = quint16(https);
		server->appSrvHttpPort = quint16(http);
		// A changed copy is set as a whole; altering the copy alone would have no effect.
		auto deployment = Xmpp::deployment();
		deployment.plainHttpAppServer = plain;
		Xmpp::setDeployment(deployment);
		// The user name is sent as hex over base64. Its six UTF-8 bytes give 546L6Iqz and then
		// 3534364c3649717a, so no character of it needs escaping in a query.
		const auto hex = QString::fromLatin1(QByteArray("王芳").toBase64().toHex());
		// The article id is percent-encoded: the space becomes %20, & becomes %26 and = becomes
		// %3D. Unescaped, the & would end the parameter early.
		QCOMPARE(ChannelWebBroswer::articleAddress("a 1&b=2", QString::fromUtf8("王芳")),
			base + "/app/show_article?article_id=a%201%26b%3D2&username=" + hex);
		// The path does not matter for this check: any page under the same base passes, while
		// another host or another scheme does not.
		QVERIFY(ChannelWebBroswer::isTrustedAddress(base + "/other/page"));
		QVERIFY(!ChannelWebBroswer::isTrustedAddress("https://elsewhere.example/app/show_article"));
		QVERIFY(!ChannelWebBroswer::isTrustedAddress("ftp://" + host + "/x"));
		// The deployment is global, so plain HTTP is switched off again for the tests that follow.
		deployment.plainHttpAppServer = false;
		Xmpp::setDeployment(deployment);
	}

	void articleWhileConnected() {
		const auto server = Xmpp::server();
		server->appSrvHost = QStringLiteral("app.example.test");
		server->appSrvPort = 0;
		_client->clear();
		const auto articles = QStringLiteral("[{\"article_id\":\"a1\",\"allow_forwarding\":true}]");
		ChannelWebBroswer::instance()->showArticle("u13800000001", "c1", "a1", articles);
		// Showing a page takes 38 frames: event:active at 0, 31 configuration values at 1 to 31,
		// and the six page frames at 32 to 37. The fixed indexes in the tests below rest on this
		// layout, so a new configuration value shifts them all.
		auto frames = _client->take(38);
		QCOMPARE(frames.size(), 38);
		QCOMPARE(frames.at(0).prefix + ':' + frames.at(0).command, QStringLiteral("event:active"));
		QStringList keys;
		for (int i = 1; i < 32; ++i) {
			QCOMPARE(frames.at(i).prefix, QStringLiteral("config"));
			keys << frames.at(i).command;
		}
		// The order is part of the check, since other tests find a value by its position:
		// windowsRect, for instance, is the 22nd key and so frame 22.
		QCOMPARE(keys, QStringList({ "titleBackgroundColor", "title", "titleHeight", "titleLeft", "titleRight",
			"refreshText", "collectText", "shareText", "channelText", "openoutsideText", "webFileText",
			"webFileEmptyText", "webFileSuccessText", "webFileFailedText", "webFileOpenInFolderText",
			"webFileBackText", "webFileRedownloadText", "webFileMissedText", "webFileRemoveAllText",
			"webFileRemoveTipsText", "webFileRemoveAllTipsText", "windowsRect", "miniWidth", "infoBoxOk",
			"infoBoxCancel", "infoBoxDelete", "infoBoxClean", "infoBoxSize", "infoBoxMargin", "pageLoadFailedText",
			"pageCertificateFailedText" }));
		QCOMPARE(text(frames.at(1)), QStringLiteral("119,119,119,255"));
		QCOMPARE(text(frames.at(3)), QStringLiteral("39"));
		QCOMPARE(text(frames.at(29)), QStringLiteral("20,20,22,16"));
		// The token goes out before the address, so the web view has it by the time it starts
		// loading.
		checkPage(frames.mid(32), "tok-secret",
			{ "updateOpenOutside=false", "updateCheckChannel=true", "updateStoreToPexi=true", "updateShareToFriend=true" },
			"https://app.example.test/app/show_article?article_id=a1&username="
				+ App::base64HexText("u13800000001"));

		// Forwarding off: collect and share hidden; a text where a boolean belongs counts as off.
		for (const auto &forbidden : { QStringLiteral("[{\"allow_forwarding\":false}]"),
				QStringLiteral("[{\"allow_forwarding\":\"true\"}]") }) {
			ChannelWebBroswer::instance()->showArticle("u13800000001", "c1", "a2", forbidden);
			frames = _client->take(38);
			// For an article, frames 33 to 36 are open outside, channel, store and share, so 35
			// and 36 are the two that depend on forwarding. The entries here carry no article_id,
			// yet their flag still decides.
			QCOMPARE(text(frames.at(35)), QStringLiteral("false"));
			QCOMPARE(text(frames.at(36)), QStringLiteral("false"));
		}
		// Unreadable articles leave forwarding allowed.
		ChannelWebBroswer::instance()->showArticle("u13800000001", "c1", "a3", "not json");
		frames = _client->take(38);
		QCOMPARE(text(frames.at(35)), QStringLiteral("true"));
	}

	void webPages() {
		const auto server = Xmpp::server();
		server->appSrvHost = QStringLiteral("app.example.test");
		server->appSrvPort = 0;
		const auto session = ChannelWebBroswer::instance();
		// Compared with an article, the channel button is hidden, since a web page belongs to no
		// channel, and opening outside is offered.
		const QStringList switches{ "updateCheckChannel=false", "updateOpenOutside=true", "updateStoreToPexi=true",
			"updateShareToFriend=true" };
		_client->clear();

		// A page of the application server without the token.
		session->showUrl("https://app.example.test/notice", false);
		// The token frame is sent even when there is no token to give; its empty value replaces
		// the token of the page shown before.
		checkPage(_client->take(38).mid(32), QString(), switches, "https://app.example.test/notice");
		// A page sent with the token gets it over HTTPS, never over plain HTTP.
		session->showUrl("https://partner.example.test/portal", true);
		checkPage(_client->take(38).mid(32), "tok-secret", switches, "https://partner.example.test/portal");
		session->showUrl("http://partner.example.test/portal", true);
		// The caller asked for the token here too, but the scheme overrules that. The page itself
		// is still shown inside.
		checkPage(_client->take(38).mid(32), QString(), switches, "http://partner.example.test/portal");

		// Refresh shows the pending page again.
		emit link()->refresh();
		// A refresh sends the whole sequence again, configuration included, and applies the same
		// token rule as the first time.
		checkPage(_client->take(38).mid(32), QString(), switches, "http://partner.example.test/portal");

		// Other addresses never reach the web view.
		session->showUrl("file:///etc/passwd", true);
		session->showUrl("javascript:alert(1)", true);
		QTest::qWait(100);
		// The wait gives unwanted frames time to arrive; without it an empty list would prove
		// nothing.
		QVERIFY(_client->take(0).isEmpty());
	}

	// A page opens inside the web view, outside in the browser, or, with both columns false,
	// nowhere. Scheme, host and port all have to match the application server for the inside;
	// being sent with the token also brings a page in. The server's port is 0 here, so 8443 on the
	// same host is a different place.
	void whereAPageOpens_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<bool>("withToken");
		QTest::addColumn<bool>("inside");
		QTest::addColumn<bool>("outside");

		QTest::newRow("the application server's page") << "https://app.example.test/notice" << false << true << false;
		QTest::newRow("another site without the token") << "https://elsewhere.example.test/page" << false << false << true;
		QTest::newRow("the server's host on another port") << "https://app.example.test:8443/x" << false << false << true;
		QTest::newRow("the server's host over plain HTTP") << "http://app.example.test/x" << false << false << true;
		QTest::newRow("another site sent with the token") << "https://partner.example.test/portal" << true << true << false;
		QTest::newRow("not a web address") << "file:///etc/passwd" << false << false << false;
	}

	void whereAPageOpens() {
		QFETCH(QString, url);
		QFETCH(bool, withToken);
		QFETCH(bool, inside);
		QFETCH(bool, outside);
		// Declared before the guard, so that it outlives its registration as the effects.
		Browser browser;
		const auto installed = recordEffects(&browser);
		_client->clear();
		ChannelWebBroswer::instance()->showUrl(url, withToken);
		// For a page shown inside, take() itself waits for the frames. For the others nothing is
		// expected to come, so a fixed pause has to pass before the absence counts.
		QTest::qWait(inside ? 0 : 100);
		const auto frames = _client->take(inside ? 38 : 0);
		QCOMPARE(frames.isEmpty() ? QString() : text(frames.last()), inside ? url : QString());
		QCOMPARE(browser.opened, outside ? QStringList{ url } : QStringList());
		if (inside) {
			// The web view's "open outside" hands the browser the page it shows.
			emit link()->openOutside();
			QTRY_COMPARE(browser.opened, QStringList{ url });
		}
	}

	void userInformation() {
		const auto session = ChannelWebBroswer::instance();
		// Stored under the account that initTestCase made the own one, since the answer describes
		// the signed-in user.
		Xmpp::User parsed(QStringLiteral("u13800000001"));
		parsed.setNickname(QStringLiteral("王芳"));
		parsed.setGender(Xmpp::User::Female);
		parsed.setDepartmentGroup(QStringLiteral("Sales"));
		parsed.setAvatarThumb(QStringLiteral("https://app.example.test/thumb/1"));
		QVERIFY(Xmpp::peerData()->addOrUpdateUser(&parsed, false));
		const auto info = [&](const QString &key) {
			emit link()->getCurrentUserInfo(key);
			const auto frames = _client->take(1);
			const auto answer = jsonObject(frames.at(0).value);
			// QCOMPARE returns without a value on failure, which does not fit a lambda that
			// returns an object. The inner void lambda makes it compile; a mismatch is still
			// recorded, but the outer lambda goes on.
			[&] { QCOMPARE(answer.value("key").toString(), key); }();
			const auto hex = answer.value("info").toString().toLatin1();
			// Undoes the packing of the answer: hex outside, base64 inside it, and the JSON text
			// innermost.
			return jsonObject(QByteArray::fromBase64(QByteArray::fromHex(hex)));
		};

		// What the answer reveals depends on the page shown last, so a page with the token has to
		// be on display before the first question.
		session->showUrl("https://partner.example.test/portal", true);
		QCOMPARE(_client->take(38).size(), 38);
		auto user = info("q1");
		// The phone number is the account name without its leading "u". The idcard field is
		// present but empty, and the whole object is compared, so an added field fails the test.
		QCOMPARE(user, QJsonObject({ { "phonenumber", "13800000001" }, { "name", QString::fromUtf8("王芳") },
			{ "idcard", "" }, { "sex", "female" }, { "group", "Sales" },
			{ "photo_thumb_url", "https://app.example.test/thumb/1" } }));

		// A page shown without the token learns nothing about the user.
		session->showUrl("https://app.example.test/notice", false);
		QCOMPARE(_client->take(38).size(), 38);
		// The question is still answered under its key, only with an empty object, so the page
		// does not wait in vain.
		QCOMPARE(info("q2"), QJsonObject());
	}

	// Collect, share and channel: what each does for a web page and for an article, the store
	// told as done only when something was stored, and a channel looked up on the server first
	// when it is not known yet.
	void titleButtons() {
		// One object plays both parts, effects and navigation, so that seen shows the order of
		// calls across the two. Both guards come after it and are undone before it is destroyed.
		Actions actions;
		const auto installed = recordEffects(&actions);
		setNavigation(&actions);
		const auto navigated = qScopeGuard([] { setNavigation(nullptr); });
		const auto session = ChannelWebBroswer::instance();
		// Waits for count frames; the last one read, as "command=text".
		const auto storedMessage = [&](int count) {
			const auto frames = _client->take(count);
			return frames.isEmpty() ? QString() : frames.last().command + '=' + text(frames.last());
		};
		const auto told = QStringLiteral("showBoxMessage=") + lang(lng_channel_webbroswer_box_store_succ);
		_client->clear();

		// A web page.
		session->showUrl("https://app.example.test/notice", false);
		QCOMPARE(_client->take(38).size(), 38);
		emit link()->storeToPexi();
		QCOMPARE(actions.take(), QStringList{ "store https://app.example.test/notice" });
		QCOMPARE(storedMessage(1), told);
		// The store is still called, but with nothing stored no message may reach the web view.
		actions.stored = 0;
		emit link()->storeToPexi();
		QCOMPARE(actions.take(), QStringList{ "store https://app.example.test/notice" });
		QCOMPARE(storedMessage(0), QString());
		actions.stored = 1;
		emit link()->shareToFriend();
		// The main window comes forward after the share call, not before it.
		QCOMPARE(actions.take(), QStringList({ "share https://app.example.test/notice", "forward" }));
		// A web page has no channel.
		emit link()->channelInfo();
		QCOMPARE(actions.take(), QStringList());

		// An article of a channel that is not known yet.
		const auto articles = QStringLiteral("[{\"article_id\":\"a1\",\"allow_forwarding\":true}]");
		session->showArticle("u13800000001", "c77", "a1", articles);
		QCOMPARE(_client->take(38).size(), 38);
		emit link()->storeToPexi();
		// Storing an article passes the user name and the whole JSON text, while sharing below
		// passes only the article's id.
		QCOMPARE(actions.take(), QStringList{ "store u13800000001 " + articles });
		QCOMPARE(storedMessage(1), told);
		emit link()->shareToFriend();
		QCOMPARE(actions.take(), QStringList({ "share article a1", "forward" }));
		emit link()->channelInfo();
		// The press brings the main window forward at once; the profile has to wait for the answer
		// to the search.
		QCOMPARE(actions.take(), QStringList({ "search c77", "forward" }));
		// Only the answer to that search for that channel opens the profile, once it is known.
		Xmpp::Channel parsed(QStringLiteral("c77"));
		parsed.setNickname(QStringLiteral("Notices"));
		// The channel is made known before any answer arrives, so that in the next steps only the
		// search id and the channel id decide whether the profile opens.
		QVERIFY(Xmpp::peerData()->addOrUpdateChannel(&parsed, false));
		// The first answer has the wrong search id, the second the right id but another channel.
		// Neither opens anything, and neither uses up the pending search, as the third answer
		// shows.
		session->onSearchChannelResult("search-0", "c77", { "c77" }, 0, QString());
		session->onSearchChannelResult("search-1", "c78", { "c78" }, 0, QString());
		QCOMPARE(actions.take(), QStringList());
		session->onSearchChannelResult("search-1", "c77", { "c77" }, 0, QString());
		QCOMPARE(actions.take(), QStringList{ "profile c77" });
		// A search is used up by its answer: the same one again opens no second profile.
		session->onSearchChannelResult("search-1", "c77", { "c77" }, 0, QString());
		QCOMPARE(actions.take(), QStringList());
		// A known channel opens at once; a page's channel is looked up the same way, none for an empty one.
		emit link()->channelInfo();
		QCOMPARE(actions.take(), QStringList({ "profile c77", "forward" }));
		emit link()->goToChannel(QString());
		QCOMPARE(actions.take(), QStringList());
		actions.searchId = QStringLiteral("search-2");
		emit link()->goToChannel(QStringLiteral("c88"));
		QCOMPARE(actions.take(), QStringList({ "search c88", "forward" }));
		// A failed search opens nothing, even though its id and channel match.
		session->onSearchChannelResult("search-2", "c88", {}, -1, QString());
		QCOMPARE(actions.take(), QStringList());

		// An article that may not be forwarded is neither stored nor shared.
		session->showArticle("u13800000001", "c77", "a2", "[{\"allow_forwarding\":false}]");
		QCOMPARE(_client->take(38).size(), 38);
		emit link()->storeToPexi();
		emit link()->shareToFriend();
		// The share press still brings the main window forward; only the share call itself is left
		// out. Storing does neither.
		QCOMPARE(actions.take(), QStringList{ "forward" });
		QCOMPARE(storedMessage(0), QString());
	}

	// A value is x, y, width, height and a maximized flag. The rows build on each other: what is
	// saved by one is what the next must keep or replace, so their order matters. While maximized
	// only the flag changes, so that 100,50,900,700 is still there to return to. A value with a
	// missing part or a width of 0 changes nothing.
	void windowPosition_data() {
		QTest::addColumn<QString>("value");
		QTest::addColumn<bool>("saved");
		QTest::addColumn<QRect>("rect");
		QTest::addColumn<bool>("maximized");

		QTest::newRow("normal") << "100,50,900,700,0" << true << QRect(100, 50, 900, 700) << false;
		QTest::newRow("maximized keeps the rectangle") << "0,0,1920,1080,1" << true << QRect(100, 50, 900, 700) << true;
		QTest::newRow("back to normal") << "120,60,880,690,0" << true << QRect(120, 60, 880, 690) << false;
		QTest::newRow("four parts are ignored") << "1,2,3,4" << true << QRect(120, 60, 880, 690) << false;
		QTest::newRow("no size is ignored") << "5,5,0,400,0" << true << QRect(120, 60, 880, 690) << false;
	}

	void windowPosition() {
		QFETCH(QString, value);
		QFETCH(bool, saved);
		QFETCH(QRect, rect);
		QFETCH(bool, maximized);
		// Makes sure that the session exists to take the signal.
		ChannelWebBroswer::instance();
		emit link()->savePosition(value);
		const auto pos = cWebbroswerWindowPos();
		QCOMPARE(pos.saved, saved);
		QCOMPARE(QRect(pos.x, pos.y, pos.w, pos.h), rect);
		QCOMPARE(pos.maximized, maximized);
		// The next configuration opens the window there.
		_client->clear();
		ChannelWebBroswer::instance()->showUrl("https://app.example.test/notice", false);
		const auto frames = _client->take(38);
		// Frame 22 is windowsRect, in the same five-part form as the value saved above.
		QCOMPARE(text(frames.at(22)), QStringLiteral("%1,%2,%3,%4,%5").arg(rect.x()).arg(rect.y()).arg(rect.width())
			.arg(rect.height()).arg(maximized ? 1 : 0));
	}

	void defaultWindowRect() {
		// Forgets the position left by the previous test, so the default has to be worked out.
		cSetWebbroswerWindowPos(WindowGeometry());
		_client->clear();
		ChannelWebBroswer::instance()->showUrl("https://app.example.test/notice", false);
		const auto parts = text(_client->take(38).at(22)).split(',');
		const auto desktop = psAvailableDesktopRect(nullptr);
		auto height = 850;
		// The window is 850 high unless that leaves less than 20 pixels above and below. On a
		// desktop 1080 high the margin is 115 and 850 stays; on one 768 high it would be -41, so
		// the height becomes 728 and the margins exactly 20.
		if ((desktop.height() - height) / 2 < 20) {
			height = desktop.height() - 40;
		}
		// Centred within the available area: on a width of 1920 the left edge is (1920 - 540) / 2
		// = 690 from the area's own left. The limit at 0 keeps the window from starting outside an
		// area narrower than 540.
		QCOMPARE(parts, QStringList({ QString::number(desktop.x() + std::max(0, (desktop.width() - 540) / 2)),
			QString::number(desktop.y() + std::max(0, (desktop.height() - height) / 2)), "540",
			QString::number(height), "0" }));
	}

	void pageLogs() {
		// Line breaks are written out as visible codes, so one message from a page stays one line
		// in the log.
		QCOMPARE(ChannelWebBroswer::escapeLogText("line\r\nforged"), QStringLiteral("line\\x0d\\x0aforged"));
		const auto longText = QString(3000, 'x');
		// The text is cut at 2048 characters and the dots are added after that, so a cut line is
		// 2051 long.
		QCOMPARE(ChannelWebBroswer::escapeLogText(longText), QString(2048, 'x') + "...");

		logLines.clear();
		const auto previous = qInstallMessageHandler(collectLogs);
		// Ten more than the allowed burst, sent without a pause: those beyond the limit have to be
		// dropped.
		for (int i = 0; i < ChannelWebBroswer::kLogBurst + 10; ++i) {
			emit link()->receiveLog(QStringLiteral("page line %1\nforged line").arg(i));
		}
		// Put back before the checks, so that collectLogs, which drops other messages, does not
		// stay installed when one of them fails.
		qInstallMessageHandler(previous);
		QCOMPARE(logLines.size(), ChannelWebBroswer::kLogBurst);
		QVERIFY(!logLines.first().contains('\n'));
	}

	void downloadRequests() {
		const auto session = ChannelWebBroswer::instance();
		// Fetching the session is enough here: it has to exist to handle the requests, which go
		// through the link.
		Q_UNUSED(session);
		const auto folder = _work->filePath("chosen");
		QDir().mkpath(folder);
		_client->clear();
		const auto request = [&](const QString &key, const QString &url, const QString &name) {
			emit link()->startDownload(key, url, name);
		};
		// Refused without an answer: another scheme, no usable name.
		request("k1", "file:///etc/passwd", folder + "/passwd");
		// The folder exists, but ".." is no file name, so the request is refused instead of
		// writing to the folder above.
		request("k2", "http://127.0.0.1:1/a.bin", folder + "/..");
		request("k3", "http://127.0.0.1:1/a.bin", QString());
		// The folder chosen in the web-view program is kept; elsewhere the download folder's rules.
		request("k4", "http://127.0.0.1:1/report.pdf", folder + "/report.pdf");
		request("k5", "http://127.0.0.1:1/other.pdf", "/no/such/folder/other.pdf");
		// Only the last two of the five requests are answered. The first frame being that of k4
		// shows that the refused ones sent nothing.
		const auto frames = _client->take(2);
		QCOMPARE(frames.size(), 2);
		QCOMPARE(jsonObject(frames.at(0).value).value("key").toString(), QStringLiteral("k4"));
		QCOMPARE(jsonObject(frames.at(1).value).value("key").toString(), QStringLiteral("k5"));
		const auto list = QJsonDocument::fromJson(WebFileManager::instance()->getFileList(0, 10)).array();
		QCOMPARE(list.size(), 2);
		// The list is newest first, so the file requested last is at the top.
		QCOMPARE(list.at(0).toObject().value("name").toString(), QStringLiteral("other.pdf"));
		QCOMPARE(list.at(1).toObject().value("name").toString(), QStringLiteral("report.pdf"));

		// A restart for an unknown record gets no answer; a known one starts again and answers.
		_client->clear();
		emit link()->restartDownload("k6", "0123456789abcdef0123456789abcdef");
		emit link()->restartDownload("k7", QString());
		const auto known = list.at(0).toObject().value("key").toString();
		// The restart has to wait until the record has reached status 3. The progress comes as the
		// text of an array with one object; taking off the first and the last character leaves the
		// object that jsonObject reads.
		QTRY_COMPARE_WITH_TIMEOUT(jsonObject(WebFileManager::instance()->getDownloadOffset({ known })
			.mid(1).chopped(1)).value("status").toInt(), 3, 30000);
		emit link()->restartDownload("k8", known);
		// Frames arrive in order, so k8 as the single answer shows that the unknown key and the
		// empty one before it were passed over.
		const auto answers = _client->take(1);
		QCOMPARE(answers.size(), 1);
		QCOMPARE(jsonObject(answers.at(0).value), QJsonObject({ { "fileKey", known }, { "key", "k8" } }));
	}
};

// The test class is declared in this source file, so its moc output is included right after.
QTEST_MAIN(LinkTest)
#include "tst_link.moc"
