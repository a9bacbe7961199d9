#pragma once

// The public peer boxes: the organisation's public users and public groups in two paged lists of
// one box with a shared filter, browsed to open profiles or picked to build a group; and the same
// box reaching the public users through the department tree, for friend requests.

#include "boxes/abstractbox.h"
#include "boxes/organizationbox.h"
#include "gui/text/text.h"
#include "gui/twidget.h"
#include "xmpp/xmppmanager.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class BoxButton;
class IconedButton;
class InputField;
class LinkButton;
class Painter;
class publicPeerBox;
class organizationPeerBox;
class organizationPeerBoxBottom;

namespace Xmpp {
class Group;
class Peer;
} // namespace Xmpp

// One paged list of public peers with a top row, and the results of a server search while a
// filter is set. Every peer seen keeps one record, shared by both lists.
class publicPeerBoxInner : public TWidget {
	Q_OBJECT

public:
	static constexpr int kPageSize = 30;
	static constexpr int kSearchLimit = 200;

	struct PublicPeerData {
		QString name;
		QString nickname;
		int gender = 2;
		QString remark;
		QString location;
		QString pexiId;
		quint64 departmentId = 0;
		QString department;
		QString departmentGroup;
		QString owner;
		bool security = false;
		bool selfIsMember = false;
		int memberCount = 0;
		Text nameText;
		Text pexiIdText;
		Text ownerNameText;
		Text departmentGroupText;
		bool isContact = false;
		bool over = false;
		bool checked = false;
		bool chosen = false;
		// The server's record of the peer, kept as it came.
		std::shared_ptr<Xmpp::Peer> source;

		bool isUser() const;
		bool isGroup() const;
		// A new unsaved copy of the server's record; the caller owns it.
		Xmpp::Peer *parseToPeer() const;
	};

	publicPeerBoxInner(int kind, publicPeerBox *box);
	~publicPeerBoxInner() override;

	void updateFilter(const QString &filter);
	void reset();
	int totalCount() const;
	int currentIndex() const {
		return _currentIndex;
	}
	QList<PublicPeerData*> peers() const;
	QHash<QString, PublicPeerData*> selectedPeers() const;
	void setPeerChecked(const QString &name, bool on);
	void setTopRowEnabled(bool enabled);
	void setGroup(Xmpp::Group *group);
	void loadNextPage();

	// What the boxes and tests read.
	const QString &filter() const {
		return _filter;
	}
	const QStringList &fullNames() const {
		return _fullNames;
	}
	const QStringList &searchNames() const {
		return _searchNames;
	}
	PublicPeerData *record(const QString &name) const;
	bool loadingPage() const {
		return _loadingPage;
	}
	bool searching() const {
		return _searching;
	}
	// The last page failed; the row at the end offers it again.
	bool pageFailed() const {
		return _pageFailed;
	}
	int pageIndex() const {
		return _pageIndex;
	}
	int rowHeight() const {
		return _rowHeight;
	}
	int topRowHeight() const {
		return _topRowHeight;
	}
	// The text painted where there are no rows (or under them after a failure); empty when none.
	QString messageText() const;

public slots:
	void updateSel();
	void updateSelectedRow();

protected:
	// The base part of the construction; the concrete lists call it last.
	void init();
	virtual void paintTopRow(Painter &p) = 0;
	// Sends the list's query; the request id, empty when it could not be sent.
	virtual QString queryPeers(int offset, int limit, const QString &filter) = 0;
	virtual void paintRowDetails(Painter &p, const PublicPeerData *record, int &x, int &y) = 0;
	virtual void onSelectionChanged() {
	}

	// A result of one of this list's requests, matched by its id.
	void onPublicPeerQueryReceived(const QString &id, const QVector<Xmpp::Peer*> &peers, qulonglong total);
	// One of this list's requests failed or timed out.
	void onQueryFailed(const QString &id);
	void paintTopRowBase(Painter &p, const QPixmap &icon, int iconLeft, int iconTop, const QString &text, bool line);
	// The record under the hovered row and that row's top; null when none.
	PublicPeerData *hoveredRecord(int *top = nullptr) const;
	bool searchMode() const {
		return !_filter.isEmpty();
	}
	const QString &currentPageRequest() const {
		return _pageRequestId;
	}
	publicPeerBox *box() const {
		return _box;
	}
	int statusPen(const PublicPeerData *record) const;

	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

