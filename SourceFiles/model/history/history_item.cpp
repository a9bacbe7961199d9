/*
 * Manages the life of a chat row, answers questions about it from its stored message, and makes
 * the texts and pictures of reply previews. A new row goes through registerHistoryItem, which lays
 * it out or drops it as a duplicate; destroy detaches it, stops what still works for it and
 * deletes it. The message may be null, so the state methods test it before use. The animation set,
 * the chat and the block all refer to rows by raw pointer, which is why removal has to go through
 * each of them.
 */
#include "model/history/history_item.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/history/history_media.h"
#include "model/images.h"
#include "model/structs.h"

#include "cloudfile/cloudfilemanager.h"
#include "core/local_time.h"
#include "core/logs.h"
#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_utilities.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmpputils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

namespace {

QDateTime dateOfTimestamp(const QString &timestamp) {
	return localDateTimeOf(timestamp.toLongLong());
}

} // namespace

HistoryItem::HistoryItem(History *history, HistoryBlock *block, Xmpp::Message *message)
: _from(Xmpp::peerData()->peer(message->src()))
, _senderId(message->src())
, _message(message)
, _history(history)
, _block(block)
, _date(dateOfTimestamp(message->timestamp()))
, _id(message->uniqueId())
// Taken as stored: a local date turned back into a time costs a look at the time zone file.
, _timestampMs(message->timestamp().toLongLong()) {
}

// _id is worked out from _message, so the class has to declare _message first, as members are
// initialised in that order.
HistoryItem::HistoryItem(History *history, HistoryBlock *block, const QString &messageId, const QDateTime &date,
	const QString &senderId)
: _from(senderId.isEmpty() ? nullptr : Xmpp::peerData()->user(senderId))
, _senderId(senderId)
, _message(messageId.isEmpty() ? nullptr : Xmpp::messageData()->message(messageId))
, _history(history)
, _block(block)
, _date(date)
// A row of a message the store cannot give keeps the message's id rather than a new one: the
// message added again, deleted or destroyed by its id still finds this row, not a second one.
, _id(_message ? _message->uniqueId() : messageId.isEmpty() ? Xmpp::generateUuid() : messageId)
, _timestampMs(date.toMSecsSinceEpoch()) {
}

HistoryItem::~HistoryItem() {
	// animStep calls into the rows it holds, so a deleted row must not stay in the set.
	itemAnimations().remove(this);
	gifItemRemoved(this);
	// After destroy() the block is already null, since detach cleared it, and this step is
	// skipped.
	if (_block) {
		// Deleted without destroy(): the block must not keep a dangling row.
		_block->items.removeOne(this);
	}
	if (_history) {
		_history->itemDeleted(this);
	}
	if (!_outside) {
		// An outside row was never registered; the message it shows stays, with the chat's row.
		App::unregisterItem(peerName(), this, true, true);
	}
}

QString HistoryItem::peerName() const {
	return _history ? _history->peerName() : QString();
}

// Both forms of the time change together: isUnread compares the milliseconds, so a date set alone
// would leave it judging by the old time.
void HistoryItem::setDate(const QDateTime &date) {
	_date = date;
	_timestampMs = date.toMSecsSinceEpoch();
}

// The default for rows with nothing to click. It resets both outputs, so no link or state from an
// earlier point survives.
void HistoryItem::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y) const {
	link = TextLinkPtr();
	state = HistoryDefaultCursorState;
}

void HistoryItem::textPositionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y) const {
	upon = containsPoint(x, y);
	symbol = upon ? 0xFFFF : 0;
	after = false;
}

// In a group the sender appears under the name used in that group, elsewhere under the display
// name. Rows that are not messages, or have no known sender, give an empty text.
Text HistoryItem::fromNameText() const {
	Text result(0x7FFFFF);
	if (type() != HistoryItemMessage || !_from) {
		return result;
	}
	const auto chat = chatPeer();
	const auto name = (chat && chat->isGroup())
		? Xmpp::peerData()->memberDisplayName(chat->name(), _from->name())
		: _from->displayName();
	// Names come from peers: never read as inline commands.
	result.setText(st::msgNameFont, stripInlineCommands(name), _textNameOptions);
	return result;
}

bool HistoryItem::isOutgoing() const {
	return _message && _message->dir() == Xmpp::Message::Send;
}

Xmpp::Peer *HistoryItem::chatPeer() const {
	return _message ? Xmpp::peerData()->peer(_message->with()) : nullptr;
}

bool HistoryItem::isReply() const {
	return _message && _message->replyInfo();
}

