#pragma once

// The organisation as a tree of keys with the rows that paint them, shared by the lists that load
// the organisation's public users department by department (the public account box, the public
// user selection list and the chat list's address book). Keys are (department id, empty) for a
// department, (0, peer name) for a user and (department id, the tips name) for the status row that
// ends a department.

#include "xmpp/xmppmanager.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class ListView;
class ListViewRow;
class Painter;
class QColor;

namespace style {
class Color;
} // namespace style

namespace Xmpp {
class Peer;
} // namespace Xmpp

using OrganizationNodeKey = QPair<quint64, QString>;

template <typename NodeKey>
class TreeNode {
public:
	TreeNode(const NodeKey &key, const NodeKey &parentKey) : _parentKey(parentKey), _key(key) {
	}

	NodeKey key() const {
		return _key;
	}
	NodeKey parentKey() const {
		return _parentKey;
	}
	NodeKey tailKey() const {
		return _tailKey;
	}
	QVector<NodeKey> children() const {
		return _children;
	}
	int indexOfChild(const NodeKey &key) const {
		return _children.indexOf(key);
	}

	// A negative index appends; an index past the end is taken as the end. The tail child stays last.
	void insertChild(const NodeKey &key, int index) {
		const auto tail = takeTailChild();
		{
			QMutexLocker lock(&_mutex);
			_children.removeAll(key);
			if (index < 0 || index > _children.size()) {
				index = _children.size();
			}
			_children.insert(index, key);
		}
		if (tail != NodeKey()) {
			setTailChild(tail);
		}
	}
	// Keys that are no children yet, appended in one go before the tail child.
	void appendNewChildren(const QVector<NodeKey> &keys) {
		QMutexLocker lock(&_mutex);
		const auto hasTail = (_tailKey != NodeKey());
		if (hasTail) {
			_children.removeLast();
		}
		_children += keys;
		if (hasTail) {
			_children.append(_tailKey);
		}
	}
	void setTailChild(const NodeKey &key) {
		takeTailChild();
		QMutexLocker lock(&_mutex);
		_children.removeAll(key);
		_tailKey = key;
		_children.append(_tailKey);
	}
	void removeChild(const NodeKey &key) {
		if (key == tailKey()) {
			takeTailChild();
			return;
		}
		QMutexLocker lock(&_mutex);
		_children.removeAll(key);
	}
	NodeKey takeTailChild() {
		QMutexLocker lock(&_mutex);
		if (_tailKey == NodeKey()) {
			return NodeKey();
		}
		_children.removeAll(_tailKey);
		const auto result = _tailKey;
		_tailKey = NodeKey();
		return result;
	}

private:
	QMutex _mutex;
	NodeKey _parentKey;
	NodeKey _key;
	NodeKey _tailKey;
	QVector<NodeKey> _children;
};

template <typename NodeKey>
class NodeTree {
public:
	NodeTree() {
		clear();
	}
	NodeTree(const NodeTree &other) = delete;
	NodeTree &operator=(const NodeTree &other) = delete;

