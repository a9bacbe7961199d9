#include "core/local_time.h"
#include "loaderlock.h"

#include <QtTest>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <thread>

class LocalTimeTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup() {
		qunsetenv("TZ");
	}

	// The same local date and time and the same instant as Qt's own conversion, under the zone set
	// when the time is converted, also a zone named longer than the kept copy of its name.
	void sameAsQt_data() {
		QTest::addColumn<QByteArray>("zone");
		QTest::addColumn<QByteArray>("next");
		QTest::newRow("unset") << QByteArray() << QByteArray("Asia/Tokyo");
		QTest::newRow("named") << QByteArray("Europe/Berlin") << QByteArray("America/New_York");
		QTest::newRow("rule") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << QByteArray("UTC0");
		QTest::newRow("long") << QByteArray("XST-3" + QByteArray(300, 'X')) << QByteArray("Asia/Kolkata");
	}

	void sameAsQt() {
		QFETCH(QByteArray, zone);
		QFETCH(QByteArray, next);
		// A summer noon and a March morning of 2026.
		const qint64 times[] = { 1781870400000, 1773198000000 + 3600000 };
		for (const auto &name : { zone, next }) {
			if (name.isEmpty()) {
				qunsetenv("TZ");
			} else {
				qputenv("TZ", name);
			}
			tzset();
			for (const auto ms : times) {
				const auto ours = localDateTimeOf(ms);
				const auto qt = QDateTime::fromMSecsSinceEpoch(ms);
				QCOMPARE(ours.toMSecsSinceEpoch(), ms);
				QCOMPARE(ours.date(), qt.date());
				QCOMPARE(ours.time(), qt.time());
			}
		}
	}

	// A thread's first conversion registers no thread-exit destructor: the window's thread made its
	// first at a sign-in while the sound libraries loaded on another, and waited for that load.
	void firstUseTakesNoLoaderLock() {
		const auto before = LoaderLock::threadExitRegistrations.load();
		std::thread([] { (void)localDateTimeOf(1781870400000); }).join();
		QCOMPARE(LoaderLock::threadExitRegistrations.load() - before, 0);
	}
};

QTEST_GUILESS_MAIN(LocalTimeTest)
#include "tst_localtime.moc"
