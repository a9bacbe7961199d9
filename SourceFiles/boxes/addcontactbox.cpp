/*
 * Collects the name, picture and, for NewChannelKind, the description of a new group or
 * conference. onNext() checks the name and hands it on with the picture and the creation id to the
 * box that replaces this one. The picture takes a side trip: onPhoto() reads a file and opens a
 * crop box, whose ready signal brings the result to onPhotoReady(). photoArea() is the shared
 * measure for painting, hover, clicks and layout, and recountHeight() must run whenever the
 * description changes its height.
 */
#include "boxes/addcontactbox.h"

#include "boxes/contactsbox.h"
#include "boxes/organizationbox.h"
#include "boxes/layerwidget.h"
#include "boxes/photocropbox.h"
#include "core/constants.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/inputs/inputfield.h"
#include "gui/text/text_entity.h"
#include "lang/lang.h"
#include "storage/imagereader.h"

#include <QDateTime>
#include <QMouseEvent>

namespace {

constexpr int kNameMaxLength = 255;
constexpr int kDescriptionMaxLength = 120;
// Checked in onNext(), well below the 255 the field accepts, so a longer name can be typed and is
// then refused with a message. QString counts UTF-16 units: 15 letters pass, 16 do not, and an
// emoji may count as two or more.
constexpr int kNameLimit = 15;
// Pictures longer than ten times their other side are refused: 1000 x 100 passes, 1001 x 100 does
// not.
constexpr int kMaxSideRatio = 10;

QString namePlaceholder(int creating) {
	// Kinds are compared by order, so the number given to a new kind decides which text it gets
	// here and which branches it takes below.
	if (creating < GroupInfoBox::NewChannelKind) {
		return lang(lng_dlg_new_group_name);
	} else if (creating == GroupInfoBox::VoiceConferenceKind) {
		return lang(lng_voip_new_voice_conference);
	}
	return lang(lng_voip_new_video_conference);
}

} // namespace

GroupInfoBox::GroupInfoBox(int creating, bool back, Xmpp::Group *group)
: AbstractBox(int(st::boxWideWidth))
, _creating(creating)
, _group(group)
, a_photoOver(0.)
, _a_photoOver(makeAnimationFunc(this, &GroupInfoBox::animStep_photoOver))
, _title(new InputField(this, st::defaultInputField, namePlaceholder(creating)))
, _description(new InputArea(this, st::newGroupDescription, lang(lng_create_group_description)))
, _next(this, lang(creating == NewChannelKind ? lng_create_group_create : lng_create_group_next), st::defaultBoxButton)
, _cancel(this, lang(back ? lng_create_group_back : lng_cancel), st::cancelBoxButton) {
	if (creating == NewGroupKind || creating > NewChannelKind) {
		// Account, underscore and the current milliseconds make an id that differs between boxes
		// opened at different times. It is made once, because the crop box and the next box must
		// get the same one.
		_creationId = Xmpp::self() + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch());
	}
	setMouseTracking(true);
	_title->setMaxLength(kNameMaxLength);
	_description->setMaxLength(kDescriptionMaxLength);
	// Sized before recountHeight(), which reads the description's height.
	_description->resize(width() - st::boxPadding.left() - st::newGroupInfoPadding.left() - st::boxPadding.right(),
		_description->height());
	recountHeight();

	connect(_description, &InputArea::resized, this, &GroupInfoBox::onDescriptionResized);
	connect(_description, &BoxTextInput::submitted, this, &GroupInfoBox::onNext);
	connect(_description, &BoxTextInput::cancelled, this, &AbstractBox::onClose);
	connect(_title, &BoxTextInput::submitted, this, &GroupInfoBox::onNameSubmit);
	connect(_title, &BoxTextInput::changed, this, &GroupInfoBox::onTitleChanged);
	connect(&_next, &Button::clicked, this, &GroupInfoBox::onNext);
	connect(&_cancel, &Button::clicked, this, &AbstractBox::onClose);
	prepareLayout();
}

QRect GroupInfoBox::photoArea() const {
	return QRect(st::boxPadding.left() + st::newGroupInfoPadding.left(),
		st::boxPadding.top() + st::newGroupInfoPadding.top(), int(st::newGroupPhotoSize), int(st::newGroupPhotoSize));
}

