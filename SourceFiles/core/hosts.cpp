/*
 * Keeps a process-wide record of which hosts are installed and which parts still await an owner,
 * all in one registry behind one mutex. Each access locks for itself and the listing calls return
 * copies, so the log lines are written with the lock released: QMutex is not recursive, and a
 * message handler that called back in would otherwise deadlock.
 */
#include "hosts.h"

#include "logs.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace Hosts {
namespace {

struct Registry {
	QMutex mutex;
	QMap<QString, bool> hosts; // name -> installed
	QMap<QString, QString> awaiting; // part -> owner
	QSet<QString> defaultsLogged;
};

Registry &registry() {
	// Made on first use, so callers running during static initialisation find it, and never
	// deleted, so late ones at exit still can.
	static Registry *value = new Registry();
	return *value;
}

} // namespace

void defaultAnswered(const char *part) {
	auto &r = registry();
	{
		QMutexLocker lock(&r.mutex);
		const QString name = QString::fromLatin1(part);
		if (r.defaultsLogged.contains(name)) {
			return;
		}
		r.defaultsLogged.insert(name);
	}
	PEXI_LOG_INFO(QStringLiteral("%1: default answer, nothing installed").arg(QLatin1String(part)));
}

void registerHost(const char *name) {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	const QString key = QString::fromLatin1(name);
	// A state set earlier by setInstalled survives registration.
	if (!r.hosts.contains(key)) {
		r.hosts.insert(key, false);
	}
}

void setInstalled(const char *name, bool installed) {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	// Adds an unregistered name too, so setting it to false makes uninstalled() list it.
	r.hosts.insert(QString::fromLatin1(name), installed);
}

bool isInstalled(const char *name) {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	return r.hosts.value(QString::fromLatin1(name), false);
}

void setAwaiting(const char *part, const char *owner) {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	r.awaiting.insert(QString::fromLatin1(part), QString::fromLatin1(owner));
}

void clearAwaiting(const char *part) {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	r.awaiting.remove(QString::fromLatin1(part));
}

QStringList uninstalled() {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	QStringList result;
	for (auto i = r.hosts.cbegin(); i != r.hosts.cend(); ++i) {
		if (!i.value()) {
			result.append(i.key());
		}
	}
	return result;
}

QVector<Awaiting> awaiting() {
	auto &r = registry();
	QMutexLocker lock(&r.mutex);
	QVector<Awaiting> result;
	for (auto i = r.awaiting.cbegin(); i != r.awaiting.cend(); ++i) {
		result.append({ i.key(), i.value() });
	}
	return result;
}

QStringList checkInstalled() {
	const auto missing = uninstalled();
	for (const auto &name : missing) {
		PEXI_LOG_WARN(QStringLiteral("host not installed: %1").arg(name));
	}
	// Taken under a second lock, so another thread's change between the two lists can show in one
	// only.
	for (const auto &part : awaiting()) {
		PEXI_LOG_INFO(QStringLiteral("host part awaiting %1: %2").arg(part.owner, part.part));
	}
	return missing;
}

} // namespace Hosts
