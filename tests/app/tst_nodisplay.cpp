// The client started where there is no display to show its window on: it says so in one line and
// ends with a failure, before it reads or writes anything, however often it is started.
#include "apptestsupport.h"

#include <QtTest>
#include <QCryptographicHash>
#include <QDirIterator>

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
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_nodisplay.moc"
