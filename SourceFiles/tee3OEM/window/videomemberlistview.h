#pragma once

// The member column of the meeting window: the local user's own panel (VideoMemberInfoSelf) heads
// a list of the other members, grey while out of the room, tinted while their video is received.
// The meeting's caller gets camera, microphone and quit/reinvite controls on every row. Clicks
// become signals; the meeting window does the work.

#include "gui/listview/listview.h"
#include "records/peerimage.h"

#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QWidget>

class ImageButton;
class PlainShadow;

struct VideoMemberRecord {
	QString name;
	QString nickname;
	QString departmentPrefix;
	QString displayName; // full text; shortened copies are made from it
	QString pinyinName;
	bool joined = false;
	bool cameraPublished = false;
	bool subscribed = false;
	bool micClosed = true;
	int elideWidth = 0;
	QString elided;
	bool isCaller = false;
	// In the room under a display of its own, not a user the chat service vouches for: shown in
	// quotes and marked, without a photo or the host's controls.
	bool guest = false;
	Xmpp::PeerImagePtr photo;
};

class VideoMemberInfoSelf : public QWidget {
	Q_OBJECT

public:
	VideoMemberInfoSelf(const QString &subject, bool isCaller, bool conference, QWidget *parent);

	int panelHeight() const;
	ImageButton *cameraOpenButton() const { return _cameraOpenBtn; }
	ImageButton *cameraCloseButton() const { return _cameraCloseBtn; }
	ImageButton *audioOpenButton() const { return _audioOpenBtn; }
	ImageButton *audioCloseButton() const { return _audioCloseBtn; }
	ImageButton *quitButton() const { return _quitBtn; }
	ImageButton *subscribeButton() const { return _subscribeBtn; }
	ImageButton *addMemberButton() const { return _addMemberBtn; }
	QLabel *nameLabel() const { return _nameLabel; }

signals:
	void quitClick(QString name);
	void cameraOpenClick(QString name);
	void cameraCloseClick(QString name);
	void audioOpenClick(QString name);
	void audioCloseClick(QString name);
	void subMemberClick();
	void addMemberClick();
	void switchFormatClick();

public slots:
	void onQuitClick();
	void onCameraOpenClick();
	void onCameraCloseClick();
	void onAudioOpenClick();
	void onAudioCloseClick();
	void onVideoCameraPlugin();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QLabel *label(const QString &text, bool large, QColor color = Qt::black);

	QLabel *_subjectLabel = nullptr;
	QLabel *_nameLabel = nullptr;
	QLabel *_callerLabel = nullptr;
	bool _isConference = false;
	ImageButton *_cameraOpenBtn = nullptr;
	ImageButton *_cameraCloseBtn = nullptr;
	QLabel *_cameraLabel = nullptr;
	ImageButton *_audioOpenBtn = nullptr;
	ImageButton *_audioCloseBtn = nullptr;
	QLabel *_muteLabel = nullptr;
	ImageButton *_quitBtn = nullptr;
	QLabel *_quitLabel = nullptr;
	ImageButton *_subscribeBtn = nullptr;
	QLabel *_subscribeLabel = nullptr;
	ImageButton *_addMemberBtn = nullptr;
	QLabel *_addMemberLabel = nullptr;
	ImageButton *_switchFormatBtn = nullptr;
	QLabel *_switchFormatLabel = nullptr;
	PlainShadow *_line = nullptr;
	QLabel *_membersLabel = nullptr;
};

class VideoMemberListView : public QWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	enum Control { ControlNone = -1, ControlCamera = 0, ControlMicrophone = 1, ControlMembership = 2 };

	VideoMemberListView(const QString &roomId, const QString &subject, const QStringList &members,
		const QString &caller, bool conference, QWidget *parent);
	~VideoMemberListView() override;

	QString caller() const { return _caller; }
	QString subject() const { return _subject; }
	QStringList members() const { return _memberIds; }
	QStringList subscribedMembers() const;
	QStringList publishedMembers() const;
	// Whether the member id is listed as a guest.
	bool isGuest(const QString &id) const;
	// Listed and in the room.
	bool isJoined(const QString &id) const;
	const VideoMemberRecord *record(const QString &name) const { return _memberMap.value(name); }
	VideoMemberInfoSelf *selfInfo() const { return _selfInfo; }
	ListView *listView() const { return _listView; }

	// The control of a caller's row under (x, y) in row coordinates, for a row w wide.
	static Control controlAt(int x, int y, int w);

	// ListViewDelegate.
	void paintRow(Painter &p, ListView *view, int index, int state) override;
	QWidget *headerWidget(ListView *view) override;
	int headerSpacing(ListView *view) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	// ListViewDataSource.
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

signals:
	void inviteClick(QString name);
	void quitClick(QString name);
	void cameraOpenClick(QString name);
	void cameraCloseClick(QString name);
	void audioOpenClick(QString name);
	void audioCloseClick(QString name);
	void scribeClick(QString name);
	void unScribeClick(QString name);
	void subMemberClick();
	void addMemberClick();
	void switchFormatClick();

public slots:
	void onRemove();
	void onUserSubscribed(QString name);
	void onUserUnsubscribed(QString name);
	void onUserPublicCamera(QString name);
	void onUserUnpublicCamera(QString name);
	void onUserMicrophoneOpen(QString name);
	void onUserMicrophoneClose(QString name);
	void onUserJoinedRoom(QString roomid, QString name);
	void onUserLeftRoom(QString roomid, QString name);
	void onUserJoinedVideo(QString roomid, QString name);
	void onUserLeftVideo(QString roomid, QString name);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	VideoMemberRecord *makeRecord(const QString &id) const;
	void repaintMember(const QString &name);
	void switchSelf(ImageButton *hide, ImageButton *show);

	QString _roomId;
	QString _subject;
	QMap<QString, VideoMemberRecord *> _memberMap;
	QStringList _memberIds;
	ListView *_listView = nullptr;
	int _rowHeight = 0;
	ImageButton *_removeButton = nullptr;
	VideoMemberInfoSelf *_selfInfo = nullptr;
	QString _caller;
	bool _isCaller = false;
	bool _isConference = false;
};

// Draws a member's avatar circle at (x, y), side side: the photo when loaded, else the default.
void paintMeetingAvatar(QPainter &p, const Xmpp::PeerImagePtr &photo, int x, int y, int side);
