/*
 * Moves messages between chats: forwards wait in _items until a text is sent to the target chat,
 * then copies of the stored messages are made, stored, shown and sent. The same copying serves
 * articles and the user's own cloud chat. Actions on a selection go to the overview page when it
 * exists, otherwise to the chat screen. The chat chooser and its confirmation box are held here
 * too, and their pointers are cleared before the widgets close, because closing calls back into
 * this object. Most collaborators come through _parts and may be null.
 */
#include "app/mainparts/chatselection.h"

#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/photofiles.h"
#include "model/structs.h"
#include "overview/overviewwidget.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "boxes/selectcategorybox.h"
#include "chatscreen/historyhider.h"
#include "chatscreen/historyinner.h"
#include "core/settings.h"
#include "core/logs.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "storage/filelocation.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "xmpp/xmppmanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

using Message = Xmpp::Message;

// Null for a missing peer as well as for one that is not a group, so callers can test the group
// alone.
Xmpp::Group *groupOf(Xmpp::Peer *peer) {
	return (peer && peer->isGroup()) ? Xmpp::peerData()->group(peer->name()) : nullptr;
}

// Only the owner writes into a group its owner closed.
bool closedForMe(Xmpp::Group *group) {
	return group && group->forbiddenState() && group->owner() != Xmpp::self();
}

// dropOnChat tests these formats by presence alone and reads no data from them; the items come
// from the current selection or the pressed item.
const auto kForwardSelectedMime = QStringLiteral("application/x-mw-forward-selected");
const auto kForwardPressedLinkMime = QStringLiteral("application/x-mw-forward-pressed-link");
const auto kForwardPressedMime = QStringLiteral("application/x-mw-forward-pressed");

bool isVoiceItem(HistoryItem *item) {
	const auto media = item ? item->media() : nullptr;
	return media && media->type() == MediaTypeAudio;
}

} // namespace

ChatSelection::ChatSelection(Parts parts, QObject *parent)
: QObject(parent)
, _parts(std::move(parts)) {
	// A forward waits for the next typed text from the chat it goes to.
	connect(&Conversations::current(), &Conversations::textSent, this, &ChatSelection::finishForwarding);
	// No forward keeps items of histories about to go.
	connect(&App::allHistories(), &Histories::historiesClearing, this, &ChatSelection::cancelForwarding);
}

void ChatSelection::setScreen(ChatSelectionPane *pane, ChatHistoryReports *reports, ChatComposerPane *composer) {
	_parts.pane = pane;
	_parts.reports = reports;
	_parts.composer = composer;
}

// A non-null result also proves that _parts.pane and _parts.reports are set, which is why callers
// use _parts.pane without a check of their own after testing screen().
ChatScreenPane *ChatSelection::screen() const {
	return (_parts.views && _parts.pane && _parts.reports) ? _parts.views->historyWidget() : nullptr;
}

QWidget *ChatSelection::overview() const {
	return _parts.views ? _parts.views->overviewPage() : nullptr;
}

// Takes ownership of box: with no box layer to show it, it is deleted here, so callers must not
// touch it afterwards.
void ChatSelection::showOverWindow(LayeredWidget *box) {
	if (_parts.boxes) {
		_parts.boxes->showBox(box);
	} else {
		delete box;
	}
}

void ChatSelection::inform(const QString &text) {
	if (_parts.boxes) {
		_parts.boxes->showBox(new InformBox(text));
	}
}

void ChatSelection::showForwardBox(int kind) {
	if (_parts.chooseChat) {
		_parts.chooseChat(kind);
	}
}

// Fills _items anew from one source: 0 is the selection, 1 the context menu's item, 2 the pressed
// item, and other values the pressed link's item. An empty result still returns true; false means
// that voiceOnly was asked and something else than voice was found.
bool ChatSelection::takeForward(int what, bool voiceOnly) {
	auto &items = _items;
	// The previous forward is given up here, before it is known whether the new source yields
	// anything.
	items.clear();
	if (what == 0) {
		// The overview page keeps its own selection once it exists; the chat screen's otherwise.
		if (const auto page = qobject_cast<OverviewWidget*>(overview())) {
			page->fillSelectedItems(items);
		} else if (!overview() && screen()) {
			_parts.pane->fillSelectedItems(items);
		}
	} else {
		const auto id = (what == 1) ? App::contextMenuItemId()
			: (what == 2) ? App::pressItemId() : App::pressLinkItemId();
		const auto item = id.isEmpty() ? nullptr : App::itemByMessageId(id);
		// The id is the key of the map, and later steps look items up by it, so an item without
		// one is not taken.
		if (item && item->type() == HistoryItemMessage && !item->id().isEmpty()) {
			items.insert(item->id(), item);
		}
	}
	// A self-destroying message never leaves its chat, whatever path asked for it.
	for (auto i = items.begin(); i != items.end();) {
		if (!i.value() || i.value()->isBurnAfterRead()) {
			i = items.erase(i);
		} else {
			++i;
		}
	}
	// This check comes after the self-destroying items are gone, so one of those cannot make a
	// voice-only forward fail.
	if (voiceOnly) {
		for (const auto item : qAsConst(items)) {
			if (!isVoiceItem(item)) {
				return false;
			}
		}
	}
	updateTexts();
	return true;
}

