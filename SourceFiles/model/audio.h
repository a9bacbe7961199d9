#pragma once

// The sound of the client: one player for voice messages and songs through the default OpenAL
// output device, the new-message sound, and the voice-note recorder.
//
// Three threads share the player: the GUI thread starts, pauses, seeks and stops; the loader
// thread decodes into the slots' OpenAL buffers; the fader thread fades, ducks, reports positions,
// notices the ends of tracks and pauses the idle device. Every slot is read and written only with
// the player mutex held. Everything is reached through audioInit and audioPlayer() (and
// audioCapture()), so the whole unit can be brought up on first use.

#include "core/types.h"
#include "model/history.h"

#include <QByteArray>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class AudioData;
class DocumentData;

// A voice message being played: its record (not owned) and the message that carries it.
struct AudioMsgUid {
	AudioMsgUid() = default;
	AudioMsgUid(AudioData *audio, const QString &msgUid) : audio(audio), msgUid(msgUid) {
	}
	explicit operator bool() const {
		return audio != nullptr;
	}

	AudioData *audio = nullptr;
	QString msgUid;
};
inline bool operator==(const AudioMsgUid &a, const AudioMsgUid &b) {
	return a.audio == b.audio && a.msgUid == b.msgUid;
}
inline bool operator!=(const AudioMsgUid &a, const AudioMsgUid &b) {
	return !(a == b);
}

// A song (a music file sent as a document) being played.
struct SongMsgUid {
	SongMsgUid() = default;
	SongMsgUid(DocumentData *song, const QString &msgUid) : song(song), msgUid(msgUid) {
	}
	explicit operator bool() const {
		return song != nullptr;
	}

	DocumentData *song = nullptr;
	QString msgUid;
};
inline bool operator==(const SongMsgUid &a, const SongMsgUid &b) {
	return a.song == b.song && a.msgUid == b.msgUid;
}
inline bool operator!=(const SongMsgUid &a, const SongMsgUid &b) {
	return !(a == b);
}

Q_DECLARE_METATYPE(AudioMsgUid)
Q_DECLARE_METATYPE(SongMsgUid)

class AudioPlayerFader;
class AudioPlayerLoaders;

class AudioPlayer : public QObject {
	Q_OBJECT

public:
	// The numbers are read by the views: a slot is stopped when (state & StoppedMask) != 0.
	enum PlaybackState : int32 {
		Stopped = 1,
		StoppedAtEnd = 2,
		StoppedAtError = 3,
		StoppedAtStart = 4,
		StoppedMask = 7,

		Starting = 8,
		Playing = 16,
		Finishing = 24,
		Pausing = 32,
		Paused = 40,
		PausedAtEnd = 48,
		Resuming = 56,
	};

	// One playback slot: an OpenAL source with a ring of three buffers.
	struct Msg {
		QString filePath;
		QByteArray fileData;
		int64 position = 0;
		int64 duration = 0;
		int32 frequency = 48000;
		int64 queueStart = 0;
		int64 remainingSamples = 0;
		bool loading = false;
		int64 fadeStart = 0;
		int32 state = Stopped;
		uint32 source = 0;
		int32 nextBuffer = 0;
		uint32 buffers[3] = { 0, 0, 0 };
		int64 bufferSamples[3] = { 0, 0, 0 };
	};
	struct AudioMsg : Msg {
		AudioMsgUid audio;
	};
	struct SongMsg : Msg {
		SongMsgUid song;
	};

	AudioPlayer();
	~AudioPlayer() override;

	void play(const AudioMsgUid &audio, int64 position = 0);
	void play(const SongMsgUid &song, int64 position = 0);
	void pauseResume(MediaOverviewType type, bool fast = false);
	// Moves the current song.
	void seek(int64 position);
	void stop(MediaOverviewType type, bool notify);

	// Copies the current slot of the kind into the outputs that are not null.
	void currentVoiceState(AudioMsgUid *audio, int32 *state, int64 *position, int64 *duration, int32 *frequency);
	void currentSongState(SongMsgUid *song, int32 *state, int64 *position, int64 *duration, int32 *frequency);

	void clearStoppedAtStart(const AudioMsgUid &audio);
	void clearStoppedAtStart(const SongMsgUid &song);

	// Any thread: the output device runs again (the fader pauses it when nothing sounded for 3 s).
	void resumeDevice();

signals:
	void updated(const AudioMsgUid &audio);
	void updated(const SongMsgUid &song);

	void stopped(const AudioMsgUid &audio);
	void stopped(const SongMsgUid &song);

	void stoppedOnError(const AudioMsgUid &audio);
	void stoppedOnError(const SongMsgUid &song);

	void loaderOnStart(const AudioMsgUid &audio, qint64 position);
	void loaderOnStart(const SongMsgUid &song, qint64 position);
	void loaderOnCancel(const AudioMsgUid &audio);
	void loaderOnCancel(const SongMsgUid &song);

	void faderOnTimer();
	void suppressSong();
	void unsuppressSong();
	void suppressAll();
	// Emitted after the song volume setting changed.
	void songVolumeChanged();

public slots:
	void onError(const AudioMsgUid &audio);
	void onError(const SongMsgUid &song);
	void onStopped(const AudioMsgUid &audio);
	void onStopped(const SongMsgUid &song);

private:
	friend class AudioPlayerFader;
	friend class AudioPlayerLoaders;
	friend class PlayerLocker;
	friend struct AudioPlayerInspector;

