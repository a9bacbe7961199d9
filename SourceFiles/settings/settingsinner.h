#pragma once

// The content of the settings page: the signed-in user's profile, cloud capacity, the security and
// privacy switches, the password retention, the chat options and the account buttons, in one column
// centred in the page. Built and refilled from the records, laid out and painted by one walk down
// the column (settingsinner.cpp), acting through the session manager, the
// boxes and the local settings (settingsinner_actions.cpp).

#include "gui/animation.h"
#include "gui/text/text.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class BoxButton;
class Button;
class FlatButton;
class FlatCheckbox;
class LinkButton;
class Painter;
class PropertySetBox;

namespace Xmpp {
class Peer;
class User;
struct UserSettings;
} // namespace Xmpp

class SettingsInner : public QWidget, public Animated {
	Q_OBJECT

public:
	enum TempDirState {
		ClearFailed = 0,
		Empty = 1,
		Exists = 2,
		Clearing = 3,
		Cleared = 4,
	};

	// A privacy switch: its box, the record field it shows and how a change is sent.
	struct PrivacySwitch {
		FlatCheckbox *box = nullptr;
		bool Xmpp::UserSettings::*field = nullptr;
		std::function<QString(bool)> send;
	};

	SettingsInner(QWidget *parent, Xmpp::User *self);
	~SettingsInner() override;

	void reloadData();
	void updateOnlineDisplay();
	void showAll();
	void updateSize(int width);
	void syncPasswordRetention();
	void updateChatBackground();
	void needBackgroundUpdate(bool tile);

	TempDirState tempDirState() const { return _tempDirState; }
	const QStringList &labels() const { return _labels; }
	QString phoneText() const { return _phoneText; }
	QString pexiIdText() const { return _pexiIdText; }
	QString dutyCaption() const { return _dutyCaption; }
	QString capacityText() const { return _capacityText; }
	QString remark() const { return _remark; }
	const QPixmap &backgroundPreview() const { return _background; }
	// The last paint showed the chosen background still downloading.
	bool backgroundLoadingShown() const { return _backgroundLoading; }
	QRect backgroundRect() const;
	QList<QPoint> labelPositions() const;

	// Name and photo areas of the pointer handling.
	QRect nameRect() const;
	QRect photoRect() const;

	bool animStep(double ms) override;

public slots:
	void onUserUpdated(Xmpp::User *user);
	void onForbiddenChange(bool forbidden);
	void peerUpdated(Xmpp::Peer *data);
	void onChangePassword();
	void onUpdatePhoto();
	void onPexiID();
	void onPexiIDSetResult(int code, QString info);
	void resetDepartment();
	void resetDepartmentGroup();
	void resetDuty();
	void onSingleCloudCapacityClick();
	void onNewMsgRing();
	void onSendReadReceipts();
	void onSendBurnReceipts();
	void onShowPhoneNumber();
	void onShowReceipts();
	void onMeCanbeSearchedByID();
	void onMeCanSearchedByPhoneNum();
	void onScreenshotPunishment();
	void onModeHide();
	void onDontAskDownloadPath();
	void onDownloadPathEdit();
	void onDownloadPathEdited();
	void onDownloadPathClear();
	void onDownloadPathClearSure();
	void onTempDirCleared(int task);
	void onTempDirClearFailed(int task);
	void onBackFromGallery();
	void onBackFromFile();
	void onBackReset();
	void onNeverSavePassword();
	void onSavePasswordOneWeek();
	void onSavePasswordOneMonth();
	void onSavePasswordForever();
	void onInternetStateChange(bool isAvailable);
	void onEditLabels();
	void onLabelsChanged();
	void onUserSettingResult(QString requestId, bool accepted);
	void onCapacityUpdate(bool ok, QString peer, QString info);
	void onPhotoUploadDone(QString peer);
	void onPhotoUploadFailed(QString peer);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	Xmpp::User *selfRecord() const;
	Xmpp::UserSettings *settingsRecord() const;
	bool editingForbidden() const;
	// The department and its group are set only on a password or code sign-in, not a token one.
	bool departmentLocked() const;
	bool passwordLogin() const;
	void relayout();
	// Places the children (p null) or paints between them: one walk keeps both in step.
	void walkRows(Painter *p);
	void refreshPhotoLink(Xmpp::User *user, bool withImage);
	void layoutName(const QString &name);
	void setDepartmentTexts(Xmpp::User *user);
	void setDutyText(const QString &duty);
	void setDepartmentGroupText(const QString &group);
	QString downloadPathText() const;
	void sendPrivacy(const PrivacySwitch &entry);
	void tickPrivacyFromRecord();
	void retentionClicked(FlatCheckbox *box, qint64 duration);
	bool pickImage(QImage &image);
	void paintBackgroundRow(Painter &p, int top);
	void paintBackgroundLoading(Painter &p, const QRect &square);

