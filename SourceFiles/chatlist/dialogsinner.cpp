/*
 * Draws the chat list and, while a filter is set, the sections that replace it: matching chats,
 * people, channels, bots and messages. _state picks the face. In the plain list the selection is
 * the row pointer _selectedRow; in the others it is one index per section in _selected, and
 * positions come from the section offsets. Results are kept as peer names and message ids and
 * looked up when used, since records may go in between. Changes to the rows end in refresh, which
 * sets the height, and choices leave through dialogsHost or the navigation.
 */
#include "chatlist/dialogsinner.h"

#include "core/navigation.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "chatlist/dialogshost.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "boxes/organizationinner.h"
#include "core/hosts.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/text/search_keys.h"
#include "gui/text/text.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_options.h"
#include "gui/text/word_split.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppslices.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

// A function's static is built on first use, so the slot is ready even when another file's static
// set-up asks for it before this file's own has run.
Hosts::Slot<DialogsHost> &hostSlot() {
	static Hosts::Slot<DialogsHost> slot("DialogsHost");
	return slot;
}

// The comma expression is there for its side effect: it builds the slot while the program starts,
// instead of at the first call that needs a host.
const bool kHostRegistered = (hostSlot(), true);

int rowHeight() {
	return int(st::dlgHeight);
}

int barHeight() {
	return int(st::searchedBarHeight);
}

// The chat rows are found by peer and painted by position; the list is not searched by letters (the
// filter asks the peer store), so a chat lives in the main list only and a move walks one list.
History::DialogLinks chatRowLinks(DialogsIndexed &dialogs, History *history) {
	History::DialogLinks links;
	if (const auto row = dialogs.list().appendRow(history)) {
		// moveChatRow looks the row up under this same key. If no row was made the map stays
		// empty, and an empty map is what the rest of this class reads as "not in the chat list".
		links.insert(QChar(0), row);
	}
	return links;
}

// Judged by the links kept in the history, not by a walk through the list. That holds only while
// every removal of a row also clears the links, as dropChat and clearAll do.
bool hasChatRow(const QString &peer) {
	const auto history = App::findHistory(peer);
	return history && !history->dialogLinks().isEmpty();
}

} // namespace

void setDialogsHost(DialogsHost *host) {
	hostSlot().install(host);
}

DialogsHost *dialogsHost() {
	return &hostSlot().get();
}

bool dialogsHostInstalled() {
	return hostSlot().installed();
}

DialogsInner::DialogsInner(QWidget *parent)
: SplittedWidget(parent)
, _dialogs(ChatListSortByOrder)
, _contacts(ChatListSortByName, false)
, _groups(ChatListSortByName, false)
, _startChat(new LinkButton(this, lang(lng_start_chat_button), st::btnDefLink))
, _startChatSecurity(new LinkButton(this, lang(lng_start_chat_button_open_security), st::btnDefLink))
, _leaveChatSearch(new IconedButton(this, st::btnCancelSearch)) {
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, SIGNAL(userAndGroupInform()), this, SLOT(update()));
		connect(manager, &Xmpp::XmppManager::peerUnreadUpdate, this, &DialogsInner::onUpdateDialog);
		connect(manager, &Xmpp::XmppManager::deleteDialog, this, &DialogsInner::onDeleteDialog);
		connect(manager, &Xmpp::XmppManager::msgAttentionChanged, this, &DialogsInner::onMsgAttentionChanged);
		connect(manager, &Xmpp::XmppManager::groupTopConfirmed, this, &DialogsInner::onGroupTopConfirmed);
		connect(manager, &Xmpp::XmppManager::peersUserUpdated, this, [this](Xmpp::User *) { update(); });
		connect(manager, &Xmpp::XmppManager::peersGroupUpdated, this, [this](Xmpp::Group *) { update(); });
	}
	boxLayerHost().followImageLoaded(this, [this] { update(); });
	// Renamed peers move in the name-sorted lists; new pictures repaint.
	connect(Xmpp::peerSignals(), &Xmpp::PeerSignals::peerNameChanged, this, &DialogsInner::onPeerNameChanged);
	connect(Xmpp::peerSignals(), &Xmpp::PeerSignals::peerPhotoChanged, this, [this](Xmpp::Peer *) { onPeerPhotoChanged(); });
	// The handler is shared by the whole program and holds this widget's pointer, so the
	// destructor has to take it back.
	setDialogRowReplacedHandler([this](DialogRow *row, DialogRow *replacedBy) { onDialogRowReplaced(row, replacedBy); });
	connect(_startChat, &LinkButton::clicked, this, &DialogsInner::onStartChat);
	connect(_startChatSecurity, &LinkButton::clicked, this, &DialogsInner::onStartChatOpenSecurity);
	connect(_leaveChatSearch, &IconedButton::clicked, this, &DialogsInner::cancelSearchInPeer);
	_leaveChatSearch->hide();
	refresh(false);
}

// The row handler goes first, so that rows dying with the lists below do not call into a widget
// half destroyed. The menu is cut loose from this widget for the same reason: its own end would
// otherwise reach onMenuDestroyed.
DialogsInner::~DialogsInner() {
	setDialogRowReplacedHandler(nullptr);
	dropFoundMessages(true);
	if (_menu) {
		_menu->disconnect(this);
	}
}

// The model.

void DialogsInner::dialogsReceived(const QMap<QString, Xmpp::Dialog> &dialogs) {
	PEXI_LOG_INFO(QStringLiteral("recv %1 dialogs").arg(dialogs.size()));
	// Rows are kept in order as they come; a chat that is already listed (its last message was
	// just set) keeps its one row.
	for (auto i = dialogs.cend(); i != dialogs.cbegin();) {
		// The walk goes from the last key to the first, and cend() stands past the last entry, so
		// the step back comes before the first read.
		--i;
		const auto history = App::allHistories().getOrCreate(i.value().peer, i.value().unreadCount);
		if (!history || !history->peer() || !history->dialogLinks().isEmpty()) {
			continue;
		}
		history->dialogLinks() = chatRowLinks(_dialogs, history);
	}
	boxLayerHost().updateCounter();
	// With nothing selected yet the first row becomes the selection, so the keyboard has a place
	// to start from.
	if (!_selectedRow && _dialogs.list().count()) {
		_selectedRow = _dialogs.list().begin();
		_selectionOffList = false;
	}
	refresh(false);
}

// Puts a chat at the place its order asks for, making its row first if it has none. The row is
// added at the end and then sorted like any other, so both cases give an old and a new offset.
// dialogMoved goes out before any repaint, and its receiver may scroll the view in answer.
void DialogsInner::moveChatRow(History *history) {
	if (!history || !history->peer()) {
		return;
	}
	const auto isNew = history->dialogLinks().isEmpty();
	if (isNew) {
		history->dialogLinks() = chatRowLinks(_dialogs, history);
	}
	const auto row = history->dialogLinks().value(QChar(0));
	// No row could be made, so there is nothing to sort or to report.
	if (!row) {
		return;
	}
	const auto movedFrom = row->pos() * rowHeight();
	_dialogs.resortByOrder(history->dialogLinks());
	const auto movedTo = row->pos() * rowHeight();
	emit dialogMoved(movedFrom, movedTo);
	if (isNew) {
		// A batch grows the list once at its end; a row placed above the view grows it at once, so
		// that the view's scroll past the next such rows reaches as far as without the batch.
		if (_rowBatch > 0 && movedTo >= -y()) {
			_rowBatchGrew = true;
		} else {
			refresh(false);
		}
	} else if (_state == PlainListState && movedFrom != movedTo) {
		// The rows from the old place to the new one shift by one; only those on screen are painted
		// again, and a move outside the view (most of a burst of messages) paints nothing. The view
		// is taken after dialogMoved, which may have scrolled it.
		const auto band = QRect(0, qMin(movedFrom, movedTo), fullWidth(), qAbs(movedFrom - movedTo) + rowHeight());
		// For a move from row 7 to row 2 the band starts at row 2 and is (7 - 2) + 1 = 6 rows
		// high, so it takes in both ends. If only rows 4 to 12 are on screen, rows 4 to 7 are
		// painted.
		const auto shown = band.intersected(shownRect());
		if (!shown.isEmpty()) {
			update(shown);
		}
	}
}

// Batches nest: each start needs its own finish, and only the last finish lays the list out.
void DialogsInner::startRowBatch() {
	++_rowBatch;
}

void DialogsInner::finishRowBatch() {
	// The test for a positive count makes a finish without a start harmless. The grown mark is
	// read and reset only when the outermost batch closes, so an inner finish leaves it for the
	// outer one.
	if (_rowBatch > 0 && --_rowBatch == 0 && std::exchange(_rowBatchGrew, false)) {
		refresh(false);
	}
}

QRect DialogsInner::shownRect() const {
	const auto all = QRect(0, 0, fullWidth(), height());
	const auto viewport = parentWidget();
	// The widget is moved inside its parent to scroll, so -y() is the first visible pixel: at y()
	// = -300 in a parent 500 high, the pixels 300 to 799 are shown. Without a parent the whole
	// widget counts as shown.
	return viewport ? all.intersected(QRect(0, -y(), fullWidth(), viewport->height())) : all;
}

