/*
 * Builds the trees and lists of departments, contacts and public users, and the boxes that browse
 * them, change the own department or group and pick group members. A tree keeps its items in a map
 * and the open rows as a separate ordered list of keys, so opening or folding changes that list
 * and the ListView over it, not the items. The selection box lays several lists over one place,
 * shows one at a time and hands the ticked names over on a switch. Server requests return an id at
 * once; the answer comes later by signal and is matched against it.
 */
#include "boxes/organizationbox.h"

#include "core/navigation.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/filterrow.h"
#include "boxes/layerwidget.h"
#include "http/cloudsession.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "style/style.h"
#include "gui/art_pictures.h"
#include "gui/text/text.h"
#include "records/xmppgroup.h"
#include "records/xmppserver.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDebug>
#include <QLabel>
#include <QResizeEvent>
#include <QPointer>
#include <QSet>

namespace {

// The department tree uses these margins twice: prepareRow gives them to the row and triangleBox
// starts the indent from their left side. Both must take them from here, or the triangle moves
// away from the rest of the row.
QMargins rowMargins() {
	return QMargins(5, 0, 5, 0);
}

// The fill leaves the top pixel line of the row free, so two highlighted rows under each other
// stay apart. A row 50 high is filled from 1 for 49 pixels.
void fillRowBackground(Painter &p, const ListViewRow &row, const style::Color &color) {
	p.fillRect(QRect(0, 1, row.width(), row.height() - 1), color->brush);
}

void paintCheck(Painter &p, const ListViewRow &row, int outerWidth, const style::sprite &check) {
	// Placed from the right edge.
	const auto x = int(st::contactsPadding.right()) + int(st::contactsCheckPosition.x());
	// The sprite counts its height in device pixels while the row is measured in logical ones,
	// hence the division. With a factor of 2 a sprite of 40 is 20 high and stands at 20 in a row
	// of 60. The lower bound of 1 keeps a factor of zero from dividing by zero.
	const auto height = check.height() / qMax(cIntRetinaFactor(), 1);
	p.paintSpriteAt(x, (row.height() - height) / 2, outerWidth, check);
}

// What a row of a selection list shows for a name: fixed peers active without a mark, selected
// ones active with the active mark, the hovered row the plain mark (contacts only).
struct SelectionLook {
	bool active = false;
	const style::Color *background = nullptr;
	const style::sprite *check = nullptr;
};

// The order of the cases matters: a name that is both fixed and selected counts as fixed and shows
// no mark, because it cannot be unticked. A department row passes an empty name, skips the first
// two cases and can only get the hover background. The result points into the style objects and
// owns nothing; a null pointer means that part is not painted.
SelectionLook selectionLook(const QString &name, const QStringList &fixed, const QStringList &selected, bool hovered,
	bool contact) {
	SelectionLook result;
	if (!name.isEmpty() && fixed.contains(name)) {
		result.active = true;
		result.background = &st::dlgActiveSecBG;
	} else if (!name.isEmpty() && selected.contains(name)) {
		result.active = true;
		result.background = &st::dlgActiveSecBG;
		result.check = &st::contactsCheckActiveIcon;
	} else if (hovered) {
		result.background = &st::contactsBgOver;
		result.check = contact ? &st::contactsCheckIcon : nullptr;
	}
	return result;
}

// Ticks or unticks name in selected; fixed names stay. 1 ticked, -1 unticked, 0 nothing.
int toggleSelection(const QString &name, const QStringList &fixed, QStringList &selected) {
	// An empty name is a row without a peer. Fixed names are refused here, so the lists emit no
	// signal for them and a click on a present member does nothing.
	if (name.isEmpty() || fixed.contains(name)) {
		return 0;
	}
	if (selected.contains(name)) {
		// Every copy is removed, so a name that was handed in twice still goes with one click.
		selected.removeAll(name);
		return -1;
	}
	selected.append(name);
	return 1;
}

// The links sit at the right of the title, left of its close button.
void placeTitleLinks(std::initializer_list<LinkButton*> links, int boxWidth) {
	// Each link is placed by its own width from the same right edge, so the spread and the fold
	// link can take each other's place without a jump in the title.
	const auto right = int(st::boxTitleHeight) + int(st::organizationContactSpreadAllRight) / 2;
	for (const auto link : links) {
		link->move(boxWidth - right - link->width(), (int(st::boxTitleHeight) - link->height()) / 2);
	}
}

// The box starts to close before the profile opens, so the profile does not come up behind a box
// that still covers the window.
void openProfile(const QString &peer) {
	hideMainWindowBox(false);
	navigation().showPeerProfile(peer);
}

// The boxes over the contact tree wire their filter field, its cancel button, the search that
// waits for a pause in the typing and the title's spread and fold links alike.
template <typename Box>
void connectFilterAndFolds(Box *box, InputField *filter, IconedButton *cancel, QTimer *searchTimer,
	LinkButton *spread, LinkButton *fold) {
	// Single shot together with a restart at each change gives one search for each pause in the
	// typing; a repeating timer would go on firing afterwards. Box must have the three slots named
	// below, as the template takes their addresses.
	searchTimer->setSingleShot(true);
	// A new tree shows its top level only, so spreading is what can be offered first.
	fold->hide();
	spread->show();
	FilterRow::connect(box, filter, cancel);
	QObject::connect(searchTimer, &QTimer::timeout, box, &Box::onAutoSearchContacts);
	QObject::connect(spread, &Button::clicked, box, &Box::onSpreadAll);
	QObject::connect(fold, &Button::clicked, box, &Box::onFoldAll);
}

// The filter row under the title, the line under it and the title's links.
void placeFilterRow(InputField *filter, IconedButton *cancel, QWidget *line, LinkButton *spread, LinkButton *fold,
	int boxWidth) {
	FilterRow::place(filter, cancel, line, boxWidth);
	placeTitleLinks({ spread, fold }, boxWidth);
}

// Spreads (all) or folds every department of the tree and shows the other link; a hidden tree (a
// search result shown in its place) stays as it is and gives false.
bool spreadTree(OrganizationContactListView *tree, LinkButton *spread, LinkButton *fold, bool all) {
	if (tree->isHidden()) {
		return false;
	}
	spread->setVisible(!all);
	fold->setVisible(all);
	if (all) {
		tree->showAllNode();
	} else {
		tree->hideAllNode();
	}
	return true;
}

} // namespace

// The contact tree.

OrganizationContactListView::OrganizationContactListView(QWidget *parent, bool withPublicUser,
	bool withCustomerService)
: TWidget(parent)
, ContactRows(new ListView(this, this, this))
, _root(0, QString(), 0, 0) {
	_list->move(0, 0);
	_list->refresh();
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	// The root is a member, yet it stands in the map under its own key, so that showNode and the
	// parent lookup find it like any other item. Code that deletes items from the map has to spare
	// it.
	_items.insert(_root.key(), &_root);
	if (withPublicUser) {
		addItem(new OCOtherItem(kPublicUserRowId, 0));
	}

	const auto departments = DepartmentManager::instance();
	// The tree below is built from the departments at hand; the constructor does not wait for the
	// answer to this request.
	departments->requestDepartment();

	const auto peers = Xmpp::peerData();
	auto contacts = peers->sortUsers(peers->contacts());
	const auto service = Xmpp::customerServerName();
	// The service contact leaves its sorted place in any case. It returns at the front when the
	// caller asked for it and it was among the contacts; otherwise the tree goes without it.
	if (contacts.removeAll(service) > 0 && withCustomerService) {
		contacts.prepend(service);
	}

	// The departments to show: the own chain up to one that may be shown, else every contact's
	// chain up to the top.
	QVector<quint64> shown;
	bool found = false;
	// When the own department leads to one that may be shown, that chain alone decides which
	// departments appear. Without an own user record or such a department, found stays false and
	// the chains of the contacts are joined instead.
	if (const auto me = peers->user(Xmpp::self())) {
		const auto chain = departments->parentChainToShown(me->departmentID(), &found);
		if (found) {
			shown = chain;
		}
	}
	if (!found) {
		for (const auto &name : contacts) {
			if (const auto user = peers->user(name)) {
				shown += departments->parentChain(user->departmentID(), shown);
			}
		}
	}
	const auto wanted = QSet<quint64>(shown.cbegin(), shown.cend());
	// Departments go in before contacts, since addItem looks the parent up at the moment an item
	// is added. For the same reason a department listed before its parent ends up directly under
	// the root. Contacts whose department is not among the wanted ones land there too, so no
	// contact is lost.
	for (const auto &department : departments->departments()) {
		if (wanted.contains(department.id)) {
			addItem(new OCDepartmentItem(department.id, department.name, department.count, department.parentId));
		}
	}
	for (const auto &name : contacts) {
		if (const auto user = peers->user(name)) {
			addItem(new OCContactItem(name, user->departmentID()));
		}
	}
	// The counts are worked out before the first rows appear. Opening the root without recursion
	// then shows its direct children and leaves every department folded.
	countOrganitionContacts(&_root);
	showNode(_root.key(), false);
}

// The tree owns the items made with new and deletes them here. The root is a member of the view
// and must not be deleted; it goes with the view.
OrganizationContactListView::~OrganizationContactListView() {
	_rows.clear();
	for (const auto item : qAsConst(_items)) {
		if (item != &_root) {
			delete item;
		}
	}
	_items.clear();
}

