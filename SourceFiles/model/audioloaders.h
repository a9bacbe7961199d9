#pragma once

// Feeds the player's OpenAL sources, on a thread of its own: one decoder for the current voice
// message and one for the current song, each decoding about a mebibyte at a time into the next
// of its slot's three buffers. Decoding runs without the player mutex.

#include "model/audio.h"

#include <memory>

class AudioPlayerLoader;

class AudioPlayerLoaders : public QObject {
	Q_OBJECT

public:
	explicit AudioPlayerLoaders(QThread *thread);
	~AudioPlayerLoaders() override;

signals:
	void error(const AudioMsgUid &audio);
	void error(const SongMsgUid &song);
	void needToCheck();

public slots:
	void onInit();

	void onStart(const AudioMsgUid &audio, qint64 position);
	void onStart(const SongMsgUid &song, qint64 position);

	void onLoad(const AudioMsgUid &audio);
	void onLoad(const SongMsgUid &song);

	void onCancel(const AudioMsgUid &audio);
	void onCancel(const SongMsgUid &song);

private:
	enum SetupError {
		SetupFailedAtStart = 0,
		SetupNotCurrent = 1,
		SetupLoadedToEnd = 2,
		SetupStartedNew = 3,
	};

	AudioMsgUid clearAudio();
	SongMsgUid clearSong();
	void clear(MediaOverviewType type);
	// The decoder of the kind, no longer this object's: closing a file and FFmpeg's state takes
	// a while, so it is deleted once the player mutex is released.
	std::unique_ptr<AudioPlayerLoader> take(MediaOverviewType type);
	void emitError(MediaOverviewType type);
	void loadData(MediaOverviewType type, const void *objId, qint64 position);
	AudioPlayerLoader *setupLoader(MediaOverviewType type, const void *objId, SetupError &outcome, qint64 position);
	// With the player mutex held: the current slot while the loading still belongs to it.
	AudioPlayer::Msg *checkLoader(MediaOverviewType type);

	AudioMsgUid _audio;
	AudioPlayerLoader *_audioLoader = nullptr;
	SongMsgUid _song;
	AudioPlayerLoader *_songLoader = nullptr;
};