void DialogsInner::dropChat(const QString &peer) {
	// The selection points straight at a row of the list, so it is let go before removePeer takes
	// that row away.
	if (_selectedRow && _selectedRow->history && _selectedRow->history->peerName() == peer) {
		_selectedRow = nullptr;
	}
	const auto history = App::findHistory(peer);
	if (const auto record = history ? history->peer() : Xmpp::peerData()->peer(peer)) {
		_dialogs.removePeer(record, nullptr);
		_contacts.removePeer(record, nullptr);
		_groups.removePeer(record, nullptr);
	}
	if (history) {
		// The links point at the row just removed. Left in place, they would make moveChatRow sort
		// a row that is gone instead of making a new one when the chat comes back.
		history->dialogLinks().clear();
		boxLayerHost().clearHistoryNotifications(history);
	}
	dialogsHost()->dialogsUpdated();
	refresh(false);
}

// Takes the peer out of the list by name that holds it, contacts for a user and groups for
// anything else. Its chat row and the links in its history stay, so an existing chat remains
// listed; only a selection on it is dropped.
void DialogsInner::dropContact(const QString &peer) {
	if (_selectedRow && _selectedRow->history && _selectedRow->history->peerName() == peer) {
		_selectedRow = nullptr;
	}
	const auto history = App::findHistory(peer);
	if (const auto record = history ? history->peer() : Xmpp::peerData()->peer(peer)) {
		(record->isUser() ? _contacts : _groups).removePeer(record, nullptr);
	}
	refresh(false);
}

// Files the peer in the list by name that fits and tells where its chat row is. The result is -2
// when there is no usable record or history, -1 when the peer has no chat row, and else the row's
// top in pixels, such as 2 * rowHeight() for the third row. A group without the user as a member
// gives 0 and is not listed, whatever select asks.
int DialogsInner::addPeer(Xmpp::Peer *peer, bool select) {
	if (!peer || !Xmpp::peerData()->peer(peer->name())) {
		return -2;
	}
	const auto history = App::historyForPeer(peer->name());
	if (!history || !history->peer()) {
		return -2;
	}
	// Muting follows the peer's push setting, except that the user's own chat is not muted by it.
	history->setMuted(!peer->pushState() && !peer->isSelf());
	if (peer->isUser()) {
		_contacts.addSortedByName(history);
	} else if (const auto group = peer->asGroup()) {
		if (!group->isMember(Xmpp::self())) {
			return 0;
		}
		_groups.addSortedByName(history);
	}
	const auto row = _dialogs.list().rowFor(peer->name());
	if (!row) {
		return -1;
	}
	if (select) {
		_selectedRow = row;
		_selectionOffList = false;
	}
	return row->pos() * rowHeight();
}

// Like addPeer, but the peer must be known as a user, and the push setting is applied without the
// exception for the user's own chat. The results mean the same: -2 for no record or history, -1
// for no chat row, else the row's top in pixels.
int DialogsInner::addUserContact(Xmpp::Peer *peer, bool select) {
	const auto user = peer ? Xmpp::peerData()->user(peer->name()) : nullptr;
	if (!user) {
		return -2;
	}
	const auto history = App::historyForPeer(user->name());
	if (!history || !history->peer()) {
		return -2;
	}
	history->setMuted(!user->pushState());
	_contacts.addSortedByName(history);
	const auto row = _dialogs.list().rowFor(user->name());
	if (!row) {
		return -1;
	}
	if (select) {
		_selectedRow = row;
		_selectionOffList = false;
	}
	return row->pos() * rowHeight();
}

void DialogsInner::refreshPeer(Xmpp::Peer *peer) {
	addPeer(peer, false);
	refresh(false);
}

void DialogsInner::peersFetched(const QVector<Xmpp::Peer*> &peers) {
	// By name: a record may go before its turn comes.
	_fetching.reserve(_fetching.size() - _fetched + peers.size());
	for (const auto peer : peers) {
		if (peer) {
			_fetching.append(peer->name());
		}
	}
	addFetchedSlice();
}

void DialogsInner::namesFetched(const QStringList &names) {
	_fetching.reserve(_fetching.size() - _fetched + names.size());
	for (const auto &name : names) {
		if (!name.isEmpty()) {
			_fetching.append(name);
		}
	}
	addFetchedSlice();
}

// Works through _fetching with _fetched as the cursor; names added while a turn is waiting join
// the same queue. The queue is emptied only when the cursor reaches its end, so both must be reset
// together, as clearAll does. A turn that fires after clearAll finds 0 of 0 names left and only
// refreshes.
void DialogsInner::addFetchedSlice() {
	// The first slice at once, the rest a slice each turn: fifty thousand contacts added and sorted
	// held the window for 120 ms.
	const Xmpp::Slice slice;
	const auto peers = Xmpp::peerData();
	while (_fetched < _fetching.size()) {
		addPeer(peers->peer(_fetching.at(_fetched++)), false);
		// The clock is asked after a peer was added, not before, so that each turn moves on by at
		// least one name even when the slice is already used up.
		if (slice.over()) {
			break;
		}
	}
	if (_fetched == _fetching.size()) {
		_fetching.clear();
		_fetched = 0;
	} else if (!_fetchTurnWaits) {
		// At most one turn waits at a time; without this mark, each batch that arrives during a
		// long fetch would start a timer chain of its own.
		_fetchTurnWaits = true;
		QTimer::singleShot(0, this, [this] {
			_fetchTurnWaits = false;
			addFetchedSlice();
		});
	}
	refresh(false);
}

// Sets the widget's height from what the current face holds, so it must run after any change in
// the number of rows. An empty chat list keeps a fixed height for its notice, and once the
// contacts have arrived it shows one of two buttons: start a chat in the security mode, or switch
// that mode on outside it.
void DialogsInner::refresh(bool toTop) {
	int h = 0;
	if (_state == PlainListState) {
		h = _dialogs.list().count() * rowHeight();
		if (h) {
			_startChat->hide();
			_startChatSecurity->hide();
		} else {
			h = int(st::noContactsHeight);
			if (cContactsReceived()) {
				_startChat->setVisible(cSecurityMode());
				_startChatSecurity->setVisible(!cSecurityMode());
			} else {
				_startChat->hide();
				_startChatSecurity->hide();
			}
		}
	} else {
		_startChat->hide();
		_startChatSecurity->hide();
		h = searchedOffset() + int(_foundMessages.size()) * rowHeight();
		// searchedOffset() already counts the heading above the messages. While filtering without
		// any message found, and not inside one chat, that heading is not painted, so its height
		// is taken off: three matching chats and nothing else need three rows.
		if (_state == FilteringState && _foundMessages.empty() && _searchInPeer.isEmpty()) {
			h -= barHeight();
		}
	}
	// The new height comes before the request to scroll, so that the scroll works on the range the
	// list now has.
	resizeToHeight(h);
	if (toTop) {
		emit mustScrollTo(0, 0);
		preloadAvatars(0);
	}
	update();
}

// Empties the lists for a fresh start, raw pointers first: the selection and the links in the
// histories are cleared before _dialogs drops the rows they point at. The queue of fetched names
// goes too, so that a waiting turn does not fill the lists again. _state is kept and the height is
// not set here; that takes a refresh.
void DialogsInner::clearAll() {
	_fetching.clear();
	_fetched = 0;
	_selectedRow = nullptr;
	_selectionOffList = false;
	_filtered.clear();
	_filter.clear();
	for (auto &index : _selected) {
		index = -1;
	}
	dropFoundMessages(true);
	_contacts.clear();
	_groups.clear();
	for (const auto history : App::allHistories().all()) {
		history->dialogLinks().clear();
	}
	_dialogs.clear();
}

// Slots of the session and the hub.

void DialogsInner::onUpdateDialog(QString peer) {
	boxLayerHost().updateCounter();
	repaintPeerRow(peer);
}

void DialogsInner::onDeleteDialog(QString peer) {
	const auto record = Xmpp::peerData()->peer(peer);
	// Conversations with customer service are kept even when the session reports them deleted.
	if (!record || record->isCustomerService()) {
		return;
	}
	// The news came from the session, so the server is not told again; onContextClearHistorySure,
	// where the user decides, passes true instead.
	dialogsHost()->deleteConversation(peer, true, false);
}

void DialogsInner::onMsgAttentionChanged(QString group, QString uuid) {
	Q_UNUSED(uuid);
	if (Xmpp::peerData()->peer(group)) {
		repaintPeerRow(group);
	}
}

void DialogsInner::onGroupTopConfirmed(QString group) {
	if (Xmpp::peerData()->peer(group)) {
		repaintPeerRow(group);
	}
}

void DialogsInner::onPeerNameChanged(Xmpp::Peer *peer, QString oldName, QString oldPinyinName) {
	// The chat rows keep their order; the lists by name sort again.
	_contacts.peerRenamed(peer, oldName, oldPinyinName);
	_groups.peerRenamed(peer, oldName, oldPinyinName);
	update();
}

void DialogsInner::onPeerPhotoChanged() {
	update();
}

// Keeps _selectedRow from pointing at a row object that the list has swapped for another. If
// nothing takes its place, newRow is null and the selection simply ends.
void DialogsInner::onDialogRowReplaced(DialogRow *oldRow, DialogRow *newRow) {
	if (_selectedRow == oldRow) {
		_selectedRow = newRow;
	}
}

void DialogsInner::onStartChat() {
	dialogsHost()->startChat();
}

void DialogsInner::onStartChatOpenSecurity() {
	dialogsHost()->toggleSecurityMode();
}

// Painting.

