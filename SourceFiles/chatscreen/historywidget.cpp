#include "chatscreen/historywidget.h"

#include "core/navigation.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/fileuploader.h"
#include "model/audio.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/pinnerwidget.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "chatscreen/topbarwidget.h"
#include "model/uploadprep.h"

#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "boxes/photosendbox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"
#include "gui/filedialog.h"
#include "gui/iconbutton.h"
#include "gui/painter.h"
#include "gui/text/text_options.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "model/history/history_message.h"
#include "historyUI/attentionwidget.h"
#include "lang/lang.h"
#include "peximanager/grouptopmanager.h"
#include "storage/filecachetask.h"
#include "storage/filelocation.h"
#include "storage/imagereader.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "records/vorin.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppresulthandler.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <QtMath>

#include <memory>

namespace {

constexpr quint32 kFileLocationType = 0xAA963B05;
// A change is written this long after it at the latest, and writes are as far apart at least:
// a draft is on disk a fifth of a second after the last key (a crash loses no more), and fast
// typing writes five times a second, not once a key (each write waits for the disk twice).
constexpr qint64 kDraftWriteGapMs = 200;
constexpr int kFilePrepStopMs = 5000;
constexpr int kScreenShotDelayMs = 160;

qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

bool isGroupId(const QString &peer) {
	static const QRegularExpression group(QStringLiteral("^u\\d*_\\d*$"));
	return group.match(peer).hasMatch();
}

QString selfId() {
	return Xmpp::self();
}

void showInform(const QString &text) {
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new InformBox(text));
	}
}

// The last "/"-separated part of a path: what the storage text and the wire keep of a file.
QString bareName(const QString &path) {
	const auto slash = path.lastIndexOf('/');
	return (slash < 0) ? path : path.mid(slash + 1);
}

// The kind's name in the upload log lines: "photo", "video", "audio", "doc" (or "document").
QString uploadKindName(int type, bool longForm) {
	switch (type) {
	case Xmpp::Message::Image: return QStringLiteral("photo");
	case Xmpp::Message::Video: return QStringLiteral("video");
	case Xmpp::Message::Audio: return QStringLiteral("audio");
	default: return longForm ? QStringLiteral("document") : QStringLiteral("doc");
	}
}

} // namespace

// A file message being prepared: everything the message is built from.
struct HistoryWidget::FileMessage {
	Xmpp::Message::ChatMessageType type = Xmpp::Message::File;
	QString uid;
	QString peer;
	bool attention = false;
	bool security = false;
	QString prefix; // "selva_" in the user's own chat (the cloud disk)
	QString replyTo;
	QString path; // the file sent
	QString fileName; // its cache name for content made here, else its own name
	qint64 size = 0;
	QString thumbPath;
	QString thumbName;
	qint64 thumbSize = 0;
	QSize thumbDimensions;
	int duration = 0;
	QByteArray audioBytes;
};

HistoryWidget::HistoryWidget(QWidget *parent, const ChatScreenHubs &hubs)
: HistoryWidgetBase(parent)
, _slideAnimation(makeAnimationFunc(this, &HistoryWidget::animStep_show))
, _listScroll(new ScrollArea(this, st::historyScroll, false))
, _fieldBar(new InputToolBar(this, this, st::taMsgField, lang(lng_message_ph)))
, _leftEdgeShadow(new PlainShadow(this, st::shadowColor))
, _topEdgeShadow(new PlainShadow(this, st::shadowColor))
, _filePrepQueue(this, kFilePrepStopMs)
, _hubs(hubs) {
	qDebug() << __FILE__ << __LINE__ << QStringLiteral("init history widget running thread %1")
		.arg(quintptr(QThread::currentThreadId()));
	_listScroll->setFocusPolicy(Qt::NoFocus);
	setAcceptDrops(true);
	setMouseTracking(true);
	_fieldBar->hide();

	// The popups open and close themselves from what they see of the composer.
	_mentionsDropdown = new MentionsDropdown(this);
	_memberDropdown = new GroupMemberDropdown(this);
	_emojiPanel = new EmojiPan(this);
	_stripCloseButton = new IconedButton(this, st::replyCancel);
	_toNewestButton = new IconedButton(this, st::historyToEnd);
	_attachDropdown = new Dropdown(this);
	_screenShotDropdown = new Dropdown(this);
	_documentDropArea = new DragArea(this);
	_photoDropArea = new DragArea(this);
	_fieldBar->installFieldEventFilter(_memberDropdown);
	_fieldBar->installFieldEventFilter(_mentionsDropdown);
	_emojiPanel->attachTo(_fieldBar);
	_fieldBar->installAttachEventFilter(_attachDropdown);
	_fieldBar->installScreenShotEventFilter(_screenShotDropdown);
	const auto entry = [](Dropdown *menu, const style::iconedButton &st, const QString &text) {
		return menu->addButton(new IconedButton(menu, st, text));
	};
	connect(entry(_attachDropdown, st::dropdownAttachDocument, lang(lng_attach_file)), &IconedButton::clicked, this,
		&HistoryWidget::onDocumentSelect);
	connect(entry(_attachDropdown, st::dropdownAttachPhoto, lang(lng_attach_photo)), &IconedButton::clicked, this,
		&HistoryWidget::onPhotoSelect);
	connect(entry(_screenShotDropdown, st::dropdownScreenShot, lang(lng_screen_shot_with_app)), &IconedButton::clicked,
		this, &HistoryWidget::onScreenShotWithAppSelect);
	connect(entry(_screenShotDropdown, st::dropdownScreenShot, lang(lng_screen_shot_without_app)),
		&IconedButton::clicked, this, &HistoryWidget::onScreenShotWithoutAppSelect);
	_attachDropdown->hide();
	_screenShotDropdown->hide();
	_stripCloseButton->hide();
	connect(_stripCloseButton, &IconedButton::clicked, this, &HistoryWidget::onReplyForwardPreviewCancel);
	_toNewestButton->hide();
	_toNewestButton->installEventFilter(this);
	connect(_toNewestButton, &IconedButton::clicked, this, &HistoryWidget::onHistoryToEnd);
	connect(_listScroll, &ScrollArea::scrolled, this, &HistoryWidget::refreshToNewestButton);
	_highlightTimer.setInterval(7);
	connect(&_highlightTimer, &QTimer::timeout, this, &HistoryWidget::onAnimActiveStep);
	_fieldBar->stackUnder(_mentionsDropdown);
	_mentionsDropdown->hide();
	connect(_mentionsDropdown, &MentionsDropdown::chosen, this, &HistoryWidget::onMentionHashtagOrBotCommandInsert);
	_memberDropdown->hide();
	_memberDropdown->move(0, 0);
	connect(_memberDropdown, &GroupMemberDropdown::chosen, this, &HistoryWidget::onChooseMember);
	_emojiPanel->hide();
	_documentDropArea->hide();
	_photoDropArea->hide();
	connect(_documentDropArea, &DragArea::dropped, this, &HistoryWidget::onDocumentDrop);
	connect(_photoDropArea, &DragArea::dropped, this, &HistoryWidget::onPhotoDrop);
	_listScroll->hide();
	_listScroll->move(0, 0);
	_topEdgeShadow->hide();
	_leftEdgeShadow->setVisible(cWideMode());

	// The capture waits until the menu that asked for it has left the screen.
	_screenShotTimer.setSingleShot(true);
	_screenShotTimer.setTimerType(Qt::PreciseTimer);
	connect(&_screenShotTimer, &QTimer::timeout, this, [] {
		navigationHost().takeScreenShot(cScreenShotType());
	});
	_previewTimer.setSingleShot(true);

	_draftWriteTimer.setSingleShot(true);
	connect(&_draftWriteTimer, &QTimer::timeout, this, [this] { onDraftSave(); });

	_keyWaitTimer.setInterval(1000);
	connect(&_keyWaitTimer, &QTimer::timeout, this, &HistoryWidget::checkKeyWaits);

	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::peerBundleKeyQueried, this, &HistoryWidget::onPeerBundleKeyQueried,
		Qt::UniqueConnection);
	connect(session, &Xmpp::XmppManager::serverSupportGroupWaterMarkChange, this,
		&HistoryWidget::onSupportGroupWaterMarkChanged);
	// A bundle asked for while offline was never sent: ask again once the session is back.
	connect(session, &Xmpp::XmppManager::xmppOnline, this, &HistoryWidget::requeryKeyWaits);
	connect(session, &Xmpp::XmppManager::msgAttentionChanged, this, &HistoryWidget::onMsgAttentionChanged);
	connect(session, &Xmpp::XmppManager::groupTopConfirmed, this, &HistoryWidget::onGroupTopConfirmed);
	// A peer's name or state changed: the open chat's controls and status follow.
	const auto changed = [this](Xmpp::Peer *peer) {
		if (peer) {
			peerUpdated(peer->name());
		}
	};
	connect(session, &Xmpp::XmppManager::peersUserUpdated, this, changed);
	connect(session, &Xmpp::XmppManager::peersGroupAdded, this, changed);
	connect(session, &Xmpp::XmppManager::peersGroupUpdated, this, changed);
	connect(GroupTopManager::instance(), &GroupTopManager::groupTopRequested, this,
		&HistoryWidget::onGroupTopRequested);
	connectMainWidgetSignals();
	connectHistories();
}

// The screen follows the chats through the histories' signals, not through the hub.
void HistoryWidget::connectHistories() {
	const auto histories = &App::allHistories();
	connect(histories, &Histories::unreadItemAdded, this, [this](History *history, HistoryItem *item) {
		if (!isHidden()) {
			unreadMessageAdded(history, item);
		}
	});
	connect(histories, &Histories::itemResized, this, &HistoryWidget::itemResized);
	connect(histories, &Histories::historyWasCleared, this, &HistoryWidget::historyWasCleared);
	connect(histories, &Histories::itemRepaint, this, [this](const QString &peer, const HistoryItem *item) {
		if (item && peer == this->peer()) {
			repaintItem(item);
		}
	});
	connect(histories, &Histories::messagesArrived, this, &HistoryWidget::newMessagesArrived);
	connect(histories, &Histories::messagesRemoved, this, &HistoryWidget::messagesRemoved);
	connect(histories, &Histories::lastMessageGone, this, [this](const QString &peer) {
		reloadLastMessage(peer);
	});
	connect(histories, &Histories::conversationDestroyed, this, &HistoryWidget::conversationDestroyed);
	connect(histories, &Histories::waitingForKeys, this, &HistoryWidget::queueUntilKeys);
	// At exit the histories go before the window: the screen leaves its chat (keeping the draft)
	// while the history is still there.
	connect(histories, &Histories::historiesClearing, this, [this] { showPeerHistory(PeerName(), QString()); });
}

HistoryWidget::~HistoryWidget() {
	delete std::exchange(_messageList, nullptr);
}

void HistoryWidget::setHubs(const ChatScreenHubs &hubs) {
	_hubs = hubs;
	connectMainWidgetSignals();
}

void HistoryWidget::connectMainWidgetSignals() {
	if (const auto main = mainHubs().reports) {
		main->followShareLookup(this);
	}
}

FileUploader *HistoryWidget::uploader() const {
	return _uploader ? _uploader : mediaHost().fileUploader();
}

// What the screen prepared (an uploaded file, a message that waited for keys) goes to the
// conversations directly, not back through the hub.
void HistoryWidget::reportFailed(const QString &uid) {
	Conversations::current().chatMessageSent(Xmpp::XmppResultTimeout, uid);
}

void HistoryWidget::sendStored(Xmpp::Message *message) {
	Conversations::current().sendPreparedMessage(message, message->attention());
}

// Opening a chat.

void HistoryWidget::leaveHistory() {
	if (!_history) {
		return;
	}
	_history->setDraftText(_fieldBar->getLastText());
	_history->setDraftExtra(_replyTargetId);
	const ComposerCursorState cursor(_fieldBar);
	_history->draftCursorPosition = cursor.position;
	_history->draftCursorAnchor = cursor.anchor;
	_history->draftScroll = cursor.scroll;
	_history->draftFlag = _linkPreviewDismissed ? 1 : 0;
	const auto text = _history->draftText();
	const bool dismissed = _linkPreviewDismissed;
	storeDrafts(_replyTargetId, &text, &dismissed);
	if (_messageList) {
		// Coming back without a message to show opens the chat where it was left: at its end, or
		// at the same place among older messages.
		const auto position = _listScroll->scrollPosition();
		const auto atEnd = _listScroll->maxScrollPosition() <= position;
		_history->scrollTop = atEnd ? INT_MAX : (position - int(st::historyPadding));
	}
	// The unread bar marked what was new when the chat was opened: read or not, it is gone when
	// the chat is opened again.
	if (const auto bar = _history->unreadMarker()) {
		bar->destroy();
	}
	if (_history->peer()) {
		Xmpp::xmppManager()->cleanSessionUnread(_history->peerName());
	}
	pauseVoicePlaying();
	endHighlight();
	_history->dropLaidOutTexts();
	_history = nullptr;
}

// A voice message goes on only while its chat is open: leaving the chat pauses it (the user
// resumes it from its message).
void HistoryWidget::pauseVoicePlaying() {
	const auto player = audioPlayer();
	if (!player) {
		return;
	}
	AudioMsgUid playing;
	auto state = int32(AudioPlayer::Stopped);
	player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
	if (playing && (state == AudioPlayer::Starting || state == AudioPlayer::Playing)) {
		player->pauseResume(OverviewAudios);
	}
}