	NodeKey rootKey() const {
		return NodeKey();
	}
	TreeNode<NodeKey> *node(const NodeKey &key) const {
		const auto i = _index.find(key);
		return (i == _index.end()) ? nullptr : i->second.get();
	}
	QVector<NodeKey> children(const NodeKey &key) const {
		const auto found = node(key);
		return found ? found->children() : QVector<NodeKey>();
	}
	// A key already in the tree keeps its node (and its subtree) and moves under the new parent.
	void addChild(const NodeKey &parentKey, const NodeKey &childKey) {
		if (const auto child = adopt(parentKey, childKey)) {
			node(parentKey)->insertChild(childKey, -1);
		}
	}
	// Keys new to the tree, all under one parent.
	void addNewChildren(const NodeKey &parentKey, const QVector<NodeKey> &childKeys) {
		const auto parent = node(parentKey);
		if (!parent) {
			return;
		}
		QVector<NodeKey> added;
		added.reserve(childKeys.size());
		for (const auto &key : childKeys) {
			if (key == NodeKey() || key == parentKey || node(key)) {
				continue;
			}
			_index.emplace(key, std::make_unique<TreeNode<NodeKey>>(key, parentKey));
			added.append(key);
		}
		parent->appendNewChildren(added);
	}
	void addTailChild(const NodeKey &parentKey, const NodeKey &childKey) {
		if (const auto child = adopt(parentKey, childKey)) {
			node(parentKey)->setTailChild(childKey);
		}
	}
	int indexOf(const NodeKey &key) const {
		const auto found = node(key);
		const auto parent = found ? node(found->parentKey()) : nullptr;
		return parent ? parent->indexOfChild(key) : -1;
	}
	void clear() {
		_index.clear();
		_index.emplace(NodeKey(), std::make_unique<TreeNode<NodeKey>>(NodeKey(), NodeKey()));
	}
	int size() const {
		return int(_index.size());
	}

private:
	TreeNode<NodeKey> *adopt(const NodeKey &parentKey, const NodeKey &childKey) {
		const auto parent = node(parentKey);
		if (!parent || childKey == NodeKey() || childKey == parentKey) {
			return nullptr;
		}
		if (const auto existing = node(childKey)) {
			if (existing->parentKey() == parentKey) {
				return existing;
			}
			// Moved: it leaves the old parent's children and comes with its own.
			if (const auto old = node(existing->parentKey())) {
				old->removeChild(childKey);
			}
			auto moved = std::make_unique<TreeNode<NodeKey>>(childKey, parentKey);
			for (const auto &grandChild : existing->children()) {
				if (grandChild == existing->tailKey()) {
					moved->setTailChild(grandChild);
				} else {
					moved->insertChild(grandChild, -1);
				}
			}
			const auto result = moved.get();
			_index[childKey] = std::move(moved);
			return result;
		}
		auto created = std::make_unique<TreeNode<NodeKey>>(childKey, parentKey);
		const auto result = created.get();
		_index.emplace(childKey, std::move(created));
		return result;
	}

	std::unordered_map<NodeKey, std::unique_ptr<TreeNode<NodeKey>>, std::function<size_t(const NodeKey &)>> _index{
		16, [](const NodeKey &key) { return size_t(qHash(key)); } };
};

enum organizationPeerInnerNodeType {
	organizationPeerInnerNodeTypeOrgnization = 0,
	organizationPeerInnerNodeTypePeer = 1,
	organizationPeerInnerNodeTypeTips = 2,
	organizationPeerInnerNodeTypeSwitch = 3,
	organizationPeerInnerNodeTypeGroup = 4,
};

// One row of an organisation list; the list owns it, places it and decides what a click does.
class OrganizationInnerNode {
public:
	virtual ~OrganizationInnerNode() = default;

	virtual int type() const = 0;
	// The painter's origin is the row's top-left corner; mousePos is in the list's row-area coordinates.
	virtual void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
		const QColor &selectedBg, bool searching) = 0;
	virtual void setDepth(int depth) {
		_depth = depth;
	}
	virtual int depth() const {
		return _depth;
	}
	virtual bool hoverable() const {
		return true;
	}

private:
	int _depth = 0;
};

class OrganizationInnerOrgnization : public OrganizationInnerNode {
public:
	OrganizationInnerOrgnization(quint64 parentId, quint64 id, const QString &name, quint64 memberCount);

	int type() const override {
		return organizationPeerInnerNodeTypeOrgnization;
	}
	void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching) override;

	quint64 parentId() const {
		return _parentId;
	}
	quint64 id() const {
		return _id;
	}
	const QString &name() const {
		return _name;
	}
	quint64 memberCount() const {
		return _memberCount;
	}
	bool hasChildDepartments() const {
		return _hasChildDepartments;
	}
	void setHasChildDepartments(bool has) {
		_hasChildDepartments = has;
	}
	bool expanded() const {
		return _expanded;
	}
	void setExpanded(bool expanded) {
		_expanded = expanded;
	}
	bool hasMore() const {
		return _hasMore;
	}
	void setHasMore(bool more) {
		_hasMore = more;
	}
	// A name already there moves to the end.
	void addLoadedUser(const QString &name);
	int loadedUserCount() const {
		return _loadedUsers.size();
	}

