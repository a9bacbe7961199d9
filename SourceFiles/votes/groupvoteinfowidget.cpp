#include "groupvoteinfowidget.h"

#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "gui/text/text.h"
#include "groupvotebox.h"
#include "lang/lang.h"
#include "style/style.h"
#include "voteinformbox.h"
#include "voterecords.h"
#include "voteshost.h"
#include "xmppgroup.h"
#include "xmppmanager.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QKeyEvent>

namespace {

constexpr int kFeedbackLimit = 300;
constexpr int kSubjectLimit = 1000;

void setTextColor(QLabel *label, const QColor &color) {
	auto palette = label->palette();
	palette.setColor(QPalette::WindowText, color);
	label->setPalette(palette);
}

QFont sizedFont(const style::font &font, int pixelSize) {
	auto result = font->qfont;
	result.setPixelSize(pixelSize);
	return result;
}

Xmpp::Group *lookUpGroup(const QString &name) {
	const auto peers = Xmpp::peerData();
	return (peers && !name.isEmpty()) ? peers->group(name) : nullptr;
}

} // namespace

GroupVoteInfoWidget::GroupVoteInfoWidget(GroupVoteBox *window)
: TWidget(window)
, _window(window)
, _photo(Xmpp::blankPeerImage()) {
	_author = new FlatLabel(this, QString(), st::introLogo, st::introLabelTextStyle);
	_status = new QLabel(this);
	_status->setFont(sizedFont(st::voteListSubjectFont, 12));
	setTextColor(_status, st::contactsStatusFg->color);
	_refresh = new LinkButton(this, lang(lng_refresh), st::btnDefLink);
	_closeLink = new LinkButton(this, lang(lng_group_vote_close_vote), st::btnDefLink);
	_subject = new ScrollableLabel(this, QString(), st::taMsgField);
	_subject->setTextFont(sizedFont(st::contactsNameFont, 18));
	_subject->setMinHeight(st::voteStyleVoteInfoSubjectMinHeight);
	_subject->setMaxHeight(st::voteStyleVoteInfoSubjectMaxHeight);
	_subject->setMaxLength(kSubjectLimit);
	_mode = new QLabel(this);
	_polls = new QLabel(this);
	_pollers = new LinkButton(this, QString(), st::btnDefLink);
	_unpollers = new LinkButton(this, QString(), st::btnDefLink);
	_export = new LinkButton(this, lang(lng_group_vote_export_feedback), st::btnDefLink);
	_deleteLink = new LinkButton(this, lang(lng_group_vote_delete), st::btnDefLink);
	_attachmentTitle = new QLabel(lang(lng_group_vote_attachment_label), this);
	_voteButton = new FlatButton(this, lang(lng_group_vote), st::groupNewVoteButton);
	_visibility = new QLabel(this);
	_visibility->hide();
	_feedbackTitle = new QLabel(this);
	_feedback = new FlatTextarea(this, st::taMsgField, lang(lng_group_vote_feedback_ph));
	_feedback->setFont(st::mentionFont->qfont);
	_feedback->setMinHeight(st::voteStyleVoteInfoFeedbackHeight);
	_feedback->setMaxHeight(st::voteStyleVoteInfoFeedbackHeight);
	_feedback->setMaxLength(kFeedbackLimit);
	_feedback->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	_modify = new LinkButton(this, lang(lng_group_vote_modiry_feedback), st::btnDefLink);
	_modify->hide();
	_tip = new AutoHideLabel(this);
	setTextColor(_tip, Qt::red);
	_tip->hide();
	_optionList = new ListView(this, this, this);
	_details = new LinkButton(nullptr, lang(lng_box_show_profile), st::btnDefLink);
	_optionList->addInnerWidget(_details);
	_details->hide();

	for (const auto label : { _status, _mode, _polls, _visibility, _feedbackTitle, static_cast<QLabel*>(_tip),
			_attachmentTitle }) {
		// Texts of other members and of the server are never markup.
		label->setTextFormat(Qt::PlainText);
	}

	_subject->show();
	connect(_subject, &ScrollableLabel::resized, this, &GroupVoteInfoWidget::onSubjectResize);
	_optionList->refresh();
	_tip->adjustSize();
	_tip->hide();
	connect(&votesHost(), &VotesHost::imageLoaded, this, [this] { update(); });

	connect(_refresh, &Button::clicked, this, &GroupVoteInfoWidget::onRefreshVote);
	connect(_closeLink, &Button::clicked, this, &GroupVoteInfoWidget::onCloseVote);
	connect(_pollers, &Button::clicked, this, &GroupVoteInfoWidget::onShowAllPollers);
	connect(_unpollers, &Button::clicked, this, &GroupVoteInfoWidget::onShowAllUnpollers);
	connect(_deleteLink, &Button::clicked, this, &GroupVoteInfoWidget::onDeleteVote);
	connect(_voteButton, &Button::clicked, this, &GroupVoteInfoWidget::onVote);
	connect(_modify, &Button::clicked, this, &GroupVoteInfoWidget::onModifyFeedback);
	connect(_details, &Button::clicked, this, &GroupVoteInfoWidget::onDeatils);
	if (cNoFile()) {
		_export->hide();
	} else {
		connect(_export, &Button::clicked, this, &GroupVoteInfoWidget::onExportFeedback);
	}
	_optionList->installEventFilter(this);
	for (const auto widget : { _pollers, _unpollers, _export, _deleteLink, _closeLink, _refresh }) {
		widget->hide();
	}
	_voteButton->hide();
	_attachmentTitle->hide();
	_polls->hide();
}

