// The context menu of a message row and the actions behind its entries.
#include "chatscreen/historyinner.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_media.h"
#include "chatscreen/historywidgetbase.h"
#include "lang/lang.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/popupmenu.h"
#include "gui/text/text_options.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Builds the popup menu for a pressed message row and runs the entry the user picks.
// showContextMenu classifies the press against the current selection, the link under it and the
// chat, then adds the entries that apply. It leaves two pieces of state for the slots:
// contextLink, and the row's id in App. Each slot looks its target up again when it runs and does
// nothing if a lookup it checks fails. Work beyond the clipboard, files and links goes to
// chatScreen, to a signal or to the XMPP manager.
enum class LinkKind { None, Photo, Video, Audio, Document, Text, Email, Mention, Hashtag, Peer, Other };

// The casts run in order and the first match wins, so a class derived from another one listed here
// must be tested before its base. A null link gives None, while a link that fits no test gives
// Other; the menu treats the two differently when it picks the copy entry.
LinkKind linkKind(const TextLinkPtr &link) {
	if (!link) {
		return LinkKind::None;
	}
	const auto raw = link.data();
	if (dynamic_cast<PhotoLink*>(raw)) {
		return LinkKind::Photo;
	} else if (dynamic_cast<VideoLink*>(raw)) {
		return LinkKind::Video;
	} else if (dynamic_cast<AudioLink*>(raw)) {
		return LinkKind::Audio;
	} else if (dynamic_cast<DocumentLink*>(raw)) {
		return LinkKind::Document;
	} else if (dynamic_cast<TextLink*>(raw)) {
		return LinkKind::Text;
	} else if (dynamic_cast<EmailLink*>(raw)) {
		return LinkKind::Email;
	} else if (dynamic_cast<MentionLink*>(raw)) {
		return LinkKind::Mention;
	} else if (dynamic_cast<HashtagLink*>(raw)) {
		return LinkKind::Hashtag;
	} else if (link->type() == QLatin1String("PeerLink")) {
		// This kind is recognised by its type string, not by a cast, so the string must match
		// exactly.
		return LinkKind::Peer;
	}
	return LinkKind::Other;
}

// Photos are left out: they have their own open, save and copy entries, and no cancel or
// show-in-folder entry.
bool isFileLink(LinkKind kind) {
	return kind == LinkKind::Video || kind == LinkKind::Audio || kind == LinkKind::Document;
}

// Whether the download of a video, audio or document link runs, and the file it left.
bool fileLinkLoading(const TextLinkPtr &link) {
	const auto raw = link.data();
	if (const auto video = dynamic_cast<VideoLink*>(raw)) {
		// A link without a record counts as not loading, and so does a record whose loader is
		// null.
		return video->video() && video->video()->loader;
	} else if (const auto audio = dynamic_cast<AudioLink*>(raw)) {
		return audio->audio() && audio->audio()->loader;
	} else if (const auto document = dynamic_cast<DocumentLink*>(raw)) {
		return document->document() && document->document()->loader;
	}
	return false;
}

// An empty string stands for both a link without a record and a link of another kind. The menu
// then leaves out the show-in-folder entry.
QString fileLinkPath(const TextLinkPtr &link) {
	const auto raw = link.data();
	if (const auto video = dynamic_cast<VideoLink*>(raw)) {
		return video->video() ? video->video()->downloadedPath(true) : QString();
	} else if (const auto audio = dynamic_cast<AudioLink*>(raw)) {
		return audio->audio() ? audio->audio()->downloadedPath(true) : QString();
	} else if (const auto document = dynamic_cast<DocumentLink*>(raw)) {
		return document->document() ? document->document()->downloadedPath(true) : QString();
	}
	return QString();
}

// The owner is tested apart from the manager list, so an owner who is not in that list still
// counts. A null group gives false, which lets showContextMenu call this for chats that are not
// groups.
bool isManager(const Xmpp::Group *group) {
	const auto self = Xmpp::self();
	return group && (group->owner() == self || group->groupManagers().contains(self));
}

// Resolves the stored id on each call instead of keeping a pointer, so callers must handle null.
Xmpp::Message *contextMessage() {
	const auto id = App::contextMenuItemId();
	return id.isEmpty() ? nullptr : Xmpp::messageData()->message(id);
}

