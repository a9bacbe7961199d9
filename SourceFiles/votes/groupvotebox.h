#pragma once

// The vote window of one group (see pollwindow.h): its records are GroupVoteInfo, its viewer the
// vote viewer and its form the vote creation form. It follows every vote result of the session
// manager and acts on those of its own group.

#include "pollrecordwindow.h"

class CreateVoteWidget;
class GroupVoteInfoWidget;

class GroupVoteBox : public PollRecordWindow<GroupVoteInfo, protobuf::MucVoteInfo> {
	Q_OBJECT

public:
	GroupVoteBox(const PeerName &groupName, quint64 voteId);

	void selectNextVote() { selectNext(); }
	void selectPreviousVote() { selectPrevious(); }

	GroupVoteInfoWidget *viewer() const { return _viewer; }
	CreateVoteWidget *createWidget() const { return _create; }
	GroupVoteInfo *vote(quint64 id) const { return static_cast<GroupVoteInfo*>(record(id)); }

public slots:
	void onCreateVoteResult(bool flag, Xmpp::PeerName groupName, QString createID, qulonglong voteID, QString info);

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
	GroupVoteInfoWidget *_viewer = nullptr;
	CreateVoteWidget *_create = nullptr;
};
