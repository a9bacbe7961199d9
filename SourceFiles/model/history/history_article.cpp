/*
 * Turns a JSON array of channel articles into chat media and answers for its height, painting and
 * clicks. The constructors parse the JSON into entries, cut their texts to fit the natural width
 * and make one link for each entry. computeLayout then adds the stored text heights to the style's
 * margins, and draw and linkStateAt walk down the same sums, so a change to one of the three must
 * be made in the others. HistoryArticles shows a single article or a cover with rows under it,
 * while HistoryArticle shows the array's first article in a message bubble. JSON without entries
 * gives media of zero height.
 */
#include "model/history/history_article.h"

#include "model/history/history_document.h"
#include "model/history/history_item.h"
#include "model/structs.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Limits in characters, applied before the text is measured; the line limits below can shorten it
// further.
constexpr int kTitleLimit = 100;
constexpr int kDigestLimit = 120;
constexpr int kTitleLines = 2;
constexpr int kDigestLines = 3;

const auto kTopLeft = style::align(Qt::AlignLeft | Qt::AlignTop);

QString stringOf(const QJsonObject &object, const char *key) {
	return object.value(QLatin1String(key)).toString();
}

Text laidOut(const style::font &font, const QString &text, int32 width) {
	Text result(width);
	result.setText(font, text, _textNameOptions);
	return result;
}

// Malformed JSON, or JSON whose root is not an array, comes back as an empty array, which the
// constructors take as having no article.
QJsonArray articleArray(const QString &json) {
	return QJsonDocument::fromJson(json.toUtf8()).array();
}

} // namespace

// A value that is not an object gives a default entry, and missing strings become empty, so
// parsing has no failure to report.
ChannelArticleEntry ChannelArticleEntry::fromJson(const QJsonValue &value) {
	ChannelArticleEntry result;
	if (!value.isObject()) {
		return result;
	}
	const auto object = value.toObject();
	result.articleId = stringOf(object, "article_id");
	result.title = stringOf(object, "title");
	result.digest = stringOf(object, "digest");
	// This has to follow articleId, because setTitleImgKey builds the cover's handle from both the
	// article id and the key.
	result.setTitleImgKey(stringOf(object, "title_img_key"));
	result.channelInnerId = stringOf(object, "channel_inner_id");
	const auto time = object.value(QLatin1String("update_time")).toDouble();
	// A time with a fraction counts as unknown: 1700000000 is kept, 1.5 becomes 0, and so does a
	// missing or non-numeric value.
	result.updateTime = (time == qint64(time)) ? qint64(time) : 0;
	result.channelName = stringOf(object, "channel_name");
	// Without the key the entry keeps its default. With it, a value that is not a boolean reads as
	// false.
	if (object.contains(QLatin1String("allow_forwarding"))) {
		result.allowForwarding = object.value(QLatin1String("allow_forwarding")).toBool(false);
	}
	return result;
}

// Key and cover change together here. An empty key gives an empty handle; setting titleImgKey
// directly would leave the old cover in place.
void ChannelArticleEntry::setTitleImgKey(const QString &key) {
	titleImgKey = key;
	cover = key.isEmpty() ? ImageHandle() : ImageHandle(rowCloudPicture(articleId, key, 0, false, QString(), 0, 0));
}

// Writes an array of one object, the shape articleArray reads, so the result can be parsed again
// like a received message. The time goes through a double, which is exact for whole numbers up to
// 2^53.
QString ChannelArticleEntry::toJson() const {
	QJsonObject object;
	object.insert(QStringLiteral("article_id"), articleId);
	object.insert(QStringLiteral("channel_inner_id"), channelInnerId);
	object.insert(QStringLiteral("title"), title);
	object.insert(QStringLiteral("digest"), digest);
	object.insert(QStringLiteral("title_img_key"), titleImgKey);
	object.insert(QStringLiteral("update_time"), double(updateTime));
	object.insert(QStringLiteral("channel_name"), channelName);
	object.insert(QStringLiteral("allow_forwarding"), allowForwarding);
	return QString::fromUtf8(QJsonDocument(QJsonArray{ object }).toJson(QJsonDocument::Compact));
}

