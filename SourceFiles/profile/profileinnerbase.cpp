/*
 * Carries what the profile pages share: the centred column, the cover picture with its hover fade,
 * and the chat actions. updateColumn sets _left, by which the picture and headers are placed, so
 * it has to run after a width change and before painting. setPhotoHovered starts the fade,
 * animStep advances it and paintPhoto draws its current value. The actions look the peer up at
 * each call and send nothing without a record.
 */
#include "profile/profileinnerbase.h"

#include "core/navigation.h"
#include "profile/profilehost.h"
#include "profile/profilewidget.h"

#include "boxes/confirmbox.h"
#include "gui/guihost.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

// The skips lie only between buttons: with a column of 200, 3 buttons and a skip of 10, each gets
// (200 - 20) / 3 = 60. The remainder is dropped, and count must not be 0.
int profileButtonWidth(int columnWidth, int count) {
	return (columnWidth - (count - 1) * int(st::profileButtonSkip)) / count;
}

ProfileInnerBase::ProfileInnerBase(ProfileWidget *profile, ScrollArea *scroll, const QString &peerName)
: TWidget(nullptr)
, _profile(profile)
, _scroll(scroll)
, _peerName(peerName) {
	// A newly loaded picture of the peer repaints the cover.
	connect(Xmpp::peerSignals(), &Xmpp::PeerSignals::peerPhotoChanged, this, [this](Xmpp::Peer *peer) {
		update();
	});
}

ProfileWidget *ProfileInnerBase::profile() const {
	return _profile.data();
}

void ProfileInnerBase::decreaseExtraHeight(int distanceToBottom) {
	if (distanceToBottom > 0 && _extraHeight > 0) {
		// The cut never exceeds what is left: with 100 extra, a distance of 30 leaves 70 and one
		// of 150 leaves 0.
		_extraHeight -= std::min(distanceToBottom, _extraHeight);
		relayout();
	}
}

QRect ProfileInnerBase::photoRect() const {
	return QRect(_left, st::profilePadding.top(), int(st::setPhotoSize), int(st::setPhotoSize));
}

void ProfileInnerBase::updateColumn() {
	const auto padding = st::profilePadding.left() + st::profilePadding.right();
	// With 20 of padding on each side and a maximum of 600, a width of 1000 gives a column of 600
	// at 200, and a width of 400 gives 360 at 20.
	_width = std::min(width() - padding, int(st::profileMaxWidth));
	_left = (width() - _width) / 2;
}

void ProfileInnerBase::resizeToContent() {
	const auto height = countHeight() + _extraHeight;
	if (this->height() != height) {
		resize(width(), height);
	}
}

bool ProfileInnerBase::paintCovered(const QRect &rect) const {
	return profileHost().isContentCovered(const_cast<ProfileInnerBase*>(this), rect);
}

void ProfileInnerBase::paintHeader(QPainter &p, int sectionTop, const QString &text) const {
	p.setFont(st::profileHeaderFont->qfont);
	p.setPen(st::profileHeaderColor->pen);
	// drawText takes the baseline, so the ascent is added to the top of the line.
	p.drawText(_left + int(st::profileHeaderLeft),
		sectionTop + int(st::profileHeaderTop) + st::profileHeaderFont->ascent, text);
}

void ProfileInnerBase::paintPhoto(QPainter &p, bool hasPhoto) {
	const auto size = int(st::profilePhotoSize);
	const auto top = st::profilePadding.top();
	const auto record = peer();
	if (hasPhoto && record) {
		if (const auto photo = record->photo()) {
			if (!photo->isLoaded()) {
				photo->load();
			}
			// The image is asked for in device pixels and drawn into a logical rectangle: at a
			// ratio of 2, a size of 100 asks for 200.
			const auto ratio = std::max(int(devicePixelRatioF()), 1);
			p.drawImage(QRect(_left, top, size, size), photo->circleImage(size * ratio, size * ratio));
		}
		return;
	}
	if (_photoOver.current() < 1) {
		p.drawPixmap(QPoint(_left, top), spriteSheet(), st::setPhotoImg);
	}
	if (_photoOver.current() > 0) {
		p.setOpacity(_photoOver.current());
		p.drawPixmap(QPoint(_left, top), spriteSheet(), st::setOverPhotoImg);
		p.setOpacity(1);
	}
}

void ProfileInnerBase::setPhotoHovered(bool hovered, bool animate) {
	if (_photoHovered == hovered) {
		return;
	}
	_photoHovered = hovered;
	if (animate) {
		_photoOver.start(hovered ? 1. : 0.);
		anim::startAnimation(this);
	}
}

// Returns whether the fade goes on. With a duration of 200, 50 ms gives a dt of 0.25, and 200 ms
// finishes it.
bool ProfileInnerBase::animStep(double ms) {
	const auto dt = ms / double(st::setPhotoDuration);
	auto result = true;
	if (dt >= 1) {
		_photoOver.finish();
		result = false;
	} else {
		_photoOver.update(dt, anim::linear);
	}
	update(photoRect());
	return result;
}

void ProfileInnerBase::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
		navigation().goBack();
	}
}

void ProfileInnerBase::enterEvent(QEvent *e) {
	// Without tracking, Qt sends move events only while a button is held, so hovering would go
	// unnoticed.
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void ProfileInnerBase::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	TWidget::leaveEvent(e);
}

void ProfileInnerBase::openChat() {
	if (const auto record = peer()) {
		navigation().showPeerHistory(record->name(), record->firstUnreadMessage());
	}
}

void ProfileInnerBase::shareCard() {
	if (const auto record = peer()) {
		profileHost().shareContact(record->name());
	}
}

void ProfileInnerBase::startVideoCall() {
	if (const auto record = Xmpp::peerData()->peer(_peerName)) {
		profileHost().startVideoCall(record->name());
	}
}

void ProfileInnerBase::searchInChat() {
	if (const auto record = peer()) {
		profileHost().searchInPeer(record->name());
	}
}

void ProfileInnerBase::confirmClearHistory(bool group) {
	const auto record = peer();
	if (!record) {
		return;
	}
	const auto name = record->displayName();
	const auto text = group ? lng_sure_delete_group_history(lt_group, name) : lng_sure_delete_history(lt_contact, name);
	const auto box = new ConfirmBox(text, lang(lng_box_delete), st::attentionBoxButton, QString(),
		st::cancelBoxButton);
	// With this as the context, the connection ends with the page, so a box that outlives it
	// cannot call back.
	connect(box, &ConfirmBox::confirmed, this, [this] { clearHistorySure(); });
	guiHost().showBox(box);
}

void ProfileInnerBase::clearHistorySure() {
	guiHost().hideBox();
	if (_peerName.isEmpty()) {
		return;
	}
	// Looked up again because the record may have gone while the box was open.
	if (const auto record = peer()) {
		profileHost().clearPeerHistory(record->name());
	}
}

void ProfileInnerBase::togglePushState(bool switchDisabled) {
	if (switchDisabled) {
		return;
	}
	// The request negates the stored state, so the caller's box supplies nothing but its disabled
	// flag.
	if (const auto record = peer()) {
		Xmpp::xmppManager()->setPeerPushState(_peerName, !record->pushState());
	}
}
