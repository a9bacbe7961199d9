/*
 * Fills the pane from a vote record and turns clicks in it into requests to the session manager.
 * setVoteInfo copies the record's texts and counts into the child widgets, after which the option
 * list calls back here for its row count, heights and painting. Picks gather in _selectedOptions
 * as positions in the option list, and wireIndexes translates them at submission. _canVote and
 * _canSeeResults decide what a click does and what is painted, and setVoteInfo reads them only
 * after showCommon has succeeded. Geometry runs through updateLayout, which ends in fitHeight and
 * starts over when the width changed.
 */
#include "groupvoteinfowidget.h"

#include "attachmentdownloadwidget.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "gui/text/text.h"
#include "groupvotebox.h"
#include "pollcommon.h"
#include "pollexport.h"
#include "pollresultwidget.h"
#include "style/style.h"
#include "voterecords.h"
#include "xmppgroup.h"
#include "xmppmanager.h"

namespace {

// Exactly 300 still passes, as both submitting methods refuse only longer texts. QString counts
// UTF-16 units, so most emoji take two.
constexpr int kFeedbackLimit = 300;

// Called from the constructor, so the style sizes are read when a viewer is made and not during
// static initialisation.
PollInfoWidget::Metrics voteMetrics() {
	PollInfoWidget::Metrics m;
	m.marginLeft = int(st::voteStyleVoteInfoMarginLeft);
	m.marginTop = int(st::voteStyleVoteInfoMarginTop);
	m.marginRight = int(st::voteStyleVoteInfoMarginRight);
	m.avatar = int(st::voteStyleVoteInfoAvatarSize);
	m.skip = int(st::voteStyleSkip);
	m.subjectMinHeight = int(st::voteStyleVoteInfoSubjectMinHeight);
	m.subjectMaxHeight = int(st::voteStyleVoteInfoSubjectMaxHeight);
	m.feedbackHeight = int(st::voteStyleVoteInfoFeedbackHeight);
	m.downloadHeight = int(st::voteStyleVoteInfoDownloadHeight);
	m.closeText = lng_group_vote_close_vote;
	m.deleteText = lng_group_vote_delete;
	m.attachmentText = lng_group_vote_attachment_label;
	m.feedbackPlaceholder = lng_group_vote_feedback_ph;
	// The callback captures nothing, so it stays valid after this function has returned and takes
	// all it needs from its arguments.
	m.attachmentRow = [](QWidget *parent, const QString &url, const QString &name, const QString &roomName,
			quint64 id, int width) -> AttachmentDownloadWidget* {
		return new AttachmentDownloadWidget(parent, url, name, roomName, id, width);
	};
	m.statusText = groupVoteStatusText;
	return m;
}

} // namespace

// The base constructor has to run first: the connections below use _subject, _refresh, _closeLink
// and _deleteLink, which are not made here.
GroupVoteInfoWidget::GroupVoteInfoWidget(GroupVoteBox *window)
: PollInfoWidget(window, voteMetrics())
, _box(window) {
	_mode = plainLabel(this, QString());
	_polls = plainLabel(this, QString());
	_pollers = new LinkButton(this, QString(), st::btnDefLink);
	_unpollers = new LinkButton(this, QString(), st::btnDefLink);
	_export = new LinkButton(this, lang(lng_group_vote_export_feedback), st::btnDefLink);
	_voteButton = new FlatButton(this, lang(lng_group_vote), st::groupNewVoteButton);
	_modify = new LinkButton(this, lang(lng_group_vote_modiry_feedback), st::btnDefLink);
	_modify->hide();
	// The pane is both delegate and data source of its list. _options is still empty here, so a
	// refresh during construction finds no rows.
	_optionList = new ListView(this, this, this);
	// One link serves all rows. It goes into the list through addInnerWidget because it is
	// positioned by row->top(), in the list's coordinates and not the pane's.
	_details = new LinkButton(nullptr, lang(lng_box_show_profile), st::btnDefLink);
	_optionList->addInnerWidget(_details);
	_details->hide();
	_optionList->refresh();
	// Later siblings stack above earlier ones, so the tip, which is older than the widgets made
	// here, would otherwise be covered by them.
	_tip->raise();

	connect(_subject, &ScrollableLabel::resized, this, &PollInfoWidget::onSubjectResize);
	connect(_refresh, &Button::clicked, this, &GroupVoteInfoWidget::onRefreshVote);
	connect(_closeLink, &Button::clicked, this, &GroupVoteInfoWidget::onCloseVote);
	connect(_pollers, &Button::clicked, this, &GroupVoteInfoWidget::onShowAllPollers);
	connect(_unpollers, &Button::clicked, this, &GroupVoteInfoWidget::onShowAllUnpollers);
	connect(_deleteLink, &Button::clicked, this, &GroupVoteInfoWidget::onDeleteVote);
	connect(_voteButton, &Button::clicked, this, &GroupVoteInfoWidget::onVote);
	connect(_modify, &Button::clicked, this, &GroupVoteInfoWidget::onModifyFeedback);
	connect(_details, &Button::clicked, this, &GroupVoteInfoWidget::onDeatils);
	// cNoFile() is checked in three places that belong together: the export link is not connected
	// here, not shown by setVoteInfo and not placed by updateLayout.
	if (!cNoFile()) {
		connect(_export, &Button::clicked, this, &GroupVoteInfoWidget::onExportFeedback);
	}
	// The pane learns of the pointer entering or leaving the list, and of the list's resizes,
	// through eventFilter.
	_optionList->installEventFilter(this);
	for (const auto widget : std::initializer_list<QWidget*>{ _pollers, _unpollers, _export, _voteButton, _polls }) {
		widget->hide();
	}
}

