/*
 * Draws the icon buttons that start a vote or a review, and lays out a fixed-size panel with a
 * text, a confirm button and an optional cancel button. The vote and review classes pass their
 * texts and style values to shared bases. After construction showCentered() places and shows the
 * panel; a click then runs the matching callback with the panel as its argument, and without a
 * callback nothing happens here.
 */
#include "voteinformbox.h"

#include "gui/art_pictures.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QPaintEvent>
#include <QPainter>

CreateNewPollBtn::CreateNewPollBtn(QWidget *parent, const QString &text, int iconLeft)
: FlatButton(parent, text, st::groupNewVoteButton)
, _iconLeft(iconLeft) {
}

void CreateNewPollBtn::paintEvent(QPaintEvent *e) {
	FlatButton::paintEvent(e);
	const auto &icon = artPicture("vote_create");
	if (icon.isNull()) {
		return;
	}
	// A pixmap's height is in device pixels but painting uses logical ones: a 48 pixel icon at
	// ratio 2 is 24 high, so a 40 high button gets it at y = 8.
	const auto iconHeight = int(icon.height() / icon.devicePixelRatio());
	QPainter p(this);
	p.drawPixmap(_iconLeft, (height() - iconHeight) / 2, icon);
}

CreateNewVoteBtn::CreateNewVoteBtn(QWidget *parent)
: CreateNewPollBtn(parent, lang(lng_group_vote_new_vote), int(st::voteStyleSkip)) {
}

CreateNewReviewBtn::CreateNewReviewBtn(QWidget *parent)
: CreateNewPollBtn(parent, lang(lng_group_review_new_review), int(st::reviewStyleSkip)) {
}

PollInformBox::PollInformBox(QWidget *parent, const Metrics &metrics, const QString &text, const QString &confirmText,
	Callback confirm, const QString &cancelText, Callback cancel)
: TWidget(parent)
, _metrics(metrics)
, _label(text, this)
, _confirm(this, confirmText.isEmpty() ? QString(lang(lng_box_ok)) : confirmText, st::attentionBoxButton)
, _cancel(this, cancelText, st::attentionBoxButton)
, _confirmCallback(std::move(confirm))
, _cancelCallback(std::move(cancel)) {
	// Notices may carry the server's or another member's text.
	_label.setTextFormat(Qt::PlainText);
	// The panel is still hidden, so Qt holds the resize event back until it is shown;
	// resizeEvent() then places the buttons by their final widths.
	resize(_metrics.width, _metrics.height);
	_label.adjustSize();
	_cancel.resizeToText();
	if (cancelText.isEmpty()) {
		_cancel.hide();
	}
	connect(&_confirm, &Button::clicked, this, &PollInformBox::onConfirm);
	connect(&_cancel, &Button::clicked, this, &PollInformBox::onCancel);
}

void PollInformBox::showCentered(QWidget *window) {
	const auto title = int(st::titleHeight);
	// The position counts from the parent's corner, so window has to be the parent. A 600 high
	// window with a 40 high title and a 200 high panel gives y = 40 + 360 / 2 = 220.
	move((window->width() - width()) / 2, title + (window->height() - title - height()) / 2);
	show();
	raise();
}

void PollInformBox::onConfirm() {
	if (_confirmCallback) {
		_confirmCallback(this);
	}
}

void PollInformBox::onCancel() {
	if (_cancelCallback) {
		_cancelCallback(this);
	}
}

void PollInformBox::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(e->rect(), Qt::white);
}

void PollInformBox::resizeEvent(QResizeEvent *e) {
	const auto &padding = st::boxButtonPadding;
	_label.move(_metrics.label);
	_confirm.move(width() - padding.right() - _confirm.width(), height() - padding.bottom() - _confirm.height());
	// Needs the confirm button already moved. At width 300 and right padding 10, a confirm button
	// 60 wide lands at x = 230 and a cancel button 50 wide at 170.
	_cancel.move(_confirm.x() - _cancel.width() - padding.right(), _confirm.y());
}

VoteInformBox::VoteInformBox(QWidget *parent, const QString &text, const QString &confirmText, Callback confirm,
	const QString &cancelText, Callback cancel)
: PollInformBox(parent, { int(st::voteStyleInformBoxWidth), int(st::voteStyleInformBoxHeight),
	QPoint(st::voteStyleInformBoxMarginLeft, st::voteStyleInformBoxMarginTop) }, text, confirmText, std::move(confirm),
	cancelText, std::move(cancel)) {
}

ReviewInformBox::ReviewInformBox(QWidget *parent, const QString &text, const QString &confirmText, Callback confirm,
	const QString &cancelText, Callback cancel)
: PollInformBox(parent, { int(st::reviewStyleInformBoxWidth), int(st::reviewStyleInformBoxHeight),
	QPoint(st::reviewStyleInformBoxMarginLeft, st::reviewStyleInformBoxMarginTop) }, text, confirmText,
	std::move(confirm), cancelText, std::move(cancel)) {
}
