/*
 * Builds the left column: a search field over either the chat list or the sliding address book,
 * with round security buttons on top. Server and history signals end in row updates of the inner
 * list. Typed text goes through onFilterUpdate to the list, which asks back for a search;
 * onSearchMessages then answers from the result caches or sends a storage task and server
 * requests. Replies come back asynchronously and are matched to the ids or text remembered for the
 * latest query, so an overtaken reply cannot replace newer results. The mode flag for the address
 * book decides which panel the field filters, and layout, keys and drops depend on it too.
 */
#include "chatlist/dialogswidget.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "chatlist/dialogsaddress.h"
#include "chatlist/dialogshost.h"
#include "chatlist/dialogsinner.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "model/shellhost.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagetasks.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmppusersettings.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace {

// Any one of these formats marks a drag as a forward of messages. Only the presence of the format
// is tested here; the data stays unread and goes on to the host when dropped.
const char *const kForwardFormats[] = {
	"application/x-mw-forward-selected",
	"application/x-mw-forward-pressed-link",
	"application/x-mw-forward-pressed",
};

bool isForwardDrag(const QMimeData *data) {
	for (const auto format : kForwardFormats) {
		if (data && data->hasFormat(QLatin1String(format))) {
			return true;
		}
	}
	return false;
}

// Without a server record the ordinary chat filter text is used.
QString filterPlaceholder() {
	const auto server = Xmpp::server();
	return lang((server && server->functionInfo.isOutsidePlatform()) ? lng_dlg_except_channel_filter : lng_dlg_filter);
}

// Whether the signed-in user may send into a chat: voice-only groups take nothing, silenced groups
// only what their owner and managers send.
bool canDropOn(const QString &peer) {
	// Unknown peers are refused. In a silenced group the owner test comes before the manager list,
	// so an owner who is not listed as a manager may still send.
	const auto record = Xmpp::peerData()->peer(peer);
	if (!record) {
		return false;
	}
	if (const auto group = record->asGroup()) {
		if (group->voiceState()) {
			return false;
		}
		const auto me = Xmpp::self();
		if (group->forbiddenState() && group->owner() != me && !group->groupManagers().contains(me)) {
			return false;
		}
	}
	return true;
}

} // namespace

// The list is created as a child of the scroll area and then handed to it as its content. All
// connections are made before the closing switchToDialog call, which already touches the field,
// both panels and the layout, so it has to stay last.
DialogsWidget::DialogsWidget(QWidget *parent)
: ChatListPane(parent)
, _filter(new FlatInput(this, st::dlgFilter, lang(lng_dlg_filter)))
, _cancelSearch(new IconedButton(this, st::btnCancelSearch))
, _listScroll(new ScrollArea(this, st::dlgScroll))
, _chatList(new DialogsInner(_listScroll))
, _addressBook(new AddressInner(this))
, _securityOn(new ImageButton(this, artPicture("main_pexi")))
, _securityOff(new ImageButton(this, artPicture("main_pexi_security")))
, _chatListSwitch(new ImageButton(this, artPicture("switcherDialogSelect")))
, _addressBookSwitch(new ImageButton(this, artPicture("switcherAddress")))
, _switchShadow(new PlainShadow(this, st::shadowColor))
, _showAnimation(makeAnimationFunc(this, &DialogsWidget::animStep_show))
, _taskQueue(new TaskQueue(this, 0)) {
	// Its thread is wanted at once (the stored chats' load), but not in the turn that starts the
	// main screen, already the sign-in's longest.
	_taskQueue->startThreadSoon();
	_listScroll->setWidget(_chatList);
	_listScroll->setFocusPolicy(Qt::NoFocus);

	// The list follows the chats' order and their last rows through the histories themselves.
	const auto histories = &App::allHistories();
	connect(histories, &Histories::chatOrderChanged, this, [this](History *history) {
		if (history) {
			chatOrderChanged(history);
		}
	});
	connect(histories, &Histories::itemRepaint, this, [this](const QString &, const HistoryItem *item) {
		const auto history = item ? item->history() : nullptr;
		// A chat row shows just the newest message, so repaints of older items are ignored, as are
		// chats without a chat list row.
		if (history && history->lastMessageItem() == item && !history->dialogLinks().isEmpty()) {
			refreshChatRow(history, QString());
		}
	});
	// Rows point into the histories: they go before the histories do, whoever clears them.
	connect(histories, &Histories::historiesClearing, this, &DialogsWidget::clearAll);

	connect(_chatList, SIGNAL(mustScrollTo(int,int)), _listScroll, SLOT(scrollToY(int,int)));
	connect(_chatList, &DialogsInner::dialogMoved, this, &DialogsWidget::onDialogMoved);
	connect(_chatList, &DialogsInner::searchMessages, this, &DialogsWidget::onNeedSearchMessages);
	connect(_chatList, &DialogsInner::searchResultChosen, this, &DialogsWidget::onCancel);
	connect(_chatList, &DialogsInner::cancelSearchInPeer, this, &DialogsWidget::onCancelSearchInPeer);
	connect(_listScroll, &ScrollArea::geometryChanged, _chatList, &DialogsInner::onParentGeometryChanged);
	connect(_listScroll, &ScrollArea::scrolled, _chatList, [this] { _chatList->onUpdateSelected(); });
	connect(_listScroll, &ScrollArea::scrolled, this, &DialogsWidget::onListScroll);
	connect(_filter, &FlatInput::cancelled, this, &DialogsWidget::onCancel);
	connect(_filter, &FlatInput::changed, this, [this] { onFilterUpdate(false); });
	connect(_cancelSearch, &IconedButton::clicked, this, [this] { cancelSearch(); });
	connect(_securityOn, &ImageButton::clicked, this, &DialogsWidget::onSecurityModeOn);
	connect(_securityOff, &ImageButton::clicked, this, &DialogsWidget::onSecurityModeOff);

	if (const auto manager = Xmpp::xmppManager()) {
		// The signal only says that contacts are ready; loadContacts reads the names from the peer
		// store itself, so it can equally run after peersLoaded.
		connect(manager, &Xmpp::XmppManager::peersContactsFetched, this, &DialogsWidget::loadContacts);
		connect(manager, &Xmpp::XmppManager::peersGroupsFetched, this, &DialogsWidget::loadGroups);
		connect(manager, &Xmpp::XmppManager::peersUserAdded, this, [this](Xmpp::User *user) { onPeerUpdated(user); });
		// A peer's name, picture or state changed: its row and the preview line of its chat,
		// whose sender may be named anew, are drawn again.
		const auto changed = [this](Xmpp::Peer *peer) {
			if (!peer) {
				return;
			}
			if (const auto history = App::findHistory(peer->name())) {
				history->cachedPreviewOwner() = nullptr;
			}
			// The record is passed on by name and looked up again, so a peer the store does not
			// hold ends in the null check of the pointer overload.
			onPeerUpdated(peer->name());
		};
		connect(manager, &Xmpp::XmppManager::peersUserUpdated, this, changed);
		connect(manager, &Xmpp::XmppManager::peersGroupAdded, this, changed);
		connect(manager, &Xmpp::XmppManager::peersGroupUpdated, this, changed);
		connect(manager, &Xmpp::XmppManager::peersSelfUpdated, this, &DialogsWidget::onPeerSelfUpdated);
		connect(manager, &Xmpp::XmppManager::publicUsersSearchReceived, this, &DialogsWidget::onPeersSearched);
		connect(manager, &Xmpp::XmppManager::publicGroupsSearchReceived, this, &DialogsWidget::onPeersSearched);
		connect(manager, &Xmpp::XmppManager::searchChannelResult, this, &DialogsWidget::onSearchChannelResult);
		connect(manager, &Xmpp::XmppManager::searchBotResult, this, &DialogsWidget::onSearchBotResult);
		// The stored peers were read again: contacts and groups follow.
		connect(manager, &Xmpp::XmppManager::peersLoaded, this, [this] {
			loadContacts();
			loadGroups();
		});
		connect(manager, &Xmpp::XmppManager::deleteAllDialog, this, [this] {
			// The search ends first, so the list is back in its plain state with an empty field
			// before its rows are cleared and it is laid out again.
			cancelSearch();
			_chatList->clearAll();
			_chatList->refresh(false);
		});
		// Another session of the user read the chat: its count goes, and its row shows the newest message.
		connect(manager, &Xmpp::XmppManager::cleanSessionUnreadReceived, this, [this](QString peer) {
			_chatList->repaintPeerRow(peer);
			if (peer.isEmpty()) {
				return;
			}
			const auto history = App::historyForPeer(peer);
			history->setUnreadMessageCount(0, true);
			const auto newest = history->newestRegularItem();
			refreshChatRow(history, newest ? newest->messageId() : QString());
		});
	}

	// Both timers are single shots that are started again by each new event, so they fire only
	// after a pause: a chat opens when a drag has rested over the list, and a search leaves when
	// typing has stopped.
	_dropChooseTimer.setSingleShot(true);
	connect(&_dropChooseTimer, &QTimer::timeout, this, &DialogsWidget::onChooseByDrag);
	setAcceptDrops(true);
	_searchDelayTimer.setSingleShot(true);
	connect(&_searchDelayTimer, &QTimer::timeout, this, [this] { onSearchMessages(false); });

	_filter->show();
	_filter->move(int(st::dlgPaddingHor), int(st::dlgFilterPadding));
	_filter->setFocusPolicy(Qt::StrongFocus);
	_filter->setIgnoreUpDown(true);
	_listScroll->raise();
	_securityOn->raise();
	_securityOff->raise();
	_cancelSearch->hide();
	_cancelSearch->move(width() - _cancelSearch->width() - int(st::dlgPaddingHor), 0);
	_chatListSwitch->show();
	_addressBookSwitch->show();
	connect(_chatListSwitch, &ImageButton::clicked, this, &DialogsWidget::switchToDialog);
	connect(_addressBookSwitch, &ImageButton::clicked, this, &DialogsWidget::switchToAddress);
	connect(_addressBook, &AddressInner::choose, this, &DialogsWidget::addressChoose);
	connect(_addressBook, &AddressInner::doubleSelect, this, &DialogsWidget::addressDoubleSelect);
	_addressBook->hide();
	switchToDialog();
}