bool DialogsInner::isSelf(const QString &peer) const {
	// The check for an empty name matters while no account id is known: two empty strings would
	// compare equal, and a missing peer would pass for the user.
	return !peer.isEmpty() && peer == Xmpp::self();
}

// Paints the part of the list that meets the region, in the face _state picks. With paintingOther
// set the row painters fill in backgrounds and leave out text and pictures, and the clip is left
// as the caller set it. The offsets used here must agree with refresh and onUpdateSelected, or
// clicks would land on other rows than the ones seen.
void DialogsInner::paintRegion(Painter &p, const QRegion &region, bool paintingOther) {
	QRegion original(region);
	if (layoutDirection() == Qt::RightToLeft) {
		// In a right-to-left layout the region is counted from the other part of the split widget,
		// so it is shifted back by that part's width first.
		original.translate(-otherWidth(), 0);
	}
	const auto r = original.boundingRect();
	if (boxLayerHost().isRectCovered(this, r)) {
		return;
	}
	if (!paintingOther) {
		p.setClipRect(r);
	}
	const auto w = fullWidth();
	const auto host = dialogsHost();
	const auto current = host->currentPeer();
	if (_state == PlainListState) {
		if (_dialogs.list().count()) {
			const auto active = current.isEmpty() ? nullptr : Xmpp::peerData()->peer(current);
			const auto selected = (_selectedRow && _selectedRow->history) ? _selectedRow->history->peer() : nullptr;
			p.save();
			_dialogs.list().paintRows(p, w, r.top(), r.top() + r.height(), active, selected, paintingOther);
			p.restore();
		} else {
			p.fillRect(r, st::white->brush);
			if (!paintingOther) {
				p.setFont(st::noContactsFont->qfont);
				p.setPen(st::noContactsColor->pen);
				if (!cDialogsReceived()) {
					p.drawText(QRect(0, 0, w, int(st::noContactsHeight)), Qt::AlignCenter, lang(lng_contacts_loading));
				} else if (cSecurityMode()) {
					p.drawText(QRect(0, 0, w, int(st::noContactsHeight) - st::noContactsFont->height), Qt::AlignCenter,
						lang(lng_no_chats));
				}
			}
		}
		return;
	}
	const auto activeMessage = host->activeMessageId();
	const auto paintPeers = [&](Section section, int offset) {
		const auto count = sectionSize(section);
		if (!count) {
			return;
		}
		// Only rows that touch the region are painted. With rows 60 high, a section at 100 and a
		// region from 230 to 330, from is floor(130 / 60) = 2 and till is ceil(230 / 60) = 4, so
		// rows 2 and 3 are drawn. Rounding down and up keeps rows that are cut at the edges, and
		// qBound covers regions above or below the section.
		const auto from = qBound(0, int(std::floor(double(r.top() - offset) / rowHeight())), count);
		const auto till = qBound(0, int(std::ceil(double(r.top() + r.height() - offset) / rowHeight())), count);
		p.save();
		p.translate(0, offset + from * rowHeight());
		for (auto i = from; i < till; ++i) {
			const auto name = entryPeer(section, i);
			const auto peer = peerOf(name);
			const auto active = !activeMessage.isEmpty() && name == current;
			const auto selected = (_selected[section] == i);
			if (peer) {
				if (section == ChannelSection || section == BotSection) {
					paintServiceRow(p, peer, section == BotSection, w, active, selected, paintingOther);
				} else {
					paintPeopleRow(p, peer, w, active, selected, paintingOther);
				}
			} else {
				// A peer whose record is gone leaves an empty row rather than closing the gap, so
				// the rows below stay where the offsets say they are.
				p.fillRect(0, 0, w, rowHeight(), st::dlgBG->brush);
			}
			p.translate(0, rowHeight());
		}
		p.restore();
	};
	paintPeers(FilterSection, filteredOffset());
	const auto barAbove = [&](Section section, LangKey key) {
		if (!sectionSize(section)) {
			return;
		}
		const auto offset = sectionOffset(section);
		// The heading is painted just above the section's first row, in space the offsets have
		// already set aside; an empty section gets neither heading nor rows.
		p.save();
		p.translate(0, offset - barHeight());
		paintBar(p, w, lang(key), paintingOther);
		p.restore();
		paintPeers(section, offset);
	};
	barAbove(PeopleSection, lng_search_global_results);
	barAbove(ChannelSection, lng_search_global_channel_results);
	barAbove(BotSection, lng_search_global_bot_results);
	auto y = botsOffset() + (_foundBots.isEmpty() ? 0 : (_foundBots.size() * rowHeight() + barHeight()));
	if (!_searchInPeer.isEmpty()) {
		p.save();
		p.translate(0, y);
		paintChatSearchBar(p, w, paintingOther);
		p.restore();
		y += rowHeight();
		if (_state == FilteringState && _foundMessages.empty()) {
			p.save();
			p.translate(0, y);
			paintBar(p, w, lang(lng_dlg_search_for_messages), paintingOther);
			p.restore();
		}
	}
	// Once a search has answered, the heading is shown even for no results, then with a count of
	// 0. The count is the total given with the first page of results, so it can be larger than the
	// number of rows loaded so far.
	if (_state == MessagesFoundState || !_foundMessages.empty()) {
		const auto offset = searchedOffset();
		p.save();
		p.translate(0, offset - barHeight());
		paintBar(p, w, lng_search_found_results(lt_count, _foundMessages.empty() ? 0. : double(_foundMessageTotal)),
			paintingOther);
		p.restore();
		const auto count = int(_foundMessages.size());
		const auto from = qBound(0, int(std::floor(double(r.top() - offset) / rowHeight())), count);
		const auto till = qBound(0, int(std::ceil(double(r.top() + r.height() - offset) / rowHeight())), count);
		const auto now = QDateTime::currentDateTime();
		p.save();
		p.translate(0, offset + from * rowHeight());
		for (auto i = from; i < till; ++i) {
			auto &found = _foundMessages[i];
			if (const auto item = foundItem(found)) {
				// The item is set anew at every paint, since the one from the last paint may be
				// gone by now. If it cannot be found again, the row keeps its place and is painted
				// as plain background.
				found.row->item = item;
				const auto active = (found.peer == current && found.id == activeMessage);
				paintFoundMessageRow(found.row.get(), p, w, active, _selected[MessageSection] == i, paintingOther, now);
			} else {
				p.fillRect(0, 0, w, rowHeight(), st::dlgBG->brush);
			}
			p.translate(0, rowHeight());
		}
		p.restore();
	}
}

void DialogsInner::paintBar(Painter &p, int width, const QString &text, bool onlyBackground) {
	p.fillRect(0, 0, width, barHeight(), st::searchedBarBG->brush);
	if (!onlyBackground) {
		p.setFont(st::searchedBarFont->qfont);
		p.setPen(st::searchedBarColor->pen);
		p.drawText(QRect(0, 0, width, barHeight()), Qt::AlignCenter, text);
	}
}

// Paints one matching chat or found person: picture, name, a second line and, at the right,
// whether a request to join or to subscribe was already sent. The second line is the id when it
// begins with the searched text, else the user's remark. An active row does not show the id, but
// may show the remark.
void DialogsInner::paintPeopleRow(Painter &p, Xmpp::Peer *peer, int width, bool active, bool selected,
	bool onlyBackground) {
	const QRect full(0, 0, width, rowHeight());
	p.fillRect(full, (active ? st::dlgActiveBG : selected ? st::dlgHoverBG : st::dlgBG)->brush);
	if (onlyBackground) {
		return;
	}
	const auto photoSize = int(st::dlgPhotoSize);
	if (const auto photo = peer->photo()) {
		// The picture is asked for here and drawn in whatever state it is; when it has loaded, the
		// followImageLoaded hook from the constructor paints the list again.
		if (!photo->isLoaded()) {
			photo->load();
		}
		p.drawImage(QRect(int(st::dlgPaddingHor), int(st::dlgPaddingVer), photoSize, photoSize),
			photo->circleImage(photoSize, photoSize));
	}
	const auto nameLeft = int(st::dlgPaddingHor + st::dlgPhotoSize + st::dlgPhotoPadding);
	const auto nameWidth = width - nameLeft - int(st::dlgPaddingHor);
	QRect rect(nameLeft, int(st::dlgPaddingVer + st::dlgNameTop), nameWidth, st::msgNameFont->height);
	if (peer->isGroup()) {
		p.drawPixmap(QPoint(rect.left() + int(st::dlgChatImgPos.x()), rect.top() + int(st::dlgChatImgPos.y())),
			spriteSheet(), active ? st::dlgActiveChatImg : st::dlgChatImg);
		rect.setLeft(rect.left() + int(st::dlgImgSkip));
	}
	const QRect line(nameLeft, int(st::dlgPaddingVer + st::dlgFont->height + st::dlgSep), nameWidth, st::dlgFont->height);
	const auto baseline = line.top() + st::dlgHistFont->ascent;
	p.setFont(st::dlgHistFont->qfont);
	const auto id = peer->pexiId();
	// The matched part is set off by colour. For the key "an" and the id "Anna7", "@An" is drawn
	// in the system colour and "na7" behind it in the text colour. The key was put in lower case
	// when the results came in, so only the id is lowered here, and its own letters are what is
	// shown.
	if (!active && id.toLower().startsWith(_peopleSearchKey)) {
		const auto first = QLatin1Char('@') + id.left(_peopleSearchKey.size());
		const auto firstWidth = st::dlgHistFont->width(first);
		p.setPen(st::dlgSystemColor->pen);
		if (firstWidth < line.width()) {
			p.drawText(line.left(), baseline, first);
			p.setPen(st::dlgTextColor->pen);
			p.drawText(line.left() + firstWidth, baseline,
				App::elideTextRight(id.mid(_peopleSearchKey.size()), line.width() - firstWidth, st::dlgHistFont));
		} else {
			// The matched part alone fills the line, so it is shortened and the rest of the id is
			// left out.
			p.drawText(line.left(), baseline, App::elideTextRight(first, line.width(), st::dlgHistFont));
		}
	} else if (const auto user = peer->asUser(); user && !user->remark().isEmpty()) {
		p.setPen((active ? st::dlgActiveColor : st::dlgSystemColor)->pen);
		p.drawText(line.left(), baseline,
			App::elideTextRight(stripInlineCommands(user->remark()), line.width(), st::dlgHistFont));
	}
	Text text(static_cast<int>(st::dlgRichMinWidth));
	text.setText(st::msgNameFont, App::departmentShortened(peer->displayName(), peer->asUser(), rect.width(), st::msgNameFont),
		_textNameOptions);
	p.setPen((active ? st::dlgActiveColor : st::dlgNameColor)->pen);
	text.paintElided(p, rect.left(), rect.top() + (rect.height() - text.minHeight()) / 2, rect.width(), 1);

	QString status;
	if (const auto manager = Xmpp::xmppManager()) {
		if (peer->isGroup() && manager->hasSentGroupApplication(peer->name())) {
			status = lang(lng_join_group_application_sent);
		} else if (peer->isUser() && manager->hasAskedSubscription(peer->name())) {
			status = lang(lng_subscribe_user_application_sent);
		}
	}
	if (!status.isEmpty()) {
		p.setFont(st::dlgDateFont->qfont);
		p.setPen(st::dlgDateColor->pen);
		const auto statusWidth = st::dlgDateFont->width(status);
		p.drawText(rect.left() + rect.width() - statusWidth,
			(rowHeight() - st::dlgDateFont->height) / 2 + st::dlgDateFont->ascent, status);
	}
}

