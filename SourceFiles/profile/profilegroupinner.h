#pragma once

// The profile of a group: the cover (photo, name, key icon, Pexi ID, member count), a row of
// buttons by the signed-in user's role, the news, the cloud storage use, ten switches, the actions
// (search, clear, exports, QR code) and, below, the join applications and the member list with
// their management links. The owner and managers rename the group, change its photo and set its
// Pexi ID here. Lists and management: profilegroupmembers.cpp; exports: profileexport.h.

#include "profile/profileinnerbase.h"

#include "gui/text/text.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>

class BoxButton;
class FlatButton;
class FlatCheckbox;
class LinkButton;

namespace Xmpp {
class Group;
class User;
} // namespace Xmpp

class ProfileGroupInner : public ProfileInnerBase {
	Q_OBJECT

public:
	// The ten switches, in the page's order.
	enum Switch {
		Notifications,
		ScreenshotPunish,
		RemoteDestroy,
		VoiceOnly,
		MembersMuted,
		PexiIdSearchable,
		Public,
		MemberSendTopMessage,
		AutoAgree,
		MemberInvisible,
		SwitchCount,
	};

	ProfileGroupInner(ProfileWidget *profile, ScrollArea *scroll, Xmpp::Peer *peer);
	~ProfileGroupInner() override;

	Xmpp::Peer *peer() const override;
	int countHeight() const override;
	void scrolledTo(int scrollTop) override;
	void decreaseExtraHeight(int distanceToBottom) override;