DialogsWidget::~DialogsWidget() {
	// The running slide works on the address book and reports to this widget, so it is stopped
	// before either is taken apart.
	if (_switchAnimation) {
		_switchAnimation->stop();
	}
	// The scroll area hands its content back instead of deleting it.
	delete _listScroll->takeWidget();
}

void DialogsWidget::removePeer(const PeerName &peer, bool full) {
	Q_UNUSED(full);
	dropChat(peer);
}

// A name the store does not know gives null, which the pointer overload ignores.
void DialogsWidget::onPeerUpdated(const PeerName &peer) {
	onPeerUpdated(Xmpp::peerData()->peer(peer));
}

void DialogsWidget::dialogsUpdated() {
	onListScroll();
	_chatList->update();
}

void DialogsWidget::activate() {
	_filter->setFocus();
	_chatList->activate();
}

QList<QWidget*> DialogsWidget::focusStops() const {
	return { _filter };
}

// Loading.

void DialogsWidget::loadDialogs(bool firstLoad) {
	PEXI_LOG_INFO(QStringLiteral("load all dialogs: %1").arg(firstLoad ? 1 : 0));
	// One load runs at a time. The task id stays set until dialogsReceived has worked through the
	// matching reply, and calls made in between are dropped, not queued.
	if (_dialogsLoadTask) {
		PEXI_LOG_INFO(QStringLiteral("already in dialog loading."));
		return;
	}
	_dialogsLoadTask = _taskQueue->addTask(
		new DialogLoadTask(firstLoad, Xmpp::taskReply(this, &DialogsWidget::dialogsReceived)));
}

void DialogsWidget::dialogsReceived(QMap<QString, Xmpp::Dialog> dialogs, TaskId task) {
	PEXI_LOG_INFO(QStringLiteral("recv dialogs from local."));
	// The work has two halves. The messages are put into their histories for whichever load
	// replied, which makes the rows; unread counts, read marks and the final hand-over to the list
	// follow only for the load that is still the current one.
	cSetDialogsReceived(true);
	auto &histories = App::allHistories();
	// Every stored chat at once: the list is laid out after the last, not after each.
	_chatList->startRowBatch();
	for (const auto &dialog : qAsConst(dialogs)) {
		// A stored chat whose last message is not in the message store adds nothing here; other
		// chats in the batch are unaffected.
		if (const auto message = Xmpp::messageData()->message(dialog.lastMessage)) {
			histories.appendMessage(message, NewMessageLast);
		}
	}
	const auto self = Xmpp::self();
	if (dialogs.contains(self)) {
		// The user's own chat is dated now, unless the top sixteen bits of its order value are all
		// ones; then its order is kept. The shift by 48 leaves just those bits to compare. This
		// stays inside the batch so the move causes no layout of its own.
		if (const auto history = histories.getOrCreate(self, 0); history && (history->orderValue() >> 48) != 0xFFFF) {
			history->setChatListOrder(QDateTime::currentDateTime(), false);
		}
	}
	// The batch is closed before the task check below. Returning with it open would leave the list
	// waiting for a layout that nobody finishes.
	_chatList->finishRowBatch();
	if (task != _dialogsLoadTask) {
		return;
	}
	_loadedDialogCount = dialogs.size();
	for (const auto &dialog : qAsConst(dialogs)) {
		const auto history = App::findHistory(dialog.peer);
		// With 3 stored and 5 known, the chat is skipped together with its read mark. With 5 and 5
		// it goes on, since the read mark still has to be set from the stored messages.
		if (!history || dialog.unreadCount < history->unreadCount()) {
			continue;
		}
		// Storage never lowers a count the session already knows.
		history->setUnreadMessageCount(dialog.unreadCount, false);
		auto message = dialog.firstUnreadMessage.isEmpty() ? nullptr
			: Xmpp::messageData()->message(dialog.firstUnreadMessage);
		if (!message) {
			message = Xmpp::messageData()->message(dialog.lastMessage);
		}
		if (message) {
			const auto time = message->timestamp().toLongLong();
			// The mark includes its own time. If the first unread message has time 1000, the mark
			// is 999 and the message stays unread; if the lookup fell back to the last message at
			// 1000, the mark is 1000 and covers it.
			history->markReadUntil(message->uniqueId() == dialog.firstUnreadMessage ? time - 1 : time);
		}
	}
	boxLayerHost().updateCounter();
	_chatList->dialogsReceived(dialogs);
	onListScroll();
	_dialogsLoadTask = nullptr;
}

