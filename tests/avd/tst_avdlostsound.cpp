// A member's sound through lost packets, with the codec as the engine runs it: the sender's Opus
// encoder (voice, 20 ms frames, in-band copies as much as the loss), packets dropped at random, the
// receiver's decoder told of each loss as its jitter buffer tells it (a gap), and the engine's
// concealment on the decoder. What comes out keeps the sender's sound at its power and adds none:
// a low tone alone, two tones mixed, a sweep and a voice-like sound, each at 5, 10 and 20 % loss,
// against the same sound through the same chain without loss.

#include "avd/avd_media.h"

#include <gst/gst.h>

#include <QTest>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 960; // 20 ms, as the sender's encoder codes
constexpr GstClockTime kFrameNs = 20 * GST_MSECOND;
constexpr double kSeconds = 8.0;
constexpr int kSkip = kRate / 2; // the codec's start
constexpr double kPi = 3.14159265358979323846;

struct Packet {
	std::vector<uint8_t> bytes;
	GstClockTime pts = 0;
};

// An element driven by hand: buffers and events pushed into its sink, what it gives collected.
class Driven {
public:
	explicit Driven(GstElement *element) : _element(element) {
		_feed = gst_pad_new("feed", GST_PAD_SRC);
		_take = gst_pad_new("take", GST_PAD_SINK);
		gst_pad_set_chain_function(_take, &Driven::chain);
		gst_pad_set_event_function(_take, [](GstPad *pad, GstObject *parent, GstEvent *event) {
			return gst_pad_event_default(pad, parent, event);
		});
		gst_pad_set_query_function(_take, [](GstPad *pad, GstObject *parent, GstQuery *query) {
			return gst_pad_query_default(pad, parent, query);
		});
		g_object_set_data(G_OBJECT(_take), "driven", this);
		gst_pad_set_active(_feed, TRUE);
		gst_pad_set_active(_take, TRUE);
		const auto sink = gst_element_get_static_pad(_element, "sink");
		const auto src = gst_element_get_static_pad(_element, "src");
		gst_pad_link(_feed, sink);
		gst_pad_link(src, _take);
		gst_object_unref(sink);
		gst_object_unref(src);
		gst_element_set_state(_element, GST_STATE_PLAYING);
	}
	~Driven() {
		gst_element_set_state(_element, GST_STATE_NULL);
		gst_object_unref(_element);
		gst_object_unref(_feed);
		gst_object_unref(_take);
	}
	void start(GstCaps *caps) {
		gst_pad_push_event(_feed, gst_event_new_stream_start("sound"));
		gst_pad_push_event(_feed, gst_event_new_caps(caps));
		gst_caps_unref(caps);
		GstSegment segment;
		gst_segment_init(&segment, GST_FORMAT_TIME);
		gst_pad_push_event(_feed, gst_event_new_segment(&segment));
	}
	void push(const void *data, size_t size, GstClockTime pts, GstClockTime duration) {
		const auto buffer = gst_buffer_new_memdup(data, size);
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = duration;
		gst_pad_push(_feed, buffer);
	}
	void gap(GstClockTime pts, GstClockTime duration) {
		gst_pad_push_event(_feed, gst_event_new_gap(pts, duration));
	}
	void end() {
		gst_pad_push_event(_feed, gst_event_new_eos());
	}
	GstElement *element() const {
		return _element;
	}
	std::function<void(GstBuffer *)> taken;

private:
	static GstFlowReturn chain(GstPad *pad, GstObject *, GstBuffer *buffer) {
		const auto self = static_cast<Driven *>(g_object_get_data(G_OBJECT(pad), "driven"));
		if (self->taken) {
			self->taken(buffer);
		}
		gst_buffer_unref(buffer);
		return GST_FLOW_OK;
	}

	GstElement *_element;
	GstPad *_feed = nullptr;
	GstPad *_take = nullptr;
};

