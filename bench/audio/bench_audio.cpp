// Decoding through the player's loader (custom 4 KiB input, one packet per call, 1 MiB chunks)
// beside a bare FFmpeg decode-and-resample loop on the same files: a 100-minute voice note as the
// recorder makes them, a 10-minute 44.1 kHz MP3 and a 10-minute 48 kHz stereo FLAC; and short voice
// notes from memory at two lengths. The "ratio"
// counter is loader time over bare time. Then the longest the GUI thread waits for the player
// mutex while tracks start, seek and stop. The sound files are made once with ffmpeg into
// audio-fixtures/ beside this program.
#include "model/audio_p.h"
#include "model/ffmpegloader.h"
#include "model/structs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <map>

namespace {

QString Folder;

struct Fixture {
	const char *name;
	double seconds;
	QStringList encode;
};

const Fixture kFixtures[] = {
	{ "voice100min.m4a", 6000., { "-ac", "1", "-ar", "48000", "-c:a", "aac", "-b:a", "44100" } },
	{ "music10min.mp3", 600., { "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k" } },
	{ "music10min.flac", 600., { "-ac", "2", "-ar", "48000", "-c:a", "flac", "-sample_fmt", "s16" } },
	// Voice notes as the recorder makes them, 10 s and 16 times that.
	{ "voice10s.m4a", 10., { "-ac", "1", "-ar", "48000", "-c:a", "aac", "-b:a", "44100" } },
	{ "voice160s.m4a", 160., { "-ac", "1", "-ar", "48000", "-c:a", "aac", "-b:a", "44100" } },
};

QString fixturePath(const Fixture &fixture) {
	return Folder + '/' + fixture.name;
}

bool makeFixtures() {
	QDir().mkpath(Folder);
	for (const auto &fixture : kFixtures) {
		if (QFile::exists(fixturePath(fixture))) {
			continue;
		}
		QProcess ffmpeg;
		ffmpeg.start("ffmpeg", QStringList{ "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
			QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(fixture.seconds) }
			+ fixture.encode + QStringList{ Folder + "/part-" + fixture.name });
		if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0
			|| !QFile::rename(Folder + "/part-" + fixture.name, fixturePath(fixture))) {
			return false;
		}
	}
	return true;
}

// The loader as the player drives it: chunks of at least 1 MiB until the end.
int64 loaderDecode(const QString &path) {
	FFMpegLoader loader(path, QByteArray());
	if (!loader.open(0)) {
		return -1;
	}
	int64 total = 0;
	auto ended = false;
	while (!ended) {
		QByteArray chunk;
		int64 frames = 0;
		while (chunk.size() < 1024 * 1024) {
			if (loader.readMore(chunk, frames) < 0) {
				ended = true;
				break;
			}
		}
		total += frames;
	}
	return total;
}

// FFmpeg alone: the file by name, every frame resampled to 16-bit stereo at the loader's rate.
int64 bareDecode(const QString &path) {
	AVFormatContext *format = nullptr;
	if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
		return -1;
	}
	avformat_find_stream_info(format, nullptr);
	const AVCodec *codec = nullptr;
	const auto index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
	auto context = avcodec_alloc_context3(codec);
	avcodec_parameters_to_context(context, format->streams[index]->codecpar);
	avcodec_open2(context, codec, nullptr);
	const auto rate = (context->sample_rate == 44100) ? 44100 : 48000;
	SwrContext *resampler = nullptr;
	AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
	swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &context->ch_layout, context->sample_fmt,
		context->sample_rate, 0, nullptr);
	swr_init(resampler);
	auto packet = av_packet_alloc();
	auto frame = av_frame_alloc();
	std::vector<uint8_t> buffer(1 << 20);
	int64 total = 0;
	const auto receive = [&] {
		while (avcodec_receive_frame(context, frame) == 0) {
			uint8_t *out[] = { buffer.data() };
			const auto capacity = int(buffer.size() / 4);
			const auto converted = swr_convert(resampler, out, capacity,
				const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
			total += std::max(converted, 0);
			av_frame_unref(frame);
		}
	};
	while (av_read_frame(format, packet) >= 0) {
		if (packet->stream_index == index) {
			avcodec_send_packet(context, packet);
			receive();
		}
		av_packet_unref(packet);
	}
	avcodec_send_packet(context, nullptr);
	receive();
	av_frame_free(&frame);
	av_packet_free(&packet);
	swr_free(&resampler);
	avcodec_free_context(&context);
	avformat_close_input(&format);
	return total;
}

std::map<int, double> BareSeconds;