void HistoryWidget::showPeerHistory(const PeerName &peer, const QString &msgUid) {
	PEXI_LOG_DEBUG(QStringLiteral("show peer %1 history, show at msg_id %2").arg(peer, msgUid));
	if (_history && _history->peerName() == peer && !peer.isEmpty()) {
		// Shown again: the remembered place is forgotten, a message asked for is lit.
		_history->scrollTop = INT_MAX;
		if (_messageList) {
			_messageList->showAtMessage(msgUid);
			if (msgUid.isEmpty()) {
				_messageList->fastShowAtEnd();
			}
		}
		highlightMessage(msgUid);
		refreshToNewestButton();
		update();
		return;
	}
	leaveHistory();
	hideAttentionPanel(false);
	clearReturnPoints();
	_replyTargetId.clear();
	delete std::exchange(_messageList, nullptr);
	if (_pinner) {
		_pinner->hide();
		_pinner->deleteLater();
		_pinner = nullptr;
	}
	_openPeer = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer);
	// The selection went with the old list: the top bar leaves its selection mode.
	_selectionCount = 0;
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->showSelected(0, false, true);
	}
	if (_openPeer) {
		_history = App::historyForPeer(peer);
		makeMessageList();
		restoreDraft();
		relayoutReplyStrip();
	} else {
		_history = nullptr;
		_programTextChange = true;
		_fieldBar->setText(QString());
		_programTextChange = false;
	}
	refreshControls();
	resizeEvent(nullptr);
	showPinner(false);
	updateStatusText();
	if (_openPeer && _fieldBar->isVisible()) {
		_fieldBar->setFieldFocus();
	}
	update();
	if (_messageList) {
		if (!msgUid.isEmpty()) {
			// A chat opened at a message: its remembered place no longer applies.
			_history->scrollTop = INT_MAX;
		}
		// The list tells the hub once the chat is shown (at once, or after its first page).
		_messageList->showHistoryAt(msgUid);
		highlightMessage(msgUid);
		refreshToNewestButton();
	} else {
		emit historyShown(nullptr, QString());
	}
}

void HistoryWidget::makeMessageList() {
	_messageList = new HistoryInner(this, _listScroll, _history);
	connect(_messageList, &HistoryInner::historyShown, this, &ChatScreenPane::historyShown);
	connect(_messageList, &HistoryInner::loadedForShow, this, [this] {
		refreshControls();
		updateScrollerSize();
		// The chat shown to its end in the active window is read now: the check run when it was
		// opened found no page loaded yet (the badge, the title and the receipts waited for the
		// first wheel step or a change of focus).
		boxLayerHost().checkHistoryActivation();
	});
	// The member popup closes on a click into the list, as it does from the composer.
	_messageList->installEventFilter(_memberDropdown);
	// Storing to the cloud and filing into a category are the selection's; the menus outside the
	// lists reach it through the hub.
	if (const auto selection = mainHubs().selection) {
		selection->followList(_messageList);
	}
	if (const auto main = mainHubs().reports) {
		main->connectMessageList(_messageList);
	}
	_listScroll->setWidget(_messageList);
	_messageList->show();
}

PeerName HistoryWidget::peer() const {
	return _openPeer ? _openPeer->name() : PeerName();
}

QString HistoryWidget::activeMsgId() const {
	return _messageList ? _messageList->showAtMsgId() : QString();
}

bool HistoryWidget::openChatIsActive() const {
	return _openPeer && isVisible() && _listScroll->isVisible();
}

void HistoryWidget::updateControls() {
	refreshControls();
}

void HistoryWidget::setInnerFocus() {
	if (_history && _fieldBar->isVisible()) {
		_fieldBar->setFieldFocus();
	} else if (_messageList) {
		_messageList->setFocus();
	} else {
		setFocus();
	}
}

QList<QWidget*> HistoryWidget::focusStops() const {
	QList<QWidget*> result;
	if (!_history) {
		return result;
	}
	if (_messageList) {
		result.push_back(_messageList);
	}
	if (_fieldBar->isVisible()) {
		result.push_back(_fieldBar->text()->field());
	}
	return result;
}

void HistoryWidget::activate() {
	if (_history) {
		updateScrollerSize();
	}
	setInnerFocus();
}

void HistoryWidget::scrollToEnd() {
	if (_messageList) {
		_messageList->fastShowAtEnd();
	}
}

// What the hub reports about the histories.

void HistoryWidget::newMessagesArrived(const PeerName &peer) {
	if (_messageList && _history && (peer.isEmpty() || peer == _history->peerName()) && _listScroll->isVisible()) {
		_messageList->relayoutItems();
	}
}

// A message arrived in the chat on screen (read at once or counted: the conversations decided).
// The unread bar goes when the list is at its end (the message is in view).
void HistoryWidget::unreadMessageAdded(History *history, HistoryItem *item) {
	if (!_history || history != _history) {
		return;
	}
	const auto atBottom = _listScroll->maxScrollPosition() < _listScroll->scrollPosition() + 1;
	if (atBottom) {
		if (const auto bar = history->unreadMarker()) {
			bar->destroy();
		}
	}
}

void HistoryWidget::historyWasCleared(History *history) {
	if (_messageList && history == _history) {
		_messageList->relayoutItems();
	}
}

void HistoryWidget::itemResized(HistoryItem *item, bool scrollTo) {
	if (!_messageList || (item && item->history() != _history)) {
		return;
	}
	const auto bottomDistance = _messageList->height() - _listScroll->scrollPosition();
	const auto wasAtBottom = _listScroll->maxScrollPosition() < _listScroll->scrollPosition() + 1;
	_messageList->resizeItems(item);
	_messageList->updateListSize(!wasAtBottom, false, wasAtBottom, false, bottomDistance);
	if (scrollTo && item) {
		_messageList->scrollToItem(item);
	}
}

void HistoryWidget::repaintItem(const HistoryItem *item) {
	if (_messageList) {
		_messageList->repaintItem(item);
	}
	if (_pinner && item) {
		_pinner->updateItem(const_cast<HistoryItem*>(item));
	}
}

void HistoryWidget::itemChanged(HistoryItem *item) {
	repaintItem(item);
}

void HistoryWidget::itemRemoved(HistoryItem *item) {
	if (_messageList) {
		_messageList->itemRemoved(item);
	}
	if (item && item->id() == _replyTargetId) {
		dropReplyTarget();
	}
}

void HistoryWidget::peerUpdated(const PeerName &peer) {
	if (_openPeer && peer == _openPeer->name()) {
		if (!isSliding()) {
			refreshControls();
		}
		updateStatusText();
		update();
	}
}

void HistoryWidget::refreshPinnerPanel(bool force) {
	showPinner(force);
}

void HistoryWidget::messagesRemoved(const PeerName &peer, const QStringList &ids) {
	if (!_history || peer != _history->peerName()) {
		return;
	}
	if (ids.contains(_replyTargetId)) {
		dropReplyTarget();
	}
	if (_messageList) {
		// The selection holds ids: rows gone are skipped, the count is taken again.
		_messageList->relayoutItems();
		updateSelection();
	}
	onPinnerSetId();
}

void HistoryWidget::conversationDestroyed(const PeerName &peer, const PeerName &user, qulonglong timestamp) {
	Q_UNUSED(user);
	Q_UNUSED(timestamp);
	if (!_history || peer != _history->peerName()) {
		return;
	}
	if (!_replyTargetId.isEmpty() && !App::itemById(peer, _replyTargetId)) {
		dropReplyTarget();
	}
	if (_messageList) {
		// The selection holds ids: rows gone are skipped, the count is taken again.
		_messageList->relayoutItems();
		updateSelection();
	}
	onPinnerSetId();
}

void HistoryWidget::refreshControls() {
	_topEdgeShadow->setVisible(_openPeer != nullptr && !isSliding());
	if (!_history || isSliding()) {
		_listScroll->hide();
		_stripCloseButton->hide();
		_toNewestButton->hide();
		_attachDropdown->hideNow();
		_screenShotDropdown->hideNow();
		if (_fieldBar->isVisible()) {
			_fieldBar->hide();
			resizeEvent(nullptr);
			update();
		}
		return;
	}
	_listScroll->setVisible(_messageList != nullptr);
	refreshToNewestButton();
	if (const auto group = _openPeer ? _openPeer->asGroup() : nullptr) {
		if (_fieldBar->isVoiceOnly() != group->voiceState()) {
			_fieldBar->setVoiceOnly(group->voiceState());
		}
	} else if (_fieldBar->isVoiceOnly()) {
		_fieldBar->setVoiceOnly(false);
	}
	if (_fieldBar->isHidden()) {
		_fieldBar->show();
		_fieldBar->updateControls();
		resizeEvent(nullptr);
		update();
	}
	if (!stripShown()) {
		if (!_stripCloseButton->isHidden()) {
			_stripCloseButton->hide();
			resizeEvent(nullptr);
			update();
		}
	} else if (_stripCloseButton->isHidden()) {
		_stripCloseButton->show();
		resizeEvent(nullptr);
		update();
	}
}

// Layout and painting.

void HistoryWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	const auto w = width(), h = height();
	if (_pinner) {
		_pinner->setGeometry(0, 0, w, _pinner->height());
	}
	if (_memberDropdown->width() != w) {
		_memberDropdown->resize(w, _memberDropdown->height());
	}
	_fieldBar->resize(w, _fieldBar->height());
	_fieldBar->move(0, h - _fieldBar->height());
	_stripCloseButton->move(w - _stripCloseButton->width(), _fieldBar->y() - _stripCloseButton->height());
	updateScrollerSize();
	if (_attention && !_attention->hiding()) {
		_attention->setGeometry(_listScroll->geometry());
	}
	placeComposerPopups();
	placeDropAreas();
	const auto line = int(st::lineWidth);
	const auto left = (cWideMode() && !_grabbing) ? line : 0;
	_topEdgeShadow->setGeometry(left, 0, w - left, line);
	_leftEdgeShadow->setGeometry(0, 0, line, h);
}

void HistoryWidget::placeComposerPopups() {
	const auto &padding = st::dropdownDef.padding;
	// The menus open above the composer's capture and attach buttons, inside the screen.
	const auto menuX = qMax(0, qMin(_fieldBar->screenShotLeft(), width() - _screenShotDropdown->width()));
	_screenShotDropdown->move(menuX, _fieldBar->y() - _screenShotDropdown->height());
	_attachDropdown->move(menuX, _fieldBar->y() - _attachDropdown->height());
	const auto x = qMax(0, qMin(menuX, width() - _emojiPanel->width()));
	_emojiPanel->move(x, _fieldBar->y() - _emojiPanel->height());
	_emojiPanel->setMaxHeight(height() - int(padding.top()) - int(padding.bottom()) - _fieldBar->height());
	_emojiPanel->move(x, _fieldBar->y() - _emojiPanel->height());
	// The mention popup reaches down to the top of the composer's text field.
	auto bounds = _listScroll->geometry();
	bounds.setHeight(qMax(0, _fieldBar->y() + _fieldBar->shadowTop() - bounds.y()));
	_mentionsDropdown->setBounds(bounds);
}

void HistoryWidget::placeDropAreas() {
	const auto &margin = st::dragMargin;
	const auto w = width() - int(margin.left()) - int(margin.right());
	const auto h = height() - int(margin.top()) - int(margin.bottom());
	if (_dragState == 2) {
		_documentDropArea->setGeometry(int(margin.left()), int(margin.top()), w, h / 2);
		_photoDropArea->setGeometry(int(margin.left()), height() - h / 2 - int(margin.bottom()), w, h / 2);
	} else if (_dragState == 1) {
		_documentDropArea->setGeometry(int(margin.left()), int(margin.top()), w, h);
	} else if (_dragState == 3) {
		_photoDropArea->setGeometry(int(margin.left()), int(margin.top()), w, h);
	}
}

void HistoryWidget::updateScrollerSize() {
	auto available = height(), top = 0;
	if (_pinner) {
		top = _pinner->height();
		available -= top;
	}
	if (_fieldBar->isVisible()) {
		available -= _fieldBar->height();
		if (stripShown()) {
			available -= int(st::replyHeight);
		}
	}
	available = qMax(available, 0);
	if (_listScroll->width() == width() && _listScroll->height() == available && _listScroll->y() == top) {
		return;
	}
	const auto position = _listScroll->scrollPosition();
	const auto atEnd = _listScroll->maxScrollPosition() < position + 1;
	const auto bottomDistance = _messageList ? (_messageList->height() - position) : 0;
	_listScroll->setGeometry(0, top, width(), available);
	_toNewestButton->move((width() - _toNewestButton->width()) / 2,
		top + available - _toNewestButton->height() - int(st::historyToEndSkip));
	if (_messageList) {
		// Laid out again for the new width; at its end it stays there, else the bottom distance.
		_messageList->resizeItems(nullptr);
		_messageList->updateListSize(!atEnd, false, atEnd, false, bottomDistance);
	}
}

QRect HistoryWidget::scrollGeometry() const {
	return _listScroll->geometry();
}

void HistoryWidget::applyLayoutMode() {
	_leftEdgeShadow->setVisible(cWideMode());
	resizeEvent(nullptr);
}

void HistoryWidget::prepareForGrab() {
	_leftEdgeShadow->hide();
	_grabbing = true;
	resizeEvent(nullptr);
}

void HistoryWidget::finishGrab() {
	_leftEdgeShadow->setVisible(cWideMode());
	_grabbing = false;
	resizeEvent(nullptr);
}

