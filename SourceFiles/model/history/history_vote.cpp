/*
 * Builds the vote and review cards from the JSON text of a message. The base constructor parses
 * the id, cuts the subject to fit and measures it once; painting reuses those numbers. The derived
 * constructors then create the open link from the parsed id, and a vote adds its options. The
 * card's height comes from the logo and not from the subject, so a longer subject leaves room for
 * fewer option lines.
 */
#include "model/history/history_vote.h"

#include "model/appart.h"
#include "model/history/history_document.h"
#include "model/structs.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

constexpr int kSubjectLimit = 100;
constexpr int kSubjectLines = 3;

// Only a whole, non-negative JSON number names a vote or a review.
quint64 cardIdOf(const QJsonValue &value) {
	// ~0 stands for no id. A missing key or a quoted "12" is not a double and ends here.
	if (!value.isDouble()) {
		return ~quint64(0);
	}
	const auto number = value.toDouble();
	// As a double the literal rounds to 2^64, so a number too big for quint64 is refused before
	// the cast. The largest double below it is 2^64 - 2048, so a valid id cannot turn into ~0. A
	// value of 2.5 fails the floor test.
	if (number < 0 || std::floor(number) != number || number >= 18446744073709551615.) {
		return ~quint64(0);
	}
	return quint64(number);
}

} // namespace

HistoryGroupCard::HistoryGroupCard(const QString &content, const char *idKey, const char *subjectKey,
	const Metrics &metrics, const QPixmap &logo)
: HistoryMedia(0)
, _content(content)
, _metrics(metrics)
, _logo(logo, "PNG") {
	// Content that is not a JSON object gives an empty object, hence no id and an empty subject.
	const auto object = QJsonDocument::fromJson(content.toUtf8()).object();
	_id = cardIdOf(object.value(QLatin1String(idKey)));
	_naturalWidth = _metrics.width;
	const auto width = _naturalWidth - textLeft() - _metrics.marginRight;
	// Commands are stripped before the cut, so the limit cannot split one.
	auto subject = stripInlineCommands(object.value(QLatin1String(subjectKey)).toString()).left(kSubjectLimit);
	const auto limit = kSubjectLines * _metrics.subjectFont->height;
	Text fitting(width);
	fitting.setText(_metrics.subjectFont, subject, _defaultOptions);
	auto shown = subject;
	// Drops one character at a time and lays the text out again until it fits. With a font 20 high
	// the limit is 60, so a subject 80 high is shortened. The dots stay out of subject, so each
	// chop removes a real character.
	while (subject.size() > 2 && fitting.heightForWidth(width) > limit) {
		subject.chop(1);
		shown = subject + QStringLiteral("...");
		fitting.setText(_metrics.subjectFont, shown, _defaultOptions);
	}
	_subject = Text(width);
	_subject.setText(_metrics.subjectFont, shown, _defaultOptions);
	_subjectHeight = _subject.heightForWidth(width);
	// With a font 20 high, a height of 40 gives 2 lines; shownOptions() relies on this count.
	_subjectLines = qBound(0, _subjectHeight / _metrics.subjectFont->height, kSubjectLines);
}

int32 HistoryGroupCard::textLeft() const {
	return _metrics.marginLeft + _metrics.logoSize + _metrics.logoSkip;
}

bool HistoryGroupCard::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = (width < 0) ? _width : width;
	return x >= 0 && y >= 0 && x < w && y < _height;
}

// Adds up the sender name, the logo block and the date row, so the height depends on neither the
// width nor the subject.
void HistoryGroupCard::computeLayout(const HistoryItem *item) {
	_naturalWidth = _metrics.width;
	_minHeight = _metrics.marginTop + _metrics.logoSize + _metrics.marginBottom + st::msgNameFont->height
		+ st::mediaPadding.bottom() + FileCard::nameHeight(item);
	_height = _minHeight;
}

void HistoryGroupCard::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	const auto top = FileCard::nameHeight(item);
	paintMessageBubble(p, 0, 0, w, _height, item->isOutgoing(), selected);
	FileCard::paintSenderName(p, item, st::mediaPadding.left(), w);
	if (const auto logo = _logo.v()) {
		p.drawPixmap(_metrics.marginLeft, top + _metrics.marginTop, logo->roundedPixmap(_metrics.logoSize, _metrics.logoSize));
	}
	const auto left = textLeft();
	const auto column = w - left - _metrics.marginRight;
	p.setFont(_metrics.subjectFont->qfont);
	p.setPen(st::black->pen);
	const auto subjectTop = top + _metrics.subjectTop;
	_subject.draw(p, left, subjectTop, column, Qt::AlignLeft);
	paintOptions(p, left, subjectTop + _subjectHeight, column);
	// The same sum as in computeLayout(), which keeps the date row below this line.
	const auto line = top + _metrics.marginTop + _metrics.logoSize + _metrics.marginBottom;
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(0, line, w, line);
	FileCard::paintDate(p, item, w, _height, selected);
}

