// The speaker a received member's sound plays to: it plays each sound at its time, also after its
// stream stalled (an underrun at the start, the processor away), on a sound server of the test's
// own. The sound comes as the jitter buffer gives it: each 20 ms frame at its time, on the
// system's clock; a stall holds the frames back and then gives them all at once. A jitter buffer
// that grows moves every frame's time later while the sound goes on coming as before, and its
// stamps wander: what the speaker plays is then heard, with no silence in it.

#include "avd/avd_media.h"
#include "testsupport.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr GstClockTime kFrame = 20 * GST_MSECOND;

GstClockTime runningTime(GstElement *pipeline) {
	const auto clock = gst_element_get_clock(pipeline);
	if (!clock) {
		return 0;
	}
	const auto now = gst_clock_get_time(clock);
	gst_object_unref(clock);
	const auto base = gst_element_get_base_time(pipeline);
	return now > base ? now - base : 0;
}

// Frame n of a tone in 20 ms frames, stamped pts.
GstBuffer *toneFrame(double hz, int n, GstClockTime pts) {
	const auto samples = int(kRate * kFrame / GST_SECOND);
	const auto buffer = gst_buffer_new_allocate(nullptr, gsize(samples * 2), nullptr);
	GstMapInfo map;
	gst_buffer_map(buffer, &map, GST_MAP_WRITE);
	const auto out = reinterpret_cast<int16_t *>(map.data);
	for (auto i = 0; i != samples; ++i) {
		out[i] = int16_t(8000 * std::sin(2 * M_PI * hz * double(n * samples + i) / kRate));
	}
	gst_buffer_unmap(buffer, &map);
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = kFrame;
	return buffer;
}

// Waits for the running time frame n is due at, the first frame's being now.
GstClockTime waitForFrame(GstElement *pipeline, GstClockTime &first, int n, const std::atomic<bool> &stop) {
	if (!GST_CLOCK_TIME_IS_VALID(first)) {
		first = runningTime(pipeline);
	}
	const auto due = first + GstClockTime(n) * kFrame;
	while (!stop && runningTime(pipeline) < due) {
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return due;
}

// 48 kHz mono from an appsrc into the speaker, as a subscriber's pipeline has it: on the system's
// clock, which the speaker follows. The speaker is held; false (and why) where a part is missing.
bool speakerPipeline(GstElement *&pipeline, GstElement *&source, GstElement *&speaker, QString &failed) {
	pipeline = gst_pipeline_new(nullptr);
	const auto clock = gst_system_clock_obtain();
	gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
	gst_object_unref(clock);
	source = gst_element_factory_make("appsrc", nullptr);
	if (!source) {
		failed = QStringLiteral("no appsrc");
		return false;
	}
	const auto caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
	g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps, nullptr);
	gst_caps_unref(caps);
	GError *error = nullptr;
	const auto speakerBin = gst_parse_bin_from_description(avdmedia::speakerDescription(), TRUE, &error);
	if (!speakerBin) {
		failed = error ? QString::fromUtf8(error->message) : QStringLiteral("no speaker");
		g_clear_error(&error);
		return false;
	}
	gst_bin_add_many(GST_BIN(pipeline), source, speakerBin, nullptr);
	if (!gst_element_link(source, speakerBin)) {
		failed = QStringLiteral("the source does not link to the speaker");
		return false;
	}
	speaker = gst_bin_get_by_name(GST_BIN(pipeline), "speaker");
	if (!speaker) {
		failed = QStringLiteral("no element named speaker");
		return false;
	}
	return true;
}

// A tone in 20 ms frames into the speaker, each at its time from the first; after stallAt frames
// nothing for stallMs, then the frames held back at once and on at their times.
void feed(GstElement *pipeline, GstElement *source, int frames, int stallAt, int stallMs, std::atomic<bool> &stop) {
	GstClockTime first = GST_CLOCK_TIME_NONE;
	for (auto n = 0; n != frames && !stop; ++n) {
		if (n == stallAt && stallMs > 0) {
			std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
		}
		const auto due = waitForFrame(pipeline, first, n, stop);
		if (gst_app_src_push_buffer(GST_APP_SRC(source), toneFrame(440, n, due)) != GST_FLOW_OK) {
			return;
		}
	}
}