quint64 GroupVoteInfoWidget::currentVoteId() const {
	return _vote ? _vote->voteId : kNoPollId;
}

// A null vote leaves the present one on show; clearVoteInfo is what empties the pane. The pointer
// is kept and not a copy, so the record has to live until another vote is set or the pane is
// cleared.
void GroupVoteInfoWidget::setVoteInfo(GroupVoteInfo *vote) {
	if (!vote) {
		return;
	}
	const auto kind = vote->visiblePersonnel;
	const auto isOriginator = (vote->originator == Xmpp::self());
	const auto visibility = (kind == PollVisibleOneself) ? lang(lng_group_vote_scan_self)
		: (kind == PollVisibleOwnerAndAdministrators) ? lang(lng_group_vote_scan_owner_and_admin)
		: (kind == PollVisibleAll) ? lang(lng_group_vote_scan_all) : LangString();
	// Only the first kind words its tooltip by who is looking. A kind outside the three gives an
	// empty text and an empty tooltip.
	const auto tooltip = (kind == PollVisibleOneself)
			? lang(isOriginator ? lng_group_vote_scan_self_tooltip : lng_group_vote_scan_initiator_tooltip)
		: (kind == PollVisibleOwnerAndAdministrators) ? lang(lng_group_vote_scan_owner_and_admin_tooltip)
		: (kind == PollVisibleAll) ? lang(lng_group_vote_scan_all_tooltip) : LangString();
	// Null means there is no answer of the viewer's own; the base then gets false and an empty
	// feedback.
	const auto mine = vote->result.myResult;
	// Goes first because _canVote and _canSeeResults are read further down. When it returns false,
	// _vote and the widgets set below keep what they had.
	if (!showCommon(vote->voteId, vote->originator, vote->subject, groupVoteSubjectFontSize(vote->subject.size()),
			vote->status, mine != nullptr, kind, visibility, vote->roomName, vote->attachments,
			mine ? mine->feedback : QString())) {
		return;
	}
	_vote = vote;
	_voteButton->setToolTip(tooltip);
	// Only a limit of exactly 1 is worded as a single choice; a limit of 3 gives the multiple
	// choice text with the number 3.
	_mode->setText((vote->maxOptionCount == 1) ? QString(lang(lng_group_vote_type_single))
		: QString(lng_group_vote_type_multi(lt_number, QString::number(vote->maxOptionCount))));
	_mode->adjustSize();
	_polls->setText(lng_group_vote_poll_count(lt_number, QString::number(vote->result.totalCount)));
	_polls->adjustSize();
	_pollers->setText(lng_group_vote_poller_count(lt_number, QString::number(vote->result.votedResults.size())));
	_unpollers->setText(lng_group_vote_unpoller_count(lt_number,
		QString::number(vote->result.unvotedResults.size())));
	// Has to be replaced before the refresh below, since rowCount and prepareRow read it.
	_options = vote->options;
	_feedbackTitle->setText(lang(_canVote ? lng_group_vote_feedback_title : lng_group_vote_my_feedback_title));
	_feedbackTitle->adjustSize();
	// Picks are positions in the former options and would mark the wrong rows of another vote.
	// Showing the same vote again drops unsent picks as well.
	_selectedOptions.clear();
	_optionList->refresh();
	_details->hide();

	// The test does not look at myResult, so onModifyFeedback checks for an answer itself.
	_modify->setVisible(!_canVote && vote->status != 1);
	_polls->setVisible(_canSeeResults);
	_pollers->setVisible(_canSeeResults);
	_unpollers->setVisible(_canSeeResults);
	_export->setVisible(_canSeeResults && !cNoFile());
	_voteButton->setVisible(_canVote);
	updateLayout();
	update();
}