// Takes ownership of item, links its key to the parent and files it in the map, but shows no row:
// that is up to showNode or insertRow. A parent that is missing or is no department is replaced by
// the root. A contact of department 7 thus hangs under the root when 7 was not added before it.
void OrganizationContactListView::addItem(OrganizationContactBase *item) {
	if (!item) {
		return;
	}
	auto parent = &_root;
	const auto parentItem = _items.value(item->parentKey());
	if (parentItem && parentItem->type() == OrganizationContactBase::Department) {
		parent = static_cast<OCDepartmentItem*>(parentItem);
	}
	switch (item->type()) {
	case OrganizationContactBase::Department:
	case OrganizationContactBase::Other:
		// Zero is the root's id. Linking it as a child would lead the recursive walks back to the
		// root, and they would not end.
		if (item->key().id != 0) {
			parent->addChild(item->key().id);
		}
		break;
	case OrganizationContactBase::Contact:
		if (!item->key().name.isEmpty()) {
			parent->addContact(item->key().name);
		}
		break;
	}
	// The map holds one item for a key, so adding the same contact again replaces its item.
	// setSelectedPeers relies on this when a stranger who was taken out of the rows comes back.
	const auto old = _items.value(item->key());
	if (old && old != item && old != &_root) {
		// Rows show keys, not items: the replaced item can go.
		delete old;
	}
	_items.insert(item->key(), item);
	item->setDep(parent->dep() + 1);
}

bool OrganizationContactListView::insertRow(int index, const OrganizationContactKey &key) {
	return insertKeyRow(index, key);
}

void OrganizationContactListView::removeRow(int index) {
	removeKeyRow(index);
}

void OrganizationContactListView::updateRow(int index) {
	_list->updateRow(index);
}

// Gives -1 for an index without a row, which cannot be confused with 0, the top of the first row.
int OrganizationContactListView::rowTop(int index) const {
	const auto row = _list->row(index);
	return row ? row->top() : -1;
}

// Opens the rows under a department that is itself shown; recursive opens the departments below it
// as well. Each child goes in at the same index while the children are walked from last to first,
// which puts them in their right order. With A, B, C and index 3, C goes to 3, then B to 3, then A
// to 3, and the rows read A, B, C from 3 to 5.
void OrganizationContactListView::showNode(const OrganizationContactKey &key, bool recursive) {
	const auto item = _items.value(key);
	if (!item || item->type() != OrganizationContactBase::Department) {
		return;
	}
	const auto department = static_cast<OCDepartmentItem*>(item);
	const auto isRoot = (key.id == 0 && key.name.isEmpty());
	// The rows begin right after the department's own row. For a key that is not shown indexOf
	// gives -1, so the sum is 0, which only the root may use.
	const auto at = isRoot ? 0 : _rows.indexOf(key) + 1;
	if (!isRoot && at == 0) {
		return; // a department that is not shown opens no rows
	}
	department->forEachChildBackward([&](OrganizationContactKey &child) {
		// When everything is spread over a partly open tree, some children already have rows.
		// These are not added twice, but the walk still goes into them to open what lies deeper.
		if (!_rows.contains(child)) {
			insertRow(at, child);
		}
		if (recursive) {
			showNode(child, true);
		}
		return false;
	}, isRoot);
	department->setExpanded(true);
}

// Folds a department and everything below it. Each row's index is looked up just before its
// removal, since earlier removals shift the rows. The walk enters children that have no row too,
// so their expanded flags are cleared and opening the department again shows one level. The root
// never folds, and a contact ends the recursion at the type check.
void OrganizationContactListView::hideNode(const OrganizationContactKey &key) {
	const auto item = _items.value(key);
	if (!item || item->type() != OrganizationContactBase::Department || key.id == 0) {
		return;
	}
	const auto department = static_cast<OCDepartmentItem*>(item);
	department->forEachChild([&](OrganizationContactKey &child) {
		const auto index = _rows.indexOf(child);
		if (index >= 0) {
			removeRow(index);
		}
		hideNode(child);
		return false;
	}, true);
	department->setExpanded(false);
}

// The root has been open since the constructor, so the walk starts at its children and opens each
// department with all that lies under it.
void OrganizationContactListView::showAllNode() {
	_root.forEachChild([&](OrganizationContactKey &child) {
		const auto item = _items.value(child);
		if (item && item->type() == OrganizationContactBase::Department) {
			showNode(child, true);
		}
		return false;
	}, true);
}

// The direct children of the root keep their rows; what disappears is whatever was open beneath
// them.
void OrganizationContactListView::hideAllNode() {
	_root.forEachChild([&](OrganizationContactKey &child) {
		const auto item = _items.value(child);
		if (item && item->type() == OrganizationContactBase::Department) {
			hideNode(child);
		}
		return false;
	}, true);
}

// Counts the contacts of a department and of all departments under it. A negative stored count
// means not counted yet; a count once stored is returned as it is, so each department is added up
// one time. With 3 direct contacts and two child departments of 2 and 4, the result is 9.
int OrganizationContactListView::countOrganitionContacts(OCDepartmentItem *department) {
	if (department->contactCount() >= 0) {
		return department->contactCount();
	}
	auto count = department->directContactCount();
	department->traverseChildren([&](quint64 id) {
		const auto child = _items.value({ QString(), id });
		// Departments are keyed by their id with an empty name. The type check skips other rows
		// that share the id part of the key, such as the public users row.
		if (child && child->type() == OrganizationContactBase::Department) {
			count += countOrganitionContacts(static_cast<OCDepartmentItem*>(child));
		}
		return false;
	}, true);
	department->setContactCount(count);
	return count;
}

OrganizationContactBase *OrganizationContactListView::itemAt(int index) const {
	return itemAtRow(index);
}

// The child rows come after the department's row, so index still names the same row after the
// toggle and can be repainted to show the new state.
void OrganizationContactListView::toggleDepartment(OCDepartmentItem *department, int index) {
	if (department->expanded()) {
		hideNode(department->OrganizationContactBase::key());
	} else {
		showNode(department->OrganizationContactBase::key(), false);
	}
	updateRow(index);
}

void OrganizationContactListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto item = itemAt(index);
	if (!item) {
		return;
	}
	const auto &row = *_list->row(index);
	if (state & RowStateOver) {
		fillRowBackground(p, row, st::contactsBgOver);
	}
	// Items directly under the root have a depth one above the root's, so one level is taken off.
	// An item of depth 3 is moved right by two skips, one of depth 1 by none.
	const auto left = int(st::publicPeerBoxPeerMarginLeft) + int(st::publicPeerBoxPeerDeepSkip) * qMax(item->dep() - 1, 0);
	paintItemAt(p, item, index, left, OCPaintOptions());
}

void OrganizationContactListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto item = itemAt(index);
	if (!item) {
		return;
	}
	if (type == MouseEventTypeClick) {
		if (item->type() == OrganizationContactBase::Department) {
			toggleDepartment(static_cast<OCDepartmentItem*>(item), index);
		} else if (item->type() == OrganizationContactBase::Contact) {
			const auto name = static_cast<OCContactItem*>(item)->peerName();
			// The store is asked again at the click, since the contact may have gone from it after
			// the tree was built.
			if (Xmpp::peerData()->user(name)) {
				openProfile(name);
			}
		}
	} else if (type == MouseEventTypeMove) {
		const auto &row = *_list->row(index);
		const auto mouse = _list->mousePosition();
		// The item expects the mouse in its own row's coordinates: with the mouse at 130 in the
		// list and the row's top at 100 it gets 30.
		item->mouseMove(this, index, row, QPoint(mouse.x(), mouse.y() - row.top()));
	}
}

int OrganizationContactListView::rowCount(ListView *view) {
	return _rows.size();
}

void OrganizationContactListView::prepareRow(ListView *view, int index, int width) {
	prepareContactRow(view, index);
}

void OrganizationContactListView::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

// Writes the whole tree to the debug log by following the child links, open or not. printRows logs
// the shown rows instead, and showAllNodes the map in its own order, so the three can be compared.
void OrganizationContactListView::showTree() const {
	qDebug() << "----show tree start";
	_root.printOC();
	showChildTree(&_root);
	qDebug() << "----show tree end";
}

void OrganizationContactListView::showChildTree(const OrganizationContactBase *item) const {
	if (!item || item->type() != OrganizationContactBase::Department) {
		return;
	}
	qDebug() << "----show child tree start, id:" << item->key().id;
	static_cast<const OCDepartmentItem*>(item)->forEachChild([&](OrganizationContactKey &child) {
		if (const auto found = _items.value(child)) {
			found->printOC();
			showChildTree(found);
		}
		return false;
	}, true);
	qDebug() << "----show child tree end, id:" << item->key().id;
}

void OrganizationContactListView::showAllNodes() const {
	for (const auto item : _items) {
		item->printOC();
	}
}

void OrganizationContactListView::printRows() const {
	for (const auto &key : _rows) {
		if (const auto item = _items.value(key)) {
			item->printOC();
		}
	}
}

// The search list.

ContactListView::ContactListView(QWidget *parent)
: TWidget(parent)
, ContactRows(new ListView(this, this, this))
, _noResult(new QLabel(this)) {
	_list->move(0, 0);
	_list->refresh();
	auto font = st::noContactsFont->qfont;
	font.setPixelSize(st::noContactsFont->size());
	_noResult->setFont(font);
	auto palette = _noResult->palette();
	palette.setColor(QPalette::WindowText, st::noContactsColor->color);
	_noResult->setPalette(palette);
	_noResult->setText(lang(lng_no_public_contacts));
	// The label must take its final size here, because resizeEvent centres it by its width and
	// does not measure the text.
	_noResult->adjustSize();
	_noResult->hide();
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	connect(Xmpp::xmppManager(), &Xmpp::XmppManager::publicUsersSearchReceived, this, &ContactListView::onPeersSearched);
}