// A tone in 20 ms frames as a grown jitter buffer gives them: each at its time from the first, its
// stamp up to 1 ms off that (a step of at most 1 ms from the one before), from frame `at` on stamped
// `stepMs` later, and from there the source telling `latencyMs` more of latency.
void feedWandering(GstElement *pipeline, GstElement *source, int frames, int at, int stepMs, int latencyMs,
	std::atomic<bool> &stop) {
	std::mt19937 random(7);
	auto wanderUs = 0;
	GstClockTime first = GST_CLOCK_TIME_NONE;
	for (auto n = 0; n != frames && !stop; ++n) {
		const auto due = waitForFrame(pipeline, first, n, stop);
		if (n == at && latencyMs > 0) {
			g_object_set(source, "min-latency", gint64(latencyMs * GST_MSECOND), "max-latency",
				gint64((latencyMs + 100) * GST_MSECOND), nullptr);
			gst_bin_recalculate_latency(GST_BIN(pipeline));
		}
		wanderUs = std::clamp(wanderUs + int(random() % 2001) - 1000, -1000, 1000);
		const auto pts = due + GST_USECOND * GstClockTime(10000 + wanderUs) + (n >= at ? stepMs * GST_MSECOND : 0);
		if (gst_app_src_push_buffer(GST_APP_SRC(source), toneFrame(300, n, pts)) != GST_FLOW_OK) {
			return;
		}
	}
}

// The 5 ms stretches of silence (under a quarter of the sound's typical power) in a recording of
// 16-bit samples, from half a second after its first sound to its last, and where each of them is.
QStringList silences(const QByteArray &pcm, int rate) {
	const auto samples = reinterpret_cast<const int16_t *>(pcm.constData());
	const auto count = pcm.size() / 2;
	const auto block = rate / 200;
	std::vector<double> power;
	for (auto i = 0; i + block <= count; i += block) {
		double sum = 0;
		for (auto j = 0; j != block; ++j) {
			sum += double(samples[i + j]) * samples[i + j];
		}
		power.push_back(sum / block);
	}
	auto sorted = power;
	std::sort(sorted.begin(), sorted.end());
	const auto typical = sorted.empty() ? 0.0 : sorted[sorted.size() * 3 / 4];
	const auto quiet = [&](size_t i) { return power[i] < typical / 16; }; // a quarter of its level
	size_t begin = 0, end = power.size();
	while (begin != end && quiet(begin)) {
		++begin;
	}
	// The speaker's first half second: on a loaded machine it can miss 5 ms while it fills.
	begin = std::min(end, begin + 100);
	while (end != begin && quiet(end - 1)) {
		--end;
	}
	QStringList result;
	for (auto i = begin; i < end; ++i) {
		if (quiet(i)) {
			auto j = i;
			while (j < end && quiet(j)) {
				++j;
			}
			result << QStringLiteral("%1 ms at %2 s").arg((j - i) * 5).arg(double(i) / 200.0);
			i = j;
		}
	}
	return result;
}

