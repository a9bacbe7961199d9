// This build's conferencing engine behind the avd_* interface. It speaks JSON lines over TCP to a
// room server (schedule, join, leave, participants, publish, subscribe, microphone state) and calls
// back from its own network thread. It carries no sound and no real camera: a published camera sends
// a frame counter every 200 ms, which the server relays to the subscribers and every attached
// render paints (owner's colour, owner's id, counter).

#include "tee3OEM/avd/avd_sdk.h"
#include "tee3OEM/avd/avd_frames.h"
#include "tee3OEM/avd/avd_lines.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include <X11/Xlib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tee3::avd;

namespace {

constexpr Result kOk = 0;
constexpr Result kErrArgument = -1;
constexpr Result kErrState = -2;
constexpr Result kErrNetwork = -3;
constexpr Result kErrDenied = -4;
constexpr Result kErrNotFound = -5;
constexpr Result kErrDisplay = -6;
// A leave reason rather than an error: readLoop() passes it to onLeaveIndication when the link
// drops, in the place where a leave_ind message carries the server's own reason.
constexpr Result kLeaveConnectionLost = 1;
constexpr int kConnectTimeoutMs = 3000;
// Sets both the pace of tickLoop() and the frame rate that cameraRecord() reports, 1000 / 200 = 5
// per second. stop() may also have to wait out one such pause before the ticker ends.
constexpr int kFrameIntervalMs = 200;

// Copies text into a fixed field, cut on a character boundary so the field stays valid UTF-8.
template <size_t N>
void copyField(char (&field)[N], const std::string &text) {
	// With N = 5 and the bytes 61 62 63 C3 A9 ("abc" and one two-byte character) length starts at
	// 4. text[4] is the continuation byte A9, so length steps back to 3 and "abc" is kept. The
	// memset then terminates the field and clears what it held before.
	auto length = std::min(text.size(), N - 1);
	while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
		--length;
	}
	std::memcpy(field, text.data(), length);
	std::memset(field + length, 0, N - length);
}

std::string str(const QJsonValue &value) {
	return value.toString().toStdString();
}

// A camera as the server describes it. cameraRecord() passes on the id and name but not the owner,
// which callers get from avd_usermanager_getOwnerId().
struct CameraInfo {
	std::string id;
	std::string name;
	std::string owner;
};

AVDCamera cameraRecord(const CameraInfo &info) {
	AVDCamera result;
	copyField(result.device.id, info.id);
	copyField(result.device.name, info.name);
	result.width = 640;
	result.height = 480;
	result.fps = 1000 / kFrameIntervalMs;
	return result;
}

struct Room;

enum class ModuleKind { Users, Audio, AudioDevice, Video, VideoDevice };

// One struct serves all module kinds, and Engine::module() checks the kind on lookup. callbacks
// points at the caller's own table, whose type follows from kind, so that table must outlive the
// module. room becomes null when the room is released first; calls that need the room then fail.
struct Module {
	ModuleKind kind;
	Room *room = nullptr;
	const void *callbacks = nullptr;
	std::map<std::string, RenderHandle> renders; // video: device id -> render
	AVDCamera defaultCamera; // video device
	bool hasDefault = false;
};

// avd_room_join() moves a room to Joining, the server's answer to Joined or Left, and leave_ind or
// a lost link from Joined to Left, from where it can join again. The fields are guarded by
// Engine::lock. The module pointers are slots without ownership: modules are freed by their own
// uninit calls.
struct Room {
	std::string id;
	const RoomCallbacks *callbacks = nullptr;
	std::string userId;
	std::string userName;
	enum class State { Idle, Joining, Joined, Left } state = State::Idle;
	std::vector<_AVDUser> users;
	std::vector<CameraInfo> cameras; // published in the room, in the server's order
	std::vector<CameraInfo> subscribed; // kept when the camera goes, until unsubscribed
	std::map<std::string, std::string> owners; // every camera seen: device id -> owner
	bool published = false;
	// Raised before use, so the first frame sent is number 1. It is not reset on leaving, so the
	// count goes on after a rejoin.
	uint32_t frame = 0;
	bool replayCameras = false; // joined before the video module existed
	Module *users_ = nullptr;
	Module *audio = nullptr;
	Module *audioDevice = nullptr;
	Module *video = nullptr;
	Module *videoDevice = nullptr;

	// Derived from the userId that avd_room_join() stores: user u7 has the camera u7_cam0.
	std::string localCameraId() const {
		return userId + "_cam0";
	}
};

// Keeps the owner and number of the last frame, so that avd_render_updateSize() can repaint
// without waiting for the next one. The X connection belongs to this render and is closed with it.
struct Render {
	Display *display = nullptr;
	Window window = 0;
	GC gc = nullptr;
	std::string owner;
	uint32_t frame = 0;
	bool hasFrame = false;
};

int ignoreXErrors(Display *, XErrorEvent *) {
	// A render's window can go away before the render does; the next frame is simply lost.
	return 0;
}

// State shared by the caller's threads, the reader and the ticker. lock, writeLock and renderLock
// are never held together: code copies what it needs under one and releases it before taking the
// next, which rules out a deadlock by lock order and keeps socket and X calls from holding up the
// room state. logLock is the exception that may be taken inside lock, since handle() logs while
// holding it.
struct Engine {
	std::mutex lock; // rooms, modules, state below
	std::mutex writeLock;
	std::mutex renderLock; // renders and everything drawn
	std::set<Render *> renders;
	std::set<Room *> rooms;
	std::set<Module *> modules;
	Room *active = nullptr;
	const EngineCallbacks *callbacks = nullptr;
	// Set before the reader starts and closed after both threads have been joined, which is why
	// readLoop() can read it without writeLock.
	int fd = -1;
	std::thread reader;
	std::thread ticker;
	std::atomic<bool> stopping{false};
	std::mutex logLock;
	std::string logPath;
	int32_t resolution[4] = {640, 480, 15, 0};

