#include "voip/soundcard.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <pulse/pulseaudio.h>

#include <QDebug>

#include <atomic>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <memory>

namespace Voip {

const char kSoundCardId[] = "SoundServer: default";

namespace {

constexpr char kDriver[] = "SoundServer";
constexpr char kCardName[] = "default";
// Recorded sound comes from the server 20 ms at a time. Up to 40 ms wait at the server to be played,
// a quarter of it in the speaker's own buffer, and it asks for more 10 ms at a time, the pace of the
// ticks that write it: between two ticks it never runs dry. At most 40 ms more wait with us.
constexpr int kLatencyMs = 20;
constexpr int kPlayingMs = 40;
constexpr int kRequestMs = 10;
constexpr int kMostWaitingMs = 40;
constexpr int kFlowControlMs = 5000;
// How often a lost server or device is looked for again.
constexpr int kRetryConnectionMs = 1000;
constexpr int kRetryStreamMs = 300;
// How long a listing of the devices waits for the server, and for each of its answers at a time.
constexpr int kListWaitMs = 2000;
constexpr int kListTurnMs = 50;

// The streams of the card that are without their device now.
std::atomic<int> CaptureLost{0};
std::atomic<int> PlaybackLost{0};

qint64 nowMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A connection to the sound server, without a thread of its own: its owner turns it. A thread of
// the server's connection woke for each of the server's requests for sound (every 5 ms), each
// write of the ticker and each timing update, two such threads a call: a held call's processor
// went more to them than to its sound. The media ticker turns the connection on each of its ticks
// (it wakes every 10 ms anyway) and the listing turns it while it waits.
class Connection {
public:
	Connection() {
		_loop = pa_mainloop_new();
		_context = _loop ? pa_context_new(pa_mainloop_get_api(_loop), "PexiChat call") : nullptr;
		// No server is started for us: a missing one is a missing device.
		if (!_context || pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
			_failed = true;
		}
	}
	~Connection() {
		if (_context) {
			pa_context_disconnect(_context);
			pa_context_unref(_context);
		}
		if (_loop) {
			pa_mainloop_free(_loop);
		}
	}
	Connection(const Connection &) = delete;
	Connection &operator=(const Connection &) = delete;

	pa_context *context() const {
		return _context;
	}
	pa_context_state_t state() const {
		return _failed ? PA_CONTEXT_FAILED : pa_context_get_state(_context);
	}
	bool lost() const {
		return !PA_CONTEXT_IS_GOOD(state());
	}
	// What the server sent is handled and what waits for it is sent, waiting for the server at most
	// waitMs (0: not at all).
	void turn(int waitMs = 0) {
		if (!_loop) {
			return;
		}
		// A few rounds: an answer read may have a request to send behind it.
		for (auto round = 0; round != kTurnRounds; ++round) {
			if (pa_mainloop_prepare(_loop, round ? 0 : waitMs * 1000) < 0 || pa_mainloop_poll(_loop) < 0) {
				_failed = true;
				return;
			}
			const auto dispatched = pa_mainloop_dispatch(_loop);
			if (dispatched < 0) {
				_failed = true;
				return;
			} else if (dispatched == 0) {
				return;
			}
		}
	}

private:
	static constexpr int kTurnRounds = 4;

