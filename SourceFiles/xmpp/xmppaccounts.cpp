/*
 * Keeps the login records of accounts in memory and in one JSON file, whose record list is
 * encrypted with a key from the desktop's secret service. The constructor reads the file and looks
 * for the key only if the file has content; setters change what is held and call write(), which
 * rewrites the whole file. Without a key write() starts a request and returns, and keyAnswered()
 * later writes what is held by then. _pending, _keyAsked, _serviceUp and _hasKey carry that state
 * between calls. The destructor waits for an open request before it frees the records.
 */
#include "xmppaccounts.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/settings.h"
#include "secretkeystore.h"
#include "storage/localstorage.h"
#include "vorin.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSaveFile>

#include <algorithm>
#include <mutex>

#include <openssl/crypto.h>
#include "core/openssl_lazy.h"

namespace XmppStorage {
namespace {

constexpr int kKeptAccounts = 10;
constexpr int kRecentAccounts = 5;
// How long a manager that goes waits for a key still asked for, to write what it holds.
constexpr int kFlushOnCloseMs = 10000;
// Part of what the stored key is found by: with another text the key, and so the existing file,
// could no longer be read.
const QString kKeyPurpose = QStringLiteral("account-records");

void wipe(QByteArray &bytes) {
	if (!bytes.isEmpty()) {
		OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
	}
	bytes.clear();
}

// Counts bytes, not characters: a QChar takes two, so 8 characters are 16 bytes. OPENSSL_cleanse
// is used because a compiler may drop a plain memset on memory that is about to be released.
void wipe(QString &text) {
	if (!text.isEmpty()) {
		OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
	}
	text.clear();
}

} // namespace

// The first call builds the manager and so reads the file, and may wait for a key lookup, on the
// caller's thread.
AccountManager *AccountManager::instance() {
	static AccountManager *manager = nullptr;
	static std::once_flag once;
	std::call_once(once, [] { manager = new AccountManager(cWorkingDir()); });
	return manager;
}

// now replaces the clock when given. _answers is the context of key requests, so keyAnswered()
// comes through the event loop of the thread that constructs the manager.
AccountManager::AccountManager(const QString &workingDir, std::function<qint64()> now)
: _now(now ? std::move(now) : std::function<qint64()>([] { return QDateTime::currentMSecsSinceEpoch(); }))
, _answers(std::make_unique<QObject>()) {
	// Both are set before read(), whose key lookup uses _installation.
	_filePath = filePathFor(workingDir);
	_installation = QFileInfo(_filePath).fileName();
	read();
}

AccountManager::~AccountManager() {
	// An answer that comes in time is written while the records still exist. One that does not is
	// dropped, because its callback holds this.
	flush(kFlushOnCloseMs);
	if (_pending) {
		_pending->drop();
	}
	for (loginAccount *account : qAsConst(_accounts)) {
		wipe(account->password);
	}
	qDeleteAll(_accounts);
	wipe(_key);
	wipe(_iv);
}

// The digest is taken of the lower-case, absolute, cleaned path, so /opt/App and /opt/App/ give
// the same 32 hex digits, while the folder itself keeps its case. It also serves as _installation,
// so moving the program changes both the file name and the key looked for.
QString AccountManager::filePathFor(const QString &workingDir) {
	const QString folder = QDir::cleanPath(QFileInfo(workingDir.toLower()).absoluteFilePath());
	const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex();
	QString base = workingDir;
	if (!base.isEmpty() && !base.endsWith('/')) {
		base += '/';
	}
	return base + QStringLiteral("zdata/") + QString::fromLatin1(digest);
}

// Blocks on the service. Without create it asks only if nothing was asked before and otherwise
// keeps to the earlier outcome. NotFound leaves _serviceUp true and _hasKey false, which lets
// write() request a new key later.
bool AccountManager::ensureKey(bool create) {
	if (_hasKey) {
		return true;
	}
	if (_keyAsked && !create) {
		return false;
	}
	_keyAsked = true;
	using Xmpp::SecretKeyStore::Result;
	const Result result = Xmpp::SecretKeyStore::dataKey(kKeyPurpose, _installation, create, _key, _iv);
	_serviceUp = (result != Result::Unavailable);
	_hasKey = (result == Result::Found || result == Result::Created);
	return _hasKey;
}

// At most one request is open; changes made meanwhile stay in memory and go out with its answer.
void AccountManager::requestKey() {
	if (_pending) {
		return;
	}
	_pending = Xmpp::SecretKeyStore::requestDataKey(kKeyPurpose, _installation, true, _answers.get(),
		[this](Xmpp::SecretKeyStore::Result result, QByteArray key, QByteArray iv) {
			keyAnswered(int(result), key, iv);
		});
}

void AccountManager::keyAnswered(int answer, const QByteArray &key, const QByteArray &iv) {
	using Xmpp::SecretKeyStore::Result;
	const auto result = Result(answer);
	// Reset first, so that the state read from here on is that of a finished request, and flush()
	// can report it.
	_pending.reset();
	_keyAsked = true;
	_serviceUp = (result != Result::Unavailable);
	_hasKey = (result == Result::Found || result == Result::Created);
	if (_hasKey) {
		_key = key;
		_iv = iv;
		write();
		return;
	}
	// Refused (no service, or its prompt dismissed): what waited for the key is not kept.
	_serviceUp = false;
	// The records themselves stay for this run. With _keyAsked set and _serviceUp false, write()
	// does not ask again.
	for (loginAccount *account : qAsConst(_accounts)) {
		wipe(account->password);
	}
}

// If the answer comes within ms, finish() runs keyAnswered(), and with it write(), inside this
// call. True means no request is open, not that the file was written.
bool AccountManager::flush(int ms) {
	if (_pending) {
		const auto pending = _pending; // the answer resets the member
		pending->finish(ms);
	}
	return !_pending;
}

// False only once the service has been asked and did not serve. Unlike keepsPasswords() it never
// asks itself.
bool AccountManager::mayKeepPasswords() const {
	return _pending || !_keyAsked || _serviceUp;
}

AccountManager::loginAccount *AccountManager::record(const QString &name) const {
	return _accounts.value(name);
}

void AccountManager::read() {
	QFile file(_filePath);
	QByteArray bytes;
	if (file.open(QIODevice::ReadOnly)) {
		bytes = file.readAll();
	}
	// No records (a first start): the Secret Service is asked only when something is kept.
	if (bytes.isEmpty()) {
		return;
	}
	// Without create, since a new key could not decrypt the existing file.
	ensureKey(false);
	const QJsonDocument document = QJsonDocument::fromJson(bytes);
	if (!document.isObject()) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: the account records file does not parse"));
		// Makes write() copy the file aside before replacing it.
		_unreadable = true;
		return;
	}
	const QJsonObject top = document.object();
	const qint64 size = qint64(top.value(QStringLiteral("size")).toDouble());
	if (size <= 0) {
		return;
	}
	// Kept outside the encrypted list, so the last name is known even when the records cannot be
	// decrypted.
	_lastUsername = top.value(QStringLiteral("tmpl")).toString();
	if (!_hasKey) {
		// Records that cannot be decrypted now: never overwritten by what this run keeps.
		PEXI_LOG_WARN(_serviceUp
			? QStringLiteral("Xmpp Warning: no key for the account records in the secret service")
			: QStringLiteral("Xmpp Warning: no secret service, account records not read"));
		_unreadable = true;
		return;
	}
	QByteArray cipher = QByteArray::fromBase64(top.value(QStringLiteral("data")).toString().toLatin1());
	QByteArray plain;
	// The bound comes before the narrowing: 0x100000000 would turn into 0 as a quint32.
	const bool decrypted = size <= 0xFFFFFFFFLL && Pexi::dataDecryption(cipher, plain, quint32(size), _key, _iv);
	const QJsonDocument list = QJsonDocument::fromJson(plain);
	wipe(plain);
	if (!decrypted || !list.isArray()) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: the account records do not decrypt"));
		_unreadable = true;
		return;
	}
	const int version = top.value(QStringLiteral("ver")).toInt();
	// A name that occurs twice in the list ends up as one record, with the later entry's values.
	const auto take = [&](const QString &name) {
		loginAccount *account = record(name);
		if (!account) {
			account = new loginAccount();
			account->username = name;
			_accounts.insert(name, account);
		}
		return account;
	};
	for (const QJsonValue &value : list.array()) {
		const QJsonObject object = value.toObject();
		loginAccount *account = take(object.value(QStringLiteral("username")).toString());
		if (version > 0) {
			account->password = object.value(QStringLiteral("password")).toString();
			account->loginType = object.value(QStringLiteral("loginType")).toString();
			account->activeTime = qint64(object.value(QStringLiteral("activeTime")).toDouble());
			// The key is spelled as write() spells it. Changed on one side only, the duration
			// would read as 0.
			account->passwordSavedDuration = qint64(object.value(QStringLiteral("passwrodSavedDuration")).toDouble());
			account->lastManualLoginTime = qint64(object.value(QStringLiteral("lastManualLoginTime")).toDouble());
		} else {
			const qint64 timestamp = qint64(object.value(QStringLiteral("timestamp")).toDouble());
			// Where the old form has no timestamp, the login counts as made now.
			account->lastManualLoginTime = timestamp > 0 ? timestamp : _now();
		}
	}
	if (version <= 0) {
		// The login that older versions kept in the map file.
		_lastUsername = Local::savedLoginUser();
		const QString type = Local::savedLoginType();
		loginAccount *account = record(_lastUsername);
		// Fills in a record from the list and never makes one. Nothing is written here; the new
		// form reaches the file with the next write().
		if (account && !_lastUsername.isEmpty() && !type.isEmpty()) {
			account->loginType = type;
			const QString password = Local::savedLoginPassword();
			if (type == kSaslMechanismSignaturePwd && !password.isEmpty()) {
				account->password = password;
				account->lastManualLoginTime = account->activeTime;
				account->passwordSavedDuration = kForever;
			}
		}
	}
}

