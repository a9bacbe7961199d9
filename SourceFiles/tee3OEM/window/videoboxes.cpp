/*
 * Fills, lays out and paints the two boxes and passes their results to callbacks. The member box
 * turns ids into records once, in its constructor; the list view then asks it for row counts,
 * painting and click handling, with a row's index being its place in _candidateIds. Picks live in
 * two lists, those set from outside and those clicked here, and both count towards the title and
 * the limit. Confirming hands over the two merged. The inform box keeps no state beyond its
 * widgets and callbacks.
 */
#include "tee3OEM/window/videoboxes.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/text/text_elide.h"
#include "lang/lang.h"
#include "style/style.h"
#include "tee3OEM/window/videomemberlistview.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// The gap is measured from the outer right edge to the widget's right edge: outer width 400, gap
// 10 and widget width 80 give x = 310. The widget must already have its final width.
void placeRight(QWidget *widget, int right, int y, int outerWidth) {
	widget->move(outerWidth - right - widget->width(), y);
}

} // namespace

VideoMemberListBox::VideoMemberListBox(QWidget *parent, const QStringList &candidates, const QString &title,
	const QString &description, int mode, ConfirmCallback onConfirm, CancelCallback onCancel)
: QWidget(parent)
, _mode(mode)
, _title(title)
, _description(description)
, _onConfirm(std::move(onConfirm))
, _onCancel(std::move(onCancel))
, _maxCount(mode == ModeSubscribe ? kMeetingReceivedVideosMax : kMeetingOthersMax) {
	_listView = new ListView(this, this, this);
	_confirmButton = new BoxButton(this, lang(mode == ModeSubscribe ? lng_box_ok : lng_voip_btn_invite),
		st::attentionBoxButton);
	_cancelButton = new BoxButton(this, lang(lng_voip_btn_cancel), st::attentionBoxButton);
	for (const auto &id : candidates) {
		const auto user = Xmpp::peerData()->user(id);
		// Unknown users, the user himself and repeats get no row. Rows are keyed by user->name(),
		// so the ids given to setChosenMembers and setCameraMembers must have that form to match.
		if (!user || user->isSelf() || _candidateMap.contains(user->name())) {
			continue;
		}
		const auto record = new VideoCandidateRecord();
		record->name = user->name();
		record->nickname = user->nickname();
		record->departmentPrefix = user->departmentPrefix();
		// elideWidth starts at 0, so the first paint of a row with any width shortens this text
		// where needed.
		record->displayName = record->elided = user->displayName();
		record->pinyinName = user->pinyinName();
		record->photo = user->photo();
		_candidateMap.insert(record->name, record);
		// QMap sorts by key, so the order of the candidates is kept in this separate list.
		_candidateIds.push_back(record->name);
	}
	// The box is not shown yet, so Qt holds the resize event back until it is. That lets
	// resizeEvent use the labels, which are made only further down.
	resize(int(st::boxWideWidth), (parent ? parent->height() : 600) - 2 * int(st::boxTitleHeight));
	_listView->margins = QMargins(convertScale(1), convertScale(1), convertScale(1), convertScale(1));
	// _candidateIds has to be full by now, because rowCount answers from it.
	_listView->refresh();
	connect(_confirmButton, &BoxButton::clicked, this, &VideoMemberListBox::onConfirm);
	connect(_cancelButton, &BoxButton::clicked, this, &VideoMemberListBox::onCancel);

	const auto makeLabel = [this](const QString &text, QColor color, const style::font &font) {
		const auto label = new QLabel(this);
		label->setTextFormat(Qt::PlainText);
		auto palette = label->palette();
		palette.setColor(QPalette::WindowText, color);
		label->setPalette(palette);
		auto qfont = font->qfont;
		qfont.setPointSize(font->size());
		label->setFont(qfont);
		label->setText(text);
		label->adjustSize();
		// paintEvent draws both texts itself; the labels serve only for measuring. Hiding them
		// explicitly keeps them hidden when the box is shown, or the texts would appear twice.
		label->hide();
		return label;
	};
	_titleLabel = makeLabel(title, Qt::white, st::boxTitleFont);
	_descLabel = makeLabel(description, Qt::lightGray, st::statusFont);
}

VideoMemberListBox::~VideoMemberListBox() {
	// The records are plain structs without a QObject parent, so nothing else deletes them.
	qDeleteAll(_candidateMap);
}

// With the title "Add", one chosen and two added members give "Add(3)"; with no picks the title
// stays bare.
QString VideoMemberListBox::titleText() const {
	const auto count = pickedCount();
	return count > 0 ? _title + QStringLiteral("(") + QString::number(count) + QStringLiteral(")") : _title;
}