private:
	quint64 _parentId = 0;
	quint64 _id = 0;
	QString _name;
	quint64 _memberCount = 0;
	QStringList _loadedUsers;
	QSet<QString> _loadedSet;
	bool _hasChildDepartments = false;
	bool _expanded = false;
	bool _hasMore = true;
};

class OrganizationInnerPeer : public OrganizationInnerNode {
public:
	using Lookup = std::function<Xmpp::Peer*(const QString &name)>;

	OrganizationInnerPeer(const QString &name, Lookup lookup);

	int type() const override {
		return organizationPeerInnerNodeTypePeer;
	}
	void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching) override;

	const QString &name() const {
		return _name;
	}
	// The name line as last painted: the nickname, marked for the signed-in user or a contact.
	const QString &shownText() const {
		return _displayText;
	}

protected:
	void paintPeer(Painter &p, int left, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching, const QColor &nameColor);

private:
	QString _name;
	QString _displayText;
	bool _contact = false;
	int _textWidth = 0;
	Lookup _lookup;
};

// A group found by a public search: its picture and name.
class OrganizationInnerGroup : public OrganizationInnerNode {
public:
	using Lookup = OrganizationInnerPeer::Lookup;

	OrganizationInnerGroup(const QString &name, Lookup lookup);

	int type() const override {
		return organizationPeerInnerNodeTypeGroup;
	}
	void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching) override;

	const QString &name() const {
		return _name;
	}

private:
	QString _name;
	Lookup _lookup;
};

// A user of the public user selection list: the name turns white while ticked.
class PublicSelectInnerPeer : public OrganizationInnerPeer {
public:
	using OrganizationInnerPeer::OrganizationInnerPeer;

	void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching) override;
};

// The row that switches a view between its department tree and its public group list; it names
// the other list.
class OrganizationInnerSwitch : public OrganizationInnerNode {
public:
	// The key name of the switch row; no peer name takes it.
	static const QString OrganizationInnerSwitchSymbols;

	OrganizationInnerSwitch(quint64 parentId, std::function<int()> listType);

	int type() const override {
		return organizationPeerInnerNodeTypeSwitch;
	}
	void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching) override;

	quint64 parentId() const {
		return _parentId;
	}

private:
	quint64 _parentId = 0;
	std::function<int()> _listType;
};

// A one-line hint that ends a department's list, such as the row that loads the next page.
class OrganizationInnerTips : public OrganizationInnerNode {
public:
	// The key name of a department's status row; no peer name takes it.
	static const QString OrganizationInnerTipsSymbols;

	OrganizationInnerTips(quint64 departmentId, const QString &text);

	int type() const override {
		return organizationPeerInnerNodeTypeTips;
	}
	void paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected, const QColor &selectedBg,
		bool searching) override;
	int depth() const override {
		return 0;
	}
	bool hoverable() const override {
		return false;
	}

	quint64 departmentId() const {
		return _departmentId;
	}
	const QString &text() const {
		return _text;
	}

private:
	quint64 _departmentId = 0;
	QString _text;
};

// The rows of a department tree and the keys on screen, kept in step with a list through the
// callbacks. Users and the status row of a department show right below it, before its
// sub-departments; the top level shows the departments, then the root's users and status row.
// Pages of users and opened branches reach the list as runs of rows, never one row at a time,
// so that a large organisation costs the same per page at its end as at its start.
class OrganizationTreeRows {
public:
	struct ListSync {
		std::function<void(int index)> inserted;
		std::function<void(int index)> removed;
		// Runs of rows; without them the single-row callbacks are called for each.
		std::function<void(int index, int count)> insertedRun;
		std::function<void(int index, int count)> removedRun;
		// The visible rows were replaced as a whole.
		std::function<void()> reset;
	};

	explicit OrganizationTreeRows(ListSync sync);
	// The callbacks that keep a list view in step, row for row, while shown() says the list shows
	// these rows (always without it); a list that showed other rows refreshes when it shows these again.
	static ListSync followList(ListView *list, std::function<bool()> shown = std::function<bool()>());
	// Back to a lone root, as constructed; the list is not told (it refreshes).
	void clear();

