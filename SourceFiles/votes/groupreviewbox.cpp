#include "groupreviewbox.h"

#include "createreviewwidget.h"
#include "groupreviewinfowidget.h"
#include "pexichat.pb.h"
#include "style/style.h"
#include "voteinformbox.h"

namespace {

PollWindow::Traits reviewTraits() {
	PollWindow::Traits traits;
	traits.titleText = lng_group_review;
	traits.emptyText = lng_group_review_no_review;
	traits.loadingText = lng_group_review_loading;
	traits.doneText = lng_group_review_done;
	traits.silentNotice = lng_group_review_error_in_silent;
	traits.voiceOnlyNotice = lng_group_review_error_in_voice_only;
	traits.plainModeNotice = lng_group_review_error_in_plain_mode;
	traits.submitSuccess = lng_group_review_submit_success;
	traits.width = int(st::reviewStyleBoxWidth);
	traits.height = int(st::reviewStyleBoxHeight);
	traits.listWidth = int(st::reviewStyleVoteListWidth);
	traits.listTop = int(st::reviewStyleVoteListTop);
	traits.skip = int(st::reviewStyleSkip);
	traits.createWidth = int(st::reviewStyleCreateBoxWidth);
	traits.createHeight = int(st::reviewStyleCreateBoxHeight);
	traits.rowHeight = int(st::reviewStyleReviewListItemHeight);
	traits.rowMargins = QMargins(5, 0, 5, 0);
	traits.textLeft = int(st::reviewStyleReviewListItemMarginLeft);
	traits.subjectTop = int(st::reviewStyleReviewListItemMarginTop);
	traits.statusTop = int(st::reviewStyleReviewListItemStatusTop);
	traits.separatorLeft = 10;
	traits.innerTag = "groupreviewlisttag";
	traits.innerTagValue = 10086;
	traits.place = [] { return cReviewWindowPos(); };
	traits.setPlace = [](const WindowPoint &place) { cSetReviewWindowPos(place); };
	traits.logName = "GroupReviewBox::~GroupReviewBox";
	return traits;
}

} // namespace

GroupReviewBox::GroupReviewBox(const PeerName &groupName, quint64 reviewId)
: PollRecordWindow(groupName, reviewId, reviewTraits(), toGroupReviewInfo) {
	auto button = new CreateNewReviewBtn(this);
	_viewer = new GroupReviewInfoWidget(this);
	_create = new CreateReviewWidget(this);
	setParts(button, _viewer, _create);
	if (const auto session = Xmpp::xmppManager()) {
		using Session = Xmpp::XmppManager;
		followResults(session, &Session::queryGroupReviewResult, &Session::queryGroupReviewListResult,
			&Session::submitGroupReviewResult, &Session::closeGroupReviewResult, &Session::deleteGroupReviewResult);
	}
}

QString GroupReviewBox::statusText(int status) const {
	return groupReviewStatusText(status);
}

void GroupReviewBox::viewerShow(QObject *record) {
	_viewer->setReviewInfo(static_cast<GroupReviewInfo*>(record));
}

quint64 GroupReviewBox::viewerShownId() const {
	return _viewer->currentReviewId();
}

void GroupReviewBox::viewerTip(const QString &text) {
	_viewer->showTip(text);
}

void GroupReviewBox::viewerClear() {
	_viewer->clearReviewInfo();
}

void GroupReviewBox::viewerFitHeight() {
	_viewer->fitHeight();
}

void GroupReviewBox::queryOne(quint64 id) {
	if (const auto session = Xmpp::xmppManager()) {
		session->queryGroupReview(groupName(), id);
	}
}

bool GroupReviewBox::queryAll() {
	const auto session = Xmpp::xmppManager();
	return session && !session->queryAllGroupReview(groupName()).isEmpty();
}

PollInformBox *GroupReviewBox::createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) {
	return new ReviewInformBox(this, text, confirmText, std::move(confirm), cancelText, std::move(cancel));
}