void HistoryWidget::paintBackground(QPainter &p, const QRect &clip) {
	const auto background = cChatBackground();
	if (!background || background->isNull()) {
		p.fillRect(clip, st::wndBG->brush);
		return;
	}
	const auto ratio = background->devicePixelRatio();
	if (cTileBackground()) {
		const auto tileW = qMax(1, int(background->width() / ratio));
		const auto tileH = qMax(1, int(background->height() / ratio));
		for (int x = (clip.left() / tileW) * tileW; x <= clip.right(); x += tileW) {
			for (int y = (clip.top() / tileH) * tileH; y <= clip.bottom(); y += tileH) {
				p.drawPixmap(x, y, *background);
			}
		}
		return;
	}
	// Filled with the aspect ratio kept and cropped at the centre.
	const auto target = p.device() ? p.device()->devicePixelRatioF() : 1.;
	const QSize scaledSize = (QSizeF(size()) * target).toSize();
	if (_backgroundKey != background->cacheKey() || _backgroundScaled.size() != scaledSize
			|| _backgroundScaled.devicePixelRatio() != target) {
		_backgroundKey = background->cacheKey();
		_backgroundScaled = QPixmap(scaledSize);
		_backgroundScaled.setDevicePixelRatio(target);
		_backgroundScaled.fill(Qt::transparent);
		const QSizeF source = QSizeF(background->size()) / ratio;
		const auto scale = qMax(width() / source.width(), height() / source.height());
		const QSizeF shown(width() / scale, height() / scale);
		const QRectF from(((source.width() - shown.width()) / 2) * ratio, ((source.height() - shown.height()) / 2) * ratio,
			shown.width() * ratio, shown.height() * ratio);
		QPainter scaled(&_backgroundScaled);
		scaled.setRenderHint(QPainter::SmoothPixmapTransform);
		scaled.drawPixmap(QRectF(rect()), *background, from);
	}
	p.drawPixmap(clip, _backgroundScaled, QRectF(QPointF(clip.topLeft()) * target, QSizeF(clip.size()) * target).toRect());
}

QString HistoryWidget::watermarkText() const {
	if (!Xmpp::server()->supportGroupWatermark || !_openPeer || !_openPeer->isGroup()) {
		return QString();
	}
	const auto self = Xmpp::peerData()->user(selfId());
	if (!self) {
		return QString();
	}
	const auto id = selfId();
	const auto afterU = id.mid(id.lastIndexOf('u') + 1);
	return QStringLiteral("%1  %2").arg(self->nicknameWithOrganization(), afterU.right(4));
}

void HistoryWidget::paintGroupWaterMark(QPixmap &picture, const QString &text) {
	const auto h = picture.height(), w = picture.width();
	picture.fill(Qt::transparent);
	QPainter p(&picture);
	p.setRenderHint(QPainter::Antialiasing);
	const double angle = double(st::groupWaterMarkLeanAngle);
	p.rotate(-angle);
	const auto r = angle / 180. * M_PI;
	p.translate(-h * qSin(r), 0);
	const auto nx = int(h * qSin(r) + w * qCos(r));
	const auto ny = int(h * qCos(r) + w * qSin(r));
	const auto &font = st::groupWaterMarkFont;
	const auto textWidth = font->width(text);
	p.setFont(font->qfont);
	p.setPen(st::groupWaterMarkFontColor->pen);
	const auto spacing = double(st::groupWaterMarkSpacing);
	for (double y = 0; int(y) < ny; y = int(y + spacing + font->height)) {
		for (double x = 0; int(x) < nx; x = int(x + spacing + textWidth)) {
			p.drawText(QRect(int(x), int(y), textWidth, font->height), Qt::AlignLeft | Qt::AlignVCenter, text);
		}
	}
}

void HistoryWidget::paintHint(QPainter &p) {
	const auto text = lang(cShareFromOutside() ? lng_willbe_share : lng_willbe_history);
	const auto &font = st::msgServiceFont;
	const auto padding = st::msgPadding;
	const auto service = st::msgServicePadding;
	const int w = font->width(text) + int(padding.left() + padding.right());
	const int h = font->height + int(service.top() + service.bottom()) + 2;
	const int barHeight = _fieldBar->isVisible() ? _fieldBar->height() : 0;
	const int left = (width() - w) / 2, top = (height() - barHeight - h) / 2;
	App::paintRoundedRect(p, left, top, w, h, App::serviceMessageBackground(), CornerStyle::ServiceBg);
	p.setFont(font->qfont);
	p.setPen(st::msgServiceColor->pen);
	p.drawText(left + int(padding.left()), top + int(service.top()) + font->ascent + 1, text);
}

void HistoryWidget::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto clip = e->rect();
	if (clip != rect()) {
		p.setClipRect(clip);
	}
	if (isSliding()) {
		paintSlide(p);
		return;
	}
	paintBackground(p, clip);
	const auto text = watermarkText();
	if (!text.isEmpty()) {
		const auto factor = cRetina() ? 2 : 1;
		const auto wanted = size() * factor;
		if (text != _watermarkText || wanted != _watermark.size()) {
			_watermarkText = text;
			_watermark = QPixmap(wanted);
			_watermark.setDevicePixelRatio(factor);
			paintGroupWaterMark(_watermark, text);
		}
		p.drawPixmap(0, 0, _watermark);
	}
	if (_messageList && _fieldBar->isVisible()) {
		paintFieldBarPreview(p);
	}
	if (!_history && cSecurityMode()) {
		paintHint(p);
	}
}

void HistoryWidget::onSupportGroupWaterMarkChanged() {
	update();
}

// The pinned-items panel.

void HistoryWidget::showPinner(bool flag) {
	Q_UNUSED(flag);
	if (!cSecurityMode() || !_openPeer || !_openPeer->isGroup()) {
		return;
	}
	const auto id = GroupTopManager::instance()->currentTopMsg(_openPeer->name());
	if (id.isEmpty()) {
		onPinnerClose();
		return;
	}
	if (!_pinner) {
		_pinner = new PinnerWidget(this, id);
		connect(_pinner, &PinnerWidget::pinnerClose, this, &HistoryWidget::onPinnerClose);
		connect(_pinner, &PinnerWidget::pinnerResize, this, &HistoryWidget::updateScrollerSize);
		connect(_pinner, &PinnerWidget::updatePinner, this, &HistoryWidget::onPinnerSetId, Qt::UniqueConnection);
		if (!_pinner->view()) {
			// A top message that cannot be shown is dropped here (not confirmed), so it does not hide
			// the older ones for good.
			GroupTopManager::instance()->removeTopMsg(_openPeer->name(), id);
			onPinnerClose();
			return;
		}
	} else {
		_pinner->setPinnerId(id);
	}
	if (!_pinner) {
		return;
	}
	_pinner->show();
	// An open member popup stays over the panel.
	_memberDropdown->raise();
	_topEdgeShadow->raise();
	resizeEvent(nullptr);
}

void HistoryWidget::onPinnerClose() {
	if (!_pinner) {
		return;
	}
	_pinner->hide();
	_pinner->deleteLater();
	_pinner = nullptr;
	// The group's row and bar mark its top message: they are drawn again without it.
	if (_openPeer && _openPeer->isGroup() && _hubs.views) {
		if (const auto list = _hubs.views->dialogsWidget()) {
			list->onPeerUpdated(_openPeer->name());
		}
		if (const auto bar = _hubs.views->topBar()) {
			bar->update();
		}
	}
	resizeEvent(nullptr);
}

void HistoryWidget::onPinnerSetId() {
	if (!_openPeer || !_openPeer->isGroup()) {
		return;
	}
	const auto id = GroupTopManager::instance()->currentTopMsg(_openPeer->name());
	if (id.isEmpty()) {
		onPinnerClose();
	} else if (_pinner) {
		_pinner->setPinnerId(id);
	}
}

void HistoryWidget::onGroupTopRequested(QString groupname) {
	if (_openPeer && _openPeer->name() == groupname) {
		showPinner(false);
	}
}

void HistoryWidget::onGroupTopConfirmed(QString groupname) {
	if (_openPeer && _openPeer->name() == groupname) {
		onPinnerSetId();
	}
}

void HistoryWidget::onMsgAttentionChanged(QString groupname, QString uuid) {
	const auto item = App::itemById(groupname, uuid);
	if (!item) {
		return;
	}
	if (const auto history = item->history()) {
		history->itemChanged(item);
	}
	showPinner(false);
}

void HistoryWidget::keyPressEvent(QKeyEvent *e) {
	if (!_history || e->key() == Qt::Key_Escape) {
		e->ignore();
		return;
	}
	const auto key = e->key();
	const auto mods = e->modifiers();
	const auto ctrl = (mods & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
	if (key == Qt::Key_Back) {
		onCancel();
	} else if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
		if (ctrl) {
			moveToChat(key == Qt::Key_PageDown);
		} else {
			QCoreApplication::sendEvent(_listScroll, e);
		}
	} else if (key == Qt::Key_Down || key == Qt::Key_Up) {
		// With Shift, Meta or Ctrl the arrows do nothing here.
		if (mods & Qt::AltModifier) {
			moveToChat(key == Qt::Key_Down);
		} else if (!(mods & (Qt::ShiftModifier | Qt::MetaModifier | Qt::ControlModifier))) {
			QCoreApplication::sendEvent(_listScroll, e);
		}
	} else if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && ctrl) {
		moveToChat(!(mods & Qt::ShiftModifier) && key != Qt::Key_Backtab);
	} else if (key == Qt::Key_Search || e->matches(QKeySequence::Find)) {
		const auto main = mainHubs().views;
		if (const auto column = main ? main->dialogsWidget() : nullptr) {
			column->searchInPeer(_history->peerName());
		}
	} else {
		e->ignore();
	}
}

void HistoryWidget::moveToChat(bool next) {
	const auto main = mainHubs().views;
	const auto column = main ? main->dialogsWidget() : nullptr;
	if (!column || !_history) {
		return;
	}
	QString peer, messageId;
	if (next) {
		column->nextChatOf(_history->peerName(), activeMsgId(), peer, messageId);
	} else {
		column->previousChatOf(_history->peerName(), activeMsgId(), peer, messageId);
	}
	if (!peer.isEmpty()) {
		navigation().showPeerHistory(peer, messageId);
	}
}

// The newest message: the button that jumps there, and the message lit after a jump.

void HistoryWidget::refreshToNewestButton() {
	const auto ready = _history && _messageList && _listScroll->isVisible() && _messageList->firstLoadIdle();
	const auto show = ready && !isSliding() && (!_history->isLoadedToEnd() || returnItem()
		|| _listScroll->scrollPosition() + int(st::wndMinHeight) < _listScroll->maxScrollPosition());
	if (show != !_toNewestButton->isHidden()) {
		_toNewestButton->setVisible(show);
		if (show) {
			_toNewestButton->raise();
		}
	}
}

void HistoryWidget::onHistoryToEnd() {
	// After a jump to a quoted message the button first goes back to where the jump started.
	if (!goToReturnPoint()) {
		scrollToEnd();
	}
	refreshToNewestButton();
}

bool HistoryWidget::eventFilter(QObject *obj, QEvent *e) {
	// The wheel over the button scrolls the list under it.
	if (obj == _toNewestButton && e->type() == QEvent::Wheel) {
		return QCoreApplication::sendEvent(_listScroll->viewport(), e);
	}
	return HistoryWidgetBase::eventFilter(obj, e);
}

void HistoryWidget::highlightMessage(const QString &uid) {
	if (uid.isEmpty() || !_history) {
		return;
	}
	_highlightedMsgId = uid;
	_highlightStarted = nowMs();
	_highlightTimer.start();
}

uint64 HistoryWidget::highlightElapsed(const QString &messageId) const {
	if (messageId.isEmpty() || messageId != _highlightedMsgId || !_highlightStarted) {
		return 0;
	}
	const auto elapsed = nowMs() - _highlightStarted;
	const auto duration = qint64(st::activeFadeInDuration) + qint64(st::activeFadeOutDuration);
	return elapsed > duration ? 0 : uint64(qMax<qint64>(elapsed, 1));
}

void HistoryWidget::stopHighlight() {
	_highlightStarted = 0;
}

void HistoryWidget::onAnimActiveStep() {
	const auto item = (_history && !_highlightedMsgId.isEmpty())
		? App::itemById(_history->peerName(), _highlightedMsgId) : nullptr;
	if (!item || !highlightElapsed(_highlightedMsgId)) {
		endHighlight();
		return;
	}
	if (_messageList) {
		_messageList->repaintItem(item);
	}
}

void HistoryWidget::endHighlight() {
	_highlightTimer.stop();
	if (_highlightedMsgId.isEmpty()) {
		return;
	}
	const auto id = std::exchange(_highlightedMsgId, QString());
	_highlightStarted = 0;
	if (const auto item = _history ? App::itemById(_history->peerName(), id) : nullptr; item && _messageList) {
		_messageList->repaintItem(item);
	}
}

// The message list's commands. The list and its selection belong to the list itself; these reach
// the hub where it acts on messages.

void HistoryWidget::cancelOrClearSelection() {
	if (_selectionCount && _messageList) {
		onClearSelected();
	} else {
		onCancel();
	}
}

void HistoryWidget::onMentionHashtagOrBotCommandInsert(QString str, QString jid) {
	if (str.startsWith('#')) {
		_fieldBar->onMentionHashtagOrBotCommandInsert(str, QString());
		return;
	}
	if (!str.startsWith('@')) {
		return;
	}
	const auto user = Xmpp::peerData()->user(jid);
	if (!user) {
		return;
	}
	const auto &font = st::taMsgField.font;
	const auto name = font->elided(user->nicknameWithDepartment(), convertScale(450), Qt::ElideMiddle);
	_fieldBar->onMentionHashtagOrBotCommandInsert('@' + name, jid);
}

