#include "app/platform/notifications.h"

#include "core/logs.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace {

const auto kService = QStringLiteral("org.freedesktop.Notifications");
const auto kPath = QStringLiteral("/org/freedesktop/Notifications");
const auto kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kExpireMs = 10000;

QDBusMessage call(const QString &method) {
	return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

// Watching the service's signals asks the bus for the service's owner and waits for the answer:
// done once the event loop runs (the first window is made before), or by the first notification.
DesktopNotifications::DesktopNotifications(QObject *parent) : QObject(parent) {
	QMetaObject::invokeMethod(this, [this] { listen(); }, Qt::QueuedConnection);
}

void DesktopNotifications::listen() {
	if (std::exchange(_listening, true)) {
		return;
	}
	auto bus = QDBusConnection::sessionBus();
	if (!bus.isConnected()) {
		return;
	}
	bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
		SLOT(onActionInvoked(uint,QString)));
	bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
		SLOT(onClosed(uint,uint)));
	// Servers that read markup get the texts escaped, the others get them as they are.
	const auto watcher = new QDBusPendingCallWatcher(bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
	connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
		const QDBusPendingReply<QStringList> reply = *watcher;
		_markup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
		watcher->deleteLater();
	});
}

void DesktopNotifications::show(const QString &title, const QString &text, const QString &messageId) {
	listen();
	auto bus = QDBusConnection::sessionBus();
	if (!bus.isConnected()) {
		return;
	}
	auto message = call(QStringLiteral("Notify"));
	QVariantMap hints;
	hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
	message << title << _ids.value(messageId, 0u) << QString() << title
		<< (_markup ? text.toHtmlEscaped() : text)
		<< QStringList{ QStringLiteral("default"), title } << hints << kExpireMs;
	const auto watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
	connect(watcher, &QDBusPendingCallWatcher::finished, this, [=](QDBusPendingCallWatcher *watcher) {
		const QDBusPendingReply<uint> reply = *watcher;
		if (reply.isError()) {
			PEXI_LOG_INFO(QStringLiteral("App Info: no desktop notification (%1)").arg(reply.error().name()));
		} else {
			_ids.insert(messageId, reply.value());
		}
		watcher->deleteLater();
	});
}

void DesktopNotifications::close(uint id) {
	auto bus = QDBusConnection::sessionBus();
	if (bus.isConnected()) {
		auto message = call(QStringLiteral("CloseNotification"));
		message << id;
		bus.asyncCall(message);
	}
}

void DesktopNotifications::clearFor(const QString &messageId) {
	const auto i = _ids.find(messageId);
	if (i != _ids.end()) {
		close(i.value());
		_ids.erase(i);
	}
}

void DesktopNotifications::clearAll() {
	for (const auto id : qAsConst(_ids)) {
		close(id);
	}
	_ids.clear();
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action) {
	Q_UNUSED(action);
	const auto messageId = _ids.key(id);
	if (!messageId.isEmpty()) {
		emit activated(messageId);
	}
}

void DesktopNotifications::onClosed(uint id, uint reason) {
	Q_UNUSED(reason);
	const auto messageId = _ids.key(id);
	if (!messageId.isEmpty()) {
		_ids.remove(messageId);
	}
}
