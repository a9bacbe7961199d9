/*
 * Shows one review, lets the user answer it and gives access to its results. setReviewInfo fills
 * the widgets from the record and ends in updateLayout, which stacks them from top to bottom and
 * then fits the pane's height to the result. The record pointer _review is what the slots work on,
 * and they do nothing while it is null. Answers pass through the checks in onReview before submit
 * hands them to the session, while refreshing, closing and deleting send requests and leave the
 * shown data as it is.
 */
#include "groupreviewinfowidget.h"

#include "attachmentdownloadwidget.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "groupreviewbox.h"
#include "groupreviewinfoscore.h"
#include "pollcommon.h"
#include "pollexport.h"
#include "pollresultwidget.h"
#include "style/style.h"
#include "voterecords.h"
#include "xmppgroup.h"
#include "xmppmanager.h"

namespace {

// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// takes two. Exactly 300 still passes.
constexpr int kFeedbackLimit = 300;

// Gathers the sizes, texts and functions by which the shared base class is adapted to reviews; it
// is passed to the base constructor, so it cannot use this widget's members.
PollInfoWidget::Metrics reviewMetrics() {
	PollInfoWidget::Metrics m;
	m.marginLeft = int(st::reviewStyleReviewInfoMarginLeft);
	m.marginTop = int(st::reviewStyleReviewInfoMarginTop);
	m.marginRight = int(st::reviewStyleReviewInfoMarginRight);
	m.avatar = int(st::reviewStyleReviewInfoAvatarSize);
	m.skip = int(st::reviewStyleSkip);
	m.subjectMinHeight = int(st::reviewStyleReviewInfoSubjectMinHeight);
	m.subjectMaxHeight = int(st::reviewStyleReviewInfoSubjectMaxHeight);
	m.feedbackHeight = int(st::reviewStyleReviewInfoFeedbackHeight);
	m.downloadHeight = int(st::reviewStyleReviewInfoDownloadHeight);
	m.closeText = lng_group_review_close_review;
	m.deleteText = lng_group_review_delete;
	m.attachmentText = lng_group_review_attachment_label;
	m.feedbackPlaceholder = lng_group_review_feedback_ph;
	m.attachmentRow = [](QWidget *parent, const QString &url, const QString &name, const QString &roomName,
			quint64 id, int width) -> AttachmentDownloadWidget* {
		return new ReviewAttachmentDownloadWidget(parent, url, name, roomName, id, width);
	};
	m.statusText = groupReviewStatusText;
	return m;
}

} // namespace

GroupReviewInfoWidget::GroupReviewInfoWidget(GroupReviewBox *window)
: PollInfoWidget(window, reviewMetrics())
, _box(window) {
	_visibility->setFont(st::reviewMsgSubjectFont->qfont);
	_reviewers = new LinkButton(this, QString(), st::btnDefLink);
	_unreviewers = new LinkButton(this, QString(), st::btnDefLink);
	_exportFeedback = new LinkButton(this, lang(lng_group_review_export_feedback), st::btnDefLink);
	_exportScore = new LinkButton(this, lang(lng_group_review_export_score), st::btnDefLink);
	_score = new GroupReviewInfoScore(this, nullptr);
	_reviewButton = new FlatButton(this, lang(lng_group_review_review), st::groupNewVoteButton);
	// Children created later lie above earlier siblings, so the tip has to be lifted over the
	// widgets just added.
	_tip->raise();
	connect(_subject, &ScrollableLabel::resized, this, &PollInfoWidget::onSubjectResize);
	connect(_refresh, &Button::clicked, this, &GroupReviewInfoWidget::onRefreshReview);
	connect(_closeLink, &Button::clicked, this, &GroupReviewInfoWidget::onCloseReview);
	connect(_reviewers, &Button::clicked, this, &GroupReviewInfoWidget::onShowAllReviewers);
	connect(_unreviewers, &Button::clicked, this, &GroupReviewInfoWidget::onShowAllUnreviewers);
	connect(_deleteLink, &Button::clicked, this, &GroupReviewInfoWidget::onDeleteReview);
	connect(_reviewButton, &Button::clicked, this, &GroupReviewInfoWidget::onReview);
	// Without file access the export links still exist but stay unconnected, and setReviewInfo
	// keeps them hidden under the same condition.
	if (!cNoFile()) {
		connect(_exportFeedback, &Button::clicked, this, &GroupReviewInfoWidget::onExportFeedback);
		connect(_exportScore, &Button::clicked, this, &GroupReviewInfoWidget::onExportScore);
	}
	// Nothing here applies until a review is set; setReviewInfo decides later which of these
	// appear.
	for (const auto widget : std::initializer_list<QWidget*>{ _reviewers, _unreviewers, _exportFeedback, _exportScore,
			_reviewButton }) {
		widget->hide();
	}
}

