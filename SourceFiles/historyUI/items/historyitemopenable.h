// A message row whose bubble holds one area that a click opens (an article, a shared page, a
// contact's profile, a vote or review): the pointing hand and the click there, the sender's name
// and avatar in group chats, and the bubble within the usual margins.
#pragma once

#include "historyUI/items/historyitemmessagebase.h"

class HistoryItemOpenable : public HistoryItemMessageBase {
	Q_OBJECT

public:
	using HistoryItemMessageBase::HistoryItemMessageBase;

	void paint(QPainter *painter, const PaintOption &option) override;
	bool cursorAt(const QPoint &pos, int *cursorShape) override;
	bool clickAt(const QPoint &pos) override;

protected:
	void relayout() override;
	bool showsSenderName() const override;
	bool showsAvatar() const override;

	bool onOpenArea(const QPoint &pos) const {
		return _openArea.isValid() && _openArea.contains(pos);
	}
	// A click on the area, which the row's paint sets.
	virtual void open() = 0;

	QRect _openArea;
};
