#include "chatscreen/dropdown/groupmembers.h"

#include "model/appart.h"
#include "chatscreen/historyinner.h"
#include "model/shellhost.h"
#include "lang/lang.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/inputs/messagefield.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {

// Pixel counts at 100 %, converted for the interface scale.
int scaled(int n) {
	const auto scale = cRealScale() ? cRealScale() : cScreenScale();
	switch (scale) {
	case 2: return qRound(n * 1.25 - 0.01);
	case 3: return qRound(n * 1.5 - 0.01);
	case 4: return n * 2;
	default: return n;
	}
}

// The room kept under a tile's photo for the name.
constexpr double kTileNameRoom = 20.;

QImage circleOf(const Xmpp::PeerImagePtr &photo, int size) {
	const auto ratio = cIntRetinaFactor();
	auto image = (photo ? photo : Xmpp::defaultUserAvatar(0))->circleImage(size * ratio, size * ratio);
	image.setDevicePixelRatio(ratio);
	return image;
}

} // namespace

// The grid.

GroupMemberInner::GroupMemberInner(QWidget *parent) : TWidget(parent) {
}

GroupMemberInner::~GroupMemberInner() {
	qDeleteAll(_records);
}

void GroupMemberInner::setGroup(Xmpp::Group *group) {
	if (!group) {
		return;
	}
	_group = group;
	const auto peers = Xmpp::peerData();
	const auto members = group->members();
	_orderedIds.reserve(members.size());
	QStringList accepted;
	QString ownerId;
	auto ownerFound = false;
	for (const auto &id : members) {
		const auto user = peers->user(id);
		if (!user) {
			continue;
		}
		const auto name = user->isSelf() ? lang(lng_from_you) : peers->memberNameInGroup(group->name(), user->name());
		auto &record = _records[id];
		if (!record) {
			record = new memberInfo();
		}
		record->id = id;
		record->gender = user->gender();
		record->alias = user->alias();
		record->nickname = user->nickname();
		record->remark = user->remark();
		record->isContact = peers->isContact(id);
		if (name != record->name) {
			record->name = name;
			record->nameText.setText(st::mediaFont, name, _defaultOptions);
		}
		record->photo = user->photo();
		if (!accepted.contains(id)) {
			if (!ownerFound && id == group->owner()) {
				ownerId = id;
				ownerFound = true;
			}
			accepted.append(id);
		}
	}
	_orderedIds = peers->sortUsers(accepted);

	// Managers to the top, in the order the peer store gave them; then the owner first.
	QVector<int> indices;
	for (const auto &manager : group->groupManagers().keys()) {
		indices.append(_orderedIds.indexOf(manager));
	}
	std::sort(indices.begin(), indices.end());
	QStringList managers;
	for (auto i = indices.size(); i != 0;) {
		const auto index = indices[--i];
		if (index >= 0 && index < _orderedIds.size() && !_orderedIds[index].isEmpty()) {
			managers.append(_orderedIds[index]);
		}
	}
	for (const auto &id : qAsConst(managers)) {
		_orderedIds.removeAll(id);
		if (_records.contains(id)) {
			_orderedIds.prepend(id);
		}
	}
	_orderedIds.removeAll(ownerId);
	if (!ownerId.isEmpty()) {
		_orderedIds.prepend(ownerId);
	}
	_count = _orderedIds.size();
	const auto h = countHeight(width());
	if (h != height()) {
		resize(width(), h);
	}
	update();
}

void GroupMemberInner::clearGroup() {
	_orderedIds.clear();
	_columns = 0;
	_count = 0;
	_group = nullptr;
	const auto h = countHeight(width());
	if (h != height()) {
		resize(width(), h);
	}
}

int GroupMemberInner::countHeight(int width) const {
	const auto tileWidth = st::groupMemberInnerNodeWidth;
	const auto w = qMax(double(width), tileWidth);
	const auto perRow = int(w / tileWidth);
	const auto rows = perRow ? ((_count + perRow - 1) / perRow) : 0;
	return int(rows * st::groupMemberInnerNodeHeight);
}

