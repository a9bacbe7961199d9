#include "testsupport.h"

#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

QStringList readLines(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

int mode(const QString &path) {
	struct stat st = {};
	::stat(QFile::encodeName(path).constData(), &st);
	return int(st.st_mode & 0777);
}

} // namespace

// Runs the real client program: it must come up and end cleanly when asked to stop.
class StartStopTest : public QObject {
	Q_OBJECT

private slots:
	void quitsCleanlyOnSignal_data() {
		QTest::addColumn<int>("signal");
		QTest::addColumn<QStringList>("arguments");
		QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList();
		QTest::newRow("SIGINT") << int(SIGINT) << QStringList();
		QTest::newRow("SIGTERM, lone access token") << int(SIGTERM) << QStringList{ "tok-0123456789abcdef" };
	}

	// Runs the client with HOME in a temporary folder: it writes its debug log in the per-user data
	// folder and ends cleanly on the signal.
	void quitsCleanlyOnSignal() {
		QFETCH(int, signal);
		QFETCH(QStringList, arguments);
		TestSupport::TempDir home;
		QVERIFY(home.isValid());

		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", home.path());
		env.insert("QT_QPA_PLATFORM", "offscreen");

		QProcess client;
		client.setProcessEnvironment(env);
		client.setProcessChannelMode(QProcess::ForwardedChannels);
		const auto before = QDateTime::currentDateTime();
		client.start(qEnvironmentVariable("PEXICHAT_BIN"), arguments);
		QVERIFY(client.waitForStarted(10000));
		// Give it time to reach the event loop.
		QTest::qWait(1500);
		QCOMPARE(client.state(), QProcess::Running);

		::kill(pid_t(client.processId()), signal);
		QVERIFY(client.waitForFinished(10000));
		QCOMPARE(client.exitStatus(), QProcess::NormalExit);
		QCOMPARE(client.exitCode(), 0);
		const auto after = QDateTime::currentDateTime();

		const auto dataFolder = home.path() + QStringLiteral("/.Dorvatine Desktop");
		const auto logsFolder = dataFolder + QStringLiteral("/DebugLogs");
		QCOMPARE(mode(dataFolder), 0700);
		QCOMPARE(mode(logsFolder), 0700);
		const auto files = QDir(logsFolder).entryList(QDir::Files, QDir::Name);
		QVERIFY2(files.size() == 1 || files.size() == 2, qPrintable(files.join(' ')));

		// log_<year>_<month>_<day>_<HH>_<MM>.txt of the quarter hour the client started in.
		auto nameOf = [](const QDateTime &time) {
			return QStringLiteral("log_%1_%2_%3_%4_%5.txt").arg(time.date().year()).arg(time.date().month())
				.arg(time.date().day()).arg(time.time().hour(), 2, 10, QLatin1Char('0'))
				.arg(time.time().minute() / 15 * 15, 2, 10, QLatin1Char('0'));
		};
		const auto first = files.contains(nameOf(before)) ? nameOf(before) : nameOf(after);
		QVERIFY2(files.contains(first), qPrintable(files.join(' ')));
		auto lines = readLines(logsFolder + '/' + first);
		if (files.size() == 2) {
			lines += readLines(logsFolder + '/' + nameOf(after)).mid(1);
		}
		QVERIFY2(lines.size() >= 5, qPrintable(lines.join('\n')));
		const auto stamp = QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\d{2,}-(\\d{7})\\] I   ");
		const auto firstDate = (first == nameOf(before)) ? before.date() : after.date();
		QCOMPARE(lines[0], QString::number(firstDate.year() * 10000 + firstDate.month() * 100 + firstDate.day()));
		const QRegularExpression started(stamp + QStringLiteral(
			"Application Info: App started, version \\d+\\.\\d+\\.\\d+( dev)?, exe dir: /.*/ \\(main\\.cpp : \\d+\\)$"));
		const auto match = started.match(lines[1]);
		QVERIFY2(match.hasMatch(), qPrintable(lines[1]));
		QCOMPARE(match.captured(1), QStringLiteral("0000001"));
		QVERIFY2(QRegularExpression(stamp + "Application Info: started in debug mode \\(main\\.cpp : \\d+\\)$")
			.match(lines[2]).hasMatch(), qPrintable(lines[2]));
		QVERIFY2(QRegularExpression(stamp + "Argument: /.*/pexichat \\(main\\.cpp : \\d+\\)$")
			.match(lines[3]).hasMatch(), qPrintable(lines[3]));
		QVERIFY2(lines.last().contains("Application Info: PexiChat done, result: 0"), qPrintable(lines.last()));

		// Only the program path is listed; an access token stands in no line.
		QCOMPARE(lines.filter("] I   Argument: ").size(), 1);
		for (const auto &argument : arguments) {
			QVERIFY(!lines.join('\n').contains(argument));
		}
	}
};

QTEST_GUILESS_MAIN(StartStopTest)
#include "tst_startstop.moc"
