#include "avd/avd_media.h"

#include "avd/avd_conceal.h"
#include "avd/avd_frames.h"
#include "avd/avd_jitter.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <unistd.h>

namespace avdmedia {
namespace {

// The bin of the microphone's or the speaker's chain: its errors are the sound device's.
constexpr char kSoundChain[] = "sound";
constexpr guint kAudioPayload = 111;
constexpr guint kVideoPayload = 96;
// Sent media's jitter buffer; a received member's follows its lateness (avd_jitter.h).
constexpr guint kJitterMs = 60;
// Sound at the speaker with less time than this before it is played counts as too late.
constexpr int64_t kJitterCloseUs = 8000;
// The encoder's redundancy (in-band FEC) for this share of lost sound, in per cent: at least the
// floor, at most the ceiling, as the server's receiver reports tell.
constexpr int kFecFloorPercent = 5;
constexpr int kFecCeilingPercent = 30;
constexpr int kLossAskMs = 2000;


bool hasProperty(gpointer object, const char *name) {
	return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

GstElement *make(const char *factory, const char *name = nullptr) {
	return gst_element_factory_make(factory, name);
}

// A bin from a description, its ends ghosted.
GstElement *bin(const char *description, std::string &why) {
	GError *error = nullptr;
	const auto result = gst_parse_bin_from_description(description, TRUE, &error);
	if (!result) {
		why = std::string("media chain not built: ") + (error ? error->message : description);
		g_clear_error(&error);
	}
	return result;
}

// The payload's caps given to the pad's transceiver at once: the offer is made from them, without
// waiting for the first sound and picture (a sound server slow to start held the offer for seconds).
void preferCodec(GstPad *sink, const char *caps) {
	GstWebRTCRTPTransceiver *transceiver = nullptr;
	g_object_get(sink, "transceiver", &transceiver, nullptr);
	if (!transceiver) {
		return;
	}
	const auto preferred = gst_caps_from_string(caps);
	g_object_set(transceiver, "codec-preferences", preferred, nullptr);
	gst_caps_unref(preferred);
	gst_object_unref(transceiver);
}

// Candidates are gathered on every interface (loopback only where there is no other): the server
// names where its media is reached, and that need not be where its signalling came from (a server
// named by a loopback address offers the machine's own address for the media).
void limitIce(GstElement *webrtc, const IceLimits &limits) {
	GObject *ice = nullptr;
	g_object_get(webrtc, "ice-agent", &ice, nullptr);
	if (!ice) {
		return;
	}
	if (limits.minPort && limits.maxPort >= limits.minPort) {
		g_object_set(ice, "min-rtp-port", limits.minPort, "max-rtp-port", limits.maxPort, nullptr);
	}
	if (hasProperty(ice, "ice-tcp")) {
		g_object_set(ice, "ice-tcp", FALSE, nullptr);
	}
	// No port mapping on the local router (UPnP): the server is reached from here, and each
	// connection's search for a router cost it a UPnP client and its web server (some 0.3 MB a
	// connection) and the network a search on every new connection.
	if (hasProperty(ice, "agent")) {
		GObject *agent = nullptr;
		g_object_get(ice, "agent", &agent, nullptr);
		if (agent && hasProperty(agent, "upnp")) {
			g_object_set(agent, "upnp", FALSE, nullptr);
		}
		if (agent) {
			g_object_unref(agent);
		}
	}
	g_object_unref(ice);
}

// What webrtcbin and the rest of a pipeline tell, handed to the owner's events. The pipeline is
// stopped and let go in the destructor; GStreamer's threads are done with this object by then.
class Connection {
public:
	Connection(Events events) : _events(std::move(events)) {
	}
	virtual ~Connection() {
		stopPipeline();
	}

	bool setup(const IceLimits &ice, std::string &why) {
		_pipeline = gst_pipeline_new(nullptr);
		_webrtc = make("webrtcbin");
		if (!_pipeline || !_webrtc) {
			why = "no webrtcbin (gstreamer1.0-plugins-bad and gstreamer1.0-nice)";
			return false;
		}
		g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kJitterMs, nullptr);
		gst_bin_add(GST_BIN(_pipeline), _webrtc);
		limitIce(_webrtc, ice);
		g_signal_connect(_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
		g_signal_connect(_webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), this);
		const auto bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
		gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
		gst_object_unref(bus);
		return true;
	}

	bool play(std::string &why) {
		if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
			why = "the media could not start";
			return false;
		}
		return true;
	}

protected:
	void stopPipeline() {
		if (!_pipeline) {
			return;
		}
		_stopping = true;
		gst_element_set_state(_pipeline, GST_STATE_NULL);
		const auto bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
		gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
		gst_object_unref(bus);
		g_signal_handlers_disconnect_by_data(_webrtc, this);
		gst_object_unref(_pipeline);
		_pipeline = nullptr;
		_webrtc = nullptr;
	}

	void fail(const std::string &why) {
		if (!_stopping && !_failed.exchange(true) && _events.failed) {
			_events.failed(why);
		}
	}

	void describeLocal(GstWebRTCSessionDescription *description) {
		const auto promise = gst_promise_new();
		g_signal_emit_by_name(_webrtc, "set-local-description", description, promise);
		gst_promise_interrupt(promise);
		gst_promise_unref(promise);
		const auto text = gst_sdp_message_as_text(description->sdp);
		if (_events.localDescription && !_stopping) {
			_events.localDescription(text);
		}
		g_free(text);
	}

	// Sets the remote description; then, when answer is true, makes the answer.
	void describeRemote(const std::string &sdp, GstWebRTCSDPType type, bool answer) {
		GstSDPMessage *message = nullptr;
		gst_sdp_message_new(&message);
		if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(sdp.data()), guint(sdp.size()), message)
				!= GST_SDP_OK
			|| gst_sdp_message_medias_len(message) == 0) {
			gst_sdp_message_free(message);
			fail("a session description the engine cannot take");
			return;
		}
		const auto description = gst_webrtc_session_description_new(type, message);
		const auto promise = answer ? gst_promise_new_with_change_func(onRemoteSet, this, nullptr) : gst_promise_new();
		g_signal_emit_by_name(_webrtc, "set-remote-description", description, promise);
		if (!answer) {
			gst_promise_interrupt(promise);
		}
		gst_promise_unref(promise);
		gst_webrtc_session_description_free(description);
	}

	static void onRemoteSet(GstPromise *promise, gpointer data) {
		const auto self = static_cast<Connection *>(data);
		const auto reply = gst_promise_get_reply(promise);
		if (reply && gst_structure_has_field(reply, "error")) {
			self->fail("the server's offer was refused");
			return;
		}
		const auto next = gst_promise_new_with_change_func(onAnswerCreated, self, nullptr);
		g_signal_emit_by_name(self->_webrtc, "create-answer", nullptr, next);
	}

	static void onAnswerCreated(GstPromise *promise, gpointer data) {
		const auto self = static_cast<Connection *>(data);
		GstWebRTCSessionDescription *answer = nullptr;
		const auto reply = gst_promise_get_reply(promise);
		if (reply) {
			gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
		}
		if (!answer) {
			self->fail("no answer to the server's offer");
			return;
		}
		self->describeLocal(answer);
		gst_webrtc_session_description_free(answer);
	}

	static void onOfferCreated(GstPromise *promise, gpointer data) {
		const auto self = static_cast<Connection *>(data);
		GstWebRTCSessionDescription *offer = nullptr;
		const auto reply = gst_promise_get_reply(promise);
		if (reply) {
			gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
		}
		if (!offer) {
			self->fail("no offer made");
			return;
		}
		self->describeLocal(offer);
		gst_webrtc_session_description_free(offer);
	}

	static void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data) {
		const auto self = static_cast<Connection *>(data);
		if (self->_events.candidate && candidate && *candidate && !self->_stopping) {
			self->_events.candidate(int(mline), candidate);
		}
	}

	static void onGatheringState(GstElement *webrtc, GParamSpec *, gpointer data) {
		const auto self = static_cast<Connection *>(data);
		GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
		g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
		if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE && self->_events.candidate && !self->_stopping) {
			self->_events.candidate(-1, std::string());
		}
	}

	static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data) {
		const auto self = static_cast<Connection *>(data);
		if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
			GError *error = nullptr;
			gst_message_parse_error(message, &error, nullptr);
			const auto why = std::string(error ? error->message : "unknown");
			g_clear_error(&error);
			// The sound server or its device went: the rest of the chain stops after it (what
			// follows is its consequence), and the connection is not at fault.
			if (self->_soundLost || fromSound(GST_MESSAGE_SRC(message))) {
				if (!self->_stopping && !self->_soundLost.exchange(true) && self->_events.soundLost) {
					self->_events.soundLost(why);
				}
			} else {
				self->fail("media error: " + why);
			}
		} else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
			self->elementMessage(message);
		} else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED
			&& GST_MESSAGE_SRC(message) == GST_OBJECT(self->_pipeline)) {
			static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
			if (trace) {
				GstState from = GST_STATE_NULL, to = GST_STATE_NULL, pending = GST_STATE_NULL;
				gst_message_parse_state_changed(message, &from, &to, &pending);
				fprintf(stderr, "avd connection %p: %s, pending %s\n", data, gst_element_state_get_name(to),
					gst_element_state_get_name(pending));
			}
		} else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
			static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
			if (trace) {
				GError *error = nullptr;
				gchar *detail = nullptr;
				gst_message_parse_warning(message, &error, &detail);
				// The detail tells how much (a microphone's dropped samples, say).
				fprintf(stderr, "avd connection %p: warning from %s: %s (%s)\n", data, GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
					error ? error->message : "unknown", detail ? detail : "");
				g_clear_error(&error);
				g_free(detail);
			}
		}
		gst_message_unref(message);
		return GST_BUS_DROP;
	}

	virtual void elementMessage(GstMessage *) {
	}

	// Whether the element is the sound device's chain (the bin named kSoundChain) or in it.
	static bool fromSound(GstObject *source) {
		for (auto object = source ? GST_OBJECT(gst_object_ref(source)) : nullptr; object;) {
			const auto name = gst_object_get_name(object);
			const auto ours = name && std::strcmp(name, kSoundChain) == 0;
			g_free(name);
			const auto parent = gst_object_get_parent(object);
			gst_object_unref(object);
			if (ours) {
				if (parent) {
					gst_object_unref(parent);
				}
				return true;
			}
			object = parent;
		}
		return false;
	}

	Events _events;
	GstElement *_pipeline = nullptr;
	GstElement *_webrtc = nullptr;
	std::atomic<bool> _stopping{false};
	std::atomic<bool> _failed{false};
	std::atomic<bool> _soundLost{false};
};