int GroupMemberInner::memberIndexAt(const QPoint &pos) const {
	const auto tileWidth = st::groupMemberInnerNodeWidth, tileHeight = st::groupMemberInnerNodeHeight;
	const auto fy = std::floor(double(pos.y()));
	const auto row = int(fy / tileHeight);
	const auto dy = fy - int(row * tileHeight);
	const auto fx = std::floor(double(pos.x()));
	const auto column = int(fx / tileWidth);
	const auto dx = fx - int(column * tileWidth);
	const auto index = _columns * row + column;
	if (pos.x() < 0 || pos.y() < 0 || index >= _count || column >= _columns
		|| dy < st::groupMemberInnerNodeMarginTop || dy > tileHeight - st::groupMemberInnerNodeMarginBottom
		|| dx < st::groupMemberInnerNodeMarginLeft || dx > tileWidth - st::groupMemberInnerNodeMarginRight) {
		return -1;
	}
	return index;
}

void GroupMemberInner::chooseAt(const QPoint &pos) {
	const auto index = memberIndexAt(pos);
	if (index >= 0 && index < _count) {
		if (const auto member = _records.value(_orderedIds[index])) {
			emit chosen(member);
		}
	}
}

void GroupMemberInner::resizeEvent(QResizeEvent *e) {
	TWidget::resizeEvent(e);
	_columns = int(width() / st::groupMemberInnerNodeWidth);
}

void GroupMemberInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = e->rect();
	const auto tileWidth = st::groupMemberInnerNodeWidth, tileHeight = st::groupMemberInnerNodeHeight;
	const auto first = qMin(int(std::floor(double(r.top())) / tileHeight) * _columns, _count);
	const auto end = qMin(int(std::floor(double(r.bottom())) / tileHeight + 1) * _columns, _count);
	const auto hovered = memberIndexAt(mapFromGlobal(QCursor::pos()));
	auto x = 0.;
	auto y = (_columns ? (first / _columns) : 0) * tileHeight;
	auto column = 0;
	for (auto i = first; i < end; ++i) {
		const auto member = _records.value(_orderedIds[i]);
		if (!member) {
			continue;
		}
		paintMember(p, member, int(x), int(y), i == hovered);
		if (++column < _columns) {
			x += tileWidth;
		} else {
			column = 0;
			x = 0;
			y += tileHeight;
		}
	}
}

void GroupMemberInner::paintMember(QPainter &p, const memberInfo *member, int x, int y, bool hovered) {
	const auto tileWidth = st::groupMemberInnerNodeWidth, tileHeight = st::groupMemberInnerNodeHeight;
	const auto left = int(st::groupMemberInnerNodeMarginLeft), top = int(st::groupMemberInnerNodeMarginTop);
	const auto innerWidth = int(tileWidth - st::groupMemberInnerNodeMarginLeft - st::groupMemberInnerNodeMarginRight);
	if (hovered) {
		p.setOpacity(0.2);
		p.fillRect(x + left, y + top, innerWidth, int(tileHeight - st::groupMemberInnerNodeMarginTop - st::groupMemberInnerNodeMarginBottom), Qt::gray);
		p.setOpacity(1.);
	}
	const auto size = int(st::dlgPhotoSize);
	const auto photoTop = int(y + ((tileHeight - kTileNameRoom) - size) / 2.);
	const auto photoLeft = int(x + (tileWidth - size) / 2.);
	if (member->photo && !member->photo->isLoaded()) {
		member->photo->load();
	}
	p.drawImage(QRect(photoLeft, photoTop, size, size), circleOf(member->photo, size));
	p.setPen(st::black->pen);
	member->nameText.paintElided(p, x + left, photoTop + size + 2, innerWidth, 1, Qt::AlignHCenter | Qt::AlignVCenter);
}

void GroupMemberInner::mouseMoveEvent(QMouseEvent *e) {
	const auto tileHeight = st::groupMemberInnerNodeHeight;
	const auto row = int(std::floor(double(e->pos().y())) / tileHeight);
	if (_hoveredRow >= 0 && _hoveredRow != row) {
		update(0, int(_hoveredRow * tileHeight), width(), int(tileHeight));
	}
	_hoveredRow = row;
	update(0, int(row * tileHeight), width(), int(tileHeight));
	const auto shape = (memberIndexAt(e->pos()) >= 0) ? Qt::PointingHandCursor : Qt::ArrowCursor;
	if (cursor().shape() != shape) {
		setCursor(shape);
	}
}

