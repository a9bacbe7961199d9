// The message list's selection: counts and summaries, clearing and adding, its text for the
// clipboard and for drags, keeping it valid when rows go away, and dragging rows out.
#include "chatscreen/historyinner.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/photofiles.h"
#include "chatscreen/historywidgetbase.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/scrollarea.h"
#include "gui/text/text_options.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "core/navigation.h"
#include "model/history/history_media.h"
#include "lang/lang.h"
#include "gui/filedialog.h"
#include "gui/popupmenu.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"

#include <QDebug>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

int positionOf(const HistoryItem *item) {
	return (item && item->block()) ? (item->block()->y + item->y()) : 0;
}

bool isDownloadedDocumentLink(const TextLinkPtr &link, QString *path) {
	const auto document = dynamic_cast<DocumentLink*>(link.data());
	if (!document || !document->document()) {
		return false;
	}
	const auto location = document->document()->downloadedPath(true);
	if (location.isEmpty()) {
		return false;
	}
	*path = location;
	return true;
}

} // namespace

void HistoryInnerBase::countSelection(int &forForward, int &forDelete) const {
	forForward = forDelete = 0;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = selectedItem(i.key());
		if (i.value() == FullSelection && item && item->type() == HistoryItemMessage) {
			++forForward;
			++forDelete;
		}
	}
	if (!forForward && !forDelete && !selected.isEmpty()) {
		forForward = -1;
	}
}

bool HistoryInnerBase::selectionHasBurnAfterRead() const {
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = (i.value() == FullSelection) ? selectedItem(i.key()) : nullptr;
		if (item && item->type() == HistoryItemMessage && item->message()
			&& item->message()->burnType() == Xmpp::Message::BurnShould) {
			return true;
		}
	}
	return false;
}

bool HistoryInnerBase::selectionHasVoteOrReview() const {
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = (i.value() == FullSelection) ? selectedItem(i.key()) : nullptr;
		const auto message = item ? item->message() : nullptr;
		if (message && item->type() == HistoryItemMessage
			&& (message->type() == Xmpp::Message::GroupVote || message->type() == Xmpp::Message::GroupReview)) {
			return true;
		}
	}
	return false;
}

void HistoryInnerBase::selectionPermissions(int &storeState, int &forwardState) const {
	int counted = 0, canStore = 0, canForward = 0;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = (i.value() == FullSelection) ? selectedItem(i.key()) : nullptr;
		if (!item || item->type() != HistoryItemMessage) {
			continue;
		}
		++counted;
		canStore += item->canStoreToCloud() ? 1 : 0;
		canForward += item->canForward() ? 1 : 0;
	}
	const auto state = [&](int allowing) {
		return !counted ? -1 : (allowing == counted) ? 0 : allowing ? 1 : 2;
	};
	storeState = state(canStore);
	forwardState = state(canForward);
}

void HistoryInnerBase::clearSelectedItems(bool onlyTextSelection) {
	if (selected.isEmpty() || (onlyTextSelection && selectionIsWholeItems())) {
		return;
	}
	selected.clear();
	chatScreen->updateSelection();
	chatScreen->update();
	update();
}

void HistoryInnerBase::deselectContextItem(bool onlyTextSelection) {
	if (selected.isEmpty() || (onlyTextSelection && selectionIsWholeItems())) {
		return;
	}
	const auto id = App::contextMenuItemId();
	if (!id.isEmpty() && selected.remove(id)) {
		chatScreen->updateSelection();
		chatScreen->update();
		update();
	}
}

void HistoryInnerBase::selectItem(HistoryItem *item) {
	if (!item) {
		return;
	}
	if (selectionIsText()) {
		selected.clear();
	}
	if (selected.size() >= MaxSelectedItems && !selected.contains(item->id())) {
		return;
	}
	selected.insert(item->id(), FullSelection);
	chatScreen->updateSelection();
	chatScreen->update();
	update();
}

void HistoryInnerBase::fillSelectedItems(SelectedItemSet &sel, bool forDelete) const {
	Q_UNUSED(forDelete);
	if (!selectionIsWholeItems()) {
		return;
	}
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = selectedItem(i.key());
		if (item && item->toHistoryMessage() && !item->id().isEmpty() && item->type() == HistoryItemMessage) {
			sel.insert(item->id(), item);
			qDebug() << __FILE__ << __LINE__ << "want to forward selected msg" << item->id();
		}
	}
}

