// Rows without a message of their own, drawn across the whole list: date separators, tips
// notices and the unread bar; and the date texts they share with the chat list.
#pragma once

#include "model/history/history_item.h"

#include <QDate>

class HistoryServiceMsg : public HistoryItem {
public:
	using HistoryItem::HistoryItem;

	void computeLayout() override;
	int32 resize(int32 width) override;
	void draw(Painter &p, uint32 selection) const override;
	bool isOutgoingLayout() const override { return false; }
	bool containsPoint(int32 x, int32 y) const override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y) const override;
	void textPositionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y) const override;
	uint32 adjustTextSelection(uint16 from, uint16 to, SelectionUnit type) const override;
	bool isServiceMessage() const override { return true; }
	QString selectedText(uint32 selection) const override { return QString(); }
	QString inDialogsText() const override;
	void paintChatListPreview(Painter &p, const QRect &r, bool active, const HistoryItem *&cachedFor,
		Text &cache) const override;
	QString notificationText() const override;

	const Text &serviceText() const {
		ensureLaidOut();
		return _text;
	}
	// Laid out when the row is first sized or painted: a date row of a chat nobody opens keeps
	// its words only; false while it waits.
	bool textLaidOut() const { return !_layoutPending && !_textDropped; }
	void dropLaidOutText() override;

protected:
	// Outside texts (names, notices) are laid out plain: they never carry inline commands.
	void setServiceText(const QString &text);

private:
	QRect outerRect() const;
	void ensureLaidOut() const;
	// The words without laying the row out, for the chat list and the notifications.
	Text wordsText() const;

	QString _words;
	Text _text;
	bool _layoutPending = false;
	bool _textDropped = false;
	int32 _wrapWidth = -1;
	int32 _wrapHeight = 0;
};

class HistoryDateMsg : public HistoryServiceMsg {
public:
	HistoryDateMsg(History *history, HistoryBlock *block, const QDate &date);
	HistoryItemKind type() const override { return HistoryItemDate; }
};

class HistoryTipsMsg : public HistoryServiceMsg {
public:
	HistoryTipsMsg(History *history, HistoryBlock *block, Xmpp::Message *message);
	HistoryItemKind type() const override { return HistoryItemTips; }
};

class HistoryUnreadBar : public HistoryItem {
public:
	HistoryUnreadBar(History *history, HistoryBlock *block, int32 count, const QDateTime &date);

	// A count of 0 freezes the text it shows.
	void setCount(int32 count);
	const QString &text() const { return _text; }

	void computeLayout() override;
	int32 resize(int32 width) override;
	void draw(Painter &p, uint32 selection) const override;
	HistoryItemKind type() const override { return HistoryItemUnreadBar; }
	void paintChatListPreview(Painter &p, const QRect &r, bool active, const HistoryItem *&cachedFor,
		Text &cache) const override {}
	QString notificationText() const override { return QString(); }

private:
	QString _text;
	bool _frozen = false;
};

// A registered, laid-out date separator for the day of dateTime; null when its id was taken.
HistoryItem *createDateSeparator(History *history, HistoryBlock *block, const QDateTime &dateTime);

// "Mar 5th", with the year when it is not near the current month; today is a parameter for the tests.
QString historyDateText(const QDate &date, const QDate &today = QDate::currentDate());
QString weekdayShortText(const QDate &date);
