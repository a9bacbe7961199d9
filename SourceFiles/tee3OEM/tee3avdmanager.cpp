#include "tee3OEM/tee3avdmanager.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "avd/avd_sdk.h"
#include "tee3OEM/window/videolayout.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "xmpp/xmppmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <cstring>
#include <mutex>

using namespace tee3::avd;

namespace pexi_tee3 {

EngineCallbacks g_cb_engine = {};
RoomCallbacks g_cb_room = {};
UserCallbacks g_cb_users = {};
AudioCallbacks g_cb_m_audio = {};
AudioDeviceCallbacks g_cb_m_audio_devide = {};
VideoCallbacks g_cb_m_video = {};
VideoDeviceCallbacks g_cb_m_video_device = {};
ChatCallbacks g_cb_m_chat = {};

// Written and read on the GUI thread only: callbacks hand over before they touch them.
RoomHandle g_room = nullptr;
ModuleHandle g_m_users = nullptr;
ModuleHandle g_m_audio = nullptr;
ModuleHandle g_m_audio_devide = nullptr;
ModuleHandle g_m_video = nullptr;
ModuleHandle g_m_video_device = nullptr;
ModuleHandle g_m_chat = nullptr;
AVDCamera g_m_camera;

namespace {

QString fromField(const char *text, size_t width) {
	return QString::fromUtf8(text, int(strnlen(text, width)));
}

template <size_t N>
QString fromField(const char (&field)[N]) {
	return fromField(field, N);
}

} // namespace

namespace engine_cb {

void cb_engine_onInitResult(Result) {
}
void cb_engine_onUninitResult(Result) {
}
void cb_engine_onGetRoomResult(uint32_t, Result, const _AVDRoomInfo *) {
}
void cb_engine_onScheduleRoomResult(uint32_t createId, Result result, const char *roomId) {
	Tee3AVDManager::instance()->avd_engine_scheduleRoomResult(createId, result, QString::fromUtf8(roomId ? roomId : ""));
}
void cb_engine_onCancelRoomResult(uint32_t, Result, const char *) {
}
void cb_engine_onGetUsersCountResult(uint32_t, Result, const char *, uint32_t) {
}

} // namespace engine_cb

namespace room_cb {

void cb_room_onJoinResult(RoomHandle room, Result result) {
	// The room handle is alive during the callback: its id is read here.
	char id[64] = {};
	uint32_t length = sizeof(id);
	avd_room_getRoomId(room, id, &length);
	Tee3AVDManager::instance()->avd_room_joinResult(fromField(id), result);
}
void cb_room_onLeaveIndication(RoomHandle room, Result reason, const char *userId) {
	Tee3AVDManager::instance()->avd_room_leaveIndication(reinterpret_cast<quintptr>(room), reason,
		QString::fromUtf8(userId ? userId : ""));
}
void cb_room_onPublicData(RoomHandle, const char *, uint32_t, const char *) {
}
void cb_room_onPrivateData(RoomHandle, const char *, uint32_t, const char *) {
}
void cb_room_onAppDataNotify(RoomHandle, const char *, const char *) {
}
void cb_room_onRoomStatusNotify(RoomHandle room, int32_t status) {
	Tee3AVDManager::instance()->avd_room_statusNotify(reinterpret_cast<quintptr>(room), status);
}
void cb_room_onConnectionStatus(RoomHandle room, int32_t status) {
	Tee3AVDManager::instance()->avd_room_connectionStatus(reinterpret_cast<quintptr>(room), status);
}

} // namespace room_cb

namespace user_cb {

void cb_users_onUserJoinNotify(ModuleHandle, const _AVDUser *user) {
	if (user) {
		Tee3AVDManager::instance()->avd_user_joinNotify(fromField(user->userId));
	}
}
void cb_users_onUserLeaveNotify(ModuleHandle, const _AVDUser *user) {
	if (user) {
		Tee3AVDManager::instance()->avd_user_leaveNotify(fromField(user->userId), fromField(user->userData));
	}
}
void cb_users_onUserUpdateNotify(ModuleHandle, const _AVDUser *) {
}
void cb_users_onUserStatusNotify(ModuleHandle, UserStatus status, const char *userId) {
	Tee3AVDManager::instance()->avd_user_statusNotify(status, QString::fromUtf8(userId ? userId : ""));
}
void cb_users_onUserDataNotify(ModuleHandle, const char *userData, const char *userId) {
	Tee3AVDManager::instance()->avd_user_dataNotify(QString::fromUtf8(userId ? userId : ""),
		QString::fromUtf8(userData ? userData : ""));
}

} // namespace user_cb

namespace audio_cb {

void cb_audio_onMicrophoneStatusNotify(ModuleHandle, int32_t, const char *) {
}
void cb_audio_onOpenMicrophoneResult(ModuleHandle, Result result) {
	Tee3AVDManager::instance()->avd_audio_microphoneResult(true, result);
}
void cb_audio_onCloseMicrophoneResult(ModuleHandle, Result result) {
	Tee3AVDManager::instance()->avd_audio_microphoneResult(false, result);
}
void cb_audiodevice_onMicrophonePlugin(ModuleHandle, const AVDDevice *) {
}
void cb_audiodevice_onMicrophonePlugout(ModuleHandle, const AVDDevice *) {
}
void cb_audiodevice_onSpeakerPlugin(ModuleHandle, const AVDDevice *) {
}
void cb_audiodevice_onSpeakerPlugout(ModuleHandle, const AVDDevice *) {
}
void cb_audiodevice_onMicrophoneVolumeChanged(ModuleHandle, int32_t) {
}
void cb_audiodevice_onSpeakerVolumeChanged(ModuleHandle, int32_t) {
}

} // namespace audio_cb

namespace video_cb {

void cb_video_onCameraStatusNotify(ModuleHandle, int32_t, const char *) {
}
void cb_video_onCameraDataNotify(ModuleHandle, int32_t, const char *) {
}
void cb_video_onPublishCameraNotify(ModuleHandle, const AVDCamera *camera) {
	if (camera) {
		Tee3AVDManager::instance()->avd_video_publishCameraNotify(fromField(camera->device.id));
	}
}
void cb_video_onUnpublishCameraNotify(ModuleHandle, const AVDCamera *camera) {
	if (camera) {
		Tee3AVDManager::instance()->avd_video_unpublishCameraNotify(fromField(camera->device.id));
	}
}
void cb_video_onSubscribeResult(ModuleHandle video, Result result, const char *deviceId) {
	// A queued signal to the manager's own slot: the widget is made on the GUI thread.
	emit Tee3AVDManager::instance()->avdVideoSubscribed(qlonglong(reinterpret_cast<quintptr>(video)), result,
		QString::fromUtf8(deviceId ? deviceId : ""));
}
void cb_video_onUnsubscribeResult(ModuleHandle, Result result, const char *deviceId) {
	Tee3AVDManager::instance()->avd_video_unsubscribeResult(result, QString::fromUtf8(deviceId ? deviceId : ""));
}
void cb_video_onPublishLocalResult(ModuleHandle, Result, const char *) {
}
void cb_video_onUnpublishLocalResult(ModuleHandle, Result, const char *) {
}
void cb_videodive_onCameraPlugin(ModuleHandle, const AVDCamera *camera) {
	if (camera) {
		Tee3AVDManager::instance()->avd_videodevice_cameraPlugin(
			QByteArray(reinterpret_cast<const char *>(camera), int(sizeof(AVDCamera))));
	}
}
void cb_videodive_onCameraPlugout(ModuleHandle, const AVDCamera *) {
}

} // namespace video_cb

namespace chat_cb {

void cb_chat_onPublicMessage(ModuleHandle, const char *, const char *) {
}
void cb_chat_onPrivateMessage(ModuleHandle, const char *, const char *) {
}

} // namespace chat_cb

namespace {

// A pin fills the room's password field (15 characters and its NUL): about 89 bits of the
// system's random source. One an invitation carries is taken from 8 characters up.
constexpr int kPinLength = int(sizeof(_AVDRoomInfo::roomPassword)) - 1;
constexpr int kPinMinLength = 8;
// Members vouched for ahead of their room's join: those of the last few rooms.
constexpr int kRoomsKept = 32;
constexpr int kVouchedKept = 256;
// A member's word that it is in the room waits this long for the server to tell that the one under
// its id before it was put out by its join.
constexpr int kVouchSettleMs = 500;
// A member under a colleague's id is shown as a guest once its word has not come this long after
// its join (the word of one who is that colleague comes sooner, and the row does not flicker).
constexpr int kGuestGraceMs = 1500;

// A join's tag: what the own streams carry and the join message names (not a secret: everybody in
// the room reads it); 12 characters.
constexpr int kFeedTagLength = 12;

QString randomText(int length) {
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	QString result;
	for (auto i = 0; i != length; ++i) {
		result.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet)) - 1)]));
	}
	return result;
}