QString HistoryInnerBase::getSelectedText() const {
	auto sel = selected;
	if (dragAction == Selecting && dragSelFrom && dragSelTo) {
		const_cast<HistoryInnerBase*>(this)->applyDragSelection(sel);
	}
	if (sel.isEmpty()) {
		return QString();
	}
	if (sel.cbegin().value() != FullSelection) {
		const auto item = selectedItem(sel.cbegin().key());
		return item ? item->selectedText(sel.cbegin().value()) : QString();
	}
	QVector<QPair<int, QString>> blocks;
	int length = 0;
	for (auto i = sel.cbegin(); i != sel.cend(); ++i) {
		const auto item = selectedItem(i.key());
		if (!item || item->isDetached() || !item->history()) {
			continue;
		}
		if (item->message() && item->message()->type() == Xmpp::Message::Card) {
			continue;
		}
		const auto sender = item->from() ? item->from()->displayName() : item->senderId();
		const auto block = sender + item->date().toString(QStringLiteral(", [yyyy.MM.dd hh:mm]\n"))
			+ item->selectedText(FullSelection);
		length += block.size();
		blocks.append({ positionOf(item), block });
	}
	std::stable_sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
	QString result;
	result.reserve(length + 2 * qMax(0, blocks.size() - 1));
	for (const auto &block : qAsConst(blocks)) {
		if (!result.isEmpty()) {
			result.append(QStringLiteral("\n\n"));
		}
		result.append(block.second);
	}
	return result;
}

void HistoryInnerBase::itemRemoved(HistoryItem *item) {
	if (item && selected.remove(item->id())) {
		chatScreen->updateSelection();
	}
	if (dragAction == NoDrag) {
		if (dragItem == item) {
			dragItem = nullptr;
		}
		return;
	}
	if (dragItem == item) {
		dragActionCancel();
	}
	dragActionUpdate();
	auto from = (dragSelFrom == item) ? nullptr : dragSelFrom;
	auto to = (dragSelTo == item) ? nullptr : dragSelTo;
	dragSelFrom = dragSelTo = nullptr;
	updateDragSelection(from, to, dragSelecting, true);
}

void HistoryInnerBase::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (dragItem == oldItem) {
		dragItem = newItem;
	}
	const auto i = selected.find(oldItem->id());
	if (i != selected.end() && oldItem->id() != newItem->id()) {
		const auto value = i.value();
		selected.erase(i);
		selected.insert(newItem->id(), value);
	}
	if (dragSelFrom == oldItem) {
		dragSelFrom = newItem;
	}
	if (dragSelTo == oldItem) {
		dragSelTo = newItem;
	}
}

void HistoryInnerBase::onDragExec() {
	if (dragAction != Dragging || !dragItem) {
		return;
	}
	auto onSelection = false;
	if (selectionIsWholeItems()) {
		onSelection = selected.contains(dragItem->id());
	} else if (selectionIsText() && selected.cbegin().key() == dragItem->id()) {
		uint16 symbol = 0;
		bool after = false, upon = false;
		dragItem->textPositionAt(symbol, after, upon, dragStartPos.x(), dragStartPos.y());
		const auto value = selected.cbegin().value();
		onSelection = upon && symbol >= (value >> 16) && symbol < (value & 0xFFFF);
	}
	const auto link = pressedTextLink();
	const auto text = onSelection ? getSelectedText() : (link ? link->encoded() : QString());
	const auto window = boxLayerHost().mainWindowWidget();
	if (!text.isEmpty()) {
		updateDragSelection(nullptr, nullptr, false, false);
		scrollTimer.stop();
		auto drag = new QDrag(window ? static_cast<QObject*>(window) : static_cast<QObject*>(this));
		auto mime = new QMimeData();
		mime->setText(text);
		if (onSelection && selectionIsWholeItems() && cWideMode()) {
			mime->setData(QStringLiteral("application/x-mw-forward-selected"), "1");
		}
		drag->setMimeData(mime);
		execDrag(drag);
		return;
	}
	const auto linkItem = link ? pressLinkItem() : nullptr;
	auto mediaLink = false;
	if (link && linkItem) {
		mediaLink = dynamic_cast<PhotoLink*>(link.data()) || dynamic_cast<VideoLink*>(link.data())
			|| dynamic_cast<AudioLink*>(link.data()) || dynamic_cast<DocumentLink*>(link.data())
			|| (link->type() == QLatin1String("PeerLink") && linkItem->message()
				&& linkItem->message()->type() == Xmpp::Message::Card);
	}
	auto mime = new QMimeData();
	if (mediaLink) {
		mime->setData(QStringLiteral("application/x-mw-forward-pressed-link"), "1");
		QString path;
		if (isDownloadedDocumentLink(link, &path)) {
			mime->setUrls({ QUrl::fromLocalFile(path) });
		}
	} else if (dragCursorState == HistoryInDateCursorState) {
		mime->setData(QStringLiteral("application/x-mw-forward-pressed"), "1");
	} else {
		delete mime;
		return;
	}
	auto drag = new QDrag(window ? static_cast<QObject*>(window) : static_cast<QObject*>(this));
	drag->setMimeData(mime);
	execDrag(drag);
}