quint64 GroupVoteInfoWidget::currentVoteId() const {
	return _vote ? _vote->voteId : kNoPollId;
}

void GroupVoteInfoWidget::setVoteInfo(GroupVoteInfo *vote) {
	const auto peers = Xmpp::peerData();
	const auto originator = (vote && peers) ? peers->user(vote->originator) : nullptr;
	if (!vote || !originator) {
		return;
	}
	setFocus();
	if (!_vote || _vote->voteId != vote->voteId) {
		_tip->hide();
	}
	_vote = vote;
	_canVote = (vote->status == 0) && !vote->result.myResult;
	_isOriginator = (vote->originator == Xmpp::self());

	QString visibility, tooltip;
	switch (vote->visiblePersonnel) {
	case PollVisibleOneself:
		_canSeeResults = _isOriginator;
		visibility = lang(lng_group_vote_scan_self);
		tooltip = lang(_isOriginator ? lng_group_vote_scan_self_tooltip : lng_group_vote_scan_initiator_tooltip);
		break;
	case PollVisibleOwnerAndAdministrators: {
		const auto group = lookUpGroup(_window->groupName());
		const auto self = Xmpp::self();
		_canSeeResults = _isOriginator
			|| (group && (group->owner() == self || group->groupManagers().contains(self)));
		visibility = lang(lng_group_vote_scan_owner_and_admin);
		tooltip = lang(lng_group_vote_scan_owner_and_admin_tooltip);
	} break;
	case PollVisibleAll:
		_canSeeResults = true;
		visibility = lang(lng_group_vote_scan_all);
		tooltip = lang(lng_group_vote_scan_all_tooltip);
		break;
	default:
		_canSeeResults = false;
		break;
	}
	_visibility->setText(visibility);
	_visibility->adjustSize();
	_visibility->setHidden(_canVote || !_canSeeResults);
	_voteButton->setToolTip(tooltip.toHtmlEscaped());

	_photo = originator->photo();
	_author->setText(originator->displayName());
	_status->setText(groupVoteStatusText(vote->status));
	_status->adjustSize();
	_subject->setTextFont(sizedFont(st::contactsNameFont, groupVoteSubjectFontSize(vote->subject.size())));
	_subject->setText(vote->subject);
	_mode->setText((vote->maxOptionCount == 1) ? QString(lang(lng_group_vote_type_single))
		: QString(lng_group_vote_type_multi(lt_number, QString::number(vote->maxOptionCount))));
	_mode->adjustSize();
	_polls->setText(lng_group_vote_poll_count(lt_number, QString::number(vote->result.totalCount)));
	_polls->adjustSize();
	_pollers->setText(lng_group_vote_poller_count(lt_number,
		QString::number(vote->result.votedResults.size())));
	_unpollers->setText(lng_group_vote_unpoller_count(lt_number,
		QString::number(vote->result.unvotedResults.size())));
	_options = vote->options;

	clearAttachments();
	for (const auto &[url, name] : vote->attachments) {
		const auto key = qMakePair(groupVoteFileKey(vote->roomName, vote->voteId, url), url);
		auto row = new QLabel(name, this);
		row->setTextFormat(Qt::PlainText);
		row->adjustSize();
		row->resize(qMax(row->width(), _subject->width()), st::voteStyleVoteInfoDownloadHeight);
		if (const auto existing = _attachmentRows.value(key)) {
			existing->hide();
			existing->deleteLater();
		}
		_attachmentRows.insert(key, row);
		_attachmentOrder.removeAll(key);
		_attachmentOrder.append(key);
		row->show();
	}

	_feedbackTitle->setText(lang(_canVote ? lng_group_vote_feedback_title : lng_group_vote_my_feedback_title));
	_feedbackTitle->adjustSize();
	_feedback->setTextFast(QString());
	if (vote->result.myResult && !vote->result.myResult->feedback.isEmpty()) {
		_feedback->setTextFast(vote->result.myResult->feedback);
	}
	_selectedOptions.clear();
	_optionList->refresh();
	_details->hide();

	_modify->setVisible(!_canVote && vote->status != 1);
	_feedback->setReadOnly(vote->status == 1);
	_deleteLink->setVisible(_isOriginator);
	_polls->setVisible(_canSeeResults);
	_pollers->setVisible(_canSeeResults);
	_unpollers->setVisible(_canSeeResults);
	_export->setVisible(_canSeeResults && !cNoFile());
	_voteButton->setVisible(_canVote);
	_attachmentTitle->setVisible(!vote->attachments.isEmpty());
	_closeLink->setVisible(vote->status == 0 && _isOriginator);
	_refresh->setVisible(vote->status == 0);
	updateLayout();
	update();
}

