/*
 * Shows an address book as a tree of departments whose users load page by page, with a peer search
 * shown in the same list. startFirstLoad asks for department 0, and its answer builds the
 * department rows; opening a department or clicking its status row then asks for more users.
 * _pending holds the request id awaited for a department, and _searchRequestId the one of the
 * search, so that late answers can be told apart. Whether _searchText is empty decides if list
 * indexes point into _rows or _found, so the list must be refreshed when that changes. Peer rows
 * are given an id and a lookup into _peers, this list's own copies.
 */
#include "dialogsaddress.h"

#include "app.h"
#include "window.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/types.h"
#include "gui/flatbutton.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "style/style.h"
#include "xmpp/xmppgroup.h"
#include "xmpp/xmpppeers.h"
#include "xmpp/xmppuser.h"

#include <QPaintEvent>

#include <utility>
#include <vector>

namespace {

// A failed first load is asked again after 2 s, then twice as long each time, up to a minute.
constexpr int kFirstRetryMs = 2000;
constexpr int kLastRetryMs = 60000;

// Makes a separate record of the same kind, with saving switched off before parse fills it. The
// result is null for a peer that is neither a user nor a group, so callers must check it.
std::shared_ptr<Xmpp::Peer> recordCopy(Xmpp::Peer *peer) {
	if (const auto user = peer->asUser()) {
		auto copy = std::make_shared<Xmpp::User>(peer->name());
		copy->setSaving(false);
		copy->parse(user);
		return copy;
	}
	if (const auto group = peer->asGroup()) {
		auto copy = std::make_shared<Xmpp::Group>(peer->name());
		copy->setSaving(false);
		copy->parse(group);
		return copy;
	}
	return nullptr;
}

} // namespace

AddressInner::AddressInner(QWidget *parent)
: TWidget(parent)
, _tag(QStringLiteral("addressbook-%1").arg(quintptr(this), 0, 16))
, _list(new ListView(this, this, this))
, _spread(new LinkButton(this, lang(lng_department_contacts_header_spread), st::boxInnerLink))
, _fold(new LinkButton(this, lang(lng_department_contacts_header_fold), st::boxInnerLink))
, _refresh(new LinkButton(this, lang(lng_department_contacts_header_refresh), st::boxInnerLink))
, _shadow(new PlainShadow(this, st::shadowColor))
, _rows({ [this](int index) { _list->insertRow(index); }, [this](int index) { _list->removeRow(index); },
	[this](int index, int count) { _list->insertRows(index, count); },
	[this](int index, int count) { _list->removeRows(index, count); }, [this] { _list->refresh(); } }) {
	if (const auto manager = Xmpp::xmppManager()) {
		// These signals also bring answers to requests made by others, so both slots compare the
		// tag or request id before they touch any state.
		connect(manager, &Xmpp::XmppManager::queryDepartmentPublicUserResult, this,
			&AddressInner::onQueryDepartmentPublicUserResult);
		connect(manager, &Xmpp::XmppManager::publicUsersSearchReceived, this, &AddressInner::onPublicPeerSearchReceived);
	}
	if (const auto window = App::mainWindow()) {
		connect(window, SIGNAL(imageLoaded()), this, SLOT(update()));
	}
	_autoSearch.setSingleShot(true);
	_autoSearch.setInterval(kAutoSearchDelay);
	connect(&_autoSearch, &QTimer::timeout, this, &AddressInner::onAutoSearchPeer);
	_retryTimer.setSingleShot(true);
	// A hidden list lets the retry pass. _needFirstLoad stays set, so the next call of
	// startFirstLoad still sends the request.
	connect(&_retryTimer, &QTimer::timeout, this, [this] {
		if (!isHidden()) {
			startFirstLoad();
		}
	});
	connect(_spread, &LinkButton::clicked, this, &AddressInner::onSpreadAll);
	connect(_fold, &LinkButton::clicked, this, &AddressInner::onFoldAll);
	connect(_refresh, &LinkButton::clicked, this, &AddressInner::onRefresh);
	_spread->hide();
	_fold->hide();
	_refresh->hide();
	// Starts the click guard of mouseEventItemIndex at construction, so clicks in the first
	// kDoubleClickGuardMs are dropped as well.
	_lastDoubleClick = getms(false);
}