// Orders by activeTime, newest first, and by name among equals. The first 10 stay, and so do the
// last user and the account changed last, wherever they stand: of 12 records with the touched one
// at the end, only the eleventh is deleted. Pointers to deleted records become invalid.
QStringList AccountManager::trim() {
	QList<loginAccount *> sorted = _accounts.values();
	std::sort(sorted.begin(), sorted.end(), [](const loginAccount *a, const loginAccount *b) {
		return a->activeTime != b->activeTime ? a->activeTime > b->activeTime : a->username < b->username;
	});
	QStringList kept;
	for (int i = 0; i != sorted.size(); ++i) {
		loginAccount *account = sorted.at(i);
		if (i < kKeptAccounts || account->username == _lastUsername || account->username == _touched) {
			kept.append(account->username);
		} else {
			_accounts.remove(account->username);
			wipe(account->password);
			delete account;
		}
	}
	return kept;
}

// May block on a lookup the first time; the cast lets a const call remember its outcome. A service
// that answers without having a key counts as true.
bool AccountManager::keepsPasswords() const {
	if (_pending) {
		return true;
	}
	if (!_keyAsked) {
		const_cast<AccountManager*>(this)->ensureKey(false);
	}
	return _serviceUp;
}

void AccountManager::write() {
	if (!_hasKey) {
		// Without a Secret Service nothing is kept on disk and the old file stays. The service may
		// prompt for the key (a keyring to create or unlock): never waited for here, the file is
		// written when it answers.
		if (!_keyAsked || _serviceUp) {
			// Reached on the first write without a key, or when the lookup in read() found none;
			// after a refusal the condition above fails.
			requestKey();
		}
		return;
	}
	trim();
	QJsonArray list;
	for (const loginAccount *account : qAsConst(_accounts)) {
		// JSON numbers are doubles. Millisecond times around 1.7e12 lie far below 2^53 and come
		// back exactly.
		list.append(QJsonObject {
			{ QStringLiteral("username"), account->username },
			{ QStringLiteral("password"), account->password },
			{ QStringLiteral("loginType"), account->loginType },
			{ QStringLiteral("activeTime"), double(account->activeTime) },
			{ QStringLiteral("lastManualLoginTime"), double(account->lastManualLoginTime) },
			{ QStringLiteral("passwrodSavedDuration"), double(account->passwordSavedDuration) },
		});
	}
	QByteArray plain = QJsonDocument(list).toJson(QJsonDocument::Compact);
	QByteArray cipher;
	const bool encrypted = Pexi::dataEncryption(plain, cipher, _key, _iv);
	// Taken before wipe(), which empties plain: a size of 0 would make read() take the file for
	// one without records.
	const qint64 size = plain.size();
	wipe(plain);
	if (!encrypted) {
		return;
	}
	const QJsonObject top {
		{ QStringLiteral("data"), QString::fromLatin1(cipher.toBase64()) },
		{ QStringLiteral("size"), double(size) },
		{ QStringLiteral("ver"), 1 },
		{ QStringLiteral("tmpl"), _lastUsername },
	};
	QDir().mkpath(QFileInfo(_filePath).absolutePath());
	if (_unreadable && QFile::exists(_filePath)) {
		QString aside = _filePath + QStringLiteral(".unreadable");
		// The first free name is used: .unreadable, then .unreadable1, .unreadable2. If the copy
		// fails, nothing is written and the flag stays set, so the next write tries again.
		for (int i = 1; QFile::exists(aside); ++i) {
			aside = _filePath + QStringLiteral(".unreadable") + QString::number(i);
		}
		if (!QFile::copy(_filePath, aside)) {
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: the unreadable account records could not be kept aside"));
			return;
		}
		PEXI_LOG_WARN(QString("Xmpp Warning: unreadable account records kept as %1").arg(aside));
	}
	_unreadable = false;
	// QSaveFile replaces the old file only at commit(), so a failed write leaves it as it was.
	QSaveFile file(_filePath);
	if (!file.open(QIODevice::WriteOnly)
		|| file.write(QJsonDocument(top).toJson(QJsonDocument::Compact)) < 0
		|| !file.commit()) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: writing the account records failed"));
	}
}

