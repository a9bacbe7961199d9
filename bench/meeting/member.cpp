// One meeting member for the meeting benchmarks: the engine alone (no screens), as the client
// drives it: it joins a room of Janus, sends its microphone and its camera (640x480 at 15 fps),
// receives every other member's feed, plays the sound to its speaker and paints each picture into
// an X11 window of its own. It ends after the given seconds and prints what it cost:
//
//   pexi_meeting_member --server HOST:PORT --ka KA --ks KS --user ID --room ROOM [--schedule]
//       [--pin PIN] [--seconds N] [--watch MS] [--row N]
//
// A room with a pin (a client's) is joined with it, as an invitee joins.
//
// Its windows are 320x240, side by side in row N of the screen (members of one display must not
// cover each other's windows: a covered window is not painted, nor read back).
//
// With --watch it reads the middle pixel of each window every MS milliseconds and prints
// "seen <owner> <rrggbb> <epoch ms>" when it changes (the glass-to-glass measure).

#include "avd/avd_sdk.h"

#include <QCoreApplication>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace tee3::avd;

namespace {

std::string server, appKey, secretKey, user, roomId, pin;
bool scheduleFirst = false;
int seconds = 20;
int watchMs = 0;
int row = 0;
std::atomic<bool> joined{false};
std::atomic<bool> scheduled{false};
std::atomic<int> failures{0};
RoomHandle room = nullptr;
ModuleHandle users = nullptr, audio = nullptr, video = nullptr, videoDevice = nullptr, audioDevice = nullptr;
std::mutex lock;
std::vector<std::string> toSubscribe; // device ids
std::vector<std::string> subscribedDevices;

long long nowMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
		.count();
}

void onSchedule(uint32_t, Result result, const char *) {
	if (result) {
		++failures;
	}
	scheduled = true;
}

void onJoin(RoomHandle, Result result) {
	if (result) {
		++failures;
		std::fprintf(stderr, "member %s: join failed %d\n", user.c_str(), result);
	}
	joined = (result == 0);
}

void onPublish(ModuleHandle, const AVDCamera *camera) {
	char owner[40] = {};
	uint32_t length = sizeof(owner);
	if (avd_usermanager_getOwnerId(users, camera->device.id, owner, &length) == 0 && user != owner) {
		std::lock_guard<std::mutex> guard(lock);
		toSubscribe.push_back(camera->device.id);
	}
}

void onSubscribe(ModuleHandle, Result result, const char *deviceId) {
	if (result == 0) {
		std::lock_guard<std::mutex> guard(lock);
		subscribedDevices.push_back(deviceId);
	}
}

const EngineCallbacks engineCallbacks = {nullptr, nullptr, nullptr, nullptr, onSchedule, nullptr, nullptr};
const RoomCallbacks roomCallbacks = {onJoin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const UserCallbacks userCallbacks = {};
const AudioCallbacks audioCallbacks = {};
const AudioDeviceCallbacks audioDeviceCallbacks = {};
const VideoCallbacks videoCallbacks = {nullptr, nullptr, onPublish, nullptr, onSubscribe, nullptr, nullptr, nullptr};
const VideoDeviceCallbacks videoDeviceCallbacks = {};

struct Tile {
	std::string device;
	Window window = 0;
	RenderHandle render = nullptr;
	unsigned long last = ~0ul;
};

} // namespace