// Keeps the map from holding a pointer to a removed item. The pointer is compared as well as the
// id, so a different item stored under the same id stays.
void ChatSelection::itemRemoved(HistoryItem *item) {
	if (item && _items.value(item->id()) == item) {
		_items.remove(item->id());
		if (screen()) {
			_parts.pane->updateForwarding();
		}
	}
}

void ChatSelection::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	// Inserting under a key already present replaces its value, so the number of waiting items
	// does not change.
	if (oldItem && newItem && _items.value(oldItem->id()) == oldItem) {
		_items.insert(oldItem->id(), newItem);
	}
}

void ChatSelection::removeLocalMessages(const PeerName &peer, const QStringList &uids) {
	Conversations::current().removeLocalMessages(peer, uids);
}

// Rebuilds the two cached lines shown for a waiting forward; with nothing waiting the old texts
// stay, and fillForwardingInfo does not hand them out then.
void ChatSelection::updateTexts() {
	if (_items.isEmpty()) {
		return;
	}
	QList<Xmpp::Peer*> senders;
	// The map is sorted by id, so the items are put in chat order first; the sender named first is
	// then the one of the earliest row.
	for (const auto item : itemsInChatOrder(_items)) {
		const auto from = item->from();
		if (from && !senders.contains(from)) {
			senders.append(from);
		}
	}
	QString from;
	// With senders A, B, C and D the line names A and a count of 3; with two both are named, and
	// with one just that name is shown.
	if (senders.size() > 2) {
		from = lng_forwarding_from(lt_user, senders.front()->displayName(), lt_count, senders.size() - 1);
	} else if (senders.size() == 2) {
		from = lng_forwarding_from_two(lt_user, senders[0]->displayName(), lt_second_user, senders[1]->displayName());
	} else if (senders.size() == 1) {
		from = senders.front()->displayName();
	}
	const auto preview = (_items.size() > 1) ? lng_forward_messages(lt_count, _items.size())
		: replyPreviewText(_items.firstKey());
	_fromText.setText(st::msgServiceNameFont, from, _textNameOptions);
	_previewText.setText(st::msgFont, preview, _textDlgOptions);
}

// On true, from and text point at members of this object, so they must not be deleted or kept
// beyond it. On false no output is written.
bool ChatSelection::fillForwardingInfo(Text *&from, Text *&text, bool &serviceColor, Image *&preview) {
	if (_items.isEmpty()) {
		return false;
	}
	// Names and previews may have changed since the forward was taken, so the texts are built
	// again on each request.
	updateTexts();
	from = &_fromText;
	text = &_previewText;
	const auto single = (_items.size() == 1) ? _items.first() : nullptr;
	// Several items show a count rather than message text, so they take the service color like
	// media and service messages; a single plain text does not.
	serviceColor = !single || single->media() || single->isServiceMessage();
	preview = nullptr;
	if (single && single->media() && replyHasPreviewImage(single->id())) {
		preview = replyPreviewImage(single->id());
	}
	return true;
}

// The early return spares the chat a refresh when nothing waits, which matters because
// finishForwarding and the clearing of histories call this without checking first.
void ChatSelection::cancelForwarding() {
	if (_items.isEmpty()) {
		return;
	}
	_items.clear();
	if (const auto chat = screen()) {
		chat->updateControls();
		_parts.pane->updateForwarding();
	}
}

