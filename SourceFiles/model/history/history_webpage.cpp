/*
 * Lays out, paints and hit-tests two message cards built on a page record: a link preview under
 * the sender's words, and a shared link with a picture and a footer. The constructors prepare the
 * page's texts, computeLayout starts the picture loads and measures at the natural width, and
 * resize settles the height for the real width. Painting and hit-testing rely on that stored
 * height, so both layout steps come before them. The link preview takes its row positions from
 * geometry; the shared card repeats the same sums in resize, draw and linkStateAt, which must
 * change together.
 */
#include "model/history/history_webpage.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_document.h"
#include "model/history/history_message.h"
#include "model/structs.h"

#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_options.h"
#include "gui/text/text_utilities.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"

namespace {

constexpr auto kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;

int32 skip() {
	return int32(st::webPagePhotoSkip);
}

// The horizontal unit of both cards. Text beside the bar starts at two units and ends one unit
// before the right edge, hence columns of width - 3 * left(): with a unit of 10 and a width of
// 300, the text runs from 20 to 290.
int32 left() {
	return int32(st::webPageLeft);
}

// The sender's line of a card in a group.
int32 senderLine(const HistoryItem *item) {
	return item->showsFromName() ? (st::profileListNameFont->height + st::msgPadding.top()) : 0;
}

// Pages a peer names open only when they are web addresses.
TextLinkPtr webLink(const QString &url) {
	return isWebAddress(url) ? TextLinkPtr(new TextLink(url, true)) : TextLinkPtr();
}

// A card's picture is drawn at one size (logical pixels): it is decoded to cover that, not at
// the size the page's picture has.
Image *cloudPicture(const QString &id, const QString &url, int width, int height) {
	if (url.isEmpty()) {
		return nullptr;
	}
	const auto image = new CloudImage(id, url, 0, false, QString(), 0, 0);
	// The box is in device pixels: at a factor of 2, a 60 by 60 picture is decoded to cover 120 by
	// 120. The lower bound of 1 keeps the box from collapsing.
	const auto factor = qMax(cIntRetinaFactor(), 1);
	image->setShownBox(QSize(width * factor, height * factor), Qt::KeepAspectRatioByExpanding);
	image->load(false, false);
	return image;
}

// The handle is tested before anything is read through it. The height must exceed minimum, so a
// picture one pixel high passes with 0 (the shared card) and fails with 1 (the link preview).
bool shown(const ImageHandle &image, int32 minimum) {
	return image.v() && image->isLoaded() && image->height() > minimum;
}

} // namespace

// Takes ownership of page, which must not be null: its texts are read right here. The body stays
// empty until computeLayout has the message.
HistoryWebPage::HistoryWebPage(WebPageData *page)
: HistoryMedia(0)
, _page(page)
, _preview(blankImage())
, _body(int32(st::msgMinWidth))
, _url(int32(st::msgMinWidth))
, _site(int32(st::msgMinWidth))
, _title(int32(st::msgMinWidth))
, _description(int32(st::msgMinWidth))
, _previewWidth(int32(st::voteMsgWidth) - 3 * left()) {
	_naturalWidth = int32(st::voteMsgWidth);
	_url.setText(st::webPageUrlFont, _page->url, _historyTextOptions);
	_site.setText(st::webPageSiteFont, stripInlineCommands(_page->siteName), _historyTextOptions);
	_title.setText(st::webPageContentFont, stripInlineCommands(_page->title), webPageTextOptions());
	_description.setText(st::webPageDescriptionFont, stripInlineCommands(_page->description), webPageTextOptions());
}

HistoryWebPage::~HistoryWebPage() = default;

bool HistoryWebPage::isDisplayed() const {
	return _page->pendingState == 0;
}

// The pointer registered here dies with the card, and the destructor does not unregister it, so
// the caller has to pair this with unregItem.
void HistoryWebPage::regItem(HistoryItem *item) {
	App::registerWebPageItem(_page.get(), item);
}

