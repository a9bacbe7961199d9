#pragma once

// The engine is a module of its own (pexichat-meeting.so): it links GStreamer, GLib's object and I/O
// libraries and Qt's WebSockets, twenty libraries that the program loaded and relocated at every
// start before its first window, for a meeting most starts never hold. The program's avd_*
// operations (avd_module.cpp) load it at the first one that needs the engine and call its table.

#include "avd/avd_sdk.h"

// Every avd_* operation: X(result type, name, parameters, arguments, result without the engine).
// Until the module is loaded the program's side keeps the log's place and the options, and ends
// nothing (without the engine nothing was made: the manager ends its room at every quit); the
// others load it.
#define PEXI_AVD_OPERATIONS(X) PEXI_AVD_KEPT_OPERATIONS(X) PEXI_AVD_ENDING_OPERATIONS(X) PEXI_AVD_LOADING_OPERATIONS(X)
#define PEXI_AVD_KEPT_OPERATIONS(X) \
	X(tee3::avd::Result, avd_engine_setLogParams, (const char *level, const char *path), (level, path), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_engine_setOption, (int32_t id, const void *value), (id, value), tee3::avd::kResultNoEngine)
#define PEXI_AVD_ENDING_OPERATIONS(X) \
	X(tee3::avd::Result, avd_engine_uninit, (), (), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_room_leave, (tee3::avd::RoomHandle room, tee3::avd::Result reason), (room, reason), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_room_uninit, (tee3::avd::RoomHandle room), (room), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_usermanager_uninit, (tee3::avd::ModuleHandle users), (users), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audio_uninit, (tee3::avd::ModuleHandle audio), (audio), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audiodevice_uninit, (tee3::avd::ModuleHandle device), (device), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_uninit, (tee3::avd::ModuleHandle video), (video), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_videodevice_uninit, (tee3::avd::ModuleHandle device), (device), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_chat_uninit, (tee3::avd::ModuleHandle chat), (chat), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_render_destory, (tee3::avd::RenderHandle render), (render), tee3::avd::kResultNoEngine)