	pa_mainloop *_loop = nullptr;
	pa_context *_context = nullptr;
	bool _failed = false;
};

// What the server offers now: whether it answers, and has a speaker and a microphone (no monitor).
struct Offer {
	bool playback = false;
	bool capture = false;
};

struct Listing {
	Offer offer;
	int pending = 2;
};

Offer listDevices() {
	Offer result;
	// Before the connection: its end may still call the listing's callbacks.
	Listing listing;
	Connection connection;
	const auto deadline = nowMs() + kListWaitMs;
	const auto waitLeft = [&] {
		return int(std::clamp<qint64>(deadline - nowMs(), 0, kListTurnMs));
	};
	auto ready = false;
	while (nowMs() < deadline) {
		const auto state = connection.state();
		ready = (state == PA_CONTEXT_READY);
		if (ready || !PA_CONTEXT_IS_GOOD(state)) {
			break;
		}
		connection.turn(waitLeft());
	}
	if (!ready) {
		return result;
	}
	const auto sinks = pa_context_get_sink_info_list(connection.context(),
		[](pa_context *, const pa_sink_info *info, int eol, void *data) {
			const auto listing = static_cast<Listing*>(data);
			if (eol) {
				--listing->pending;
			} else if (info) {
				listing->offer.playback = true;
			}
		}, &listing);
	const auto sources = pa_context_get_source_info_list(connection.context(),
		[](pa_context *, const pa_source_info *info, int eol, void *data) {
			const auto listing = static_cast<Listing*>(data);
			if (eol) {
				--listing->pending;
			} else if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
				listing->offer.capture = true;
			}
		}, &listing);
	if (sinks) {
		pa_operation_unref(sinks);
	} else {
		--listing.pending;
	}
	if (sources) {
		pa_operation_unref(sources);
	} else {
		--listing.pending;
	}
	while (nowMs() < deadline && listing.pending > 0 && !connection.lost()) {
		connection.turn(waitLeft());
	}
	return listing.pending <= 0 ? listing.offer : Offer();
}

// One direction's stream to the server's default device, made again whenever the server or the
// device went away. All of it runs on the media ticker, which turns its connection: the sound
// recorded is read and the sound to play written on the ticks.
class Stream {
public:
	explicit Stream(bool playback) : _playback(playback) {
	}
	~Stream() {
		drop();
		setLost(false);
	}

	bool playback() const {
		return _playback;
	}
	int rate = 16000;
	int channels = 1;

	// Whether the stream plays or records now; connects again when it is time to.
	bool ready() {
		const auto now = nowMs();
		if (_connection) {
			_connection->turn();
			const auto lost = _connection->lost();
			const auto state = (_stream && !lost) ? pa_stream_get_state(_stream) : PA_STREAM_UNCONNECTED;
			if (lost) {
				tell(QStringLiteral("the sound server went away"));
				drop();
			} else if (_stream) {
				if (state == PA_STREAM_READY) {
					tell(QString());
					return true;
				}
				if (PA_STREAM_IS_GOOD(state)) {
					return false;
				}
				tell(_playback ? QStringLiteral("the speaker went away") : QStringLiteral("the microphone went away"));
				dropStream();
				_streamTried = now;
				return false;
			}
		}
		if (!_connection) {
			if (now - _connectionTried < kRetryConnectionMs) {
				return false;
			}
			_connectionTried = now;
			_connection = std::make_unique<Connection>();
			_connection->turn();
			return false;
		}
		if (now - _streamTried < kRetryStreamMs) {
			return false;
		}
		if (_connection->state() != PA_CONTEXT_READY) {
			return false;
		}
		_streamTried = now;
		open();
		_connection->turn();
		return false;
	}

	// Sound to play, on the ticker: as much as the server asked for and the call has, sent at once.
	void play(MSQueue *queue) {
		ms_flow_controlled_bufferizer_put_from_queue(_waiting, queue);
		const auto size = std::min(pa_stream_writable_size(_stream), size_t(ms_flow_controlled_bufferizer_get_avail(_waiting)));
		if (size == 0 || size == size_t(-1)) {
			return;
		}
		const auto data = static_cast<uint8_t*>(ms_malloc(size));
		ms_flow_controlled_bufferizer_read(_waiting, data, size);
		pa_stream_write(_stream, data, size, ms_free, 0, PA_SEEK_RELATIVE);
		_connection->turn();
	}

	// Recorded sound to the output, on the ticker.
	void record(MSQueue *output) {
		while (_stream && pa_stream_readable_size(_stream) > 0) {
			const void *data = nullptr;
			size_t size = 0;
			if (pa_stream_peek(_stream, &data, &size) < 0) {
				break;
			}
			if (size == 0) {
				break;
			}
			const auto m = allocb(size, 0);
			if (data) {
				std::memcpy(m->b_wptr, data, size);
			} else {
				// A hole: silence in its place keeps the times.
				std::memset(m->b_wptr, 0, size);
			}
			m->b_wptr += size;
			ms_queue_put(output, m);
			pa_stream_drop(_stream);
		}
	}

