/*
 * Runs one page for both channels and bots; a flag fixed at construction picks the labels, signals
 * and rows. The record is not kept but looked up by name when needed, so it can be missing at a
 * later call. A change goes through refreshAll: the record is copied into strings and texts, these
 * are measured and placed, then visibility is set and the page repainted. Painting uses the tops
 * stored by the layout, so the offsets in relayout and paintEvent must change together.
 */
#include "profile/profilechannelinner.h"

#include "profile/profilehost.h"
#include "profile/profileqrcode.h"

#include "boxes/confirmbox.h"
#include "gui/flatbutton.h"
#include "gui/guihost.h"
#include "gui/text/text_elide.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The parent owns the button through Qt's object tree, so the page has no delete for it.
FlatButton *makeButton(QWidget *parent, LangKey key) {
	return new FlatButton(parent, lang(key), st::btnShareContact);
}

LinkButton *makeLink(QWidget *parent, LangKey key) {
	return new LinkButton(parent, lang(key), st::btnDefLink);
}

// The text column left at the smallest window width, after both side paddings.
int minTextWidth() {
	return int(st::wndMinWidth) - st::profilePadding.left() - st::profilePadding.right();
}

} // namespace

// A null peer gives an empty name and is treated as a channel.
ProfileChannelInner::ProfileChannelInner(ProfileWidget *profile, ScrollArea *scroll, Xmpp::Peer *peer)
: ProfileInnerBase(profile, scroll, peer ? peer->name() : QString())
, _bot(peer && peer->isBot())
, _nameText(0)
, _enter(makeButton(this, _bot ? lng_bot_enter_bot : lng_channel_enter_channel))
, _subscribe(makeButton(this, _bot ? lng_bot_subscribe_btn : lng_channel_subscribe_btn))
, _share(makeButton(this, _bot ? lng_profile_share_bot : lng_profile_share_channel))
, _descriptionText(minTextWidth())
, _introduce(makeLink(this, lng_channel_organization_intro))
, _introText(minTextWidth())
, _history(makeLink(this, lng_media_type_channel_history))
, _search(makeLink(this, lng_profile_search_messages))
, _clear(makeLink(this, lng_profile_clear_history))
, _qrCode(makeLink(this, lng_profile_create_qrcode)) {
	const auto peers = Xmpp::peerData();
	// The page finds its record by name in the peer store. A peer that is not there yet is added
	// first, or refreshInfo would find nothing to show.
	if (!this->peer() && peer) {
		if (_bot && peer->asBot()) {
			peers->addOrUpdateBot(peer->asBot(), false);
		} else if (!_bot && peer->asChannel()) {
			peers->addOrUpdateChannel(peer->asChannel(), false);
		}
	}
	refreshInfo();

	const auto session = Xmpp::xmppManager();
	if (_bot) {
		connect(session, &Xmpp::XmppManager::subscribeBotResult, this, &ProfileChannelInner::onSubscribeResult);
		connect(session, &Xmpp::XmppManager::unsubscribeBotResult, this, &ProfileChannelInner::onUnsubscribeResult);
		connect(session, &Xmpp::XmppManager::searchBotResult, this, &ProfileChannelInner::onSearchResult);
		connect(session, &Xmpp::XmppManager::peersBotsUpdated, this, &ProfileChannelInner::onBotsUpdated);
		_introduce->hide();
	} else {
		connect(session, &Xmpp::XmppManager::subscribeChannelResult, this, &ProfileChannelInner::onSubscribeResult);
		connect(session, &Xmpp::XmppManager::unsubscribeChannelResult, this,
			&ProfileChannelInner::onUnsubscribeResult);
		connect(session, &Xmpp::XmppManager::searchChannelResult, this, &ProfileChannelInner::onSearchResult);
		connect(_introduce, &LinkButton::clicked, this, &ProfileChannelInner::onToggleOrganizationIntro);
		connect(_history, &LinkButton::clicked, this, &ProfileChannelInner::onScanHistory);
	}
	// relayout tests whether this link is hidden, so it must be hidden before the first layout
	// below.
	if (_bot) {
		_history->hide();
	}
	connect(_enter, &FlatButton::clicked, this, &ProfileChannelInner::onSendMessage);
	connect(_subscribe, &FlatButton::clicked, this, &ProfileChannelInner::onSubscribe);
	connect(_share, &FlatButton::clicked, this, &ProfileChannelInner::onShareContact);
	connect(_search, &LinkButton::clicked, this, &ProfileChannelInner::onSearchInPeer);
	connect(_clear, &LinkButton::clicked, this, &ProfileChannelInner::onClearHistory);
	connect(_qrCode, &LinkButton::clicked, this, &ProfileChannelInner::onCreateQrcode);

	const auto &font = st::btnShareContact.font;
	// All three buttons are fitted with the same reference text, the wider of the enter and share
	// labels, rather than each with its own.
	const auto reference = font->width(_enter->text()) > font->width(_share->text()) ? _enter->text() : _share->text();
	for (const auto button : { _enter, _subscribe, _share }) {
		button->setAutoFontSize(int(st::profileMinBtnPadding), reference);
	}
	// The layout comes first because countHeight depends on where it puts the QR code link.
	relayout();
	updateControls();
}