void HistoryWidget::updateSelection() {
	int count = 0, forDelete = 0;
	if (_messageList) {
		_messageList->countSelection(count, forDelete);
	}
	_selectionCount = count ? count : forDelete;
	const auto main = mainHubs().views;
	if (const auto bar = main ? main->topBar() : nullptr) {
		auto canForward = true;
		if (_messageList) {
			int storeState = 0, forwardState = 0;
			_messageList->selectionPermissions(storeState, forwardState);
			const auto voteInGroup = _openPeer && _openPeer->isGroup() && _messageList->selectionHasVoteOrReview();
			canForward = !voteInGroup && (forwardState == 0 || forwardState == 1);
		}
		bar->showSelected(qMax(_selectionCount, 0), count == forDelete, canForward);
	}
	refreshControls();
	updateScrollerSize();
	update();
}

namespace {

// The message the context menu was opened on, when it is an ordinary message.
HistoryItem *contextMessage() {
	const auto id = App::contextMenuItemId();
	const auto item = id.isEmpty() ? nullptr : App::itemByMessageId(id);
	return (item && item->type() == HistoryItemMessage && item->message()) ? item : nullptr;
}

} // namespace

void HistoryWidget::forwardMessage() {
	if (contextMessage() && _hubs.selection) {
		_hubs.selection->showForwardBox(0);
	}
}

void HistoryWidget::onForwardSelected() {
	if (!_messageList) {
		return;
	}
	if (_messageList->selectionHasBurnAfterRead()) {
		if (boxLayerHost().hasMainWindow()) {
			boxLayerHost().replaceBox(new InformBox(lang(lng_forwarding_cant_forward_burn_msg)));
		}
	} else if (_hubs.selection) {
		_hubs.selection->showForwardBox(1);
	}
}

// The confirmations are the hub's boxes; each calls back the matching "Sure" slot.

void HistoryWidget::deleteMessage() {
	const auto item = contextMessage();
	if (const auto main = mainHubs().selection; item && main) {
		const auto message = item->toHistoryMessage();
		main->closeBox((message && message->uploading()) ? -2 : -1);
	}
}

void HistoryWidget::onDeleteSelected() {
	SelectedItemSet selected;
	if (_messageList) {
		_messageList->fillSelectedItems(selected, true);
	}
	if (const auto main = mainHubs().selection; main && !selected.isEmpty()) {
		main->closeBox(selected.size());
	}
}

void HistoryWidget::remoteDestroyMessage() {
	if (const auto main = mainHubs().selection; contextMessage() && main) {
		main->remoteDestroyBox(-1);
	}
}

void HistoryWidget::onRemoteDestroySelected() {
	SelectedItemSet selected;
	if (_messageList) {
		_messageList->fillSelectedItems(selected, true);
	}
	if (const auto main = mainHubs().selection; main && !selected.isEmpty()) {
		main->remoteDestroyBox(selected.size());
	}
}

QVector<QString> HistoryWidget::takeSelectedIds(QStringList *uniqueIds) {
	SelectedItemSet selected;
	if (_messageList) {
		_messageList->fillSelectedItems(selected, true);
	}
	QVector<QString> ids;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = i.value();
		if (!item->id().isEmpty() && item->type() == HistoryItemMessage) {
			ids.push_back(item->id());
			if (uniqueIds && item->message()) {
				uniqueIds->push_back(item->message()->uniqueId());
			}
		}
	}
	onClearSelected();
	return ids;
}

// The hub takes the items out of the histories and the store and then tells the screen
// (messagesRemoved), so the screen only hands the ids over.

void HistoryWidget::onDeleteSelectedSure() {
	const auto ids = takeSelectedIds(nullptr);
	if (const auto main = mainHubs().selection; main && _openPeer && !ids.isEmpty()) {
		main->deleteMessages(_openPeer, ids);
	}
	closeBoxes();
}

void HistoryWidget::onDeleteContextSure() {
	const auto item = contextMessage();
	const auto peer = item ? item->chatPeer() : nullptr;
	if (const auto main = mainHubs().selection; main && peer) {
		main->deleteMessages(peer, { item->id() });
	}
	closeBoxes();
}

void HistoryWidget::onRemoteDestroySelectedSure() {
	QStringList destroyIds;
	const auto ids = takeSelectedIds(&destroyIds);
	if (const auto main = mainHubs().selection; main && _openPeer && !ids.isEmpty()) {
		main->remoteDestroyMessages(_openPeer->name(), destroyIds);
		main->removeLocalMessages(_openPeer->name(), QStringList(ids.begin(), ids.end()));
	}
	closeBoxes();
}

void HistoryWidget::onRemoteDestroyContextSure() {
	const auto item = contextMessage();
	const auto peer = item ? item->chatPeer() : nullptr;
	if (const auto main = mainHubs().selection; main && peer && !item->id().isEmpty()) {
		const auto id = item->id();
		main->remoteDestroyMessages(peer->name(), { item->message()->uniqueId() });
		main->removeLocalMessages(peer->name(), { id });
	}
	closeBoxes();
}

void HistoryWidget::closeBoxes() {
	boxLayerHost().hideBox();
}

void HistoryWidget::selectMessage() {
	if (const auto item = contextMessage(); item && _messageList) {
		_messageList->selectItem(item);
	}
}

void HistoryWidget::onClearSelected() {
	if (_messageList) {
		_messageList->clearSelectedItems(false);
	}
	updateSelection();
}

void HistoryWidget::onClearOneSelected() {
	if (_messageList) {
		_messageList->deselectContextItem(false);
	}
}

void HistoryWidget::onMoveToCategorySelected() {
	if (_messageList) {
		_messageList->setMsgsToCategory();
	}
}

void HistoryWidget::groupMessageStatusFetch() {
	const auto item = contextMessage();
	const auto peer = item ? item->chatPeer() : nullptr;
	if (!peer || !peer->isGroup() || !item->isOutgoing()) {
		return;
	}
	const auto message = item->message();
	const auto state = message->readState();
	if (state != Xmpp::Message::groupSomeoneRead && state != Xmpp::Message::groupSomeoneBurnt) {
		return;
	}
	if (const auto window = boxLayerHost().mainWindowWidget(); window && window->isHidden()) {
		boxLayerHost().showMainWindowFromTray();
	}
	if (const auto main = mainHubs().reports) {
		main->requestGroupMessageStatus(message->with(), message->uniqueId());
	}
}

void HistoryWidget::onReplyToMessage() {
	const auto uid = App::contextMenuItemId();
	if (uid.isEmpty()) {
		return;
	}
	// A reply and a forward never wait together: the reply wins.
	if (const auto main = mainHubs().selection; main && main->hasForwardingItems()) {
		main->cancelForwarding();
	}
	_replyTargetId = uid;
	relayoutReplyStrip();
	refreshControls();
	resizeEvent(nullptr);
	update();
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
	_fieldBar->setFieldFocus();
}

bool HistoryWidget::isAttentionPanelShown() {
	return _attention && !_attention->hiding();
}

void HistoryWidget::showAttentionPanel() {
	if (!_openPeer || !_openPeer->isGroup()) {
		hideAttentionPanel(false);
		return;
	}
	if (!_attention || _attention->hiding()) {
		_attention = new AttentionWidget(this);
	}
	refreshControls();
	_attention->setGeometry(_listScroll->geometry());
	_attention->setPeer(_openPeer->name());
	_attention->hide();
	_attention->showAnimated();
	_attention->stackUnder(_toNewestButton);
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->attentionPanelToggled(true);
	}
}

void HistoryWidget::hideAttentionPanel(bool destroy) {
	if (const auto panel = std::exchange(_attention, nullptr).data()) {
		if (destroy) {
			panel->hide();
			panel->deleteLater();
		} else {
			panel->hideAnimated();
		}
	}
	refreshControls();
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->attentionPanelToggled(false);
	}
}

// The composer's questions.

void HistoryWidget::onFieldUploadImage(const QImage &image, PrepareMediaType type, const QString &text, bool flag) {
	Q_UNUSED(type);
	Q_UNUSED(text);
	Q_UNUSED(flag);
	if (!boxLayerHost().hasMainWindow()) {
		return;
	}
	const QPointer<HistoryWidget> guard(this);
	boxLayerHost().replaceBox(new PhotoSendPreviewBox(image, [guard](QImage confirmed) {
		if (guard) {
			guard->uploadImage(confirmed, QString());
		}
	}, [] {}));
}

void HistoryWidget::onFieldUploadFile(const QString &path, PrepareMediaType type, bool flag) {
	Q_UNUSED(type);
	Q_UNUSED(flag);
	if (!boxLayerHost().hasMainWindow()) {
		return;
	}
	const QPointer<HistoryWidget> guard(this);
	bool animated = false;
	const auto image = App::loadImageFile(path, nullptr, true, &animated);
	if (!animated && !image.isNull() && image.width() > 0 && image.height() > 0) {
		boxLayerHost().replaceBox(new PhotoSendPreviewBox(image, [guard](QImage confirmed) {
			if (guard) {
				guard->uploadImage(confirmed, QString());
			}
		}, [] {}));
	} else {
		boxLayerHost().replaceBox(new FileSendPreviewBox(path, [guard](QString confirmed) {
			if (guard) {
				guard->uploadFilePath(confirmed, PrepareDocument, QString(), QString());
			}
		}, [] {}));
	}
}

void HistoryWidget::fieldSend(bool ctrlShiftEnter) {
	onSend(ctrlShiftEnter, QString());
}

void HistoryWidget::fieldCancel() {
	onCancel();
}

void HistoryWidget::fieldTabbed() {
	// As Enter does: the row's member id goes with the text, or the mention is not inserted.
	if (!_mentionsDropdown->isHidden()) {
		_mentionsDropdown->chooseSelected();
		return;
	}
	// Otherwise Tab leaves the composer, as it leaves every other stop of the window.
	focusNextPrevChild(true);
}

void HistoryWidget::fieldResized() {
	_fieldBar->move(0, height() - _fieldBar->height());
	_stripCloseButton->move(width() - _stripCloseButton->width(), _fieldBar->y() - _stripCloseButton->height());
	updateScrollerSize();
	placeComposerPopups();
	update();
}

void HistoryWidget::fieldFocused() {
}

void HistoryWidget::fieldTextChanged() {
	if (_history && !_programTextChange) {
		_draftTextDirty = true;
		onDraftSave(true);
	}
}

void HistoryWidget::fieldScrolled() {
	onDraftSaveDelayed();
}

void HistoryWidget::fieldCursorChanged() {
	refreshMentionPopup();
	onDraftSaveDelayed();
}

void HistoryWidget::fieldContentChanged() {
	if (!_history) {
		return;
	}
	const auto peer = _history->peerName();
	const auto stored = _mentionedMembers.value(peer);
	if (stored.size() > _fieldBar->mentionJids().size()) {
		_fieldBar->clearMentionJids();
		_fieldBar->addMentionJids(stored);
	}
	const auto text = _fieldBar->getLastText();
	const auto before = _fieldBar->mentionJids();
	for (int i = 0; i != before.size(); ++i) {
		const auto user = Xmpp::peerData()->user(before[i]);
		if (user && !text.contains(user->nicknameWithDepartment())) {
			_fieldBar->removeMentionJidAt(i);
		}
	}
	const auto now = _fieldBar->mentionJids();
	if (_mentionedMembers.contains(peer)) {
		if (_mentionedMembers.value(peer) != now) {
			_mentionedMembers.insert(peer, now);
		}
	} else if (!now.isEmpty()) {
		_mentionedMembers.insert(peer, now);
	}
}

namespace {

QString imageExtensionsFilter() {
	return QStringLiteral("Image files (*.jpg *.jpeg *.png *.gif)");
}

QString photoExtensionsFilter() {
	return QStringLiteral("Photo files (*.jpg *.jpeg)");
}

} // namespace

void HistoryWidget::documentClicked() {
	if (!_openPeer) {
		return;
	}
	if (_openPeer->isCustomerService()) {
		showInform(lang(lng_attach_file_not_send_to_pexi_gandor));
		return;
	}
	if (_openPeer->isChannel()) {
		showInform(lang(lng_channel_not_support_send_file));
		return;
	}
	chooseAndUpload(lang(lng_choose_files), cFileFilterAll() + QStringLiteral(";;") + imageExtensionsFilter()
		+ QStringLiteral(";;") + photoExtensionsFilter(), PrepareDocument);
}

void HistoryWidget::chooseAndUpload(const QString &title, const QString &filter, PrepareMediaType type) {
	QStringList files;
	QByteArray content;
	if (fileDialogGetOpenFiles(files, content, title, filter)) {
		if (!content.isEmpty()) {
			uploadFileContent(content, type);
		} else if (!files.isEmpty()) {
			uploadFiles(files, type);
		}
	}
}

void HistoryWidget::photoClicked() {
	if (!_openPeer) {
		return;
	}
	chooseAndUpload(lang(lng_choose_images), imageExtensionsFilter() + QStringLiteral(";;") + photoExtensionsFilter()
		+ QStringLiteral(";;") + cFileFilterAll(), PreparePhoto);
}

void HistoryWidget::screenShotClicked() {
	_screenShotTimer.start(kScreenShotDelayMs);
}

void HistoryWidget::atClicked() {
	auto cursor = _fieldBar->textCursor();
	const auto position = cursor.position();
	const auto before = position > 0 ? _fieldBar->characterAt(position - 1) : QChar(' ');
	cursor.insertText((position == 0 || before == QChar(' ')) ? QStringLiteral("@") : QStringLiteral(" @"));
}

bool HistoryWidget::isGroupChat() {
	return _openPeer && _openPeer->isGroup();
}

void HistoryWidget::videoCallClicked() {
	if (_openPeer && mainHubs().views) {
		mainHubs().views->startVideoCall(true, _openPeer);
	}
}

