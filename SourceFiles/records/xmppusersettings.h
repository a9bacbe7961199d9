#pragma once

// The signed-in account's settings that the service keeps too (application lock, security mode,
// receipts, who may find or see the account), cached per account and stored in the info database
// under "user:settings:<bare JID>".

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace Xmpp {

struct UserSettings {
	bool passcodeAuthTouchID = false;
	bool securityModeAutoClose = false;
	int appLock = 0; // 0 "close", 1 "touchid", 2 "hesper", 3 "pattern"
	QString appLockPattern = QString(QLatin1String(""));
	bool autoScanHesper = false;
	bool screenshotPunish = false;
	bool secModeSwitchHidden = false;
	bool sendRecvReadReceipts = true;
	bool sendDestroyReceipts = true;
	bool showReceiptsLabel = true;
	bool showPhoneToContacts = true;
	bool publicSwitch = false;
	bool phoneSearchable = true;
	bool pexiIdSearchable = true;
	// The identity-card number from the private settings sync: kept in memory only, never stored
	// with the rest, never logged.
	QString idCard;

	// Takes the server's properties that are present; booleans are true exactly for "on".
	void parse(const QVariantMap &properties);

	// The stored bytes (Qt 5.6 stream format, big-endian) and their reader; a short record reads
	// the missing fields as false, 0 and the empty text.
	QByteArray serialize() const;
	static UserSettings deserialize(const QByteArray &bytes);
};

// The signed-in account's bare address: own user name "@" server domain.
QString selfJid();

// The cached record of an account, read from the database (or the defaults) when missing or when
// reload is set (the identity-card number stays as it was). Never null; a pointer stays valid for the life of the process. Changes through
// it stay in the cache until saveUserSettings.
UserSettings *userSettings(const QString &jid, bool reload);
void saveUserSettings(const QString &jid);

} // namespace Xmpp