// Cuts to limit characters first, then takes step more off the end until the text is no taller
// than lines rows. The dots are added by the second stage alone: 130 characters with a limit of
// 120 give 120 without dots if those fit, otherwise 118 and "..." with a step of 2, then 116 and
// so on. The loop ends once cut is down to 2 characters or fewer, so in a very narrow width the
// result may still be too tall.
QString fitArticleText(const QString &text, int limit, int step, int lines, int32 width, const style::font &font) {
	auto cut = text.left(limit);
	auto shown = cut;
	const auto most = lines * font->height;
	auto layout = laidOut(font, shown, width);
	while (cut.size() > 2 && layout.heightForWidth(width) > most) {
		cut.chop(step);
		// The dots are put on a fresh copy of cut each round, so they are measured with the text
		// but do not pile up or get chopped themselves.
		shown = cut + QStringLiteral("...");
		layout = laidOut(font, shown, width);
	}
	return shown;
}

HistoryArticleMedia::HistoryArticleMedia(const QString &peerId)
: HistoryMedia(0)
, _peerId(peerId) {
}

// The point is relative to the media's top left corner, and a negative width stands for the
// current one. The right and bottom edges are outside.
bool HistoryArticleMedia::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = (width < 0) ? currentWidth() : width;
	return x >= 0 && x < w && y >= 0 && y < _height;
}

// The flag covers the whole media: one entry that may not be forwarded clears it, and later
// entries do not set it back.
void HistoryArticleMedia::addEntry(ChannelArticleEntry &&entry, const QString &linkJson) {
	if (!entry.allowForwarding) {
		_allowForwarding = false;
	}
	// The link reads the ids from entry, so it must be made before entry is moved into the list.
	// Both lists grow together, which keeps _links[i] the link of _entries[i].
	_links.push_back(TextLinkPtr(new ChannelArticleOpenLink(entry.channelInnerId, entry.articleId, linkJson)));
	_entries.push_back(std::move(entry));
}

// Asks for every cover that is not loaded yet, not just the one whose painting led here.
void HistoryArticleMedia::loadCovers() const {
	for (const auto &entry : _entries) {
		if (const auto cover = entry.cover.v(); cover && !cover->isNull() && !cover->isLoaded()) {
			cover->load(false, true);
		}
	}
}

// Fills the given box with the cover, keeping its proportions and cropping what sticks out on the
// right or at the bottom. A cover not loaded yet leaves the box empty for this paint.
void HistoryArticleMedia::paintCover(Painter &p, const HistoryItem *item, const ImageHandle &cover, int32 x, int32 y,
	int32 width, int32 height) const {
	const auto image = cover.v();
	if (!image || image->isNull()) {
		return;
	} else if (!image->isLoaded()) {
		// Paint only paints: the load starts once it is over.
		FileCard::afterPaint(item, [](HistoryItem *, HistoryMedia *media) {
			// The callback receives its media as the base type, so the cast is checked before the
			// article covers are asked for.
			if (const auto articles = dynamic_cast<HistoryArticleMedia*>(media)) {
				articles->loadCovers();
			}
		});
		return;
	}
	auto iw = image->width();
	auto ih = image->height();
	if (iw <= 0 || ih <= 0 || width <= 0 || height <= 0) {
		return;
	}
	// Fit the width first, then grow to the box's height if the picture is still too low. A
	// 400x200 picture in a 100x100 box becomes 100x50, then 200x100, and its left half is shown.
	// The products are 64-bit so that large sizes do not overflow.
	if (iw != width) {
		ih = int(qint64(width) * ih / iw);
		iw = width;
	}
	if (height > ih) {
		// A very flat picture can round to zero height above (1000x1 at width 100), hence the test
		// before dividing.
		iw = ih ? int(qint64(height) * iw / ih) : iw;
		ih = height;
	}
	if (iw <= 0 || ih <= 0) {
		return;
	}
	const auto factor = cRetina() ? 2 : 1;
	// The source rectangle is in the pixmap's own pixels, twice the box's size on a retina screen.
	p.drawPixmap(QPoint(x, y), image->pixmap(iw, ih), QRect(0, 0, width * factor, height * factor));
}