bool HistoryWidget::canStartCall() {
	if (!_openPeer) {
		return false;
	}
	const auto server = Xmpp::server();
	const auto switches = server->functionInfo.videoMcu || server->functionInfo.videoMcuThree;
	if (_openPeer->isGroup()) {
		return switches;
	}
	if (!_openPeer->isUser() || _openPeer->isSelf() || _openPeer->isCustomerService()) {
		return false;
	}
	return switches && Xmpp::peerData()->isContact(_openPeer->name());
}

void HistoryWidget::sendClicked() {
	onSend(false, QString());
}

void HistoryWidget::muteUnmuteClicked() {
}

void HistoryWidget::groupVoteClicked() {
	if (isGroupChat() && mainHubs().views) {
		mainHubs().views->showGroupVote(_openPeer->name(), quint64(-1));
	}
}

void HistoryWidget::groupReviewClicked() {
	if (isGroupChat() && mainHubs().views) {
		mainHubs().views->showGroupReview(_openPeer->name(), quint64(-1));
	}
}

bool HistoryWidget::isGroupChatForTools() {
	return isGroupChat();
}

QString HistoryWidget::fieldPeer() {
	return _openPeer ? _openPeer->name() : QString();
}

void HistoryWidget::recordUnavailable() {
	showInform(lang(lng_record_no_microphone));
}

void HistoryWidget::recordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) {
	Q_UNUSED(text);
	const auto target = peer.isEmpty() ? fieldPeer() : peer;
	if (target.isEmpty()) {
		return;
	}
	// A voice note recorded in the open chat answers the reply being composed, which it ends.
	const auto replying = _history && target == _history->peerName() && !_replyTargetId.isEmpty();
	const auto replyTo = replying ? _replyTargetId : QString();
	uploadAudioContent(data, samples / 48000, isAttentionPanelShown(), replyTo, target);
	if (replying) {
		cancelReply();
	}
}

void HistoryWidget::botMenuTextClicked(const QString &text) {
	if (_history && _hubs.send) {
		_hubs.send->sendTextMessage(_history->peerName(), text, QString(), QStringList(), false);
	}
}

// The composer's popups.

void HistoryWidget::refreshMentionPopup() {
	if (!_history || !_openPeer) {
		return;
	}
	QString word;
	_fieldBar->triggerWordBeforeCursor(word);
	auto show = false;
	if (word.startsWith('@') && _openPeer->isGroup()) {
		show = true;
	} else if (word.startsWith('#')) {
		// A topic only where it opens the message.
		const auto cursor = _fieldBar->textCursor().position();
		show = _fieldBar->getLastText().left(qMax(0, cursor - word.size())).trimmed().isEmpty();
	}
	if (show) {
		_mentionsDropdown->showFor(_openPeer, word);
	} else if (!_mentionsDropdown->isHidden()) {
		_mentionsDropdown->hideStart();
	}
}

void HistoryWidget::toggleGroupMembers() {
	if (!_memberDropdown->isHidden() && !_memberDropdown->isHiding()) {
		_memberDropdown->hideStart();
		return;
	}
	const auto group = _openPeer ? _openPeer->asGroup() : nullptr;
	if (!group) {
		return;
	}
	_memberDropdown->setGroup(group);
	_memberDropdown->raise();
	_memberDropdown->showStart();
}

void HistoryWidget::onChooseMember(QString name) {
	if (!_memberDropdown->isHidden()) {
		_memberDropdown->hideStart();
	}
	const auto user = Xmpp::peerData()->user(name);
	const auto main = mainHubs().views;
	if (!user || !main) {
		return;
	}
	const auto session = Xmpp::xmppManager();
	if (name == selfId()) {
		navigation().showPeerProfile(user->name());
	} else if (Xmpp::peerData()->isContact(name)) {
		navigation().showPeerHistory(name, QString());
	} else if (session && session->hasPendingSubscription(name)) {
		session->acceptSubscription(name, QString(), true);
	} else if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new SubscribeUserBox(user));
	}
}

// Sending.

bool HistoryWidget::attentionAllowed(Xmpp::Peer *peer) {
	const auto group = peer ? peer->asGroup() : nullptr;
	if (!group) {
		return false;
	}
	const auto self = selfId();
	return group->memberSendTopMessage() || group->owner() == self || group->groupManagers().contains(self);
}

void HistoryWidget::replaceComposerText(const QString &text) {
	_programTextChange = true;
	_fieldBar->setText(text);
	_programTextChange = false;
	_linkPreviewDismissed = false;
}

void HistoryWidget::dropReplyTarget() {
	if (_replyTargetId.isEmpty()) {
		cSetShareFromOutside(false);
		refreshControls();
		resizeEvent(nullptr);
		update();
		return;
	}
	_replyTargetId.clear();
	_replyTitle.clear();
	_replyBody.clear();
	updateStripHover(mapFromGlobal(QCursor::pos()));
	refreshControls();
	resizeEvent(nullptr);
	update();
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
}

void HistoryWidget::onSend(bool ctrlShiftEnter, QString replyTo) {
	Q_UNUSED(ctrlShiftEnter);
	if (!_history) {
		return;
	}
	auto attention = isAttentionPanelShown();
	if (attention) {
		hideAttentionPanel(false);
		attention = attentionAllowed(_openPeer);
	}
	if (replyTo.isEmpty()) {
		replyTo = _replyTargetId;
	}
	QStringList mentions;
	const auto inserted = _fieldBar->mentionJids();
	const auto text = _fieldBar->getLastText();
	if (!inserted.isEmpty() && _openPeer && _openPeer->isGroup()) {
		for (const auto &id : inserted) {
			const auto user = Xmpp::peerData()->user(id);
			if (user && text.contains(user->nicknameWithDepartment())) {
				mentions.push_back(id);
			}
		}
	}
	// Content handed over from another program goes first, as its own message, once.
	if (cShareFromOutside()) {
		sendSharedContent(cToShareContent(), QString());
		cSetShareFromOutside(false);
	}
	// The composer and the stored draft are cleared only once the hub took the text: a refused
	// send (a chat the user may not write to, a voice-only group) keeps what was typed.
	if (!_hubs.send || _hubs.send->sendTextMessage(_history->peerName(), text, replyTo, mentions, attention).isEmpty()) {
		if (!text.trimmed().isEmpty()) {
			PEXI_LOG_INFO(QStringLiteral("App Info: text to %1 not taken, kept in the composer").arg(_history->peerName()));
			_fieldBar->setFieldFocus();
			return;
		}
	}
	if (_openPeer && _openPeer->isGroup()) {
		_mentionedMembers.remove(_history->peerName());
		_fieldBar->clearMentionJids();
	}
	_replyTargetId.clear();
	replaceComposerText(QString());
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
	if (!_memberDropdown->isHidden()) {
		_memberDropdown->hideStart();
	}
	if (!_mentionsDropdown->isHidden()) {
		_mentionsDropdown->hideStart();
	}
	for (const auto menu : { _attachDropdown, _screenShotDropdown }) {
		if (!menu->isHidden()) {
			menu->hideStart();
		}
	}
	if (!_emojiPanel->isHidden()) {
		_emojiPanel->hideStart();
	}
	_fieldBar->setFieldFocus();
	refreshControls();
	resizeEvent(nullptr);
	update();
}

void HistoryWidget::onCancel() {
	if (const auto hub = _hubs.send) {
		hub->closeChat();
	}
	emit cancelled();
}

void HistoryWidget::onReplyForwardPreviewCancel() {
	_stripIconPressed = false;
	if (isForwarding()) {
		mainHubs().selection->cancelForwarding();
	} else if (!_replyTargetId.isEmpty() || cShareFromOutside()) {
		dropReplyTarget();
	}
}

// The row above the composer: a reply or a forward waiting for the next send.

bool HistoryWidget::isForwarding() const {
	const auto main = mainHubs().selection;
	return main && main->hasForwardingItems() && _history && (!_messageList || _messageList->canSendMessages());
}

bool HistoryWidget::stripShown() const {
	return _history && (!_replyTargetId.isEmpty() || isForwarding() || cShareFromOutside());
}

QRect HistoryWidget::stripTextRect() const {
	const auto left = int(st::replySkip);
	return QRect(left, _fieldBar->y() - int(st::replyHeight), qMax(0, _stripCloseButton->x() - left),
		int(st::replyHeight));
}

void HistoryWidget::refreshReplyTitle() {
	if (_replyTargetId.isEmpty()) {
		return;
	}
	const auto message = Xmpp::messageData()->message(_replyTargetId);
	const auto sender = message ? Xmpp::peerData()->peer(message->src()) : nullptr;
	if (sender) {
		_replyTitle.setText(st::msgServiceNameFont, sender->displayName(), _textNameOptions);
	}
}

void HistoryWidget::relayoutReplyStrip() {
	if (_replyTargetId.isEmpty()) {
		return;
	}
	_replyBody.setText(st::msgFont, replyPreviewText(_replyTargetId), _textDlgOptions);
	refreshReplyTitle();
	update(0, _fieldBar->y() - int(st::replyHeight), width(), int(st::replyHeight));
}