	// What the views read of the current slot of a kind, as the player mutex was last released.
	struct Published {
		int32 state = Stopped;
		int64 position = 0;
		int64 duration = 0;
		int32 frequency = 48000;
	};
	// With the player mutex held.
	void publish();

	static AudioMsgUid &uidOf(AudioMsg &slot) { return slot.audio; }
	static SongMsgUid &uidOf(SongMsg &slot) { return slot.song; }

	// All of these run with the player mutex held, on the current slot of the kind.
	Msg *currentSlot(MediaOverviewType type);
	// Makes the item the current one of its kind: its own slot when it has one, else the next in
	// turn; the item that was current fades out (fadedStart) or stops at once (stopped).
	template <typename Slot, typename Uid>
	Slot *takeSlot(Slot *all, int32 &current, MediaOverviewType type, const Uid &uid, bool *fadedStart, Uid *stopped);
	void setStoppedState(Msg *slot, int32 state = Stopped);
	bool markFadeStart(MediaOverviewType type, int64 position = -1);
	bool checkSlotALError(MediaOverviewType type);
	bool fadedStop(MediaOverviewType type, bool *fadedStart = nullptr);
	void slotError(MediaOverviewType type);

	int32 _currentVoice = 0;
	AudioMsg _voiceSlots[4];
	int32 _currentSong = 0;
	SongMsg _songSlots[4];

	QMutex _publishedMutex;
	AudioMsgUid _publishedAudio;
	Published _publishedVoice;
	SongMsgUid _publishedSong;
	Published _publishedSongState;

	QThread _faderThread;
	QThread _loaderThread;
	AudioPlayerFader *_fader = nullptr;
	AudioPlayerLoaders *_loaders = nullptr;
};

// The one player, or null before audioInit made it and from the moment its destruction began.
AudioPlayer *audioPlayer();

// Registers the identifier types, makes the player and the (switched off) recorder, opens the
// default output device, loads the new-message sound and pauses the device until something
// plays. Safe to call again.
void audioInit();
// The program starts the sound only when something first needs it (a sound to play, a voice
// message or a song): audioInit the first time, nothing after that, so a missing device or
// module is not tried again at every sound.
void audioStart();
// Loads the sound's libraries on another thread, ahead of audioStart: the first new message of a
// sign-in loaded them on the window's thread (some 50 ms).
void audioPreload();
// Runs callback with the player now when there is one, else once audioInit made it, unless the
// receiver is gone by then: followers of the player need not start the sound.
void audioWhenPlayer(QObject *receiver, std::function<void(AudioPlayer*)> callback);
// Releases everything audioInit made.
void audioFinish();
// Plays the new-message sound once, with every other playback turned down while it sounds
// (starts the sound first).
void audioPlayNotify();
// Writes FFmpeg's build configuration, demuxers, muxers and codecs to the log.
void dumpsFFmpegInfo();

// The encoding of one recording, apart from the device: samples in, an MP4 file out. The first
// 400 ms are silenced and the next 300 ms fade in; 300 ms always stay unencoded until the end,
// which fades out and is padded to a whole encoder frame.
class VoiceEncoder {
public:
	VoiceEncoder();
	~VoiceEncoder();

	// Sets up the muxer and the encoder; false (logged, everything released) when that fails.
	bool start();
	// Takes captured mono 16-bit samples and encodes the whole frames it may; false when the
	// encoding failed (the recording is then over, without a result).
	bool push(const qint16 *samples, int count);
	// A level report is due once more than 4,800 samples arrived since the last one.
	bool takeReport(qint16 *level, qint32 *samples);
	// Ends the recording: the file and its length in samples, or nothing and 0 when it was too
	// short to keep (under 14,400 samples left or under one second in all) or when encoding the
	// last frames failed (then failed() is true). writtenBytes gets the size before the trailer.
	QByteArray finish(qint32 *samples, qint32 *writtenBytes = nullptr);
	// Frees everything; a recording under way is dropped.
	void release();

	bool started() const;
	// The last finish() ended in a failure.
	bool failed() const;

	// The file may not grow beyond this many bytes: a recording that would is a failure, not a
	// damaged note. Taken by the next start().
	void setOutputLimit(qint64 bytes);

private:
	struct Private;
	bool writeFrame(int offset, int frameBytes);
	bool drain();

	std::unique_ptr<Private> _d;
	bool _failed = false;
	qint64 _outputLimit = 0;
};

class AudioCaptureInner;

// The recorder the composer talks to. It lives on the GUI thread; the capture and the encoding run
// on a thread of its own and report back through queued signals. The composer offers recording
// while gHasAudioCapture is set; a start that finds no microphone reports it (onNoDevice).
class AudioCapture : public QObject {
	Q_OBJECT

public:
	AudioCapture();
	~AudioCapture() override;

	void start();
	void stop(bool needResult);
	// Notes may not grow beyond this many bytes (by default far above the longest the composer
	// lets run); one that would ends as a failure. Taken by the next start.
	void setOutputLimit(qint64 bytes);

signals:
	void captureOnStart();
	void captureOnStop(bool needResult);

	// The finished file and its length (empty and 0 when it was too short to keep or failed).
	// (The composer connects by these signatures.)
	void onDone(QByteArray data, int samples);
	// While recording: the level since the last report (0..32767) and the samples so far.
	void onUpdate(short level, int samples);
	void onError();
	// Before that onError: the start found no capture device (or no sound library).
	void onNoDevice();
	void updateCapture();

private:
	QThread _captureThread;
	AudioCaptureInner *_inner = nullptr;
};

// The one recorder, or null before audioInit, after audioFinish and while it is destroyed.
AudioCapture *audioCapture();