void GroupVoteInfoWidget::clearAttachments() {
	for (const auto row : std::as_const(_attachmentRows)) {
		row->hide();
		row->deleteLater();
	}
	_attachmentRows.clear();
	_attachmentOrder.clear();
}

void GroupVoteInfoWidget::clearVoteInfo() {
	_vote = nullptr;
	_canVote = true;
	_isOriginator = false;
	_canSeeResults = false;
	_visibility->clear();
	_visibility->adjustSize();
	_visibility->hide();
	setFocus();
	_photo = Xmpp::blankPeerImage();
	_author->setText(QString());
	_status->clear();
	_subject->setText(QString());
	_mode->clear();
	clearAttachments();
	_polls->clear();
	_pollers->setText(QString());
	_unpollers->setText(QString());
	_options.clear();
	_optionList->refresh();
	_selectedOptions.clear();
	_feedback->setTextFast(QString());
	_feedbackTitle->clear();
	_modify->hide();
	_tip->hide();
	_details->hide();
	updateLayout();
}

void GroupVoteInfoWidget::showTip(const QString &text) {
	_tip->setText(text);
	_tip->adjustSize();
	_tip->move((width() - _tip->width()) / 2, _tip->y());
	_tip->show();
}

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
	_status->move(_author->x(), qMin(bottom(_author) + S, T + A));
	_refresh->move(right(_status) + S, _status->y() + (_status->height() - _refresh->height()) / 2);
	_subject->setGeometry(L, T + A + 2 * S, W - L - R, _subject->height());
	_mode->move(_subject->x(), bottom(_subject) + 2 * S);
	_polls->move(W - _polls->width() - R, _mode->y());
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
	if (_canVote) {
		y += _voteButton->height() + 2 * S;
		_tip->move((W - _tip->width()) / 2, bottom(_voteButton) + S / 2);
	} else {
		y += S;
	}
	if (!_visibility->isHidden()) {
		_visibility->move(_subject->x(), y);
		y += _visibility->height() + 2 * S;
	}
	if (!_attachmentOrder.isEmpty()) {
		_attachmentTitle->move(_subject->x(), y);
		y += _attachmentTitle->height() + S / 2;
		for (const auto &key : std::as_const(_attachmentOrder)) {
			const auto row = _attachmentRows.value(key);
			row->move(_attachmentTitle->x(), y);
			y += row->height() + S / 2;
		}
	}
	_feedbackTitle->move(_subject->x(), y);
	_feedback->setGeometry(_subject->x(), bottom(_feedbackTitle) + S, _optionList->width(),
		st::voteStyleVoteInfoFeedbackHeight);
	_modify->move(_feedback->x(), bottom(_feedback) + S);
	if (!_canVote) {
		_tip->move((W - _tip->width()) / 2, _modify->y());
	}
	fitHeight();
	update();
	_laying = false;
}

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
	return st::contactsCheckPosition.x() + st::contactsCheckActiveIcon.width() + 10;
}

