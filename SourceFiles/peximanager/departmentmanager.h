#pragma once

// The tenant's department tree in memory: every department with its parent, name, user count,
// priority and flags, in display order (the top-level departments by priority, then each one's
// sub-list), names by id and the public-user count per department. Loaded whole from the
// application server's department list; a page of department users updates the departments it
// carries. Nothing of it is stored.

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

namespace protobuf {
class PublicUserDepartmentResponse;
} // namespace protobuf

struct DepartmentInfo {
	quint64 id = 0; // never 0 in the table
	quint64 parentId = 0; // a parent not in the table makes the department top-level
	QString name;
	quint64 priority = 0; // smaller first among siblings
	QVector<quint64> children; // in display order
	quint64 count = 0;
	bool isVirtual = false;
	bool canShow = false; // walking up the tree for display stops here
};

class DepartmentManager : public QObject {
	Q_OBJECT

public:
	// The process-wide table; creating it loads nothing.
	static DepartmentManager *instance();

	DepartmentManager();
	~DepartmentManager();

	// Asks the application server for the whole list; the outcome comes as the signals below.
	void requestDepartment();
	// Replaces the table with a list in the server's JSON form (not an array: an empty table).
	void loadFromJson(const QByteArray &body);
	// A page of department users: the departments it carries are added or updated in place, the
	// rest of the table stays.
	void loadFromResponse(const protobuf::PublicUserDepartmentResponse &response);
	// The same from the reply's payload text.
	void loadFromResponseText(const QByteArray &payload);
	void setPublicUserCount(quint64 id, quint64 count);
	// Empties the table; the next load is a first load again.
	void reset();

	// Readers, safe from any thread; the records are copies.
	QVector<DepartmentInfo> departments() const;
	bool contains(quint64 id) const;
	QString departmentName(quint64 id) const;
	quint64 publicUserCount(quint64 id) const;
	// The public-user counts of the departments whose parent id is 0, added up.
	quint64 totalCount() const;
	// The id and its ancestors, nearest first, up to but not including one in stop.
	QVector<quint64> parentChain(quint64 id, const QVector<quint64> &stop) const;
	// The id and its ancestors up to and including the first that may be shown; *shown is set
	// true when such a department ends the chain.
	QVector<quint64> parentChainToShown(quint64 id, bool *shown) const;
	int failures() const;

signals:
	void loadedDepartments();
	void firstLoadedDepartments();
	void loadedDepartmentsFailed(int times);

private:
	struct Working;

	void requestFailed();
	// Orders the working set, makes it the table and tells the listeners (outside the lock).
	void finishLoad(Working &working, bool replace);

	mutable QMutex _lock;
	bool _firstLoad = true;
	QVector<quint64> _order; // display order
	QMap<quint64, DepartmentInfo> _byId;
	QMap<quint64, quint64> _publicUserCounts;
	quint64 _total = 0;
	int _failures = 0;
};