namespace {

// The centred square of a picture drawn into a square.
void paintSquareCrop(QPainter &p, const QRect &to, const QPixmap &picture) {
	if (picture.isNull()) {
		return;
	}
	const auto side = qMin(picture.width(), picture.height());
	const QRect from((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
	p.setRenderHint(QPainter::SmoothPixmapTransform);
	p.drawPixmap(to, picture, from);
	p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

} // namespace

void HistoryWidget::paintFieldBarPreview(Painter &p) {
	// The composer paints no background of its own: the whole bar takes the field's colour, which
	// the send button's is too, or the chat background shows around the field.
	const auto barTop = _fieldBar->y() - (stripShown() ? int(st::replyHeight) : 0);
	p.fillRect(0, barTop, width(), _fieldBar->y() + _fieldBar->height() - barTop, st::taMsgField.bgColor->brush);
	const auto replying = !_replyTargetId.isEmpty();
	Text *title = &_replyTitle, *body = &_replyBody;
	auto serviceColor = false;
	Image *preview = nullptr;
	if (replying) {
		const auto item = _history ? App::itemById(_history->peerName(), _replyTargetId) : nullptr;
		serviceColor = item && item->isServiceMessage();
		if (replyHasPreviewImage(_replyTargetId)) {
			preview = replyPreviewImage(_replyTargetId);
		}
		refreshReplyTitle();
	} else if (isForwarding()) {
		if (!mainHubs().selection->fillForwardingInfo(title, body, serviceColor, preview)) {
			return;
		}
	} else if (cShareFromOutside()) {
		// What another program handed over waits for the next send: its page title and text.
		const auto shared = QJsonDocument::fromJson(cToShareContent().toUtf8()).object();
		_shareTitle.setText(st::msgServiceNameFont, shared.value(QStringLiteral("px_share_web_title")).toString(),
			_textNameOptions);
		_shareBody.setText(st::msgFont, shared.value(QStringLiteral("px_share_web_des")).toString(), _textDlgOptions);
		title = &_shareTitle;
		body = &_shareBody;
	} else {
		return;
	}
	const auto top = _fieldBar->y() - int(st::replyHeight);
	const QPoint iconAt = st::replyIconPos;
	const auto forwarding = !replying && isForwarding();
	p.drawPixmap(QPoint(iconAt.x(), top + iconAt.y()), spriteSheet(), forwarding ? st::forwardIcon : st::replyIcon);
	auto left = int(st::replySkip);
	const auto lineTop = top + int(st::msgReplyPadding.top());
	if (preview && !preview->isNull()) {
		const QSize bar = st::msgReplyBarSize;
		const QPoint barAt = st::msgReplyBarPos;
		const auto side = bar.height();
		paintSquareCrop(p, QRect(left, lineTop, side, side), preview->pixmap());
		left += side + int(st::msgReplyBarSkip) - bar.width() - barAt.x();
	}
	const auto textWidth = width() - left - _stripCloseButton->width() - int(st::msgReplyPadding.right());
	if (textWidth <= 0) {
		return;
	}
	p.setPen(st::replyColor->pen);
	title->paintElided(p, left, lineTop, textWidth);
	p.setPen((serviceColor ? st::msgInDateColor : st::msgColor)->pen);
	body->paintElided(p, left, lineTop + st::msgServiceNameFont->height, textWidth);
}

void HistoryWidget::updateStripHover(const QPoint &pos) {
	const auto hovered = stripShown() && !_replyTargetId.isEmpty() && stripTextRect().contains(pos);
	if (hovered != _stripTextHovered) {
		_stripTextHovered = hovered;
		setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
	}
}

void HistoryWidget::mouseMoveEvent(QMouseEvent *e) {
	updateStripHover(e->pos());
}

void HistoryWidget::mousePressEvent(QMouseEvent *e) {
	if (!stripShown()) {
		return;
	}
	// The press decides by its own position: the strip may have appeared under a pointer that has
	// not moved since, and motion events can still be on their way.
	updateStripHover(e->pos());
	const auto strip = QRect(0, _fieldBar->y() - int(st::replyHeight), width(), int(st::replyHeight));
	_stripIconPressed = strip.contains(e->pos()) && e->pos().x() < int(st::replySkip);
	if (_stripIconPressed) {
		update(strip);
	} else if (_stripTextHovered && _history) {
		// The replied message shown in its chat, the reply still waiting.
		if (const auto main = mainHubs().views) {
			navigation().showPeerHistory(_history->peerName(), _replyTargetId);
		}
	}
}

// The hub's side of a forward: the list's selection, the reply dropped, the row refreshed.

void HistoryWidget::fillSelectedItems(QMap<QString, HistoryItem*> &items) {
	if (_messageList) {
		_messageList->fillSelectedItems(items, false);
	}
}

void HistoryWidget::cancelReply() {
	if (!_replyTargetId.isEmpty()) {
		dropReplyTarget();
	} else {
		refreshControls();
		resizeEvent(nullptr);
		update();
	}
}

void HistoryWidget::updateForwarding() {
	if (!_history) {
		return;
	}
	if (isForwarding() && !_replyTargetId.isEmpty()) {
		cancelReply();
	}
	refreshControls();
	resizeEvent(nullptr);
	update();
}

void HistoryWidget::applyDraft() {
	if (!_history) {
		return;
	}
	restoreDraftToComposer(true);
	_replyTargetId = isForwarding() ? QString() : _history->draftExtra();
	relayoutReplyStrip();
	refreshControls();
	resizeEvent(nullptr);
	update();
}

// Uploads the hub asks for (forwards and resends of files), into any chat.

QString HistoryWidget::uploadPhoto(const QImage &full, const QImage &thumb, bool attention, const PeerName &to) {
	return uploadPhotoContent(full, thumb, attention, QString(), to);
}

QString HistoryWidget::uploadVoice(const QByteArray &bytes, int duration, bool attention, const PeerName &to) {
	return uploadAudioContent(bytes, duration, attention, QString(), to);
}

QString HistoryWidget::uploadVideo(const QString &path, const QImage &thumb, bool attention, const PeerName &to) {
	return uploadVideoPath(path, thumb, attention, QString(), to);
}

QString HistoryWidget::uploadDocument(const QString &path, bool attention, const PeerName &to) {
	return uploadDocumentPath(path, attention, QString(), to);
}

void HistoryWidget::uploadFiles(const QStringList &files) {
	uploadFiles(files, PrepareDocument);
}

// The composer's screenshot menu: the chosen kind is kept for the next capture.

void HistoryWidget::chooseScreenShotType(int type) {
	_screenShotDropdown->hideNow();
	if (cScreenShotType() != type) {
		cSetScreenShotType(type);
		Local::writeUserSettings();
	}
	_fieldBar->onScreenShotClick();
}

void HistoryWidget::onScreenShotWithAppSelect() {
	chooseScreenShotType(0);
}

void HistoryWidget::onScreenShotWithoutAppSelect() {
	chooseScreenShotType(1);
}

// Drafts.

void HistoryWidget::onDraftSaveDelayed() {
	if (!_history || _programTextChange) {
		return;
	}
	const ComposerCursorState cursor(_fieldBar);
	if (!cursor.position && !cursor.anchor && (!cursor.scroll || cursor.scroll == ComposerCursorState::kNoScroll)
		&& !Local::hasDraftCursor(_history->peerName())) {
		return;
	}
	onDraftSave(true);
}

void HistoryWidget::onDraftSave(bool delayed) {
	if (!_history) {
		return;
	}
	if (delayed) {
		const auto now = nowMs();
		if (!_draftDirtySince) {
			_draftDirtySince = now;
		}
		// Not put off by the next key: the first change after a pause goes out on the next turn
		// (with whatever else the same key or paste changed), later ones when the gap has passed.
		if (!_draftWriteTimer.isActive()) {
			const auto since = now - _lastDraftWrite;
			_draftWriteTimer.start(int((since >= 0 && since < kDraftWriteGapMs) ? kDraftWriteGapMs - since : 0));
		}
		return;
	}
	storeDrafts(_replyTargetId, nullptr, nullptr);
}

void HistoryWidget::storeDrafts(const QString &replyTo, const QString *text, const bool *previewCancelled) {
	const auto pending = _history && _draftDirtySince;
	_draftDirtySince = 0;
	_draftWriteTimer.stop();
	if (pending) {
		_lastDraftWrite = nowMs();
	}
	if (!_history) {
		_draftTextDirty = false;
		return;
	}
	const auto peer = _history->peerName();
	if (_draftTextDirty && pending) {
		// A text with inserted mentions is stored too (without the member ids, which stay in
		// memory): an older stored draft must not come back after a restart instead of it.
		Local::DraftRecord record;
		record.extraText = replyTo;
		record.text = text ? *text : _fieldBar->getLastText();
		record.flag = previewCancelled ? *previewCancelled : _linkPreviewDismissed;
		Local::writeDraft(peer, record);
	}
	_draftTextDirty = false;
	if (pending) {
		Local::writeDraftCursor(peer, ComposerCursorState(_fieldBar).stored());
	}
}

void HistoryWidget::restoreDraftToComposer(bool parsePreview) {
	if (!_history) {
		return;
	}
	replaceComposerText(_history->draftText());
	_fieldBar->setFieldFocus();
	ComposerCursorState cursor(Local::DraftCursor{ _history->draftCursorPosition, _history->draftCursorAnchor,
		_history->draftScroll });
	cursor.applyTo(_fieldBar, &_programTextChange);
	_linkPreviewDismissed = _history->draftFlag != 0;
	if (parsePreview) {
		fieldPreviewParse();
	}
}

void HistoryWidget::restoreDraft() {
	// A forward waiting for this chat keeps the reply row for itself.
	const auto main = mainHubs().selection;
	const auto forwarding = main && main->hasForwardingItems();
	if (_history->hasDraft()) {
		restoreDraftToComposer(false);
		_replyTargetId = forwarding ? QString() : _history->draftExtra();
		return;
	}
	const auto record = Local::readDraft(_history->peerName());
	replaceComposerText(record.text);
	if (!record.text.isEmpty()) {
		ComposerCursorState(Local::readDraftCursor(_history->peerName())).applyTo(_fieldBar, &_programTextChange);
	}
	_replyTargetId = forwarding ? QString() : record.extraText;
	_linkPreviewDismissed = record.flag;
}

// Uploads.

Xmpp::Peer *HistoryWidget::uploadTarget(const QString &peerName) const {
	if (!peerName.isEmpty() && (!_openPeer || peerName != _openPeer->name())) {
		return Xmpp::peerData()->peer(peerName);
	}
	return _openPeer;
}

bool HistoryWidget::refuseUploadTarget(Xmpp::Peer *target, bool pictures) {
	if (!pictures && target->isCustomerService()) {
		showInform(lang(lng_attach_file_not_send_to_pexi_gandor));
		return true;
	}
	if (!pictures && target->isChannel()) {
		showInform(lang(lng_channel_not_support_send_file));
		return true;
	}
	if (!cSecurityMode() && !target->isCustomerService()) {
		showInform(lang(pictures ? lng_attach_photo_not_support_out_of_security : lng_attach_file_not_support_out_of_security));
		return true;
	}
	return false;
}

bool HistoryWidget::checkFile(const QString &path, bool sizeCheck, bool emptyCheck) {
	const QFileInfo info(path);
	if (sizeCheck && info.size() >= UploadPrep::kFileLimit) {
		PEXI_LOG_WARN(QStringLiteral("Upload file: %1, bigger than: %2 MB, cannot upload !").arg(path).arg(1500));
		showInform(lng_upload_big_file_forbidden(lt_file_size, QString::number(1500)));
		return false;
	}
	if (!info.exists()) {
		PEXI_LOG_WARN(QStringLiteral("Upload not existed file: %1").arg(path));
		showInform(lng_file_not_existed(lt_file, path));
		return false;
	}
	if (emptyCheck && info.size() == 0) {
		PEXI_LOG_WARN(QStringLiteral("Upload empty file: %1").arg(path));
		showInform(lng_file_empty(lt_file, path));
		return false;
	}
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		PEXI_LOG_ERROR(QStringLiteral("Error happened when upload file: %1, it is occupied by the other resources").arg(path));
		showInform(lng_file_occupied(lt_file, path));
		return false;
	}
	return true;
}

bool HistoryWidget::keepAttention(bool attention, Xmpp::Peer *target) {
	return attention && attentionAllowed(target);
}

HistoryWidget::FileMessage HistoryWidget::newFileMessage(int type, Xmpp::Peer *target, bool attention,
		const QString &replyTo) {
	FileMessage file;
	file.type = Xmpp::Message::ChatMessageType(type);
	file.uid = Xmpp::generateUuid();
	file.peer = target->name();
	file.attention = keepAttention(attention, target);
	file.replyTo = replyTo;
	return file;
}

void HistoryWidget::uploadFiles(const QStringList &files, PrepareMediaType type) {
	if (!_history || files.isEmpty()) {
		return;
	}
	if (files.size() == 1 && !QFileInfo(files.front()).isDir()) {
		uploadFilePath(files.front(), type, QString(), QString());
		return;
	}
	activateWindow();
	bool missing = false, occupied = false, tooBig = false;
	for (const auto &path : files) {
		QFile file(path);
		if (!file.exists()) {
			PEXI_LOG_ERROR(QStringLiteral("File not existed: %1, cannot upload !").arg(path));
			missing = true;
		} else if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
			PEXI_LOG_ERROR(QStringLiteral("File occupied: %1, cannot upload !").arg(path));
			occupied = true;
		} else if (file.size() >= UploadPrep::kFileLimit) {
			PEXI_LOG_ERROR(QStringLiteral("upload file: %1, bigger than:%2 MB, cannot upload !").arg(path).arg(1500));
			tooBig = true;
		} else {
			file.close();
			uploadFilePath(path, type, QString(), QString());
		}
	}
	// The reply being composed is left to the first file message that quotes it (and ends it): a
	// walk in which every file was refused does not take away what the user was writing.
	if (tooBig) {
		showInform(lng_has_some_big_files(lt_file_size, QString::number(1500)));
	} else if (missing) {
		showInform(lang(lng_some_files_not_exist));
	} else if (occupied) {
		showInform(lang(lng_some_files_occupied));
	}
}

void HistoryWidget::uploadFileContent(const QByteArray &content, PrepareMediaType type) {
	if (!_history) {
		return;
	}
	activateWindow();
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new FileCacheTask(content, [guard, type](QString path, QString, qint64 size) {
		if (!guard || path.isEmpty() || !size) {
			return;
		}
		guard->uploadFilePath(path, type, QString(), QString());
	}));
}

void HistoryWidget::uploadFilePath(const QString &path, PrepareMediaType type, QString replyTo, QString peerName) {
	if (type == PreparePhoto) {
		uploadImagePath(path, replyTo, peerName);
	} else if (type == PrepareDocument) {
		uploadDocumentPath(path, isAttentionPanelShown(), replyTo, peerName);
	}
}

void HistoryWidget::uploadImage(const QImage &image, QString replyTo) {
	if (!_history || image.isNull()) {
		return;
	}
	activateWindow();
	const auto target = uploadTarget(QString());
	if (!target || refuseUploadTarget(target, true)) {
		return;
	}
	auto file = newFileMessage(Xmpp::Message::Image, target, isAttentionPanelShown(), replyTo);
	UploadPrep::PictureSource source;
	source.image = image;
	preparePicture(source, file);
}

void HistoryWidget::uploadImagePath(const QString &path, QString replyTo, QString peerName) {
	const auto target = uploadTarget(peerName);
	if (!target || QFileInfo(path).isDir()) {
		return;
	}
	if (QFileInfo(path).size() > UploadPrep::kPictureFileLimit) {
		// Too large to be read as a picture: it still goes, as a file.
		uploadDocumentPath(path, isAttentionPanelShown(), replyTo, peerName);
		return;
	}
	if (refuseUploadTarget(target, true)) {
		return;
	}
	activateWindow();
	auto file = newFileMessage(Xmpp::Message::Image, target, isAttentionPanelShown(), replyTo);
	file.path = path;
	UploadPrep::PictureSource source;
	source.path = path;
	preparePicture(source, file);
}

QString HistoryWidget::uploadPhotoContent(const QImage &full, const QImage &thumb, bool attention, QString replyTo,
		QString peerName) {
	if (!_openPeer && peerName.isEmpty()) {
		return QString();
	}
	const auto target = uploadTarget(peerName);
	if (!target) {
		return QString();
	}
	if (full.isNull() || thumb.isNull()) {
		PEXI_LOG_ERROR(QStringLiteral("uploadPhotoContent failed, full or thumb is null"));
		return QString();
	}
	activateWindow();
	if (refuseUploadTarget(target, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::Image, target, attention, replyTo);
	UploadPrep::PictureSource source;
	source.full = full;
	source.thumb = thumb;
	preparePicture(source, file);
	return file.uid;
}

void HistoryWidget::preparePicture(const UploadPrep::PictureSource &source, const FileMessage &file) {
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new UploadPrep::PicturePrepareTask(source, [guard, file](UploadPrep::PreparedPicture result) {
		if (guard) {
			guard->onPicturePrepared(file, result);
		}
	}));
}

void HistoryWidget::onPicturePrepared(const FileMessage &prepared, const UploadPrep::PreparedPicture &picture) {
	if (picture.animated && !prepared.path.isEmpty()) {
		uploadDocumentPath(prepared.path, prepared.attention, prepared.replyTo, prepared.peer);
		return;
	}
	if (!picture.read || !picture.thumb.ok() || (prepared.type != Xmpp::Message::File && !picture.full.ok())) {
		PEXI_LOG_ERROR(QStringLiteral("picture %1 could not be prepared").arg(prepared.uid));
		if (!prepared.path.isEmpty() && prepared.type == Xmpp::Message::Image && QFileInfo(prepared.path).size() > 0) {
			// Not readable as a picture: sent as a file instead of dropped without a word.
			uploadDocumentPath(prepared.path, prepared.attention, prepared.replyTo, prepared.peer);
		} else {
			showInform(lng_file_occupied(lt_file, prepared.path));
		}
		return;
	}
	auto file = prepared;
	file.thumbPath = picture.thumb.path;
	file.thumbName = picture.thumb.name;
	file.thumbSize = picture.thumb.size;
	file.thumbDimensions = picture.thumbSize;
	if (file.type == Xmpp::Message::Image) {
		file.path = picture.full.path;
		file.fileName = picture.full.name;
		file.size = picture.full.size;
	}
	postFileMessage(file);
}

