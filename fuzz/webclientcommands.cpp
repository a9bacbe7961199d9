// What the web-view program sends the main program, past the frame reader: the bytes handed to the
// main program's end of the link as its socket hands them, each request served by the session's
// own handlers against a download store in a private folder. What the handlers would do outside
// (start the program, open the desktop's browser, reach the main window, ask where to save, start
// a transfer, show a folder) is recorded instead and checked: only http(s) addresses leave, a
// download goes to a file in an existing folder under a plain name, and who the user is goes only
// to a page that was given the token.
#include "fuzzsupport.h"

#include "model/appregistry.h"
#include "http/cloudsession.h"
#include "core/settings.h"
#include "pwprotoc.h"
#include "style/style.h"
#include "app/webbroswer/channelwebbroswermanager.h"
#include "app/webbroswer/webfilemanager.h"
#include "app/webbroswer/webvieweffects.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QUrl>

namespace {

bool isWebAddress(const QUrl &url) {
	const auto scheme = url.scheme().toLower();
	return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

class Recorder final : public WebViewEffects {
public:
	QString downloads;
	int requests = 0;

	void startWebView() override {
	}
	void openOutside(const QUrl &url) override {
		if (!isWebAddress(url)) {
			Fuzz::fail("an address that is not http(s) was opened outside");
		}
	}
	void bringMainWindowForward() override {
	}
	int storeUrl(const QString &url) override {
		if (!isWebAddress(QUrl(url, QUrl::TolerantMode))) {
			Fuzz::fail("an address that is not http(s) was stored");
		}
		return 1;
	}
	int storeArticle(const QString &, const QString &) override {
		return 1;
	}
	void shareUrl(const QString &url) override {
		if (!isWebAddress(QUrl(url, QUrl::TolerantMode))) {
			Fuzz::fail("an address that is not http(s) was shared");
		}
	}
	void shareText(const QString &) override {
	}
	QString searchChannel(const QString &channelId) override {
		return channelId.isEmpty() ? QString() : QStringLiteral("search-%1").arg(++requests);
	}
	void writeSettings() override {
	}
	// The download folder's own rules, as the program follows them when it does not ask.
	QString chooseSavePath(const QString &name) override {
		if (name.isEmpty() || name.contains('/') || name == QLatin1String(".") || name == QLatin1String("..")) {
			Fuzz::fail("a save name that is not a plain file name");
		}
		const auto result = WebViewEffects::chooseSavePath(name);
		if (!result.isEmpty() && QFileInfo(result).absolutePath() + '/' != downloads) {
			Fuzz::fail("a download named by the page is saved outside the download folder");
		}
		return result;
	}
	void downloadFile(const QString &key, const QString &path) override {
		const QFileInfo info(path);
		if (key.isEmpty() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) {
			Fuzz::fail("a download without a record or to a path that is not absolute and clean");
		}
		if (info.isDir() || !QFileInfo(info.absolutePath()).isDir() || info.fileName() == QLatin1String("..")) {
			Fuzz::fail("a download to a path that is not a file in an existing folder");
		}
	}
	void openFileFolder(const QString &) override {
	}
};

Recorder recorder;

// The session as the transfers see it: only a token.
class Session final : public cloudFile::SessionHost {
public:
	QString accessToken() override {
		return QStringLiteral("fuzz-token");
	}
};

Session session;

// The web-view program's end of the link: what the main program writes back is read and dropped.
QLocalSocket *client = nullptr;

void drain() {
	QCoreApplication::sendPostedEvents();
	QCoreApplication::processEvents();
	client->readAll();
	if (!ChannelWebBroswerProcess::instance()->hasClient()) {
		Fuzz::fail("a request dropped the link");
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startGui(argc, argv);
	style::initResources();
	cSetRealScale(dbisOne);
	style::initStyles();
	// The shared colours and fonts (texts' own colours among them) go with the application object
	// at exit, as in the program, not with their maps.
	style::stopManager();
	const auto folder = Fuzz::privateFolder();
	cSetWorkingDir(folder);
	recorder.downloads = folder + QStringLiteral("downloads/");
	QDir().mkpath(recorder.downloads);
	cSetDownloadPath(recorder.downloads);
	cSetAskDownloadPath(false);
	cloudFile::setSessionHost(&session);
	setWebViewEffects(&recorder);
	Xmpp::server()->appSrvHost = QStringLiteral("app.example.test");
	Xmpp::setSelf(QStringLiteral("u13800000001"));
	Xmpp::User self(QStringLiteral("u13800000001"));
	self.setNickname(QStringLiteral("Fuzz"));
	Xmpp::peerData()->addOrUpdateUser(&self, false);
	ChannelWebBroswer::instance();
	const auto link = ChannelWebBroswerProcess::instance();
	client = new QLocalSocket();
	client->connectToServer(link->serverName());
	for (int i = 0; i != 100 && !link->hasClient(); ++i) {
		client->waitForConnected(50);
		QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
	}
	if (!link->hasClient()) {
		Fuzz::fail("the link did not take the web-view program's end");
	}
	return 0;
}

namespace {

using namespace pexi_web_protoc;
namespace feedback = pexi_web_protoc_3_feedback;
namespace webfile = pexi_web_protoc_4_webfile;
namespace iq = pexi_web_protoc_5_iq;

// The requests the web-view program sends, in the order the steering byte picks them.
struct Command {
	const QString &prefix;
	const QString &command;
};
const Command kCommands[] = {
	{ feedback::prefix, feedback::_10_storeToPexi }, { feedback::prefix, feedback::_11_share },
	{ feedback::prefix, feedback::_12_channel }, { feedback::prefix, feedback::_13_refresh },
	{ feedback::prefix, feedback::_14_savePossition }, { feedback::prefix, feedback::_15_openOutside },
	{ feedback::prefix, feedback::_16_goto_channel }, { feedback::prefix, feedback::_17_receive_log },
	{ webfile::prefix, webfile::_10_getFileList }, { webfile::prefix, webfile::_20_getDownloadOffset },
	{ webfile::prefix, webfile::_30_openFileFolder }, { webfile::prefix, webfile::_40_startDownload },
	{ webfile::prefix, webfile::_50_restartDownload }, { webfile::prefix, webfile::_60_removeHistory },
	{ webfile::prefix, webfile::_62_removeAllHistory }, { iq::prefix, iq::_10_currentUserInfo },
};
constexpr auto kCommandCount = int(sizeof(kCommands) / sizeof(kCommands[0]));

// The bytes the link receives: each step a command byte, a length byte and that many value
// bytes, framed as the web-view program frames them; a command byte past the table puts the
// value bytes on the link as they are (broken frames, other prefixes, stray separators).
QByteArray linkBytes(Fuzz::Input &input) {
	QByteArray result;
	while (!input.atEnd()) {
		const auto which = input.byte();
		const auto value = input.take(input.byte());
		if (which < kCommandCount) {
			result += frame(kCommands[which].prefix, kCommands[which].command, value);
		} else {
			result += value;
		}
	}
	return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto piece = 1 + input.byte() % 64;
	const auto page = input.byte();
	const auto bytes = linkBytes(input);
	const auto session = ChannelWebBroswer::instance();
	const auto link = ChannelWebBroswerProcess::instance();

	// The page the main program last asked for: the requests are served for it.
	auto tokenGiven = false;
	switch (page % 4) {
	case 0: session->showUrl(QStringLiteral("https://app.example.test/notice"), false); break;
	case 1: session->showUrl(QStringLiteral("https://partner.example.test/portal"), true); tokenGiven = true; break;
	case 2: session->showUrl(QStringLiteral("http://partner.example.test/portal"), true); break;
	case 3:
		session->showArticle(QStringLiteral("u13800000001"), QStringLiteral("c1"), QStringLiteral("a1"),
			QStringLiteral("[{\"article_id\":\"a1\",\"allow_forwarding\":true}]"));
		tokenGiven = true;
		break;
	}

	QObject context;
	QObject::connect(link, &ChannelWebBroswerProcess::onGetCurrentUserInfo, &context, [&](QByteArray answer) {
		const auto object = QJsonDocument::fromJson(answer).object();
		const auto info = QByteArray::fromBase64(QByteArray::fromHex(object.value(QLatin1String("info")).toString().toLatin1()));
		const auto told = !QJsonDocument::fromJson(info).object().isEmpty();
		if (told && !tokenGiven) {
			Fuzz::fail("a page without the token was told who the user is");
		}
	});
	drain();
	for (int at = 0; at < bytes.size(); at += piece) {
		link->receive(bytes.mid(at, piece));
	}
	// The handlers' deferred steps (the browser opened, the window brought forward) and the answers.
	drain();

	// The download history the requests made is gone again, so inputs do not pile records up.
	WebFileManager::instance()->removeAllHistory();
	App::clearNormalFileRecords();
	return 0;
}
