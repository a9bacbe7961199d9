#pragma once

// The organisation boxes: the contacts box with the user's contacts under their departments and a
// server search, and the peer selection boxes that pick the members of a new group or the users
// to invite into one.

#include "boxes/abstractbox.h"
#include "boxes/organizationinner.h"
#include "boxes/organizationtree.h"
#include "gui/listview/listview.h"
#include "xmpp/xmppmanager.h"

#include <QHash>
#include <QImage>
#include <QPair>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class BoxButton;
class IconedButton;
class InputField;
class LinkButton;
class OrganizationListBoxFoot;
class QLabel;

// The rows of a contact list on screen: its keys kept in step with the list view, each showing the
// item kept under it.
template <typename Key, typename Item, typename Keys>
class ContactRows {
protected:
	explicit ContactRows(ListView *list) : _list(list) {
	}

	// A key shown already is not shown twice.
	bool insertKeyRow(int index, const Key &key) {
		if (index < 0 || index > _rows.size()) {
			return false;
		}
		if (_rows.contains(key)) {
			return true;
		}
		_rows.insert(index, key);
		return _list->insertRow(index) >= 0;
	}
	void removeKeyRow(int index) {
		if (index < 0 || index >= _rows.size()) {
			return;
		}
		_rows.removeAt(index);
		_list->removeRow(index);
	}
	Item *itemAtRow(int index) const {
		if (!_list->row(index) || index < 0 || index >= _rows.size()) {
			return nullptr;
		}
		return _items.value(_rows[index]);
	}
	void paintItemAt(Painter &p, Item *item, int index, int left, const OCPaintOptions &options) {
		p.save();
		item->paint(p, left, _list->mousePosition(), *_list->row(index), options);
		p.restore();
	}
	// Every row of a contact list: the same height and margins.
	static void prepareContactRow(ListView *view, int index) {
		if (const auto row = view->row(index)) {
			row->margins = QMargins(5, 0, 5, 0);
			row->setHeight(int(st::publicPeerBoxPeerHeight));
		}
	}

	ListView *_list = nullptr;
	QHash<Key, Item*> _items;
	Keys _rows;
};

// The signed-in user's contacts as a tree: the departments that matter for them, each with its
// contacts, the contacts without a shown department at the top level. Built once from the
// department table and the contacts list as they are when the view is made.
class OrganizationContactListView : public TWidget,
	public ListViewDelegate,
	public ListViewDataSource,
	protected ContactRows<OrganizationContactKey, OrganizationContactBase, QVector<OrganizationContactKey>> {
	Q_OBJECT

public:
	OrganizationContactListView(QWidget *parent, bool withPublicUser, bool withCustomerService);
	~OrganizationContactListView() override;

	void showAllNode();
	void hideAllNode();
	void showNode(const OrganizationContactKey &key, bool recursive);
	void hideNode(const OrganizationContactKey &key);
	// Takes the item and hangs it into the tree without showing it.
	void addItem(OrganizationContactBase *item);
	bool insertRow(int index, const OrganizationContactKey &key);
	void removeRow(int index);
	void updateRow(int index);
	// The contacts in the department's whole subtree, counted once.
	int countOrganitionContacts(OCDepartmentItem *department);

	OrganizationContactBase *item(const OrganizationContactKey &key) const {
		return _items.value(key);
	}
	const QVector<OrganizationContactKey> &rows() const {
		return _rows;
	}
	OCDepartmentItem *root() {
		return &_root;
	}
	ListView *listView() const {
		return _list;
	}
	// The top of a row in the view's own coordinates (before scrolling); -1 when there is none.
	int rowTop(int index) const;

	void showTree() const;
	void showChildTree(const OrganizationContactBase *item) const;
	void showAllNodes() const;
	void printRows() const;

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

protected:
	void resizeEvent(QResizeEvent *e) override;

	OrganizationContactBase *itemAt(int index) const;
	// Opens a collapsed department one level, closes an open one.
	void toggleDepartment(OCDepartmentItem *department, int index);

private:
	OCDepartmentItem _root;
};

// The users a server search found for the filter text, one row each.
class ContactListView : public TWidget,
	public ListViewDelegate,
	public ListViewDataSource,
	protected ContactRows<QString, OCContactItem, QStringList> {
	Q_OBJECT

public:
	explicit ContactListView(QWidget *parent);
	~ContactListView() override;

	// An unchanged text does nothing; an empty one only empties the list.
	void search(const QString &text);
	void clearRows();
	void addItem(OCContactItem *item);
	bool insertRow(int index, const QString &name);
	void removeRow(int index);
	void updateRow(int index);

	const QStringList &rows() const {
		return _rows;
	}
	const QString &filter() const {
		return _filter;
	}
	bool searching() const {
		return !_requestId.isEmpty();
	}
	QLabel *noResultLabel() const {
		return _noResult;
	}
	ListView *listView() const {
		return _list;
	}

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

public slots:
	void onPeersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs users);