// Null when the store has no such record. The cast gives both branches of the conditional one
// common type.
Xmpp::Peer *ProfileChannelInner::peer() const {
	const auto peers = Xmpp::peerData();
	return _bot ? static_cast<Xmpp::Peer*>(peers->bot(peerName())) : peers->channel(peerName());
}

// A channel counts as public; a bot whose record is missing does not.
bool ProfileChannelInner::isPublic() const {
	if (!_bot) {
		return true;
	}
	const auto bot = Xmpp::peerData()->bot(peerName());
	return bot && bot->isPublic();
}

// Subscription comes from the store's own list, so it is read even without a record. Without one
// the texts are emptied, which makes their sections vanish from layout and painting.
void ProfileChannelInner::refreshInfo() {
	const auto peers = Xmpp::peerData();
	_subscribed = _bot ? peers->isSubscribedBot(peerName()) : peers->isSubscribedChannel(peerName());
	const auto record = peer();
	if (record) {
		if (_bot) {
			const auto bot = record->asBot();
			_nickname = bot->displayName();
			_description = bot->description();
			_organization = _organizationDescription = QString();
			// No row at all rather than a title with nothing after it.
			_idLine = record->pexiId().isEmpty() ? QString() : lang(lng_bot_id_text) + record->pexiId();
		} else {
			const auto channel = record->asChannel();
			_nickname = channel->displayName();
			_description = channel->description();
			_organization = channel->organization();
			_organizationDescription = channel->organizationDescription();
			_idLine = record->pexiId().isEmpty() ? QString() : lang(lng_channel_id_text) + record->pexiId();
		}
		if (const auto photo = record->photo(); photo && !photo->isLoaded()) {
			photo->load();
		}
		// Set for a record even while its picture is still loading.
		_hasPhoto = true;
	} else {
		_nickname = _description = _idLine = _organization = _organizationDescription = QString();
		_hasPhoto = false;
	}
	// The full name for now; relayout replaces it with a version cut to the column, so a layout
	// must follow.
	_organizationLine = _organization;
	// Descriptions are the publisher's text: links work, markup does not.
	_descriptionText.setText(st::linkFont, _description, _historyBotNoMonoOptions);
	// Folding is done by emptying the text: relayout and paintEvent both take an empty
	// introduction as no section at all.
	_introText.setText(st::linkFont, _introShown ? _organizationDescription : QString(), _defaultOptions);
	_nameText.setText(st::profileNameFont, _nickname, _textNameOptions);
}

void ProfileChannelInner::updateControls() {
	if (!peer()) {
		resize(width(), 0);
		return;
	}
	// Enter and subscribe share one place, and subscription decides between them. For a bot that
	// is neither public nor subscribed, subscribe is hidden again below and the place stays empty.
	_enter->setVisible(_subscribed);
	_subscribe->setVisible(!_subscribed);
	_share->show();
	_search->setVisible(_subscribed);
	_clear->setVisible(_subscribed);
	_qrCode->show();
	if (!_bot) {
		_introduce->show();
	} else if (!isPublic()) {
		_subscribe->hide();
		_share->hide();
		_qrCode->hide();
	}
	resizeToContent();
}

void ProfileChannelInner::refreshAll() {
	refreshInfo();
	relayout();
	updateControls();
	update();
}

void ProfileChannelInner::resizeEvent(QResizeEvent *e) {
	relayout();
}