// _vote becomes null and _options empty before the list is refreshed, so its callbacks find no
// rows and never reach the old record.
void GroupVoteInfoWidget::clearVoteInfo() {
	_vote = nullptr;
	clearCommon();
	_mode->clear();
	_polls->clear();
	_pollers->setText(QString());
	_unpollers->setText(QString());
	_options.clear();
	_optionList->refresh();
	_selectedOptions.clear();
	_modify->hide();
	_details->hide();
	updateLayout();
}

// Places the children from top to bottom, most of them from the edge of one placed just before, so
// the order of the statements matters. Hidden widgets are placed too, which lets fitHeight rely on
// _modify in every state.
void GroupVoteInfoWidget::updateLayout() {
	if (_laying) {
		// A resize of the subject or the list while laying out comes back here.
		return;
	}
	_laying = true;
	const auto L = int(st::voteStyleVoteInfoMarginLeft), T = int(st::voteStyleVoteInfoMarginTop);
	const auto R = int(st::voteStyleVoteInfoMarginRight), A = int(st::voteStyleVoteInfoAvatarSize);
	const auto S = int(st::voteStyleSkip);
	const auto W = width();
	const auto bottom = [](QWidget *w) { return w->y() + w->height(); };
	const auto right = [](QWidget *w) { return w->x() + w->width(); };

	_author->move(L + A + S, T + S);
	// Below the author, but never lower than the avatar's bottom edge. With T 10, A 40, S 10 and
	// an author 16 high, the author ends at 36 and the status goes to 46, under the limit of 50.
	_status->move(_author->x(), qMin(bottom(_author) + S, T + A));
	_refresh->move(right(_status) + S, _status->y() + (_status->height() - _refresh->height()) / 2);
	_subject->setGeometry(L, T + A + 2 * S, W - L - R, _subject->height());
	_mode->move(_subject->x(), bottom(_subject) + 2 * S);
	_polls->move(W - _polls->width() - R, _mode->y());
	// Taken from the bottom of the last row, as wrapped options make rows of different heights.
	// The cap is five plain items: at 40 each, two rows give 80 and eight give 200. With no last
	// row the height stays 0.
	auto listHeight = 0;
	if (const auto last = _optionList->row(_options.size() - 1)) {
		listHeight = qMin(5 * int(st::voteStyleVoteInfoOptionItemHeight), last->top() + last->height());
	}
	_optionList->setGeometry(_subject->x(), bottom(_mode) + S, W - _subject->x() - R, listHeight);
	_pollers->move(_subject->x(), bottom(_optionList) + S);
	_unpollers->move(right(_pollers) + S, _pollers->y());
	if (!cNoFile()) {
		_export->move(right(_unpollers) + S, _pollers->y());
	}
	_deleteLink->move(W - _deleteLink->width() - R, _pollers->y());
	_closeLink->move(_deleteLink->x() - _closeLink->width() - S, _deleteLink->y());
	auto y = bottom(_pollers) + S;
	_voteButton->move((W - _voteButton->width()) / 2, y);
	// While voting, the button takes a line of its own and the tip hangs below it. Otherwise the
	// button is hidden and adds no height, and the tip is put on the line of _modify once that is
	// placed.
	if (_canVote) {
		y += _voteButton->height() + 2 * S;
		_tip->move((W - _tip->width()) / 2, bottom(_voteButton) + S / 2);
	} else {
		y += S;
	}
	// isHidden looks at the label's own state. isVisible is also false while a parent is not shown
	// yet, and the label would then get no space.
	if (!_visibility->isHidden()) {
		_visibility->move(_subject->x(), y);
		y += _visibility->height() + 2 * S;
	}
	// Takes the y where the attachments start and returns the y for what follows them.
	y = placeAttachments(y);
	_feedbackTitle->move(_subject->x(), y);
	_feedback->setGeometry(_subject->x(), bottom(_feedbackTitle) + S, _optionList->width(),
		st::voteStyleVoteInfoFeedbackHeight);
	_modify->move(_feedback->x(), bottom(_feedback) + S);
	if (!_canVote) {
		_tip->move((W - _tip->width()) / 2, _modify->y());
	}
	// _laying is still set, so the updateLayout inside fitHeight returns at once. A new height
	// needs no second pass, as nothing above is placed from it; a new width does, and that is
	// checked after the flag is dropped.
	fitHeight();
	update();
	_laying = false;
	// Fitted to a new width on the way: everything placed by the old one goes again.
	if (width() != W) {
		updateLayout();
	}
}