void BM_BareDecode(benchmark::State &state) {
	const auto &fixture = kFixtures[state.range(0)];
	state.SetLabel(fixture.name);
	for (auto _ : state) {
		const auto started = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(bareDecode(fixturePath(fixture)));
		const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
		state.SetIterationTime(seconds);
		BareSeconds[int(state.range(0))] = seconds;
		state.counters["realtime_x"] = fixture.seconds / seconds;
	}
}

void BM_LoaderDecode(benchmark::State &state) {
	const auto &fixture = kFixtures[state.range(0)];
	state.SetLabel(fixture.name);
	for (auto _ : state) {
		const auto started = std::chrono::steady_clock::now();
		const auto frames = loaderDecode(fixturePath(fixture));
		const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
		state.SetIterationTime(seconds);
		state.counters["frames"] = double(frames);
		state.counters["realtime_x"] = fixture.seconds / seconds;
		const auto bare = BareSeconds.find(int(state.range(0)));
		if (bare != BareSeconds.end() && bare->second > 0) {
			state.counters["ratio"] = seconds / bare->second;
		}
	}
}

// A received voice note decoded from memory, as the player gets it, through the rate and length
// checks: 16 times the sound may take at most 20 times as long.
void BM_VoiceNoteDecode(benchmark::State &state) {
	const auto &fixture = kFixtures[state.range(0) == 10 ? 3 : 4];
	QFile file(fixturePath(fixture));
	file.open(QIODevice::ReadOnly);
	const auto data = file.readAll();
	state.SetLabel(fixture.name);
	for (auto _ : state) {
		FFMpegLoader loader(QString(), data);
		if (!loader.open(0)) {
			state.SkipWithError("the voice note did not open");
			return;
		}
		QByteArray pcm;
		int64 frames = 0;
		while (loader.readMore(pcm, frames) >= 0) {
			if (pcm.size() >= 1024 * 1024) {
				pcm.resize(0);
			}
		}
		benchmark::DoNotOptimize(frames);
		state.counters["frames"] = double(frames);
	}
}

// Tracks start, seek and stop on the null back end while the GUI thread asks for the state every
// millisecond, as views do when they paint; the counter is the longest single wait in ms.
void BM_PlayerMutexWait(benchmark::State &state) {
	for (auto _ : state) {
		audioInit();
		const auto player = audioPlayer();
		QFile voiceFile(fixturePath(kFixtures[0]));
		voiceFile.open(QIODevice::ReadOnly);
		AudioData voice("voice");
		voice.setData(voiceFile.readAll());
		DocumentData mp3("mp3", "music10min.mp3", QString(), 1, "audio/mpeg", false, QString(), 0);
		mp3.location = Local::FileLocation(0, fixturePath(kFixtures[1]));
		DocumentData flac("flac", "music10min.flac", QString(), 1, "audio/flac", false, QString(), 0);
		flac.location = Local::FileLocation(0, fixturePath(kFixtures[2]));

		qint64 longest = 0;
		QTimer probe;
		QObject::connect(&probe, &QTimer::timeout, [&] {
			QElapsedTimer waited;
			waited.start();
			int32 stateValue = 0;
			player->currentSongState(nullptr, &stateValue, nullptr, nullptr, nullptr);
			player->currentVoiceState(nullptr, &stateValue, nullptr, nullptr, nullptr);
			longest = std::max(longest, waited.nsecsElapsed());
		});
		probe.start(1);

		const auto wait = [](int ms) {
			QElapsedTimer timer;
			timer.start();
			while (timer.elapsed() < ms) {
				QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
			}
		};
		for (auto round = 0; round != 3; ++round) {
			player->play(SongMsgUid(&mp3, "a"));
			wait(300);
			player->play(AudioMsgUid(&voice, "v"));
			wait(300);
			player->seek(44100 * 120);
			wait(300);
			player->play(SongMsgUid(&flac, "b"));
			wait(300);
			player->seek(48000 * 300);
			wait(300);
			player->stop(OverviewAudioDocuments, true);
			player->stop(OverviewAudios, true);
			wait(600);
		}
		probe.stop();
		audioFinish();
		state.counters["longest_wait_ms"] = longest / 1e6;
		// Against one audio buffer's time (10 ms): no wait may be longer.
		state.counters["buffer_ratio"] = longest / 1e7;
	}
}

} // namespace

BENCHMARK(BM_BareDecode)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderDecode)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceNoteDecode)->Arg(10)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerMutexWait)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
	// Never the machine's sound card.
	qputenv("ALSOFT_DRIVERS", "null");
	QCoreApplication app(argc, argv);
	Folder = QCoreApplication::applicationDirPath() + "/audio-fixtures";
	if (!makeFixtures()) {
		fprintf(stderr, "could not make the sound files with ffmpeg in %s\n", qPrintable(Folder));
		return 1;
	}
	Audio::installFFmpegLog();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
