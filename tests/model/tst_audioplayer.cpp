// The player with its loader and fader threads on OpenAL's null back end, which mixes in real
// time without a sound card: slots taken in turn, cross-fades, pausing and resuming, the end of a
// track, ducking under voice messages and under the new-message sound, the idle device being
// paused, seeking, and the failures a play can meet. Slot states and source gains are read as the
// threads leave them.
#include "audioplayersupport.h"
#include "audiotestsupport.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/guihost.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

constexpr auto kRate = 48000;

QByteArray tone(double seconds, double frequency = 440, int channels = 1) {
	return AudioTest::makeWave(channels, 16, kRate, int(seconds * kRate), AudioTest::sine(frequency, kRate));
}

float gainOf(const AudioPlayer::Msg &slot) {
	ALfloat gain = -1.f;
	if (slot.source) {
		audioLib().alGetSourcef(slot.source, AL_GAIN, &gain);
	}
	return gain;
}

using AudioTest::current;
using AudioTest::slot;
using AudioTest::sounding;
using AudioTest::sourceState;

} // namespace

class AudioPlayerTest : public QObject {
	Q_OBJECT

private:
	AudioMsgUid voice(const QByteArray &data) {
		return _records.voice(data);
	}
	SongMsgUid song(const QByteArray &data) {
		return _records.song(data);
	}

	AudioTest::Records _records;

private slots:
	void init() {
		cSetSongVolume(0.9);
		audioInit();
		QVERIFY(audioPlayer());
		QVERIFY(cHasAudioPlayer());
		QVERIFY(AudioPlayerInspector::devicePaused());
	}
	void cleanup() {
		audioFinish();
		QVERIFY(!audioPlayer());
		_records.clear();
	}

