#include "chatscreen/topbarwidget.h"

#include "chatscreen/historywidgetbase.h"
#include "model/hubpanes.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "boxes/simplelistbox.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "model/history/history_item.h"
#include "xmpp/xmppbot.h"
#include "xmpp/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppmessageobject.h"

#include "gui/flatbutton.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

#include <QMouseEvent>
#include <QPainter>

TopBarWidget::TopBarWidget(QWidget *parent, ChatScreenHub *hub)
: TWidget(parent)
, _hub(hub)
, _clearSelection(new FlatButton(this, lang(lng_selected_clear), st::topBarButton))
, _remoteDestroy(new FlatButton(this, lang(lng_selected_remote_destroy), st::topBarActionButton))
, _forward(new FlatButton(this, lang(lng_selected_forward), st::topBarActionButton))
, _delete(new FlatButton(this, lang(lng_selected_delete), st::topBarActionButton))
, _members(new LinkButton(this, QString(), st::btnDefLink))
, _info(new FlatButton(this, lang(lng_info_goup), st::topBarButton))
, _media(new FlatButton(this, lang(lng_media_type_group), st::topBarButton))
, _attention(new FlatButton(this, lang(lng_attach_attention), st::topBarAttentionButton))
, _attentionSelect(new FlatButton(this, lang(lng_attach_attention), st::topBarAttentionSelectButton))
, _leaveGroup(new FlatButton(this, lang(lng_profile_delete_and_exit), st::topBarButton))
, _disbandGroup(new FlatButton(this, lang(lng_profile_disband_group), st::topBarButton))
, _transferOwner(new FlatButton(this, lang(lng_profile_transfer_group_owner), st::topBarButton))
, _deleteContact(new FlatButton(this, lang(lng_profile_delete_contact), st::topBarButton))
, _unsubscribeChannel(new FlatButton(this, lang(lng_channel_unsubscribe_btn), st::topBarButton))
, _unsubscribeBot(new FlatButton(this, lang(lng_bot_unsubscribe_btn), st::topBarButton))
, _sideShadow(new PlainShadow(this, st::shadowColor))
, _bottomShadow(new PlainShadow(this, st::shadowColor)) {
	connect(_leaveGroup, &FlatButton::clicked, this, &TopBarWidget::onDeleteAndExit);
	connect(_disbandGroup, &FlatButton::clicked, this, &TopBarWidget::onDisbandGroup);
	connect(_transferOwner, &FlatButton::clicked, this, &TopBarWidget::onTransferGroupOwner);
	connect(_deleteContact, &FlatButton::clicked, this, &TopBarWidget::onDeleteContact);
	connect(_unsubscribeChannel, &FlatButton::clicked, this, &TopBarWidget::onUnsubscribeChannel);
	connect(_unsubscribeBot, &FlatButton::clicked, this, &TopBarWidget::onUnsubscribeBot);
	connect(_clearSelection, &FlatButton::clicked, this, &TopBarWidget::onClearSelection);
	connect(_remoteDestroy, &FlatButton::clicked, this, &TopBarWidget::onRemoteDestroySelection);
	connect(_forward, &FlatButton::clicked, this, &TopBarWidget::onForwardSelection);
	connect(_delete, &FlatButton::clicked, this, &TopBarWidget::onDeleteSelection);
	connect(_info, &FlatButton::clicked, this, &TopBarWidget::onInfoClicked);
	connect(_media, &FlatButton::clicked, this, &TopBarWidget::onScanFiles);
	connect(_attention, &FlatButton::clicked, this, &TopBarWidget::onShowAttention);
	connect(_attentionSelect, &FlatButton::clicked, this, &TopBarWidget::onHideAttention);
	connect(_members, &LinkButton::clicked, this, &TopBarWidget::onGroupMembers);
	// A group's owner, managers, members or their visibility changed: its buttons may change.
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::peersGroupUpdated, this, [this](Xmpp::Group *group) {
			const auto hub = main();
			const auto profile = profilePeer();
			const auto shown = profile ? profile->name() : hub ? hub->activePeer() : PeerName();
			if (group && group->name() == shown) {
				updateControls();
			}
		});
	}
	_info->setWidth(-10);
	// Text width plus 10, as information: side by side, texts at their bare widths ran together.
	_media->setWidth(-10);
	_attention->setWidth(-10);
	_attentionSelect->setWidth(-10);
	setCursor(Qt::PointingHandCursor);
	updateControls();
}

