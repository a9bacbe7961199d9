/*
 * Keeps the installed callbacks under one mutex and offers them through plain functions. The
 * upper-service wrappers copy the set under the lock, call the copy unlocked, and fall back to a
 * default where a function is empty. Session services instead get their gaps filled with
 * do-nothing functions, so callers need no check.
 */
#include "xmppservices.h"

#include <QMutex>
#include <QMutexLocker>

namespace Xmpp {
namespace {

struct Installed {
	QMutex mutex;
	UpperServices services;
	SessionServices session;
};

SessionServices complete(SessionServices s) {
	if (!s.requestDepartments) s.requestDepartments = [] {};
	if (!s.resetDepartments) s.resetDepartments = [] {};
	if (!s.loadDepartments) s.loadDepartments = [](const QByteArray &) {};
	if (!s.setDepartmentCount) s.setDepartmentCount = [](quint64, quint64) {};
	if (!s.setTopicUser) s.setTopicUser = [](const QString &) {};
	if (!s.resetGroupTops) s.resetGroupTops = [] {};
	if (!s.preloadGroupTop) s.preloadGroupTop = [](const QString &, const QString &) {};
	if (!s.lookupHost) s.lookupHost = [](const QString &) {};
	if (!s.setSecurityMode) s.setSecurityMode = [](bool) {};
	if (!s.initSipUserAgent) s.initSipUserAgent = [](const QString &, const QString &, quint16) {};
	if (!s.initConferenceEngine) s.initConferenceEngine = [] {};
	return s;
}

Installed &installed() {
	static Installed *value = new Installed();
	return *value;
}

// Returns a copy so that the lock is released before a service runs: the mutex is not recursive,
// and a service that calls uiText() would deadlock under it.
UpperServices current() {
	QMutexLocker lock(&installed().mutex);
	return installed().services;
}

} // namespace

void setUpperServices(const UpperServices &services) {
	QMutexLocker lock(&installed().mutex);
	installed().services = services;
}

void setSessionServices(const SessionServices &services) {
	QMutexLocker lock(&installed().mutex);
	installed().session = complete(services);
}

SessionServices sessionServices() {
	QMutexLocker lock(&installed().mutex);
	// Until setSessionServices() runs the stored members are empty, so they are filled here too.
	return complete(installed().session);
}

QString departmentName(quint64 departmentId) {
	const auto services = current();
	return services.departmentName ? services.departmentName(departmentId) : QString();
}

QString uiText(const QString &keyName, const TextTags &tags) {
	const auto services = current();
	if (services.text) {
		// An installed service's answer stands even when empty; the key name is no fallback then.
		return services.text(keyName, tags);
	}
	QString result = keyName;
	for (const auto &tag : tags) {
		// Key lng_a with tag n of value 3 gives lng_a{n=3}.
		result += '{' + tag.first + '=' + tag.second + '}';
	}
	return result;
}

QString topicOf(const QString &text) {
	const auto services = current();
	return services.topicOf ? services.topicOf(text) : QString();
}

void topicFromMessage(const QString &content) {
	const auto services = current();
	if (services.topicFromMessage) {
		services.topicFromMessage(content);
	}
}

void removeTopMessage(const QString &peer, const QString &uniqueId) {
	const auto services = current();
	if (services.removeTopMessage) {
		services.removeTopMessage(peer, uniqueId);
	}
}

} // namespace Xmpp