	// The engine is a function-local static, so this runs at process exit. Destroying a
	// std::thread that is still joinable would call std::terminate, hence the stop().
	~Engine() {
		stop();
	}

	// Takes nothing but logLock, so it may be called with lock held. An empty path turns logging
	// off; the file is opened anew for each line, so a changed path takes effect with the next
	// one.
	void log(const std::string &line) {
		std::lock_guard<std::mutex> guard(logLock);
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

	// Callers on several threads and the ticker write to the same socket. writeLock is held for
	// the whole line, so that two JSON lines cannot interleave. Returns false when there is no
	// connection or the write fails.
	bool send(const QJsonObject &object) {
		auto line = QJsonDocument(object).toJson(QJsonDocument::Compact);
		line.append('\n');
		std::lock_guard<std::mutex> guard(writeLock);
		if (fd < 0) {
			return false;
		}
		auto data = line.constData();
		auto left = size_t(line.size());
		while (left > 0) {
			// The kernel may take part of the line, so the loop goes on from where it stopped.
			// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
			// would end the process.
			const auto sent = ::send(fd, data, left, MSG_NOSIGNAL);
			if (sent < 0 && errno == EINTR) {
				continue;
			} else if (sent <= 0) {
				return false;
			}
			data += sent;
			left -= size_t(sent);
		}
		return true;
	}

	// The handle is looked up as a bare address before anything is read through it, so a released
	// room is refused without touching its memory. The caller must hold lock, here and in
	// module().
	bool validRoom(RoomHandle handle) {
		return handle && rooms.count(static_cast<Room *>(handle));
	}
	Module *module(ModuleHandle handle, ModuleKind kind) {
		// Membership is tested before kind is read, because a handle that is not in modules may
		// point at freed memory.
		const auto result = static_cast<Module *>(handle);
		return (handle && modules.count(result) && result->kind == kind) ? result : nullptr;
	}

	void drawFrame(const std::string &deviceId, const std::string &owner, uint32_t frame, Room *room);
	void paint(Render *render);
	void handle(const QJsonObject &message);
	void readLoop();
	void tickLoop();
	void stop();
};

Engine &engine() {
	static Engine result;
	return result;
}

// Needs renderLock. Does nothing before the first frame or when the window's attributes cannot be
// read. The size is asked for on each call, so the fill follows a resized window, and XFlush()
// pushes the drawing out, since no event loop serves this connection.
void Engine::paint(Render *render) {
	XWindowAttributes attributes;
	if (!render->hasFrame || !XGetWindowAttributes(render->display, render->window, &attributes)) {
		return;
	}
	const auto color = avdframes::ownerColor(render->owner);
	XSetForeground(render->display, render->gc, color);
	XFillRectangle(render->display, render->window, render->gc, 0, 0, attributes.width, attributes.height);
	XSetForeground(render->display, render->gc, 0xFFFFFF);
	const auto text = render->owner + "  #" + std::to_string(render->frame);
	XDrawString(render->display, render->window, render->gc, 8, 16, text.c_str(), int(text.size()));
	XFlush(render->display);
}

// Finds the render under lock, then draws under renderLock alone, because painting waits for the X
// server. Between the two the render may be destroyed, so it is looked up again in renders before
// use. The room pointer may also be stale and is checked against rooms first.
void Engine::drawFrame(const std::string &deviceId, const std::string &owner, uint32_t frame, Room *room) {
	RenderHandle handle = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (!room || !rooms.count(room) || !room->video) {
			return;
		}
		const auto i = room->video->renders.find(deviceId);
		if (i == room->video->renders.end()) {
			return;
		}
		handle = i->second;
	}
	std::lock_guard<std::mutex> guard(renderLock);
	const auto render = static_cast<Render *>(handle);
	if (!renders.count(render)) {
		return;
	}
	render->owner = owner;
	render->frame = frame;
	render->hasFrame = true;
	paint(render);
}

// Missing fields come out as empty strings and status 0, as QJsonValue converts them.
_AVDUser userRecord(const QJsonObject &object) {
	_AVDUser result;
	copyField(result.userId, str(object.value(QStringLiteral("id"))));
	copyField(result.userName, str(object.value(QStringLiteral("name"))));
	result.status = object.value(QStringLiteral("status")).toInt();
	return result;
}

CameraInfo cameraInfo(const QJsonObject &object) {
	return {str(object.value(QStringLiteral("id"))), str(object.value(QStringLiteral("name"))),
		str(object.value(QStringLiteral("owner")))};
}

