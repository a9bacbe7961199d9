#include "xmppusersettings.h"

#include "core/constants.h"
#include "storage/localdb.h"
#include "core/session_identity.h"
#include "xmppserver.h"

#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace Xmpp {
namespace {

struct Cache {
	QMutex mutex;
	QMap<QString, UserSettings> records; // nodes never move: pointers stay valid
};

Cache &cache() {
	static Cache *value = new Cache();
	return *value;
}

bool onText(const QVariant &value) {
	return value.toString() == kSwitchOn;
}

} // namespace

void UserSettings::parse(const QVariantMap &properties) {
	const auto take = [&](const QString &name, bool &field) {
		const auto found = properties.constFind(name);
		if (found != properties.cend()) {
			field = onText(found.value());
		}
	};
	take(kSettingPasscodeAuthTouchId, passcodeAuthTouchID);
	take(kSettingSecurityModeAutoClose, securityModeAutoClose);
	if (const auto found = properties.constFind(kSettingAppLock); found != properties.cend()) {
		const QString text = found.value().toString();
		appLock = text == kAppLockHesper ? 2 : text == kAppLockPattern ? 3 : text == kAppLockTouchId ? 1 : 0;
	}
	if (const auto found = properties.constFind(kSettingAppLockPattern); found != properties.cend()) {
		appLockPattern = found.value().toString();
	}
	take(kSettingSecModeSwitchHidden, secModeSwitchHidden);
	take(kSettingSendRecvReadReceipts, sendRecvReadReceipts);
	take(kSettingSendDestroyReceipts, sendDestroyReceipts);
	take(kSettingShowReceiptsLabel, showReceiptsLabel);
	take(kSettingPublicSwitch, publicSwitch);
}

QByteArray UserSettings::serialize() const {
	QByteArray bytes;
	QDataStream stream(&bytes, QIODevice::WriteOnly);
	stream.setVersion(QDataStream::Qt_5_6);
	stream << passcodeAuthTouchID << securityModeAutoClose << qint32(appLock) << appLockPattern
		<< autoScanHesper << screenshotPunish << secModeSwitchHidden
		<< sendDestroyReceipts << sendRecvReadReceipts // stored in this order
		<< showReceiptsLabel << showPhoneToContacts << publicSwitch << phoneSearchable << pexiIdSearchable;
	return bytes;
}

UserSettings UserSettings::deserialize(const QByteArray &bytes) {
	UserSettings result;
	QDataStream stream(bytes);
	stream.setVersion(QDataStream::Qt_5_6);
	qint32 appLock = 0;
	stream >> result.passcodeAuthTouchID >> result.securityModeAutoClose >> appLock >> result.appLockPattern
		>> result.autoScanHesper >> result.screenshotPunish >> result.secModeSwitchHidden
		>> result.sendDestroyReceipts >> result.sendRecvReadReceipts
		>> result.showReceiptsLabel >> result.showPhoneToContacts >> result.publicSwitch
		>> result.phoneSearchable >> result.pexiIdSearchable;
	result.appLock = appLock;
	return result;
}

QString selfJid() {
	return self() + '@' + xmppServer().domain;
}

UserSettings *userSettings(const QString &jid, bool reload) {
	QMutexLocker lock(&cache().mutex);
	auto found = cache().records.find(jid);
	if (found != cache().records.end() && !reload) {
		return &found.value();
	}
	const QByteArray bytes = Local::DB::getInfoValue(userSettingsKey(jid), false).toByteArray();
	const UserSettings read = bytes.isEmpty() ? UserSettings() : UserSettings::deserialize(bytes);
	if (found == cache().records.end()) {
		found = cache().records.insert(jid, read);
	} else {
		const auto idCard = found->idCard;
		found.value() = read;
		found->idCard = idCard;
	}
	return &found.value();
}

void saveUserSettings(const QString &jid) {
	const QByteArray bytes = userSettings(jid, false)->serialize();
	Local::DB::putInfoValue(userSettingsKey(jid), QVariant(bytes));
}

} // namespace Xmpp
