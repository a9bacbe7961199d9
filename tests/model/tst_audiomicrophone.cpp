// A real microphone: a private sound server whose default source hears a 440 Hz test tone (the
// monitor of a silent sink the server plays the tone into, clocked like a sound card), recorded
// through OpenAL by the voice recorder and decoded back by the player's own decoder. The note is
// one AAC stream at 48 kHz mono, 400 ms silent, then the tone faded in, and its end is all there.
// A recorder whose encoder fails at the end reports the error and hands over an empty note.
#include "model/audio.h"
#include "audiotestsupport.h"
#include "model/ffmpegloader.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

constexpr auto kRate = 48000;

// The level of one frequency over a stretch of 16-bit stereo PCM (left channel).
double toneLevel(const QByteArray &pcm, int from, int count, double frequency) {
	const auto samples = reinterpret_cast<const qint16 *>(pcm.constData());
	const auto coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
	double previous = 0., beforePrevious = 0.;
	for (auto i = from; i != from + count; ++i) {
		const auto current = samples[2 * i] / 32768. + coefficient * previous - beforePrevious;
		beforePrevious = previous;
		previous = current;
	}
	const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
	return 2 * std::sqrt(qMax(power, 0.)) / count;
}

double peak(const QByteArray &pcm, int from, int count) {
	const auto samples = reinterpret_cast<const qint16 *>(pcm.constData());
	auto result = 0;
	for (auto i = from; i != from + count; ++i) {
		result = qMax(result, qAbs(int(samples[2 * i])));
	}
	return result / 32768.;
}

} // namespace

class AudioMicrophoneTest : public QObject {
	Q_OBJECT

private:
	// The output, or a null string when pactl failed.
	QString pactl(const QStringList &arguments) {
		QProcess process;
		process.setProcessEnvironment(_clientEnvironment);
		process.start("pactl", arguments);
		if (!process.waitForFinished(TestSupport::scaledMs(5000)) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
			return QString();
		}
		return QString::fromUtf8(process.readAllStandardOutput()) + QLatin1Char('\n');
	}

	// Records until the recorder reports that many samples.
	void stopAfter(AudioCapture &capture, int samples) {
		auto stopped = false;
		const auto connection = connect(&capture, &AudioCapture::onUpdate, this, [&](short, int count) {
			if (!stopped && count >= samples) {
				stopped = true;
				capture.stop(true);
			}
		});
		capture.start();
		QTRY_VERIFY_WITH_TIMEOUT(stopped, TestSupport::scaledMs(10000));
		disconnect(connection);
	}

	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _server;
	QProcessEnvironment _clientEnvironment;

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		const auto root = _dir.path();
		QDir(root).mkpath("runtime");
		QDir(root).mkpath("config");
		const auto socket = _dir.filePath("native");
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("HOME", root);
		environment.insert("XDG_RUNTIME_DIR", _dir.filePath("runtime"));
		environment.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
		environment.insert("PULSE_RUNTIME_PATH", _dir.filePath("runtime"));
		_server.setEnvironment(environment);
		QVERIFY(_server.start("pulseaudio", {
			"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
			"--log-target=stderr",
			"-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
			"-L", QString("module-null-sink sink_name=speaker rate=%1").arg(kRate),
			"-L", "module-sine sink=speaker frequency=440",
		}, TestSupport::scaledMs(15000), 0, QRegularExpression(), [&] { return QFile::exists(socket); }));