// Runs on the network thread. Callbacks are called with no lock held: they may call back in.
void Engine::handle(const QJsonObject &message) {
	const auto op = message.value(QStringLiteral("op")).toString();
	// A message without a result field reads as 0, which counts as success below.
	const auto result = Result(message.value(QStringLiteral("result")).toInt());
	if (op == QLatin1String("scheduled")) {
		// JSON numbers are doubles, which hold every uint32_t exactly. toInt() would give 0 for
		// ids above 2147483647.
		const auto requestId = uint32_t(message.value(QStringLiteral("req")).toDouble());
		const auto roomId = str(message.value(QStringLiteral("room")));
		if (callbacks && callbacks->onScheduleRoomResult) {
			callbacks->onScheduleRoomResult(requestId, result, roomId.c_str());
		}
		return;
	} else if (op == QLatin1String("frame")) {
		// The lock is taken just to read active and released at once: drawFrame() takes it again,
		// and std::mutex is not recursive.
		Room *room = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			room = active;
		}
		drawFrame(str(message.value(QStringLiteral("device"))), str(message.value(QStringLiteral("owner"))),
			uint32_t(message.value(QStringLiteral("n")).toDouble()), room);
		return;
	}

	std::unique_lock<std::mutex> guard(lock);
	// Messages from here on concern the active room. Those that arrive after it was left or
	// released find none and are dropped.
	const auto room = active;
	if (!room) {
		return;
	}
	if (op == QLatin1String("joined")) {
		const auto callbacks = room->callbacks;
		room->state = result ? Room::State::Left : Room::State::Joined;
		if (result) {
			// A refused join frees the single active slot, so that this or another room can join.
			active = nullptr;
		}
		std::vector<CameraInfo> existing;
		if (!result) {
			// The answer carries the full lists, so they replace what an earlier stay left behind.
			// owners is only added to, never cleared.
			room->users.clear();
			for (const auto &user : message.value(QStringLiteral("users")).toArray()) {
				room->users.push_back(userRecord(user.toObject()));
			}
			room->cameras.clear();
			for (const auto &camera : message.value(QStringLiteral("cameras")).toArray()) {
				room->cameras.push_back(cameraInfo(camera.toObject()));
				room->owners[room->cameras.back().id] = room->cameras.back().owner;
			}
			// Copied because the callbacks below run without the lock, when room->cameras may
			// change.
			existing = room->cameras;
		}
		log("join " + room->id + " result " + std::to_string(result));
		const auto video = room->video;
		// With no video module yet there is nobody to tell about these cameras; avd_video_init()
		// reports them when it sees the flag.
		if (!video && !existing.empty()) {
			room->replayCameras = true;
		}
		// Modules may be released once the lock is gone: only their tables are used after.
		const auto table = video ? static_cast<const VideoCallbacks *>(video->callbacks) : nullptr;
		guard.unlock();
		if (callbacks && callbacks->onJoinResult) {
			// The join result is reported before the cameras, so the application knows it is in
			// the room when the first camera notice arrives.
			callbacks->onJoinResult(room, result);
		}
		if (video) {
			for (const auto &camera : existing) {
				const auto record = cameraRecord(camera);
				if (table && table->onPublishCameraNotify) {
					table->onPublishCameraNotify(video, &record);
				}
			}
		}
	} else if (op == QLatin1String("user_join") || op == QLatin1String("user_leave")) {
		const auto user = userRecord(message.value(QStringLiteral("user")).toObject());
		auto &users = room->users;
		// Any entry with this id is removed first, so a repeated user_join replaces the user
		// instead of listing them twice. The entry then moves to the end, which shifts the indexes
		// used by avd_usermanager_getParticipant().
		users.erase(std::remove_if(users.begin(), users.end(),
						[&](const _AVDUser &u) { return !std::strcmp(u.userId, user.userId); }),
			users.end());
		const auto joined = (op == QLatin1String("user_join"));
		if (joined) {
			users.push_back(user);
		}
		const auto module = room->users_;
		const auto table = module ? static_cast<const UserCallbacks *>(module->callbacks) : nullptr;
		guard.unlock();
		const auto callback = table ? (joined ? table->onUserJoinNotify : table->onUserLeaveNotify) : nullptr;
		if (callback) {
			callback(module, &user);
		}
	} else if (op == QLatin1String("user_status")) {
		const auto userId = str(message.value(QStringLiteral("user")));
		const auto status = UserStatus(message.value(QStringLiteral("status")).toInt());
		// A status for an unknown user changes nothing in the list but is still passed to the
		// callback.
		for (auto &user : room->users) {
			if (userId == user.userId) {
				user.status = status;
			}
		}
		const auto module = room->users_;
		const auto table = module ? static_cast<const UserCallbacks *>(module->callbacks) : nullptr;
		guard.unlock();
		if (table && table->onUserStatusNotify) {
			table->onUserStatusNotify(module, status, userId.c_str());
		}
	} else if (op == QLatin1String("publish") || op == QLatin1String("unpublish")) {
		const auto camera = cameraInfo(message.value(QStringLiteral("camera")).toObject());
		const auto publish = (op == QLatin1String("publish"));
		auto &cameras = room->cameras;
		const auto same = [&](const CameraInfo &c) { return c.id == camera.id; };
		room->owners[camera.id] = camera.owner;
		if (publish) {
			// A camera announced twice is listed once, though the callback runs both times.
			if (std::none_of(cameras.begin(), cameras.end(), same)) {
				cameras.push_back(camera);
			}
		} else {
			cameras.erase(std::remove_if(cameras.begin(), cameras.end(), same), cameras.end());
		}
		const auto module = room->video;
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		guard.unlock();
		const auto callback = table ? (publish ? table->onPublishCameraNotify : table->onUnpublishCameraNotify) : nullptr;
		// Built from the local copy of the message, as the room's lists may no longer be read
		// after the unlock.
		const auto record = cameraRecord(camera);
		if (callback) {
			callback(module, &record);
		}
	} else if (op == QLatin1String("subscribe_result") || op == QLatin1String("unsubscribe_result")) {
		const auto deviceId = str(message.value(QStringLiteral("device")));
		const auto subscribe = (op == QLatin1String("subscribe_result"));
		auto &list = room->subscribed;
		const auto same = [&](const CameraInfo &c) { return c.id == deviceId; };
		// A failed request leaves the list as it was and is only reported. On success the old
		// entry goes first, so subscribing twice to one camera keeps a single entry, now at the
		// end.
		if (!result) {
			list.erase(std::remove_if(list.begin(), list.end(), same), list.end());
			if (subscribe) {
				// The answer names just the device, so the owner comes from the cameras seen so
				// far and stays empty for an unknown one. The camera's name is left empty.
				const auto owner = room->owners.find(deviceId);
				list.push_back({deviceId, std::string(), owner == room->owners.end() ? std::string() : owner->second});
			}
		}
		const auto module = room->video;
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		guard.unlock();
		const auto callback = table ? (subscribe ? table->onSubscribeResult : table->onUnsubscribeResult) : nullptr;
		if (callback) {
			callback(module, result, deviceId.c_str());
		}
	} else if (op == QLatin1String("mic_result")) {
		// The server echoes which way the microphone was switched, and that picks the callback; a
		// missing field reads as closed.
		const auto open = message.value(QStringLiteral("open")).toBool();
		const auto module = room->audio;
		const auto table = module ? static_cast<const AudioCallbacks *>(module->callbacks) : nullptr;
		guard.unlock();
		const auto callback = table ? (open ? table->onOpenMicrophoneResult : table->onCloseMicrophoneResult) : nullptr;
		if (callback) {
			callback(module, result);
		}
	} else if (op == QLatin1String("leave_ind")) {
		const auto reason = Result(message.value(QStringLiteral("reason")).toInt());
		const auto userId = str(message.value(QStringLiteral("user")));
		// This, not avd_room_leave(), is where a stay ends, whether this user asked for it or the
		// server decided. Clearing published stops the ticker's frames, and clearing active lets
		// another room join.
		room->state = Room::State::Left;
		room->published = false;
		room->subscribed.clear();
		room->users.clear();
		room->cameras.clear();
		active = nullptr;
		const auto callbacks = room->callbacks;
		log("left " + room->id + " reason " + std::to_string(reason));
		guard.unlock();
		if (callbacks && callbacks->onLeaveIndication) {
			callbacks->onLeaveIndication(room, reason, userId.c_str());
		}
	}
}