// Sums the rows from top to bottom; the description counts just for the kind that shows it. When
// the sum changes, setMaxHeight() resizes the box and resizeEvent() moves the buttons to the new
// bottom.
void GroupInfoBox::recountHeight() {
	auto h = st::boxPadding.top() + st::newGroupInfoPadding.top() + int(st::newGroupPhotoSize) + st::boxPadding.bottom()
		+ st::newGroupInfoPadding.bottom() + st::boxButtonPadding.top() + _next.height() + st::boxButtonPadding.bottom();
	if (_creating == NewChannelKind) {
		h += st::newGroupDescriptionPadding.top() + _description->height() + st::newGroupDescriptionPadding.bottom();
	}
	setMaxHeight(h);
}

void GroupInfoBox::onDescriptionResized() {
	recountHeight();
	update();
}

// Follows the mouse even when a picture is set, since the cursor and the click depend on
// _photoOver. The fade is then left out, because the picture covers the ground it would colour.
void GroupInfoBox::refreshPhotoHover(const QPoint &globalPos) {
	const auto hovered = photoArea().contains(mapFromGlobal(globalPos));
	if (hovered != _photoOver) {
		_photoOver = hovered;
		if (_photoBig.isNull()) {
			a_photoOver.start(_photoOver ? 1. : 0.);
			_a_photoOver.start();
		}
	}
	setCursor(_photoOver ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool GroupInfoBox::animStep_photoOver(double ms) {
	const auto dt = ms / st::setPhotoDuration;
	auto result = true;
	if (dt >= 1.) {
		a_photoOver.finish();
		result = false;
	} else {
		a_photoOver.update(dt, anim::linear);
	}
	// Repaints the photo square alone, which lets paintEvent() stop early during the fade.
	update(photoArea());
	return result;
}

void GroupInfoBox::mouseMoveEvent(QMouseEvent *e) {
	refreshPhotoHover(e->globalPos());
}

void GroupInfoBox::leaveEvent(QEvent *e) {
	// A leave event carries no position, so the cursor is asked for it.
	refreshPhotoHover(QCursor::pos());
}

void GroupInfoBox::mousePressEvent(QMouseEvent *e) {
	// Brings the hover up to date from the press itself, so a click counts even if no move came
	// before it.
	mouseMoveEvent(e);
	if (_photoOver) {
		onPhoto();
	}
	AbstractBox::mousePressEvent(e);
}

void GroupInfoBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto photo = photoArea();
	if (e->rect().intersects(photo)) {
		if (_photoBig.isNull()) {
			const auto a = a_photoOver.current();
			if (a <= 0.) {
				p.fillRect(photo, st::newGroupPhotoBg->brush);
			} else if (a >= 1.) {
				p.fillRect(photo, st::newGroupPhotoBgOver->brush);
			} else {
				// Mixes each colour channel by a: red 200 going to 100 gives 175 at a = 0.25. The
				// two ends above use the ready brushes.
				const auto &bg = st::newGroupPhotoBg->color;
				const auto &over = st::newGroupPhotoBgOver->color;
				p.fillRect(photo, QColor(qRound(bg.red() * (1. - a) + over.red() * a),
					qRound(bg.green() * (1. - a) + over.green() * a), qRound(bg.blue() * (1. - a) + over.blue() * a)));
			}
			p.drawPixmapLeft(photo.x() + st::newGroupPhotoIconPosition.x(),
				photo.y() + st::newGroupPhotoIconPosition.y(), width(), spriteSheet(), st::newGroupPhotoIcon);
		} else {
			p.drawPixmap(photo.topLeft(), _photoSmall);
		}
		// The error line lies outside the photo, so nothing is left to paint.
		if (photo.contains(e->rect())) {
			return;
		}
	}
	if (!_nameError.isEmpty()) {
		p.setFont(st::boxTextFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(_title->x(), _title->y() + _title->height(), _title->width(), int(st::introErrHeight)),
			_nameError, QTextOption(Qt::AlignCenter));
	}
}

void GroupInfoBox::resizeEvent(QResizeEvent *e) {
	const auto photo = photoArea();
	_title->resize(width() - st::boxPadding.left() - st::newGroupInfoPadding.left() - st::boxPadding.right()
		- (int(st::newGroupPhotoSize) + st::newGroupNamePosition.x()), _title->height());
	_title->move(photo.x() + photo.width() + st::newGroupNamePosition.x(), photo.y() + st::newGroupNamePosition.y());
	_description->move(photo.x(), photo.y() + photo.height() + st::newGroupDescriptionPadding.top());
	// The buttons hang from the bottom and the right edge, so a growing description pushes them
	// down. With width 400, paddings of 10, next 80 wide and cancel 70 wide, next stands at 310
	// and cancel at 230, ending 10 before it.
	const auto top = height() - st::boxButtonPadding.bottom() - _next.height();
	_next.move(width() - st::boxButtonPadding.right() - _next.width(), top);
	_cancel.move(width() - st::boxButtonPadding.left() - _next.width() - st::boxButtonPadding.right() - _cancel.width(),
		top);
	AbstractBox::resizeEvent(e);
}

void GroupInfoBox::hideChildren() {
	_title->hide();
	_description->hide();
	_cancel.hide();
	_next.hide();
}

void GroupInfoBox::showChildren() {
	_title->show();
	// onNameSubmit() relies on this: a hidden description means that Enter in the name goes
	// straight on.
	_description->setVisible(_creating == NewChannelKind);
	_cancel.show();
	_next.show();
}

void GroupInfoBox::onShown() {
	// Replaces the base version, which would give the focus to the box itself instead of the name
	// field.
	_title->setFocus();
}

void GroupInfoBox::onPhoto() {
	QStringList masks;
	for (const auto &extension : cImgExtensions()) {
		// The extensions bring their own dot: ".png" and ".jpg" become "*.png *.jpg".
		masks.push_back(QLatin1Char('*') + extension);
	}
	const auto filter = QStringLiteral("Image files (") + masks.join(QLatin1Char(' ')) + QStringLiteral(");;")
		+ cFileFilterAll();
	QString file;
	QByteArray remoteContent;
	if (!fileDialogGetOpenFile(file, remoteContent, lang(lng_choose_images), filter)) {
		return;
	}
	QImage img;
	QByteArray format;
	auto animated = false;
	// The dialog may give the content instead of a path, and content goes first. If neither can be
	// read, the image stays null and the choice is dropped below without a message.
	if (!remoteContent.isEmpty()) {
		img = Images::read(remoteContent, &format, true, &animated);
	} else if (!file.isEmpty()) {
		img = Images::readFile(file, &format, true, &animated);
	}
	if (img.isNull() || img.width() > kMaxSideRatio * img.height() || img.height() > kMaxSideRatio * img.width()) {
		return;
	}
	const auto crop = new PhotoCropBox(img, _creationId, false);
	connect(crop, &PhotoCropBox::ready, this, &GroupInfoBox::onPhotoReady);
	replaceBoxInMainWindow(crop);
}

void GroupInfoBox::onPhotoReady(const QImage &img) {
	_photoBig = img;
	// Scaled to device pixels and marked with the ratio: a square of 80 at factor 2 holds 160
	// pixels a side and is drawn as 80. The full picture is kept apart for the next box.
	const auto side = int(st::newGroupPhotoSize) * std::max(cIntRetinaFactor(), 1);
	_photoSmall = QPixmap::fromImage(img.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
		Qt::ColorOnly);
	_photoSmall.setDevicePixelRatio(cRetinaFactor());
}

void GroupInfoBox::onNameSubmit() {
	if (_title->lastText().trimmed().isEmpty()) {
		_title->setFocus();
		_title->showError();
	} else if (_description->isHidden()) {
		onNext();
	} else {
		_description->setFocus();
	}
}

void GroupInfoBox::onTitleChanged() {
	// The message goes at the first edit after the refusal; other edits need no repaint of the
	// box.
	if (!_nameError.isEmpty()) {
		_nameError.clear();
		update();
	}
}

void GroupInfoBox::onNext() {
	TextEntities entities;
	// The checks use the parsed text, not the raw input, because the parsed text is what the next
	// box receives.
	const auto name = parseTextEntities(_title->lastText(), entities, 0);
	if (name.isEmpty()) {
		_title->setFocus();
		_title->showError();
		return;
	}
	if (name.size() > kNameLimit) {
		_title->setFocus();
		_nameError = lang(lng_create_group_title_toolong);
		_title->showError();
		update();
		return;
	}
	LayeredWidget *next = nullptr;
	if (_creating == NewGroupKind) {
		// _photoBig is null when no picture was chosen, and is passed on like that.
		next = new CreateGroupPeerSelectBox(_creationId, name, _photoBig, int(st::boxWideWidth));
	} else if (_creating > NewChannelKind) {
		next = new ContactsBox(_creationId, name, _photoBig, _creating, _group);
	}
	if (next) {
		replaceBoxInMainWindow(next);
	}
}
