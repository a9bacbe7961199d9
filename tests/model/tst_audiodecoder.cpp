// The decoders of played files, on sounds made at test time with ffmpeg and sox: output rate,
// OpenAL format, length and decoded frames for every container and codec the player meets, from
// memory and from disk alike; the custom input's edges; playlists that name other files or
// addresses are refused without anything being opened. And the strict reader of the
// new-message sound, as a table of headers.
#include "model/audio_p.h"
#include "audiotestsupport.h"
#include "model/audiowav.h"
#include "model/ffmpegloader.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTcpServer>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// LogMutex guards Log, because a Qt message handler runs on whatever thread logs. Both are globals
// since the handler is a plain function without a context argument. Take the lock for each access:
// collectLog() appends and takeLog() empties.
QMutex LogMutex;
QStringList Log;

// Stores the text alone, without type or category, so tests can match only on wording. Nothing is
// forwarded: once initTestCase() has installed this handler, messages, make()'s warnings among
// them, end up in Log.
void collectLog(QtMsgType type, const QMessageLogContext &context, const QString &message) {
	QMutexLocker lock(&LogMutex);
	Log.push_back(message);
}

// Returns the messages gathered so far and leaves Log empty, in one step under the lock so that no
// message falls between the two. Tests call it twice: first to drop what earlier steps logged,
// then to read what the tested call logged.
QStringList takeLog() {
	QMutexLocker lock(&LogMutex);
	return std::exchange(Log, QStringList());
}

// What one run of a loader gave. The duration is the loader's own statement after opening, while
// frames counts what was really decoded, so tests compare the two separately. When opening fails,
// all fields keep their zero defaults. Skipped counts the reads that returned 0.
struct Decoded {
	bool opened = false;
	int64 duration = 0;
	int32 frequency = 0;
	int32 format = 0;
	QByteArray pcm;
	int64 frames = 0;
	int skipped = 0;
};

// The largest the process's address space has been, from the kernel's own count.
qint64 virtualPeakKiB() {
	// Files under /proc report a size of 0, so the text is read to its end, not by size. Both a
	// file that cannot be opened and a missing VmPeak line give -1, which the caller must rule out
	// before subtracting.
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly)) {
		return -1;
	}
	for (const auto &line : status.readAll().split('\n')) {
		if (line.startsWith("VmPeak:")) {
			// From "VmPeak:   12345 kB" the seven characters of the label are cut, trimming leaves
			// "12345 kB", and the part before the space is the number 12345.
			return line.mid(7).trimmed().split(' ').front().toLongLong();
		}
	}
	return -1;
}

// Opens a loader on the path or on the data and reads it to the end, gathering all sound in one
// buffer. Data that is not empty wins over the path. The position is counted in frames, not bytes
// or milliseconds.
Decoded decode(const QString &path, const QByteArray &data, qint64 position = 0) {
	Decoded result;
	FFMpegLoader loader(path, data);
	result.opened = loader.open(position);
	if (!result.opened) {
		return result;
	}
	result.duration = loader.duration();
	result.frequency = loader.frequency();
	result.format = loader.format();
	// The bound only ends a loader that never reports an end. Normally a negative code leaves the
	// loop, for the end of the input and for an error alike, so a test that must tell them apart
	// looks at the log. A code of 0 means this read gave no sound but the next one may.
	for (auto i = 0; i != 1000000; ++i) {
		const auto code = loader.readMore(result.pcm, result.frames);
		if (code < 0) {
			break;
		} else if (!code) {
			++result.skipped;
		}
	}
	return result;
}

// Bytes of one frame, that is one sample for each channel: 16-bit stereo is 2 × 2 = 4. An unknown
// format gives 0, which makes a size check expect an empty buffer.
int frameBytes(int32 format) {
	switch (format) {
	case AL_FORMAT_MONO8: return 1;
	case AL_FORMAT_MONO16:
	case AL_FORMAT_STEREO8: return 2;
	case AL_FORMAT_STEREO16: return 4;
	}
	return 0;
}

