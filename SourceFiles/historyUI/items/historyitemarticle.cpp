/*
 * Turns the JSON body of a channel article into a row with title, digest and cover, and opens the
 * article on request. Setting the content parses the body, asks the host for the cover and
 * shortens both texts to fixed column widths. Painting then places them and records the area that
 * opens the article. The row keeps the rewritten body, not the received one, and hands it on when
 * it opens.
 */
#include "historyUI/items/historyitemarticle.h"

#include "historyUI/attentionhost.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace {

constexpr auto kTitleCut = 100;
constexpr auto kDigestCut = 120;

int titleWidth() {
	return int(st::articleChatMsgWidth - st::articleMsgMainMarginLeft - st::articleMsgMainMarginRight);
}

// The digest shares the title's column with the cover, so the cover and its margin are taken off.
int digestWidth() {
	return int(titleWidth() - st::articleChatMsgImgMarginLeft - st::articleChatMsgMainImgWidth);
}

// Cut to first characters, then shortened by step characters with "..." until it fits lines.
void layoutShortened(Text &text, const QString &source, int cut, int step, int lines, int width,
		const style::font &font) {
	auto candidate = source.left(cut);
	text = Text(width);
	text.setText(font, candidate, _textNameOptions);
	// The loop measures the text with its dots. A title of 100 characters that needs three lines
	// is tried as 99 characters plus "...", then 98, until it takes two. It stops at two
	// characters or fewer even if they do not fit. Text that fits after the first cut gets no
	// dots.
	while (candidate.size() > 2 && text.heightForWidth(width) > lines * font->height) {
		candidate.chop(step);
		text.setText(font, candidate + QStringLiteral("..."), _textNameOptions);
	}
}

} // namespace

ArticleBody parseArticleBody(const QString &content) {
	ArticleBody result;
	const auto array = QJsonDocument::fromJson(content.toUtf8()).array();
	// Text that is not JSON, not an array or an empty array ends here, with found false and
	// forwarding still allowed by default.
	if (array.isEmpty()) {
		return result;
	}
	const auto object = array.at(0).toObject();
	result.found = true;
	const auto text = [&](const char *key) {
		return object.value(QLatin1String(key)).toString();
	};
	result.articleId = text("article_id");
	result.title = text("title");
	result.digest = text("digest");
	result.coverKey = text("title_img_key");
	result.channelId = text("channel_inner_id");
	const auto allow = object.value(QStringLiteral("allow_forwarding"));
	if (object.contains(QStringLiteral("allow_forwarding"))) {
		// A missing key leaves forwarding allowed, but a present value that is not a boolean, such
		// as 1 or "true", forbids it.
		result.allowForwarding = allow.isBool() ? allow.toBool() : false;
	}
	// Other keys are dropped. Missing texts become empty strings and a missing update_time becomes
	// null.
	QJsonObject rewritten{
		{ "article_id", result.articleId },
		{ "channel_inner_id", result.channelId },
		{ "title", result.title },
		{ "digest", result.digest },
		{ "title_img_key", result.coverKey },
		{ "update_time", object.contains(QStringLiteral("update_time")) ? object.value(QStringLiteral("update_time"))
			: QJsonValue(QJsonValue::Null) },
		{ "channel_name", text("channel_name") },
	};
	// Written only if the source had it, so parsing the rewritten body gives the same answer
	// again.
	if (object.contains(QStringLiteral("allow_forwarding"))) {
		rewritten.insert(QStringLiteral("allow_forwarding"), result.allowForwarding);
	}
	result.rewritten = QString::fromUtf8(QJsonDocument(QJsonArray{ rewritten }).toJson(QJsonDocument::Compact));
	return result;
}

HistoryItemArticle::HistoryItemArticle(const QString &key, QObject *parent) : HistoryItemOpenable(key, parent) {
	_maxBubbleWidth = int(st::msgMaxWidth);
	_minBubbleWidth = int(st::msgMinWidth);
}