	void attach(MSFilter *f) {
		_filter = f;
	}
	void drop() {
		dropStream();
		_connection.reset();
	}

private:
	void open() {
		pa_sample_spec spec;
		spec.format = PA_SAMPLE_S16LE;
		spec.rate = uint32_t(rate);
		spec.channels = uint8_t(channels);
		pa_buffer_attr attributes;
		attributes.maxlength = uint32_t(-1);
		attributes.fragsize = uint32_t(pa_usec_to_bytes(kLatencyMs * 1000, &spec));
		attributes.tlength = uint32_t(pa_usec_to_bytes(kPlayingMs * 1000, &spec));
		attributes.minreq = uint32_t(pa_usec_to_bytes(kRequestMs * 1000, &spec));
		attributes.prebuf = uint32_t(-1);
		_stream = pa_stream_new(_connection->context(), _playback ? "call playback" : "call capture", &spec, nullptr);
		if (!_stream) {
			return;
		}
		auto result = 0;
		if (_playback) {
			_waiting = ms_flow_controlled_bufferizer_new(_filter, rate, channels);
			ms_flow_controlled_bufferizer_set_max_size_ms(_waiting, kMostWaitingMs);
			ms_flow_controlled_bufferizer_set_flow_control_interval_ms(_waiting, kFlowControlMs);
			result = pa_stream_connect_playback(_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
				nullptr);
		} else {
			result = pa_stream_connect_record(_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY);
		}
		if (result < 0) {
			pa_stream_unref(_stream);
			_stream = nullptr;
		}
	}
	void dropStream() {
		if (_stream && _connection) {
			pa_stream_disconnect(_stream);
			pa_stream_unref(_stream);
		}
		_stream = nullptr;
		if (_waiting) {
			ms_flow_controlled_bufferizer_destroy(_waiting);
			_waiting = nullptr;
		}
	}
	void setLost(bool lost) {
		if (lost != _lost) {
			_lost = lost;
			(_playback ? PlaybackLost : CaptureLost) += lost ? 1 : -1;
		}
	}
	// Logged once for each change, not for each try.
	void tell(const QString &what) {
		// Away since it went, until it plays or records again.
		setLost(!what.isEmpty());
		if (what != _told) {
			_told = what;
			qDebug().noquote() << QStringLiteral("sip sound: %1 %2").arg(_playback ? "playback" : "capture",
				what.isEmpty() ? QStringLiteral("on the default device") : what);
		}
	}