void HistoryWebPage::unregItem(HistoryItem *item) {
	App::unregisterWebPageItem(_page.get(), item);
}

// Comes from the page's photo; the picture that draw paints is _preview, loaded separately from
// imageUrl.
Image *HistoryWebPage::previewImage() const {
	return _page->photo ? _page->photo->previewImage().v() : blankImage();
}

bool HistoryWebPage::previewShown() const {
	return shown(_preview, 1);
}

// Walks down the card with y, giving each present part its height plus a gap. An absent part takes
// no room and its top equals that of the next one. The line limits here (two for the address,
// three for the title, two for the description) must match those passed to paintElided in draw, or
// texts would overlap or leave holes.
HistoryWebPage::Geometry HistoryWebPage::geometry(const HistoryItem *item, int32 width) const {
	Geometry result;
	const auto column = width - 3 * left();
	auto y = st::msgPadding.top() + senderLine(item);
	result.bodyTop = y;
	if (!_body.isEmpty()) {
		result.bodyHeight = _body.heightForWidth(width - 2 * left()) + skip();
		y += result.bodyHeight;
	}
	result.urlTop = y;
	if (!_page->url.isEmpty()) {
		// The height includes the gap below, as the body's does, so in linkStateAt the gap still
		// belongs to the address. An address wrapping to four lines of 15 with a gap of 8 takes 2
		// * 15 + 8 = 38.
		result.urlHeight = qMin(_url.heightForWidth(width - 2 * left()), 2 * st::webPageUrlFont->height) + skip();
		y += result.urlHeight;
	}
	result.siteTop = y;
	if (!_page->siteName.isEmpty()) {
		y += st::webPageSiteFont->height + skip();
	}
	result.titleTop = y;
	if (!_page->title.isEmpty()) {
		// Unlike the address, the stored height leaves the gap out; y adds it separately.
		result.titleHeight = qMin(_title.heightForWidth(column), 3 * st::webPageContentFont->height);
		y += result.titleHeight + skip();
	}
	result.descriptionTop = y;
	if (!_page->description.isEmpty()) {
		result.descriptionHeight = qMin(_description.heightForWidth(column), 2 * st::webPageDescriptionFont->height);
		y += result.descriptionHeight + skip();
	}
	result.previewTop = y;
	// Depends on the flag and not on whether the picture has loaded: a load finishing between two
	// layouts must not move the rows while _height is still the old one.
	if (_previewCounted) {
		y += kPreviewHeight + skip();
	}
	// The last row holds the date block.
	result.height = y + st::webPageTitleFont->height + skip();
	return result;
}

// Includes the gap under the words; 0 when there is no body.
int32 HistoryWebPage::bodyHeight(const HistoryItem *item, int32 width) const {
	return geometry(item, effectiveWidth(width)).bodyHeight;
}

void HistoryWebPage::computeLayout(const HistoryItem *item) {
	_naturalWidth = int32(st::voteMsgWidth);
	// The card stands for the message: what the sender wrote stays readable, links and all.
	const auto message = item->message();
	// Only what the card can show of a long text is prepared, as for a text row.
	const auto words = message ? stripInlineCommands(shownTextPart(message->content())) : QString();
	const auto trimmed = words.trimmed();
	// A message that is just the page's address, spaces around it aside, gets no body, since the
	// address row shows it already.
	if (trimmed.isEmpty() || trimmed == _page->url) {
		_body = Text(int32(st::msgMinWidth));
	} else if (_body.isEmpty()) {
		// The row laid out the same words as they came: a copy of its layout, not a second one, and
		// no second parse (a long text's took the window tens of milliseconds when its link's card came).
		const auto row = (item->type() == HistoryItemMessage) ? static_cast<const HistoryMessage*>(item) : nullptr;
		if (row && !row->textWords().isEmpty() && row->textWords() == words) {
			_body = row->text();
			// The date has a row of its own in this card, so the copied layout gives up the
			// trailing skip.
			_body.removeTrailingSkip();
		} else {
			TextEntities entities;
			const auto parsed = parseTextEntities(words, entities, _historyTextOptions.flags);
			_body.setTextWithEntities(st::msgFont, parsed, entities, _historyTextOptions);
		}
	}
	if (!_urlLink && !_page->url.isEmpty()) {
		_urlLink = webLink(_page->url);
	}
	// Only the blank placeholder is replaced, so one picture is requested however often the layout
	// runs. With no address for a picture the placeholder stays.
	if (_preview.v() == blankImage()) {
		if (const auto image = cloudPicture(_page->id, _page->imageUrl, int(st::voteMsgWidth), kPreviewHeight)) {
			_preview = image;
		}
	}
	// Measured at the natural width; resize replaces _height once the available width is known.
	_minHeight = geometry(item, _naturalWidth).height;
	_height = _minHeight;
}