void HistoryGroupCard::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	// The card draws no quoted message, so none is skipped here either.
	FileCard::cardLinkState(link, state, x, y, item, w, FileCard::nameHeight(item), _height, _openLink);
}

// The metrics are given by position and must follow the order of the struct: two swapped int32
// values would still compile.
HistoryVote::HistoryVote(const QString &groupId, const QString &content)
: HistoryGroupCard(content, "vote_id", "vote_subject", Metrics{
	int32(st::voteMsgWidth), int32(st::voteMsgMarginTop), int32(st::voteMsgMarginLeft), int32(st::voteMsgMarginBottom),
	int32(st::voteMsgMarginRight), int32(st::voteMsgSubjectMarginTop), int32(st::voteMsgLogoSize),
	int32(st::voteMsgLogoSubjectSkip), st::voteMsgSubjectFont }, App::voteMsgLogoPixmap()) {
	// Created here because the link needs _id, which the base constructor has parsed by now.
	_openLink = TextLinkPtr(new GroupVoteOpenLink(groupId, _id));
	const auto object = QJsonDocument::fromJson(content.toUtf8()).object();
	// A missing, non-string or command-only option comes out empty and gets the default text.
	const auto option = [&](const char *key, LangKey fallback) {
		const auto text = stripInlineCommands(object.value(QLatin1String(key)).toString());
		return text.isEmpty() ? lang(fallback) : text;
	};
	_option1.setText(st::voteMsgOptionFont, option("vote_option1", lng_group_vote_msg_option_1), _defaultOptions);
	_option2.setText(st::voteMsgOptionFont, option("vote_option2", lng_group_vote_msg_option_2), _defaultOptions);
}

QString HistoryVote::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_vote_sent), lang(lng_in_dlg_vote_recv), outgoing, inGroup);
}

// An empty subject, counted as 0 lines, is treated like one line.
int32 HistoryVote::shownOptions() const {
	return (_subjectLines <= 1) ? 2 : (_subjectLines == 2) ? 1 : 0;
}

void HistoryVote::paintOptions(Painter &p, int32 left, int32 y, int32 width) const {
	const auto iconTop = int32(st::voteMsgOptionIconTop);
	const auto skip = int32(st::voteMsgOptionIconLeftSkip);
	const auto shift = convertScale(3);
	const auto shown = shownOptions();
	// Options drop out from the end: with one shown, the first is painted and the second breaks
	// the loop.
	for (const auto option : { &_option1, &_option2 }) {
		if ((option == &_option1 && shown < 1) || (option == &_option2 && shown < 2)) {
			break;
		}
		p.drawPixmap(left, y + iconTop, App::voteMsgOptionPixmap());
		p.setFont(st::voteMsgOptionFont->qfont);
		p.setPen(st::mediaInColor->pen);
		option->paintElidedLeft(p, left + skip, y + iconTop - shift, width - skip, width, 1,
			Qt::AlignLeft | Qt::AlignVCenter);
		y += option->minHeight();
	}
}

// Keeps the empty paintOptions() of the base, so a review shows its subject alone.
HistoryReview::HistoryReview(const QString &groupId, const QString &content)
: HistoryGroupCard(content, "review_id", "review_subject", Metrics{
	int32(st::reviewMsgWidth), int32(st::reviewMsgMarginTop), int32(st::reviewMsgMarginLeft),
	int32(st::reviewMsgMarginBottom), int32(st::reviewMsgMarginRight), int32(st::reviewMsgSubjectMarginTop),
	int32(st::reviewMsgLogoSize), int32(st::reviewMsgLogoSubjectSkip), st::reviewMsgSubjectFont },
	App::reviewMsgLogoPixmap()) {
	_openLink = TextLinkPtr(new GroupReviewOpenLink(groupId, _id));
}

QString HistoryReview::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_review_sent), lang(lng_in_dlg_review_recv), outgoing, inGroup);
}
