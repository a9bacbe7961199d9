#pragma once

// The engine's own parts, shared by its units: the room as the engine holds it, the members' feeds,
// the engine itself and the helpers for Janus's messages. avd_engine.cpp holds the link to Janus and
// the avd_* operations; avd_engine_rooms.cpp the rooms, their admission and members, what is
// received from the members and what is sent.

#include "avd/avd_sdk.h"
#include "avd/avd_frames.h"
#include "avd/avd_janus.h"
#include "avd/avd_media.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace tee3::avd;
using avdjanus::Kind;
using avdjanus::Message;

namespace avdengine {


constexpr Result kOk = 0;
constexpr Result kErrArgument = -1;
constexpr Result kErrState = -2;
constexpr Result kErrNetwork = kResultUnreachable;
constexpr Result kErrDenied = kResultDenied;
constexpr Result kErrNotFound = kResultNotFound;
constexpr Result kErrDisplay = -6;
constexpr Result kErrMedia = -7;
constexpr Result kLeaveConnectionLost = kLeaveReasonConnectionLost;

constexpr int kConnectTimeoutMs = 3000;
constexpr int kRequestTimeoutMs = 10000;
constexpr int kKeepaliveMs = 2000;
// Janus answers every keepalive: this long without a word, and it is taken to be gone.
constexpr int kSilenceMs = 7000;
constexpr int kTokenLifetimeS = 600;
// A join is followed by the camera at once (the meeting window opens it): where there is a camera
// the sound waits up to that long for it, so that the first connection carries both (making it
// anew for the camera costs the others a second of the member's sound and picture).
constexpr int kPublishSettleMs = 2000;
// An unpublished connection is let go by Janus after the answer, and a publish sent before that
// was taken for a change of the dying connection and went with it. The next publish waits for its
// hangup, or this long where none comes; after a connection that never came up, which Janus does
// not hang up, it goes at once.
constexpr int kUnpublishHangupMs = 5000;
// More messages than this in one second is not a meeting: the link is dropped.
constexpr int kFloodPerSecond = 2000;
// A connection of the room's media not up this long after it was made (or hung up by the server)
// is told as failing, until every connection is up again; a hung-up one is made anew after
// kReconnectMs.
constexpr int kMediaWaitMs = 8000;
constexpr int kReconnectMs = 1000;
// A connection that is still not up this long after it was made is made anew by the engine itself:
// the server need not hang up one whose ICE never found a pair (none of its own candidates).
constexpr int kMediaRetryMs = 15000;
// A connection that is up but has brought none of its media this long (a member's feed), or whose
// media the server has stopped hearing (the own), is told as failing too: a network that drops
// everything hangs nothing up, and the member would only hear and see nothing. A feed quiet while
// another one brings its media is that member's own loss (a browser whose ICE gave up sends no
// more), not this network's: it is not told, or the notice would stand for good once the network
// is back.
constexpr int kMediaQuietMs = 3000;
// A member's sound that keeps coming but has reached the speaker for this long (a receiving chain
// that stopped, or failed) is received anew; not again sooner than kRenewGapMs after the last time,
// so that a chain that cannot play at all is not made anew every few seconds.
constexpr int kSoundStalledMs = 3000;
// A wanted member's pictures not painted this long after the connection was made is told in the log.
constexpr int kPicturesShownMs = 5000;
constexpr int kRenewGapMs = 15000;
// How often a sound server without the microphone or speaker a meeting wants is looked at again:
// each second at first, less often the longer it stays away (a machine without one).
constexpr int kSoundProbeMs = 1000;
constexpr int kSoundProbeMostMs = 8000;

// The cameras of members who left are kept with their owners (the program reads a camera's owner
// after the notice of its end), the last this many: members brought in and sent off again and
// again would grow the list without end.
constexpr size_t kKeptDeparted = 4 * avdjanus::kMaxMembers;
// The rooms created here whose secrets are kept (to end them), the last this many.
constexpr size_t kOwnRoomsKept = 64;
// A member whose id is taken in a room another engine owns asks for the place (the host puts out
// whoever is there, or the user's other session leaves) and joins again this often, this long.
constexpr int kPlaceRetryMs = 200;
constexpr int kPlaceWaitMs = 8000;
// The host keeps a member's place that long after the member asked for it (the member's retries end
// before), and for this many members at once.
constexpr int kPlaceKeptMs = kPlaceWaitMs + 2000;
constexpr size_t kPlacesKept = 64;
// A room the host left while others were in is looked at this often and ended once it is empty.
constexpr int kLeftRoomWatchMs = 2000;

// Each member received costs a connection of its own (a pipeline and its threads): a server naming
// more members than the bound gets none for the rest, who wait for a place of sound.
constexpr size_t kReceivedMax = avdjanus::kMaxReceived;

constexpr int kJanusNoSuchRoom = 426;
constexpr int kJanusIdExists = 436;
constexpr int kJanusUnauthorized = 403;

template <size_t N>
void copyField(char (&field)[N], const std::string &text) {
	auto length = std::min(text.size(), N - 1);
	while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
		--length;
	}
	std::memcpy(field, text.data(), length);
	std::memset(field + length, 0, N - length);
}

