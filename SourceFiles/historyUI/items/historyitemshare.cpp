/*
 * Turns the JSON of a shared web page into a fixed-width card: a title, a description beside a
 * thumbnail, and a line with the app's icon and name. setContent parses the body, lays out the
 * texts and requests the pictures. The height count then stores the title height, which
 * paintContent reuses to place the parts and to set the area a click opens. The click and the menu
 * entry both pass the address through openableWebUrl.
 */
#include "historyUI/items/historyitemshare.h"

#include "core/navigation.h"
#include "gui/popupmenu.h"
#include "historyUI/attentionhost.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QUrl>

namespace {

const TextParseOptions kShareOptions = { 5, 0, 0, Qt::LayoutDirectionAuto };

int titleWidth() {
	return int(st::articleMsgWidth - st::mediaPadding.left() - st::mediaPadding.right());
}

// Narrower than the title by the thumbnail and its gap, since the description shares its row with
// the picture.
int descriptionWidth() {
	return int(titleWidth() - (st::shareMsgThumbSize + st::articleChatMsgImgMarginLeft));
}

int appNameWidth() {
	return int(st::articleMsgWidth - st::mediaPadding.left() - st::shareMsgIconSize - st::articleChatMsgSkip
		- st::shareMsgThumbSize - st::articleChatMsgImgMarginLeft - st::mediaPadding.right());
}

} // namespace

// Content that isn't a JSON object parses to an empty one, so every field comes out empty. A
// missing key or a value that isn't a string also reads as empty, with no error reported.
ShareBody parseShareBody(const QString &content) {
	const auto object = QJsonDocument::fromJson(content.toUtf8()).object();
	const auto read = [&](const char *key) {
		return object.value(QLatin1String(key)).toString().trimmed();
	};
	ShareBody result;
	result.url = read("px_share_web_url");
	result.iconKey = read("px_share_app_icon");
	result.appName = read("px_share_app_name");
	result.title = read("px_share_web_title");
	result.description = read("px_share_web_des");
	result.thumbKey = read("px_share_web_thumb");
	return result;
}

// Gives the fully encoded address, or an empty string for one that mustn't open. A bare name
// without a scheme parses as a path with no host and is refused; an ftp address has a host but
// fails the scheme test.
QString openableWebUrl(const QString &url) {
	const QUrl parsed(url.trimmed(), QUrl::StrictMode);
	if (!parsed.isValid() || parsed.host().isEmpty()) {
		return QString();
	}
	const auto scheme = parsed.scheme().toLower();
	return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
		? parsed.toString(QUrl::FullyEncoded) : QString();
}

HistoryItemShare::HistoryItemShare(const QString &key, QObject *parent)
: HistoryItemOpenable(key, parent)
, _titleText(titleWidth())
, _descriptionText(descriptionWidth())
, _appNameText(appNameWidth()) {
	_maxBubbleWidth = int(st::articleMsgWidth);
	_minBubbleWidth = int(st::msgMinWidth);
}

void HistoryItemShare::setContent(const QString &content) {
	_content = content;
	_body = parseShareBody(content);
	_titleText.setText(st::webPageSiteFont, _body.title, kShareOptions);
	_descriptionText.setText(st::webPageDescriptionFont, _body.description, kShareOptions);
	_appNameText.setText(st::webPageDescriptionFont, _body.appName, _historyTextOptions);
	// The pictures are requested under the row's key plus a suffix, and paintContent looks them up
	// under the same strings, so a suffix must change in both places.
	if (!_body.thumbKey.isEmpty()) {
		attentionHost().requestCloudImage(key() + QStringLiteral("itemsharethumb"), _body.thumbKey);
	}
	if (!_body.iconKey.isEmpty()) {
		attentionHost().requestCloudImage(key() + QStringLiteral("itemshareicon"), _body.iconKey);
	}
	countInfoWidth();
}

void HistoryItemShare::countBubbleWidth() {
	_bubbleSize.setWidth(int(st::articleMsgWidth));
}