void TopBarWidget::hideButtons() {
	for (const auto button : { _clearSelection, _remoteDestroy, _forward, _delete, _info, _media, _attention,
			_attentionSelect, _leaveGroup, _disbandGroup, _transferOwner, _deleteContact, _unsubscribeChannel,
			_unsubscribeBot }) {
		button->hide();
	}
	_members->hide();
}

ChatScreenHub *TopBarWidget::main() const {
	return _hub;
}

void TopBarWidget::showSelected(int count, bool canDelete, bool canForward) {
	_selectedCount = count;
	_canDelete = canDelete;
	_canForward = canForward;
	const auto files = _hub && _hub->overviewPage();
	_selectedText = (count <= 0) ? QString()
		: files ? lng_selected_file_count(lt_count, count) : lng_selected_count(lt_count, count);
	updateControls();
	update();
}

void TopBarWidget::startAnim() {
	hideButtons();
	_animating = true;
}

void TopBarWidget::stopAnim() {
	_animating = false;
	_sideShadow->setVisible(cWideMode());
	updateControls();
}

void TopBarWidget::updateControls() {
	if (_animating) {
		layoutControls();
		return;
	}
	const auto hub = main();
	const auto profile = profilePeer();
	const auto me = Xmpp::self();
	const auto peers = Xmpp::peerData();
	const auto chatId = hub ? hub->historyPeer() : PeerName();
	const auto chat = chatId.isEmpty() ? nullptr : peers->peer(chatId);
	hideButtons();
	const auto group = (profile && profile->isGroup()) ? static_cast<Xmpp::Group*>(profile) : nullptr;
	if (profile && profile->isUser() && peers->isContact(profile->name())) {
		// The actions of a contact's or one's own group's profile, and nothing else.
		_deleteContact->setVisible(profile->name() != Xmpp::customerServerName());
	} else if (group && group->members().contains(me)) {
		const auto owner = (group->owner() == me);
		_disbandGroup->setVisible(owner);
		_transferOwner->setVisible(owner);
		_leaveGroup->setVisible(!owner);
	} else if (!profile && _selectedCount > 0) {
		_clearSelection->show();
		_delete->setVisible(_canDelete);
		_forward->setVisible(_canForward);
		_remoteDestroy->setVisible(selectionRemotelyDestroyable(chat));
	} else if (chat && chat->isCustomerService()) {
		_info->setText(lang(lng_info_uer));
		_info->setWidth(-10);
		_info->setVisible(!profile);
	} else if (chat) {
		_info->setText(lang(chat->isGroup() ? lng_info_goup : chat->isChannel() ? lng_info_channel
			: chat->isBot() ? lng_info_bot : lng_info_uer));
		// The own chat is the user's cloud: its files are browsed by category.
		_media->setText(lang(chat->isSelf() ? lng_overview_type_title : chat->isGroup() ? lng_media_type_group
			: chat->isChannel() ? lng_media_type_channel_history : lng_media_type_user));
		_info->setWidth(-10);
		_media->setWidth(-10);
		_info->setVisible(!chat->isSelf() && !profile);
		const auto noFiles = cNoFile() && (chat->isUser() || chat->isGroup()) && !chat->isSelf();
		_media->setVisible(!(hub && hub->overviewPage()) && !chat->isBot() && !noFiles);
		if (chat->isGroup() && !profile) {
			const auto screen = hub ? dynamic_cast<HistoryWidgetBase*>(hub->historyWidget()) : nullptr;
			const auto open = screen && screen->isAttentionPanelShown();
			_attention->setVisible(!open);
			_attentionSelect->setVisible(open);
		}
		// A group may hide its member list from plain members.
		const auto chatGroup = chat->asGroup();
		if (chatGroup && !profile && (!chatGroup->memberHide() || chatGroup->owner() == me
				|| chatGroup->groupManagers().contains(me))) {
			_members->setText(lng_chat_status_members(lt_count, chatGroup->members().size()));
			_members->show();
		}
	}
	_unsubscribeChannel->setVisible(unsubscribablePeer(false) != nullptr);
	_unsubscribeBot->setVisible(unsubscribablePeer(true) != nullptr);
	_sideShadow->setVisible(cWideMode());
	layoutControls();
	update();
}

