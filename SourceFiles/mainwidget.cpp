#include "mainwidget.h"

#include "app.h"
#include "appsession.h"
#include "audio.h"
#include "pspecific_linux.h"
#include "structs.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"

#include <QPainter>

namespace {

// The text of the session's state while it is not online yet; none for the other states.
QString stateText(int state) {
	switch (state) {
	case 1: return lang(lng_discoverying_server); // server discovery
	case Xmpp::PexiStateLoggingIn: return lang(lng_connecting);
	case Xmpp::PexiStateReconnecting: return lang(lng_wait_reconnecting);
	case Xmpp::PexiStateUpgradingDb: return lang(lng_upgrading_db);
	case Xmpp::PexiStateFetching: return lang(lng_fetching_info);
	default: return QString();
	}
}

} // namespace

MainWidget::MainWidget(QWidget *parent) : QWidget(parent) {
	if (const auto session = AppSession::manager()) {
		connect(session, &Xmpp::XmppManager::pexiConnectStateChanged, this, [this] { update(); });
		connect(session, &Xmpp::XmppManager::peersSelfUpdated, this, [this] { update(); });
	}
}

void MainWidget::paintEvent(QPaintEvent *e) {
	// Until the chat screens exist: the program's name, who is signed in and the session's state.
	QPainter p(this);
	p.fillRect(rect(), st::wndBG->brush);
	const QFont title = st::passcodeHeaderFont->qfont;
	const QFont line = st::introFont->qfont;
	const auto titleHeight = QFontMetrics(title).height();
	const auto lineHeight = QFontMetrics(line).height();
	auto top = height() / 2 - titleHeight;
	p.setFont(title);
	p.setPen(st::black->pen);
	p.drawText(QRect(0, top, width(), titleHeight), Qt::AlignCenter, lang(lng_app_title));
	top += titleHeight + int(st::introErrTop);

	const auto self = Xmpp::self();
	QString nickname;
	p.setFont(line);
	if (!self.isEmpty()) {
		AppSession::userRecord(self, &nickname);
		const auto who = nickname.isEmpty() ? self : QStringLiteral("%1 (%2)").arg(nickname, self);
		p.drawText(QRect(0, top, width(), lineHeight), Qt::AlignCenter, who);
		top += lineHeight;
	}
	const auto state = stateText(AppSession::serviceState());
	if (!state.isEmpty()) {
		p.setPen(st::gray->pen);
		p.drawText(QRect(0, top, width(), lineHeight), Qt::AlignCenter, state);
	}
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

QString MainWidget::sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
	const QStringList &mentions, bool flag) {
	PEXI_LOG_INFO(QStringLiteral("App Info: no chat screen to send a text to %1").arg(peer));
	return QString();
}

QStringList MainWidget::storeArticles(const QString &peer, const QString &articles) {
	PEXI_LOG_INFO(QStringLiteral("App Info: no chat screen to send articles to %1").arg(peer));
	return QStringList();
}

void MainWidget::shareArticles(const QString &articles) {
	PEXI_LOG_INFO(QStringLiteral("App Info: no chat chooser to share articles"));
}

void MainWidget::shareUrl(const QString &url, const QString &text) {
	PEXI_LOG_INFO(QStringLiteral("App Info: no chat chooser to share an address"));
}

void MainWidget::showPeerProfile(const QString &peer) {
	PEXI_LOG_INFO(QStringLiteral("App Info: no profile page for %1").arg(peer));
}

void MainWidget::onAudioDownloadSucceed(QString audioId) {
	PEXI_LOG_INFO(QStringLiteral("audio %1 download succeed").arg(audioId));
	const auto audio = App::audioRecord(audioId);
	audio->finish();
	const auto path = audio->downloadedPath(false);
	PEXI_LOG_INFO(QStringLiteral("audio %1 load done, already %2").arg(audioId, path));
	const auto player = audioPlayer();
	const auto play = audio->openOnSave > 0 && !audio->openOnSaveMsgUid.isEmpty() && player;
	if ((path.isEmpty() || !audio->openOnSave) && (audio->data().isEmpty() || !play)) {
		return;
	}
	if (play) {
		const auto uid = AudioMsgUid(audio, audio->openOnSaveMsgUid);
		AudioMsgUid playing;
		auto state = int32(AudioPlayer::Stopped);
		player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
		if (playing == uid && !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing) {
			player->pauseResume(OverviewAudios);
		} else {
			player->play(uid);
		}
	} else {
		psOpenFileWithSystem(path, false);
	}
}

void MainWidget::onAudioDownloadProgress(QString audioId, qulonglong received, qulonglong total) {
	PEXI_LOG_DEBUG(QStringLiteral("audio %1 download progress: (%2, %3)").arg(audioId).arg(received).arg(total));
	App::audioRecord(audioId)->received = received;
}

void MainWidget::onAudioDownloadFailed(QString audioId) {
	PEXI_LOG_INFO(QStringLiteral("audio %1 download failed").arg(audioId));
	App::audioRecord(audioId)->status = -1;
}