void AccountManager::setLastUsername(const QString &name) {
	if (name == _lastUsername) {
		return;
	}
	_lastUsername = name;
	write();
}

// Takes the first five in trim()'s order, so the last user is missing when five others were active
// later. Surplus records leave memory here, but the file changes only with the next write().
QStringList AccountManager::recentUsernames() {
	return trim().mid(0, kRecentAccounts);
}

// The one setter that makes a record; the others do nothing for an unknown name, so this comes
// first for a new account.
void AccountManager::touchManualLogin(const QString &name) {
	loginAccount *account = record(name);
	if (!account) {
		account = new loginAccount();
		account->username = name;
		_accounts.insert(name, account);
	}
	account->lastManualLoginTime = _now();
	// Set before write(), whose trim() could otherwise delete the record just changed.
	_touched = name;
	write();
}

void AccountManager::setActiveTime(const QString &name) {
	if (loginAccount *account = record(name)) {
		account->activeTime = _now();
		_touched = name;
		write();
	}
}

QString AccountManager::loginType(const QString &name) const {
	const loginAccount *account = record(name);
	return account ? account->loginType : QString();
}

void AccountManager::setLoginType(const QString &name, const QString &type) {
	loginAccount *account = record(name);
	if (account && account->loginType != type) {
		account->loginType = type;
		_touched = name;
		write();
	}
}

