// The base of every message row of the attention tree: the frame around the row's content (the
// bubble, the sender's avatar and name in groups, the quote of a reply, the time with the
// attention and security marks, the send and receipt state) and the message entries of the
// context menu. A row keeps copies of what it shows, never the message; its key names the message.
#pragma once

#include "gui/text/text.h"
#include "historyUI/items/historyitembase.h"

#include <QAction>
#include <QRect>
#include <QSize>

class HistoryItemMessageBase : public HistoryItemBase {
	Q_OBJECT

public:
	HistoryItemMessageBase(const QString &key, QObject *parent);

	quint64 time() const override {
		return quint64(qMax<qint64>(_time, 0));
	}
	int resize(int width) override;
	bool cursorAt(const QPoint &pos, int *cursorShape) override;
	bool clickAt(const QPoint &pos) override;
	PopupMenu *contextMenuAt(const QPoint &pos) override;

	void setChatId(const QString &id) {
		_chatId = id;
	}
	void setSenderId(const QString &id) {
		_senderId = id;
	}
	void setOutgoing(bool outgoing) {
		_outgoing = outgoing;
	}
	void setRead(bool read) {
		_read = read;
	}
	void setReplyInfo(bool hasReply, const QString &quoteContent, const QString &quoteSenderId, int quoteKind);
	void setSecurity(bool security) {
		_security = security;
	}
	void setAttention(bool attention) {
		_attention = attention;
	}
	void setCanForward(bool forwardable) {
		_forwardable = forwardable;
	}
	void setTime(qint64 ms);
	void setReceiptKind(int kind);
	void setReceiptText(const QString &text);

	QString chatId() const {
		return _chatId;
	}
	QString senderId() const {
		return _senderId;
	}
	bool isOutgoing() const {
		return _outgoing;
	}
	bool isRead() const {
		return _read;
	}
	bool isSecurity() const {
		return _security;
	}
	bool isAttention() const {
		return _attention;
	}
	bool canForward() const {
		return _forwardable;
	}
	int receiptKind() const {
		return _receiptKind;
	}
	QString receiptText() const {
		return _receiptText;
	}
	QString timeText() const {
		return _timeText.originalText();
	}
	QRect bubbleRect() const {
		return _bubbleRect;
	}
	QRect avatarRect() const {
		return _avatarRect;
	}
	QRect receiptLabelRect() const {
		return _receiptLabelRect;
	}
	QRect failedIconRect() const {
		return _failedIconRect;
	}
	int height() const {
		return _height;
	}
	QSize bubbleSize() const {
		return _bubbleSize;
	}

	// Fills the menu for pos: the mention entry alone on the avatar, else the message entries with
	// the row's own ones between the reply and the forward entries. False for a null menu.
	bool buildContextMenu(PopupMenu *menu, const QPoint &pos);

	// True when id names a group chat ("u<digits>_<digits>").
	static bool isGroupId(const QString &id);

	// The quoted message's text in the reply block; for a picture or another kind without text
	// the chat list's wording of whose it is.
	QString replyQuoteText() const;

protected:
	virtual bool addMentionAction(PopupMenu *menu, const QPoint &pos);
	virtual void addStoreAction(PopupMenu *menu, const QPoint &pos);
	virtual void addReplyAction(PopupMenu *menu, const QPoint &pos);
	virtual void addForwardAction(PopupMenu *menu, const QPoint &pos);
	virtual void addDeleteAction(PopupMenu *menu, const QPoint &pos);
	virtual void addRemoteDestroyAction(PopupMenu *menu, const QPoint &pos);
	virtual void addAttentionAction(PopupMenu *menu, const QPoint &pos);
	virtual void addReceiptMembersAction(PopupMenu *menu, const QPoint &pos);
	// The row's own entries; each only when pos is on the bubble.
	virtual void addOpenActions(PopupMenu *menu, const QPoint &pos);
	virtual void addSaveActions(PopupMenu *menu, const QPoint &pos);
	virtual void addCopyActions(PopupMenu *menu, const QPoint &pos);
	virtual void addCancelActions(PopupMenu *menu, const QPoint &pos);
	virtual void addFolderActions(PopupMenu *menu, const QPoint &pos);

	virtual void countBubbleWidth() = 0;
	virtual void countBubbleHeight() = 0;
	virtual void relayout() = 0;
	virtual bool showsSenderName() const = 0;
	virtual bool showsAvatar() const = 0;

	// An entry the open chat's message list serves for the message the menu was opened on
	// ("storeToPexiCloud"); none when nothing can serve it.
	static QAction *addRelayed(PopupMenu *menu, const QString &text, const char *entry, bool enable = true);
	// True, with the pointing hand, when pos is in area: a part of the row a click acts on.
	static bool handOver(const QRect &area, const QPoint &pos, int *cursorShape);
	bool onBubble(const QPoint &pos) const {
		return _bubbleRect.isValid() && _bubbleRect.contains(pos);
	}

	// The frame: paints everything around the content and calls paintContent with the content
	// rectangle (the bubble below its top padding, the name and the quote).
	void paintFrame(QPainter *painter, const PaintOption &option);
	virtual void paintContent(QPainter *painter, QRect &r, const PaintOption &option) = 0;

	void paintAvatar(QPainter *p, QRect &r);
	void paintSenderName(QPainter *p, QRect &r);
	void paintReplyQuote(QPainter *p, QRect &r);
	void paintInfo(QPainter *p, const QRect &bubble, bool cursorOnBubble);

	// An incoming message of a group chat from a sender the store knows.
	bool groupSenderKnown() const;
	int senderNameWidth();
	int senderNameHeight(int width) const;
	int replyQuoteWidth();
	int replyQuoteHeight(int width) const;
	// The sender's name and the quoted reply above the content of a media-wide bubble, each with
	// its gap below.
	int headerHeight() const;
	void countInfoWidth();
	int timeSkipWidth() const;
	int timeSkipHeight() const;
	QString timeSkipBlock() const;
	// Stores the height and tells the model when it changed.
	void setHeight(int height);

	int _width = 0;
	int _height = 0;
	QSize _bubbleSize;
	int _maxBubbleWidth = 0;
	int _minBubbleWidth = 0;
	QRect _bubbleRect;
	QString _chatId;
	QString _senderId;
	bool _outgoing = false;
	bool _read = false;
	bool _hasReply = false;
	QString _quoteContent;
	QString _quoteSenderId;
	int _quoteKind = TextItem;

private:
	QString _senderNameCache;
	int _senderNameWidthCache = 0;
	QString _senderNameShown; // before the middle elision
	int _senderNamePrefixSize = 0;
	int _senderNameShownWidth = 0;
	Text _senderNameLayout;
	QString _quoteNameCache; // before the middle elision
	int _quoteNamePrefixSize = 0;
	int _quoteNameRoom = -1;
	Text _quoteNameText;
	QString _quoteTextCache;
	Text _quoteText;
	QString _quoteNameWidthCache;
	int _quoteNameWidth = 0;
	qint64 _time = 0;
	Text _timeText;
	int _timeWidth = 0;
	int _infoWidth = 0;
	int _receiptKind = 0;
	QString _receiptText;
	Text _receiptTextLayout;
	int _receiptWidth = 0;
	QRect _receiptLabelRect;
	QRect _receiptIconRect;
	QRect _failedIconRect;
	QRect _avatarRect;
	QRect _senderNameRect;
	QRect _quoteNameRect;
	QRect _quoteTextRect;
	bool _security = false;
	bool _attention = false;
	bool _forwardable = false;
};