	int _sel = -1;

private:
	PublicPeerData *fill(Xmpp::Peer *peer);
	void resizeToRows();
	void preloadIfNeeded(int bottom);
	void paintRow(Painter &p, PublicPeerData *record, bool separator);
	void paintMessage(Painter &p, int top);
	void chooseAt(QPoint point);
	PublicPeerData *recordAt(int sel) const;
	int rowTopOf(int sel) const;
	int listHeight() const;

	publicPeerBox *_box = nullptr;
	int _kind = 0;
	int _rowHeight = 0;
	int _topRowHeight = 0;
	QStringList _fullNames;
	QHash<QString, PublicPeerData*> _full;
	QStringList _searchNames;
	QHash<QString, PublicPeerData*> _search;
	QHash<QString, PublicPeerData*> _records;
	int _pageIndex = 0;
	qulonglong _total = 0; // as the server counts: a count past the int range must not wrap
	int _currentIndex = 0;
	QString _filter;
	bool _searching = false;
	bool _loadingPage = false;
	bool _pageFailed = false;
	bool _endReached = false;
	QString _pageRequestId;
	QString _searchRequestId;
	bool _mouseOver = false;
	QPoint _lastMousePos;
	int _preloadHeight = 0;
	bool _topRowEnabled = true;
	QPointer<Xmpp::Group> _group;
};

// The organisation's public users; the top row leads to the public groups.
class publicUserBoxInner : public publicPeerBoxInner {
	Q_OBJECT

public:
	publicUserBoxInner(int kind, publicPeerBox *box);

protected:
	void paintTopRow(Painter &p) override;
	QString queryPeers(int offset, int limit, const QString &filter) override;
	void paintRowDetails(Painter &p, const PublicPeerData *record, int &x, int &y) override;
};

// The public groups; the top row leads back to the users.
class publicGroupBoxInner : public publicPeerBoxInner {
	Q_OBJECT

public:
	publicGroupBoxInner(int kind, publicPeerBox *box);

public slots:
	void onPublicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total, QString filter);

protected:
	void paintTopRow(Painter &p) override;
	QString queryPeers(int offset, int limit, const QString &filter) override;
	void paintRowDetails(Painter &p, const PublicPeerData *record, int &x, int &y) override;

private:
	Text _ownerLabel;
	Text _pexiIdLabel;
};

// The public users of one department; the top row goes back, a hovered row offers its profile.
class departmentPublicUserBoxInner : public publicPeerBoxInner {
	Q_OBJECT

public:
	departmentPublicUserBoxInner(int kind, organizationPeerBox *box);

	quint64 departmentId() const {
		return _departmentId;
	}
	void setDepartmentId(quint64 id) {
		_departmentId = id;
	}
	int publicUserTotal() const {
		return _publicUserTotal;
	}
	// Asks for the size of the whole organisation (department 0).
	void probeTotal();

public slots:
	void onQueryDepartmentPublicUserResult(bool flag, qulonglong departmentid, Xmpp::UserRefs users, qulonglong total,
		QString filter, QString info);
	void onDeatils();

protected:
	void paintTopRow(Painter &p) override;
	QString queryPeers(int offset, int limit, const QString &filter) override;
	void paintRowDetails(Painter &p, const PublicPeerData *record, int &x, int &y) override;
	void onSelectionChanged() override;

private:
	void nameDepartments(const QVector<Xmpp::Peer*> &peers);

	organizationPeerBox *_organizationBox = nullptr;
	Text _groupLabel;
	quint64 _departmentId = 0;
	int _publicUserTotal = 0;
	QString _tag;
	QString _probeId;
	quint64 _pageDepartment = 0;
	LinkButton *_details = nullptr;
};

// Two lists in one place, one per tag, as high as list boxes may be.
class TwoTagItemListBox : public TwoTagScrollableBox {
	Q_OBJECT

public:
	TwoTagItemListBox(const style::flatScroll &scroll, int width);
};

// The public users in tag A and the public groups in tag B under one filter field.
class publicPeerBox : public TwoTagItemListBox {
	Q_OBJECT

public:
	static constexpr int kSearchDelay = 900;

	publicPeerBox();

	void updateTitle();
	virtual void switchTag();
	virtual void choosePeer(publicPeerBoxInner::PublicPeerData *record) = 0;
	virtual bool isPeerChosen(const QString &name) const {
		return false;
	}

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	publicPeerBoxInner *userList() const {
		return _users;
	}
	publicPeerBoxInner *groupList() const {
		return _groups;
	}
	InputField *filterField() const {
		return _filter;
	}
	IconedButton *filterCancel() const {
		return _filterCancel;
	}
	bool showingUsers() const;

public slots:
	virtual void onFilterUpdate();
	void onFilterCancel();
	virtual void onAutoSearchByPeername();

protected:
	// The second step of construction, once the subclass's extra heights hold.
	void init();
	virtual int topExtraHeight() const {
		return 0;
	}
	virtual int bottomExtraHeight() const {
		return 0;
	}
	QString trimmedFilter() const;

