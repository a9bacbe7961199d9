// This build's conferencing engine behind the avd_* interface: a client of a Janus video room. It
// speaks Janus's JSON API over a WebSocket from a thread of its own and carries the media with
// GStreamer's WebRTC connections (avd_media). A member joins a room as a publisher: its sound (and
// its camera once published) goes out on one connection; every other member's feed comes in on a
// connection of its own, whose pictures are relayed only while subscribed. A member's display is its
// name; the microphone's state travels as the description of its published streams. Callbacks come
// from the engine's thread.
//
// Admission: every request carries a token signed with the secret key (Janus's signed tokens), and
// creating a room takes the application key (the video room's admin key). Every program of the
// service holds both keys, so they admit no one to a room: a room is created with a pin, which its
// creator hands to the invited alone (in the call messages), and a random secret that never leaves
// the engine that made it: the host's. Holding the pin, an invitee joins and can put nobody out.
// Only the host's engine ends the room (when it leaves it last, or once the room it left is empty)
// and puts a member out: whoever sits under a user's id when that user asks for the place (through
// the chat service, whose sender the server vouches for) or the host's own id when it joins again.
// A member that finds its id taken in a room it does not own asks for the place and tries again.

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

namespace {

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
constexpr int kPlaceRetryMs = 500;
constexpr int kPlaceWaitMs = 8000;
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

std::string fieldText(const char *text, size_t width) {
	return std::string(text, strnlen(text, width));
}

struct CameraInfo {
	std::string id;
	std::string name;
	std::string owner;
};

AVDCamera cameraRecord(const CameraInfo &info, const int32_t (&resolution)[4]) {
	AVDCamera result;
	copyField(result.device.id, info.id);
	copyField(result.device.name, info.name);
	copyField(result.description, info.owner);
	result.width = resolution[0];
	result.height = resolution[1];
	result.fps = resolution[2];
	return result;
}

std::string remoteCameraId(const std::string &feedId) {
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
	std::map<std::string, std::unique_ptr<Feed>> feeds;
	std::unique_ptr<avdmedia::Publisher> publisher;
	bool publishing = false; // a publish or unpublish is on its way
	bool publishedVideo = false; // the own camera announced
	bool publishSettled = false;
	bool republishWanted = false;
	bool closingConnection = false; // unpublished, and Janus has not hung the connection up yet
	bool ownUp = false; // the own connection came up since it was made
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

_AVDUser userRecord(const std::string &id, const std::string &name, bool microphone) {
	_AVDUser result;
	copyField(result.userId, id);
	copyField(result.userName, name);
	result.status = microphone ? kUserStatusMicrophoneOn : 0;
	return result;
}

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
	// Puts out whoever is under userId in a room this engine owns.
	void freePlace(const std::string &roomId, const std::string &userId);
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

Engine &engine() {
	static Engine result;
	return result;
}

// Janus hangs a connection up with the reason: these are failures of its media, not endings asked for.
bool mediaFailure(const std::string &reason) {
	return reason.find("ICE failed") != std::string::npos || reason.find("DTLS") != std::string::npos;
}

QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> fields) {
	QJsonObject result;
	for (const auto &field : fields) {
		result.insert(field.first, field.second);
	}
	return result;
}

QString qs(const std::string &text) {
	return QString::fromStdString(text);
}

// What an answer that is not the one asked for says, for the log.
std::string failureText(const Message &message) {
	if (!message.errorCode && message.error.empty()) {
		return message.videoroom.empty() ? std::string("no video room answer") : "answered " + message.videoroom;
	}
	return "error " + std::to_string(message.errorCode) + (message.error.empty() ? std::string() : ": " + message.error);
}

Result resultOf(const Message &message) {
	if (message.kind == Kind::Error) {
		return message.errorCode == kJanusUnauthorized ? kErrDenied : kErrNetwork;
	} else if (message.errorCode == kJanusNoSuchRoom) {
		return kErrNotFound;
	} else if (message.errorCode) {
		return kErrDenied;
	}
	return kOk;
}

void Engine::whenUp(std::function<void(Result)> f) {
	if (link == LinkState::Up) {
		f(kOk);
		return;
	}
	waitingForLink.push_back(std::move(f));
	if (link == LinkState::Down) {
		openLink();
	}
}

void Engine::openLink() {
	link = LinkState::Connecting;
	if (socket) {
		socket->disconnect();
		socket->abort();
		socket->deleteLater();
	}
	socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context);
	socket->setMaxAllowedIncomingMessageSize(avdjanus::kMaxMessageBytes);
	socket->setMaxAllowedIncomingFrameSize(avdjanus::kMaxMessageBytes);
	const auto current = socket;
	QObject::connect(socket, &QWebSocket::connected, context, [this, current] {
		if (socket == current) {
			lastHeard.start();
			send(object({{"janus", "create"}}), [this](const Message &answer) {
				if (answer.kind != Kind::Success || !answer.dataId) {
					linkDown(answer.kind == Kind::Error && answer.errorCode == kJanusUnauthorized
							? "the meeting server refused the engine's token"
							: "no session on the meeting server");
					return;
				}
				session = answer.dataId;
				send(object({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}), [this](const Message &attached) {
					if (attached.kind != Kind::Success || !attached.dataId) {
						linkDown("the meeting server has no video rooms");
						return;
					}
					control = attached.dataId;
					linkUp();
				});
			});
		}
	});
	QObject::connect(socket, &QWebSocket::textMessageReceived, context, [this, current](const QString &text) {
		if (socket == current) {
			received(text);
		}
	});
	QObject::connect(socket, &QWebSocket::disconnected, context, [this, current] {
		if (socket == current) {
			linkDown("the meeting server closed the link");
		}
	});
	QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), context,
		[this, current](QAbstractSocket::SocketError) {
			if (socket == current) {
				linkDown("the meeting server cannot be reached: " + current->errorString().toStdString());
			}
		});
	QTimer::singleShot(kConnectTimeoutMs, context, [this, current] {
		if (socket == current && link == LinkState::Connecting) {
			linkDown("the meeting server did not answer in time");
		}
	});
	QNetworkRequest request(QUrl(QStringLiteral("ws://%1/").arg(qs(address))));
	request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
	log("connecting to " + address);
	socket->open(request);
}

void Engine::linkUp() {
	link = LinkState::Up;
	log("engine up at " + address);
	keepalive->start(kKeepaliveMs);
	auto waiting = std::move(waitingForLink);
	waitingForLink.clear();
	for (auto &f : waiting) {
		f(kOk);
	}
}

void Engine::linkDown(const std::string &why) {
	if (link == LinkState::Down && !socket) {
		return;
	}
	log("link down: " + why);
	link = LinkState::Down;
	session = control = 0;
	keepalive->stop();
	if (socket) {
		const auto gone = socket;
		socket = nullptr;
		gone->disconnect();
		gone->abort();
		gone->deleteLater();
	}
	auto calls = std::move(pending);
	pending.clear();
	Message lost;
	lost.kind = Kind::Error;
	lost.errorCode = -1;
	lost.error = why;
	for (auto &entry : calls) {
		if (entry.second.done) {
			entry.second.done(lost);
		}
	}
	auto waiting = std::move(waitingForLink);
	waitingForLink.clear();
	for (auto &f : waiting) {
		f(kErrNetwork);
	}
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
	}
	if (room) {
		if (room->state == Room::State::Joining) {
			finishJoin(room, kErrNetwork);
		} else {
			endRoom(room, kLeaveConnectionLost, true);
		}
	}
}

void Engine::send(QJsonObject message, std::function<void(const Message &)> done, bool async) {
	if (!socket || (link == LinkState::Down)) {
		if (done) {
			Message lost;
			lost.kind = Kind::Error;
			lost.errorCode = -1;
			done(lost);
		}
		return;
	}
	const auto transaction = std::to_string(nextTransaction++);
	message.insert(QStringLiteral("transaction"), qs(transaction));
	if (session && !message.contains(QStringLiteral("session_id"))) {
		message.insert(QStringLiteral("session_id"), double(session));
	}
	if (!secretKey.empty()) {
		const auto expiry = QDateTime::currentSecsSinceEpoch() + kTokenLifetimeS;
		message.insert(QStringLiteral("token"), qs(avdjanus::signedToken(secretKey, expiry)));
	}
	if (done) {
		pending[transaction] = Pending{std::move(done), async, QDateTime::currentMSecsSinceEpoch() + kRequestTimeoutMs};
	}
	socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void Engine::sendToHandle(uint64_t handle, QJsonObject body, const QJsonObject &jsep,
	std::function<void(const Message &)> done, bool async) {
	auto message = object({{"janus", "message"}, {"handle_id", double(handle)}, {"body", body}});
	if (!jsep.isEmpty()) {
		message.insert(QStringLiteral("jsep"), jsep);
	}
	send(message, std::move(done), async);
}

void Engine::expire() {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	std::vector<std::function<void(const Message &)>> late;
	for (auto i = pending.begin(); i != pending.end();) {
		if (i->second.deadline < now) {
			late.push_back(std::move(i->second.done));
			i = pending.erase(i);
		} else {
			++i;
		}
	}
	Message timeout;
	timeout.kind = Kind::Error;
	timeout.errorCode = -1;
	timeout.error = "no answer in time";
	for (auto &f : late) {
		if (f) {
			f(timeout);
		}
	}
	if (link == LinkState::Up && lastHeard.isValid() && lastHeard.elapsed() > kSilenceMs) {
		linkDown("the meeting server stopped answering");
	}
}

void Engine::received(const QString &text) {
	lastHeard.start();
	if (!floodWindow.isValid() || floodWindow.elapsed() > 1000) {
		floodWindow.start();
		floodCount = 0;
	}
	if (++floodCount > kFloodPerSecond) {
		linkDown("the meeting server sent more than " + std::to_string(kFloodPerSecond) + " messages in a second");
		return;
	}
	Message message;
	std::string why;
	if (!avdjanus::read(text.toUtf8(), message, why)) {
		log("refused from the meeting server: " + why);
		return;
	}
	dispatch(message);
}

void Engine::dispatch(const Message &message) {
	if (message.kind == Kind::Timeout) {
		linkDown("the meeting server ended the session");
		return;
	}
	if (!message.transaction.empty()) {
		const auto i = pending.find(message.transaction);
		if (i != pending.end()) {
			if (message.kind == Kind::Ack && i->second.async) {
				return;
			}
			auto done = std::move(i->second.done);
			pending.erase(i);
			if (done) {
				done(message);
			}
			return;
		}
	}
	if (message.kind == Kind::Ack || message.kind == Kind::Success || message.kind == Kind::Error) {
		return;
	}
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
	}
	if (!room || !message.sender) {
		return;
	}
	if (message.sender == room->handle) {
		if (message.kind == Kind::WebrtcUp) {
			log("sending: up");
			room->ownDownSince = 0;
			room->ownUp = true;
			publisherUp(room);
			checkMedia(room);
		} else if (message.kind == Kind::Media) {
			const auto type = message.mediaType.empty() ? std::string("media") : message.mediaType;
			log("the server " + std::string(message.receiving ? "hears" : "does not hear") + " the own " + type);
			if (message.receiving) {
				room->ownUnheard.erase(type);
			} else {
				room->ownUnheard.insert(type);
			}
			checkMedia(room);
		} else if (message.kind == Kind::Hangup && room->closingConnection) {
			log("the unpublished connection hung up: " + message.hangupReason);
			room->closingConnection = false;
			if (!room->publishing) {
				republish(room);
			}
		} else if (message.kind == Kind::Hangup) {
			log("the own connection hung up: " + message.hangupReason);
			room->ownUnheard.clear();
			// Made anew below; a failure of its media is told at once.
			room->ownDownSince = QDateTime::currentMSecsSinceEpoch() - (mediaFailure(message.hangupReason) ? kMediaWaitMs : 0);
			checkMedia(room);
			if (room->publisher && !room->publishing) {
				room->publisher.reset();
				room->republishWanted = true;
				const auto serial = room->serial;
				QTimer::singleShot(1000, context, [this, room, serial] {
					if (isCurrent(room, serial) && room->republishWanted) {
						room->republishWanted = false;
						republish(room);
					}
				});
			}
		} else if (message.kind == Kind::Event && message.plugin) {
			roomEvent(room, message);
		}
		return;
	}
	for (auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		if (feed->handle != message.sender) {
			continue;
		}
		if (message.kind == Kind::WebrtcUp) {
			log("receiving from " + feed->id);
			feed->started = true;
			feed->downSince = 0;
			applyVideo(room, feed);
			checkMedia(room);
		} else if (message.kind == Kind::Hangup || message.kind == Kind::Detached) {
			log("the connection of " + feed->id + " hung up: " + message.hangupReason);
			feedHungUp(room, feed, mediaFailure(message.hangupReason));
		}
		return;
	}
}