AddressInner::~AddressInner() = default;

// The pointer is owned by _peers and null for an unknown id. onRefresh empties _peers, so callers
// should look the peer up again by id rather than keep the pointer.
Xmpp::Peer *AddressInner::peerById(const QString &id) const {
	return _peers.value(id).get();
}

// Asks for up to kPageSize users of a department, where from is the number of users to skip. False
// means that nothing was sent and nothing is pending, so a caller that cleared the department's
// hasMore mark has to set it again.
bool AddressInner::requestPage(quint64 departmentId, quint64 from) {
	const auto manager = Xmpp::xmppManager();
	const auto id = manager ? manager->queryDepartmentPublicUser(departmentId, from, kPageSize, _tag) : QString();
	if (id.isEmpty()) {
		return false;
	}
	_pending.insert(departmentId, id);
	return true;
}

void AddressInner::startFirstLoad() {
	if (!_needFirstLoad) {
		return;
	}
	_spread->show();
	_fold->hide();
	_allSpread = false;
	_refresh->show();
	// _needFirstLoad is cleared only once the request is out; without a manager or a request id it
	// stays set for a later call. Department 0 stands for the first load, and its id is remembered
	// so that the answer can be recognised.
	if (requestPage(0, 0)) {
		_firstRequestId = _pending.value(0);
		_needFirstLoad = false;
	}
	resizeEvent(nullptr);
	update();
}

// Adds a row for each known department that has none yet, then shows the top level. It runs before
// the users of the first answer are added, so that their departments are already in the tree.
void AddressInner::buildDepartments() {
	for (const auto &record : DepartmentManager::instance()->departments()) {
		if (!_rows.department(record.id)) {
			_rows.addDepartmentRow(
				std::make_unique<OrganizationInnerOrgnization>(record.parentId, record.id, record.name, record.count));
		}
	}
	_rows.showTopLevel();
	_built = true;
	_list->refresh();
	_list->scrollToY(0);
}

void AddressInner::firstLoadFailed() {
	// Asked again with a growing pause, so a server that keeps failing is not asked in a loop.
	_needFirstLoad = true;
	// The pause is 2, 4, 8, 16 and 32 s for the first five failures; the sixth would give 64 s and
	// is cut to 60 s. Capping the shift at 5 keeps the value from overflowing however long the
	// failures go on.
	const auto delay = qMin(kFirstRetryMs << qMin(_firstLoadRetries, 5), kLastRetryMs);
	++_firstLoadRetries;
	_retryTimer.start(delay);
}

