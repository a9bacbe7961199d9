#pragma once

// Video meetings on the conferencing engine: the one manager starts the engine after login,
// schedules, joins and leaves rooms, publishes the camera and microphone, subscribes to other
// members' cameras and turns the engine's callbacks into signals. Callbacks arrive on the engine's
// threads; each is handed to the GUI thread before it touches a handle or a widget, so every
// signal is emitted there. The host widget (the meeting window) makes and places the video widgets.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace Xmpp {
class XmppManager;
} // namespace Xmpp

// The widget that renders a meeting.
class ITee3VideoHostWidget {
public:
	virtual void addVideoWidget(QString userId, QWidget *widget) = 0;
	virtual void removeVideoWidget(QString userId) = 0;
	virtual QWidget *createVideoWidget(QString userId) = 0;
	// Restores the window when minimised, shows it when hidden and raises it.
	virtual void showHostWindow() = 0;
};

class Tee3AVDManager : public QObject {
	Q_OBJECT

public:
	// The process-wide manager (the installed one, if a test installed one); set up on first use.
	static Tee3AVDManager *instance();
	// Installs manager instead of the built-in one (not owned); null goes back.
	static void setInstance(Tee3AVDManager *manager);

	Tee3AVDManager() = default;
	~Tee3AVDManager() override;

	// Starts the engine towards the "three" server of the server configuration.
	void initEngine();
	// Shuts the engine down; true when it reported success.
	virtual bool uninitEngine();

	// Asks for a room named after name with text as its topic, which admits those who hold pin;
	// true when the request went out. The outcome comes as createRoomResult(createId, ...).
	virtual bool scheduleRoom(quint32 createId, const QString &name, const QString &text, const QString &pin);
	// true when the join request went out; the outcome comes as joinRoomResult. The room admits
	// with its pin (empty for a room that asks none): the call box carries the one it chose for the
	// room it scheduled, or the one the invitation carried. Never logged.
	virtual bool joinRoomByRoomID(const QString &roomId, const QString &pin = QString());

	// A new pin for a room to schedule: about 89 bits of the system's random source. A room's
	// creator gives it to the invited in its call messages (and to nobody else).
	static QString newPin();
	// Whether text can be a pin: what newPin makes, and what an invitation may carry.
	static bool validPin(const QString &pin);

	// The chat service tells that userId (the sender of a join message, as the server has it) is in
	// room roomId. A member under a colleague's id is told of (joined, its camera and microphone)
	// only once the chat service vouched for it: anybody holding the pin, or anybody at all in a
	// room without one, could join under any id. What comes before the room is joined is kept for it.
	// fresh: the member's word that it has just joined (not an answer to this user's). feed: the tag
	// of the member's join its word names: the word is for the feed whose streams carry it, and for
	// none that carries another or came after that feed left (a word that comes late vouches for
	// nobody who took the id since); empty where the member's program names none.
	void vouch(const QString &roomId, const QString &userId, bool fresh = false, const QString &feed = QString());
	// The tag of the signed-in user's current join, for its join message to name.
	QString feedTag() const {
		return _feedTag;
	}
	// Whether the word of userId that it joined room roomId (feed: the tag the word names) is to be
	// answered with the user's own, so that one who came later learns of those there before: once
	// for each of the member's joins (a word naming no feed once until that member leaves), while
	// the user is in that room, and for a few hundred joins a meeting at most.
	bool answerJoin(const QString &roomId, const QString &userId, const QString &feed);
	// Follows what session carries of meetings: members' words that they joined (vouched for, and
	// answered as answerJoin says, naming nothing of what the word held) and requests for a place
	// (freePlace). A session is followed once.
	void followSession(Xmpp::XmppManager *session);
	// Whether the member userId of the current room is told of under its id.
	bool isVouched(const QString &userId) const;
	// A member under a colleague's id that the chat service has not vouched for is told of as a
	// guest under an id of its own, which no user has (never as the colleague): that id.
	static QString guestId(const QString &userId);
	// The id in the room of a member as told of (a guest's is the id it took there).
	static QString memberIdOf(const QString &shown);
	// Whether the signed-in user is in room roomId (joined, not left).
	bool isInRoom(const QString &roomId) const;
	// userId (the sender of a place request, as the server has it) wants its place in room roomId
	// for its join that feed tags: in a room scheduled here whoever is under that id is put out and
	// the place kept for that join; the user's own session in that room leaves for the other one (as
	// a duplicate join), not for itself. Nothing for anybody else.
	bool freePlace(const QString &roomId, const QString &userId, const QString &feed = QString());
	// Puts the member shown as shown (a guest's id too) out of room roomId, which was scheduled here:
	// its host alone can. False for another's room.
	bool putOut(const QString &roomId, const QString &shown);
	// Whether the join of room roomId put out somebody who was there under the user's id.
	bool placeWasTaken(const QString &roomId) const {
		return !roomId.isEmpty() && _placeTaken == roomId;
	}
	// Leaves the room; leaveRoomResult tells the outcome before this returns.
	virtual bool leaveRoom(const QString &roomId);

	bool subscribeUser(const QString &userId);
	bool unsubscribeUser(const QString &userId);
	bool participants(QStringList &ids);
	// The name a member of the room goes by there (another program's member has no other); empty
	// for somebody not in the room.
	QString participantName(const QString &userId);
	bool publishCamera();
	bool unpublishCamera();
	bool openMicrophone();
	bool closeMicrophone();
	// Gives the host a widget for the signed-in user's own camera and renders the camera into it.
	bool attachLocalCamera();