void DialogsWidget::loadContacts() {
	if (const auto server = Xmpp::server(); server && server->functionInfo.isOutsidePlatform()) {
		_filter->setPlaceholder(lang(lng_dlg_except_channel_filter));
	}
	const auto ids = Xmpp::peerData()->contacts();
	if (!ids.isEmpty()) {
		// With contacts present the flag goes up before the rows are added; the second call at the
		// end covers the empty list as well. As namesFetched spreads its work over later turns,
		// the flag means that the names are known, not that each contact already has its row.
		cSetContactsReceived(true);
	}
	// Looked up as they are added, a slice a turn: fifty thousand looked up here took the turn
	// 30 ms.
	PEXI_LOG_INFO(QStringLiteral("all contacts listed: %1").arg(ids.size()));
	_chatList->namesFetched(ids);
	dialogsHost()->refreshHistoryPeer();
	cSetContactsReceived(true);
}

void DialogsWidget::loadGroups() {
	const auto ids = Xmpp::peerData()->groups();
	if (!ids.isEmpty()) {
		cSetGroupsReceived(true);
	}
	QVector<Xmpp::Peer*> groups;
	for (const auto &id : ids) {
		// Names that do not resolve to a group record are passed over. Unlike contacts, all groups
		// are looked up within this call.
		if (const auto group = Xmpp::peerData()->group(id)) {
			groups.append(group);
		}
	}
	onGroupsFetched(groups);
}

void DialogsWidget::onContactsFetched(const QVector<Xmpp::Peer*> &contacts) {
	PEXI_LOG_INFO(QStringLiteral("all contact peers fetched: %1").arg(contacts.size()));
	_chatList->peersFetched(contacts);
	dialogsHost()->refreshHistoryPeer();
	cSetContactsReceived(true);
}

void DialogsWidget::onGroupsFetched(const QVector<Xmpp::Peer*> &groups) {
	PEXI_LOG_INFO(QStringLiteral("all group peers fetched: %1").arg(groups.size()));
	_chatList->peersFetched(groups);
	cSetGroupsReceived(true);
}

void DialogsWidget::onPeerUpdated(Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	// Groups and other peers that are not users are refreshed in any case. A user counts only as a
	// contact, and then the open history is refreshed too, because it may show the changed name or
	// state.
	if (!peer->isUser()) {
		_chatList->refreshPeer(peer);
		return;
	}
	if (Xmpp::peerData()->isContact(peer->name())) {
		_chatList->refreshPeer(peer);
		dialogsHost()->refreshHistoryPeer();
	}
}

void DialogsWidget::onPeerSelfUpdated() {
	// When the user's settings no longer allow the public address book while it is open, the
	// column returns to the chat list. The repaint also updates the security buttons, which
	// paintEvent sets.
	if (!Xmpp::userSettings(Xmpp::selfJid(), false)->publicSwitch && _addressShown) {
		switchToDialog();
	}
	update();
}

// The field and the searches.

void DialogsWidget::onFilterUpdate(bool force) {
	// While the column slides in, the field and list are hidden and ordinary updates are dropped.
	// The last animation step calls this with force, which makes up for whatever was typed or
	// cleared meanwhile.
	if (_showAnimation.isRunning() && !force) {
		return;
	}
	const auto text = _filter->text();
	// The gap under the field is the height of the switch strip while the strip is shown, and the
	// plain padding during a search, when the list moves up into its place.
	auto gap = int(st::dlgFilterPadding);
	if (_addressShown) {
		_addressBook->setSearchText(text);
		setSwitchStripShown(text.isEmpty());
		if (text.isEmpty()) {
			gap = int(st::dialogSwitcherHeight);
		}
	} else {
		// The text goes in before the state is read, because the new text decides whether the list
		// is plain or filtering.
		_chatList->setFilterText(text, false);
		const auto plain = (_chatList->state() == DialogsInner::PlainListState);
		setSwitchStripShown(plain);
		if (plain) {
			gap = int(st::dialogSwitcherHeight);
		}
	}
	layoutList(gap);
	// Clearing the remembered search text along with the caches makes the next query differ from
	// it, so even the same words are searched afresh.
	if (text.isEmpty()) {
		_messageResultCache.clear();
		_messageQueryByTask.clear();
		_messageSearchText.clear();
		_cancelSearch->hide();
	} else if (_cancelSearch->isHidden()) {
		_cancelSearch->show();
	}
	// People results are kept only for longer texts: shortening "anna" to "ann" leaves three
	// characters, so the cached names and the remembered query go, and the server is asked again
	// for "ann".
	if (text.size() <= 3) {
		_peopleResultCache.clear();
		_peopleQueryByRequest.clear();
		_peopleSearchText.clear();
	}
}

void DialogsWidget::setSwitchStripShown(bool shown) {
	_chatListSwitch->setVisible(shown);
	_addressBookSwitch->setVisible(shown);
	_switchShadow->setVisible(shown);
}

void DialogsWidget::layoutList(int gap) {
	// The list takes what is left below the field and gap, never less than zero in a very low
	// window. A pending scroll is taken from the host and added to the current position; without
	// one, onListScroll runs directly, so pictures and further results still follow the new
	// height.
	const auto top = _filter->y() + _filter->height() + gap;
	_listScroll->setGeometry(0, top, width(), qMax(height() - top - int(st::dlgPaddingVer), 0));
	const auto add = dialogsHost()->takePendingScroll();
	if (add) {
		_listScroll->scrollToY(_listScroll->scrollPosition() + add);
	} else {
		onListScroll();
	}
	// During a slide the animation owns the address book's position, so only its size is set.
	// Setting the whole geometry would make it jump to its place over the list.
	if (!_switchAnimation) {
		_addressBook->setGeometry(_listScroll->geometry());
	} else {
		_addressBook->resize(_listScroll->size());
	}
}

