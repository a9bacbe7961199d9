#include "testsupport.h"

#include <QtTest>

#include <csignal>

// Runs the real client program: it must come up and end cleanly when asked to stop.
class StartStopTest : public QObject {
	Q_OBJECT

private slots:
	void quitsCleanlyOnSignal_data() {
		QTest::addColumn<int>("signal");
		QTest::newRow("SIGTERM") << int(SIGTERM);
		QTest::newRow("SIGINT") << int(SIGINT);
	}

	void quitsCleanlyOnSignal() {
		QFETCH(int, signal);
		TestSupport::TempDir home;
		QVERIFY(home.isValid());

		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", home.path());
		env.insert("QT_QPA_PLATFORM", "offscreen");

		QProcess client;
		client.setProcessEnvironment(env);
		client.setProcessChannelMode(QProcess::ForwardedChannels);
		client.start(qEnvironmentVariable("PEXICHAT_BIN"), QStringList());
		QVERIFY(client.waitForStarted(10000));
		// Give it time to reach the event loop.
		QTest::qWait(1500);
		QCOMPARE(client.state(), QProcess::Running);

		::kill(pid_t(client.processId()), signal);
		QVERIFY(client.waitForFinished(10000));
		QCOMPARE(client.exitStatus(), QProcess::NormalExit);
		QCOMPARE(client.exitCode(), 0);
	}
};

QTEST_GUILESS_MAIN(StartStopTest)
#include "tst_startstop.moc"
