/*
 * Shows the department tree and the people search in one ListView, and turns clicks on rows into
 * choose and doubleSelect. _pages holds the data of both faces and does the asking; whether
 * _searchText is empty decides which face is shown, and rowAt, rowCount, painting and layout all
 * branch on it. The first page is asked for while _needFirstLoad is set, and a failure or a
 * refresh sets it again. Typing restarts _autoSearch, so the search goes out after a pause.
 */
#include "chatlist/dialogsaddress.h"

#include "model/shellhost.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/types.h"
#include "gui/flatbutton.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"

#include <QPaintEvent>

namespace {

// A failed first load is asked again after 2 s, then twice as long each time, up to a minute.
constexpr int kFirstRetryMs = 2000;
constexpr int kLastRetryMs = 60000;

} // namespace

AddressInner::AddressInner(QWidget *parent)
: TWidget(parent)
, _list(new ListView(this, this, this))
, _spread(new LinkButton(this, lang(lng_department_contacts_header_spread), st::boxInnerLink))
, _fold(new LinkButton(this, lang(lng_department_contacts_header_fold), st::boxInnerLink))
, _refresh(new LinkButton(this, lang(lng_department_contacts_header_refresh), st::boxInnerLink))
, _shadow(new PlainShadow(this, st::shadowColor))
, _pages(new OrganizationUserPages(this, QStringLiteral("addressbook"), OrganizationTreeRows::followList(_list, [this] { return _searchText.isEmpty(); }))) {
	connect(_pages, &OrganizationUserPages::firstPageLoaded, this, [this] {
		_firstLoadRetries = 0;
		_list->scrollToY(0);
	});
	connect(_pages, &OrganizationUserPages::firstPageFailed, this, [this](const QString &error) {
		PEXI_LOG_WARN(QStringLiteral("query dialog address failed! %1").arg(error));
		// No row asks again here: the first page is asked again by itself.
		_pages->rows().removeDepartmentTips(0);
		firstLoadFailed();
	});
	connect(_pages, &OrganizationUserPages::searchFinished, _list, &ListView::refresh);
	connect(_pages, &OrganizationUserPages::changed, this, [this] { update(); });
	boxLayerHost().followImageLoaded(this, [this] { update(); });
	_autoSearch.setSingleShot(true);
	_autoSearch.setInterval(kAutoSearchDelay);
	connect(&_autoSearch, &QTimer::timeout, this, &AddressInner::onAutoSearchPeer);
	_retryTimer.setSingleShot(true);
	connect(&_retryTimer, &QTimer::timeout, this, [this] {
		// A retry that falls due while the address book is hidden is dropped. _needFirstLoad stays
		// set, so the next startFirstLoad still asks.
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
	// Starting the guard now also makes mouseEventItemIndex ignore clicks in the first 299 ms of
	// the widget's life.
	_lastDoubleClick = getms(false);
}

AddressInner::~AddressInner() = default;

Xmpp::Peer *AddressInner::peerById(const QString &id) const {
	return _pages->peer(id);
}

void AddressInner::startFirstLoad() {
	if (!_needFirstLoad) {
		return;
	}
	_spread->show();
	_fold->hide();
	_allSpread = false;
	_refresh->show();
	// The flag falls only when the request was really taken; otherwise a later call may try again.
	if (_pages->requestFirstPage()) {
		_needFirstLoad = false;
	}
	resizeEvent(nullptr);
	update();
}

void AddressInner::firstLoadFailed() {
	// Asked again with a growing pause, so a server that keeps failing is not asked in a loop.
	_needFirstLoad = true;
	// The shift is capped at 5 so that it cannot overflow. The pauses run 2, 4, 8, 16 and 32 s;
	// the next, 2000 << 5 = 64000 ms, is cut to 60 s, and so are all after it.
	const auto delay = qMin(kFirstRetryMs << qMin(_firstLoadRetries, 5), kLastRetryMs);
	++_firstLoadRetries;
	_retryTimer.start(delay);
}

void AddressInner::onSpreadAll() {
	_spread->hide();
	_fold->show();
	_allSpread = true;
	_pages->expandAll();
	update();
}

void AddressInner::onFoldAll() {
	_spread->show();
	_fold->hide();
	_allSpread = false;
	_pages->rows().collapseAll();
	update();
}

void AddressInner::onRefresh() {
	_spread->show();
	_fold->hide();
	_allSpread = false;
	_pages->clear();
	// Must be set before startFirstLoad below, which returns at once without it. The retry timer
	// is stopped as well, so that an old failure does not ask a second time.
	_needFirstLoad = true;
	_firstLoadRetries = 0;
	_retryTimer.stop();
	_selectedPeer.clear();
	_searchText.clear();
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
	// Results of an earlier search are dropped at the first letter only; while the text is being
	// changed, the last results stay up until the next search.
	if (was.isEmpty() && !text.isEmpty()) {
		_pages->clearSearch();
	}
	if (text.isEmpty()) {
		_autoSearch.stop();
	} else {
		// Each change starts the 900 ms again, so a quickly typed word makes one search.
		_autoSearch.start(kAutoSearchDelay);
	}
	_list->refresh();
	resizeEvent(nullptr);
	update();
}

void AddressInner::onAutoSearchPeer() {
	_pages->search(_searchText);
	_list->refresh();
	update();
}

// The list.

OrganizationInnerNode *AddressInner::rowAt(int index, QString *name) const {
	// Both faces share the list's indexes: during a search an index counts found peers, else
	// visible tree rows. An index outside the current face gives null and leaves name untouched,
	// which callers rely on when the data has shrunk under the list.
	if (!_searchText.isEmpty()) {
		const auto &found = _pages->found();
		if (index < 0 || index >= found.size()) {
			return nullptr;
		}
		if (name) {
			*name = found[index];
		}
		return _pages->foundRow(found[index]);
	}
	const auto &visible = _pages->rows().visible();
	if (index < 0 || index >= visible.size()) {
		return nullptr;
	}
	if (name) {
		*name = visible[index].second;
	}
	return _pages->rows().row(visible[index]);
}

int AddressInner::rowCount(ListView *view) {
	return _searchText.isEmpty() ? _pages->rows().visible().size() : _pages->found().size();
}

void AddressInner::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->setHeight(int(st::publicPeerBoxPeerHeight));
	}
}