void VideoMemberListBox::paintEvent(QPaintEvent *) {
	Painter p(this);
	const auto w = width(), h = height();
	const auto titleHeight = int(st::boxTitleHeight);
	p.fillRect(rect(), st::boxBg->brush);
	p.fillRect(0, 0, w, titleHeight, (cSecurityMode() ? st::boxBlueTitleSecBg : st::boxBlueTitleBg)->brush);
	p.setFont(st::boxTitleFont->qfont);
	p.setPen(st::white->pen);
	p.drawTextLeft(st::boxBlueTitlePosition.x(), st::boxBlueTitlePosition.y(), w, titleText());
	if (!_description.isEmpty()) {
		p.setFont(st::statusFont->qfont);
		p.setPen(st::titleStatusColor->pen);
		// Centred in the strip that resizeEvent keeps free for the description, so both must go by
		// the height of _descLabel.
		p.drawTextLeft((w - st::statusFont->width(_description)) / 2,
			titleHeight + (_descLabel->height() - st::statusFont->height) / 2, w, _description);
	}
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(0, h - titleHeight, w, h - titleHeight);
}

void VideoMemberListBox::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	const auto w = width(), h = height();
	const auto titleHeight = int(st::boxTitleHeight);
	_titleLabel->move(convertScale(10), (titleHeight - _titleLabel->height()) / 2);
	_descLabel->move((w - _descLabel->width()) / 2, titleHeight);
	const auto d = _description.isEmpty() ? 0 : _descLabel->height();
	// The button strip is as high as the title. With a height of 600, a title of 50 and a
	// description of 20, the list starts at 70 and is 480 high.
	_listView->setGeometry(0, titleHeight + d, w, h - titleHeight - d - titleHeight);
	const auto right = st::boxButtonPadding.right();
	const auto y = (h - titleHeight) + (titleHeight - _confirmButton->height()) / 2;
	placeRight(_confirmButton, right, y, w);
	placeRight(_cancelButton, right + _confirmButton->width(), y, w);
}

int VideoMemberListBox::rowCount(ListView *) {
	return _candidateIds.size();
}

void VideoMemberListBox::prepareRow(ListView *view, int index, int) {
	if (const auto row = view->row(index)) {
		row->margins = QMargins(convertScale(10), 0, convertScale(10), 0);
		row->setHeight(convertScale(50));
	}
}

void VideoMemberListBox::paintRow(Painter &p, ListView *view, int index, int state) {
	if (index < 0 || index >= _candidateIds.size()) {
		return;
	}
	const auto id = _candidateIds[index];
	const auto record = _candidateMap.value(id);
	const auto row = view->row(index);
	if (!record || !row) {
		return;
	}
	const auto W = row->width(), H = row->height();
	// R is the right limit for the camera picture, and the check mark moves it left. With a box
	// width of 400, padding 10 and a check 20 wide, R becomes 370; a camera 24 wide with a gap of
	// 10 then starts at 336.
	auto R = width();
	const auto isPicked = picked(id);
	p.save();
	if (isPicked) {
		p.fillRect(0, 1, W, H - 1, st::dlgActiveSecBG->brush);
		// Only members picked by a click here get the check mark; those set from outside show just
		// the background.
		if (_addedIds.contains(id)) {
			const auto &check = st::contactsCheckActiveIcon;
			const auto factor = std::max(cIntRetinaFactor(), 1);
			const auto right = st::contactsPadding.right();
			p.paintSpriteAt(right, (H - check.height() / factor) / 2, width(), check);
			R -= right + check.width() / factor;
		}
	} else if (state & RowStateOver) {
		p.fillRect(0, 1, W, H - 1, st::contactsBgOver->brush);
	}
	p.restore();
	if (_cameraIds.contains(id)) {
		// The picture of a camera that is on: "video_camera" is the struck-through one of the open
		// button, shown while a camera is off.
		const auto &camera = artPicture("video_camera_close");
		// A pixmap's width counts device pixels: 48 at a ratio of 2 takes up 24 on the row.
		const auto ratio = std::max(camera.devicePixelRatio(), 1.);
		const auto cw = int(camera.width() / ratio), ch = int(camera.height() / ratio);
		p.drawPixmap(R - convertScale(10) - cw, (H - ch) / 2, camera);
	}
	const auto P = int(st::msgPhotoSize);
	paintMeetingAvatar(p, record->photo, convertScale(10), convertScale(10), P);
	const auto x = convertScale(10) + P + convertScale(10);
	p.setFont(st::contactsNameFont->qfont);
	p.setPen((isPicked ? st::white : st::black)->pen);
	// Shortened again only when the row width changes; other paints reuse the stored text.
	if (W != record->elideWidth) {
		// Shortened from the full name each time, so a wider row shows more again.
		record->elided = record->displayName;
		if (!record->departmentPrefix.isEmpty()) {
			// The prefix is not empty here, so the last argument cannot go below zero.
			record->elided = TextElide::elideTextMiddle(record->displayName,
				W - (x + P + convertScale(10) + convertScale(10)), st::contactsNameFont,
				record->departmentPrefix.size() - 1);
		}
		record->elideWidth = W;
	}
	// drawText takes the baseline, not the top, hence the added ascent.
	p.drawText(x, convertScale(10) + (P - st::contactsStatusFont->height) / 2 + st::contactsStatusFont->ascent,
		record->elided);
}