// Rooms.

void Engine::schedule(uint32_t requestId, const _AVDRoomInfo &info) {
	const auto roomId = fieldText(info.roomId, sizeof(info.roomId));
	const auto reply = [this, requestId, roomId](Result result, const std::string &why) {
		log("schedule " + roomId + " result " + std::to_string(result) + (why.empty() ? std::string() : " (" + why + ")"));
		if (callbacks && callbacks->onScheduleRoomResult) {
			callbacks->onScheduleRoomResult(requestId, result, roomId.c_str());
		}
	};
	const auto publishers = std::max<int32_t>(info.maxVideos, std::max<int32_t>(info.maxAudios, 2));
	const auto pin = fieldText(info.roomPassword, sizeof(info.roomPassword));
	const auto secret = avdjanus::randomSecret();
	auto body = object({{"request", "create"}, {"room", qs(roomId)},
		{"description", QString::fromUtf8(info.roomName, int(strnlen(info.roomName, sizeof(info.roomName))))},
		{"secret", qs(secret)}, {"admin_key", qs(appKey)},
		{"publishers", publishers}, {"is_private", true}, {"permanent", false}, {"notify_joining", true},
		{"audiocodec", "opus"}, {"opus_fec", true}, {"videocodec", "vp8"}, {"fir_freq", 5}, {"bitrate", 800000}});
	if (!pin.empty()) {
		body.insert(QStringLiteral("pin"), qs(pin));
	}
	whenUp([this, reply, body, roomId, secret](Result up) {
		if (up) {
			reply(up, "no link to the meeting server");
			return;
		}
		sendToHandle(control, body, {}, [this, reply, roomId, secret](const Message &answer) {
			if (answer.videoroom == "created") {
				keepRoom(roomId, secret);
				reply(kOk, {});
			} else {
				reply(resultOf(answer) ? resultOf(answer) : kErrDenied, failureText(answer));
			}
		}, false);
	});
}

void Engine::join(Room *room) {
	const auto serial = room->serial;
	whenUp([this, room, serial](Result up) {
		if (!isCurrent(room, serial)) {
			return;
		}
		if (up) {
			finishJoin(room, up);
			return;
		}
		send(object({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}), [this, room, serial](const Message &answer) {
			if (!isCurrent(room, serial)) {
				if (answer.dataId) {
					send(object({{"janus", "detach"}, {"handle_id", double(answer.dataId)}}));
				}
				return;
			}
			if (answer.kind != Kind::Success || !answer.dataId) {
				log("join " + room->id + ": no handle: " + failureText(answer));
				finishJoin(room, resultOf(answer) ? resultOf(answer) : kErrNetwork);
				return;
			}
			room->handle = answer.dataId;
			sendJoin(room);
		});
	});
}

void Engine::sendJoin(Room *room) {
	auto body = object({{"request", "join"}, {"ptype", "publisher"}, {"room", qs(room->id)},
		{"id", qs(room->userId)}, {"display", qs(avdjanus::writeDisplay(room->userName))}});
	if (!room->pin.empty()) {
		body.insert(QStringLiteral("pin"), qs(room->pin));
	}
	const auto serial = room->serial;
	sendToHandle(room->handle, body, {}, [this, room, serial](const Message &answer) {
		if (!isCurrent(room, serial)) {
			return;
		}
		if (answer.errorCode == kJanusIdExists) {
			const auto secret = ownSecret(room->id);
			const auto now = QDateTime::currentMSecsSinceEpoch();
			if (secret.empty() && (!room->placeAskedAt || now - room->placeAskedAt < kPlaceWaitMs)) {
				// Another engine's room: the program asks for the place through the chat service,
				// and the join goes again until it is free.
				if (!room->placeAskedAt) {
					log("join " + room->id + ": the id is taken in the room; asking for the place");
					room->placeAskedAt = now;
					room->retriedJoin = true;
					if (room->callbacks && room->callbacks->onRoomStatusNotify) {
						room->callbacks->onRoomStatusNotify(room, kRoomStatusPlaceWanted);
					}
				}
				QTimer::singleShot(kPlaceRetryMs, context, [this, room, serial] {
					if (isCurrent(room, serial) && room->state == Room::State::Joining) {
						sendJoin(room);
					}
				});
				return;
			}
			if (secret.empty() || room->retriedJoin) {
				// Somebody is in the room under this user's id and stays: the user is told that the
				// place is taken.
				log("join " + room->id + ": the id is taken in the room");
				finishJoin(room, kResultTaken);
				return;
			}
			// The own room, and somebody under the host's id (another session of the host's, or
			// somebody holding the pin): put out, this one joins.
			room->retriedJoin = true;
			const auto kick = object({{"request", "kick"}, {"room", qs(room->id)}, {"id", qs(room->userId)},
				{"secret", qs(secret)}});
			sendToHandle(control, kick, {}, [this, room, serial](const Message &) {
				if (isCurrent(room, serial)) {
					sendJoin(room);
				}
			}, false);
			return;
		}
		if (answer.videoroom != "joined") {
			log("join " + room->id + " refused: " + failureText(answer));
			finishJoin(room, resultOf(answer) ? resultOf(answer) : kErrDenied);
			return;
		}
		joined(room, answer);
	}, true);
}

void Engine::joined(Room *room, const Message &message) {
	room->privateId = 0;
	std::vector<CameraInfo> existing;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->state = Room::State::Joined;
		room->users.clear();
		room->users.push_back(userRecord(room->userId, room->userName, false));
		room->cameras.clear();
		room->turnedAway = 0;
	}
	for (const auto &member : message.attendees) {
		memberIn(room, member, false);
	}
	std::vector<const avdjanus::Member *> admitted;
	for (const auto &member : message.publishers) {
		if (memberIn(room, member, false)) {
			admitted.push_back(&member);
		}
	}
	log("join " + room->id + " result 0");
	if (room->retriedJoin && room->callbacks && room->callbacks->onRoomStatusNotify) {
		room->callbacks->onRoomStatusNotify(room, kRoomStatusPlaceTaken);
	}
	finishJoin(room, kOk);
	// Whose microphone is open among those already there, told once the join is: what is told
	// before it has nobody to hear it yet.
	std::vector<_AVDUser> present;
	Module *users = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		present.assign(room->users.begin() + (room->users.empty() ? 0 : 1), room->users.end());
		users = room->users_;
	}
	const auto userTable = users ? static_cast<const UserCallbacks *>(users->callbacks) : nullptr;
	for (const auto &user : present) {
		if (user.status && userTable && userTable->onUserStatusNotify) {
			userTable->onUserStatusNotify(users, user.status, user.userId);
		}
	}
	for (const auto member : admitted) {
		feedPublished(room, *member);
	}
	const auto serial = room->serial;
	avdmedia::Camera camera;
	bool hasCamera = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		hasCamera = pickCamera(room, camera);
	}
	QTimer::singleShot(hasCamera ? kPublishSettleMs : 0, context, [this, room, serial] {
		if (!isCurrent(room, serial) || room->state != Room::State::Joined || room->publishSettled) {
			return;
		}
		room->publishSettled = true;
		republish(room);
	});
}

void Engine::finishJoin(Room *room, Result result) {
	const RoomCallbacks *table = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (result) {
			room->state = Room::State::Left;
			if (active == room) {
				active = nullptr;
			}
		}
		table = room->callbacks;
	}
	if (result) {
		log("join " + room->id + " result " + std::to_string(result));
		if (room->handle) {
			send(object({{"janus", "detach"}, {"handle_id", double(room->handle)}}));
			room->handle = 0;
		}
	}
	if (table && table->onJoinResult) {
		table->onJoinResult(room, result);
	}
}

void Engine::leave(Room *room, Result reason) {
	if (!room->handle || link != LinkState::Up) {
		endRoom(room, reason, true);
		return;
	}
	bool last = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->state = Room::State::Leaving;
		last = room->users.size() <= 1;
	}
	// Left for the user's other session, the room goes on: it comes in next.
	if (reason != kLeaveReasonDuplicateJoin && !ownSecret(room->id).empty()) {
		if (last) {
			endEmptyRoom(room->id);
		} else {
			// The others meet on: the room is ended once they have left it too.
			leftRooms.insert(room->id);
		}
	}
	const auto serial = room->serial;
	sendToHandle(room->handle, object({{"request", "leave"}}), {}, [this, room, serial, reason](const Message &) {
		if (isCurrent(room, serial)) {
			endRoom(room, reason, true);
		}
	}, true);
}

