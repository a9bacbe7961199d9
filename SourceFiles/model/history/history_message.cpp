/*
 * Lays out, paints and hit-tests one message row of a chat, and supplies its text for copying,
 * chat list previews and notifications. Layout is lazy: computeLayout() only marks a short plain
 * text as pending, and ensureLaidOut() does the work when resize(), geometry() or draw() first
 * needs it. A very long text can instead be laid out in slices beforehand and handed over through
 * one shared slot. resize() must set the height before geometry() gives a bubble to use, and
 * painting records rectangles that the pointer code reads later. Painting and hit testing repeat
 * the same offsets, so a change to one needs the same change in the other.
 */
#include "model/history/history_message.h"

#include "core/text_utilities.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_linkpreview.h"
#include "model/history/history_media.h"
#include "model/structs.h"

#include "core/settings.h"
#include "core/thread_cache.h"
#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_utilities.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppattachment.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"
#include "records/xmppusersettings.h"
#include "xmpp/xmppmanager.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTimer>


namespace {

// Counted in UTF-16 units before the two dots are added, so a cut notification is 257 units long.
constexpr int32 kNotificationTextLimit = 255;
// A chat list row shows a line or two of the last message: more than a row can hold of its text is
// not laid out (a text of many links took the chat list's repaint ten milliseconds).
constexpr int32 kChatListPreviewLimit = 1024;
constexpr auto kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;

// The width of a time label in the date font. Rows show a few hundred different times at most, and
// measuring one shapes it again: each is measured once for the font it is drawn in.
int32 timeLabelWidth(const QString &label) {
	// The font is kept beside the widths because they hold only for it.
	struct Widths {
		QFont font;
		QHash<QString, int32> byLabel;
	};
	auto &cached = Core::threadCache<Widths>();
	constexpr auto kMostLabels = 4096;
	const auto &font = st::msgDateFont->qfont;
	// The whole cache is emptied when the date font changes, since old widths would misplace the
	// time, or when it reaches 4096 labels, which bounds its memory without tracking the age of
	// entries.
	if (!(cached.font == font) || cached.byLabel.size() >= kMostLabels) {
		cached.font = font;
		cached.byLabel.clear();
	}
	auto found = cached.byLabel.constFind(label);
	if (found == cached.byLabel.cend()) {
		found = cached.byLabel.insert(label, st::msgDateFont->width(label));
	}
	return found.value();
}

// Sprite rectangles are in sheet pixels, while layout uses logical ones: a sprite 24 wide at a
// retina factor of 2 takes 12. The qMax keeps a factor of zero from dividing.
int32 spriteWidth(const style::sprite &sprite) {
	return sprite.width() / qMax(cIntRetinaFactor(), 1);
}

int32 spriteHeight(const style::sprite &sprite) {
	return sprite.height() / qMax(cIntRetinaFactor(), 1);
}

// Unlike sprites, a pixmap carries its own pixel ratio, so that is used here rather than the
// global factor. The result is rounded down.
QSize iconSize(const QPixmap &icon) {
	const auto ratio = qMax(icon.devicePixelRatio(), 1.);
	return QSize(int(icon.width() / ratio), int(icon.height() / ratio));
}


} // namespace

void PeerTextLink::onClick(Qt::MouseButton button) const {
	Xmpp::PeerLink(_peer).onClick(button);
}

// Returned by reference, so the string has to be static and outlive the call.
const QLatin1String &PeerTextLink::type() const {
	static const QLatin1String result("PeerLink");
	return result;
}

// Only left and middle clicks open the quoted message, and a link without a quoted id does
// nothing.
void MessageLink::onClick(Qt::MouseButton button) const {
	if (button != Qt::LeftButton && button != Qt::MiddleButton) {
		return;
	}
	if (_quotedId.isEmpty()) {
		return;
	}
	historyHost()->showQuotedMessage(_peer, _fromId, _quotedId);
}

const QLatin1String &MessageLink::type() const {
	static const QLatin1String result("MessageLink");
	return result;
}

// A burn-after-read message hands null to initMedia() even when it carries media, because its row
// shows a placeholder instead. The row is not measured here: computeLayout() has to follow.
HistoryMessage::HistoryMessage(History *history, HistoryBlock *block, Xmpp::Message *message)
: HistoryItem(history, block, message)
, _text(int32(st::msgMinWidth)) {
	initTime();
	initMedia((message->hasMedia() && !isBurnAfterRead()) ? message : nullptr);
	// A text with a page preview keeps its text for copying and search. A plain text is parsed by
	// computeLayout(), which whoever makes a row calls next: parsed here too, it was shaped twice.
	if (message->hasMedia() && _media && _media->type() == MediaTypeWebPage) {
		setBodyFromMessage();
	}
}

// Falls back from the message to the history and then to an empty string, so it can be called on a
// row that has lost either.
QString HistoryMessage::chatName() const {
	return message() ? message()->with() : history() ? history()->peerName() : QString();
}

const TextLinkPtr &HistoryMessage::failedLink() const {
	// Made when first pointed at: few rows are ever clicked.
	if (!_failedLink) {
		_failedLink = TextLinkPtr(new FailedMsgResendLink(chatName(), id()));
	}
	return _failedLink;
}

const TextLinkPtr &HistoryMessage::readStateLink() const {
	if (!_readStateLink) {
		_readStateLink = TextLinkPtr(new GroupReadStateLink(chatName(), id()));
	}
	return _readStateLink;
}

// The media is told that this row is leaving while both still exist: once the destructor body
// ends, the row's members are gone.
HistoryMessage::~HistoryMessage() {
	if (_media) {
		_media->unregItem(this);
		_media.reset();
	}
}

namespace {

// Holds at most one body that was laid out ahead. offer() replaces what is there, withdraw()
// empties it, and a row takes it only if it matches its own message.
std::unique_ptr<HistoryBodyInParts> gOfferedBody;

} // namespace

HistoryBodyInParts::HistoryBodyInParts(const QString &uid, const QString &words) : _uid(uid), _words(words) {
}

HistoryBodyInParts::~HistoryBodyInParts() = default;

// Prepares, but does not yet lay out, the text of a long message without media. The caller runs
// layOutSome() until the layout is done and then calls offer(), so that the row made for the
// message can take it. Null means the text is to be laid out in the usual way.
std::unique_ptr<HistoryBodyInParts> HistoryBodyInParts::forMessage(const Xmpp::Message *message) {
	if (!message || message->hasMedia() || message->content().size() < kInPartsFrom) {
		return nullptr;
	}
	auto words = stripInlineCommands(shownTextPart(message->content()));
	// The length is tested again because stripping commands and cutting to the shown part can
	// bring a long content under the limit.
	if (words.size() < kInPartsFrom) {
		return nullptr;
	}
	// The words are stored as they are before entity parsing: that is the form
	// setBodyFromMessage() compares when it asks for the body.
	auto result = std::unique_ptr<HistoryBodyInParts>(new HistoryBodyInParts(message->uniqueId(), words));
	TextEntities entities;
	const auto prepared = parseTextEntities(words, entities, _historyTextOptions.flags);
	// As the row lays it out, with a place for the time (the row's own size is set once it is made).
	result->_text = std::make_unique<TextInParts>(st::msgFont, prepared + inlineSkipBlock(0, 0), entities,
		_historyTextOptions, int32(st::msgMinWidth));
	return result;
}

bool HistoryBodyInParts::layOutSome(const std::function<bool()> &timeUp) {
	return _text->layOutSome(timeUp);
}

void HistoryBodyInParts::offer(std::unique_ptr<HistoryBodyInParts> body) {
	gOfferedBody = std::move(body);
}

void HistoryBodyInParts::withdraw() {
	gOfferedBody.reset();
}