// Same lookup as contextMessage, but it yields the row on screen rather than the stored message.
HistoryItem *contextItem() {
	const auto id = App::contextMenuItemId();
	return id.isEmpty() ? nullptr : App::itemByMessageId(id);
}

// Passes the photo through only when its full image exists, is not null and is loaded. Savers and
// copiers may hand in null, and a photo still being fetched is never written out half ready.
PhotoData *realPhotoOf(PhotoData *photo) {
	if (!photo || !photo->full.v() || photo->full->isNull() || !photo->full->isLoaded()) {
		return nullptr;
	}
	return photo;
}

void savePhoto(PhotoData *photo) {
	// The parameter is overwritten with the checked photo, so the code below can use the full
	// image without further tests.
	if (!(photo = realPhotoOf(photo))) {
		return;
	}
	QString file;
	const auto filter = QStringLiteral("JPEG Image (*.jpg);;") + cFileFilterAll();
	if (fileDialogGetSaveFile(file, lang(lng_save_photo), filter, fileDialogDefaultName(QStringLiteral("photo"), QStringLiteral(".jpg")))
		&& !file.isEmpty()) {
		// The format is fixed to JPG whatever name was chosen: a file named "a.png" would still
		// hold JPEG data.
		photo->full->pixmap().toImage().save(file, "JPG");
	}
}

void copyPhoto(PhotoData *photo) {
	if ((photo = realPhotoOf(photo))) {
		QApplication::clipboard()->setPixmap(photo->full->pixmap());
	}
}

} // namespace

