#include "topbarwidget.h"

#include "mainwidget.h"

#include "gui/flatbutton.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

#include <QMouseEvent>
#include <QPainter>

TopBarWidget::TopBarWidget(MainWidget *parent)
: TWidget(parent)
, _clearSelection(new FlatButton(this, lang(lng_selected_clear), st::topBarButton))
, _remoteDestroy(new FlatButton(this, lang(lng_selected_remote_destroy), st::topBarActionButton))
, _forward(new FlatButton(this, lang(lng_selected_forward), st::topBarActionButton))
, _delete(new FlatButton(this, lang(lng_selected_delete), st::topBarActionButton))
, _info(new FlatButton(this, lang(lng_info_goup), st::topBarButton))
, _media(new FlatButton(this, lang(lng_media_type_group), st::topBarButton))
, _sideShadow(new PlainShadow(this, st::shadowColor)) {
	connect(_clearSelection, &FlatButton::clicked, this, &TopBarWidget::onClearSelection);
	connect(_remoteDestroy, &FlatButton::clicked, this, &TopBarWidget::onRemoteDestroySelection);
	connect(_forward, &FlatButton::clicked, this, &TopBarWidget::onForwardSelection);
	connect(_delete, &FlatButton::clicked, this, &TopBarWidget::onDeleteSelection);
	connect(_info, &FlatButton::clicked, this, &TopBarWidget::onInfoClicked);
	connect(_media, &FlatButton::clicked, this, &TopBarWidget::onScanFiles);
	_info->setWidth(-10);
	_media->setWidth(_media->textWidth());
	setCursor(Qt::PointingHandCursor);
	updateControls();
}

MainWidget *TopBarWidget::main() const {
	return static_cast<MainWidget*>(parentWidget());
}

void TopBarWidget::showSelected(int count, bool canDelete, bool canForward) {
	_selectedCount = count;
	_canDelete = canDelete;
	_canForward = canForward;
	_selectedText = count > 0 ? lng_selected_count(lt_count, count) : QString();
	updateControls();
	update();
}

void TopBarWidget::startAnim() {
	for (const auto button : { _clearSelection, _remoteDestroy, _forward, _delete, _info, _media }) {
		button->hide();
	}
	_animating = true;
}

void TopBarWidget::stopAnim() {
	_animating = false;
	_sideShadow->setVisible(cWideMode());
	updateControls();
}

void TopBarWidget::updateControls() {
	if (_animating) {
		return;
	}
	const auto hub = main();
	const auto peerId = hub ? hub->activePeer() : PeerName();
	const auto peer = (hub && hub->profilePage())
		? Xmpp::peerData()->peer(hub->profilePage()->property("peer").toString())
		: (peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId));
	const auto selecting = _selectedCount > 0 && !(hub && hub->profilePage());
	_clearSelection->setVisible(selecting);
	_forward->setVisible(selecting && _canForward);
	_delete->setVisible(selecting && _canDelete);
	_remoteDestroy->setVisible(selecting && _canDelete && peer && !peer->isCustomerService());
	const auto actions = !selecting && peer;
	if (peer) {
		_info->setText(lang(peer->isGroup() ? lng_info_goup : peer->isChannel() ? lng_info_channel : peer->isBot() ? lng_info_bot : lng_info_uer));
		_media->setText(lang(peer->isGroup() ? lng_media_type_group : lng_media_type_user));
		_info->setWidth(-10);
		_media->setWidth(_media->textWidth());
	}
	_info->setVisible(actions && !(hub && hub->profilePage()));
	_media->setVisible(actions && !(hub && hub->overviewPage()));
	_sideShadow->setVisible(cWideMode());
	layoutControls();
	update();
}

void TopBarWidget::layoutControls() {
	auto right = width();
	for (const auto button : { _delete, _forward, _remoteDestroy, _info, _media }) {
		if (!button->isHidden()) {
			right -= button->width();
			button->move(right, 0);
		}
	}
	_clearSelection->move(0, 0);
	_sideShadow->setGeometry(0, 0, int(st::lineWidth), height());
}

void TopBarWidget::prepareForGrab() {
	_sideShadow->hide();
}

void TopBarWidget::finishGrab() {
	_sideShadow->setVisible(cWideMode());
}

void TopBarWidget::onForwardSelection() {
	if (const auto hub = main()) {
		hub->forwardSelected();
	}
}

void TopBarWidget::onDeleteSelection() {
	if (const auto hub = main()) {
		hub->deleteSelected();
	}
}

void TopBarWidget::onRemoteDestroySelection() {
	if (const auto hub = main()) {
		hub->remoteDestroySelected();
	}
}

void TopBarWidget::onClearSelection() {
	if (const auto hub = main()) {
		hub->clearSelectedItems();
	}
}

void TopBarWidget::onInfoClicked() {
	if (const auto hub = main()) {
		hub->showPeerProfile(hub->historyPeer());
	}
}

void TopBarWidget::onScanFiles() {
	const auto hub = main();
	const auto peerId = hub ? hub->activePeer() : PeerName();
	if (const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId)) {
		hub->openMediaOverview(peer, 0, -2);
	}
}

void TopBarWidget::mousePressEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && e->pos().y() < height() && _selectedCount <= 0) {
		emit clicked();
	}
}

void TopBarWidget::enterEvent(QEvent *e) {
	_over = 1.;
	update();
	TWidget::enterEvent(e);
}

void TopBarWidget::leaveEvent(QEvent *e) {
	_over = 0.;
	update();
	TWidget::leaveEvent(e);
}

void TopBarWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::topBarBG->brush);
	p.fillRect(0, height() - int(st::lineWidth), width(), int(st::lineWidth), st::shadowColor->brush);
	if (_animating) {
		return;
	}
	if (_selectedCount > 0) {
		p.setFont(st::linkFont->qfont);
		p.setPen(st::black->pen);
		const auto left = _clearSelection->isHidden() ? 0 : _clearSelection->width();
		p.drawText(left, (height() - st::linkFont->height) / 2 + st::linkFont->ascent, _selectedText);
		return;
	}
	auto decrease = 0;
	for (const auto button : { _delete, _forward, _remoteDestroy, _info, _media }) {
		if (!button->isHidden()) {
			decrease += button->width();
		}
	}
	if (const auto hub = main()) {
		hub->paintChatTopBar(p, _over, decrease);
	}
}

void TopBarWidget::resizeEvent(QResizeEvent *e) {
	layoutControls();
}
