// Where a click on each kind of link goes: desktop, web view, the own-scheme handler or the
// confirmation; nothing is really opened (the tests register their own URL handlers).
#include "guitestsupport.h"
#include "gui/text/text.h"
#include "gui/guihost.h"
#include "gui/text/text_links.h"
#include "style/style.h"
#include "core/settings.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

// Takes the place of the desktop. QDesktopServices calls the handler by its slot name with a QUrl,
// so this must be a QObject with a slot called "open" of that signature; renaming the slot breaks
// the registrations by string.
class UrlRecorder : public QObject {
	Q_OBJECT

public:
	QStringList opened;

public slots:
	void open(const QUrl &url) {
		// The encoded form is recorded, so a space shows as %20 and rows can be compared as plain
		// text.
		opened.push_back(QString::fromUtf8(url.toEncoded()));
	}
};

// Records the calls made to the host in one list, with a prefix for the kind, so a test checks
// both what was called and in which order.
class Handlers : public GuiHost {
public:
	void openLocalUrl(const QString &url) override {
		calls.push_back("local:" + url);
	}
	void confirmLink(const QString &url) override {
		calls.push_back("confirm:" + url);
	}
	bool openInWebView(const QString &url) override {
		// False means that the web view did not take the page, and the link goes on to the
		// desktop. A refusal is not recorded, so rows without a web view expect an empty list.
		if (webView) {
			calls.push_back("webview:" + url);
		}
		return webView;
	}
	void openMentionedPeer(const QString &name, bool showProfile, const QString &startText) override {
		calls.push_back("peer:" + name + (showProfile ? ":profile" : ""));
	}
	void searchHashtag(const QString &tag) override {
		calls.push_back("hashtag:" + tag);
	}
	void runBotCommand(const QString &command, const QString &text) override {
		calls.push_back("bot:" + command);
	}
	void linkNotOpened(const QString &url) override {
		calls.push_back("not opened:" + url);
	}

	QStringList calls;
	bool webView = false;
};

class TextLinksTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// Web pages go to the desktop's opener program where there is one, past the handlers
		// that stand for the desktop here: none is found while the test runs.
		_path = qgetenv("PATH");
		qputenv("PATH", QFile::encodeName(_noOpener.path()));
		// The list must match the one in cleanupTestCase(). "file" is in it although such links
		// should end in a confirmation: were one opened, the recorder would show it.
		for (const auto scheme : { "http", "https", "ftp", "mailto", "file" }) {
			QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &_recorder, "open");
		}
		setGuiHost(&_handlers);
		// Links to this host are turned into links of the own scheme, whatever the case of the
		// host's letters, as the "user name" row shows.
		setTextPublicLinkHost(QStringLiteral("pub.example"));
		setTextLinkServer(QStringLiteral("https://chat.example.org/"));
	}

	// The handlers and the host point at members of this object, so they are taken back before it
	// is destroyed.
	void cleanupTestCase() {
		qputenv("PATH", _path);
		setGuiHost(nullptr);
		for (const auto scheme : { "http", "https", "ftp", "mailto", "file" }) {
			QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
		}
	}

	// Qt Test calls this before each test and each row of a table, so what one row recorded can't
	// leak into the next.
	void init() {
		_recorder.opened.clear();
		_handlers.calls.clear();
		_handlers.webView = false;
	}

	void encodes_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("encoded");
		QTest::newRow("no scheme") << "example.com/a b" << "http://example.com/a%20b";
		QTest::newRow("scheme kept") << "ftp://example.com/x" << "ftp://example.com/x";
		// An address that begins with a slash is completed from the server given in
		// initTestCase().
		QTest::newRow("relative to server") << "/download" << "https://chat.example.org/download";
	}

	void encodes() {
		QFETCH(QString, url);
		QFETCH(QString, encoded);
		QCOMPARE(TextLink(url).encoded(), encoded);
	}

	// In each row one of the two last columns is empty: a click ends in a single place, and the
	// other list must stay untouched.
	void routesClicks_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<bool>("webView");
		QTest::addColumn<QString>("desktop");
		QTest::addColumn<QString>("handler");

		QTest::newRow("web page") << "example.com/page" << false << "http://example.com/page" << "";
		QTest::newRow("web page in web view") << "https://example.com/" << true << "" << "webview:https://example.com/";
		// The web view is on here and would take the page, but a link to a file passes it by and
		// goes to the desktop.
		QTest::newRow("file extension") << "https://example.com/report.pdf" << true << "https://example.com/report.pdf" << "";
		QTest::newRow("extension substring") << "https://example.co" << true << "" << "webview:https://example.co";
		QTest::newRow("own scheme") << "MV://join?invite=abc" << false << "" << "local:mv://join?invite=abc";
		// The name in the path becomes a parameter, and the link's own query is joined on behind
		// it with "&".
		QTest::newRow("user name") << "https://PUB.example/someone?start=1" << false << "" << "local:mv://resolve/?name=someone&start=1";
		QTest::newRow("user name plain") << "http://pub.example/someone" << false << "" << "local:mv://resolve/?name=someone";
		QTest::newRow("join") << "https://pub.example/joingroup/a-b_c" << false << "" << "local:mv://join?invite=a-b_c";
		QTest::newRow("share") << "https://pub.example/share/url?url=x" << false << "" << "local:mv://msg_url?url=x";
		QTest::newRow("file scheme") << "file:///etc/passwd" << false << "" << "confirm:file:///etc/passwd";
		QTest::newRow("other scheme") << "smb://host/share" << false << "" << "confirm:smb://host/share";
	}

	void routesClicks() {
		QFETCH(QString, url);
		QFETCH(bool, webView);
		QFETCH(QString, desktop);
		QFETCH(QString, handler);
		_handlers.webView = webView;
		TextLink(url).onClick(Qt::LeftButton);
		QCoreApplication::processEvents();
		// The opening may come from the event loop after the click has returned, so the loop gets
		// a few turns before the lists are compared.
		QTest::qWait(5);
		QCoreApplication::processEvents();
		QCOMPARE(_recorder.opened.join(' '), desktop);
		QCOMPARE(_handlers.calls.join(' '), handler);
	}

	// A web page that neither the web view nor a browser opens is reported, so that the user is
	// told; one that opens is not.
	void pageNobodyOpensIsReported_data() {
		QTest::addColumn<bool>("webView");
		QTest::addColumn<bool>("browser");
		QTest::addColumn<QString>("handler");
		QTest::newRow("no browser") << false << false << "not opened:https://mail.test";
		QTest::newRow("web view") << true << false << "webview:https://mail.test";
		QTest::newRow("browser") << false << true << "";
	}
	void pageNobodyOpensIsReported() {
		QFETCH(bool, webView);
		QFETCH(bool, browser);
		QFETCH(QString, handler);
		_handlers.webView = webView;
		// No browser to find: no handler of the scheme, nothing on the path, no variable naming one.
		QTemporaryDir empty;
		const auto path = qgetenv("PATH");
		const auto named = qgetenv("BROWSER");
		// A failed check returns from the middle of the test, so the restoring is left to a guard.
		// It is declared after the values it captures by reference and therefore runs before they
		// are destroyed.
		const auto restore = qScopeGuard([&] {
			qputenv("PATH", path);
			qputenv("BROWSER", named);
			QDesktopServices::setUrlHandler(QStringLiteral("https"), &_recorder, "open");
		});
		if (!browser) {
			QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
			qputenv("PATH", QFile::encodeName(empty.path()));
			qunsetenv("BROWSER");
			qunsetenv("DEFAULT_BROWSER");
		}
		openUrlLater(1, QStringLiteral("https://mail.test"));
		// The opener's failure is told once the opener has ended: on a loaded machine that is later
		// than a timer's turn.
		if (handler.isEmpty()) {
			QTRY_COMPARE_WITH_TIMEOUT(_recorder.opened.size(), 1, 10000);
		} else {
			QTRY_COMPARE_WITH_TIMEOUT(_handlers.calls.join(' '), handler, 10000);
		}
		// The wait above ends at the first sign of the expected outcome. This one leaves time for
		// a second, unwanted one, and then both lists are checked.
		QTest::qWait(100);
		QCOMPARE(_handlers.calls.join(' '), handler);
		QCOMPARE(_recorder.opened.size(), browser ? 1 : 0);
	}

	// A right click does nothing on a plain link but asks for confirmation on a custom one. The
	// two hashtag clicks leave a single entry. The mention loses its at sign on the way to the
	// host, while the hashtag keeps its mark.
	void otherLinks() {
		TextLink(QStringLiteral("example.com")).onClick(Qt::RightButton);
		CustomTextLink(QStringLiteral("http://x.org/y")).onClick(Qt::RightButton);
		MentionLink(QStringLiteral("@ann")).onClick(Qt::LeftButton);
		HashtagLink(QStringLiteral("#tag")).onClick(Qt::MiddleButton);
		HashtagLink(QStringLiteral("#tag")).onClick(Qt::LeftButton);
		BotCommandLink(QStringLiteral("/start")).onClick(Qt::LeftButton);
		EmailLink(QStringLiteral("a@b.org")).onClick(Qt::LeftButton);
		QTest::qWait(5);
		QCOMPARE(_handlers.calls, (QStringList{ "confirm:http://x.org/y", "peer:ann:profile", "hashtag:#tag", "bot:/start" }));
		QCOMPARE(_recorder.opened, QStringList{ "mailto:a@b.org" });
		QCOMPARE(CustomTextLink(QStringLiteral("x")).type(), QLatin1String("TextLink"));
	}

	void markupLinksResolveAgainstServer() {
		// Fonts must be up before a text can be laid out with st::normalFont.
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::Without, GuiTest::Fonts::System));
		Text text;
		text.setRichText(st::normalFont, QStringLiteral("get it [a href=\"/download\"]here[/a], \\[b] [b]now[/b]"));
		QCOMPARE(text.originalText(), QStringLiteral("get it here, [b] now"));
		QCOMPARE(text.links().size(), 1);
		QCOMPARE(text.links()[0]->encoded(), QStringLiteral("https://chat.example.org/download"));
		// The label "here" does not show the address, so the link has to report that it is not
		// fully displayed.
		QVERIFY(!text.links()[0]->isFullyDisplayed());
	}

	void fileExtensions_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<bool>("file");
		// Lower and upper case endings count, a mixed one such as "Pdf" does not.
		QTest::newRow("docx") << "http://x.org/a.docx" << true;
		QTest::newRow("PDF") << "http://x.org/a.PDF" << true;
		QTest::newRow("xlsx, listed without its dot") << "http://x.org/a.xlsx" << true;
		QTest::newRow("tar.gz") << "http://x.org/a.tar.gz" << true;
		QTest::newRow("gz") << "http://x.org/a.gz" << true;
		QTest::newRow("tar") << "http://x.org/a.tar" << true;
		QTest::newRow("Pdf") << "http://x.org/a.Pdf" << false;
		// "do" is the beginning of "docx": part of a listed ending must not pass for a file.
		QTest::newRow("a domain") << "http://x.do" << false;
		QTest::newRow("c") << "http://x.org/a.c" << false;
		QTest::newRow("page") << "http://x.org/a.html" << false;
		QTest::newRow("no dot") << "nodot" << false;
	}
	void fileExtensions() {
		QFETCH(QString, url);
		QFETCH(bool, file);
		QCOMPARE(isFileLink(url), file);
	}

private:
	// Registered by address in initTestCase(), like _handlers, so both are members and live
	// through the whole run.
	UrlRecorder _recorder;
	QTemporaryDir _noOpener;
	QByteArray _path;
	Handlers _handlers;
};

int main(int argc, char *argv[]) {
	// The application object must exist before the tests use QDesktopServices and fonts, which is
	// why it is built first and is a QGuiApplication.
	QGuiApplication app(argc, argv);
	TextLinksTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_textlinks.moc"