// A branch that scales the pictures to the render's window (keeping their aspect, with borders)
// and paints them there; pictures pass unseen while no render is set.
class VideoOutput {
public:
	VideoOutput() = default;
	VideoOutput(const VideoOutput &) = delete;
	VideoOutput &operator=(const VideoOutput &) = delete;

	GstElement *build(std::string &why) {
		// The pictures keep their size here: the render scales them to its window as it paints, so
		// a window's new size never asks the chain to agree on new formats.
		_bin = bin("queue leaky=downstream max-size-buffers=2 ! videoconvert ! video/x-raw,format=BGRx "
				   "! appsink name=out sync=false max-buffers=1 drop=true",
			why);
		if (!_bin) {
			return nullptr;
		}
		const auto sink = gst_bin_get_by_name(GST_BIN(_bin), "out");
		GstAppSinkCallbacks callbacks = {};
		callbacks.new_sample = onSample;
		gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
		gst_object_unref(sink);
		return _bin;
	}


	void setRender(RenderRef render) {
		std::lock_guard<std::mutex> guard(_lock);
		_render = std::move(render);
	}

	uint64_t shown() const {
		return _shown.load();
	}

	// Called once the pipeline is stopped: no more samples.
	void detach() {
		std::lock_guard<std::mutex> guard(_lock);
		_render.reset();
	}

private:
	static GstFlowReturn onSample(GstAppSink *sink, gpointer data) {
		const auto self = static_cast<VideoOutput *>(data);
		const auto sample = gst_app_sink_pull_sample(sink);
		if (!sample) {
			return GST_FLOW_OK;
		}
		RenderRef render;
		{
			std::lock_guard<std::mutex> guard(self->_lock);
			render = self->_render;
		}
		static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
		if (trace && (self->_samples++ % 60) == 0) {
			fprintf(stderr, "avd output %p: sample %d, render %p\n", (void *)self, self->_samples, (void *)render.get());
		}
		if (render) {
			const auto caps = gst_sample_get_caps(sample);
			const auto structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
			int width = 0, height = 0;
			const auto buffer = gst_sample_get_buffer(sample);
			GstMapInfo map;
			if (structure && gst_structure_get_int(structure, "width", &width)
				&& gst_structure_get_int(structure, "height", &height) && buffer
				&& gst_buffer_map(buffer, &map, GST_MAP_READ)) {
				if (map.size >= size_t(width) * size_t(height) * 4) {
					render->present(map.data, width, height, width * 4);
					++self->_shown;
				}
				gst_buffer_unmap(buffer, &map);
			}
		}
		gst_sample_unref(sample);
		return GST_FLOW_OK;
	}

	std::mutex _lock;
	RenderRef _render;
	GstElement *_bin = nullptr;
	int _samples = 0;
	std::atomic<uint64_t> _shown{0};
};

class PublisherImpl final : public Publisher, public Connection {
public:
	PublisherImpl(Events events) : Connection(std::move(events)) {
	}
	~PublisherImpl() override {
		_blinking = false;
		if (_blinker.joinable()) {
			_blinker.join();
		}
		stopPipeline();
		_preview.detach();
		if (_volume) {
			gst_object_unref(_volume);
		}
		if (_level) {
			gst_object_unref(_level);
		}
		if (_encoder) {
			gst_object_unref(_encoder);
		}
	}

	bool build(const PublishSettings &settings, std::string &why) {
		if (!setup(settings.ice, why)) {
			return false;
		}
		// Every handler gets the Connection part, which is what the handlers are let go by.
		g_signal_connect(_webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), static_cast<Connection *>(this));
		_wantAudio = settings.audio;
		if (settings.audio && !buildAudio(why)) {
			return false;
		}
		if (settings.video && !buildVideo(settings, why)) {
			return false;
		}
		if (!_audio && !_video) {
			why = "nothing to send";
			return false;
		}
		// The camera's pictures are timed by the system's clock: a sound server's clock stands still
		// while its stream is corked, and the pictures with it.
		const auto clock = gst_system_clock_obtain();
		gst_pipeline_use_clock(GST_PIPELINE(_pipeline), clock);
		gst_object_unref(clock);
		// Only sent: the server answers with receive-only sections.
		GArray *transceivers = nullptr;
		g_signal_emit_by_name(_webrtc, "get-transceivers", &transceivers);
		for (guint i = 0; transceivers && i != transceivers->len; ++i) {
			const auto transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
			g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
		}
		if (transceivers) {
			g_array_unref(transceivers);
		}
		return play(why);
	}

	void setAnswer(const std::string &sdp) override {
		describeRemote(sdp, GST_WEBRTC_SDP_TYPE_ANSWER, false);
	}

	void setMuted(bool muted) override {
		if (_volume) {
			g_object_set(_volume, "mute", gboolean(muted), nullptr);
		}
	}

	void setMonitoring(bool on) override {
		if (_level) {
			g_object_set(_level, "post-messages", gboolean(on), nullptr);
		}
	}

	void setPreview(RenderRef render) override {
		_preview.setRender(std::move(render));
	}

	bool hasAudio() const override {
		return _audio;
	}
	bool microphoneMissing() const override {
		return _wantAudio && (!_audio || _soundLost);
	}
	bool hasVideo() const override {
		return _video;
	}

	void followLoss() override {
		const auto now = std::chrono::steady_clock::now();
		if (!_encoder || _stopping || now - _lossAsked < std::chrono::milliseconds(kLossAskMs)) {
			return;
		}
		_lossAsked = now;
		const auto promise = gst_promise_new_with_change_func(onStats, static_cast<Connection *>(this), nullptr);
		g_signal_emit_by_name(_webrtc, "get-stats", nullptr, promise);
		gst_promise_unref(promise);
	}