// Runs for each text sent, with or without a waiting forward: without one it just scrolls and lays
// out. With one, the copies are made first and _items is emptied at the end.
void ChatSelection::finishForwarding(History *history, bool attention) {
	if (!history || !history->peer()) {
		return;
	}
	const auto peer = history->peer();
	const auto to = history->peerName();
	if (!_items.isEmpty()) {
		Conversations::current().reportHistoryRead(history, false);
		// Channels and bots take no forwards: what waits is dropped without a notice, and the
		// scrolling below is skipped as well.
		if (peer->isChannel() || peer->isBot()) {
			cancelForwarding();
			return;
		}
		// Customer service takes all or nothing: with three pictures and one file waiting, the
		// file stops the forward before the first picture is copied. The refusals further down
		// skip single items instead.
		if (peer->isCustomerService()) {
			for (const auto item : itemsInChatOrder(_items)) {
				const auto message = item->message();
				if (!message) {
					cancelForwarding();
					return;
				}
				const auto type = message->type();
				if (type == Message::Card || type == Message::File || type == Message::Video) {
					inform(lang(lng_attach_unsupported_msg_send_to_pexi_gandor));
					cancelForwarding();
					return;
				}
			}
		}
		const auto group = groupOf(peer);
		const auto voiceOnly = group && group->voiceState();
		// Items may go while copies are made: the ids are taken first. The copies go in the
		// order the chat shows the originals.
		QStringList ids;
		for (const auto item : itemsInChatOrder(_items)) {
			ids.append(item->id());
		}
		for (const auto &id : qAsConst(ids)) {
			// Looked up again for each id, since making the previous copy may have removed this
			// item from the map through itemRemoved.
			const auto item = _items.value(id);
			if (!item) {
				continue;
			}
			const auto message = item->message();
			if (!message) {
				continue;
			}
			// The user's own chat is a store and not a recipient, so a different permission
			// applies. An item that fails is left out while the others still go: of five items
			// with one refused, four are copied.
			const auto allowed = peer->isSelf() ? item->canStoreToCloud() : item->canForward();
			if (!allowed || (voiceOnly && message->type() != Message::Audio)) {
				continue;
			}
			copyMessage(to, message->uniqueId(), attention);
		}
		// Without this the next text sent would forward the same items again.
		cancelForwarding();
	}
	history->scrollTop = 2147483647;
	if (const auto column = _parts.views ? _parts.views->dialogsWidget() : nullptr) {
		column->scrollToTop();
	}
	// The open chat of that peer lays out again.
	history->messagesArrived();
}

QStringList ChatSelection::forwardingIds() const {
	QStringList result;
	for (const auto item : itemsInChatOrder(_items)) {
		result.append(item->id());
	}
	return result;
}

// A count of -1 asks about deleting the one context message, and anything lower about cancelling
// it; both lead to the same slot. A count of 3 asks about three selected messages and runs the
// slot for the selection.
void ChatSelection::closeBox(int count) {
	const auto text = (count == -1) ? lang(lng_selected_delete_sure_this)
		: (count < -1) ? lang(lng_selected_cancel_sure_this)
		: lng_selected_delete_sure(lt_count, count);
	const auto box = new ConfirmBox(text, lang(lng_box_delete));
	connect(box, &ConfirmBox::confirmed, this, [this, count] {
		// The screen is looked up when the user confirms, because it may have been replaced or
		// closed while the box was open. The slots are called by name, so renaming one still
		// compiles but breaks this call at run time.
		if (const auto chat = screen()) {
			count < 0 ? QMetaObject::invokeMethod(chat, "onDeleteContextSure")
				: QMetaObject::invokeMethod(chat, "onDeleteSelectedSure");
		}
	});
	showOverWindow(box);
}

// Here any negative count means the single context message; other counts are the size of the
// selection.
void ChatSelection::remoteDestroyBox(int count) {
	const auto text = count < 0 ? lang(lng_selected_remote_destroy_sure_this)
		: lng_selected_remote_destroy_sure(lt_count, count);
	const auto box = new ConfirmBox(text, lang(lng_box_remote_destroy));
	connect(box, &ConfirmBox::confirmed, this, [this, count] {
		if (const auto chat = screen()) {
			count < 0 ? QMetaObject::invokeMethod(chat, "onRemoteDestroyContextSure")
				: QMetaObject::invokeMethod(chat, "onRemoteDestroySelectedSure");
		}
	});
	showOverWindow(box);
}