// Copies text into a fixed field as UTF-8, cut on a character boundary.
template <size_t N>
void toField(char (&field)[N], const QString &text) {
	const auto bytes = text.toUtf8();
	auto length = std::min(size_t(bytes.size()), N - 1);
	while (length > 0 && length < size_t(bytes.size()) && (uchar(bytes[int(length)]) & 0xC0) == 0x80) {
		--length;
	}
	std::memcpy(field, bytes.constData(), length);
	std::memset(field + length, 0, N - length);
}

bool ownerOf(const char *deviceId, QString &owner) {
	if (!g_m_users || !deviceId) {
		return false;
	}
	char buffer[40] = {};
	uint32_t length = sizeof(buffer);
	if (avd_usermanager_getOwnerId(g_m_users, deviceId, buffer, &length) != 0) {
		return false;
	}
	owner = fromField(buffer);
	return true;
}

bool currentRoomId(QString &roomId) {
	if (!g_room) {
		return false;
	}
	char buffer[64] = {};
	uint32_t length = sizeof(buffer);
	if (avd_room_getRoomId(g_room, buffer, &length) != 0) {
		return false;
	}
	roomId = fromField(buffer);
	return true;
}

void fillTables() {
	using namespace engine_cb;
	using namespace room_cb;
	using namespace user_cb;
	using namespace audio_cb;
	using namespace video_cb;
	using namespace chat_cb;
	g_cb_engine = {cb_engine_onInitResult, cb_engine_onUninitResult, cb_engine_onGetRoomResult, nullptr,
		cb_engine_onScheduleRoomResult, cb_engine_onCancelRoomResult, cb_engine_onGetUsersCountResult};
	g_cb_room = {cb_room_onJoinResult, cb_room_onLeaveIndication, cb_room_onPublicData, cb_room_onPrivateData,
		cb_room_onAppDataNotify, cb_room_onRoomStatusNotify, cb_room_onConnectionStatus};
	g_cb_users = {cb_users_onUserJoinNotify, cb_users_onUserLeaveNotify, cb_users_onUserUpdateNotify,
		cb_users_onUserStatusNotify, cb_users_onUserDataNotify};
	g_cb_m_audio = {cb_audio_onMicrophoneStatusNotify, nullptr, cb_audio_onOpenMicrophoneResult,
		cb_audio_onCloseMicrophoneResult};
	g_cb_m_audio_devide = {cb_audiodevice_onMicrophonePlugin, cb_audiodevice_onMicrophonePlugout,
		cb_audiodevice_onSpeakerPlugin, cb_audiodevice_onSpeakerPlugout, cb_audiodevice_onMicrophoneVolumeChanged,
		cb_audiodevice_onSpeakerVolumeChanged};
	g_cb_m_video = {cb_video_onCameraStatusNotify, cb_video_onCameraDataNotify, cb_video_onPublishCameraNotify,
		cb_video_onUnpublishCameraNotify, cb_video_onSubscribeResult, cb_video_onUnsubscribeResult,
		cb_video_onPublishLocalResult, cb_video_onUnpublishLocalResult};
	g_cb_m_video_device = {cb_videodive_onCameraPlugin, cb_videodive_onCameraPlugout};
	g_cb_m_chat = {cb_chat_onPublicMessage, cb_chat_onPrivateMessage};
}

} // namespace
} // namespace pexi_tee3

