// A SIP call's set-up and its mouth-to-ear latency, beside what a user would otherwise use: two
// baresip clients calling each other through the same SIP host (kamailio), in one run, call by call
// in turns.
//
// Ours: two real clients (Alice and Bob) under an X server of the benchmark's own, signed in to the
// test chat server, which names the call service (tests/voip/peers/callservice.py) as the video
// MCU. Set-up runs from Alice's click on the chat's video button to both hearing each other; Bob's
// client accepts as soon as its call box shows (the click a user makes, made at once). Baresip: A
// dials B, who answers by itself. Each side's microphone is a sink the benchmark plays into (Alice
// and A a 440 Hz tone, Bob and B 660 Hz); "hearing" is the other's tone taking over the speaker,
// which the benchmark records, on each side's sound server of its own.
//
// Latency: tone bursts played into Alice's (A's) microphone, their onsets there and at Bob's (B's)
// speaker, both stamped with the time the sound server captured them (the monotonic clock, shared
// by the two servers of one machine); the median of the differences.
//
// Counters: setup_ms and baresip_setup_ms, latency_ms and baresip_latency_ms (medians over the
// calls), latency_over_ms (ours less baresip's), calls.
//
// BM_HeldCall holds one call of each kind for PEXI_BENCH_HOLD_S seconds (600): each client's
// processor (a share of one core) and resident memory in the first and the last minute, and the
// pitch each side hears of the other's tone at the start and at the end (a minute by minute line
// on the error output, with each thread's share of each client). BM_LossyCall: the power of the tone each side hears while the media unit
// drops a share of the media packets it relays (its argument, per cent: 10 and 20), against the
// same call without loss; baresip's two clients meet in a room of the media unit for it, as ours
// do. Their counters, baresip's with a baresip_ prefix: cpu_growth (the last minute over the
// first), rss_growth_mib, pitch_ratio (the pitch heard over the pitch sent, the furthest from 1),
// cpu_x_baresip (the last minute's); tone_db_at_loss, tone_share_at_loss and tone_power_x_baresip.
#include "../../tests/e2e/roadclient.h"
#include "soundcheck.h"
#include "farendcontrol.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QApplication>
#include <QDir>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace ClientSession;
using namespace RoadClient;

namespace {

constexpr int kRate = 16000;
constexpr int kChunk = kRate / 100; // 10 ms
constexpr int kAliceTone = 440;
constexpr int kBobTone = 660;
constexpr int kFarTone = 880;
constexpr int kBurstTone = 1000;
constexpr int kBursts = 8;
constexpr int kBurstMs = 60;
constexpr int kBurstPeriodMs = 400;
const int kCalls = qEnvironmentVariableIsSet("PEXI_BENCH_CALLS") ? qEnvironmentVariableIntValue("PEXI_BENCH_CALLS") : 5;
const int kHoldSeconds = qEnvironmentVariableIsSet("PEXI_BENCH_HOLD_S") ? qEnvironmentVariableIntValue("PEXI_BENCH_HOLD_S")
	: 600;
constexpr int kPowerWindowMs = 8000;
constexpr int kSetupLimitMs = 30000;

qint64 nowNs() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

pa_sample_spec monoSpec() {
	pa_sample_spec spec;
	spec.format = PA_SAMPLE_S16LE;
	spec.rate = kRate;
	spec.channels = 1;
	return spec;
}

// The server's own choice for each of a stream's buffer sizes.
pa_buffer_attr serverBuffer() {
	pa_buffer_attr attr;
	attr.maxlength = uint32_t(-1);
	attr.tlength = uint32_t(-1);
	attr.prebuf = uint32_t(-1);
	attr.minreq = uint32_t(-1);
	attr.fragsize = uint32_t(-1);
	return attr;
}

// A stream of one device of a sound server, recorded or played by a thread of its own (run()). A
// subclass stops it in its own destructor: the thread uses what the subclass holds.
class PulseStream {
public:
	void stop() {
		_running = false;
		if (_thread.joinable()) {
			_thread.join();
		}
		if (_stream) {
			pa_simple_free(_stream);
			_stream = nullptr;
		}
	}

protected:
	// doing: what a failure says was done to the device.
	bool open(const QString &server, const QString &device, pa_stream_direction_t direction, const char *role,
			const pa_buffer_attr &attr, const char *doing) {
		const auto spec = monoSpec();
		auto error = 0;
		_stream = pa_simple_new(server.toUtf8().constData(), "bench_calls", direction, device.toUtf8().constData(), role,
			&spec, nullptr, &attr, &error);
		if (!_stream) {
			fprintf(stderr, "%s %s: %s\n", doing, qPrintable(device), pa_strerror(error));
			return false;
		}
		_running = true;
		_thread = std::thread([=] { run(); });
		return true;
	}
	virtual void run() = 0;

	pa_simple *_stream = nullptr;
	std::atomic<bool> _running{ false };

private:
	std::thread _thread;
};

// What a sound server's device plays, in 10 ms chunks, each stamped with the time its last sample
// was captured.
class Recorder : public PulseStream {
public:
	struct Chunk {
		qint64 end = 0;
		std::vector<int16_t> samples;
	};