// A file that cannot be read gives the same empty array as an empty file. Callers passing the
// result to decode() should know that empty data makes the loader turn to the path.
QByteArray readFile(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the whole array was accepted. The file is closed when the local object goes, so a
// path is ready to be read as soon as this returns.
bool writeFile(const QString &path, const QByteArray &data) {
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Counts the openings of one file while it lives.
class OpenWatch {
public:
	// The file must exist already, or adding the watch fails and valid() is false. Openings before
	// this point are not counted, so the watch is made after the fixture is written and before the
	// decoder runs. Without the non-blocking flag, openings() would hang on an empty queue.
	explicit OpenWatch(const QString &path) {
		_fd = inotify_init1(IN_NONBLOCK);
		_watch = inotify_add_watch(_fd, QFile::encodeName(path).constData(), IN_OPEN);
	}
	// Closing the descriptor also removes its watch, so _watch needs no step of its own.
	~OpenWatch() {
		close(_fd);
	}
	bool valid() const {
		return _fd >= 0 && _watch >= 0;
	}
	// Drains the queue and counts the openings since the last call; a second call starts from
	// zero. The kernel merges identical events that follow each other unread, so the result tells
	// none from some but is not an exact number. The tests compare it only with 0.
	int openings() {
		char buffer[4096];
		auto result = 0;
		while (true) {
			const auto size = read(_fd, buffer, sizeof(buffer));
			if (size <= 0) {
				return result;
			}
			// One read can return several events, each a fixed header followed by len bytes of
			// name. Stepping by the header size alone would land inside a name whenever len is not
			// 0.
			for (auto offset = 0; offset < size;) {
				const auto event = reinterpret_cast<const inotify_event *>(buffer + offset);
				result += (event->mask & IN_OPEN) ? 1 : 0;
				offset += int(sizeof(inotify_event) + event->len);
			}
		}
	}

private:
	int _fd = -1;
	int _watch = -1;
};

} // namespace

// Everything works on files made once in initTestCase() and kept in _dir; the tests only add
// playlists there. They also share the global Log, so a test that checks messages empties it first
// and does not depend on which test ran before.
class AudioDecoderTest : public QObject {
	Q_OBJECT

private:
	// Only builds the name and does not check that the file exists; some tests use it to name a
	// missing file on purpose.
	QString path(const QString &name) const {
		return _dir.filePath(name);
	}
	// The output name goes last, as ffmpeg expects, and is relative to _dir, where the command
	// runs. Inputs can therefore be named the same way, as cover.png is. The tool's message is
	// logged only on failure.
	bool make(const QString &name, const QStringList &ffmpegArguments) {
		QString message;
		if (!AudioTest::ffmpeg(ffmpegArguments + QStringList{ name }, _dir.path(), &message)) {
			qWarning() << message;
			return false;
		}
		return true;
	}
	// Arguments for a generated 440 Hz sine: tone(44100, 2, 1) asks for one second at 44,100 Hz
	// and "-ac 2". The caller appends the codec, and make() the output name.
	static QStringList tone(int rate, int channels, double seconds) {
		return { "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
			"-ac", QString::number(channels) };
	}

	TestSupport::TempDir _dir;

private slots:
	// A failed check here makes Qt Test skip all the tests, so a missing sox or ffmpeg, or an
	// encoder it lacks, stops the run at this point instead of failing row by row.
	void initTestCase() {
		qInstallMessageHandler(collectLog);
		Audio::installFFmpegLog();
		QVERIFY(_dir.isValid());
		QString message;
		const auto sox = [&](const QStringList &arguments) {
			return AudioTest::run("sox", arguments, _dir.path(), &message);
		};
		// Every WAVE kind the table below names, one second each.
		for (const auto rate : { 22050, 44100, 48000 }) {
			for (const auto bits : { 8, 16 }) {
				for (const auto channels : { 1, 2 }) {
					// Names follow rate, bits, channels, as in w48000_16_2.wav. Other tests spell
					// these names out, so a change of the pattern has to be made there too.
					const auto name = QString("w%1_%2_%3.wav").arg(rate).arg(bits).arg(channels);
					QVERIFY2(sox({ "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b",
						QString::number(bits), name, "synth", "1", "sine", "440" }), qPrintable(message));
				}
			}
		}
		QVERIFY(make("a.mp3", tone(44100, 2, 1) + QStringList{ "-c:a", "libmp3lame", "-b:a", "128k" }));
		QVERIFY(make("a.opus", tone(48000, 2, 1) + QStringList{ "-c:a", "libopus", "-b:a", "64k" }));
		QVERIFY(make("a.ogg", tone(44100, 2, 1) + QStringList{ "-c:a", "libvorbis" }));
		// The sample format is fixed to 16 bits here and for WavPack below, matching the 16-bit
		// output the table expects with a slack of 0.
		QVERIFY(make("a.flac", tone(48000, 2, 1) + QStringList{ "-c:a", "flac", "-sample_fmt", "s16" }));
		QVERIFY(make("a.wv", tone(44100, 1, 1) + QStringList{ "-c:a", "wavpack", "-sample_fmt", "s16p" }));
		QVERIFY(make("a.m4a", tone(48000, 1, 1) + QStringList{ "-c:a", "aac", "-b:a", "64k" }));
		QVERIFY(make("a.aac", tone(44100, 2, 1) + QStringList{ "-c:a", "aac", "-f", "adts" }));
		QVERIFY(make("mono.aac", tone(44100, 1, 1) + QStringList{ "-c:a", "aac", "-f", "adts" }));
		QVERIFY(make("a.wma", tone(44100, 2, 1) + QStringList{ "-c:a", "wmav2" }));
		// The picture must be made before cover.mp3, which takes it as its second input. It also
		// serves as the file without sound in failuresAreReported().
		QVERIFY(make("cover.png", { "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1" }));
		QVERIFY(make("cover.mp3", tone(44100, 2, 1) + QStringList{ "-i", "cover.png", "-map", "0:a", "-map", "1:v",
			"-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic" }));
	}

	// Frequency and format describe the decoder's output, not the file. Durations are frames at
	// that output rate: each source lasts one second, so the expected number equals the rate.
	void decodesEveryFormat_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<int>("frequency");
		QTest::addColumn<int>("format");
		QTest::addColumn<qint64>("duration");
		// Lossless sources decode to exactly their frames; lossy ones within an encoder frame or two.
		QTest::addColumn<int>("slack");
		for (const auto bits : { 8, 16 }) {
			for (const auto channels : { 1, 2 }) {
				const auto format = (bits == 8)
					? (channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8)
					: (channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
				for (const auto rate : { 44100, 48000 }) {
					const auto name = QString("w%1_%2_%3.wav").arg(rate).arg(bits).arg(channels);
					QTest::newRow(qPrintable(name)) << name << rate << format << qint64(rate) << 0;
				}
				// Other rates are resampled to 16-bit stereo at 48 kHz, the length scaled with them.
				const auto name = QString("w22050_%1_%2.wav").arg(bits).arg(channels);
				QTest::newRow(qPrintable(name)) << name << 48000 << int(AL_FORMAT_STEREO16) << qint64(48000) << 64;
			}
		}
		// The slack depends on the codec's frame: 2400 leaves room for two MP3 frames of 1152
		// samples, and 1100 below for one AAC frame of 1024.
		QTest::newRow("mp3") << "a.mp3" << 44100 << int(AL_FORMAT_STEREO16) << qint64(44100) << 2400;
		QTest::newRow("mp3 with cover art") << "cover.mp3" << 44100 << int(AL_FORMAT_STEREO16) << qint64(44100) << 2400;
		QTest::newRow("opus") << "a.opus" << 48000 << int(AL_FORMAT_STEREO16) << qint64(48000) << 1000;
		QTest::newRow("vorbis") << "a.ogg" << 44100 << int(AL_FORMAT_STEREO16) << qint64(44100) << 1000;
		QTest::newRow("flac") << "a.flac" << 48000 << int(AL_FORMAT_STEREO16) << qint64(48000) << 0;
		QTest::newRow("wavpack") << "a.wv" << 44100 << int(AL_FORMAT_MONO16) << qint64(44100) << 0;
		// This source is mono, yet stereo is expected: FFmpeg's AAC decoder gives floating-point
		// samples, and sound that has to be converted comes out as 16-bit stereo. The mono WavPack
		// file above is already 16-bit and stays mono.
		QTest::newRow("aac in mp4") << "a.m4a" << 48000 << int(AL_FORMAT_STEREO16) << qint64(48000) << 1100;
		QTest::newRow("aac in adts") << "a.aac" << 44100 << int(AL_FORMAT_STEREO16) << qint64(44100) << 3100;
		QTest::newRow("wma") << "a.wma" << 44100 << int(AL_FORMAT_STEREO16) << qint64(44100) << 4100;
	}
	void decodesEveryFormat() {
		QFETCH(QString, file);
		QFETCH(int, frequency);
		QFETCH(int, format);
		QFETCH(qint64, duration);
		QFETCH(int, slack);

		const auto fromDisk = decode(path(file), QByteArray());
		QVERIFY(fromDisk.opened);
		QCOMPARE(fromDisk.frequency, frequency);
		QCOMPARE(fromDisk.format, format);
		QVERIFY2(qAbs(fromDisk.duration - duration) <= slack, qPrintable(QString::number(fromDisk.duration)));
		QVERIFY2(qAbs(fromDisk.frames - duration) <= slack, qPrintable(QString::number(fromDisk.frames)));
		// Ties the byte buffer to the frame count: 48,000 frames of 16-bit stereo must be exactly
		// 192,000 bytes. A count that drifts from the buffer fails here even when it lies within
		// the slack.
		QCOMPARE(fromDisk.pcm.size(), int(fromDisk.frames * frameBytes(format)));
		QCOMPARE(fromDisk.skipped, 0);

		// The same file from memory decodes to the same sound, without its path being read.
		const auto fromMemory = decode(path("missing-" + file), readFile(path(file)));
		// The path given with the data names no existing file, so falling back to the disk would
		// fail to open instead of passing unnoticed.
		QVERIFY(fromMemory.opened);
		QCOMPARE(fromMemory.duration, fromDisk.duration);
		QCOMPARE(fromMemory.pcm, fromDisk.pcm);
	}

	void sampleValuesArePassedThrough() {
		// A WAVE file made here sample by sample comes out byte for byte, and from a position on.
		const auto wave = AudioTest::makeWave(2, 16, 48000, 48000, AudioTest::sine(1000, 48000));
		const auto whole = decode(QString(), wave);
		// The header made by makeWave() is 44 bytes long; the samples start right after it.
		QCOMPARE(whole.pcm, wave.mid(44));
		const auto tail = decode(QString(), wave, 12000);
		// 12,000 frames of 4 bytes are 48,000 bytes, so the tail starts at byte 48,044 and holds
		// the remaining 36,000 frames. The match is exact: a seek that landed even one frame off
		// would fail.
		QCOMPARE(tail.pcm, wave.mid(44 + 12000 * 4));
	}

	// The path names a real file of 48,000 frames while the data holds 4,800 frames of another
	// pitch, so both the count and the bytes show which of the two was decoded.
	void dataIsUsedInsteadOfThePath() {
		const auto other = AudioTest::makeWave(1, 16, 48000, 4800, AudioTest::sine(300, 48000));
		const auto decoded = decode(path("w48000_16_1.wav"), other);
		QCOMPARE(decoded.frames, qint64(4800));
		QCOMPARE(decoded.pcm, other.mid(44));
	}

	void failuresAreReported_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QString>("message");
		QTest::newRow("missing file") << path("nothing.wav") << QByteArray()
			<< "Audio Error: could not open file '" + path("nothing.wav") + "'";
		QTest::newRow("not a sound") << QString() << QByteArray(4096, 'x') << "Unable to avformat_open_input";
		// A valid PNG has to be refused when the input is opened, not later for want of a sound
		// stream; the expected message tells the two stages apart.
		QTest::newRow("picture only") << path("cover.png") << QByteArray() << "Unable to avformat_open_input";
	}
	void failuresAreReported() {
		QFETCH(QString, file);
		QFETCH(QByteArray, data);
		QFETCH(QString, message);
		// Without this, a message left by an earlier test could satisfy the check below.
		takeLog();
		QVERIFY(!decode(file, data).opened);
		QVERIFY2(takeLog().join('\n').contains(message), qPrintable(message));
	}

	void absurdHeadersAreRefused_data() {
		QTest::addColumn<QByteArray>("data");
		// Only the header's numbers matter here, so the sine is always computed for 48,000 Hz
		// whatever rate is declared.
		const auto wave = [](int channels, int bits, int rate, int frames) {
			return AudioTest::makeWave(channels, bits, rate, frames, AudioTest::sine(440, 48000));
		};
		// Each would cost seconds and gigabytes of resampling on every playback.
		QTest::newRow("100 MHz") << wave(1, 16, 100000000, 3200);
		QTest::newRow("1.376 GHz") << wave(1, 8, 1376000000, 346);
		// Together with resampledCountsStayWhole(), these rows enclose the accepted rates: 1,000
		// and 768,000 Hz must play, while 500 and 800,000 Hz must not.
		QTest::newRow("800 kHz") << wave(2, 16, 800000, 1600);
		QTest::newRow("500 Hz") << wave(1, 16, 500, 500);
		QTest::newRow("16 channels") << wave(16, 16, 48000, 100);
	}
	void absurdHeadersAreRefused() {
		QFETCH(QByteArray, data);
		takeLog();
		QElapsedTimer timer;
		timer.start();
		QVERIFY(!decode(QString(), data).opened);
		// The time limit checks that the refusal comes from the header, before any costly
		// conversion has begun.
		QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
		QVERIFY(takeLog().join('\n').contains("Audio Error"));
	}

	// FFmpeg allocates what a header declares before it reads it: no block above the cap is given,
	// so a file of a few bytes cannot reserve gigabytes.
	void declaredBlocksAreCapped() {
		// WavPack with an APE tag whose item declares 1.8 GB.
		const auto file = QByteArray::fromHex(
			"7776706bd6080000100400003a110000000000003a1100000518bc0402015756"
			"705f636c65617200656e636f646572004c61766635392e32372e313030415045"
			"5441474558d00700003d00000001000000000000800000000000000000");
		const auto before = virtualPeakKiB();
		QVERIFY(before > 0);
		// The result is ignored: whether the file opens does not matter, only how much address
		// space the attempt took.
		decode(QString(), file);
		const auto grown = virtualPeakKiB() - before;
		// 256 << 10 KiB is 256 MiB, room for ordinary allocations but far below the 1.8 GB the tag
		// declares.
		QVERIFY2(grown < (256 << 10), qPrintable(QString("the address space grew by %1 KiB").arg(grown)));

		const auto &lib = audioLib();
		// The limit itself is still granted and one byte more is not, which pins the comparison at
		// its edge.
		const auto largest = lib.av_malloc(Audio::kLargestFFmpegBlock);
		QVERIFY(largest);
		lib.av_free(largest);
		QVERIFY(!lib.av_malloc(Audio::kLargestFFmpegBlock + 1));
	}

	void resampledCountsStayWhole_data() {
		QTest::addColumn<int>("rate");
		QTest::addColumn<int>("frames");
		// Rates at the edges of what is played; short sounds whose first packets the resampler
		// holds back whole, giving no output for them.
		for (const auto rate : { 1000, 8000, 96000, 192000, 768000 }) {
			for (const auto frames : { 7, 100, 3000 }) {
				QTest::newRow(qPrintable(QString("%1 Hz, %2 frames").arg(rate).arg(frames))) << rate << frames;
			}
		}
	}
	void resampledCountsStayWhole() {
		QFETCH(int, rate);
		QFETCH(int, frames);
		const auto decoded = decode(QString(), AudioTest::makeWave(1, 16, rate, frames, AudioTest::sine(300, rate)));
		QVERIFY(decoded.opened);
		QCOMPARE(decoded.frequency, 48000);
		QCOMPARE(decoded.format, int(AL_FORMAT_STEREO16));
		// A packet for which the resampler returns nothing must add nothing; the count may not be
		// pushed below zero by it.
		QVERIFY2(decoded.frames >= 0, qPrintable(QString::number(decoded.frames)));
		QCOMPARE(decoded.pcm.size(), int(decoded.frames * 4));
		// 3,000 frames at 96,000 Hz become 1,500. Division rounds down: 7 frames at 768,000 Hz
		// give 0.
		const auto expected = qint64(frames) * 48000 / rate;
		// Up to the resampler's filter length is lost at the ends.
		const auto slack = qMax(qint64(64), qint64(16 * 48000 / rate));
		// The slack grows for low rates, where one input frame becomes many output frames: at
		// 1,000 Hz it is 16 × 48 = 768, at 96,000 Hz the minimum of 64 applies.
		QVERIFY2(qAbs(decoded.frames - expected) <= slack, qPrintable(QString::number(decoded.frames)));
	}

	void endOfInputIsNotAnError() {
		takeLog();
		const auto decoded = decode(path("a.m4a"), QByteArray());
		// Makes sure that something was decoded; a file that never opened would prove nothing
		// about how its end is reported.
		QVERIFY(decoded.frames > 0);
		QVERIFY(!takeLog().join('\n').contains("Audio Error"));
	}

	void badPacketsAreSkipped() {
		// Garbage in the middle of an ADTS stream: the decoder refuses some packets, the rest plays.
		auto data = readFile(path("a.aac"));
		QVERIFY(data.size() > 4000);
		// The bytes are computed, not random, so each run damages the same 600 bytes and the same
		// packets. The start of the file stays whole so that it still opens.
		for (auto i = 2000; i != 2600; ++i) {
			data[i] = char((i * 7919) & 0xFF);
		}
		const auto decoded = decode(QString(), data);
		QVERIFY(decoded.opened);
		// At least one read must have returned 0 and the loop gone on. The frame check below then
		// shows that most of the second's 44,100 frames survived.
		QVERIFY(decoded.skipped > 0);
		QVERIFY2(decoded.frames > 30000, qPrintable(QString::number(decoded.frames)));
	}

	void channelsChangingMidStream() {
		// A stereo stream that goes on in mono: the decoder was set up for two planes, the mono
		// frames have one, and they are left out instead of being read past their end.
		const auto data = readFile(path("a.aac")) + readFile(path("mono.aac"));
		takeLog();
		const auto decoded = decode(QString(), data);
		QVERIFY(decoded.opened);
		// About 44,100 frames means that only the stereo second was kept; with the mono part
		// played as well there would be near twice as many.
		QVERIFY2(qAbs(decoded.frames - 44100) <= 3100, qPrintable(QString::number(decoded.frames)));
		QVERIFY(takeLog().join('\n').contains("a frame changed its format"));
	}

	// Each row starts with a new loader at position 0 over 100 bytes, so 5 from here is 5 and -10
	// from the end is 90. The end itself is a valid position, and one byte further is not. The
	// size query is answered with -1.
	void memoryInputEdges_data() {
		QTest::addColumn<qint64>("offset");
		QTest::addColumn<int>("whence");
		QTest::addColumn<qint64>("expected");
		QTest::newRow("start") << qint64(0) << SEEK_SET << qint64(0);
		QTest::newRow("exactly the end") << qint64(100) << SEEK_SET << qint64(100);
		QTest::newRow("past the end") << qint64(101) << SEEK_SET << qint64(-1);
		QTest::newRow("negative") << qint64(-1) << SEEK_SET << qint64(-1);
		QTest::newRow("from the end") << qint64(-10) << SEEK_END << qint64(90);
		QTest::newRow("from here") << qint64(5) << SEEK_CUR << qint64(5);
		QTest::newRow("size query") << qint64(0) << int(AVSEEK_SIZE) << qint64(-1);
		// A huge offset must not wrap around to a small one.
		QTest::newRow("beyond 32 bits") << (qint64(1) << 32) + 5 << SEEK_SET << qint64(-1);
	}
	void memoryInputEdges() {
		QFETCH(qint64, offset);
		QFETCH(int, whence);
		QFETCH(qint64, expected);
		// The loader is never opened: the callbacks are called directly, with its address as the
		// opaque pointer FFmpeg would hand back.
		FFMpegLoader loader(QString(), QByteArray(100, 'a'));
		QCOMPARE(qint64(FFMpegLoader::_seek_data(&loader, offset, whence)), expected);
		uint8_t buffer[200];
		FFMpegLoader::_seek_data(&loader, 0, SEEK_END);
		// At the end the read must return AVERROR_EOF, not 0, which FFmpeg does not take as the
		// end of the input.
		QCOMPARE(FFMpegLoader::_read_data(&loader, buffer, 200), AVERROR_EOF);
		FFMpegLoader::_seek_data(&loader, 60, SEEK_SET);
		// From 60 only 40 of the 100 bytes are left: a read that asks for more gets a short count,
		// not an error.
		QCOMPARE(FFMpegLoader::_read_data(&loader, buffer, 200), 40);
	}

	void playlistsAreRefused_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("fromMemory");
		QTest::newRow("hls from disk") << "hls" << false;
		QTest::newRow("hls from memory") << "hls" << true;
		QTest::newRow("concat from disk") << "concat" << false;
		QTest::newRow("concat from memory") << "concat" << true;
	}
	void playlistsAreRefused() {
		QFETCH(QString, kind);
		QFETCH(bool, fromMemory);
		QTcpServer server;
		// No port is given, so the system picks a free one; the address must be built after this
		// call.
		QVERIFY(server.listen(QHostAddress::LocalHost));
		const auto target = path("w48000_16_2.wav");
		const auto address = QString("http://127.0.0.1:%1/segment.wav").arg(server.serverPort());
		// Both playlists name a local file and a network address, so one run checks both ways out.
		// The kind serves three times: to choose the text, as the file's extension, and as the
		// demuxer name looked for in the log.
		const auto playlist = (kind == "hls")
			? QString("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n%1\n#EXTINF:1.0,\n%2\n"
				"#EXT-X-ENDLIST\n").arg(target, address)
			: QString("ffconcat version 1.0\nfile '%1'\nfile '%2'\n").arg(target, address);
		const auto playlistPath = path("list." + kind);
		QVERIFY(writeFile(playlistPath, playlist.toUtf8()));

		OpenWatch watch(target);
		QVERIFY(watch.valid());
		takeLog();
		const auto decoded = fromMemory ? decode(QString(), playlist.toUtf8()) : decode(playlistPath, QByteArray());
		QVERIFY(!decoded.opened);
		const auto log = takeLog().join('\n');
		QVERIFY(log.contains("Unable to avformat_open_input"));
		// FFmpeg's own reason comes through the program's log.
		QVERIFY(log.contains("FFmpeg: [" + kind + " @ "));
		QVERIFY(log.contains("not on whitelist"));
		QCOMPARE(watch.openings(), 0);
		// Expected to time out. The system queues connections for a listening socket without the
		// server's help, so one made during the decoding would still be found here.
		QVERIFY(!server.waitForNewConnection(300));
	}

	void playlistFixtureIsLive() {
		// Without the player's restrictions the same HLS playlist does open the file it names,
		// so the refusal above is not an accident of the fixture.
		const auto target = path("w48000_16_2.wav");
		const auto playlistPath = path("live.m3u8");
		QVERIFY(writeFile(playlistPath, QString("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n%1\n#EXT-X-ENDLIST\n")
			.arg(target).toUtf8()));
		OpenWatch watch(target);
		AVFormatContext *context = nullptr;
		QVERIFY(Audio::loadLibrary());
		// Passing no options leaves FFmpeg's defaults in force. On failure it frees the context
		// itself, so only the successful branch closes it. The outcome is not checked, since the
		// watch alone decides the test.
		if (audioLib().avformat_open_input(&context, QFile::encodeName(playlistPath).constData(), nullptr, nullptr) >= 0) {
			audioLib().avformat_find_stream_info(context, nullptr);
			audioLib().avformat_close_input(&context);
		}
		QVERIFY(watch.openings() > 0);
	}

	void ffmpegSummary() {
		takeLog();
		dumpsFFmpegInfo();
		const auto log = takeLog().join('\n');
		QVERIFY(log.contains("ffmpeg configuration: "));
		QVERIFY(log.contains("[In] wav"));
		QVERIFY(log.contains("[Out] mp4"));
		QVERIFY(log.contains("avcodecs:\n"));
		// The padding is part of the match, and the line break keeps a longer name that starts
		// with aac from satisfying it.
		QVERIFY(log.contains("[Dec][Audio]        aac\n"));
		QVERIFY(log.contains("[Enc][Audio]        aac\n"));
	}

	void waveReader_data() {
		QTest::addColumn<QByteArray>("file");
		QTest::addColumn<bool>("accepted");
		// The base of the table: a 44-byte header and 100 mono frames of 2 bytes, 244 bytes in
		// all, with a RIFF size of 236.
		const auto wave = AudioTest::makeWave(1, 16, 44100, 100, AudioTest::sine(440, 44100));
		// Lengthens the fmt chunk and corrects the RIFF size, so that the chunk alone decides. For
		// withFmt(20, 2) four bytes go in after the standard 16: the extension length 2 and two
		// zero bytes. The file grows to 248 bytes and its RIFF size to 240. An extension length
		// needs two bytes, so a chunk of 17 has no room for it.
		const auto withFmt = [&](int fmtSize, int extension, bool setExtension = true) {
			auto result = wave.left(36);
			qToLittleEndian(quint32(fmtSize), result.data() + 16);
			auto extra = QByteArray(fmtSize - 16, 0);
			if (setExtension && fmtSize >= 18) {
				qToLittleEndian(quint16(extension), extra.data());
			}
			result += extra + wave.mid(36);
			qToLittleEndian(quint32(result.size() - 8), result.data() + 4);
			return result;
		};
		// Overwrites one little-endian field and leaves all others as they were, so dependent
		// fields must be patched by the caller. Offsets are those of the plain header: 4 RIFF
		// size, 16 fmt size, 20 sample kind, 22 channels, 24 rate, 28 byte rate, 32 frame size, 34
		// bits, 40 data size.
		const auto patched = [&](int offset, quint32 value, int bytes) {
			auto result = wave;
			if (bytes == 4) {
				qToLittleEndian(value, result.data() + offset);
			} else {
				qToLittleEndian(quint16(value), result.data() + offset);
			}
			return result;
		};
		QTest::newRow("plain") << wave << true;
		QTest::newRow("8-bit stereo") << AudioTest::makeWave(2, 8, 22050, 10, AudioTest::sine(440, 22050)) << true;
		QTest::newRow("fmt of 18, extension 0") << withFmt(18, 0) << true;
		QTest::newRow("fmt of 17") << withFmt(17, 0, false) << false;
		QTest::newRow("fmt of 20, extension 2") << withFmt(20, 2) << true;
		QTest::newRow("fmt of 20, extension 0") << withFmt(20, 0) << false;
		QTest::newRow("fmt of 14") << patched(16, 14, 4) << false;
		QTest::newRow("RIFF size off by one") << patched(4, quint32(wave.size() - 7), 4) << false;
		QTest::newRow("data not whole frames") << patched(40, 199, 4) << false;
		QTest::newRow("cut short") << wave.left(wave.size() - 2) << false;
		QTest::newRow("header only") << wave.left(43) << false;
		QTest::newRow("float samples") << patched(20, 3, 2) << false;
		QTest::newRow("three channels") << patched(22, 3, 2) << false;
		QTest::newRow("byte rate wrong") << patched(28, 44100, 4) << false;
		QTest::newRow("sample rate 0") << [&] {
			auto result = patched(24, 0, 4);
			// The byte rate is set to 0 as well, so it agrees with the rate and cannot be the
			// reason for the refusal.
			qToLittleEndian(quint32(0), result.data() + 28);
			return result;
		}() << false;
		QTest::newRow("24 bits") << [&] {
			auto result = patched(34, 24, 2);
			// Frame size and byte rate are changed to fit 24-bit mono, 3 and 132,300, so that
			// neither contradicts the new depth.
			qToLittleEndian(quint16(3), result.data() + 32);
			qToLittleEndian(quint32(44100 * 3), result.data() + 28);
			return result;
		}() << false;
		QTest::newRow("chunk between fmt and data") << [&] {
			// The length 12 is given because the chunk contains zero bytes, at which a plain
			// string would end. Even a well-formed chunk in this place is refused: data must
			// follow fmt directly.
			auto result = wave.left(36) + QByteArray("LIST\x04\0\0\0abcd", 12) + wave.mid(36);
			qToLittleEndian(quint32(result.size() - 8), result.data() + 4);
			return result;
		}() << false;
	}
	void waveReader() {
		QFETCH(QByteArray, file);
		QFETCH(bool, accepted);
		QString error;
		// With no sound to fill, only the verdict is asked for. The error text must be set exactly
		// when the file is refused.
		QCOMPARE(Audio::parseWave(file, nullptr, &error), accepted);
		QCOMPARE(error.isEmpty(), accepted);
	}

	void notificationSilence() {
		Audio::WaveSound sound;
		QVERIFY(Audio::parseWave(AudioTest::makeWave(1, 16, 44100, 22050, AudioTest::sine(440, 44100)), &sound));
		const auto uploaded = sound.withLeadingSilence();
		// 22,050 frames give 44,100 bytes, and 150 ms of silence at 44,100 Hz is 6,615 frames or
		// 13,230 bytes; together 57,330.
		QCOMPARE(uploaded.size(), 57330);
		QCOMPARE(uploaded.left(6615 * 2), QByteArray(6615 * 2, 0));
		QCOMPARE(sound.lengthMs(), quint64(500));

		QVERIFY(Audio::parseWave(AudioTest::makeWave(2, 8, 48000, 480, AudioTest::sine(440, 48000)), &sound));
		// Samples of 8 bits are unsigned, so silence is 128, not 0. At 48,000 Hz the 150 ms are
		// 7,200 frames of 2 bytes. The sound object is reused, so parsing must replace all it held
		// before.
		QCOMPARE(sound.withLeadingSilence().left(7200 * 2), QByteArray(7200 * 2, char(128)));
		QCOMPARE(sound.lengthMs(), quint64(10));

		// The sound the program ships passes too.
		QVERIFY(Audio::parseWave(readFile(TestSupport::sourcePath("SourceFiles/style/art/newmsg.wav")), &sound));
	}
};

QTEST_GUILESS_MAIN(AudioDecoderTest)
#include "tst_audiodecoder.moc"
