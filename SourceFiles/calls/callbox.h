#pragma once

// The box of one voice or video call or meeting: SIP calls and meetings alike, so it sits above
// both and the box layer links neither.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"
#include "gui/text/text.h"

#include <QVariantList>

class FlatLabel;
class QTimer;

class VoipInCallBox : public AbstractBox {
	Q_OBJECT

public:
	enum State {
		StateWaiting = 0,
		StateCancelled = 1,
		StateTimedOut = 2,
		StateSetupMedia = 3,
		StateInCall = 4,
		StateEnded = 5,
		StateFailed = 6,
		StateNoMediaDevice = 7,
		StateJoiningRoom = 8,
		StateInRoom = 9,
		StateJoinFailed = 10,
		// The MCU answered the SIP call busy (486) or declined (603): said so, then closed.
		StateBusy = 11,
		StateRejected = 12,
		// The meeting's caller removed the user.
		StateRemoved = 13,
	};

	// pin: the meeting room's, which an invitation carried (a room scheduled here gets a new one);
	// the box carries it to the join and to the meeting window's invitations. Never logged.
	VoipInCallBox(bool incoming, const QString &callId, const QString &subject, const QString &caller,
		const QVariantList &callees, bool video, bool conference, const QString &groupId,
		const QString &pin = QString());
	~VoipInCallBox() override;

	void hideChildren() override;
	void showChildren() override;
	// The box stays for the whole call: neither a click beside it nor another box closes it.
	bool outlivesLayer() const override {
		return !_closed;
	}

	void updateStatus(int state);
	int countHeight() const;
	// The lines of the member line shown, as the box's height leaves room for.
	int memberLines() const;

	int state() const {
		return _state;
	}
	const QString &callId() const {
		return _callId;
	}
	QString titleText() const;
	QString statusText() const;
	QString joinFailedText() const;
	const Text &membersText() const {
		return _membersText;
	}
	FlatButton *cancelButton() const {
		return _cancel;
	}
	FlatButton *acceptButton() const {
		return _accept;
	}
	FlatButton *rejectButton() const {
		return _reject;
	}
	FlatButton *endButton() const {
		return _end;
	}
	BoxButton *showWindowButton() const {
		return _showWindow;
	}
	BoxButton *hideBoxButton() const {
		return _hideBox;
	}

signals:
	// Each new state the box goes through, as updateStatus() sets it.
	void stateChanged(int state);

public slots:
	void onCancel();
	void onAccept();
	void onReject();
	void onStop();
	void onLogout();
	void onShowWindow();
	void onHideBox();
	void onVideoReady(QString peer);
	void onCallEnd(QString peer, bool isVideo);
	void onCallTimeout(QString peer, bool isVideo);
	void onCallFailed(QString peer, bool isVideo);
	void onCallCancel(QString peer, bool isVideo);
	void onCallBusy(QString peer, bool isVideo);
	void onCallReject(QString peer, bool isVideo);
	void onCallLost(QString peer, bool isVideo);
	void onIncomingSipCall(QString key, bool isVideo);
	void onIncomingVoipKick(QString peer, QString callId, QString caller, QVariantList callees);
	void onTee3JoinRoomResult(QString roomid, bool result);
	void onTee3LeaveRoomResult(QString roomid, bool result);
	void onTee3CreateRoomResult(uint createId, QString roomid, bool result);
	void onCallBoxClosed();

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void rejectLater(int ms);
	// The call is over (its end reported, or it never began): only the box's words are left.
	void callOver();
	// A negative result of a SIP call: no camera or microphone, or a failure; the box closes later.
	void sipCallFailed(int result);
	// The call ended without the user: the box says why (state), the SIP video window goes at
	// once, and the box closes closeMs later, which ends the call's state (Calls::CallState) too.
	// A meeting that died ends the same way.
	void callEnded(int state, int closeMs);
	// The box closes at most this long after its call began to end, whatever else comes.
	void closeWhenEndingStalls();
	// The callees of a two-party SIP call placed here hear that it is over: an invitation nobody
	// answered would otherwise ring on at the other end, since only the MCU hears of the ending.
	void withdrawInvitation();
	// Whether a report of the SIP agent is about this box's call: the one dialled under the call
	// id, or the MCU calling back into it. Reports of an earlier call that come late, or of the
	// next call while this box fades out, are not.
	bool ownsSipCall(const QString &key) const;
	QStringList allNames() const;
	QStringList otherNames() const;
	// The member line, from the users' own records: the names a call message carries are the
	// sender's text and name nobody.
	QString membersLine() const;
	int iconTop() const;
	int heightBesideMembers() const;
	// The member line's height on at most lines lines.
	int membersHeight(int lines) const;

	FlatLabel *_title = nullptr;
	FlatLabel *_statusLabel = nullptr;
	LinkButton *_subjectLink = nullptr;
	FlatButton *_cancel = nullptr;
	FlatButton *_accept = nullptr;
	FlatButton *_reject = nullptr;
	FlatButton *_end = nullptr;
	BoxButton *_showWindow = nullptr;
	BoxButton *_hideBox = nullptr;
	Text _membersText;
	QPixmap _icon;
	QString _groupId;
	QString _callId;
	QString _pin;
	QString _subject;
	QString _caller;
	QVariantList _callees;
	bool _incoming = false;
	bool _video = false;
	bool _conference = false;
	int _state = StateWaiting;
	quint32 _createId = 0;
	bool _meeting = false;
	bool _sip = false;
	bool _released = false;
	bool _invited = false;
	bool _withdrawn = false;
	// The box dialled its call (placed or accepted it).
	bool _dialled = false;
	// The box has closed (it may still fade out).
	bool _closed = false;
	// Calls the MCU made back into this box's call, by their keys.
	QStringList _callbackKeys;
	bool _endingGuard = false;
	int _endedBy = 0; // how the meeting ended without the user (VideoMainWindow::Ending), 0 while it did not
	bool _over = false;
	QTimer *_closeTimer = nullptr;
};
