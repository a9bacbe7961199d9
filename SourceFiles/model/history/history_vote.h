// The cards of a group's votes and reviews: the logo, the subject cut to three lines, for a vote
// the option lines that still fit, and the date block under a separator. A click opens the vote
// or the review.
#pragma once

#include "model/history/history_media.h"
#include "model/images.h"

class HistoryGroupCard : public HistoryMedia {
public:
	QString historyText() const override { return QString(); }
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	void computeLayout(const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;

	// The id in the card, or ~0 when the card carries none: such a card opens nothing.
	quint64 cardId() const { return _id; }
	QString subjectText() const { return _subject.originalText(); }
	int32 subjectLines() const { return _subjectLines; }
	const TextLinkPtr &openLink() const { return _openLink; }

protected:
	struct Metrics {
		int32 width;
		int32 marginTop;
		int32 marginLeft;
		int32 marginBottom;
		int32 marginRight;
		int32 subjectTop;
		int32 logoSize;
		int32 logoSkip;
		style::font subjectFont;
	};
	HistoryGroupCard(const QString &content, const char *idKey, const char *subjectKey, const Metrics &metrics,
		const QPixmap &logo);

	// The options under the subject, from y on; a vote's.
	virtual void paintOptions(Painter &p, int32 left, int32 y, int32 width) const {}
	int32 textLeft() const;

	QString _content;
	quint64 _id = ~quint64(0);
	Metrics _metrics;
	ImageHandle _logo;
	Text _subject;
	int32 _subjectLines = 1;
	int32 _subjectHeight = 0;
	TextLinkPtr _openLink;
};

class HistoryVote : public HistoryGroupCard {
public:
	HistoryVote(const QString &groupId, const QString &content);

	HistoryMediaKind type() const override { return MediaTypeVote; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;

	QString option1() const { return _option1.originalText(); }
	QString option2() const { return _option2.originalText(); }
	// Option lines a paint shows: two under a one-line subject, one under two lines, else none.
	int32 shownOptions() const;

protected:
	void paintOptions(Painter &p, int32 left, int32 y, int32 width) const override;

private:
	Text _option1;
	Text _option2;
};

class HistoryReview : public HistoryGroupCard {
public:
	HistoryReview(const QString &groupId, const QString &content);

	HistoryMediaKind type() const override { return MediaTypeReview; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
};
