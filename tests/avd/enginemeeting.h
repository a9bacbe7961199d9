#pragma once

// The engine joined to a room of a meeting server of the test's own (a Server with listen() and
// address()); its camera is the test source where the test's environment asks for it, its log in
// the test's folder.

#include "avd/avd_sdk.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <cstring>

namespace AvdTest {

// The join's outcome: 0 while it is awaited, 1 joined, -1 refused.
inline std::atomic<int> &joinOutcome() {
	static std::atomic<int> outcome{0};
	return outcome;
}

template <typename Server>
class EngineMeeting {
public:
	EngineMeeting() {
		joinOutcome() = 0;
		roomTable.onJoinResult = [](tee3::avd::RoomHandle, tee3::avd::Result result) { joinOutcome() = result == 0 ? 1 : -1; };
	}
	~EngineMeeting() {
		if (room) {
			avd_room_leave(room, 0);
			avd_video_uninit(video);
			avd_audio_uninit(audio);
			avd_usermanager_uninit(users);
			avd_room_uninit(room);
		}
		avd_engine_uninit();
		avd_engine_setLogParams("info", "");
	}
	EngineMeeting(const EngineMeeting &) = delete;
	EngineMeeting &operator=(const EngineMeeting &) = delete;

	bool join(const char *roomName) {
		using namespace tee3::avd;
		if (!server.listen() || avd_engine_setLogParams("info", logPath().toUtf8().constData()) != 0
			|| avd_engine_init(&engine, server.address().toUtf8().constData(), "ka", "ks") != 0
			|| avd_room_init(roomName, &roomTable, &room) != 0 || avd_usermanager_init(room, &userTable, &users) != 0
			|| avd_audio_init(room, &audioTable, &audio) != 0 || avd_video_init(room, &videoTable, &video) != 0) {
			return false;
		}
		_AVDUser self;
		std::strcpy(self.userId, "u1");
		std::strcpy(self.userName, "u1");
		if (avd_room_join(room, &self, nullptr, nullptr) != 0) {
			return false;
		}
		return QTest::qWaitFor([] { return joinOutcome() != 0; }, TestSupport::scaledMs(10000)) && joinOutcome() == 1;
	}
	QString logPath() const {
		return folder.filePath(QStringLiteral("video.log"));
	}
	QString log() const {
		QFile file(logPath());
		return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
	}

	TestSupport::TempDir folder;
	Server server;
	tee3::avd::EngineCallbacks engine = {};
	tee3::avd::RoomCallbacks roomTable = {};
	tee3::avd::UserCallbacks userTable = {};
	tee3::avd::AudioCallbacks audioTable = {};
	tee3::avd::VideoCallbacks videoTable = {};
	tee3::avd::RoomHandle room = nullptr;
	tee3::avd::ModuleHandle users = nullptr, audio = nullptr, video = nullptr;
};

} // namespace AvdTest