void AddressInner::onQueryDepartmentPublicUserResult(bool flag, qulonglong departmentid, Xmpp::UserRefs users,
	qulonglong total, QString filter, QString info) {
	Q_UNUSED(total);
	// The tag tells this list's answers from those of other views; a failure carries its error text
	// where the request id would be.
	if (filter != _tag || !_pending.contains(departmentid) || (flag && info != _pending.value(departmentid))) {
		return;
	}
	// Taking the entry out lets the department be asked again, and a repeated delivery of the same
	// answer no longer finds a match.
	const auto requestId = _pending.take(departmentid);
	const auto department = _rows.department(departmentid);
	if (!flag) {
		PEXI_LOG_WARN(QStringLiteral("query dialog address failed! %1, %2").arg(departmentid).arg(requestId));
		_failure = info;
		// Only the first load is repeated by the timer. For a department that has a row, hasMore
		// is set again, because clickTips ignores a status row without it.
		if (requestId == _firstRequestId) {
			_firstRequestId.clear();
			firstLoadFailed();
		} else if (department) {
			// Its status row asks again with a click.
			department->setHasMore(true);
			_rows.setDepartmentTips(std::make_unique<OrganizationInnerTips>(departmentid, lang(lng_public_load_more)));
		}
		update();
		return;
	}
	_failure.clear();
	if (requestId == _firstRequestId) {
		_firstLoadRetries = 0;
		buildDepartments();
		_firstRequestId.clear();
	}
	const auto names = DepartmentManager::instance();
	// Neighbouring users of one department are gathered so that each run is added in one call.
	// Users of departments 5, 5, 7, 5 make three runs: two users for 5, one for 7 and one for 5,
	// in the order of the answer.
	std::vector<std::pair<quint64, std::vector<std::unique_ptr<OrganizationInnerPeer>>>> runs;
	for (const auto &user : users) {
		if (!user) {
			continue;
		}
		const auto id = user->name();
		// A copy already held, for instance from a search, is kept as it is and not parsed again;
		// only onRefresh drops it.
		if (!_peers.contains(id)) {
			auto copy = std::make_shared<Xmpp::User>(id);
			copy->setSaving(false);
			copy->parse(user.data());
			copy->setDepartment(names->departmentName(copy->departmentID()));
			_peers.insert(id, copy);
		}
		if (!_rows.row(OrganizationTreeRows::userKey(id))) {
			// The user's own department decides where the row goes, not the department that was
			// asked for.
			const auto departmentId = user->departmentID();
			if (runs.empty() || runs.back().first != departmentId) {
				runs.emplace_back(departmentId, std::vector<std::unique_ptr<OrganizationInnerPeer>>());
			}
			runs.back().second.push_back(std::make_unique<OrganizationInnerPeer>(id, [this](const QString &name) {
				return peerById(name);
			}));
		}
	}
	for (auto &run : runs) {
		_rows.addUserRows(std::move(run.second), run.first);
	}
	if (department) {
		// A full page is taken to mean that more may follow. If a department holds exactly
		// kPageSize users, the first answer still offers more, and the empty second answer turns
		// that off.
		department->setHasMore(users.size() >= kPageSize);
		// The "finished" row is shown only for a department that filled at least one page; a
		// smaller one gets no status row at all.
		if (department->hasMore() || department->loadedUserCount() >= kPageSize) {
			_rows.setDepartmentTips(std::make_unique<OrganizationInnerTips>(departmentid,
				lang(department->hasMore() ? lng_public_load_more : lng_public_load_finished)));
		} else {
			_rows.removeDepartmentTips(departmentid);
		}
	}
	update();
}

// Opens the row and asks for the first page only if no users are loaded and no request is pending.
// hasMore is cleared while the request runs, so the status row cannot start a second one, and is
// set again if nothing was sent.
void AddressInner::expand(OrganizationInnerOrgnization *department) {
	_rows.expandDepartment(department->id());
	department->setExpanded(true);
	if (department->loadedUserCount() == 0 && department->hasMore() && !_pending.contains(department->id())) {
		department->setHasMore(false);
		if (!requestPage(department->id(), 0)) {
			department->setHasMore(true);
		}
	}
}

void AddressInner::onSpreadAll() {
	_spread->hide();
	_fold->show();
	_allSpread = true;
	// One pass opens the whole tree; then every department without users asks for its first page.
	_rows.expandAll();
	for (const auto &record : DepartmentManager::instance()->departments()) {
		const auto department = _rows.department(record.id);
		// The same conditions as in expand, so a department whose first page is already on its way
		// is not asked twice.
		if (department && department->loadedUserCount() == 0 && department->hasMore()
			&& !_pending.contains(record.id)) {
			department->setHasMore(false);
			if (!requestPage(record.id, 0)) {
				department->setHasMore(true);
			}
		}
	}
	update();
}

void AddressInner::onFoldAll() {
	_spread->show();
	_fold->hide();
	_allSpread = false;
	_rows.collapseAll();
	update();
}

// Drops everything loaded and starts from the first load. With _pending empty, successful answers
// to earlier requests no longer match and are ignored. The flags must be reset before
// startFirstLoad, which returns at once unless _needFirstLoad is set. A search timer still running
// finds an empty text and sends nothing.
void AddressInner::onRefresh() {
	_spread->show();
	_fold->hide();
	_allSpread = false;
	_rows.clear();
	_peers.clear();
	_pending.clear();
	_firstRequestId.clear();
	_needFirstLoad = true;
	_built = false;
	_firstLoadRetries = 0;
	_retryTimer.stop();
	_selectedPeer.clear();
	_found.clear();
	_searchNodes.clear();
	_searchText.clear();
	_searchRequestId.clear();
	_list->refresh();
	update();
	startFirstLoad();
}