quint64 GroupReviewInfoWidget::currentReviewId() const {
	return _review ? _review->reviewId : kNoPollId;
}

// A null review is ignored and leaves the pane as it was; emptying it is the task of
// clearReviewInfo.
void GroupReviewInfoWidget::setReviewInfo(GroupReviewInfo *review) {
	if (!review) {
		return;
	}
	const auto kind = review->visiblePersonnel;
	const auto isOriginator = (review->originator == Xmpp::self());
	// A kind outside the three known ones gives an empty text instead of a wrong promise about who
	// can see the answers.
	const auto visibility = (kind == PollVisibleOneself) ? lang(lng_group_review_scan_self)
		: (kind == PollVisibleOwnerAndAdministrators) ? lang(lng_group_review_scan_owner_and_admin)
		: (kind == PollVisibleAll) ? lang(lng_group_review_scan_all) : LangString();
	// Only the first kind has two wordings: the originator reads one about himself, the others one
	// about the initiator.
	const auto tooltip = (kind == PollVisibleOneself)
			? lang(isOriginator ? lng_group_review_scan_self_tooltip : lng_group_review_scan_initiator_tooltip)
		: (kind == PollVisibleOwnerAndAdministrators) ? lang(lng_group_review_scan_owner_and_admin_tooltip)
		: (kind == PollVisibleAll) ? lang(lng_group_review_scan_all_tooltip) : LangString();
	const auto mine = review->result.myResult;
	// When showCommon returns false, _review and the widgets below keep their previous state, so
	// _review is assigned only after it.
	if (!showCommon(review->reviewId, review->originator, review->subject,
			groupReviewSubjectFontSize(review->subject.size()), review->status, mine != nullptr, kind, visibility,
			review->roomName, review->attachments, mine ? mine->feedback : QString())) {
		return;
	}
	_review = review;
	_reviewButton->setToolTip(_canVote ? QString(tooltip) : QString());
	_reviewers->setText(lng_group_review_reviewer_count(lt_number,
		QString::number(review->result.reviewedResults.size())));
	_unreviewers->setText(lng_group_review_unreviewer_count(lt_number,
		QString::number(review->result.unreviewedResults.size())));
	_score->setReview(review);
	_feedbackTitle->setText(lang(_canVote ? lng_group_review_feedback_title : lng_group_review_my_feedback_title));
	_feedbackTitle->adjustSize();
	_reviewers->setVisible(_canSeeResults);
	_unreviewers->setVisible(_canSeeResults);
	_exportFeedback->setVisible(_canSeeResults && !cNoFile());
	// A score export also needs items, since a review without them has no scores to write.
	_exportScore->setVisible(_canSeeResults && !cNoFile() && !review->items.isEmpty());
	// Depends on the status alone, so the button stays for a user who has already answered and may
	// send a changed feedback.
	_reviewButton->setVisible(review->status == 0);
	updateLayout();
	update();
}

void GroupReviewInfoWidget::clearReviewInfo() {
	// Cleared first, so that currentReviewId already reports no review while the rest is being
	// emptied.
	_review = nullptr;
	clearCommon();
	_reviewers->setText(QString());
	_unreviewers->setText(QString());
	_score->setReview(nullptr);
	updateLayout();
}

