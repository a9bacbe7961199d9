/*
 * Turns the player's start, load and cancel requests into decoded sound in the slots' OpenAL
 * buffers. Both kinds of start and load request end in loadData(): setupLoader() finds or opens
 * the decoder, the decoder fills a chunk, and checkLoader() confirms under the player mutex that
 * the slot still wants it before the chunk is queued. The slot's loading flag ties this together:
 * onStart() sets it, setupLoader() refuses a slot without it, onCancel() clears it to stop a load
 * under way, and loadData() clears it once the chunk is queued. The decoder pointers own their
 * objects and change together with the id beside them.
 */
#include "model/audioloaders.h"

#include <memory>

#include "model/audio_p.h"
#include "core/logs.h"
#include "core/settings.h"
#include "model/ffmpegloader.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace {

// A threshold, not a limit: the size is tested before each read, so a chunk can pass it by what
// the last read added.
constexpr auto kChunkBytes = 1024 * 1024;

} // namespace

AudioPlayerLoaders::AudioPlayerLoaders(QThread *thread) {
	moveToThread(thread);
}

AudioPlayerLoaders::~AudioPlayerLoaders() {
	delete _audioLoader;
	delete _songLoader;
}

void AudioPlayerLoaders::onInit() {
}

// The old decoder goes first, so setupLoader() has to open a new one at the position, even when
// the same message starts again.
void AudioPlayerLoaders::onStart(const AudioMsgUid &audio, qint64 position) {
	clearAudio();
	{
		PlayerLocker lock;
		const auto player = audioPlayer();
		if (!player) {
			return;
		}
		// Has to be set before loadData(), because setupLoader() takes a slot that is not loading
		// for one that is not current.
		player->_voiceSlots[player->_currentVoice].loading = true;
	}
	loadData(OverviewAudios, &audio, position);
}

void AudioPlayerLoaders::onStart(const SongMsgUid &song, qint64 position) {
	clearSong();
	{
		PlayerLocker lock;
		const auto player = audioPlayer();
		if (!player) {
			return;
		}
		player->_songSlots[player->_currentSong].loading = true;
	}
	loadData(OverviewAudioDocuments, &song, position);
}

// Goes on from where the kept decoder stopped. The 0 counts only when setupLoader() has to open a
// new decoder.
void AudioPlayerLoaders::onLoad(const AudioMsgUid &audio) {
	loadData(OverviewAudios, &audio, 0);
}

void AudioPlayerLoaders::onLoad(const SongMsgUid &song) {
	loadData(OverviewAudioDocuments, &song, 0);
}

// The decoder is dropped only if it belongs to this message, while the flag is cleared in every
// slot that holds the message.
void AudioPlayerLoaders::onCancel(const AudioMsgUid &audio) {
	if (_audio == audio) {
		clearAudio();
	}
	PlayerLocker lock;
	const auto player = audioPlayer();
	if (!player) {
		return;
	}
	for (auto &slot : player->_voiceSlots) {
		if (slot.audio == audio) {
			slot.loading = false;
		}
	}
}

void AudioPlayerLoaders::onCancel(const SongMsgUid &song) {
	if (_song == song) {
		clearSong();
	}
	PlayerLocker lock;
	const auto player = audioPlayer();
	if (!player) {
		return;
	}
	for (auto &slot : player->_songSlots) {
		if (slot.song == song) {
			slot.loading = false;
		}
	}
}

// Returns the id it forgets, so that emitError() can still name the item after the decoder is
// gone.
AudioMsgUid AudioPlayerLoaders::clearAudio() {
	const auto result = _audio;
	_audio = AudioMsgUid();
	delete std::exchange(_audioLoader, nullptr);
	return result;
}

SongMsgUid AudioPlayerLoaders::clearSong() {
	const auto result = _song;
	_song = SongMsgUid();
	delete std::exchange(_songLoader, nullptr);
	return result;
}

void AudioPlayerLoaders::clear(MediaOverviewType type) {
	if (type == OverviewAudios) {
		clearAudio();
	} else if (type == OverviewAudioDocuments) {
		clearSong();
	}
}

std::unique_ptr<AudioPlayerLoader> AudioPlayerLoaders::take(MediaOverviewType type) {
	if (type == OverviewAudios) {
		_audio = AudioMsgUid();
		return std::unique_ptr<AudioPlayerLoader>(std::exchange(_audioLoader, nullptr));
	} else if (type == OverviewAudioDocuments) {
		_song = SongMsgUid();
		return std::unique_ptr<AudioPlayerLoader>(std::exchange(_songLoader, nullptr));
	}
	return nullptr;
}