void ProfileChannelInner::relayout() {
	const auto record = peer();
	// A bot page without a record keeps its last positions, while a channel page still places its
	// history and QR code links.
	if (_bot && !record) {
		return;
	}
	updateColumn();
	const auto left = columnLeft();
	const auto width = columnWidth();
	auto y = st::profilePadding.top() + int(st::profilePhotoSize) + int(st::profileButtonTop);
	if (record) {
		// Enter and subscribe lie on top of each other at the left, share ends at the right edge.
		// With a column of 400 and a button width of 195, share starts 205 from the left, which
		// leaves a gap of 10.
		const auto w = profileButtonWidth(width, 2);
		for (const auto button : { _enter, _subscribe }) {
			button->setWidth(w);
			button->move(left, y);
		}
		_share->setWidth(w);
		_share->move(left + width - w, y);
		y += _share->height();
		// This is the top of the section's header; the text begins one profileHeaderSkip lower,
		// and paintEvent adds the same skip.
		_descriptionTop = y;
		if (_descriptionText.isEmpty()) {
			_descriptionHeight = 0;
		} else {
			y += int(st::profileHeaderSkip);
			_descriptionHeight = _descriptionText.heightForWidth(width);
			y += _descriptionHeight;
		}
		if (!_bot) {
			_organizationTop = y;
			y += int(st::profileHeaderSkip);
			_introduce->move(left + width - _introduce->width(), y);
			y += st::linkFont->height;
			// Cut from the full name each time, not from the last cut line, so a wider page shows
			// more of it again. The link at the right and a gap are taken off the width.
			_organizationLine = TextElide::elideTextRight(_organization, width - _introduce->width() - int(st::profileNameLeft),
				st::linkFont);
			if (_introText.isEmpty()) {
				_introHeight = 0;
			} else {
				y += int(st::profileHeaderSkip);
				_introHeight = _introText.heightForWidth(width);
				y += _introHeight;
			}
		}
	}
	_actionsTop = y;
	y += int(st::profileHeaderSkip);
	if (!_bot && !_history->isHidden()) {
		_history->move(left, y);
		y += _history->height() + int(st::setLittleSkip);
	}
	// Tests the subscription rather than the links' visibility, because refreshAll lays out before
	// updateControls shows or hides them.
	if (record && _subscribed) {
		_search->move(left, y);
		y += _search->height() + int(st::setLittleSkip);
		_clear->move(left, y);
		y += _clear->height() + int(st::setLittleSkip);
	}
	_qrCode->move(left, y);
	resizeToContent();
}

// The QR code link is the last row placed, and its position counts even while it is hidden. The
// result is valid only after a layout.
int ProfileChannelInner::countHeight() const {
	return _qrCode->y() + _qrCode->height() + int(st::profileHeaderSkip);
}

void ProfileChannelInner::paintEvent(QPaintEvent *e) {
	const auto r = e->rect();
	if (paintCovered(r)) {
		return;
	}
	QPainter p(this);
	p.setClipRect(r);
	const auto record = peer();
	const auto left = columnLeft();
	const auto width = columnWidth();
	const auto top = st::profilePadding.top();
	paintPhoto(p, _hasPhoto && record);
	const auto nameX = left + int(st::profilePhotoSize) + int(st::profileNameLeft);
	p.setPen(st::black->pen);
	// The ID line stands beside the photo's bottom: a longer name is elided above it.
	_nameText.paintElided(p, nameX, top + int(st::setNameTop), nameX, 2);
	p.setFont(st::linkFont->qfont);
	p.setPen(st::gray->pen);
	p.drawText(nameX, top + int(st::profilePhotoSize) - st::linkFont->ascent, _idLine);
	// relayout does not renew the section tops without a record, so only the cover is drawn.
	if (!record) {
		return;
	}
	if (!_descriptionText.isEmpty()) {
		paintHeader(p, _descriptionTop, lang(_bot ? lng_bot_introduce : lng_channel_introduce_channel));
		p.setPen(st::gray->pen);
		_descriptionText.draw(p, left, _descriptionTop + int(st::profileHeaderSkip), width);
	}
	if (!_bot) {
		paintHeader(p, _organizationTop, lang(lng_channel_organization_channel));
		p.setFont(st::linkFont->qfont);
		p.setPen(st::gray->pen);
		p.drawText(left, _introduce->y() + st::linkFont->ascent, _organizationLine);
		if (!_introText.isEmpty()) {
			// The same point that relayout reaches after the organisation line; the introduction's
			// header starts there.
			const auto introTop = _introduce->y() + st::linkFont->height;
			paintHeader(p, introTop, lang(lng_channel_organization_intro));
			p.setPen(st::gray->pen);
			_introText.draw(p, left, introTop + int(st::profileHeaderSkip), width);
		}
	}
	// For a bot that is neither public nor subscribed updateControls hides the action links, so a
	// header would stand over nothing.
	if (!_bot || isPublic() || _subscribed) {
		paintHeader(p, _actionsTop, lang(lng_profile_actions_section));
	}
}

