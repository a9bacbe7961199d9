/*
 * Offers hover and clicks to the row's frame first and to the open area second, and sizes the row
 * from its bubble.
 */
#include "historyUI/items/historyitemopenable.h"

#include "style/style.h"

void HistoryItemOpenable::paint(QPainter *painter, const PaintOption &option) {
	paintFrame(painter, option);
}

bool HistoryItemOpenable::cursorAt(const QPoint &pos, int *cursorShape) {
	return HistoryItemMessageBase::cursorAt(pos, cursorShape) || handOver(_openArea, pos, cursorShape);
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

// The row's height is read from _bubbleSize, so both counts must run before setHeight.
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
