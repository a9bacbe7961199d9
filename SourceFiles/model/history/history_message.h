// The row of an ordinary chat message: a text bubble, a media part that draws its own frame, or
// the placeholder of a self-destroying message.
#pragma once

#include "model/history/history_item.h"

#include <QRect>

#include <functional>
#include <memory>

class HistoryMedia;

// Opens the profile of a peer named in a message row (its avatar or sender name).
class PeerTextLink : public ITextLink {
public:
	explicit PeerTextLink(const QString &peer) : _peer(peer) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
	const QString &peer() const { return _peer; }

private:
	QString _peer;
};

// The quote of a reply: shows the quoted message in the chat and leaves a way back to the reply.
class MessageLink : public ITextLink {
public:
	MessageLink(const QString &peer, const QString &quotedId, const QString &fromId)
	: _peer(peer), _quotedId(quotedId), _fromId(fromId) {
	}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
	const QString &quotedId() const { return _quotedId; }

private:
	QString _peer;
	QString _quotedId;
	QString _fromId;
};

class TextInParts;

// The text of a received message laid out a part a turn before its row is made (by Conversations):
// a long text with many links held the turn that made its row 45-70 ms. The row made next for the
// message takes the text while it is offered.
class HistoryBodyInParts {
public:
	// Texts shorter than this are laid out in the turn that makes their row.
	static constexpr int kInPartsFrom = 4096;

	// Null when the message has media or its text is short.
	static std::unique_ptr<HistoryBodyInParts> forMessage(const Xmpp::Message *message);
	~HistoryBodyInParts();

	// True once the text is laid out whole.
	bool layOutSome(const std::function<bool()> &timeUp);

	// The row made next for the message takes the text, until it is withdrawn.
	static void offer(std::unique_ptr<HistoryBodyInParts> body);
	static void withdraw();

private:
	HistoryBodyInParts(const QString &uid, const QString &words);

	friend class HistoryMessage;
	QString _uid;
	QString _words; // the shown part of the text, as the row keeps it for copying and search
	std::unique_ptr<TextInParts> _text;
};

class HistoryMessage : public HistoryItem {
public:
	HistoryMessage(History *history, HistoryBlock *block, Xmpp::Message *message);
	~HistoryMessage() override;