void AudioPlayerLoaders::emitError(MediaOverviewType type) {
	if (type == OverviewAudios) {
		emit error(clearAudio());
	} else if (type == OverviewAudioDocuments) {
		emit error(clearSong());
	}
}

// Decodes one chunk and queues it. The objId must point to an AudioMsgUid for OverviewAudios and
// to a SongMsgUid for OverviewAudioDocuments, as setupLoader() casts it by the type alone.
void AudioPlayerLoaders::loadData(MediaOverviewType type, const void *objId, qint64 position) {
	auto outcome = SetupFailedAtStart;
	const auto loader = setupLoader(type, objId, outcome, position);
	if (!loader) {
		// The other outcomes stay silent here: setupLoader() has logged them, and has itself
		// emitted the error for an item that was not current.
		if (outcome == SetupFailedAtStart) {
			emitError(type);
		}
		return;
	}

	const auto started = (outcome == SetupStartedNew);
	auto finished = false;
	// Only a new decoder that fails before giving any sound is an error. A negative result later,
	// or from a continued decoder, counts as the end of the track, and what was decoded so far is
	// still queued.
	auto errorAtStart = started;
	QByteArray chunk;
	int64 frames = 0;
	const auto frequency = loader->frequency();
	const auto format = loader->format();
	while (chunk.size() < kChunkBytes) {
		const auto result = loader->readMore(chunk, frames);
		if (result < 0) {
			if (errorAtStart) {
				{
					PlayerLocker lock;
					if (const auto slot = checkLoader(type)) {
						slot->state = AudioPlayer::StoppedAtStart;
						slot->position = 0;
					}
				}
				emitError(type);
				return;
			}
			finished = true;
			break;
		} else if (result > 0) {
			errorAtStart = false;
		}
		// Declared before the lock and so destroyed after it: the decoder is closed with the mutex
		// free. Taking the mutex anew after each read lets a cancel or a change of track end the
		// loop early.
		std::unique_ptr<AudioPlayerLoader> ended;
		PlayerLocker lock;
		if (!checkLoader(type)) {
			ended = take(type);
			return;
		}
	}

	// Both act once the mutex is released.
	std::unique_ptr<AudioPlayerLoader> ended;
	DeviceResumeAfterUnlock resume;
	PlayerLocker lock;
	const auto slot = checkLoader(type);
	if (!slot) {
		ended = take(type);
		return;
	}
	const auto failed = [&] {
		slot->state = AudioPlayer::StoppedAtError;
		slot->position = 0;
		emitError(type);
	};

	// A new decoder starts the slot's queue afresh. The source is stopped first because OpenAL
	// unqueues only processed buffers, and stopping makes all queued ones processed. Each unqueue
	// writes back the name it removed, the oldest, so the three names may change places in the
	// array, but none is lost.
	if (started) {
		if (slot->source) {
			audioLib().alSourceStop(slot->source);
			for (auto i = 0; i != 3; ++i) {
				if (slot->bufferSamples[i]) {
					audioLib().alSourceUnqueueBuffers(slot->source, 1, slot->buffers + i);
					slot->bufferSamples[i] = 0;
				}
			}
			slot->nextBuffer = 0;
		}
		// Positions are counted in samples of the track: with a duration of 480000 and a start at
		// 96000, the queue begins at 96000 and 384000 remain.
		slot->queueStart = position;
		slot->remainingSamples = slot->duration - position;
		slot->position = 0;
		slot->fadeStart = 0;
	}
	if (frames) {
		if (!slot->source) {
			audioLib().alGenSources(1, &slot->source);
			audioLib().alSourcef(slot->source, AL_PITCH, 1.f);
			audioLib().alSource3f(slot->source, AL_POSITION, 0.f, 0.f, 0.f);
			audioLib().alSource3f(slot->source, AL_VELOCITY, 0.f, 0.f, 0.f);
			audioLib().alSourcei(slot->source, AL_LOOPING, AL_FALSE);
		}
		if (!slot->buffers[slot->nextBuffer]) {
			audioLib().alGenBuffers(3, slot->buffers);
		}
		if (!_checkALError()) {
			return failed();
		}
		const auto index = slot->nextBuffer;
		if (slot->bufferSamples[index]) {
			// The oldest buffer of the ring has been played by now.
			audioLib().alSourceUnqueueBuffers(slot->source, 1, slot->buffers + index);
			// The queue now begins one buffer later. With three buffers of 250000 samples queued
			// from 0, the fourth chunk reuses buffer 0 and queueStart becomes 250000.
			slot->queueStart += slot->bufferSamples[index];
		}
		slot->bufferSamples[index] = frames;
		// Must follow the unqueueing, since OpenAL refuses new data for a buffer that is still
		// queued on a source.
		audioLib().alBufferData(slot->buffers[index], format, chunk.constData(), chunk.size(), frequency);
		audioLib().alSourceQueueBuffers(slot->source, 1, slot->buffers + index);
		slot->remainingSamples -= frames;
		slot->nextBuffer = (index + 1) % 3;
		if (!_checkALError()) {
			return failed();
		}
	} else {
		finished = true;
	}
	if (finished) {
		slot->remainingSamples = 0;
		// The duration the decoder announced gives way to what was really decoded: a queue
		// starting at 250000 with buffers of 250000, 250000 and 100000 makes 850000.
		slot->duration = slot->queueStart + slot->bufferSamples[0] + slot->bufferSamples[1] + slot->bufferSamples[2];
		ended = take(type);
	}
	slot->loading = false;
	// A slot in another state, such as a paused one, keeps its new buffer queued without being
	// started.
	if (slot->state == AudioPlayer::Resuming || slot->state == AudioPlayer::Playing
		|| slot->state == AudioPlayer::Starting) {
		ALint state = AL_INITIAL;
		audioLib().alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
		if (!_checkALError()) {
			return failed();
		}
		// The source is new or ran dry before this chunk came. One still playing goes on into the
		// new buffer by itself.
		if (state != AL_PLAYING) {
			// The player ends this thread before its fader's.
			resume.request(audioPlayer()->_fader);
			// Set before playing, as a new source has OpenAL's default gain of 1. The user's song
			// volume does not apply to voice messages.
			const auto volume = (type == OverviewAudios) ? allDuckGain : (cSongVolume() * songDuckGain);
			audioLib().alSourcef(slot->source, AL_GAIN, ALfloat(volume));
			if (!_checkALError()) {
				return failed();
			}
			audioLib().alSourcePlay(slot->source);
			if (!_checkALError()) {
				return failed();
			}
			emit needToCheck();
		}
	}
}