void DialogsWidget::onNeedSearchMessages() {
	// The caches are tried at once on each change. Unless they settle the whole query, the timer
	// starts over and later calls onSearchMessages(false), so typing "ab" and then "abc" within
	// the delay sends only "abc".
	if (!onSearchMessages(true)) {
		_searchDelayTimer.start(kSearchDelay);
	}
}

// Returns true when nothing is left to ask: the field is empty, or people results came from the
// cache. A message cache hit alone returns false, but it sets the remembered text to the query, so
// the delayed call skips the message search and asks only for people, channels and bots.
bool DialogsWidget::onSearchMessages(bool searchCache) {
	const auto q = _filter->text().trimmed();
	if (q.isEmpty()) {
		// With the ids cleared, replies still on their way no longer match and leave the list
		// alone.
		_messageSearchTask = nullptr;
		_usersRequestId.clear();
		_groupsRequestId.clear();
		return true;
	}
	if (searchCache) {
		const auto cached = _messageResultCache.constFind(q);
		if (cached != _messageResultCache.cend()) {
			_messageSearchText = q;
			_messageSearchComplete = false;
			_messageSearchTask = nullptr;
			QVector<Xmpp::Message*> page;
			// The cache holds ids, so each message is looked up again and those gone from the
			// store drop out. The task was just set to null and null is passed as the reply's
			// task, which lets searchReceived accept the page without storing it in the cache a
			// second time.
			for (const auto &id : cached.value()) {
				if (const auto message = Xmpp::messageData()->message(id)) {
					page.append(message);
				}
			}
			searchReceived(true, _chatList->foundMessageTotal(), page, nullptr);
		}
	} else if (q != _messageSearchText) {
		_messageSearchText = q;
		_messageSearchComplete = false;
		const auto task = _taskQueue->addTask(new MessageSearchTask(q, _inPeerFilter, QString(), kSearchPageSize,
			Xmpp::taskReply(this, &DialogsWidget::searchReceived)));
		_messageSearchTask = task;
		_messageQueryByTask.insert(task, q);
	}
	// A search within one chat covers messages only; people, channels and bots are not asked for.
	if (_inPeerFilter.isEmpty()) {
		if (searchCache) {
			const auto cached = _peopleResultCache.constFind(q);
			if (cached != _peopleResultCache.cend()) {
				_peopleSearchText = q;
				_usersRequestId.clear();
				_groupsRequestId.clear();
				QVector<Xmpp::Peer*> peers;
				for (const auto &name : cached.value()) {
					// The list's own lookup is used because people found on the server may be
					// missing from the peer store and live only as copies in the list.
					if (const auto peer = _chatList->peerOf(name)) {
						peers.append(peer);
					}
				}
				_chatList->takePeopleResults(_peopleSearchText, peers, true);
				onListScroll();
				return true;
			}
		} else if (q != _peopleSearchText) {
			_peopleSearchText = q;
			_usersRequestId.clear();
			const auto manager = Xmpp::xmppManager();
			auto digits = false;
			const auto number = q.toULongLong(&digits);
			// A pure number up to 999 is not sent to the user search: "42" is skipped, and so is
			// "007", which reads as 7. "1000" and "12a" are sent, as is a number too long for 64
			// bits, whose conversion fails. Groups are searched in every case.
			if (!(digits && number <= 999)) {
				_usersRequestId = manager->searchPublicUsers(q);
				if (!_usersRequestId.isEmpty()) {
					_peopleQueryByRequest.insert(_usersRequestId, q);
				}
			}
			_groupsRequestId = manager->searchPublicGroups(q);
			if (!_groupsRequestId.isEmpty()) {
				_peopleQueryByRequest.insert(_groupsRequestId, q);
			}
			// Both keys are set even for a single character, for which no request is sent. A late
			// reply for the previous text then fails the key comparison, and the two sections are
			// emptied at once.
			_channelSearchText = q;
			_botSearchText = q;
			if (q.size() >= 2) {
				_channelRequestId = manager->searchChannelByKey(_channelSearchText, false);
				_botRequestId = manager->searchBotByKey(_botSearchText, false);
			} else {
				_chatList->dropFoundChannels();
				_chatList->dropFoundBots();
				_chatList->refresh(false);
			}
		}
	}
	return false;
}

void DialogsWidget::searchReceived(bool fromStart, int count, QVector<Xmpp::Message*> messages, TaskId task) {
	const auto searching = _chatList->state() != DialogsInner::PlainListState;
	if (fromStart && searching) {
		const auto query = _messageQueryByTask.constFind(task);
		// The page is cached before the task check, so a reply overtaken by newer typing still
		// serves its own query later. Only first pages have an entry in the query map; the cache
		// therefore never holds later pages.
		if (query != _messageQueryByTask.cend()) {
			QVector<QString> ids;
			for (const auto message : messages) {
				if (message) {
					ids.append(message->uniqueId());
				}
			}
			_messageResultCache.insert(query.value(), ids);
			_messageQueryByTask.remove(task);
		}
	}
	if (task != _messageSearchTask) {
		return;
	}
	_chatList->searchReceived(messages, fromStart, count);
	// An empty page means the end of the results and stops further loading until a new query
	// resets the flag. Calling onListScroll last lets pages follow one another until enough rows
	// lie below the viewport.
	if (messages.isEmpty()) {
		_messageSearchComplete = true;
	}
	_messageSearchTask = nullptr;
	onListScroll();
}

void DialogsWidget::onListScroll() {
	_chatList->preloadAvatars(_listScroll->scrollPosition());
	if (_chatList->state() != DialogsInner::MessagesFoundState) {
		return;
	}
	const auto rows = _chatList->sectionPeers(DialogsInner::FilterSection).size()
		+ _chatList->sectionPeers(DialogsInner::PeopleSection).size()
		+ _chatList->foundMessageIds().size();
	// The next page is asked for while about three viewports of rows remain. With 40 rows of 60
	// and a viewport of 600, the limit is 2400 - 1800 = 600, so position 601 loads more. A short
	// list gives a negative limit and loads at once, without scrolling.
	const auto limit = rows * int(st::dlgHeight) - 3 * _listScroll->height();
	if (_listScroll->scrollPosition() > limit) {
		loadMoreSearchResults(_chatList->lastFoundMessageId());
	}
}