// Measures down to _modify, the lowest widget, so the positions must be those of a finished
// layout. It resizes only on a difference, which ends the exchange with updateLayout: the next
// pass finds the size right. Without a parent the width stays.
void GroupVoteInfoWidget::fitHeight() {
	const auto wanted = _modify->y() + _modify->height() + 2 * int(st::voteStyleSkip);
	const auto parentWidth = parentWidget() ? parentWidget()->width() : width();
	if (height() != wanted || width() != parentWidth) {
		resize(parentWidth, wanted);
		updateLayout();
	}
}

// Option rows.

int GroupVoteInfoWidget::optionTextLeft() const {
	// The mark's space is kept even when no mark is drawn, so texts line up in every state. A mark
	// at x 10 and 20 wide puts the text at 40.
	return st::contactsCheckPosition.x() + st::contactsCheckActiveIcon.width() + 10;
}

int GroupVoteInfoWidget::optionTextWidth(int rowWidth) const {
	return rowWidth - optionTextLeft() - int(st::voteStyleVoteInfoOptionItemLeft) - int(st::contactsScroll.width)
		- int(st::voteStyleSkip) / 2;
}

int GroupVoteInfoWidget::optionTextWidth(int rowWidth, int index) const {
	auto result = optionTextWidth(rowWidth);
	// Counts differ in width, so the limit is worked out for each row. With the link starting at
	// 280, a skip of 10 and the text at 40, the text gets at most 280 - 5 - 40 = 235.
	if (_vote && _canSeeResults) {
		result = qMin(result, detailsLeft(rowWidth, index) - int(st::voteStyleSkip) / 2 - optionTextLeft());
	}
	// A very narrow row could give zero or less; the text is laid out with at least one pixel.
	return qMax(result, 1);
}

int GroupVoteInfoWidget::countLeft(int rowWidth, int index) const {
	// Aligns the count to the right by measuring its text, so a longer number starts further left.
	// Needs a shown vote, as optionPollsText reads _vote unchecked.
	return rowWidth - int(st::voteStyleSkip) / 2 - int(st::historyScroll.width)
		- st::contactsNameFont->width(optionPollsText(index));
}

int GroupVoteInfoWidget::detailsLeft(int rowWidth, int index) const {
	return countLeft(rowWidth, index) - int(st::voteStyleSkip) / 2 - _details->width();
}

QString GroupVoteInfoWidget::optionPollsText(int index) const {
	// The caller must have made sure of _vote. The counts may be fewer than the options; an option
	// without one reads as 0.
	const auto &counts = _vote->result.optionCounts;
	return lng_group_vote_poll_count(lt_number, QString::number((index < counts.size()) ? counts.at(index) : 0));
}

int GroupVoteInfoWidget::rowCount(ListView *view) {
	return _options.size();
}