HistoryArticles::HistoryArticles(const QString &peerId, const QString &json)
: HistoryArticleMedia(peerId) {
	// The JSON is kept as it was given; the titles cut below change the entries but not this
	// string.
	_json = json;
	for (const auto &value : articleArray(json)) {
		auto entry = ChannelArticleEntry::fromJson(value);
		if (const auto cover = entry.cover.v(); cover && !cover->isNull() && !cover->isLoaded()) {
			cover->load(false, true);
		}
		if (!entry.allowForwarding) {
			_allowForwarding = false;
		}
		_entries.push_back(std::move(entry));
	}
	_naturalWidth = int32(st::articleMsgWidth);
	if (_entries.empty()) {
		return;
	}
	// Taken before the title is cut, so the chat list works from the whole title of the first
	// article.
	_text = _entries.front().title;
	const auto margins = int32(st::articleMsgMainMarginLeft) + int32(st::articleMsgMainMarginRight);
	// The text heights are measured here once, at the natural width, and computeLayout just adds
	// them up.
	if (_entries.size() == 1) {
		auto &entry = _entries.front();
		const auto cw = _naturalWidth - margins;
		entry.title = fitArticleText(entry.title, kTitleLimit, 1, kTitleLines, cw, st::articleMsgMainTitleFont);
		_titles.push_back(laidOut(st::articleMsgMainTitleFont, entry.title, cw));
		_titleHeight = _titles.back().heightForWidth(cw);
		_digestHeight = laidOut(st::msgDateFont, entry.digest, cw).heightForWidth(cw);
		_digest = laidOut(st::articleMsgMainDigestFont, entry.digest, cw);
	} else {
		// With several articles the first title lies on a band over the cover and loses a margin
		// on both sides, while the others leave room on the right for their thumbnails. Each is
		// fitted to its own width and font.
		const auto first = _naturalWidth - margins - 2 * int32(st::articleMsgMultyMainTitleMargin);
		const auto sub = _naturalWidth - margins - int32(st::articleMsgSubMarginRight);
		for (auto i = size_t(0); i != _entries.size(); ++i) {
			auto &entry = _entries[i];
			const auto &font = i ? st::articleMsgSubTitleFont : st::articleMsgMainTitleFont;
			const auto width = i ? sub : first;
			entry.title = fitArticleText(entry.title, kTitleLimit, 1, kTitleLines, width, font);
			_titles.push_back(laidOut(font, entry.title, width));
		}
	}
	// Made after the titles were fitted, so the JSON a link carries has the shortened title. The
	// order is that of _entries, which linkStateAt relies on when it picks a link by index.
	for (const auto &entry : _entries) {
		_links.push_back(TextLinkPtr(new ChannelArticleOpenLink(entry.channelInnerId, entry.articleId, entry.toJson())));
	}
}

QString HistoryArticles::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, _text, _text, outgoing, inGroup);
}

// The first article of several takes the cover's height and each further one a fixed row: three
// articles need the top margin, the cover and two rows.
void HistoryArticles::computeLayout(const HistoryItem *item) {
	_naturalWidth = int32(st::articleMsgWidth);
	if (_entries.empty()) {
		_minHeight = 0;
	} else if (_entries.size() == 1) {
		_minHeight = int32(st::articleMsgMainMarginTop) + _titleHeight + int32(st::articleMsgMainMarginSkip)
			+ int32(st::articleMsgMainImgHeigt) + int32(st::articleMsgMainMarginSkip) + _digestHeight
			+ int32(st::articleMsgMainMarginSkip) + st::msgDateFont->height + int32(st::articleMsgMainMarginBottom);
	} else {
		_minHeight = int32(st::articleMsgMainMarginTop) + int32(st::articleMsgMainImgHeigt)
			+ int32(st::articleMsgMultySubHeight) * int32(_entries.size() - 1);
	}
	_height = _minHeight;
}

