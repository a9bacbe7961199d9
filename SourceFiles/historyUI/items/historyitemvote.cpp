#include "historyUI/items/historyitemvote.h"

#include "core/settings.h"
#include "historyUI/attentionhost.h"
#include "historyUI/items/rowpictures.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <cmath>

namespace {

constexpr auto kSubjectCut = 100;
constexpr auto kSubjectLines = 3;

struct PollStyle {
	double width, top, left, bottom, right, logo, logoSkip, subjectTop;
	const style::font &subjectFont;
};

PollStyle pollStyle(bool vote) {
	if (vote) {
		return { st::voteMsgWidth, st::voteMsgMarginTop, st::voteMsgMarginLeft, st::voteMsgMarginBottom,
			st::voteMsgMarginRight, st::voteMsgLogoSize, st::voteMsgLogoSubjectSkip, st::voteMsgSubjectMarginTop,
			st::voteMsgSubjectFont };
	}
	return { st::reviewMsgWidth, st::reviewMsgMarginTop, st::reviewMsgMarginLeft, st::reviewMsgMarginBottom,
		st::reviewMsgMarginRight, st::reviewMsgLogoSize, st::reviewMsgLogoSubjectSkip, st::reviewMsgSubjectMarginTop,
		st::reviewMsgSubjectFont };
}

quint64 integralId(const QJsonValue &value) {
	if (!value.isDouble()) {
		return 0;
	}
	const auto number = value.toDouble();
	if (number < 0 || number != std::floor(number) || number >= 18446744073709551616.) {
		return 0;
	}
	return quint64(number);
}

} // namespace

GroupPollBody parseGroupPollBody(const QString &content, bool vote) {
	const auto object = QJsonDocument::fromJson(content.toUtf8()).object();
	const auto kind = vote ? QStringLiteral("vote") : QStringLiteral("review");
	GroupPollBody result;
	result.id = integralId(object.value(kind + QStringLiteral("_id")));
	result.subject = object.value(kind + QStringLiteral("_subject")).toString();
	if (vote) {
		result.option1 = object.value(QStringLiteral("vote_option1")).toString();
		result.option2 = object.value(QStringLiteral("vote_option2")).toString();
	}
	return result;
}

HistoryItemPoll::HistoryItemPoll(const QString &key, bool vote, QObject *parent)
: HistoryItemOpenable(key, parent)
, _vote(vote)
, _logo(AttentionRows::rowPicture(vote ? QStringLiteral(":/gui/art/voteMsgLogo.png")
	: QStringLiteral(":/gui/art/reviewMsgLogo.png"))) {
	_maxBubbleWidth = int(pollStyle(vote).width);
	_minBubbleWidth = int(st::msgMinWidth);
}

int HistoryItemPoll::subjectWidth() const {
	const auto s = pollStyle(_vote);
	return int(int(s.width) - int(s.left + s.logo + s.logoSkip) - s.right);
}

void HistoryItemPoll::setContent(const QString &chatId, const QString &content) {
	const auto s = pollStyle(_vote);
	_content = content;
	_pollChatId = chatId;
	_body = parseGroupPollBody(content, _vote);
	const auto w = subjectWidth();
	auto candidate = _body.subject.left(kSubjectCut);
	_shownSubject = candidate;
	Text scratch(w);
	scratch.setText(s.subjectFont, candidate, _defaultOptions);
	while (candidate.size() > 2 && scratch.heightForWidth(w) > kSubjectLines * s.subjectFont->height) {
		candidate.chop(1);
		_shownSubject = candidate + QStringLiteral("...");
		scratch.setText(s.subjectFont, _shownSubject, _defaultOptions);
	}
	_subjectText = Text(w);
	_subjectText.setText(s.subjectFont, _shownSubject, _defaultOptions);
	if (_vote) {
		_subjectHeight = _subjectText.heightForWidth(w);
		const auto line = s.subjectFont->height;
		_subjectLines = line ? qBound(0, _subjectHeight / line, kSubjectLines) : 0;
		_option1Text.setText(st::voteMsgOptionFont,
			_body.option1.isEmpty() ? QString(lang(lng_group_vote_msg_option_1)) : _body.option1, _defaultOptions);
		_option2Text.setText(st::voteMsgOptionFont,
			_body.option2.isEmpty() ? QString(lang(lng_group_vote_msg_option_2)) : _body.option2, _defaultOptions);
	}
	countInfoWidth();
}

