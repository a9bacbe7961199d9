#include "groupvotebox.h"

#include "createvotewidget.h"
#include "groupvoteinfowidget.h"
#include "pexichat.pb.h"
#include "storage/filelocation.h"
#include "style/style.h"
#include "voteinformbox.h"

namespace {

PollWindow::Traits voteTraits() {
	PollWindow::Traits traits;
	traits.titleText = lng_group_vote;
	traits.emptyText = lng_group_vote_no_history;
	traits.doneText = lng_group_vote_done;
	traits.silentNotice = lng_group_vote_error_in_silent;
	traits.voiceOnlyNotice = lng_group_vote_error_in_voice_only;
	traits.plainModeNotice = lng_group_vote_error_in_plain_mode;
	traits.submitSuccess = lng_group_vote_submit_success;
	traits.width = int(st::voteStyleBoxWidth);
	traits.height = int(st::voteStyleBoxHeight);
	traits.listWidth = int(st::voteStyleVoteListWidth);
	traits.listTop = int(st::voteStyleVoteListTop);
	traits.skip = int(st::voteStyleSkip);
	traits.createWidth = int(st::voteStyleCreateBoxWidth);
	traits.createHeight = int(st::voteStyleCreateBoxHeight);
	traits.rowHeight = int(st::voteStyleVoteListItemHeight);
	traits.rowMargins = QMargins(0, 0, 0, 0);
	traits.textLeft = int(st::voteStyleVoteListItemMarginLeft);
	traits.subjectTop = int(st::voteStyleVoteListItemMarginTop);
	traits.statusTop = int(st::voteStyleVoteListItemStatusTop);
	traits.separatorLeft = -1;
	traits.innerTag = "groupvotelisttag";
	traits.innerTagValue = 10087;
	traits.place = [] { return cVoteWindowPos(); };
	traits.setPlace = [](const WindowPoint &place) { cSetVoteWindowPos(place); };
	traits.logName = "GroupVoteBox::~GroupVoteBox";
	return traits;
}

} // namespace

GroupVoteBox::GroupVoteBox(const PeerName &groupName, quint64 voteId)
: PollWindow(groupName, voteId, voteTraits()) {
	auto button = new CreateNewVoteBtn(this);
	_viewer = new GroupVoteInfoWidget(this);
	_create = new CreateVoteWidget(this);
	setParts(button, _viewer, _create);
	if (const auto session = Xmpp::xmppManager()) {
		using Session = Xmpp::XmppManager;
		connect(session, &Session::createVoteResult, this,
			[this](bool flag, Xmpp::PeerName group, QString createId, qulonglong voteId, QString info) {
				onCreateVoteResult(flag, group, createId, voteId, info);
			});
		connect(session, &Session::queryGroupVoteResult, this,
			[this](bool flag, Xmpp::PeerName group, Xmpp::SharedRecord<protobuf::MucVoteInfo> vinfo, QString info) {
				onQueryGroupVoteResult(flag, group, vinfo, info);
			});
		connect(session, &Session::queryGroupVoteListResult, this,
			[this](bool flag, Xmpp::PeerName group, Xmpp::SharedRecords<protobuf::MucVoteInfo> list, QString info) {
				onQueryGroupVoteListResult(flag, group, list, info);
			});
		connect(session, &Session::submitGroupVoteResult, this,
			[this](bool flag, Xmpp::PeerName group, qulonglong voteId, QString info, int errorCode) {
				onSubmitGroupVoteResult(flag, group, voteId, info, errorCode);
			});
		connect(session, &Session::closeGroupVoteResult, this,
			[this](bool flag, Xmpp::PeerName group, qulonglong voteId, QString info) {
				onCloseGroupVoteResult(flag, group, voteId, info);
			});
		connect(session, &Session::deleteGroupVoteResult, this,
			[this](bool flag, Xmpp::PeerName group, qulonglong voteId, QString info) {
				onDeleteGroupVoteResult(flag, group, voteId, info);
			});
	}
}

GroupVoteInfo *GroupVoteBox::convert(const protobuf::MucVoteInfo *info) const {
	auto record = toGroupVoteInfo(info);
	if (record && record->roomName != groupName()) {
		delete record;
		return nullptr;
	}
	return record;
}