// Top of the "read all" line of a single article, reckoned up from the bottom edge, so _height
// must have been set by computeLayout.
int32 HistoryArticles::readAllTop() const {
	return _height - int32(st::articleMsgMainMarginBottom) + st::msgDateDelta.y() - st::msgDateFont->height;
}

void HistoryArticles::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (w <= 0) {
		return;
	}
	p.fillRect(0, 0, w, _height, (selected ? st::msgOutSelectBg : st::white)->brush);
	if (_entries.empty()) {
		return;
	}
	const auto left = int32(st::articleMsgMainMarginLeft);
	const auto cw = w - left - int32(st::articleMsgMainMarginRight);
	auto y = int32(st::articleMsgMainMarginTop);
	if (_entries.size() == 1) {
		p.setPen(st::black->pen);
		_titles.front().draw(p, left, y, cw, kTopLeft);
		y += _titleHeight + int32(st::articleMsgMainMarginSkip);
		paintCover(p, item, _entries.front().cover, left, y, cw, int32(st::articleMsgMainImgHeigt));
		y += int32(st::articleMsgMainImgHeigt) + int32(st::articleMsgMainMarginSkip);
		p.setPen(st::mediaInColor->pen);
		_digest.draw(p, left, y, cw, kTopLeft);
		// drawText takes the baseline, so the font's ascent is added to the top of the line.
		y += _digestHeight + int32(st::articleMsgMainMarginSkip) + st::msgDateFont->ascent;
		auto font = st::msgDateFont->qfont;
		// Compares link objects, not addresses: linkStateAt hands out this same object, and a link
		// made anew on each call would not be underlined.
		font.setUnderline(hoveredTextLink() && hoveredTextLink() == _links.front());
		p.setFont(font);
		p.setPen(st::msgDocLinkcolor->pen);
		p.drawText(left, y, lang(lng_channel_read_all_link));
		return;
	}
	paintCover(p, item, _entries.front().cover, left, y, cw, int32(st::articleMsgMainImgHeigt));
	y += int32(st::articleMsgMainImgHeigt);
	const auto band = int32(st::articleMsgMultyMainTitleHeight);
	// The half opacity is for the dark band alone; without the restore the title over it and the
	// rows below would be see-through too.
	p.save();
	p.setOpacity(0.5);
	p.fillRect(left, y - band, cw, band, Qt::black);
	p.restore();
	const auto titleWidth = cw - 2 * int32(st::articleMsgMultyMainTitleMargin);
	p.setPen(st::white->pen);
	const auto &first = _titles.front();
	first.draw(p, left + int32(st::articleMsgMainMarginLeft), y - band + (band - first.heightForWidth(titleWidth)) / 2,
		titleWidth, kTopLeft);
	const auto rowHeight = int32(st::articleMsgMultySubHeight);
	const auto side = int32(st::articleMsgSubImgSize);
	const auto subWidth = cw - int32(st::articleMsgSubMarginRight);
	for (auto i = size_t(1); i < _entries.size(); ++i) {
		p.setPen(st::boxScrollShadowBg->pen);
		p.drawLine(left, y, left + cw, y);
		const auto &title = _titles[i];
		p.setPen(st::articleMsgSubTitleFontColor->pen);
		title.draw(p, left, y + (rowHeight - title.heightForWidth(subWidth)) / 2, subWidth, kTopLeft);
		paintCover(p, item, _entries[i].cover, left + cw - side, y + (rowHeight - side) / 2, side, side);
		y += rowHeight;
	}
}

