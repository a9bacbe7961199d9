#pragma once

// The table of a review's scored items inside the review viewer: an input per item while the user
// has not scored, the stored scores afterwards. Typing is corrected against each item's range
// ("0-100", "A-E" or free text), every score is checked before the review is sent, and the scores
// go out as (item id, score) pairs.

#include "gui/twidget.h"

#include <QLabel>

class FlatTextarea;
class GroupReviewInfo;

class GroupReviewInfoScoreItem : public TWidget {
	Q_OBJECT

public:
	GroupReviewInfoScoreItem(QWidget *parent, quint64 itemId);

	void setName(const QString &name);
	void setRange(const QString &range);
	void setStoredScore(const QString &score);
	void setScoreColumnWidth(int width);
	QString scoreText() const;
	// The error text for the current score; empty when it is acceptable.
	QString checkScore() const;
	void focusScore();
	quint64 itemId() const { return _itemId; }
	FlatTextarea *scoreField() const { return _field; }

signals:
	void nextFocus();

public slots:
	void onScoreChanged();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool letterInRange(const QString &text) const;
	void reject();
	// The label shows its whole text elided to width, the whole text as its tooltip when cut.
	static void fit(QLabel *label, const QString &text, int width);

	quint64 _itemId = 0;
	QLabel _name;
	QString _nameText;
	QLabel _rangeLabel;
	QString _range;
	QString _storedText;
	bool _numeric = false;
	bool _letter = false;
	QChar _low, _high;
	int _minimum = 0, _maximum = 0;
	QLabel _stored;
	FlatTextarea *_field = nullptr;
	int _scoreColumnWidth = 0;
};

class GroupReviewInfoScore : public TWidget {
	Q_OBJECT

public:
	GroupReviewInfoScore(QWidget *parent, GroupReviewInfo *review);

	void setReview(GroupReviewInfo *review);
	int layoutHeight(int width);
	QString checkScores();
	QList<QPair<quint64, QString>> scores() const;
	QList<GroupReviewInfoScoreItem*> rows() const { return _rows; }

public slots:
	void onNextFocus();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void relayout();

	int _laidOutWidth = 0;
	int _contentHeight = 0;
	QLabel _title;
	QLabel _nameHeading;
	QLabel _rangeHeading;
	QLabel _scoreHeading;
	QList<GroupReviewInfoScoreItem*> _rows;
};