private:
	bool buildAudio(std::string &why) {
		// No sound server or no microphone: the member is seen, not heard.
		const auto probe = make("pulsesrc");
		if (!probe) {
			return true;
		}
		const auto ready = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
		gst_element_set_state(probe, GST_STATE_NULL);
		gst_object_unref(probe);
		if (!ready) {
			return true;
		}
		const auto ssrc = g_random_int();
		char caps[256];
		std::snprintf(caps, sizeof(caps),
			"application/x-rtp,media=audio,encoding-name=OPUS,payload=%u,clock-rate=48000,encoding-params=(string)2,"
			"useinbandfec=(string)1,ssrc=(uint)%u",
			kAudioPayload, ssrc);
		char description[1024];
		// Tuned for speech, which keeps the codec in the modes that carry in-band FEC: each packet
		// also holds a coarse copy of the one before, as much as the loss the server reports asks for
		// (followLoss), and the offer says so (useinbandfec), so that a receiver's decoder makes a
		// lost packet again from the next. Frames of 20 ms: in frames of 10 ms the copies did not
		// help (a fifth of the packets lost kept 0.6 of a tone's power, against 0.9 with 20 ms),
		// and the encoder's care for loss made it worse than concealment alone.
		std::snprintf(description, sizeof(description),
			"%s ! volume name=mute mute=true ! level name=level interval=100000000 "
			"post-messages=false ! opusenc name=encoder bitrate=32000 frame-size=20 audio-type=voice inband-fec=true "
			"packet-loss-percentage=%d ! rtpopuspay pt=%u ! capsfilter caps=\"%s\"",
			microphoneDescription(), kFecFloorPercent, kAudioPayload, caps);
		const auto chain = bin(description, why);
		if (!chain) {
			return false;
		}
		gst_object_set_name(GST_OBJECT(chain), kSoundChain);
		_volume = gst_bin_get_by_name(GST_BIN(chain), "mute");
		_level = gst_bin_get_by_name(GST_BIN(chain), "level");
		_encoder = gst_bin_get_by_name(GST_BIN(chain), "encoder");
		_audioSsrc = ssrc;
		gst_bin_add(GST_BIN(_pipeline), chain);
		const auto source = gst_element_get_static_pad(chain, "src");
		const auto sink = gst_element_request_pad_simple(_webrtc, "sink_%u");
		const auto result = (source && sink) ? gst_pad_link(source, sink) : GST_PAD_LINK_REFUSED;
		if (result == GST_PAD_LINK_OK) {
			preferCodec(sink, caps);
		}
		if (source) {
			gst_object_unref(source);
		}
		if (sink) {
			gst_object_unref(sink);
		}
		if (result != GST_PAD_LINK_OK) {
			why = "the microphone could not be linked to the connection";
			return false;
		}
		_audio = true;
		return true;
	}

	bool buildVideo(const PublishSettings &settings, std::string &why) {
		GstElement *source = nullptr;
		if (settings.camera.test) {
			source = make("videotestsrc");
			if (source) {
				g_object_set(source, "is-live", TRUE, "pattern", 17 /* solid colour */, "foreground-color",
					guint(0xFF000000u | settings.camera.color), nullptr);
			}
		} else if (!settings.camera.path.empty()) {
			source = make("v4l2src");
			if (source) {
				g_object_set(source, "device", settings.camera.path.c_str(), nullptr);
			}
		}
		if (!source) {
			why = "no camera to capture";
			return false;
		}
		const auto ssrc = g_random_int();
		char caps[256];
		std::snprintf(caps, sizeof(caps), "application/x-rtp,media=video,encoding-name=VP8,payload=%u,clock-rate=90000,ssrc=(uint)%u",
			kVideoPayload, ssrc);
		char description[1536];
		char head[128];
		// A camera may send compressed pictures; the test source is raw already, and made at the
		// rate asked.
		if (settings.camera.test) {
			std::snprintf(head, sizeof(head), "capsfilter caps=\"video/x-raw,format=BGRx,framerate=%d/1\" !", settings.fps);
		} else {
			std::snprintf(head, sizeof(head), "decodebin !");
		}
		// The rate only ever drops pictures: a videorate that may also repeat them holds each one
		// until the next has come, a picture's time late (67 ms at 15 fps). A slower camera keeps
		// its own rate. One encoder thread: two wait for each other by spinning, which on a busy
		// machine cost two to three times the processor time (a 640x480 picture takes a few ms).
		std::snprintf(description, sizeof(description),
			"%s videoconvert ! videoscale ! videorate drop-only=true ! video/x-raw,width=%d,height=%d,"
			"framerate=(fraction)[1/1,%d/1],pixel-aspect-ratio=1/1 ! tee name=split "
			"split. ! queue leaky=downstream max-size-buffers=2 ! vp8enc deadline=1 cpu-used=8 end-usage=cbr "
			"target-bitrate=600000 keyframe-max-dist=30 lag-in-frames=0 threads=1 error-resilient=default "
			"! rtpvp8pay pt=%u picture-id-mode=15-bit ! capsfilter caps=\"%s\"",
			head, settings.width, settings.height, settings.fps, kVideoPayload, caps);
		const auto chain = bin(description, why);
		const auto preview = chain ? _preview.build(why) : nullptr;
		if (!chain || !preview) {
			gst_object_unref(source);
			if (chain) {
				gst_object_unref(chain);
			}
			return false;
		}
		gst_bin_add(GST_BIN(chain), preview);
		const auto split = gst_bin_get_by_name(GST_BIN(chain), "split");
		const auto linked = gst_element_link(split, preview);
		gst_object_unref(split);
		gst_bin_add_many(GST_BIN(_pipeline), source, chain, nullptr);
		if (settings.camera.test) {
			moveTestPicture(source);
			blinkWhereAsked(source, settings.camera.color);
		}
		if (!linked || !gst_element_link(source, chain)) {
			why = "the camera could not be linked";
			return false;
		}
		const auto pad = gst_element_get_static_pad(chain, "src");
		const auto sink = gst_element_request_pad_simple(_webrtc, "sink_%u");
		const auto result = (pad && sink) ? gst_pad_link(pad, sink) : GST_PAD_LINK_REFUSED;
		if (result == GST_PAD_LINK_OK) {
			preferCodec(sink, caps);
		}
		if (pad) {
			gst_object_unref(pad);
		}
		if (sink) {
			gst_object_unref(sink);
		}
		if (result != GST_PAD_LINK_OK) {
			why = "the camera could not be linked to the connection";
			return false;
		}
		_video = true;
		return true;
	}

	// The test picture lives: the band of avd_frames along its foot, painted into each picture
	// as it leaves the source, timed by the system clock (the same for every member of a machine).
	static void moveTestPicture(GstElement *source) {
		const auto pad = gst_element_get_static_pad(source, "src");
		if (!pad) {
			return;
		}
		gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onTestPicture, nullptr, nullptr);
		gst_object_unref(pad);
	}

	static GstPadProbeReturn onTestPicture(GstPad *pad, GstPadProbeInfo *info, gpointer) {
		const auto caps = gst_pad_get_current_caps(pad);
		const auto structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
		int width = 0, height = 0;
		const auto sized = structure && gst_structure_get_int(structure, "width", &width)
			&& gst_structure_get_int(structure, "height", &height);
		if (caps) {
			gst_caps_unref(caps);
		}
		auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		if (!sized || width < 16 || height < 16 || !buffer) {
			return GST_PAD_PROBE_OK;
		}
		buffer = gst_buffer_make_writable(buffer);
		GST_PAD_PROBE_INFO_DATA(info) = buffer;
		GstMapInfo map;
		if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
			return GST_PAD_PROBE_OK;
		}
		const auto stride = (width * 4 + 3) & ~3;
		if (map.size >= size_t(stride) * size_t(height)) {
			const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
				std::chrono::system_clock::now().time_since_epoch()).count();
			avdframes::paintBand(map.data, width, height, stride, now);
		}
		gst_buffer_unmap(buffer, &map);
		return GST_PAD_PROBE_OK;
	}

	// The benchmarks' glass-to-glass measure: the test picture turns black and back every period,
	// and each change is told with the time it was asked for.
	void blinkWhereAsked(GstElement *source, uint32_t color) {
		const auto period = getenv("PEXI_AVD_TEST_CAMERA_BLINK_MS") ? atoi(getenv("PEXI_AVD_TEST_CAMERA_BLINK_MS")) : 0;
		if (period <= 0) {
			return;
		}
		_blinking = true;
		gst_object_ref(source);
		_blinker = std::thread([this, source, color, period] {
			auto dark = false;
			while (_blinking) {
				std::this_thread::sleep_for(std::chrono::milliseconds(period));
				dark = !dark;
				const auto shown = dark ? 0u : color;
				g_object_set(source, "foreground-color", guint(0xFF000000u | shown), nullptr);
				const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
					std::chrono::system_clock::now().time_since_epoch()).count();
				fprintf(stderr, "avd blink %06x %lld\n", shown, (long long)now);
			}
			gst_object_unref(source);
		});
	}

	static void onNegotiationNeeded(GstElement *webrtc, gpointer data) {
		const auto connection = static_cast<Connection *>(data);
		const auto self = static_cast<PublisherImpl *>(connection);
		if (self->_offered.exchange(true)) {
			return;
		}
		const auto promise = gst_promise_new_with_change_func(onOfferCreated, connection, nullptr);
		g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
	}

	void elementMessage(GstMessage *message) override {
		const auto structure = gst_message_get_structure(message);
		if (!structure || !gst_structure_has_name(structure, "level") || !_events.level) {
			return;
		}
		const auto value = gst_structure_get_value(structure, "rms");
		if (!value || !GST_VALUE_HOLDS_ARRAY(value) || gst_value_array_get_size(value) == 0) {
			return;
		}
		const auto db = g_value_get_double(gst_value_array_get_value(value, 0));
		// -60 dB and below is silence, 0 dB full scale.
		_events.level(int(std::clamp((db + 60.0) * 100.0 / 60.0, 0.0, 100.0)));
	}

	// The server's receiver reports of the sound: the share of it lost, as the RTCP of the
	// connection tells it. The encoder's redundancy rises at once with a loss and falls a point
	// at a time, never below the floor: the server does not tell a sender what its receivers
	// lose on their side.
	static void onStats(GstPromise *promise, gpointer data) {
		const auto self = static_cast<PublisherImpl *>(static_cast<Connection *>(data));
		if (self->_stopping || gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
			return;
		}
		const auto reply = gst_promise_get_reply(promise);
		if (!reply) {
			return;
		}
		auto lost = -1.;
		const auto fields = gst_structure_n_fields(reply);
		for (auto i = 0; i != fields; ++i) {
			const auto value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, guint(i)));
			if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) {
				continue;
			}
			const auto stats = gst_value_get_structure(value);
			GstWebRTCStatsType type = GST_WEBRTC_STATS_CODEC;
			guint ssrc = 0;
			double fraction = 0.;
			if (gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)
				&& type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP && gst_structure_get_uint(stats, "ssrc", &ssrc)
				&& ssrc == self->_audioSsrc && gst_structure_get_double(stats, "fraction-lost", &fraction)) {
				lost = std::max(lost, fraction);
			}
		}
		if (lost < 0) {
			return;
		}
		const auto reported = std::clamp(int(std::ceil(lost * 100.)), 0, kFecCeilingPercent);
		const auto wanted = std::max({reported, self->_lossPercent.load() - 1, kFecFloorPercent});
		if (wanted != self->_lossPercent) {
			self->_lossPercent = wanted;
			g_object_set(self->_encoder, "packet-loss-percentage", wanted, nullptr);
			static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
			if (trace) {
				fprintf(stderr, "avd connection %p: sound lost %.3f, redundancy for %d %%\n", data, lost, wanted);
			}
		}
	}

	GstElement *_volume = nullptr;
	GstElement *_level = nullptr;
	GstElement *_encoder = nullptr;
	guint _audioSsrc = 0;
	std::atomic<int> _lossPercent{kFecFloorPercent};
	std::chrono::steady_clock::time_point _lossAsked;
	VideoOutput _preview;
	bool _audio = false;
	bool _wantAudio = false;
	bool _video = false;
	std::atomic<bool> _offered{false};
	std::atomic<bool> _blinking{false};
	std::thread _blinker;
};