	int _left = 0;

	QString _departmentText, _departmentCaption;
	LinkButton *_department = nullptr;
	QString _departmentGroupText, _departmentGroupCaption;
	LinkButton *_departmentGroup = nullptr;
	QString _dutyText, _dutyCaption;
	LinkButton *_duty = nullptr;
	QString _pendingDuty;

	Text _nameText;
	QString _name;
	TextLinkPtr _photoLink;
	FlatButton *_changePassword = nullptr;
	LinkButton *_cancelUpload = nullptr;
	BoxButton *_setPhoto = nullptr;
	bool _nameOver = false, _photoOver = false;
	anim::FloatValue _photoFade;
	QString _photoUploadError;

	QString _phoneText;
	QString _pexiIdText;
	LinkButton *_pexiId = nullptr;

	Text _locationText, _remarkText;
	QString _location, _remark;
	int _locationHeight = 0, _remarkHeight = 0;

	QList<int> _labelX, _labelY;
	QStringList _labels;
	LinkButton *_editLabels = nullptr;

	QString _capacityText;
	LinkButton *_capacity = nullptr;

	FlatCheckbox *_appLock = nullptr;
	FlatCheckbox *_screenshotPunish = nullptr;
	FlatCheckbox *_secModeHidden = nullptr;
	FlatCheckbox *_readReceipts = nullptr;
	FlatCheckbox *_burnReceipts = nullptr;
	FlatCheckbox *_showReceipts = nullptr;
	FlatCheckbox *_showPhone = nullptr;
	FlatCheckbox *_phoneSearchable = nullptr;
	FlatCheckbox *_pexiIdSearchable = nullptr;
	FlatCheckbox *_governmentDiscover = nullptr;
	QList<PrivacySwitch> _privacy;
	// Requests under way, by request id: the box waits disabled for the outcome.
	QHash<QString, FlatCheckbox*> _pendingPrivacy;

	FlatCheckbox *_neverSave = nullptr;
	FlatCheckbox *_saveWeek = nullptr;
	FlatCheckbox *_saveMonth = nullptr;
	FlatCheckbox *_saveForever = nullptr;

	FlatCheckbox *_dontAskDownloadPath = nullptr;
	int _downloadPathWidth = 0;
	LinkButton *_downloadPath = nullptr;
	LinkButton *_downloadPathClear = nullptr;
	TempDirState _tempDirState = Empty;

	FlatCheckbox *_newMsgRing = nullptr;

	QPixmap _background;
	LinkButton *_backFromGallery = nullptr;
	LinkButton *_backFromFile = nullptr;
	LinkButton *_backReset = nullptr;
	bool _needBackgroundUpdate = false;
	// While a chosen background downloads: its blurred thumbnail and the moving loader.
	bool _backgroundLoading = false;
	int _backgroundTop = 0;
	qint64 _loadingThumbKey = 0;
	QPixmap _loadingThumb;
	QTimer _backgroundLoadingTimer;

	FlatButton *_syncData = nullptr;
	FlatButton *_logout = nullptr;
	FlatButton *_logoutAndQuit = nullptr;
};