// Font, width and text layout have to match those in paintRow, or the height set here would not
// fit the text drawn there.
void GroupVoteInfoWidget::prepareRow(ListView *view, int index, int width) {
	const auto row = view->row(index);
	if (!row || index < 0 || index >= _options.size()) {
		return;
	}
	const auto S = int(st::voteStyleSkip);
	row->margins = QMargins(S / 2, 0, S / 2, 0);
	const auto font = style::font(groupVoteOptionFontSize(_options.at(index).size()), st::contactsNameFont->flags(),
		st::contactsNameFont->family());
	const auto textWidth = optionTextWidth(width, index);
	// Laid out at the row's width, a word longer than a line broken too: the row is as tall as the
	// text it draws (a text made without a width measures one line, however long).
	Text text(textWidth);
	text.setText(font, _options.at(index));
	// Swaps the text's unwrapped height inside the plain item for its wrapped one, keeping the
	// space around it. With an item of 40, an unwrapped height of 16 and a wrapped one of 48, the
	// row becomes 40 - 16 + 48 = 72.
	row->setHeight(int(st::voteStyleVoteInfoOptionItemHeight) - text.minHeight() + text.heightForWidth(textWidth));
}

// Paints in layers, each over the one before: background, pick or share bar, hover tint, mark,
// text, count and dividing line.
void GroupVoteInfoWidget::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto row = view->row(index);
	if (!_vote || !row || index < 0 || index >= _options.size()) {
		return;
	}
	const auto rowWidth = row->width() ? row->width() : view->width();
	const auto rowHeight = row->height();
	const auto rect = QRect(0, 1, rowWidth, rowHeight - 1);
	p.fillRect(rect, st::voteSelectOptionBGColor->brush);
	const auto count = (index < _vote->result.optionCounts.size()) ? _vote->result.optionCounts.at(index) : 0;
	if (_canVote) {
		if (_selectedOptions.contains(unsigned(index))) {
			p.fillRect(rect, st::voteSelectOptionColor->brush);
		}
	} else if (_canSeeResults && _vote->result.totalCount != 0) {
		// Shares only for those the vote's visibility admits.
		const auto share = quint64(rowWidth) * quint64(qMax(count, 0)) / _vote->result.totalCount;
		// 3 of 12 on a row 400 wide fills 400 * 3 / 12 = 100 pixels. Multiplying first, in 64
		// bits, keeps the fraction from being lost or overflowing, and the minimum keeps the bar
		// inside the row if a count exceeds the total.
		p.fillRect(QRect(0, 1, int(qMin<quint64>(share, rowWidth)), rowHeight - 1), st::voteSelectOptionColor->brush);
	}
	if (state & RowStateOver) {
		p.fillRect(rect, QColor(0, 0, 0, 10));
	}
	// Before voting the marks follow the unsent picks, afterwards the viewer's recorded answer.
	const auto checked = _canVote ? _selectedOptions.contains(unsigned(index))
		: (_vote->result.myResult && _vote->result.myResult->optionIndexes.contains(index));
	// While voting every option shows its mark, an empty one until it is picked.
	if (checked || _canVote) {
		const auto &check = artPicture(checked ? "vote_option_check" : "vote_type_unselect");
		// A pixmap's height is in device pixels: 40 at a ratio of 2 is centred as 20.
		const auto checkHeight = int(check.height() / check.devicePixelRatio());
		p.drawPixmap(st::contactsCheckPosition.x(), (rowHeight - checkHeight) / 2, check);
	}
	const auto font = style::font(groupVoteOptionFontSize(_options.at(index).size()), st::contactsNameFont->flags(),
		st::contactsNameFont->family());
	const auto textWidth = optionTextWidth(rowWidth, index);
	Text text(textWidth);
	text.setText(font, _options.at(index));
	p.setFont(font->qfont);
	p.setPen(st::linksDateColor->pen);
	text.draw(p, optionTextLeft(), (rowHeight - text.heightForWidth(textWidth)) / 2, textWidth, Qt::AlignLeft);
	if (_canSeeResults) {
		const auto polls = optionPollsText(index);
		p.setFont(st::contactsNameFont->qfont);
		// drawText takes the baseline, so adding the ascent puts the top of the count 15 pixels
		// below the row's top. In a tall row it stays up there while the option's text is centred.
		p.drawText(countLeft(rowWidth, index), 15 + st::contactsNameFont->ascent, polls);
	}
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(int(st::voteStyleSkip), rowHeight - 1,
		rowWidth - int(st::contactsScroll.width) - row->margins.right(), rowHeight - 1);
}

void GroupVoteInfoWidget::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	// The hand appears under the same two flags that let a click act in mouseEventItemIndex;
	// elsewhere the given shape is left alone.
	if (_vote && index >= 0 && index < _options.size() && (_canVote || _canSeeResults)) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

QColor GroupVoteInfoWidget::backgroundColor(ListView *view) {
	return Qt::white;
}