void GroupMemberInner::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && rect().contains(e->pos())) {
		chooseAt(e->pos());
	}
}

void GroupMemberInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void GroupMemberInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	TWidget::leaveEvent(e);
}

void GroupMemberInner::onParentGeometryChanged() {
	if (rect().contains(mapFromGlobal(QCursor::pos()))) {
		setMouseTracking(true);
	}
}

// The member card.

QuickMemberInfo::QuickMemberInfo(QWidget *parent)
: TWidget(nullptr)
, _photo(Xmpp::defaultUserAvatar(0))
, _name(this)
, _gender(this)
, _aliasCaption(lang(lng_set_alias_title) + ":", this)
, _alias(this)
, _signatureCaption(lang(lng_profile_signature_section) + ":", this)
, _signature(this)
, _divider(this, st::shadowColor)
, _opacity(0) {
	Q_UNUSED(parent);
	const auto W = st::groupMemberQuickInfoWidth, H = st::groupMemberQuickInfoHeight;
	const auto skip = int(st::groupMemberQuickInfoSkip);
	resize(int(W), int(H));
	_name.setMaximumWidth(scaled(100));
	_alias.setMaximumWidth(scaled(80));
	_signature.setMaximumWidth(scaled(80));
	_buttonRect = QRect(scaled(10), int(H - scaled(24) - 1.0), int(W - scaled(20)), scaled(24));
	for (const auto caption : { &_aliasCaption, &_signatureCaption }) {
		auto palette = caption->palette();
		for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
			palette.setColor(group, QPalette::WindowText, st::contactsStatusFg->color);
		}
		caption->setPalette(palette);
		caption->adjustSize();
	}
	_gender.setText(QString());
	centerName();
	const auto gap = cRetina() ? skip : 2 * skip;
	_aliasCaption.move(int(st::groupMemberQuickInfoMarginLeft), int(_name.y() + _name.height() + gap));
	_alias.move(_aliasCaption.x() + _aliasCaption.width() + skip, _aliasCaption.y());
	_signatureCaption.move(_aliasCaption.x(), int(_aliasCaption.y() + _aliasCaption.height() + gap));
	_signature.move(_signatureCaption.x() + _signatureCaption.width() + skip, _signatureCaption.y());
	_divider.setGeometry(0, int(_buttonRect.top() - skip), int(W), int(st::lineWidth));
	boxLayerHost().followImageLoaded(this, [this] { update(); });
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, SIGNAL(newPeerAdded(QString)), this, SLOT(onNewContactAdded(QString)));
	}
	hide();
	setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::Popup | Qt::NoDropShadowWindowHint);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_TranslucentBackground);
}

void QuickMemberInfo::centerName() {
	_name.adjustSize();
	_gender.adjustSize();
	const auto skip = int(st::groupMemberQuickInfoSkip);
	const auto W = st::groupMemberQuickInfoWidth;
	// Without a mark the name alone is centred.
	const auto marked = !genderMark().isNull();
	const auto mark = marked ? skip + _gender.width() : 0;
	const auto x = int((W - _name.width() - mark) / 2.);
	const auto y = int(st::groupMemberQuickInfoMarginTop + st::groupMemberQuickInfoAvatarSize + skip);
	_name.move(x, y);
	_gender.move(x + _name.width() + skip, y);
}

bool QuickMemberInfo::aliasShown() const {
	return !_isSelf;
}

void QuickMemberInfo::setMember(GroupMemberInner::memberInfo *member) {
	if (!member) {
		return;
	}
	_memberId = member->id;
	_isSelf = (Xmpp::self() == _memberId);
	_waitingForContact = false;
	// The registry's marks, as the profile and settings pages show them. A gender the profile does
	// not tell wears none, as in the directory boxes: the female mark would say what is not known.
	if (member->gender == Xmpp::User::Male) {
		_gender.setPixmap(App::maleIcon());
	} else if (member->gender == Xmpp::User::Female) {
		_gender.setPixmap(App::femaleIcon());
	} else {
		_gender.clear();
	}
	_name.setText(member->nickname);
	centerName();
	_alias.setText(member->alias);
	_alias.adjustSize();
	_signature.setText(member->remark);
	_signature.adjustSize();
	LangKey key = lng_profile_add_to_contacts;
	if (_isSelf) {
		key = lng_menu_settings;
	} else if (member->isContact || Xmpp::server()->autoAddFriend) {
		key = lng_profile_send_message;
	}
	_buttonText.setText(st::msgServiceFont, lang(key), _defaultOptions);
	_photo = member->photo ? member->photo : Xmpp::defaultUserAvatar(0);
	update();
}