using namespace pexi_tee3;

namespace {

Tee3AVDManager *Installed = nullptr;

} // namespace

Tee3AVDManager *Tee3AVDManager::instance() {
	static Tee3AVDManager *manager = nullptr;
	static std::once_flag once;
	std::call_once(once, [] {
		manager = new Tee3AVDManager();
		// Signals are emitted on the GUI thread, wherever the first caller runs.
		if (const auto application = QCoreApplication::instance()) {
			if (manager->thread() != application->thread()) {
				manager->moveToThread(application->thread());
			}
		}
		manager->setup();
	});
	return Installed ? Installed : manager;
}

void Tee3AVDManager::setInstance(Tee3AVDManager *manager) {
	Installed = manager;
}

Tee3AVDManager::~Tee3AVDManager() {
	uninitEngine();
	if (Installed == this) {
		Installed = nullptr;
	}
}

void Tee3AVDManager::setup() {
	fillTables();
	g_room = g_m_users = g_m_audio = g_m_audio_devide = g_m_video = g_m_video_device = g_m_chat = nullptr;
	_busy = 0;
	_logPath = debugLogsFolder() + QStringLiteral("video")
		+ QDateTime::currentDateTime().toString(QStringLiteral("_yyyy_MM_dd_hh_mm_ss")) + QStringLiteral(".log");
	avd_engine_setLogParams("info", _logPath.toUtf8().constData());
	const int32_t resolution[4] = {640, 480, 15, 0};
	avd_engine_setOption(OptionVideoResolution, resolution);
	const int32_t monitor = 1;
	avd_engine_setOption(OptionAudioMonitor, &monitor);
	const bool hardware = true;
	avd_engine_setOption(OptionHardwareRender, &hardware);
	connect(this, &Tee3AVDManager::avdVideoSubscribed, this, &Tee3AVDManager::onAvdVideoSubscribeResult);
}