// Search.

void AddressInner::setSearchText(const QString &text) {
	if (text == _searchText) {
		return;
	}
	const auto was = _searchText;
	_searchText = text;
	// Going from the tree to a search switches what the row indexes refer to, so results left from
	// the previous search are dropped before the list asks for its rows again.
	if (was.isEmpty() && !text.isEmpty()) {
		clearSearch();
		_list->refresh();
	}
	if (text.isEmpty()) {
		_autoSearch.stop();
		_list->refresh();
	} else {
		// Restarting the timer on each change sends one search after the typing pauses; until then
		// the results of the previous text stay visible.
		_autoSearch.start(kAutoSearchDelay);
	}
	resizeEvent(nullptr);
	update();
}

void AddressInner::onAutoSearchPeer() {
	// The old request id is forgotten first, so a late answer for an earlier text cannot fill the
	// list.
	clearSearch();
	if (!_searchText.isEmpty()) {
		if (const auto manager = Xmpp::xmppManager()) {
			_searchRequestId = manager->searchPublicUsers(_searchText);
		}
	}
	update();
}

// _searchNodes is left alone on purpose of reuse: its nodes are keyed by id and serve again when a
// later search finds the same peer.
void AddressInner::clearSearch() {
	_searchRequestId.clear();
	_found.clear();
	_list->refresh();
	_list->update();
}

void AddressInner::onPublicPeerSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers) {
	// The check for an empty id matters: _searchRequestId is empty when no search is awaited, and
	// an empty id would otherwise match it.
	if (id.isEmpty() || id != _searchRequestId) {
		return;
	}
	_searchRequestId.clear();
	if (result != Xmpp::XmppResultSuccess) {
		update();
		return;
	}
	_found.clear();
	for (const auto &peer : peers) {
		if (!peer) {
			continue;
		}
		const auto name = peer->name();
		if (!_peers.contains(name)) {
			// The copy goes into _peers because the search rows find their peer through peerById,
			// just as the tree rows do.
			if (auto copy = recordCopy(peer.data())) {
				_peers.insert(name, std::move(copy));
			}
		}
		if (!_searchNodes.contains(name)) {
			const auto lookup = [this](const QString &key) { return peerById(key); };
			if (peer->isUser()) {
				_searchNodes.insert(name, std::make_shared<OrganizationInnerPeer>(name, lookup));
			} else if (peer->isGroup()) {
				_searchNodes.insert(name, std::make_shared<OrganizationInnerGroup>(name, lookup));
			}
		}
		_found.append(name);
	}
	_list->refresh();
	update();
}

// The list.

int AddressInner::rowCount(ListView *view) {
	return _searchText.isEmpty() ? _rows.visible().size() : _found.size();
}

void AddressInner::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->setHeight(int(st::publicPeerBoxPeerHeight));
	}
}

void AddressInner::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto record = _list->row(index);
	if (!record) {
		return;
	}
	const auto searching = !_searchText.isEmpty();
	OrganizationInnerNode *node = nullptr;
	QString name;
	if (searching) {
		if (index < 0 || index >= _found.size()) {
			return;
		}
		name = _found[index];
		node = _searchNodes.value(name).get();
	} else {
		if (index < 0 || index >= _rows.visible().size()) {
			return;
		}
		const auto key = _rows.visible()[index];
		node = _rows.row(key);
		name = key.second;
	}
	if (!node) {
		return;
	}
	const auto hovered = (state & RowStateOver) != 0;
	const QRect background(0, 1, record->width(), record->height() - 1);
	if (hovered && node->hoverable()) {
		p.fillRect(background, st::dlgHoverBG->brush);
	}
	// The type is checked as well as the name, since in the tree the name is the second part of
	// any row's key, whatever the kind of row.
	const auto selected = (node->type() == organizationPeerInnerNodeTypePeer) && name == _selectedPeer;
	// A status row takes its look from its department: the highlight and the link colour appear
	// only while a click would load more. Font and pen are set here, before node->paint draws with
	// them.
	if (node->type() == organizationPeerInnerNodeTypeTips) {
		const auto department = _rows.department(static_cast<OrganizationInnerTips*>(node)->departmentId());
		if (!department) {
			return;
		}
		if (hovered && department->hasMore()) {
			p.fillRect(background, st::contactsBgOver->brush);
		}
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((department->hasMore() ? st::contactsNewItemFg : st::contactsStatusFg)->pen);
	}
	p.save();
	// The indent grows by one skip per level: depth 2 gives the margin plus two skips, and a
	// negative depth counts as 0.
	const auto left = int(st::publicPeerBoxPeerMarginLeft) + int(st::publicPeerBoxPeerDeepSkip) * qMax(node->depth(), 0);
	node->paint(p, left, _list->mousePosition(), *record, selected, st::dlgActBG->color, searching);
	p.restore();
}

