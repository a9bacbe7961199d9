// Voice capture: the encoder fed with a tone writes an MP4 file that the demuxer reads back as one
// AAC stream of 48,000 Hz mono, with the sample arithmetic of the recorder (silenced start, levels,
// frame padding, too-short recordings dropped); the capture object without a microphone reports
// an error and stops cleanly.
#include "model/audio.h"
#include "model/audiolibrary.h"
#include "audioplayersupport.h"
#include "audiotestsupport.h"

#include "core/settings.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

#include <QProcess>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

QVector<qint16> tone(int count, int amplitude) {
	QVector<qint16> result(count);
	for (auto i = 0; i != count; ++i) {
		result[i] = qint16(amplitude * std::sin(2 * M_PI * 440. * i / 48000.));
	}
	return result;
}

struct Recorded {
	QByteArray data;
	qint32 samples = 0;
	QList<QPair<qint16, qint32>> reports;
};

Recorded record(int count, int amplitude = 10000, int chunk = 2400) {
	Recorded result;
	VoiceEncoder encoder;
	if (!encoder.start()) {
		return result;
	}
	const auto samples = tone(count, amplitude);
	for (auto offset = 0; offset < count; offset += chunk) {
		if (!encoder.push(samples.constData() + offset, qMin(chunk, count - offset))) {
			return result;
		}
		qint16 level = 0;
		qint32 total = 0;
		if (encoder.takeReport(&level, &total)) {
			result.reports.push_back({ level, total });
		}
	}
	result.data = encoder.finish(&result.samples);
	return result;
}

} // namespace