// Takes the offered layout only if it is finished, belongs to this message and was made from the
// same words; the words are compared because content can differ under the same id. On a mismatch
// the offer stays where it is and the caller lays the text out itself.
bool HistoryMessage::takeOfferedBody(const QString &words) {
	const auto m = message();
	if (!gOfferedBody || _media || !m || gOfferedBody->_uid != m->uniqueId() || !gOfferedBody->_text->done()
		|| gOfferedBody->_words != words) {
		return false;
	}
	// Moving the body into a local empties the shared slot, so no second row can take a text whose
	// contents were moved out.
	const auto body = std::move(gOfferedBody);
	_text = std::move(body->_text->text());
	const auto &blocks = _text.blocks();
	// A text cut at the length a row shows has no place for the time, as when laid out here.
	if (!blocks.isEmpty() && blocks.back()->type() == BlockTypeSkip) {
		// forMessage() ended the text with a place of size 0 by 0, as no row existed then. The
		// real size depends on this row's time, views and status marks.
		_text.setTrailingSkip(skipBlockWidth(), skipBlockHeight());
	}
	// Zero stands for "not measured", so the next resize() asks the text for its height again.
	_textWidth = _textHeight = 0;
	return true;
}

// Needs message() to be present. The offered layout is tried first, and only then is the text
// parsed and laid out here.
void HistoryMessage::setBodyFromMessage() {
	// Only what the row can show is prepared and laid out.
	const auto current = stripInlineCommands(shownTextPart(message()->content()));
	if (takeOfferedBody(current)) {
		_textWords = current;
		return;
	}
	// The entities belong to the prepared text (code fences taken out, shortcuts made emoji,
	// trimmed): over the text as received they covered other characters and linked elsewhere.
	TextEntities entities;
	const auto prepared = parseTextEntities(current, entities, _historyTextOptions.flags);
	setText(prepared, entities);
	// Set after setText(), which clears it. In the opposite order the row would forget which words
	// its text was made from.
	_textWords = current;
}

// Registration follows the assignment, so the row already has its media when regItem() is called
// with it. Each regItem() is paired with an unregItem() in reinitMedia() or the destructor.
void HistoryMessage::initMedia(Xmpp::Message *message) {
	_media.reset(createHistoryMedia(this, message));
	if (_media) {
		_media->regItem(this);
	}
}

// Replaces the row's media and moves the place for the time in or out of the text to match.
// Callers that pass false for relayout get no itemResized signal and have to deal with the changed
// row themselves.
void HistoryMessage::reinitMedia(Xmpp::Message *message, bool relayout) {
	// The text goes on beside the media: made from the message before it has media.
	ensureLaidOut();
	// Read before the old media is released: the comparison below needs the state from before the
	// change.
	const auto wasDisplayed = _media && _media->isDisplayed();
	if (_media) {
		_media->unregItem(this);
		_media.reset();
	}
	initMedia(message);
	const auto displayed = _media && _media->isDisplayed();
	// Displayed media ends draw() before the row paints its own time, so the text gives up the
	// space kept for it. When the media goes, the space comes back. If the displayed state stays
	// the same, the text is already right and its measured height is kept.
	if (displayed && !wasDisplayed) {
		_text.removeTrailingSkip();
		_textWidth = _textHeight = 0;
	} else if (wasDisplayed && !displayed) {
		_text.setTrailingSkip(skipBlockWidth(), skipBlockHeight());
		_textWidth = _textHeight = 0;
	}
	computeLayout();
	if (relayout) {
		emit App::allHistories().itemResized(this, false);
	}
}

// Media of most kinds takes new message data in place, which keeps the object and its
// registration. Web pages and shares, a row without media and a null message go through a full
// replacement.
void HistoryMessage::refreshMedia(Xmpp::Message *message, bool relayout) {
	if (message && _media && _media->type() != MediaTypeWebPage && _media->type() != MediaTypeShare) {
		_media->updateFromMessage(message);
		return;
	}
	reinitMedia(message, relayout);
}

// Every text set here ends in a reserved block for the time unless displayed media stands in for
// it. An empty text on a row with media is ignored, which leaves the earlier text as it was.
void HistoryMessage::setText(const QString &text, const TextEntities &entities) {
	if (_media && text.isEmpty()) {
		return;
	}
	// A text set directly is present by definition, and its words are unknown until the caller
	// records them.
	_textDropped = false;
	_textWords.clear();
	if (_media && _media->isDisplayed()) {
		_text.setTextWithEntities(st::msgFont, text, entities, _historyTextOptions);
	} else {
		_text.setTextWithEntities(st::msgFont, text + skipBlock(), entities, _historyTextOptions);
	}
	_textWidth = _textHeight = 0;
}

void HistoryMessage::initTime() {
	// The row's date was made from the same time when the row was made.
	if (const auto m = message(); m && m->timestamp().toLongLong() != timestampMs()) {
		setDate(QDateTime::fromMSecsSinceEpoch(m->timestamp().toLongLong()));
	}
	_timeLabel = date().toString(cMsgTimeFormat());
	_timeLabelWidth = timeLabelWidth(_timeLabel);
	// A negative count means that no views are shown. A count of 0 does show a label, which
	// formatViewCount() writes as "1".
	_viewsLabel = (_viewCount < 0) ? QString() : formatViewCount(_viewCount);
	_viewsLabelWidth = _viewsLabel.isEmpty() ? 0 : st::msgDateFont->width(_viewsLabel);
}

// Gives the words that stand for the quoted message: a description of its kind for media, files
// and cards, a title for shares, and otherwise the quoted text itself.
QString HistoryMessage::quotedText() const {
	const auto m = message();
	if (!m) {
		return QString();
	}
	const auto attachment = m->attachment();
	switch (attachment.rMsgType) {
	case Xmpp::Message::Audio:
	case Xmpp::Message::Image:
	case Xmpp::Message::Video:
	case Xmpp::Message::File:
	case Xmpp::Message::Card: {
		// Worded as the reply bar words it: whose the quoted message is, seen from this side.
		const auto sender = attachment.rMsgSrc.section(QLatin1Char('@'), 0, 0);
		const auto peer = sender.isEmpty() ? nullptr : Xmpp::peerData()->peer(sender);
		const auto chat = chatPeer();
		return langSentKindText(attachment.rMsgType, peer ? peer->displayName() : sender, sender == Xmpp::self(),
			chat && chat->isGroup());
	}
	case Xmpp::Message::Share: {
		// Content that is not valid JSON parses to an empty object, so the title is empty and only
		// the prefix is left.
		const auto object = QJsonDocument::fromJson(attachment.rMsgContent.toUtf8()).object();
		// Both values go into one arg() call, so a percent sign with a digit in the title is not
		// taken for another place to fill.
		return QStringLiteral("%1%2").arg(lang(lng_in_dlg_share_pre),
			object.value(QStringLiteral("px_share_web_title")).toString().trimmed());
	}
	default: return attachment.rMsgContent;
	}
}

// Tells whether the text can be made again from the message at any time. Deferring a layout and
// dropping one both rest on this.
bool HistoryMessage::bodyFromMessage() const {
	const auto m = message();
	return m && !m->hasMedia() && !_media;
}

// A row without a message counts as long, so its text is neither deferred nor dropped: there would
// be nothing to make it from again.
bool HistoryMessage::longBody() const {
	const auto m = message();
	return !m || m->content().size() >= HistoryBodyInParts::kInPartsFrom;
}