// Paints a found channel or bot: picture, icon, name and, below, the id shortened from the left.
// If the record is not of the kind its section expects, cast is null and the row shows the name
// alone.
void DialogsInner::paintServiceRow(Painter &p, Xmpp::Peer *peer, bool bot, int width, bool active, bool selected,
	bool onlyBackground) {
	p.fillRect(QRect(0, 0, width, rowHeight()), (active ? st::dlgActBG : selected ? st::dlgHoverBG : st::dlgBG)->brush);
	if (onlyBackground) {
		return;
	}
	const auto photoSize = int(st::dlgPhotoSize);
	if (const auto photo = peer->photo()) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		p.drawImage(QRect(int(st::dlgPaddingHor), int(st::dlgPaddingVer), photoSize, photoSize),
			photo->circleImage(photoSize, photoSize));
	}
	const auto nameLeft = int(st::dlgPaddingHor + st::dlgPhotoSize + st::dlgPhotoPadding);
	const auto nameWidth = width - nameLeft - int(st::dlgPaddingHor);
	QRect rect(nameLeft, int(st::dlgPaddingVer + st::dlgNameTop), nameWidth, st::msgNameFont->height);
	const auto cast = bot ? static_cast<Xmpp::Peer*>(peer->asBot()) : static_cast<Xmpp::Peer*>(peer->asChannel());
	const auto id = cast ? cast->pexiId() : QString();
	if (id.isEmpty()) {
		// Without an id there is no second line, so the name moves to the middle of the row.
		rect.moveTop((rowHeight() - st::dlgHistFont->height) / 2);
	}
	if (cast) {
		p.drawPixmap(QPoint(rect.left() + int(st::dlgChatImgPos.x()), rect.top() + int(st::dlgChatImgPos.y()) / 2),
			bot ? App::botIcon() : App::channelIcon());
		rect.setLeft(rect.left() + int(st::dlgImgSkip));
	}
	Text text(static_cast<int>(st::dlgRichMinWidth));
	text.setText(st::msgNameFont, stripInlineCommands(peer->displayName()), _textNameOptions);
	p.setPen(st::dlgNameColor->pen);
	text.paintElided(p, rect.left(), rect.top() + (rect.height() - text.minHeight()) / 2, rect.width(), 1);
	if (!id.isEmpty()) {
		const QRect line(nameLeft, int(st::dlgPaddingVer + st::dlgFont->height + st::dlgSep), nameWidth,
			st::dlgFont->height);
		p.setFont(st::dlgHistFont->qfont);
		p.setPen(st::dlgSystemColor->pen);
		p.drawText(line.left(), line.top() + st::dlgHistFont->ascent, App::elideTextLeft(id, line.width(), st::dlgHistFont));
	}
}

// Paints the row that tells which chat a message search is limited to. The user's own chat gets
// the cloud icon and title in place of a picture and name. Nothing but the background is drawn if
// the record of the chat is gone.
void DialogsInner::paintChatSearchBar(Painter &p, int width, bool onlyBackground) {
	p.fillRect(QRect(0, 0, width, rowHeight()), st::dlgBG->brush);
	if (onlyBackground) {
		return;
	}
	const auto peer = Xmpp::peerData()->peer(_searchInPeer);
	if (!peer) {
		return;
	}
	const auto photoSize = int(st::dlgPhotoSize);
	const QRect photoRect(int(st::dlgPaddingHor), int(st::dlgPaddingVer), photoSize, photoSize);
	if (isSelf(_searchInPeer)) {
		p.drawPixmap(photoRect, App::pexiCloudIcon());
	} else if (const auto photo = peer->photo()) {
		p.drawImage(photoRect, photo->circleImage(photoSize, photoSize));
	}
	const auto nameLeft = int(st::dlgPaddingHor + st::dlgPhotoSize + st::dlgPhotoPadding);
	// The name stops short of the button that leaves the search, with a padding on either side of
	// it.
	const auto nameWidth = width - nameLeft - 2 * int(st::dlgPaddingHor) - _leaveChatSearch->width();
	QRect rect(nameLeft, int(st::dlgPaddingVer + st::dlgNameTop), nameWidth, st::msgNameFont->height);
	if (peer->isGroup()) {
		p.drawPixmap(QPoint(rect.left() + int(st::dlgChatImgPos.x()), rect.top() + int(st::dlgChatImgPos.y())),
			spriteSheet(), st::dlgChatImg);
		rect.setLeft(rect.left() + int(st::dlgImgSkip));
	} else if (peer->isChannel() || peer->isBot()) {
		p.drawPixmap(QPoint(rect.left() + int(st::dlgChatImgPos.x()), rect.top() + int(st::dlgChatImgPos.y()) / 2),
			peer->isBot() ? App::botIcon() : App::channelIcon());
		rect.setLeft(rect.left() + int(st::dlgImgSkip));
	}
	const QRect line(nameLeft, int(st::dlgPaddingVer + st::dlgFont->height + st::dlgSep), nameWidth, st::dlgFont->height);
	p.setFont(st::dlgHistFont->qfont);
	p.setPen(st::dlgTextColor->pen);
	p.drawText(line.left(), line.top() + st::dlgHistFont->ascent,
		App::elideTextRight(lang(lng_dlg_search_chat), line.width(), st::dlgHistFont));
	Text text(static_cast<int>(st::dlgRichMinWidth));
	if (isSelf(_searchInPeer)) {
		text.setText(st::contactsNameFont, lang(lng_my_pexi_cloud), _textNameOptions);
	} else {
		text.setText(st::msgNameFont, stripInlineCommands(peer->displayName()), _textNameOptions);
	}
	p.setPen(st::dlgNameColor->pen);
	text.paintElided(p, rect.left(), rect.top() + (rect.height() - text.minHeight()) / 2, rect.width(), 1);
}

// Selection and input.

void DialogsInner::mouseMoveEvent(QMouseEvent *e) {
	_lastCursorPos = e->globalPos();
	_selectionByMouse = true;
	onUpdateSelected(true);
}

// The selection is first brought under the cursor, because the keys may have moved it elsewhere
// since the last mouse move; choosePeer then takes whatever is selected.
void DialogsInner::mousePressEvent(QMouseEvent *e) {
	_lastCursorPos = e->globalPos();
	_selectionByMouse = true;
	onUpdateSelected(true);
	if (e->button() == Qt::LeftButton) {
		choosePeer();
	}
}

// Entering does not hand the selection to the mouse: _selectionByMouse is left as it is, and
// onUpdateSelected does nothing while it is false. So a selection made by keys survives the
// cursor's arrival until the mouse really moves.
void DialogsInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
	_lastCursorPos = QCursor::pos();
	onUpdateSelected(true);
}

void DialogsInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	_selectionByMouse = false;
	if (_selectedRow || anySelected()) {
		// The old row is repainted while it is still known; updateSelectedRow reads the selection
		// that the next lines clear.
		updateSelectedRow();
		_selectedRow = nullptr;
		for (auto &index : _selected) {
			index = -1;
		}
		setCursor(Qt::ArrowCursor);
	}
}