int GroupVoteInfoWidget::optionTextWidth(int rowWidth) const {
	return rowWidth - optionTextLeft() - int(st::voteStyleVoteInfoOptionItemLeft) - int(st::contactsScroll.width)
		- int(st::voteStyleSkip) / 2;
}

int GroupVoteInfoWidget::rowCount(ListView *view) {
	return _options.size();
}

void GroupVoteInfoWidget::prepareRow(ListView *view, int index, int width) {
	const auto row = view->row(index);
	if (!row || index < 0 || index >= _options.size()) {
		return;
	}
	const auto S = int(st::voteStyleSkip);
	row->margins = QMargins(S / 2, 0, S / 2, 0);
	const auto font = style::font(groupVoteOptionFontSize(_options.at(index).size()), st::contactsNameFont->flags(),
		st::contactsNameFont->family());
	Text text;
	text.setText(font, _options.at(index));
	row->setHeight(int(st::voteStyleVoteInfoOptionItemHeight) - text.minHeight()
		+ text.heightForWidth(optionTextWidth(width)));
}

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
		p.fillRect(QRect(0, 1, int(qMin<quint64>(share, rowWidth)), rowHeight - 1), st::voteSelectOptionColor->brush);
	}
	if (state & RowStateOver) {
		p.fillRect(rect, QColor(0, 0, 0, 10));
	}
	const auto checked = _canVote ? _selectedOptions.contains(unsigned(index))
		: (_vote->result.myResult && _vote->result.myResult->optionIndexes.contains(index));
	if (checked) {
		const auto &check = artPicture("vote_option_check");
		const auto checkHeight = int(check.height() / check.devicePixelRatio());
		p.drawPixmap(st::contactsCheckPosition.x(), (rowHeight - checkHeight) / 2, check);
	}
	const auto font = style::font(groupVoteOptionFontSize(_options.at(index).size()), st::contactsNameFont->flags(),
		st::contactsNameFont->family());
	Text text;
	text.setText(font, _options.at(index));
	const auto textWidth = optionTextWidth(rowWidth);
	p.setFont(font->qfont);
	p.setPen(st::linksDateColor->pen);
	text.draw(p, optionTextLeft(), (rowHeight - text.heightForWidth(textWidth)) / 2, textWidth, Qt::AlignLeft);
	if (_canSeeResults) {
		const auto polls = lng_group_vote_poll_count(lt_number, QString::number(count));
		p.setFont(st::contactsNameFont->qfont);
		const auto rightEdge = rowWidth - row->margins.right() - int(st::historyScroll.width);
		p.drawText(rightEdge - st::contactsNameFont->width(polls), 15 + st::contactsNameFont->ascent, polls);
	}
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(int(st::voteStyleSkip), rowHeight - 1,
		rowWidth - int(st::contactsScroll.width) - row->margins.right(), rowHeight - 1);
}

void GroupVoteInfoWidget::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (_vote && index >= 0 && index < _options.size() && (_canVote || _canSeeResults)) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

QColor GroupVoteInfoWidget::backgroundColor(ListView *view) {
	return Qt::white;
}

void GroupVoteInfoWidget::rowsLaidOut() {
	updateLayout();
}