	void computeLayout() override;
	int32 resize(int32 width) override;
	void draw(Painter &p, uint32 selection) const override;
	bool containsPoint(int32 x, int32 y) const override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y) const override;
	void textPositionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y) const override;
	uint32 adjustTextSelection(uint16 from, uint16 to, SelectionUnit type) const override;
	HistoryItemKind type() const override { return HistoryItemMessage; }
	void refreshMedia(Xmpp::Message *message, bool relayout) override;
	QString selectedText(uint32 selection) const override;
	QString inDialogsText() const override;
	void paintInfo(Painter &p, int32 right, int32 bottom, bool selected, InfoDisplayType type, bool full) const override;
	void paintFromNameOverMedia(Painter &p, bool selected, int32 width) const override;
	void paintReplyHeader(Painter &p, const HistoryItem *item, int32 left, int32 top, int32 width) const override;
	void setViewCount(int32 count) override;
	int32 replyHeaderHeight() const override;
	void paintChatListPreview(Painter &p, const QRect &r, bool active, const HistoryItem *&cachedFor,
		Text &cache) const override;
	QString fromName() const override;
	QString notificationText() const override;
	bool canForward() const override;
	bool canStoreToCloud() const override;
	HistoryMedia *media(bool inOverview = false) const override { return _media.get(); }
	void setText(const QString &text, const TextEntities &entities) override;
	QString sourceText() const override;
	TextEntities sourceEntities() const override;
	bool hasTextLinks() const override { return text().hasLinks(); }
	int32 infoAreaWidth() const override;
	int32 viewCountWidth() const override;
	QString timeText() const override { return _timeLabel; }
	int32 timeWidth() const override { return _timeLabelWidth; }
	QString viewsText() const override { return _viewsLabel; }
	int32 viewsTextWidth() const override { return _viewsLabelWidth; }
	bool isPointInInfo(int32 right, int32 bottom, int32 x, int32 y, InfoDisplayType type) const override;
	bool needsAnimation() const override;
	HistoryMessage *toHistoryMessage() override { return this; }
	const HistoryMessage *toHistoryMessage() const override { return this; }

	virtual void drawMessageText(Painter &p, const QRect &textRect, uint32 selection) const;
	virtual void paintBurnPlaceholder(Painter &p, bool selected) const;
	virtual void getStateFromMessageText(TextLinkPtr &link, int32 &state, int32 x, int32 y, const QRect &r) const;
	virtual QDateTime dateTime() const { return date(); }
	virtual Xmpp::Peer *displayFrom() const { return from(); }

	void initMedia(Xmpp::Message *message);
	void reinitMedia(Xmpp::Message *message, bool relayout);
	void initTime();
	void fitFromNameWidth();
	bool uploading() const;

	const Text &text() const {
		ensureLaidOut();
		return _text;
	}
	// A plain text's row is laid out when it is first sized or asked for its text, so a chat
	// nobody opens keeps its rows' texts unmade; false while it waits.
	bool textLaidOut() const { return !_layoutPending && !_textDropped; }
	void dropLaidOutText() override;
	// The words text() was made of when it was made from the message (stripped of inline commands,
	// the part a row shows), else empty: a card showing the same words takes a copy of its layout.
	const QString &textWords() const { return _textWords; }
	const TextLinkPtr &failedLink() const;
	const TextLinkPtr &readStateLink() const;
	// Where the send-failed mark and the check or views icon were last painted, for the tests.
	QRect failedIconRect() const;
	const QRect &infoIconRect() const { return _infoIconRect; }

	// The sender's name over the bubble: in a group the member's name there, shortened behind
	// the department prefix to fit availableWidth.
	Text senderNameText(int32 availableWidth) const;

	// The quoted text of a reply, by the quoted message's type.
	QString quotedText() const;

private:
	struct Geometry {
		int32 left = 0;
		int32 width = 0;
		QRect bubble;
		bool valid = false;
	};
	// The bubble of the row at the history's width; withMedia false leaves the media out.
	Geometry geometry(bool withMedia = true) const;
	void setBodyFromMessage();
	// Whether the row's text is the message's own words, made again from the message at will.
	bool bodyFromMessage() const;
	bool longBody() const;
	Text bodyWithoutLayout() const;
	// What computeLayout() did before it was put off: the text made and the row's sizes taken.
	void layOut();
	void ensureLaidOut() const;
	// The text laid out before the row was made, when it is offered for this message's words.
	bool takeOfferedBody(const QString &words);
	QString receiptLabel(const style::sprite **icon, InfoDisplayType type, bool selected) const;
	bool showReceipts() const;
	int32 receiptBoxHeight() const;
	void paintAvatar(Painter &p, int32 left) const;
	const TextLinkPtr &fromLink() const;
	QString chatName() const;

	mutable TextLinkPtr _failedLink;
	mutable TextLinkPtr _readStateLink;
	mutable TextLinkPtr _fromLink;
	mutable TextLinkPtr _replyLink;
	Text _text;
	QString _textWords;
	// The layout waits for the row to be sized; or the text alone went with the chat, its sizes kept.
	bool _layoutPending = false;
	bool _textDropped = false;
	int32 _textWidth = 0;
	int32 _textHeight = 0;
	std::unique_ptr<HistoryMedia> _media;
	QString _timeLabel;
	int32 _timeLabelWidth = 0;
	QString _viewsLabel;
	int32 _viewCount = -1;
	int32 _viewsLabelWidth = 0;
	// The quoted message's sender and words, made for a reply only (most rows are none).
	struct ReplyTexts {
		Text name;
		Text text;
	};
	std::unique_ptr<ReplyTexts> _reply;
	mutable int32 _receiptLabelWidth = 0;
	mutable QRect _infoIconRect = QRect();
};

// The views label of a count: 999, 12.3K, 1.2M.
QString formatViewCount(int32 count);