// Body of the network thread. It reports the successful start first, then turns the byte stream
// into lines and hands each JSON object to handle(). Lines that are not a JSON object are skipped.
void Engine::readLoop() {
	if (callbacks && callbacks->onInitResult) {
		callbacks->onInitResult(kOk);
	}
	// TCP keeps no message borders: one recv() may bring part of a line or several lines, so the
	// reader keeps its state across the loop.
	avdlines::LineReader lines;
	const auto onLine = [this](const QByteArray &line) {
		const auto document = QJsonDocument::fromJson(line);
		if (document.isObject()) {
			handle(document.object());
		}
	};
	char chunk[4096];
	while (!stopping) {
		const auto got = ::recv(fd, chunk, sizeof(chunk), 0);
		if (got < 0 && errno == EINTR) {
			continue;
		} else if (got <= 0) {
			break;
		} else if (!lines.feed(chunk, int(got), onLine)) {
			log("room link dropped: the server sent a line longer than " + std::to_string(avdlines::kMaxLine)
				+ " bytes");
			// Shut down but not closed: sends from other threads now fail, while the descriptor
			// number stays reserved until stop() closes it.
			std::lock_guard<std::mutex> guard(writeLock);
			::shutdown(fd, SHUT_RDWR);
			break;
		}
	}
	// When stop() ended the connection there is no loss to report, so no leave indication is sent.
	if (stopping) {
		return;
	}
	// The server went away: a joined room is over.
	log("connection lost");
	std::unique_lock<std::mutex> guard(lock);
	const auto room = active;
	active = nullptr;
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	// Same end state as after leave_ind, but with this side's own reason and the local user's id.
	room->state = Room::State::Left;
	const auto callbacks = room->callbacks;
	const auto userId = room->userId;
	guard.unlock();
	if (callbacks && callbacks->onLeaveIndication) {
		callbacks->onLeaveIndication(room, kLeaveConnectionLost, userId.c_str());
	}
}

// Body of the second thread: while the active room is joined and its camera published, it sends
// one frame counter per interval.
void Engine::tickLoop() {
	while (!stopping) {
		std::this_thread::sleep_for(std::chrono::milliseconds(kFrameIntervalMs));
		std::string deviceId, owner;
		uint32_t frame = 0;
		Room *room = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			room = active;
			if (!room || room->state != Room::State::Joined || !room->published) {
				continue;
			}
			frame = ++room->frame;
			// Id, owner and number are copied under the lock, so that sending and drawing can go
			// on without it.
			deviceId = room->localCameraId();
			owner = room->userId;
		}
		// The message carries neither device nor owner, just the counter.
		send(QJsonObject{{QStringLiteral("op"), QStringLiteral("frame")}, {QStringLiteral("n"), double(frame)}});
		// The local picture is drawn directly rather than through the server. drawFrame() ignores
		// it when no render is attached to the local camera.
		drawFrame(deviceId, owner, frame, room);
	}
}

void Engine::stop() {
	// The order matters. The flag comes first, so that the reader does not take the end of the
	// stream for a lost connection. The shutdown then wakes a reader blocked in recv(), and the
	// descriptor is closed after both threads have ended. Must not run on either engine thread, as
	// it joins them.
	stopping = true;
	{
		std::lock_guard<std::mutex> guard(writeLock);
		if (fd >= 0) {
			::shutdown(fd, SHUT_RDWR);
		}
	}
	if (reader.joinable()) {
		reader.join();
	}
	if (ticker.joinable()) {
		ticker.join();
	}
	{
		std::lock_guard<std::mutex> guard(writeLock);
		// Closing earlier would free the descriptor number, and a file or socket opened meanwhile
		// could get it while the reader still reads from it.
		if (fd >= 0) {
			::close(fd);
			fd = -1;
		}
	}
	std::lock_guard<std::mutex> guard(lock);
	active = nullptr;
	callbacks = nullptr;
	// Cleared for the next start, whose loops would otherwise end at once.
	stopping = false;
}