QString HistoryWidget::uploadAudioContent(const QByteArray &bytes, int duration, bool attention, QString replyTo,
		QString peerName) {
	activateWindow();
	if (!_openPeer && peerName.isEmpty()) {
		return QString();
	}
	const auto target = uploadTarget(peerName);
	if (!target || refuseUploadTarget(target, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::Audio, target, attention, replyTo);
	file.duration = duration;
	file.audioBytes = bytes;
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new FileCacheTask(bytes, [guard, file](QString path, QString name, qint64 size) mutable {
		qDebug() << "FileCacheTask :" << path;
		if (!guard) {
			return;
		}
		if (path.isEmpty() || size != file.audioBytes.size() || !size) {
			PEXI_LOG_ERROR(QStringLiteral("voice note %1 could not be cached").arg(file.uid));
			return;
		}
		file.path = path;
		file.fileName = name;
		file.size = size;
		guard->postFileMessage(file);
	}));
	return file.uid;
}

QString HistoryWidget::uploadVideoPath(const QString &path, const QImage &thumbnail, bool attention, QString replyTo,
		QString peerName) {
	const auto target = uploadTarget(peerName);
	if (!target || refuseUploadTarget(target, false) || QFileInfo(path).isDir()) {
		return QString();
	}
	activateWindow();
	if (!checkFile(path, true, false)) {
		return QString();
	}
	if (thumbnail.isNull()) {
		// No preview to send: the video goes as a plain file.
		PEXI_LOG_WARN(QStringLiteral("video %1 without a thumbnail sent as a file").arg(path));
		return uploadDocumentPath(path, attention, replyTo, peerName);
	}
	auto file = newFileMessage(Xmpp::Message::Video, target, attention, QString());
	file.path = path;
	file.fileName = QFileInfo(path).fileName();
	file.size = QFileInfo(path).size();
	UploadPrep::PictureSource source;
	source.image = thumbnail;
	source.thumbOnly = true;
	preparePicture(source, file);
	return file.uid;
}

QString HistoryWidget::uploadDocumentPath(const QString &path, bool attention, QString replyTo, QString peerName) {
	const auto target = uploadTarget(peerName);
	if (!target || refuseUploadTarget(target, false) || QFileInfo(path).isDir()) {
		return QString();
	}
	activateWindow();
	if (!checkFile(path, true, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::File, target, attention, replyTo);
	file.path = path;
	file.fileName = QFileInfo(path).fileName();
	file.size = QFileInfo(path).size();
	if (file.size > UploadPrep::kPictureDocumentLimit) {
		postFileMessage(file);
		return file.uid;
	}
	// A small picture goes as a picture document: its thumbnail is made on the preparation thread.
	UploadPrep::PictureSource source;
	source.path = path;
	source.thumbOnly = true;
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new UploadPrep::PicturePrepareTask(source, [guard, file](UploadPrep::PreparedPicture result) {
		if (!guard) {
			return;
		}
		if (result.read && result.thumb.ok() && !result.animated) {
			guard->onPicturePrepared(file, result);
		} else {
			guard->postFileMessage(file);
		}
	}));
	return file.uid;
}

QString HistoryWidget::postFileMessage(const FileMessage &file) {
	const auto target = Xmpp::peerData()->peer(file.peer);
	if (!target) {
		return QString();
	}
	const bool hasThumb = !file.thumbPath.isEmpty();
	const auto prefix = target->isSelf() ? QStringLiteral("selva_") : QString();
	const auto security = (target->isCustomerService() || target->isChannel() || target->isBot()) ? false : cSecurityMode();

	Xmpp::Attachment attachment;
	attachment.srcUri = file.path;
	attachment.size = file.size;
	if (file.type == Xmpp::Message::Image || file.type == Xmpp::Message::Audio) {
		attachment.key = prefix + file.fileName;
	} else {
		attachment.key = prefix + App::hashMd5Hex(QStringLiteral("%1_%2_%3").arg(selfId()).arg(nowMs()).arg(bareName(file.path)));
	}
	if (hasThumb) {
		attachment.thumbUri = file.thumbPath;
		attachment.thumbKey = prefix + file.thumbName;
		attachment.thumbSize = file.thumbSize;
		attachment.width = qint16(file.thumbDimensions.width());
		attachment.height = qint16(file.thumbDimensions.height());
	}
	attachment.audioLength = qint16(file.duration);

	// The head first: a failure leaves no locations or records behind.
	const auto own = isGroupId(file.peer) ? file.peer : selfId();
	Pexi::EncryptAttachmentHead head;
	if (!Pexi::attachmentEncryptHead(own, file.peer, file.path, head)) {
		PEXI_LOG_ERROR(QStringLiteral("attachment head of %1 failed").arg(file.uid));
		showInform(lng_file_occupied(lt_file, bareName(file.path)));
		return QString();
	}
	head.isSent = true;
	head.self = own;
	head.other = file.peer;
	attachment.encryptHead = Pexi::encryptHeadToJson(head);

	Local::writeFileLocation(file.uid, Local::FileLocation(kFileLocationType, file.path));
	if (hasThumb) {
		Local::writeFileLocation(file.uid + QStringLiteral("thumb"), Local::FileLocation(kFileLocationType, file.thumbPath));
	}
	const auto date = nowMs();
	if (file.type == Xmpp::Message::Image) {
		App::storePhotoRecord(file.uid, attachment, security, date);
	} else if (file.type == Xmpp::Message::Audio) {
		if (const auto audio = App::storeAudioRecord(file.uid, attachment, security, date)) {
			audio->status = 0;
			audio->setData(file.audioBytes);
			audio->uploadOffset = 0;
		}
	} else if (file.type == Xmpp::Message::File) {
		if (const auto document = App::storeDocumentRecord(file.uid, attachment, security, date)) {
			document->status = 0;
			document->uploadOffset = 0;
			document->location = Local::FileLocation(kFileLocationType, file.path);
		}
	}

	const std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(file.type));
	factory->setUniqueId(file.uid);
	factory->setContent(attachment.toJson());
	factory->setWith(file.peer);
	factory->setAttachment(attachment);
	factory->setAttention(file.attention);
	const auto message = factory->create();
	if (!message) {
		return QString();
	}
	message->setSecurity(security);
	// A reply: the explicit one, else the composer's (not both).
	auto replyTo = file.replyTo;
	if (replyTo.isEmpty() && file.type != Xmpp::Message::Audio) {
		replyTo = _replyTargetId;
	}
	if (!replyTo.isEmpty()) {
		if (const auto quoted = Xmpp::messageData()->message(replyTo)) {
			auto withReply = message->attachment();
			withReply.rMsgContent = quoted->isFileMessage() ? quoted->attachment().toJson() : quoted->content();
			withReply.rMsgType = qint16(quoted->type());
			withReply.rMsgSrc = quoted->src() + '@' + Xmpp::xmppServer().domain;
			withReply.rMsgUid = quoted->uniqueId();
			withReply.rMsgEncryptHead = quoted->attachment().encryptHead;
			message->setAttachment(withReply);
			message->setReplyInfo(true);
		}
	}
	Xmpp::messageData()->cacheMessage(file.peer, message);
	Xmpp::messageData()->addMessage(file.peer, message);
	if (file.type != Xmpp::Message::Audio && !_replyTargetId.isEmpty()) {
		dropReplyTarget();
	}
	if (_hubs.send) {
		_hubs.send->newMessageReceived(message);
	}
	// What the user sends is in view, as a sent text is.
	if (_history && file.peer == _history->peerName()) {
		scrollToEnd();
	}
	if (Xmpp::xmppManager()->hasPeerE2EKeys(file.peer)) {
		switch (file.type) {
		case Xmpp::Message::Image: execUploadPhotoContent(file.uid); break;
		case Xmpp::Message::Audio: execUploadAudioContent(file.uid); break;
		case Xmpp::Message::Video: execUploadVideo(file.uid); break;
		default: hasThumb ? execUploadPhotoDocument(file.uid) : execUploadDocument(file.uid); break;
		}
	} else {
		// A plain document waits without a line of its own.
		if (file.type != Xmpp::Message::File || hasThumb) {
			PEXI_LOG_ERROR(QStringLiteral("send %1 without key bundle %2").arg(uploadKindName(file.type, true), file.uid));
		}
		queueUntilKeys(file.peer, file.uid);
	}
	return file.uid;
}

namespace {

Xmpp::Message *messageOfType(const QString &uid, std::initializer_list<Xmpp::Message::ChatMessageType> types) {
	const auto message = Xmpp::messageData()->message(uid);
	if (!message) {
		return nullptr;
	}
	for (const auto type : types) {
		if (message->type() == type) {
			return message;
		}
	}
	return nullptr;
}

} // namespace

namespace {

// The outcome of an upload reaches the screen's result slots; a document's or a voice note's
// record is ready again either way.
void reportUpload(const QPointer<HistoryWidget> &guard, Xmpp::Message::ChatMessageType type, bool ok,
		const QString &uid, const QString &taskId, const QString &fid, const QString &thumbFid, qulonglong size) {
	if (type == Xmpp::Message::File) {
		App::documentRecord(uid)->status = 1;
	} else if (type == Xmpp::Message::Audio) {
		if (const auto audio = App::audioRecord(uid)) {
			audio->status = 1;
		}
	}
	if (!guard) {
		return;
	}
	const auto kind = uploadKindName(type, true);
	if (!ok) {
		PEXI_LOG_ERROR(QStringLiteral("%1 result failed with task id %2").arg(kind, taskId));
		guard->onUploadFailed(uid, type);
		return;
	}
	qDebug().noquote() << QStringLiteral("%1 result succ with task id %2").arg(kind, taskId);
	switch (type) {
	case Xmpp::Message::Image: guard->onPhotoUploaded(uid, fid, thumbFid, size); break;
	case Xmpp::Message::Video: guard->onVideoUploaded(uid, fid, thumbFid, size); break;
	case Xmpp::Message::Audio: guard->onAudioUploaded(uid, fid, size); break;
	default: guard->onDocumentUploaded(uid, fid, thumbFid, size); break;
	}
}

// Progress of the file part of a document or a voice note: kept in its record for the item to
// draw; pictures and videos show none.
std::function<void(QString, quint64)> uploadProgress(const QPointer<HistoryWidget> &guard,
		Xmpp::Message::ChatMessageType type, const QString &uid) {
	if (type != Xmpp::Message::File && type != Xmpp::Message::Audio) {
		return {};
	}
	return [=](QString id, quint64 bytes) {
		if (id != uid) {
			return;
		}
		if (type == Xmpp::Message::File) {
			App::documentRecord(id)->uploadOffset = qint64(bytes);
		} else if (const auto audio = App::audioRecord(id)) {
			audio->uploadOffset = qint64(bytes);
		}
		if (guard) {
			guard->onDocumentProgress(id, type);
		}
	};
}

} // namespace

void HistoryWidget::execUploadTwo(const QString &uid, int kind, bool thumbFirst) {
	const auto type = Xmpp::Message::ChatMessageType(kind);
	const auto message = messageOfType(uid, { type });
	const auto uploader = this->uploader();
	if (!message || !uploader) {
		return;
	}
	const auto a = message->attachment();
	const auto thumbId = uid + QStringLiteral("thumb");
	const auto ids = thumbFirst ? QStringList{ thumbId, uid } : QStringList{ uid, thumbId };
	const auto keys = thumbFirst ? QStringList{ a.thumbKey, a.key } : QStringList{ a.key, a.thumbKey };
	const auto paths = thumbFirst ? QStringList{ a.thumbUri, a.srcUri } : QStringList{ a.srcUri, a.thumbUri };
	const QPointer<HistoryWidget> guard(this);
	uploader->uploadImages(message->with(), ids, keys, paths, message->security(), a.encryptHead,
		[=](bool ok, QStringList, QMap<QString, QString> fids, QMap<QString, qint64> sizes) {
			// The thumbnail's task names a video or a picture document in the log, the file a photo.
			reportUpload(guard, type, ok, uid, thumbFirst ? thumbId : uid, fids.value(uid), fids.value(thumbId),
				qulonglong(sizes.value(uid) + sizes.value(thumbId)));
		}, uploadProgress(guard, type, uid));
}

void HistoryWidget::execUploadOne(const QString &uid, int kind) {
	const auto type = Xmpp::Message::ChatMessageType(kind);
	const auto message = messageOfType(uid, { type });
	const auto uploader = this->uploader();
	if (!message || !uploader) {
		return;
	}
	const auto a = message->attachment();
	const QPointer<HistoryWidget> guard(this);
	const auto done = [=](bool ok, QString, QString fid, qint64 size) {
		reportUpload(guard, type, ok, uid, uid, fid, QString(), qulonglong(size));
	};
	if (type == Xmpp::Message::Audio) {
		uploader->uploadAudio(message->with(), uid, a.key, a.srcUri, message->security(), a.encryptHead, done,
			uploadProgress(guard, type, uid));
	} else {
		uploader->uploadDocument(message->with(), uid, a.key, a.srcUri, message->security(), a.encryptHead, done,
			uploadProgress(guard, type, uid));
	}
}

void HistoryWidget::execUploadPhotoContent(const QString &uid) {
	execUploadTwo(uid, Xmpp::Message::Image, false);
}

void HistoryWidget::execUploadVideo(const QString &uid) {
	execUploadTwo(uid, Xmpp::Message::Video, true);
}

void HistoryWidget::execUploadPhotoDocument(const QString &uid) {
	execUploadTwo(uid, Xmpp::Message::File, true);
}

void HistoryWidget::execUploadAudioContent(const QString &uid) {
	execUploadOne(uid, Xmpp::Message::Audio);
}