ContactListView::~ContactListView() {
	_rows.clear();
	qDeleteAll(_items);
	_items.clear();
}

// Starts a search for text and forgets the former one. The stored request id changes with each
// search, so a late answer for "an" is ignored once "ann" was asked. The same text twice in a row
// asks nothing. An empty text leaves the list empty and drops the awaited id.
void ContactListView::search(const QString &text) {
	if (text == _filter) {
		return;
	}
	clearRows();
	_noResult->hide();
	_filter = text;
	if (_filter.isEmpty()) {
		_requestId.clear();
		return;
	}
	_requestId = Xmpp::xmppManager()->searchPublicUsers(_filter);
}

// Only the rows go. The items stay in the map until a later result replaces them or the view is
// deleted.
void ContactListView::clearRows() {
	_rows.clear();
	_list->refresh();
}

// The signal reports every public user search of the session, so an answer counts only when its id
// is the awaited one. Clearing the id afterwards makes a second answer with the same id fall
// through.
void ContactListView::onPeersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs users) {
	if (id.isEmpty() || id != _requestId) {
		return;
	}
	_requestId.clear();
	if (result != Xmpp::XmppResultSuccess) {
		// Nothing to list; the next change of the filter asks again.
		_filter.clear();
		return;
	}
	const auto peers = Xmpp::peerData();
	for (const auto &peer : users) {
		if (!peer || !peer->isUser() || peer->isSelf()) {
			continue;
		}
		// The found records live only while this signal is delivered: the store keeps the user.
		const auto found = peer->asUser();
		peers->addOrUpdateUser(found, true);
		addItem(new OCContactItem(found->name(), 0));
	}
	// Decided by the rows and not by the size of the answer: a result that holds just the own user
	// lists nobody and shows the label.
	_noResult->setVisible(_rows.isEmpty());
}

void ContactListView::addItem(OCContactItem *item) {
	if (!item) {
		return;
	}
	// The view owns its items. One left from an earlier search under the same name is deleted
	// before the new one takes its place in the map.
	const auto old = _items.value(item->peerName());
	if (old && old != item) {
		delete old;
	}
	_items.insert(item->peerName(), item);
	insertRow(_rows.size(), item->peerName());
}

bool ContactListView::insertRow(int index, const QString &name) {
	return insertKeyRow(index, name);
}

void ContactListView::removeRow(int index) {
	removeKeyRow(index);
}

void ContactListView::updateRow(int index) {
	_list->updateRow(index);
}

OCContactItem *ContactListView::itemAt(int index) const {
	return itemAtRow(index);
}

void ContactListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto item = itemAt(index);
	if (!item) {
		return;
	}
	if (state & RowStateOver) {
		fillRowBackground(p, *_list->row(index), st::contactsBgOver);
	}
	OCPaintOptions options;
	options.withOrganization = true;
	paintItemAt(p, item, index, int(st::publicPeerBoxPeerMarginLeft) + int(st::publicPeerBoxPeerDeepSkip) * item->dep(),
		options);
}

void ContactListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto item = itemAt(index);
	if (item && type == MouseEventTypeClick && Xmpp::peerData()->user(item->peerName())) {
		openProfile(item->peerName());
	}
}

int ContactListView::rowCount(ListView *view) {
	return _rows.size();
}

void ContactListView::prepareRow(ListView *view, int index, int width) {
	prepareContactRow(view, index);
}

void ContactListView::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
	_noResult->move((width() - _noResult->width()) / 2, int(st::organizationContactFilterHeight));
}

// The department tree.

OrganizationListView::OrganizationListView(QWidget *parent, OrganizationListViewDelegate *delegate)
: TWidget(parent)
, _list(new ListView(this, this, this))
, _delegate(delegate)
, _root(0, QString(), 0, 0, true) {
	_list->move(0, 0);
	_list->refresh();
	const auto departments = DepartmentManager::instance();
	// Both signals are connected before the request goes out, so that no answer can be missed.
	connect(departments, &DepartmentManager::loadedDepartments, this, &OrganizationListView::onDepartmentLoaded);
	connect(departments, &DepartmentManager::loadedDepartmentsFailed, this,
		&OrganizationListView::onDepartmentLoadFailed);
	// Whatever is known now shows at once; the fresh table replaces it when it comes.
	onDepartmentLoaded();
	departments->requestDepartment();
}

// Rows of the ListView and positions in _visible differ by this number. With a header, list row 3
// is _visible[2]; without one it is _visible[3]. Without a delegate the result is 0, so the header
// branches, which use the delegate without a check, are never entered.
int OrganizationListView::headerRows() {
	return (_delegate && _delegate->hasHeaderRow(this)) ? 1 : 0;
}

// The count is kept beside the node, as each new department table rebuilds the nodes and reads it
// again. A negative count shows as zero.
void OrganizationListView::setNoDepartmentCount(int count) {
	_noDepartmentCount = count;
	if (const auto node = _nodes.value(kNoDepartmentId)) {
		node->setCount(quint64(qMax(count, 0)));
	}
}

// Id 0 is the root and an unknown id gives null. The pointer stays valid until the next table
// arrives, because onDepartmentLoaded drops every node; keep the id and not the pointer across
// events.
OrganizationItem *OrganizationListView::nodeById(quint64 id) const {
	return id == 0 ? const_cast<OrganizationItem*>(&_root) : _nodes.value(id).get();
}

// Nothing selected is id 0 and gives the root, not null, so callers have to test the id.
OrganizationItem *OrganizationListView::selectedItem() const {
	return nodeById(_selectedId);
}

// Joins the names from the top department down to node: C inside B inside A gives "A - B - C". The
// root is left out, and a parent that is not in the table ends the path.
QString OrganizationListView::pathOf(const OrganizationItem *node) const {
	if (!node || node->id() == 0) {
		return QString();
	}
	auto path = node->name();
	// The parent links come from the server's table. The ids already passed stop the walk if those
	// links run in a circle.
	QSet<quint64> seen{ node->id() };
	for (auto parent = nodeById(node->parentId()); parent && parent->id() != 0 && !seen.contains(parent->id());
		 parent = nodeById(parent->parentId())) {
		seen.insert(parent->id());
		path = parent->name() + QStringLiteral(" - ") + path;
	}
	return path;
}

void OrganizationListView::onDepartmentLoaded() {
	// A new table replaces the tree: departments that went are gone, what was open stays open.
	QSet<quint64> expanded;
	for (const auto &node : qAsConst(_nodes)) {
		if (node->expanded()) {
			expanded.insert(node->id());
		}
	}
	_nodes.clear();
	_root.clearChildren();
	for (const auto &record : DepartmentManager::instance()->departments()) {
		auto node = std::make_shared<OrganizationItem>(record.id, record.name, record.count, record.parentId,
			record.isVirtual);
		// A department finds its parent only when the parent came earlier in the table; otherwise
		// it goes under the root. Its depth follows from the parent chosen here, so the indent
		// matches the place it got.
		const auto parent = _nodes.contains(record.parentId) ? _nodes.value(record.parentId).get() : &_root;
		parent->addChild(record.id);
		node->setDepth(parent->depth() + 1);
		_nodes.insert(record.id, node);
	}
	if (_showNoDepartment) {
		auto node = std::make_shared<OrganizationItem>(kNoDepartmentId, lang(lng_organization_no_department_member),
			quint64(qMax(_noDepartmentCount, 0)), 0, false);
		_root.addChild(kNoDepartmentId);
		node->setDepth(1);
		_nodes.insert(kNoDepartmentId, node);
	}
	// A selection whose department is gone falls back to the root, which means nothing is
	// selected.
	if (!_nodes.contains(_selectedId)) {
		_selectedId = 0;
	}
	_visible.clear();
	// Writes the visible ids from top to bottom, each open department directly followed by its
	// children. It is a std::function because a lambda held by auto could not call itself by name.
	// The nodes are new and start out folded, so the flag is set again along the way.
	const std::function<void(OrganizationItem*)> show = [&](OrganizationItem *node) {
		for (const auto id : node->children()) {
			_visible.append(id);
			const auto child = _nodes.value(id).get();
			if (child && expanded.contains(id)) {
				child->setExpanded(true);
				show(child);
			}
		}
	};
	show(&_root);
	_list->refresh();
}

void OrganizationListView::onDepartmentLoadFailed(int failedTimes) {
	// The first three failures ask again after 1, 2 and 3 seconds. From the fourth on the tree
	// stays with the departments it has.
	if (failedTimes <= 3) {
		// A moment apart, so that a server that is down is not asked three times at once.
		QTimer::singleShot(failedTimes * 1000, this, [] { DepartmentManager::instance()->requestDepartment(); });
	}
}

// position counts in _visible, without the header. _visible changes before the list is told, so
// rowCount already includes the new row. An id that is shown already is refused, which keeps
// indexOf clear about where a department stands.
bool OrganizationListView::insertRowAt(int position, quint64 id) {
	if (position < 0 || position > _visible.size() || _visible.contains(id)) {
		return false;
	}
	_visible.insert(position, id);
	_list->insertRow(position + headerRows());
	return true;
}