		// This process and pactl talk to that server only, and never start one of their own.
		const auto clientConfig = _dir.filePath("client.conf");
		QFile config(clientConfig);
		QVERIFY(config.open(QIODevice::WriteOnly));
		config.write("autospawn = no\n");
		config.close();
		_clientEnvironment = environment;
		_clientEnvironment.insert("PULSE_SERVER", "unix:" + socket);
		_clientEnvironment.insert("PULSE_CLIENTCONFIG", clientConfig);
		QTRY_VERIFY_WITH_TIMEOUT(!pactl({ "info" }).isEmpty(), TestSupport::scaledMs(5000));
		QVERIFY(!pactl({ "set-default-source", "speaker.monitor" }).isNull());
		QVERIFY(pactl({ "info" }).contains("Default Source: speaker.monitor"));
		for (const auto &name : { "PULSE_SERVER", "PULSE_CLIENTCONFIG", "HOME", "XDG_RUNTIME_DIR" }) {
			qputenv(name, _clientEnvironment.value(name).toUtf8());
		}
		qputenv("ALSOFT_DRIVERS", "pulse");
	}

	void recordsTheMicrophone() {
		AudioCapture capture;
		QSignalSpy updates(&capture, &AudioCapture::onUpdate);
		QSignalSpy done(&capture, &AudioCapture::onDone);
		QSignalSpy errors(&capture, &AudioCapture::onError);
		stopAfter(capture, 2 * kRate);
		QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, TestSupport::scaledMs(10000));
		QCOMPARE(errors.count(), 0);
		const auto data = done.front().at(0).toByteArray();
		const auto samples = done.front().at(1).toInt();
		QVERIFY(!data.isEmpty());
		QCOMPARE(samples % 1024, 0);
		QVERIFY2(samples > kRate && samples < 3 * kRate, qPrintable(QString::number(samples)));

		// Levels: nothing in the silenced start, the tone later on.
		QVERIFY(updates.count() >= 5);
		QCOMPARE(updates.front().at(0).value<short>(), short(0));
		QVERIFY(updates.back().at(0).value<short>() > 500);

		// One AAC stream, 48 kHz mono.
		const auto path = _dir.filePath("note.mp4");
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(data);
		file.close();
		AVFormatContext *context = nullptr;
		QVERIFY(Audio::loadLibrary());
		QCOMPARE(audioLib().avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
		QVERIFY(audioLib().avformat_find_stream_info(context, nullptr) >= 0);
		QCOMPARE(int(context->nb_streams), 1);
		QCOMPARE(context->streams[0]->codecpar->codec_id, AV_CODEC_ID_AAC);
		QCOMPARE(context->streams[0]->codecpar->sample_rate, kRate);
		QCOMPARE(context->streams[0]->codecpar->ch_layout.nb_channels, 1);
		audioLib().avformat_close_input(&context);

		// Decoded by the player's decoder.
		FFMpegLoader loader(QString(), data);
		QVERIFY(loader.open());
		QCOMPARE(loader.frequency(), kRate);
		QCOMPARE(loader.format(), int32(AL_FORMAT_STEREO16));
		QByteArray pcm;
		int64 frames = 0;
		while (loader.readMore(pcm, frames) >= 0) {
		}
		// All of it, the held-back end included (the encoder's lead-in is cut by the decoder).
		QVERIFY2(qAbs(frames - samples) <= 1024, qPrintable(QString("%1 %2").arg(frames).arg(samples)));
		QVERIFY(peak(pcm, 0, 19200 - 1024) < 0.01);
		const auto middle = int(frames / 2);
		const auto tone = toneLevel(pcm, middle, 4800, 440);
		QVERIFY2(tone > 0.05, qPrintable(QString::number(tone)));
		QVERIFY(toneLevel(pcm, middle, 4800, 1000) < tone / 20);
		// Faded in: at the start of the fade clearly lower than in the middle.
		QVERIFY(toneLevel(pcm, 19200 + 960, 2400, 440) < tone * 0.5);
		// The end fades out to silence; the tone is there right before that.
		QVERIFY(toneLevel(pcm, int(frames) - 14400 - 4800, 4800, 440) > tone * 0.7);
		QVERIFY(peak(pcm, int(frames) - 600, 600) < tone * 0.2);
	}

	void aFailedEndDeliversAnEmptyNote() {
		AudioCapture capture;
		QSignalSpy done(&capture, &AudioCapture::onDone);
		QSignalSpy errors(&capture, &AudioCapture::onError);
		// A note of about 1.1 s writes at most its first 4 KiB block while recording and more at
		// the end: that is where it fails.
		capture.setOutputLimit(4096);
		stopAfter(capture, kRate + kRate / 10);
		QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1 || errors.count() != 0, TestSupport::scaledMs(10000));
		if (done.isEmpty() && TestSupport::emulated()) {
			// Under the emulator the sound server's samples come in bursts and the stop reaches the
			// capture thread late: the second block can be written, and fail, while still recording,
			// which reports the error and ends the recording without a note.
			QTest::qWait(TestSupport::scaledMs(1000));
			if (done.isEmpty()) {
				QCOMPARE(errors.count(), 1);
				QSKIP("the note outgrew its limit before its end: the samples came in bursts under the emulator");
			}
		}
		QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, TestSupport::scaledMs(10000));
		QCOMPARE(errors.count(), 1);
		QVERIFY(done.front().at(0).toByteArray().isEmpty());
		QCOMPARE(done.front().at(1).toInt(), 0);
	}

	void cleanupTestCase() {
		_server.stop();
	}
};

QTEST_GUILESS_MAIN(AudioMicrophoneTest)
#include "tst_audiomicrophone.moc"
