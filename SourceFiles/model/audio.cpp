/*
 * Plays voice notes, songs and the notification sound through OpenAL and passes FFmpeg's log lines
 * into the program's log. audioStart brings up the library, the player, the recorder and the
 * output device once, and audioFinish ends the threads before it takes the OpenAL objects down.
 * AudioPlayer keeps rings of slots for voices and songs: its methods change a slot's state under
 * playerMutex and signal the loader and fader threads, which report positions, stops and errors
 * back. Each release of the mutex through PlayerLocker publishes a copy of the current slots, and
 * the state getters read that copy without waiting for playerMutex.
 */
#include "model/audio_p.h"

#include "model/audiofader.h"
#include "model/audioloaders.h"
#include "model/audiowav.h"
#include "cloudfile/cloudfileloaders.h"
#include "core/logs.h"
#include "core/settings.h"
#include "model/structs.h"
#include "style/style.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QVector>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>


// Guards the slots, the Player pointer and the two duck gains. It is not recursive, so a method
// that holds it has to release it before calling another that locks.
QMutex playerMutex;
// Factors on the volume, 1 meaning no ducking. Voices play at allDuckGain, songs at the song
// volume times songDuckGain.
double allDuckGain = 1.;
double songDuckGain = 1.;

namespace {

// Set in audioInit and cleared in the player's destructor, both under playerMutex.
AudioPlayer *Player = nullptr;
// Set before the first attempt and not reset here, so a failed start is not repeated at every
// sound.
bool StartTried = false;

// The QPointer turns null when the receiver is destroyed, and audioInit then skips the callback.
struct PlayerFollower {
	QPointer<QObject> receiver;
	std::function<void(AudioPlayer*)> callback;
};
QVector<PlayerFollower> &playerFollowers() {
	static QVector<PlayerFollower> result;
	return result;
}
AudioCapture *Capture = nullptr;

ALCdevice *OutputDevice = nullptr;
ALCcontext *OutputContext = nullptr;
ALuint NotifySource = 0;
ALuint NotifyBuffer = 0;
uint64 NotifyLengthMs = 0;

// takeSlot and the inspector index _voiceSlots and _songSlots up to this count, so it may not
// exceed the size of those arrays.
constexpr auto kSlotCount = 4;

QString alcErrorText(ALCdevice *device, ALCenum code) {
	const auto text = audioLib().alcGetString(device, code);
	return text ? QString::fromLatin1(text) : QString();
}

void ffmpegLog(void *context, int level, const char *format, va_list list) {
	// FFmpeg calls a custom callback for every level, so the filter has to be here. Lower numbers
	// are more serious.
	if (level > audioLib().av_log_get_level()) {
		return;
	}
	char line[1024] = { 0 };
	// FFmpeg keeps in this whether the next piece begins a new line. It is per thread, so that
	// lines logged by different threads do not disturb each other's prefix.
	thread_local int printPrefix = 1;
	audioLib().av_log_format_line2(context, level, format, list, line, sizeof(line), &printPrefix);
	const auto text = QString::fromUtf8(line).trimmed();
	if (text.isEmpty()) {
		return;
	}
	const auto message = QStringLiteral("FFmpeg: ") + text;
	if (level <= AV_LOG_ERROR) {
		PEXI_LOG_ERROR(message);
	} else {
		PEXI_LOG_WARN(message);
	}
}

// The first buffer stands for all three, which are deleted and zeroed as one set.
void deleteSlotSources(AudioPlayer::Msg &slot) {
	if (audioLib().alIsSource(slot.source)) {
		audioLib().alSourceStop(slot.source);
	}
	if (audioLib().alIsBuffer(slot.buffers[0])) {
		audioLib().alDeleteBuffers(3, slot.buffers);
		for (auto i = 0; i != 3; ++i) {
			slot.buffers[i] = 0;
			slot.bufferSamples[i] = 0;
		}
	}
	if (audioLib().alIsSource(slot.source)) {
		audioLib().alDeleteSources(1, &slot.source);
		slot.source = 0;
	}
}

} // namespace

namespace {

// A device that keeps failing fails the same way on every sound: each error is logged once, and
// again when it changes, with how often the one before came meanwhile.
bool logAudioError(const char *kind, int code, const QString &text) {
	// The lock keeps the last line and its count consistent when threads report errors at the same
	// time.
	static QMutex lock;
	static QString last;
	static int repeated = 0;
	const auto line = QStringLiteral("Audio Error: (%1) %2, %3").arg(QLatin1String(kind)).arg(code).arg(text);
	QMutexLocker guard(&lock);
	if (line == last) {
		++repeated;
		return false;
	}
	if (repeated > 0) {
		// The same error five times in a row is logged once, and the next different one first adds
		// "(4 times more)".
		PEXI_LOG_WARN(QStringLiteral("%1 (%2 times more)").arg(last).arg(repeated));
	}
	last = line;
	repeated = 0;
	PEXI_LOG_WARN(line);
	// The result is false on both paths, so the checks below can return this call directly as
	// their own failure.
	return false;
}

} // namespace

