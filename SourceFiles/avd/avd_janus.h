#pragma once

// The meeting server's side of the link: what the engine reads from Janus (its JSON API over a
// WebSocket, with the video room plugin) and the requests it writes. The reader takes any bytes: a
// message that is not what Janus sends, or names more than the engine keeps, is refused as a whole
// with a reason, and nothing of it is used.

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

namespace avdjanus {

// Bounds far above what a meeting of this client needs; a message past them is refused.
constexpr int kMaxMessageBytes = 1024 * 1024;
constexpr int kMaxSdpBytes = 256 * 1024;
constexpr int kMaxMembers = 256;
// Members received at once (a connection each): the sound of this many, and the pictures of as
// many as the program asks for, up to this many; the others of a meeting of the largest size.
constexpr int kMaxReceived = 31;
constexpr int kMaxStreams = 16;
constexpr int kMaxIdBytes = 39; // the user id field holds 39 bytes and its NUL
constexpr int kMaxTextBytes = 512;

enum class Kind {
	Success, // answer to a request (session, handle, or a plugin's synchronous answer)
	Ack, // an asynchronous request was taken; its event follows
	Error, // the core refused a request
	Event, // a plugin event, answering a request (transaction) or telling of the room
	WebrtcUp, // a handle's PeerConnection is up
	Media, // media started or stopped arriving on a handle
	Hangup, // a handle's PeerConnection is gone
	Detached, // a handle is gone
	Timeout, // the session timed out
	Other, // keepalive answers, slow-link notices and the like
};

struct Stream {
	std::string type; // audio, video or data
	std::string mid;
	std::string feedId; // subscriber streams: whose stream it is
	std::string feedMid;
	std::string description;
	bool disabled = false;
};

struct Member {
	std::string id;
	std::string display; // as Janus holds it
	std::vector<Stream> streams; // a publisher's streams
	bool publisher = false;
};

// A member's name, carried in its display text: the plain name, which every client of Janus shows,
// or the JSON form {"name":..,"mic":..} that also told the microphone (this client's earlier form).
// A join asking for its place (its id taken) names its tag in the JSON form too, {"name":..,
// "place":..}, until it publishes under its plain name: the host tells it from whoever else comes
// under its id.
struct Display {
	std::string name;
	bool toldMicrophone = false; // the JSON form with "mic"
	bool microphone = false;
	std::string place; // the tag of the join asking for its place; empty where none
};

// The microphone's state travels as the description of the member's published streams, followed
// (after a space) by the tag of the member's join, which its join message through the chat service
// names: the word vouches for that feed and no other one under the same id.
constexpr auto kMicrophoneOn = "microphone on";
constexpr auto kMicrophoneOff = "microphone off";
constexpr int kMaxFeedTagBytes = 32;
std::string streamDescription(bool microphone, const std::string &feedTag);
// The join's tag the member's streams carry; empty where they carry none.
std::string feedTagOf(const std::vector<Stream> &streams);
// A tag as the engine takes one: 1-32 letters and digits.
bool validFeedTag(const std::string &tag);

struct Message {
	Kind kind = Kind::Other;
	std::string transaction;
	uint64_t sender = 0; // the handle it is about, 0 for the session
	uint64_t dataId = 0; // a created session's or handle's id
	int errorCode = 0; // core error or plugin error_code
	std::string error;
	bool receiving = false; // media: whether it arrives
	std::string mediaType;
	std::string hangupReason;

	// Video room plugin data.
	bool plugin = false;
	std::string videoroom; // joined, event, created, participants, attached, success, ...
	std::string room;
	std::string id; // joined: the own id; display change and talking: whose
	std::vector<Member> publishers; // joined, event: active publishers
	std::vector<Member> attendees; // joined: members not publishing
	std::vector<Member> participants; // participants answer
	std::vector<Stream> streams; // attached, updated: the subscription's streams
	bool hasJoining = false;
	Member joining;
	std::string leaving; // a member left ("ok": this one)
	std::string unpublished; // a publisher stopped ("ok": this one)
	std::string kicked;
	std::string reason; // of the own leaving
	bool configured = false;
	bool started = false;
	bool hasDisplay = false;
	std::string display;
	std::vector<std::string> list; // list answer: room ids

	// Session description sent with the event.
	std::string jsepType; // offer or answer
	std::string sdp;
};

// Reads one message. False with a reason when it is not a message the engine can take.
bool read(const QByteArray &bytes, Message &message, std::string &why);

Display readDisplay(const std::string &text, const std::string &fallbackName);
std::string writeDisplay(const std::string &name, const std::string &placeTag = std::string());
// Whether a member's microphone is open (1) or closed (0) as its display and published streams
// tell; -1 where they tell nothing (a display changed alone, or nothing published). This client's
// members describe their streams; another program's member is heard when it sends sound.
int microphoneOf(const Display &display, const std::vector<Stream> &streams);
// The mid of the first section of a session description with the media (audio, video); empty
// where there is none.
std::string midOf(const std::string &sdp, const std::string &media);

// A token Janus admits with signed tokens (HMAC-SHA1 of "expiry,janus,plugin" under secret):
// valid until expiry (seconds since the epoch), for the video room plugin.
std::string signedToken(const std::string &secret, int64_t expiry);

// A fresh secret of the system's random source, as hexadecimal digits (two per byte).
std::string randomSecret(int bytes = 16);

// A room's own secret (to end it, or another session of the same user in it), made from what the
// invited alone hold: the room's pin.
std::string roomSecret(const std::string &pin, const std::string &roomId);

// Ids Janus and the engine exchange as text: non-empty, short, printable ASCII without spaces.
bool validId(const std::string &id);

} // namespace avdjanus
