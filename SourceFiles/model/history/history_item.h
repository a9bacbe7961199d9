// Rows of a chat's message list: the laid-out element every row and media part shares, the row
// base with its registration and final removal, the rows with running animations, and the
// one-line texts and pictures of quoted messages.
#pragma once

#include "core/types.h"
#include "gui/animation.h"
#include "gui/text/text.h"
#include "records/peerimage.h"

#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QString>

class History;
class HistoryBlock;
class HistoryMedia;
class HistoryMessage;
class Image;
class VideoData;
class Painter;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

enum HistoryItemKind {
	HistoryItemMessage = 0,
	HistoryItemDate = 1,
	HistoryItemUnreadBar = 2,
	HistoryItemTips = 5,
};

enum HistoryCursorState {
	HistoryDefaultCursorState = 0,
	HistoryInTextCursorState = 1,
	HistoryInDateCursorState = 2,
};

enum InfoDisplayType {
	InfoDisplayDefault = 0,
	InfoDisplayOverImage = 1,
};

// A selection packs from << 16 | to in characters of the row's text; this value selects it whole.
constexpr uint32 FullItemSelection = 0xFFFFFFFF;

class HistoryElem {
public:
	HistoryElem() = default;
	HistoryElem(const HistoryElem &) = delete;
	HistoryElem &operator=(const HistoryElem &) = delete;
	virtual ~HistoryElem() = default;

	int32 height() const { return _height; }
	void setHeight(int32 height) { _height = height; }
	int32 minHeight() const { return _minHeight; }
	int32 naturalWidth() const { return _naturalWidth; }

protected:
	int32 _minHeight = 0;
	int32 _height = 0;
	int32 _naturalWidth = 0;
};

class HistoryItem : public HistoryElem {
public:
	// A row of a stored message.
	HistoryItem(History *history, HistoryBlock *block, Xmpp::Message *message);
	// A row of a message id (looked up in the store) or of no message at all. A row without a
	// stored message keeps the given id, or gets a fresh one when none is given.
	HistoryItem(History *history, HistoryBlock *block, const QString &messageId, const QDateTime &date,
		const QString &senderId);
	~HistoryItem() override;

	virtual void computeLayout() = 0;
	virtual int32 resize(int32 width) = 0;
	virtual void draw(Painter &p, uint32 selection) const = 0;
	virtual bool isOutgoingLayout() const { return isOutgoing(); }
	virtual bool containsPoint(int32 x, int32 y) const { return false; }
	virtual void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y) const;
	virtual void textPositionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y) const;
	virtual uint32 adjustTextSelection(uint16 from, uint16 to, SelectionUnit type) const {
		return (uint32(from) << 16) | to;
	}
	virtual HistoryItemKind type() const = 0;
	virtual bool isServiceMessage() const { return false; }
	virtual void refreshMedia(Xmpp::Message *message, bool relayout) {}
	virtual QString selectedText(uint32 selection) const { return QString(); }
	virtual QString inDialogsText() const { return QString(); }
	virtual Text fromNameText() const;
	virtual void paintInfo(Painter &p, int32 right, int32 bottom, bool selected, InfoDisplayType type, bool full) const {}
	virtual void paintFromNameOverMedia(Painter &p, bool selected, int32 width) const {}
	virtual void paintReplyHeader(Painter &p, const HistoryItem *item, int32 left, int32 top, int32 width) const {}
	virtual void setViewCount(int32 count) {}
	virtual int32 replyHeaderHeight() const { return 0; }
	// cachedFor and cache belong to the chat-list row; the preview is laid out again only when
	// cachedFor names another row.
	virtual void paintChatListPreview(Painter &p, const QRect &r, bool active, const HistoryItem *&cachedFor,
		Text &cache) const = 0;
	virtual QString fromName() const { return QString(); }
	virtual QString notificationText() const = 0;
	virtual bool canForward() const { return true; }
	virtual bool canStoreToCloud() const { return true; }
	virtual HistoryMedia *media(bool inOverview = false) const { return nullptr; }
	virtual void setText(const QString &text, const TextEntities &entities) {}
	// The chat was let go: a laid-out text that can be made again goes until it is next needed.
	virtual void dropLaidOutText() {}
	virtual QString sourceText() const { return QString(); }
	virtual TextEntities sourceEntities() const { return TextEntities(); }
	virtual bool hasTextLinks() const { return false; }
	virtual int32 infoAreaWidth() const { return 0; }
	virtual int32 viewCountWidth() const { return 0; }
	virtual QString timeText() const { return QString(); }
	virtual int32 timeWidth() const { return 0; }
	virtual QString viewsText() const { return QString(); }
	virtual int32 viewsTextWidth() const { return 0; }
	virtual bool isPointInInfo(int32 right, int32 bottom, int32 x, int32 y, InfoDisplayType type) const { return false; }
	virtual bool needsAnimation() const { return false; }
	virtual HistoryMessage *toHistoryMessage() { return nullptr; }
	virtual const HistoryMessage *toHistoryMessage() const { return nullptr; }

	int32 y() const { return _y; }
	void setY(int32 y) { _y = y; }
	Xmpp::Peer *from() const { return _from; }
	// The sender's peer name, also when the peer store does not know it.
	const QString &senderId() const { return _senderId; }
	Xmpp::Message *message() const { return _message; }
	History *history() const { return _history; }
	HistoryBlock *block() const { return _block; }
	void setBlock(HistoryBlock *block) { _block = block; }
	bool isDetached() const { return !_block; }
	bool detached() const { return isDetached(); }
	void setDetached() { _block = nullptr; }
	// A row made for a view apart from the chat's list: never registered, never in a block.
	bool isOutside() const { return _outside; }
	void setOutside() { _outside = true; }
	// The history is going while the row's owner still holds it.
	void leaveHistory() { _history = nullptr; }
	const QString &id() const { return _id; }
	const QString &messageId() const { return _id; }
	const QDateTime &date() const { return _date; }
	void setDate(const QDateTime &date);
	int64 timestampMs() const { return _timestampMs; }
	void setTimestampMs(int64 ms) { _timestampMs = ms; }
	bool previewRequested() const { return _previewRequested; }
	void setPreviewRequested(bool requested) { _previewRequested = requested; }

	bool isOutgoing() const;
	Xmpp::Peer *chatPeer() const;
	bool isReply() const;
	bool isSecurity() const;
	bool isBurnAfterRead() const;
	bool isAttention() const;
	bool isUnread() const;
	bool markMediaRead();
	bool isMediaUnread() const;
	// Incoming in a group chat: the row shows its sender's name and avatar.
	bool showsFromName() const;
	bool isIncomingInGroup() const { return showsFromName(); }
	int32 skipBlockWidth() const;
	int32 skipBlockHeight() const;
	QString skipBlock() const;

	// Takes the row out of its block, keeping it alive and registered.
	void detach();
	// Removes the row for good: out of its block, its transfers and lists, then deleted.
	void destroy();