int connectTo(const std::string &address) {
	// Splits at the last colon, so a host may contain colons itself: "::1:9000" gives host "::1"
	// and port "9000". An address without a colon is refused.
	const auto colon = address.rfind(':');
	if (colon == std::string::npos) {
		return -1;
	}
	const auto host = address.substr(0, colon);
	const auto port = address.substr(colon + 1);
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo *found = nullptr;
	if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) || !found) {
		return -1;
	}
	auto fd = -1;
	// Tries the resolved addresses in turn until one connects. The time-out applies to each
	// address, so two silent ones take up to 2 * 3000 ms.
	for (auto info = found; info && fd < 0; info = info->ai_next) {
		fd = ::socket(info->ai_family, info->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, info->ai_protocol);
		if (fd < 0) {
			continue;
		}
		// The socket is non-blocking, so EINPROGRESS is the normal answer here and the outcome is
		// read below.
		if (::connect(fd, info->ai_addr, info->ai_addrlen) < 0 && errno != EINPROGRESS) {
			::close(fd);
			fd = -1;
			continue;
		}
		pollfd waiting{fd, POLLOUT, 0};
		auto error = 0;
		socklen_t length = sizeof(error);
		// A socket also becomes writable when the connection has failed, so being writable is not
		// enough: SO_ERROR tells the two apart.
		if (::poll(&waiting, 1, kConnectTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) || error) {
			::close(fd);
			fd = -1;
		}
	}
	freeaddrinfo(found);
	if (fd >= 0) {
		::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		const auto on = 1;
		// The lines are short and each should leave at once; with Nagle's algorithm on, a small
		// one could wait for the acknowledgement of the line before it.
		setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
	}
	return fd;
}

// One line from a socket still without reader thread, within the connect time-out.
bool readLine(int fd, QByteArray &line) {
	line.clear();
	char c = 0;
	// Reads one byte at a time, so that nothing after the line break is taken from the socket:
	// what follows belongs to the reader thread. The time-out applies to each byte, and a line
	// that reaches 4096 bytes without a break is given up.
	while (line.size() < 4096) {
		pollfd waiting{fd, POLLIN, 0};
		if (::poll(&waiting, 1, kConnectTimeoutMs) != 1 || ::recv(fd, &c, 1, 0) != 1) {
			return false;
		} else if (c == '\n') {
			return true;
		}
		line.append(c);
	}
	return false;
}

QJsonObject request(const char *op) {
	return QJsonObject{{QStringLiteral("op"), QLatin1String(op)}};
}

} // namespace

namespace avdframes {

uint32_t ownerColor(const std::string &ownerId) {
	// This is the 32-bit FNV-1a hash. The colour depends on the id alone, so a user has the same
	// one in every client and run. For an empty id the hash stays 2166136261: mid is 0x30 + 93 =
	// 0x8D, hash % 6 is 1, and the colour is 0x8DE030.
	uint32_t hash = 2166136261u;
	for (const auto c : ownerId) {
		hash = (hash ^ uint8_t(c)) * 16777619u;
	}
	// A saturated, not too dark colour: one channel high, one low, one from the hash.
	const uint32_t high = 0xE0, low = 0x30, mid = 0x30 + ((hash >> 8) % 0xB0);
	// mid lies between 0x30 and 0xDF, so it stays below high. The six cases are the six ways to
	// give high, low and mid to red, green and blue.
	switch (hash % 6) {
	case 0: return (high << 16) | (mid << 8) | low;
	case 1: return (mid << 16) | (high << 8) | low;
	case 2: return (low << 16) | (high << 8) | mid;
	case 3: return (low << 16) | (mid << 8) | high;
	case 4: return (mid << 16) | (low << 8) | high;
	default: return (high << 16) | (low << 8) | mid;
	}
}

} // namespace avdframes

Result avd_engine_setLogParams(const char *level, const char *path) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.logLock);
	// A null path turns logging off. The level is not used. May be called before
	// avd_engine_init(), so that the connection attempt is logged as well.
	e.logPath = path ? path : "";
	if (!e.logPath.empty()) {
		QDir().mkpath(QFileInfo(QString::fromStdString(e.logPath)).absolutePath());
	}
	return kOk;
}

// Unknown options are accepted and ignored. For the resolution, value must point to at least four
// int32_t, as that many are copied.
Result avd_engine_setOption(int32_t id, const void *value) {
	if (!value) {
		return kErrArgument;
	}
	if (id == OptionVideoResolution) {
		std::memcpy(engine().resolution, value, sizeof(engine().resolution));
	}
	return kOk;
}

