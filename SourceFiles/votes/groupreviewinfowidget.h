#pragma once

// The right-hand pane of the review window: the selected review with its scoring form. A member
// scores its items and sends them with a feedback; the rest is shared with the vote viewer
// (pollinfowidget.h).

#include "pollinfowidget.h"

class FlatButton;
class GroupReviewBox;
class GroupReviewInfo;
class GroupReviewInfoScore;

class GroupReviewInfoWidget : public PollInfoWidget {
	Q_OBJECT

public:
	explicit GroupReviewInfoWidget(GroupReviewBox *window);

	void setReviewInfo(GroupReviewInfo *review);
	quint64 currentReviewId() const;
	void clearReviewInfo();
	void fitHeight();

	GroupReviewInfo *review() const { return _review; }
	GroupReviewInfoScore *scoreForm() const { return _score; }
	FlatButton *reviewButton() const { return _reviewButton; }
	LinkButton *reviewersLink() const { return _reviewers; }

public slots:
	void onRefreshReview();
	void onCloseReview();
	void onDeleteReview();
	void onShowAllReviewers();
	void onShowAllUnreviewers();
	void onExportFeedback();
	void onExportScore();
	void onReview();

protected:
	void updateLayout() override;

private:
	void showResults(const QString &title, const QString &detail, const QList<UserReviewResult*> &results);
	void submit(const QString &feedback, const QList<QPair<quint64, QString>> &scores);

	GroupReviewBox *_box = nullptr;
	GroupReviewInfo *_review = nullptr;
	LinkButton *_reviewers = nullptr;
	LinkButton *_unreviewers = nullptr;
	LinkButton *_exportFeedback = nullptr;
	LinkButton *_exportScore = nullptr;
	GroupReviewInfoScore *_score = nullptr;
	FlatButton *_reviewButton = nullptr;
};