class SubscriberImpl final : public Subscriber, public Connection {
public:
	SubscriberImpl(Events events) : Connection(std::move(events)) {
	}
	~SubscriberImpl() override {
		if (_rtpbin) {
			g_signal_handlers_disconnect_by_data(_rtpbin, static_cast<Connection *>(this));
		}
		stopPipeline();
		_video.detach();
		if (_rtpbin) {
			gst_object_unref(_rtpbin);
		}
	}

	bool build(const IceLimits &ice, std::string &why) {
		if (!setup(ice, why)) {
			return false;
		}
		g_signal_connect(_webrtc, "pad-added", G_CALLBACK(onPadAdded), static_cast<Connection *>(this));
		// The sound's packets as they come, before the jitter buffer: a chain that stopped is told
		// from a sender that stopped.
		if (const auto rtpbin = gst_bin_get_by_name(GST_BIN(_webrtc), "rtpbin")) {
			_rtpbin = rtpbin;
			g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(onJitterBuffer), static_cast<Connection *>(this));
			g_object_set(rtpbin, "latency", guint(_jitter.ms()), nullptr);
		}
		return play(why);
	}

	void setOffer(const std::string &sdp) override {
		_soundPayload = soundPayload(sdp);
		describeRemote(sdp, GST_WEBRTC_SDP_TYPE_OFFER, true);
	}

	void setRender(RenderRef render) override {
		_video.setRender(std::move(render));
	}

	int64_t quietMs() const override {
		return nowMs() - _lastPacket.load();
	}

	uint64_t picturesShown() const override {
		return _video.shown();
	}

	void followJitter() override {
		if (!_rtpbin || _stopping) {
			return;
		}
		guint64 late = 0;
		std::vector<GstElement *> buffers;
		if (const auto it = gst_bin_iterate_elements(GST_BIN(_rtpbin))) {
			GValue item = G_VALUE_INIT;
			while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
				const auto element = GST_ELEMENT(g_value_get_object(&item));
				const auto factory = gst_element_get_factory(element);
				if (factory && !std::strcmp(GST_OBJECT_NAME(factory), "rtpjitterbuffer")) {
					GstStructure *stats = nullptr;
					g_object_get(element, "stats", &stats, nullptr);
					guint64 count = 0;
					if (stats && gst_structure_get_uint64(stats, "num-late", &count)) {
						late += count;
					}
					if (stats) {
						gst_structure_free(stats);
					}
					buffers.push_back(GST_ELEMENT(gst_object_ref(element)));
				}
				g_value_reset(&item);
			}
			g_value_unset(&item);
			gst_iterator_free(it);
		}
		const auto close = _soundClose.exchange(false);
		static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
		const auto slackUs = _soundSlackUs.exchange(INT64_MAX);
		if (trace && slackUs != INT64_MAX) {
			int64_t lagUs = 0;
			GstClockTime latency = 0;
			if (const auto speaker = gst_bin_get_by_name(GST_BIN(_pipeline), "speaker")) {
				lagUs = speakerLagUs(speaker);
				if (GST_IS_BASE_SINK(speaker)) {
					latency = gst_base_sink_get_latency(GST_BASE_SINK(speaker));
				}
				gst_object_unref(speaker);
			}
			// With the pipeline's latency and the jitter buffer's: what the time to spare is out of.
			fprintf(stderr,
				"avd subscriber %p: speaker %lld us behind, sound %lld us before its time at least (latency %llu us, "
				"jitter buffer %u ms) at %lld\n",
				static_cast<void *>(this), static_cast<long long>(lagUs), static_cast<long long>(slackUs),
				static_cast<unsigned long long>(latency / GST_USECOND), _jitter.ms(), static_cast<long long>(nowMs()));
		}
		unsigned lateness = 0;
		{
			std::lock_guard<std::mutex> lock(_latenessLock);
			lateness = _lateness.take();
		}
		if (_jitter.follow(nowMs(), late, close, _soundOutFirst.load(), lateness)) {
			const auto latency = _jitter.ms();
			if (trace) {
				fprintf(stderr, "avd subscriber %p: jitter buffer %u ms (late %llu, close %d, lateness %u ms) at %lld\n",
					static_cast<void *>(this), latency, static_cast<unsigned long long>(late), int(close), lateness,
					static_cast<long long>(nowMs()));
			}
			g_object_set(_rtpbin, "latency", latency, nullptr);
			for (const auto element : buffers) {
				g_object_set(element, "latency", latency, nullptr);
			}
			gst_bin_recalculate_latency(GST_BIN(_pipeline));
		}
		for (const auto element : buffers) {
			gst_object_unref(element);
		}
	}

	bool speakerMissing() const override {
		return _noSpeaker || _soundLost;
	}

	int64_t soundStalledMs() const override {
		const auto now = nowMs();
		const auto in = _soundIn.load();
		if (!in || now - in > kSoundComingMs) {
			return 0;
		}
		return std::max<int64_t>(0, now - std::max(_soundOut.load(), _soundFirst.load()));
	}