// The new menu is stored in the menu member. An older one is dropped before any early return, so a
// press on a row without a menu also ends the previous menu.
void HistoryInnerBase::showContextMenu(QContextMenuEvent *e, bool showFromTouch) {
	if (menu) {
		// deleteLater postpones the deletion to the event loop, so the old menu's destroyed signal
		// can arrive when the member already points to a new menu. onMenuDestroy compares pointers
		// for that reason.
		menu->deleteLater();
		menu = nullptr;
	}
	// Only a mouse event refreshes the drag and hover position from the event; for other reasons
	// the last known position stands.
	if (e->reason() == QContextMenuEvent::Mouse) {
		dragActionUpdate(e->globalPos());
	}

	// Where the press lies against the selection: 2 / -2 on / beside whole rows, 1 / -1 inside /
	// outside a text selection, 0 without one.
	auto onSelection = 0;
	// The highest onSelection value this selection can reach: 2 for whole rows, 1 for a non-empty
	// text range, 0 otherwise. The touch rule below raises onSelection to it.
	auto selectionKind = 0;
	const auto hovered = hoveredItem();
	if (selectionIsWholeItems()) {
		onSelection = (hovered && selected.contains(hovered->id())) ? 2 : -2;
		selectionKind = 2;
	} else if (selectionIsText()) {
		onSelection = -1;
		const auto value = selected.cbegin().value();
		// The value packs the start of the range in the high 16 bits and the end in the low 16.
		// 0x00030007 runs from 3 to 7, giving kind 1; 0x00050005 is empty, giving kind 0.
		selectionKind = ((value >> 16) != (value & 0xFFFF)) ? 1 : 0;
		if (dragItem && dragItem == hovered && selected.cbegin().key() == dragItem->id()) {
			const auto m = mapPointToItem(mapFromGlobal(lastMousePos), dragItem);
			uint16 symbol = 0;
			bool after = false, upon = false;
			dragItem->textPositionAt(symbol, after, upon, m.x(), m.y());
			// The end is exclusive: with a range of 3 to 7, symbols 3 to 6 count as inside and 7
			// does not. The pointer must also be upon the text, not merely nearest to that symbol.
			if (upon && symbol >= (value >> 16) && symbol < (value & 0xFFFF)) {
				onSelection = 1;
			}
		}
	}
	// A touch press counts as on the selection wherever it lands: -2 becomes 2 for whole rows, and
	// -1 becomes 1 for a non-empty range. An empty range has kind 0 and stays at -1.
	if (showFromTouch && selectionKind && onSelection < selectionKind) {
		onSelection = selectionKind;
	}

	// Must run before linkKind reads contextLink below; otherwise the entries would describe the
	// link of an earlier press.
	onUpdateContextLink();
	auto item = hovered ? hovered : hoverLinkItem();
	// Date and tips rows get no menu. Returning here also leaves the id stored in App unchanged.
	if (!item || item->type() == HistoryItemDate || item->type() == HistoryItemTips) {
		return;
	}
	const auto message = item->message();
	const auto type = message ? int(message->type()) : 0;
	const auto chat = item->history() ? item->history()->peer() : nullptr;
	const auto group = chat ? chat->asGroup() : nullptr;
	const auto ownChat = chat && chat->isSelf();
	const auto outgoing = item->isOutgoing();
	// A single burn message anywhere in the selection counts, even when the pressed row is an
	// ordinary one. The vote and review test below works the same way.
	const auto burn = selectionHasBurnAfterRead() || (message && message->burnType() == Xmpp::Message::BurnShould);
	const auto voteOrReview = selectionHasVoteOrReview() || type == Xmpp::Message::GroupVote
		|| type == Xmpp::Message::GroupReview;
	const auto itemPoint = mapPointToItem(mapFromGlobal(e->globalPos()), item);
	// Only the horizontal position is compared, with both edges excluded. With a left margin of 10
	// and a photo size of 40, x from 11 to 49 would count as the avatar.
	const auto onAvatar = group && !outgoing && itemPoint.x() > st::msgMargin.left()
		&& itemPoint.x() < st::msgMargin.left() + st::msgPhotoSize;
	// Stays true for an empty selection, but it is read only when the press is on a selection. Ids
	// without a row and detached rows are skipped, so they don't turn it false.
	auto allCards = true;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto selectedRow = selectedItem(i.key());
		if (selectedRow && !selectedRow->isDetached() && !(selectedRow->message()
			&& selectedRow->message()->type() == Xmpp::Message::Card)) {
			allCards = false;
		}
	}
	// The multi-row entries accept only 0 or 1, so a state left at -1 withholds them.
	int storeState = -1, forwardState = -1;
	selectionPermissions(storeState, forwardState);
	const auto kind = linkKind(contextLink);
	const auto fileLink = isFileLink(kind);
	const auto loading = fileLink && fileLinkLoading(contextLink);
	const auto manager = isManager(group);

	// Created before it is known whether any entry applies; the end of the method deletes it again
	// if it stays empty.
	menu = new PopupMenu(st::defaultPopupMenu);
	const auto add = [&](LangKey key, const char *slot) {
		menu->addAction(lang(key), this, slot);
	};

	// Store, or file into a category in the own chat.
	if (!onAvatar && !burn && !voteOrReview) {
		// A press beside selected whole rows (-2) gets neither the store nor the category entry,
		// so it is never unclear whether the pressed row or the selection is meant.
		if (!ownChat) {
			if (onSelection == 2 && (storeState == 0 || storeState == 1)) {
				add(lng_context_store_to_cloud, SLOT(storeMultiToPexiCloud()));
			} else if (onSelection != -2 && item->canStoreToCloud()) {
				add(lng_context_store_to_cloud, SLOT(storeToPexiCloud()));
			}
		} else if (outgoing) {
			if (onSelection > 1) {
				add(lng_context_move_to_category, SLOT(setMsgsToCategory()));
			} else if (onSelection != -2) {
				add(lng_context_move_to_category, SLOT(setMsgToCategory()));
			}
		}
	}
	// Mention.
	if (onAvatar && group && !group->voiceState() && !outgoing) {
		// The avatar test switches off most other entries, so a press on a sender's picture leads
		// mainly to this one.
		add(lng_context_mention, SLOT(mentionContextPeer()));
	}
	// Reply.
	const auto replyChat = chat && !ownChat && (chat->isUser() || chat->isGroup()) && !chat->isCustomerService()
		&& !chat->isBot() && !chat->isChannel();
	// A reply needs one definite incoming message, so both whole-row states are excluded, while a
	// text selection inside a row does not matter.
	if (replyChat && !onAvatar && !burn && !voteOrReview && type != Xmpp::Message::ChannelArticle && !outgoing
		&& !item->id().isEmpty() && item->type() == HistoryItemMessage && onSelection != 2 && onSelection != -2) {
		add(lng_context_reply_msg, SLOT(replyMessage()));
	}
	// Open.
	auto openedLink = false;
	if (!onAvatar && type != Xmpp::Message::GroupVote && type != Xmpp::Message::GroupReview) {
		// Links opened through openContextUrl set openedLink. File links go through
		// openContextFile and leave it false, and a file being downloaded gets no open entry from
		// this switch.
		switch (kind) {
		case LinkKind::Photo: add(lng_context_open_image, SLOT(openContextUrl())); openedLink = true; break;
		case LinkKind::Text: add(lng_context_open_link, SLOT(openContextUrl())); openedLink = true; break;
		case LinkKind::Email: add(lng_context_open_email, SLOT(openContextUrl())); openedLink = true; break;
		case LinkKind::Mention: add(lng_context_open_mention, SLOT(openContextUrl())); openedLink = true; break;
		case LinkKind::Hashtag: add(lng_context_open_hashtag, SLOT(openContextUrl())); openedLink = true; break;
		default:
			if (fileLink && !loading) {
				add((kind == LinkKind::Video) ? lng_context_open_video
					: (kind == LinkKind::Audio) ? lng_context_open_audio : lng_context_open_file,
					SLOT(openContextFile()));
			} else if (contextLink && type == Xmpp::Message::ChannelArticle) {
				add(lng_context_open_article, SLOT(openArticle()));
			}
			break;
		}
		// A share whose pressed spot gave no link entry can still be opened: openUrl takes the
		// address from the message body instead of contextLink.
		if (!openedLink && type == Xmpp::Message::Share) {
			add(lng_context_open_link, SLOT(openUrl()));
		}
	}
	// Save.
	if (!onAvatar) {
		if (kind == LinkKind::Photo) {
			add(lng_context_save_image, SLOT(saveContextImage()));
		} else if (fileLink && !loading) {
			add((kind == LinkKind::Video) ? lng_context_save_video
				: (kind == LinkKind::Audio) ? lng_context_save_audio : lng_context_save_file,
				SLOT(saveContextFile()));
		}
	}
	// Copy.
	if (!onAvatar) {
		// On a selection, the copy entry is either offered for the selected text or left out. It
		// does not fall back to the single-row copy, so burn, vote and card content is not offered
		// another way.
		if (onSelection == 1 || onSelection == 2) {
			if (!voteOrReview && !burn && !allCards) {
				add(lng_context_copy_selected, SLOT(copySelectedText()));
			}
		} else if ((type == Xmpp::Message::Text || type == Xmpp::Message::Image) && !burn) {
			if (kind == LinkKind::Photo) {
				add(lng_context_copy_image, SLOT(copyContextImage()));
			} else {
				const auto key = (kind == LinkKind::Text) ? lng_context_copy_link
					: (kind == LinkKind::Email) ? lng_context_copy_email
					: (kind == LinkKind::Mention) ? lng_context_copy_mention
					: (kind == LinkKind::Hashtag) ? lng_context_copy_hashtag : lng_context_copy_text;
				// Chooses the source of the text. Without a link, or on a peer link, the message
				// content is copied; on another link, its encoded form is. A hashtag link thus
				// gets the hashtag label and copyContextUrl.
				if (!contextLink && !item->selectedText(FullSelection).isEmpty()) {
					add(lng_context_copy_text, SLOT(copyContextText()));
				} else if (kind == LinkKind::Peer || kind == LinkKind::None) {
					add(key, SLOT(copyContextText()));
				} else {
					add(key, SLOT(copyContextUrl()));
				}
			}
		}
	}
	// Cancel download, show in folder.
	if (!onAvatar && fileLink) {
		// Cancel and show-in-folder exclude each other: while the loader exists only cancel is
		// offered, and afterwards a non-empty path is needed.
		if (loading) {
			add(lng_context_cancel_download, SLOT(cancelContextDownload()));
		} else if (!fileLinkPath(contextLink).isEmpty()) {
			// Only the label depends on the platform; both labels lead to the same slot.
			add((cPlatform() == 1) ? lng_context_show_in_finder : lng_context_show_in_folder,
				SLOT(showContextInFolder()));
		}
	}
	// Forward.
	if (!onAvatar) {
		// When the selected rows may not be forwarded, the test goes on to the branch for the
		// pressed row, which applies that row's own conditions.
		if (onSelection == 2 && !burn && !voteOrReview && (forwardState == 0 || forwardState == 1)) {
			add(lng_context_forward_selected, SLOT(forwardMultiMessage()));
		} else if (onSelection != -2 && item->canForward() && item->type() == HistoryItemMessage
			&& !item->id().isEmpty() && !item->isServiceMessage() && !burn && !voteOrReview) {
			add((kind == LinkKind::Photo) ? lng_context_forward_image
				: (kind == LinkKind::Audio) ? lng_context_forward_audio
				: (kind == LinkKind::Document) ? lng_context_forward_file : lng_context_forward_msg,
				SLOT(forwardMessage()));
		}
	}
	// Delete.
	if (!onAvatar) {
		// Unlike forward, the single-row entry is also offered for a press beside selected rows,
		// since only values above 1 take the first branch.
		if (onSelection > 1) {
			add(lng_context_delete_selected, SLOT(deleteMultiMessage()));
		} else if (item->type() == HistoryItemMessage) {
			add((kind == LinkKind::Photo) ? lng_context_delete_image
				: (kind == LinkKind::Audio) ? lng_context_delete_audio
				: (kind == LinkKind::Document) ? lng_context_delete_file : lng_context_delete_msg,
				SLOT(deleteMessage()));
		}
	}
	// Remote destroy.
	const auto destroyRefused = (group && !group->remoteDestroy() && !manager)
		|| (chat && (chat->isCustomerService() || chat->isBot() || chat->isChannel() || ownChat))
		|| type == Xmpp::Message::GroupVote || type == Xmpp::Message::GroupReview;
	// There is no avatar test here because the single-row branch needs an outgoing row, and
	// onAvatar is never true for one.
	if (!destroyRefused) {
		if (onSelection > 1) {
			// One incoming, vote, review or unresolvable row withdraws the entry for the whole
			// selection, and the loop stops there. A missing row counts against the entry here,
			// whereas the card check above skips it.
			auto allOutgoing = !ownChat;
			for (auto i = selected.cbegin(); i != selected.cend() && allOutgoing; ++i) {
				const auto row = selectedItem(i.key());
				const auto rowMessage = row ? row->message() : nullptr;
				allOutgoing = row && row->isOutgoing() && !(rowMessage
					&& (rowMessage->type() == Xmpp::Message::GroupVote || rowMessage->type() == Xmpp::Message::GroupReview));
			}
			if (allOutgoing) {
				add(lng_context_remote_destroy_selected, SLOT(remoteDestroyMultiMessage()));
			}
		} else if (outgoing) {
			add(lng_context_remote_destroy_msg, SLOT(remoteDestroyMessage()));
		}
	}
	// Clear selection.
	if (!onAvatar && onSelection > 1) {
		add(lng_context_clear_selection, SLOT(clearSelectedMessage()));
	}
	// Attention.
	if (!onAvatar && !burn && onSelection <= 1 && onSelection != -2 && group && message
		&& (!group->voiceState() || type == Xmpp::Message::Audio) && !voteOrReview
		&& (!group->forbiddenState() || manager)
		&& (outgoing ? (manager || group->memberSendTopMessage()) : manager)) {
		// One slot serves both labels, because addToAttention sends the opposite of the current
		// flag. A manager may mark messages from others as well; an ordinary member only their
		// own, and only if the group allows it.
		add(message->attention() ? lng_context_remove_from_attention : lng_context_add_to_attention,
			SLOT(addToAttention()));
	}
	// Who has not read it.
	if (onSelection <= 1 && onSelection != -2 && group && outgoing && message
		&& message->readState() == Xmpp::Message::groupSomeoneRead) {
		add(lng_part_members_read, SLOT(groupMessageStatusFetch()));
	}
	// Select.
	if (!onAvatar && onSelection < 1 && !item->id().isEmpty() && item->type() == HistoryItemMessage
		&& !item->isServiceMessage()) {
		// Values below 1 include -1 and -2, so a row beside an existing selection can still be
		// picked.
		add((kind == LinkKind::Photo) ? lng_context_select_image
			: (kind == LinkKind::Audio) ? lng_context_select_audio
			: (kind == LinkKind::Document) ? lng_context_select_file : lng_context_select_msg,
			SLOT(selectMessage()));
	}

	// Must be set before the menu is shown: contextMessage and contextItem, and through them most
	// slots, find their row by this id.
	App::setContextMenuItemId(item->id());
	if (!menu->actions().isEmpty()) {
		connect(menu, SIGNAL(destroyed(QObject*)), this, SLOT(onMenuDestroy(QObject*)));
		menu->popup(e->globalPos());
		e->accept();
	} else {
		// The destroyed signal is not connected on this path, so the member has to be cleared by
		// hand.
		delete menu;
		menu = nullptr;
	}
}