// Deletes on the server where possible and in any case locally: rows, stored records and the
// history's own list.
void ChatSelection::deleteMessages(Xmpp::Peer *peer, const QVector<QString> &uids) {
	if (!peer) {
		return;
	}
	QStringList ids;
	for (const auto &uid : uids) {
		ids.append(uid);
	}
	qDebug().noquote() << QStringLiteral("delete %1 message: %2").arg(peer->name(), ids.join(QStringLiteral(",")));
	const auto messages = Xmpp::messageData();
	// The sequence numbers are read before removeMessages below, because they come from the stored
	// records. For messages numbered 12, 0 and 15 the server is asked to delete 12 and 15, while
	// all three go locally.
	QList<Xmpp::SeqNo> seqNos;
	for (const auto &uid : ids) {
		const auto msg = uid.isEmpty() ? nullptr : messages->message(uid);
		if (msg && msg->seqNo() > 0) {
			seqNos.append(msg->seqNo());
		}
	}
	if (!seqNos.isEmpty() && !peer->isCustomerService()) {
		if (const auto session = Xmpp::xmppManager()) {
			session->deleteSessionMsgs(peer->name(), seqNos);
		}
	}
	for (const auto &uid : ids) {
		// The item may not be loaded, and service rows are not messages, so both are passed over
		// here.
		if (const auto item = App::itemById(peer->name(), uid); item && item->type() == HistoryItemMessage) {
			item->destroy();
		}
	}
	messages->removeMessages(peer->name(), ids);
	if (const auto history = App::findHistory(peer->name())) {
		history->messagesRemoved(ids);
	}
}

// Just sends the request: nothing is removed locally at this point, and without a session nothing
// happens.
void ChatSelection::remoteDestroyMessages(const PeerName &peer, const QStringList &uids) {
	qDebug().noquote() << QStringLiteral("remove destroy %1 messages: %2").arg(peer, uids.join(QStringLiteral(",")));
	if (const auto session = Xmpp::xmppManager()) {
		session->remoteDestroyMessages(peer, uids);
	}
}

// While an overview page exists the chat screen's selection is left alone, even if the page is not
// an OverviewWidget. The other selection actions below follow the same rule.
void ChatSelection::forwardSelected() {
	if (const auto page = qobject_cast<OverviewWidget*>(overview())) {
		page->onForwardSelected();
	} else if (!overview() && screen()) {
		_parts.pane->onForwardSelected();
	}
}

void ChatSelection::deleteSelected() {
	if (const auto page = qobject_cast<OverviewWidget*>(overview())) {
		page->onDeleteSelected();
	} else if (!overview() && screen()) {
		_parts.pane->onDeleteSelected();
	}
}

void ChatSelection::remoteDestroySelected() {
	// The overview page has no such action, so while it exists the call does nothing.
	if (!overview() && screen()) {
		_parts.pane->onRemoteDestroySelected();
	}
}

void ChatSelection::moveToCategorySelected() {
	if (const auto page = qobject_cast<OverviewWidget*>(overview())) {
		page->onMoveToCategorySelected();
	} else if (!overview() && screen()) {
		_parts.pane->onMoveToCategorySelected();
	}
}

void ChatSelection::cleanFileSelected() {
	// Cleaning files exists on the overview page alone; the chat screen has no counterpart to fall
	// back to.
	if (const auto page = qobject_cast<OverviewWidget*>(overview())) {
		page->onCleanFileSelected();
	}
}

void ChatSelection::clearSelectedItems() {
	if (const auto page = qobject_cast<OverviewWidget*>(overview())) {
		page->onClearSelected();
	} else if (!overview() && screen()) {
		_parts.pane->onClearSelected();
	}
}

// Forwards and shares into a chat.

bool ChatSelection::forwardTo(const PeerName &peerId, int what) {
	qDebug().noquote() << QStringLiteral("forward to %1, what %2").arg(peerId).arg(int(what));
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	const auto group = groupOf(peer);
	const auto voiceOnly = group && group->voiceState();
	// A voice-only group can be ruled out at once for articles and pressed items. A selection or a
	// context item may consist of voice messages, so takeForward decides about those.
	if (!peer || closedForMe(group) || (voiceOnly && what != ForwardSelected && what != ForwardContext)) {
		inform(lang(lng_forward_cant));
		return false;
	}
	// Articles use a confirmation box of their own and return before takeForward, so a forward
	// already waiting stays as it is.
	if (what == ForwardArticle) {
		forwardArticleTo(peer);
		return true;
	}
	// The reply is dropped before the forward is taken, so the next text does not carry both.
	if (_parts.pane) {
		_parts.pane->cancelReply();
	}
	if (!takeForward(what, voiceOnly)) {
		inform(lang(lng_forward_cant));
		return false;
	}
	// Nothing is copied yet: the items wait in _items until a text goes to this chat. The screen
	// is asked for after the opening, so that the controls refreshed are those of the chat now
	// shown.
	openChat(peerId, peer->firstUnreadMessage());
	if (const auto open = screen()) {
		open->updateControls();
		_parts.pane->updateForwarding();
	}
	return true;
}