// A position of -1 is ignored. collapseNode counts on that: it passes the result of indexOf for
// children that may not be shown.
void OrganizationListView::removeRowAt(int position) {
	if (position < 0 || position >= _visible.size()) {
		return;
	}
	_visible.remove(position);
	_list->removeRow(position + headerRows());
}

void OrganizationListView::expandNode(quint64 id) {
	const auto node = nodeById(id);
	if (!node) {
		return;
	}
	const auto at = (id == 0) ? 0 : _visible.indexOf(id) + 1;
	if (id != 0 && at == 0) {
		return;
	}
	// Every child goes in at the same position and pushes down those inserted before it, so the
	// rows end up in the reverse order of this walk.
	node->traverseChildren([&](quint64 child) {
		insertRowAt(at, child);
		return false;
	}, false);
	node->setExpanded(true);
}

// Folds from the inside out: each child folds its own children first and then loses its row, whose
// position is looked up after those removals. Nothing under a folded department stays marked as
// expanded.
void OrganizationListView::collapseNode(quint64 id) {
	const auto node = nodeById(id);
	if (id == 0 || !node) {
		return;
	}
	node->traverseChildren([&](quint64 child) {
		collapseNode(child);
		removeRowAt(_visible.indexOf(child));
		return false;
	}, true);
	node->setExpanded(false);
}

// Painting and clicking both take the triangle's place from here, so what is drawn is also what
// reacts. At depth 3 it stands two skips right of the row's left margin; at depth 1 directly at
// the margin.
QRect OrganizationListView::triangleBox(const OrganizationItem *node, int rowHeight) const {
	const auto side = int(st::organizationSpreadIconSize);
	const auto left = rowMargins().left() + int(st::organizationListDeepSkip * qMax(node->depth() - 1, 0));
	return QRect(left, (rowHeight - side) / 2, side, side);
}

void OrganizationListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto record = _list->row(index);
	const auto header = headerRows();
	if (record && index < header) {
		const auto mouse = _list->mousePosition();
		_delegate->paintHeaderRow(p, this, QPoint(mouse.x(), mouse.y() - record->top()),
			QSize(record->width(), record->height()), (state & RowStateOver) != 0);
		return;
	}
	const auto at = index - header;
	const auto node = (record && at >= 0 && at < _visible.size()) ? nodeById(_visible[at]) : nullptr;
	if (!node) {
		return;
	}
	const auto width = record->width();
	const auto height = record->height();
	const auto selected = (node->id() == _selectedId);
	if (selected) {
		p.fillRect(QRect(0, 1, width, height - 1), st::dlgActiveSecBG->brush);
	} else if (state & RowStateOver) {
		p.fillRect(QRect(0, 1, width, height - 1), st::contactsBgOver->brush);
	}
	const auto box = triangleBox(node, height);
	// A department without children gets no triangle, but its space stays, so the icons and names
	// of one level line up.
	if (node->childrenCount() != 0) {
		const auto mouse = _list->mousePosition();
		const QPoint inRow(mouse.x(), mouse.y() - record->top());
		Organization::paintSpreadTriangle(p, box.x(), box.y(), box.width(), node->expanded(),
			box.adjusted(0, 0, 1, 1).contains(inRow));
	}
	auto x = box.x() + box.width() + int(st::organizationSpreadIconSkip);
	// Measured from the widget's width, less the scroll bar and the row's margin, so the line and
	// the member count end before the scroll bar.
	const auto right = this->width() - int(st::contactsScroll.width) - record->marginRight();
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(x, height - 1, right, height - 1);
	const auto &icon = artPicture("organization");
	const auto iconSize = Organization::logicalSize(icon);
	p.drawPixmapLeft(x, (height - iconSize.height()) / 2, width, icon, icon.rect());
	x += iconSize.width() + 2 * int(st::organizationSpreadIconSkip);

	const Text name(st::contactsNameFont, node->name(), _textNameOptions);
	// A 64-bit count is capped at INT_MAX before it goes into the plural text. Zero gives an empty
	// status, which then takes no room from the name.
	const auto count = qMin<quint64>(node->count(), quint64(INT_MAX));
	const Text status(st::contactsStatusFont,
		count ? QString(langPluralText(lng_chat_status_members__count0, lt_count, double(count))) : QString(),
		_textNameOptions);
	p.setFont(st::contactsNameFont->qfont);
	p.setPen((selected ? st::white : st::linksDateColor)->pen);
	// The name gets what the status leaves: from 60 to a right end of 300 with a status 50 wide,
	// that is 190. The lower bound of 0 covers deep rows in a narrow box, where the difference
	// would turn negative.
	name.paintElidedLeft(p, x, (height - name.minHeight()) / 2, qMax(right - x - status.maxWidth(), 0), width);
	if (!status.isEmpty()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((selected ? st::white : st::contactsStatusFg)->pen);
		status.paintElidedLeft(p, right - status.maxWidth(), (height - status.minHeight()) / 2, status.maxWidth(), width);
	}
}

void OrganizationListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto record = _list->row(index);
	const auto header = headerRows();
	if (record && index < header) {
		if (type == MouseEventTypeClick) {
			_delegate->headerRowClicked(this);
		}
		return;
	}
	const auto at = index - header;
	const auto node = (record && at >= 0 && at < _visible.size()) ? nodeById(_visible[at]) : nullptr;
	if (!node) {
		return;
	}
	const auto mouse = _list->mousePosition();
	const QPoint inRow(mouse.x(), mouse.y() - record->top());
	// The row height here must be the one prepareRow sets, or the area that reacts would not lie
	// where paintRow draws the triangle. The box is enlarged by one pixel to the right and below
	// in both places.
	const auto inBox = triangleBox(node, int(st::organizationListItemHeight)).adjusted(0, 0, 1, 1).contains(inRow);
	if (type == MouseEventTypeClick) {
		// A click on the triangle opens or folds. For a strictly independent department the whole
		// row does so, which means it can be neither selected nor reported to the delegate.
		if (node->strictIndependent() || inBox) {
			if (node->expanded()) {
				collapseNode(node->id());
			} else {
				expandNode(node->id());
			}
			_list->updateRow(index);
		} else {
			if (_selectable) {
				_selectedId = node->id();
				// The whole list repaints, since the row that was selected before has to lose its
				// highlight too.
				_list->update();
				_list->inner()->update();
			}
			if (_delegate) {
				// The delegate gets the position without the header row.
				_delegate->departmentClicked(this, at, node);
			}
		}
	} else if (type == MouseEventTypeMove) {
		// _hoveredTriangle is the list row whose triangle lies under the mouse, or -1. Comparing
		// with it means that moving about inside one triangle does not repaint the row again and
		// again.
		if (inBox && _hoveredTriangle != index) {
			_list->updateRow(index);
			_hoveredTriangle = index;
		} else if (!inBox && _hoveredTriangle != -1) {
			_list->updateRow(_hoveredTriangle);
			_hoveredTriangle = -1;
		}
	}
}

int OrganizationListView::rowCount(ListView *view) {
	return _visible.size() + headerRows();
}

void OrganizationListView::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (index >= 0 && index < headerRows() && type == MouseEventTypeMove) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

void OrganizationListView::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->margins = rowMargins();
		row->setHeight(int(st::organizationListItemHeight));
	}
}

void OrganizationListView::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

// The own department box.

OrganizationListBox::OrganizationListBox(Callback callback, int mode, int width)
: AbstractBox(width)
, _tree(new OrganizationListView(this))
, _listTop(int(st::boxTitleHeight))
, _foot(new OrganizationListBoxFoot(this, lang(lng_box_ok), lang(lng_cancel)))
, _mode(mode)
, _callback(std::move(callback)) {
	setBlueTitle(true);
	setMaxHeight(int(st::boxMaxListHeight));
	_title = lang(lng_organization_box_title);
	connect(_foot->cancelButton(), &Button::clicked, this, &OrganizationListBox::onClose);
	connect(_foot->okButton(), &Button::clicked, this, &OrganizationListBox::onSubmit);
	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::setDepartmentIDResult, this, &OrganizationListBox::onSetDepartmentIDResult);
	connect(session, &Xmpp::XmppManager::serverForbiddenEditUserBasicinfoChange, this,
		&OrganizationListBox::onForbiddenChange);
	_tree->move(0, _listTop);
	_foot->move(0, height() - _foot->height());
	prepareLayout();
	// Closing waits for the event loop, as the box is not in a layer yet while its constructor
	// runs.
	if (_mode != 0 && Xmpp::server()->forbiddenEditUserBasicinfo) {
		// Editing is not allowed: nothing to choose.
		QTimer::singleShot(0, this, [this] { onClose(); });
	}
}

void OrganizationListBox::setTitle(const QString &title) {
	_title = title;
	update();
}

// Mode 0 only reports the choice and leaves it to the callback what happens to the box. In the
// other modes the department is changed on the server, and the callback waits for the answer. The
// root means nothing was chosen, so the box closes without a request.
void OrganizationListBox::onSubmit() {
	const auto node = _tree->selectedItem();
	if (!node) {
		return;
	}
	if (_mode == 0) {
		if (_callback) {
			_callback(node->id(), node->name(), _tree->pathOf(node));
		}
		return;
	}
	if (node->id() == 0 || Xmpp::server()->forbiddenEditUserBasicinfo) {
		onClose();
		return;
	}
	_error.clear();
	// Remembered beside the request id, because a failure is matched by department and a success
	// by id.
	_requestedDepartment = node->id();
	_requestId = Xmpp::xmppManager()->setDepartment(node->id());
	// An empty id means the request was not sent. No answer will come, so the error shows at once
	// and the box can be submitted again.
	if (_requestId.isEmpty()) {
		_error = lang(lng_pexi_error_server_tiemout);
	}
	update();
}