protected:
	void resizeEvent(QResizeEvent *e) override;

	OCContactItem *itemAt(int index) const;

private:
	QString _filter;
	QString _requestId;
	QLabel *_noResult = nullptr;
};

class OrganizationListView;

// What a box embedding the department tree learns of it: the departments clicked, and an optional
// row of its own above them. Not owned by the view.
class OrganizationListViewDelegate {
public:
	// row counts department rows only.
	virtual void departmentClicked(OrganizationListView *view, int row, OrganizationItem *node) = 0;
	virtual bool hasHeaderRow(OrganizationListView *view) {
		return false;
	}
	virtual void paintHeaderRow(Painter &p, OrganizationListView *view, QPoint mousePos, QSize rowSize, bool hovered) {
	}
	virtual void headerRowClicked(OrganizationListView *view) {
	}

protected:
	~OrganizationListViewDelegate() = default;
};

// The departments as an indented tree opened one level at a time; a click selects a department.
// Follows every reload of the department table, keeping what was open and what was selected.
class OrganizationListView : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	// The id of the row of the users who belong to no department.
	static constexpr quint64 kNoDepartmentId = ~quint64(0);

	explicit OrganizationListView(QWidget *parent, OrganizationListViewDelegate *delegate = nullptr);

	void setSelectable(bool selectable) {
		_selectable = selectable;
	}
	// Takes effect at the next load of the table.
	void setShowNoDepartment(bool show) {
		_showNoDepartment = show;
	}
	void setNoDepartmentCount(int count);
	OrganizationItem *nodeById(quint64 id) const;
	// The selected department, the root (id 0) while none is.
	OrganizationItem *selectedItem() const;
	quint64 selectedId() const {
		return _selectedId;
	}
	void expandNode(quint64 id);
	void collapseNode(quint64 id);
	const QVector<quint64> &visibleIds() const {
		return _visible;
	}
	// The names from the top-level department down to the node, joined by " - ".
	QString pathOf(const OrganizationItem *node) const;
	ListView *listView() const {
		return _list;
	}

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

public slots:
	void onDepartmentLoaded();
	void onDepartmentLoadFailed(int failedTimes);

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	QRect triangleBox(const OrganizationItem *node, int rowHeight) const;
	bool insertRowAt(int position, quint64 id);
	void removeRowAt(int position);
	// List rows above the departments: the delegate's header row.
	int headerRows();

	ListView *_list = nullptr;
	OrganizationListViewDelegate *_delegate = nullptr;
	bool _showNoDepartment = false;
	int _noDepartmentCount = 0;
	bool _selectable = true;
	int _hoveredTriangle = -1;
	quint64 _selectedId = 0;
	OrganizationItem _root;
	QHash<quint64, std::shared_ptr<OrganizationItem>> _nodes;
	QVector<quint64> _visible;
};

// Chooses the user's own department and saves it on the server.
class OrganizationListBox : public AbstractBox {
	Q_OBJECT

public:
	using Callback = std::function<void(quint64 id, QString name, QString path)>;

	// mode 0 only hands the choice to the callback; any other mode saves it on the server first.
	OrganizationListBox(Callback callback, int mode, int width);

	void setTitle(const QString &title);
	void hideChildren() override;
	void showChildren() override;

	OrganizationListView *tree() const {
		return _tree;
	}
	OrganizationListBoxFoot *foot() const {
		return _foot;
	}
	const QString &errorText() const {
		return _error;
	}

public slots:
	void onSubmit();
	void onSetDepartmentIDResult(bool flag, qulonglong id, QString info);
	void onForbiddenChange(bool flag);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	OrganizationListView *_tree = nullptr;
	int _listTop = 0;
	QString _title;
	QString _additionalTitle;
	OrganizationListBoxFoot *_foot = nullptr;
	int _mode = 0;
	Callback _callback;
	QString _requestId;
	quint64 _requestedDepartment = 0;
	QString _error;
};

// The user's own department group: a free text of at most 48 characters, saved on the server.
class SetDepartmentGroupBox : public AbstractBox {
	Q_OBJECT

public:
	SetDepartmentGroupBox(const QString &departmentGroup, std::function<void(QString)> callback);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;
	void focusInner() override;