protected:
	QString peerName() const;

private:
	int32 _y = 0;
	Xmpp::Peer *_from = nullptr;
	QString _senderId;
	Xmpp::Message *_message = nullptr;
	History *_history = nullptr;
	HistoryBlock *_block = nullptr;
	QDateTime _date;
	QString _id;
	int64 _timestampMs = 0;
	bool _previewRequested = false;
	bool _outside = false;
};

// Registers the row under (peerName, its id) and lays it out. When another row holds the id the
// new row is deleted, and that row is returned with returnExisting, else null.
HistoryItem *registerHistoryItem(const QString &peerName, HistoryItem *item, bool returnExisting);

// The fading highlight of a row the main widget points at, in the overlay colour of the text
// style in use; a finished one is stopped.
void paintItemHighlight(Painter &p, const HistoryItem *item);

// The frame of a message bubble in the colours of its side and selection.
void paintMessageBubble(Painter &p, int32 x, int32 y, int32 w, int32 h, bool outgoing, bool selected);

// Loads of avatars asked for while painting start after the paint, once per picture.
void scheduleAvatarLoad(const Xmpp::PeerImagePtr &photo);

QString chooseDialogsText(const QString &name, const QString &sentText, const QString &receivedText,
	bool outgoing, bool inGroup);

// The one-line text and the picture of a quoted message for the reply bar.
QString replyPreviewText(const QString &messageId);
bool replyHasPreviewImage(const QString &messageId);
// The blank image when there is none.
Image *replyPreviewImage(const QString &messageId);
bool isMediaMessage(const QString &messageId);
// The quoted picture of a video, made from its thumbnail on first use (blank while it loads).
Image *videoPreviewImage(VideoData *video);

// The rows with a running animation; each is repainted on every tick while it needs it.
class ItemAnimations : public Animated {
public:
	// The time since the row's animation started (0 on the first call).
	int64 animate(const HistoryItem *item, uint64 nowMs);
	void remove(const HistoryItem *item);
	bool contains(const HistoryItem *item) const { return _items.contains(item); }
	bool animStep(double ms) override;

private:
	QMap<const HistoryItem*, uint64> _items;
};
ItemAnimations &itemAnimations();
