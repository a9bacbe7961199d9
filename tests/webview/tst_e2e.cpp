// Both programs over the real local socket under X with a window manager: this test is the main
// program (its link, session and download records), the web-view program is the real one, started
// through its script beside this test. Pages come from a loopback HTTPS server with a test
// authority; clicks and typing are real X input. Screenshots are written to the build folder.
#include "guitestsupport.h"
#include "app/webbroswer/channelwebbroswermanager.h"
#include "app/webbroswer/webfilemanager.h"

#include "model/appregistry.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudsession.h"
#include "core/settings.h"
#include "model/structs.h"
#include "lang/lang.h"
#include "app/platform/pspecific_linux.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include "cloudtestsupport.h"

#include "localdb.h"
#include "localstorage.h"
#include "localstorage_p.h"

#include <QJsonArray>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

using namespace CloudTest;

namespace {

const auto kToken = QStringLiteral("tok-e2e-secret");
const auto kSelf = QStringLiteral("u13800000001");

QString run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) {
	QProcess process;
	process.start(program, arguments);
	if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
		return QString();
	}
	return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &arguments, int timeoutMs = 10000) {
	return run(QStringLiteral("xdotool"), arguments, timeoutMs);
}

// The visible window of the web-view program, or empty.
QString webViewWindow(int timeoutMs = 15000) {
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < timeoutMs) {
		const auto found = xdotool({ "search", "--onlyvisible", "--class", "PexiChatWebBroswer" }, 3000);
		if (!found.isEmpty()) {
			return found.split('\n').last();
		}
		QTest::qWait(100);
	}
	return QString();
}

// Alt+F4 on the window, as a user closes it, until the program has ended. On a loaded machine the
// window manager can take the keys before the window has the focus, and they do nothing: they are
// pressed again while the window still stands, and the program gets a minute to end.
bool closeWithKeys(QProcess &program, const QString &window) {
	QElapsedTimer waited;
	waited.start();
	auto pressed = -1LL;
	while (waited.elapsed() < 60000 && !program.waitForFinished(500)) {
		const auto shown = !xdotool({ "search", "--onlyvisible", "--class", "PexiChatWebBroswer" }, 3000).isEmpty();
		if (shown && (pressed < 0 || waited.elapsed() - pressed > 5000)) {
			xdotool({ "windowactivate", "--sync", window });
			xdotool({ "key", "--clearmodifiers", "alt+F4" });
			pressed = waited.elapsed();
		}
	}
	return program.state() == QProcess::NotRunning;
}

QString screenshot(const QString &name) {
	const auto path = QDir::current().filePath(name);
	QGuiApplication::primaryScreen()->grabWindow(0).save(path);
	return path;
}

QByteArray keyDb() {
	return QByteArray(32, '\x2a');
}

} // namespace

class EndToEndTest : public QObject {
	Q_OBJECT

private:
	// The signed-in session as the transfers see it: only its token.
	class Session final : public cloudFile::SessionHost {
	public:
		QString accessToken() override { return kToken; }
	};
	Session _session;
	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	TestSupport::TempDir _data;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _pages;
	quint16 _portA = 0;
	quint16 _portB = 0;
	QString _window;
	QString _opened;

	ChannelWebBroswerProcess *link() { return ChannelWebBroswerProcess::instance(); }
	QString origin(quint16 port) const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

	QList<QJsonObject> requests(const QString &origin, const QString &path) const {
		QList<QJsonObject> result;
		for (const auto &line : readAll(_data.filePath("requests.jsonl")).split('\n')) {
			const auto entry = QJsonDocument::fromJson(line).object();
			if (entry.value("origin").toString() == origin && entry.value("path").toString().startsWith(path)) {
				result.append(entry);
			}
		}
		return result;
	}

	// The centre of a title button of the web-view window, counted as its title bar lays them out:
	// the 20-pixel logo at 10, then each visible text button (text + 10 pixels) 5 pixels apart.
	QPoint titleButton(const QStringList &before, const QString &text) const {
		QFont font(QStringLiteral("Open Sans"));
		font.setPixelSize(14);
		const QFontMetrics metrics(font);
		auto x = 1 + 10 + 20 + 5;
		for (const auto &label : before) {
			x += metrics.horizontalAdvance(label) + 10 + 5;
		}
		return QPoint(x + (metrics.horizontalAdvance(text) + 10) / 2, 1 + 39 / 2);
	}