	InputField *field() const {
		return _field;
	}
	BoxButton *okButton() const {
		return _ok;
	}
	const QString &errorText() const {
		return _error;
	}

public slots:
	void onSubmit();
	void onDepartmentGroupChanged();
	void onSetDepartmentGroupResult(bool flag, QString departmentGroup, QString info);
	void onForbiddenChange(bool flag);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void showError(const QString &text);

	QString _title;
	BoxButton *_ok = nullptr;
	InputField *_field = nullptr;
	QString _error;
	QString _currentGroup;
	std::function<void(QString)> _callback;
	QString _requestId;
	QString _requestedGroup;
};

// The "Contacts" box: the contact tree, or the server search while the filter holds text.
class OrganizationContactBox : public AbstractBox {
	Q_OBJECT

public:
	explicit OrganizationContactBox(int width);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;
	void focusInner() override;

	InputField *filterField() const {
		return _filter;
	}
	OrganizationContactListView *tree() const {
		return _tree;
	}
	ContactListView *searchList() const {
		return _searchList;
	}
	LinkButton *spreadLink() const {
		return _spreadAll;
	}
	LinkButton *foldLink() const {
		return _foldAll;
	}
	QString title() const;

public slots:
	void onFilterUpdate();
	void onFilterCancel();
	void onAutoSearchContacts();
	void onSpreadAll();
	void onFoldAll();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	InputField *_filter = nullptr;
	IconedButton *_filterCancel = nullptr;
	ScrollableBoxShadow *_topShadow = nullptr;
	QTimer _searchTimer;
	int _searchDelay = 900;
	OrganizationContactListView *_tree = nullptr;
	ContactListView *_searchList = nullptr;
	int _top = 0;
	LinkButton *_spreadAll = nullptr;
	LinkButton *_foldAll = nullptr;
};

// A confirm and a cancel button at the right end of a strip under a list.
class OrganizationListBoxFoot : public QWidget {
public:
	OrganizationListBoxFoot(QWidget *parent, const QString &okText, const QString &cancelText);

	void setButtonTexts(const QString &okText, const QString &cancelText);
	BoxButton *okButton() const {
		return _ok;
	}
	BoxButton *cancelButton() const {
		return _cancel;
	}

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	void placeButtons();

	BoxButton *_ok = nullptr;
	BoxButton *_cancel = nullptr;
	QWidget *_topLine = nullptr;
};

// The ticks of a selection list: fixed peers are shown ticked and stay so, selected ones come and
// go. The setters repaint and emit nothing.
class PeerTicks {
public:
	virtual ~PeerTicks() = default;

	void setFixedPeers(const QStringList &peers) {
		_fixedPeers = peers;
		ticksChanged();
	}
	const QStringList &fixedPeers() const {
		return _fixedPeers;
	}
	virtual void setSelectedPeers(const QStringList &peers) {
		_selectedPeers = peers;
		ticksChanged();
	}
	const QStringList &selectedPeers() const {
		return _selectedPeers;
	}
	int selectedCount() const {
		return _selectedPeers.size();
	}
	int fixedCount() const {
		return _fixedPeers.size();
	}
	int totalCount() const {
		return selectedCount() + fixedCount();
	}

protected:
	virtual void ticksChanged() = 0;

	QStringList _fixedPeers;
	QStringList _selectedPeers;
};

// The contact tree with ticks: fixed peers are shown ticked and stay so, a click ticks or unticks
// the others; selected users who are not contacts get rows of their own at the end.
class PeerSelectListView : public OrganizationContactListView, public PeerTicks {
	Q_OBJECT

public:
	PeerSelectListView(const QStringList &fixedPeers, QWidget *parent, bool withPublicUser);

	// Selected users who are not contacts get rows of their own.
	void setSelectedPeers(const QStringList &peers) override;

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;

signals:
	void selectedPublic();
	void selectedPeer(QString peerName);
	void unSelectedPeer(QString peerName);

protected:
	void ticksChanged() override {
		update();
	}

private:
	QStringList _addedStrangers;
};

// The server search list with ticks instead of profiles.
class PeerSelectFilterListView : public ContactListView, public PeerTicks {
	Q_OBJECT

public:
	explicit PeerSelectFilterListView(QWidget *parent);

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;

signals:
	void selectedPeer(QString peerName);
	void unSelectedPeer(QString peerName);

protected:
	void ticksChanged() override {
		update();
	}
};