void DialogsWidget::loadMoreSearchResults(const QString &fromId) {
	// Pages are fetched one after another, each from the last found message. An empty start id
	// makes this a first page again, so its query is noted for the cache.
	if (_messageSearchTask || _messageSearchComplete) {
		return;
	}
	const auto task = _taskQueue->addTask(new MessageSearchTask(_messageSearchText, _inPeerFilter, fromId,
		kSearchPageSize, Xmpp::taskReply(this, &DialogsWidget::searchReceived)));
	_messageSearchTask = task;
	if (fromId.isEmpty()) {
		_messageQueryByTask.insert(task, _messageSearchText);
	}
}

// Users and groups are searched by separate requests whose replies may come in either order and
// share one section. The first part updates the shown list by the current request ids; the second
// fills the cache by the query each request was sent for, even if the field has moved on.
void DialogsWidget::onPeersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers) {
	if (result != Xmpp::XmppResultSuccess) {
		if (_usersRequestId == id) {
			_usersRequestId.clear();
		} else if (_groupsRequestId == id) {
			_groupsRequestId.clear();
		}
		return;
	}
	// The raw pointers are good for this call because the references in the argument hold the
	// records; the cache keeps names instead.
	QVector<Xmpp::Peer*> list;
	QStringList names;
	for (const auto &peer : peers) {
		if (peer) {
			list.append(peer.data());
			names.append(peer->name());
		}
	}
	if (id.isEmpty()) {
		_chatList->takePeopleResults(_peopleSearchText, list, true);
		_usersRequestId.clear();
		_groupsRequestId.clear();
		onListScroll();
	} else if (id == _usersRequestId) {
		// If the groups request is still open, this is the first reply and it replaces the
		// section. If groups came first, their id is already cleared and the users are added to
		// them. The groups branch mirrors this.
		const auto second = _groupsRequestId.isEmpty();
		_chatList->takePeopleResults(_peopleSearchText, list, !second);
		_usersRequestId.clear();
		onListScroll();
	} else if (id == _groupsRequestId) {
		const auto second = _usersRequestId.isEmpty();
		_chatList->takePeopleResults(_peopleSearchText, list, !second);
		_groupsRequestId.clear();
		onListScroll();
	}
	if (_chatList->state() != DialogsInner::PlainListState) {
		const auto query = _peopleQueryByRequest.constFind(id);
		if (query != _peopleQueryByRequest.cend()) {
			// The first reply of a pair replaces what the query held, the second adds to it.
			const auto key = query.value();
			_peopleQueryByRequest.remove(id);
			// For "anna" with a users and a groups request: the users reply finds the other one
			// pending, sets the entry and marks the key as filling. The groups reply then finds
			// the mark, adds only names not yet there and removes the mark, so a later search for
			// "anna" starts a new entry.
			const auto otherPending = std::any_of(_peopleQueryByRequest.cbegin(), _peopleQueryByRequest.cend(),
				[&](const QString &each) { return each == key; });
			auto &entry = _peopleResultCache[key];
			if (!_peopleCacheFilling.contains(key)) {
				entry = names;
			} else {
				for (const auto &name : qAsConst(names)) {
					if (!entry.contains(name)) {
						entry.append(name);
					}
				}
			}
			if (otherPending) {
				_peopleCacheFilling.insert(key);
			} else {
				_peopleCacheFilling.remove(key);
			}
		}
	}
}

void DialogsWidget::onSearchChannelResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info) {
	Q_UNUSED(info);
	// Both the request id and the key must be those of the latest search. The id is used up even
	// when the reply is an error, and the section then keeps what it showed.
	if (id != _channelRequestId || key != _channelSearchText) {
		return;
	}
	_channelRequestId.clear();
	if (errorcode == 0) {
		_chatList->takeChannelResults(_channelSearchText, resultIDs);
		onListScroll();
	}
}

void DialogsWidget::onSearchBotResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info) {
	Q_UNUSED(info);
	// Bots have their own id and key, so their reply and the channels' reply can come in either
	// order.
	if (id != _botRequestId || key != _botSearchText) {
		return;
	}
	_botRequestId.clear();
	if (errorcode == 0) {
		_chatList->takeBotResults(_botSearchText, resultIDs);
		onListScroll();
	}
}

void DialogsWidget::clearField() {
	// The update is not forced, so during the show animation only the field is emptied, and the
	// list follows when the last animation step forces an update.
	_filter->setText(QString());
	_filter->updatePlaceholder();
	onFilterUpdate(false);
}

// Goes back one step and tells whether there was anything to cancel. In a search within a chat
// with text typed, the first call clears the text and keeps the chat, the second leaves the chat,
// and a third returns false. In a narrow window, leaving the chat search also shows that chat
// again.
bool DialogsWidget::cancelSearch() {
	auto result = !_filter->text().isEmpty();
	if (!_addressShown) {
		_messageSearchTask = nullptr;
		if (!_inPeerFilter.isEmpty() && _filter->text().isEmpty()) {
			if (!cWideMode()) {
				const auto peer = Xmpp::peerData()->peer(_inPeerFilter);
				navigation().showPeerHistory(_inPeerFilter, peer ? peer->firstUnreadMessage() : QString());
			}
			_inPeerFilter.clear();
			_chatList->searchInPeer(QString());
			result = true;
		}
		_chatList->resetFilter();
	}
	clearField();
	return result;
}

void DialogsWidget::onCancelSearchInPeer() {
	// Unlike cancelSearch, this leaves the chat search in one step, whatever was typed, since
	// switchToDialog empties the field first.
	switchToDialog();
	_messageSearchTask = nullptr;
	const auto host = dialogsHost();
	if (!_inPeerFilter.isEmpty()) {
		if (!cWideMode() && !host->isSelectingPeer(false)) {
			const auto peer = Xmpp::peerData()->peer(_inPeerFilter);
			navigation().showPeerHistory(_inPeerFilter, peer ? peer->firstUnreadMessage() : QString());
		}
		_inPeerFilter.clear();
		_chatList->searchInPeer(QString());
	}
	_chatList->resetFilter();
	clearField();
	if (cWideMode() && !host->isSelectingPeer(false)) {
		emit cancelled();
	}
}

void DialogsWidget::onCancel() {
	// The second half sees the state after cancelSearch has run. In a plain search, one cancel
	// both clears the text and emits cancelled. While a peer is being chosen or a chat is still
	// being searched, the first cancel only clears the text.
	if (!cancelSearch() || (_inPeerFilter.isEmpty() && !dialogsHost()->isSelectingPeer(false))) {
		emit cancelled();
	}
}

