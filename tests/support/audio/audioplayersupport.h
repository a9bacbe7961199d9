#pragma once

// Records to play and a look at the player's slots, for the tests that run the player.

#include "model/audio_p.h"
#include "model/structs.h"

#include <memory>
#include <vector>

namespace AudioTest {

// Voice-note and song records holding their sound in memory, alive as long as this object.
class Records {
public:
	AudioMsgUid voice(const QByteArray &data) {
		const auto id = QString("voice%1").arg(_voices.size());
		_voices.push_back(std::make_unique<AudioData>(id));
		_voices.back()->setData(data);
		return AudioMsgUid(_voices.back().get(), id + "-message");
	}
	SongMsgUid song(const QByteArray &data) {
		const auto id = QString("song%1").arg(_songs.size());
		_songs.push_back(std::make_unique<DocumentData>(id, id + ".wav", QString(), 1, "audio/x-wav", false,
			QString(), data.size()));
		_songs.back()->data = data;
		_songs.back()->setSong(SongData());
		return SongMsgUid(_songs.back().get(), id + "-message");
	}
	void clear() {
		_voices.clear();
		_songs.clear();
	}

private:
	std::vector<std::unique_ptr<AudioData>> _voices;
	std::vector<std::unique_ptr<DocumentData>> _songs;
};

inline AudioPlayer::Msg slot(MediaOverviewType type, int index) {
	return AudioPlayerInspector::slot(type, index);
}

inline AudioPlayer::Msg current(MediaOverviewType type) {
	return slot(type, AudioPlayerInspector::currentIndex(type));
}

inline ALint sourceState(const AudioPlayer::Msg &slot) {
	ALint state = AL_INITIAL;
	if (slot.source) {
		audioLib().alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
	}
	return state;
}

// Loaded and sounding.
inline bool sounding(const AudioPlayer::Msg &slot) {
	return !slot.loading && slot.source && sourceState(slot) == AL_PLAYING;
}

} // namespace AudioTest