// Parses and shapes the text on each call and keeps nothing, so it suits an occasional request
// better than repeated painting. Needs message() to be present.
Text HistoryMessage::bodyWithoutLayout() const {
	// As setBodyFromMessage() makes it, in a text of its own: the row stays as it is.
	TextEntities entities;
	const auto prepared = parseTextEntities(stripInlineCommands(shownTextPart(message()->content())), entities,
		_historyTextOptions.flags);
	Text result(static_cast<int32>(st::msgMinWidth));
	result.setTextWithEntities(st::msgFont, prepared + skipBlock(), entities, _historyTextOptions);
	return result;
}

// Either marks the row for a later layout or lays it out now. In the deferred case the natural
// width and minimum height still hold their earlier values, so code that reads them has to call
// ensureLaidOut() first.
void HistoryMessage::computeLayout() {
	// A long text is laid out at once, as before: in parts when it came (taken while it is
	// offered), and a card made from its link takes a copy of its layout.
	if (bodyFromMessage() && !longBody()) {
		// Laid out when the row is first sized (its chat shown) or asked for its text: the rows
		// of chats nobody opens kept a laid-out text each.
		_layoutPending = true;
		_textDropped = false;
		_text = Text(int32(st::msgMinWidth));
		_textWords.clear();
		_textWidth = _textHeight = 0;
		return;
	}
	layOut();
}

// Brings the row to a state where its text and sizes can be read; costs two flag tests when
// nothing is due. A pending row needs the whole of layOut(), a dropped one only its text. It is
// const because painting and hit testing come through here.
void HistoryMessage::ensureLaidOut() const {
	if (!_layoutPending && !_textDropped) {
		return;
	}
	const auto self = const_cast<HistoryMessage*>(this);
	if (_layoutPending) {
		// Both flags are cleared before the work starts, so a call that comes back here from
		// inside the layout returns at once instead of starting it again.
		self->_layoutPending = false;
		self->_textDropped = false;
		self->layOut();
		return;
	}
	// The same words as when the sizes were taken: they hold.
	const auto width = _textWidth, height = _textHeight;
	self->_textDropped = false;
	// This zeroes the measured width and height, which is why they were saved above and are put
	// back below. Without that, the next resize() would measure the same text again.
	self->setBodyFromMessage();
	self->_textWidth = width;
	self->_textHeight = height;
}

// Frees the text of a row but keeps its sizes, so the chat does not move. ensureLaidOut() makes
// the text again when it is next needed. Replies, and rows whose text cannot be remade from the
// message, are left alone.
void HistoryMessage::dropLaidOutText() {
	// A long text is kept: laid out again at once, it would stall the window.
	if (_layoutPending || _textDropped || !bodyFromMessage() || isReply() || longBody()) {
		return;
	}
	_text = Text(int32(st::msgMinWidth));
	_textWords.clear();
	_textDropped = true;
}

// Sets the natural width and minimum height for one of three kinds of row: burn placeholder, media
// or plain text. The burn test comes first, so the placeholder's size wins even if the row has
// media.
void HistoryMessage::layOut() {
	const auto m = message();
	const auto &pad = st::msgPadding;
	if (m && !m->hasMedia()) {
		setBodyFromMessage();
	}
	if (isBurnAfterRead()) {
		const auto icon = iconSize(App::burnIcon35());
		const Text label(st::mediaFont, lang(lng_message_burn), _defaultOptions);
		// The parts in painting order: with paddings of 10, an icon of 35 and a label of 80 this
		// is 10 + 35 + 10 + 80 + 20 = 155. paintBurnPlaceholder() repeats the sum, and the two
		// have to agree.
		_naturalWidth = pad.left() + icon.width() + pad.right() + label.maxWidth() + 2 * pad.right();
		_minHeight = pad.top() + icon.height() + 2 * pad.bottom();
		if (showsFromName()) {
			_minHeight += pad.top() + st::msgNameFont->height;
		}
	} else if (_media) {
		_media->computeLayout(this);
		_naturalWidth = _media->naturalWidth();
		_minHeight = _media->minHeight();
	} else {
		if (isReply()) {
			// Quoted texts come from the peer: laid out without inline commands.
			const auto quoted = stripInlineCommands(shownTextPart(quotedText()));
			TextEntities entities;
			const auto prepared = parseTextEntities(quoted, entities, _historyTextOptions.flags);
			// Only measures how wide the quote would be as a message of its own. The bubble takes
			// the wider of quote and answer, plus the indent that replies are painted with.
			Text scratch(static_cast<int32>(st::msgMinWidth));
			scratch.setTextWithEntities(st::msgFont, prepared + skipBlock(), entities, _historyTextOptions);
			_naturalWidth = qMax(_text.maxWidth(), scratch.maxWidth()) + st::msgMargin.left();
			// The two extra texts are allocated for replies only, so that other rows carry just an
			// empty pointer.
			if (!_reply) {
				_reply = std::make_unique<ReplyTexts>();
			}
			_reply->text = Text(int32(st::msgMinWidth));
			_reply->text.setText(st::webPageDescriptionFont, quoted, webPageTextOptions());
			auto sender = m->attachment().rMsgSrc;
			sender = sender.section('@', 0, 0);
			const auto chat = chatPeer();
			QString name;
			// In a group the sender goes by the name shown for members of that group, elsewhere by
			// the nickname. If no such user is known, the name stays empty and the header shows
			// the quote alone.
			if (chat && chat->isGroup()) {
				name = Xmpp::peerData()->memberDisplayName(chat->name(), sender);
			} else if (const auto user = Xmpp::peerData()->user(sender)) {
				name = withoutDirectionControls(user->nickname());
			}
			_reply->name = Text(int32(st::msgMinWidth));
			_reply->name.setText(st::msgNameFont, stripInlineCommands(name), webPageTextOptions());
		} else {
			_naturalWidth = _text.maxWidth();
		}
		// For plain text this is the height of the text alone. resize() adds the paddings, the
		// sender's name and the margins, whereas the burn branch above has its paddings and name
		// in already.
		_minHeight = _text.minHeight();
		_naturalWidth += pad.left() + pad.right();
	}
	fitFromNameWidth();
}

// Widens the bubble of a short text to fit the sender's name. With paddings of 10 on each side, a
// text of 60 gives 80, and a name of 120 raises that to 140.
void HistoryMessage::fitFromNameWidth() {
	if (!_media && showsFromName()) {
		_naturalWidth = qMax(_naturalWidth,
			fromNameText().maxWidth() + st::msgPadding.left() + st::msgPadding.right());
	}
}

bool HistoryMessage::uploading() const {
	return _media && _media->isUploading();
}

// Sets and returns the full row height, margins included. A width below the minimum changes
// nothing and returns the last height.
int32 HistoryMessage::resize(int32 width) {
	if (width < st::msgMinWidth) {
		return _height;
	}
	ensureLaidOut();
	const auto &pad = st::msgPadding;
	width -= st::msgMargin.left() + st::msgMargin.right();
	if (isBurnAfterRead()) {
		_height = pad.top() + iconSize(App::burnIcon35()).height() + 2 * pad.bottom();
		if (showsFromName()) {
			_height += pad.top() + st::msgNameFont->height;
		}
	} else if (_media) {
		_height = _media->resize(width, this);
	} else {
		// Say the paddings are 10 and the maximum is 300: an inner width of 380 is bounded to 300,
		// and the text gets 280. The lower bound of 21 leaves the text at least one pixel.
		width = qBound(pad.left() + pad.right() + 1, width, int32(st::msgMaxWidth));
		auto w = qMax(width - pad.left() - pad.right(), 0);
		if (isReply()) {
			w -= st::msgMargin.left();
		}
		// Wrapping a text is costly, so its height is taken again only when the text's width
		// changes or the stored sizes were zeroed.
		if (w != _textWidth) {
			_textWidth = w;
			_textHeight = _text.heightForWidth(w);
		}
		// A bubble that reaches its natural width wraps nothing, so the height without wrapping
		// holds. A reply always takes the other branch, since its height includes the quote
		// header.
		if (width >= _naturalWidth && !isReply()) {
			_height = _minHeight;
		} else {
			_height = _textHeight + (isReply() ? replyHeaderHeight() + pad.top() : 0);
		}
		if (showsFromName()) {
			_height += st::msgNameFont->height;
		}
		_height += pad.top() + pad.bottom();
	}
	_height += st::msgMargin.top() + st::msgMargin.bottom();
	return _height;
}