	const bool _playback;
	MSFilter *_filter = nullptr;
	std::unique_ptr<Connection> _connection;
	pa_stream *_stream = nullptr;
	// What waits to be played.
	MSFlowControlledBufferizer *_waiting = nullptr;
	qint64 _connectionTried = -kRetryConnectionMs;
	qint64 _streamTried = -kRetryStreamMs;
	QString _told = QStringLiteral("none");
	bool _lost = false;
};

Stream *streamOf(MSFilter *f) {
	return static_cast<Stream*>(f->data);
}

void readInit(MSFilter *f) {
	f->data = new Stream(false);
	streamOf(f)->attach(f);
}

void writeInit(MSFilter *f) {
	f->data = new Stream(true);
	streamOf(f)->attach(f);
}

void streamUninit(MSFilter *f) {
	delete streamOf(f);
	f->data = nullptr;
}

void streamPreprocess(MSFilter *f) {
	streamOf(f)->ready();
}

void streamPostprocess(MSFilter *f) {
	streamOf(f)->drop();
}

void readProcess(MSFilter *f) {
	const auto stream = streamOf(f);
	if (stream->ready()) {
		stream->record(f->outputs[0]);
		return;
	}
	// No microphone now: silence at the ticker's pace, so the call goes on sending.
	const auto size = size_t(stream->rate) * stream->channels * 2 * f->ticker->interval / 1000;
	const auto m = allocb(size, 0);
	std::memset(m->b_wptr, 0, size);
	m->b_wptr += size;
	ms_queue_put(f->outputs[0], m);
}

void writeProcess(MSFilter *f) {
	const auto stream = streamOf(f);
	if (stream->ready()) {
		stream->play(f->inputs[0]);
	} else {
		ms_queue_flush(f->inputs[0]);
	}
}

int setRate(MSFilter *f, void *arg) {
	streamOf(f)->rate = *static_cast<int*>(arg);
	return 0;
}

int getRate(MSFilter *f, void *arg) {
	*static_cast<int*>(arg) = streamOf(f)->rate;
	return 0;
}

int setChannels(MSFilter *f, void *arg) {
	streamOf(f)->channels = *static_cast<int*>(arg);
	return 0;
}

int getChannels(MSFilter *f, void *arg) {
	*static_cast<int*>(arg) = streamOf(f)->channels;
	return 0;
}

MSFilterMethod StreamMethods[] = {
	{ int(MS_FILTER_SET_SAMPLE_RATE), setRate },
	{ int(MS_FILTER_GET_SAMPLE_RATE), getRate },
	{ int(MS_FILTER_SET_NCHANNELS), setChannels },
	{ int(MS_FILTER_GET_NCHANNELS), getChannels },
	{ 0, nullptr },
};

MSFilterDesc ReadFilter = {
	MS_FILTER_PLUGIN_ID,
	"PexiSoundServerRead",
	"The sound server's default microphone, followed as it comes and goes",
	MS_FILTER_OTHER,
	nullptr,
	0,
	1,
	readInit,
	streamPreprocess,
	readProcess,
	streamPostprocess,
	streamUninit,
	StreamMethods,
	0,
};

MSFilterDesc WriteFilter = {
	MS_FILTER_PLUGIN_ID,
	"PexiSoundServerWrite",
	"The sound server's default speaker, followed as it comes and goes",
	MS_FILTER_OTHER,
	nullptr,
	1,
	0,
	writeInit,
	streamPreprocess,
	writeProcess,
	streamPostprocess,
	streamUninit,
	StreamMethods,
	0,
};

MSFilter *createReader(MSSndCard *card) {
	return ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &ReadFilter);
}

MSFilter *createWriter(MSSndCard *card) {
	return ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &WriteFilter);
}

void detect(MSSndCardManager *manager);

MSSndCardDesc CardDesc = {
	kDriver,
	detect,
	nullptr, // init
	nullptr, // set_level
	nullptr, // get_level
	nullptr, // set_capture
	nullptr, // set_control
	nullptr, // get_control
	createReader,
	createWriter,
	nullptr, // uninit
	nullptr, // duplicate
	nullptr, // unload
	nullptr, // usage_hint
	nullptr, // audio_session_activated
	nullptr, // callkit_enabled
	nullptr, // audio_route_changed
	nullptr, // configure
	nullptr, // reload_requested
};

// Listed while the server answers with a device: the first card, the stack's default.
void detect(MSSndCardManager *manager) {
	const auto offer = listDevices();
	if (!offer.playback && !offer.capture) {
		return;
	}
	const auto card = ms_snd_card_new(&CardDesc);
	if (!card) {
		return;
	}
	card->name = ms_strdup(kCardName);
	card->capabilities = (offer.playback ? MS_SND_CARD_CAP_PLAYBACK : 0) | (offer.capture ? MS_SND_CARD_CAP_CAPTURE : 0);
	card->latency = kLatencyMs;
	// The manager takes the card's one reference.
	ms_snd_card_manager_prepend_card(manager, card);
}

} // namespace

bool soundCaptureLost() {
	return CaptureLost > 0;
}

bool soundPlaybackLost() {
	return PlaybackLost > 0;
}

void installSoundCard(_MSFactory *factory) {
	const auto manager = ms_factory_get_snd_card_manager(factory);
	if (!manager) {
		return;
	}
	// The framework's own sound-server card goes: its connection cannot come back.
	MSSndCardDesc *theirs = nullptr;
	for (auto i = ms_snd_card_manager_get_list(manager); i; i = i->next) {
		const auto card = static_cast<MSSndCard*>(i->data);
		if (card && card->desc && card->desc->driver_type && !std::strcmp(card->desc->driver_type, "PulseAudio")) {
			theirs = card->desc;
		}
	}
	if (theirs) {
		ms_snd_card_manager_unregister_desc(manager, theirs);
	}
	ms_snd_card_manager_register_desc(manager, &CardDesc);
}

} // namespace Voip
