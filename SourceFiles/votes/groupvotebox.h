#pragma once

// The vote window of one group (see pollwindow.h): its records are GroupVoteInfo, its viewer the
// vote viewer and its form the vote creation form. It follows every vote result of the session
// manager and acts on those of its own group.

#include "pollwindow.h"
#include "xmppmanager.h"

class CreateVoteWidget;
class GroupVoteInfoWidget;

class GroupVoteBox : public PollWindow {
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
	void onQueryGroupVoteResult(bool flag, Xmpp::PeerName groupName, Xmpp::SharedRecord<protobuf::MucVoteInfo> vinfo,
		QString info);
	void onQueryGroupVoteListResult(bool flag, Xmpp::PeerName groupName,
		Xmpp::SharedRecords<protobuf::MucVoteInfo> list, QString info);
	void onSubmitGroupVoteResult(bool flag, Xmpp::PeerName groupName, qulonglong voteID, QString info, int errorCode);
	void onCloseGroupVoteResult(bool flag, Xmpp::PeerName groupName, qulonglong voteID, QString info);
	void onDeleteGroupVoteResult(bool flag, Xmpp::PeerName groupName, qulonglong voteID, QString info);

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
	// A converted record of this window's group; null (and nothing kept) otherwise.
	GroupVoteInfo *convert(const protobuf::MucVoteInfo *info) const;

	GroupVoteInfoWidget *_viewer = nullptr;
	CreateVoteWidget *_create = nullptr;
};
