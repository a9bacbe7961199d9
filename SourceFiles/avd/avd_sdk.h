#pragma once

// The conferencing SDK's programming interface: records with fixed text fields, option ids,
// one callback table per module and the avd_* operations. 0 is success everywhere. Strings
// cross as NUL-terminated UTF-8. Callbacks may arrive on the SDK's own threads.

#include <cstdint>

namespace tee3 {
namespace avd {

typedef int32_t Result;
typedef int32_t UserStatus; // bit 30: microphone on
constexpr UserStatus kUserStatusMicrophoneOn = (1 << 30);

// Handles of the SDK's objects; opaque to the caller.
typedef void *RoomHandle;
typedef void *ModuleHandle;
typedef void *RenderHandle;
typedef unsigned long NativeWindow; // an X11 Window

struct _AVDRoomInfo {
	char roomId[64] = {};
	char roomName[256] = {};
	char appRoomId[64] = {};
	char roomTopic[256] = {};
	char ownerId[40] = {};
	char hostId[40] = {};
	char hostPassword[16] = {};
	char roomPassword[16] = {};
	int32_t roomMode = 0;
	int32_t maxAttendees = 100;
	int32_t maxDuration = 1000;
	int32_t maxAudios = 5;
	int32_t maxVideos = 3;
	int32_t maxSpeakers = 2;
	uint32_t flags = 0x80000000u;
	int32_t status = 0;
};

struct _AVDUser {
	char userId[40] = {};
	char userName[32] = {};
	char userData[128] = {};
	UserStatus status = 0;
};

struct AVDDevice {
	char id[256] = {};
	char name[64] = {};
	int32_t status = 0;
};

struct AVDCamera {
	AVDDevice device;
	int32_t level = 0;
	char description[128] = {};
	int32_t width = 0;
	int32_t height = 0;
	int32_t fps = 0;
};

enum OptionId : int32_t {
	OptionVideoResolution = 1, // int32[4]: width, height, frames per second, 0
	OptionAudioMonitor = 6, // int32
	OptionHardwareRender = 10, // bool
};

// A room left because the same user joined it elsewhere.
constexpr int32_t kLeaveReasonDuplicateJoin = 804;
// A room left because the link to the server is gone.
constexpr int32_t kLeaveReasonConnectionLost = 1;

// A room's media (RoomCallbacks::onConnectionStatus): some connection to the server's media is
// not up a few seconds after it was made, or was hung up (the engine keeps making it anew); and
// every connection up again.
constexpr int32_t kConnectionMediaUp = 0;
// A room's status (RoomCallbacks::onRoomStatusNotify): joined after putting out somebody who was in
// the room under the user's id (another session of the user's, or somebody who took the place).
constexpr int32_t kRoomStatusPlaceTaken = 1;
// The join finds somebody under the user's id in a room another engine owns: the program asks for
// the place through the chat service (its host puts out whoever is there, the user's other session
// leaves), and the join goes on trying a few seconds.
constexpr int32_t kRoomStatusPlaceWanted = 2;
constexpr int32_t kConnectionMediaFailing = 1;
// The sound server's microphone or speaker went, or is there again (the media go on).
constexpr int32_t kConnectionMicrophoneGone = 2;
constexpr int32_t kConnectionMicrophoneBack = 3;
constexpr int32_t kConnectionSpeakerGone = 4;
constexpr int32_t kConnectionSpeakerBack = 5;

// Results other than 0 that callers tell apart.
constexpr Result kResultUnreachable = -3; // the server cannot be reached or stopped answering
constexpr Result kResultDenied = -4; // the server refused the engine or the request
constexpr Result kResultNotFound = -5; // no such room or camera
constexpr Result kResultNoEngine = -8; // the engine's module could not be loaded
constexpr Result kResultTaken = -9; // somebody is in the room under the user's id

struct EngineCallbacks {
	void (*onInitResult)(Result result);
	void (*onUninitResult)(Result result);
	void (*onGetRoomResult)(uint32_t requestId, Result result, const _AVDRoomInfo *room);
	void *reserved;
	void (*onScheduleRoomResult)(uint32_t requestId, Result result, const char *roomId);
	void (*onCancelRoomResult)(uint32_t requestId, Result result, const char *roomId);
	void (*onGetUsersCountResult)(uint32_t requestId, Result result, const char *roomId, uint32_t count);
};

struct RoomCallbacks {
	void (*onJoinResult)(RoomHandle room, Result result);
	void (*onLeaveIndication)(RoomHandle room, Result reason, const char *userId);
	void (*onPublicData)(RoomHandle room, const char *data, uint32_t length, const char *fromId);
	void (*onPrivateData)(RoomHandle room, const char *data, uint32_t length, const char *fromId);
	void (*onAppDataNotify)(RoomHandle room, const char *key, const char *value);
	void (*onRoomStatusNotify)(RoomHandle room, int32_t status);
	void (*onConnectionStatus)(RoomHandle room, int32_t status);
};

struct UserCallbacks {
	void (*onUserJoinNotify)(ModuleHandle users, const _AVDUser *user);
	void (*onUserLeaveNotify)(ModuleHandle users, const _AVDUser *user);
	void (*onUserUpdateNotify)(ModuleHandle users, const _AVDUser *user);
	void (*onUserStatusNotify)(ModuleHandle users, UserStatus status, const char *userId);
	void (*onUserDataNotify)(ModuleHandle users, const char *userData, const char *userId);
};

struct AudioCallbacks {
	void (*onMicrophoneStatusNotify)(ModuleHandle audio, int32_t status, const char *userId);
	void *reserved;
	void (*onOpenMicrophoneResult)(ModuleHandle audio, Result result);
	void (*onCloseMicrophoneResult)(ModuleHandle audio, Result result);
};

struct AudioDeviceCallbacks {
	void (*onMicrophonePlugin)(ModuleHandle device, const AVDDevice *microphone);
	void (*onMicrophonePlugout)(ModuleHandle device, const AVDDevice *microphone);
	void (*onSpeakerPlugin)(ModuleHandle device, const AVDDevice *speaker);
	void (*onSpeakerPlugout)(ModuleHandle device, const AVDDevice *speaker);
	void (*onMicrophoneVolumeChanged)(ModuleHandle device, int32_t volume);
	void (*onSpeakerVolumeChanged)(ModuleHandle device, int32_t volume);
};

struct VideoCallbacks {
	void (*onCameraStatusNotify)(ModuleHandle video, int32_t status, const char *deviceId);
	void (*onCameraDataNotify)(ModuleHandle video, int32_t level, const char *deviceId);
	void (*onPublishCameraNotify)(ModuleHandle video, const AVDCamera *camera);
	void (*onUnpublishCameraNotify)(ModuleHandle video, const AVDCamera *camera);
	void (*onSubscribeResult)(ModuleHandle video, Result result, const char *deviceId);
	void (*onUnsubscribeResult)(ModuleHandle video, Result result, const char *deviceId);
	void (*onPublishLocalResult)(ModuleHandle video, Result result, const char *deviceId);
	void (*onUnpublishLocalResult)(ModuleHandle video, Result result, const char *deviceId);
};

struct VideoDeviceCallbacks {
	void (*onCameraPlugin)(ModuleHandle device, const AVDCamera *camera);
	void (*onCameraPlugout)(ModuleHandle device, const AVDCamera *camera);
};

struct ChatCallbacks {
	void (*onPublicMessage)(ModuleHandle chat, const char *message, const char *fromId);
	void (*onPrivateMessage)(ModuleHandle chat, const char *message, const char *fromId);
};

} // namespace avd
} // namespace tee3