// The sum has to keep up with the steps paintContent takes down the card. A title that wraps to
// three lines counts as two, the most paintContent draws, while a one-line title counts as one.
void HistoryItemShare::countBubbleHeight() {
	auto a = headerHeight();
	_titleHeight = qMin(_titleText.heightForWidth(titleWidth()), 2 * st::webPageSiteFont->height);
	a = int(a + (_titleHeight + st::articleChatMsgSkip));
	a = int(a + (st::shareMsgThumbSize + st::mediaPadding.bottom()));
	a = int(a + st::articleChatMsgBottomInfo);
	_bubbleSize.setHeight(int(a + st::articleChatMsgTop + st::msgPadding.bottom()));
}

void HistoryItemShare::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	Q_UNUSED(option);
	const auto left = r.left(), right = r.right();
	auto x = int(left + st::webPageLeft);
	const auto w = int(right - x - st::webPageLeft);
	auto y = r.top();
	const auto thumb = int(st::shareMsgThumbSize);
	// Covers the title, the gap and the thumbnail's height, but not the app line below the rule.
	// Before the first paint the rectangle is invalid, so no click opens the page.
	_openArea = QRect(x, y, w, int(_titleHeight + st::articleChatMsgSkip + st::shareMsgThumbSize));
	painter->setPen(st::black->pen);
	painter->setFont(st::webPageSiteFont->qfont);
	_titleText.paintElided(*painter, x, y, w, 2, Qt::AlignLeft | Qt::AlignVCenter);
	y = int(y + (_titleHeight + st::articleChatMsgSkip));
	painter->setPen(st::gray->pen);
	painter->setFont(st::webPageDescriptionFont->qfont);
	const auto textWidth = int(w - st::shareMsgThumbSize - st::articleChatMsgImgMarginLeft);
	_descriptionText.paintElided(*painter, x, y, textWidth, 3, Qt::AlignLeft | Qt::AlignVCenter);
	if (!_body.thumbKey.isEmpty()) {
		const auto picture = attentionHost().cloudImage(key() + QStringLiteral("itemsharethumb"), _body.thumbKey,
			QSize(thumb, thumb));
		// With a null picture the space stays blank, because textWidth leaves room for the
		// thumbnail either way.
		if (!picture.isNull()) {
			painter->drawPixmap(QRect(int(right - st::shareMsgThumbSize - st::mediaPadding.right()), y, thumb, thumb),
				picture);
		}
	}
	y = int(y + (st::shareMsgThumbSize + st::mediaPadding.bottom()));
	painter->setPen(st::boxScrollShadowBg->pen);
	painter->drawLine(left, y, right, y);
	y = int(y + st::articleChatMsgSkip);
	const auto icon = int(st::shareMsgIconSize);
	if (_body.iconKey.isEmpty()) {
		x = int(x + st::shareMsgIconSize + st::articleChatMsgSkip);
	} else {
		const auto picture = attentionHost().cloudImage(key() + QStringLiteral("itemshareicon"), _body.iconKey,
			QSize(icon, icon));
		if (!picture.isNull()) {
			painter->drawPixmap(QRect(x, y, icon, icon), picture);
			x = int(x + st::shareMsgIconSize + st::articleChatMsgSkip);
		}
	}
	painter->setPen(st::articleChatMsgDigestFontColor->pen);
	painter->setFont(st::msgNameFont->qfont);
	_appNameText.paintElided(*painter, x, y, textWidth, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

void HistoryItemShare::open() {
	// Any member writes the address: only web pages open.
	const auto url = openableWebUrl(_body.url);
	// A refused address opens nothing, yet clickAt still reports the click as handled.
	if (!url.isEmpty()) {
		navigation().openLink(url);
	}
}

void HistoryItemShare::addOpenActions(PopupMenu *menu, const QPoint &pos) {
	if (onOpenArea(pos) && !openableWebUrl(_body.url).isEmpty()) {
		addRelayed(menu, lang(lng_context_open_link), "openSharedUrl");
	}
}