void DialogsWidget::searchInPeer(const PeerName &peer) {
	// Both calls empty the field and the first may drop an earlier chat, so the new chat is set
	// only after them. The filter is then forced, because the text is empty as before and the
	// change of chat alone must rebuild the list.
	cancelSearch();
	switchToDialog();
	_inPeerFilter = peer;
	_chatList->searchInPeer(peer);
	_chatList->setFilterText(_filter->text(), true);
	onFilterUpdate(true);
	_filter->setFocus();
}

void DialogsWidget::searchMessagesFor(const QString &query, const QString &peer) {
	// The same query is not run twice, and an empty peer leaves the current chat limit in place.
	if (_filter->text() == query && (peer.isEmpty() || (!_inPeerFilter.isEmpty() && peer == _inPeerFilter))) {
		return;
	}
	if (!peer.isEmpty()) {
		_inPeerFilter = peer;
		_chatList->searchInPeer(peer);
	}
	_filter->setText(query);
	_filter->updatePlaceholder();
	onFilterUpdate(true);
	// The filter update may have started the delay timer; it is stopped because the search is sent
	// right here.
	_searchDelayTimer.stop();
	onSearchMessages(false);
}

bool DialogsWidget::selectContact(const QString &name, bool open) {
	clearField();
	const auto user = Xmpp::peerData()->user(name);
	if (!user) {
		return false;
	}
	const auto y = _chatList->addUserContact(user, true);
	// A result of -2 means an unknown peer and fails. With -1 there is no row to scroll to, yet
	// the call succeeds. With open false the contact is still added and selected, but the answer
	// is false and the scroll position stays.
	if (y < -1 || !open) {
		return false;
	}
	_chatList->refresh(false);
	if (y >= 0) {
		_listScroll->scrollToY(y);
	}
	return true;
}

// Thin operations of the hub.

void DialogsWidget::scrollChatListToTop() {
	// During a search the position is left alone, so incoming chats do not pull the results away
	// from the user.
	if (_filter->text().trimmed().isEmpty()) {
		_listScroll->scrollToY(0);
	}
}

void DialogsWidget::chatOrderChanged(History *history) {
	_chatList->moveChatRow(history);
}

void DialogsWidget::refreshChatRow(DialogRow *row) {
	_chatList->repaintChatRow(row);
}

void DialogsWidget::refreshChatRow(History *history, const QString &messageId) {
	_chatList->repaintHistoryRow(history, messageId);
}

void DialogsWidget::itemRemoved(HistoryItem *item) {
	_chatList->itemRemoved(item);
}

bool DialogsWidget::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	return _chatList->itemReplaced(oldItem, newItem);
}

void DialogsWidget::previousChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer,
	QString &outMessageId) const {
	// While the list is hidden behind the address book, the output arguments keep what the caller
	// put in.
	if (!_chatList->isHidden()) {
		_chatList->previousChatOf(inPeer, inMessageId, outPeer, outMessageId);
	}
}

void DialogsWidget::nextChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer,
	QString &outMessageId) const {
	if (!_chatList->isHidden()) {
		_chatList->nextChatOf(inPeer, inMessageId, outPeer, outMessageId);
	}
}

void DialogsWidget::bringChatIntoView(const QString &peer, const QString &messageId) {
	_chatList->bringChatIntoView(peer, messageId);
}

void DialogsWidget::dropChat(const QString &peer) {
	clearField();
	_chatList->dropChat(peer);
}

void DialogsWidget::dropContact(const QString &peer) {
	clearField();
	_chatList->dropContact(peer);
}

void DialogsWidget::clearAll() {
	cancelSearch();
	_chatList->clearAll();
}

DialogsIndexed &DialogsWidget::contactsList() {
	return _chatList->contactsList();
}

DialogsIndexed &DialogsWidget::groupsList() {
	return _chatList->groupsList();
}

DialogsIndexed &DialogsWidget::dialogsList() {
	return _chatList->dialogsList();
}

void DialogsWidget::onDialogMoved(int movedFrom, int movedTo) {
	const auto top = _listScroll->scrollPosition();
	// A row that jumps from below the viewport's top to above it pushes the visible rows down by
	// one. With rows of 60, position 300 and a move from 600 to 0, scrolling to 360 keeps the same
	// chats in view. At position 0 nothing is adjusted, so the risen chat is seen.
	if (movedTo < top && top < movedFrom) {
		_listScroll->scrollToY(top + int(st::dlgHeight));
	}
}

// Layout and painting.

void DialogsWidget::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	_filter->setGeometry(int(st::dlgPaddingHor), int(st::dlgFilterPadding), w - 2 * int(st::dlgPaddingHor),
		_filter->height());
	_cancelSearch->move(w - _cancelSearch->width() - int(st::dlgPaddingHor), _filter->y());
	const auto t = _filter->y() + _filter->height();
	// The space beside the two buttons is split into three equal gaps. At width 300 with buttons
	// of 60, the gap is 60 and they stand at 60 and 180.
	const auto g = (w - _chatListSwitch->width() - _addressBookSwitch->width()) / 3;
	const auto strip = int(st::dialogSwitcherHeight);
	_chatListSwitch->move(g, t + (strip - _chatListSwitch->height()) / 2);
	_addressBookSwitch->move(w - g - _addressBookSwitch->width(), t + (strip - _addressBookSwitch->height()) / 2);
	_switchShadow->setGeometry(0, t + strip - int(st::lineWidth), w, int(st::lineWidth));
	const auto plain = _addressShown ? _filter->text().isEmpty() : (_chatList->state() == DialogsInner::PlainListState);
	layoutList(plain ? strip : int(st::dlgFilterPadding));
	placeSecurityButtons();
}

void DialogsWidget::placeSecurityButtons() {
	// Above the window's connecting bar while it covers the bottom of the column.
	const QPoint corner(width() - _securityOn->width() - 10, height() - _bottomCover - _securityOn->height() - 10);
	_securityOn->move(corner);
	// At most one of the two buttons is visible at a time, so they share one place and the second
	// takes the first one's size.
	_securityOff->setGeometry(QRect(corner, _securityOn->size()));
}

void DialogsWidget::setBottomCover(int height) {
	if (_bottomCover != height) {
		_bottomCover = height;
		placeSecurityButtons();
	}
}

void DialogsWidget::updateSecurityButtons() {
	// Runs at the end of each ordinary paint, so a change of server, settings or mode needs only a
	// repaint to show here. When the server supports plain mode and the user's settings do not
	// hide the switch, exactly one button shows: the one that changes to the other mode.
	const auto server = Xmpp::server();
	if (server && server->supportPlainMode) {
		const auto self = Xmpp::self();
		if (!self.isEmpty() && Xmpp::userSettings(Xmpp::selfJid(), false)->secModeSwitchHidden) {
			_securityOn->hide();
			_securityOff->hide();
		} else {
			_securityOff->setVisible(cSecurityMode());
			_securityOn->setVisible(!cSecurityMode());
		}
	} else {
		_securityOn->hide();
		_securityOff->hide();
	}
}