void GroupVoteInfoWidget::rowsLaidOut() {
	// New row heights change the height of the list, and with it the place of everything below.
	updateLayout();
}

void GroupVoteInfoWidget::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto row = view->row(index);
	if (!_vote || !row || index < 0 || index >= _options.size()) {
		return;
	}
	// Voting comes before viewing: whoever may do both picks with a click and opens the answers
	// through the details link.
	if (type == MouseEventTypeClick && _canVote) {
		const auto option = unsigned(index);
		if (_selectedOptions.contains(option)) {
			_selectedOptions.removeAll(option);
		} else {
			// At the limit the earliest pick gives way: with a limit of 2 and picks 0 and 3, a
			// click on 1 leaves 3 and 1. A limit of 1 thus acts like a radio button. The row
			// losing its mark is updated here, as the update below covers only the clicked one.
			if (!_selectedOptions.isEmpty() && quint32(_selectedOptions.size()) >= _vote->maxOptionCount) {
				const auto oldest = _selectedOptions.takeFirst();
				view->updateRow(int(oldest));
			}
			_selectedOptions.append(option);
		}
		view->updateRow(index);
	} else if (type == MouseEventTypeClick && _canSeeResults) {
		openOptionResults(index);
	} else if (type == MouseEventTypeMove && _canSeeResults) {
		const auto rowWidth = row->width() ? row->width() : view->width();
		// Beside the row's count rather than over it, and inside the row.
		_details->move(detailsLeft(rowWidth, index),
			row->top() + (row->height() - _details->height()) / 2);
		// The link carries the index of the row it was last moved to, and onDeatils reads it back.
		_details->setProperty("group_vote_target_index", index);
	}
}

void GroupVoteInfoWidget::openOptionResults(int index) {
	if (!_vote || index < 0 || index >= _vote->options.size()) {
		return;
	}
	// Filters the answers already in the record, so no request is sent. The list holds the
	// record's own pointers and not copies, and when nobody chose the option no window opens.
	QList<UserVoteResult*> chosen;
	for (const auto result : std::as_const(_vote->result.votedResults)) {
		if (result && result->optionIndexes.contains(index)) {
			chosen.append(result);
		}
	}
	if (chosen.isEmpty()) {
		return;
	}
	showResults(lang(lng_group_vote_option_detail_title), lang(lng_group_vote_option_detail) + _vote->options.at(index),
		chosen);
}

// Reads _vote unchecked, so each caller has to test it first.
void GroupVoteInfoWidget::showResults(const QString &title, const QString &detail,
		const QList<UserVoteResult*> &results) {
	showOverShade(new GroupVoteInfoResultWidget(_window, title, detail, _vote->roomName, results),
		int(st::voteStyleVoteInfoResultWidth), int(st::voteStyleVoteInfoResultHeight));
}

void GroupVoteInfoWidget::onDeatils() {
	if (!_vote || !_canSeeResults) {
		return;
	}
	// The index was set on an earlier hover; the vote shown now may have fewer options.
	openOptionResults(_details->property("group_vote_target_index").toInt());
}

int GroupVoteInfoWidget::groupMemberCount() const {
	// No shown vote gives -1 too, so callers that refuse a negative count may use _vote afterwards
	// without a test of their own.
	const auto group = _vote ? lookUpGroup(_vote->roomName) : nullptr;
	return group ? group->members().size() : -1;
}

void GroupVoteInfoWidget::onShowAllPollers() {
	const auto members = groupMemberCount();
	if (members < 0 || _vote->result.votedResults.isEmpty()) {
		return;
	}
	showResults(lang(lng_group_vote_show_poller_title), lng_group_vote_show_poller_detail(lt_poller_number,
		QString::number(_vote->result.votedResults.size()), lt_group_member, QString::number(members)),
		_vote->result.votedResults);
}

void GroupVoteInfoWidget::onShowAllUnpollers() {
	// As the pollers' list, this opens only once somebody has voted.
	const auto members = groupMemberCount();
	if (members < 0 || _vote->result.votedResults.isEmpty()) {
		return;
	}
	showResults(lang(lng_group_vote_show_unpoller_title), lng_group_vote_show_unpoller_detail(lt_unpoller_number,
		QString::number(_vote->result.unvotedResults.size()), lt_group_member, QString::number(members)),
		_vote->result.unvotedResults);
}

