// What the client runs before main: a constant shared through a header is built once, by the file
// that defines it, not checked and built by every file that includes the header.
#include "apptestsupport.h"

#include <QProcess>
#include <QtTest>

class StartCodeTest : public QObject {
	Q_OBJECT

private slots:
	// A variable at namespace scope with a guard is one that every including file checks (and the
	// first builds) before main: an inline variable of a class type, such as a QString in a header.
	// Function-local statics ("_ZGVZ") are built when first used and may stay.
	void noVariableBuiltByEveryIncludingFile() {
		QProcess nm;
		nm.start(QStringLiteral("nm"), { QStringLiteral("--defined-only"), AppTest::clientPath() });
		if (!nm.waitForStarted(10000)) {
			QSKIP("nm (binutils) is not installed");
		}
		QVERIFY(nm.waitForFinished(120000));
		QCOMPARE(nm.exitStatus(), QProcess::NormalExit);
		QCOMPARE(nm.exitCode(), 0);
		QStringList guarded;
		for (const auto &line : QString::fromLatin1(nm.readAllStandardOutput()).split('\n')) {
			const auto name = line.section(' ', -1);
			if (name.startsWith(QLatin1String("_ZGV")) && !name.startsWith(QLatin1String("_ZGVZ"))) {
				guarded.push_back(name);
			}
		}
		QVERIFY2(guarded.isEmpty(), qPrintable(QStringLiteral("%1 guarded variables, first: %2")
			.arg(guarded.size()).arg(guarded.mid(0, 10).join(QStringLiteral(", ")))));
	}
};

QTEST_GUILESS_MAIN(StartCodeTest)
#include "tst_startcode.moc"