// Connects, authenticates and starts both threads. It blocks during the handshake, then
// onInitResult follows on the network thread. The callback table is kept by pointer and must stay
// valid until avd_engine_uninit().
Result avd_engine_init(const EngineCallbacks *callbacks, const char *serverAddress, const char *appKey,
	const char *secretKey) {
	auto &e = engine();
	if (!serverAddress || !appKey || !secretKey) {
		return kErrArgument;
	}
	// A second init starts over: the old connection and its threads end first, because a running
	// std::thread cannot be assigned over.
	avd_engine_uninit();
	const auto fd = connectTo(serverAddress);
	if (fd < 0) {
		e.log(std::string("cannot reach ") + serverAddress);
		return kErrNetwork;
	}
	// The server sends a challenge; the answer proves the secret key without sending it.
	QByteArray line;
	const auto challenge = readLine(fd, line) ? QJsonDocument::fromJson(line).object() : QJsonObject();
	const auto nonce = challenge.value(QStringLiteral("nonce")).toString().toUtf8();
	// A time-out, a broken line and a missing field all end here with an empty nonce. This is
	// reported as a network error; a refusal after the answer gives kErrDenied.
	if (nonce.isEmpty()) {
		::close(fd);
		return kErrNetwork;
	}
	// HMAC-SHA256 over the nonce with the secret key, as hex. Since the nonce is part of it, the
	// answer fits this one challenge.
	const auto mac = QMessageAuthenticationCode::hash(nonce, QByteArray(secretKey), QCryptographicHash::Sha256).toHex();
	auto answer = QJsonDocument(QJsonObject{{QStringLiteral("op"), QStringLiteral("auth")},
									{QStringLiteral("ka"), QString::fromUtf8(appKey)},
									{QStringLiteral("mac"), QString::fromLatin1(mac)}})
					  .toJson(QJsonDocument::Compact);
	answer.append('\n');
	const auto ready = ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) == answer.size()
		&& readLine(fd, line)
		&& QJsonDocument::fromJson(line).object().value(QStringLiteral("op")).toString() == QLatin1String("ready");
	if (!ready) {
		e.log(std::string("refused by ") + serverAddress);
		::close(fd);
		return kErrDenied;
	}
	e.log(std::string("engine up at ") + serverAddress);
	{
		// Descriptor and callbacks are set before the threads start, as readLoop() uses both right
		// away.
		std::lock_guard<std::mutex> guard(e.writeLock);
		e.fd = fd;
	}
	{
		std::lock_guard<std::mutex> guard(e.lock);
		e.callbacks = callbacks;
	}
	e.reader = std::thread([&e] { e.readLoop(); });
	e.ticker = std::thread([&e] { e.tickLoop(); });
	return kOk;
}

// Calling it with nothing running does nothing and returns kOk. Must not be called from a callback
// on the network thread, because stop() joins that thread.
Result avd_engine_uninit() {
	auto &e = engine();
	const auto running = e.reader.joinable();
	// Copied first, because stop() clears the pointer; onUninitResult then runs on the calling
	// thread.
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

// requestId is read, not filled in: the caller chooses the number and finds it again in
// onScheduleRoomResult. kOk means that the request was sent. No joined room is needed.
Result avd_engine_scheduleRoom(uint32_t *requestId, const _AVDRoomInfo *room) {
	if (!requestId || !room || !room->roomId[0]) {
		return kErrArgument;
	}
	auto message = request("schedule");
	message.insert(QStringLiteral("req"), double(*requestId));
	message.insert(QStringLiteral("room"), QString::fromUtf8(room->roomId));
	message.insert(QStringLiteral("name"), QString::fromUtf8(room->roomName));
	message.insert(QStringLiteral("topic"), QString::fromUtf8(room->roomTopic));
	return engine().send(message) ? kOk : kErrNetwork;
}

// Creates the local record without telling the server. The callback table is kept by pointer and
// must outlive the room.
Result avd_room_init(const char *roomId, const RoomCallbacks *callbacks, RoomHandle *room) {
	if (!roomId || !*roomId || !room) {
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

Result avd_room_join(RoomHandle handle, const _AVDUser *user, const char *, const char *) {
	auto &e = engine();
	if (!user || !user->userId[0]) {
		return kErrArgument;
	}
	QJsonObject message;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		const auto room = static_cast<Room *>(handle);
		// The engine serves one room at a time, so a join is also refused while another room is
		// active.
		if (room->state == Room::State::Joining || room->state == Room::State::Joined || e.active) {
			return kErrState;
		}
		room->userId = user->userId;
		room->userName = user->userName;
		// State and active are set before the request goes out, because the answer can reach the
		// reader before send() returns and handle() drops it when no room is active.
		room->state = Room::State::Joining;
		e.active = room;
		message = request("join");
		message.insert(QStringLiteral("room"), QString::fromStdString(room->id));
		message.insert(QStringLiteral("user"), QString::fromStdString(room->userId));
		message.insert(QStringLiteral("name"), QString::fromStdString(room->userName));
	}
	// Without a request there will be no answer, so the room goes back to Idle and the active slot
	// is freed for another try.
	if (!e.send(message)) {
		std::lock_guard<std::mutex> guard(e.lock);
		static_cast<Room *>(handle)->state = Room::State::Idle;
		e.active = nullptr;
		return kErrNetwork;
	}
	return kOk;
}

// length is the buffer size on entry and the text length without the terminator on return: "room1"
// needs at least 6 and gives 5. On failure nothing is written.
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

// Just sends the request. The state stays as it is until leave_ind arrives, so the room still
// counts as active until then.
Result avd_room_leave(RoomHandle handle, Result) {
	auto &e = engine();
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		const auto state = static_cast<Room *>(handle)->state;
		if (state != Room::State::Joined && state != Room::State::Joining) {
			return kErrState;
		}
	}
	return e.send(request("leave")) ? kOk : kErrNetwork;
}

Result avd_room_uninit(RoomHandle handle) {
	auto &e = engine();
	std::unique_lock<std::mutex> guard(e.lock);
	if (!e.validRoom(handle)) {
		return kErrArgument;
	}
	const auto room = static_cast<Room *>(handle);
	if (e.active == room) {
		// Cleared before the lock is dropped for the send, so that later messages no longer find
		// this room.
		e.active = nullptr;
		// Released while still in the room: the server is told, so a later join is not refused.
		if (room->state == Room::State::Joined || room->state == Room::State::Joining) {
			guard.unlock();
			e.send(request("leave"));
			guard.lock();
		}
	}
	// The modules are detached, not freed: their handles stay valid for their own uninit calls,
	// which still have to be made.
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

// The caller must hold lock. room is null when a device module is made from a parent whose room
// has been released; that is refused here.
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
		// Clears the room's slot, so that handle() no longer calls into this module. When the room
		// went first, module->room is null and there is no slot to clear.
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

// A device module is made from its audio module but belongs to the room; releasing the audio
// module does not release it.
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
	std::vector<CameraInfo> replay;
	Result result = kErrArgument;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		const auto room = static_cast<Room *>(handle);
		result = initModule(ModuleKind::Video, room, callbacks, video);
		// Copied under the lock and reported after it is released, since the callback may call
		// back into the engine. Clearing the flag keeps a later video module from getting the same
		// replay.
		if (!result && room->replayCameras) {
			room->replayCameras = false;
			replay = room->cameras;
		}
	}
	// The room was joined before this module existed: its cameras are reported now.
	for (const auto &camera : replay) {
		const auto record = cameraRecord(camera);
		if (callbacks && callbacks->onPublishCameraNotify) {
			// Runs on the calling thread before this function returns, so *video is already set
			// when the callback gets it.
			callbacks->onPublishCameraNotify(*video, &record);
		}
	}
	return result;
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

// The engine makes no chat modules, so a null handle is the one it accepts.
Result avd_chat_uninit(ModuleHandle chat) {
	return chat ? kErrArgument : kOk;
}

// Answers from the list that handle() keeps, without asking the server. An unknown module or a
// released room counts as "no".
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

// Index runs from 0 to count - 1. The list can change between the call for the count and this one,
// so a caller must expect kErrArgument for an index that was valid a moment ago.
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
	// The local camera is answered from the room itself, so its owner is known even before the
	// server has announced it.
	if (room->localCameraId() == deviceId) {
		owner = room->userId;
	} else if (const auto i = room->owners.find(deviceId); i != room->owners.end()) {
		owner = i->second;
	}
	// A buffer that is too small gives the same result as an unknown device. Owner "u7" needs a
	// length of at least 3 and returns 2.
	if (owner.empty() || owner.size() + 1 > *length) {
		return kErrNotFound;
	}
	std::memcpy(ownerId, owner.c_str(), owner.size() + 1);
	*length = uint32_t(owner.size());
	return kOk;
}