// An own room the user left while others met on: each is ended once nobody is in it, so that it
// admits no one after the meeting, whoever holds its pin.
void Engine::watchLeftRooms() {
	if (leftRooms.empty() || link != LinkState::Up
		|| (leftRoomsWatched.isValid() && leftRoomsWatched.elapsed() < kLeftRoomWatchMs)) {
		return;
	}
	leftRoomsWatched.start();
	std::string current;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (active) {
			current = active->id;
		}
	}
	for (const auto &roomId : std::vector<std::string>(leftRooms.begin(), leftRooms.end())) {
		if (roomId == current) {
			// Joined again: ended as any other when left.
			leftRooms.erase(roomId);
			continue;
		}
		sendToHandle(control, object({{"request", "listparticipants"}, {"room", qs(roomId)}}), {},
			[this, roomId](const Message &answer) {
				if (!leftRooms.count(roomId)) {
					return;
				}
				if (answer.errorCode == kJanusNoSuchRoom || ownSecret(roomId).empty()) {
					leftRooms.erase(roomId);
				} else if (answer.videoroom == "participants" && answer.participants.empty()) {
					leftRooms.erase(roomId);
					endEmptyRoom(roomId);
				}
			}, false);
	}
}

void Engine::freePlace(const std::string &roomId, const std::string &userId) {
	const auto secret = ownSecret(roomId);
	if (secret.empty() || link != LinkState::Up) {
		return;
	}
	log("putting out whoever is under " + userId + " in " + roomId + ", as that user asked");
	sendToHandle(control, object({{"request", "kick"}, {"room", qs(roomId)}, {"id", qs(userId)}, {"secret", qs(secret)}}),
		{}, [this, roomId](const Message &answer) {
			if (answer.videoroom != "success") {
				log("putting out in " + roomId + ": " + failureText(answer));
			}
		}, false);
}

// A room its host leaves last is ended: it admits no one after the meeting, whoever holds its pin.
void Engine::endEmptyRoom(const std::string &roomId) {
	const auto secret = ownSecret(roomId);
	if (secret.empty() || link != LinkState::Up) {
		return;
	}
	forgetRoom(roomId);
	log("ending room " + roomId);
	sendToHandle(control, object({{"request", "destroy"}, {"room", qs(roomId)}, {"secret", qs(secret)}}), {},
		[this, roomId](const Message &answer) {
			if (answer.videoroom != "destroyed") {
				log("ending room " + roomId + ": " + failureText(answer));
			}
		}, false);
}

void Engine::dropFeedMedia(Feed *feed) {
	feed->media.reset();
	feed->pictureTold = false;
	if (feed->handle && link == LinkState::Up) {
		send(object({{"janus", "detach"}, {"handle_id", double(feed->handle)}}));
	}
	feed->handle = 0;
	feed->attaching = false;
	feed->started = false;
	feed->videoMid.clear();
	feed->videoSent = true;
}

// The server hung a feed's connection up: it is made anew while the member still publishes (a
// member who stops publishing is told of before that), and a failure of its media (ICE, DTLS) is
// told at once. The render attached to the feed's camera goes on with the new connection.
void Engine::feedHungUp(Room *room, Feed *feed, bool failed) {
	dropFeedMedia(feed);
	feed->downSince = feed->received() ? QDateTime::currentMSecsSinceEpoch() - (failed ? kMediaWaitMs : 0) : 0;
	checkMedia(room);
	const auto serial = room->serial;
	const auto feedId = feed->id;
	QTimer::singleShot(kReconnectMs, context, [this, room, serial, feedId] {
		if (!isCurrent(room, serial) || room->state != Room::State::Joined) {
			return;
		}
		const auto i = room->feeds.find(feedId);
		if (i != room->feeds.end() && i->second->received()) {
			subscribeFeed(room, i->second.get());
		}
	});
}

void Engine::renewMedia(Room *room) {
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (room->publisher && room->ownDownSince && !room->publishing && !room->closingConnection
		&& now - room->ownMadeAt >= kMediaRetryMs) {
		log("the own connection is not up: made anew");
		room->renewOwn = true;
		room->ownMadeAt = now;
		republish(room);
	}
	std::vector<Feed *> stale;
	for (const auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		if (feed->media && !feed->started && feed->madeAt && now - feed->madeAt >= kMediaRetryMs) {
			stale.push_back(feed);
		}
	}
	for (const auto feed : stale) {
		log("the connection of " + feed->id + " is not up: made anew");
		feed->madeAt = 0;
		feedHungUp(room, feed, true);
	}
	// The picture may go on while the sound has stopped (or a failed chain took both): the member
	// is received anew, as a hung-up connection is.
	std::vector<Feed *> stopped;
	for (const auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		if (feed->media && feed->started) {
			feed->media->followJitter();
			tellPictures(room, feed, now);
		}
		if (feed->media && feed->started && feed->media->soundStalledMs() >= kSoundStalledMs
			&& now - feed->renewedAt >= kRenewGapMs) {
			stopped.push_back(feed);
		} else if (!feed->media && !feed->handle && !feed->attaching && feed->retryAt && now >= feed->retryAt) {
			feed->retryAt = 0;
			if (feed->received()) {
				log("the failed connection of " + feed->id + ": made anew");
				subscribeFeed(room, feed);
			}
		}
	}
	for (const auto feed : stopped) {
		log("the sound of " + feed->id + " comes but is not played: made anew");
		feed->renewedAt = now;
		feedHungUp(room, feed, false);
	}
}

// The log tells a member's first picture painted, or that none was within a few seconds of the
// connection while they were wanted and a render was there: where a member stays unseen, whether
// the pictures reached the window.
void Engine::tellPictures(Room *room, Feed *feed, qint64 now) {
	if (feed->pictureTold || !feed->hasVideo()) {
		return;
	}
	if (const auto shown = feed->media->picturesShown()) {
		feed->pictureTold = true;
		log("pictures of " + feed->id + " shown");
		return;
	}
	bool rendered = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		rendered = room->video && room->video->renders.count(remoteCameraId(feed->id));
	}
	if (feed->wantVideo && feed->videoSent && rendered && feed->madeAt && now - feed->madeAt >= kPicturesShownMs) {
		feed->pictureTold = true;
		log("no picture of " + feed->id + " shown " + std::to_string(now - feed->madeAt) + " ms after its connection (its last packet "
			+ std::to_string(feed->media->quietMs()) + " ms ago)");
	}
}

// A microphone or speaker that went (the sound server restarted, a headset pulled out) is looked
// for again; once the sound server has one, what wants it is made anew: the own connection for
// the microphone, each member's for the speaker. Meanwhile the room is told which device is away.
void Engine::followSound(Room *room) {
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	auto microphone = room->publisher ? room->publisher->microphoneMissing() : room->ownWithoutSound;
	std::vector<std::string> unplayed;
	for (const auto &entry : room->feeds) {
		if (entry.second->media && entry.second->media->speakerMissing()) {
			unplayed.push_back(entry.first);
		}
	}
	if (!microphone && unplayed.empty()) {
		room->soundProbeGapMs = kSoundProbeMs;
	} else if (now - room->soundProbedAt >= room->soundProbeGapMs) {
		room->soundProbedAt = now;
		room->soundProbeGapMs = std::min(room->soundProbeGapMs * 2, kSoundProbeMostMs);
		if (microphone && !room->publishing && !room->closingConnection && avdmedia::soundServerHas(true)) {
			log("the microphone is there again: sending anew");
			room->ownWithoutSound = false;
			room->renewOwn = true;
			room->soundProbeGapMs = kSoundProbeMs;
			republish(room);
		}
		if (!unplayed.empty() && avdmedia::soundServerHas(false)) {
			room->soundProbeGapMs = kSoundProbeMs;
			for (const auto &feedId : unplayed) {
				const auto i = room->feeds.find(feedId);
				if (i != room->feeds.end() && i->second->media) {
					log("the speaker is there again: " + feedId + " received anew");
					i->second->renewedAt = now;
					feedHungUp(room, i->second.get(), false);
				}
			}
		}
	}
	// Back once a connection has it again (not while one is being made anew).
	auto playing = false;
	for (const auto &entry : room->feeds) {
		playing = playing || (entry.second->media && !entry.second->media->speakerMissing());
	}
	if (room->publisher && !microphone) {
		room->microphoneWent = false;
	}
	if (playing && unplayed.empty()) {
		room->speakerWent = false;
	}
	const auto speaker = room->speakerWent;
	microphone = room->microphoneWent;
	if (microphone == room->microphoneGone && speaker == room->speakerGone) {
		return;
	}
	const RoomCallbacks *table = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		table = room->callbacks;
	}
	if (microphone != room->microphoneGone) {
		room->microphoneGone = microphone;
		log(microphone ? "the microphone is away" : "the microphone is back");
		if (table && table->onConnectionStatus) {
			table->onConnectionStatus(room, microphone ? kConnectionMicrophoneGone : kConnectionMicrophoneBack);
		}
	}
	if (speaker != room->speakerGone) {
		room->speakerGone = speaker;
		log(speaker ? "the speaker is away" : "the speaker is back");
		if (table && table->onConnectionStatus) {
			table->onConnectionStatus(room, speaker ? kConnectionSpeakerGone : kConnectionSpeakerBack);
		}
	}
}

void Engine::checkMedia(Room *room) {
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	const auto late = [&](qint64 since) { return since && now - since >= kMediaWaitMs; };
	// A microphone that went is told as such: the server not hearing its sound is no failure of the
	// connection.
	auto unheard = room->ownUnheard;
	if (room->publisher && room->publisher->microphoneMissing()) {
		unheard.erase("audio");
	}
	auto failing = late(room->ownDownSince) || (room->publisher && !unheard.empty());
	auto quiet = false;
	auto flowing = false;
	for (const auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		failing = failing || (feed->received() && late(feed->downSince));
		if (feed->quiet()) {
			quiet = true;
		} else if (feed->started && feed->media && feed->expectsPackets()) {
			flowing = true;
		}
	}
	failing = failing || (quiet && !flowing);
	if (failing == room->mediaFailing) {
		return;
	}
	room->mediaFailing = failing;
	log(failing ? "media failing" : "media up again");
	const RoomCallbacks *table = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		table = room->callbacks;
	}
	if (table && table->onConnectionStatus) {
		table->onConnectionStatus(room, failing ? kConnectionMediaFailing : kConnectionMediaUp);
	}
}