	static OrganizationNodeKey departmentKey(quint64 id) {
		return { id, QString() };
	}
	static OrganizationNodeKey userKey(const QString &name) {
		return { 0, name };
	}
	static OrganizationNodeKey tipsKey(quint64 departmentId) {
		return { departmentId, OrganizationInnerTips::OrganizationInnerTipsSymbols };
	}

	OrganizationInnerNode *row(const OrganizationNodeKey &key) const;
	OrganizationInnerOrgnization *department(quint64 id) const;
	const QVector<OrganizationNodeKey> &visible() const {
		return _visible;
	}
	const NodeTree<OrganizationNodeKey> &tree() const {
		return _tree;
	}

	// A row of another kind among the top-level rows, before the rows added after it.
	bool addTopRow(const OrganizationNodeKey &key, std::shared_ptr<OrganizationInnerNode> row);
	// False (the row is dropped) when the parent department has no row.
	bool addDepartmentRow(std::unique_ptr<OrganizationInnerOrgnization> row);
	// False when the department has no row or the user has one already.
	bool addUserRow(std::unique_ptr<OrganizationInnerPeer> row, quint64 departmentId);
	// A page of users of one department; the number of rows added (users with a row are skipped).
	int addUserRows(std::vector<std::unique_ptr<OrganizationInnerPeer>> rows, quint64 departmentId);
	// A page of users as runs of one department each, shown in one pass; the number of rows added.
	using UserRun = std::pair<quint64, std::vector<std::unique_ptr<OrganizationInnerPeer>>>;
	int addUserPage(std::vector<UserRun> runs);
	void setDepartmentTips(std::unique_ptr<OrganizationInnerTips> row);
	void removeDepartmentTips(quint64 departmentId);
	// The top-level keys become the visible rows, without telling the list (it refreshes).
	void showTopLevel();
	// Tells the list that the visible rows were replaced.
	void resetList() {
		if (_sync.reset) {
			_sync.reset();
		}
	}
	void expandDepartment(quint64 id);
	void collapseDepartment(quint64 id);
	// Every department open (or every top-level one closed), the visible rows built in one pass.
	void expandAll();
	void collapseAll();
	int visibleDescendants(const OrganizationNodeKey &key) const;
	bool isVisible(const OrganizationNodeKey &key) const {
		return _shown.contains(key);
	}

private:
	int placeOf(const OrganizationNodeKey &key, quint64 departmentId) const;
	bool insertVisibleRow(int index, const OrganizationNodeKey &key);
	void insertVisibleRun(int index, const QVector<OrganizationNodeKey> &keys);
	// Runs at places of the rows shown now, inserted in one move of the rows after them.
	void insertVisibleRuns(std::vector<std::pair<int, QVector<OrganizationNodeKey>>> runs);
	// The users entered into the rows and the tree, not shown yet; their keys.
	QVector<OrganizationNodeKey> adoptUserRows(std::vector<std::unique_ptr<OrganizationInnerPeer>> rows,
		quint64 departmentId);
	void removeVisibleRow(int index);
	void removeVisibleRun(int index, int count);
	void appendVisibleTree(const OrganizationNodeKey &key, QVector<OrganizationNodeKey> &to) const;
	// Where a shown row is, -1 when it is not shown. Department and status rows are found in an
	// index (pages go under them, so scanning the rows made a page cost grow with the rows shown);
	// user rows by a scan.
	int visibleIndexOf(const OrganizationNodeKey &key) const;
	static bool placeKept(const OrganizationNodeKey &key);
	void shiftPlaces(int from, int by);
	void visibleReplaced();

	ListSync _sync;
	NodeTree<OrganizationNodeKey> _tree;
	QHash<OrganizationNodeKey, std::shared_ptr<OrganizationInnerNode>> _rows;
	QVector<OrganizationNodeKey> _visible;
	QSet<OrganizationNodeKey> _shown;
	mutable QHash<OrganizationNodeKey, int> _places;
	mutable bool _placesStale = true;
};

// The organisation's public users loaded into the rows a department page at a time, and a server
// search of public users, for every list that shows them. Answers are told apart by the tag that
// travels with this object's queries and by their request ids; a page that fails leaves its
// department ready to be asked again. The peers received are kept as copies: the session's
// records live only while their signal is delivered.
class OrganizationUserPages : public QObject {
	Q_OBJECT

public:
	using RowMaker = std::function<std::unique_ptr<OrganizationInnerPeer>(const QString &id)>;

