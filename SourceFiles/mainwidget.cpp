/*
 * Keeps the id of the open peer, paints a plain status screen and acts on download reports.
 * Session signals just ask for a repaint, and paintEvent() then reads the account and the state
 * afresh, so no copy of them can go stale here. Download reports end in a record of the App
 * registry, found by its id; a finished one may also open or play the file if the record's
 * openOnSave asks for it. The requests that need a chat screen do nothing, write a log line or
 * return an empty result.
 */
#include "mainwidget.h"

#include "app.h"
#include "appsession.h"
#include "audio.h"
#include "structs.h"
#include "title.h"
#include "window.h"

#include "boxes/contactsbox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "style/style.h"
#include "cloudfile/cloudfileloaders.h"
#include "xmpp/xmppmanager.h"

#include <QPainter>

namespace {

// The text of the session's state while it is not online yet; none for the other states.
QString stateText(int state) {
	// The empty string for the other states matters: paintEvent() takes it as a sign to draw no
	// state line.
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

MainWidget::MainWidget(TWindow *window)
: QWidget(window)
, _window(window)
, _dialogs(new QWidget(this)) {
	// The panel gets its width here and keeps it: onParentResize() changes just its height, and
	// dlgsWidth() reads the width back from the widget.
	_dialogs->setGeometry(0, 0, int(st::connectingDefaultWidth), height());
	if (window) {
		connect(window, &TWindow::resized, this, &MainWidget::onParentResize);
		// The resized signal tells of later changes, so the first size is set by hand. The title
		// bar's height is taken off because this widget does not cover it.
		onParentResize(QSize(window->width(), window->height() - st::titleHeight));
		App::loadChatBackground(21, QImage(), false);
	}
	if (const auto session = AppSession::manager()) {
		// Passing this as the context object drops the connection when the widget is destroyed, so
		// the lambda cannot run on a dead widget. Several update() calls in a row merge into one
		// repaint.
		connect(session, &Xmpp::XmppManager::pexiConnectStateChanged, this, [this] { update(); });
		connect(session, &Xmpp::XmppManager::peersSelfUpdated, this, [this] { update(); });
	}
}

MainWidget::~MainWidget() {
	// The window keeps a pointer to this widget, so it is told to drop it before the widget is
	// gone.
	if (_window) {
		_window->forgetMain(this);
	}
}

void MainWidget::onParentResize(const QSize &size) {
	resize(size);
	_dialogs->resize(_dialogs->width(), size.height());
}

void MainWidget::paintEvent(QPaintEvent *e) {
	// Until the chat screens exist: the program's name, who is signed in and the session's state.
	QPainter p(this);
	p.fillRect(rect(), st::wndBG->brush);
	const QFont title = st::passcodeHeaderFont->qfont;
	const QFont line = st::introFont->qfont;
	const auto titleHeight = QFontMetrics(title).height();
	const auto lineHeight = QFontMetrics(line).height();
	// The title ends at the middle of the widget and the other lines follow below it. With a
	// height of 600 and a title 40 high, top is 300 - 40 = 260 and the title's lower edge is at
	// 300.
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
		// A nickname Ann of the account u123 gives "Ann (u123)"; without a nickname the id stands
		// alone. The top moves down just when this line is drawn, so with nobody signed in the
		// state takes its place and leaves no gap.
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
	// Stored data is loaded before the fetch is started, so the session begins from the peers
	// already known. Without a session manager the stored data is still loaded and the widget is
	// still shown.
	Xmpp::loadData();
	if (const auto session = AppSession::manager()) {
		session->startFetch();
	}
	show();
	if (!cStartUrl().isEmpty()) {
		openLocalUrl(cStartUrl());
		// Cleared once handled, so a later start() does not open the same address again.
		cSetStartUrl(QString());
	}
}

void MainWidget::activate() {
	setInnerFocus();
}

void MainWidget::connectUploads() {
}

void MainWidget::animShow(const QPixmap &picture, bool back) {
	Q_UNUSED(picture);
	Q_UNUSED(back);
	show();
	activate();
}

void MainWidget::stopAnimation() {
}

void MainWidget::setInnerFocus() {
	setFocus();
}

void MainWidget::windowShown() {
}

void MainWidget::updateWideMode() {
}

void MainWidget::resetViews() {
	// With the peer empty, isChatScreenActive() is false until showPeerHistory() sets one again.
	_peer.clear();
}

int MainWidget::dlgsWidth() const {
	return _dialogs->width();
}

bool MainWidget::isRectCovered(const QRect &rect) const {
	Q_UNUSED(rect);
	return false;
}

bool MainWidget::isSelectingPeer(bool withConfirm) const {
	Q_UNUSED(withConfirm);
	return false;
}

bool MainWidget::isChatScreenActive() const {
	// Needs both a chosen peer and a visible widget: a peer stays chosen while the widget is
	// hidden, but its chat does not count as active then.
	return !_peer.isEmpty() && isVisible();
}

void MainWidget::markOpenChatRead() {
}

void MainWidget::showPeerHistory(const QString &peer, const QString &messageId, bool back) {
	Q_UNUSED(messageId);
	Q_UNUSED(back);
	_peer = peer;
}

void MainWidget::openLocalUrl(const QString &url) {
	// Logs the length alone, so what the address carries does not get into the log.
	PEXI_LOG_INFO(QStringLiteral("App Info: local url of the client's scheme, %1 characters").arg(url.size()));
}

void MainWidget::onNewPeerAdded(const QString &peer) {
	// The number is stored without the "u" that peer ids start with: a wanted 123 matches the peer
	// u123. The empty check comes first, or a peer called just "u" would match when no number is
	// wanted. The number is cleared on a match, so the chat opens once.
	if (!cToPhoneNumber().isEmpty() && QStringLiteral("u") + cToPhoneNumber() == peer) {
		cSetToPhoneNumber(QString());
		showPeerHistory(peer, QString(), false);
	}
}

void MainWidget::openPeerByName(const QString &name, bool showProfile, const QString &extra) {
	Q_UNUSED(showProfile);
	Q_UNUSED(extra);
	if (_window) {
		// The viewer is a window of its own above this one and would cover the chat, so it is
		// hidden first. The name is then used as the peer id as it is, with no lookup.
		_window->hideMediaViewer();
	}
	showPeerHistory(name, QString(), false);
}

void MainWidget::sendBotCommand(const QString &command, const QString &second) {
	Q_UNUSED(command);
	Q_UNUSED(second);
}

void MainWidget::openLink(const QString &url, int kind) {
	Q_UNUSED(url);
	Q_UNUSED(kind);
}

void MainWidget::showArticle(const QString &url, const QString &title, const QString &channel) {
	Q_UNUSED(url);
	Q_UNUSED(title);
	Q_UNUSED(channel);
}

void MainWidget::askResendFailedMsg(const QString &peer, const QString &messageId) {
	Q_UNUSED(peer);
	Q_UNUSED(messageId);
}

void MainWidget::itemRemoved(HistoryItem *item, bool fromOverview) {
	Q_UNUSED(item);
	Q_UNUSED(fromOverview);
}

void MainWidget::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	Q_UNUSED(oldItem);
	Q_UNUSED(newItem);
}

void MainWidget::markVideoMediaRead(VideoData *video) {
	Q_UNUSED(video);
}

void MainWidget::markAudioMediaRead(AudioData *audio) {
	Q_UNUSED(audio);
}

void MainWidget::markDocumentMediaRead(DocumentData *document) {
	Q_UNUSED(document);
}

void MainWidget::documentPlayProgress(const SongMsgUid &song) {
	Q_UNUSED(song);
}

void MainWidget::showApplicationInform() {
	stopRequestsPopupTimer();
	if (_window) {
		_window->showBox(new ApplicationInformBox());
	}
}

void MainWidget::stopRequestsPopupTimer() {
	if (_window) {
		_window->updateCounter();
	}
}

void MainWidget::showVideoConference() {
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::showChannelTopArticles() {
}

void MainWidget::showWorkspace() {
}

void MainWidget::securityModeChange() {
	update();
}

void MainWidget::clearCachedBackground() {
}

void MainWidget::updateScrollColors() {
}

void MainWidget::updateOnline(bool gotOtherOffline) {
	Q_UNUSED(gotOtherOffline);
	if (_window) {
		_window->checkAutoLock();
	}
}

void MainWidget::checkIdleFinish() {
	_idle = false;
}

void MainWidget::showGroupVote(QString group, quint64 voteId) {
	Q_UNUSED(group);
	Q_UNUSED(voteId);
}

void MainWidget::showGroupReview(QString group, quint64 reviewId) {
	Q_UNUSED(group);
	Q_UNUSED(reviewId);
}

namespace {

// A finished download of a record is taken; the file opens when the download was asked for it.
template <typename Record>
void loadProgress(Record *record, PexiCloudFileDownloader *loader) {
	// Progress reports come many times during a download; until the loader is finished they change
	// nothing in the record.
	if (!loader->finished()) {
		return;
	}
	record->finish();
	if (record->openOnSave) {
		const auto path = record->downloadedPath(true);
		// The request is cleared before the file is opened, and also when the path is empty, so a
		// repeated report of the same finished download does not open the file again.
		record->openOnSave = 0;
		record->openOnSaveMsgUid = QString();
		if (!path.isEmpty()) {
			openReceivedFile(path);
		}
	}
}

} // namespace

void MainWidget::videoLoadProgress(PexiCloudFileDownloader *loader) {
	loadProgress(App::videoRecord(loader->key().first), loader);
}

void MainWidget::videoLoadFailed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result) {
	Q_UNUSED(started);
	Q_UNUSED(result);
	const auto video = App::videoRecord(loader->key().first);
	video->finish();
	// Set after finish(), so -1 is what remains whatever finish() does to the status.
	video->status = -1;
}

void MainWidget::documentLoadProgress(PexiCloudFileDownloader *loader) {
	loadProgress(App::documentRecord(loader->key().first), loader);
}

void MainWidget::documentLoadFailed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result) {
	Q_UNUSED(started);
	Q_UNUSED(result);
	const auto document = App::documentRecord(loader->key().first);
	document->finish();
	// As for videos, the failure mark comes after finish() so that it is the last word.
	document->status = -1;
}

