#pragma once

// The accounts that signed in on this machine, kept before any account's own storage is open: the
// last user name and, per account, its login kind, activity times and the password of its last
// password login. One file per working folder, "zdata/" + MD5 of the folder path; the account list
// in it is encrypted under a key and IV that live in the desktop's Secret Service. Where no Secret
// Service answers, no password is kept and the file is left as it is.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace Xmpp {
namespace SecretKeyStore {
class PendingKey;
} // namespace SecretKeyStore
} // namespace Xmpp

namespace XmppStorage {

class AccountManager {
public:
	struct loginAccount {
		QString username;
		QString password; // empty when not kept
		QString loginType; // the SASL mechanism of the last login
		qint64 activeTime = 0; // last connection, ms since the epoch
		qint64 lastManualLoginTime = 0; // last login on the login screen
		qint64 passwordSavedDuration = 0; // how long after it the kept password may log in
	};

	// Choices of the settings page for passwordSavedDuration.
	static constexpr qint64 kNeverKeep = 0;
	static constexpr qint64 kOneWeek = 604800000LL;
	static constexpr qint64 kOneMonth = 2592000000LL;
	static constexpr qint64 kForever = 3153600000000LL;

	// The manager of the working folder, created (and its file read) on first use.
	static AccountManager *instance();

	// A manager of a working folder of its own; now gives the current time in ms since the epoch.
	explicit AccountManager(const QString &workingDir, std::function<qint64()> now = {});
	~AccountManager();
	AccountManager(const AccountManager &) = delete;
	AccountManager &operator=(const AccountManager &) = delete;

	QString lastUsername() const { return _lastUsername; }
	void setLastUsername(const QString &name);
	// Up to five most recently active user names; trims the records to the ten most recent.
	QStringList recentUsernames();
	void touchManualLogin(const QString &name);
	void setActiveTime(const QString &name);
	QString loginType(const QString &name) const;
	void setLoginType(const QString &name, const QString &type);
	QString password(const QString &name) const;
	// Kept unless the Secret Service refused the file's key (no service, or its prompt dismissed).
	void setPassword(const QString &name, const QString &password);
	// A new password of the signed-in session: kept unless the account chose never to keep one.
	void renewPassword(const QString &name, const QString &password);
	qint64 passwordSavedDuration(const QString &name) const;
	// kNeverKeep also erases the kept password.
	void setPasswordSavedDuration(const QString &name, qint64 ms);
	bool canAutoLogin(const QString &name) const;

	// False while no Secret Service answered: then passwords are not kept and nothing is written.
	// The service is asked when first needed (here and now, unless a request is under way).
	bool keepsPasswords() const;
	// Waits up to ms for a key still asked for and writes what waits for it; true when nothing is
	// left waiting. The changes never wait for the service: the first one asks it in the
	// background (its prompt may take a while) and the file is written once the key is there.
	bool flush(int ms);
	bool keyPending() const { return _pending != nullptr; }
	QString filePath() const { return _filePath; }
	// "zdata/" + the MD5 of the lower-cased, absolute, cleaned working folder.
	static QString filePathFor(const QString &workingDir);

private:
	void read();
	void write();
	// Keeps the ten most recently active records, and always the last user and the record just
	// changed; returns the kept names, most recent first.
	QStringList trim();
	loginAccount *record(const QString &name) const;
	// Asks the Secret Service for the file's key and waits for the answer (only when reading).
	bool ensureKey(bool create);
	// Asks for the key (made when there is none) without waiting; the answer writes the file.
	void requestKey();
	void keyAnswered(int result, const QByteArray &key, const QByteArray &iv);
	// Whether a password may be kept: the service did not refuse, or has not answered yet.
	bool mayKeepPasswords() const;

	QHash<QString, loginAccount *> _accounts;
	QString _lastUsername;
	QString _filePath;
	QString _installation;
	QString _touched;
	std::function<qint64()> _now;
	bool _serviceUp = false; // the Secret Service answered
	bool _hasKey = false;
	bool _keyAsked = false;
	bool _unreadable = false; // a file that exists but could not be read: kept aside before writing
	QByteArray _key;
	QByteArray _iv;
	std::unique_ptr<QObject> _answers; // where the service's answers are delivered
	std::shared_ptr<Xmpp::SecretKeyStore::PendingKey> _pending;
};

} // namespace XmppStorage
