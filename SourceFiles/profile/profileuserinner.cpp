/*
 * Shows one user's profile and reacts to its buttons, links, copy menu and the session's signals.
 * The page keeps the peer's name and looks the record up through user() when it needs it, so a
 * record that has gone is met as null. A change runs through refreshAll(): refreshUserInfo()
 * copies the record into fields, relayout() places controls and sections from those fields,
 * updateControls() picks the visible controls, and paintEvent() draws the texts around them. The
 * order matters, because the later steps read what the earlier ones stored. The contact state, the
 * server's flags and customerService() choose among the layouts.
 */
#include "profile/profileuserinner.h"

#include "core/navigation.h"
#include "profile/profilehost.h"
#include "profile/profilewidget.h"

#include "core/text_utilities.h"
#include "boxes/contactsbox.h"
#include "boxes/usernamebox.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/guihost.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/text/text_elide.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "peximanager/networkmonitoring.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

FlatButton *makeButton(QWidget *parent, const QString &text) {
	return new FlatButton(parent, text, st::btnShareContact);
}

} // namespace

ProfileUserInner::ProfileUserInner(ProfileWidget *profile, ScrollArea *scroll, Xmpp::Peer *peer,
	bool subscriptionRequest)
: ProfileInnerBase(profile, scroll, peer ? peer->name() : QString())
, _subscriptionRequest(subscriptionRequest)
, _nameText(0)
, _send(makeButton(this, lang(lng_profile_send_message)))
, _share(makeButton(this, lang(lng_profile_share_contact)))
, _add(makeButton(this, lang(subscriptionRequest ? lng_profile_accept_user_subscription : lng_profile_add_to_contacts)))
, _ignore(makeButton(this, lang(lng_profile_ignore_user_subscription)))
, _guide(makeButton(this, lang(lng_profile_play_pexichat)))
, _video(makeButton(this, lang(lng_profile_video_call)))
, _alias(new LinkButton(this, lang(lng_profile_set_alias), st::btnDefLink))
, _signatureText(int(st::wndMinWidth) - st::profilePadding.left() - st::profilePadding.right())
, _notifications(new FlatCheckbox(this, lang(lng_profile_enable_notifications), false, st::cbDefFlat))
, _screenshot(new FlatCheckbox(this, lang(lng_settings_screenshot_punish), false, st::cbDefFlat))
, _search(new LinkButton(this, lang(lng_profile_search_messages), st::btnDefLink))
, _clear(new LinkButton(this, lang(lng_profile_clear_history), st::btnDefLink)) {
	const auto peers = Xmpp::peerData();
	// The base keeps just the name, so a user the store does not know yet is added first;
	// otherwise user() could find nothing for the peer the caller handed in.
	if (!peers->user(peerName()) && peer && peer->asUser()) {
		peers->addOrUpdateUser(peer->asUser(), true);
	}
	refreshUserInfo();

	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::newPeerAdded, this, &ProfileUserInner::onNewContactAdded);
	connect(session, &Xmpp::XmppManager::peersUserUpdated, this, &ProfileUserInner::onUserUpdated);
	connect(session, &Xmpp::XmppManager::usersSearched, this,
		[this](QString id, Xmpp::XmppResult result, Xmpp::PeerRefs users) {
			onUsersSearched(id, int(result), users.size());
		});
	connect(session, &Xmpp::XmppManager::setUserAliasResult, this, &ProfileUserInner::onSetUserAliasResult);
	connect(session, &Xmpp::XmppManager::serverParamAutoAddFriendChange, this,
		&ProfileUserInner::onServerParamAutoAddFriendChange);
	connect(_send, &FlatButton::clicked, this, &ProfileUserInner::onSendMessage);
	connect(_share, &FlatButton::clicked, this, &ProfileUserInner::onShareContact);
	connect(_video, &FlatButton::clicked, this, &ProfileUserInner::onStartVideo);
	connect(_add, &FlatButton::clicked, this, &ProfileUserInner::onAddToContacts);
	connect(_ignore, &FlatButton::clicked, this, &ProfileUserInner::onIgnoreContact);
	connect(_guide, &FlatButton::clicked, this, &ProfileUserInner::onPlayPexiChat);
	connect(_alias, &LinkButton::clicked, this, &ProfileUserInner::onAlias);
	const auto &font = st::btnShareContact.font;
	const auto longer = font->width(_send->text()) > font->width(_share->text()) ? _send->text() : _share->text();
	_send->setAutoFontSize(int(st::profileMinBtnPadding), longer);
	_share->setAutoFontSize(int(st::profileMinBtnPadding), longer);
	connect(_notifications, &FlatCheckbox::clicked, this, &ProfileUserInner::onEnableNotifications);
	connect(_screenshot, &FlatCheckbox::clicked, this, &ProfileUserInner::onScreenshotPunish);
	connect(_search, &LinkButton::clicked, this, &ProfileUserInner::onSearchInPeer);
	connect(_clear, &LinkButton::clicked, this, &ProfileUserInner::onClearHistory);
	connect(NetworkMonitoring::instance(), &NetworkMonitoring::internetStateChange, this,
		&ProfileUserInner::onInternetStateChange);

	// The search starts after the connections above are made, so its answer, handled in
	// onUsersSearched(), cannot be missed.
	if (!_isContact) {
		session->searchUsers(peerName());
	}
	relayout();
	updateControls();
}

