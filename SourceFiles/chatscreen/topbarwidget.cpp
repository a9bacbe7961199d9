#include "chatscreen/topbarwidget.h"

#include "core/navigation.h"
#include "chatscreen/historywidgetbase.h"
#include "model/hubpanes.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "boxes/simplelistbox.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "model/history/history_item.h"
#include "records/xmppbot.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"

#include "gui/flatbutton.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The overview's category of the own cloud's files to clean.
constexpr auto kCleanFilesCategory = -3;

} // namespace

TopBarWidget::TopBarWidget(QWidget *parent, ChatViewsHub *views, ChatSelectionHub *selection, ChatSendHub *send,
	HistoryWidgetBase *screen)
: TWidget(parent)
, _views(views)
, _selection(selection)
, _send(send)
, _screen(screen)
, _clearSelection(new FlatButton(this, lang(lng_selected_clear), st::topBarButton))
, _remoteDestroy(new FlatButton(this, lang(lng_selected_remote_destroy), st::topBarActionButton))
, _forward(new FlatButton(this, lang(lng_selected_forward), st::topBarActionButton))
, _delete(new FlatButton(this, lang(lng_selected_delete), st::topBarActionButton))
, _moveToCategory(new FlatButton(this, lang(lng_context_move_to_category), st::topBarActionButton))
, _cleanFile(new FlatButton(this, lang(lng_context_clean_file), st::topBarActionButton))
, _members(new LinkButton(this, QString(), st::btnDefLink))
, _info(new FlatButton(this, lang(lng_info_goup), st::topBarButton))
, _media(new FlatButton(this, lang(lng_media_type_group), st::topBarButton))
, _overviewType(new FlatButton(this, lang(lng_overview_type_title), st::topBarButton))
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
	_selectionButtonsWidth = _clearSelection->width() + _forward->width() + _delete->width();
	// All five actions take one width: the widest of their texts, so that none is cut.
	for (const auto button : { _forward, _delete, _remoteDestroy, _moveToCategory, _cleanFile }) {
		_widestActionText = qMax(_widestActionText, button->textWidth());
	}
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
	connect(_moveToCategory, &FlatButton::clicked, this, &TopBarWidget::onMoveToCategorySelection);
	connect(_cleanFile, &FlatButton::clicked, this, &TopBarWidget::onCleanFileSelection);
	connect(_info, &FlatButton::clicked, this, &TopBarWidget::onInfoClicked);
	connect(_media, &FlatButton::clicked, this, &TopBarWidget::onScanFiles);
	connect(_overviewType, &FlatButton::clicked, this, &TopBarWidget::onScanFiles);
	connect(_attention, &FlatButton::clicked, this, &TopBarWidget::onShowAttention);
	connect(_attentionSelect, &FlatButton::clicked, this, &TopBarWidget::onHideAttention);
	connect(_members, &LinkButton::clicked, this, &TopBarWidget::onGroupMembers);
	// A group's owner, managers, members or their visibility changed: its buttons may change.
	if (const auto session = Xmpp::xmppManager()) {
		// A peer's name or state changed: the title of its chat is drawn again.
		connect(session, &Xmpp::XmppManager::peersUserUpdated, this, [this] { update(); });
		connect(session, &Xmpp::XmppManager::peersGroupAdded, this, [this] { update(); });
		connect(session, &Xmpp::XmppManager::peersGroupUpdated, this, [this] { update(); });
		connect(session, &Xmpp::XmppManager::peersGroupUpdated, this, [this](Xmpp::Group *group) {
			const auto hub = _views;
			const auto profile = profilePeer();
			const auto shown = profile ? profile->name() : hub ? hub->activePeer() : PeerName();
			if (group && group->name() == shown) {
				updateControls();
			}
		});
	}
	_info->setWidth(-10);
	for (const auto button : { _media, _overviewType, _attention, _attentionSelect }) {
		button->setWidth(button->textWidth());
	}
	setCursor(Qt::PointingHandCursor);
	updateControls();
}

void TopBarWidget::hideButtons() {
	for (const auto button : { _clearSelection, _remoteDestroy, _forward, _delete, _moveToCategory, _cleanFile,
			_info, _media, _overviewType, _attention, _attentionSelect, _leaveGroup, _disbandGroup, _transferOwner,
			_deleteContact, _unsubscribeChannel, _unsubscribeBot }) {
		button->hide();
	}
	_members->hide();
}

