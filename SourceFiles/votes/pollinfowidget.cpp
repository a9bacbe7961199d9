#include "pollinfowidget.h"

#include "attachmentdownloadwidget.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "pollcommon.h"
#include "pollresultwidget.h"
#include "pollwindow.h"
#include "style/style.h"
#include "voteshost.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int kFeedbackLimit = 300;
constexpr int kSubjectLimit = 1000;

} // namespace

PollInfoWidget::PollInfoWidget(PollWindow *window, const Metrics &metrics)
: TWidget(window)
, _window(window)
, _m(metrics)
, _photo(Xmpp::blankPeerImage()) {
	_author = new FlatLabel(this, QString(), st::introLogo, st::introLabelTextStyle);
	_status = plainLabel(this, QString());
	_status->setFont(sizedFont(st::voteListSubjectFont, 12));
	setTextColor(_status, st::contactsStatusFg->color);
	_refresh = new LinkButton(this, lang(lng_refresh), st::btnDefLink);
	_closeLink = new LinkButton(this, lang(_m.closeText), st::btnDefLink);
	_subject = new ScrollableLabel(this, QString(), st::taMsgField);
	_subject->setTextFont(sizedFont(st::contactsNameFont, 18));
	_subject->setMinHeight(_m.subjectMinHeight);
	_subject->setMaxHeight(_m.subjectMaxHeight);
	_subject->setMaxLength(kSubjectLimit);
	_visibility = plainLabel(this, QString());
	_visibility->hide();
	_attachmentTitle = plainLabel(this, lang(_m.attachmentText));
	_deleteLink = new LinkButton(this, lang(_m.deleteText), st::btnDefLink);
	_feedbackTitle = plainLabel(this, QString());
	_feedback = new FlatTextarea(this, st::taMsgField, lang(_m.feedbackPlaceholder));
	_feedback->setFont(st::mentionFont->qfont);
	_feedback->setMinHeight(_m.feedbackHeight);
	_feedback->setMaxHeight(_m.feedbackHeight);
	_feedback->setMaxLength(kFeedbackLimit);
	_feedback->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	_tip = new AutoHideLabel(this);
	_tip->setTextFormat(Qt::PlainText);
	setTextColor(_tip, Qt::red);
	_tip->adjustSize();
	_tip->hide();
	_subject->show();
	connect(&votesHost(), &VotesHost::imageLoaded, this, [this] { update(); });
	for (const auto widget : std::initializer_list<QWidget*>{ _refresh, _closeLink, _deleteLink, _attachmentTitle }) {
		widget->hide();
	}
}

bool PollInfoWidget::showCommon(quint64 id, const QString &originator, const QString &subject, int subjectFontSize,
		int status, bool answered, int visibility, const QString &visibilityText, const QString &roomName,
		const PollAttachments &attachments, const QString &myFeedback) {
	const auto peers = Xmpp::peerData();
	const auto user = peers ? peers->user(originator) : nullptr;
	if (!user) {
		return false;
	}
	setFocus();
	if (_shownId != id) {
		_tip->hide();
	}
	_shownId = id;
	_canVote = (status == 0) && !answered;
	_isOriginator = (originator == Xmpp::self());
	_canSeeResults = mayScanResults(visibility, _isOriginator, _window->groupName());
	_visibility->setText(visibilityText);
	_visibility->adjustSize();
	_visibility->setHidden(_canVote || !_canSeeResults);
	_photo = user->photo();
	_author->setText(user->displayName());
	_status->setText(_m.statusText(status));
	_status->adjustSize();
	_subject->setTextFont(sizedFont(st::contactsNameFont, subjectFontSize));
	_subject->setText(subject);

	clearAttachments();
	for (const auto &[url, name] : attachments) {
		const auto row = _m.attachmentRow(this, url, name, roomName, id, _subject->width());
		row->resize(_subject->width(), _m.downloadHeight);
		const auto key = row->key();
		if (const auto existing = _attachmentRows.value(key)) {
			existing->hide();
			existing->deleteLater();
		}
		_attachmentRows.insert(key, row);
		_attachmentOrder.removeAll(key);
		_attachmentOrder.append(key);
		row->show();
	}
	_attachmentTitle->setVisible(!attachments.isEmpty());
	_feedback->setTextFast(myFeedback);
	_feedback->setReadOnly(status == 1);
	_deleteLink->setVisible(_isOriginator);
	_closeLink->setVisible(status == 0 && _isOriginator);
	_refresh->setVisible(status == 0);
	return true;
}

void PollInfoWidget::clearAttachments() {
	for (const auto row : std::as_const(_attachmentRows)) {
		row->hide();
		row->deleteLater();
	}
	_attachmentRows.clear();
	_attachmentOrder.clear();
}

QList<AttachmentDownloadWidget*> PollInfoWidget::attachmentRows() const {
	QList<AttachmentDownloadWidget*> result;
	for (const auto &key : _attachmentOrder) {
		result.append(_attachmentRows.value(key));
	}
	return result;
}

void PollInfoWidget::clearCommon() {
	_shownId = kNoPollId;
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
	clearAttachments();
	_feedback->setTextFast(QString());
	_feedbackTitle->clear();
	_tip->hide();
}

void PollInfoWidget::showOverShade(PollResultWidget *view, int width, int height) {
	_window->showShade();
	connect(view, &PollResultWidget::closed, this, &PollInfoWidget::onVoteOptionBoxClosed);
	view->setGeometry((_window->width() - width) / 2, (_window->height() - height) / 2, width, height);
	view->show();
	view->raise();
}

void PollInfoWidget::onVoteOptionBoxClosed() {
	_window->hideShade();
}

void PollInfoWidget::onSubjectResize() {
	updateLayout();
}

int PollInfoWidget::placeAttachments(int y) {
	if (_attachmentOrder.isEmpty()) {
		return y;
	}
	const auto half = _m.skip / 2;
	_attachmentTitle->move(_subject->x(), y);
	y += _attachmentTitle->height() + half;
	for (const auto &key : std::as_const(_attachmentOrder)) {
		const auto row = _attachmentRows.value(key);
		// Made before the subject had its width.
		row->resize(_subject->width(), row->height());
		row->move(_attachmentTitle->x(), y);
		y += row->height() + half;
	}
	return y;
}

void PollInfoWidget::showTip(const QString &text) {
	_tip->setText(text);
	_tip->adjustSize();
	_tip->move((width() - _tip->width()) / 2, _tip->y());
	_tip->show();
}

void PollInfoWidget::askOriginator(const QString &question, std::function<void(PollWindow*, quint64)> act) {
	if (_shownId == kNoPollId || !_isOriginator) {
		return;
	}
	const auto id = _shownId;
	const auto window = _window;
	_window->ask(question, [window, id, act] { act(window, id); });
}

void PollInfoWidget::keyPressEvent(QKeyEvent *e) {
	if (!_feedback->hasFocus() && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
		if (e->key() == Qt::Key_Down) {
			_window->selectNext();
		} else {
			_window->selectPrevious();
		}
		e->accept();
		return;
	}
	TWidget::keyPressEvent(e);
}

void PollInfoWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	paintRoundAvatar(p, _photo, QRect(_m.marginLeft, _m.marginTop, _m.avatar, _m.avatar), devicePixelRatioF());
}