// info has two roles: on success it is the request id, on failure the text to show. An answer that
// comes while nothing is awaited belongs to another request and is ignored.
void OrganizationListBox::onSetDepartmentIDResult(bool flag, qulonglong id, QString info) {
	if (_requestId.isEmpty()) {
		return;
	}
	if (!flag) {
		// A failure names the department instead of the request: it is ours when that is the one asked.
		if (id == _requestedDepartment) {
			_requestId.clear();
			_error = info;
			update();
		}
		return;
	}
	// The tree may have been rebuilt since the request, so the department is looked up again. Its
	// name and path are needed for the callback, which runs before the box closes.
	const auto node = _tree->nodeById(id);
	if (info != _requestId || !node) {
		return;
	}
	_requestId.clear();
	if (_callback) {
		_callback(id, node->name(), _tree->pathOf(node));
	}
	onClose();
}

void OrganizationListBox::onForbiddenChange(bool flag) {
	// Mode 0 changes nothing on the server, so the ban on editing does not concern it.
	if (flag && _mode == 1) {
		onClose();
	}
}

void OrganizationListBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title, _additionalTitle);
	if (!_error.isEmpty()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen(st::setErrColor->pen);
		// The error takes the left half of the foot's strip, since the buttons stand at the right.
		p.drawText(QRect(st::boxPadding.left(), height() - _foot->height(), width() / 2, _foot->height()),
			Qt::AlignLeft | Qt::AlignVCenter, _error);
	}
}

void OrganizationListBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	// The tree gets what the title and the foot leave. In a very low box that would be negative,
	// so it stops at 0.
	_tree->setGeometry(0, _listTop, width(), qMax(height() - _listTop - _foot->height(), 0));
	_foot->setGeometry(0, height() - _foot->height(), width(), _foot->height());
}

void OrganizationListBox::hideChildren() {
	_tree->hide();
	_foot->hide();
	AbstractBox::hideChildren();
}

void OrganizationListBox::showChildren() {
	_tree->show();
	_foot->show();
	AbstractBox::showChildren();
}

// The own department group box.

namespace {

// Compared with QString::size after trimming, so it counts UTF-16 units: 48 pass and 49 are
// refused. A character outside the basic plane counts as two.
constexpr int kDepartmentGroupLimit = 48;

} // namespace

SetDepartmentGroupBox::SetDepartmentGroupBox(const QString &departmentGroup, std::function<void(QString)> callback)
: AbstractBox(int(st::boxWideWidth))
, _title(lang(lng_department_setting_title))
, _ok(new BoxButton(this, lang(lng_box_ok), st::defaultBoxButton))
, _field(new InputField(this, st::defaultInputField, lang(lng_department_intro_button_ph)))
, _currentGroup(departmentGroup)
, _callback(std::move(callback)) {
	setBlueTitle(true);
	const auto &padding = st::boxButtonPadding;
	// The sum follows the layout in resizeEvent from top to bottom. passcodeSkip is the gap under
	// the field where paintEvent writes the error, so it has to stay in the sum.
	setMaxHeight(int(st::boxTitleHeight) + st::passcodePadding.top() + _field->height() + int(st::passcodeSkip)
		+ padding.top() + _ok->height() + padding.bottom());
	connect(_ok, &Button::clicked, this, &SetDepartmentGroupBox::onSubmit);
	connect(_field, &BoxTextInput::submitted, this, &SetDepartmentGroupBox::onSubmit);
	connect(_field, &BoxTextInput::changed, this, &SetDepartmentGroupBox::onDepartmentGroupChanged);
	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::setDepartmentGroupResult, this,
		&SetDepartmentGroupBox::onSetDepartmentGroupResult);
	connect(session, &Xmpp::XmppManager::serverForbiddenEditUserBasicinfoChange, this,
		&SetDepartmentGroupBox::onForbiddenChange);
	if (!_currentGroup.isEmpty()) {
		_field->setText(_currentGroup);
	}
	prepareLayout();
	if (Xmpp::server()->forbiddenEditUserBasicinfo) {
		QTimer::singleShot(0, this, [this] { onClose(); });
	}
}

void SetDepartmentGroupBox::showError(const QString &text) {
	_error = text;
	update();
	_field->showError();
	_field->setFocus();
}

void SetDepartmentGroupBox::onSubmit() {
	// The connection is checked first, so that without one the user sees an error and keeps the
	// typed text. An empty text passes all checks and is sent like any other.
	if (Xmpp::xmppManager()->xmppConnectState() != 2) {
		showError(lang(lng_pexi_error_server_tiemout));
		return;
	}
	if (Xmpp::server()->forbiddenEditUserBasicinfo) {
		onClose();
		return;
	}
	const auto text = _field->lastText().trimmed();
	if (text.size() > kDepartmentGroupLimit) {
		showError(lang(lng_department_setting_too_long));
		return;
	}
	// The trimmed text is kept, not the field's content: a failure is recognised by the group it
	// names, and the field may have been edited in the meantime.
	_requestedGroup = text;
	_requestId = Xmpp::xmppManager()->setDepartmentGroup(text);
	if (_requestId.isEmpty()) {
		showError(lang(lng_pexi_error_server_tiemout));
	}
}

// The error belongs to the text that was sent, so it goes with the first change.
void SetDepartmentGroupBox::onDepartmentGroupChanged() {
	if (!_error.isEmpty()) {
		_error.clear();
		update();
	}
}

// A success is matched by the request id in info, and a failure by the group, in which case info
// is the error text. When the server gives no text, a general one stands in for it.
void SetDepartmentGroupBox::onSetDepartmentGroupResult(bool flag, QString departmentGroup, QString info) {
	if (_requestId.isEmpty()) {
		return;
	}
	if (!flag) {
		// A failure carries the group instead of the request id.
		if (departmentGroup == _requestedGroup) {
			_requestId.clear();
			showError(info.isEmpty() ? lang(lng_set_alias_error) : info);
		}
		return;
	}
	if (info != _requestId) {
		return;
	}
	_requestId.clear();
	if (_callback) {
		_callback(departmentGroup);
	}
	onClose();
}

void SetDepartmentGroupBox::onForbiddenChange(bool flag) {
	if (flag) {
		onClose();
	}
}

void SetDepartmentGroupBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	if (!_error.isEmpty()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(st::boxPadding.left(), _field->y() + _field->height(), _field->width(), int(st::passcodeSkip)),
			Qt::AlignLeft | Qt::AlignVCenter, _error);
	}
}

void SetDepartmentGroupBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	_field->resize(int(st::boxWideWidth) - st::boxPadding.left() - st::boxPadding.right(), _field->height());
	_field->move(st::boxPadding.left(), int(st::boxTitleHeight) + st::passcodePadding.top());
	_ok->move(width() - st::boxButtonPadding.right() - _ok->width(),
		height() - st::boxButtonPadding.bottom() - _ok->height());
}

void SetDepartmentGroupBox::hideChildren() {
	_field->hide();
	_ok->hide();
	AbstractBox::hideChildren();
}

void SetDepartmentGroupBox::showChildren() {
	_field->show();
	_ok->show();
	AbstractBox::showChildren();
}

void SetDepartmentGroupBox::onShown() {
	_field->setFocus();
	if (!_currentGroup.isEmpty()) {
		// An existing group starts out selected, so typing replaces it. focusInner does not
		// select, so a focus that returns later leaves the cursor where it was.
		_field->selectAll();
	}
}

void SetDepartmentGroupBox::focusInner() {
	_field->setFocus();
}

// The contacts box.

OrganizationContactBox::OrganizationContactBox(int width)
: AbstractBox(width)
, _filter(new InputField(this, st::boxSearchField, lang(lng_participant_filter)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _topShadow(new ScrollableBoxShadow(this))
, _tree(new OrganizationContactListView(this, false, true))
, _searchList(new ContactListView(this))
, _spreadAll(new LinkButton(this, lang(lng_department_contacts_header_spread), st::boxTitleLink))
, _foldAll(new LinkButton(this, lang(lng_department_contacts_header_fold), st::boxTitleLink)) {
	// The top of both lists, needed before they are placed below. Tree and search list share one
	// rectangle, and the filter decides which of them is visible.
	_top = int(st::boxTitleHeight) + _filter->height();

	setBlueTitle(true);
	setMaxHeight(int(st::boxMaxListHeight));

	_tree->move(0, _top + int(st::lineWidth));
	_tree->show();
	_searchList->move(0, _top + int(st::lineWidth));
	_searchList->hide();

	connectFilterAndFolds(this, _filter, _filterCancel, &_searchTimer, _spreadAll, _foldAll);

	prepareLayout();
}

// Put together at each paint, so the number follows the contact store: 12 contacts add " (12)",
// and none add nothing.
QString OrganizationContactBox::title() const {
	const auto count = Xmpp::peerData()->contactCount();
	auto result = QString(lang(lng_contacts_header));
	if (count > 0) {
		result += QStringLiteral(" (%1)").arg(count);
	}
	return result;
}

void OrganizationContactBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, title());
}

void OrganizationContactBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	placeFilterRow(_filter, _filterCancel, _topShadow, _spreadAll, _foldAll, width());
	const auto line = int(st::lineWidth);
	const auto listHeight = qMax(height() - _top - line - int(st::boxScrollSkip), 0);
	_tree->setGeometry(0, _top + line, width(), listHeight);
	_searchList->setGeometry(0, _top + line, width(), listHeight);
}

void OrganizationContactBox::hideChildren() {
	_tree->hide();
	_searchList->hide();
	_filterCancel->hide();
	_filter->hide();
	_topShadow->hide();
	_spreadAll->hide();
	_foldAll->hide();
	AbstractBox::hideChildren();
}

void OrganizationContactBox::showChildren() {
	_tree->show();
	_filter->show();
	_topShadow->show();
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	_foldAll->hide();
	_spreadAll->show();
	AbstractBox::showChildren();
}

void OrganizationContactBox::onShown() {
	_filter->setFocus();
}

void OrganizationContactBox::focusInner() {
	_filter->setFocus();
}

void OrganizationContactBox::onFilterUpdate() {
	const auto typed = !_filter->lastText().isEmpty();
	_filterCancel->setVisible(typed);
	// Tree and search list change places as soon as the field has text, before the search has
	// started. The text is not trimmed here, so a few blanks already bring up the search list,
	// although search gets an empty string and asks nothing.
	_tree->setVisible(!typed);
	_searchList->setVisible(typed);
	// Each change puts the search off until the typing pauses; an empty filter empties the list at once.
	_searchTimer.start(typed ? _searchDelay : 0);
	update();
}

// Empties the field and nothing more; bringing the tree back is the work of onFilterUpdate.
void OrganizationContactBox::onFilterCancel() {
	_filter->setText(QString());
}

void OrganizationContactBox::onAutoSearchContacts() {
	_searchList->search(_filter->lastText().trimmed());
}

void OrganizationContactBox::onSpreadAll() {
	spreadTree(_tree, _spreadAll, _foldAll, true);
}

void OrganizationContactBox::onFoldAll() {
	spreadTree(_tree, _spreadAll, _foldAll, false);
}

// The two-button foot.

OrganizationListBoxFoot::OrganizationListBoxFoot(QWidget *parent, const QString &okText, const QString &cancelText)
: QWidget(parent)
, _ok(new BoxButton(this, okText, st::defaultBoxButton))
, _cancel(new BoxButton(this, cancelText, st::cancelBoxButton))
, _topLine(new QWidget(this)) {
	_topLine->setGeometry(0, 0, width(), 1);
	_topLine->setAutoFillBackground(true);
	auto palette = _topLine->palette();
	palette.setColor(QPalette::Window, st::dlgActBG->color);
	_topLine->setPalette(palette);
	// The height is set once here. The boxes read it to place the foot and to size their lists,
	// and the buttons are centred by it, so it has to come before placeButtons.
	resize(width(), int(st::organizationListBoxFootHeight));
	placeButtons();
}

void OrganizationListBoxFoot::setButtonTexts(const QString &okText, const QString &cancelText) {
	_ok->setText(okText);
	_cancel->setText(cancelText);
	// A button's width may change with its text, and both are placed from the right, so both have
	// to move.
	placeButtons();
}

// OK stands at the right padding and Cancel directly left of it. In a foot 400 wide with a padding
// of 10 and buttons of 80 and 90, OK starts at 310 and Cancel at 220.
void OrganizationListBoxFoot::placeButtons() {
	const auto right = int(st::boxButtonPadding.right());
	const auto y = (height() - _ok->height()) / 2;
	_ok->move(width() - right - _ok->width(), y);
	_cancel->move(width() - right - _ok->width() - _cancel->width(), y);
}

void OrganizationListBoxFoot::resizeEvent(QResizeEvent *e) {
	// The buttons and the line depend on the width, so a resize that keeps it moves nothing.
	if (e->oldSize().width() == width()) {
		return;
	}
	_topLine->setGeometry(0, 0, width(), 1);
	placeButtons();
}

// The selection lists.

PeerSelectListView::PeerSelectListView(const QStringList &fixedPeers, QWidget *parent, bool withPublicUser)
: OrganizationContactListView(parent, withPublicUser, false) {
	_fixedPeers = fixedPeers;
}

// Takes over a selection made in another list. Selected users who are not contacts have no place
// in the tree, so they get rows of their own at the end, and those no longer selected lose theirs.
// With a and b shown as such rows and b and c selected now, b stays, a goes and c is added.
void PeerSelectListView::setSelectedPeers(const QStringList &peers) {
	_selectedPeers = peers;
	const auto store = Xmpp::peerData();
	QStringList fresh;
	for (const auto &name : peers) {
		if (!fresh.contains(name) && !store->isContact(name) && store->user(name)) {
			fresh.append(name);
		}
	}
	// Starts as all present extra rows and loses those still wanted. The work is done on a copy
	// because _addedStrangers itself is being walked, here and again while rows are removed.
	auto dropped = _addedStrangers;
	for (const auto &name : _addedStrangers) {
		if (fresh.contains(name)) {
			fresh.removeAll(name);
			dropped.removeAll(name);
		}
	}
	for (const auto &name : dropped) {
		// Link and row go, while the item stays in the map. The view's destructor deletes it, or
		// addItem does when the same user is added again.
		root()->removeContact(name);
		const auto index = rows().indexOf({ name, 0 });
		if (index >= 0) {
			removeRow(index);
		}
		_addedStrangers.removeAll(name);
	}
	for (const auto &name : fresh) {
		if (!store->user(name)) {
			continue;
		}
		addItem(new OCContactItem(name, 0));
		// addItem only files the item under the root; the row has to be added by hand. A contact's
		// key has the id 0 beside its name, and removal looks for the same form.
		insertRow(rows().size(), { name, 0 });
		_addedStrangers.append(name);
	}
	update();
}

void PeerSelectListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto item = itemAt(index);
	if (!item) {
		return;
	}
	const auto &row = *listView()->row(index);
	const auto contact = (item->type() == OrganizationContactBase::Contact);
	// Background and mark are painted before the item, so its picture and text lie on top of them.
	// A department has an empty name in its key and reacts to hovering only.
	const auto look = selectionLook(item->key().name, _fixedPeers, _selectedPeers, state & RowStateOver, contact);
	if (look.background) {
		fillRowBackground(p, row, *look.background);
	}
	if (look.check) {
		paintCheck(p, row, row.width(), *look.check);
	}
	OCPaintOptions options;
	options.active = look.active;
	options.notAddedTip = true;
	paintItemAt(p, item, index,
		int(st::publicPeerBoxPeerMarginLeft) + int(st::publicPeerBoxPeerDeepSkip) * qMax(item->dep() - 1, 0), options);
}

void PeerSelectListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto item = itemAt(index);
	// Mouse moves go on to the base, which passes them to the item. Clicks are handled completely
	// here, since the base would open the contact's profile and close the box instead of ticking
	// the contact.
	if (!item || type != MouseEventTypeClick) {
		OrganizationContactListView::mouseEventItemIndex(view, index, type);
		return;
	}
	switch (item->type()) {
	case OrganizationContactBase::Department:
		toggleDepartment(static_cast<OCDepartmentItem*>(item), index);
		break;
	case OrganizationContactBase::Contact: {
		const auto name = item->key().name;
		const auto change = toggleSelection(name, _fixedPeers, _selectedPeers);
		if (change > 0) {
			emit selectedPeer(name);
		} else if (change < 0) {
			emit unSelectedPeer(name);
		}
		updateRow(index);
	} break;
	case OrganizationContactBase::Other:
		emit selectedPublic();
		break;
	}
}

PeerSelectFilterListView::PeerSelectFilterListView(QWidget *parent) : ContactListView(parent) {
}

void PeerSelectFilterListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto item = itemAt(index);
	if (!item) {
		return;
	}
	const auto &row = *listView()->row(index);
	const auto look = selectionLook(item->peerName(), _fixedPeers, _selectedPeers, state & RowStateOver, true);
	if (look.background) {
		fillRowBackground(p, row, *look.background);
	}
	if (look.check) {
		paintCheck(p, row, row.width(), *look.check);
	}
	OCPaintOptions options;
	options.active = look.active;
	options.withOrganization = true;
	paintItemAt(p, item, index, int(st::publicPeerBoxPeerMarginLeft) + int(st::publicPeerBoxPeerDeepSkip) * item->dep(),
		options);
}

// Ticks change this list's own copy of the selection. PeerSelectBox fills that copy when filtering
// begins and takes it back when the filter is emptied.
void PeerSelectFilterListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto item = itemAt(index);
	if (!item || type != MouseEventTypeClick) {
		return;
	}
	const auto name = item->peerName();
	const auto change = toggleSelection(name, _fixedPeers, _selectedPeers);
	if (change > 0) {
		emit selectedPeer(name);
	} else if (change < 0) {
		emit unSelectedPeer(name);
	}
	if (change != 0) {
		updateRow(index);
	}
}

// The public user selection list.