// Leaves link and state untouched where nothing answers, including the outer margins.
void HistoryArticles::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = (width < 0) ? currentWidth() : width;
	if (_entries.empty()
		|| x < int32(st::articleMsgMainMarginLeft) || x > w - int32(st::articleMsgMainMarginRight)
		|| y < int32(st::articleMsgMainMarginTop) || y > _height - int32(st::articleMsgMainMarginBottom)) {
		return;
	}
	// A single article answers on its "read all" line and nowhere else; the left edge was already
	// checked above.
	if (_entries.size() == 1) {
		const auto textWidth = st::msgDateFont->width(lang(lng_channel_read_all_link));
		if (y >= readAllTop() && x < int32(st::articleMsgMainMarginLeft) + textWidth
			&& y < _height - int32(st::articleMsgMainMarginBottom)) {
			link = _links.front();
			state = HistoryInDateCursorState;
		}
		return;
	}
	auto top = int32(st::articleMsgMainMarginTop) + int32(st::articleMsgMainImgHeigt);
	if (y < top) {
		link = _links.front();
		state = HistoryInDateCursorState;
		return;
	}
	// Each further row answers only in the band of its thumbnail's height.
	const auto pad = (int32(st::articleMsgMultySubHeight) - int32(st::articleMsgSubImgSize)) / 2;
	for (auto i = size_t(1); i < _entries.size(); ++i) {
		if (y < top + pad) {
			return;
		}
		top += int32(st::articleMsgMultySubHeight);
		if (y < top - pad) {
			link = _links[i];
			state = HistoryInDateCursorState;
			return;
		}
	}
}

HistoryArticle::HistoryArticle(const QString &peerId, const QString &json)
: HistoryArticleMedia(peerId) {
	_json = json;
	_naturalWidth = int32(st::articleChatMsgWidth);
	const auto array = articleArray(json);
	if (array.isEmpty()) {
		return;
	}
	// Further elements of the array are ignored. A first element that is not an object still makes
	// an article, with empty texts.
	auto entry = ChannelArticleEntry::fromJson(array.first());
	// The normal form: the known keys only, the time as it was given.
	const auto given = array.first().toObject();
	QJsonObject normal;
	normal.insert(QStringLiteral("article_id"), entry.articleId);
	normal.insert(QStringLiteral("channel_inner_id"), entry.channelInnerId);
	normal.insert(QStringLiteral("title"), entry.title);
	normal.insert(QStringLiteral("digest"), entry.digest);
	normal.insert(QStringLiteral("title_img_key"), entry.titleImgKey);
	// The raw value is copied rather than entry.updateTime, so a time such as 1.5, which the entry
	// holds as 0, survives in _json. A missing key stays missing.
	if (given.contains(QLatin1String("update_time"))) {
		normal.insert(QStringLiteral("update_time"), given.value(QLatin1String("update_time")));
	}
	normal.insert(QStringLiteral("channel_name"), entry.channelName);
	if (given.contains(QLatin1String("allow_forwarding"))) {
		normal.insert(QStringLiteral("allow_forwarding"), entry.allowForwarding);
	}
	_json = QString::fromUtf8(QJsonDocument(QJsonArray{ normal }).toJson(QJsonDocument::Compact));

	// Both _json and _text are built before the cuts below and keep the full title, while the
	// link's JSON gets the shortened title and digest.
	_text = lang(lng_channel_dialog_sign) + entry.title;
	const auto cw = _naturalWidth - int32(st::articleMsgMainMarginLeft) - int32(st::articleMsgMainMarginRight);
	entry.title = fitArticleText(entry.title, kTitleLimit, 1, kTitleLines, cw, st::articleChatMsgTitleFont);
	_title = laidOut(st::articleChatMsgTitleFont, entry.title, cw);
	_titleHeight = _title.heightForWidth(cw);
	const auto dw = digestWidth();
	entry.digest = fitArticleText(entry.digest, kDigestLimit, 2, kDigestLines, dw, st::articleChatMsgDigestFont);
	_digest = laidOut(st::articleChatMsgDigestFont, entry.digest, dw);
	const auto link = entry.toJson();
	addEntry(std::move(entry), link);
}