using tee3::avd::_AVDRoomInfo;
using tee3::avd::_AVDUser;
using tee3::avd::AVDCamera;
using tee3::avd::AVDDevice;

// Engine.
tee3::avd::Result avd_engine_setLogParams(const char *level, const char *path);
tee3::avd::Result avd_engine_setOption(int32_t id, const void *value);
tee3::avd::Result avd_engine_init(const tee3::avd::EngineCallbacks *callbacks, const char *serverAddress,
	const char *appKey, const char *secretKey);
tee3::avd::Result avd_engine_uninit();
tee3::avd::Result avd_engine_scheduleRoom(uint32_t *requestId, const _AVDRoomInfo *room);
// Puts out whoever is under userId in a room this engine scheduled (its host's, which alone holds
// the room's secret); kResultNotFound for another engine's room. With feedTag (the tag of the join
// of the member asking for its place) the place is kept: while the engine is in the room, whoever
// else comes under userId is put out as soon as the room tells of it, until the member comes
// carrying the tag, for a while.
tee3::avd::Result avd_engine_freePlace(const char *roomId, const char *userId, const char *feedTag);

// Room.
tee3::avd::Result avd_room_init(const char *roomId, const tee3::avd::RoomCallbacks *callbacks,
	tee3::avd::RoomHandle *room);
// feedTag: this join's (1-32 letters and digits, or null), which the own streams carry and the
// user's join message names; another member's is its record's userData (told by onUserDataNotify).
tee3::avd::Result avd_room_join(tee3::avd::RoomHandle room, const _AVDUser *user, const char *password,
	const char *feedTag);
