#pragma once

// The SIP stack as the user agent sees it: start and stop, one identity, dial, answer, decline,
// hang up, and call and media events. The stack itself lives behind this interface so that the
// agent's rules (result codes, the call map, which ending gives which signal) are the same on the
// real stack and on the fake one of the tests.

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Voip {

using EngineCallId = quint64; // 0 is no call

enum class EngineCallState {
	Null = 0,
	Calling = 1,
	Incoming = 2,
	Early = 3,
	Connecting = 4,
	Confirmed = 5,
	Disconnected = 6,
};

struct EngineCallInfo {
	// The far end's address as the stack reports it (the dialled address, or the caller's From).
	QString remoteUri;
	// The user part of that address, parsed by the stack.
	QString remoteUser;
	// Incoming calls: the address the request came from (the sending connection's peer).
	QString sourceHost;
	EngineCallState state = EngineCallState::Null;
	QString stateText;
	// The call's last SIP status: the final response, or 200 for a call that was answered and
	// then ended normally.
	int lastStatus = 0;
	bool incoming = false;
	int remoteVideoCount = 0;
};

struct EngineMedia {
	enum Type {
		Audio = 1,
		Video = 2,
	};
	Type type = Audio;
	bool receiving = false;
};

struct EngineError {
	// The stack's code for "no default audio device".
	static constexpr int kNoAudioDevice = 420006;

	int status = 0;
	QString text;
};

// Events of the stack. They are delivered on the thread that owns the engine (the GUI thread),
// never from inside one of the engine's operations, each with the call's state at the moment it
// happened.
class EngineListener {
public:
	virtual ~EngineListener() = default;

	virtual void engineIncomingCall(EngineCallId call, const EngineCallInfo &info) = 0;
	virtual void engineCallState(EngineCallId call, const EngineCallInfo &info) = 0;
	virtual void engineCallMedia(EngineCallId call, const EngineCallInfo &info, const QList<EngineMedia> &media) = 0;
	// The calls' microphone or speaker went from the sound server (the call goes on without it),
	// or is there again.
	virtual void engineSoundDevices(bool microphoneGone, bool speakerGone) {
		Q_UNUSED(microphoneGone);
		Q_UNUSED(speakerGone);
	}
};

class SipEngine {
public:
	virtual ~SipEngine() = default;

	virtual void setListener(EngineListener *listener) = 0;

	// Starts the stack: one TCP transport on a port the system chooses, at most one call, no
	// registration. Calls go to the MCU at host:port; the local addresses are chosen towards it.
	virtual bool start(const QString &mcuHost, int mcuPort, EngineError *error) = 0;
	// Stops the stack; its calls end without events.
	virtual bool stop(EngineError *error) = 0;
	virtual bool running() const = 0;

	// "host:port" of the transport, empty while stopped.
	virtual QString transportAddress() const = 0;
	// Sets the identity calls are made with, built with the stack's address functions.
	virtual bool setIdentity(const QString &displayName, const QString &user, const QString &hostPort,
		EngineError *error) = 0;
	// The identity as the stack holds it.
	virtual QString identity() const = 0;

	// Dials user@host:port of the MCU over TCP with sound and, when asked, one video stream. 0 on
	// failure.
	virtual EngineCallId dial(const QString &user, bool video, EngineError *error) = 0;
	// Answers an incoming call with 200, sound and one video stream.
	virtual bool answer(EngineCallId call, EngineError *error) = 0;
	// Ends an incoming call that was not answered with the given status.
	virtual bool decline(EngineCallId call, int status, EngineError *error) = 0;
	// Ends a call the stack's default way.
	virtual bool hangup(EngineCallId call, EngineError *error) = 0;

	virtual EngineCallInfo callInfo(EngineCallId call) const = 0;
	// The call's state and media in a few lines, for the log.
	virtual QString callDump(EngineCallId call) const = 0;
	// Forgets a disconnected call.
	virtual void release(EngineCallId call) = 0;

	// Hands the call's incoming pictures to a video surface (deliverVideoFrame); 0 stops that.
	virtual void setVideoWindow(EngineCallId call, quintptr surface) = 0;
	virtual void stopRinging() = 0;
};

using EngineFactory = std::function<std::unique_ptr<SipEngine>()>;

// The stack the user agent creates at its first start; none installed means no stack (every
// start fails). The application installs the real one.
void setEngineFactory(EngineFactory factory);
EngineFactory engineFactory();

} // namespace Voip