// Tries the store's user lookup first and then its general peer lookup, where asUser() decides
// whether the record is a user. The result may be null, so callers have to test it.
Xmpp::User *ProfileUserInner::user() const {
	const auto peers = Xmpp::peerData();
	if (const auto found = peers->user(peerName())) {
		return found;
	}
	const auto record = peers->peer(peerName());
	return record ? record->asUser() : nullptr;
}

Xmpp::Peer *ProfileUserInner::peer() const {
	return user();
}

bool ProfileUserInner::customerService() const {
	return peerName() == Xmpp::customerServerName();
}

bool ProfileUserInner::serverVideo() const {
	const auto &info = Xmpp::server()->functionInfo;
	return info.videoMcuOpenMcu || info.videoMcuThree;
}

bool ProfileUserInner::autoAdd() const {
	return Xmpp::server()->autoAddFriend;
}

// Copies what the page shows from the record into fields and does no layout itself, so relayout()
// and updateControls() have to follow. Without a record the texts are emptied and the switches go
// to fixed defaults.
void ProfileUserInner::refreshUserInfo() {
	_isContact = Xmpp::peerData()->isContact(peerName());
	const auto record = user();
	if (!record) {
		_name = _phone = _pexiIdText = _location = _signature = QString();
		_labels.clear();
		_alias->setText(lang(lng_profile_set_alias));
		_notifications->setChecked(true);
		_screenshot->setChecked(false);
		_hasPhoto = false;
	} else {
		_name = withoutDirectionControls(record->nicknameWithOrganization());
		_phone.clear();
		if (_isContact && record->showPhone() == Xmpp::Peer::On
			&& !Xmpp::server()->functionInfo.isOutsidePlatform()) {
			// The number is what follows the last u in the name: a1u4470 has it at index 2, so
			// mid(3) gives 4470. A name without a u gives -1 and an empty phone, which leaves out
			// the phone row.
			const auto at = peerName().lastIndexOf(QLatin1Char('u'));
			_phone = at >= 0 ? peerName().mid(at + 1) : QString();
		}
		_pexiIdText = record->pexiId().isEmpty() ? lang(lng_profile_no_pexiid)
			: (QStringLiteral("@") + record->pexiId());
		_location = record->location();
		_signature = record->remark();
		_labels = record->labels();
		_alias->setText(record->alias().isEmpty() ? lang(lng_profile_set_alias)
			: (lang(lng_profile_alias) + QStringLiteral(": ") + record->alias()));
		if (const auto photo = record->photo(); photo && !photo->isLoaded()) {
			photo->load();
		}
		_notifications->setChecked(record->pushState());
		_screenshot->setChecked(record->screenshotPunishSwitch() == Xmpp::Peer::On);
		_hasPhoto = true;
	}
	// Names and signatures are the users' own texts: shown as they are, never as markup.
	_nameText.setText(st::profileNameFont, _name, _textNameOptions);
	_signatureText.setText(st::linkFont, _signature, _historyBotNoMonoOptions);
}