bool _checkALCError() {
	const auto code = audioLib().alcGetError(OutputDevice);
	if (code != ALC_NO_ERROR) {
		return logAudioError("alc", code, alcErrorText(OutputDevice, code));
	}
	return true;
}

bool _checkCaptureError(ALCdevice *device) {
	const auto code = audioLib().alcGetError(device);
	if (code != ALC_NO_ERROR) {
		return logAudioError("capture", code, alcErrorText(device, code));
	}
	return true;
}

// Reading the error also clears it. One check therefore covers all AL calls since the last one,
// and an error left unchecked earlier shows up here.
bool _checkALError() {
	const auto code = audioLib().alGetError();
	if (code != AL_NO_ERROR) {
		const auto text = audioLib().alGetString(code);
		return logAudioError("al", code, text ? QString::fromLatin1(text) : QString());
	}
	return true;
}

namespace Audio {

ALCdevice *outputDevice() {
	return OutputDevice;
}

ALuint notifySource() {
	return NotifySource;
}

uint64 notifyLengthMs() {
	return NotifyLengthMs;
}

// The data is parsed before the source is touched, so an unreadable sound leaves the previous one
// in place.
bool loadNotifySound(const QByteArray &wave) {
	WaveSound sound;
	if (!parseWave(wave, &sound)) {
		return false;
	}
	const auto stereo = (sound.channels == 2);
	// Any sample size other than one byte is taken as 16-bit.
	const auto format = (sound.bytesPerSample == 1)
		? (stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
		: (stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
	// The silence in front lets the device wake up before the first sample sounds.
	const auto samples = sound.withLeadingSilence();
	// OpenAL refuses to refill a buffer that is attached to a source, so the source is stopped and
	// let go of the buffer first, then given it again.
	audioLib().alSourceStop(NotifySource);
	audioLib().alSourcei(NotifySource, AL_BUFFER, 0);
	audioLib().alBufferData(NotifyBuffer, format, samples.constData(), samples.size(), sound.sampleRate);
	audioLib().alSourcei(NotifySource, AL_BUFFER, ALint(NotifyBuffer));
	{
		PlayerLocker lock;
		NotifyLengthMs = sound.lengthMs();
	}
	return _checkALError();
}

void installFFmpegLog() {
	if (!loadLibrary()) {
		return;
	}
	// Warnings and worse: at the debug level every decoded packet writes a line.
	audioLib().av_log_set_level(AV_LOG_WARNING);
	audioLib().av_log_set_callback(ffmpegLog);
}

} // namespace Audio

AudioPlayer *audioPlayer() {
	return Player;
}

AudioCapture *audioCapture() {
	return Capture;
}

namespace {

// The player's and the recorder's threads may not outlive the process's end: OpenAL's and
// FFmpeg's own ends would run under them.
void finishAtExit() {
	audioFinish();
}

} // namespace

// Each stage tests what already exists, so a repeated call adds only what is missing. The player
// is made before the device is opened and stays even when there is none; cSetHasAudioPlayer(true)
// is reached only when everything has worked.
void audioInit() {
	// Registered by name so that the ids can travel in queued signals between the threads.
	qRegisterMetaType<AudioMsgUid>("AudioMsgUid");
	qRegisterMetaType<SongMsgUid>("SongMsgUid");
	// Without the libraries there is no player: every caller takes that as no sound.
	if (!Audio::loadLibrary()) {
		cSetHasAudioPlayer(false);
		cSetHasAudioCapture(false);
		return;
	}
	Audio::installFFmpegLog();
	// The static makes the hooks register once, however often audioInit runs.
	static const auto registered = [] {
		// The threads' log lines pass through Qt's message formatting, whose objects are made on
		// first use and destroyed in the reverse order of that: made now, they outlive the hook
		// below that ends the threads, however late the first line comes.
		qFormatLogMessage(QtDebugMsg, QMessageLogContext(), QString());
		qAddPostRoutine(finishAtExit);
		// Both hooks may run: the Qt one when the application object ends, this one at the
		// process's exit. The second finds the pointers already cleared.
		std::atexit(finishAtExit);
		return true;
	}();
	Q_UNUSED(registered);

	if (!Player) {
		const auto player = new AudioPlayer();
		{
			PlayerLocker lock;
			// Published only when fully constructed, and under the mutex, so another thread that
			// locks sees either no player or a complete one.
			Player = player;
		}
		// Player is set and the list emptied before the callbacks run, so one that calls
		// audioWhenPlayer again is answered at once and does not change the list being walked.
		for (const auto &follower : std::exchange(playerFollowers(), {})) {
			if (follower.receiver) {
				follower.callback(player);
			}
		}
	}
	if (!Capture) {
		Capture = new AudioCapture();
		cSetHasAudioCapture(false);
	}

	const auto started = getms();
	// The device is already open from an earlier call, so nothing below is made twice.
	if (OutputDevice) {
		return;
	}
	OutputDevice = audioLib().alcOpenDevice(nullptr);
	if (!OutputDevice) {
		PEXI_LOG_WARN(QStringLiteral("Audio Error: default sound device not present."));
		return;
	}
	// A zero-ended list of pairs, asking for eight stereo sources.
	const ALCint attributes[] = { ALC_STEREO_SOURCES, 8, 0 };
	OutputContext = audioLib().alcCreateContext(OutputDevice, attributes);
	audioLib().alcMakeContextCurrent(OutputContext);
	// One check covers both the creation of the context and making it current. On failure
	// audioFinish takes back everything so far, the player included.
	if (!_checkALCError()) {
		return audioFinish();
	}

	// The first three numbers are the direction the listener faces, the last three the direction
	// of up.
	const ALfloat orientation[] = { 0.f, 0.f, -1.f, 0.f, 1.f, 0.f };
	audioLib().alListener3f(AL_POSITION, 0.f, 0.f, 0.f);
	audioLib().alListener3f(AL_VELOCITY, 0.f, 0.f, 0.f);
	audioLib().alListenerfv(AL_ORIENTATION, orientation);
	// Without a distance model, the volume does not depend on positions.
	audioLib().alDistanceModel(AL_NONE);

	audioLib().alGenSources(1, &NotifySource);
	audioLib().alSourcef(NotifySource, AL_PITCH, 1.f);
	audioLib().alSourcef(NotifySource, AL_GAIN, 1.f);
	audioLib().alSource3f(NotifySource, AL_POSITION, 0.f, 0.f, 0.f);
	audioLib().alSource3f(NotifySource, AL_VELOCITY, 0.f, 0.f, 0.f);
	audioLib().alSourcei(NotifySource, AL_LOOPING, AL_FALSE);
	audioLib().alGenBuffers(1, &NotifyBuffer);
	if (!_checkALError()) {
		return audioFinish();
	}

	QFile file(st::newMsgSound);
	// A missing or unreadable notification sound ends audio as a whole, not just that sound.
	if (!file.open(QIODevice::ReadOnly) || !Audio::loadNotifySound(file.readAll())) {
		return audioFinish();
	}

	// Nothing plays yet: the fader resumes the device for the first sound.
	audioLib().alcDevicePauseSOFT(OutputDevice);
	PEXI_LOG_INFO(QStringLiteral("Audio init time: %1").arg(getms() - started));
	cSetHasAudioPlayer(true);
}

void audioStart() {
	// The flag is set before the attempt, so a call made from inside audioInit would not start it
	// a second time.
	if (!std::exchange(StartTried, true)) {
		audioInit();
	}
}

void audioPreload() {
	// Once a start has been tried, the library has been asked for already.
	if (StartTried) {
		return;
	}
	// On a thread of its own, not the shared pool's: while the load holds the pool's one idle
	// thread for its 70 ms, the next task of the window's (a sign-in's config sync) started a new
	// pool thread, and a thread's start waits for the dynamic loader's lock the load holds.
	try {
		std::thread([] { Audio::loadLibrary(); }).detach();
	} catch (const std::system_error &) {
		// std::thread throws when the system can start no thread; the load then goes to the shared
		// pool after all.
		QThreadPool::globalInstance()->start([] { Audio::loadLibrary(); });
	}
}


// Calls back at once when the player exists, otherwise keeps the callback until audioInit makes
// one. Without the audio libraries that does not happen and the callback stays uncalled.
void audioWhenPlayer(QObject *receiver, std::function<void(AudioPlayer*)> callback) {
	if (const auto player = Player) {
		callback(player);
	} else {
		playerFollowers().push_back({ receiver, std::move(callback) });
	}
}

void audioFinish() {
	// A late sound (a message arriving while the program ends) does not start the threads again.
	StartTried = true;
	if (const auto player = Player) {
		// The destructor clears Player itself and waits for both threads, so no player thread uses
		// the sources, context or device released below.
		delete player;
	}
	if (const auto capture = std::exchange(Capture, nullptr)) {
		delete capture;
	}
	cSetHasAudioCapture(false);
	cSetHasAudioPlayer(false);
	// Without the library there are no OpenAL functions to call, and nothing below was made.
	if (!Audio::libraryLoaded()) {
		return;
	}
	if (audioLib().alIsSource(NotifySource)) {
		audioLib().alSourceStop(NotifySource);
	}
	if (audioLib().alIsBuffer(NotifyBuffer)) {
		if (audioLib().alIsSource(NotifySource)) {
			// A buffer still attached to a source cannot be deleted, so it is detached first.
			audioLib().alSourcei(NotifySource, AL_BUFFER, 0);
		}
		audioLib().alDeleteBuffers(1, &NotifyBuffer);
	}
	NotifyBuffer = 0;
	if (audioLib().alIsSource(NotifySource)) {
		audioLib().alDeleteSources(1, &NotifySource);
	}
	NotifySource = 0;
	if (OutputContext) {
		// A context must not be current when it is destroyed, and the device can be closed only
		// after its context is gone.
		audioLib().alcMakeContextCurrent(nullptr);
		audioLib().alcDestroyContext(OutputContext);
		OutputContext = nullptr;
	}
	if (OutputDevice) {
		audioLib().alcCloseDevice(OutputDevice);
		OutputDevice = nullptr;
	}
}

// Starts audio on first use.
void audioPlayNotify() {
	audioStart();
	const auto player = audioPlayer();
	// Without an output device the sound has nowhere to play (logged once, when it was opened).
	if (!player || !Audio::outputDevice()) {
		return;
	}
	// The device rests paused while nothing plays, so it has to be resumed before the source is
	// started.
	player->resumeDevice();
	audioLib().alSourcePlay(NotifySource);
	// Asks the fader to lower the other sounds, and the next line makes it act now instead of at
	// its next timer run.
	emit player->suppressAll();
	emit player->faderOnTimer();
}

void dumpsFFmpegInfo() {
	if (!Audio::loadLibrary()) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("ffmpeg configuration: %1").arg(QString::fromUtf8(audioLib().avformat_configuration())));
	void *cursor = nullptr;
	while (const auto format = audioLib().av_demuxer_iterate(&cursor)) {
		PEXI_LOG_INFO(QStringLiteral("[In] %1").arg(QString::fromUtf8(format->name)));
	}
	// A null cursor starts a list from its beginning, so it is reset before each kind.
	cursor = nullptr;
	while (const auto format = audioLib().av_muxer_iterate(&cursor)) {
		PEXI_LOG_INFO(QStringLiteral("[Out] %1").arg(QString::fromUtf8(format->name)));
	}
	QString codecs;
	cursor = nullptr;
	while (const auto codec = audioLib().av_codec_iterate(&cursor)) {
		codecs += audioLib().av_codec_is_decoder(codec) ? QStringLiteral("[Dec]") : QStringLiteral("[Enc]");
		switch (codec->type) {
		case AVMEDIA_TYPE_VIDEO: codecs += QStringLiteral("[Video]"); break;
		case AVMEDIA_TYPE_AUDIO: codecs += QStringLiteral("[Audio]"); break;
		default: codecs += QStringLiteral("[Other]"); break;
		}
		// Names are padded on the left to ten characters to keep the columns aligned.
		codecs += QStringLiteral(" %1\n").arg(QString::fromUtf8(codec->name), 10);
	}
	PEXI_LOG_INFO(QStringLiteral("avcodecs:\n%1").arg(codecs));
}

AudioPlayer::AudioPlayer() {
	{
		// A new fader starts without any duck.
		PlayerLocker lock;
		allDuckGain = songDuckGain = 1.;
	}
	_fader = new AudioPlayerFader(&_faderThread);
	_loaders = new AudioPlayerLoaders(&_loaderThread);

	// Requests go out as signals so that the work is done by the fader and the loaders. qOverload
	// picks the voice or the song version of signals that share a name.
	connect(this, &AudioPlayer::faderOnTimer, _fader, &AudioPlayerFader::onTimer);
	connect(this, &AudioPlayer::suppressSong, _fader, &AudioPlayerFader::onSuppressSong);
	connect(this, &AudioPlayer::unsuppressSong, _fader, &AudioPlayerFader::onUnsuppressSong);
	connect(this, &AudioPlayer::suppressAll, _fader, &AudioPlayerFader::onSuppressAll);
	connect(this, &AudioPlayer::songVolumeChanged, _fader, &AudioPlayerFader::onSongVolumeChanged);

	connect(this, qOverload<const AudioMsgUid &, qint64>(&AudioPlayer::loaderOnStart),
		_loaders, qOverload<const AudioMsgUid &, qint64>(&AudioPlayerLoaders::onStart));
	connect(this, qOverload<const SongMsgUid &, qint64>(&AudioPlayer::loaderOnStart),
		_loaders, qOverload<const SongMsgUid &, qint64>(&AudioPlayerLoaders::onStart));
	connect(this, qOverload<const AudioMsgUid &>(&AudioPlayer::loaderOnCancel),
		_loaders, qOverload<const AudioMsgUid &>(&AudioPlayerLoaders::onCancel));
	connect(this, qOverload<const SongMsgUid &>(&AudioPlayer::loaderOnCancel),
		_loaders, qOverload<const SongMsgUid &>(&AudioPlayerLoaders::onCancel));

	connect(&_faderThread, &QThread::started, _fader, &AudioPlayerFader::onInit);
	connect(&_loaderThread, &QThread::started, _loaders, &AudioPlayerLoaders::onInit);
	// Qt still handles deferred deletes while a thread finishes, so both objects go with their
	// threads and the destructor does not delete them.
	connect(&_faderThread, &QThread::finished, _fader, &QObject::deleteLater);
	connect(&_loaderThread, &QThread::finished, _loaders, &QObject::deleteLater);

	// New data from a loader makes the fader look at the slots; the fader in turn asks for more
	// through needToPreload below.
	connect(_loaders, &AudioPlayerLoaders::needToCheck, _fader, &AudioPlayerFader::onTimer);
	connect(_loaders, qOverload<const AudioMsgUid &>(&AudioPlayerLoaders::error),
		this, qOverload<const AudioMsgUid &>(&AudioPlayer::onError));
	connect(_loaders, qOverload<const SongMsgUid &>(&AudioPlayerLoaders::error),
		this, qOverload<const SongMsgUid &>(&AudioPlayer::onError));

	connect(_fader, qOverload<const AudioMsgUid &>(&AudioPlayerFader::needToPreload),
		_loaders, qOverload<const AudioMsgUid &>(&AudioPlayerLoaders::onLoad));
	connect(_fader, qOverload<const SongMsgUid &>(&AudioPlayerFader::needToPreload),
		_loaders, qOverload<const SongMsgUid &>(&AudioPlayerLoaders::onLoad));
	connect(_fader, qOverload<const AudioMsgUid &>(&AudioPlayerFader::playPositionUpdated),
		this, qOverload<const AudioMsgUid &>(&AudioPlayer::updated));
	connect(_fader, qOverload<const SongMsgUid &>(&AudioPlayerFader::playPositionUpdated),
		this, qOverload<const SongMsgUid &>(&AudioPlayer::updated));
	connect(_fader, qOverload<const AudioMsgUid &>(&AudioPlayerFader::audioStopped),
		this, qOverload<const AudioMsgUid &>(&AudioPlayer::onStopped));
	connect(_fader, qOverload<const SongMsgUid &>(&AudioPlayerFader::audioStopped),
		this, qOverload<const SongMsgUid &>(&AudioPlayer::onStopped));
	connect(_fader, qOverload<const AudioMsgUid &>(&AudioPlayerFader::error),
		this, qOverload<const AudioMsgUid &>(&AudioPlayer::onError));
	connect(_fader, qOverload<const SongMsgUid &>(&AudioPlayerFader::error),
		this, qOverload<const SongMsgUid &>(&AudioPlayer::onError));

	// Listeners see an error as a stop, one event loop turn later.
	connect(this, qOverload<const AudioMsgUid &>(&AudioPlayer::stoppedOnError),
		this, qOverload<const AudioMsgUid &>(&AudioPlayer::stopped), Qt::QueuedConnection);
	connect(this, qOverload<const SongMsgUid &>(&AudioPlayer::stoppedOnError),
		this, qOverload<const SongMsgUid &>(&AudioPlayer::stopped), Qt::QueuedConnection);

	// The threads start last: their started signals call onInit, and the connections for that have
	// to be in place.
	_loaderThread.start();
	_faderThread.start();
}

AudioPlayer::~AudioPlayer() {
	{
		PlayerLocker lock;
		// Cleared before the threads are stopped, so audioPlayer() and PlayerLocker no longer
		// reach an object being destroyed.
		if (Player == this) {
			Player = nullptr;
		}
	}
	// The loader and the fader work on the slots' sources until their threads have ended; the
	// loader resumes the device through the fader, so the fader goes last.
	_loaderThread.quit();
	_loaderThread.wait();
	_faderThread.quit();
	_faderThread.wait();
	// No thread works on the slots any more, so they are freed without the lock.
	for (auto &slot : _voiceSlots) {
		deleteSlotSources(slot);
	}
	for (auto &slot : _songSlots) {
		deleteSlotSources(slot);
	}
}

// Null for any other type. The caller has to hold playerMutex, because both the index and the slot
// can change without it.
AudioPlayer::Msg *AudioPlayer::currentSlot(MediaOverviewType type) {
	switch (type) {
	case OverviewAudios: return &_voiceSlots[_currentVoice];
	case OverviewAudioDocuments: return &_songSlots[_currentSong];
	}
	return nullptr;
}

void AudioPlayer::setStoppedState(Msg *slot, int32 state) {
	slot->state = state;
	slot->position = 0;
}

void AudioPlayer::slotError(MediaOverviewType type) {
	if (type == OverviewAudios) {
		onError(_voiceSlots[_currentVoice].audio);
	} else if (type == OverviewAudioDocuments) {
		onError(_songSlots[_currentSong].song);
	}
}

// Records where a fade begins. A negative position means that the source is asked. OpenAL counts
// from the start of the queued buffers, so queueStart is added to get the place in the whole
// recording: offset 12000 with queueStart 96000 gives 108000.
bool AudioPlayer::markFadeStart(MediaOverviewType type, int64 position) {
	const auto current = currentSlot(type);
	if (!current) {
		return false;
	}
	if (position < 0) {
		ALint offset = 0;
		if (audioLib().alIsSource(current->source)) {
			audioLib().alGetSourcei(current->source, AL_SAMPLE_OFFSET, &offset);
		}
		if (!_checkALError()) {
			setStoppedState(current, StoppedAtError);
			slotError(type);
			return false;
		}
		position = offset;
	}
	current->position = current->fadeStart = position + current->queueStart;
	return true;
}

// On failure the slot is already marked stopped and listeners are told, so callers only have to
// return.
bool AudioPlayer::checkSlotALError(MediaOverviewType type) {
	if (_checkALError()) {
		return true;
	}
	if (const auto current = currentSlot(type)) {
		setStoppedState(current, StoppedAtError);
		slotError(type);
	}
	return false;
}

// Returns true only for a paused sound, which is silent and stops at once. A sounding one is set
// to Finishing, reported through fadedStart, and left to the fader.
bool AudioPlayer::fadedStop(MediaOverviewType type, bool *fadedStart) {
	const auto current = currentSlot(type);
	if (!current) {
		return false;
	}
	switch (current->state) {
	case Starting:
	case Resuming:
	case Playing:
		// The state is set before markFadeStart, which may replace it with StoppedAtError; the
		// other order would overwrite that error.
		current->state = Finishing;
		markFadeStart(type);
		if (fadedStart) *fadedStart = true;
		break;
	case Pausing:
		// The fade-out is already running from its own start; only what happens at its end
		// changes.
		current->state = Finishing;
		if (fadedStart) *fadedStart = true;
		break;
	case Paused:
	case PausedAtEnd:
		setStoppedState(current);
		return true;
	}
	return false;
}

// Picks the slot for uid and makes it current. The sound that was current keeps its slot, so it
// can fade out while the new one begins in another.
template <typename Slot, typename Uid>
Slot *AudioPlayer::takeSlot(Slot *all, int32 &current, MediaOverviewType type, const Uid &uid, bool *fadedStart,
		Uid *stopped) {
	auto result = &all[current];
	if (uidOf(*result) == uid) {
		return result;
	}
	// The old sound's id is handed back only when it stopped at once, so that play can announce it
	// after unlocking.
	if (fadedStop(type, fadedStart)) {
		*stopped = uidOf(*result);
	}
	if (uidOf(*result)) {
		emit loaderOnCancel(uidOf(*result));
		emit faderOnTimer();
	}
	auto found = -1;
	for (auto i = 0; i != kSlotCount; ++i) {
		if (uidOf(all[i]) == uid) {
			found = i;
			break;
		}
	}
	// A slot that still holds this sound is used again, otherwise the next in the ring: after
	// index 3 comes 0.
	current = (found >= 0) ? found : ((current + 1) % kSlotCount);
	return &all[current];
}

void AudioPlayer::play(const AudioMsgUid &audio, int64 position) {
	AudioMsgUid stopped;
	{
		PlayerLocker lock;
		auto fadedStart = false;
		const auto current = takeSlot(_voiceSlots, _currentVoice, OverviewAudios, audio, &fadedStart, &stopped);
		current->audio = audio;
		current->filePath = audio.audio ? audio.audio->downloadedPath(true) : QString();
		current->fileData = audio.audio ? audio.audio->data() : QByteArray();
		// Neither a file nor data in memory leaves nothing to decode, which is an error for a
		// voice note.
		if (current->filePath.isEmpty() && current->fileData.isEmpty()) {
			setStoppedState(current, StoppedAtError);
			onError(audio);
		} else {
			// The new sound fades in only when another is fading out; otherwise it begins at full
			// volume.
			current->state = fadedStart ? Starting : Playing;
			current->loading = true;
			emit loaderOnStart(audio, position);
			emit suppressSong();
		}
	}
	// Emitted after the mutex is released, so a listener that locks does not block itself, and the
	// published state it may read is already the new one.
	if (stopped) {
		emit updated(stopped);
	}
}

void AudioPlayer::play(const SongMsgUid &song, int64 position) {
	SongMsgUid stopped;
	auto openDocument = false;
	{
		PlayerLocker lock;
		auto fadedStart = false;
		const auto current = takeSlot(_songSlots, _currentSong, OverviewAudioDocuments, song, &fadedStart, &stopped);
		current->song = song;
		current->filePath = song.song ? song.song->downloadedPath(true) : QString();
		current->fileData = song.song ? song.song->data : QByteArray();
		if (current->filePath.isEmpty() && current->fileData.isEmpty()) {
			// Unlike a voice note, a song without a file is not an error: the document is opened
			// below, unless a loader is already fetching it.
			setStoppedState(current);
			openDocument = song.song && !song.song->loader;
		} else {
			current->state = fadedStart ? Starting : Playing;
			current->loading = true;
			emit loaderOnStart(song, position);
		}
	}
	// Opening may ask where to save the file, in a nested event loop whose repaints read the
	// player's state: the mutex is released by now.
	if (openDocument) {
		const auto document = song.song;
		DocumentOpenLink::doOpen(document);
		document->openOnSave = 0;
		document->openOnSaveMsgUid = QString();
		if (document->loader) {
			document->loader->start(true, true);
		}
	}
	if (stopped) {
		emit updated(stopped);
	}
}

void AudioPlayer::pauseResume(MediaOverviewType type, bool fast) {
	// Declared before the lock and therefore destroyed after it: a requested resume runs once the
	// mutex is free.
	DeviceResumeAfterUnlock resume(_fader);
	PlayerLocker lock;
	const auto current = currentSlot(type);
	if (!current) {
		return;
	}
	const auto volume = (type == OverviewAudios) ? allDuckGain : (cSongVolume() * songDuckGain);
	switch (current->state) {
	case Pausing:
	case Paused:
	case PausedAtEnd: {
		if (current->state == Paused) {
			// Takes the current place from the source, so that the fade-in is counted from there.
			if (!markFadeStart(type)) {
				return;
			}
		} else if (current->state == PausedAtEnd && audioLib().alIsSource(current->source)) {
			// A source that has played out starts again from the beginning, so the remembered
			// place is set first, relative to the queued part: position 100000 with queueStart
			// 96000 gives 4000.
			audioLib().alSourcei(current->source, AL_SAMPLE_OFFSET, ALint(qMax(current->position - current->queueStart, int64(0))));
			if (!checkSlotALError(type)) {
				return;
			}
		}
		current->state = fast ? Playing : Resuming;
		ALint state = AL_INITIAL;
		audioLib().alGetSourcei(current->source, AL_SOURCE_STATE, &state);
		if (!checkSlotALError(type)) {
			return;
		}
		// A sound caught while still fading out is playing already and needs only the change of
		// state.
		if (state != AL_PLAYING) {
			resume.request();
			audioLib().alSourcef(current->source, AL_GAIN, ALfloat(volume));
			if (!checkSlotALError(type)) {
				return;
			}
			audioLib().alSourcePlay(current->source);
			if (!checkSlotALError(type)) {
				return;
			}
		}
		if (type == OverviewAudios) {
			emit suppressSong();
		}
	} break;
	case Starting:
	case Resuming:
	case Playing:
		current->state = Pausing;
		markFadeStart(type);
		if (type == OverviewAudios) {
			emit unsuppressSong();
		}
		break;
	// The sound was on its way to a stop; the same fade now ends in a pause.
	case Finishing:
		current->state = Pausing;
		break;
	}
	emit faderOnTimer();
}

void AudioPlayer::seek(int64 position) {
	PlayerLocker lock;
	const auto type = OverviewAudioDocuments;
	const auto current = &_songSlots[_currentSong];
	// Copied while the lock is held, because play() below needs it after the unlock.
	const auto song = current->song;
	const auto volume = cSongVolume() * songDuckGain;
	const auto margin = current->remainingSamples ? int64(48000) : int64(0);
	// The fast way works only inside the part already loaded. With queueStart 100000, duration
	// 1000000, 400000 samples remaining and the margin of 48000, positions from 100000 up to but
	// not including 552000 qualify.
	const auto fastSeek = audioLib().alIsSource(current->source)
		&& position >= current->queueStart
		&& position < current->duration - current->remainingSamples - margin;
	if (fastSeek) {
		audioLib().alSourcei(current->source, AL_SAMPLE_OFFSET, ALint(position - current->queueStart));
		if (!checkSlotALError(type)) {
			return;
		}
		audioLib().alSourcef(current->source, AL_GAIN, ALfloat(volume));
		if (!checkSlotALError(type)) {
			return;
		}
		// markFadeStart adds queueStart itself, so it is subtracted here.
		markFadeStart(type, position - current->queueStart);
	} else {
		// Outside the loaded part the slot is stopped, so the switch below matches no case and
		// play() loads again from the new position.
		setStoppedState(current);
		if (audioLib().alIsSource(current->source)) {
			audioLib().alSourceStop(current->source);
		}
	}
	switch (current->state) {
	case Pausing:
	case Paused:
	case PausedAtEnd:
		if (current->state == PausedAtEnd) {
			current->state = Paused;
		}
		// pauseResume takes the mutex itself, so it has to be free before the call.
		lock.unlock();
		return pauseResume(type, true);
	case Starting:
	case Resuming:
	case Playing:
		current->state = Pausing;
		markFadeStart(type);
		emit faderOnTimer();
		return;
	}
	lock.unlock();
	if (song) {
		play(song, position);
	} else {
		emit faderOnTimer();
	}
}

// Begins the fade-out and does not wait for it. The id is copied under the lock, so the signal can
// be sent after it.
void AudioPlayer::stop(MediaOverviewType type, bool notify) {
	AudioMsgUid audio;
	SongMsgUid song;
	{
		PlayerLocker lock;
		if (type == OverviewAudios) {
			audio = _voiceSlots[_currentVoice].audio;
		} else if (type == OverviewAudioDocuments) {
			song = _songSlots[_currentSong].song;
		} else {
			return;
		}
		fadedStop(type);
	}
	if (notify && audio) {
		emit updated(audio);
	} else if (notify && song) {
		emit updated(song);
	}
}

// Called with playerMutex held and takes _publishedMutex inside it. The getters take only the
// second, so the two locks cannot block each other.
void AudioPlayer::publish() {
	const auto copy = [](Published &to, const Msg &from) {
		to.state = from.state;
		to.position = from.position;
		to.duration = from.duration;
		to.frequency = from.frequency;
	};
	const auto &voice = _voiceSlots[_currentVoice];
	const auto &song = _songSlots[_currentSong];
	QMutexLocker lock(&_publishedMutex);
	_publishedAudio = voice.audio;
	copy(_publishedVoice, voice);
	_publishedSong = song.song;
	copy(_publishedSongState, song);
}

// A second call does nothing, so an early unlock as in seek is allowed. The copy is published
// before the mutex is released, so it matches the slots as this holder left them.
void PlayerLocker::unlock() {
	if (!std::exchange(_locked, false)) {
		return;
	}
	if (const auto player = Player) {
		player->publish();
	}
	playerMutex.unlock();
}

// Any of the pointers may be null. The values date from the last PlayerLocker release, so changes
// still being made under the mutex are not visible yet.
void AudioPlayer::currentVoiceState(AudioMsgUid *audio, int32 *state, int64 *position, int64 *duration, int32 *frequency) {
	QMutexLocker lock(&_publishedMutex);
	if (audio) *audio = _publishedAudio;
	if (state) *state = _publishedVoice.state;
	if (position) *position = _publishedVoice.position;
	if (duration) *duration = _publishedVoice.duration;
	if (frequency) *frequency = _publishedVoice.frequency;
}

void AudioPlayer::currentSongState(SongMsgUid *song, int32 *state, int64 *position, int64 *duration, int32 *frequency) {
	QMutexLocker lock(&_publishedMutex);
	if (song) *song = _publishedSong;
	if (state) *state = _publishedSongState.state;
	if (position) *position = _publishedSongState.position;
	if (duration) *duration = _publishedSongState.duration;
	if (frequency) *frequency = _publishedSongState.frequency;
}

void AudioPlayer::clearStoppedAtStart(const AudioMsgUid &audio) {
	PlayerLocker lock;
	auto &current = _voiceSlots[_currentVoice];
	// Acts only if the same voice is still current and still in that state, so a late call cannot
	// reset a sound started since.
	if (current.audio == audio && current.state == StoppedAtStart) {
		setStoppedState(&current);
	}
}

void AudioPlayer::clearStoppedAtStart(const SongMsgUid &song) {
	PlayerLocker lock;
	auto &current = _songSlots[_currentSong];
	if (current.song == song && current.state == StoppedAtStart) {
		setStoppedState(&current);
	}
}

void AudioPlayer::resumeDevice() {
	_fader->resumeDevice();
}

void AudioPlayer::onError(const AudioMsgUid &audio) {
	emit stoppedOnError(audio);
	// Songs were lowered for the voice, so its failure has to bring them back, just as its normal
	// stop does. The song versions have nothing to lift.
	emit unsuppressSong();
}

void AudioPlayer::onError(const SongMsgUid &song) {
	emit stoppedOnError(song);
}

void AudioPlayer::onStopped(const AudioMsgUid &audio) {
	emit stopped(audio);
	emit unsuppressSong();
}

void AudioPlayer::onStopped(const SongMsgUid &song) {
	emit stopped(song);
}

// Returns a copy made under the lock, or an empty slot when there is no player or the index is out
// of range. Any type but OverviewAudios reads the song slots.
AudioPlayer::Msg AudioPlayerInspector::slot(MediaOverviewType type, int index, QString *msgUid) {
	PlayerLocker lock;
	const auto player = audioPlayer();
	if (!player || index < 0 || index >= kSlotCount) {
		return AudioPlayer::Msg();
	}
	if (type == OverviewAudios) {
		if (msgUid) *msgUid = player->_voiceSlots[index].audio.msgUid;
		return player->_voiceSlots[index];
	}
	if (msgUid) *msgUid = player->_songSlots[index].song.msgUid;
	return player->_songSlots[index];
}

int AudioPlayerInspector::currentIndex(MediaOverviewType type) {
	PlayerLocker lock;
	const auto player = audioPlayer();
	if (!player) {
		return -1;
	}
	return (type == OverviewAudios) ? player->_currentVoice : player->_currentSong;
}

bool AudioPlayerInspector::devicePaused() {
	const auto player = audioPlayer();
	// Without a player nothing can have resumed the device, so it counts as paused.
	return player ? player->_fader->devicePaused() : true;
}