	void click(const QPoint &pos) {
		xdotool({ "mousemove", "--window", _window, QString::number(pos.x()), QString::number(pos.y()) });
		QTest::qWait(100);
		xdotool({ "click", "1" });
	}

	QJsonObject onlyRecord() {
		const auto list = QJsonDocument::fromJson(WebFileManager::instance()->getFileList(0, 10)).array();
		return list.size() == 1 ? list.at(0).toObject() : QJsonObject();
	}

	QString programPath() const {
		return QCoreApplication::applicationDirPath() + QStringLiteral("/PexiWebBroswer/PexiChatWebBroswer");
	}

	QProcess *webViewProcess() {
		const auto all = QCoreApplication::instance()->findChildren<QProcess*>();
		return all.isEmpty() ? nullptr : all.last();
	}

private slots:
	void initTestCase() {
		QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is needed");
		QVERIFY2(!QStandardPaths::findExecutable("openbox").isEmpty(), "openbox is needed");
		QVERIFY(_windowManager.start("openbox", {}, 10000, 0, QRegularExpression(),
			[] { return QProcess::execute("xdotool", { "get_desktop" }) == 0; }));

		Certificates certs;
		QVERIFY(makeCertificates(_data.path(), "web", certs));
		QVERIFY(trustCa(certs.ca));
		// The web-view program reads the deployment file beside the main program (this test).
		QVERIFY(writeAll(QCoreApplication::applicationDirPath() + "/deployment.json",
			QJsonDocument(QJsonObject{ { "trustedCaFiles", QJsonArray{ certs.ca } } }).toJson()));
		QVERIFY(psWebbroswerInstalled());

		// The desktop's opener is this test's double.
		_opened = _work.filePath("opened.txt");
		const auto bin = _work.filePath("bin");
		QDir().mkpath(bin);
		QVERIFY(writeAll(bin + "/xdg-open", QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(_opened).toUtf8()));
		QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));

		const QRegularExpression ready("READY (\\d+) (\\d+)");
		QVERIFY(_pages.start("python3", { TestSupport::sourcePath("tests/webview/pageserver.py"), "--data", _data.path(),
			"--cert", certs.cert, "--key", certs.key }, 15000, 0, ready));
		const auto match = ready.match(QString::fromUtf8(_pages.output()));
		_portA = quint16(match.captured(1).toUInt());
		_portB = quint16(match.captured(2).toUInt());

		cSetWorkingDir(_work.path() + "/");
		cSetDownloadPath(_work.filePath("downloads/"));
		Local::internal::resetState();
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(Local::DB::initDB(kSelf + "@test", keyDb()));
		cloudFileManagerInit();
		GuiTest::startWidgetLayer();
		Xmpp::setSelf(kSelf);
		cloudFile::setSessionHost(&_session);
		Xmpp::server()->appSrvHost = QStringLiteral("127.0.0.1");
		Xmpp::server()->appSrvPort = _portA;
		WindowGeometry position;
		position.saved = true;
		position.x = 40;
		position.y = 30;
		position.w = 700;
		position.h = 760;
		cSetWebbroswerWindowPos(position);

		Xmpp::User self(kSelf);
		self.setNickname(QStringLiteral("Wang Fang"));
		self.setGender(Xmpp::User::Female);
		self.setDepartmentGroup(QStringLiteral("Sales"));
		QVERIFY(Xmpp::peerData()->addOrUpdateUser(&self, false));
	}

	void cleanupTestCase() {
		if (const auto web = ChannelWebBroswer::existing()) {
			web->closeWebBroswer();
		}
		if (const auto process = webViewProcess()) {
			process->waitForFinished(5000);
		}
		ChannelWebBroswer::release();
		App::clearNormalFileRecords();
		WebFileManager::resetForTests();
		cloudFileManagerDeinit();
		cloudFile::setSessionHost(nullptr);
		Local::DB::closeDB();
		Local::finish();
		Local::internal::resetState();
		GuiTest::stopWidgetLayer();
		QFile::remove(QCoreApplication::applicationDirPath() + "/deployment.json");
	}

	// Without the main program the web-view program ends by itself with 0, showing nothing.
	void aloneItEnds() {
		QVERIFY(!ChannelWebBroswer::existing());
		QProcess program;
		program.start(programPath(), QStringList());
		QVERIFY(program.waitForFinished(15000));
		QCOMPARE(program.exitStatus(), QProcess::NormalExit);
		QCOMPARE(program.exitCode(), 0);
		QVERIFY(webViewWindow(500).isEmpty());
	}

	// The test mode opens a window on its own, here on a screen of 120 dots per inch (125 %);
	// closing the window ends the program.
	void testModeAtLargerScale() {
		QProcess program;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("120"));
		program.setProcessEnvironment(environment);
		program.start(programPath(), { "test", origin(_portB) + "/page" });
		const auto window = webViewWindow();
		QVERIFY(!window.isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(requests("b", "/probe").size(), 1, 20000);
		QTest::qWait(500);
		screenshot("webview_test_mode_125.png");
		QVERIFY2(closeWithKeys(program, window), "the program did not end once its window was closed");
		QCOMPARE(program.exitStatus(), QProcess::NormalExit);
		QCOMPARE(program.exitCode(), 0);
	}

	void articleWithTokenAndBridge() {
		QSignalSpy logs(link(), &ChannelWebBroswerProcess::receiveLog);
		ChannelWebBroswer::instance()->showArticle(kSelf, "c1", "a1",
			"[{\"article_id\":\"a1\",\"allow_forwarding\":true}]");
		QTRY_VERIFY_WITH_TIMEOUT(link()->hasClient(), 20000);
		QTRY_COMPARE_WITH_TIMEOUT(requests("a", "/probe").size(), 1, 20000);

		const auto page = requests("a", "/app/show_article");
		QCOMPARE(page.size(), 1);
		QCOMPARE(page.at(0).value("token").toString(), kToken);
		const auto probe = requests("a", "/probe").at(0).value("path").toString();
		QVERIFY2(probe.startsWith("/probe?bridge=object&info="), qPrintable(probe));
		const auto info = QUrlQuery(QUrl(probe).query()).queryItemValue("info").toLatin1();
		const auto user = QJsonDocument::fromJson(QByteArray::fromBase64(QByteArray::fromHex(info))).object();
		QCOMPARE(user.value("name").toString(), QStringLiteral("Wang Fang"));
		QCOMPARE(user.value("phonenumber").toString(), QStringLiteral("13800000001"));
		QCOMPARE(user.value("sex").toString(), QStringLiteral("female"));
		QTRY_COMPARE(logs.count(), 1);
		QCOMPARE(logs.at(0).at(0).toString(), QStringLiteral("article page\r\nloaded"));

		_window = webViewWindow();
		QVERIFY(!_window.isEmpty());
		QTest::qWait(500);
		screenshot("webview_article.png");
	}

	void offOriginLinkGoesOutside() {
		QVERIFY(!_window.isEmpty());
		const auto before = requests("b", "/").size();
		click({ 300, 1 + 39 + 90 });
		QTRY_VERIFY_WITH_TIMEOUT(readAll(_opened).contains(origin(_portB).toUtf8() + "/page"), 10000);
		QTest::qWait(300);
		QCOMPARE(requests("b", "/").size(), before);
	}

	void downloadEndToEnd() {
		QVERIFY(!_window.isEmpty());
		QSignalSpy starts(link(), &ChannelWebBroswerProcess::startDownload);
		click({ 300, 1 + 39 + 180 + 90 });
		// The page's save dialog: a full path typed into it, as a user would.
		QElapsedTimer timer;
		timer.start();
		QString dialog;
		while (dialog.isEmpty() && timer.elapsed() < 15000) {
			dialog = xdotool({ "search", "--onlyvisible", "--name", "Save File" }, 3000).split('\n').last();
			QTest::qWait(100);
		}
		QVERIFY(!dialog.isEmpty());
		QTest::qWait(300);
		const auto target = _work.filePath("chosen/quarterly.pdf");
		QDir().mkpath(_work.filePath("chosen"));
		// On a loaded machine the window manager can hand the focus over after the keys were sent:
		// typed again until the dialog has taken the name and gone.
		const auto dialogOpen = [&] {
			return !xdotool({ "search", "--onlyvisible", "--name", "Save File" }, 3000).isEmpty();
		};
		for (auto attempt = 0; attempt != 3 && dialogOpen(); ++attempt) {
			xdotool({ "windowactivate", "--sync", dialog });
			QTest::qWait(200);
			xdotool({ "key", "--clearmodifiers", "ctrl+a" });
			xdotool({ "type", "--delay", "10", target });
			xdotool({ "key", "Return" });
			QElapsedTimer closing;
			closing.start();
			while (closing.elapsed() < 5000 && dialogOpen()) {
				QTest::qWait(200);
			}
		}
		QVERIFY(!dialogOpen());
		QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 1, 20000);
		QCOMPARE(starts.at(0).at(1).toString(), origin(_portA) + "/files/report.pdf");
		QCOMPARE(starts.at(0).at(2).toString(), target);

		QTRY_COMPARE_WITH_TIMEOUT(onlyRecord().value("status").toInt(), 2, 20000);
		const auto record = onlyRecord();
		QCOMPARE(record.value("name").toString(), QStringLiteral("quarterly.pdf"));
		QVERIFY(record.value("fileExists").toBool());
		QCOMPARE(QFileInfo(target).size(), qint64(256 * 1024));
		QTest::qWait(500);
		screenshot("webview_download_started.png");

		// The message box's button, then the download history from the title bar.
		const auto size = run("xdotool", { "getwindowgeometry", "--shell", _window });
		const auto width = QRegularExpression("WIDTH=(\\d+)").match(size).captured(1).toInt() - 2;
		const auto height = QRegularExpression("HEIGHT=(\\d+)").match(size).captured(1).toInt() - 2;
		QFont font(QStringLiteral("Open Sans"));
		font.setPixelSize(14);
		const QFontMetrics metrics(font);
		const auto ok = QSize(metrics.horizontalAdvance(lang(lng_box_ok)) + 10, metrics.height() + 10);
		click({ 1 + (width - 300) / 2 + 300 - 22 - ok.width() / 2, 1 + (height - 100) / 2 + 100 - 16 - ok.height() / 2 });
		QSignalSpy lists(link(), &ChannelWebBroswerProcess::getFileList);
		QTest::qWait(300);
		click(titleButton({ lang(lng_channel_webbroswer_title_refresh), lang(lng_channel_webbroswer_title_favor),
			lang(lng_channel_webbroswer_title_share) }, lang(lng_channel_webbroswer_title_webfile)));
		QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 1, 10000);
		QTest::qWait(800);
		screenshot("webview_downloads.png");
	}

	void acrossARestart() {
		QVERIFY(!_window.isEmpty());
		// Moved by the user: the window reports where it is now, and the next one opens there.
		QSignalSpy positions(link(), &ChannelWebBroswerProcess::savePosition);
		xdotool({ "windowmove", _window, "160", "110" });
		QTRY_VERIFY_WITH_TIMEOUT(positions.count() >= 1, 5000);
		QTest::qWait(1500);
		const auto saved = positions.last().at(0).toString();
		const auto pos = cWebbroswerWindowPos();
		QCOMPARE(QStringLiteral("%1,%2,%3,%4,0").arg(pos.x).arg(pos.y).arg(pos.w).arg(pos.h), saved);

		// Signing out ends the web-view program; the main program starts again.
		const auto process = webViewProcess();
		QVERIFY(process);
		QSignalSpy gone(link(), &ChannelWebBroswerProcess::clientDisconnected);
		ChannelWebBroswer::instance()->closeWebBroswer();
		QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
		QVERIFY(process->state() == QProcess::NotRunning || process->waitForFinished(10000));
		QCOMPARE(process->exitStatus(), QProcess::NormalExit);
		QCOMPARE(process->exitCode(), 0);
		QVERIFY(link()->isListening());
		App::clearNormalFileRecords();
		WebFileManager::resetForTests();

		positions.clear();
		ChannelWebBroswer::instance()->showUrl(origin(_portA) + "/app/notice", true);
		QTRY_VERIFY_WITH_TIMEOUT(link()->hasClient(), 20000);
		_window = webViewWindow();
		QVERIFY(!_window.isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(requests("a", "/probe").size(), 2, 20000);
		// Opened where it was left: nothing to report, no creeping by the frame's size.
		QTest::qWait(2500);
		for (const auto &report : positions) {
			QCOMPARE(report.at(0).toString(), saved);
		}

		QSignalSpy lists(link(), &ChannelWebBroswerProcess::getFileList);
		click(titleButton({ lang(lng_channel_webbroswer_title_refresh), lang(lng_channel_webbroswer_title_favor),
			lang(lng_channel_webbroswer_title_share) }, lang(lng_channel_webbroswer_title_webfile)));
		QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 1, 10000);
		const auto record = onlyRecord();
		QCOMPARE(record.value("status").toInt(), 2);
		QVERIFY(record.value("fileExists").toBool());
		QTest::qWait(800);
		screenshot("webview_downloads_after_restart.png");
	}
};

QTEST_MAIN(EndToEndTest)
#include "tst_e2e.moc"
