/*
 * Shows one peer's attention messages in a scrolling list that pages backwards and follows live
 * changes. Setting the peer clears the list and loads a first page from the local store; nearing
 * the top loads more, first from the store and then from the server. A server page adds no rows
 * itself: it marks messages in the store, which is then read again. Session signals add, remove or
 * refresh rows, with the scroll position taken before a change and put back after it. Loading and
 * new rows from incoming messages depend on security mode.
 */
#include "historyUI/attentionwidget.h"

#include "core/logs.h"
#include "core/settings.h"
#include "historyUI/attentionhost.h"
#include "historyUI/historymodel.h"
#include "historyUI/historytreescrollerbar.h"
#include "historyUI/historytreeview.h"
#include "historyUI/items/historyitemmessagebase.h"
#include "historyUI/rowfactory.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmppmanager.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmppmessagetasks.h"
#include "xmpppeer.h"
#include "xmpppeers.h"

#include <QBoxLayout>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimerEvent>

namespace {

constexpr auto kSlideDuration = 100;
constexpr auto kStopTimeout = 10000;
// Milliseconds for which read rows gather before one confirmation goes out for them together.
constexpr auto kReadDelay = 1000;

} // namespace

AttentionWidget::AttentionWidget(QWidget *parent)
: QWidget(parent)
, _queue(nullptr, kStopTimeout)
, _loader(new AttentionMessageLoader(this))
, _emptyPicture(new QLabel(this))
, _emptyText(new QLabel(lang(lng_attention_empty), this)) {
	_emptyPicture->hide();
	if (const auto picture = cChatDogImage()) {
		_emptyPicture->setPixmap(*picture);
	}
	_emptyPicture->adjustSize();
	// The picture alone did not say what is missing.
	_emptyText->hide();
	_emptyText->setFont(st::normalFont->qfont);
	auto palette = _emptyText->palette();
	palette.setColor(QPalette::WindowText, st::contactsStatusFg->color);
	_emptyText->setPalette(palette);
	_emptyText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
	_emptyText->setWordWrap(true);
	const auto layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	_view = new HistoryTreeView();
	_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	layout->addWidget(_view);
	// Neither the model nor the delegate gets a parent, and the view does not take ownership of
	// them, so the destructor deletes both.
	_model = new HistoryModel();
	_view->setModel(_model);
	_delegate = new HistoryDelegate();
	_view->setItemDelegate(_delegate);

	connect(_view, &HistoryTreeView::widthChanged, this, &AttentionWidget::onTreeViewWidthChanged);
	connect(_view, &HistoryTreeView::scrolled, this, &AttentionWidget::onScrolled);
	connect(_view, &HistoryTreeView::updateItemBase, this, &AttentionWidget::onUpdateItemBase);
	connect(_view, &HistoryTreeView::rangeChanged, this, &AttentionWidget::onRangeChanged);
	connect(_loader, &AttentionMessageLoader::loaded, this, &AttentionWidget::onAttentionLoaded);
	connect(_model, &HistoryModel::itemHeightChanged, this, &AttentionWidget::onItemHeightChanged);
	connect(_delegate, &HistoryDelegate::itemRead, this, &AttentionWidget::onItemRead);
	// A panel made without a session shows what the store holds and gets no live changes.
	if (const auto session = Xmpp::xmppManager()) {
		using Manager = Xmpp::XmppManager;
		connect(session, &Manager::getGroupAttentionMsgsFailed, this, &AttentionWidget::onGetGroupAttentionMsgsFailed);
		connect(session, &Manager::getGroupAttentionMsgsReceived, this,
			&AttentionWidget::onGetGroupAttentionMsgsReceived);
		connect(session, &Manager::msgAttentionChanged, this, &AttentionWidget::onMsgAttentionChanged);
		connect(session, &Manager::newMessageReceived, this, &AttentionWidget::newMessageReceived);
		connect(session, &Manager::burnReceiptReceived, this, &AttentionWidget::msgBurntReceiptReceived);
		connect(session, &Manager::groupAllBurntReceiptReceived, this, &AttentionWidget::msgGroupAllBurntReceiptReceived);
		connect(session, &Manager::deleteLocalMsgReceived, this, &AttentionWidget::onDeleteLocalMsgReceived);
		connect(session, &Manager::deleteSessionReceived, this, &AttentionWidget::onDeleteSessionReceived);
		connect(session, &Manager::remoteDestroyReceived, this, &AttentionWidget::msgRemoteDestroyReceived);
		connect(session, &Manager::peerRemoteDestroyReceived, this, &AttentionWidget::peerRemoteDestroyReceived);
		connect(session, &Manager::recvReceiptReceived, this, &AttentionWidget::msgRecvReceiptReceived);
		connect(session, &Manager::readReceiptReceived, this, &AttentionWidget::msgReadReceiptReceived);
		connect(session, &Manager::groupSomeoneReadReceiptReceived, this,
			&AttentionWidget::msgGroupSomeReadReceiptReceived);
		connect(session, &Manager::groupAllReadReceiptReceived, this, &AttentionWidget::msgGroupAllReadReceiptReceived);
		connect(session, &Manager::groupSomeoneBurntReceiptReceived, this,
			&AttentionWidget::msgGroupSomeBurntReceiptReceived);
	}
	// A card's peer the server told of: its avatar and click come from the store now.
	const auto store = Xmpp::peerData();
	connect(store, &Xmpp::Peers::peersUserAdded, this, [this] { onMediaUpdated(); });
	connect(store, &Xmpp::Peers::peersBotsAdded, this, [this] { onMediaUpdated(); });
	connect(store, &Xmpp::Peers::peersChannelsAdded, this, [this] { onMediaUpdated(); });
	attentionHost().followPanel(this);
}