	~Recorder() {
		stop();
	}
	bool start(const QString &server, const QString &device) {
		auto attr = serverBuffer();
		attr.fragsize = kChunk * 2;
		return open(server, device, PA_STREAM_RECORD, "ear", attr, "recording");
	}
	// The chunks that ended after from.
	std::vector<Chunk> since(qint64 from) {
		std::lock_guard<std::mutex> lock(_mutex);
		std::vector<Chunk> result;
		for (const auto &chunk : _chunks) {
			if (chunk.end > from) {
				result.push_back(chunk);
			}
		}
		return result;
	}

private:
	void run() override {
		while (_running) {
			Chunk chunk;
			chunk.samples.resize(kChunk);
			auto error = 0;
			if (pa_simple_read(_stream, chunk.samples.data(), kChunk * 2, &error) < 0) {
				return;
			}
			const auto latency = pa_simple_get_latency(_stream, &error);
			chunk.end = nowNs() - qint64(latency) * 1000;
			std::lock_guard<std::mutex> lock(_mutex);
			_chunks.push_back(std::move(chunk));
			// A minute is enough for any call's look back.
			while (_chunks.size() > 6000) {
				_chunks.pop_front();
			}
		}
	}

	std::mutex _mutex;
	std::deque<Chunk> _chunks;
};

// Plays into a microphone's sink: silence, a steady tone or tone bursts.
class Mouth : public PulseStream {
public:
	~Mouth() {
		stop();
	}
	bool start(const QString &server, const QString &sink) {
		auto attr = serverBuffer();
		attr.tlength = kChunk * 2 * 4;
		attr.minreq = kChunk * 2;
		return open(server, sink, PA_STREAM_PLAYBACK, "mouth", attr, "playing into");
	}
	void silence() {
		_tone = 0;
	}
	void tone(int frequency) {
		_bursts = false;
		_tone = frequency;
	}
	void bursts(int frequency) {
		_position = 0;
		_bursts = true;
		_tone = frequency;
	}

private:
	void run() override {
		std::vector<int16_t> chunk(kChunk);
		double phase = 0.;
		while (_running) {
			const auto frequency = _tone.load();
			const auto bursts = _bursts.load();
			for (auto &sample : chunk) {
				const auto at = _position++;
				const auto inPeriod = (at % (kRate * kBurstPeriodMs / 1000));
				const auto on = frequency && (!bursts || inPeriod < kRate * kBurstMs / 1000);
				phase += 2 * M_PI * frequency / kRate;
				sample = on ? int16_t(12000 * std::sin(phase)) : 0;
			}
			auto error = 0;
			if (pa_simple_write(_stream, chunk.data(), chunk.size() * 2, &error) < 0) {
				return;
			}
		}
	}