// The speaker's lag read between two readings of the pipeline's clock no further apart than
// `within`: a reading the machine held up (the thread away, the sound server's lock busy) reads
// the pipeline's time later than the speaker's and tells a lag that is not played. False when no
// reading came that close.
bool lagReadClosely(GstElement *pipeline, GstElement *speaker, GstClockTime within, int64_t &lagUs) {
	for (auto attempt = 0; attempt != 50; ++attempt) {
		const auto before = runningTime(pipeline);
		const auto lag = avdmedia::speakerLagUs(speaker);
		if (runningTime(pipeline) - before <= within) {
			lagUs = lag;
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return false;
}

} // namespace

class AvdSpeakerTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		const auto socket = _dir.filePath(QStringLiteral("pulse/native"));
		QVERIFY(TestSupport::startSoundServer(_pulse, socket, {QStringLiteral("ear=mouth")}));
		qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
		qputenv("PULSE_SINK", "ear-speaker");
		std::string why;
		QVERIFY2(avdmedia::initialise(why), why.c_str());
	}

	void playsOnTime_data() {
		QTest::addColumn<int>("stallMs");
		// Without a stall the stream's start alone may leave it behind; under the speaker's 40 ms
		// the sound server's stream runs dry and waits to fill again; longer, a good part of the
		// sound is too late and goes.
		QTest::newRow("no stall") << 0;
		QTest::newRow("a stall of 50 ms") << 50;
		QTest::newRow("a stall of 70 ms") << 70;
		QTest::newRow("a stall of 110 ms") << 110;
		QTest::newRow("a stall of 400 ms") << 400;
	}

	void playsOnTime() {
		QFETCH(int, stallMs);
		GstElement *pipeline = nullptr, *source = nullptr, *speaker = nullptr;
		QString failed;
		QVERIFY2(speakerPipeline(pipeline, source, speaker, failed), qPrintable(failed));
		QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);

		// A second of sound, the stall, and four seconds more; the last second is looked at.
		std::atomic<bool> stop{false};
		std::thread feeder(feed, pipeline, source, 6 * 50 + stallMs / 20, 50, stallMs, std::ref(stop));
		QTest::qWait(4000 + stallMs);
		// Slaved to the pipeline's clock, as in a subscriber: its lag is told.
		const auto own = gst_element_provide_clock(speaker);
		const auto used = gst_element_get_clock(speaker);
		const auto slaved = own && used && own != used;
		for (const auto clockOf : {own, used}) {
			if (clockOf) {
				gst_object_unref(clockOf);
			}
		}
		// Ten looks over the last second; a speaker off its time stays off (its clock drifts by
		// tens of microseconds a second between two follows), so what most of them read is what it
		// plays: a look the machine made wrong (the sound server's time estimate behind on a
		// loaded machine) is one look.
		std::vector<int64_t> lags;
		QStringList read;
		for (auto look = 0; look != 10; ++look) {
			int64_t lag = 0;
			if (lagReadClosely(pipeline, speaker, 200 * GST_USECOND, lag)) {
				lags.push_back(std::abs(lag));
				read << QString::number(lag / 1000.0);
			} else {
				read << QStringLiteral("-");
			}
			QTest::qWait(100);
		}
		stop = true;
		feeder.join();
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(speaker);
		gst_object_unref(pipeline);
		QVERIFY(slaved);
		QVERIFY2(lags.size() >= 5, qPrintable(QStringLiteral("the lag read closely in %1 looks of 10 (ms: %2)")
			.arg(lags.size()).arg(read.join(QStringLiteral(", ")))));
		std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
		const auto typical = lags[lags.size() / 2];
		// Within the speaker's drift tolerance (5 ms) and what the server's clock moves between two
		// readings. The speaker lets its average drift go to half the tolerance and then follows in
		// steps of the whole: a sound server held up on a loaded machine leaves looks up to the
		// tolerance off until the average catches up (a CI on two cores read 5.07 ms). With the
		// library's 40 ms the looks read 4 to 20 ms off for good, most rows above 6.5.
		QVERIFY2(typical <= 6500, qPrintable(QStringLiteral("the speaker plays %1 ms off the sound's time (looks, ms: %2)")
			.arg(typical / 1000.0).arg(read.join(QStringLiteral(", ")))));
	}

	void grownLatencyLeavesNoSilence_data() {
		QTest::addColumn<int>("stepMs");
		QTest::addColumn<int>("latencyMs");
		// As a jitter buffer that grew from 35 to 160 ms: the speaker writes the sound on straight
		// after what it has, more than 40 ms ahead of its time, and a second later goes to its time
		// with a 125 ms silence. Less than 40 ms ahead it goes to its time at a step of its clock
		// following, or never; the wander alone it takes as it comes.
		QTest::newRow("latency grown by 125 ms") << 0 << 125;
		QTest::newRow("stamps 60 ms later") << 60 << 0;
		QTest::newRow("wander alone") << 0 << 0;
	}

	void grownLatencyLeavesNoSilence() {
		QFETCH(int, stepMs);
		QFETCH(int, latencyMs);
		GstElement *pipeline = nullptr, *source = nullptr, *speaker = nullptr;
		QString failed;
		QVERIFY2(speakerPipeline(pipeline, source, speaker, failed), qPrintable(failed));
		g_object_set(source, "min-latency", gint64(35 * GST_MSECOND), "max-latency", gint64(200 * GST_MSECOND), nullptr);
		avdmedia::keepSpeakerOnTime(speaker);
		gst_object_unref(speaker);

		QProcess recorder;
		recorder.start(QStringLiteral("parec"), {QStringLiteral("--device=ear-speaker.monitor"), QStringLiteral("--raw"),
			QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
			QStringLiteral("--latency-msec=20")});
		QVERIFY(recorder.waitForStarted(5000));
		QTest::qWait(300);
		QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
		// A second of sound, then the step, and two seconds and a half more: past the speaker's wait.
		std::atomic<bool> stop{false};
		std::thread feeder(feedWandering, pipeline, source, 175, 50, stepMs, latencyMs, std::ref(stop));
		QTest::qWait(4000);
		stop = true;
		feeder.join();
		QTest::qWait(300);
		recorder.terminate();
		recorder.waitForFinished(3000);
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
		const auto pcm = recorder.readAllStandardOutput();
		QVERIFY2(pcm.size() > 16000 * 2 * 3, qPrintable(QStringLiteral("recorded %1 bytes").arg(pcm.size())));
		const auto silent = silences(pcm, 16000);
		QVERIFY2(silent.isEmpty(), qPrintable(QStringLiteral("silences: %1").arg(silent.join(QStringLiteral(", ")))));
	}

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _pulse;
};

QTEST_GUILESS_MAIN(AvdSpeakerTest)
#include "tst_avdspeaker.moc"