	static constexpr quint64 kPageSize = 300;

	// rowMaker makes the row of a user of a page (plain user rows without it).
	OrganizationUserPages(QObject *parent, const QString &tagPrefix, OrganizationTreeRows::ListSync sync,
		RowMaker rowMaker = RowMaker());

	OrganizationTreeRows &rows() {
		return _rows;
	}
	const OrganizationTreeRows &rows() const {
		return _rows;
	}
	Xmpp::Peer *peer(const QString &id) const;
	OrganizationInnerPeer::Lookup lookup() const;
	// A copy of a user or group record that is never saved (null for any other peer): the session
	// hands its records over only for the time of a signal.
	static std::shared_ptr<Xmpp::Peer> recordCopy(Xmpp::Peer *peer);
	// Keeps a copy of a user or group record received elsewhere; false for any other peer.
	bool keep(Xmpp::Peer *peer);
	// The peer store's record of a listed peer, entered from this list's copy when the store has none.
	Xmpp::Peer *resolve(const QString &id) const;

	// The first page of the users without a department; false when nothing could be sent.
	bool requestFirstPage();
	bool built() const {
		return _built;
	}
	bool loading() const {
		return !_pending.isEmpty();
	}
	// The error text of the last failed page, empty after a page arrived.
	const QString &failure() const {
		return _failure;
	}
	// A department click: an open one closes, a closed one opens and asks for its first page once.
	void toggleDepartment(quint64 id);
	// The next page of a department whose status row offers more; false when nothing was sent.
	bool loadMore(quint64 departmentId);
	// Every department open, and the first page asked for each one without users.
	void expandAll();
	// Back to nothing loaded; answers to earlier queries are dropped.
	void clear();
	// A page of a department's users into the tree (the department table first, the first time).
	void addPage(quint64 departmentId, const Xmpp::UserRefs &users);
	// The search results, in order, each once; users and groups only.
	void setFound(const Xmpp::PeerRefs &peers);
	// Whether a status row of the tree offers another page.
	bool offersMore(const OrganizationInnerNode *row) const;

	// The server search of public users, or of public groups: an empty text only clears what was found.
	void search(const QString &text, bool groups = false);
	void clearSearch();
	bool searching() const {
		return !_searchRequestId.isEmpty();
	}
	const QStringList &found() const {
		return _found;
	}
	OrganizationInnerNode *foundRow(const QString &id) const;

	// A row as every organisation list paints it: the hover band, the status row's pen, the indent.
	static void paintRow(Painter &p, OrganizationInnerNode *row, const ListViewRow &record, int state, bool selected,
		const style::Color &hoverBg, const QColor &selectedBg, QPoint mousePos, bool searching, bool offersMore);
	// The line painted behind the tree while it is empty or loading; empty when there is none.
	QString treeStatus(bool firstWanted) const;

signals:
	// The first page built the department tree; total is what the server counts without a department.
	void firstPageLoaded(qulonglong total);
	void firstPageFailed(QString error);
	void changed();
	void searchFinished();

public slots:
	void onQueryDepartmentPublicUserResult(bool flag, qulonglong departmentid, Xmpp::UserRefs users,
		qulonglong total, QString filter, QString info);
	void onPublicPeerSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers);
	void onPublicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total, QString filter);
	void onPublicGroupsSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers);

private:
	bool requestPage(quint64 departmentId);
	void buildDepartments();

	// Travels with this object's queries and comes back with their answers, failures included.
	QString _tagPrefix;
	QString _tag;
	int _generation = 0;
	OrganizationTreeRows _rows;
	RowMaker _rowMaker;
	QHash<QString, std::shared_ptr<Xmpp::Peer>> _peers;
	QHash<quint64, QString> _pending;
	// Users received per department: where its next page starts.
	QHash<quint64, quint64> _received;
	QString _firstRequestId;
	bool _built = false;
	QString _failure;
	QHash<QString, std::shared_ptr<OrganizationInnerNode>> _searchRows;
	QString _searchRequestId;
	QStringList _found;
};