Xmpp::Peer *TopBarWidget::unsubscribablePeer(bool bot) const {
	const auto peer = profilePeer();
	if (!peer) {
		return nullptr;
	} else if (bot) {
		const auto record = peer->asBot();
		return (record && record->isPublic() && Xmpp::peerData()->isSubscribedBot(peer->name())) ? peer : nullptr;
	}
	return (peer->isChannel() && Xmpp::peerData()->isSubscribedChannel(peer->name())) ? peer : nullptr;
}

// Only one's own messages, never a vote or review card, in a chat whose peer takes the command;
// in a group that does not allow it only for its owner and managers.
bool TopBarWidget::selectionRemotelyDestroyable(Xmpp::Peer *chat) const {
	const auto hub = main();
	const auto screen = hub ? hub->historyWidget() : nullptr;
	if (!chat || !screen || chat->isCustomerService() || chat->isChannel() || chat->isBot() || chat->isSelf()) {
		return false;
	}
	const auto me = Xmpp::self();
	if (const auto group = chat->asGroup(); group && !group->remoteDestroy()
			&& group->owner() != me && !group->groupManagers().contains(me)) {
		return false;
	}
	QMap<QString, HistoryItem*> selected;
	screen->fillSelectedItems(selected);
	if (selected.isEmpty()) {
		return false;
	}
	for (const auto item : qAsConst(selected)) {
		const auto message = item ? item->message() : nullptr;
		if (!message || !item->isOutgoing() || message->type() == Xmpp::Message::GroupVote
				|| message->type() == Xmpp::Message::GroupReview) {
			return false;
		}
	}
	return true;
}

Xmpp::Peer *TopBarWidget::profilePeer() const {
	const auto hub = main();
	const auto page = hub ? hub->profilePage() : nullptr;
	return page ? Xmpp::peerData()->peer(page->property("peer").toString()) : nullptr;
}

void TopBarWidget::confirm(const QString &text, const QString &button, const style::BoxButton &st,
		void (TopBarWidget::*sure)()) {
	const auto box = new ConfirmBox(text, button, st, QString(), st::cancelBoxButton);
	connect(box, &ConfirmBox::confirmed, this, sure);
	if (shellHost().hasMainWindow()) {
		shellHost().showBox(box);
	}
}

void TopBarWidget::onDeleteContact() {
	if (const auto peer = profilePeer(); peer && peer->isUser()) {
		confirm(lng_sure_delete_contact(lt_contact, peer->displayName()), lang(lng_box_delete), st::defaultBoxButton,
			&TopBarWidget::onDeleteContactSure);
	}
}

void TopBarWidget::leaveProfilePeer(bool group, const std::function<void(Xmpp::XmppManager*, const QString&)> &request) {
	const auto peer = profilePeer();
	if (!peer || (group ? !peer->isGroup() : !peer->isUser())) {
		return;
	}
	const auto name = peer->name();
	main()->closeChat();
	shellHost().hideBox();
	if (const auto session = Xmpp::xmppManager()) {
		request(session, name);
	}
}