private:
	// The sound counts as coming while its last packet is no older than this.
	static constexpr int64_t kSoundComingMs = 1000;

	// The payload type of the offer's Opus (-1: none).
	static int soundPayload(const std::string &sdp) {
		GstSDPMessage *message = nullptr;
		gst_sdp_message_new(&message);
		auto result = -1;
		if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(sdp.data()), guint(sdp.size()), message) == GST_SDP_OK) {
			for (guint m = 0; m != gst_sdp_message_medias_len(message) && result < 0; ++m) {
				const auto media = gst_sdp_message_get_media(message, m);
				for (guint a = 0; a != gst_sdp_media_attributes_len(media); ++a) {
					const auto attribute = gst_sdp_media_get_attribute(media, a);
					int payload = -1;
					char encoding[16] = {};
					if (attribute->key && attribute->value && !std::strcmp(attribute->key, "rtpmap")
						&& std::sscanf(attribute->value, "%d %15[^/]", &payload, encoding) == 2
						&& !g_ascii_strcasecmp(encoding, "opus")) {
						result = payload;
						break;
					}
				}
			}
		}
		gst_sdp_message_free(message);
		return result;
	}

	static void onJitterBuffer(GstElement *, GstElement *jitterBuffer, guint, guint, gpointer data) {
		const auto self = static_cast<SubscriberImpl *>(static_cast<Connection *>(data));
		if (const auto pad = gst_element_get_static_pad(jitterBuffer, "sink")) {
			gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onRtpIn,
				self, nullptr);
			gst_object_unref(pad);
		}
	}

	static GstPadProbeReturn onRtpIn(GstPad *, GstPadProbeInfo *info, gpointer data) {
		const auto self = static_cast<SubscriberImpl *>(data);
		auto buffer = (info->type & GST_PAD_PROBE_TYPE_BUFFER) ? GST_PAD_PROBE_INFO_BUFFER(info) : nullptr;
		if (!buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
			const auto list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
			buffer = (list && gst_buffer_list_length(list)) ? gst_buffer_list_get(list, 0) : nullptr;
		}
		GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
		if (!buffer || self->_soundPayload < 0 || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
			return GST_PAD_PROBE_OK;
		}
		const auto payload = int(gst_rtp_buffer_get_payload_type(&rtp));
		const auto sent = gst_rtp_buffer_get_timestamp(&rtp);
		gst_rtp_buffer_unmap(&rtp);
		if (payload == self->_soundPayload) {
			{
				const auto arrival = std::chrono::duration_cast<std::chrono::microseconds>(
					std::chrono::steady_clock::now().time_since_epoch()).count();
				std::lock_guard<std::mutex> lock(self->_latenessLock);
				self->_lateness.packet(arrival, sent);
			}
			const auto now = nowMs();
			self->_soundIn = now;
			int64_t none = 0;
			self->_soundFirst.compare_exchange_strong(none, now);
		}
		return GST_PAD_PROBE_OK;
	}

	// Sound given to a sound server's sink counts only when it comes in time to be played: the
	// sink drops sound later than its latency, and a chain whose sound all comes that late is
	// heard no more than one that stopped.
	static GstPadProbeReturn onSoundOut(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
		const auto self = static_cast<SubscriberImpl *>(data);
		const auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		const auto sink = gst_pad_get_parent_element(pad);
		auto inTime = true;
		if (sink && buffer && GST_BUFFER_PTS_IS_VALID(buffer) && GST_IS_BASE_SINK(sink)
			&& gst_base_sink_get_sync(GST_BASE_SINK(sink))) {
			const auto clock = gst_element_get_clock(sink);
			const auto event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
			const GstSegment *segment = nullptr;
			if (event) {
				gst_event_parse_segment(event, &segment);
			}
			if (clock && segment && segment->format == GST_FORMAT_TIME) {
				const auto duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
				const auto end = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer) + duration);
				const auto now = GstClockTimeDiff(gst_clock_get_time(clock)) - GstClockTimeDiff(gst_element_get_base_time(sink));
				const auto latency = GstClockTimeDiff(gst_base_sink_get_latency(GST_BASE_SINK(sink)));
				inTime = !GST_CLOCK_TIME_IS_VALID(end) || now <= GstClockTimeDiff(end) + latency + kLateSlack;
				const auto start = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
				if (latency > 0 && GST_CLOCK_TIME_IS_VALID(start)) {
					const auto slack = (GstClockTimeDiff(start) + latency - now) / GST_USECOND;
					if (slack < kJitterCloseUs) {
						self->_soundClose = true;
					}
					auto least = self->_soundSlackUs.load();
					while (slack < least && !self->_soundSlackUs.compare_exchange_weak(least, slack)) {
					}
				}
			}
			if (event) {
				gst_event_unref(event);
			}
			if (clock) {
				gst_object_unref(clock);
			}
		}
		if (sink) {
			gst_object_unref(sink);
		}
		if (inTime) {
			self->_soundOut = nowMs();
			int64_t none = 0;
			self->_soundOutFirst.compare_exchange_strong(none, self->_soundOut.load());
		}
		return GST_PAD_PROBE_OK;
	}
	static constexpr GstClockTimeDiff kLateSlack = 60 * GST_MSECOND;

	// The tests' stand-in for a chain whose timing went astray (its sound all later than the
	// speaker plays): once the file named by PEXI_AVD_TEST_LATE_SOUND exists, the first chain to see
	// it hands its sound to the speaker half a second late, for good; chains made after are sound.
	static void delayWhereAsked(GstElement *decoder) {
		static const auto path = getenv("PEXI_AVD_TEST_LATE_SOUND");
		if (!path || !*path) {
			return;
		}
		if (const auto pad = gst_element_get_static_pad(decoder, "src")) {
			gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onLateSound, const_cast<char *>(path), nullptr);
			gst_object_unref(pad);
		}
	}

	static GstPadProbeReturn onLateSound(GstPad *pad, GstPadProbeInfo *info, gpointer path) {
		static std::atomic<GstPad *> victim{nullptr};
		auto current = victim.load();
		if (!current && access(static_cast<const char *>(path), F_OK) == 0 && victim.compare_exchange_strong(current, pad)) {
			current = pad;
		}
		auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		if (current != pad || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || GST_BUFFER_PTS(buffer) < 500 * GST_MSECOND) {
			return GST_PAD_PROBE_OK;
		}
		buffer = gst_buffer_make_writable(buffer);
		GST_BUFFER_PTS(buffer) -= 500 * GST_MSECOND;
		GST_PAD_PROBE_INFO_DATA(info) = buffer;
		return GST_PAD_PROBE_OK;
	}

	static int64_t nowMs() {
		return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
			.count();
	}

	static GstPadProbeReturn onPacket(GstPad *, GstPadProbeInfo *, gpointer data) {
		static_cast<SubscriberImpl *>(data)->_lastPacket = nowMs();
		return GST_PAD_PROBE_OK;
	}

	static void onPadAdded(GstElement *, GstPad *pad, gpointer data) {
		const auto self = static_cast<SubscriberImpl *>(static_cast<Connection *>(data));
		if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || self->_stopping) {
			return;
		}
		self->_lastPacket = nowMs();
		gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onPacket, self,
			nullptr);
		const auto caps = gst_pad_get_current_caps(pad);
		const auto structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
		const auto media = structure ? gst_structure_get_string(structure, "media") : nullptr;
		const auto encoding = structure ? gst_structure_get_string(structure, "encoding-name") : nullptr;
		static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
		if (trace) {
			fprintf(stderr, "avd subscriber %p: %s %s received\n", data, media ? media : "(no media)",
				encoding ? encoding : "(no encoding)");
		}
		std::string why;
		GstElement *chain = nullptr;
		if (media && encoding && !std::strcmp(media, "audio") && !g_ascii_strcasecmp(encoding, "OPUS")) {
			chain = self->audioChain(why);
		} else if (media && encoding && !std::strcmp(media, "video") && !g_ascii_strcasecmp(encoding, "VP8")) {
			chain = self->videoChain(why);
		} else {
			chain = bin("fakesink sync=false", why);
		}
		if (caps) {
			gst_caps_unref(caps);
		}
		if (!chain) {
			self->fail(why);
			return;
		}
		if (const auto speaker = GST_IS_BIN(chain) ? gst_bin_get_by_name(GST_BIN(chain), "speaker") : nullptr) {
			if (const auto in = gst_element_get_static_pad(speaker, "sink")) {
				gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, onSoundOut, self, nullptr);
				gst_object_unref(in);
			}
			// After onSoundOut: what came close to its time is told from the frames as they came.
			avdmedia::keepSpeakerOnTime(speaker);
			gst_object_unref(speaker);
		}
		gst_bin_add(GST_BIN(self->_pipeline), chain);
		gst_element_sync_state_with_parent(chain);
		// The decoder's in-band FEC, switched on after it started: asked for before, the decoder
		// tells the pipeline a latency of up to 120 ms, and the sound came 118 ms later (268 ms from
		// mouth to ear against 150 ms). It fills a lost packet from the next when that comes.
		if (const auto decoder = GST_IS_BIN(chain) ? gst_bin_get_by_name(GST_BIN(chain), "decoder") : nullptr) {
			g_object_set(decoder, "use-inband-fec", TRUE, nullptr);
			self->concealLosses(decoder);
			delayWhereAsked(decoder);
			gst_object_unref(decoder);
		}
		const auto sink = gst_element_get_static_pad(chain, "sink");
		if (!sink || gst_pad_link(pad, sink) != GST_PAD_LINK_OK) {
			self->fail("the received media could not be linked");
		}
		if (sink) {
			gst_object_unref(sink);
		}
	}

	void concealLosses(GstElement *decoder) {
		if (getenv("PEXI_AVD_DECODER_CONCEALS")) {
			return; // the decoder's own concealment alone, to compare
		}
		// The first sound stream only: another one (a server may offer several) has a thread of its own.
		if (!_concealing.exchange(true)) {
			avdmedia::concealLosses(decoder);
		}
	}

	GstElement *audioChain(std::string &why) {
		// No sound server: the sound is taken and dropped, the meeting goes on.
		const auto probe = make("pulsesink");
		auto ready = probe != nullptr;
		if (probe) {
			ready = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
			gst_element_set_state(probe, GST_STATE_NULL);
			gst_object_unref(probe);
		}
		// A lost packet is concealed, or made again from the coarse copy the next one carries
		// (in-band FEC, switched on once the chain runs: see onPadAdded).
		const auto chain = std::string("queue ! rtpopusdepay ! opusdec name=decoder plc=true ! audioconvert ! audioresample ! ")
			+ speakerDescription();
		const auto result = bin(ready ? chain.c_str() : "queue ! fakesink name=speaker sync=false", why);
		if (result && ready) {
			gst_object_set_name(GST_OBJECT(result), kSoundChain);
		}
		_noSpeaker = !ready;
		return result;
	}

	GstElement *videoChain(std::string &why) {
		if (_hasVideo.exchange(true)) {
			return bin("queue ! fakesink sync=false", why);
		}
		const auto depay = make("rtpvp8depay");
		const auto keyframes = depay && hasProperty(depay, "request-keyframe");
		if (depay) {
			gst_object_unref(depay);
		}
		const auto chain = bin(keyframes ? "queue ! rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec"
										 : "queue ! rtpvp8depay ! vp8dec",
			why);
		if (!chain) {
			return nullptr;
		}
		const auto output = _video.build(why);
		if (!output) {
			gst_object_unref(chain);
			return nullptr;
		}
		// Into one bin: the decoder's end goes on to the render branch.
		const auto result = gst_bin_new(nullptr);
		gst_bin_add_many(GST_BIN(result), chain, output, nullptr);
		gst_element_link(chain, output);
		const auto inner = gst_element_get_static_pad(chain, "sink");
		gst_element_add_pad(result, gst_ghost_pad_new("sink", inner));
		gst_object_unref(inner);
		return result;
	}

	VideoOutput _video;
	std::atomic<bool> _hasVideo{false};
	std::atomic<bool> _noSpeaker{false}; // its sound is dropped: there was no sound server
	std::atomic<int64_t> _lastPacket{nowMs()};
	GstElement *_rtpbin = nullptr;
	std::atomic<int> _soundPayload{-1};
	std::atomic<int64_t> _soundFirst{0}; // the first packet of the sound
	std::atomic<int64_t> _soundIn{0}; // its last packet
	std::atomic<int64_t> _soundOut{0}; // the last of it given to the speaker
	std::atomic<bool> _soundClose{false}; // sound came close to its time at the speaker
	std::atomic<int64_t> _soundSlackUs{INT64_MAX}; // the least time before its time since the last look (trace)
	std::atomic<int64_t> _soundOutFirst{0};
	// The jitter buffer's latency, kept by followJitter alone.
	avdjitter::Follower _jitter{nowMs()};
	// How late the sound's packets come: taken by followJitter, told on the network's thread.
	std::mutex _latenessLock;
	avdjitter::Lateness _lateness;
	std::atomic<bool> _concealing{false};
};