// Computes where the bubble lies in the row, in row coordinates. Painting and hit testing both
// start from it. The vertical extent comes from the height set by resize(). Passing false for
// withMedia leaves the media's widths out of the limit.
HistoryMessage::Geometry HistoryMessage::geometry(bool withMedia) const {
	ensureLaidOut();
	Geometry result;
	const auto hw = history() ? history()->width() : 0;
	const auto media = withMedia ? _media.get() : nullptr;
	const auto articles = media && media->type() == MediaTypeArticles;
	const auto outgoing = isOutgoing();
	auto left = outgoing ? st::msgMargin.right() : st::msgMargin.left();
	auto width = hw - st::msgMargin.left() - st::msgMargin.right();
	auto maxWidth = int32(st::msgMaxWidth);
	if (media) {
		// Media may be wider than the usual message limit, but no wider than the width it was last
		// given.
		maxWidth = qMin(qMax(maxWidth, media->naturalWidth()), media->currentWidth());
	}
	if (width > maxWidth) {
		if (articles) {
			left = (hw - maxWidth) / 2;
		} else if (outgoing) {
			// Outgoing bubbles keep their right edge while they shrink. With a history of 500 and
			// margins of 10, left is 10 and width 480. A limit of 300 moves left to 190, and a
			// natural width of 100 then moves it to 390, so the edge stays at 490.
			left += width - maxWidth;
		}
		width = maxWidth;
	}
	if (isIncomingInGroup()) {
		left += st::msgPhotoSkip;
	}
	// There is no room for a bubble. The result keeps its default state, and callers have to test
	// valid before they use it.
	if (width < 1) {
		return result;
	}
	if (width >= _naturalWidth) {
		if (articles) {
			// Articles are centred on the whole history width, so this replaces the earlier left
			// instead of adding to it.
			left = (hw - _naturalWidth) / 2;
		} else if (outgoing) {
			left += width - _naturalWidth;
		}
		width = _naturalWidth;
	}
	result.left = left;
	result.width = width;
	result.bubble = QRect(left, st::msgMargin.top(), width, _height - st::msgMargin.top() - st::msgMargin.bottom());
	result.valid = true;
	return result;
}

// Gives an empty rectangle unless the row is outgoing and failed. Painting and clicking share it,
// so the mark reacts exactly where it is drawn.
QRect HistoryMessage::failedIconRect() const {
	const auto g = geometry();
	if (!g.valid || !isOutgoing() || !message() || message()->state() != Xmpp::Message::Error) {
		return QRect();
	}
	const auto icon = iconSize(App::msgSendFailedIcon());
	return QRect(g.left - icon.width() - st::msgPadding.left(), (_height - icon.height()) / 2, icon.width(), icon.height());
}

// Builds the name for the width it will be painted in. A group member with a department has the
// name shortened in the middle, counted from the end of the department prefix. Without a member
// name it falls back to fromNameText().
Text HistoryMessage::senderNameText(int32 availableWidth) const {
	const auto chat = chatPeer();
	const auto sender = from();
	if (chat && chat->isGroup() && sender && sender->isUser()) {
		auto name = Xmpp::peerData()->memberDisplayName(chat->name(), sender->name());
		if (!name.isEmpty()) {
			const auto prefix = sender->asUser()->departmentPrefix();
			if (!prefix.isEmpty()) {
				name = App::elideTextMiddle(name, availableWidth, st::msgNameFont, prefix.size() - 1);
			}
			Text result(0x7FFFFF);
			result.setText(st::profileListNameFont, stripInlineCommands(name), _textNameOptions);
			return result;
		}
	}
	return fromNameText();
}

void HistoryMessage::paintAvatar(Painter &p, int32 left) const {
	const auto sender = from();
	if (!sender) {
		return;
	}
	const auto photo = sender->photo();
	if (!photo) {
		return;
	}
	// Loading is only requested here. The image is painted with what the photo can give at the
	// moment.
	if (!photo->isLoaded()) {
		scheduleAvatarLoad(photo);
	}
	const auto size = int32(st::msgPhotoSize);
	// The bottom margin is used as the top offset. linkStateAt() does the same for the avatar's
	// click area, and the two must stay equal.
	p.drawImage(QRect(left, st::msgMargin.bottom(), size, size), photo->circleImage(size, size));
}

// Paints in row coordinates, back to front. Burn placeholders and media draw from the bubble's
// corner, so the painter is moved there and back around them, and both return before the plain
// text part.
void HistoryMessage::draw(Painter &p, uint32 selection) const {
	ensureLaidOut();
	const auto outgoing = isOutgoing();
	setTextStyle(outgoing ? &st::outTextStyle : &st::inTextStyle);
	paintItemHighlight(p, this);
	const auto selected = (selection == FullItemSelection);
	const auto g = geometry();
	if (isIncomingInGroup() && g.valid) {
		paintAvatar(p, g.left - st::msgPhotoSkip);
	}
	if (!g.valid) {
		return;
	}
	const auto left = g.left;
	if (outgoing && message() && message()->state() == Xmpp::Message::Error) {
		p.drawPixmap(failedIconRect().topLeft(), App::msgSendFailedIcon());
	}
	if (isBurnAfterRead()) {
		p.translate(left, st::msgMargin.top());
		paintBurnPlaceholder(p, selected);
		p.translate(-left, -st::msgMargin.top());
		return;
	}
	if (_media) {
		p.translate(left, st::msgMargin.top());
		_media->draw(p, this, selected, -1);
		p.translate(-left, -st::msgMargin.top());
		return;
	}
	// Reached only by plain text rows: burn placeholders and rows with media have returned above.
	if (wantsLinkPreview(this)) {
		scheduleLinkPreview(this);
	}
	// This copy loses its top to the name and then to the quote. What is left is the text's area,
	// with its right and bottom edges still those of the bubble, so the time lands in the bubble's
	// corner.
	auto r = g.bubble;
	paintMessageBubble(p, r.x(), r.y(), r.width(), r.height(), outgoing, selected);
	const auto &pad = st::msgPadding;
	if (showsFromName()) {
		const auto available = g.width - st::mediaPadding.left() - st::mediaPadding.right();
		p.setFont(st::msgNameFont->qfont);
		p.setPen(st::msgOutDateColor->pen);
		senderNameText(available).paintElided(p, r.left() + pad.left(), r.top() + pad.top(), available, 1, kLeftMiddle);
		r.setTop(r.top() + st::msgNameFont->height);
	}
	if (isReply()) {
		paintReplyHeader(p, this, left, g.bubble.top() + pad.top(), g.width);
		r.setTop(r.top() + replyHeaderHeight());
		r.setLeft(r.left() + st::msgMargin.left());
	}
	drawMessageText(p, r.marginsRemoved(pad), selection);
	// paintInfo() works from the bubble's left edge and stores its icon rectangle in those
	// coordinates. That is why linkStateAt() shifts the rectangle by the bubble's left.
	p.translate(left, 0);
	paintInfo(p, r.x() + r.width() - left, r.y() + r.height(), selected, InfoDisplayDefault, false);
	p.translate(-left, 0);
}