// The peer must not be null; forwardTo has checked it. A refusal is told to the user here, and
// forwardTo still returns true.
void ChatSelection::forwardArticleTo(Xmpp::Peer *peer) {
	if (peer->isCustomerService()) {
		inform(lang(lng_channel_cant_share_to_customer_server));
		return;
	} else if (peer->isChannel()) {
		inform(lang(lng_channel_cant_share_to_channel));
		return;
	} else if (peer->isBot()) {
		inform(lang(lng_channel_cant_share_to_bot));
		return;
	}
	const auto question = peer->isSelf() ? lang(lng_channel_share_to_pexi_cloud)
		: peer->isGroup() ? lng_channel_share_to_group(lt_recipient, peer->displayName())
		: lng_channel_share_to_friend(lt_recipient, peer->displayName());
	const auto box = new ConfirmBox(question);
	// The box outlives this call, so it keeps the peer's name rather than the pointer. The
	// articles are likewise fetched on confirmation, not now.
	const auto to = peer->name();
	connect(box, &ConfirmBox::confirmed, this, [=] {
		shareArticles(to, _parts.webArticles ? _parts.webArticles() : QString(), false);
		if (_parts.boxes) {
			_parts.boxes->hideBox();
		}
	});
	showOverWindow(box);
}

bool ChatSelection::shareUrl(const PeerName &peerId, const QString &url, const QString &text) {
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	const auto group = groupOf(peer);
	if (!peer || closedForMe(group) || (group && group->voiceState())) {
		inform(lang(lng_share_cant));
		return false;
	}
	const auto history = App::historyForPeer(peerId);
	if (!history) {
		return false;
	}
	// The draft opens with the text part selected: with a url of 20 characters and a text of 5,
	// the cursor stands at 21, just past the line break, and the anchor at 26.
	history->setDraftText(url + QLatin1Char('\n') + text);
	history->draftCursorPosition = url.size() + 1;
	history->draftCursorAnchor = url.size() + 1 + text.size();
	history->draftFlag = 0;
	// If the chat is already open its composer must be told about the new draft; otherwise the
	// chat is opened.
	if (_parts.composer && _parts.views && _parts.views->historyPeer() == peerId) {
		_parts.composer->applyDraft();
	} else {
		openChat(peerId, peer->firstUnreadMessage());
	}
	return true;
}

void ChatSelection::openChat(const PeerName &peer, const QString &messageId) {
	if (_parts.openChat) {
		_parts.openChat(peer, messageId);
	}
}

// Copies of stored messages.

QStringList ChatSelection::copyMessage(const PeerName &to, const QString &msgUid, bool attention) {
	qDebug().noquote() << QStringLiteral("forward message %1 to %2").arg(msgUid, to);
	const auto messages = Xmpp::messageData();
	const auto source = messages->message(msgUid);
	const auto history = to.isEmpty() ? nullptr : App::findHistory(to);
	// Checked here for all callers: an unknown message, a target without a history or a
	// self-destroying message gives an empty list and no notice.
	if (!source || !history || source->burnType() == Message::BurnShould) {
		return QStringList();
	}
	const auto type = source->type();
	switch (type) {
	case Message::GroupVote:
	case Message::GroupReview: return QStringList();
	// Stored content can hold several articles, and each becomes a message of its own, so the
	// result may have more than one id.
	case Message::ChannelArticle: return shareArticles(to, source->content(), attention);
	case Message::Audio:
	case Message::Image:
	case Message::Video:
	// Files are uploaded again from local data instead of copying the attachment, so they must
	// have been downloaded.
	case Message::File: return copyFileMessage(to, msgUid, type, attention);
	default: break;
	}
	std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
	if (!factory) {
		return QStringList();
	}
	factory->setContent(source->content());
	factory->setWith(to);
	factory->setAttachment(source->attachment());
	factory->setAttention(attention);
	const auto copy = factory->create();
	if (!copy) {
		return QStringList();
	}
	const auto uid = copy->uniqueId();
	// The copy is stored and shown before it is sent, so its record and its row already exist
	// while the send is under way.
	messages->cacheMessage(to, copy);
	messages->addMessage(to, copy);
	history->addNewMessage(copy, NewMessageUnread);
	Conversations::current().sendPreparedMessage(copy, attention);
	return { uid };
}