void QuickMemberInfo::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (isRunning()) {
		p.setOpacity(_opacity.current());
		p.drawPixmap(0, 0, _cache);
		return;
	}
	p.fillRect(rect(), Qt::white);
	p.setPen(st::shadowColor->pen);
	p.drawRect(0, 0, width() - 1, height() - 1);
	const auto size = int(st::groupMemberQuickInfoAvatarSize);
	if (!_photo->isLoaded()) {
		_photo->load();
	}
	p.drawImage(QRect(int((width() - size) / 2.), int(st::groupMemberQuickInfoMarginTop), size, size), circleOf(_photo, size));
	p.setFont(st::msgNameFont->qfont);
	p.setPen(st::msgOutDateColor->pen);
	_buttonText.paintElided(p, _buttonRect.left(), _buttonRect.top(), _buttonRect.width(), 1, Qt::AlignHCenter | Qt::AlignVCenter);
}

void QuickMemberInfo::updateCursor(const QPoint &pos) {
	const auto shape = _buttonRect.contains(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor;
	if (cursor().shape() != shape) {
		setCursor(shape);
	}
}

void QuickMemberInfo::mouseMoveEvent(QMouseEvent *e) {
	updateCursor(e ? e->pos() : mapFromGlobal(QCursor::pos()));
}

void QuickMemberInfo::enterEvent(QEvent *e) {
	TWidget::enterEvent(e);
	setMouseTracking(true);
}

void QuickMemberInfo::leaveEvent(QEvent *e) {
	setCursor(Qt::ArrowCursor);
	TWidget::leaveEvent(e);
	setMouseTracking(false);
}

void QuickMemberInfo::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	const auto pos = mapFromGlobal(e->globalPos());
	if (!rect().contains(pos)) {
		hideStart();
		return;
	}
	if (!_buttonRect.contains(pos)) {
		return;
	}
	if (_isSelf || Xmpp::peerData()->isContact(_memberId) || !Xmpp::server()->autoAddFriend) {
		emit chosen(_memberId);
		hideStart();
		return;
	}
	_waitingForContact = true;
	if (const auto manager = Xmpp::xmppManager()) {
		manager->autoSubscribeUser(_memberId);
	}
}

void QuickMemberInfo::onNewContactAdded(QString name) {
	// The user asked for the chat: it opens once the contact is added, also when the card (or
	// the popup) was closed meanwhile. Only the next member shown ends the wait.
	if (name == _memberId && _waitingForContact) {
		emit chosen(_memberId);
		if (isVisible()) {
			hideStart();
		}
	}
}

void QuickMemberInfo::showChildren() {
	_name.show();
	_gender.show();
	_aliasCaption.setVisible(!_isSelf);
	_alias.setVisible(!_isSelf);
	_signatureCaption.show();
	_signature.show();
	_divider.show();
}

void QuickMemberInfo::hideChildren() {
	for (const auto child : std::initializer_list<QWidget*>{ &_name, &_gender, &_aliasCaption, &_alias,
			 &_signatureCaption, &_signature, &_divider }) {
		child->hide();
	}
}

void QuickMemberInfo::showStart() {
	if (!isHidden() && _opacity.current() == 1. && !_hiding) {
		return;
	}
	if (_cache.isNull()) {
		showChildren();
		_cache = grabWidget(this);
	}
	hideChildren();
	_hiding = false;
	show();
	_opacity.start(1);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	anim::startAnimation(this);
}

void QuickMemberInfo::hideStart() {
	if (_hiding) {
		return;
	}
	if (_cache.isNull()) {
		showChildren();
		_cache = grabWidget(this);
	}
	hideChildren();
	_hiding = true;
	_opacity.start(0);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	anim::startAnimation(this);
}