// Makes sure the shared store knows the peer before a signal announces its id: a peer missing
// there is added from this list's copy, and an empty pexiId is filled in from it. A group without
// the user as member is only logged and still chosen. A double click leaves _selectedPeer
// unchanged.
void AddressInner::choosePeerRow(const QString &id, bool doubleClick, bool searching) {
	const auto store = Xmpp::peerData();
	auto peer = store->peer(id);
	const auto record = _peers.value(id);
	if (!peer && record) {
		if (const auto user = record->asUser()) {
			peer = store->addOrUpdateUser(user, false);
		} else if (const auto group = record->asGroup()) {
			peer = store->addOrUpdateGroup(group, false);
		}
	}
	if (peer && peer->pexiId().isEmpty() && record) {
		peer->setPexiId(record->pexiId());
	}
	if (const auto group = peer ? peer->asGroup() : nullptr; group && !group->isMember(Xmpp::self())) {
		const auto text = searching
			? (doubleClick ? QStringLiteral("AddressInner::mouseEventItemIndex MouseEventTypeDoubleClick.correct group member.%1")
				: QStringLiteral("AddressInner::mouseEventItemIndex MouseEventTypeClick. correct group member.%1"))
			: (doubleClick ? QStringLiteral("AddressInner::mouseEventItemIndex MouseEventTypeDoubleClick. group member.%1")
				: QStringLiteral("AddressInner::mouseEventItemIndex organizationPeerInnerNodeTypePeer. group member.%1"));
		PEXI_LOG_WARN(text.arg(id));
	}
	if (doubleClick) {
		_lastDoubleClick = getms(false);
		emit doubleSelect(id);
	} else {
		_selectedPeer = id;
		_list->update();
		emit choose(id);
	}
}

void AddressInner::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	if (type != MouseEventTypeClick && type != MouseEventTypeDoubleClick) {
		return;
	}
	// Clicks that follow an accepted double click within kDoubleClickGuardMs, the limit included,
	// are dropped, so they do not choose a peer or toggle a department again.
	if (!_list->row(index) || getms(false) - _lastDoubleClick <= quint64(kDoubleClickGuardMs)) {
		return;
	}
	const auto doubleClick = (type == MouseEventTypeDoubleClick);
	if (!_searchText.isEmpty()) {
		if (index >= 0 && index < _found.size()) {
			choosePeerRow(_found[index], doubleClick, true);
		}
		return;
	}
	if (index < 0 || index >= _rows.visible().size()) {
		return;
	}
	const auto key = _rows.visible()[index];
	const auto node = _rows.row(key);
	if (!node) {
		return;
	}
	switch (node->type()) {
	case organizationPeerInnerNodeTypePeer:
		choosePeerRow(key.second, doubleClick, false);
		break;
	case organizationPeerInnerNodeTypeTips:
		if (!doubleClick) {
			clickTips(static_cast<OrganizationInnerTips*>(node)->departmentId());
		}
		break;
	case organizationPeerInnerNodeTypeOrgnization:
		// Only the single click toggles; acting on the double click too would undo what the click
		// before it did.
		if (!doubleClick) {
			const auto department = static_cast<OrganizationInnerOrgnization*>(node);
			if (department->expanded()) {
				_rows.collapseDepartment(department->id());
				department->setExpanded(false);
			} else {
				expand(department);
			}
		}
		break;
	}
	update();
}

