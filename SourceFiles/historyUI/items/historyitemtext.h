// The row of a text message: the text laid out as rich text in the bubble, with links, a mouse
// selection driven by the tree view, and the open and copy entries of the text and its links.
#pragma once

#include "historyUI/items/historyitemmessagebase.h"

class HistoryItemText : public HistoryItemMessageBase {
	Q_OBJECT

public:
	HistoryItemText(const QString &key, QObject *parent);

	int type() const override {
		return TextItem;
	}
	void paint(QPainter *painter, const PaintOption &option) override;
	bool cursorAt(const QPoint &pos, int *cursorShape) override;
	bool clickAt(const QPoint &pos) override;

	void setText(const QString &text);
	QString text() const {
		return _text;
	}
	void setSelection(ushort from, ushort to);
	ushort selectionFrom() const {
		return _selectionFrom;
	}
	ushort selectionTo() const {
		return _selectionTo;
	}
	// The selected part as the user reads it, without the room kept for the time.
	QString selectedText() const;
	bool textPositionAt(const QPoint &pos, ushort &symbol, bool &after, bool &upon) const;
	QRect textRect() const {
		return _textRect;
	}

protected:
	void addOpenActions(PopupMenu *menu, const QPoint &pos) override;
	void addCopyActions(PopupMenu *menu, const QPoint &pos) override;
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void relayout() override;
	bool showsSenderName() const override;
	bool showsAvatar() const override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;

private:
	bool linkMatches() const;

	QString _text;
	Text _textLayout;
	int _contentWidth = 0;
	// The text's height at _textHeightWidth, kept from the layout for the paints.
	int _textHeight = 0;
	int _textHeightWidth = -1;
	ushort _selectionFrom = 0;
	ushort _selectionTo = 0;
	QRect _textRect;
	TextLinkPtr _link;
};
