#pragma once

// The review window of one group (see pollwindow.h): its records are GroupReviewInfo, its viewer the
// review viewer and its form the review creation form, which hears its own creation results.

#include "pollrecordwindow.h"

class CreateReviewWidget;
class GroupReviewInfoWidget;

class GroupReviewBox : public PollRecordWindow<GroupReviewInfo, protobuf::MucReviewInfo> {
	Q_OBJECT

public:
	GroupReviewBox(const PeerName &groupName, quint64 reviewId);

	void selectNextReview() { selectNext(); }
	void selectPreviousReview() { selectPrevious(); }

	GroupReviewInfoWidget *viewer() const { return _viewer; }
	CreateReviewWidget *createWidget() const { return _create; }
	GroupReviewInfo *review(quint64 id) const { return static_cast<GroupReviewInfo*>(record(id)); }

protected:
	QString statusText(int status) const override;
	void viewerShow(QObject *record) override;
	quint64 viewerShownId() const override;
	void viewerTip(const QString &text) override;
	void viewerClear() override;
	void viewerFitHeight() override;
	void queryOne(quint64 id) override;
	bool queryAll() override;
	PollInformBox *createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) override;

private:
	GroupReviewInfoWidget *_viewer = nullptr;
	CreateReviewWidget *_create = nullptr;
};