PublicUserSelectListView::PublicUserSelectListView(QWidget *parent)
: TWidget(parent)
, _list(new ListView(this, this, this)) {
	// The function that makes a row reads _pages when it is called, not when it is created. It
	// must therefore not run before this assignment is complete.
	_pages = new OrganizationUserPages(this, QStringLiteral("publicselect"), OrganizationTreeRows::followList(_list), [this](const QString &id) {
		return std::make_unique<PublicSelectInnerPeer>(id, _pages->lookup());
	});
	_list->move(0, 0);
	connect(_pages, &OrganizationUserPages::firstPageLoaded, this, [this] { _list->move(0, 0); });
	connect(_pages, &OrganizationUserPages::changed, this, [this] { update(); });
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
}

void PublicUserSelectListView::loadFirstPage() {
	// The flag falls only once the request was accepted, so a first page that could not be asked
	// for is tried again when the list is next opened. Afterwards opening the list asks for
	// nothing.
	if (_initialWanted && _pages->requestFirstPage()) {
		_initialWanted = false;
	}
	update();
}

Xmpp::Peer *PublicUserSelectListView::peerById(const QString &id) const {
	return _pages->peer(id);
}

// Translates a list index into its node through the visible keys, and gives null outside them, so
// the callers need one check for both cases.
OrganizationInnerNode *PublicUserSelectListView::rowAt(int index) const {
	const auto &visible = _pages->rows().visible();
	return (index >= 0 && index < visible.size()) ? _pages->rows().row(visible[index]) : nullptr;
}

void PublicUserSelectListView::clickUser(const QString &id, int index) {
	// The row knows the id, while the selection is kept by the peer's name. A user who cannot be
	// resolved is not ticked.
	const auto peer = _pages->resolve(id);
	if (!peer) {
		return;
	}
	const auto name = peer->name();
	const auto change = toggleSelection(name, _fixedPeers, _selectedPeers);
	if (change > 0) {
		emit selectedPeer(name);
	} else if (change < 0) {
		emit unSelectedPeer(name);
	}
	_list->updateRow(index);
}

void PublicUserSelectListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto row = rowAt(index);
	if (type != MouseEventTypeClick || !_list->row(index) || !row) {
		return;
	}
	// The node's type tells which class the pointer may be cast to. A department opens or folds, a
	// user is ticked, and a tips row asks for more users of its department.
	switch (row->type()) {
	case organizationPeerInnerNodeTypeOrgnization:
		_pages->toggleDepartment(static_cast<OrganizationInnerOrgnization*>(row)->id());
		break;
	case organizationPeerInnerNodeTypePeer:
		clickUser(_pages->rows().visible()[index].second, index);
		break;
	case organizationPeerInnerNodeTypeTips:
		_pages->loadMore(static_cast<OrganizationInnerTips*>(row)->departmentId());
		break;
	}
}

void PublicUserSelectListView::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	const auto row = rowAt(index);
	// A tips row gets the hand only while there is more to load; departments and users always do.
	if (row && (row->type() != organizationPeerInnerNodeTypeTips || _pages->offersMore(row))) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

int PublicUserSelectListView::rowCount(ListView *view) {
	return _pages->rows().visible().size();
}

void PublicUserSelectListView::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->setHeight(int(st::publicPeerBoxPeerHeight));
	}
}

void PublicUserSelectListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto record = _list->row(index);
	const auto row = rowAt(index);
	if (!record || !row) {
		return;
	}
	const auto name = _pages->rows().visible()[index].second;
	const auto isUser = (row->type() == organizationPeerInnerNodeTypePeer);
	const auto fixed = isUser && _fixedPeers.contains(name);
	const auto ticked = isUser && (fixed || _selectedPeers.contains(name));
	OrganizationUserPages::paintRow(p, row, *record, state, ticked, st::dlgHoverBG, st::dlgActiveSecBG->color,
		_list->mousePosition(), false, _pages->offersMore(row));
	// A fixed user is painted as active like a ticked one, but without the mark, because a click
	// cannot untick it.
	if (ticked && !fixed) {
		paintCheck(p, *record, width(), st::contactsCheckActiveIcon);
	}
}

void PublicUserSelectListView::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.fillRect(rect(), st::white->brush);
	p.setFont(st::noContactsFont->qfont);
	p.setPen(st::noContactsColor->pen);
	p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), Qt::AlignCenter, _pages->treeStatus(_initialWanted));
}

void PublicUserSelectListView::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

// The selection box.

PeerSelectBox::PeerSelectBox(int mode, const QStringList &fixedPeers, const QPair<QString, QString> &buttonTexts,
	int width)
: AbstractBox(width)
, _filter(new InputField(this, st::boxSearchField, lang(lng_participant_filter)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _filterLine(new ScrollableBoxShadow(this))
, _contacts(new PeerSelectListView(fixedPeers, this, true))
, _filterList(new PeerSelectFilterListView(this))
, _publicList(new PublicUserSelectListView(this))
, _buttonTexts(buttonTexts)
, _foot(new OrganizationListBoxFoot(this, buttonTexts.first, buttonTexts.second))
, _spreadAll(new LinkButton(this, lang(lng_department_contacts_header_spread), st::boxTitleLink))
, _foldAll(new LinkButton(this, lang(lng_department_contacts_header_fold), st::boxTitleLink))
, _mode(mode) {
	_listTop = int(st::boxTitleHeight) + _filter->height();
	setBlueTitle(true);
	setMaxHeight(int(st::boxMaxListHeight));

	const auto line = int(st::lineWidth);
	// The three lists report each tick to the same slot, which repaints the title with its counts.
	// The names stay in the lists, and onSubmit reads them there.
	connect(_contacts, &PeerSelectListView::selectedPeer, this, &PeerSelectBox::onUpdateSelected);
	connect(_contacts, &PeerSelectListView::unSelectedPeer, this, &PeerSelectBox::onUpdateSelected);
	connect(_contacts, &PeerSelectListView::selectedPublic, this, &PeerSelectBox::onSelectPublic);
	_contacts->move(0, _listTop + line);
	_contacts->show();
	connect(_filterList, &PeerSelectFilterListView::selectedPeer, this, &PeerSelectBox::onUpdateSelected);
	connect(_filterList, &PeerSelectFilterListView::unSelectedPeer, this, &PeerSelectBox::onUpdateSelected);
	_filterList->move(0, _listTop + line);
	_filterList->hide();
	connect(_publicList, &PublicUserSelectListView::selectedPeer, this, &PeerSelectBox::onUpdateSelected);
	connect(_publicList, &PublicUserSelectListView::unSelectedPeer, this, &PeerSelectBox::onUpdateSelected);
	_publicList->move(0, _listTop + line);
	_publicList->hide();

	connectFilterAndFolds(this, _filter, _filterCancel, &_searchTimer, _spreadAll, _foldAll);
	connect(_foot->cancelButton(), &Button::clicked, this, &PeerSelectBox::onBack);
	connect(_foot->okButton(), &Button::clicked, this, &PeerSelectBox::onSubmit);

	prepareLayout();
}

// Only the contact list is told. The filter and the public list get a copy of the fixed names when
// they are opened.
void PeerSelectBox::setFixedContacts(const QStringList &peers) {
	_contacts->setFixedPeers(peers);
}

// The visible list holds the current selection, so the counts come from it. When all three are
// hidden, a plain title without counts is returned.
QPair<QString, QString> PeerSelectBox::titleTexts() const {
	int selected = 0;
	int fixed = 0;
	QString title = lang(lng_profile_add_participant);
	if (!_contacts->isHidden()) {
		selected = _contacts->selectedCount();
		fixed = _contacts->fixedCount();
	} else if (!_filterList->isHidden()) {
		selected = _filterList->selectedCount();
		fixed = _filterList->fixedCount();
	} else if (!_publicList->isHidden()) {
		selected = _publicList->selectedCount();
		fixed = _publicList->fixedCount();
		title = lang(lng_public_user);
	} else {
		return { lang(lng_contacts_header), QString() };
	}
	// In create mode one is taken off for the own user, who is fixed: 3 ticked and 1 fixed show 3.
	// Otherwise the ticked and the fixed members are shown as two numbers.
	const auto addition = (_mode == CreateMode)
		? QString::number(qMax(0, selected + fixed - 1))
		: QString(lng_group_invite_select_and_total(lt_new_select, QString::number(selected), lt_total_members,
			QString::number(fixed)));
	return { title, addition };
}

void PeerSelectBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto texts = titleTexts();
	paintTitle(p, texts.first, texts.second);
}

void PeerSelectBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	placeFilterRow(_filter, _filterCancel, _filterLine, _spreadAll, _foldAll, width());
	const auto line = int(st::lineWidth);
	const auto listHeight = qMax(height() - _listTop - line - int(st::boxScrollSkip) - _foot->height(), 0);
	_contacts->setGeometry(0, _listTop + line, width(), listHeight);
	_filterList->setGeometry(0, _listTop + line, width(), listHeight);
	_publicList->setGeometry(0, _listTop + line, width(), listHeight);
	// The foot follows the bottom edge, so a taller window never hides the buttons.
	_foot->setGeometry(0, height() - _foot->height(), width(), _foot->height());
}

// _allSpread remembers the state of the tree while another list covers it, so the link that fits
// comes back with the tree.
void PeerSelectBox::showSpreadLinks() {
	_spreadAll->setVisible(!_allSpread);
	_foldAll->setVisible(_allSpread);
}

void PeerSelectBox::restartSearchTimer(int delay) {
	_searchTimer.start(delay);
}