void DialogsInner::resizeEvent(QResizeEvent *e) {
	const auto y = (int(st::noContactsHeight) + st::noContactsFont->height) / 2;
	_startChat->move((width() - _startChat->width()) / 2, y);
	_startChatSecurity->move((width() - _startChatSecurity->width()) / 2, y);
	_leaveChatSearch->move(width() - int(st::dlgPaddingHor) - _leaveChatSearch->width(),
		(rowHeight() - _leaveChatSearch->height()) / 2);
}

// Scrolling moves the rows under a cursor that stands still and so sends no mouse event. The
// position is read anew and the selection follows it, as long as the mouse is what drives the
// selection.
void DialogsInner::onParentGeometryChanged() {
	_lastCursorPos = QCursor::pos();
	if (rect().contains(mapFromGlobal(_lastCursorPos))) {
		setMouseTracking(true);
		onUpdateSelected(true);
	}
}

// Moves the selection to the row under the last known cursor position and repaints the row left
// and the row reached. force lets a position outside the widget through, which clears the
// selection there; no call gets past while the keys are in charge.
void DialogsInner::onUpdateSelected(bool force) {
	const auto mouse = mapFromGlobal(_lastCursorPos);
	if ((!force && !rect().contains(mouse)) || !_selectionByMouse) {
		return;
	}
	const auto y = mouse.y();
	if (_state == PlainListState) {
		const auto row = _dialogs.list().rowAtOffset(y, rowHeight());
		_selectionOffList = !row;
		if (row != _selectedRow) {
			updateSelectedRow();
			_selectedRow = row;
			updateSelectedRow();
			setCursor(row ? Qt::PointingHandCursor : Qt::ArrowCursor);
		}
		return;
	}
	for (const auto section : { FilterSection, PeopleSection, ChannelSection, BotSection, MessageSection }) {
		const auto count = sectionSize(section);
		// Found messages can be selected only once a search has answered, that is, in
		// MessagesFoundState.
		if (!count || (section == MessageSection && _state != MessagesFoundState)) {
			continue;
		}
		const auto offset = sectionOffset(section);
		// The test for y above the section is needed because integer division rounds toward zero:
		// 10 pixels above the first row, -10 / 60 would give 0 and select that row. Inside, with a
		// section at 120 and y at 250, 130 / 60 gives index 2.
		auto index = (y >= offset) ? (y - offset) / rowHeight() : -1;
		if (index >= count) {
			index = -1;
		}
		if (index != _selected[section]) {
			repaintEntry(section, _selected[section]);
			_selected[section] = index;
			repaintEntry(section, index);
			setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
		}
	}
}

// Records whether the mouse or the keys drive the selection. It moves the selection only when
// asked to go to the top by something other than the mouse: to the first chat in the plain list,
// or to nothing in the search sections, where moveSelection then starts at the first entry.
void DialogsInner::selectUnderCursor(bool byMouse, bool toTop) {
	_selectionByMouse = byMouse;
	if (!toTop || byMouse) {
		return;
	}
	if (_state == PlainListState) {
		_selectedRow = _dialogs.list().count() ? _dialogs.list().begin() : nullptr;
		_selectionOffList = !_selectedRow;
	} else {
		for (auto &index : _selected) {
			index = -1;
		}
		setCursor(Qt::ArrowCursor);
	}
}

// Selects the row under a drag, as a mouse move would, and returns its peer. The result is empty
// over no row, so the caller can tell that there is nothing to drop on.
QString DialogsInner::selectUnderDrag(QPoint globalPos) {
	_lastCursorPos = globalPos;
	_selectionByMouse = true;
	onUpdateSelected(true);
	if (_state == PlainListState) {
		return (_selectedRow && _selectedRow->history) ? _selectedRow->history->peerName() : QString();
	}
	return firstSelectedPeer();
}

bool DialogsInner::anySelected() const {
	for (const auto index : _selected) {
		if (index >= 0) {
			return true;
		}
	}
	return false;
}

// Looks through the sections from top to bottom and takes the first with a valid selection. The
// index is checked against the size because a list may have shrunk since it was set. The outputs
// are written only on success, and messageId only for a found message, so callers should start
// them off with defaults.
QString DialogsInner::firstSelectedPeer(QString *messageId, Section *section) const {
	for (const auto each : { FilterSection, PeopleSection, ChannelSection, BotSection, MessageSection }) {
		const auto index = _selected[each];
		if (index >= 0 && index < sectionSize(each)) {
			if (messageId && each == MessageSection) {
				*messageId = _foundMessages[index].id;
			}
			if (section) {
				*section = each;
			}
			return entryPeer(each, index);
		}
	}
	return QString();
}

int DialogsInner::rowY(Section section, int index) const {
	return sectionOffset(section) + index * rowHeight();
}

void DialogsInner::repaintEntry(Section section, int index) {
	if (index >= 0 && index < sectionSize(section)) {
		update(0, rowY(section, index), fullWidth(), rowHeight());
	}
}

// Repaints the row of a given peer, or the selected row when no peer is given. In the search
// sections a named peer is looked for among the matching chats only, as those are the rows that
// offer a context menu.
void DialogsInner::updateSelectedRow(const QString &peer) {
	if (_state == PlainListState) {
		DialogRow *row = peer.isEmpty() ? _selectedRow : _dialogs.list().rowFor(peer);
		if (row) {
			update(0, row->pos() * rowHeight(), fullWidth(), rowHeight());
		}
		return;
	}
	if (!peer.isEmpty()) {
		const auto index = _filtered.indexOf(peer);
		if (index >= 0) {
			repaintEntry(FilterSection, index);
		}
		return;
	}
	for (const auto section : { FilterSection, PeopleSection, ChannelSection, BotSection, MessageSection }) {
		if (_selected[section] >= 0 && _selected[section] < sectionSize(section)) {
			repaintEntry(section, _selected[section]);
			return;
		}
	}
}

void DialogsInner::repaintChatRow(DialogRow *row) {
	if (_state == PlainListState) {
		if (row) {
			update(0, row->pos() * rowHeight(), fullWidth(), rowHeight());
		}
	} else if (row && row->history) {
		const auto index = _filtered.indexOf(row->history->peerName());
		if (index >= 0) {
			repaintEntry(FilterSection, index);
		}
	}
}

// Repaints the places where a chat shows up. In a search the loops run to the end instead of
// stopping at the first match, so that no section showing the same peer is left stale. Found
// messages are repainted only when an id says which one changed.
void DialogsInner::repaintHistoryRow(History *history, const QString &messageId) {
	if (!history || !history->peer()) {
		return;
	}
	const auto peer = history->peerName();
	if (_state == PlainListState) {
		if (const auto row = _dialogs.list().rowFor(peer)) {
			update(0, row->pos() * rowHeight(), fullWidth(), rowHeight());
		}
		return;
	}
	for (const auto section : { FilterSection, PeopleSection, ChannelSection, BotSection }) {
		for (auto i = 0, count = sectionSize(section); i != count; ++i) {
			if (entryPeer(section, i) == peer) {
				repaintEntry(section, i);
			}
		}
	}
	if (!messageId.isEmpty()) {
		for (auto i = 0, count = int(_foundMessages.size()); i != count; ++i) {
			if (_foundMessages[i].peer == peer && _foundMessages[i].id == messageId) {
				repaintEntry(MessageSection, i);
			}
		}
	}
}

void DialogsInner::repaintPeerRow(const QString &peer) {
	if (peer.isEmpty()) {
		return;
	}
	if (const auto row = _dialogs.list().rowFor(peer)) {
		update(0, row->pos() * rowHeight(), fullWidth(), rowHeight());
	}
}

// Moves the selection by keys and asks the view to follow. The plain list goes one row along the
// links whatever the size of direction, stopping at the first row and before the end marker, which
// is no chat. The search sections go by direction entries through the flat list of entries(), so
// the step passes from one section into the next.
void DialogsInner::moveSelection(int direction) {
	if (_state == PlainListState) {
		const auto &list = _dialogs.list();
		if (_selectedRow) {
			if (direction < 1) {
				if (_selectedRow->prev) {
					_selectedRow = _selectedRow->prev;
				}
			} else if (_selectedRow->next && _selectedRow->next != list.end()) {
				_selectedRow = _selectedRow->next;
			}
		} else {
			if (!list.count() || direction < 1) {
				return;
			}
			_selectedRow = list.begin();
		}
		const auto y = (_selectedRow->pos() + (_selectionOffList ? list.count() : 0)) * rowHeight();
		emit mustScrollTo(y, y + rowHeight());
		update();
		return;
	}
	const auto all = entries();
	if (all.isEmpty()) {
		return;
	}
	auto position = -1;
	for (auto i = 0; i != all.size(); ++i) {
		if (_selected[all[i].section] == all[i].index) {
			position = i;
			break;
		}
	}
	// Without a selection the first entry is taken, whichever way the key points. Otherwise the
	// step is held inside the list: from entry 2 of 5, a step of 8 ends at entry 4.
	position = (position < 0) ? 0 : qBound(0, position + direction, all.size() - 1);
	// The keys leave one entry selected, while the mouse keeps an index for every section, so all
	// are cleared before the new one is set.
	for (auto &index : _selected) {
		index = -1;
	}
	const auto &chosen = all[position];
	_selected[chosen.section] = chosen.index;
	auto top = rowY(chosen.section, chosen.index);
	// For the first row of a section the heading above it is scrolled into view as well; matching
	// chats have no heading.
	if (chosen.index == 0 && chosen.section != FilterSection) {
		top -= barHeight();
	}
	emit mustScrollTo(top, rowY(chosen.section, chosen.index) + rowHeight());
	update();
}

