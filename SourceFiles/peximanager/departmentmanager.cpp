#include "peximanager/departmentmanager.h"

#include "http/pexinetwork.h"
#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "records/xmppserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const auto kDepartmentsPath = QStringLiteral("/app/getdepartments");

// A whole number within the signed 32-bit range, widened with its sign; anything else is 0.
quint64 jsonNumber(const QJsonValue &value) {
	if (!value.isDouble()) {
		return 0;
	}
	const auto number = value.toDouble();
	if (std::floor(number) != number || number < std::numeric_limits<qint32>::min()
			|| number > std::numeric_limits<qint32>::max()) {
		return 0;
	}
	return quint64(qint64(number));
}

bool jsonFlag(const QJsonValue &value) {
	return value.isBool() && value.toBool();
}

} // namespace

// One load: the records by their whole 64-bit id (two ids of a department page that share their low
// 32 bits are two departments) and their ids in arrival order.
struct DepartmentManager::Working {
	QMap<quint64, DepartmentInfo> byId;
	QVector<quint64> arrival;

	// A later record of the same id replaces the earlier one and takes the later position.
	void add(DepartmentInfo record) {
		if (!record.id) {
			return;
		}
		record.children.clear();
		if (byId.contains(record.id)) {
			arrival.removeAll(record.id);
		}
		arrival.append(record.id);
		byId.insert(record.id, record);
	}
};

DepartmentManager *DepartmentManager::instance() {
	static DepartmentManager *manager = new DepartmentManager();
	return manager;
}

DepartmentManager::DepartmentManager() = default;
DepartmentManager::~DepartmentManager() = default;

void DepartmentManager::requestDepartment() {
	const auto record = Xmpp::server();
	// No ":0" for a server configured without a port.
	const auto url = QStringLiteral("https://") + record->appSrvHost
		+ (record->appSrvPort ? QStringLiteral(":%1").arg(record->appSrvPort) : QString()) + kDepartmentsPath;
	const QPointer<DepartmentManager> guard(this);
	PexiNetWork::httpsGet(url, {}, [guard](QNetworkReply *reply) {
		if (!guard) {
			return;
		}
		if (reply->error() != QNetworkReply::NoError) {
			// A failure the views hear of, so they can ask again rather than wait.
			PEXI_LOG_ERROR(QStringLiteral("DepartmentManager requestDepartment failed:%1").arg(int(reply->error())));
			guard->requestFailed();
			return;
		}
		const auto body = reply->readAll();
		if (body.isEmpty()) {
			guard->requestFailed();
			PEXI_LOG_ERROR(QStringLiteral("DepartmentManager requestDepartment :result.size() <= 0"));
			return;
		}
		guard->loadFromJson(body);
	}, Xmpp::Server::isHostName(record->appSrvHost) ? 2 : 4);
}

void DepartmentManager::requestFailed() {
	int times = 0;
	{
		QMutexLocker lock(&_lock);
		times = ++_failures;
	}
	emit loadedDepartmentsFailed(times);
}

void DepartmentManager::loadFromJson(const QByteArray &body) {
	Working working;
	const auto list = QJsonDocument::fromJson(body).array();
	for (const auto &element : list) {
		const auto object = element.toObject();
		DepartmentInfo record;
		record.id = jsonNumber(object.value(QLatin1String("department_id")));
		record.parentId = jsonNumber(object.value(QLatin1String("parent_department_id")));
		record.priority = jsonNumber(object.value(QLatin1String("priority")));
		record.count = jsonNumber(object.value(QLatin1String("count")));
		record.name = object.value(QLatin1String("name")).toString();
		record.isVirtual = jsonFlag(object.value(QLatin1String("is_virtual")));
		record.canShow = jsonFlag(object.value(QLatin1String("can_show")));
		working.add(record);
	}
	finishLoad(working, true);
}

void DepartmentManager::loadFromResponse(const protobuf::PublicUserDepartmentResponse &response) {
	Working working;
	{
		// A page carries only the queried department and its sub-departments: it updates the table
		// as it stands, in display order, instead of emptying the rest of the tree.
		QMutexLocker lock(&_lock);
		for (const auto id : qAsConst(_order)) {
			working.add(_byId.value(id));
		}
	}
	for (const auto &department : response.department()) {
		DepartmentInfo record;
		record.id = department.departmentid();
		if (!record.id) {
			continue;
		}
		const auto known = working.byId.find(record.id);
		record.name = QString::fromStdString(department.name());
		record.count = department.count();
		record.parentId = department.parentdepartmentid();
		record.priority = department.has_priority() ? department.priority() : 0;
		record.isVirtual = department.has_is_virtual() && department.is_virtual();
		if (known != working.byId.end()) {
			// Updated where it stands; the page does not say whether it may be shown.
			record.canShow = known->canShow;
			*known = record;
		} else {
			working.add(record);
		}
	}
	finishLoad(working, false);
}

