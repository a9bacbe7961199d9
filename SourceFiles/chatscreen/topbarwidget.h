#pragma once

// The bar across the top of the right-hand pane: the open view's title (painted by the view through
// the main widget), the peer's actions, and the selection mode with its count and actions. While a
// view slides in all controls are hidden.

#include "gui/animation.h"
#include "gui/twidget.h"

#include <functional>

class FlatButton;
class LinkButton;
class PlainShadow;
class ChatSelectionHub;
class ChatSendHub;
class ChatViewsHub;
class HistoryWidgetBase;

namespace style {
struct BoxButton;
} // namespace style

namespace Xmpp {
class Peer;
class XmppManager;
} // namespace Xmpp

class TopBarWidget : public TWidget, public Animated {
	Q_OBJECT

public:
	// The hub's roles the bar asks: its views (the open chat, profile or files, navigation), the
	// selection's actions, and closing the chat; and the chat screen whose attention panel and
	// selection it shows. Not owned; they outlive the bar.
	TopBarWidget(QWidget *parent, ChatViewsHub *views, ChatSelectionHub *selection, ChatSendHub *send,
		HistoryWidgetBase *screen = nullptr);

	void showSelected(int count, bool canDelete, bool canForward);
	int selectedCount() const { return _selectedCount; }
	void startAnim();
	void stopAnim();
	void updateControls();
	void updateWideMode() { updateControls(); }
	void attentionPanelToggled(bool shown) { updateControls(); }
	// The open group's member count on the status line; a click opens the member popup.
	LinkButton *membersButton() const { return _members; }
	// The own chat's file categories in its place, else the peer's files.
	FlatButton *mediaButton() const;
	// The hover highlight given to the title painter, 0..1.
	double hoverValue() const { return _over.current(); }
	int selectionTextLeft() const { return _selectionTextLeft; }

	void prepareForGrab() override;
	void finishGrab() override;
	void mouseLeftToChild(QEvent *e) override;
	void mouseEnteredFromChild(QEvent *e) override;
	bool animStep(double ms) override;

signals:
	void clicked();

public slots:
	void onForwardSelection();
	void onDeleteSelection();
	void onRemoteDestroySelection();
	void onMoveToCategorySelection();
	void onClearSelection();
	void onCleanFileSelection();
	void onInfoClicked();
	void onGroupMembers();
	void onScanFiles();
	void onShowAttention();
	void onHideAttention();
	void onDeleteContact();
	void onDeleteContactSure();
	void onDeleteAndExit();
	void onDeleteAndExitSure();
	void onDisbandGroup();
	void onDisbandGroupSure();
	void onTransferGroupOwner();
	void onUnsubscribeChannel();
	void onUnsubscribeChannelSure();
	void onUnsubscribeBot();
	void onUnsubscribeBotSure();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void layoutControls();
	// The selection's actions centred, squeezed while they do not fit; the room left on the right.
	int layoutSelection(int right);
	void hideButtons();
	void hover(double to);
	// Closes the chat and the box, then asks the service to drop the profile's contact or group.
	void leaveProfilePeer(bool group, const std::function<void(Xmpp::XmppManager*, const QString&)> &request);
	// The peer of the open profile page, null when none.
	Xmpp::Peer *profilePeer() const;
	// The profile's channel the user follows, or its public bot he follows; null otherwise.
	Xmpp::Peer *unsubscribablePeer(bool bot) const;
	// Every selected message of the open chat may be destroyed on the peer's side too.
	bool selectionRemotelyDestroyable(Xmpp::Peer *chat) const;
	void confirm(const QString &text, const QString &button, const style::BoxButton &st, void (TopBarWidget::*sure)());

	ChatViewsHub *_views = nullptr;
	ChatSelectionHub *_selection = nullptr;
	ChatSendHub *_send = nullptr;
	HistoryWidgetBase *_screen = nullptr;
	anim::FloatValue _over;
	int _selectedCount = 0;
	bool _canDelete = false;
	bool _canForward = false;
	QString _selectedText;
	int _selectionTextLeft = 0;
	int _selectionTextWidth = 0;
	bool _animating = false;
	// Of the clear, forward and delete buttons as made, and the widest action text.
	int _selectionButtonsWidth = 0;
	int _widestActionText = 0;
	// Where the controls on the right begin: the title is painted left of it.
	int _titleRight = 0;

	FlatButton *_clearSelection = nullptr;
	FlatButton *_remoteDestroy = nullptr;
	FlatButton *_forward = nullptr;
	FlatButton *_delete = nullptr;
	FlatButton *_moveToCategory = nullptr;
	FlatButton *_cleanFile = nullptr;
	LinkButton *_members = nullptr;
	FlatButton *_info = nullptr;
	FlatButton *_media = nullptr;
	FlatButton *_overviewType = nullptr;
	FlatButton *_attention = nullptr;
	FlatButton *_attentionSelect = nullptr; // while the panel is open
	FlatButton *_leaveGroup = nullptr;
	FlatButton *_disbandGroup = nullptr;
	FlatButton *_transferOwner = nullptr;
	FlatButton *_deleteContact = nullptr;
	FlatButton *_unsubscribeChannel = nullptr;
	FlatButton *_unsubscribeBot = nullptr;
	PlainShadow *_sideShadow = nullptr;
	PlainShadow *_bottomShadow = nullptr;
};