// The organisation's public users under their departments, loaded a page of a department at a
// time, with ticks like the other selection lists.
class PublicUserSelectListView : public TWidget,
	public ListViewDelegate,
	public ListViewDataSource,
	public PeerTicks {
	Q_OBJECT

public:
	explicit PublicUserSelectListView(QWidget *parent);

	// The first page is asked for once, the first time the list is shown.
	void loadFirstPage();

	Xmpp::Peer *peerById(const QString &id) const;
	const QVector<OrganizationNodeKey> &visibleRows() const {
		return _pages->rows().visible();
	}
	const OrganizationTreeRows &rows() const {
		return _pages->rows();
	}
	bool loading() const {
		return _pages->loading();
	}
	// The error text of the last failed page, empty after a page arrived.
	const QString &failure() const {
		return _pages->failure();
	}
	ListView *listView() const {
		return _list;
	}

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

signals:
	void selectedPeer(QString peerName);
	void unSelectedPeer(QString peerName);

protected:
	void ticksChanged() override {
		update();
	}
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	OrganizationInnerNode *rowAt(int index) const;
	void clickUser(const QString &id, int index);

	ListView *_list = nullptr;
	OrganizationUserPages *_pages = nullptr;
	bool _initialWanted = true;
};

// Picks users among the contacts and the search results; what they are for is the subclass's.
class PeerSelectBox : public AbstractBox {
	Q_OBJECT

public:
	enum Mode {
		CreateMode = 0,
		InviteMode = 1,
	};

	void setFixedContacts(const QStringList &peers);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;
	void focusInner() override;

	InputField *filterField() const {
		return _filter;
	}
	PeerSelectListView *contactList() const {
		return _contacts;
	}
	PeerSelectFilterListView *filterList() const {
		return _filterList;
	}
	PublicUserSelectListView *publicList() const {
		return _publicList;
	}
	OrganizationListBoxFoot *foot() const {
		return _foot;
	}
	LinkButton *spreadLink() const {
		return _spreadAll;
	}
	LinkButton *foldLink() const {
		return _foldAll;
	}
	// The title and its count as painted.
	QPair<QString, QString> titleTexts() const;

public slots:
	void onFilterUpdate();
	void onFilterCancel();
	void onAutoSearchContacts();
	void onSpreadAll();
	void onFoldAll();
	void onBack();
	void onSubmit();
	void onSelectPublic();
	void onBackToContact();
	void onUpdateSelected(QString name);

protected:
	PeerSelectBox(int mode, const QStringList &fixedPeers, const QPair<QString, QString> &buttonTexts, int width);

	virtual void submitPeers(const QStringList &selected, const QStringList &fixed) = 0;

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void restartSearchTimer(int delay);
	void showSpreadLinks();

	InputField *_filter = nullptr;
	IconedButton *_filterCancel = nullptr;
	ScrollableBoxShadow *_filterLine = nullptr;
	QTimer _searchTimer;
	int _searchDelay = 900;
	PeerSelectListView *_contacts = nullptr;
	PeerSelectFilterListView *_filterList = nullptr;
	PublicUserSelectListView *_publicList = nullptr;
	QPair<QString, QString> _buttonTexts;
	OrganizationListBoxFoot *_foot = nullptr;
	int _listTop = 0;
	LinkButton *_spreadAll = nullptr;
	LinkButton *_foldAll = nullptr;
	bool _allSpread = false;
	bool _showingContacts = true;
	int _mode = CreateMode;
};

// The second step of making a group: the members, then the creation request.
class CreateGroupPeerSelectBox : public PeerSelectBox {
	Q_OBJECT

public:
	CreateGroupPeerSelectBox(const QString &groupId, const QString &groupName, const QImage &photo, int width);

	const QString &requestId() const {
		return _requestId;
	}
	const QString &groupName() const {
		return _groupName;
	}

public slots:
	void onGroupCreated(QString id, Xmpp::XmppResult result, QString info);

protected:
	void submitPeers(const QStringList &selected, const QStringList &fixed) override;

private:
	QString _groupId;
	QString _groupName;
	QImage _photo;
	QString _requestId;
};

// Invites the ticked users into a group whose members are shown fixed, then opens its chat.
class InviteToGroupPeerSelectBox : public PeerSelectBox {
	Q_OBJECT

public:
	InviteToGroupPeerSelectBox(const QString &groupId, int width);

protected:
	void submitPeers(const QStringList &selected, const QStringList &fixed) override;

private:
	QString _groupId;
};