void AddressInner::paintRow(Painter &p, ListView *view, int index, int state) {
	QString name;
	const auto record = _list->row(index);
	const auto row = rowAt(index, &name);
	if (!record || !row) {
		return;
	}
	const auto selected = (row->type() == organizationPeerInnerNodeTypePeer) && name == _selectedPeer;
	OrganizationUserPages::paintRow(p, row, *record, state, selected, st::dlgHoverBG, st::dlgActBG->color,
		_list->mousePosition(), !_searchText.isEmpty(), _pages->offersMore(row));
}

void AddressInner::choosePeerRow(const QString &id, bool doubleClick, bool searching) {
	const auto peer = _pages->resolve(id);
	// A group the user is not a member of is only logged; it is still chosen like any other peer.
	if (const auto group = peer ? peer->asGroup() : nullptr; group && !group->isMember(Xmpp::self())) {
		const auto text = searching
			? (doubleClick ? QStringLiteral("AddressInner::mouseEventItemIndex MouseEventTypeDoubleClick.correct group member.%1")
				: QStringLiteral("AddressInner::mouseEventItemIndex MouseEventTypeClick. correct group member.%1"))
			: (doubleClick ? QStringLiteral("AddressInner::mouseEventItemIndex MouseEventTypeDoubleClick. group member.%1")
				: QStringLiteral("AddressInner::mouseEventItemIndex organizationPeerInnerNodeTypePeer. group member.%1"));
		PEXI_LOG_WARN(text.arg(id));
	}
	if (doubleClick) {
		// Noted before the signal, so that a click that trails the double-click finds the guard
		// set. A double-click does not change _selectedPeer.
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
	QString name;
	const auto row = rowAt(index, &name);
	// After a double-click at 1000 ms, a click at 1250 is ignored (250 <= 299) and one at 1300 is
	// taken.
	if (!row || !_list->row(index) || getms(false) - _lastDoubleClick <= quint64(kDoubleClickGuardMs)) {
		return;
	}
	const auto doubleClick = (type == MouseEventTypeDoubleClick);
	if (!_searchText.isEmpty()) {
		choosePeerRow(name, doubleClick, true);
		return;
	}
	switch (row->type()) {
	case organizationPeerInnerNodeTypePeer:
		choosePeerRow(name, doubleClick, false);
		break;
	case organizationPeerInnerNodeTypeTips:
		// Only single clicks act here and on departments: the double-click that follows a click
		// would otherwise fold a department the click had just opened.
		if (!doubleClick) {
			_pages->loadMore(static_cast<OrganizationInnerTips*>(row)->departmentId());
		}
		break;
	case organizationPeerInnerNodeTypeOrgnization:
		if (!doubleClick) {
			_pages->toggleDepartment(static_cast<OrganizationInnerOrgnization*>(row)->id());
		}
		break;
	}
	update();
}

void AddressInner::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	const auto row = rowAt(index);
	if (row && (row->type() != organizationPeerInnerNodeTypeTips || _pages->offersMore(row))) {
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
		if (_pages->found().isEmpty()) {
			p.drawText(band, Qt::AlignCenter, lang(searching() ? lng_public_load_excute : lng_public_load_empty));
		}
		return;
	}
	p.drawText(band, Qt::AlignCenter, _pages->treeStatus(_needFirstLoad));
}

// Also called directly with a null event when the search text or the first load changes the
// layout, so e must not be read. Exactly one of the spread and fold buttons is shown in the tree,
// by _allSpread; a search hides all three buttons and gives their strip to the list.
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
	// The shadow covers the last line of the button strip; without a strip it is hidden.
	_shadow->setGeometry(0, qMax(top - int(st::lineWidth), 0), width(), int(st::lineWidth));
	_shadow->setVisible(top > 0);
	_list->setGeometry(0, top, width(), qMax(height() - top, 0));
}