void DepartmentManager::loadFromResponseText(const QByteArray &payload) {
	protobuf::PublicUserDepartmentResponse response;
	protobuf::parsePayloadText(payload, response);
	loadFromResponse(response);
}

void DepartmentManager::finishLoad(Working &working, bool replace) {
	// Each department goes to its parent's children or, without a known parent, to the top level;
	// siblings by ascending priority, equal priorities in arrival order.
	QVector<quint64> topLevel;
	for (const auto id : qAsConst(working.arrival)) {
		const auto parent = working.byId.find(working.byId.value(id).parentId);
		(parent != working.byId.end() ? parent->children : topLevel).append(id);
	}
	const auto byPriority = [&](quint64 a, quint64 b) {
		return working.byId.constFind(a)->priority < working.byId.constFind(b)->priority;
	};
	std::stable_sort(topLevel.begin(), topLevel.end(), byPriority);
	for (auto &record : working.byId) {
		std::stable_sort(record.children.begin(), record.children.end(), byPriority);
	}
	// The top-level list, then per top-level department its sub-list: its children, then each
	// child's sub-list. A department in a loop of parents is never reached and stays out.
	QVector<quint64> order = topLevel;
	for (const auto top : qAsConst(topLevel)) {
		QVector<quint64> stack{ top };
		while (!stack.isEmpty()) {
			const auto &children = working.byId[stack.takeLast()].children;
			order += children;
			for (auto i = children.size(); i > 0; --i) {
				stack.append(children[i - 1]);
			}
		}
	}
	QMap<quint64, DepartmentInfo> table;
	for (const auto id : qAsConst(order)) {
		table.insert(id, working.byId.value(id));
	}

	auto first = false;
	{
		QMutexLocker lock(&_lock);
		_order = order;
		_byId = table;
		if (replace) {
			_publicUserCounts.clear();
			_total = 0;
		}
		_failures = 0;
		first = _firstLoad;
		_firstLoad = false;
	}
	// Told outside the lock: listeners may read the table or load it again.
	if (first) {
		emit firstLoadedDepartments();
	}
	emit loadedDepartments();
}

void DepartmentManager::setPublicUserCount(quint64 id, quint64 count) {
	QMutexLocker lock(&_lock);
	const auto record = _byId.find(id);
	if (record != _byId.end()) {
		record->count = count;
		if (!record->parentId) {
			_total += count;
			const auto earlier = _publicUserCounts.find(id);
			if (earlier != _publicUserCounts.end()) {
				_total -= *earlier;
			}
		}
	}
	_publicUserCounts.insert(id, count);
}

void DepartmentManager::reset() {
	QMutexLocker lock(&_lock);
	_order.clear();
	_byId.clear();
	_publicUserCounts.clear();
	_total = 0;
	_firstLoad = true;
}

QVector<DepartmentInfo> DepartmentManager::departments() const {
	QMutexLocker lock(&_lock);
	QVector<DepartmentInfo> result;
	result.reserve(_order.size());
	for (const auto id : _order) {
		result.append(_byId.value(id));
	}
	return result;
}

bool DepartmentManager::contains(quint64 id) const {
	QMutexLocker lock(&_lock);
	return _byId.contains(id);
}

QString DepartmentManager::departmentName(quint64 id) const {
	QMutexLocker lock(&_lock);
	return _byId.value(id).name;
}

quint64 DepartmentManager::publicUserCount(quint64 id) const {
	QMutexLocker lock(&_lock);
	return _publicUserCounts.value(id);
}

quint64 DepartmentManager::totalCount() const {
	QMutexLocker lock(&_lock);
	return _total;
}

QVector<quint64> DepartmentManager::parentChain(quint64 id, const QVector<quint64> &stop) const {
	QMutexLocker lock(&_lock);
	QVector<quint64> result;
	auto current = id;
	// Every department of the table reaches a top-level one, so the walk ends; the bound is a guard.
	while (result.size() <= _byId.size()) {
		const auto record = _byId.find(current);
		if (record == _byId.end() || stop.contains(current)) {
			break;
		}
		result.append(current);
		current = record->parentId;
	}
	return result;
}

QVector<quint64> DepartmentManager::parentChainToShown(quint64 id, bool *shown) const {
	QMutexLocker lock(&_lock);
	QVector<quint64> result;
	auto current = id;
	while (result.size() <= _byId.size()) {
		const auto record = _byId.find(current);
		if (record == _byId.end()) {
			break;
		}
		result.append(current);
		if (record->canShow) {
			if (shown) {
				*shown = true;
			}
			break;
		}
		current = record->parentId;
	}
	return result;
}

int DepartmentManager::failures() const {
	QMutexLocker lock(&_lock);
	return _failures;
}