void DialogsWidget::paintEvent(QPaintEvent *e) {
	if (boxLayerHost().isRectCovered(this, e->rect())) {
		return;
	}
	Painter p(this);
	const auto r = e->rect();
	if (r != rect()) {
		p.setClipRect(r);
	}
	if (_showAnimation.isRunning()) {
		// Source rectangles of a pixmap count device pixels, target rectangles count widget units.
		// At ratio 2, with the under offset at -50 and the over offset at 200, the source starts
		// at 100 and is 400 wide.
		const auto ratio = devicePixelRatioF();
		if (_overOffset.current() > 0) {
			p.drawPixmap(QRect(0, 0, _overOffset.current(), height()), _ownPicture,
				QRect(int(-_underOffset.current() * ratio), 0, int(_overOffset.current() * ratio), int(height() * ratio)));
			p.setOpacity(_shadeLevel.current() * double(st::slideFadeOut));
			p.fillRect(0, 0, _overOffset.current(), height(), st::black->brush);
			p.setOpacity(1);
		}
		p.drawPixmap(_overOffset.current(), 0, _previousPicture);
		p.setOpacity(_shadeLevel.current());
		p.drawPixmap(QRect(_overOffset.current() - int(st::slideShadow.width()), 0, int(st::slideShadow.width()), height()),
			spriteSheet(), st::slideShadow);
		p.setOpacity(1);
		return;
	}
	// Only the bands that no child covers are filled, each cut to the area being painted. If the
	// chats end above the bottom of the scroll area, the lower band begins right after the last
	// row.
	const auto fill = [&](const QRect &band) {
		const auto part = band.intersected(r);
		if (!part.isEmpty()) {
			p.fillRect(part, st::white->brush);
		}
	};
	if (_listScroll->isHidden()) {
		if (_addressBook->isHidden()) {
			fill(rect());
		} else {
			fill(QRect(0, 0, width(), _addressBook->y()));
			fill(QRect(0, _addressBook->y() + _addressBook->height(), width(), height()));
		}
	} else {
		fill(QRect(0, 0, width(), _listScroll->y()));
		const auto bottom = _listScroll->y() + qMin(_listScroll->height(), _chatList->height());
		fill(QRect(0, bottom, width(), height() - bottom));
	}
	updateSecurityButtons();
}

void DialogsWidget::startShowAnimation(const QPixmap &previous) {
	_previousPicture = previous;
	_showAnimation.stop();
	// The picture is taken with the animation stopped, or paintEvent would draw a frame of the
	// slide into it, and before the children are hidden, or they would be missing from it. They
	// are hidden afterwards so they do not cover the two moving pictures.
	_ownPicture = grabWidget(this);
	_listScroll->hide();
	_filter->hide();
	_cancelSearch->hide();
	const auto shift = int(std::floor(double(st::slideShift) * width()));
	_underOffset = anim::IntValue(-shift, 0);
	_overOffset = anim::IntValue(0, width());
	_shadeLevel = anim::FloatValue(1., 0.);
	_showAnimation.start();
	show();
}

bool DialogsWidget::animStep_show(double ms) {
	const auto dt = ms / double(st::slideDuration);
	auto result = true;
	if (dt >= 1) {
		_underOffset.finish();
		_overOffset.finish();
		_shadeLevel.finish();
		// The pictures are needed only for the slide and are released at once. The list comes back
		// only if the address book is not the chosen panel. The forced update passes even if the
		// animation still counts as running, and must follow the return of the field and list.
		_ownPicture = _previousPicture = QPixmap();
		_listScroll->setVisible(!_addressShown);
		_filter->show();
		onFilterUpdate(true);
		activate();
		result = false;
	} else {
		_underOffset.update(dt, st::slideFunction);
		_overOffset.update(dt, st::slideFunction);
		_shadeLevel.update(dt, st::slideFunction);
	}
	update();
	return result;
}

// The chat list and the address book.

