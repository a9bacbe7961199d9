#pragma once

// What the player, its fader and loader threads, the output device and the recorder share inside
// the audio unit. Not for the rest of the program: it talks to audio.h.

#include "model/audio.h"

#include <QMutex>

#include "model/audiolibrary.h"

// Guards every player slot, the current slot indices, the player pointer while the player goes,
// the two duck gains and the notification length. Never taken while the fader's pause mutex is held.
extern QMutex playerMutex;
// The player mutex for a scope. As it is released, the current slots' state is copied aside for
// AudioPlayer::currentVoiceState and currentSongState, which the views ask on every paint: they
// take only that copy's lock and never wait while the loader or the fader talk to OpenAL (whose
// calls wait for the mixer) with the player mutex held.
class PlayerLocker {
public:
	PlayerLocker() {
		playerMutex.lock();
	}
	PlayerLocker(const PlayerLocker &) = delete;
	PlayerLocker &operator=(const PlayerLocker &) = delete;
	~PlayerLocker() {
		unlock();
	}
	void unlock();

private:
	bool _locked = true;
};

// Volume factor of every playback while the new-message sound plays (the fader moves it).
extern double allDuckGain;
// Volume factor of songs: ducked while a voice message plays and under the new-message sound.
extern double songDuckGain;

// Each true when there was no error; an error is written to the log as a warning.
bool _checkALCError();
bool _checkCaptureError(ALCdevice *device);
bool _checkALError();

namespace Audio {

// The output device state made by audioInit.
ALCdevice *outputDevice();
ALuint notifySource();
// Length of the new-message sound without its leading silence; read with the player mutex held.
uint64 notifyLengthMs();

// Uploads a RIFF WAVE sound as the new-message sound (with 150 ms of silence in front) into the
// notification buffer; false when the file breaks a rule or OpenAL refused it.
bool loadNotifySound(const QByteArray &wave);

// FFmpeg's own log lines go to the debug log (warnings and errors only).
void installFFmpegLog();

} // namespace Audio

class AudioPlayerFader;

// Resumes the output device once the player mutex is released (declared before the lock): a
// device starts in up to tens of milliseconds, which nobody should wait for on the mutex.
class DeviceResumeAfterUnlock {
public:
	explicit DeviceResumeAfterUnlock(AudioPlayerFader *fader = nullptr) : _fader(fader) {
	}
	DeviceResumeAfterUnlock(const DeviceResumeAfterUnlock &) = delete;
	DeviceResumeAfterUnlock &operator=(const DeviceResumeAfterUnlock &) = delete;
	~DeviceResumeAfterUnlock();

	// The fader must outlive this object.
	void request(AudioPlayerFader *fader) {
		_fader = fader;
		_requested = true;
	}
	void request() {
		_requested = true;
	}

private:
	AudioPlayerFader *_fader = nullptr;
	bool _requested = false;
};

// A look into the player for diagnostics and tests: a copy of one slot, taken under the mutex.
struct AudioPlayerInspector {
	static AudioPlayer::Msg slot(MediaOverviewType type, int index, QString *msgUid = nullptr);
	static int currentIndex(MediaOverviewType type);
	// The fader's view of the device: paused after 3 s without sound, running again for any play.
	static bool devicePaused();
};