void GroupVoteInfoWidget::onExportFeedback() {
	if (!_vote) {
		return;
	}
	if (_vote->result.votedResults.isEmpty()) {
		showTip(lang(lng_group_vote_export_feedback_empty));
		return;
	}
	const auto prefix = QString(lang(lng_group_vote_export_feedback_prefix));
	const auto subject = _vote->subject;
	// The text is complete before the question is asked, so answers that arrive while it is open
	// are not in the export.
	askExport(_window, lang(lng_group_vote_export_feedback_inform), exportFileName(prefix, subject, "txt"),
		feedbackExportText(prefix, subject, exportedFeedback(_vote->result.votedResults)),
		[this](const QString &text) { showTip(text); });
}

// The checks run in order and the first to fail shows its tip and sends nothing; picks and
// feedback stay for another try.
void GroupVoteInfoWidget::onVote() {
	if (!_window || !_vote) {
		return;
	}
	if (!cSecurityMode()) {
		showTip(lang(lng_group_vote_submit_error_in_plain_mode));
		return;
	}
	const auto feedback = _feedback->lastText();
	if (_selectedOptions.isEmpty()) {
		showTip(lang(lng_group_vote_error_not_select));
	} else if (feedback.size() > kFeedbackLimit) {
		showTip(lang(lng_group_vote_error_feedback_too_long));
	} else {
		_tip->hide();
		if (const auto session = Xmpp::xmppManager()) {
			// The picks are list positions and have to pass through wireIndexes. They are not
			// cleared here but when setVoteInfo next shows a vote.
			session->groupVoteSubmit(_window->groupName(), _vote->voteId, _vote->wireIndexes(_selectedOptions),
				feedback);
		}
	}
}

// A submission carries options and feedback together, so the options of the recorded answer are
// sent again with the new text. Feedback equal to the recorded one is not sent.
void GroupVoteInfoWidget::onModifyFeedback() {
	if (!_window || !_vote || !_vote->result.myResult) {
		return;
	}
	const auto feedback = _feedback->lastText();
	if (feedback.size() > kFeedbackLimit) {
		showTip(lang(lng_group_vote_error_feedback_too_long));
	} else if (feedback == _vote->result.myResult->feedback) {
		showTip(lang(lng_group_vote_submit_nochange));
	} else {
		_tip->hide();
		QList<unsigned int> options;
		for (const auto index : std::as_const(_vote->result.myResult->optionIndexes)) {
			options.append(unsigned(index));
		}
		if (const auto session = Xmpp::xmppManager()) {
			session->groupVoteSubmit(_window->groupName(), _vote->voteId, _vote->wireIndexes(options), feedback);
		}
	}
}

// Only asks for the vote; the pane changes when setVoteInfo is called again.
void GroupVoteInfoWidget::onRefreshVote() {
	if (_vote) {
		if (const auto session = Xmpp::xmppManager()) {
			session->queryGroupVote(_window->groupName(), _vote->voteId);
		}
	}
}

void GroupVoteInfoWidget::onCloseVote() {
	// The action captures nothing and works on the window and id it is handed, not on the pane's
	// current vote.
	askOriginator(lang(lng_group_vote_close_vote_inform), [](PollWindow *window, quint64 id) {
		if (const auto session = Xmpp::xmppManager()) {
			session->closeGroupVote(window->groupName(), id);
		}
	});
}

void GroupVoteInfoWidget::onDeleteVote() {
	askOriginator(lang(lng_group_vote_delete_vote_inform), [](PollWindow *window, quint64 id) {
		if (const auto session = Xmpp::xmppManager()) {
			session->deleteGroupVote(window->groupName(), id);
		}
	});
}

// Enter shows the details link, mouse moves place it and Leave hides it. The result is false
// throughout, so the list still handles its own events.
bool GroupVoteInfoWidget::eventFilter(QObject *watched, QEvent *event) {
	if (watched == _optionList) {
		switch (event->type()) {
		case QEvent::Enter:
			if (_canSeeResults) {
				_details->show();
			}
			break;
		case QEvent::Leave:
			if (_details->isVisible()) {
				_details->hide();
			}
			break;
		case QEvent::Resize:
			// A resize caused by updateLayout itself also arrives here and is stopped by _laying.
			updateLayout();
			break;
		default:
			break;
		}
	}
	return false;
}