// Toggles one row. In the subscribe mode a chosen member can be dropped, and clicking it again
// puts it into _addedIds, so it comes back with a check mark.
void VideoMemberListBox::clickRow(int index) {
	if (index < 0 || index >= _candidateIds.size()) {
		return;
	}
	const auto id = _candidateIds[index];
	if (_chosenIds.contains(id)) {
		// Members already in the meeting stay picked in the add mode.
		if (_mode != ModeSubscribe) {
			return;
		}
		_chosenIds.removeAll(id);
	} else if (_addedIds.contains(id)) {
		// Unpicking is handled before the limit is tested, so a full box can still be changed.
		// With a limit of 3, one chosen and two added, a click on a fourth row does nothing until
		// a pick is dropped.
		_addedIds.removeAll(id);
	} else if (_maxCount >= 1 && pickedCount() >= _maxCount) {
		return;
	} else {
		_addedIds.push_back(id);
	}
	_listView->updateRow(index);
	// The title shows the count, so the box is repainted as well as the row.
	update();
}

void VideoMemberListBox::mouseEventItemIndex(ListView *, qint32 index, MouseEventType type) {
	// The mode arrives as a plain int; with a value outside the enum, mouse clicks are ignored.
	if (type == MouseEventTypeClick && (_mode == ModeSubscribe || _mode == ModeAdd)) {
		clickRow(index);
	}
}

void VideoMemberListBox::rowCursor(ListView *, int index, MouseEventType type, int *cursorShape) {
	if (type != MouseEventTypeMove || index < 0 || index >= _candidateIds.size()) {
		return;
	}
	// Follows clickRow: a member already chosen cannot be unpicked in the add mode, so its row
	// gets no hand.
	if (_mode == ModeSubscribe || (_mode == ModeAdd && !_chosenIds.contains(_candidateIds[index]))) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

void VideoMemberListBox::onConfirm() {
	if (!_onConfirm) {
		return;
	}
	// The callback receives the whole selection, not just the changes, and it may be empty.
	// Clicked members come first: added c with chosen a and b gives c, a, b.
	auto result = _addedIds;
	for (const auto &id : _chosenIds) {
		if (!result.contains(id)) {
			result.push_back(id);
		}
	}
	_onConfirm(this, result);
}

void VideoMemberListBox::onCancel() {
	if (_onCancel) {
		_onCancel(this);
	}
}

VideoInformBox::VideoInformBox(QWidget *parent, const QString &text, const QString &confirmText, Callback onConfirm,
	const QString &cancelText, Callback onCancel)
: TWidget(parent)
, _onConfirm(std::move(onConfirm))
, _onCancel(std::move(onCancel)) {
	_label = new QLabel(this);
	_label->setTextFormat(Qt::PlainText);
	_label->setText(text);
	_confirmButton = new BoxButton(this, confirmText.isEmpty() ? lang(lng_box_ok) : confirmText,
		st::attentionBoxButton);
	_cancelButton = new BoxButton(this, cancelText, st::attentionBoxButton);
	resize(int(st::reviewStyleInformBoxWidth), int(st::reviewStyleInformBoxHeight));
	_label->adjustSize();
	_cancelButton->resizeToText();
	// The button exists even without a text, so the layout and cancelButton() need no null check.
	_cancelButton->setVisible(!cancelText.isEmpty());
	connect(_confirmButton, &BoxButton::clicked, this, &VideoInformBox::onConfirm);
	connect(_cancelButton, &BoxButton::clicked, this, &VideoInformBox::onCancel);
}

QString VideoInformBox::text() const {
	return _label->text();
}

void VideoInformBox::resizeEvent(QResizeEvent *e) {
	TWidget::resizeEvent(e);
	_label->move(int(st::reviewStyleInformBoxMarginLeft), int(st::reviewStyleInformBoxMarginTop));
	const auto right = st::boxButtonPadding.right();
	const auto y = height() - st::boxButtonPadding.bottom() - _confirmButton->height();
	placeRight(_confirmButton, right, y, width());
	// Reads the confirm button's x, so that one is placed first. With a width of 400, padding 10
	// and buttons 80 and 70 wide, confirm lands at 310 and cancel at 230.
	_cancelButton->move(_confirmButton->x() - _cancelButton->width() - right, y);
}

void VideoInformBox::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	// Only the exposed part is filled; the text is drawn by the label, a child widget on top.
	p.fillRect(e->rect(), Qt::white);
}

void VideoInformBox::onConfirm() {
	if (_onConfirm) {
		_onConfirm(this);
	}
}

void VideoInformBox::onCancel() {
	if (_onCancel) {
		_onCancel(this);
	}
}
