#pragma once

// The review window of one group (see pollwindow.h): its records are GroupReviewInfo, its viewer the
// review viewer and its form the review creation form, which hears its own creation results.

#include "pollwindow.h"
#include "xmppmanager.h"

class CreateReviewWidget;
class GroupReviewInfoWidget;

class GroupReviewBox : public PollWindow {
	Q_OBJECT

public:
	GroupReviewBox(const PeerName &groupName, quint64 reviewId);

	void selectNextReview() { selectNext(); }
	void selectPreviousReview() { selectPrevious(); }

	GroupReviewInfoWidget *viewer() const { return _viewer; }
	CreateReviewWidget *createWidget() const { return _create; }
	GroupReviewInfo *review(quint64 id) const { return static_cast<GroupReviewInfo*>(record(id)); }

public slots:
	void onQueryGroupReviewListResult(bool flag, Xmpp::PeerName groupName,
		Xmpp::SharedRecords<protobuf::MucReviewInfo> list, QString info);
	void onQueryGroupReviewResult(bool flag, Xmpp::PeerName groupName,
		Xmpp::SharedRecord<protobuf::MucReviewInfo> rinfo, QString info);
	void onSubmitGroupReviewResult(bool flag, Xmpp::PeerName groupName, qulonglong reviewID, QString info,
		int errorCode);
	void onCloseGroupReviewResult(bool flag, Xmpp::PeerName groupName, qulonglong reviewID, QString info);
	void onDeleteGroupReviewResult(bool flag, Xmpp::PeerName groupName, qulonglong reviewID, QString info);

protected:
	QString subjectOf(QObject *record) const override;
	int statusOf(QObject *record) const override;
	bool answeredBy(QObject *record) const override;
	QString statusText(int status) const override;
	void cancelDownloads(QObject *record) override;
	void viewerShow(QObject *record) override;
	quint64 viewerShownId() const override;
	void viewerTip(const QString &text) override;
	void viewerClear() override;
	void viewerFitHeight() override;
	void queryOne(quint64 id) override;
	void queryAll() override;
	PollInformBox *createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) override;

private:
	GroupReviewInfo *convert(const protobuf::MucReviewInfo *info) const;

	GroupReviewInfoWidget *_viewer = nullptr;
	CreateReviewWidget *_create = nullptr;
};