// The only place where _previewCounted is set, and it is never cleared: once the picture has its
// room, the card keeps it. The flag has to be set before geometry is asked for the height.
int32 HistoryWebPage::resize(int32 width, const HistoryItem *item) {
	_width = qMin(width, _naturalWidth);
	if (previewShown()) {
		_previewCounted = true;
	}
	_height = geometry(item, _width).height;
	return _height;
}

bool HistoryWebPage::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = effectiveWidth(width);
	return x >= 0 && y >= 0 && x < w && y < _height;
}

void HistoryWebPage::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	// The picture has loaded but the height has no room for it yet. This paint goes on without it
	// and asks for a new layout, where resize sets the flag; later paints then skip this request.
	if (previewShown() && !_previewCounted) {
		// Counted by the next layout, which the views make after the paint.
		FileCard::afterPaint(item, [](HistoryItem *row, HistoryMedia *media) {
			// The callback works on the media it is handed and captures nothing from this card, so
			// it checks the type before asking for the layout.
			if (media->type() == MediaTypeWebPage) {
				emit App::allHistories().itemResized(row, false);
			}
		});
	}
	const auto g = geometry(item, w);
	const auto outgoing = item->isOutgoing();
	paintMessageBubble(p, 0, 0, w, _height, outgoing, selected);
	FileCard::paintSenderName(p, item, st::mediaPadding.left(), w);
	const auto &site = selected ? (outgoing ? st::msgOutServiceSelColor : st::msgInServiceSelColor)
		: (outgoing ? st::msgOutServiceColor : st::msgInServiceColor);
	const auto &bar = selected ? (outgoing ? st::msgOutReplyBarSelColor : st::msgInReplyBarSelColor)
		: (outgoing ? st::msgOutReplyBarColor : st::msgInReplyBarColor);
	const auto column = w - 3 * left();
	const auto x = left();
	if (!_body.isEmpty()) {
		p.setFont(st::msgFont->qfont);
		p.setPen(st::msgColor->pen);
		_body.draw(p, x, g.bodyTop, w - 2 * left());
		resetTextStyle();
	}
	if (!_page->url.isEmpty()) {
		const auto &hovered = hoveredTextLink();
		const auto underline = _urlLink && hovered == _urlLink;
		p.setFont(underline ? st::webPageUrlFont->underline()->qfont : st::webPageUrlFont->qfont);
		p.setPen(st::black->pen);
		_url.paintElided(p, x, g.urlTop, w - 2 * left(), 2, kLeftMiddle, 0, -1, 1);
	}
	const auto barTop = g.siteTop;
	// The bar runs beside all parts from the site name down, and stops a gap and a date line above
	// the bottom edge.
	p.fillRect(x, barTop, int32(st::webPageBar), _height - barTop - skip() - st::msgReceiptFont->height, bar->brush);
	if (!_page->siteName.isEmpty()) {
		p.setFont(st::webPageSiteFont->qfont);
		p.setPen(site->pen);
		_site.paintElided(p, 2 * x, g.siteTop, column, 1);
	}
	if (!_page->title.isEmpty()) {
		p.setFont(st::webPageContentFont->qfont);
		p.setPen(st::black->pen);
		_title.paintElided(p, 2 * x, g.titleTop, column, 3);
	}
	if (!_page->description.isEmpty()) {
		p.setFont(st::webPageDescriptionFont->qfont);
		p.setPen(st::gray->pen);
		_description.paintElided(p, 2 * x, g.descriptionTop, column, 2);
	}
	if (_previewCounted && previewShown()) {
		// The width is capped by the column, so a card narrower than its natural width does not
		// get a picture wider than its texts.
		p.drawPixmap(2 * x, g.previewTop, _preview->scaledPixmap(qMin(_previewWidth, column), kPreviewHeight));
	}
	FileCard::paintDate(p, item, w, _height, selected);
}