AttentionWidget::~AttentionWidget() {
	// Pending page results must not reach a panel that is going.
	_queue.stop();
	// The view lets go of the model and delegate before their deletion is scheduled, so it cannot
	// use them afterwards.
	_view->setModel(nullptr);
	_view->setItemDelegate(nullptr);
	_view->deleteLater();
	_model->deleteLater();
	_delegate->deleteLater();
}

void AttentionWidget::setPeer(const QString &peer) {
	if (peer == _peer) {
		return;
	}
	_peer = peer;
	reload();
}

// Clearing comes first because load() overwrites the task pointers that clear() needs for
// cancelling.
void AttentionWidget::reload() {
	clear();
	load();
}

void AttentionWidget::showAnimated() {
	if (!isHidden() || _hiding) {
		return;
	}
	show();
	// The current y is taken as the resting place, so the panel must be positioned before this
	// call. At y 50 and height 400 it slides from -350 to 50.
	const auto top = y();
	const auto animation = new QPropertyAnimation(this, "topPos", this);
	animation->setDuration(kSlideDuration);
	animation->setStartValue(top - height());
	animation->setEndValue(top);
	_animation = animation;
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AttentionWidget::hideAnimated() {
	if (_hiding) {
		return;
	}
	// Never set back: the panel deletes itself when the slide ends, so it can't be shown again and
	// its owner needs a new one.
	_hiding = true;
	// A slide-in still running is stopped first, or both animations would write topPos. The way
	// out then starts from wherever the panel had got to.
	if (_animation) {
		_animation->stop();
	}
	const auto top = y();
	const auto animation = new QPropertyAnimation(this, "topPos", this);
	animation->setDuration(kSlideDuration);
	animation->setStartValue(top);
	animation->setEndValue(top - height());
	connect(animation, &QPropertyAnimation::finished, this, [this] {
		hide();
		deleteLater();
	});
	_animation = animation;
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns the paging state to its start. Once the pointers and the request id are empty, a late
// result for the old list matches nothing and adds no rows.
void AttentionWidget::clear() {
	if (_model) {
		_model->clear();
	}
	if (_firstLoad) {
		_queue.cancelTask(_firstLoad);
	}
	if (_moreLoad) {
		_queue.cancelTask(_moreLoad);
	}
	_firstLoad = _moreLoad = nullptr;
	_serverRequest.clear();
	_localExhausted = _serverExhausted = false;
	_lastServerAnchor = 0;
	_afterServerPage = false;
}

void AttentionWidget::load() {
	if (_peer.isEmpty()) {
		return;
	}
	_opened = true;
	_moreLoad = nullptr;
	_serverRequest.clear();
	if (!cSecurityMode()) {
		showEmptyPicture(true);
		return;
	}
	// An empty key asks for the first page; later pages pass the key of the model's first message.
	_firstLoad = _queue.addTask(new AttentionMessageLoadTask(_peer, QString(), kPageSize, _loader));
}

void AttentionWidget::showEmptyPicture(bool shown) {
	if (shown) {
		_emptyPicture->show();
		_emptyPicture->raise();
		_emptyText->show();
		_emptyText->raise();
	} else if (!_emptyPicture->isHidden()) {
		_emptyPicture->hide();
		_emptyText->hide();
	}
}

bool AttentionWidget::addRow(Xmpp::Message *message) {
	const auto row = AttentionRows::createMessageRow(message);
	// Some messages get no row; false lets callers leave the empty picture and the scroll position
	// alone.
	if (!row) {
		return false;
	}
	_model->addMessageItem(row);
	return true;
}

// Must be called before rows change, since the bar's value and maximum move with them. A list too
// short to scroll has value and maximum equal and so counts as being at the bottom.
AttentionWidget::Position AttentionWidget::position() const {
	const auto bar = _view->verticalScrollBar();
	return { bar->value() == bar->maximum(), bar->value(), bar->maximum() };
}

void AttentionWidget::keepPosition(const Position &was) {
	const auto bar = _view->verticalScrollBar();
	if (was.atBottom) {
		_view->scrollToBottom();
	} else {
		// Keeps the distance to the bottom, so rows added above do not shift what is being read.
		// At value 120 of 500, 300 more pixels make the maximum 800 and the value 420.
		bar->setValue(was.value + bar->maximum() - was.maximum);
	}
}

void AttentionWidget::onAttentionLoaded(void *requestID, QStringList loaded) {
	if (!cSecurityMode()) {
		return;
	}
	const auto store = Xmpp::messageData();
	// The id is compared with the outstanding tasks, so a result from a cancelled load falls
	// through both branches.
	if (requestID && requestID == _firstLoad) {
		_firstLoad = nullptr;
		auto added = false;
		for (const auto &id : loaded) {
			if (_model->containsKey(id)) {
				continue;
			}
			// addRow() stands left of the || on purpose: the other way round, the first success
			// would short-circuit and the remaining rows would not be added.
			added = addRow(store->message(id)) || added;
		}
		if (!added) {
			showEmptyPicture(true);
		} else {
			showEmptyPicture(false);
			_view->expandAll();
			_view->scrollToBottom();
		}
		// A page shorter than requested means the store has nothing older, so the next loadMore()
		// turns to the server.
		if (loaded.size() < kPageSize) {
			_localExhausted = true;
		}
	} else if (requestID && requestID == _moreLoad) {
		// Released before the onScrolled() at the end, which would otherwise take this load as
		// still running and stop.
		_moreLoad = nullptr;
		const auto was = position();
		auto added = 0;
		for (const auto &id : loaded) {
			if (_model->containsKey(id)) {
				continue;
			}
			added += addRow(store->message(id)) ? 1 : 0;
		}
		if (added) {
			showEmptyPicture(false);
			_view->expandAll();
			keepPosition(was);
		}
		if (loaded.size() < kPageSize) {
			_localExhausted = true;
		}
		if (_afterServerPage && !added) {
			// The server's page did not extend what the store chains to: asking again would
			// bring the same page.
			_localExhausted = _serverExhausted = true;
		}
		_afterServerPage = false;
	}
	// The new rows may not fill the view. The top space is worked out again and onScrolled() then
	// asks for another page if the bar is still near the top, until the view fills or both sources
	// are exhausted.
	const auto bar = _view->verticalScrollBar();
	updateTopSkip(bar->minimum(), bar->maximum(), bar->pageStep());
	onScrolled();
}

void AttentionWidget::onScrolled() {
	// One load at a time: a pending store task or server request holds back the next, and its
	// result calls here again when there may be more.
	if (!cSecurityMode() || !_opened || _firstLoad || _moreLoad || !_serverRequest.isEmpty()) {
		return;
	}
	const auto bar = _view->verticalScrollBar();
	// Loads within one page of the top: with a page step of 600, value 500 loads and 600 does not.
	// An unscrollable list sits at its minimum and also loads.
	if (bar->value() - bar->minimum() < bar->pageStep()) {
		loadMore();
	}
}

void AttentionWidget::loadMore() {
	if (!cSecurityMode() || _peer.isEmpty()) {
		return;
	}
	if (!_localExhausted) {
		_moreLoad = _queue.addTask(new AttentionMessageLoadTask(_peer, _model->firstMessageKey(), kPageSize, _loader));
		return;
	}
	if (_serverExhausted) {
		return;
	}
	auto from = _model->firstMessageKey();
	// With no rows to start from, the search for an anchor begins at the peer's last message.
	if (from.isEmpty()) {
		const auto peer = Xmpp::peerData()->peer(_peer);
		if (!peer) {
			return;
		}
		from = peer->lastMessage();
	}
	const auto store = Xmpp::messageData();
	const auto anchorId = from.isEmpty() ? QString() : store->nearestAttentionMessageWithSeqNo(from, true);
	const auto anchor = anchorId.isEmpty() ? nullptr : store->message(anchorId);
	const auto session = Xmpp::xmppManager();
	// The server pages by sequence number, so an anchor without one is of no use. The same anchor
	// twice, say 57 after 57, means the last page brought no progress, and asking on would loop.
	if (!anchor || anchor->seqNo() <= 0 || !session || quint64(anchor->seqNo()) == _lastServerAnchor) {
		_serverExhausted = true;
		return;
	}
	_lastServerAnchor = quint64(anchor->seqNo());
	_serverRequest = session->getGroupAttentionMsgs(_peer, _lastServerAnchor, kPageSize);
	if (_serverRequest.isEmpty()) {
		// Not connected: nothing is pending, the next scroll asks again.
		_lastServerAnchor = 0;
	}
}

void AttentionWidget::onGetGroupAttentionMsgsReceived(QString id, QString peer, QStringList uids,
		bool attentionMsgsAllDownloaded) {
	// Replies to an earlier list or to other requests carry a different id and are ignored.
	if (_serverRequest.isEmpty() || id != _serverRequest) {
		return;
	}
	_serverRequest.clear();
	_serverExhausted = attentionMsgsAllDownloaded || peer != _peer;
	if (peer == _peer) {
		// Messages the chat had already pulled are not filed again by the page: the server's
		// list is what says they are marked, so they join the attention chain here.
		const auto store = Xmpp::messageData();
		for (const auto &uid : qAsConst(uids)) {
			const auto message = store->message(uid);
			if (message && !message->attention() && message->with() == _peer) {
				store->setAttention(uid);
			}
		}
	}
	// The store now has more to give, so it is opened again and read through the normal path. This
	// works even when the server has just reported its last page, because loadMore() tries the
	// store first. The flag lets the following load notice a page that added nothing.
	if (!uids.isEmpty() && peer == _peer) {
		_localExhausted = false;
		_afterServerPage = true;
		onScrolled();
	}
}

void AttentionWidget::onGetGroupAttentionMsgsFailed(QString id) {
	if (_serverRequest.isEmpty() || id != _serverRequest) {
		return;
	}
	_serverRequest.clear();
	// A failure ends server paging for this list; clear() allows it again.
	_serverExhausted = true;
}

// Pads the top so that a short list rests at the bottom of the view. With a view of 600 and rows
// of 200 the space is 400; when the rows grow to 500 it shrinks to 100, and from 600 on it is 0.
// Once the list scrolls and the space is below 2, nothing is left to adjust.
void AttentionWidget::updateTopSkip(int min, int max, int step) {
	const auto content = _model->totalHeight() - _model->topSpaceHeight();
	PEXI_LOG_DEBUG(QStringLiteral("_updateTopSkip min:%1, max:%2, step:%3, height:%4, view height:%5")
		.arg(min).arg(max).arg(step).arg(height()).arg(content));
	if (max - min < 1) {
		_model->setTopSpaceHeight(qMax(0, step - content));
		return;
	}
	const auto current = _model->topSpaceHeight();
	if (current < 2) {
		return;
	}
	_model->setTopSpaceHeight(qMax(0, step - (_model->totalHeight() - current)));
}

void AttentionWidget::onRangeChanged(int min, int max) {
	updateTopSkip(min, max, _view->verticalScrollBar()->pageStep());
}

void AttentionWidget::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	const auto bar = _view->verticalScrollBar();
	updateTopSkip(bar->minimum(), bar->maximum(), bar->pageStep());
	const auto r = rect();
	_emptyPicture->move(r.left() + (r.width() - _emptyPicture->width()) / 2,
		r.top() + (r.height() - _emptyPicture->height()) / 2);
	// The text box starts one line height below the picture, is inset by the same amount at both
	// sides and is two lines high: a line height of 16 in a width of 300 gives 268 by 32. The qMax
	// keeps a very narrow panel from producing a negative width.
	const auto gap = st::normalFont->height;
	_emptyText->setGeometry(r.left() + gap, _emptyPicture->y() + _emptyPicture->height() + gap,
		qMax(r.width() - 2 * gap, 0), 2 * gap);
}

void AttentionWidget::onTreeViewWidthChanged(int width) {
	_model->setWidth(width);
}

void AttentionWidget::onItemHeightChanged(QModelIndex &index) {
	// Emitted on the delegate's behalf, this makes the view ask for the row's height again.
	emit _delegate->sizeHintChanged(index);
}

void AttentionWidget::onUpdateItemBase(HistoryItemBase *item) {
	const auto index = _model->indexOf(item);
	if (index.isValid()) {
		_view->update(index);
	}
}

void AttentionWidget::onItemRead(QString key) {
	// The first key starts the timer and later ones join it without restarting, so steady
	// scrolling cannot put the confirmation off. A timer id of 0 means none is running.
	if (!_readTimer) {
		_readTimer = startTimer(kReadDelay, Qt::CoarseTimer);
	}
	_readKeys.append(key);
}

void AttentionWidget::timerEvent(QTimerEvent *e) {
	if (e->timerId() != _readTimer) {
		QWidget::timerEvent(e);
		return;
	}
	confirmRead();
}

void AttentionWidget::confirmRead() {
	// The keys are taken out and the repeating timer is stopped before sending, so the next row
	// read starts a new batch.
	const auto keys = std::exchange(_readKeys, QStringList());
	killTimer(_readTimer);
	_readTimer = 0;
	QList<quint64> numbers;
	const auto store = Xmpp::messageData();
	for (const auto &key : keys) {
		const auto message = key.isEmpty() ? nullptr : store->message(key);
		// Confirms received messages that have a server number and are not yet marked as read
		// here; keys the store no longer knows drop out. Numbers are sent once each: 5, 7, 5
		// becomes 5, 7.
		if (message && message->seqNo() > 0 && !message->topIsRead() && message->dir() == Xmpp::Message::Recv) {
			const auto number = quint64(message->seqNo());
			if (!numbers.contains(number)) {
				numbers.append(number);
			}
		}
	}
	if (!numbers.isEmpty()) {
		if (const auto session = Xmpp::xmppManager()) {
			session->confirmGroupTopMsgs(_peer, numbers);
		}
	}
}

void AttentionWidget::newMessageReceived(Xmpp::Message *msg) {
	if (!msg || !msg->attention() || !cSecurityMode()) {
		return;
	}
	if (!Xmpp::peerData()->isValidMessage(msg)) {
		PEXI_LOG_WARN(QStringLiteral("message: %1  has no valied peer").arg(msg->uniqueId()));
		return;
	}
	if (msg->with() != _peer) {
		return;
	}
	const auto was = position();
	// A message can arrive here and through a page load or an attention change, so its key decides
	// whether it already has a row.
	if (_model->containsKey(msg->uniqueId())) {
		return;
	}
	if (addRow(msg)) {
		showEmptyPicture(false);
		_view->expandAll();
		keepPosition(was);
	}
}

void AttentionWidget::onMsgAttentionChanged(QString groupname, QString uuid) {
	if (groupname != _peer) {
		return;
	}
	const auto message = Xmpp::messageData()->message(uuid);
	if (!message) {
		return;
	}
	const auto was = position();
	// The store's present state decides the direction: a marked message gains a row, an unmarked
	// one loses it. When the list already agrees, the early returns leave the scroll bar
	// untouched.
	if (message->attention()) {
		if (_model->containsKey(uuid) || !addRow(message)) {
			return;
		}
		showEmptyPicture(false);
		_view->expandAll();
	} else {
		if (!_model->containsKey(uuid)) {
			return;
		}
		_model->removeItem(uuid);
	}
	keepPosition(was);
}

// Shared by local deletion, remote destruction and burnt receipts. Ids without a row are normal,
// as the lists can name messages that were never marked or loaded.
void AttentionWidget::removeRows(const QString &peer, const QStringList &uids) {
	if (peer != _peer) {
		return;
	}
	const auto was = position();
	for (const auto &uid : uids) {
		if (_model->containsKey(uid)) {
			_model->removeItem(uid);
		}
	}
	keepPosition(was);
}

void AttentionWidget::onDeleteLocalMsgReceived(QString peer, QStringList uids) {
	removeRows(peer, uids);
}

void AttentionWidget::msgRemoteDestroyReceived(QString peer, QStringList uids) {
	removeRows(peer, uids);
}

void AttentionWidget::msgBurntReceiptReceived(QString peer, QStringList uids) {
	removeRows(peer, uids);
}

void AttentionWidget::msgGroupAllBurntReceiptReceived(QString peer, QString uid) {
	if (peer == _peer && _model->containsKey(uid)) {
		removeRows(peer, { uid });
	}
}

void AttentionWidget::onDeleteSessionReceived(QString peer) {
	if (peer == _peer) {
		// This also deletes the panel once the slide ends.
		hideAnimated();
	}
}

void AttentionWidget::peerRemoteDestroyReceived(QString peer, QString user, qulonglong timestamp) {
	Q_UNUSED(user);
	Q_UNUSED(timestamp);
	// The store has dropped the destroyed messages already: what they showed must not stay.
	if (peer == _peer && !_peer.isEmpty()) {
		reload();
	}
}

void AttentionWidget::refreshItem(const QString &peer, const QString &id) {
	if (peer != _peer) {
		return;
	}
	// The cast gives null both for an id without a row and for a row of another kind, and the
	// store is then not asked. Otherwise the receipt state is read anew and just that row is
	// repainted.
	const auto row = qobject_cast<HistoryItemMessageBase*>(_model->item(id));
	const auto message = row ? Xmpp::messageData()->message(id) : nullptr;
	if (!message) {
		return;
	}
	AttentionRows::updateRowReceipt(message, row);
	const auto index = _model->indexOf(row);
	if (index.isValid()) {
		_view->update(index);
	}
}

void AttentionWidget::msgRecvReceiptReceived(QString peer, QString uid) {
	refreshItem(peer, uid);
}

void AttentionWidget::msgReadReceiptReceived(QString peer, QString uid) {
	refreshItem(peer, uid);
}

void AttentionWidget::msgGroupSomeReadReceiptReceived(QString peer, QString uid) {
	refreshItem(peer, uid);
}

void AttentionWidget::msgGroupAllReadReceiptReceived(QString peer, QString uid) {
	refreshItem(peer, uid);
}

// One member's burnt receipt changes the row's receipt state; the row itself goes when the receipt
// for the whole group arrives.
void AttentionWidget::msgGroupSomeBurntReceiptReceived(QString peer, QString uid) {
	refreshItem(peer, uid);
}

void AttentionWidget::onMediaUpdated() {
	// Coalesced by the viewport's own update.
	_view->viewport()->update();
}

// Playback progress takes the same path as a receipt: the row is found by message id and
// repainted, and a message without a row is ignored.
void AttentionWidget::updateMsgAudioPlayStatus(QString peername, QString msgID) {
	refreshItem(peername, msgID);
}
