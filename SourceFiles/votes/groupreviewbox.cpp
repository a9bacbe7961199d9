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
: PollWindow(groupName, reviewId, reviewTraits()) {
	auto button = new CreateNewReviewBtn(this);
	_viewer = new GroupReviewInfoWidget(this);
	_create = new CreateReviewWidget(this);
	setParts(button, _viewer, _create);
	if (const auto session = Xmpp::xmppManager()) {
		using Session = Xmpp::XmppManager;
		connect(session, &Session::queryGroupReviewResult, this,
			[this](bool flag, Xmpp::PeerName group, Xmpp::SharedRecord<protobuf::MucReviewInfo> rinfo, QString info) {
				onQueryGroupReviewResult(flag, group, rinfo, info);
			});
		connect(session, &Session::queryGroupReviewListResult, this,
			[this](bool flag, Xmpp::PeerName group, Xmpp::SharedRecords<protobuf::MucReviewInfo> list, QString info) {
				onQueryGroupReviewListResult(flag, group, list, info);
			});
		connect(session, &Session::submitGroupReviewResult, this,
			[this](bool flag, Xmpp::PeerName group, qulonglong reviewId, QString info, int errorCode) {
				onSubmitGroupReviewResult(flag, group, reviewId, info, errorCode);
			});
		connect(session, &Session::closeGroupReviewResult, this,
			[this](bool flag, Xmpp::PeerName group, qulonglong reviewId, QString info) {
				onCloseGroupReviewResult(flag, group, reviewId, info);
			});
		connect(session, &Session::deleteGroupReviewResult, this,
			[this](bool flag, Xmpp::PeerName group, qulonglong reviewId, QString info) {
				onDeleteGroupReviewResult(flag, group, reviewId, info);
			});
	}
}

GroupReviewInfo *GroupReviewBox::convert(const protobuf::MucReviewInfo *info) const {
	auto record = toGroupReviewInfo(info);
	if (record && record->roomName != groupName()) {
		delete record;
		return nullptr;
	}
	return record;
}

void GroupReviewBox::onQueryGroupReviewListResult(bool flag, Xmpp::PeerName group,
		Xmpp::SharedRecords<protobuf::MucReviewInfo> list, QString info) {
	if (!flag || group != groupName() || !list) {
		return;
	}
	QList<QPair<QObject*, quint64>> records;
	for (const auto &entry : *list) {
		if (const auto record = convert(&entry)) {
			records.append(qMakePair(static_cast<QObject*>(record), record->reviewId));
		}
	}
	takeList(records);
}

void GroupReviewBox::onQueryGroupReviewResult(bool flag, Xmpp::PeerName group,
		Xmpp::SharedRecord<protobuf::MucReviewInfo> rinfo, QString info) {
	if (!flag || group != groupName() || !rinfo) {
		return;
	}
	if (const auto record = convert(rinfo.data())) {
		takeOne(record, record->reviewId);
	}
}

void GroupReviewBox::onSubmitGroupReviewResult(bool flag, Xmpp::PeerName group, qulonglong reviewID, QString info,
		int errorCode) {
	if (group != groupName()) {
		return;
	} else if (flag) {
		answered(reviewID);
	} else {
		failed(reviewID, info);
	}
}

void GroupReviewBox::onCloseGroupReviewResult(bool flag, Xmpp::PeerName group, qulonglong reviewID, QString info) {
	if (group != groupName()) {
		return;
	} else if (flag) {
		closedItem(reviewID);
	} else {
		failed(reviewID, info);
	}
}

void GroupReviewBox::onDeleteGroupReviewResult(bool flag, Xmpp::PeerName group, qulonglong reviewID, QString info) {
	if (group != groupName()) {
		return;
	} else if (flag) {
		deletedItem(reviewID);
	} else {
		failed(reviewID, info);
	}
}

QString GroupReviewBox::subjectOf(QObject *record) const {
	return static_cast<GroupReviewInfo*>(record)->subject;
}

int GroupReviewBox::statusOf(QObject *record) const {
	return static_cast<GroupReviewInfo*>(record)->status;
}

bool GroupReviewBox::answeredBy(QObject *record) const {
	return static_cast<GroupReviewInfo*>(record)->result.myResult != nullptr;
}

QString GroupReviewBox::statusText(int status) const {
	return groupReviewStatusText(status);
}

void GroupReviewBox::cancelDownloads(QObject *record) {
	static_cast<GroupReviewInfo*>(record)->cancelAttachmentDownloads();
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

void GroupReviewBox::queryAll() {
	if (const auto session = Xmpp::xmppManager()) {
		session->queryAllGroupReview(groupName());
	}
}

PollInformBox *GroupReviewBox::createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) {
	return new ReviewInformBox(this, text, confirmText, std::move(confirm), cancelText, std::move(cancel));
}