template <typename F>
void Tee3AVDManager::onGuiThread(F &&f) {
	QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void Tee3AVDManager::initEngine() {
	const auto server = Xmpp::server();
	_serverAddress = server->threeHost + QLatin1Char(':') + QString::number(server->threePort);
	_ks = server->threeKs;
	_ka = server->threeKa;
	const auto result = avd_engine_init(&g_cb_engine, _serverAddress.toUtf8().constData(),
		_ka.toUtf8().constData(), _ks.toUtf8().constData());
	if (result != 0) {
		PEXI_LOG_WARN(QStringLiteral("avd engine init failed: %1").arg(result));
	}
}

bool Tee3AVDManager::uninitEngine() {
	const auto result = (avd_engine_uninit() == 0);
	// The engine took its rooms with it.
	if (QThread::currentThread() == thread()) {
		releaseRoom();
	}
	return result;
}

QString Tee3AVDManager::newPin() {
	return randomText(kPinLength);
}

bool Tee3AVDManager::scheduleRoom(quint32 createId, const QString &name, const QString &text, const QString &pin) {
	_AVDRoomInfo room;
	toField(room.roomId, QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
		.remove(QLatin1Char('-')));
	toField(room.roomName, QStringLiteral("PXC_NAME_") + name);
	toField(room.roomTopic, text);
	toField(room.ownerId, name);
	toField(room.hostId, name);
	room.maxAudios = room.maxVideos = room.maxSpeakers = 32;
	room.flags |= 0x80000000u;
	// The room admits those who hold its pin: the invited, to whom the call messages give it.
	toField(room.roomPassword, pin);
	auto requestId = uint32_t(createId);
	return avd_engine_scheduleRoom(&requestId, &room) == 0;
}

void Tee3AVDManager::vouch(const QString &roomId, const QString &userId, bool fresh, const QString &feed) {
	if (roomId.isEmpty() || userId.isEmpty()) {
		return;
	}
	QString current;
	if (currentRoomId(current) && current == roomId) {
		if (!feed.isEmpty() && _spent.contains(feed)) {
			// A word that came after the feed it names left: for nobody under the id now.
			return;
		}
		if (fresh && _vouched.contains(userId) && !_withheld.contains(userId) && g_m_users
			&& avd_usermanager_hasUser(g_m_users, userId.toUtf8().constData())) {
			// The member joined anew while shown (a second session of its own, which puts the first
			// out): the word is for the session that comes after the first leaves.
			_renewed.insert(userId);
		}
		_vouched.insert(userId, feed);
		const auto since = _withheld.value(userId, -1);
		if (since >= 0) {
			// The one under the id may be somebody else, whom the member's own join put out: the
			// server's word of that is on its way and comes first, or the one there is the member.
			QTimer::singleShot(kVouchSettleMs, this, [this, userId, since] {
				if (_withheld.value(userId, -1) == since && _vouched.contains(userId) && feedMatches(userId)) {
					_withheld.remove(userId);
					forgetGuest(userId);
					revealMember(userId);
				}
			});
		}
		return;
	}
	for (auto &entry : _vouchedAhead) {
		if (entry.first == roomId) {
			if (entry.second.size() < kVouchedKept) {
				entry.second.insert(userId, feed);
			}
			return;
		}
	}
	_vouchedAhead.push_back({roomId, {{userId, feed}}});
	while (_vouchedAhead.size() > kRoomsKept) {
		_vouchedAhead.pop_front();
	}
}

bool Tee3AVDManager::answerJoin(const QString &roomId, const QString &userId, const QString &feed) {
	if (userId.isEmpty() || userId == _selfId || !isInRoom(roomId) || _answered.size() >= kVouchedKept) {
		return false;
	}
	const auto join = userId + QLatin1Char(' ') + feed;
	if (_answered.contains(join)) {
		return false;
	}
	_answered.insert(join);
	return true;
}

void Tee3AVDManager::followSession(Xmpp::XmppManager *session) {
	if (!session || session == _followed) {
		return;
	}
	_followed = session;
	connect(session, &QObject::destroyed, this, [this, session] {
		if (_followed == session) {
			_followed = nullptr;
		}
	});
	// A member telling that it is in a meeting's room: the chat service vouches for it. The answer
	// names the room and the user's own join alone.
	connect(session, &Xmpp::XmppManager::incomingVoipJoin, this,
		[this, session](QString peer, QString callId, QString, QVariantList, bool answer, QString feed) {
			vouch(callId, peer, !answer, feed);
			if (!answer && answerJoin(callId, peer, feed)) {
				session->voipJoined(callId, QString(), QVariantList(), peer, feedTag());
			}
		});
	// A member whose id is taken in a meeting's room: put out of a room hosted here whoever is there
	// under that id, or, the user's own other session, this one leaves for it.
	connect(session, &Xmpp::XmppManager::incomingVoipPlace, this,
		[this](QString peer, QString callId, QString feed) { freePlace(callId, peer, feed); });
}

bool Tee3AVDManager::freePlace(const QString &roomId, const QString &userId, const QString &feed) {
	if (roomId.isEmpty() || userId.isEmpty()) {
		return false;
	}
	const auto tag = feed.toLatin1();
	if (avd_engine_freePlace(roomId.toUtf8().constData(), userId.toUtf8().constData(),
			tag.isEmpty() ? nullptr : tag.constData()) == 0) {
		return true;
	}
	// The user's own request, as the chat service gives it to each of the user's sessions, this one
	// too: it names this join.
	if (userId == Xmpp::self() && isInRoom(roomId) && (feed.isEmpty() || feed != _feedTag)) {
		// The user came into the room elsewhere: this session goes as it would when put out.
		return avd_room_leave(g_room, kLeaveReasonDuplicateJoin) == 0;
	}
	return false;
}

bool Tee3AVDManager::putOut(const QString &roomId, const QString &shown) {
	const auto id = memberIdOf(shown);
	return !roomId.isEmpty() && !id.isEmpty() && id != _selfId
		&& avd_engine_freePlace(roomId.toUtf8().constData(), id.toUtf8().constData(), nullptr) == 0;
}

QString Tee3AVDManager::guestId(const QString &userId) {
	return QStringLiteral("guest:") + userId;
}

QString Tee3AVDManager::memberIdOf(const QString &shown) {
	return shown.startsWith(QLatin1String("guest:")) ? shown.mid(6) : shown;
}

QString Tee3AVDManager::shownId(const QString &userId) const {
	return _guests.contains(userId) ? guestId(userId) : userId;
}

bool Tee3AVDManager::hidden(const QString &userId) const {
	return _withheld.contains(userId) && !_guests.contains(userId);
}

void Tee3AVDManager::forgetGuest(const QString &userId) {
	QString roomId;
	if (_guests.remove(userId) && currentRoomId(roomId)) {
		emit userLeftRoom(roomId, guestId(userId));
		if (_hostWidget) {
			_hostWidget->removeVideoWidget(guestId(userId));
		}
	}
}

bool Tee3AVDManager::isInRoom(const QString &roomId) const {
	QString current;
	return _inRoom && currentRoomId(current) && current == roomId;
}

QString Tee3AVDManager::feedOf(const QString &userId) const {
	if (!g_m_users) {
		return QString();
	}
	const auto count = avd_usermanager_getParticipantsCount(g_m_users);
	for (uint32_t i = 0; i != count; ++i) {
		_AVDUser user;
		if (avd_usermanager_getParticipant(g_m_users, i, &user) == 0 && fromField(user.userId) == userId) {
			return fromField(user.userData);
		}
	}
	return QString();
}

bool Tee3AVDManager::feedMatches(const QString &userId) const {
	const auto named = _vouched.value(userId);
	if (named.isEmpty()) {
		return true;
	}
	const auto carried = feedOf(userId);
	return carried.isEmpty() ? !_spent.contains(named) : (carried == named);
}

void Tee3AVDManager::demote(const QString &userId) {
	QString roomId;
	if (!currentRoomId(roomId)) {
		return;
	}
	_withheld.insert(userId, QDateTime::currentMSecsSinceEpoch());
	_guests.insert(userId);
	emit userLeftRoom(roomId, userId);
	if (_hostWidget) {
		_hostWidget->removeVideoWidget(userId);
	}
	revealMember(userId, guestId(userId));
}

bool Tee3AVDManager::isVouched(const QString &userId) const {
	if (userId == _selfId || (_vouched.contains(userId) && feedMatches(userId))) {
		return true;
	}
	// Whether or not the room has a pin: anybody can make a room without one and join it under any
	// id. A member of another program goes by its own display, never under a colleague's name.
	const auto peers = Xmpp::peerData();
	return !peers || !peers->user(userId);
}

// A member the chat service now vouches for: told of with what it has in the room.
void Tee3AVDManager::revealMember(const QString &userId, const QString &shown) {
	QString roomId;
	if (!currentRoomId(roomId)) {
		return;
	}
	emit userJoinedRoom(roomId, shown);
	if (g_m_video) {
		const auto count = avd_video_getPublishedCameraCount(g_m_video);
		for (uint32_t i = 0; i != count; ++i) {
			AVDCamera camera;
			QString owner;
			if (avd_video_getPublishedCamera(g_m_video, i, &camera) == 0 && ownerOf(camera.device.id, owner)
				&& owner == userId) {
				emit userPublicCamera(shown);
				break;
			}
		}
	}
	if (g_m_users) {
		const auto count = avd_usermanager_getParticipantsCount(g_m_users);
		for (uint32_t i = 0; i != count; ++i) {
			_AVDUser user;
			if (avd_usermanager_getParticipant(g_m_users, i, &user) == 0 && fromField(user.userId) == userId) {
				if (user.status & kUserStatusMicrophoneOn) {
					emit userMicrophoneOpen(shown);
				}
				break;
			}
		}
	}
}

bool Tee3AVDManager::validPin(const QString &pin) {
	if (pin.size() < kPinMinLength || pin.size() > kPinLength) {
		return false;
	}
	for (const auto c : pin) {
		if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
			&& !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
			return false;
		}
	}
	return true;
}

