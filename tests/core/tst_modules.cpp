#include "core/modules.h"

#include <QtTest>

// Modules load from the executable's folder; whatever keeps one from working is an error with its
// reason, never a pointer that crashes at the first call.
class ModulesTest : public QObject {
	Q_OBJECT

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
