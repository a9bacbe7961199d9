/*
 * Moves the volume and state of the playbacks over time and pauses the output device when nothing
 * sounds. A single-shot timer runs one pass over the voice and song slots with the player mutex
 * held, then sets itself again: every 7 ms while something fades, every 100 ms while something
 * only plays. With neither, a second timer pauses the device after 3 s. A resume takes back that
 * pause through a flag under the pause mutex, so it works from other threads too.
 */
#include "model/audiofader.h"

#include "model/audio_p.h"
#include "core/settings.h"
#include "style/style.h"

namespace {

constexpr auto kFadeDurationMs = 500;
constexpr auto kFadingTickMs = 7;
constexpr auto kPlayingTickMs = 100;
constexpr auto kPauseDeviceAfterMs = 3000;
// 50 ms at 48000 frames a second.
constexpr auto kPositionReportFrames = 2400;
// Five seconds at 48000 frames a second.
constexpr auto kPreloadFrames = 240000;

} // namespace

AudioPlayerFader::AudioPlayerFader(QThread *thread) : _fadeTimer(this) {
	moveToThread(thread);
	_fadeTimer.moveToThread(thread);
	_pauseTimer.moveToThread(thread);
	_fadeTimer.setSingleShot(true);
	_pauseTimer.setSingleShot(true);
	connect(&_fadeTimer, &QTimer::timeout, this, &AudioPlayerFader::onTimer);
	connect(&_pauseTimer, &QTimer::timeout, this, &AudioPlayerFader::onPauseTimer);
	// The pause timer belongs to the fader thread: others stop it through the queue.
	connect(this, &AudioPlayerFader::stopPauseDevice, this, &AudioPlayerFader::onPauseTimerStop, Qt::QueuedConnection);
}

DeviceResumeAfterUnlock::~DeviceResumeAfterUnlock() {
	if (_requested && _fader) {
		_fader->resumeDevice();
	}
}

void AudioPlayerFader::onInit() {
}

// One pass: duck gains first, as the slots' volumes depend on them, then the slots, then the next
// timer. It locks the player mutex, so the slots below that call it directly must not run with
// that mutex held.
void AudioPlayerFader::onTimer() {
	DeviceResumeAfterUnlock resume(this);
	PlayerLocker lock;
	const auto player = audioPlayer();
	if (!player) {
		return;
	}

	auto allGainChanged = false;
	auto songGainChanged = false;
	if (_duckAll || _duckSongsAnimating) {
		// Signed arithmetic: the program's clock starts at 0, so start - 500 may be negative.
		const auto now = int64(getms());
		if (_duckAll) {
			const auto wasGain = allDuckGain;
			const auto start = int64(_duckAllStart);
			const auto end = start + int64(Audio::notifyLengthMs());
			// A clock reading before the start ends the ducking just as the end of the sound does.
			if (now >= end || now < start) {
				_duckAll = _duckAllAnimating = false;
				_duckAllVolume = anim::FloatValue(1., 1.);
			} else if (now > end - kFadeDurationMs) {
				if (_duckAllVolume.target() != 1.) {
					_duckAllVolume.start(1.);
				}
				// For a sound from 10000 to 12000 the way back to full volume begins after 11500;
				// at 11750 it is 1 - 250 / 500 = 0.5 done.
				_duckAllVolume.update(1. - ((end - now) / double(kFadeDurationMs)), anim::linear);
			} else if (now >= start + int64(st::notifyFastAnim)) {
				if (_duckAllAnimating) {
					_duckAllVolume.finish();
					_duckAllAnimating = false;
				}
			} else if (now > start) {
				_duckAllVolume.update((now - start) / st::notifyFastAnim, anim::linear);
			}
			allDuckGain = _duckAllVolume.current();
			allGainChanged = (allDuckGain != wasGain);
		}
		if (_duckSongsAnimating) {
			const auto start = int64(_duckSongStart);
			if (now >= start + kFadeDurationMs) {
				_duckSongVolume.finish();
				_duckSongsAnimating = false;
			} else {
				_duckSongVolume.update((now - start) / double(kFadeDurationMs), anim::linear);
			}
		}
		const auto wasSongGain = songDuckGain;
		// Songs take the lower of the two gains, not their product: 0.5 and 0.3 give 0.3.
		songDuckGain = qMin(allDuckGain, _duckSongVolume.current());
		songGainChanged = (songDuckGain != wasSongGain);
	}

	auto hasFading = (_duckAll || _duckSongsAnimating);
	auto hasPlaying = false;
	const auto skip = [](const AudioPlayer::Msg &slot) {
		return (slot.state & AudioPlayer::StoppedMask) || slot.state == AudioPlayer::Paused || !slot.source;
	};
	const auto update = [&](auto &all, double volume, bool volumeChanged) {
		for (auto &slot : all) {
			if (skip(slot)) {
				continue;
			}
			const auto flags = updateOnePlayback(&slot, hasPlaying, hasFading, volume, volumeChanged);
			const auto &uid = AudioPlayer::uidOf(slot);
			// These signals go out with the player mutex held, so a directly connected receiver
			// that locks it would deadlock.
			if (flags & EmitError) emit error(uid);
			if (flags & EmitStopped) emit audioStopped(uid);
			if (flags & EmitPositionUpdated) emit playPositionUpdated(uid);
			if (flags & EmitNeedToPreload) emit needToPreload(uid);
		}
	};
	update(player->_voiceSlots, allDuckGain, allGainChanged);
	update(player->_songSlots, cSongVolume() * songDuckGain, songGainChanged || _songVolumeDirty);
	_songVolumeDirty = false;

	// The new-message sound has its own source outside the slots and must keep the device running
	// as well.
	if (!hasFading && !hasPlaying) {
		ALint state = AL_INITIAL;
		audioLib().alGetSourcei(Audio::notifySource(), AL_SOURCE_STATE, &state);
		if (_checkALError() && state == AL_PLAYING) {
			hasPlaying = true;
		}
	}
	if (hasFading) {
		_fadeTimer.start(kFadingTickMs);
		resume.request();
	} else if (hasPlaying) {
		_fadeTimer.start(kPlayingTickMs);
		resume.request();
	} else {
		QMutexLocker pause(&_pauseMutex);
		_pausePending = true;
		_pauseTimer.start(kPauseDeviceAfterMs);
	}
}