tee3::avd::Result avd_room_getRoomId(tee3::avd::RoomHandle room, char *roomId, uint32_t *length);
tee3::avd::Result avd_room_leave(tee3::avd::RoomHandle room, tee3::avd::Result reason);
tee3::avd::Result avd_room_uninit(tee3::avd::RoomHandle room);

// Modules.
tee3::avd::Result avd_usermanager_init(tee3::avd::RoomHandle room, const tee3::avd::UserCallbacks *callbacks,
	tee3::avd::ModuleHandle *users);
tee3::avd::Result avd_usermanager_uninit(tee3::avd::ModuleHandle users);
tee3::avd::Result avd_audio_init(tee3::avd::RoomHandle room, const tee3::avd::AudioCallbacks *callbacks,
	tee3::avd::ModuleHandle *audio);
tee3::avd::Result avd_audio_uninit(tee3::avd::ModuleHandle audio);
tee3::avd::Result avd_audiodevice_init(tee3::avd::ModuleHandle audio,
	const tee3::avd::AudioDeviceCallbacks *callbacks, tee3::avd::ModuleHandle *device);
tee3::avd::Result avd_audiodevice_uninit(tee3::avd::ModuleHandle device);
tee3::avd::Result avd_video_init(tee3::avd::RoomHandle room, const tee3::avd::VideoCallbacks *callbacks,
	tee3::avd::ModuleHandle *video);
tee3::avd::Result avd_video_uninit(tee3::avd::ModuleHandle video);
tee3::avd::Result avd_videodevice_init(tee3::avd::ModuleHandle video,
	const tee3::avd::VideoDeviceCallbacks *callbacks, tee3::avd::ModuleHandle *device);
tee3::avd::Result avd_videodevice_uninit(tee3::avd::ModuleHandle device);
tee3::avd::Result avd_chat_uninit(tee3::avd::ModuleHandle chat);

// Users.
int32_t avd_usermanager_hasUser(tee3::avd::ModuleHandle users, const char *userId);
uint32_t avd_usermanager_getParticipantsCount(tee3::avd::ModuleHandle users);
tee3::avd::Result avd_usermanager_getParticipant(tee3::avd::ModuleHandle users, uint32_t index, _AVDUser *user);
tee3::avd::Result avd_usermanager_getOwnerId(tee3::avd::ModuleHandle users, const char *deviceId, char *ownerId,
	uint32_t *length);

// Audio.
tee3::avd::Result avd_audio_monitorAudioLevel(tee3::avd::ModuleHandle audio);
tee3::avd::Result avd_audio_openMicrophone(tee3::avd::ModuleHandle audio);
tee3::avd::Result avd_audio_closeMicrophone(tee3::avd::ModuleHandle audio);

// Video.
tee3::avd::Result avd_video_publishLocalCamera(tee3::avd::ModuleHandle video);
tee3::avd::Result avd_video_unpublishLocalCamera(tee3::avd::ModuleHandle video);
uint32_t avd_video_getPublishedCameraCount(tee3::avd::ModuleHandle video);
tee3::avd::Result avd_video_getPublishedCamera(tee3::avd::ModuleHandle video, uint32_t index, AVDCamera *camera);
uint32_t avd_video_getSubscribedCameraCount(tee3::avd::ModuleHandle video);
tee3::avd::Result avd_video_getSubscribedCamera(tee3::avd::ModuleHandle video, uint32_t index, AVDCamera *camera);
tee3::avd::Result avd_video_subscribe(tee3::avd::ModuleHandle video, const char *deviceId);
tee3::avd::Result avd_video_unsubscribe(tee3::avd::ModuleHandle video, const char *deviceId);
tee3::avd::Result avd_video_attachRender(tee3::avd::ModuleHandle video, const char *deviceId,
	tee3::avd::RenderHandle render);
tee3::avd::Result avd_videodevice_getDefaultCamera(tee3::avd::ModuleHandle device, AVDCamera *camera);
tee3::avd::Result avd_videodevice_setDefaultCamera(tee3::avd::ModuleHandle device, const AVDCamera *camera);

// Rendering into a native window.
tee3::avd::Result avd_render_create(tee3::avd::RenderHandle *render, tee3::avd::NativeWindow window,
	int32_t reserved1, int32_t reserved2);
tee3::avd::Result avd_render_setScalingType(tee3::avd::RenderHandle render, int32_t type);
tee3::avd::Result avd_render_updateSize(tee3::avd::RenderHandle render);
tee3::avd::Result avd_render_destory(tee3::avd::RenderHandle render);