inline std::string fieldText(const char *text, size_t width) {
	return std::string(text, strnlen(text, width));
}

struct CameraInfo {
	std::string id;
	std::string name;
	std::string owner;
};

inline AVDCamera cameraRecord(const CameraInfo &info, const int32_t (&resolution)[4]) {
	AVDCamera result;
	copyField(result.device.id, info.id);
	copyField(result.device.name, info.name);
	copyField(result.description, info.owner);
	result.width = resolution[0];
	result.height = resolution[1];
	result.fps = resolution[2];
	return result;
}

inline std::string remoteCameraId(const std::string &feedId) {
	return feedId + "/camera";
}

struct Room;

enum class ModuleKind { Users, Audio, AudioDevice, Video, VideoDevice };

struct Module {
	ModuleKind kind;
	Room *room = nullptr;
	const void *callbacks = nullptr;
	std::map<std::string, RenderHandle> renders; // video: device id -> render
	AVDCamera defaultCamera; // video device
	bool hasDefault = false;
	bool monitorLevel = false; // audio
};

// Another member's feed as received: one connection, its pictures relayed while wanted.
struct Feed {
	std::string id;
	std::vector<avdjanus::Stream> streams; // as published
	uint64_t handle = 0;
	bool attaching = false;
	bool started = false;
	std::string videoMid; // the subscription's own mid of the pictures
	bool wantVideo = false;
	bool heard = false; // one of the kReceivedMax members whose sound is received
	bool videoSent = true; // what Janus was last told
	bool reportSubscribed = false; // a subscribe result is owed once the pictures flow
	qint64 downSince = 0; // since when its connection is awaited (0: up, or none wanted)
	qint64 madeAt = 0; // when its connection was last made
	qint64 renewedAt = 0; // when it was last made anew for its own fault (a stopped or failed chain)
	qint64 retryAt = 0; // a failed connection is made anew then (0: not failed)
	bool pictureTold = false; // the log told the connection's first picture shown, or none in time
	std::unique_ptr<avdmedia::Subscriber> media;

	bool hasVideo() const {
		return std::any_of(streams.begin(), streams.end(),
			[](const avdjanus::Stream &s) { return s.type == "video" && !s.disabled; });
	}
	bool hasStreams() const {
		return std::any_of(streams.begin(), streams.end(), [](const avdjanus::Stream &s) { return !s.disabled; });
	}
	bool hasSound() const {
		return std::any_of(streams.begin(), streams.end(),
			[](const avdjanus::Stream &s) { return s.type == "audio" && !s.disabled; });
	}
	// Whether it is to have a connection: its sound has a place, or its pictures are wanted.
	bool received() const {
		return hasStreams() && (heard || wantVideo);
	}
	// Whether packets keep coming while its connection is up: sound always (a closed microphone
	// sends silence), pictures while Janus is told to relay them.
	bool expectsPackets() const {
		const auto audio = std::any_of(streams.begin(), streams.end(),
			[](const avdjanus::Stream &s) { return s.type == "audio" && !s.disabled; });
		return audio || (hasVideo() && !videoMid.empty() && videoSent);
	}
	bool quiet() const {
		return started && media && expectsPackets() && media->quietMs() >= kMediaQuietMs;
	}
};