void ProfileUserInner::updateControls() {
	const auto record = user();
	// _isContact alone is not enough: a contact whose record is gone is treated like a non-contact
	// here, because the contact controls act on a record.
	const auto contact = _isContact && record;
	const auto service = customerService();
	const auto shownIf = [](QWidget *widget, bool shown) { widget->setVisible(shown); };
	const auto all = { static_cast<QWidget*>(_send), static_cast<QWidget*>(_share), static_cast<QWidget*>(_add),
		static_cast<QWidget*>(_ignore), static_cast<QWidget*>(_guide), static_cast<QWidget*>(_video),
		static_cast<QWidget*>(_alias), static_cast<QWidget*>(_notifications), static_cast<QWidget*>(_screenshot),
		static_cast<QWidget*>(_search), static_cast<QWidget*>(_clear) };
	// Hiding everything first lets each branch name just what it shows, and nothing from an
	// earlier state stays visible when the contact state changes.
	for (const auto widget : all) {
		widget->hide();
	}
	if (!contact) {
		if (autoAdd()) {
			shownIf(_send, true);
			shownIf(_share, true);
		} else {
			shownIf(_add, true);
			shownIf(_ignore, _subscriptionRequest);
		}
	} else if (!service) {
		for (const auto widget : { static_cast<QWidget*>(_send), static_cast<QWidget*>(_share),
				static_cast<QWidget*>(_alias), static_cast<QWidget*>(_notifications),
				static_cast<QWidget*>(_screenshot), static_cast<QWidget*>(_search),
				static_cast<QWidget*>(_clear) }) {
			widget->show();
		}
		shownIf(_video, serverVideo());
	} else {
		shownIf(_send, true);
		// The guide opens a link, so it is offered while there is internet;
		// onInternetStateChange() keeps this up to date.
		shownIf(_guide, NetworkMonitoring::instance()->isInternetAvailable());
	}
	if (!contact || service) {
		_notifications->setDisabled(true);
	}
	_screenshot->setDisabled(true);
	resizeToContent();
}

int ProfileUserInner::nameLeft() const {
	return columnLeft() + int(st::profilePhotoSize) + int(st::profileNameLeft);
}

void ProfileUserInner::resizeEvent(QResizeEvent *e) {
	relayout();
}