// The composer creates and sends the new message; its id is returned. Without a composer the
// result is empty and the user is told nothing.
QStringList ChatSelection::copyFileMessage(const PeerName &to, const QString &msgUid,
		Xmpp::Message::ChatMessageType type, bool attention) {
	QString uid;
	// Separates data that is not on this computer, which the user is told about, from an upload
	// that gave no id, which passes silently.
	auto missing = false;
	switch (type) {
	case Message::Image: {
		const auto photo = App::photoRecord(msgUid);
		const auto thumb = (photo->thumb.v() && photo->thumb->isLoaded() && !photo->thumb->isNull())
			? photo->thumb->pixmap().toImage()
			: QImage();
		// Sent on as it came: a peer's picture is not decoded whole for it (nor encoded again).
		const auto bytes = PhotoFiles::sendableBytes(photo);
		if (!bytes.isEmpty()) {
			uid = _parts.composer ? _parts.composer->uploadPhotoBytes(bytes, thumb, attention, to) : QString();
		} else if (photo->full.v() && photo->full->isLoaded() && !photo->full->isNull()) {
			// A picture of the program's own, decoded already.
			uid = _parts.composer ? _parts.composer->uploadPhoto(photo->full->pixmap().toImage(), thumb, attention, to) : QString();
		} else {
			missing = true;
		}
	} break;
	case Message::Audio: {
		const auto audio = App::audioRecord(msgUid);
		// A voice message without a positive duration is not sent on, and this is not reported as
		// a missing download.
		if (audio->duration <= 0) {
			return QStringList();
		}
		// Bytes in memory are preferred; the downloaded file is read when there are none. An empty
		// path or a file that cannot be opened leaves bytes empty, which counts as missing.
		auto bytes = audio->data();
		if (bytes.isEmpty()) {
			QFile file(audio->downloadedPath(true));
			if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
				bytes = file.readAll();
			}
		}
		if (bytes.isEmpty()) {
			missing = true;
		} else if (_parts.composer) {
			uid = _parts.composer->uploadVoice(bytes, audio->duration, attention, to);
		}
	} break;
	case Message::Video:
	case Message::File: {
		const auto path = Local::readFileLocation(msgUid, true).path;
		// A remembered location is not enough, since the user may have moved or deleted the file.
		if (path.isEmpty() || !QFileInfo::exists(path)) {
			missing = true;
		} else if (type == Message::Video) {
			const auto video = App::videoRecord(msgUid);
			const auto thumb = (video->thumb.v() && video->thumb->isLoaded()) ? video->thumb->pixmap().toImage() : QImage();
			uid = _parts.composer ? _parts.composer->uploadVideo(path, thumb, attention, to) : QString();
		} else {
			uid = _parts.composer ? _parts.composer->uploadDocument(path, attention, to) : QString();
		}
	} break;
	default: return QStringList();
	}
	if (missing) {
		inform(lang((to == Xmpp::self()) ? lng_collect_cant_need_download_first : lng_forward_cant_need_download_first));
		return QStringList();
	}
	return uid.isEmpty() ? QStringList() : QStringList{ uid };
}