#define PEXI_AVD_LOADING_OPERATIONS(X) \
	X(tee3::avd::Result, avd_engine_init, (const tee3::avd::EngineCallbacks *callbacks, const char *serverAddress, \
		const char *appKey, const char *secretKey), (callbacks, serverAddress, appKey, secretKey), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_engine_scheduleRoom, (uint32_t *requestId, const _AVDRoomInfo *room), (requestId, room), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_engine_freePlace, (const char *roomId, const char *userId, const char *feedTag), \
		(roomId, userId, feedTag), \
		tee3::avd::kResultNotFound) \
	X(tee3::avd::Result, avd_room_init, (const char *roomId, const tee3::avd::RoomCallbacks *callbacks, \
		tee3::avd::RoomHandle *room), (roomId, callbacks, room), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_room_join, (tee3::avd::RoomHandle room, const _AVDUser *user, const char *password, \
		const char *reserved), (room, user, password, reserved), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_room_getRoomId, (tee3::avd::RoomHandle room, char *roomId, uint32_t *length), \
		(room, roomId, length), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_usermanager_init, (tee3::avd::RoomHandle room, const tee3::avd::UserCallbacks *callbacks, \
		tee3::avd::ModuleHandle *users), (room, callbacks, users), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audio_init, (tee3::avd::RoomHandle room, const tee3::avd::AudioCallbacks *callbacks, \
		tee3::avd::ModuleHandle *audio), (room, callbacks, audio), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audiodevice_init, (tee3::avd::ModuleHandle audio, \
		const tee3::avd::AudioDeviceCallbacks *callbacks, tee3::avd::ModuleHandle *device), (audio, callbacks, device), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_init, (tee3::avd::RoomHandle room, const tee3::avd::VideoCallbacks *callbacks, \
		tee3::avd::ModuleHandle *video), (room, callbacks, video), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_videodevice_init, (tee3::avd::ModuleHandle video, \
		const tee3::avd::VideoDeviceCallbacks *callbacks, tee3::avd::ModuleHandle *device), (video, callbacks, device), \
		tee3::avd::kResultNoEngine) \
	X(int32_t, avd_usermanager_hasUser, (tee3::avd::ModuleHandle users, const char *userId), (users, userId), 0) \
	X(uint32_t, avd_usermanager_getParticipantsCount, (tee3::avd::ModuleHandle users), (users), 0) \
	X(tee3::avd::Result, avd_usermanager_getParticipant, (tee3::avd::ModuleHandle users, uint32_t index, _AVDUser *user), \
		(users, index, user), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_usermanager_getOwnerId, (tee3::avd::ModuleHandle users, const char *deviceId, char *ownerId, \
		uint32_t *length), (users, deviceId, ownerId, length), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audio_monitorAudioLevel, (tee3::avd::ModuleHandle audio), (audio), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audio_openMicrophone, (tee3::avd::ModuleHandle audio), (audio), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_audio_closeMicrophone, (tee3::avd::ModuleHandle audio), (audio), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_publishLocalCamera, (tee3::avd::ModuleHandle video), (video), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_unpublishLocalCamera, (tee3::avd::ModuleHandle video), (video), \
		tee3::avd::kResultNoEngine) \
	X(uint32_t, avd_video_getPublishedCameraCount, (tee3::avd::ModuleHandle video), (video), 0) \
	X(tee3::avd::Result, avd_video_getPublishedCamera, (tee3::avd::ModuleHandle video, uint32_t index, AVDCamera *camera), \
		(video, index, camera), tee3::avd::kResultNoEngine) \
	X(uint32_t, avd_video_getSubscribedCameraCount, (tee3::avd::ModuleHandle video), (video), 0) \
	X(tee3::avd::Result, avd_video_getSubscribedCamera, (tee3::avd::ModuleHandle video, uint32_t index, AVDCamera *camera), \
		(video, index, camera), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_subscribe, (tee3::avd::ModuleHandle video, const char *deviceId), (video, deviceId), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_unsubscribe, (tee3::avd::ModuleHandle video, const char *deviceId), (video, deviceId), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_video_attachRender, (tee3::avd::ModuleHandle video, const char *deviceId, \
		tee3::avd::RenderHandle render), (video, deviceId, render), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_videodevice_getDefaultCamera, (tee3::avd::ModuleHandle device, AVDCamera *camera), \
		(device, camera), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_videodevice_setDefaultCamera, (tee3::avd::ModuleHandle device, const AVDCamera *camera), \
		(device, camera), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_render_create, (tee3::avd::RenderHandle *render, tee3::avd::NativeWindow window, \
		int32_t reserved1, int32_t reserved2), (render, window, reserved1, reserved2), tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_render_setScalingType, (tee3::avd::RenderHandle render, int32_t type), (render, type), \
		tee3::avd::kResultNoEngine) \
	X(tee3::avd::Result, avd_render_updateSize, (tee3::avd::RenderHandle render), (render), tee3::avd::kResultNoEngine)

namespace tee3 {
namespace avd {

// The engine's operations as the module hands them over.
struct Operations {
#define PEXI_AVD_OPERATION_FIELD(type, name, parameters, arguments, missing) type (*name) parameters;
	PEXI_AVD_OPERATIONS(PEXI_AVD_OPERATION_FIELD)
#undef PEXI_AVD_OPERATION_FIELD
};

// The version changes with the interface above and the records of avd_sdk.h.
constexpr int kMeetingModuleVersion = 2;
constexpr char kMeetingModuleFile[] = "pexichat-meeting.so";
constexpr char kMeetingModuleEntry[] = "pexichat_meeting_operations";
// Null when the module is of another version.
using MeetingModuleEntry = const Operations *(*)(int version);

// Whether the module has been loaded (by an operation that needs the engine).
bool engineLoaded();

} // namespace avd
} // namespace tee3