void GroupVoteInfoWidget::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto row = view->row(index);
	if (!_vote || !row || index < 0 || index >= _options.size()) {
		return;
	}
	if (type == MouseEventTypeClick && _canVote) {
		const auto option = unsigned(index);
		if (_selectedOptions.contains(option)) {
			_selectedOptions.removeAll(option);
		} else {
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
		_details->move(rowWidth - int(st::voteStyleVoteInfoDetailRight) - _details->width(),
			row->top() + (row->height() - _details->height()) / 2);
		_details->setProperty("group_vote_target_index", index);
	}
}

void GroupVoteInfoWidget::openOptionResults(int index) {
	if (!_vote || index < 0 || index >= _vote->options.size()) {
		return;
	}
	QList<UserVoteResult*> chosen;
	for (const auto result : std::as_const(_vote->result.votedResults)) {
		if (result && result->optionIndexes.contains(index)) {
			chosen.append(result);
		}
	}
	if (chosen.isEmpty()) {
		return;
	}
	// The result lists come with the result view.
}

void GroupVoteInfoWidget::onDeatils() {
	if (!_vote || !_canSeeResults) {
		return;
	}
	// The index was set on an earlier hover; the vote shown now may have fewer options.
	openOptionResults(_details->property("group_vote_target_index").toInt());
}

void GroupVoteInfoWidget::onShowAllPollers() {
}

void GroupVoteInfoWidget::onShowAllUnpollers() {
}

void GroupVoteInfoWidget::onExportFeedback() {
}

void GroupVoteInfoWidget::onVoteOptionBoxClosed() {
	_window->hideShade();
}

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
			session->groupVoteSubmit(_window->groupName(), _vote->voteId, _selectedOptions, feedback);
		}
	}
}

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
			session->groupVoteSubmit(_window->groupName(), _vote->voteId, options, feedback);
		}
	}
}

void GroupVoteInfoWidget::onRefreshVote() {
	if (_vote) {
		if (const auto session = Xmpp::xmppManager()) {
			session->queryGroupVote(_window->groupName(), _vote->voteId);
		}
	}
}

void GroupVoteInfoWidget::askOriginator(const QString &question, bool close) {
	if (!_vote || !_isOriginator) {
		return;
	}
	_window->showShade();
	const auto id = _vote->voteId;
	const auto window = _window;
	auto box = new VoteInformBox(_window, question, lang(lng_box_ok), [window, id, close](QWidget *box) {
		box->hide();
		box->deleteLater();
		window->hideShade();
		if (const auto session = Xmpp::xmppManager()) {
			if (close) {
				session->closeGroupVote(window->groupName(), id);
			} else {
				session->deleteGroupVote(window->groupName(), id);
			}
		}
	}, lang(lng_cancel), [window](QWidget *box) {
		box->hide();
		box->deleteLater();
		window->hideShade();
	});
	box->showCentered(_window);
}

void GroupVoteInfoWidget::onCloseVote() {
	askOriginator(lang(lng_group_vote_close_vote_inform), true);
}

void GroupVoteInfoWidget::onDeleteVote() {
	askOriginator(lang(lng_group_vote_delete_vote_inform), false);
}

void GroupVoteInfoWidget::onSubjectResize() {
	updateLayout();
}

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
			updateLayout();
			break;
		default:
			break;
		}
	}
	return false;
}

void GroupVoteInfoWidget::keyPressEvent(QKeyEvent *e) {
	if (!_feedback->hasFocus() && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
		if (e->key() == Qt::Key_Down) {
			_window->selectNextVote();
		} else {
			_window->selectPreviousVote();
		}
		e->accept();
		return;
	}
	TWidget::keyPressEvent(e);
}

void GroupVoteInfoWidget::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto L = int(st::voteStyleVoteInfoMarginLeft), T = int(st::voteStyleVoteInfoMarginTop);
	const auto A = int(st::voteStyleVoteInfoAvatarSize);
	auto photo = _photo;
	if (!photo || photo->isNull()) {
		photo = Xmpp::defaultUserAvatar(0);
	} else if (!photo->isLoaded()) {
		photo->load();
		photo = Xmpp::defaultUserAvatar(0);
	}
	const auto ratio = devicePixelRatioF();
	auto image = photo->circleImage(int(A * ratio), int(A * ratio));
	image.setDevicePixelRatio(ratio);
	p.drawImage(QRect(L, T, A, A), image);
}