// The sender's packets of sound (mono, 16-bit) as the engine's encoder makes them.
std::vector<Packet> encode(const std::vector<int16_t> &sound, int lossPercent) {
	const auto encoder = gst_element_factory_make("opusenc", nullptr);
	if (!encoder) {
		return {};
	}
	gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
	g_object_set(encoder, "bitrate", 32000, "inband-fec", TRUE, "packet-loss-percentage", lossPercent, nullptr);
	gst_util_set_object_arg(G_OBJECT(encoder), "frame-size", "20");
	Driven driven(encoder);
	std::vector<Packet> packets;
	driven.taken = [&](GstBuffer *buffer) {
		GstMapInfo map;
		if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
			packets.push_back({std::vector<uint8_t>(map.data, map.data + map.size), GST_BUFFER_PTS(buffer)});
			gst_buffer_unmap(buffer, &map);
		}
	};
	driven.start(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
		"interleaved", "rate", G_TYPE_INT, kRate, "channels", G_TYPE_INT, 1, nullptr));
	for (size_t at = 0; at + kFrame <= sound.size(); at += kFrame) {
		driven.push(sound.data() + at, kFrame * sizeof(int16_t), GstClockTime(at) * GST_SECOND / kRate, kFrameNs);
	}
	driven.end();
	return packets;
}

// What the receiver plays (its first channel) of the packets, those lost told as gaps.
std::vector<int16_t> decode(const std::vector<Packet> &packets, const std::vector<bool> &lost, bool conceal) {
	const auto decoder = gst_element_factory_make("opusdec", nullptr);
	if (!decoder) {
		return {};
	}
	g_object_set(decoder, "plc", TRUE, nullptr);
	Driven driven(decoder);
	g_object_set(decoder, "use-inband-fec", TRUE, nullptr);
	if (conceal) {
		avdmedia::concealLosses(decoder);
	}
	std::vector<int16_t> sound;
	auto channels = 0;
	driven.taken = [&](GstBuffer *buffer) {
		if (!channels) {
			const auto pad = gst_element_get_static_pad(decoder, "src");
			const auto caps = gst_pad_get_current_caps(pad);
			gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
			gst_caps_unref(caps);
			gst_object_unref(pad);
		}
		GstMapInfo map;
		if (channels && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
			const auto samples = reinterpret_cast<const int16_t *>(map.data);
			const auto count = map.size / sizeof(int16_t) / size_t(channels);
			// Placed at its time: a frame the decoder dropped leaves silence, not a shift.
			const auto at = size_t(GST_BUFFER_PTS(buffer) * kRate / GST_SECOND);
			if (sound.size() < at + count) {
				sound.resize(at + count);
			}
			for (size_t i = 0; i != count; ++i) {
				sound[at + i] = samples[i * size_t(channels)];
			}
			gst_buffer_unmap(buffer, &map);
		}
	};
	// As the engine's chain gives it: stereo sound of a mono sender (the offer's encoding-params).
	driven.start(gst_caps_new_simple("audio/x-opus", "channel-mapping-family", G_TYPE_INT, 0, "channels", G_TYPE_INT, 2,
		"rate", G_TYPE_INT, kRate, nullptr));
	for (size_t i = 0; i != packets.size(); ++i) {
		if (lost[i]) {
			driven.gap(packets[i].pts, kFrameNs);
		} else {
			driven.push(packets[i].bytes.data(), packets[i].bytes.size(), packets[i].pts, kFrameNs);
		}
	}
	driven.end();
	return sound;
}

