#include "mainwidget.h"

#include "appsession.h"

#include "core/logs.h"
#include "core/settings.h"
#include "xmpp/xmppmanager.h"

MainWidget::MainWidget(QWidget *parent) : QWidget(parent) {
}

void MainWidget::start() {
	Xmpp::loadData();
	if (const auto session = AppSession::manager()) {
		session->startFetch();
	}
}

void MainWidget::showPeerHistory(const QString &peer, const QString &messageId, bool back) {
	_peer = peer;
}

void MainWidget::openLocalUrl(const QString &url) {
	PEXI_LOG_INFO(QStringLiteral("App Info: local url of the client's scheme, %1 characters").arg(url.size()));
}

void MainWidget::onNewPeerAdded(const QString &peer) {
	if (!cToPhoneNumber().isEmpty() && QStringLiteral("u") + cToPhoneNumber() == peer) {
		cSetToPhoneNumber(QString());
		showPeerHistory(peer, QString(), false);
	}
}