bool Tee3AVDManager::joinRoomByRoomID(const QString &roomId, const QString &pin) {
	if (g_room) {
		// A room not released yet (its leave indication never came): it goes first.
		releaseRoom();
	}
	if (avd_room_init(roomId.toUtf8().constData(), &g_cb_room, &g_room) != 0) {
		g_room = nullptr;
		return false;
	}
	_selfId = Xmpp::self();
	_AVDUser user;
	toField(user.userId, _selfId);
	// The name other members' programs show for this one (a browser in the room shows nothing
	// else); the id where the user has no name yet.
	const auto self = Xmpp::peerData() ? Xmpp::peerData()->user(_selfId) : nullptr;
	toField(user.userName, (self && !self->nickname().isEmpty()) ? self->nickname() : _selfId);
	if (avd_usermanager_init(g_room, &g_cb_users, &g_m_users) != 0) {
		g_m_users = nullptr;
		PEXI_LOG_WARN(QStringLiteral("avd user manager init failed!"));
	}
	if (avd_audio_init(g_room, &g_cb_m_audio, &g_m_audio) != 0) {
		g_m_audio = nullptr;
		PEXI_LOG_WARN(QStringLiteral("avd audio init failed!"));
	}
	if (avd_audiodevice_init(g_m_audio, &g_cb_m_audio_devide, &g_m_audio_devide) != 0) {
		g_m_audio_devide = nullptr;
		PEXI_LOG_WARN(QStringLiteral("avd audio device init failed!"));
	}
	if (avd_video_init(g_room, &g_cb_m_video, &g_m_video) != 0) {
		g_m_video = nullptr;
		PEXI_LOG_WARN(QStringLiteral("avd video init failed!"));
	}
	if (avd_videodevice_init(g_m_video, &g_cb_m_video_device, &g_m_video_device) != 0) {
		g_m_video_device = nullptr;
		PEXI_LOG_WARN(QStringLiteral("avd video device init failed!"));
	}
	// The modules first: the engine tells what the room holds as it joins, and a module made
	// after that (this thread held up on a loaded machine) never heard of the cameras there.
	_withheld.clear();
	_vouched.clear();
	_guests.clear();
	_spent.clear();
	_answered.clear();
	_renewed.clear();
	_feedTag = randomText(kFeedTagLength);
	_placeTaken.clear();
	for (auto i = _vouchedAhead.begin(); i != _vouchedAhead.end(); ++i) {
		if (i->first == roomId) {
			_vouched = i->second;
			_vouchedAhead.erase(i);
			break;
		}
	}
	const auto password = pin.toLatin1();
	const auto feed = _feedTag.toLatin1();
	if (avd_room_join(g_room, &user, password.isEmpty() ? nullptr : password.constData(), feed.constData()) != 0) {
		releaseRoom();
		return false;
	}
	return true;
}