bool HistoryItem::isSecurity() const {
	return _message && _message->security();
}

bool HistoryItem::isBurnAfterRead() const {
	return _message && _message->burnType() == Xmpp::Message::BurnShould;
}

bool HistoryItem::isAttention() const {
	return _message && _message->attention();
}

// The chat's read mark comes first: an earlier row is read whatever its message says. With the
// mark at 5000, a row at 4999 is read, while one at exactly 5000 is decided by its message. A row
// without a message and not before the mark counts as unread.
bool HistoryItem::isUnread() const {
	if (type() == HistoryItemMessage && _history && _timestampMs < _history->readUntil()) {
		return false;
	}
	if (_message && _message->readState() != Xmpp::Message::Unread) {
		return false;
	}
	return true;
}

bool HistoryItem::markMediaRead() {
	// The media is marked only once the message itself has reached the read state, and only if it
	// is not marked yet, so repeated calls do not write to the store again.
	if (_message && _message->passedReadState(Xmpp::Message::Read) && !_message->mediaIsRead()) {
		Xmpp::messageData()->markRead(_message);
	}
	return false;
}

bool HistoryItem::isMediaUnread() const {
	return !isOutgoing() && _message && !_message->mediaIsRead();
}

bool HistoryItem::showsFromName() const {
	if (!_message || isOutgoing() || !_history) {
		return false;
	}
	const auto peer = _history->peer();
	return peer && peer->isGroup();
}

// Text rows end in an inline blank of this size, which keeps the last line clear of the date. With
// a space of 10, an info area of 60 and a shift of 5, it is 65 wide.
int32 HistoryItem::skipBlockWidth() const {
	return int32(st::msgDateSpace + infoAreaWidth() - st::msgDateDelta.x());
}

int32 HistoryItem::skipBlockHeight() const {
	return st::msgDateFont->height - st::msgDateDelta.y();
}

QString HistoryItem::skipBlock() const {
	return inlineSkipBlock(skipBlockWidth(), skipBlockHeight());
}

void HistoryItem::detach() {
	// Cleared first, so that the marker found further down can never be this row; otherwise
	// destroying the marker would come back here without end.
	if (_history && _history->unreadMarker() == this) {
		_history->setUnreadMarker(nullptr);
	}
	if (_block) {
		_block->removeItem(this);
		// Forgotten at once, so the destructor does not take the row out of the block a second
		// time.
		_block = nullptr;
		App::clearItemIds(this);
	} else if (_history && _history->unreadAnchor() == this) {
		_history->setUnreadAnchor(nullptr);
	}
	if (_history) {
		// With this row gone the unread marker may be the last thing in the chat, with no message
		// left below it, so it goes too.
		if (const auto bar = _history->unreadMarker(); bar && !_history->blocks.isEmpty()) {
			const auto last = _history->blocks.back();
			if (!last->items.isEmpty() && last->items.back() == bar) {
				bar->destroy();
			}
		}
	}
}

// Ends the row for good: nobody may touch the pointer afterwards. The steps before the delete
// still need its id, message and media.
void HistoryItem::destroy() {
	const auto history = _history;
	// Read before detach, because taking the row out changes the blocks the answer may depend on.
	const auto wasLoadedToEnd = history && history->isLoadedToEnd();
	detach();
	if (const auto player = audioPlayer()) {
		AudioMsgUid playing;
		// Starting from 1 keeps the test below false if the player leaves the state untouched, as
		// 1 & 0x07 is not 0.
		int32 state = 1;
		player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
		if (playing && playing.msgUid == _id && !(state & 0x07) && state != 24) {
			player->stop(OverviewAudios, true);
			player->stop(OverviewAudioDocuments, true);
		}
	}
	// The chat must not go on pointing at this row as its last message, so it picks another before
	// the row is deleted.
	if (history && history->lastMessageItem() == this) {
		history->pickLastMessage(wasLoadedToEnd);
	}
	if (const auto media = this->media(true); media && _message) {
		const auto key = _message->attachment().key;
		// Transfers are found by message id and attachment key together; without a key there is
		// nothing to look up.
		if (!key.isEmpty()) {
			if (const auto manager = cloudFileManager()) {
				manager->cancel(CloudFileKey(_message->uniqueId(), key));
			}
		}
	}
	const auto kind = overviewKindOf(this);
	if (history && kind < OverviewCount) {
		history->overviewErase(kind, _id);
	}
	delete this;
}