	bool isOwner() const { return _isOwner; }
	bool isManager() const { return _isManager; }
	bool isMember() const { return _isMember; }
	QString pexiIdText() const { return _pexiIdText; }
	QString capacityText() const { return _capacityText; }
	QString photoStatus() const { return _photoStatus; }
	// Where the capacity value starts, from the column's left.
	static int capacityValueSkip();
	FlatCheckbox *switchBox(Switch which) const { return _switches[which]; }
	FlatButton *sendButton() const { return _send; }
	FlatButton *shareButton() const { return _share; }
	FlatButton *inviteButton() const { return _invite; }
	FlatButton *joinButton() const { return _join; }
	FlatButton *videoButton() const { return _video; }
	LinkButton *pexiIdLink() const { return _pexiIdLink; }
	LinkButton *searchLink() const { return _search; }
	LinkButton *clearLink() const { return _clear; }
	LinkButton *exportMembersLink() const { return _exportMembers; }
	LinkButton *qrCodeLink() const { return _qrCode; }
	LinkButton *exportHistoryLink() const { return _exportHistory; }
	// The member rows in display order (user ids).
	QStringList memberIds() const;
	// Where the rows and their links lie, in page coordinates: the first row's top of each list, a
	// row's height, and the name rectangle that opens the rename box.
	int applicationRowsTop() const;
	int memberRowsTop() const;
	int rowHeight() const { return _rowHeight; }
	QRect nameRect() const;
	// The points on a row's links: remove and manager.
	QPoint removeLinkAt(int row) const;
	QPoint managerLinkAt(int row) const;
	// The rename and Pexi ID checks (the box texts of a refusal; empty when the text is sent).
	static QString groupNameRefusal(const QString &text);
	static QString pexiIdRefusal(const QString &text);

public slots:
	void updateSelected();
	void onJoinGroup();
	void onShareContact();
	void onStartVideo();
	void onSendMessage();
	void onSearchInPeer();
	void onEnableNotifications();
	void onScreenshotPunish();
	void onEnableRemoteDestroy();
	void onVoiceOnlyMode();
	void onMembersMutedMode();
	void onGroupPexiIdSearchable();
	void onGroupPublicSwitch();
	void onMemberSendTopMessage();
	void onGroupAutoRequestAgree();
	void onHideMember();
	void onClearHistory();
	void onClearHistorySure();
	void onExportMembers();
	void onExportHistory();
	QString getGenderZH(int gender);
	void onCreateQrcode();
	void onAddParticipant();
	void onUpdatePhoto();
	void onUpdatePhotoCancel();
	void onPhotoUpdateDone(QString peer);
	void onPhotoUpdateFail(QString peer);
	void onPhotoUpdateStart();
	void onAcceptConfirm();
	void onRejectConfirm();
	void onKickConfirm();
	void onSetManagerConfirm();
	void onDelManagerConfirm();
	void onGroupUpdated(Xmpp::Group *group);
	void onUserUpdated(Xmpp::User *user);
	void onGroupApplicationRecordsUpdated();
	void onPeerRemoved(Xmpp::Peer *p);
	void onGroupsSearched(QString id, int result, int found, bool groupFound);
	void onGroupPublicSwitchChanged(QString group, bool ps);
	void onGroupPexiIdSearchableChanged(QString group, bool as);
	void onGroupRemoteDestroyChange(QString group, bool ps);
	void onGroupPexiIDSetResult(int code, QString info);
	void onCloudCapacityUpdate(bool flag, QString peername, QString info);
	void onGroupPexiIdSet();
	// Opens the rename box (a click on the name of a group one manages).
	void onRenameGroup();
	// The chosen picture: refused with a status, or handed to the crop box.
	void setPhotoImage(const QImage &image);

protected:
	bool event(QEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void mouseLeftToChild(QEvent *e) override;
	void relayout() override;

private:
	struct RowCache {
		Text name;
		int nameWidth = -1;
		Text status;
		bool isOwner = false;
		bool isManager = false;
	};

	Xmpp::Group *group() const;
	void refreshGroupInfo();
	void updateControls();
	void refreshAll();
	void clearGroupData();
	void setPhotoStatus(const QString &text);
	void refreshApplications();
	void refreshMembers();
	void preloadPhotos();
	bool canManage() const { return _isOwner || _isManager; }
	bool serverVideo() const;
	bool membersShown() const;
	int nameLeft() const;
	// The bottom of the part above the lists (the base of the list sections).
	int listsBase() const;
	int linkLineTop(int rowTop) const;
	void paintApplications(QPainter &p, int top, const QRect &clip);
	void paintMembers(QPainter &p, int top, const QRect &clip);
	void updateCursor();
	// The click on a switch: false (nothing sent) when it is disabled or the group is gone.
	Xmpp::Group *switchClicked(Switch which);
	void showConfirm(const QString &text, const QString &confirmText, void (ProfileGroupInner::*slot)());
	Xmpp::User *userOf(const QString &id) const;
	void sentManagement();

	bool _isOwner = false;
	bool _isManager = false;
	bool _isMember = false;
	Text _nameText;
	QString _name, _pexiIdText, _news, _memberCountText, _capacityText, _photoStatus;
	LinkButton *_pexiIdLink = nullptr;
	bool _hasPhoto = false;
	BoxButton *_upload = nullptr;
	FlatButton *_send = nullptr;
	FlatButton *_share = nullptr;
	FlatButton *_invite = nullptr;
	FlatButton *_join = nullptr;
	FlatButton *_video = nullptr;
	Text _newsText;
	int _newsTop = 0;
	int _newsHeight = 0;
	std::array<FlatCheckbox*, SwitchCount> _switches = {};
	LinkButton *_search = nullptr;
	LinkButton *_clear = nullptr;
	LinkButton *_exportMembers = nullptr;
	LinkButton *_qrCode = nullptr;
	LinkButton *_exportHistory = nullptr;
	int _settingsTop = 0;
	int _actionsTop = 0;

	// The lists. Users are kept by id and looked up at use: one removed meanwhile does nothing.
	int _rowHeight = 0;
	int _removeWidth = 0;
	int _managerWidth = 0;
	int _hoveredMember = -1;
	int _hoveredApplication = -1;
	int _preloadTop = 0;
	QString _removeOver, _removeDown, _removeTarget;
	QString _acceptOver, _acceptDown, _acceptTarget;
	QString _rejectOver, _rejectDown, _rejectTarget;
	QString _managerOver, _managerDown, _managerTarget;
	QStringList _members;
	QStringList _managers;
	std::vector<std::unique_ptr<RowCache>> _memberRows;
	QStringList _applicants;
	std::vector<std::unique_ptr<RowCache>> _applicationRows;
	QPoint _lastMousePos;
	bool _nameOver = false;
};