	void setHostWidget(ITee3VideoHostWidget *host) {
		_hostWidget = host;
	}
	ITee3VideoHostWidget *hostWidget() const {
		return _hostWidget;
	}
	void showHostWindow();

	// Why the last schedule or join failed, for the call box to tell.
	// Taken: somebody is in the room under the user's id.
	enum class Failure { None, Unreachable, Refused, NoRoom, Taken, Other };
	Failure lastFailure() const {
		return _lastFailure;
	}

	// The engine's log of this manager's run.
	QString logPath() const {
		return _logPath;
	}

	// 1 while a call box of the meeting back end is open: further invitations are busy.
	int isBusy() const {
		return _busy;
	}
	void setBusy(int busy) {
		_busy = busy;
	}

	// Engine callbacks, on any thread: each hands its copied arguments to the GUI thread.
	void avd_room_joinResult(const QString &roomId, int result);
	void avd_room_leaveIndication(quintptr room, int reason, const QString &userId);
	void avd_room_connectionStatus(quintptr room, int status);
	void avd_room_statusNotify(quintptr room, int status);
	void avd_engine_scheduleRoomResult(uint createId, int result, const QString &roomId);
	void avd_user_joinNotify(const QString &userId);
	void avd_user_leaveNotify(const QString &userId, const QString &feed = QString());
	void avd_user_statusNotify(int status, const QString &userId);
	void avd_user_dataNotify(const QString &userId, const QString &feed);
	void avd_audio_microphoneResult(bool opened, int result);
	void avd_video_publishCameraNotify(const QString &deviceId);
	void avd_video_unpublishCameraNotify(const QString &deviceId);
	void avd_video_unsubscribeResult(int result, const QString &deviceId);
	void avd_videodevice_cameraPlugin(const QByteArray &camera);

signals:
	void createRoomResult(uint createId, QString roomid, bool result);
	void joinRoomResult(QString roomid, bool result);
	void leaveRoomResult(QString roomid, bool result);
	void userDuplicateJoin(QString roomid, QString userId);
	void userPublicCamera(QString username);
	void userUnpublicCamera(QString username);
	void userSubscribed(QString username);
	void userUnsubscribed(QString username);
	void userMicrophoneOpen(QString username);
	void userMicrophoneClose(QString username);
	void userJoinedRoom(QString roomid, QString username);
	void userLeftRoom(QString roomid, QString username);
	void videoCameraPlugin();
	void avdVideoSubscribed(qlonglong handle, qlonglong result, QString deviceId);
	// The room is over because the meeting server went away (or stopped answering).
	void meetingLost(QString roomid);
	// The join put out somebody under the user's id (told before joinRoomResult).
	void placeTaken(QString roomid);
	// The join finds somebody under the user's id in another's room: the place is to be asked for
	// through the chat service (the host and the user's own sessions), and the join goes on trying.
	void placeWanted(QString roomid);
	// The room's sound and pictures do not reach the server's media (the engine keeps trying), or
	// do again.
	void mediaFailing(QString roomid, bool failing);
	// The room's microphone (or speaker) went from the sound server, or is there again: the
	// meeting goes on without it meanwhile.
	void soundDevice(QString roomid, bool microphone, bool gone);

private slots:
	void onAvdVideoSubscribeResult(qlonglong handle, qlonglong result, QString deviceId);

private:
	void setup();
	void noteResult(int result);
	// Runs f on the manager's (GUI) thread, after what was handed over before.
	template <typename F>
	void onGuiThread(F &&f);
	void releaseRoom();

	QString _serverAddress;
	QString _selfId;
	QString _ks;
	QString _ka;
	ITee3VideoHostWidget *_hostWidget = nullptr;
	int _busy = 0;
	Failure _lastFailure = Failure::None;
	QString _logPath;
	// Tells of the member userId of the current room, with what it has there, as shown.
	void revealMember(const QString &userId, const QString &shown);
	void revealMember(const QString &userId) {
		revealMember(userId, userId);
	}
	// The id a member of the current room is told of by (its guest id while shown as a guest).
	QString shownId(const QString &userId) const;
	// Under a colleague's id, not vouched for, and not shown as a guest yet.
	bool hidden(const QString &userId) const;
	// The member userId is not told of (hidden) until its word comes, or as a guest once it has not
	// come soon.
	void withhold(const QString &userId);
	QSet<QString> _guests; // in the current room: not vouched for, shown as guests
	// A guest that goes: its row and tile with it.
	void forgetGuest(const QString &userId);
	bool _inRoom = false;
	QString _placeTaken;
	// Whether the one under userId carries the feed its word named (or shows none yet, and that
	// feed has not left).
	bool feedMatches(const QString &userId) const;
	// The tag the streams of the member under userId carry; empty where none.
	QString feedOf(const QString &userId) const;
	// A member shown under its id whose streams turn out to carry another feed than its word named.
	void demote(const QString &userId);
	QString _feedTag; // the current join's
	QHash<QString, QString> _vouched; // in the current room: the feed each word named (empty: none)
	QSet<QString> _spent; // in the current room: the feeds that left
	QSet<QString> _answered; // in the current room: the joins answered (member id and feed)
	Xmpp::XmppManager *_followed = nullptr;
	QSet<QString> _renewed; // shown, and joined again elsewhere: the word stays for the new session
	QHash<QString, qint64> _withheld; // in the current room, not vouched for yet: since when
	QList<QPair<QString, QHash<QString, QString>>> _vouchedAhead; // for rooms not joined yet, the oldest first
};