// Places everything from the top down, each part starting from the bottom of the one before. The
// resizes made here can lead back into this method, and _laying turns such nested calls away.
void GroupReviewInfoWidget::updateLayout() {
	if (_laying) {
		return;
	}
	_laying = true;
	const auto L = int(st::reviewStyleReviewInfoMarginLeft), T = int(st::reviewStyleReviewInfoMarginTop);
	const auto R = int(st::reviewStyleReviewInfoMarginRight), A = int(st::reviewStyleReviewInfoAvatarSize);
	const auto S = int(st::reviewStyleSkip);
	const auto W = width();
	const auto bottom = [](QWidget *w) { return w->y() + w->height(); };
	const auto right = [](QWidget *w) { return w->x() + w->width(); };
	_author->move(L + A + S, T + S);
	// The status follows the author's name but starts no lower than the avatar's bottom edge. With
	// T = 20, A = 40 and S = 10 the name begins at 30; if it is 16 high the status goes to 56, if
	// it is 24 high the limit of 60 applies instead of 64.
	_status->move(_author->x(), qMin(bottom(_author) + S, T + A));
	_refresh->move(right(_status) + S, _status->y() + (_status->height() - _refresh->height()) / 2);
	_subject->setGeometry(L, T + A + 2 * S, W - L - R, _subject->height());
	auto y = bottom(_subject) + S;
	if (!attachmentRows().isEmpty()) {
		y = placeAttachments(y) + S / 2;
	}
	if (_canSeeResults) {
		_reviewers->move(_subject->x(), y);
		_unreviewers->move(right(_reviewers) + S, y);
		if (!cNoFile()) {
			_exportFeedback->move(right(_unreviewers) + S, y);
			_exportScore->move(right(_exportFeedback) + S, y);
		}
	}
	// The links are placed from the right edge inwards, so the delete link must be positioned
	// before the close link that is measured from it.
	_deleteLink->move(W - _deleteLink->width() - R, y);
	_closeLink->move(_deleteLink->x() - _closeLink->width() - S, y);
	// This row takes up the delete link's height whether or not the link is visible.
	y += _deleteLink->height() + 2 * S;
	if (!_visibility->isHidden()) {
		_visibility->move(_subject->x(), y);
		y += _visibility->height() + 2 * S;
	}
	// Asked for before anything below is placed, because the height follows from the width. A
	// review without items gives 0, and the feedback title moves up to this position.
	const auto scoreHeight = _score->layoutHeight(_subject->width());
	_score->resize(_subject->width(), scoreHeight);
	_score->move(_subject->x(), y);
	_feedbackTitle->move(_subject->x(), y + scoreHeight);
	_feedback->setGeometry(_subject->x(), bottom(_feedbackTitle) + S, _subject->width(),
		st::reviewStyleReviewInfoFeedbackHeight);
	_reviewButton->move((W - _reviewButton->width()) / 2, bottom(_feedback) + S);
	_tip->move((W - _tip->width()) / 2, bottom(_reviewButton) + S / 2);
	fitHeight();
	update();
	// Released before the second pass, which would otherwise return at once. That pass finds the
	// width already fitted to the parent, so it does not repeat.
	_laying = false;
	// Fitted to a new width on the way: everything placed by the old one goes again.
	if (width() != W) {
		updateLayout();
	}
}

// Derives the height from where the button was last placed: at 500, with a height of 36 and a skip
// of 10, the pane becomes 556 high, and the tip sits in the gap below the button. Called from
// updateLayout, its own call back is turned away by _laying; called from outside, it starts a full
// layout.
void GroupReviewInfoWidget::fitHeight() {
	const auto wanted = _reviewButton->y() + _reviewButton->height() + 2 * int(st::reviewStyleSkip);
	const auto parentWidth = parentWidget() ? parentWidget()->width() : width();
	if (height() != wanted || width() != parentWidth) {
		resize(parentWidth, wanted);
		updateLayout();
	}
}

void GroupReviewInfoWidget::submit(const QString &feedback, const QList<QPair<quint64, QString>> &scores) {
	// Checked again although onReview has done so, because the answer to a confirmation arrives
	// later, when the review may have been cleared.
	if (const auto session = Xmpp::xmppManager(); session && _review) {
		session->groupReviewSubmit(_window->groupName(), _review->reviewId, feedback, scores);
	}
}

// The checks run in a fixed order and the first failure shows its tip and ends the attempt, so
// nothing is sent partly. Scores come before the feedback, and checkScores also moves the focus to
// the bad input.
void GroupReviewInfoWidget::onReview() {
	if (!_window || !_review) {
		return;
	}
	if (!cSecurityMode()) {
		showTip(lang(lng_group_review_submit_error_in_plain_mode));
		return;
	}
	const auto scoreError = _score->checkScores();
	if (!scoreError.isEmpty()) {
		showTip(scoreError);
		return;
	}
	const auto scores = _score->scores();
	const auto feedback = _feedback->lastText();
	const auto mine = _review->result.myResult;
	// An empty feedback is refused when the user's earlier one was empty as well, or when there is
	// neither an earlier answer nor a score to send. It is accepted with first scores, and as a
	// way to withdraw an earlier feedback.
	if (feedback.isEmpty() && ((mine && mine->feedback.isEmpty()) || (!mine && scores.isEmpty()))) {
		showTip(lang(lng_group_review_error_feedback_empty));
		return;
	} else if (feedback.size() > kFeedbackLimit) {
		showTip(lang(lng_group_review_error_feedback_too_long));
		return;
	} else if (mine && mine->feedback == feedback) {
		showTip(lang(lng_group_review_submit_nochange));
		return;
	}
	_tip->hide();
	if (!mine && !scores.isEmpty()) {
		// Scores cannot be changed later: asked once before the first answer goes out.
		_window->ask(lang(lng_group_review_confirm_review_score), [this, scores, feedback] {
			// Both values were copied into the callback, so edits made while the question is open
			// do not change what is sent.
			submit(feedback, scores);
		});
		return;
	}
	// Reached directly for a later change of feedback or a review without items, where no first
	// scores are at stake.
	submit(feedback, scores);
}