void HistoryWidget::execUploadDocument(const QString &uid) {
	execUploadOne(uid, Xmpp::Message::File);
}

// Upload results: the storage ids go into the stored message, which is only then sent.

void HistoryWidget::applyUploaded(const QString &msgUID, const QString &fid, const QString &thumbFid, qulonglong size,
		bool withThumb, int type) {
	const auto message = Xmpp::messageData()->message(msgUID);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("%1 uploaded, but not related message %2").arg(uploadKindName(type, false), msgUID));
		return;
	}
	// The stored message is written and sent whether or not its chat's items are loaded.
	if (message->type() == Xmpp::Message::File) {
		App::documentRecord(msgUID)->cloudKey = CloudFileKey(msgUID, fid);
	} else if (message->type() == Xmpp::Message::Audio) {
		if (const auto audio = App::audioRecord(msgUID)) {
			audio->cloudKey = CloudFileKey(msgUID, fid);
		}
	}
	auto attachment = message->attachment();
	attachment.key = fid;
	if (withThumb) {
		attachment.thumbKey = thumbFid;
	}
	message->setAttachment(attachment);
	message->setContent(attachment.toJson());
	QJsonArray keys{ attachment.key };
	QJsonArray files{ bareName(attachment.srcUri) };
	if (withThumb) {
		keys.append(attachment.thumbKey);
		files.append(bareName(attachment.thumbUri));
	}
	const QJsonObject storage{ { QStringLiteral("files"), files }, { QStringLiteral("keys"), keys },
		{ QStringLiteral("size"), double(size) } };
	message->setStorage(QString::fromUtf8(QJsonDocument(storage).toJson(QJsonDocument::Compact)));
	sendStored(message);
	if (message->with() == selfId()) {
		QTimer::singleShot(1000, [] { Xmpp::xmppManager()->queryPexiCloudCapacity(); });
	}
}

void HistoryWidget::onPhotoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	applyUploaded(msgUID, fid, thumbFid, cloudRealSize, true, Xmpp::Message::Image);
}

void HistoryWidget::onVideoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	applyUploaded(msgUID, fid, thumbFid, cloudRealSize, true, Xmpp::Message::Video);
}

void HistoryWidget::onDocumentUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	qDebug() << "doc uploaded uid" << msgUID << "fid" << fid;
	applyUploaded(msgUID, fid, thumbFid, cloudRealSize, !thumbFid.isEmpty(), Xmpp::Message::File);
}

void HistoryWidget::onAudioUploaded(QString msgUID, QString fid, qulonglong cloudRealSize) {
	applyUploaded(msgUID, fid, QString(), cloudRealSize, false, Xmpp::Message::Audio);
}

void HistoryWidget::onDocumentProgress(QString msgUID, int type) {
	const auto message = Xmpp::messageData()->message(msgUID);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("%1 progress updated, but not related message %2").arg(uploadKindName(type, false), msgUID));
		return;
	}
	if (type == Xmpp::Message::Audio) {
		qDebug().noquote() << QStringLiteral("audio upload progress %1").arg(msgUID);
	}
	if (const auto item = App::itemById(message->with(), msgUID); item && item->history()) {
		item->history()->itemChanged(item);
	}
}

void HistoryWidget::onUploadFailed(QString msgUID, int type) {
	if (!Xmpp::messageData()->message(msgUID)) {
		PEXI_LOG_WARN(QStringLiteral("%1 upload failed, but not related message %2").arg(uploadKindName(type, false), msgUID));
		return;
	}
	reportFailed(msgUID);
}

// Messages waiting for a key bundle.

void HistoryWidget::addKeyWaitingMessage(const QString &peerName, const QString &uid) {
	QMutexLocker lock(&_waitingForKeysMutex);
	_waitingForKeys[peerName].append(uid);
	if (!_waitingSince.contains(peerName)) {
		_waitingSince[peerName].start();
	}
}

QStringList HistoryWidget::takeKeyWaitingMessages(const QString &peerName) {
	QMutexLocker lock(&_waitingForKeysMutex);
	_waitingSince.remove(peerName);
	return _waitingForKeys.take(peerName);
}

void HistoryWidget::queueUntilKeys(const QString &peerName, const QString &uid) {
	addKeyWaitingMessage(peerName, uid);
	if (!_keyWaitTimer.isActive()) {
		_keyWaitTimer.start();
	}
	Xmpp::xmppManager()->queryPeerE2EKeys(peerName);
}

void HistoryWidget::checkKeyWaits() {
	QStringList expired;
	{
		QMutexLocker lock(&_waitingForKeysMutex);
		for (auto i = _waitingSince.cbegin(); i != _waitingSince.cend(); ++i) {
			if (i.value().elapsed() >= _keyWaitLimitMs) {
				expired.push_back(i.key());
			}
		}
		if (_waitingForKeys.isEmpty()) {
			_keyWaitTimer.stop();
		}
	}
	for (const auto &peer : expired) {
		PEXI_LOG_WARN(QStringLiteral("key bundle of %1 not received in time").arg(peer));
		for (const auto &uid : takeKeyWaitingMessages(peer)) {
			reportFailed(uid);
		}
	}
}

void HistoryWidget::requeryKeyWaits() {
	QStringList peers;
	{
		QMutexLocker lock(&_waitingForKeysMutex);
		peers = _waitingForKeys.keys();
	}
	for (const auto &peer : peers) {
		Xmpp::xmppManager()->queryPeerE2EKeys(peer);
	}
}

void HistoryWidget::onPeerBundleKeyQueried(bool result, QString peerName) {
	const auto uids = takeKeyWaitingMessages(peerName);
	if (uids.isEmpty()) {
		return;
	}
	const auto session = Xmpp::xmppManager();
	// An answer that still leaves no keys fails the messages: queued again they would ask and
	// wait for ever.
	const auto usable = result && session->hasPeerE2EKeys(peerName);
	for (const auto &uid : uids) {
		if (!usable) {
			reportFailed(uid);
			continue;
		}
		const auto message = Xmpp::messageData()->message(uid);
		if (!message) {
			continue;
		}
		switch (message->type()) {
		case Xmpp::Message::Video: execUploadVideo(uid); break;
		case Xmpp::Message::File: {
			const auto thumb = message->attachment().thumbUri;
			if (!thumb.isEmpty() && QFileInfo::exists(thumb)) {
				execUploadPhotoDocument(uid);
			} else {
				execUploadDocument(uid);
			}
		} break;
		case Xmpp::Message::Image: execUploadPhotoContent(uid); break;
		case Xmpp::Message::Audio: execUploadAudioContent(uid); break;
		case Xmpp::Message::Text:
		case Xmpp::Message::Card:
		case Xmpp::Message::ChannelArticle:
		case Xmpp::Message::Share:
			sendStored(message);
			break;
		default: reportFailed(uid); break;
		}
	}
}

// Files dragged over the chat.

int HistoryWidget::computeDragState(const QMimeData *data) {
	if (!data || data->hasFormat(QStringLiteral("application/x-mw-forward-pressed-link")) || cNoFile()) {
		return 0;
	}
	if (data->hasImage()) {
		return 3;
	}
	if (!data->hasFormat(QStringLiteral("text/uri-list"))) {
		return 0;
	}
	const auto urls = data->urls();
	if (urls.isEmpty()) {
		return 0;
	}
	auto allPictures = true;
	static const QStringList pictures{ ".jpg", ".jpeg", ".png", ".gif" };
	for (const auto &url : urls) {
		if (!url.isLocalFile()) {
			return 0;
		}
		const QFileInfo info(url.toLocalFile());
		if (info.isDir() || info.size() >= UploadPrep::kDragFileLimit) {
			return 0;
		}
		if (allPictures) {
			const auto name = info.fileName().toLower();
			const auto picture = std::any_of(pictures.begin(), pictures.end(), [&](const QString &e) {
				return name.endsWith(e);
			});
			if (info.size() >= UploadPrep::kPictureFileLimit || !picture) {
				allPictures = false;
			}
		}
	}
	return allPictures ? 2 : 1;
}

QStringList HistoryWidget::filesFromMime(const QMimeData *data) {
	QStringList result;
	if (!data || !data->hasFormat(QStringLiteral("text/uri-list"))) {
		return result;
	}
	for (const auto &url : data->urls()) {
		if (!url.isLocalFile()) {
			return QStringList();
		}
		const auto path = url.toLocalFile();
		if (QFileInfo(path).size() < UploadPrep::kDragFileLimit) {
			result.push_back(path);
		}
	}
	return result;
}

void HistoryWidget::dragEnterEvent(QDragEnterEvent *e) {
	if (!_history) {
		e->ignore();
		return;
	}
	_dragState = computeDragState(e->mimeData());
	if (refuseGroupDrop()) {
		_dragState = 0;
	}
	refreshDropAreas();
	if (_dragState) {
		// The drop itself lands on a drop area.
		e->setDropAction(Qt::IgnoreAction);
		e->accept();
	}
}

bool HistoryWidget::refuseGroupDrop() {
	const auto group = _openPeer ? _openPeer->asGroup() : nullptr;
	if (!group) {
		return false;
	}
	const auto self = selfId();
	const auto manager = group->owner() == self || group->groupManagers().contains(self);
	return group->voiceState() || (group->forbiddenState() && !manager)
		|| (isAttentionPanelShown() && !attentionAllowed(_openPeer));
}

void HistoryWidget::endDrag() {
	if (_dragState || !_documentDropArea->isHidden() || !_photoDropArea->isHidden()) {
		_dragState = 0;
		refreshDropAreas();
	}
}

void HistoryWidget::dragLeaveEvent(QDragLeaveEvent *e) {
	Q_UNUSED(e);
	endDrag();
}

void HistoryWidget::leaveEvent(QEvent *e) {
	Q_UNUSED(e);
	endDrag();
}

void HistoryWidget::mouseReleaseEvent(QMouseEvent *e) {
	Q_UNUSED(e);
	if (_stripIconPressed) {
		_stripIconPressed = false;
		update(0, _fieldBar->y() - int(st::replyHeight), width(), int(st::replyHeight));
	}
	endDrag();
}

// A right click on the message list reaches here (the list and its scroll area leave the event):
// the message's menu, as the touch path shows it.
void HistoryWidget::contextMenuEvent(QContextMenuEvent *e) {
	if (!_messageList || !_listScroll->isVisible() || !_listScroll->geometry().contains(e->pos())) {
		e->ignore();
		return;
	}
	_messageList->showContextMenu(e, false);
	e->accept();
}

void HistoryWidget::dropEvent(QDropEvent *e) {
	_dragState = 0;
	refreshDropAreas();
	e->acceptProposedAction();
}

void HistoryWidget::refreshDropAreas() {
	_fieldBar->setFieldAcceptDrops(!_dragState);
	switch (_dragState) {
	case 1:
		_documentDropArea->setText(lang(lng_drag_files_here), lang(lng_drag_to_send_files));
		_documentDropArea->raise();
		_documentDropArea->showStart();
		_photoDropArea->hideNow();
		break;
	case 2:
		_documentDropArea->setText(lang(lng_drag_images_here), lang(lng_drag_to_send_no_compression));
		_photoDropArea->setText(lang(lng_drag_photos_here), lang(lng_drag_to_send_quick));
		_documentDropArea->raise();
		_photoDropArea->raise();
		_documentDropArea->showStart();
		_photoDropArea->showStart();
		break;
	case 3:
		_photoDropArea->setText(lang(lng_drag_images_here), lang(lng_drag_to_send_quick));
		_documentDropArea->hideNow();
		_photoDropArea->raise();
		_photoDropArea->showStart();
		break;
	default:
		if (!_documentDropArea->isHidden()) {
			_documentDropArea->hideStart();
		}
		if (!_photoDropArea->isHidden()) {
			_photoDropArea->hideStart();
		}
		break;
	}
	resizeEvent(nullptr);
}

void HistoryWidget::onPhotoDrop(const QMimeData *data) {
	if (!_history) {
		return;
	}
	const auto files = filesFromMime(data);
	if (!files.isEmpty()) {
		uploadFiles(files, PreparePhoto);
	} else if (data->hasImage()) {
		const auto image = qvariant_cast<QImage>(data->imageData());
		if (!image.isNull()) {
			uploadImage(image, QString());
		}
	}
}

void HistoryWidget::onDocumentDrop(const QMimeData *data) {
	if (!_history) {
		return;
	}
	const auto files = filesFromMime(data);
	if (!files.isEmpty()) {
		uploadFiles(files, PrepareDocument);
	}
}

void HistoryWidget::onFilesDrop(const QMimeData *data) {
	if (!_history || refuseGroupDrop()) {
		return;
	}
	const auto files = filesFromMime(data);
	if (files.isEmpty()) {
		onPhotoDrop(data);
	} else if (files.size() == 1 && !QFileInfo(files.front()).isDir()) {
		uploadFilePath(files.front(), PrepareDocument, QString(), QString());
	} else {
		uploadFiles(files, PrepareDocument);
	}
}

void HistoryWidget::onPhotoSelect() {
	if (_history) {
		photoClicked();
	}
}

void HistoryWidget::onDocumentSelect() {
	if (_history) {
		documentClicked();
	}
}

void HistoryWidget::onDirectorySelect() {
	if (!_history || !_openPeer || refuseUploadTarget(_openPeer, false)) {
		return;
	}
	QString folder;
	if (!fileDialogGetFolder(folder, lang(lng_download_path_choose)) || folder.isEmpty()) {
		return;
	}
	QStringList files;
	const QDir dir(folder);
	for (const auto &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
		files.push_back(info.absoluteFilePath());
	}
	if (!files.isEmpty()) {
		uploadFiles(files, PrepareDocument);
	}
}
