// The program's side of the meeting engine, with the module beside the test: what the manager does
// at every start and quit (the log's place, the options, the room ended) loads nothing; the first
// operation that needs the engine loads it and hands over what was kept.

#include "avd/avd_operations.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

using namespace tee3::avd;

class AvdModuleTest : public QObject {
	Q_OBJECT

private slots:
	void loadedByTheFirstNeed() {
		TestSupport::TempDir folder;
		const auto log = folder.path() + "/video.log";
		const int32_t resolution[4] = { 320, 240, 15, 0 };
		const int32_t monitor = 1;
		const bool hardware = true;
		QCOMPARE(avd_engine_setLogParams("info", log.toUtf8().constData()), 0);
		QCOMPARE(avd_engine_setOption(OptionVideoResolution, resolution), 0);
		QCOMPARE(avd_engine_setOption(OptionAudioMonitor, &monitor), 0);
		QCOMPARE(avd_engine_setOption(OptionHardwareRender, &hardware), 0);
		// A quit without a meeting: the engine and a room that never were.
		QCOMPARE(avd_chat_uninit(nullptr), 0);
		QCOMPARE(avd_room_uninit(nullptr), 0);
		QCOMPARE(avd_render_destory(nullptr), 0);
		QCOMPARE(avd_engine_uninit(), 0);
		QVERIFY(!engineLoaded());

		EngineCallbacks callbacks {};
		// Nothing listens there: the engine starts, and tells its first request it is unreachable.
		const auto started = avd_engine_init(&callbacks, "127.0.0.1:9", "app-key", "secret-key");
		QVERIFY(engineLoaded());
		QVERIFY2(started != kResultNoEngine, "the module beside the program was not loaded");
		QCOMPARE(avd_engine_uninit(), 0);
		// The log's place set before the load reached the engine: it wrote there.
		QFile written(log);
		QVERIFY2(written.open(QIODevice::ReadOnly) && written.size() > 0, qPrintable(log));
		if (started == 0) {
			QVERIFY(written.readAll().contains("engine down"));
		}
	}
};

QTEST_MAIN(AvdModuleTest)
#include "tst_avdmodule.moc"