void HistoryInnerBase::execDrag(QDrag *drag) {
	// The drag runs a nested loop in which rows and even this list may go: nothing of them is
	// touched after it, only the list's own state when the list is still there.
	QPointer<HistoryInnerBase> guard(this);
	dragItem = dragSelFrom = dragSelTo = nullptr;
	drag->exec(Qt::CopyAction);
	if (guard) {
		dragAction = NoDrag;
	}
	navigationHost().repaintMainWidget();
}


// The context menu of a message row and the actions behind its entries.

namespace {

enum class LinkKind { None, Photo, Video, Audio, Document, Text, Email, Mention, Hashtag, Peer, Other };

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
		return LinkKind::Peer;
	}
	return LinkKind::Other;
}

bool isFileLink(LinkKind kind) {
	return kind == LinkKind::Video || kind == LinkKind::Audio || kind == LinkKind::Document;
}

// Whether the download of a video, audio or document link runs, and the file it left.
bool fileLinkLoading(const TextLinkPtr &link) {
	const auto raw = link.data();
	if (const auto video = dynamic_cast<VideoLink*>(raw)) {
		return video->video() && video->video()->loader;
	} else if (const auto audio = dynamic_cast<AudioLink*>(raw)) {
		return audio->audio() && audio->audio()->loader;
	} else if (const auto document = dynamic_cast<DocumentLink*>(raw)) {
		return document->document() && document->document()->loader;
	}
	return false;
}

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

bool isManager(const Xmpp::Group *group) {
	const auto self = Xmpp::self();
	return group && (group->owner() == self || group->groupManagers().contains(self));
}

Xmpp::Message *contextMessage() {
	const auto id = App::contextMenuItemId();
	return id.isEmpty() ? nullptr : Xmpp::messageData()->message(id);
}

HistoryItem *contextItem() {
	const auto id = App::contextMenuItemId();
	return id.isEmpty() ? nullptr : App::itemByMessageId(id);
}

PhotoData *realPhotoOf(PhotoData *photo) {
	if (!photo || !photo->full.v() || photo->full->isNull() || !photo->full->isLoaded()) {
		return nullptr;
	}
	return photo;
}

// Neither decodes on the window's thread: a peer's whole picture is kept as its bytes.
void savePhoto(PhotoData *photo, const QObject *context) {
	if (!(photo = realPhotoOf(photo))) {
		return;
	}
	QString file;
	const auto filter = QStringLiteral("JPEG Image (*.jpg);;") + cFileFilterAll();
	if (fileDialogGetSaveFile(file, lang(lng_save_photo), filter, fileDialogDefaultName(QStringLiteral("photo"), QStringLiteral(".jpg")))
		&& !file.isEmpty()) {
		PhotoFiles::saveJpeg(photo->full.v(), file, context, [file](bool ok) {
			if (!ok) {
				PEXI_LOG_WARN(QStringLiteral("photo not saved to %1").arg(file));
			}
		});
	}
}

void copyPhoto(PhotoData *photo, const QObject *context) {
	if ((photo = realPhotoOf(photo))) {
		PhotoFiles::copyToClipboard(photo->full.v(), context);
	}
}

} // namespace