struct Room {
	uint64_t serial = 0; // a new one at each join: what was on its way for an earlier one is dropped
	std::string id;
	const RoomCallbacks *callbacks = nullptr;
	std::string userId;
	std::string userName;
	std::string pin; // what the room admits with; never logged
	std::string feedTag; // this join's, carried by the own streams' descriptions
	enum class State { Idle, Joining, Joined, Leaving, Left } state = State::Idle;
	std::vector<_AVDUser> users; // self first
	std::vector<CameraInfo> cameras; // published in the room, in the server's order
	uint64_t turnedAway = 0; // members past the bound since the join
	std::vector<CameraInfo> subscribed; // kept when the camera goes, until unsubscribed
	std::map<std::string, std::string> owners; // every camera seen: device id -> owner
	std::deque<std::string> departed; // cameras in owners of members who left, the oldest first
	std::string localCameraId; // the own camera, once known
	bool wantCamera = false;
	bool micOpen = false;
	Module *users_ = nullptr;
	Module *audio = nullptr;
	Module *audioDevice = nullptr;
	Module *video = nullptr;
	Module *videoDevice = nullptr;

	// On the engine's thread only.
	uint64_t handle = 0; // the publisher's
	uint64_t privateId = 0;
	bool retriedJoin = false;
	qint64 placeAskedAt = 0; // the id was taken and the place asked for then (0: not asked)
	std::map<std::string, std::string> placeTags; // members whose join asked for its place: the tag
	std::map<std::string, std::unique_ptr<Feed>> feeds;
	std::unique_ptr<avdmedia::Publisher> publisher;
	bool publishing = false; // a publish or unpublish is on its way
	bool publishedVideo = false; // the own camera announced
	bool publishSettled = false;
	bool republishWanted = false;
	bool closingConnection = false; // unpublished, and Janus has not hung the connection up yet
	bool ownUp = false; // the own connection came up since it was made
	// The own connections made on the handle, counted: what an earlier one finds late (its candidates)
	// is not the current one's.
	uint64_t ownConnections = 0;
	uint64_t closings = 0;
	qint64 ownDownSince = 0; // since when the own connection is awaited (0: up, or nothing sent)
	qint64 ownMadeAt = 0; // when the own connection was last made
	bool renewOwn = false; // the own connection is to be made anew, though it sends what is wanted
	bool mediaFailing = false; // as last told
	std::set<std::string> ownUnheard; // the own connection's media the server says it does not receive
	std::vector<std::string> mids; // of the own connection's streams, which carry the microphone's state
	bool published = false; // the server took the own connection's offer
	bool micTold = false; // the microphone's state last described to the server
	bool ownWithoutSound = false; // nothing could be sent for want of a microphone
	// The microphone or a speaker went during the meeting (a machine that never had one is not
	// told of it); cleared once it is back.
	bool microphoneWent = false;
	bool speakerWent = false;
	bool microphoneGone = false; // as last told
	bool speakerGone = false; // as last told
	qint64 soundProbedAt = 0;
	int soundProbeGapMs = kSoundProbeMs;
};

inline _AVDUser userRecord(const std::string &id, const std::string &name, bool microphone) {
	_AVDUser result;
	copyField(result.userId, id);
	copyField(result.userName, name);
	result.status = microphone ? kUserStatusMicrophoneOn : 0;
	return result;
}

// The place of a member of a room this engine owns, kept for him as he asked (engine's thread).
struct KeptPlace {
	std::string tag; // of the join that asked, which that join's display names
	qint64 until = 0;
	bool taken = false; // he came carrying the tag: nobody is put out for it any more
	int putOut = 0; // those who came under his id meanwhile
};

struct Pending {
	std::function<void(const Message &)> done;
	bool async = false; // answered by an event after the ack
	qint64 deadline = 0;
};