// The sounds a member sends: each sample at time t.
double lowTone(double t) {
	return 0.3 * std::sin(2 * kPi * 300 * t);
}
double twoTones(double t) {
	return 0.2 * std::sin(2 * kPi * 440 * t) + 0.2 * std::sin(2 * kPi * 300 * t + 1.0);
}
// 300 to 3000 Hz, rising by a tenth every 2 s and again.
constexpr double kSweepSeconds = 2.0;
double sweepFrequency(double t) {
	return 300 * std::pow(10.0, std::fmod(t, kSweepSeconds) / kSweepSeconds);
}
double sweep(double t) {
	// The phase of each 2 s: the integral of its frequency.
	const auto k = std::log(10.0) / kSweepSeconds;
	const auto cycle = std::floor(t / kSweepSeconds);
	const auto within = t - cycle * kSweepSeconds;
	const auto phase = 2 * kPi * 300 * (std::exp(k * within) - 1) / k + cycle * 2 * kPi * 300 * 9 / k;
	return 0.3 * std::sin(phase);
}
// Voiced syllables: a glottal pitch of 110 to 170 Hz gliding, its harmonics shaped by two formants
// that move, 180 ms of voice and 60 ms of silence in turn.
double voice(double t) {
	const auto syllable = std::fmod(t, 0.24);
	if (syllable > 0.18) {
		return 0.0;
	}
	const auto pitch = 140 + 30 * std::sin(2 * kPi * 1.3 * t);
	// The pitch's phase: its integral.
	const auto phase = 2 * kPi * (140 * t - 30 * std::cos(2 * kPi * 1.3 * t) / (2 * kPi * 1.3));
	const auto first = 500 + 250 * std::sin(2 * kPi * 2.1 * t);
	const auto second = 1500 + 600 * std::sin(2 * kPi * 0.9 * t + 1);
	double value = 0;
	for (auto h = 1; h * pitch < 3500; ++h) {
		const auto f = h * pitch;
		const auto shape = std::exp(-std::pow((f - first) / 250, 2)) + 0.5 * std::exp(-std::pow((f - second) / 400, 2))
			+ 0.05;
		value += shape * std::sin(h * phase) / h;
	}
	const auto envelope = std::min(1.0, std::min(syllable, 0.18 - syllable) / 0.02);
	return 0.25 * envelope * value;
}

std::vector<int16_t> make(double (*sound)(double)) {
	std::vector<int16_t> result(size_t(kSeconds * kRate));
	for (size_t i = 0; i != result.size(); ++i) {
		result[i] = int16_t(std::lround(32767 * sound(double(i) / kRate)));
	}
	return result;
}

// The power at frequency of count samples, against a full-scale sine's.
double goertzel(const int16_t *samples, size_t count, double frequency) {
	const auto coefficient = 2 * std::cos(2 * kPi * frequency / kRate);
	double s1 = 0, s2 = 0;
	for (size_t i = 0; i != count; ++i) {
		const auto s0 = samples[i] / 32768.0 + coefficient * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (double(count) * double(count) / 4.0);
}

// The power at frequency of each 20 ms block from kSkip on.
std::vector<double> tonePower(const std::vector<int16_t> &sound, double frequency, size_t count) {
	std::vector<double> result;
	for (size_t at = kSkip; at + kFrame <= count; at += kFrame) {
		result.push_back(goertzel(sound.data() + at, kFrame, frequency));
	}
	return result;
}

double sum(const std::vector<double> &values) {
	double result = 0;
	for (const auto value : values) {
		result += value;
	}
	return result;
}

double power(const std::vector<int16_t> &sound, size_t from, size_t count) {
	double result = 0;
	for (size_t i = from; i != from + count; ++i) {
		result += double(sound[i]) * sound[i];
	}
	return result / (32768.0 * 32768.0);
}

// The share of 20 ms blocks whose power lies mostly at the sweep's frequency of their time.
double followed(const std::vector<int16_t> &sound, size_t count) {
	auto blocks = 0, following = 0;
	for (size_t at = kSkip; at + kFrame <= count; at += kFrame) {
		const auto t = (double(at) + kFrame / 2.0) / kRate;
		const auto within = std::fmod(t, kSweepSeconds);
		// Not across a sweep's turn back to its start.
		if (within < 0.03 || within > kSweepSeconds - 0.03) {
			continue;
		}
		// The sweep moves by 2 % in a block: the most of a few frequencies about its middle's.
		const auto f = sweepFrequency(t);
		double shown = 0;
		for (const auto step : {-0.02, -0.01, 0.0, 0.01, 0.02}) {
			shown = std::max(shown, goertzel(sound.data() + at, kFrame, f * (1 + step)));
		}
		// A full-scale sine's power in the block is 0.5 of its samples' mean square.
		const auto total = 2 * power(sound, at, kFrame) / kFrame;
		++blocks;
		following += (total > 0 && shown / total >= 0.5) ? 1 : 0;
	}
	return blocks ? double(following) / blocks : 0;
}

// The share of the power of the two tones' mix that lies at neither tone.
double besideTones(const std::vector<int16_t> &sound, size_t count) {
	const auto total = 2 * power(sound, kSkip, count - kSkip) / double(kFrame);
	const auto tones = sum(tonePower(sound, 440, count)) + sum(tonePower(sound, 300, count));
	return total > 0 ? std::max(0.0, total - tones) / total : 0;
}

} // namespace

class AvdLostSoundTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		std::string why;
		QVERIFY2(avdmedia::initialise(why), why.c_str());
		if (!gst_element_factory_find("opusenc") || !gst_element_factory_find("opusdec")) {
			QSKIP("no Opus elements");
		}
	}

	void keepsTheSound_data() {
		QTest::addColumn<int>("signal");
		QTest::addColumn<int>("percent");
		const char *names[] = {"a low tone", "two tones mixed", "a sweep", "a voice"};
		for (auto signal = 0; signal != 4; ++signal) {
			for (const auto percent : {5, 10, 20}) {
				QTest::addRow("%s, %d %% lost", names[signal], percent) << signal << percent;
			}
		}
	}
	void keepsTheSound() {
		QFETCH(int, signal);
		QFETCH(int, percent);
		double (*sounds[])(double) = {lowTone, twoTones, sweep, voice};
		const auto sent = make(sounds[signal]);
		const auto packets = encode(sent, percent);
		QVERIFY(packets.size() > 300);
		std::vector<bool> none(packets.size(), false), lost(packets.size(), false);
		std::mt19937 random(1000 + percent);
		std::bernoulli_distribution drop(percent / 100.0);
		auto dropped = 0;
		for (size_t i = 25; i != packets.size(); ++i) {
			lost[i] = drop(random);
			dropped += lost[i] ? 1 : 0;
		}
		const auto clean = decode(packets, none, true);
		const auto concealed = decode(packets, lost, true);
		const auto bare = decode(packets, lost, false);
		const auto count = std::min({clean.size(), concealed.size(), bare.size(), sent.size()});
		QVERIFY(count > size_t(kRate * 7));
		QStringList told;
		QStringList faults;
		const auto kept = [&](const std::vector<int16_t> &sound, const char *what, double least, double most) {
			double ratio = 0;
			if (signal <= 1) {
				for (const auto frequency : signal == 0 ? std::vector<double>{300} : std::vector<double>{440, 300}) {
					ratio = sum(tonePower(sound, frequency, count)) / sum(tonePower(clean, frequency, count));
					told << QStringLiteral("%1 %2 Hz %3").arg(what).arg(frequency).arg(ratio, 0, 'f', 3);
					if (ratio < least || ratio > most) {
						faults << told.back();
					}
				}
			} else {
				ratio = power(sound, kSkip, count - kSkip) / power(clean, kSkip, count - kSkip);
				told << QStringLiteral("%1 power %2").arg(what).arg(ratio, 0, 'f', 3);
				if (ratio < least || ratio > most) {
					faults << told.back();
				}
			}
		};
		kept(concealed, "concealed", 0.95, 1.05);
		kept(bare, "decoder alone", 0, 100);
		if (signal == 1) {
			// What is neither tone: the codec's own noise, and no more than a little of the
			// concealment's (a repeated stretch that is no whole period of the mix).
			const auto clean_ = besideTones(clean, count), concealed_ = besideTones(concealed, count);
			told << QStringLiteral("beside the tones %1 (clean %2, decoder alone %3)")
						.arg(concealed_, 0, 'f', 4)
						.arg(clean_, 0, 'f', 4)
						.arg(besideTones(bare, count), 0, 'f', 4);
			if (concealed_ > clean_ + 0.015) {
				faults << told.back();
			}
		}
		if (signal == 2) {
			const auto following = followed(concealed, count);
			told << QStringLiteral("following %1 (clean %2, decoder alone %3)")
						.arg(following, 0, 'f', 3)
						.arg(followed(clean, count), 0, 'f', 3)
						.arg(followed(bare, count), 0, 'f', 3);
			if (following < 0.9) {
				faults << told.back();
			}
		}
		qInfo("%d of %d packets lost: %s", dropped, int(packets.size()), qPrintable(told.join(", ")));
		QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));
	}
};

QTEST_GUILESS_MAIN(AvdLostSoundTest)
#include "tst_avdlostsound.moc"