namespace {

// Common path of the requests made inside a joined room. Handle and state are checked under lock,
// update may check and change the room in the same step, and the message goes out after the lock
// is released. kOk means sent; the server's answer comes later through handle().
Result roomRequest(ModuleHandle handle, ModuleKind kind, QJsonObject message, bool (*update)(Room *) = nullptr) {
	auto &e = engine();
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto module = e.module(handle, kind);
		if (!module || !module->room || module->room->state != Room::State::Joined) {
			return kErrState;
		}
		// Test and change happen under one lock, so of two threads that publish at once, one gets
		// kErrState.
		if (update && !update(module->room)) {
			return kErrState;
		}
	}
	return e.send(message) ? kOk : kErrNetwork;
}

} // namespace

// There is no sound to measure, so this just checks the handle.
Result avd_audio_monitorAudioLevel(ModuleHandle audio) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.module(audio, ModuleKind::Audio) ? kOk : kErrArgument;
}

// The outcome arrives through onOpenMicrophoneResult or, for closing, onCloseMicrophoneResult.
Result avd_audio_openMicrophone(ModuleHandle audio) {
	auto message = request("mic");
	message.insert(QStringLiteral("open"), true);
	return roomRequest(audio, ModuleKind::Audio, message);
}

Result avd_audio_closeMicrophone(ModuleHandle audio) {
	auto message = request("mic");
	message.insert(QStringLiteral("open"), false);
	return roomRequest(audio, ModuleKind::Audio, message);
}

Result avd_video_publishLocalCamera(ModuleHandle video) {
	std::string deviceId;
	{
		auto &e = engine();
		std::lock_guard<std::mutex> guard(e.lock);
		const auto module = e.module(video, ModuleKind::Video);
		// With a bad handle or a released room the id stays empty; roomRequest() then refuses the
		// call before anything is sent.
		if (module && module->room) {
			deviceId = module->room->localCameraId();
		}
	}
	auto message = request("publish");
	message.insert(QStringLiteral("device"), QString::fromStdString(deviceId));
	message.insert(QStringLiteral("name"), QStringLiteral("Synthetic camera"));
	return roomRequest(video, ModuleKind::Video, message, [](Room *room) {
		if (room->published) {
			return false;
		}
		// From here on tickLoop() sends frames. The lambda captures nothing, as it has to convert
		// to a plain function pointer.
		room->published = true;
		return true;
	});
}

Result avd_video_unpublishLocalCamera(ModuleHandle video) {
	return roomRequest(video, ModuleKind::Video, request("unpublish"), [](Room *room) {
		if (!room->published) {
			return false;
		}
		// The ticker reads this flag under the same lock and sends no more frames from its next
		// round on.
		room->published = false;
		return true;
	});
}

uint32_t avd_video_getPublishedCameraCount(ModuleHandle video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	return (module && module->room) ? uint32_t(module->room->cameras.size()) : 0;
}