// Places the controls from top to bottom with y as the running edge, and stores the label and
// signature positions for paintEvent(). That method walks the same skips to find its headers and
// texts, so a change of spacing here has to be made there as well.
void ProfileUserInner::relayout() {
	updateColumn();
	const auto record = user();
	if (!record) {
		return;
	}
	const auto w = columnWidth();
	const auto left = columnLeft();
	const auto half = profileButtonWidth(w, 2);
	auto y = st::profilePadding.top();
	const auto nameX = nameLeft();
	const auto nameHeight = _nameText.heightForWidth(nameX);
	if (!_isContact) {
		y += std::max(nameHeight, int(st::profilePhotoSize));
	} else {
		// The alias link ends level with the photo unless a tall name pushes it down. Say the top
		// is 20, the photo 100, the link 16 and half the header top 10: a name of 40 gives
		// max(104, 70) = 104, a name of 100 gives max(104, 130) = 130. In the second case the
		// link's last line is 145, and y moves there instead of to the photo's 120.
		const auto linkTop = std::max(y + int(st::profilePhotoSize) - _alias->height(),
			y + nameHeight + int(st::profileHeaderTop) / 2);
		_alias->move(nameX, linkTop);
		const auto bottom = linkTop + _alias->height() - 1;
		y += std::max(bottom - y, int(st::profilePhotoSize));
	}
	y += int(st::profileButtonTop);
	const auto place = [&](FlatButton *button, int x, int width) {
		button->setWidth(width);
		button->move(x, y);
	};
	// These branches have to agree with updateControls(): each one places the buttons that method
	// may show for the same state.
	if (!_isContact && !autoAdd()) {
		place(_add, left, half);
		if (_subscriptionRequest) {
			place(_ignore, left + w - half, half);
		}
	} else if (!_isContact || (!customerService() && !serverVideo())) {
		place(_send, left, half);
		place(_share, left + w - half, half);
	} else if (!customerService()) {
		const auto third = profileButtonWidth(w, 3);
		place(_send, left, third);
		// The outer buttons are tied to the column edges, so a rounding remainder falls between
		// video and share. With left 0, a column of 400, a skip of 10 and thirds of 126, send is
		// at 0, video at 136 and share at 274, which leaves gaps of 10 and 12.
		place(_video, left + third + int(st::profileButtonSkip), third);
		place(_share, left + w - third, third);
	} else {
		place(_send, left, half);
		place(_guide, left + w - half, half);
	}
	// The buttons come from makeButton() with one style, so the share button's height stands for
	// the row even where share itself is hidden.
	y += _share->height();

	_labelX.clear();
	_labelY.clear();
	if (!_labels.isEmpty()) {
		y += int(st::profileHeaderSkip);
		auto x = left;
		for (const auto &label : _labels) {
			const auto text = QStringLiteral("<%1>").arg(label);
			const auto width = TextElide::measureRichText(text, st::linkFont);
			// The second test keeps a label wider than the column from leaving an empty row above
			// itself. With a column of 100, spacing 10 and labels of 60, 50 and 120, the second
			// would reach 120 and so starts row two; the third starts row three and runs past the
			// edge.
			if (x + width > left + w && x > left) {
				y += st::linkFont->height + int(st::setLittleSkip);
				x = left;
			}
			_labelX.push_back(x);
			_labelY.push_back(y);
			x += width + int(st::labelSpacing);
		}
		y += st::linkFont->height;
	}
	if (!_signature.isEmpty()) {
		y += int(st::profileHeaderSkip);
		_signatureTop = y;
		_signatureHeight = _signatureText.heightForWidth(w);
		y += _signatureHeight;
	} else {
		_signatureTop = _signatureHeight = 0;
	}
	if (!_phone.isEmpty() || !_location.isEmpty()) {
		y += int(st::profileHeaderSkip);
		if (!_phone.isEmpty()) {
			y += st::linkFont->height;
		}
		if (!_location.isEmpty()) {
			// The gap belongs between the two rows, so the location adds it just when a phone row
			// stands above.
			y += st::linkFont->height + (_phone.isEmpty() ? 0 : int(st::setLittleSkip));
		}
	}
	y += int(st::profileHeaderSkip);
	_notifications->move(left, y);
	y += _notifications->height() + int(st::setLittleSkip);
	_screenshot->move(left, y);
	y += _screenshot->height();
	if (_isContact) {
		y += int(st::profileHeaderSkip);
		_search->move(left, y);
		y += _search->height() + int(st::setLittleSkip);
		_clear->move(left, y);
	}
	resizeToContent();
}

// Reads positions and the signature height that relayout() has set, so it has a meaning only after
// a layout. For a contact the clear link is the lowest control and marks the end of the page, even
// while it is hidden for customer service.
int ProfileUserInner::countHeight() const {
	if (_isContact) {
		return _clear->y() + _clear->height() + int(st::profileHeaderSkip);
	}
	const auto button = autoAdd() ? _send : _add;
	auto result = button->y() + button->height() + int(st::profileHeaderSkip);
	if (!_phone.isEmpty() || !_location.isEmpty()) {
		result += int(st::profileHeaderSkip);
		if (!_phone.isEmpty()) {
			result += st::linkFont->height + int(st::setLittleSkip);
		}
		if (!_location.isEmpty()) {
			result += st::linkFont->height;
		}
	}
	if (!_signature.isEmpty()) {
		result += int(st::profileHeaderSkip) + _signatureHeight;
	}
	return result;
}

QVector<QPoint> ProfileUserInner::labelPositions() const {
	QVector<QPoint> result;
	for (auto i = 0; i < _labelX.size(); ++i) {
		result.push_back(QPoint(_labelX[i], _labelY[i]));
	}
	return result;
}

