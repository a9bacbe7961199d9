#include "app/root/dbusadapter.h"

#include "app/shell/appshell.h"
#include "app/root/application.h"
#include "app/shell/appsession.h"

#include "core/session_identity.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

DBusAdapter::DBusAdapter(QObject *parent) : QObject(parent) {
}

void DBusAdapter::activate() {
	emit activateApp();
}

QString DBusAdapter::getClientStatus() {
	QString nickname;
	AppSession::userRecord(Xmpp::self(), &nickname);
	const auto state = AppSession::connectionState();
	if (state >= 0 && state <= 2) {
		if (!nickname.isEmpty()) {
			return nickname;
		}
		static const char *names[] = { "disconnected", "connecting", "connected" };
		return QString::fromLatin1(names[state]);
	}
	return QStringLiteral("unknow");
}

QString DBusAdapter::getOnlineContacts() {
	QJsonArray result;
	for (const auto &id : AppSession::contacts()) {
		QString nickname;
		if (AppSession::userRecord(id, &nickname)) {
			QJsonObject contact;
			contact.insert(QStringLiteral("username"), id);
			contact.insert(QStringLiteral("nickname"), nickname);
			result.append(contact);
		}
	}
	return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

void DBusAdapter::openSession(QString phoneNumber) {
	qDebug() << QStringLiteral("dbus openSession: %1").arg(phoneNumber);
	if (phoneNumber.isEmpty()) {
		return;
	}
	if (const auto app = App::application()) {
		app->openPhoneFromOutside(phoneNumber);
	}
	emit activateApp();
}

QString DBusAdapter::isContactAndOnline(QString phoneNumber) {
	qDebug() << QStringLiteral("is contact and online: %1").arg(phoneNumber);
	QJsonObject result;
	result.insert(QStringLiteral("phonenumber"), phoneNumber);
	result.insert(QStringLiteral("isonline"), false);
	result.insert(QStringLiteral("iscontact"), false);
	if (!phoneNumber.isEmpty()) {
		const auto id = QStringLiteral("u") + phoneNumber;
		if (AppSession::isContact(id)) {
			result.insert(QStringLiteral("iscontact"), true);
			if (AppSession::isUserOnline(id)) {
				result.insert(QStringLiteral("isonline"), true);
			}
		} else if (id == Xmpp::self()) {
			result.insert(QStringLiteral("isonline"), true);
		}
	}
	return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}
