// The chat screen: the open chat and its message list, what the histories report about it, its
// layout and painting, the pinned-items panel, its keys, the jump to the newest message, the
// message list's commands, the attention panel, its part of the top bar, the slide between
// views, the return points of jumps inside a chat and files dragged over it. The composer and
// what it sends are historywidget_composer.cpp's.
#include "chatscreen/historywidget.h"

#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/pinnerwidget.h"
#include "chatscreen/topbarwidget.h"
#include "core/logs.h"
#include "core/navigation.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/text/format_text.h"
#include "gui/text/text.h"
#include "gui/text/text_options.h"
#include "historyUI/attentionwidget.h"
#include "lang/lang.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "model/uploadprep.h"
#include "peximanager/grouptopmanager.h"
#include "records/xmppbot.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppresulthandler.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"
#include "storage/imagereader.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"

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

#include <cmath>
#include <memory>

namespace {

// The thread that prepares files to send ends this long after its last one.
constexpr int kFilePrepStopMs = 5000;

qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

QString selfId() {
	return Xmpp::self();
}

} // namespace


// Builds the children once, for the life of the screen, and leaves the chat's own controls hidden;
// refreshControls() shows what the open chat needs. The message list and the pinned panel are not
// made here, since they belong to one chat and are replaced with it.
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
	// The popups watch the composer through event filters, so they have to exist before this
	// point, and the same composer serves them in whichever chat is open.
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
	// The timer only repaints the lit message. highlightMessage() starts it and endHighlight()
	// stops it, so it does not run while no message is lit.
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

	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::serverSupportGroupWaterMarkChange, this,
		&HistoryWidget::onSupportGroupWaterMarkChanged);
	connect(session, &Xmpp::XmppManager::msgAttentionChanged, this, &HistoryWidget::onMsgAttentionChanged);
	connect(session, &Xmpp::XmppManager::groupTopConfirmed, this, &HistoryWidget::onGroupTopConfirmed);
	// An attention, a reply or a mention arrived in the open chat: its pinned panel shows it.
	const auto pinned = [this](const QString &chat) {
		if (peer() == chat) {
			refreshPinnerPanel(false);
		}
	};
	connect(session, &Xmpp::XmppManager::receiveAttentionMsg, this, pinned);
	connect(session, &Xmpp::XmppManager::receiveReplayMsg, this, pinned);
	connect(session, &Xmpp::XmppManager::receiveAtMsg, this, pinned);
	// A peer's name or state changed: the open chat's controls and status follow.
	const auto changed = [this](Xmpp::Peer *peer) {
		if (peer) {
			peerUpdated(peer->name());
		}
	};
	connect(session, &Xmpp::XmppManager::peersUserUpdated, this, changed);
	connect(session, &Xmpp::XmppManager::peersGroupAdded, this, changed);
	connect(session, &Xmpp::XmppManager::peersGroupUpdated, this, changed);
	// A bot's record (its menu) came or changed.
	connect(session, &Xmpp::XmppManager::peersBotsAdded, this, [this](const QString &id) { peerUpdated(id); });
	connect(session, &Xmpp::XmppManager::peersBotsUpdated, this, [this](const QString &id) { peerUpdated(id); });
	connect(GroupTopManager::instance(), &GroupTopManager::groupTopRequested, this,
		&HistoryWidget::onGroupTopRequested);
	connectMainWidgetSignals();
	connectHistories();
}