void HistoryMessage::drawMessageText(Painter &p, const QRect &textRect, uint32 selection) const {
	p.setPen(st::msgColor->pen);
	p.setFont(st::msgFont->qfont);
	const auto full = (selection == FullItemSelection);
	// A partial selection packs its start in the high 16 bits and its end in the low ones:
	// 0x00030008 runs from 3 to 8. A full selection passes an empty range, because the bubble
	// itself is painted as selected.
	const auto from = full ? 0 : uint16(selection >> 16);
	const auto to = full ? 0 : uint16(selection & 0xFFFF);
	text().draw(p, textRect.left(), textRect.top(), textRect.width(), Qt::AlignLeft, 0, -1, from, to);
	resetTextStyle();
}

// Expects the painter's origin at the bubble's corner. Its sizes follow the same sums as layOut()
// and resize(), so a change to the placeholder touches all three.
void HistoryMessage::paintBurnPlaceholder(Painter &p, bool selected) const {
	const auto &pad = st::msgPadding;
	const auto icon = App::burnIcon35();
	const auto size = iconSize(icon);
	const Text label(st::mediaFont, lang(lng_message_burn), _defaultOptions);
	auto w = pad.left() + size.width() + pad.right() + label.maxWidth() + 2 * pad.right();
	auto h = pad.top() + size.height() + 2 * pad.bottom();
	auto nameShift = 0;
	if (showsFromName()) {
		h += pad.top() + st::msgNameFont->height;
		nameShift += pad.top() + st::msgNameFont->height;
	}
	w = qMin(w, _naturalWidth);
	const auto outgoing = isOutgoing();
	paintMessageBubble(p, 0, 0, w, h, outgoing, selected);
	if (showsFromName()) {
		const auto available = w - st::mediaPadding.left() - st::mediaPadding.right();
		p.setFont(st::msgNameFont->qfont);
		p.setPen(st::msgOutDateColor->pen);
		senderNameText(available).paintElided(p, pad.left(), pad.top(), available, 1, kLeftMiddle);
	}
	p.drawPixmap(pad.left(), pad.top() + nameShift, icon);
	p.setFont(st::mediaFont->qfont);
	p.setPen(st::black->pen);
	label.paintElided(p, pad.left() + size.width() + pad.right(), pad.top() + nameShift, label.maxWidth(), 1);
	p.setFont(st::msgDateFont->qfont);
	paintInfo(p, w, h, selected, InfoDisplayDefault, false);
}

void HistoryMessage::paintFromNameOverMedia(Painter &p, bool selected, int32 width) const {
	if (!showsFromName()) {
		return;
	}
	const auto &pad = st::msgDateImgPadding;
	const auto name = fromNameText();
	// Leaves four paddings out of the width: for a width of 200 and a padding of 8 the name gets
	// at most 168, and its box is 184 wide.
	const auto tw = qMin(name.maxWidth(), width - 4 * pad.x());
	const auto th = name.minHeight();
	p.setFont(st::msgNameFont->qfont);
	App::paintRoundedRect(p, 10, 10, tw + 2 * pad.x(), th + 2 * pad.y(),
		selected ? st::msgDateImgSelectBg : st::msgDateImgBg,
		selected ? CornerStyle::DateImgSelectBg : CornerStyle::DateImgBg);
	auto text = name.sourceText(0, 0xFFFF, LinkExpandShortened);
	const auto chat = chatPeer();
	const auto sender = from();
	if (chat && chat->isGroup() && sender && sender->isUser()) {
		const auto member = Xmpp::peerData()->memberDisplayName(chat->name(), sender->name());
		const auto prefix = sender->asUser()->departmentPrefix();
		if (!member.isEmpty() && !prefix.isEmpty()) {
			text = App::elideTextMiddle(member, tw, st::msgNameFont, prefix.size() - 1);
		}
	}
	p.setPen(st::msgDateImgColor->pen);
	p.drawText(pad.x() + 10, st::msgNameFont->ascent + 10, text);
}

// Paints the bar, the quoted sender's name, one line of the quote and a rule below them. The
// caller passes the top of the bubble's content, and the sender's name line is skipped here, not
// by the caller.
void HistoryMessage::paintReplyHeader(Painter &p, const HistoryItem *item, int32 left, int32 top, int32 width) const {
	if (showsFromName()) {
		top += st::msgNameFont->height;
	}
	const auto &c = isOutgoing() ? st::msgOutDateColor : st::msgInServiceSelColor;
	width -= st::msgMargin.left() + st::msgPadding.right() + st::msgPadding.left();
	const auto x = st::msgMargin.left() + left + st::msgPadding.left();
	const auto descent = st::msgNameFont->descent;
	// The bar starts lower by the descent and is shorter by the same amount, so its end does not
	// move: for a top of 20, a descent of 4 and a header of 32 it runs from 24 to 52. It is
	// painted even if both texts are empty.
	p.fillRect(st::msgMargin.left() + left, top + descent, int(st::webPageBar), replyHeaderHeight() - descent, c->brush);
	if (!_reply || (_reply->name.isEmpty() && _reply->text.isEmpty())) {
		return;
	}
	p.setPen(c->pen);
	p.setFont(st::msgNameFont->qfont);
	_reply->name.paintElided(p, x, top, width, 1, kLeftMiddle);
	p.setPen(st::gray->pen);
	p.setFont(st::webPageDescriptionFont->qfont);
	_reply->text.paintElided(p, x, top + st::msgNameFont->height, width, 1, kLeftMiddle);
	p.setPen(st::boxScrollShadowBg->pen);
	const auto y = top + st::msgNameFont->height + st::webPageDescriptionFont->height;
	p.drawLine(x, y, x + width, y);
}

// The one measure of the quote's height. Layout, painting and hit testing all add it, so they stay
// aligned if the header's lines change.
int32 HistoryMessage::replyHeaderHeight() const {
	return st::webPageDescriptionFont->height + st::msgNameFont->height;
}

// Receipts stay hidden when there are no settings for the own account.
bool HistoryMessage::showReceipts() const {
	const auto settings = Xmpp::userSettings(Xmpp::selfJid(), false);
	return settings && settings->showReceiptsLabel;
}

int32 HistoryMessage::receiptBoxHeight() const {
	return st::msgReceiptFont->height + st::msgReceiptMargin.top() + st::msgReceiptMargin.bottom();
}

// Chooses the status icon and the receipt words together. Either may be missing: the icon comes
// back null and the label empty. The returned pointer refers to a style sprite, so the caller must
// not free it.
QString HistoryMessage::receiptLabel(const style::sprite **icon, InfoDisplayType type, bool selected) const {
	using Xmpp::Message;
	*icon = nullptr;
	const auto m = message();
	if (!m) {
		return QString();
	}
	const auto overImage = (type == InfoDisplayOverImage);
	// Any state other than success, a failed one included, shows the sending icon and no words.
	if (m->state() != Message::Success) {
		*icon = overImage ? &st::msgInvSendingImg : &st::msgSendingImg;
		return QString();
	}
	// In the chat with oneself there is nobody else to receive or read the message.
	if (const auto peer = history() ? history()->peer() : nullptr; peer && peer->isSelf()) {
		return QString();
	}
	const auto single = overImage ? &st::msgInvCheckImg : selected ? &st::msgSelectCheckImg : &st::msgCheckImg;
	const auto dbl = overImage ? &st::msgInvDblCheckImg : selected ? &st::msgSelectDblCheckImg : &st::msgDblCheckImg;
	const auto read = m->readState();
	if (m->chatType() != Message::GroupChat) {
		switch (read) {
		case Message::peerReceived: *icon = single; return lang(lng_receipts_single_received);
		case Message::peerRead:
			*icon = dbl;
			return lang(m->type() == Message::File ? lng_receipts_single_file_received : lng_receipts_single_read);
		// Sent but not yet received: words without an icon.
		default: return lang(lng_receipts_single_sent);
		}
	}
	switch (read) {
	case Message::groupSomeoneRead: *icon = single; return lang(lng_receipts_group_someone_read);
	case Message::groupSomeoneBurnt: *icon = single; return lang(lng_receipts_group_someone_burnt);
	case Message::groupAllRead: *icon = dbl; return lang(lng_receipts_group_all_read);
	default:
		return lang(m->burnType() == Message::BurnShould ? lng_receipts_group_not_burnt : lng_receipts_group_sent);
	}
}