// Brings one slot in line with its OpenAL source and returns the Emit flags for the caller to
// signal. The slot must have a source and be neither stopped nor paused. hasPlaying and hasFading
// are only ever set to true, so they add up over the slots.
int32 AudioPlayerFader::updateOnePlayback(AudioPlayer::Msg *slot, bool &hasPlaying, bool &hasFading, double volume,
	bool volumeChanged) {
	const auto failed = [&] {
		slot->state = AudioPlayer::StoppedAtError;
		slot->position = 0;
		return int32(EmitError);
	};
	auto playing = false;
	auto fading = false;

	ALint offset = 0;
	audioLib().alGetSourcei(slot->source, AL_SAMPLE_OFFSET, &offset);
	if (!_checkALError()) {
		return failed();
	}
	ALint state = AL_INITIAL;
	audioLib().alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
	if (!_checkALError()) {
		return failed();
	}
	const auto played = int64(offset) + slot->queueStart - slot->fadeStart;

	auto result = int32(0);
	switch (slot->state) {
	case AudioPlayer::Starting:
	case AudioPlayer::Finishing:
	case AudioPlayer::Pausing:
	case AudioPlayer::Resuming:
		fading = true;
		break;
	case AudioPlayer::Playing:
		playing = true;
		break;
	}
	// A source that ran dry while the loader still owes it sound is restarted by the loader.
	if (fading && (state == AL_PLAYING || !slot->loading)) {
		if (state != AL_PLAYING) {
			fading = false;
			audioLib().alSourceStop(slot->source);
			if (!_checkALError()) {
				return failed();
			}
			// Keeps a half-faded gain from staying on the source.
			audioLib().alSourcef(slot->source, AL_GAIN, 1.f);
			if (!_checkALError()) {
				return failed();
			}
			// A sound that ends during a pause fade keeps its position; otherwise the position
			// returns to 0.
			if (slot->state == AudioPlayer::Pausing) {
				slot->state = AudioPlayer::PausedAtEnd;
			} else {
				slot->state = AudioPlayer::StoppedAtEnd;
				slot->position = 0;
			}
			result |= EmitStopped;
		} else if (1000 * played >= int64(kFadeDurationMs) * slot->frequency) {
			// The fade is over once 500 ms of sound have played: 24000 frames at 48000 a second.
			fading = false;
			audioLib().alSourcef(slot->source, AL_GAIN, ALfloat(volume));
			if (!_checkALError()) {
				return failed();
			}
			switch (slot->state) {
			case AudioPlayer::Finishing:
				audioLib().alSourceStop(slot->source);
				if (!_checkALError()) {
					return failed();
				}
				slot->state = AudioPlayer::Stopped;
				slot->position = 0;
				// Keeps the position report below from overwriting the 0 just set.
				state = AL_STOPPED;
				break;
			case AudioPlayer::Pausing:
				audioLib().alSourcePause(slot->source);
				if (!_checkALError()) {
					return failed();
				}
				slot->state = AudioPlayer::Paused;
				break;
			case AudioPlayer::Starting:
			case AudioPlayer::Resuming:
				slot->state = AudioPlayer::Playing;
				playing = true;
				break;
			}
		} else {
			// With queueStart 96000, offset 4800 and fadeStart 90000, 10800 frames have played. At
			// 48000 a second that is 225 of 500 ms, so the fraction is 0.45, or 0.55 when fading
			// out.
			auto fraction = (1000. * played) / (double(kFadeDurationMs) * slot->frequency);
			if (slot->state == AudioPlayer::Pausing || slot->state == AudioPlayer::Finishing) {
				fraction = 1. - fraction;
			}
			audioLib().alSourcef(slot->source, AL_GAIN, ALfloat(fraction * volume));
			if (!_checkALError()) {
				return failed();
			}
		}
	} else if (playing && (state == AL_PLAYING || !slot->loading)) {
		if (state != AL_PLAYING) {
			playing = false;
			audioLib().alSourceStop(slot->source);
			if (!_checkALError()) {
				return failed();
			}
			audioLib().alSourcef(slot->source, AL_GAIN, 1.f);
			if (!_checkALError()) {
				return failed();
			}
			slot->state = AudioPlayer::StoppedAtEnd;
			slot->position = 0;
			result |= EmitStopped;
		} else if (volumeChanged) {
			audioLib().alSourcef(slot->source, AL_GAIN, ALfloat(volume));
			if (!_checkALError()) {
				return failed();
			}
		}
	}
	if (state == AL_PLAYING && int64(offset) + slot->queueStart - slot->position >= kPositionReportFrames) {
		slot->position = int64(offset) + slot->queueStart;
		result |= EmitPositionUpdated;
	}
	if (playing || slot->state == AudioPlayer::Starting || slot->state == AudioPlayer::Resuming) {
		// Asks for more once less than kPreloadFrames lie between the position and duration minus
		// remainingSamples. With a duration of 1000000 and 600000 remaining, that is past position
		// 160000. Setting loading stops the next passes from asking again.
		if (!slot->loading && slot->remainingSamples > 0
			&& slot->position + kPreloadFrames + slot->remainingSamples > slot->duration) {
			slot->loading = true;
			result |= EmitNeedToPreload;
		}
	}
	if (playing) {
		hasPlaying = true;
	}
	if (fading) {
		hasFading = true;
	}
	return result;
}