void ProfileUserInner::paintEvent(QPaintEvent *e) {
	const auto r = e->rect();
	if (paintCovered(r)) {
		return;
	}
	QPainter p(this);
	p.setClipRect(r);
	const auto record = user();
	const auto left = columnLeft();
	const auto w = columnWidth();
	auto y = st::profilePadding.top();
	paintPhoto(p, _hasPhoto && record);
	const auto nameX = nameLeft();
	p.setPen(st::black->pen);
	_nameText.draw(p, nameX, y + int(st::setNameTop), nameX);
	const auto nameRight = nameX + std::min(nameX, _nameText.maxWidth());
	auto &host = profileHost();
	const auto male = host.icon(ProfileHost::Icon::Male);
	const auto given = record ? record->gender() : Xmpp::User::Unknown;
	// Only a gender the user gave is marked; an unknown one gets no mark rather than the female
	// one. The key icon keeps its place after the mark either way.
	const auto gender = (given == Xmpp::User::Male) ? male
		: (given == Xmpp::User::Female) ? host.icon(ProfileHost::Icon::Female) : QPixmap();
	// Icons are placed in logical units: an image 32 pixels high at ratio 2 takes 16, so its top
	// lies 16 above the lower edge of the name's line. The max() keeps the divisor at 1 or more.
	const auto ratio = std::max(male.devicePixelRatio(), 1.);
	if (!gender.isNull()) {
		p.drawPixmap(nameRight + 10, y + _nameText.minHeight() - int(male.height() / ratio), gender);
	}
	if (_isContact && record) {
		const auto kind = record->pexiType();
		const auto key = kind == Xmpp::User::Hesper ? host.icon(ProfileHost::Icon::KeyHesper)
			: kind == Xmpp::User::Vorin ? host.icon(ProfileHost::Icon::KeyVorin) : QPixmap();
		if (!key.isNull()) {
			const auto keyRatio = std::max(key.devicePixelRatio(), 1.);
			p.drawPixmap(nameRight + 10 + int(male.width() / ratio) + 10,
				y + _nameText.minHeight() - int(key.height() / keyRatio), key);
		}
	}
	p.setFont(st::linkFont->qfont);
	p.setPen(st::gray->pen);
	if (!customerService()) {
		// isHidden() tells whether the link itself was hidden by updateControls(), regardless of
		// whether the page is on screen. With the link hidden, the Pexi ID takes its place at the
		// bottom of the photo.
		if (!_alias->isHidden()) {
			p.drawText(_alias->x() + _alias->width() + int(st::profileButtonSkip), _alias->y() + st::linkFont->ascent,
				_pexiIdText);
		} else {
			p.drawText(nameX, y + int(st::profilePhotoSize) - _alias->height() + st::linkFont->ascent, _pexiIdText);
		}
	}
	// updateControls() leaves either send or add showing in each state, and relayout() has placed
	// that one, so its top marks the button row.
	const auto button = _send->isHidden() ? _add : _send;
	y = button->y() + _share->height();
	// The test is on _labels and not on the positions: relayout() returns before emptying those
	// when the record is gone, while refreshUserInfo() has already cleared the labels. The loop
	// below uses one index for both, so they have to match.
	if (!_labels.isEmpty()) {
		paintHeader(p, y, lang(lng_profile_label_section));
		p.setFont(st::linkFont->qfont);
		p.setPen(st::gray->pen);
		auto bottom = y;
		for (auto i = 0; i < _labelX.size(); ++i) {
			p.drawText(_labelX[i], _labelY[i] + st::linkFont->ascent, QStringLiteral("<%1>").arg(_labels[i]));
			bottom = std::max(bottom, _labelY[i]);
		}
		y = bottom + st::linkFont->height;
	}
	if (!_signature.isEmpty()) {
		paintHeader(p, y, lang(lng_profile_signature_section));
		p.setPen(st::gray->pen);
		_signatureText.draw(p, left, _signatureTop, w);
		y = _signatureTop + _signatureHeight;
	}
	if (record && (!_phone.isEmpty() || !_location.isEmpty())) {
		paintHeader(p, y, lang(lng_profile_info));
		y += int(st::profileHeaderSkip);
		p.setFont(st::linkFont->qfont);
		p.setPen(st::gray->pen);
		const auto valueLeft = left + int(st::setContactInfoLeft) + (cLang() == 0 ? 30 : 0);
		if (!_phone.isEmpty()) {
			p.drawText(left, y + st::linkFont->ascent, lang(lng_settings_phone_number));
			p.drawText(valueLeft, y + st::linkFont->ascent, _phone);
			y += st::linkFont->height + int(st::setLittleSkip);
		}
		if (!_location.isEmpty()) {
			p.drawText(left, y + st::linkFont->ascent, lang(lng_settings_region));
			p.drawText(valueLeft, y + st::linkFont->ascent,
				TextElide::elideTextRight(_location, left + w - valueLeft, st::linkFont));
		}
	}
	// These headers take their place from the controls below them and not from y, since relayout()
	// left one header skip above each.
	if (_isContact && !customerService()) {
		paintHeader(p, _notifications->y() - int(st::profileHeaderSkip), lang(lng_profile_settings_section));
		paintHeader(p, _search->y() - int(st::profileHeaderSkip), lang(lng_profile_actions_section));
	}
}

