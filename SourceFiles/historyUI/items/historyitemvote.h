// The rows of a group vote and a group review: a fixed-width bubble with the logo, the subject cut
// to three lines and, for a vote, its first two options; a click opens the group's window.
#pragma once

#include "historyUI/items/historyitemopenable.h"

#include <QPixmap>

struct GroupPollBody {
	quint64 id = 0;
	QString subject;
	QString option1;
	QString option2;
};

// Reads "<kind>_id", "<kind>_subject" and, for votes, "vote_option1" and "vote_option2" of a JSON
// object body. Ids keep all their bits; one written as a string or with a fraction reads as 0.
GroupPollBody parseGroupPollBody(const QString &content, bool vote);

class HistoryItemPoll : public HistoryItemOpenable {
	Q_OBJECT

public:
	HistoryItemPoll(const QString &key, bool vote, QObject *parent);

	int type() const override {
		return _vote ? VoteItem : ReviewItem;
	}

	void setContent(const QString &chatId, const QString &content);
	quint64 pollId() const {
		return _body.id;
	}
	QString shownSubject() const {
		return _shownSubject;
	}
	int subjectLines() const {
		return _subjectLines;
	}
	// The option lines painted under the subject: 2, 1 or 0 by the subject's lines.
	int optionLines() const;

protected:
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void relayout() override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;
	void open() override;

private:
	int subjectWidth() const;

	bool _vote = true;
	QString _content;
	QString _pollChatId;
	GroupPollBody _body;
	QString _shownSubject;
	int _subjectHeight = 0;
	int _subjectLines = 0;
	QPixmap _logo;
	// Made at the first paint, not every frame.
	QPixmap _roundedLogo;
	int _roundedLogoSide = 0;
	Text _subjectText;
	Text _option1Text;
	Text _option2Text;
};

class HistoryItemVote : public HistoryItemPoll {
	Q_OBJECT

public:
	HistoryItemVote(const QString &key, QObject *parent) : HistoryItemPoll(key, true, parent) {
	}
};

class HistoryItemReview : public HistoryItemPoll {
	Q_OBJECT

public:
	HistoryItemReview(const QString &key, QObject *parent) : HistoryItemPoll(key, false, parent) {
	}
};