void QuickMemberInfo::hideFinish() {
	hide();
	_hiding = false;
}

void QuickMemberInfo::hideNow() {
	if (isRunning()) {
		anim::stopAnimation(this);
	}
	_opacity = anim::FloatValue(0);
	_cache = QPixmap();
	hideFinish();
}

bool QuickMemberInfo::animStep(double ms) {
	const auto dt = ms / st::dropdownDef.duration;
	auto result = true;
	if (dt >= 1) {
		_opacity.finish();
		_cache = QPixmap();
		setAttribute(Qt::WA_OpaquePaintEvent);
		if (_hiding) {
			hideFinish();
		} else {
			showChildren();
		}
		result = false;
	} else {
		_opacity.update(dt, anim::linear);
	}
	update();
	return result;
}

// The toggle.

GroupMemberInnerToggle::GroupMemberInnerToggle(QWidget *parent)
: FlatButton(parent, QString(), st::collapseButton) {
	setGeometry(0, 0, int(st::groupMemberInnerToggleWidth), int(st::groupMemberInnerToggleHeight));
}

void GroupMemberInnerToggle::paintEvent(QPaintEvent *e) {
	Painter p(this);
	App::paintRoundedRect(p, 0, 0, width(), height(), App::serviceMessageBackground(), CornerStyle::ServiceBg);
	p.setRenderHint(QPainter::Antialiasing);
	QPen pen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
	p.setPen(pen);
	p.setBrush(Qt::white);
	p.drawLine(scaled(35), scaled(6), scaled(40), scaled(4));
	p.drawLine(scaled(40), scaled(4), scaled(45), scaled(6));
}

// The popup.

GroupMemberDropdown::GroupMemberDropdown(QWidget *parent)
: TWidget(parent)
, _opacity(0) {
	_scroll = new ScrollArea(this, st::mentionScroll);
	_inner = new GroupMemberInner();
	_toggle = new GroupMemberInnerToggle(this);
	connect(_inner, SIGNAL(chosen(GroupMemberInner::memberInfo*)), this, SLOT(onMemberChosen(GroupMemberInner::memberInfo*)));
	connect(&_card, SIGNAL(chosen(QString)), this, SIGNAL(chosen(QString)));
	connect(_toggle, SIGNAL(clicked()), this, SLOT(hideStart()));
	setFocusPolicy(Qt::NoFocus);
	_scroll->setFocusPolicy(Qt::NoFocus);
	_scroll->viewport()->setFocusPolicy(Qt::NoFocus);
	_scroll->setGeometry(int(st::groupMemberInnerMarginLeft), int(st::groupMemberInnerMarginTop), innerWidth(),
		qMax(0, int(height() - st::groupMemberInnerMarginTop - st::groupMemberInnerMarginBottom)));
	_inner->setGeometry(_scroll->rect());
	_scroll->setWidget(_inner);
	_scroll->show();
	_inner->show();
	_card.hide();
	_card.resize(int(st::groupMemberQuickInfoWidth), int(st::groupMemberQuickInfoHeight));
	connect(_scroll, SIGNAL(geometryChanged()), _inner, SLOT(onParentGeometryChanged()));
	recountHeight(false);
}

GroupMemberDropdown::~GroupMemberDropdown() {
	_card.hideNow();
	// The scroll area lets go of its widget without deleting it.
	delete _inner;
}

int GroupMemberDropdown::innerWidth() const {
	return qMax(0, int(width() - st::groupMemberInnerMarginLeft - st::groupMemberInnerMarginRight));
}

void GroupMemberDropdown::setGroup(Xmpp::Group *group) {
	if (!group) {
		return;
	}
	clearGroup();
	_group = group;
	_inner->setGroup(group);
	recountHeight(false);
}

void GroupMemberDropdown::clearGroup() {
	_inner->clearGroup();
	_group = nullptr;
}

