// The client started where there is no display to show its window on: it says so in one line and
// ends with a failure, before it reads or writes anything, however often it is started. Where it is
// the display's only client, checking the display does not make the X server reset itself.
#include "apptestsupport.h"

#include <QtTest>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>

#include <vector>

namespace {

// Every entry below folder: its relative path, and for files the size, time and content hash.
QStringList snapshot(const QString &folder) {
	QStringList result;
	QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
		QDirIterator::Subdirectories);
	while (it.hasNext()) {
		const QFileInfo info(it.next());
		auto line = QDir(folder).relativeFilePath(info.filePath());
		if (info.isFile()) {
			QFile file(info.filePath());
			file.open(QIODevice::ReadOnly);
			line += QStringLiteral(" %1 %2 %3").arg(info.size())
				.arg(info.lastModified().toMSecsSinceEpoch())
				.arg(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
		}
		result.push_back(line);
	}
	result.sort();
	return result;
}

bool writeFile(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// What an X server started with -audit 2 said of its clients: for each connection or
// disconnection, the number of clients connected after it and, for a connection, the
// connecting process.
struct ClientChange {
	int connected = 0;
	qint64 pid = 0;
};

std::vector<ClientChange> clientChanges(const QByteArray &audit) {
	static const QRegularExpression line(QStringLiteral(
		"client \\d+ (connected from .*pid=(\\d+)|disconnected)"));
	std::vector<ClientChange> result;
	auto connected = 0;
	for (const auto &text : QString::fromLatin1(audit).split('\n')) {
		const auto match = line.match(text);
		if (!match.hasMatch()) {
			continue;
		}
		const auto connects = match.captured(1).startsWith(QStringLiteral("connected"));
		connected += connects ? 1 : -1;
		result.push_back({ connected, connects ? match.captured(2).toLongLong() : 0 });
	}
	return result;
}

} // namespace

class NoDisplayTest : public QObject {
	Q_OBJECT

private slots:
	void startsWithoutDisplay_data() {
		QTest::addColumn<QString>("display");
		QTest::addColumn<QString>("line");
		QTest::newRow("DISPLAY not set") << QString()
			<< "pexichat: no display to show the window on (DISPLAY is not set); start it in a desktop session or under Xvfb\n";
		// A display number no X server of this machine has.
		QTest::newRow("display that does not answer") << ":4093"
			<< "pexichat: cannot open the display \":4093\"; start it in a desktop session or under Xvfb\n";
	}

	// Four starts in a row, with a crash counter one short of the recovery: every file of the
	// working folder stays as it was, nothing new is written, and each start ends with 1 and the line.
	void startsWithoutDisplay() {
		QFETCH(QString, display);
		QFETCH(QString, line);
		TestSupport::TempDir home;
		const auto working = AppTest::workingFolder(home.path());
		QVERIFY(writeFile(working + "zdata/crashCount.log", "3"));
		QVERIFY(writeFile(working + "zdata/settings", "settings of the account"));
		QVERIFY(writeFile(working + "zdata/u1001_pexi_test/CURRENT", "MANIFEST-000001\n"));
		QVERIFY(writeFile(working + "DebugLogs/log_20240101_000000.txt", "an earlier run\n"));
		const auto before = snapshot(home.path());

		auto env = AppTest::clientEnvironment(home.path(), QStringLiteral("unix:path=/nonexistent"));
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.remove("DISPLAY");
		if (!display.isEmpty()) {
			env.insert("DISPLAY", display);
		}
		for (auto start = 1; start <= 4; ++start) {
			QProcess client;
			client.setProcessEnvironment(env);
			client.start(AppTest::clientPath(), { "-testmode" });
			QVERIFY(client.waitForFinished(20000));
			QCOMPARE(client.exitStatus(), QProcess::NormalExit);
			QCOMPARE(client.exitCode(), 1);
			QCOMPARE(QString::fromUtf8(client.readAllStandardError()), line);
			QCOMPARE(client.readAllStandardOutput(), QByteArray());
			QCOMPARE(snapshot(home.path()), before);
		}
	}

	// The client as the only client of a fresh X server, as under xvfb-run: an X server resets
	// itself when its last client leaves, which took tens of milliseconds the first window then
	// waited for. The display check's connection stays until Qt's own is made.
	void aloneOnTheDisplay() {
		TestSupport::ServerProcess xserver;
		static const QRegularExpression number("^(\\d+)\\n", QRegularExpression::MultilineOption);
		QVERIFY(xserver.start("Xvfb", { "-displayfd", "1", "-nolisten", "tcp", "-audit", "2",
			"-screen", "0", "1280x1024x24" }, 15000, 0, number));
		const auto display = QStringLiteral(":") + number.match(QString::fromLatin1(xserver.output())).captured(1);

		TestSupport::TempDir home;
		auto env = AppTest::clientEnvironment(home.path(), QStringLiteral("unix:path=/nonexistent"));
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("DISPLAY", display);
		// As in the tests on an X server: libxkbcommon-x11 strndup()s buffers that end without a NUL
		// inside the given length, which strict string checks report as an overflow.
		env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
		TestSupport::ServerProcess client;
		client.setEnvironment(env);
		QVERIFY2(client.start(AppTest::clientPath(), { "-testmode" }, 60000, 0,
			QRegularExpression(QStringLiteral("Application Info: showing\\."))), client.output().constData());
		const auto pid = client.pid();
		client.stop();
		// Every connection the client made has ended once the server has no client left.
		QVERIFY2(AppTest::waitFor([&] {
			const auto changes = clientChanges(xserver.output());
			return !changes.empty() && changes.back().connected == 0;
		}, 10000), xserver.output().constData());

		const auto changes = clientChanges(xserver.output());
		auto first = -1;
		auto second = -1;
		for (auto i = 0; i != int(changes.size()); ++i) {
			if (changes[i].pid != pid) {
				continue;
			} else if (first < 0) {
				first = i;
			} else if (second < 0) {
				second = i;
			}
		}
		QVERIFY2(first >= 0 && second > first, xserver.output().constData());
		for (auto i = first; i != second; ++i) {
			QVERIFY2(changes[i].connected > 0, xserver.output().constData());
		}
	}
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_nodisplay.moc"