	void keyPressEvent(QKeyEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

	publicUserBoxInner *_users = nullptr;
	publicGroupBoxInner *_groups = nullptr;
	InputField *_filter = nullptr;
	IconedButton *_filterCancel = nullptr;
	ScrollableBoxShadow *_topShadow = nullptr;
	QTimer _searchTimer;
};

// Browses the public users and groups; a chosen row opens the profile.
class publicPeerScanBox : public publicPeerBox {
	Q_OBJECT

public:
	publicPeerScanBox();

	void choosePeer(publicPeerBoxInner::PublicPeerData *record) override;

protected:
	void paintEvent(QPaintEvent *e) override;
};

// Picks public users for a group about to be created (mode 1) or for an existing group (mode 2).
class publicUserSelectBox : public publicPeerBox {
	Q_OBJECT

public:
	enum Mode {
		CreateMode = 1,
		InviteMode = 2,
	};

	explicit publicUserSelectBox(int mode);

	void setSelected(const QStringList &selected);
	void setCreationName(const QString &name) {
		_creationName = name;
	}
	void setCreationSubject(const QString &subject) {
		_creationSubject = subject;
	}
	void setCreationPhoto(const QImage &photo) {
		_creationPhoto = photo;
	}
	void setGroup(Xmpp::Group *group);
	int selectedCount() const;

	void choosePeer(publicPeerBoxInner::PublicPeerData *record) override;
	bool isPeerChosen(const QString &name) const override;
	void hideChildren() override;
	void showChildren() override;

	const QStringList &checkedIds() const {
		return _checkedIds;
	}
	BoxButton *actionButton() const {
		return _action;
	}

public slots:
	void onCreate();
	void onGroupCreated(QString id, Xmpp::XmppResult result, QString info);

protected:
	int bottomExtraHeight() const override {
		return _bottomExtra;
	}
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	int _mode = CreateMode;
	BoxButton *_action = nullptr;
	BoxButton *_back = nullptr;
	QStringList _selected;
	QStringList _checkedIds;
	int _bottomExtra = 0;
	ScrollableBoxShadow *_bottomShadow = nullptr;
	QString _createRequestId;
	QString _creationName;
	QString _creationSubject;
	QImage _creationPhoto;
};

// The public users reached through the department tree: a department clicked shows its users, to
// be picked for friend requests; the row above the tree leads to the public groups.
class organizationPeerBox : public publicPeerBox, public OrganizationListViewDelegate {
	Q_OBJECT

public:
	organizationPeerBox();

	QString departmentName(quint64 id) const;
	void setPublicUserTotal(int total);
	void updateCountTitle();

	void switchTag() override;
	void choosePeer(publicPeerBoxInner::PublicPeerData *record) override;
	void hideChildren() override;
	void showChildren() override;

	void departmentClicked(OrganizationListView *view, int row, OrganizationItem *node) override;
	bool hasHeaderRow(OrganizationListView *view) override {
		return true;
	}
	void paintHeaderRow(Painter &p, OrganizationListView *view, QPoint mousePos, QSize rowSize, bool hovered) override;
	void headerRowClicked(OrganizationListView *view) override;

	OrganizationListView *tree() const {
		return _tree;
	}
	departmentPublicUserBoxInner *departmentList() const {
		return _departmentList;
	}
	organizationPeerBoxBottom *footer() const {
		return _footer;
	}
	bool showingTree() const {
		return _showingTree;
	}
	const QString &titleText() const {
		return _title;
	}
	const QString &titleAddition() const {
		return _addition;
	}

public slots:
	void onFilterUpdate() override;
	void onAutoSearchByPeername() override;
	void onSelectAllPeer();
	void onAddFriends();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	enum class Face {
		Tree,
		Users,
		Groups,
	};
	void showFace(Face face);
	void showFaceWidgets(Face face);
	QString countText(quint64 count) const;

	OrganizationListView *_tree = nullptr;
	departmentPublicUserBoxInner *_departmentList = nullptr;
	organizationPeerBoxBottom *_footer = nullptr;
	int _topSkip = 0;
	int _bottomSkip = 0;
	QString _title;
	QString _addition;
	bool _showingTree = true;
};