int ignoreXErrors(Display *, XErrorEvent *) {
	// A render's window can go away before the render does; the frame is simply lost.
	return 0;
}

} // namespace

namespace {

// One decoder's concealment, shared by its two probes and gone with the second of them.
struct DecoderConcealment {
	std::unique_ptr<avdconceal::Concealer> concealer; // once its sound is negotiated
	int channels = 1;
};

GstPadProbeReturn onCodedSound(GstPad *, GstPadProbeInfo *info, gpointer data) {
	const auto &state = *static_cast<std::shared_ptr<DecoderConcealment> *>(data);
	if (!state->concealer) {
		return GST_PAD_PROBE_OK;
	}
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
		const auto event = GST_PAD_PROBE_INFO_EVENT(info);
		if (event && GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
			GstClockTime time = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
			gst_event_parse_gap(event, &time, &duration);
			if (GST_CLOCK_TIME_IS_VALID(time)) {
				state->concealer->lost(time);
			}
		}
		return GST_PAD_PROBE_OK;
	}
	const auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	GstMapInfo map;
	if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
		state->concealer->nextPacket(GST_BUFFER_PTS(buffer), avdconceal::carriesCopy(map.data, map.size));
		gst_buffer_unmap(buffer, &map);
	}
	return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecodedSound(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
	const auto &state = *static_cast<std::shared_ptr<DecoderConcealment> *>(data);
	if (!state->concealer) {
		// The decoder's sound as it was negotiated: interleaved 16-bit samples.
		const auto caps = gst_pad_get_current_caps(pad);
		const auto structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
		const auto format = structure ? gst_structure_get_string(structure, "format") : nullptr;
		auto rate = 0, channels = 0;
		if (format && !std::strcmp(format, "S16LE") && gst_structure_get_int(structure, "rate", &rate)
			&& gst_structure_get_int(structure, "channels", &channels) && rate > 0 && channels > 0) {
			state->concealer = std::make_unique<avdconceal::Concealer>(rate, channels);
			state->channels = channels;
		}
		if (caps) {
			gst_caps_unref(caps);
		}
		if (!state->concealer) {
			return GST_PAD_PROBE_OK;
		}
	}
	auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) {
		return GST_PAD_PROBE_OK;
	}
	buffer = gst_buffer_make_writable(buffer);
	GST_PAD_PROBE_INFO_DATA(info) = buffer;
	GstMapInfo map;
	if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
		const auto frames = map.size / (sizeof(int16_t) * size_t(state->channels));
		state->concealer->decoded(GST_BUFFER_PTS(buffer), reinterpret_cast<int16_t *>(map.data), frames);
		gst_buffer_unmap(buffer, &map);
	}
	return GST_PAD_PROBE_OK;
}

void forgetConcealment(gpointer data) {
	delete static_cast<std::shared_ptr<DecoderConcealment> *>(data);
}

} // namespace

void concealLosses(GstElement *decoder) {
	const auto state = std::make_shared<DecoderConcealment>();
	if (const auto in = gst_element_get_static_pad(decoder, "sink")) {
		gst_pad_add_probe(in, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
			onCodedSound, new std::shared_ptr<DecoderConcealment>(state), forgetConcealment);
		gst_object_unref(in);
	}
	if (const auto out = gst_element_get_static_pad(decoder, "src")) {
		gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, onDecodedSound, new std::shared_ptr<DecoderConcealment>(state),
			forgetConcealment);
		gst_object_unref(out);
	}
}

bool soundServerHas(bool microphone) {
	const auto probe = make(microphone ? "pulsesrc" : "pulsesink");
	if (!probe) {
		return false;
	}
	const auto ready = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
	gst_element_set_state(probe, GST_STATE_NULL);
	gst_object_unref(probe);
	return ready;
}

namespace {

// The speaker writes each frame straight after the last while the frame's time (its running time
// and the latency) is within 40 ms of that, and holds the difference. It settles it later by
// putting a frame at its own time: a second past 40 ms, or at a step of its clock following while
// the sound is ahead of its time, and leaves that much silence while the sound had come in time. A
// jitter buffer that grows moves every frame's time later by as much at once, and its stamps wander
// by a few ms. Sound ahead of its time by more than a few ms is lengthened here instead, at once:
// the last period of the sound before repeated up to the frame's time (faded into the frame), the
// frame stamped as much earlier, so it lands straight after the last and on its time (to within
// half a period).
struct SpeakerSchedule {
	int rate = 0; // -1: not 16-bit samples, left alone
	int channels = 0;
	bool placed = false;
	GstClockTimeDiff next = 0; // where the speaker writes the next sample (running time and latency)
	GstClockTimeDiff offSince = -1; // when the difference went over the speaker's threshold
	std::vector<int16_t> played; // the last 40 ms given to it, interleaved
};

constexpr GstClockTimeDiff kLengthenFrom = 4 * GST_MSECOND;
constexpr GstClockTimeDiff kLengthenUpTo = 250 * GST_MSECOND;
constexpr GstClockTimeDiff kSpeakerThreshold = 40 * GST_MSECOND; // its alignment-threshold
constexpr GstClockTimeDiff kSpeakerWait = GST_SECOND; // its discont-wait
constexpr int kPlayedMs = 40;

// The period of the end of the sound (in frames of samples, 2 to 20 ms): the first peak of the
// likeness of its last period to the one before that is nearly as alike as the best.
size_t lastPeriod(const std::vector<int16_t> &played, int channels, int rate) {
	const auto frames = played.size() / size_t(channels);
	const auto shortest = size_t(rate / 500);
	const auto longest = std::min(frames / 2, size_t(rate / 50));
	if (!shortest || longest < shortest) {
		return 0;
	}
	std::vector<double> mono(frames);
	for (size_t i = 0; i != frames; ++i) {
		for (auto c = 0; c != channels; ++c) {
			mono[i] += played[i * size_t(channels) + size_t(c)];
		}
	}
	std::vector<double> likeness(longest + 2, -1.0);
	auto best = -1.0;
	for (auto period = shortest; period <= longest; ++period) {
		double both = 0, last = 0, before = 0;
		for (size_t i = 0; i != period; ++i) {
			const auto a = mono[frames - period + i];
			const auto b = mono[frames - 2 * period + i];
			both += a * b;
			last += a * a;
			before += b * b;
		}
		likeness[period] = (last > 0 && before > 0) ? both / std::sqrt(last * before) : 0;
		best = std::max(best, likeness[period]);
	}
	if (best <= 0) {
		return longest;
	}
	auto period = shortest;
	while (period < longest && likeness[period] < 0.95 * best) {
		++period;
	}
	while (period < longest && likeness[period + 1] >= likeness[period]) {
		++period;
	}
	return period;
}

// The frame with `extra` frames of the sound before it in front: the played sound's last `period`
// repeated, and faded into the frame's first 2.5 ms.
GstBuffer *lengthened(const SpeakerSchedule &state, GstBuffer *frame, size_t extra, size_t period) {
	const auto channels = size_t(state.channels);
	const auto playedFrames = state.played.size() / channels;
	GstMapInfo from;
	if (!period || !gst_buffer_map(frame, &from, GST_MAP_READ)) {
		return nullptr;
	}
	const auto frames = from.size / (sizeof(int16_t) * channels);
	const auto result = gst_buffer_new_allocate(nullptr, (extra + frames) * channels * sizeof(int16_t), nullptr);
	GstMapInfo to;
	if (!result || !gst_buffer_map(result, &to, GST_MAP_WRITE)) {
		gst_buffer_unmap(frame, &from);
		if (result) {
			gst_buffer_unref(result);
		}
		return nullptr;
	}
	const auto out = reinterpret_cast<int16_t *>(to.data);
	const auto in = reinterpret_cast<const int16_t *>(from.data);
	const auto repeated = [&](size_t i, size_t c) {
		return double(state.played[(playedFrames - period + i % period) * channels + c]);
	};
	for (size_t i = 0; i != extra; ++i) {
		for (size_t c = 0; c != channels; ++c) {
			out[i * channels + c] = int16_t(repeated(i, c));
		}
	}
	const auto fade = std::min(frames, size_t(state.rate / 400));
	for (size_t i = 0; i != frames; ++i) {
		for (size_t c = 0; c != channels; ++c) {
			auto value = double(in[i * channels + c]);
			if (i < fade) {
				const auto weight = (double(i) + 0.5) / double(fade);
				value = weight * value + (1 - weight) * repeated(extra + i, c);
			}
			out[(extra + i) * channels + c] = int16_t(std::clamp(value, -32768.0, 32767.0));
		}
	}
	gst_buffer_unmap(result, &to);
	gst_buffer_unmap(frame, &from);
	gst_buffer_copy_into(result, frame, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_META), 0, -1);
	return result;
}