void TopBarWidget::onDeleteContactSure() {
	leaveProfilePeer(false, [](Xmpp::XmppManager *session, const QString &name) {
		session->deleteContact(name, QString());
	});
}

void TopBarWidget::onUnsubscribeChannel() {
	if (const auto peer = unsubscribablePeer(false)) {
		confirm(lng_channel_sure_unsubscribe(lt_channel, peer->displayName()), lang(lng_channel_unsubscribe_btn),
			st::defaultBoxButton, &TopBarWidget::onUnsubscribeChannelSure);
	}
}

void TopBarWidget::onUnsubscribeChannelSure() {
	const auto peer = profilePeer();
	if (const auto session = Xmpp::xmppManager(); session && peer && peer->isChannel()) {
		session->unsubscribeChannel(peer->name());
	}
	shellHost().hideBox();
	if (const auto hub = main()) {
		hub->goBack();
	}
}

void TopBarWidget::onUnsubscribeBot() {
	if (const auto peer = unsubscribablePeer(true)) {
		confirm(lng_bot_sure_unsubscribe(lt_bot, peer->displayName()), lang(lng_bot_unsubscribe_btn),
			st::defaultBoxButton, &TopBarWidget::onUnsubscribeBotSure);
	}
}

void TopBarWidget::onUnsubscribeBotSure() {
	const auto peer = profilePeer();
	const auto bot = peer ? peer->asBot() : nullptr;
	if (const auto session = Xmpp::xmppManager(); session && bot && bot->isPublic()) {
		session->unsubscribeBot(peer->name());
	}
	shellHost().hideBox();
	if (const auto hub = main()) {
		hub->goBack();
	}
}

void TopBarWidget::onDeleteAndExit() {
	if (const auto peer = profilePeer(); peer && peer->isGroup()) {
		confirm(lng_sure_delete_and_exit(lt_group, peer->displayName()), lang(lng_box_leave), st::attentionBoxButton,
			&TopBarWidget::onDeleteAndExitSure);
	}
}

void TopBarWidget::onDeleteAndExitSure() {
	leaveProfilePeer(true, [](Xmpp::XmppManager *session, const QString &name) {
		session->leaveGroup(name, Xmpp::XmppResultHandlerPtr());
	});
}

void TopBarWidget::onDisbandGroup() {
	if (const auto peer = profilePeer(); peer && peer->isGroup()) {
		confirm(lng_sure_disband_group(lt_group, peer->displayName()), lang(lng_box_disband), st::attentionBoxButton,
			&TopBarWidget::onDisbandGroupSure);
	}
}

void TopBarWidget::onDisbandGroupSure() {
	leaveProfilePeer(true, [](Xmpp::XmppManager *session, const QString &name) {
		session->disbandGroup(name, Xmpp::XmppResultHandlerPtr());
	});
}

// Offered to the group's owner only; the service refuses anybody else as well.
void TopBarWidget::onTransferGroupOwner() {
	const auto peer = profilePeer();
	const auto group = peer ? peer->asGroup() : nullptr;
	if (!group || group->owner() != Xmpp::self() || !shellHost().hasMainWindow()) {
		return;
	}
	auto members = group->members();
	members.removeAll(group->owner());
	shellHost().showBox(new SimpleListBox(members, group, lang(lng_profile_transfer_group_owner)));
}

void TopBarWidget::layoutControls() {
	auto right = width();
	for (const auto button : { _delete, _forward, _remoteDestroy, _info, _media, _attention, _attentionSelect,
			_deleteContact, _unsubscribeChannel, _unsubscribeBot, _leaveGroup, _disbandGroup, _transferOwner }) {
		if (!button->isHidden()) {
			right -= button->width();
			button->move(right, 0);
		}
	}
	_clearSelection->move(0, 0);
	const QMargins padding = st::topBarForwardPadding;
	_members->move(padding.left() + (cWideMode() ? 0 : padding.right() - padding.left()),
		int(st::topBarHeight) - padding.bottom() - st::dlgHistFont->height);
	_sideShadow->setGeometry(0, 0, int(st::lineWidth), height());
	// Over the buttons, which fill the bar's height.
	_bottomShadow->setGeometry(0, height() - int(st::lineWidth), width(), int(st::lineWidth));
	_bottomShadow->raise();
}