namespace {

// Where the time text of a date block starts: after the attention and security marks.
int32 timeLeft(const HistoryItem *item, int32 infoRight) {
	const auto sw = iconSize(App::securityIcon()).width();
	auto x = infoRight - item->infoAreaWidth();
	if (item->isAttention()) {
		x += item->viewCountWidth() + sw + st::msgDateCheckSpace;
	}
	if (item->isSecurity()) {
		x += item->viewCountWidth();
	}
	return x + sw + st::msgDateCheckSpace;
}

// Turns the bottom right corner of a bubble or image into that of the date block. Both paintInfo()
// and isPointInInfo() use it, so the time is clicked where it is painted.
QPoint infoCorner(const HistoryItem *item, int32 right, int32 bottom, InfoDisplayType type) {
	if (type == InfoDisplayOverImage) {
		return QPoint(right - st::msgDateImgDelta - st::msgDateImgPadding.x(),
			bottom - st::msgDateImgDelta - st::msgDateImgPadding.y());
	}
	return QPoint(right + st::msgDateDelta.x() - st::msgPadding.right(),
		bottom + st::msgDateDelta.y() - st::msgPadding.bottom());
}

} // namespace

// Paints the date block and, for outgoing rows, the status icon and the receipt label. Over an
// image without full, the block and the icon are left out and only the label can appear. The icon
// rectangle and the label width are kept for linkStateAt(), which therefore knows them only after
// a paint.
void HistoryMessage::paintInfo(Painter &p, int32 right, int32 bottom, bool selected, InfoDisplayType type,
	bool full) const {
	const auto outgoing = isOutgoing();
	p.setFont(st::msgDateFont->qfont);
	const auto corner = infoCorner(this, right, bottom, type);
	const auto infoRight = corner.x(), infoBottom = corner.y();
	if (type == InfoDisplayOverImage) {
		p.setPen(st::msgDateImgColor->pen);
	} else if (selected) {
		p.setPen((outgoing ? st::msgOutSelectDateColor : st::msgInSelectDateColor)->pen);
	} else {
		p.setPen(st::msgInDateColor->pen);
	}
	const auto infoW = infoAreaWidth();
	if (type == InfoDisplayDefault || full) {
		const auto security = iconSize(App::securityIcon());
		const auto &pad = st::msgDateImgPadding;
		auto x = infoRight - infoW;
		const auto dateY = infoBottom - st::msgDateFont->height;
		if (type == InfoDisplayOverImage) {
			App::paintRoundedRect(p, x - pad.x(), dateY - pad.y(), infoW + 2 * pad.x(),
				st::msgDateFont->height + 2 * pad.y(), selected ? st::msgDateImgSelectBg : st::msgDateImgBg,
				selected ? CornerStyle::DateImgSelectBg : CornerStyle::DateImgBg);
		}
		if (isAttention()) {
			x += viewCountWidth();
			p.drawPixmap(x, infoBottom - security.height() - pad.y(), App::attentionMessageIcon());
			x += security.width() + st::msgDateCheckSpace;
		}
		if (isSecurity()) {
			x += viewCountWidth();
			p.drawPixmap(x, infoBottom - security.height() - pad.y(), App::securityIcon());
		}
		// Added whether or not a security mark was drawn, so the time does not shift when the mark
		// is absent. infoAreaWidth() has this space counted in.
		x += security.width() + st::msgDateCheckSpace;
		p.drawText(x, dateY + st::msgDateFont->ascent, _timeLabel);
		if (!_viewsLabel.isEmpty()) {
			const auto &views = (type == InfoDisplayOverImage) ? st::msgInvViewsImg
				: outgoing ? (selected ? st::msgSelectOutViewsImg : st::msgOutViewsImg)
				: (selected ? st::msgSelectViewsImg : st::msgViewsImg);
			// The position uses the size of the plain views sprite for each variant, so the icon
			// does not jump when the row is selected.
			const QPoint pos(infoRight - infoW + st::msgViewsPos.x(),
				infoBottom + st::msgViewsPos.y() - spriteHeight(st::msgViewsImg));
			p.drawText(pos.x() + spriteWidth(st::msgViewsImg) + st::msgDateCheckSpace,
				infoBottom - st::msgDateFont->descent, _viewsLabel);
			_infoIconRect = QRect(pos, QSize(spriteWidth(views), spriteHeight(views)));
			p.drawPixmap(pos, spriteSheet(), views);
		}
	}
	if (!outgoing) {
		return;
	}
	const style::sprite *icon = nullptr;
	const auto label = receiptLabel(&icon, type, selected);
	const auto shown = showReceipts();
	if (icon && !(type == InfoDisplayOverImage && !full) && shown) {
		const QPoint pos(infoRight + st::msgCheckPos.x() - spriteWidth(st::msgCheckImg),
			infoBottom + st::msgCheckPos.y() - spriteHeight(st::msgCheckImg));
		// Replaces the views rectangle stored above: on an outgoing row with a status icon, it is
		// the status icon that reacts to clicks.
		_infoIconRect = QRect(pos, QSize(spriteWidth(*icon), spriteHeight(*icon)));
		p.drawPixmap(pos, spriteSheet(), *icon);
	}
	if (!label.isEmpty() && shown) {
		// Left of the bubble, vertically centred on the row; the painter is left as it was.
		p.save();
		p.translate(-(st::msgReceiptDelta + st::msgReceiptWidth + st::msgReceiptPadding), 0);
		p.setFont(st::msgReceiptFont->qfont);
		p.setPen(st::msgReceiptColor->pen);
		const auto boxH = receiptBoxHeight();
		const auto tw = App::measureRichText(label, st::msgReceiptFont);
		_receiptLabelWidth = tw;
		// Relative to the bubble, the box ends at padding minus delta and grows to the left with
		// the label. With a delta of 10, a padding of 5 and a label of 40 it spans from -55 to -5,
		// the same box that linkStateAt() computes.
		App::paintRoundedRect(p, int(st::msgReceiptWidth) - tw, (_height - boxH) / 2, tw + 2 * int(st::msgReceiptPadding),
			boxH, App::serviceMessageBackground(), CornerStyle::ServiceBg);
		p.drawText(int(st::msgReceiptWidth) - tw + int(st::msgReceiptPadding),
			(_height - st::msgReceiptFont->height) / 2 + st::msgReceiptFont->ascent, label);
		p.restore();
	}
}

// Covers the time text alone, not the marks, views or status icon beside it.
bool HistoryMessage::isPointInInfo(int32 right, int32 bottom, int32 x, int32 y, InfoDisplayType type) const {
	const auto corner = infoCorner(this, right, bottom, type);
	const QRect time(timeLeft(this, corner.x()), corner.y() - st::msgDateFont->height, _timeLabelWidth,
		st::msgDateFont->height);
	return time.contains(x, y);
}