bool Tee3AVDManager::leaveRoom(const QString &roomId) {
	QString current;
	if (!currentRoomId(current)) {
		emit leaveRoomResult(roomId, false);
		return false;
	}
	const auto result = (avd_room_leave(g_room, 0) == 0);
	emit leaveRoomResult(current, result);
	return result;
}

bool Tee3AVDManager::subscribeUser(const QString &userId) {
	const auto id = memberIdOf(userId).toUtf8();
	if (!g_m_users || !avd_usermanager_hasUser(g_m_users, id.constData())) {
		qDebug() << "============Tee3AVDManager::subscribeUser !hasUser:" << userId;
		return false;
	}
	if (!g_m_video) {
		return false;
	}
	const auto count = avd_video_getPublishedCameraCount(g_m_video);
	for (uint32_t i = 0; i != count; ++i) {
		AVDCamera camera;
		QString owner;
		if (avd_video_getPublishedCamera(g_m_video, i, &camera) == 0 && ownerOf(camera.device.id, owner)
			&& owner.toUtf8() == id) {
			return avd_video_subscribe(g_m_video, camera.device.id) == 0;
		}
	}
	return false;
}

bool Tee3AVDManager::unsubscribeUser(const QString &userId) {
	const auto id = memberIdOf(userId).toUtf8();
	if (!g_m_users || !g_m_video || !avd_usermanager_hasUser(g_m_users, id.constData())) {
		return false;
	}
	const auto count = avd_video_getSubscribedCameraCount(g_m_video);
	for (uint32_t i = 0; i != count; ++i) {
		AVDCamera camera;
		QString owner;
		if (avd_video_getSubscribedCamera(g_m_video, i, &camera) == 0 && ownerOf(camera.device.id, owner)
			&& owner.toUtf8() == id) {
			return avd_video_unsubscribe(g_m_video, camera.device.id) == 0;
		}
	}
	return false;
}

bool Tee3AVDManager::participants(QStringList &ids) {
	if (!g_m_users) {
		return true;
	}
	const auto count = avd_usermanager_getParticipantsCount(g_m_users);
	for (uint32_t i = 0; i != count; ++i) {
		_AVDUser user;
		if (avd_usermanager_getParticipant(g_m_users, i, &user) != 0) {
			continue;
		}
		const auto id = fromField(user.userId);
		if (_guests.contains(id)) {
			ids.push_back(guestId(id));
		} else if (!_withheld.contains(id) && isVouched(id)) {
			ids.push_back(id);
		}
	}
	return true;
}

QString Tee3AVDManager::participantName(const QString &shown) {
	const auto userId = memberIdOf(shown);
	if (!g_m_users) {
		return QString();
	}
	const auto count = avd_usermanager_getParticipantsCount(g_m_users);
	for (uint32_t i = 0; i != count; ++i) {
		_AVDUser user;
		if (avd_usermanager_getParticipant(g_m_users, i, &user) == 0 && fromField(user.userId) == userId) {
			return fromField(user.userName);
		}
	}
	return QString();
}

bool Tee3AVDManager::publishCamera() {
	return g_m_video && avd_video_publishLocalCamera(g_m_video) == 0;
}

bool Tee3AVDManager::unpublishCamera() {
	return g_m_video && avd_video_unpublishLocalCamera(g_m_video) == 0;
}

bool Tee3AVDManager::openMicrophone() {
	return g_m_audio && avd_audio_openMicrophone(g_m_audio) == 0;
}

bool Tee3AVDManager::closeMicrophone() {
	return g_m_audio && avd_audio_closeMicrophone(g_m_audio) == 0;
}

bool Tee3AVDManager::attachLocalCamera() {
	QString owner;
	if (!_hostWidget || !g_m_video || !ownerOf(g_m_camera.device.id, owner)) {
		return false;
	}
	const auto widget = qobject_cast<Tee3VideoWidget *>(_hostWidget->createVideoWidget(owner));
	if (!widget) {
		return false;
	}
	widget->hide();
	_hostWidget->addVideoWidget(owner, widget);
	if (!widget->createRender()) {
		return false;
	}
	avd_video_attachRender(g_m_video, g_m_camera.device.id, widget->renderHandle());
	return true;
}

void Tee3AVDManager::showHostWindow() {
	if (_hostWidget) {
		_hostWidget->showHostWindow();
	}
}