// The screen follows the chats through the histories' signals, not through the hub.
void HistoryWidget::connectHistories() {
	const auto histories = &App::allHistories();
	// While the screen is hidden the user has not seen the new message, so the unread bar is left
	// in place even if the list stands at its end.
	connect(histories, &Histories::unreadItemAdded, this, [this](History *history, HistoryItem *item) {
		if (!isHidden()) {
			unreadMessageAdded(history, item);
		}
	});
	connect(histories, &Histories::itemResized, this, &HistoryWidget::itemResized);
	connect(histories, &Histories::historyWasCleared, this, &HistoryWidget::historyWasCleared);
	connect(histories, &Histories::itemRepaint, this, [this](const QString &peer, const HistoryItem *item) {
		// The lambda's parameter hides the method of the same name, hence this->peer() for the
		// open chat.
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
	// At exit the histories go before the window: the screen leaves its chat (keeping the draft)
	// while the history is still there.
	connect(histories, &Histories::historiesClearing, this, [this] { showPeerHistory(PeerName(), QString()); });
}

HistoryWidget::~HistoryWidget() {
	// The pointer is cleared before the list is destroyed, so code called back during its
	// destruction finds no list instead of a half-destroyed one. showPeerHistory() does the same.
	delete std::exchange(_messageList, nullptr);
}

// Takes new hubs and runs the connection step again, since the constructor's call worked with the
// earlier ones. A hub may be null, so callers test the one they need at the time of use.
void HistoryWidget::setHubs(const ChatScreenHubs &hubs) {
	_hubs = hubs;
	connectMainWidgetSignals();
}

void HistoryWidget::connectMainWidgetSignals() {
	if (const auto main = mainHubs().reports) {
		main->followShareLookup(this);
	}
}

// Opening a chat.

void HistoryWidget::leaveHistory() {
	if (!_history) {
		return;
	}
	// The draft goes into the history object for coming back in this run of the screen, and
	// through storeDrafts() as well. Text, reply target, cursor and the dismissed link preview
	// belong together, so a new part of the draft has to be added here too.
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
		// INT_MAX stands for "at the end". With a largest position of 800, a list at 800 stores
		// INT_MAX and follows new messages on return, while one at 300 stores 300 less the padding
		// above the messages.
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
	// Must come before _history is cleared: the lit message is looked up through the history's
	// peer name to be repainted.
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
	// Without a player there is nothing to pause. The state is asked for first because only a
	// message that is starting or playing may be passed to pauseResume(); one already paused or
	// stopped is left as it is.
	AudioMsgUid playing;
	auto state = int32(AudioPlayer::Stopped);
	player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
	if (playing && (state == AudioPlayer::Starting || state == AudioPlayer::Playing)) {
		player->pauseResume(OverviewAudios);
	}
}

// Opens a chat, closes it when the name is empty, or moves within the chat already open. The last
// case returns early and keeps the list, the draft and the selection. In the others the old chat
// is left, its list and pinned panel are dropped, and new ones are built for the new peer.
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
	// leaveHistory() comes first because it stores the reply target and measures the old list,
	// both of which are thrown away just below.
	leaveHistory();
	hideAttentionPanel(false);
	clearReturnPoints();
	_replyTargetId.clear();
	delete std::exchange(_messageList, nullptr);
	// The panel is hidden at once but deleted from the event loop, so a call that began in one of
	// its own signals can still return through it.
	if (_pinner) {
		_pinner->hide();
		_pinner->deleteLater();
		_pinner = nullptr;
	}
	// A name the peer data does not know gives null here, and the screen then ends up closed, as
	// for an empty name.
	_openPeer = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer);
	// The selection went with the old list: the top bar leaves its selection mode.
	_selectionCount = 0;
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->showSelected(0, false, true);
	}
	if (_openPeer) {
		// The order matters: the list is built around _history, restoreDraft() fills the composer
		// for that chat, and the reply strip is laid out from the restored reply target.
		_history = App::historyForPeer(peer);
		makeMessageList();
		restoreDraft();
		relayoutReplyStrip();
	} else {
		_history = nullptr;
		// The flag marks this change of the field as the program's own, not the user's typing. It
		// is lowered right after setText(), or later typing would carry the mark too.
		_programTextChange = true;
		_fieldBar->setText(QString());
		_programTextChange = false;
	}
	refreshControls();
	resizeEvent(nullptr);
	// Comes after refreshControls() and the layout, because the panel takes height from the list
	// and calls for a layout of its own when it is shown.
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
		// With no list there is nobody else to report the change, so the screen itself announces
		// that no history is shown.
		emit historyShown(nullptr, QString());
	}
}

// Builds the list for _history, which must already be set, after the previous list is gone.
// Signals are connected before showHistoryAt() is called, because the chat may be shown at once
// and historyShown would otherwise be missed.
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

// False tells the caller that no chat is open and the pull went nowhere.
bool HistoryWidget::showOlderPulled() {
	if (!_messageList) {
		return false;
	}
	_messageList->olderPulled();
	return true;
}

bool HistoryWidget::openChatIsActive() const {
	return _openPeer && isVisible() && _listScroll->isVisible();
}

void HistoryWidget::updateControls() {
	refreshControls();
}

// The composer gets the focus when it is on screen. In a chat where the user may not write, the
// list takes it, and without a chat the screen itself does.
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

// The list is fitted first, since the space around it may have changed while the screen was not
// active; then the focus is placed.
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
	// An empty name means the news may concern any chat, so the open one is laid out as well. A
	// list whose scroll area is hidden is skipped.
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
	// For whole numbers this reads "at or past the end". With a largest position of 1200, 1200 <
	// 1201 holds at 1200, while at 1199 the test 1200 < 1200 fails.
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

// A null item stands for the whole list. An item of another history is ignored, as this list holds
// no row for it.
void HistoryWidget::itemResized(HistoryItem *item, bool scrollTo) {
	if (!_messageList || (item && item->history() != _history)) {
		return;
	}
	// Both values are taken before the rows change height. If the list is 5000 high and stands at
	// 3000, the distance to the bottom is 2000. Handed to updateListSize(), it keeps the same
	// messages in view when a row above grows, unless the list was at its end, where it stays.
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
	// The pinned panel may show the same message outside the list, so it is told as well. The cast
	// is needed because updateItem() takes an item that is not const.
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
	// A reply cannot go on quoting a message that is gone, so the strip over the composer is
	// dropped together with it.
	if (item && item->id() == _replyTargetId) {
		dropReplyTarget();
	}
}