// Adds up all that paintInfo() places in a line: marks, time, views and, for outgoing rows, the
// status icon. Space for the marks is included even when they are absent. A part painted there but
// not counted here would run into the text.
int32 HistoryMessage::infoAreaWidth() const {
	auto w = double(_timeLabelWidth) + st::msgSecurityStatusSize + st::msgDateCheckSpace;
	w = int32(w);
	if (!_viewsLabel.isEmpty()) {
		w = int32(w + st::msgDateViewsSpace + _viewsLabelWidth + st::msgDateCheckSpace + spriteWidth(st::msgViewsImg));
	}
	if (isOutgoing()) {
		w = int32(w + st::msgDateCheckSpace + spriteWidth(st::msgCheckImg));
	}
	return int32(w + st::msgDateCheckSpace + st::msgSecurityStatusSize);
}

// The views part of infoAreaWidth(), with the same terms. paintInfo() uses it to step over the
// views before it draws a mark.
int32 HistoryMessage::viewCountWidth() const {
	if (_viewsLabel.isEmpty()) {
		return 0;
	}
	return int32(st::msgDateViewsSpace + _viewsLabelWidth + st::msgDateCheckSpace + spriteWidth(st::msgViewsImg));
}

bool HistoryMessage::containsPoint(int32 x, int32 y) const {
	const auto g = geometry();
	if (!g.valid) {
		return false;
	}
	// Media is asked in coordinates that start at the bubble's corner, as it is when painted.
	if (_media) {
		return _media->containsPoint(x - g.left, y - st::msgMargin.top(), this, -1);
	}
	return g.bubble.contains(x, y);
}

// Without a sender the link stays null, and later calls try again.
const TextLinkPtr &HistoryMessage::fromLink() const {
	if (!_fromLink && from()) {
		_fromLink = TextLinkPtr(new PeerTextLink(from()->name()));
	}
	return _fromLink;
}

// Finds what lies under a point, testing in this order: avatar, failure mark, receipt, media,
// quote, sender's name, text. The first hit wins. Its areas repeat those of draw(), so an offset
// changed there has to change here.
void HistoryMessage::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y) const {
	state = HistoryDefaultCursorState;
	link = TextLinkPtr();
	const auto g = geometry();
	if (isIncomingInGroup() && g.valid) {
		const auto size = int32(st::msgPhotoSize);
		if (QRect(g.left - st::msgPhotoSkip, st::msgMargin.bottom(), size, size).contains(x, y)) {
			link = fromLink();
			return;
		}
	}
	if (!g.valid) {
		return;
	}
	const auto m = message();
	if (isOutgoing() && m) {
		if (m->state() == Xmpp::Message::Error) {
			if (failedIconRect().contains(x, y)) {
				// The link for sending again is offered only on the failure mark; elsewhere on the
				// row the later tests go on.
				link = failedLink();
				return;
			}
		} else if (m->chatType() == Xmpp::Message::GroupChat
			&& (m->readState() == Xmpp::Message::groupSomeoneRead || m->readState() == Xmpp::Message::groupSomeoneBurnt)
			&& showReceipts()) {
			const auto boxH = receiptBoxHeight();
			const auto pad = int32(st::msgReceiptPadding);
			// The box paintInfo drew left of the bubble.
			const QRect label(g.left - int32(st::msgReceiptDelta) - pad - _receiptLabelWidth,
				(_height - boxH) / 2, _receiptLabelWidth + 2 * pad, boxH);
			// A label width of zero means that no receipt has been painted yet, so there is no box
			// to hit. The icon rectangle is relative to the bubble and is moved into row
			// coordinates first.
			if ((_receiptLabelWidth && label.contains(x, y)) || _infoIconRect.translated(g.left, 0).contains(x, y)) {
				link = readStateLink();
				return;
			}
		}
	}
	if (_media) {
		_media->linkStateAt(link, state, x - g.left, y - st::msgMargin.top(), this, -1);
		return;
	}
	auto r = g.bubble;
	const auto &pad = st::msgPadding;
	if (isReply()) {
		// The quote is painted at the bubble's top, under a sender name checked first.
		const QRect quote(r.left(), g.bubble.top() + pad.top(), r.width(), replyHeaderHeight());
		// The quote's rectangle begins on the line of the sender's name, so a point on the name is
		// ruled out here and reaches the name test below.
		const auto onName = showsFromName() && y < r.top() + pad.top() + st::msgNameFont->height
			&& x < r.left() + pad.left() + fromNameText().maxWidth();
		const auto m = message();
		// A quote that carries no message id has nothing to jump to, so the point goes on to the
		// tests below.
		if (!onName && quote.contains(x, y) && m && !m->attachment().rMsgUid.isEmpty()) {
			if (!_replyLink) {
				_replyLink = TextLinkPtr(new MessageLink(m->with(), m->attachment().rMsgUid, id()));
			}
			link = _replyLink;
			return;
		}
	}
	if (showsFromName()) {
		if (x >= r.left() + pad.left() && x < r.x() + r.width() - pad.right()
			&& x < r.left() + pad.left() + fromNameText().maxWidth()
			&& y >= r.top() + pad.top() && y < r.top() + pad.top() + st::msgNameFont->height) {
			link = fromLink();
			return;
		}
		r.setTop(r.top() + st::msgNameFont->height);
	}
	if (isReply()) {
		r.setTop(r.top() + replyHeaderHeight());
		r.setLeft(r.left() + st::msgMargin.left());
	}
	getStateFromMessageText(link, state, x, y, r);
}

// Expects the bubble without its name and quote. The date is tested beside the text and takes
// precedence, because the time sits inside the text's rectangle, in the block reserved at its end.
void HistoryMessage::getStateFromMessageText(TextLinkPtr &link, int32 &state, int32 x, int32 y, const QRect &r) const {
	const auto inDate = isPointInInfo(r.x() + r.width(), r.y() + r.height(), x, y, InfoDisplayDefault);
	const auto textRect = r.marginsRemoved(st::msgPadding);
	bool inText = false;
	text().linkStateAt(link, inText, x - textRect.left(), y - textRect.top(), textRect.width(), kLeftMiddle);
	state = inDate ? HistoryInDateCursorState : inText ? HistoryInTextCursorState : HistoryDefaultCursorState;
}

// Turns a point into a place in the text for selecting. Rows with media or without a valid bubble
// report symbol 0 and false for both flags, so the caller never reads unset values.
void HistoryMessage::textPositionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y) const {
	symbol = 0;
	after = upon = false;
	if (_media) {
		return;
	}
	const auto g = geometry(false);
	if (!g.valid) {
		return;
	}
	// The same cuts as in draw(). If they differed, a selection would land on other characters
	// than the ones under the pointer.
	auto r = g.bubble;
	if (showsFromName()) {
		r.setTop(r.top() + st::msgNameFont->height);
	}
	if (isReply()) {
		r.setTop(r.top() + replyHeaderHeight());
		r.setLeft(r.left() + st::msgMargin.left());
	}
	const auto textRect = r.marginsRemoved(st::msgPadding);
	text().positionAt(symbol, after, upon, x - textRect.left(), y - textRect.top(), textRect.width(), kLeftMiddle);
}

uint32 HistoryMessage::adjustTextSelection(uint16 from, uint16 to, SelectionUnit type) const {
	return text().expandSelection(from, to, type);
}

// A burn-after-read row gives only its placeholder words, so its content does not get out by
// copying.
QString HistoryMessage::selectedText(uint32 selection) const {
	if (isBurnAfterRead()) {
		return lang(isOutgoing() ? lng_in_dlg_burn_sent : lng_in_dlg_burn_recv);
	}
	const auto full = (selection == FullItemSelection);
	if (_media && full) {
		// A fully selected row with media gives its text and the media's text, joined by a space
		// only if neither is empty.
		const auto t = text().sourceText(0, 0xFFFF, LinkExpandAll);
		const auto m = _media->historyText();
		return t.isEmpty() ? m : m.isEmpty() ? t : (t + ' ' + m);
	}
	const auto from = full ? 0 : uint16(selection >> 16);
	// Here a full selection runs to 0xFFFF to take in the whole text, while drawMessageText() uses
	// an empty range for the same case.
	const auto to = full ? 0xFFFF : uint16(selection & 0xFFFF);
	return text().sourceText(from, to, LinkExpandAll);
}