void HistoryInnerBase::showContextMenu(QContextMenuEvent *e, bool showFromTouch) {
	if (menu) {
		menu->deleteLater();
		menu = nullptr;
	}
	if (e->reason() == QContextMenuEvent::Mouse) {
		dragActionUpdate(e->globalPos());
	}

	// Where the press lies against the selection: 2 / -2 on / beside whole rows, 1 / -1 inside /
	// outside a text selection, 0 without one.
	auto onSelection = 0;
	auto selectionKind = 0;
	const auto hovered = hoveredItem();
	if (selectionIsWholeItems()) {
		onSelection = (hovered && selected.contains(hovered->id())) ? 2 : -2;
		selectionKind = 2;
	} else if (selectionIsText()) {
		onSelection = -1;
		const auto value = selected.cbegin().value();
		selectionKind = ((value >> 16) != (value & 0xFFFF)) ? 1 : 0;
		if (dragItem && dragItem == hovered && selected.cbegin().key() == dragItem->id()) {
			const auto m = mapPointToItem(mapFromGlobal(lastMousePos), dragItem);
			uint16 symbol = 0;
			bool after = false, upon = false;
			dragItem->textPositionAt(symbol, after, upon, m.x(), m.y());
			if (upon && symbol >= (value >> 16) && symbol < (value & 0xFFFF)) {
				onSelection = 1;
			}
		}
	}
	if (showFromTouch && selectionKind && onSelection < selectionKind) {
		onSelection = selectionKind;
	}

	onUpdateContextLink();
	auto item = hovered ? hovered : hoverLinkItem();
	if (!item || item->type() == HistoryItemDate || item->type() == HistoryItemTips) {
		return;
	}
	const auto message = item->message();
	const auto type = message ? int(message->type()) : 0;
	const auto chat = item->history() ? item->history()->peer() : nullptr;
	const auto group = chat ? chat->asGroup() : nullptr;
	const auto ownChat = chat && chat->isSelf();
	const auto outgoing = item->isOutgoing();
	const auto burn = selectionHasBurnAfterRead() || (message && message->burnType() == Xmpp::Message::BurnShould);
	const auto voteOrReview = selectionHasVoteOrReview() || type == Xmpp::Message::GroupVote
		|| type == Xmpp::Message::GroupReview;
	const auto itemPoint = mapPointToItem(mapFromGlobal(e->globalPos()), item);
	const auto onAvatar = group && !outgoing && itemPoint.x() > st::msgMargin.left()
		&& itemPoint.x() < st::msgMargin.left() + st::msgPhotoSize;
	auto allCards = true;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto selectedRow = selectedItem(i.key());
		if (selectedRow && !selectedRow->isDetached() && !(selectedRow->message()
			&& selectedRow->message()->type() == Xmpp::Message::Card)) {
			allCards = false;
		}
	}
	int storeState = -1, forwardState = -1;
	selectionPermissions(storeState, forwardState);
	const auto kind = linkKind(contextLink);
	const auto fileLink = isFileLink(kind);
	const auto loading = fileLink && fileLinkLoading(contextLink);
	const auto manager = isManager(group);

	menu = new PopupMenu(st::defaultPopupMenu);
	const auto add = [&](LangKey key, const char *slot) {
		menu->addAction(lang(key), this, slot);
	};

	// Store, or file into a category in the own chat.
	if (!onAvatar && !burn && !voteOrReview) {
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
		add(lng_context_mention, SLOT(mentionContextPeer()));
	}
	// Reply.
	const auto replyChat = chat && !ownChat && (chat->isUser() || chat->isGroup()) && !chat->isCustomerService()
		&& !chat->isBot() && !chat->isChannel();
	if (replyChat && !onAvatar && !burn && !voteOrReview && type != Xmpp::Message::ChannelArticle && !outgoing
		&& !item->id().isEmpty() && item->type() == HistoryItemMessage && onSelection != 2 && onSelection != -2) {
		add(lng_context_reply_msg, SLOT(replyMessage()));
	}
	// Open.
	auto openedLink = false;
	if (!onAvatar && type != Xmpp::Message::GroupVote && type != Xmpp::Message::GroupReview) {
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
		if (loading) {
			add(lng_context_cancel_download, SLOT(cancelContextDownload()));
		} else if (!fileLinkPath(contextLink).isEmpty()) {
			add((cPlatform() == 1) ? lng_context_show_in_finder : lng_context_show_in_folder,
				SLOT(showContextInFolder()));
		}
	}
	// Forward.
	if (!onAvatar) {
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
	if (!destroyRefused) {
		if (onSelection > 1) {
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
		add((kind == LinkKind::Photo) ? lng_context_select_image
			: (kind == LinkKind::Audio) ? lng_context_select_audio
			: (kind == LinkKind::Document) ? lng_context_select_file : lng_context_select_msg,
			SLOT(selectMessage()));
	}

	App::setContextMenuItemId(item->id());
	if (!menu->actions().isEmpty()) {
		connect(menu, SIGNAL(destroyed(QObject*)), this, SLOT(onMenuDestroy(QObject*)));
		menu->popup(e->globalPos());
		e->accept();
	} else {
		delete menu;
		menu = nullptr;
	}
}

void HistoryInnerBase::onMenuDestroy(QObject *obj) {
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
	const auto chat = Xmpp::peerData()->peer(message->with());
	const auto sender = Xmpp::peerData()->peer(message->src());
	if (!chat || !sender) {
		return;
	}
	const auto text = QStringLiteral("@") + Xmpp::peerData()->memberDisplayName(message->with(), message->src());
	chatScreen->onMentionHashtagOrBotCommandInsert(text, message->src());
}

void HistoryInnerBase::copySelectedText() {
	const auto text = getSelectedText();
	if (!text.isEmpty()) {
		QApplication::clipboard()->setText(text);
	}
}

void HistoryInnerBase::copyContextText() {
	const auto message = contextMessage();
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
	if (const auto link = dynamic_cast<PhotoLink*>(contextLink.data())) {
		copyPhoto(link->photo(), this);
	}
}

void HistoryInnerBase::onCopyAttentionContextImage() {
	const auto id = App::contextMenuItemId();
	if (!id.isEmpty()) {
		copyPhoto(App::photoRecord(id), this);
	}
}

void HistoryInnerBase::saveContextImage() {
	if (const auto link = dynamic_cast<PhotoLink*>(contextLink.data())) {
		savePhoto(link->photo(), this);
	}
}

void HistoryInnerBase::onSaveAttentionContextImage() {
	const auto id = App::contextMenuItemId();
	if (!id.isEmpty()) {
		savePhoto(App::photoRecord(id), this);
	}
}

void HistoryInnerBase::onOpenAttentionContextImage() {
	const auto id = App::contextMenuItemId();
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
	const auto id = message->uniqueId();
	switch (message->type()) {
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
	for (auto i = items.cbegin(); i != items.cend(); ++i) {
		if (i.value()->message()) {
			ids.append(i.key());
		}
	}
	if (!ids.isEmpty()) {
		emit storeToCloudRequested(ids);
	}
	clearSelectedItems(false);
}

void HistoryInnerBase::setMsgToCategory() {
	const auto item = contextItem();
	if (!item || item->type() != HistoryItemMessage || item->isServiceMessage() || !item->message()
		|| item->message()->seqNo() <= 0) {
		return;
	}
	emit moveToCategoryRequested({ item->message()->seqNo() }, false);
}

void HistoryInnerBase::setMsgsToCategory() {
	SelectedItemSet items;
	fillSelectedItems(items);
	QVector<qint64> seqNos;
	for (auto i = items.cbegin(); i != items.cend(); ++i) {
		const auto message = i.value()->message();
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
		manager->setGroupAttentionMsgs(message->with(), quint64(message->seqNo()), !message->attention());
	}
}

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

void HistoryInnerBase::remoteDestroyMultiMessage() {
	chatScreen->onRemoteDestroySelected();
}

void HistoryInnerBase::selectMessage() {
	chatScreen->selectMessage();
}

void HistoryInnerBase::clearSelectedMessage() {
	chatScreen->onClearOneSelected();
}

void HistoryInnerBase::groupMessageStatusFetch() {
	chatScreen->groupMessageStatusFetch();
}

void HistoryInnerBase::replyMessage() {
	chatScreen->onReplyToMessage();
}