void ProfileChannelInner::updateCursor() {
	const auto pointer = bool(hoveredTextLink()) || (_hasPhoto && photoHovered());
	setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProfileChannelInner::mouseMoveEvent(QMouseEvent *e) {
	setPhotoHovered(photoRect().contains(e->pos()), !_hasPhoto);
	updateCursor();
}

void ProfileChannelInner::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && _hasPhoto && photoRect().contains(e->pos()) && peer()) {
		profileHost().openPeerPhoto(peerName());
	}
	updateCursor();
	update();
}

void ProfileChannelInner::onSendMessage() {
	openChat();
}

void ProfileChannelInner::onSubscribe() {
	// The slot is public and can be called without the button, so it repeats the check that hides
	// the button. It only sends the request; the page changes when the result arrives.
	if (!peer() || !isPublic()) {
		return;
	}
	if (_bot) {
		Xmpp::xmppManager()->subscribeBot(peerName());
	} else {
		Xmpp::xmppManager()->subscribeChannel(peerName());
	}
}

void ProfileChannelInner::onSubscribeResult(QString name, int errorCode, QString info) {
	const auto record = peer();
	// Results for other peers arrive through the same signal and are dropped here. Code 0
	// refreshes the page and the top bar, a positive code shows the error, and a negative one does
	// neither.
	if (!record || name != peerName()) {
		return;
	}
	if (errorCode == 0) {
		refreshAll();
		profileHost().topBarUpdateControls();
	} else if (errorCode > 0) {
		const auto text = _bot ? lng_bot_subscribe_failed(lt_name, _nickname, lt_error, info)
			: lng_channel_subscribe_failed(lt_name, _nickname, lt_error, info);
		guiHost().showBox(new InformBox(text, QString(), st::defaultBoxButton));
	}
}

void ProfileChannelInner::onUnsubscribeResult(QString name, int errorCode, QString info) {
	// The subscription list is what counts, whatever the result says.
	if (peer() && name == peerName()) {
		refreshAll();
		profileHost().topBarUpdateControls();
	}
}

void ProfileChannelInner::onSearchResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info) {
	// A search counts only if its first hit is this peer, whose record may then have new details.
	// The empty check must come before front().
	if (peer() && errorcode == 0 && !resultIDs.isEmpty() && resultIDs.front() == peerName()) {
		refreshAll();
	}
}

void ProfileChannelInner::onBotsUpdated(QString name) {
	if (name == peerName() && peer()) {
		refreshAll();
		profileHost().topBarUpdateControls();
	}
}

void ProfileChannelInner::onShareContact() {
	shareCard();
}

void ProfileChannelInner::onToggleOrganizationIntro() {
	_introShown = !_introShown;
	// A full refresh is needed: refreshInfo fills or empties the introduction, and the rows below
	// it move.
	refreshAll();
}

void ProfileChannelInner::onEnableNotifications() {
}

void ProfileChannelInner::onScanHistory() {
	// The overview's channel-article list, which pages the channel's past articles from the server.
	if (!_bot && peer()) {
		profileHost().openMediaOverview(peerName(), 3, -4);
	}
}

void ProfileChannelInner::onSearchInPeer() {
	searchInChat();
}

void ProfileChannelInner::onClearHistory() {
	confirmClearHistory(false);
}

void ProfileChannelInner::onClearHistorySure() {
	clearHistorySure();
}

void ProfileChannelInner::onCreateQrcode() {
	// Without a record there is no ID to put in the code, so the click does nothing. The last
	// argument tells a bot's code from a channel's.
	if (const auto record = peer()) {
		ProfileQrCode::request(this, record->pexiId(), record->name(),
			_bot ? QStringLiteral("botinfo") : QStringLiteral("channelinfo"));
	}
}