void HistoryWebPage::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	// The cursor state is set over the whole card, side margins included, while link stays as the
	// caller passed it unless a part below claims the point.
	state = HistoryInTextCursorState;
	if (x < left() || x >= w - left()) {
		return;
	}
	const auto g = geometry(item, w);
	// The body resolves its own links and ends the search, even where it finds none. With no body
	// the height is 0 and the range is empty.
	if (y >= g.bodyTop && y < g.bodyTop + g.bodyHeight) {
		auto inText = false;
		_body.linkStateAt(link, inText, x - left(), y - g.bodyTop, w - 2 * left());
		return;
	}
	const auto onUrl = (y >= g.urlTop && y < g.urlTop + g.urlHeight);
	// Everything from the title's top to the bottom edge opens the page, the picture and the date
	// row included; the site name's row does not. For an address webLink refused, _urlLink is null
	// and so is the result.
	const auto belowSite = (y >= g.titleTop && y < _height);
	if (onUrl || belowSite) {
		link = _urlLink;
	}
}

// The link is made from _page, which works because _page is declared before _openLink and so is
// initialized first.
HistoryShare::HistoryShare(const QString &content, WebPageData *page)
: HistoryMedia(0)
, _page(page)
, _picture(blankImage())
, _icon(blankImage())
, _openLink(new ShareMsgOpenLink(_page->url))
, _content(content)
, _title(int32(st::msgMinWidth))
, _description(int32(st::msgMinWidth))
, _appName(int32(st::msgMinWidth)) {
	_naturalWidth = int32(st::articleMsgWidth);
	const auto title = stripInlineCommands(_page->title);
	_chatListText = lang(lng_in_dlg_share_pre) + title;
	_title.setText(st::webPageSiteFont, title, webPageTextOptions());
	_description.setText(st::webPageDescriptionFont, stripInlineCommands(_page->description), webPageTextOptions());
	_appName.setText(st::webPageDescriptionFont, stripInlineCommands(_page->siteName), _historyTextOptions);
}

HistoryShare::~HistoryShare() = default;

QString HistoryShare::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, _chatListText, _chatListText, outgoing, inGroup);
}

bool HistoryShare::isDisplayed() const {
	return _page->pendingState == 0;
}

void HistoryShare::regItem(HistoryItem *item) {
	App::registerWebPageItem(_page.get(), item);
}

void HistoryShare::unregItem(HistoryItem *item) {
	App::unregisterWebPageItem(_page.get(), item);
}

// Stays true for a page without a photo, as well as while the photo's thumbnail is missing or not
// loaded.
bool HistoryShare::needsAnimation() const {
	const auto photo = _page->photo;
	return !(photo && photo->thumb.v() && photo->thumb->isLoaded());
}

int32 HistoryShare::top(const HistoryItem *item) const {
	return int32(st::voteMsgMarginTop) + senderLine(item);
}

// At most two lines, the same limit draw gives the title, and 0 without one. The gap under it is
// not included.
int32 HistoryShare::titleHeight(int32 width) const {
	return _page->title.isEmpty() ? 0 : qMin(_title.heightForWidth(width - 2 * left()), 2 * st::webPageSiteFont->height);
}