FlatButton *TopBarWidget::mediaButton() const {
	const auto hub = _views;
	return (hub && hub->activePeer() == Xmpp::self()) ? _overviewType : _media;
}

void TopBarWidget::showSelected(int count, bool canDelete, bool canForward) {
	_selectedCount = count;
	_canDelete = canDelete;
	_canForward = canForward;
	const auto files = _views && _views->overviewPage();
	_selectedText = (count <= 0) ? QString()
		: files ? lng_selected_file_count(lt_count, count) : lng_selected_count(lt_count, count);
	_selectionTextWidth = st::btnDefLink.font->width(_selectedText);
	// The bar is no link while its selection is shown.
	const auto profile = _views && _views->profilePage();
	setCursor((!profile && count > 0) ? Qt::ArrowCursor : Qt::PointingHandCursor);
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
	const auto hub = _views;
	const auto profile = profilePeer();
	const auto me = Xmpp::self();
	const auto peers = Xmpp::peerData();
	const auto chatId = hub ? hub->historyPeer() : PeerName();
	const auto chat = chatId.isEmpty() ? nullptr : peers->peer(chatId);
	const auto overview = hub ? hub->overviewPage() : nullptr;
	const auto overviewPeer = (overview && hub) ? peers->peer(hub->activePeer()) : nullptr;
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
		_remoteDestroy->setVisible(!overview && selectionRemotelyDestroyable(chat));
		// Files of the own cloud move between its categories; the files to clean are not filed. The
		// open overview's selection is the one shown, else the chat's.
		const auto cloud = overviewPeer && overviewPeer->isSelf();
		const auto cleaning = cloud && hub->overviewType() == kCleanFilesCategory;
		_moveToCategory->setVisible(overview ? (cloud && !cleaning) : (chat && chat->isSelf()));
		const auto ownedGroup = overviewPeer ? overviewPeer->asGroup() : nullptr;
		_cleanFile->setVisible(overview && (cleaning || (ownedGroup && ownedGroup->owner() == me)));
	} else if (chat && chat->isCustomerService()) {
		_info->setText(lang(lng_info_uer));
		_info->setWidth(-10);
		_info->setVisible(!profile);
	} else if (chat) {
		_info->setText(lang(chat->isGroup() ? lng_info_goup : chat->isChannel() ? lng_info_channel
			: chat->isBot() ? lng_info_bot : lng_info_uer));
		_media->setText(lang(chat->isGroup() ? lng_media_type_group
			: chat->isChannel() ? lng_media_type_channel_history : lng_media_type_user));
		_info->setWidth(-10);
		_media->setWidth(_media->textWidth());
		_info->setVisible(!chat->isSelf() && !profile);
		const auto noFiles = cNoFile() && (chat->isUser() || chat->isGroup()) && !chat->isSelf();
		const auto files = !overview && !chat->isBot() && !noFiles;
		// The own chat is the user's cloud: its files are browsed by category.
		_media->setVisible(files && !chat->isSelf());
		_overviewType->setVisible(files && chat->isSelf());
		if (chat->isGroup() && !profile) {
			const auto open = _screen && _screen->isAttentionPanelShown();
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
	const auto screen = static_cast<ChatSelectionPane*>(_screen);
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
	const auto hub = _views;
	const auto page = hub ? hub->profilePage() : nullptr;
	return page ? Xmpp::peerData()->peer(page->property("peer").toString()) : nullptr;
}

void TopBarWidget::confirm(const QString &text, const QString &button, const style::BoxButton &st,
		void (TopBarWidget::*sure)()) {
	const auto box = new ConfirmBox(text, button, st, QString(), st::cancelBoxButton);
	connect(box, &ConfirmBox::confirmed, this, sure);
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(box);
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
	_send->closeChat();
	boxLayerHost().hideBox();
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
	boxLayerHost().hideBox();
	if (_views) {
		navigation().goBack();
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
	boxLayerHost().hideBox();
	if (_views) {
		navigation().goBack();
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
	if (!group || group->owner() != Xmpp::self() || !boxLayerHost().hasMainWindow()) {
		return;
	}
	auto members = group->members();
	members.removeAll(group->owner());
	boxLayerHost().showBox(new SimpleListBox(members, group, lang(lng_profile_transfer_group_owner)));
}

void TopBarWidget::layoutControls() {
	const auto skip = int(st::topBarActionSkip);
	auto right = width();
	if (!_forward->isHidden() || !_delete->isHidden() || !_remoteDestroy->isHidden() || !_moveToCategory->isHidden()
			|| !_cleanFile->isHidden()) {
		right = layoutSelection(right);
	}
	// From the right edge leftwards; in the wide layout the information leaves room for the arrow.
	const auto place = [&](FlatButton *button, int space) {
		if (!button->isHidden()) {
			right -= button->width() + space;
			button->move(right, 0);
		}
	};
	place(_info, skip + (cWideMode() ? 20 : 0));
	for (const auto button : { _deleteContact, _unsubscribeChannel, _unsubscribeBot, _leaveGroup, _disbandGroup,
			_transferOwner }) {
		place(button, 0);
	}
	place(_media, skip);
	// The two attention buttons take turns in one place.
	if (!_attention->isHidden() || !_attentionSelect->isHidden()) {
		const auto shown = _attention->isHidden() ? _attentionSelect : _attention;
		right -= shown->width() + skip;
		_attention->move(right, 0);
		_attentionSelect->move(right, 0);
	}
	place(_overviewType, skip + (cWideMode() ? 20 : 0));
	_titleRight = right;
	const QMargins padding = st::topBarForwardPadding;
	_members->move(padding.left() + (cWideMode() ? 0 : padding.right() - padding.left()),
		int(st::topBarHeight) - padding.bottom() - st::dlgHistFont->height);
	_sideShadow->setGeometry(0, 0, int(st::lineWidth), height());
	// Over the buttons, which fill the bar's height.
	_bottomShadow->setGeometry(0, height() - int(st::lineWidth), width(), int(st::lineWidth));
	_bottomShadow->raise();
}

int TopBarWidget::layoutSelection(int right) {
	const auto minimum = int(st::topBarMinPadding);
	auto clearPadding = int(st::topBarButton.width);
	// The style's width, unless a text is wider than it leaves room for ("Move to Category" was cut).
	auto actionPadding = qMax(int(st::topBarActionButton.width) - _widestActionText, 4 * minimum);
	auto skip = int(st::topBarActionSkip);
	auto available = right - (_selectionButtonsWidth + (_selectionTextWidth - clearPadding) + skip);
	// Too narrow: the clear button's padding, the actions' padding and the gaps give way in turns
	// until the row fits or all of them are at their least.
	while (available < 0) {
		auto blocked = 0;
		if (clearPadding < -2 * (minimum + 1)) {
			clearPadding += 2;
			available += 4;
		} else if (clearPadding < -2 * minimum) {
			available += 2 * (-2 * minimum - clearPadding);
			clearPadding = -2 * minimum;
		} else {
			++blocked;
		}
		if (available >= 0) {
			break;
		}
		if (actionPadding > 2 * (minimum + 1)) {
			actionPadding -= 2;
			available += 4;
		} else if (actionPadding > 2 * minimum) {
			available += 2 * (actionPadding - 2 * minimum);
			actionPadding = 2 * minimum;
		} else {
			++blocked;
		}
		if (available >= 0) {
			break;
		}
		if (skip > minimum) {
			--skip;
			++available;
		} else {
			++blocked;
		}
		if (blocked == 3) {
			break;
		}
	}
	const auto actions = { _forward, _delete, _remoteDestroy, _moveToCategory, _cleanFile };
	for (const auto button : actions) {
		button->setWidth(_widestActionText + actionPadding);
	}
	_clearSelection->setWidth(clearPadding);
	_selectionTextLeft = -clearPadding / 2;
	auto total = _remoteDestroy->isHidden() ? 0 : _remoteDestroy->width();
	for (const auto button : { _forward, _delete, _moveToCategory, _cleanFile }) {
		if (!button->isHidden()) {
			total += button->width() + skip;
		}
	}
	const auto clearText = _clearSelection->width() + clearPadding;
	auto x = clearText + (right - clearText - total) / 2;
	for (const auto button : actions) {
		if (!button->isHidden()) {
			button->move(x, (int(st::topBarHeight) - button->height()) / 2);
			x += button->width() + skip;
		}
	}
	right -= _clearSelection->width();
	_clearSelection->move(right, 0);
	return right;
}

void TopBarWidget::prepareForGrab() {
	_sideShadow->hide();
}

void TopBarWidget::finishGrab() {
	_sideShadow->setVisible(cWideMode());
}

void TopBarWidget::onGroupMembers() {
	const auto hub = _views;
	if (const auto screen = hub ? hub->historyWidget() : nullptr) {
		screen->toggleGroupMembers();
	}
}

void TopBarWidget::onShowAttention() {
	if (_screen) {
		_screen->showAttentionPanel();
	}
}

void TopBarWidget::onHideAttention() {
	if (_screen) {
		_screen->hideAttentionPanel(false);
	}
}

void TopBarWidget::onForwardSelection() {
	if (const auto hub = _selection) {
		hub->forwardSelected();
	}
}

void TopBarWidget::onDeleteSelection() {
	if (const auto hub = _selection) {
		hub->deleteSelected();
	}
}

void TopBarWidget::onRemoteDestroySelection() {
	if (const auto hub = _selection) {
		hub->remoteDestroySelected();
	}
}

void TopBarWidget::onMoveToCategorySelection() {
	if (const auto hub = _selection) {
		hub->moveToCategorySelected();
	}
}

void TopBarWidget::onCleanFileSelection() {
	if (const auto hub = _selection) {
		hub->cleanFileSelected();
	}
}

void TopBarWidget::onClearSelection() {
	if (const auto hub = _selection) {
		hub->clearSelectedItems();
	}
}

void TopBarWidget::onInfoClicked() {
	const auto hub = _views;
	const auto peerId = hub ? hub->historyPeer() : PeerName();
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	if (peer && !peer->isSelf()) {
		navigation().showPeerProfile(peer->name());
	}
}

void TopBarWidget::onScanFiles() {
	const auto hub = _views;
	const auto peerId = hub ? hub->historyPeer() : PeerName();
	if (const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId)) {
		hub->openMediaOverview(peer, 3, peer->isChannel() ? -4 : -2);
	}
}

void TopBarWidget::mousePressEvent(QMouseEvent *e) {
	const auto profile = _views && _views->profilePage();
	if (e->button() == Qt::LeftButton && e->pos().y() < int(st::topBarHeight) && (profile || _selectedCount <= 0)) {
		emit clicked();
	}
}

// The title's arrow brightens while the mouse is over the bar itself, not over one of its buttons.
void TopBarWidget::hover(double to) {
	_over.start(to);
	anim::startAnimation(this);
}

void TopBarWidget::enterEvent(QEvent *e) {
	hover(1.);
	TWidget::enterEvent(e);
}

void TopBarWidget::leaveEvent(QEvent *e) {
	hover(0.);
	TWidget::leaveEvent(e);
}

void TopBarWidget::mouseEnteredFromChild(QEvent *e) {
	hover(1.);
}

void TopBarWidget::mouseLeftToChild(QEvent *e) {
	hover(0.);
}

bool TopBarWidget::animStep(double ms) {
	const auto dt = ms / double(st::topBarDuration);
	const auto running = dt < 1.;
	if (running) {
		_over.update(dt, anim::linear);
	} else {
		_over.finish();
	}
	update();
	return running;
}

void TopBarWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	if (e->rect().top() >= int(st::topBarHeight)) {
		return;
	}
	p.fillRect(QRect(0, 0, width(), int(st::topBarHeight)), st::topBarBG->brush);
	if (_animating) {
		// The view sliding in draws the pictures of the two bars.
		if (const auto hub = _views) {
			hub->paintChatTopBar(p, 0., 0);
		}
		return;
	}
	if (!_clearSelection->isHidden()) {
		p.setFont(st::linkFont->qfont);
		p.setPen(st::btnDefLink.color->pen);
		p.drawText(_selectionTextLeft, int(st::topBarButton.textTop) + st::linkFont->ascent, _selectedText);
		return;
	}
	// The title gives way to every control on the right, not only to information and files: a
	// group's title ran under its attention button.
	if (const auto hub = _views) {
		p.save();
		hub->paintChatTopBar(p, _over.current(), width() - _titleRight);
		p.restore();
	}
}

void TopBarWidget::resizeEvent(QResizeEvent *e) {
	layoutControls();
}