// The room is over for this engine: media stopped, handles let go, the leave indication told.
void Engine::endRoom(Room *room, Result reason, bool notify) {
	for (auto &entry : room->feeds) {
		dropFeedMedia(entry.second.get());
	}
	room->feeds.clear();
	room->publisher.reset();
	room->ownDownSince = room->ownMadeAt = 0;
	room->ownUp = false;
	room->renewOwn = false;
	room->published = false;
	room->mids.clear();
	room->mediaFailing = false;
	room->ownUnheard.clear();
	room->ownWithoutSound = room->microphoneGone = room->speakerGone = false;
	room->microphoneWent = room->speakerWent = false;
	if (room->handle && link == LinkState::Up) {
		send(object({{"janus", "detach"}, {"handle_id", double(room->handle)}}));
	}
	room->handle = 0;
	const RoomCallbacks *table = nullptr;
	std::string userId;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (room->state == Room::State::Left) {
			return;
		}
		room->state = Room::State::Left;
		room->subscribed.clear();
		room->users.clear();
		room->cameras.clear();
		room->publishing = room->publishedVideo = false;
		room->closingConnection = false;
		if (active == room) {
			active = nullptr;
		}
		table = room->callbacks;
		userId = room->userId;
	}
	if (room->turnedAway) {
		log(std::to_string(room->turnedAway) + " members past the bound were ignored");
	}
	log("left " + room->id + " reason " + std::to_string(reason));
	if (notify && table && table->onLeaveIndication) {
		table->onLeaveIndication(room, reason, userId.c_str());
	}
}

// Members.

bool Engine::memberIn(Room *room, const avdjanus::Member &member, bool notify) {
	if (member.id == room->userId) {
		return false;
	}
	const auto display = avdjanus::readDisplay(member.display, member.id);
	const auto microphone = avdjanus::microphoneOf(display, member.streams);
	auto record = userRecord(member.id, display.name, microphone == 1);
	Module *module = nullptr;
	bool fresh = false;
	bool statusChanged = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		auto &users = room->users;
		const auto i = std::find_if(users.begin(), users.end(),
			[&](const _AVDUser &u) { return member.id == u.userId; });
		if (i != users.end() && microphone < 0) {
			// A display changed alone tells nothing of the microphone.
			record.status = i->status;
		}
		if (i == users.end()) {
			if (users.size() >= size_t(avdjanus::kMaxMembers)) {
				// Told once a meeting: a server naming members by the thousand would fill the log.
				if (room->turnedAway++ == 0) {
					log("members past the bound ignored");
				}
				return false;
			}
			users.push_back(record);
			fresh = true;
		} else {
			statusChanged = (i->status != record.status);
			*i = record;
		}
		module = room->users_;
	}
	const auto table = module ? static_cast<const UserCallbacks *>(module->callbacks) : nullptr;
	if (notify && fresh && table && table->onUserJoinNotify) {
		table->onUserJoinNotify(module, &record);
	}
	if (notify && (fresh ? record.status != 0 : statusChanged) && table && table->onUserStatusNotify) {
		table->onUserStatusNotify(module, record.status, member.id.c_str());
	}
	return true;
}

// Under the lock.
void Engine::forgetOwner(Room *room, const std::string &cameraId) {
	auto &departed = room->departed;
	departed.erase(std::remove(departed.begin(), departed.end(), cameraId), departed.end());
	departed.push_back(cameraId);
	while (departed.size() > kKeptDeparted) {
		const auto old = std::move(departed.front());
		departed.pop_front();
		const auto owner = room->owners.find(old);
		if (owner == room->owners.end()) {
			continue;
		}
		const auto same = [&](const CameraInfo &c) { return c.id == old; };
		const auto back = std::any_of(room->users.begin(), room->users.end(),
			[&](const _AVDUser &u) { return owner->second == u.userId; });
		if (!back && std::none_of(room->cameras.begin(), room->cameras.end(), same)
			&& std::none_of(room->subscribed.begin(), room->subscribed.end(), same)) {
			room->owners.erase(owner);
		}
	}
}

void Engine::memberOut(Room *room, const std::string &id) {
	feedGone(room, id);
	room->feeds.erase(id);
	_AVDUser record;
	Module *module = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		auto &users = room->users;
		const auto i = std::find_if(users.begin(), users.end(), [&](const _AVDUser &u) { return id == u.userId; });
		if (i == users.end() || id == room->userId) {
			return;
		}
		record = *i;
		users.erase(i);
		module = room->users_;
		forgetOwner(room, remoteCameraId(id));
	}
	const auto table = module ? static_cast<const UserCallbacks *>(module->callbacks) : nullptr;
	if (table && table->onUserLeaveNotify) {
		table->onUserLeaveNotify(module, &record);
	}
}

void Engine::feedPublished(Room *room, const avdjanus::Member &member) {
	if (member.id == room->userId) {
		return;
	}
	auto &slot = room->feeds[member.id];
	if (!slot) {
		slot = std::make_unique<Feed>();
		slot->id = member.id;
	}
	const auto feed = slot.get();
	const auto hadVideo = feed->hasVideo();
	// The same streams told again (their descriptions changed: a microphone opened or closed) keep
	// the connection; published anew, the old connection is of no use.
	const auto same = std::equal(feed->streams.begin(), feed->streams.end(), member.streams.begin(), member.streams.end(),
		[](const avdjanus::Stream &a, const avdjanus::Stream &b) {
			return a.type == b.type && a.mid == b.mid && a.disabled == b.disabled;
		});
	if ((feed->media || feed->attaching) && !same) {
		dropFeedMedia(feed);
	}
	feed->streams = member.streams;
	feed->heard = feed->heard && feed->hasSound();
	const auto hasVideo = feed->hasVideo();
	const CameraInfo camera{remoteCameraId(member.id), "camera", member.id};
	Module *module = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->owners[camera.id] = camera.owner;
		auto &cameras = room->cameras;
		const auto i = std::find_if(cameras.begin(), cameras.end(), [&](const CameraInfo &c) { return c.id == camera.id; });
		if (hasVideo && i == cameras.end()) {
			cameras.push_back(camera);
		} else if (!hasVideo && i != cameras.end()) {
			cameras.erase(i);
		}
		module = room->video;
	}
	placeSound(room);
	if (feed->received()) {
		subscribeFeed(room, feed);
	} else {
		dropUnreceived(room, feed);
	}
	const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
	const auto record = cameraRecord(camera, resolution);
	if (hasVideo && !hadVideo && table && table->onPublishCameraNotify) {
		table->onPublishCameraNotify(module, &record);
	} else if (!hasVideo && hadVideo && table && table->onUnpublishCameraNotify) {
		table->onUnpublishCameraNotify(module, &record);
	}
}

void Engine::feedGone(Room *room, const std::string &id) {
	const auto i = room->feeds.find(id);
	if (i == room->feeds.end()) {
		return;
	}
	const auto feed = i->second.get();
	const auto hadVideo = feed->hasVideo();
	dropFeedMedia(feed);
	feed->streams.clear();
	feed->heard = false;
	feed->downSince = 0;
	placeSound(room);
	const CameraInfo camera{remoteCameraId(id), "camera", id};
	Module *module = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		auto &cameras = room->cameras;
		cameras.erase(std::remove_if(cameras.begin(), cameras.end(), [&](const CameraInfo &c) { return c.id == camera.id; }),
			cameras.end());
		module = room->video;
	}
	const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
	const auto record = cameraRecord(camera, resolution);
	if (hadVideo && table && table->onUnpublishCameraNotify) {
		table->onUnpublishCameraNotify(module, &record);
	}
}

void Engine::roomEvent(Room *room, const Message &message) {
	if (message.leaving == "ok" || (!message.leaving.empty() && message.leaving == room->userId)) {
		const auto kicked = (message.reason == "kicked");
		endRoom(room, kicked ? kLeaveReasonDuplicateJoin : kOk, true);
		return;
	}
	if (message.hasJoining) {
		memberIn(room, message.joining, true);
	}
	// A publisher the room's list has no place for gets no feed, camera or subscription either.
	for (const auto &member : message.publishers) {
		if (memberIn(room, member, true)) {
			feedPublished(room, member);
		}
	}
	if (!message.unpublished.empty() && message.unpublished != "ok") {
		feedGone(room, message.unpublished);
	}
	if (!message.leaving.empty()) {
		memberOut(room, message.leaving);
	}
	if (!message.kicked.empty()) {
		if (message.kicked == room->userId) {
			endRoom(room, kLeaveReasonDuplicateJoin, true);
			return;
		}
		memberOut(room, message.kicked);
	}
	if (message.hasDisplay && message.room.empty() && message.id != room->userId) {
		avdjanus::Member member;
		member.id = message.id;
		member.display = message.display;
		memberIn(room, member, true);
	}
}

// Receiving.

void Engine::placeSound(Room *room) {
	size_t heard = 0;
	for (const auto &entry : room->feeds) {
		heard += entry.second->heard ? 1 : 0;
	}
	if (heard >= kReceivedMax) {
		return;
	}
	std::vector<std::string> order;
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &user : room->users) {
			order.push_back(user.userId);
		}
	}
	for (const auto &id : order) {
		const auto i = room->feeds.find(id);
		if (i == room->feeds.end() || i->second->heard || !i->second->hasSound()) {
			continue;
		}
		const auto feed = i->second.get();
		feed->heard = true;
		subscribeFeed(room, feed);
		if (++heard >= kReceivedMax) {
			return;
		}
	}
}

void Engine::dropUnreceived(Room *room, Feed *feed) {
	if (feed->received() || (!feed->media && !feed->handle && !feed->attaching)) {
		return;
	}
	log("no more received: " + feed->id);
	dropFeedMedia(feed);
	feed->downSince = 0;
	feed->retryAt = 0;
	checkMedia(room);
}

