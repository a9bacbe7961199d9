#pragma once

// The profile of a channel or a bot: the cover with its ID line, an enter or subscribe button
// beside a share button, the description, for a channel its organisation with the introduction
// folded in or out, and the actions (search, clear, QR code). A bot's page also follows the bot
// record and unsubscriptions made elsewhere, and offers nothing but entering for a bot that is not
// public. Subscription results act on the page's own peer only.

#include "profile/profileinnerbase.h"

#include "gui/text/text.h"

class FlatButton;
class LinkButton;

class ProfileChannelInner : public ProfileInnerBase {
	Q_OBJECT

public:
	ProfileChannelInner(ProfileWidget *profile, ScrollArea *scroll, Xmpp::Peer *peer);

	Xmpp::Peer *peer() const override;
	int countHeight() const override;

	bool isBot() const { return _bot; }
	bool subscribed() const { return _subscribed; }
	QString idLine() const { return _idLine; }
	FlatButton *enterButton() const { return _enter; }
	FlatButton *subscribeButton() const { return _subscribe; }
	FlatButton *shareButton() const { return _share; }
	LinkButton *historyLink() const { return _history; }
	LinkButton *searchLink() const { return _search; }
	LinkButton *clearLink() const { return _clear; }
	LinkButton *qrCodeLink() const { return _qrCode; }

public slots:
	void onSendMessage();
	void onSubscribe();
	void onSubscribeResult(QString name, int errorCode, QString info);
	void onUnsubscribeResult(QString name, int errorCode, QString info);
	void onSearchResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void onShareContact();
	void onBotsUpdated(QString name);
	void onToggleOrganizationIntro();
	void onEnableNotifications();
	void onScanHistory();
	void onSearchInPeer();
	void onClearHistory();
	void onClearHistorySure();
	void onCreateQrcode();

protected:
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void relayout() override;

private:
	void refreshInfo();
	void updateControls();
	void refreshAll();
	bool isPublic() const;
	void updateCursor();

	bool _bot = false;
	bool _subscribed = false;
	Text _nameText;
	QString _nickname, _description, _idLine, _organization, _organizationDescription, _organizationLine;
	bool _hasPhoto = false;
	FlatButton *_enter = nullptr;
	FlatButton *_subscribe = nullptr;
	FlatButton *_share = nullptr;
	Text _descriptionText;
	int _descriptionHeight = 0;
	LinkButton *_introduce = nullptr;
	Text _introText;
	int _introHeight = 0;
	bool _introShown = false;
	LinkButton *_history = nullptr;
	LinkButton *_search = nullptr;
	LinkButton *_clear = nullptr;
	LinkButton *_qrCode = nullptr;
	int _descriptionTop = 0;
	int _organizationTop = 0;
	int _actionsTop = 0;
};