// Makes one message for each article of the JSON array and returns their ids. Text that is not a
// JSON array parses to an empty one, so nothing is sent.
QStringList ChatSelection::shareArticles(const PeerName &to, const QString &articlesJson, bool attention) {
	QStringList result;
	const auto history = to.isEmpty() ? nullptr : App::findHistory(to);
	if (!history) {
		return result;
	}
	const auto messages = Xmpp::messageData();
	const auto articles = QJsonDocument::fromJson(articlesJson.toUtf8()).array();
	for (const auto &value : articles) {
		const auto element = value.toObject();
		QJsonObject article;
		for (const auto key : { "article_id", "channel_inner_id", "title", "digest", "title_img_key" }) {
			// Going through a variant turns numbers into text: an article_id of 42 becomes "42",
			// where a plain toString would give an empty string. A missing key becomes an empty
			// string.
			article.insert(QLatin1String(key), element.value(QLatin1String(key)).toVariant().toString());
		}
		article.insert(QStringLiteral("update_time"), element.value(QStringLiteral("update_time")));
		article.insert(QStringLiteral("channel_name"), element.value(QStringLiteral("channel_name")).toVariant().toString());
		// Copied only when present, so that an article that says nothing about forwarding is not
		// turned into one that forbids it.
		if (element.contains(QStringLiteral("allow_forwarding"))) {
			article.insert(QStringLiteral("allow_forwarding"), element.value(QStringLiteral("allow_forwarding")).toVariant().toBool());
		}
		std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Message::ChannelArticle));
		if (!factory) {
			// The type is the same for the whole list, so a missing factory would be missing for
			// the remaining articles too.
			break;
		}
		// A single article is still wrapped in an array, because copyMessage passes this content
		// back to shareArticles, which expects one.
		factory->setContent(QString::fromUtf8(QJsonDocument(QJsonArray{ article }).toJson(QJsonDocument::Compact)));
		factory->setWith(to);
		factory->setAttention(attention);
		const auto message = factory->create();
		if (!message) {
			continue;
		}
		result.append(message->uniqueId());
		messages->cacheMessage(to, message);
		messages->addMessage(to, message);
		history->addNewMessage(message, NewMessageUnread);
		Conversations::current().sendPreparedMessage(message, attention);
	}
	// The chat lays out its new rows.
	if (!result.isEmpty()) {
		history->messagesArrived();
	}
	return result;
}

// Filing into the user's own cloud chat and its categories.

namespace {

// The cloud disk's own folder: every stored copy is filed there first.
constexpr qint64 kCloudRootDirectory = 1;

} // namespace

// A list can be passed in repeatedly: unique connections keep one request from being handled
// twice, which would store two copies.
void ChatSelection::followList(HistoryInnerBase *list) {
	if (!list) {
		return;
	}
	connect(list, &HistoryInnerBase::storeToCloudRequested, this, &ChatSelection::storeToCloud, Qt::UniqueConnection);
	connect(list, &HistoryInnerBase::moveToCategoryRequested, this, &ChatSelection::moveToCategory,
		Qt::UniqueConnection);
}

void ChatSelection::storeToCloud(const QStringList &messageIds) {
	const auto self = Xmpp::self();
	if (self.isEmpty() || !cSecurityMode()) {
		return;
	}
	// The result is not needed: copyMessage gives up when findHistory has no history for its
	// target, so the user's own one is asked for before the first copy.
	App::historyForPeer(self);
	for (const auto &id : messageIds) {
		// The copy refuses what may not be copied (self-destroying, votes, reviews).
		for (const auto &copy : copyMessage(self, id, false)) {
			if (!copy.isEmpty()) {
				App::storeToPexiCloud(copy, kCloudRootDirectory);
			}
		}
	}
}

// Numbers of zero or below are left out. With none remaining the box still opens for a selection,
// so that choosing a category can clear it.
SelectCategoryBox *ChatSelection::moveToCategory(const QVector<qint64> &seqNos, bool selection) {
	QVector<Xmpp::SeqNo> filed;
	for (const auto seqNo : seqNos) {
		if (seqNo > 0) {
			filed.append(Xmpp::SeqNo(seqNo));
		}
	}
	if (filed.isEmpty() && !selection) {
		return nullptr;
	}
	// The sender is known only during the signal, so it is kept now; it is null on a direct call.
	// The box can outlive the list, hence the guarded pointer.
	QPointer<HistoryInnerBase> list = qobject_cast<HistoryInnerBase*>(sender());
	const auto box = new SelectCategoryBox([=](quint64 category) {
		// Nothing to file is never sent to the server.
		if (const auto session = Xmpp::xmppManager(); session && !filed.isEmpty()) {
			session->setPexiCloudCategoryMsg(category, filed, quint64(-1));
		}
		if (selection && list) {
			list->clearSelectedItems(false);
		}
	});
	if (_parts.boxes) {
		_parts.boxes->showBox(box);
	}
	return box;
}

// The chat chooser.

HistoryHider *ChatSelection::chooser() const {
	return _chooser.data();
}

// With withConfirm the answer is true only for a chooser that asks before it acts.
bool ChatSelection::isSelectingPeer(bool withConfirm) const {
	if (!_chooser) {
		return false;
	}
	return !withConfirm || _chooser->asksConfirmation();
}