void HistoryInnerBase::onMenuDestroy(QObject *obj) {
	// Clears the member only if it still refers to the dying menu. Without the comparison, the
	// late end of a replaced menu would drop the pointer to its successor.
	if (menu == obj) {
		menu = nullptr;
	}
}

void HistoryInnerBase::onUpdateContextLink() {
	contextLink = hoveredTextLink();
}

void HistoryInnerBase::mentionContextPeer() {
	const auto message = contextMessage();
	if (!message || !chatScreen) {
		return;
	}
	// The two peers are looked up only to make sure both are known; the calls below work with the
	// ids.
	const auto chat = Xmpp::peerData()->peer(message->with());
	const auto sender = Xmpp::peerData()->peer(message->src());
	if (!chat || !sender) {
		return;
	}
	// A sender shown as "Ann" in this chat is inserted as "@Ann", together with the sender's id.
	const auto text = QStringLiteral("@") + Xmpp::peerData()->memberDisplayName(message->with(), message->src());
	chatScreen->onMentionHashtagOrBotCommandInsert(text, message->src());
}

void HistoryInnerBase::copySelectedText() {
	// An empty result leaves the clipboard as it was instead of wiping it; the other copy slots do
	// the same.
	const auto text = getSelectedText();
	if (!text.isEmpty()) {
		QApplication::clipboard()->setText(text);
	}
}