void Engine::subscribeFeed(Room *room, Feed *feed) {
	if (feed->handle || feed->attaching || !feed->received()) {
		return;
	}
	feed->attaching = true;
	feed->retryAt = 0;
	const auto feedId = feed->id;
	log("subscribing to " + feedId);
	const auto serial = room->serial;
	send(object({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}), [this, room, serial, feedId](const Message &answer) {
		Feed *feed = nullptr;
		if (isCurrent(room, serial)) {
			const auto i = room->feeds.find(feedId);
			feed = (i == room->feeds.end()) ? nullptr : i->second.get();
		}
		if (!feed || !feed->attaching || feed->handle) {
			if (answer.dataId && link == LinkState::Up) {
				send(object({{"janus", "detach"}, {"handle_id", double(answer.dataId)}}));
			}
			return;
		}
		if (answer.kind != Kind::Success || !answer.dataId) {
			feed->attaching = false;
			log("no subscription of " + feedId);
			return;
		}
		feed->handle = answer.dataId;
		const auto handle = feed->handle;
		auto body = object({{"request", "join"}, {"ptype", "subscriber"}, {"room", qs(room->id)},
			{"streams", QJsonArray{object({{"feed", qs(feedId)}})}}});
		if (!room->pin.empty()) {
			body.insert(QStringLiteral("pin"), qs(room->pin));
		}
		sendToHandle(handle, body, {}, [this, room, serial, feedId, handle](const Message &attached) {
			if (!isCurrent(room, serial)) {
				return;
			}
			const auto i = room->feeds.find(feedId);
			if (i == room->feeds.end() || i->second->handle != handle) {
				return;
			}
			subscriptionAttached(room, feedId, attached);
		}, true);
	});
}

void Engine::subscriptionAttached(Room *room, const std::string &feedId, const Message &message) {
	const auto feed = room->feeds[feedId].get();
	feed->attaching = false;
	if (message.videoroom != "attached" || message.jsepType != "offer") {
		log("subscription of " + feedId + " refused: " + message.error);
		dropFeedMedia(feed);
		return;
	}
	for (const auto &stream : message.streams) {
		if (stream.type == "video" && feed->videoMid.empty()) {
			feed->videoMid = stream.mid;
		}
	}
	const auto handle = feed->handle;
	const auto serial = room->serial;
	const auto context = this->context;
	const auto relay = [context](std::function<void()> f) { QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection); };
	avdmedia::Events events;
	events.localDescription = [this, relay, room, serial, feedId, handle](const std::string &sdp) {
		relay([this, room, serial, feedId, handle, sdp] {
			if (!isCurrent(room, serial) || !room->feeds.count(feedId) || room->feeds[feedId]->handle != handle) {
				return;
			}
			sendToHandle(handle, object({{"request", "start"}}), object({{"type", "answer"}, {"sdp", qs(sdp)}}),
				[this, feedId](const Message &started) {
					if (!started.started && started.errorCode) {
						log("the subscription of " + feedId + " did not start: " + started.error);
					}
				}, true);
		});
	};
	events.candidate = [this, relay, handle](int mline, const std::string &candidate) {
		relay([this, handle, mline, candidate] {
			const auto body = candidate.empty() ? object({{"completed", true}})
												: object({{"sdpMLineIndex", mline}, {"candidate", qs(candidate)}});
			send(object({{"janus", "trickle"}, {"handle_id", double(handle)}, {"candidate", body}}));
		});
	};
	events.soundLost = [this, relay, room, serial, feedId](const std::string &why) {
		relay([this, room, serial, feedId, why] {
			log("the speaker of " + feedId + " went: " + why);
			if (isCurrent(room, serial)) {
				room->speakerWent = true;
			}
		});
	};
	events.failed = [this, relay, room, serial, feedId, handle](const std::string &why) {
		relay([this, room, serial, feedId, handle, why] {
			log("the subscription of " + feedId + " failed: " + why);
			if (isCurrent(room, serial) && room->feeds.count(feedId) && room->feeds[feedId]->handle == handle) {
				// Made anew soon, but not more often than kRenewGapMs; told as failing meanwhile.
				const auto feed = room->feeds[feedId].get();
				const auto now = QDateTime::currentMSecsSinceEpoch();
				dropFeedMedia(feed);
				feed->retryAt = std::max(now + kReconnectMs, feed->renewedAt + kRenewGapMs);
				feed->renewedAt = std::max(feed->renewedAt, feed->retryAt);
				if (!feed->downSince && feed->received()) {
					feed->downSince = now;
				}
				checkMedia(room);
			}
		});
	};
	std::string why;
	feed->media = avdmedia::Subscriber::create(ice, std::move(events), why);
	if (!feed->media) {
		log("no subscription of " + feedId + ": " + why);
		dropFeedMedia(feed);
		return;
	}
	// The render attached before the pictures came.
	{
		std::lock_guard<std::mutex> guard(lock);
		if (room->video) {
			const auto i = room->video->renders.find(remoteCameraId(feedId));
			if (i != room->video->renders.end()) {
				const auto render = renders.find(i->second);
				if (render != renders.end()) {
					feed->media->setRender(render->second);
				}
			}
		}
	}
	feed->madeAt = QDateTime::currentMSecsSinceEpoch();
	if (!feed->downSince) {
		feed->downSince = feed->madeAt;
	}
	feed->media->setOffer(message.sdp);
	applyVideo(room, feed);
}

// Tells Janus whether the feed's pictures are to be relayed, and reports a subscription once
// they are.
void Engine::applyVideo(Room *room, Feed *feed) {
	// Janus is told only once the subscription is up: told before (both answers on their way on a
	// loaded machine), it now and then relayed none of the member's pictures.
	if (!feed->handle || feed->attaching || !feed->media || !feed->started) {
		return;
	}
	const auto want = feed->wantVideo;
	if (!feed->videoMid.empty() && feed->videoSent != want) {
		log("pictures of " + feed->id + (want ? " wanted" : " not wanted"));
		feed->videoSent = want;
		const auto body = object({{"request", "configure"},
			{"streams", QJsonArray{object({{"mid", qs(feed->videoMid)}, {"send", want}})}}});
		sendToHandle(feed->handle, body, {}, nullptr, true);
	}
	if (want && feed->reportSubscribed && feed->started) {
		feed->reportSubscribed = false;
		const auto deviceId = remoteCameraId(feed->id);
		Module *module = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			auto &list = room->subscribed;
			if (std::none_of(list.begin(), list.end(), [&](const CameraInfo &c) { return c.id == deviceId; })) {
				list.push_back({deviceId, "camera", feed->id});
			}
			module = room->video;
		}
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		if (table && table->onSubscribeResult) {
			table->onSubscribeResult(module, kOk, deviceId.c_str());
		}
	}
}

// Sending.

bool testCamera(avdmedia::Camera &camera, const std::string &userId) {
	const auto test = qgetenv("PEXI_AVD_TEST_CAMERA");
	if (test.isEmpty() || test == "0") {
		return false;
	}
	camera.id = "test:" + userId;
	camera.name = "Test camera";
	camera.test = true;
	camera.color = avdframes::ownerColor(userId);
	return true;
}

bool Engine::pickCamera(Room *room, avdmedia::Camera &camera) {
	const auto device = room->videoDevice;
	const auto chosen = (device && device->hasDefault) ? fieldText(device->defaultCamera.device.id, sizeof(device->defaultCamera.device.id))
														: std::string();
	avdmedia::Camera test;
	if (testCamera(test, room->userId)) {
		// The test sources: the member's own colour, and a second one plugged in later.
		if (chosen.rfind("test2:", 0) == 0) {
			test.id = chosen;
			test.color = 0xFFFFFF ^ test.color;
		}
		camera = test;
		return true;
	}
	for (const auto &candidate : cameras) {
		if (chosen.empty() || candidate.id == chosen) {
			camera = candidate;
			return true;
		}
	}
	if (!cameras.empty() && chosen.empty()) {
		camera = cameras.front();
		return true;
	}
	return false;
}

void Engine::republish(Room *room) {
	if (room->state != Room::State::Joined || room->publishing || !room->publishSettled || room->closingConnection) {
		return;
	}
	avdmedia::Camera camera;
	bool hasCamera = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		hasCamera = pickCamera(room, camera);
	}
	const auto wantVideo = room->wantCamera && hasCamera;
	if (room->publisher && room->publisher->hasVideo() == wantVideo && !room->renewOwn) {
		return;
	}
	room->renewOwn = false;
	if (!room->publisher) {
		startPublish(room);
		return;
	}
	room->publishing = true;
	room->closingConnection = true;
	room->published = false;
	const auto closing = ++room->closings;
	const auto serial = room->serial;
	sendToHandle(room->handle, object({{"request", "unpublish"}}), {}, [this, room, serial, closing](const Message &) {
		if (!isCurrent(room, serial)) {
			return;
		}
		room->publishing = false;
		room->publisher.reset();
		if (!room->ownUp) {
			// Janus hangs up no connection that never came up: waiting for it made a member whose
			// first connection failed unseen for 5 s more than the 15 s before it is made anew.
			room->closingConnection = false;
		}
		Module *module = nullptr;
		CameraInfo own;
		const auto announced = room->publishedVideo;
		{
			std::lock_guard<std::mutex> guard(lock);
			room->publishedVideo = false;
			own = {room->localCameraId, "camera", room->userId};
			auto &cameras = room->cameras;
			cameras.erase(std::remove_if(cameras.begin(), cameras.end(), [&](const CameraInfo &c) { return c.id == own.id; }),
				cameras.end());
			module = room->video;
		}
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		const auto record = cameraRecord(own, resolution);
		if (announced && table && table->onUnpublishCameraNotify) {
			table->onUnpublishCameraNotify(module, &record);
		}
		if (room->closingConnection) {
			QTimer::singleShot(kUnpublishHangupMs, context, [this, room, serial, closing] {
				if (isCurrent(room, serial) && room->closingConnection && room->closings == closing) {
					log("the unpublished connection was not hung up");
					room->closingConnection = false;
					republish(room);
				}
			});
			return;
		}
		republish(room);
	}, true);
}