// Turns a height in pixels into whole rows, so 500 pixels with rows 60 high move by 8. The plain
// list walks that many links and stops early at either end; the search sections hand the whole
// step to moveSelection, which keeps it in range.
void DialogsInner::moveSelectionByPage(int pixels, int direction) {
	const auto rows = pixels / rowHeight();
	if (_state != PlainListState) {
		moveSelection(direction * rows);
		return;
	}
	const auto &list = _dialogs.list();
	if (!_selectedRow) {
		if (direction < 1 || !list.count()) {
			return;
		}
		// Without a selection, paging down starts at the first row and then still goes the full
		// page from there.
		_selectedRow = list.begin();
	}
	for (auto i = 0; i < rows; ++i) {
		if (direction < 1) {
			if (!_selectedRow->prev) {
				break;
			}
			_selectedRow = _selectedRow->prev;
		} else {
			if (!_selectedRow->next || _selectedRow->next == list.end()) {
				break;
			}
			_selectedRow = _selectedRow->next;
		}
	}
	_selectionOffList = false;
	const auto y = _selectedRow->pos() * rowHeight();
	emit mustScrollTo(y, y + rowHeight());
	update();
}

// Opens what is selected and reports whether there was anything. Chats and messages go to the
// host, which may use them for a pending choice such as a forward; people, channels and bots found
// on the server go to their profile. The selection is cleared afterwards, so a second call without
// a new selection returns false.
bool DialogsInner::choosePeer() {
	QString peer;
	QString messageId;
	auto section = FilterSection;
	if (_state == PlainListState) {
		if (_selectedRow && _selectedRow->history) {
			peer = _selectedRow->history->peerName();
		}
	} else {
		peer = firstSelectedPeer(&messageId, &section);
	}
	if (peer.isEmpty()) {
		return false;
	}
	const auto host = dialogsHost();
	const auto profile = (_state != PlainListState)
		&& (section == PeopleSection || section == ChannelSection || section == BotSection);
	if (profile) {
		// A stranger found on the server opens through its profile; the profile needs its record.
		if (!Xmpp::peerData()->peer(peer)) {
			if (const auto copy = _strangers.value(peer).get()) {
				if (const auto user = copy->asUser()) {
					Xmpp::peerData()->addOrUpdateUser(user, false);
				} else if (const auto group = copy->asGroup()) {
					Xmpp::peerData()->addOrUpdateGroup(group, false);
				}
			}
		}
		// One step back is taken first where there is one, so that opening several results in turn
		// does not pile up profiles.
		if (navigation().canGoBack()) {
			navigation().goBack();
		}
		navigation().showPeerProfile(peer);
	} else {
		host->choosePeer(peer, messageId);
		if (isSelf(peer)) {
			host->queryCloudCapacity();
		}
	}
	// Announced only for a matching chat, and not while a choice that asks before sending is open.
	if (_state != PlainListState && section == FilterSection && !host->isSelectingPeer(true)) {
		emit searchResultChosen();
	}
	updateSelectedRow();
	_selectedRow = nullptr;
	for (auto &index : _selected) {
		index = -1;
	}
	return true;
}

// Asks for the pictures of the rows from yFrom on, for five heights of the parent, so that they
// are there before the user scrolls to them. From 600 in a parent 500 high, this reaches to 3100.
// Pictures already loaded are skipped.
void DialogsInner::preloadAvatars(int yFrom) {
	const auto parent = parentWidget();
	const auto yTo = yFrom + (parent ? parent->height() : height()) * 5;
	const auto load = [](Xmpp::Peer *peer) {
		if (peer) {
			if (const auto photo = peer->photo(); photo && !photo->isLoaded()) {
				photo->load();
			}
		}
	};
	if (_state == PlainListState) {
		auto &list = _dialogs.list();
		// Sets the list's current row to the one at yFrom, which the loop then starts from instead
		// of walking down from the top.
		list.findCurrentRow(yFrom, rowHeight());
		auto pos = list.current()->pos();
		for (auto row = list.current(); row && row != list.end(); row = row->next, ++pos) {
			if (pos * rowHeight() >= yTo) {
				break;
			}
			load(row->history ? row->history->peer() : nullptr);
		}
		return;
	}
	for (const auto section : { FilterSection, PeopleSection, ChannelSection, BotSection, MessageSection }) {
		const auto offset = sectionOffset(section);
		const auto count = sectionSize(section);
		const auto from = qBound(0, (yFrom - offset) / rowHeight(), count);
		const auto till = qBound(0, (yTo - offset) / rowHeight() + 1, count);
		for (auto i = from; i < till; ++i) {
			load(peerOf(entryPeer(section, i)));
		}
	}
}

// The filter and the search sections.

int DialogsInner::sectionSize(Section section) const {
	switch (section) {
	case FilterSection: return _filtered.size();
	case PeopleSection: return _foundPeople.size();
	case ChannelSection: return _foundChannels.size();
	case BotSection: return _foundBots.size();
	case MessageSection: return int(_foundMessages.size());
	default: return 0;
	}
}

// An index outside the section gives an empty name, which peerOf in turn answers with null, so a
// stale index ends as an empty row and not as a read past the list.
QString DialogsInner::entryPeer(Section section, int index) const {
	if (index < 0 || index >= sectionSize(section)) {
		return QString();
	}
	switch (section) {
	case FilterSection: return _filtered[index];
	case PeopleSection: return _foundPeople[index];
	case ChannelSection: return _foundChannels[index];
	case BotSection: return _foundBots[index];
	case MessageSection: return _foundMessages[index].peer;
	default: return QString();
	}
}

QStringList DialogsInner::sectionPeers(Section section) const {
	QStringList result;
	for (auto i = 0, count = sectionSize(section); i != count; ++i) {
		result.append(entryPeer(section, i));
	}
	return result;
}

QStringList DialogsInner::foundMessageIds() const {
	QStringList result;
	for (const auto &found : _foundMessages) {
		result.append(found.id);
	}
	return result;
}

// The store is asked first because its record is the live one; the copy in _strangers serves for
// people the store does not know, and may have fallen behind.
Xmpp::Peer *DialogsInner::peerOf(const QString &name) const {
	if (name.isEmpty()) {
		return nullptr;
	}
	if (const auto stored = Xmpp::peerData()->peer(name)) {
		return stored;
	}
	return _strangers.value(name).get();
}

// Each offset is where a section's rows start and already counts one heading above them; an empty
// section adds nothing and passes that space on to the next. With rows of 60 and headings of 30,
// two matching chats, no people and three channels give, below filteredOffset(), 150 for people
// and channels alike, and 360 for bots and messages. A change to one of these methods shifts all
// sections below it.
int DialogsInner::peopleOffset() const {
	return filteredOffset() + _filtered.size() * rowHeight() + barHeight();
}

int DialogsInner::channelsOffset() const {
	return peopleOffset() + (_foundPeople.isEmpty() ? 0 : _foundPeople.size() * rowHeight() + barHeight());
}

int DialogsInner::botsOffset() const {
	return channelsOffset() + (_foundChannels.isEmpty() ? 0 : _foundChannels.size() * rowHeight() + barHeight());
}

int DialogsInner::searchedOffset() const {
	return botsOffset() + (_foundBots.isEmpty() ? 0 : _foundBots.size() * rowHeight() + barHeight())
		+ (_searchInPeer.isEmpty() ? 0 : rowHeight());
}

int DialogsInner::sectionOffset(Section section) const {
	switch (section) {
	case FilterSection: return filteredOffset();
	case PeopleSection: return peopleOffset();
	case ChannelSection: return channelsOffset();
	case BotSection: return botsOffset();
	case MessageSection: return searchedOffset();
	default: return 0;
	}
}

// Lists the rows of all sections in the order they are painted. Stepping by keys and finding the
// neighbour of a chat count along this list, so its order must match the one on screen.
QVector<DialogsInner::Entry> DialogsInner::entries() const {
	QVector<Entry> result;
	for (const auto section : { FilterSection, PeopleSection, ChannelSection, BotSection, MessageSection }) {
		for (auto i = 0, count = sectionSize(section); i != count; ++i) {
			result.append({ section, i });
		}
	}
	return result;
}

// Sets the filter and picks the face that goes with it. Matching chats come from the peer store at
// once; messages are asked for by the signal at the end, which goes out on every call in a search
// face, even if the filter is unchanged.
void DialogsInner::setFilterText(const QString &text, bool force) {
	auto newFilter = searchKeyForText(text);
	if (newFilter != _filter || force) {
		QStringList words;
		for (const auto &part : newFilter.split(cWordSplit(), Qt::SkipEmptyParts)) {
			const auto word = part.trimmed();
			if (!word.isEmpty()) {
				words.append(word);
			}
		}
		newFilter = words.join(QLatin1Char(' '));
		// Compared a second time because the words are trimmed and joined anew: a separator typed
		// after "ann" changes the raw key but still gives "ann", and then the list and its
		// selection are left alone.
		if (newFilter != _filter || force) {
			_filter = newFilter;
			if (_searchInPeer.isEmpty() && _filter.isEmpty()) {
				_state = PlainListState;
				_filtered.clear();
				_foundPeople.clear();
				_foundMessages.clear();
				_lastFoundMessageId.clear();
			} else {
				_state = FilteringState;
				_filtered.clear();
				// In a search limited to one chat no chats are matched, since only the messages of
				// that chat are wanted.
				if (_searchInPeer.isEmpty() && !words.isEmpty()) {
					for (const auto &match : Xmpp::peerData()->filterPeers(_filter)) {
						// A match is taken only if its record still exists, and once, even if the
						// store returns the peer several times.
						if (match && Xmpp::peerData()->peer(match->peer) && !_filtered.contains(match->peer)) {
							_filtered.append(match->peer);
						}
					}
				}
			}
			for (auto &index : _selected) {
				index = -1;
			}
			refresh(true);
			selectUnderCursor(false, true);
		}
	}
	if (_state != PlainListState) {
		emit searchMessages();
	}
}