void Tee3AVDManager::releaseRoom() {
	_inRoom = false;
	for (auto module : {&g_m_users, &g_m_audio_devide, &g_m_audio, &g_m_video_device, &g_m_video}) {
		if (*module) {
			if (module == &g_m_users) {
				avd_usermanager_uninit(*module);
			} else if (module == &g_m_audio) {
				avd_audio_uninit(*module);
			} else if (module == &g_m_audio_devide) {
				avd_audiodevice_uninit(*module);
			} else if (module == &g_m_video) {
				avd_video_uninit(*module);
			} else {
				avd_videodevice_uninit(*module);
			}
			*module = nullptr;
		}
	}
	avd_chat_uninit(g_m_chat);
	if (g_room) {
		avd_room_uninit(g_room);
		g_room = nullptr;
	}
	g_m_camera = AVDCamera();
}

void Tee3AVDManager::noteResult(int result) {
	switch (result) {
	case 0: _lastFailure = Failure::None; break;
	case kResultUnreachable: _lastFailure = Failure::Unreachable; break;
	case kResultDenied: _lastFailure = Failure::Refused; break;
	case kResultNotFound: _lastFailure = Failure::NoRoom; break;
	case kResultTaken: _lastFailure = Failure::Taken; break;
	default: _lastFailure = Failure::Other; break;
	}
}

void Tee3AVDManager::avd_engine_scheduleRoomResult(uint createId, int result, const QString &roomId) {
	onGuiThread([=] {
		noteResult(result);
		emit createRoomResult(createId, roomId, result == 0);
	});
}

void Tee3AVDManager::avd_room_joinResult(const QString &roomId, int result) {
	onGuiThread([=] {
		if (result == 0) {
			if (!g_m_audio || avd_audio_monitorAudioLevel(g_m_audio) != 0) {
				PEXI_LOG_WARN(QStringLiteral("avd audio monitor audio level failed!"));
			}
			if (!g_m_video_device || avd_videodevice_getDefaultCamera(g_m_video_device, &g_m_camera) != 0) {
				PEXI_LOG_WARN(QStringLiteral("avd video device get default camera failed!"));
			}
			if (!g_m_video_device || avd_videodevice_setDefaultCamera(g_m_video_device, &g_m_camera) != 0) {
				PEXI_LOG_WARN(QStringLiteral("avd video device set default camera failed!"));
			}
		}
		noteResult(result);
		_inRoom = (result == 0);
		if (_inRoom && g_m_users) {
			// Those in the room before the user came are told of as they are asked for; one under a
			// colleague's id without its word is a guest as well, not somebody nobody sees.
			const auto count = avd_usermanager_getParticipantsCount(g_m_users);
			for (uint32_t i = 0; i != count; ++i) {
				_AVDUser user;
				if (avd_usermanager_getParticipant(g_m_users, i, &user) == 0) {
					const auto id = fromField(user.userId);
					if (!isVouched(id) && !_withheld.contains(id)) {
						withhold(id);
					}
				}
			}
		}
		emit joinRoomResult(roomId, result == 0);
	});
}

void Tee3AVDManager::avd_room_leaveIndication(quintptr room, int reason, const QString &userId) {
	onGuiThread([=] {
		// An indication that arrives after a newer room was joined is about a room already released.
		if (reinterpret_cast<quintptr>(g_room) != room) {
			return;
		}
		QString roomId;
		const auto known = currentRoomId(roomId);
		releaseRoom();
		if (reason == kLeaveReasonDuplicateJoin && known) {
			emit userDuplicateJoin(roomId, userId);
		} else if (reason == kLeaveReasonConnectionLost && known) {
			emit meetingLost(roomId);
		}
	});
}

void Tee3AVDManager::avd_room_statusNotify(quintptr room, int status) {
	onGuiThread([=] {
		QString roomId;
		if (reinterpret_cast<quintptr>(g_room) != room || !currentRoomId(roomId)) {
			return;
		} else if (status == kRoomStatusPlaceTaken) {
			_placeTaken = roomId;
			emit placeTaken(roomId);
		} else if (status == kRoomStatusPlaceWanted) {
			emit placeWanted(roomId);
		}
	});
}

void Tee3AVDManager::avd_room_connectionStatus(quintptr room, int status) {
	onGuiThread([=] {
		QString roomId;
		if (reinterpret_cast<quintptr>(g_room) != room || !currentRoomId(roomId)) {
			return;
		}
		switch (status) {
		case kConnectionMicrophoneGone:
		case kConnectionMicrophoneBack:
			emit soundDevice(roomId, true, status == kConnectionMicrophoneGone);
			break;
		case kConnectionSpeakerGone:
		case kConnectionSpeakerBack:
			emit soundDevice(roomId, false, status == kConnectionSpeakerGone);
			break;
		default:
			emit mediaFailing(roomId, status == kConnectionMediaFailing);
			break;
		}
	});
}

void Tee3AVDManager::avd_user_joinNotify(const QString &userId) {
	onGuiThread([=] {
		QString roomId;
		if (!currentRoomId(roomId)) {
			return;
		} else if (!isVouched(userId)) {
			withhold(userId);
			return;
		}
		emit userJoinedRoom(roomId, userId);
	});
}

void Tee3AVDManager::withhold(const QString &userId) {
	// Under a colleague's id, and the chat service has not told that it is that colleague: a guest,
	// under its own display, unless the word comes soon.
	const auto since = QDateTime::currentMSecsSinceEpoch();
	_withheld.insert(userId, since);
	QTimer::singleShot(kGuestGraceMs, this, [this, userId, since] {
		if (_withheld.value(userId, -1) == since && !_guests.contains(userId)) {
			_guests.insert(userId);
			revealMember(userId, guestId(userId));
		}
	});
}