	std::atomic<int> _tone{ 0 };
	std::atomic<bool> _bursts{ false };
	std::atomic<qint64> _position{ 0 };
};

// A side of a call: its microphone, what its speaker plays and what its microphone hears.
struct Side {
	Mouth mouth;
	Recorder ear;
	Recorder heard; // the microphone's own sound, for the bursts' onsets
};

// When the tone first takes over the recording after from (40 ms windows), in ns; 0 when not
// within the limit.
qint64 toneOnset(Recorder &recorder, int tone, int other, qint64 from, int limitMs) {
	const auto deadline = nowNs() + qint64(limitMs) * 1000000;
	while (nowNs() < deadline) {
		const auto chunks = recorder.since(from);
		for (size_t i = 3; i < chunks.size(); ++i) {
			QVector<double> window;
			for (auto k = i - 3; k <= i; ++k) {
				for (const auto sample : chunks[k].samples) {
					window.push_back(sample);
				}
			}
			if (SoundCheck::hearsTone(window, kRate, tone, other)
				&& SoundCheck::toneShare(window, kRate, tone) > 4 * SoundCheck::toneShare(window, kRate, kFarTone)) {
				// The window's middle.
				return chunks[i].end - 20000000;
			}
		}
		QTest::qWait(10);
	}
	return 0;
}

// The onsets of the bursts in the recording between from and to, each stamped to its sample.
std::vector<qint64> burstOnsets(Recorder &recorder, qint64 from, qint64 to) {
	std::vector<std::pair<qint64, int>> samples;
	auto loudest = 0;
	for (const auto &chunk : recorder.since(from)) {
		if (chunk.end > to) {
			break;
		}
		for (size_t i = 0; i != chunk.samples.size(); ++i) {
			const auto at = chunk.end - qint64(chunk.samples.size() - 1 - i) * 1000000000 / kRate;
			samples.emplace_back(at, std::abs(int(chunk.samples[i])));
			loudest = std::max(loudest, samples.back().second);
		}
	}
	std::vector<qint64> result;
	if (loudest < 500) {
		return result;
	}
	const auto threshold = loudest / 4;
	qint64 quietSince = samples.empty() ? 0 : samples.front().first;
	for (const auto &[at, level] : samples) {
		if (level >= threshold) {
			if (at - quietSince > 150000000) {
				result.push_back(at);
			}
			quietSince = at;
		}
	}
	return result;
}

// The median of the delays from each onset at the mouth to the first one at the ear after it.
double medianDelayMs(const std::vector<qint64> &mouth, const std::vector<qint64> &ear) {
	std::vector<double> delays;
	for (const auto m : mouth) {
		const auto e = std::find_if(ear.begin(), ear.end(), [&](qint64 at) { return at > m; });
		if (e != ear.end() && *e - m < qint64(kBurstPeriodMs) * 1000000 * 3 / 4) {
			delays.push_back((*e - m) / 1e6);
		}
	}
	if (delays.size() < 3) {
		return -1.;
	}
	std::sort(delays.begin(), delays.end());
	return delays[delays.size() / 2];
}

double median(std::vector<double> values) {
	if (values.empty()) {
		return -1.;
	}
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

// A process's processor time (ticks of the system clock) and resident memory (kB).
struct ProcessUse {
	qint64 ticks = -1;
	qint64 residentKb = -1;
};

ProcessUse useOf(qint64 pid) {
	ProcessUse result;
	QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
	if (stat.open(QIODevice::ReadOnly)) {
		// The fields after the command's name, which ends with the last ')'.
		const auto text = stat.readAll();
		const auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
		if (fields.size() > 13) {
			result.ticks = fields[11].toLongLong() + fields[12].toLongLong();
		}
	}
	QFile status(QStringLiteral("/proc/%1/status").arg(pid));
	if (status.open(QIODevice::ReadOnly)) {
		for (const auto &line : status.readAll().split('\n')) {
			if (line.startsWith("VmRSS:")) {
				result.residentKb = line.mid(6).trimmed().split(' ').front().toLongLong();
			}
		}
	}
	return result;
}

// Each thread's processor time (ticks) by its name and id: where a process's share goes (the
// media stack's threads all carry the name of the thread that made them).
QMap<QString, qint64> threadTicksOf(qint64 pid) {
	QMap<QString, qint64> result;
	const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
	for (const auto &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
		if (!stat.open(QIODevice::ReadOnly)) {
			continue;
		}
		const auto text = stat.readAll();
		const auto open = text.indexOf('('), close = text.lastIndexOf(')');
		const auto fields = text.mid(close + 2).split(' ');
		if (open < 0 || fields.size() <= 13) {
			continue;
		}
		result[QString::fromUtf8(text.mid(open + 1, close - open - 1)) + QLatin1Char('/') + task]
			= fields[11].toLongLong() + fields[12].toLongLong();
	}
	return result;
}

// The recording of the last ms before now, as samples.
QVector<double> lastSamples(Recorder &recorder, int ms) {
	QVector<double> result;
	for (const auto &chunk : recorder.since(nowNs() - qint64(ms) * 1000000)) {
		for (const auto sample : chunk.samples) {
			result.push_back(sample);
		}
	}
	return result;
}

QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

// Everything both kinds of call need, started once.
class Stage {
public:
	bool start(QString *error) {
		const auto fail = [&](const QString &what) {
			*error = what;
			return false;
		};
		if (!_dir.isValid() || !startWindowManager(_windowManager)) {
			return fail("no window manager");
		}
		QDir().mkpath(_dir.filePath("run"));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		_sipPort = TestSupport::freeLoopbackPortRun(5);
		_controlPort = TestSupport::freeLoopbackPort();
		if (!_sipPort || !_calls.start("/usr/bin/python3", { TestSupport::sourcePath("tests/voip/peers/callservice.py"),
				"--port", QString::number(_sipPort), "--data", _dir.filePath("calls"), "--farend-tone",
				QString::number(kFarTone), "--pulse", "alice=mouth,bob=mouth", "--control", QString::number(_controlPort) },
				60000, 0,
				QRegularExpression("callservice ready|callservice: "))
			|| !_calls.output().contains("callservice ready")) {
			return fail("the call service did not start: " + QString::fromUtf8(_calls.output()));
		}
		for (const auto &[side, name] : { std::pair(&alice, "alice"), std::pair(&bob, "bob") }) {
			const auto server = "unix:" + _dir.filePath(QString("calls/pulse/%1/native").arg(name));
			if (!side->mouth.start(server, QString("%1-mouth").arg(name))
				|| !side->ear.start(server, QString("%1-speaker.monitor").arg(name))
				|| !side->heard.start(server, QString("%1-mouth.monitor").arg(name))) {
				return fail("no sound server for " + QString(name));
			}
		}
		if (!startBaresip(error)) {
			return false;
		}
		_aliceClient.tokenPort = TestSupport::freeLoopbackPort();
		_bobClient.tokenPort = TestSupport::freeLoopbackPort();
		if (!_server.start(_dir.filePath("server"), { "--mcu", QStringLiteral("127.0.0.1:%1").arg(_sipPort),
				"--token-service", QStringLiteral("%1=%2").arg(_aliceClient.tokenPort).arg(kAlice),
				"--token-service", QStringLiteral("%1=%2").arg(_bobClient.tokenPort).arg(kBob) })) {
			return fail("the chat server did not start: " + QString::fromUtf8(_server.output()));
		}
		_program = _server.programFolder(_dir.filePath("program"));
		if (_program.isEmpty() || !startClient(_aliceClient, "alice", QPoint(0, 0))
			|| !startClient(_bobClient, "bob", QPoint(960, 0))) {
			return fail("the clients did not sign in");
		}
		if (!AppTest::waitFor([&] { return _server.online(kAlice) && _server.online(kBob); }, kSignInWait)) {
			return fail("the clients are not online");
		}
		_server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice }, { "body", "Call me" } });
		return openChat(error);
	}

	void stop() {
		for (const auto client : { &_aliceClient, &_bobClient }) {
			if (client->process.isRunning()) {
				stopClient(client->process);
			}
			client->saveLog("callbench");
		}
		QFile calls(QDir::current().filePath("callbench.calls.log"));
		if (calls.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			calls.write(_calls.output());
		}
		for (const auto process : { &_baresipA, &_baresipB }) {
			process->stop();
		}
		for (const auto side : { &alice, &bob }) {
			side->mouth.stop();
			side->ear.stop();
			side->heard.stop();
		}
		_calls.stop(10000);
	}

	// One of our calls: the set-up and the latency (ms), negative where it failed; held runs while
	// the call is up, once both hear each other.
	std::pair<double, double> ourCall(const std::function<void()> &held = {}) {
		QJsonObject accept;
		return call(held, {
			[&] {
				const auto video = probe(_aliceClient).value("videoCallRect").toObject();
				if (video.isEmpty()) {
					return false;
				}
				const auto at = centreOf(video);
				xdo({ "mousemove", "--window", _aliceClient.window, QString::number(at.x()), QString::number(at.y()) });
				QTest::qWait(100);
				return true;
			},
			[&] {
				xdo({ "click", "1" });
				// Bob accepts the moment his box offers it.
				AppTest::waitFor([&] {
					accept = button(_bobClient, "Accept");
					return !accept.isEmpty();
				}, kSetupLimitMs);
				if (!accept.isEmpty()) {
					const auto point = centreOf(accept);
					xdo({ "mousemove", "--window", _bobClient.window, QString::number(point.x()),
						QString::number(point.y()), "click", "1" });
				}
			},
			[&](double setup) {
				if (setup < 0) {
					fprintf(stderr, "our call failed: %s; Alice's box %s, Bob's box %s\n",
						accept.isEmpty() ? "Bob's box offered no Accept" : "no tone heard",
						QJsonDocument(probe(_aliceClient).value("call").toObject()).toJson(QJsonDocument::Compact).constData(),
						QJsonDocument(probe(_bobClient).value("call").toObject()).toJson(QJsonDocument::Compact).constData());
					run("ffmpeg", { "-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i",
						qEnvironmentVariable("DISPLAY"), "-frames:v", "1", QDir::current().filePath("callbench-failed.png") });
				}
				// Alice hangs up in her box (under the video window, which her main window covers again).
				xdo({ "windowactivate", "--sync", _aliceClient.window });
				QTest::qWait(200);
				const auto end = button(_aliceClient, "End");
				if (!end.isEmpty()) {
					click(_aliceClient.window, centreOf(end));
				} else if (!button(_aliceClient, "Cancel").isEmpty()) {
					click(_aliceClient.window, centreOf(button(_aliceClient, "Cancel")));
				}
				AppTest::waitFor([&] { return noCall(_aliceClient) && noCall(_bobClient); }, 20000);
			},
		});
	}

	// One call of the two baresip clients.
	std::pair<double, double> baresipCall(const std::function<void()> &held = {}) {
		return call(held, {
			[&] {
				_controlA.events.clear();
				_controlB.events.clear();
				return true;
			},
			[&] { _controlA.command("dial", QStringLiteral("sip:barb@127.0.0.1:%1;transport=tcp").arg(_sipPort)); },
			[&](double) {
				_controlA.command("hangup");
				_controlB.waitForEvent("CALL_CLOSED", 10000);
			},
		});
	}

	// The two baresip clients in one room of the media unit, as our clients meet: A dials the room
	// (and meets the far end), then B; held runs once both hear each other. False when they did not.
	bool baresipRoomCall(const std::function<void()> &held) {
		_controlA.events.clear();
		_controlB.events.clear();
		startTones();
		const auto room = QStringLiteral("sip:benchroom%1@127.0.0.1:%2;transport=tcp").arg(++_rooms).arg(_sipPort);
		_controlA.command("dial", room);
		if (!_controlA.waitForEvent("CALL_ESTABLISHED", kSetupLimitMs)) {
			fprintf(stderr, "baresip A did not meet the far end in the room\n");
		}
		const auto t0 = nowNs();
		_controlB.command("dial", room);
		const auto up = hearEachOther(t0) > 0;
		if (up) {
			held();
		}
		_controlA.command("hangup");
		_controlB.command("hangup");
		_controlB.waitForEvent("CALL_CLOSED", 10000);
		QTest::qWait(500);
		return up;
	}

	// An order to the call service ("loss 0.1"); false when it was not done.
	bool order(const QString &line) {
		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, _controlPort);
		if (!socket.waitForConnected(5000)) {
			return false;
		}
		socket.write(line.toUtf8() + '\n');
		QByteArray answer;
		AppTest::waitFor([&] {
			answer += socket.readAll();
			return answer.contains('\n');
		}, 10000);
		return answer.startsWith("ok");
	}

	// Our clients' processes, and baresip's.
	QList<qint64> ourProcesses() const {
		return { _aliceClient.process.pid(), _bobClient.process.pid() };
	}
	QList<qint64> baresipProcesses() const {
		return { _baresipA.pid(), _baresipB.pid() };
	}

	Side alice;
	Side bob;

