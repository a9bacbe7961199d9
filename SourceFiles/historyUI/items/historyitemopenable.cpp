#include "historyUI/items/historyitemopenable.h"

#include "style/style.h"

void HistoryItemOpenable::paint(QPainter *painter, const PaintOption &option) {
	paintFrame(painter, option);
}

bool HistoryItemOpenable::cursorAt(const QPoint &pos, int *cursorShape) {
	if (HistoryItemMessageBase::cursorAt(pos, cursorShape)) {
		return true;
	}
	if (onOpenArea(pos)) {
		if (cursorShape) {
			*cursorShape = Qt::PointingHandCursor;
		}
		return true;
	}
	return false;
}

bool HistoryItemOpenable::clickAt(const QPoint &pos) {
	if (HistoryItemMessageBase::clickAt(pos)) {
		return true;
	}
	if (!onOpenArea(pos)) {
		return false;
	}
	open();
	return true;
}

void HistoryItemOpenable::relayout() {
	countBubbleWidth();
	countBubbleHeight();
	setHeight(st::msgMargin.top() + _bubbleSize.height() + st::msgMargin.bottom());
}

bool HistoryItemOpenable::showsSenderName() const {
	return groupSenderKnown();
}

bool HistoryItemOpenable::showsAvatar() const {
	return showsSenderName();
}

int HistoryItemOpenable::headerHeight() const {
	const auto m = int(st::mediaMaxWidth);
	auto result = 0;
	if (const auto name = senderNameHeight(m); name > 0) {
		result += name + st::msgPadding.top();
	}
	if (const auto quote = replyQuoteHeight(m); quote > 0) {
		result += quote + st::msgReplyPadding.bottom();
	}
	return result;
}