int32 HistoryArticle::digestWidth() const {
	return _naturalWidth - int32(st::articleMsgMainMarginLeft) - int32(st::articleMsgMainMarginRight)
		- int32(st::articleChatMsgImgMarginLeft) - int32(st::articleChatMsgMainImgWidth);
}

QString HistoryArticle::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName + QLatin1Char(':'), _text, _text, outgoing, inGroup);
}

// The digest adds no height of its own, since it sits beside the cover in the cover's band. The
// sender's name adds a line to _height but not to _minHeight. A null item is accepted here, unlike
// in draw and linkStateAt, which use it unchecked.
void HistoryArticle::computeLayout(const HistoryItem *item) {
	_naturalWidth = int32(st::articleChatMsgWidth);
	_minHeight = _entries.empty() ? 0
		: int32(st::articleChatMsgTop) + _titleHeight + int32(st::articleChatMsgSkip) + int32(st::articleChatMsgMainImgHeigt)
			+ int32(st::articleChatMsgSkip) + int32(st::articleChatMsgBottomInfo) + st::mediaPadding.bottom();
	_height = _minHeight + (item && item->showsFromName() ? st::msgNameFont->height : 0);
}

void HistoryArticle::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (_entries.empty() || w <= 0) {
		return;
	}
	paintMessageBubble(p, 0, 0, w, _height, item->isOutgoing(), selected);
	const auto left = int32(st::articleChatMsgLeft);
	const auto cw = w - left - int32(st::articleChatMsgRight);
	auto y = int32(st::articleChatMsgTop);
	if (item->showsFromName()) {
		FileCard::paintSenderName(p, item, st::mediaPadding.left(), w);
		y += st::msgNameFont->height;
	}
	p.setPen(st::articleChatMsgTitleFontColor->pen);
	_title.draw(p, left, y, cw, kTopLeft);
	y += _titleHeight + int32(st::articleChatMsgSkip);
	const auto dw = cw - int32(st::articleChatMsgImgMarginLeft) - int32(st::articleChatMsgMainImgWidth);
	p.setPen(st::articleChatMsgDigestFontColor->pen);
	_digest.draw(p, left, y, dw, kTopLeft);
	paintCover(p, item, _entries.front().cover, left + dw + int32(st::articleChatMsgImgMarginLeft), y,
		int32(st::articleChatMsgMainImgWidth), int32(st::articleChatMsgMainImgHeigt));
	y += int32(st::articleChatMsgMainImgHeigt) + int32(st::articleChatMsgSkip);
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(0, y, w, y);
	FileCard::paintDate(p, item, w, _height, selected);
}

void HistoryArticle::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = (width < 0) ? currentWidth() : width;
	if (_entries.empty()) {
		return;
	}
	// The sender's name is tried first, and a hit there leaves state as it was.
	if (item->showsFromName()) {
		if (const auto sender = FileCard::senderLinkAt(item, x, y, w)) {
			link = sender;
			return;
		}
	}
	const auto top = int32(st::articleChatMsgTop) + (item->showsFromName() ? st::msgNameFont->height : 0);
	// Taking these parts off the height computeLayout made leaves the lower edge of the cover, so
	// title, digest and cover open the article across the full width, and the strip with the date
	// does not.
	const auto bottom = _height - int32(st::articleChatMsgSkip) - int32(st::articleChatMsgBottomInfo)
		- st::mediaPadding.bottom();
	if (x >= 0 && x < w && y >= top && y < bottom) {
		link = _links.front();
		state = HistoryInDateCursorState;
	}
}