private:
	// What differs between our calls and the baresip clients': getting ready (false: no call to
	// make), the dial at the moment the set-up is timed from, and the hang-up, told the set-up.
	struct Leg {
		std::function<bool()> ready;
		std::function<void()> dial;
		std::function<void(double)> hangUp;
	};

	// A call: both sides' tones, then the set-up until both hear the other and, where it was set up,
	// the latency (ms, negative where it failed) and what is held.
	std::pair<double, double> call(const std::function<void()> &held, const Leg &leg) {
		startTones();
		if (!leg.ready()) {
			return { -1., -1. };
		}
		const auto t0 = nowNs();
		leg.dial();
		const auto setup = hearEachOther(t0);
		const auto latency = (setup > 0) ? measureLatency() : -1.;
		if (setup > 0 && held) {
			startTones();
			held();
		}
		leg.hangUp(setup);
		QTest::qWait(500);
		return { setup, latency };
	}

	void startTones() {
		alice.mouth.tone(kAliceTone);
		bob.mouth.tone(kBobTone);
		QTest::qWait(300);
	}

	// ms from t0 to both hearing the other's tone; negative when they did not.
	double hearEachOther(qint64 t0) {
		const auto aliceHears = toneOnset(alice.ear, kBobTone, kAliceTone, t0, kSetupLimitMs);
		const auto bobHears = toneOnset(bob.ear, kAliceTone, kBobTone, t0, kSetupLimitMs);
		if (!aliceHears || !bobHears) {
			return -1.;
		}
		return (std::max(aliceHears, bobHears) - t0) / 1e6;
	}

	// Bursts into Alice's microphone, heard at Bob's speaker.
	double measureLatency() {
		alice.mouth.silence();
		bob.mouth.silence();
		QTest::qWait(400);
		const auto from = nowNs();
		alice.mouth.bursts(kBurstTone);
		QTest::qWait(kBursts * kBurstPeriodMs);
		alice.mouth.silence();
		QTest::qWait(500);
		const auto to = nowNs();
		return medianDelayMs(burstOnsets(alice.heard, from, to), burstOnsets(bob.ear, from, to));
	}

	QJsonObject probe(const Client &client) {
		return askProbe(client.probe);
	}
	QJsonObject button(const Client &client, const QString &text) {
		for (const auto &entry : probe(client).value("buttons").toArray()) {
			if (entry.toObject().value("text").toString().compare(text, Qt::CaseInsensitive) == 0) {
				return entry.toObject();
			}
		}
		return QJsonObject();
	}
	bool noCall(const Client &client) {
		const auto call = probe(client).value("call").toObject();
		return call.value("box").toObject().isEmpty() && call.value("calls").toArray().isEmpty();
	}

	bool startClient(Client &client, const QString &name, const QPoint &at) {
		client.place(_dir, name);
		client.environment.insert("PULSE_SERVER", "unix:" + _dir.filePath("calls/pulse/" + name + "/native"));
		if (!chooseEnglish(client.home) || !client.start(_program)) {
			return false;
		}
		xdo({ "windowsize", "--sync", client.window, "900", "700" });
		xdo({ "windowmove", "--sync", client.window, QString::number(at.x()), QString::number(at.y()) });
		return AppTest::waitFor([&] { return probe(client).value("screen").toString() == "main"; }, kSignInWait);
	}

	bool openChat(QString *error) {
		xdo({ "windowactivate", "--sync", _aliceClient.window });
		QJsonObject row;
		if (!AppTest::waitFor([&] {
			row = findBy(probe(_aliceClient).value("rows").toArray(), "peer", kBob);
			return !row.isEmpty();
		}, kWait)) {
			*error = "no chat with Bob";
			return false;
		}
		click(_aliceClient.window, centreOf(row));
		if (!AppTest::waitFor([&] { return !probe(_aliceClient).value("videoCallRect").toObject().isEmpty(); }, kWait)) {
			*error = "no video button";
			return false;
		}
		return true;
	}

	bool startBaresip(QString *error) {
		const auto picture = _dir.filePath("calls/farend/camera.mp4");
		const std::pair<TestSupport::ServerProcess*, const char*> sides[] = { { &_baresipA, "bara" },
			{ &_baresipB, "barb" } };
		for (const auto &[process, name] : sides) {
			const auto folder = _dir.filePath(name);
			QDir().mkpath(folder);
			const auto sip = TestSupport::freeLoopbackPortRun(2);
			const auto control = TestSupport::freeLoopbackPort();
			QFile config(folder + "/config");
			QFile accounts(folder + "/accounts");
			if (!sip || !control || !config.open(QIODevice::WriteOnly) || !accounts.open(QIODevice::WriteOnly)) {
				*error = "no baresip configuration";
				return false;
			}
			// As the far end, but on the sound server: the default devices through ALSA's plug-in.
			config.write(QString(
				"poll_method epoll\nsip_listen 127.0.0.1:%1\nnet_interface 127.0.0.1\ncall_max_calls 1\n"
				"audio_player alsa,pulse\naudio_source alsa,pulse\naudio_alert alsa,null\n"
				"video_source avformat,%2\nvideo_display fakevideo,nil\nvideo_size 320x240\nvideo_fps 15.00\n"
				"ctrl_tcp_listen 127.0.0.1:%3\nmodule_path /usr/lib/baresip/modules\n"
				"module g711.so\nmodule alsa.so\nmodule vp8.so\nmodule fakevideo.so\nmodule avformat.so\n"
				"module_tmp uuid.so\nmodule_tmp account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n")
				.arg(sip).arg(picture).arg(control).toUtf8());
			accounts.write(QString("<sip:%1@127.0.0.1:%2;transport=tcp>;regint=600;answermode=auto\n")
				.arg(name).arg(_sipPort).toUtf8());
			config.close();
			accounts.close();
			auto env = QProcessEnvironment::systemEnvironment();
			env.insert("PULSE_SERVER", "unix:" + _dir.filePath(QString("calls/pulse/%1/native")
				.arg(QString(name) == "bara" ? "alice" : "bob")));
			env.insert("HOME", folder);
			process->setEnvironment(env);
			if (!process->start("baresip", { "-f", folder }, 20000, 0, QRegularExpression("200 OK"))) {
				*error = "baresip did not start: " + QString::fromUtf8(process->output());
				return false;
			}
			auto &control_ = (process == &_baresipA) ? _controlA : _controlB;
			if (!control_.connectTo(control)) {
				*error = "no baresip control";
				return false;
			}
		}
		return true;
	}

	InitOpenSSL _openssl;
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _calls;
	TestSupport::ServerProcess _baresipA;
	TestSupport::ServerProcess _baresipB;
	FarEndControl _controlA;
	FarEndControl _controlB;
	ChatServer _server;
	QString _program;
	quint16 _sipPort = 0;
	quint16 _controlPort = 0;
	int _rooms = 0;
	Client _aliceClient;
	Client _bobClient;
};