QString AccountManager::password(const QString &name) const {
	const loginAccount *account = record(name);
	return account ? account->password : QString();
}

void AccountManager::setPassword(const QString &name, const QString &password) {
	loginAccount *account = record(name);
	// Without the Secret Service the password would have nowhere safe to go.
	const QString kept = mayKeepPasswords() ? password : QString();
	// When passwords may not be kept, kept is empty, so an earlier password is cleared as well.
	if (account && account->password != kept) {
		wipe(account->password);
		account->password = kept;
		_touched = name;
		write();
	}
}

// Leaves accounts set to kNeverKeep without a password.
void AccountManager::renewPassword(const QString &name, const QString &password) {
	const loginAccount *account = record(name);
	if (account && account->passwordSavedDuration != kNeverKeep) {
		setPassword(name, password);
	}
}

qint64 AccountManager::passwordSavedDuration(const QString &name) const {
	const loginAccount *account = record(name);
	return account ? account->passwordSavedDuration : 0;
}

void AccountManager::setPasswordSavedDuration(const QString &name, qint64 ms) {
	loginAccount *account = record(name);
	// "Never" means nothing is left to log in with: the kept password goes too.
	const bool erase = account && ms == kNeverKeep && !account->password.isEmpty();
	// The erase counts as a change of its own: a password still there is removed even if the
	// duration was kNeverKeep already.
	if (account && (account->passwordSavedDuration != ms || erase)) {
		account->passwordSavedDuration = ms;
		if (erase) {
			wipe(account->password);
			account->password = QString();
		}
		_touched = name;
		write();
	}
}

// The desktop mechanism needs no password. The other needs one whose time has not run out: with 7
// days (604800000 ms) saved, a manual login 6 days ago gives true and one 8 days ago false.
bool AccountManager::canAutoLogin(const QString &name) const {
	const loginAccount *account = record(name);
	if (!account) {
		return false;
	}
	if (account->loginType == kSaslMechanismDesktop) {
		return true;
	}
	if (account->loginType == kSaslMechanismSignaturePwd) {
		const qint64 elapsed = _now() - account->lastManualLoginTime;
		// elapsed > 0 refuses a login time that lies in the future, as after the clock was set
		// back.
		return !account->password.isEmpty() && elapsed > 0 && account->passwordSavedDuration >= elapsed;
	}
	return false;
}

} // namespace XmppStorage