void HistoryShare::computeLayout(const HistoryItem *item) {
	_naturalWidth = int32(st::articleMsgWidth);
	if (_picture.v() == blankImage()) {
		if (const auto image = cloudPicture(_page->id, _page->imageUrl, kPictureSize, kPictureSize)) {
			_picture = image;
		}
	}
	if (_icon.v() == blankImage()) {
		if (const auto image = cloudPicture(_page->id, _page->thumbUrl, kIconSize, kIconSize)) {
			_icon = image;
		}
	}
	_minHeight = top(item) + kPictureSize + int32(st::voteMsgMarginBottom) + skip() + st::webPageTitleFont->height;
	_height = _minHeight;
}

int32 HistoryShare::resize(int32 width, const HistoryItem *item) {
	_width = qMin(width, _naturalWidth);
	// Adds up the rows draw steps through: title, gap, picture, then a footer of one title-font
	// line plus the bottom margin. The footer therefore ends exactly at _height.
	_height = top(item) + titleHeight(_width) + skip() + kPictureSize + int32(st::voteMsgMarginBottom)
		+ st::webPageTitleFont->height;
	return _height;
}

bool HistoryShare::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = effectiveWidth(width);
	return x >= 0 && y >= 0 && x < w && y < _height;
}

void HistoryShare::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	const auto column = w - 2 * left();
	paintMessageBubble(p, 0, 0, w, _height, item->isOutgoing(), selected);
	FileCard::paintSenderName(p, item, st::mediaPadding.left(), w);
	auto y = top(item);
	if (!_page->title.isEmpty()) {
		p.setFont(st::webPageSiteFont->qfont);
		p.setPen(st::black->pen);
		_title.paintElided(p, left(), y, column, 2, kLeftMiddle);
		y += titleHeight(w);
	}
	// The picture and the description share the row under the title; the description keeps its
	// room beside the picture even when there is none to show.
	if (shown(_picture, 0)) {
		// Drawn before y moves on by the gap, so that gap ends up between the picture and the
		// footer's line.
		p.drawPixmap(w - left() - kPictureSize, y, _picture->scaledPixmap(kPictureSize, kPictureSize));
	}
	if (!_page->description.isEmpty()) {
		p.setFont(st::webPageDescriptionFont->qfont);
		p.setPen(st::gray->pen);
		_description.paintElided(p, left(), y, column - kPictureSize, 3);
	}
	y += skip();
	const auto rowTop = y + kPictureSize;
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(0, rowTop, w, rowTop);
	const auto rowHeight = st::webPageTitleFont->height + int32(st::voteMsgMarginBottom);
	auto x = left();
	if (shown(_icon, 0)) {
		p.drawPixmap(x, rowTop + (rowHeight - kIconSize) / 2, _icon->scaledPixmap(kIconSize, kIconSize));
		// Moves the name past the icon: 14 + 6 = 20 pixels. Without an icon the name starts at the
		// left margin.
		x += kIconSize + 6;
	}
	if (!_page->siteName.isEmpty()) {
		p.setFont(st::webPageDescriptionFont->qfont);
		p.setPen(st::articleChatMsgDigestFontColor->pen);
		// The width shrinks by x, so the name ends at the same place with or without an icon.
		_appName.paintElided(p, x, rowTop + (rowHeight - st::webPageDescriptionFont->height) / 2, column - x, 1);
	}
	FileCard::paintDate(p, item, w - left(), _height, selected);
}

void HistoryShare::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	state = HistoryInTextCursorState;
	// The footer row (application name and date) opens nothing.
	const auto footer = _height - st::webPageTitleFont->height - int32(st::voteMsgMarginBottom);
	if (x >= left() && x < w - left() && y >= top(item) && y < footer) {
		link = _openLink;
	}
}