QRect ProfileUserInner::menuArea() const {
	// The skip is added to the left edge and taken from the width, so the right edge stays at the
	// column's: left 20, width 400 and a skip of 110 give an area from 130 to 420.
	const auto skip = int(st::profilePhotoSize) + int(st::profilePhoneLeft);
	return QRect(columnLeft() + skip, st::profilePadding.top(), columnWidth() - skip, int(st::profilePhotoSize));
}

void ProfileUserInner::updateCursor() {
	const auto overLink = bool(hoveredTextLink());
	setCursor((overLink || (_hasPhoto && photoHovered())) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProfileUserInner::mouseMoveEvent(QMouseEvent *e) {
	setPhotoHovered(photoRect().contains(e->pos()), !_hasPhoto);
	updateCursor();
}

void ProfileUserInner::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && _hasPhoto && photoRect().contains(e->pos()) && user()) {
		profileHost().openPeerPhoto(peerName());
	}
	updateCursor();
	update();
}

void ProfileUserInner::contextMenuEvent(QContextMenuEvent *e) {
	// deleteLater() delays the deletion, so the old menu's destroyed signal can arrive when _menu
	// already points to a new one. onMenuDestroy() compares the pointers for that reason.
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	const auto record = user();
	const auto display = record ? record->displayName() : QString();
	if ((_phone.isEmpty() && display.isEmpty()) || !menuArea().contains(e->pos())) {
		return;
	}
	_menu = new PopupMenu(st::defaultPopupMenu);
	// SLOT() matches slots by name at run time, so renaming the copy slots would still compile but
	// leave the menu items without effect.
	if (!_phone.isEmpty()) {
		_menu->addAction(lang(lng_profile_copy_phone), this, SLOT(onCopyPhone()));
	}
	if (!display.isEmpty()) {
		_menu->addAction(lang(lng_context_copy_mention), this, SLOT(onCopyUsername()));
	}
	connect(_menu, &QObject::destroyed, this, &ProfileUserInner::onMenuDestroy);
	_menu->popup(e->globalPos());
	e->accept();
}

void ProfileUserInner::onMenuDestroy(QObject *obj) {
	if (_menu == obj) {
		_menu = nullptr;
	}
}

void ProfileUserInner::onCopyPhone() {
	QApplication::clipboard()->setText(_phone);
}

void ProfileUserInner::onCopyUsername() {
	const auto record = user();
	if (!peerName().isEmpty() && record) {
		QApplication::clipboard()->setText(record->displayName());
	}
}

void ProfileUserInner::refreshAll() {
	refreshUserInfo();
	relayout();
	updateControls();
	update();
}

// A contact's chat opens at once. With automatic adding a non-contact is subscribed first and the
// chat opens from onNewContactAdded(); without it nothing happens.
void ProfileUserInner::onSendMessage() {
	if (!user()) {
		return;
	}
	if (_isContact) {
		openChat();
	} else if (autoAdd()) {
		// Set before the call, so that a newPeerAdded sent while the call is still running would
		// find it.
		_openChatAfterAdding = true;
		Xmpp::xmppManager()->autoSubscribeUser(peerName());
	}
}