int main(int argc, char *argv[]) {
	for (auto i = 1; i + 1 < argc || (i < argc && !std::strcmp(argv[i], "--schedule")); ++i) {
		const std::string name = argv[i];
		if (name == "--schedule") {
			scheduleFirst = true;
			continue;
		}
		const std::string value = argv[++i];
		if (name == "--server") server = value;
		else if (name == "--ka") appKey = value;
		else if (name == "--ks") secretKey = value;
		else if (name == "--user") user = value;
		else if (name == "--room") roomId = value;
		else if (name == "--pin") pin = value;
		else if (name == "--seconds") seconds = std::atoi(value.c_str());
		else if (name == "--watch") watchMs = std::atoi(value.c_str());
		else if (name == "--row") row = std::atoi(value.c_str());
	}
	QCoreApplication application(argc, argv);
	XInitThreads();
	const auto display = XOpenDisplay(nullptr);
	if (!display || server.empty() || user.empty() || roomId.empty()) {
		std::fprintf(stderr, "member: needs a display, --server, --user and --room\n");
		return 2;
	}
	const int32_t resolution[4] = {640, 480, 15, 0};
	avd_engine_setOption(OptionVideoResolution, resolution);
	avd_engine_init(&engineCallbacks, server.c_str(), appKey.c_str(), secretKey.c_str());
	if (scheduleFirst) {
		_AVDRoomInfo info;
		std::snprintf(info.roomId, sizeof(info.roomId), "%s", roomId.c_str());
		std::snprintf(info.roomName, sizeof(info.roomName), "PXC_NAME_bench");
		info.maxAudios = info.maxVideos = info.maxSpeakers = 32;
		uint32_t request = 1;
		avd_engine_scheduleRoom(&request, &info);
		for (auto i = 0; i < 100 && !scheduled; ++i) {
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
	}
	avd_room_init(roomId.c_str(), &roomCallbacks, &room);
	_AVDUser self;
	std::snprintf(self.userId, sizeof(self.userId), "%s", user.c_str());
	std::snprintf(self.userName, sizeof(self.userName), "%s", user.c_str());
	avd_room_join(room, &self, pin.empty() ? nullptr : pin.c_str(), nullptr);
	avd_usermanager_init(room, &userCallbacks, &users);
	avd_audio_init(room, &audioCallbacks, &audio);
	avd_audiodevice_init(audio, &audioDeviceCallbacks, &audioDevice);
	avd_video_init(room, &videoCallbacks, &video);
	avd_videodevice_init(video, &videoDeviceCallbacks, &videoDevice);
	for (auto i = 0; i < 200 && !joined; ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	if (!joined) {
		return 1;
	}
	AVDCamera camera;
	avd_videodevice_getDefaultCamera(videoDevice, &camera);
	avd_videodevice_setDefaultCamera(videoDevice, &camera);
	avd_video_publishLocalCamera(video);
	avd_audio_openMicrophone(audio);
	std::printf("joined %s %lld\n", user.c_str(), nowMs());
	std::fflush(stdout);

	std::map<std::string, Tile> tiles;
	const auto started = std::chrono::steady_clock::now();
	rusage before{};
	auto measuring = false;
	auto measureStart = started;
	while (std::chrono::steady_clock::now() - started < std::chrono::seconds(seconds)) {
		std::vector<std::string> pending, ready;
		{
			std::lock_guard<std::mutex> guard(lock);
			pending.swap(toSubscribe);
			ready.swap(subscribedDevices);
		}
		for (const auto &device : pending) {
			avd_video_subscribe(video, device.c_str());
		}
		for (const auto &device : ready) {
			auto &tile = tiles[device];
			tile.device = device;
			const auto column = int(tiles.size()) - 1;
			tile.window = XCreateSimpleWindow(display, DefaultRootWindow(display), column * 330, row * 250, 320, 240, 0, 0, 0);
			// Placed where asked, not where a window manager would put it.
			XSetWindowAttributes attributes;
			attributes.override_redirect = True;
			XChangeWindowAttributes(display, tile.window, CWOverrideRedirect, &attributes);
			XMapWindow(display, tile.window);
			XSync(display, False);
			avd_render_create(&tile.render, tile.window, 0, 0);
			avd_render_setScalingType(tile.render, 2);
			avd_video_attachRender(video, device.c_str(), tile.render);
		}
		// The cost is measured from the tenth second on, once every feed is set up.
		if (!measuring && std::chrono::steady_clock::now() - started > std::chrono::seconds(std::min(10, seconds / 2))) {
			measuring = true;
			measureStart = std::chrono::steady_clock::now();
			getrusage(RUSAGE_SELF, &before);
		}
		if (watchMs > 0) {
			for (auto &[device, tile] : tiles) {
				const auto image = XGetImage(display, tile.window, 160, 120, 1, 1, AllPlanes, ZPixmap);
				if (image) {
					const auto pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
					XDestroyImage(image);
					if (pixel != tile.last) {
						tile.last = pixel;
						std::printf("seen %s %06lx %lld\n", device.c_str(), pixel, nowMs());
						std::fflush(stdout);
					}
				}
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(watchMs));
		} else {
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
	}
	rusage after{};
	getrusage(RUSAGE_SELF, &after);
	const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
	const auto cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec)
		+ ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1e6;
	std::printf("cost %s cpu %.1f%% maxrss %ld KiB feeds %zu\n", user.c_str(), 100.0 * cpu / wall, after.ru_maxrss,
		tiles.size());
	std::fflush(stdout);
	avd_room_leave(room, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	for (auto &[device, tile] : tiles) {
		avd_render_destory(tile.render);
	}
	avd_engine_uninit();
	XCloseDisplay(display);
	return failures ? 1 : 0;
}