struct Engine {
	// Rooms, modules, renders and the room state that readers use.
	std::mutex lock;
	std::set<Room *> rooms;
	std::set<Module *> modules;
	std::map<RenderHandle, avdmedia::RenderRef> renders;
	Room *active = nullptr;
	const EngineCallbacks *callbacks = nullptr;
	std::string address;
	std::string appKey;
	std::string secretKey;
	// The rooms this engine created, the oldest first, with their own secrets (never logged), under
	// lock: the program asks whether a room is its own.
	std::deque<std::pair<std::string, std::string>> ownRooms;
	std::string ownSecret(const std::string &roomId) {
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &entry : ownRooms) {
			if (entry.first == roomId) {
				return entry.second;
			}
		}
		return std::string();
	}
	void keepRoom(const std::string &roomId, const std::string &secret) {
		std::lock_guard<std::mutex> guard(lock);
		forgetRoomLocked(roomId);
		ownRooms.emplace_back(roomId, secret);
		if (ownRooms.size() > kOwnRoomsKept) {
			ownRooms.pop_front();
		}
	}
	void forgetRoom(const std::string &roomId) {
		std::lock_guard<std::mutex> guard(lock);
		forgetRoomLocked(roomId);
	}
	void forgetRoomLocked(const std::string &roomId) {
		ownRooms.erase(std::remove_if(ownRooms.begin(), ownRooms.end(),
			[&](const std::pair<std::string, std::string> &entry) { return entry.first == roomId; }), ownRooms.end());
	}
	// Own rooms left while others were in them: ended once empty (engine's thread).
	std::set<std::string> leftRooms;
	// Places kept in own rooms, by room and member id (engine's thread).
	std::map<std::pair<std::string, std::string>, KeptPlace> keptPlaces;
	QElapsedTimer leftRoomsWatched;
	int32_t resolution[4] = {640, 480, 15, 0};
	std::string logPath;
	std::mutex logLock;

	// The engine's thread and what lives there.
	QThread *thread = nullptr;
	QObject *context = nullptr;
	QWebSocket *socket = nullptr;
	QTimer *keepalive = nullptr;
	QTimer *watchdog = nullptr;
	enum class LinkState { Down, Connecting, Up } link = LinkState::Down;
	uint64_t session = 0;
	uint64_t control = 0; // the handle rooms are created and members ended with
	std::vector<std::function<void(Result)>> waitingForLink;
	std::map<std::string, Pending> pending;
	uint64_t nextTransaction = 1;
	QElapsedTimer lastHeard;
	QElapsedTimer floodWindow;
	int floodCount = 0;
	avdmedia::IceLimits ice;
	std::vector<avdmedia::Camera> cameras; // the system's, by the device monitor
	std::unique_ptr<avdmedia::CameraMonitor> deviceMonitor;
	bool testCameraPlugged = false;

	void log(const std::string &line) {
		std::lock_guard<std::mutex> guard(logLock);
		static const auto trace = qEnvironmentVariableIsSet("PEXI_AVD_TRACE");
		if (trace) {
			std::fprintf(stderr, "avd %d %s: %s\n", int(QCoreApplication::applicationPid()),
				QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1().constData(), line.c_str());
		}
		if (logPath.empty()) {
			return;
		}
		QFile file(QString::fromStdString(logPath));
		if (file.open(QIODevice::Append | QIODevice::Text)) {
			file.write(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")).toUtf8());
			file.write(line.c_str());
			file.write("\n");
		}
	}

	bool validRoom(RoomHandle handle) {
		return handle && rooms.count(static_cast<Room *>(handle));
	}
	Module *module(ModuleHandle handle, ModuleKind kind) {
		const auto result = static_cast<Module *>(handle);
		return (handle && modules.count(result) && result->kind == kind) ? result : nullptr;
	}

	bool running() const {
		return thread != nullptr;
	}
	// Whether room is still the one being held, as it was when serial was taken.
	bool isCurrent(Room *room, uint64_t serial) {
		std::lock_guard<std::mutex> guard(lock);
		return active == room && room->serial == serial;
	}
	uint64_t nextSerial = 1;
	bool isActive(Room *room) {
		std::lock_guard<std::mutex> guard(lock);
		return active == room;
	}

	// Runs f on the engine's thread, after what was posted before.
	void post(std::function<void()> f) {
		if (context) {
			QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
		}
	}
	bool onEngineThread() const {
		return thread && QThread::currentThread() == thread;
	}

	// Engine's thread from here on.
	void whenUp(std::function<void(Result)> f);
	void openLink();
	void linkUp();
	void linkDown(const std::string &why);
	void send(QJsonObject message, std::function<void(const Message &)> done = nullptr, bool async = false);
	void sendToHandle(uint64_t handle, QJsonObject body, const QJsonObject &jsep,
		std::function<void(const Message &)> done, bool async);
	void received(const QString &text);
	void dispatch(const Message &message);
	void expire();

	void schedule(uint32_t requestId, const _AVDRoomInfo &info);
	void join(Room *room);
	void sendJoin(Room *room);
	void joined(Room *room, const Message &message);
	void finishJoin(Room *room, Result result);
	void leave(Room *room, Result reason);
	void endEmptyRoom(const std::string &roomId);
	// Puts out whoever is under userId in a room this engine owns; with the tag of the join asking
	// for it, keeps the place for that join.
	void freePlace(const std::string &roomId, const std::string &userId, const std::string &tag);
	void putOut(const std::string &roomId, const std::string &userId);
	// A member new in an own room (place: the tag its display names): true when it is put out, its
	// place kept for another join.
	bool checkKeptPlace(Room *room, const std::string &id, const std::string &place);
	void watchLeftRooms();
	void endRoom(Room *room, Result reason, bool notify);
	void roomEvent(Room *room, const Message &message);
	// Whether the member is in the room's list (it may be full): only such members have feeds.
	bool memberIn(Room *room, const avdjanus::Member &member, bool notify);
	void memberOut(Room *room, const std::string &id);
	void forgetOwner(Room *room, const std::string &cameraId);
	void feedPublished(Room *room, const avdjanus::Member &member);
	void feedGone(Room *room, const std::string &id);
	// Gives the places of sound free to the members waiting, in the order they came.
	void placeSound(Room *room);
	// Lets the connection of a feed go once it is neither heard nor wanted.
	void dropUnreceived(Room *room, Feed *feed);
	void subscribeFeed(Room *room, Feed *feed);
	void subscriptionAttached(Room *room, const std::string &feedId, const Message &message);
	void applyVideo(Room *room, Feed *feed);
	void dropFeedMedia(Feed *feed);
	// Sends a gathered candidate (empty: gathering completed) for handle, on the engine's thread,
	// while held() says that handle, and the connection that gathered it, are still the current ones.
	std::function<void(int, const std::string &)> trickleFor(uint64_t handle, std::function<bool()> held);
	void feedHungUp(Room *room, Feed *feed, bool failed);
	// Tells the room when its media start or stop failing.
	void checkMedia(Room *room);
	void republish(Room *room);
	// Connections not up long after they were made are made anew.
	void renewMedia(Room *room);
	void followSound(Room *room);
	void tellPictures(Room *room, Feed *feed, qint64 now);
	void startPublish(Room *room);
	void publisherUp(Room *room);
	void microphone(Room *room, bool open);
	QJsonArray microphoneDescriptions(Room *room);
	void tellMicrophone(Room *room, std::function<void(const Message &)> done);
	void attachRender(const std::string &deviceId, RenderHandle render);
	void startDevices();
	void pollDevices();
	// Under lock: the camera to send, the one chosen as default where there is one.
	bool pickCamera(Room *room, avdmedia::Camera &camera);
	void stopLink();
	void stop();
};