void ProfileUserInner::onAddToContacts() {
	if (peerName().isEmpty()) {
		return;
	}
	// The button has two uses: on a page opened from a request it accepts directly, otherwise it
	// opens the subscription box.
	if (!_subscriptionRequest) {
		if (const auto record = user()) {
			const auto box = new SubscribeUserBox(record);
			if (const auto host = profile()) {
				connect(box, &AbstractBox::closed, host, &ProfileWidget::topBarClick);
			}
			guiHost().showBox(box);
		}
		return;
	}
	Xmpp::xmppManager()->acceptSubscription(peerName(), QString(), true);
	if (const auto host = profile()) {
		host->topBarClick();
	}
}

void ProfileUserInner::onIgnoreContact() {
	if (peerName().isEmpty() || !_subscriptionRequest) {
		return;
	}
	Xmpp::xmppManager()->refuseSubscription(peerName(), QString());
	if (const auto host = profile()) {
		host->topBarClick();
	}
}

void ProfileUserInner::onPlayPexiChat() {
	if (!NetworkMonitoring::instance()->isInternetAvailable()) {
		return;
	}
	const auto url = Xmpp::server()->desktopHowToUseUrl;
	if (!url.isEmpty()) {
		navigation().openLink(url);
	}
}

void ProfileUserInner::onShareContact() {
	shareCard();
}

void ProfileUserInner::onStartVideo() {
	startVideoCall();
}

void ProfileUserInner::onSearchInPeer() {
	searchInChat();
}

void ProfileUserInner::onEnableNotifications() {
	togglePushState(_notifications->state() & Button::FlagDisabled);
}

void ProfileUserInner::onScreenshotPunish() {
	// The switch only shows the user's own setting.
}

void ProfileUserInner::onClearHistory() {
	confirmClearHistory(false);
}

void ProfileUserInner::onClearHistorySure() {
	clearHistorySure();
}

void ProfileUserInner::onPhotoUpdateDone(QString peer) {
	if (peer == peerName()) {
		onPhotoUpdateStart();
	}
}

void ProfileUserInner::onPhotoUpdateFail(QString peer) {
	if (peer == peerName()) {
		onPhotoUpdateStart();
	}
}

void ProfileUserInner::onPhotoUpdateStart() {
	relayout();
	updateControls();
	update();
}

void ProfileUserInner::onAlias() {
	const auto record = user();
	if (!_isContact || !record) {
		return;
	}
	guiHost().showBox(new SetUserAliasBox(peerName(), record->alias()));
}

// Failure is handled like success: the refresh shows the alias the store holds, whatever the flag
// says.
void ProfileUserInner::onSetUserAliasResult(bool flag, QString username, QString alias) {
	Q_UNUSED(flag);
	if (username == peerName() && user()) {
		refreshAll();
	}
}

void ProfileUserInner::onNewContactAdded(QString name) {
	if (name != peerName()) {
		return;
	}
	// Cleared before leaving, so a later signal for the same name refreshes the page instead of
	// opening the chat again.
	if (_openChatAfterAdding) {
		_openChatAfterAdding = false;
		navigation().showPeerHistory(name, QString());
		return;
	}
	refreshAll();
	profileHost().topBarUpdateControls();
}

void ProfileUserInner::onUserUpdated(Xmpp::User *updated) {
	if (updated && updated->name() == peerName()) {
		refreshAll();
	}
}

// The search id is not compared. refreshAll() reads this page's own record, so an answer to
// another search costs just a new layout and redraw.
void ProfileUserInner::onUsersSearched(QString id, int result, int found) {
	Q_UNUSED(id);
	if (result == 0 && found > 0) {
		refreshAll();
	}
}

// A contact's layout does not depend on automatic adding, so just the other pages switch between
// send with share and the add button.
void ProfileUserInner::onServerParamAutoAddFriendChange(bool status) {
	if (!_isContact) {
		relayout();
		updateControls();
		update();
	}
}

// Asks the monitor again instead of using the argument, as updateControls() and onPlayPexiChat()
// do, so the button and its action follow one source.
void ProfileUserInner::onInternetStateChange(bool isAvailable) {
	if (_isContact && customerService()) {
		_guide->setVisible(NetworkMonitoring::instance()->isInternetAvailable());
	}
}
