#include "apptestsupport.h"
#include "signedinclient.h"

#include "app/platform/singleinstance.h"

#include <QtTest>

// The X server ends under the signed-in client with a chat open, as when the desktop session's
// display goes or crashes: Qt's X plugin ends the program from inside its event loop. That end is
// no crash, the sanitizers see no use of what the end already freed, and the draft typed before is
// there on the next start, on another X server.
class XServerEndsTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::ServerProcess _xserver;
	AppTest::SignedInClient _client;

	bool startDisplay() {
		static const QRegularExpression number("^(\\d+)\\n", QRegularExpression::MultilineOption);
		if (!_xserver.start("Xvfb", { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24" },
				15000, 0, number)) {
			return false;
		}
		const auto display = number.match(QString::fromLatin1(_xserver.output())).captured(1);
		// The window manager, xdotool and the client all go to this display.
		qputenv("DISPLAY", ":" + display.toLatin1());
		return true;
	}

	void openChat(const QString &peer) {
		QVERIFY2(_client.openChat(peer, SingleInstance::serverName), qPrintable(_client.output().right(4000)));
	}

	QStringList dumps() const {
		return QDir(AppTest::workingFolder(_client.home()) + "zdata/dumps").entryList(QDir::Files);
	}

private slots:
	void initTestCase() {
		QVERIFY(startDisplay());
		QVERIFY(_client.start());
		// As in the tests on an X server: libxkbcommon-x11 strndup()s buffers that end without a NUL
		// inside the given length, which strict string checks report as an overflow.
		qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
	}

	void cleanupTestCase() {
		_client.finish("xserverends.client.log");
	}

	void endsWithoutCrash() {
		QVERIFY(_client.launch(1000, 640));
		// Bob's chat open with its messages and the chat list filled: the model holds items.
		openChat("u1002");
		_client.type("Draft when the display went");
		QTRY_COMPARE_WITH_TIMEOUT(_client.probe().value("composer").toString(), QStringLiteral("Draft when the display went"), 10000);
		QTest::qWait(500);

		::kill(pid_t(_xserver.pid()), SIGKILL);
		QVERIFY2(AppTest::waitFor([&] { return !_client.isRunning(); }, 20000), "still running with its display gone");
		const auto output = _client.output();
		QVERIFY2(output.contains("The X11 connection broke"), qPrintable(output.right(4000)));
		QVERIFY2(!output.contains("AddressSanitizer") && !output.contains("runtime error:"), qPrintable(output.right(8000)));
		QVERIFY2(dumps().isEmpty(), qPrintable(dumps().join(' ')));
		// Qt's own code for the broken connection.
		QCOMPARE(_client.ending(), QStringLiteral("status 1"));

		_xserver.stop();
		QVERIFY(startDisplay());
		QVERIFY(_client.restartWindowManager());
		QVERIFY(_client.launch(1000, 640));
		openChat("u1002");
		QTRY_COMPARE_WITH_TIMEOUT(_client.probe().value("composer").toString(), QStringLiteral("Draft when the display went"), 10000);
	}
};

QTEST_GUILESS_MAIN(XServerEndsTest)
#include "tst_xserverends.moc"