void TopBarWidget::prepareForGrab() {
	_sideShadow->hide();
}

void TopBarWidget::finishGrab() {
	_sideShadow->setVisible(cWideMode());
}

void TopBarWidget::onGroupMembers() {
	const auto hub = main();
	if (const auto screen = hub ? hub->historyWidget() : nullptr) {
		screen->toggleGroupMembers();
	}
}

void TopBarWidget::onShowAttention() {
	const auto hub = main();
	if (const auto screen = hub ? dynamic_cast<HistoryWidgetBase*>(hub->historyWidget()) : nullptr) {
		screen->showAttentionPanel();
	}
}

void TopBarWidget::onHideAttention() {
	const auto hub = main();
	if (const auto screen = hub ? hub->historyWidget() : nullptr) {
		screen->hideAttentionPanel(false);
	}
}

void TopBarWidget::onForwardSelection() {
	if (const auto hub = main()) {
		hub->forwardSelected();
	}
}

void TopBarWidget::onDeleteSelection() {
	if (const auto hub = main()) {
		hub->deleteSelected();
	}
}

void TopBarWidget::onRemoteDestroySelection() {
	if (const auto hub = main()) {
		hub->remoteDestroySelected();
	}
}

void TopBarWidget::onClearSelection() {
	if (const auto hub = main()) {
		hub->clearSelectedItems();
	}
}

void TopBarWidget::onInfoClicked() {
	const auto hub = main();
	const auto peerId = hub ? hub->historyPeer() : PeerName();
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	if (peer && !peer->isSelf()) {
		hub->showPeerProfile(peer, false, -1, false);
	}
}

void TopBarWidget::onScanFiles() {
	const auto hub = main();
	const auto peerId = hub ? hub->historyPeer() : PeerName();
	if (const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId)) {
		hub->openMediaOverview(peer, 3, peer->isChannel() ? -4 : -2);
	}
}

void TopBarWidget::mousePressEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && e->pos().y() < height() && _selectedCount <= 0) {
		emit clicked();
	}
}

void TopBarWidget::enterEvent(QEvent *e) {
	_over = 1.;
	update();
	TWidget::enterEvent(e);
}

void TopBarWidget::leaveEvent(QEvent *e) {
	_over = 0.;
	update();
	TWidget::leaveEvent(e);
}

void TopBarWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::topBarBG->brush);
	if (_animating) {
		// The view sliding in draws the pictures of the two bars.
		if (const auto hub = main()) {
			hub->paintChatTopBar(p, 0., 0);
		}
		return;
	}
	if (_selectedCount > 0) {
		p.setFont(st::linkFont->qfont);
		p.setPen(st::black->pen);
		const auto left = _clearSelection->isHidden() ? 0 : _clearSelection->width();
		p.drawText(left, (height() - st::linkFont->height) / 2 + st::linkFont->ascent, _selectedText);
		return;
	}
	auto decrease = 0;
	for (const auto button : { _delete, _forward, _remoteDestroy, _info, _media, _attention, _attentionSelect,
			_deleteContact, _unsubscribeChannel, _unsubscribeBot, _leaveGroup, _disbandGroup, _transferOwner }) {
		if (!button->isHidden()) {
			decrease += button->width();
		}
	}
	if (const auto hub = main()) {
		hub->paintChatTopBar(p, _over, decrease);
	}
}

void TopBarWidget::resizeEvent(QResizeEvent *e) {
	layoutControls();
}
