#pragma once

// The player's clock, on a thread of its own: steps the fades, ducks songs under voice messages
// and everything under the new-message sound, reports positions, notices the ends of tracks, asks
// the loader for more before a track runs dry and pauses the output device when nothing sounded
// for 3 seconds.

#include "model/audio.h"
#include "gui/animation.h"

#include <QMutex>
#include <QTimer>

class AudioPlayerFader : public QObject {
	Q_OBJECT

public:
	explicit AudioPlayerFader(QThread *thread);

	// Any thread, with or without the player mutex (never with the pause mutex).
	void resumeDevice();
	bool devicePaused();

signals:
	void error(const AudioMsgUid &audio);
	void error(const SongMsgUid &song);
	void playPositionUpdated(const AudioMsgUid &audio);
	void playPositionUpdated(const SongMsgUid &song);
	void audioStopped(const AudioMsgUid &audio);
	void audioStopped(const SongMsgUid &song);
	void needToPreload(const AudioMsgUid &audio);
	void needToPreload(const SongMsgUid &song);

	void stopPauseDevice();

public slots:
	void onInit();
	void onTimer();

	void onPauseTimer();
	void onPauseTimerStop();

	void onSuppressSong();
	void onUnsuppressSong();
	void onSuppressAll();
	void onSongVolumeChanged();

private:
	enum {
		EmitError = 1,
		EmitStopped = 2,
		EmitPositionUpdated = 4,
		EmitNeedToPreload = 8,
	};
	int32 updateOnePlayback(AudioPlayer::Msg *slot, bool &hasPlaying, bool &hasFading, double volume,
		bool volumeChanged);

	QTimer _fadeTimer;
	QTimer _pauseTimer;
	QMutex _pauseMutex;
	bool _pausePending = false;
	bool _devicePaused = true;

	bool _duckAll = false;
	bool _duckAllAnimating = false;
	bool _duckSongs = false;
	bool _duckSongsAnimating = false;
	bool _songVolumeDirty = false;
	anim::FloatValue _duckAllVolume = anim::FloatValue(1., 1.);
	anim::FloatValue _duckSongVolume = anim::FloatValue(1., 1.);
	uint64 _duckAllStart = 0;
	uint64 _duckSongStart = 0;
};