	void slotsAreTakenInTurn() {
		const auto player = audioPlayer();
		QVector<AudioMsgUid> items;
		for (auto i = 0; i != 5; ++i) {
			items.push_back(voice(tone(2)));
		}
		const int expected[] = { 1, 2, 3, 0, 1 };
		for (auto i = 0; i != 5; ++i) {
			player->play(items[i]);
			QCOMPARE(AudioPlayerInspector::currentIndex(OverviewAudios), expected[i]);
			// The first starts at full volume, every later one fades in over the one before.
			QCOMPARE(current(OverviewAudios).state, int32(i ? AudioPlayer::Starting : AudioPlayer::Playing));
		}
		// The fifth took the slot of the first although that one was still fading out.
		QString uid;
		AudioPlayerInspector::slot(OverviewAudios, 1, &uid);
		QCOMPARE(uid, items[4].msgUid);
		for (const auto index : { 2, 3, 0 }) {
			QCOMPARE(slot(OverviewAudios, index).state, int32(AudioPlayer::Finishing));
		}
		// Playing the current one again keeps its slot and starts it over at full volume.
		player->play(items[4]);
		QCOMPARE(AudioPlayerInspector::currentIndex(OverviewAudios), 1);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Playing));
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
	}

	void crossFade() {
		const auto player = audioPlayer();
		QSignalSpy stopped(player, qOverload<const AudioMsgUid &>(&AudioPlayer::stopped));
		const auto first = voice(tone(3));
		const auto second = voice(tone(3, 660));
		player->play(first);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(slot(OverviewAudios, 1)), 3000);
		QCOMPARE(gainOf(slot(OverviewAudios, 1)), 1.f);

		player->play(second);
		QCOMPARE(slot(OverviewAudios, 1).state, int32(AudioPlayer::Finishing));
		QCOMPARE(slot(OverviewAudios, 2).state, int32(AudioPlayer::Starting));
		QTRY_VERIFY_WITH_TIMEOUT(sounding(slot(OverviewAudios, 2)), 3000);
		// Midway both sound, one falling and one rising.
		QTRY_VERIFY_WITH_TIMEOUT(gainOf(slot(OverviewAudios, 2)) > 0.3f, 1000);
		const auto falling = gainOf(slot(OverviewAudios, 1));
		const auto rising = gainOf(slot(OverviewAudios, 2));
		QVERIFY2(falling > 0.2f && falling < 0.8f && rising < 0.8f, qPrintable(QString("%1 %2").arg(falling).arg(rising)));
		QVERIFY(sourceState(slot(OverviewAudios, 1)) == AL_PLAYING);

		QTRY_COMPARE_WITH_TIMEOUT(slot(OverviewAudios, 1).state, int32(AudioPlayer::Stopped), 1500);
		QTRY_COMPARE_WITH_TIMEOUT(slot(OverviewAudios, 2).state, int32(AudioPlayer::Playing), 1500);
		QCOMPARE(gainOf(slot(OverviewAudios, 2)), 1.f);
		QCOMPARE(sourceState(slot(OverviewAudios, 1)), ALint(AL_STOPPED));
		// A track faded out by another is not reported as stopped.
		QTest::qWait(50);
		QCOMPARE(stopped.count(), 0);
	}

	void playOverPaused() {
		const auto player = audioPlayer();
		QSignalSpy updated(player, qOverload<const AudioMsgUid &>(&AudioPlayer::updated));
		const auto first = voice(tone(3));
		const auto second = voice(tone(3, 660));
		player->play(first);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
		player->pauseResume(OverviewAudios);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Pausing));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::Paused), 1500);
		QCOMPARE(sourceState(current(OverviewAudios)), ALint(AL_PAUSED));

		updated.clear();
		player->play(second);
		QCOMPARE(slot(OverviewAudios, 1).state, int32(AudioPlayer::Stopped));
		QCOMPARE(slot(OverviewAudios, 2).state, int32(AudioPlayer::Playing));
		QVERIFY(!updated.isEmpty());
		QCOMPARE(updated.back().at(0).value<AudioMsgUid>(), first);
	}

	void pauseAndResume_data() {
		QTest::addColumn<bool>("fast");
		QTest::newRow("with a fade") << false;
		QTest::newRow("fast") << true;
	}
	void pauseAndResume() {
		QFETCH(bool, fast);
		const auto player = audioPlayer();
		const auto item = voice(tone(3));
		player->play(item);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
		player->pauseResume(OverviewAudios);
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::Paused), 1500);
		const auto pausedAt = current(OverviewAudios).position;

		player->pauseResume(OverviewAudios, fast);
		QCOMPARE(current(OverviewAudios).state, int32(fast ? AudioPlayer::Playing : AudioPlayer::Resuming));
		QCOMPARE(sourceState(current(OverviewAudios)), ALint(AL_PLAYING));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::Playing), 1500);
		QTRY_VERIFY_WITH_TIMEOUT(current(OverviewAudios).position > pausedAt, 1500);

		// Pausing a track that fades out only turns the fade into a pause.
		player->stop(OverviewAudios, false);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Finishing));
		player->pauseResume(OverviewAudios);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Pausing));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::Paused), 1500);
		// A paused track stops at once.
		player->stop(OverviewAudios, false);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Stopped));
	}

	void resumeAfterTheEndRewinds() {
		const auto player = audioPlayer();
		QSignalSpy stopped(player, qOverload<const AudioMsgUid &>(&AudioPlayer::stopped));
		const auto item = voice(tone(0.6));
		player->play(item);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
		QTRY_VERIFY_WITH_TIMEOUT(current(OverviewAudios).position > 4800, 1000);
		// The pause fades for 500 ms, longer than the sound has left.
		player->pauseResume(OverviewAudios);
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::PausedAtEnd), 2000);
		QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 1000);
		const auto position = current(OverviewAudios).position;
		QVERIFY(position > 0);

		player->pauseResume(OverviewAudios);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Resuming));
		ALint offset = 0;
		audioLib().alGetSourcei(current(OverviewAudios).source, AL_SAMPLE_OFFSET, &offset);
		QVERIFY2(offset >= position - 100 && offset < position + 4800, qPrintable(QString("%1 %2").arg(offset).arg(position)));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::StoppedAtEnd), 2000);
	}

	void playsToTheEnd() {
		const auto player = audioPlayer();
		QSignalSpy stopped(player, qOverload<const AudioMsgUid &>(&AudioPlayer::stopped));
		QSignalSpy updated(player, qOverload<const AudioMsgUid &>(&AudioPlayer::updated));
		const auto item = voice(tone(0.8));
		player->play(item);
		QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 3000);
		QCOMPARE(stopped.front().at(0).value<AudioMsgUid>(), item);
		const auto done = current(OverviewAudios);
		QCOMPARE(done.state, int32(AudioPlayer::StoppedAtEnd));
		QCOMPARE(done.duration, qint64(0.8 * kRate));
		QCOMPARE(done.remainingSamples, qint64(0));
		// Positions came on the 100 ms ticks.
		QVERIFY2(updated.count() >= 4, qPrintable(QString::number(updated.count())));
	}

	void failuresOfAPlay() {
		const auto player = audioPlayer();
		QSignalSpy stopped(player, qOverload<const AudioMsgUid &>(&AudioPlayer::stopped));

		// Neither a file nor bytes: an error at once, reported as a stop one turn later.
		const auto nothing = voice(QByteArray());
		player->play(nothing);
		QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::StoppedAtError));
		QCOMPARE(stopped.count(), 0);
		QTRY_COMPARE(stopped.count(), 1);

		// Fewer than 8 bytes, and bytes that are no sound: the start fails.
		for (const auto &data : { QByteArray("RIFF"), QByteArray(4096, 'x') }) {
			stopped.clear();
			const auto broken = voice(data);
			player->play(broken);
			QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::StoppedAtStart), 2000);
			QTRY_COMPARE(stopped.count(), 1);
			player->clearStoppedAtStart(broken);
			QCOMPARE(current(OverviewAudios).state, int32(AudioPlayer::Stopped));
		}
	}

	void songsDuckUnderVoice() {
		const auto player = audioPlayer();
		const auto music = song(tone(4, 300, 2));
		player->play(music);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudioDocuments)), 3000);
		QTRY_COMPARE_WITH_TIMEOUT(gainOf(current(OverviewAudioDocuments)), 0.9f, 1000);

		player->play(voice(tone(1)));
		QTRY_VERIFY_WITH_TIMEOUT(qAbs(gainOf(current(OverviewAudioDocuments)) - 0.045f) < 0.002f, 1500);
		// After the voice message the song comes back over 500 ms.
		QTRY_VERIFY_WITH_TIMEOUT(current(OverviewAudios).state == AudioPlayer::StoppedAtEnd, 3000);
		QTest::qWait(150);
		const auto rising = gainOf(current(OverviewAudioDocuments));
		QVERIFY2(rising > 0.05f && rising < 0.9f, qPrintable(QString::number(rising)));
		QTRY_COMPARE_WITH_TIMEOUT(gainOf(current(OverviewAudioDocuments)), 0.9f, 1500);

		// A new song volume applies at once.
		cSetSongVolume(0.5);
		emit player->songVolumeChanged();
		QTRY_COMPARE_WITH_TIMEOUT(gainOf(current(OverviewAudioDocuments)), 0.5f, 500);
	}

	void notificationDucksEverything() {
		const auto player = audioPlayer();
		// A notification of a whole second, so that all three phases of the duck show.
		QVERIFY(Audio::loadNotifySound(tone(1, 880)));
		player->play(voice(tone(4)));
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
		QCOMPARE(gainOf(current(OverviewAudios)), 1.f);

		QElapsedTimer timer;
		timer.start();
		audioPlayNotify();
		QTRY_VERIFY_WITH_TIMEOUT(gainOf(current(OverviewAudios)) < 0.21f, 300);
		QVERIFY(timer.elapsed() < 250);
		QTest::qWait(int(qMax(qint64(0), 420 - timer.elapsed())));
		QVERIFY(qAbs(gainOf(current(OverviewAudios)) - 0.2f) < 0.01f);
		QTest::qWait(int(qMax(qint64(0), 750 - timer.elapsed())));
		const auto rising = gainOf(current(OverviewAudios));
		QVERIFY2(rising > 0.35f && rising < 0.85f, qPrintable(QString::number(rising)));
		QTRY_COMPARE_WITH_TIMEOUT(gainOf(current(OverviewAudios)), 1.f, 600);
		QVERIFY(timer.elapsed() > 900);
	}

	void idleDeviceIsPaused() {
		const auto player = audioPlayer();
		player->play(voice(tone(0.3)));
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
		QVERIFY(!AudioPlayerInspector::devicePaused());
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::StoppedAtEnd), 2000);
		QElapsedTimer quiet;
		quiet.start();

		// A play within the three seconds keeps the device running past them.
		QTest::qWait(1500);
		player->play(voice(tone(2.5)));
		QTest::qWait(int(qMax(qint64(0), 3500 - quiet.elapsed())));
		QVERIFY(!AudioPlayerInspector::devicePaused());
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::StoppedAtEnd), 3000);
		quiet.restart();
		QTRY_VERIFY_WITH_TIMEOUT(AudioPlayerInspector::devicePaused(), 4500);
		QVERIFY(quiet.elapsed() > 2800);

		// The loader wakes the device as it starts the source.
		player->play(voice(tone(0.3)));
		QTRY_VERIFY_WITH_TIMEOUT(!AudioPlayerInspector::devicePaused(), 2000);
	}

	void seekInsideAndOutsideTheQueue() {
		const auto player = audioPlayer();
		// 30 s: more than the first chunks the loader queues.
		const auto music = song(tone(30, 300, 2));
		player->play(music);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudioDocuments)), 3000);
		QCOMPARE(current(OverviewAudioDocuments).queueStart, qint64(0));
		QVERIFY(current(OverviewAudioDocuments).remainingSamples > 0);

		// Inside what is queued: the song fades out and pauses at the new place.
		player->seek(96000);
		QCOMPARE(current(OverviewAudioDocuments).state, int32(AudioPlayer::Pausing));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudioDocuments).state, int32(AudioPlayer::Paused), 1500);
		const auto paused = current(OverviewAudioDocuments).position;
		QVERIFY2(paused >= 96000 && paused < 96000 + 48000, qPrintable(QString::number(paused)));

		// Seeking a paused song resumes it there at once.
		player->seek(48000);
		QCOMPARE(current(OverviewAudioDocuments).state, int32(AudioPlayer::Playing));
		QCOMPARE(sourceState(current(OverviewAudioDocuments)), ALint(AL_PLAYING));

		// Outside what is queued: the song starts again from there.
		player->seek(1200000);
		QCOMPARE(current(OverviewAudioDocuments).state, int32(AudioPlayer::Playing));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudioDocuments).queueStart, qint64(1200000), 3000);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudioDocuments)), 3000);
		QTRY_VERIFY_WITH_TIMEOUT(current(OverviewAudioDocuments).position > 1200000, 1000);
	}

	// Followers of the player made before it are connected when it comes, once, and only while
	// they live; later ones at once.
	void followersMeetThePlayer() {
		audioFinish();
		QVERIFY(!audioPlayer());
		QVector<AudioPlayer*> met;
		QObject alive;
		auto gone = std::make_unique<QObject>();
		audioWhenPlayer(&alive, [&](AudioPlayer *player) { met.push_back(player); });
		audioWhenPlayer(gone.get(), [&](AudioPlayer*) { met.push_back(nullptr); });
		gone.reset();
		QVERIFY(met.isEmpty());

		audioInit();
		QVERIFY(audioPlayer());
		QCOMPARE(met, QVector<AudioPlayer*>{ audioPlayer() });
		audioWhenPlayer(&alive, [&](AudioPlayer *player) { met.push_back(player); });
		QCOMPARE(met, (QVector<AudioPlayer*>{ audioPlayer(), audioPlayer() }));

		audioFinish();
		audioInit();
		QCOMPARE(met.size(), 2);
	}

	void songWithoutFileAsksWithoutHoldingThePlayer() {
		const auto player = audioPlayer();
		const auto music = song(QByteArray());
		auto asked = 0;
		auto heldWhileAsking = false;
		auto stateSeen = int32(0);
		struct Dialogs final : GuiHost {
			std::function<QStringList()> run;
			QStringList runFileDialog(QWidget *, const QString &, const QString &, const QString &, int) override {
				return run();
			}
		} dialogs;
		dialogs.run = [&] {
			++asked;
			// The dialog's own event loop: repaints read the player's state meanwhile.
			if (playerMutex.tryLock()) {
				playerMutex.unlock();
			} else {
				heldWhileAsking = true;
				return QStringList();
			}
			QEventLoop loop;
			QTimer::singleShot(20, &loop, [&] {
				player->currentSongState(nullptr, &stateSeen, nullptr, nullptr, nullptr);
				loop.quit();
			});
			loop.exec();
			return QStringList();
		};
		setGuiHost(&dialogs);
		// Asked where to save only when the settings say so; otherwise a free name is taken.
		cSetAskDownloadPath(true);
		player->play(music);
		cSetAskDownloadPath(false);
		setGuiHost(nullptr);

		QCOMPARE(asked, 1);
		QVERIFY(!heldWhileAsking);
		QCOMPARE(stateSeen, int32(AudioPlayer::Stopped));
		QCOMPARE(current(OverviewAudioDocuments).state, int32(AudioPlayer::Stopped));
		QCOMPARE(music.song->openOnSave, 0);
		QVERIFY(!music.song->loader);
	}

	void stateQuestionsDoNotWaitForThePlayer() {
		// The loader or the fader may hold the player's lock through OpenAL calls that wait for the
		// mixer: what the views ask on every paint is answered meanwhile, as last left.
		const auto music = song(tone(5));
		audioPlayer()->play(music);
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudioDocuments)), 3000);
		std::atomic<bool> held{ false };
		std::thread holder([&] {
			QMutexLocker lock(&playerMutex);
			held = true;
			QThread::msleep(300);
		});
		while (!held) {
			QThread::yieldCurrentThread();
		}
		QElapsedTimer waited;
		waited.start();
		SongMsgUid seen;
		auto state = int32(0);
		auto duration = int64(0);
		audioPlayer()->currentSongState(&seen, &state, nullptr, &duration, nullptr);
		const auto elapsed = waited.elapsed();
		holder.join();
		QVERIFY2(elapsed < 100, qPrintable(QString::number(elapsed)));
		QCOMPARE(seen, music);
		QCOMPARE(state, int32(AudioPlayer::Playing));
		QCOMPARE(duration, int64(5 * kRate));
		audioPlayer()->stop(OverviewAudioDocuments, false);
		audioPlayer()->currentSongState(nullptr, &state, nullptr, nullptr, nullptr);
		QCOMPARE(state, int32(AudioPlayer::Finishing));
	}

	void openingAFileDoesNotHoldThePlayer() {
		// A song on a pipe no one writes yet: opening it waits as a slow disk would. The loader
		// waits without the player's lock, so the interface thread reads the state meanwhile.
		TestSupport::TempDir dir;
		const auto path = dir.path() + "/slow.wav";
		QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
		DocumentData document("slow", "slow.wav", QString(), 1, "audio/x-wav", false, QString(), 0);
		document.location = Local::FileLocation(0, path);
		document.setSong(SongData());
		const auto wave = tone(0.2);
		std::atomic<bool> writing{ false };
		std::atomic<bool> stop{ false };
		std::thread writer([&] {
			// Every opening of the pipe gets the whole file once writing is allowed.
			while (!stop) {
				const auto fd = writing ? ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK) : -1;
				if (fd >= 0) {
					auto written = 0;
					while (written < wave.size() && !stop) {
						const auto count = ::write(fd, wave.constData() + written, size_t(wave.size() - written));
						if (count > 0) {
							written += int(count);
						} else {
							QThread::msleep(1);
						}
					}
					::close(fd);
				}
				QThread::msleep(5);
			}
		});
		const auto joined = qScopeGuard([&] {
			writing = true;
			QThread::msleep(200);
			stop = true;
			writer.join();
		});
		audioPlayer()->play(SongMsgUid(&document, "slow-message"));
		QTest::qWait(200);
		auto refused = 0;
		for (auto i = 0; i != 50; ++i) {
			if (playerMutex.tryLock(5)) {
				playerMutex.unlock();
			} else {
				++refused;
			}
			QThread::msleep(2);
		}
		QCOMPARE(refused, 0);
		QVERIFY(current(OverviewAudioDocuments).loading);
		writing = true;
		QTest::qWait(300);
		audioPlayer()->stop(OverviewAudioDocuments, false);
	}
};

QTEST_GUILESS_MAIN(AudioPlayerTest)
#include "tst_audioplayer.moc"