// Drops the filter and all results. If a search in one chat is still set, the face stays
// FilteringState, so the user returns to that search and not to the chat list. In the plain list
// there is nothing to do.
void DialogsInner::resetFilter() {
	if (_state == PlainListState) {
		return;
	}
	_state = _searchInPeer.isEmpty() ? PlainListState : FilteringState;
	_filtered.clear();
	_foundPeople.clear();
	_foundMessages.clear();
	_foundChannels.clear();
	_foundBots.clear();
	for (auto &index : _selected) {
		index = -1;
	}
	_lastFoundMessageId.clear();
	_filter.clear();
	refresh(true);
}

// Only notes the chat and shows or hides the button that leaves it. The face and the height change
// with the setFilterText or resetFilter that follows.
void DialogsInner::searchInPeer(const QString &peer) {
	_searchInPeer = peer;
	_leaveChatSearch->setVisible(!peer.isEmpty());
	update();
}

// Takes one page of found messages. A first page replaces the old results and sets the total;
// later pages are added below and leave the total as it was. Each message is first put into its
// history, and one that the history does not take is left out.
void DialogsInner::searchReceived(const QVector<Xmpp::Message*> &messages, bool fromStart, int fullCount) {
	if (fromStart) {
		dropFoundMessages(false);
		_foundMessageTotal = fullCount;
	}
	for (const auto message : messages) {
		if (!message) {
			continue;
		}
		if (!App::allHistories().appendMessage(message, NewMessageExisting)) {
			continue;
		}
		FoundMessage found;
		found.peer = message->with();
		found.id = message->uniqueId();
		found.row = std::make_unique<FoundMessageRow>();
		_foundMessages.push_back(std::move(found));
		_lastFoundMessageId = message->uniqueId();
	}
	// Only a running filter moves on to the results. An answer that comes after the user went back
	// to the plain list does not pull the search up again.
	if (_state == FilteringState) {
		_state = MessagesFoundState;
	}
	refresh(false);
}

HistoryItem *DialogsInner::foundItem(FoundMessage &found) const {
	// Looked up by id at each use: the row may have been deleted or replaced since.
	if (const auto item = App::itemById(found.peer, found.id)) {
		return item;
	}
	// The item is gone from its history but the message itself is still stored, so the item is
	// made again from it. Null means that both are gone.
	if (const auto message = Xmpp::messageData()->message(found.id)) {
		return App::allHistories().appendMessage(message, NewMessageExisting);
	}
	return nullptr;
}

// Adds people and groups found on the server. Those the user sees anyway are left out: listed
// chats, matching chats and the user. Without clear the results join the earlier ones, so the
// check for a name already there keeps a peer from showing twice.
void DialogsInner::takePeopleResults(const QString &query, const QVector<Xmpp::Peer*> &peers, bool clear) {
	_peopleSearchKey = query.toLower().trimmed();
	if (clear) {
		dropFoundPeople();
	}
	auto groupSeen = false;
	for (const auto peer : peers) {
		if (!peer) {
			continue;
		}
		const auto name = peer->name();
		if (hasChatRow(name) || isSelf(name) || _filtered.contains(name)) {
			continue;
		}
		// A peer the store does not know is kept as a copy, which peerOf paints from and
		// choosePeer puts into the store once the user picks it.
		if (!Xmpp::peerData()->peer(name) && !_strangers.contains(name)) {
			if (auto copy = OrganizationUserPages::recordCopy(peer)) {
				_strangers.insert(name, std::move(copy));
			}
		}
		if (!_foundPeople.contains(name)) {
			_foundPeople.append(name);
		}
		groupSeen = groupSeen || peer->isGroup();
	}
	// The rows of groups say whether a request to join was sent, so the records of such requests
	// are fetched as soon as a group is among the results.
	if (groupSeen) {
		if (const auto manager = Xmpp::xmppManager()) {
			manager->fetchGroupApplicationRecords();
		}
	}
	refresh(false);
}

// Each answer replaces the channels found before. Only channels the store already knows are taken,
// as no copies are kept for them the way they are for people, and those in the chat list are left
// out.
void DialogsInner::takeChannelResults(const QString &query, const QStringList &ids) {
	_channelSearchKey = query.toLower().trimmed();
	dropFoundChannels();
	for (const auto &id : ids) {
		if (!hasChatRow(id) && Xmpp::peerData()->channel(id) && !_foundChannels.contains(id)) {
			_foundChannels.append(id);
		}
	}
	refresh(false);
}

// Works as for channels: the old results go first, and a bot needs a stored record and no chat
// row.
void DialogsInner::takeBotResults(const QString &query, const QStringList &ids) {
	_botSearchKey = query.toLower().trimmed();
	dropFoundBots();
	for (const auto &id : ids) {
		if (!hasChatRow(id) && Xmpp::peerData()->bot(id) && !_foundBots.contains(id)) {
			_foundBots.append(id);
		}
	}
	refresh(false);
}

// The selected index goes together with the list it counts in; left behind, it would select an
// unrelated row of the next results.
void DialogsInner::dropFoundMessages(bool clearPeople) {
	_foundMessages.clear();
	_selected[MessageSection] = -1;
	_foundMessageTotal = 0;
	_lastFoundMessageId.clear();
	if (clearPeople) {
		_foundPeople.clear();
		_selected[PeopleSection] = -1;
	}
}

void DialogsInner::dropFoundPeople() {
	_foundPeople.clear();
	_selected[PeopleSection] = -1;
}

void DialogsInner::dropFoundChannels() {
	_foundChannels.clear();
	_selected[ChannelSection] = -1;
}

void DialogsInner::dropFoundBots() {
	_foundBots.clear();
	_selected[BotSection] = -1;
}

// Takes a deleted message out of the results. The loop runs from the back so that erasing an entry
// does not shift those still to be looked at.
void DialogsInner::itemRemoved(HistoryItem *item) {
	if (!item || !item->history()) {
		return;
	}
	const auto peer = item->history()->peerName();
	const auto id = item->id();
	auto removed = false;
	for (auto i = int(_foundMessages.size()); i != 0;) {
		--i;
		if (_foundMessages[i].peer == peer && _foundMessages[i].id == id) {
			_foundMessages.erase(_foundMessages.begin() + i);
			// The selection is dropped only if it now lies past the end: with 5 results and the
			// last, index 4, selected, one removal leaves 4 and clears it. Otherwise the index
			// stays and may name the next message.
			if (_selected[MessageSection] >= int(_foundMessages.size())) {
				_selected[MessageSection] = -1;
			}
			_foundMessageTotal = qMax(_foundMessageTotal - 1, 0);
			removed = true;
		}
	}
	if (removed) {
		refresh(false);
	}
}

bool DialogsInner::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	auto result = false;
	for (auto &found : _foundMessages) {
		if (found.row->item == oldItem) {
			found.row->item = newItem;
			found.row->cacheOwner = nullptr;
			// The peer and the id are taken from the new item as well, because foundItem looks a
			// row up by them and not by its pointer. The return value tells whether any result
			// showed the old item.
			if (newItem && newItem->history()) {
				found.peer = newItem->history()->peerName();
				found.id = newItem->id();
			}
			result = true;
		}
	}
	return result;
}

// Finds the place of a chat or message in entries(). The exact message is tried first; if it is
// not among the results, the first row of its peer in another section is taken instead. Without a
// message id, found messages are never matched. The result is -1 if nothing fits.
int DialogsInner::entryIndexOf(const QString &peer, const QString &messageId) const {
	const auto all = entries();
	if (!messageId.isEmpty() && !_foundMessages.empty()) {
		for (auto i = 0; i != all.size(); ++i) {
			const auto &entry = all[i];
			if (entry.section == MessageSection && _foundMessages[entry.index].peer == peer
				&& _foundMessages[entry.index].id == messageId) {
				return i;
			}
		}
	}
	for (auto i = 0; i != all.size(); ++i) {
		if (all[i].section != MessageSection && entryPeer(all[i].section, all[i].index) == peer) {
			return i;
		}
	}
	return -1;
}