void GroupVoteBox::onCreateVoteResult(bool flag, Xmpp::PeerName group, QString createID, qulonglong voteID,
		QString info) {
	_create->setCreateEnabled(true);
	if (flag) {
		if (group != groupName()) {
			return;
		}
		onCreateClosed();
		queryOne(voteID);
		for (const auto &file : _create->uploadedFiles()) {
			Local::writeFileLocation(groupVoteFileKey(group, voteID, file.url),
				Local::FileLocation(Local::kStorageUnknownType, file.path));
		}
		_create->resetForm();
	} else if (_create->createId() == createID) {
		_create->showError(info.isEmpty() ? QString(lang(lng_pexi_error_server_error)) : info);
	}
}

void GroupVoteBox::onQueryGroupVoteResult(bool flag, Xmpp::PeerName group,
		Xmpp::SharedRecord<protobuf::MucVoteInfo> vinfo, QString info) {
	if (!flag || group != groupName() || !vinfo) {
		return;
	}
	if (const auto record = convert(vinfo.data())) {
		takeOne(record, record->voteId);
	}
}

void GroupVoteBox::onQueryGroupVoteListResult(bool flag, Xmpp::PeerName group,
		Xmpp::SharedRecords<protobuf::MucVoteInfo> list, QString info) {
	if (!flag || group != groupName() || !list) {
		return;
	}
	QList<QPair<QObject*, quint64>> records;
	for (const auto &entry : *list) {
		if (const auto record = convert(&entry)) {
			records.append(qMakePair(static_cast<QObject*>(record), record->voteId));
		}
	}
	takeList(records);
}

void GroupVoteBox::onSubmitGroupVoteResult(bool flag, Xmpp::PeerName group, qulonglong voteID, QString info,
		int errorCode) {
	if (group != groupName()) {
		return;
	} else if (flag) {
		answered(voteID);
	} else {
		failed(voteID, info);
	}
}

void GroupVoteBox::onCloseGroupVoteResult(bool flag, Xmpp::PeerName group, qulonglong voteID, QString info) {
	if (group != groupName()) {
		return;
	} else if (flag) {
		closedItem(voteID);
	} else {
		failed(voteID, info);
	}
}

void GroupVoteBox::onDeleteGroupVoteResult(bool flag, Xmpp::PeerName group, qulonglong voteID, QString info) {
	if (group != groupName()) {
		return;
	} else if (flag) {
		deletedItem(voteID);
	} else {
		failed(voteID, info);
	}
}

QString GroupVoteBox::subjectOf(QObject *record) const {
	return static_cast<GroupVoteInfo*>(record)->subject;
}

int GroupVoteBox::statusOf(QObject *record) const {
	return static_cast<GroupVoteInfo*>(record)->status;
}

bool GroupVoteBox::answeredBy(QObject *record) const {
	return static_cast<GroupVoteInfo*>(record)->result.myResult != nullptr;
}

QString GroupVoteBox::statusText(int status) const {
	return groupVoteStatusText(status);
}

void GroupVoteBox::cancelDownloads(QObject *record) {
	static_cast<GroupVoteInfo*>(record)->cancelAttachmentDownloads();
}

void GroupVoteBox::viewerShow(QObject *record) {
	_viewer->setVoteInfo(static_cast<GroupVoteInfo*>(record));
}

quint64 GroupVoteBox::viewerShownId() const {
	return _viewer->currentVoteId();
}

void GroupVoteBox::viewerTip(const QString &text) {
	_viewer->showTip(text);
}

void GroupVoteBox::viewerClear() {
	_viewer->clearVoteInfo();
}

void GroupVoteBox::viewerFitHeight() {
	_viewer->fitHeight();
}

void GroupVoteBox::queryOne(quint64 id) {
	if (const auto session = Xmpp::xmppManager()) {
		session->queryGroupVote(groupName(), id);
	}
}

void GroupVoteBox::queryAll() {
	if (const auto session = Xmpp::xmppManager()) {
		session->queryAllGroupVote(groupName());
	}
}

PollInformBox *GroupVoteBox::createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) {
	return new VoteInformBox(this, text, confirmText, std::move(confirm), cancelText, std::move(cancel));
}
