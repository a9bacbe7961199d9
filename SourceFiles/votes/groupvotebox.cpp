/*
 * Fits the generic record window to votes. The constructor supplies the texts, sizes and
 * converter, creates the list button, viewer and creation form, and connects the session's result
 * signals. From then on the base reaches the vote viewer and the vote requests through the small
 * overrides below, while results of creating a vote come straight to onCreateVoteResult. Requests
 * need a session and are silently dropped without one.
 */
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
	traits.loadingText = lng_group_vote_loading;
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
	// Passed as functions so that the position is read and saved when the window asks for it, not
	// once when the traits are built.
	traits.place = [] { return cVoteWindowPos(); };
	traits.setPlace = [](const WindowPoint &place) { cSetVoteWindowPos(place); };
	traits.logName = "GroupVoteBox::~GroupVoteBox";
	return traits;
}

} // namespace

GroupVoteBox::GroupVoteBox(const PeerName &groupName, quint64 voteId)
: PollRecordWindow(groupName, voteId, voteTraits(), toGroupVoteInfo) {
	auto button = new CreateNewVoteBtn(this);
	// The overrides and the creation handler use both pointers without a null check, so they are
	// created before setParts and before any signal is connected.
	_viewer = new GroupVoteInfoWidget(this);
	_create = new CreateVoteWidget(this);
	setParts(button, _viewer, _create);
	if (const auto session = Xmpp::xmppManager()) {
		using Session = Xmpp::XmppManager;
		// Having this window as context ends the connection when the window is destroyed, so the
		// captured pointer is not used afterwards.
		connect(session, &Session::createVoteResult, this,
			[this](bool flag, Xmpp::PeerName group, QString createId, qulonglong voteId, QString info) {
				onCreateVoteResult(flag, group, createId, voteId, info);
			});
		followResults(session, &Session::queryGroupVoteResult, &Session::queryGroupVoteListResult,
			&Session::submitGroupVoteResult, &Session::closeGroupVoteResult, &Session::deleteGroupVoteResult);
	}
}

void GroupVoteBox::onCreateVoteResult(bool flag, Xmpp::PeerName group, QString createID, qulonglong voteID,
		QString info) {
	// Done for success and failure alike, so a refused vote can be corrected and sent again.
	_create->setCreateEnabled(true);
	if (flag) {
		// The session's signal reaches every connected window, so a success for another group must
		// not close this form.
		if (group != groupName()) {
			return;
		}
		onCreateClosed();
		queryOne(voteID);
		// Remembers where the uploaded files lie on this disk, under a key that needs the vote's
		// id and so cannot be made before the result arrives. It must precede resetForm, as the
		// list is read from the form.
		for (const auto &file : _create->uploadedFiles()) {
			Local::writeFileLocation(groupVoteFileKey(group, voteID, file.url),
				Local::FileLocation(Local::kStorageUnknownType, file.path));
		}
		_create->resetForm();
	} else if (_create->createId() == createID) {
		_create->showError(info.isEmpty() ? QString(lang(lng_pexi_error_server_error)) : info);
	}
}

QString GroupVoteBox::statusText(int status) const {
	return groupVoteStatusText(status);
}

void GroupVoteBox::viewerShow(QObject *record) {
	// The cast is unchecked: the record has to be a GroupVoteInfo, the kind the converter passed
	// to the base is named for.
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

bool GroupVoteBox::queryAll() {
	const auto session = Xmpp::xmppManager();
	// True only if a request went out, which the session shows by returning a non-empty value;
	// without a session the answer is false.
	return session && !session->queryAllGroupVote(groupName()).isEmpty();
}

PollInformBox *GroupVoteBox::createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) {
	return new VoteInformBox(this, text, confirmText, std::move(confirm), cancelText, std::move(cancel));
}
