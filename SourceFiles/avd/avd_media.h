#pragma once

// The engine's media: one WebRTC connection (GStreamer's webrtcbin) per direction and member. The
// publisher sends the microphone (Opus) and, when published, the camera (VP8); a subscriber takes
// one other member's feed, plays its sound to the speaker (PulseAudio mixes the members) and
// paints its pictures into the window of a render. Events come on GStreamer's threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _XDisplay Display;

namespace avdmedia {

// GStreamer up once per process; false with the reason when it cannot be.
bool initialise(std::string &why);

// The local ports ICE may take (none: any).
struct IceLimits {
	unsigned minPort = 0;
	unsigned maxPort = 0;
};

// A camera the engine can capture: a device of the system's device monitor, or the test source.
struct Camera {
	std::string id;
	std::string name;
	bool test = false;
	uint32_t color = 0; // test source: 0xRRGGBB
	std::string path; // device: its node, for the capture element
};

// The system's cameras, by GStreamer's device monitor (V4L2 and the like).
class CameraMonitor {
public:
	CameraMonitor();
	~CameraMonitor();
	CameraMonitor(const CameraMonitor &) = delete;
	CameraMonitor &operator=(const CameraMonitor &) = delete;

	// The cameras there now.
	std::vector<Camera> cameras() const;
	// What was plugged in (true) or out since the last call.
	std::vector<std::pair<bool, Camera>> changes();

private:
	void *_monitor = nullptr;
};

// The X11 window of a render. Painting stops for good once it is let go; the engine's
// threads may still hold the object a little longer.
class RenderTarget {
public:
	// A connection of its own to the display; null when there is none.
	static std::shared_ptr<RenderTarget> open(unsigned long window);
	RenderTarget(Display *display, unsigned long window);
	~RenderTarget();

	// A frame of BGRx pixels, painted centred.
	void present(const uint8_t *pixels, int width, int height, int stride);
	// Reads the window's size again; false when the window is gone.
	bool updateSize();
	void size(int &width, int &height);
	// No painting after it returns.
	void release();
	uint64_t frames() const;

private:
	std::mutex _lock;
	Display *_display = nullptr;
	unsigned long _window = 0;
	void *_gc = nullptr;
	int _width = 0;
	int _height = 0;
	int _depth = 0;
	void *_visual = nullptr;
	uint64_t _frames = 0;
	std::vector<uint32_t> _canvas; // the window's pixels, made anew for each frame
};
using RenderRef = std::shared_ptr<RenderTarget>;

struct Events {
	std::function<void(const std::string &sdp)> localDescription; // offer or answer, to be sent
	std::function<void(int mline, const std::string &candidate)> candidate; // empty: gathering done
	std::function<void(const std::string &why)> failed;
	// The microphone's or the speaker's chain stopped (the sound server or its device went); the
	// connection itself goes on.
	std::function<void(const std::string &why)> soundLost;
	std::function<void(int level)> level; // microphone level 0..100, while monitored
};

struct PublishSettings {
	bool audio = true;
	bool video = false;
	Camera camera;
	int width = 640;
	int height = 480;
	int fps = 15;
	IceLimits ice;
};

class Publisher {
public:
	virtual ~Publisher() = default;
	static std::unique_ptr<Publisher> create(const PublishSettings &settings, Events events, std::string &why);

	virtual void setAnswer(const std::string &sdp) = 0;
	virtual void setMuted(bool muted) = 0;
	virtual void setMonitoring(bool on) = 0;
	virtual void setPreview(RenderRef render) = 0;
	virtual bool hasAudio() const = 0;
	virtual bool hasVideo() const = 0;
	// Sound was asked for and no microphone sends it: there was none, or it went.
	virtual bool microphoneMissing() const = 0;
	// Asks for the loss the server reports of the sound sent, and gives the encoder that much
	// redundancy (Opus's in-band FEC); called every few hundred ms.
	virtual void followLoss() = 0;
};

class Subscriber {
public:
	virtual ~Subscriber() = default;
	static std::unique_ptr<Subscriber> create(const IceLimits &ice, Events events, std::string &why);

	// The server's offer: the answer comes as localDescription.
	virtual void setOffer(const std::string &sdp) = 0;
	virtual void setRender(RenderRef render) = 0;
	// ms since the last packet of its media came (since it was made, before the first).
	virtual int64_t quietMs() const = 0;
	// Pictures painted into a render so far.
	virtual uint64_t picturesShown() const = 0;
	// ms that the member's sound has kept coming without any of it reaching the speaker (0 while
	// it plays, or while none comes): a receiving chain that stopped.
	virtual int64_t soundStalledMs() const = 0;
	// Fits the jitter buffer to the lateness seen since the last call; called every few hundred ms.
	virtual void followJitter() = 0;
	// Its sound plays to no speaker: there was no sound server, or the speaker went.
	virtual bool speakerMissing() const = 0;
};

// The frames an Opus decoder concealed without the next packet's copy made anew from the sound
// before them (avd_conceal.h): the losses (its gap events) and packets as they go in, its frames as
// they come out, on its own thread. Once for a decoder.
void concealLosses(GstElement *decoder);

// Whether the sound server takes a microphone's (or a speaker's) stream now.
bool soundServerHas(bool microphone);

// The speaker a received member's sound plays to (a description for gst_parse_bin_from_description,
// named "speaker"), and how far behind the pipeline's clock it plays what it is given, in µs (0 when
// it is not slaved to another clock or has no sound server).
const char *speakerDescription();
// Sound ahead of its time at the speaker (a jitter buffer grown, stamps wandering) lengthened there
// to its time instead of silence later: a probe on the speaker's sink pad, for its streaming thread.
void keepSpeakerOnTime(GstElement *speaker);
// The microphone's part of the sent sound's chain up to raw sound at 48 kHz, one channel (a
// description for gst_parse_bin_from_description).
const char *microphoneDescription();
int64_t speakerLagUs(GstElement *speaker);

} // namespace avdmedia