// Takes over the item in every case. Callers must go on with the returned pointer only: it may be
// another row, or null when the name is empty or the id is taken and returnExisting is false.
HistoryItem *registerHistoryItem(const QString &peerName, HistoryItem *item, bool returnExisting) {
	if (!item) {
		return nullptr;
	}
	if (peerName.isEmpty()) {
		// Nobody could find it again: it goes instead of leaking.
		delete item;
		return nullptr;
	}
	const auto registered = App::registerItem(peerName, item);
	// A null answer means the item is now registered; any other is the row that already holds its
	// place. Layout is done for the registered row alone, so a duplicate costs none.
	if (!registered) {
		item->computeLayout();
		return item;
	}
	delete item;
	return returnExisting ? registered : nullptr;
}

QString chooseDialogsText(const QString &name, const QString &sentText, const QString &receivedText,
	bool outgoing, bool inGroup) {
	if (outgoing) {
		return sentText;
	}
	// Nothing is put between name and text, so the received text has to bring its own space: "Ann"
	// and " sent a file" give "Ann sent a file".
	return inGroup ? (name + receivedText) : receivedText;
}

// Gives an empty string when the message, its chat or its sender is not known, or when the type
// has no preview.
QString replyPreviewText(const QString &messageId) {
	using Xmpp::Message;
	const auto message = Xmpp::messageData()->message(messageId);
	if (!message) {
		return QString();
	}
	const auto chat = Xmpp::peerData()->peer(message->with());
	const auto sender = Xmpp::peerData()->peer(message->src());
	if (!chat || !sender) {
		return QString();
	}
	const auto name = sender->displayName();
	const auto outgoing = (message->dir() == Message::Send);
	const auto inGroup = chat->isGroup();
	const auto choose = [&](LangKey sent, LangKey received) {
		return chooseDialogsText(name, lang(sent), lang(received), outgoing, inGroup);
	};
	// Tested before the type, so the content of a message that burns after reading never appears
	// in a quote.
	if (message->burnType() == Message::BurnShould) {
		return choose(lng_in_dlg_burn_sent, lng_in_dlg_burn_recv);
	}
	const auto share = [&] {
		// Content that is not a JSON object parses to an empty one, which leaves the prefix with
		// no title rather than failing.
		const auto object = QJsonDocument::fromJson(message->content().toUtf8()).object();
		return QStringLiteral("%1%2").arg(lang(lng_in_dlg_share_pre),
			object.value(QStringLiteral("px_share_web_title")).toString().trimmed());
	};
	switch (message->type()) {
	case Message::Text: {
		// Two lines of a quote read as one: the break becomes a space. The preview shows a line of
		// a long text, not megabytes of it.
		static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
		return shownTextPart(message->content()).replace(breaks, QStringLiteral(" "));
	}
	case Message::Audio:
	case Message::Image:
	case Message::Video:
	case Message::File:
	case Message::Card:
	case Message::GroupVote:
	case Message::GroupReview: return langSentKindText(int(message->type()), name, outgoing, inGroup);
	case Message::ChannelArticle: {
		const auto array = QJsonDocument::fromJson(message->content().toUtf8()).array();
		// An article message normally holds a list and is named after its first entry. Content
		// that is not a list, or an empty one, is read as a share instead.
		if (array.isEmpty()) {
			return share();
		}
		const auto text = lang(lng_channel_dialog_sign)
			+ array.at(0).toObject().value(QStringLiteral("title")).toString();
		return chooseDialogsText(name, text, text, outgoing, inGroup);
	}
	case Message::Share: return share();
	default: return QString();
	}
}

namespace {

Image *recordThumb(const Xmpp::Message *message) {
	switch (message->type()) {
	case Xmpp::Message::File: return App::documentRecord(message->uniqueId())->thumb.v();
	case Xmpp::Message::Image: return App::photoRecord(message->uniqueId())->thumb.v();
	case Xmpp::Message::Video: return App::videoRecord(message->uniqueId())->thumb.v();
	default: return nullptr;
	}
}

} // namespace

bool replyHasPreviewImage(const QString &messageId) {
	const auto message = Xmpp::messageData()->message(messageId);
	const auto thumb = message ? recordThumb(message) : nullptr;
	// The blank image stands for "no picture", so it counts the same as a missing thumbnail.
	return thumb && thumb != blankImage();
}