// Finds the entry one step before or after the given one, in the face shown. Empty outputs mean
// there is none. They are cleared before the inputs are read, so a caller must not pass the same
// string as input and output.
void DialogsInner::entryNeighbour(const QString &inPeer, const QString &inMessageId, int step, QString &outPeer,
	QString &outMessageId) const {
	outPeer.clear();
	outMessageId.clear();
	if (_state == PlainListState) {
		// The cast is there only because list() is not const; nothing is changed through it.
		const auto &list = const_cast<DialogsIndexed&>(_dialogs).list();
		const auto row = list.rowFor(inPeer);
		if (!row) {
			return;
		}
		const auto other = (step < 0) ? row->prev : row->next;
		if (other && other != list.end() && other->history) {
			outPeer = other->history->peerName();
		}
		return;
	}
	const auto all = entries();
	const auto position = entryIndexOf(inPeer, inMessageId);
	const auto target = position + step;
	// position is checked by itself because "not found" plus a step forward, -1 + 1 = 0, would
	// look like the first entry.
	if (position < 0 || target < 0 || target >= all.size()) {
		return;
	}
	const auto &entry = all[target];
	outPeer = entryPeer(entry.section, entry.index);
	if (entry.section == MessageSection) {
		outMessageId = _foundMessages[entry.index].id;
	}
}

void DialogsInner::previousChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer,
	QString &outMessageId) const {
	entryNeighbour(inPeer, inMessageId, -1, outPeer, outMessageId);
}

void DialogsInner::nextChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer,
	QString &outMessageId) const {
	entryNeighbour(inPeer, inMessageId, 1, outPeer, outMessageId);
}

// Scrolls to the row of a chat. In a search the exact message is preferred, then the matching
// chat; people, channels and bots are not looked at. If no row is found y stays -1 and the view is
// left where it is.
void DialogsInner::bringChatIntoView(const QString &peer, const QString &messageId) {
	auto y = -1;
	if (_state == PlainListState) {
		if (const auto row = _dialogs.list().rowFor(peer)) {
			y = row->pos() * rowHeight();
		}
	} else {
		if (!messageId.isEmpty()) {
			for (auto i = 0, count = int(_foundMessages.size()); i != count; ++i) {
				if (_foundMessages[i].peer == peer && _foundMessages[i].id == messageId) {
					y = rowY(MessageSection, i);
					break;
				}
			}
		}
		if (y < 0) {
			const auto index = _filtered.indexOf(peer);
			if (index >= 0) {
				y = rowY(FilterSection, index);
			}
		}
	}
	if (y >= 0) {
		emit mustScrollTo(y, y + rowHeight());
	}
}

// The context menu.

void DialogsInner::contextMenuEvent(QContextMenuEvent *e) {
	// _menu is cleared before the old menu really dies, so that its late destroyed signal is not
	// taken for the end of the new menu and does not wipe the new _contextPeer.
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	if (!_contextPeer.isEmpty()) {
		updateSelectedRow(_contextPeer);
		_contextPeer.clear();
	}
	// A menu opened by the keyboard keeps the current selection; only the mouse moves it under the
	// cursor first.
	if (e->reason() == QContextMenuEvent::Mouse) {
		_lastCursorPos = e->globalPos();
		_selectionByMouse = true;
		onUpdateSelected(true);
	}
	QString peer;
	if (_state == PlainListState) {
		if (_selectedRow && _selectedRow->history) {
			peer = _selectedRow->history->peerName();
		}
	} else if (_selected[FilterSection] >= 0 && _selected[FilterSection] < _filtered.size()) {
		peer = _filtered[_selected[FilterSection]];
	}
	const auto record = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer);
	if (!record) {
		return;
	}
	// Kept until the menu is destroyed, since the slots of its actions read the chat from here.
	_contextPeer = peer;
	_menu = new PopupMenu(st::defaultPopupMenu);
	const auto self = isSelf(peer);
	if (!self) {
		if (Xmpp::peerData()->topWeight(peer) < 1) {
			_menu->addAction(lang(lng_context_sticky_on_top), this, SLOT(onStickyOnTop()));
		} else {
			_menu->addAction(lang(lng_context_unsticky_from_top), this, SLOT(onUnstickyFromTop()));
		}
		_menu->addAction(lang(lng_profile_delete_session), this, SLOT(onContextClearHistory()));
		if (record->isUser() || record->isGroup() || record->isChannel() || record->isBot()) {
			const auto profile = record->isUser() ? lng_context_view_user_profile
				: record->isGroup() ? lng_context_view_group_profile
				: record->isChannel() ? lng_context_view_channel_profile
				: lng_context_view_bot_profile;
			_menu->addAction(lang(profile), this, SLOT(onContextProfile()));
		}
	}
	_menu->addAction(lang(lng_profile_search_messages), this, SLOT(onContextSearch()));
	if (self) {
		_menu->addAction(lang(lng_profile_clear_history), this, SLOT(onContextClearHistory()));
	} else {
		auto destroy = false;
		if (const auto group = record->asGroup()) {
			const auto me = Xmpp::self();
			// A group's conversation can be destroyed for everyone if the group allows it, or if
			// the user owns or manages the group.
			destroy = group->remoteDestroy() || group->owner() == me || group->groupManagers().contains(me);
		} else if (record->isUser()) {
			destroy = !record->isCustomerService();
		}
		if (destroy) {
			_menu->addAction(lang(lng_context_remote_destroy_conversation), this,
				SLOT(onContextRemoteDestroyConversation()));
		}
	}
	connect(_menu, &QObject::destroyed, this, &DialogsInner::onMenuDestroyed);
	_menu->popup(e->globalPos());
	e->accept();
}

void DialogsInner::onMenuDestroyed(QObject *object) {
	// Ignores a menu that contextMenuEvent has already replaced. For the current one, the row of
	// its chat is repainted and the mouse takes over again if the cursor is still on the list,
	// since no move event may come while it rests.
	if (object != _menu) {
		return;
	}
	_menu = nullptr;
	if (!_contextPeer.isEmpty()) {
		updateSelectedRow(_contextPeer);
		_contextPeer.clear();
	}
	_lastCursorPos = QCursor::pos();
	if (rect().contains(mapFromGlobal(_lastCursorPos))) {
		_selectionByMouse = true;
		setMouseTracking(true);
		onUpdateSelected(true);
	}
}

// Pins the chat in the peer store and then gives its history the current time as its place in the
// order. The user's own chat is refused here too, although the menu does not offer it.
void DialogsInner::onStickyOnTop() {
	if (_contextPeer.isEmpty() || isSelf(_contextPeer)) {
		return;
	}
	Xmpp::peerData()->stickOnTop(_contextPeer, true);
	if (const auto history = App::historyForPeer(_contextPeer)) {
		history->setChatListOrder(QDateTime::currentDateTime(), true);
	}
}

// The reverse of onStickyOnTop; the history again gets the current time, not the time of its last
// message.
void DialogsInner::onUnstickyFromTop() {
	if (_contextPeer.isEmpty() || isSelf(_contextPeer)) {
		return;
	}
	Xmpp::peerData()->removeFromTop(_contextPeer, true);
	if (const auto history = App::historyForPeer(_contextPeer)) {
		history->setChatListOrder(QDateTime::currentDateTime(), true);
	}
}

void DialogsInner::onContextProfile() {
	if (!_contextPeer.isEmpty()) {
		navigation().showPeerProfile(_contextPeer);
	}
}

void DialogsInner::onContextSearch() {
	if (!_contextPeer.isEmpty()) {
		dialogsHost()->searchInPeer(_contextPeer);
	}
}

// The slot comes as the text SLOT() makes, so it has to be declared as a slot in this class; a
// wrong name is not caught when compiling, only when the connection is made.
void DialogsInner::confirm(const QString &text, const QString &button, const char *slot) {
	const auto box = new ConfirmBox(text, button, st::attentionBoxButton, QString(), st::cancelBoxButton);
	connect(box, SIGNAL(confirmed()), this, slot);
	showBoxInMainWindow(box);
}

void DialogsInner::onContextClearHistory() {
	const auto record = _contextPeer.isEmpty() ? nullptr : Xmpp::peerData()->peer(_contextPeer);
	if (!record) {
		return;
	}
	// Copied because _contextPeer is cleared when the menu is destroyed, while the question may
	// stay open for longer. The answer must work on the chat that was asked about.
	_contextActionPeer = _contextPeer;
	const auto name = stripInlineCommands(record->displayName());
	const auto text = isSelf(_contextPeer) ? lang(lng_sure_delete_my_pexi_cloud)
		: record->isUser() ? lng_sure_delete_history(lt_contact, name)
		: lng_sure_delete_group_history(lt_group, name);
	confirm(text, lang(lng_box_delete), SLOT(onContextClearHistorySure()));
}

void DialogsInner::onContextClearHistorySure() {
	if (_contextActionPeer.isEmpty()) {
		return;
	}
	hideMainWindowBox(true);
	dialogsHost()->deleteConversation(_contextActionPeer, true, true);
}

// Asks before destroying the conversation remotely. The chat is put aside in _contextActionPeer as
// in onContextClearHistory, and the question names a user or a group according to the record.
void DialogsInner::onContextRemoteDestroyConversation() {
	const auto record = _contextPeer.isEmpty() ? nullptr : Xmpp::peerData()->peer(_contextPeer);
	if (!record) {
		return;
	}
	_contextActionPeer = _contextPeer;
	const auto name = stripInlineCommands(record->displayName());
	const auto text = record->isUser() ? lng_sure_destroy_history(lt_contact, name)
		: lng_sure_destroy_group_history(lt_group, name);
	confirm(text, lang(lng_box_remote_destroy), SLOT(onContextRemoteDestroyConversationSure()));
}

void DialogsInner::onContextRemoteDestroyConversationSure() {
	if (_contextActionPeer.isEmpty()) {
		return;
	}
	hideMainWindowBox(true);
	dialogsHost()->remoteDestroyConversation(_contextActionPeer);
}
