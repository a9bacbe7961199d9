#include "core/modules.h"
#include "core/version.h"
#include "versionnote.h"

#include <QtTest>

// Modules load from the executable's folder; whatever keeps one from working is an error with its
// reason, never a pointer that crashes at the first call.
class ModulesTest : public QObject {
	Q_OBJECT

	static QByteArray readFile(const QString &path) {
		QFile file(path);
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	}
	static bool writeFile(const QString &path, const QByteArray &data) {
		QFile file(path);
		return !data.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
	}

private slots:
	void resolve_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<QByteArray>("symbol");
		QTest::addColumn<bool>("found");
		QTest::addColumn<QString>("reason");
		QTest::newRow("loads") << "tst_module_good.so" << QByteArray("pexi_tst_answer") << true << QString();
		QTest::newRow("no file") << "tst_module_absent.so" << QByteArray("pexi_tst_answer") << false
			<< "tst_module_absent.so";
		QTest::newRow("no symbol") << "tst_module_good.so" << QByteArray("pexi_tst_other") << false
			<< "pexi_tst_other";
		// Bound at load: a library the module needs that lacks a function fails here.
		QTest::newRow("unresolved") << "tst_module_broken.so" << QByteArray("pexi_tst_answer") << false
			<< "pexi_tst_nowhere";
	}
	void resolve() {
		QFETCH(QString, file);
		QFETCH(QByteArray, symbol);
		QFETCH(bool, found);
		QFETCH(QString, reason);
		QString error;
		const auto entry = reinterpret_cast<int(*)()>(Modules::resolve(file, symbol.constData(), &error));
		QCOMPARE(entry != nullptr, found);
		if (found) {
			QCOMPARE(entry(), 42);
			QVERIFY(Modules::path(file).startsWith(QCoreApplication::applicationDirPath() + '/'));
		} else {
			QVERIFY2(error.contains(reason), qPrintable(error));
		}
	}

	// An entry called with the program's version: another version is refused with that reason.
	void entryResult_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<int>("version");
		QTest::addColumn<QString>("reason");
		QTest::newRow("same version") << "tst_module_good.so" << 3 << QString();
		QTest::newRow("other version") << "tst_module_good.so" << 2 << "tst_module_good.so is of another version";
		QTest::newRow("no file") << "tst_module_absent.so" << 3 << "tst_module_absent.so is missing";
	}
	void entryResult() {
		QFETCH(QString, file);
		QFETCH(int, version);
		QFETCH(QString, reason);
		QString error;
		const auto table = Modules::entryResult<const int*>(file, "pexi_tst_table", version, &error);
		QCOMPARE(table != nullptr, reason.isEmpty());
		if (table) {
			QCOMPARE(table[1], 8);
			QVERIFY(error.isEmpty());
		} else {
			QVERIFY2(error.endsWith(reason), qPrintable(error));
		}
	}

	// The version is read off the file: this build's modules carry it, other files carry none.
	void fileVersions_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("version");
		QTest::newRow("this build's module") << "same" << QString::fromLatin1(AppVersionStr);
		QTest::newRow("another version's") << "other" << "9.9.9";
		QTest::newRow("a program without the note") << "program" << QString();
		QTest::newRow("no ELF file") << "text" << QString();
		QTest::newRow("cut short") << "short" << QString();
		QTest::newRow("no file") << "missing" << QString();
	}
	void fileVersions() {
		QFETCH(QString, kind);
		QFETCH(QString, version);
		const auto good = readFile(Modules::path("tst_module_good.so"));
		QVERIFY(!good.isEmpty());
		const auto path = Modules::path("tst_module_version.so");
		QFile::remove(path);
		if (kind == "same") {
			QVERIFY(writeFile(path, good));
		} else if (kind == "other") {
			QVERIFY(writeFile(path, TestSupport::withVersionNote(good, AppVersionStr, "9.9.9")));
		} else if (kind == "program") {
			QVERIFY(writeFile(path, readFile(QCoreApplication::applicationFilePath())));
		} else if (kind == "text") {
			QVERIFY(writeFile(path, "PexiChat 2.2.18\n"));
		} else if (kind == "short") {
			QVERIFY(writeFile(path, good.left(200)));
		}
		QCOMPARE(Modules::fileVersion(path), version);
		QFile::remove(path);
	}

	// A module of another version (a newer package installed under the running program) is not
	// loaded, not even its initialisers run: the reason names both versions, the application hears
	// of the version, and the module is looked at again when asked again.
	void otherVersionRefused() {
		const auto path = Modules::path("tst_module_other.so");
		const auto good = readFile(Modules::path("tst_module_good.so"));
		QVERIFY(writeFile(path, TestSupport::withVersionNote(good, AppVersionStr, "9.9.9")));
		const auto remove = qScopeGuard([&] {
			QFile::remove(path);
			Modules::setOtherVersionHandler(nullptr);
		});
		QStringList reported;
		Modules::setOtherVersionHandler([&](const QString &version) { reported.push_back(version); });
		for (auto attempt = 0; attempt < 2; ++attempt) {
			QString error;
			QVERIFY(!Modules::resolve("tst_module_other.so", "pexi_tst_answer", &error));
			QVERIFY2(error == QStringLiteral("%1 is of version 9.9.9, this program of %2").arg(path, AppVersionStr),
				qPrintable(error));
		}
		QCOMPARE(reported, (QStringList{ "9.9.9", "9.9.9" }));
		QVERIFY(!readFile("/proc/self/maps").contains("tst_module_other.so"));

		// The same file of this version loads.
		QVERIFY(QFile::remove(path));
		QVERIFY(writeFile(path, good));
		const auto entry = reinterpret_cast<int(*)()>(Modules::resolve("tst_module_other.so", "pexi_tst_answer"));
		QVERIFY(entry);
		QCOMPARE(entry(), 42);
		QCOMPARE(reported.size(), 2);
	}

	// A module stays loaded: a second look-up gives the same code, also after a failed one.
	void loadedOnce() {
		const auto first = Modules::resolve("tst_module_good.so", "pexi_tst_answer");
		QVERIFY(first);
		QVERIFY(!Modules::resolve("tst_module_good.so", "pexi_tst_other"));
		QCOMPARE(Modules::resolve("tst_module_good.so", "pexi_tst_answer"), first);
	}
};

QTEST_GUILESS_MAIN(ModulesTest)
#include "tst_modules.moc"