void HistoryInnerBase::copyContextText() {
	const auto message = contextMessage();
	// Only text messages are copied here, with their content as stored.
	if (message && message->type() == Xmpp::Message::Text && !message->content().isEmpty()) {
		QApplication::clipboard()->setText(message->content());
	}
}

void HistoryInnerBase::copyContextUrl() {
	const auto text = contextLink ? contextLink->encoded() : QString();
	if (!text.isEmpty()) {
		QApplication::clipboard()->setText(text);
	}
}

void HistoryInnerBase::copyContextImage() {
	// The cast fails for a missing link or one of another kind, and then nothing is copied.
	if (const auto link = dynamic_cast<PhotoLink*>(contextLink.data())) {
		copyPhoto(link->photo());
	}
}

// The attention variants find the photo through the stored row id, so they don't depend on
// contextLink pointing at a photo.
void HistoryInnerBase::onCopyAttentionContextImage() {
	const auto id = App::contextMenuItemId();
	if (!id.isEmpty()) {
		copyPhoto(App::photoRecord(id));
	}
}

void HistoryInnerBase::saveContextImage() {
	if (const auto link = dynamic_cast<PhotoLink*>(contextLink.data())) {
		savePhoto(link->photo());
	}
}

void HistoryInnerBase::onSaveAttentionContextImage() {
	const auto id = App::contextMenuItemId();
	if (!id.isEmpty()) {
		savePhoto(App::photoRecord(id));
	}
}