void Engine::startPublish(Room *room) {
	avdmedia::PublishSettings settings;
	avdmedia::Camera camera;
	{
		std::lock_guard<std::mutex> guard(lock);
		settings.video = room->wantCamera && pickCamera(room, camera);
		settings.camera = camera;
		settings.width = resolution[0] > 0 ? resolution[0] : 640;
		settings.height = resolution[1] > 0 ? resolution[1] : 480;
		settings.fps = resolution[2] > 0 ? resolution[2] : 15;
		// The test source may be asked smaller (WxH@fps), for tests that run many members at once.
		const auto format = qgetenv("PEXI_AVD_TEST_CAMERA_FORMAT");
		int width = 0, height = 0, fps = 0;
		if (camera.test && std::sscanf(format.constData(), "%dx%d@%d", &width, &height, &fps) == 3 && width >= 16
			&& height >= 16 && fps >= 1 && width <= 1920 && height <= 1080 && fps <= 30) {
			settings.width = width;
			settings.height = height;
			settings.fps = fps;
		}
		if (settings.video) {
			room->localCameraId = camera.id;
			room->owners[camera.id] = room->userId;
		}
	}
	settings.ice = ice;
	const auto handle = room->handle;
	const auto serial = room->serial;
	const auto context = this->context;
	const auto relay = [context](std::function<void()> f) { QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection); };
	avdmedia::Events events;
	events.localDescription = [this, relay, room, serial, handle](const std::string &sdp) {
		log("sending: offer made");
		relay([this, room, serial, handle, sdp] {
			if (!isCurrent(room, serial) || room->handle != handle) {
				return;
			}
			log("sending: offer sent");
			room->mids.clear();
			for (const auto media : {"audio", "video"}) {
				const auto mid = avdjanus::midOf(sdp, media);
				if (!mid.empty()) {
					room->mids.push_back(mid);
				}
			}
			room->published = false;
			room->micTold = room->micOpen;
			auto body = object({{"request", "publish"}, {"audiocodec", "opus"}, {"videocodec", "vp8"},
				{"display", qs(avdjanus::writeDisplay(room->userName))}});
			if (!room->mids.empty()) {
				body.insert(QStringLiteral("descriptions"), microphoneDescriptions(room));
			}
			sendToHandle(handle, body, object({{"type", "offer"}, {"sdp", qs(sdp)}}), [this, room, serial](const Message &answer) {
				if (!isCurrent(room, serial)) {
					return;
				}
				room->publishing = false;
				if (!answer.configured || answer.jsepType != "answer" || !room->publisher) {
					log("publishing refused: " + answer.error);
					room->publisher.reset();
					return;
				}
				log("sending: the server's answer taken");
				room->published = true;
				room->publisher->setAnswer(answer.sdp);
				if (room->micTold != room->micOpen) {
					// Opened or closed while the offer was on its way.
					tellMicrophone(room, nullptr);
				}
				// The camera may have been asked for (or away) meanwhile.
				republish(room);
			}, true);
		});
	};
	events.candidate = [this, relay, handle](int mline, const std::string &candidate) {
		relay([this, handle, mline, candidate] {
			const auto body = candidate.empty() ? object({{"completed", true}})
												: object({{"sdpMLineIndex", mline}, {"candidate", qs(candidate)}});
			send(object({{"janus", "trickle"}, {"handle_id", double(handle)}, {"candidate", body}}));
		});
	};
	events.failed = [this, relay, room](const std::string &why) {
		relay([this, room, why] {
			log("sending failed: " + why);
		});
	};
	events.soundLost = [this, relay, room, serial](const std::string &why) {
		relay([this, room, serial, why] {
			log("the microphone went: " + why);
			if (isCurrent(room, serial)) {
				room->microphoneWent = true;
			}
		});
	};
	events.level = [this, relay, room, serial](int level) {
		relay([this, room, serial, level] {
			Module *module = nullptr;
			std::string userId;
			{
				std::lock_guard<std::mutex> guard(lock);
				if (active != room || room->serial != serial || !room->audio || !room->audio->monitorLevel) {
					return;
				}
				module = room->audio;
				userId = room->userId;
			}
			const auto table = static_cast<const AudioCallbacks *>(module->callbacks);
			if (table && table->onMicrophoneStatusNotify) {
				table->onMicrophoneStatusNotify(module, level, userId.c_str());
			}
		});
	};
	std::string why;
	room->ownUnheard.clear();
	room->publisher = avdmedia::Publisher::create(settings, std::move(events), why);
	// Without a camera, a missing microphone leaves nothing to send until it is there.
	room->ownWithoutSound = !room->publisher && settings.audio && !avdmedia::soundServerHas(true);
	if (!room->publisher) {
		log("nothing sent: " + why);
		room->ownDownSince = 0;
		checkMedia(room);
		return;
	}
	log(std::string("sending") + (room->publisher->hasAudio() ? " sound" : "") + (room->publisher->hasVideo() ? " camera" : ""));
	room->ownUp = false;
	room->ownMadeAt = QDateTime::currentMSecsSinceEpoch();
	if (!room->ownDownSince) {
		room->ownDownSince = room->ownMadeAt;
	}
	room->publishing = true;
	room->publisher->setMuted(!room->micOpen);
	{
		std::lock_guard<std::mutex> guard(lock);
		room->publisher->setMonitoring(room->audio && room->audio->monitorLevel);
		if (room->video && settings.video) {
			const auto i = room->video->renders.find(camera.id);
			if (i != room->video->renders.end() && renders.count(i->second)) {
				room->publisher->setPreview(renders[i->second]);
			}
		}
	}
}

void Engine::publisherUp(Room *room) {
	if (!room->publisher || !room->publisher->hasVideo() || room->publishedVideo) {
		return;
	}
	Module *module = nullptr;
	CameraInfo own;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->publishedVideo = true;
		own = {room->localCameraId, "camera", room->userId};
		if (std::none_of(room->cameras.begin(), room->cameras.end(), [&](const CameraInfo &c) { return c.id == own.id; })) {
			room->cameras.push_back(own);
		}
		module = room->video;
	}
	const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
	const auto record = cameraRecord(own, resolution);
	if (table && table->onPublishCameraNotify) {
		table->onPublishCameraNotify(module, &record);
	}
}

QJsonArray Engine::microphoneDescriptions(Room *room) {
	room->micTold = room->micOpen;
	QJsonArray result;
	for (const auto &mid : room->mids) {
		result.append(object({{"mid", qs(mid)}, {"description", room->micOpen ? avdjanus::kMicrophoneOn : avdjanus::kMicrophoneOff}}));
	}
	return result;
}

void Engine::tellMicrophone(Room *room, std::function<void(const Message &)> done) {
	// The state is the description of the published streams, once the server holds them; the
	// display stays the member's name (what every client of Janus shows).
	auto body = object({{"request", "configure"}, {"display", qs(avdjanus::writeDisplay(room->userName))}});
	if (room->publisher && room->published && !room->mids.empty()) {
		body.insert(QStringLiteral("descriptions"), microphoneDescriptions(room));
	}
	sendToHandle(room->handle, body, {}, std::move(done), true);
}

void Engine::microphone(Room *room, bool open) {
	room->micOpen = open;
	if (room->publisher) {
		room->publisher->setMuted(!open);
	}
	const auto serial = room->serial;
	tellMicrophone(room, [this, room, serial, open](const Message &answer) {
		Module *module = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			if (active != room || room->serial != serial) {
				return;
			}
			if (answer.configured && !room->users.empty()) {
				room->users.front().status = open ? kUserStatusMicrophoneOn : 0;
			}
			module = room->audio;
		}
		const auto result = answer.configured ? kOk : (resultOf(answer) ? resultOf(answer) : kErrNetwork);
		const auto table = module ? static_cast<const AudioCallbacks *>(module->callbacks) : nullptr;
		const auto callback = table ? (open ? table->onOpenMicrophoneResult : table->onCloseMicrophoneResult) : nullptr;
		if (callback) {
			callback(module, result);
		}
	});
}

void Engine::attachRender(const std::string &deviceId, RenderHandle render) {
	avdmedia::RenderRef target;
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
		const auto i = renders.find(render);
		if (i != renders.end()) {
			target = i->second;
		}
	}
	log("render for " + deviceId + (target ? "" : " (none)"));
	if (!room) {
		return;
	}
	if (deviceId == room->localCameraId) {
		if (room->publisher) {
			room->publisher->setPreview(target);
		}
		return;
	}
	for (auto &entry : room->feeds) {
		if (remoteCameraId(entry.first) == deviceId && entry.second->media) {
			entry.second->media->setRender(target);
		}
	}
}

// Cameras: the system's device monitor; a test source where the environment asks for one.

void Engine::startDevices() {
	if (deviceMonitor || !qgetenv("PEXI_AVD_TEST_CAMERA").isEmpty()) {
		return;
	}
	deviceMonitor = std::make_unique<avdmedia::CameraMonitor>();
	const auto found = deviceMonitor->cameras();
	std::lock_guard<std::mutex> guard(lock);
	cameras = found;
}

void Engine::pollDevices() {
	auto changes = deviceMonitor ? deviceMonitor->changes() : std::vector<std::pair<bool, avdmedia::Camera>>();
	Module *module = nullptr;
	std::string userId;
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &change : changes) {
			cameras.erase(std::remove_if(cameras.begin(), cameras.end(),
							  [&](const avdmedia::Camera &c) { return c.id == change.second.id; }),
				cameras.end());
			if (change.first) {
				cameras.push_back(change.second);
			}
		}
		if (active && active->videoDevice) {
			module = active->videoDevice;
			userId = active->userId;
		}
	}
	// A second test camera plugged in, where the environment asks.
	if (module && !qgetenv("PEXI_AVD_TEST_CAMERA_PLUG").isEmpty() && !testCameraPlugged) {
		testCameraPlugged = true;
		avdmedia::Camera second;
		second.id = "test2:" + userId;
		second.name = "Second test camera";
		second.test = true;
		changes.emplace_back(true, second);
	}
	const auto table = module ? static_cast<const VideoDeviceCallbacks *>(module->callbacks) : nullptr;
	for (const auto &change : changes) {
		AVDCamera record = cameraRecord({change.second.id, change.second.name, std::string()}, resolution);
		const auto callback = table ? (change.first ? table->onCameraPlugin : table->onCameraPlugout) : nullptr;
		if (callback) {
			callback(module, &record);
		}
	}
}

void Engine::stopLink() {
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
	}
	if (room) {
		if (room->handle && link == LinkState::Up) {
			bool last = false;
			{
				std::lock_guard<std::mutex> guard(lock);
				last = room->users.size() <= 1;
			}
			if (last) {
				endEmptyRoom(room->id);
			}
			sendToHandle(room->handle, object({{"request", "leave"}}), {}, nullptr, true);
		}
		endRoom(room, kOk, false);
	}
	if (socket && link == LinkState::Up && session) {
		send(object({{"janus", "destroy"}}));
		socket->flush();
	}
	link = LinkState::Down;
	if (socket) {
		socket->disconnect();
		socket->close();
		socket->abort();
		delete socket;
		socket = nullptr;
	}
	pending.clear();
	waitingForLink.clear();
	session = control = 0;
	deviceMonitor.reset();
	{
		std::lock_guard<std::mutex> guard(lock);
		cameras.clear();
	}
	testCameraPlugged = false;
	delete keepalive;
	delete watchdog;
	keepalive = watchdog = nullptr;
}

void Engine::stop() {
	if (!thread) {
		return;
	}
	QMetaObject::invokeMethod(context, [this] { stopLink(); }, Qt::BlockingQueuedConnection);
	thread->quit();
	thread->wait();
	delete context;
	context = nullptr;
	delete thread;
	thread = nullptr;
	std::lock_guard<std::mutex> guard(lock);
	active = nullptr;
	callbacks = nullptr;
}