void ChatSelection::showChooser(HistoryHider *chooser) {
	if (!chooser) {
		return;
	}
	// Ownership of the chooser passes to this method, so under the passcode lock it is deleted
	// instead of shown.
	if (_parts.passcodeLocked && _parts.passcodeLocked()) {
		delete chooser;
		return;
	}
	// The old chooser must go before the new pointer is stored, or hideChooser would hide the new
	// one.
	hideChooser();
	_chooser = chooser;
	qDebug().noquote() << QStringLiteral("chat chooser shown, mode %1").arg(int(chooser->mode()));
	if (const auto list = _parts.views ? _parts.views->dialogsWidget() : nullptr) {
		connect(chooser, &HistoryHider::forwarded, list, &ChatListPane::onCancelSearch);
	}
	if (_parts.placeChooser) {
		_parts.placeChooser(chooser);
	}
}

void ChatSelection::hideChooser() {
	if (const auto old = _chooser.data()) {
		// Cleared first, so that chooserClosed ignores the old chooser if it reports its end while
		// hiding.
		_chooser = nullptr;
		old->startHide();
	}
}

// Deletes at once, where hideChooser lets the chooser hide itself first.
void ChatSelection::dropChooser() {
	if (const auto chooser = _chooser.data()) {
		_chooser = nullptr;
		delete chooser;
	}
}

void ChatSelection::offerPeer(const PeerName &peer) {
	qDebug().noquote() << QStringLiteral("chat %1 offered to the chooser").arg(peer);
	if (_parts.boxes) {
		_parts.boxes->hideBox();
	}
	const auto chooser = _chooser.data();
	// The order matters: offerChat has to run in wide mode too, where the chooser itself shows the
	// question, and hasOfferedChat is meaningful only after it.
	if (!chooser || !chooser->offerChat(peer) || cWideMode() || !chooser->hasOfferedChat()) {
		return;
	}
	// One column: the question is a box of its own, the chooser is hidden behind the chat list.
	const auto box = new ConfirmBox(chooser->offeredText(), lang(lng_forward_send));
	_offerBox = box;
	// The chooser is the receiver, so a confirmation arriving after it was destroyed does nothing.
	connect(box, &ConfirmBox::confirmed, chooser, &HistoryHider::forward);
	connect(box, &ConfirmBox::cancelled, this, [this] { cancelOffer(nullptr); });
	connect(box, &QObject::destroyed, this, &ChatSelection::cancelOffer);
	showOverWindow(box);
}

// Called with null when the user cancels and with the object when a box is destroyed. A box other
// than the current one is ignored, so the late end of an old box does not cancel a newer offer.
void ChatSelection::cancelOffer(QObject *obj) {
	if (obj && obj != _offerBox) {
		return;
	}
	if (const auto box = _offerBox) {
		// Cleared before onClose, so the destroyed signal that follows no longer matches and
		// returns above. When the box is already being destroyed it must not be closed again.
		_offerBox = nullptr;
		if (!obj) {
			box->onClose();
		}
	}
	if (_chooser) {
		// An empty name withdraws the offer, and the chooser waits for another chat.
		_chooser->offerChat(PeerName());
	}
}

void ChatSelection::chooserClosed(HistoryHider *chooser) {
	// A chooser that was already replaced or hidden must not clear the state of the current one.
	if (!chooser || chooser != _chooser.data()) {
		return;
	}
	_chooser = nullptr;
	// Both pointers are emptied before the box closes, so a cancelOffer set off by the closing
	// finds neither a box nor a chooser.
	const auto box = std::exchange(_offerBox, nullptr);
	if (cWideMode()) {
		if (box) {
			box->deleteLater();
		}
		return;
	}
	if (box) {
		box->onClose();
	}
	// Reached in one-column mode alone; wide mode has returned above.
	if (_parts.chooserGone) {
		_parts.chooserGone();
	}
}

void ChatSelection::dropOnChat(const PeerName &peer, const QMimeData *data) {
	if (!data) {
		return;
	}
	if (data->hasFormat(kForwardSelectedMime)) {
		forwardTo(peer, ForwardSelected);
	} else if (data->hasFormat(kForwardPressedLinkMime)) {
		forwardTo(peer, ForwardPressedLink);
	} else if (data->hasFormat(kForwardPressedMime)) {
		forwardTo(peer, ForwardPressed);
	} else {
		openChat(peer, QString());
		const auto shown = screen();
		// The composer is given no peer, so files are handed over only if the opened chat really
		// is the target; otherwise they could land in a different chat.
		if (shown && shown->peer() == peer && _parts.composer) {
			_parts.composer->onFilesDrop(data);
		}
	}
}