void HistoryItemArticle::setContent(const QString &content) {
	_content = content;
	_body = parseArticleBody(content);
	if (_body.found) {
		// A body without an article is kept as received.
		_content = _body.rewritten;
		// Requested ahead of painting, which only takes what the host already has.
		attentionHost().requestCloudImage(_body.articleId, _body.coverKey);
	}
	setCanForward(_body.allowForwarding);
	layoutShortened(_titleText, _body.title, kTitleCut, 1, 2, titleWidth(), st::articleChatMsgTitleFont);
	layoutShortened(_digestText, _body.digest, kDigestCut, 2, 3, digestWidth(), st::articleChatMsgDigestFont);
	countInfoWidth();
}

void HistoryItemArticle::countBubbleWidth() {
	_bubbleSize.setWidth(int(st::articleChatMsgWidth));
}

void HistoryItemArticle::countBubbleHeight() {
	auto a = headerHeight();
	a = int(a + (_titleText.heightForWidth(titleWidth()) + st::articleChatMsgSkip));
	// The digest adds no height of its own, because it stands beside the cover and the cover's
	// height is reserved.
	a = int(a + (st::articleChatMsgMainImgHeigt + st::articleChatMsgSkip + st::articleChatMsgBottomInfo));
	_bubbleSize.setHeight(int(a + st::articleChatMsgTop + st::msgPadding.bottom()));
}

void HistoryItemArticle::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	Q_UNUSED(option);
	const auto left = r.left(), right = r.right();
	const auto x = int(left + st::articleChatMsgLeft);
	const auto w = int(right - x - st::articleChatMsgRight);
	auto y = int(r.top() + st::articleChatMsgTop - st::msgPadding.top());
	const auto top = y;
	painter->setFont(st::articleChatMsgTitleFont->qfont);
	painter->setPen(st::articleChatMsgTitleFontColor->pen);
	_titleText.draw(*painter, x, y, w, Qt::AlignLeft | Qt::AlignTop);
	y = int(y + (_titleText.heightForWidth(w) + st::articleChatMsgSkip));
	const auto imageWidth = int(st::articleChatMsgMainImgWidth), imageHeight = int(st::articleChatMsgMainImgHeigt);
	const auto digest = int(w - st::articleChatMsgImgMarginLeft - imageWidth);
	painter->setFont(st::articleChatMsgDigestFont->qfont);
	painter->setPen(st::articleChatMsgDigestFontColor->pen);
	_digestText.draw(*painter, x, y, digest, Qt::AlignLeft | Qt::AlignTop);
	if (_body.found) {
		const auto cover = attentionHost().cloudImage(_body.articleId, _body.coverKey, QSize(imageWidth, imageHeight));
		// Until the cover has arrived its place stays empty, and nothing moves when it comes.
		if (!cover.isNull()) {
			painter->drawPixmap(QRect(x + w - imageWidth, y, imageWidth, imageHeight), cover);
		}
	}
	y = int(y + imageHeight + st::articleChatMsgSkip);
	// Covers title, digest and cover down to the dividing line. It is in the coordinates of this
	// paint, which is why the view translates mouse positions to the last painted place.
	_openArea = QRect(x, top, w, y - top);
	painter->setPen(st::boxScrollShadowBg->pen);
	painter->drawLine(left, y, right, y);
}

void HistoryItemArticle::open() {
	// Both ids are needed to find the article; a body without them makes opening do nothing.
	if (!_body.channelId.isEmpty() && !_body.articleId.isEmpty()) {
		attentionHost().showArticle(_body.channelId, _body.articleId, _content);
	}
}

void HistoryItemArticle::addOpenActions(PopupMenu *menu, const QPoint &pos) {
	if (onOpenArea(pos)) {
		addRelayed(menu, lang(lng_context_open_article), "openArticle");
	}
}