void HistoryInnerBase::onOpenAttentionContextImage() {
	const auto id = App::contextMenuItemId();
	// The main window is checked before the media host is asked to show anything.
	if (!id.isEmpty() && boxLayerHost().hasMainWindow()) {
		mediaHost().showSingleMessagePhoto(App::photoRecord(id));
	}
}

void HistoryInnerBase::openContextUrl() {
	if (!contextLink) {
		return;
	}
	// The link handlers read the hover-link row, a hashtag the row under the mouse: both are the
	// menu's row, which may be one of the attention panel.
	const auto savedLink = App::hoverLinkItemId();
	const auto savedMouse = App::mouseItemId();
	App::setHoverLinkItemId(App::contextMenuItemId());
	App::setMouseItemId(App::contextMenuItemId());
	contextLink->onClick(Qt::LeftButton);
	App::setHoverLinkItemId(savedLink);
	App::setMouseItemId(savedMouse);
}

namespace {

// Tries the hovered row, then the row of the hovered link, then the menu's row. An id without a
// stored message doesn't end the search, so the first one that resolves wins.
Xmpp::Message *openTargetMessage() {
	for (const auto &id : { App::hoverItemId(), App::hoverLinkItemId(), App::contextMenuItemId() }) {
		if (!id.isEmpty()) {
			if (const auto message = Xmpp::messageData()->message(id)) {
				return message;
			}
		}
	}
	return nullptr;
}

} // namespace