QJsonObject request(const char *janus) {
	return QJsonObject{{QStringLiteral("janus"), QLatin1String(janus)}};
}

} // namespace

Result avd_engine_setLogParams(const char *level, const char *path) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.logLock);
	e.logPath = path ? path : "";
	if (!e.logPath.empty()) {
		QDir().mkpath(QFileInfo(QString::fromStdString(e.logPath)).absolutePath());
	}
	(void)level;
	return kOk;
}

Result avd_engine_setOption(int32_t id, const void *value) {
	if (!value) {
		return kErrArgument;
	}
	if (id == OptionVideoResolution) {
		auto &e = engine();
		std::lock_guard<std::mutex> guard(e.lock);
		std::memcpy(e.resolution, value, sizeof(e.resolution));
	}
	return kOk;
}

Result avd_engine_init(const EngineCallbacks *callbacks, const char *serverAddress, const char *appKey,
	const char *secretKey) {
	auto &e = engine();
	if (!serverAddress || !*serverAddress || !appKey || !secretKey) {
		return kErrArgument;
	}
	std::string why;
	if (!avdmedia::initialise(why)) {
		e.log(why);
		return kErrMedia;
	}
	avd_engine_uninit();
	{
		std::lock_guard<std::mutex> guard(e.lock);
		e.address = serverAddress;
		e.appKey = appKey;
		e.secretKey = secretKey;
		e.callbacks = callbacks;
	}
	const auto ports = qgetenv("PEXI_AVD_ICE_PORTS");
	e.ice = avdmedia::IceLimits();
	if (ports.contains('-')) {
		e.ice.minPort = ports.split('-').value(0).toUInt();
		e.ice.maxPort = ports.split('-').value(1).toUInt();
	}
	e.thread = new QThread();
	e.thread->setObjectName(QStringLiteral("avd engine"));
	e.context = new QObject();
	e.context->moveToThread(e.thread);
	e.thread->start();
	QMetaObject::invokeMethod(e.context, [&e] {
		e.keepalive = new QTimer(e.context);
		QObject::connect(e.keepalive, &QTimer::timeout, e.context, [&e] {
			if (e.link == Engine::LinkState::Up) {
				e.send(request("keepalive"), [](const Message &) {});
			}
		});
		e.watchdog = new QTimer(e.context);
		QObject::connect(e.watchdog, &QTimer::timeout, e.context, [&e] {
			e.expire();
			e.pollDevices();
			Room *room = nullptr;
			{
				std::lock_guard<std::mutex> guard(e.lock);
				room = e.active;
			}
			e.renewMedia(room);
			e.watchLeftRooms();
			e.followSound(room);
			e.checkMedia(room);
			if (room && room->publisher) {
				room->publisher->followLoss();
			}
		});
		e.watchdog->start(500);
		e.startDevices();
		// Up at once, so that the first meeting does not wait for it; a failure here is told to
		// the first request, which tries again.
		e.whenUp([&e](Result result) {
			if (e.callbacks && e.callbacks->onInitResult) {
				e.callbacks->onInitResult(result);
			}
		});
	}, Qt::BlockingQueuedConnection);
	return kOk;
}

Result avd_engine_uninit() {
	auto &e = engine();
	const auto running = e.running();
	const auto callbacks = e.callbacks;
	e.stop();
	if (running) {
		e.log("engine down");
		if (callbacks && callbacks->onUninitResult) {
			callbacks->onUninitResult(kOk);
		}
	}
	return kOk;
}

Result avd_engine_scheduleRoom(uint32_t *requestId, const _AVDRoomInfo *room) {
	auto &e = engine();
	if (!requestId || !room || !avdjanus::validId(fieldText(room->roomId, sizeof(room->roomId)))) {
		return kErrArgument;
	}
	if (!e.running()) {
		return kErrState;
	}
	const auto id = *requestId;
	const auto info = *room;
	e.post([&e, id, info] { e.schedule(id, info); });
	return kOk;
}

Result avd_engine_freePlace(const char *roomId, const char *userId) {
	auto &e = engine();
	if (!roomId || !userId || !avdjanus::validId(roomId) || !avdjanus::validId(userId)) {
		return kErrArgument;
	}
	if (!e.running()) {
		return kErrState;
	}
	if (e.ownSecret(roomId).empty()) {
		return kErrNotFound;
	}
	const std::string room(roomId);
	const std::string user(userId);
	e.post([&e, room, user] { e.whenUp([&e, room, user](Result up) {
		if (!up) {
			e.freePlace(room, user);
		}
	}); });
	return kOk;
}

Result avd_room_init(const char *roomId, const RoomCallbacks *callbacks, RoomHandle *room) {
	if (!roomId || !avdjanus::validId(roomId) || !room) {
		return kErrArgument;
	}
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto result = new Room();
	result->id = roomId;
	result->callbacks = callbacks;
	e.rooms.insert(result);
	*room = result;
	return kOk;
}

Result avd_room_join(RoomHandle handle, const _AVDUser *user, const char *password, const char *) {
	auto &e = engine();
	if (!user || !avdjanus::validId(fieldText(user->userId, sizeof(user->userId)))) {
		return kErrArgument;
	}
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		if (!e.running()) {
			return kErrState;
		}
		room = static_cast<Room *>(handle);
		if (room->state == Room::State::Joining || room->state == Room::State::Joined || e.active) {
			return kErrState;
		}
		room->userId = fieldText(user->userId, sizeof(user->userId));
		room->userName = fieldText(user->userName, sizeof(user->userName));
		room->pin = password ? std::string(password, strnlen(password, sizeof(_AVDRoomInfo::roomPassword))) : std::string();
		room->state = Room::State::Joining;
		room->serial = e.nextSerial++;
		room->retriedJoin = false;
		room->placeAskedAt = 0;
		room->publishSettled = false;
		room->wantCamera = false;
		room->micOpen = false;
		e.active = room;
	}
	e.post([&e, room] { e.join(room); });
	return kOk;
}

Result avd_room_getRoomId(RoomHandle handle, char *roomId, uint32_t *length) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	if (!roomId || !length || !e.validRoom(handle)) {
		return kErrArgument;
	}
	const auto &id = static_cast<Room *>(handle)->id;
	if (id.size() + 1 > *length) {
		return kErrArgument;
	}
	std::memcpy(roomId, id.c_str(), id.size() + 1);
	*length = uint32_t(id.size());
	return kOk;
}

Result avd_room_leave(RoomHandle handle, Result reason) {
	auto &e = engine();
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		room = static_cast<Room *>(handle);
		if ((room->state != Room::State::Joined && room->state != Room::State::Joining) || e.active != room) {
			return kErrState;
		}
	}
	e.post([&e, room, reason] {
		if (e.isActive(room)) {
			if (room->state == Room::State::Joining) {
				e.finishJoin(room, kErrState);
				e.endRoom(room, kOk, true);
			} else {
				e.leave(room, reason == kLeaveReasonDuplicateJoin ? reason : kOk);
			}
		}
	});
	return kOk;
}

Result avd_room_uninit(RoomHandle handle) {
	auto &e = engine();
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		room = static_cast<Room *>(handle);
	}
	// Released while still in the room: the server is told, so that the others see it leave.
	if (e.running()) {
		QMetaObject::invokeMethod(e.context, [&e, room] {
			if (e.isActive(room)) {
				if (room->handle && e.link == Engine::LinkState::Up) {
					e.sendToHandle(room->handle, object({{"request", "leave"}}), {}, nullptr, true);
				}
				e.endRoom(room, kOk, false);
			}
		}, e.onEngineThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
	}
	std::lock_guard<std::mutex> guard(e.lock);
	if (e.active == room) {
		e.active = nullptr;
	}
	for (const auto module : {room->users_, room->audio, room->audioDevice, room->video, room->videoDevice}) {
		if (module) {
			module->room = nullptr;
		}
	}
	e.rooms.erase(room);
	delete room;
	return kOk;
}

namespace {

Result initModule(ModuleKind kind, Room *room, const void *callbacks, ModuleHandle *result) {
	if (!room || !result) {
		return kErrArgument;
	}
	const auto module = new Module();
	module->kind = kind;
	module->room = room;
	module->callbacks = callbacks;
	switch (kind) {
	case ModuleKind::Users: room->users_ = module; break;
	case ModuleKind::Audio: room->audio = module; break;
	case ModuleKind::AudioDevice: room->audioDevice = module; break;
	case ModuleKind::Video: room->video = module; break;
	case ModuleKind::VideoDevice: room->videoDevice = module; break;
	}
	engine().modules.insert(module);
	*result = module;
	return kOk;
}

Result uninitModule(ModuleHandle handle, ModuleKind kind) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(handle, kind);
	if (!module) {
		return kErrArgument;
	}
	if (const auto room = module->room) {
		for (auto slot : {&room->users_, &room->audio, &room->audioDevice, &room->video, &room->videoDevice}) {
			if (*slot == module) {
				*slot = nullptr;
			}
		}
	}
	e.modules.erase(module);
	delete module;
	return kOk;
}

} // namespace

Result avd_usermanager_init(RoomHandle handle, const UserCallbacks *callbacks, ModuleHandle *users) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.validRoom(handle) ? initModule(ModuleKind::Users, static_cast<Room *>(handle), callbacks, users)
							   : kErrArgument;
}

Result avd_usermanager_uninit(ModuleHandle users) {
	return uninitModule(users, ModuleKind::Users);
}

Result avd_audio_init(RoomHandle handle, const AudioCallbacks *callbacks, ModuleHandle *audio) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.validRoom(handle) ? initModule(ModuleKind::Audio, static_cast<Room *>(handle), callbacks, audio)
							   : kErrArgument;
}

Result avd_audio_uninit(ModuleHandle audio) {
	return uninitModule(audio, ModuleKind::Audio);
}

Result avd_audiodevice_init(ModuleHandle audio, const AudioDeviceCallbacks *callbacks, ModuleHandle *device) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto parent = e.module(audio, ModuleKind::Audio);
	return parent ? initModule(ModuleKind::AudioDevice, parent->room, callbacks, device) : kErrArgument;
}

Result avd_audiodevice_uninit(ModuleHandle device) {
	return uninitModule(device, ModuleKind::AudioDevice);
}

Result avd_video_init(RoomHandle handle, const VideoCallbacks *callbacks, ModuleHandle *video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.validRoom(handle) ? initModule(ModuleKind::Video, static_cast<Room *>(handle), callbacks, video)
							   : kErrArgument;
}

