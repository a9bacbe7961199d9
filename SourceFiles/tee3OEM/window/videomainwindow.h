#pragma once

// The window of a running video meeting: title bar, the folding member column and the video
// tiles. It is the conferencing manager's host widget, opens the local camera and microphone when
// it is made, carries out the meeting controls and leaves the room exactly once, whichever way
// out is taken.

#include "tee3OEM/tee3avdmanager.h"
#include "lang/lang.h"
#include "tee3OEM/window/framewindow.h"

#include <QState>
#include <QStateMachine>
#include <QStringList>
#include <QVariantList>

#include <functional>

class ImageButton;
class QLabel;
class VideoLayout;
class VideoMemberListView;

// The tab that folds the member column away (type 0: on the left edge, chevron right) or brings
// it back (type 2: on the column's right edge, chevron left); 1 and 3 are plain rectangles.
class SideToggleBtn : public QWidget {
	Q_OBJECT

public:
	SideToggleBtn(QWidget *parent, int type, QColor background);

signals:
	void clicked();

protected:
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	int _type = 0;
	QColor _background;
};

// What the meeting window asks of the application: to bring the main window forward when the
// meeting ends. A host (core/hosts.h) installed by the application; the default does nothing.
class MeetingWindowHost {
public:
	virtual ~MeetingWindowHost() = default;
	virtual void activateMainWindow();
};
// Not owned; null puts the default back.
void setMeetingWindowHost(MeetingWindowHost *host);

class VideoMainWindow : public FrameWindow, public ITee3VideoHostWidget {
	Q_OBJECT

public:
	// How a meeting ended that the user did not leave: its call box says so.
	enum Ending {
		EndedByCaller = 1, // the caller hung up a call between two, or left the user alone in a conference
		EndedRemoved = 2, // the caller removed the user
	};

	VideoMainWindow(QString groupName, QString callId, QString caller, QString subject, QStringList members,
		bool isVideo, bool isConference, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
	~VideoMainWindow() override;
	// The room's pin, which each invitation from this window carries (none: the room asks none).
	// Never logged.
	void setMeetingPin(const QString &pin) {
		_pin = pin;
	}
	QString meetingPin() const {
		return _pin;
	}


	void addVideoWidget(QString userId, QWidget *widget) override;
	void removeVideoWidget(QString userId) override;
	QWidget *createVideoWidget(QString userId) override;
	void showHostWindow() override;

	void exitMeeting();
	void showMask();
	void hideMask();

	const QString &roomId() const {
		return _callId;
	}
	bool isLeft() const {
		return _isLeft;
	}
	VideoLayout *videoLayout() const {
		return _videoLayout;
	}
	VideoMemberListView *memberList() const {
		return _memberListview;
	}
	QWidget *videoArea() const {
		return _videoArea;
	}
	SideToggleBtn *sideLeftButton() const {
		return _sideLeftBtn;
	}
	SideToggleBtn *sideRightButton() const {
		return _sideRightBtn;
	}
	// What the title bar says: that the caller waits, then the call's kind.
	QString titleText() const;
	// What the title bar says beside that while the room's media fail; empty otherwise.
	QString mediaNoticeText() const;
	QWidget *maskWidget() const {
		return _mask;
	}

signals:
	// The meeting ends without the user's choice (ending: an Ending), just before the room is left.
	void endedByOthers(int ending);

public slots:
	void onLogout();
	void onSideLeftState();
	void onSideRightState();
	void onMinimize();
	void onClosed();
	void onInviteClick(QString name);
	void onQuitClick(QString peerName);
	void onCameraOpenClick(QString peerName);
	void onCameraCloseClick(QString peerName);
	void onAudioOpenClick(QString peerName);
	void onAudioCloseClick(QString peerName);
	void onUserPublicCamera(QString name);
	void onUserUnpublicCamera(QString name);
	void onUserDuplicateJoin(QString roomid, QString name);
	// In a call between two, the callee leaves with the caller rather than stay alone.
	void onUserLeftRoom(QString roomid, QString name);
	void onUserSubscribeClick(QString name);
	void onUserUnsubscribeClick(QString name);
	void onSubMemberClick();
	void onAddMemberClick();
	void onSwitchFormatClick();
	void onIncomingVoipKick(QString peer, QString callId, QString caller, QVariantList callees);
	void onIncomingVoipAudioCtrl(QString peer, QString callId, QString caller, QVariantList callees, bool flag);
	void onIncomingVoipVideoCtrl(QString peer, QString callId, QString caller, QVariantList callees, bool flag);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void closeEvent(QCloseEvent *e) override;
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void layoutChildren();
	// After the tiles changed: everything drawn around and over them is painted again.
	void repaintVideo();
	void shapeMask();
	LangKey callTitle(bool ringing) const;
	void setAnswered();
	void onMeetingLost(QString roomid);
	void showPlaceTaken();
	void onMediaFailing(QString roomid, bool failing);
	void onSoundDevice(QString roomid, bool microphone, bool gone);
	void showMediaNotice();
	// The native windows of the video area (not the engine's) report their exposes to the
	// window's event filter.
	void watchExposes();
	QList<QWidget *> exposedVideoWidgets() const;
	// Leaves the room and gives the manager's host back, once.
	void leaveMeeting(const QString &roomId);
	void endMeeting(Ending ending);
	void closeBox(QWidget *box);
	void centreBox(QWidget *box, bool belowTitle);
	bool fromCaller(const QString &peer, const QString &callId) const;
	// Member maps of the member list and the signed-in user, each name once; callerFirst puts the
	// meeting's caller before them.
	QVariantList baseCallees(bool withSelf, bool callerFirst = false) const;
	// Asks before a remote request opens the local camera or microphone.
	void confirmOpen(bool camera);
	// The members whose pictures are received, or asked for and not answered yet.
	int receivedVideos() const;
	void askVideo(const QString &name);

	QString _groupName;
	QString _callId;
	QString _pin;
	QString _caller;
	QString _subject;
	bool _isVideo = false;
	bool _isConference = false;
	ImageButton *_titleIcon = nullptr;
	QLabel *_titleLabel = nullptr;
	QLabel *_mediaNotice = nullptr;
	QString _mediaNoticeText; // whole, where the title bar shows it cut short
	bool _mediaFailing = false;
	bool _microphoneGone = false;
	bool _speakerGone = false;
	ImageButton *_minimizeBtn = nullptr;
	ImageButton *_closeBtn = nullptr;
	QWidget *_videoArea = nullptr;
	VideoLayout *_videoLayout = nullptr;
	VideoMemberListView *_memberListview = nullptr;
	SideToggleBtn *_sideLeftBtn = nullptr;
	QState *_sideLeftState = nullptr;
	SideToggleBtn *_sideRightBtn = nullptr;
	QState *_sideRightState = nullptr;
	QStateMachine *_sideMachine = nullptr;
	QWidget *_mask = nullptr;
	bool _isLeft = false;
	bool _answered = false; // somebody else came into the room
	bool _lostShown = false;
	QStringList _subscribing; // asked for, not reported subscribed yet
};

// The map a member list entry carries in meeting requests: {"name": id, "nick": name with department}.
QVariantMap meetingMemberMap(const QString &name, bool *found = nullptr);