void HistoryInnerBase::openUrl() {
	const auto message = openTargetMessage();
	if (!message) {
		return;
	}
	// Content that is not a JSON object, or lacks this key, yields an empty string instead of an
	// error, and the test below then stops.
	const auto url = QJsonDocument::fromJson(message->content().toUtf8()).object().value("px_share_web_url").toString();
	// The address comes from a peer: only web addresses are opened.
	if (!url.isEmpty() && isWebAddress(url)) {
		navigation().openLink(url);
	}
}

void HistoryInnerBase::openArticle() {
	const auto message = openTargetMessage();
	if (!message) {
		return;
	}
	// The content is expected to be an array, and only its first element counts:
	// [{"channel_inner_id":"c1","article_id":"a7"}] opens article a7 of channel c1. An empty
	// array, or ids that are not JSON strings, give empty values and nothing opens.
	const auto first = QJsonDocument::fromJson(message->content().toUtf8()).array().at(0).toObject();
	const auto channel = first.value("channel_inner_id").toString();
	const auto article = first.value("article_id").toString();
	if (channel.isEmpty() || article.isEmpty()) {
		return;
	}
	navigationHost().showArticle(channel, article, message->content());
}

void HistoryInnerBase::openContextFile() {
	const auto message = contextMessage();
	if (!message) {
		return;
	}
	// The kind of file is taken from the message type, not from contextLink, and the message's
	// unique id is the key to its media record. The save, folder and cancel slots work the same
	// way.
	const auto id = message->uniqueId();
	switch (message->type()) {
	// The link object is a temporary, built only to run its click handler, and is gone when the
	// statement ends.
	case Xmpp::Message::File: DocumentOpenLink(App::documentRecord(id)).onClick(Qt::LeftButton); break;
	case Xmpp::Message::Audio: AudioOpenLink(App::audioRecord(id)).onClick(Qt::LeftButton); break;
	case Xmpp::Message::Video: VideoOpenLink(App::videoRecord(id)).onClick(Qt::LeftButton); break;
	default: break;
	}
}

void HistoryInnerBase::saveContextFile() {
	const auto message = contextMessage();
	if (!message) {
		return;
	}
	const auto id = message->uniqueId();
	switch (message->type()) {
	case Xmpp::Message::File: DocumentSaveLink::doSave(App::documentRecord(id), true); break;
	case Xmpp::Message::Audio: AudioSaveLink::doSave(App::audioRecord(id), true); break;
	case Xmpp::Message::Video: VideoSaveLink::doSave(App::videoRecord(id), true); break;
	default: break;
	}
}

void HistoryInnerBase::showContextInFolder() {
	const auto message = contextMessage();
	if (!message) {
		return;
	}
	const auto id = message->uniqueId();
	QString path;
	switch (message->type()) {
	case Xmpp::Message::File: path = App::documentRecord(id)->downloadedPath(true); break;
	case Xmpp::Message::Audio: path = App::audioRecord(id)->downloadedPath(true); break;
	case Xmpp::Message::Video: path = App::videoRecord(id)->downloadedPath(true); break;
	default: break;
	}
	// The path stays empty for other message types and for files without a download, so no folder
	// is opened.
	if (!path.isEmpty()) {
		boxLayerHost().showFileInFolder(path);
	}
}

void HistoryInnerBase::cancelContextDownload() {
	// The entry is offered while a download runs: it stops that download.
	const auto message = contextMessage();
	if (!message) {
		return;
	}
	const auto id = message->uniqueId();
	switch (message->type()) {
	case Xmpp::Message::File: App::documentRecord(id)->cancel(); break;
	case Xmpp::Message::Audio: App::audioRecord(id)->cancel(); break;
	case Xmpp::Message::Video: App::videoRecord(id)->cancel(); break;
	default: break;
	}
}

