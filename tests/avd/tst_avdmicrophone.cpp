// The microphone's part of the sent sound on a sound server of the test's own: its sound keeps its
// times, without a sample dropped, while the thread after it is held as on a loaded machine (the
// encoder and the sending away for a while) and while the sound server is away for a moment. Each
// such hold of more than the source's ring made it skip the sound it had not taken, and its times
// jump; a member's speaker far away then resynced on each jump and lost the sound between.

#include "avd/avd_media.h"
#include "testsupport.h"

#include <gst/gst.h>

#include <QFile>
#include <QTest>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace {

struct Part {
	GstClockTime pts = GST_CLOCK_TIME_NONE;
	GstClockTime duration = GST_CLOCK_TIME_NONE;
	bool discont = false;
};

// What the chain gives, as it comes; from 2 s of its sound on, each holdEveryMs (once when 0), the
// thread that gives it is held for holdMs.
struct Taker {
	std::mutex lock;
	std::vector<Part> parts;
	int holdMs = 0;
	int holdEveryMs = 0;
	GstClockTime nextHold = 2 * GST_SECOND;

	static GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *info, gpointer data) {
		const auto self = static_cast<Taker *>(data);
		const auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		if (!buffer) {
			return GST_PAD_PROBE_OK;
		}
		Part part;
		part.pts = GST_BUFFER_PTS(buffer);
		part.duration = GST_BUFFER_DURATION(buffer);
		part.discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
		auto hold = 0;
		{
			std::lock_guard<std::mutex> guard(self->lock);
			if (self->parts.empty()) {
				self->nextHold += part.pts;
			}
			self->parts.push_back(part);
			if (self->holdMs > 0 && GST_CLOCK_TIME_IS_VALID(part.pts) && part.pts >= self->nextHold) {
				hold = self->holdMs;
				self->nextHold = self->holdEveryMs ? self->nextHold + self->holdEveryMs * GST_MSECOND : GST_CLOCK_TIME_NONE;
			}
		}
		if (hold) {
			std::this_thread::sleep_for(std::chrono::milliseconds(hold));
		}
		return GST_PAD_PROBE_OK;
	}
};

} // namespace

class AvdMicrophoneTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		const auto socket = _dir.filePath(QStringLiteral("pulse/native"));
		QVERIFY(TestSupport::startSoundServer(_pulse, socket, {QStringLiteral("alice=440")}));
		qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
		std::string why;
		QVERIFY2(avdmedia::initialise(why), why.c_str());
	}

	void keepsItsTimes_data() {
		QTest::addColumn<int>("holdMs");
		QTest::addColumn<int>("holdEveryMs");
		QTest::addColumn<int>("serverAwayMs");
		QTest::newRow("no hold") << 0 << 0 << 0;
		QTest::newRow("the chain held 60 ms") << 60 << 0 << 0;
		QTest::newRow("the chain held 150 ms") << 150 << 0 << 0;
		// Longer than the source's ring: the queue after it holds the sound meanwhile.
		QTest::newRow("the chain held 300 ms") << 300 << 0 << 0;
		// The failing runs' pattern: some seven skips a second for a whole row.
		QTest::newRow("the chain held 50 ms five times a second") << 50 << 200 << 0;
		QTest::newRow("the sound server away 100 ms") << 0 << 0 << 100;
	}

	void keepsItsTimes() {
		QFETCH(int, holdMs);
		QFETCH(int, holdEveryMs);
		QFETCH(int, serverAwayMs);
		const auto pipeline = gst_pipeline_new(nullptr);
		GError *error = nullptr;
		const auto microphone = gst_parse_bin_from_description(avdmedia::microphoneDescription(), TRUE, &error);
		QVERIFY2(microphone, error ? error->message : "no microphone");
		const auto sink = gst_element_factory_make("fakesink", nullptr);
		QVERIFY(sink);
		g_object_set(sink, "sync", FALSE, nullptr);
		gst_bin_add_many(GST_BIN(pipeline), microphone, sink, nullptr);
		QVERIFY(gst_element_link(microphone, sink));
		Taker taker;
		taker.holdMs = holdMs;
		taker.holdEveryMs = holdEveryMs;
		const auto in = gst_element_get_static_pad(sink, "sink");
		gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, Taker::onBuffer, &taker, nullptr);
		gst_object_unref(in);
		QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);

		QTest::qWait(2000);
		if (serverAwayMs > 0) {
			const auto server = soundServerPid();
			QVERIFY2(server > 0, "the sound server's process not found");
			QCOMPARE(kill(server, SIGSTOP), 0);
			std::this_thread::sleep_for(std::chrono::milliseconds(serverAwayMs));
			kill(server, SIGCONT);
		}
		QTest::qWait(2500);
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);

		// The first 1.5 s are the stream's start (on a loaded machine its source may skip then, once);
		// from there on each part follows the one before.
		std::lock_guard<std::mutex> guard(taker.lock);
		QVERIFY(!taker.parts.empty());
		const auto from = taker.parts.front().pts + 3 * GST_SECOND / 2;
		GstClockTime end = GST_CLOCK_TIME_NONE;
		GstClockTime first = GST_CLOCK_TIME_NONE;
		auto jumps = 0;
		GstClockTimeDiff largest = 0;
		for (const auto &part : taker.parts) {
			QVERIFY(GST_CLOCK_TIME_IS_VALID(part.pts) && GST_CLOCK_TIME_IS_VALID(part.duration));
			if (part.pts < from) {
				continue;
			}
			if (GST_CLOCK_TIME_IS_VALID(end)) {
				const auto jump = GST_CLOCK_DIFF(end, part.pts);
				if (part.discont || std::abs(jump) > GST_MSECOND) {
					++jumps;
					largest = std::abs(jump) > std::abs(largest) ? jump : largest;
				}
			} else {
				first = part.pts;
			}
			end = part.pts + part.duration;
		}
		QVERIFY2(jumps == 0,
			qPrintable(QStringLiteral("the microphone's sound jumped %1 times (the largest by %2 ms)")
						   .arg(jumps)
						   .arg(double(largest) / GST_MSECOND)));
		// Sound came all along.
		QVERIFY2(GST_CLOCK_TIME_IS_VALID(first) && end - first >= 5 * GST_SECOND / 2,
			qPrintable(QStringLiteral("%1 ms of sound").arg(double(end - first) / GST_MSECOND)));
	}

private:
	// The sound server itself (soundserver.py runs it as its child).
	qint64 soundServerPid() {
		QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(_pulse.pid()));
		if (!children.open(QIODevice::ReadOnly)) {
			return 0;
		}
		return children.readAll().trimmed().split(' ').value(0).toLongLong();
	}

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _pulse;
};

QTEST_GUILESS_MAIN(AvdMicrophoneTest)
#include "tst_avdmicrophone.moc"