void AddressInner::clickTips(quint64 departmentId) {
	const auto department = _rows.department(departmentId);
	if (!department || !department->hasMore()) {
		return;
	}
	// Clearing hasMore first makes further clicks on the row do nothing while the page loads. The
	// users already loaded give the offset: with 50 loaded, the next page starts from 50. The
	// answer then replaces or removes the "loading" row set below.
	department->setHasMore(false);
	if (!requestPage(departmentId, quint64(department->loadedUserCount()))) {
		department->setHasMore(true);
		return;
	}
	_rows.setDepartmentTips(std::make_unique<OrganizationInnerTips>(departmentId, lang(lng_public_load_excute)));
}

// Writes cursorShape only where a click does something; elsewhere the caller's value stays, as on
// a status row with nothing left to load.
void AddressInner::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (!_searchText.isEmpty()) {
		if (index >= 0 && index < _found.size()) {
			*cursorShape = Qt::PointingHandCursor;
		}
		return;
	}
	if (index < 0 || index >= _rows.visible().size()) {
		return;
	}
	const auto node = _rows.row(_rows.visible()[index]);
	if (!node) {
		return;
	}
	if (node->type() == organizationPeerInnerNodeTypeTips) {
		const auto department = _rows.department(static_cast<OrganizationInnerTips*>(node)->departmentId());
		if (department && department->hasMore()) {
			*cursorShape = Qt::PointingHandCursor;
		}
	} else {
		*cursorShape = Qt::PointingHandCursor;
	}
}

void AddressInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.fillRect(rect(), st::white->brush);
	p.setFont(st::noContactsFont->qfont);
	p.setPen(st::noContactsColor->pen);
	const QRect band(0, 0, width(), int(st::noContactsHeight));
	if (!_searchText.isEmpty()) {
		if (_found.isEmpty()) {
			p.drawText(band, Qt::AlignCenter, lang(searching() ? lng_public_load_excute : lng_public_load_empty));
		}
		return;
	}
	// The order of the cases counts: loading hides an older failure, and a failure is drawn only
	// while the tree has at most one row. "Finished" also needs _needFirstLoad to be clear, or it
	// would appear before anything was asked.
	if (loading()) {
		p.drawText(band, Qt::AlignCenter, lang(lng_channel_filtering));
	} else if (!_failure.isEmpty() && _rows.visible().size() <= 1) {
		// A first load that failed tells why while it waits to ask again.
		p.drawText(band, Qt::AlignCenter, _failure);
	} else if (_rows.visible().size() <= 1 && !_needFirstLoad) {
		p.drawText(band, Qt::AlignCenter, lang(lng_public_load_finished));
	}
}

// Also called directly with a null event to lay the widget out again, so e must not be used. A
// search hides the button strip and gives the list the whole height; otherwise _allSpread decides
// which of _spread and _fold comes back.
void AddressInner::resizeEvent(QResizeEvent *e) {
	auto top = 0;
	if (!_searchText.isEmpty()) {
		_spread->hide();
		_fold->hide();
		_refresh->hide();
	} else {
		if (_spread->isHidden() && !_allSpread) {
			_spread->show();
		}
		if (_fold->isHidden() && _allSpread) {
			_fold->show();
		}
		if (_refresh->isHidden()) {
			_refresh->show();
		}
		const auto strip = int(st::dialogSwitcherHeight);
		const auto left = int(st::publicPeerBoxPeerMarginLeft);
		_spread->move(left, (strip - _spread->height()) / 2);
		_fold->move(left, (strip - _fold->height()) / 2);
		_refresh->move(width() - left - _refresh->width(), (strip - _refresh->height()) / 2);
		top = strip;
	}
	// The line covers the bottom edge of the strip: with a strip of 40 and a line of 1 it lies at
	// 39, and the list starts at 40.
	_shadow->setGeometry(0, qMax(top - int(st::lineWidth), 0), width(), int(st::lineWidth));
	_shadow->setVisible(top > 0);
	_list->setGeometry(0, top, width(), qMax(height() - top, 0));
}