Result avd_video_uninit(ModuleHandle video) {
	return uninitModule(video, ModuleKind::Video);
}

Result avd_videodevice_init(ModuleHandle video, const VideoDeviceCallbacks *callbacks, ModuleHandle *device) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto parent = e.module(video, ModuleKind::Video);
	return parent ? initModule(ModuleKind::VideoDevice, parent->room, callbacks, device) : kErrArgument;
}

Result avd_videodevice_uninit(ModuleHandle device) {
	return uninitModule(device, ModuleKind::VideoDevice);
}

Result avd_chat_uninit(ModuleHandle chat) {
	return chat ? kErrArgument : kOk;
}

int32_t avd_usermanager_hasUser(ModuleHandle users, const char *userId) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	if (!module || !module->room || !userId) {
		return 0;
	}
	const auto &list = module->room->users;
	return std::any_of(list.begin(), list.end(), [&](const _AVDUser &u) { return !std::strcmp(u.userId, userId); })
		? 1
		: 0;
}

uint32_t avd_usermanager_getParticipantsCount(ModuleHandle users) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	return (module && module->room) ? uint32_t(module->room->users.size()) : 0;
}

Result avd_usermanager_getParticipant(ModuleHandle users, uint32_t index, _AVDUser *user) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	if (!module || !module->room || !user || index >= module->room->users.size()) {
		return kErrArgument;
	}
	*user = module->room->users[index];
	return kOk;
}

Result avd_usermanager_getOwnerId(ModuleHandle users, const char *deviceId, char *ownerId, uint32_t *length) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	if (!module || !module->room || !deviceId || !ownerId || !length || !*length) {
		return kErrArgument;
	}
	const auto room = module->room;
	std::string owner;
	if (const auto i = room->owners.find(deviceId); i != room->owners.end()) {
		owner = i->second;
	}
	if (owner.empty() || owner.size() + 1 > *length) {
		return kErrNotFound;
	}
	std::memcpy(ownerId, owner.c_str(), owner.size() + 1);
	*length = uint32_t(owner.size());
	return kOk;
}

namespace {

// A request of a joined room's module, run on the engine's thread.
Result roomRequest(ModuleHandle handle, ModuleKind kind, std::function<bool(Room *)> check,
	std::function<void(Engine &, Room *)> run) {
	auto &e = engine();
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto module = e.module(handle, kind);
		if (!module || !module->room || module->room->state != Room::State::Joined || e.active != module->room) {
			return kErrState;
		}
		room = module->room;
		if (check && !check(room)) {
			return kErrState;
		}
	}
	e.post([&e, room, run] {
		if (e.isActive(room) && room->state == Room::State::Joined) {
			run(e, room);
		}
	});
	return kOk;
}

} // namespace

Result avd_audio_monitorAudioLevel(ModuleHandle audio) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(audio, ModuleKind::Audio);
	if (!module) {
		return kErrArgument;
	}
	module->monitorLevel = true;
	if (const auto room = module->room) {
		e.post([&e, room] {
			if (e.isActive(room) && room->publisher) {
				room->publisher->setMonitoring(true);
			}
		});
	}
	return kOk;
}

Result avd_audio_openMicrophone(ModuleHandle audio) {
	return roomRequest(audio, ModuleKind::Audio, nullptr, [](Engine &e, Room *room) { e.microphone(room, true); });
}

Result avd_audio_closeMicrophone(ModuleHandle audio) {
	return roomRequest(audio, ModuleKind::Audio, nullptr, [](Engine &e, Room *room) { e.microphone(room, false); });
}

Result avd_video_publishLocalCamera(ModuleHandle video) {
	return roomRequest(video, ModuleKind::Video,
		[](Room *room) {
			if (room->wantCamera) {
				return false;
			}
			room->wantCamera = true;
			return true;
		},
		[](Engine &e, Room *room) {
			// The camera the join waited for: the first connection carries it.
			room->publishSettled = true;
			e.republish(room);
		});
}

Result avd_video_unpublishLocalCamera(ModuleHandle video) {
	return roomRequest(video, ModuleKind::Video,
		[](Room *room) {
			if (!room->wantCamera) {
				return false;
			}
			room->wantCamera = false;
			return true;
		},
		[](Engine &e, Room *room) { e.republish(room); });
}

uint32_t avd_video_getPublishedCameraCount(ModuleHandle video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	return (module && module->room) ? uint32_t(module->room->cameras.size()) : 0;
}

Result avd_video_getPublishedCamera(ModuleHandle video, uint32_t index, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	if (!module || !module->room || !camera || index >= module->room->cameras.size()) {
		return kErrArgument;
	}
	*camera = cameraRecord(module->room->cameras[index], e.resolution);
	return kOk;
}

uint32_t avd_video_getSubscribedCameraCount(ModuleHandle video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	return (module && module->room) ? uint32_t(module->room->subscribed.size()) : 0;
}

Result avd_video_getSubscribedCamera(ModuleHandle video, uint32_t index, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	if (!module || !module->room || !camera || index >= module->room->subscribed.size()) {
		return kErrArgument;
	}
	*camera = cameraRecord(module->room->subscribed[index], e.resolution);
	return kOk;
}

Result avd_video_subscribe(ModuleHandle video, const char *deviceId) {
	if (!deviceId || !*deviceId) {
		return kErrArgument;
	}
	const std::string device = deviceId;
	return roomRequest(video, ModuleKind::Video,
		[device](Room *room) {
			return std::any_of(room->cameras.begin(), room->cameras.end(),
				[&](const CameraInfo &c) { return c.id == device && c.owner != room->userId; });
		},
		[device](Engine &e, Room *room) {
			auto result = kErrNotFound;
			for (auto &entry : room->feeds) {
				const auto feed = entry.second.get();
				if (remoteCameraId(feed->id) != device) {
					continue;
				}
				const auto wanted = std::count_if(room->feeds.begin(), room->feeds.end(),
					[](const auto &other) { return other.second->wantVideo; });
				if (!feed->wantVideo && size_t(wanted) >= kReceivedMax) {
					result = kErrDenied;
					break;
				}
				feed->wantVideo = true;
				feed->reportSubscribed = true;
				if (!feed->handle && !feed->attaching) {
					e.subscribeFeed(room, feed);
				}
				e.applyVideo(room, feed);
				return;
			}
			Module *module = nullptr;
			{
				std::lock_guard<std::mutex> guard(e.lock);
				module = room->video;
			}
			const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
			if (table && table->onSubscribeResult) {
				table->onSubscribeResult(module, result, device.c_str());
			}
		});
}

Result avd_video_unsubscribe(ModuleHandle video, const char *deviceId) {
	if (!deviceId || !*deviceId) {
		return kErrArgument;
	}
	const std::string device = deviceId;
	return roomRequest(video, ModuleKind::Video, nullptr, [device](Engine &e, Room *room) {
		for (auto &entry : room->feeds) {
			const auto feed = entry.second.get();
			if (remoteCameraId(feed->id) == device) {
				feed->wantVideo = false;
				feed->reportSubscribed = false;
				if (feed->media) {
					feed->media->setRender(nullptr);
				}
				e.applyVideo(room, feed);
				e.dropUnreceived(room, feed);
			}
		}
		Module *module = nullptr;
		{
			std::lock_guard<std::mutex> guard(e.lock);
			auto &list = room->subscribed;
			list.erase(std::remove_if(list.begin(), list.end(), [&](const CameraInfo &c) { return c.id == device; }),
				list.end());
			module = room->video;
		}
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		if (table && table->onUnsubscribeResult) {
			table->onUnsubscribeResult(module, kOk, device.c_str());
		}
	});
}

Result avd_video_attachRender(ModuleHandle video, const char *deviceId, RenderHandle render) {
	auto &e = engine();
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto module = e.module(video, ModuleKind::Video);
		if (!module || !deviceId || !*deviceId) {
			return kErrArgument;
		}
		if (render) {
			module->renders[deviceId] = render;
		} else {
			module->renders.erase(deviceId);
		}
	}
	const std::string device = deviceId;
	e.post([&e, device, render] { e.attachRender(device, render); });
	return kOk;
}

Result avd_videodevice_getDefaultCamera(ModuleHandle device, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(device, ModuleKind::VideoDevice);
	if (!module || !camera) {
		return kErrArgument;
	}
	if (!module->hasDefault && module->room) {
		avdmedia::Camera found;
		if (e.pickCamera(module->room, found)) {
			module->defaultCamera = cameraRecord({found.id, found.name, module->room->userId}, e.resolution);
			module->room->owners[found.id] = module->room->userId;
			module->room->localCameraId = found.id;
			module->hasDefault = true;
		} else {
			*camera = AVDCamera();
			return kOk;
		}
	}
	*camera = module->defaultCamera;
	return kOk;
}

Result avd_videodevice_setDefaultCamera(ModuleHandle device, const AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(device, ModuleKind::VideoDevice);
	if (!module || !camera) {
		return kErrArgument;
	}
	module->defaultCamera = *camera;
	module->hasDefault = camera->device.id[0] != 0;
	if (module->room && module->hasDefault) {
		const auto id = fieldText(camera->device.id, sizeof(camera->device.id));
		module->room->owners[id] = module->room->userId;
	}
	return kOk;
}

Result avd_render_create(RenderHandle *render, NativeWindow window, int32_t, int32_t) {
	if (!render || !window) {
		return kErrArgument;
	}
	auto target = avdmedia::RenderTarget::open(window);
	if (!target) {
		return kErrDisplay;
	}
	const auto handle = static_cast<RenderHandle>(target.get());
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	e.renders[handle] = std::move(target);
	*render = handle;
	return kOk;
}

Result avd_render_setScalingType(RenderHandle render, int32_t) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.renders.count(render) ? kOk : kErrArgument;
}

Result avd_render_updateSize(RenderHandle handle) {
	auto &e = engine();
	avdmedia::RenderRef target;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto i = e.renders.find(handle);
		if (i == e.renders.end()) {
			return kErrArgument;
		}
		target = i->second;
	}
	target->updateSize();
	return kOk;
}

Result avd_render_destory(RenderHandle handle) {
	auto &e = engine();
	avdmedia::RenderRef target;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto i = e.renders.find(handle);
		if (i == e.renders.end()) {
			return kErrArgument;
		}
		target = std::move(i->second);
		e.renders.erase(i);
		for (const auto module : e.modules) {
			for (auto r = module->renders.begin(); r != module->renders.end();) {
				r = (r->second == handle) ? module->renders.erase(r) : std::next(r);
			}
		}
	}
	// Nothing paints into the window once this returns; the media may still hold the object.
	target->release();
	return kOk;
}