// A row's calls on a stage started for it, stopped after them; false (the row skipped) when the
// stage did not start.
bool onStage(benchmark::State &state, const std::function<void(Stage &stage)> &calls) {
	Stage stage;
	QString error;
	if (!stage.start(&error)) {
		stage.stop();
		state.SkipWithError(qPrintable(error));
		return false;
	}
	for (auto _ : state) {
		calls(stage);
	}
	stage.stop();
	return true;
}

// One of our calls, then one of baresip's (in a room of the media unit, as ours meet, when inRoom),
// whileUp run in each once both sides hear each other, told whose call it is.
void callEach(Stage &stage, bool inRoom, const std::function<void(bool ours)> &whileUp) {
	stage.ourCall([&] { whileUp(true); });
	const auto theirs = [&] { whileUp(false); };
	inRoom ? void(stage.baresipRoomCall(theirs)) : void(stage.baresipCall(theirs));
}

void BM_Calls(benchmark::State &state) {
	std::vector<double> setups, latencies, baresipSetups, baresipLatencies;
	const auto staged = onStage(state, [&](Stage &stage) {
		for (auto i = 0; i != kCalls; ++i) {
			const auto [setup, latency] = stage.ourCall();
			const auto [baresipSetup, baresipLatency] = stage.baresipCall();
			fprintf(stderr, "call %d: ours %.0f ms, %.1f ms; baresip %.0f ms, %.1f ms\n", i + 1, setup, latency,
				baresipSetup, baresipLatency);
			for (const auto &[value, list] : { std::pair(setup, &setups), std::pair(latency, &latencies),
					std::pair(baresipSetup, &baresipSetups), std::pair(baresipLatency, &baresipLatencies) }) {
				if (value > 0) {
					list->push_back(value);
				}
			}
		}
	});
	if (!staged) {
		return;
	}
	if (setups.size() < 3 || baresipSetups.size() < 3 || latencies.size() < 3 || baresipLatencies.size() < 3) {
		state.SkipWithError("too few calls were set up and measured");
		return;
	}
	state.counters["setup_ms"] = median(setups);
	state.counters["baresip_setup_ms"] = median(baresipSetups);
	state.counters["setup_ratio"] = median(setups) / median(baresipSetups);
	state.counters["latency_ms"] = median(latencies);
	state.counters["baresip_latency_ms"] = median(baresipLatencies);
	state.counters["latency_over_ms"] = median(latencies) - median(baresipLatencies);
	state.counters["calls"] = double(setups.size());
}
BENCHMARK(BM_Calls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What a held call showed: each minute's processor share and memory of both clients (mean),
// and the pitch each side heard.
struct Held {
	std::vector<double> cpuPercent;
	std::vector<double> residentMb;
	double aliceHzStart = 0., aliceHzEnd = 0., bobHzStart = 0., bobHzEnd = 0.;
};

// Holds the call kHoldSeconds, sampling the processes each minute; the pitches over 2 s at the
// start and the end (Alice hears Bob's tone, Bob hears Alice's).
Held hold(Stage &stage, const QList<qint64> &processes, const char *kind) {
	Held result;
	const auto pitch = [&](Recorder &ear, int tone) {
		return SoundCheck::peakFrequency(lastSamples(ear, 2000), kRate, tone - 40, tone + 40);
	};
	QTest::qWait(2500);
	result.aliceHzStart = pitch(stage.alice.ear, kBobTone);
	result.bobHzStart = pitch(stage.bob.ear, kAliceTone);
	const auto hz = double(sysconf(_SC_CLK_TCK));
	QList<ProcessUse> last;
	QList<QMap<QString, qint64>> lastThreads;
	for (const auto pid : processes) {
		last.push_back(useOf(pid));
		lastThreads.push_back(threadTicksOf(pid));
	}
	auto lastAt = nowNs();
	const auto end = lastAt + qint64(kHoldSeconds) * 1000000000;
	while (nowNs() < end) {
		QTest::qWait(int(std::min<qint64>(60000, (end - nowNs()) / 1000000 + 1)));
		const auto at = nowNs();
		double cpu = 0., memory = 0.;
		for (auto i = 0; i != processes.size(); ++i) {
			const auto use = useOf(processes[i]);
			cpu += 100. * (use.ticks - last[i].ticks) / hz / ((at - lastAt) / 1e9);
			memory += use.residentKb / 1024.;
			last[i] = use;
			// The threads that took a tenth of a per cent or more, a line for each process.
			const auto threads = threadTicksOf(processes[i]);
			QStringList shares;
			for (auto t = threads.begin(); t != threads.end(); ++t) {
				const auto share = 100. * (t.value() - lastThreads[i].value(t.key())) / hz / ((at - lastAt) / 1e9);
				if (share >= 0.1) {
					shares << QStringLiteral("%1 %2").arg(t.key()).arg(share, 0, 'f', 2);
				}
			}
			lastThreads[i] = threads;
			fprintf(stderr, "  %s %lld threads: %s\n", kind, processes[i], qPrintable(shares.join(QStringLiteral(", "))));
		}
		lastAt = at;
		result.cpuPercent.push_back(cpu / processes.size());
		result.residentMb.push_back(memory / processes.size());
		fprintf(stderr, "%s held %zu min: processor %.1f %% of a core, memory %.0f MB; Alice hears %.2f Hz, Bob %.2f Hz\n",
			kind, result.cpuPercent.size(), result.cpuPercent.back(), result.residentMb.back(),
			pitch(stage.alice.ear, kBobTone), pitch(stage.bob.ear, kAliceTone));
	}
	result.aliceHzEnd = pitch(stage.alice.ear, kBobTone);
	result.bobHzEnd = pitch(stage.bob.ear, kAliceTone);
	return result;
}

void BM_HeldCall(benchmark::State &state) {
	Held ours, theirs;
	const auto staged = onStage(state, [&](Stage &stage) {
		callEach(stage, false, [&](bool our) {
			(our ? ours : theirs) = hold(stage, our ? stage.ourProcesses() : stage.baresipProcesses(),
				our ? "ours" : "baresip");
		});
	});
	if (!staged) {
		return;
	}
	if (ours.cpuPercent.empty() || theirs.cpuPercent.empty()) {
		state.SkipWithError("a call was not set up");
		return;
	}
	for (const auto &[kind, held] : { std::pair("", &ours), std::pair("baresip_", &theirs) }) {
		const std::string name = kind; // a structured binding cannot be captured in C++17
		const auto key = [&](const char *what) { return name + what; };
		state.counters[key("cpu_first_min_pct")] = held->cpuPercent.front();
		state.counters[key("cpu_last_min_pct")] = held->cpuPercent.back();
		state.counters[key("rss_first_min_mb")] = held->residentMb.front();
		state.counters[key("rss_last_min_mb")] = held->residentMb.back();
		state.counters[key("alice_hears_hz_start")] = held->aliceHzStart;
		state.counters[key("alice_hears_hz_end")] = held->aliceHzEnd;
		state.counters[key("bob_hears_hz_start")] = held->bobHzStart;
		state.counters[key("bob_hears_hz_end")] = held->bobHzEnd;
		// What the rows hold: the climb over the call, and the pitch heard against the pitch sent
		// furthest from it (either side, at the start or the end).
		state.counters[key("cpu_growth")] = held->cpuPercent.back() / std::max(held->cpuPercent.front(), 0.01);
		state.counters[key("rss_growth_mib")] = held->residentMb.back() - held->residentMb.front();
		auto pitch = 1.;
		for (const auto heard : { held->aliceHzStart / kBobTone, held->aliceHzEnd / kBobTone,
				held->bobHzStart / kAliceTone, held->bobHzEnd / kAliceTone }) {
			if (std::abs(heard - 1.) > std::abs(pitch - 1.)) {
				pitch = heard;
			}
		}
		state.counters[key("pitch_ratio")] = pitch;
	}
	state.counters["cpu_x_baresip"] = ours.cpuPercent.back() / std::max(theirs.cpuPercent.back(), 0.01);
	state.counters["held_s"] = kHoldSeconds;
}
BENCHMARK(BM_HeldCall)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The tone each side hears without loss and with it, and the power lost (dB, negative: weaker).
struct Lossy {
	double aliceDb = 0., bobDb = 0., aliceShare = 0., bobShare = 0.;
	bool measured = false;
};

Lossy measureLoss(Stage &stage, int loss) {
	Lossy result;
	const auto window = [&] {
		QTest::qWait(kPowerWindowMs);
		return std::pair(lastSamples(stage.alice.ear, kPowerWindowMs), lastSamples(stage.bob.ear, kPowerWindowMs));
	};
	const auto [aliceClean, bobClean] = window();
	if (!stage.order(QStringLiteral("loss %1").arg(loss / 100.))) {
		return result;
	}
	QTest::qWait(1000);
	const auto [aliceLossy, bobLossy] = window();
	stage.order("loss 0");
	const auto db = [](double lossy, double clean) { return (lossy > 0. && clean > 0.) ? 10. * std::log10(lossy / clean) : -99.; };
	result.aliceDb = db(SoundCheck::tonePower(aliceLossy, kRate, kBobTone), SoundCheck::tonePower(aliceClean, kRate, kBobTone));
	result.bobDb = db(SoundCheck::tonePower(bobLossy, kRate, kAliceTone), SoundCheck::tonePower(bobClean, kRate, kAliceTone));
	result.aliceShare = SoundCheck::toneShare(aliceLossy, kRate, kBobTone);
	result.bobShare = SoundCheck::toneShare(bobLossy, kRate, kAliceTone);
	result.measured = true;
	fprintf(stderr, "at %d %% loss: Alice hears %.2f dB (share %.2f, %.2f without), Bob %.2f dB (share %.2f, %.2f without)\n",
		loss, result.aliceDb, result.aliceShare, SoundCheck::toneShare(aliceClean, kRate, kBobTone), result.bobDb,
		result.bobShare, SoundCheck::toneShare(bobClean, kRate, kAliceTone));
	return result;
}

void BM_LossyCall(benchmark::State &state) {
	const auto loss = int(state.range(0)); // per cent
	std::vector<Lossy> ours, theirs;
	const auto staged = onStage(state, [&](Stage &stage) {
		for (auto i = 0; i != std::max(kCalls / 2, 1); ++i) {
			callEach(stage, true, [&](bool our) {
				const auto lossy = measureLoss(stage, loss);
				if (lossy.measured) {
					(our ? ours : theirs).push_back(lossy);
				}
			});
		}
	});
	if (!staged) {
		return;
	}
	if (ours.empty() || theirs.empty()) {
		state.SkipWithError("no call was measured");
		return;
	}
	for (const auto &[name, list] : { std::pair("", &ours), std::pair("baresip_", &theirs) }) {
		std::vector<double> db, share;
		for (const auto &one : *list) {
			db.push_back(one.aliceDb);
			db.push_back(one.bobDb);
			share.push_back(one.aliceShare);
			share.push_back(one.bobShare);
		}
		state.counters[std::string(name) + "tone_db_at_loss"] = median(db);
		state.counters[std::string(name) + "tone_share_at_loss"] = median(share);
	}
	// The share of its power the tone keeps at the loss, ours over baresip's.
	state.counters["tone_power_x_baresip"] = std::pow(10., (state.counters["tone_db_at_loss"]
		- state.counters["baresip_tone_db_at_loss"]) / 10.);
	state.counters["loss_pct"] = loss;
	state.counters["calls"] = double(ours.size());
}
BENCHMARK(BM_LossyCall)->Arg(10)->Arg(20)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) {
	// An X server of the benchmark's own for the two clients.
	QProcess xvfb;
	xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	xvfb.start(QStringLiteral("Xvfb"), { "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp" });
	if (!xvfb.waitForReadyRead(20000)) {
		fprintf(stderr, "Xvfb did not start\n");
		return 1;
	}
	qputenv("DISPLAY", ":" + xvfb.readLine().trimmed());
	qputenv("PEXICHAT_BIN", PEXI_CLIENT);
	qputenv("PEXI_SOURCE_DIR", PEXI_SOURCE_DIR);
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
		qputenv("QT_QPA_PLATFORM", "offscreen");
	}
	auto result = 0;
	{
		QApplication app(argc, argv);
		benchmark::Initialize(&argc, argv);
		if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
			benchmark::RunSpecifiedBenchmarks();
		} else {
			result = 1;
		}
	}
	xvfb.terminate();
	xvfb.waitForFinished(5000);
	return result;
}