QString MainWidget::sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
	const QStringList &mentions, bool flag) {
	// The peer is logged but not the text. The empty id tells the caller that nothing was sent.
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
	// Playing needs a positive openOnSave, the id of the message that asked and a player. A
	// request that lacks one of them can still open the file below.
	const auto play = audio->openOnSave > 0 && !audio->openOnSaveMsgUid.isEmpty() && player;
	// Goes on in two cases: a file exists and something asked for it, or the sound is in memory
	// and can be played. So a note with no file, but with data and a play request, is played,
	// while one nobody asked for stops here. Past this check, without play, the path cannot be
	// empty, which openReceivedFile() below relies on.
	if ((path.isEmpty() || !audio->openOnSave) && (audio->data().isEmpty() || !play)) {
		return;
	}
	if (play) {
		const auto uid = AudioMsgUid(audio, audio->openOnSaveMsgUid);
		AudioMsgUid playing;
		auto state = int32(AudioPlayer::Stopped);
		player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
		// If this very note of this very message is already active, the request toggles it instead
		// of starting it over. A note that is stopped or just finishing is played from anew.
		if (playing == uid && !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing) {
			player->pauseResume(OverviewAudios);
		} else {
			player->play(uid);
		}
	} else {
		openReceivedFile(path);
	}
}

void MainWidget::onAudioDownloadProgress(QString audioId, qulonglong received, qulonglong total) {
	PEXI_LOG_DEBUG(QStringLiteral("audio %1 download progress: (%2, %3)").arg(audioId).arg(received).arg(total));
	// Stores the received count alone; the total goes to the log line and is not kept.
	App::audioRecord(audioId)->received = received;
}

void MainWidget::onAudioDownloadFailed(QString audioId) {
	PEXI_LOG_INFO(QStringLiteral("audio %1 download failed").arg(audioId));
	App::audioRecord(audioId)->status = -1;
}