void AudioPlayerFader::onPauseTimer() {
	QMutexLocker lock(&_pauseMutex);
	// The timer may fire before a queued stop reaches it; the flag, cleared at once by
	// resumeDevice(), then prevents the pause.
	if (_pausePending) {
		_devicePaused = true;
		if (const auto device = Audio::outputDevice()) {
			audioLib().alcDevicePauseSOFT(device);
		}
	}
}

void AudioPlayerFader::onPauseTimerStop() {
	if (_pauseTimer.isActive()) {
		_pauseTimer.stop();
	}
}

// Acts only on a change, so repeated calls do not restart the fade.
void AudioPlayerFader::onSuppressSong() {
	if (!_duckSongs) {
		_duckSongs = true;
		_duckSongsAnimating = true;
		_duckSongStart = getms();
		_duckSongVolume.start(st::suppressSong);
		onTimer();
	}
}

void AudioPlayerFader::onUnsuppressSong() {
	if (_duckSongs) {
		_duckSongs = false;
		_duckSongsAnimating = true;
		_duckSongStart = getms();
		_duckSongVolume.start(1.);
		onTimer();
	}
}

// Has no such check: another sound during the first restarts the whole course from now.
void AudioPlayerFader::onSuppressAll() {
	_duckAll = true;
	_duckAllAnimating = true;
	_duckAllStart = getms();
	_duckAllVolume.start(st::suppressAll);
	onTimer();
}

// The flag makes the next pass write the gain even to songs that are not fading.
void AudioPlayerFader::onSongVolumeChanged() {
	_songVolumeDirty = true;
	onTimer();
}

void AudioPlayerFader::resumeDevice() {
	QMutexLocker lock(&_pauseMutex);
	_pausePending = false;
	emit stopPauseDevice();
	if (_devicePaused) {
		_devicePaused = false;
		if (const auto device = Audio::outputDevice()) {
			audioLib().alcDeviceResumeSOFT(device);
		}
	}
}

bool AudioPlayerFader::devicePaused() {
	QMutexLocker lock(&_pauseMutex);
	return _devicePaused;
}