void PeerSelectBox::onFilterUpdate() {
	if (_filter->lastText().isEmpty()) {
		_filterCancel->hide();
		if (_showingContacts) {
			// The ticks made while filtering go back before the filter list is emptied below; in
			// the other order they would be lost. _showingContacts tells which list the filter was
			// opened over.
			_contacts->setSelectedPeers(_filterList->selectedPeers());
			_contacts->show();
			_foot->setButtonTexts(_buttonTexts.first, _buttonTexts.second);
		} else {
			_publicList->setSelectedPeers(_filterList->selectedPeers());
			_publicList->show();
			_foot->setButtonTexts(_buttonTexts.first, lang(lng_create_group_back));
		}
		if (!_filterList->isHidden()) {
			_filterList->hide();
			_filterList->setFixedPeers(QStringList());
			_filterList->setSelectedPeers(QStringList());
		}
		if (_showingContacts) {
			showSpreadLinks();
		}
		// The search then runs with an empty text, which clears the found rows and drops an answer
		// still on its way.
		restartSearchTimer(0);
	} else {
		_filterCancel->show();
		// The selection is copied in at the first character only. With further characters the
		// filter list is already visible, and copying again would undo the ticks made in it.
		if (_filterList->isHidden()) {
			const auto selected = _showingContacts ? _contacts->selectedPeers() : _publicList->selectedPeers();
			const auto fixed = _showingContacts ? _contacts->fixedPeers() : _publicList->fixedPeers();
			_filterList->setSelectedPeers(selected);
			_filterList->setFixedPeers(fixed);
			_filterList->show();
		}
		_contacts->hide();
		_publicList->hide();
		_foot->setButtonTexts(_buttonTexts.first, lang(lng_create_group_back));
		_spreadAll->hide();
		_foldAll->hide();
		restartSearchTimer(_searchDelay);
	}
	update();
}

void PeerSelectBox::onFilterCancel() {
	_filter->setText(QString());
}

void PeerSelectBox::onAutoSearchContacts() {
	_filterList->search(_filter->lastText().trimmed());
}

void PeerSelectBox::onSpreadAll() {
	// The state is stored only when the tree was visible and really changed.
	if (spreadTree(_contacts, _spreadAll, _foldAll, true)) {
		_allSpread = true;
	}
}

void PeerSelectBox::onFoldAll() {
	if (spreadTree(_contacts, _spreadAll, _foldAll, false)) {
		_allSpread = false;
	}
}

// Goes back one step at a time: first the filter is emptied, then the public list gives way to the
// contacts, and only from there does the box close. This is why the button reads as back while a
// filter or the public list is shown.
void PeerSelectBox::onBack() {
	if (!_filter->lastText().isEmpty()) {
		onFilterCancel();
	} else if (!_publicList->isHidden()) {
		onBackToContact();
	} else {
		onClose();
	}
}

void PeerSelectBox::onSelectPublic() {
	onFilterCancel();
	if (!_contacts->isHidden()) {
		_contacts->hide();
	}
	_showingContacts = false;
	// A public list that is already open keeps its ticks; copying from the contacts would
	// overwrite them.
	if (_publicList->isHidden()) {
		_publicList->setSelectedPeers(_contacts->selectedPeers());
		_publicList->setFixedPeers(_contacts->fixedPeers());
		_publicList->loadFirstPage();
		_publicList->show();
	}
	_foot->setButtonTexts(_buttonTexts.first, lang(lng_create_group_back));
	_spreadAll->hide();
	_foldAll->hide();
	update();
}

void PeerSelectBox::onBackToContact() {
	// The selection is taken before the public list is emptied below. Users picked there who are
	// no contacts get rows of their own at the end of the tree.
	_contacts->setSelectedPeers(_publicList->selectedPeers());
	_showingContacts = true;
	_contacts->show();
	_publicList->hide();
	_publicList->setFixedPeers(QStringList());
	_publicList->setSelectedPeers(QStringList());
	_foot->setButtonTexts(_buttonTexts.first, _buttonTexts.second);
	showSpreadLinks();
	update();
}

// The visible list has the latest ticks and the others may hold older ones, so exactly one is
// asked. What is done with the names is up to submitPeers of the derived box.
void PeerSelectBox::onSubmit() {
	if (!_contacts->isHidden()) {
		submitPeers(_contacts->selectedPeers(), _contacts->fixedPeers());
	} else if (!_filterList->isHidden()) {
		submitPeers(_filterList->selectedPeers(), _filterList->fixedPeers());
	} else if (!_publicList->isHidden()) {
		submitPeers(_publicList->selectedPeers(), _publicList->fixedPeers());
	} else {
		submitPeers(QStringList(), QStringList());
	}
}

void PeerSelectBox::onUpdateSelected(QString name) {
	update();
}

void PeerSelectBox::hideChildren() {
	for (const auto widget : std::initializer_list<QWidget*>{ _contacts, _filterList, _publicList, _filterCancel, _filter,
			 _filterLine, _foldAll, _spreadAll, _foot }) {
		widget->hide();
	}
	AbstractBox::hideChildren();
}

void PeerSelectBox::showChildren() {
	// The list that was shown comes back: the filter list while the filter holds text.
	const auto filtering = !_filter->lastText().isEmpty();
	_contacts->setVisible(!filtering && _showingContacts);
	_publicList->setVisible(!filtering && !_showingContacts);
	_filterList->setVisible(filtering);
	_filter->show();
	_filterLine->show();
	_filterCancel->setVisible(filtering);
	if (filtering || !_showingContacts) {
		_spreadAll->hide();
		_foldAll->hide();
	} else {
		showSpreadLinks();
	}
	_foot->show();
	AbstractBox::showChildren();
}

void PeerSelectBox::onShown() {
	_filter->setFocus();
}

void PeerSelectBox::focusInner() {
	_filter->setFocus();
}

// Group creation and invitation.

CreateGroupPeerSelectBox::CreateGroupPeerSelectBox(const QString &groupId, const QString &groupName,
	const QImage &photo, int width)
: PeerSelectBox(CreateMode, QStringList{ Xmpp::self() }, { lang(lng_create_group_create), lang(lng_create_group_back) },
	width)
, _groupId(groupId)
, _groupName(groupName)
, _photo(photo) {
	// The signal reports every group creation of the session; onGroupCreated picks its own by the
	// request id.
	connect(Xmpp::xmppManager(), &Xmpp::XmppManager::groupCreated, this, &CreateGroupPeerSelectBox::onGroupCreated);
}

void CreateGroupPeerSelectBox::submitPeers(const QStringList &selected, const QStringList &fixed) {
	if (!_requestId.isEmpty()) {
		return; // one creation at a time: a second request for the same id would fail after the first
	}
	// The own user comes first, and a name that occurs twice is sent once.
	QStringList members{ Xmpp::self() };
	for (const auto &id : selected) {
		if (!members.contains(id)) {
			members.append(id);
		}
	}
	_requestId = Xmpp::xmppManager()->createGroup(_groupId, members, _groupName, false);
	// Without an id no request is running, so _requestId stays empty and the button works again
	// once the message is closed.
	if (_requestId.isEmpty()) {
		replaceBoxInMainWindow(new InformBox(lang(lng_create_group_fail_dialog)));
	}
}

// The id is cleared before the result is looked at, so that after a failure submitPeers accepts
// another try.
void CreateGroupPeerSelectBox::onGroupCreated(QString id, Xmpp::XmppResult result, QString info) {
	if (id.isEmpty() || id != _requestId) {
		return;
	}
	_requestId.clear();
	if (result != Xmpp::XmppResultSuccess) {
		update();
		// Over this box, which keeps the chosen members for another try.
		replaceBoxInMainWindow(new InformBox(lang(lng_create_group_fail_dialog)));
		return;
	}
	hideMainWindowBox(false);
	boxHost().hideSettings();
	// The photo is uploaded only now, because it is attached to the group by its id and the group
	// has to exist first.
	if (!_photo.isNull()) {
		boxHost().uploadProfilePhoto(_photo, _groupId);
	}
}

InviteToGroupPeerSelectBox::InviteToGroupPeerSelectBox(const QString &groupId, int width)
: PeerSelectBox(InviteMode, QStringList(), { lang(lng_participant_invite), lang(lng_cancel) }, width)
, _groupId(groupId) {
	// The present members are fixed: they show as active and cannot be unticked. For an unknown
	// group there is nobody to invite to, so the box closes a moment later, when it is no longer
	// in its constructor.
	if (const auto group = Xmpp::peerData()->group(groupId)) {
		setFixedContacts(group->members());
	} else {
		QPointer<InviteToGroupPeerSelectBox> guard(this);
		QTimer::singleShot(10, this, [guard] {
			if (guard) {
				guard->onClose();
			}
		});
	}
}

void InviteToGroupPeerSelectBox::submitPeers(const QStringList &selected, const QStringList &fixed) {
	// With nobody ticked the box stays open.
	if (selected.isEmpty()) {
		return;
	}
	const auto group = Xmpp::peerData()->group(_groupId);
	if (!group) {
		return;
	}
	QStringList members;
	for (const auto &id : selected) {
		// Membership is checked again at this point, as somebody ticked earlier may have joined
		// while the box was open.
		if (!group->isMember(id) && !members.contains(id)) {
			members.append(id);
		}
	}
	Xmpp::xmppManager()->inviteGroupMembers(_groupId, members);
	// A copy, so that the call after closing does not depend on a member of the box that is going
	// away.
	const auto groupId = _groupId;
	hideMainWindowBox(false);
	navigation().showPeerHistory(groupId);
}