void Tee3AVDManager::avd_user_leaveNotify(const QString &userId, const QString &feed) {
	onGuiThread([=] {
		QString roomId;
		if (!feed.isEmpty() && _spent.size() < kVouchedKept) {
			// A word naming it that comes from now on is late: it vouches for nobody.
			_spent.insert(feed);
		}
		// The next join of a program that names no feed is answered again.
		_answered.remove(userId + QLatin1Char(' '));
		if (_withheld.remove(userId)) {
			// Never shown as the colleague; a word of the member's own stays for its own join.
			forgetGuest(userId);
			return;
		}
		// Whoever comes next under this id is vouched for anew, unless the member told of joining
		// again while shown, or somebody is under the id again already: this tells late of one who
		// left before, and the word (which came meanwhile) is judged when that one's join is told.
		if (!_renewed.remove(userId)
			&& !(g_m_users && avd_usermanager_hasUser(g_m_users, userId.toUtf8().constData()))) {
			_vouched.remove(userId);
		}
		if (currentRoomId(roomId)) {
			emit userLeftRoom(roomId, userId);
			if (_hostWidget) {
				_hostWidget->removeVideoWidget(userId);
			}
		}
	});
}

void Tee3AVDManager::avd_user_statusNotify(int status, const QString &userId) {
	onGuiThread([=] {
		if (hidden(userId)) {
			return;
		} else if (status & kUserStatusMicrophoneOn) {
			emit userMicrophoneOpen(shownId(userId));
		} else {
			emit userMicrophoneClose(shownId(userId));
		}
	});
}

void Tee3AVDManager::avd_user_dataNotify(const QString &userId, const QString &feed) {
	onGuiThread([=] {
		if (!_vouched.contains(userId)) {
			return;
		} else if (_withheld.contains(userId) && feedMatches(userId)) {
			// The feed its word named: the member itself.
			_withheld.remove(userId);
			forgetGuest(userId);
			revealMember(userId);
		} else if (!_withheld.contains(userId) && !feed.isEmpty() && !feedMatches(userId)) {
			demote(userId);
		}
	});
}

void Tee3AVDManager::avd_audio_microphoneResult(bool opened, int result) {
	onGuiThread([=] {
		if (opened && result == 0) {
			emit userMicrophoneOpen(Xmpp::self());
		} else {
			emit userMicrophoneClose(Xmpp::self());
		}
	});
}

void Tee3AVDManager::avd_video_publishCameraNotify(const QString &deviceId) {
	onGuiThread([=] {
		qDebug() << "============avd_video_publishCameraNotify";
		QString owner;
		if (ownerOf(deviceId.toUtf8().constData(), owner)) {
			qDebug() << "============avd_video_publishCameraNotify :" << owner;
			if (!hidden(owner)) {
				emit userPublicCamera(shownId(owner));
			}
		}
	});
}

void Tee3AVDManager::avd_video_unpublishCameraNotify(const QString &deviceId) {
	// The engine forgets the camera with this notification: its owner is known only from it.
	onGuiThread([=] {
		QString owner;
		if (ownerOf(deviceId.toUtf8().constData(), owner) && !hidden(owner)) {
			emit userUnpublicCamera(shownId(owner));
		}
	});
}

void Tee3AVDManager::avd_video_unsubscribeResult(int result, const QString &deviceId) {
	onGuiThread([=] {
		QString owner;
		if (result == 0 && ownerOf(deviceId.toUtf8().constData(), owner)) {
			owner = shownId(owner);
			if (_hostWidget) {
				_hostWidget->removeVideoWidget(owner);
			}
			emit userUnsubscribed(owner);
		}
	});
}

void Tee3AVDManager::avd_videodevice_cameraPlugin(const QByteArray &camera) {
	onGuiThread([=] {
		AVDCamera plugged;
		std::memcpy(&plugged, camera.constData(), std::min(size_t(camera.size()), sizeof(plugged)));
		AVDCamera current;
		if (!g_m_video_device || avd_videodevice_getDefaultCamera(g_m_video_device, &current) != 0
			|| current.device.id[0]) {
			return;
		}
		if (avd_videodevice_setDefaultCamera(g_m_video_device, &plugged) != 0) {
			return;
		}
		avd_videodevice_getDefaultCamera(g_m_video_device, &g_m_camera);
		emit videoCameraPlugin();
	});
}

void Tee3AVDManager::onAvdVideoSubscribeResult(qlonglong handle, qlonglong result, QString deviceId) {
	if (result != 0) {
		return;
	}
	QString owner;
	if (!ownerOf(deviceId.toUtf8().constData(), owner) || !_hostWidget) {
		return;
	}
	owner = shownId(owner);
	const auto widget = qobject_cast<Tee3VideoWidget *>(_hostWidget->createVideoWidget(owner));
	if (!widget) {
		return;
	}
	widget->hide();
	_hostWidget->addVideoWidget(owner, widget);
	if (widget->createRender() && g_m_video) {
		avd_video_attachRender(g_m_video, deviceId.toUtf8().constData(), widget->renderHandle());
	}
	emit userSubscribed(owner);
}
