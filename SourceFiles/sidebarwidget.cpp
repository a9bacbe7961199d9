/*
 * Holds which chat, and which topic or member of it, the side bar shows. Both show methods clear
 * the old selection first, so they never leave a topic and a member set together.
 */
#include "sidebarwidget.h"

SideBarWidget::SideBarWidget(QWidget *parent) : TWidget(parent) {
	// Starts hidden; slideIn() makes it visible.
	hide();
}

void SideBarWidget::clear() {
	_peer.clear();
	_topic.clear();
	_member.clear();
}

void SideBarWidget::showMember(const PeerName &peer, const PeerName &user) {
	clear();
	_peer = peer;
	_member = user;
	update();
}

void SideBarWidget::showTopic(const PeerName &peer, const QString &topic) {
	clear();
	_peer = peer;
	_topic = topic;
	update();
}

void SideBarWidget::itemRemoved(const QString &uid) {
	Q_UNUSED(uid);
	update();
}

void SideBarWidget::setAreaGeometry(const QRect &area, bool wide) {
	if (area == _area && wide == _wide) {
		return;
	}
	_area = area;
	_wide = wide;
	setGeometry(area);
}

void SideBarWidget::slideIn() {
	if (isHidden()) {
		show();
	}
}