void HistoryWidget::peerUpdated(const PeerName &peer) {
	if (_openPeer && peer == _openPeer->name()) {
		// During a slide refreshControls() would only hide things. The last step of the slide
		// calls it again, so the change is not lost; the status text is still brought up to date
		// now.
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
	// The removed messages may include the group's top message, so the panel asks again which one
	// is current and closes if there is none.
	onPinnerSetId();
}

void HistoryWidget::conversationDestroyed(const PeerName &peer, const PeerName &user, qulonglong timestamp) {
	Q_UNUSED(user);
	Q_UNUSED(timestamp);
	if (!_history || peer != _history->peerName()) {
		return;
	}
	// No list of ids comes with this signal, so whether the quoted message survived is found by
	// looking it up.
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

// Brings the controls in line with the open chat, and may be called at any time. There are three
// outcomes: no chat or a slide hides them, a chat without the right to write keeps only the list,
// and otherwise the composer shows. Layout runs only when something changes. It calls
// resizeEvent(), so it must not itself be called from the layout code.
void HistoryWidget::refreshControls() {
	_topEdgeShadow->setVisible(_openPeer != nullptr && !isSliding());
	if (!_history || isSliding()) {
		_listScroll->hide();
		_stripCloseButton->hide();
		_toNewestButton->hide();
		_attachDropdown->hideNow();
		_screenShotDropdown->hideNow();
		// Hiding the composer gives its height to the list, hence the new layout. The test keeps
		// repeated calls from laying out again for nothing.
		if (_fieldBar->isVisible()) {
			_fieldBar->hide();
			resizeEvent(nullptr);
			update();
		}
		return;
	}
	_listScroll->setVisible(_messageList != nullptr);
	refreshToNewestButton();
	// Whether the user may write is the list's answer, so a chat without a list is treated as one
	// where writing is not allowed.
	if (!_messageList || !_messageList->canSendMessages()) {
		// Where the user may not write, the composer and what opens from it go.
		_mentionsDropdown->hide();
		if (_memberDropdown->isVisible()) {
			_memberDropdown->hideStart();
		}
		_stripCloseButton->hide();
		_screenShotDropdown->hideNow();
		_attachDropdown->hideNow();
		if (_emojiPanel->isVisible()) {
			_emojiPanel->hideFinish();
		}
		if (_fieldBar->isVisible()) {
			_fieldBar->hide();
			resizeEvent(nullptr);
			update();
		}
		return;
	}
	// One composer serves all chats. The voice-only mode a group switched on has to be switched
	// off again when a chat that is not a group opens, which is what the second branch does.
	if (const auto group = _openPeer ? _openPeer->asGroup() : nullptr) {
		if (_fieldBar->isVoiceOnly() != group->voiceState()) {
			_fieldBar->setVoiceOnly(group->voiceState());
		}
	} else if (_fieldBar->isVoiceOnly()) {
		_fieldBar->setVoiceOnly(false);
	}
	// Set on each pass through here, not just for bots, because the composer may still hold the
	// menu of the bot that was open before.
	const auto bot = _openPeer ? _openPeer->asBot() : nullptr;
	_fieldBar->setBotMenu(bot ? bot->menuITemsJsonData() : QString());
	if (_fieldBar->isHidden()) {
		_fieldBar->show();
		_fieldBar->updateControls();
		resizeEvent(nullptr);
		update();
	}
	// A channel takes no voice notes: its composer offers the send button, not the recorder that
	// the composer's own controls put in its place while the field is empty.
	if (_openPeer && _openPeer->isChannel() && _fieldBar->isSendHidden()) {
		_fieldBar->setSendVisible(true);
	}
	// A composer shown again brings back the popup of the word it still holds.
	refreshMentionPopup();
	// The close button shows exactly while the strip does. The strip takes height from the list,
	// so a change either way needs a new layout.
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
	// The member popup of another group does not stay over this chat.
	const auto popupGroup = _memberDropdown->group();
	if (_memberDropdown->isVisible() && !_memberDropdown->isHiding()
		&& (!popupGroup || popupGroup->name() != _history->peerName())) {
		_memberDropdown->hideStart();
	}
}

// Layout and painting.

void HistoryWidget::resizeEvent(QResizeEvent *e) {
	// The event is not used, and the rest of the class relies on that: resizeEvent(nullptr) is its
	// way to ask for a new layout. The composer is placed first, because the strip button, the
	// list's height and the popups are all measured from its top.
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
	// After updateScrollerSize(), since the panel covers exactly the area the list has just been
	// given. A panel on its way out keeps its old place.
	if (_attention && !_attention->hiding()) {
		_attention->setGeometry(_listScroll->geometry());
	}
	placeComposerPopups();
	placeDropAreas();
	const auto line = int(st::lineWidth);
	// In wide mode the top line starts beside the vertical one on the left edge. During a grab
	// that line is hidden, so the top one runs the full width.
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
	// The limit can change the panel's height, and the panel hangs by its lower edge above the
	// composer, so it is placed once more afterwards.
	_emojiPanel->setMaxHeight(height() - int(padding.top()) - int(padding.bottom()) - _fieldBar->height());
	_emojiPanel->move(x, _fieldBar->y() - _emojiPanel->height());
	// The mention popup reaches down to the top of the composer's text field.
	auto bounds = _listScroll->geometry();
	// The list may end higher than the composer, because the reply strip lies between them. The
	// popup is allowed to reach over that strip, and the height never goes below zero.
	bounds.setHeight(qMax(0, _fieldBar->y() + _fieldBar->shadowTop() - bounds.y()));
	_mentionsDropdown->setBounds(bounds);
}

void HistoryWidget::placeDropAreas() {
	const auto &margin = st::dragMargin;
	const auto w = width() - int(margin.left()) - int(margin.right());
	const auto h = height() - int(margin.top()) - int(margin.bottom());
	// _dragState is 0 for none, 1 for documents only, 2 for both areas and 3 for a photo only.
	// With both, each takes half: at a height of 620 and margins of 10, h is 600, the upper area
	// runs from 10 to 310 and the lower one starts at 620 - 300 - 10 = 310. State 0 leaves the
	// geometry alone, so areas that are fading out do not jump.
	if (_dragState == 2) {
		_documentDropArea->setGeometry(int(margin.left()), int(margin.top()), w, h / 2);
		_photoDropArea->setGeometry(int(margin.left()), height() - h / 2 - int(margin.bottom()), w, h / 2);
	} else if (_dragState == 1) {
		_documentDropArea->setGeometry(int(margin.left()), int(margin.top()), w, h);
	} else if (_dragState == 3) {
		_photoDropArea->setGeometry(int(margin.left()), int(margin.top()), w, h);
	}
}

// Gives the list what the pinned panel, the composer and the strip leave over. At a height of 700
// with a panel of 40, a composer of 100 and a strip of 50, the list is 510 high and starts at 40.
// The strip counts only together with a visible composer.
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
	// This is called from many places, and laying out the rows is the costly part, so an unchanged
	// geometry ends here.
	if (_listScroll->width() == width() && _listScroll->height() == available && _listScroll->y() == top) {
		return;
	}
	// Position and distance are measured before setGeometry(), which changes the range they are
	// taken from.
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

// Prepares the screen for a picture of it without the line on the left edge. finishGrab() has to
// follow, or the line stays hidden and the top line keeps its full width.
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
		// Sizes are in logical pixels: a picture 200 wide at a ratio of 2 makes tiles of 100. At
		// least 1 is needed, since the loops divide by these sizes and step by them.
		const auto tileW = qMax(1, int(background->width() / ratio));
		const auto tileH = qMax(1, int(background->height() / ratio));
		// Starts at the tile edge at or before the clip, so a partial repaint lines up with what
		// is already on screen. A clip starting at 250 with tiles of 100 begins at 200.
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
	// Scaling a large picture on each repaint would be slow, so the result is kept until the
	// picture, the size of the screen or the pixel ratio changes.
	if (_backgroundKey != background->cacheKey() || _backgroundScaled.size() != scaledSize
			|| _backgroundScaled.devicePixelRatio() != target) {
		_backgroundKey = background->cacheKey();
		_backgroundScaled = QPixmap(scaledSize);
		_backgroundScaled.setDevicePixelRatio(target);
		_backgroundScaled.fill(Qt::transparent);
		const QSizeF source = QSizeF(background->size()) / ratio;
		// The larger factor fills both directions. For a screen of 800 x 600 and a picture of 1000
		// x 1000 it is 0.8, so 1000 x 750 of the picture is shown, starting 125 from its top.
		const auto scale = qMax(width() / source.width(), height() / source.height());
		const QSizeF shown(width() / scale, height() / scale);
		const QRectF from(((source.width() - shown.width()) / 2) * ratio, ((source.height() - shown.height()) / 2) * ratio,
			shown.width() * ratio, shown.height() * ratio);
		QPainter scaled(&_backgroundScaled);
		scaled.setRenderHint(QPainter::SmoothPixmapTransform);
		scaled.drawPixmap(QRectF(rect()), *background, from);
	}
	// The target is in logical pixels but the source rectangle is in the pixmap's own pixels,
	// hence the multiplication by the ratio.
	p.drawPixmap(clip, _backgroundScaled, QRectF(QPointF(clip.topLeft()) * target, QSizeF(clip.size()) * target).toRect());
}

// Empty means no watermark: the server does not support it, the chat is not a group, or the user's
// own record has not come yet.
QString HistoryWidget::watermarkText() const {
	if (!Xmpp::server()->supportGroupWatermark || !_openPeer || !_openPeer->isGroup()) {
		return QString();
	}
	const auto self = Xmpp::peerData()->user(selfId());
	if (!self) {
		return QString();
	}
	const auto id = selfId();
	// Takes up to four characters from the end of what follows the last 'u': "u123456" gives
	// "3456". Without a 'u' the index is -1 and mid(0) takes the whole id.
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
	// After the turn the lower left corner lies h * sin to the left of the origin, so the grid has
	// to start there. nx and ny are the sides of the turned box around the picture. For 800 x 600
	// at 30 degrees the shift is 300 and the box is about 992 by 919, enough to leave no corner
	// bare.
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
	// During a slide the children are hidden and the two pictures stand for the whole screen, so
	// nothing else is painted.
	if (isSliding()) {
		paintSlide(p);
		return;
	}
	paintBackground(p, clip);
	const auto text = watermarkText();
	if (!text.isEmpty()) {
		const auto factor = cRetina() ? 2 : 1;
		// The cached watermark is measured in device pixels: a screen of 400 x 300 needs 800 x 600
		// on a Retina display. It is drawn again only when the text or this size changes, as
		// filling the screen with text is too slow for each repaint.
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
	// A pinnerClose sent while the panel takes the new id would run onPinnerClose() and clear the
	// pointer, so it is tested again before use.
	if (!_pinner) {
		return;
	}
	_pinner->show();
	// An open member popup stays over the panel.
	_memberDropdown->raise();
	_topEdgeShadow->raise();
	resizeEvent(nullptr);
}

// Does nothing without a panel, so callers need not check. The pointer is cleared before the
// layout at the end, which then gives the panel's height back to the list.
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

// Updates or closes a panel that is already there but, unlike showPinner(), never makes one.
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
	// The history is told for whichever group the message belongs to, while the panel is refreshed
	// for the open chat only. A message that is not loaded changes nothing here.
	if (const auto history = item->history()) {
		history->itemChanged(item);
	}
	showPinner(false);
}

void HistoryWidget::keyPressEvent(QKeyEvent *e) {
	// An ignored event goes on to the parent widget, which is how Escape, and keys pressed with no
	// chat open, leave this screen.
	if (!_history || e->key() == Qt::Key_Escape) {
		e->ignore();
		return;
	}
	const auto key = e->key();
	const auto mods = e->modifiers();
	// Both modifiers count as Ctrl because on macOS Qt reports the Command key as Control and the
	// Control key as Meta.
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
		// Ctrl+Tab goes to the next chat. With Shift the key usually arrives as Backtab, so either
		// sign of Shift means the previous one.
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
	// The name stays empty when the column has no neighbour to offer, and then the open chat
	// stays.
	if (!peer.isEmpty()) {
		navigation().showPeerHistory(peer, messageId);
	}
}

// The newest message: the button that jumps there, and the message lit after a jump.

void HistoryWidget::refreshToNewestButton() {
	// The button shows when newer messages are not loaded yet, when a return point waits, or when
	// the end is more than the minimal window height away. If that height were 400 and the largest
	// position 2000, it would show at 1500 but not at 1700. It waits for the first load, as the
	// position means nothing before that.
	const auto ready = _history && _messageList && _listScroll->isVisible() && _messageList->firstLoadIdle();
	const auto show = ready && !isSliding() && (!_history->isLoadedToEnd() || returnItem()
		|| _listScroll->scrollPosition() + int(st::wndMinHeight) < _listScroll->maxScrollPosition());
	// This runs on each scroll step, so the widget is touched only on a change. isHidden() is the
	// button's own flag and does not depend on whether its parent is on screen.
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

// Notes which message is lit and since when, and starts the repainting timer. How far the fade has
// gone is worked out in highlightElapsed(). An empty id leaves a running highlight alone.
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
	// 0 means "not lit", so a call in the very millisecond of the start answers 1 instead. Past
	// the fade-in and fade-out together it is 0 again, and that ends the timer in
	// onAnimActiveStep().
	return elapsed > duration ? 0 : uint64(qMax<qint64>(elapsed, 1));
}

void HistoryWidget::stopHighlight() {
	// Only the start time is cleared. The next timer step then reads 0 and calls endHighlight(),
	// which stops the timer and repaints the row.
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
	// The id is cleared before the repaint, so highlightElapsed() already answers 0 when the row
	// is drawn and no trace of the light remains.
	const auto id = std::exchange(_highlightedMsgId, QString());
	_highlightStarted = 0;
	if (const auto item = _history ? App::itemById(_history->peerName(), id) : nullptr; item && _messageList) {
		_messageList->repaintItem(item);
	}
}

// The message list's commands. The list and its selection belong to the list itself; these reach
// the hub where it acts on messages.

void HistoryWidget::cancelOrClearSelection() {
	// The first press takes the selection away and a further one, with nothing selected, cancels.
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
	// The inserted name comes from the user's record, not from the text handed in, whose first
	// character only tells what kind of word it is. An unknown user inserts nothing, and a long
	// name is shortened in the middle.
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
	// A selection may hold items that count only for deletion: with count 0 and forDelete 2 the
	// bar still shows 2. The bar is also told whether the two numbers agree.
	_selectionCount = count ? count : forDelete;
	const auto main = mainHubs().views;
	if (const auto bar = main ? main->topBar() : nullptr) {
		auto canForward = true;
		if (_messageList) {
			int storeState = 0, forwardState = 0;
			_messageList->selectionPermissions(storeState, forwardState);
			// In a group, one vote or review in the selection is enough to take forwarding away,
			// whatever the permissions of the rest say.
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
	// The menu and the confirmation boxes keep only an id, and the message is looked up again at
	// each use. It may have gone while a box was open, so callers must expect null; service items
	// give null too.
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
	// One message that burns after reading blocks the whole selection, since the forward is made
	// for all of it at once.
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
		// Negative numbers stand for the message under the menu, -2 while it is still uploading
		// and -1 otherwise. onDeleteSelected() passes the number of selected items, which is above
		// zero because an empty selection opens no box.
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

// Collects the ids first and clears the selection afterwards. Items without an id and service
// items are left out, but they lose their selection too. The unique ids, when asked for, come only
// from items that have a message.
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
	// The two lists serve different calls: the remote request names messages by their unique ids,
	// while the local removal uses the ids of the histories. Both are filled before anything is
	// removed.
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
		// Copied before the calls below, because the item may not outlive the removal of its
		// message.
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
	// Only the user's own group messages have such a status, and it is asked for only once someone
	// has read or burnt the message; before that there would be nothing to list.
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
	// The draft counts as changed even though no text was typed, because the reply target is part
	// of it and would otherwise not be stored until the next key.
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
	_fieldBar->setFieldFocus();
}

bool HistoryWidget::isAttentionPanelShown() {
	// A panel that is fading out already counts as closed, so asking for it again makes a new one.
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
	// Hidden first so that the animation starts from nothing, and placed under the button to the
	// newest message so that the button stays in reach.
	_attention->hide();
	_attention->showAnimated();
	_attention->stackUnder(_toNewestButton);
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->attentionPanelToggled(true);
	}
}

void HistoryWidget::hideAttentionPanel(bool destroy) {
	// The pointer is cleared first, so isAttentionPanelShown() is false from now on, even while
	// the old panel still fades. Without a panel the call still resets the top bar, which changing
	// chats relies on.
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

// Return points.

QList<QString> HistoryWidget::returnPoints() const {
	return _returnPoints;
}

// Return points form a stack, the latest jump on top. A message of another chat is refused because
// the ids are looked up in the open chat only.
void HistoryWidget::addReturnPoint(HistoryItem *item) {
	if (!item || !_history || item->history() != _history) {
		return;
	}
	_returnPoints.push_back(item->id());
	refreshControls();
}

void HistoryWidget::restoreReturnPoints(const PeerName &peer, const QList<QString> &points) {
	if (!_history || _history->peerName() != peer) {
		return;
	}
	_returnPoints = points;
	// Only ids at the top are dropped, so that returnItem() finds a message there: of a, b, c with
	// c gone, a and b stay. One missing further down is skipped later by goToReturnPoint().
	while (!_returnPoints.isEmpty() && !App::itemById(peer, _returnPoints.back())) {
		_returnPoints.pop_back();
	}
	refreshControls();
}

void HistoryWidget::clearReturnPoints() {
	_returnPoints.clear();
}

HistoryItem *HistoryWidget::returnItem() const {
	// Ids, not items: a message deleted meanwhile is skipped, never reached.
	return (_history && !_returnPoints.isEmpty()) ? App::itemById(_history->peerName(), _returnPoints.back()) : nullptr;
}

bool HistoryWidget::goToReturnPoint() {
	// Each id is taken off the stack before it is looked up, so a deleted message costs one turn
	// of the loop and cannot stop the way back. False means the stack ran out, and
	// onHistoryToEnd() then goes to the end.
	while (_history && _messageList && !_returnPoints.isEmpty()) {
		const auto id = _returnPoints.takeLast();
		if (App::itemById(_history->peerName(), id)) {
			_messageList->showAtMessage(id);
			highlightMessage(id);
			return true;
		}
	}
	return false;
}

// The slide between views.

bool HistoryWidget::isSliding() const {
	return _slideAnimation.isRunning();
}

// "Old" is the picture underneath and "new" the one on top that moves the full width, whichever of
// them shows this screen. Pictures are taken first, then the animation starts, and the children
// are hidden last.
void HistoryWidget::startSlideIn(const QPixmap &content, const QPixmap &topBar, bool back) {
	const auto main = mainHubs().views;
	const auto bar = main ? main->topBar() : nullptr;
	if (isSliding()) {
		_slideAnimation.stop();
	}
	// Going back the picture handed in slides away over the screen; forward the screen slides in
	// over it.
	(back ? _slideNewPicture : _slideOldPicture) = content;
	(back ? _slideNewTopBar : _slideOldTopBar) = topBar;
	show();
	// This must run while no slide is running: refreshControls() hides the controls during one,
	// and the picture taken next would come out empty.
	refreshControls();
	(back ? _slideOldPicture : _slideNewPicture) = grabWidget(this);
	if (bar) {
		// The bar is stopped for its own picture, so that it paints its plain state and not a
		// frame of a slide.
		bar->stopAnim();
		(back ? _slideOldTopBar : _slideNewTopBar) = grabWidget(bar);
		bar->startAnim();
	}
	const auto w = width();
	// With a shift of 0.3 and a width of 1000, going forward moves the lower picture from 0 to
	// -300 while the upper one comes from 1000 to 0. Going back runs the same way in reverse, the
	// shade included.
	const auto shift = int(std::floor(double(st::slideShift) * w));
	if (back) {
		_slideOldX = anim::IntValue(-shift, 0);
		_slideNewX = anim::IntValue(0, w);
		_slideShade = anim::FloatValue(1., 0.);
	} else {
		_slideOldX = anim::IntValue(0, -shift);
		_slideNewX = anim::IntValue(w, 0);
		_slideShade = anim::FloatValue(0., 1.);
	}
	_slideAnimation.start();
	QWidget *const children[] = { _listScroll, _toNewestButton, _fieldBar, _mentionsDropdown, _memberDropdown,
		_stripCloseButton, _topEdgeShadow, _leftEdgeShadow };
	for (const auto child : children) {
		child->hide();
	}
	if (_pinner) {
		_pinner->hide();
	}
	if (_attention) {
		_attention->hide();
	}
	if (bar) {
		bar->update();
	}
	update();
	activate();
}

bool HistoryWidget::animStep_show(double ms) {
	const auto main = mainHubs().views;
	const auto bar = main ? main->topBar() : nullptr;
	const auto dt = ms / double(st::slideDuration);
	if (dt >= 1.) {
		// Stopped before anything else, because refreshControls() and the top bar ask isSliding()
		// and would keep their hidden state. The pictures are freed here, and false ends the
		// animation.
		_slideAnimation.stop();
		_leftEdgeShadow->setVisible(cWideMode());
		_topEdgeShadow->setVisible(_openPeer != nullptr);
		_slideOldX.finish();
		_slideNewX.finish();
		_slideShade.finish();
		_slideOldPicture = _slideNewPicture = _slideOldTopBar = _slideNewTopBar = QPixmap();
		if (bar) {
			bar->stopAnim();
			bar->update();
		}
		if (_pinner) {
			_pinner->show();
		}
		if (_attention && !_attention->hiding()) {
			_attention->show();
		}
		refreshControls();
		updateScrollerSize();
		resizeEvent(nullptr);
		boxLayerHost().checkHistoryActivation();
		setInnerFocus();
		update();
		return false;
	}
	_slideOldX.update(dt, st::slideFunction);
	_slideNewX.update(dt, st::slideFunction);
	_slideShade.update(dt, st::slideFunction);
	update();
	if (bar) {
		bar->update();
	}
	return true;
}

void HistoryWidget::finishSlideIn() {
	if (isSliding()) {
		// A full duration gives dt = 1, so the slide takes its normal last step and the controls
		// come back just as if it had run to its end.
		animStep_show(double(st::slideDuration));
	}
}

void HistoryWidget::paintSlide(QPainter &p) {
	const auto ratio = std::max(cRetinaFactor(), 1.);
	const auto newX = _slideNewX.current();
	// The lower picture shows only left of the upper one. With newX at 500 and the old picture at
	// -150, the strip from 0 to 500 is filled from 150 onwards, times the pixel ratio, since the
	// source is in the picture's own pixels. The shade then covers that strip alone.
	if (newX > 0) {
		p.drawPixmap(QRect(0, 0, newX, height()), _slideOldPicture,
			QRect(int(-_slideOldX.current() * ratio), 0, int(newX * ratio), int(height() * ratio)));
		p.setOpacity(_slideShade.current() * double(st::slideFadeOut));
		p.fillRect(0, 0, newX, height(), st::black->brush);
		p.setOpacity(1.);
	}
	p.drawPixmap(newX, 0, _slideNewPicture);
	p.setOpacity(_slideShade.current());
	p.drawPixmap(QRect(newX - int(st::slideShadow.width()), 0, int(st::slideShadow.width()), height()), spriteSheet(),
		st::slideShadow);
	p.setOpacity(1.);
}

// The top bar's part of the open chat.

void HistoryWidget::topBarClick() {
	// In wide mode the chat list is beside the chat, so a click on the bar closes the chat only in
	// the narrow one.
	if (!cWideMode() && _history && _hubs.send) {
		_hubs.send->closeChat();
	}
}

void HistoryWidget::updateStatusText() {
	if (!_history || !_openPeer) {
		return;
	}
	QString text;
	const auto peer = _openPeer;
	if (peer->isSelf()) {
		if (!cNoFile()) {
			const auto user = peer->asUser();
			text = user ? lng_pexi_cloud_capacity(lt_current, sizeToTextWithUnits(qint64(user->sessionCurrentCapacity())),
				lt_max, sizeToTextWithUnits(qint64(user->sessionMaxCapacity()))) : QString();
		}
	} else if (const auto group = peer->asGroup()) {
		// Closed to writing is named before voice only, and the member count shows when neither
		// applies. paintTopBar() picks the group's icon in the same order.
		text = group->forbiddenState() ? lang(lng_chat_status_forbidden)
			: group->voiceState() ? lang(lng_chat_status_voice_only)
			: langPluralText(lng_chat_status_members__count0, lt_count, double(group->members().size()));
	} else if (const auto user = peer->asUser()) {
		text = user->remark();
	} else if (peer->isChannel() && !peer->pexiId().isEmpty()) {
		text = lang(lng_channel_id_text) + peer->pexiId();
	} else if (peer->isBot() && !peer->pexiId().isEmpty()) {
		text = lang(lng_bot_id_text) + peer->pexiId();
	}
	// Laying out text and repainting the bar are skipped when nothing changed. The second test
	// catches a laid-out text that is out of step with the remembered value, one being empty and
	// the other not.
	if (text == _statusTextValue && !_statusText.isEmpty() == !text.isEmpty()) {
		return;
	}
	_statusTextValue = text;
	_statusText.setText(st::dlgHistFont, text, _textNameOptions);
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->update();
	}
}

void HistoryWidget::paintTopBar(QPainter &p, double over, int decreaseWidth) {
	if (isSliding()) {
		p.drawPixmap(_slideOldX.current(), 0, _slideOldTopBar);
		p.drawPixmap(_slideNewX.current(), 0, _slideNewTopBar);
		p.setOpacity(_slideShade.current());
		p.drawPixmap(QRect(_slideNewX.current() - int(st::slideShadow.width()), 0, int(st::slideShadow.width()),
			int(st::topBarHeight)), spriteSheet(), st::slideShadow);
		p.setOpacity(1.);
		return;
	}
	if (!_history || !_openPeer) {
		return;
	}
	const auto peer = _openPeer;
	const auto &pad = st::topBarForwardPadding;
	// In narrow mode the back arrow stands at the left, so the name moves over and loses the same
	// width. With paddings of 10 and 30 the shift is 20, and the name starts at 30.
	const auto shift = cWideMode() ? 0 : int(pad.right() - pad.left());
	decreaseWidth += shift;
	QRect name(int(pad.left()) + shift, int(pad.top()), width() - decreaseWidth - int(pad.left() + pad.right()),
		st::msgNameFont->height);
	const auto statusTop = int(st::topBarHeight) - int(pad.bottom()) - st::dlgHistFont->height;
	auto statusLeft = name.left();
	const auto user = peer->asUser();
	if (user && !peer->isSelf() && !peer->isCustomerService()) {
		const auto session = Xmpp::xmppManager();
		const auto state = session ? session->contactOnlineState(peer->name())
			: qMakePair(0, QString(lang(lng_user_online_unavailable)));
		p.setFont(st::msgNameFont->qfont);
		p.setPen((state.first ? st::mainGreen : st::titleStatusColor)->pen);
		p.drawText(statusLeft, statusTop + st::msgNameFont->ascent, state.second);
		// The online state is painted first, and the remark follows it on the same row, so the
		// left edge moves by the width of the state and a small gap.
		statusLeft += st::msgNameFont->width(state.second) + convertScale(3);
	}
	if (const auto group = peer->asGroup()) {
		const auto icon = group->forbiddenState() ? App::voiceOnlyBlackIcon()
			: group->voiceState() ? App::voiceOnlyIcon() : QPixmap();
		if (!icon.isNull()) {
			p.drawPixmap(name.left() + st::dlgChatImgPos.x(), name.top() + st::dlgChatImgPos.y() / 2, icon);
			name.setLeft(name.left() + st::dlgImgSkip);
		}
	} else if (!_statusText.isEmpty()) {
		p.setPen(st::titleStatusColor->pen);
		// QRect::right() is the last pixel inside, hence the + 1: a name from 50 with a width of
		// 300 ends at 350, and a status starting at 110 gets 240.
		_statusText.paintElided(p, statusLeft, statusTop, qMax(name.right() + 1 - statusLeft, 0), 1,
			Qt::AlignLeft | Qt::AlignVCenter);
	}
	// With files switched off the user's own chat has no capacity line under the name, so the name
	// is centred in the bar.
	if (peer->isSelf() && cNoFile()) {
		name.moveTop((int(st::topBarHeight) - name.height()) / 2);
	}
	// Laid out and elided by the rich text, as the department was shortened: measured one way and
	// elided another, the shortened name could still gain a second ellipsis.
	const Text title(st::msgNameFont, App::peerRowName(peer, qMax(name.width(), 0), st::msgNameFont), _textNameOptions);
	p.setFont(st::msgNameFont->qfont);
	p.setPen(st::dlgNameColor->pen);
	title.paintElided(p, name.left(), name.top(), qMax(name.width(), 0), 1);
	// over runs from 0 to 1 with the mouse. From a resting opacity of 0.6, halfway in gives 0.6 +
	// 0.4 * 0.5 = 0.8. It is set back to 1 at the end so that later painting is not faded.
	p.setOpacity(double(st::topBarForwardAlpha) + (1. - double(st::topBarForwardAlpha)) * over);
	if (cWideMode()) {
		const auto &img = st::topBarForwardImg;
		p.drawPixmap(QPoint(width() - (int(pad.right()) + img.width()) / 2, (int(st::topBarHeight) - img.height()) / 2),
			spriteSheet(), img);
	} else {
		const auto &img = st::topBarBackwardImg;
		p.drawPixmap(QPoint((int(pad.right()) - img.width()) / 2, (int(st::topBarHeight) - img.height()) / 2),
			spriteSheet(), img);
	}
	p.setOpacity(1.);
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
		// Once one file is no picture the name checks stop, but the loop goes on, since a later
		// folder or oversized file must still refuse the drag. a.png with b.jpg gives 2, a.png
		// with b.pdf gives 1.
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
		// An oversized file is left out here and the others go on, while a remote address empties
		// the whole list. Folders are not sorted out at this point.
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
	// Called for state 0 as well, so that areas still on screen from an earlier drag are hidden.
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
	// A voice-only group refuses files from everyone, its managers included. A group closed to
	// writing refuses them from all but its owner and managers. With the attention panel open, the
	// user must also be allowed to send attentions.
	return group->voiceState() || (group->forbiddenState() && !manager)
		|| (isAttentionPanelShown() && !attentionAllowed(_openPeer));
}

void HistoryWidget::endDrag() {
	// Leaving and releasing the mouse happen all the time without a drag, so the areas and the
	// layout are touched only if something is still showing.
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
	// A drop beside the two areas ends up here and sends nothing; it only ends the drag.
	_dragState = 0;
	refreshDropAreas();
	e->acceptProposedAction();
}

void HistoryWidget::refreshDropAreas() {
	// While the areas show, the text field must not take the drop, or the path would land in the
	// message as text.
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
		// With no drag the areas fade out, while a change to another state hides the unused one at
		// once, so that it does not lie over the area now in use.
		if (!_documentDropArea->isHidden()) {
			_documentDropArea->hideStart();
		}
		if (!_photoDropArea->isHidden()) {
			_photoDropArea->hideStart();
		}
		break;
	}
	// Last, because placeDropAreas() reads the new state to give the shown areas their size.
	resizeEvent(nullptr);
}

void HistoryWidget::onPhotoDrop(const QMimeData *data) {
	if (!_history) {
		return;
	}
	const auto files = filesFromMime(data);
	// Files win over picture data. Data without files, such as a picture dragged out of another
	// program, is sent as an image without a path.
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
	// Unlike the two drop areas, this does not depend on a dragEnterEvent() that has already
	// checked the group, so it asks refuseGroupDrop() itself. Without files it falls back to
	// picture data.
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
	// Asked before the dialog opens, so that the user does not pick a folder for a chat that takes
	// no files.
	if (!_history || !_openPeer || refuseUploadTarget(_openPeer, false)) {
		return;
	}
	QString folder;
	if (!fileDialogGetFolder(folder, lang(lng_download_path_choose)) || folder.isEmpty()) {
		return;
	}
	QStringList files;
	const QDir dir(folder);
	// Takes the files directly in the folder, not those in its subfolders, sorted by name without
	// regard to case. An empty folder sends nothing.
	for (const auto &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
		files.push_back(info.absoluteFilePath());
	}
	if (!files.isEmpty()) {
		uploadFiles(files, PrepareDocument);
	}
}
