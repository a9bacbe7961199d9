#pragma once

// The department nodes of the organisation views and the rows of the contact tree. A department
// knows its children only by id (sub-departments) and by peer name (contacts); the view that owns
// the items looks them up by key, so nothing here points at another item.

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QMutex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <limits>

class ListViewRow;
class Painter;
class OrganizationContactListView;

// The row of the members without a department.
constexpr quint64 kNoDepartmentId = std::numeric_limits<quint64>::max();
// The public-user row of the contact tree.
constexpr quint64 kPublicUserRowId = quint64(1) << 31;

class OrganizTreeNode {
public:
	OrganizTreeNode(quint64 id, const QString &name, quint64 count, quint64 parentId, bool strictIndependent);
	virtual ~OrganizTreeNode() = default;

	quint64 id() const {
		return _id;
	}
	quint64 parentId() const {
		return _parentId;
	}
	const QString &name() const {
		return _name;
	}
	qint64 childrenCount() const {
		return _childrenCount;
	}
	// A row that only opens and closes (virtual departments, the root); it is never selected.
	bool strictIndependent() const {
		return _strictIndependent;
	}
	quint64 count() const {
		return _count;
	}
	void setCount(quint64 count) {
		_count = count;
	}
	int depth() const {
		return _dep;
	}
	void setDepth(int depth) {
		_dep = depth;
	}
	const QVector<quint64> &children() const {
		return _children;
	}

	// A known id moves to the end; a new one is appended and counted.
	quint64 addChild(quint64 id);
	quint64 hasChild(quint64 id);
	void clearChildren();
	// Stops at the first visitor call that returns true (and then returns false).
	bool traverseChildren(const std::function<bool(quint64)> &visitor, bool forward) const;

protected:
	mutable QMutex _mutex;

private:
	QVector<quint64> _children;
	quint64 _parentId = 0;
	quint64 _id = 0;
	qint64 _childrenCount = 0;
	QString _name;
	bool _strictIndependent = false;
	quint64 _count = 0;
	int _dep = 0;
};

class OrganizationItem : public OrganizTreeNode {
public:
	OrganizationItem(quint64 id, const QString &name, quint64 memberCount, quint64 parentId, bool strictIndependent);

	bool expanded() const {
		return _expanded;
	}
	// The root (id 0) stays expanded.
	void setExpanded(bool expanded);

private:
	bool _expanded = false;
};

// (peer name, 0) for a contact, (empty, id) for a department or the public-user row.
struct OrganizationContactKey {
	QString name;
	quint64 id = 0;

	bool operator==(const OrganizationContactKey &other) const {
		return id == other.id && name == other.name;
	}
	bool operator!=(const OrganizationContactKey &other) const {
		return !(*this == other);
	}
};

inline uint qHash(const OrganizationContactKey &key, uint seed = 0) {
	return qHash(key.name, seed) ^ qHash(key.id, seed);
}

struct OCPaintOptions {
	bool active = false; // fixed or selected: white texts on the active background
	bool withOrganization = false; // the second line names the department too
	bool notAddedTip = false; // non-contacts carry the "not added" suffix
};

class OrganizationContactBase {
public:
	enum Type {
		Department = 0,
		Contact = 1,
		Other = 2,
	};

	OrganizationContactBase(int type, const OrganizationContactKey &key, const OrganizationContactKey &parentKey);
	virtual ~OrganizationContactBase() = default;

	int type() const {
		return _type;
	}
	const OrganizationContactKey &key() const {
		return _key;
	}
	const OrganizationContactKey &parentKey() const {
		return _parentKey;
	}
	int dep() const {
		return _dep;
	}
	void setDep(int dep) {
		_dep = dep;
	}

	virtual void printOC() const = 0;
	// The painter's origin is the row's top-left corner; mouse is in the list's row-area coordinates.
	virtual void paint(Painter &p, int left, QPoint mouse, const ListViewRow &row, const OCPaintOptions &options) = 0;
	virtual void mouseMove(OrganizationContactListView *view, int index, const ListViewRow &row, QPoint pos) = 0;

private:
	int _type = Department;
	OrganizationContactKey _key;
	OrganizationContactKey _parentKey;
	int _dep = 0;
};

class OCDepartmentItem : public OrganizationContactBase, public OrganizationItem {
public:
	OCDepartmentItem(quint64 id, const QString &name, quint64 memberCount, quint64 parentId);

	// A name already there moves to the end.
	QString addContact(const QString &name);
	void removeContact(const QString &name);
	const QStringList &contactNames() const {
		return _contactNames;
	}
	// Forward: sub-departments, then contacts; backward the reverse of that.
	bool forEachChild(const std::function<bool(OrganizationContactKey &)> &visitor, bool forward) const;
	// Last to first; contactsFirst: the contacts (from the last) before the sub-departments.
	bool forEachChildBackward(const std::function<bool(OrganizationContactKey &)> &visitor, bool contactsFirst) const;
	bool hasChildren() const {
		return childrenCount() != 0 || !_contactNames.isEmpty();
	}

	int directContactCount() const {
		return _contactNames.size();
	}
	int contactCount() const {
		return _contactCount;
	}
	void setContactCount(int count) {
		_contactCount = count;
	}

	void printOC() const override;
	void paint(Painter &p, int left, QPoint mouse, const ListViewRow &row, const OCPaintOptions &options) override;
	void mouseMove(OrganizationContactListView *view, int index, const ListViewRow &row, QPoint pos) override;

private:
	bool visitDepartments(const std::function<bool(OrganizationContactKey &)> &visitor, bool forward) const;
	bool visitContacts(const std::function<bool(OrganizationContactKey &)> &visitor, bool forward) const;

	QStringList _contactNames;
	int _contactCount = -1;
};

class OCContactItem : public OrganizationContactBase {
public:
	OCContactItem(const QString &peerName, quint64 departmentId);

	const QString &peerName() const {
		return _peerName;
	}

	void printOC() const override;
	void paint(Painter &p, int left, QPoint mouse, const ListViewRow &row, const OCPaintOptions &options) override;
	void mouseMove(OrganizationContactListView *view, int index, const ListViewRow &row, QPoint pos) override {
	}

private:
	QString _peerName;
};

class OCOtherItem : public OrganizationContactBase {
public:
	OCOtherItem(quint64 id, quint64 parentId);

	void printOC() const override;
	void paint(Painter &p, int left, QPoint mouse, const ListViewRow &row, const OCPaintOptions &options) override;
	void mouseMove(OrganizationContactListView *view, int index, const ListViewRow &row, QPoint pos) override {
	}
};

namespace Organization {

// The size a picture of the program's art covers on screen (its "@2x" form counts half).
QSize logicalSize(const QPixmap &pixmap);
// The mark drawn beside a person's name for a gender (Xmpp::User::Gender); null for none.
const QPixmap *genderMark(int gender);
// The same choice between the given pictures of the two marks (a page drawing the registry's
// scaled icons).
const QPixmap *genderMark(int gender, const QPixmap &male, const QPixmap &female);
// The text cut from its start behind "..." so that it fits width.
QString elideFromStart(const QString &text, int width, const QFont &font);
// The spread triangle of a department row in the box (left, top, side), one pixel larger each way
// while grown.
void paintSpreadTriangle(Painter &p, int left, int top, int side, bool expanded, bool grown);

} // namespace Organization
