// The libraries the client is linked to, as the dynamic loader finds them before main: those that
// only some features use are loaded by their first use, so that a start neither loads nor relocates
// them (the first window's test checks what is mapped when it shows).
#include "apptestsupport.h"

#include <QProcess>
#include <QtTest>

class StartLibrariesTest : public QObject {
	Q_OBJECT

private slots:
	void notLoadedBeforeMain_data() {
		QTest::addColumn<QString>("library");
		QTest::newRow("crypto") << QStringLiteral("libcrypto.so");
		QTest::newRow("TLS") << QStringLiteral("libssl.so");
		QTest::newRow("payload schema runtime") << QStringLiteral("libprotobuf");
		QTest::newRow("form uploads") << QStringLiteral("libcurl");
		QTest::newRow("sound") << QStringLiteral("libSDL2");
		QTest::newRow("decoders") << QStringLiteral("libavcodec");
		QTest::newRow("archives") << QStringLiteral("libminizip");
		QTest::newRow("picture metadata") << QStringLiteral("libexif");
		QTest::newRow("secret service") << QStringLiteral("libsecret");
		// The local databases are opened once an account is signed in (storage/leveldb_lazy.cpp).
		QTest::newRow("local database") << QStringLiteral("libleveldb");
		QTest::newRow("local database compression") << QStringLiteral("libsnappy");
	}

	void notLoadedBeforeMain() {
		QFETCH(QString, library);
		// The loader lists what it would load, the dependencies' own included, and ends there.
		QProcess loader;
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
		loader.setProcessEnvironment(env);
		loader.start(AppTest::clientPath(), QStringList());
		QVERIFY(loader.waitForFinished(30000));
		QCOMPARE(loader.exitStatus(), QProcess::NormalExit);
		QCOMPARE(loader.exitCode(), 0);
		const auto loaded = QString::fromLocal8Bit(loader.readAllStandardOutput());
		QVERIFY2(loaded.contains(QLatin1String("libQt5Core.so")), qPrintable(loaded));
		QVERIFY2(!loaded.contains(library), qPrintable(loaded));
	}
};

QTEST_GUILESS_MAIN(StartLibrariesTest)
#include "tst_startlibraries.moc"