// Cameras come in the order in which the server announced them, and a removal shifts the later
// indexes down.
Result avd_video_getPublishedCamera(ModuleHandle video, uint32_t index, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	if (!module || !module->room || !camera || index >= module->room->cameras.size()) {
		return kErrArgument;
	}
	*camera = cameraRecord(module->room->cameras[index]);
	return kOk;
}

namespace {

const std::vector<CameraInfo> &subscribedCameras(Room *room) {
	return room->subscribed;
}

} // namespace

uint32_t avd_video_getSubscribedCameraCount(ModuleHandle video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	return (module && module->room) ? uint32_t(subscribedCameras(module->room).size()) : 0;
}

Result avd_video_getSubscribedCamera(ModuleHandle video, uint32_t index, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	if (!module || !module->room || !camera) {
		return kErrArgument;
	}
	// A reference into the room, valid only while the lock is held; the record is copied out
	// before returning.
	const auto &list = subscribedCameras(module->room);
	if (index >= list.size()) {
		return kErrArgument;
	}
	*camera = cameraRecord(list[index]);
	return kOk;
}

// The list of subscribed cameras does not change here but when subscribe_result reports success,
// so a count read right after this call may not include the camera yet.
Result avd_video_subscribe(ModuleHandle video, const char *deviceId) {
	if (!deviceId || !*deviceId) {
		return kErrArgument;
	}
	auto message = request("subscribe");
	message.insert(QStringLiteral("device"), QString::fromUtf8(deviceId));
	return roomRequest(video, ModuleKind::Video, message);
}

Result avd_video_unsubscribe(ModuleHandle video, const char *deviceId) {
	if (!deviceId || !*deviceId) {
		return kErrArgument;
	}
	auto message = request("unsubscribe");
	message.insert(QStringLiteral("device"), QString::fromUtf8(deviceId));
	return roomRequest(video, ModuleKind::Video, message);
}

// A device has at most one render per module: a new one replaces the old, and a null render
// detaches it. The render is not checked here, as drawFrame() does that before drawing. Works in
// any room state, so a render can be attached before the first frame.
Result avd_video_attachRender(ModuleHandle video, const char *deviceId, RenderHandle render) {
	auto &e = engine();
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
	return kOk;
}

Result avd_videodevice_getDefaultCamera(ModuleHandle device, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(device, ModuleKind::VideoDevice);
	if (!module || !camera) {
		return kErrArgument;
	}
	// Built on the first request and then kept. hasDefault is also set by
	// avd_videodevice_setDefaultCamera(), so a camera chosen by the caller is not overwritten.
	if (!module->hasDefault && module->room) {
		// The one synthetic camera of this engine.
		module->defaultCamera = cameraRecord({module->room->localCameraId(), "Synthetic camera", module->room->userId});
		module->hasDefault = true;
	}
	*camera = module->defaultCamera;
	return kOk;
}

// The choice is remembered for avd_videodevice_getDefaultCamera(); publishing uses localCameraId()
// whatever is set here.
Result avd_videodevice_setDefaultCamera(ModuleHandle device, const AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(device, ModuleKind::VideoDevice);
	if (!module || !camera) {
		return kErrArgument;
	}
	module->defaultCamera = *camera;
	module->hasDefault = true;
	return kOk;
}

Result avd_render_create(RenderHandle *render, NativeWindow window, int32_t, int32_t) {
	if (!render || !window) {
		return kErrArgument;
	}
	// A connection of its own lets the engine's threads draw without sharing the connection of the
	// application's interface.
	const auto display = XOpenDisplay(nullptr);
	if (!display) {
		return kErrDisplay;
	}
	static std::once_flag handlerSet;
	// The handler applies to the whole process, so it is set once. It comes before the first use
	// of the window, since Xlib's default handler ends the program on an error such as a window
	// that is gone.
	std::call_once(handlerSet, [] { XSetErrorHandler(ignoreXErrors); });
	const auto result = new Render();
	result->display = display;
	result->window = Window(window);
	result->gc = XCreateGC(display, result->window, 0, nullptr);
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.renderLock);
	e.renders.insert(result);
	*render = result;
	return kOk;
}

// A frame is a plain fill with a line of text, so there is nothing to scale and just the handle is
// checked.
Result avd_render_setScalingType(RenderHandle render, int32_t) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.renderLock);
	return e.renders.count(static_cast<Render *>(render)) ? kOk : kErrArgument;
}

// Paints the last frame again at the window's present size. Before the first frame it draws
// nothing and still returns kOk.
Result avd_render_updateSize(RenderHandle handle) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.renderLock);
	const auto render = static_cast<Render *>(handle);
	if (!e.renders.count(render)) {
		return kErrArgument;
	}
	e.paint(render);
	return kOk;
}

Result avd_render_destory(RenderHandle handle) {
	auto &e = engine();
	{
		// The render is taken out of every module first, so that drawFrame() finds it no more. A
		// drawFrame() that already holds the handle is caught by its own lookup in renders.
		std::lock_guard<std::mutex> guard(e.lock);
		for (const auto module : e.modules) {
			for (auto i = module->renders.begin(); i != module->renders.end();) {
				i = (i->second == handle) ? module->renders.erase(i) : std::next(i);
			}
		}
	}
	std::lock_guard<std::mutex> guard(e.renderLock);
	const auto render = static_cast<Render *>(handle);
	// Erasing and freeing happen under renderLock, so no thread is painting when the connection
	// closes. A second call with the same handle finds nothing to erase and returns kErrArgument.
	if (!e.renders.erase(render)) {
		return kErrArgument;
	}
	XFreeGC(render->display, render->gc);
	XCloseDisplay(render->display);
	delete render;
	return kOk;
}