// Makes the preview the first time it is asked for after the thumbnail has loaded, and keeps it in
// the record. Until then it starts the load and returns the blank image, so a later call is needed
// to get the picture. The result is never a null preview handed on; blank takes its place.
Image *videoPreviewImage(VideoData *video) {
	const auto thumb = video->thumb.v();
	const auto blank = blankImage();
	if ((!video->replyPreview.v() || video->replyPreview.v() == blank) && thumb && thumb != blank) {
		if (thumb->isLoaded()) {
			// The lower limit of 1 keeps the divisions below from failing on an empty picture.
			const auto w = qMax(thumb->width(), 1), h = qMax(thumb->height(), 1);
			const auto size = st::msgReplyBarSize.height();
			// The shorter side becomes the bar's height and the longer one follows. At a size of
			// 40, a 320 by 160 picture becomes 80 by 40, and a 90 by 160 one becomes 40 by 71.
			const auto pixmap = (h < w)
				? thumb->pixmapNoCache(w * size / h, size, ImageOptions(ImageOptionSmooth))
				: thumb->pixmapNoCache(size, h * size / w, ImageOptions(ImageOptionSmooth));
			video->replyPreview = ImageHandle(pixmap, "PNG");
		} else {
			thumb->load(false, true);
		}
	}
	return video->replyPreview.v() ? video->replyPreview.v() : blank;
}

Image *replyPreviewImage(const QString &messageId) {
	const auto message = Xmpp::messageData()->message(messageId);
	if (!message) {
		return blankImage();
	}
	switch (message->type()) {
	case Xmpp::Message::File: return App::documentRecord(messageId)->previewImage().v();
	case Xmpp::Message::Image: return App::photoRecord(messageId)->previewImage().v();
	case Xmpp::Message::Video: return videoPreviewImage(App::videoRecord(messageId));
	default: return blankImage();
	}
}

// Voice messages do not count here, nor does an id the store does not know.
bool isMediaMessage(const QString &messageId) {
	const auto message = Xmpp::messageData()->message(messageId);
	if (!message) {
		return false;
	}
	const auto type = message->type();
	return type == Xmpp::Message::Image || type == Xmpp::Message::Video || type == Xmpp::Message::File;
}

// Returns the milliseconds since the row's first call: asked at 1000 and again at 1250, it gives 0
// and then 250. Only an empty set has to start the shared animation, as one run serves every row
// in it.
int64 ItemAnimations::animate(const HistoryItem *item, uint64 nowMs) {
	if (_items.isEmpty()) {
		_items.insert(item, nowMs);
		anim::startAnimation(this);
		return 0;
	}
	auto i = _items.find(item);
	if (i == _items.end()) {
		i = _items.insert(item, nowMs);
	}
	return int64(nowMs - i.value());
}

void ItemAnimations::remove(const HistoryItem *item) {
	_items.remove(item);
}

// Repaints the rows that still need it and drops the others; the iterator moves on by erase in one
// case and by ++ in the other, so none is skipped. False, once no row is left, reports that there
// is nothing more to animate.
bool ItemAnimations::animStep(double ms) {
	for (auto i = _items.begin(); i != _items.end();) {
		const auto item = i.key();
		if (item->needsAnimation()) {
			emit App::allHistories().itemRepaint(item->history() ? item->history()->peerName() : QString(), item);
			++i;
		} else {
			i = _items.erase(i);
		}
	}
	return !_items.isEmpty();
}

ItemAnimations &itemAnimations() {
	static ItemAnimations result;
	return result;
}

void paintMessageBubble(Painter &p, int32 x, int32 y, int32 w, int32 h, bool outgoing, bool selected) {
	const auto &bg = selected ? (outgoing ? st::msgOutSelectBg : st::msgInSelectBg) : (outgoing ? st::msgOutBg : st::msgInBg);
	const auto &shadow = selected
		? (outgoing ? st::msgOutSelectShadow : st::msgInSelectShadow)
		: (outgoing ? st::msgOutShadow : st::msgInShadow);
	const auto corners = outgoing
		? (selected ? CornerStyle::MessageOutSelected : CornerStyle::MessageOut)
		: (selected ? CornerStyle::MessageInSelected : CornerStyle::MessageIn);
	App::paintRoundedRect(p, x, y, w, h, bg, corners, &shadow);
}

// Loads of avatars asked for while painting start after the paint, once per picture.
void scheduleAvatarLoad(const Xmpp::PeerImagePtr &photo) {
	static QSet<Xmpp::PeerImage*> pending;
	if (!photo || pending.contains(photo.data())) {
		return;
	}
	pending.insert(photo.data());
	QTimer::singleShot(0, [photo] {
		// Taken out before the load, so a later paint can ask again. The picture may have arrived
		// since the request, hence the second look at isLoaded.
		pending.remove(photo.data());
		if (!photo->isLoaded()) {
			photo->load();
		}
	});
}