void HistoryInnerBase::storeToPexiCloud() {
	const auto item = contextItem();
	// Conditions are tested again here because the slot resolves the row anew and can't rely on
	// what the menu saw.
	if (!cSecurityMode() || !item || item->type() != HistoryItemMessage || item->isServiceMessage()) {
		return;
	}
	// The main widget sends a copy to the own chat; the cloud disk stores the copy once it is sent.
	emit storeToCloudRequested({ item->id() });
}

void HistoryInnerBase::storeMultiToPexiCloud() {
	if (!menu || !cSecurityMode()) {
		return;
	}
	SelectedItemSet items;
	fillSelectedItems(items);
	QStringList ids;
	// Rows without a message are dropped. The ids are collected before clearSelectedItems runs, as
	// the selection is their source.
	for (auto i = items.cbegin(); i != items.cend(); ++i) {
		if (i.value()->message()) {
			ids.append(i.key());
		}
	}
	if (!ids.isEmpty()) {
		emit storeToCloudRequested(ids);
	}
	// The selection is cleared even when no id was left to send.
	clearSelectedItems(false);
}

void HistoryInnerBase::setMsgToCategory() {
	// The category request identifies messages by sequence number, so a row whose number is zero
	// or negative can't be moved.
	const auto item = contextItem();
	if (!item || item->type() != HistoryItemMessage || item->isServiceMessage() || !item->message()
		|| item->message()->seqNo() <= 0) {
		return;
	}
	// The flag is false for a single row and true from setMsgsToCategory, even if that selection
	// yields just one number.
	emit moveToCategoryRequested({ item->message()->seqNo() }, false);
}

void HistoryInnerBase::setMsgsToCategory() {
	SelectedItemSet items;
	fillSelectedItems(items);
	QVector<qint64> seqNos;
	for (auto i = items.cbegin(); i != items.cend(); ++i) {
		const auto message = i.value()->message();
		// Rows without a usable number are left out and the rest still go: numbers 12, 0 and 15
		// send 12 and 15.
		if (message && message->seqNo() > 0) {
			seqNos.append(message->seqNo());
		}
	}
	// An empty list is never sent to the server.
	if (!seqNos.isEmpty()) {
		emit moveToCategoryRequested(seqNos, true);
	}
}

void HistoryInnerBase::addToAttention() {
	const auto item = contextItem();
	if (!item || item->type() != HistoryItemMessage || !history || !history->peer() || item->id().isEmpty()) {
		return;
	}
	const auto message = Xmpp::messageData()->message(item->id());
	// A message without a sequence number is unknown to the server: nothing to mark.
	if (!message || message->seqNo() <= 0) {
		return;
	}
	if (const auto manager = Xmpp::xmppManager()) {
		// Sends the negated flag, so the same slot adds and removes. The cast to unsigned can't
		// wrap, because numbers of zero or below returned above.
		manager->setGroupAttentionMsgs(message->with(), quint64(message->seqNo()), !message->attention());
	}
}

// This and the slots below pass straight to chatScreen without naming a row or a selection, so the
// target has to come from state that is already set.
void HistoryInnerBase::forwardMessage() {
	chatScreen->forwardMessage();
}

void HistoryInnerBase::forwardMultiMessage() {
	chatScreen->onForwardSelected();
}

void HistoryInnerBase::deleteMessage() {
	chatScreen->deleteMessage();
}

void HistoryInnerBase::deleteMultiMessage() {
	chatScreen->onDeleteSelected();
}

void HistoryInnerBase::remoteDestroyMessage() {
	chatScreen->remoteDestroyMessage();
}

// The menu offers this only after checking that the selected rows are all outgoing; no check is
// repeated here.
void HistoryInnerBase::remoteDestroyMultiMessage() {
	chatScreen->onRemoteDestroySelected();
}

void HistoryInnerBase::selectMessage() {
	chatScreen->selectMessage();
}

// Offered for a press that counts as on selected whole rows, not for a text selection.
void HistoryInnerBase::clearSelectedMessage() {
	chatScreen->onClearOneSelected();
}

// The menu offers this for an outgoing group message whose read state is groupSomeoneRead.
void HistoryInnerBase::groupMessageStatusFetch() {
	chatScreen->groupMessageStatusFetch();
}

void HistoryInnerBase::replyMessage() {
	chatScreen->onReplyToMessage();
}