void DialogsWidget::startSwitch(int from, int to, bool toAddress) {
	// A switch pressed while the other one still runs ends it first; each finishing step looks at
	// the mode in effect, so a quick double switch never hides the panel now wanted.
	if (_switchAnimation) {
		_switchAnimation->stop();
	}
	const auto animation = new QPropertyAnimation(_addressBook, "leftPos", this);
	animation->setDuration(kSwitchDuration);
	animation->setStartValue(from);
	animation->setEndValue(to);
	connect(animation, &QPropertyAnimation::finished, this, [this, toAddress] {
		// The first load of the address book waits for the end of the slide, and the chat list is
		// hidden only then because it stays visible beside the moving panel. The checks of the
		// mode flag keep an outdated slide from hiding the wrong panel.
		if (toAddress && _addressShown) {
			_addressBook->startFirstLoad();
			_listScroll->hide();
			_chatList->hide();
		} else if (!toAddress && !_addressShown) {
			_addressBook->hide();
		}
	});
	_switchAnimation = animation;
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DialogsWidget::switchToAddress() {
	// The mode is set before the field is emptied, since a resulting text change goes to the panel
	// the flag names.
	_addressShown = true;
	_chatListSwitch->setImage(artPicture("switcherDialog"));
	_addressBookSwitch->setImage(artPicture("switcherAddressSelect"));
	_filter->setText(QString());
	_filter->updatePlaceholder();
	_filter->setPlaceholder(lang(lng_public_user_filter));
	// The address book starts just outside the right edge of the list and slides over it. Raising
	// it would cover the security buttons, so they are raised again afterwards.
	_addressBook->setGeometry(_listScroll->x() + _listScroll->width(), _listScroll->y(), _listScroll->width(),
		_listScroll->height());
	_addressBook->raise();
	_addressBook->show();
	_securityOn->raise();
	_securityOff->raise();
	startSwitch(_listScroll->x() + _listScroll->width(), _listScroll->x(), true);
	update();
}

void DialogsWidget::switchToDialog() {
	// Can be called with the chat list already shown; it then just clears the field and updates
	// the filter, with no slide.
	const auto wasAddress = _addressShown;
	_addressShown = false;
	_chatListSwitch->setImage(artPicture("switcherDialogSelect"));
	_addressBookSwitch->setImage(artPicture("switcherAddress"));
	_filter->setText(QString());
	_filter->updatePlaceholder();
	_filter->setPlaceholder(filterPlaceholder());
	_listScroll->show();
	_chatList->show();
	if (wasAddress) {
		// The slide starts from the panel's current position, so turning back halfway does not
		// jump. It must start before the forced filter update below: layoutList leaves the
		// position alone only while a slide is running.
		startSwitch(_addressBook->x(), _listScroll->x() + _listScroll->width(), false);
	}
	_addressBook->setSearchText(QString());
	onFilterUpdate(true);
	update();
}

void DialogsWidget::addressChoose(QString name) {
	const auto peer = name.isEmpty() ? nullptr : Xmpp::peerData()->peer(name);
	if (!peer) {
		return;
	}
	const auto host = dialogsHost();
	// While the host waits for a peer to be chosen, a contact is offered to it. Any other peer,
	// and a contact at other times, opens the profile.
	if (host->isSelectingPeer(false) && Xmpp::peerData()->isContact(name)) {
		host->offerPeer(name);
	} else {
		navigation().showPeerProfile(name);
	}
}

void DialogsWidget::addressDoubleSelect(QString name) {
	const auto peer = name.isEmpty() ? nullptr : Xmpp::peerData()->peer(name);
	if (!peer) {
		return;
	}
	const auto host = dialogsHost();
	// A contact opens its chat. Someone else can be written to only if the server adds friends by
	// itself; otherwise the call ends here and the address book stays open with its search text.
	if (Xmpp::peerData()->isContact(name)) {
		navigation().showPeerHistory(name, QString());
	} else if (const auto server = Xmpp::server(); server && server->autoAddFriend) {
		host->notifyProfileToSendMessage(name);
	} else {
		return;
	}
	cancelSearch();
	switchToDialog();
}

void DialogsWidget::onSecurityModeOn() {
	dialogsHost()->toggleSecurityMode();
}

void DialogsWidget::onSecurityModeOff() {
	dialogsHost()->toggleSecurityMode();
}

void DialogsWidget::keyPressEvent(QKeyEvent *e) {
	// Ignored keys travel on to the parent widget, which lets Escape and all keys typed over the
	// address book be handled there.
	if (_addressShown || e->key() == Qt::Key_Escape) {
		e->ignore();
		return;
	}
	const auto state = _chatList->state();
	switch (e->key()) {
	case Qt::Key_Return:
	case Qt::Key_Enter:
		// Enter opens the selected entry. With none selected, it takes the first one, but during
		// filtering only if local matches exist and the message search has ended; otherwise it
		// starts the search at once instead of waiting for the delay.
		if (_chatList->choosePeer()) {
			return;
		}
		if (state == DialogsInner::PlainListState || state == DialogsInner::MessagesFoundState
			|| (state == DialogsInner::FilteringState && _chatList->hasLocalMatches() && _messageSearchComplete)) {
			_chatList->moveSelection(1);
			_chatList->choosePeer();
		} else {
			onSearchMessages(false);
		}
		return;
	case Qt::Key_Down:
		_chatList->selectUnderCursor(false, false);
		_chatList->moveSelection(1);
		return;
	case Qt::Key_Up:
		_chatList->selectUnderCursor(false, false);
		_chatList->moveSelection(-1);
		return;
	case Qt::Key_PageDown:
		_chatList->selectUnderCursor(false, false);
		_chatList->moveSelectionByPage(_listScroll->height(), 1);
		return;
	case Qt::Key_PageUp:
		_chatList->selectUnderCursor(false, false);
		_chatList->moveSelectionByPage(_listScroll->height(), -1);
		return;
	default:
		e->ignore();
	}
}

// Drag and drop.

void DialogsWidget::setDragOverList(bool over) {
	// Drag moves call this again and again; only a real change reaches the host, so the chooser
	// opens once on entry and is cancelled once on leaving.
	if (over == _dragOverList) {
		return;
	}
	_dragOverList = over;
	if (over) {
		dialogsHost()->showForwardChooser();
	} else {
		dialogsHost()->dialogsCancelled();
	}
}

void DialogsWidget::dragEnterEvent(QDragEnterEvent *e) {
	const auto host = dialogsHost();
	if (host->isSelectingPeer(false)) {
		return;
	}
	if (_addressShown || _listScroll->isHidden() || _chatList->state() != DialogsInner::PlainListState) {
		return;
	}
	// The flag is reset directly, without telling the host, so that each drag starts outside the
	// list and entering it counts as a change. The kind of drag is kept for the move and leave
	// handlers; forwards count only in the wide layout.
	_dragOverList = false;
	_dragIsForward = isForwardDrag(e->mimeData()) && cWideMode();
	if (_dragIsForward) {
		e->setDropAction(Qt::CopyAction);
		e->accept();
		setDragOverList(_listScroll->geometry().contains(e->pos()));
	} else if (host->historyDragState(e->mimeData()) != 0) {
		e->setDropAction(Qt::CopyAction);
		e->accept();
	}
	_dropChooseTimer.stop();
}

void DialogsWidget::dragMoveEvent(QDragMoveEvent *e) {
	if (_listScroll->geometry().contains(e->pos())) {
		if (_dragIsForward) {
			setDragOverList(true);
		} else {
			// Each move starts the delay again, so files or text held still over a chat open it.
			// Forwards use the host's chooser instead and need no timer.
			_dropChooseTimer.start(kDropChooseDelay);
		}
		const auto peer = _chatList->selectUnderDrag(mapToGlobal(e->pos()));
		if (!peer.isEmpty() && canDropOn(peer)) {
			e->setDropAction(Qt::CopyAction);
			e->accept();
			return;
		}
	} else {
		if (_dragIsForward) {
			setDragOverList(false);
		}
		// During a drag the list gets no leave event of its own, so one is sent to it to end the
		// highlighting of the row last under the cursor.
		QEvent leave(QEvent::Leave);
		QCoreApplication::sendEvent(_chatList, &leave);
	}
	e->setDropAction(Qt::IgnoreAction);
	e->ignore();
}

void DialogsWidget::dragLeaveEvent(QDragLeaveEvent *e) {
	if (_dragIsForward) {
		setDragOverList(false);
	} else {
		_dropChooseTimer.stop();
	}
	QEvent leave(QEvent::Leave);
	QCoreApplication::sendEvent(_chatList, &leave);
	e->accept();
}

void DialogsWidget::dropEvent(QDropEvent *e) {
	// The timer stops first, so a chat is not opened by the delay after the drop has been handled.
	// The row is then looked up again at the drop position, and an empty spot takes nothing.
	_dropChooseTimer.stop();
	if (_addressShown || _listScroll->isHidden() || _chatList->state() != DialogsInner::PlainListState
		|| !_listScroll->geometry().contains(e->pos())) {
		return;
	}
	const auto peer = _chatList->selectUnderDrag(mapToGlobal(e->pos()));
	if (peer.isEmpty()) {
		return;
	}
	e->acceptProposedAction();
	dialogsHost()->dropOnPeer(peer, e->mimeData());
}

void DialogsWidget::onChooseByDrag() {
	// Opens the row that the last drag move selected through selectUnderDrag.
	_chatList->choosePeer();
}