bool readSoundFormat(GstPad *pad, SpeakerSchedule &state) {
	const auto caps = gst_pad_get_current_caps(pad);
	const auto structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
	const auto format = structure ? gst_structure_get_string(structure, "format") : nullptr;
	const auto layout = structure ? gst_structure_get_string(structure, "layout") : nullptr;
	auto rate = 0, channels = 0;
	const auto known = format && layout && structure && gst_structure_get_int(structure, "rate", &rate)
		&& gst_structure_get_int(structure, "channels", &channels);
	if (caps) {
		gst_caps_unref(caps);
	}
	if (!known) {
		return false;
	}
	const auto samples = !std::strcmp(format, "S16LE") && !std::strcmp(layout, "interleaved") && rate > 0 && channels > 0;
	state.rate = samples ? rate : -1;
	state.channels = channels;
	return true;
}

GstPadProbeReturn onSpeakerFrame(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
	auto &state = *static_cast<SpeakerSchedule *>(data);
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
		const auto event = GST_PAD_PROBE_INFO_EVENT(info);
		if (event && (GST_EVENT_TYPE(event) == GST_EVENT_CAPS || GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)) {
			state = SpeakerSchedule{}; // read again from the next frame
		}
		return GST_PAD_PROBE_OK;
	}
	auto buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || (!state.rate && !readSoundFormat(pad, state)) || state.rate < 0) {
		return GST_PAD_PROBE_OK;
	}
	const auto sink = gst_pad_get_parent_element(pad);
	const auto event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
	const GstSegment *segment = nullptr;
	if (event) {
		gst_event_parse_segment(event, &segment);
	}
	GstClockTimeDiff due = -1;
	if (sink && GST_IS_BASE_SINK(sink) && segment && segment->format == GST_FORMAT_TIME) {
		const auto running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
		if (GST_CLOCK_TIME_IS_VALID(running)) {
			due = GstClockTimeDiff(running) + GstClockTimeDiff(gst_base_sink_get_latency(GST_BASE_SINK(sink)));
		}
	}
	if (event) {
		gst_event_unref(event);
	}
	if (sink) {
		gst_object_unref(sink);
	}
	const auto bytesPerFrame = sizeof(int16_t) * size_t(state.channels);
	if (due < 0) {
		state.placed = false;
		return GST_PAD_PROBE_OK;
	}
	const auto asNs = [&](size_t frames) { return GstClockTimeDiff(gst_util_uint64_scale_int(frames, GST_SECOND, state.rate)); };
	if (!state.placed || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)
		|| GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_RESYNC)) {
		state.placed = true;
		state.next = due;
		state.offSince = -1;
	}
	const auto held = due - state.next;
	if (held >= kLengthenFrom && held <= kLengthenUpTo && !state.played.empty()) {
		// Whole periods, the nearest to what is held: the frame goes on from the sound before as it
		// came (a part of a period left a step in a tone); the rest the speaker holds on.
		const auto period = lastPeriod(state.played, state.channels, state.rate);
		const auto wanted = size_t(gst_util_uint64_scale_int(held, state.rate, GST_SECOND));
		auto extra = period ? (wanted + period / 2) / period * period : 0;
		if (GST_BUFFER_PTS(buffer) < GstClockTime(asNs(extra))) {
			extra = 0;
		}
		if (const auto longer = extra ? lengthened(state, buffer, extra, period) : nullptr) {
			GST_BUFFER_PTS(longer) = GST_BUFFER_PTS(buffer) - asNs(extra);
			GST_BUFFER_DURATION(longer) = asNs(gst_buffer_get_size(longer) / bytesPerFrame);
			GST_BUFFER_OFFSET(longer) = GST_BUFFER_OFFSET_NONE;
			GST_BUFFER_OFFSET_END(longer) = GST_BUFFER_OFFSET_NONE;
			static const auto trace = getenv("PEXI_AVD_TRACE") != nullptr;
			if (trace) {
				fprintf(stderr, "avd speaker: sound lengthened by %lld us at %lld\n",
					static_cast<long long>(asNs(extra) / GST_USECOND), static_cast<long long>(due / GST_USECOND));
			}
			gst_buffer_unref(buffer);
			buffer = longer;
			GST_PAD_PROBE_INFO_DATA(info) = buffer;
			due -= asNs(extra);
		}
	}
	// What the speaker does with a difference it does not take: once it has been over its threshold
	// for its wait, the frame goes at its own time.
	if (std::abs(due - state.next) <= kSpeakerThreshold) {
		state.offSince = -1;
	} else if (state.offSince < 0) {
		state.offSince = due;
	} else if (due - state.offSince >= kSpeakerWait) {
		state.next = due;
		state.offSince = -1;
	}
	GstMapInfo map;
	if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
		const auto frames = map.size / bytesPerFrame;
		state.next += asNs(frames);
		const auto samples = reinterpret_cast<const int16_t *>(map.data);
		state.played.insert(state.played.end(), samples, samples + frames * size_t(state.channels));
		gst_buffer_unmap(buffer, &map);
		const auto keep = size_t(state.rate / 1000 * kPlayedMs * state.channels);
		if (state.played.size() > keep) {
			state.played.erase(state.played.begin(), state.played.end() - std::ptrdiff_t(keep));
		}
	}
	return GST_PAD_PROBE_OK;
}

void forgetSpeakerSchedule(gpointer data) {
	delete static_cast<SpeakerSchedule *>(data);
}

} // namespace

void keepSpeakerOnTime(GstElement *speaker) {
	if (const auto in = gst_element_get_static_pad(speaker, "sink")) {
		gst_pad_add_probe(in, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
			onSpeakerFrame, new SpeakerSchedule, forgetSpeakerSchedule);
		gst_object_unref(in);
	}
}

const char *speakerDescription() {
	// It holds 40 ms in 10 ms parts, as a browser's holds 20 to 30 ms: 60 ms held the sound 8 ms
	// longer; 30 ms in 10 ms parts lost sound on a loaded machine, and 35 ms in 5 ms parts, 5 ms
	// sooner, once left a member's sound three-fifths silent for a minute in the suite's run. Its
	// sound server's clock is followed to within 2.5 ms (drift-tolerance 5 ms): the library's 40 ms
	// let a speaker whose stream had stalled (an underrun at the start, the processor away) play
	// everything up to 20 ms late for good, with its sound seemingly close to its time, which grew
	// the jitter buffer on top.
	return "pulsesink name=speaker buffer-time=40000 latency-time=10000 drift-tolerance=5000";
}