int HistoryItemPoll::optionLines() const {
	return !_vote ? 0 : (_subjectLines <= 1) ? 2 : (_subjectLines == 2) ? 1 : 0;
}

void HistoryItemPoll::countBubbleWidth() {
	_bubbleSize.setWidth(int(pollStyle(_vote).width));
}

void HistoryItemPoll::countBubbleHeight() {
	const auto s = pollStyle(_vote);
	const auto a = headerHeight();
	_bubbleSize.setHeight(int(s.top + int(a + s.logo + s.bottom + st::msgNameFont->height) + st::msgPadding.bottom()));
}

void HistoryItemPoll::relayout() {
	countBubbleWidth();
	countBubbleHeight();
	if (_vote) {
		// The vote row keeps its own margins around the bubble, which still sits msgMargin below
		// the row's top.
		setHeight(int(st::voteMsgMarginTop + _bubbleSize.height() + st::voteMsgMarginBottom));
	} else {
		setHeight(st::msgMargin.top() + _bubbleSize.height() + st::msgMargin.bottom());
	}
}

void HistoryItemPoll::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	Q_UNUSED(option);
	const auto s = pollStyle(_vote);
	const auto left = r.left(), top = r.top(), right = r.right();
	const auto logo = int(s.logo);
	_openArea = QRect(int(left + s.left), int(top + s.top), int(r.width() - 2 * s.left), logo);
	if (!_logo.isNull()) {
		if (_roundedLogo.isNull() || _roundedLogoSide != logo) {
			_roundedLogo = AttentionRows::roundedPicture(_logo, logo);
			_roundedLogoSide = logo;
		}
		painter->drawPixmap(QRect(int(left + s.left), int(top + s.top), logo, logo), _roundedLogo);
	}
	const auto x = int(left + s.left + s.logo + s.logoSkip);
	const auto w = int(right - x - s.right);
	auto y = int(top + s.subjectTop);
	painter->setFont(s.subjectFont->qfont);
	painter->setPen(st::black->pen);
	_subjectText.draw(*painter, x, y, w, Qt::AlignLeft | Qt::AlignTop);
	if (_vote) {
		y += _subjectHeight;
		const auto &marker = AttentionRows::rowPicture(QStringLiteral(":/gui/art/vote_msg_optioin.png"));
		const auto indent = int(st::voteMsgOptionIconLeftSkip);
		const auto iconTop = int(st::voteMsgOptionIconTop);
		const auto paintOption = [&](const Text &text) {
			if (!marker.isNull()) {
				painter->drawPixmap(QRect(x, y + iconTop, convertScale(8), convertScale(8)), marker);
			}
			painter->setFont(st::voteMsgOptionFont->qfont);
			painter->setPen(st::mediaInColor->pen);
			text.paintElidedLeft(*painter, x + indent, y + iconTop - convertScale(3), w - indent, w, 1,
				Qt::AlignLeft | Qt::AlignVCenter);
			y += text.minHeight();
		};
		if (_subjectLines <= 2) {
			paintOption(_option1Text);
		}
		if (_subjectLines <= 1) {
			paintOption(_option2Text);
		}
	}
	const auto separator = int(top + s.top + s.logo + s.bottom);
	painter->setPen(st::boxScrollShadowBg->pen);
	painter->drawLine(left, separator, right, separator);
}

void HistoryItemPoll::open() {
	if (!_pollChatId.isEmpty() && _body.id) {
		if (_vote) {
			attentionHost().showGroupVote(_pollChatId, _body.id);
		} else {
			attentionHost().showGroupReview(_pollChatId, _body.id);
		}
	}
}