// Burn rows give their placeholder words and media its own description. If the media has none, the
// row's text is used, as on a plain row.
QString HistoryMessage::inDialogsText() const {
	QString result;
	const auto sender = from();
	const auto name = sender ? sender->displayName() : QString();
	const auto chat = chatPeer();
	const auto inGroup = chat && chat->isGroup();
	if (isBurnAfterRead()) {
		result = isOutgoing()
			? lang(lng_in_dlg_burn_sent)
			: inGroup ? (name + lang(lng_in_dlg_burn_recv)) : lang(lng_in_dlg_burn_recv);
	} else if (_media) {
		result = _media->chatListText(name, isOutgoing(), inGroup);
	}
	if (!result.isEmpty()) {
		return result;
	}
	// The chat list's preview of a chat nobody opened leaves the row's text unmade.
	return textLaidOut() ? text().sourceText(0, 0xFFFF, LinkExpandNone)
		: bodyWithoutLayout().sourceText(0, 0xFFFF, LinkExpandNone);
}

QString HistoryMessage::notificationText() const {
	const auto text = inDialogsText();
	return (text.size() > kNotificationTextLimit) ? (text.left(kNotificationTextLimit) + QStringLiteral("..")) : text;
}

QString HistoryMessage::fromName() const {
	const auto peer = history() ? history()->peer() : nullptr;
	if (peer && !peer->isUser()) {
		return from() ? from()->displayName() : QString();
	}
	return QString();
}

bool HistoryMessage::canForward() const {
	return _media ? _media->canForward() : HistoryItem::canForward();
}

bool HistoryMessage::canStoreToCloud() const {
	return _media ? _media->canStoreToCloud() : HistoryItem::canStoreToCloud();
}

// Reads the row's own text if it is there and otherwise makes one for this call, so asking for the
// source does not lay out the row.
QString HistoryMessage::sourceText() const {
	if (!textLaidOut()) {
		const auto body = bodyWithoutLayout();
		return body.isEmpty() ? QString() : body.sourceText(0, 0xFFFF, LinkExpandShortened);
	}
	const auto &body = text();
	return body.isEmpty() ? QString() : body.sourceText(0, 0xFFFF, LinkExpandShortened);
}

// The positions belong to the prepared text that sourceText() returns, not to the content as
// received, so the two are to be used together.
TextEntities HistoryMessage::sourceEntities() const {
	if (!textLaidOut()) {
		const auto body = bodyWithoutLayout();
		return body.isEmpty() ? TextEntities() : body.sourceEntities();
	}
	const auto &body = text();
	return body.isEmpty() ? TextEntities() : body.sourceEntities();
}

bool HistoryMessage::needsAnimation() const {
	return _media && _media->needsAnimation();
}

// Counts only grow: after 8, a late 5 is ignored. A negative count is let through and removes the
// label, and after a negative one any other count is accepted.
void HistoryMessage::setViewCount(int32 count) {
	if (count == _viewCount || (count >= 0 && _viewCount >= 0 && count < _viewCount)) {
		return;
	}
	const auto was = _viewsLabelWidth;
	_viewCount = count;
	_viewsLabel = (_viewCount < 0) ? QString() : formatViewCount(_viewCount);
	_viewsLabelWidth = _viewsLabel.isEmpty() ? 0 : st::msgDateFont->width(_viewsLabel);
	// Only a label of another width changes the layout. If the width is the same, a repaint is
	// enough and the chat is not measured again.
	if (_viewsLabelWidth != was) {
		if (!_media || !_media->isDisplayed()) {
			// The reserved block at the end of the text includes the views, so it has to grow with
			// them or the text would run under the label.
			_text.setTrailingSkip(skipBlockWidth(), skipBlockHeight());
			_textWidth = _textHeight = 0;
		}
		computeLayout();
		emit App::allHistories().itemResized(this, false);
	} else {
		emit App::allHistories().itemRepaint(history() ? history()->peerName() : QString(), this);
	}
}

// The cache and the row it was made for belong to the caller and are updated through the
// references, so repainting an unchanged list row does not shape its text again.
void HistoryMessage::paintChatListPreview(Painter &p, const QRect &r, bool active, const HistoryItem *&cachedFor,
	Text &cache) const {
	const auto chat = history() ? history()->peer() : nullptr;
	// The sender is named in groups and on outgoing rows, but not for media or burn rows, whose
	// text comes from inDialogsText() complete.
	const auto named = from() && ((chat && chat->isGroup()) || isOutgoing()) && !_media && !isBurnAfterRead();
	// The sender as the row names them now: a name laid out before the sender's record or the
	// departments that prefix it were known (at a start) is laid out again.
	const auto who = !named
		? QString()
		: (from()->name() == Xmpp::self())
		? QString(lang(lng_from_you))
		: fromNameText().sourceText(0, 0xFFFF, LinkExpandShortened);
	if (from() && (cachedFor != this || (named && !cache.sourceText(0, 0xFFFF, LinkExpandShortened).startsWith(who)))) {
		cachedFor = this;
		auto msg = inDialogsText();
		if (msg.size() > kChatListPreviewLimit) {
			// Does not split a surrogate pair: if the unit at index 1023 is the first half of one,
			// the text is cut to 1023 units instead of 1024.
			msg.truncate(msg.at(kChatListPreviewLimit - 1).isHighSurrogate() ? kChatListPreviewLimit - 1 : kChatListPreviewLimit);
		}
		if (named) {
			// Name and message are escaped because the line is read as rich text, where their own
			// characters could otherwise act as markup.
			const auto preview = lng_message_with_from(lt_from, escapeRichText(who), lt_message, escapeRichText(msg));
			QMap<QChar, QStringList> tags;
			tags.insert('c', { inlineLinkStart(1), inlineLinkEnd() });
			cache.setRichText(st::dlgHistFont, preview, _textDlgOptions, tags);
		} else {
			cache.setText(st::dlgHistFont, msg, _textDlgOptions);
		}
	}
	if (r.width() <= 0) {
		return;
	}
	setTextStyle(active ? &st::dlgActiveTextStyle : &st::dlgTextStyle);
	p.setFont(st::dlgHistFont->qfont);
	p.setPen((active ? st::dlgActiveColor : _media ? st::dlgSystemColor : st::dlgTextColor)->pen);
	// As many whole lines as fit: a height of 40 with a font height of 18 gives 2.
	cache.paintElided(p, r.left(), r.top(), r.width(), r.height() / st::dlgHistFont->height, kLeftMiddle);
	resetTextStyle();
}

// Shortens by cutting, never by rounding up: 9999 stays as it is, 10000 gives 10K, 12345 gives
// 12.3K, 999999 gives 999.9K and 1234567 gives 1.2M.
QString formatViewCount(int32 count) {
	// Takes the count in tenths of the unit, so 123 becomes 12.3; a zero after the point is left
	// out, and 100 becomes 10.
	const auto scaled = [](int32 t, const char *unit) {
		return (t % 10)
			? QStringLiteral("%1.%2%3").arg(t / 10).arg(t % 10).arg(QLatin1String(unit))
			: QStringLiteral("%1%2").arg(t / 10).arg(QLatin1String(unit));
	};
	if (count >= 1000000) {
		return scaled(count / 100000, "M");
	} else if (count >= 10000) {
		return scaled(count / 100, "K");
	} else if (count > 0) {
		return QString::number(count);
	}
	// Zero and negative counts end up here and read as one view.
	return QStringLiteral("1");
}