const char *microphoneDescription() {
	// The source's own thread only takes the sound out of its ring and hands it on: behind the queue
	// another thread converts, encodes and sends it. With the encoder in the source's thread and a
	// ring of 40 ms, a loaded machine held that thread more than 40 ms again and again (about seven
	// times a second for a whole row of the bad-network test), each time the source skipped the
	// 40 ms it had not taken, its times jumped, and the member's speaker resynced on those jumps
	// (100 to 240 ms each) and lost half of the tone. The ring of 200 ms rides out the rest (the
	// thread itself away); it costs no delay: the sound is taken as soon as each 10 ms of it is in.
	return "pulsesrc buffer-time=200000 latency-time=10000 do-timestamp=true provide-clock=false "
		   "! queue max-size-buffers=0 max-size-bytes=0 max-size-time=400000000 ! audioconvert ! audioresample "
		   "! capsfilter caps=audio/x-raw,rate=48000,channels=1";
}

int64_t speakerLagUs(GstElement *speaker) {
	const auto own = gst_element_provide_clock(speaker);
	const auto used = gst_element_get_clock(speaker);
	int64_t result = 0;
	if (own && used && own != used) {
		// The speaker places each sound by its clock's calibration against the pipeline's; what
		// its sound server has played since then, short of the pipeline's time since then, is how
		// far behind (positive) or ahead it plays.
		GstClockTime internal = 0, external = 0, num = 0, denom = 0;
		gst_clock_get_calibration(own, &internal, &external, &num, &denom);
		const auto played = GstClockTimeDiff(gst_clock_get_internal_time(own)) - GstClockTimeDiff(internal);
		const auto passed = GstClockTimeDiff(gst_clock_get_time(used)) - GstClockTimeDiff(external);
		result = (passed - played) / GST_USECOND;
	}
	if (own) {
		gst_object_unref(own);
	}
	if (used) {
		gst_object_unref(used);
	}
	return result;
}

bool initialise(std::string &why) {
	static std::once_flag once;
	static bool ready = false;
	static std::string reason;
	std::call_once(once, [] {
		GError *error = nullptr;
		ready = gst_init_check(nullptr, nullptr, &error);
		if (!ready) {
			reason = std::string("GStreamer did not start: ") + (error ? error->message : "unknown");
			g_clear_error(&error);
			return;
		}
		for (const auto factory : {"webrtcbin", "nicesrc", "opusenc", "vp8enc", "rtpopuspay", "rtpvp8pay", "appsink"}) {
			const auto found = gst_element_factory_find(factory);
			if (!found) {
				ready = false;
				reason = std::string("GStreamer element missing: ") + factory;
				return;
			}
			gst_object_unref(found);
		}
		XSetErrorHandler(ignoreXErrors);
	});
	why = reason;
	return ready;
}

std::unique_ptr<Publisher> Publisher::create(const PublishSettings &settings, Events events, std::string &why) {
	auto result = std::make_unique<PublisherImpl>(std::move(events));
	if (!result->build(settings, why)) {
		return nullptr;
	}
	return result;
}

std::unique_ptr<Subscriber> Subscriber::create(const IceLimits &ice, Events events, std::string &why) {
	auto result = std::make_unique<SubscriberImpl>(std::move(events));
	if (!result->build(ice, why)) {
		return nullptr;
	}
	return result;
}

Camera cameraOf(GstDevice *device) {
	Camera result;
	const auto name = gst_device_get_display_name(device);
	result.name = name ? name : "camera";
	g_free(name);
	const auto properties = gst_device_get_properties(device);
	const auto path = properties ? gst_structure_get_string(properties, "device.path") : nullptr;
	if (path) {
		result.path = path;
		result.id = path;
	}
	if (properties) {
		gst_structure_free(properties);
	}
	return result;
}

CameraMonitor::CameraMonitor() {
	const auto monitor = gst_device_monitor_new();
	gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
	if (!gst_device_monitor_start(monitor)) {
		gst_object_unref(monitor);
		return;
	}
	_monitor = monitor;
}

CameraMonitor::~CameraMonitor() {
	if (_monitor) {
		gst_device_monitor_stop(GST_DEVICE_MONITOR(_monitor));
		gst_object_unref(_monitor);
	}
}

std::vector<Camera> CameraMonitor::cameras() const {
	std::vector<Camera> result;
	if (!_monitor) {
		return result;
	}
	const auto devices = gst_device_monitor_get_devices(GST_DEVICE_MONITOR(_monitor));
	for (auto i = devices; i; i = i->next) {
		auto camera = cameraOf(GST_DEVICE(i->data));
		if (!camera.id.empty()) {
			result.push_back(std::move(camera));
		}
	}
	g_list_free_full(devices, gst_object_unref);
	return result;
}

std::vector<std::pair<bool, Camera>> CameraMonitor::changes() {
	std::vector<std::pair<bool, Camera>> result;
	if (!_monitor) {
		return result;
	}
	const auto bus = gst_device_monitor_get_bus(GST_DEVICE_MONITOR(_monitor));
	while (const auto message = gst_bus_pop(bus)) {
		GstDevice *device = nullptr;
		const auto added = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED;
		if (added) {
			gst_message_parse_device_added(message, &device);
		} else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED) {
			gst_message_parse_device_removed(message, &device);
		}
		if (device) {
			auto camera = cameraOf(device);
			if (!camera.id.empty()) {
				result.emplace_back(added, std::move(camera));
			}
			gst_object_unref(device);
		}
		gst_message_unref(message);
	}
	gst_object_unref(bus);
	return result;
}

std::shared_ptr<RenderTarget> RenderTarget::open(unsigned long window) {
	std::string why;
	initialise(why);
	const auto display = XOpenDisplay(nullptr);
	if (!display) {
		return nullptr;
	}
	return std::make_shared<RenderTarget>(display, window);
}

RenderTarget::RenderTarget(Display *display, unsigned long window) : _display(display), _window(window) {
	_gc = XCreateGC(_display, _window, 0, nullptr);
	updateSize();
}

RenderTarget::~RenderTarget() {
	release();
}

void RenderTarget::release() {
	std::lock_guard<std::mutex> guard(_lock);
	if (!_display) {
		return;
	}
	if (_gc) {
		XFreeGC(_display, static_cast<GC>(_gc));
	}
	XCloseDisplay(_display);
	_display = nullptr;
	_gc = nullptr;
}

bool RenderTarget::updateSize() {
	std::lock_guard<std::mutex> guard(_lock);
	XWindowAttributes attributes;
	if (!_display || !XGetWindowAttributes(_display, _window, &attributes)) {
		return false;
	}
	_width = attributes.width;
	_height = attributes.height;
	_depth = attributes.depth;
	_visual = attributes.visual;
	return true;
}

void RenderTarget::size(int &width, int &height) {
	std::lock_guard<std::mutex> guard(_lock);
	width = _width;
	height = _height;
}

uint64_t RenderTarget::frames() const {
	return _frames;
}

void RenderTarget::present(const uint8_t *pixels, int width, int height, int stride) {
	std::lock_guard<std::mutex> guard(_lock);
	const auto visual = static_cast<Visual *>(_visual);
	if (!_display || !visual || (_depth != 24 && _depth != 32) || visual->c_class != TrueColor || width <= 0
		|| height <= 0 || _width <= 0 || _height <= 0) {
		return;
	}
	// Scaled to the window with its aspect kept (scaling type 2), centred on black.
	const auto scale = std::min(double(_width) / width, double(_height) / height);
	const auto shownWidth = std::max(1, int(width * scale));
	const auto shownHeight = std::max(1, int(height * scale));
	const auto left = (_width - shownWidth) / 2;
	const auto top = (_height - shownHeight) / 2;
	_canvas.assign(size_t(_width) * size_t(_height), 0);
	std::vector<int> columns(static_cast<size_t>(shownWidth));
	for (auto x = 0; x != shownWidth; ++x) {
		columns[size_t(x)] = std::min(width - 1, int(x / scale));
	}
	for (auto y = 0; y != shownHeight; ++y) {
		const auto source = reinterpret_cast<const uint32_t *>(pixels + size_t(std::min(height - 1, int(y / scale))) * size_t(stride));
		auto target = _canvas.data() + size_t(top + y) * size_t(_width) + size_t(left);
		for (auto x = 0; x != shownWidth; ++x) {
			target[x] = source[columns[size_t(x)]];
		}
	}
	const auto image = XCreateImage(_display, visual, unsigned(_depth), ZPixmap, 0,
		reinterpret_cast<char *>(_canvas.data()), unsigned(_width), unsigned(_height), 32, _width * 4);
	if (!image) {
		return;
	}
	XPutImage(_display, _window, static_cast<GC>(_gc), image, 0, 0, 0, 0, unsigned(_width), unsigned(_height));
	image->data = nullptr; // the canvas is the target's own
	XDestroyImage(image);
	XFlush(_display);
	++_frames;
}

} // namespace avdmedia
