#pragma once

// The profile of a user (and of the customer-service account): the cover with the alias link and
// Pexi ID, one row of buttons chosen by the contact state and the server's flags, the labels,
// signature and contact info, and for contacts the notification switch and the chat actions. A
// page opened from a pending contact request accepts or ignores it.

#include "profile/profileinnerbase.h"

#include "gui/text/text.h"

#include <QPointer>
#include <QStringList>
#include <QVector>

class FlatButton;
class FlatCheckbox;
class LinkButton;
class PopupMenu;

namespace Xmpp {
class User;
} // namespace Xmpp

class ProfileUserInner : public ProfileInnerBase {
	Q_OBJECT

public:
	ProfileUserInner(ProfileWidget *profile, ScrollArea *scroll, Xmpp::Peer *peer, bool subscriptionRequest);

	Xmpp::Peer *peer() const override;
	int countHeight() const override;

	// What the page shows now, for the views that test it.
	bool isContact() const { return _isContact; }
	QString phone() const { return _phone; }
	QString pexiIdText() const { return _pexiIdText; }
	QStringList labels() const { return _labels; }
	QVector<QPoint> labelPositions() const;
	FlatButton *sendButton() const { return _send; }
	FlatButton *shareButton() const { return _share; }
	FlatButton *addButton() const { return _add; }
	FlatButton *ignoreButton() const { return _ignore; }
	FlatButton *videoButton() const { return _video; }
	LinkButton *aliasLink() const { return _alias; }
	FlatCheckbox *notificationsBox() const { return _notifications; }
	FlatCheckbox *screenshotBox() const { return _screenshot; }
	LinkButton *searchLink() const { return _search; }
	LinkButton *clearLink() const { return _clear; }
	// The copy menu's rectangle (the name area right of the photo).
	QRect menuArea() const;

public slots:
	void onAddToContacts();
	void onIgnoreContact();
	void onPlayPexiChat();
	void onShareContact();
	void onStartVideo();
	void onSendMessage();
	void onSearchInPeer();
	void onEnableNotifications();
	void onScreenshotPunish();
	void onClearHistory();
	void onClearHistorySure();
	void onPhotoUpdateDone(QString peer);
	void onPhotoUpdateFail(QString peer);
	void onPhotoUpdateStart();
	void onMenuDestroy(QObject *obj);
	void onCopyPhone();
	void onCopyUsername();
	void onAlias();
	void onNewContactAdded(QString name);
	void onUserUpdated(Xmpp::User *user);
	void onUsersSearched(QString id, int result, int found);
	void onSetUserAliasResult(bool flag, QString username, QString alias);
	void onServerParamAutoAddFriendChange(bool status);
	void onInternetStateChange(bool isAvailable);

protected:
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	void relayout() override;

private:
	Xmpp::User *user() const;
	void refreshUserInfo();
	void updateControls();
	void refreshAll();
	void updateCursor();
	bool customerService() const;
	bool serverVideo() const;
	bool autoAdd() const;
	int nameLeft() const;

	bool _subscriptionRequest = false;
	bool _isContact = false;
	bool _openChatAfterAdding = false;
	Text _nameText;
	QString _name, _phone, _pexiIdText, _location, _signature;
	QVector<int> _labelX, _labelY;
	QStringList _labels;
	bool _hasPhoto = false;
	FlatButton *_send = nullptr;
	FlatButton *_share = nullptr;
	FlatButton *_add = nullptr;
	FlatButton *_ignore = nullptr;
	FlatButton *_guide = nullptr;
	FlatButton *_video = nullptr;
	LinkButton *_alias = nullptr;
	Text _signatureText;
	int _signatureTop = 0;
	int _signatureHeight = 0;
	FlatCheckbox *_notifications = nullptr;
	FlatCheckbox *_screenshot = nullptr;
	LinkButton *_search = nullptr;
	LinkButton *_clear = nullptr;
	PopupMenu *_menu = nullptr;
};