void GroupReviewInfoWidget::onRefreshReview() {
	if (_review) {
		if (const auto session = Xmpp::xmppManager()) {
			session->queryGroupReview(_window->groupName(), _review->reviewId);
		}
	}
}

void GroupReviewInfoWidget::onCloseReview() {
	// The callback captures nothing and works on the window and id it is given, and it fetches the
	// session when it runs, so it does not rely on _review still being set.
	askOriginator(lang(lng_group_review_close_review_inform), [](PollWindow *window, quint64 id) {
		if (const auto session = Xmpp::xmppManager()) {
			session->closeGroupReview(window->groupName(), id);
		}
	});
}

void GroupReviewInfoWidget::onDeleteReview() {
	askOriginator(lang(lng_group_review_delete_review_inform), [](PollWindow *window, quint64 id) {
		if (const auto session = Xmpp::xmppManager()) {
			session->deleteGroupReview(window->groupName(), id);
		}
	});
}

// Reads _review unchecked; callers must have made sure that it is set.
void GroupReviewInfoWidget::showResults(const QString &title, const QString &detail,
		const QList<UserReviewResult*> &results) {
	showOverShade(new GroupReviewInfoResultWidget(_window, title, detail, _review->roomName, results, _review->items),
		int(st::reviewStyleReviewInfoResultWidth), int(st::reviewStyleReviewInfoResultHeight));
}

void GroupReviewInfoWidget::onShowAllReviewers() {
	// The group is looked up at each click because the dialog's text states its current member
	// count; without the group no dialog opens.
	const auto group = _review ? lookUpGroup(_review->roomName) : nullptr;
	if (!group || _review->result.reviewedResults.isEmpty()) {
		return;
	}
	showResults(lang(lng_group_review_show_reviewer_title), lng_group_review_show_reviewer_detail(
		lt_reviewer_number, QString::number(_review->result.totalCount), lt_group_member,
		QString::number(group->members().size())), _review->result.reviewedResults);
}

void GroupReviewInfoWidget::onShowAllUnreviewers() {
	const auto group = _review ? lookUpGroup(_review->roomName) : nullptr;
	if (!group || _review->result.reviewedResults.isEmpty()) {
		return;
	}
	showResults(lang(lng_group_review_show_unreviewer_title), lng_group_review_show_unreviewer_detail(
		lt_unreviewer_number, QString::number(_review->result.unreviewedResults.size()), lt_group_member,
		QString::number(group->members().size())), _review->result.unreviewedResults);
}

void GroupReviewInfoWidget::onExportFeedback() {
	if (!_review) {
		return;
	}
	// An export without answers explains itself with a tip, unlike the list of reviewers, which
	// simply does not open.
	if (_review->result.reviewedResults.isEmpty()) {
		showTip(lang(lng_group_review_export_feedback_empty));
		return;
	}
	const auto prefix = QString(lang(lng_group_review_export_feedback_prefix));
	const auto subject = _review->subject;
	// Entries and file text are built before the question is asked, so the file holds the results
	// as they were at the click, even if new answers arrive meanwhile.
	const auto entries = exportedFeedback(_review->result.reviewedResults);
	askExport(_window, lang(lng_group_review_export_feedback_inform), exportFileName(prefix, subject, "txt"),
		feedbackExportText(prefix, subject, entries), [this](const QString &text) { showTip(text); });
}

void GroupReviewInfoWidget::onExportScore() {
	if (!_review) {
		return;
	}
	if (_review->result.reviewedResults.isEmpty()) {
		showTip(lang(lng_group_review_export_score_empty));
		return;
	}
	const auto subject = _review->subject;
	// The items are passed along with the scores, as the table is built from both; like the
	// feedback, its text is finished before the user confirms.
	askExport(_window, lang(lng_group_review_export_score_inform),
		exportFileName(lang(lng_group_review_export_score_prefix), subject, "csv"),
		scoreExportText(subject, _review->items, exportedScores(_review->result.reviewedResults)),
		[this](const QString &text) { showTip(text); });
}