inline Engine &engine() {
	static Engine result;
	return result;
}

// Janus hangs a connection up with the reason: these are failures of its media, not endings asked for.
inline bool mediaFailure(const std::string &reason) {
	return reason.find("ICE failed") != std::string::npos || reason.find("DTLS") != std::string::npos;
}

inline QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> fields) {
	QJsonObject result;
	for (const auto &field : fields) {
		result.insert(field.first, field.second);
	}
	return result;
}

inline QString qs(const std::string &text) {
	return QString::fromStdString(text);
}

// What an answer that is not the one asked for says, for the log.
inline std::string failureText(const Message &message) {
	if (!message.errorCode && message.error.empty()) {
		return message.videoroom.empty() ? std::string("no video room answer") : "answered " + message.videoroom;
	}
	return "error " + std::to_string(message.errorCode) + (message.error.empty() ? std::string() : ": " + message.error);
}

inline Result resultOf(const Message &message) {
	if (message.kind == Kind::Error) {
		return message.errorCode == kJanusUnauthorized ? kErrDenied : kErrNetwork;
	} else if (message.errorCode == kJanusNoSuchRoom) {
		return kErrNotFound;
	} else if (message.errorCode) {
		return kErrDenied;
	}
	return kOk;
}

} // namespace avdengine