class AudioCaptureTest : public QObject {
	Q_OBJECT

private slots:
	void encodesAnMp4WithOneAacStream() {
		const auto recorded = record(2 * 48000);
		QVERIFY(!recorded.data.isEmpty());
		QCOMPARE(recorded.data.mid(4, 4), QByteArray("ftyp"));
		QCOMPARE(recorded.samples % 1024, 0);
		QVERIFY(recorded.samples >= 2 * 48000);
		QVERIFY(recorded.samples < 2 * 48000 + 1024);

		TestSupport::TempDir dir;
		const auto path = dir.path() + "/voice.mp4";
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(recorded.data);
		file.close();
		AVFormatContext *context = nullptr;
		QVERIFY(Audio::loadLibrary());
		QCOMPARE(audioLib().avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
		QVERIFY(audioLib().avformat_find_stream_info(context, nullptr) >= 0);
		QCOMPARE(int(context->nb_streams), 1);
		const auto parameters = context->streams[0]->codecpar;
		QCOMPARE(parameters->codec_id, AV_CODEC_ID_AAC);
		QCOMPARE(parameters->sample_rate, 48000);
		QCOMPARE(parameters->ch_layout.nb_channels, 1);
		// Two seconds, give or take the encoder's frame at either end.
		const auto seconds = double(context->duration) / AV_TIME_BASE;
		QVERIFY2(seconds > 1.9 && seconds < 2.2, qPrintable(QString::number(seconds)));
		audioLib().avformat_close_input(&context);
	}

	void levelsFollowTheSilencedStart() {
		const auto recorded = record(48000, 10000, 2400);
		QVERIFY(!recorded.reports.isEmpty());
		// The first report comes once more than 4,800 samples arrived, and is silent.
		QCOMPARE(recorded.reports.front().second, 7200);
		QCOMPARE(recorded.reports.front().first, qint16(0));
		// After the fade-in a tone of amplitude 10,000 has an average level of about 6,366.
		const auto last = recorded.reports.back().first;
		QVERIFY2(last > 6000 && last < 6700, qPrintable(QString::number(last)));
	}

	void tooShortIsDropped_data() {
		QTest::addColumn<int>("count");
		QTest::addColumn<bool>("kept");
		QTest::newRow("nothing") << 0 << false;
		QTest::newRow("half a second") << 24000 << false;
		QTest::newRow("just under a second") << 47999 << false;
		QTest::newRow("exactly a second") << 48000 << true;
	}
	void tooShortIsDropped() {
		QFETCH(int, count);
		QFETCH(bool, kept);
		const auto recorded = record(count);
		QCOMPARE(!recorded.data.isEmpty(), kept);
		QCOMPARE(recorded.samples != 0, kept);
	}

	void withoutMicrophone() {
		// Only OpenAL's null back end, which has no capture device.
		AudioCapture capture;
		QSignalSpy errors(&capture, &AudioCapture::onError);
		QSignalSpy noDevice(&capture, &AudioCapture::onNoDevice);
		QSignalSpy done(&capture, &AudioCapture::onDone);
		emit capture.captureOnStart();
		QVERIFY(errors.wait(TestSupport::scaledMs(5000)));
		QCOMPARE(noDevice.count(), 1);
		emit capture.captureOnStop(true);
		QTest::qWait(50);
		QCOMPARE(done.count(), 0);
	}

	void aFailedFrameLeavesNoNote() {
		// The file may not outgrow a few kilobytes: the encoder fails on the way, and what was
		// written until then is not handed out as a note.
		VoiceEncoder encoder;
		encoder.setOutputLimit(6000);
		QVERIFY(encoder.start());
		const auto samples = tone(3 * 48000, 10000);
		auto pushed = true;
		for (auto offset = 0; offset < samples.size() && pushed; offset += 4800) {
			pushed = encoder.push(samples.constData() + offset, 4800);
		}
		qint32 count = -1;
		const auto result = encoder.finish(&count);
		QVERIFY(!pushed || encoder.failed());
		QVERIFY(result.isEmpty());
		QCOMPARE(count, 0);

		// A limit reached only while the held-back end is encoded and the file is closed.
		const auto whole = record(2 * 48000);
		QVERIFY(whole.data.size() > 4000);
		encoder.setOutputLimit(whole.data.size() - 1500);
		QVERIFY(encoder.start());
		const auto shortTone = tone(2 * 48000, 10000);
		for (auto offset = 0; offset < shortTone.size(); offset += 2400) {
			QVERIFY(encoder.push(shortTone.constData() + offset, 2400));
		}
		QVERIFY(!encoder.failed());
		const auto last = encoder.finish(&count);
		QVERIFY(encoder.failed());
		QVERIFY(last.isEmpty());
		QCOMPARE(count, 0);
	}

	void processWideObjects() {
		QVERIFY(!audioCapture());
		QVERIFY(!audioPlayer());
		cSetHasAudioCapture(true);
		cSetHasAudioPlayer(false);
		audioInit();
		QVERIFY(audioCapture());
		QVERIFY(audioPlayer());
		// The recorder is there, but recording stays switched off.
		QVERIFY(!cHasAudioCapture());
		QVERIFY(cHasAudioPlayer());
		// A second start changes nothing.
		const auto capture = audioCapture();
		audioInit();
		QCOMPARE(audioCapture(), capture);
		audioFinish();
		QVERIFY(!audioCapture());
		QVERIFY(!audioPlayer());
		QVERIFY(!cHasAudioPlayer());
		// Playing the new-message sound without audio does nothing: the ended threads stay ended.
		audioPlayNotify();
		QVERIFY(!audioPlayer());
		QVERIFY(!audioCapture());
	}

	void endingWhileTheThreadsAreBusy_data() {
		QTest::addColumn<QString>("how");
		QTest::newRow("return from main") << "return";
		QTest::newRow("exit()") << "exit";
		// The application object outlives main: only the process's own end stops the threads.
		QTest::newRow("exit() without the application's end") << "leak";
	}
	void endingWhileTheThreadsAreBusy() {
		QFETCH(QString, how);
		// The machine loaded: busy loops on half the cores beside the ending processes, which end
		// all at once, each at another moment of the threads' work.
		std::atomic<bool> stop{ false };
		std::vector<std::thread> busy;
		for (auto i = 0u; i != std::max(2u, std::thread::hardware_concurrency() / 2); ++i) {
			busy.emplace_back([&] {
				auto x = 0ull;
				while (!stop.load(std::memory_order_relaxed)) {
					x = x * 6364136223846793005ull + 1;
				}
				static std::atomic<unsigned long long> sink;
				sink = x;
			});
		}
		const auto joined = qScopeGuard([&] {
			stop = true;
			for (auto &thread : busy) {
				thread.join();
			}
		});
		constexpr auto kRuns = 6;
		std::vector<std::unique_ptr<QProcess>> children;
		for (auto run = 0; run != kRuns; ++run) {
			auto child = std::make_unique<QProcess>();
			auto environment = QProcessEnvironment::systemEnvironment();
			environment.insert(QStringLiteral("PEXI_AUDIO_EXIT_CHILD"), how);
			environment.insert(QStringLiteral("PEXI_AUDIO_EXIT_RUN"), QString::number(run));
			child->setProcessEnvironment(environment);
			child->setProcessChannelMode(QProcess::MergedChannels);
			child->start(QCoreApplication::applicationFilePath(), QStringList());
			QVERIFY(child->waitForStarted());
			children.push_back(std::move(child));
		}
		for (auto run = 0; run != kRuns; ++run) {
			const auto &child = children[size_t(run)];
			if (!child->waitForFinished(TestSupport::scaledMs(30000))) {
				child->kill();
				child->waitForFinished();
				QFAIL(qPrintable("the process did not end: " + QString::fromLocal8Bit(child->readAll())));
			}
			const auto output = QString::fromLocal8Bit(child->readAll());
			QVERIFY2(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0,
				qPrintable(QString("run %1, code %2: %3").arg(run).arg(child->exitCode()).arg(output)));
			QVERIFY2(output.contains("threads busy"), qPrintable(output));
		}
	}
};

namespace {

// A process that starts every audio thread, keeps them working and ends at once, as the
// client does when it quits in the middle of a sound: a song and a voice note decoding and
// seeking on the loader thread, fades and ducks on the fader thread, the new-message sound and
// the recorder starting.
int endWhileBusy(int argc, char **argv, const QByteArray &how) {
	// The records outlive the player, as the client's do.
	static AudioTest::Records records;
	auto app = std::make_unique<QCoreApplication>(argc, argv);
	const auto run = qEnvironmentVariableIntValue("PEXI_AUDIO_EXIT_RUN");
	cSetHasAudioCapture(true);
	audioInit();
	const auto player = audioPlayer();
	if (!player || !audioCapture()) {
		return 3;
	}
	constexpr auto kRate = 48000;
	const auto song = records.song(AudioTest::makeWave(2, 16, kRate, 60 * kRate, AudioTest::sine(440, kRate)));
	const auto voice = records.voice(AudioTest::makeWave(1, 16, kRate, 30 * kRate, AudioTest::sine(660, kRate)));
	emit audioCapture()->captureOnStart();
	QElapsedTimer timer;
	timer.start();
	for (auto i = 0; timer.elapsed() < 40 + 9 * run; ++i) {
		switch (i % 6) {
		case 0: player->play(song, int64(i % 5) * kRate); break;
		case 1: player->play(voice); break;
		case 2: player->seek(int64(10 + i % 40) * kRate); break;
		case 3: audioPlayNotify(); break;
		case 4: player->pauseResume(OverviewAudioDocuments, (i & 1) != 0); break;
		case 5: emit player->songVolumeChanged(); break;
		}
		emit player->faderOnTimer();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
	}
	player->play(song, 20 * kRate);
	player->play(voice, kRate);
	std::fprintf(stderr, "threads busy\n");
	std::fflush(stderr);
	if (how == "exit") {
		std::exit(0);
	} else if (how == "leak") {
		app.release();
		std::exit(0);
	}
	app.reset();
	return 0;
}

} // namespace

int main(int argc, char **argv) {
	const auto how = qgetenv("PEXI_AUDIO_EXIT_CHILD");
	if (!how.isEmpty()) {
		return endWhileBusy(argc, argv, how);
	}
	QCoreApplication app(argc, argv);
	AudioCaptureTest test;
	QTEST_SET_MAIN_SOURCE_PATH
	return QTest::qExec(&test, argc, argv);
}
#include "tst_audiocapture.moc"