void GroupMemberDropdown::recountHeight(bool resetScroll) {
	const auto w = innerWidth();
	auto h = _inner->countHeight(w);
	if (_inner->height() != h || _inner->width() != w) {
		_inner->resize(w, h);
	}
	if (h > st::groupMemberInnerMaxHeight) {
		h = int(st::groupMemberInnerMaxHeight);
	}
	if (h > 0) {
		h = int(h + st::groupMemberInnerMarginTop + st::groupMemberInnerMarginBottom);
	}
	const auto remembered = _scroll->scrollPosition();
	if (height() == h) {
		move(0, 0);
	} else {
		setGeometry(0, 0, width(), h);
		_scroll->resize(w, qMax(0, int(h - st::groupMemberInnerMarginTop - st::groupMemberInnerMarginBottom)));
	}
	const auto wanted = resetScroll ? 0 : remembered;
	if (wanted != remembered) {
		_scroll->scrollToY(wanted, -1);
	}
}

void GroupMemberDropdown::resizeEvent(QResizeEvent *e) {
	TWidget::resizeEvent(e);
	recountHeight(false);
	const auto w = innerWidth();
	if (_inner->width() != w) {
		_inner->resize(w, _inner->height());
	}
	if (_scroll->width() != w) {
		_scroll->resize(w, _scroll->height());
	}
	_toggle->move((width() - _toggle->width()) / 2, height() - _toggle->height() - 2);
}

void GroupMemberDropdown::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (isRunning()) {
		p.setOpacity(_opacity.current());
		p.drawPixmap(0, 0, _cache);
		return;
	}
	p.fillRect(rect(), st::white->brush);
	const auto x0 = cWideMode() ? int(st::lineWidth) : 0;
	p.fillRect(x0, height() - int(st::lineWidth), width() - x0, int(st::lineWidth), st::shadowColor->brush);
}

void GroupMemberDropdown::grabCache() {
	if (_cache.isNull()) {
		_scroll->show();
		_cache = grabWidget(this);
	}
	_scroll->hide();
}

void GroupMemberDropdown::showStart() {
	if (!isHidden() && _opacity.current() == 1. && !_hiding) {
		return;
	}
	move(0, -height());
	grabCache();
	_hiding = false;
	show();
	_opacity.start(1);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	anim::startAnimation(this);
}

void GroupMemberDropdown::hideStart() {
	if (_hiding) {
		return;
	}
	grabCache();
	_hiding = true;
	_opacity.start(0);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	anim::startAnimation(this);
}

void GroupMemberDropdown::hideFinish() {
	hide();
	_hiding = false;
}

bool GroupMemberDropdown::animStep(double ms) {
	const auto dt = ms / st::dropdownDef.duration;
	auto result = true;
	if (dt < 1) {
		const auto shift = int(std::floor(height() * dt));
		move(0, _hiding ? -shift : (shift - height()));
		_opacity.update(dt, anim::linear);
	} else {
		_opacity.finish();
		_cache = QPixmap();
		setAttribute(Qt::WA_OpaquePaintEvent);
		if (_hiding) {
			hideFinish();
		} else {
			_scroll->show();
		}
		move(0, 0);
		result = false;
	}
	update();
	return result;
}

void GroupMemberDropdown::hideEvent(QHideEvent *e) {
	// The card never stays on screen without its popup.
	_card.hideNow();
	TWidget::hideEvent(e);
}

void GroupMemberDropdown::contextMenuEvent(QContextMenuEvent *e) {
}

void GroupMemberDropdown::onMemberChosen(GroupMemberInner::memberInfo *memberInfo) {
	if (!memberInfo) {
		return;
	}
	_card.setMember(memberInfo);
	_card.move(QCursor::pos());
	_card.showStart();
}

bool GroupMemberDropdown::eventFilter(QObject *obj, QEvent *e) {
	if (isHidden() || _hiding) {
		return QObject::eventFilter(obj, e);
	}
	if (e->type() == QEvent::KeyPress && qobject_cast<MessageField*>(obj)) {
		const auto key = static_cast<QKeyEvent*>(e)->key();
		const auto half = st::groupMemberInnerNodeHeight / 2.;
		if (key == Qt::Key_Up) {
			_scroll->scrollToY(int(_scroll->scrollPosition() - half), -1);
			return true;
		} else if (key == Qt::Key_Down) {
			_scroll->scrollToY(int(_scroll->scrollPosition() + half), -1);
			return true;
		}
	} else if (e->type() == QEvent::MouseButtonPress && qobject_cast<HistoryInner*>(obj)) {
		// The first click into the list only closes the popup.
		hideStart();
		return true;
	}
	return false;
}