// Works in two locked steps with the slow opening between them, so all that was learned about the
// slot in the first is checked again in the second. The returned decoder stays owned by this
// object.
AudioPlayerLoader *AudioPlayerLoaders::setupLoader(MediaOverviewType type, const void *objId, SetupError &outcome,
	qint64 position) {
	outcome = SetupFailedAtStart;
	QString filePath;
	QByteArray fileData;
	AudioPlayerLoader **loader = nullptr;
	std::unique_ptr<AudioPlayerLoader> replaced;
	{
		PlayerLocker lock;
		const auto player = audioPlayer();
		if (!player) {
			return nullptr;
		}

		AudioPlayer::Msg *slot = nullptr;
		auto sameItem = false;
		if (type == OverviewAudios) {
			const auto &audio = *static_cast<const AudioMsgUid *>(objId);
			auto &current = player->_voiceSlots[player->_currentVoice];
			if (current.audio == audio && current.loading) {
				slot = &current;
				loader = &_audioLoader;
				sameItem = (_audio == audio);
			} else {
				emit error(audio);
			}
		} else if (type == OverviewAudioDocuments) {
			const auto &song = *static_cast<const SongMsgUid *>(objId);
			auto &current = player->_songSlots[player->_currentSong];
			if (current.song == song && current.loading) {
				slot = &current;
				loader = &_songLoader;
				sameItem = (_song == song);
			} else {
				emit error(song);
			}
		}
		if (!slot) {
			PEXI_LOG_ERROR(QStringLiteral("Audio Error: trying to load part of audio, that is not current at the moment"));
			outcome = SetupNotCurrent;
			return nullptr;
		}

		// A decoder of another item, or one whose check() refuses the slot's file or data, cannot
		// be continued.
		if (*loader && (!sameItem || !(*loader)->check(slot->filePath, slot->fileData))) {
			replaced = take(type);
		}
		if (*loader) {
			if (!slot->remainingSamples) {
				outcome = SetupLoadedToEnd;
				PEXI_LOG_ERROR(QStringLiteral("Audio Error: trying to load part of audio, that is already loaded to the end"));
				return nullptr;
			}
			// The outcome is left at SetupFailedAtStart: with a decoder returned, loadData() only
			// asks whether it is SetupStartedNew.
			return *loader;
		}
		// Recorded before the opening, because emitError() takes the item's id from here if that
		// fails.
		if (type == OverviewAudios) {
			_audio = *static_cast<const AudioMsgUid *>(objId);
		} else {
			_song = *static_cast<const SongMsgUid *>(objId);
		}
		// Copies, since the slot may be given to another item once the mutex is released.
		filePath = slot->filePath;
		fileData = slot->fileData;
	}

	// The file's reads and FFmpeg's probe and seek take tens of milliseconds: the interface
	// thread may ask for the player's state meanwhile.
	auto opened = std::unique_ptr<AudioPlayerLoader>();
	auto header = fileData.mid(0, 8);
	auto headerError = QString();
	// Data in memory wins over the path. Fewer than 8 bytes from either, say a file of 5, are
	// refused before FFmpeg sees them.
	if (fileData.isEmpty()) {
		QFile file(filePath);
		if (!file.open(QIODevice::ReadOnly)) {
			headerError = QStringLiteral("Audio Error: could not open file '%1'").arg(filePath);
		} else {
			header = file.read(8);
		}
	}
	if (headerError.isEmpty() && header.size() < 8) {
		const auto size = fileData.isEmpty() ? QFileInfo(filePath).size() : qint64(fileData.size());
		headerError = QStringLiteral("Audio Error: could not read header from file '%1', data size %2")
			.arg(filePath).arg(size);
	}
	if (!headerError.isEmpty()) {
		PEXI_LOG_ERROR(headerError);
	} else {
		opened = std::make_unique<FFMpegLoader>(filePath, fileData);
		if (!opened->open(position) || opened->duration() <= 0) {
			opened = nullptr;
		}
	}

	PlayerLocker lock;
	const auto player = audioPlayer();
	auto slot = static_cast<AudioPlayer::Msg *>(nullptr);
	if (player && type == OverviewAudios) {
		auto &current = player->_voiceSlots[player->_currentVoice];
		if (current.audio == *static_cast<const AudioMsgUid *>(objId)) {
			slot = &current;
		}
	} else if (player && type == OverviewAudioDocuments) {
		auto &current = player->_songSlots[player->_currentSong];
		if (current.song == *static_cast<const SongMsgUid *>(objId)) {
			slot = &current;
		}
	}
	// A cancel, another item or another source for the same item all end here. The opened decoder
	// was declared before the lock, so it is closed after the release.
	if (!slot || !slot->loading || slot->filePath != filePath || slot->fileData.size() != fileData.size()) {
		// Playing changed while the file was opened.
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: playing changed while loading"));
		replaced = take(type);
		outcome = SetupNotCurrent;
		return nullptr;
	}
	// The outcome is still SetupFailedAtStart, which makes loadData() emit the error.
	if (!opened) {
		slot->state = AudioPlayer::StoppedAtStart;
		slot->position = 0;
		return nullptr;
	}
	*loader = opened.release();
	slot->duration = (*loader)->duration();
	slot->frequency = (*loader)->frequency();
	if (!slot->frequency) {
		slot->frequency = 48000;
	}
	outcome = SetupStartedNew;
	return *loader;
}

// Also null when the player is gone. A null result tells loadData() to give up its decoder and
// leave the slot alone.
AudioPlayer::Msg *AudioPlayerLoaders::checkLoader(MediaOverviewType type) {
	const auto player = audioPlayer();
	if (!player) {
		return nullptr;
	}
	AudioPlayer::Msg *slot = nullptr;
	AudioPlayerLoader *loader = nullptr;
	auto sameItem = false;
	if (type == OverviewAudios) {
		auto &current = player->_voiceSlots[player->_currentVoice];
		slot = &current;
		loader = _audioLoader;
		sameItem = (current.audio == _audio);
	} else if (type == OverviewAudioDocuments) {
		auto &current = player->_songSlots[player->_currentSong];
		slot = &current;
		loader = _songLoader;
		sameItem = (current.song == _song);
	}
	if (!slot || !loader || !sameItem || !slot->loading || !loader->check(slot->filePath, slot->fileData)) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: playing changed while loading"));
		return nullptr;
	}
	return slot;
}
